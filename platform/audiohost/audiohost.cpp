/*
 * Keeps one table of audio devices, with their settings and stream state, behind a single mutex,
 * and hands the hardware work to the back end each record points to. An entry point typically
 * builds a tHostCall, which takes the mutex and reads the configuration on first use, then looks
 * up the record by id and reads or changes it. A refresh asks the enabled back ends for their
 * devices and merges them into the table by uid and back end, so ids and settings survive. A
 * stream is opened, started, stopped and closed in that order, and its settings are copied out and
 * checked again at the start. A thread marked as a stream thread is turned away before it touches
 * the mutex.
 */
#include "platform/audiohost/audiohost.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audiohost/hostbackend.h"
#include "platform/audiohost/hostconfig.h"

namespace {

// Records of every device seen since start; a record is never freed, so an
// id (index + 1) always names the same device.
constexpr size_t kMaxRecords = 256;

// mRecords owns the devices and mListed only points into it. Each record sits in its own
// allocation, so these pointers stay valid when the vector grows.
struct tHostState {
    std::mutex mMutex;
    bool mConfigured = false;
    tAudioHostConfig mConfig;
    std::vector<std::unique_ptr<tHostDevice>> mRecords;
    std::vector<tHostDevice *> mListed;  // listing order
    // Indexed by direction. A chosen id stays here while its device is unlisted, so the choice
    // takes effect again when the device returns.
    uint32_t mDefault[2] = {0, 0};       // 0: the first listed of that direction
    // Streams still running at exit are stopped by their back ends' own
    // state, which each back end destroys before its threads' data.
};

// Built at the first call, which C++ makes thread-safe, so no order of static initialisation
// matters.
tHostState &host() {
    static tHostState s;
    return s;
}

// Set by audiohost_markStreamThread for the thread that calls it, and read before the host mutex
// is locked.
thread_local bool tStreamThread = false;

// PCM and DSD rates share the list mRates, and this threshold alone tells them apart.
bool isDsdRate(uint32_t r) { return r >= kAudioHostDsd64; }

bool hasRate(const tHostDevice &d, uint32_t r) {
    return std::find(d.mRates.begin(), d.mRates.end(), r) != d.mRates.end();
}

// A nominal rate the device can run: one of its PCM rates, or a sixteenth of
// one of its DSD rates.
bool nominalRateOffered(const tHostDevice &d, uint32_t rate) {
    // Zero is refused first, because it stands for "no rate" in defaultNominalRate.
    if (rate == 0) return false;
    if (!isDsdRate(rate) && hasRate(d, rate)) return true;
    // The bound keeps rate * 16 from wrapping in 32 bits. A device that lists DSD64 at 2822400
    // thus accepts the nominal rate 176400, even when it has no PCM rate of 176400.
    return rate <= 0xFFFFFFFFu / 16 && isDsdRate(rate * 16) && hasRate(d, rate * 16);
}

// Without 48000 the first PCM rate in list order wins. A device with DSD rates alone gets a
// sixteenth of its first one, and one with no rates gets 0, which no format check accepts unless 0
// is in the list.
uint32_t defaultNominalRate(const tHostDevice &d) {
    if (hasRate(d, 48000)) return 48000;
    for (uint32_t r : d.mRates)
        if (!isDsdRate(r)) return r;
    return d.mRates.empty() ? 0 : d.mRates.front() / 16;
}

// Runs for a device that is new or has come back and has no open stream; listFound keeps it away
// from open ones.
void resetSettings(tHostDevice &d, const tHostFoundDevice &f) {
    d.mNominalRate = defaultNominalRate(d);
    d.mFrames = f.mFrames;
    for (int dir = 0; dir < 2; ++dir) {
        d.mFormat[dir] = f.mFormat[dir];
        d.mContainer[dir] = kAudioHostContainerFloat32;
    }
    d.mMixing = false;
    d.mInputMuted.store(false, std::memory_order_relaxed);
    // The virtual device holds nothing for hog mode; an ALSA device's handle
    // stays with its back end until released.
    if (d.mVirtual) d.mHog = false;
    d.mCycle = 0;
    d.mFrameTime = 0;
}

// Replaces what the device can do but not what was chosen for it. A stored rate, format or buffer
// size may therefore no longer fit afterwards, which is why audiohost_startStream checks them
// again.
void takeFound(tHostDevice &d, const tHostFoundDevice &f) {
    d.mName = f.mName;
    d.mChannels[0] = f.mChannels[0];
    d.mChannels[1] = f.mChannels[1];
    d.mRates = f.mRates;
    d.mMinFrames = f.mMinFrames;
    d.mMaxFrames = f.mMaxFrames;
    d.mData = f.mData;
}

// Under the mutex.
void listFound(tHostState &h, const tAudioHostBackend *backend, bool isVirtual,
               const std::vector<tHostFoundDevice> &found, std::vector<tHostDevice *> *listed) {
    for (const tHostFoundDevice &f : found) {
        // The limit covers both back ends together. The virtual one is merged first, so it keeps
        // its place when there are too many devices.
        if (listed->size() >= size_t(kAudioHostMaxDevices)) return;
        tHostDevice *d = nullptr;
        // The back end is part of the key, so equal uids from two back ends give two records with
        // their own ids.
        for (auto &r : h.mRecords)
            if (r->mUid == f.mUid && r->mBackend == backend) d = r.get();
        if (!d) {
            // A full table only shuts out devices not seen before; the loop goes on because later
            // entries may already have a record.
            if (h.mRecords.size() >= kMaxRecords) continue;
            h.mRecords.push_back(std::make_unique<tHostDevice>());
            d = h.mRecords.back().get();
            // Taken after the push, so the first record gets id 1 and 0 is left to mean "no
            // device".
            d->mId = uint32_t(h.mRecords.size());
            d->mUid = f.mUid;
            d->mBackend = backend;
            d->mVirtual = isVirtual;
        }
        if (d->mOpen) {
            // Its stream keeps the settings it was opened with; only the name
            // and capabilities are refreshed.
            takeFound(*d, f);
        } else {
            // This is still the flag from the previous refresh, since refreshLocked rewrites the
            // flags only after all merging is done.
            const bool wasListed = d->mListed;
            takeFound(*d, f);
            // A device that comes back starts from its defaults, as one just
            // plugged in would.
            if (!wasListed) resetSettings(*d, f);
        }
        listed->push_back(d);
    }
}

// Under the mutex.
void refreshLocked(tHostState &h) {
    // The new listing is built aside while the old mListed flags stay readable for listFound.
    std::vector<tHostDevice *> listed;
    std::vector<tHostFoundDevice> found;
    if (h.mConfig.mVirtual) {
        gVirtualBackend.enumerate(&found);
        listFound(h, &gVirtualBackend, true, found, &listed);
    }
    if (h.mConfig.mReal) {
        // The vector is reused; without this the virtual devices could be merged a second time as
        // ALSA ones.
        found.clear();
        gAlsaBackend.enumerate(&found);
        listFound(h, &gAlsaBackend, false, found, &listed);
    }
    // Clearing all flags and then setting those found is what unlists a device that has gone. Its
    // record stays, so its id is not given to another device.
    for (auto &r : h.mRecords) r->mListed = false;
    for (tHostDevice *d : listed) d->mListed = true;
    h.mListed.swap(listed);
}

// Under the mutex.
void ensureConfigured(tHostState &h) {
    // A configuration applied earlier through audiohost_applyConfig also sets this flag, and the
    // environment is then not read.
    if (h.mConfigured) return;
    h.mConfig = hostconfig_fromEnvironment();
    // Must come before the refresh, which enumerates the virtual back end with these settings.
    vdev_applyConfig(h.mConfig.mVirtualDevice, h.mConfig.mVirtual);
    h.mConfigured = true;
    refreshLocked(h);
}

// Locks the host for one call: refuses a stream thread, reads the
// configuration at the first call, and finds the listed device.
class tHostCall {
public:
    // The lock is held from here until the object goes out of scope, so a record pointer obtained
    // through it must not be used after that.
    tHostCall() : mLock(host().mMutex, std::defer_lock) {
        // Leaves the mutex unlocked, which ok() and find() then report. Callers must test one of
        // them before touching the host state.
        if (tStreamThread) return;
        mLock.lock();
        ensureConfigured(host());
    }
    bool ok() const { return mLock.owns_lock(); }
    int find(uint32_t id, tHostDevice **dev) {
        if (!ok()) return kAudioHostErrState;
        tHostState &h = host();
        // The order matters: the first two tests guard the index id - 1, which would wrap for id
        // 0. On failure *dev is left unset.
        if (id == 0 || id > h.mRecords.size() || !h.mRecords[id - 1]->mListed) return kAudioHostErrNoDevice;
        *dev = h.mRecords[id - 1].get();
        return kAudioHostOK;
    }

private:
    std::unique_lock<std::mutex> mLock;
};

// Guards the two-element arrays indexed by direction, so it has to be tested before any such
// index.
bool validDirection(int dir) { return dir == kAudioHostOutput || dir == kAudioHostInput; }

// The host's part of a format check: the shape of the record, and the
// rate against the device's list. The back end then checks what the device
// itself offers.
int checkShape(const tHostDevice &d, int dir, uint32_t rate, const tAudioHostFormat &f) {
    // The frame size must match the bits and channels exactly.
    const int ch = f.mChannels;
    if (ch < 1 || ch > d.mChannels[dir]) return kAudioHostErrUnsupported;
    switch (f.mKind) {
    case kAudioHostPcmInt:
        if (f.mBits == 16 && f.mBytesPerFrame == 2 * ch) break;
        // Stereo 24-bit passes with 6 bytes per frame, packed, or with 8, each sample in a 4-byte
        // word.
        if (f.mBits == 24 && (f.mBytesPerFrame == 3 * ch || f.mBytesPerFrame == 4 * ch)) break;
        if (f.mBits == 32 && f.mBytesPerFrame == 4 * ch) break;
        return kAudioHostErrUnsupported;
    case kAudioHostPcmFloat:
        if (f.mBits == 32 && f.mBytesPerFrame == 4 * ch) break;
        return kAudioHostErrUnsupported;
    case kAudioHostDop:
        // A DSD byte pair and its marker need 24 bits; fewer would cut them.
        if (f.mBits == 24 && (f.mBytesPerFrame == 3 * ch || f.mBytesPerFrame == 4 * ch)) break;
        if (f.mBits == 32 && f.mBytesPerFrame == 4 * ch) break;
        return kAudioHostErrUnsupported;
    case kAudioHostDsd:
        // A container carries 16 DSD bits per channel.
        if (f.mBits == 16 && f.mBytesPerFrame == 2 * ch) break;
        return kAudioHostErrUnsupported;
    default: return kAudioHostErrUnsupported;
    }
    if (f.mKind == kAudioHostDsd) {
        // For native DSD the rate counts 16-bit containers per second, so 176400 is looked up as
        // 176400 * 16 = 2822400. DoP takes the other branch and needs its rate in the PCM part of
        // the list.
        if (rate > 0xFFFFFFFFu / 16 || !isDsdRate(rate * 16) || !hasRate(d, rate * 16)) return kAudioHostErrUnsupported;
    } else if (isDsdRate(rate) || !hasRate(d, rate)) {
        return kAudioHostErrUnsupported;
    }
    return kAudioHostOK;
}

// The back end is asked only about a record whose shape has passed. It gets f by pointer, so
// callers pass a copy and store it only on success.
int checkFormat(tHostDevice *d, int dir, uint32_t rate, tAudioHostFormat *f) {
    const int rc = checkShape(*d, dir, rate, *f);
    if (rc != 0) return rc;
    return d->mBackend->checkFormat(d, dir, rate, f);
}

// Copies UTF-8 text, cut if need be at a character boundary.
void copyText(char *dst, const std::string &src) {
    // Leaves room for the terminating zero.
    size_t n = std::min(src.size(), size_t(kAudioHostTextSize) - 1);
    // A byte of the form 10xxxxxx continues a character. If the cut falls before the third byte of
    // a three-byte character, n steps back two places to its lead byte, and the whole character is
    // dropped.
    if (n < src.size())
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Decides whether audiohost_applyConfig resets the virtual device. A field added to the
// configuration has to be compared here too, or a change to it alone goes unnoticed.
bool sameVirtualConfig(const tVirtualDeviceConfig &a, const tVirtualDeviceConfig &b) {
    return a.mName == b.mName && a.mUid == b.mUid && a.mRates == b.mRates && a.mOutChannels == b.mOutChannels &&
           a.mInChannels == b.mInChannels && a.mMinFrames == b.mMinFrames && a.mMaxFrames == b.mMaxFrames &&
           a.mFrames == b.mFrames && a.mSpeed == b.mSpeed && a.mCapture == b.mCapture &&
           a.mCaptureLimit == b.mCaptureLimit;
}

// A container word: as it is, or as the float that carries it (the word
// times 2^-31, exact for words of up to 24 significant bits).
void putContainerWord(uint8_t *p, uint32_t word, int container) {
    if (container == kAudioHostContainerFloat32) {
        // The word is read as signed: 0x40000000 becomes 0.5, and the DSD idle word 0x96960000
        // becomes about -0.8235. The product is formed in double, so rounding can happen only in
        // the final step to float.
        const float f = float(double(int32_t(word)) * (1.0 / 2147483648.0));
        std::memcpy(p, &f, 4);
    } else {
        std::memcpy(p, &word, 4);
    }
}

constexpr uint8_t kDopMarkerA = 0x05, kDopMarkerB = 0xFA;
constexpr uint32_t kDsdIdleWord = 0x96960000u;  // native DSD: two idle bytes
constexpr uint32_t kDopIdleBytes = 0x969600u;   // DoP: two idle bytes below the marker

}  // namespace

// Writes interleaved 4-byte containers, frames * channels of them. With a null buffer or no
// channels it returns early and leaves the marker untouched.
void audiohost_fillOutputSilence(void *out, uint32_t frames, int channels, int kind, int container,
                                 uint8_t *dopMarker) {
    if (!out || channels < 1) return;
    const size_t words = size_t(frames) * size_t(channels);
    auto *p = static_cast<uint8_t *>(out);
    // DSD needs its own pattern because a run of zero bits is a full-scale offset and not silence.
    if (kind == kAudioHostDsd) {
        uint8_t idle[4];
        putContainerWord(idle, kDsdIdleWord, container);
        for (size_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, idle, 4);
        return;
    }
    if (kind != kAudioHostDop) {
        // All-zero bytes are the value 0 in both the integer and the float container.
        std::memset(out, 0, words * 4);
        return;
    }
    uint8_t word[2][4];
    // Gives 0x05969600, with the marker in the top byte. The low byte is zero, so the word fits
    // the 24 significant bits a float carries exactly.
    putContainerWord(word[0], uint32_t(kDopMarkerA) << 24 | kDopIdleBytes, container);
    putContainerWord(word[1], uint32_t(kDopMarkerB) << 24 | kDopIdleBytes, container);
    // *dopMarker names the marker for the first frame. A null pointer, or any value other than
    // marker B, starts with A.
    int next = dopMarker && *dopMarker == kDopMarkerB ? 1 : 0;
    // All channels of a frame carry the same marker, and it flips from one frame to the next.
    for (uint32_t k = 0; k < frames; ++k, next ^= 1)
        for (int c = 0; c < channels; ++c)
            std::memcpy(p + (size_t(k) * size_t(channels) + size_t(c)) * 4, word[next], 4);
    // Stores the marker for the frame after this block, so that the alternation runs on across
    // calls. Three frames starting with A are written A, B, A and leave B.
    if (dopMarker) *dopMarker = next ? kDopMarkerB : kDopMarkerA;
}

// Has to be called on the stream thread itself, since both the flag and the name apply to the
// calling thread. The name is 15 characters, the most Linux accepts; a longer one would be
// refused.
void audiohost_markStreamThread() {
    tStreamThread = true;
    // A new thread carries its creator's name; the stream threads get their
    // own, so that a look at the process tells them from the thread that
    // started the stream.
    pthread_setname_np(pthread_self(), "audioHostStream");
}

int audiohost_configure(const tAudioHostConfig &config) { return audiohost_applyConfig(config, false); }

// Locks the mutex directly instead of using tHostCall, which would read the environment's
// configuration first. Both refusals come before the first change, so a rejected configuration
// leaves the host as it was.
int audiohost_applyConfig(const tAudioHostConfig &config, bool freshVirtual) {
    if (tStreamThread) return kAudioHostErrState;
    tHostState &h = host();
    std::lock_guard<std::mutex> lk(h.mMutex);
    if (config.mVirtual && hostconfig_check(config.mVirtualDevice) != 0) return kAudioHostErrUnsupported;
    // The first configuration always counts as a change, and freshVirtual forces one even when the
    // settings are equal.
    const bool virtualChanged = freshVirtual || !h.mConfigured || config.mVirtual != h.mConfig.mVirtual ||
                                !sameVirtualConfig(config.mVirtualDevice, h.mConfig.mVirtualDevice);
    for (auto &r : h.mRecords)
        // The virtual device cannot change under an open stream.
        if (r->mVirtual && r->mOpen && virtualChanged) return kAudioHostErrBusy;
    // Unlisting the virtual records makes the refresh below treat them as newly returned, which is
    // how listFound comes to reset their settings.
    if (virtualChanged) {
        vdev_applyConfig(config.mVirtualDevice, config.mVirtual);
        // A reconfigured virtual device starts from its new defaults.
        for (auto &r : h.mRecords)
            if (r->mVirtual) r->mListed = false;
    }
    h.mConfig = config;
    h.mConfigured = true;
    refreshLocked(h);
    return kAudioHostOK;
}

int audiohost_refresh() {
    tHostCall call;
    if (!call.ok()) return 0;
    refreshLocked(host());
    return int(host().mListed.size());
}

// Returns the full number of listed devices, which may exceed max; at most max ids are written. A
// max of 0 just asks for the count.
int audiohost_getDevices(uint32_t *ids, int max) {
    tHostCall call;
    if (!call.ok()) return 0;
    const std::vector<tHostDevice *> &l = host().mListed;
    for (int i = 0; i < max && size_t(i) < l.size(); ++i) ids[i] = l[size_t(i)]->mId;
    return int(l.size());
}

int audiohost_getDeviceInfo(uint32_t id, tAudioHostDeviceInfo *info) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!info) return kAudioHostErrUnsupported;
    // Clears the whole record first, so the bytes behind the copied texts are zero as well.
    std::memset(info, 0, sizeof *info);
    info->mId = d->mId;
    copyText(info->mUid, d->mUid);
    copyText(info->mName, d->mName);
    info->mOutChannels = d->mChannels[kAudioHostOutput];
    info->mInChannels = d->mChannels[kAudioHostInput];
    info->mVirtual = d->mVirtual;
    return kAudioHostOK;
}

