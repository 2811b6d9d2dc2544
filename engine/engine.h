// The engine's one door: what the windows and the main window call, and the
// records they fill; everything else in engine/ is private to the engine.
// The free functions run on the GUI thread and never wait for the device;
// a record handed over is copied when a job starts unless its comment says
// the engine keeps its address. Results: 0 or kEngineMemOk for success,
// negative codes for failures.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/dspvolume.h"
#include "dsp/monitorlaw.h"
#include "dsp/peqrecord.h"
#include "morphex/decimfir.h"
#include "morphex/morphexapi.h"
#include "morphex/morphexrecords.h"

class ClassDynamics;
class reverb;
class trackGraphic;
class AccessAudioFile;
class CCoreAudioIOThread;
class CContCoreAudioThread;

// ---- Sizes, modes and result codes ----------------------------------------------

enum : int {
    kMaxTracks = 32,  // track slots 0..31; every function that takes a slot checks it
    kOutputPatchSize = 128,
    kOutputPatchMaster = 256,  // an output patch column that carries the master mix
    kJobVolItems = 35,         // automation items a job carries
    kPanVolEntries = 16,       // tMorphexParam::panVol; the first four are the 2x2 matrix
};

// Result codes of the set-up and memory functions.
enum : int {
    kEngineMemOk = 0,
    kEngineErrMemory = -3,  // an allocation failed; what was allocated is freed
};

// The engine's status (audioThread::getStatus).
enum : int32_t {
    kEngineStopped = 0,
    kEnginePlaying = 1,
    kEngineBounceFeed = 5,
};

// Where the meters and the analysis take the signal.
enum eMeteringPoint : int {
    kMeteringPreFader = 0,   // before the master volume and the fade
    kMeteringPostFader = 1,  // after them
};

// Sizes of the analysis buffers the metering queries hand out.
enum : int {
    kFftOrder = 16384,       // points of every spectrum analysis
    kSpectrumBins = 65536,   // doubles per spectrum buffer
    kLissajousFrames = 276480,  // stereo frames of the Lissajous ring
};

// Audio driver model chosen in the settings; not acted on (one model here).
enum tDriverComboBox : int {
    kDriverAsio = 0,
    kDriverWasapi = 1,
    kDriverCoreAudio = 2,
};

// The mute-pattern block (gAudioThread_setMutePatBuffer): left pattern in
// its first half, right in its second.
enum : int { kMutePatBlockBytes = 131072 };

// ---- The binding to the conversion library --------------------------------------
//
// Any thread may ask; the record is made once per library file and never
// changes, and the library stays loaded for the process.

// The entry points as the library declares them, the ones the windows take.
using tGetAudioFileInformationFunc = decltype(&::getAudioFileInformation);
using tId3tagInformationFunc = decltype(&::id3tagInformation);
using tCombineFilesFunc = decltype(&::combineFiles);
using tGetAudioWaveFormFunc = decltype(&::getAudioWaveForm);

// A null entry did not resolve (or the library did not load).
struct tMorphexBinding {
    bool loaded = false;  // the library file was loaded
    decltype(&::morphexert) morphexert = nullptr;
    tGetAudioFileInformationFunc getAudioFileInformation = nullptr;
    tId3tagInformationFunc id3tagInformation = nullptr;
    tCombineFilesFunc combineFiles = nullptr;
    tGetAudioWaveFormFunc getAudioWaveForm = nullptr;
    decltype(&::analyzeFFTspectrum) analyzeFFTspectrum = nullptr;
    decltype(&::initAnalyzingFFTparams) initAnalyzingFFTparams = nullptr;
    decltype(&::setDecimationFirParam) setDecimationFirParam = nullptr;
    decltype(&::setMeterFirParam) setMeterFirParam = nullptr;
    decltype(&::gAudioDecimationFir) gAudioDecimationFir = nullptr;
};

// The binding of the library file at `path` (without one: the file beside
// the program). What does not load or resolve is named in one line on the
// standard error and left false or null.
const tMorphexBinding &morphexBinding(const QString &path);
const tMorphexBinding &morphexBinding();

// ---- The mixer state the engine plays by ----------------------------------------
//
// Written by the mixer and main windows on the GUI thread; the engine plays
// by copies of it, handed over whole (gAudioThread_setMixParam).

// One track slot. The mixer window keeps the matrices consistent with
// gain * mute, pan and channels; the engine only reads them.
struct tMixChParam {
    double LL = 0.0, LR = 0.0, RL = 0.0, RR = 0.0;          // left out = LL*L + RL*R, right out = LR*L + RR*R
    double gain = 0.0;                                      // fader gain, linear: 10^(faderDb/20)
    double pan = 0.0;                                       // -100 (left) .. +100 (right)
    float mute = 0.0f;                                      // 1.0 sounding, 0.0 silent
    double fxLL = 0.0, fxLR = 0.0, fxRL = 0.0, fxRR = 0.0;  // send matrix, same orientation
    bool fxSendOn = false;
    int32_t channels = 0;  // the track file's channels; 2 selects the stereo law
    float faderDb = 0.0f;
    double delayMs = 0.0;  // start delay; the track starts delayMs * rate / 1000 samples late
};

