// The lane pane: one row per track (an audio track's pitch-trace miniature,
// every other track's notation strip), the label column, the time selection,
// the play cursor, arrows to selected tracks scrolled out of the pane and the
// frame.  Buffer x = content x - R - update.left; buffer y is the pane y
// (0 at the pane's top), content y less the lane scroll.
#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "app/track_part.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "trackview/internal/pane_drawing.h"
#include "trackview/lane_drawing.h"
#include "trackview/lane_geometry.h"
#include "trackview/notation_strip.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/waveview_paint.h"

LaneClef g_laneClefs[kMaxTracks][2] = {};
// PaintTimeSelection returns before writing these when no selection is active, so they then keep
// their previous values.
float g_laneSelectionStartBar = -1.0f;
float g_laneSelectionEndBar = -1.0f;

namespace lane_pane {

constexpr COLORREF kPaneColour = RGB(200, 205, 245);
constexpr COLORREF kCurrentRowColour = RGB(225, 229, 252);
constexpr COLORREF kFrameColour = RGB(8, 85, 151);

// What the paint steps share: the target surface and the visible time range. Its helpers keep two
// kinds of x apart: content x, which scrolls with the time axis, and window x, which does not.
struct LanePass {
    WaveviewPaint& paint;
    HDC dc;
    Graphics graphics;
    double viewStart = 0;
    double viewEnd = 0;
    double referenceExtent = 0;  // E'

    int32_t BufferX(double contentX) const {
        // The fraction is dropped before the offsets are taken, so a point lands on the same
        // screen pixel whichever part is repainted. Content x 1000.7 with scroll 300 and
        // update.left 200 gives 500.
        return static_cast<int32_t>(contentX) - paint.scrollX - paint.update.left;
    }
    // For parts fixed to the window, such as the labels, buttons and frame: only the update offset
    // is taken off.
    int32_t ScreenX(int32_t x) const { return x - paint.update.left; }
    double ContentX(double seconds) const {
        return paint.originX + seconds * paint.pixelsPerSecond;
    }
    // The 5 is the height of the frame's top band. LaneTop already includes the shifts of a
    // track-order drag.
    int32_t RowTop(int32_t track) const { return 5 + LaneTop(track) - g_trackViewScrollY; }
};

// A filled triangle, optionally outlined with a 1-px pen.
void Triangle(Graphics& graphics, const GpPointF (&points)[3], uint32_t fill, uint32_t outline,
              bool outlined) {
    if (!graphics.nativeGraphics) return;
    GdipSetSmoothingMode(graphics.nativeGraphics,
                         g_drawSmoothLines ? SmoothingModeAntiAlias : SmoothingModeNone);
    GpSolidFill* brush = nullptr;
    GpStatus status = GdipCreateSolidFill(fill, &brush);
    // Each GDI+ call runs only if the one before succeeded, so the status kept at the end is the
    // first failure. The brush and pen are freed in either case.
    if (status == Ok)
        status = GdipFillPolygon(graphics.nativeGraphics, brush, points, 3, FillModeAlternate);
    if (brush) GdipDeleteBrush(brush);
    if (status == Ok && outlined) {
        GpPen* pen = nullptr;
        status = GdipCreatePen1(outline, 1.0f, UnitPixel, &pen);
        if (status == Ok) status = GdipDrawPolygon(graphics.nativeGraphics, pen, points, 3);
        if (pen) GdipDeletePen(pen);
    }
    if (status != Ok) graphics.lastStatus = status;
    // Smoothing ends switched off here; the mode found on entry is not put back.
    GdipSetSmoothingMode(graphics.nativeGraphics, SmoothingModeNone);
}

uint32_t Opaque(COLORREF colour) {
    return MakeDrawColourFromRgb(colour, 255);
}

// A project tempo of 0 or less (a damaged file) counts as 120.
double SafeTempo() {
    return g_songTempo > 0 ? g_songTempo : 120.0;
}

// Step 1: the reference length in seconds.
double ReferenceLength() {
    if (g_trackCount == 0) return 0.0;
    const uint32_t reference = FindReferenceTrack();
    const TrackRecord& ref = g_tracks[std::min<uint32_t>(reference, g_trackCount - 1)];
    double length = 0;
    const uint32_t bars = std::min<uint32_t>(ref.barCount, kMaxBars);
    // With bars, the length is the end of the last one. Without them, one bar of the current
    // track's time signature stands in, or of the reference track's when no track is current.
    if (bars > 0) {
        length = ref.barEnd[bars - 1];
    } else {
        const TrackRecord* current =
            g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount
                ? &g_tracks[g_currentTrack]
                : &ref;
        const double numerator = current->timeSigNumerator > 0 ? current->timeSigNumerator : 4;
        const double denominator =
            current->timeSigDenominator > 0 ? current->timeSigDenominator : 4;
        // The numerator is converted to quarter notes and then to seconds: 6/8 at tempo 90 is 6 *
        // 4 / 8 = 3 quarters, and 3 * 60 / 90 = 2 seconds.
        length = numerator * 4.0 / denominator * 60.0 / SafeTempo();
    }
    if (static_cast<int32_t>(reference) == g_currentTrack && g_punchInRecording)
        length += g_punchInTailLength;
    return length;
}

void CurrentRowEdges(LanePass& pass, int32_t x, int32_t width) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    const int32_t top = pass.RowTop(g_currentTrack);
    const int32_t height = LaneHeight(g_currentTrack);
    // Four lines above and below the row fade from the highlight to the pane colour: i = 0 gives
    // (225, 230, 252), i = 1 gives (216, 221, 249) and i = 3 is exactly kPaneColour.
    for (int i = 0; i < 4; ++i) {
        const COLORREF c = RGB(((3 - i) * 225 + i * 200) / 3, ((3 - i) * 230 + i * 205) / 3,
                               ((3 - i) * 252 + i * 245) / 3);
        PaneGdiLine(pass.dc, x, top - i, x + width, top - i, c);
        PaneGdiLine(pass.dc, x, top + height + i, x + width, top + height + i, c);
    }
    // Starts at top + 1 and stops at top + height - 1, so it fills just the rows between the two
    // innermost lines.
    PaneFill(pass.dc, x, top + 1, width, height - 1, kCurrentRowColour);
}

