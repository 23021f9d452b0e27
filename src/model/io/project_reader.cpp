// Reading the project document, versions 40 to 66.
//
// The reader never trusts a count or a length from the file: bar and list
// counts beyond their arrays, embedded data longer than the file, divisors and
// indexes out of range, a file that ends early - each stops the read with
// message 10484.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/track_document.h"
#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "engine/analysis_setup.h"
#include "engine/post_passes.h"
#include "engine/wave_open.h"
#include "model/bars.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/io/contour_io.h"
#include "model/io/note_io.h"
#include "model/io/project_format.h"
#include "model/project.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "score/score_session.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

using namespace project_format;

namespace {

// Version gates of the layout.
constexpr int32_t kPartBuffersVersion = 41;   // zero word after the lists
// Below this version a track block holds one list without a count; legacyLists picks up the count
// and the list values further on.
constexpr int32_t kListCountVersion = 42;     // list count byte, listValue words
constexpr int32_t kSecondWordVersion = 44;    // second word after the lists
constexpr int32_t kTrailerLinesVersion = 45;  // three wide lines in the trailer
constexpr int32_t kExtensionVersion = 49;     // trailer extension length
constexpr int32_t kClosingBytesVersion = 50;  // two closing bytes
constexpr int32_t kAfterReadVersion = 58;     // frame extension and phases after reading
constexpr int32_t kPruneBelowVersion = 61;    // masked parts pruned below this
constexpr int32_t kTrackHeaderVersion = 59;   // track headers
constexpr int32_t kHeaderWordVersion = 63;    // extra word in each track header
constexpr int32_t kLegacyBlockVersion = 64;   // per-track block after the lists

// Frame periods and hops beyond these are damage (a hop of 4096 samples at
// 8000 Hz is half a second).
constexpr double kLargestFramePeriod = 10.0;
constexpr uint32_t kLargestHop = 1u << 20;

// The smallest a stored note can be (a record without chord entries or parts).
constexpr uint64_t kSmallestNoteRecord = 64;

struct Header {
    bool isProject = false;
    int32_t version = 0;
    uint32_t trackCount = 0;
    uint32_t contourFormat = 0;
};

enum class HeaderCheck { Good, Damaged, Newer };

// Reads the identifying text, a second text that is passed over, the version byte and then, for a
// layout this program knows, the track count and format word. The Newer answer comes before those
// two words, since a later layout may hold something else there. The model is not touched.
HeaderCheck ReadHeader(RecordReader& in, bool backupExpected, Header& header) {
    char text[257] = {};
    int32_t length = 0;
    for (; length < 256; ++length) {
        text[length] = static_cast<char>(in.u8());
        if (!in.ok() || text[length] == 0) break;
    }
    if (!in.ok() || std::strcmp(text, backupExpected ? kBackupHeader : kProjectHeader) != 0)
        return HeaderCheck::Damaged;
    header.isProject = !backupExpected;
    for (int32_t i = 0; i < 256 && in.ok() && in.u8() != 0; ++i) {
    }
    header.version = in.u8();
    if (!in.ok() || header.version < kOldestProjectVersion) return HeaderCheck::Damaged;
    if (backupExpected) in.skip(kBackupFillerBytes);
    if (header.version > kNewestProjectVersion) return HeaderCheck::Newer;
    header.trackCount = in.u32();
    header.contourFormat = in.u32();
    if (!in.ok() || header.trackCount > kMaxTracks) return HeaderCheck::Damaged;
    return HeaderCheck::Good;
}

// Copies count bytes of the file into a new file; false when they are not
// there or cannot be written.  A file that cannot be made is reported and
// its bytes are skipped.
bool CopyOut(RecordReader& in, const WCHAR* path, uint64_t count) {
    // Checked before the file is opened, so a size beyond the data creates no file.
    if (count > in.left()) return in.fail();
    FILE* file = File_Open(path, FILE_WRITE, false);
    if (!file) {
        ShowCannotOpen(path);
        // The skip leaves the reader at the next field, so the project can still be read without
        // this work file.
        return in.skip(count);
    }
    // A count of 2,621,440 goes through in pieces of 1,048,576, 1,048,576 and 524,288 bytes. With
    // a count of 0 the buffer is empty and the loop is not entered.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(count, 1u << 20)));
    bool written = true;
    while (count > 0 && written) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
        written = in.read(piece.data(), size) && fwrite(piece.data(), 1, size, file) == size;
        count -= size;
    }
    // A close that reports an error counts as a failed write, because buffered bytes may reach the
    // disk at that moment.
    if (File_Close(file)) written = false;
    return written;
}

