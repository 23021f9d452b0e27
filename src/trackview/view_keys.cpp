/*
 * Turns a key code pressed in the track view into an action: moving or extending the note
 * selection, transposing, deleting, copying and pasting time, undo, playback or a menu.
 * OnWaveviewKey picks one handler per code, and the handlers share the global selection, drag and
 * playback state. Those that edit or select usually check the recording and playback state first,
 * change the model inside a ModelLock scope, and repaint once that scope has closed. Edits that
 * can be undone must store their undo step before the model changes.
 */
#include "trackview/view_keys.h"

#include <algorithm>
#include <vector>

#include "app/dialogs.h"
#include "app/frame_window.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/resources/menus.h"
#include "app/shell_dialogs.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/recording.h"
#include "devices/wave_overview.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/edit_drags.h"
#include "trackview/hover.h"
#include "trackview/instrument_clef.h"
#include "trackview/note_edits.h"
#include "trackview/pitch_mapping.h"
#include "trackview/pointer_grid.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/time_grid.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/winstate.h"

int32_t g_lastWaveviewKey = 0;
int32_t g_waveviewKeyCount = 0;

namespace {

using project_format::ModelLock;

// Control with a letter uses KEY_MOD_CTRL_CHAR, while the control arrows below use KEY_MOD_CTRL;
// the two are not interchangeable.
constexpr int32_t kCtrlA = KEY_MOD_CTRL_CHAR + 'A';
constexpr int32_t kCtrlC = KEY_MOD_CTRL_CHAR + 'C';
constexpr int32_t kCtrlV = KEY_MOD_CTRL_CHAR + 'V';
constexpr int32_t kCtrlX = KEY_MOD_CTRL_CHAR + 'X';
constexpr int32_t kCtrlY = KEY_MOD_CTRL_CHAR + 'Y';
constexpr int32_t kCtrlZ = KEY_MOD_CTRL_CHAR + 'Z';
constexpr int32_t kAltB = KEY_MOD_ALT + 'B';
constexpr int32_t kShiftTab = KEY_TAB + KEY_MOD_SHIFT;
constexpr int32_t kShiftLeft = KEY_LEFT + KEY_MOD_SHIFT;
constexpr int32_t kShiftRight = KEY_RIGHT + KEY_MOD_SHIFT;
constexpr int32_t kCtrlLeft = KEY_LEFT + KEY_MOD_CTRL;
constexpr int32_t kCtrlRight = KEY_RIGHT + KEY_MOD_CTRL;
constexpr int32_t kCtrlDown = KEY_DOWN + KEY_MOD_CTRL;
constexpr int32_t kCtrlUp = KEY_UP + KEY_MOD_CTRL;
constexpr int32_t kCtrlShiftLeft = KEY_LEFT + KEY_MOD_CTRL + KEY_MOD_SHIFT;
constexpr int32_t kCtrlShiftRight = KEY_RIGHT + KEY_MOD_CTRL + KEY_MOD_SHIFT;
constexpr int32_t kAltDown = KEY_DOWN + KEY_MOD_ALT;
constexpr int32_t kAltUp = KEY_UP + KEY_MOD_ALT;
// Menu positions count from zero, so this is the fifth popup of the track menu.
constexpr int kProjectSubmenu = 4;

// True from the moment audio input is being opened, not just once recording runs.
bool Recording() {
    return g_isOpeningAudio || g_isRecording || g_midiRecording;
}

// Null when no valid track is current; callers that don't test for it rely on an earlier check,
// such as a nonzero CurrentNoteCount.
TrackRecord* KeyTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

// Gives 0 without a valid track, so one test for zero covers both a missing and an empty track.
uint32_t CurrentNoteCount() {
    const TrackRecord* track = KeyTrack();
    return track ? track->noteLists[0].count : 0;
}

// Unchecked: the current track must be valid and index below CurrentNoteCount.
const NoteRecord& Note(uint32_t index) {
    return g_tracks[g_currentTrack].noteLists[0].notes[index];
}

// A key that moves or changes notes goes on while nothing plays, or while a
// range playback actually plays (the key stops it); a pause holds it back.
bool PlaybackGateOpen() {
    if (!IsPlaying(true)) return true;
    return g_rangePlayback && IsPlaying(false);
}

// Bars, a pressed instrument label and either end of a time range count as a selection too. A
// negative time means that end is not set.
bool NothingSelected() {
    return g_selectedNoteCount == 0 && g_selectedBarCount == 0 && !g_instrumentLabelPressed &&
           g_timeSelStart < 0 && g_timeSelEnd < 0;
}

// Leaves g_timeSelStartBar and g_timeSelEndBar alone; Escape resets those separately when it
// clears a plain selection.
void ClearTimeSelection() {
    g_timeSelStart = g_timeSelEnd = -1.0f;
    g_timeSelActive = 0;
    g_instrumentLabelPressed = 0;
}

// Scrolls to the first entry of the selection list, which need not be the earliest note; the
// callers here have just selected a single one.
void FirstSelectedVisible(bool atEnd) {
    if (g_selectedNoteCount == 0) return;
    const NoteRecord& note = Note(g_selectedNotes[0]);
    ScrollWaveviewToTime(false, atEnd ? note.end : note.start, -1);
}

// Undoes just one thing per press, the first that applies: a recording, an edit drag, a rubber
// band, a pending paste, playback, the selection, and last the track selection. The order of the
// tests is this priority, and each branch returns so that a lower one waits for the next press.
void Escape() {
    if (IsAudioBusy()) {
        // A live recording being transcribed is cancelled once Escape is let go.
        if (!g_isRecording) return;
        while (GetFocus() && GetAsyncKeyState(VK_ESCAPE) < 0) Sleep(20);
        StopOrCancelRecording(false);
        return;
    }
    if (g_dragMode != 0) {
        // The mode is kept because it is tested after EditDragEnd, which may reset it.
        const int32_t mode = g_dragMode;
        g_dragCancelled = 1;
        EditDragEnd();
        // Mode 9 ends without an undo; for the others the model is taken back a step, provided
        // there is one.
        if (mode != 9) {
            g_trackUndoSaved = 1;
            if (g_undoCount != 0 && g_undoIndex != g_undoOldest) UndoTracks();
        }
        g_dragActive = 0;
        g_dragPending = 0;
        ReleaseCapture();
        return;
    }
    if (g_rubberBandActive) {
        g_rubberBandActive = 0;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        if (IsWindow(g_hwndWaveview) && IsWindowVisible(g_hwndWaveview))
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        g_dragActive = 0;
        g_dragPending = 0;
        ReleaseCapture();
        {
            ModelLock lock(true);
            // The note, bar and time selections are dropped together, under one lock.
            ClearNoteSelection();
            g_selectedBarCount = 0;
            ClearTimeSelection();
        }
        RepaintWaveviewNow(FALSE);
        return;
    }
    if (g_pendingPasteKind != 0) {
        g_pendingPasteKind = 0;
        SetCursorFromHover();
        return;
    }
    if (IsPlaying(true)) {
        StopAudioPlayback(TRUE);
        StopMidiPlayback();
        return;
    }
    if (NothingSelected()) {
        // With nothing else left to clear, the key unselects the tracks and redraws the whole
        // client area.
        for (uint32_t t = 0; t < g_trackCount; ++t) g_trackSelected[t] = 0;
        if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview)) {
            RECT client{};
            GetClientRect(g_hwndWaveview, &client);
            Window_ForceRedraw(g_hwndWaveview, 0, 0, client.right, client.bottom);
        }
        return;
    }
    {
        ModelLock lock(true);
        ClearNoteSelection();
        ClearTimeSelection();
        // The bar positions go as well, or Paste could still insert at the old bar.
        g_timeSelStartBar = g_timeSelEndBar = -1.0f;
        g_selectedBarCount = 0;
    }
    RepaintWaveviewNow(FALSE);
}

