// WAV files as the analysis opens them: the chunk walk and header checks, the
// refusals that come before any work, and the conversion to 16-bit PCM, whose
// output must open again with the source's channels, rate and frame count.
#include "devices/wave_overview.h"
#include "devices/wave_reader.h"
#include "fuzz/support/fuzz_target.h"
#include "platform/win32.h"

namespace {

int FuzzWav(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    std::u16string path = melvanta_fuzz::WriteScratchFile("in.wav", data, size);
    WaveFileReader reader;
    if (wioFileOpen(&reader, path.c_str()) != WIO_OK) return 0;
    // The encoding reads the extension behind the reader's copy of the format.
    const SampleEncoding encoding = WaveSampleEncoding(*reader.format);
    const WAVEFORMATEX format = *reader.format;
    const uint32_t frames = reader.sampleCount;
    // The analysis refuses these before converting anything.
    if (format.nChannels > 16 || format.nSamplesPerSec > 48000 || format.wBitsPerSample == 16 ||
        encoding == SampleEncoding::Unsupported) {
        CloseWaveFileReader(&reader);
        return 0;
    }
    std::u16string converted = melvanta_fuzz::ScratchSystemPath("w16.wav");
    const int result = ConvertWaveTo16Bit(&reader, converted.c_str());
    CloseWaveFileReader(&reader);
    if (result != 0) return 0;
    WaveFileReader again;
    melvanta_fuzz::FuzzCheck(wioFileOpen(&again, converted.c_str()) == WIO_OK,
                             "the converted file opens");
    melvanta_fuzz::FuzzCheck(
        again.format->wFormatTag == WAVE_FORMAT_PCM && again.format->wBitsPerSample == 16 &&
            again.format->nChannels == format.nChannels &&
            again.format->nSamplesPerSec == format.nSamplesPerSec && again.sampleCount == frames,
        "the converted file keeps channels, rate and frames");
    CloseWaveFileReader(&again);
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("wav", FuzzWav)
