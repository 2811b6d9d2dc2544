// Whole conversions through the command-line driver, which loads the built
// library at run time as the program does; the files are checked from
// outside (ffprobe and numpy, tests/morphex/morphex_blackbox.py).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/dsfbits.h"
#include "support/testutil.h"
#include "support/tools.h"
#include "support/wavwriter.h"

namespace {

// build/bin/, beside which the test programs' folder build/tests/ lies.
std::string binDir() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "bin";
    std::string p(self, size_t(n));
    p.resize(p.rfind('/'));
    return p.substr(0, p.rfind('/')) + "/bin";
}

// Runs one case of the script; its output is shown on failure.
void runCase(const char *name) {
    sxtest::TempDir dir;
    const std::string cmd = sxtest::pythonScript("tests/morphex/morphex_blackbox.py") + " " + binDir() +
                            "/morphex-convert " + dir.path() + " " + name + " 2>&1";
    int status = -1;
    const std::string out = sxtest::commandOutput(cmd, &status) + "\n";
    ASSERT_NE(status, -1) << cmd;
    std::printf("%s", out.c_str());
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("OK\n"), std::string::npos) << out;
}

}  // namespace

TEST(MorphexConvert, WavToAndFromDsfAndDsdiffAtEveryDsdRate) { runCase("dsd_table"); }

TEST(MorphexConvert, PcmToEveryPcmRateMonoAndStereo) { runCase("pcm_rates"); }

TEST(MorphexConvert, SineSurvivesWavToDsfToWav) { runCase("roundtrip"); }

TEST(MorphexConvert, FrequencyDomainModeMatchesTheTimeDomainOne) { runCase("mode3"); }

// Every refusal is said in words on one line with its code, exits 1 and
// leaves no output: neither a file the job created nor a half-written one
// (a file-size limit makes the library fail after it has created the
// output). A destination the request never touched, such as the source
// itself, stays as it was.
TEST(MorphexConvert, TheDriverSaysWhyARequestIsRefused) {
    sxtest::TempDir dir;
    const std::string src = dir.file("src.wav");
    const sxtest::Bytes source = sxtest::wavFile(44100, 16, 2, sxtest::Bytes(4 * 2205, 0));
    ASSERT_TRUE(sxtest::writeAll(src, source));
    const std::string keep = dir.file("keep.dsf");
    ASSERT_TRUE(sxtest::writeAll(keep, sxtest::Bytes{'k', 'e', 'e', 'p'}));
    // A tenth of a second of DSD128, mono.
    ASSERT_TRUE(
        sxtest::writeAll(dir.file("mono128.dsf"), sxtest::dsfOfBits(5644800, sxtest::randomBits(1, 564480, 3))));
    struct Row {
        std::string args;   // before SRC DST
        std::string dst;    // a path in dir, or the source
        std::string limit;  // a shell ulimit -f in KiB, or empty
        std::string words;  // part of the message
        int code;
        std::string source = "";  // a file in dir, or empty for the WAV source
    } rows[] = {
        {"--type dsf --rate 3072000", "o.dsf", "", "3072000 Hz is not an output rate of the library", -17},
        {"--bits 20", "o.wav", "", "a WAV output has 16, 24 or 32 bits, not 20", -17},
        {"--channels 3", "o.wav", "", "an output has 1 or 2 channels, not 3", -17},
        {"--start 100000", "o.wav", "", "nothing to convert between --start and --end", -30},
        // A start past the end that no frame count at the common rate could
        // reach: refused as empty, before anything is computed from it.
        {"--type wav --channels 2 --start 9223372036854775807 --rate 96000", "o.wav", "",
         "nothing to convert between --start and --end", -30, "mono128.dsf"},
        {"", "src.wav", "", "the output names the source file itself", -40},
        {"--type dsf --rate 44100", "keep.dsf", "", "a DSF or DSDIFF output needs a DSD rate", -17},
        {"", "o.wav", "16", "the output file's header cannot be written", -10},
        {"--rate 96000", "o.wav", "40", "the disk takes no more data", -38},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args + " -> " + r.dst);
        const std::string from = r.source.empty() ? src : dir.file(r.source);
        const std::string dst = dir.file(r.dst);
        // The size limit's signal is ignored, so that a write past it fails
        // as a full disk would.
        const std::string limit = r.limit.empty() ? "" : "trap '' XFSZ; ulimit -f " + r.limit + "; ";
        int status = -1;
        const std::string err = sxtest::commandOutput("bash -c \"" + limit + "exec " + binDir() + "/morphex-convert " +
                                                          r.args + " '" + from + "' '" + dst + "'\" 2>&1 >/dev/null",
                                                      &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << err;
        EXPECT_EQ(err.rfind("morphex-convert: ", 0), 0u) << err;
        EXPECT_NE(err.find(r.words), std::string::npos) << err;
        EXPECT_NE(err.find("(code " + std::to_string(r.code) + ")"), std::string::npos) << err;
        if (dst == src) {
            EXPECT_EQ(sxtest::readAll(src), source);
        } else if (dst == keep) {
            EXPECT_EQ(sxtest::readAll(keep), (sxtest::Bytes{'k', 'e', 'e', 'p'}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dst)) << "a refused request leaves no file";
        }
    }

    // The file query's refusal names the file.
    int status = -1;
    const std::string missing = dir.file("missing.wav");
    const std::string err = sxtest::commandOutput(
        binDir() + "/morphex-convert '" + missing + "' '" + dir.file("m.wav") + "' 2>&1 >/dev/null", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "morphex-convert: " + missing + ": the file cannot be opened (code -3)");
    EXPECT_FALSE(std::filesystem::exists(dir.file("m.wav")));
}