// Returns the full count, even beyond max, with DSD rates at their bit rate among the PCM ones.
int audiohost_getRates(uint32_t id, uint32_t *rates, int max) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    for (int i = 0; i < max && size_t(i) < d->mRates.size(); ++i) rates[i] = d->mRates[size_t(i)];
    return int(d->mRates.size());
}

int audiohost_getNominalRate(uint32_t id, uint32_t *rate) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!rate) return kAudioHostErrUnsupported;
    *rate = d->mNominalRate;
    return kAudioHostOK;
}

// A stream that is open but stopped does not block the change. The stored formats are not checked
// against the new rate here; that happens at the start.
int audiohost_setNominalRate(uint32_t id, uint32_t rate) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (d->mRunning) return kAudioHostErrBusy;
    if (!nominalRateOffered(*d, rate)) return kAudioHostErrUnsupported;
    d->mNominalRate = rate;
    return kAudioHostOK;
}

int audiohost_getPhysicalFormat(uint32_t id, int direction, tAudioHostFormat *format) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!validDirection(direction) || !format || d->mChannels[direction] == 0) return kAudioHostErrUnsupported;
    *format = d->mFormat[direction];
    // The stored format keeps the rate it was checked with, which a later audiohost_setNominalRate
    // may have overtaken, so the current one is reported.
    format->mRate = d->mNominalRate;
    return kAudioHostOK;
}

