// The engine's door: what the windows and the main window call, and the
// records they fill. Beside it, engine/enginethreads.h holds the work
// threads' faces (for the windows that own or drive one) and
// engine/enginesettings.h the settings the windows follow; everything else
// in engine/ is private to the engine. The free functions run on the GUI
// thread and never wait for the device; a record handed over is copied when
// a job starts unless its comment says the engine keeps its address.
// Results: 0 or kEngineMemOk for success, negative codes for failures.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dsp/dspvolume.h"
#include "dsp/monitorlaw.h"
#include "dsp/peqrecord.h"
#include "morphex/decimfir.h"
#include "morphex/morphexapi.h"
#include "morphex/morphexrecords.h"

class ClassDynamics;
class reverb;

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
enum : int32_t { kEngineStopped = 0, kEnginePlaying = 1, kEngineBounceFeed = 5 };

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
enum tDriverComboBox : int { kDriverAsio = 0, kDriverWasapi = 1, kDriverCoreAudio = 2 };

// The mute-pattern block (gAudioThread_setMutePatBuffer): left pattern in
// its first half, right in its second.
enum : int { kMutePatBlockBytes = 131072 };

// ---- The binding to the conversion library --------------------------------------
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
// 0..kOutputPatchSize-1 is ignored.
void setOutputPatch(int column, int32_t route);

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

struct tBounceStatusStruct;  // the mix-down's status (engine/enginethreads.h)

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
    int32_t format = 0;       // the recorder's numbering, below
};
enum : int32_t { kRecFormatWav = 0, kRecFormatDsdiff = 1, kRecFormatDsf = 2 };

// ---- Set-up, memory and resets --------------------------------------------------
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

void setAudioIoThreadId(int index, int track);  // the audio thread (registry index, -1 none) feeding a track slot
void setMaxWaveLengthThreadID(int track);       // the track whose material is the longest: its end ends playback
void setDsdPureOrNot(bool pure);              // whether the source's DSD bits may go to the device unchanged (snapshot)
void seteNcPhase(bool invert);                // output polarity inversion (snapshot)
void setCpuid(unsigned features);             // processor feature word: bit 0x8 SSSE3, 0 the plain code (snapshot)
void gAudioThread_clearTrackInfo(int track);  // the track's ring no longer reads a job's blocks (silence)
// Clears the master bands' filter history at the engine's next chunk. 0.
int gAudioThread_clearEQparam();
// The same for every track's and the master's bands.
void gAudioThread_clearAllEqHistory();
// The per-track delay table (kMaxTracks entries) for the main window to fill.
int64_t *getDelayTable();
// A stop request still standing (not carried out yet: a run-out takes a while): the play start drops it.
void gAudioThread_clearStopRequest();
bool gAudioThread_stopPending();

// Watchdog: reload value and counter = n (20000 at device start and after a
// rate change). downCountWDT, every timer tick of `step` ms: true when no
// device buffer reloaded the counter for that long (the device is offline).
void setWDT(int n);
bool downCountWDT(int step);

// Driver models and units this system does not run: they do nothing.
void setAudioIODriver(tDriverComboBox driver);
void setMultiTrackMode(bool on);
void gAudioThread_setVsaUnitSize(int frames);

// ---- Input monitor and capture ring ---------------------------------------------
// While monitoring is on, the device's input goes into a ring of capture
// blocks (row 0), is played back two blocks behind, and feeds the recorder.

enum : int { kCaptureBadArgument = -17 };
// Registers block `block` (0..63) of row `row` (0..31): a stereo work buffer
// and two DSD byte buffers, the window's, kept until the device stopped
// (null: the block is skipped). kCaptureBadArgument outside the ranges.
int gAudioThread_setMonitorBuffer(int row, int block, double *work, unsigned char *dsdLeft, unsigned char *dsdRight);
// Frames per capture block; nothing is captured below 1.
void gAudioThread_setMonitorBufferSize(int frames);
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

// The spectrum buffer (kSpectrumBins doubles) of index 0..31 (a track, from
// allocateChFFTbuffer), 1022 (the low-frequency analysis) or 1023 (the master,
// as any index above 31); `which` 1 the right buffer, else the left. *size
// receives kFftOrder. Null for a negative index or a buffer not to be had.
double *getPlayingFftAnalyzing(int index, int which, int *size);
// The Lissajous ring (kLissajousFrames stereo frames) and its write point.
double *gAudioThread_getLissajousBuf();
int gAudioThread_getLissajousBufWrCount();
// The rings hold every such frame of a DSD rate (1 below 176.4 kHz).
int gAudioThread_getMeterFirInterval();

// A track's analysis ring and spectra where missing: kEngineMemOk,
// kEngineErrMemory, or -17 for a slot outside 0..31.
[[nodiscard]] int allocateChFFTbuffer(int track);
[[nodiscard]] int reserveChFFTbuffer(int track);  // the same, the spectra at first need (engine/metering.h)
void freeChFFTbuffer(int track);
// Re-arms the input measurement of a driver model not run here; the
// argument is not used.
void trgPeakHoldAudio(int unused);

// ---- The sound devices (enumeration and selection: engine/enginethreads.h) -------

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
