// MP3 data through the import's decode loop: whatever the decoder makes of
// the bytes, the WAV image's header must describe exactly the data behind it.
#include "devices/mp3_import.h"
#include "fuzz/support/fuzz_target.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

int FuzzMp3(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    std::vector<uint8_t> wave;
    DecodeMp3Bytes(data, size, &wave);
    melvanta_fuzz::FuzzCheck(wave.size() >= 46, "the header is always there");
    const uint32_t dataBytes = static_cast<uint32_t>(wave.size() - 46);
    melvanta_fuzz::FuzzCheck(Le32(wave, 42) == dataBytes, "the data size is the data's");
    melvanta_fuzz::FuzzCheck(Le32(wave, 4) == dataBytes + 38, "the RIFF size is data + 38");
    const uint32_t channels = wave[22] | (wave[23] << 8);
    melvanta_fuzz::FuzzCheck(channels == 1 || channels == 2, "one or two channels");
    melvanta_fuzz::FuzzCheck(static_cast<uint32_t>(wave[32] | (wave[33] << 8)) == channels * 2,
                             "the block align follows the channels");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("mp3", FuzzMp3)
