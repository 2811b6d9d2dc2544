// What one thread of a two-thread test has done, for the other to sleep on
// when it cannot go on without it: take a ticket, look at the shared state,
// and if that does not let it go on, wait past the ticket. A notify between
// the ticket and the wait ends the wait at once, so no move is missed.
//
// A test thread that spins or yields while it waits instead holds or gives
// away a core its partner may need: on a machine whose cores are all busy,
// every turn of the test then waits for a scheduler slice.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sxtest {

class Moves {
public:
    uint32_t ticket() const { return mSeq.load(); }
    // Cheap while nobody sleeps: no lock, no system call.
    void notify() {
        // Sequentially consistent with the sleeper's count and its look at
        // the sequence: either the sleeper sees this move or this sees it
        // sleep.
        mSeq.fetch_add(1);
        if (mSleepers.load() == 0) return;
        std::lock_guard<std::mutex> lock(mMutex);
        mCv.notify_all();
    }
    // Until a notify after `ticket` was taken, or `until`.
    void waitPast(uint32_t ticket, std::chrono::steady_clock::time_point until) {
        std::unique_lock<std::mutex> lock(mMutex);
        mSleepers.fetch_add(1);
        mCv.wait_until(lock, until, [&] { return mSeq.load() != ticket; });
        mSleepers.fetch_sub(1);
    }

private:
    std::atomic<uint32_t> mSeq{0};
    std::atomic<int> mSleepers{0};
    std::mutex mMutex;
    std::condition_variable mCv;
};

}  // namespace sxtest
