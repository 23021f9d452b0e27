#include "trackview/note_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/dialogs.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/instrument_assignment.h"
#include "model/effects.h"
#include "model/note_edits.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/rhythm.h"
#include "trackview/internal/note_edit_support.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/mouse_press.h"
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

// The instrument the note's trace was assigned, 0xFFFF when none.
uint16_t NoteInstrument(const NoteRecord& note) {
    const NoteContour* contour = note.chord[0].contour;
    if (note.chordCount == 0 || !contour) return 0xFFFF;
    const uint16_t id = contour->candidates[0].instrumentId;
    return id == 0 ? 0xFFFF : id;
}

// The track of an instrument, made when none has it yet (-1 when no more
// tracks can be made).
int32_t InstrumentTrack(uint16_t instrumentId) {
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (g_tracks[t].instrumentId == instrumentId) return static_cast<int32_t>(t);
    return TrackForInstrument(instrumentId, g_currentTrack);
}

// True when the user goes on (asked once a session).
bool ConfirmTranscription() {
    if (g_instrumentAssignCount >= 2 && g_barDragCount >= 2) return true;
    WCHAR caption[256] = {}, text[1024] = {};
    LoadStringW(nullptr, 10326, caption, 256);
    LoadStringW(nullptr, 11912, text, 1024);
    const HWND owner = IsRealHandle(g_hwndFrame) ? g_hwndFrame : nullptr;
    if (MessageBoxW(owner, text, caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return false;
    g_instrumentAssignCount = std::max(g_instrumentAssignCount, 2);
    g_barDragCount = std::max(g_barDragCount, 2);
    return true;
}

}  // namespace

void TranscribeTracks() {
    if (g_trackCount == 0 || g_currentTrack < 0 ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return;
    if (IsAudioBusy() || g_isRecording || g_captureStopping >= 0 || g_pluginFeeding ||
        g_isOpeningAudio || g_midiRecording)
        return;
    StopRangePlayback();
    {
        const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
        uint32_t shown = 0, assigned = 0;
        for (uint32_t n = 0; n < list.count; ++n) {
            if (!IsNoteShown(&list.notes[n], -1, -1)) continue;
            ++shown;
            if (NoteInstrument(list.notes[n]) != 0xFFFF) ++assigned;
        }
        if (shown == 0 || assigned == 0) {
            ShowMessageId(shown == 0 ? 11611 : 11612);
            return;
        }
    }
    if (!ConfirmTranscription()) return;
    WCHAR title[256] = {};
    LoadStringW(nullptr, 11610, title, 256);
    ShowProgress(title, nullptr, FALSE);
    track_commands::SetWaitCursor(true);
    UndoNoteList undo;
    for (uint32_t t = 0; t < g_trackCount; ++t) AddTrackToUndoList(static_cast<int32_t>(t), &undo);
    StoreUndoStep(&undo, FALSE);
    ClearNoteSelection();
    {
        project_format::ModelLock lock(true);
        bool limitShown = false;
        uint32_t n = 0;
        while (n < g_tracks[g_currentTrack].noteLists[0].count) {
            const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
            if (n % 32 == 0) SetProgressPercent(static_cast<int32_t>(100 * n / list.count));
            const NoteRecord& note = list.notes[n];
            const uint16_t instrument = NoteInstrument(note);
            if (!IsNoteShown(&note, -1, -1) || instrument == 0xFFFF ||
                instrument == g_tracks[g_currentTrack].instrumentId) {
                ++n;
                continue;
            }
            // Making a track before the current one moves the current index on.
            const int32_t target = InstrumentTrack(instrument);
            if (target < 0) {
                if (!limitShown) ShowMessageId(11545);
                limitShown = true;
                ++n;
                continue;
            }
            const NoteRecord& moving = g_tracks[g_currentTrack].noteLists[0].notes[n];
            if (!note_edit_ops::AppendNoteCopy(static_cast<uint32_t>(target), moving)) {
                ++n;
                continue;
            }
            DeleteNote(static_cast<int32_t>(n));
        }
        const int32_t current = g_currentTrack;
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            SetProgressPercent(static_cast<int32_t>(100 * t / g_trackCount));
            g_currentTrack = static_cast<int32_t>(t);
            const bool recalculated = SortTrackNotes(static_cast<int32_t>(t), 1, TRUE, 0, FALSE, TRUE);
            if (!recalculated && !(g_tracks[t].flags & kTrackAudioNotes)) {
                BarList_Get()->rebuild();
                RecalculateRhythmRange(0x401, 0.0f, static_cast<float>(GetTrackDuration(-1)));
            }
        }
        g_currentTrack = current;
        if (g_tracks[current].flags & kTrackAudioNotes) {
            for (InstrumentSlot& slot : g_tracks[current].instrumentSlots) slot.value &= ~1u;
            for (uint32_t t = 0; t < g_trackCount; ++t)
                if (!(g_tracks[t].flags & kTrackAudioNotes)) {
                    SelectTrack(static_cast<int32_t>(t), FALSE);
                    break;
                }
        }
        g_scaleMode = kScaleModeChromatic;
        SetScaleMode(kScaleModeChromatic, FALSE);
        BarList_Get()->rebuild();
    }
    CheckTrackMarkedNotes();
    g_trackUndoSaved = 0;
    CloseProgress();
    track_commands::SetWaitCursor(false);
    if (IsWindow(g_hwndWaveview)) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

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
    if (!list.notes) return false;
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
