// The track undo step's note lists and pitch-trace file.
#include "trackview/undo_note_list.h"

#include <algorithm>
#include <memory>

#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/io/contour_io.h"
#include "model/io/record_io.h"
#include "model/selection.h"
#include "unicode/utils/file.h"

namespace {

// 0x1000000 bytes is 16 MiB.
constexpr int32_t kUndoStreamBuffer = 0x1000000;
// A large buffer is attached only while fewer than eight are counted in g_fileBufferCount; past
// that the stream is used without one.
constexpr size_t kMaxFileBuffers = 8;
// The largest note and track index a pitch-trace entry can hold.
constexpr int32_t kMaxStoredNote = 0xFFFF;
constexpr int32_t kMaxStoredTrack = 0xFF;

// Null for a track or note index outside the model. The result points into the track's own note
// array, so it must not be kept across a change to that array.
const NoteRecord* ListedNote(const UndoNoteSlot& slot) {
    if (slot.track < 0 || static_cast<uint32_t>(slot.track) >= g_trackCount || slot.note < 0)
        return nullptr;
    const NoteList& list = g_tracks[slot.track].noteLists[0];
    if (static_cast<uint32_t>(slot.note) >= list.count) return nullptr;
    return &list.notes[slot.note];
}

// The upper limits keep the narrowing casts in WriteUndoNotes exact: note 65,536 would otherwise
// be stored as 0 and name another note. Negative indices are turned away by ListedNote.
bool Storable(const UndoNoteSlot& slot) {
    return slot.track <= kMaxStoredTrack && slot.note <= kMaxStoredNote && ListedNote(slot);
}

// Lets an early return while reading free each contour read so far.
struct ContourDeleter {
    void operator()(NoteContour* contour) const { FreeContour(contour); }
};
using OwnedContour = std::unique_ptr<NoteContour, ContourDeleter>;

// One entry read whole; applied only once the whole file has been read.
struct TraceEntry {
    int32_t track;
    int32_t note;
    // False when the entry was read in full but must not be applied to this model.
    bool fits;
    std::vector<OwnedContour> contours;  // null: the entry has no trace
};

// False means the data is damaged and ends the whole read; an entry that merely doesn't match the
// model returns true with fits cleared. Its contours are still read, since the next entry starts
// after them: with k = 3 on a note of two chord entries, all three records are consumed and then
// ignored.
bool ReadEntry(RecordReader& in, TraceEntry& entry) {
    entry.track = in.u8();
    entry.note = in.u16();
    const uint8_t k = in.u8();
    if (!in.ok()) return false;
    const NoteRecord* note = ListedNote({entry.track, entry.note});
    entry.fits = note && k <= kMaxChordEntries && k <= note->chordCount;
    for (uint8_t e = 0; e < k; ++e) {
        OwnedContour contour(NewContourRecord());
        if (!contour) return false;
        // The format and the last argument must match the WriteContour call in WriteUndoNotes.
        if (!ReadContour(in, contour.get(), kNewestProjectVersion, kContourFormat, true))
            return false;
        // A first frame of -1 marks a chord entry without a trace, kept as null so that its place
        // in the chord is not lost.
        if (contour->firstFrame == -1) contour.reset();
        entry.contours.push_back(std::move(contour));
    }
    return true;
}

// Call only when entry.fits is set, as nothing is checked again here. Chord entries from k on keep
// the traces they have.
void ApplyEntry(TraceEntry& entry) {
    NoteRecord& note = g_tracks[entry.track].noteLists[0].notes[entry.note];
    for (size_t e = 0; e < entry.contours.size(); ++e) {
        ChordEntry& chord = note.chord[e];
        // The chord entry owns its contour, so the old one is freed before the pointer is
        // replaced. A null in the entry therefore removes the note's trace.
        FreeContour(chord.contour);
        chord.contour = entry.contours[e].release();
        if (chord.contour && (chord.contour->flags & kContourPhasesStale)) {
            RecomputeContourPhases(chord.contour, entry.track, 1.0f, false);
            chord.contour->flags &= static_cast<uint16_t>(~kContourPhasesStale);
        }
    }
}

}  // namespace

void FillUndoListFromSelection(UndoNoteList* list, BOOL withOverlaps) {
    if (!list) return;
    list->notes.clear();
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    const NoteList& notes = g_tracks[g_currentTrack].noteLists[0];
    // The count is capped so that the loops stay within the kMaxSelectedNotes entries.
    const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    // Filled only for withOverlaps; it makes the test for an unselected note a single lookup
    // instead of a search through the selection.
    std::vector<bool> selected;
    if (withOverlaps) {
        selected.assign(notes.count, false);
        for (uint32_t i = 0; i < listed; ++i)
            if (g_selectedNotes[i] < notes.count) selected[g_selectedNotes[i]] = true;
    }
    for (uint32_t i = 0; i < listed && list->notes.size() < kMaxUndoNotes; ++i) {
        const uint32_t s = g_selectedNotes[i];
        list->notes.push_back({g_currentTrack, static_cast<int32_t>(s)});
        // An index past the track's notes has been listed already, but has no times to compare;
        // Storable leaves it out of the file.
        if (!withOverlaps || s >= notes.count) continue;
        const NoteRecord& source = notes.notes[s];
        // Notes are kept in start order: none from the first that starts at
        // the selected note's end on can overlap it.
        for (uint32_t j = 0; j < notes.count && list->notes.size() < kMaxUndoNotes; ++j) {
            const NoteRecord& other = notes.notes[j];
            if (other.start >= source.end) break;
            // Notes that only touch don't overlap: for a selected note from 1.0 to 2.0, one from
            // 0.5 to 1.0 is passed over and one from 1.5 to 2.5 is listed.
            if (!selected[j] && source.end > other.start && source.start < other.end)
                list->notes.push_back({g_currentTrack, static_cast<int32_t>(j)});
        }
    }
}

