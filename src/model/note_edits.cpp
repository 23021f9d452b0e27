// Deleting notes and chord entries, chord pitch spreading and ordering.
#include "model/note_edits.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "devices/audio_state.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "rhythm/rhythm.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::CurrentList;

// Gives null for a missing list, a negative index or one past the end, so callers need just one
// test. The pointer goes into the note array and names another note once the array is shifted.
NoteRecord* CurrentNote(int32_t note) {
    NoteList* list = CurrentList();
    if (!list || note < 0 || static_cast<uint32_t>(note) >= list->count) return nullptr;
    return &list->notes[note];
}

void FreeNoteParts(NoteRecord* note) {
    FreeNotationParts(note->rhythmParts, note->rhythmPartCount);
    FreeNotationParts(note->notationParts, note->notationPartCount);
}

}  // namespace

// The order matters: the selection and the current note are adjusted while the old indexes still
// hold, the owned blocks are freed while the record is still in place, and then the array closes
// over it.
bool DeleteNote(int32_t note) {
    NoteList* list = CurrentList();
    NoteRecord* record = CurrentNote(note);
    if (!record) return false;
    DeselectNote(note);
    // Indexes above the deleted note drop by one to follow their notes. A current note that is
    // itself deleted keeps its index and so names the note that followed.
    for (uint32_t i = 0; i < g_selectedNoteCount; ++i)
        if (g_selectedNotes[i] > static_cast<uint32_t>(note)) --g_selectedNotes[i];
    if (g_currentNote > note) --g_currentNote;
    // The note owns every contour of its entries and its notation blocks.
    FreeChordEntryContours(record, -1);
    FreeNoteParts(record);
    // Moves the later records down as raw bytes, so their owned pointers change slots without
    // being copied or freed. With 5 notes and note 3 deleted, one record moves; for the last note
    // the size is 0.
    std::memmove(record, record + 1, sizeof(NoteRecord) * (list->count - 1 - note));
    return MVRemoveNote(static_cast<uint32_t>(g_currentTrack), 0);
}

void DeleteNotes(std::vector<uint32_t> notes) {
    NoteList* list = CurrentList();
    if (!list) return;
    const uint32_t count = list->count;
    // Marks each note once, so a repeated index cannot free the same contours twice or be counted
    // twice in removed.
    std::vector<uint8_t> doomed(count, 0);
    uint32_t removed = 0;
    for (uint32_t note : notes)
        if (note < count && !doomed[note]) {
            doomed[note] = 1;
            ++removed;
        }
    if (removed == 0) return;
    // removedBelow[i]: deleted notes with a lower index than i.
    std::vector<uint32_t> removedBelow(count + 1, 0);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A running sum: deleting notes 1 and 3 of 5 gives 0, 0, 1, 1, 2, 2. A selected note 4
        // then becomes 2, and a current note 3, itself deleted, becomes 2, the new place of old
        // note 4.
        removedBelow[i + 1] = removedBelow[i] + doomed[i];
        NoteRecord* record = &list->notes[i];
        if (doomed[i]) {
            FreeChordEntryContours(record, -1);
            FreeNoteParts(record);
            continue;
        }
        // kept never exceeds i, so the copy goes downwards onto a slot whose record was already
        // moved or freed.
        if (kept != i) std::memcpy(&list->notes[kept], record, sizeof(NoteRecord));
        ++kept;
    }
    uint32_t listed = 0;
    for (uint32_t i = 0; i < std::min(g_selectedNoteCount, kMaxSelectedNotes); ++i) {
        const uint32_t note = g_selectedNotes[i];
        if (note < count && doomed[note]) continue;
        // An index past the list is lowered by the total number of deleted notes, which
        // removedBelow[count] holds.
        g_selectedNotes[listed++] = note - removedBelow[std::min(note, count)];
    }
    g_selectedNoteCount = listed;
    if (g_currentNote >= 0)
        g_currentNote -= static_cast<int32_t>(
            removedBelow[std::min(static_cast<uint32_t>(g_currentNote), count)]);
    // Called once per deleted note, after the survivors have been packed at the front of the
    // array.
    for (uint32_t i = 0; i < removed; ++i) MVRemoveNote(static_cast<uint32_t>(g_currentTrack), 0);
}

