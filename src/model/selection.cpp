/*
 * Keeps track of which notes of the current track are selected, and works out where that selection
 * lies in time, pitch and bars. Outside time-selection mode the state is a counted list of note
 * indexes in g_selectedNotes; in that mode a note is selected when its start falls in the time
 * range. The list holds indexes alone, so it does not say which chord entry was chosen. Switching
 * tracks moves notes and so changes their indexes, which is why it marks the notes themselves and
 * rebuilds the list from the marks.
 */
#include "model/selection.h"

#include <algorithm>
#include <cstring>

#include "engine/resynth.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::TrackOrNull;

NoteRecord* NoteOrNull(int32_t track, int32_t note) {
    TrackRecord* record = TrackOrNull(track);
    if (!record || note < 0 || static_cast<uint32_t>(note) >= record->noteLists[0].count)
        return nullptr;
    return &record->noteLists[0].notes[note];
}

uint32_t* ListBegin() {
    return g_selectedNotes;
}
uint32_t* ListEnd() {
    return g_selectedNotes + std::min(g_selectedNoteCount, kMaxSelectedNotes);
}

// Searches linearly, because the list cannot be relied on to be ascending after notes were
// renumbered.
bool ListContains(uint32_t note) {
    return std::find(ListBegin(), ListEnd(), note) != ListEnd();
}

// Adds an entry and leaves the list ascending (a list that the sorts have
// renumbered out of order is put in order first, as repeated exchange passes
// would).  A full list takes nothing.
void AddToList(uint32_t note) {
    if (g_selectedNoteCount >= kMaxSelectedNotes) return;
    uint32_t* begin = ListBegin();
    uint32_t* end = ListEnd();
    if (!std::is_sorted(begin, end)) std::sort(begin, end);
    // An equal index goes after the one already there: 5 added to 2, 5, 9 gives 2, 5, 5, 9.
    uint32_t* at = std::upper_bound(begin, end, note);
    std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof *at);
    *at = note;
    ++g_selectedNoteCount;
}

void RemoveFirstOccurrence(uint32_t note) {
    uint32_t* end = ListEnd();
    uint32_t* at = std::find(ListBegin(), end, note);
    if (at == end) return;
    std::memmove(at, at + 1, static_cast<size_t>(end - at - 1) * sizeof *at);
    --g_selectedNoteCount;
}

bool AnyTrackSelected() {
    for (uint32_t i = 0; i < g_trackCount && i < kMaxTracks; ++i)
        if (g_trackSelected[i]) return true;
    return false;
}

// SelectNote; with appending the caller guarantees that every listed entry
// is below note and the list is ascending, so a note is known to be listed
// exactly when it is the last entry and is added at the end.
void SelectNoteAs(int32_t note, bool appending) {
    const NoteRecord* record = NoteOrNull(-1, note);
    if (!record) return;
    const uint32_t index = static_cast<uint32_t>(note);
    // In list mode the first pass adds the note and later passes find it, so a chord is listed
    // once. In time-selection mode the test is the time range, which adding does not alter, so a
    // chord of three outside it is listed three times.
    for (uint32_t d = 0; d < record->chordCount; ++d) {
        if (g_selectedNoteCount >= kMaxSelectedNotes) break;
        if (!IsNoteShown(record, -1, -1)) continue;
        bool selected;
        if (g_timeSelMode)
            selected = IsChordEntrySelected(-1, note, static_cast<int32_t>(d));
        else if (appending)
            selected = g_selectedNoteCount > 0 && *(ListEnd() - 1) == index;
        else
            selected = ListContains(index);
        if (selected) continue;
        if (appending)
            g_selectedNotes[g_selectedNoteCount++] = index;
        else
            AddToList(index);
    }
}

}  // namespace

void ClearNoteSelection() {
    TrackRecord* record = TrackOrNull(-1);
    if (!record) return;
    g_selectedNoteCount = 0;
    NoteList& notes = record->noteLists[0];
    for (uint32_t n = 0; n < notes.count; ++n) notes.notes[n].flags &= ~kNoteSelected;
}

void SelectNote(int32_t note) {
    SelectNoteAs(note, false);
}

void SelectChordEntry(int32_t note, int32_t entry) {
    const NoteRecord* record = NoteOrNull(-1, note);
    if (!record || !IsNoteShown(record, -1, -1)) return;
    if (IsChordEntrySelected(-1, note, entry)) return;
    AddToList(static_cast<uint32_t>(note));
}

