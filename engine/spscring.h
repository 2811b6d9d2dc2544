// A fixed ring between exactly one producer thread and one consumer thread:
// the producer fills a slot and publishes it by moving the write index with
// release; the consumer reads the write index with acquire before it reads
// the slot, and hands the slot back by moving the read index with release.
// Neither side waits, locks or allocates; a full ring refuses the push and
// the producer decides what to do with what did not fit.
//
// "One producer" means one at a time with an order between them: several
// threads may push when they serialise their pushes with a lock of their
// own (the consumer never takes it).
#pragma once

#include <atomic>
#include <cstdint>

template <typename T, uint32_t N>
class tSpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "the capacity is a power of two");

public:
    tSpscRing() = default;
    // Both indices start at `first`: the ring behaves alike wherever they
    // stand, across the wrap of their type too, which a test reaches this
    // way without 2^32 pushes.
    explicit tSpscRing(uint32_t first) : mWrite{first}, mRead{first} {}

    // Producer. False when the ring is full (nothing is written then).
    bool push(const T &v) {
        const uint32_t w = mWrite.load(std::memory_order_relaxed);
        if (w - mRead.load(std::memory_order_acquire) >= N) return false;
        mSlots[w & (N - 1)] = v;
        mWrite.store(w + 1, std::memory_order_release);
        return true;
    }
    // Producer: slots free now (the consumer may free more meanwhile).
    uint32_t room() const { return N - (mWrite.load(std::memory_order_relaxed) - mRead.load(std::memory_order_acquire)); }

    // Consumer. False when the ring is empty.
    bool pop(T &v) {
        const uint32_t r = mRead.load(std::memory_order_relaxed);
        if (r == mWrite.load(std::memory_order_acquire)) return false;
        v = mSlots[r & (N - 1)];
        mRead.store(r + 1, std::memory_order_release);
        return true;
    }

    static constexpr uint32_t capacity() { return N; }

private:
    T mSlots[N] = {};
    alignas(64) std::atomic<uint32_t> mWrite{0};  // the producer's
    alignas(64) std::atomic<uint32_t> mRead{0};   // the consumer's
};
