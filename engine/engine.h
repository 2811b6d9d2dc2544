// The engine's one door: everything the layers above it (the main window,
// the mixer, the editing windows, the widgets and meters) may call or read.
// The rest of engine/ is private to the engine: its shared state (tEngine),
// the real-time path, the driver back-ends and their writers, the mixing
// step, the metering and analysis internals and the rings.
//
// Threads and ownership in short: the setters and queries below run on the
// GUI thread and never wait for the device; what they change reaches the
// device's real-time thread through the engine's own hand-overs. The work
// threads run their jobs on their own threads; their owner (the main window,
// or the export dialog for its audio thread) creates, stops and deletes them
// on the GUI thread. A record handed to the engine is copied when a job
// starts unless its comment says the engine keeps its address.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/transactionthread.h"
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

// =============================================================================
// Sizes, modes and result codes
// =============================================================================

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
// getPlayingFftAnalyzing's indices besides the tracks' 0..31.
constexpr int kLowFreqAnalysisIndex = 1022;
constexpr int kMasterAnalysisIndex = 1023;

// Audio driver model chosen in the settings; the engine has only one in
// this system, so the choice is not acted on.
enum tDriverComboBox : int {
    kDriverAsio = 0,
    kDriverWasapi = 1,
    kDriverCoreAudio = 2,
};

// Monitor volume: levels at and below the floor give silence (and the
// silent value is recorded as the level in dB); the law is dsp/monitorlaw.h.
constexpr double kMasterVolFloorDb = kMonitorFloorDb;
constexpr double kMasterVolSilentDb = kMonitorSilentDb;

// setCpuid's feature bits.
enum : uint32_t { kCpuidSsse3 = 0x8 };

// The mute-pattern block the window registers (gAudioThread_setMutePatBuffer):
// the left pattern in its first half, the right one in its second.
enum : int { kMutePatBlockBytes = 131072 };

// =============================================================================
// The binding to the conversion library libmorphex
// =============================================================================
//
// The program does not link against the library's symbols: it loads the
// library file at run time and resolves the entry points by their plain
// names, once per library file for the whole process, and hands every
// caller the same record of typed entry points. The library then stays
// loaded until the process ends (the work threads and the device thread run
// its code at any time). Any thread may ask for a binding (a lock guards the
// first load); the record never changes once made.

// The entry points as the library declares them.
using tMorphexertFunc = decltype(&::morphexert);
using tGetAudioFileInformationFunc = decltype(&::getAudioFileInformation);
using tId3tagInformationFunc = decltype(&::id3tagInformation);
using tCombineFilesFunc = decltype(&::combineFiles);
using tGetAudioWaveFormFunc = decltype(&::getAudioWaveForm);
using tAnalyzeFFTspectrumFunc = decltype(&::analyzeFFTspectrum);
using tInitAnalyzingFFTparamsFunc = decltype(&::initAnalyzingFFTparams);
using tSetDecimationFirParamFunc = decltype(&::setDecimationFirParam);
using tSetMeterFirParamFunc = decltype(&::setMeterFirParam);
using tAudioDecimationFirFunc = decltype(&::gAudioDecimationFir);

// Every entry point the program calls. A null entry did not resolve (or the
// library did not load); each user decides what it does without it.
struct tMorphexBinding {
    bool loaded = false;  // the library file was loaded
    tMorphexertFunc morphexert = nullptr;
    tGetAudioFileInformationFunc getAudioFileInformation = nullptr;
    tId3tagInformationFunc id3tagInformation = nullptr;
    tCombineFilesFunc combineFiles = nullptr;
    tGetAudioWaveFormFunc getAudioWaveForm = nullptr;
    tAnalyzeFFTspectrumFunc analyzeFFTspectrum = nullptr;
    tInitAnalyzingFFTparamsFunc initAnalyzingFFTparams = nullptr;
    tSetDecimationFirParamFunc setDecimationFirParam = nullptr;
    tSetMeterFirParamFunc setMeterFirParam = nullptr;
    tAudioDecimationFirFunc gAudioDecimationFir = nullptr;
};

// The library's file name beside the program.
inline constexpr char kMorphexLibraryName[] = "libmorphex.so.1";

// The library file the program binds: the path tests set, else
// kMorphexLibraryName in the program's folder (the application's when there
// is one, else the running executable's).
void setMorphexLibraryPath(const QString &path);
QString morphexLibraryPath();

// The binding of the library file at `path`. The first call for a path
// loads the file and resolves every entry point; later calls return the
// same record. When the file does not load, or a name does not resolve,
// one line on the standard error says which file or name and why; the
// record then has loaded false or that entry null.
const tMorphexBinding &morphexBinding(const QString &path);
// The same for morphexLibraryPath().
const tMorphexBinding &morphexBinding();

// =============================================================================
// Records the windows fill
// =============================================================================

// ---- The mixer state the engine plays by -------------------------------------
//
// The mixer window and the main window write it on the GUI thread; the
// engine reads copies of it, handed over whole (gAudioThread_setMixParam).

// One track slot of the mixer. The mixer window keeps the matrices
// consistent with gain * mute, pan and channels; the engine only reads them.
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

// The mixer state of every track, the effect return and the master. Owned by
// the main window, which sets the start values.
struct tMixParam {
    int32_t trackCount = 0;  // tracks in use, 1..32
    tMixChParam ch[kMaxTracks];
    double fxReturnGain = 0.0;  // linear
    bool fxOn = false;
    double masterGain = 0.0;   // masterFader * masterMute, applied after the master equaliser
    float masterMute = 0.0f;   // 1.0, or 0.0 while muted
    float masterFader = 0.0f;  // linear
};

// Output routing, one entry per device output column counted from the first
// output channel: kOutputPatchMaster = the master mix, 0..31 = that track's
// block straight to the column, negative = nothing written. Starts as the
// mixer window sets it: column 0 the master, the rest silent. The engine
// owns the table; the GUI thread sets and reads it here, and the engine
// plays by the table of its parameter snapshot, so a change sounds from the
// next publication (gAudioThread_publishMixParam). A column outside
// 0..kOutputPatchSize-1 is ignored when set and reads as -1.
void setOutputPatch(int column, int32_t route);
int32_t getOutputPatch(int column);

// ---- A conversion, playback or mix-down job and the file it reads ------------
//
// The main window and the export window fill them; the engine's audio and
// mix-down threads copy them when a job starts.

// One conversion or playback job. Filled by the main window (playback and
// mix-down feeds) and by the export dialog; the audio thread copies the two
// paths and everything from rateIndex on, so the filler may refill it at
// once. Paths are UTF-16 without a terminator of their own (c_str() gives
// one).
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

// Start position handed with every job, for display only: nothing in the
// engine or the library takes a rate from it (the source rate is
// tAudioFileInfo::sampleRate).
struct tTimeInfo {
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t hundredths = 0;
};

struct tBounceStatusStruct;  // defined with the mix-down job

// The mix-down record. The main window fills the input half, the export
// dialog the output half; the mix-down thread copies it and keeps the
// addresses of its progress word and of the status record.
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

// ---- The recording being made --------------------------------------------------
// The recording window fills it, the recorder copies it when the capture starts.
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

// =============================================================================
// Set-up, memory and resets (GUI thread)
// =============================================================================
//
// Called by the main window at start-up, around playback and at shut-down.
// The memory functions run only while the device is stopped.

// Binds the library's analysis and filter entry points, prepares the
// analysis for kFftOrder points at the play rate, maps every track to no
// thread and allocates the DSD idle buffer. Called once by the main window
// after its first audio thread exists. kEngineMemOk, or kEngineErrMemory
// when the idle buffer cannot be had.
int initAudioIO_parameters();

