/*
 * Paints the black status strip along the bottom of the track view, and separately draws single
 * note-value symbols. DrawTimeRuler renders the strip into a memory bitmap and copies it to the
 * view in one step. Within it, DrawStatusStripContent draws the large texts and the tuning
 * indicator, then switches font for the small texts. An empty g_readoutStatus selects the visible
 * time range and bars; otherwise the readout globals are shown.
 */
#include "trackview/status_strip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/waveview_paint.h"

namespace {

constexpr int32_t kStripBaseline = 22;
constexpr COLORREF kStripLarge = RGB(0, 255, 0);
constexpr COLORREF kStripSeparator = RGB(255, 255, 255);
constexpr COLORREF kStripSmall = RGB(255, 255, 255);
constexpr COLORREF kStripWarning = RGB(255, 0, 0);
constexpr COLORREF kSegmentOff = RGB(128, 0, 0);
constexpr COLORREF kSegmentLit = RGB(255, 0, 0);

int StripTextLength(const WCHAR* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

// Draws text at (x, baseline) and returns the x just past it.
int32_t DrawStripText(HDC dc, int32_t x, const WCHAR* text, COLORREF colour) {
    const int n = StripTextLength(text);
    SetTextColor(dc, colour);
    TextOutChecked(dc, x, kStripBaseline, text, n);
    SIZE size = {};
    // Empty text is not measured, so size stays zero and the x returned is the x passed in.
    if (n > 0) GetTextExtentPoint32W(dc, text, n, &size);
    return x + size.cx;
}

void FillStripRect(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = {x, y, x + w, y + h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void LoadStripText(UINT id, WCHAR* out, int capacity) {
    // The buffer is terminated first so that it reads as an empty string if the load writes
    // nothing.
    out[0] = 0;
    LoadStringW(g_hInstance, id, out, capacity);
}

bool NoteModeTranscription() {
    return (g_noteMode & kNoteModeTranscription) != 0;
}

void DrawLargeTexts(HDC dc) {
    WCHAR separator[16];
    if (g_readoutStatus[0] == 0) {
        WCHAR start[64], end[64];
        FormatMinSec(start, g_visibleTimeStart);
        FormatMinSec(end, g_visibleTimeEnd);
        LoadStripText(10299, separator, 16);
        // Each call returns the end of its text, so the separator and end time follow the start
        // time with 2-pixel gaps, whatever its length.
        int32_t x = DrawStripText(dc, 150, start, kStripLarge);
        x = DrawStripText(dc, x + 2, separator, kStripSeparator);
        DrawStripText(dc, x + 2, end, kStripLarge);
    } else {
        int32_t x = DrawStripText(dc, 150, g_readoutTime, kStripLarge);
        if (g_readoutExtra[0]) {
            const bool capturing =
                g_isOpeningAudio || g_isRecording || g_midiRecording || g_pluginFeeding.load();
            LoadStripText(capturing ? 10329 : 10299, separator, 16);
            x = DrawStripText(dc, x + 2, separator, kStripSeparator);
            DrawStripText(dc, x + 2, g_readoutExtra, kStripLarge);
        }
    }
    DrawStripText(dc, 344, g_readoutPitchName, kStripLarge);
}

void DrawTuningIndicator(HDC dc) {
    // Two groups of five segments leave a gap around the centre mark at 509: the left group ends
    // at 498 + 8 = 506 and the right one starts at 454 + 60 = 514.
    for (int i = 0; i < 10; ++i)
        FillStripRect(dc, (i < 5 ? 450 : 454) + 12 * i, 6, 8, 16, kSegmentOff);
    FillStripRect(dc, 509, 4, 2, 20, kStripSmall);
    const bool shown =
        g_currentNote >= 0 || (IsPlaying() && !ShouldLoopPlayback(false) && !IsAudioBusy());
    // A zero frequency or pitch leaves nothing to compare, so the segments stay unlit.
    if (!shown || g_readoutFrequency == 0 || g_readoutPitch == 0) return;
    const int32_t n = TuningSegments(g_readoutFrequency, g_readoutPitch);
    // Lit segments cover the unlit ones from the centre outwards, to the right when sharp and to
    // the left when flat. A result of -2 lights those at 498 and 486.
    for (int32_t i = 0; i < std::abs(n); ++i)
        FillStripRect(dc, n > 0 ? 514 + 12 * i : 498 - 12 * i, 6, 8, 16, kSegmentLit);
}

void DrawSmallTexts(HDC dc) {
    WCHAR text[160];
    if (NoteModeTranscription()) {
        _snwprintf(text, 160, u"%d BPM", TempoFromFirstBarredTrack());
        DrawStripText(dc, 586, text, kStripSmall);
    }
    if (g_readoutStatus[0] == 0) {
        LoadStripText(11509, text, 160);
        DrawStripText(dc, 6, text, kStripSmall);
        if (NoteModeTranscription()) {
            WCHAR bars[32];
            LoadStripText(11510, bars, 32);
            const int32_t first =
                std::max(1, static_cast<int32_t>(TimeToBar(g_visibleTimeStart)) + 1);
            const int32_t last = std::max(1, static_cast<int32_t>(TimeToBar(g_visibleTimeEnd)) + 1);
            _snwprintf(text, 160, u"%s%d-%d", bars, first, last);
            DrawStripText(dc, 340, text, kStripSmall);
        }
        return;
    }
    DrawStripText(dc, 6, g_readoutStatus, kStripSmall);
    DrawStripText(dc, 392, g_readoutFrequencyText, kStripSmall);
    if (!g_isRecording) return;
    const float buffered = RecordingBufferedSeconds();
    const float load = RecordingProcessorLoad();
    // The warning needs a full second of buffered audio or a load of 0.9. Written as a negated
    // test, it also stays hidden if both values are NaN.
    if (!(buffered >= 1.0f || load >= 0.9f)) return;
    WCHAR processor[32];
    LoadStripText(10331, processor, 32);
    if (buffered >= 1.0f) {
        WCHAR bufferedText[32];
        LoadStripText(10330, bufferedText, 32);
        // The limit of 150 in a 160-character buffer keeps room for the percent sign and
        // terminator added below. A load of 0.95 is printed as 95.
        _snwprintf(text, 150, u"%s %.1fs  %s %.0f", bufferedText, static_cast<double>(buffered),
                   processor, static_cast<double>(load) * 100.0);
    } else {
        _snwprintf(text, 150, u"%s %.0f", processor, static_cast<double>(load) * 100.0);
    }
    const int n = StripTextLength(text);
    text[n] = u'%';
    text[n + 1] = 0;
    DrawStripText(dc, 662, text, kStripWarning);
}

}  // namespace

// Returns -5..5 segments, negative when flat. Pitch 69 expects 13.75 * 2^5 = 440 Hz. Deviations up
// to about 3.18 Hz there give 0, and the scale reaches five segments at about 12.7 Hz before
// rounding. So 446 Hz gives 6 * 5 / 12.7 + 0.5 = 2.86, cut to 2. The cap matches the five segments
// on each side of the indicator.
int32_t TuningSegments(double frequency, int32_t pitch) {
    const double expected = 13.75 * std::pow(2.0, (pitch - 9) / 12.0);
    const double off = std::fabs(frequency - expected);
    if (off <= expected / 138.53723) return 0;
    const int32_t n = std::min(5, static_cast<int32_t>(off * 5.0 / (expected / 34.634308) + 0.5));
    return frequency > expected ? n : -n;
}

void DrawStatusStripContent(HDC dc, int32_t width) {
    FillStripRect(dc, 0, 0, width, kStatusStripHeight, RGB(0, 0, 0));
    // Both fonts are created up front, but the large one must be selected first: the large texts
    // use it, and oldFont keeps the font the DC came with.
    HFONT large = Font_Create(dc, u"Arial", 180, 0, kFontBold, false, false);
    HFONT small = Font_Create(dc, u"Arial", 120, 0, kFontBold, false, false);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    HGDIOBJ oldFont = large ? SelectObject(dc, large) : nullptr;
    DrawLargeTexts(dc);
    DrawTuningIndicator(dc);
    if (small) SelectObject(dc, small);
    DrawSmallTexts(dc);
    if (oldFont) SelectObject(dc, oldFont);
    if (large) DeleteObject(large);
    if (small) DeleteObject(small);
}

void DrawTimeRuler() {
    RECT client = {};
    GetClientRect(g_hwndWaveview, &client);
    const int32_t width = client.right - client.left + 1;
    HDC target = g_hdcCurrent;
    HDC dc = CreateCompatibleDC(target);
    if (!dc) return;
    BITMAPINFO info = {};
    // The negative height makes the bitmap top-down, so row 0 is the strip's top; 40 is the size
    // of the header structure.
    info.bmiHeader = {40, width, -kStatusStripHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = bitmap && bits ? SelectObject(dc, bitmap) : nullptr;
    // Failures leave here before g_hdcCurrent is changed, so only the bitmap and DC need
    // releasing.
    if (!previous || previous == HGDI_ERROR) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(dc);
        return;
    }
    // The global is pointed at the memory DC so that helpers which draw through g_hdcCurrent land
    // in the bitmap too. It must be set back before the DC is deleted.
    g_hdcCurrent = dc;
    DrawStatusStripContent(dc, width);

    BitBlt(target, 0, client.bottom - kStatusStripHeight, width, kStatusStripHeight, dc, 0, 0,
           SRCCOPY);
    g_hdcCurrent = target;
    // GDI does not delete a bitmap that is still selected, so the old one goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Kinds 0..4 are filled heads with five down to one flags, 5 a filled head without a flag, 6 an
// open head with a stem, and 7 and 8 stemless. The result is the symbol's width, worked out even
// when the font cannot be created.
int32_t DrawNoteValueGlyph(int32_t kind, int32_t x, int32_t size, int32_t y, int32_t stemLength,
                           COLORREF colour, Graphics* graphics) {
    struct ValueGlyph {
        const char* head;
        const char* flag;
        int32_t flagOffset;  // subtracted from the stem length
        int32_t headWidth;   // eighths of size
    };
    static constexpr ValueGlyph kGlyphs[9] = {
        {"chead", "flagu5", 5, 9},  {"chead", "flagu4", 8, 9},  {"chead", "flagu3", 11, 9},
        {"chead", "flagu2", 14, 9}, {"chead", "flagu1", 17, 9}, {"chead", nullptr, 0, 9},
        {"mhead", nullptr, 0, 9},   {"sbhead", nullptr, 0, 11}, {"bhead", nullptr, 0, 15},
    };
    kind = std::clamp(kind, 0, 8);
    const ValueGlyph& glyph = kGlyphs[kind];
    HDC dc = g_hdcCurrent;
    HFONT font = Font_Create(dc, u"Glyphora", size * 100, size * 100, 0, false, false);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const COLORREF oldColour = SetTextColor(dc, colour);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    if (font) Glyph_Draw(Glyph_Find(glyph.head), x + 1, y + 1);

    // Lengths are in eighths of size. With x 10, size 8 and a head width of 9, m is 10 + 9 + 0.5 =
    // 19.5 and the stem stands at 19.
    const double m = x + glyph.headWidth * size / 8.0 + 0.5;
    const int32_t stemX = static_cast<int32_t>(m);
    if (kind <= 6) {
        // With y 100, size 8 and a stem length of 28, the stem runs from 99 up to 71.
        const int32_t top = static_cast<int32_t>(y - (stemLength * size / 8.0 + 0.5));
        const int32_t bottom = static_cast<int32_t>(y - 0.5);
        bool drawn = false;
        if (graphics && graphics->nativeGraphics) {
            GpPen* pen = nullptr;
            const COLORREF c = colour;
            // COLORREF keeps red in the low byte while GDI+ expects ARGB, so the channels are
            // reordered and full alpha is added.
            if (GdipCreatePen1(
                    0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c), 1.0f,
                    UnitPixel, &pen) == Ok) {
                GdipSetPenStartCap(pen, LineCapRound);
                GdipSetPenEndCap(pen, LineCapRound);
                drawn =
                    GdipDrawLineI(graphics->nativeGraphics, pen, stemX, bottom, stemX, top) == Ok;
                GdipDeletePen(pen);
            }
        }
        // Plain GDI draws the stem when there is no GDI+ surface, or when creating the pen or
        // drawing the line fails.
        if (!drawn) {
            HPEN pen = CreatePen(PS_SOLID, 1, colour);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            MoveToEx(dc, stemX, bottom, nullptr);
            LineTo(dc, stemX, top);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
    }
    const bool flagged = glyph.flag != nullptr;
    // The flag hangs from the stem's upper end. For kind 4, offset 17 and stem length 28 leave 11
    // units, so at size 8 and y 100 its baseline is 88.
    if (flagged && font)
        Glyph_Draw(Glyph_Find(glyph.flag), stemX,
                   static_cast<int32_t>(y - ((stemLength - glyph.flagOffset) * size / 8.0 + 0.5)));

    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColour);
    if (oldFont) SelectObject(dc, oldFont);
    if (font) DeleteObject(font);
    // A flag adds 7 pixels at any size: the head above gives 10 unflagged and 17 flagged.
    return static_cast<int32_t>((flagged ? m + 7 : m) - x + 1);
}
