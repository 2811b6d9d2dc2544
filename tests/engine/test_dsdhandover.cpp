// The device's side of the DSD change-overs, driven buffer by buffer through
// the Core Audio entry with a hand-made ring and hand-made slots in place of
// the producer's renders: where each slot's bits land in the DoP words, the
// hand-over to the file's own bits, a stop slot that comes too late (asked
// for again, never played), a run-out that only follows on from the very
// state the device's modulator is in, and the end of the playback on the
// idle pattern. The renders themselves and the producer's timing are the
// device rig's (test_dsdchangeovers.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsp/dsdchangeover.h"
#include "engine/bufferswitch.h"
#include "engine/capturering.h"
#include "engine/devicestream.h"
#include "engine/dsdhandover.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/metering.h"
#include "enginetestutil.h"

namespace {

constexpr int kRate = 2822400;
constexpr int kType = 0x8021;         // DoP in float containers
constexpr int kBuffer = 192 * 16;     // bits per channel of a device buffer
constexpr int kBlockBits = 16384;     // ring block
constexpr int64_t kStart = 4 * 8192;  // the start slot's length, on the grid
// A run-out made during a STOP's fade begins the fade's last 50 ms before
// its end.
constexpr int64_t kOverlap = int64_t(kRate) * 50 / 1000 / 16 * 16;

uint8_t bitOf(const std::vector<uint8_t> &v, int64_t i) { return (v[size_t(i / 8)] >> (7 - i % 8)) & 1; }

// A reproducible stream of bits.
std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (uint8_t &b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

class DsdHandoverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engtest::useBuiltLibrary();
        static audioThreadImpl first;  // sets up the engine and its back-ends
        ASSERT_EQ(initAudioIO_parameters(), 0);
    }
    engtest::FreshEngine mEngine;

    void SetUp() override {
        ASSERT_EQ(allocateAudioThreadMemories(), 0);
        ASSERT_EQ(initAudioThreadMemoryWhole(), 0);
        initDsdParameters(kRate);
        engine().playFs = kRate;
        bufferSwitchReserve(engtest::kReserveFrames);
        bufferSwitchPrepareLayouts(kType, kType, 18);
        mix = tMixParam();
        mix.trackCount = 1;
        mix.ch[0].LL = mix.ch[0].RR = 1.0;
        mix.masterGain = 1.0;
        gAudioThread_setMixParam(&mix);
        setDsdPureOrNot(true);
        gAudioThread_publishMixParam();
        gAudioThread_setOutputMonitorChannel(0, 2);
        engine().runningCom = &com;
        com.command = kMorphexComFeedOnly;
        // Automation at unity throughout: the file's bits may pass.
        engine().volItems[0] = {0, 1.0, 0.0, 0};
        engine().volItems[1] = {int64_t(1) << 40, 1.0, 0.0, 0};
        engine().volItems[2].start = -1;
        engine().dsdPureJob = true;
        engine().delayConvFir = 17;
        engine().delayConvFirMute = 17;
        // The device here moves only when a test says so: known to wait for
        // the producer, it is not asked whether it does.
        engine().handover.devicePace = 0.0;
        // The ring: silent PCM, a file's bits, as far ahead as any test plays.
        for (int b = 0; b < kRingBlocks; ++b) {
            pcm[b].assign(2 * kBlockBits, 0.0);
            pcmTable[b] = pcm[b].data();
            for (int c = 0; c < 2; ++c) dsdTable[2 * b + c] = nullptr;
        }
        for (int c = 0; c < 2; ++c) file[c] = noise(size_t(kRingBlocks) * kBlockBits / 8, 7u + uint32_t(c));
        for (int b = 0; b < kRingBlocks; ++b)
            for (int c = 0; c < 2; ++c) dsdTable[2 * b + c] = file[c].data() + size_t(b) * kBlockBits / 8;
        engine().numBufBlk = kRingBlocks;
        engine().trackPcmBlocks[0] = pcmTable;
        engine().trackDsdBlocks[0] = dsdTable;
        engine().trackBlockFrames[0] = kBlockBits;
        engine().ringBlockFrames = kBlockBits;
        engine().producedCount[0].store(int64_t(kRingBlocks - 1) * kBlockBits, std::memory_order_release);
    }
    void TearDown() override {
        engine().trackPcmBlocks[0] = engine().dummyPlayTable;
        engine().trackDsdBlocks[0] = engine().dsdIdleTable[0];
        gAudioThread_setMixParam(nullptr);
    }