// Every track, the effect return and the master; owned by the main window.
struct tMixParam {
    int32_t trackCount = 0;  // tracks in use, 1..32
    tMixChParam ch[kMaxTracks];
    double fxReturnGain = 0.0;  // linear
    bool fxOn = false;
    double masterGain = 0.0;   // masterFader * masterMute, applied after the master equaliser
    float masterMute = 0.0f;   // 1.0, or 0.0 while muted
    float masterFader = 0.0f;  // linear
};

// Output routing per device output column from the first output channel:
// kOutputPatchMaster the master mix, 0..31 that track's block, negative
// nothing. Starts with column 0 the master, the rest silent. A change sounds
// from the next gAudioThread_publishMixParam. A column outside
// 0..kOutputPatchSize-1 is ignored when set and reads as -1.
void setOutputPatch(int column, int32_t route);
int32_t getOutputPatch(int column);

// ---- A conversion, playback or mix-down job and the file it reads ----------------

// One conversion or playback job, filled by the main window and the export
// dialog; audioThread::setAudioThreadParam copies it, so the filler may
// refill it at once.
struct tMorphexParam {
    std::u16string dstPath;  // written only when com.command is kMorphexComWriteFile
    std::u16string srcPath;
    uint32_t rateIndex = 0;              // output rate index (0..9, 16..19); also the play rate
    uint32_t fileType = 0;               // 0 WAV, 1 FLAC (written as WAV, encoded later), 2 DSF, 3 DSDIFF
    uint32_t option = 0;                 // rate converter option word; 0 from both fillers
    uint32_t bits = 0;                   // 16, 24, 32 for PCM, 1 for DSD
    uint32_t srcChannels = 0;            // channel count of the source
    double panVol[kPanVolEntries] = {};  // 2x2 gain matrix: LL, LR, RL, RR, then zeros
    int32_t fileCount = 0;               // source count; the library accepts only 1
    int32_t progress = 0;                // percent, written by the library
    tMorphexCom com;
    int64_t startOffset = 0;   // the track's start delay in source samples
    uint32_t outChannels = 0;  // 1 or 2
    uint32_t mode = 0;         // rate-conversion mode; 0 lets the library choose
};

// The program's description of an opened file.
struct tAudioFileInfo {
    uint32_t sampleRate = 0;  // Hz; the source rate of every job
    uint32_t bitsPerSample = 0;
    uint32_t channels = 0;  // 1 = mono: meters and DSD output duplicate the left channel
    uint32_t dataOffset = 0;
    uint64_t dataBytes = 0;
    uint64_t totalSamples = 0;  // samples per channel
    uint64_t seconds = 0;       // totalSamples / sampleRate, truncated
    uint32_t fileType = 0;
    uint32_t formatTag = 0;
    uint64_t startSample = 0;  // start time in samples (bext), 0 when none
};

// Start position handed with every job, for display only (no rate is taken
// from it).
struct tTimeInfo {
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t hundredths = 0;
};

struct tBounceStatusStruct;  // defined with the mix-down job

// The mix-down record: the main window fills the input half, the export
// dialog the output half. bounceThread::setParameters copies it and keeps
// the addresses of its progress word and of the status record.
struct tBounceParam {
    int32_t trackCount = 0;                 // tracks to mix
    std::u16string feedName;                // the feed jobs' destination name; not read by the mix-down
    std::u16string bouncePath;              // export folder + "/" + "SonvexBounceTemp" + extension
    int32_t outRate = 0;                    // Hz
    int32_t srcRate = 0;                    // Hz, the first track's file
    int32_t bits = 0;                       // 32 for WAV, 1 for DSDIFF
    int32_t fileType = 0;                   // file type code: 3 DSDIFF, anything else WAV
    int32_t channels = 0;                   // 1 or 2
    int64_t length = 0;                     // samples at srcRate
    int32_t progress = 0;                   // 0..100, written by the mix-down
    std::u16string extension;               // ".wav" or ".dff"; not read by the mix-down
    tBounceStatusStruct *status = nullptr;  // caller-owned, written by the mix-down
};

// The recording to make; the recorder copies it when the capture starts.
struct tRecParameters {
    std::u16string path;
    int32_t rate = 0;  // Hz
    int32_t bits = 0;  // its low 16 bits go into the header
    int32_t channels = 0;
    int32_t blockFrames = 0;  // samples per capture block
    int32_t format = 0;       // 0 WAV, 1 DSDIFF, 2 DSF (the recorder's numbering)
};