// SelectNote may list a note once per chord entry, so that many removals are tried; surplus ones
// find nothing and change nothing.
void DeselectNote(int32_t note) {
    const NoteRecord* record = NoteOrNull(-1, note);
    if (!record) return;
    for (uint32_t d = 0; d < record->chordCount; ++d)
        RemoveFirstOccurrence(static_cast<uint32_t>(note));
}

// The index is not checked against the note list, so an entry whose note has gone can still be
// taken out.
void DeselectChordEntry(int32_t note) {
    if (note < 0) return;
    RemoveFirstOccurrence(static_cast<uint32_t>(note));
}

void ToggleCurrentNoteSelection() {
    if (IsNoteSelected(-1, g_currentNote))
        DeselectNote(g_currentNote);
    else
        SelectNote(g_currentNote);
}

void ToggleChordEntrySelection(int32_t entry) {
    if (IsChordEntrySelected(-1, g_currentNote, entry))
        DeselectChordEntry(g_currentNote);
    else if (g_selectedNoteCount < kMaxSelectedNotes)
        SelectChordEntry(g_currentNote, entry);
}

bool IsNoteSelected(int32_t track, int32_t note) {
    if (note < 0) return false;
    const NoteRecord* record = NoteOrNull(track, note);
    if (record && record->chordCount == 0) return true;
    return IsChordEntrySelected(track, note, 0);
}

bool IsChordEntrySelected(int32_t track, int32_t note, int32_t entry) {
    if (note < 0 || entry < 0) return false;
    if (track < 0) track = g_currentTrack;
    if (g_timeSelMode) {
        // Without this an empty range would still catch notes starting up to 0.1 ms before it,
        // through the tolerance below.
        if (g_timeSelStart == g_timeSelEnd) return false;
        // The track marks narrow the range only when at least one track is marked; otherwise it
        // holds for every track.
        if (AnyTrackSelected() && (track < 0 || track >= kMaxTracks || !g_trackSelected[track]))
            return false;
        const NoteRecord* record = NoteOrNull(track, note);
        if (!record) return false;
        // Only the start counts, and the end is exclusive: for 2 to 4 s a note at 1.99995 is in
        // and one at 4 is out.
        return record->start >= g_timeSelStart - 1e-4f && record->start < g_timeSelEnd;
    }
    return track >= 0 && track == g_currentTrack && ListContains(static_cast<uint32_t>(note));
}

// Compares addresses, so entry must point into this track's own note array; a copy with equal
// values gives -1 for both results.
void FindChordEntry(int32_t track, const ChordEntry* entry, int32_t* note, int32_t* chordEntry) {
    *note = *chordEntry = -1;
    const TrackRecord* record = TrackOrNull(track);
    if (!record) return;
    const NoteList& notes = record->noteLists[0];
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& candidate = notes.notes[n];
        const uint32_t count = std::min<uint32_t>(candidate.chordCount, kMaxChordEntries);
        for (uint32_t e = 0; e < count; ++e) {
            if (&candidate.chord[e] != entry) continue;
            *note = static_cast<int32_t>(n);
            *chordEntry = static_cast<int32_t>(e);
            return;
        }
    }
}

void SelectNotesInTimeRange(BOOL overlap) {
    ClearNoteSelection();
    const TrackRecord* record = TrackOrNull(-1);
    if (!record) return;
    const NoteList& notes = record->noteLists[0];
    // The list is empty and notes are visited in ascending order.
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        if (!IsNoteShown(&note, -1, -1)) continue;
        // With overlap, touching the range is enough; without it the whole note must lie inside.
        // For 2 to 4 s, a note from 1.5 to 2.5 is wanted only with overlap.
        const bool wanted =
            overlap ? (note.end + 1e-4f >= g_timeSelStart && g_timeSelEnd >= note.start - 1e-4f)
                    : (note.start + 1e-4f >= g_timeSelStart && g_timeSelEnd >= note.end - 1e-4f);
        if (wanted) SelectNoteAs(static_cast<int32_t>(n), true);
    }
}

void SelectedNoteIndexRange(int32_t* lowest, int32_t* highest) {
    if (ListBegin() == ListEnd()) {
        *lowest = *highest = -1;
        return;
    }
    const auto [low, high] = std::minmax_element(ListBegin(), ListEnd());
    *lowest = static_cast<int32_t>(*low);
    *highest = static_cast<int32_t>(*high);
}