namespace {

// Removes an entry of a note with two or more (its contour, if any, too).
void RemoveEntry(NoteRecord* record, int32_t entry) {
    FreeChordEntryContours(record, entry);
    for (int32_t e = entry; e + 1 < record->chordCount; ++e)
        record->chord[e] = record->chord[e + 1];
    --record->chordCount;
    // After the shift the last slot still holds a copy of its neighbour, contour pointer included.
    // Clearing it leaves each contour with a single owner.
    record->chord[record->chordCount] = ChordEntry{};
}

}  // namespace

void DeleteChordEntry(int32_t note, uint8_t entry) {
    NoteRecord* record = CurrentNote(note);
    if (!record) return;
    // A note with a single entry goes as a whole, whatever entry was asked for, and DeleteNote
    // then takes care of the renumbering.
    if (record->chordCount < 2) {
        DeleteNote(note);
        return;
    }
    if (entry >= record->chordCount || entry >= kMaxChordEntries) return;
    DeselectChordEntry(note);
    // The current entry moves down with the entries behind the removed one. If the current entry
    // itself is removed, its index stays and names the entry that follows.
    if (note == g_currentNote && entry < g_currentChordEntry) --g_currentChordEntry;
    // The entry goes whether or not it has a contour.
    RemoveEntry(record, entry);
}

// Deleting entry 0 of the first listed note until the list is empty pops the
// list's first entry at every step, and an index whose note was deleted
// comes to name the next note.  So each listed index names "the first
// surviving note at or after the note it named at the start"; the deletions
// are done in list order on that basis and the array is compacted once,
// instead of moving the notes after every deleted one.
void DeleteSelectedNotes(int32_t* firstNote, int32_t* none) {
    NoteList* list = CurrentList();
    if (firstNote) *firstNote = -1;
    if (none) *none = g_selectedNoteCount == 0 ? -1 : 0;
    if (!list) return;
    const uint32_t count = list->count;
    const float duration = static_cast<float>(GetTrackDuration(-1));
    // lo and hi collect the notated span of the listed notes before anything is freed. hi stays at
    // -1 when no listed index is valid, which later prevents the rhythm recalculation.
    float lo = duration;
    float hi = -1.0f;
    const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    for (uint32_t i = 0; i < listed; ++i) {
        if (g_selectedNotes[i] >= count) continue;
        const NoteRecord& note = list->notes[g_selectedNotes[i]];
        lo = std::min(lo, note.notatedStart);
        hi = std::max(hi, note.notatedEnd);
    }

    // next[i]: a note at or after i that may survive (i itself while it
    // does); index count stands for "none".
    std::vector<uint32_t> next(count + 1);
    for (uint32_t i = 0; i <= count; ++i) next[i] = i;
    std::vector<uint8_t> deleted(count, 0);
    // Finds the end of the chain of deleted notes, then points every link on the way straight at
    // it, so long runs of deleted notes are walked only once. The entry at count always points to
    // itself and ends the search.
    auto survivor = [&](uint32_t i) {
        uint32_t root = i;
        while (next[root] != root) root = next[root];
        while (next[i] != root) {
            const uint32_t up = next[i];
            next[i] = root;
            i = up;
        }
        return root;
    };
    const int32_t currentNote = g_currentNote;
    int64_t last = -1;
    for (uint32_t l = 0; l < listed; ++l) {
        if (g_selectedNotes[l] >= count) continue;
        // If notes 1 and 1 are listed and both 1 and 2 have one entry, the first step deletes 1
        // and links it to 2, and the second step deletes 2.
        const uint32_t target = survivor(g_selectedNotes[l]);
        if (target >= count) continue;
        NoteRecord* record = &list->notes[target];
        last = target;
        if (record->chordCount < 2) {
            FreeChordEntryContours(record, -1);
            FreeNoteParts(record);
            deleted[target] = 1;
            next[target] = target + 1;
        } else {
            // g_currentNote is not renumbered until the end, so the note it stands for by now is
            // found through the same chain.
            const bool isCurrent = currentNote >= 0 && static_cast<uint32_t>(currentNote) < count &&
                                   survivor(static_cast<uint32_t>(currentNote)) == target;
            if (isCurrent && 0 < g_currentChordEntry) --g_currentChordEntry;
            RemoveEntry(record, 0);
        }
    }
    g_selectedNoteCount = 0;

    uint32_t kept = 0;
    uint32_t removed = 0;
    uint32_t deletedBeforeLast = 0;
    uint32_t deletedBeforeCurrent = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (deleted[i]) {
            // last is an old index. Subtracting the deleted notes below it gives its index in the
            // packed array: with 1 and 2 deleted and last 2, the result is 1.
            if (static_cast<int64_t>(i) < last) ++deletedBeforeLast;
            if (currentNote >= 0 && i < static_cast<uint32_t>(currentNote)) ++deletedBeforeCurrent;
            ++removed;
            continue;
        }
        if (kept != i) std::memcpy(&list->notes[kept], &list->notes[i], sizeof(NoteRecord));
        ++kept;
    }
    // The loop counts only deletions inside the list, so an index beyond it is lowered by all of
    // them.
    if (currentNote >= 0 && static_cast<uint32_t>(currentNote) >= count)
        deletedBeforeCurrent = removed;
    for (uint32_t i = 0; i < removed; ++i) MVRemoveNote(static_cast<uint32_t>(g_currentTrack), 0);
    if (currentNote >= 0) g_currentNote = currentNote - static_cast<int32_t>(deletedBeforeCurrent);
    if (firstNote && last >= 0) *firstNote = static_cast<int32_t>(last - deletedBeforeLast);

    const bool recalculated = SortTrackNotes(-1, 1, TRUE, 0, FALSE, FALSE);
    // SortTrackNotes returns true only when it has recalculated the rhythm itself, so the span is
    // done here just in the other case.
    if (!recalculated && !g_pluginSession && !g_midiDeviceMode && hi >= 0)
        RecalculateRhythmRange(2, lo, hi);
}

