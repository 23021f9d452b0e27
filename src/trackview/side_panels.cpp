/*
 * Draws the panels laid over the wave view and turns hovering and clicks on them into selection,
 * instrument and rhythm changes. Drawing records where the instrument rows and sliders lie in
 * g_waveviewHitRects, HoverSidePanels tests the pointer against those rectangles and sets the
 * hover globals, and ApplySidePanelClick acts on the globals without looking at coordinates. A
 * panel must therefore be drawn before it can be hovered, and hovered before a click reaches it.
 * Drawing reads the same globals for its highlights, so a changed hover needs a repaint to show.
 */
#include "trackview/side_panels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/track_part.h"
#include "app/view_buttons.h"
#include "devices/audio_state.h"
#include "engine/instrument_assignment.h"
#include "engine/instrument_types.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/selection.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "trackview/selection_range.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "unicode/utils/message.h"

// Instrument ids in row order from top to bottom. Drawing and hit testing both index this table,
// so a reordering keeps them in step.
const uint16_t kPanelInstrumentIds[kPanelInstrumentRows] = {0,  9,  11, 12, 10, 3,
                                                            13, 14, 4,  6,  7,  1};
// Holds an instrument id, not a row number; -1 when no row is hovered.
int32_t g_hoverPanelInstrument = -1;
int32_t g_hoverSlider = -1;
// Keeps its last value when the pointer leaves the sliders, so it means something just while
// g_hoverSlider is 0 or 1.
int32_t g_hoverSliderValue = 0;
uint8_t g_hoverPanelMarker = 0;
uint8_t g_hoverPanelName = 0;
int32_t g_minimumDurationStep = 0;

namespace {

// Twelve rows of 14 pixels make 168, the height of the rectangle DrawInstrumentPanel records.
constexpr int32_t kRowHeight = 14;
// Width of the strip left of the names. A click there selects notes, one on the name assigns or
// switches the instrument.
constexpr int32_t kMarkerZone = 16;
// The recorded row rectangle is 82 pixels wide, so within it everything right of the marker strip
// counts as name.
constexpr int32_t kNameZoneEnd = 98;
constexpr int32_t kSliderHeight = 244;
// Offset and length of the slider's travel below the panel's top: from 34 to 210 pixels.
constexpr int32_t kTrackTop = 34;
constexpr int32_t kTrackLength = 176;
constexpr uint16_t kUnsetInstrument = 0xFFFF;
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kMarkerGrey = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kSymbolGrey = RGB(0x80, 0x80, 0x80);

// GDI+ wants red in the higher byte and COLORREF keeps it in the lowest, so the channels are
// reordered: RGB(0x10, 0x20, 0x30) with alpha 0xFF becomes 0xFF102030.
uint32_t PanelArgb(uint8_t alpha, COLORREF colour) {
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(GetRValue(colour)) << 16 |
           static_cast<uint32_t>(GetGValue(colour)) << 8 | GetBValue(colour);
}

// 0xC0 is about three quarters opaque.
uint8_t PanelTranslucent() {
    return g_translucentDrawing ? 0xC0 : 0xFF;
}

void PanelSmoothing(Graphics* graphics) {
    if (graphics && graphics->nativeGraphics)
        GdipSetSmoothingMode(graphics->nativeGraphics,
                             g_drawSmoothLines ? SmoothingModeAntiAlias : SmoothingModeNone);
}

// The corners go round the outline in order. A failure is noted in lastStatus, while success
// leaves an earlier error standing; the brush is deleted in both cases.
void PanelQuad(Graphics* graphics, const GpPointF (&corners)[4], uint32_t argb) {
    if (!graphics || !graphics->nativeGraphics) return;
    PanelSmoothing(graphics);
    GpSolidFill* brush = nullptr;
    GpStatus status = GdipCreateSolidFill(argb, &brush);
    if (status == Ok)
        status = GdipFillPolygon(graphics->nativeGraphics, brush, corners, 4, FillModeAlternate);
    if (status != Ok) graphics->lastStatus = status;
    if (brush) GdipDeleteBrush(brush);
}

GpPointF PanelP(int32_t x, int32_t y) {
    return GpPointF{static_cast<float>(x), static_cast<float>(y)};
}

// A filled or outlined rectangle in one colour.
void PanelBox(Graphics* graphics, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb,
              bool filled) {
    if (!graphics || !graphics->nativeGraphics) return;
    GpStatus status = Ok;
    if (filled) {
        GpSolidFill* brush = nullptr;
        status = GdipCreateSolidFill(argb, &brush);
        if (status == Ok) status = GdipFillRectangleI(graphics->nativeGraphics, brush, x, y, w, h);
        if (brush) GdipDeleteBrush(brush);
    } else {
        // GDI+ draws the outline through x + w and y + h, so an outlined box covers one pixel more
        // each way than a filled one of the same size.
        GpPen* pen = nullptr;
        status = GdipCreatePen1(argb, 1.0f, UnitPixel, &pen);
        if (status == Ok) status = GdipDrawRectangleI(graphics->nativeGraphics, pen, x, y, w, h);
        if (pen) GdipDeletePen(pen);
    }
    if (status != Ok) graphics->lastStatus = status;
}

void PanelLine(Graphics* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb) {
    if (!graphics || !graphics->nativeGraphics) return;
    GpPen* pen = nullptr;
    GpStatus status = GdipCreatePen1(argb, 1.0f, UnitPixel, &pen);
    if (status == Ok) status = GdipDrawLineI(graphics->nativeGraphics, pen, x1, y1, x2, y2);
    if (pen) GdipDeletePen(pen);
    if (status != Ok) graphics->lastStatus = status;
}

// GDI text on g_hdcCurrent in a font made for the call.
class PanelTextOut {
public:
    // Saves each setting of the device context it changes, for the destructor to restore. Without
    // g_hdcCurrent the object stays empty and its methods do nothing.
    PanelTextOut(const WCHAR* face, int tenthsOfPoint, int style) {
        dc_ = g_hdcCurrent;
        if (!dc_) return;
        font_ = Font_Create(dc_, face, tenthsOfPoint, 0, style, false, false);
        if (font_) old_ = SelectObject(dc_, font_);
        mode_ = SetBkMode(dc_, TRANSPARENT);
        align_ = SetTextAlign(dc_, TA_LEFT | TA_TOP);
        colour_ = GetTextColor(dc_);
    }
    ~PanelTextOut() {
        if (!dc_) return;
        SetTextColor(dc_, colour_);
        SetTextAlign(dc_, align_);
        SetBkMode(dc_, mode_);
        // The old font has to be selected back first, since GDI does not delete a font properly
        // while it is selected.
        if (old_) SelectObject(dc_, old_);
        if (font_) DeleteObject(font_);
    }
    PanelTextOut(const PanelTextOut&) = delete;
    PanelTextOut& operator=(const PanelTextOut&) = delete;

