// What the track view keeps in memory: its frame copies, counted as the
// large blocks made through operator new while the view lives. This program
// replaces the global operator new and delete to count them, which is why
// it is a program of its own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "trackviewfixture.h"

using namespace sxtest;

namespace {

// Blocks of at least this size made while watching is on, and not yet
// freed (a frame copy of the smallest view here is 336,000 bytes). The GL
// driver makes large blocks of its own through operator new as well: the
// view's copies are told from them by their size, four bytes a pixel of a
// size the view has had.
constexpr size_t kLargeBytes = 64 * 1024;
constexpr int kMaxBlocks = 64;

struct LiveBlocks {
    std::mutex lock;
    void *at[kMaxBlocks] = {};
    size_t bytes[kMaxBlocks] = {};
    int count = 0;
    bool overflow = false;
};
LiveBlocks gLive;
std::atomic<bool> gWatching{false};
std::atomic<int> gLiveCount{0};  // gLive.count, read without the lock by every delete

void *allocate(size_t n) {
    void *p = std::malloc(n ? n : 1);
    if (p && n >= kLargeBytes && gWatching.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> g(gLive.lock);
        if (gLive.count < kMaxBlocks) {
            gLive.at[gLive.count] = p;
            gLive.bytes[gLive.count] = n;
            gLiveCount.store(++gLive.count, std::memory_order_relaxed);
        } else {
            gLive.overflow = true;
        }
    }
    return p;
}

void release(void *p) {
    if (p && gLiveCount.load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> g(gLive.lock);
        for (int i = 0; i < gLive.count; ++i)
            if (gLive.at[i] == p) {
                --gLive.count;
                gLive.at[i] = gLive.at[gLive.count];
                gLive.bytes[i] = gLive.bytes[gLive.count];
                gLiveCount.store(gLive.count, std::memory_order_relaxed);
                break;
            }
    }
    std::free(p);
}

// The large blocks still live whose size is one of `sizes`.
int liveBlocksOf(const std::vector<size_t> &sizes) {
    std::lock_guard<std::mutex> g(gLive.lock);
    EXPECT_FALSE(gLive.overflow);
    int n = 0;
    for (int i = 0; i < gLive.count; ++i) n += std::count(sizes.begin(), sizes.end(), gLive.bytes[i]) > 0;
    return n;
}

void watch(bool on) {
    std::lock_guard<std::mutex> g(gLive.lock);
    gLive.count = 0;
    gLive.overflow = false;
    gLiveCount.store(0, std::memory_order_relaxed);
    gWatching.store(on, std::memory_order_relaxed);
}

// The view made and shown with the large blocks counted from its start.
class TrackViewMemoryTest : public TrackViewTest {
protected:
    void SetUp() override {
        watch(true);
        TrackViewTest::SetUp();
    }
    void TearDown() override {
        TrackViewTest::TearDown();
        watch(false);
    }
    // Paints the view at its present size and notes the size of a frame
    // copy at it (device pixels, four bytes each). A copy keeps the largest
    // size it has had, so the test looks for blocks of any size seen.
    void paintAndNoteSize() {
        (void)frame();
        const qreal r = view->devicePixelRatioF();
        copySizes.push_back(static_cast<size_t>(view->width() * r) * static_cast<size_t>(view->height() * r) * 4);
    }
    std::vector<size_t> copySizes;
};

}  // namespace

// Every form, so that each block is made and freed by the same pair.
void *operator new(size_t n) {
    if (void *p = allocate(n)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) {
    if (void *p = allocate(n)) return p;
    throw std::bad_alloc();
}
void *operator new(size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return allocate(n); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, size_t) noexcept { release(p); }
void operator delete[](void *p, size_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

TEST_F(TrackViewMemoryTest, WaveformLayerIsKeptOnlyOnceAWaveformIsDrawn) {
    // With no file open the view draws the panel alone and keeps one copy
    // of it, whatever sizes it passes through; the waveform layer's copy
    // comes with the first waveform and stays with the view from then.
    paintAndNoteSize();
    EXPECT_EQ(liveBlocksOf(copySizes), 1) << "no file, first size";
    for (const QSize size : {QSize(kW + 260, kH + 120), QSize(kW - 140, kH - 60), QSize(kW + 100, kH)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        resizeView(size.width(), size.height());
        paintAndNoteSize();
        EXPECT_EQ(liveBlocksOf(copySizes), 1) << "no file";
    }

    owner.fill(1, 400, 40000, [](int, int, int64_t) { return 0.5; });
    view->setWaveForm(&owner.params);
    paintAndNoteSize();
    EXPECT_EQ(liveBlocksOf(copySizes), 2) << "a waveform drawn";
    resizeView(kW + 400, kH + 200);
    paintAndNoteSize();
    EXPECT_EQ(liveBlocksOf({copySizes.back()}), 2) << "resized with a waveform";
}
