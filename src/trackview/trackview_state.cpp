/*
 * Holds the track view's shared state as plain globals and puts view, hover, read-out and drag
 * values back to their start on request. The painter, the mouse code and the scrolling pass data
 * to one another through these variables, so a value stays in force until its next writer. Nothing
 * here is locked, which ties access to the user-interface thread. Start values are written both in
 * a definition and in the reset, so a changed default has to be changed in both.
 */
#include "trackview/trackview_state.h"

#include <cstring>

#include "trackview/view_scrolling.h"

// The closed state is the non-null value 3, so a null test does not detect a closed view.
HWND g_hwndWaveview = reinterpret_cast<HWND>(3);
// With 10 pixels per second at zoom 1, this zoom puts the time 2 s at 2 x 10 x 4 = 80 pixels past
// the origin.
float g_trackViewZoom = 4.0f;
uint8_t g_waveviewFitZoom = 0;
int32_t g_trackLaneMargin = 12;
int32_t g_trackLabelWidth = 0;
// Kept as a float so fractions survive between steps; 100.6 becomes scroll-bar position 101.
float g_trackViewScrollX = 0.0f;
int32_t g_trackViewMaxScrollX = 2480;
int32_t g_pitchScrollY = 0;
int32_t g_pitchScrollMax = 2480;
int32_t g_trackViewScrollY = 0;
int32_t g_laneScrollMax = 2480;
int32_t g_lanePaneHeight = 384;
RECT g_trackViewExtent = {};
HWND g_hwndPitchScrollBar = nullptr;
HWND g_hwndLaneScrollBar = nullptr;

uint32_t g_noteMode = kNoteModeTranscription;
uint32_t g_scaleMode = kScaleModeChromatic;
uint32_t g_playbackMode = 1;
// Independent of g_scaleMode: this starts Diatonic (16) while the shown mode starts Chromatic
// (32).
uint32_t g_noteScaleModeSetting = kScaleModeDiatonic;
ModeTransition g_noteModeTransition = {};
ModeTransition g_scaleModeTransition = {};
ModeTransition g_playbackModeTransition = {};
uint8_t g_viewTransition = 0;

int32_t g_gridTransitionStep = 0;
int32_t g_previousTrack = -1;
uint32_t g_scrollAnimClock = 0;
int32_t g_scrollAnimTrack = -1;
int32_t g_hScrollFrom = 0, g_hScrollTarget = 0;
int32_t g_vScrollFrom = 0, g_vScrollTarget = 0;

uint8_t g_keySignatureChanged = 0;
uint8_t g_captionKind = 0;
WaveviewState g_waveviewState = {};

uint8_t g_timeSelActive = 0;
// Bar 0 is a valid position, so -1 marks an empty range.
float g_timeSelStartBar = -1.0f;
float g_timeSelEndBar = -1.0f;

int32_t g_hoverBar = -1;
uint8_t g_hoverNearStart = 0;
uint8_t g_hoverNearEnd = 0;
uint8_t g_hoverJoined = 0;
int32_t g_hoverJoinedNote = -1;
uint8_t g_hoverInPitchPane = 0;
int32_t g_hoverLane = -1;
uint8_t g_hoverInLabelColumn = 0;
int32_t g_hoverHandle = 0;
int32_t g_hoverLaneBar = -1;
uint8_t g_hoverInstrument = 0;
uint8_t g_hoverDivider = 0;
uint8_t g_hoverAudioStrip = 0;
int32_t g_hoverOriginHandle = -1;
int32_t g_hoverSelectionArrow = 0;
uint8_t g_trackNameHighlight = 0;
uint8_t g_markedNotes = 0;
int32_t g_highlightInstrument = -1;
uint8_t g_highlightInstrumentOn = 0;

WCHAR g_readoutStatus[kReadoutLength] = {};
WCHAR g_readoutTime[kReadoutLength] = {};
WCHAR g_readoutExtra[kReadoutLength] = {};
WCHAR g_readoutPitchName[kReadoutLength] = {};
WCHAR g_readoutFrequencyText[kReadoutLength] = {};
float g_readoutFrequency = 0.0f;
int32_t g_readoutPitch = 0;
int32_t g_readoutNote = -1;

int32_t g_dragMode = 0;
int32_t g_dragTrack = 0;
int32_t g_dragLaneFrom = -1;
int32_t g_dragLaneTo = -1;
// y is stored negated: a press at client y 50 gives -50.
int32_t g_pressX = 0, g_pressY = 0;
HWND g_pressWindow = nullptr;
int32_t g_dragOffsetX = 0, g_dragOffsetY = 0;
uint8_t g_panActive = 0;
uint8_t g_rubberBandActive = 0;
int32_t g_panAnchorX = 0, g_panAnchorY = 0;
int32_t g_bandAnchorX = 0, g_bandAnchorY = 0, g_bandX = 0, g_bandY = 0;
uint8_t g_barDragKeepNext = 0;
float g_dragOrigBarEnd = 0.0f;
uint8_t g_noteCreatedByDrag = 0;
// Holds +1 or -1, so it starts at a real side and not at 0.
int32_t g_rangeAnchorSide = 1;
uint8_t g_instrumentLabelPressed = 0;
HMENU g_popupMenu = nullptr;
uint8_t g_dragTimeLock = 0;
uint8_t g_dragPitchLock = 0;
int32_t g_dragLastDx = 0, g_dragLastDy = 0;
float g_dragGoodFreq = 0.0f, g_dragGoodDt = 0.0f;
int32_t g_traceDragFrame = -1;
int32_t g_dragRhythmFrom = -1;
uint8_t g_dragPreviewDone = 0;
uint8_t g_dragCancelled = 0;
int32_t g_thresholdItemAtStart = -1;
// The four arrays below run in parallel: entry i of each belongs to the same selected note, and
// g_dragNoteCount is the length of them all.
NoteRecord* g_dragNoteStates = nullptr;
NoteRecord* g_dragNotesBefore = nullptr;
NoteContour** g_dragContourCopies = nullptr;
uint32_t* g_dragNoteIndexes = nullptr;
uint32_t g_dragNoteCount = 0;
uint32_t* g_savedSelection = nullptr;
uint32_t g_savedSelectionCount = 0;

