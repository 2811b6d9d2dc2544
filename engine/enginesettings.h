// The settings several windows follow, each with one owner in the engine:
// included by the windows that change or follow one of them.
#pragma once

#include <QObject>

#include <atomic>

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