// The recorder's output formats (tRecParameters::format).
enum : int32_t {
    kRecFormatWav = 0,
    kRecFormatDsdiff = 1,
    kRecFormatDsf = 2,
};

// ---- Set-up, memory and resets --------------------------------------------------
//
// The memory functions run only while the device is stopped.

// Once, after the first audio thread exists: binds the library's analysis
// and filter entry points, maps every track to no thread, allocates the DSD
// idle buffer. kEngineMemOk or kEngineErrMemory.
int initAudioIO_parameters();

// Per-track ring state back to idle (counts 0, idle block tables, capture
// and monitor positions 0).
void clearBufferParameters();
// The ring block size to 0.
void clearBufBlkSizeFs();
// Play request off, every thread registry entry empty (new registrations
// continue after the last index) and the ring state as clearBufferParameters.
void initAudioIoParameters();
[[nodiscard]] int allocateAudioThreadMemories();
// Frees them, the DSD idle buffer and the buffers the engine grew in place of
// the window's mute-pattern and test-signal blocks.
void freeAudhioThreadMemories();
[[nodiscard]] int initAudioThreadMemoryWhole();
void finishAudioThreadMemoryWhole();
// The DSD idle buffer for the last device buffer size; every track's DSD
// table back to idle. Only while the engine is stopped.
[[nodiscard]] int audioThread_resetDSDBuffers();

// The DSD mute pattern (kMutePatBlockBytes, null: none) and the two
// test-signal blocks (`frames` stereo frames each): the window allocates,
// fills and frees them, the engine keeps their addresses. Register them
// before the device starts, release each before freeing it (the engine then
// forgets it; a block the engine grew in its place stays the engine's).
void gAudioThread_setMutePatBuffer(uint8_t *block);
void gAudioThread_setSineWaveBuffers(double *left, double *right, int frames);
void gAudioThread_releaseMutePatBuffer(const uint8_t *block);
void gAudioThread_releaseSineWaveBuffer(int channel, const double *block);

// The per-rate set-up of the DSD output, the fade and the metering filters
// (rate in Hz); before the device restarts at it.
void initDsdParameters(int rate);

// ---- What the GUI changes while audio runs --------------------------------------
//
// The registered records and the setters marked (snapshot) reach the device
// thread as one snapshot per gAudioThread_publishMixParam; the others are
// single words the engine reads as they come.

// setMixParam registers the GUI's record (null: none; the engine keeps its
// address) and publishes. publishMixParam publishes when anything in the
// registered records changed (the timer calls it every tick, the play start
// before it queues the jobs) and frees snapshots no engine thread holds.
void gAudioThread_setMixParam(tMixParam *mix);
void gAudioThread_publishMixParam();
// The 32 track equalisers and the master's, kept by address (a null entry
// bypasses that equaliser).
void setPEQClassToDSP(tPEQ **tracks, tPEQ *master);
void setReverbClassToDSP(reverb *fx);
// The master compressor (nothing runs it here).
void setDynamicsClass(ClassDynamics *dynamics);

// The reverb's input ring, allocated where there is none yet; before the
// effect goes on. kEngineMemOk or kEngineErrMemory.
[[nodiscard]] int reserveReverbBuffer();
// Only while the effect bus is not running (device stopped or effect off).
void freeReverbBuffer();
void rezeroReverbBuffer();

// The audio thread (registry index, -1 none) feeding a track slot.
void setAudioIoThreadId(int index, int track);
// The track whose material is the longest: its end ends playback.
void setMaxWaveLengthThreadID(int track);
// Whether the source's DSD bits may go to the device unchanged (snapshot).
void setDsdPureOrNot(bool pure);
// Output polarity inversion (snapshot).
void seteNcPhase(bool invert);
// Processor feature word: bit 0x8 SSSE3, 0 the plain code (snapshot).
void setCpuid(unsigned features);
// The track's ring no longer reads a job's blocks (silence).
void gAudioThread_clearTrackInfo(int track);
// Clears the master bands' filter history at the engine's next chunk. 0.
int gAudioThread_clearEQparam();
// The same for every track's and the master's bands.
void gAudioThread_clearAllEqHistory();
// The per-track delay table (kMaxTracks entries) for the main window to fill.
int64_t *getDelayTable();
// Drops a stop request still standing; the play start calls it before it
// queues the jobs.
void gAudioThread_clearStopRequest();

// Watchdog: reload value and counter = n (20000 at device start and after a
// rate change). downCountWDT, every timer tick of `step` ms: true when no
// device buffer reloaded the counter for that long (the device is offline).
void setWDT(int n);
bool downCountWDT(int step);

