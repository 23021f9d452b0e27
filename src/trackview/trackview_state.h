// Track view state and services the model reads and calls.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

extern HANDLE g_waveviewPaintMutex;  // tried by the track view's paint; made at start-up

// The track view's current drag mode (0 = none) and the track on whose lane
// the drag started.  User-interface thread.
// INTERIM: declared for the model; the track view that sets them is missing.
extern int32_t g_dragMode;
extern int32_t g_dragTrack;

// Recomputes the track view's horizontal extent from the current track.
// INTERIM: counts the calls only (g_waveviewExtentUpdates); no view exists yet.
void UpdateWaveviewExtent();
extern uint32_t g_waveviewExtentUpdates;

// The inner track view window (pseudo handle 3 while closed).
// INTERIM: the track view's window and scroll state, read and written by the
// desktop library's window-state layer; nothing else uses them yet.
extern HWND g_hwndWaveview;
// Horizontal scroll in pixels (float), vertical scroll, the extent
// (0, 0, width, depth) and the largest horizontal offset.
extern float g_trackViewScrollX;
extern int32_t g_trackViewScrollY;
extern RECT g_trackViewExtent;
extern int32_t g_trackViewMaxScrollX;

// The track view's display transposition of each track slot, in semitones;
// the key estimate shown for a track is moved by it.  User-interface thread.
// INTERIM: always 0; the track view's transposition commands that set it, and
// the track moves that should carry it with its track, are missing.
extern int8_t g_trackViewTransposition[kMaxTracks];
// ---------------------------------------------------------------------------
// Modes and the time-range selection.  User-interface thread.
//
// INTERIM: the track view's mode commands, its time-range drags and its
// toolbar and menu state are missing; these hold their start values unless a
// caller sets them.

// NoteMode: 4 Transcription, 8 Sonivell.  With bit 0x08 the model's bar
// conversions are the identity (times are used as bar numbers).
enum : uint32_t {
    kNoteModeTranscription = 4,
    kNoteModeSonivell = 8,
};
extern uint32_t g_noteMode;
// Set while a time range made in the view gives the selection's start and end.
extern uint8_t g_timeSelActive;
// The range's start and end as fractional bars; -1 = none.
extern float g_timeSelStartBar;
extern float g_timeSelEndBar;

// Carries a time of source track onto target track's bar grid: unchanged with
// note mode bit 0x08 or when source has no bars; otherwise the time is mapped
// linearly from the source bar holding time + 1 ms (the last bar past the end)
// onto the same bar of target, extrapolated past target's last bar with bars
// of 4 x 60 / g_songTempo x numerator / denominator seconds (the current
// track's time signature).
// INTERIM: stands in for the track view's own mapping until the view exists.
double MapTimeToTrackGrid(int32_t targetTrack, int32_t sourceTrack, double seconds);
// The time mapped onto the current track's grid; unchanged for the current
// track or without one.
// INTERIM: without the nine-step easing towards the previous current track's
// grid after a track switch.
double MapTimeToCurrentGrid(int32_t track, double seconds);

// Moves (copy FALSE) or copies the selected notes of the current track (each
// listed index once) into the first selected track other than the current
// one, or into a new track made after the current one when none is selected
// (refused with message 11545 when 33 tracks exist: false).  A move deletes
// the notes from the current track and clears the selection.  True with an
// empty selection or no tracks (nothing done).  Takes g_modelMutex.
// INTERIM: no undo step (storeUndo is ignored), no silence pasted into the
// target's audio (its frame count is raised instead), every selected target
// gets the notes but the new track is not shown until the view exists.
bool MoveNotesToTrack(BOOL copy, BOOL storeUndo);
// Removes the track and makes the previous one (or track 0) current; false
// with fewer than two tracks or an invalid index.  Takes g_modelMutex.
// INTERIM: no playback is stopped and no undo step is stored (storeUndo is
// ignored); the view is only invalidated.
bool DeleteTrack(int32_t track, BOOL storeUndo);
// Makes the track current.
// INTERIM: sets g_currentTrack only; the lane scroll, menus, toolbar, caption
// and view are not brought up to date.
void SelectTrack(int32_t track, BOOL flag);

