// The device's DSD stream where it leaves the idle pattern and reaches it
// again, measured from outside. The virtual device's capture is kept from
// each stream's first cycle through PLAY, STOP, a second PLAY, a playback
// that runs to the material's end, the PLAY after it and a change of rate
// (while stopped, and while playing: the window stops the playback and
// waits for it first), for a DSD file at its own rate (whose bits pass
// between the start's join and the stop's) and a PCM file at a DSD rate
// (which the engine modulates as it plays), as DoP words and as native DSD,
// up to the highest rate (DSD512, natively).
//
// Each stream (one per rate chosen) is taken back to its two channels' bits
// (DoP markers dropped), framed by 30 ms of the idle pattern on either side
// (a DAC before and after the stream), and decoded in band by two decoders:
// ffmpeg (the stream as DSDIFF, resampled to 44.1 kHz with a 20 kHz
// cut-off, less its decode of the idle pattern alone) and a numpy FIR of the
// +-1 stream (tests/engine/dsd_inband.py). Around every change-over found in
// the bits (where a channel leaves the idle pattern, joins the source's
// bits, leaves them, reaches the idle pattern) the loudest 1 ms window
// within 5 ms is set against the louder side 5 to 20 ms away; a STOP's
// run-out (from STOP to the idle pattern) is shown against the programme
// 5 to 20 ms before STOP.
//
// The measuring tests print every figure, and fail only when the rig itself
// does or the stream does not keep what it must: a callback that neither
// allocates, locks nor prints (tests/support/rtwatch.h), the programme reaches
// the device, the file's bits unchanged from within the start's render to STOP
// (or to within the end's fade of the material's end), nothing but the idle
// pattern before PLAY, after the stream reaches it and on the stream a rate
// change starts, a STOP over before the material would end, DoP markers that
// alternate, no stretch from STOP (or an end) to the idle pattern of bits that
// alternate for half a millisecond (a burst at half the bit rate, which the
// in-band decoders barely hear). The verdict, on the same session, is the
// click criterion at every change-over: no window more than 6 dB above its
// surroundings, none above -100 dBFS where they are quieter; PLAY's first
// 20 ms against the level the short fade-in allows there; every device buffer
// boundary from STOP (or from before an end) to the idle pattern in 0.1 ms
// windows, where the device hands over to a run-out; over the same stretch
// (and 10 ms on), the residual beside the material's tone under whatever
// envelope fits it within 2 ms, at most the tone's full level less 30 dB (a
// cut, a jump of the level or a burst under loud programme, which the click
// criterion against the louder side does not see); each STOP's fade
// starting within two device buffers, in a fade-in too; a STOP early in a
// fade-in leaving it below full level. STOPs come at set moments and at
// random ones of the first half second (SONVEX_STOP_SEED sets the seed), once with its
// run-out's render held back past the stop's time-out, the device running on
// meanwhile as one in real time would, and twice, for a longer DSD file, with
// a producer late with the stop's render (expected to take longer than its
// ring is ahead, or taking longer than it was placed ahead of the device): the
// fade starts within the ring's lead (and the missed render's time), the
// file's bits pass unchanged to the stop's render, and the STOP is over before
// the file would end. Before those, and in the native session too, a read of
// the file 400 ms slow while the device plays on from the ring, STOP pressed
// during it or soon after (for either file: the fade starts within the read's
// time and a block more), and a file played to its end whose last read is
// 600 ms slow. (A run-out's level
// is not part of the verdict: over a silent file at DSD64 the modulator that
// fades the file's bits out stands a few dB above the file's own silence,
// near -95 dBFS, half way between the change-overs.)
//
// The device runs unpaced and waits for the producer (feed pacing) through
// the STOP's fade too, and for the change-overs the producer renders: a
// real-time device finds the ring as far ahead then as before, and an
// unpaced one that ran it dry would put idle buffers into the fade (each
// gap itself a change-over, heard as a click).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audiofile/dsdifftestutil.h"
#include "devicerig.h"
#include "dsp/dsdchangeover.h"
#include "dsp/dsdjoin.h"
#include "dsp/dsm5th.h"
#include "support/dsdcapture.h"
#include "support/rtwatch.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "support/wavwriter.h"

