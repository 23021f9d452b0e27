/*
 * Draws the brace, track marker, bar numbers and track names of the track lanes, and works out the
 * capacity of a lane's note table and the length of the reference track. The shapes go through
 * GDI+ to the caller's surface and leave failures in its lastStatus. The texts go through GDI to
 * g_hdcCurrent, which must be set beforehand. Both texts are framed by SelectLabelFont and
 * ReleaseLabelFont, with measuring and drawing in between.
 */
#include <algorithm>
#include <cstdio>

#include "app/track_part.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/drawing/surface.h"
#include "render/render.h"
#include "score/score_session.h"
#include "trackview/lane_drawing.h"
#include "trackview/lane_geometry.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"

namespace {

// Outline of the brace in units: x = u x width, y = v x half height.
struct BracePoint {
    float u, v;
};
constexpr BracePoint kBraceOutline[16] = {
    {-0.21506f, 0.00485f}, {0.13008f, 0.31122f},   {-0.388f, 0.63138f},    {0.0f, 1.0f},
    {0.0f, 0.98621f},      {-0.28144f, 0.63772f},  {0.07119f, 0.26277f},   {-0.20164f, 0.0f},
    {0.07119f, -0.26277f}, {-0.28144f, -0.63772f}, {0.0f, -0.98621f},      {0.0f, -1.0f},
    {-0.388f, -0.63138f},  {0.13008f, -0.31122f},  {-0.21506f, -0.00485f}, {-0.21506f, 0.00485f},
};

void SetShapeSmoothing(Graphics* surface) {
    GdipSetSmoothingMode(surface->nativeGraphics,
                         g_drawSmoothLines ? SmoothingModeAntiAlias : SmoothingModeNone);
}

// Stores failures only, so a later success cannot wipe out an earlier error; of several failures
// the last one stays.
void NoteStatus(Graphics* surface, GpStatus status) {
    if (status != Ok) surface->lastStatus = status;
}

// Needs a terminated, non-null string; FitTrackName replaces a null name before it gets here.
int LabelTextLength(const WCHAR* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// The width holds for the font selected in g_hdcCurrent at that moment, so call it between
// SelectLabelFont and ReleaseLabelFont.
int32_t MeasureOnCurrentDc(const WCHAR* text, int length) {
    SIZE size = {};
    GetTextExtentPoint32W(g_hdcCurrent, text, length, &size);
    return size.cx;
}

// Truncates to fit: with a capacity of 16 at most 15 characters are copied, and the terminator
// follows them. The capacity must be at least 1.
void CopyLabelText(const WCHAR* from, int length, WCHAR* out, int capacity) {
    const int n = std::min(length, capacity - 1);
    for (int i = 0; i < n; ++i) out[i] = from[i];
    out[n] = 0;
}

// Selects a text font and the label's text settings; null when the font
// cannot be made.
HFONT SelectLabelFont(int style, COLORREF colour, HGDIOBJ* previous) {
    HFONT font = Font_Create(g_hdcCurrent, u"Times New Roman", 140, 0, style, false, false);
    // *previous is still unset here, so a caller that gets null must return without calling
    // ReleaseLabelFont.
    if (!font) return nullptr;
    *previous = SelectObject(g_hdcCurrent, font);
    SetTextColor(g_hdcCurrent, colour);
    SetBkMode(g_hdcCurrent, TRANSPARENT);
    SetTextAlign(g_hdcCurrent, TA_LEFT | TA_BASELINE);
    return font;
}

void ReleaseLabelFont(HFONT font, HGDIOBJ previous) {
    // A font cannot be deleted properly while a DC has it selected, so the previous one goes back
    // first. Colour, background mode and alignment keep the label's settings.
    SelectObject(g_hdcCurrent, previous);
    DeleteObject(font);
}

}  // namespace

void DrawGrandStaffBrace(int32_t x, int32_t y, bool wide, COLORREF colour, Graphics* surface,
                         double height) {
    if (!surface || !surface->nativeGraphics) return;
    const double w = wide ? 80.0 : 50.0;
    GpPointF p[16];
    for (int i = 0; i < 16; ++i) {
        // Points 4 to 10 are the second edge, moved one pixel right to thicken the brace. For a
        // wide one, point 0 lies 0.80 right of x and point 7 lies 2.87, so the waist is about 2
        // pixels instead of 1.
        p[i].X = static_cast<REAL>(x + 18 + kBraceOutline[i].u * w + (i >= 4 && i <= 10 ? 1 : 0));
        // y is the vertical centre. A height of 260 gives 59 * 2.21 = 130.39, so the tips lie
        // about 130 pixels above and below it.
        p[i].Y = static_cast<REAL>(y + kBraceOutline[i].v * 59.0 * height * 2.21 / 260.0);
    }
    g_drawAlpha = 255;
    SetShapeSmoothing(surface);
    GpPath* path = nullptr;
    GpStatus status = GdipCreatePath(FillModeAlternate, &path);
    NoteStatus(surface, status);
    if (status != Ok) return;
    auto bezier = [&](int a) {
        NoteStatus(surface, GdipAddPathBezier(path, p[a].X, p[a].Y, p[a + 1].X, p[a + 1].Y,
                                              p[a + 2].X, p[a + 2].Y, p[a + 3].X, p[a + 3].Y));
    };
    auto line = [&](int a, int b) {
        NoteStatus(surface, GdipAddPathLine(path, p[a].X, p[a].Y, p[b].X, p[b].Y));
    };
    // The order traces one closed outline: middle to bottom tip, back up the other edge through
    // point 7 to the top tip, then down to the start. GDI+ joins segments in the order they are
    // added, so swapping calls would cross the shape.
    bezier(0);
    line(3, 4);
    bezier(4);
    bezier(7);
    line(10, 11);
    bezier(11);
    line(14, 15);
    NoteStatus(surface, GdipClosePathFigure(path));
    const ARGB argb = MakeDrawColourFromRgb(colour, 255);
    GpSolidFill* brush = nullptr;
    if ((status = GdipCreateSolidFill(argb, &brush)) == Ok) {
        NoteStatus(surface, GdipFillPath(surface->nativeGraphics, brush, path));
        GdipDeleteBrush(brush);
    } else {
        NoteStatus(surface, status);
    }
    GpPen* pen = nullptr;
    if ((status = GdipCreatePen1(argb, 1.0f, UnitPixel, &pen)) == Ok) {
        NoteStatus(surface, GdipDrawPath(surface->nativeGraphics, pen, path));
        GdipDeletePen(pen);
    } else {
        NoteStatus(surface, status);
    }
    GdipDeletePath(path);
}

void DrawSelectedTrackMarker(int32_t track, Graphics* surface, const RECT& update,
                             COLORREF colour) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    if (!surface || !surface->nativeGraphics) return;
    const TrackRecord& record = g_tracks[track];
    // One note list gives (120 - 60) / 2 = 30 and two give 90, so each further list moves the
    // marker down by 60.
    const int32_t c = (record.flags & kTrackAudioNotes) ? 0 : (record.noteListCount * 120 - 60) / 2;
    const float yc = static_cast<float>(LaneTop(track) + c - g_trackViewScrollY);
    // Subtracting the rounded scroll leaves only its fraction, which pins the marker near the left
    // edge. With update.left at 0, a scroll of 10.4 gives 6.4, cut to 6, and 10.7 gives 5.7, cut
    // to 5.
    const float x = static_cast<float>(static_cast<int32_t>(
        6 + g_trackViewScrollX - static_cast<int32_t>(g_trackViewScrollX + 0.5f) - update.left));
    g_drawAlpha = 255;
    SetShapeSmoothing(surface);
    const GpPointF outline[3] = {{x, yc + 53}, {x + 40, yc + 65}, {x, yc + 77}};
    GpPen* pen = nullptr;
    GpStatus status = GdipCreatePen1(MakeDrawColourFromRgb(colour, 255), 1.0f, UnitPixel, &pen);
    if (status == Ok) {
        NoteStatus(surface, GdipDrawPolygon(surface->nativeGraphics, pen, outline, 3));
        GdipDeletePen(pen);
    } else {
        NoteStatus(surface, status);
    }
    // The fill is inset and has a fixed colour; the colour parameter affects the outline only.
    const GpPointF inner[3] = {{x + 1, yc + 55}, {x + 37, yc + 65}, {x + 1, yc + 75}};
    GpSolidFill* brush = nullptr;
    status = GdipCreateSolidFill(MakeDrawColour(60, 110, 255, 255), &brush);
    if (status == Ok) {
        NoteStatus(surface,
                   GdipFillPolygon(surface->nativeGraphics, brush, inner, 3, FillModeAlternate));
        GdipDeleteBrush(brush);
    } else {
        NoteStatus(surface, status);
    }
}

