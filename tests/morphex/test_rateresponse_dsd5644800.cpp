// The rate response table (rateresponse.h) for DSD128 of the 44.1 kHz family
// (5644800 Hz): to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {5644800};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Dsd5644800, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
