// Note lists: growing, shrinking, initialising and releasing notes.
#include <cstdlib>
#include <cstring>

#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/tracks.h"
#include "unicode/utils/message.h"

namespace {

// An out-of-range list number falls back to list 0, as does any list while g_singleNoteList is
// set, so a bad list is never reported. The track is not checked here; callers compare it with
// g_trackCount first.
NoteList& ChosenList(uint32_t track, uint32_t list) {
    const uint32_t index = (g_singleNoteList || list >= kMaxNoteLists) ? 0 : list;
    return g_tracks[track].noteLists[index];
}

}  // namespace

// Appends one zeroed note, growing the array by kNoteAllocationStep when it is full. Growing may
// move the array, so NoteRecord pointers taken before the call must be fetched again. On false the
// list has gained no note.
bool MVAddNote(uint32_t track, uint32_t list) {
    if (track >= g_trackCount) {
        ShowError(u"MVAddNote() - Track does not exist");
        return false;
    }
    NoteList& notes = ChosenList(track, list);
    if (notes.capacity == 0) {
        auto* array = static_cast<NoteRecord*>(
            Model_Alloc(sizeof(NoteRecord) * static_cast<size_t>(kNoteAllocationStep)));
        if (!array) return false;
        notes.notes = array;
        notes.capacity = kNoteAllocationStep;
        notes.count = 0;
    } else if (notes.count >= notes.capacity) {
        const uint32_t capacity = notes.capacity + kNoteAllocationStep;
        auto* array = static_cast<NoteRecord*>(
            Model_Realloc(notes.notes, sizeof(NoteRecord) * static_cast<size_t>(capacity)));
        // The list keeps its notes when the array cannot grow.
        if (!array) return false;
        notes.notes = array;
        notes.capacity = capacity;
    }
    NoteRecord& note = notes.notes[notes.count];
    std::memset(&note, 0, sizeof note);
    // Keeps the list number as requested, even when ChosenList has put the note into list 0.
    note.listIndex = static_cast<uint8_t>(list);
    ++notes.count;
    return true;
}

// Removes the last note of the list by lowering the count; nothing the record points to is
// released here.
bool MVRemoveNote(uint32_t track, uint32_t list) {
    if (track >= g_trackCount) {
        ShowError(u"MVRemoveNote() - Track does not exist");
        return false;
    }
    NoteList& notes = ChosenList(track, list);
    if (notes.count == 0) {
        ShowError(u"MVRemoveNote() - Note does not exist");
        return false;
    }
    // The count drops before any reallocation, so false from a failed shrink still means that the
    // note is gone.
    --notes.count;
    // An emptied list returns to capacity 0, the state in which MVAddNote makes a first allocation
    // instead of a reallocation.
    if (notes.count == 0) {
        Model_Free(notes.notes);
        notes.notes = nullptr;
        notes.capacity = 0;
        return true;
    }
    // Shrinking needs at least 160 unused slots: capacity 320 with 160 notes qualifies, with 161
    // it does not. The first test keeps the unsigned subtraction from wrapping.
    if (notes.capacity >= 160 && notes.capacity - 160 >= notes.count) {
        const uint32_t capacity = notes.capacity - kNoteAllocationStep;
        auto* array = static_cast<NoteRecord*>(
            Model_Realloc(notes.notes, sizeof(NoteRecord) * static_cast<size_t>(capacity)));
        // A failed shrink keeps the larger array and every remaining note.
        if (!array) return false;
        notes.notes = array;
        notes.capacity = capacity;
    }
    return true;
}

// With chordEntries of 0 or less, chordCount and the chord entries keep their previous contents;
// larger values are capped at kMaxChordEntries.
void InitNoteRecord(NoteRecord* note, int32_t chordEntries) {
    note->chordLink = 100.0f;
    note->scoreWord = 0;
    note->scoreByte = 0;
    note->spareBytes[0] = note->spareBytes[1] = 0;
    note->filterScore = 0;
    std::memset(note->rhythmWords, 0, sizeof note->rhythmWords);
    note->rhythmState = 0;
    // Taken as raw memory, as the arrays were zeroed in place: nothing they
    // point to is the note's (a fresh note stores nothing).
    note->rhythmParts = {};
    note->notationParts = {};
    note->rhythmPartCount = 0;
    note->notationPartCount = 0;
    note->listIndex = 0;
    note->voice = 0;
    if (chordEntries > 0) {
        if (chordEntries > kMaxChordEntries) chordEntries = kMaxChordEntries;
        note->chordCount = static_cast<uint8_t>(chordEntries);
        // This also wipes the contour pointers without freeing them, so the entries must not own
        // contours at this point.
        std::memset(note->chord, 0, sizeof(ChordEntry) * static_cast<size_t>(chordEntries));
    }
}

// Releases the arrays inside each part, not the parts array itself. They go through plain free
// instead of Model_Free, so they must come from the matching C allocation functions. Clearing the
// pointers keeps a second call from freeing them twice.
void FreeNotationParts(NotationPart* parts, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        NotationPart& part = parts[i];
        free(part.extraBytes);
        free(part.extraRecords);
        part.extraBytes = nullptr;
        part.extraByteCount = 0;
        part.extraRecords = nullptr;
        part.extraRecordCount = 0;
    }
}

// With keepContours the contours outlive the notes, so the caller must already hold their pointers
// elsewhere: the records that refer to them are freed here.
void FreeTrackNotes(TrackRecord* record, BOOL keepContours) {
    // Every list, whatever noteListCount says: the rhythm code lowers the
    // count while a filled second list remains.
    for (int l = 0; l < kMaxNoteLists; ++l) {
        NoteList& notes = record->noteLists[l];
        if (notes.capacity == 0) continue;
        for (uint32_t n = 0; n < notes.count; ++n) {
            NoteRecord& note = notes.notes[n];
            FreeNotationParts(note.rhythmParts, note.rhythmPartCount);
            FreeNotationParts(note.notationParts, note.notationPartCount);
            if (!keepContours) FreeChordEntryContours(&note, -1);
        }
        Model_Free(notes.notes);
        notes.notes = nullptr;
        notes.count = 0;
        notes.capacity = 0;
    }
}

// A negative entry releases the contours of all counted entries, any other value just that one. A
// single entry is checked against kMaxChordEntries, not against chordCount.
void FreeChordEntryContours(NoteRecord* note, int32_t entry) {
    if (note->chordCount == 0) return;
    const int32_t count = note->chordCount < kMaxChordEntries ? note->chordCount : kMaxChordEntries;
    const int32_t first = entry < 0 ? 0 : entry;
    const int32_t end = entry < 0 ? count : entry + 1;
    for (int32_t e = first; e < end && e < kMaxChordEntries; ++e) {
        NoteContour* contour = note->chord[e].contour;
        if (!contour) continue;
        FreeContour(contour);
        note->chord[e].contour = nullptr;
    }
}