namespace {

constexpr uint32_t kDsd64 = 2822400, kDsd128 = 5644800, kDsd256 = 11289600, kDsd512 = 22579200;
constexpr uint32_t kRateIndexDsd64 = 16, kRateIndexDsd128 = 17, kRateIndexDsd256 = 18, kRateIndexDsd512 = 19;
constexpr uint32_t kPcmRate = 44100;
constexpr uint32_t kDecodedRate = 44100;
constexpr uint8_t kIdle = 0x96;

// The material: a tone (1 kHz at -6 dBFS on the left, 1.5 kHz at -10.5 dBFS
// on the right) that fades out over 10 ms at kToneEnd, then silence to the
// end. A STOP over programme comes within the tone (after the fade-in has
// spliced into a DSD file's bits, about a third of a second in); a STOP over
// silence comes after the tone, and either is over before the material
// would end by itself.
constexpr double kFileSeconds = 1.2;
constexpr double kToneEnd = 0.6;
constexpr double kStopOverProgramme = 0.45;  // seconds of programme played before STOP
constexpr double kStopOverSilence = 0.7;
constexpr double kToTheEnd = 0.0;
constexpr int kIdleCycles = 3;  // device cycles of the idle pattern around each playback
constexpr int kFrameMs = 30;    // idle pattern framing each stream for the decoders

// The material's tone in each channel: its peak and frequency.
constexpr double kTonePeak[2] = {0.5, 0.3}, kToneHz[2] = {1000.0, 1500.0};

double toneAt(int c, double t, double toneEnd = kToneEnd) {
    if (t >= toneEnd) return 0.0;
    const double ramp = t > toneEnd - 0.01 ? 0.5 - 0.5 * std::cos(M_PI * (toneEnd - t) / 0.01) : 1.0;
    return ramp * kTonePeak[c] * std::sin(2 * M_PI * kToneHz[c] * t);
}

// The material as a DSD file at `rate`, modulated by the library's own
// modulator (its silence is the modulator's, as in a converted file); a
// longer one (seconds, its tone to toneEnd) where a STOP's fade may start a
// ring's lead after STOP.
struct DsdFile {
    std::string path;
    uint32_t rate = 0;
    uint64_t bits = 0;
    std::vector<uint8_t> ch[2];
};

void makeDsdFile(const sxtest::TempDir &dir, uint32_t rate, DsdFile *f, double seconds = kFileSeconds,
                 double toneEnd = kToneEnd) {
    constexpr uint32_t kChunk = 4096;
    f->rate = rate;
    f->bits = uint64_t(seconds * rate) / kChunk * kChunk;
    f->path = dir.file("material" + std::to_string(rate) + "_" + std::to_string(int(seconds * 1000)) + "_" +
                       std::to_string(int(toneEnd * 1000)) + ".dff");
    for (auto &c : f->ch) c.assign(size_t(f->bits / 8), 0);
    classDsm5th dsm;
    dsm.initDsm5thIntegrators(int32_t(rate));
    const double noPattern[2] = {0.0, 0.0};
    std::vector<double> in(2 * kChunk);
    for (uint64_t n0 = 0; n0 < f->bits; n0 += kChunk) {
        for (uint32_t i = 0; i < kChunk; ++i)
            for (int c = 0; c < 2; ++c) in[2 * i + c] = toneAt(c, double(n0 + i) / rate, toneEnd) * double(kDsmFullScale);
        uint8_t *const out[2] = {f->ch[0].data() + n0 / 8, f->ch[1].data() + n0 / 8};
        dsm.dsm5th(out, in.data(), kChunk, 0, noPattern);
    }
    ASSERT_NO_FATAL_FAILURE(
        dfftest::writeDff(f->path, dfftest::param(2, rate), devrig::interleave(f->ch[0], f->ch[1])));
}

// The material as a 24-bit WAV at 44.1 kHz.
std::string makeWav(const sxtest::TempDir &dir, uint64_t *frames) {
    *frames = uint64_t(kFileSeconds * kPcmRate);
    std::vector<int32_t> s;
    for (uint64_t n = 0; n < *frames; ++n)
        for (int c = 0; c < 2; ++c) s.push_back(int32_t(std::lrint(toneAt(c, double(n) / kPcmRate) * 8388607.0)));
    const std::string path = dir.file("material.wav");
    EXPECT_TRUE(sxtest::writeAll(path, sxtest::wavFile(kPcmRate, 24, 2, sxtest::packInts(s, 24))));
    return path;
}

// ---- What the device sent ---------------------------------------------------------------

// One stream: every cycle the device ran at one rate, each channel's DSD
// bits as a DAC takes them.
struct Stream {
    std::string name;
    uint32_t rate = 0;
    bool dop = false;
    uint64_t cycleBits = 0;
    std::vector<uint8_t> ch[2];
    std::vector<uint8_t> markers;  // DoP: both channels' markers, frame by frame
    int64_t bits() const { return int64_t(ch[0].size()) * 8; }
};

// A change-over: where each channel makes it, in its stream's bits (-1
// where the channel does not).
struct ChangeOver {
    std::string what;
    size_t stream = 0;
    int64_t bit[2] = {-1, -1};
};

// A stretch whose course is shown and judged as a whole: a STOP's run-out
// (judged against the programme before `from`), or the first 100 ms after
// PLAY (shown only).
struct Span {
    std::string what;
    size_t stream = 0;
    int64_t from[2] = {-1, -1};
    int64_t to[2] = {-1, -1};
    bool judged = false;
    std::string source;         // PLAY's span: the file played
    bool wholeFadeIn = false;   // PLAY's span: the programme plays on at full level after its fade-in
    bool stopInFadeIn = false;  // PLAY's span: STOP early in the fade-in
    int64_t pureUntil[2] = {-1, -1};  // STOP's span: where the file's bits end, those of a file played as it is
};

struct Session {
    std::vector<Stream> streams;
    int64_t idleFrom = 0;  // the current stream has been on the idle pattern from this bit on
    std::vector<ChangeOver> changes;
    std::vector<Span> spans;
    std::vector<Span> fadeIns;    // from where each PLAY leaves the idle pattern
    std::vector<Span> handOvers;  // from STOP (or before an end) to the idle pattern: its buffer boundaries
    std::vector<Span> stops;      // from STOP to the idle pattern: where the fade starts
    std::vector<std::string> notes;
};

// Appends the cycles captured since the last call to the stream.
void takeInto(Stream &s) {
    tVirtualCapture cap;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_EQ(cap.mDroppedCycles, 0u);
    for (const tVirtualCycleRecord &r : cap.mCycles) {
        ASSERT_EQ(uint64_t(r.mRate) * 16, s.rate);
        ASSERT_EQ(r.mKind, int(s.dop ? kAudioHostDop : kAudioHostDsd));
        if (s.cycleBits == 0) s.cycleBits = uint64_t(r.mFrames) * 16;
    }
    dsdcap::decode(cap, s.dop, s.ch, s.dop ? &s.markers : nullptr);
}

// Puts the device on `rate` as the window does and starts a new stream,
// captured from its first cycle; `cycles` cycles of it run.
void chooseRate(devrig::Rig &rig, Session &ses, uint32_t rate, bool dop, const std::string &name,
                int cycles = kIdleCycles) {
    rig.allow(vdev_cycles());
    vdev_clearCapture();
    ASSERT_TRUE(rig.changeRate(rate));
    Stream s;
    s.name = name;
    s.rate = rate;
    s.dop = dop;
    ses.streams.push_back(std::move(s));
    ses.idleFrom = 0;
    if (cycles > 0) {
        ASSERT_NO_FATAL_FAILURE(rig.run(uint64_t(cycles)));
    }
    ASSERT_NO_FATAL_FAILURE(takeInto(ses.streams.back()));
    ChangeOver c;
    c.what = "stream starts";
    c.stream = ses.streams.size() - 1;
    c.bit[0] = c.bit[1] = 0;
    ses.changes.push_back(c);
}

void endStream(Session &ses) {
    ChangeOver c;
    c.what = "stream ends";
    c.stream = ses.streams.size() - 1;
    c.bit[0] = c.bit[1] = ses.streams.back().bits();
    ses.changes.push_back(c);
}

// The first bit at or after `from` where the channel is not the idle
// pattern; -1 when it stays idle.
int64_t leavesIdle(const std::vector<uint8_t> &ch, int64_t from) {
    for (size_t i = size_t(from / 8); i < ch.size(); ++i)
        if (ch[i] != kIdle) {
            int k = 0;
            while (!(((ch[i] ^ kIdle) << k) & 0x80)) ++k;
            return int64_t(i) * 8 + k;
        }
    return -1;
}

// The bit after the last one in [from, to) that is not the idle pattern;
// -1 when there is none.
int64_t reachesIdle(const std::vector<uint8_t> &ch, int64_t from, int64_t to) {
    for (size_t i = size_t(to / 8); i-- > size_t(from / 8);)
        if (ch[i] != kIdle) {
            int k = 0;
            while (!(((ch[i] ^ kIdle) >> k) & 1)) ++k;
            return int64_t(i) * 8 + 8 - k;
        }
    return -1;
}

// Where the first run of at least `bytes` idle bytes at or after `from`
// starts; -1 when there is none.
int64_t idleRunFrom(const std::vector<uint8_t> &ch, int64_t from, size_t bytes) {
    size_t run = 0;
    for (size_t i = size_t((from + 7) / 8); i < ch.size(); ++i) {
        run = ch[i] == kIdle ? run + 1 : 0;
        if (run == bytes) return int64_t(i + 1 - bytes) * 8;
    }
    return -1;
}

// The longest stretch of bits in [from, to) each unlike the one before.
int64_t longestAlternation(const std::vector<uint8_t> &ch, int64_t from, int64_t to) {
    int64_t best = 0, run = 0;
    for (int64_t b = std::max<int64_t>(from, 0) + 1; b < to; ++b) {
        run = dsdcap::bitAt(ch, b) != dsdcap::bitAt(ch, b - 1) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The source bits [*from, *until) that the output carries unchanged, *lag
// bits later; false when no 1024 source bits of [0, playedBits) occur in
// the output after outFrom. The source carries a tone with the modulator's
// noise, so a stretch of it occurs once.
bool findSourceRun(const std::vector<uint8_t> &out, const std::vector<uint8_t> &src, int64_t outFrom,
                   int64_t playedBits, int64_t *lag, int64_t *from, int64_t *until) {
    const int64_t outBits = int64_t(out.size()) * 8, srcBits = int64_t(src.size()) * 8, len = 1024;
    for (int64_t probe = playedBits / 2; probe + len < playedBits; probe += 4096) {
        for (int64_t start = outFrom; start + len <= outBits; ++start) {
            int64_t k = 0;
            while (k < len && dsdcap::bitAt(out, start + k) == dsdcap::bitAt(src, probe + k)) ++k;
            if (k < len) continue;
            *lag = start - probe;
            int64_t f = probe, u = probe;
            while (f > 0 && f + *lag > 0 && dsdcap::bitAt(out, f - 1 + *lag) == dsdcap::bitAt(src, f - 1)) --f;
            while (u < srcBits && u + *lag < outBits && dsdcap::bitAt(out, u + *lag) == dsdcap::bitAt(src, u)) ++u;
            *from = f;
            *until = u;
            return true;
        }
    }
    return false;
}

struct Play {
    std::string what;
    std::string path;
    uint32_t srcRate;
    uint32_t srcBits;
    uint64_t frames;
    uint32_t rateIndex;
    uint32_t fileType;
    double stopAt;                  // seconds of programme before STOP; kToTheEnd: played to its end
    const DsdFile *pure = nullptr;  // a DSD file at the stream's rate: its bits should pass
    uint32_t newRate = 0;           // not 0: this rate is chosen while it plays (which stops it first)
    const char *newStream = nullptr;
    int heldCycles = 0;  // not 0: the producer holds back the STOP's run-out for this many device cycles
    // A producer late with the STOP's render: it takes each of its stop
    // renders to take this long of a device in real time (0: as it measured
    // the last one), and each takes lateMs of the device's time.
    double lateBelief = 0.0;
    int lateMs = 0;
    // A slow read: the producer's block that reaches slowReadAt seconds of
    // the stream takes slowReadMs of the device's time to come (negative:
    // until the device is -slowReadMs short of the block's end).
    double slowReadAt = 0.0;
    int slowReadMs = 0;
    // The end's render held back: the device finds none it can reach and
    // leaves the file's bits on its own before the last.
    bool endHeld = false;
};

// Adds a change-over of the play to the session.
void addChange(Session &ses, size_t stream, const std::string &what, const int64_t bit[2]) {
    ChangeOver c;
    c.what = what;
    c.stream = stream;
    c.bit[0] = bit[0];
    c.bit[1] = bit[1];
    ses.changes.push_back(c);
}

// The change-overs of one playback in stream `k` from bit `press` on: where
// it leaves the idle pattern, where its bits splice into and out of the
// source's (a DSD file at its own rate), and where it reaches the idle
// pattern, once or (leaving it again) twice; the spans from PLAY and from
// STOP (stopBit, -1 for none).
void findChanges(Session &ses, size_t k, const Play &p, int64_t press, int64_t stopBit) {
    const Stream &s = ses.streams[k];
    const bool toEnd = stopBit < 0;
    int64_t leave[2], reach[2], firstIdle[2], again[2], into[2] = {-1, -1}, outOf[2] = {-1, -1};
    char note[256];
    for (int c = 0; c < 2; ++c) {
        leave[c] = leavesIdle(s.ch[c], press);
        ASSERT_GE(leave[c], 0) << "the programme never left the idle pattern";
        reach[c] = reachesIdle(s.ch[c], press, s.bits());
        // A millisecond of idle bytes counts as having reached the pattern.
        firstIdle[c] = idleRunFrom(s.ch[c], std::max(leave[c], stopBit), s.rate / 8000);
        ASSERT_GE(firstIdle[c], 0) << "the stream never reached the idle pattern";
        again[c] = firstIdle[c] < reach[c] ? leavesIdle(s.ch[c], firstIdle[c]) : -1;
        EXPECT_EQ(again[c], -1) << "the stream left the idle pattern again after it had reached it, channel " << c;
        if (!p.pure) continue;
        int64_t lag = 0, from = 0, until = 0;
        // A STOP before the start's join may leave none of the file's bits
        // unchanged; any that pass are looked for past the join.
        const int64_t joined =
            dsdChangeOverStartFrames(p.pure->rate, int64_t(p.pure->rate) * kDsdChangeOverFadeMs / 1000);
        const bool early = !toEnd && stopBit - press < joined + kDsdJoinWindow;
        int64_t played = std::min<int64_t>(toEnd ? int64_t(p.pure->bits) : stopBit - press, p.pure->bits);
        if (early) played = std::min<int64_t>(joined + 65536, p.pure->bits);
        const bool found = findSourceRun(s.ch[c], p.pure->ch[c], press, played, &lag, &from, &until);
        if (!found && early) {
            ses.notes.push_back(p.what + (c ? ": R" : ": L") + " carries none of the source's bits unchanged");
            continue;
        }
        ASSERT_TRUE(found) << "the source's bits never reach the device unchanged, channel " << c;
        into[c] = from + lag;
        outOf[c] = until + lag;
        std::snprintf(note, sizeof note,
                      "%s: %c carries source bits %lld..%lld unchanged (%.1f..%.1f ms), %lld bits late", p.what.c_str(),
                      c ? 'R' : 'L', (long long)from, (long long)until, from * 1e3 / p.pure->rate,
                      until * 1e3 / p.pure->rate, (long long)(lag - press));
        ses.notes.push_back(note);
        // The programme is the file's own bits between the change-overs:
        // from within the start's render (its fade-in and the join window
        // after it) to STOP, or to within the end's fade (and its join
        // window) of the material's end, which fades to the idle pattern
        // at the last bit.
        const int64_t fade = int64_t(p.pure->rate) * kDsdChangeOverFadeMs / 1000;
        EXPECT_LE(from, dsdChangeOverStartFrames(p.pure->rate, fade) + 64) << "pure output began late, channel " << c;
        if (toEnd) {
            // Left on the device's own: from the buffer in which the late
            // end's latest place began.
            const int64_t before = p.endHeld ? int64_t(p.pure->rate) * kDsdLateEndFadeMs / 1000 + int64_t(s.cycleBits)
                                             : fade;
            EXPECT_GE(until, int64_t(p.pure->bits) - before - kDsdJoinWindow - 64)
                << "pure output broke off before the end's fade, channel " << c;
            // Its last bits are faded, over the shortest fade a late end
            // has at least: not played to the last and cut.
            EXPECT_LT(until, int64_t(p.pure->bits) - int64_t(p.pure->rate) * kDsdLateEndFadeMs / 1000)
                << "the material's last bits were not faded, channel " << c;
            // An end rendered late joins out of the file's bits where the
            // device will not yet be, its fade shorter.
            if (p.slowReadMs < 0) {
                EXPECT_GT(until, int64_t(p.pure->bits) - fade)
                    << "the late end did not keep the file's bits into its whole fade's place, channel " << c;
            }
        } else {
            EXPECT_GE(until + lag, stopBit) << "pure output broke off before STOP, channel " << c;
            // And on to the stop's join out of them, a join window at most
            // before its fade (a stop answered late still plays them to
            // there): judged where the fade's start is known.
        }
    }
    addChange(ses, k, p.what + ": leaves idle (PLAY)", leave);
    if (p.pure) {
        addChange(ses, k, p.what + ": splices into the source's bits", into);
        addChange(ses, k,
                  p.what + (toEnd ? ": splices out of the source's bits (its end)"
                                  : ": splices out of the source's bits (STOP)"),
                  outOf);
    }
    if (again[0] >= 0 || again[1] >= 0) {
        const int64_t first[2] = {again[0] >= 0 ? firstIdle[0] : -1, again[1] >= 0 ? firstIdle[1] : -1};
        addChange(ses, k, p.what + ": first reaches idle", first);
        addChange(ses, k, p.what + ": leaves idle again", again);
    }
    addChange(ses, k, p.what + (toEnd ? ": reaches idle (end of the material)" : ": reaches idle (STOP)"), reach);
    Span in, out;
    in.what = p.what + ": 100 ms from PLAY";
    out.what = p.what + ": run-out from STOP to the idle pattern";
    in.stream = out.stream = k;
    for (int c = 0; c < 2; ++c) {
        in.from[c] = leave[c];
        in.to[c] = std::min(s.bits(), leave[c] + int64_t(s.rate) / 10);
        out.from[c] = stopBit;
        out.to[c] = reach[c];
    }
    ses.spans.push_back(in);
    in.source = p.path;
    in.wholeFadeIn = toEnd || stopBit - std::max(leave[0], leave[1]) > int64_t(s.rate) * 3 / 10;
    // A STOP in the first half of a modulated stream's fade-in.
    in.stopInFadeIn = !toEnd && stopBit - std::max(leave[0], leave[1]) < int64_t(s.rate) / 20;
    for (int c = 0; c < 2; ++c) in.to[c] = reach[c];
    ses.fadeIns.push_back(in);
    out.judged = true;
    if (!toEnd) ses.spans.push_back(out);
    // Where the device hands its stream over to a run-out it plays from
    // its own buffers: from STOP, or the end's last 250 ms.
    Span hand;
    hand.what = p.what + (toEnd ? ": the end's buffer boundaries" : ": STOP's buffer boundaries");
    hand.stream = k;
    for (int c = 0; c < 2; ++c) {
        hand.from[c] = toEnd ? std::max(leave[c], reach[c] - int64_t(s.rate) / 4) : stopBit;
        hand.to[c] = reach[c];
    }
    ses.handOvers.push_back(hand);
    if (!toEnd) {
        out.what = p.what;
        for (int c = 0; c < 2; ++c) out.pureUntil[c] = outOf[c];
        // A STOP whose render is late (a producer slow with it, or in a
        // slow read) is given no more time: the device does not wait for
        // the render and fades on its own.
        ses.stops.push_back(out);
    }
}

// PLAY, a given length of programme, then STOP, the material's end or a
// rate change, and the idle pattern after it; the change-overs found in the
// capture go to the session.
void playAndStop(devrig::Rig &rig, Session &ses, const Play &p) {
    SCOPED_TRACE(p.what);
    const size_t k = ses.streams.size() - 1;
    const bool toEnd = p.stopAt <= 0.0;
    rig.allow(vdev_cycles());
    ASSERT_NO_FATAL_FAILURE(takeInto(ses.streams[k]));
    const int64_t press = ses.streams[k].bits();
    // Everything since the last playback reached the idle pattern (or
    // since the stream's first cycle) is the idle pattern.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(leavesIdle(ses.streams[k].ch[c], ses.idleFrom), -1)
            << "no pure idle cycles before PLAY, channel " << c;
    }
    int64_t stopBit = -1;
    {
        setDsdPureOrNot(true);
        if (p.heldCycles > 0) {
            dsdHandover_holdRenders(true, false);
            rig.setPlayOnWhileQuiet(true);
        }
        if (p.endHeld) dsdHandover_holdRenders(false, true);
        if (p.slowReadMs != 0) {
            const uint32_t rate = ses.streams[k].rate;
            dsdHandover_slowRead(int64_t(p.slowReadAt * rate), int64_t(rate) * p.slowReadMs / 1000);
        }
        engtest::StereoFeedJob job(p.path, p.srcRate, p.srcBits, p.frames, p.rateIndex, 0, p.fileType);
        devrig::Player player(&job.record, &job.info, job.items);
        ASSERT_TRUE(player.started());
        rig.setFeedPacing(true);
        // A late or slow producer is otherwise quick: the ring is full
        // before, and again soon after.
        rig.setPlayOnFullRing(p.lateMs > 0 || p.slowReadMs != 0);
        if (!toEnd) {
            Stream &s = ses.streams[k];
            ASSERT_NO_FATAL_FAILURE(rig.run(uint64_t(std::ceil(p.stopAt * s.rate / double(s.cycleBits)))));
            ASSERT_NO_FATAL_FAILURE(takeInto(s));
            stopBit = s.bits();
            // A rate chosen while playing stops as STOP does: the window
            // presses it and waits for the playback's jobs to end before it
            // sets the device up for the new rate.
            player.stop();
            if (p.lateMs > 0) dsdHandover_lateStops(p.lateBelief, int64_t(s.rate) * p.lateMs / 1000);
            if (p.heldCycles > 0) {
                // A late producer: the device fades out and plays its own
                // modulator over silence, past the stop's time-out, until
                // the run-out comes.
                ASSERT_NO_FATAL_FAILURE(rig.run(uint64_t(p.heldCycles)));
                EXPECT_EQ(engine().engineStatus.load(), kEnginePlaying)
                    << "the stop was cut while the device waited for its run-out";
                rig.setPlayOnWhileQuiet(false);
                dsdHandover_holdRenders(false, false);
            }
        }
        rig.setHoldWhenStopped(true);
        rig.allow(UINT64_MAX);
        const bool held = rig.waitHeld();
        rig.setPlayOnFullRing(false);
        dsdHandover_lateStops(0.0, 0);
        dsdHandover_slowRead(-1, 0);
        if (p.endHeld) dsdHandover_holdRenders(false, false);
        ASSERT_TRUE(held);
        ASSERT_TRUE(player.finished());
        rig.setHoldWhenStopped(false);
        rig.setFeedPacing(false);
        rig.allow(vdev_cycles());
    }
    // The player's end asked for a stop once more; the next PLAY would drop it.
    gAudioThread_clearStopRequest();
    ASSERT_NO_FATAL_FAILURE(rig.run(kIdleCycles));
    ASSERT_NO_FATAL_FAILURE(takeInto(ses.streams.back()));

    const Stream &s = ses.streams[k];
    char note[256];
    if (toEnd)
        std::snprintf(note, sizeof note, "%s: PLAY at %.1f ms of the stream, played to its end", p.what.c_str(),
                      press * 1e3 / s.rate);
    else
        std::snprintf(note, sizeof note, "%s: PLAY at %.1f ms, %s at %.1f ms of the stream", p.what.c_str(),
                      press * 1e3 / s.rate, p.newRate ? "rate change" : "STOP", stopBit * 1e3 / s.rate);
    ses.notes.push_back(note);
    ASSERT_NO_FATAL_FAILURE(findChanges(ses, k, p, press, stopBit));
    // A STOP is measured as a STOP only when it is over well before the
    // material would have ended by itself.
    const int64_t materialEnd = press + int64_t(double(p.frames) * s.rate / p.srcRate);
    if (!toEnd && p.heldCycles == 0)
        for (int c = 0; c < 2; ++c) {
            ASSERT_LT(reachesIdle(s.ch[c], press, s.bits()) + int64_t(s.rate) / 50, materialEnd)
                << "the material ended before the STOP did";
        }
    ses.idleFrom = s.bits();
    if (p.newRate) {
        endStream(ses);
        ASSERT_NO_FATAL_FAILURE(chooseRate(rig, ses, p.newRate, true, p.newStream));
        // What the new stream carries of the playback's end, if anything.
        const Stream &n = ses.streams.back();
        for (int c = 0; c < 2; ++c) {
            const int64_t b = leavesIdle(n.ch[c], 0);
            std::snprintf(note, sizeof note, "%s: %c on the new stream: %s", p.what.c_str(), c ? 'R' : 'L',
                          b < 0 ? "the idle pattern throughout" : "leaves the idle pattern");
            ses.notes.push_back(note);
            EXPECT_LT(b, 0) << "the new stream carries something of the playback before it, channel " << c;
            if (b >= 0) {
                const int64_t bits[2] = {c == 0 ? b : -1, c == 1 ? b : -1};
                const int64_t ends[2] = {c == 0 ? reachesIdle(n.ch[0], 0, n.bits()) : -1,
                                         c == 1 ? reachesIdle(n.ch[1], 0, n.bits()) : -1};
                addChange(ses, ses.streams.size() - 1, p.what + ": leaves idle on the new stream", bits);
                addChange(ses, ses.streams.size() - 1, p.what + ": reaches idle on the new stream", ends);
            }
        }
    }
}

// ---- Decoding in band -------------------------------------------------------------------

void readF64(const std::string &path, std::vector<double> out[2]) {
    const std::vector<uint8_t> b = sxtest::readAll(path);
    for (size_t i = 0; i + 16 <= b.size(); i += 16)
        for (size_t c = 0; c < 2; ++c) {
            double v;
            std::memcpy(&v, &b[i + 8 * c], 8);
            out[c].push_back(v);
        }
}

// A stream's channels as each decoder has them at 44.1 kHz, from the start
// of the idle pattern framing it (`frame` bits before the stream's first).
struct Decoded {
    std::vector<double> ffmpeg[2];
    std::vector<double> numpy[2];
    int ffmpegLag = 0;  // samples ffmpeg's output runs late
    int64_t frame = 0;
};

// Both decoders over every stream of the session, each in one run.
void decodeSession(const sxtest::TempDir &dir, const Session &ses, std::vector<Decoded> *out) {
    out->assign(ses.streams.size(), Decoded());
    std::string ff = "ffmpeg -v error -y", ffOut, py = sxtest::pythonScript("tests/engine/dsd_inband.py");
    for (size_t k = 0; k < ses.streams.size(); ++k) {
        const Stream &s = ses.streams[k];
        const size_t frameBytes = size_t(s.rate) / 8 * kFrameMs / 1000;
        (*out)[k].frame = int64_t(frameBytes) * 8;
        std::vector<uint8_t> ch[2];
        for (int c = 0; c < 2; ++c) {
            ch[c].assign(frameBytes, kIdle);
            ch[c].insert(ch[c].end(), s.ch[c].begin(), s.ch[c].end());
            ch[c].insert(ch[c].end(), frameBytes, kIdle);
        }
        const std::vector<uint8_t> raw = devrig::interleave(ch[0], ch[1]);
        const std::string base = dir.file("stream" + std::to_string(k));
        ASSERT_TRUE(sxtest::writeAll(base + ".raw", raw));
        ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(base + ".dff", dfftest::param(2, s.rate), raw));
        // ffmpeg's decode of the idle pattern is no silence sample by sample
        // (nor at its start): the same length of it alone is taken away.
        ASSERT_NO_FATAL_FAILURE(
            dfftest::writeDff(base + "idle.dff", dfftest::param(2, s.rate), std::vector<uint8_t>(raw.size(), kIdle)));
        for (const char *f : {".dff", "idle.dff"}) {
            ff += " -i '" + base + f + "'";
            ffOut += " -map " + std::to_string(2 * k + (f[0] == '.' ? 0 : 1)) +
                     ":a -af aresample=" + std::to_string(kDecodedRate) +
                     ":cutoff=0.907 -ac 2 -f f64le -acodec pcm_f64le '" + base + f + ".f64'";
        }
        py += " " + std::to_string(s.rate) + " '" + base + ".raw' '" + base + ".np.f64'";
    }
    ASSERT_EQ(std::system((ff + ffOut + " 2>/dev/null").c_str()), 0) << ff + ffOut;
    ASSERT_EQ(std::system(py.c_str()), 0) << py;
    for (size_t k = 0; k < ses.streams.size(); ++k) {
        const std::string base = dir.file("stream" + std::to_string(k));
        Decoded &d = (*out)[k];
        std::vector<double> idle[2];
        readF64(base + ".dff.f64", d.ffmpeg);
        readF64(base + "idle.dff.f64", idle);
        readF64(base + ".np.f64", d.numpy);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(d.ffmpeg[c].size(), idle[c].size());
            ASSERT_GT(d.numpy[c].size(), size_t(kDecodedRate) * 2 * kFrameMs / 1000);
            for (size_t i = 0; i < idle[c].size(); ++i) d.ffmpeg[c][i] -= idle[c][i];
        }
        // ffmpeg's delay: where the two decodes agree best, within less than
        // half the tone's period (44.1 samples).
        double best = -1.0;
        const std::vector<double> &a = d.ffmpeg[0], &b = d.numpy[0];
        for (int lag = -16; lag <= 16; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = 16; i + 16 < std::min(a.size(), b.size()); ++i) {
                const double x = a[size_t(int64_t(i) + lag)], y = b[i];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            const double r = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
            if (r > best) {
                best = r;
                d.ffmpegLag = lag;
            }
        }
    }
}