int audiohost_setPhysicalFormat(uint32_t id, int direction, const tAudioHostFormat &format) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!validDirection(direction) || d->mChannels[direction] == 0) return kAudioHostErrUnsupported;
    if (d->mRunning) return kAudioHostErrBusy;
    tAudioHostFormat f = format;
    // The caller's rate and device format are ignored: the nominal rate is set by its own call,
    // and the device format is cleared before the check.
    f.mRate = d->mNominalRate;
    f.mDeviceFormat = kDevFmtNone;
    if (int rc = checkFormat(d, direction, d->mNominalRate, &f); rc != 0) return rc;
    // Reached only when the host and the back end both agree, so a refused format leaves the
    // previous one in force.
    d->mFormat[direction] = f;
    return kAudioHostOK;
}

int audiohost_getContainer(uint32_t id, int direction, int *container) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!validDirection(direction) || !container) return kAudioHostErrUnsupported;
    *container = d->mContainer[direction];
    return kAudioHostOK;
}

int audiohost_setContainer(uint32_t id, int direction, int container) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!validDirection(direction) ||
        (container != kAudioHostContainerFloat32 && container != kAudioHostContainerInt32))
        return kAudioHostErrUnsupported;
    if (d->mRunning) return kAudioHostErrBusy;
    d->mContainer[direction] = container;
    return kAudioHostOK;
}

