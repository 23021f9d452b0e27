/*
 * Turns a button event in the track view into a selection, a paste, a popup menu, a double-click
 * action or the start of a drag. OnWaveviewButtonDown records the event and hands it to
 * ButtonDown, which refreshes the hover state, fills a Press and tries those outcomes in a fixed
 * order. The helpers read the hover, selection and drag globals, so UpdateHover has to run before
 * them. ButtonDown takes the model lock once and passes it by reference to helpers that must let
 * go of it early. Drags are only set up here; their moves and ends run in the callbacks given to
 * Drag_SetCallbacks.
 */
#include "trackview/mouse_press.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/instrument_dialogs.h"
#include "app/resources/menus.h"
#include "app/shell_settings.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_setup.h"
#include "engine/instrument_assignment.h"
#include "model/bars.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/barline_detection.h"
#include "rhythm/rhythm.h"
#include "trackview/edit_drags.h"
#include "trackview/hover.h"
#include "trackview/note_edits.h"
#include "trackview/onset_cache.h"
#include "trackview/pitch_mapping.h"
#include "trackview/selection_range.h"
#include "app/view_buttons.h"
#include "trackview/side_panels.h"
#include "trackview/time_edits.h"
#include "trackview/track_creation.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/view_layout.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/toolpane.h"

MouseEvent g_lastWaveviewClick{};
int32_t g_waveviewClickCount = 0;
int32_t g_barDragCount = 0;