int32_t FirstNoteOfLaterBar(int32_t note) {
    const TrackRecord* track = TrackOrNull(-1);
    const NoteRecord* from = NoteOrNull(-1, note);
    if (!track || !from) return -1;
    const NoteList& list = track->noteLists[0];
    const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
    if (bars == 0) {
        const uint32_t next = NextVisibleNote(-1, note + 1);
        return next < list.count ? static_cast<int32_t>(next) : -1;
    }
    const float* barEnd = track->barEnd;
    // The binary search needs ascending bar ends. With bars ending at 2, 4 and 6, a note ending at
    // 4 is searched as 3.999 and belongs to the bar closing at 4, not the next.
    const float* holding = std::lower_bound(barEnd, barEnd + bars, from->end - 0.001f);
    if (holding == barEnd + bars) return -1;
    const float barClose = *holding - 0.001f;
    for (uint32_t i = static_cast<uint32_t>(note) + 1; i < list.count; ++i)
        if (list.notes[i].start >= barClose && IsNoteShown(&list.notes[i], -1, -1))
            return static_cast<int32_t>(i);
    return -1;
}

// When no later note is found the result is the last index, but without bars it is the count, one
// past the last note. An unknown note comes back unchanged.
int32_t NextNoteInBar(int32_t note) {
    const TrackRecord* track = TrackOrNull(-1);
    if (!track || !NoteOrNull(-1, note)) return note;
    const int32_t next = FirstNoteOfLaterBar(note);
    if (next >= 0) return next;
    if (std::min<uint32_t>(track->barCount, kMaxBars) == 0)
        return static_cast<int32_t>(track->noteLists[0].count);  // as NextVisibleNote
    return static_cast<int32_t>(track->noteLists[0].count) - 1;
}

int32_t PrevNoteInBar(int32_t note) {
    const TrackRecord* track = TrackOrNull(-1);
    const NoteRecord* from = NoteOrNull(-1, note);
    if (!track || !from) return -1;
    const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
    if (bars == 0) return PrevVisibleNote(note - 1);
    const float* barEnd = track->barEnd;
    // A note starting on a bar line belongs to the bar after it.
    const float* holding = std::upper_bound(barEnd, barEnd + bars, from->start);
    // With bars ending at 2, 4 and 6, a note starting at 4 finds 6, so its bar opens at 4. In the
    // first bar there is no earlier end, and barOrigin is used.
    const float barOpen = holding == barEnd ? track->barOrigin : *(holding - 1);
    for (int32_t i = note - 1; i >= 0; --i) {
        const NoteRecord& earlier = track->noteLists[0].notes[i];
        if (earlier.end <= barOpen + 0.001f && IsNoteShown(&earlier, -1, -1)) return i;
    }
    return -1;
}

// The end includes each note's tail extension, which SelectionEndTime leaves out. Both results
// stay -1 when no listed note can be found.
void SelectedNotesTimeSpan(float* start, float* end) {
    *start = *end = -1.0f;
    bool any = false;
    for (const uint32_t* entry = ListBegin(); entry != ListEnd(); ++entry) {
        const NoteRecord* note = NoteOrNull(-1, static_cast<int32_t>(*entry));
        if (!note) continue;
        const float last = note->end + NoteTailExtension(note);
        if (!any || note->start < *start) *start = note->start;
        if (!any || last > *end) *end = last;
        any = true;
    }
}

// Takes the pitch of chord entry 0. An unlisted note leaves 255 and 0, so lowest above highest
// means nothing was found.
void SelectedNotePitchBounds(int32_t note, uint8_t* lowest, uint8_t* highest) {
    *lowest = 255;
    *highest = 0;
    const NoteRecord* record = NoteOrNull(-1, note);
    if (!record || record->chordCount == 0) return;
    const uint8_t pitch = record->chord[0].midiPitch;
    for (const uint32_t* entry = ListBegin(); entry != ListEnd(); ++entry) {
        if (*entry != static_cast<uint32_t>(note)) continue;
        *lowest = std::min(*lowest, pitch);
        *highest = std::max(*highest, pitch);
    }
}

float SelectionStartTime(BOOL useDefault) {
    if (g_timeSelActive) {
        if (g_timeSelStart >= 0) return g_timeSelStart;
    } else if (ListBegin() != ListEnd()) {
        const uint32_t lowest = *std::min_element(ListBegin(), ListEnd());
        if (const NoteRecord* note = NoteOrNull(-1, static_cast<int32_t>(lowest)))
            return note->start;
    }
    return useDefault ? static_cast<float>(GetTrackDuration(-1)) : 0.0f;
}