    // A slot as the producer publishes it: `bits` (both channels alike) and
    // the idle pattern after `mark`.
    void publish(tDsdSlot &s, int64_t at, const std::vector<uint8_t> &bits, int64_t mark) {
        const int64_t frames = int64_t(bits.size()) * 8;
        ASSERT_EQ(s.state.load() == kDsdSlotReady || s.state.load() == kDsdSlotTaken, false);
        ASSERT_TRUE(s.bits.reserve(frames + 64));
        for (int c = 0; c < 2; ++c) {
            std::memset(s.bits.bytes[c].get(), kDsdIdleByte, size_t(s.bits.capacity));
            std::memcpy(s.bits.bytes[c].get(), bits.data(), size_t(mark / 8));
        }
        s.at = at;
        s.frames = frames;
        s.mark = mark;
        s.job = engine().handover.job.load();
        s.ask = engine().handover.asked.load();
        s.state.store(kDsdSlotReady, std::memory_order_release);
    }
    // The job's start slot of a file played as it is: `bits`, then the
    // file's bytes before its end for the splice's copy.
    void publishPureStart(const std::vector<uint8_t> &bits) {
        tDsdHandover &h = engine().handover;
        h.job.store(h.job.load() + 1);
        tDsdSlot &s = h.start;
        s.pure = true;
        const int64_t frames = int64_t(bits.size()) * 8;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 3; ++k) s.hist[c][k] = file[c][size_t(frames / 8 - 3 + k)];
        publish(s, 0, bits, frames);
    }
    void play() {
        engine().engineStatus = kEnginePlaying;
        engine().playRequest = 1;
        engine().playGate = true;
    }
    // One device buffer; its DSD bits appended to out.
    void buffer() {
        std::vector<float> words(size_t(kBuffer / 16) * 2);
        tCoreAudioParams params;
        bufferSwitchCoreAudioQueue(engine(), kRate / 16, kType, kBuffer,
                                   reinterpret_cast<unsigned char *>(words.data()), nullptr, 0, &params, 2, 18);
        for (size_t i = 0; i < words.size(); i += 2)
            for (int c = 0; c < 2; ++c) {
                const uint32_t w = uint32_t(int32_t(std::lrint(double(words[i + size_t(c)]) * 2147483648.0)));
                out[c].push_back(uint8_t(w >> 16));
                out[c].push_back(uint8_t(w >> 8));
            }
    }
    int64_t played() const { return int64_t(out[0].size()) * 8; }
    // Output bits [from, to) of both channels are the file's, 17 bits late.
    bool fileBits(int64_t from, int64_t to) const {
        for (int c = 0; c < 2; ++c)
            for (int64_t t = from; t < to; ++t)
                if (bitOf(out[c], t) != bitOf(file[c], t - 17)) return false;
        return true;
    }
    // Output bits [from, to) are bits [0, to - from) of `bits`.
    bool slotBits(int64_t from, int64_t to, const std::vector<uint8_t> &bits) const {
        for (int c = 0; c < 2; ++c)
            for (int64_t t = from; t < to; ++t)
                if (bitOf(out[c], t) != bitOf(bits, t - from)) return false;
        return true;
    }
    // From `from` on, the file's bits agree with what was played no more
    // than chance has them agree, on either channel.
    void expectFileBitsGoneFrom(int64_t from, const char *what) const {
        for (int c = 0; c < 2; ++c) {
            int64_t asFile = 0;
            for (int64_t t = from; t < played(); ++t) asFile += bitOf(out[c], t) == bitOf(file[c], t - 17);
            EXPECT_LT(asFile, (played() - from) * 3 / 4) << what << ", channel " << c;
        }
    }
    bool idleFrom(int64_t from) const {
        for (int c = 0; c < 2; ++c)
            for (size_t i = size_t(from / 8); i < out[c].size(); ++i)
                if (out[c][i] != kDsdIdleByte) return false;
        return true;
    }
    // A programme in the ring's PCM for a fade to repeat: two tones at -8
    // and -10.5 dBFS, or, loud, at -1 and -1.4 dBFS (where the modulator's
    // last byte of a call is quantised apart often enough that a repeat in
    // other calls than the device's goes astray within a fade).
    void toneProgramme(bool loud = false) {
        const double left = loud ? 0.9 : 0.4, right = loud ? 0.85 : 0.3;
        for (int b = 0; b < kRingBlocks; ++b)
            for (int i = 0; i < kBlockBits; ++i) {
                const double t = double(int64_t(b) * kBlockBits + i) / kRate;
                pcm[b][size_t(2 * i)] = std::ldexp(left * std::sin(2.0 * M_PI * 1000.0 * t), 55);
                pcm[b][size_t(2 * i + 1)] = std::ldexp(right * std::sin(2.0 * M_PI * 1500.0 * t), 55);
            }
    }
    // The file's bits a modulator's of the ring's PCM, as a DSD file's are
    // of its programme (the device's own modulator keeps level with them).
    void toneFile() {
        classDsm5thApp dsm;
        dsm.initDsm5thIntegrators(kRate);
        dsm.setMutePatVolume(0.0);
        const double none[2] = {0.0, 0.0};
        for (int b = 0; b < kRingBlocks; ++b) {
            const size_t at = size_t(b) * kBlockBits / 8;
            uint8_t *const o[2] = {file[0].data() + at, file[1].data() + at};
            dsm.dsm5th(o, pcm[b].data(), kBlockBits, 0, none);
        }
    }
    // The start slot of a stream the modulator makes: a lead of `bits`
    // from the modulator's rest, the modulator going on from there.
    void publishLead(const std::vector<uint8_t> &bits) {
        tDsdHandover &h = engine().handover;
        engine().dsdPureJob = false;
        h.job.store(h.job.load() + 1);
        tDsdSlot &lead = h.start;
        lead.pure = false;
        lead.rampIn = false;
        lead.dsm = classDsm5thApp();
        lead.dsm.initDsm5thIntegrators(kRate);
        lead.dsm.setMutePatVolume(0.0);
        publish(lead, 0, bits, int64_t(bits.size()) * 8);
    }
    // The device plays on to the idle pattern (a bounded number of
    // buffers); the producer answers its asks, counting the run-outs it is
    // asked for and those it renders for them.
    struct tRunOuts {
        int asks = 0;
        int rendered = 0;
    };
    void playToIdle(tDsdJob &j, tRunOuts *r) {
        tDsdHandover &h = engine().handover;
        for (int b = 0; b < 400 && engine().engineStatus.load() == kEnginePlaying; ++b) {
            buffer();
            if (h.asked.load() == h.answered.load()) continue;
            const uint32_t ask = h.asked.load();
            const bool runOut = h.ask.kind == kDsdAskRunOut;
            ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
            ASSERT_EQ(h.answered.load(), ask) << "an ask was not answered";
            if (!runOut) continue;
            ++r->asks;
            if (h.stop.state.load() == kDsdSlotReady && h.stop.ask.load() == ask) ++r->rendered;
        }
        EXPECT_EQ(engine().engineStatus.load(), kEngineStopped) << "the stop never reached the idle pattern";
    }
    // The start slot's bits to its idle pattern, and whether the device
    // played them there, then the idle pattern.
    struct tAhead {
        int64_t at = 0, mark = 0;
        std::vector<uint8_t> bits[2];
    };
    tAhead startSlot() const {
        const tDsdSlot &s = engine().handover.start;
        tAhead a;
        a.at = s.at.load();
        a.mark = s.mark;
        for (int c = 0; c < 2; ++c) a.bits[c].assign(s.bits.bytes[c].get(), s.bits.bytes[c].get() + a.mark / 8);
        return a;
    }
    bool playedThenIdle(const tAhead &a) const {
        for (int c = 0; c < 2; ++c)
            if (int64_t(out[c].size()) * 8 < a.at + a.mark ||
                std::vector<uint8_t>(out[c].begin() + a.at / 8, out[c].begin() + (a.at + a.mark) / 8) != a.bits[c])
                return false;
        return idleFrom(a.at + a.mark);
    }

    // The producer's job of this playback, with a device in real time
    // whose stop renders take a millisecond.
    // A file played as it is, its start published (noise from `seed`) and
    // PLAY pressed: the producer's job past its start.
    tDsdJob pureFileStarted(uint32_t seed) {
        publishPureStart(noise(size_t(kStart / 8), seed));
        play();
        tDsdJob j;
        j.active = j.started = j.pure = true;
        j.job = engine().handover.job.load();
        j.rate = kRate;
        return j;
    }
    tDsdJob realTimeJob(bool pure) {
        tDsdHandover &h = engine().handover;
        h.devicePace = double(kRate);
        h.deviceRuns = true;
        h.renderSeconds[0] = 0.001;
        tDsdJob j;
        j.active = j.started = true;
        j.pure = pure;
        j.job = h.job.load();
        j.rate = kRate;
        return j;
    }
    // A file played as it is whose bits are the tone programme's, 16
    // buffers past its start: the producer's job, with a device in real
    // time.
    tDsdJob toneFilePlaying() {
        toneFile();
        publishPureStart(noise(size_t(kStart / 8), 41));
        play();
        while (played() < kStart + 16 * kBuffer) buffer();
        return realTimeJob(true);
    }
    // A case's start on an engine of its own (`fresh`), set up as every
    // test's is, nothing played yet; the ring's PCM a tone when asked.
    void beginCase(bool tone, bool loud = false) {
        ASSERT_NO_FATAL_FAILURE(SetUp());
        for (auto &o : out) o.clear();
        if (tone) toneProgramme(loud);
    }
    // A case's end: the STOP taken back, the device's asks answered, the
    // playback released, the engine as a test leaves it.
    void endCase() {
        engine().stopRequest = false;
        engine().handover.answered.store(engine().handover.asked.load());
        dsdHandover_release(engine());
        TearDown();
    }

    tMixParam mix;
    tMorphexCom com;
    std::vector<double> pcm[kRingBlocks];
    double *pcmTable[kRingBlocks];
    std::vector<uint8_t> file[2];
    unsigned char *dsdTable[2 * kRingBlocks];
    std::vector<uint8_t> out[2];
};

// The ones of a chunk counted at the ends of its eight parts: what the
// device weighs leaving a file by, whatever the chunk's length and however
// its parts fall on the words the count takes them in.
TEST(DsdHandoverOnes, EachPartsCountIsTheOnesUpToItsEnd) {
    std::srand(7);
    std::vector<uint8_t> b(300);
    for (int bytes : {0, 1, 7, 8, 9, 15, 16, 31, 32, 33, 63, 64, 65, 100, 255, 256, 300}) {
        for (uint8_t &x : b) x = static_cast<uint8_t>(std::rand());
        int ones[kDsdOwedPerChunk];
        dsdHandover_countOnes(b.data(), bytes, ones);
        for (int k = 0; k < kDsdOwedPerChunk; ++k) {
            int n = 0;
            for (int i = 0; i < bytes * (k + 1) / kDsdOwedPerChunk; ++i)
                for (int bit = 0; bit < 8; ++bit) n += (b[size_t(i)] >> bit) & 1;
            EXPECT_EQ(ones[k], n) << bytes << " bytes, part " << k;
        }
    }
}

