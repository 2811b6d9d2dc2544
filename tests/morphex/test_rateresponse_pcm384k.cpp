// The rate response table (rateresponse.h) for PCM sources from 384 kHz to 768
// kHz: to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {384000, 705600, 768000};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pcm384k, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