// Home and End: one note selected and scrolled to, or the view to its end.
bool SelectEndNote(bool last) {
    const uint32_t count = CurrentNoteCount();
    // Without a usable note the target is negative and the view itself scrolls to its start or
    // end. End walks back from the last index, so with 12 notes the search begins at 11.
    const int32_t target = count == 0 ? -1
                           : last     ? PrevVisibleNote(static_cast<int32_t>(count) - 1)
                                      : 0;
    if (target < 0) {
        if (IsRealHandle(g_hwndWaveview))
            SendMessageW(g_hwndWaveview, WM_HSCROLL, last ? SB_RIGHT : SB_LEFT, 1);
        return true;
    }
    // A time range of no length is not kept active, so the new selection doesn't widen it below.
    if (g_timeSelStart == g_timeSelEnd) g_timeSelActive = 0;
    {
        ModelLock lock(true);
        ClearNoteSelection();
        SelectNote(target);
        FirstSelectedVisible(last);
        if (g_timeSelActive) SelectionTimeFromNotes(TRUE);
    }
    RepaintWaveviewNow(FALSE);
    return true;
}

// Moves to the note after the highest or before the lowest selected index. With no selection,
// stepping forward starts at the first visible note and stepping back at the last. When there is
// nowhere to go, it returns before ClearNoteSelection and the selected notes stay.
void StepNote(int32_t code) {
    const bool next = code == KEY_TAB || code == KEY_RIGHT || code == kCtrlRight;
    if (IsAudioBusy() || !PlaybackGateOpen()) return;
    StopRangePlayback();
    const uint32_t count = CurrentNoteCount();
    if (count == 0) return;
    {
        ModelLock lock(true);
        int32_t lo = -1, hi = -1;
        SelectedNoteIndexRange(&lo, &hi);
        if (g_timeSelStart == g_timeSelEnd) g_timeSelActive = 0;
        int32_t target = -1;
        if (next) {
            if (lo >= 0) {
                target = static_cast<int32_t>(NextVisibleNote(-1, hi + 1));
                // NextVisibleNote reports no further note by an index at or past the count.
                if (target >= static_cast<int32_t>(count)) return;
                // The control variants replace the target only after the plain step has found a
                // note, so at the end of the track they do nothing as well.
                if (code == kCtrlRight) target = NextNoteInBar(hi);
            } else {
                target = static_cast<int32_t>(NextVisibleNote(-1, 0));
                if (target >= static_cast<int32_t>(count)) return;
            }
        } else {
            if (lo >= 0) {
                target = PrevVisibleNote(lo - 1);
                if (target < 0) return;
                if (code == kCtrlLeft) target = std::max(PrevNoteInBar(hi), 0);
            } else {
                target = PrevVisibleNote(static_cast<int32_t>(count) - 1);
                if (target < 0) return;
            }
        }
        ClearNoteSelection();
        // Just the top entry of a chord gets selected, not the whole chord.
        SelectChordEntry(target, HighestChordEntry(target));
        FirstSelectedVisible(next);
        if (g_timeSelActive) SelectionTimeFromNotes(TRUE);
    }
    RepaintWaveviewNow(FALSE);
}

