#include "morphex/waveform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#include "audiofile/dsdlayout.h"
#include "audiofile/pcmpack.h"
#include "audiofile/vfile.h"
#include "base/alignedalloc.h"
#include "base/cores.h"
#include "morphex/audiofiledispatch.h"
#include "morphex/decimfir.h"

namespace {

enum : int { kTypeWav = 0, kTypeDsf = 2, kTypeDsdiff = 3, kTypeWsd = 4 };

constexpr uint32_t kWaveScratchBytes = 2048;
constexpr uint32_t kReadBytes = 1024000;   // one PCM read
constexpr int64_t kPcmReadBits = 8192000;  // frames per read = this / (bits x channels)
constexpr int64_t kDsdReadBits = 2048000;  // a quarter of the PCM read for DSD
constexpr int kDsdTaps = 255;
constexpr int kDsdTables = 32;          // 255 / 8 + 1
constexpr int kDsdSumTables = 31;       // the last table holds taps past the window
constexpr uint32_t kDsdLookAhead = 32;  // bytes per channel behind a piece (the 31-byte window)
constexpr double kPcmScale = 0.8;
constexpr double kDsdScale = 1.6;
constexpr int kSeekTries = 5;
constexpr uint32_t kWaveReadSlack = 8;  // word loads may reach past the last sample

// DSF pieces start inside a block and grow to whole block groups: a piece of
// n bytes per channel starting at byte o of its block spans
// ceil((o + n) / 4096) groups.
constexpr uint32_t kDsfMaxGroups =
    (kDsfBlockBytes - 1 + kDsdReadBits / 8 + kDsdLookAhead + kDsfBlockBytes - 1) / kDsfBlockBytes;
constexpr uint32_t kReadBufBytes = std::max<uint32_t>(kReadBytes, kDsfMaxGroups * 2 * kDsfBlockBytes);
static_assert(kDsdReadBits / 8 + kDsdLookAhead * 2 <= kReadBytes, "a DSD piece fits the read buffer");

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word loads take the first byte from the low end");

uint64_t roundUp8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

struct Buffers {
    tAlignedBuffer<uint8_t> scratch;
    tAlignedBuffer<uint8_t> read;
    tAlignedBuffer<double> rows;
    tFileHandle file;
};

// Seek with the retries a busy network volume may need.
bool seekTo(FILE *fp, uint64_t pos) {
    for (int t = 0; t < kSeekTries; ++t)
        if (v_lseek(fp, static_cast<int64_t>(pos), 0) == 0) return true;
    return false;
}

// The file's audio as the pieces of the points ask for it. The points
// walk the file forwards, each wanting a few bytes to a few kilobytes at a
// time; read one by one, every piece costs a seek and a refill of the
// stream's buffer, which for the finest of several levels (a million
// points and more) takes far longer than the arithmetic. The reader keeps
// a large window of the file and hands out pieces in place, refilling the
// window from the piece's start when a piece leaves it. Pieces that reach
// past the audio are copied into the caller's buffer and padded there.
class tPieceReader {
public:
    static constexpr uint32_t kWindowBytes = 4u << 20;  // twice a worker's run

    tPieceReader(FILE *fp, uint64_t dataEnd, uint8_t *padBuffer)
        : mFile(fp), mDataEnd(dataEnd), mPad(padBuffer), mWindow(alignedBuffer<uint8_t>(kWindowBytes + kWaveReadSlack, 16)) {}
    bool usable() const { return static_cast<bool>(mWindow); }

    // Where the pieces wanted next stop (a file position): a refill reads no
    // further than that, so that workers sharing a file out in runs read
    // each byte once, not the next run's bytes as well.
    void setReadEnd(uint64_t end) { mReadEnd = end; }

    // The len bytes at pos (never past the end of the audio; the rest is
    // fill) in *data; *got receives the bytes that came from the file.
    int piece(uint64_t pos, uint32_t len, uint8_t fill, const uint8_t **data, uint32_t *got) {
        *got = 0;
        uint32_t want = 0;
        if (pos < mDataEnd) want = static_cast<uint32_t>(std::min<uint64_t>(len, mDataEnd - pos));
        if (want > 0) {
            if (pos < mStart || pos + want > mStart + mLength) {
                if (!seekTo(mFile, pos)) return kWaveFormErrSeek;
                const uint64_t end = std::min(mDataEnd, std::max(mReadEnd, pos + want));
                const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(kWindowBytes, end - pos));
                mStart = pos;
                mLength = v_read(mFile, mWindow.get(), std::max(ask, want));
                if (mLength < want && std::ferror(mFile)) return kWaveFormErrRead;
                // Word loads may reach just past what was read.
                std::memset(mWindow.get() + mLength, 0, kWaveReadSlack);
            }
            *got = static_cast<uint32_t>(std::min<uint64_t>(want, mStart + mLength - pos));
        }
        if (*got == len) {
            *data = mWindow.get() + (pos - mStart);
            return 0;
        }
        if (*got > 0) std::memcpy(mPad, mWindow.get() + (pos - mStart), *got);
        std::memset(mPad + *got, fill, len - *got);
        *data = mPad;
        return 0;
    }

private:
    FILE *mFile;
    uint64_t mDataEnd;
    uint8_t *mPad;
    tAlignedBuffer<uint8_t> mWindow;
    uint64_t mStart = 0;
    uint32_t mLength = 0;
    uint64_t mReadEnd = UINT64_MAX;
};