// Monitor volume in dB through the monitor law (dsp/monitorlaw.h): at and
// below kMonitorFloorDb silence (snapshot). Its owner is EngineSettings.
void setMasterVolDsp(double dB);

// Driver models and units this system does not run: they do nothing.
void setAudioIODriver(tDriverComboBox driver);
void setMultiTrackMode(bool on);
void gAudioThread_setVsaUnitSize(int frames);

// ---- Settings the windows follow ------------------------------------------------
//
// One owner and one setter per value: the setter hands it to the device
// thread, then announces it. A window that follows a value connects to the
// signal where it is built and reads the value there. Setters and signals
// belong to the GUI thread; the getters may be called from any thread.
class EngineSettings : public QObject {
    Q_OBJECT

public:
    int playRate() const { return mPlayRate.load(std::memory_order_relaxed); }
    // The level as kept (kMonitorSilentDb for silence) and the DSD purity
    // that went with it.
    double monitorVolumeDb() const { return mMonitorVolumeDb; }
    bool dsdPure() const { return mDsdPure.load(std::memory_order_relaxed); }
    int inputMonitorPair() const { return mInputPair.load(std::memory_order_relaxed); }
    int outputMonitorPair() const { return mOutputPair.load(std::memory_order_relaxed); }
    // The kept level's address, for the equaliser windows that bind to it;
    // only setMonitorVolume writes it.
    double *monitorVolumeWord() { return &mMonitorVolumeDb; }

    // The device has been restarted at `rate` (Hz); announced at every call,
    // the same rate included.
    void setPlayRate(int rate);
    // The monitor volume through the monitor law (dsp/monitorlaw.h) and
    // whether a DSD stream may pass untouched with it.
    void setMonitorVolume(double dB, bool dsdPure);
    // The input monitor listens to channels 2 pair, 2 pair + 1; a negative
    // pair changes nothing.
    void setInputMonitorPair(int pair);
    // The output monitor feeds pair `pair` of a device of `channels` outputs.
    void setOutputMonitorPair(int pair, int channels);

signals:
    void playRateChanged(int rate);
    void monitorVolumeChanged(double dB);
    void inputMonitorPairChanged(int pair);
    void outputMonitorPairChanged(int pair);

private:
    std::atomic<int> mPlayRate{44100};
    double mMonitorVolumeDb = 0.0;  // GUI thread only; read through its address
    std::atomic<bool> mDsdPure{false};
    std::atomic<int> mInputPair{0};
    std::atomic<int> mOutputPair{0};
};

// The one record, made on first use (GUI thread) and kept for the process.
EngineSettings &engineSettings();

// ---- Input monitor and capture ring ---------------------------------------------
//
// While monitoring is on, the device's input goes into a ring of capture
// blocks (row 0), is played back two blocks behind, and feeds the recorder.

enum : int {
    kCaptureBadArgument = -17,
};

// Registers block `block` (0..63) of row `row` (0..31): a stereo work buffer
// and two DSD byte buffers, the window's, kept until the device stopped
// (null: the block is skipped). kCaptureBadArgument outside the ranges.
int gAudioThread_setMonitorBuffer(int row, int block, double *work, unsigned char *dsdLeft, unsigned char *dsdRight);
// Frames per capture block; nothing is captured below 1.
void gAudioThread_setMonitorBufferSize(int frames);
// The first input channel of the captured pair, and the first output
// channel and output count of the monitor output (counts below 5 keep 4).
// Their owner is EngineSettings.
void gAudioThread_setInputMonitorChannel(int channel);
void gAudioThread_setOutputMonitorChannel(int first, int count);
// On: the output fades in. Off: monitoring ends and, while the engine does
// not play, the output fades to 0.
void gAudioThread_setMonitorStatus(bool on);
bool gAudioThread_getMonitorStatus();
// The monitor peaks (either pointer may be null); asks for new ones.
void gAudioThread_getMoniPeak(double positive[2], double negative[2]);
// Capture blocks written and monitor blocks played back to 0.
void gAudioThread_clearRecBufParam();

// ---- What the GUI timer reads (no waits) ----------------------------------------

int64_t gAudioThread_getCurrentOutSampleCount();  // frames of every buffer since set-up
int gAudioThread_getAudioBufferFrameSize();       // the last buffer's frames
int gAudioThread_getRecBufferFrameSize();
bool gAudioThread_getBufferSizeChangedFlag();
// Clears the flag and forgets the last size: the next buffer never sets it.
void gAudioThread_clearBufferSizeChanged();
// The first block of a play job sounds; reading clears it.
bool gAudioThread_getPlayStarted();
// A stop was forced by its time-out.
bool gAudioThread_getPlayTimeoutFlag();
void gAudioThread_clearPlayTimeoutFlag();
// Samples played since the play start, at the device rate.
uint64_t getPlayingSample();

