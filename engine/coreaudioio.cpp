// The device tables and the selection of the output and input devices.
#include "engine/coreaudioio.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <thread>

#include "engine/engine.h"
#include "engine/enginethreads.h"
#include "trace/debugclient.h"

// Enumeration copies the host's devices into two fixed tables, one per direction, and selection
// finds a device's name in them by its id. That name alone decides between making the device the
// system default, trying exclusive use and flagging 32-bit integers, so the tables must be filled
// before a device is selected. Selection leaves its results in class-wide flags and a record
// format, which the rate setting and the stream set-up read later. The free functions at the end
// give the window the same operations by list position or device id.
const QStringList builtInOutputNameList = {
    QStringLiteral("Built-in Output"),    QStringLiteral("内蔵出力"),          QStringLiteral("Ausgang (integriert)"),
    QStringLiteral("Sortie intégrée"),    QStringLiteral("内建输出"),          QStringLiteral("Salida integrada"),
    QStringLiteral("Saída integrada"),    QStringLiteral("Встроенный выход"),  QStringLiteral("內建輸出"),
    QStringLiteral("Ingebouwde uitgang"), QStringLiteral("내장 출력"),         QStringLiteral("Wyjście wbudowane"),
    QStringLiteral("Yerleşik Çıkış"),     QStringLiteral("Output Internal"),   QStringLiteral("Output terbina dalam"),
    QStringLiteral("Đầu ra Tích hợp"),    QStringLiteral("Indbygget udgang"),  QStringLiteral("Sisäinen lähtö"),
    QStringLiteral("Inbyggd utgång"),     QStringLiteral("สัญญาณออกในตัวเครื่อง"), QStringLiteral("Vestavěný výstup"),
    QStringLiteral("مخرج متضمن"),
};

const QStringList builtInOutputNameListRec = {QStringLiteral("Built-in Input")};

namespace {

// Our own devices, matched exactly: they are held for exclusive use (the
// last one as an output only), and three of them take 32-bit integers.
// Plain character tables, constant from the start (nothing to relocate or
// construct).
constexpr char kHogOutputNames[][32] = {
    "ZOLT USB HS ASYNC AUDIO DEVICE", "ZOLT USB AUDIO DEVICE", "KV-P5",
    "KV-P11 (Bit Accurate)",          "KV-P1 (Bit Accurate)",  "KV-P2 (Bit Accurate)",
    "KV-P17 (Bit Accurate)",          "KV-P18 (Bit Accurate)", "KV-P3",
};
// The count ties the input rule to the order of kHogOutputNames: a device that may also be held as
// an input has to stand before the output-only entry, and this number has to grow with it.
constexpr int kHogInputNameCount = 8;  // the first eight of kHogOutputNames
// Only PCM rates use this: setSamplingFreq picks the 32-bit integer container for these devices
// below 2822400 and floats from there on.
constexpr char kIntegerNames[][32] = {
    "KV-P2 (Bit Accurate)",
    "KV-P17 (Bit Accurate)",
    "KV-P18 (Bit Accurate)",
};
// Driver variants that are never listed.
constexpr char kLeftOutNames[][32] = {
    "KV-P1 (Bit Accurate)",  "KV-P11 (Bit Accurate)", "KV-P12 (Bit Accurate)", "KV-P13 (Bit Accurate)",
    "KV-P14 (Bit Accurate)", "KV-P15 (Bit Accurate)", "KV-P16 (Bit Accurate)",
};

// N is deduced from the table, so a table can grow without touching the callers. A row holds 31
// characters and the terminating zero; a longer name does not compile.
template <size_t N>
bool inList(const QString &name, const char (&list)[N][32], size_t count = N) {
    // A count below N searches only the head of the table, and the second test keeps a count that
    // is too large inside it. The comparison is exact, case included.
    for (size_t i = 0; i < count && i < N; ++i)
        if (name == QLatin1String(list[i])) return true;
    return false;
}

// Whether this process runs translated for another processor. Programs run
// natively on this host; nothing translates them.
int queryProcessorType() { return CCoreAudioIOThread::kProcessNative; }

// Exclusive use of a device; prints the outcome. True when held.
bool tryHog(uint32_t id) {
    const int rc = audiohost_setHog(id, true);
    if (rc == kAudioHostOK) {
        std::printf("hog device, OK. %d\n", int(id));
        return true;
    }
    // Not fatal: the caller notes that the device is not held and goes on with its format.
    std::printf("Can't hog device, but the format is usable. %d\n", rc);
    return false;
}

void printFormat(const tAudioHostFormat &f) {
    std::printf("rate = %u, bits = %d, channels = %d, bytes per frame = %d\n", f.mRate, f.mBits, f.mChannels,
                f.mBytesPerFrame);
}

}  // namespace