// ---- Levels ------------------------------------------------------------------------------

constexpr int kNear = 5;   // ms either side that belong to a change-over
constexpr int kSide = 20;  // ms either side that its surroundings reach to
constexpr double kExcessDb = 6.0;
constexpr double kQuietDb = -100.0;

double dB(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -300.0; }

// The loudest sample of x over the stream's bits [a, b) (bit 0 the stream's
// first; the framing and ffmpeg's lag taken into account); -1 when the
// range lies outside the decode.
double peak(const std::vector<double> &x, const Decoded &d, int lag, uint32_t rate, double a, double b) {
    const double t0 = double(d.frame) / rate;
    const int64_t i0 = int64_t(std::llround((t0 + a / rate) * kDecodedRate)) + lag;
    const int64_t i1 = int64_t(std::llround((t0 + b / rate) * kDecodedRate)) + lag;
    double m = -1.0;
    for (int64_t i = std::max<int64_t>(i0, 0); i < i1 && i < int64_t(x.size()); ++i)
        m = std::max(m, std::fabs(x[size_t(i)]));
    return m;
}

// 1 ms window peaks around bit `at`, from -kSide ms to +kSide ms.
std::vector<double> windowsAround(const std::vector<double> &x, const Decoded &d, int lag, int64_t at, uint32_t rate) {
    std::vector<double> w;
    const double ms = rate / 1000.0;
    for (int i = -kSide; i < kSide; ++i) w.push_back(peak(x, d, lag, rate, at + i * ms, at + (i + 1) * ms));
    return w;
}

