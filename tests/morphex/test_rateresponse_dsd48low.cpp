// The rate response table (rateresponse.h) for DSD64 and DSD128 of the 48 kHz
// family: each to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {3072000, 6144000};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Dsd48kLow, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