int audiohost_getBufferFrameRange(uint32_t id, uint32_t *minFrames, uint32_t *maxFrames) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!minFrames || !maxFrames) return kAudioHostErrUnsupported;
    *minFrames = d->mMinFrames;
    *maxFrames = d->mMaxFrames;
    return kAudioHostOK;
}

int audiohost_getBufferFrames(uint32_t id, uint32_t *frames) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!frames) return kAudioHostErrUnsupported;
    *frames = d->mFrames;
    return kAudioHostOK;
}

int audiohost_setBufferFrames(uint32_t id, uint32_t frames) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (d->mRunning) return kAudioHostErrBusy;
    // Both ends of the range are allowed.
    if (frames < d->mMinFrames || frames > d->mMaxFrames) return kAudioHostErrUnsupported;
    d->mFrames = frames;
    return kAudioHostOK;
}

int audiohost_getMixing(uint32_t id, bool *on) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!on) return kAudioHostErrUnsupported;
    *on = d->mMixing;
    return kAudioHostOK;
}

int audiohost_setMixing(uint32_t id, bool on) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    // Turning mixing off succeeds without doing anything, because resetSettings already leaves it
    // off; turning it on is refused.
    return on ? kAudioHostErrUnsupported : kAudioHostOK;
}

int audiohost_getHog(uint32_t id, bool *held) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!held) return kAudioHostErrUnsupported;
    *held = d->mHog;
    return kAudioHostOK;
}