struct Verdict {
    double nearDb = -300.0;  // the loudest window of the change-over (or run-out)
    int nearAt = 0;          // its start, ms from the change-over
    double beforeDb = -300.0, afterDb = -300.0;
    double sideDb = -300.0;  // the louder side
    bool clicks = false;
};

Verdict judgeWindows(const std::vector<double> &w) {
    Verdict v;
    auto at = [&](int ms) { return w[size_t(ms + kSide)]; };
    for (int i = -kNear; i < kNear; ++i)
        if (at(i) >= 0.0 && dB(at(i)) > v.nearDb) {
            v.nearDb = dB(at(i));
            v.nearAt = i;
        }
    for (int i = -kSide; i < -kNear; ++i)
        if (at(i) >= 0.0) v.beforeDb = std::max(v.beforeDb, dB(at(i)));
    for (int i = kNear; i < kSide; ++i)
        if (at(i) >= 0.0) v.afterDb = std::max(v.afterDb, dB(at(i)));
    v.sideDb = std::max(v.beforeDb, v.afterDb);
    v.clicks = v.nearDb > std::max(v.sideDb + kExcessDb, kQuietDb);
    return v;
}

struct Measured {
    std::string where;
    Verdict v;
    bool changeOver = true;  // a change-over's windows (the verdict), else a run-out's course (shown)
    // A STOP's answer (changeOver false): device buffers from STOP to where
    // its fade starts (-1: it never does), and the bound it must keep.
    double fadeBuffers = -2.0;
    double fadeBound = 0.0;  // in buffers
};