// The export window's poll (every 200 ms): 0 while the engine plays; in a
// mix-down feed it marks the track's feed as ended and gives -1 once the
// mix-down is done, else 0; -1 in any other state. Immd: track 0.
int checkPlayStatusImmd();
int checkPlayStatusDo(int track);

// Reports what the device thread raised since the last call to the trace
// client and grows the buffers a too-large device buffer asked for. Returns
// the bits it handled.
uint32_t rtDiag_drain();

// ---- Metering and analysis ------------------------------------------------------
//
// The device thread writes the rings and spectra behind these pointers and
// the GUI reads them without locks (a read may see a partly updated ring).
// They stay for the program's life, a track's from allocateChFFTbuffer to
// freeChFFTbuffer.

// The held peak pair {left, right}: row -1 the master (the next measurement
// replaces it), 0..31 a track that has an audio thread; while input
// monitoring, rows above 0 the input. At DSD rates scaled by the fade level
// (0 at or below 0.9). A mono source playing alone reads its left value
// twice. Anything else reads {0, 0}.
void getPeakHoldAudioPair(int row, double pair[2]);
void gAudioThread_clearPeakAudio();
void gAudioThread_clearPeakAudioTrack(int track);

// The spectrum buffer (kSpectrumBins doubles) of index 0..31 (a track; null
// until allocateChFFTbuffer), 1022 (the low-frequency analysis) or 1023 (the
// master, as any index above 31); `which` 1 the right buffer, else the left.
// *size receives kFftOrder. Null for a negative index, or when a master
// buffer cannot be had.
double *getPlayingFftAnalyzing(int index, int which, int *size);
// The Lissajous ring (kLissajousFrames stereo frames) and its write point.
double *gAudioThread_getLissajousBuf();
int gAudioThread_getLissajousBufWrCount();
// The rings hold every such frame of a DSD rate (1 below 176.4 kHz).
int gAudioThread_getMeterFirInterval();

// A track's analysis ring and spectra where missing: kEngineMemOk,
// kEngineErrMemory, or -17 for a slot outside 0..31.
[[nodiscard]] int allocateChFFTbuffer(int track);
void freeChFFTbuffer(int track);
// Re-arms the input measurement of a driver model not run here; the
// argument is not used.
void trgPeakHoldAudio(int unused);

// ---- The playback producer, as the traces and the mix-down see it ---------------
// Track slots outside 0..kMaxTracks-1 read 0 (-1 for getConvertPath).

// Clears the mix-down's feed state before a mix-down's feeds are queued.
void clearBounceParam();
int64_t getConvertedCountAndBufBlkSize(int track, int *blockFrames);
int64_t getBouncedSamples(int track);
int getConvertPath(int track);
int64_t getTestCountMorphex(int track);
int64_t getDiffParam(int track, int selector);  // selector 1: the lead over the mix-down, else its limit

// ---- The sound devices ----------------------------------------------------------
//
// The device layer belongs to the device control thread; the window
// enumerates and selects devices through these. Devices are positions in the
// lists of the last enumeration; an id of 0 is no device.

void engineDevice_enumerate(CContCoreAudioThread *control, QStringList *outputs, QStringList *inputs);
// The id of list position `position` (0 outside the list).
uint32_t engineDevice_outputId(CContCoreAudioThread *control, int position);
uint32_t engineDevice_inputId(CContCoreAudioThread *control, int position);
// The nominal rates of output device `id` (none when unreadable).
QVector<int> engineDevice_rates(CContCoreAudioThread *control, uint32_t id);
// Frames of a device buffer at the running rate.
int engineDevice_bufferFrames(CContCoreAudioThread *control);
// The devices of the next stream start: the device layer's status, or -1.
int engineDevice_selectOutput(CContCoreAudioThread *control, uint32_t id);
int engineDevice_selectInput(CContCoreAudioThread *control, uint32_t id);
// Channels of device `id` in one direction; 0 when unreadable.
int engineDevice_channels(CContCoreAudioThread *control, uint32_t id, bool input);
// The stream callbacks stop touching buffers: the first step of every stop
// and rate change, before the control thread's jobs.
void engineDevice_audioStopReq(CContCoreAudioThread *control);
// True once an output device was selected (the output runs through the
// device's callback); before, the start job keeps the control thread busy
// while the stream runs.
bool engineDevice_callbackPath();
// The output device takes native DSD; read when a DSD rate is set.
void engineDevice_setDsdNative(bool native);

// The stream rests while nothing needs its buffers (its device stops calling;
// it stays open at its rate) until play, a mix-down, the test oscillator or
// input monitoring starts it again. engineDevice_rest: rests it now if
// nothing needs it; true when it rests.
bool engineDevice_rest();
bool engineDevice_resting();
// While resting: reloads the device watchdog if the device is still there
// (a device gone is then reported after the same 20 s). About once a second.
void engineDevice_watchResting();
// ---- Work threads and the jobs the windows queue on them ------------------------
//
// Each thread runs its queued jobs one after the other; addTransaction takes
// ownership of the job. create, the setters, addTransaction, stop and the
// getters run on the GUI thread, whose caller owns the thread; the signals
// come from the work thread (connect them queued).

