/*
 * Creates the work WAV of a track, masks and restores its header, and cuts or extends its audio in
 * place. WaveFileWriter lays down the RIFF, format, fact and data chunks, and
 * CreateCaptureWaveFile uses it to leave a file with an empty data chunk. TakeTrackWaveTail and
 * AppendTrackWave work on the current track's file: they make the header plain for the length of
 * the call, locate the data through wioFileOpen, and patch the sizes by hand. Three stored numbers
 * must agree with the audio after such a change: the data size, the fact count and the RIFF size.
 */
#include "devices/work_wave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devices/audio_state.h"
#include "devices/wave_reader.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/uni_media.h"

// Owner: the user-interface thread (recording start and stop, audio reset).
WaveFileWriter* g_captureWaveFile = nullptr;

namespace {

// The header key: a fixed text of our own.  Every program that shares work
// files must use the same 56 bytes, so it never changes.
constexpr char kHeaderKey[] = "Melvanta keeps this work audio for itself - leave it be.";
// The terminating zero is not part of the key. A PCM file from Open has 12 + 24 + 12 + 8 = 56
// bytes before its first sample (RIFF, format, fact, data header), so the key covers the header
// and no audio.
static_assert(sizeof(kHeaderKey) - 1 == kWorkWaveHeaderBytes);

}  // namespace

// Deleting a writer that was already closed is fine: Close finds no handle and returns.
WaveFileWriter::~WaveFileWriter() {
    Close();
}

