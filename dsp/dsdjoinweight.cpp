#include "dsp/dsdjoinweight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "dsp/dsm5th.h"

namespace {

// Eighth-order elliptic low-pass filters, 0.01 dB ripple to 22 kHz and
// 100 dB stop band, as second-order sections (b0 b1 b2 a1 a2), designed
// offline at each rate in kRates.
constexpr uint32_t kRates[8] = {2822400, 5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};
constexpr double kSos[8][kDsdJoinWeightSections][5] = {
    // 2822400 Hz
    {{1.00271226912434e-05, -1.8029765492583387e-05, 1.0027122691243398e-05, -1.9502161436202836, 0.95097211691312855},
     {1, -1.9728806195327608, 1.0000000000000002, -1.9601010533016077, 0.96152764044583106},
     {1, -1.9871497743261235, 1, -1.9745959123481811, 0.97685484955830748},
     {1, -1.9903934400750878, 1.0000000000000002, -1.9896314606292123, 0.99241670281015271}},
    // 5644800 Hz
    {{9.8596442190309819e-06, -1.9202193924912089e-05, 9.8596442190309802e-06, -1.9749906672786159,
      0.97518197627430458},
     {1, -1.9931875437375579, 0.99999999999999978, -1.9802145448117436, 0.98057464498720193},
     {1, -1.9967806492982327, 0.99999999999999978, -1.9877887539190933, 0.98835684717616012},
     {1, -1.9975947472789481, 0.99999999999999978, -1.9955019400472493, 0.99619972934027612}},
    // 11289600 Hz
    {{9.8901013441322712e-06, -1.9649251700702691e-05, 9.8901013441322762e-06, -1.9874654060523267,
      0.98751353003921616},
     {1, -1.9982948354755257, 0.99999999999999967, -1.9901491622973333, 0.99023962604025917},
     {1, -1.9991947365620479, 1.0000000000000004, -1.99401858067293, 0.99416102314976174},
     {1, -1.9993984606012973, 1, -1.997923256801118, 0.99809787980541609}},
    // 22579200 Hz
    {{9.9349294002704317e-06, -1.9836891436433189e-05, 9.9349294002704283e-06, -1.9937251482558778,
      0.99373721680980509},
     {1, -1.9995735805223942, 1.0000000000000002, -1.9950851671048282, 0.99510783832170524},
     {1, -1.9997986575128095, 1, -1.9970405298261926, 0.99707619278985804},
     {1, -1.9998496010050621, 1.0000000000000002, -1.9990047880380983, 0.99904846517114587}},
    // 3072000 Hz
    {{9.9796472638422084e-06, -1.8245131604732079e-05, 9.979647263842205e-06, -1.9542264068187136, 0.9548657780430958},
     {1, -1.9770856877455965, 1, -1.9633912384223668, 0.96459730053982085},
     {1, -1.9891483439136997, 1.0000000000000002, -1.976805542745361, 0.97871415965319553},
     {1, -1.9918885552086363, 1.0000000000000004, -1.9906782971445931, 0.99303015804772687}},
    // 6144000 Hz
    {{9.8593057890264735e-06, -1.9281259030911135e-05, 9.8593057890264752e-06, -1.9770137877582097,
      0.97717543366047277},
     {1, -1.9942481573103767, 1, -1.9818345461525191, 0.98213874688940028},
     {1, -1.9972822423520398, 1, -1.988817878500414, 0.9892976370049148},
     {1, -1.9979695636988899, 1.0000000000000004, -1.995918791539965, 0.9965078943745006}},
    // 12288000 Hz
    {{9.8960253492126139e-06, -1.9681391880444971e-05, 9.8960253492126139e-06, -1.9884815920992358,
      0.98852223416642349},
     {1, -1.9985605779039444, 0.99999999999999978, -1.990952694227841, 0.9910290850772876},
     {1, -1.9993202571874915, 1.0000000000000002, -1.9945138831788973, 0.99463414782389492},
     {1, -1.9994922297267408, 1, -1.9981048721534207, 0.99825228352457263}},
    // 24576000 Hz
    {{9.9394552644099985e-06, -1.9851066474294656e-05, 9.9394552644099934e-06, -1.994234414037847, 0.99424460371047418},
     {1, -1.9996400530210097, 1.0000000000000002, -1.9954852905897402, 0.99550443120171084},
     {1, -1.9998300453237869, 1.0000000000000004, -1.9972833238358756, 0.99731343058785049},
     {1, -1.9998730473528354, 0.99999999999999978, -1.9990888731294847, 0.9991257425178306}},
};

}  // namespace