// The time-selection marker as step 3 leaves it for step 5.
struct LaneMarker {
    bool single = false;
    bool range = false;
    int32_t x1 = 0;
    int32_t x2 = 0;
};

LaneMarker PaintTimeSelection(LanePass& pass) {
    WaveviewPaint& p = pass.paint;
    LaneMarker marker;
    // Negative times count as no selection. The marker then goes back with both flags false, and
    // PaintMarker draws nothing.
    if (!g_timeSelActive || g_timeSelStart < 0 || g_timeSelEnd < 0) return marker;
    g_laneSelectionStartBar = TimeToBar(g_timeSelStart);
    g_laneSelectionEndBar = TimeToBar(g_timeSelEnd);
    // Without reference bars both conversions give 0, which would fold the
    // range onto time 0: the times stand as they are.
    const bool bars = g_tracks[FindReferenceTrack()].barCount > 0;
    const double start = bars ? BarToTime(g_laneSelectionStartBar) : g_timeSelStart;
    const double end = bars ? BarToTime(g_laneSelectionEndBar) : g_timeSelEnd;
    const int32_t x1 = pass.BufferX(pass.ContentX(start));
    const int32_t x2 = pass.BufferX(pass.ContentX(end));
    // Equal ends make a single position, not an empty range. It is marked even when g_timeSelMode
    // is off, because that test comes later.
    if (g_timeSelStart == g_timeSelEnd) {
        marker.single = true;
        marker.x1 = g_gridTransitionStep > 0
                        ? x1
                        : pass.BufferX(pass.ContentX(SnapTimeToFrame(g_timeSelStart)));
        return marker;
    }
    // Returning here leaves marker.range false, so the edge lines are dropped together with the
    // shading. The 100 px margin keeps ranges that end just outside the buffer.
    if (!g_timeSelMode || x1 - 100 >= p.lane.width || x2 + 100 <= 0) return marker;
    const float height = static_cast<float>(p.lanePane - 8);
    const uint32_t shade = Opaque(RGB(195, 195, 224));
    if (g_drawGradients) {
        const GpPointF bottom = {0.0f, static_cast<float>(p.lanePane - 4)};
        const GpPointF top = {0.0f, 4.0f};
        // The middle blend puts the shade over the central third of the height and lets it fade
        // into the pane colour towards the top and bottom.
        PaneFillGradient(pass.graphics, static_cast<float>(x1), 4.0f, static_cast<float>(x2 - x1),
                         height, bottom, top, Opaque(kPaneColour), shade, true);
    } else {
        PaneFillArgb(pass.graphics, static_cast<float>(x1), 4.0f, static_cast<float>(x2 - x1),
                     height, shade);
    }
    marker.range = true;
    marker.x1 = x1;
    marker.x2 = x2;
    return marker;
}