// Walks the file once from behind the header: track headers, one block per track, trailer. Fields
// are consumed in file order even when their value is not wanted, since the running position alone
// says where the next one starts. A failed step marks the stream reader as failed and returns
// false up through read; tracks made before that stay in the model. The view settings wait in the
// members until FinishRead applies them. The stream reader, header and display passed in must
// outlive the object.
class ProjectReader {
public:
    ProjectReader(RecordReader& in, const Header& header, bool undoMode, bool keepWorkFiles,
                  TransferDisplay& display)
        : in_(in),
          header_(header),
          version_(header.version),
          undoMode_(undoMode),
          keepWorkFiles_(keepWorkFiles),
          display_(display) {}

    // True when the whole file was read.
    bool read(const WCHAR* path) {
        if (version_ >= kTrackHeaderVersion) {
            for (uint32_t t = 0; t < header_.trackCount; ++t) {
                // 12 bytes come before the name, or 16 from version 63 on. The name is dropped,
                // because the track block has its own.
                in_.skip(4 + 8 + (version_ >= kHeaderWordVersion ? 4 : 0));
                WCHAR name[kTrackNameLength];
                if (!ReadWideLine(in_, name, kTrackNameLength)) return damaged();
            }
        }
        const int32_t current = g_currentTrack;
        // Contours of a document are numbered from zero. In undo mode the entries bring contour
        // ids instead of contours, so the counter keeps its value.
        if (!undoMode_) g_contourIdCounter = 0;
        for (uint32_t t = 0; t < header_.trackCount; ++t) {
            g_currentTrack = static_cast<int32_t>(t);
            if (!track(t)) {
                g_currentTrack = current;
                return false;
            }
        }
        // Restored before the trailer, whose choice of note mode looks at the track that was
        // current.
        g_currentTrack = current;
        return trailer(path);
    }

    uint32_t tracksMade() const { return made_; }

private:
    // The result is false, so this can close a chain such as in_.ok() || damaged().
    bool damaged() {
        ShowMessageId(kMessageOpenProblem);
        return in_.fail();
    }

    // Reads one stored list into its slot. In single-list mode the stored lists share slot 0, so
    // the last one read is what remains.
    bool notes(uint32_t t, int list) {
        TrackRecord& track = g_tracks[t];
        NoteList& notes = track.noteLists[g_singleNoteList ? 0 : list];
        const uint32_t count = in_.u32();
        // Dividing the bytes left bounds the allocation below without overflow: 6400 bytes left
        // allow at most 100 notes.
        if (!in_.ok() || count > in_.left() / kSmallestNoteRecord) return damaged();
        // A list read twice (single-list mode) releases what it held.
        TrackRecord single{};
        // A throwaway track carrying this one list lets FreeTrackNotes release it without touching
        // the other lists. The real list is emptied right after, so no freed note stays reachable
        // through it.
        single.noteLists[0] = notes;
        single.noteListCount = 1;
        FreeTrackNotes(&single, undoMode_);
        notes = {};
        if (count > 0) {
            const size_t capacity = static_cast<size_t>(count) + 32;
            notes.notes = static_cast<NoteRecord*>(Model_Alloc(capacity * sizeof(NoteRecord)));
            if (!notes.notes) return damaged();
            notes.capacity = static_cast<uint32_t>(capacity);
        }
        const uint32_t lists = track.noteListCount;
        for (uint32_t i = 0; i < count; ++i) {
            // Progress is updated every 16 notes. With 2 tracks of 2 lists, index 16 of 32 notes
            // in list 1 of track 1 gives 12 + 25 + 50 = 87; the integer divisions round each share
            // down.
            if (!undoMode_ && i % 16 == 0)
                display_.percent(static_cast<int32_t>(i * 100 / header_.trackCount / count / lists +
                                                      list * 100 / header_.trackCount / lists +
                                                      t * 100 / header_.trackCount));
            NoteRecord& note = notes.notes[i];
            std::memset(&note, 0, sizeof note);
            // ReadNoteRecord shows 10484 itself and keeps nothing of a bad record.
            if (!ReadNoteRecord(in_, &note, version_, undoMode_, header_.contourFormat))
                return in_.fail();
            // Raised after each good note, so a failure leaves a count that covers complete
            // records.
            notes.count = i + 1;
        }
        if (version_ >= kListCountVersion) notes.listValue = in_.u32();
        return in_.ok() || damaged();
    }

