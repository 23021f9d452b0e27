// The user's assignment of an instrument to the selected notes.
#include "engine/instrument_assignment.h"

#include "engine/instrument_types.h"
#include "engine/internal/candidate_lock.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/selection.h"
#include "platform/win32.h"
#include "trackview/track_undo.h"
#include "trackview/undo_note_list.h"

int32_t g_instrumentAssignCount = 0;

namespace {

bool ValidTrack(int32_t track) {
    return track >= 0 && static_cast<uint32_t>(track) < g_trackCount;
}

// Tracks are searched in index order, so the lowest one wins when several carry the instrument; -1
// when none does.
int32_t FirstTrackOfInstrument(uint16_t instrumentId) {
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (g_tracks[t].instrumentId == instrumentId) return static_cast<int32_t>(t);
    return -1;
}

// g_modelMutex for a scope (recursive; nothing taken before it exists).
class ModelMutexHold {
public:
    // The handle is copied once, so the destructor releases exactly the mutex that was taken here.
    ModelMutexHold() : mutex_(g_modelMutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~ModelMutexHold() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    ModelMutexHold(const ModelMutexHold&) = delete;
    ModelMutexHold& operator=(const ModelMutexHold&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace

void AssignInstrumentToSelection(uint16_t instrumentId) {
    // Only the stored label turns 0 into 0xFFFF; the switch test and the track lookups below still
    // use the id as passed.
    const uint16_t stored = instrumentId == 0 ? kNoInstrument : instrumentId;
    const bool audioNotes =
        ValidTrack(g_currentTrack) && (g_tracks[g_currentTrack].flags & kTrackAudioNotes);

    UndoNoteList undo;
    FillUndoListFromSelection(&undo, FALSE);
    // Looked up before the undo step is stored, so that the step also covers the track about to
    // receive the notes. Audio-note tracks keep their notes, so no second track is added for them.
    const int32_t carrier = FirstTrackOfInstrument(instrumentId);
    if (carrier >= 0 && carrier != g_currentTrack && !audioNotes)
        AddTrackToUndoList(carrier, &undo);
    StoreUndoStep(&undo, FALSE);
    if (!ValidTrack(g_currentTrack)) return;

    ModelMutexHold model;
    {
        // Taken inside g_modelMutex and dropped at the end of this block, so the track switch
        // below runs with only the model mutex held by this function.
        std::lock_guard<std::mutex> lock(g_candidateMutex);
        if (instrumentId < kInstrumentSlotCount && TestTrackInstrumentFlag(instrumentId))
            ClearTrackInstrumentFlag(instrumentId);
        const NoteList& notes = g_tracks[g_currentTrack].noteLists[0];
        for (uint32_t n = 0; n < notes.count; ++n) {
            NoteContour* contour = notes.notes[n].chord[0].contour;
            if (!contour || !IsNoteSelected(-1, static_cast<int32_t>(n))) continue;
            // Only entry 0 of the first chord entry's contour is overwritten. Storing 0xFFFF there
            // makes the whole list read as empty, since the first empty entry ends it.
            contour->candidates[0].instrumentId = stored;
            contour->candidates[0].score = 1.0f;
            if (g_trackCount == 1) ++g_instrumentAssignCount;
        }
    }

    if (audioNotes) return;
    const int32_t target =
        carrier >= 0 ? carrier : TrackForInstrument(instrumentId, g_currentTrack);
    if (ValidTrack(target) && target != g_currentTrack) SwitchTrackKeepSelection(target);
}

void ReselectFlaggedNotes() {
    if (!ValidTrack(g_currentTrack)) return;
    const NoteList& notes = g_tracks[g_currentTrack].noteLists[0];
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        if (!(note.flags & kNoteSelected)) continue;
        // The flag belongs to the whole note, so all its chord entries are listed. A full list
        // ends both loops, which can leave a chord partly listed.
        for (int32_t entry = 0; entry < note.chordCount; ++entry) {
            if (g_selectedNoteCount >= kMaxSelectedNotes) return;
            SelectChordEntry(static_cast<int32_t>(n), entry);
        }
    }
}
