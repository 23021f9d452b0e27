// The grids and overlays of the pitch pane.  Everything is drawn into the
// pitch pane's buffer: buffer x = window x - update.left, buffer y = window
// y - update.top; content coordinates become window ones by subtracting the
// horizontal scroll and g_pitchScrollY.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/globals.h"
#include "app/track_part.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/wave_overview.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "trackview/internal/pane_drawing.h"
#include "trackview/lane_drawing.h"
#include "trackview/side_panels.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/waveview_paint.h"
#include "unicode/utils/winstate.h"

namespace {

// A plain channel triple, so that calls to Pick can give the light and the dark colour as brace
// lists such as {0, 0, 32}.
struct PaneRgb {
    uint8_t r, g, b;
};

constexpr COLORREF kFrameColour = RGB(8, 85, 151);

// Drawing context of the pane: the paint and the colour set of the
// current track (a dark background for an audio track).
struct Pane {
    // Held by reference because steps pass results on through it: PaintTimeSelection leaves the
    // marker for PaintSelectionMarker, and FindStaffBounds leaves gridTop and gridBottom for
    // PaintBarGrid.
    WaveviewPaint& paint;
    HDC dc;
    // PaintPitchPane creates and deletes the native object. Steps that call GDI+ directly test it
    // for null first.
    Graphics graphics;
    bool dark;