    // Adds a track and fills it from one block. Counts are checked as they come; the flat run of
    // fields from barOrigin to sourceTrack is checked once at its end, through ok() and plausible.
    bool track(uint32_t t) {
        const uint32_t lists = version_ >= kListCountVersion ? in_.u8() : 1;
        if (!in_.ok() || lists > kMaxNoteLists) return damaged();
        // The new track goes to the end, so index equals t provided the model held no tracks
        // before the read. The methods notes, embeddedAudio and companion address g_tracks by t
        // and depend on this.
        const int32_t index =
            MVAddTrack(g_trackCount, static_cast<uint8_t>(lists), FALSE, keepWorkFiles_);
        if (index < 0) return damaged();
        ++made_;
        TrackRecord& track = g_tracks[index];
        track.flags &= static_cast<uint8_t>(~(kTrackLiveFed | kTrackNoWorkFile));
        for (uint32_t l = 0; l < lists; ++l)
            if (!notes(t, static_cast<int>(l))) return false;

        if (version_ >= kLegacyBlockVersion) {
            // A counted run of 10-byte records and a counted run of text lines are passed over;
            // 10ull keeps the product in 64 bits.
            const uint16_t records = in_.u16();
            in_.skip(10ull * records);
            const uint8_t lines = in_.u8();
            for (uint8_t k = 0; k < lines && in_.ok(); ++k) {
                WCHAR line[260];
                ReadWideLine(in_, line, 260);
            }
        }
        if (version_ >= kPartBuffersVersion && in_.u32() != 0) return damaged();
        if (version_ >= kSecondWordVersion) in_.skip(4);

        const uint32_t bars = in_.u32();
        if (!in_.ok() || bars > kMaxBars) return damaged();
        track.barCount = bars;
        for (uint32_t b = 0; b < bars; ++b) {
            track.barEnd[b] = in_.f32();
            // The double is stored as two words, low half first: 1.0 is 0x00000000, then
            // 0x3FF00000. The low half is read in its own statement because the order of two calls
            // within one expression is not fixed. The memcpy moves the bits without converting the
            // number.
            const uint64_t low = in_.u32();
            const uint64_t mark = low | static_cast<uint64_t>(in_.u32()) << 32;
            std::memcpy(&track.barMark[b], &mark, sizeof mark);
        }
        track.barOrigin = in_.f32();
        for (WCHAR& unit : track.name) unit = in_.u16();
        track.name[kTrackNameLength - 1] = 0;
        track.keySignature = static_cast<int8_t>(in_.u8());
        track.timeSigNumerator = in_.u16();
        track.timeSigDenominator = in_.u16();
        track.timeSigSymbol = in_.u8();
        track.instrumentId = in_.u16();
        in_.skip(20);
        track.notesDoneFrame = track.slicesReadyFrame = 0;
        in_.skip(4);
        const uint64_t low = in_.u32();
        const uint64_t seconds = low | static_cast<uint64_t>(in_.u32()) << 32;
        std::memcpy(&track.secondsPerFrame, &seconds, sizeof seconds);
        track.hopSamples = in_.u32();
        in_.skip(4);
        track.frameCount = in_.u32();
        track.binWidthHz = in_.f32();
        track.fineStepHz = in_.f32();
        track.lowHz = in_.f32();
        track.highHz = in_.f32();
        track.setupHopSamples = in_.u32();
        in_.skip(4);
        WAVEFORMATEX& format = track.waveFormat;
        format.wFormatTag = in_.u16();
        format.nChannels = in_.u16();
        format.nSamplesPerSec = in_.u32();
        format.nAvgBytesPerSec = in_.u32();
        format.nBlockAlign = in_.u16();
        format.wBitsPerSample = in_.u16();
        format.cbSize = in_.u16();
        in_.skip(2);
        track.flags = in_.u8();
        track.sourceTrack = in_.u8();
        if (!in_.ok() || !plausible(track)) return damaged();

        // Outside undo mode, a project document has the audio size word here for a track that is
        // its own source. Otherwise the marker byte comes next.
        if (!undoMode_ && header_.isProject && track.sourceTrack == t && !embeddedAudio(t))
            return false;
        const uint8_t marker = in_.u8();
        if (marker != kNoCompanionBlock && !companion(t)) return false;
        if (in_.u32() != 0) return damaged();
        // Cleared again, since the stored flags byte may have brought the bit back.
        track.flags &= static_cast<uint8_t>(~kTrackLiveFed);

        if (version_ < kListCountVersion) legacyLists(track);
        const uint16_t slots = in_.u16();
        // Runs to the larger of the two counts: surplus stored slots are passed over at 5 bytes
        // each (state byte and value word), and slots the file lacks get state 0xFF and value 0.
        for (uint32_t j = 0; j < std::max<uint32_t>(slots, kInstrumentSlotCount); ++j) {
            if (j >= kInstrumentSlotCount) {
                in_.skip(5);
            } else if (j < slots) {
                track.instrumentSlots[j].state = in_.u8();
                track.instrumentSlots[j].value = in_.u32();
            } else {
                track.instrumentSlots[j] = {0xFF, 0};
            }
        }
        return in_.ok() || damaged();
    }

