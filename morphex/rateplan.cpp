#include "morphex/rateplan.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Euclid on non-negative values; the same result as repeated subtraction,
// without its millions of steps for a pair such as (1, 22579200).
uint64_t gcd64(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

bool isMultipleOf44100(uint32_t rate) { return rate % 44100u == 0; }

// a / b rounded up, for b > 0 and a of either sign.
int64_t ceilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

// The length the filter-length rule asks for a filter at common rate L with
// cut-off fc: max(k up, L 2^s / fc). With it a windowed sinc holds about
// 2^s of its zero crossings on each side (one every L / (2 fc) taps), or
// more: 8 keep the pass band within 0.1 dB up to 0.7 of the cut-off.
uint64_t lengthNeeded(uint32_t fc, uint64_t commonRate, uint32_t up, bool dsdToDsd) {
    const uint64_t k = dsdToDsd ? 5 : 20;
    const unsigned s = dsdToDsd ? 1 : 3;
    return std::max(k * up, (commonRate << s) / std::max(fc, 1u));
}

// The longest filter a method offers.
uint64_t methodTaps(uint32_t mode) { return mode == kRatePlanModeFft ? kRatePlanFftTaps : kRatePlanMaxTaps; }

// Whether a windowed sinc of `taps` taps at `commonRate` keeps the band of
// its cut-off `fc` flat: within 0.1 dB up to 20 kHz, or to 0.7 of the
// cut-off where that is lower. With the Blackman-Harris window a sinc
// holding c zero crossings a side (one every L / (2 fc) taps) stays within
// 0.1 dB up to (1 - 2.39 / c) of its cut-off, from 3 crossings up; the
// 8 crossings of the length rule reach 0.7.
bool keepsBandFlat(double taps, double fc, uint64_t commonRate) {
    const double crossings = taps * fc / static_cast<double>(commonRate);
    const double band = std::min(20000.0, 0.7 * fc);
    return crossings * (1.0 - band / fc) >= 2.4;
}

// One stage from `in` to `out` with cut-off `fc`, its filter's length by
// `mode` and the rule of the job's types; false when that filter would be
// shorter than the rule asks, or the common rate beyond 32 bits.
bool makeStage(uint32_t in, uint32_t out, double fc, uint32_t mode, uint32_t srcType, uint32_t outType,
               tRateStage *st) {
    const bool dsdToDsd = isDsdFileType(srcType) && isDsdFileType(outType);
    const uint64_t common = in / gcd64(in, out) * static_cast<uint64_t>(out);
    if (common > UINT32_MAX) return false;
    const uint32_t up = static_cast<uint32_t>(common / in);
    if (lengthNeeded(static_cast<uint32_t>(fc), common, up, dsdToDsd) > methodTaps(mode)) return false;
    st->inRate = in;
    st->outRate = out;
    st->commonRate = static_cast<uint32_t>(common);
    st->up = up;
    st->down = static_cast<uint32_t>(common / out);
    st->cutoff = fc;
    // The stages run in the time domain: an even length of the FFT method
    // is designed with one tap more (decimfir.h), and every tap is used.
    const int32_t taps =
        selectFirOrder(mode, static_cast<uint32_t>(fc), st->commonRate, 0, up, srcType, outType, 0);
    st->taps = 2 * (taps / 2) + 1;
    if (!keepsBandFlat(st->taps, fc, common)) return false;
    st->gain = 1.0;
    return true;
}

// Multiply-adds per second of source audio of a stage, per channel; bits of
// a DSD source are read eight taps a look-up.
double stageCost(const tRateStage &st, bool fromBits) {
    const double perOutput = static_cast<double>(st.taps) / st.up;
    return static_cast<double>(st.outRate) * perOutput / (fromBits ? 8.0 : 1.0);
}

// What the steps of the two ways of running one filter take, in units of
// one tap of the direct form over PCM, as measured with bench/ratepairs
// (half-second jobs, single core, 512-bit registers): the direct form sums
// four two-lane taps an instruction (and several outputs at once where the
// rate rises eightfold or more), while a transform's multiply-add, with the
// transform's share of clearing its buffers, reordering its bins and making
// its tables, takes about thirty units; a look-up of eight taps over a DSD
// source's bits takes about twenty-four. Counted as plain multiply-adds,
// the transform won pairs on which it ran several times as long as the
// direct form (44.1 kHz to 5.6448 MHz: seven times).
constexpr double kTransformUnits = 30.0;
constexpr double kLookUpUnits = 24.0;

// Units per second of source audio, per channel, of a plan's one filter run
// in the time domain.
double directCost(const tRatePlan &p, bool fromBits) {
    const double perOutput = static_cast<double>(p.taps) / p.up;
    return static_cast<double>(p.commonRate / p.down) * perOutput * (fromBits ? kLookUpUnits / 8.0 : 1.0);
}

// The same for a plan filtered in the frequency domain. Every block takes
// as many transforms as its outputs need (each gives the outputs within its
// last N - taps frames at the common rate); a transform runs forward and
// back, (N / 2) log2 N butterflies each way, a butterfly's complex product
// and two complex sums counted as five multiply-adds, and multiplies N bins
// by the filter's.
double transformCost(const tRatePlan &p) {
    const uint64_t n = p.fftSize;
    const uint64_t perTransform = (n - 1 - static_cast<uint64_t>(p.taps)) / p.down + 1;
    const uint64_t transforms = (p.outBlockFrames + perTransform - 1) / perTransform;
    const double blocks = static_cast<double>(p.commonRate / p.down) / p.outBlockFrames;
    const double perTransformCost = 2.0 * (n / 2) * std::log2(static_cast<double>(n)) * 5.0 + 4.0 * n;
    return blocks * static_cast<double>(transforms) * perTransformCost * kTransformUnits;
}

// The two stages of a pair whose single filter is too short (see tRatePlan):
// either an integer rate change of the source first and the cut-off stage to
// the output after it, or the cut-off stage to an intermediate rate and an
// integer rate change to the output. The intermediate rates are the source's
// or the output's rate halved or doubled, up to twice the higher of the two.
// The integer stage's cut-off is 0.45 of its lower rate with at least 8
// zero crossings a side, so it is flat (within 0.1 dB) to 0.7 of its cut-off
// and stops from 1.5 of it; the cut-off stage likewise stops from 1.5 of
// the plan's cut-off. The integer stage must be flat through that
// transition and fold nothing into it. Of the chains that qualify, the one
// with the fewest multiply-adds is taken. False when none does.
bool chooseStages(const tRatePlanJob &job, double fc, tRateStage st[2]) {
    const uint32_t in = job.inRate, out = job.outRate;
    const uint64_t highest = 2 * static_cast<uint64_t>(std::max(in, out));
    const bool srcDsd = isDsdFileType(job.srcType);
    double best = -1.0;
    for (int pass = 0; pass < 2; ++pass) {
        // pass 0: the integer stage first, from the source's rate;
        // pass 1: the integer stage last, to the output's rate.
        const uint32_t anchor = pass == 0 ? in : out;
        for (int dir = 0; dir < 2; ++dir) {
            uint64_t mid = anchor;
            for (;;) {
                if (dir == 0) {
                    if (mid % 2 != 0) break;
                    mid /= 2;
                } else {
                    mid *= 2;
                    if (mid > highest) break;
                }
                const uint32_t m = static_cast<uint32_t>(mid);
                const uint32_t low = std::min(m, anchor);
                const double fcx = static_cast<double>(low) * 0.9 * 0.5;
                if (0.7 * fcx < 1.5 * fc || static_cast<double>(low) - 1.5 * fcx < 1.5 * fc) continue;
                tRateStage a, b;
                const bool ok = pass == 0 ? makeStage(in, m, fcx, 0, kAudioFileWAV, kAudioFileWAV, &a) &&
                                                makeStage(m, out, fc, job.mode, job.srcType, job.outType, &b)
                                          : makeStage(in, m, fc, job.mode, job.srcType, job.outType, &a) &&
                                                makeStage(m, out, fcx, 0, kAudioFileWAV, kAudioFileWAV, &b);
                if (!ok) continue;
                const double cost = stageCost(a, srcDsd) + stageCost(b, false);
                if (best < 0.0 || cost < best) {
                    best = cost;
                    st[0] = a;
                    st[1] = b;
                }
            }
        }
    }
    return best >= 0.0;
}

}  // namespace