    // The cast comes before the subtractions, so a position lands on the same content pixel
    // whatever the scroll and the update rectangle. For example, 250.9 with scrollX 100 and
    // update.left 40 gives 250 - 100 - 40 = 110.
    int32_t BufferX(double contentX) const {
        return static_cast<int32_t>(contentX) - paint.scrollX - paint.update.left;
    }
    int32_t BufferY(int32_t contentY) const { return contentY - g_pitchScrollY - paint.update.top; }
    // Screen means window coordinates here. These two serve the parts that don't scroll, such as
    // the frame, the panels and the overview strip, so no scroll is subtracted.
    int32_t ScreenToBufferX(int32_t x) const { return x - paint.update.left; }
    int32_t ScreenToBufferY(int32_t y) const { return y - paint.update.top; }
    COLORREF Pick(PaneRgb light, PaneRgb darkColour) const {
        const PaneRgb c = dark ? darkColour : light;
        return RGB(c.r, c.g, c.b);
    }
    // Stays a double so that rounding is left to BufferX. With originX 100 and 50 pixels per
    // second, 2.5 s lies at 225.
    double ContentX(double seconds) const {
        return paint.originX + seconds * paint.pixelsPerSecond;
    }
    // Content y of the first row below the 4 pixel frame and the overview strip. AreaBottom is
    // geometry.height further down, one row past the area's last.
    int32_t AreaTop() const { return 4 + paint.strip; }
    int32_t AreaBottom() const { return 4 + paint.strip + paint.geometry.height; }
};

// Null when no track is current or the index is beyond g_trackCount, so callers must test the
// result. The sign is checked first because the cast would turn a negative index into a huge one.
const TrackRecord* PitchPaneTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

// A vertical or any straight GDI line of one pixel, both ends included.
void PaneLine(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour,
              int style = PS_SOLID) {
    HPEN pen = CreatePen(style, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    // LineTo leaves out its end point, so it is set here. It gets the full colour even when the
    // style is dotted.
    SetPixelV(dc, x1, y1, colour);
    // The old pen has to go back before the delete, because GDI doesn't delete a pen that is still
    // selected into a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void FillPaneTriangle(Graphics& graphics, const GpPointF (&points)[3], uint32_t argb) {
    if (!graphics.nativeGraphics) return;
    // Smoothing is switched on for the slanted edges only and set back to none below, so later
    // straight lines on the same graphics keep sharp pixel edges.
    GdipSetSmoothingMode(graphics.nativeGraphics,
                         g_drawSmoothLines ? SmoothingModeAntiAlias : SmoothingModeNone);
    GpSolidFill* brush = nullptr;
    GpStatus status = GdipCreateSolidFill(argb, &brush);
    if (status == Ok)
        status = GdipFillPolygon(graphics.nativeGraphics, brush, points, 3, FillModeAlternate);
    // Only a failure is stored. A success leaves an earlier error in place.
    if (status != Ok) graphics.lastStatus = status;
    if (brush) GdipDeleteBrush(brush);
    GdipSetSmoothingMode(graphics.nativeGraphics, SmoothingModeNone);
}

// The alpha also depends on g_drawAlpha: PaintChromaticGrid lowers it around its calls to get
// translucent lines, and other callers rely on it being 255.
uint32_t PaneColour(COLORREF colour) {
    return MakeDrawColourFromRgb(colour, 255);
}

// Tests for both bits with equality, so a single bit isn't enough. In this state the chromatic
// lines and the staff are both drawn, the staff at about half its usual opacity.
bool ScaleModePending() {
    return g_scaleMode == (kScaleModeDiatonic | kScaleModeChromatic);
}

// Steps 1 and 2: background and punch-in region.
void PaintBackground(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    PaneFill(pane.dc, pane.ScreenToBufferX(4), pane.ScreenToBufferY(4 + p.strip),
                 p.client.right - p.client.left, p.geometry.height,
                 pane.Pick({255, 255, 255}, {0, 0, 32}));
    if (IsAudioBusy() && g_punchInRecording) {
        Colour_Set(1);
        // The tail is counted back from the track's end: with trackSeconds 30 and a tail of 5, the
        // tint starts at 25 s and runs to the end of trackExtent.
        const double from = p.originX + (p.trackSeconds - g_punchInTailLength) * p.pixelsPerSecond;
        const int32_t x = pane.BufferX(from);
        PaneFill(pane.dc, x, pane.BufferY(pane.AreaTop()),
                     pane.BufferX(p.originX + p.trackExtent) - x, p.geometry.height, g_drawColour);
    }
}

// Step 3: the time selection's fill; remembers the marker for step 10.
void PaintTimeSelection(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    // Reset before the first return, so a paint without a selection can't show the marker of an
    // earlier one.
    p.markerX1 = p.markerX2 = -1;
    p.markerShown = false;
    if (!g_timeSelActive || g_timeSelStart < 0 || g_timeSelEnd < 0) return;
    const double x1 = pane.ContentX(SnapTimeToFrame(g_timeSelStart));
    const double x2 = pane.ContentX(SnapTimeToFrame(g_timeSelEnd));
    // The scroll is added here because BufferY will subtract it again, which pins the marker to
    // the window. With g_pitchScrollY 200 and pitchPaneBottom 500, 700 is stored and comes back as
    // window y 500.
    p.markerBottom = g_pitchScrollY + p.pitchPaneBottom;
    p.markerTop = g_pitchScrollY + 3 + p.strip;
    const int32_t bx1 = pane.BufferX(x1), bx2 = pane.BufferX(x2);
    // Compared as pixels, not times: a short range at a low zoom also collapses to the single line
    // with triangles. It needs no fill, so the marker is complete here.
    if (bx1 == bx2) {
        p.markerX1 = bx1;
        p.markerIsRange = false;
        p.markerShown = true;
        return;
    }
    // A range 100 pixels or more outside the buffer gets neither fill nor marker lines. With a
    // buffer width of 800, a start at 899 is still drawn and one at 900 isn't.
    if (g_timeSelMode || bx1 - 100 >= p.pitch.width || bx2 + 100 <= 0) return;
    const float top = static_cast<float>(pane.BufferY(pane.AreaTop()));
    const float height = static_cast<float>(p.geometry.height);
    const uint32_t shade = MakeDrawColour(200, 200, 214, 255);
    if (g_drawGradients) {
        // The two points only set the gradient's vertical axis, so their x is 0. It runs from
        // white at the pane's bottom to the shade at its top.
        const GpPointF bottom = {0.0f, static_cast<float>(pane.BufferY(p.markerBottom))};
        const GpPointF upper = {0.0f, static_cast<float>(pane.BufferY(p.markerTop))};
        PaneFillGradient(pane.graphics, static_cast<float>(bx1), top, static_cast<float>(bx2 - bx1),
                         height, bottom, upper, MakeDrawColour(255, 255, 255, 255), shade, true);
    } else {
        PaneFillArgb(pane.graphics, static_cast<float>(bx1), top, static_cast<float>(bx2 - bx1),
                     height, shade);
    }
    // The x values are kept in buffer coordinates, while markerTop and markerBottom are content
    // ones. PaintSelectionMarker therefore converts only the y values.
    p.markerX1 = bx1;
    p.markerX2 = bx2;
    p.markerIsRange = true;
    p.markerShown = true;
}

// A pitch on a staff line with its content y.
struct StaffLinePitch {
    int32_t pitch;
    int32_t y;
};

// Step 4: the staff lines of the Diatonic scale and the grid's ends.
std::vector<StaffLinePitch> FindStaffBounds(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    std::vector<StaffLinePitch> lines;
    // -1 means that no line was found for that entry. The array is global, so values left from the
    // last paint must be cleared before the loop.
    for (int32_t& y : g_staffLineY) y = -1;
    // Default ends cover the whole pitch area. They stay in force without the Diatonic scale,
    // without a current track, or when either end of the staff isn't found.
    p.gridBottom = pane.AreaBottom();
    p.gridTop = 3 + p.strip;
    if (!(g_scaleMode & kScaleModeDiatonic) || g_currentTrack < 0) return lines;
    const InstrumentClefRecord& clef = g_instrumentCache[g_currentTrack].clef;
    const int32_t offset = g_currentClefOffset;
    for (int32_t pitch = 0; pitch < 128; ++pitch) {
        const double hz = MidiPitchFrequency(pitch);
        // Pitches at or below the lower edge of the view are passed over before they are spelled.
        if (!(hz > p.geometry.lowHz)) continue;
        int32_t step = 0, accidental = 0;
        double deviation = 0;
        SpellFrequency(hz, offset, &step, &accidental, &deviation);
        // The y comes from the spelled step, not from the exact frequency as in
        // PaintChromaticGrid, so the line sits on the staff's own spacing.
        const int32_t y = StaffStepToY(step, p.geometry);
        if (y <= pane.AreaTop() || y >= pane.AreaBottom()) continue;
        if (!IsStaffLinePitch(clef, offset, pitch)) continue;
        RecordStaffLineY(clef, offset, pitch, y);
        lines.push_back({pitch, y});
    }
    // Entry 0 is the first choice for the top and entry 3 its substitute; for the bottom it is 5,
    // then 2. If only entries 0 and 2 are set, to 120 and 200, the grid runs from 120 to 200.
    // Should either end be missing, both defaults remain.
    const int32_t top = g_staffLineY[0] >= 0 ? g_staffLineY[0] : g_staffLineY[3];
    const int32_t bottom = g_staffLineY[5] >= 0 ? g_staffLineY[5] : g_staffLineY[2];
    if (top >= 0 && bottom >= 0) {
        p.gridTop = top;
        p.gridBottom = bottom;
    }
    return lines;
}

// Kinds are the codes that BarGridLines puts in each line. 255 is the one that looks the same on a
// light and a dark background, and any code not listed takes the default pair.
COLORREF SubdivisionColour(const Pane& pane, uint8_t kind) {
    switch (kind) {
        case 0:
            return pane.Pick({160, 160, 160}, {96, 96, 96});
        case 2:
            return pane.Pick({128, 128, 128}, {32, 32, 32});
        case 255:
            return RGB(192, 224, 192);
        default:
            return pane.Pick({192, 192, 192}, {64, 64, 64});
    }
}

// Only bar ends are stored, so a bar starts where the one before it ends and there are no gaps.
// The first bar starts at barOrigin.
double BarStartTime(const TrackRecord& track, uint32_t bar) {
    return bar == 0 ? track.barOrigin : track.barEnd[bar - 1];
}

// Steps 5 to 7: beat subdivisions, the bar origin and the bar lines.
void PaintBarGrid(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    const TrackRecord* track = PitchPaneTrack();
    if (!track) return;
    const int32_t top = pane.BufferY(p.gridTop);
    const int32_t bottom = pane.BufferY(p.gridBottom);
    // Subdivisions stop half a staff line above the grid's bottom, unlike bar lines, which reach
    // it. The division is integral: a thickness of 5 takes off 2 pixels.
    const int32_t subdivisionBottom = pane.BufferY(p.gridBottom - p.lineThickness / 2);
    const double t = p.trackSeconds;

    std::vector<BarGridLine> grid(kMaxBarGridLines);
    const int32_t count = BarGridLines(grid.data(), kMaxBarGridLines);
    for (uint32_t bar = 0; bar < track->barCount && bar < kMaxBars; ++bar) {
        const double start = BarStartTime(*track, bar), end = track->barEnd[bar];
        if (pane.BufferX(pane.ContentX(end)) < -1) continue;
        // Bars follow each other in time, so once one starts to the right of the buffer the rest
        // do too. Bars to the left are merely skipped.
        if (pane.BufferX(pane.ContentX(start)) > p.pitch.width) break;
        for (int32_t i = 0; i <= count; ++i) {
            // The position is a fraction of the bar: in a bar from 2.0 to 4.0 s, 0.25 gives 2.5 s
            // before snapping.
            const double at = SnapTimeToFrame(start + (end - start) * grid[i].position);
            if (at > t) break;
            const int32_t x = pane.BufferX(pane.ContentX(at));
            PaneGdiLine(pane.dc, x, subdivisionBottom, x, top,
                        SubdivisionColour(pane, grid[i].kind));
        }
    }

    const int32_t originX = pane.BufferX(pane.ContentX(track->barOrigin));
    // While its handle is hovered, the origin line is three dotted pixels wide in softer colours.
    // Drag mode 5 brings back the plain single line.
    if (g_hoverOriginHandle >= 0 && g_dragMode != 5) {
        PaneGdiLine(pane.dc, originX, bottom, originX, top, pane.Pick({192, 192, 208}, {64, 64, 72}),
                         PS_DOT);
        const COLORREF side = pane.Pick({160, 160, 160}, {96, 96, 112});
        PaneGdiLine(pane.dc, originX - 1, bottom, originX - 1, top, side, PS_DOT);
        PaneGdiLine(pane.dc, originX + 1, bottom, originX + 1, top, side, PS_DOT);
    } else {
        PaneGdiLine(pane.dc, originX, bottom, originX, top, pane.Pick({0, 0, 0}, {128, 128, 160}),
                         PS_DOT);
    }

    // A second pass over the bars, after all subdivisions, so that a bar line covers a subdivision
    // line on the same pixel.
    for (uint32_t bar = 0; bar < track->barCount && bar < kMaxBars; ++bar) {
        const bool selected = IsBarSelected(static_cast<int32_t>(bar));
        const bool hovered = g_hoverBar == static_cast<int32_t>(bar);
        const COLORREF colour = selected  ? RGB(60, 110, 255)
                                : hovered ? pane.Pick({192, 192, 208}, {64, 64, 72})
                                          : pane.Pick({0, 0, 0}, {128, 128, 160});
        const double end = track->barEnd[bar];
        // The first bar that runs past the audio gets a dotted line at the audio's end instead of
        // its own, and nothing further is drawn. This test must stay ahead of the last bar test,
        // or a last bar that overruns would lose its line.
        if (end > t) {
            const int32_t x = pane.BufferX(p.originX + p.trackExtent);
            PaneGdiLine(pane.dc, x, bottom, x, top, colour, PS_DOT);
            break;
        }
        // A last bar that ends within the audio has no line, since no bar follows that the line
        // could open.
        if (bar + 1 == track->barCount) break;
        const int32_t x = pane.BufferX(pane.ContentX(end));
        // The margin keeps lines just outside the buffer, because their triangle reaches 6 pixels
        // to each side and can still show at the edge.
        if (x < -16 || x > p.pitch.width + 16) continue;
        PaneGdiLine(pane.dc, x, bottom, x, top, colour);
        // The line at the end of a bar opens the next one, and numbers count from 1, so the line
        // that ends bar index 0 is labelled 2.
        DrawBarNumber(x + 6, top + 16, pane.Pick({128, 128, 144}, {96, 96, 112}),
                      static_cast<int32_t>(bar) + 2);
        if (hovered && !selected) {
            const COLORREF side = pane.Pick({160, 160, 160}, {96, 96, 112});
            PaneGdiLine(pane.dc, x - 1, bottom, x - 1, top, side);
            PaneGdiLine(pane.dc, x + 1, bottom, x + 1, top, side);
        }
        const float fx = static_cast<float>(x), ft = static_cast<float>(top);
        // Points down from the top of the grid, 12 pixels wide and 10 high, in the colour of its
        // line.
        const GpPointF triangle[3] = {{fx - 6, ft}, {fx + 6, ft}, {fx, ft + 10}};
        FillPaneTriangle(pane.graphics, triangle, PaneColour(colour));
    }
}

// Step 8: the keyboard lines of the Chromatic scale.
void PaintChromaticGrid(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    if (!(g_scaleMode & kScaleModeChromatic) || !pane.graphics.nativeGraphics) return;
    // The alpha has to be set before the two colours are built. It goes back to 255 at once,
    // because g_drawAlpha is global and later steps build their colours with it.
    g_drawAlpha = 64;
    const uint32_t plain = PaneColour(pane.Pick({128, 128, 128}, {96, 96, 112}));
    const uint32_t octave = PaneColour(pane.Pick({32, 32, 32}, {192, 192, 208}));
    g_drawAlpha = 255;
    const double visibleLeft = p.scrollX + p.update.left, visibleRight = p.scrollX + p.update.right;
    // Both ends are content x values cut to the update rectangle, so a long track doesn't produce
    // lines far wider than the buffer. The 9 pixels past the audio are mostly covered later by
    // PaintBeyondAudio.
    const double from = std::max<double>(p.originX, visibleLeft);
    const double to = std::min<double>(p.originX + p.trackExtent + 9, visibleRight);
    // Nothing of the track is in the update rectangle. Leaving here, before the pen exists, means
    // there is nothing to free.
    if (!(to > from)) return;
    GpPen* pen = nullptr;
    if (GdipCreatePen1(plain, 1.0f, UnitPixel, &pen) != Ok) return;
    for (int32_t pitch = 0; pitch < 128; ++pitch) {
        const double hz = MidiPitchFrequency(pitch);
        const int32_t y = FrequencyToY(hz, p.geometry);
        if (y <= pane.AreaTop() || y >= pane.AreaBottom() || !(hz > p.geometry.lowHz)) continue;
        // One pen is recoloured for all lines. Multiples of 12 are the Cs, such as MIDI pitch 60,
        // and get the stronger colour.
        GdipSetPenColor(pen, pitch % 12 == 0 ? octave : plain);
        const float by = static_cast<float>(pane.BufferY(y));
        GdipDrawLine(pane.graphics.nativeGraphics, pen, static_cast<float>(pane.BufferX(from)), by,
                     static_cast<float>(pane.BufferX(to)), by);
    }
    GdipDeletePen(pen);
}

// Step 9: the staff of the Diatonic scale, over the track's length.
void PaintDiatonicStaff(Pane& pane, const std::vector<StaffLinePitch>& lines) {
    WaveviewPaint& p = pane.paint;
    if (!(g_scaleMode & kScaleModeDiatonic)) return;
    const bool pending = ScaleModePending();
    SetTextColor(pane.dc, pending ? RGB(128, 128, 128) : RGB(0, 0, 0));
    const TrackRecord* track = PitchPaneTrack();
    double endTime = p.trackSeconds;
    if (track && track->barCount > 0) {
        // The staff ends with the last bar when the audio runs longer: audio of 61.3 s with a last
        // bar ending at 60 s gives a staff of 60 s. During punch-in recording it keeps the full
        // length. The index is capped because barEnd is read for at most kMaxBars bars.
        const double lastBar = track->barEnd[std::min<uint32_t>(track->barCount, kMaxBars) - 1];
        if (endTime > lastBar && !g_punchInRecording) endTime = lastBar;
    }
    const double x = g_trackLabelWidth + 74;
    const double width = 2.0 * g_trackLaneMargin + 16 + endTime * p.pixelsPerSecond;
    const int32_t l = p.lineThickness;
    GpPen* pen = nullptr;
    // Each colour is built while its own alpha is set: a faint one for the outline, a strong one
    // for the fill. The alpha is restored before the return below, so a failed pen doesn't leave
    // later steps translucent.
    g_drawAlpha = pending ? 20 : 40;
    const uint32_t outline = MakeDrawColour(0, 0, 0, 255);
    g_drawAlpha = pending ? 127 : 255;
    const uint32_t fill = MakeDrawColour(0, 0, 0, 255);
    g_drawAlpha = 255;
    if (!pane.graphics.nativeGraphics || GdipCreatePen1(outline, 1.0f, UnitPixel, &pen) != Ok)
        return;
    const float bx = static_cast<float>(pane.BufferX(x));
    for (const StaffLinePitch& line : lines) {
        const float by = static_cast<float>(pane.BufferY(line.y));
        // The outline softens the edges of the solid line. With a thickness of 3 it touches rows
        // by - 2 to by + 1, and the fill takes the two rows between them.
        GdipDrawRectangle(pane.graphics.nativeGraphics, pen, bx, by - 2, static_cast<float>(width),
                          static_cast<float>(l));
        PaneFillArgb(pane.graphics, bx, by - 1, static_cast<float>(width + 1),
                     static_cast<float>(l - 1), fill);
    }
    GdipDeletePen(pen);
}

// Step 10: the time selection's marker lines and triangles.
void PaintSelectionMarker(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    if (!p.markerShown) return;
    const int32_t bottom = pane.BufferY(p.markerBottom);
    const int32_t top = pane.BufferY(p.markerTop);
    const COLORREF line = RGB(146, 146, 174);
    if (!p.markerIsRange) {
        const int32_t x = p.markerX1;
        PaneLine(pane.dc, x, bottom, x, top, line);
        const uint32_t fill = PaneColour(RGB(73, 73, 87));
        const float fx = static_cast<float>(x), fb = static_cast<float>(bottom),
                    ft = static_cast<float>(top);
        // The lower triangle shrinks from 10 by 6 to 6 by 4 pixels when lanePane is above 5. The
        // upper one keeps its size.
        if (p.lanePane <= 5) {
            const GpPointF low[3] = {{fx - 5, fb}, {fx + 5, fb}, {fx, fb - 6}};
            FillPaneTriangle(pane.graphics, low, fill);
        } else {
            const GpPointF low[3] = {{fx - 3, fb}, {fx + 3, fb}, {fx, fb - 4}};
            FillPaneTriangle(pane.graphics, low, fill);
        }
        const GpPointF high[3] = {{fx - 5, ft}, {fx + 5, ft}, {fx, ft + 6}};
        FillPaneTriangle(pane.graphics, high, fill);
        return;
    }
    if (g_timeSelMode) return;
    // The fill ends one pixel before markerX2, so the right line is moved onto its last column. A
    // range from 100 to 150 has lines at 100 and 149.
    for (const int32_t x : {p.markerX1, p.markerX2 - 1}) {
        if (g_drawGradients && g_translucentDrawing) {
            // Fades the line colour in from fully transparent at the bottom to opaque at the top.
            // 9292AE is the same colour as RGB(146, 146, 174) above.
            const GpPointF from = {0.0f, static_cast<float>(bottom)};
            const GpPointF to = {0.0f, static_cast<float>(top)};
            PaneFillGradient(pane.graphics, static_cast<float>(x), static_cast<float>(top), 1.0f,
                             static_cast<float>(bottom - top + 1), from, to, 0x009292AEu,
                             0xFF9292AEu, true);
        } else {
            PaneLine(pane.dc, x, bottom, x, top, line);
        }
    }
}

// Step 12: beyond the end of the audio, from the pixel after the end so that
// the dotted line a bar past the end draws there stays visible.
void PaintBeyondAudio(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    // Scrolling past the end would put the edge left of the track's origin, so it is held there.
    // With originX 100 and an extent of 500, scroll 200 gives 401, while scroll 700 gives -99 and
    // is raised to 100.
    const int32_t screenX = std::max(p.originX + p.trackExtent + 1 - p.scrollX, p.originX);
    const int32_t x = pane.ScreenToBufferX(screenX);
    PaneFill(pane.dc, x, 0, pane.ScreenToBufferX(p.client.right) - x, p.pitch.height,
                 kFrameColour);
}

// Step 13: the play cursor with its trail.
void PaintPlayCursor(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    if (p.notePlayPosition || g_cursorDrawnCs >= g_playEndCs || !IsPlaying(true) ||
        ShouldLoopPlayback(true) || IsAudioBusy())
        return;
    // The position is in hundredths of a second and the next one is drawn: 149 gives 1.50 s.
    const double time = SnapTimeToFrame((g_cursorDrawnCs + 1) / 100.0);
    const double x = pane.ContentX(time);
    const bool trail = g_drawGradients && g_translucentDrawing;
    const int32_t w = trail ? 32 : 1;
    // The cursor gains 3 steps of alpha per pixel and reaches its maximum of 192 after 64 pixels.
    // Until a note has started, the distance is counted from the track's origin.
    int32_t alpha = std::clamp(static_cast<int32_t>(3 * (x - p.originX)), 0, 192);
    if (const TrackRecord* track = PitchPaneTrack()) {
        const NoteList& list = track->noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n) {
            const NoteRecord& note = list.notes[n];
            if (!IsNoteShown(&note, g_currentTrack, g_noteFilterThreshold)) continue;
            // Relies on the list being ordered by start time. The last shown note that has started
            // decides the alpha: inside it the distance is negative and gives 0, and 20 pixels
            // after its end it gives 60.
            if (note.start > time + 0.0001) break;
            alpha = std::clamp(static_cast<int32_t>(3 * (x - pane.ContentX(note.end))), 0, 192);
        }
    }
    const int32_t bx = pane.BufferX(x);
    const float top = static_cast<float>(pane.BufferY(pane.AreaTop()));
    const float height = static_cast<float>(p.geometry.height);
    if (trail) {
        g_drawAlpha = static_cast<uint8_t>(alpha);
        const uint32_t tint = MakeDrawColour(200, 205, 245, 255);
        g_drawAlpha = 255;
        const GpPointF from = {static_cast<float>(bx - w), 0.0f};
        const GpPointF to = {static_cast<float>(bx), 0.0f};
        // The trail fills the 32 columns up to bx - 1, from transparent white on the left to the
        // tint at the cursor.
        PaneFillGradient(pane.graphics, static_cast<float>(bx - w), top, static_cast<float>(w),
                         height, from, to, 0x00FFFFFFu, tint, false);
    }
    // Without translucent drawing the line is fully opaque, so it then shows even while a note is
    // sounding.
    g_drawAlpha = g_translucentDrawing ? static_cast<uint8_t>(alpha) : 255;
    PaneFillArgb(pane.graphics, static_cast<float>(bx - 1), top, 1.0f, height,
                 MakeDrawColour(133, 136, 163, 255));
    g_drawAlpha = 255;
}

// Step 14: the waveform overview strip of an audio track.  Each column
// depends on its window x alone, so a partial repaint matches a full one.
void PaintOverviewStrip(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    const TrackRecord* track = PitchPaneTrack();
    if (!track || !(track->flags & kTrackAudioNotes) || !g_waveOverview ||
        g_waveOverviewCount == 0 || IsAudioBusy())
        return;
    const int32_t extentWidth = g_trackViewExtent.right - g_trackViewExtent.left;
    PaneFill(pane.dc, pane.ScreenToBufferX(4), pane.ScreenToBufferY(4),
                 std::max<int32_t>(p.client.right, extentWidth), 32, RGB(32, 32, 32));
    const int32_t audioEnd = p.originX + p.trackExtent - p.scrollX;
    // The overview holds eight entries per frame. The smaller of its own count and the track's
    // share bounds the reads below, so a track of 1000 frames reads at most 8000 entries.
    const uint64_t limit = std::min<uint64_t>(g_waveOverviewCount, 8ull * track->frameCount);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 208, 128));
    HGDIOBJ old = SelectObject(pane.dc, pen);
    const int32_t first = std::max(p.originX, static_cast<int32_t>(p.update.left));
    for (int32_t x = first; x < p.originX + p.trackExtent && x < p.update.right; ++x) {
        if (x >= audioEnd) break;
        const double t = (x + p.scrollX - p.originX) / p.pixelsPerSecond;
        // Turns the column back into a time and then an entry: frame 100 reads entry 800.
        const double index = 8.0 * SecondsToFrame(t);
        if (index < 0) continue;
        // The index grows with x, so the remaining columns lie beyond the data as well.
        if (index >= static_cast<double>(limit)) break;
        // Scales 0 to 255 down to 0 to 16 pixels each way from row 20. A value of 128 gives 8, so
        // the column covers rows 12 to 28, and silence still leaves one pixel. The extra 1 in
        // LineTo makes up for its open end.
        const int32_t h = g_waveOverview[static_cast<uint64_t>(index)] * 16 / 255;
        const int32_t bx = pane.ScreenToBufferX(x);
        MoveToEx(pane.dc, bx, pane.ScreenToBufferY(20 - h), nullptr);
        LineTo(pane.dc, bx, pane.ScreenToBufferY(20 + h) + 1);
    }
    // The centre line is drawn after the columns and also spans stretches without data. The max
    // gives it no length when the audio's end is scrolled left of the origin.
    MoveToEx(pane.dc, pane.ScreenToBufferX(p.originX), pane.ScreenToBufferY(19), nullptr);
    LineTo(pane.dc, pane.ScreenToBufferX(std::max(p.originX, audioEnd)), pane.ScreenToBufferY(19));
    SelectObject(pane.dc, old);
    DeleteObject(pen);
}