// Both ends are included, and a range whose end lies before its start selects nothing. Hidden
// notes inside the range are passed over.
void SelectShownNotes(int32_t from, int32_t to) {
    for (int32_t i = std::max(from, 0); i <= to; ++i)
        if (IsNoteShown(&Note(static_cast<uint32_t>(i)), -1, -1)) SelectNote(i);
}

// Adds notes on one side of the selection and never drops those on the other side. With control
// the range grows by bars instead of by one visible note. If a time range is active, it is
// refitted to the notes and the notes are then reselected from it.
void ExtendSelection(int32_t code) {
    const bool left = code == kShiftLeft || code == kCtrlShiftLeft;
    const bool ctrl = code == kCtrlShiftLeft || code == kCtrlShiftRight;
    const uint32_t count = CurrentNoteCount();
    if (count == 0) return;
    const int32_t lastNote = static_cast<int32_t>(count) - 1;
    const TrackRecord& track = *KeyTrack();
    {
        ModelLock lock(true);
        int32_t lo = -1, hi = -1;
        SelectedNoteIndexRange(&lo, &hi);
        bool any = true;
        if (left) {
            if (lo >= 0) {
                // PrevNoteInBar gives the note just before the range wanted, hence the plus one; a
                // result of -1 becomes index 0. The outer max does the same for a PrevVisibleNote
                // that found nothing.
                const int32_t first = std::max(ctrl ? PrevNoteInBar(lo) + 1 : PrevVisibleNote(lo - 1), 0);
                SelectShownNotes(first, lo - 1);
            } else {
                // With nothing selected, the extension starts from the last visible note, or from
                // its bar with control.
                ClearNoteSelection();
                const int32_t w = PrevVisibleNote(lastNote);
                any = w >= 0;
                if (any && ctrl)
                    SelectShownNotes(PrevNoteInBar(w) + 1, lastNote);
                else if (any)
                    SelectNote(w);
            }
        } else {
            if (lo >= 0) {
                int32_t last = static_cast<int32_t>(NextVisibleNote(-1, hi + 1));
                if (ctrl) {
                    const int32_t later = FirstNoteOfLaterBar(hi);
                    // The note before the first one of a later bar closes this bar; with no later
                    // bar the range runs to the track's last note.
                    last = later < 0 ? lastNote : later - 1;
                }
                // Also catches the past-the-end index that NextVisibleNote returns when no visible
                // note follows.
                last = std::min(last, lastNote);
                SelectShownNotes(hi + 1, last);
            } else {
                ClearNoteSelection();
                const int32_t f = static_cast<int32_t>(NextVisibleNote(-1, 0));
                // False when the track has notes but none is visible; then the time range is left
                // alone.
                any = f <= lastNote;
                const int32_t later = any ? FirstNoteOfLaterBar(f) : -1;
                if (any && ctrl)
                    SelectShownNotes(0, later < 0 ? lastNote : later - 1);
                else if (any)
                    SelectNote(f);
            }
        }
        // Read again, because the selection has just grown.
        SelectedNoteIndexRange(&lo, &hi);
        if (any && lo >= 0 && g_timeSelActive) {
            SelectionTimeFromNotes(FALSE);
            if (ctrl && left) {
                float barStart = -1.0f;
                BarIntervalAt(&barStart, nullptr, Note(static_cast<uint32_t>(lo)).start, FALSE);
                // One millisecond inside the bar, so the range doesn't begin exactly on the bar
                // line.
                if (barStart >= 0) g_timeSelStart = barStart + 0.001f;
            } else if (ctrl) {
                // Probes one and a half frames before the note's end, so that a note ending on a
                // bar line is counted in the bar it fills and not in the next. At 0.01 s per
                // frame, an end of 4.0 is looked up at 3.985.
                const float at = Note(static_cast<uint32_t>(hi)).end -
                                 static_cast<float>(1.5 * track.secondsPerFrame);
                const int32_t b = BarIntervalAt(nullptr, nullptr, at, FALSE);
                if (b >= 0 && static_cast<uint32_t>(b) < std::min<uint32_t>(track.barCount, kMaxBars))
                    g_timeSelEnd = track.barEnd[b];
            }
            // May select further notes inside the widened range, so the indices are read once more
            // for scrolling.
            SelectNotesInTimeRange(FALSE);
            SelectedNoteIndexRange(&lo, &hi);
        }
        if (lo >= 0)
            ScrollWaveviewToTime(false,
                                 left ? Note(static_cast<uint32_t>(lo)).start
                                      : Note(static_cast<uint32_t>(hi)).end,
                                 -1);
    }
    RepaintWaveviewNow(FALSE);
}

