// Mutation driver of the conversion library and of the program's file jobs:
// valid WAV, DSF, DSDIFF and FLAC files (the seed corpus) are mutated byte
// by byte and fed, under the address and undefined-behaviour sanitizers of
// the build, to
//   - the file query and a conversion job: every output type at rates of
//     both families (DSD rates as PCM among them, 1-bit outputs at PCM
//     rates that must be refused), in stereo and in mono, a range whose
//     start and end are drawn from the file's length, the three
//     rate-conversion methods and the unfiltered hold form;
//   - the waveform overview;
//   - the channel split (WAV, DSF and DSDIFF sources);
//   - the FLAC import (FLAC sources) and the FLAC export (WAV sources).
// A run fails on
//   - a crash or a sanitizer report (the process ends there),
//   - a hang: one input that takes longer than --hang seconds,
//   - a runaway output: more bytes than the source could justify,
//   - a job that reports success with no audio in its output, a 1-bit
//     output at a PCM rate that is not refused, a DSDIFF or WSD output whose
//     sound data is not whole byte groups of its channels, or a conversion
//     or file job that fails and leaves its output behind,
//   - for an input left as it was (one iteration in eight, and every seed
//     before the mutations start): a range export whose length is not the
//     range's (a range with no output frame must fail), DSD kept at its
//     rate that is not bit-exact, a split whose length is not the source's,
//     an import or export that does not give the stream's frames or does
//     not fail where it must;
//   - for the "tone-" seeds (a 1 kHz tone in the first channel, silence in
//     the second), an output whose tone is not at its level and pitch in
//     every window, or follows a fade elsewhere than where it was asked, or
//     whose silent channel is not silent, and an overview of the wrong peaks.
// The input of the iteration under way is kept as last-input.<ext> in the
// failure folder, and every failing input is saved there; the failure's
// line gives the options that replay it with --input (a seed's failure:
// the seed from the corpus, whose name says what it holds).
//
// --inputs N runs a fixed list of N drawn inputs after the seeds' checks,
// the same on every machine (ctest); --seconds N runs for a bounded time
// instead (scripts/mutate).
//
//   morphex-mutate --write-seeds DIR
//   morphex-mutate [--corpus DIR] [--inputs N | --seconds N] [--seed S] [--hang N] [--save DIR]
//   morphex-mutate --input FILE [--exact] [--output N --channels C --start S --end E --mode M --hold --fade MS |
//                  --split C --pair | --export | --overview]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/morphex/audiogen.h"
#include "mutatesignal.h"
#include "audiofile/audiohelpers.h"
#include "base/wstring.h"
#include "dsp/dspvolume.h"
#include "morphex/fileinfo.h"
#include "morphex/morphexjob.h"
#include "morphex/morphexrecords.h"
#include "morphex/waveform.h"

#ifdef SX_MUTATE_FILEJOBS
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <QString>

#include "audiofile/jobs/flac2wav.h"
#include "audiofile/jobs/poly2monoste.h"
#include "audiofile/jobs/wav2flac.h"
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string name;  // with its extension, which selects the format
    Bytes bytes;
};

// An ID3v2.3 tag with a UTF-16 title and a Latin-1 artist.
Bytes id3Tag() {
    Bytes frames;
    auto frame = [&](const char *id, const Bytes &data) {
        frames.insert(frames.end(), id, id + 4);
        sxgen::be(frames, data.size(), 4);
        frames.push_back(0);
        frames.push_back(0);
        frames.insert(frames.end(), data.begin(), data.end());
    };
    Bytes title = {1, 0xFF, 0xFE};
    for (char16_t c : std::u16string(u"Seed \u6D77")) {
        title.push_back(static_cast<uint8_t>(c));
        title.push_back(static_cast<uint8_t>(c >> 8));
    }
    frame("TIT2", title);
    frame("TPE1", Bytes{0, 'B', 'a', 'n', 'd'});
    Bytes t = {'I', 'D', '3', 3, 0, 0};
    const uint32_t n = static_cast<uint32_t>(frames.size());
    for (int i = 3; i >= 0; --i) t.push_back(static_cast<uint8_t>((n >> (7 * i)) & 0x7F));
    t.insert(t.end(), frames.begin(), frames.end());
    return t;
}

// A DSF file with the tag behind its audio, the metadata pointer set.
Bytes dsfWithTag(uint32_t rate, const std::vector<Bytes> &chans) {
    Bytes f = sxgen::dsf(rate, chans);
    const uint64_t at = f.size();
    const Bytes t = id3Tag();
    f.insert(f.end(), t.begin(), t.end());
    for (int i = 0; i < 8; ++i) f[12 + i] = static_cast<uint8_t>(f.size() >> (8 * i));
    for (int i = 0; i < 8; ++i) f[20 + i] = static_cast<uint8_t>(at >> (8 * i));
    return f;
}

// A DSDIFF file with a title chunk behind its audio.
Bytes dsdiffWithTitle(uint32_t rate, const std::vector<Bytes> &chans) {
    Bytes f = sxgen::dsdiff(rate, chans);
    Bytes diin;
    sxgen::id(diin, "DIIN");
    sxgen::be(diin, 12 + 4 + 4, 8);
    sxgen::id(diin, "DITI");
    sxgen::be(diin, 8, 8);
    sxgen::be(diin, 4, 4);
    sxgen::id(diin, "Seed");
    f.insert(f.end(), diin.begin(), diin.end());
    const uint64_t body = f.size() - 12;
    for (int i = 0; i < 8; ++i) f[4 + i] = static_cast<uint8_t>(body >> (8 * (7 - i)));
    return f;
}

// A WAV file with a cue chunk holding two points behind its audio.
Bytes wavWithCue(uint32_t rate, int bits, int channels, uint32_t frames) {
    std::vector<int32_t> s(static_cast<size_t>(frames) * channels);
    const int32_t full = (1 << (bits - 2));
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int32_t>((i * 7919u) % uint32_t(2 * full)) - full;
    Bytes f = sxgen::wav(rate, bits, channels, s);
    Bytes cue;
    sxgen::id(cue, "cue ");
    sxgen::le(cue, 4 + 2 * 24, 4);
    sxgen::le(cue, 2, 4);
    for (uint32_t k = 0; k < 2; ++k) {
        sxgen::le(cue, k + 1, 4);
        sxgen::le(cue, k * frames / 2, 4);
        sxgen::id(cue, "data");
        sxgen::le(cue, 0, 4);
        sxgen::le(cue, 0, 4);
        sxgen::le(cue, k * frames / 2, 4);
    }
    f.insert(f.end(), cue.begin(), cue.end());
    const uint32_t riff = static_cast<uint32_t>(f.size() - 8);
    for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return f;
}

// A stereo 16-bit WAV of a 1 kHz sine at half scale, 44.1 kHz.
Bytes sineWav(uint32_t frames) {
    std::vector<int32_t> s(static_cast<size_t>(frames) * 2);
    // The sine by its recurrence y[n] = 2 cos(w) y[n-1] - y[n-2]: no
    // library function, so the seed is the same everywhere.
    const double c = 1.97973494555988;        // 2 cos(2 pi 1000 / 44100)
    double y1 = 0.0, y2 = -0.14199431795763;  // -sin(2 pi 1000 / 44100)
    for (uint32_t f = 0; f < frames; ++f) {
        const double y = c * y1 - y2;
        y2 = y1;
        y1 = y;
        s[2 * f] = s[2 * f + 1] = static_cast<int32_t>(y * 16383.0);
    }
    return sxgen::wav(44100, 16, 2, s);
}

// The tone seeds: the test tone in the first channel, silence in the
// second, for `ms` milliseconds.
std::vector<int32_t> toneInts(uint32_t rate, int bits, int channels, uint32_t frames) {
    const std::vector<double> t = sxmut::tone(rate, frames);
    std::vector<int32_t> s(static_cast<size_t>(frames) * channels, 0);
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    for (uint32_t f = 0; f < frames; ++f) s[static_cast<size_t>(f) * channels] = static_cast<int32_t>(std::lround(t[f] * full));
    return s;
}

