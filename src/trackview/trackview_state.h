// The track view's state: zoom, scroll offsets, pane sizes and column widths,
// the view modes with their animated transitions, the hover, drag and
// rubber-band state, the read-out texts, and the values the painter keeps for
// the mouse code, plus the view services the model reads and calls.
//
// The state is plain globals defined in trackview_state.cpp and touched on
// the user-interface thread only (window procedure, painter, mouse and key
// handlers, commands); none is locked.  The project tempo and the
// saved-changes flag of the track part are g_songTempo (model/globals.h) and
// g_projectSaved (app/program_entry.h); the scale at zoom 1 and the lowest
// display frequency are g_viewPixelsPerSecond and g_displayLowHz
// (engine/analysis_setup.h).
#pragma once

#include <cstdint>

#include "app/view_buttons.h"
#include "model/records.h"
#include "platform/win32/types.h"

extern HANDLE g_waveviewPaintMutex;  // tried by the track view's paint; made at start-up

// ---------------------------------------------------------------------------
// Window, zoom and scrolling.  All pixel values are integers unless said.

// The inner track view window (pseudo handle 3 while closed).
extern HWND g_hwndWaveview;
// Horizontal zoom factor, kept within kMinTrackViewZoom .. kMaxTrackViewZoom;
// time t lies at t x g_viewPixelsPerSecond x g_trackViewZoom past the origin.
extern float g_trackViewZoom;  // 4.0
constexpr float kMinTrackViewZoom = 1.7391304969787598f;
constexpr float kMaxTrackViewZoom = 40.0f;
// The zoom follows the window width.
extern uint8_t g_waveviewFitZoom;  // 0
// Staff-line spacing of the pitch pane in pixels; the columns left of the
// time axis grow with it.
extern int32_t g_trackLaneMargin;  // 12
// Width of the lane label column (set with the key texts).
extern int32_t g_trackLabelWidth;  // 0
// Horizontal scroll offset in pixels; rounded with +0.5 wherever it becomes a
// scroll-bar position.
extern float g_trackViewScrollX;       // 0
extern int32_t g_trackViewMaxScrollX;  // 2480; largest horizontal offset
// Scroll offset and content height of the pitch pane.
extern int32_t g_pitchScrollY;    // 0
extern int32_t g_pitchScrollMax;  // 2480
// Scroll offset and content height of the lane pane.
extern int32_t g_trackViewScrollY;  // 0
extern int32_t g_laneScrollMax;     // 2480
// Height of the lane pane (changed by dragging the window divider).
extern int32_t g_lanePaneHeight;  // 384
// The view's extent (0, 0, width, depth).
extern RECT g_trackViewExtent;
// The pitch and lane panes' scroll bars (null while the view is closed).
extern HWND g_hwndPitchScrollBar;
extern HWND g_hwndLaneScrollBar;

// ---------------------------------------------------------------------------
// Modes and their animated transitions.

// NoteMode: 4 Transcription, 8 Sonivell; both bits during an animated change.
// With bit 0x08 the model's bar conversions are the identity.
enum : uint32_t {
    kNoteModeTranscription = 4,
    kNoteModeSonivell = 8,
};
extern uint32_t g_noteMode;  // 4
// ScaleMode: 16 Diatonic, 32 Chromatic; both bits during an animated change.
enum : uint32_t {
    kScaleModeDiatonic = 16,
    kScaleModeChromatic = 32,
};
extern uint32_t g_scaleMode;  // 32
// PlaybackMode: 1, with bit 2 during an animated change.
extern uint32_t g_playbackMode;  // 1
// The scale mode remembered while Sonivell mode is on (the "MV Note Scale
// Mode" setting).
extern uint32_t g_noteScaleModeSetting;  // 16
// One mode's change in progress: the value to reach and the centisecond clock
// (clock / 10) when it began; the painter animates from there.
struct ModeTransition {
    uint32_t target;
    uint32_t startCentiseconds;
};
extern ModeTransition g_noteModeTransition;
extern ModeTransition g_scaleModeTransition;
extern ModeTransition g_playbackModeTransition;
// A mode change of the view is being animated.
extern uint8_t g_viewTransition;

// The eased change after a new current track, shared by the grid mapping and
// the scroll animation of ScrollToTime: steps still to run (8 starts one,
// 0 none), the current track before the change, the centisecond clock of the
// last step, the track current when the animation was set up, and the
// horizontal and lane scroll offsets to ease from and to.
constexpr int32_t kTrackChangeSteps = 8;
extern int32_t g_gridTransitionStep;  // 0
extern int32_t g_previousTrack;       // -1
extern uint32_t g_scrollAnimClock;
extern int32_t g_scrollAnimTrack;  // -1
extern int32_t g_hScrollFrom, g_hScrollTarget;
extern int32_t g_vScrollFrom, g_vScrollTarget;