// Per-track ring state back to idle: produced and consumed counts 0, block
// tables to the idle tables, frames per block 1, and the capture and monitor
// positions and counters 0. The real-time path calls it too (a stop).
void clearBufferParameters();
// The ring block size to 0.
void clearBufBlkSizeFs();
// Play request and gate off, ring block size 0, every registry entry empty
// (the next registration continues after the last index handed out), and the
// per-track ring state as clearBufferParameters.
void initAudioIoParameters();
// The master buffers (one frame each, grown by the stream's set-up) and the
// channel-analysis scratch.
[[nodiscard]] int allocateAudioThreadMemories();
// Frees them, the DSD idle buffer and the buffers the engine grew in place of
// the window's mute-pattern and test-signal blocks. Call only after the
// device stopped.
void freeAudhioThreadMemories();
// The per-track and mix decimation histories (zeroed) and the two mixing
// work buffers.
[[nodiscard]] int initAudioThreadMemoryWhole();
void finishAudioThreadMemoryWhole();
// The DSD idle buffer: at least as many bytes of 0x96 as the last device
// buffer had frames; every track's DSD table back to the idle table. Called
// only while the engine is stopped (the real-time path reads the tables
// while playing).
[[nodiscard]] int audioThread_resetDSDBuffers();

// The DSD mute pattern and the test-signal blocks, which the window
// allocates, fills and frees; the engine keeps their addresses. Register
// them before the device starts. A block of kMutePatBlockBytes (null: none);
// two test-signal blocks of `frames` stereo frames each.
void gAudioThread_setMutePatBuffer(uint8_t *block);
void gAudioThread_setSineWaveBuffers(double *left, double *right, int frames);
// The window is about to free a block it registered: the engine forgets it
// where it still uses it (a block the engine grew in its place is the
// engine's own and stays). Releasing a test-signal block also sets their
// size to 0.
void gAudioThread_releaseMutePatBuffer(const uint8_t *block);
void gAudioThread_releaseSineWaveBuffer(int channel, const double *block);

// The per-rate set-up: both modulator channels on the offered stream, the
// fade smoother at 0 with a 0.01 s glide at the rate, no fade requested or
// acknowledged, pure DSD off, the metering decimation for the rate, and
// (when the library is bound) the four metering filters designed for the
// rate.
void initDsdParameters(int rate);

// =============================================================================
// What the GUI changes while audio runs
// =============================================================================
//
// Every setter runs on the GUI thread. The mixer record, the equalisers'
// settings, the monitor volume, the DSD purity the GUI allows, the polarity,
// the processor word and the output patch reach the engine as one complete
// snapshot that the device thread takes once per buffer; the GUI side
// serialises its publications with a lock of its own that no engine thread
// ever takes. The rest are single words the engine reads as they come.

// The mixer record: setMixParam registers the GUI's record (null: none; the
// engine keeps its address) and publishes; publishMixParam publishes a new
// snapshot when anything in the registered records changed since the last
// one (the main window's timer calls it every tick, and the play start
// before it queues the jobs), and frees the retired snapshots no engine
// thread holds any longer.
void gAudioThread_setMixParam(tMixParam *mix);
void gAudioThread_publishMixParam();
// The main window's table of the 32 track equalisers (kept by address, so
// that later changes of its entries are seen; a null entry bypasses that
// track) and the master equaliser (null: bypassed).
void setPEQClassToDSP(tPEQ **tracks, tPEQ *master);
// Registers the effect-return reverb and tells it the input ring's size.
void setReverbClassToDSP(reverb *fx);
// Registers the master compressor (nothing runs it in this system).
void setDynamicsClass(ClassDynamics *dynamics);

// The reverb's input ring as it is allocated while there is none yet; one
// that exists is kept as it is (the device may be writing it). For the GUI,
// before the effect goes on. kEngineMemOk or kEngineErrMemory (no ring then).
[[nodiscard]] int reserveReverbBuffer();
// Call only while the effect bus is not running (device stopped or effect off).
void freeReverbBuffer();
// Zeroes the ring and the reverb's own buffers.
void rezeroReverbBuffer();

// Monitor volume in dB: above kMasterVolFloorDb masterVol = 10^(dB/20) on
// both channels, otherwise silence (0, and kMasterVolSilentDb recorded).
void setMasterVolDsp(double dB);

// The audio thread (registry index, -1 none) feeding a track slot. A slot
// outside 0..31 is ignored; an index outside the registry maps the slot to
// no thread.
void setAudioIoThreadId(int index, int track);
// The track whose material is the longest (its end ends playback). A slot
// outside 0..31 is ignored.
void setMaxWaveLengthThreadID(int track);
// Whether the source's DSD bits may go to the device unchanged.
void setDsdPureOrNot(bool pure);
// Output polarity inversion.
void seteNcPhase(bool invert);
// Processor feature word (kCpuidSsse3).
void setCpuid(unsigned features);
// Points the track's PCM ring table at the idle table (one frame of
// silence), so that nothing reads a job's blocks through it any longer.
void gAudioThread_clearTrackInfo(int track);
// Clears the filter history of the four master bands (band 4 first), on
// the engine's side at its next chunk. 0.
int gAudioThread_clearEQparam();
// The same for every track's and the master's bands.
void gAudioThread_clearAllEqHistory();
// The per-track delay table (kMaxTracks entries) for the main window to fill.
int64_t *getDelayTable();
// Drops a stop request still standing (one asked for just as the material
// ran out is never carried out); the play start calls it before it queues
// the jobs.
void gAudioThread_clearStopRequest();

// Watchdog: reload value and counter = n (the main window uses 20000 when
// the device starts and after a rate change).
void setWDT(int n);
// One tick of the GUI timer (step = its period in ms): true when the
// counter is already below step, meaning no device buffer reloaded it for
// that long; otherwise the counter goes down by step and the result is
// false.
bool downCountWDT(int step);

// Hand-over points of driver models and units this system does not run;
// they do nothing.
void setAudioIODriver(tDriverComboBox driver);
void setMultiTrackMode(bool on);
void gAudioThread_setVsaUnitSize(int frames);

// =============================================================================
// Settings the windows follow (GUI thread)
// =============================================================================
//
// The rate the device plays at, the monitor volume with the DSD purity it
// allows, and the monitor's input and output pairs each have one owner here
// and one setter, which hands the value to the device thread (through the
// stream's snapshot or its own word, as before) and then announces it. A
// window that follows a value connects to the signal where it is built and
// reads the value there; nobody else tells it. The setters and the signals
// belong to the GUI thread (a receiver on another thread gets the signal
// queued); the getters may be called from any thread.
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

    // The device has been restarted at `rate` (Hz). Announced at every call,
    // the same rate again included: what follows the rate re-rates itself.
    void setPlayRate(int rate);
    // The monitor volume through the monitor law (dsp/monitorlaw.h) and
    // whether a DSD stream may pass untouched with it.
    void setMonitorVolume(double dB, bool dsdPure);
    // The input monitor listens to pair `pair` (channels 2 pair, 2 pair + 1);
    // a negative pair changes nothing.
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

// =============================================================================
// Input monitor and capture ring (GUI thread)
// =============================================================================
//
// While monitoring is on, every device buffer's input goes into a ring of
// capture blocks (row 0 of the blocks the window registers) and is played
// back to the outputs two blocks behind; the recorder reads the same ring.

enum : int {
    kCaptureBadArgument = -17,
};

// Registers block `block` (0..63) of row `row` (0..31): a stereo work
// buffer and two DSD byte buffers, owned by the window, which keeps them
// until the device stopped. Null pointers are accepted (the block is then
// skipped). kCaptureBadArgument outside the ranges.
int gAudioThread_setMonitorBuffer(int row, int block, double *work, unsigned char *dsdLeft, unsigned char *dsdRight);
// Frames per capture block. Nothing is captured while it is below 1.
void gAudioThread_setMonitorBufferSize(int frames);
// First input channel of the captured pair (the main window passes 2 x pair).
void gAudioThread_setInputMonitorChannel(int channel);
// First output channel and output count of the monitor output; counts below
// 5 keep the default of 4.
void gAudioThread_setOutputMonitorChannel(int first, int count);
// Monitoring on: the output fades in (a fade-in request, target 1), whatever
// fade the last stop left behind. Off: monitoring ends and, while the
// engine does not play, the output fades to 0.
void gAudioThread_setMonitorStatus(bool on);
// Whether monitoring is on (the last gAudioThread_setMonitorStatus).
bool gAudioThread_getMonitorStatus();
// Copies the monitor peaks (positive and negative pairs) and asks for new
// ones. Either pointer may be null.
void gAudioThread_getMoniPeak(double positive[2], double negative[2]);
// Capture blocks written and monitor blocks played back to 0.
void gAudioThread_clearRecBufParam();