// Named, so that its helpers win over same-named ones of other sources built
// in the same unit.
namespace mouse_press {

// Values of MouseEvent::buttons. ButtonDown tests left, middle and right as bits, so a right press
// counts only when it comes with one of the other two, as in 0x402; the double and drag codes are
// compared whole.
enum : int32_t {
    kCodeLeft = 0x400,
    kCodeMiddle = 0x100,  // also left with Alt
    kCodeRight = 2,
    kCodeDouble = 4,
    kCodeAltDouble = 1,
    kCodeDrag = 0x40,
    kCodeAltDrag = 0x10,
};
constexpr UINT kTipInstrumentLabel = 10397;
constexpr UINT kTipCreateNote = 10385;
constexpr UINT kTipFinePitch = 10386;
constexpr int kNotesSubmenu = 3;
constexpr int kProjectSubmenu = 4;
constexpr double kMinCreatedNoteSeconds = 0.125;
// Level of a created note that has no shown neighbour to take its level from.
constexpr uint32_t kCreatedNoteLevel = 0x40000;

bool KeyDown(int key) {
    return GetKeyState(key) < 0;
}

// A range with equal ends only marks a position and does not count, nor does -1, which stands for
// no range.
bool TimeSelectionInForce() {
    return g_timeSelActive && g_timeSelStart >= 0 && g_timeSelEnd > g_timeSelStart;
}

bool IsTrack(int32_t track) {
    return track >= 0 && static_cast<uint32_t>(track) < g_trackCount;
}

// Keeps the bar positions in step with the time range; call it after changing g_timeSelStart or
// g_timeSelEnd.
void RefreshSelectionBars() {
    g_timeSelStartBar = TimeToBar(g_timeSelStart);
    g_timeSelEndBar = TimeToBar(g_timeSelEnd);
}

// Time mode selects tracks' time ranges, not notes.
void SetTimeSelectionMode(bool lanes) {
    g_timeSelMode = lanes ? 1 : 0;
    if (lanes) ClearNoteSelection();
}

void Invalidate() {
    InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

// What a press found under the pointer.
struct Press {
    int32_t code;
    // clientY grows downwards, the opposite of MouseEvent::y; contentX has the horizontal scroll
    // added, so it stays comparable with TimeOriginX().
    int32_t clientX, clientY, contentX;
    int32_t width, height;
    bool inPitch, inLanes;
    double t;   // seconds, -1 left of the time origin
    double hz;  // frequency under the pointer in the pitch pane, else 0
    bool ctrl, shift, alt;
};

// Shift+click on a note with a selection: the range of notes (or, on the one
// selected note, of its chord entries by pitch) between the fixed end and the
// hovered note.
void ExtendNoteSelection(const NoteList& list) {
    const int32_t note = g_currentNote;
    const int32_t entry = std::max(0, g_currentChordEntry);
    int32_t lowest = -1, highest = -1;
    SelectedNoteIndexRange(&lowest, &highest);
    // With just this one note selected, the range runs over its chord pitches. Example: pitches 60
    // to 64 selected, anchor side 1 and a click on 57 give low 60 and high 57, which the swap
    // turns into 57 to 60.
    if (lowest == note && highest == note) {
        uint8_t low = 255, high = 0;
        SelectedNotePitchBounds(note, &low, &high);
        const uint8_t pitch = list.notes[note].chord[entry].midiPitch;
        if (g_rangeAnchorSide > 0)
            high = pitch;
        else
            low = pitch;
        if (low > high) std::swap(low, high);
        ClearNoteSelection();
        const NoteRecord& record = list.notes[note];
        for (int32_t e = 0; e < std::min<int32_t>(record.chordCount, kMaxChordEntries); ++e)
            if (record.chord[e].midiPitch >= low && record.chord[e].midiPitch <= high)
                SelectChordEntry(note, e);
        return;
    }
    // The anchor side names the end that stays: above 0 the lowest note, otherwise the highest.
    // With notes 3 to 7 selected and side 1, a click on 5 leaves 3 to 5. A click on 1 lies beyond
    // the fixed end, so 7 becomes the fixed end, the side flips and 1 to 7 are selected.
    int32_t fixed = g_rangeAnchorSide > 0 ? lowest : highest;
    if ((g_rangeAnchorSide > 0 && note < fixed) || (g_rangeAnchorSide < 0 && note > fixed)) {
        fixed = g_rangeAnchorSide > 0 ? highest : lowest;
        g_rangeAnchorSide = -g_rangeAnchorSide;
    }
    ClearNoteSelection();
    for (int32_t n = std::min(fixed, note); n <= std::max(fixed, note); ++n)
        if (IsNoteShown(&list.notes[n], -1, -1.0f)) SelectNote(n);
}

// Shift+click in the label column: the track selection grows to the lane or
// shrinks from the end nearer to it.
void ExtendTrackSelection(int32_t lane) {
    // Only the outer ends of the selection count, gaps are not looked at. With tracks 2 to 8
    // selected the middle is 5: lane 4 clears 2 and 3, lane 6 clears 7 and 8, and the clicked lane
    // itself keeps its state.
    int32_t lo = -1, hi = -1;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        if (!g_trackSelected[t]) continue;
        if (lo < 0) lo = static_cast<int32_t>(t);
        hi = static_cast<int32_t>(t);
    }
    if (lo < 0) {
        g_trackSelected[lane] = 1;
    } else if (lane > hi) {
        for (int32_t t = hi + 1; t <= lane; ++t) g_trackSelected[t] = 1;
    } else if (lane < lo) {
        for (int32_t t = lane; t <= lo - 1; ++t) g_trackSelected[t] = 1;
    } else if (lane < (lo + hi) / 2) {
        for (int32_t t = lo; t <= lane - 1; ++t) g_trackSelected[t] = 0;
    } else {
        for (int32_t t = lane + 1; t <= hi; ++t) g_trackSelected[t] = 0;
    }
}

// Shift+click extends the time selection to the time, note edge or bar line
// under the pointer.
void ExtendTimeSelection(const Press& p, const TrackRecord& track) {
    double at = p.t;
    // A hovered bar line wins over a note, and a note over the plain time.
    if (g_hoverBar >= 0 && static_cast<uint32_t>(g_hoverBar) < kMaxBars) {
        at = track.barEnd[g_hoverBar];
    } else if (g_currentNote >= 0 &&
               static_cast<uint32_t>(g_currentNote) < track.noteLists[0].count) {
        const NoteRecord& note = track.noteLists[0].notes[g_currentNote];
        // Takes the note edge farther from the fixed end, so that the range covers the whole note.
        // With the start fixed at 2.0, a click inside a note from 1.0 to 1.5 gives 1.0.
        const double fixed = g_rangeAnchorSide > 0 ? g_timeSelStart : g_timeSelEnd;
        at = p.t >= fixed ? note.end : note.start;
    }
    const float point = static_cast<float>(at);
    if (g_timeSelStart < 0) {
        g_timeSelStart = g_timeSelEnd = point;
    } else if (g_rangeAnchorSide > 0) {
        g_timeSelEnd = point;
        // Crossing the fixed end swaps the two, keeping start at or before end. With 2.0 to 3.0,
        // side 1 and a point at 1.5, the range becomes 1.5 to 2.0 and the side -1, so the next
        // extension still moves the end at 1.5.
        if (point < g_timeSelStart) {
            std::swap(g_timeSelStart, g_timeSelEnd);
            g_rangeAnchorSide = -1;
        }
    } else {
        g_timeSelStart = point;
        if (point > g_timeSelEnd) {
            std::swap(g_timeSelStart, g_timeSelEnd);
            g_rangeAnchorSide = 1;
        }
    }
    // Relies on the caller having set g_timeSelActive; without it even a proper range would be
    // reset to -1 here.
    if (TimeSelectionInForce())
        SelectNotesInTimeRange(TRUE);
    else
        g_timeSelStart = g_timeSelEnd = -1.0f;
}

// Rules (a) to (g) of a press that selects.
// False when the press ended (another track became current).
bool SelectOnPress(const Press& p, TrackRecord& track, project_format::ModelLock& lock) {
    NoteList& list = track.noteLists[0];
    // The index is checked against the count because g_currentNote can be -1, and the code below
    // uses it to read the list.
    const bool onNote = g_currentNote >= 0 && static_cast<uint32_t>(g_currentNote) < list.count;
    if (!g_hoverDivider && !g_hoverInLabelColumn && !g_hoverInstrument)
        g_timeSelActive = g_timeSelMode = 0;

    if (p.inPitch && onNote) {
        if (p.shift && g_selectedNoteCount > 0 && !TimeSelectionInForce()) {
            ExtendNoteSelection(list);
        } else if (p.ctrl && g_selectedNoteCount > 0) {
            ToggleChordEntrySelection(std::max(0, g_currentChordEntry));
        } else {
            const int32_t entry = std::max(0, g_currentChordEntry);
            // A press on an entry that is already selected leaves the other selected notes alone.
            // In the kNoteModeSonivell mode the selection is always reduced to the pressed entry.
            if ((g_noteMode & kNoteModeSonivell) ||
                !IsChordEntrySelected(-1, g_currentNote, entry)) {
                ClearNoteSelection();
                SelectChordEntry(g_currentNote, entry);
            }
            if (!p.shift) {
                g_timeSelStart = g_timeSelEnd = -1.0f;
                g_timeSelActive = 0;
            }
            g_rangeAnchorSide = 1;
        }
    } else if (p.inPitch && !p.ctrl && !p.shift && !g_hoverInstrument) {
        ClearNoteSelection();
    }

    // Collapses the time range onto the bar line. Such an empty range is not in force, but with
    // the anchor side at 1 it is the fixed start from which a later Shift+click extends.
    if (g_hoverBar >= 0 && !p.shift && static_cast<uint32_t>(g_hoverBar) < kMaxBars) {
        g_selectedBars[0] = static_cast<uint32_t>(g_hoverBar);
        g_selectedBarCount = 1;
        g_rangeAnchorSide = 1;
        g_timeSelStart = g_timeSelEnd = track.barEnd[g_hoverBar];
        RefreshSelectionBars();
        g_timeSelActive = 1;
        g_timeSelMode = 0;
    } else {
        g_selectedBarCount = 0;
    }

    g_instrumentLabelPressed = g_hoverInstrument ? 1 : 0;
    if (g_hoverInstrument) StatusBar_SetTextId(kTipInstrumentLabel);

    if (p.inLanes) {
        const int32_t lane = g_hoverLane;
        if (g_hoverInLabelColumn && IsTrack(lane)) {
            if (p.ctrl) {
                g_trackSelected[lane] ^= 1;
            } else if (p.shift) {
                ExtendTrackSelection(lane);
            } else {
                // A plain click reduces a wider selection to this lane, and otherwise toggles the
                // lane. With 0 and 2 selected, a click on 2 leaves only 2, and a second click
                // leaves none.
                bool others = false;
                for (uint32_t t = 0; t < g_trackCount; ++t)
                    others |= g_trackSelected[t] && static_cast<int32_t>(t) != lane;
                if (others) {
                    for (uint32_t t = 0; t < g_trackCount; ++t) g_trackSelected[t] = 0;
                    g_trackSelected[lane] = 1;
                } else {
                    g_trackSelected[lane] ^= 1;
                }
            }
            Invalidate();
        } else if (lane == g_currentTrack && !p.shift) {
            if (!g_timeSelMode) {
                const double duration = GetTrackDuration(-1);
                // A press at or past the end of the track leaves no time position, marked by -1.
                g_timeSelStart = g_timeSelEnd = p.t >= duration ? -1.0f : static_cast<float>(p.t);
                g_timeSelActive = 1;
            }
            g_selectedBarCount = 0;
            ClearNoteSelection();
            if (p.t >= 0) ScrollLanesToStaff(p.contentX, TRUE);
        } else if (IsTrack(lane) && lane != g_currentTrack) {
            // SelectTrack runs without the lock. The press has to end here, since the caller's
            // track reference was bound to the track that was current before.
            lock.release();
            SelectTrack(lane, TRUE);
            return false;
        } else if (lane == static_cast<int32_t>(g_trackCount)) {
            for (uint32_t t = 0; t < g_trackCount; ++t) g_trackSelected[t] = 0;
        }
    }

    const bool laneWithTime =
        p.inLanes && p.t >= 0 && !g_hoverInLabelColumn && IsTrack(g_hoverLane);
    if (!g_hoverInstrument && ((p.inPitch && p.t >= 0) || laneWithTime) &&
        (TimeSelectionInForce() || !onNote)) {
        // Comes before the range is set, as lane mode clears the note selection, which
        // ExtendTimeSelection may then fill again. The active flag on the next line must also be
        // set before that call.
        SetTimeSelectionMode(p.inLanes);
        g_timeSelActive = 1;
        if (p.shift) {
            ExtendTimeSelection(p, track);
        } else if (!onNote && g_hoverBar < 0) {
            g_timeSelStart = g_timeSelEnd = static_cast<float>(std::min(p.t, GetTrackDuration(-1)));
        }
        RefreshSelectionBars();
        Invalidate();
    }
    return true;
}

// Picks a time range up (Alt or middle press): copied to the track clipboard
// and moved to the pitch under the pointer; true when something was copied.
bool PickUpTimeRange(const Press& p) {
    float start = -1, end = -1;
    g_selectionKind = GetSelectionTimeRange(&start, &end);
    const TrackRecord& track = g_tracks[g_currentTrack];
    // The range must be longer than half a frame. Written as a negation so that a value that is
    // not a number is refused too.
    if (!(start >= 0 && end - start > 0.5 * track.secondsPerFrame)) return false;
    if (!copyTimeToClipboard(FALSE, start, end - start)) return false;
    // Set only once the copy has succeeded, so a failed pick-up leaves nothing pending.
    g_pendingPasteKind = g_selectionKind;
    // The lower limit of 1 keeps this call distinct from the 0 that ButtonDown passes on each
    // press before picking up. Where the scale gives no frequency, hz is 0 and the notes are not
    // transposed.
    if (p.hz > 0)
        TransposeClipboardNotes(static_cast<uint8_t>(std::clamp(NearestMidiPitch(p.hz), 1, 127)));
    return true;
}

// Drops the picked-up range at the press: over the note under the pointer,
// else at the time.
void DropTimeRange(const Press& p, TrackRecord& track) {
    const int32_t kind = g_pendingPasteKind;
    if (kind == kSelectionTimeRange || kind == kSelectionNotes) {
        g_selectionKind = kind;
        const NoteList& list = track.noteLists[0];
        // Has to run before PasteTime, so that the undo step holds the track as it was before the
        // paste.
        auto storeUndo = [] {
            UndoNoteList undo;
            AddTrackToUndoList(g_currentTrack, &undo);
            StoreUndoStep(&undo, FALSE);
        };
        if (p.inPitch && g_currentNote >= 0 && static_cast<uint32_t>(g_currentNote) < list.count) {
            // Copied by value, so the start and length handed to PasteTime do not depend on the
            // list staying as it is.
            const NoteRecord note = list.notes[g_currentNote];
            storeUndo();
            PasteTime(FALSE, note.start, note.end - note.start, 0.0f);
            g_trackUndoSaved = 0;
        } else if ((g_hoverBar < 0 || track.barCount == 0) && !g_hoverInstrument &&
                   !g_hoverInLabelColumn) {
            storeUndo();
            PasteTime(FALSE, static_cast<float>(p.t), 0.0f, 0.0f);
            g_trackUndoSaved = 0;
        }
    }
    // After a left press the range stays pending and can be dropped again; a middle press drops it
    // once.
    if (p.code & kCodeMiddle) g_pendingPasteKind = 0;
    Invalidate();
    RequestCaptionUpdate(1);
    SetCursorFromHover();
}

void ShowPopup(const Press& p, project_format::ModelLock& lock) {
    // TrackPopupMenu runs its own message loop until the menu closes, so the lock must not be held
    // across it.
    lock.release();
    const int submenu = p.inPitch ? kNotesSubmenu : kProjectSubmenu;
    // A lane outside the track selection becomes the only selected one, while a lane inside it
    // keeps the whole selection for the command. The repaint comes at once, before the menu blocks
    // this call.
    if (!p.inPitch && IsTrack(g_hoverLane) && !g_trackSelected[g_hoverLane]) {
        for (uint32_t t = 0; t < g_trackCount; ++t) g_trackSelected[t] = 0;
        g_trackSelected[g_hoverLane] = 1;
        RepaintWaveviewNow(FALSE);
    }
    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(kMenuTracks));
    HMENU popup = menu ? GetSubMenu(menu, submenu) : nullptr;
    if (popup) {
        POINT at = {p.clientX, p.clientY};
        ClientToScreen(g_hwndWaveview, &at);
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        g_popupMenu = popup;
        g_trackDialogOpen = 1;
        // The frame takes the chosen command; without one (tests) the view.
        const HWND owner = IsRealHandle(g_hwndFrame) ? g_hwndFrame : g_hwndWaveview;
        TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
        g_popupMenu = nullptr;
    }
    // Destroying the loaded menu also destroys its submenus, so popup must not be used afterwards;
    // g_popupMenu has been cleared by then.
    if (menu) DestroyMenu(menu);
}

