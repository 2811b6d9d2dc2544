// The rate response table (rateresponse.h) for PCM sources from 44.1 kHz to
// 176.4 kHz: each to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {44100, 48000, 88200, 96000, 176400};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PcmMid, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