// =============================================================================
// What the GUI timer reads (GUI thread, no waits)
// =============================================================================

int64_t gAudioThread_getCurrentOutSampleCount();  // frames of every buffer since set-up
int gAudioThread_getAudioBufferFrameSize();       // the last buffer's frames
int gAudioThread_getRecBufferFrameSize();
bool gAudioThread_getBufferSizeChangedFlag();
// Clears the flag and forgets the last size: the next buffer never sets it.
void gAudioThread_clearBufferSizeChanged();
int gAutioThread_getInputChannels();
// The first block of a play job sounds; reading clears it.
bool gAudioThread_getPlayStarted();
// A stop was forced by its time-out.
bool gAudioThread_getPlayTimeoutFlag();
void gAudioThread_clearPlayTimeoutFlag();
// Samples played since the play start, at the device rate.
uint64_t getPlayingSample();
int getNumBufBlks();

// The export window's view of track 0 (checkPlayStatusDo for any track).
int checkPlayStatusImmd();
// The export window's poll of the engine (every 200 ms, no wait): 0 while
// the engine plays; in a mix-down feed it marks the track's feed as ended
// and gives -1 once the mix-down is done, else 0; -1 in any other state.
int checkPlayStatusDo(int track);

// What the device thread raised since the last call: the timer takes the
// raised diagnostics, reserves the buffers a too-large device buffer asked
// for, and sends each to the trace client (at trace level 10). Returns the
// bits it handled.
uint32_t rtDiag_drain();

// ---- Metering and analysis ------------------------------------------------------
//
// The rings and spectra behind these pointers are written on the device's
// thread and read here without locks (a reader may see a partly updated
// ring); they stay where they are for the program's life, a track's from
// allocateChFFTbuffer to freeChFFTbuffer.

// The held peak pair, left in pair[0] and right in pair[1]: row -1 the
// master (and the next measurement replaces it), 0..31 a track that has an
// audio thread; while input monitoring, rows above 0 report the input
// measurement. At DSD rates the pair is scaled by the fade level (0 while
// that is at or below 0.9). A mono source playing alone reads its left
// value twice. Anything else reads {0, 0}.
void getPeakHoldAudioPair(int row, double pair[2]);
void gAudioThread_clearPeakAudio();
void gAudioThread_clearPeakAudioTrack(int track);

// The spectrum buffer (kSpectrumBins doubles) of index 0..31 (a track; null
// until allocateChFFTbuffer), kLowFreqAnalysisIndex, or kMasterAnalysisIndex
// (and any index above 31); which 1 the second (right) buffer, else the
// first. *size receives the analysis points. Negative indices give null.
// A master buffer stays where it is for the process's life (it is made at
// the first call if a device stream has not made it before); null only
// when it cannot be had.
double *getPlayingFftAnalyzing(int index, int which, int *size);
int gAudioThread_getCurFFTSamplePoint();
int gAudioThread_getCurFFTSamplePointLowFreq();
// The Lissajous ring (kLissajousFrames stereo frames; made at the first
// call, like the master spectra) and its write point.
double *gAudioThread_getLissajousBuf();
int gAudioThread_getLissajousBufWrCount();
// The step at which the metering filters are evaluated (1 below 176.4 kHz):
// the rings hold every such frame of a DSD rate.
int gAudioThread_getMeterFirInterval();

// A track's analysis ring (zeroed) and its two spectra, each only where
// missing. kEngineMemOk, kEngineErrMemory (what could not be had stays
// null), or -17 for a slot outside 0..31.
[[nodiscard]] int allocateChFFTbuffer(int track);
void freeChFFTbuffer(int track);

// The input measurement of a driver model this system does not run: zeros
// (the peaks of no pair measured), no ring, phase 0.
double *gAutioThread_getInputMeasurePeakP();
double *gAudioThread_getTestLissajousBuf(int pair);
int gAudioThread_getTestLissajousWrBufCount(int pair);
double gAudioThread_getPhase();
// Re-arms the input measurement; the argument is not used.
void trgPeakHoldAudio(int unused);

// ---- The playback producer, as the window's traces and the mix-down see it ------
// Track slots outside 0..kMaxTracks-1 read 0 (-1 for getConvertPath).

// Bounce flags, the failed-conversion mark, every bounced count and end byte
// cleared, before a mix-down's feeds are queued.
void clearBounceParam();
int64_t getConvertedCountAndBufBlkSize(int track, int *blockFrames);
int64_t getBouncedSamples(int track);
int getConvertPath(int track);
int64_t getTestCountMorphex(int track);
int64_t getDiffParam(int track, int selector);  // selector 1: the lead over the mix-down, else its limit

// =============================================================================
// The sound devices (GUI thread)
// =============================================================================
//
// The device layer belongs to the device control thread (CContCoreAudioThread
// below), which re-rates and restarts the stream; the window enumerates and
// selects devices through these. Devices are positions in the device layer's
// lists as its last enumeration left them; an id of 0 is no device.

// Enumerates again: the output and the input devices' names in list order.
void engineDevice_enumerate(CContCoreAudioThread *control, QStringList *outputs, QStringList *inputs);
// The id of list position `position` (0 outside the list).
uint32_t engineDevice_outputId(CContCoreAudioThread *control, int position);
uint32_t engineDevice_inputId(CContCoreAudioThread *control, int position);
// The nominal rates output device `id` reports, in its order (none when they
// cannot be read).
QVector<int> engineDevice_rates(CContCoreAudioThread *control, uint32_t id);
// Frames of a device buffer at the running rate.
int engineDevice_bufferFrames(CContCoreAudioThread *control);
// Selects the output device and the input device for the next stream start;
// the status of the device layer's last read, or -1.
int engineDevice_selectOutput(CContCoreAudioThread *control, uint32_t id);
int engineDevice_selectInput(CContCoreAudioThread *control, uint32_t id);
// Channels of device `id` in one direction; 0 when they cannot be read.
int engineDevice_channels(CContCoreAudioThread *control, uint32_t id, bool input);
// The stream callbacks stop touching buffers from their next cycle on: the
// first step of every stop and rate change, before the control thread's jobs.
void engineDevice_audioStopReq(CContCoreAudioThread *control);
// True when the output runs through the device's callback (the selection
// of an output device sets it); false before any output was selected, when
// the control thread's start job keeps it busy while the stream runs.
bool engineDevice_callbackPath();
// The output device takes native DSD (the maker's own device); read when the
// control thread sets a DSD rate.
void engineDevice_setDsdNative(bool native);

// =============================================================================
// Work threads and the jobs the window queues on them
// =============================================================================
//
// Each thread runs its queued jobs one after the other on its own thread;
// addTransaction takes ownership of the job. The setters, addTransaction,
// stop and the getters run on the GUI thread; the signals are emitted on the
// work thread (connect them queued).

// ---- The audio thread: playback and mix-down feeds, exports ----------------------
//
// One per track (the main window's) plus one of the export dialog. The first
// audio thread of the process also sets up the engine's real-time state
// (the driver back-ends are made when a device needs one); every audio
// thread enters itself in the
// engine's thread registry, through which the real-time path finds a
// track's source rate, length and start offset (read there as atomics).

// The two entry points a conversion job calls (null when the library could
// not be bound).
struct tMorphexAPIs {
    tMorphexertFunc morphexert = nullptr;
    tId3tagInformationFunc id3tagInformation = nullptr;
};