bool cDsdJoinWeight::init(uint32_t rate) {
    mReady = false;
    int r = -1;
    for (int i = 0; i < 8; ++i)
        if (kRates[i] == rate) r = i;
    if (r < 0) return false;
    // The cost-to-go form sums up to 10^5 steps of eight filter states, some
    // 30 million instructions, and every job that writes DSD sets up two or
    // three measures: each rate's form is worked out once in a process, by
    // the first job that needs it, and copied from there.
    static std::once_flag once[8];
    static cDsdJoinWeight made[8];
    std::call_once(once[r], [r, rate] { made[r].build(r, rate); });
    *this = made[r];
    return mReady;
}

void cDsdJoinWeight::build(int r, uint32_t rate) {
    for (int k = 0; k < kDsdJoinWeightSections; ++k)
        for (int i = 0; i < 5; ++i) mSos[k][i] = kSos[r][k][i];
    // The cost-to-go form: P = sum over t of e_t e_t^T, e_t the outputs at
    // time t of the free responses from the unit states. The slowest
    // response has died away to 1e-9 of its start long before the end.
    constexpr int n = kDsdJoinWeightOrder;
    double st[n][n] = {};
    for (int i = 0; i < n; ++i) st[i][i] = 1.0;
    for (auto &row : mP)
        for (double &v : row) v = 0.0;
    double e[n];
    double first = 0.0;
    int64_t t9 = 0, t12 = 0;  // the last times a response was above 1e-9 and 1e-12 of the largest
    // 50 ms is far longer than any of them: the sum stops once they have
    // stayed below 1e-12 for as long again as they took to get there (a
    // dip through zero does not end it).
    const int64_t limit = int64_t(rate) / 20;
    for (int64_t t = 0; t < limit; ++t) {
        double m = 0.0;
        for (int i = 0; i < n; ++i) {
            e[i] = step(st[i], 0.0);
            m = std::fmax(m, std::fabs(e[i]));
        }
        first = std::fmax(first, m);
        if (m > 1e-9 * first) t9 = t;
        if (m > 1e-12 * first)
            t12 = t;
        else if (t > 2 * t12 + 64)
            break;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) mP[i][j] += e[i] * e[j];
    }
    // The upper triangle, the terms off the diagonal counted twice: the
    // form is symmetric, and the joins weigh millions of states a job.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) mP[i][j] = j == i ? mP[i][i] : 2.0 * mP[i][j];
    mHistory = t9 + 1;
    mReady = true;
}

double cDsdJoinWeight::togo(const double *st) const {
    // Written out: the run-out weighs every bit of its cycles' changes.
    double r = 0.0;
#pragma GCC unroll 8
    for (int i = 0; i < kDsdJoinWeightOrder; ++i) {
        double a = 0.0;
#pragma GCC unroll 8
        for (int j = i; j < kDsdJoinWeightOrder; ++j) a += mP[i][j] * st[j];
        r += st[i] * a;
    }
    return r;
}

namespace {

// Two lanes of doubles: every operation is the lanes' own, rounded as the
// scalar one.
typedef double tPair __attribute__((vector_size(16)));

// One section of step() on both lanes, their states in a and b.
inline tPair section(const double *q, tPair y, tPair &a, tPair &b) {
    const tPair q0 = {q[0], q[0]}, q1 = {q[1], q[1]}, q2 = {q[2], q[2]}, q3 = {q[3], q[3]}, q4 = {q[4], q[4]};
    const tPair out = q0 * y + a;
    a = q1 * y - q3 * out + b;
    b = q2 * y - q4 * out;
    return out;
}

}  // namespace

