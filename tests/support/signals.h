// Generated audio for tests and benchmarks: tones and chords, and WAV files
// of 8-, 16-, 24- and 32-bit float samples written field by field, with
// optional malformed headers.  Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_signals {

// amplitude * sin(2 pi hz t) for each listed frequency, summed; `seconds` of
// it at `rate`, values in full-scale units (1.0 = full scale).
inline std::vector<double> Tone(uint32_t rate, double seconds, std::vector<double> hz,
                                double amplitude) {
    const size_t count = static_cast<size_t>(seconds * rate + 0.5);
    std::vector<double> out(count, 0.0);
    for (double f : hz)
        for (size_t i = 0; i < count; ++i)
            out[i] += amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate);
    return out;
}

// Interleaves channel signals (all the same length) frame by frame.
inline std::vector<double> Interleave(const std::vector<std::vector<double>>& channels) {
    std::vector<double> out;
    if (channels.empty()) return out;
    out.reserve(channels[0].size() * channels.size());
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels) out.push_back(channel[i]);
    return out;
}

inline int32_t Quantise(double value, int bits) {
    const double scale = static_cast<double>((1LL << (bits - 1)) - 1);
    double v = std::round(value * scale);
    if (v > scale) v = scale;
    if (v < -scale - 1) v = -scale - 1;
    return static_cast<int32_t>(v);
}

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The little-endian u32 at a byte offset.
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
inline void PutTag(std::vector<uint8_t>& out, const char* tag) {
    // Byte by byte: GCC 12 misreads a ranged insert here as an overflow.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Sample bytes of interleaved values at a depth: 8 (unsigned), 16, 24, or 32
// (IEEE float).
inline std::vector<uint8_t> SampleBytes(const std::vector<double>& values, int bits) {
    std::vector<uint8_t> out;
    out.reserve(values.size() * bits / 8);
    for (double value : values) {
        if (bits == 8) {
            out.push_back(static_cast<uint8_t>(Quantise(value, 8) + 128));
        } else if (bits == 16) {
            Put16(out, static_cast<uint16_t>(Quantise(value, 16)));
        } else if (bits == 24) {
            const uint32_t v = static_cast<uint32_t>(Quantise(value, 24));
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v >> 16));
        } else {
            const float f = static_cast<float>(value);
            uint32_t b;
            std::memcpy(&b, &f, 4);
            Put32(out, b);
        }
    }
    return out;
}

// The header fields of a WAV file, including the ones a malformed file gets wrong.
struct WavLayout {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int32_t blockAlign = -1;     // -1: channels * bits / 8
    bool fact = false;           // write a "fact" chunk
    int64_t factCount = -1;      // -1: data bytes / block align
    int64_t dataSizeField = -1;  // -1: the real data size
    int64_t riffSizeField = -1;  // -1: the real RIFF size
    uint32_t trailingBytes = 0;  // a "LIST" chunk of this many bytes after the data
    uint16_t subFormat = 0;      // with tag 0xFFFE: the extension's sub-format tag
};

inline std::vector<uint8_t> WavFile(const WavLayout& layout, const std::vector<uint8_t>& data) {
    const uint32_t align = layout.blockAlign >= 0 ? uint32_t(layout.blockAlign)
                                                  : uint32_t(layout.channels * layout.bits / 8);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 0);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    const bool pcm = layout.formatTag == 1;
    const bool extensible = layout.formatTag == 0xFFFE;
    Put32(out, pcm ? 16 : extensible ? 40 : 18);
    Put16(out, layout.formatTag);
    Put16(out, layout.channels);
    Put32(out, layout.rate);
    Put32(out, layout.rate * align);
    Put16(out, align);
    Put16(out, layout.bits);
    if (extensible) {
        Put16(out, 22);
        Put16(out, layout.bits);                  // valid bits
        Put32(out, (1u << layout.channels) - 1);  // speaker mask
        Put16(out, layout.subFormat);             // the GUID's leading tag ...
        for (uint8_t b : {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71})
            out.push_back(b);  // ... and its fixed tail
    } else if (!pcm) {
        Put16(out, 0);
    }
    if (layout.fact) {
        PutTag(out, "fact");
        Put32(out, 4);
        const uint32_t frames = align ? uint32_t(data.size() / align) : 0;
        Put32(out, layout.factCount >= 0 ? uint32_t(layout.factCount) : frames);
    }
    PutTag(out, "data");
    Put32(out, layout.dataSizeField >= 0 ? uint32_t(layout.dataSizeField) : uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    if (layout.trailingBytes) {
        PutTag(out, "LIST");
        Put32(out, layout.trailingBytes);
        for (uint32_t i = 0; i < layout.trailingBytes; ++i) out.push_back(uint8_t(0x7F));
    }
    const uint32_t riff =
        layout.riffSizeField >= 0 ? uint32_t(layout.riffSizeField) : uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(riff >> (8 * i));
    return out;
}

// A PCM (or, at 32 bits, IEEE float with a "fact" chunk) WAV of interleaved values.
inline std::vector<uint8_t> WavOf(const std::vector<double>& interleaved, uint32_t rate,
                                  uint16_t channels, uint16_t bits) {
    WavLayout layout;
    layout.rate = rate;
    layout.channels = channels;
    layout.bits = bits;
    if (bits == 32) {
        layout.formatTag = 3;
        layout.fact = true;
    }
    return WavFile(layout, SampleBytes(interleaved, bits));
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return written == bytes.size();
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

// The program's form of a Linux path: drive Z: with backslashes.
inline std::u16string SystemPath(const std::string& linuxPath) {
    std::u16string out = u"Z:";
    for (char c : linuxPath) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return out;
}

// Harmonic notes one after another: each MIDI pitch sounds `seconds` (four
// harmonics, harmonic h at amplitude / h, 10 ms ramps at both ends) after
// `gapSeconds` of silence; `tailSeconds` of silence follow the last.
inline std::vector<double> HarmonicMelody(uint32_t rate, const std::vector<int>& pitches,
                                          double seconds, double gapSeconds, double tailSeconds,
                                          double amplitude = 0.2) {
    std::vector<double> out;
    const size_t count = static_cast<size_t>(seconds * rate + 0.5);
    const size_t ramp = rate / 100;
    for (int pitch : pitches) {
        out.insert(out.end(), static_cast<size_t>(gapSeconds * rate + 0.5), 0.0);
        const double hz = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
        for (size_t i = 0; i < count; ++i) {
            double v = 0;
            for (int h = 1; h <= 4; ++h)
                v += amplitude / h * std::sin(2.0 * M_PI * hz * h * static_cast<double>(i) / rate);
            const size_t edge = std::min(i, count - 1 - i);
            out.push_back(edge < ramp ? v * static_cast<double>(edge) / ramp : v);
        }
    }
    out.insert(out.end(), static_cast<size_t>(tailSeconds * rate + 0.5), 0.0);
    return out;
}

}  // namespace test_signals