// A file played as it is: the start slot's bits from the first frame, the
// file's own bits from its end on; at STOP the device asks for a stop, plays
// on over a slot that starts behind it (and asks again), and plays the
// file's bits to where the next one starts, its bits to their idle pattern,
// and ends the playback there.
TEST_F(DsdHandoverTest, AFilePlaysFromItsStartSlotToItsStopSlot) {
    const std::vector<uint8_t> start = noise(kStart / 8, 99);
    publishPureStart(start);
    play();
    while (played() < kStart + 4 * kBuffer) buffer();
    EXPECT_TRUE(slotBits(0, kStart, start));
    EXPECT_TRUE(fileBits(kStart, played()));
    EXPECT_EQ(engine().handover.start.state.load(), kDsdSlotDone);

    tDsdHandover &h = engine().handover;
    engine().stopTimeoutMs = kStopTimeoutMs;
    engine().stopRequest = true;
    buffer();
    ASSERT_EQ(h.asked.load(), 1u) << "no stop asked for";
    EXPECT_EQ(h.ask.kind, int(kDsdAskStop));
    EXPECT_TRUE(dsdHandover_deviceWaits());
    // Too late: it starts where the device has already been.
    const std::vector<uint8_t> stop = noise(4 * kBuffer / 8, 5);
    ASSERT_NO_FATAL_FAILURE(publish(h.stop, played() - kBuffer, stop, 2 * kBuffer));
    h.answered = 1;
    buffer();
    EXPECT_EQ(h.stop.state.load(), kDsdSlotMissed);
    EXPECT_EQ(h.asked.load(), 2u) << "the missed stop was not asked for again";
    // In time, starting inside the next buffer but one.
    const int64_t S = played() + kBuffer + 2 * kDsdHandoverGrid;
    ASSERT_NO_FATAL_FAILURE(publish(h.stop, S, stop, 2 * kBuffer + 64));
    h.answered = 2;
    for (int b = 0; b < 8 && engine().engineStatus.load() == kEnginePlaying; ++b) buffer();
    EXPECT_EQ(engine().engineStatus.load(), kEngineStopped);
    EXPECT_FALSE(engine().stopRequest.load());
    EXPECT_TRUE(fileBits(kStart, S));
    EXPECT_TRUE(slotBits(S, S + 2 * kBuffer + 64, stop));
    EXPECT_TRUE(idleFrom(S + 2 * kBuffer + 64));
    EXPECT_EQ(h.stop.state.load(), kDsdSlotDone);
    EXPECT_FALSE(dsdHandover_engaged(engine()));
}

// STOP on a file played as it is, with a device in real time: the producer
// renders the stop as soon as STOP is pressed, before the device's next
// buffer has seen it, placed at a buffer's start as if the device had asked
// in the buffer it plays, or, pressed while the device plays the start, at
// the start's end (a STOP waits for it). The device then plays the file's
// bits to there and the render from there. Its own ask for the stop, made
// as it sees the STOP, is answered with that render (no second one), so
// that the ask for the run-out that follows is not held up by an open one.
TEST_F(DsdHandoverTest, AStopIsRenderedAsItIsPressed) {
    struct Case {
        const char *name;
        int64_t start;    // the start slot's frames
        int64_t pressAt;  // the device's frames played when STOP is pressed
    };
    // Past where a join-out's warm stretch lies in the ring, or while the
    // start plays that far.
    const Case cases[] = {{"after the start", kStart, 64 * kBuffer}, {"during the start", 72 * kBuffer, 2 * kBuffer}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case on an engine of its own, set up as every test's is.
        engtest::FreshEngine fresh;
        ASSERT_NO_FATAL_FAILURE(beginCase(false));
        tDsdHandover &h = engine().handover;
        publishPureStart(noise(size_t(k.start / 8), 41));
        play();
        while (played() < k.pressAt) buffer();
        ASSERT_EQ(h.start.state.load(), k.start > k.pressAt ? kDsdSlotTaken : kDsdSlotDone);
        tDsdJob j = realTimeJob(true);
        const uint32_t asked = h.asked.load();
        ASSERT_EQ(h.answered.load(), asked);

        // Nothing before the STOP; the render as it is pressed.
        ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
        EXPECT_NE(h.stop.state.load(), kDsdSlotReady) << "a stop was made before STOP";
        engine().stopTimeoutMs = kStopTimeoutMs;
        engine().stopRequest = true;
        dsdHandover_stopPressed(engine());
        ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
        ASSERT_EQ(h.stop.state.load(), kDsdSlotReady) << "no stop was made as STOP was pressed";
        EXPECT_EQ(h.asked.load(), asked) << "the device asked before it played a buffer";
        const int64_t S = h.stop.at.load();
        if (k.start > k.pressAt) {
            EXPECT_EQ(S, k.start) << "the stop is not at the start's end";
        } else {
            EXPECT_GE(S, played());
            EXPECT_EQ((S - played()) % kBuffer, 0) << "the stop does not start at one of the device's buffers";
            // The bound on where it goes: the device's latest buffer, one
            // more while the clock is read, the render's time with its margin.
            EXPECT_LE(S, played() + kBuffer + int64_t(std::ceil((1.25 * 0.001 + 0.002) * kRate / kBuffer + 1)) * kBuffer);
        }
        std::vector<uint8_t> stop[2];
        for (int c = 0; c < 2; ++c)
            stop[c].assign(h.stop.bits.bytes[c].get(), h.stop.bits.bytes[c].get() + h.stop.mark / 8);

        // The device sees the STOP (once the start has played) and asks
        // for the stop, unless it has reached the render by then; the
        // render made serves the ask. Then the file's bits to the stop,
        // the render, and the ask for a run-out.
        int stopAsks = 0;
        for (int b = 0; b < 300; ++b) {
            buffer();
            if (h.asked.load() == h.answered.load()) continue;
            if (h.ask.kind != kDsdAskStop) break;
            ++stopAsks;
            ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
            EXPECT_EQ(h.answered.load(), h.asked.load()) << "the device's ask for the stop was not answered";
            EXPECT_EQ(h.stop.at.load(), S) << "the stop was rendered again";
        }
        EXPECT_LE(stopAsks, 1);
        ASSERT_NE(h.asked.load(), h.answered.load()) << "the device did not ask for its run-out";
        EXPECT_EQ(h.ask.kind, int(kDsdAskRunOut));
        if (k.start <= k.pressAt) {
            EXPECT_EQ(stopAsks, 1) << "the device did not ask for the stop as it saw STOP";
        }
        EXPECT_TRUE(fileBits(k.start, S));
        for (int c = 0; c < 2; ++c)
            for (int64_t t = 0; t < int64_t(stop[c].size()) * 8; ++t)
                ASSERT_EQ(bitOf(out[c], S + t), bitOf(stop[c], t)) << "channel " << c << ", bit " << t << " of the stop";
        endCase();
    }
}

// A STOP whose render the producer expects to take longer than the
// device waits for it (the last one was slow): the device leaves the file
// on its own where no stop lies before that, so the stop goes at the last
// of the device's buffers before there, not where the expectation would
// put it. A render quicker than expected is played; one as slow is passed
// by, as one placed further out would have been.
TEST_F(DsdHandoverTest, AStopExpectedLateGoesWhereTheDeviceStillTakesIt) {
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "the render as quick as ever" : "the render as slow as expected");
        engtest::FreshEngine fresh;
        ASSERT_NO_FATAL_FAILURE(beginCase(true));
        tDsdHandover &h = engine().handover;
        tDsdJob j = toneFilePlaying();
        // The device's last buffer that can begin the fade: from the one
        // that sees the STOP, what the device waits before it leaves.
        const int64_t seen = played();
        const int64_t by = seen + std::max<int64_t>(2 * kBuffer, int64_t(kRate) * kDsdStopAnswerMs / 1000 / 8 * 8);
        const int64_t last = seen + (by - 1 - seen) / kBuffer * kBuffer;
        h.renderSeconds[0] = 0.5;
        engine().stopTimeoutMs = kStopTimeoutMs;
        engine().stopRequest = true;
        buffer();
        ASSERT_NE(h.asked.load(), h.answered.load()) << "the device did not ask for the stop";
        ASSERT_EQ(h.ask.kind, int(kDsdAskStop));
        ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
        ASSERT_EQ(h.answered.load(), h.asked.load());
        ASSERT_EQ(h.stop.state.load(), kDsdSlotReady) << "no stop was made";
        const int64_t S = h.stop.at.load();
        EXPECT_GE(S, last);
        EXPECT_LT(S, last + kDsdHandoverGrid) << "the stop is not at the last buffer before the device leaves";
        if (!quick) {
            // Done only once the device has begun that buffer.
            h.stop.state.store(kDsdSlotFree);
            while (played() <= last) buffer();
            h.stop.state.store(kDsdSlotReady);
        }
        while (!dsdHandover_runningOut(engine()) && played() < by + 2 * kBuffer) buffer();
        ASSERT_TRUE(dsdHandover_runningOut(engine())) << "the device waited for the render";
        EXPECT_EQ(dsdHandover_leavingFile(engine()), !quick);
        if (quick) {
            EXPECT_TRUE(fileBits(kStart, S));
            EXPECT_EQ(h.stop.state.load(), kDsdSlotTaken) << "the stop made in time was not played";
        } else {
            EXPECT_TRUE(fileBits(kStart, last));
            EXPECT_NE(h.stop.state.load(), kDsdSlotTaken) << "the device played a stop past its start";
        }
        h.answered.store(h.asked.load());
        tRunOuts r;
        ASSERT_NO_FATAL_FAILURE(playToIdle(j, &r));
        endCase();
    }
}

