// Signals of the mutation driver's content checks: the test tone its seeds
// carry, a delta-sigma modulator that writes it as DSD independently of the
// library, readers that turn a written WAV, DSF, DSDIFF or WSD file back
// into samples, and the two measurements the checks make on them (the tone's
// amplitude in a window, the level of a channel that must be silent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sxmut {

// The test tone: 1 kHz at half of full scale (-6 dBFS).
constexpr double kToneHz = 1000.0;
constexpr double kToneAmp = 0.5;

// n samples of the tone at rate (Hz), starting at phase 0.
std::vector<double> tone(uint32_t rate, size_t n, double amp = kToneAmp);

// A second-order delta-sigma modulation of x (|x| well below 1) as work
// bytes: eight samples a byte, the earliest in the most significant bit.
// x.size() is rounded down to whole bytes. A silent input gives the
// alternating pattern, whose average over any even span is exactly 0.
std::vector<uint8_t> modulate(const std::vector<double> &x);

// A file's audio as doubles per channel, full scale 1.0. DSD is brought to
// 1/64 of DSD64's rate (44.1 or 48 kHz) through a third-order comb filter,
// which leaves the audio band (the tone loses under 0.01 dB) and removes
// the modulator's noise above it.
struct Decoded {
    uint32_t rate = 0;  // of the samples in `ch`
    bool dsd = false;
    std::vector<std::vector<double>> ch;
    size_t frames() const { return ch.empty() ? 0 : ch[0].size(); }
};

// Reads the file whose extension names its type (.wav, .dsf, .dff, .wsd);
// an empty string, or why it could not be read.
std::string decodeFile(const std::string &path, Decoded *out);

// The same comb filter on work bytes of one channel at rate (Hz).
std::vector<double> decodeDsd(const std::vector<uint8_t> &bytes, uint32_t rate, uint32_t *outRate);

// DSD audio per channel as work bytes (earliest sample in the most
// significant bit), as the file holds it: DSF from its blocks (the header's
// sample count), DSDIFF and WSD de-interleaved. channels: of the file.
std::string dsdBytes(const std::string &path, uint32_t channels, std::vector<std::vector<uint8_t>> *out);

// Amplitude of the tone in x[from, from + n) at rate, through a Hann window:
// a tone shifted by a tenth or more of its pitch reads several dB low.
double toneAmplitude(const std::vector<double> &x, uint32_t rate, size_t from, size_t n);

// Root mean square of x[from, from + n).
double rms(const std::vector<double> &x, size_t from, size_t n);

}  // namespace sxmut