// Set once the user set a key signature (saved with the project): from then
// on the painter fills in no estimated keys and instrument changes keep the
// concert key.
extern uint8_t g_keySignatureChanged;  // 0
// 1: the caption shows g_documentTitle.
extern uint8_t g_captionKind;
// The waveform display's state, stored and restored as it is.
struct WaveviewState {
    float first;
    uint32_t words[4];
};
extern WaveviewState g_waveviewState;

// ---------------------------------------------------------------------------
// Time-range selection made in the view.

// Set while a time range made in the view gives the selection's start and end
// ("selection shown").
extern uint8_t g_timeSelActive;
// The range's start and end as fractional bars; -1 = none.
extern float g_timeSelStartBar;
extern float g_timeSelEndBar;

// ---------------------------------------------------------------------------
// Hover state, set by the hover test; "none" is -1 for indexes and 0 for
// flags.

extern int32_t g_hoverBar;            // bar line under the pointer
extern uint8_t g_hoverNearStart;      // start edge zone of g_currentNote
extern uint8_t g_hoverNearEnd;        // end edge zone of g_currentNote
extern uint8_t g_hoverJoined;         // the hovered edge touches a neighbour...
extern int32_t g_hoverJoinedNote;     // ...of nearly the same pitch: that note
extern uint8_t g_hoverInPitchPane;    // the last test searched the pitch pane
extern int32_t g_hoverLane;           // g_trackCount below the last lane
extern uint8_t g_hoverInLabelColumn;  // pointer in the lanes' label column
// Navigation handle or lane control under the pointer: 0 none, 1 track above
// the visible lanes, 2 track below, 3 earlier note (left edge indicator),
// 4 later note (right edge indicator).
extern int32_t g_hoverHandle;
extern int32_t g_hoverLaneBar;         // bar of the hovered lane
extern uint8_t g_hoverInstrument;      // instrument label at the pitch pane's left
extern uint8_t g_hoverDivider;         // window divider
extern uint8_t g_hoverAudioStrip;      // audio overview strip
extern uint8_t g_hoverOverPanel;       // a row or icon button of the view panel
extern int32_t g_hoverOriginHandle;    // hovered origin handle, -1 none
extern int32_t g_hoverSelectionArrow;  // 0 none, 1 up, 2 down
extern uint8_t g_trackNameHighlight;   // the track-name label is highlighted
extern uint8_t g_markedNotes;          // the current track has marked notes
// The instrument the instrument panel highlights (-1 none) and whether the
// highlight is shown.
extern int32_t g_highlightInstrument;
extern uint8_t g_highlightInstrumentOn;

// Read-out texts drawn by the status strip: what is under the pointer or the
// playback state, the time (or "Track n"/"Bar n"), a further line, the pitch
// name, the frequency text, and the frequency, MIDI pitch and note behind
// them (0, 0, -1 when none).
constexpr int kReadoutLength = 64;
extern WCHAR g_readoutStatus[kReadoutLength];
extern WCHAR g_readoutTime[kReadoutLength];
extern WCHAR g_readoutExtra[kReadoutLength];
extern WCHAR g_readoutPitchName[kReadoutLength];
extern WCHAR g_readoutFrequencyText[kReadoutLength];
extern float g_readoutFrequency;
extern int32_t g_readoutPitch;
extern int32_t g_readoutNote;

// ---------------------------------------------------------------------------
// Press, drag and rubber-band state.