void DrawBarNumber(int32_t x, int32_t y, COLORREF colour, int32_t number) {
    HGDIOBJ previous = nullptr;
    HFONT font = SelectLabelFont(kFontItalic, colour, &previous);
    if (!font) return;
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", number);
    WCHAR text[16];
    // Running to i == n copies the terminator as well. The longest value, -2147483648, needs 11
    // characters, so 16 are enough.
    for (int i = 0; i <= n; ++i) text[i] = static_cast<WCHAR>(digits[i]);
    TextOutChecked(g_hdcCurrent, x, y, text, n);
    ReleaseLabelFont(font, previous);
}

// Tries the full name, then the one from TranslateInstrumentName, then the full name cut ever
// shorter with a period. If nothing fits, out keeps the last form tried, so the result can be
// wider than maxWidth. A null name counts as empty.
void FitTrackName(const WCHAR* name, int32_t maxWidth, int32_t (*measure)(const WCHAR*, int),
                  WCHAR* out, int capacity) {
    constexpr int kNameBuffer = 256;
    WCHAR full[kNameBuffer];
    CopyLabelText(name ? name : u"", name ? LabelTextLength(name) : 0, full, kNameBuffer);
    const int length = LabelTextLength(full);
    CopyLabelText(full, length, out, capacity);
    if (measure(out, LabelTextLength(out)) <= maxWidth) return;
    const WCHAR* shortName = TranslateInstrumentName(full);
    if (shortName) {
        CopyLabelText(shortName, LabelTextLength(shortName), out, capacity);
        if (measure(out, LabelTextLength(out)) <= maxWidth) return;
    }
    for (int i = length - 1; i >= 1; --i) {
        // "Alto Sax" is cut to "Alto Sa.", "Alto S." and then "Alto.", because i = 5 would put the
        // period after a space.
        if (full[i - 1] == u' ' || full[i - 1] == u'.') continue;
        WCHAR cut[kNameBuffer + 1];
        CopyLabelText(full, i, cut, kNameBuffer);
        cut[i] = u'.';
        cut[i + 1] = 0;
        CopyLabelText(cut, i + 1, out, capacity);
        if (measure(out, LabelTextLength(out)) <= maxWidth) return;
    }
}

