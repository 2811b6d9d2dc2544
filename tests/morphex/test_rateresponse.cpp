// The rate response table (rateresponse.h): every source rate to every output
// rate, as WAV and as DSDIFF, in every method. Each DSD source rate is a test
// of its own and the PCM rates come in four groups, so that ctest runs them
// side by side and none takes long in the sanitizer build.
#include "rateresponse.h"

namespace {

class RateResponse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RateResponse, EveryOutputRateAndMethodKeepsTheBandFlat) { checkSource(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Pcm8k, RateResponse, ::testing::Values(8000, 11025, 16000, 22050), sourceName);
INSTANTIATE_TEST_SUITE_P(Pcm32k, RateResponse, ::testing::Values(32000, 44100, 48000, 88200), sourceName);
INSTANTIATE_TEST_SUITE_P(Pcm96k, RateResponse, ::testing::Values(96000, 176400, 192000, 352800), sourceName);
INSTANTIATE_TEST_SUITE_P(Pcm384k, RateResponse, ::testing::Values(384000, 705600, 768000), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd2822400, RateResponse, ::testing::Values(2822400), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd5644800, RateResponse, ::testing::Values(5644800), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd11289600, RateResponse, ::testing::Values(11289600), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd22579200, RateResponse, ::testing::Values(22579200), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd3072000, RateResponse, ::testing::Values(3072000), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd6144000, RateResponse, ::testing::Values(6144000), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd12288000, RateResponse, ::testing::Values(12288000), sourceName);
INSTANTIATE_TEST_SUITE_P(Dsd24576000, RateResponse, ::testing::Values(24576000), sourceName);

}  // namespace
