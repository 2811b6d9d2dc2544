// The rate response table (rateresponse.h) for DSD256 and DSD512 of the 48 kHz
// family: each to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {12288000, 24576000};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Dsd48kHigh, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