// One span is taken over all audio tracks, not one per track, so that every miniature is drawn in
// a pitch window of the same size. Notes from 48 to 67 give 19.
int32_t LargestAudioPitchSpan() {
    int32_t largest = 0;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& track = g_tracks[t];
        if (!(track.flags & kTrackAudioNotes)) continue;
        // Start values that no note leaves crossed: a track without shown notes keeps high below
        // low and is passed over, while a single pitch counts as span 0.
        int32_t low = 1000, high = -1;
        const NoteList& list = track.noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n) {
            const NoteRecord& note = list.notes[n];
            if (!IsNoteShown(&note, static_cast<int32_t>(t), -1.0f)) continue;
            for (int32_t k = 0; k < note.chordCount && k < kMaxChordEntries; ++k) {
                low = std::min<int32_t>(low, note.chord[k].midiPitch);
                high = std::max<int32_t>(high, note.chord[k].midiPitch);
            }
        }
        if (high >= low) largest = std::max(largest, high - low);
    }
    return largest;
}

COLORREF RowColour(int32_t track) {
    return track == g_currentTrack || g_trackSelected[track] ? RGB(0, 0, 0) : RGB(128, 128, 128);
}

bool DraggingRows() {
    // The range check matters because callers use g_dragLaneFrom as a track index without testing
    // it again.
    return g_dragMode == kDragTrackOrder && g_dragLaneFrom >= 0 &&
           static_cast<uint32_t>(g_dragLaneFrom) < g_trackCount;
}

// Content y of the dragged row: centred on the pointer.
int32_t DraggedRowContentY(const LanePass& pass) {
    // The pointer's window y becomes a pane y and then a content y. Pointer 700 with the pane's
    // top at 400, a 120 px row and scroll 50 gives 300 - 60 + 50 = 290.
    const int32_t paneY = g_pointerY - pass.paint.pitchPaneBottom;
    return paneY - LaneHeight(g_dragLaneFrom) / 2 + g_trackViewScrollY;
}

// Calls draw(track, content row y) for each row to show, in index order, the
// dragged row last.
template <typename Draw>
void ForEachRow(LanePass& pass, Draw draw) {
    const WaveviewPaint& p = pass.paint;
    const bool dragging = DraggingRows();
    int32_t previousTop = pass.RowTop(0);
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const int32_t track = static_cast<int32_t>(t);
        const int32_t top = pass.RowTop(track);
        // A score pass takes every row; a window paint leaves out rows that are out of sight.
        if (!p.scorePass) {
            // The test looks at the row before, so one more row is drawn after the first that
            // starts below the limit or close to it. With lanePane 400 and tops 5, 185, 365, 545,
            // 725, the row at 545 is still drawn because 365 is not above 368; the one at 725 is
            // not.
            if (previousTop > p.lanePane - 32) break;
            previousTop = top;
            if (top + LaneHeight(track) < 0) continue;
        }
        // The dragged row is held back and drawn last, so it lies over the others at the pointer
        // while LaneTop keeps a gap open where it would drop.
        if (dragging && track == g_dragLaneFrom) continue;
        // Passes a content y with the scroll not taken off, the same kind of value that
        // DraggedRowContentY returns.
        draw(track, 5 + LaneTop(track));
    }
    if (dragging) draw(g_dragLaneFrom, DraggedRowContentY(pass));
}

