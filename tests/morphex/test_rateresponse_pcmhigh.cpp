// The rate response table (rateresponse.h) for PCM sources from 192 kHz to 768
// kHz: each to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {192000, 352800, 384000, 705600, 768000};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(PcmHigh, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