void cDsdJoinWeight::listen(double st[2][kDsdJoinWeightOrder], const uint8_t *const bytes[2], int64_t count,
                            double energy[2]) const {
    static_assert(kDsdJoinWeightSections == 4, "the sections are written out");
    // The two chains (each as step() computes it) run side by side, their
    // states in locals for the run.
    tPair s[kDsdJoinWeightOrder];
    for (int i = 0; i < kDsdJoinWeightOrder; ++i) s[i] = tPair{st[0][i], st[1][i]};
    tPair s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4], s5 = s[5], s6 = s[6], s7 = s[7];
    tPair e = {energy[0], energy[1]};
    for (int64_t k = 0; k < count; ++k) {
        const int bit = static_cast<int>(7 - k % 8);
        tPair y = {(bytes[0][k / 8] >> bit) & 1 ? 1.0 : -1.0, (bytes[1][k / 8] >> bit) & 1 ? 1.0 : -1.0};
        y = section(mSos[0], y, s0, s1);
        y = section(mSos[1], y, s2, s3);
        y = section(mSos[2], y, s4, s5);
        y = section(mSos[3], y, s6, s7);
        e += y * y;
    }
    const tPair out[kDsdJoinWeightOrder] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (int i = 0; i < kDsdJoinWeightOrder; ++i) {
        st[0][i] = out[i][0];
        st[1][i] = out[i][1];
    }
    energy[0] = e[0];
    energy[1] = e[1];
}

void cDsdJoinWeight::weigh(double st[2][kDsdJoinWeightOrder], const double *d, int64_t count, int64_t from,
                           int64_t grain, double least[2]) const {
    static_assert(kDsdJoinWeightSections == 4, "the sections are written out");
    // The trials weigh each of their streams over a whole join window, a
    // cost to go every few frames: the two channels' filters and forms
    // side by side cost little more than one.
    tPair s0 = {st[0][0], st[1][0]}, s1 = {st[0][1], st[1][1]}, s2 = {st[0][2], st[1][2]}, s3 = {st[0][3], st[1][3]},
          s4 = {st[0][4], st[1][4]}, s5 = {st[0][5], st[1][5]}, s6 = {st[0][6], st[1][6]}, s7 = {st[0][7], st[1][7]};
    // The first frame weighed, then every grain-th.
    int64_t due = from >= 0 ? from : from + (-from + grain - 1) / grain * grain;
    for (int64_t k = 0; k < count; ++k) {
        if (k == due) {
            due += grain;
            // togo(), term by term in its order.
            const tPair s[kDsdJoinWeightOrder] = {s0, s1, s2, s3, s4, s5, s6, s7};
            tPair r = {0.0, 0.0};
#pragma GCC unroll 8
            for (int i = 0; i < kDsdJoinWeightOrder; ++i) {
                tPair a = {0.0, 0.0};
#pragma GCC unroll 8
                for (int j = i; j < kDsdJoinWeightOrder; ++j) a += tPair{mP[i][j], mP[i][j]} * s[j];
                r += s[i] * a;
            }
            for (int c = 0; c < 2; ++c) least[c] = std::min(least[c], r[c]);
        }
        tPair y = {d[2 * k], d[2 * k + 1]};
        y = section(mSos[0], y, s0, s1);
        y = section(mSos[1], y, s2, s3);
        y = section(mSos[2], y, s4, s5);
        (void)section(mSos[3], y, s6, s7);
    }
    const tPair out[kDsdJoinWeightOrder] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (int i = 0; i < kDsdJoinWeightOrder; ++i) {
        st[0][i] = out[i][0];
        st[1][i] = out[i][1];
    }
}