    // Divisors and indexes the rest of the program relies on.
    bool plausible(const TrackRecord& track) const {
        if (track.timeSigDenominator == 0) return false;
        // Compared with the header's count, not g_trackCount, because a track may name a source
        // that is read after it.
        if (track.sourceTrack != kNoSourceTrack && track.sourceTrack >= header_.trackCount)
            return false;
        const double period = track.secondsPerFrame;
        // Both must be zero to pass here. A hop of 512 with period 0 fails below, and with a
        // period of 0.0116 it passes.
        if (period == 0 && track.hopSamples == 0) return true;  // no analysis parameters
        return std::isfinite(period) && period > 0 && period <= kLargestFramePeriod &&
               track.hopSamples > 0 && track.hopSamples <= kLargestHop;
    }

    bool embeddedAudio(uint32_t t) {
        const uint32_t size = in_.u32();
        if (!in_.ok() || size > in_.left()) return damaged();
        if (size == 0) return true;
        // The bytes are consumed even when no file is to be written, so that the marker byte is
        // found next.
        if (g_tracks[t].flags & kTrackNoWorkFile) return in_.skip(size) || damaged();
        WCHAR path[MAX_PATH];
        if (!WorkFilePath(path, static_cast<int32_t>(t), u"fw")) return in_.skip(size) || damaged();
        return CopyOut(in_, path, size) || damaged();
    }

