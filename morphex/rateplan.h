// Rate plan of a conversion job: before its first block a job works out the
// common rate of source and output, the interpolation and decimation factors,
// the low-pass cut-off and length of the conversion filter, how many frames a
// block holds on each side, how many bytes one read takes, where reading
// starts and ends and how many output frames the job produces. The rate
// converter (updownconv.h) and the filter design (decimfir.h) take these
// values as they are.
//
// Stateless; any thread may call these functions.
#pragma once

#include <cstdint>

#include "audiofile/audiofileif.h"  // tAudioFileType
#include "dsp/dsm5th.h"             // kDsmOutputLag

// Results of ratePlanMake. A refused plan allocates nothing; the job ends
// with the code before any buffer of its block loop exists.
enum : int {
    kRatePlanOk = 0,
    kRatePlanZeroRate = -753,  // source or output rate 0
    // The common rate of the two rates does not fit 32 bits, or lies so far
    // above the cut-off that no filter is long enough, not even in two
    // stages through a rate of either one's family (see ratePlanMake). Only
    // rates outside the families of 44.1 kHz and 48 kHz get there (44,101 Hz
    // to 48 kHz among them); such a pair would need a filter far longer than
    // the longest one and blocks of a few frames.
    kRatePlanRateOutOfRange = -754,
    kRatePlanEmptyBlock = -755,  // a block would hold 0 frames on one side
    kRatePlanBadFormat = -756,   // 0 channels or 0 bits, or a read beyond 2 GiB
    // No longer returned: the FFT method refused a pair its filter was too
    // short for; it now converts such a pair as the time-domain method does
    // (see ratePlanMake). The value stays reserved.
    kRatePlanFilterTooShort = -757,
};

// Rate-conversion methods (tMorphexSendParams::mode).
enum : uint32_t {
    kRatePlanModeLongFir = 2,  // time-domain FIR of 32767 taps
    kRatePlanModeFft = 3,      // 18496-tap filter, in the frequency domain where no dearer (see ratePlanMake)
};

enum : int32_t {
    kRatePlanFftTaps = 18496,
    kRatePlanMaxTaps = 32767,
    kRatePlanFftSize = 65536,
    kRatePlanBlockBase = 1505280,       // 8 x 188160: the decimation steps of one block
    kRatePlanDsdDelay = kDsmOutputLag,  // the modulator's lag in output frames (the splice lag)
    kRatePlanDsfBlockFrames = 32768,    // frames of one 4096-byte DSF block per channel
};

// Gain of the conversion filter for a DSD output: half the modulator's full
// scale of 2^55, so a full-scale +-2 DSD input comes out at full scale.
constexpr double kRatePlanDsdGain = 18014398509481984.0;  // 2^54
// Above this many bytes of output the header is written as RF64
// (4 GiB minus 64 KiB).
constexpr uint64_t kRatePlanLargeFileBytes = 4294901760ull;

// What the plan is made from.
struct tRatePlanJob {
    uint32_t inRate = 0;   // source rate, Hz
    uint32_t outRate = 0;  // output rate, Hz
    uint32_t mode = 0;     // kRatePlanModeFft, kRatePlanModeLongFir, else computed length
    tAudioFileType srcType = kAudioFileWAV;
    tAudioFileType outType = kAudioFileWAV;
    bool writing = false;     // the job writes a file (else it only feeds blocks)
    bool multiTrack = false;  // several tracks are mixed
    bool feedLimit = false;   // blocks limited to 1/80 s at the output rate
    bool hold = false;        // unfiltered sample-and-hold rate change: no filter runs
    uint32_t srcBits = 0;     // source word length (1 for DSD)
    uint32_t srcChannels = 0;
    uint32_t outBits = 0;  // output word length (1 for DSD)
    uint32_t outChannels = 0;
    int64_t start = 0;        // first source frame
    int64_t end = 0;          // source frame at which the job ends
    int64_t totalFrames = 0;  // source frames in the file
};

// One step of a conversion made in two (see tRatePlan::staged): a
// polyphase filter from `inRate` to `outRate` over their common rate.
struct tRateStage {
    uint32_t inRate = 0, outRate = 0;  // Hz
    uint32_t commonRate = 0;           // least common multiple of the two
    uint32_t up = 0, down = 0;         // commonRate / inRate, commonRate / outRate
    double cutoff = 0.0;               // Hz
    int32_t taps = 0;                  // filter length
    double gain = 1.0;                 // the design's gain: the plan's for the last stage, else 1
    // Frames at commonRate into its input at which its first output's
    // filter starts (below up; see tRatePlan::phase).
    uint32_t phase = 0;
};