// Extremes of integer PCM, kept as integers: scaling is monotonic, so the
// extreme of the scaled samples is the scaled extreme. A 24-bit sample is
// taken as the 32-bit word at its first byte shifted up by 8 (the sample
// times 256, sign in place); that reads one byte past the last sample, which
// the read buffer's slack covers.
template <int Bytes>
inline int32_t sampleAt(const uint8_t *p) {
    if constexpr (Bytes == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (Bytes == 3) v <<= 8;
        return static_cast<int32_t>(v);
    }
}

template <int Bytes, int Ch>
void intExtremes(const uint8_t *__restrict p, uint64_t frames, int32_t mx[2], int32_t mn[2]) {
    int32_t mx0 = mx[0], mn0 = mn[0], mx1 = mx[1], mn1 = mn[1];
    for (uint64_t i = 0; i < frames; ++i) {
        const int32_t a = sampleAt<Bytes>(p);
        mx0 = std::max(mx0, a);
        mn0 = std::min(mn0, a);
        if constexpr (Ch == 2) {
            const int32_t b = sampleAt<Bytes>(p + Bytes);
            mx1 = std::max(mx1, b);
            mn1 = std::min(mn1, b);
        }
        p += Bytes * Ch;
    }
    mx[0] = mx0, mn[0] = mn0, mx[1] = mx1, mn[1] = mn1;
}

typedef void (*tIntExtremes)(const uint8_t *, uint64_t, int32_t *, int32_t *);

tIntExtremes pickIntExtremes(uint32_t bits, uint32_t channels) {
    if (channels == 1) {
        if (bits == 16) return intExtremes<2, 1>;
        if (bits == 24) return intExtremes<3, 1>;
        if (bits == 32) return intExtremes<4, 1>;
    } else {
        if (bits == 16) return intExtremes<2, 2>;
        if (bits == 24) return intExtremes<3, 2>;
        if (bits == 32) return intExtremes<4, 2>;
    }
    return nullptr;
}

// Filtered DSD values at every second byte j < n of one channel: the sum of
// table k at byte j + k for k = 0..30, in that order. This is the plain form
// of the filter; the kernels below give the same doubles.
void dsdExtremesPlain(const double *__restrict tables, const uint8_t *__restrict b, uint32_t n, double *mx,
                      double *mn) {
    double hi = *mx, lo = *mn;
    for (uint32_t j = 0; j < n; j += 2) {
        const uint8_t *p = b + j;
        double a = tables[p[0]];
        for (int k = 1; k < kDsdSumTables; ++k) a += tables[256 * k + p[k]];
        hi = std::max(hi, a);
        lo = std::min(lo, a);
    }
    *mx = hi;
    *mn = lo;
}

// The filter turned around. Value o (the one at byte 2o) takes table 2q at
// byte 2(o + q) and table 2q + 1 at byte 2(o + q) + 1, q = 0..15 (table 31
// is not used). So the byte pair p feeds the 16 values p - 15 .. p, and
// what it adds to them is one row per byte: 16 terms side by side. A row
// load and one vector addition replace 16 scattered look-ups. Each value
// still receives its terms one after the other in the order k = 0..30,
// starting from -0.0 (-0.0 + x == x for every x), so the sums are the plain
// form's doubles, bit for bit.
//
// The running values sit in NV = 16 / W + 1 vectors of W lanes; lane i of
// vector v in group g holds value W g - 16 + W v + i. Group g takes the
// pairs W g - 1 .. W g + W - 2; pair W g - 1 + t needs its terms shifted by
// t lanes, which a load starting t entries before the row gives. The
// entries around a row are -0.0 and leave the lanes they reach unchanged.
// After the group, vector 0 is complete; the vectors move down one.
constexpr int kRowTerms = 16;
constexpr int kRowPad = 3;                       // widest vector (4) less one
constexpr int kRowStride = kRowTerms + kRowPad;  // rows share the padding between them
constexpr int kRowBlock = kRowPad + 256 * kRowStride;
constexpr int kDsdRowDoubles = 2 * kRowBlock;  // even-byte rows, then odd-byte rows
// The kernels run whole groups, so they read up to byte n + 2W + 28 (those
// bytes feed only values past the last, which are dropped).
constexpr uint32_t kDsdKernelTail = kWaveFormDsdTail;

constexpr uint8_t reversedBits(uint8_t b) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (b & (1 << k)) r = static_cast<uint8_t>(r | (0x80 >> k));
    return r;
}

// Row x of byte b holds the term of q = 15 - x: reversed, so that a value's
// lane rises with its index while q falls. With lsbFirst the rows are
// indexed by the byte as a DSF file stores it (earliest sample in the least
// significant bit): row b is the row of b's bits reversed, so the file's
// bytes feed the kernels without being turned round first.
void buildDsdRows(const double *tables, double *rows, bool lsbFirst = false) {
    std::fill(rows, rows + kDsdRowDoubles, -0.0);
    for (int b = 0; b < 256; ++b) {
        const int t = lsbFirst ? reversedBits(static_cast<uint8_t>(b)) : b;
        double *even = rows + kRowPad + b * kRowStride;
        double *odd = even + kRowBlock;
        for (int x = 0; x < kRowTerms; ++x) {
            const int q = kRowTerms - 1 - x;
            even[x] = tables[256 * (2 * q) + t];
            if (2 * q + 1 < kDsdSumTables) odd[x] = tables[256 * (2 * q + 1) + t];
        }
    }
}

// The 32-byte vector helpers are always inlined into the AVX2 function; no
// 32-byte vector crosses a call without AVX, so GCC's ABI note does not
// apply. (Templates are instantiated at the end of the file, so the note
// stays off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

#define SX_WF_INLINE inline __attribute__((always_inline))

typedef double v2d __attribute__((vector_size(16), aligned(8)));
typedef double wave4d __attribute__((vector_size(32), aligned(8)));