// ---- The audio thread: playback and mix-down feeds, exports ---------------------
//
// One per track plus the export dialog's. Each enters itself in the engine's
// thread registry (getThreadIndex, for setAudioIoThreadId).

class Transaction;  // a job of an audio thread (engine/audiothread.h)

// An audio thread as its owner sees it.
class audioThread : public QThread {
    Q_OBJECT
public:
    // Not started, entered in the registry; the caller owns it.
    static audioThread *create(QObject *parent = nullptr);

    // The parameters of the next job, copied (the caller may refill its
    // records at once). items: the automation up to its end item (at most
    // kJobVolItems; null: none). timeInfo and tag may be null; a null record
    // or file description leaves the parameters unchanged.
    virtual void setAudioThreadParam(int command, const tMorphexParam *record, const tAudioFileInfo *fileInfo,
                                     const tTimeInfo *timeInfo, const tDspVolItem *items, int track,
                                     tID3tagInfo *tag, int64_t trackOffset) = 0;
    // Queues the job with a copy of the parameters (all but the track index
    // and offset) and starts the thread; the caller sets the priority after.
    virtual void addTransaction(Transaction *job) = 0;
    // Asks the running job to end and returns at once: a file job is
    // cancelled; playback fades out and stops within the stop time-out.
    virtual void stop() = 0;
    // Progress (percent) of the running job, or of the last one.
    virtual int getConvProgress() = 0;
    // The engine's status (kEngine*), also kept in the thread.
    virtual int getStatus() = 0;
    virtual void setForceStatus(int status) = 0;
    // kMeteringPreFader or kMeteringPostFader; other values are ignored.
    virtual void setMeteringPoint(eMeteringPoint point) = 0;
    // Registry index (-1 when the registry was full).
    virtual int getThreadIndex() const = 0;

    // The library file the program binds: set by tests only, before the
    // first audio thread is made.
    static void setLibraryPath(const QString &path);
    static QString libraryPath();

signals:
    void transactionStarted_(int code);
    void allTransactionsDone_(int result);
    void playStarted(int code);

public slots:
    void morphexPlayStarted(int code);

protected:
    using QThread::QThread;
};

// A conversion job's hooks, for a caller that queues several jobs and must
// know each one's result (the thread reports only the last one's). Both run
// on the audio thread; either may be empty.
struct tMorphexJobHooks {
    // Asked before converting: a result other than 0 ends the job with it.
    std::function<int()> skip;
    // Every job's result and its record, after it ran or was skipped.
    std::function<void(int result, const tMorphexParam *record)> finished;
};

// The conversion job (ClassMorphex). kind: 1 export, 2 playback feed,
// 3 mix-down feed (the job's command word decides what it does).
Transaction *engineJob_morphex(int kind, tMorphexJobHooks hooks = {});

// ---- The mixer-analysis thread ----------------------------------------------------
//
// Every 40 ms for the program's life it refreshes the peak holds and turns
// the analysis feeds into spectra for the open equaliser windows and the
// mixer strips. The main window fills tMixerTransactParams and queues one
// ClassMixer, which starts the loop. The mixer window and the factory test
// window implement the two interfaces below.

// Called on the analysis thread; the window passes the value on to the
// strip on its own thread, and keeps its strips while the analysis-on flag
// is clear.
class tMixerStripAccess {
public:
    // The spectrum peak of track `strip` (below the track count), Hz.
    virtual void setStripFFTPeakFreq(int strip, float hz) = 0;
    virtual void setStripInputCh(int channel) = 0;

protected:
    ~tMixerStripAccess() = default;
};

class tTestSequenceSource {
public:
    // Steps of the loaded test sequence.
    virtual int getMaxSeq() const = 0;

protected:
    ~tTestSequenceSource() = default;
};

// Filled by the main window, copied by setParams.
struct tMixerTransactParams {
    int32_t status = 0;                         // -1 asks the analysis to end (read by ClassMixer::apply)
    int32_t trackCount = 0;                     // tracks whose peak holds are refreshed
    const int32_t *sampleRate = nullptr;        // the play rate, Hz, read every cycle
    tMixerStripAccess *mixer = nullptr;         // the mixer window
    tTestSequenceSource *testDialog = nullptr;  // the factory test window
};

class mixerTransaction;  // the analysis job's base (engine/mixerthread.h)

class mixerThread : public QThread {
    Q_OBJECT
public:
    // With its buffers and the library's analysis entry points, not started.
    static mixerThread *create(QObject *parent = nullptr);