    void Draw(int32_t x, int32_t y, const WCHAR* text, COLORREF colour) {
        if (!dc_ || !text) return;
        SetTextColor(dc_, colour);
        TextOutW(dc_, x, y, text, static_cast<int>(std::u16string_view(text).size()));
    }
    // Measures in this object's font, so that a caller can size a background before drawing the
    // text; 0 without a device context or text.
    int32_t Width(const WCHAR* text) {
        SIZE size{};
        if (dc_ && text)
            GetTextExtentPoint32W(dc_, text, static_cast<int>(std::u16string_view(text).size()),
                                  &size);
        return size.cx;
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
    int mode_ = 0;
    UINT align_ = 0;
    COLORREF colour_ = 0;
};

// A rectangle with left and right both -1 stands for a part that is not on screen.
bool PanelRectSet(const RECT& r) {
    return !(r.left == -1 && r.right == -1);
}

// The instrument of a note's first chord entry (an unset one counts as 0).
int32_t PanelNoteInstrument(const NoteRecord& note) {
    if (note.chordCount == 0 || !note.chord[0].contour) return 0;
    const uint16_t id = note.chord[0].contour->candidates[0].instrumentId;
    return id == kUnsetInstrument ? 0 : id;
}

const TrackRecord* PanelCurrentTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

// -1 without a usable current note. No panel row has that id, so no row is then drawn as current.
int32_t PanelCurrentNoteInstrument() {
    const TrackRecord* track = PanelCurrentTrack();
    if (!track || g_currentNote < 0) return -1;
    const NoteList& list = track->noteLists[0];
    if (!list.notes || static_cast<uint32_t>(g_currentNote) >= list.count) return -1;
    return PanelNoteInstrument(list.notes[g_currentNote]);
}

// In this case HoverSidePanels ignores slider 1.
bool PanelSingleAudioTrack() {
    return g_trackCount == 1 && (g_tracks[0].flags & kTrackAudioNotes) != 0;
}

void PanelRecalculateAfterSliderClick() {
    const TrackRecord* track = PanelCurrentTrack();
    // The current track alone decides for all tracks: bars are continued or detected anew just
    // while it is not marked as edited.
    const BOOL toEnd = track && !(track->flags & kTrackEdited) ? TRUE : FALSE;
    RecalculateRhythmAllTracks(toEnd);
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

}  // namespace

// Anchored at its lower right corner. The upper edge slopes from 245 pixels above bottomY at the
// right to 192 at the left; the rows start lower, at 180.
void DrawInstrumentPanel(int32_t rightX, int32_t bottomY, Graphics* graphics) {
    PanelQuad(graphics,
              {PanelP(rightX - 106, bottomY + 1), PanelP(rightX + 1, bottomY + 1),
               PanelP(rightX + 1, bottomY - 245), PanelP(rightX - 106, bottomY - 192)},
              PanelArgb(PanelTranslucent(), RGB(0, 0, 0)));
    const int32_t left = rightX - 94, top = bottomY - 180;
    // HoverSidePanels finds the row from this rectangle, so its top and kRowHeight must match the
    // drawing loop below.
    g_waveviewHitRects[kPanelRowsRect] = RECT{left, top, rightX - 12, bottomY - 12};
    const int32_t current = PanelCurrentNoteInstrument();
    for (int row = 0; row < kPanelInstrumentRows; ++row) {
        const uint16_t id = kPanelInstrumentIds[row];
        WCHAR text[64] = {};
        // An id beyond the table gets no type and falls through to the numbered name.
        const InstrumentType* type = id < kInstrumentTypeSlots ? g_instrumentTypes[id] : nullptr;
        if (id == 0)
            std::u16string_view(u"Unset").copy(text, 63);
        else if (type && type->name && type->name[0])
            std::u16string_view(type->name).substr(0, 63).copy(text, 63);
        else
            _snwprintf(text, 64, u"Inst %d", static_cast<int>(id));
        const bool hovered = g_hoverPanelInstrument == id;
        // Bold marks the current note's instrument or a pointer on the marker strip. A pointer on
        // the name just brightens it.
        const bool bold = id == current || (hovered && g_hoverPanelMarker);
        const int32_t y = top + row * kRowHeight;
        // Made anew for each row because the weight can differ; its destructor restores the device
        // context before the next one.
        PanelTextOut font(u"Arial", 100, bold ? kFontBold : 0);
        font.Draw(left + kMarkerZone, y, text,
                  bold || hovered ? kHighlightText : InstrumentColour(id));
        if (hovered) font.Draw(left, y, u">", bold ? kHighlightText : kMarkerGrey);
    }
}

// x is the panel's right edge and y its top. This paints just the dark background, so
// DrawPanelTabs has to follow it or its slider would be covered.
void DrawSliderPanel(int32_t slider, int32_t x, int32_t y, Graphics* graphics) {
    if (slider < 0 || slider > 1) return;
    PanelQuad(graphics,
              {PanelP(x - 24, y - 1), PanelP(x + 1, y - 1), PanelP(x + 1, y + 256),
               PanelP(x - 24, y + 244)},
              PanelArgb(PanelTranslucent(), RGB(0, 0, 0)));
    // One of the two rectangles a slider needs before it can be hovered; DrawPanelTabs records the
    // other.
    g_waveviewHitRects[kPanelSliderArea + slider] = RECT{x - 24, y, x, y + kSliderHeight};
}

void DrawPanelTabs(int32_t slider, int32_t x, int32_t y, int32_t value, Graphics* graphics) {
    if (slider < 0 || slider > 1) return;
    const int32_t maximum = kSliderMaximum[slider];
    value = std::clamp(value, 0, maximum);
    const bool hovered = g_hoverSlider == slider;
    // With translucent drawing a slider stays half faded until the pointer is on it.
    const uint8_t alpha = g_translucentDrawing && !hovered ? 0x80 : 0xFF;
    WCHAR label[96] = {};
    if (hovered) {
        LoadLibraryText(11591 + slider, label, 64);
        if (slider == 0) {
            // Turns the threshold of 0 to 200 into a rounded percentage: 151 gives 75.5 + 0.5 and
            // shows as 76%.
            const int percent = static_cast<int>(g_noteFilterThreshold * 100.0f / 200.0f + 0.5f);
            WCHAR number[16];
            _snwprintf(number, 16, u"%d%%", percent);
            std::u16string text(label);
            text += number;
            // The joined text is cut to 95 characters, which leaves the last element of label for
            // the terminator.
            text.substr(0, 95).copy(label, 95);
            label[std::min<size_t>(text.size(), 95)] = 0;
        }
    }

    const uint32_t grey = PanelArgb(alpha, RGB(0xC0, 0xC0, 0xC0));
    PanelSmoothing(graphics);
    const int32_t middle = x - 12;
    // Sliders with many steps get a wedge, whose two equal lower corners make it a triangle; those
    // with up to 20 get one tick for each step.
    if (maximum > 20) {
        PanelQuad(graphics,
                  {PanelP(x - 18, y + kTrackTop), PanelP(x - 6, y + kTrackTop),
                   PanelP(middle, y + 213), PanelP(middle, y + 213)},
                  grey);
    } else {
        PanelLine(graphics, middle, y + kTrackTop, middle, y + 210, grey);
        for (int k = 0; k <= maximum; ++k) {
            const int32_t tickY = y + kTrackTop + kTrackLength * k / maximum;
            // Ticks shrink downwards: half the width is 12 / 2 = 6 pixels at step 0 and 3 / 2 = 1
            // at the last. Multiplying before dividing keeps the integer steps even.
            const int32_t half = (-9 * k / maximum + 12) / 2;
            PanelLine(graphics, middle - half, tickY, middle + half, tickY, grey);
        }
    }
    const uint32_t white = PanelArgb(alpha, RGB(255, 255, 255));
    // Starts 2 pixels above the value's position so that the box of 4 is centred on it: at the
    // maximum it spans 208 to 212 around the track's end at 210.
    PanelBox(graphics, x - 18, y + 32 + value * kTrackLength / maximum, 12, 4, white, false);
    if (slider == 0) {
        for (int32_t barY : {6, 12, 18, 24, 224})
            PanelBox(graphics, x - 18, y + barY, 12, 4, white, true);
    }

    if (hovered) {
        PanelTextOut font(u"Arial", 100, 0);
        // The label tab grows to the left with its text. Slider 1 gets 16 pixels more, and slider
        // 0 has its lower edge raised by 12.
        const int32_t m = font.Width(label) + 24 + (slider == 1 ? 16 : 0);
        const int32_t e = slider == 0 ? 12 : 0;
        PanelQuad(graphics,
                  {PanelP(x - 25, y - 1), PanelP(x - m - 24, y - 1),
                   PanelP(x - m - 6 - e / 2, y + 36 - e), PanelP(x - 25, y + 36 - e)},
                  PanelArgb(PanelTranslucent(), RGB(0, 0, 0)));
        font.Draw(x - m - 6, y + 18, label, kHighlightText);
    }
    if (slider == 1 && g_hdcCurrent) {
        // Not DrawNoteValueGlyph: these symbols stand on their own grid (stem
        // ten pixels right of the head, the flag hung from the stem's top),
        // where that one puts the stem at nine eighths of the size and the
        // flag by the value's offset.
        Glyph_InitTable();
        PanelTextOut music(u"Glyphora", 600, 0);
        if (music.dc()) {
            // The symbols are placed by their baseline, unlike the panel's other text. The
            // destructor of music puts the former alignment back.
            SetTextAlign(music.dc(), TA_BASELINE | TA_LEFT);
            SetTextColor(music.dc(), hovered ? kHighlightText : kSymbolGrey);
            // A symbol missing from the table is left out, while its stem is still drawn.
            if (const GlyphEntry* head = Glyph_Find("mhead")) Glyph_Draw(head, x - 18, y + 24);
            PanelLine(graphics, x - 8, y + 24, x - 8, y + 4, hovered ? 0xFFFFFFFF : 0xFF808080);
            if (const GlyphEntry* head = Glyph_Find("chead")) Glyph_Draw(head, x - 18, y + 237);
            PanelLine(graphics, x - 8, y + 237, x - 8, y + 217, hovered ? 0xFFFFFFFF : 0xFF808080);
            if (const GlyphEntry* flag = Glyph_Find("flagu3")) Glyph_Draw(flag, x - 8, y + 217);
        }
        if (hovered)
            PanelBox(graphics, x - 22, y + 32 + value * kTrackLength / maximum, 2, 4, 0xFFFFFFFF,
                     true);
    }
    // HoverSidePanels turns the pointer's height into a value with this rectangle, so it must span
    // the same travel as the box above.
    g_waveviewHitRects[kPanelSliderTrack + slider] =
        RECT{x - 18, y + kTrackTop, x - 6, y + kTrackTop + kTrackLength};
}

// The left edge leans outwards by 24 pixels towards the bottom. No hit rectangle is recorded, so
// the corner takes no part in hovering.
void DrawBottomCorner(int32_t x, int32_t y, int32_t width, Graphics* graphics) {
    PanelQuad(graphics,
              {PanelP(x - width, y - 48), PanelP(x + 1, y - 48), PanelP(x + 1, y + 1),
               PanelP(x - width - 24, y + 1)},
              PanelArgb(PanelTranslucent(), RGB(0, 0, 0)));
}

void DrawTopStrip(int32_t x, int32_t y, int32_t width, Graphics* graphics) {
    PanelQuad(graphics,
              {PanelP(x - width, y + 24), PanelP(x + 1, y + 24), PanelP(x + 1, y - 1),
               PanelP(x - width - 12, y - 1)},
              PanelArgb(g_translucentDrawing ? 0xD2 : 0xFF, RGB(0xC0, 0xC0, 0xC0)));
}

void PanelTabBackground(const ViewIconButton* buttons, int count, int group, int xOffset,
                        int yOffset) {
    if (!buttons || !g_hdcCurrent) return;
    int32_t total = 0;
    // Each button of the group adds its width and a gap of 2: three buttons of 20 pixels make 66.
    // An empty group draws no background.
    for (int i = 0; i < count; ++i)
        if (buttons[i].group == group) total += buttons[i].width + 2;
    if (total == 0) return;
    Graphics graphics;
    if (GdipCreateFromHDC(g_hdcCurrent, &graphics.nativeGraphics) != Ok) return;
    const int32_t x = xOffset, y = yOffset;
    PanelQuad(&graphics,
              {PanelP(x + total, y + 24), PanelP(x - 1, y + 24), PanelP(x - 1, y - 1),
               PanelP(x + total + 12, y - 1)},
              PanelArgb(PanelTranslucent(), RGB(0, 0, 0)));
    // The native object is created here for this one shape, so it is deleted here as well.
    GdipDeleteGraphics(graphics.nativeGraphics);
}

// Marker and name are set together with an instrument, so testing slider and instrument is enough
// to tell whether anything was hovered. changed may be null.
void ClearSidePanelHover(bool* changed) {
    const bool was = g_hoverSlider >= 0 || g_hoverPanelInstrument >= 0;
    g_hoverSlider = -1;
    g_hoverPanelInstrument = -1;
    g_hoverPanelMarker = g_hoverPanelName = 0;
    if (changed) *changed = was;
}

// Keeps the old hover state, works out the new one from nothing and compares the two. Returns
// whether the pointer is on a slider or row; changed tells whether a repaint is due.
bool HoverSidePanels(int32_t x, int32_t y, bool* changed) {
    const int32_t slider = g_hoverSlider, value = g_hoverSliderValue;
    const int32_t instrument = g_hoverPanelInstrument;
    const uint8_t marker = g_hoverPanelMarker, name = g_hoverPanelName;
    g_hoverSlider = -1;
    g_hoverPanelInstrument = -1;
    g_hoverPanelMarker = g_hoverPanelName = 0;
    for (int i = 0; i < 2 && g_hoverSlider < 0; ++i) {
        const RECT& area = g_waveviewHitRects[kPanelSliderArea + i];
        const RECT& track = g_waveviewHitRects[kPanelSliderTrack + i];
        // Needs both rectangles, so a slider drawn in part or not at all cannot be hovered.
        if (!PanelRectSet(area) || !PanelRectSet(track)) continue;
        // Slider 1 answers just while the lane pane is at least 32 pixels high and the song is not
        // a single audio-note track.
        if (i == 1 && (LanePaneHeightInUse() < 32 || PanelSingleAudioTrack())) continue;
        if (x < area.left || x > area.right || y < area.top || y > area.top + kSliderHeight)
            continue;
        const int32_t length = std::max<int32_t>(1, track.bottom - track.top);
        // Rounds to the nearest step: with a maximum of 100, a pointer 88 pixels down the 176 of
        // the track gives 50. The panel reaches past both ends of the track, so the result is
        // clamped below.
        const int32_t v = static_cast<int32_t>(
            std::floor(static_cast<double>(y - track.top) * kSliderMaximum[i] / length + 0.5));
        g_hoverSlider = i;
        g_hoverSliderValue = std::clamp(v, 0, kSliderMaximum[i]);
    }
    const RECT& rows = g_waveviewHitRects[kPanelRowsRect];
    // Rows are tested just when no slider was hit, so at most one of the two is hovered.
    if (g_hoverSlider < 0 && PanelRectSet(rows) && x >= rows.left && x < rows.right &&
        y >= rows.top && y < rows.bottom) {
        // 30 pixels below the top is row 2, which the table maps to instrument 11.
        const int row = std::clamp((y - rows.top) / kRowHeight, 0, kPanelInstrumentRows - 1);
        g_hoverPanelInstrument = kPanelInstrumentIds[row];
        g_hoverPanelMarker = x - rows.left < kMarkerZone ? 1 : 0;
        g_hoverPanelName = !g_hoverPanelMarker && x - rows.left < kNameZoneEnd ? 1 : 0;
    }
    if (g_hoverSlider < 0) g_hoverSliderValue = value;
    if (changed)
        *changed = slider != g_hoverSlider || (g_hoverSlider >= 0 && value != g_hoverSliderValue) ||
                   instrument != g_hoverPanelInstrument || marker != g_hoverPanelMarker ||
                   name != g_hoverPanelName;
    return g_hoverSlider >= 0 || g_hoverPanelInstrument >= 0;
}

// Returns true when the click fell on a panel element, even if it had no effect, so that the
// caller does not pass it on. Rows come before sliders.
bool ApplySidePanelClick(bool secondary) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (g_hoverPanelInstrument >= 0 && g_hoverPanelMarker) {
        TrackRecord* track =
            g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount
                ? &g_tracks[g_currentTrack]
                : nullptr;
        if (!track) return true;
        // Held across clearing and reselecting, so that another thread taking the mutex does not
        // see a half-made selection.
        WaitForSingleObject(g_modelMutex, INFINITE);
        // With Ctrl the instrument's notes are added to the selection instead of replacing it.
        if (!ctrl) ClearNoteSelection();
        const NoteList& list = track->noteLists[0];
        for (uint32_t n = 0; list.notes && n < list.count; ++n)
            if (PanelNoteInstrument(list.notes[n]) == g_hoverPanelInstrument)
                SelectNote(static_cast<int32_t>(n));
        ReleaseMutex(g_modelMutex);
        if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        return true;
    }
    if (g_hoverPanelInstrument >= 0 && g_hoverPanelName) {
        const uint16_t id = static_cast<uint16_t>(g_hoverPanelInstrument);
        TrackRecord* track =
            g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount
                ? &g_tracks[g_currentTrack]
                : nullptr;
        // While playing, a click on a name is taken but changes nothing.
        if (!track || IsPlaying(true)) return true;
        float start = 0, end = 0;
        const bool selection = GetSelectionTimeRange(&start, &end) != kSelectionNone;
        // Assigning switches an instrument that is off back on.
        const bool switchedOff = TestTrackInstrumentFlag(id);
        // A selection, or an instrument that is off, leads to an assignment. Ids outside the slot
        // table also end here, which keeps the instrumentSlots index below in range.
        if (switchedOff || id == kUnsetInstrument || id >= kInstrumentTypeSlots || selection) {
            AssignInstrumentToSelection(id);
        } else if (track->instrumentSlots[id].state != 0xFF && !ctrl) {
            track->instrumentSlots[id].state = 0xFF;
        } else {
            // The undo step is stored before the flag changes, so that it holds the state to
            // return to.
            StoreUndoStep(nullptr, FALSE);
            SetTrackInstrumentFlag(id);
            WCHAR title[64] = {};
            LoadLibraryText(50443, title, 64);
            ShowProgress(title, nullptr, FALSE);
            SetProgressPercent(0);
            CloseProgress();
        }
        if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        return true;
    }
    if (g_hoverSlider == 0) {
        // The secondary button starts a drag from the hovered value; the primary one applies that
        // value at once, and recalculates all tracks just if the threshold changed.
        if (secondary) {
            BeginThresholdDrag();
        } else if (SetNoteFilterThreshold(g_hoverSliderValue)) {
            PanelRecalculateAfterSliderClick();
        }
        return true;
    }
    if (g_hoverSlider == 1) {
        if (secondary) {
            BeginThresholdDrag();
        } else if (g_hoverSliderValue < kSliderMaximum[1]) {
            g_minimumDurationStep = g_hoverSliderValue;
            PanelRecalculateAfterSliderClick();
        }
        return true;
    }
    return false;
}

void LayoutViewIconButtons() {
    // Calls the overload with two parameters, not itself, on the wave view's own buttons.
    LayoutViewIconButtons(g_waveviewButtons, g_waveviewButtonCount);
}