int audiohost_setHog(uint32_t id, bool hold) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (d->mHog == hold) return kAudioHostOK;
    // The flag follows only after the back end has succeeded, so a failed attempt can be repeated
    // and is not taken for a no-op by the test above.
    if (int rc = d->mBackend->setHog(d, hold); rc != 0) return rc;
    d->mHog = hold;
    return kAudioHostOK;
}

uint32_t audiohost_getDefaultDevice(int direction) {
    tHostCall call;
    if (!call.ok() || !validDirection(direction)) return 0;
    tHostState &h = host();
    const uint32_t chosen = h.mDefault[direction];
    // chosen - 1 is a valid index because only ids that find() accepted are stored, and records
    // are not removed. The channels are tested again since a refresh may have changed them.
    if (chosen && h.mRecords[chosen - 1]->mListed && h.mRecords[chosen - 1]->mChannels[direction] > 0) return chosen;
    for (tHostDevice *d : h.mListed)
        if (d->mChannels[direction] > 0) return d->mId;
    return 0;
}

int audiohost_setDefaultDevice(int direction, uint32_t id) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!validDirection(direction) || d->mChannels[direction] == 0) return kAudioHostErrUnsupported;
    host().mDefault[direction] = id;
    return kAudioHostOK;
}

int audiohost_getInputMute(uint32_t id, bool *muted) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!muted || d->mChannels[kAudioHostInput] == 0) return kAudioHostErrUnsupported;
    *muted = d->mInputMuted.load(std::memory_order_relaxed);
    return kAudioHostOK;
}

