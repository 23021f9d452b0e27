// Writing the project document (newest form, version 66).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/io/contour_io.h"
#include "model/io/note_io.h"
#include "model/io/project_format.h"
#include "model/project.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "score/doc/safe_write.h"
#include "score/score_session.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

using namespace project_format;

namespace {

// Which notes a list stores: every note with a pitch and, outside undo mode,
// whose first contour (if any) has harmonics.
bool IsStored(const NoteRecord& note, bool undoMode) {
    if (note.chordCount < 1) return false;
    if (undoMode) return true;
    const NoteContour* contour = note.chord[0].contour;
    return !contour || contour->harmonicCount >= 1;
}

// Both the count byte in body and the progress divisor in notes use this capped value. A track
// with no lists never reaches notes, so that division never sees zero.
uint8_t StoredListCount(const TrackRecord& track) {
    return std::min<uint8_t>(track.noteListCount, kMaxNoteLists);
}

// With g_singleNoteList set, every index resolves to list 0. A track that declares three lists
// then stores list 0 three times, which keeps the number of lists in line with the count byte.
const NoteList& StoredList(const TrackRecord& track, int list) {
    return track.noteLists[g_singleNoteList ? 0 : list];
}

// Size of the track's audio work file; 0 when it has none or it cannot be
// opened.  The caller holds the work-file lock.
int64_t WorkAudioSize(uint32_t track) {
    if (g_tracks[track].flags & kTrackNoWorkFile) return 0;
    WCHAR path[MAX_PATH];
    if (!WorkFilePath(path, static_cast<int32_t>(track), u"fw")) return 0;
    FILE* file = UniFOpen(path, u"rb");
    if (!file) return 0;
    const int64_t size = File_GetSize(file);
    fclose(file);
    return size > 0 ? size : 0;
}

// Holds g_trackFileMutex for the length of a scope, so early returns release it too. A null mutex
// means no locking at all. The handle is copied so that the destructor releases exactly what the
// constructor waited for.
class WorkFileLock {
public:
    WorkFileLock() : mutex_(g_trackFileMutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~WorkFileLock() {
        if (mutex_) ReleaseMutex(mutex_);
    }

private:
    HANDLE mutex_;
};

// A rough byte count for the free-space test, not the exact file size. One track with 10 bars and
// 100 notes in list 0 gives 163880 + 407200 + 320, plus the fixed 16384, so 587784 before audio.
uint64_t SpaceEstimate(bool withAudio) {
    uint64_t bytes = 0;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const TrackRecord& track = g_tracks[t];
        // Widened to 64 bits before multiplying, so large counts do not wrap.
        bytes += static_cast<uint64_t>(std::min<uint32_t>(track.barCount, kMaxBars)) * 16388 +
                 static_cast<uint64_t>(track.noteLists[0].count) * 4072 + 320;
    }
    if (withAudio) {
        WorkFileLock lock;
        for (uint32_t t = 0; t < g_trackCount; ++t)
            bytes += static_cast<uint64_t>(WorkAudioSize(t)) + 60;
    }
    return bytes + 16384;
}

// The folder part of path (everything before the last backslash).
void FolderOf(const WCHAR* path, WCHAR* folder) {
    Text_Copy(folder, MAX_PATH, path);
    // A path without a backslash stays whole, while "C:\songs\a.x" becomes "C:\songs".
    WCHAR* slash = nullptr;
    for (WCHAR* c = folder; *c; ++c)
        if (*c == u'\\') slash = c;
    if (slash) *slash = 0;
}

// Serialises the project into out_ and moves it to stream_ in portions. The caller opens and
// closes the stream and must drop the file when write returns false, because part of it may
// already be on disk by then.
class ProjectWriter {
public:
    ProjectWriter(FILE* stream, bool quiet, bool backupHeader, bool undoMode,
                  TransferDisplay& display)
        : stream_(stream),
          quiet_(quiet),
          backupHeader_(backupHeader),
          undoMode_(undoMode),
          display_(display) {}

