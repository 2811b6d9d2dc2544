// The bounded wait on work threads: a thread still running when the bound
// is reached must be reported as such, since the callers keep (never
// delete) what such a thread works on; threads that end are waited for
// only until they end.
#include <gtest/gtest.h>
#include <QSemaphore>
#include <QThread>

#include "app/threadwait.h"

namespace {

// A thread that runs until the test lets it go: however slow or fast the
// machine, it is still running at any bound the test sets.
class tHeldThread : public QThread {
public:
    ~tHeldThread() override {
        release();
        wait();
    }
    void release() { mGate.release(); }

protected:
    void run() override { mGate.acquire(); }

private:
    QSemaphore mGate;
};

TEST(ThreadWait, NoRunningThreadIsNothingToWaitFor) {
    tHeldThread neverStarted, ended;
    ended.start();
    ended.release();
    ASSERT_TRUE(ended.wait());
    QThread *const threads[] = {nullptr, &neverStarted, &ended};
    EXPECT_EQ(threadWait_all(threads, 3, 0), tThreadWait::NothingToWait);
    EXPECT_EQ(threadWait_all(threads, 0, 0), tThreadWait::NothingToWait);
    EXPECT_EQ(threadWait_one(nullptr, 0), tThreadWait::NothingToWait);
}

// Each row holds some threads past the bound: wherever the held one is in
// the list, and whatever the others do, the wait reports the time-out and
// the held thread still runs.
TEST(ThreadWait, AThreadStillRunningAtTheBoundIsReportedAsTimedOut) {
    struct Row {
        const char *what;
        int bound;
        bool heldFirst;
    } rows[] = {
        {"bound 0, held thread listed first", 0, true},
        {"bound 0, held thread listed last", 0, false},
        {"bound 20 ms, held thread listed first", 20, true},
        {"bound 20 ms, held thread listed last", 20, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        tHeldThread held, released;
        held.start();
        released.start();
        released.release();
        QThread *const threads[] = {r.heldFirst ? &held : &released, nullptr, r.heldFirst ? &released : &held};
        EXPECT_EQ(threadWait_all(threads, 3, r.bound), tThreadWait::TimedOut);
        EXPECT_TRUE(held.isRunning());
        EXPECT_EQ(threadWait_one(&held, r.bound), tThreadWait::TimedOut);
        EXPECT_TRUE(held.isRunning());
    }
}

// Threads that end within the bound: the wait returns once they have
// (the bound only reports a hang), and says so.
TEST(ThreadWait, ThreadsThatEndInTimeAreReportedAsFinished) {
    tHeldThread a, b;
    a.start();
    b.start();
    a.release();
    b.release();
    QThread *const threads[] = {&a, nullptr, &b};
    EXPECT_EQ(threadWait_all(threads, 3, 120000), tThreadWait::Finished);
    EXPECT_TRUE(a.isFinished());
    EXPECT_TRUE(b.isFinished());
}

}  // namespace