struct tRatePlan {
    uint32_t commonRate = 0;  // L, the least common multiple of the two rates
    uint32_t up = 0;          // L / source rate
    uint32_t down = 0;        // L / output rate
    double cutoff = 0.0;      // Hz
    // Filter length; 0 for equal rates without mixing. A staged plan: the
    // length of the stage that holds the cut-off. The FFT method's filter
    // run in the time domain: 18497, every tap of its design.
    int32_t taps = 0;
    double gain = 1.0;  // 1 for PCM output, kRatePlanDsdGain for DSD output
    bool equalRates = false;
    // A pair whose single filter cannot hold enough of its sinc's zero
    // crossings within the length the method allows (a common rate far above
    // the cut-off) is converted in two stages through an intermediate rate
    // of the source's or the output's family: one stage carries the plan's
    // cut-off, the other is an integer rate change whose filter passes the
    // whole band of the first and stops what the second would fold into it.
    // commonRate, up and down still relate the source and output frames of
    // the whole conversion; the stages run in the time domain in every
    // method.
    bool staged = false;
    tRateStage stage[2];
    // Source frames a block reads beyond the ones it advances by: the
    // filter's length for a single stage, the two stages' reach when staged.
    int64_t reach = 0;
    int64_t delay = 0;  // frames
    uint32_t outBlockFrames = 0;
    uint32_t inBlockFrames = 0;
    uint32_t readBytes = 0;    // bytes of one full read
    uint32_t fftSize = 0;      // 65536 when filtered in the frequency domain, else 0
    int64_t countBase = 0;     // frame from which the input frames are counted
    int64_t totalFrames = 0;   // source frames, less start - countBase for a DSF source
    int64_t sourceFrames = 0;  // source frames converted
    int64_t readEnd = 0;       // frame at which reading ends
    int64_t plannedOutFrames = 0;
    bool largeFile = false;   // the output header needs 64-bit sizes
    // Source frames a block reads before the frame it stands for, so that
    // the output keeps the source's time: the filter's delay (staged: the
    // two stages'; less the modulator's lag where the job writes DSD)
    // rounded up to whole source frames. What the rounding adds is taken
    // back by `phase`: the block's first output starts its filter that many
    // frames at the common rate into the read (0 <= phase < up; staged, the
    // stages' own phases do it). Before the file's first frame a PCM
    // source reads zeros, a DSD source the silence pattern. At equal rates,
    // and in the unfiltered hold form, there is none.
    int64_t preRoll = 0;
    uint32_t phase = 0;
    // The block callback's filter-delay argument: the filter length for a
    // DSD source mixed at its own rate, whose output is not lined up; else
    // 0 (the pre-roll lines the output up with the source).
    int32_t filterDelay = 0;
    int64_t inputFrames = 0;  // readEnd - countBase; nothing to read when <= 0
};

// Least common multiple of a and b; 0 when either is 0 or negative, or when
// the result does not fit an int.
[[nodiscard]] int getLcm(int a, int b);
// Greatest common divisor of a and b; 0 when either is 0 or negative.
[[nodiscard]] int getGcd(int a, int b);

// The cut-off of the conversion filter in Hz for source rate `in`, output
// rate `out`, and whether the job writes a file.
[[nodiscard]] double ratePlanCutoff(uint32_t in, uint32_t out, bool writing);

// Filter length for unequal rates: mode 3 gives 18496, mode 2 32767, any
// other mode a power of two minus one from 31 to 32767 covering
// max(k x up, L x 2^s / fc), with k = 5, s = 1 when source and output are
// both DSD types and k = 20, s = 3 otherwise. fc is the cut-off truncated to
// an integer (0 is taken as 1). The fourth and last arguments are
// ignored (the engine's call passes them).
[[nodiscard]] int selectFirOrder(uint32_t mode, uint32_t fc, uint32_t commonRate, uint32_t unused, uint32_t up,
                                 uint32_t srcType, uint32_t outType, int unused2);

// (b - a) rounded down to a multiple of c x d.
[[nodiscard]] uint32_t selectSampleUnit(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Works out the plan of `job` into `plan`; prints nothing. kRatePlanOk or
// one of the codes above (then `plan` is left as it was). A plan with
// nothing to read (plan->inputFrames <= 0) is not refused here: the job
// decides. The FFT method (mode 3) runs its 18496-tap filter in the
// frequency domain where that costs no more time than running the same
// filter in the time domain, and in the time domain elsewhere (in two
// stages where one filter cannot keep its band flat).
[[nodiscard]] int ratePlanMake(const tRatePlanJob &job, tRatePlan *plan);
