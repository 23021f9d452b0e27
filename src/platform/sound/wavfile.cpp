/*
 * Loads PCM WAV files into a format and raw sample bytes, and writes WAV files that grow as sound
 * is appended. The reader takes the whole file into memory and walks its chunks until it has both
 * format and data. The writer starts with a header for zero samples and corrects its two size
 * fields after each append. Numbers are handled byte by byte, so host byte order and alignment do
 * not matter.
 */
#include "platform/sound/internal/wavfile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/sound/internal/devices.h"

namespace platform::sound {

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

// On false, format and samples may already have been overwritten.
bool ReadPcmWavFile(const std::string& path, WAVEFORMATEX& format, std::vector<uint8_t>& samples) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false, haveData = false;
    size_t pos = 12;
    while (pos + 8 <= file.size() && !(haveFormat && haveData)) {
        uint32_t size = Le32(file.data() + pos + 4);
        size_t body = pos + 8;
        size_t available = file.size() - body;
        // A chunk may claim more than the file holds; with 5000 claimed and 1200 left, 1200 bytes
        // are used and the walk ends.
        size_t take = size < available ? size : available;
        if (!haveFormat && std::memcmp(file.data() + pos, "fmt ", 4) == 0) {
            if (take < 16) return false;
            const uint8_t* f = file.data() + body;
            format.wFormatTag = Le16(f);
            format.nChannels = Le16(f + 2);
            format.nSamplesPerSec = Le32(f + 4);
            format.nAvgBytesPerSec = Le32(f + 8);
            format.nBlockAlign = Le16(f + 12);
            format.wBitsPerSample = Le16(f + 14);
            format.cbSize = 0;
            haveFormat = true;
        } else if (!haveData && std::memcmp(file.data() + pos, "data", 4) == 0) {
            samples.assign(file.begin() + body, file.begin() + body + take);
            haveData = true;
        }
        if (size > available) break;
        // Chunks are padded to even length: a 5-byte body at 20 puts the next header at 26.
        pos = body + size + (size & 1);
    }
    if (!haveFormat || !haveData || !IsPlainPcm(format)) return false;
    // Drops a trailing partial frame: 1003 bytes with 4-byte frames become 1000.
    samples.resize(samples.size() - samples.size() % format.nBlockAlign);
    return true;
}

WavFileWriter::WavFileWriter(const std::string& path, const WAVEFORMATEX& format) {
    file_ = std::fopen(path.c_str(), "wb+");
    if (!file_) return;
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size excludes its own first 8 bytes, so an empty 44-byte file records 36.
    Put32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, format.wFormatTag);
    Put16(header + 22, format.nChannels);
    Put32(header + 24, format.nSamplesPerSec);
    Put32(header + 28, format.nAvgBytesPerSec);
    Put16(header + 32, format.nBlockAlign);
    Put16(header + 34, format.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, 0);
    std::fwrite(header, 1, sizeof header, file_);
    std::fflush(file_);
}

WavFileWriter::~WavFileWriter() {
    if (file_) std::fclose(file_);
}

void WavFileWriter::Append(const uint8_t* bytes, size_t count) {
    if (!file_ || count == 0) return;
    // The previous append left the file position inside the header, just after the data size.
    std::fseek(file_, 0, SEEK_END);
    size_t written = std::fwrite(bytes, 1, count, file_);
    dataBytes_ += uint32_t(written);
    uint8_t size[4];
    // Sizes follow what was actually written: after 1000 bytes, offset 4 holds 1036 and offset 40
    // holds 1000.
    Put32(size, 36 + dataBytes_);
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(size, 1, 4, file_);
    Put32(size, dataBytes_);
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(size, 1, 4, file_);
    std::fflush(file_);
}

}  // namespace platform::sound
