/*
 * Generates a sine test tone, packs samples into one-bit DSD, and decodes WAV, DSF, DSDIFF and WSD
 * files into samples whose tone level and power can be measured. decodeFile chooses by extension:
 * WAV goes straight to samples, while for DSD types it reads rate and channel count, then dsdBytes
 * splits the channels and decodeDsd lowers the rate. In between, DSD is held as one byte vector
 * per channel, earliest bit in the top bit, the packing modulate also writes. File decoders return
 * an error text, or an empty string on success, so check it before using the output.
 */
#include "mutatesignal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

namespace sxmut {

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives the same empty result as an empty file; the callers' size
// checks turn both into an error text.
Bytes readAll(const std::string &path) {
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// Neither this nor be() checks bounds, so the caller must ensure at + n bytes exist, with n at
// most 8. Bytes 44 AC 00 00 (hex) read here as 0xAC44 = 44100.
uint64_t le(const Bytes &b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

uint64_t be(const Bytes &b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The dot is kept and case is preserved, so callers match ".wav" exactly and ".WAV" is not
// recognised.
std::string extOf(const std::string &path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Interleaved bytes from `at` on, channel by channel.
void deinterleave(const Bytes &b, size_t at, size_t end, uint32_t channels, std::vector<Bytes> *out) {
    // Sized before the early return, so the caller gets one vector per channel even when there is
    // no audio.
    out->assign(channels, Bytes());
    end = std::min(end, b.size());
    if (channels == 0 || at >= end) return;
    // Rounds down, dropping an incomplete last frame: 10 bytes over 4 channels give 2 frames and
    // leave 2 bytes unused.
    const size_t frames = (end - at) / channels;
    for (uint32_t c = 0; c < channels; ++c) {
        (*out)[c].resize(frames);
        for (size_t k = 0; k < frames; ++k) (*out)[c][k] = b[at + k * channels + c];
    }
}

std::string decodeWav(const Bytes &b, Decoded *out) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return "not a RIFF/WAVE file";
    uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
    size_t data = 0, dataBytes = 0;
    bool haveFmt = false, haveData = false;
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const uint64_t size = le(b, pos + 4, 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16 && pos + 8 + 16 <= b.size()) {
            tag = static_cast<uint32_t>(le(b, pos + 8, 2));
            channels = static_cast<uint32_t>(le(b, pos + 10, 2));
            rate = static_cast<uint32_t>(le(b, pos + 12, 4));
            bits = static_cast<uint32_t>(le(b, pos + 22, 2));
            // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID's first word is
            // the plain format tag.
            if (tag == 0xFFFE && size >= 40 && pos + 8 + 26 <= b.size()) tag = static_cast<uint32_t>(le(b, pos + 32, 2));
            haveFmt = true;
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            // The walk stops at the first data chunk, so fmt has to come before it. A size field
            // larger than the file is cut to the bytes actually present.
            data = pos + 8;
            dataBytes = static_cast<size_t>(std::min<uint64_t>(size, b.size() - data));
            haveData = true;
            break;
        }
        // Chunk bodies are padded to an even length: a 5-byte body moves pos by 8 + 6 = 14. An
        // oversized chunk moves pos past the end, which ends the walk.
        pos += 8 + static_cast<size_t>(std::min<uint64_t>(size + (size & 1), b.size()));
    }
    if (!haveFmt || !haveData) return "no fmt or data chunk";
    if (channels == 0 || !(bits == 16 || bits == 24 || bits == 32 || bits == 64))
        return "unexpected WAV layout: " + std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
    const bool isFloat = tag == 3;
    if (!isFloat && tag != 1) return "unexpected WAV format tag " + std::to_string(tag);
    const size_t word = bits / 8;
    const size_t frames = dataBytes / (word * channels);
    out->rate = rate;
    out->dsd = false;
    out->ch.assign(channels, std::vector<double>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c) {
            const size_t at = data + (f * channels + c) * word;
            double v;
            if (isFloat && bits == 32) {
                float x;
                std::memcpy(&x, &b[at], 4);
                v = x;
            } else if (isFloat) {
                std::memcpy(&v, &b[at], 8);
            } else {
                // Sign-extend from the word's top bit; scale so that the
                // word's full scale is 1.
                const uint64_t u = le(b, at, static_cast<int>(word)) << (64 - bits);
                // With 16 bits, 0x4000 has been shifted up to 2^62 and gives 0.5, while 0x8000 has
                // become -2^63 and gives -1.
                v = static_cast<double>(static_cast<int64_t>(u)) / 9223372036854775808.0;
            }
            out->ch[c][f] = v;
        }
    return std::string();
}

}  // namespace

std::vector<double> tone(uint32_t rate, size_t n, double amp) {
    std::vector<double> x(n);
    const double w = 2.0 * M_PI * kToneHz / rate;
    for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(w * static_cast<double>(i));
    return x;
}

// Second-order sigma-delta modulator: two integrators accumulate the difference between input and
// the previous output, so the density of one bits follows the signal. Samples beyond the last
// multiple of 8 are dropped.
std::vector<uint8_t> modulate(const std::vector<double> &x) {
    Bytes out(x.size() / 8);
    double i1 = 0.0, i2 = 0.0, y = 1.0;
    for (size_t k = 0; k < out.size() * 8; ++k) {
        i1 += x[k] - y;
        i2 += i1 - y;
        // Zero counts as +1. For silent input the state then repeats every four samples, giving
        // bits 0, 0, 1, 1 and so bytes of 0x33.
        y = i2 >= 0.0 ? 1.0 : -1.0;
        if (y > 0) out[k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
    }
    return out;
}

// Three-stage integrator-comb decimator down to the 44100 or 48000 family. A rate of 2822400
// divides by 44100, so r = 64 and *outRate = 44100; 3072000 does not, so it uses 48000, also with
// r = 64.
std::vector<double> decodeDsd(const std::vector<uint8_t> &bytes, uint32_t rate, uint32_t *outRate) {
    const uint32_t base = rate % 44100 == 0 ? 44100 : 48000;
    const uint32_t r = std::max<uint32_t>(1, rate / base);
    *outRate = rate / r;
    // Integrators at the full rate, combs at the low rate (Hogenauer); the
    // arithmetic wraps modulo 2^64, which the combs undo exactly.
    uint64_t a1 = 0, a2 = 0, a3 = 0, c1 = 0, c2 = 0, c3 = 0;
    // Three stages summing over r samples have a gain of r^3, 262144 for r = 64. Dividing by it
    // makes a constant run of one bits come out as 1.0.
    const double scale = 1.0 / (static_cast<double>(r) * r * r);
    std::vector<double> out;
    out.reserve(bytes.size() * 8 / r + 1);
    uint32_t phase = 0;
    for (uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            // A one bit counts as +1 and a zero bit as -1, written as its modulo 2^64 equivalent.
            // The top bit goes first because it is the earliest sample.
            a1 += ((byte >> bit) & 1) ? 1 : static_cast<uint64_t>(-1);
            a2 += a1;
            a3 += a2;
            if (++phase < r) continue;
            phase = 0;
            const uint64_t d1 = a3 - c1;
            c1 = a3;
            const uint64_t d2 = d1 - c2;
            c2 = d1;
            const uint64_t d3 = d2 - c3;
            c3 = d2;
            out.push_back(static_cast<double>(static_cast<int64_t>(d3)) * scale);
        }
    // The first three outputs still fill the combs.
    out.erase(out.begin(), out.begin() + static_cast<long>(std::min<size_t>(3, out.size())));
    return out;
}

// For DSF the channel count comes from the file and the channels argument is ignored; DSDIFF and
// WSD rely on the argument. On failure *out may hold partly filled channels.
std::string dsdBytes(const std::string &path, uint32_t channels, std::vector<std::vector<uint8_t>> *out) {
    const Bytes b = readAll(path);
    const std::string ext = extOf(path);
    out->clear();
    if (ext == ".dsf") {
        if (b.size() < 92 || std::memcmp(b.data(), "DSD ", 4) != 0) return "not a DSF file";
        const size_t fmt = static_cast<size_t>(le(b, 4, 8));
        // Comparing fmt first keeps the subtraction from wrapping. The 52 bytes are the fmt chunk
        // and the 12 the header of the data chunk after it.
        if (fmt > b.size() || b.size() - fmt < 52 + 12) return "DSF header out of the file";
        const uint32_t ch = static_cast<uint32_t>(le(b, fmt + 24, 4));
        const uint64_t samples = le(b, fmt + 36, 8);
        const uint32_t block = static_cast<uint32_t>(le(b, fmt + 44, 4));
        const size_t data = fmt + static_cast<size_t>(le(b, fmt + 4, 8)) + 12;
        if (ch == 0 || ch > 8 || block == 0 || data > b.size()) return "unexpected DSF layout";
        out->assign(ch, Bytes());
        const size_t n = static_cast<size_t>(std::min<uint64_t>(samples / 8, b.size()));
        for (uint32_t c = 0; c < ch; ++c) {
            (*out)[c].reserve(n);
            for (size_t k = 0; k < n; ++k) {
                // DSF stores a whole block of one channel, then a block of the next. With block
                // 4096 and 2 channels, byte 5000 of channel 1 sits at data + 8192 + 4096 + 904.
                const size_t at = data + (k / block) * block * ch + c * block + k % block;
                if (at >= b.size()) return "DSF audio shorter than its sample count";
                uint8_t v = b[at], r = 0;  // least significant bit first in DSF
                // Reverses the bit order to match the packing decodeDsd expects, so 0x01 becomes
                // 0x80.
                for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((v >> i) & 1) << (7 - i));
                (*out)[c].push_back(r);
            }
        }
        return std::string();
    }
    if (ext == ".dff") {
        if (b.size() < 16 || std::memcmp(b.data(), "FRM8", 4) != 0) return "not a DSDIFF file";
        // Starts at 16 to skip the 12-byte FRM8 header and its 4-byte form type. Unlike WAV, sizes
        // here are 8 bytes and big-endian.
        for (size_t pos = 16; pos + 12 <= b.size();) {
            const uint64_t size = be(b, pos + 4, 8);
            if (std::memcmp(&b[pos], "DSD ", 4) == 0) {
                const uint64_t end = std::min<uint64_t>(b.size(), pos + 12 + std::min<uint64_t>(size, b.size()));
                deinterleave(b, pos + 12, static_cast<size_t>(end), channels, out);
                return std::string();
            }
            // Without this stop, a huge size could wrap pos and send the walk backwards.
            if (size > b.size()) break;
            pos += 12 + static_cast<size_t>(size + (size & 1));
        }
        return "no DSDIFF sound data";
    }
    if (ext == ".wsd") {
        if (b.size() < 2048 || std::memcmp(b.data(), "1bit", 4) != 0) return "not a WSD file";
        deinterleave(b, 2048, b.size(), channels, out);
        return std::string();
    }
    return "not a DSD file type: " + ext;
}

std::string decodeFile(const std::string &path, Decoded *out) {
    const std::string ext = extOf(path);
    if (ext == ".wav") return decodeWav(readAll(path), out);
    uint32_t rate = 0, channels = 0;
    const Bytes b = readAll(path);
    if (ext == ".dsf" && b.size() >= 92) {
        const size_t fmt = static_cast<size_t>(le(b, 4, 8));
        if (fmt <= b.size() && b.size() - fmt >= 52) {
            channels = static_cast<uint32_t>(le(b, fmt + 24, 4));
            rate = static_cast<uint32_t>(le(b, fmt + 28, 4));
        }
    } else if (ext == ".dff") {
        // FRM8 > PROP > FS and CHNL.
        for (size_t pos = 16; pos + 12 <= b.size();) {
            const uint64_t size = be(b, pos + 4, 8);
            if (std::memcmp(&b[pos], "PROP", 4) == 0) {
                const size_t end = static_cast<size_t>(std::min<uint64_t>(b.size(), pos + 12 + size));
                // The extra 4 bytes beyond the chunk header skip the property type, so p lands on
                // the first nested chunk.
                for (size_t p = pos + 16; p + 12 <= end;) {
                    const uint64_t s = be(b, p + 4, 8);
                    if (std::memcmp(&b[p], "FS  ", 4) == 0 && p + 16 <= end) rate = static_cast<uint32_t>(be(b, p + 12, 4));
                    if (std::memcmp(&b[p], "CHNL", 4) == 0 && p + 14 <= end)
                        channels = static_cast<uint32_t>(be(b, p + 12, 2));
                    if (s > end) break;
                    p += 12 + static_cast<size_t>(s + (s & 1));
                }
                break;
            }
            if (size > b.size()) break;
            pos += 12 + static_cast<size_t>(size + (size & 1));
        }
    } else if (ext == ".wsd" && b.size() >= 48) {
        rate = static_cast<uint32_t>(be(b, 36, 4));
        channels = b[44];
    }
    // Also catches unknown extensions, since no branch above sets rate or channels for them.
    if (rate == 0 || channels == 0 || channels > 8) return "unreadable DSD header";
    std::vector<Bytes> bytes;
    const std::string why = dsdBytes(path, channels, &bytes);
    if (!why.empty()) return why;
    out->dsd = true;
    out->ch.clear();
    // The header rate is that of the one-bit stream; out->rate receives the lowered rate, the same
    // value for each channel.
    for (const Bytes &c : bytes) out->ch.push_back(decodeDsd(c, rate, &out->rate));
    return std::string();
}

// Correlates a Hann-windowed stretch with a complex exponential at kToneHz. Only the magnitude is
// used, so the tone's phase and any decoder delay don't matter. A range outside x gives 0.
double toneAmplitude(const std::vector<double> &x, uint32_t rate, size_t from, size_t n) {
    if (n < 2 || from + n > x.size()) return 0.0;
    const double w = 2.0 * M_PI * kToneHz / rate;
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        sum += h * x[from + i] * std::polar(1.0, -w * static_cast<double>(from + i));
        weight += h;
    }
    // A real sine of amplitude A puts A / 2 at the positive frequency, hence the factor 2;
    // dividing by the summed window weights undoes the window's loss.
    return 2.0 * std::abs(sum) / weight;
}

// Measures everything in the range, not just the tone: a pure sine of amplitude 0.5 gives about
// 0.354. An empty or out-of-range request returns 0, which looks the same as silence.
double rms(const std::vector<double> &x, size_t from, size_t n) {
    if (n == 0 || from + n > x.size()) return 0.0;
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += x[from + i] * x[from + i];
    return std::sqrt(s / static_cast<double>(n));
}

}  // namespace sxmut