// Step 4: the rows.
void PaintRows(LanePass& pass) {
    WaveviewPaint& p = pass.paint;
    const int32_t maxSpan = LargestAudioPitchSpan();
    // A row cut by the update's left edge starts a little outside the buffer,
    // so its left-end marks (the audio row's gap, a line's first pixel) do
    // not show as a seam where a partial repaint meets the rest.
    constexpr int32_t kRowBleed = 4;
    // Never left of time 0. With originX 150, update.left 200 and scroll 300 this is 496, which
    // BufferX turns into -4, the bleed outside the buffer.
    const double left = std::max<double>(p.originX, p.update.left + p.scrollX - kRowBleed);
    const double right =
        std::min<double>(p.originX + pass.referenceExtent + 9, p.update.right + p.scrollX);
    const int32_t reference = g_trackCount > 0 ? static_cast<int32_t>(FindReferenceTrack()) : 0;
    uint32_t capacity = 0;
    // One scratch table serves all the strips of this pass in turn. It is owned here and must be
    // freed after the last row.
    StripEntry* table = BuildLaneNoteTable(&capacity);
    const LaneTarget target{p.lane.pixels, p.lane.width, p.lane.height, p.update};
    ForEachRow(pass, [&](int32_t track, int32_t rowY) {
        const COLORREF colour = RowColour(track);
        if (g_tracks[track].flags & kTrackAudioNotes) {
            DrawAudioLane(track, static_cast<int32_t>(left), rowY, colour, target, maxSpan,
                          p.originX, &pass.graphics, pass.viewStart, pass.viewEnd);
        } else {
            // The strip starts 30 px into the row, half of the 60 px that LaneHeight adds to the
            // note lists. PaintLabels uses the same offset, so change both together or the labels
            // leave their staves.
            DrawNotationStrip(track, pass.BufferX(left), pass.BufferX(right), rowY + 30, colour,
                              g_laneClefs[track], g_instrumentCache[track].clef,
                              g_trackViewTransposition[track], p.originX, p.update, reference,
                              table, capacity, &pass.graphics, p.trackSeconds, pass.viewStart,
                              pass.viewEnd);
        }
    });
    delete[] table;
}

// Step 5: the time-selection marker.
void PaintMarker(LanePass& pass, const LaneMarker& marker) {
    WaveviewPaint& p = pass.paint;
    const COLORREF line = RGB(136, 136, 194);
    const int32_t bottom = p.lanePane - 4;
    if (marker.single) {
        const int32_t x = marker.x1;
        PaneGdiLine(pass.dc, x, 4, x, bottom, line);
        const uint32_t fill = Opaque(RGB(68, 68, 97));
        const float fx = static_cast<float>(x), fb = static_cast<float>(bottom);
        // True when the lane pane does not take up the whole client height above the status strip;
        // the upper triangle is then smaller. PaintFrame draws its extra top line on the same
        // test.
        const bool small = p.lanePane < p.client.bottom - kStatusStripHeight;
        const float w = small ? 3.0f : 5.0f, h = small ? 4.0f : 6.0f;
        const GpPointF top[3] = {{fx - w, 4.0f}, {fx + w, 4.0f}, {fx, 4.0f + h}};
        Triangle(pass.graphics, top, fill, 0, false);
        const GpPointF low[3] = {{fx - 5, fb}, {fx + 5, fb}, {fx, fb - 6}};
        Triangle(pass.graphics, low, fill, 0, false);
        return;
    }
    if (!marker.range) return;
    // x2 is the first column after the range, so the right edge goes on x2 - 1, the last column
    // inside it.
    for (const int32_t x : {marker.x1, marker.x2 - 1}) {
        if (g_drawGradients && g_translucentDrawing) {
            const GpPointF from = {0.0f, 0.0f}, to = {0.0f, static_cast<float>(bottom)};
            // Both ends have the same colour as the plain line, (136, 136, 194); only the opacity
            // changes, from clear at the top to full at the bottom.
            PaneFillGradient(pass.graphics, static_cast<float>(x), 0.0f, 1.0f,
                             static_cast<float>(bottom), from, to, 0x008888C2u, 0xFF8888C2u, false);
        } else {
            PaneGdiLine(pass.dc, x, 0, x, bottom, line);
        }
    }
}