// The lowest pitch within the track's written staff whose written letter is
// the one pressed.
int32_t LetterTargetPitch(int32_t letter) {
    // Semitones above C for each letter, indexed from A: 'C' is index 2 and gives 0, 'A' is index
    // 0 and gives 9.
    static const int32_t kPitchClass[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    InstrumentClefRecord record{};
    int32_t transposition = 0;
    LookUpInstrumentClef(KeyTrack()->name, &record, nullptr, &transposition);
    int32_t clef = record.staffKind[0];
    // A grand staff or an unset clef is handled as treble, since a single staff range is needed.
    if (clef == kStaffGrand || clef == 0) clef = kStaffTreble;
    int32_t bottom = 0, top = 0;
    ClefStaffRange(clef, 0, &bottom, &top);
    const int32_t pitchClass = kPitchClass[letter - 'A'];
    for (int32_t p = bottom + transposition + 1; p < top + transposition; ++p)
        if (((p - transposition) % 12 + 12) % 12 == pitchClass) return p;
    return bottom + transposition + 1;
}

// Moves the selected notes by a semitone, by an octave with control, or to a pressed letter from A
// to G. The rhythm is then worked out again over the span the moved notes cover.
void Transpose(int32_t code) {
    if (g_timeSelMode || g_selectedNoteCount == 0 || IsAudioBusy() || !PlaybackGateOpen() ||
        CurrentNoteCount() == 0)
        return;
    // There is no return between here and EndNoteBatch, so a batch that was begun is also ended;
    // keep it that way.
    if (!BeginNoteBatch(0)) return;
    StopRangePlayback();
    {
        ModelLock lock(true);
        // A note with several selected chord entries moves once.
        std::vector<uint32_t> notes;
        const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
        for (uint32_t i = 0; i < listed; ++i)
            if (std::find(notes.begin(), notes.end(), g_selectedNotes[i]) == notes.end())
                notes.push_back(g_selectedNotes[i]);
        // Looked up once, since each note goes to the same pitch for a letter key.
        const int32_t letterPitch = code >= 'A' && code <= 'G' ? LetterTargetPitch(code) : 0;
        float minStart = 999999.0f, maxEnd = 0.0f;
        const uint32_t count = CurrentNoteCount();
        for (size_t i = 0; i < notes.size(); ++i) {
            const uint32_t n = notes[i];
            // The selection may name an index the track no longer has.
            if (n >= count) continue;
            float semitones = 0;
            switch (code) {
                case KEY_DOWN: semitones = -1; break;
                case KEY_UP: semitones = 1; break;
                case kCtrlDown: semitones = -12; break;
                case kCtrlUp: semitones = 12; break;
                // The shift is measured from the first chord entry, which lands on the target
                // while the call moves the note by that amount: from 64 to a target of 60 it is
                // -4.
                default: semitones = static_cast<float>(letterPitch - Note(n).chord[0].midiPitch);
            }
            TransposeNote(n, semitones);
            minStart = std::min(minStart, Note(n).notatedStart);
            maxEnd = std::max(maxEnd, Note(n).notatedEnd);
            // With four notes the progress reads 25, 50, 75 and 100.
            SetProgressPercent(static_cast<int32_t>(100 * (i + 1) / notes.size()));
        }
        if (!g_midiDeviceMode && !g_pluginSession) {
            // Sorting waits until the loop is done, because the indices gathered in notes would
            // name other notes once the order changes.
            SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
            RecalculateRhythmRange(4, minStart, maxEnd);
        }
    }
    // The playback state is tested again, as StopRangePlayback may have changed it since the first
    // check.
    if (g_selectedNoteCount > 0 && (!IsPlaying(true) || (g_rangePlayback && IsPlaying(false))))
        StartPlayback(false, false, -1, -1, true, false, false);
    EndNoteBatch();
}

// Works in two parts: first the selected notes or time range, then a selected bar line. Both may
// run for one key press, and they then share a single undo step.
void Delete() {
    if (Recording() || g_timeSelMode) return;
    StopRangePlayback();
    float start = -1, end = -1;
    GetSelectionTimeRange(&start, &end);
    if (g_dragMode != 0) return;
    TrackRecord* track = KeyTrack();
    if (!track) return;
    // A time range no longer than half a frame counts as empty: at 0.01 s per frame that is 0.005
    // s.
    const float halfFrame = static_cast<float>(0.5 * track->secondsPerFrame);
    bool stored = false;
    if (g_selectedNoteCount > 0 || (start >= 0 && end - start > halfFrame)) {
        UndoNoteList list;
        // The undo step has to be stored while the notes still exist, so it comes before the lock
        // and the deletion.
        FillUndoListFromSelection(&list, TRUE);
        StoreUndoStep(&list, FALSE);
        stored = true;
        {
            ModelLock lock(true);
            // With an active time range the time itself is cut out of the song; otherwise just the
            // notes go and the rest stays in place.
            if (!g_timeSelActive && g_selectedNoteCount > 0) {
                int32_t first = -1, none = -1;
                DeleteSelectedNotes(&first, &none);
            } else {
                removeTimeFromSong(FALSE, g_timeSelStart, g_timeSelEnd - g_timeSelStart);
                // The removed range collapses to its start, which leaves a position and no span.
                g_timeSelEnd = g_timeSelStart;
            }
            ClearNoteSelection();
        }
        // The deletion can make the current note and chord indices stale.
        g_currentNote = g_currentChordEntry = -1;
        g_trackUndoSaved = 0;
        RepaintWaveviewNow(FALSE);
        if (!g_midiDeviceMode) {
            g_projectSaved = 0;
            UpdateWaveviewCaption();
        }
    }
    const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
    const bool barLines = (track->flags & kTrackViewFlag) || !(track->flags & kTrackRhythmFlag);
    if (!barLines || g_selectedBarCount == 0 || bars == 0) return;
    // Skipped when the first part has stored a step already, so one undo brings back both.
    if (!stored) StoreUndoStep(nullptr, FALSE);
    const uint32_t b = g_selectedBars[0];
    // Only the first selected bar line is removed, and only if a bar follows it and the notes of
    // both bars together don't exceed the thirty-second notes one bar can hold.
    if (b + 1 < bars && CountNotesInBar(b) + CountNotesInBar(b + 1) <= ThirtySecondsPerBar()) {
        {
            ModelLock lock(true);
            // Dropping the end of bar b lets it run on to the end of the next: with b = 0, ends of
            // 2, 4, 6 become 4, 6.
            std::copy(track->barEnd + b + 1, track->barEnd + bars, track->barEnd + b);
            track->barCount = bars - 1;
        }
        if (!g_midiDeviceMode && !g_pluginSession) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            RecalculateRhythmFromBarIndex(b, 0x20000, false);
            track->flags |= kTrackEdited;
            if (track->flags & kTrackViewFlag) {
                RecalculateRhythmFromBar(g_currentTrack, static_cast<int32_t>(b));
                for (uint32_t t = 0; t < g_trackCount; ++t) g_tracks[t].flags |= kTrackEdited;
            }
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        }
        for (uint32_t i = 1; i < g_selectedBarCount && i < kMaxBars; ++i)
            if (g_selectedBars[i] > b) --g_selectedBars[i];
    }
    g_selectedBarCount = 0;
    g_trackUndoSaved = 0;
    RepaintWaveviewNow(FALSE);
    if (!g_midiDeviceMode) {
        g_projectSaved = 0;
        UpdateWaveviewCaption();
    }
}