// Everything one job is given: the parameter set of an audio thread, and a
// job's own copy of it.
struct tAudioThreadParam {
    int32_t command = 0;              // kMorphexCmdPlay, kMorphexCmdBounceFeed, kMorphexCmdExport
    tMorphexParam job;                // the caller's record: both paths and everything after
    tAudioFileInfo fileInfo;          // the source; its sampleRate is the source rate
    tTimeInfo timeInfo;               // handed on; nothing reads it
    tDspVolItem items[kJobVolItems];  // automation, ended by an item whose start is kDspVolEnd
    int32_t track = 0;                // the caller's track index (not copied into jobs)
    tID3tagInfo *tag = nullptr;       // the caller's tag record
    int64_t trackOffset = 0;          // the track's start delay in source samples (not copied into jobs)
    uint64_t generation = 0;          // which setAudioThreadParam call the set came from
};

// A job of an audio thread. The thread fills mJob when the job is queued
// and deletes the job after apply.
class Transaction {
public:
    Transaction() = default;
    virtual ~Transaction() = default;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Runs the job on the audio thread with the job's own copy of the
    // parameters; the result reaches the GUI in allTransactionsDone_.
    virtual int apply(int command, tMorphexParam *record, tMorphexAPIs entries, tAudioFileInfo *fileInfo,
                      tTimeInfo *timeInfo, tDspVolItem *items, tID3tagInfo *tag) = 0;

    tAudioThreadParam mJob;
};

class audioThread : public tTransactionThread<Transaction> {
    Q_OBJECT
public:
    explicit audioThread(QObject *parent = nullptr);
    ~audioThread() override;

    // The parameters of the next job (copied; the caller may refill its
    // records at once). items: the automation up to its end item (at most
    // kJobVolItems are taken; null means none). timeInfo and tag may be null.
    // A null record or file description leaves the parameters unchanged.
    void setAudioThreadParam(int command, const tMorphexParam *record, const tAudioFileInfo *fileInfo,
                             const tTimeInfo *timeInfo, const tDspVolItem *items, int track, tID3tagInfo *tag,
                             int64_t trackOffset);
    // Queues a job (the thread owns it from here) with a copy of the
    // parameters (all but the track index and offset) and starts the thread.
    // The caller sets the priority afterwards.
    void addTransaction(Transaction *job);
    // Asks the running job to end: a job that writes a file is cancelled;
    // playback fades out and stops within the stop time-out of device time.
    // Returns at once.
    void stop();
    // Progress word (percent) of the running job, or of the last one.
    int getConvProgress();
    // The engine's status (kEngine*), also kept in the thread.
    int getStatus();
    void setForceStatus(int status);
    // kMeteringPreFader or kMeteringPostFader; other values are ignored.
    void setMeteringPoint(eMeteringPoint point);

    // Registry index (-1 when the registry was full).
    int getThreadIndex() const { return mThreadIndex; }
    // True when morphexert and id3tagInformation were bound.
    bool isLibraryBound() const { return mEntries.morphexert && mEntries.id3tagInformation; }

    // The source of the next (or running) job, for the real-time path's
    // play gate and end test: rate in Hz, length in source samples, start
    // offset in source samples.
    uint32_t getSourceRate() const { return mSourceRate.load(std::memory_order_relaxed); }
    uint64_t getSourceLength() const { return mSourceLength.load(std::memory_order_relaxed); }
    int64_t getTrackOffset() const { return mTrackOffset.load(std::memory_order_relaxed); }
    // Channels of that source (1 = mono: the meters and the DSD output
    // duplicate the left channel).
    uint32_t getSourceChannels() const { return mSourceChannels.load(std::memory_order_relaxed); }

    // The library file the program binds (morphexLibraryPath): set by
    // tests (and by nothing in the program). Set it before the first audio
    // thread is made.
    static void setLibraryPath(const QString &path);
    static QString libraryPath();

signals:
    void transactionStarted_(int code);
    void allTransactionsDone_(int result);
    void playStarted(int code);

public slots:
    void morphexPlayStarted(int code);

protected:
    void snapshotParameters(Transaction *job) override;
    int runTransaction(Transaction *job) override;
    void transactionsDone(int result) override;

private:
    tAudioThreadParam mParam;             // guarded by mMutex
    tMorphexParam *mJobRecord = nullptr;  // the record in use: mParam.job, or the running job's; mMutex
    tMorphexAPIs mEntries;
    int mThreadIndex = -1;
    int mStatusCopy = 0;
    uint32_t *mCommandWord = nullptr;    // a job's command word, loaded before each job
    std::atomic<uint32_t> mSourceRate{0};
    std::atomic<uint64_t> mSourceLength{0};
    std::atomic<int64_t> mTrackOffset{0};
    std::atomic<uint32_t> mSourceChannels{0};
};

// Results of ClassMorphex::apply besides the library's own (0 or its
// negative codes).
enum : int {
    kClassMorphexErrTrack = -17,        // the record's track slot is not 0..kMaxTracks-1
    kClassMorphexErrNoLibrary = -1000,  // morphexert could not be bound; nothing was started
};

// What the rate set-up of a job decided (for the caller's checks).
struct tJobRateSetUp {
    int32_t playFs = 0;        // device rate, Hz
    int32_t analysisRate = 0;  // rate of the spectrum analysis, Hz
    int32_t spliceLength = 0;  // the modulator's splice compare length
    double fadeCoef = 0.0;     // the fade smoother's coefficient
    double mutePatCoef = 0.0;  // the glide coefficient of the modulator's mute pattern
};

// The one job of an audio thread: prepares the real-time engine for the job
// (device rate, fade and modulator smoothing, the splice length, the fade
// request, the automation items) and calls the library's morphexert, which
// converts the source on the audio thread. Playback and mix-down feeds
// publish every block in the track's ring; an export writes the file.
class ClassMorphex : public Transaction {
public:
    // kind: 1 export, 2 playback feed, 3 mix-down feed. The command word of
    // the job decides what it does, so the kind is not kept.
    explicit ClassMorphex(int kind) { (void)kind; }

    int apply(int command, tMorphexParam *record, tMorphexAPIs entries, tAudioFileInfo *fileInfo, tTimeInfo *timeInfo,
              tDspVolItem *items, tID3tagInfo *tag) override;

    // Device rate of a rate index (1 for unused and unknown indices).
    static int32_t playFsOfRateIndex(uint32_t rateIndex);
    // The rate part of apply: playFs, the fade smoother's and
    // the modulator's smoothing, dsdPure, the splice length and the
    // analysis rate; at DSD rates the command block's start and end samples
    // go down to multiples of 8.
    static tJobRateSetUp setUpJobRate(uint32_t rateIndex, uint32_t srcRate, tMorphexCom *com);
    // True when the automation items (at most count, up to the end item)
    // change the level anywhere: a level other than 0 and 1, or a step from
    // one item to the next that a moving item leads into.
    static bool hasAutomation(const tDspVolItem *items, int count);
};

// ---- The mixer-analysis thread -------------------------------------------------------
//
// A low-priority loop that runs for the whole program life and every 40 ms
// turns the engine's analysis feeds into spectra. Each cycle it refreshes the
// peak holds, analyses the tracks whose equaliser window is open plus one
// further track in turn (every track while a factory test runs), tells each
// analysed mixer strip its spectrum's peak frequency, and, while the master
// equaliser window is open, analyses the master and low-frequency rings.
//
// The main window creates it, fills tMixerTransactParams and queues one
// ClassMixer, which starts the loop. The loop sleeps on a wake-up that
// stop() gives, so a stop ends it at once (after a cycle under way);
// stopAndWait joins it. The flags the GUI sets are atomics read once per
// cycle.
//
// The engine does not know the mixer window or the factory test window: the
// record carries them as the two small interfaces below, which those
// windows implement.

// What the analysis thread asks of the mixer window. Called on the analysis
// thread; the window passes the value on to the strip's display on its own
// thread. The window keeps its strips while the analysis-on flag is clear
// (the main window clears it while it adds or removes strips).
class tMixerStripAccess {
public:
    // The spectrum peak of track `strip` (below the track count), Hz:
    // chstrip::setFFTPeakFreq of that strip.
    virtual void setStripFFTPeakFreq(int strip, float hz) = 0;
    // The input channel for the strips: chstrip::setInputCh.
    virtual void setStripInputCh(int channel) = 0;

protected:
    ~tMixerStripAccess() = default;
};

