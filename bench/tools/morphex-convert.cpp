// morphex-convert: converts one file through libmorphex the way the
// program's export does, for benchmarks and black-box tests.
//
//   morphex-convert [--type wav|dsf|dff] [--rate HZ] [--bits 16|24|32|1]
//                   [--channels 1|2] [--start FRAME] [--end FRAME] [--mode N] SRC DST
//
// Defaults: the source's type, rate, bits and channels; the whole file;
// mode 0 (the rate-conversion method: 3 filters in the frequency domain,
// 2 with the longest time-domain filter).
// Exit status 0 on success, 2 for a malformed command line, otherwise 1
// with one line on standard error that says in words why the request was
// refused and gives the library's code. A numeric option takes a whole
// number in decimal digits alone (no sign, blank, fraction, hex or exponent
// form) within its range: --rate, --bits and --channels 1 to 4294967295,
// --mode 0 to 4294967295, --start and --end 0 to 9223372036854775807. Any
// other value is malformed: one line names the option and the value, before
// anything is read or written. A refused request leaves no output
// behind: a file the job created or rewrote is removed, while a file that
// it never touched (an existing destination the request was refused
// before, or the source itself) stays as it was.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "audiofile/audiohelpers.h"
#include "driverutil.h"
#include "dsp/dspvolume.h"
#include "dsp/peqrecord.h"
#include "morphex/morphexapi.h"
#include "morphex/morphexjob.h"
#include "morphex/morphexrecords.h"
#include "morphex/rateplan.h"

