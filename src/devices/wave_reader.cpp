/*
 * Walks the chunks of a RIFF WAVE file and collects where its audio lies, in what format and how
 * many frames it has. wioFileOpen gathers the format, data and fact chunks in whatever order they
 * come, then judges them together, because the frame count depends on both format and data size.
 * Sizes taken from the file are compared with its real length or with the enclosing chunk before
 * use. Once the handle is open, failures leave through Fail, so a caller has something to close
 * after WIO_OK alone.
 */
#include "devices/wave_reader.h"

#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "devices/wave_overview.h"
#include "platform/win32.h"
#include "unicode/utils/message.h"
#include "unicode/utils/uni_media.h"

namespace {

// Zero could not mark a missing value, since a fact count of 0 is valid.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// Usable at any stage of the open: the reader is zeroed first and closing skips what is still
// null.
uint8_t Fail(WaveFileReader* reader, uint8_t code) {
    CloseWaveFileReader(reader);
    return code;
}

// The user decides whether a chunk that runs past its RIFF chunk is loaded.
bool AskLoadSuspectChunk(const MMCKINFO& chunk, const MMCKINFO& riff) {
    WCHAR text[512];
    // _snwprintf adds no terminator when the buffer is full; this text with its four numbers stays
    // far below 512 characters.
    _snwprintf(text, 512,
               u"This wave file might be corrupt. The RIFF chunk.ckid '%.08lX' (data offset at "
               u"%lu) specifies a cksize of %lu that extends beyond what the RIFF header cksize "
               u"of %lu allows. Attempt to load?",
               static_cast<unsigned long>(chunk.ckid),
               static_cast<unsigned long>(chunk.dwDataOffset),
               static_cast<unsigned long>(chunk.cksize), static_cast<unsigned long>(riff.cksize));
    MessageBox_Prepare();
    // Any result other than Yes, a box that failed to open included, counts as a refusal.
    return MessageBoxW(g_hwndFrame, text, u"wioFileOpen",
                       MB_YESNO | MB_ICONWARNING | MB_TASKMODAL) == IDYES;
}

// The sizes the rest of the system divides by and reads through.  For the
// sample-coded formats a frame is exactly one whole-byte sample per channel:
// the converters index samples by that, not by the block align.
bool FormatIsSound(const WAVEFORMATEX& format) {
    if (format.nChannels == 0 || format.nBlockAlign == 0 || format.nSamplesPerSec == 0)
        return false;
    const uint32_t tag = format.wFormatTag;
    // Other formats may pack many samples into one block, so the frame rule below cannot apply to
    // them.
    if (tag != WAVE_FORMAT_PCM && tag != 3 /* IEEE float */ && tag != 0xFFFE /* extensible */)
        return true;
    const uint32_t bits = format.wBitsPerSample;
    // Two channels of 16 bits need a block align of 4. Two channels of 24 bits stored in 8 bytes
    // are refused, because 2 * 24 / 8 is 6.
    return bits != 0 && bits % 8 == 0 &&
           format.nBlockAlign == uint32_t(format.nChannels) * bits / 8;
}

}  // namespace

// The pointers are nulled, so a second call does nothing. Offsets and sizes stay readable
// afterwards, but format fields must be copied out beforehand.
void CloseWaveFileReader(WaveFileReader* reader) {
    if (reader->hmmio) mmioClose(reader->hmmio, 0);
    reader->hmmio = nullptr;
    if (reader->format) HeapFree(GetProcessHeap(), 0, reader->format);
    reader->format = nullptr;
}

