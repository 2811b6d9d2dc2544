// The rate response table (rateresponse.h) for PCM sources from 96 kHz to 352.8
// kHz: to every output rate, as WAV and as DSDIFF, in every method.
#include "rateresponse.h"

namespace {

const uint32_t kSources[] = {96000, 176400, 192000, 352800};

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pcm96k, RateResponse, ::testing::ValuesIn(kSources), sourceName);

}  // namespace