template <class V>
SX_WF_INLINE V loadWave(const double *p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
SX_WF_INLINE V splat(double x) {
    V v = {};
    for (size_t i = 0; i < sizeof(V) / sizeof(double); ++i) v[i] = x;
    return v;
}

// Extremes of the filtered values at every second byte j < n of Ch channels
// (src[c], each readable to n + kDsdKernelTail), merged into mx[c], mn[c].
template <class V, int Ch>
SX_WF_INLINE void dsdExtremesRows(const double *__restrict rows, const uint8_t *const *src, uint32_t n, double *mx,
                                  double *mn) {
    constexpr int W = sizeof(V) / sizeof(double);
    constexpr int NV = kRowTerms / W + 1;
    static_assert(W - 1 <= kRowPad && 2 * W + 29 <= static_cast<int>(kDsdKernelTail), "row padding and tail");
    const double *even = rows + kRowPad;
    const double *odd = even + kRowBlock;
    const int64_t values = (static_cast<int64_t>(n) + 1) / 2;
    const int64_t groups = (values + kRowTerms - 1) / W + 1;

    V acc[Ch][NV], hi[Ch], lo[Ch];
    double shi[Ch], slo[Ch];
    for (int c = 0; c < Ch; ++c) {
        for (int v = 0; v < NV; ++v) acc[c][v] = splat<V>(-0.0);
        hi[c] = lo[c] = splat<V>(0.0);
        shi[c] = mx[c];
        slo[c] = mn[c];
    }
    for (int64_t g = 0; g < groups; ++g) {
#pragma GCC unroll 4
        for (int t = 0; t < W; ++t) {
            const int64_t p = W * g - 1 + t;
            if (p < 0) continue;  // the first group's first pair lies before the buffer
            // The pair's first step (t = 0) reaches no value of the last vector.
            const int nv = t == 0 ? NV - 1 : NV;
#pragma GCC unroll 2
            for (int c = 0; c < Ch; ++c) {
                const uint8_t *s = src[c] + 2 * p;
                const double *e = even + s[0] * kRowStride - t;
                const double *o = odd + s[1] * kRowStride - t;
#pragma GCC unroll 9
                for (int v = 0; v < nv; ++v) acc[c][v] += loadWave<V>(e + W * v);
#pragma GCC unroll 9
                for (int v = 0; v < nv; ++v) acc[c][v] += loadWave<V>(o + W * v);
            }
        }
        const int64_t first = W * g - kRowTerms;  // the values vector 0 completes
        if (first >= 0) {
            if (first + W <= values) {
                for (int c = 0; c < Ch; ++c) {
                    hi[c] = hi[c] < acc[c][0] ? acc[c][0] : hi[c];
                    lo[c] = acc[c][0] < lo[c] ? acc[c][0] : lo[c];
                }
            } else {
                for (int c = 0; c < Ch; ++c) {
                    double done[W];
                    std::memcpy(done, &acc[c][0], sizeof done);
                    for (int64_t i = 0; i < values - first; ++i) {
                        shi[c] = std::max(shi[c], done[i]);
                        slo[c] = std::min(slo[c], done[i]);
                    }
                }
            }
        }
        for (int c = 0; c < Ch; ++c) {
            for (int v = 0; v + 1 < NV; ++v) acc[c][v] = acc[c][v + 1];
            acc[c][NV - 1] = splat<V>(-0.0);
        }
    }
    for (int c = 0; c < Ch; ++c) {
        for (int i = 0; i < W; ++i) {
            shi[c] = std::max(shi[c], hi[c][i]);
            slo[c] = std::min(slo[c], lo[c][i]);
        }
        mx[c] = shi[c];
        mn[c] = slo[c];
    }
}

typedef void (*tDsdKernel)(const double *rows, const uint8_t *const *src, int channels, uint32_t n, double *mx,
                           double *mn);

void dsdKernelSse2(const double *rows, const uint8_t *const *src, int channels, uint32_t n, double *mx, double *mn) {
    // Two channels side by side would need 18 accumulators in 16 registers.
    for (int c = 0; c < channels; ++c) dsdExtremesRows<v2d, 1>(rows, src + c, n, mx + c, mn + c);
}

#if defined(__x86_64__) || defined(__i386__)
// Both channels in one pass: two independent chains of additions keep the
// adders busy while each value waits for its previous term.
__attribute__((target("avx2"))) void dsdKernelAvx2(const double *rows, const uint8_t *const *src, int channels,
                                                   uint32_t n, double *mx, double *mn) {
    if (channels == 2)
        dsdExtremesRows<wave4d, 2>(rows, src, n, mx, mn);
    else
        dsdExtremesRows<wave4d, 1>(rows, src, n, mx, mn);
}

bool avx2Usable() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}
#else
bool avx2Usable() { return false; }
#endif

tDsdKernel pickDsdKernel(int kernel) {
    switch (kernel) {
    case kWaveFormDsdSse2: return dsdKernelSse2;
#if defined(__x86_64__) || defined(__i386__)
    case kWaveFormDsdAvx2: return avx2Usable() ? dsdKernelAvx2 : nullptr;
    case kWaveFormDsdBest: return avx2Usable() ? dsdKernelAvx2 : dsdKernelSse2;
#else
    case kWaveFormDsdBest: return dsdKernelSse2;
#endif
    default: return nullptr;
    }
}

constexpr uint64_t kRunBytes = 2u << 20;  // file bytes per run of points handed to a worker
constexpr unsigned kMaxWorkers = 8;