    // Restores the track's sk and ssk files. Without the scaled form an entry is a size and that
    // many raw bytes. In the scaled form the order is size, sample count, the raw bytes, scale,
    // then one byte per sample, which is widened to 16 bits on the way out. In both forms a size
    // of 0 ends the entry.
    bool companion(uint32_t t) {
        const bool scaled = header_.contourFormat & kFormatCompanionBytes;
        // The "sk" entry is absent under format bit 0x080; "ssk" always follows.
        const bool withSk = !(header_.contourFormat & kFormatNoCompanion);
        for (const WCHAR* extension : {u"sk", u"ssk"}) {
            // The second letter tells the entries apart: k in sk, s in ssk.
            if (extension[1] == u'k' && !withSk) continue;
            const uint32_t size = in_.u32();
            if (!in_.ok() || size > in_.left()) return damaged();
            if (size == 0) continue;
            WCHAR path[MAX_PATH];
            const bool named = WorkFilePath(path, static_cast<int32_t>(t), extension);
            if (!scaled) {
                if ((g_tracks[t].flags & kTrackNoWorkFile) || !named) {
                    if (!in_.skip(size)) return damaged();
                } else if (!CopyOut(in_, path, size)) {
                    return damaged();
                }
                continue;
            }
            const uint32_t count = in_.u32();
            if (!in_.ok()) return damaged();
            FILE* file = named ? File_Open(path, FILE_WRITE, false) : nullptr;
            if (!file && named) ShowCannotOpen(path);
            if (!copyInto(file, size)) {
                if (file) File_Close(file);
                return damaged();
            }
            const uint32_t scale = in_.u32();
            // The count was read before the raw bytes but is tested here, where the bytes left
            // begin with the samples.
            if (!in_.ok() || count > in_.left()) {
                if (file) File_Close(file);
                return damaged();
            }
            bool written = true;
            for (uint32_t i = 0; i < count && in_.ok(); ++i) {
                const int64_t b = in_.u8();
                // Bytes are centred on 128. With scale 32767, byte 128 gives 0, byte 0 gives
                // -32767 and byte 255 gives 32511. The product is taken in 64 bits, since a large
                // 32-bit scale times 128 * 256 does not fit in 32.
                const auto sample =
                    static_cast<int16_t>(static_cast<int64_t>(scale) * (b - 128) * 256 / 32768);
                if (file) written = written && fwrite(&sample, 2, 1, file) == 1;
            }
            if (file && File_Close(file)) written = false;
            if (!in_.ok() || !written) return damaged();
        }
        return true;
    }

    // A null file means the bytes are read and dropped. The caller closes the file in both
    // outcomes.
    bool copyInto(FILE* file, uint32_t size) {
        if (size > in_.left()) return in_.fail();
        uint8_t piece[4096];
        for (uint32_t done = 0; done < size;) {
            const uint32_t n = std::min<uint32_t>(size - done, sizeof piece);
            if (!in_.read(piece, n)) return false;
            if (file && fwrite(piece, 1, n, file) != n) return false;
            done += n;
        }
        return true;
    }

    // For versions below 42, whose notes were read into one list. A stored count of 2 adds an
    // empty second list, and the second value goes to it; with one list that value is read and
    // dropped.
    void legacyLists(TrackRecord& track) {
        const uint8_t stored = std::min<uint8_t>(in_.u8(), kMaxNoteLists);
        if (track.noteListCount < stored) {
            for (uint8_t l = track.noteListCount; l < stored; ++l) track.noteLists[l] = {};
            track.noteListCount = stored;
        }
        in_.skip(3);
        track.noteLists[0].listValue = in_.u32();
        const uint32_t second = in_.u32();
        if (track.noteListCount >= 2) track.noteLists[1].listValue = second;
    }

