/*
 * Carries out menu commands on the current track's selected notes and on whole tracks. The
 * per-note commands pass a small edit to NoteBatch, which relies on BeginNoteBatch for the checks,
 * the undo step and the model mutex, and on EndNoteBatch to finish. Joining, stripping and
 * transcribing do this themselves: they check, stop playback, store the undo step, and only then
 * change the model under a ModelLock. Notes are addressed by index in the current track's first
 * note list, so work that needs an index comes before the deletion or sort that would shift it.
 */
#include "trackview/note_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/dialogs.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/instrument_assignment.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/pitch.h"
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
    // The count is capped so that the loop cannot read past kMaxSelectedNotes entries of
    // g_selectedNotes.
    const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
    for (uint32_t i = 0; i < listed; ++i)
        if (std::find(notes.begin(), notes.end(), g_selectedNotes[i]) == notes.end())
            notes.push_back(g_selectedNotes[i]);
    return notes;
}

// Runs edit on each selected note inside one batch with progress.
template <typename Edit>
void NoteBatch(UINT titleId, Edit edit) {
    // EndNoteBatch runs only after BeginNoteBatch returned true; after a refusal there is nothing
    // to finish.
    if (!BeginNoteBatch(titleId)) return;
    const std::vector<uint32_t> notes = SelectedNotesOnce();
    for (size_t i = 0; i < notes.size(); ++i) {
        edit(notes[i]);
        // The division is reached only with at least one note. Four notes report 25, 50, 75 and
        // 100.
        SetProgressPercent(static_cast<int32_t>(100 * (i + 1) / notes.size()));
    }
    EndNoteBatch();
}

// An effect on chord entry 0's trace; a note without one keeps only the
// single-note prologue.
void EffectOnNote(uint32_t n, uint32_t type, float amount, uint32_t variant, float rate) {
    NoteRecord* note = note_edit_ops::CurrentNote(n);
    if (!note) return;
    // The backup has to come before the effect, since the effect changes the trace in place.
    note_edit_ops::KeepBackup(*note);
    if (note->chord[0].contour) AdjustContourEffect(note->chord[0].contour, type, amount, variant, rate);
}

void PitchEffect(uint32_t type, float amount, uint32_t variant, float rate) {
    // The mode is tested before the batch begins, so the command stores no undo step in another
    // note mode.
    if (!(g_noteMode & kNoteModeSonivell)) return;
    NoteBatch(10413, [&](uint32_t n) { EffectOnNote(n, type, amount, variant, rate); });
}

bool Refused() {
    return note_edit_ops::Busy();
}