bool SpreadChordPitches(int32_t note) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    if (!(g_tracks[g_currentTrack].flags & kTrackChordSpread)) return false;
    NoteRecord* record = CurrentNote(note);
    if (!record) return false;
    const int32_t count = std::min<int32_t>(record->chordCount, kMaxChordEntries);
    const uint8_t pitch = record->chord[0].midiPitch;
    // Entry 0 is left out because it is the one being moved; its own pitch counts as taken through
    // the entry that repeats it.
    auto used = [&](int32_t candidate) {
        for (int32_t e = 1; e < count; ++e)
            if (record->chord[e].midiPitch == candidate) return true;
        return false;
    };
    bool repeated = false;
    for (int32_t e = 1; e < count && !repeated; ++e) repeated = record->chord[e].midiPitch == pitch;
    if (!repeated) return false;
    int32_t below = pitch - 1;
    // Tries one below, one above, two below, two above and so on: below falls by 1 while step
    // grows by 2, so below + step rises by 1. For pitches 60, 60, 59 the candidate 59 is taken and
    // entry 0 becomes 61. Only midiPitch changes, not the entry's frequency.
    for (int32_t step = 2; step <= 508; step += 2, --below) {
        for (int32_t candidate : {below, below + step}) {
            candidate = std::clamp(candidate, 0, 255);
            if (!used(candidate)) {
                record->chord[0].midiPitch = static_cast<uint8_t>(candidate);
                return true;
            }
        }
    }
    return false;
}

// Bubble passes over the frequency field, not over midiPitch, until one makes no exchange.
void SortChordEntriesByPitch(int32_t note) {
    NoteRecord* record = CurrentNote(note);
    if (!record) return;
    const int32_t count = std::min<int32_t>(record->chordCount, kMaxChordEntries);
    // A chord entry's selection is its note's, so exchanging entries keeps it.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int32_t e = 0; e + 1 < count; ++e) {
            // The strict comparison leaves equal frequencies in place, without which the passes
            // would never end. An entry whose frequency is not a number is not exchanged either.
            if (!(record->chord[e].frequency > record->chord[e + 1].frequency)) continue;
            std::swap(record->chord[e], record->chord[e + 1]);
            // The current entry is an index, so it changes along with the exchange to keep naming
            // the same entry.
            if (note == g_currentNote) {
                if (g_currentChordEntry == e)
                    g_currentChordEntry = e + 1;
                else if (g_currentChordEntry == e + 1)
                    g_currentChordEntry = e;
            }
            exchanged = true;
        }
    }
}

// Only the pointers are exchanged; the floats stay where they are. Each of the count pointers must
// be valid, and a count of 0 or 1 changes nothing.
void SortFloatPointers(float** values, uint8_t count) {
    if (!values) return;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int32_t i = 0; i + 1 < count; ++i) {
            if (*values[i] > *values[i + 1]) {
                std::swap(values[i], values[i + 1]);
                exchanged = true;
            }
        }
    }
}
