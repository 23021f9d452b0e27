// Small pieces the notation strip, its header and the engraving share.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/globals.h"
#include "model/records.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/drawing/primitives.h"
#include "render/render.h"
#include "trackview/time_grid.h"
#include "trackview/view_layout.h"

namespace notation_strip {

constexpr COLORREF kGrey = RGB(128, 128, 128);
constexpr COLORREF kSelectedBar = RGB(60, 110, 255);
constexpr int kMusicFontSize = 864;

inline int32_t RoundHalfUp(double value) {
    return static_cast<int32_t>(std::floor(value + 0.5));
}

// Buffer x of a time of track: originX (A - R) + round(S x d(t)).
inline int32_t TimeX(int32_t originX, int32_t track, double seconds) {
    return originX + RoundHalfUp(ViewPixelsPerSecond() * MapTimeToCurrentGrid(track, seconds));
}

inline uint32_t BarCountOf(const TrackRecord& record) {
    return record.barCount < static_cast<uint32_t>(kMaxBars) ? record.barCount : kMaxBars;
}
inline double BarStart(const TrackRecord& record, uint32_t bar) {
    return bar == 0 ? record.barOrigin : record.barEnd[bar - 1];
}
// The rhythm pass gave up on the bar.
inline bool BarGivenUp(const TrackRecord& record, uint32_t bar) {
    if (bar >= BarCountOf(record)) return false;
    const double mark = record.barMark[bar];
    return mark == -1.0 || mark <= -2.0;
}

// A 1-px line with round ends between window points, in colour.
inline void StripLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour,
                      Graphics* surface) {
    g_drawColour = colour;
    Draw_MoveTo(x1, -y1, surface);
    Draw_LineTo(x2, -y2, 1, kCapsRound, surface);
}
// A filled rectangle with its top left at window (x, top).
inline void StripBox(int32_t x, int32_t top, int32_t width, int32_t height, COLORREF colour,
                     Graphics* surface) {
    g_drawColour = colour;
    Plot_FilledRectangle(x, -top, width, -height, surface);
}

// The music font selected on g_hdcCurrent with the glyph settings and the
// colour; everything is put back when it goes.  font() is null when the face
// could not be made.
class MusicFontScope {
public:
    explicit MusicFontScope(COLORREF colour) {
        Glyph_InitTable();
        dc_ = g_hdcCurrent;
        font_ = Font_Create(dc_, u"Glyphora", kMusicFontSize, 0, 0, false, false);
        previousColour_ = g_drawColour;
        if (!font_) return;
        previousFont_ = SelectObject(dc_, font_);
        previousText_ = SetTextColor(dc_, colour);
        previousMode_ = SetBkMode(dc_, TRANSPARENT);
        previousAlign_ = SetTextAlign(dc_, TA_BASELINE | TA_LEFT);
        g_drawColour = colour;
    }
    ~MusicFontScope() {
        g_drawColour = previousColour_;
        if (!font_) return;
        SetTextAlign(dc_, previousAlign_);
        SetBkMode(dc_, previousMode_);
        SetTextColor(dc_, previousText_);
        SelectObject(dc_, previousFont_);
        DeleteObject(font_);
    }
    MusicFontScope(const MusicFontScope&) = delete;
    MusicFontScope& operator=(const MusicFontScope&) = delete;
    HFONT font() const { return font_; }
    void Colour(COLORREF colour) const {
        if (font_) SetTextColor(dc_, colour);
    }

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ previousFont_ = nullptr;
    COLORREF previousText_ = 0;
    COLORREF previousColour_ = 0;
    int previousMode_ = 0;
    UINT previousAlign_ = 0;
};

inline void DrawGlyph(const char* name, int32_t x, int32_t y) {
    Glyph_Draw(Glyph_Find(name), x, y);
}

}  // namespace notation_strip