// A coarser level: point m holds the extremes of the finest points
// m x group .. (m + 1) x group - 1, starting from 0. Where the groups of a
// finer coarse level divide this level's, its points are made from that
// level's (the extremes of extremes are the same doubles: no point is NaN
// or -0.0, every merge starting from +0.0).
struct tCoarseLevel {
    int64_t count = 0;
    int64_t group = 0;  // finest points per point; 0: the level gets nothing
    int source = -1;    // the coarse level its points are made from; -1: the finest
    double *mx = nullptr;
    double *mn = nullptr;
};

// Everything a worker needs to make a finest point; fixed before the
// workers start and only read by them.
struct tPointJob {
    const wchar16 *path = nullptr;
    int type = kTypeWav;
    bool dsd = false;
    bool floatPcm = false;
    uint32_t bits = 0;
    uint32_t channels = 0;
    uint16_t formatTag = 0;
    uint64_t dataOffset = 0;
    uint64_t dataEnd = 0;
    int64_t start = 0;
    int64_t span = 0;
    int64_t last = 0;
    int64_t perPoint = 0;
    int64_t perRead = 0;
    int64_t bytesPerFrame = 0;
    uint32_t dsdChanBytes = 0;
    tIntExtremes intKernel = nullptr;
    tDsdKernel dsdKernel = nullptr;
    const double *rows = nullptr;
    double *lastMax = nullptr;  // the finest level, written at each point's own index
    double *lastMin = nullptr;
    const uint8_t *abort = nullptr;
    int64_t runPoints = 0;
    // The coarser levels, and their order from the smallest group up (a
    // level's source comes before it).
    int coarseLevels = 0;
    tCoarseLevel coarse[kWaveFormMaxLevels];
    int coarseOrder[kWaveFormMaxLevels] = {};
};

// Point m of coarse level j from its source's points.
void makeCoarsePoint(const tPointJob &job, int j, int64_t m) {
    const tCoarseLevel &L = job.coarse[j];
    const double *smx = job.lastMax, *smn = job.lastMin;
    int64_t n = L.group;
    if (L.source >= 0) {
        const tCoarseLevel &S = job.coarse[L.source];
        smx = S.mx;
        smn = S.mn;
        n = L.group / S.group;
    }
    double mx0 = 0, mx1 = 0, mn0 = 0, mn1 = 0;
    for (int64_t i = m * n; i < (m + 1) * n; ++i) {
        mx0 = std::max(mx0, smx[2 * i]);
        mx1 = std::max(mx1, smx[2 * i + 1]);
        mn0 = std::min(mn0, smn[2 * i]);
        mn1 = std::min(mn1, smn[2 * i + 1]);
    }
    L.mx[2 * m] = mx0, L.mx[2 * m + 1] = mx1;
    L.mn[2 * m] = mn0, L.mn[2 * m + 1] = mn1;
}

// The coarse points that lie wholly inside the finest points [from, to) (a
// run a worker has just made): made by that worker.
void makeInnerCoarsePoints(const tPointJob &job, int64_t from, int64_t to) {
    for (int k = 0; k < job.coarseLevels; ++k) {
        const int j = job.coarseOrder[k];
        const tCoarseLevel &L = job.coarse[j];
        if (L.group == 0) continue;
        const int64_t end = std::min(L.count, to / L.group);
        for (int64_t m = (from + L.group - 1) / L.group; m < end; ++m) makeCoarsePoint(job, j, m);
    }
}

// Which runs of points are taken, made, or failed. Run k covers the points
// k x runPoints up to the next run's first. A failure stops the handing out;
// the first failed run's code is the call's result, and the points before
// it are kept.
class tRunBoard {
public:
    explicit tRunBoard(int64_t runs)
        : mRuns(runs), mState(new (std::nothrow) std::atomic<uint8_t>[static_cast<size_t>(runs)]) {
        if (mState)
            for (int64_t k = 0; k < runs; ++k) mState[k].store(kPending, std::memory_order_relaxed);
    }
    bool usable() const { return static_cast<bool>(mState); }

    // The next run to make, or -1 when none is left or a run failed.
    int64_t take() {
        if (mStop.load(std::memory_order_relaxed)) return -1;
        const int64_t k = mNext.fetch_add(1, std::memory_order_relaxed);
        return k < mRuns ? k : -1;
    }
    void made(int64_t k) { mState[k].store(kMade, std::memory_order_release); }
    void failed(int64_t k, int code) {
        {
            std::lock_guard<std::mutex> lock(mFailMutex);
            if (mFailRun < 0 || k < mFailRun) mFailRun = k, mFailCode = code;
        }
        mStop.store(true, std::memory_order_relaxed);
        mState[k].store(kFailed, std::memory_order_release);
    }
    // The end of the points that are made without a gap from the start.
    int64_t foldable(int64_t runPoints, int64_t last) {
        while (mMadeRuns < mRuns && mState[mMadeRuns].load(std::memory_order_acquire) == kMade) ++mMadeRuns;
        return std::min(last, mMadeRuns * runPoints);
    }
    int failure() {
        std::lock_guard<std::mutex> lock(mFailMutex);
        return mFailCode;
    }

private:
    enum : uint8_t { kPending = 0, kMade = 1, kFailed = 2 };
    const int64_t mRuns;
    std::unique_ptr<std::atomic<uint8_t>[]> mState;
    std::atomic<int64_t> mNext{0};
    std::atomic<bool> mStop{false};
    std::mutex mFailMutex;
    int64_t mFailRun = -1;
    int mFailCode = 0;
    int64_t mMadeRuns = 0;  // caller's thread only
};

// The caller's share of the coarser levels: the points that reach over the
// edge of a run, made once the finest points below them are all made and
// before the progress word counts them. Caller's thread only.
class tCoarseCursor {
public:
    explicit tCoarseCursor(const tPointJob &job) : mJob(job) {}

