/*
 * Holds the edits that act on a single note, the opening half of the note batch, the snapshot a
 * drag starts from, and the jump made by a navigation handle. The single-note edits find their
 * note through CurrentNote, save it in g_noteBackup, and then change chord entry 0 and its trace
 * together so that the two agree. They store no undo step; BeginNoteBatch and SnapshotForDrag do
 * that before they take the model mutex. BeginNoteBatch returns with the mutex held, while
 * SnapshotForDrag releases it again.
 */
#include "trackview/note_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/dialogs.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/pitch.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/selection_range.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/view_scrolling.h"
#include "trackview/internal/note_edit_support.h"

// The note as it was before the latest edit; TransposeNote reads the old frequency back from it.
NoteRecord g_noteBackup = {};

namespace note_edit_ops {

// Level of chord entry 0 at 100 %.
constexpr double kFullLevel = 262144.0;
// Four times kFullLevel; SetNoteVolumePercent cuts each harmonic's amplitude off here.
constexpr double kAmplitudeCap = 1048576.0;

NoteRecord* CurrentNote(uint32_t note) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    // A note without chord entries is refused as well, so callers may use chord[0] without testing
    // the count.
    if (note >= list.count || list.notes[note].chordCount == 0) return nullptr;
    return &list.notes[note];
}

bool Busy() {
    return g_midiRecording || g_isRecording || g_isOpeningAudio;
}

// Keeps the note as it was before a single-note edit.
void KeepBackup(const NoteRecord& note) {
    g_noteBackup = note;
    // The preview traces of the previous edit are freed before this note's traces are copied.
    FreePreviewContours();
    CopyNotePitchTraces(&note);
}

int32_t RoundedPitch(double hz) {
    // Adding 0.5 and truncating rounds to the nearest whole pitch: 69.4 gives 69 and 69.6 gives
    // 70.
    return static_cast<int32_t>(FrequencyToPitch(static_cast<float>(hz), 440.0f) + 0.5f);
}

double SemitoneFrequency(double pitch) {
    // Pitch 9 is 13.75 Hz, five octaves below 440 Hz. Pitch 69 is 60 semitones higher, so 13.75
    // times 32 gives 440.
    return 13.75 * std::pow(2.0, (pitch - 9.0) / 12.0);
}

bool LiveOutput() {
    return g_midiDeviceMode || g_pluginSession;
}

}  // namespace note_edit_ops

bool BeginNoteBatch(UINT titleId) {
    // Every refusal comes before the undo step and the mutex, so false means that nothing was
    // stored or locked.
    if (note_edit_ops::Busy()) return false;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    const TrackRecord& track = g_tracks[g_currentTrack];
    if (track.frameCount == 0 || g_selectedNoteCount == 0 || track.noteLists[0].count == 0)
        return false;
    StopRangePlayback();
    int32_t lowest = -1, highest = -1;
    SelectedNoteIndexRange(&lowest, &highest);
    UndoNoteList undo;
    // All notes between the lowest and highest selected index are stored, up to kMaxUndoNotes. If
    // both stay at -1 the loop does not run.
    for (int32_t n = std::max(lowest, 0); n <= highest && undo.notes.size() < kMaxUndoNotes; ++n)
        undo.notes.push_back({g_currentTrack, n});
    StoreUndoStep(&undo, FALSE);
    // The mutex stays held on return, and the caller must end the batch with EndNoteBatch.
    if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    if (g_selectedNoteCount > 1 && titleId) {
        WCHAR title[256] = {};
        LoadStringW(nullptr, titleId, title, 256);
        ShowProgress(title, nullptr, FALSE);
        SetProgressPercent(0);
    }
    return true;
}

void SetNoteVolumePercent(uint32_t n, float percent) {
    if (note_edit_ops::Busy()) return;
    NoteRecord* note = note_edit_ops::CurrentNote(n);
    if (!note) return;
    note_edit_ops::KeepBackup(*note);
    ChordEntry& entry = note->chord[0];
    NoteContour* contour = entry.contour;
    // Written as a negation so that NaN is refused along with zero and negative values; 0 percent
    // therefore changes nothing.
    if (!contour || !(percent > 0)) return;
    // Each halving of the percentage divides the level by ten: 100 gives 262144, 50 gives about
    // 26214 and 25 gives about 2621.
    const double target =
        std::pow(10.0, -(10.0 * std::log10(100.0 / percent) / std::log10(2.0)) / 10.0) *
        note_edit_ops::kFullLevel;
    // The factor from the present level to the target; the floor of 1 avoids dividing by zero. A
    // level of 131072 set to 50 percent gives 0.2.
    const double scale = target / std::max<double>(1.0, entry.level);
    const int32_t startFrame = std::max(0, NoteStartFrame(note, -1));
    for (int32_t frame = contour->firstFrame; frame < contour->endFrame; ++frame) {
        for (int32_t h = 0; h < contour->harmonicCount; ++h) {
            const double a =
                contour->seriesCount[h] == 0 ? 0.0 : ContourHarmonicAmplitude(contour, h, frame, 0);
            // Trace frames count from the note's start, while this call takes absolute frames,
            // hence the added startFrame.
            SetContourAmplitudeAt(
                {h, startFrame + frame,
                 static_cast<float>(std::min(note_edit_ops::kAmplitudeCap, a * scale))},
                note, 0);
        }
    }
    // Storing the target as the new level makes a second call with the same percentage scale by
    // about 1.
    entry.level = static_cast<uint32_t>(target);
}

