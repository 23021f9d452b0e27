// The track view's painter: the pitch pane and the lane pane, each drawn into
// its own off-screen 32-bit bitmap covering its share of the update
// rectangle, copied to the window at the end, and the status strip below.
//
// User-interface thread only.  Lock order (model/globals.h): the caller of a
// screen paint holds the view paint mutex, g_sliceMutex and g_paintMutex; the
// painter then waits for g_sliceMutex (re-entered at once when the caller
// owns it) and then for g_modelMutex, and holds both while it draws.  A
// thread holding g_modelMutex must never wait for any of the painter's locks.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "render/drawing/primitives.h"
#include "trackview/instrument_clef.h"
#include "trackview/notation_strip.h"
#include "trackview/pitch_mapping.h"

// While set, PaintWaveview makes a score pass: only the lane pane's buffer
// is made, nothing reaches the window, no status strip is drawn, and the
// flag is cleared at the end.  The notation strips stop culling bars while it
// is set.  Set by Create Score.
extern uint8_t g_waveviewOffscreenPaint;

// The time range the pitch pane shows, in seconds, as the last paint (not a
// score pass) computed it; read by the status strip and the lane drawing.
extern float g_visibleTimeStart;
extern float g_visibleTimeEnd;

// One track slot's instrument as the painter last looked it up by name: the
// name it was looked up for, the clef record (one treble staff when the
// look-up failed) and the clef offset in semitones.  Refreshed per track when
// its name changes; emptied at the first paint.
constexpr int kInstrumentCacheName = 128;
struct InstrumentCacheEntry {
    WCHAR name[kInstrumentCacheName];
    InstrumentClefRecord clef;
};
extern InstrumentCacheEntry g_instrumentCache[kMaxTracks];

// One off-screen pane bitmap and everything made for it, released together.
struct PaneBuffer {
    HANDLE heap = nullptr;
    void* info = nullptr;  // the BITMAPINFO with its 256 palette entries
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;  // the DC's bitmap before ours
    uint32_t* pixels = nullptr;  // bottom-up rows of `width` pixels
    int32_t width = 0;
    int32_t height = 0;
};

// The state of one paint, handed to the pitch pane's note pass and to the
// lane pane's pass.  Pixel x, y in a buffer: window x - update.left, and
// window y - update.top (pitch pane) or window y - pitchPaneBottom (lane).
struct WaveviewPaint {
    HWND window = nullptr;
    RECT update = {};  // window coordinates, y down
    RECT client = {};
    bool scorePass = false;
    int32_t startCentiseconds = 0;

    // Layout.
    int32_t lanePane = 0;         // P: 0 for a single audio track
    int32_t pitchPaneBottom = 0;  // B: client bottom - P - 28
    int32_t strip = 0;            // V: waveform overview strip height
    int32_t originX = 0;          // X0: content x of time 0
    double pixelsPerSecond = 0;   // S
    int32_t scrollX = 0;          // R: the horizontal scroll, rounded
    int32_t lineThickness = 2;    // L: of staff and ledger lines
    int32_t scrollBarWidth = 0;
    PitchPaneGeometry geometry = {};
    double trackSeconds = 0;  // T, with a punch-in tail while one records
    int32_t trackExtent = 0;  // E = T x S, truncated
    int32_t firstFrame = 0;   // visible frames of the current track, 16 either side
    int32_t lastFrame = 0;
    int32_t gridTop = 0;  // content y of the bar grid's ends
    int32_t gridBottom = 0;

    // Buffers; a pane whose buffer is absent is not drawn.
    PaneBuffer pitch;
    PaneBuffer lane;
    HDC windowDc = nullptr;
    Graphics* graphics = nullptr;  // on the pane being drawn

    // Written by the note pass.
    uint8_t soundingKeys[256] = {};
    bool notePlayPosition = false;  // a note box shows the play position

    // The time-selection marker in buffer x: a single line at x1, or a
    // range from x1 to x2.
    bool markerShown = false;
    int32_t markerX1 = -1;
    int32_t markerX2 = -1;
    int32_t markerBottom = 0;  // content y
    int32_t markerTop = 0;
    bool markerIsRange = false;

    // Scratch for polygons.
    static constexpr int kPolygonPoints = 10000;
    GpPointF* polygon = nullptr;
};

// Forgets what the painter keeps between paints (the instrument cache, the
// end time of the last paint, the window rectangle last seen), as before the
// first paint: a new view, tests.
void ResetWaveviewPaintCaches();

// Paints the track view on dc over area (client coordinates, y down).  dc is
// the target of the copies and becomes g_hdcCurrent for the paint; the
// previous g_hdcCurrent is put back.
void PaintWaveview(HWND window, HDC dc, const RECT* area);

// The notes, rubber band, label column and track-name label of the pitch
// pane, drawn into paint.pitch.  Writes the playback read-out (the read-out
// globals of trackview_state.h), paint.soundingKeys and
// paint.notePlayPosition.
void PaintPitchPaneNotes(WaveviewPaint& paint);
// The rows, labels, time selection, play cursor, arrows and frame of the
// lane pane, drawn into paint.lane.  In a score pass every row is drawn,
// whatever the scroll, so that the strips lay out every bar.
void PaintLanePane(WaveviewPaint& paint);

// Each track slot's clefs at the lane pane's left edge (upper and lower
// staff), as the last lane pass found them; written by the notation strips.
extern LaneClef g_laneClefs[kMaxTracks][2];
// The time selection as fractional bars of the reference grid, as the last
// lane pass converted it (-1 none); read by the lane pane's hit tests.
extern float g_laneSelectionStartBar;
extern float g_laneSelectionEndBar;

// The grids and overlays of the pitch pane (everything but the note pass),
// drawn into paint.pitch with g_hdcCurrent on its DC.
void PaintPitchPane(WaveviewPaint& paint);
