// The rate response table (rateresponse.h) for DSD128 of the 48 kHz family
// (6144000 Hz): to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {6144000};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Dsd6144000, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