void SnapNoteToSemitone(uint32_t n, bool flatten, bool shift) {
    if (note_edit_ops::Busy()) return;
    NoteRecord* note = note_edit_ops::CurrentNote(n);
    if (!note) return;
    note_edit_ops::KeepBackup(*note);
    ChordEntry& entry = note->chord[0];
    if (!entry.contour) return;
    // The target comes from the stored MIDI pitch, not from the trace, so the note goes to the
    // semitone it is already listed under.
    const double target = note_edit_ops::SemitoneFrequency(entry.midiPitch);
    // This must run before entry.frequency is overwritten, since the shift is the log ratio
    // between the target and the old frequency. With both options off, both arguments are 0.
    SnapContourPitchToScale(
        entry.contour, 0, flatten ? static_cast<float>(target) : 0.0f,
        shift ? static_cast<float>(std::log(target) - std::log(entry.frequency)) : 0.0f);
    entry.frequency = static_cast<float>(target);
    entry.midiPitch = static_cast<uint8_t>(note_edit_ops::RoundedPitch(entry.frequency));
    CorrectTrackSemitoneOffset(static_cast<int32_t>(n));
    AlignLegatoPhases(false, static_cast<int32_t>(n), nullptr, nullptr, false);
}

void TransposeNote(uint32_t n, float semitones) {
    NoteRecord* note = note_edit_ops::CurrentNote(n);
    if (!note || std::fabs(semitones) < 0.01f) return;
    ChordEntry& entry = note->chord[0];
    // Legato and steady traces are left untouched, and the note's pitch with them.
    if (entry.contour && (entry.contour->flags & (kContourLegato | kContourSteady))) return;
    FreePreviewContours();
    // Rounds halves away from zero: 1.5 becomes 2, -1.5 becomes -2 and 0.4 becomes 0. The whole
    // number serves only for the range check.
    const int32_t whole = static_cast<int32_t>(semitones < 0 ? std::trunc(semitones - 0.5f)
                                                             : std::trunc(semitones + 0.5f));
    const int32_t pitch = entry.midiPitch + whole;
    if (pitch < note_edit_ops::RoundedPitch(g_pitchEditLowHz) ||
        pitch > note_edit_ops::RoundedPitch(g_pitchEditHighHz))
        return;
    // Saved before the frequency changes, because the trace shift below is worked out from the old
    // and new frequencies.
    g_noteBackup = *note;
    // The inverse of SemitoneFrequency, fraction included: 440 Hz gives 69, so a note a little off
    // its semitone stays off by the same amount.
    const double p = 12.0 * std::log10(entry.frequency * 32.0 / 440.0) / std::log10(2.0) + 9.0;
    entry.frequency = static_cast<float>(note_edit_ops::SemitoneFrequency(p + semitones));
    entry.midiPitch =
        static_cast<uint8_t>(std::clamp(note_edit_ops::RoundedPitch(entry.frequency), 0, 127));
    CopyNotePitchTraces(note);
    if (entry.contour)
        TransposeChordEntryFrames(note, 0,
                                  LogF(entry.frequency) - LogF(g_noteBackup.chord[0].frequency));
    AlignLegatoPhases(false, static_cast<int32_t>(n), nullptr, nullptr, false);
}

void AdjustNoteTiming(uint32_t n) {
    if (g_isRecording || g_midiRecording) return;
    NoteRecord* note = note_edit_ops::CurrentNote(n);
    if (!note) return;
    note_edit_ops::KeepBackup(*note);
    if (g_timeSelActive && (g_timeSelStart == -1.0f || g_timeSelEnd == -1.0f))
        SelectionTimeFromNotes(TRUE);
    // Only the notated length changes. A note played from 1.1 s to 1.6 s and notated from 1.0 s
    // gets a notated end of 1.5 s.
    note->notatedEnd = note->notatedStart + (note->end - note->start);
    // Copied before sorting, after which the pointer may refer to another note.
    const float start = note->start, end = note->end;
    SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    if (!note_edit_ops::LiveOutput()) RecalculateRhythmRange(8, start, end);
    if (g_tracks[g_currentTrack].flags & kTrackViewFlag) RecalculateRhythmFromTimeBar(start);
}

