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

// A stopped engine's stream only writes silence, one wake-up of the device
// thread per buffer. While nothing needs its buffers the stream rests: its
// device stops calling (it stays open, held and at its rate) until
// something needs it again, and play, a mix-down, the test oscillator and
// input monitoring start it before they ask for sound (see CCoreAudioIOThread
// in engine/coreaudioio.h).
// engineDevice_rest: rests the stream now if nothing needs it (the engine
// stopped with its analysis cleared, no input stream, not native DSD);
// true when it rests after the call.
bool engineDevice_rest();
bool engineDevice_resting();
// While the stream rests no buffer reloads the device watchdog: this asks
// whether its device is still there and, if so, reloads it as a buffer
// would. A device that went away is then reported by the watchdog after the
// same 20 s as one that stopped calling. Called about once a second.
void engineDevice_watchResting();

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

class Transaction;  // a job of an audio thread (engine/audiothread.h)

// An audio thread as its owner sees it.
class audioThread : public QThread {
    Q_OBJECT
public:
    // A new audio thread, not started, entered in the engine's thread
    // registry; the caller owns it.
    static audioThread *create(QObject *parent = nullptr);

    // The parameters of the next job (copied; the caller may refill its
    // records at once). items: the automation up to its end item (at most
    // kJobVolItems are taken; null means none). timeInfo and tag may be null.
    // A null record or file description leaves the parameters unchanged.
    virtual void setAudioThreadParam(int command, const tMorphexParam *record, const tAudioFileInfo *fileInfo,
                                     const tTimeInfo *timeInfo, const tDspVolItem *items, int track,
                                     tID3tagInfo *tag, int64_t trackOffset) = 0;
    // Queues a job (the thread owns it from here) with a copy of the
    // parameters (all but the track index and offset) and starts the thread.
    // The caller sets the priority afterwards.
    virtual void addTransaction(Transaction *job) = 0;
    // Asks the running job to end: a job that writes a file is cancelled;
    // playback fades out and stops within the stop time-out of device time.
    // Returns at once.
    virtual void stop() = 0;
    // Progress word (percent) of the running job, or of the last one.
    virtual int getConvProgress() = 0;
    // The engine's status (kEngine*), also kept in the thread.
    virtual int getStatus() = 0;
    virtual void setForceStatus(int status) = 0;
    // kMeteringPreFader or kMeteringPostFader; other values are ignored.
    virtual void setMeteringPoint(eMeteringPoint point) = 0;
    // Registry index (-1 when the registry was full).
    virtual int getThreadIndex() const = 0;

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
    using QThread::QThread;
};

// A conversion job's hooks around its run, for a caller that queues several
// jobs and must know each one's result (the thread reports only the last
// one's). Both run on the audio thread; either may be empty.
struct tMorphexJobHooks {
    // Asked before converting: a result other than 0 ends the job with that
    // result at once.
    std::function<int()> skip;
    // Every job's result and its record, after it ran or was skipped.
    std::function<void(int result, const tMorphexParam *record)> finished;
};

// The conversion job (ClassMorphex) for audioThread::addTransaction. kind:
// 1 export, 2 playback feed, 3 mix-down feed (the command word of the job
// decides what it does).
Transaction *engineJob_morphex(int kind, tMorphexJobHooks hooks = {});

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

class mixerTransaction;  // the analysis job's base (engine/mixerthread.h)

// The mixer-analysis thread as its owner sees it.
class mixerThread : public QThread {
    Q_OBJECT
public:
    // A new analysis thread with its buffers and the library's analysis
    // entry points, not started; the caller owns it.
    static mixerThread *create(QObject *parent = nullptr);

    virtual void setParams(const tMixerTransactParams *params) = 0;
    // Clears the abort flag and queues the job (owned from here); the loop
    // runs at the lowest priority.
    virtual void addTransaction(mixerTransaction *job) = 0;
    // The loop ends after its current cycle: the stop wakes its sleep. An
    // idle thread counts as ended.
    virtual void stop() = 0;
    // stop(), then waits at most boundMs for run() to return. True once it
    // has: the thread touches nothing after, and whatever it wrote is seen
    // by the caller. A bound that only a hung cycle reaches.
    virtual bool stopAndWait(int boundMs) = 0;

    // Starts the factory test: every track is analysed in every cycle.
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
    // Analysed tracks +1 for a positive argument, -1 otherwise (kept within
    // 0..kMaxTracks).
    virtual void adddelTrackEvent(int add) = 0;
    virtual void peakHoldMasterUpdateEvent(const double *pair) = 0;
    virtual void mixerEqButtonClickEvent(int track) = 0;
    // The master equaliser window's id (1023) clears the master-analysis
    // flag; 0..31 that track's mark.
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

// The analysis job (ClassMixer), for mixerThread::addTransaction.
mixerTransaction *engineJob_mixer();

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

class WFTransaction;  // an overview job's base (engine/waveformthread.h)

// The overview worker as its owner sees it.
class waveFormThread : public QThread {
    Q_OBJECT
public:
    // A new overview worker, not started; the caller owns it.
    static waveFormThread *create(QObject *parent = nullptr);