// Besides real double clicks this serves a middle press with a bar selected, which ButtonDown
// recodes to kCodeDouble, and a right press on a track without frames, which keeps its own code.
void DoubleClick(const Press& p, TrackRecord& track) {
    const bool onNote =
        g_currentNote >= 0 && static_cast<uint32_t>(g_currentNote) < track.noteLists[0].count;
    if (!g_hoverInstrument) g_timeSelActive = 0;
    if (onNote) {
        if (p.ctrl && g_selectedNoteCount > 0)
            ToggleCurrentNoteSelection();
        else
            ReselectFlaggedNotes();
    }
    if (g_hoverInstrument) {
        // The purpose is 1 only for the duration of the dialog call and is put back whatever the
        // dialog did.
        g_newTrackPurpose = 1;
        ShowInstrumentDialog(g_hwndFrame, 1);
        g_newTrackPurpose = 0;
        return;
    }
    // A press that keeps its right-button code is not a double click here, so it can select a bar
    // only in the lanes, not in the pitch pane.
    const bool doubleClick = p.code == kCodeDouble || p.code == kCodeAltDouble;
    if ((g_noteMode & kNoteModeTranscription) && !onNote && g_hoverBar < 0 &&
        ((doubleClick && p.inPitch) || (p.inLanes && g_hoverLaneBar >= 0)) && p.t >= 0) {
        float start = 0, end = 0;
        if (BarIntervalAt(&start, &end, static_cast<float>(p.t), FALSE) < 0) return;
        g_timeSelStart = start;
        g_timeSelEnd = end;
        // Must precede SelectNotesInTimeRange: in the lanes it clears the note selection and would
        // undo what that call selects.
        SetTimeSelectionMode(p.inLanes);
        g_timeSelActive = 1;
        RefreshSelectionBars();
        SelectNotesInTimeRange(TRUE);
        Invalidate();
    }
}