uint8_t wioFileOpen(WaveFileReader* reader, const WCHAR* path) {
    // Overwrites the reader without releasing anything, so one that is still open must be closed
    // before it is reused.
    std::memset(reader, 0, sizeof *reader);
    reader->hmmio = UniMmioOpen(path, nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!reader->hmmio) return WIO_CANNOT_READ;
    // The size comes from seeking to the end; the way back to 0 matters because the RIFF search
    // starts at the current position.
    const LONG fileSize = mmioSeek(reader->hmmio, 0, SEEK_END);
    if (fileSize < 0 || mmioSeek(reader->hmmio, 0, SEEK_SET) != 0)
        return Fail(reader, WIO_CANNOT_READ);

    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(reader->hmmio, &riff, nullptr, MMIO_FINDRIFF) != 0)
        return Fail(reader, WIO_CANNOT_READ);
    reader->sampleCount = kUnknown;
    reader->dataSizeOffset = kUnknown;
    reader->factOffset = kUnknown;
    bool haveData = false;
    // Summed in 64 bits so that a cksize near 4 GB cannot wrap round to a small end and make good
    // chunks look suspect.
    const uint64_t riffEnd = uint64_t(riff.dwDataOffset) + riff.cksize;

    MMCKINFO chunk{};
    bool dataSuspect = false;  // the data chunk itself is sized past the RIFF chunk
    // With riff as the parent, the descend fails once the RIFF chunk is used up, which is what
    // ends the loop.
    while (mmioDescend(reader->hmmio, &chunk, &riff, 0) == 0) {
        const bool suspect = uint64_t(chunk.dwDataOffset) + chunk.cksize > riffEnd;
        if (suspect && !AskLoadSuspectChunk(chunk, riff)) return Fail(reader, WIO_DECLINED);
        if (suspect) reader->suspectLoaded = true;
        if (chunk.ckid == mmioFOURCC('f', 'm', 't', ' ') && !reader->format) {
            // At least a whole WAVEFORMATEX: a 16-byte PCM chunk has no cbSize, and the zeroed
            // allocation supplies it.
            const uint32_t bytes = chunk.cksize > 18 ? chunk.cksize : 18;
            // A format chunk larger than the file is not a format.
            if (chunk.cksize > static_cast<uint32_t>(fileSize))
                return Fail(reader, WIO_CANNOT_READ);
            reader->format =
                static_cast<WAVEFORMATEX*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
            if (!reader->format) return Fail(reader, WIO_NO_MEMORY);
            const LONG want = static_cast<LONG>(chunk.cksize);
            // Zeroed so that fields missing from a short chunk read as 0, which FormatIsSound then
            // refuses where the format needs them.
            uint8_t raw[18] = {};
            uint8_t* target = reinterpret_cast<uint8_t*>(reader->format);
            if (mmioRead(reader->hmmio, reinterpret_cast<char*>(target), want) != want)
                return Fail(reader, WIO_CANNOT_READ);
            // Field by field, little-endian, whatever the struct's padding.
            std::memcpy(raw, target, want < 18 ? want : 18);
            WAVEFORMATEX& f = *reader->format;
            f.wFormatTag = static_cast<WORD>(raw[0] | raw[1] << 8);
            f.nChannels = static_cast<WORD>(raw[2] | raw[3] << 8);
            f.nSamplesPerSec = raw[4] | raw[5] << 8 | raw[6] << 16 | uint32_t(raw[7]) << 24;
            f.nAvgBytesPerSec = raw[8] | raw[9] << 8 | raw[10] << 16 | uint32_t(raw[11]) << 24;
            f.nBlockAlign = static_cast<WORD>(raw[12] | raw[13] << 8);
            f.wBitsPerSample = static_cast<WORD>(raw[14] | raw[15] << 8);
            // The extension size never claims more than the chunk holds.
            const uint32_t extension = want >= 18 ? uint32_t(raw[16] | raw[17] << 8) : 0;
            // A 40-byte chunk has room for 40 - 18 = 22 extra bytes, so a claim of 100 becomes 22;
            // a 16-byte chunk gives 0.
            f.cbSize = static_cast<WORD>(
                std::min<uint32_t>(extension, want >= 18 ? uint32_t(want) - 18 : 0));
        } else if (chunk.ckid == mmioFOURCC('d', 'a', 't', 'a') && !haveData) {
            haveData = true;
            dataSuspect = suspect;
            reader->dataSize = chunk.cksize;
            reader->dataOffset = chunk.dwDataOffset;
            // The four size bytes stand directly before the data: data at 56 puts the size field
            // at 52.
            reader->dataSizeOffset = chunk.dwDataOffset - 4;
        } else if (chunk.ckid == mmioFOURCC('f', 'a', 'c', 't') &&
                   reader->sampleCount == kUnknown) {
            reader->factOffset = chunk.dwDataOffset;
            uint8_t count[4];
            if (chunk.cksize < 4 || mmioRead(reader->hmmio, reinterpret_cast<char*>(count), 4) != 4)
                return Fail(reader, WIO_CANNOT_READ);
            // A stored count of 0xFFFFFFFF equals kUnknown, so it is treated as if no count had
            // been given.
            reader->sampleCount =
                count[0] | count[1] << 8 | count[2] << 16 | uint32_t(count[3]) << 24;
        }
        // Moves past whatever part of the chunk was not read. A failure here ends the walk but not
        // the open; the checks below decide on what was found.
        if (mmioAscend(reader->hmmio, &chunk, 0) != 0) break;
        chunk = MMCKINFO{};
    }

    // A missing data chunk is no error: dataSize stays 0, and PCM then yields 0 frames.
    if (!reader->format) return Fail(reader, WIO_NO_FORMAT);
    const WAVEFORMATEX& format = *reader->format;
    // Must come before the divisions by nBlockAlign below.
    if (!FormatIsSound(format)) return Fail(reader, WIO_CANNOT_READ);
    if (haveData && uint64_t(reader->dataOffset) + reader->dataSize > uint64_t(fileSize)) {
        // A file cut short (a copy or a recording that stopped) keeps what
        // it holds; the caller says so.
        if (reader->dataOffset > uint32_t(fileSize)) return Fail(reader, WIO_CANNOT_READ);
        // If the data chunk also overran the RIFF chunk, the user has already agreed to load it,
        // and it is not reported as cut short.
        reader->cutShort = !dataSuspect;
        reader->declaredDataSize = reader->dataSize;
        reader->dataSize = uint32_t(fileSize) - reader->dataOffset;
        // Drops a partial last frame: data at 44 in a 501-byte file leaves 457 bytes, or 456 with
        // a block align of 4.
        reader->dataSize -= reader->dataSize % format.nBlockAlign;
    }
    const uint32_t framesHeld = reader->dataSize / format.nBlockAlign;
    if (reader->sampleCount != kUnknown) {
        // This also refuses a shortened file whose count still describes its full length.
        if (reader->sampleCount > framesHeld) return Fail(reader, WIO_CANNOT_READ);
        return WIO_OK;
    }
    // Extensible PCM is as countable as plain PCM, and its writers rarely add
    // a "fact" chunk.
    const SampleEncoding encoding = WaveSampleEncoding(format);
    // Extensible float is left out, so without a fact count it ends in WIO_NO_SAMPLE_COUNT.
    const bool pcm =
        format.wFormatTag == WAVE_FORMAT_PCM ||
        (format.wFormatTag == kWaveFormatExtensible && encoding != SampleEncoding::Unsupported &&
         encoding != SampleEncoding::Float32);
    if (pcm) {
        reader->sampleCount = framesHeld;
        return WIO_OK;
    }
    return Fail(reader, WIO_NO_SAMPLE_COUNT);
}
