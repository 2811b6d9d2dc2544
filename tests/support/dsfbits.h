// DSF written and read bit by bit, for any sample count, without the
// library: each channel is a vector of bits (earliest first); a file keeps
// them in 4096-byte blocks per channel, the earliest sample of a byte in its
// least significant bit. The writer sets the bits past a channel's last
// sample (a writer may leave anything there) and fills the rest of the last
// block with 0x96.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bytefields.h"
#include "testutil.h"

namespace sxtest {

using Bits = std::vector<uint8_t>;

inline std::vector<Bits> randomBits(size_t channels, size_t samples, uint32_t seed) {
    std::vector<Bits> out(channels, Bits(samples));
    uint32_t x = seed * 2654435761u + 1;
    for (auto &ch : out)
        for (auto &b : ch) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = (x >> 7) & 1;
        }
    return out;
}

inline Bytes dsfOfBits(uint32_t rate, const std::vector<Bits> &chans) {
    const size_t c = chans.size(), n = chans[0].size();
    const size_t perChannel = (n + 7) / 8, groups = (perChannel + 4095) / 4096;
    const uint64_t payload = uint64_t(groups) * 4096 * c;
    Bytes f(92 + payload, 0x96);
    auto put = [&](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(&f[0], "DSD ", 4);
    put(4, 28, 8);
    put(12, f.size(), 8);
    put(20, 0, 8);
    std::memcpy(&f[28], "fmt ", 4);
    put(32, 52, 8);
    put(40, 1, 4);
    put(44, 0, 4);
    put(48, c == 1 ? 1 : 2, 4);
    put(52, c, 4);
    put(56, rate, 4);
    put(60, 1, 4);
    put(64, n, 8);
    put(72, 4096, 4);
    put(76, 0, 4);
    std::memcpy(&f[80], "data", 4);
    put(84, 12 + payload, 8);
    for (size_t i = 0; i < c; ++i)
        for (size_t k = 0; k < perChannel; ++k) {
            uint8_t byte = 0xFF;
            for (size_t j = 0; j < 8 && 8 * k + j < n; ++j)
                byte = uint8_t((byte & ~(1u << j)) | (chans[i][8 * k + j] << j));
            f[92 + (k / 4096) * 4096 * c + i * 4096 + k % 4096] = byte;
        }
    return f;
}

struct DsfBits {
    uint32_t channels = 0;
    uint64_t samples = 0, dataSize = 0;
    std::vector<Bits> chans;
    Bytes lastBytes;  // each channel's last byte as stored
};

// The channels' bits by the sample count of the header; the chunks are
// walked from their sizes. False when the file is not a DSF file or does not
// hold the samples its header counts.
inline bool readDsfBits(const std::string &path, DsfBits *d) {
    const Bytes f = readAll(path);
    if (f.size() < 28 || std::memcmp(f.data(), "DSD ", 4) != 0) return false;
    size_t pos = size_t(readLE(f, 4, 8)), data = 0;
    while (pos + 12 <= f.size()) {
        const uint64_t size = readLE(f, pos + 4, 8);
        if (std::memcmp(&f[pos], "fmt ", 4) == 0) {
            d->channels = uint32_t(readLE(f, pos + 24, 4));
            d->samples = readLE(f, pos + 36, 8);
        } else if (std::memcmp(&f[pos], "data", 4) == 0) {
            data = pos + 12;
            d->dataSize = size;
            break;
        }
        if (size < 12) return false;
        pos += size_t(size);
    }
    const uint32_t c = d->channels;
    if (!data || c == 0) return false;
    const uint64_t perChannel = (d->samples + 7) / 8;
    d->chans.assign(c, Bits());
    d->lastBytes.assign(c, 0);
    for (uint32_t i = 0; i < c; ++i) {
        for (uint64_t k = 0; k < perChannel; ++k) {
            const size_t at = data + size_t((k / 4096) * 4096 * c + i * 4096 + k % 4096);
            if (at >= f.size()) return false;
            for (int j = 0; j < 8 && 8 * k + j < d->samples; ++j) d->chans[i].push_back((f[at] >> j) & 1);
            d->lastBytes[i] = f[at];
        }
    }
    return true;
}

}  // namespace sxtest