// Shared start of the edit drags. INT32_MIN is an offset no pointer move reaches, so it marks that
// no move has been handled yet. The callbacks are installed last, when the drag state is complete.
void InstallDrag(int32_t mode) {
    g_dragMode = mode;
    g_dragTrack = g_currentTrack;
    g_dragCancelled = 0;
    g_dragLastDx = g_dragLastDy = INT32_MIN;
    ResetDragStepClock();
    Drag_SetCallbacks(EditDragMove, EditDragEnd);
}

// A note of at least 0.125 s at the pitch under the pointer; false (nothing
// created) when the track has no room for it.
bool CreateNoteAt(const Press& p, TrackRecord& track) {
    const double spf = track.secondsPerFrame;
    // The last three frames are left out of the usable length. A track of three frames or fewer
    // has none, so the next test refuses it.
    const double duration = (static_cast<double>(track.frameCount) - 3.0) * spf;
    if (!(p.t >= 0 && p.t < duration)) return false;
    // Stored before the note is added, so that undoing removes the note.
    StoreUndoStep(nullptr, FALSE);
    if (!MVAddNote(static_cast<uint32_t>(g_currentTrack), 0)) return false;
    NoteList& list = track.noteLists[0];
    const int32_t index = static_cast<int32_t>(list.count) - 1;
    NoteRecord& note = list.notes[index];
    InitNoteRecord(&note, 1);
    // At least two frames, and at least kMinCreatedNoteSeconds. With 0.01 s frames and a usable
    // length of 10.0 s, a press at 9.95 gives a length of 0.125 and, before snapping, a start of
    // 9.875 and an end of 10.0: the note moves left instead of being cut short.
    const double length = std::max(2.0 * spf, kMinCreatedNoteSeconds);
    const float start = static_cast<float>(SnapTimeToFrame(std::min(p.t, duration - length)));
    const float end = static_cast<float>(SnapTimeToFrame(std::min(p.t + length, duration)));
    note.analysedStart = note.notatedStart = note.start = start;
    note.analysedEnd = note.notatedEnd = note.end = end;
    const int32_t pitch = std::clamp(NearestMidiPitch(p.hz), 0, 127);
    ChordEntry& entry = note.chord[0];
    entry.midiPitch = static_cast<uint8_t>(pitch);
    // Alt keeps the exact frequency under the pointer, otherwise the note gets that of the nearest
    // pitch; midiPitch is the nearest pitch either way.
    entry.frequency = static_cast<float>(p.alt ? p.hz : MidiPitchFrequency(pitch));
    entry.level = kCreatedNoteLevel;
    // The level of the shown neighbours, found by time among the older notes.
    int32_t before = -1, after = -1;
    // Stops before index, which is the new note itself, so that it cannot become its own
    // neighbour.
    for (int32_t n = 0; n < index; ++n) {
        if (!IsNoteShown(&list.notes[n], -1, -1.0f)) continue;
        if (list.notes[n].start < start) before = n;
        if (list.notes[n].start >= start && after < 0) after = n;
    }
    if (before >= 0 || after >= 0) {
        // Averages the neighbours found, or takes the only one: 0x30000 and 0x50000 give 0x40000.
        // The 64-bit sum cannot overflow with two 32-bit levels, and the test above keeps count
        // from being 0.
        uint64_t sum = 0;
        uint32_t count = 0;
        for (int32_t n : {before, after})
            if (n >= 0) sum += list.notes[n].chord[0].level, ++count;
        entry.level = static_cast<uint32_t>(sum / count);
    }
    CreateNoteContour(&note, 0, nullptr);
    ClearNoteSelection();
    g_currentNote = index;
    g_currentChordEntry = 0;
    SelectChordEntry(index, 0);
    g_noteCreatedByDrag = 1;
    // Sorting can move the new note, so index, note and entry must not be used below this line.
    SortTrackNotes(-1, 0, FALSE, 0, FALSE, TRUE);
    // Without a MIDI device or plug-in session the rhythm is brought up to date: around the
    // current note when ClampRhythmStart returns false, otherwise from time 0.
    if (!(g_midiDeviceMode || g_pluginSession)) {
        if (!ClampRhythmStart(FALSE)) {
            RecalculateRhythmAtCurrentNote();
        } else {
            const bool keep = (track.flags & kTrackRhythmFlag) && !(track.flags & kTrackViewFlag);
            RecalculateRhythmFromTime(keep ? 0x80400u : 0x80000u, 0.0f);
            if (track.flags & kTrackViewFlag) RecalculateRhythmFromBar(g_currentTrack, -1);
        }
    }
    g_selectedBarCount = 0;
    g_timeSelStart = g_timeSelEnd = -1.0f;
    g_timeSelActive = 0;
    // Sets the hover state as if the pointer were at the end of the new note, which matches the
    // end drag that DragStart installs next.
    g_hoverBar = -1;
    g_hoverNearStart = g_hoverJoined = 0;
    g_hoverJoinedNote = -1;
    g_hoverNearEnd = 1;
    Invalidate();
    RequestCaptionUpdate(1);
    return true;
}

