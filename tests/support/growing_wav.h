// The audio plug-in's side of its WAV file: the header first with no
// samples, then the samples block by block, the header's sizes updated after
// each block as a WAV writer does.  Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_signals {

class GrowingWav {
public:
    // wav: a whole canonical WAV (44-byte header) whose samples are to come.
    GrowingWav(std::string path, std::vector<uint8_t> wav)
        : path_(std::move(path)), wav_(std::move(wav)) {}

    // Writes the header with an empty data chunk.
    bool Start() {
        std::vector<uint8_t> header(wav_.begin(), wav_.begin() + kHeader);
        Put(header, 4, kHeader - 8);
        Put(header, 40, 0);
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file) return false;
        const bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
        return std::fclose(file) == 0 && ok;
    }
    // Appends up to `bytes` more samples and updates the sizes; the count
    // appended (0 at the end or on failure).
    size_t Append(size_t bytes) {
        const size_t count = std::min(bytes, wav_.size() - at_);
        if (count == 0) return 0;
        FILE* file = std::fopen(path_.c_str(), "rb+");
        if (!file) return 0;
        std::vector<uint8_t> sizes(8);
        const uint32_t data = static_cast<uint32_t>(at_ + count - kHeader);
        bool ok = std::fseek(file, 0, SEEK_END) == 0 &&
                  std::fwrite(wav_.data() + at_, 1, count, file) == count;
        Put(sizes, 0, data + kHeader - 8);
        Put(sizes, 4, data);
        ok = ok && std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(sizes.data(), 1, 4, file) == 4;
        ok = ok && std::fseek(file, 40, SEEK_SET) == 0 &&
             std::fwrite(sizes.data() + 4, 1, 4, file) == 4;
        ok = std::fclose(file) == 0 && ok;
        if (!ok) return 0;
        at_ += count;
        return count;
    }
    bool done() const { return at_ == wav_.size(); }
    size_t dataBytes() const { return wav_.size() - kHeader; }

private:
    static constexpr size_t kHeader = 44;
    static void Put(std::vector<uint8_t>& out, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    std::string path_;
    std::vector<uint8_t> wav_;
    size_t at_ = kHeader;
};

}  // namespace test_signals