// ---------------------------------------------------------------------------
// View state saved with the project and the view services the project reader
// and writer call.  User-interface thread.
//
// INTERIM: the track view, its modes and its caption are missing; the values
// are only stored and restored, the services do the least noted on each.

extern uint32_t g_playbackMode;
extern uint32_t g_scaleMode;           // ScaleMode: 16 Diatonic, 32 Chromatic
extern float g_trackViewZoom;          // horizontal zoom; 0 read back becomes 4.0
extern uint8_t g_captionKind;          // 1: the caption shows g_documentTitle
extern uint8_t g_keySignatureChanged;  // saved with the project
// The waveform display's state, stored and restored as it is.
struct WaveviewState {
    float first;
    uint32_t words[4];
};
extern WaveviewState g_waveviewState;

// INTERIM: counts the calls (g_waveviewCaptionUpdates); no caption exists.
void UpdateWaveviewCaption();
extern uint32_t g_waveviewCaptionUpdates;
// INTERIM: sets g_noteMode only (no toolbar or menu state).
void SetNoteMode(uint32_t mode, BOOL flag);
// INTERIM: does nothing (the marked-notes flag of the view is missing).
void CheckTrackMarkedNotes();
// INTERIM: does nothing (no key text or label widths yet).
void SetTrackKeyText(int32_t track, BOOL flag);
// INTERIM: does nothing (no track window set yet).
void CreateWaveviewWindow();
// INTERIM: does nothing (no lane pane yet).
void ScrollLanesToStaff(int32_t position, BOOL flag);

// ---------------------------------------------------------------------------
// Services the note edits call.  User-interface thread.

// One note named for a track undo step.
struct UndoNoteSlot {
    int32_t track;
    int32_t note;
};
// Stores a track undo step for the slot's note.
// INTERIM: records the call only (g_undoStepsStored, g_lastUndoSlot); no
// view state, project or pitch traces are written.
void StoreUndoStep(const UndoNoteSlot* slot, BOOL flag);
extern uint32_t g_undoStepsStored;
extern UndoNoteSlot g_lastUndoSlot;
// Sets the time selection to span the selected notes (cleared first with
// flag).
// INTERIM: spans the listed notes' start and end; no view update.
void SelectionTimeFromNotes(BOOL flag);
// The paste mode of the time-range edits; 0 refuses pastes.
extern int32_t g_pasteMode;
// Inserts lengthSeconds of blank time into the current track at seconds.
// INTERIM: refuses like the view (audio opened or recorded, paste mode 0),
// then only raises the current track's frameCount by the frames of the
// length; no audio is inserted, no notes move, no disk space is checked.
bool PasteTime(BOOL quiet, double seconds, int32_t reserved, double lengthSeconds);
// The track view's one-note backup of the note being edited.  It never owns
// the buffers its copied pointers name.
extern NoteRecord g_noteBackup;
// Copies the pitch-trace objects of the note's chord entries into the backup.
// INTERIM: counts the calls (g_pitchTraceCopies); no pitch traces exist.
void CopyNotePitchTraces(const NoteRecord* note);
extern uint32_t g_pitchTraceCopies;
// With flag clear sets g_playbackMode to 1.
// INTERIM: no animated transition and no repaint.
void SelectPlaybackMode(int32_t ignored, BOOL flag);
// Repaints the track view at once.
// INTERIM: counts the calls (g_waveviewRepaints); no view exists.
void RepaintWaveviewNow(BOOL recompute);
extern uint32_t g_waveviewRepaints;
// Label width and lane margin of the track view in pixels, read by the
// x-to-time rule.
// INTERIM: fixed values until the view lays its panes out.
extern int32_t g_trackLabelWidth;
extern int32_t g_trackLaneMargin;
// The track view's x-to-time rule: (x + horizontal scroll - (label width +
// 2 x lane margin + 82) + 1) / (zoom x pixels per second at zoom 1).
double WaveviewXToTime(int32_t x);

// Recomputes the track view's scroll bars (keep: keep the scroll position).
// INTERIM: counts the calls (g_waveviewScrollBarUpdates); no scroll bars exist.
void UpdateWaveviewScrollBars(BOOL keep);
extern uint32_t g_waveviewScrollBarUpdates;
