// The rate response table (rateresponse.h) for DSD64 of the 44.1 kHz family
// (2822400 Hz): to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {2822400};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Dsd2822400, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
