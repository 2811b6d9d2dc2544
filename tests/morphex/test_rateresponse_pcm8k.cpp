// The rate response table (rateresponse.h) for PCM sources from 8 kHz to 22.05
// kHz: to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {8000, 11025, 16000, 22050};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pcm8k, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
