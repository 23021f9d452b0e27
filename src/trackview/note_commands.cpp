#include "trackview/note_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/dialogs.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "trackview/internal/note_edit_support.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/note_edits.h"
#include "trackview/time_edits.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "unicode/utils/message.h"

namespace {

// The selected notes of the current track, each once, in selection order.
std::vector<uint32_t> SelectedNotesOnce() {
    std::vector<uint32_t> notes;
    const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    for (uint32_t i = 0; i < listed; ++i)
        if (std::find(notes.begin(), notes.end(), g_selectedNotes[i]) == notes.end())
            notes.push_back(g_selectedNotes[i]);
    return notes;
}

// Runs edit on each selected note inside one batch with progress.
template <typename Edit>
void NoteBatch(UINT titleId, Edit edit) {
    if (!BeginNoteBatch(titleId)) return;
    const std::vector<uint32_t> notes = SelectedNotesOnce();
    for (size_t i = 0; i < notes.size(); ++i) {
        edit(notes[i]);
        SetProgressPercent(static_cast<int32_t>(100 * (i + 1) / notes.size()));
    }
    EndNoteBatch();
}

// An effect on chord entry 0's trace; a note without one keeps only the
// single-note prologue.
void EffectOnNote(uint32_t n, uint32_t type, float amount, uint32_t variant, float rate) {
    NoteRecord* note = note_edit_ops::CurrentNote(n);
    if (!note) return;
    note_edit_ops::KeepBackup(*note);
    if (note->chord[0].contour) AdjustContourEffect(note->chord[0].contour, type, amount, variant, rate);
}

void PitchEffect(uint32_t type, float amount, uint32_t variant, float rate) {
    if (!(g_noteMode & kNoteModeSonivell)) return;
    NoteBatch(10413, [&](uint32_t n) { EffectOnNote(n, type, amount, variant, rate); });
}

bool Refused() {
    return note_edit_ops::Busy();
}

// (end - start) / analysed span, 1 when the span is not positive or the ratio
// lies within 0.0001 of 1.
float StretchRatio(const NoteRecord& note) {
    const float analysed = note.analysedEnd - note.analysedStart;
    if (!(analysed > 0.0f)) return 1.0f;
    const float ratio = (note.end - note.start) / analysed;
    return std::fabs(ratio - 1.0f) <= 0.0001f ? 1.0f : ratio;
}

}  // namespace

void AddVibrato() {
    PitchEffect(kEffectVibrato, 0.15f, 0, 7.0f);
}

void SlideUp() {
    PitchEffect(kEffectGlide, 1.0f, 1, 0.0f);
}

void SlideDown() {
    PitchEffect(kEffectGlide, -1.0f, 1, 0.0f);
}

void FlattenPitch() {
    PitchEffect(kEffectPitchFix, 0.0f, 2, 0.0f);
}

void QuantizePitch(bool sonivell) {
    NoteBatch(10380, [&](uint32_t n) {
        NoteRecord* note = note_edit_ops::CurrentNote(n);
        if (!note || !IsNoteShown(note, -1, -1)) return;
        const NoteContour* contour = note->chord[0].contour;
        if (contour && (contour->flags & kContourSteady)) return;
        if (!(g_noteMode & kNoteModeTranscription) && contour)
            EffectOnNote(n, kEffectPitchFix, 0.0f, sonivell ? 1 : 0, 0.0f);
        else
            SnapNoteToSemitone(n, false, false);
    });
}

void ChangeVolumeDb(double decibels) {
    NoteBatch(10381, [&](uint32_t n) {
        EffectOnNote(n, kEffectGain, static_cast<float>(decibels), 1, 0.0f);
    });
}

void SetVolumePercent(int32_t percent) {
    NoteBatch(10381, [&](uint32_t n) { SetNoteVolumePercent(n, static_cast<float>(percent)); });
}

void AdjustTiming() {
    NoteBatch(10417, [&](uint32_t n) {
        if (!g_isOpeningAudio) AdjustNoteTiming(n);
    });
}

bool AreNotesJoinable() {
    if (g_selectedNoteCount < 2 || g_currentTrack < 0 ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return false;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    for (uint32_t i = 1; i < listed; ++i) {
        if (g_selectedNotes[i - 1] >= list.count || g_selectedNotes[i] >= list.count) return false;
        const NoteRecord& a = list.notes[g_selectedNotes[i - 1]];
        const NoteRecord& b = list.notes[g_selectedNotes[i]];
        if (b.start - a.end > 1.0f) return false;
        if (std::fabs(StretchRatio(b) - StretchRatio(a)) > 0.2f) return false;
    }
    return true;
}

void StripTrackEnds() {
    if (Refused() || g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return;
    TrackRecord& track = g_tracks[g_currentTrack];
    if (track.frameCount == 0) return;
    if (track.noteLists[0].count == 0) {
        ShowMessageId(10350);
        return;
    }
    StopRangePlayback();
    StoreUndoStep(nullptr, FALSE);
    {
        project_format::ModelLock lock(true);
        const NoteList& list = track.noteLists[0];
        const uint32_t first = NextVisibleNote(-1, 0);
        if (first < list.count && list.notes[first].start > 0)
            removeTimeFromSong(FALSE, 0.0f, list.notes[first].start);
        const int32_t last = PrevVisibleNote(static_cast<int32_t>(list.count) - 1);
        if (last >= 0) {
            float end = list.notes[last].end;
            for (int32_t i = last - 1; i >= 0 && i >= last - 32; --i)
                if (IsNoteShown(&list.notes[i], -1, -1)) end = std::max(end, list.notes[i].end);
            const float length = static_cast<float>(FramesToSeconds(track.frameCount, -1));
            if (length > end) removeTimeFromSong(FALSE, end, length - end);
        }
        ClearNoteSelection();
        g_selectedBarCount = 0;
        g_timeSelStart = g_timeSelEnd = -1.0f;
        g_timeSelActive = 0;
    }
    g_trackUndoSaved = 0;
    track_commands::MarkTracksChanged();
}

bool DeleteSelectedTracks() {
    UndoNoteList list;
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (g_trackSelected[t]) AddTrackToUndoList(static_cast<int32_t>(t), &list);
    StoreUndoStep(&list, FALSE);
    // Bounded: a refused deletion must not spin.
    for (uint32_t guard = g_trackCount; guard > 0 && g_trackCount > 1; --guard) {
        const int32_t track = InstrumentTargetTrack();
        if (track < 0 || !DeleteTrack(track, FALSE)) break;
    }
    g_trackUndoSaved = 0;
    return true;
}