// The track view's current drag mode (DragMode: 1 move notes, 2 note start
// edge, 3 note end edge, 4 bar line, 6 Sonivell note drag, 7 window divider,
// 9 track re-order, 10 and 11 level thresholds; 0 = none) and the track on
// whose lane the drag started (set by the press handler, mouse_press.h).
extern int32_t g_dragMode;
extern int32_t g_dragTrack;
enum : int32_t {
    kDragTrackOrder = 9,
    kDragNoteFilter = 10,
};
// Drag mode 9: the lane being dragged and the lane before which it lands.
extern int32_t g_dragLaneFrom;
extern int32_t g_dragLaneTo;
// The last left or middle press: client x, y (negated: y grows upwards).
extern int32_t g_pressX, g_pressY;
extern HWND g_pressWindow;
// Pointer at the drag start relative to the view's origin.
extern int32_t g_dragOffsetX, g_dragOffsetY;
extern uint8_t g_panActive;
extern uint8_t g_rubberBandActive;
extern int32_t g_panAnchorX, g_panAnchorY;  // content pixels
// Rubber band: fixed and moving corner, content pixels.
extern int32_t g_bandAnchorX, g_bandAnchorY, g_bandX, g_bandY;
extern uint8_t g_barDragKeepNext;  // later bar lines stay during a bar drag
extern float g_dragOrigBarEnd;     // the dragged bar line before the drag
extern uint8_t g_noteCreatedByDrag;
extern int32_t g_rangeAnchorSide;  // +1 or -1: the end Shift keeps fixed
extern uint8_t g_instrumentLabelPressed;
extern HMENU g_popupMenu;  // tracked popup menu; hover waits while set
// A paste waits for a click in the view (the kind of what it will paste;
// 0 none).
extern int32_t g_pendingPasteKind;
extern uint8_t g_dragTimeLock;
extern uint8_t g_dragPitchLock;
extern int32_t g_dragLastDx, g_dragLastDy;
extern float g_dragGoodFreq, g_dragGoodDt;
extern int32_t g_traceDragFrame;  // -1 none
// The first bar of the last rhythm recalculation a drag started (-1 none);
// notes ending at or after that bar's end are laid out without drawing.
extern int32_t g_dragRhythmFrom;
extern uint8_t g_dragPreviewDone;
extern uint8_t g_dragCancelled;
extern int32_t g_thresholdItemAtStart;
// The drag snapshot of the selected notes, in selection order: the records
// every step starts from, the records of the last accepted step, the pre-drag
// contour of each note's first chord entry, and the note index each stands
// for.  Owned by the drag; g_dragNoteCount entries each, null when none.
extern NoteRecord* g_dragNoteStates;
extern NoteRecord* g_dragNotesBefore;
extern NoteContour** g_dragContourCopies;
extern uint32_t* g_dragNoteIndexes;
extern uint32_t g_dragNoteCount;
// The rubber band's kept copy of the note selection (Ctrl at the start).
extern uint32_t* g_savedSelection;
extern uint32_t g_savedSelectionCount;

// ---------------------------------------------------------------------------
// Kept by the painter for the mouse code.

// Tracks whose lanes lie above and below the visible lane pane, and the notes
// of the current track just before and after the visible time span; -1 none.
extern int32_t g_trackAboveView;
extern int32_t g_trackBelowView;
extern int32_t g_noteBeforeView;
extern int32_t g_noteAfterView;
// Window x of the right edge of the lane label column.
extern int32_t g_labelColumnRight;
// Window x of the left edge of the staff header.
extern int32_t g_staffHeaderLeft;
// Content y of the outer and second lines of the current track's staves, -1
// when not drawn (reset at every paint): upper top, upper second from the
// bottom, upper bottom - 1, lower top, lower second from the top, lower
// bottom - 1.
constexpr int kStaffLinePositions = 6;
extern int32_t g_staffLineY[kStaffLinePositions];
// The current track's clef offset in semitones.
extern int32_t g_currentClefOffset;
// Largest display amplitude of steady and of moving contours on the current
// track; the trace opacity is relative to them.
extern float g_steadyAmplitudeMax;
extern float g_movingAmplitudeMax;
// The view's icon buttons and the twelve hit rectangles the painter fills
// (reset to -1 first).
constexpr int kWaveviewButtons = 32;
extern ViewIconButton g_waveviewButtons[kWaveviewButtons];
extern int32_t g_waveviewButtonCount;
constexpr int kWaveviewHitRects = 12;
extern RECT g_waveviewHitRects[kWaveviewHitRects];

// Puts every variable above back to its start value (tests, a new view).
void ResetTrackViewState();

// ---------------------------------------------------------------------------
// View services the model and the shell call.

// Hands the view's horizontal extent to the window-state layer: the content
// seconds (view_scrolling.h) at the zoom, the vertical scroll bar's width and
// the fixed columns; depth 0.  Nothing while the view is closed.
void UpdateWaveviewExtent();

// The clef offset of each track slot's instrument in semitones (the
// painter's instrument cache, refreshed by every paint); the key estimate
// shown for a track is moved by it.
extern int8_t g_trackViewTransposition[kMaxTracks];