int PaneTextLength(const WCHAR* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// An empty string returns a zero size without asking GDI.
SIZE PaneTextSize(HDC dc, const WCHAR* text) {
    SIZE size = {};
    const int n = PaneTextLength(text);
    if (n > 0) GetTextExtentPoint32W(dc, text, n, &size);
    return size;
}

// Step 15: the side panel, or the status text while audio is busy.
void PaintSidePanel(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    // Cleared on each paint before the busy test, so no panel that isn't drawn this time keeps an
    // active rectangle.
    for (RECT& r : g_waveviewHitRects) r = {-1, -1, -1, -1};
    const int32_t right = p.client.right - 4 - p.scrollBarWidth;
    if (IsAudioBusy()) {
        HFONT font = Font_Create(pane.dc, u"Arial", 140, 0, kFontBold, false, false);
        HGDIOBJ old = font ? SelectObject(pane.dc, font) : nullptr;
        SetBkMode(pane.dc, TRANSPARENT);
        const UINT align = SetTextAlign(pane.dc, TA_BASELINE | TA_RIGHT);
        SetTextColor(pane.dc, RGB(255, 128, 128));
        WCHAR text[kRecordingStatusLength] = {};
        if (g_isOpeningAudio && !g_isRecording)
            LoadStringW(g_hInstance, 11566, text, kRecordingStatusLength);
        else
            for (int i = 0; i < kRecordingStatusLength; ++i) text[i] = g_recordingStatusText[i];
        // The loop copies a fixed number of characters whether or not it meets a terminator, and
        // PaneTextLength runs until it finds one.
        text[kRecordingStatusLength - 1] = 0;
        const SIZE size = PaneTextSize(pane.dc, text);
        DrawBottomCorner(pane.ScreenToBufferX(right), pane.ScreenToBufferY(p.pitchPaneBottom),
                         size.cx + 22, &pane.graphics);
        // With right alignment x is the right edge of the text, 14 pixels inside the corner drawn
        // before it, and y is the baseline.
        TextOutChecked(pane.dc, pane.ScreenToBufferX(right - 14),
                       pane.ScreenToBufferY(p.pitchPaneBottom - size.cy + 3), text,
                       PaneTextLength(text));
        SetTextAlign(pane.dc, align);
        if (old) SelectObject(pane.dc, old);
        if (font) DeleteObject(font);
        return;
    }
    if (g_markedNotes) {
        // Leaves at least 24 pixels above the panel: a strip of 0 gives y 28, a strip of 36 gives
        // 40.
        const int32_t y = 4 + std::max(p.strip, 24);
        DrawSliderPanel(0, pane.ScreenToBufferX(right), pane.ScreenToBufferY(y), &pane.graphics);
        DrawPanelTabs(0, pane.ScreenToBufferX(right), pane.ScreenToBufferY(y), NoteFilterPercent(),
                      &pane.graphics);
    }
    DrawInstrumentPanel(pane.ScreenToBufferX(right), pane.ScreenToBufferY(p.pitchPaneBottom),
                        &pane.graphics);
    // The panels fill their rectangles in buffer coordinates; the hit test
    // works in view coordinates.
    for (RECT& r : g_waveviewHitRects) {
        // No panel filled this rectangle. Shifting it would lose the -1 that marks it as unset.
        if (r.left == -1 && r.right == -1) continue;
        r.left += p.update.left;
        r.right += p.update.left;
        r.top += p.update.top;
        r.bottom += p.update.top;
    }
}

// Step 16: the frame round the pitch area and the view buttons.
void PaintFrame(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    const int32_t extentWidth = g_trackViewExtent.right - g_trackViewExtent.left;
    const int32_t height = p.pitch.height;
    PaneFill(pane.dc, pane.ScreenToBufferX(0), pane.ScreenToBufferY(0),
                 std::max<int32_t>(p.client.right, extentWidth), 4, kFrameColour);
    PaneFill(pane.dc, pane.ScreenToBufferX(0), 0, 4, height, kFrameColour);
    PaneFill(pane.dc, pane.ScreenToBufferX(p.client.right - 4), 0, 4, height, kFrameColour);
    // If the pitch area ends above the buffer's bottom, the rows left over take the frame colour.
    // An end at row 550 in a buffer of 600 fills 50 rows. An end above the buffer fills all of it.
    const int32_t below = pane.BufferY(pane.AreaBottom());
    PaneFill(pane.dc, 0, std::max(0, below), p.pitch.width, height - std::max(0, below),
                 kFrameColour);
    const int32_t count = std::min<int32_t>(g_waveviewButtonCount, kWaveviewButtons);
    PanelTabBackground(g_waveviewButtons, count, 0, pane.ScreenToBufferX(4),
                       pane.ScreenToBufferY(4 + p.strip));
    DrawViewIconButtons(g_waveviewButtons, count, 0, pane.ScreenToBufferX(4),
                        pane.ScreenToBufferY(4 + p.strip));
    if (p.strip > 0) {
        PanelTabBackground(g_waveviewButtons, count, 2, pane.ScreenToBufferX(4),
                           pane.ScreenToBufferY(4));
        DrawViewIconButtons(g_waveviewButtons, count, 2, pane.ScreenToBufferX(4),
                            pane.ScreenToBufferY(4));
    }
}

// Step 17: "Track n" at the top right.
void PaintTrackLabel(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    HFONT font = Font_Create(pane.dc, u"Arial", 120, 0, 0, false, false);
    HGDIOBJ old = font ? SelectObject(pane.dc, font) : nullptr;
    const UINT align = SetTextAlign(pane.dc, TA_BASELINE | TA_RIGHT);
    SetTextColor(pane.dc, RGB(0, 0, 0));
    WCHAR word[32] = {};
    LoadStringW(g_hInstance, 10656, word, 32);
    // The loaded word has at most 31 characters. With a number of up to 11 and two spaces the text
    // stays well under 64, which leaves room for the terminator.
    WCHAR text[64];
    _snwprintf(text, 64, u"%s%d  ", word, g_currentTrack + 1);
    const SIZE size = PaneTextSize(pane.dc, text);
    // The label makes room for the scroll bar only when there is no strip. The two trailing spaces
    // in the right aligned text keep it off the edge.
    const int32_t x = p.client.right - 4 - (p.strip > 0 ? 0 : p.scrollBarWidth);
    DrawTopStrip(pane.ScreenToBufferX(x), pane.ScreenToBufferY(4), size.cx + 4, &pane.graphics);
    TextOutChecked(pane.dc, pane.ScreenToBufferX(x), pane.ScreenToBufferY(size.cy + 5), text,
                   PaneTextLength(text));
    SetTextAlign(pane.dc, align);
    if (old) SelectObject(pane.dc, old);
    if (font) DeleteObject(font);
}

// Step 18: the outline of the pane.
void PaintOutline(Pane& pane) {
    WaveviewPaint& p = pane.paint;
    const COLORREF colour = RGB(0, 0, 64);
    // These columns and rows are the frame pixels nearest the content, so the outline must be
    // drawn after PaintFrame or it would be painted over.
    const int32_t left = pane.ScreenToBufferX(3), right = pane.ScreenToBufferX(p.client.right - 4);
    const int32_t top = pane.ScreenToBufferY(3), stripTop = pane.ScreenToBufferY(p.strip + 3);
    const int32_t bottom = pane.ScreenToBufferY(p.client.bottom);
    PaneLine(pane.dc, left, bottom, left, stripTop, colour);
    PaneLine(pane.dc, right, stripTop, right, bottom, colour);
    PaneLine(pane.dc, left, stripTop, left, top, colour);
    PaneLine(pane.dc, left, top, right, top, colour);
    PaneLine(pane.dc, right, top, right, stripTop, colour);
}

}  // namespace

