// Shortening a track's audio work file for a cut.  The file is never edited
// in place: the shortened copy is written beside it and renamed over it only
// when complete, so a failure at any point leaves the old audio whole.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "score/doc/safe_write.h"
#include "trackview/time_edits.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace {

// Cuts a range of frames out of the current track's wave file. CutWaveRange turns the frames into
// sample positions, and under the track file mutex reads the wave's layout, has WriteShortened
// build the new file through CopyBytes, and swaps it in. The small guard classes undo each step on
// every return path, in reverse order of declaration: reader closed, header scrambled again, mutex
// released. Without a mutex handle the lock does nothing.
class TrackFileLock {
public:
    TrackFileLock() {
        if (g_trackFileMutex) WaitForSingleObject(g_trackFileMutex, INFINITE);
    }
    ~TrackFileLock() {
        if (g_trackFileMutex) ReleaseMutex(g_trackFileMutex);
    }
    TrackFileLock(const TrackFileLock&) = delete;
    TrackFileLock& operator=(const TrackFileLock&) = delete;
};

// Puts the header back in its scrambled form at every exit when it was
// restored for the cut.
class ScrambleOnExit {
public:
    explicit ScrambleOnExit(bool restored) : restored_(restored) {}
    ~ScrambleOnExit() {
        if (restored_) ScrambleTrackWave();
    }
    ScrambleOnExit(const ScrambleOnExit&) = delete;
    ScrambleOnExit& operator=(const ScrambleOnExit&) = delete;

private:
    bool restored_;
};

class ReaderCloser {
public:
    // Holds a reference, so the reader has to be declared first and outlive this object.
    explicit ReaderCloser(WaveFileReader& reader) : reader_(reader) {}
    ~ReaderCloser() { CloseWaveFileReader(&reader_); }
    ReaderCloser(const ReaderCloser&) = delete;
    ReaderCloser& operator=(const ReaderCloser&) = delete;

private:
    WaveFileReader& reader_;
};

void Put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
    if (at + 4 > bytes.size()) return;
    // The low byte goes first, as RIFF fields require: 0x00012345 is stored as 45 23 01 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Only the source is positioned; output goes wherever the target stands, so the order of calls
// sets the layout of the new file. A source that ends early counts as failure.
bool CopyBytes(FILE* from, FILE* to, uint64_t offset, uint64_t count, size_t block) {
    if (count == 0) return true;
    if (fseek(from, static_cast<long>(offset), SEEK_SET) != 0) return false;
    std::vector<uint8_t> buffer(std::max<size_t>(block, 1));
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        if (fread(buffer.data(), 1, want, from) != want) return false;
        if (fwrite(buffer.data(), 1, want, to) != want) return false;
        count -= want;
    }
    return true;
}

// Writes the shortened file to fresh: the header with the new sizes, the
// samples before a and those from b on.
bool WriteShortened(const WCHAR* path, WCHAR* fresh, const WaveFileReader& reader, uint32_t a,
                    uint32_t b, uint32_t sampleBytes, uint32_t newDataSize, uint32_t bits) {
    FILE* source = File_Open(path, FILE_READ, true);
    if (!source) return false;
    FILE* target = SafeWrite_CreateTemporary(fresh, path);
    if (!target) {
        WCHAR prefix[64];
        LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
        WCHAR text[512];
        if (FormatText(text, 512, u"%s%s", prefix, fresh) < 0) text[0] = 0;
        ShowError(text);
        File_Close(source);
        return false;
    }
    // Everything ahead of the samples is copied, so other chunks there survive. Chunks behind the
    // samples are not carried over.
    std::vector<uint8_t> header(reader.dataOffset);
    bool ok = fread(header.data(), 1, header.size(), source) == header.size();
    if (ok) {
        // The RIFF size leaves out its own first 8 bytes: a data offset of 44 and 1000 bytes of
        // samples give 1036.
        Put32(header, 4, reader.dataOffset + newDataSize - 8);
        Put32(header, reader.dataSizeOffset, newDataSize);
        // 0xFFFFFFFF means the file has no fact field to update. A bit depth of zero stores 0
        // instead of dividing by it.
        if (reader.factOffset != 0xFFFFFFFF)
            Put32(header, reader.factOffset, bits ? newDataSize * 8 / bits : 0);
        ok = fwrite(header.data(), 1, header.size(), target) == header.size();
    }
    const size_t second = static_cast<size_t>(reader.format->nSamplesPerSec) * sampleBytes;
    const uint64_t tailFrom = static_cast<uint64_t>(reader.dataOffset) + uint64_t(b) * sampleBytes;
    // With 1000 bytes of data in 2-byte units, cutting 100 to 200 leaves 800: 200 bytes before the
    // cut and 600 from byte 400 on.
    const uint64_t tailBytes = static_cast<uint64_t>(newDataSize) - uint64_t(a) * sampleBytes;
    ok = ok && CopyBytes(source, target, reader.dataOffset, uint64_t(a) * sampleBytes, second) &&
         CopyBytes(source, target, tailFrom, tailBytes, second);
    // The flush comes before ok in the test, so it runs even after a failed copy. Buffered data
    // may fail to reach the disk only here or at the close, so both results count.
    ok = fflush(target) == 0 && ok;
    File_Close(source);
    ok = File_Close(target) == nullptr && ok;
    if (!ok) SafeWrite_Abandon(fresh);
    return ok;
}

}  // namespace

