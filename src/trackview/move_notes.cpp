// Moving or copying the selected notes to other tracks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/internal/note_edit_support.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "unicode/utils/message.h"

namespace {

void InvalidateTrackView() {
    // InvalidateRect with a null window handle redraws every window on the desktop, so the handle
    // is checked first.
    if (IsWindow(g_hwndWaveview)) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

// Gives a copied array stored entries of its own and its counted parts
// blocks of their own; the uncounted ones own nothing.
template <int32_t Capacity>
void OwnNotationParts(NotationPartArray<Capacity>& array, int32_t count) {
    // After the caller's raw byte copy these two still describe the source's block, so they are
    // read before the array is reset to empty.
    const NotationPart* shared = array.stored;
    const int32_t stored = array.storedCount;
    array = {};
    if (stored <= 0) return;
    NotationPart* parts = array.hold(stored);
    std::memcpy(static_cast<void*>(parts), shared,
                sizeof(NotationPart) * static_cast<size_t>(stored));
    // The count can be negative for a note that was never notated, and the clamp then leaves no
    // entry owned. With 5 stored and a count of 3, entries 0 to 2 get blocks of their own, while 3
    // and 4 end with null pointers and zero counts.
    const int32_t owned = std::clamp(count, 0, stored);
    for (int32_t i = 0; i < stored; ++i) {
        NotationPart& part = parts[i];
        const uint8_t* bytes = part.extraBytes;
        const NotationExtraRecord* records = part.extraRecords;
        // Cleared before any allocation, so that a failed malloc leaves null here and not a
        // pointer into the source's block, which two notes would then share.
        part.extraBytes = nullptr;
        part.extraRecords = nullptr;
        if (i >= owned) {
            part.extraByteCount = part.extraRecordCount = 0;
            continue;
        }
        if (bytes && part.extraByteCount) {
            part.extraBytes = static_cast<uint8_t*>(malloc(part.extraByteCount));
            if (part.extraBytes) std::memcpy(part.extraBytes, bytes, part.extraByteCount);
        }
        // Whenever there is no block, the count becomes 0 too, so a reader that trusts the count
        // never walks a null pointer.
        if (!part.extraBytes) part.extraByteCount = 0;
        if (records && part.extraRecordCount) {
            const size_t size = sizeof(NotationExtraRecord) * part.extraRecordCount;
            part.extraRecords = static_cast<NotationExtraRecord*>(malloc(size));
            if (part.extraRecords) std::memcpy(part.extraRecords, records, size);
        }
        if (!part.extraRecords) part.extraRecordCount = 0;
    }
}

// A deep copy: contours and notation blocks of their own.
void CopyNote(NoteRecord& copy, const NoteRecord& source) {
    // The byte copy takes over plain fields and pointers alike. Every pointer that belongs to the
    // source must be replaced below before the copy is used or freed.
    std::memcpy(&copy, &source, sizeof copy);
    for (int e = 0; e < kMaxChordEntries; ++e) {
        copy.chord[e].contour = nullptr;
        // Entries past the chord count keep a null contour, whatever bytes the source holds there.
        if (e >= source.chordCount || !source.chord[e].contour) continue;
        NoteContour* contour = nullptr;
        if (DuplicateContour(source.chord[e].contour, &contour, false))
            copy.chord[e].contour = contour;
        else if (contour)
            FreeContour(contour);
    }
    OwnNotationParts(copy.rhythmParts, copy.rhythmPartCount);
    OwnNotationParts(copy.notationParts, copy.notationPartCount);
}

// The listed notes of the current track, each once, ascending.
std::vector<uint32_t> SelectedNoteSet() {
    const uint32_t count = g_tracks[g_currentTrack].noteLists[0].count;
    std::vector<uint32_t> set;
    // Reads only up to the list's capacity and drops indices at or past the track's note count, so
    // each index returned can be used on the note list directly.
    for (uint32_t s = 0; s < g_selectedNoteCount && s < kMaxSelectedNotes; ++s)
        if (g_selectedNotes[s] < count) set.push_back(g_selectedNotes[s]);
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

// Raises the target's length to the source's when it is more than half a
// frame shorter: silence, which in our model is the frame count alone (the
// time edits never add audio).  Not while audio is recorded or opened.
void ExtendToSource(TrackRecord& target, double sourceLength) {
    if (target.secondsPerFrame <= 0 || g_isRecording || g_isOpeningAudio) return;
    const double length = target.frameCount * target.secondsPerFrame;
    // The comparison also ends the function when the target is longer, so a track is never
    // shortened here.
    if (sourceLength - length <= target.secondsPerFrame / 2) return;
    // Adding just under one frame rounds up without growing an exact fit: at 0.01 s per frame,
    // 2.005 s gives 201 frames, while an exact quotient of 200 stays 200.
    target.frameCount = static_cast<uint32_t>(sourceLength / target.secondsPerFrame + 0.999999);
}

// Appends copies of the listed source notes to one target, gives it the source's bars if its own
// don't reach far enough, then sorts it and renews its rhythm. The two tracks must differ, since
// the source list is read while the target's grows.
void FillTarget(uint32_t target, uint32_t source, const std::vector<uint32_t>& set) {
    TrackRecord& into = g_tracks[target];
    const TrackRecord& from = g_tracks[source];
    ExtendToSource(into, GetTrackDuration(static_cast<int32_t>(source)));
    float latestEnd = -1.0f;
    for (uint32_t n : set) {
        if (!note_edit_ops::AppendNoteCopy(target, from.noteLists[0].notes[n])) break;
        latestEnd = std::max(latestEnd, from.noteLists[0].notes[n].notatedEnd);
    }
    const uint32_t bars = std::min<uint32_t>(into.barCount, kMaxBars);
    // The target keeps its own bars as long as they cover the last copied note. If its last bar
    // ends at 8.0 s, a copy ending at 7.0 changes nothing, but one ending at 9.5 replaces the
    // whole bar table with the source's.
    if (bars == 0 || latestEnd > into.barEnd[bars - 1]) {
        into.barCount = std::min<uint32_t>(from.barCount, kMaxBars);
        std::memcpy(into.barEnd, from.barEnd, sizeof into.barEnd);
        // A mark of -1.0 stands for a bar the rhythm pass gave up on. The source's marks are not
        // taken over with its bars.
        std::memset(into.barMark, 0, sizeof into.barMark);
        into.barOrigin = from.barOrigin;
    }
    // The calls below are given -1 or no track at all instead of the target's index, so the target
    // has to be the current track while they run. The source is made current again at the end,
    // because the caller goes on with it.
    g_currentTrack = static_cast<int32_t>(target);
    if (!SortTrackNotes(-1, 1, TRUE, 0, FALSE, set.size() > 511)) {
        BarList_Get()->rebuild();
        RecalculateRhythmRange(0x401, 0.0, GetTrackDuration(-1));
    }
    g_currentTrack = static_cast<int32_t>(source);
}

}  // namespace

// Adds an empty note and overwrites it with a deep copy, so the two notes can later be changed or
// freed separately. Returns false with nothing copied when no note could be added.
bool note_edit_ops::AppendNoteCopy(uint32_t track, const NoteRecord& source) {
    if (!MVAddNote(track, 0)) return false;
    NoteList& list = g_tracks[track].noteLists[0];
    // Relies on the new note being the last of the list. The list is sorted later, once all copies
    // are in.
    NoteRecord& copy = list.notes[list.count - 1];
    CopyNote(copy, source);
    // A note the source never notated (a split piece on an audio track) would
    // stay out of every chord and voice pass of the target: there it is new.
    if (copy.rhythmPartCount < 0) copy.rhythmPartCount = 0;
    return true;
}

// Fills every selected track other than the current one, or a newly made track when there is none,
// and then deletes the originals unless copy is set. Having nothing to do counts as success; false
// means that no track could be added.
bool MoveNotesToTrack(BOOL copy, BOOL storeUndo) {
    if (g_selectedNoteCount == 0 || g_trackCount == 0) return true;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return true;
    // The current track's own selection flag does not count, since the notes are already there.
    bool anyTarget = false;
    for (uint32_t t = 0; t < g_trackCount; ++t)
        anyTarget |= g_trackSelected[t] && t != static_cast<uint32_t>(g_currentTrack);
    // Refused before the undo step, so that a refusal leaves no step behind.
    if (!anyTarget && g_trackCount >= kMaxTracks) {
        ShowMessageId(11545);
        return false;
    }
    // The undo step must be stored before the model changes. It covers the source and the existing
    // targets.
    if (storeUndo) {
        UndoNoteList list;
        AddTrackToUndoList(g_currentTrack, &list);
        for (uint32_t t = 0; t < g_trackCount; ++t)
            if (g_trackSelected[t] && t != static_cast<uint32_t>(g_currentTrack))
                AddTrackToUndoList(static_cast<int32_t>(t), &list);
        StoreUndoStep(&list, FALSE);
    }
    {
        project_format::ModelLock lock(true);
        const uint32_t source = static_cast<uint32_t>(g_currentTrack);
        std::vector<uint32_t> targets;
        for (uint32_t t = 0; t < g_trackCount; ++t)
            if (t != source && g_trackSelected[t]) targets.push_back(t);
        if (targets.empty()) {
            WCHAR defaultName[kTrackNameLength];
            // MVAddTrack receives no name, so the global default name is swapped for the source's
            // just around the call. It is put back before the result is checked, so that a failure
            // restores it as well.
            std::memcpy(defaultName, g_defaultTrackName, sizeof defaultName);
            std::memcpy(g_defaultTrackName, g_tracks[source].name, sizeof g_defaultTrackName);
            const int32_t made = MVAddTrack(source + 1, 1, FALSE, FALSE);
            std::memcpy(g_defaultTrackName, defaultName, sizeof defaultName);
            if (made < 0) return false;
            TrackRecord& track = g_tracks[made];
            const TrackRecord& from = g_tracks[source];
            // Only the view flag follows the source; the new track's other flag bits stay as they
            // were made.
            track.flags = static_cast<uint8_t>((track.flags & ~kTrackViewFlag) |
                                               (from.flags & kTrackViewFlag));
            track.sourceTrack = static_cast<uint8_t>(source);
            track.barCount = std::min<uint32_t>(from.barCount, kMaxBars);
            std::memcpy(track.barEnd, from.barEnd, sizeof track.barEnd);
            std::memset(track.barMark, 0, sizeof track.barMark);
            track.barOrigin = from.barOrigin;
            g_trackSelected[made] = 1;
            UpdateWaveviewExtent();
            targets.push_back(static_cast<uint32_t>(made));
        }

        // Resolved once, before any target is filled, because the helper reads the current track
        // and FillTarget changes that.
        const std::vector<uint32_t> set = SelectedNoteSet();
        const uint32_t savedCount = std::min(g_selectedNoteCount, kMaxSelectedNotes);
        const std::vector<uint32_t> savedList(g_selectedNotes, g_selectedNotes + savedCount);
        const int32_t savedNote = g_currentNote;
        const int32_t savedJoin = g_joinNote;
        // Filling makes each target current and sorts it, while the selection globals hold indices
        // into the source's notes. They are therefore saved above and written back afterwards.
        for (uint32_t target : targets) FillTarget(target, source, set);
        std::copy(savedList.begin(), savedList.end(), g_selectedNotes);
        g_selectedNoteCount = savedCount;
        g_currentNote = savedNote;
        g_joinNote = savedJoin;

        BarList_Get()->rebuild();
        ComputeWaveOverview();
        // The originals go only after all targets are filled, as each target is copied from them.
        // Their indices mean nothing after the deletion, so the selection is cleared too.
        if (!copy) {
            DeleteNotes(set);
            ClearNoteSelection();
        }
    }
    CheckTrackMarkedNotes();
    g_trackUndoSaved = 0;
    InvalidateTrackView();
    return true;
}