Bytes toneWav(uint32_t rate, int bits, int channels, uint32_t ms) {
    return sxgen::wav(rate, bits, channels, toneInts(rate, bits, channels, rate / 1000 * ms));
}

// A WAVE_FORMAT_EXTENSIBLE file of 32-bit words: integer PCM or IEEE float
// by its sub-format.
Bytes toneWavExtensible(uint32_t rate, int channels, uint32_t ms, bool isFloat) {
    const uint32_t frames = rate / 1000 * ms;
    Bytes audio;
    if (isFloat) {
        const std::vector<double> t = sxmut::tone(rate, frames);
        for (uint32_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) sxtest::appendFloat(audio, c == 0 ? static_cast<float>(t[f]) : 0.0f);
    } else {
        audio = sxtest::packInts(toneInts(rate, 32, channels, frames), 32);
    }
    Bytes f = sxtest::wavFile(rate, 32, channels, audio, sxtest::kWavTagExtensible);
    f[44] = isFloat ? 3 : 1;  // the sub-format GUID's first word
    return f;
}

std::vector<Bytes> toneDsd(uint32_t rate, uint32_t ms) {
    const size_t n = static_cast<size_t>(rate) / 1000 * ms;
    return {sxmut::modulate(sxmut::tone(rate, n)), sxmut::modulate(std::vector<double>(n, 0.0))};
}

// WAVs without audio: a data chunk of size 0, and a header that states
// 4000 bytes of audio in a file that ends behind it.
Bytes emptyWav() { return sxtest::wavFile(44100, 16, 2, Bytes()); }
Bytes cutWav() { return sxtest::wavHeader(44100, 16, 2, 4000); }