int audiohost_setInputMute(uint32_t id, bool muted) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (d->mChannels[kAudioHostInput] == 0) return kAudioHostErrUnsupported;
    // The stream thread reads the word once per cycle; a cycle that has
    // begun finishes with the old value.
    d->mInputMuted.store(muted, std::memory_order_relaxed);
    return d->mBackend->setInputMute(d, muted);
}

// Only reserves the device and notes the callback; the back end is first involved at the start. A
// device holds one stream, which may cover both directions.
int audiohost_openStream(uint32_t id, unsigned directions, tAudioHostIoProc proc, void *client) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (d->mOpen) return kAudioHostErrBusy;
    // The mask refuses any bit other than the two directions.
    if (!proc || directions == 0 || (directions & ~unsigned(kAudioHostStreamOutput | kAudioHostStreamInput)))
        return kAudioHostErrUnsupported;
    if ((directions & kAudioHostStreamOutput) && d->mChannels[kAudioHostOutput] == 0) return kAudioHostErrUnsupported;
    if ((directions & kAudioHostStreamInput) && d->mChannels[kAudioHostInput] == 0) return kAudioHostErrUnsupported;
    // From here on a refresh leaves the device's settings alone, and audiohost_applyConfig refuses
    // to change a virtual device.
    d->mOpen = true;
    d->mDirections = directions;
    d->mProc = proc;
    d->mClient = client;
    return kAudioHostOK;
}