    // The order here is the file layout: header, the names of all tracks, one body per track,
    // trailer. Moving a step changes the format.
    bool write() {
        header();
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            out_.zeros(16);
            WriteWideLine(out_, g_tracks[t].name, kTrackNameLength);
        }
        if (!flush()) return false;
        for (uint32_t t = 0; t < g_trackCount; ++t)
            if (!body(t)) return false;
        trailer();
        return flush();
    }

private:
    // A failure sticks: ok_ is never set back to true, so a later flush that succeeds still
    // reports false.
    bool flush() {
        if (!out_.flushTo(stream_)) ok_ = false;
        return ok_;
    }

    void header() {
        const char* text = backupHeader_ ? kBackupHeader : kProjectHeader;
        // The extra byte stores the terminating zero as part of the header.
        out_.raw(text, std::strlen(text) + 1);
        out_.raw(kProductName, sizeof kProductName);
        out_.u8(static_cast<uint8_t>(kNewestProjectVersion));
        if (backupHeader_) {
            const int32_t clock = Clock_Centiseconds();
            // The filler has a fixed length but its content depends on the clock. With a clock of
            // 1000 the first three bytes are 0, 232 and 208, the low bytes of 0, 1000 and 2000.
            for (int32_t k = 0; k < kBackupFillerBytes; ++k)
                out_.u8(static_cast<uint8_t>(k * clock));
        }
        out_.u32(g_trackCount);
        out_.u32(kContourFormat);
    }

    // Two passes are needed because the count precedes the records. Both use IsStored with the
    // same mode, so the count matches the records that follow; a change to the filter must reach
    // both.
    bool notes(uint32_t t, int list) {
        const TrackRecord& track = g_tracks[t];
        const NoteList& notes = StoredList(track, list);
        uint32_t stored = 0;
        for (uint32_t i = 0; i < notes.count; ++i) stored += IsStored(notes.notes[i], undoMode_);
        out_.u32(stored);
        const uint32_t lists = StoredListCount(track);
        for (uint32_t i = 0; i < notes.count; ++i) {
            // Integer percentage built from track, list and note shares. With 2 tracks of 2 lists
            // each, track 1, list 1, note 48 of 100 stored gives 12 + 25 + 50 = 87. The test on
            // stored prevents a division by zero when a list has notes but none qualify.
            if (!quiet_ && i % 16 == 0 && stored > 0)
                display_.percent(static_cast<int32_t>(i * 100 / g_trackCount / stored / lists +
                                                      list * 100 / g_trackCount / lists +
                                                      t * 100 / g_trackCount));
            if (!IsStored(notes.notes[i], undoMode_)) continue;
            WriteNoteRecord(out_, &notes.notes[i], undoMode_);
            // Emptying the buffer at 1 MiB keeps a long list from piling up in memory as a whole.
            if (out_.size() >= (1u << 20) && !flush()) return false;
        }
        out_.u32(notes.listValue);
        return true;
    }

    // Writes a 32-bit length followed by that many bytes of the work file. The lock spans both
    // measuring and copying. A missing or unopenable work file is not an error: it is stored as
    // length 0.
    bool embeddedAudio(uint32_t t) {
        WorkFileLock lock;
        FILE* source = nullptr;
        int64_t size = 0;
        if (!(g_tracks[t].flags & kTrackNoWorkFile)) {
            WCHAR path[MAX_PATH];
            if (WorkFilePath(path, static_cast<int32_t>(t), u"fw")) source = UniFOpen(path, u"rb");
            if (source) size = std::max<int64_t>(File_GetSize(source), 0);
        }
        if (size > 0xFFFFFFFFll) size = 0;  // cannot be stored
        out_.u32(static_cast<uint32_t>(size));
        // File_Copy writes straight to stream_ and bypasses out_, so the buffered fields, the
        // length included, must go out first or the audio would land ahead of them.
        bool copied = flush();
        if (copied && size > 0) copied = File_Copy(stream_, source, size) == 1;
        if (source) fclose(source);
        if (!copied) ok_ = false;
        return copied;
    }