CCoreAudioIOThread::CCoreAudioIOThread() : QThread(nullptr) {
    // An allocation that fails leaves null instead of throwing, which is why the readers of the
    // list test the pointer as well as the count.
    mRateList = new (std::nothrow) int[kMaxRates]();
    // Most of what follows is class-wide, so constructing a second instance would reset the state
    // of a stream already running.
    mCurFs.store(48000, std::memory_order_relaxed);
    mAUSampleRate = 48000;
    mAUSampleRateRec = 48000;
    // Six bytes per frame are two channels of three bytes each, 24 bits packed.
    mRecParamList_PP = tAudioHostFormat{kAudioHostPcmInt, 48000, 24, 2, 6, 0};
    mPlayChannels.store(2, std::memory_order_relaxed);
    mRecChannels.store(0, std::memory_order_relaxed);
    mFrameBySampleRate = 2048;
    mAUHALEnable = mAUHAL_Integer = mHogModeOK = false;
    mAUHALEnableRec = mAUHAL_IntegerRec = mHogModeOKRec = false;
    mCurDevBuiltInOutput = mCurDevBuiltInInput = false;
    mZoltVx_DsdNative.store(false, std::memory_order_relaxed);
    mStreamInteger.store(false, std::memory_order_relaxed);
    mStreamNative.store(false, std::memory_order_relaxed);
    mStreamRecBits.store(24, std::memory_order_relaxed);
    mDsd0MuteCount.store(0, std::memory_order_relaxed);
    mAllowAccessBuffer.store(false, std::memory_order_relaxed);
    mStartedHogMode = false;
    startedDev.store(0, std::memory_order_relaxed);
    startedDevRec.store(0, std::memory_order_relaxed);
    mRecDevStarted = false;
    moniStartedF.store(0, std::memory_order_relaxed);
    mRecStreamID = 0;
    procID = procID2 = false;
    mRatedDev = 0;
    mFramesPerBuffer = 0;
    processorType = queryProcessorType();
}

CCoreAudioIOThread::~CCoreAudioIOThread() {
    // run() is never started; should a caller have started it, let it end.
    mRunStop.store(true, std::memory_order_relaxed);
    // Returns at once for a thread that was never started. The stop flag has to be set first, or a
    // started run() would keep this waiting for good.
    wait();
    delete[] mRateList;
}