// On success the file is left inside its open data chunk, with riffChunk and chunk holding the
// state Close needs to complete the sizes. An earlier handle is not released here, so an open
// writer must be closed first.
HRESULT WaveFileWriter::Open(const WCHAR* path, const WAVEFORMATEX* source, DWORD) {
    mode = 2;
    format = *source;
    handle =
        UniMmioOpen(path, nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    if (!handle) return E_FAIL;
    // Closes the handle directly, since Close would ascend from chunks that may not exist yet. The
    // partly written file stays on disk.
    auto fail = [this] {
        mmioClose(handle, 0);
        handle = nullptr;
        return E_FAIL;
    };
    riffChunk = MMCKINFO{};
    riffChunk.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioCreateChunk(handle, &riffChunk, MMIO_CREATERIFF) != 0) return fail();
    MMCKINFO child{};
    child.ckid = mmioFOURCC('f', 'm', 't', ' ');
    const bool pcm = format.wFormatTag == WAVE_FORMAT_PCM;
    // Our WAVEFORMATEX holds no extra bytes: anything beyond cbSize is not kept.
    if (!pcm) format.cbSize = 0;
    // Plain PCM omits cbSize; other formats store it as 0. The buffer is filled to 18 bytes either
    // way, and this length decides how many are written.
    const LONG formatBytes = pcm ? 16 : 18;
    child.cksize = static_cast<DWORD>(formatBytes);
    if (mmioCreateChunk(handle, &child, 0) != 0) return fail();
    uint8_t bytes[18];
    auto put16 = [&bytes](int at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Lowest byte first, as RIFF requires: 44100 (0xAC44) becomes 44 AC 00 00.
    auto put32 = [&bytes](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put16(0, format.wFormatTag);
    put16(2, format.nChannels);
    put32(4, format.nSamplesPerSec);
    put32(8, format.nAvgBytesPerSec);
    put16(12, format.nBlockAlign);
    put16(14, format.wBitsPerSample);
    put16(16, format.cbSize);
    if (mmioWrite(handle, reinterpret_cast<const char*>(bytes), formatBytes) != formatBytes)
        return fail();
    if (mmioAscend(handle, &child, 0) != 0) return fail();
    child = MMCKINFO{};
    child.ckid = mmioFOURCC('f', 'a', 'c', 't');
    child.cksize = 4;
    if (mmioCreateChunk(handle, &child, 0) != 0) return fail();
    // wioFileOpen reads this value as no count at all; Close replaces it.
    const char allBits[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    if (mmioWrite(handle, allBits, 4) != 4) return fail();
    if (mmioAscend(handle, &child, 0) != 0) return fail();
    if (ResetFile() != 0) return fail();
    return 0;
}

// Starts a data chunk at the current position and stays inside it. Nothing is rewound or erased,
// so it has to follow the fact chunk.
HRESULT WaveFileWriter::ResetFile() {
    if (!handle) return CO_E_NOTINITIALIZED;
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    return mmioCreateChunk(handle, &chunk, 0) == 0 ? 0 : E_FAIL;
}

HRESULT WaveFileWriter::Close() {
    if (!handle) return CO_E_NOTINITIALIZED;
    HRESULT result = 0;
    // Inner chunk first: each ascend writes the chunk's final size, and the RIFF size has to take
    // in the finished data chunk.
    if (mmioAscend(handle, &chunk, 0) != 0) result = E_FAIL;
    if (mmioAscend(handle, &riffChunk, 0) != 0) result = E_FAIL;
    mmioFlush(handle, MMIO_EMPTYBUF);
    mmioSeek(handle, 0, SEEK_SET);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    // Chunks are searched again from the start of the file, which makes sense only if both sizes
    // were written.
    if (result == 0 && mmioDescend(handle, &riff, nullptr, MMIO_FINDRIFF) == 0) {
        MMCKINFO fact{};
        fact.ckid = mmioFOURCC('f', 'a', 'c', 't');
        if (mmioDescend(handle, &fact, &riff, MMIO_FINDCHUNK) == 0) {
            const char zero[4] = {0, 0, 0, 0};
            // Zero is the right count for the empty file CreateCaptureWaveFile makes;
            // AppendTrackWave updates it when audio is added.
            if (mmioWrite(handle, zero, 4) != 4) result = E_FAIL;
            mmioAscend(handle, &fact, 0);
        }
        mmioAscend(handle, &riff, 0);
    }
    mmioClose(handle, 0);
    // Cleared even after a failure, so the handle cannot be closed twice.
    handle = nullptr;
    return result;
}

// Returns 0 on success and 1 on failure. Deleting the previous writer also closes its file. The
// new writer stays in g_captureWaveFile but is closed again, and the file is left with a plain
// header.
int CreateCaptureWaveFile(int32_t track) {
    delete g_captureWaveFile;
    g_captureWaveFile = new WaveFileWriter();
    // The work WAV holds the one analysed channel.  Block align and bytes per
    // second follow the single channel, so that readers count samples right.
    WAVEFORMATEX format = g_waveFormat ? *g_waveFormat : g_defaultWaveFormat;
    format.nChannels = 1;
    format.cbSize = 0;
    // For 16 bits at 44100 Hz this gives 2 bytes per frame and 88200 bytes per second, whatever
    // the source's channel count was.
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    WCHAR name[16];
    TrackWorkFileNameCopy(track, u"fw", 0, name);
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, name)) return 1;
    // Held from creation to closing, so that other holders of the mutex do not meet a half-written
    // header.
    WaitForSingleObject(g_trackFileMutex, INFINITE);
    if (g_captureWaveFile->Open(path, &format, 0) != 0) {
        ReleaseMutex(g_trackFileMutex);
        return 1;
    }
    g_captureWaveFile->Close();
    ReleaseMutex(g_trackFileMutex);
    g_capturedBytes = 0;
    return 0;
}

// A file that is missing or shorter than four bytes counts as scrambled, so callers that care must
// check for existence themselves.
bool IsWaveHeaderScrambled(const WCHAR* path) {
    FILE* file = UniFOpen(path, u"rb");
    char head[4] = {0, 0, 0, 0};
    if (file) {
        const size_t got = fread(head, 1, 4, file);
        fclose(file);
        if (got == 4) return std::memcmp(head, "RIFF", 4) != 0;
    }
    return true;
}

bool ScrambleWaveHeader(const WCHAR* path, bool scramble) {
    // XOR with the same key both masks and restores, so a second pass would undo the first; this
    // test makes repeated calls harmless. 'R' (0x52) with 'M' (0x4D) gives 0x1F, and 0x1F with
    // 0x4D gives 0x52 again.
    if (IsWaveHeaderScrambled(path) == scramble) return true;
    uint8_t header[kWorkWaveHeaderBytes];
    size_t count = 0;
    if (FILE* file = UniFOpen(path, u"rb")) {
        count = fread(header, 1, sizeof header, file);
        fclose(file);
    }
    for (size_t i = 0; i < count; ++i) header[i] ^= static_cast<uint8_t>(kHeaderKey[i]);
    // Opened for update because "wb" would empty the file and lose the audio behind the header.
    FILE* file = UniFOpen(path, u"rb+");
    if (!file) return false;
    if (fseek(file, 0, SEEK_SET) != 0) {
        g_errorBlock.number = 0;
        LoadLibraryText(IDS_FILE_NOT_SEEKED, g_errorBlock.message, 252);
    }
    fwrite(header, 1, count, file);
    fclose(file);
    return true;
}

bool TrackWorkWavePath(int32_t track, WCHAR* out) {
    out[0] = 0;
    // g_currentTrack can itself be negative when there is no track, hence the second test.
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return false;
    // The file belongs to the source track, so tracks naming the same source share it, and a
    // change made through one affects the others.
    const uint8_t source = g_tracks[track].sourceTrack;
    if (source == kNoSourceTrack) return false;
    WCHAR name[16];
    TrackWorkFileNameCopy(source, u"fw", 0, name);
    return SharedPath(out, name);
}

namespace {
bool SetCurrentTrackWaveScrambled(bool scramble) {
    WCHAR path[MAX_PATH];
    if (!TrackWorkWavePath(-1, path)) return false;
    // Without this test a missing file would pass as already scrambled, and the call would report
    // success.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
    return ScrambleWaveHeader(path, scramble);
}
}  // namespace

bool ScrambleTrackWave() {
    return SetCurrentTrackWaveScrambled(true);
}
bool RestoreTrackWave() {
    return SetCurrentTrackWaveScrambled(false);
}

namespace {

// Restores the header for the span of one access and puts back the state it
// was found in.
class PlainHeaderWhile {
public:
    // Keeps the pointer, not a copy, so the path must outlive the object; the callers declare
    // their path buffer first.
    explicit PlainHeaderWhile(const WCHAR* path)
        : path_(path), scrambled_(IsWaveHeaderScrambled(path)) {
        if (scrambled_) ScrambleWaveHeader(path_, false);
    }
    // Runs on every return path of the caller. The caller has to close its own stream before that,
    // as the header is rewritten through a separate one.
    ~PlainHeaderWhile() {
        if (scrambled_) ScrambleWaveHeader(path_, true);
    }
    PlainHeaderWhile(const PlainHeaderWhile&) = delete;
    PlainHeaderWhile& operator=(const PlainHeaderWhile&) = delete;

private:
    const WCHAR* path_;
    bool scrambled_;
};

// Stores the value lowest byte first at a file offset. The seek also meets C's rule that a stream
// must be repositioned between reading and writing.
bool Put32(FILE* file, uint32_t at, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return fseek(file, static_cast<long>(at), SEEK_SET) == 0 && fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

// Moves the current track's audio from fromByte on into out and shortens the file. fromByte counts
// from the first data byte, not from the start of the file. True with an empty out means there was
// nothing to cut.
bool TakeTrackWaveTail(uint32_t fromByte, std::vector<uint8_t>* out) {
    out->clear();
    WCHAR path[MAX_PATH];
    if (!TrackWorkWavePath(-1, path)) return false;
    PlainHeaderWhile plain(path);
    WaveFileReader reader;
    if (wioFileOpen(&reader, path) != WIO_OK) return false;
    const uint32_t dataOffset = reader.dataOffset;
    const uint32_t dataSize = reader.dataSize;
    const uint32_t dataSizeOffset = reader.dataSizeOffset;
    const uint32_t factOffset = reader.factOffset;
    const uint32_t bits = reader.format->wBitsPerSample;
    const uint32_t sampleBytes = std::max<uint32_t>(1, reader.format->nBlockAlign);
    CloseWaveFileReader(&reader);
    // Rounds down to a whole frame: 1001 becomes 1000 with 2-byte frames.
    fromByte -= fromByte % sampleBytes;
    if (fromByte >= dataSize) return true;
    FILE* file = UniFOpen(path, u"rb+");
    if (!file) return false;
    out->resize(dataSize - fromByte);
    // The tail is read before anything is changed, so a failed read leaves the file as it was.
    // With data at 56, a cut at 1000 and 16 bits, the data size becomes 1000, the count 1000 * 8 /
    // 16 = 500, the RIFF size 56 + 1000 - 8 = 1048 and the file length 1056.
    bool ok = fseek(file, static_cast<long>(dataOffset + fromByte), SEEK_SET) == 0 &&
              fread(out->data(), 1, out->size(), file) == out->size();
    // Sizes first: a file cut short of its data would not open at all.
    ok = ok && Put32(file, dataSizeOffset, fromByte) &&
         (factOffset == 0xFFFFFFFF || !bits || Put32(file, factOffset, fromByte * 8 / bits)) &&
         Put32(file, 4, dataOffset + fromByte - 8) && fflush(file) == 0 &&
         _chsize_s(_fileno(file), int64_t(dataOffset) + fromByte) == 0;
    fclose(file);
    if (!ok) out->clear();
    return ok;
}

// Adds bytes to the current track's audio at atByte, filling a gap before it with silence, and
// returns the new data size, or -1 on failure.
int64_t AppendTrackWave(uint32_t atByte, const uint8_t* bytes, uint32_t count) {
    WCHAR path[MAX_PATH];
    if (!TrackWorkWavePath(-1, path)) return -1;
    PlainHeaderWhile plain(path);
    WaveFileReader reader;
    if (wioFileOpen(&reader, path) != WIO_OK) return -1;
    const uint32_t dataOffset = reader.dataOffset;
    const uint32_t dataSize = reader.dataSize;
    const uint32_t dataSizeOffset = reader.dataSizeOffset;
    const uint32_t factOffset = reader.factOffset;
    const uint32_t bits = reader.format->wBitsPerSample;
    const uint32_t sampleBytes = std::max<uint32_t>(1, reader.format->nBlockAlign);
    CloseWaveFileReader(&reader);
    FILE* file = UniFOpen(path, u"rb+");
    if (!file) return -1;
    // Existing audio is not overwritten. With 1000 bytes held and 2-byte frames, atByte 1501 gives
    // 1500 and so 500 bytes of silence; atByte 600 gives 1000, and the new bytes follow directly.
    const uint32_t at = std::max(dataSize, atByte - atByte % sampleBytes);
    uint64_t written = 0;
    // Writing starts right behind the present data, so the data chunk must be the last in the
    // file, as Open lays it out.
    bool ok = fseek(file, static_cast<long>(dataOffset + dataSize), SEEK_SET) == 0;
    // Eight-bit PCM is unsigned with its middle at 128; wider samples rest at 0.
    const std::vector<uint8_t> silence(64 * 1024, bits == 8 ? 128 : 0);
    for (uint32_t left = at - dataSize; ok && left > 0;) {
        const size_t step = std::min<size_t>(left, silence.size());
        const size_t done = fwrite(silence.data(), 1, step, file);
        written += done;
        ok = done == step;
        left -= static_cast<uint32_t>(done);
    }
    if (ok && count > 0) {
        const size_t done = fwrite(bytes, 1, count, file);
        written += done;
        ok = done == count;
    }
    // A short write (a full disk) keeps whole samples and sizes that match.
    written -= written % sampleBytes;
    // If 1001 bytes reached the disk with 2-byte frames, 1000 are counted and the odd byte stays
    // outside the stated size.
    const uint32_t newSize = dataSize + static_cast<uint32_t>(written);
    fflush(file);
    // Patched even after a short write, so that the samples that did arrive can be read, and after
    // the audio, so that the header keeps describing the old length until then.
    bool patched = Put32(file, dataSizeOffset, newSize);
    if (factOffset != 0xFFFFFFFF && bits)
        patched = Put32(file, factOffset, newSize * 8 / bits) && patched;
    // patched stands last so that this write is still tried when an earlier one failed.
    patched = Put32(file, 4, dataOffset + newSize - 8) && patched;
    fclose(file);
    // A short write returns -1 although the file may have grown, so the caller cannot take -1 to
    // mean unchanged.
    return ok && patched ? int64_t(newSize) : -1;
}