// Step 6: the play cursor of a looped playback of the tracks.
void PaintPlayCursor(LanePass& pass, const LaneMarker& marker) {
    WaveviewPaint& p = pass.paint;
    if (g_cursorDrawnCs >= g_playEndCs || !IsPlaying(true) || !ShouldLoopPlayback(true) ||
        IsAudioBusy())
        return;
    const double time = PlayPositionSeconds(g_cursorDrawnCs);
    const double x = pass.ContentX(time);
    const bool trail = g_drawGradients && g_translucentDrawing;
    const int32_t w = trail ? 32 : 1;
    // The marker holds buffer coordinates; adding the scroll and update.left back gives content x,
    // so it can be compared with x and originX.
    const double selectionX =
        marker.single || marker.range ? marker.x1 + p.scrollX + p.update.left : 0.0;
    // The cursor fades in over the first pixels after the start or the selection, whichever is
    // further right: 3 steps of opacity per pixel, so 20 px gives 60 and 64 px reaches the limit
    // of 192.
    const int32_t alpha =
        std::clamp(static_cast<int32_t>(3 * (x - std::max<double>(p.originX, selectionX))), 0, 192);
    const int32_t bx = pass.BufferX(x);
    const float height = static_cast<float>(p.lanePane - 9);
    if (trail) {
        // g_drawAlpha is global drawing state. It is lowered only while a colour is made and put
        // back to 255, the value Paint sets for the whole pass.
        g_drawAlpha = static_cast<uint8_t>(alpha);
        const uint32_t tint = MakeDrawColourFromRgb(kPaneColour, 255);
        g_drawAlpha = 255;
        const GpPointF from = {static_cast<float>(bx - w), 0.0f};
        const GpPointF to = {static_cast<float>(bx), 0.0f};
        PaneFillGradient(pass.graphics, static_cast<float>(bx - w), 5.0f, static_cast<float>(w),
                         height, from, to, 0x00FFFFFFu, tint, false);
    }
    g_drawAlpha = g_translucentDrawing ? static_cast<uint8_t>(alpha) : 255;
    // The line takes column bx - 1, the last of the 32 columns that the trail covers.
    PaneFillArgb(pass.graphics, static_cast<float>(bx - 1), 5.0f, 1.0f, height,
                 MakeDrawColour(133, 136, 163, 255));
    g_drawAlpha = 255;
}

// Step 7: the label column.
void PaintLabels(LanePass& pass) {
    WaveviewPaint& p = pass.paint;
    const int32_t width = g_trackLabelWidth + 2 * g_trackLaneMargin + 78;
    // The column does not scroll, and the rows may have drawn beneath it, so it is filled after
    // them. The fill also wipes the current row's highlight, which is why CurrentRowEdges runs a
    // second time.
    PaneFill(pass.dc, pass.ScreenX(4), 5, width, p.lanePane - 9, kPaneColour);
    CurrentRowEdges(pass, pass.ScreenX(4), width);
    ForEachRow(pass, [&](int32_t track, int32_t rowY) {
        const COLORREF colour = RowColour(track);
        if (g_tracks[track].flags & kTrackAudioNotes)
            DrawAudioLaneLabel(track, rowY, colour, p.update, &pass.graphics);
        else
            DrawNotationLaneLabel(track, rowY + 30, colour, g_laneClefs[track], p.update,
                                  &pass.graphics);
    });
}