// Runs the steps from back to front, so their order is part of the picture: PaintBeyondAudio
// covers grid, staff and notes that run past the audio, and the frame covers content that scrolled
// over the edges. FindStaffBounds must also run before PaintBarGrid, which reads the ends it sets.
void PaintPitchPane(WaveviewPaint& paint) {
    const TrackRecord* track = PitchPaneTrack();
    // Dark only for a track with the audio flag. Without a current track the light colours apply.
    Pane pane{paint, paint.pitch.dc, Graphics{}, track && (track->flags & kTrackAudioNotes)};
    GdipCreateFromHDC(pane.dc, &pane.graphics.nativeGraphics);
    // Points to a local object, lent to the code that draws through the paint, and so is cleared
    // again before returning.
    paint.graphics = &pane.graphics;
    HFONT font = Font_Create(pane.dc, u"MS Sans Serif", 80, 0, 0, false, false);
    HGDIOBJ oldFont = font ? SelectObject(pane.dc, font) : nullptr;
    SetBkMode(pane.dc, TRANSPARENT);
    SetTextAlign(pane.dc, TA_BASELINE);
    g_drawAlpha = 255;

    PaintBackground(pane);
    PaintTimeSelection(pane);
    const std::vector<StaffLinePitch> lines = FindStaffBounds(pane);
    PaintBarGrid(pane);
    PaintChromaticGrid(pane);
    PaintDiatonicStaff(pane, lines);
    PaintSelectionMarker(pane);
    PaintPitchPaneNotes(paint);
    PaintBeyondAudio(pane);
    PaintPlayCursor(pane);
    PaintOverviewStrip(pane);
    PaintSidePanel(pane);
    PaintFrame(pane);
    PaintTrackLabel(pane);
    PaintOutline(pane);

    // The font must leave the device context before it is deleted. A font that couldn't be created
    // was never selected, so both steps are skipped.
    if (oldFont) SelectObject(pane.dc, oldFont);
    if (font) DeleteObject(font);
    if (pane.graphics.nativeGraphics) GdipDeleteGraphics(pane.graphics.nativeGraphics);
    paint.graphics = nullptr;
}