// Starts a note drag of the hovered note (after SnapshotForDrag); false when
// no snapshot could be made.
bool StartNoteDrag(const Press& p) {
    if (!SnapshotForDrag()) return false;
    g_dragRhythmFrom = -1;
    g_dragPreviewDone = 0;
    g_dragTimeLock = g_dragPitchLock = 0;
    g_dragLastDx = g_dragLastDy = INT32_MIN;
    g_dragGoodDt = 0.0f;
    g_dragGoodFreq =
        static_cast<float>(std::clamp<double>(p.hz, g_pitchEditLowHz, g_pitchEditHighHz));
    // Mode 2 drags the start, 3 the end and 1 the whole note. When both edges are near, the start
    // wins.
    int32_t mode = g_hoverNearStart ? 2 : g_hoverNearEnd ? 3 : 1;
    if (g_noteMode & kNoteModeSonivell) {
        if (mode == 1) mode = 6;
        g_traceDragFrame = -1;
    } else if (!p.alt) {
        StatusBar_SetTextId(kTipFinePitch);
    }
    InstallDrag(mode);
    return true;
}

// Returns true when the press needs nothing more, even if no drag was installed; on false
// ButtonDown releases the lock and sets the cursor. What lies under the pointer is tried in order:
// empty space, note, bar line, divider.
bool DragStart(Press& p, TrackRecord& track, project_format::ModelLock& lock) {
    g_dragOffsetX = p.contentX;
    g_dragOffsetY = p.clientY + g_pitchScrollY;
    const bool onNote =
        g_currentNote >= 0 && static_cast<uint32_t>(g_currentNote) < track.noteLists[0].count;
    const bool nothing = !onNote && g_hoverBar < 0 && !g_hoverInstrument && !g_hoverDivider;
    const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(p.height);
    const bool hzInPane = p.hz >= geometry.lowHz && p.hz <= geometry.highHz;

    if (nothing && p.ctrl && p.inPitch) {
        // Ctrl+drag creates a note and drags its end; audio tracks take none.
        if (!hzInPane || (track.flags & kTrackAudioNotes)) return false;
        if (!CreateNoteAt(p, track)) return false;
        lock.release();
        p.alt = false;
        if (!SnapshotForDrag()) return false;
        g_dragRhythmFrom = -1;
        g_dragPreviewDone = 0;
        g_dragTimeLock = g_dragPitchLock = 0;
        g_dragLastDx = g_dragLastDy = INT32_MIN;
        InstallDrag(3);
        return true;
    }
    if (nothing) {
        lock.release();
        // With g_outputDragMode at 0 a plain drag pans and Shift+drag draws the selection band;
        // with another value it is the other way round.
        const bool pan = p.shift != (g_outputDragMode == 0);
        if (pan) {
            g_panAnchorX = p.contentX;
            g_panAnchorY = p.clientY;
            ResetDragStepClock();
            Drag_SetCallbacks(PanDragMove, PanDragEnd);
            g_panActive = 1;
        } else if (p.inLanes && g_hoverInLabelColumn && IsTrack(g_hoverLane)) {
            // Both ends start on the pressed lane, so the order is unchanged until the drag moves.
            g_dragLaneFrom = g_dragLaneTo = g_hoverLane;
            g_trackSelected[g_hoverLane] = 1;
            InstallDrag(kDragTrackOrder);
            return true;
        } else if (!p.inPitch && !(p.inLanes && IsTrack(g_hoverLane))) {
            return true;
        } else {
            SaveSelectionForBand(p.ctrl);
            SetTimeSelectionMode(p.inLanes);
            // The band cannot begin left of the time origin. Its y includes the pitch scroll, so
            // the anchor is a position in the content rather than in the window.
            g_bandAnchorX = g_bandX = std::max(p.contentX, TimeOriginX());
            g_bandAnchorY = g_bandY = p.clientY - 1 + g_pitchScrollY;
            ResetDragStepClock();
            Drag_SetCallbacks(SelectRubberBandMove, SelectRubberBandEnd);
            g_rubberBandActive = 1;
        }
        // Starting a pan or a band gives up a range that was waiting to be dropped.
        g_pendingPasteKind = 0;
        if (g_playbackMode & 1) StatusBar_SetTextId(kTipCreateNote);
        return true;
    }
    const double spf = track.secondsPerFrame;
    const double duration = GetTrackDuration(-1);
    if (onNote && p.inPitch && !g_hoverInstrument) {
        const bool sonivell = (g_noteMode & kNoteModeSonivell) != 0;
        // In the kNoteModeSonivell mode the pointer must also be inside the shown frequencies and
        // before the last frame. If not, the bar line and divider tests below still get their
        // turn.
        if (!sonivell || (hzInPane && p.t >= 0 && p.t < duration - spf)) {
            lock.release();
            StartNoteDrag(p);
            return true;
        }
    }
    if (g_hoverBar >= 0 &&
        static_cast<uint32_t>(g_hoverBar) < std::min<uint32_t>(track.barCount, kMaxBars)) {
        // The undo step and the original bar end are taken before the drag can move anything.
        StoreUndoStep(nullptr, FALSE);
        g_dragOrigBarEnd = track.barEnd[g_hoverBar];
        g_barDragKeepNext =
            ((track.flags & kTrackRhythmFlag) && !(track.flags & kTrackViewFlag)) || p.ctrl ? 1 : 0;
        g_timeSelStart = g_timeSelEnd = -1.0f;
        g_timeSelActive = 0;
        // The array is owned through this global, so the old one is freed before the new result
        // replaces it.
        delete[] g_onsetStrength;
        g_onsetStrengthLength = 0;
        g_onsetStrength = ComputeOnsetStrength(g_onsetStrengthLength);
        if (g_trackCount == 1) ++g_barDragCount;
        g_dragRhythmFrom = -1;
        g_dragLastDx = g_dragLastDy = INT32_MIN;
        InstallDrag(4);
        return true;
    }
    if (g_hoverDivider) {
        InstallDrag(7);
        return true;
    }
    return false;
}