void AddTrackToUndoList(int32_t track, UndoNoteList* list) {
    if (!list || track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    const NoteList& notes = g_tracks[track].noteLists[0];
    for (uint32_t n = 0; n < notes.count && list->notes.size() < kMaxUndoNotes; ++n)
        list->notes.push_back({track, static_cast<int32_t>(n)});
}

void FreeUndoNoteList(UndoNoteList* list) {
    // Swapping with an empty vector releases the storage, which clear() would keep.
    if (list) std::vector<UndoNoteSlot>().swap(list->notes);
}

bool WriteUndoNotes(const WCHAR* path, const UndoNoteList* list) {
    FILE* stream = File_Open(path, FILE_WRITE, true);
    if (!stream) return false;
    if (g_fileBufferCount < static_cast<int32_t>(kMaxFileBuffers))
        File_AttachBuffer(stream, kUndoStreamBuffer, FILE_WRITE);
    // The count precedes the entries, so it is taken with the same Storable test that the writing
    // loop uses; the two must stay alike or the reader would expect a wrong number of entries.
    uint32_t count = 0;
    if (list)
        for (const UndoNoteSlot& slot : list->notes) count += Storable(slot) ? 1 : 0;
    RecordWriter out;
    out.u32(count);
    bool written = out.flushTo(stream);
    for (size_t i = 0; list && written && i < list->notes.size(); ++i) {
        const UndoNoteSlot& slot = list->notes[i];
        if (!Storable(slot)) continue;
        const NoteRecord* note = ListedNote(slot);
        const uint8_t k = std::min<uint8_t>(note->chordCount, kMaxChordEntries);
        out.u8(static_cast<uint8_t>(slot.track));
        out.u16(static_cast<uint16_t>(slot.note));
        out.u8(k);
        for (uint8_t e = 0; e < k; ++e)
            WriteContour(out, note->chord[e].contour, kContourFormat, true);
        // Each entry is flushed on its own, and the first failure ends the loop.
        written = out.flushTo(stream);
    }
    // The close comes first in the test so that the stream is closed after a failed write too, and
    // a failing close also makes the result false.
    return File_Close(stream) == nullptr && written;
}

bool ReadUndoNotes(const WCHAR* path) {
    FILE* stream = File_Open(path, FILE_READ, true);
    if (!stream) return false;
    if (g_fileBufferCount < static_cast<int32_t>(kMaxFileBuffers))
        File_AttachBuffer(stream, kUndoStreamBuffer, FILE_READ);
    RecordReader in(stream);
    const uint32_t count = in.u32();
    // Each entry takes at least four bytes: a count past that is damage.
    bool whole = in.ok() && count <= in.left() / 4;
    std::vector<TraceEntry> entries;
    if (whole) entries.resize(count);
    // Stops at the first bad entry; the contours already read are freed with the vector.
    for (uint32_t i = 0; whole && i < count; ++i) whole = ReadEntry(in, entries[i]);
    File_Close(stream);
    if (!whole) return false;
    for (TraceEntry& entry : entries)
        if (entry.fits) ApplyEntry(entry);
    return true;
}

// Replaces the preview contours with copies of the note's traces, shifted to the note's place in
// the current track. Returns true on each path, even when nothing was copied.
bool CopyNotePitchTraces(const NoteRecord* note) {
    if (!note || note->chordCount == 0 || !note->chord[0].contour) return true;
    int32_t offset = 0;
    if (g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        const double spf = g_tracks[g_currentTrack].secondsPerFrame;
        // Half a millisecond is added before truncation so that a start just under a frame
        // boundary isn't rounded down a frame: 0.29 s at 0.01 s per frame gives 29.05, hence 29.
        if (spf != 0) offset = static_cast<int32_t>((note->start + 0.0005) / spf);
    }
    const int32_t entries = std::min<int32_t>(note->chordCount, kPreviewContourCount);
    for (int32_t i = 0; i < entries; ++i) {
        const NoteContour* source = note->chord[i].contour;
        if (!source) continue;
        FreeContour(g_previewContours[i]);
        // Cleared before copying, so a failed copy leaves an empty slot and not a freed pointer. A
        // chord entry without a trace skips this and leaves its slot as it was.
        g_previewContours[i] = nullptr;
        NoteContour* copy = nullptr;
        if (!DuplicateContour(source, &copy, false)) {
            FreeContour(copy);
            continue;
        }
        copy->firstFrame += offset;
        copy->endFrame += offset;
        g_previewContours[i] = copy;
    }
    return true;
}
