// The rate response table (rateresponse.h) for DSD64 and DSD128 of the 44.1 kHz
// family: each to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {2822400, 5644800};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Dsd44k1Low, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
