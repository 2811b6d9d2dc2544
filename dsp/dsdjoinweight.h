// The in-band measure by which the joins between a re-modulated DSD stream
// and the source's own bits are placed. A change from one 1-bit stream to
// another is heard as far as the two streams' difference, cut off where the
// change is made, reaches into the audio band: that part of the difference
// is what a low-pass decoder turns into a click. The measure runs the
// difference through a low-pass filter that passes the audio band (0.01 dB
// to 22 kHz, an eighth-order elliptic response that stops 100 dB down) and
// asks how much energy the filter would still give out if the difference
// stopped at that sample: the filter's state weighed by the energy of its
// free response from it (its cost to go).
//
// The filter is designed for each DSD rate the library writes; its
// coefficients were computed offline and sit in the table of the .cpp.
// State: kDsdJoinWeightOrder doubles per stream. Nothing here allocates;
// each rate's form is worked out once per process (init() may be called
// from any thread), then one object per job, read by the job's thread only.
#pragma once

#include <cstdint>

enum : int {
    kDsdJoinWeightSections = 4,
    kDsdJoinWeightOrder = 2 * kDsdJoinWeightSections,
};

class cDsdJoinWeight {
public:
    // Selects the filter of `rate` (hertz) and computes its cost-to-go form.
    // False for a rate without a filter (the object is then unusable).
    [[nodiscard]] bool init(uint32_t rate);
    [[nodiscard]] bool ready() const { return mReady; }

    // One sample x through the filter whose state is st; returns its output.
    double step(double *st, double x) const {
        double y = x;
        for (int k = 0; k < kDsdJoinWeightSections; ++k) {
            const double *q = mSos[k];
            const double out = q[0] * y + st[2 * k];
            st[2 * k] = q[1] * y - q[3] * out + st[2 * k + 1];
            st[2 * k + 1] = q[2] * y - q[4] * out;
            y = out;
        }
        return y;
    }
    // Two 1-bit streams of `count` bits (bytes[c], first bit the highest)
    // through filters st[c] as ±1, their outputs' energy added to energy[c]:
    // step() and its sums bit by bit, both streams at once.
    void listen(double st[2][kDsdJoinWeightOrder], const uint8_t *const bytes[2], int64_t count,
                double energy[2]) const;
    // listen() for up to four trials at once (1 <= trials <= 4; else it
    // does nothing), trial i's streams from bytes[i] through st[i] into
    // energy[i]: their filters side by side, each rounded as listen()
    // rounds it (a filter's steps wait on each other; eight chains fill the
    // time two leave idle). In the modulator's instruction set
    // (dsm5thIsa()).
    void listenMany(double (*const st[4])[kDsdJoinWeightOrder], const uint8_t *const *const bytes[4], int trials,
                    int64_t count, double *const energy[4]) const;
    // The energy the filter gives out from state st with no more input.
    [[nodiscard]] double togo(const double *st) const;
    // Two streams of differences (stream c's frame k at d[2 * k + c], k <
    // count) through filters st[c], step() by step(); before each frame k
    // at or after `from` and a multiple of `grain` after it, least[c] is
    // lowered to togo(st[c]) where that is smaller. The same sums as those
    // calls one stream after the other, both streams at once.
    void weigh(double st[2][kDsdJoinWeightOrder], const double *d, int64_t count, int64_t from, int64_t grain,
               double least[2]) const;
    // weigh() for two trials at once, trial i's streams from d[i] through
    // st[i] into least[i]: their four filters side by side, each rounded as
    // weigh() rounds it (a filter's steps wait on each other; four chains
    // fill the time one leaves idle).
    void weighTwo(double st[2][2][kDsdJoinWeightOrder], const double *const d[2], int64_t count, int64_t from,
                  int64_t grain, double least[2][2]) const;

    // Samples of history that bring a filter started at rest to within a
    // negligible distance of its state (its slowest pole's decay to 1e-9).
    [[nodiscard]] int64_t history() const { return mHistory; }

private:
    void build(int r, uint32_t rate);  // the table's filter r and its form, from scratch

    bool mReady = false;
    double mSos[kDsdJoinWeightSections][5] = {};               // b0 b1 b2 a1 a2 per section (a0 = 1)
    double mP[kDsdJoinWeightOrder][kDsdJoinWeightOrder] = {};  // the cost-to-go form's upper triangle
    int64_t mHistory = 0;
};