void CCoreAudioIOThread::run() {
    while (!mRunStop.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mRunEnded.store(true, std::memory_order_relaxed);
}

void CCoreAudioIOThread::getDevNames() {
    audiohost_refresh();
    uint32_t ids[kAudioHostMaxDevices];
    // The count is cut to the size of ids before the loop uses it. A zero or negative count skips
    // the loop and leaves both tables empty.
    const int listed = std::min(audiohost_getDevices(ids, kAudioHostMaxDevices), int(kAudioHostMaxDevices));
    int outs = 0, ins = 0;
    for (int i = 0; i < listed; ++i) {
        tAudioHostDeviceInfo info;
        if (audiohost_getDeviceInfo(ids[i], &info) != kAudioHostOK) continue;
        if (info.mOutChannels <= 0 && info.mInChannels <= 0) continue;
        if (info.mUid[0] == '\0') continue;
        const QString name = QString::fromUtf8(info.mName);
        if (inList(name, kLeftOutNames)) continue;
        // The tables are full: further devices are not offered.
        if (info.mOutChannels > 0 && outs < kMaxDevices) {
            // Name and id share one index, and that index is the position the window later passes
            // to idAt. A device with both directions gets an entry in each table, usually at
            // different positions.
            mOutDevNames[outs] = name;
            mOutDevIds[outs++] = info.mId;
        }
        if (info.mInChannels > 0 && ins < kMaxDevices) {
            mInDevNames[ins] = name;
            mInDevIds[ins++] = info.mId;
        }
    }
    // Entries beyond the new count keep their old contents, so readers must stop at the count.
    mOutDevCount = outs;
    mInDevCount = ins;
}

void CCoreAudioIOThread::getDevSystemInfo(int id) {
    uint32_t rates[kAudioHostMaxRates];
    const int n = audiohost_getRates(uint32_t(id), rates, kAudioHostMaxRates);
    // Cleared before the early return, so a failed read gives an empty list and not the rates of
    // the device asked about before.
    mRateCount = 0;
    if (n <= 0 || !mRateList) return;
    // The smallest of three limits: what the host reported, what the local array holds and what
    // mRateList holds. Rates cut off are those at the end of the host's order.
    const int kept = std::min({n, int(kAudioHostMaxRates), int(kMaxRates)});
    for (int i = 0; i < kept; ++i) mRateList[i] = int(rates[i]);
    mRateCount = kept;
}

int CCoreAudioIOThread::getBufferSize() { return int(mFrameBySampleRate); }

unsigned CCoreAudioIOThread::getPlayRecChannels(unsigned id, unsigned direction) {
    tAudioHostFormat f;
    if (audiohost_getPhysicalFormat(id, int(direction), &f) != kAudioHostOK) return 0;
    return unsigned(f.mChannels);
}

int CCoreAudioIOThread::selectDevice(int id) {
    const uint32_t dev = uint32_t(id);
    QString name;
    // An id missing from the table leaves the name empty. The device is then handled like one of
    // another maker: mixing off, no exclusive use, no integers.
    for (int i = 0; i < mOutDevCount; ++i)
        if (mOutDevIds[i] == dev) {
            name = mOutDevNames[i];
            break;
        }
    mCurDevBuiltInOutput = builtInOutputNameList.contains(name);
    if (mCurDevBuiltInOutput) {
        std::printf("BuiltIn AudioDeviceID = %d\n", id);
        mAUHAL_Integer = false;
        (void)audiohost_setDefaultDevice(kAudioHostOutput, dev);
        // Both flags are written in either branch, so nothing of the previous selection's outcome
        // carries over.
        mHogModeOK = false;
    } else {
        (void)audiohost_setMixing(dev, false);
        // KV-P3, for example, is tried for exclusive use but gets no integer flag, while KV-P2
        // (Bit Accurate) gets both.
        mHogModeOK = inList(name, kHogOutputNames) ? tryHog(dev) : false;
        mAUHAL_Integer = inList(name, kIntegerNames);
    }
    // Set before the format is read, so it stays set even when the function returns -1.
    mAUHALEnable = true;
    std::printf("AUHAL Enable \n");

    tAudioHostFormat f;
    int rc = audiohost_getPhysicalFormat(dev, kAudioHostOutput, &f);
    if (rc != kAudioHostOK) {
        std::printf("AudioDeviceGetProperty streams err\n");
        return -1;
    }
    printFormat(f);
    if (processorType == kProcessNative) {
        f.mBits = 24;
        // The device keeps the format it has; only a trace monitor hears of it.
        if (audiohost_setPhysicalFormat(dev, kAudioHostOutput, f) != kAudioHostOK && DebugClient::sDebugLevel > 9)
            DebugClient::SendTrace(QStringLiteral("24-bit output format not taken"), "MAIN", 10, __FILE__, __LINE__,
                                   "setupOutput");
        // Read again because the device may have kept its old format. The status returned
        // therefore tells whether the format can be read, not whether 24 bits were taken.
        rc = audiohost_getPhysicalFormat(dev, kAudioHostOutput, &f);
    }
    return rc;
}

int CCoreAudioIOThread::selectRecDevice(int id) {
    const uint32_t dev = uint32_t(id);
    QString name;
    for (int i = 0; i < mInDevCount; ++i)
        if (mInDevIds[i] == dev) {
            name = mInDevNames[i];
            break;
        }
    std::printf("RecDevName = %s\n", name.toUtf8().constData());
    // Needed before the branches, since the channel count helps to choose one. An unreadable
    // format gives 0, which does not count as multichannel.
    const int channels = int(getPlayRecChannels(dev, kAudioHostInput));
    mCurDevBuiltInInput = builtInOutputNameListRec.contains(name);
    if (mCurDevBuiltInInput) {
        (void)audiohost_setDefaultDevice(kAudioHostInput, dev);
        mAUHALEnableRec = true;
        mHogModeOKRec = false;
        mAUHAL_IntegerRec = false;
        std::printf("AUHAL Enable (INPUT) \n");
    } else {
        (void)audiohost_setMixing(dev, false);
        // Limited to the first eight names, so KV-P3 counts as another maker's device here
        // although selectDevice tries to hold it.
        const bool ours = inList(name, kHogOutputNames, kHogInputNameCount);
        // An unlisted device with 8 channels takes this branch. An unlisted one with 2 channels,
        // or a listed one with 8, goes to the other.
        if (!ours && channels > 2) {
            // A multichannel interface of another maker is left to the
            // system; only its first stream is read.
            mAUHALEnableRec = false;
            mAUHAL_IntegerRec = false;
            std::printf("AUHAL Disable (INPUT) \n");
        } else {
            mHogModeOKRec = ours ? tryHog(dev) : false;
            mAUHALEnableRec = true;
            std::printf("AUHAL Enable \n");
            mAUHAL_IntegerRec = inList(name, kIntegerNames);
        }
    }
    // Done for every input, whichever branch was taken. A failure is only printed, because rc is
    // overwritten by the format read below.
    int rc = audiohost_setDefaultDevice(kAudioHostInput, dev);
    if (rc != kAudioHostOK) std::printf("set input default error ; %d\n", rc);

    tAudioHostFormat f;
    rc = audiohost_getPhysicalFormat(dev, kAudioHostInput, &f);
    // Returning here leaves mRecStreamID and mRecParamList_PP as the previous selection set them,
    // while the flags above already describe the new device.
    if (rc != kAudioHostOK) {
        std::printf("AudioDeviceGetProperty streams err\n");
        return -1;
    }
    mRecStreamID = dev;
    // Rate and channels stay as the device reported them; kind, bits and frame size are then
    // replaced.
    mRecParamList_PP = f;
    mRecParamList_PP.mKind = kAudioHostPcmInt;
    mRecParamList_PP.mBits = 24;
    // Three bytes per sample: 2 channels make 6 bytes, 8 channels make 24. It has to change
    // together with mBits.
    mRecParamList_PP.mBytesPerFrame = 3 * f.mChannels;
    if (audiohost_setPhysicalFormat(dev, kAudioHostInput, mRecParamList_PP) != kAudioHostOK)
        std::printf("error:AudioStreamSetProperty %d\n", int(mRecStreamID));
    // Only the status of this read is used. mRecParamList_PP keeps the format that was asked for,
    // even when the device refused it.
    rc = audiohost_getPhysicalFormat(dev, kAudioHostInput, &f);
    if (rc != kAudioHostOK) std::printf("error:AudioStreamGetProperty %d\n", int(mRecStreamID));
    return rc;
}

// ---- The window's view of the devices (engine/engine.h) ----------------------------------

namespace {

// The device layer's id of list position `position` (0: none).
uint32_t idAt(const uint32_t *ids, int count, int position) {
    // With three entries, positions 0 to 2 give an id, while -1 and 3 give 0.
    return position >= 0 && position < count ? ids[position] : 0;
}

}  // namespace


// The lists are copied in table order, so a position in them matches the table until the next
// enumeration, which may shift it.
void engineDevice_enumerate(CContCoreAudioThread *control, QStringList *outputs, QStringList *inputs) {
    CCoreAudioIOThread *io = control->ioThread();
    io->getDevNames();
    outputs->clear();
    inputs->clear();
    for (int i = 0; i < io->mOutDevCount; ++i) *outputs << io->mOutDevNames[i];
    for (int i = 0; i < io->mInDevCount; ++i) *inputs << io->mInDevNames[i];
}

uint32_t engineDevice_outputId(CContCoreAudioThread *control, int position) {
    const CCoreAudioIOThread *io = control->ioThread();
    return idAt(io->mOutDevIds, io->mOutDevCount, position);
}

uint32_t engineDevice_inputId(CContCoreAudioThread *control, int position) {
    const CCoreAudioIOThread *io = control->ioThread();
    return idAt(io->mInDevIds, io->mInDevCount, position);
}

// Each call refills the one shared rate list, so the caller gets a copy that a later query for
// another device cannot change.
QVector<int> engineDevice_rates(CContCoreAudioThread *control, uint32_t id) {
    CCoreAudioIOThread *io = control->ioThread();
    QVector<int> rates;
    io->getDevSystemInfo(int(id));
    for (int i = 0; i < io->mRateCount && io->mRateList; ++i) rates << io->mRateList[i];
    return rates;
}

int engineDevice_bufferFrames(CContCoreAudioThread *control) { return control->ioThread()->getBufferSize(); }

// Takes a device id, not a list position; engineDevice_outputId translates one into the other.
int engineDevice_selectOutput(CContCoreAudioThread *control, uint32_t id) {
    return control->ioThread()->selectDevice(int(id));
}

int engineDevice_selectInput(CContCoreAudioThread *control, uint32_t id) {
    return control->ioThread()->selectRecDevice(int(id));
}

int engineDevice_channels(CContCoreAudioThread *control, uint32_t id, bool input) {
    return int(control->ioThread()->getPlayRecChannels(id, input ? kAudioHostInput : kAudioHostOutput));
}

void engineDevice_audioStopReq(CContCoreAudioThread *control) { control->ioThread()->AudioStopReq(); }

bool engineDevice_callbackPath() { return CCoreAudioIOThread::mAUHALEnable; }

// Takes effect at the next setSamplingFreq: at 11289600 and above the flag selects the native DSD
// format instead of DoP, with the device at 11289600 / 16 = 705600. A running stream keeps the
// snapshot it was set up with.
void engineDevice_setDsdNative(bool native) {
    CCoreAudioIOThread::mZoltVx_DsdNative.store(native, std::memory_order_relaxed);
}

bool engineDevice_rest() { return CCoreAudioIOThread::restStream(); }

bool engineDevice_resting() { return CCoreAudioIOThread::streamResting(); }

void engineDevice_watchResting() { CCoreAudioIOThread::watchResting(); }
