// Small PCM WAV fixtures for the sound tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace sound_test {

// RIFF fields are little-endian, so the low byte goes first whatever the byte order of the host:
// 0x1234 becomes 34 12.
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so short ids need their padding space, as in
// "fmt ".
inline void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // The two derived fields follow from the arguments: Pcm(1, 8000, 16) gives a block of 2 bytes
    // and 16000 bytes per second.
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// A 44-byte-header PCM WAV holding `data`.
inline std::vector<uint8_t> WavBytes(const WAVEFORMATEX& f, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36.
    Put32(out, uint32_t(36 + data.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, f.wFormatTag);
    Put16(out, f.nChannels);
    Put32(out, f.nSamplesPerSec);
    Put32(out, f.nAvgBytesPerSec);
    Put16(out, f.nBlockAlign);
    Put16(out, f.wBitsPerSample);
    PutTag(out, "data");
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// 16-bit samples counting up from `first`, so that every position is recognisable.
inline std::vector<uint8_t> Ramp16(size_t samples, uint16_t first = 1) {
    std::vector<uint8_t> out;
    // The cast wraps after 65535, so longer ramps repeat values.
    for (size_t i = 0; i < samples; ++i) Put16(out, uint16_t(first + i));
    return out;
}

// Files handed out by TempPath, removed when the test program ends.
struct TempFiles {
    std::mutex mutex;
    std::set<std::string> paths;
    ~TempFiles() {
        // The result is ignored because a path may have been handed out without a file ever being
        // created there.
        for (const auto& path : paths) std::remove(path.c_str());
    }
};
inline TempFiles& TempFilesMade() {
    static TempFiles files;
    return files;
}

// Unique per process as well as per test: several test runs may share the
// temporary folder at once.
inline std::string TempPath(const std::string& name) {
    // Null outside a running test, so call this from a test body or SetUp only.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = ::testing::TempDir() + "melvanta_" + std::to_string(getpid()) + "_" +
                       info->test_suite_name() + "_" + info->name() + "_" + name;
    std::lock_guard<std::mutex> lock(TempFilesMade().mutex);
    // Asking twice for one name within a test gives the same path, and the set keeps it once.
    TempFilesMade().paths.insert(path);
    return path;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes can be read back on
    // return.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that can't be opened reads as empty, without an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline std::u16string Wide(const std::string& text) {
    // Widens char by char without decoding UTF-8, so it suits ASCII paths only.
    return std::u16string(text.begin(), text.end());
}

}  // namespace sound_test