std::string verdictText(const Verdict &v) {
    char b[160];
    std::snprintf(b, sizeof b, "%7.1f dBFS at %+3d ms, sides %7.1f / %7.1f, %+6.1f dB%s", v.nearDb, v.nearAt,
                  v.beforeDb, v.afterDb, v.nearDb - v.sideDb, v.clicks ? " CLICK" : "      ");
    return b;
}

std::string levelsText(const std::vector<double> &w, int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) {
        const double v = w[size_t(i + kSide)];
        s += (i == 0 ? " |" : " ") + std::to_string(v < 0 ? 0 : std::max(-199, int(std::lround(dB(v)))));
    }
    return s;
}

// PLAY's first 20 ms against the level the programme should have there
// under the short fade-in: no 1 ms window more than 6 dB above the
// programme's full level (fullDb) scaled by the fade's gain at the window's
// end. A PLAY that skipped its fade-in meets its programme at full level in
// the first window.
constexpr int kFadeInMs = 20;
constexpr double kStoppedFadeInDb = 1.5;
// The programme's full level after a PLAY: its loudest window 150 to 250 ms
// on, after the fade-in.
double fullLevel(const std::vector<double> &x, const Decoded &d, int lag, uint32_t rate, int64_t leave) {
    const double ms = rate / 1000.0;
    return dB(peak(x, d, lag, rate, leave + 150 * ms, leave + 250 * ms));
}
Verdict judgeFadeIn(const std::vector<double> &x, const Decoded &d, int lag, uint32_t rate, int64_t leave,
                    double fullDb) {
    const double ms = rate / 1000.0;
    Verdict v;
    v.afterDb = fullDb;
    double worst = -300.0;
    for (int i = 0; i < kFadeInMs; ++i) {
        const double l = dB(peak(x, d, lag, rate, leave + i * ms, leave + (i + 1) * ms));
        const double allowed = v.afterDb + dB(double(i + 1) / double(kDsdChangeOverFadeMs));
        if (l - allowed > worst) {
            worst = l - allowed;
            v.nearDb = l;
            v.nearAt = i;
            v.beforeDb = v.sideDb = allowed;
        }
    }
    v.clicks = worst > kExcessDb;
    return v;
}

// Every device buffer boundary in [from, to) at 0.1 ms: the loudest 0.1 ms
// window within 0.3 ms of the boundary against the louder side, 1 to 3 ms
// away, with the click criterion. A run-out taken over at a buffer's start
// that steps the modulator shows as an impulse a few tenths of a
// millisecond long, which a 1 ms window dilutes among its sides.
constexpr int kTenthsNear = 3, kTenthsSideFrom = 10, kTenthsSideTo = 30;
std::vector<std::pair<int64_t, Verdict>> judgeBoundaries(const std::vector<double> &x, const Decoded &d, int lag,
                                                         const Stream &s, int64_t from, int64_t to) {
    std::vector<std::pair<int64_t, Verdict>> out;
    if (s.cycleBits == 0) return out;
    const double tenth = s.rate / 10000.0;
    for (int64_t b = (from + int64_t(s.cycleBits) - 1) / int64_t(s.cycleBits) * int64_t(s.cycleBits); b < to;
         b += int64_t(s.cycleBits)) {
        Verdict v;
        for (int i = -kTenthsNear; i < kTenthsNear; ++i) {
            const double l = dB(peak(x, d, lag, s.rate, b + i * tenth, b + (i + 1) * tenth));
            if (l > v.nearDb) {
                v.nearDb = l;
                v.nearAt = i;
            }
        }
        v.beforeDb = dB(peak(x, d, lag, s.rate, b - kTenthsSideTo * tenth, b - kTenthsSideFrom * tenth));
        v.afterDb = dB(peak(x, d, lag, s.rate, b + kTenthsSideFrom * tenth, b + kTenthsSideTo * tenth));
        v.sideDb = std::max(v.beforeDb, v.afterDb);
        v.clicks = v.nearDb > std::max(v.sideDb + kExcessDb, kQuietDb);
        out.emplace_back(b, v);
    }
    return out;
}

// Where a STOP's fade starts, from the capture: the first 1 ms window after
// STOP 0.5 dB under the loudest one since 20 ms before it (a linear fade
// over kDsdChangeOverFadeMs is 0.5 dB down 5.6 ms in); -1 when none is.
constexpr double kFadeDropDb = 0.5;
constexpr double kFadeBoundBuffers = 2.0;
constexpr int kFadeDropMs = 10;
int64_t fadeStart(const std::vector<double> &x, const Decoded &d, uint32_t rate, int64_t stop, int64_t to) {
    const double ms = rate / 1000.0;
    double loudest = dB(peak(x, d, 0, rate, stop - 20 * ms, stop));
    for (double b = double(stop); b + ms <= double(to); b += ms) {
        const double l = dB(peak(x, d, 0, rate, b, b + ms));
        if (l < loudest - kFadeDropDb) return int64_t(b);
        loudest = std::max(loudest, l);
    }
    return -1;
}

// What a change-over left of the programme beside the programme itself:
// the decode of a channel in windows of kResidualMs, each fitted by the
// channel's tone under an envelope free to move within the window as a
// parabola (its level, slope and bend; the tone's phase free). A fade, a
// fade-in left for a fade-out, the tone's own end are fitted whole; what is
// left is the change-over's fault: a cut, a jump of the level, a click or a
// burst under loud programme, where the click criterion (against the
// louder side) cannot see it. Judged against the tone's full level less
// kResidualUnderToneDb, and on past the span's end (where the stream
// reaches the idle pattern) by kResidualPastMs, where a cut into it shows;
// the loudest residual sample of the span, dBFS, and its place in ms from
// the span's start.
constexpr double kResidualMs = 2.0, kResidualPastMs = 10.0;
constexpr double kResidualUnderToneDb = 30.0;
std::pair<double, double> residualOf(const std::vector<double> &x, const Decoded &d, int lag, uint32_t rate, int ch,
                                     int64_t from, int64_t to) {
    constexpr int kTerms = 6;
    const double t0 = double(d.frame) / rate;
    const int64_t i0 = int64_t(std::llround((t0 + double(from) / rate) * kDecodedRate)) + lag;
    const int64_t i1 = int64_t(std::llround((t0 + double(to) / rate + kResidualPastMs / 1000.0) * kDecodedRate)) + lag;
    const int n = int(std::lround(kResidualMs * kDecodedRate / 1000.0));
    const double w = 2.0 * M_PI * kToneHz[ch] / kDecodedRate;
    std::pair<double, double> worst{-300.0, 0.0};
    for (int64_t a = std::max<int64_t>(i0, 0); a + n <= std::min<int64_t>(i1, int64_t(x.size())); a += n) {
        auto basis = [&](int64_t i, double *phi) {
            const double tau = 2.0 * double(i - a) / double(n - 1) - 1.0, sn = std::sin(w * double(i)),
                         cs = std::cos(w * double(i));
            phi[0] = sn, phi[1] = cs, phi[2] = tau * sn, phi[3] = tau * cs, phi[4] = tau * tau * sn,
            phi[5] = tau * tau * cs;
        };
        double m[kTerms][kTerms + 1] = {};
        for (int64_t i = a; i < a + n; ++i) {
            double phi[kTerms];
            basis(i, phi);
            for (int r = 0; r < kTerms; ++r) {
                for (int c = 0; c < kTerms; ++c) m[r][c] += phi[r] * phi[c];
                m[r][kTerms] += phi[r] * x[size_t(i)];
            }
        }
        // The normal equations, by elimination with the largest pivot.
        for (int c = 0; c < kTerms; ++c) {
            int p = c;
            for (int r = c + 1; r < kTerms; ++r)
                if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
            for (int k = 0; k <= kTerms; ++k) std::swap(m[c][k], m[p][k]);
            for (int r = 0; r < kTerms; ++r) {
                if (r == c || m[c][c] == 0.0) continue;
                const double f = m[r][c] / m[c][c];
                for (int k = c; k <= kTerms; ++k) m[r][k] -= f * m[c][k];
            }
        }
        for (int64_t i = a; i < a + n; ++i) {
            double phi[kTerms], fit = 0.0;
            basis(i, phi);
            for (int r = 0; r < kTerms; ++r) fit += m[r][r] != 0.0 ? phi[r] * m[r][kTerms] / m[r][r] : 0.0;
            const double l = dB(std::fabs(x[size_t(i)] - fit));
            if (l > worst.first) worst = {l, double(i - i0) * 1000.0 / kDecodedRate};
        }
    }
    return worst;
}