// A STOP during the fade-in of a file played as it is, with a device in
// real time: the device leaves the start at the first of its marks it has
// not passed as it sees the STOP, in the mark's state, and fades out on its
// own modulator from there (telling the producer where and from what state,
// for the run-out); it never plays the file's own bits, and the producer
// makes no stop for the start's end, where the device will not go, also
// where the device has left the start before the producer looks at the
// STOP.
TEST_F(DsdHandoverTest, AStopDuringAFilesFadeInLeavesItsStartAtAMark) {
    constexpr int64_t kLong = 72 * kBuffer, kFirst = kDsdChangeOverMarkFrames;
    struct Case {
        const char *name;
        int64_t pressAt;     // the device's frames played when STOP is pressed
        int mark;            // the mark it leaves at
        bool deviceFirst;    // the device leaves the start before the producer looks at the STOP
    };
    const Case cases[] = {{"before the first mark", 2 * kBuffer, 0, false},
                          {"past the first mark", kFirst + 2 * kBuffer, 1, false},
                          {"left before the producer looks", 2 * kBuffer, 0, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        engtest::FreshEngine fresh;
        ASSERT_NO_FATAL_FAILURE(beginCase(true));
        tDsdHandover &h = engine().handover;
        // Two marks, each a state of its own (the modulator run on a tone
        // for a while).
        tDsdSlot &st = h.start;
        st.markFirst = kFirst;
        st.markCount = 2;
        for (int m = 0; m < 2; ++m) {
            classDsm5thApp dsm;
            dsm.initDsm5thIntegrators(kRate);
            dsm.setMutePatVolume(0.0);
            std::vector<double> in(size_t(2 * 1024));
            for (size_t i = 0; i < in.size(); ++i) in[i] = std::ldexp(0.3 * std::sin(0.01 * double(i)), 55);
            std::vector<uint8_t> sink[2] = {std::vector<uint8_t>(128), std::vector<uint8_t>(128)};
            uint8_t *const o[2] = {sink[0].data(), sink[1].data()};
            const double none[2] = {0.0, 0.0};
            for (int r = 0; r <= m; ++r) dsm.dsm5th(o, in.data(), 1024, 0, none);
            st.marks[m] = dsm;
        }
        const std::vector<uint8_t> start = noise(size_t(kLong / 8), 41);
        publishPureStart(start);
        play();
        while (played() < k.pressAt) buffer();
        ASSERT_EQ(h.start.state.load(), kDsdSlotTaken);
        tDsdJob j = realTimeJob(true);

        engine().stopTimeoutMs = kStopTimeoutMs;
        engine().stopRequest = true;
        dsdHandover_stopPressed(engine());
        if (!k.deviceFirst) {
            ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
        }
        EXPECT_NE(h.stop.state.load(), kDsdSlotReady) << "a stop was made for the start's end";
        const int64_t leave = kFirst + k.mark * kDsdChangeOverMarkFrames;
        const uint32_t asked = h.asked.load();
        while (played() < leave) buffer();
        ASSERT_EQ(h.asked.load(), asked + 1) << "the device did not tell where its fade began";
        EXPECT_EQ(h.ask.kind, int(kDsdAskFade));
        EXPECT_EQ(h.ask.pos, leave) << "the device did not leave the start at its mark";
        EXPECT_TRUE(dsdHandover_sameState(h.ask.dsm, st.marks[k.mark])) << "nor in the mark's state";
        EXPECT_EQ(h.start.state.load(), kDsdSlotDone);
        EXPECT_TRUE(slotBits(0, leave, start));
        if (k.deviceFirst) {
            // The producer sees the STOP and the fade's start at once: the
            // device fades on its own modulator, and no stop is made.
            ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
            EXPECT_NE(h.stop.state.load(), kDsdSlotReady) << "a stop was made for a start the device had left";
        }

        tRunOuts r;
        ASSERT_NO_FATAL_FAILURE(playToIdle(j, &r));
        expectFileBitsGoneFrom(leave, "the file's own bits were played");
        endCase();
    }
}

// The end of a file played as it is, made as soon as the file was read,
// before the device has played a buffer of this playback: the device's
// latest buffer is still the last playback's, far past this one's end (a
// DSD file played after a longer one). It says nothing of where the device
// is now: the end is made whole, in time, not as one the device has passed.
TEST_F(DsdHandoverTest, AnEndMadeBeforeTheDevicesFirstBufferIsMadeWhole) {
    tDsdHandover &h = engine().handover;
    const uint32_t seq = h.bufferSeq.load() + 2;
    h.bufferJob.store(h.job.load());
    h.bufferAt.store(int64_t(1) << 30);
    h.bufferLen.store(int32_t(kBuffer));
    h.bufferSeq.store(seq & ~1u);
    tDsdJob j = pureFileStarted(47);
    engine().jobEnded[0] = true;
    ASSERT_TRUE(dsdHandover_produce(engine(), j, true));
    EXPECT_EQ(h.end.state.load(), kDsdSlotReady) << "no end was made";
    EXPECT_FALSE(h.end.fadesOut) << "the end was made late, for where the last playback's device was";
    engine().jobEnded[0] = false;
}

// The end of a file played as it is, made whole once the file was read,
// that the device passed before it came (a last read late, a device in
// real time): made again as a STOP's join-out where the device will not yet
// be, its fade on the device's modulator shortened to end at the file's
// last bit, and the run-out asked for where that fade ends; not the file's
// bits played to their last and cut into the idle pattern.
TEST_F(DsdHandoverTest, AnEndTheDevicePassedIsMadeAgainLate) {
    tDsdHandover &h = engine().handover;
    tDsdJob j = pureFileStarted(43);
    const int64_t E = engine().producedCount[0].load();
    const int64_t fade = int64_t(kRate) * kDsdChangeOverFadeMs / 1000 / 8 * 8;
    while (played() < kStart + 4 * kBuffer) buffer();
    engine().jobEnded[0] = true;
    ASSERT_TRUE(dsdHandover_produce(engine(), j, true));
    ASSERT_EQ(h.end.state.load(), kDsdSlotReady);
    ASSERT_FALSE(h.end.fadesOut) << "an end in time was not made whole";
    const int64_t S = h.end.at.load();
    // The device was past it when it came: it plays on over it.
    h.end.state.store(kDsdSlotMissed);
    while (played() < S + 32 * kBuffer) buffer();
    ASSERT_TRUE(dsdHandover_produce(engine(), j, true));
    ASSERT_EQ(h.end.state.load(), kDsdSlotReady) << "the end was not made again";
    const int64_t at = h.end.at.load();
    EXPECT_TRUE(h.end.fadesOut);
    EXPECT_GE(at, played());
    EXPECT_LT(h.end.fadeLen, fade);
    EXPECT_GE(h.end.fadeLen, int64_t(kRate) * kDsdLateEndFadeMs / 1000);
    EXPECT_LE(at + kDsdJoinWindow + h.end.fadeLen, E) << "the fade does not end within the file";
    std::vector<uint8_t> join[2];
    for (int c = 0; c < 2; ++c) join[c].assign(h.end.bits.bytes[c].get(), h.end.bits.bytes[c].get() + h.end.mark / 8);

    tRunOuts r;
    ASSERT_NO_FATAL_FAILURE(playToIdle(j, &r));
    EXPECT_TRUE(fileBits(kStart, at));
    for (int c = 0; c < 2; ++c)
        for (int64_t t = 0; t < int64_t(join[c].size()) * 8; ++t)
            ASSERT_EQ(bitOf(out[c], at + t), bitOf(join[c], t))
                << "channel " << c << ", bit " << t << " of the late end's join-out";
    EXPECT_EQ(r.asks, 1) << "the run-out was not asked for where the shortened fade ended";
    engine().jobEnded[0] = false;
}

// A file played as it is whose change-over render does not come in time: a
// STOP whose producer is in a slow read (it answers nothing), and an end
// whose render the device can no longer reach (none was made, and a late
// one would not fit its shortest fade before the last bit). The device
// neither waits for the render nor plays the file to its last bit and cuts
// into the idle pattern: it goes over to its own modulator, which has run
// on the file all along, the programme fades out there, and the run-out
// follows as a modulated stream's does.
TEST_F(DsdHandoverTest, ALateRenderLeavesTheFileOnTheDevicesOwnModulator) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "STOP, the producer in a slow read" : "the end, its render out of reach");
        engtest::FreshEngine fresh;
        ASSERT_NO_FATAL_FAILURE(beginCase(true));
        tDsdHandover &h = engine().handover;
        tDsdJob j = toneFilePlaying();
        const int64_t from = played();
        const int64_t shortest = int64_t(kRate) * kDsdLateEndFadeMs / 1000 / 8 * 8;
        // The ring's last frame, and where the device's fade must have begun
        // by.
        int64_t by = 0, E = 0;
        if (stop) {
            E = engine().producedCount[0].load();
            engine().stopTimeoutMs = kStopTimeoutMs;
            engine().stopRequest = true;
            by = from + std::max<int64_t>(2 * kBuffer, int64_t(kRate) * kDsdStopAnswerMs / 1000 / 8 * 8);
        } else {
            E = from + 64 + kDsdJoinWindow + shortest + 12 * kBuffer;
            ASSERT_LE(E, engine().producedCount[0].load());
            engine().producedCount[0].store(E);
            engine().jobEnded[0] = true;
            by = E - 64 - kDsdJoinWindow - shortest;
        }
        while (!dsdHandover_runningOut(engine()) && played() < by + 2 * kBuffer) buffer();
        ASSERT_TRUE(dsdHandover_runningOut(engine())) << "the device waited for the render";
        const int64_t left = played();
        EXPECT_LE(left, by + kBuffer) << "the fade began later than it had to";
        EXPECT_TRUE(fileBits(kStart, left - kBuffer));
        EXPECT_LT(left + kBuffer, E) << "the fade did not begin before the ring's end";
        // The read back: the producer answers the stop's ask (its render
        // passed by) and the run-out's.
        h.answered.store(h.asked.load());
        tRunOuts r;
        ASSERT_NO_FATAL_FAILURE(playToIdle(j, &r));
        expectFileBitsGoneFrom(left, "the file's own bits were played on");
        engine().jobEnded[0] = false;
        endCase();
    }
}