    // Field order and widths are the format itself, so the zero runs have to keep their sizes as
    // well.
    bool body(uint32_t t) {
        const TrackRecord& track = g_tracks[t];
        const uint8_t lists = StoredListCount(track);
        out_.u8(lists);
        for (int l = 0; l < lists; ++l)
            if (!notes(t, l)) return false;
        out_.zeros(3 + 4 + 4);
        const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
        out_.u32(bars);
        for (uint32_t b = 0; b < bars; ++b) {
            out_.f32(track.barEnd[b]);
            uint64_t mark;
            // The eight bytes are taken as a bit pattern and stored low word first:
            // 0x1122334455667788 goes out as 0x55667788, then 0x11223344. secondsPerFrame below is
            // split the same way.
            std::memcpy(&mark, &track.barMark[b], sizeof mark);
            out_.u32(static_cast<uint32_t>(mark));
            out_.u32(static_cast<uint32_t>(mark >> 32));
        }
        out_.f32(track.barOrigin);
        // Writes the whole array, including whatever follows the terminator, so this field has the
        // same length for every track.
        for (WCHAR unit : track.name) out_.u16(unit);
        out_.u8(static_cast<uint8_t>(track.keySignature));
        out_.u16(track.timeSigNumerator);
        out_.u16(track.timeSigDenominator);
        out_.u8(track.timeSigSymbol);
        out_.u16(track.instrumentId);
        out_.zeros(20 + 4);
        uint64_t seconds;
        std::memcpy(&seconds, &track.secondsPerFrame, sizeof seconds);
        out_.u32(static_cast<uint32_t>(seconds));
        out_.u32(static_cast<uint32_t>(seconds >> 32));
        out_.u32(track.hopSamples);
        out_.u32(0);
        out_.u32(track.frameCount);
        out_.f32(track.binWidthHz);
        out_.f32(track.fineStepHz);
        out_.f32(track.lowHz);
        out_.f32(track.highHz);
        out_.u32(track.setupHopSamples);
        out_.u32(0);
        waveFormat(track.waveFormat);
        out_.zeros(2);
        out_.u8(track.flags);
        // A track owns its audio when sourceTrack is its own index. Any other track gets the
        // kNoSourceTrack marker and no audio field.
        const bool ownAudio = track.sourceTrack == t;
        out_.u8(ownAudio ? static_cast<uint8_t>(t) : kNoSourceTrack);
        // The reader takes the audio field of every own-audio track of a
        // project (not backup, not undo) file; a quiet save stores it empty,
        // so that its file reads back.
        if (!backupHeader_ && !undoMode_ && ownAudio) {
            if (quiet_)
                out_.u32(0);
            else if (!embeddedAudio(t))
                return false;
        }
        out_.u8(kNoCompanionBlock);
        out_.u32(0);
        out_.u16(kInstrumentSlotsStored);
        for (const InstrumentSlot& slot : track.instrumentSlots) {
            out_.u8(slot.state);
            out_.u32(slot.value);
        }
        return flush();
    }

    // Written field by field, 18 bytes in total, for both the track formats and the one in the
    // trailer.
    void waveFormat(const WAVEFORMATEX& format) {
        out_.u16(format.wFormatTag);
        out_.u16(format.nChannels);
        out_.u32(format.nSamplesPerSec);
        out_.u32(format.nAvgBytesPerSec);
        out_.u16(format.nBlockAlign);
        out_.u16(format.wBitsPerSample);
        out_.u16(format.cbSize);
    }

