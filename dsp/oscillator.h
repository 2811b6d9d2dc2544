// Test-signal generator: sine, a fixed 32-bit sample pattern, sawtooth,
// triangle, white and pink noise, written as interleaved stereo doubles with
// the same value on both channels. The engine plays it in place of the
// programme while it is on.
//
// Threads: an object is one thread's. The program's one generator,
// COscClass, is the GUI thread's: the window calls its setters and writes
// mWaveType and mPattern. The device thread runs a generator of its own,
// kept in step through the listener below (the engine hands every change
// over to it, with the wave type and pattern as they stand then).
#pragma once

#include <cstdint>

// What a call of COscClass changed, for its listener.
enum tOscChange : int32_t {
    kOscChangeRate = 0,   // setOscFS(value)
    kOscChangeFreq = 1,   // setOscFreq(value)
    kOscChangeLevel = 2,  // setOscLevel(value), dB
    kOscChangeOn = 3,     // sOscOn()
    kOscChangeOff = 4,    // sOscOff()
};

// Wave form. Any other value produces nothing.
enum tOscWaveType : int32_t {
    kOscSine = 0,
    kOscFixedPattern = 1,
    kOscSawtooth = 2,
    kOscTriangle = 3,
    kOscWhiteNoise = 4,
    kOscPinkNoise = 5,
};

class oscillatorMain {
public:
    enum : int { kPinkSections = 4 };

    oscillatorMain();

    // Each setter stores its value and recomputes every coefficient.
    void setOscFS(double rateHz);
    void setOscFreq(double hz);
    void setOscLevel(double dB);  // stored as 10^(dB/20)

    // On: the next sine sample gets its start kick; the sine state is kept.
    void sOscOn();
    // Off: also clears the sine state.
    void sOscOff();
    bool getOscStatus() const { return mOn; }

    // Fills frames stereo frames with the selected wave; nothing for
    // frames <= 0 or an unknown wave type.
    void generateSineWave(double *out, int frames);

    // Advances the shift register one step and returns the new state.
    uint32_t calcMseqence();

    // The main window writes these two directly, as one pair or the type
    // alone, so they stay adjacent and in this order.
    int32_t mWaveType = kOscSine;  // a tOscWaveType
    int32_t mPattern = 0;          // fixed 32-bit sample for kOscFixedPattern

    double getOscFS() const { return mRate; }
    double getOscFreq() const { return mFreq; }
    double getOscLevel() const { return mLevel; }  // linear

    static constexpr double kDefaultLevel = 0.15848931924611134;  // -16 dB

private:
    void calcCoefs();
    // Tells the listener of a change, when this is COscClass.
    void tell(tOscChange change, double value) const;
    double nextWhite();

    double mSin2Cos[2] = {};  // 2 cos w per lane
    double mSinW[2] = {};     // sin w per lane (the start kick)
    double mSinS1[2] = {};    // last sine output
    double mSinS2[2] = {};    // the one before
    double mRate = 44100.0;
    double mFreq = 1000.0;
    double mLevel = kDefaultLevel;
    bool mKick = false;
    bool mOn = false;
    int64_t mCounter = 0;  // sawtooth and triangle; runs on across on/off and type changes
    uint32_t mShift = 0x55555555u;
    // Pink filter bank: per section gain, feedback, output and previous input.
    double mPinkG[kPinkSections][2] = {};
    double mPinkC[kPinkSections][2] = {};
    double mPinkY[kPinkSections][2] = {};
    double mPinkXPrev[kPinkSections][2] = {};
};

// The program's one generator.
extern oscillatorMain COscClass;

// Told of every change made through COscClass's setters and switches, on
// the thread that made it, after the change; osc is COscClass then, its
// mWaveType and mPattern as the caller left them. Null: nobody.
using tOscListener = void (*)(const oscillatorMain &osc, tOscChange change, double value);
void oscillatorSetListener(tOscListener listener);