int getGcd(int a, int b) {
    if (a <= 0 || b <= 0) return 0;
    return static_cast<int>(gcd64(static_cast<uint64_t>(a), static_cast<uint64_t>(b)));
}

int getLcm(int a, int b) {
    if (a <= 0 || b <= 0) return 0;
    const uint64_t g = gcd64(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
    const uint64_t l = static_cast<uint64_t>(a) / g * static_cast<uint64_t>(b);
    return l > static_cast<uint64_t>(INT_MAX) ? 0 : static_cast<int>(l);
}

double ratePlanCutoff(uint32_t in, uint32_t out, bool writing) {
    double fc = static_cast<double>(std::min(in, out)) * 0.9 * 0.5;
    // Lowering between multiples of 44100 to a PCM rate keeps 90 % of the
    // output band; everything else is capped by the tables below.
    if (isMultipleOf44100(in) && isMultipleOf44100(out) && in >= out && out < 2822400u) return fc;
    if (writing) {
        if (fc >= 5000000.0)
            fc = 352800.0;
        else if (fc >= 2500000.0)
            fc = 176400.0;
        else if (fc >= 1200000.0)
            fc = 88200.0;
        if (in == 2822400u && out >= 176400u && out < 1411200u) fc = 44100.0;
    } else {
        if (fc >= 5000000.0)
            fc = 1411200.0;
        else if (fc >= 2500000.0)
            fc = 705600.0;
        else if (fc >= 1200000.0)
            fc = 352800.0;
        if (in == 2822400u && out >= 352800u && out < 1411200u) fc = 88200.0;
    }
    return fc;
}

int selectFirOrder(uint32_t mode, uint32_t fc, uint32_t commonRate, uint32_t, uint32_t up, uint32_t srcType,
                   uint32_t outType, int) {
    if (mode == kRatePlanModeFft) return kRatePlanFftTaps;
    if (mode == kRatePlanModeLongFir) return kRatePlanMaxTaps;
    const bool dsdToDsd = isDsdFileType(srcType) && isDsdFileType(outType);
    const uint64_t k = dsdToDsd ? 5 : 20;
    const unsigned s = dsdToDsd ? 1 : 3;
    const uint64_t e = std::max(k * up, (static_cast<uint64_t>(commonRate) << s) / std::max(fc, 1u));
    if (e < 32) return 31;
    for (int length = 63; length <= 8191; length = 2 * length + 1) {
        if (static_cast<uint64_t>(length) + 1 > e) return length;
    }
    return e < 16384 ? 16383 : kRatePlanMaxTaps;
}

uint32_t selectSampleUnit(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t span = b - a;
    const uint32_t unit = c * d;
    return unit == 0 ? span : span - span % unit;
}

// The plan of one method as its rules give it. `transform`: the FFT
// method's filter runs in the frequency domain, else in the time domain
// (ratePlanMake chooses).
static int planMethod(const tRatePlanJob &job, bool transform, tRatePlan *plan) {
    if (job.inRate == 0 || job.outRate == 0) return kRatePlanZeroRate;
    if (job.srcBits == 0 || job.srcChannels == 0 || job.outBits == 0 || job.outChannels == 0) return kRatePlanBadFormat;

    tRatePlan p;
    const bool srcDsd = isDsdFileType(job.srcType);
    const bool dsdToDsd = srcDsd && isDsdFileType(job.outType);

    // The common rate; the frame counts of the whole conversion use it.
    const uint64_t g = gcd64(job.inRate, job.outRate);
    const uint64_t common = job.inRate / g * static_cast<uint64_t>(job.outRate);
    if (common > UINT32_MAX) return kRatePlanRateOutOfRange;
    p.commonRate = static_cast<uint32_t>(common);
    p.up = p.commonRate / job.inRate;
    p.down = p.commonRate / job.outRate;
    p.equalRates = p.up == 1 && p.down == 1;

    p.cutoff = ratePlanCutoff(job.inRate, job.outRate, job.writing);
    p.gain = isDsdFileType(job.outType) ? kRatePlanDsdGain : 1.0;
    // A windowed sinc is a low-pass only when each half of it holds enough
    // of the sinc's zero crossings (one every L / (2 fc) taps). Where the
    // length rule asks for more taps than the method has (a common rate far
    // above the cut-off: the 48 kHz and 44.1 kHz families at large ratios),
    // a filter of the method's length may still keep the band flat (a high
    // cut-off over a 20 kHz band); where it does not, it would lose level
    // (1.8 dB over the whole band with 1.4 crossings: DSD64 of the 48 kHz
    // family to 44.1 kHz) and stop little above the cut-off, and the pair
    // goes in two stages. The unfiltered hold form has no filter to fall
    // short.
    if (!p.equalRates && !job.hold &&
        lengthNeeded(static_cast<uint32_t>(p.cutoff), common, p.up, dsdToDsd) > methodTaps(job.mode) &&
        !keepsBandFlat(static_cast<double>(methodTaps(job.mode)), p.cutoff, common)) {
        if (!chooseStages(job, p.cutoff, p.stage)) return kRatePlanRateOutOfRange;
        p.staged = true;
        p.stage[1].gain = p.gain;
    }

    if (p.equalRates && !job.multiTrack)
        p.taps = 1;
    else if (p.staged)
        p.taps = p.stage[p.stage[1].cutoff == p.cutoff ? 1 : 0].taps;
    else
        p.taps = selectFirOrder(job.mode, static_cast<uint32_t>(p.cutoff), p.commonRate, 0, p.up, job.srcType,
                                job.outType, 0);
    // In the time domain the FFT method's filter keeps its response: its
    // even length is designed with one tap more (decimfir.h), and every
    // tap runs, as in the transform.
    if (job.mode == kRatePlanModeFft && !transform && !p.staged && !p.equalRates) p.taps = 2 * (p.taps / 2) + 1;

    // Where a block reads, so that every output frame keeps its source
    // time exactly. Output i of a filter stage is its sum over the input
    // raised to the common rate from `phase` + i x down frames into the
    // read on; its centre lies half the filter's length later (an even
    // length of the FFT method is designed with one tap more: the centre is
    // taps / 2 either way). Reading therefore starts that delay before the
    // frame the block stands for, rounded up to whole source frames, and
    // the phase takes back what the rounding added. A written DSD output
    // leaves the modulator kRatePlanDsdDelay of its frames late: its
    // outputs are taken that much earlier. The phase and the pre-roll are
    // the job's constants, so blocks that advance by whole steps of up
    // stay on the same grid. The unfiltered hold form takes each output
    // from its own time and reads no pre-roll.
    const int64_t modulatorLag = job.writing && isDsdFileType(job.outType) ? kRatePlanDsdDelay : 0;
    int64_t lead = 0;
    if (p.staged) {
        // Staged: the second stage reads from the first one's first
        // intermediate frame on. With the stages' delays da and db (db less
        // the modulator's lag) at their common rates a_c = m down_a and
        // b_c = m up_b (m the intermediate rate), output i stands for its
        // time when
        //   (lead up_a - a.phase - da) / a_c = (b.phase + db) / b_c,
        // i.e. when the two sides are k down_a / g frames at a_c and
        // k up_b / g frames at b_c, g = gcd(down_a, up_b). The least k that
        // leaves b.phase >= 0 gives b.phase < up_b / g; lead and a.phase
        // follow from the first side.
        tRateStage &a = p.stage[0], &b = p.stage[1];
        const int64_t g = static_cast<int64_t>(gcd64(a.down, b.up));
        const int64_t db = b.taps / 2 - modulatorLag * static_cast<int64_t>(b.down);
        const int64_t k = ceilDiv(db, static_cast<int64_t>(b.up) / g);
        b.phase = static_cast<uint32_t>(k * (static_cast<int64_t>(b.up) / g) - db);
        const int64_t before = k * (static_cast<int64_t>(a.down) / g) + a.taps / 2;  // at the first stage's rate
        lead = ceilDiv(before, a.up);
        a.phase = static_cast<uint32_t>(lead * a.up - before);
        // Source frames beyond a block's advance that its last output reaches
        // through both filters, for any block of the job (a short last one
        // included), with a frame of rounding each way.
        const int64_t midReach = (b.phase + b.taps - 1) / static_cast<int64_t>(b.up) + 1;
        p.reach = (a.phase + a.taps - 1 + a.down * midReach + a.up - 1) / a.up + 2;
    } else {
        if (!p.equalRates && !job.hold) {
            const int64_t d = p.taps / 2 - modulatorLag * static_cast<int64_t>(p.down);
            lead = ceilDiv(d, p.up);
            p.phase = static_cast<uint32_t>(lead * p.up - d);
        }
        p.reach = p.taps;
    }

    if (p.equalRates) {
        if (!job.multiTrack) p.taps = 0;
        p.reach = p.taps;
        p.delay = isDsdFileType(job.outType) ? 0 : p.taps;
    } else if (p.staged) {
        p.delay = p.reach - lead;
    } else {
        p.delay = p.taps / static_cast<int32_t>(p.up) + (dsdToDsd ? kRatePlanDsdDelay : 0);
    }

    // One DSF block holds 32768 frames of each channel: its reads start at
    // a block boundary, so the frames are counted from there.
    p.totalFrames = job.totalFrames;
    if (job.srcType == kAudioFileDSF) {
        p.countBase = job.start - job.start % kRatePlanDsfBlockFrames;
        p.totalFrames -= job.start - p.countBase;
    } else {
        p.countBase = job.start;
    }

    // A DSD source changing rate keeps its whole duration: its filter reads
    // past the end of the range (into the file, or on the silence pattern
    // beyond the file's last frame), so every source frame gives its share
    // of output frames.
    const bool dsdRateChange = srcDsd && !p.equalRates;
    if (dsdRateChange) {
        const int64_t last = std::min(job.end, job.totalFrames);
        p.sourceFrames = last - job.start;
        p.readEnd = p.countBase + p.sourceFrames;
    } else if (job.end + p.delay < job.totalFrames) {
        p.sourceFrames = job.end - job.start;
        p.readEnd = job.end + p.delay;
    } else {
        // The filter's reach runs into the file's end: reading stops there,
        // but the frames converted are still the range's (up to the file's
        // end, both absolute), so that no frame after the out point gets
        // into the output. The DSF total less its start's offset in its
        // block (p.totalFrames) is where reading ends counted from the count
        // base; taking the start off it again would lose that offset, or
        // the whole range, at the end of a DSF.
        p.sourceFrames = std::min(job.end, job.totalFrames) - job.start;
        p.readEnd = p.totalFrames;
    }
    p.plannedOutFrames = p.sourceFrames * static_cast<int64_t>(p.up) / static_cast<int64_t>(p.down);

    if (p.plannedOutFrames > 0) {
        const unsigned __int128 bytes = static_cast<unsigned __int128>(job.outChannels) * job.outBits *
                                        static_cast<uint64_t>(p.plannedOutFrames) / 8;
        p.largeFile = bytes >= kRatePlanLargeFileBytes;
    }

    // A DSD output is packed in whole bytes of each channel: a block that
    // ends inside a byte would leave its packer a partial byte to lose or
    // to misplace. Blocks hold a multiple of 8 output frames, i.e. a multiple
    // of 8 / gcd(up, 8) steps of up output frames.
    const uint64_t byteSteps = isDsdFileType(job.outType) ? 8 / gcd64(p.up, 8) : 1;
    uint64_t readBytes;
    if (p.staged) {
        // Blocks as the last stage's factors give them, in whole steps of its
        // up (its filter phase restarts with every block) whose intermediate
        // frames are whole steps of the first stage's up.
        const tRateStage &a = p.stage[0], &b = p.stage[1];
        const uint64_t outSteps = b.up * (isDsdFileType(job.outType) ? 8 / gcd64(b.up, 8) : 1);
        const uint64_t midPerSteps = outSteps / b.up * b.down;
        const uint64_t unit = outSteps * (a.up / gcd64(a.up, midPerSteps));
        const uint64_t steps = 8 * static_cast<uint64_t>(b.down);
        uint64_t outFrames = steps > kRatePlanBlockBase ? 0 : kRatePlanBlockBase / steps;
        if (job.feedLimit) outFrames = std::min<uint64_t>(outFrames, job.outRate / 80);
        outFrames = std::max<uint64_t>(outFrames - outFrames % unit, unit);
        const uint64_t mid = outFrames / b.up * b.down;
        p.outBlockFrames = static_cast<uint32_t>(outFrames);
        p.inBlockFrames = static_cast<uint32_t>(mid / a.up * a.down);
        readBytes = (static_cast<uint64_t>(p.inBlockFrames) + static_cast<uint64_t>(p.reach)) * job.srcBits *
                    job.srcChannels / 8;
        p.fftSize = 0;
    } else if (job.mode == kRatePlanModeFft && transform) {
        // A block spans a whole number of up x down frames at the common
        // rate, where a source frame and an output frame meet again. The
        // outputs of one transform lie in its last 65536 - taps frames; a
        // block longer than that takes several transforms.
        const uint64_t unit = static_cast<uint64_t>(p.up) * p.down * byteSteps;
        const uint64_t span = kRatePlanFftSize - static_cast<uint64_t>(p.taps);
        uint64_t x = span - span % unit;
        if (x == 0) x = unit;
        p.outBlockFrames = static_cast<uint32_t>(x / p.down);
        p.inBlockFrames = static_cast<uint32_t>(x / p.up);
        const uint64_t readFrames = std::max<uint64_t>(
            kRatePlanFftSize, static_cast<uint64_t>(p.inBlockFrames) + static_cast<uint64_t>(p.taps));
        readBytes = readFrames * job.srcBits * job.srcChannels / 8;
        p.fftSize = kRatePlanFftSize;
    } else {
        const uint64_t steps = 8 * static_cast<uint64_t>(p.down);
        uint64_t outFrames = steps > kRatePlanBlockBase ? 0 : kRatePlanBlockBase / steps;
        if (job.feedLimit) {
            outFrames = std::min<uint64_t>(outFrames, job.outRate / 80);
        } else if (outFrames * p.down % p.up != 0 || outFrames % (p.up * byteSteps) != 0) {
            // A block must advance by exactly the source frames its outputs
            // span, or every block restarts the filter phase a fraction of
            // a frame early and the output drifts (a 48 kHz-family DSD
            // source to a 44.1 kHz-family rate): whole multiples of up.
            const uint64_t unit = static_cast<uint64_t>(p.up) * byteSteps;
            outFrames = std::max<uint64_t>(outFrames - outFrames % unit, unit);
        }
        p.outBlockFrames = static_cast<uint32_t>(outFrames);
        p.inBlockFrames = static_cast<uint32_t>(outFrames * p.down / p.up);
        readBytes = (static_cast<uint64_t>(p.inBlockFrames) + static_cast<uint64_t>(p.taps)) * job.srcBits *
                    job.srcChannels / 8;
        p.fftSize = 0;
    }
    if (p.outBlockFrames == 0 || p.inBlockFrames == 0) return kRatePlanEmptyBlock;
    // The block loop sizes its read buffer and reads with int counts.
    if (readBytes > static_cast<uint64_t>(INT32_MAX) - 0x10000) return kRatePlanBadFormat;
    p.readBytes = static_cast<uint32_t>(readBytes);

    if (!srcDsd) {
        p.preRoll = lead;
        p.readEnd += p.preRoll;
        p.filterDelay = 0;
    } else if (p.equalRates && !job.multiTrack) {
        p.filterDelay = 0;
    } else if (dsdRateChange) {
        // At the file's start the pre-roll reads the silence pattern. The
        // output lags the source by nothing the caller must make up for.
        p.preRoll = lead;
        p.filterDelay = 0;
    } else {
        p.readEnd -= p.taps / static_cast<int32_t>(p.up);
        p.filterDelay = p.taps;
    }
    p.inputFrames = p.readEnd - p.countBase;

    *plan = p;
    return kRatePlanOk;
}

// The FFT method filters at the common rate: a transform of N points gives
// the outputs among its last N - taps frames there, which are few where the
// common rate lies far above the output rate (320 per transform from
// 44.1 kHz to 48 kHz, 19 from DSD128 of the 48 kHz family to 352.8 kHz,
// where the transforms take several hundred times as long as the same
// filter run directly). So the method's filter runs in the frequency domain
// where that costs no more than running it in the time domain, and in the
// time domain elsewhere: the response is the method's either way. A pair
// it takes in two stages runs them in the time domain, the method's filter
// at the stage that holds the cut-off. A job without a filter (equal rates,
// the hold form) is planned as in the time-domain method, and so is a pair
// the method's filter cannot hold even in two stages (no rate of the two
// families; 8,075 Hz to 48 kHz is one).
int ratePlanMake(const tRatePlanJob &job, tRatePlan *plan) {
    if (job.mode != kRatePlanModeFft) return planMethod(job, false, plan);
    tRatePlan transformPlan;
    const int rf = planMethod(job, true, &transformPlan);
    if (rf != kRatePlanOk || transformPlan.equalRates || job.hold) {
        tRatePlanJob direct = job;
        direct.mode = 0;
        tRatePlan directPlan;
        const int rd = planMethod(direct, false, &directPlan);
        if (rd != kRatePlanOk) {
            if (rf == kRatePlanOk) *plan = transformPlan;
            return rf;
        }
        *plan = directPlan;
        return kRatePlanOk;
    }
    tRatePlan timePlan;
    if (transformPlan.staged || planMethod(job, false, &timePlan) != kRatePlanOk ||
        transformCost(transformPlan) <= directCost(timePlan, isDsdFileType(job.srcType)))
        *plan = transformPlan;
    else
        *plan = timePlan;
    return kRatePlanOk;
}