// Ctrl+C and Ctrl+X: true when the key goes on as Delete.
bool CopyTime(bool cut) {
    if (Recording()) return false;
    const TrackRecord* track = KeyTrack();
    float start = -1, end = -1;
    // Paste later reads this kind to decide whether and where it can insert.
    g_selectionKind = GetSelectionTimeRange(&start, &end);
    if (track && end - start > 0.5 * track->secondsPerFrame) {
        copyTimeToClipboard(FALSE, start, end - start);
        g_pendingPasteKind = 0;
    }
    return cut;
}

// Pastes at the time selection or, for kind 3, at the selected bar. With neither, the paste is
// left pending and the cursor changes; Escape drops it.
void Paste() {
    if (g_selectionKind == 0 || IsAudioBusy()) return;
    StopRangePlayback();
    float start = -1, end = -1;
    GetSelectionTimeRange(&start, &end);
    if (start < 0 && g_selectionKind == 3 && g_timeSelStartBar >= 0) {
        const float t = BarToTime(SelectionStartBar());
        if (t < 0) {
            start = t;
        } else {
            const float length =
                static_cast<float>(FramesToSeconds(KeyTrack()->frameCount, -1));
            // A bar beyond the end of the track first needs blank time up to it: at a length of 10
            // s and a bar at 12 s, 2 s are added at 10. The length is then read again for the
            // paste position.
            if (t > length) {
                InsertBlankTime(length, t - length);
                start = end =
                    static_cast<float>(FramesToSeconds(KeyTrack()->frameCount, -1));
            } else {
                // Equal start and end make the replaced span zero, so the paste is a plain
                // insertion.
                start = end = t;
            }
        }
    }
    if (start < 0) {
        g_pendingPasteKind = g_selectionKind;
        SetCursorFromHover();
        return;
    }
    {
        ModelLock lock(true);
        UndoNoteList list;
        // The whole track is listed, not just the selection, before PasteTime changes it.
        AddTrackToUndoList(g_currentTrack, &list);
        StoreUndoStep(&list, FALSE);
        PasteTime(FALSE, start, end - start, 0);
    }
    g_trackUndoSaved = 0;
}