// A STOP's run-out is made with its join-out: the device fades the file
// out on its own modulator from the join-out's end, and the producer,
// repeating that fade bit for bit from the ring, has the run-out ready
// from the fade's last 50 ms on (the idle pattern coming in over them),
// inside a device buffer, when it expects to be done before the device
// begins that buffer; else at the first of the device's buffers from where
// the fade goes quiet, where the device's ask from there is answered with
// it (no render then). The device takes it from the very state it was made
// from: the stream reaches the idle pattern right after the fade, not a
// render's time later. A mix the producer does not
// repeat (the master gain at a half) makes nothing ahead; a run-out made
// from a state the device is not in is passed by, and the device asks and
// has its run-out rendered as ever.
// One made for a join-out the device then missed (its place long passed, a
// later join-out's answer having let it go) is passed by without a second
// ask, which would void the rendered answer that stands.
TEST_F(DsdHandoverTest, AStopsRunOutIsMadeWithItsJoinOut) {
    struct Case {
        const char *name;
        double masterGain;
        bool otherState;  // the run-out made ahead is given a state the device is not in
        bool stale;       // it is made for a join-out the device missed
        // What the producer expects a run-out's render to take; -1: as long
        // as puts its end half way into the fade's last 50 ms.
        double runOutSeconds;
        bool madeAhead;
        bool takenAhead;
        bool loud = false;  // the programme near full scale
        int places = 1;     // STOPs after as many buffers in a row, from the 64th
    };
    const Case cases[] = {
        {"a plain mix", 1.0, false, false, 0.001, true, true},
        {"a plain mix whose run-out is expected in its fade's last 50 ms", 1.0, false, false, -1.0, true, true},
        {"a plain mix whose run-out is expected late", 1.0, false, false, 10.0, true, true},
        {"the master gain at a half", 0.5, false, false, 0.001, false, false},
        {"a state the device is not in", 1.0, true, false, 0.001, true, false},
        {"a join-out the device missed", 1.0, false, true, 0.001, true, false},
        // The device cuts its fade into calls at its buffers' ends and the
        // ring's block ends, the repeat nowhere else: one it cut short where
        // the 50 ms begin is made whole when the run-out goes further on.
        {"a loud plain mix", 1.0, false, false, 0.001, true, true, true},
        {"a loud plain mix whose run-out is expected in its fade's last 50 ms", 1.0, false, false, -1.0, true, true,
         true, 12},
        {"a loud plain mix whose run-out is expected late", 1.0, false, false, 10.0, true, true, true}};
    std::vector<std::pair<const Case *, int>> runs;
    for (const Case &k : cases)
        for (int place = 0; place < k.places; ++place) runs.emplace_back(&k, place);
    for (const auto &[kp, place] : runs) {
        const Case &k = *kp;
        SCOPED_TRACE(std::string(k.name) + ", STOP after buffer " + std::to_string(64 + place));
        engtest::FreshEngine fresh;
        ASSERT_NO_FATAL_FAILURE(beginCase(true, k.loud));
        mix.masterGain = k.masterGain;
        gAudioThread_setMixParam(&mix);
        gAudioThread_publishMixParam();
        tDsdHandover &h = engine().handover;
        publishPureStart(noise(size_t(kStart / 8), 41));
        play();
        while (played() < (64 + place) * kBuffer) buffer();
        tDsdJob j = realTimeJob(true);
        // The device's latest buffer, which the renders made as STOP is
        // pressed are placed from, and what its clock may add (the
        // device's position less the buffer's start, as the producer
        // counts it).
        const int64_t latest = played() - kBuffer, clockMost = 2 * kBuffer;
        // Where the stop goes, by what its render is expected to take (the
        // fade's last 50 ms are 46 buffers: the place need not be exact).
        const int64_t stopAt = played() + 3 * kBuffer;
        const int64_t insideAt = stopAt + kDsdJoinWindow + kRate / 10 - kOverlap / 2;
        const double runOutSeconds = k.runOutSeconds >= 0.0
                                         ? k.runOutSeconds
                                         : (double(insideAt - latest) / kRate - 0.002) / kDsdFadeRunOutMargin;
        h.renderSeconds[1] = runOutSeconds;

        engine().stopTimeoutMs = kStopTimeoutMs;
        engine().stopRequest = true;
        dsdHandover_stopPressed(engine());
        ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
        ASSERT_EQ(h.stop.state.load(), kDsdSlotReady) << "no stop was made as STOP was pressed";
        const int64_t S = h.stop.at.load(), joinEnd = S + h.stop.frames;
        const bool made = h.start.state.load() == kDsdSlotReady && h.start.fadeRunOut;
        EXPECT_EQ(made, k.madeAhead);
        // The producer has learnt what the run-out it made took (seconds
        // under ThreadSanitizer, which would place the one the device asks
        // for past this test's buffers): the case's figure again.
        h.renderSeconds[1] = runOutSeconds;
        const tAhead ahead = startSlot();
        const int64_t aheadAt = ahead.at;
        if (made) {
            // The run-out's last 50 ms of the fade before where the device's
            // fade goes quiet (the first whole word from the fade's end on),
            // or the first of its buffers from there.
            const int64_t fadeEnd = S + h.stop.fadeAt + kRate / 10;
            const int64_t quiet = joinEnd + (fadeEnd - joinEnd + 15) / 16 * 16;
            ASSERT_NE(quiet % kBuffer, 0) << "the fade ends on a buffer's start: nothing tells the places apart";
            if (k.runOutSeconds < 0.0) {
                // Made by what the producer expects: inside the last 50 ms,
                // at the first of the device's buffers it is done for.
                const int64_t reach = latest + (insideAt - latest + kBuffer - 1) / kBuffer * kBuffer;
                ASSERT_GT(reach - kBuffer, quiet - kOverlap) << "the case's render would be in time for the 50 ms";
                ASSERT_LT(reach + clockMost, quiet - kBuffer) << "the case's render would be late for them";
                EXPECT_GE(aheadAt, reach);
                EXPECT_LE(aheadAt, reach + clockMost);
                EXPECT_EQ(aheadAt % kBuffer, 0);
            } else if (k.runOutSeconds < 1.0) {
                EXPECT_EQ(aheadAt, quiet - kOverlap);
            } else {
                EXPECT_GT(aheadAt, quiet);
                EXPECT_LT(aheadAt, quiet + kBuffer);
                EXPECT_EQ(aheadAt % kBuffer, 0);
            }
            if (k.otherState) h.start.dsm.mInteg[2][0] += int64_t(1) << 40;
            if (k.stale) {
                h.start.at.store(aheadAt - 64 * kBuffer);
                j.fadeQuiet = -1;
            }
        }

        tRunOuts r;
        ASSERT_NO_FATAL_FAILURE(playToIdle(j, &r));
        EXPECT_TRUE(fileBits(kStart, S));
        if (k.takenAhead && k.runOutSeconds < 1.0)
            EXPECT_EQ(r.asks, 0) << "the device asked though its run-out lay where its fade went quiet";
        else
            EXPECT_GE(r.asks, 1) << "the device never asked for its run-out";
        if (k.takenAhead) {
            EXPECT_EQ(r.rendered, 0) << "a run-out was rendered though the one made ahead served";
            EXPECT_EQ(h.start.state.load(), kDsdSlotDone);
            EXPECT_TRUE(playedThenIdle(ahead)) << "the run-out made ahead was not played";
        } else {
            EXPECT_EQ(r.rendered, 1) << "the run-out was not rendered for the device's ask";
            if (k.stale) {
                EXPECT_EQ(r.asks, 1) << "the device asked again for a run-out it never was promised";
            }
            EXPECT_EQ(h.stop.state.load(), kDsdSlotDone) << "the rendered run-out was not played";
            if (k.madeAhead) {
                EXPECT_EQ(h.start.state.load(), kDsdSlotMissed) << "the device played a run-out it should have passed by";
            }
        }
        EXPECT_GT(played(), joinEnd);
        endCase();
    }
}

