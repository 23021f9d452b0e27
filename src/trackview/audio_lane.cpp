/*
 * Paints an audio row of the track view: a dark backdrop with bar lines, arrows that give the
 * distance to notes off screen, the pitch contours, and the name label beside the row.
 * DrawAudioLane works from back to front and mixes GDI+ through the surface, GDI through
 * g_hdcCurrent and direct blending into the bitmap's pixels, so the contours come last to lie on
 * top. Positions start as content coordinates and become bitmap coordinates by taking off the
 * scroll offset and the left edge of the update. For the current track the arrows also leave the
 * notes they stand for in g_noteBeforeView and g_noteAfterView.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "engine/instrument_assignment.h"
#include "model/bars.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "trackview/lane_drawing.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/waveview_paint.h"

namespace {

// Callers take null as nothing to draw, so an index such as -1 may be passed without a check.
const TrackRecord* LaneTrackOrNull(int32_t track) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return nullptr;
    return &g_tracks[track];
}

// Half a millisecond is added before truncating, so a time that rounding left just under a frame
// boundary still counts as that frame. At 0.01 s per frame, 0.02999 s gives 3.049 and so frame 3,
// where plain truncation would give 2. A frame length of 0 yields frame 0 instead of a division by
// zero.
int32_t FrameOnTrack(const TrackRecord& record, double seconds) {
    if (record.secondsPerFrame == 0) return 0;
    return static_cast<int32_t>((seconds + 0.0005) / record.secondsPerFrame);
}

// Bitmap x of a content x.
int32_t LaneBitmapX(double contentX, const RECT& update) {
    // Content x and scroll are made whole separately, so scrolling moves all content by the same
    // number of pixels. Content 300.7, scroll 100.6 and an update starting at 50 give 300 - 101 -
    // 50 = 149.
    return static_cast<int32_t>(contentX) - static_cast<int32_t>(g_trackViewScrollX + 0.5f) -
           update.left;
}

// Time of the bitmap column at window x.
double ColumnTime(int32_t windowX, int32_t originX, double pixelsPerSecond) {
    // Written as a negated test so that a scale that is not a number is turned away too, along
    // with 0 and negative ones.
    if (!(pixelsPerSecond > 0)) return 0.0;
    // The added 1 takes the time at the far side of the column: at 50 pixels per second and no
    // scroll, the column at the origin stands for 0.02 s, not 0.
    return (windowX + static_cast<double>(g_trackViewScrollX) - originX + 1) / pixelsPerSecond;
}

void FillTriangle(Graphics* surface, COLORREF colour, const GpPointF (&points)[3]) {
    if (!surface || !surface->nativeGraphics) return;
    g_drawAlpha = 255;
    GpSolidFill* brush = nullptr;
    GpStatus status = GdipCreateSolidFill(MakeDrawColourFromRgb(colour, 255), &brush);
    // The brush stays null when its creation fails, which is why the fill and the delete are both
    // conditional. A success leaves an earlier error in lastStatus alone.
    if (status == Ok)
        status = GdipFillPolygon(surface->nativeGraphics, brush, points, 3, FillModeAlternate);
    if (status != Ok) surface->lastStatus = status;
    if (brush) GdipDeleteBrush(brush);
}

// Relies on the caller having set the font, colour and baseline alignment of g_hdcCurrent; y is
// the baseline, not the top of the text.
void DrawEdgeText(int32_t x, int32_t y, const WCHAR* text) {
    int length = 0;
    while (text[length]) ++length;
    TextOutChecked(g_hdcCurrent, x, y, text, length);
}

}  // namespace

// Returns false and leaves out untouched when the distance is below 1 or not a number, which
// callers take as no indicator. The distance is cut to a whole number, so 1.9 prints 1 with the
// string for values under 2, and 2.0 prints 2 with the other one. The capacity must be at least 1
// for the terminator.
bool EdgeDistanceText(double distance, bool bars, WCHAR* out, int capacity) {
    if (!(distance >= 1)) return false;
    const UINT id = bars ? (distance < 2 ? 11551 : 11550) : (distance < 2 ? 11553 : 10300);
    WCHAR unit[32] = {};
    LoadStringW(g_hInstance, id, unit, 32);
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%d", static_cast<int>(distance));
    int n = 0;
    for (int i = 0; i < digits && n < capacity - 1; ++i) out[n++] = static_cast<WCHAR>(number[i]);
    for (int i = 0; unit[i] && n < capacity - 1; ++i) out[n++] = unit[i];
    out[n] = 0;
    return true;
}

// Finds the indexes between which the view lies; the caller uses the notes at first - 1 and last +
// 1. If notes 3 and 4 lie inside the view, it gets 3 and 4 and points at 2 and 5. If the view
// falls in a gap between notes 2 and 3, it gets 3 and 2 and points at 2 and 3. An unknown track
// gives -1 for both.
void LaneEdgeNeighbours(int32_t track, double viewStart, double viewEnd, int32_t* first,
                        int32_t* last) {
    *first = -1;
    *last = -1;
    const TrackRecord* record = LaneTrackOrNull(track);
    const double pixelsPerSecond = ViewPixelsPerSecond();
    // 64 pixels expressed in seconds, 0.5 s at 128 pixels per second. A note must be this far
    // inside the view to count as visible, or this far outside to count as beyond it.
    const double margin = pixelsPerSecond > 0 ? 64.0 / pixelsPerSecond : 0.0;
    if (!record) return;
    const NoteList& list = record->noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, track, -1)) continue;
        const double start = MapTimeToCurrentGrid(track, note.start);
        const double end = MapTimeToCurrentGrid(track, note.end);
        if (start - margin > viewStart && end + margin < viewEnd) {
            if (*first < 0) *first = static_cast<int32_t>(n);
            *last = static_cast<int32_t>(n);
        }
    }
    // The second pass runs when no note is clear of both edges. Its defaults, the list count and
    // -1, make the caller's neighbours the last and the first note of the list when nothing lies
    // beyond that side.
    if (*first >= 0) return;
    *first = static_cast<int32_t>(list.count);
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, track, -1)) continue;
        // Stopping at the first note beyond the view relies on the list being in start order.
        if (MapTimeToCurrentGrid(track, note.start) - margin >= viewEnd) {
            *first = static_cast<int32_t>(n);
            break;
        }
        if (MapTimeToCurrentGrid(track, note.end) + margin <= viewStart)
            *last = static_cast<int32_t>(n);
    }
}

void EdgeIndicatorRange(double* viewStart, double* viewEnd) {
    // An offscreen paint keeps the range it was given. Otherwise the window's visible range
    // replaces it, so the distances do not depend on which part is being painted.
    if (g_waveviewOffscreenPaint) return;
    *viewStart = g_visibleTimeStart;
    *viewEnd = g_visibleTimeEnd;
}

void DrawLaneEdgeIndicators(int32_t track, int32_t rowY, COLORREF colour, bool bars,
                            Graphics* surface, double viewStart, double viewEnd,
                            int32_t bufferLeft) {
    const TrackRecord* record = LaneTrackOrNull(track);
    if (!record) return;
    const int32_t y0 = rowY - g_trackViewScrollY;
    const int32_t x0 = TimeOriginX() - bufferLeft;
    HFONT font = Font_Create(g_hdcCurrent, u"Arial", 100, 0, 0, false, false);
    HGDIOBJ oldFont = font ? SelectObject(g_hdcCurrent, font) : nullptr;
    if (font) {
        SetBkMode(g_hdcCurrent, TRANSPARENT);
        SetTextAlign(g_hdcCurrent, TA_LEFT | TA_BASELINE);
        SetTextColor(g_hdcCurrent, colour);
    }
    int32_t i = 0, j = 0;
    LaneEdgeNeighbours(track, viewStart, viewEnd, &i, &j);
    const bool currentRow = track == g_currentTrack;
    // Cleared before anything is drawn, so a side without an arrow stays at -1 and an index from
    // the previous paint cannot linger.
    if (currentRow) g_noteBeforeView = g_noteAfterView = -1;
    const NoteList& list = record->noteLists[0];
    WCHAR text[64];

    if (i > 0) {
        // The distance runs from the end of this note to the left edge of the view. A note that
        // still reaches into the view gives a negative value, so no arrow is drawn for it.
        const NoteRecord& before = list.notes[i - 1];
        const double v =
            bars ? BarIntervalAt(nullptr, nullptr, static_cast<float>(viewStart), FALSE) -
                       BarIntervalAt(nullptr, nullptr, before.end, FALSE)
                 : viewStart - before.end;
        if (EdgeDistanceText(v, bars, text, 64)) {
            DrawEdgeText(x0 + 19, y0 + 22, text);
            // Under the mouse the arrow grows by 4 pixels: the tip moves from x0 + 5 to x0 + 1 and
            // the base from 16 to 24 pixels high.
            const float g = currentRow && g_hoverHandle == 3 ? 4.0f : 0.0f;
            const GpPointF points[3] = {
                {x0 + 5 - g, y0 + 17.0f}, {x0 + 13.0f, y0 + 9 - g}, {x0 + 13.0f, y0 + 25 + g}};
            FillTriangle(surface, colour, points);
            if (currentRow) g_noteBeforeView = i - 1;
        }
    }
    if (j < static_cast<int32_t>(list.count) - 1) {
        const NoteRecord& after = list.notes[j + 1];
        const double v =
            bars ? BarIntervalAt(nullptr, nullptr, after.start, FALSE) -
                       BarIntervalAt(nullptr, nullptr, static_cast<float>(viewEnd), FALSE)
                 : after.start - viewEnd;
        if (EdgeDistanceText(v, bars, text, 64)) {
            int length = 0;
            while (text[length]) ++length;
            // The text is measured first because it is drawn left-aligned but has to end at right
            // - 41, 5 pixels short of the base of the arrow.
            SIZE size = {};
            GetTextExtentPoint32W(g_hdcCurrent, text, length, &size);
            RECT client = {};
            GetClientRect(g_hwndWaveview, &client);
            int32_t right = client.right - bufferLeft;
            if (g_noteMode == kNoteModeTranscription) right -= 24;
            DrawEdgeText(right - size.cx - 41, y0 + 22, text);
            const float g = currentRow && g_hoverHandle == 4 ? 4.0f : 0.0f;
            const GpPointF points[3] = {{right - 28 + g, y0 + 17.0f},
                                        {right - 36.0f, y0 + 9 - g},
                                        {right - 36.0f, y0 + 25 + g}};
            FillTriangle(surface, colour, points);
            if (currentRow) g_noteAfterView = j + 1;
        }
    }
    if (font) {
        // The old font goes back first, since GDI does not delete an object that is still selected
        // into a device context.
        SelectObject(g_hdcCurrent, oldFont);
        DeleteObject(font);
    }
    g_drawAlpha = 255;
}

void DrawAudioLane(int32_t track, int32_t leftX, int32_t rowY, COLORREF colour,
                   const LaneTarget& target, int32_t maxPitchSpan, int32_t originX,
                   Graphics* surface, double viewStart, double viewEnd) {
    const TrackRecord* record = LaneTrackOrNull(track);
    if (!record) return;
    const double s = ViewPixelsPerSecond();
    const int32_t y0 = rowY - g_trackViewScrollY;
    const int32_t xl = LaneBitmapX(leftX, target.update);

    // Both reach the bitmap's right edge even when the row starts left of
    // the bitmap (an update that begins inside the row).
    const int32_t fillWidth = target.width - (xl + 2);
    // With xl = -50 and a bitmap 800 wide the rule is 850 long and the fill 848, and both end at
    // column 800.
    const int32_t ruleWidth = target.width - xl;

    g_drawColour = RGB(0, 0, 32);
    // The Plot_ and Draw_ calls here take y negated. The fill runs from y0 + 6 over 109 pixels,
    // which keeps it between the two rules at y0 + 4 and y0 + 116.
    if (fillWidth > 0) Plot_FilledRectangle(xl + 2, -(y0 + 6), fillWidth, -109, surface);

    if (surface && surface->nativeGraphics) {
        GdipSetSmoothingMode(surface->nativeGraphics, SmoothingModeNone);
        g_drawAlpha = 64;
        GpPen* pen = nullptr;
        GpStatus status = GdipCreatePen1(MakeDrawColour(128, 128, 128, 255), 1.0f, UnitPixel, &pen);
        if (status == Ok) {
            auto line = [&](double contentX) {
                const int32_t x = LaneBitmapX(std::trunc(contentX), target.update);
                const GpStatus drawn =
                    GdipDrawLineI(surface->nativeGraphics, pen, x, y0 + 4, x, y0 + 116);
                if (drawn != Ok) surface->lastStatus = drawn;
            };
            GdipSetPenDashStyle(pen, DashStyleDash);
            // The dashed line marks where the first bar begins; the bar ends that follow are
            // solid.
            line(originX + record->barOrigin * s);
            GdipSetPenDashStyle(pen, DashStyleSolid);
            // The cap keeps the loop inside the table of bar ends whatever count the record holds.
            const uint32_t bars = std::min<uint32_t>(record->barCount, kMaxBars);
            for (uint32_t i = 0; i < bars; ++i) line(originX + record->barEnd[i] * s);
            GdipDeletePen(pen);
        } else {
            surface->lastStatus = status;
        }
    }

    g_drawColour = colour;
    for (const int32_t y : {y0 + 4, y0 + 116}) {
        if (ruleWidth <= 0) break;
        Draw_MoveTo(xl, -y, nullptr);
        Draw_LineTo(xl + ruleWidth, -y, 0, 0, nullptr);
    }
    double edgeStart = viewStart, edgeEnd = viewEnd;
    EdgeIndicatorRange(&edgeStart, &edgeEnd);
    // Audio rows state the distance in seconds, hence false for bars.
    DrawLaneEdgeIndicators(track, rowY, colour, false, surface, edgeStart, edgeEnd,
                           target.update.left);

    // The pitch window: as many semitones as the widest audio row needs,
    // centred on this row's notes.
    const NoteList& list = record->noteLists[0];
    // Start values outside the pitch range, so the first shown chord entry replaces both; highest
    // still at -1 means that none was found.
    int32_t lowest = 256, highest = -1;
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, track, -1)) continue;
        for (int k = 0; k < note.chordCount && k < kMaxChordEntries; ++k) {
            lowest = std::min<int32_t>(lowest, note.chord[k].midiPitch);
            highest = std::max<int32_t>(highest, note.chord[k].midiPitch);
        }
    }
    int32_t lo = 255, hi = 0;
    if (highest >= 0) lo = std::max(0, lowest - 8), hi = std::min(255, highest + 8);
    // With notes from 60 to 67 the padded range is 52 to 75, so d is 23. For a span of 40, o is 8
    // and the window covers pitches 44 to 83. The division drops the odd semitone.
    const int32_t d = hi > lo ? hi - lo : 0;
    const int32_t span = std::max(8, maxPitchSpan);
    const int32_t o = (span - d) / 2;
    const float lowHz = 13.75f * std::pow(2.0f, static_cast<float>(lo - o - 9) / 12.0f);
    const float highHz = 13.75f * std::pow(2.0f, static_cast<float>(hi + o - 9) / 12.0f);
    // A logarithmic scale gives every semitone the same height. Together with the offset of 112
    // below, lowHz lands at rowY + 112 and highHz at rowY + 8; a window of 39 semitones has about
    // 2.7 pixels for each.
    const float yScale = 104.0f / (std::log(highHz) - std::log(lowHz));
    const double logLow = std::log(lowHz);

    const int32_t lanePane = LanePaneHeightInUse();
    const double margin = s > 0 ? 64.0 / s : 0.0;
    const bool timbre = IsAudioBusy();
    const TrackRecord* current = LaneTrackOrNull(g_currentTrack);
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, track, -1)) continue;
        if (viewStart > note.notatedEnd + margin) continue;
        // Ending the loop here relies on the notes being ordered by notated start; the test on the
        // end above can only skip one note, as a later one may still be long enough.
        if (note.notatedStart > viewEnd) break;
        const int32_t startFrame = FrameOnTrack(*record, note.start);
        const int32_t endFrame = FrameOnTrack(*record, note.end);
        // Contour frames count from the start of the note, and z shifts them to count from time
        // zero. With z and startFrame both 200, a contour starting at frame -3 would begin at 197
        // but is cut to 200.
        const int32_t z = std::max(0, current ? FrameOnTrack(*current, note.start) : 0);
        for (int k = 0; k < note.chordCount && k < kMaxChordEntries; ++k) {
            const NoteContour* entryContour = note.chord[k].contour;
            if (!entryContour) continue;
            // Signed: a contour may start before its note.
            const int32_t first = std::max(startFrame, entryContour->firstFrame + z);
            const int32_t end = std::min(endFrame, entryContour->endFrame + z);
            // Starts again for each chord entry, so the curves of two entries are never joined by
            // a vertical stroke.
            int32_t previous = -1;
            for (int32_t j = 0; j < target.width; ++j) {
                const int32_t windowX = target.update.left + j;
                if (windowX < originX) continue;
                const double t = ColumnTime(windowX, originX, s);
                const int32_t frame = FrameOnTrack(*record, t);
                // Columns to the left of the contour are skipped one by one, while the first one
                // past its end finishes the entry, because frames only grow with j.
                if (t >= viewEnd || t < viewStart || frame < first) continue;
                if (frame >= end) break;
                NoteContour* contour = nullptr;
                const int32_t offset = NoteEntryContour(&note, k, frame, &contour);
                double hz = 0;
                if (contour) {
                    // A steady contour has one frequency for its whole length. For others the
                    // offset is clamped to the contour's own frames before the lookup.
                    if (contour->flags & kContourSteady) {
                        hz = contour->frequency ? contour->frequency[0] : 0.0f;
                    } else if (contour->endFrame > contour->firstFrame) {
                        hz = ContourFundamentalAt(contour, std::clamp(offset, contour->firstFrame,
                                                                      contour->endFrame - 1));
                    }
                }
                // Keeps zero away from the logarithm. It also covers a missing contour, since hz
                // is then still 0, so the code below may use the pointer freely.
                if (!(hz > 0)) continue;
                const int32_t y =
                    rowY + 112 - static_cast<int32_t>((std::log(hz) - logLow) * yScale);
                // Bitmap rows count upwards from the lower edge of the pane: in a pane of 600
                // without scroll, y = 112 is row 488.
                const int32_t q = lanePane + g_trackViewScrollY - y;
                COLORREF c = RGB(192, 192, 192);
                if (!(contour->flags & kContourSteady))
                    c = timbre ? TimbreColourAtFrame(contour, frame - startFrame)
                               : ContourDisplayColour(contour);
                // The part before time zero is drawn at a quarter of the strength, 47 instead of
                // 191.
                const int32_t alpha = t < 0 ? 191 / 4 : 191;
                // Each column is filled from the previous row to its own, so steep pitch changes
                // leave no holes: after row 480, a column at 488 covers 480 to 488.
                const int32_t from = previous > 0 ? std::min(previous, q) : q;
                const int32_t to = previous > 0 ? std::max(previous, q) : q;
                // These limits, with j below the width, keep the write inside the pixel array when
                // the row is partly scrolled out.
                for (int32_t r = std::max(from, 0); r <= to && r < lanePane && r < target.height;
                     ++r) {
                    uint32_t& pixel = target.pixels[static_cast<size_t>(r) * target.width + j];
                    pixel = BlendPixel(pixel, c, alpha);
                }
                previous = q;
            }
        }
    }
    g_drawAlpha = 255;
}

void DrawAudioLaneLabel(int32_t track, int32_t rowY, COLORREF colour, const RECT& update,
                        Graphics* surface) {
    const TrackRecord* record = LaneTrackOrNull(track);
    if (!record) return;
    const int32_t y0 = rowY - g_trackViewScrollY;
    const int32_t edge = static_cast<int32_t>(TimeOriginX() + g_trackViewScrollX);
    // The selected-track marker is drawn after this is set; the column edge is kept as a window x,
    // whereas x below is relative to the bitmap.
    g_labelColumnRight = static_cast<int32_t>(edge - g_trackViewScrollX);
    if (g_trackSelected[track]) DrawSelectedTrackMarker(track, surface, update, colour);
    g_drawColour = colour;
    const int32_t x = LaneBitmapX(edge, update);
    Draw_MoveTo(x, -(y0 + 4), nullptr);
    Draw_LineTo(x, -(y0 + 117), 0, 0, nullptr);
    DrawTrackNameLabel(record->name, x - 3, y0 + 64,
                       static_cast<int32_t>(edge - 7 - g_trackViewScrollX), colour);
}