    void trailer() {
        out_.u32(g_keySignatureChanged ? 1 : 0);
        // Tells whether a wave format follows further down. This test and the later one on
        // g_waveFormat must agree, or all fields after it shift by 18 bytes.
        out_.u32(g_waveFormat ? 0xFFFFFFFFu : 0);
        for (uint32_t word : g_audioInputState.words) out_.u32(word);
        out_.zeros(12);
        out_.f32(g_waveviewState.first);
        for (uint32_t word : g_waveviewState.words) out_.u32(word);
        if (g_waveFormat) waveFormat(*g_waveFormat);
        out_.u32(static_cast<uint32_t>(g_songTempo));
        for (int line = 0; line < 3; ++line) WriteWideLine(out_, u"", 0);
        out_.u32(1);
        out_.u32(g_playbackMode);
        out_.u32(g_scaleMode);
        out_.u32(g_noteMode);
        const float scroll = g_trackViewScrollX;
        // Converting a NaN, an infinity or an out-of-range float to int32_t is undefined, so those
        // become 0. 150.7 is stored as 150 and 3e9 as 0.
        out_.i32(std::isfinite(scroll) && std::fabs(scroll) < 2e9f ? static_cast<int32_t>(scroll)
                                                                   : 0);
        out_.i32(g_trackViewScrollY);
        out_.f32(g_trackViewZoom);
        // One zero word per track plus one more: 3 tracks give 16 bytes.
        out_.zeros(4 * static_cast<size_t>(g_trackCount) + 4);
        out_.f32(g_noteFilterThreshold);
        out_.u32(32);
        out_.u32(0);
        out_.u8(1);
        out_.u8(1);
    }

    FILE* stream_;
    bool quiet_;
    bool backupHeader_;
    bool undoMode_;
    TransferDisplay& display_;
    RecordWriter out_;
    bool ok_ = true;
};

}  // namespace

// Builds the project in a temporary file and puts it in place of path only after writing and
// closing have succeeded, so a failed write leaves the previous document alone. Returns false at
// once, without a message, while recording is active.
bool WriteProject(const WCHAR* path, BOOL quiet, BOOL backupHeader, BOOL undoMode) {
    if (g_isRecording || g_midiRecording) return false;
    const bool showing = !undoMode && !quiet;
    bool written = false;
    {
        // The enclosing block ends the display and the model lock before the closing error message
        // is shown.
        TransferDisplay display(showing, kMessageSaving);
        ModelLock lock(!undoMode);
        const int32_t started = Clock_Centiseconds();
        // Quiet and undo saves embed no audio, so the estimate leaves it out for them.
        const uint64_t needed = SpaceEstimate(!quiet && !undoMode);
        WCHAR folder[MAX_PATH];
        FolderOf(path, folder);
        WCHAR fresh[MAX_PATH];
        FILE* stream = nullptr;
        // The message gives the need in whole MiB, rounded down but at least 1, so 587784 bytes is
        // reported as 1.
        if (Disk_FreeSpace(folder) < needed) {
            // An unknown free space (0) counts as too little.
            if (!undoMode)
                ShowMessageId(kMessageLowDiskSpace,
                              static_cast<int>(std::max<uint64_t>(1, needed >> 20)));
        } else if (!(stream = SafeWrite_CreateTemporary(fresh, path))) {
            if (!undoMode) ShowCannotOpen(path);
        } else {
            if (g_fileBufferCount < 8) File_AttachBuffer(stream, kStreamBufferBytes, FILE_WRITE);
            ProjectWriter writer(stream, quiet, backupHeader, undoMode, display);
            written = writer.write();
            // Buffered data may reach the disk only on closing, so an error here fails the save.
            // Closing also has to come before the temporary file is replaced or abandoned, since
            // Windows normally refuses to rename or delete an open file.
            if (File_Close(stream)) written = false;
            if (!written)
                SafeWrite_Abandon(fresh);
            else
                written = ReplaceWithNewFile(path, fresh);
            // Only a visible save changes the document's identity. Quiet and undo saves leave the
            // saved flag, path, title and recent files untouched.
            if (written && showing) {
                // The document now holds every change: closing may go on.
                g_projectSaved = 1;
                Text_Copy(g_documentPath, MAX_PATH, path);
                StripPathAndExtension(g_documentTitle, path);
                AddRecentFile(path);
                if (!g_midiDeviceMode) {
                    if (g_captionKind == 0) g_captionKind = 1;
                    UpdateWaveviewCaption();
                }
            }
        }
        lock.release();
        TraceElapsed(u"Save", started);
    }
    // This comes in addition to the more specific disk-space or cannot-open message, if one was
    // shown.
    if (!written && showing) ShowMessageId(kMessageSaveProblem);
    return written;
}