// A numeric option takes decimal digits alone, within its range. Anything
// else is refused before the source is read: exit status 2, one line that
// names the option and the value, and no output file.
TEST(MorphexConvert, AMalformedNumberIsRefusedByItsOption) {
    sxtest::TempDir dir;
    const std::string src = dir.file("src.wav");
    ASSERT_TRUE(sxtest::writeAll(src, sxtest::wavFile(44100, 16, 2, sxtest::Bytes(4 * 2205, 0))));
    const std::string dst = dir.file("o.wav");
    // Malformed whatever the option: letters, nothing, a sign, trailing
    // characters, a blank, hex, an exponent, a fraction, and a value past
    // every option's type.
    const std::vector<std::string> always = {
        "abc", "", "-24", "+24", "24abc", " 24", "24 ", "0x10", "1e5", "2.5", "99999999999999999999"};
    struct Option {
        const char *name;
        std::vector<std::string> alsoMalformed;  // past this option's own range
    } options[] = {
        {"--rate", {"0", "4294967296"}}, {"--bits", {"0", "4294967296"}},      {"--channels", {"0", "4294967296"}},
        {"--mode", {"4294967296"}},      {"--start", {"9223372036854775808"}}, {"--end", {"9223372036854775808"}},
    };
    for (const Option &o : options) {
        std::vector<std::string> values = always;
        values.insert(values.end(), o.alsoMalformed.begin(), o.alsoMalformed.end());
        for (const std::string &v : values) {
            SCOPED_TRACE(std::string(o.name) + " '" + v + "'");
            int status = -1;
            const std::string err = sxtest::commandOutput(
                binDir() + "/morphex-convert " + o.name + " '" + v + "' '" + src + "' '" + dst + "' 2>&1 >/dev/null",
                &status);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << ": " << err;
            EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << err;
            EXPECT_EQ(err.rfind(std::string("morphex-convert: ") + o.name + " ", 0), 0u) << err;
            EXPECT_NE(err.find("'" + v + "'"), std::string::npos) << err;
            EXPECT_FALSE(std::filesystem::exists(dst)) << "a refused request leaves no file";
            std::filesystem::remove(dst);  // so that each value is judged alone
        }
    }
}