// Takes each note of the current track, including those not shown, unlike SelectShownNotes. The
// time range and bar selection are dropped.
void SelectAll() {
    StopRangePlayback();
    {
        ModelLock lock(true);
        ClearNoteSelection();
        g_timeSelStart = g_timeSelEnd = -1.0f;
        g_timeSelActive = 0;
        const uint32_t count = CurrentNoteCount();
        for (uint32_t n = 0; n < count; ++n) SelectNote(static_cast<int32_t>(n));
        g_selectedBarCount = 0;
    }
    RepaintWaveviewNow(FALSE);
}

// The three checks are independent, so recording, MIDI and audio playback are each stopped if they
// run.
void StopAll() {
    if (IsAudioBusy()) ToggleRecording(false);
    if (IsMidiActive()) StopMidiPlayback();
    if (IsAudioActive()) StopAudioPlayback(TRUE);
}

// The key signature choices of the track menu's project popup at the
// pointer; the frame takes the chosen command.
void KeySignatureMenu() {
    // Set while the popup is open; there is no early return, so it is cleared again on each path.
    g_trackDialogOpen = 1;
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(kMenuTracks));
    HMENU project = menu ? GetSubMenu(menu, kProjectSubmenu) : nullptr;
    const int items = project ? GetMenuItemCount(project) : 0;
    for (int i = 0; i < items; ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(project, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const std::u16string label(text);
        HMENU keys = GetSubMenu(project, i);
        // Finding the label at position 0 makes this a test of how it begins, so text after it
        // doesn't matter. The popup is recognised by its caption, which must therefore keep this
        // wording in the menu resource.
        if (!keys || label.rfind(u"&Key Signature", 0) != 0) continue;
        POINT at{};
        GetCursorPos(&at);
        const HWND owner = IsRealHandle(g_hwndFrame) ? g_hwndFrame : g_hwndWaveview;
        g_popupMenu = keys;
        // TrackPopupMenu returns after the menu has closed, and the choice reaches the owner
        // window as a command message.
        TrackPopupMenu(keys, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
        g_popupMenu = nullptr;
        break;
    }
    // Destroying the loaded menu destroys its submenus too, so keys must not be used after this.
    if (menu) DestroyMenu(menu);
    g_trackDialogOpen = 0;
}

// Gates the key signature popup and the dialogs opened by T and Alt+B.
bool Transcribing() {
    return (g_noteMode & kNoteModeTranscription) != 0;
}

}  // namespace