    // Everything below the finest point `to` is made: the coarse points
    // ending there are made, and the level-0 points that are whole.
    int64_t advance(int64_t to) {
        const int64_t run = mJob.runPoints;
        for (int k = 0; k < mJob.coarseLevels; ++k) {
            const int j = mJob.coarseOrder[k];
            const tCoarseLevel &L = mJob.coarse[j];
            if (L.group == 0) continue;
            int64_t &m = mNext[j];
            while (m < L.count && (m + 1) * L.group <= to) {
                const int64_t firstRun = m * L.group / run;
                if (firstRun != ((m + 1) * L.group - 1) / run) {
                    makeCoarsePoint(mJob, j, m);
                    ++m;
                } else {
                    // The points up to the next run's edge are that run's own.
                    m = std::max(m + 1, (firstRun + 1) * run / L.group);
                }
            }
        }
        if (mJob.coarseLevels == 0) return to;
        const tCoarseLevel &L0 = mJob.coarse[0];
        return L0.group == 0 ? 0 : std::min(L0.count, to / L0.group);
    }

private:
    const tPointJob &mJob;
    int64_t mNext[kWaveFormMaxLevels] = {};
};

// One worker's file, window and unpacking buffers.
class tPointWorker {
public:
    // A worker of its own: its own handle on the file.
    int open(const tPointJob &job) {
        FILE *fp = nullptr;
        if (v_open(&fp, job.path, "rb") != 0 || !fp) return kWaveFormErrOpen;
        mOwnFile.reset(fp);
        mOwnRead = alignedBuffer<uint8_t>(roundUp8(kReadBufBytes) + kWaveReadSlack, 16);
        if (!mOwnRead) return kWaveFormErrMemory;
        return setUp(job, fp, mOwnRead.get());
    }

    // The caller's worker: the file and read buffer the call already has.
    int setUp(const tPointJob &job, FILE *fp, uint8_t *readBuffer) {
        mRead = readBuffer;
        if (job.floatPcm) {
            mPcm = alignedBuffer<double>(2 * static_cast<uint64_t>(job.perRead), 16);
            if (!mPcm) return kWaveFormErrWork;
        } else if (job.dsd) {
            const uint64_t bytes = roundUp8(job.dsdChanBytes);
            mLeft = alignedBuffer<uint8_t>(bytes, 16);
            mRight = alignedBuffer<uint8_t>(bytes, 16);
            if (!mLeft || !mRight) return kWaveFormErrWork;
            std::memset(mLeft.get(), kDsdIdleByte, bytes);
            std::memset(mRight.get(), kDsdIdleByte, bytes);
        }
        mReader.reset(new (std::nothrow) tPieceReader(fp, job.dataEnd, mRead));
        if (!mReader || !mReader->usable()) return kWaveFormErrMemory;
        return 0;
    }

    // Makes runs until none is left, and the coarse points inside each; the
    // caller's worker calls `between` after each of its runs (and before the
    // first).
    template <typename F>
    void work(const tPointJob &job, tRunBoard &board, F between) {
        const int64_t runPoints = job.runPoints;
        for (;;) {
            if constexpr (!std::is_same_v<F, std::nullptr_t>) between();
            const int64_t k = board.take();
            if (k < 0) return;
            const int64_t from = k * runPoints;
            const int64_t to = std::min(job.last, from + runPoints);
            mReader->setReadEnd(to < job.last ? filePos(job, firstFrame(job, to)) + kRunOverhang : UINT64_MAX);
            int r = 0;
            for (int64_t i = from; i < to && r == 0; ++i) r = point(job, i);
            if (r != 0) {
                board.failed(k, r);
            } else {
                makeInnerCoarsePoints(job, from, to);
                board.made(k);
            }
        }
    }

    static int64_t runLength(const tPointJob &job) {
        const uint64_t pointBytes =
            std::max<uint64_t>(1, static_cast<uint64_t>(job.perPoint) * job.bits * job.channels / 8);
        return static_cast<int64_t>(std::clamp<uint64_t>(kRunBytes / pointBytes, 1, uint64_t(job.last)));
    }

private:
    // What a run's last piece may read past the next run's first byte: the
    // filter's look-ahead and a DSF piece's rounding to whole block groups.
    static constexpr uint64_t kRunOverhang = 4 * kDsfBlockBytes + 2 * kDsdLookAhead;

    static int64_t firstFrame(const tPointJob &job, int64_t i) {
        int64_t first = job.start + static_cast<int64_t>(static_cast<__int128>(i) * job.span / job.last);
        if (job.dsd) first = static_cast<int64_t>(roundUp8(static_cast<uint64_t>(first)));
        return first;
    }

    // The file position of a DSD channel's byte.
    static uint64_t dsdFilePos(const tPointJob &job, uint64_t byteInChan) {
        if (job.type == kTypeDsf && job.channels == 2)
            return job.dataOffset + byteInChan / kDsfBlockBytes * 2 * kDsfBlockBytes + byteInChan % kDsfBlockBytes;
        return job.dataOffset + byteInChan * job.channels;
    }

    // The file position of frame f, as the pieces below compute it.
    static uint64_t filePos(const tPointJob &job, int64_t f) {
        if (!job.dsd) return job.dataOffset + static_cast<uint64_t>(f) * job.bytesPerFrame;
        return dsdFilePos(job, static_cast<uint64_t>(f) / 8);
    }

