// Plain PCM WAV files for the test devices: a bounded reader and a writer
// whose header is valid after every append.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/sound.h"

namespace platform::sound {

// Reads the first "fmt " and "data" chunks; false for anything that is not a
// plain PCM WAV.  A data chunk that claims more than the file holds gives the
// bytes present.
bool ReadPcmWavFile(const std::string& path, WAVEFORMATEX& format, std::vector<uint8_t>& samples);

class WavFileWriter {
public:
    WavFileWriter(const std::string& path, const WAVEFORMATEX& format);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;
    bool ok() const { return file_ != nullptr; }
    void Append(const uint8_t* bytes, size_t count);

private:
    std::FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
};

}  // namespace platform::sound