int32_t g_trackAboveView = -1;
int32_t g_trackBelowView = -1;
int32_t g_noteBeforeView = -1;
int32_t g_noteAfterView = -1;
int32_t g_labelColumnRight = 0;
int32_t g_staffHeaderLeft = 0;
// All six entries are spelled out because omitted ones would become 0, a valid content y, instead
// of -1 for not drawn.
int32_t g_staffLineY[kStaffLinePositions] = {-1, -1, -1, -1, -1, -1};
int32_t g_currentClefOffset = 0;
float g_steadyAmplitudeMax = 0.0f;
float g_movingAmplitudeMax = 0.0f;
ViewIconButton g_waveviewButtons[kWaveviewButtons] = {};
int32_t g_waveviewButtonCount = 0;
RECT g_waveviewHitRects[kWaveviewHitRects] = {};

// Only assigns values: it frees no buffer, closes no window and repaints nothing.
void ResetTrackViewState() {
    g_scrollBarLaneUnits = -1;
    g_trackViewZoom = 4.0f;
    g_waveviewFitZoom = 0;
    g_trackLaneMargin = 12;
    g_trackLabelWidth = 0;
    g_trackViewScrollX = 0.0f;
    g_trackViewMaxScrollX = 2480;
    g_pitchScrollY = 0;
    g_pitchScrollMax = 2480;
    g_trackViewScrollY = 0;
    g_laneScrollMax = 2480;
    g_lanePaneHeight = 384;
    g_trackViewExtent = {};
    g_noteMode = kNoteModeTranscription;
    g_scaleMode = kScaleModeChromatic;
    g_playbackMode = 1;
    g_noteScaleModeSetting = kScaleModeDiatonic;
    // Clears target and start time together, matching the single-bit modes set just above, so no
    // half-finished change is left.
    g_noteModeTransition = g_scaleModeTransition = g_playbackModeTransition = {};
    g_viewTransition = 0;
    g_gridTransitionStep = 0;
    g_previousTrack = -1;
    g_scrollAnimClock = 0;
    g_scrollAnimTrack = -1;
    g_hScrollFrom = g_hScrollTarget = g_vScrollFrom = g_vScrollTarget = 0;
    g_keySignatureChanged = 0;
    g_timeSelActive = 0;
    g_timeSelStartBar = g_timeSelEndBar = -1.0f;
    g_hoverBar = g_hoverJoinedNote = g_hoverLane = g_hoverLaneBar = -1;
    g_hoverNearStart = g_hoverNearEnd = g_hoverJoined = g_hoverInPitchPane = 0;
    g_hoverInLabelColumn = g_hoverInstrument = g_hoverDivider = g_hoverAudioStrip = 0;
    g_hoverHandle = g_hoverSelectionArrow = 0;
    // An index, so none is -1; the handle and arrow codes above use 0 for none.
    g_hoverOriginHandle = -1;
    g_trackNameHighlight = g_markedNotes = 0;
    g_highlightInstrument = -1;
    g_highlightInstrumentOn = 0;
    // A zero first character is enough to empty a terminated string; the characters after it keep
    // their old contents.
    g_readoutStatus[0] = g_readoutTime[0] = g_readoutExtra[0] = 0;
    g_readoutPitchName[0] = g_readoutFrequencyText[0] = 0;
    g_readoutFrequency = 0.0f;
    g_readoutPitch = 0;
    g_readoutNote = -1;
    g_dragMode = 0;
    g_dragTrack = 0;
    g_dragLaneFrom = g_dragLaneTo = -1;
    g_panActive = g_rubberBandActive = 0;
    g_traceDragFrame = g_dragRhythmFrom = g_thresholdItemAtStart = -1;
    g_dragCancelled = g_dragPreviewDone = 0;
    g_trackAboveView = g_trackBelowView = g_noteBeforeView = g_noteAfterView = -1;
    g_labelColumnRight = g_staffHeaderLeft = 0;
    // The loop variable must be a reference, or only copies would be set.
    for (int32_t& y : g_staffLineY) y = -1;
    g_currentClefOffset = 0;
    g_steadyAmplitudeMax = g_movingAmplitudeMax = 0.0f;
    // Bytes of 0xFF make each 32-bit coordinate -1, so every rectangle becomes (-1, -1, -1, -1).
    // With zero width and height it contains no point. sizeof covers all twelve because the name
    // is an array here, not a pointer.
    std::memset(g_waveviewHitRects, 0xFF, sizeof g_waveviewHitRects);
}