    // Bytes byteInChan .. byteInChan + need - 1 of each channel into mLeft
    // and mRight, as the file holds them (a DSF byte keeps its bit order:
    // the DSF rows are indexed by it); bytes past the audio are idle bytes.
    // *pos: the file position of the first; *got: the file's bytes from
    // there on that the piece holds (0: none, the point has no values).
    int readChannels(const tPointJob &job, uint64_t byteInChan, uint32_t need, uint64_t *pos, uint32_t *got) {
        const uint8_t *src = nullptr;
        *got = 0;
        *pos = dsdFilePos(job, byteInChan);
        if (*pos >= job.dataEnd) return 0;
        if (job.type == kTypeDsf && job.channels == 2) {
            const uint32_t o = static_cast<uint32_t>(byteInChan % kDsfBlockBytes);
            const uint32_t groups = (o + need + kDsfBlockBytes - 1) / kDsfBlockBytes;
            const uint32_t len = groups * 2 * kDsfBlockBytes - o;
            const int r = mReader->piece(*pos, len, kDsdIdleByte, &src, got);
            if (r != 0 || *got == 0) return r;
            uint8_t *left = mLeft.get(), *right = mRight.get();
            for (uint32_t at = 0, run = kDsfBlockBytes - o; at < need; run = kDsfBlockBytes) {
                run = std::min(run, need - at);
                std::memcpy(left + at, src, run);
                std::memcpy(right + at, src + kDsfBlockBytes, run);
                at += run;
                src += run + kDsfBlockBytes;
            }
            return 0;
        }
        const int r = mReader->piece(*pos, need * job.channels, kDsdIdleByte, &src, got);
        if (r != 0 || *got == 0) return r;
        if (job.type == kTypeDsf) {
            std::memcpy(mLeft.get(), src, need);
        } else if (dsdiff2dsd(mLeft.get(), mRight.get(), src, need * 8, static_cast<uint8_t>(job.channels)) != 0) {
            std::printf("DSDIFF to DSD Error!\n");
            return kWaveFormErrDsdiff;
        }
        return 0;
    }

    // Finest point i: its extremes at index i of the finest level.
    int point(const tPointJob &job, int64_t i) {
        const bool dsd = job.dsd;
        const int64_t first = firstFrame(job, i);
        double pmx[2] = {0, 0}, pmn[2] = {0, 0};
        int32_t imx[2] = {0, 0}, imn[2] = {0, 0};
        const uint8_t *const chans[2] = {mLeft.get(), mRight.get()};
        const uint32_t channels = job.channels;

        for (int64_t done = 0; done < job.perPoint;) {
            // The caller sets the byte from another thread while this runs.
            if (job.abort && __atomic_load_n(job.abort, __ATOMIC_RELAXED)) return kWaveFormAborted;
            const int64_t n = std::min(job.perPoint - done, job.perRead);
            const int64_t f = first + done;
            uint32_t got = 0;
            const uint8_t *src = nullptr;
            int r = 0;
            if (!dsd) {
                const uint64_t pos = job.dataOffset + static_cast<uint64_t>(f) * job.bytesPerFrame;
                const uint32_t len = static_cast<uint32_t>(n * job.bytesPerFrame);
                if (pos >= job.dataEnd) break;
                r = mReader->piece(pos, len, 0, &src, &got);
                if (r != 0) return r;
                const uint64_t have = got / job.bytesPerFrame;
                if (have == 0) break;
                if (job.intKernel) {
                    job.intKernel(src, have, imx, imn);
                } else {
                    if (wav2pcm(mPcm.get(), src, static_cast<uint32_t>(have), static_cast<uint8_t>(channels),
                                static_cast<uint8_t>(job.bits), nullptr, job.formatTag) != 0)
                        return kWaveFormErrPcm;
                    const double *s = mPcm.get();
                    for (uint64_t k = 0; k < have; ++k, s += 2) {
                        for (int c = 0; c < 2; ++c) {
                            pmx[c] = std::max(pmx[c], s[c] * kPcmScale);
                            pmn[c] = std::min(pmn[c], s[c] * kPcmScale);
                        }
                    }
                }
            } else {
                const uint32_t pieceBytes = static_cast<uint32_t>(n / 8);
                uint64_t pos = 0;
                r = readChannels(job, static_cast<uint64_t>(f) / 8, pieceBytes + kDsdLookAhead, &pos, &got);
                if (r != 0) return r;
                if (got == 0) break;
                job.dsdKernel(job.rows, chans, static_cast<int>(channels), pieceBytes, pmx, pmn);
            }
            done += n;
        }

        if (job.intKernel) {
            // 24-bit extremes are kept times 256 (see sampleAt).
            const double unit = 1.0 / static_cast<double>(1u << (job.bits == 24 ? 31 : job.bits - 1));
            for (int c = 0; c < 2; ++c) {
                pmx[c] = static_cast<double>(imx[c]) * unit * kPcmScale;
                pmn[c] = static_cast<double>(imn[c]) * unit * kPcmScale;
            }
        } else if (dsd) {
            for (int c = 0; c < 2; ++c) {
                pmx[c] *= kDsdScale;
                pmn[c] *= kDsdScale;
            }
        }
        double *lastMax = job.lastMax + 2 * i;
        double *lastMin = job.lastMin + 2 * i;
        lastMax[0] = pmx[0], lastMax[1] = pmx[1];
        lastMin[0] = pmn[0], lastMin[1] = pmn[1];
        return 0;
    }

    tFileHandle mOwnFile;
    tAlignedBuffer<uint8_t> mOwnRead;
    uint8_t *mRead = nullptr;
    tAlignedBuffer<double> mPcm;
    tAlignedBuffer<uint8_t> mLeft;
    tAlignedBuffer<uint8_t> mRight;
    std::unique_ptr<tPieceReader> mReader;
};

}  // namespace

