// The settings several windows follow, each with one owner in the engine:
// included by the windows that change or follow one of them.
#pragma once

#include <QObject>
#include <atomic>

// One owner and one setter per value (each but the play rate's hands its value
// to the device thread, then announces it); a window that follows a value
// connects to its signal where it is built and reads the value there. Setters
// and signals belong to the GUI thread; getters to any thread.
class EngineSettings : public QObject {
    Q_OBJECT

public:
    // The play rate (Hz) the device runs at unless a recording holds it at its
    // own; the mixer-analysis thread reads its word every cycle.
    int playRate() const { return mPlayRate.load(std::memory_order_relaxed); }
    const std::atomic<int> *playRateWord() const { return &mPlayRate; }
    // The monitor level as kept (kMonitorSilentDb for silence), its address
    // for the equaliser windows, and the DSD purity that went with it.
    double monitorVolumeDb() const { return mMonitorVolumeDb; }
    double *monitorVolumeWord() { return &mMonitorVolumeDb; }
    bool dsdPure() const { return mDsdPure.load(std::memory_order_relaxed); }
    int inputMonitorPair() const { return mInputPair.load(std::memory_order_relaxed); }
    int outputMonitorPair() const { return mOutputPair.load(std::memory_order_relaxed); }

    // Changes the play rate. The device takes a rate when it is restarted,
    // announced by deviceRestartedAt at every call (the same rate included).
    void setPlayRate(int rate);
    void deviceRestartedAt(int rate);
    // The monitor volume through the monitor law (dsp/monitorlaw.h) and
    // whether a DSD stream may pass untouched with it.
    void setMonitorVolume(double dB, bool dsdPure);
    // The input monitor listens to channels 2 pair, 2 pair + 1 (a negative pair
    // changes nothing); the output monitor feeds pair `pair` of `channels`.
    void setInputMonitorPair(int pair);
    void setOutputMonitorPair(int pair, int channels);

signals:
    void playRateChanged(int rate);
    void monitorVolumeChanged(double dB);
    void inputMonitorPairChanged(int pair);
    void outputMonitorPairChanged(int pair);

private:
    // Writer: setPlayRate (GUI thread); readers: any thread. Relaxed: one
    // word, and nothing else is published with it.
    std::atomic<int> mPlayRate{44100};
    double mMonitorVolumeDb = 0.0;  // GUI thread only; read through its address
    std::atomic<bool> mDsdPure{false};
    std::atomic<int> mInputPair{0};
    std::atomic<int> mOutputPair{0};
};

// The one record, made on first use (GUI thread) and kept for the process.
EngineSettings &engineSettings();
