// The ring between the device thread and the threads that post to it: what
// goes in comes out once, in order, never more than the capacity at once,
// wherever the indices stand (past the capacity and past the wrap of their
// 32-bit type), and with a producer and a consumer on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/spscring.h"
#include "moves.h"

namespace {

// A slot the size of a request: a half written or half read slot shows as
// two halves that do not belong together.
struct tItem {
    uint64_t n = 0;
    uint64_t check = 0;  // ~n
};

tItem item(uint64_t n) { return tItem{n, ~n}; }

constexpr uint32_t kSlots = 8;
using tRing = tSpscRing<tItem, kSlots>;

// Indices just below their type's end, so that a few rounds cross it.
constexpr uint32_t kNearWrap = UINT32_MAX - kSlots / 2;

// Tries before a side of the two-thread test goes to sleep: well under a
// microsecond. Spinning longer pays only when the partner runs on another
// core; on a machine whose cores are all busy, it takes the core the partner
// waits for (so does yielding, which hands it to whatever else is ready, for
// a scheduler slice), and every few items would wait for one.
constexpr int kTries = 64;

template <class F>
bool tryFor(F attempt) {
    for (int k = 0; k < kTries; ++k)
        if (attempt()) return true;
    return false;
}

// A side of the two-thread test wakes its sleeping partner after a ringful of
// moves and before it sleeps itself, not after each move: a wake-up per item
// would cost more than the item.
constexpr uint64_t kWakeEvery = kSlots;

// Pushes v; while the ring is full, wakes the consumer and sleeps until it
// has popped. False when `stop` was set instead (seen within 100 ms, so a
// consumer that gave up ends it).
bool pushUntil(tRing &ring, const tItem &v, sxtest::Moves &pushed, sxtest::Moves &popped,
               const std::atomic<bool> &stop) {
    for (;;) {
        if (tryFor([&] { return ring.push(v); })) return true;
        const uint32_t seen = popped.ticket();
        if (ring.push(v)) return true;
        if (stop.load()) return false;
        pushed.notify();
        popped.waitPast(seen, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    }
}

}  // namespace

// Empty refuses a pop; full refuses a push and writes nothing; room counts
// the free slots; everything comes out in the order it went in. From index
// 0, from an index past the capacity, and across the wrap of the indices.
TEST(SpscRing, EmptyFullAndOrderWhereverTheIndicesStand) {
    for (uint32_t first : {0u, 3u * kSlots + 5u, kNearWrap, UINT32_MAX}) {
        SCOPED_TRACE(first);
        tRing ring(first);
        tItem out;
        EXPECT_FALSE(ring.pop(out));
        EXPECT_EQ(ring.room(), kSlots);
        uint64_t pushed = 0, popped = 0;
        // Three rounds of filling the ring and emptying it by turns of
        // different lengths, so the slots in use move round the ring.
        for (int round = 0; round < 3; ++round) {
            while (ring.room() > 0) ASSERT_TRUE(ring.push(item(pushed++)));
            EXPECT_FALSE(ring.push(item(999))) << "a full ring took one more";
            EXPECT_EQ(ring.room(), 0u);
            const int take = round == 1 ? 3 : int(kSlots);
            for (int k = 0; k < take; ++k) {
                ASSERT_TRUE(ring.pop(out));
                EXPECT_EQ(out.n, popped++);
                EXPECT_EQ(out.check, ~out.n);
            }
            EXPECT_EQ(ring.room(), uint32_t(take));
        }
        while (ring.pop(out)) {
            EXPECT_EQ(out.n, popped++);
        }
        EXPECT_EQ(popped, pushed);
        EXPECT_EQ(ring.room(), kSlots);
        EXPECT_FALSE(ring.pop(out));
        EXPECT_GT(pushed, uint64_t(2 * kSlots));
    }
}

// One producer and one consumer thread: a counted sequence arrives whole,
// without a loss, a repeat or a torn slot, through a ring of eight slots
// whose indices cross their type's end on the way. The producer retries a
// refused push; the consumer records what it got and checks it at the end.
// A ring that stops passing items is reported after a minute without one
// (a bound for a hang only, never a measure of speed).
//
// A side that finds the ring full (or empty) tries again a few times and
// then sleeps until its partner has moved the ring on.
TEST(SpscRing, ACountedSequenceCrossesBetweenTwoThreadsWhole) {
    constexpr uint64_t kCount = 1 << 20;
    tRing ring(UINT32_MAX - uint32_t(kCount / 2));
    std::vector<tItem> got;
    got.reserve(kCount);
    std::atomic<bool> producerDone{false}, stalled{false};
    sxtest::Moves pushed, popped;  // what each side has done, for the other to wait on
    std::thread producer([&] {
        for (uint64_t n = 0; n < kCount && !stalled.load(); ++n) {
            if (!pushUntil(ring, item(n), pushed, popped, stalled)) break;  // the consumer gave up
            if ((n + 1) % kWakeEvery == 0) pushed.notify();
        }
        producerDone.store(true);
        pushed.notify();
    });
    tItem out;
    auto lastItem = std::chrono::steady_clock::now();
    while (got.size() < kCount) {
        // Read before the pop: once done, an empty ring stays empty.
        const uint32_t seen = pushed.ticket();
        const bool done = producerDone.load();
        if (tryFor([&] { return ring.pop(out); })) {
            got.push_back(out);
            if (got.size() % kWakeEvery == 0) popped.notify();
            lastItem = std::chrono::steady_clock::now();
        } else if (done) {
            break;  // nothing more will come: whatever is missing was lost
        } else if (std::chrono::steady_clock::now() - lastItem > std::chrono::minutes(1)) {
            stalled.store(true);
            popped.notify();
            break;
        } else {
            popped.notify();
            pushed.waitPast(seen, lastItem + std::chrono::minutes(1));
        }
    }
    producer.join();
    EXPECT_FALSE(stalled.load()) << "nothing came out for a minute after " << got.size() << " items";
    EXPECT_FALSE(ring.pop(out)) << "more came out than went in";
    ASSERT_EQ(got.size(), kCount);
    uint64_t wrong = 0, firstWrong = UINT64_MAX;
    for (uint64_t n = 0; n < kCount; ++n)
        if (got[n].n != n || got[n].check != ~n) {
            ++wrong;
            if (firstWrong == UINT64_MAX) firstWrong = n;
        }
    EXPECT_EQ(wrong, 0u) << "first at " << firstWrong;
}