// Prints and returns the figures of every change-over and run-out of the
// session.
std::vector<Measured> measure(const char *title, const Session &ses, const std::vector<Decoded> &dec) {
    std::vector<Measured> all;
    std::printf("%s\n", title);
    for (const std::string &n : ses.notes) std::printf("  %s\n", n.c_str());
    for (size_t k = 0; k < ses.streams.size(); ++k)
        std::printf("  stream %zu, %s: %.1f ms; ffmpeg's decode %d samples late\n", k, ses.streams[k].name.c_str(),
                    ses.streams[k].bits() * 1e3 / ses.streams[k].rate, dec[k].ffmpegLag);
    std::printf(
        "  Change-overs: the loudest 1 ms window within 5 ms, the sides 5-20 ms before / after, the excess "
        "(ffmpeg | numpy)\n");
    for (const ChangeOver &c : ses.changes) {
        const Stream &s = ses.streams[c.stream];
        const Decoded &d = dec[c.stream];
        for (int ch = 0; ch < 2; ++ch) {
            if (c.bit[ch] < 0) continue;
            const std::vector<double> wf = windowsAround(d.ffmpeg[ch], d, d.ffmpegLag, c.bit[ch], s.rate);
            const std::vector<double> wn = windowsAround(d.numpy[ch], d, 0, c.bit[ch], s.rate);
            const Verdict vf = judgeWindows(wf), vn = judgeWindows(wn);
            const std::string where = s.name + " | " + c.what + (ch ? " R" : " L");
            std::printf("  %-84s %s | %s\n", where.c_str(), verdictText(vf).c_str(), verdictText(vn).c_str());
            if (vf.clicks || vn.clicks)
                std::printf("      numpy 1 ms peaks -10..+20 ms (dBFS):%s\n", levelsText(wn, -10, kSide).c_str());
            all.push_back({where + " (ffmpeg)", vf});
            all.push_back({where + " (numpy)", vn});
        }
    }
    std::printf(
        "  Spans in 5 ms steps, the loudest 1 ms window of each (numpy, dBFS); a run-out is set against the "
        "programme 5-20 ms before STOP\n");
    for (const Span &sp : ses.spans) {
        const Stream &s = ses.streams[sp.stream];
        const Decoded &d = dec[sp.stream];
        const double ms = s.rate / 1000.0;
        for (int ch = 0; ch < 2; ++ch) {
            std::string text;
            for (double b = double(sp.from[ch]); b < double(sp.to[ch]); b += 5 * ms)
                text += " " + std::to_string(
                                  std::max(-199, int(std::lround(dB(peak(d.numpy[ch], d, 0, s.rate, b,
                                                                         std::min(b + 5 * ms, double(sp.to[ch]))))))));
            const std::string where = s.name + " | " + sp.what + (ch ? " R" : " L");
            std::printf("  %s, %.1f ms:%s\n", where.c_str(), (sp.to[ch] - sp.from[ch]) / ms, text.c_str());
            if (!sp.judged) continue;
            for (int dd = 0; dd < 2; ++dd) {
                const std::vector<double> &x = dd == 0 ? d.ffmpeg[ch] : d.numpy[ch];
                const int lag = dd == 0 ? d.ffmpegLag : 0;
                Verdict v;
                const double before = peak(x, d, lag, s.rate, sp.from[ch] - kSide * ms, sp.from[ch] - kNear * ms);
                v.beforeDb = v.sideDb = dB(before);
                for (double b = double(sp.from[ch]); b + ms <= double(sp.to[ch]); b += ms) {
                    const double l = dB(peak(x, d, lag, s.rate, b, b + ms));
                    if (l > v.nearDb) {
                        v.nearDb = l;
                        v.nearAt = int((b - sp.from[ch]) / ms);
                    }
                }
                v.clicks = v.nearDb > std::max(v.sideDb + kExcessDb, kQuietDb);
                std::printf("      %s: %s\n", dd == 0 ? "ffmpeg" : "numpy ", verdictText(v).c_str());
                all.push_back({where + (dd == 0 ? " (ffmpeg)" : " (numpy)"), v, false});
            }
        }
    }
    std::printf(
        "  PLAY's first %d ms: the 1 ms window furthest over the programme's level under the fade-in (dBFS at ms; "
        "sides: that level there / the programme's; the excess over that level)\n",
        kFadeInMs);
    // The programme's full level, from the PLAYs of the same file that play
    // on past their fade-in (a STOP during the fade-in leaves none).
    std::map<std::string, double> full;
    auto key = [](const Span &sp, int ch, int decoder) {
        return sp.source + "|" + std::to_string(ch) + "|" + std::to_string(decoder);
    };
    for (const Span &sp : ses.fadeIns)
        for (int ch = 0; ch < 2 && sp.wholeFadeIn; ++ch) {
            const Stream &s = ses.streams[sp.stream];
            const Decoded &d = dec[sp.stream];
            for (int k = 0; k < 2; ++k) {
                const double l = k == 0 ? fullLevel(d.ffmpeg[ch], d, d.ffmpegLag, s.rate, sp.from[ch])
                                        : fullLevel(d.numpy[ch], d, 0, s.rate, sp.from[ch]);
                const auto it = full.find(key(sp, ch, k));
                full[key(sp, ch, k)] = it == full.end() ? l : std::max(it->second, l);
            }
        }
    for (const Span &sp : ses.fadeIns)
        for (int ch = 0; ch < 2; ++ch) {
            const Stream &s = ses.streams[sp.stream];
            const Decoded &d = dec[sp.stream];
            if (!full.count(key(sp, ch, 0)) || !full.count(key(sp, ch, 1))) {
                ADD_FAILURE() << sp.what << ": no PLAY of its file plays on past the fade-in";
                continue;
            }
            const Verdict vf = judgeFadeIn(d.ffmpeg[ch], d, d.ffmpegLag, s.rate, sp.from[ch], full[key(sp, ch, 0)]);
            const Verdict vn = judgeFadeIn(d.numpy[ch], d, 0, s.rate, sp.from[ch], full[key(sp, ch, 1)]);
            const std::string where = s.name + " | " + sp.what + (ch ? " R" : " L");
            std::printf("  %-84s %s | %s\n", where.c_str(), verdictText(vf).c_str(), verdictText(vn).c_str());
            all.push_back({where + " fade-in (ffmpeg)", vf});
            all.push_back({where + " fade-in (numpy)", vn});
            if (!sp.stopInFadeIn) continue;
            // The device leaves the fade-in for its fade-out: the programme
            // never reaches its full level.
            Verdict v;
            v.nearDb = dB(peak(d.numpy[ch], d, 0, s.rate, double(sp.from[ch]), double(sp.to[ch])));
            v.afterDb = full[key(sp, ch, 1)];
            v.beforeDb = v.sideDb = v.afterDb - kStoppedFadeInDb;
            v.clicks = v.nearDb > v.sideDb;
            std::printf("  %-84s %s (STOP in the fade-in: its loudest window against the full level less %.1f dB)\n",
                        where.c_str(), verdictText(v).c_str(), kStoppedFadeInDb);
            all.push_back({where + " stopped in the fade-in (numpy)", v});
        }
    std::printf("  STOP: where its fade starts (the level 0.5 dB down) and where it reaches the idle pattern\n");
    for (const Span &sp : ses.stops)
        for (int ch = 0; ch < 2; ++ch) {
            const Stream &s = ses.streams[sp.stream];
            const int64_t f = fadeStart(dec[sp.stream].numpy[ch], dec[sp.stream], s.rate, sp.from[ch], sp.to[ch]);
            const double buffer = double(s.cycleBits);
            Measured m{s.name + " | " + sp.what + (ch ? " R" : " L"), Verdict(), false};
            m.fadeBuffers = f < 0 ? -1.0 : double(f - sp.from[ch]) / buffer;
            m.fadeBound = kFadeBoundBuffers + double(s.rate) * kFadeDropMs / 1000 / buffer;
            all.push_back(m);
            // The fade is 0.5 dB down a few milliseconds after it starts,
            // and it starts where the join window after the join ends.
            if (sp.pureUntil[ch] >= 0 && f >= 0) {
                EXPECT_GE(sp.pureUntil[ch], f - kDsdJoinWindow - int64_t(s.rate) / 100)
                    << m.where << ": the file's bits broke off before the stop's join";
            }
            std::printf(
                "  %s | %s %c: fade starts %s%.1f ms (%.2f buffers) after STOP, idle %.1f ms (%.2f buffers) after\n",
                s.name.c_str(), sp.what.c_str(), ch ? 'R' : 'L', f < 0 ? "never, " : "",
                (f - sp.from[ch]) * 1e3 / s.rate, (f - sp.from[ch]) / buffer, (sp.to[ch] - sp.from[ch]) * 1e3 / s.rate,
                (sp.to[ch] - sp.from[ch]) / buffer);
        }
    std::printf(
        "  Device buffer boundaries from STOP or before an end to the idle pattern: the loudest 0.1 ms window "
        "within 0.3 ms, the sides 1-3 ms away (ms from the boundary x 10)\n");
    for (const Span &sp : ses.handOvers)
        for (int ch = 0; ch < 2; ++ch) {
            const Stream &s = ses.streams[sp.stream];
            const Decoded &d = dec[sp.stream];
            const auto vf = judgeBoundaries(d.ffmpeg[ch], d, d.ffmpegLag, s, sp.from[ch], sp.to[ch]);
            const auto vn = judgeBoundaries(d.numpy[ch], d, 0, s, sp.from[ch], sp.to[ch]);
            for (size_t i = 0; i < vf.size() && i < vn.size(); ++i) {
                char at[64];
                std::snprintf(at, sizeof at, " at %.1f ms%s", vf[i].first * 1e3 / s.rate, ch ? " R" : " L");
                const std::string where = s.name + " | " + sp.what + at;
                std::printf("  %-84s %s | %s\n", where.c_str(), verdictText(vf[i].second).c_str(),
                            verdictText(vn[i].second).c_str());
                all.push_back({where + " (ffmpeg)", vf[i].second});
                all.push_back({where + " (numpy)", vn[i].second});
            }
        }
    std::printf("  STOP and end: the residual beside the tone under its envelope, %.0f ms windows (dBFS at ms from "
                "the span's start; the bound: the tone's full level less %.0f dB)\n",
                kResidualMs, kResidualUnderToneDb);
    for (const Span &sp : ses.handOvers)
        for (int ch = 0; ch < 2; ++ch) {
            const Stream &s = ses.streams[sp.stream];
            const Decoded &d = dec[sp.stream];
            const double bound = dB(kTonePeak[ch]) - kResidualUnderToneDb;
            Verdict v[2];
            for (int k = 0; k < 2; ++k) {
                const auto r = k == 0 ? residualOf(d.ffmpeg[ch], d, d.ffmpegLag, s.rate, ch, sp.from[ch], sp.to[ch])
                                      : residualOf(d.numpy[ch], d, 0, s.rate, ch, sp.from[ch], sp.to[ch]);
                v[k].nearDb = r.first;
                v[k].nearAt = int(r.second);
                v[k].beforeDb = v[k].afterDb = v[k].sideDb = bound;
                v[k].clicks = r.first > bound;
            }
            const std::string where = s.name + " | " + sp.what + ": residual" + (ch ? " R" : " L");
            std::printf("  %-84s %s | %s\n", where.c_str(), verdictText(v[0]).c_str(), verdictText(v[1]).c_str());
            all.push_back({where + " (ffmpeg)", v[0]});
            all.push_back({where + " (numpy)", v[1]});
        }
    // No run-out oscillates at half the bit rate (a burst of 0xAA bytes):
    // the modulator over silence alternates for some 80 bits at most.
    std::printf("  STOP and end: the longest stretch of alternating bits from STOP (or the end) to the idle pattern\n");
    for (const Span &sp : ses.handOvers)
        for (int ch = 0; ch < 2; ++ch) {
            const Stream &s = ses.streams[sp.stream];
            const int64_t run = longestAlternation(s.ch[ch], sp.from[ch], sp.to[ch]);
            std::printf("  %s | %s %c: %lld bits (%.3f ms)\n", s.name.c_str(), sp.what.c_str(), ch ? 'R' : 'L',
                        (long long)run, run * 1e3 / s.rate);
            EXPECT_LT(run, int64_t(s.rate) / 2000)
                << s.name << " | " << sp.what << (ch ? " R" : " L") << ": the run-out oscillates at half the bit rate";
        }
    std::fflush(stdout);
    return all;
}