namespace {

// Four lanes: two trials' two channels.
typedef double tQuad __attribute__((vector_size(32)));

// One section on the four lanes; y becomes the section's output.
__attribute__((always_inline)) inline void sectionQuad(const double *q, tQuad &y, tQuad &a, tQuad &b) {
    const tQuad q0 = {q[0], q[0], q[0], q[0]}, q1 = {q[1], q[1], q[1], q[1]}, q2 = {q[2], q[2], q[2], q[2]},
                q3 = {q[3], q[3], q[3], q[3]}, q4 = {q[4], q[4], q[4], q[4]};
    const tQuad out = q0 * y + a;
    a = q1 * y - q3 * out + b;
    b = q2 * y - q4 * out;
    y = out;
}

// weighTwo() on filter sections sos and cost-to-go form p.
__attribute__((always_inline)) inline void weighTwoLanes(const double (*sos)[5], const double (*p)[kDsdJoinWeightOrder],
                                                         double st[2][2][kDsdJoinWeightOrder], const double *d0,
                                                         const double *d1, int64_t count, int64_t from, int64_t grain,
                                                         double least[2][2]) {
    tQuad s[kDsdJoinWeightOrder];
    for (int i = 0; i < kDsdJoinWeightOrder; ++i) s[i] = tQuad{st[0][0][i], st[0][1][i], st[1][0][i], st[1][1][i]};
    tQuad s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4], s5 = s[5], s6 = s[6], s7 = s[7];
    int64_t due = from >= 0 ? from : from + (-from + grain - 1) / grain * grain;
    for (int64_t k = 0; k < count; ++k) {
        if (k == due) {
            due += grain;
            const tQuad v[kDsdJoinWeightOrder] = {s0, s1, s2, s3, s4, s5, s6, s7};
            tQuad r = {0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 8
            for (int i = 0; i < kDsdJoinWeightOrder; ++i) {
                tQuad a = {0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 8
                for (int j = i; j < kDsdJoinWeightOrder; ++j) {
                    const double pij = p[i][j];
                    a += tQuad{pij, pij, pij, pij} * v[j];
                }
                r += v[i] * a;
            }
            for (int t = 0; t < 2; ++t)
                for (int c = 0; c < 2; ++c) least[t][c] = std::min(least[t][c], r[2 * t + c]);
        }
        tQuad y = {d0[2 * k], d0[2 * k + 1], d1[2 * k], d1[2 * k + 1]};
        sectionQuad(sos[0], y, s0, s1);
        sectionQuad(sos[1], y, s2, s3);
        sectionQuad(sos[2], y, s4, s5);
        sectionQuad(sos[3], y, s6, s7);
    }
    const tQuad out[kDsdJoinWeightOrder] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (int i = 0; i < kDsdJoinWeightOrder; ++i)
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < 2; ++c) st[t][c][i] = out[i][2 * t + c];
}

// The same code for processors with 256-bit lanes (the four lanes in one
// register, the states without spills) and for those without.
__attribute__((target("avx"))) void weighTwoAvx(const double (*sos)[5], const double (*p)[kDsdJoinWeightOrder],
                                                double st[2][2][kDsdJoinWeightOrder], const double *d0,
                                                const double *d1, int64_t count, int64_t from, int64_t grain,
                                                double least[2][2]) {
    weighTwoLanes(sos, p, st, d0, d1, count, from, grain, least);
}

void weighTwoPlain(const double (*sos)[5], const double (*p)[kDsdJoinWeightOrder],
                   double st[2][2][kDsdJoinWeightOrder], const double *d0, const double *d1, int64_t count,
                   int64_t from, int64_t grain, double least[2][2]) {
    weighTwoLanes(sos, p, st, d0, d1, count, from, grain, least);
}

}  // namespace

namespace {

// A byte's bits spread out to the low bits of eight bytes, its first
// (highest) bit in the lowest byte.
constexpr uint64_t spreadOf(unsigned byte) {
    uint64_t v = 0;
    for (int j = 0; j < 8; ++j) v |= uint64_t((byte >> (7 - j)) & 1) << (8 * j);
    return v;
}
struct tSpread {
    uint64_t v[256];
    constexpr tSpread() : v() {
        for (unsigned b = 0; b < 256; ++b) v[b] = spreadOf(b);
    }
    constexpr uint64_t operator[](unsigned b) const { return v[b]; }
};
constexpr tSpread kSpread;

// Eight lanes, trial t's channel c in lane 2t + c. Where the processor has
// 512-bit lanes they are one register each; elsewhere the compiler splits
// every operation into the lanes it has, each lane rounded the same.
typedef double tOct __attribute__((vector_size(64)));
// The eight lanes' signs from their eight bits (lane l's in bit l).
struct tOctSigns {
    double v[256][8];
    constexpr tOctSigns() : v() {
        for (unsigned m = 0; m < 256; ++m)
            for (int l = 0; l < 8; ++l) v[m][l] = (m >> l) & 1 ? 1.0 : -1.0;
    }
};
constexpr tOctSigns kOctSigns;

__attribute__((always_inline)) inline void sectionOct(const double *q, tOct &y, tOct &a, tOct &b) {
    const tOct q0 = tOct{} + q[0], q1 = tOct{} + q[1], q2 = tOct{} + q[2], q3 = tOct{} + q[3], q4 = tOct{} + q[4];
    const tOct out = q0 * y + a;
    a = q1 * y - q3 * out + b;
    b = q2 * y - q4 * out;
    y = out;
}

// listenMany() on filter sections sos; a lane without a trial runs trial
// 0's streams from rest, and its sums are dropped.
__attribute__((always_inline)) inline void listenLanes(const double (*sos)[5],
                                                       double (*const st[4])[kDsdJoinWeightOrder],
                                                       const uint8_t *const *const bytes[4], int trials, int64_t count,
                                                       double *const energy[4]) {
    double rest[2][kDsdJoinWeightOrder] = {};
    double none[2] = {0.0, 0.0};
    double(*s[4])[kDsdJoinWeightOrder];
    const uint8_t *b[8];
    double *e[4];
    for (int t = 0; t < 4; ++t) {
        const bool real = t < trials;
        s[t] = real ? st[t] : rest;
        b[2 * t] = (real ? bytes[t] : bytes[0])[0];
        b[2 * t + 1] = (real ? bytes[t] : bytes[0])[1];
        e[t] = real ? energy[t] : none;
    }
    tOct x[kDsdJoinWeightOrder], en;
    for (int l = 0; l < 8; ++l) {
        for (int i = 0; i < kDsdJoinWeightOrder; ++i) x[i][l] = s[l / 2][l % 2][i];
        en[l] = e[l / 2][l % 2];
    }
    const auto frame = [&](unsigned mask) __attribute__((always_inline)) {
        tOct y;
        std::memcpy(&y, kOctSigns.v[mask], sizeof y);
        sectionOct(sos[0], y, x[0], x[1]);
        sectionOct(sos[1], y, x[2], x[3]);
        sectionOct(sos[2], y, x[4], x[5]);
        sectionOct(sos[3], y, x[6], x[7]);
        en += y * y;
    };
    // A byte's eight frames: frame j's eight bits (lane l's in bit l) in
    // byte j of one word, made from the streams' bytes spread out.
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const int64_t at = k / 8;
        uint64_t m = 0;
        for (int l = 0; l < 8; ++l) m |= kSpread[b[l][at]] << l;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) frame(static_cast<unsigned>(m >> (8 * j)) & 255);
    }
    for (; k < count; ++k) {
        unsigned m = 0;
        for (int l = 0; l < 8; ++l) m |= static_cast<unsigned>((b[l][k / 8] >> (7 - k % 8)) & 1) << l;
        frame(m);
    }
    for (int l = 0; l < 8; ++l) {
        for (int i = 0; i < kDsdJoinWeightOrder; ++i) s[l / 2][l % 2][i] = x[i][l];
        e[l / 2][l % 2] = en[l];
    }
}