bool OnWaveviewKey(int32_t code) {
    // Recorded before the switch, so codes without an action count too.
    g_lastWaveviewKey = code;
    ++g_waveviewKeyCount;
    switch (code) {
        case KEY_ESCAPE:
            Escape();
            return false;
        case KEY_ENTER:
            // Shift isn't part of this code, so its state is read separately; a negative value
            // means it is held.
            MoveNotesToTrack(GetKeyState(VK_SHIFT) < 0, TRUE);
            return false;
        case KEY_SPACE:
            if (g_isRecording || g_midiRecording)
                StopOrCancelRecording(false);
            else
                TogglePlayback(-1, -1);
            return false;
        case 'S':
            StopAll();
            return false;
        case 'O':
            if (!IsAudioBusy() && g_waveOverview && g_waveOverviewCount)
                StartPlayback(false, false, -1, -1, true, false, true);
            return false;
        case 'K':
            if (Transcribing()) KeySignatureMenu();
            return false;
        case 'T':
            if (Transcribing()) {
                g_trackDialogOpen = 1;
                ShowShellDialog(240, g_hwndWaveview, 1);
                g_trackDialogOpen = 0;
            }
            return false;
        case kAltB:
            if (Transcribing()) ShowShellDialog(1150, g_hwndWaveview, 1);
            return false;
        case kAltDown:
            if (g_currentTrack >= 0 && g_currentTrack < static_cast<int32_t>(g_trackCount) - 1)
                SelectTrack(g_currentTrack + 1, FALSE);
            return false;
        case kAltUp:
            if (g_currentTrack > 0) SelectTrack(g_currentTrack - 1, FALSE);
            return false;
        case kCtrlZ:
            if (!Recording()) UndoTracks();
            return false;
        case kCtrlY:
            if (!Recording()) RedoTracks();
            return false;
        case KEY_HOME:
            // Home and End pass on the handler's result, which is true; the other keys return
            // false.
            return SelectEndNote(false);
        case KEY_END:
            return SelectEndNote(true);
        case KEY_TAB:
        case KEY_RIGHT:
        case kCtrlRight:
        case kShiftTab:
        case KEY_LEFT:
        case kCtrlLeft:
            // Shift+Tab is handed on as the left arrow, so StepNote needs no case for it.
            StepNote(code == kShiftTab ? KEY_LEFT : code);
            return false;
        case kShiftLeft:
        case kCtrlShiftLeft:
        case kShiftRight:
        case kCtrlShiftRight:
            ExtendSelection(code);
            return false;
        // Plain letters transpose; with control the codes differ, so Ctrl+A and Ctrl+C don't end
        // up here.
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
        case KEY_DOWN:
        case KEY_UP:
        case kCtrlDown:
        case kCtrlUp:
            Transpose(code);
            return false;
        case kCtrlC:
        case kCtrlX:
            // A cut is a copy followed by the same deletion as the Delete key, with its undo step.
            if (CopyTime(code == kCtrlX)) Delete();
            return false;
        case KEY_DELETE:
        case KEY_BACKSPACE:
            Delete();
            return false;
        case kCtrlV:
            Paste();
            return false;
        case kCtrlA:
            SelectAll();
            return false;
        default:
            return false;
    }
}