    virtual void setParams(const tMixerTransactParams *params) = 0;
    // Queues the job; the loop runs at the lowest priority.
    virtual void addTransaction(mixerTransaction *job) = 0;
    // The loop ends after its current cycle; an idle thread counts as ended.
    virtual void stop() = 0;
    // stop(), then waits at most boundMs: true once the thread has ended and
    // what it wrote is seen by the caller. A bound only a hung cycle reaches.
    virtual bool stopAndWait(int boundMs) = 0;

    // The factory test: every track is analysed in every cycle.
    virtual void startTLTest() = 0;
    virtual int getTLTestCurSeq() const = 0;
    // The master equaliser window is open; analysis is on (cleared while
    // tracks are added or removed).
    virtual void setMasterAnalysis(bool on) = 0;
    virtual bool getMasterAnalysis() const = 0;
    virtual void setAnalysisOn(bool on) = 0;
    virtual bool isEqWindowOpen(int track) const = 0;

signals:
    void mixerEqButtonClicked(int track);

public slots:
    virtual void changeSampleRateEvent(int rate) = 0;
    // Analysed tracks +1 for a positive argument, else -1 (within 0..kMaxTracks).
    virtual void adddelTrackEvent(int add) = 0;
    virtual void peakHoldMasterUpdateEvent(const double *pair) = 0;
    virtual void mixerEqButtonClickEvent(int track) = 0;
    // 1023 (the master equaliser window) clears the master analysis; 0..31
    // that track's mark.
    virtual void eqWindowClosed(int id) = 0;
    virtual void finishThread() = 0;
    // The mixer window was opened: its strips show their peaks from now on.
    virtual void openMixerWindowEvent() = 0;
    virtual void masterEqButtonClickEvent() = 0;
    virtual void setMixerParams(tMixParam *) = 0;
    virtual void setMixerParamsOne() = 0;
    virtual void setInputChEvent(int channel) = 0;

protected:
    using QThread::QThread;
};

// The analysis job (ClassMixer).
mixerTransaction *engineJob_mixer();

// ---- The waveform worker ----------------------------------------------------------
//
// Computes the min/max overview of a track's file for the track view through
// the library's getAudioWaveForm, which writes the caller's per-level arrays
// and the progress word while it runs: the owner must not reuse the arrays
// until waveFormPrepared has arrived for that job (or stopAndWait returned
// true).

class WFTransaction;  // an overview job's base (engine/waveformthread.h)

class waveFormThread : public QThread {
    Q_OBJECT
public:
    static waveFormThread *create(QObject *parent = nullptr);

    // Set before queueing: the library's entry point (null: every job fails)
    // and the view the worker serves.
    virtual void setWaveFormFunc(tGetAudioWaveFormFunc entry) = 0;
    virtual void setTrackGraphic(trackGraphic *view) = 0;

    // The next job: the file (NUL-terminated UTF-16), per-level point counts
    // (copied), a word kept for the owner (1), the per-level maximum and
    // minimum arrays (the caller's), the view, the level count and the track
    // index reported back.
    virtual void setParameters(const char16_t *path, const int64_t *pointCounts, int kept, double **maxima,
                               double **minima, trackGraphic *view, int levels, int track) = 0;
    virtual void addTransaction(WFTransaction *job) = 0;
    // Asks the running job to end; an idle worker counts as ended at once.
    virtual void stop() = 0;
    // stop(), then waits at most boundMs: true once the library writes the
    // arrays no more and what it wrote is seen by the caller.
    virtual bool stopAndWait(int boundMs) = 0;
    // Jobs waiting, the running one not counted.
    virtual int queuedTransactions() = 0;

    virtual bool isRunningFlag() const = 0;
    // The last job's result; the live progress (first-level points done;
    // the points below it may be read) and its copy when the last job ended.
    virtual int64_t getResult() const = 0;
    virtual int64_t getProgress() const = 0;
    virtual int64_t getFinalProgress() const = 0;

signals:
    // After every job: its track index and whether it was asked to stop.
    void waveFormPrepared(int track, bool aborted);

protected:
    using QThread::QThread;
};

// The overview job (ClassGetWaveForm).
WFTransaction *engineJob_getWaveForm();

// ---- Recording --------------------------------------------------------------------
//
// Writes what the input monitor captures into a new WAV, DSDIFF or DSF file;
// stopped before recording started, it leaves no file. The record button
// sets the parameters, queues ClassRecEngine and calls recStart; the stop
// button calls recStop; recStopped arrives when the job has returned.

class recEngineTransaction;  // the recording job's base (engine/recengine.h)

class recEngineThread : public QThread {
    Q_OBJECT
public:
    static recEngineThread *create(QObject *parent = nullptr);