// The first playback of a process asks the producer for nothing as it
// starts, so that a STOP later need not wait to learn whether the device
// plays on while an ask is open: a device that does is taken to play at its
// rate, one that waits (it does not move for a buffer and a half) to be
// paced on the producer. Meanwhile the producer learns what a run-out
// takes to render, by making one for nothing: the first STOP's run-out is
// then placed by that, not by a guess from the start's render (half as
// much again, which put it a buffer later than the ones after it). A STOP
// then asks at once, and the next playback asks for nothing.
TEST_F(DsdHandoverTest, TheFirstPlaybackLearnsTheDevicesPaceBeforeAStopNeedsIt) {
    tDsdHandover &h = engine().handover;
    for (const bool runs : {true, false}) {
        SCOPED_TRACE(runs ? "a device in real time" : "a device paced on the producer");
        h.devicePace = -1.0;
        // The start's guess, far longer than any run-out's render.
        h.renderSeconds[1] = 1000.0;
        h.answered.store(h.asked.load());
        const uint32_t probe = h.asked.load() + 1;
        for (int playback = 0; playback < 2; ++playback) {
            for (int c = 0; c < 2; ++c) out[c].clear();
            engine().consumedCount[0] = 0;
            publishPureStart(noise(kStart / 8, 31u + uint32_t(playback)));
            play();
            buffer();
            if (playback == 0) {
                ASSERT_EQ(h.asked.load(), probe);
                ASSERT_EQ(h.ask.kind, int(kDsdAskPace));
                ASSERT_TRUE(dsdHandover_deviceWaits());
                tDsdJob j;
                j.active = j.started = j.pure = true;
                j.job = h.job.load();
                j.rate = kRate;
                if (runs) {
                    buffer();
                    buffer();
                }
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (dsdHandover_deviceWaits() && std::chrono::steady_clock::now() < limit) {
                    ASSERT_TRUE(dsdHandover_produce(engine(), j, false));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ASSERT_FALSE(dsdHandover_deviceWaits()) << "the ask for the pace was not answered";
                EXPECT_EQ(h.devicePace.load(), runs ? double(kRate) : 0.0);
                EXPECT_GT(h.renderSeconds[1].load(), 0.0);
                EXPECT_LT(h.renderSeconds[1].load(), 1000.0) << "the run-out's render was not timed";
            }
            while (played() < kStart + kBuffer) buffer();
            EXPECT_EQ(h.asked.load(), probe) << "asked again once the pace was known";
            EXPECT_TRUE(fileBits(kStart, played()));
            if (playback == 1) {
                // What woke the producer before is spent: only the STOP's ask
                // may end its wait for room in the ring below.
                while (sem_trywait(&h.wake.sem) == 0) {
                }
                engine().stopTimeoutMs = kStopTimeoutMs;
                engine().stopRequest = true;
                buffer();
                EXPECT_EQ(h.asked.load(), probe + 1) << "the STOP did not ask at once";
                EXPECT_EQ(h.ask.kind, int(kDsdAskStop));
                // The producer's wait (bounded by ten minutes here) ends with
                // the ask, not with its bound: the STOP's render starts at once.
                auto woken = std::async(std::launch::async, [] { dsdHandover_wait(engine(), 600000); });
                const bool ended = woken.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
                if (!ended) (void)sem_post(&h.wake.sem);
                EXPECT_TRUE(ended) << "the STOP's ask did not wake the producer";
                engine().stopRequest = false;
                h.answered.store(h.asked.load());
            }
            dsdHandover_release(engine());
        }
    }
}

// A playback whose job ends it (a job that failed stops the engine itself)
// leaves its change-overs behind: the next playback starts from its own
// start slot, not where the last one was.
TEST_F(DsdHandoverTest, APlaybackItsJobEndedLeavesNothingToTheNext) {
    const std::vector<uint8_t> first = noise(kStart / 8, 21), second = noise(kStart / 8, 22);
    publishPureStart(first);
    play();
    for (int b = 0; b < 3; ++b) buffer();
    EXPECT_TRUE(dsdHandover_engaged(engine()));
    // As the producer's end of a job leaves the engine.
    engine().engineStatus = kEngineStopped;
    engine().playRequest = 0;
    engine().playGate = false;
    clearBufferParameters();
    buffer();
    EXPECT_FALSE(dsdHandover_engaged(engine()));
    EXPECT_EQ(engine().handover.start.state.load(), kDsdSlotDone);
    for (int c = 0; c < 2; ++c) out[c].clear();
    engine().trackPcmBlocks[0] = pcmTable;
    engine().trackDsdBlocks[0] = dsdTable;
    engine().trackBlockFrames[0] = kBlockBits;
    engine().producedCount[0].store(int64_t(kRingBlocks - 1) * kBlockBits, std::memory_order_release);
    publishPureStart(second);
    play();
    while (played() < kStart + kBuffer) buffer();
    EXPECT_TRUE(slotBits(0, kStart, second));
    EXPECT_TRUE(fileBits(kStart, played()));
}

// The same, ended by the window at its out point: its job ends on the
// status the window forced, and the next job (a repeat's next turn) begins
// before the device has had a buffer to see the end, while it still plays
// the last playback's slot. The next playback plays with the engine's own
// fades: the device lets the last one's change-overs go instead of taking
// them for this one, whose end they would otherwise soon bring.
TEST_F(DsdHandoverTest, APlaybackTheDeviceDidNotSeeEndLeavesNothingToTheNext) {
    const std::vector<uint8_t> first = noise(kStart / 8, 23);
    publishPureStart(first);
    play();
    buffer();
    tDsdHandover &h = engine().handover;
    ASSERT_EQ(h.start.state.load(), kDsdSlotTaken);
    tDsdJob next;
    dsdHandover_jobBegin(engine(), next, kRate, kRate, int64_t(kRingBlocks - 1) * kBlockBits);
    EXPECT_FALSE(next.active) << "a slot the device still holds was given to the next playback";
    for (int c = 0; c < 2; ++c) out[c].clear();
    engine().consumedCount[0] = 0;
    play();
    buffer();
    EXPECT_FALSE(dsdHandover_engaged(engine())) << "the last playback's change-overs went on in this one";
    EXPECT_EQ(h.start.state.load(), kDsdSlotDone);
    EXPECT_FALSE(slotBits(0, kBuffer, std::vector<uint8_t>(first.begin() + kBuffer / 8, first.end())));
    for (int b = 0; b < 12; ++b) buffer();
    EXPECT_EQ(engine().engineStatus.load(), kEnginePlaying) << "the next playback was ended";
}

// A stream the modulator makes: the lead slot's bits, then the modulator
// going on from the state the lead ended in; at STOP the input fades out
// (the device tells where it began, and from what state, waiting for
// nothing) and the device snapshots its modulator where the fade ends,
// inside a buffer, and asks there. A copy run on over silence to that buffer's end
// and then buffer by buffer reaches the device's own state, so a run-out
// rendered from there is taken; one from any other state is not (the
// device asks again, at a buffer's start).
TEST_F(DsdHandoverTest, ARunOutFollowsOnlyFromTheDevicesOwnState) {
    tDsdHandover &h = engine().handover;
    tDsdSlot &lead = h.start;
    // It ends with a buffer, where the modulator's state is looked at.
    const int64_t kLead = 11 * kBuffer;
    const std::vector<uint8_t> leadBits = noise(kLead / 8, 3);
    ASSERT_NO_FATAL_FAILURE(publishLead(leadBits));
    // The programme: a tone in the ring's PCM at half scale.
    for (int b = 0; b < kRingBlocks; ++b)
        for (int i = 0; i < kBlockBits; ++i)
            for (int c = 0; c < 2; ++c)
                pcm[b][size_t(2 * i + c)] =
                    0.5 * 36028797018963968.0 * std::sin(2 * M_PI * 1000.0 * double(b * kBlockBits + i) / kRate);
    play();
    while (played() < kLead) buffer();
    EXPECT_TRUE(slotBits(0, kLead, leadBits));
    EXPECT_TRUE(dsdHandover_sameState(engine().dsm5th, lead.dsm)) << "the modulator does not go on from the lead";
    buffer();
    EXPECT_FALSE(slotBits(kLead, played(), leadBits));

    // A stop whose time-out has all but run out (one asked for while the
    // device waited on a late render, say) still fades and runs out: a cut
    // anywhere in there would click.
    engine().stopTimeoutMs = 1;
    const int64_t seen = played();  // where the next buffer sees the STOP
    engine().stopRequest = true;
    const classDsm5thApp atStop = engine().dsm5th;
    buffer();
    ASSERT_EQ(h.asked.load(), 1u);
    ASSERT_EQ(h.ask.kind, int(kDsdAskFade));
    EXPECT_EQ(h.ask.pos, seen);
    EXPECT_EQ(h.ask.rampFrom, seen);
    EXPECT_TRUE(dsdHandover_sameState(h.ask.dsm, atStop)) << "the fade was told from another state";
    h.answered = 1;
    // The fade-out (the short fade), then silence and the snapshot.
    for (int b = 0; b < 200 && h.asked.load() == 1; ++b) buffer();
    ASSERT_EQ(h.asked.load(), 2u);
    ASSERT_EQ(h.ask.kind, int(kDsdAskRunOut));
    EXPECT_EQ(h.ask.bufferFrames, kBuffer);
    // The short fade (100 ms) is no whole number of buffers here.
    const int64_t fadeEnd = seen + int64_t(kRate) * kDsdChangeOverFadeMs / 1000 / 8 * 8;
    ASSERT_NE(fadeEnd % kBuffer, seen % kBuffer);
    EXPECT_EQ(h.ask.bufferPos, played() - kBuffer) << "not asked in the buffer the fade ends in";
    EXPECT_EQ(h.ask.pos, (fadeEnd + 15) / 16 * 16) << "the snapshot is not the state where the fade ends";
    // A copy over silence from the snapshot to the start of the buffer two
    // on from the one that asked, in the device's pieces.
    std::vector<uint8_t> quiet[2] = {std::vector<uint8_t>(kBuffer / 8), std::vector<uint8_t>(kBuffer / 8)};
    uint8_t *const q[2] = {quiet[0].data(), quiet[1].data()};
    const auto copyTo = [&](int64_t S) {
        classDsm5thApp copy = h.ask.dsm;
        for (int64_t p = h.ask.pos; p < S;) {
            const int64_t n = std::min(S, h.ask.bufferPos + (p - h.ask.bufferPos) / kBuffer * kBuffer + kBuffer) - p;
            dsdHandover_quiet(copy, q, n);
            p += n;
        }
        return copy;
    };
    const int64_t S = h.ask.bufferPos + 2 * kBuffer;
    classDsm5thApp copy = copyTo(S);
    const std::vector<uint8_t> runOut = noise(3 * kBuffer / 8, 11);
    // From a state one bit off first.
    h.stop.dsm = copy;
    h.stop.dsm.mInteg[0][0] += 1;
    ASSERT_NO_FATAL_FAILURE(publish(h.stop, S, runOut, 2 * kBuffer));
    h.answered = 2;
    while (played() < S + kBuffer) buffer();
    EXPECT_EQ(h.stop.state.load(), kDsdSlotMissed);
    EXPECT_EQ(h.asked.load(), 3u);
    EXPECT_EQ(engine().engineStatus.load(), kEnginePlaying);
    // Then from the device's own, two buffers on from its new snapshot.
    EXPECT_EQ(h.ask.pos, h.ask.bufferPos);
    const int64_t S2 = h.ask.bufferPos + 2 * kBuffer;
    h.stop.dsm = copyTo(S2);
    ASSERT_NO_FATAL_FAILURE(publish(h.stop, S2, runOut, 2 * kBuffer));
    h.answered = 3;
    for (int b = 0; b < 8 && engine().engineStatus.load() == kEnginePlaying; ++b) buffer();
    EXPECT_EQ(engine().engineStatus.load(), kEngineStopped);
    EXPECT_TRUE(slotBits(S2, S2 + 2 * kBuffer, runOut));
    EXPECT_TRUE(idleFrom(S2 + 2 * kBuffer));
    EXPECT_FALSE(engine().playTimeoutFlag.load()) << "the stop was cut by its time-out";
}

// A STOP of a stream the modulator makes: as its fade begins the device
// tells the producer where and from what state, waiting for nothing; where
// the mix is plain the producer repeats the fade and has the run-out ready
// from the fade's last 50 ms on, inside a buffer, and the device takes it
// there without asking. A mix the producer does not repeat makes nothing
// ahead: the device asks where its fade went quiet, as ever. Nor does a
// producer too slow for the fade: a device that gets to where its fade
// went quiet while the producer still repeats it asks there, and the
// producer gives the repeat up and answers the ask.
TEST_F(DsdHandoverTest, AModulatedStreamsRunOutIsMadeDuringItsFade) {
    struct Case {
        const char *name;
        double masterGain;
        bool devicePassesRepeat;  // the device plays its whole fade while the producer repeats its first piece
        bool madeAhead;
    };
    const Case cases[] = {{"a plain mix", 1.0, false, true},
                          {"the master gain at a half", 0.5, false, false},
                          {"a plain mix, the producer slower than the device", 1.0, true, false}};
    // The device, driven from the producer's repeat, plays on until it asks.
    using tThisTest = std::remove_pointer_t<decltype(this)>;
    struct tOvertake {
        tThisTest *test = nullptr;
        int pieces = 0;
    } overtake;
    overtake.test = this;
    const auto playUntilAsked = [](void *arg) {
        auto *o = static_cast<tOvertake *>(arg);
        if (o->pieces++ > 0) return;
        tDsdHandover &h = engine().handover;
        for (int b = 0; b < 400 && h.asked.load() == h.answered.load(); ++b) o->test->buffer();
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        engtest::FreshEngine fresh;
        ASSERT_NO_FATAL_FAILURE(beginCase(false));
        mix.masterGain = k.masterGain;
        gAudioThread_setMixParam(&mix);
        gAudioThread_publishMixParam();
        tDsdHandover &h = engine().handover;
        const int64_t kLead = 11 * kBuffer;
        ASSERT_NO_FATAL_FAILURE(publishLead(noise(kLead / 8, 3)));
        toneProgramme();
        play();
        while (played() < kLead + 4 * kBuffer) buffer();
        h.devicePace = double(kRate);
        h.deviceRuns = true;
        h.renderSeconds[1] = 0.001;
        tDsdJob j;
        j.active = j.started = true;
        j.job = h.job.load();
        j.rate = kRate;

        engine().stopTimeoutMs = kStopTimeoutMs;
        engine().stopRequest = true;
        const int64_t seen = played();
        buffer();
        ASSERT_EQ(h.ask.kind, int(kDsdAskFade)) << "the fade's start was not told";
        const uint32_t told = h.asked.load();
        overtake.pieces = 0;
        if (k.devicePassesRepeat) dsdHandover_onRepeatPiece(playUntilAsked, &overtake);
        const bool produced = dsdHandover_produce(engine(), j, false);
        dsdHandover_onRepeatPiece(nullptr, nullptr);
        ASSERT_TRUE(produced);
        if (k.devicePassesRepeat) {
            ASSERT_EQ(h.answered.load(), told);
            ASSERT_EQ(h.asked.load(), told + 1) << "the device did not ask where its fade went quiet";
            EXPECT_EQ(overtake.pieces, 1) << "the producer went on repeating the fade while the device waited";
        } else {
            ASSERT_EQ(h.answered.load(), h.asked.load()) << "the device was kept waiting for the fade's run-out";
        }
        const bool made = h.start.state.load() == kDsdSlotReady && h.start.fadeRunOut;
        EXPECT_EQ(made, k.madeAhead);
        const int64_t quiet = seen + (int64_t(kRate) / 10 + 15) / 16 * 16;
        ASSERT_NE(quiet % kBuffer, 0) << "the fade ends on a buffer's start: nothing tells the places apart";
        const tAhead ahead = startSlot();
        if (made) {
            EXPECT_EQ(ahead.at, quiet - kOverlap) << "the run-out does not begin in the fade's last 50 ms";
        }

        tRunOuts r;
        ASSERT_NO_FATAL_FAILURE(playToIdle(j, &r));
        if (made) {
            EXPECT_EQ(r.asks, 0) << "the device asked though its run-out lay where its fade went quiet";
            EXPECT_EQ(h.start.state.load(), kDsdSlotDone);
            EXPECT_TRUE(playedThenIdle(ahead)) << "the run-out made ahead was not played";
        } else {
            EXPECT_EQ(r.asks, 1);
            EXPECT_EQ(r.rendered, 1) << "the run-out was not rendered for the device's ask";
            EXPECT_EQ(h.stop.state.load(), kDsdSlotDone) << "the rendered run-out was not played";
        }
        EXPECT_FALSE(engine().playTimeoutFlag.load()) << "the stop was cut by its time-out";
        endCase();
    }
}

// A producer that answers nothing (in a slow read, say) while STOP is
// pressed on a file played as it is: the device leaves the file on its own
// and fades, and its run-out is made off the producer, so that the stream
// reaches the idle pattern not once the producer is back. The helper
// repeats the fade from the ring as it begins, and has the run-out ready
// where the fade goes quiet at the latest (or over its last 50 ms): the
// stream is idle within the fade and the run-out, not a render's lead after
// the fade. The device waits for that render, as one in real time plays on
// only for its few milliseconds. The ring it read is let go.
TEST_F(DsdHandoverTest, ARunOutComesWhileTheProducerAnswersNothing) {
    tDsdHandover &h = engine().handover;
    tDsdJob begun;
    dsdHandover_jobBegin(engine(), begun, kRate, uint32_t(kRate), -1);
    toneFile();
    publishPureStart(noise(size_t(kStart / 8), 41));
    play();
    while (played() < kStart + 16 * kBuffer) buffer();
    (void)realTimeJob(true);
    const int64_t lead = int64_t((1.25 * h.renderSeconds[1].load() + 0.002) * kRate) + 3 * kBuffer;
    engine().stopTimeoutMs = kStopTimeoutMs;
    engine().stopRequest = true;
    const int64_t from = played();
    const int64_t fade = int64_t(kRate) * kDsdChangeOverFadeMs / 1000;
    const int64_t fadeBy = from + int64_t(kRate) * kDsdStopAnswerMs / 1000 + 2 * kBuffer +
                           int64_t(kDsdLeaveExactChunks) * kDsdLeaveChunkFrames;
    const int64_t bound = fadeBy + fade + lead + dsdChangeOverRunOutFrames(kRate);
    // A run-out made while the fade plays: from the first of the device's
    // buffers from where it goes quiet at the latest.
    const int64_t madeBound =
        fadeBy + fade + 2 * kBuffer +
        std::max(dsdChangeOverRunOutFrames(kRate), dsdChangeOverFadeRunOutFrames(kRate, kOverlap) - kOverlap);
    ASSERT_LT(madeBound, bound - kBuffer) << "the bounds do not tell the two kinds of run-out apart";
    while (engine().engineStatus.load() == kEnginePlaying && played() < bound + 100 * kBuffer) {
        ASSERT_TRUE(engtest::waitFor([] { return !dsdHandover_ownRunOutDue(); }, 20000)) << "no run-out came";
        buffer();
    }
    EXPECT_EQ(engine().engineStatus.load(), kEngineStopped) << "the stream never reached the idle pattern";
    EXPECT_LE(played(), bound) << "the run-out came late";
    EXPECT_NE(h.answered.load(), h.asked.load()) << "the producer answered";
    EXPECT_EQ(h.own.state.load(), kDsdSlotDone) << "not the device's own run-out";
    EXPECT_TRUE(h.own.fadeRunOut) << "the run-out was not made during the fade";
    EXPECT_LE(played(), madeBound) << "the run-out was made only once the fade had gone quiet";
    EXPECT_EQ(h.ringHold.load(), -1) << "the ring was kept from the producer after the run-out was made";
    expectFileBitsGoneFrom(from + int64_t(kRate) * kDsdStopAnswerMs / 1000 + 2 * kBuffer,
                           "the file's own bits were played on");
    endCase();
}

}  // namespace