void DrawTrackNameLabel(const WCHAR* name, int32_t rightX, int32_t baselineY, int32_t maxWidth,
                        COLORREF colour) {
    HGDIOBJ previous = nullptr;
    HFONT font = SelectLabelFont(0, colour, &previous);
    if (!font) return;
    WCHAR text[260];
    FitTrackName(name, maxWidth, MeasureOnCurrentDc, text, 260);
    const int length = LabelTextLength(text);
    // The DC aligns text left, so the start is set back by the measured width: 60 pixels ending at
    // 200 start at 140.
    TextOutChecked(g_hdcCurrent, rightX - MeasureOnCurrentDc(text, length), baselineY, text,
                   length);
    ReleaseLabelFont(font, previous);
}

// Sized for the fullest single lane, not for all lanes together. The caller owns the array and
// must release it with delete[]; capacity may be null.
StripEntry* BuildLaneNoteTable(uint32_t* capacity) {
    int64_t largest = 0;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const TrackRecord& record = g_tracks[t];
        const NoteList& list = record.noteLists[0];
        for (int s = 0; s < record.noteListCount; ++s) {
            int64_t sum = 0;
            for (uint32_t n = 0; n < list.count; ++n) {
                const NoteRecord& note = list.notes[n];
                // Notes of all lists are read from noteLists[0] and told apart by listIndex, hence
                // one pass per list. Shown notes with 1, 2 and 1 rhythm parts add up to 4.
                if (note.listIndex != s || note.notationPartCount == -1) continue;
                if (!IsNoteShown(&note, static_cast<int32_t>(t), -1)) continue;
                if (note.rhythmPartCount > 0) sum += note.rhythmPartCount;
            }
            largest = std::max(largest, sum);
        }
    }
    // Without notes there is still room for one entry.
    const uint32_t room = static_cast<uint32_t>(std::max<int64_t>(1, largest));
    if (capacity) *capacity = room;
    return new StripEntry[room];
}

float ReferenceTrackDisplayLength() {
    if (g_trackCount == 0) return 0.0f;
    uint32_t r = FindReferenceTrack();
    // An index out of range falls back to the current track, and if that is invalid too the length
    // is 0.
    if (r >= g_trackCount) {
        if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
            return 0.0f;
        r = static_cast<uint32_t>(g_currentTrack);
    }
    const TrackRecord& record = g_tracks[r];
    const uint32_t bars = std::min<uint32_t>(record.barCount, kMaxBars);
    // The check for bars keeps bars - 1 from wrapping below zero. Otherwise the length comes from
    // the frames: 1000 frames of 0.01 seconds give 10.
    if (g_noteMode == kNoteModeTranscription && bars > 0)
        return static_cast<float>(
            MapTimeToCurrentGrid(static_cast<int32_t>(r), record.barEnd[bars - 1]));
    if (record.frameCount == 0) return 0.0f;
    return static_cast<float>(record.frameCount * record.secondsPerFrame);
}