// Returns true only when a navigation handle took the press. Presses during a drag, pan or band
// are ignored, so the state of the running one is not overwritten.
bool ButtonDown(const MouseEvent& event) {
    if (g_dragMode != 0 || g_panActive || g_rubberBandActive) return false;
    if (!IsRealHandle(g_hwndWaveview) || !IsWindow(g_hwndWaveview)) return false;
    Press p = {};
    p.code = event.buttons;
    p.clientX = event.x;
    p.clientY = -event.y;
    p.contentX = p.clientX + static_cast<int32_t>(g_trackViewScrollX + 0.5f);
    p.ctrl = KeyDown(VK_CONTROL);
    p.shift = KeyDown(VK_SHIFT);
    // The code can itself say that Alt was down, whatever the key state is by now.
    p.alt = KeyDown(VK_MENU) || p.code == kCodeAltDrag || p.code == kCodeAltDouble;
    const bool dragStart = p.code == kCodeDrag || p.code == kCodeAltDrag;

    // The icon buttons swallow every press over them, but act only on the drag-start codes.
    if (HoverViewIconButtons(g_waveviewButtons, g_waveviewButtonCount, p.contentX, p.clientY)) {
        if (dragStart) ApplyViewPanelClick(g_waveviewButtons, g_waveviewButtonCount, true);
        return false;
    }
    if (g_hoverHandle >= 1 && g_hoverHandle <= 4 && FollowNavigationHandle()) return true;
    if (g_midiPausePos >= 0) StopMidiPlayback();
    if (g_audioPausePos >= 0) StopAudioPlayback(FALSE);
    if (!IsTrack(g_currentTrack)) return false;

    // Everything below relies on the hover globals matching this position, so this cannot move
    // further down.
    UpdateHover(g_hwndWaveview, p.contentX, p.clientY);
    RECT client = {};
    GetClientRect(g_hwndWaveview, &client);
    p.width = client.right - client.left;
    p.height = client.bottom - client.top;
    // Leaves a margin of 4 pixels at each side, plus the scroll bar, except on the divider. In a
    // view 800 wide with a 17-pixel scroll bar, x from 4 to 778 is accepted.
    if (!g_hoverDivider &&
        (p.clientX < 4 || p.clientX >= p.width - 4 - GetSystemMetrics(SM_CXVSCROLL)))
        return false;

    TrackRecord& track = g_tracks[g_currentTrack];
    const double scale = ViewPixelsPerSecond();
    const double duration = GetTrackDuration(-1);
    // At 100 pixels per second with the origin at 50, contentX 249 gives (249 - 50 + 1) / 100 =
    // 2.0 s. The next line snaps this to a frame and caps it at the track's duration.
    const double seconds = scale > 0 ? (p.contentX - TimeOriginX() + 1) / scale : -1.0;
    p.t = seconds < 0 ? -1.0 : std::min(SnapTimeToFrame(seconds), duration);
    const WaveviewLayout layout = LayoutWaveview(p.width, p.height, GetSystemMetrics(SM_CXVSCROLL));
    const int32_t top = kPitchPaneTopMargin + layout.strip;
    const int32_t lanesTop = p.height - layout.lanePane - kStatusStripHeight;
    // The panes cannot overlap: the row at lanesTop already belongs to the lanes, and the strip
    // above the pitch pane to neither.
    p.inPitch = p.clientY > top && p.clientY < lanesTop;
    p.inLanes = !p.inPitch && p.clientY > top && p.clientY < p.height - 32;
    if (p.inPitch) {
        const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(p.height);
        const int32_t row = p.clientY - 1 + g_pitchScrollY;
        if (g_scaleMode == kScaleModeChromatic)
            p.hz = YToFrequency(row, geometry);
        else if (g_scaleMode == kScaleModeDiatonic)
            p.hz =
                FrequencyAtY(row, g_currentClefOffset, geometry, geometry.lowHz, geometry.highHz);
    }
    if (!p.inPitch && !p.inLanes && !g_hoverDivider) return false;

    if (p.code == kCodeLeft || p.code == kCodeMiddle) {
        g_pressX = p.clientX;
        g_pressY = event.y;
        g_pressWindow = event.window;
    }
    StopRangePlayback();
    // Held for the press; released once on whichever path ends it.
    project_format::ModelLock lock(true);
    // Runs before PickUpTimeRange, which may set a pitch of its own for the range it copies.
    TransposeClipboardNotes(0);

    bool dropping = g_pendingPasteKind != 0;
    if (p.code == kCodeMiddle && !g_pendingPasteKind && g_hoverBar < 0 && !g_hoverInstrument &&
        !p.ctrl) {
        // Code 4 shares no bit with left or middle, so the recoded press skips the selection rules
        // and goes straight to DoubleClick. Otherwise the range is picked up and, given a valid
        // time, dropped within this same press.
        if (g_selectedBarCount > 0)
            p.code = kCodeDouble;
        else
            dropping = PickUpTimeRange(p);
    }
    if (dropping && p.t >= 0 && (p.code == kCodeLeft || p.code == kCodeMiddle)) {
        DropTimeRange(p, track);
        return false;
    }

    bool toPopup = false;
    if (p.code & (kCodeLeft | kCodeMiddle)) {
        const bool right = (p.code & kCodeRight) != 0;
        const bool onSelectedNote = g_currentNote >= 0 && IsNoteSelected(-1, g_currentNote);
        const bool onSelectedBar = g_hoverBar >= 0 && IsBarSelected(g_hoverBar);
        const bool onNeither = g_currentNote < 0 && g_hoverBar < 0;
        // A right press on something selected, or on neither a note nor a bar line, leaves the
        // selection alone, so the menu opens on what was already chosen.
        const bool skip =
            right && (onSelectedNote || onSelectedBar || onNeither) && !g_hoverInstrument;
        if (!skip && !SelectOnPress(p, track, lock)) return false;
        toPopup = right;
    }
    if (toPopup && track.frameCount > 0) {
        ShowPopup(p, lock);
        return false;
    }
    if (p.code == kCodeDouble || p.code == kCodeAltDouble || toPopup) {
        DoubleClick(p, track);
        lock.release();
        SetCursorFromHover();
        return false;
    }
    if (dragStart && DragStart(p, track, lock)) return false;
    lock.release();
    SetCursorFromHover();
    return false;
}

}  // namespace mouse_press

bool OnWaveviewButtonDown(const MouseEvent* event) {
    if (!event) return false;
    // Recorded and counted before handling, so presses that ButtonDown ignores are included.
    g_lastWaveviewClick = *event;
    ++g_waveviewClickCount;
    return mouse_press::ButtonDown(*event);
}
