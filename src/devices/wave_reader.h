// Reading WAV files through mmio: the format, the data chunk and the sample
// count, with every size checked against the file before anyone divides by
// or reads through it.
#pragma once

#include <cstdint>

#include "platform/win32/sound.h"
#include "platform/win32/types.h"

struct WaveFileReader {
    HMMIO hmmio;           // open on success; the caller closes it
    uint32_t dataOffset;   // file offset of the first data byte
    uint32_t dataSize;     // bytes of the data chunk
    uint32_t sampleCount;  // sample frames ("fact", else data / block align for (extensible) PCM)
    uint32_t dataSizeOffset;  // file offset of the data chunk's size field
    uint32_t factOffset;      // file offset of the "fact" count; 0xFFFFFFFF when absent
    WAVEFORMATEX* format;     // process-heap copy of "fmt ", at least 18 bytes
    bool suspectLoaded;       // the user chose to load a chunk sized past the RIFF chunk
    // The data chunk claims more than the file holds (a copy or a recording
    // cut short): dataSize is what the file holds, declaredDataSize the claim.
    bool cutShort;
    uint32_t declaredDataSize;
};

// Results of wioFileOpen.
enum : uint8_t {
    WIO_OK = 0,
    WIO_NO_FORMAT = 1,         // no "fmt " chunk
    WIO_CANNOT_READ = 6,       // cannot be opened or read, not RIFF WAVE, or malformed
    WIO_NO_MEMORY = 7,         // no memory for the format copy
    WIO_DECLINED = 8,          // a chunk runs past the RIFF chunk and the user said No
    WIO_NO_SAMPLE_COUNT = 12,  // neither PCM nor extensible PCM, and no "fact" chunk
};

// Opens the WAV at path (wide) and fills the reader.  Besides the chunk walk,
// a file is refused as malformed (6) when its format has 0 channels, block
// align 0 or sample rate 0, when a PCM, float or extensible format's block
// align is not channels x whole bytes per sample, when its data chunk starts past the end of the
// file, or when its "fact" count is larger than the data holds.  A data chunk that runs past the
// end of the file is taken as what the file holds (cutShort set).  On any failure the handle and
// the format copy are already released.
uint8_t wioFileOpen(WaveFileReader* reader, const WCHAR* path);
// Closes the handle and frees the format copy (each when present).
void CloseWaveFileReader(WaveFileReader* reader);