// ---- The sessions ------------------------------------------------------------------------

struct Result {
    bool done = false;
    bool ok = false;
    std::vector<Measured> figures;
    tRtWatchCounts callback{};  // what the device's callback did that it must not, over the session
};

// The seed of the STOPs' random moments: SONVEX_STOP_SEED's, when set.
uint32_t stopSeed() {
    const char *text = std::getenv("SONVEX_STOP_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 20261214u;
}

// A read of the file 400 ms slow, the device playing on from the ring
// meanwhile as one in real time does (the ring is a second ahead): a STOP
// pressed while it lasts or soon after, at a random moment, for a file
// played as it is and for one the device modulates; and the last read of a
// file played to its end 600 ms slow, the end's render coming after it.
void playAroundSlowReads(devrig::Rig &rig, Session &ses, std::mt19937 &random, uint32_t seed, const Play &pure,
                         const Play &modulated, Play toEnd, Play loudToEnd) {
    const std::string loud = loudToEnd.what;
    for (const Play *base : {&pure, &modulated}) {
        Play p = *base;
        p.stopAt = std::uniform_real_distribution<double>(0.2, 0.6)(random);
        char what[160];
        std::snprintf(what, sizeof what, "%s, a read 400 ms slow, STOP %.0f ms after PLAY (seed %u)",
                      base->what.c_str(), p.stopAt * 1e3, seed);
        p.what = what;
        SCOPED_TRACE(what);
        // Reached with the ring full once the device has played 0.1 s.
        p.slowReadAt = 0.1 + kPlayRingLeadMs / 1000.0;
        p.slowReadMs = 400;
        ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, p));
    }
    Play lastRead = toEnd;
    lastRead.what += ", its last read 600 ms slow";
    lastRead.slowReadAt = double(toEnd.frames - 1) / toEnd.srcRate;
    lastRead.slowReadMs = 600;
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, lastRead));
    // So slow that the device is 80 ms short of the material's end when it
    // comes: past where the end's render would start.
    lastRead.slowReadMs = -80;
    lastRead.what = toEnd.what + ", its last read so slow that its end comes late";
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, lastRead));
    // The same over programme that is loud to the last bit: the shortened
    // fade over it, where a cut would hide under the click criterion.
    loudToEnd.slowReadAt = lastRead.slowReadAt;
    loudToEnd.slowReadMs = lastRead.slowReadMs;
    loudToEnd.what += ", its last read so slow that its end comes late";
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, loudToEnd));
    // No end render at all: the device leaves the file's bits on its own
    // before the last, over programme that is loud to its last bit.
    loudToEnd.slowReadMs = 0;
    loudToEnd.endHeld = true;
    loudToEnd.what = loud + ", its end's render held back";
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, loudToEnd));
}

// DoP on a PCM device. DSD64 chosen while stopped; the DSD file played and
// stopped over programme (the first PLAY after the rate was chosen), again
// and stopped over silence; the PCM file played and stopped, and played to
// its end; the DSD file played to its end, and once more, when 5.6 MHz is
// chosen while it plays; the PCM file played and stopped there; 2.8 MHz
// chosen again while stopped and the DSD file played and stopped.
void runDopSession(Result *r) {
    r->done = true;
    if (rtwatch::linked()) (void)sxRtWatchTake();
    sxtest::TempDir dir;
    DsdFile dsd64;
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd64, &dsd64));
    uint64_t wavFrames = 0;
    const std::string wav = makeWav(dir, &wavFrames);
    auto dsd = [&](const char *what, double stopAt) {
        return Play{what, dsd64.path, kDsd64, 1, dsd64.bits, kRateIndexDsd64, engtest::kDsdiffFileType, stopAt, &dsd64};
    };
    auto pcm = [&](const char *what, uint32_t rateIndex, double stopAt) {
        return Play{what, wav, kPcmRate, 24, wavFrames, rateIndex, engtest::kWavFileType, stopAt};
    };
    Play rateChange = dsd("DSD64 file, PLAY after an end, then 5.6 MHz chosen", kStopOverProgramme);
    rateChange.newRate = kDsd128;
    rateChange.newStream = "DoP 5.6 MHz";

    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    rig.setFeedPacingThroughStop(true);
    Session ses;
    ASSERT_NO_FATAL_FAILURE(chooseRate(rig, ses, kDsd64, true, "DoP 2.8 MHz"));
    for (const Play &p :
         {dsd("DSD64 file, first PLAY", kStopOverProgramme),
          dsd("DSD64 file, second PLAY, STOP over silence", kStopOverSilence),
          pcm("PCM file at 2.8 MHz", kRateIndexDsd64, kStopOverProgramme),
          pcm("PCM file at 2.8 MHz to its end", kRateIndexDsd64, kToTheEnd), dsd("DSD64 file to its end", kToTheEnd),
          rateChange, pcm("PCM file at 5.6 MHz", kRateIndexDsd128, kStopOverProgramme),
          pcm("PCM file at 5.6 MHz, STOP in its fade-in's first buffer", kRateIndexDsd128, 0.001)})
        ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, p));
    endStream(ses);
    ASSERT_NO_FATAL_FAILURE(chooseRate(rig, ses, kDsd64, true, "DoP 2.8 MHz again"));
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, dsd("DSD64 file, PLAY after a rate change", kStopOverProgramme)));
    // STOPs at random moments of the first half second (the seed is
    // SONVEX_STOP_SEED's, when set): in the fade-in, over programme, for
    // either file; and one in the first buffers of the PCM file's fade-in.
    const uint32_t seed = stopSeed();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.001, 0.5);
    std::vector<std::string> names;
    for (int k = 0; k < 4; ++k) {
        const double at = moment(random);
        char what[128];
        std::snprintf(what, sizeof what, "%s, STOP %.0f ms after PLAY (seed %u)", k % 2 ? "DSD64 file" : "PCM file",
                      at * 1e3, seed);
        names.push_back(what);
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(playAndStop(
            rig, ses, k % 2 ? dsd(names.back().c_str(), at) : pcm(names.back().c_str(), kRateIndexDsd64, at)));
    }
    ASSERT_NO_FATAL_FAILURE(
        playAndStop(rig, ses, pcm("PCM file, STOP in its fade-in's first buffer", kRateIndexDsd64, 0.001)));
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, dsd("DSD64 file, STOP in its fade-in's first buffer", 0.001)));
    // A longer file, whose tone goes on past where a late stop may be
    // placed; the STOPs at random moments after the start's join.
    DsdFile longer, loud;
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd64, &longer, 3.4, 3.2));
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd64, &loud, kFileSeconds, kFileSeconds + 1.0));
    // Before the renders made late below: a stop is placed by the last
    // one's time.
    ASSERT_NO_FATAL_FAILURE(playAroundSlowReads(
        rig, ses, random, seed,
        Play{"DSD64 file", longer.path, kDsd64, 1, longer.bits, kRateIndexDsd64, engtest::kDsdiffFileType, 0.0,
             &longer},
        pcm("PCM file at 2.8 MHz", kRateIndexDsd64, 0.0), dsd("DSD64 file to its end", kToTheEnd),
        Play{"DSD64 file whose tone lasts to its end", loud.path, kDsd64, 1, loud.bits, kRateIndexDsd64,
             engtest::kDsdiffFileType, kToTheEnd, &loud}));
    // The STOP of a file played as it is with its render late: expected
    // to take 5 s of a device in real time, far more than the ring is ahead
    // (a second), it takes half a second of the device's time; then one not
    // known to be late, which takes 0.75 s, more than it was placed ahead,
    // and is missed, and is known late when it is asked for again; both
    // on the longer file.
    for (const auto &[belief, ms] : {std::pair<double, int>{5.0, 500}, std::pair<double, int>{0.0, 750}}) {
        const double at = std::uniform_real_distribution<double>(0.2, 0.6)(random);
        char what[160];
        std::snprintf(what, sizeof what, "DSD64 file, its STOP's render %d ms late%s, STOP %.0f ms after PLAY (seed %u)",
                      ms, belief > 0.0 ? " and known so" : ", missed once", at * 1e3, seed);
        names.push_back(what);
        SCOPED_TRACE(what);
        Play p{names.back(), longer.path, kDsd64,   1, longer.bits, kRateIndexDsd64, engtest::kDsdiffFileType,
               at,           &longer};
        p.lateBelief = belief;
        p.lateMs = ms;
        ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, p));
    }
    // The STOP's run-out rendered late, past the stop's time-out of 3 s of
    // device time.
    Play late = pcm("PCM file at 2.8 MHz, its run-out 3.5 s late", kRateIndexDsd64, kStopOverProgramme);
    late.heldCycles = int(3.5 * kDsd64 / double(ses.streams.back().cycleBits)) + 1;
    ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, late));
    endStream(ses);

    // The DoP markers alternate through every stream.
    for (const Stream &s : ses.streams) EXPECT_EQ(dsdcap::markerBreak(s.markers), -1) << s.name;
    if (rtwatch::linked()) r->callback = sxRtWatchTake();

    std::vector<Decoded> dec;
    ASSERT_NO_FATAL_FAILURE(decodeSession(dir, ses, &dec));
    r->figures = measure("DoP session", ses, dec);
    r->ok = true;
}