// What the analysis thread asks of the factory test window.
class tTestSequenceSource {
public:
    // Steps of the loaded test sequence (DialogTlTest::getMaxSeq).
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

class mixerTransaction {
public:
    mixerTransaction() = default;
    virtual ~mixerTransaction() = default;
    mixerTransaction(const mixerTransaction &) = delete;
    mixerTransaction &operator=(const mixerTransaction &) = delete;

    virtual int apply(tMixerTransactParams *params) = 0;

    tMixerTransactParams mParams;  // the thread's record when queued
};

// The one job of the analysis thread. Its queueing starts the loop; the
// thread runs the loop itself and never calls apply.
class ClassMixer : public mixerTransaction {
public:
    // Sleeps in 40 ms steps while the status is 0 or more; 0.
    int apply(tMixerTransactParams *params) override;
};

class mixerThread : public tTransactionThread<mixerTransaction> {
    Q_OBJECT
public:
    // Allocates the buffers, takes the two analysis entry points from the
    // library's binding (morphexLibraryPath()) and prepares the analysis
    // for 44.1 kHz.
    explicit mixerThread(QObject *parent = nullptr);
    // Ends the loop and waits for it.
    ~mixerThread() override;

    void setParams(const tMixerTransactParams *params);
    // Clears the abort flag and queues the job (owned from here); the loop
    // runs at the lowest priority.
    void addTransaction(mixerTransaction *job);
    // The loop ends after its current cycle: the stop wakes its sleep. An
    // idle thread counts as ended.
    void stop();
    // stop(), then waits at most boundMs for run() to return. True once it
    // has: the thread touches nothing after, and whatever it wrote is seen
    // by the caller (its end is published with release, read with
    // acquire). A bound that only a hung cycle reaches.
    bool stopAndWait(int boundMs);

    // One analysis cycle (the loop calls it every 40 ms).
    void cyclicEvent();

    // The last peak frequency of a track, Hz (0 outside 0..31).
    float getFFTPeak(int track) const;
    // Starts the factory test: every track is analysed in every cycle.
    void startTLTest();
    int getTLTestCurSeq() const { return mTestStep.load(std::memory_order_relaxed); }
    int getTLTestLastSeq() const { return mTestLastStep.load(std::memory_order_relaxed); }
    // A timer flag for a timer-driven loop (execTimer); the transaction
    // loop does not look at it.
    void startTimer() { mTimerOn.store(true, std::memory_order_relaxed); }
    void stopTimer() { mTimerOn.store(false, std::memory_order_relaxed); }
    // Runs cyclicEvent from a 57 ms timer in this thread's event loop until
    // the loop is quit (finishThread): the timer-driven alternative to the
    // transaction loop, for a thread body that wants one.
    void execTimer();
    // Sleeps on the calling thread.
    static void waitMsec(int ms);

    // Set directly by the main window: the master equaliser window is open;
    // analysis is on (cleared while tracks are added or removed).
    void setMasterAnalysis(bool on);
    bool getMasterAnalysis() const { return mMasterAnalysis.load(std::memory_order_relaxed); }
    void setAnalysisOn(bool on) { mAnalysisOn.store(on, std::memory_order_relaxed); }

    // For diagnostics and tests.
    int getAnalysedTrackCount() const { return mAnalysedTracks.load(std::memory_order_relaxed); }
    int getRoundRobinIndex() const { return mRoundRobin.load(std::memory_order_relaxed); }
    int64_t getCycleCount() const { return mCycles.load(std::memory_order_relaxed); }
    int getLibraryRate() const { return mLibRate.load(std::memory_order_relaxed); }
    bool isEqWindowOpen(int track) const;
    bool isLibraryBound() const { return mAnalyze && mInitAnalysis; }
    bool isRunningFlag() const { return mFlags.running.load(std::memory_order_relaxed); }
    bool isEnded() const { return mFlags.ended.load(std::memory_order_relaxed); }
    const double *getSpectrum(int which) const { return which == 1 ? mSpectrum[1].get() : mSpectrum[0].get(); }
    void getMasterPeak(double out[2]) const;

    // The newest kFftOrder frames of a ring of ringFrames stereo frames
    // whose next write goes to writePoint: a pointer into the ring, or, when
    // they wrap, scratch filled with the ring's end and then its start. A
    // write point outside the ring counts as 0.
    static const double *analysisWindow(const double *ring, int ringFrames, int writePoint, double *scratch);

signals:
    void mixerEqButtonClicked(int track);

public slots:
    void changeSampleRateEvent(int rate);
    // Analysed tracks +1 for a positive argument, -1 otherwise (kept within
    // 0..kMaxTracks).
    void adddelTrackEvent(int add);
    void peakHoldMasterUpdateEvent(const double *pair);
    void mixerEqButtonClickEvent(int track);
    // The master equaliser window's id (1023) clears the master-analysis
    // flag; 0..31 that track's mark.
    void eqWindowClosed(int id);
    void finishThread();
    // The mixer window was opened: its strips show their peaks from now on.
    void openMixerWindowEvent();
    void masterEqButtonClickEvent() {}
    void setMixerParams(tMixParam *) {}
    void setMixerParamsOne() {}
    void setInputChEvent(int channel);

protected:
    void snapshotParameters(mixerTransaction *job) override;
    int runTransaction(mixerTransaction *job) override;
    void runStarting() override;
    void queueDrained() override;

private:
    // Analyses a track's window unless it is the one analysed last time
    // (`always`: even then, as during the factory test).
    void analyseTrack(int track, int rate, tAnalyzeFFTspectrumFunc analyze, tMixerStripAccess *mixer, bool always);
    // Keeps the master's two windows; false when they are those kept last
    // time, at the same rate.
    bool keepMasterWindows(const double *master, const double *low, int rate);
    // Sleeps one cycle or until stop(); true when stopped. While nobody
    // looks at what the analysis makes (the mixer window never opened, no
    // equaliser window open, no factory test), it sleeps until one does.
    bool sleepCycle();
    bool analysisWanted() const;
    // Sets a flag that analysisWanted reads and wakes a loop asleep on it.
    void wakeFor(std::atomic<bool> &flag, bool on);

    tMixerTransactParams mParams;  // guarded by mMutex; the loop takes a copy every cycle
    tWorkThreadFlags mFlags;
    struct tWake;  // the loop's sleep and what orders stop() against it
    std::unique_ptr<tWake> mWake;
    std::atomic<bool> mMasterAnalysis{false};
    std::atomic<bool> mAnalysisOn{true};
    std::atomic<bool> mMixerOpened{false};
    std::atomic<bool> mEqOpen[kMaxTracks] = {};
    std::atomic<int32_t> mAnalysedTracks{1};
    std::atomic<int32_t> mRoundRobin{0};
    std::atomic<int32_t> mTestStep{-1};
    std::atomic<int32_t> mTestLastStep{0};
    std::atomic<int64_t> mCycles{0};
    std::atomic<int32_t> mLibRate{44100};
    std::atomic<bool> mTimerOn{false};

    tAnalyzeFFTspectrumFunc mAnalyze = nullptr;
    tInitAnalyzingFFTparamsFunc mInitAnalysis = nullptr;