    // Clears the control flags and queues the job.
    virtual void addTransaction(recEngineTransaction *job) = 0;
    virtual void setRecParameters(const tRecParameters *param) = 0;
    virtual void recStart() = 0;
    virtual void recStop() = 0;
    virtual void clearContFlags() = 0;
    virtual void stop() = 0;

    // The job has written the file's header.
    virtual bool isFileCreated() const = 0;
    // The last job's result: 0, or negative when the file could not be
    // written or its sizes not fixed.
    virtual int lastResult() const = 0;

signals:
    // After every job, whatever its result.
    void recStopped();

protected:
    using QThread::QThread;
};

// The recording job (ClassRecEngine).
recEngineTransaction *engineJob_recEngine();

// ---- The mix-down (bounce) --------------------------------------------------------
//
// Mixes the blocks every track's audio thread converts in bounce-feed mode
// into one temporary file (32-bit float WAV at PCM rates, 1-bit DSDIFF at
// DSD rates), which the export then converts. The export dialog fills
// tBounceParam and polls its progress word; bounceFinished gives the result
// (negative: failed; 0 makes the file the export's source, also after a
// cancel).

// The status record's result word at the end of a mix-down that completed.
enum : int32_t { kBounceStatusDone = 127 };

// Written by the job, read by the caller (whole words).
struct tBounceStatusStruct {
    uint8_t ready = 0;      // 1 while a block is mixed
    int32_t result = 0;     // the last mixing result; at the end kBounceStatusDone or a negative code
    int32_t blockSize = 0;  // frames per mixed block
    FILE *file = nullptr;   // the open output (for inspection)
    uint8_t *writeBuffer = nullptr;
};

class bounceTransaction;  // the mix-down job's base (engine/bouncethread.h)

class bounceThread : public QThread {
    Q_OBJECT
public:
    static bounceThread *create(QObject *parent = nullptr);

    // Copies the record and keeps the addresses of its progress word and of
    // its status record (both must outlive the job).
    virtual void setParameters(tBounceParam *param) = 0;
    virtual void addTransaction(bounceTransaction *job) = 0;
    // Cancels the running mix-down at its next pass.
    virtual void bounceStop() = 0;
    virtual void clearContFlags() = 0;
    virtual void stop() = 0;

signals:
    void bounceFinished(int result);

protected:
    using QThread::QThread;
};

// The mix-down job (ClassBounce) with the engine's own mixing and DSD steps.
bounceTransaction *engineJob_bounce();

// ---- The time-stretch worker: kept and stopped, given no job here ------------------

class vsaThread : public QThread {
    Q_OBJECT
public:
    static vsaThread *create(QObject *parent = nullptr);

    // The job ends at its next poll; an idle thread counts as ended.
    virtual void stop() = 0;

protected:
    using QThread::QThread;
};

// ---- The device control thread ----------------------------------------------------
//
// Stops, re-rates and starts the stream as jobs at time-critical priority,
// so that the GUI thread never waits inside a device call. A rate change:
// engineDevice_audioStopReq, then ClassStopAudioQueue, setSamplingFreq (and
// setSamplingFreqRec), ClassSetSampleRateCoreAudio, ClassStartAudioQueue,
// then poll isBusy() every 10 ms, at most 500 times (the jobs take about
// 0.9 s). The stored devices and rates are read when each job starts.

class CCATransaction;  // a device job's base (engine/contcoreaudiothread.h)

class CContCoreAudioThread : public QThread {
    Q_OBJECT
public:
    // With its device layer, not started.
    static CContCoreAudioThread *create(QObject *parent = nullptr);

    // The device layer (the window reaches it through engineDevice_).
    virtual CCoreAudioIOThread *ioThread() = 0;

    // Takes the job (null is ignored): busy until the queue drains; starts
    // the thread when idle at time-critical priority.
    virtual void addTransaction(CCATransaction *job) = 0;
    // The devices and rates handed to every job from now on.
    virtual void setSamplingFreq(int device, unsigned rate) = 0;
    virtual void setSamplingFreqRec(int device, int rate) = 0;
    virtual void stop() = 0;

    // Set from the first queued job until the queue has drained.
    virtual bool isBusy() const = 0;
    // The thread has left its loop (polled by the owner at shut-down).
    virtual bool isEnded() const = 0;
    virtual int playDevice() const = 0;
    virtual unsigned playRate() const = 0;
    virtual int recDevice() const = 0;
    virtual unsigned recRate() const = 0;

signals:
    void allTransactionsDone();

protected:
    using QThread::QThread;
};

// The device jobs: 10 ms, then the output stream, then the input stream
// when an input device is chosen (start); stop and close the streams (stop);
// the output rate and formats, then the input's (set rate).
CCATransaction *engineJob_startAudioQueue();
CCATransaction *engineJob_stopAudioQueue();
CCATransaction *engineJob_setSampleRate();