// Moves (copy FALSE) or copies the selected notes of the current track (each
// listed index once) into every selected track other than the current one,
// or into a new track made after the current one when none is selected
// (refused with message 11545 when 33 tracks exist: false, nothing stored).
// A target shorter than the source is lengthened with silence.  A move
// deletes the notes from the current track and clears the selection.  True
// with an empty selection or no tracks (nothing done).  With storeUndo one
// undo step holds the notes of the current and the selected tracks.  Takes
// g_modelMutex after the undo step.
bool MoveNotesToTrack(BOOL copy, BOOL storeUndo);
// Removes the track and makes the previous one (or track 0) current; false
// with fewer than two tracks or an invalid index.  A range playback is
// stopped first; storeUndo stores an undo step holding the track's notes.
// Takes g_modelMutex around the removal (track_creation.cpp).
bool DeleteTrack(int32_t track, BOOL storeUndo);
// Makes the track current: its note mode, key text, bar list and tempo, the
// time selection carried over as bars, the time under an anchor (the pointer
// with anchorAtPointer, else the middle of the time axis) kept in place on
// the new track's grid, and its lane scrolled into view; a real change of
// track starts the eased change (g_gridTransitionStep).  False with nothing
// changed while audio is busy or a playback other than a preview of the
// selected notes runs (a preview is stopped), or for an index that is no
// track.  Takes g_modelMutex.
bool SelectTrack(int32_t track, BOOL anchorAtPointer);

// ---------------------------------------------------------------------------
// View services the project reader and writer call.

// Writes the track window's caption: the name the tracks are saved under
// (the project, or the MIDI or MusicXML title of the Save choice) after its
// last backslash, " - at ", the zoom in percent and " *" while unsaved.
// Nothing in live MIDI output mode; the text is set only while the view
// exists.
void UpdateWaveviewCaption();
// Sets the note mode (4 Transcription, 8 Sonivell): toolbar states, the
// View menu's checks (42288, 42287) and, unless menusOnly, the mode itself
// (animated while the view exists) with the scale mode that goes with it:
// Sonivell shows Chromatic and remembers a Diatonic choice in
// g_noteScaleMode, which leaving Sonivell restores.  A real change suspends a
// running view playback until the painter applies the mode, or restarts a
// transport playback from its start.
void SetNoteMode(uint32_t mode, BOOL menusOnly);
// Sets g_markedNotes when the current track is an audio or filtered track
// and a note of list 0 carries a velocity byte or a filter score.
void CheckTrackMarkedNotes();
// Renames the current track after an instrument (name null: no rename; a
// name longer than the record is cut), keeping its concert key when the user
// set a key; with renotate and notes, the notes are re-sorted and the rhythm
// recalculated.  Then g_trackLabelWidth becomes the widest track name.
void SetTrackKeyText(const WCHAR* name, BOOL renotate);
// Builds the track window set (waveview_window.h) inside the MDI client, or
// brings it forward when it is shown; a hidden one is rebuilt.  Nothing
// before the frame's MDI client exists.
void CreateWaveviewWindow();
// Scrolls the pitch pane (despite the name) to the pitch of the note under
// the time at contentX, or the nearest shown note; without notes to the
// middle of the instrument's staff.
void ScrollLanesToStaff(int32_t contentX, BOOL redraw);

// ---------------------------------------------------------------------------
// Services the note edits call.  User-interface thread.

// One note named for a track undo step.
struct UndoNoteSlot {
    int32_t track;
    int32_t note;
};
// Widens the time selection (first cleared to -1..-1 with clear) to span the
// listed notes of the current track, and marks it shown.
void SelectionTimeFromNotes(BOOL clear);
// The track view's one-note backup of the note being edited.  It never owns
// the buffers its copied pointers name.
extern NoteRecord g_noteBackup;
// Copies the contours of the note's chord entries into g_previewContours,
// moved by the note's start frame on the current track; nothing when the
// first entry has no contour.  True.
bool CopyNotePitchTraces(const NoteRecord* note);
// Unless doNothing, the playback mode becomes 1 (animated while the view
// exists), a running playback is suspended or its transport loop restarted as
// by SetNoteMode, and the view and the toolbars are invalidated.
void SelectPlaybackMode(int32_t ignored, BOOL doNothing);
// Invalidates the track view and paints it at once; with refit first the
// fit zoom (when fit mode is on) and the extent.  Nothing while it is closed.
void RepaintWaveviewNow(BOOL refit);
// The time under a client x of the track view: (x + horizontal scroll -
// time origin + 1) / (pixels per second at zoom 1 x zoom), at most the current
// track's duration; -1 left of the time origin or at a zero scale.
double WaveviewXToTime(int32_t x);

// Sets range, page and position of the pitch and lane scroll bars from the
// window's layout and clamps both offsets; with onlyIfLanesChanged nothing is
// done (false) unless the lane units changed since the last call.
bool UpdateWaveviewScrollBars(BOOL onlyIfLanesChanged);
// Places the view's icon buttons' tooltips after a layout change
// (trackview/side_panels.cpp).
void LayoutViewIconButtons();