    std::unique_ptr<double[]> mInput;        // kFftOrder stereo frames
    std::unique_ptr<double[]> mSpectrum[2];  // kSpectrumBins each
    std::unique_ptr<double[]> mScratch[2];   // kFftOrder stereo frames each (master, low band)
    std::atomic<float> mPeakFreq[kMaxTracks] = {};
    // A window whose samples have not changed since its last analysis (as
    // while nothing plays) is not analysed again: its spectrum and peak
    // would come out the same. mInput holds the window of track mInputTrack
    // at mInputRate (-1: none); mMasterWindows the master's two windows when
    // mMasterKept (made when the master is first analysed). The loop's own;
    // the slots that change what a slot's window stands for (tracks, rate,
    // analysis off) ask for a fresh start through mForgetKeys.
    int mInputTrack = -1;
    int mInputRate = 0;
    std::unique_ptr<double[]> mMasterWindows[2];
    int mMasterRate = 0;
    bool mMasterKept = false;
    std::atomic<bool> mForgetKeys{false};
    std::atomic<double> mMasterPeak[2] = {};
};

// ---- The waveform worker ---------------------------------------------------------------
//
// Computes the min/max overview of one track's (or one timeline region's)
// file in the background through the library's getAudioWaveForm, so that
// the track view can draw it. The owner gives the worker the library's entry
// point and the view it serves, sets the next job's parameters and queues a
// ClassGetWaveForm. The library writes the caller's per-level buffers and
// the worker's progress word while it runs; the owner must not reuse the
// buffers until waveFormPrepared has arrived for that job. The abort byte
// and the progress word are shared with the library's loop on the worker
// without a lock.

enum : int {
    kWaveFormErrNoEntry = -1,  // no getAudioWaveForm to call
    kWaveFormErrParams = -17,  // no levels, or a level without its arrays: nothing is computed
};

// What one overview job is given (a copy of the worker's parameters taken
// when the job is queued).
struct tWaveFormParams {
    std::u16string path;               // the file
    std::vector<int64_t> pointCounts;  // points per level, coarsest first
    int32_t kept = 0;                  // passed by the owner (1); the library has no use for it
    double **maxima = nullptr;         // caller's per-level arrays of stereo pairs
    double **minima = nullptr;
    trackGraphic *view = nullptr;  // the view; the worker keeps its address and never calls it
    int32_t levels = 0;
    int32_t track = 0;  // reported back in waveFormPrepared
};

// A waveform job. The worker fills mParams when the job is queued and
// deletes the job after apply.
class WFTransaction {
public:
    WFTransaction() = default;
    virtual ~WFTransaction() = default;
    WFTransaction(const WFTransaction &) = delete;
    WFTransaction &operator=(const WFTransaction &) = delete;

    // path: NUL-terminated UTF-16; start and end are ignored (the library
    // computes the whole file); abort: polled by the library; progress: written by
    // it. Returns the library's result (finest points made, or a negative
    // code), kWaveFormErrNoEntry without an entry point.
    virtual int apply(const char16_t *path, int64_t start, int64_t end, const int64_t *pointCounts, double **maxima,
                      double **minima, const uint8_t *abort, int64_t *progress, tGetAudioWaveFormFunc entry,
                      int levels) = 0;

    tWaveFormParams mParams;
};

class ClassGetWaveForm : public WFTransaction {
public:
    int apply(const char16_t *path, int64_t start, int64_t end, const int64_t *pointCounts, double **maxima,
              double **minima, const uint8_t *abort, int64_t *progress, tGetAudioWaveFormFunc entry,
              int levels) override;
};

class waveFormThread : public tTransactionThread<WFTransaction> {
    Q_OBJECT
public:
    explicit waveFormThread(QObject *parent = nullptr);
    ~waveFormThread() override;

    // The library's entry point (null: every job returns kWaveFormErrNoEntry)
    // and the view the worker serves. Set by the owner before it queues.
    void setWaveFormFunc(tGetAudioWaveFormFunc entry) { mEntry.store(entry, std::memory_order_relaxed); }
    void setTrackGraphic(trackGraphic *view) { mView = view; }
    trackGraphic *getTrackGraphic() const { return mView; }

    // The next job's parameters: the file (NUL-terminated UTF-16), levels
    // point counts (copied), a word that is kept for the owner (1), the per-level
    // maximum and minimum arrays (the caller's, levels of each), the view,
    // the level count and the track index reported back.
    void setParameters(const char16_t *path, const int64_t *pointCounts, int kept, double **maxima, double **minima,
                       trackGraphic *view, int levels, int track);
    // Clears the abort flag and queues the job (the worker owns it from
    // here) at normal priority.
    void addTransaction(WFTransaction *job);
    // Asks the running job to end (the library polls the abort byte before
    // every read); an idle worker counts as ended at once.
    void stop();
    // stop(), then waits at most boundMs for run() to return. True once it
    // has: the library writes the caller's arrays no more, and what it
    // wrote is seen by the caller (the worker's end is published with
    // release and read here with acquire), so the owner may clear or hand
    // them on. The bound is for a read that hangs, not for a job that ends.
    bool stopAndWait(int boundMs);

    bool isRunningFlag() const { return mFlags.running.load(std::memory_order_relaxed); }
    bool isEnded() const { return mFlags.ended.load(std::memory_order_relaxed); }
    bool isAborted() const { return mFlags.abort.load(std::memory_order_relaxed); }
    // The last job's result, the live progress word (first-level points
    // done; the library stores it with release after the points it counts,
    // so the points below it may be read) and its copy taken when the last
    // job returned.
    int64_t getResult() const { return mResult.load(std::memory_order_relaxed); }
    int64_t getProgress() const { return __atomic_load_n(&mProgress, __ATOMIC_ACQUIRE); }
    int64_t getFinalProgress() const { return mFinalProgress.load(std::memory_order_relaxed); }

signals:
    // After every job: the job's track index and whether the worker was
    // asked to stop.
    void waveFormPrepared(int track, bool aborted);

protected:
    void snapshotParameters(WFTransaction *job) override;
    int runTransaction(WFTransaction *job) override;
    void runStarting() override;
    void queueDrained() override;

private:
    tWaveFormParams mNext;  // guarded by mMutex
    std::atomic<tGetAudioWaveFormFunc> mEntry{nullptr};
    trackGraphic *mView = nullptr;
    tWorkThreadFlags mFlags;
    int64_t mProgress = 0;  // written by the library on the worker (release); read with acquire
    std::atomic<int64_t> mResult{0};
    std::atomic<int64_t> mFinalProgress{0};
};

// ---- Recording ---------------------------------------------------------------------------
//
// recEngineThread and its job ClassRecEngine write what the input monitor
// captures into a new WAV, DSDIFF or DSF file. The job polls the capture
// ring's count of ready blocks and writes them in batches; at stop it writes
// the rest and fixes the file's sizes; stopped before recording started, it
// leaves no file. The main window owns the thread: the record button sets
// the parameters, queues a ClassRecEngine and calls recStart; the stop
// button calls recStop; recStopped arrives when the job has returned. The
// control flags are written by the GUI and polled by the job (atomics).

// Results of ClassRecEngine::apply.
enum : int {
    kRecOk = 0,
    kRecErrFile = -2,  // the file could not be opened, its header or a block not written
    kRecErrSize = -3,  // the final size update failed (the file is closed)
};

// Shared by the GUI thread and the job.
struct tRecControlFlags {
    std::atomic<bool> recording{false};    // set by recStart, cleared by recStop
    std::atomic<bool> stop{false};         // set by recStop
    std::atomic<bool> fileCreated{false};  // set by the job once the file has its header
    std::atomic<bool> done{false};         // set by the job at its end

    void clear() {
        recording.store(false, std::memory_order_relaxed);
        stop.store(false, std::memory_order_relaxed);
        fileCreated.store(false, std::memory_order_relaxed);
        done.store(false, std::memory_order_relaxed);
    }
};

class recEngineTransaction {
public:
    recEngineTransaction() = default;
    virtual ~recEngineTransaction() = default;
    recEngineTransaction(const recEngineTransaction &) = delete;
    recEngineTransaction &operator=(const recEngineTransaction &) = delete;

    virtual int apply(tRecParameters *param, tRecControlFlags *flags) = 0;

    tRecParameters mParam;  // the thread's copy when queued
};

class ClassRecEngine : public recEngineTransaction {
public:
    ClassRecEngine();
    ~ClassRecEngine() override;

    // Records until the stop flag: kRecOk, kRecErrFile or kRecErrSize.
    int apply(tRecParameters *param, tRecControlFlags *flags) override;
    // Opens the file and writes its header: 0, -1 (open), 1 (header).
    int createFileToRec(tRecParameters *param);