// Step 8: arrows to the last selected tracks above and below the pane.
void PaintSelectionArrows(LanePass& pass) {
    WaveviewPaint& p = pass.paint;
    // Both are found afresh at each paint, so -1 means that no selected row is out of sight on
    // that side.
    g_trackAboveView = -1;
    g_trackBelowView = -1;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        if (!g_trackSelected[t]) continue;
        // A row is judged by the point 60 px below its top, the middle of an audio lane, so a row
        // that is partly visible may still get an arrow.
        const int32_t top = LaneTop(static_cast<int32_t>(t)) - g_trackViewScrollY + 65;
        // Later tracks overwrite earlier ones: with 1 and 2 selected above the pane and 7 and 9
        // below it, the results are 2 and 9.
        if (top < 5) g_trackAboveView = static_cast<int32_t>(t);
        if (p.lanePane < top) g_trackBelowView = static_cast<int32_t>(t);
    }
    const uint32_t fill = Opaque(RGB(60, 110, 255));
    const uint32_t outline = Opaque(RGB(64, 64, 64));
    const float x = static_cast<float>(pass.ScreenX(20));
    if (g_trackAboveView >= 0) {
        const bool hovered = g_hoverSelectionArrow == 1;
        // Hovering moves the tip 4 px outwards and widens the base from 16 to 24 px; the base line
        // stays where it is.
        const GpPointF up[3] = {{x, hovered ? 33.0f : 37.0f},
                                {x + (hovered ? 12 : 8), 45.0f},
                                {x - (hovered ? 12 : 8), 45.0f}};
        Triangle(pass.graphics, up, fill, outline, true);
    }
    if (g_trackBelowView >= 0) {
        const bool hovered = g_hoverSelectionArrow == 2;
        const float bottom = static_cast<float>(p.lanePane);
        const GpPointF down[3] = {{x, bottom - (hovered ? 8 : 12)},
                                  {x + (hovered ? 12 : 8), bottom - 20},
                                  {x - (hovered ? 12 : 8), bottom - 20}};
        Triangle(pass.graphics, down, fill, outline, true);
    }
}

// Steps 9 to 11: beyond the reference, the view buttons and the frame.
void PaintFrame(LanePass& pass) {
    WaveviewPaint& p = pass.paint;
    const int32_t e =
        static_cast<int32_t>(std::lround(ReferenceTrackDisplayLength() * p.pixelsPerSecond)) +
        2 * g_trackLaneMargin + g_trackLabelWidth + 110;
    const int32_t from = pass.BufferX(e - 5);
    // Drawn after the rows and labels, so it covers whatever they left beyond the end of the
    // reference track. The width is kept at 1 or more when that end lies right of the window.
    PaneFill(pass.dc, from, 0, std::max(1, pass.ScreenX(p.client.right) - from), p.lanePane,
             kFrameColour);

    // Limits the count to the button table's size, whatever g_waveviewButtonCount says.
    const int32_t count = std::min<int32_t>(g_waveviewButtonCount, kWaveviewButtons);
    PanelTabBackground(g_waveviewButtons, count, 1, pass.ScreenX(4), 5);
    DrawViewIconButtons(g_waveviewButtons, count, 1, pass.ScreenX(4), 5);

    // The frame comes last so that it covers rows, labels and fills that reach the pane's edge. It
    // is placed in window coordinates, so a partial repaint draws only the pieces inside its
    // buffer.
    const int32_t right = pass.ScreenX(p.client.right);
    const int32_t left = pass.ScreenX(0);
    PaneFill(pass.dc, left, 0, right - left, 5, kFrameColour);
    PaneFill(pass.dc, left, p.lanePane - 4, right - left, 4, kFrameColour);
    PaneFill(pass.dc, left, 0, 4, p.lanePane, kFrameColour);
    PaneFill(pass.dc, right - 4, 0, 4, p.lanePane, kFrameColour);
    const COLORREF outline = RGB(0, 0, 64);
    if (p.lanePane > 5) {
        const int32_t l = pass.ScreenX(3), r = pass.ScreenX(p.client.right - 4);
        const int32_t b = p.lanePane - 4;
        // GDI leaves out a line's end point. Each line starts where the one before ended, so the
        // four close the rectangle with no corner missing.
        PaneGdiLine(pass.dc, l, 4, l, b, outline);
        PaneGdiLine(pass.dc, l, b, r, b, outline);
        PaneGdiLine(pass.dc, r, b, r, 4, outline);
        PaneGdiLine(pass.dc, r, 4, l, 4, outline);
    }
    if (p.lanePane < p.client.bottom - kStatusStripHeight)
        PaneGdiLine(pass.dc, pass.ScreenX(3), 0, pass.ScreenX(p.client.right - 4), 0, outline);
}