bool CutWaveRange(int32_t start, int32_t count) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    const TrackRecord& track = g_tracks[g_currentTrack];
    // A track with no work file, or one whose sourceTrack is another track, has nothing to cut
    // here and counts as success.
    if ((track.flags & kTrackNoWorkFile) || track.sourceTrack != g_currentTrack) return true;
    if (start < 0 || count <= 0) return true;
    const uint32_t rate = track.waveFormat.nSamplesPerSec;
    // The cast truncates, so the added 0.5001 rounds to the nearest sample. Both ends are
    // converted from absolute frames rather than from a length, so rounding does not shift the end
    // of the cut.
    const uint32_t a =
        static_cast<uint32_t>(FramesToSeconds(static_cast<uint32_t>(start), -1) * rate + 0.5001);
    const uint32_t b = static_cast<uint32_t>(
        FramesToSeconds(static_cast<uint32_t>(start + count), -1) * rate + 0.5001);

    WCHAR path[MAX_PATH];
    if (!TrackWorkWavePath(g_currentTrack, path)) return false;
    WCHAR fresh[MAX_PATH];

    uint32_t newDataSize = 0;
    {
        TrackFileLock lock;
        const bool restored = IsWaveHeaderScrambled(path) && RestoreTrackWave();
        // Declared after the lock and before the reader's guard, so the header is scrambled again
        // once the reader is closed but while the mutex is still held. After a successful swap
        // that applies to the new file.
        ScrambleOnExit scramble(restored);
        WaveFileReader reader{};
        if (wioFileOpen(&reader, path) != WIO_OK) return false;
        ReaderCloser closer(reader);
        const uint32_t bits = reader.format->wBitsPerSample;
        const uint32_t sampleBytes = std::max<uint32_t>(reader.format->nBlockAlign, 1);
        const uint32_t stored = reader.dataSize / sampleBytes;
        uint32_t end = FrameToSample(track.frameCount);
        // While recording or opening audio, the end comes from the bytes captured so far instead
        // of the track's frame count.
        if ((g_isRecording || g_isOpeningAudio) && bits) end = g_capturedBytes * 8 / bits;
        end = std::min(end, stored);
        const uint32_t from = std::min(a, end);
        // A cut running past the end is shortened: 900 to 1200 with an end of 1000 removes 900 to
        // 1000. One starting beyond the end removes nothing, though the file is still rewritten.
        const uint32_t to = std::clamp(b, from, end);
        newDataSize = reader.dataSize - (to - from) * sampleBytes;
        // The reader's handle must be closed before the file can be replaced.
        if (reader.hmmio) {
            mmioClose(reader.hmmio, 0);
            // Cleared so that ReaderCloser does not meet a handle already closed. The rest of the
            // reader stays, since WriteShortened still uses its format and offsets.
            reader.hmmio = nullptr;
        }
        if (!WriteShortened(path, fresh, reader, from, to, sampleBytes, newDataSize, bits))
            return false;
        if (!ReplaceWithNewFile(path, fresh)) return false;
    }
    // Reached only after the swap, so a failed cut leaves the byte count as it was. The guards
    // have already run, so the overview is computed without this function holding the mutex.
    g_capturedBytes = newDataSize;
    ComputeWaveOverview();
    return true;
}
