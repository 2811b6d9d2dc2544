// The work-thread pattern: jobs run in the order they were queued, each
// sees the parameters of its queueing, the completion is reported once per
// drained queue, and a job queued while the thread is leaving still runs.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QMutex>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/transactionthread.h"
#include "enginetestutil.h"

namespace {

struct TestJob {
    virtual ~TestJob() { ++*deleted; }
    int param = 0;  // the thread's parameter when queued
    int result = 0;
    int sleepMs = 0;
    int lingerMs = 0;  // how long the running system thread takes to leave
    std::atomic<int> *deleted = nullptr;
    // Set: the job reports that it runs, waits until `hold` is cleared, then
    // keeps its system thread's nice value in *nice.
    std::atomic<bool> *hold = nullptr;
    std::atomic<bool> *running = nullptr;
    std::atomic<int> *nice = nullptr;
};

// Makes the system thread that touches it take `ms` on its way out, after
// run() has returned: thread_local objects go with the system thread.
struct Linger {
    int ms = 0;
    ~Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

int systemThreadCount() {
    DIR *dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

class TestThread : public tTransactionThread<TestJob> {
public:
    ~TestThread() override { finishTransactions(); }

    void add(TestJob *job) { queueTransaction(job); }
    void setParam(int p) {
        QMutexLocker lock(&mMutex);
        mParam = p;
    }

    std::mutex log;
    std::vector<int> ran;      // param of each job, in run order
    std::vector<int> done;     // results reported by transactionsDone
    std::atomic<int> runs{0};  // run() calls
    std::atomic<int> drained{0};
    std::atomic<int> leaveDelayMs{0};

protected:
    void snapshotParameters(TestJob *job) override { job->param = mParam; }
    int runTransaction(TestJob *job) override {
        if (job->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(job->sleepMs));
        if (job->hold) {
            job->running->store(true);
            (void)engtest::waitFor([&] { return !job->hold->load(); });
            errno = 0;
            job->nice->store(::getpriority(PRIO_PROCESS, 0));
        }
        if (job->lingerMs) {
            thread_local Linger linger;
            linger.ms = job->lingerMs;
        }
        std::lock_guard<std::mutex> g(log);
        ran.push_back(job->param);
        return job->result;
    }
    void runStarting() override { ++runs; }
    void transactionsDone(int result) override {
        std::lock_guard<std::mutex> g(log);
        done.push_back(result);
    }
    void queueDrained() override {
        ++drained;
        // Holds the thread between its decision to leave and its return.
        if (int ms = leaveDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

private:
    int mParam = 0;
};

TEST(TransactionThread, JobsRunInOrderWithTheirSnapshotAndOneCompletion) {
    std::atomic<int> deleted{0};
    TestThread t;
    for (int i = 1; i <= 3; ++i) {
        auto *job = new TestJob;
        job->deleted = &deleted;
        job->result = -i;
        job->sleepMs = i == 1 ? 30 : 0;  // the later jobs queue up behind the first
        t.setParam(10 * i);
        t.add(job);
    }
    t.setParam(99);  // after queueing: no job sees it
    ASSERT_TRUE(engtest::waitFor([&] { return t.drained.load() >= 1 && t.isFinished(); }));
    std::lock_guard<std::mutex> g(t.log);
    EXPECT_EQ(t.ran, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(t.done, (std::vector<int>{-3})) << "one completion, with the last job's result";
    EXPECT_EQ(deleted.load(), 3);
}

TEST(TransactionThread, EachDrainedBatchRestartsTheThread) {
    std::atomic<int> deleted{0};
    TestThread t;
    for (int batch = 0; batch < 2; ++batch) {
        auto *job = new TestJob;
        job->deleted = &deleted;
        job->result = batch;
        t.add(job);
        ASSERT_TRUE(engtest::waitFor([&] { return t.drained.load() == batch + 1 && t.isFinished(); }));
    }
    EXPECT_EQ(t.runs.load(), 2);
    std::lock_guard<std::mutex> g(t.log);
    EXPECT_EQ(t.done, (std::vector<int>{0, 1}));
}

TEST(TransactionThread, AJobQueuedWhileTheThreadLeavesStillRuns) {
    std::atomic<int> deleted{0};
    TestThread t;
    t.leaveDelayMs = 150;
    auto *first = new TestJob;
    first->deleted = &deleted;
    t.setParam(1);
    t.add(first);
    // The thread has found its queue empty and is on its way out.
    ASSERT_TRUE(engtest::waitFor([&] { return t.drained.load() == 1; }));
    ASSERT_TRUE(t.isRunning());
    auto *second = new TestJob;
    second->deleted = &deleted;
    t.setParam(2);
    t.add(second);
    t.leaveDelayMs = 0;
    ASSERT_TRUE(engtest::waitFor(
        [&] {
            std::lock_guard<std::mutex> g(t.log);
            return t.ran.size() == 2;
        },
        3000))
        << "the second job was stranded in the queue";
    std::lock_guard<std::mutex> g(t.log);
    EXPECT_EQ(t.ran, (std::vector<int>{1, 2}));
}

TEST(TransactionThread, ManyProducersLoseNoJob) {
    std::atomic<int> deleted{0};
    TestThread t;
    constexpr int kJobs = 400;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kJobs / 4; ++i) {
                auto *job = new TestJob;
                job->deleted = &deleted;
                t.add(job);
                if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (auto &p : producers) p.join();
    ASSERT_TRUE(engtest::waitFor([&] { return deleted.load() == kJobs; }));
    std::lock_guard<std::mutex> g(t.log);
    EXPECT_EQ(t.ran.size(), size_t(kJobs));
}

TEST(TransactionThread, DestructionDeletesJobsStillQueued) {
    std::atomic<int> deleted{0};
    {
        TestThread t;
        for (int i = 0; i < 3; ++i) {
            auto *job = new TestJob;
            job->deleted = &deleted;
            job->sleepMs = 20;
            t.add(job);
        }
    }
    EXPECT_EQ(deleted.load(), 3);
}

// The thread object goes only after the system thread of its last run has
// left the process: what that thread still holds on its way out (Qt's
// per-thread block among it) is given back before the owner goes on, and a
// program ending right after cannot catch it half-gone. A slow way out makes
// a destructor that returns early fail every time.
TEST(TransactionThread, TheObjectGoesOnlyAfterItsSystemThreadHasLeft) {
    const int before = systemThreadCount();
    std::atomic<int> deleted{0};
    auto *t = new TestThread;
    auto *job = new TestJob;
    job->deleted = &deleted;
    job->lingerMs = 150;
    t->add(job);
    ASSERT_TRUE(engtest::waitFor([&] { return t->drained.load() >= 1 && t->isFinished(); }));
    delete t;
    EXPECT_EQ(systemThreadCount(), before);
}

// Whether this process may lower a thread's nice value (a thread of its own
// tries, so the test's threads keep theirs).
bool mayRaisePriority() {
    bool ok = false;
    std::thread probe([&] { ok = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -1) == 0; });
    probe.join();
    return ok;
}

// A priority set on a running job reaches its system thread, whether it comes
// before the run has started or while the job runs, and the next run starts
// with its starter's nice value again, not with the last run's. On Linux
// QThread's priorities alone leave an ordinary thread's nice value as it was.
TEST(TransactionThread, APriorityReachesTheRunningSystemThreadAndEndsWithTheRun) {
    if (!mayRaisePriority()) GTEST_SKIP() << "this process may not lower a thread's nice value";
    const int starter = ::getpriority(PRIO_PROCESS, 0);
    struct Case {
        const char *name;
        bool whileRunning;  // else at once after queueing, as the program's owners do
        QThread::Priority priority;
        int nice;  // what the system thread must run at
    };
    const Case cases[] = {
        {"at once", false, QThread::HighestPriority, -10},
        {"while running", true, QThread::HighestPriority, -10},
        {"while running, high", true, QThread::HighPriority, -5},
        {"at once, normal", false, QThread::NormalPriority, 0},
    };
    std::atomic<int> deleted{0};
    TestThread t;
    auto runOne = [&](const Case *c) {
        std::atomic<bool> hold{true}, running{false};
        std::atomic<int> nice{-100};
        auto *job = new TestJob;
        job->deleted = &deleted;
        job->hold = &hold;
        job->running = &running;
        job->nice = &nice;
        const int drainedBefore = t.drained.load();
        t.add(job);
        if (c && !c->whileRunning) t.setSystemPriority(c->priority);
        EXPECT_TRUE(engtest::waitFor([&] { return running.load(); }));
        if (c && c->whileRunning) t.setSystemPriority(c->priority);
        hold = false;
        EXPECT_TRUE(engtest::waitFor([&] { return t.drained.load() > drainedBefore && t.isFinished(); }));
        return nice.load();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runOne(&c), c.nice);
        EXPECT_EQ(runOne(nullptr), starter) << "the next run inherits its starter's nice value";
    }
}

TEST(WorkThreadFlags, StopEndsAnIdleThreadAtOnceAndARunningOneByItsJob) {
    tWorkThreadFlags idle;
    idle.stop();
    EXPECT_TRUE(idle.stopRequest && idle.abort && idle.ended);

    tWorkThreadFlags busy;
    busy.abort = true;
    busy.runStarting();
    EXPECT_FALSE(busy.abort) << "a new run forgets an earlier abort";
    EXPECT_TRUE(busy.running);
    busy.stop();
    EXPECT_TRUE(busy.abort && busy.stopRequest);
    EXPECT_FALSE(busy.ended) << "a running thread ends when its job has seen the abort";
}

}  // namespace