// An RF64 file of one 24-bit stereo frame: the sizes in its ds64 chunk,
// 0xFFFFFFFF in the RIFF and data headers.
Bytes rf64OneFrame() {
    const Bytes audio = {0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
    Bytes f;
    sxgen::id(f, "RF64");
    sxgen::le(f, 0xFFFFFFFFu, 4);
    sxgen::id(f, "WAVE");
    sxgen::id(f, "ds64");
    sxgen::le(f, 28, 4);
    sxgen::le(f, 4 + 36 + 24 + 8 + audio.size(), 8);  // RIFF size
    sxgen::le(f, audio.size(), 8);                    // data size
    sxgen::le(f, 1, 8);                               // frames
    sxgen::le(f, 0, 4);                               // no table
    sxgen::id(f, "fmt ");
    sxgen::le(f, 16, 4);
    sxgen::le(f, 1, 2);
    sxgen::le(f, 2, 2);
    sxgen::le(f, 44100, 4);
    sxgen::le(f, 44100 * 6, 4);
    sxgen::le(f, 6, 2);
    sxgen::le(f, 24, 2);
    sxgen::id(f, "data");
    sxgen::le(f, 0xFFFFFFFFu, 4);
    f.insert(f.end(), audio.begin(), audio.end());
    return f;
}

#ifdef SX_MUTATE_FILEJOBS
// A FLAC stream of 16-bit stereo samples in blocks of 1024 frames, with a
// PADDING block last. stateLength: STREAMINFO states the frame count;
// without it the total is 0, as flac writes it to a pipe.
Bytes flacStream(const std::vector<int32_t> &interleaved, bool stateLength) {
    Bytes out;
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    if (!e) return out;
    const uint32_t frames = static_cast<uint32_t>(interleaved.size() / 2);
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_blocksize(e, 1024);
    if (stateLength) FLAC__stream_encoder_set_total_samples_estimate(e, frames);
    FLAC__StreamMetadata *pad = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (pad) {
        pad->length = 256;
        FLAC__stream_encoder_set_metadata(e, &pad, 1);
    }
    auto write = [](const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                    void *data) {
        Bytes *o = static_cast<Bytes *>(data);
        o->insert(o->end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &out) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        (void)FLAC__stream_encoder_process_interleaved(e, interleaved.data(), frames);
        (void)FLAC__stream_encoder_finish(e);
    } else {
        out.clear();
    }
    FLAC__stream_encoder_delete(e);
    if (pad) FLAC__metadata_object_delete(pad);
    return out;
}

// The import that reported success with nothing decoded: a stream without
// a stated length whose last metadata block claims 0xFFFFFF bytes and so
// swallows every frame.
Bytes swallowingFlac(Bytes f) {
    size_t p = 4;
    while (p + 4 <= f.size()) {
        const size_t n = (size_t(f[p + 1]) << 16) | (size_t(f[p + 2]) << 8) | f[p + 3];
        if (f[p] & 0x80) {
            f[p + 1] = f[p + 2] = f[p + 3] = 0xFF;
            break;
        }
        p += 4 + n;
    }
    return f;
}
#endif

// The seeds: one of each format the entry points take, and the inputs of
// faults found before (the 40,000-frame DSD64 file whose ranges lost frames,
// the 1 kHz sine at 44.1 kHz that the hold form read past, the FLAC stream
// whose import reported success without audio).
std::vector<Seed> makeSeeds() {
    std::vector<Seed> seeds;
    seeds.push_back({"pcm16-44k1-stereo.wav", wavWithCue(44100, 16, 2, 3000)});
    seeds.push_back({"pcm24-96k-mono.wav", wavWithCue(96000, 24, 1, 2000)});
    seeds.push_back(
        {"dsd64-stereo.dsf", dsfWithTag(2822400, {sxgen::noiseBytes(5000, 1), sxgen::noiseBytes(5000, 2)})});
    seeds.push_back({"dsd128-mono.dsf", dsfWithTag(5644800, {sxgen::noiseBytes(3000, 3)})});
    seeds.push_back(
        {"dsd64-stereo.dff", dsdiffWithTitle(2822400, {sxgen::noiseBytes(4000, 4), sxgen::noiseBytes(4000, 5)})});
    seeds.push_back({"dsd64x48k-mono.dff", dsdiffWithTitle(3072000, {sxgen::noiseBytes(4000, 6)})});
    seeds.push_back({"sine1k-44k1-stereo.wav", sineWav(4410)});
    seeds.push_back({"pcm16-48k-4ch.wav", wavWithCue(48000, 16, 4, 1500)});
    seeds.push_back({"tone-pcm16-44k1-stereo.wav", toneWav(44100, 16, 2, 60)});
    seeds.push_back({"tone-pcm24-192k-stereo.wav", toneWav(192000, 24, 2, 40)});
    seeds.push_back({"tone-pcm16-22k05-mono.wav", toneWav(22050, 16, 1, 60)});
    seeds.push_back({"tone-pcm32ext-48k-stereo.wav", toneWavExtensible(48000, 2, 40, false)});
    seeds.push_back({"tone-float32ext-96k-stereo.wav", toneWavExtensible(96000, 2, 40, true)});
    seeds.push_back({"tone-dsd64-stereo.dsf", sxgen::dsf(2822400, toneDsd(2822400, 120))});
    seeds.push_back({"tone-dsd128-stereo.dff", sxgen::dsdiff(5644800, toneDsd(5644800, 40))});
    seeds.push_back({"tone-dsd64x48k-stereo.dff", sxgen::dsdiff(3072000, toneDsd(3072000, 24))});
    seeds.push_back({"empty-data.wav", emptyWav()});
    seeds.push_back({"rf64-one-frame.wav", rf64OneFrame()});
    seeds.push_back({"empty-cut-after-data.wav", cutWav()});
    seeds.push_back({"dsd64-3ch.dsf", sxgen::dsf(2822400, {sxgen::noiseBytes(1500, 7), sxgen::noiseBytes(1500, 8),
                                                           sxgen::noiseBytes(1500, 9)})});
#ifdef SX_MUTATE_FILEJOBS
    std::vector<int32_t> pcm(2 * 6000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int32_t>((i * 7919u) % 40000u) - 20000;
    seeds.push_back({"pcm16-44k1-stereo.flac", flacStream(pcm, true)});
    seeds.push_back({"nolength-swallowing.flac", swallowingFlac(flacStream(pcm, false))});
#endif
    return seeds;
}

bool writeFile(const std::string &path, const Bytes &b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

Bytes readFile(const std::string &path) {
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

std::vector<wchar16> wide(const std::string &s) {
    std::vector<wchar16> w(s.size() + 1, 0);
    convAscToUni(w.data(), s.c_str());
    return w;
}

// ---------------------------------------------------------------------------
// Mutations. Headers decide everything, so most of them land in the first
// few hundred bytes; the rest anywhere.

const uint64_t kInteresting[] = {0,      1,       2,          7,          8,          0x7F,
                                 0x80,   0xFF,    0x100,      0x1000,     0x7FFF,     0x8000,
                                 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ull,
                                 44100,  2822400, 64000,      65535,      ~0ull,      0x7FFFFFFFFFFFFFFFull};

void mutate(Bytes &b, std::mt19937_64 &rng) {
    auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
    const int count = 1 + static_cast<int>(pick(6));
    for (int k = 0; k < count && !b.empty(); ++k) {
        const size_t span = pick(4) != 0 ? std::min<size_t>(b.size(), 512) : b.size();
        const size_t at = pick(span);
        switch (pick(7)) {
        case 0:  // flip a bit
            b[at] ^= static_cast<uint8_t>(1u << pick(8));
            break;
        case 1:  // a random byte
            b[at] = static_cast<uint8_t>(rng());
            break;
        case 2: {  // an interesting value, 2, 4 or 8 bytes, either order
            const uint64_t v = kInteresting[pick(sizeof kInteresting / sizeof kInteresting[0])];
            const int n = 2 << pick(3);
            const bool bigEndian = pick(2) != 0;
            for (int i = 0; i < n && at + i < b.size(); ++i)
                b[at + i] = static_cast<uint8_t>(v >> (8 * (bigEndian ? n - 1 - i : i)));
            break;
        }
        case 3:  // cut the file
            b.resize(at + pick(b.size() - at + 1));
            break;
        case 4: {  // remove a run
            const size_t n = std::min<size_t>(b.size() - at, 1 + pick(64));
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            break;
        }
        case 5: {  // insert a run
            const size_t n = 1 + pick(64);
            b.insert(b.begin() + static_cast<long>(at), n, static_cast<uint8_t>(rng()));
            break;
        }
        default: {  // copy a run from elsewhere in the file
            const size_t from = pick(b.size());
            const size_t n = std::min<size_t>({b.size() - from, b.size() - at, 1 + pick(32)});
            std::memmove(&b[at], &b[from], n);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------
// One input

struct Watch {
    std::atomic<int64_t> startedMs{-1};  // driver thread writes, watchdog reads
    std::atomic<uint64_t> bytesBound{0};
    std::atomic<bool> runaway{false};  // the output outgrew its bound
    std::atomic<bool> abort{false};    // raised with runaway: the file jobs poll it
    std::atomic<int> out{0};           // the output being written: an index into gPaths
};
Watch gWatch;
// Every output a job of this run may write, in the work folder; filled
// before the watchdog starts and never changed after.
std::vector<std::string> gPaths;

void makePaths(const std::string &work) {
    for (const char *name :
         {"out.wav", "out.dsf", "out.dff", "out.wsd", "split.wav", "split.dsf", "split.dff", "import.wav", "export.flac"})
        gPaths.push_back(work + "/" + name);
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t fileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The sample count a DSF file's header states (its audio bytes count whole
// bytes per channel only); -1 when the file is no DSF.
int64_t dsfSampleCount(const std::string &path) {
    uint8_t h[72];
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    const bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "DSD ", 4) == 0;
    std::fclose(f);
    if (!ok) return -1;
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = n << 8 | h[64 + i];
    return static_cast<int64_t>(std::min<uint64_t>(n, uint64_t{1} << 40));
}

// Watches one job writing `out`, whose size must stay within `bound`.
struct Watching {
    Watching(const std::string &out, uint64_t bound) {
        int k = 0;
        while (k + 1 < static_cast<int>(gPaths.size()) && gPaths[static_cast<size_t>(k)] != out) ++k;
        gWatch.out.store(k, std::memory_order_relaxed);
        gWatch.bytesBound.store(bound, std::memory_order_relaxed);
        gWatch.runaway.store(false, std::memory_order_relaxed);
        gWatch.abort.store(false, std::memory_order_relaxed);
        gWatch.startedMs.store(nowMs(), std::memory_order_release);
    }
    ~Watching() { gWatch.startedMs.store(-1, std::memory_order_release); }
};

bool outgrown(const std::string &out) {
    return gWatch.runaway.load(std::memory_order_relaxed) ||
           fileSize(out) > gWatch.bytesBound.load(std::memory_order_relaxed);
}

std::string runawayText(const std::string &out, uint64_t srcBytes) {
    return "runaway output: " + std::to_string(fileSize(out)) + " bytes from a " + std::to_string(srcBytes) +
           "-byte source";
}

// The block callback stops a conversion whose output outgrows its bound,
// before it fills the disk.
int onBlock(uint64_t, int, int, int, int, void *, unsigned char **, int, int, int, unsigned int *) {
    if (fileSize(gPaths[static_cast<size_t>(gWatch.out.load(std::memory_order_relaxed))]) >
        gWatch.bytesBound.load(std::memory_order_relaxed)) {
        gWatch.runaway.store(true, std::memory_order_relaxed);
        return -1;
    }
    return 0;
}
int onStatus(int) { return 1; }
int onError(int) { return 0; }
int onWorking(long long *) { return 0; }

// What the file query says about a file.
struct Info {
    int result = -1;
    uint32_t rate = 0, bits = 0, channels = 0, formatTag = 0;
    int64_t frames = 0;  // per channel
    uint64_t bytes = 0;  // of audio, as the header states them
};

Info query(const std::string &path) {
    tAudioFileMarkAFile marks[100];
    tAudioFileInfoAFile info;
    info.marks = marks;
    std::vector<wchar16> w = wide(path);
    Info r;
    r.result = getAudioFileInfo(w.data(), &info);
    r.rate = info.sampleRate;
    r.bits = info.bitsPerSample;
    r.channels = info.channels;
    r.formatTag = info.formatTag;
    const uint64_t audio = (static_cast<uint64_t>(info.dataBytesHigh) << 32) | info.dataBytesLow;
    r.bytes = audio;
    const uint64_t frameBits = static_cast<uint64_t>(r.channels) * r.bits;
    r.frames = frameBits ? static_cast<int64_t>(std::min<uint64_t>(audio * 8 / frameBits, uint64_t{1} << 40)) : 0;
    return r;
}

int typeOf(const std::string &ext) {
    if (ext == ".dsf") return 2;
    if (ext == ".dff") return 3;
    if (ext == ".wsd") return 4;
    return 0;
}

std::string extOf(const std::string &name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string(".wav") : name.substr(dot);
}

// ---- Conversion ------------------------------------------------------------

struct Output {
    uint32_t type, rate, bits;
    const char *ext;
    bool refused;  // a 1-bit file at a PCM rate: the job must fail
};
// Every output type at rates of both families, the DSD rates as PCM, and
// the 1-bit outputs at PCM rates that must be refused. The first eight keep
// their indices, so that older replay lines still name the same output.
const Output kOutputs[] = {
    {0, 48000, 24, ".wav", false},     {2, 2822400, 1, ".dsf", false},
    {3, 2822400, 1, ".dff", false},    {0, 44100, 16, ".wav", false},
    {4, 2822400, 1, ".wsd", false},    {0, 88200, 24, ".wav", false},
    {0, 2822400, 24, ".wav", false},   // DSD64's rate as PCM
    {3, 11289600, 1, ".dff", false},   // DSD256
    {0, 5644800, 32, ".wav", false},   // DSD128's rate as PCM
    {0, 192000, 24, ".wav", false},    {0, 384000, 32, ".wav", false},
    {0, 768000, 24, ".wav", false},    {0, 96000, 16, ".wav", false},
    {2, 5644800, 1, ".dsf", false},    {4, 5644800, 1, ".wsd", false},
    {3, 5644800, 1, ".dff", false},    {2, 44100, 1, ".dsf", true},
    {3, 96000, 1, ".dff", true},       {4, 352800, 1, ".wsd", true},
    {2, 768000, 1, ".dsf", true},
};
constexpr int kOutputCount = static_cast<int>(sizeof kOutputs / sizeof kOutputs[0]);

struct Conversion {
    int output = 0;
    uint32_t channels = 2;  // of the output
    int64_t start = 0;
    int64_t end = -1;  // -1: to the file's end
    uint32_t mode = 0;
    bool hold = false;
    int fadeMs = 0;  // > 0: a gain envelope that fades the range's last fadeMs ms out
    std::string text() const {
        return "--output " + std::to_string(output) + (channels != 2 ? " --channels " + std::to_string(channels) : "") +
               " --start " + std::to_string(start) + " --end " + std::to_string(end) + " --mode " +
               std::to_string(mode) + (hold ? " --hold" : "") + (fadeMs > 0 ? " --fade " + std::to_string(fadeMs) : "");
    }
};

// Frames a range export must hold: end - start (a DSD source's in whole
// bytes, the end at most the file's), at the output rate.
int64_t rangeFrames(const Info &src, const Conversion &c, uint32_t outRate) {
    const bool dsd = src.bits == 1;
    int64_t total = src.frames, start = c.start < 0 ? 0 : c.start, end = c.end < 0 ? total : c.end;
    if (dsd) {
        total -= total % 8;
        start -= start % 8;
        end -= end % 8;
    }
    end = std::min(end, total);
    if (end <= start) return 0;
    return static_cast<int64_t>(static_cast<unsigned __int128>(end - start) * outRate / src.rate);
}

// What the seed's name says about its audio: "tone-" seeds carry the test
// tone in their first channel and silence in their second.
bool isToneSeed(const std::string &name) { return name.rfind("tone-", 0) == 0; }

// DSD's reference level is half modulation: a PCM word at full scale
// becomes a stream averaging 0.5, and DSD at 0.5 becomes full-scale PCM.
// The tone's amplitude in an output, from the seed's.
double toneOut(bool srcDsd, bool outDsd) { return sxmut::kToneAmp * (srcDsd ? 2.0 : 1.0) * (outDsd ? 0.5 : 1.0); }
// A window's tone may differ by this much from the envelope's gain times
// the due amplitude, relative to it (about 1 dB at full level); the fades are
// linear, so a fade placed 10 % early or late shows as 0.1 or more.
constexpr double kToneTolerance = 0.12;
// Most a silent channel may hold (RMS, full scale 1): PCM that stays PCM
// keeps it at 0; the library's modulator and a DSD decimation leave some
// 90 dB below full scale in the audio band.
constexpr double kSilentPcm = 1e-5;
constexpr double kSilentDsd = 1e-3;

// The gain an envelope of the conversion gives at output time t (seconds)
// in an output of `length` seconds: 1, then down to 0 over the last fadeMs.
double gainAt(const Conversion &c, double t, double length) {
    if (c.fadeMs <= 0) return 1.0;
    const double fade = c.fadeMs / 1000.0;
    return std::clamp((length - t) / fade, 0.0, 1.0);
}

// The content of a tone seed's output: the tone at its level and pitch in
// every 10 ms window (6 ms at each end left out for the filters' edges),
// following the fade where there is one, and a silent second channel.
std::string checkTone(const std::string &dstPath, const Info &src, const Conversion &c) {
    sxmut::Decoded d;
    const std::string why = sxmut::decodeFile(dstPath, &d);
    if (!why.empty()) return "output unreadable: " + why;
    if (d.rate == 0 || d.ch.empty()) return "output without audio";
    const size_t edge = d.rate * 6 / 1000, window = d.rate / 100;
    const size_t n = d.frames();
    const double length = static_cast<double>(n) / d.rate;
    for (size_t at = edge; at + window + edge <= n; at += window) {
        const double t = (static_cast<double>(at) + window / 2.0) / d.rate;
        const double want = gainAt(c, t, length);
        const double got = sxmut::toneAmplitude(d.ch[0], d.rate, at, window) / toneOut(src.bits == 1, d.dsd);
        if (std::fabs(got - want) > kToneTolerance) {
            char text[160];
            std::snprintf(text, sizeof text, "tone at %.1f ms of %.1f ms: level %.3f where %.3f is due", t * 1000,
                          length * 1000, got, want);
            return text;
        }
    }
    if (src.channels == 2 && d.ch.size() >= 2 && n > 2 * edge) {
        const double level = sxmut::rms(d.ch[1], edge, n - 2 * edge);
        const double most = (d.dsd || src.bits == 1) ? kSilentDsd : kSilentPcm;
        if (level > most) {
            char text[120];
            std::snprintf(text, sizeof text, "silent channel at %.1f dBFS", 20 * std::log10(level));
            return text;
        }
    }
    return std::string();
}

// DSD that passes unchanged (same rate, no envelope): the output's bytes
// are the source's from the range's first whole byte, channel by channel.
std::string checkDsdCopy(const std::string &input, const std::string &dstPath, const Info &src, const Conversion &c) {
    std::vector<std::vector<uint8_t>> a, b;
    std::string why = sxmut::dsdBytes(input, src.channels, &a);
    if (why.empty()) why = sxmut::dsdBytes(dstPath, c.channels, &b);
    if (!why.empty()) return "DSD unreadable: " + why;
    const size_t first = static_cast<size_t>(std::max<int64_t>(c.start, 0) / 8);
    for (size_t ch = 0; ch < b.size() && ch < a.size(); ++ch) {
        if (b[ch].empty()) return "DSD copy without audio in channel " + std::to_string(ch);
        for (size_t k = 0; k < b[ch].size(); ++k)
            if (first + k >= a[ch].size() || a[ch][first + k] != b[ch][k])
                return "DSD copy differs in channel " + std::to_string(ch) + " at byte " + std::to_string(k) + " of " +
                       std::to_string(b[ch].size());
    }
    return std::string();
}

// The gain envelope of a fade-out over the range's last fadeMs ms, at the
// output rate.
void fadeEnvelope(const Info &src, const Conversion &c, uint32_t outRate, tDspVolItem env[kDspVolItems]) {
    const int64_t total = src.frames;
    const int64_t start = std::max<int64_t>(c.start, 0), end = c.end < 0 ? total : std::min(c.end, total);
    tWaveEditParam e;
    e.inPoint = start;
    e.fadeInLength = 0;
    e.gain = 1.0;
    e.fadeOutLength = static_cast<int64_t>(src.rate) * c.fadeMs / 1000;
    e.outPoint = end;
    tDspVolumeParam opt;
    if (dspVolume::setDspVolume(0, &e, src.rate, outRate, 0, env, 0, &opt) != kDspVolOk) env[0].start = kDspVolEnd;
}

// Converts the input as c says and checks the result; with exact (an
// unmutated input) also the length of the output and, for the seeds whose
// audio is known (name), what it holds. An empty string or what went
// wrong.
std::string runConversion(const std::string &input, const std::string &work, const Conversion &c, bool exact,
                          const std::string &name = std::string()) {
    const Output &out = kOutputs[c.output % kOutputCount];
    const std::string dstPath = work + "/out" + out.ext;
    std::remove(dstPath.c_str());
    const Info src = exact || c.fadeMs > 0 ? query(input) : Info{};
    // A PCM source at the lowest rate the system takes (8 kHz, 16-bit mono,
    // 16,000 bytes a second) grows at most by the output's bytes a second
    // over that; headers, marks and tags add at most a few hundred
    // kilobytes.
    const uint64_t srcBytes = fileSize(input);
    const uint64_t outPerSecond = uint64_t{out.rate} * 2 * out.bits / 8;
    const uint64_t bound = srcBytes * std::max<uint64_t>(64, outPerSecond / 16000 + 1) + (1u << 20);

    int progress = 0;
    tMorphexSendParams send;
    send.progress = &progress;
    send.rateIndex = static_cast<uint32_t>(getFreqIndexFromFsValue(static_cast<int>(out.rate)));
    send.fileType = out.type;
    send.bits = out.bits;
    send.outChannels = c.channels;
    send.mode = c.mode;
    send.option = c.hold ? 1 : 0;
    send.command = kMorphexCmdExport;
    tMorphexCom com;
    com.command = kMorphexComWriteFile;
    com.startSample = c.start;
    com.endSample = c.end < 0 ? INT64_MAX / 4 : c.end;
    com.ringBlocks = 1;
    tDspVolItem env[kDspVolItems];
    env[0].start = 0;
    env[0].level = 1.0;
    env[1].start = kDspVolEnd;
    env[1].level = 1.0;
    if (c.fadeMs > 0 && src.result == 0) {
        fadeEnvelope(src, c, out.rate, env);
        com.envelopeActive = 1;
    }
    double panVol[16] = {1.0, 0.0, 0.0, 1.0};
    std::vector<wchar16> in = wide(input), dst = wide(dstPath);
    const wchar16 *list[1] = {in.data()};
    const int one = 1;
    int r;
    {
        Watching w(dstPath, bound);
        r = morphexSub(dst.data(), list, nullptr, &send, panVol, &one, &com, onBlock, onStatus, env, onError,
                       onWorking);
    }
    if (outgrown(dstPath)) return runawayText(dstPath, srcBytes);
    std::string what;
    Info got;
    // DSDIFF and WSD interleave one byte of each channel: anything else
    // shifts every channel after the odd byte.
    const bool wholeBytes = out.type == 3 || out.type == 4;
    if (r != 0 && exists(dstPath)) what = "result " + std::to_string(r) + " left its output behind";
    if (r == 0) {
        got = query(dstPath);
        // A DSF's frames are the samples its header states (the library's
        // query counts whole bytes of every channel, none for a channel of
        // fewer than eight samples).
        if (out.type == 2 && dsfSampleCount(dstPath) >= 0) got.frames = dsfSampleCount(dstPath);
        if (out.refused)
            what = "result 0 for a 1-bit output at " + std::to_string(out.rate) + " Hz";
        else if (got.result != 0 || got.frames == 0)
            what = "result 0 with no audio written (query " + std::to_string(got.result) + ")";
        else if (wholeBytes && got.channels > 0 && got.bytes % got.channels != 0)
            what =
                "DSD data of " + std::to_string(got.bytes) + " bytes for " + std::to_string(got.channels) + " channels";
    }
    if (what.empty() && exact && !out.refused && src.result == 0 && src.channels >= 1 && src.channels <= 2) {
        // DSDIFF and WSD store every channel's partial last byte whole, and
        // their size counts its unused bits as frames. A DSF, mono or
        // stereo, states the frames it holds.
        int64_t want = rangeFrames(src, c, out.rate);
        if (wholeBytes) want = (want + 7) / 8 * 8;
        if (want == 0 && r == 0)
            what = "result 0 for a range with no output frame";
        else if (want > 0 && r != 0)
            what = "result " + std::to_string(r) + " for a range of " + std::to_string(want) + " output frames";
        else if (want > 0 && r == 0 && got.frames != want)
            what = std::to_string(got.frames) + " frames written for a range of " + std::to_string(want);
        else if (r == 0 && src.bits == 1 && out.bits == 1 && src.rate == out.rate && c.fadeMs == 0)
            what = checkDsdCopy(input, dstPath, src, c);
        // The hold form picks samples unfiltered, at any pair of rates: from
        // DSD that is the bare 1-bit stream (+-2.0 a bit), not the tone.
        const bool bareBits = c.hold && src.bits == 1;
        if (what.empty() && r == 0 && isToneSeed(name) && !bareBits) what = checkTone(dstPath, src, c);
    }
    std::remove(dstPath.c_str());
    return what;
}

#ifdef SX_MUTATE_FILEJOBS
// ---- Channel split ---------------------------------------------------------

struct Split {
    int channel = 0;  // the channel, or with stereo the pair
    bool stereo = false;
    std::string text() const { return std::string("--split ") + std::to_string(channel) + (stereo ? " --pair" : ""); }
};

// Splits the input; a failed split must leave no output behind, and a
// split never writes more audio than its source holds. With exact the
// output holds the source's frames.
std::string runSplit(const std::string &input, const std::string &work, const Split &s, bool exact) {
    const std::string ext = extOf(input);
    const int type = typeOf(ext);
    const std::string dstPath = work + "/split" + (type == 0 ? ".wav" : type == 2 ? ".dsf" : ".dff");
    std::remove(dstPath.c_str());
    const Info src = exact ? query(input) : Info{};
    const uint64_t srcBytes = fileSize(input);
    tPoly2MonosteParam param;
    param.stereo = s.stereo ? 1 : 0;
    param.channel = s.channel;
    param.fileType = type;
    int progress = 0;
    int r;
    {
        Watching w(dstPath, srcBytes + (1u << 20));
        ClassPoly2Monoste job;
        r = job.apply(QString::fromStdString(dstPath), QString::fromStdString(input), QString(), &gWatch.abort,
                      &progress, param);
    }
    if (outgrown(dstPath)) return runawayText(dstPath, srcBytes);
    std::string what;
    if (r != 0 && exists(dstPath)) what = "result " + std::to_string(r) + " left its output behind";
    if (r == 0 && !exists(dstPath)) what = "result 0 with no output";
    if (what.empty() && exact && src.result == 0) {
        const uint32_t last = s.stereo ? (src.channels + 1) / 2 : src.channels;
        const bool takes = s.channel >= 0 && static_cast<uint32_t>(s.channel) < last;
        if (takes != (r == 0)) {
            what = "result " + std::to_string(r) + " for channel " + std::to_string(s.channel) + " of " +
                   std::to_string(src.channels);
        } else if (r == 0) {
            const Info got = query(dstPath);
            if (got.result != 0 || got.frames != src.frames)
                what = std::to_string(got.frames) + " frames split from " + std::to_string(src.frames) + " (query " +
                       std::to_string(got.result) + ")";
        }
    }
    std::remove(dstPath.c_str());
    return what;
}

// ---- FLAC import -----------------------------------------------------------

// Seeds that are known bad inputs: their import must fail.
bool importMustFail(const std::string &name) { return name.rfind("nolength-swallowing", 0) == 0; }

// Imports the input; success must give a WAV with audio, a failure no WAV
// at all. With exact the import gives the stream's frames, or fails for a
// known bad input.
std::string runImport(const std::string &input, const std::string &work, bool exact, bool mustFail) {
    const std::string dstPath = work + "/import.wav";
    std::remove(dstPath.c_str());
    const uint64_t srcBytes = fileSize(input);
    tFlacFileInfo info{};
    int progress = 0;
    int r;
    {
        // A frame of constant subframes takes a few bytes for up to 65535
        // samples; mutations rarely make one that passes its checksums.
        Watching w(dstPath, 256 * srcBytes + (16u << 20));
        ClassFlac2Wav job;
        r = job.apply(QString::fromStdString(input), QString::fromStdString(dstPath), &gWatch.abort, &progress, nullptr,
                      &info);
    }
    if (outgrown(dstPath)) return runawayText(dstPath, srcBytes);
    std::string what;
    if (r != 0 && exists(dstPath)) what = "result " + std::to_string(r) + " left its WAV behind";
    Info got;
    if (what.empty() && r == 0) {
        got = query(dstPath);
        if (got.result != 0 || got.frames == 0)
            what = "result 0 with no audio imported (query " + std::to_string(got.result) + ")";
    }
    if (what.empty() && exact) {
        if (mustFail && r == 0)
            what = "result 0 for a stream that must fail";
        else if (!mustFail && r != 0)
            what = "result " + std::to_string(r) + " for a good stream";
        else if (r == 0 && static_cast<uint64_t>(got.frames) != info.totalSamples)
            what = std::to_string(got.frames) + " frames imported of " + std::to_string(info.totalSamples);
    }
    std::remove(dstPath.c_str());
    return what;
}

// ---- FLAC export -------------------------------------------------------------

// Encodes a WAV input to FLAC. Success must give a FLAC stream with audio,
// a failure no file at all. With exact the export gives the WAV's frames,
// or fails where it must: no audio ("empty-" seeds), or a source FLAC
// export does not take (32-bit or float words, more than two channels).
std::string runFlacExport(const std::string &input, const std::string &work, bool exact, const std::string &name) {
    const std::string dstPath = work + "/export.flac";
    std::remove(dstPath.c_str());
    const Info src = exact ? query(input) : Info{};
    const uint64_t srcBytes = fileSize(input);
    int progress = 0;
    int r;
    {
        Watching w(dstPath, 2 * srcBytes + (1u << 20));
        ClassWav2Flac job;
        r = job.apply(QString::fromStdString(dstPath), QString::fromStdString(input), &gWatch.abort, &progress, nullptr,
                      nullptr);
    }
    if (outgrown(dstPath)) return runawayText(dstPath, srcBytes);
    std::string what;
    if (r != 0 && exists(dstPath)) what = "result " + std::to_string(r) + " left its FLAC file behind";
    if (r == 0 && !exists(dstPath)) what = "result 0 with no FLAC file";
    uint64_t frames = 0;
    if (what.empty() && r == 0) {
        FLAC__StreamMetadata info;
        if (!FLAC__metadata_get_streaminfo(dstPath.c_str(), &info))
            what = "result 0 with an unreadable FLAC file";
        else if ((frames = info.data.stream_info.total_samples) == 0)
            what = "result 0 with no audio in the FLAC file";
    }
    if (what.empty() && exact) {
        const bool takes = name.rfind("empty-", 0) != 0 && src.result == 0 && src.frames > 0 &&
                           (src.bits == 16 || src.bits == 24) && src.channels >= 1 && src.channels <= 2;
        if (takes != (r == 0))
            what = "result " + std::to_string(r) + (takes ? " for a WAV it takes" : " for a WAV it must refuse");
        else if (r == 0 && static_cast<int64_t>(frames) != src.frames)
            what = std::to_string(frames) + " frames exported of " + std::to_string(src.frames);
    }
    std::remove(dstPath.c_str());
    return what;
}
#endif

// ---- Waveform overview ---------------------------------------------------------

// Draws the input's overview in 32 points. With exact and a tone seed, the
// first channel's peaks are the tone's and the second stays at 0.
std::string runOverview(const std::string &input, bool exact, const std::string &name) {
    const Info src = query(input);
    const int64_t end = src.result == 0 ? std::max<int64_t>(src.frames, 0) : 100000;
    const int64_t counts[1] = {32};
    double mx[64] = {}, mn[64] = {};
    double *maxima[1] = {mx}, *minima[1] = {mn};
    std::vector<wchar16> w = wide(input);
    int r;
    {
        Watching watch(gPaths[0], UINT64_MAX);
        r = audioWaveForm(w.data(), 0, end, counts, maxima, minima, nullptr, nullptr, 1);
    }
    if (!exact || !isToneSeed(name)) return std::string();
    if (r != 32) return "overview result " + std::to_string(r);
    double peak = 0.0, other = 0.0;
    for (int k = 0; k < 32; ++k) {
        peak = std::max({peak, mx[2 * k], -mn[2 * k]});
        other = std::max({other, std::fabs(mx[2 * k + 1]), std::fabs(mn[2 * k + 1])});
    }
    // The overview shows PCM at 0.8 of its scale and DSD at 1.6 (DSD's
    // half modulation as 0.8). DSD's low-pass leaves some of the
    // modulator's noise on the peaks.
    const double due = 0.8 * toneOut(src.bits == 1, false);
    const double slack = src.bits == 1 ? 0.08 : 0.01;
    if (std::fabs(peak - due) > slack || (src.channels == 2 && other > slack)) {
        char text[120];
        std::snprintf(text, sizeof text, "overview peaks %.4f and %.4f where %.2f and 0 are due", peak, other, due);
        return text;
    }
    return std::string();
}

// ---- Choosing what to run --------------------------------------------------

// A frame from 0 to n, a third of them close to a DSF block boundary.
int64_t drawFrame(std::mt19937_64 &rng, int64_t n) {
    if (n <= 0) return 0;
    if (rng() % 3 == 0) {
        const int64_t k = static_cast<int64_t>(rng() % static_cast<uint64_t>(n / 32768 + 2)) * 32768 +
                          static_cast<int64_t>(rng() % 17) - 8;
        return std::clamp<int64_t>(k, 0, n);
    }
    return static_cast<int64_t>(rng() % static_cast<uint64_t>(n + 1));
}

Conversion drawConversion(std::mt19937_64 &rng, const Info &in) {
    Conversion c;
    c.output = static_cast<int>(rng() % kOutputCount);
    const int64_t n = in.result == 0 ? in.frames : 100000;
    if (rng() % 4 != 0) {
        c.start = drawFrame(rng, n);
        c.end = rng() % 8 == 0 ? n + static_cast<int64_t>(rng() % 100000) : c.start + drawFrame(rng, n - c.start);
    }
    const uint64_t m = rng() % 10;
    c.mode = m == 0 ? 2 : m == 1 ? 3 : 0;
    c.hold = rng() % 6 == 0;
    c.channels = rng() % 4 == 0 ? 1 : 2;
    return c;
}

// What one input goes through; an empty string or what went wrong, with
// the options that replay it.
std::string runDrawn(const std::string &path, const std::string &name, const std::string &work, std::mt19937_64 &rng,
                     bool exact) {
    const std::string ext = extOf(name);
#ifdef SX_MUTATE_FILEJOBS
    if (ext == ".flac") {
        const std::string what = runImport(path, work, exact, importMustFail(name));
        return what.empty() ? what : what + " [import]";
    }
#else
    if (ext == ".flac") return std::string();
#endif
    const Info in = query(path);
    // Of eight inputs: two split, one overview, one FLAC export of a WAV,
    // the rest converted (without the file jobs, converted too).
    const uint64_t job = rng() % 8;
#ifdef SX_MUTATE_FILEJOBS
    if (job < 2) {
        Split s;
        s.stereo = rng() % 2 == 0;
        const uint32_t ch = in.result == 0 ? std::min<uint32_t>(in.channels, 8) : 2;
        s.channel = static_cast<int>(rng() % (ch + 1));
        const std::string what = runSplit(path, work, s, exact);
        return what.empty() ? what : what + " [" + s.text() + "]";
    }
    if (job == 3 && ext == ".wav") {
        const std::string what = runFlacExport(path, work, exact, name);
        return what.empty() ? what : what + " [--export]";
    }
#endif
    if (job == 2) {
        const std::string what = runOverview(path, exact, name);
        return what.empty() ? what : what + " [--overview]";
    }
    const Conversion c = drawConversion(rng, in);
    const std::string what = runConversion(path, work, c, exact, name);
    return what.empty() ? what : what + " [" + c.text() + "]";
}

// The conversions of the tone seeds, checked for length and content: every
// kind of output (PCM, DSD kept as it is, DSD at another rate, DSD's rate as
// PCM, 1-bit outputs at PCM rates that must be refused), each method on the
// rate pairs where they part ways, fades, and DSD ranges around one output
// byte. Outputs by their index in kOutputs.
struct ToneCase {
    const char *seed;
    int output;
    uint32_t mode;
    int64_t start, end;  // end -1: the file's end
    int fadeMs;
    uint32_t channels = 2;  // of the output
};
const ToneCase kToneCases[] = {
    {"tone-pcm16-44k1-stereo.wav", 0, 0, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 0, 3, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 3, 0, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 1, 0, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 9, 3, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 10, 3, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 11, 3, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 16, 0, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 19, 0, 0, -1, 0},
    {"tone-pcm16-44k1-stereo.wav", 3, 0, 0, -1, 30},
    {"tone-pcm16-44k1-stereo.wav", 1, 0, 0, -1, 30},
    {"tone-pcm24-192k-stereo.wav", 3, 0, 0, -1, 0},
    {"tone-pcm24-192k-stereo.wav", 3, 2, 0, -1, 0},
    {"tone-pcm24-192k-stereo.wav", 3, 3, 0, -1, 0},
    {"tone-pcm24-192k-stereo.wav", 18, 0, 0, -1, 0},
    {"tone-pcm16-22k05-mono.wav", 12, 0, 0, -1, 0},
    {"tone-pcm16-22k05-mono.wav", 12, 3, 0, -1, 0},
    {"tone-pcm32ext-48k-stereo.wav", 0, 0, 0, -1, 0},
    {"tone-pcm32ext-48k-stereo.wav", 3, 0, 0, -1, 0},
    {"tone-pcm32ext-48k-stereo.wav", 3, 3, 0, -1, 0},
    {"tone-pcm32ext-48k-stereo.wav", 1, 0, 0, -1, 0},
    {"tone-float32ext-96k-stereo.wav", 3, 0, 0, -1, 0},
    {"tone-float32ext-96k-stereo.wav", 0, 3, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 1, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 2, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 4, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 6, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 6, 2, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 6, 3, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 3, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 3, 3, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 13, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 17, 0, 0, -1, 0},
    {"tone-dsd64-stereo.dsf", 1, 0, 0, -1, 30},
    {"tone-dsd64-stereo.dsf", 2, 0, 0, -1, 30},
    {"tone-dsd64-stereo.dsf", 4, 0, 0, -1, 30},
    {"tone-dsd64-stereo.dsf", 3, 0, 0, -1, 30},
    {"tone-dsd128-stereo.dff", 8, 0, 0, -1, 0},
    {"tone-dsd128-stereo.dff", 8, 3, 0, -1, 0},
    {"tone-dsd128-stereo.dff", 15, 0, 0, -1, 0},
    {"tone-dsd128-stereo.dff", 13, 0, 0, -1, 0},
    {"tone-dsd128-stereo.dff", 2, 0, 0, -1, 0},
    {"tone-dsd128-stereo.dff", 1, 0, 0, 8, 0},
    {"tone-dsd128-stereo.dff", 2, 0, 0, 8, 0},
    {"tone-dsd128-stereo.dff", 4, 0, 0, 8, 0},
    {"tone-dsd128-stereo.dff", 1, 0, 8, 16, 0},
    {"tone-dsd128-stereo.dff", 2, 0, 8, 16, 0},
    {"tone-dsd128-stereo.dff", 4, 0, 8, 16, 0},
    {"tone-dsd128-stereo.dff", 1, 0, 0, 16, 0},
    {"tone-dsd128-stereo.dff", 2, 0, 0, 16, 0},
    {"tone-dsd128-stereo.dff", 4, 0, 0, 16, 0},
    {"tone-dsd128-stereo.dff", 2, 0, 16, 48, 0},
    // Mono outputs of a range of three source frames (one byte, four
    // output frames): DSDIFF and WSD keep the byte, a mono DSF states the
    // four frames (it once had no whole byte to write and failed). Once
    // DSDIFF gave success with no audio.
    {"tone-dsd128-stereo.dff", 2, 0, 5, 8, 0, 1},
    {"tone-dsd128-stereo.dff", 4, 0, 5, 8, 0, 1},
    {"tone-dsd128-stereo.dff", 1, 0, 5, 8, 0, 1},
    {"tone-dsd128-stereo.dff", 2, 0, 0, 24, 0, 1},
    {"tone-dsd128-stereo.dff", 1, 0, 0, 24, 0, 1},
    {"tone-dsd128-stereo.dff", 15, 0, 0, -1, 0, 1},
    {"tone-dsd64-stereo.dsf", 1, 0, 0, -1, 30, 1},
    {"tone-pcm16-44k1-stereo.wav", 0, 3, 0, -1, 0, 1},
    {"tone-dsd64x48k-stereo.dff", 2, 0, 0, -1, 0},
    {"tone-dsd64x48k-stereo.dff", 1, 3, 0, -1, 0},
    {"tone-dsd64x48k-stereo.dff", 2, 3, 0, -1, 0},
    {"tone-dsd64x48k-stereo.dff", 4, 3, 0, -1, 0},
    {"tone-dsd64x48k-stereo.dff", 3, 3, 0, -1, 0},
    {"tone-dsd64x48k-stereo.dff", 5, 3, 0, -1, 0},
};

// The checks every seed must pass before the mutations start: each output
// over the whole file, and the inputs of the faults found before (the DSD64
// file's ranges across its block boundary and up to its end, the sine's
// hold conversions up and down, the imports, every channel and pair of the
// splits).
std::vector<std::string> checkSeed(const std::string &path, const std::string &name, const std::string &work) {
    std::vector<std::string> failed;
    auto note = [&](const std::string &what, const std::string &how) {
        if (!what.empty()) failed.push_back(what + " [" + how + "]");
    };
    const std::string ext = extOf(name);
#ifdef SX_MUTATE_FILEJOBS
    if (ext == ".flac") {
        note(runImport(path, work, true, importMustFail(name)), "import");
        return failed;
    }
    const Info in = query(path);
    if (in.channels > 2) {
        for (int ch = 0; ch <= static_cast<int>(in.channels); ++ch)
            for (bool stereo : {false, true}) {
                const Split s{ch, stereo};
                note(runSplit(path, work, s, true), s.text());
            }
        return failed;
    }
#else
    if (ext == ".flac") return failed;
#endif
#ifdef SX_MUTATE_FILEJOBS
    if (ext == ".wav") note(runFlacExport(path, work, true, name), "--export");
#endif
    if (!isToneSeed(name)) {
        for (int k = 0; k < 4; ++k) {
            Conversion c;
            c.output = k;
            note(runConversion(path, work, c, true, name), c.text());
        }
    } else {
        note(runOverview(path, true, name), "--overview");
    }
    for (const ToneCase &t : kToneCases) {
        if (name != t.seed) continue;
        Conversion c;
        c.output = t.output;
        c.mode = t.mode;
        c.start = t.start;
        c.end = t.end;
        c.fadeMs = t.fadeMs;
        c.channels = t.channels;
        note(runConversion(path, work, c, true, name), c.text());
    }
    if (name == "rf64-one-frame.wav") {
        // A 1-bit output at a PCM rate from it was success with no audio;
        // at a DSD rate it is 64 frames of DSD.
        for (int out : {1, 2, 16, 17, 18, 19}) {
            Conversion c;
            c.output = out;
            note(runConversion(path, work, c, true, name), c.text());
        }
    }
    if (name == "dsd64-stereo.dsf") {
        const int64_t ranges[][2] = {{33000, 40000}, {33000, 39900}, {8, 40000}, {20000, 40000}, {32760, 32776}};
        for (const auto &range : ranges)
            for (int out : {1, 2, 4, 6}) {
                Conversion c;
                c.output = out;
                c.start = range[0];
                c.end = range[1];
                note(runConversion(path, work, c, true), c.text());
            }
    }
    if (name == "sine1k-44k1-stereo.wav") {
        for (int out : {0, 5, 7}) {
            Conversion c;
            c.output = out;
            c.hold = true;
            note(runConversion(path, work, c, true), c.text());
        }
    }
    return failed;
}

void watchdog(int hangSeconds, std::atomic<bool> *done) {
    while (!done->load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int64_t t0 = gWatch.startedMs.load(std::memory_order_acquire);
        if (t0 < 0) continue;
        if (fileSize(gPaths[static_cast<size_t>(gWatch.out.load(std::memory_order_relaxed))]) >
            gWatch.bytesBound.load(std::memory_order_relaxed)) {
            gWatch.runaway.store(true, std::memory_order_relaxed);
            gWatch.abort.store(true, std::memory_order_relaxed);
        }
        if (nowMs() - t0 > int64_t(hangSeconds) * 1000) {
            std::fprintf(stderr, "morphex-mutate: hang: one input took more than %d s (kept as last-input)\n",
                         hangSeconds);
            std::_Exit(3);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string corpus, save = "mutate-failures", input, seedsOut;
    double seconds = 0;
    uint64_t inputs = 0;
    int hang = 20;
    uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // Replay of one input: what to run on it (nothing given: every output
    // over the whole file, and the split or the import).
    Conversion replay;
    bool replayConversion = false, replaySplit = false, exactReplay = false, replayExport = false,
         replayOverview = false;
    int splitChannel = 0;
    bool splitPair = false;
#ifndef SX_MUTATE_FILEJOBS
    (void)replaySplit, (void)splitChannel, (void)splitPair, (void)replayExport;  // the file jobs are not built in
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--write-seeds" && v)
            seedsOut = argv[++i];
        else if (a == "--corpus" && v)
            corpus = argv[++i];
        else if (a == "--seconds" && v)
            seconds = std::atof(argv[++i]);
        else if (a == "--inputs" && v)
            inputs = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--seed" && v)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--hang" && v)
            hang = std::atoi(argv[++i]);
        else if (a == "--save" && v)
            save = argv[++i];
        else if (a == "--input" && v)
            input = argv[++i];
        else if (a == "--output" && v)
            replay.output = std::atoi(argv[++i]), replayConversion = true;
        else if (a == "--channels" && v)
            replay.channels = static_cast<uint32_t>(std::atoi(argv[++i])), replayConversion = true;
        else if (a == "--start" && v)
            replay.start = std::atoll(argv[++i]), replayConversion = true;
        else if (a == "--end" && v)
            replay.end = std::atoll(argv[++i]), replayConversion = true;
        else if (a == "--mode" && v)
            replay.mode = static_cast<uint32_t>(std::atoi(argv[++i])), replayConversion = true;
        else if (a == "--hold")
            replay.hold = true, replayConversion = true;
        else if (a == "--fade" && v)
            replay.fadeMs = std::atoi(argv[++i]), replayConversion = true;
        else if (a == "--export")
            replayExport = true;
        else if (a == "--overview")
            replayOverview = true;
        else if (a == "--split" && v)
            splitChannel = std::atoi(argv[++i]), replaySplit = true;
        else if (a == "--pair")
            splitPair = true;
        else if (a == "--exact")
            exactReplay = true;
        else {
            std::fprintf(stderr,
                         "usage: morphex-mutate [--write-seeds DIR | --input FILE [--exact] [--output N] [--channels C] [--start S] "
                         "[--end E] [--mode M] [--hold] [--fade MS] [--split C [--pair]] [--export] [--overview]] "
                         "[--corpus DIR] [--inputs N | --seconds N] [--seed S] [--hang N] [--save DIR]\n");
            return 2;
        }
    }
    if (inputs == 0 && seconds <= 0) inputs = 2000;
    // A bounded time counts from here, the seeds' checks included.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

    if (!seedsOut.empty()) {
        fs::create_directories(seedsOut);
        for (const Seed &s : makeSeeds())
            if (!writeFile(seedsOut + "/" + s.name, s.bytes)) return 1;
        return 0;
    }

    std::vector<Seed> seeds;
    if (!corpus.empty() && fs::is_directory(corpus)) {
        for (const auto &e : fs::directory_iterator(corpus))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                seeds.push_back({e.path().filename().string(), readFile(e.path().string())});
    }
    if (seeds.empty()) seeds = makeSeeds();
    // The same order whatever the directory listing gives, so that a seed
    // replays the same inputs.
    std::sort(seeds.begin(), seeds.end(), [](const Seed &a, const Seed &b) { return a.name < b.name; });

    fs::create_directories(save);
    char tmpl[] = "/tmp/morphex-mutate-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string work = tmpl;
    makePaths(work);

    // The library reports on the standard output; keep it out of the log.
    std::fflush(stdout);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);

    std::atomic<bool> done{false};
    std::thread dog(watchdog, hang, &done);
    int failures = 0;
    uint64_t runs = 0;

    if (!input.empty()) {
        const std::string path = work + "/in" + extOf(input);
        writeFile(path, readFile(input));
        std::vector<std::string> found;
        const std::string ext = extOf(input);
        // The seed's name tells what its audio holds.
        const std::string name = fs::path(input).filename().string();
#ifdef SX_MUTATE_FILEJOBS
        if (ext == ".flac") {
            found.push_back(runImport(path, work, exactReplay, importMustFail(fs::path(input).filename().string())));
        } else if (replaySplit) {
            found.push_back(runSplit(path, work, Split{splitChannel, splitPair}, exactReplay));
        } else if (replayExport) {
            found.push_back(runFlacExport(path, work, exactReplay, name));
        } else
#endif
            if (replayOverview) {
            found.push_back(runOverview(path, exactReplay, name));
        } else if (replayConversion) {
            found.push_back(runConversion(path, work, replay, exactReplay, name));
        } else if (ext != ".flac") {
            for (int k = 0; k < kOutputCount; ++k) {
                Conversion c;
                c.output = k;
                found.push_back(runConversion(path, work, c, exactReplay, name));
            }
        }
        for (const std::string &what : found) {
            if (what.empty()) continue;
            std::fprintf(stderr, "morphex-mutate: %s: %s\n", input.c_str(), what.c_str());
            ++failures;
        }
    } else {
        if (inputs > 0)
            std::fprintf(stderr, "morphex-mutate: %zu seeds, seed %llu, %llu inputs\n", seeds.size(),
                         static_cast<unsigned long long>(seed), static_cast<unsigned long long>(inputs));
        else
            std::fprintf(stderr, "morphex-mutate: %zu seeds, seed %llu, %.0f s\n", seeds.size(),
                         static_cast<unsigned long long>(seed), seconds);
        // The seeds themselves must pass every check, or the mutations start
        // from a broken file.
        for (const Seed &s : seeds) {
            const std::string path = work + "/in" + extOf(s.name);
            writeFile(path, s.bytes);
            for (const std::string &what : checkSeed(path, s.name, work)) {
                std::fprintf(stderr, "morphex-mutate: seed %s: %s (replay: --input %s/%s --exact)\n", s.name.c_str(),
                             what.c_str(), corpus.empty() ? "SEEDS" : corpus.c_str(), s.name.c_str());
                ++failures;
            }
        }
        // A fixed count draws the same inputs on every machine; a bounded
        // time covers as many as it reaches. Five failing mutations end it
        // either way.
        std::mt19937_64 rng(seed);
        int mutationFailures = 0;
        while ((inputs > 0 ? runs < inputs : std::chrono::steady_clock::now() < deadline) && mutationFailures < 5) {
            const Seed &s = seeds[rng() % seeds.size()];
            Bytes b = s.bytes;
            // One input in eight is left as it was, with exact checks on a
            // range, split or import drawn for it.
            const bool exact = rng() % 8 == 0;
            if (!exact) mutate(b, rng);
            const std::string ext = extOf(s.name);
            const std::string path = work + "/in" + ext;
            writeFile(path, b);
            writeFile(save + "/last-input" + ext, b);
            const std::string what = runDrawn(path, s.name, work, rng, exact);
            ++runs;
            if (!what.empty()) {
                const std::string kept = save + "/failure-" + std::to_string(failures) + ext;
                writeFile(kept, b);
                std::fprintf(stderr, "morphex-mutate: %s (from %s%s, kept as %s)\n", what.c_str(), s.name.c_str(),
                             exact ? ", unmutated: replay the seed with --exact" : "", kept.c_str());
                ++failures;
                ++mutationFailures;
            }
        }
        std::fprintf(stderr, "morphex-mutate: %llu inputs, %d failures\n", static_cast<unsigned long long>(runs),
                     failures);
    }
    done.store(true, std::memory_order_release);
    dog.join();
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