void Paint(WaveviewPaint& paint) {
    LanePass pass{paint, paint.lane.dc, Graphics{}};
    // If this fails, nativeGraphics stays null and the GDI+ helpers return at once, while the
    // plain GDI fills and lines are still drawn.
    GdipCreateFromHDC(pass.dc, &pass.graphics.nativeGraphics);
    if (pass.graphics.nativeGraphics)
        GdipSetSmoothingMode(pass.graphics.nativeGraphics,
                             g_drawSmoothLines ? SmoothingModeAntiAlias : SmoothingModeNone);
    const HFONT font = Font_Create(pass.dc, u"Glyphora", 864, 0, 0, false, false);
    const HGDIOBJ oldFont = font ? SelectObject(pass.dc, font) : nullptr;
    SetBkMode(pass.dc, TRANSPARENT);
    g_drawAlpha = 255;

    const double length = ReferenceLength();
    pass.referenceExtent = length * paint.pixelsPerSecond;
    if (paint.scorePass) {
        pass.viewStart = 0;
        pass.viewEnd = length;
    } else {
        const double s = paint.pixelsPerSecond;
        // Without a scale or an extent both times stay 0, which also avoids dividing by zero.
        if (s > 0 && paint.trackExtent > 0) {
            // Time at the update's left edge, but not before time 0: with originX 150, scroll 300
            // and 100 pixels per second, an update.left of 350 gives (350 + 300 - 150) / 100 = 5
            // seconds.
            pass.viewStart = (std::max<int32_t>(paint.update.left, paint.originX) +
                              static_cast<int32_t>(g_trackViewScrollX) - paint.originX) /
                             s;
            pass.viewEnd =
                (paint.update.right + g_trackViewScrollX - paint.originX - paint.scrollBarWidth) /
                s;
        }
    }

    // To the buffer's right edge: an update that starts right of the frame
    // (an exposed strip after the window grew) is filled all the same.
    const int32_t fillWidth = paint.lane.width - pass.ScreenX(4);
    PaneFill(pass.dc, pass.ScreenX(4), 4, fillWidth, paint.lanePane - 9, kPaneColour);
    CurrentRowEdges(pass, pass.ScreenX(4), fillWidth);
    // The order of these calls is the stacking order: the selection shade lies under the rows, the
    // marker and cursor over them, and the labels, arrows and frame on top. The marker must exist
    // before PaintMarker and PaintPlayCursor, which both read it.
    const LaneMarker marker = PaintTimeSelection(pass);
    PaintRows(pass);
    PaintMarker(pass, marker);
    PaintPlayCursor(pass, marker);
    PaintLabels(pass);
    PaintSelectionArrows(pass);
    PaintFrame(pass);

    // The old font goes back first, because GDI cannot delete a font that is still selected into a
    // device context.
    if (oldFont) SelectObject(pass.dc, oldFont);
    if (font) DeleteObject(font);
    if (pass.graphics.nativeGraphics) GdipDeleteGraphics(pass.graphics.nativeGraphics);
    g_drawAlpha = 255;
}

}  // namespace lane_pane

void PaintLanePane(WaveviewPaint& paint) {
    lane_pane::Paint(paint);
}