    int64_t getTotalSamples() const { return mTotal; }

private:
    // Writes n blocks from the current one on: 0, or kRecErrFile.
    int recordUntilStopped(tRecParameters *param, tRecControlFlags *flags);
    int finishRecording(tRecControlFlags *flags, int result);
    int writeBlocks(int n);
    void closeFile();

    AccessAudioFile *mWav = nullptr;
    AccessAudioFile *mDsdiff = nullptr;
    AccessAudioFile *mDsf = nullptr;
    AccessAudioFile *mHandler = nullptr;

    std::u16string mPath;
    int32_t mRate = 0;
    int32_t mBits = 0;
    int32_t mChannels = 0;
    int32_t mFormat = kRecFormatWav;

    // Row 0 of the capture ring, taken at the start.
    double **mWorkBlocks = nullptr;
    unsigned char **mDsdLeft = nullptr;
    unsigned char **mDsdRight = nullptr;
    const std::atomic<int32_t> *mBlockSamples = nullptr;
    int mCurrentBlock = 0;

    std::unique_ptr<uint8_t[]> mWriteBuf;
    int64_t mWriteCapacity = 0;  // samples
    int64_t mTotal = 0;          // samples per channel written
    uint64_t mDsfBytes = 0;      // audio bytes of the DSF writes
    FILE *mFile = nullptr;
    bool mFileOpen = false;
    uint32_t mDsfWritten = 0;  // the DSF packer's last counts
    uint32_t mDsfValid = 0;
};

class recEngineThread : public tTransactionThread<recEngineTransaction> {
    Q_OBJECT
public:
    explicit recEngineThread(QObject *parent = nullptr);
    ~recEngineThread() override;

    // Clears the abort flag and the control flags and queues the job (owned
    // from here) at normal priority.
    void addTransaction(recEngineTransaction *job);
    void setRecParameters(const tRecParameters *param);
    void changeRecFileName(const QString &name);
    void recStart() { mCont.recording.store(true, std::memory_order_relaxed); }
    void recStop() {
        mCont.recording.store(false, std::memory_order_relaxed);
        mCont.stop.store(true, std::memory_order_relaxed);
    }
    void clearContFlags() { mCont.clear(); }
    void stop();

    bool isFileCreated() const { return mCont.fileCreated.load(std::memory_order_relaxed); }
    bool isDone() const { return mCont.done.load(std::memory_order_relaxed); }
    bool isRunningFlag() const { return mFlags.running.load(std::memory_order_relaxed); }
    bool isEnded() const { return mFlags.ended.load(std::memory_order_relaxed); }
    int lastResult() const { return mLastResult.load(std::memory_order_relaxed); }

signals:
    // After every job, whatever its result.
    void recStopped();

protected:
    void snapshotParameters(recEngineTransaction *job) override;
    int runTransaction(recEngineTransaction *job) override;
    void runStarting() override;

private:
    tRecParameters mParam;  // guarded by mMutex
    tRecControlFlags mCont;
    tWorkThreadFlags mFlags;
    std::atomic<int> mLastResult{0};
};

// ---- The mix-down (bounce) -------------------------------------------------------------
//
// ClassBounce mixes the blocks that every track's audio thread converts in
// bounce-feed mode into one temporary file, which the export dialog then
// converts like a single source. PCM rates give a 32-bit float WAV file, DSD
// rates a 1-bit DSDIFF file modulated by the engine's DSD output step. The
// main window owns the bounceThread and queues the job; the export dialog
// fills tBounceParam and polls its progress word; the main window reacts to
// bounceFinished (a negative result is a failure; 0 makes the file the
// export's source, also after a cancel). The cancel byte, the progress word
// and the status record cross without a lock (whole words).

// Results of ClassBounce::apply (and bounceFinished).
enum : int {
    kBounceOk = 0,
    kBounceErrTrackBack = -1,  // track 0's mixed position went backwards (status -19)
    kBounceErrWrite = -2,      // a write failed (status -21)
    kBounceErrMemory = -3,     // a buffer could not be had (no status)
    kBounceErrSize = -3,       // the final size update failed (status -23)
    kBounceErrMix = -5,        // the mixing step failed (status: its result)
    kBounceErrFeed = -6,       // a track's conversion failed (status -25)
    kBounceErrFile = -7,       // the file could not be opened or its header written (no status)
    kBounceErrCancelled = -8,  // cancelled before the first block arrived: no file was made
    kBounceErrParam = -17,     // a rate, channel count or word length the mix-down cannot write
};

// The status record's result words besides the mixing step's own.
enum : int32_t {
    kBounceStatusDone = 127,
    kBounceStatusTrackBack = -19,
    kBounceStatusWrite = -21,
    kBounceStatusSize = -23,
    kBounceStatusFeed = -25,
};

// Written by the job, read by the caller (whole words).
struct tBounceStatusStruct {
    uint8_t ready = 0;      // 1 while a block is mixed
    int32_t result = 0;     // the last mixing result; at the end kBounceStatusDone or a kBounceStatus* code
    int32_t blockSize = 0;  // frames per mixed block
    FILE *file = nullptr;   // the open output (for inspection)
    uint8_t *writeBuffer = nullptr;
};

// The mix-down's control bytes. Writers: the GUI (cancel, clearing), the
// job (done). Readers: the job (cancel, once per pass), the GUI.
struct tBounceContFlags {
    std::atomic<bool> flag0{false};  // not used
    std::atomic<bool> cancel{false};
    std::atomic<bool> flag2{false};  // not used
    std::atomic<bool> done{false};   // set at the end of a successful (or cancelled) mix-down

    void clear() {
        flag0.store(false, std::memory_order_relaxed);
        cancel.store(false, std::memory_order_relaxed);
        flag2.store(false, std::memory_order_relaxed);
        done.store(false, std::memory_order_relaxed);
    }
};

// The engine's offline mixing step as the mix-down calls it: mixes `frames`
// frames of block `block` (0..63) at `offset` of every track into
// masters[0] (and the effect return into masters[1]), advancing each
// track's position and its bounced count. 0, a not-ready code (-2), or
// another negative code.
typedef int (*tBounceMixFunc)(int block, uint64_t *positions, double **masters, int frames, int offset);
// The engine's DSD output step as the mix-down calls it (with the mute
// pattern as the source stream): modulates `bits` frames of the mix into the
// left and right byte streams (bits / 8 bytes each).
typedef void (*tBounceDsdFunc)(uint8_t *left, uint8_t *right, const double *frames, int bits, int channels);

class bounceTransaction {
public:
    bounceTransaction() = default;
    virtual ~bounceTransaction() = default;
    bounceTransaction(const bounceTransaction &) = delete;
    bounceTransaction &operator=(const bounceTransaction &) = delete;

    virtual int apply(tBounceParam *param, tBounceContFlags *flags, int32_t *progress, tBounceStatusStruct *status) = 0;

    tBounceParam mParam;               // the thread's copy when queued
    int32_t *mProgressWord = nullptr;  // the caller's progress word (mParam.status: its status record)
};

struct tBounceRun;

class ClassBounce : public bounceTransaction {
public:
    // The engine's mixing and DSD output steps (null: the engine's own); a
    // test may pass stand-ins.
    explicit ClassBounce(tBounceMixFunc mix = nullptr, tBounceDsdFunc dsd = nullptr);
    ~ClassBounce() override;

    // Waits for the feeds, mixes until the planned length is written or the
    // mix-down is cancelled, and fixes the file's sizes to what was written.
    // progress and status may be null.
    int apply(tBounceParam *param, tBounceContFlags *flags, int32_t *progress, tBounceStatusStruct *status) override;

    // Opens the output and writes its header: 0, -1 (open), 1 (header).
    int createFileToRec(tBounceParam *param);

    // Samples to write: the source length at the output rate.
    static int64_t outputSamples(int64_t length, int32_t outRate, int32_t srcRate);
    // 0 when count <= 0 or every track 0..count-1 has converted its first
    // block, else -1.
    static int checkFirstConverted(int count);

private:
    void closeFile();
    // The steps of apply (engine/bouncethread.cpp).
    int waitForFeeds(int32_t tracks, tBounceContFlags *flags, tBounceStatusStruct *status, int *blockFrames);
    int mixToFile(tBounceRun &run);
    int writeBlock(tBounceRun &run, int64_t frames);
    int finishFile(tBounceRun &run);