void FreeDragSnapshot() {
    delete[] g_dragNoteStates;
    delete[] g_dragNotesBefore;
    delete[] g_dragNoteIndexes;
    g_dragNoteStates = g_dragNotesBefore = nullptr;
    g_dragNoteIndexes = nullptr;
    if (g_dragContourCopies) {
        // The array has kMaxSelectedNotes slots whatever the selection size, and slots without a
        // copy are null.
        for (uint32_t i = 0; i < kMaxSelectedNotes; ++i) FreeContour(g_dragContourCopies[i]);
        delete[] g_dragContourCopies;
        g_dragContourCopies = nullptr;
    }
    g_dragNoteCount = 0;
}

bool SnapshotForDrag() {
    // A drag already under way still needs its snapshot, so this is refused before anything is
    // freed.
    if (g_dragMode != 0) return false;
    FreeDragSnapshot();
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    const uint32_t count = std::max<uint32_t>(1, std::min(g_selectedNoteCount, kMaxSelectedNotes));
    g_dragNoteStates = new (std::nothrow) NoteRecord[count]();
    g_dragNotesBefore = new (std::nothrow) NoteRecord[count]();
    g_dragNoteIndexes = new (std::nothrow) uint32_t[count]();
    g_dragContourCopies = new (std::nothrow) NoteContour*[kMaxSelectedNotes]();
    // One failed allocation drops the whole snapshot, so a drag never starts with only some of the
    // arrays.
    if (!g_dragNoteStates || !g_dragNotesBefore || !g_dragNoteIndexes || !g_dragContourCopies) {
        FreeDragSnapshot();
        return false;
    }
    UndoNoteList undo;
    FillUndoListFromSelection(&undo, FALSE);
    StoreUndoStep(&undo, FALSE);
    if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    uint32_t filled = 0;
    for (uint32_t i = 0; i < std::min(g_selectedNoteCount, kMaxSelectedNotes); ++i) {
        const uint32_t n = g_selectedNotes[i];
        // Stale indexes are skipped without leaving holes: filled counts the entries used, and the
        // four arrays share that index.
        if (n >= list.count) continue;
        NoteRecord& note = list.notes[n];
        if (note.chordCount > 0) {
            ChordEntry& entry = note.chord[0];
            if (entry.contour) {
                const float hz = ContourRepresentativePitch(entry.contour, 0.0f);
                // This changes the note itself, not just the snapshot, which is one reason the
                // mutex is held. Both copies below then carry the refreshed frequency.
                if (hz > 0) entry.frequency = hz;
            }
        }
        g_dragNoteStates[filled] = note;
        g_dragNotesBefore[filled] = note;
        g_dragNoteIndexes[filled] = n;
        if (note.chordCount > 0 && note.chord[0].contour) {
            NoteContour* copy = nullptr;
            if (DuplicateContour(note.chord[0].contour, &copy, false) && copy) {
                const int32_t startFrame = NoteStartFrame(&note, -1);
                // The copy is moved to absolute frames: a trace from 0 to 80 on a note starting at
                // frame 500 becomes 500 to 580.
                copy->firstFrame += startFrame;
                copy->endFrame += startFrame;
                g_dragContourCopies[filled] = copy;
            } else {
                // A trace that cannot be copied leaves its slot null, and the snapshot still
                // succeeds.
                FreeContour(copy);
            }
        }
        ++filled;
    }
    g_dragNoteCount = filled;
    if (g_modelMutex) ReleaseMutex(g_modelMutex);
    return true;
}

bool FollowNavigationHandle() {
    switch (g_hoverHandle) {
        case 1:
            // A negative index means there is no track in that direction, so nothing scrolls and
            // false is returned.
            if (g_trackAboveView < 0) return false;
            ScrollToTime(g_trackAboveView, FALSE, -1.0f);
            return true;
        case 2:
            if (g_trackBelowView < 0) return false;
            ScrollToTime(g_trackBelowView, FALSE, -1.0f);
            return true;
        case 3:
        case 4: {
            const int32_t target = g_hoverHandle == 3 ? g_noteBeforeView : g_noteAfterView;
            if (target < 0 || g_currentTrack < 0 ||
                static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
                return false;
            const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
            // The stored index may be older than the list, so it is checked before the note is
            // read.
            if (static_cast<uint32_t>(target) >= list.count) return false;
            const NoteRecord& note = list.notes[target];
            // Handle 3 goes to the end of the note before the view, handle 4 to the start of the
            // note after it.
            ScrollToTime(-1, g_hoverHandle == 3, g_hoverHandle == 3 ? note.end : note.start);
            return true;
        }
        default:
            // Any other handle value scrolls nothing but still returns true.
            return true;
    }
}