    // Restores the song-wide state stored behind the tracks. g_documentPath and the source titles
    // are set after the last check, so a damaged trailer leaves them alone.
    bool trailer(const WCHAR* path) {
        g_keySignatureChanged = in_.u32() != 0;
        const bool hasFormat = in_.u32() != 0;
        for (uint32_t& word : g_audioInputState.words) word = in_.u32();
        in_.skip(12);
        for (void*& buffer : g_loadedAudioBuffers) {
            if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
            buffer = nullptr;
        }
        g_waveviewState.first = in_.f32();
        for (uint32_t& word : g_waveviewState.words) word = in_.u32();
        // g_waveFormat may point at the shared default, which is no heap block and must not reach
        // HeapFree. The pointer is nulled before the new block is allocated, so a failed
        // allocation leaves nothing dangling.
        if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
            HeapFree(GetProcessHeap(), 0, g_waveFormat);
        g_waveFormat = nullptr;
        if (hasFormat) {
            auto* format = static_cast<WAVEFORMATEX*>(
                HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WAVEFORMATEX)));
            if (!format) return damaged();
            format->wFormatTag = in_.u16();
            format->nChannels = in_.u16();
            format->nSamplesPerSec = in_.u32();
            format->nAvgBytesPerSec = in_.u32();
            format->nBlockAlign = in_.u16();
            format->wBitsPerSample = in_.u16();
            format->cbSize = in_.u16();
            g_waveFormat = format;
        }
        g_songTempo = static_cast<int32_t>(in_.u32());
        if (version_ >= kTrailerLinesVersion) {
            for (int line = 0; line < 3; ++line) {
                WCHAR text[256];
                ReadWideLine(in_, text, 256);
            }
        }
        if (in_.u32() != 0) {
            in_.skip(12);
            if (!undoMode_) {
                const TrackRecord* current =
                    g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount
                        ? &g_tracks[g_currentTrack]
                        : nullptr;
                // The mode is derived from the current track's flags, not from the 12 bytes
                // skipped above. Without a valid current track it is transcription.
                SetNoteMode(current && (current->flags & kTrackAudioNotes) ? kNoteModeSonivell
                                                                           : kNoteModeTranscription,
                            FALSE);
            }
        }
        savedScrollX_ = static_cast<float>(in_.i32());
        savedScrollY_ = in_.i32();
        savedZoom_ = in_.f32();
        if (savedZoom_ == 0.0f) savedZoom_ = 4.0f;
        for (uint32_t t = 0; t < header_.trackCount; ++t)
            if (in_.u32() != 0) return damaged();
        in_.skip(4);
        g_noteFilterThreshold = in_.f32();
        in_.skip(4);
        if (version_ >= kExtensionVersion) {
            const uint32_t extension = in_.u32();
            if (extension > in_.left()) return damaged();
            in_.skip(extension);
        }
        if (version_ >= kClosingBytesVersion) in_.skip(2);
        if (!in_.ok()) return damaged();
        if (!undoMode_) {
            // A backup leaves g_documentPath as it was and sets just the titles.
            if (header_.isProject) Text_Copy(g_documentPath, MAX_PATH, path);
            StripPathAndExtension(g_documentTitle, path);
            for (WCHAR* title : g_sourceTitles) StripPathAndExtension(title, path);
            if (!g_midiDeviceMode) {
                if (g_captionKind == 0) g_captionKind = 1;
                UpdateWaveviewCaption();
            }
        }
        return true;
    }

public:
    float savedScrollX_ = 0;
    int32_t savedScrollY_ = 0;
    float savedZoom_ = 4.0f;

private:
    RecordReader& in_;
    const Header& header_;
    const int32_t version_;
    const bool undoMode_;
    const bool keepWorkFiles_;
    TransferDisplay& display_;
    uint32_t made_ = 0;
};