// Native DSD at 11.2 MHz on the device presented under the native name:
// the DSD256 file played and stopped over programme, then over silence,
// then played to its end; the PCM file played and stopped; the DSD256 file
// stopped in its fade-in; then the slow reads of the DoP session, at this
// rate.
void runNativeSession(Result *r) {
    r->done = true;
    if (rtwatch::linked()) (void)sxRtWatchTake();
    sxtest::TempDir dir;
    DsdFile dsd256, longer, loud;
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd256, &dsd256));
    // As in the DoP session, a file whose tone goes on past where a STOP
    // during a slow read ends on a slower machine.
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd256, &longer, 3.4, 3.2));
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd256, &loud, kFileSeconds, kFileSeconds + 1.0));
    uint64_t wavFrames = 0;
    const std::string wav = makeWav(dir, &wavFrames);
    auto dsd = [&](const char *what, double stopAt) {
        return Play{what,   dsd256.path, kDsd256, 1, dsd256.bits, kRateIndexDsd256, engtest::kDsdiffFileType,
                    stopAt, &dsd256};
    };

    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("ZOLT USB AUDIO DEVICE", true));
    ASSERT_TRUE(CCoreAudioIOThread::mZoltVx_DsdNative);
    rig.setFeedPacingThroughStop(true);
    Session ses;
    ASSERT_NO_FATAL_FAILURE(chooseRate(rig, ses, kDsd256, false, "native 11.2 MHz"));
    for (const Play &p : {dsd("DSD256 file, first PLAY", kStopOverProgramme),
                          dsd("DSD256 file, second PLAY, STOP over silence", kStopOverSilence),
                          dsd("DSD256 file to its end", kToTheEnd),
                          Play{"PCM file at 11.2 MHz", wav, kPcmRate, 24, wavFrames, kRateIndexDsd256,
                               engtest::kWavFileType, kStopOverProgramme},
                          dsd("DSD256 file, STOP in its fade-in's first buffer", 0.001)})
        ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, p));
    const uint32_t seed = stopSeed();
    std::mt19937 random(seed);
    ASSERT_NO_FATAL_FAILURE(playAroundSlowReads(
        rig, ses, random, seed,
        Play{"DSD256 file", longer.path, kDsd256, 1, longer.bits, kRateIndexDsd256, engtest::kDsdiffFileType, 0.0,
             &longer},
        Play{"PCM file at 11.2 MHz", wav, kPcmRate, 24, wavFrames, kRateIndexDsd256, engtest::kWavFileType, 0.0},
        dsd("DSD256 file to its end", kToTheEnd),
        Play{"DSD256 file whose tone lasts to its end", loud.path, kDsd256, 1, loud.bits, kRateIndexDsd256,
             engtest::kDsdiffFileType, kToTheEnd, &loud}));
    endStream(ses);
    // The highest rate, chosen while stopped: its DSD file played and
    // stopped over programme, and played to its end; the PCM file (the
    // device modulates it) played and stopped.
    DsdFile dsd512;
    ASSERT_NO_FATAL_FAILURE(makeDsdFile(dir, kDsd512, &dsd512));
    ASSERT_NO_FATAL_FAILURE(chooseRate(rig, ses, kDsd512, false, "native 22.6 MHz"));
    for (const Play &p :
         {Play{"DSD512 file", dsd512.path, kDsd512, 1, dsd512.bits, kRateIndexDsd512, engtest::kDsdiffFileType,
               kStopOverProgramme, &dsd512},
          Play{"DSD512 file to its end", dsd512.path, kDsd512, 1, dsd512.bits, kRateIndexDsd512,
               engtest::kDsdiffFileType, kToTheEnd, &dsd512},
          Play{"PCM file at 22.6 MHz", wav, kPcmRate, 24, wavFrames, kRateIndexDsd512, engtest::kWavFileType,
               kStopOverProgramme}})
        ASSERT_NO_FATAL_FAILURE(playAndStop(rig, ses, p));
    endStream(ses);
    if (rtwatch::linked()) r->callback = sxRtWatchTake();

    std::vector<Decoded> dec;
    ASSERT_NO_FATAL_FAILURE(decodeSession(dir, ses, &dec));
    r->figures = measure("Native session", ses, dec);
    r->ok = true;
}

// Each session runs once per process, for its measuring test and its
// verdict alike.
Result gDop, gNative;
const Result &session(void (*run)(Result *), Result &r) {
    if (!r.done) run(&r);
    return r;
}

class DsdChangeOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        DebugClient::SetDebugLevel(0);
        SX_REQUIRE_TOOLS("ffmpeg", sxtest::kPython);
    }
};

void expectNoClick(const Result &r) {
    ASSERT_TRUE(r.ok) << "the session did not complete";
    for (const Measured &m : r.figures) {
        if (!m.changeOver) continue;
        EXPECT_FALSE(m.v.clicks) << m.where << ": " << verdictText(m.v);
    }
}

// Nothing on the device's callback allocates, frees, waits on a lock or
// prints, through every change-over of a session (the optimised build
// watches it; the sanitizer builds have their own allocators there).
void expectRealTime(const Result &r) {
    if (!rtwatch::linked()) return;
    const tRtWatchCounts &c = r.callback;
    Dl_info where{};
    const bool named = c.firstAt && dladdr(c.firstAt, &where) && where.dli_sname;
    EXPECT_EQ(c.allocs + c.frees + c.locks + c.writes, 0u)
        << c.allocs << " allocations, " << c.frees << " frees, " << c.locks << " locks, " << c.writes
        << " writes on the device's callback; the first: " << (c.firstWhat ? c.firstWhat : "-") << " from "
        << (named ? where.dli_sname : "?") << " (" << c.firstAt << ")";
}

// Every STOP's fade starts within two device buffers of the STOP (counted
// in the device's own cycles), 0.5 dB down within 10 ms more, wherever it
// is pressed: in a fade-in too, a file's played as it is as well. A STOP
// whose render the producer is late with fades within the ring's lead (a
// second, and the block playing) and a buffer more, and, when its first
// render was missed, within that render's time more.
void expectFadesStartInTime(const Result &r) {
    ASSERT_TRUE(r.ok) << "the session did not complete";
    for (const Measured &m : r.figures) {
        if (m.fadeBuffers < -1.5) continue;
        EXPECT_GE(m.fadeBuffers, 0.0) << m.where << ": the STOP's fade never started";
        EXPECT_LE(m.fadeBuffers, m.fadeBound) << m.where << ": the STOP's fade started late";
    }
}

TEST_F(DsdChangeOverTest, DopChangeOversAreMeasured) {
    EXPECT_TRUE(session(runDopSession, gDop).ok);
    expectRealTime(gDop);
}

TEST_F(DsdChangeOverTest, NativeChangeOversAreMeasured) {
    EXPECT_TRUE(session(runNativeSession, gNative).ok);
    expectRealTime(gNative);
}

TEST_F(DsdChangeOverTest, DopChangeOversDoNotClick) { expectNoClick(session(runDopSession, gDop)); }

TEST_F(DsdChangeOverTest, DopStopsFadeWithinTwoBuffers) { expectFadesStartInTime(session(runDopSession, gDop)); }

TEST_F(DsdChangeOverTest, NativeChangeOversDoNotClick) { expectNoClick(session(runNativeSession, gNative)); }

TEST_F(DsdChangeOverTest, NativeStopsFadeWithinTwoBuffers) {
    expectFadesStartInTime(session(runNativeSession, gNative));
}

}  // namespace