// The instrument the note's trace was assigned, 0xFFFF when none.
uint16_t NoteInstrument(const NoteRecord& note) {
    const NoteContour* contour = note.chord[0].contour;
    if (note.chordCount == 0 || !contour) return 0xFFFF;
    const uint16_t id = contour->candidates[0].instrumentId;
    // Id 0 also counts as unassigned, so callers need to compare with 0xFFFF only.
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
    // Both counters must have reached 2 to skip the question.
    if (g_instrumentAssignCount >= 2 && g_barDragCount >= 2) return true;
    WCHAR caption[256] = {}, text[1024] = {};
    LoadStringW(nullptr, 10326, caption, 256);
    LoadStringW(nullptr, 11912, text, 1024);
    const HWND owner = IsRealHandle(g_hwndFrame) ? g_hwndFrame : nullptr;
    if (MessageBoxW(owner, text, caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return false;
    // An OK lifts both counters to 2, which makes the test at the top pass next time; max keeps a
    // counter that is already higher. Cancel leaves them alone, so the question comes again.
    g_instrumentAssignCount = std::max(g_instrumentAssignCount, 2);
    g_barDragCount = std::max(g_barDragCount, 2);
    return true;
}

// A note's first trace on the track's clock: absolute frames, the end
// stretched with the note.
struct TraceSpan {
    // When false, first and end are both 0 and say nothing about the note.
    bool present;
    int32_t first;
    int32_t end;
};

TraceSpan SpanOf(const NoteRecord& note) {
    TraceSpan span{note.chordCount > 0 && note.chord[0].contour != nullptr, 0, 0};
    if (span.present) GetContourFrameSpan(&note, 0, &span.first, &span.end, TRUE, -1);
    return span;
}

// Grows the kept note's first trace to the latest end of the others' and
// copies theirs in, the frames between two notes silent at the pitch held
// before them.  A trace that cannot grow (no memory) stays as it was.
void JoinTraces(NoteRecord& kept, const std::vector<const NoteRecord*>& others, float ratio) {
    // The caller guarantees that the kept note has a chord entry with a trace, so the pointer is
    // used untested.
    NoteContour* contour = kept.chord[0].contour;
    const TraceSpan own = SpanOf(kept);
    const int32_t base = NoteStartFrame(&kept, -1);
    const int32_t start = std::max(base, 0);
    // An absolute frame as a frame of the kept trace, which runs unstretched.
    auto traceFrame = [&](int32_t absolute) {
        // Example: with start 1000 and ratio 2, absolute frame 1300 lies 300 stretched frames in
        // and becomes trace frame 150. The 0.5 rounds to the nearest frame.
        return static_cast<int32_t>(static_cast<float>(absolute - start) / ratio + 0.5f);
    };
    int32_t latest = own.end;
    for (const NoteRecord* note : others) {
        const TraceSpan span = SpanOf(*note);
        if (span.present) latest = std::max(latest, span.end);
    }
    if (latest > own.end) {
        // The length needed in unstretched frames: from 1000 to 1500 at ratio 1.25 it is 400.
        const int32_t frames =
            static_cast<int32_t>(static_cast<float>(latest - own.first) / ratio + 0.5f);
        if (frames > ContourFrames(contour)) {
            // Growing past the capacity reallocates, which leaves a trace
            // without arrays when it fails: keep a copy to put back.
            NoteContour* before = nullptr;
            // Within the capacity no copy is needed. If the copy itself cannot be made, the
            // function returns before the trace has been touched.
            if (frames > contour->capacityFrames && !DuplicateContour(contour, &before, false)) {
                FreeContour(before);
                return;
            }
            if (!RestrideContour(contour, frames)) {
                if (!before) return;
                // The copy takes over the old trace's id because it replaces that trace in the
                // note.
                before->id = contour->id;
                FreeContour(contour);
                kept.chord[0].contour = before;
                return;
            }
            FreeContour(before);
            // endFrame is exclusive and must move with the new length, because the gap filling
            // below is limited by it.
            contour->endFrame = contour->firstFrame + frames;
        }
    }
    // Overlapping notes never pull the end back over frames already copied.
    int32_t previousEnd = own.end;
    for (const NoteRecord* note : others) {
        const TraceSpan span = SpanOf(*note);
        // A note without a trace does not advance previousEnd, so its time becomes part of the
        // silent gap before the next note that has one.
        if (!span.present) continue;
        const int32_t gapFrom = traceFrame(previousEnd);
        // Capped at the trace's end, so that filling a gap never writes beyond the frames made
        // above.
        const int32_t gapTo = std::min(traceFrame(span.first), contour->endFrame);
        if (gapTo > gapFrom) {
            // The pitch of the last frame before the gap. Holding it keeps the pitch line unbroken
            // while zero amplitude in every harmonic makes the gap silent.
            const float pitch = ContourValueAt(&kept, 0, base + gapFrom - 1);
            for (int32_t f = gapFrom; f < gapTo; ++f) {
                SetContourFundamental(contour, f, pitch, false);
                for (int32_t h = 0; h < contour->harmonicCount; ++h)
                    SetContourAmplitudeAt({h, base + f, 0.0f}, &kept, 0);
            }
        }
        CopyContourRange(&kept, 0, note, 0, span.first, span.end, 0);
        previousEnd = std::max(previousEnd, span.end);
    }
}

}  // namespace

// Works on the note selected first, which need not be the earliest: its trace is extended, its
// times are set, the other notes are deleted, and then pitch, level, order and rhythm are derived
// again.
void JoinNotes() {
    if (Refused() || !track_commands::IsTrack(g_currentTrack)) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    if (track.frameCount == 0 || !AreNotesJoinable()) return;
    const std::vector<uint32_t> joined = SelectedNotesOnce();
    // Chord entries of one note are nothing to join.
    if (joined.size() < 2) return;
    StopRangePlayback();
    const NoteList& list = track.noteLists[0];
    const uint32_t keptIndex = joined[0];
    // Start, ratio and end are read now because growing, deleting and sorting change or move the
    // records. The rhythm update at the end still needs the old range.
    const float start = list.notes[keptIndex].start;
    const float ratio = NoteStretchRatio(&list.notes[keptIndex]);
    float end = 0.0f;
    for (uint32_t n : joined) end = std::max(end, list.notes[n].end);

    UndoNoteList undo;
    const auto [lowest, highest] = std::minmax_element(joined.begin(), joined.end());
    // The undo step covers the whole index range, unselected notes in between included: a
    // selection of 4, 9 and 6 stores 4 to 9.
    for (uint32_t n = *lowest; n <= *highest; ++n)
        undo.notes.push_back({g_currentTrack, static_cast<int32_t>(n)});
    StoreUndoStep(&undo, FALSE);
    {
        project_format::ModelLock lock(true);
        NoteRecord& kept = list.notes[keptIndex];
        if (kept.chordCount > 0 && kept.chord[0].contour) {
            std::vector<const NoteRecord*> others;
            // These pointers go straight into the note list, so they are good only until
            // DeleteNotes below.
            for (size_t i = 1; i < joined.size(); ++i) others.push_back(&list.notes[joined[i]]);
            JoinTraces(kept, others, ratio);
        }
        kept.notatedEnd = kept.end = end;
        // The analysed time runs unstretched. With start 2 s, end 5 s, ratio 1.5 and analysedStart
        // 2 s, the 3 s shrink to 2 s and analysedEnd becomes 4 s.
        kept.analysedEnd = (end - start) / ratio + kept.analysedStart;

        int32_t keptNow = static_cast<int32_t>(keptIndex);
        // Each deleted note below the kept one moves it down by one. Joining 5, 2 and 7 keeps note
        // 5, which is found at index 4 afterwards.
        for (size_t i = 1; i < joined.size(); ++i)
            if (joined[i] < keptIndex) --keptNow;
        DeleteNotes(std::vector<uint32_t>(joined.begin() + 1, joined.end()));

        // Looked up again, since the deletion changed the list and the earlier reference may no
        // longer mean this note.
        NoteRecord& joinedNote = g_tracks[g_currentTrack].noteLists[0].notes[keptNow];
        if (joinedNote.chordCount > 0) {
            ChordEntry& entry = joinedNote.chord[0];
            // The trace now holds the other notes too, so the entry's frequency, level and MIDI
            // pitch are taken from it afresh.
            if (entry.contour) entry.frequency = ContourRepresentativePitch(entry.contour, 0.0f);
            entry.level = static_cast<uint32_t>(ChordEntryPeakLevel(&joinedNote, 0));
            if (entry.frequency > 0) {
                const long pitch = std::lround(FrequencyToPitch(entry.frequency, 440.0f));
                // Clamped before the narrowing cast, as a value outside 0 to 127 would otherwise
                // wrap or leave the MIDI range.
                entry.midiPitch = static_cast<uint8_t>(std::clamp<long>(pitch, 0, 127));
            }
            SpreadChordPitches(keptNow);
            CorrectTrackSemitoneOffset(keptNow);
        }
        if (g_timeSelActive) SelectionTimeFromNotes(TRUE);
        // Sorting may move the note, so everything that uses keptNow has to come before it.
        SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
        if (!g_midiDeviceMode && !g_pluginSession) {
            BarList_Get()->rebuild();
            // The range runs from the kept note's start to the latest end, both saved before the
            // edit.
            RecalculateRhythmRange(0x80, start, end);
        }
    }
    g_trackUndoSaved = 0;
    if (IsWindow(g_hwndWaveview)) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    track_commands::MarkTracksChanged();
}

void DealNotesToInstrumentTracks(void (*progress)(int32_t percent)) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    bool limitShown = false;
    // The moved notes leave the current track together at the end, so
    // that the notes after them move once.
    std::vector<uint32_t> moved;
    // The count can be taken once: copies go to other tracks and nothing is deleted here until the
    // loop is over, so n keeps its meaning.
    const uint32_t count = g_tracks[g_currentTrack].noteLists[0].count;
    for (uint32_t n = 0; n < count; ++n) {
        if (n % 32 == 0 && progress) progress(static_cast<int32_t>(100 * n / count));
        const NoteRecord& note = g_tracks[g_currentTrack].noteLists[0].notes[n];
        const uint16_t instrument = NoteInstrument(note);
        // Hidden notes, unassigned notes and notes already on their instrument's track stay where
        // they are.
        if (!IsNoteShown(&note, -1, -1) || instrument == 0xFFFF ||
            instrument == g_tracks[g_currentTrack].instrumentId)
            continue;
        // Making a track before the current one moves the current index on.
        const int32_t target = InstrumentTrack(instrument);
        if (target < 0) {
            if (!limitShown) ShowMessageId(11545);
            limitShown = true;
            // The loop goes on because later notes may belong to instruments that already have a
            // track.
            continue;
        }
        // Fetched again through g_currentTrack, as making a track may have shifted the current
        // track and left the earlier reference on another one.
        const NoteRecord& moving = g_tracks[g_currentTrack].noteLists[0].notes[n];
        // Only a note whose copy succeeded is marked for deletion, so a failed copy leaves the
        // original in place.
        if (note_edit_ops::AppendNoteCopy(static_cast<uint32_t>(target), moving))
            moved.push_back(n);
    }
    DeleteNotes(std::move(moved));
    // The loop below makes each track current in turn, so the real current track is remembered
    // here and put back afterwards.
    const int32_t current = g_currentTrack;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        if (progress) progress(static_cast<int32_t>(100 * t / g_trackCount));
        g_currentTrack = static_cast<int32_t>(t);
        const bool recalculated = SortTrackNotes(static_cast<int32_t>(t), 1, TRUE, 0, FALSE, TRUE);
        // When SortTrackNotes reports that it did not recalculate, the bars and rhythm are redone
        // here over the track's full length, except on tracks flagged kTrackAudioNotes.
        if (!recalculated && !(g_tracks[t].flags & kTrackAudioNotes)) {
            BarList_Get()->rebuild();
            RecalculateRhythmRange(0x401, 0.0f, static_cast<float>(GetTrackDuration(-1)));
        }
    }
    g_currentTrack = current;
    if (g_tracks[current].flags & kTrackAudioNotes) {
        // Clears bit 0 and keeps the other bits, so a value of 5 becomes 4. After that the first
        // track without kTrackAudioNotes is selected, if there is one.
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

// Checks that there is something to deal before asking the user, then stores the undo step and
// lets DealNotesToInstrumentTracks do the work under the lock.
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
        // The two counts choose the message: no shown note at all gives 11611, shown notes without
        // any assigned instrument give 11612.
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
    // Every track goes into the undo step, because dealing adds notes to other tracks and sorts
    // them all.
    for (uint32_t t = 0; t < g_trackCount; ++t) AddTrackToUndoList(static_cast<int32_t>(t), &undo);
    StoreUndoStep(&undo, FALSE);
    // The selection holds note indexes, which lose their meaning once notes leave the track.
    ClearNoteSelection();
    {
        project_format::ModelLock lock(true);
        DealNotesToInstrumentTracks(SetProgressPercent);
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

// Uses the same effect type as QuantizePitch, which passes variant 0 or 1 where this passes 2.
void FlattenPitch() {
    PitchEffect(kEffectPitchFix, 0.0f, 2, 0.0f);
}

void QuantizePitch(bool sonivell) {
    NoteBatch(10380, [&](uint32_t n) {
        NoteRecord* note = note_edit_ops::CurrentNote(n);
        if (!note || !IsNoteShown(note, -1, -1)) return;
        const NoteContour* contour = note->chord[0].contour;
        if (contour && (contour->flags & kContourSteady)) return;
        // A note without a trace also takes the second branch, but SnapNoteToSemitone then returns
        // right after keeping the backup.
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
    // Sets an absolute level, so repeating the same percentage does not add up as ChangeVolumeDb
    // does.
    NoteBatch(10381, [&](uint32_t n) { SetNoteVolumePercent(n, static_cast<float>(percent)); });
}

void AdjustTiming() {
    NoteBatch(10417, [&](uint32_t n) {
        // AdjustNoteTiming itself tests only the recording flags, so the opening of audio is
        // tested here for each note.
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
    // Compares neighbours in selection order, not in time order; both indexes are checked before
    // either record is read.
    for (uint32_t i = 1; i < listed; ++i) {
        if (g_selectedNotes[i - 1] >= list.count || g_selectedNotes[i] >= list.count) return false;
        const NoteRecord& a = list.notes[g_selectedNotes[i - 1]];
        const NoteRecord& b = list.notes[g_selectedNotes[i]];
        // A gap of exactly 1 s still passes, and overlapping notes give a negative gap, which
        // passes too.
        if (b.start - a.end > 1.0f) return false;
        // Only neighbours are compared, so ratios may drift along the selection: 1.0, 1.15 and 1.3
        // pass.
        if (std::fabs(NoteStretchRatio(&b) - NoteStretchRatio(&a)) > 0.2f) return false;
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
        // Without a shown note the index may lie past the list, so it is checked before use. A
        // note starting at 0 leaves nothing to cut.
        if (first < list.count && list.notes[first].start > 0)
            removeTimeFromSong(FALSE, 0.0f, list.notes[first].start);
        const int32_t last = PrevVisibleNote(static_cast<int32_t>(list.count) - 1);
        if (last >= 0) {
            float end = list.notes[last].end;
            // An earlier note may ring on after the last one starts, so up to 32 notes before it
            // are looked at. If the last ends at 10 s and one before it at 12 s, the cut is at 12
            // s.
            for (int32_t i = last - 1; i >= 0 && i >= last - 32; --i)
                if (IsNoteShown(&list.notes[i], -1, -1)) end = std::max(end, list.notes[i].end);
            // Read after the cut at the front, so that the length is that of the shortened track.
            const float length = static_cast<float>(FramesToSeconds(track.frameCount, -1));
            if (length > end) removeTimeFromSong(FALSE, end, length - end);
        }
        ClearNoteSelection();
        g_selectedBarCount = 0;
        // Bar and time selections refer to times before the cut, so they are dropped; -1 marks an
        // unset time.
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
        // Asked again each round, because a deletion shifts the indexes of the tracks behind it.
        // The count test in the loop keeps the last track.
        const int32_t track = InstrumentTargetTrack();
        if (track < 0 || !DeleteTrack(track, FALSE)) break;
    }
    g_trackUndoSaved = 0;
    return true;
}