// The steps after a complete read; in undo mode only those that keep no user
// interface (the caller keeps the mutex).
void FinishRead(const WCHAR* path, const Header& header, bool undoMode,
                const ProjectReader& reader) {
    if (!undoMode) {
        const int32_t current = g_currentTrack;
        for (uint32_t t = 0; t < reader.tracksMade() && t < g_trackCount; ++t) {
            // Tracks of a version 66 file are extended, those of version 60 are extended and
            // pruned, and a version 57 file leaves the loop at once.
            if (header.version < kAfterReadVersion) break;
            g_currentTrack = static_cast<int32_t>(t);
            ExtendTrackFrames(t);
            if (header.version < kPruneBelowVersion)
                PruneMaskedContourParts(static_cast<int32_t>(t));
            if (IsPlaying()) continue;
            const NoteList& notes = g_tracks[t].noteLists[0];
            for (uint32_t n = 0; n < notes.count; ++n) {
                NoteRecord& note = notes.notes[n];
                // Stale phases are renewed for the first chord entry of the notes in list 0; this
                // loop does not visit other entries or lists.
                NoteContour* contour = note.chordCount > 0 ? note.chord[0].contour : nullptr;
                if (contour && (contour->flags & kContourPhasesStale))
                    RecomputeContourPhases(contour, static_cast<int32_t>(t),
                                           NoteStretchRatio(&note), false);
            }
        }
        g_currentTrack = current;
        if (header.isProject) AddRecentFile(path);
        int32_t chosen = 0;
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            if (!(g_tracks[t].flags & kTrackAudioNotes)) {
                chosen = static_cast<int32_t>(t);
                break;
            }
        }
        if (g_trackCount > 0) SelectTrack(chosen, FALSE);
    }
    g_capturedBytes = 0;
    g_audioDurationSeconds = 0;
    ComputeWaveOverview();
    if (!undoMode) CheckTrackMarkedNotes();
    SetTrackKeyText(0, FALSE);
    if (undoMode) return;

    CreateWaveviewWindow();
    UpdateWaveviewExtent();
    g_songTempo = TempoFromFirstBarredTrack();
    BarList_Get()->rebuild();
    // The saved view is applied after the window has been created and its extent updated. A
    // negative vertical offset becomes 0.
    g_trackViewZoom = reader.savedZoom_;
    g_trackViewScrollY = std::max(reader.savedScrollY_, 0);
    g_trackViewScrollX = reader.savedScrollX_;
    if (IsWindow(g_hwndWaveview)) Window_UpdateScrollBars(g_hwndWaveview);
    // The saved lane offset may lie past the lanes now read.
    UpdateWaveviewScrollBars(FALSE);
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount &&
        g_tracks[g_currentTrack].noteLists[0].count > 0)
        ScrollLanesToStaff(0, FALSE);
}

}  // namespace

// Opens a stored project or backup and returns 0 when the whole file was read and gave at least
// one track, else -1. The steps that can refuse come first: busy check, header, disk space and,
// outside undo mode, the question about saving. Then the model is reset and read; a failure after
// that point does not bring the old model back.
int32_t ReadProject(const WCHAR* path, BOOL backupExpected, BOOL keepWorkFiles, BOOL undoMode) {
    if (g_isOpeningAudio || g_isRecording || g_midiRecording) return -1;
    FILE* stream = File_Open(path, FILE_READ, false);
    if (!stream) {
        if (!undoMode) ShowCannotOpen(path);
        return -1;
    }
    if (g_fileBufferCount < 8) File_AttachBuffer(stream, kStreamBufferBytes, FILE_READ);
    RecordReader in(stream);

    // Everything that can refuse the file comes before the model is reset.
    Header header;
    const HeaderCheck check = ReadHeader(in, backupExpected, header);
    const uint64_t size = in.position() + in.left();
    if (check != HeaderCheck::Good) {
        ShowMessageId(check == HeaderCheck::Newer ? kMessageNewerFormat : kMessageOpenProblem);
        File_Close(stream);
        return -1;
    }
    if (Disk_FreeSpace(nullptr) < size + 16384) {
        ShowMessageId(kMessageDiskVeryLow);
        File_Close(stream);
        return -1;
    }

    // In undo mode the caller holds the mutex. Otherwise it is held until the return, so
    // FinishRead is covered too.
    ModelLock lock(!undoMode);
    if (undoMode) {
        ResetAudioState(keepWorkFiles, TRUE);
    } else if ((AskSaveThenReset(FALSE, keepWorkFiles) & 0xFF) == 0) {
        File_Close(stream);
        return -1;
    }
    SetTrackAnalysisParameters(-1);
    const int32_t started = Clock_Centiseconds();
    int32_t result = -1;
    {
        // The block ends after FinishRead, so the progress window and wait cursor last through the
        // follow-up steps and are gone before the lock is released.
        TransferDisplay display(!undoMode, kMessageOpening);
        if (!undoMode && !keepWorkFiles) StripPathAndExtension(g_documentTitle, path);
        ProjectReader reader(in, header, undoMode, keepWorkFiles, display);
        const bool complete = reader.read(path);
        File_Close(stream);
        TraceElapsed(u"Open", started);
        if (complete) {
            // A complete file without tracks still goes through FinishRead, but the result stays
            // -1.
            if (reader.tracksMade() > 0) result = 0;
            FinishRead(path, header, undoMode, reader);
        }
    }
    return result;
}
