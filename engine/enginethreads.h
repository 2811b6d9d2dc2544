// The engine's work threads as the windows that own or drive one see them:
// each thread's public face (the calls its owner makes and the signals it
// sends), the factories of the jobs queued on it, and the two interfaces
// the analysis thread calls back. A window that only reads or sets the
// engine's state includes engine/engine.h alone.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/engine.h"

class trackGraphic;
class CCoreAudioIOThread;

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

    // The parameters of the next job, copied (the caller may refill its records, the tag too, at
    // once). items: the automation up to its end item (at most kJobVolItems; null: none). timeInfo
    // and tag may be null; a null record or file description leaves the parameters unchanged.
    virtual void setAudioThreadParam(int command, const tMorphexParam *record, const tAudioFileInfo *fileInfo,
                                     const tTimeInfo *timeInfo, const tDspVolItem *items, int track,
                                     const tID3tagInfo *tag, int64_t trackOffset) = 0;
    // Queues the job with a copy of the parameters (all but the track index
    // and offset) and starts the thread; the caller sets the priority after
    // (setJobPriority: QThread's, and on Linux the nice value where allowed).
    virtual void addTransaction(Transaction *job) = 0;
    virtual void setJobPriority(QThread::Priority priority) = 0;
    // Asks the running job to end, at once: a file job is cancelled, playback fades out within the stop time-out.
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

    // The library file the program binds.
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

struct tMixerTransactParams {
    int32_t status = 0;                            // -1 asks the analysis to end (read by ClassMixer::apply)
    int32_t trackCount = 0;                        // tracks whose peak holds are refreshed
    const std::atomic<int> *sampleRate = nullptr;  // the play rate's word (engineSettings()), Hz, read every cycle
    tMixerStripAccess *mixer = nullptr;            // the mixer window
    tTestSequenceSource *testDialog = nullptr;     // the factory test window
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
    virtual void setAnalysisOn(bool on) = 0;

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

signals:
    // After every job, whatever its result.
    void recStopped();

protected:
    using QThread::QThread;
};

// The recording job (ClassRecEngine).
recEngineTransaction *engineJob_recEngine();

// ---- The playback producer, as the traces and the mix-down see it ---------------
// Track slots outside 0..kMaxTracks-1 read 0 (-1 for getConvertPath).

// Clears the mix-down's feed state before a mix-down's feeds are queued.
void clearBounceParam();
int64_t getConvertedCountAndBufBlkSize(int track, int *blockFrames);
int64_t getBouncedSamples(int track);
int getConvertPath(int track);
int64_t getTestCountMorphex(int track);
int64_t getDiffParam(int track, int selector);  // selector 1: the lead over the mix-down, else its limit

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

// The device layer belongs to the control thread; its owner enumerates and
// selects devices through these. Devices are positions in the lists of the
// last enumeration; an id of 0 is no device.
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