    tBounceMixFunc mMix;
    tBounceDsdFunc mDsd;
    AccessAudioFile *mHandler = nullptr;
    FILE *mFile = nullptr;
};

class bounceThread : public tTransactionThread<bounceTransaction> {
    Q_OBJECT
public:
    explicit bounceThread(QObject *parent = nullptr);
    ~bounceThread() override;

    // Copies the record and keeps the addresses of its progress word and of
    // the status record it points to (both must outlive the job).
    void setParameters(tBounceParam *param);
    // Clears the abort flag and queues the job (owned from here) at normal
    // priority.
    void addTransaction(bounceTransaction *job);
    // Cancels the running mix-down at its next pass.
    void bounceStop() { mCont.cancel.store(true, std::memory_order_relaxed); }
    void clearContFlags() { mCont.clear(); }
    void stop();

    bool isDone() const { return mCont.done.load(std::memory_order_relaxed); }
    bool isRunningFlag() const { return mFlags.running.load(std::memory_order_relaxed); }
    bool isEnded() const { return mFlags.ended.load(std::memory_order_relaxed); }

signals:
    void bounceFinished(int result);

protected:
    void snapshotParameters(bounceTransaction *job) override;
    int runTransaction(bounceTransaction *job) override;
    void runStarting() override;

private:
    tBounceParam mParam;           // guarded by mMutex
    int32_t *mProgress = nullptr;  // the caller's; guarded by mMutex
    tBounceContFlags mCont;
    tWorkThreadFlags mFlags;
};

// ---- The variable-speed (time-stretch) worker --------------------------------------------
//
// Its job reads a track's playback ring, time-stretches it band by band and
// hands the result to the engine in two alternating output slots. The main
// window keeps a vsaThread and stops it, but gives it no job in this
// program. The caller's tVsaParam is read by the job while the GUI may
// change the speed, the enable byte and the band switches (whole words,
// read with atomic loads).

enum : int {
    kVsaBandSwitches = 16,
};

// The variable-speed settings, owned by the caller.
struct tVsaParam {
    int32_t rate = 44100;  // Hz
    float speed = 1.0f;    // factor; 1.0 is normal speed
    int32_t a = 0;         // output hop, frames (set by the job's parameter selection)
    int32_t b = 0;         // overlap, frames
    int32_t n = 0;         // octave splits (n + 1 bands)
    int32_t reserved = 0;
    bool enabled = false;
    uint8_t bandSwitch[kVsaBandSwitches] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

class vsaTransaction {
public:
    vsaTransaction() = default;
    virtual ~vsaTransaction() = default;
    vsaTransaction(const vsaTransaction &) = delete;
    vsaTransaction &operator=(const vsaTransaction &) = delete;

    // Runs until *abort is set.
    virtual int apply(const std::atomic<bool> *abort, tVsaParam *param) = 0;
};

class vsaThread : public tTransactionThread<vsaTransaction> {
    Q_OBJECT
public:
    explicit vsaThread(QObject *parent = nullptr);
    ~vsaThread() override;

    // Clears the abort flag and queues the job at normal priority.
    void addTransaction(vsaTransaction *job);
    // The caller's parameters (kept by address; must outlive the jobs).
    void setParam(tVsaParam *param);
    // The job ends at its next poll; an idle thread counts as ended.
    void stop();

    bool isRunningFlag() const { return mFlags.running.load(std::memory_order_relaxed); }
    bool isEnded() const { return mFlags.ended.load(std::memory_order_relaxed); }

protected:
    void snapshotParameters(vsaTransaction *) override {}
    int runTransaction(vsaTransaction *job) override;
    void runStarting() override;
    void queueDrained() override;

private:
    tWorkThreadFlags mFlags;
    std::atomic<tVsaParam *> mParam{nullptr};
};

// ---- The device control thread ---------------------------------------------------------
//
// The stream is stopped, re-rated and started here, as jobs run one after
// the other at time-critical priority, so that the GUI thread never waits
// inside a device call. It owns the one device layer object.
//
// A rate change, as the main window drives it: engineDevice_audioStopReq
// (GUI thread), then the jobs ClassStopAudioQueue, setSamplingFreq /
// setSamplingFreqRec here, ClassSetSampleRateCoreAudio and
// ClassStartAudioQueue, then poll isBusy() every 10 ms (at most 500 times).
// The three jobs take about 0.87 s of settle waits. The stored devices and
// rates are written before the jobs that need them are queued and read when
// each job starts.

// A device job. apply gets the device layer, the output device id and
// engine rate, and the input device id (0: none) and rate.
class CCATransaction {
public:
    CCATransaction() = default;
    virtual ~CCATransaction() = default;
    CCATransaction(const CCATransaction &) = delete;
    CCATransaction &operator=(const CCATransaction &) = delete;
    virtual void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) = 0;
};

// 10 ms, then the output stream, then the input stream when an input
// device is chosen.
class ClassStartAudioQueue : public CCATransaction {
public:
    void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) override;
};

// Stops and closes the streams.
class ClassStopAudioQueue : public CCATransaction {
public:
    void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) override;
};

// The output rate and formats, then the input's.
class ClassSetSampleRateCoreAudio : public CCATransaction {
public:
    void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) override;
};

class CContCoreAudioThread : public tTransactionThread<CCATransaction> {
    Q_OBJECT
public:
    explicit CContCoreAudioThread(QObject *parent = nullptr);
    // Waits for the running job, drops the queued ones and deletes the
    // device layer object.
    ~CContCoreAudioThread() override;

    // The device layer (the engine's own; the window reaches it through the
    // engineDevice_ functions above).
    CCoreAudioIOThread *ioThread() { return mIoThread; }

    // Takes the job (null is ignored): busy from now until the queue
    // drains; starts the thread when idle and raises it to time-critical
    // priority.
    void addTransaction(CCATransaction *job);
    // The devices and rates handed to every job from now on.
    void setSamplingFreq(int device, unsigned rate);
    void setSamplingFreqRec(int device, int rate);
    // Sleeps in 4 ms steps while *flag is set.
    static void waitThread(const std::atomic<bool> *flag);

    void stop() { mStopRequest.store(true, std::memory_order_relaxed); }
    int Init() {
        mStopRequest.store(false, std::memory_order_relaxed);
        return 0;
    }
    // Hand-over points of a request model this system does not use.
    void requestStart() {}
    void requestStop() {}
    void getDevSystemInfo(int) {}
    void getDevNames() {}
    void selectDevice(int) {}

    // Set from the first queued job until the queue has drained. Written
    // under the mutex by addTransaction and the thread; read by the GUI.
    bool isBusy() const { return mBusy.load(std::memory_order_acquire); }
    // The thread has left its loop (polled by the owner at shut-down).
    bool isEnded() const { return mEnded.load(std::memory_order_acquire); }
    int playDevice() const { return mPlayDevice.load(std::memory_order_relaxed); }
    unsigned playRate() const { return mPlayRate.load(std::memory_order_relaxed); }
    int recDevice() const { return mRecDevice.load(std::memory_order_relaxed); }
    unsigned recRate() const { return mRecRate.load(std::memory_order_relaxed); }

signals:
    void allTransactionsDone();

protected:
    void snapshotParameters(CCATransaction *) override {}
    int runTransaction(CCATransaction *job) override;
    void runStarting() override;
    void transactionsDone(int result) override;
    void queueDrained() override;

private:
    std::atomic<bool> mEnded{false};
    CCoreAudioIOThread *mIoThread = nullptr;
    std::atomic<bool> mBusy{false};
    std::atomic<int> mPlayDevice{0};
    std::atomic<unsigned> mPlayRate{96000};
    std::atomic<int> mRecDevice{0};
    std::atomic<unsigned> mRecRate{0};
    std::atomic<bool> mStopRequest{false};
};