float SelectionEndTime() {
    if (g_timeSelActive) {
        if (g_timeSelEnd >= 0) return g_timeSelEnd;
    } else if (ListBegin() != ListEnd()) {
        // Takes the note with the highest index, which need not be the one that ends last;
        // SelectedNotesTimeSpan compares the ends.
        const uint32_t highest = *std::max_element(ListBegin(), ListEnd());
        if (const NoteRecord* note = NoteOrNull(-1, static_cast<int32_t>(highest)))
            return note->end;
    }
    return static_cast<float>(GetTrackDuration(-1));
}

namespace {

float SelectionBar(float seconds, float storedBar) {
    // Within 1 ms of the track's end, or past it, the stored bar is preferred to a conversion: on
    // a 60 s track, 59.9995 uses it and 59.9 does not. A negative stored bar gives way to the
    // reference track's bar count.
    if (seconds < GetTrackDuration(-1) - 0.001) return TimeToBar(seconds);
    if (storedBar >= 0) return storedBar;
    if (g_trackCount == 0) return 0.0f;
    return static_cast<float>(g_tracks[FindReferenceTrack()].barCount);
}

}  // namespace

float SelectionStartBar() {
    // TRUE makes a missing start come out as the track duration, which leads SelectionBar to the
    // stored bar.
    return SelectionBar(SelectionStartTime(TRUE), g_timeSelStartBar);
}

float SelectionEndBar() {
    return SelectionBar(SelectionEndTime(), g_timeSelEndBar);
}

bool IsBarSelected(int32_t bar) {
    if (bar < 0) return false;
    const uint32_t count = std::min<uint32_t>(g_selectedBarCount, kMaxBars);
    const uint32_t* end = g_selectedBars + count;
    const uint32_t* begin = g_selectedBars;
    return std::find(begin, end, static_cast<uint32_t>(bar)) != end;
}

// The result is what MoveNotesToTrack reported; once the first checks pass, the switch of track is
// made whether or not the move succeeded.
bool SwitchTrackKeepSelection(int32_t track) {
    if (!TrackOrNull(track) || track < 0 || track == g_currentTrack || !TrackOrNull(-1))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));

    NoteList& target = g_tracks[track].noteLists[0];
    // A mark left over on the target's notes would otherwise join the new selection.
    for (uint32_t n = 0; n < target.count; ++n) target.notes[n].flags &= ~kNoteKeepSelection;
    for (const uint32_t* entry = ListBegin(); entry != ListEnd(); ++entry)
        if (NoteRecord* note = NoteOrNull(-1, static_cast<int32_t>(*entry)))
            note->flags |= kNoteKeepSelection;

    uint8_t saved[kMaxTracks];
    std::memcpy(saved, g_trackSelected, sizeof saved);
    // MoveNotesToTrack is given no track number, so the target is made the only marked track for
    // the call; the former marks are put back straight after.
    std::memset(g_trackSelected, 0, sizeof g_trackSelected);
    g_trackSelected[track] = 1;
    const bool moved = MoveNotesToTrack(FALSE, FALSE);
    std::memcpy(g_trackSelected, saved, sizeof saved);

    const int32_t source = g_currentTrack;
    if (TrackOrNull(source) && g_tracks[source].noteLists[0].count == 0) {
        // Deleting the emptied source shifts later tracks down by one: with source 1 and target 3,
        // the target becomes 2.
        if (DeleteTrack(source, FALSE) && track > source) --track;
    }
    SelectTrack(track, FALSE);

    g_selectedNoteCount = 0;
    if (TrackRecord* record = TrackOrNull(-1)) {
        NoteList& notes = record->noteLists[0];
        // Visiting notes in index order gives an ascending list. Marks are cleared even when the
        // list is full, so none is left behind.
        for (uint32_t n = 0; n < notes.count; ++n) {
            NoteRecord& note = notes.notes[n];
            if (!(note.flags & kNoteKeepSelection)) continue;
            note.flags &= ~kNoteKeepSelection;
            if (g_selectedNoteCount < kMaxSelectedNotes) g_selectedNotes[g_selectedNoteCount++] = n;
        }
    }

    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (IsWindow(g_hwndWaveview) && IsWindowVisible(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    return moved;
}