int audiohost_startStream(uint32_t id) {
    tHostCall call;
    // A stream opened on a device that has since gone away can be stopped
    // and closed but not started again.
    tHostDevice *d;
    if (int rc = call.find(id, &d); rc != 0) return rc;
    if (!d->mOpen) return kAudioHostErrState;
    // Starting a running stream again is not an error and does not reach the back end.
    if (d->mRunning) return kAudioHostOK;
    tHostStreamSettings s;
    s.mDirections = d->mDirections;
    s.mRate = d->mNominalRate;
    s.mFrames = d->mFrames;
    s.mProc = d->mProc;
    s.mClient = d->mClient;
    for (int dir = 0; dir < 2; ++dir) {
        s.mContainer[dir] = d->mContainer[dir];
        // Relies on each direction's stream flag being 1 shifted by its index. A direction not in
        // use keeps the default format in s.
        if (!(d->mDirections & (1u << dir))) continue;
        // The format as set may not fit a rate set after it.
        tAudioHostFormat f = d->mFormat[dir];
        f.mRate = d->mNominalRate;
        if (int rc = checkFormat(d, dir, d->mNominalRate, &f); rc != 0) return rc;
        d->mFormat[dir] = f;
        s.mFormat[dir] = f;
    }
    // Tested again because a refresh may have narrowed the range since the size was set.
    if (s.mFrames < d->mMinFrames || s.mFrames > d->mMaxFrames) return kAudioHostErrUnsupported;
    // The back end gets its own copy of the settings. mRunning is set only on success, so after a
    // failure the stream is still open and can be started again.
    if (int rc = d->mBackend->startStream(d, s); rc != 0) return rc;
    d->mRunning = true;
    return kAudioHostOK;
}

namespace {

// Under the mutex; the device need not be listed any more.
int stopLocked(tHostDevice *d) {
    // Stopping a stream that is open but not running succeeds, which lets audiohost_closeStream
    // call this in either state.
    if (!d->mOpen) return kAudioHostErrState;
    if (d->mRunning) {
        d->mBackend->stopStream(d);
        d->mRunning = false;
    }
    return kAudioHostOK;
}

// Any record with this id, listed or not: a stream outlives its device's
// listing.
int findRecord(tHostCall &call, uint32_t id, tHostDevice **dev) {
    // Differs from tHostCall::find only in leaving out the mListed test.
    if (!call.ok()) return kAudioHostErrState;
    tHostState &h = host();
    if (id == 0 || id > h.mRecords.size()) return kAudioHostErrNoDevice;
    *dev = h.mRecords[id - 1].get();
    return kAudioHostOK;
}

}  // namespace

int audiohost_stopStream(uint32_t id) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = findRecord(call, id, &d); rc != 0) return rc;
    return stopLocked(d);
}

int audiohost_closeStream(uint32_t id) {
    tHostCall call;
    tHostDevice *d;
    if (int rc = findRecord(call, id, &d); rc != 0) return rc;
    // The stream is stopped before the callback and its client pointer are cleared.
    if (int rc = stopLocked(d); rc != 0) return rc;
    d->mOpen = false;
    d->mDirections = 0;
    d->mProc = nullptr;
    d->mClient = nullptr;
    return kAudioHostOK;
}

// An unknown id, or a call from a stream thread, gives false as well.
bool audiohost_isRunning(uint32_t id) {
    tHostCall call;
    tHostDevice *d;
    if (findRecord(call, id, &d) != 0) return false;
    return d->mRunning;
}

bool audiohost_isPresent(uint32_t id) {
    tHostCall call;
    tHostDevice *d;
    if (call.find(id, &d) != 0) return false;
    // Being listed only reflects the last refresh, so the back end is asked about the device now.
    return d->mBackend->present(d);
}