int audioWaveForm(const wchar16 *path, int64_t start, int64_t end, const int64_t *counts, double **maxima,
                  double **minima, const uint8_t *abort, int64_t *progress, int levels) {
    return audioWaveFormWorkers(0, path, start, end, counts, maxima, minima, abort, progress, levels);
}

int audioWaveFormWorkers(int workersWanted, const wchar16 *path, int64_t start, int64_t end, const int64_t *counts,
                         double **maxima, double **minima, const uint8_t *abort, int64_t *progress, int levels) {
    if (!path || !counts || !maxima || !minima || levels < 1 || levels > kWaveFormMaxLevels) return kWaveFormErrPcm;
    const int64_t last = counts[levels - 1];
    if (last < 1) return 0;
    if (last > std::numeric_limits<int>::max()) return kWaveFormErrPcm;
    for (int j = 0; j < levels; ++j)
        if (counts[j] > 0 && (!maxima[j] || !minima[j])) return kWaveFormErrPcm;

    Buffers buf;
    buf.scratch = alignedBuffer<uint8_t>(roundUp8(kWaveScratchBytes), 16);
    buf.read = alignedBuffer<uint8_t>(roundUp8(kReadBufBytes) + kWaveReadSlack, 16);
    if (!buf.scratch || !buf.read) return kWaveFormErrMemory;

    FILE *fp = nullptr;
    if (v_open(&fp, path, "rb") != 0 || !fp) {
        std::printf("Read File Open Error!\n");
        return kWaveFormErrOpen;
    }
    buf.file.reset(fp);

    int type = kTypeWav;
    if (checkFileExtention(path, ".dsf"))
        type = kTypeDsf;
    else if (checkFileExtention(path, ".dff"))
        type = kTypeDsdiff;
    else if (checkFileExtention(path, ".wsd"))
        type = kTypeWsd;
    const bool dsd = type != kTypeWav;

    tRiffStatus status = kRiffStatusUnknown;
    if (audiofile_checkHeader(type, fp, &status) != 0) {
        std::printf("Check Header Error!\n");
        return kWaveFormErrHeader;
    }
    uint32_t rate = 0, bits = 0, channels = 0;
    uint16_t formatTag = 0;
    if (audiofile_searchFmtChunk(type, fp, &rate, &bits, &channels, &formatTag) != 0) {
        std::printf("Search FMT Chunk Error!\n");
        return kWaveFormErrFmt;
    }
    uint64_t dataOffset = 0, dataBytes = 0, audioBytes = 0;
    if (audiofile_searchData(type, fp, &dataOffset, &dataBytes, &audioBytes) != 0) {
        std::printf("Search DATA Chunk Error!\n");
        return kWaveFormErrData;
    }

    // Only layouts the unpackers take; anything else would also make the
    // frame arithmetic below meaningless (a word length or channel count of
    // 0 read from the file).
    if (dsd) {
        if (bits != 1 || channels < 1 || channels > 2) {
            if (type == kTypeDsf) return kWaveFormErrDsf;
            std::printf("DSDIFF to DSD Error!\n");
            return kWaveFormErrDsdiff;
        }
    } else if ((bits != 16 && bits != 24 && bits != 32 && bits != 64) || channels < 1 || channels > 2) {
        return kWaveFormErrPcm;
    }

    // The DSD filter tables live in this frame: 32 x 256 doubles.
    double tables[kDsdTables * 256];
    if (dsd) gAudio_setMeterFirParam(rate, rate * 0.015625, kDsdTaps, tables);

    int64_t frames = static_cast<int64_t>(std::min<uint64_t>(audioBytes * 8 / (static_cast<uint64_t>(bits) * channels),
                                                             std::numeric_limits<int64_t>::max()));
    if (dsd) frames = std::max<int64_t>(0, frames - kDsdTaps);
    start = std::clamp<int64_t>(start, 0, frames);
    end = std::clamp<int64_t>(end, start, frames);
    const int64_t span = end - start;

    // Where reads must stop: the audio itself (DSF: its whole block groups),
    // never the chunks that follow it.
    uint64_t dataEnd = dataOffset + audioBytes;
    if (type == kTypeDsf && channels == 2) {
        const uint64_t groups = (audioBytes / channels + kDsfBlockBytes - 1) / kDsfBlockBytes;
        dataEnd = dataOffset + groups * kDsfBlockBytes * channels;
    }

    int64_t perPoint = (span + last - 1) / last;
    if (dsd)
        perPoint = static_cast<int64_t>(roundUp8(static_cast<uint64_t>(perPoint)));
    else
        perPoint = std::max<int64_t>(perPoint, 1);
    const int64_t perRead = (dsd ? kDsdReadBits : kPcmReadBits) / (static_cast<int64_t>(bits) * channels);

    const bool floatPcm = !dsd && (bits == 64 || (bits == 32 && formatTag == kWaveFormatIeeeFloat));
    const tIntExtremes intKernel = (dsd || floatPcm) ? nullptr : pickIntExtremes(bits, channels);
    // The kernel's tail lies behind what a piece fills; it holds idle bytes
    // or an earlier piece's, which only feed values that are dropped.
    const uint32_t dsdChanBytes = static_cast<uint32_t>(perRead / 8) + kDsdLookAhead + kDsdKernelTail;
    // The workers' unpacking buffers are their own; the filter rows are
    // shared and only read. A DSF file's bytes go to the rows as they are.
    if (dsd) {
        buf.rows = alignedBuffer<double>(kDsdRowDoubles, 64);
        if (!buf.rows) return kWaveFormErrWork;
        buildDsdRows(tables, buf.rows.get(), type == kTypeDsf);
    }

    const tDsdKernel dsdKernel = pickDsdKernel(kWaveFormDsdBest);

    tPointJob job;
    job.path = path;
    job.type = type;
    job.dsd = dsd;
    job.floatPcm = floatPcm;
    job.bits = bits;
    job.channels = channels;
    job.formatTag = formatTag;
    job.dataOffset = dataOffset;
    job.dataEnd = dataEnd;
    job.start = start;
    job.span = span;
    job.last = last;
    job.perPoint = perPoint;
    job.perRead = perRead;
    job.bytesPerFrame = static_cast<int64_t>(bits / 8) * channels;
    job.dsdChanBytes = dsdChanBytes;
    job.intKernel = intKernel;
    job.dsdKernel = dsdKernel;
    job.rows = buf.rows.get();
    job.lastMax = maxima[levels - 1];
    job.lastMin = minima[levels - 1];
    job.abort = abort;

    // The coarser levels, each made from the finest points or from the
    // finer level with the largest groups that divide its own and that
    // holds the points it needs.
    job.coarseLevels = levels - 1;
    int64_t widest = 0;
    for (int j = 0; j < levels - 1; ++j) {
        tCoarseLevel &L = job.coarse[j];
        L.count = counts[j];
        L.group = (counts[j] >= 1 && counts[j] <= last) ? last / counts[j] : 0;
        L.mx = maxima[j];
        L.mn = minima[j];
        job.coarseOrder[j] = j;
        widest = std::max(widest, L.group);
    }
    std::stable_sort(job.coarseOrder, job.coarseOrder + job.coarseLevels,
                     [&](int a, int b) { return job.coarse[a].group < job.coarse[b].group; });
    for (int k = 0; k < job.coarseLevels; ++k) {
        tCoarseLevel &L = job.coarse[job.coarseOrder[k]];
        if (L.group == 0) continue;
        for (int q = k - 1; q >= 0; --q) {
            const tCoarseLevel &S = job.coarse[job.coarseOrder[q]];
            if (S.group > 1 && S.group < L.group && L.group % S.group == 0 && S.count * S.group >= L.count * L.group) {
                L.source = job.coarseOrder[q];
                break;
            }
        }
    }

    // The points go out in runs of about kRunBytes of the file, each run to
    // whichever worker is free; every point starts its filter afresh, so a
    // point's values do not depend on which worker made it. Runs hold whole
    // groups of every coarser level where they can, so that each coarse
    // point is made by the worker that made its finest points.
    int64_t runPoints = tPointWorker::runLength(job);
    if (widest > 0 && runPoints >= 2 * widest) runPoints -= runPoints % widest;
    job.runPoints = runPoints;
    const int64_t runs = (last + runPoints - 1) / runPoints;
    int workers = workersWanted;
    if (workers < 1) {
        // One core is left to the caller's GUI and the device where there are
        // more than two; with two, both share the work, or it would take
        // twice as long.
        const unsigned cores = usableCores();
        workers = static_cast<int>(std::clamp<unsigned>(cores > 2 ? cores - 1 : cores, 1, kMaxWorkers));
    }
    workers = static_cast<int>(std::min<int64_t>(std::min(workers, static_cast<int>(kMaxWorkers)), runs));

    tRunBoard board(runs);
    if (!board.usable()) return kWaveFormErrMemory;

    tPointWorker own;
    const int r = own.setUp(job, buf.file.get(), buf.read.get());
    if (r != 0) return r;

    // Helpers open the file and make their buffers on their own threads;
    // one that cannot (no memory, no handle) leaves its share to the others.
    std::unique_ptr<tPointWorker> helpers[kMaxWorkers];
    std::thread threads[kMaxWorkers];
    int started = 0;
    for (int k = 1; k < workers; ++k) {
        helpers[k].reset(new (std::nothrow) tPointWorker);
        if (!helpers[k]) break;
        try {
            threads[k] = std::thread([&job, &board, w = helpers[k].get()] {
                if (w->open(job) == 0) w->work(job, board, nullptr);
            });
        } catch (...) {
            // No thread to be had: the work goes to those that started.
            helpers[k].reset();
            break;
        }
        ++started;
    }

    tCoarseCursor cursor(job);
    int64_t folded = 0;
    // The coarse points over the edges of the runs made so far, then the
    // progress word, published after the points it counts: a reader that
    // loads it with acquire may draw every point below it.
    auto publish = [&] {
        const int64_t to = board.foldable(runPoints, last);
        if (to <= folded) return;
        folded = to;
        const int64_t shown = cursor.advance(to);
        if (progress) __atomic_store_n(progress, shown, __ATOMIC_RELEASE);
    };
    own.work(job, board, publish);
    for (int k = 1; k <= started; ++k) threads[k].join();
    publish();
    const int failure = board.failure();
    return failure != 0 ? failure : static_cast<int>(last);
}

int waveFormDsdExtremes(int kernel, const double *tables, const uint8_t *left, const uint8_t *right, int channels,
                        uint32_t bytes, double mx[2], double mn[2]) {
    if (!tables || !left || (channels == 2 && !right) || channels < 1 || channels > 2 || !mx || !mn)
        return kWaveFormErrPcm;
    const uint8_t *const src[2] = {left, right};
    if (kernel == kWaveFormDsdPlain) {
        for (int c = 0; c < channels; ++c) dsdExtremesPlain(tables, src[c], bytes, mx + c, mn + c);
        return 0;
    }
    const tDsdKernel run = pickDsdKernel(kernel);
    tAlignedBuffer<double> rows = alignedBuffer<double>(kDsdRowDoubles, 64);
    if (!run || !rows) return run ? kWaveFormErrWork : kWaveFormErrPcm;
    buildDsdRows(tables, rows.get());
    run(rows.get(), src, channels, bytes, mx, mn);
    return 0;
}