    // The library's entry point (null: every job fails) and the view the
    // worker serves. Set by the owner before it queues.
    virtual void setWaveFormFunc(tGetAudioWaveFormFunc entry) = 0;
    virtual void setTrackGraphic(trackGraphic *view) = 0;

    // The next job's parameters: the file (NUL-terminated UTF-16), levels
    // point counts (copied), a word that is kept for the owner (1), the
    // per-level maximum and minimum arrays (the caller's, levels of each),
    // the view, the level count and the track index reported back.
    virtual void setParameters(const char16_t *path, const int64_t *pointCounts, int kept, double **maxima,
                               double **minima, trackGraphic *view, int levels, int track) = 0;
    // Clears the abort flag and queues the job (the worker owns it from
    // here) at normal priority.
    virtual void addTransaction(WFTransaction *job) = 0;
    // Asks the running job to end; an idle worker counts as ended at once.
    virtual void stop() = 0;
    // stop(), then waits at most boundMs for run() to return. True once it
    // has: the library writes the caller's arrays no more, and what it wrote
    // is seen by the caller, so the owner may clear or hand them on.
    virtual bool stopAndWait(int boundMs) = 0;
    // Jobs waiting, the running one not counted.
    virtual int queuedTransactions() = 0;

    virtual bool isRunningFlag() const = 0;
    // The last job's result, the live progress word (first-level points
    // done; the points below it may be read) and its copy taken when the
    // last job returned.
    virtual int64_t getResult() const = 0;
    virtual int64_t getProgress() const = 0;
    virtual int64_t getFinalProgress() const = 0;

signals:
    // After every job: the job's track index and whether the worker was
    // asked to stop.
    void waveFormPrepared(int track, bool aborted);

protected:
    using QThread::QThread;
};

// The overview job (ClassGetWaveForm), for waveFormThread::addTransaction.
WFTransaction *engineJob_getWaveForm();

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

class recEngineTransaction;  // the recording job's base (engine/recengine.h)

// The recording thread as its owner sees it.
class recEngineThread : public QThread {
    Q_OBJECT
public:
    // A new recording thread, not started; the caller owns it.
    static recEngineThread *create(QObject *parent = nullptr);

    // Clears the abort flag and the control flags and queues the job (owned
    // from here) at normal priority.
    virtual void addTransaction(recEngineTransaction *job) = 0;
    virtual void setRecParameters(const tRecParameters *param) = 0;
    virtual void recStart() = 0;
    virtual void recStop() = 0;
    virtual void clearContFlags() = 0;
    virtual void stop() = 0;

    // The job has written the file's header.
    virtual bool isFileCreated() const = 0;
    // The last job's result (kRecOk or a kRecErr code).
    virtual int lastResult() const = 0;

signals:
    // After every job, whatever its result.
    void recStopped();

protected:
    using QThread::QThread;
};

// The recording job (ClassRecEngine), for recEngineThread::addTransaction.
recEngineTransaction *engineJob_recEngine();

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

class bounceTransaction;  // the mix-down job's base (engine/bouncethread.h)

// The mix-down thread as its owner sees it.
class bounceThread : public QThread {
    Q_OBJECT
public:
    // A new mix-down thread, not started; the caller owns it.
    static bounceThread *create(QObject *parent = nullptr);

    // Copies the record and keeps the addresses of its progress word and of
    // the status record it points to (both must outlive the job).
    virtual void setParameters(tBounceParam *param) = 0;
    // Clears the abort flag and queues the job (owned from here) at normal
    // priority.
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

// The mix-down job (ClassBounce) with the engine's own mixing and DSD steps,
// for bounceThread::addTransaction.
bounceTransaction *engineJob_bounce();

// ---- The variable-speed (time-stretch) worker --------------------------------------------
//
// Its job reads a track's playback ring, time-stretches it band by band and
// hands the result to the engine in two alternating output slots. The main
// window keeps a vsaThread and stops it, but gives it no job in this
// program (its job and settings are in engine/vsathread.h).

class vsaThread : public QThread {
    Q_OBJECT
public:
    // A new time-stretch thread, not started; the caller owns it.
    static vsaThread *create(QObject *parent = nullptr);

    // The job ends at its next poll; an idle thread counts as ended.
    virtual void stop() = 0;

protected:
    using QThread::QThread;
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

class CCATransaction;  // a device job's base (engine/contcoreaudiothread.h)

// The device control thread as its owner sees it.
class CContCoreAudioThread : public QThread {
    Q_OBJECT
public:
    // A new control thread with its device layer, not started; the caller
    // owns it.
    static CContCoreAudioThread *create(QObject *parent = nullptr);

    // The device layer (the engine's own; the window reaches it through the
    // engineDevice_ functions above).
    virtual CCoreAudioIOThread *ioThread() = 0;

    // Takes the job (null is ignored): busy from now until the queue
    // drains; starts the thread when idle and raises it to time-critical
    // priority.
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

// The device jobs, for CContCoreAudioThread::addTransaction: 10 ms, then
// the output stream, then the input stream when an input device is chosen
// (ClassStartAudioQueue); stop and close the streams (ClassStopAudioQueue);
// the output rate and formats, then the input's
// (ClassSetSampleRateCoreAudio).
CCATransaction *engineJob_startAudioQueue();
CCATransaction *engineJob_stopAudioQueue();
CCATransaction *engineJob_setSampleRate();
