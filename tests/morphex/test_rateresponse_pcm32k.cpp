// The rate response table (rateresponse.h) for PCM sources from 32 kHz to 88.2
// kHz: to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {32000, 44100, 48000, 88200};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pcm32k, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