namespace {

int blockDone(uint64_t, int, int, int, int, void *, unsigned char **, int, int, int, unsigned int *) {
    return 0;  // the blocks are only drained
}
int released(int) { return 1; }  // nothing reads the ring after the end
int failed(int) { return 0; }
int working(long long *) { return 0; }

// What was asked for and what the source is, to say which setting a
// refusal is about.
struct Request {
    uint32_t outType = 0, outRate = 0, outBits = 0, outChannels = 0;
    uint32_t srcRate = 0, srcBits = 0, srcChannels = 0;
};

int refuse(const std::string &why, int code) {
    std::fprintf(stderr, "morphex-convert: %s (code %d)\n", why.c_str(), code);
    return 1;
}

// The output rates the library writes, as the rate table lists them.
std::string outputRates() {
    std::string pcm, dsd;
    for (int i = 0; i < 32; ++i) {
        const int hz = getFsValueFromFreqIndex(i);
        if (hz <= 0) continue;
        std::string &list = hz >= 2822400 ? dsd : pcm;
        list += (list.empty() ? "" : ", ") + std::to_string(hz);
    }
    return pcm + " Hz (PCM) and " + dsd + " Hz (DSD)";
}

// -17 answers both an output setting the job cannot serve and a source
// format it does not convert: which one it was is told from the request.
std::string unservable(const Request &r) {
    const bool dsdOut = r.outType == kAudioFileDSF || r.outType == kAudioFileDSDIFF;
    if (r.outChannels < 1 || r.outChannels > 2)
        return "an output has 1 or 2 channels, not " + std::to_string(r.outChannels);
    if (!dsdOut && r.outBits != 16 && r.outBits != 24 && r.outBits != 32)
        return "a WAV output has 16, 24 or 32 bits, not " + std::to_string(r.outBits);
    if (dsdOut && r.outRate < 2822400)
        return "a DSF or DSDIFF output needs a DSD rate (2822400 Hz or above), not " + std::to_string(r.outRate) +
               " Hz";
    return "the source (" + std::to_string(r.srcChannels) + " channels, " + std::to_string(r.srcBits) + " bits, " +
           std::to_string(r.srcRate) +
           " Hz) is not a format the library converts: 1 or 2 channels of 16, 24, 32 or 64-bit PCM at 8000 to "
           "768000 Hz, or DSD at 64, 128, 256 or 512 times 44100 or 48000 Hz";
}

// Why the conversion (morphexert) refused or failed, for every code it
// returns.
std::string conversionRefusal(int code, const Request &r) {
    switch (code) {
    case kMorphexErrBadParams: return unservable(r);  // also kMorphexErrWavUnpack
    case kMorphexErrReadOpen: return "the source file cannot be opened";
    case kMorphexErrSourceCount: return "the library was not given exactly one source";
    case kMorphexErrWriteOpen: return "the output file cannot be created";
    case kMorphexErrCheckHeader: return "the source is not of the type its extension names";
    case kMorphexErrFmtChunk: return "the source has no usable format chunk";
    case kMorphexErrFmtKind: return "the source's samples of 32 or more bits are neither integer nor float";
    case kMorphexErrDataChunk: return "the source's data chunk or its marks cannot be read";
    case kMorphexErrCreateHeader: return "the output file's header cannot be written";
    case kMorphexErrSeek: return "the source cannot be positioned for reading";
    case kMorphexErrRead: return "the source cannot be read";
    case kMorphexErrDsfUnpack: return "the DSF source's audio cannot be unpacked";
    case kMorphexErrDsdiffUnpack: return "the DSDIFF source's audio cannot be unpacked";
    case kMorphexErrUpConvert:
    case kMorphexErrDownConvert: return "the rate converter failed";
    case kMorphexErrModulation: return "the DSD modulator failed";
    case kMorphexErrDsfPack: return "the DSD audio cannot be packed into the DSF output";
    case kMorphexErrDsdiffPack: return "the DSD audio cannot be packed into the DSDIFF output";
    case kMorphexErrPcmPack: return "the PCM audio cannot be packed into the WAV output";
    case kMorphexErrOutType: return "the library writes no file of type " + std::to_string(r.outType);
    case kMorphexErrWrite: return "the output file cannot be written";
    case kMorphexErrShortWrite: return "the disk takes no more data";
    case kMorphexErrUpdateSize: return "the output file's sizes cannot be stored";
    case kMorphexErrNothingToRead: return "there is nothing to convert between --start and --end";
    case kMorphexErrEmptyOutput:
        return "the source is too short to give one frame at " + std::to_string(r.outRate) + " Hz";
    case kMorphexErrFilterTransform: return "the frequency-domain filter cannot be transformed";
    case kMorphexErrSameFile: return "the output names the source file itself";
    case kMorphexCancelDsd:
    case kMorphexCancelPcm: return "the conversion was cancelled";
    case kRatePlanZeroRate: return "the source's rate is 0 Hz";
    case kRatePlanRateOutOfRange:
        return "no filter converts " + std::to_string(r.srcRate) + " Hz to " + std::to_string(r.outRate) +
               " Hz (their common rate is too high)";
    case kRatePlanEmptyBlock:
        return "a block would hold no frames converting " + std::to_string(r.srcRate) + " Hz to " +
               std::to_string(r.outRate) + " Hz";
    case kRatePlanBadFormat: return "the format has no channels or no word length, or one read would pass 2 GiB";
    case kRatePlanFilterTooShort:
        return "the frequency-domain method (mode 3) cannot convert " + std::to_string(r.srcRate) + " Hz to " +
               std::to_string(r.outRate) + " Hz; modes 0 and 2 can";
    case kMorphexErrSmallBuffer:
    case kMorphexErrWorkBuffer:
    case kMorphexErrReadBuffer:
    case kMorphexErrOutBuffer:
    case kMorphexErrPcmInBuffer:
    case kMorphexErrUpBuffer:
    case kMorphexErrDsdOutBuffer:
    case kMorphexErrDsdInBuffer:
    case kMorphexErrFftBuffer1:
    case kMorphexErrFftBuffer2:
    case kMorphexErrFftBuffer3:
    case kMorphexErrRingBuffer: return "there is not enough memory for the conversion's buffers";
    default: return "the conversion failed";
    }
}

// The destination as it was before the job: a file the job leaves changed
// after a failure is the job's half-written output.
struct FileState {
    bool exists = false;
    struct stat st {};
    explicit FileState(const std::string &path) { exists = stat(path.c_str(), &st) == 0; }
    bool sameAs(const FileState &o) const {
        if (exists != o.exists) return false;
        if (!exists) return true;
        return st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
               st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
               st.st_ctim.tv_sec == o.st.st_ctim.tv_sec && st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
    }
};

// The value of a numeric option: decimal digits only, from min to max.
// False for anything else, an empty value included; the digits are summed
// with a bound check, so a value past max never wraps round into range.
bool wholeNumber(const char *text, uint64_t min, uint64_t max, uint64_t *out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = uint64_t(*p - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (v < min) return false;
    *out = v;
    return true;
}

int malformed(const char *option, const char *value, uint64_t min, uint64_t max) {
    std::fprintf(stderr, "morphex-convert: %s takes a whole number from %llu to %llu, not '%s'\n", option,
                 static_cast<unsigned long long>(min), static_cast<unsigned long long>(max), value);
    return 2;
}

int usage() {
    std::fprintf(stderr,
                 "usage: morphex-convert [--type wav|dsf|dff] [--rate HZ] [--bits 16|24|32|1] "
                 "[--channels 1|2] [--start FRAME] [--end FRAME] [--mode N] SRC DST\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string type, src, dst;
    // 0 for rate, bits and channels, and UINT64_MAX for end: not given (a
    // given rate, word length or channel count is at least 1, an end at most
    // INT64_MAX).
    constexpr uint64_t kU32 = UINT32_MAX, kI64 = INT64_MAX, kNoEnd = UINT64_MAX;
    uint64_t rate = 0, bits = 0, channels = 0, start = 0, end = kNoEnd, mode = 0;
    const struct {
        const char *name;
        uint64_t min, max;
        uint64_t *value;
    } numeric[] = {
        {"--rate", 1, kU32, &rate},   {"--bits", 1, kU32, &bits}, {"--channels", 1, kU32, &channels},
        {"--start", 0, kI64, &start}, {"--end", 0, kI64, &end},   {"--mode", 0, kU32, &mode},
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](void) -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        bool isNumeric = false;
        for (const auto &o : numeric) {
            if (a != o.name) continue;
            isNumeric = true;
            const char *v = value();
            if (!v) return usage();
            if (!wholeNumber(v, o.min, o.max, o.value)) return malformed(o.name, v, o.min, o.max);
            break;
        }
        if (isNumeric) continue;
        if (a == "--type") {
            const char *v = value();
            if (!v) return usage();
            type = v;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0)
            return usage();
        else if (src.empty())
            src = a;
        else if (dst.empty())
            dst = a;
        else
            return usage();
    }
    if (src.empty() || dst.empty()) return usage();

    void *lib = sxtool::openLibrary();
    if (!lib) return 1;
    auto convert = reinterpret_cast<decltype(&morphexert)>(dlsym(lib, "morphexert"));
    auto info = reinterpret_cast<decltype(&getAudioFileInformation)>(dlsym(lib, "getAudioFileInformation"));
    auto tagInfo = reinterpret_cast<decltype(&id3tagInformation)>(dlsym(lib, "id3tagInformation"));
    if (!convert || !info) {
        std::fprintf(stderr, "libmorphex: entry point missing\n");
        return 1;
    }

    std::vector<wchar16> srcPath = sxtool::toU16(src), dstPath = sxtool::toU16(dst);
    tAudioFileMarkAFile marks[100];
    tAudioFileInfoAFile fi;
    fi.marks = marks;
    int r = info(srcPath.data(), &fi);
    if (r != 0) return refuse(src + ": " + sxtool::fileQueryRefusal(r), r);
    uint32_t outType = fi.fileType == 4 ? 3 : fi.fileType;
    if (type == "wav")
        outType = 0;
    else if (type == "dsf")
        outType = 2;
    else if (type == "dff")
        outType = 3;
    else if (!type.empty())
        return usage();
    const bool dsdOut = outType == 2 || outType == 3;
    const bool dsdIn = fi.bitsPerSample == 1;
    uint32_t outRate = rate > 0 ? static_cast<uint32_t>(rate) : fi.sampleRate;
    uint32_t outBits = bits > 0 ? static_cast<uint32_t>(bits) : fi.bitsPerSample;
    // A change of family without an explicit rate or word length takes the
    // family's usual one.
    if (dsdOut && !dsdIn && rate == 0) outRate = 2822400;
    if (!dsdOut && dsdIn && rate == 0) outRate = 44100;
    if (dsdOut)
        outBits = 1;
    else if (bits == 0 && dsdIn)
        outBits = 24;
    const uint32_t outChannels = channels > 0 ? static_cast<uint32_t>(channels) : (fi.channels > 2 ? 2 : fi.channels);
    const uint64_t audioBytes = (static_cast<uint64_t>(fi.dataBytesHigh) << 32) | fi.dataBytesLow;
    const uint64_t frames = audioBytes * 8 / (static_cast<uint64_t>(fi.channels ? fi.channels : 1) * fi.bitsPerSample);

    int progress = 0;
    tMorphexSendParams send;
    send.progress = &progress;
    send.rateIndex = static_cast<uint32_t>(getFreqIndexFromFsValue(static_cast<int>(outRate)));
    if (static_cast<uint32_t>(getFsValueFromFreqIndex(static_cast<int>(send.rateIndex))) != outRate)
        return refuse(std::to_string(outRate) + " Hz is not an output rate of the library; it writes " + outputRates(),
                      kMorphexErrBadParams);
    send.fileType = outType;
    send.bits = outBits;
    send.outChannels = outChannels;
    send.mode = static_cast<uint32_t>(mode);
    send.command = kMorphexCmdExport;

    // The master equaliser as the program passes it: present and off.
    tPEQ eq;
    bool eqOn = false;
    eq.allOn = &eqOn;

    // The tag record of the source (empty when it has none).
    sxtool::TagRecord record;
    tID3tagInfo &tag = record.tag;
    if (tagInfo) (void)tagInfo(0, 127, srcPath.data(), &tag);

    tMorphexCom com;
    com.command = kMorphexComWriteFile;
    com.startSample = static_cast<int64_t>(start);
    com.endSample = static_cast<int64_t>(end != kNoEnd ? end : frames);
    com.peq = &eq;
    // As the program's export: nothing reads the blocks, one slot is enough.
    com.ringBlocks = 1;
    com.tag = &tag;
    com.envelopeActive = 0;

    // Unity gain over the whole file.
    tDspVolItem envelope[2];
    envelope[0].start = 0;
    envelope[0].level = 1.0;
    envelope[1].start = kDspVolEnd;
    envelope[1].level = 1.0;

    double panVol[16] = {1.0, 0.0, 0.0, 1.0};
    int count = 1;
    const wchar16 *sources[1] = {srcPath.data()};
    const FileState before(dst);
    r = convert(dstPath.data(), sources, nullptr, &send, panVol, &count, &com, blockDone, released, envelope, failed,
                working);
    if (r != 0) {
        if (!FileState(dst).sameAs(before)) (void)unlink(dst.c_str());
        Request rq;
        rq.outType = outType;
        rq.outRate = outRate;
        rq.outBits = outBits;
        rq.outChannels = outChannels;
        rq.srcRate = fi.sampleRate;
        rq.srcBits = fi.bitsPerSample;
        rq.srcChannels = fi.channels;
        return refuse(conversionRefusal(r, rq), r);
    }
    return 0;
}