// The same code for processors with 512-bit lanes, with 256-bit ones, and
// without either.
__attribute__((target("avx512f"))) void listenAvx512(const double (*sos)[5], double (*const st[4])[kDsdJoinWeightOrder],
                                                     const uint8_t *const *const bytes[4], int trials, int64_t count,
                                                     double *const energy[4]) {
    listenLanes(sos, st, bytes, trials, count, energy);
}

__attribute__((target("avx"))) void listenAvx(const double (*sos)[5], double (*const st[4])[kDsdJoinWeightOrder],
                                              const uint8_t *const *const bytes[4], int trials, int64_t count,
                                              double *const energy[4]) {
    listenLanes(sos, st, bytes, trials, count, energy);
}

void listenPlain(const double (*sos)[5], double (*const st[4])[kDsdJoinWeightOrder],
                 const uint8_t *const *const bytes[4], int trials, int64_t count, double *const energy[4]) {
    listenLanes(sos, st, bytes, trials, count, energy);
}

}  // namespace

void cDsdJoinWeight::listenMany(double (*const st[4])[kDsdJoinWeightOrder], const uint8_t *const *const bytes[4],
                                int trials, int64_t count, double *const energy[4]) const {
    static_assert(kDsdJoinWeightSections == 4, "the sections are written out");
    if (trials < 1 || trials > 4) return;
    // Every level rounds each lane as listen() does: the choice only moves
    // time.
    const int isa = dsm5thIsa();
    if (isa >= kDsmIsaAvx512)
        listenAvx512(mSos, st, bytes, trials, count, energy);
    else if (isa >= kDsmIsaAvx2)
        listenAvx(mSos, st, bytes, trials, count, energy);
    else
        listenPlain(mSos, st, bytes, trials, count, energy);
}

void cDsdJoinWeight::weighTwo(double st[2][2][kDsdJoinWeightOrder], const double *const d[2], int64_t count,
                              int64_t from, int64_t grain, double least[2][2]) const {
    static_assert(kDsdJoinWeightSections == 4, "the sections are written out");
    // Both round every lane as weigh() does: the choice only moves time.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        weighTwoAvx(mSos, mP, st, d[0], d[1], count, from, grain, least);
    else
        weighTwoPlain(mSos, mP, st, d[0], d[1], count, from, grain, least);
}
