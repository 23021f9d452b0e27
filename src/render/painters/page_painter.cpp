// The page painter and the redraw dispatcher.
#include "render/view/page_painter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "app/view_buttons.h"
#include "devices/score_playback.h"
#include "render/drawing/fonts.h"
#include "render/drawing/primitives.h"
#include "render/drawing/surface.h"
#include "render/pageimages/page_images.h"
#include "render/painters/object_painter.h"
#include "render/painters/staff_names.h"
#include "render/painters/timing_errors.h"
#include "render/printing/printing.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "render/view/score_draw.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/edit/bar_relayout.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "trackview/meter_ruler.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

namespace {

constexpr int kToolbarStrip = 26;
// Bounds the pass loop of PaintPage, so a walk that asks for a repaint each time cannot keep the
// user-interface thread painting for ever.
constexpr int kMaxPasses = 10;
constexpr int kMessageStyle = 2;

enum : UINT {
    IDS_NOT_EDITABLE = 10043,
    IDS_CLICK_TO_EDIT = 10044,
    IDS_OF = 10090,
    IDS_NO_HEAP = 10139,
    IDS_NO_HEAP_MEMORY = 10140,
    IDS_NO_DC = 10141,
    IDS_NO_DIB = 10142,
    IDS_NO_SELECT = 10143,
    IDS_PAINT_FAILED = 10144,
    IDS_SPACE = 10183,
    IDS_PAGE = 10204,
};

// LoadStringW returns the number of characters copied, or 0 when the string is missing, so a
// missing resource gives an empty string. Text beyond 255 characters is cut.
std::u16string LoadText(UINT id) {
    WCHAR buffer[256] = {};
    const int length = LoadStringW(g_hInstance, id, buffer, 256);
    return std::u16string(buffer, length > 0 ? length : 0);
}

// Adds in 32 bits and pins the sum to the 16-bit range: 32760 + 20 gives 32767, where a plain cast
// would wrap to a negative coordinate.
int16_t Add16(int16_t value, int32_t add) {
    return static_cast<int16_t>(std::clamp<int32_t>(value + add, -32768, 32767));
}

// The display settings printing switches off for the job.
struct DisplaySettings {
    // Current() fills these by position, so its list has to keep this order.
    uint8_t voiceNumbers, attachment, badTiming, shade;
    static DisplaySettings Current() {
        return {g_showVoiceNumbers, g_showAttachment, g_showBadTiming, g_shadeUnhighlighted};
    }
    void Apply() const {
        g_showVoiceNumbers = voiceNumbers;
        g_showAttachment = attachment;
        g_showBadTiming = badTiming;
        g_shadeUnhighlighted = shade;
    }
};

// Everything one paint makes or changes, undone on every way out: the heap
// and header, the memory DC and DIB section, the mapping mode, g_hdcCurrent,
// the display settings and the page bits pointer.
class PaintResources {
public:
    // Records g_hdcCurrent at construction, so the object has to exist before PaintPage points
    // that global at its own target.
    explicit PaintResources(HDC windowDc) : windowDc_(windowDc), savedDc_(g_hdcCurrent) {}
    ~PaintResources() { Release(); }
    PaintResources(const PaintResources&) = delete;
    PaintResources& operator=(const PaintResources&) = delete;

    void SaveSettings() {
        settings_ = DisplaySettings::Current();
        settingsSaved_ = true;
    }
    // Dropping the flag makes a second call do nothing, so PaintPage can restore early and the
    // destructor's Release() can still call this.
    void RestoreSettings() {
        if (settingsSaved_) settings_.Apply();
        settingsSaved_ = false;
    }
    // The mode is set first because GDI ignores extent calls in fixed modes such as MM_TEXT. The
    // window extent precedes the viewport extent because MM_ISOTROPIC adjusts the viewport to the
    // window to keep the units square.
    void SetMapping(HDC dc, SIZE window, SIZE viewport) {
        mappedDc_ = dc;
        oldMapMode_ = SetMapMode(dc, MM_ISOTROPIC);
        SetWindowExtEx(dc, window.cx, window.cy, &oldWindow_);
        SetViewportExtEx(dc, viewport.cx, viewport.cy, &oldViewport_);
    }
    void RestoreMapping() {
        if (!mappedDc_) return;
        SetMapMode(mappedDc_, oldMapMode_ ? oldMapMode_ : MM_TEXT);
        SetWindowExtEx(mappedDc_, oldWindow_.cx, oldWindow_.cy, nullptr);
        SetViewportExtEx(mappedDc_, oldViewport_.cx, oldViewport_.cy, nullptr);
        mappedDc_ = nullptr;
    }
    // The old bitmap goes back into the DC first, because GDI does not delete a bitmap that is
    // still selected. g_pageBits points into the DIB section's memory and so is cleared together
    // with it.
    void FreeBitmap() {
        if (memoryDc_ && oldBitmap_) SelectObject(memoryDc_, oldBitmap_);
        oldBitmap_ = nullptr;
        if (dib_) DeleteObject(dib_);
        dib_ = nullptr;
        if (memoryDc_) {
            // Forgets a mapping set on the DC that is about to be deleted, so a later
            // RestoreMapping() does not use a dead handle.
            if (mappedDc_ == memoryDc_) mappedDc_ = nullptr;
            DeleteDC(memoryDc_);
        }
        memoryDc_ = nullptr;
        g_pageBits = nullptr;
    }
    // header_ was allocated from this heap, so destroying the heap frees it too and it needs no
    // HeapFree of its own.
    void FreeHeap() {
        if (heap_) HeapDestroy(heap_);
        heap_ = nullptr;
        header_ = nullptr;
    }
    void RestoreCurrentDc() { g_hdcCurrent = savedDc_; }
    // The order matters: the mapping is undone while its DC still exists, and g_hdcCurrent is
    // moved off the memory DC before FreeBitmap() deletes that DC. Members are reset as they are
    // undone, so an early Release() followed by the destructor's is harmless.
    void Release() {
        FontSelectionGuard fonts;  // a selection left open by a throw is closed
        RestoreSettings();
        RestoreMapping();
        RestoreCurrentDc();
        FreeBitmap();
        FreeHeap();
    }

    HDC windowDc_;
    HDC savedDc_;
    HANDLE heap_ = nullptr;
    BITMAPINFO* header_ = nullptr;
    HDC memoryDc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;

private:
    DisplaySettings settings_{};
    bool settingsSaved_ = false;
    HDC mappedDc_ = nullptr;
    int oldMapMode_ = 0;
    SIZE oldWindow_{1, 1}, oldViewport_{1, 1};
};

// Text in the voice of the display-problem messages, at the place of the hint.
void DrawPageMessage(HDC dc, int originX, int originY, UINT id) {
    // Points g_hdcCurrent at dc for the length of the call, since DrawScoreText is given no DC.
    // This lets the message go straight to the window when there is no memory bitmap or it has
    // already been copied.
    const std::u16string text = LoadText(id);
    const HDC saved = g_hdcCurrent;
    g_hdcCurrent = dc;
    DrawScoreText(11, text.c_str(), kMessageStyle, false, false, false, -1, originX + 16,
                  originY - 32);
    g_hdcCurrent = saved;
}

// RGBQUAD stores blue first and COLORREF keeps red in the lowest byte, so the channels are
// reassembled rather than copied as one value.
COLORREF DibColour(int index) {
    const RGBQUAD& q = g_dibColourTable[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void FillColourRect(COLORREF colour, double x, double y, double w, double h) {
    g_drawColour = colour;
    ScoreDraw_FilledRect(x, y, w, h);
}

void FillRectIndex(int index, double x, double y, double w, double h) {
    Colour_Set(index);
    ScoreDraw_FilledRect(x, y, w, h);
}

void VerticalLine(int colour, double x, double endY) {
    Colour_Set(colour);
    ScoreDraw_MoveTo(x, 0);
    ScoreDraw_LineTo(x, endY, 0.4);
}

// Position 0 already counts as playing. The segment player needs both its state and an existing
// player object.
bool ScorePlaying() {
    return g_scorePlayPosition >= 0 || (g_segmentPlayState == 1 && g_segmentPlayer);
}

// The element of object `index`, or null when its keys do not lie in a stream.
const uint8_t* ObjectElement(int index) {
    // The index itself is not checked here, so callers keep it inside the table. The offset check
    // covers the first byte of the element, not its full length.
    const ScoreObjectRef& ref = g_objectTable[index];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    if (ref.offset < 0 || ref.offset >= g_staffStreamLengths[ref.slot]) return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

// Accepts a first byte whose low three bits, the element kind, are 0 and whose top bit is clear:
// 0x10 passes, 0x80 does not. Null counts as no bar line, so callers can pass ObjectElement()
// results directly.
bool IsPlainBarLine(const uint8_t* element) {
    return element && (element[0] & 0x87) == 0;
}

// The bar being played, on each staff that is heard: from the bar line that
// starts it (or the row's left end) to the one that ends it.
void DrawPlayedBar() {
    // Runs before the walk of its own pass, so the object table and row positions it reads are
    // those left by the walk before.
    const int count = std::clamp<int>(g_objectCount, 0, kObjectTableEntries);
    const int colour = g_performanceMode ? 1 : 2;
    int previousRow = -1;
    double previousX = 0;
    for (int i = 0; i < count; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        const uint8_t* element = ObjectElement(i);
        if (!IsPlainBarLine(element) || ref.row < 0 || ref.row >= kPaintRows) continue;
        if (ref.row != previousRow) previousX = g_rowLeft[ref.row];
        previousRow = ref.row;
        // The start is advanced before the tests below can skip the bar; otherwise the next bar
        // would be filled from too far left.
        const double startX = previousX;
        previousX = ref.x1;
        if (!g_staffPlaying[ref.slot]) continue;
        int32_t bars = 0, systems = 0;
        if (!CountSystemsAndBars(g_currentPage - 1, ref.slot, ref.offset, &bars, &systems))
            continue;
        if (systems != g_playSystem || bars != g_playBar) continue;
        const int top = g_rowTop[ref.row], bottom = g_rowBottom[ref.row];
        // Row positions count downward while drawing counts upward: top 100 and bottom 140 give a
        // rectangle that starts at -100 with height -40.
        FillRectIndex(colour, startX, -top, ref.x1 - startX, top - bottom);
    }
}

// The background of a pass: page area, current-row band, the bar being
// played, outside fill and frame.
void DrawBackground(COLORREF background) {
    // View sizes are in pixels and drawing is in score units, hence the divisions by zoom: a width
    // of 800 at zoom 2 fills (800 + 1) / 2 = 400.5 units.
    const double zoom = g_scoreZoom;
    const double w = g_pageViewWidth, h = g_pageViewHeight;
    if (g_performanceMode)
        FillColourRect(background, -w / zoom, h / zoom, 2 * (w + 1) / zoom, -2 * h / zoom);
    else
        FillColourRect(background, 0, 0, (w + 1) / zoom, -h / zoom);

    const int row = g_currentRow;
    if (g_elementPlaceCount > 0 && row >= 0 && row < kPaintRows && !g_performanceMode) {
        const int top = g_rowTop[row], bottom = g_rowBottom[row];
        const int channels[3] = {GetRValue(background), GetGValue(background),
                                 GetBValue(background)};
        // Twelve strips fade from white beside the row to the background, going outward above and
        // below it. Work is done in doubled values with 1 added so that halving rounds: for a
        // channel of 100, step 0 gives 511 / 2 = 255, step 5 gives (278 + 1 + 90) / 2 = 184 and
        // step 11 gives 201 / 2 = 100.
        for (int i = 0; i < 12; ++i) {
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = ((11 - i) * 510 / 11 + 1 + 2 * channels[k] * i / 11) / 2;
            const COLORREF step = RGB(c[0], c[1], c[2]);
            FillColourRect(step, 1, i - top, w / zoom, -1.5);
            FillColourRect(step, 1, -(bottom + i), w / zoom, 2);
        }
        FillRectIndex(0, 2, -top, (w - 2) / zoom, top - bottom);
    }
    if (ScorePlaying()) DrawPlayedBar();
    if (!g_performanceMode) {
        // These fills follow the row band and the played bar so that they cover what ran past the
        // page edge. The fade strips do so, starting at 1 with the full page width.
        FillRectIndex(27, w / zoom, 0, 8191 / zoom, -8191 / zoom);
        FillRectIndex(27, 0, -h / zoom, 8191 / zoom, -8191 / zoom);
    }
    if (g_pageViewWidth > 0 && !g_performanceMode) {
        // The frame is given in view pixels and scaled when drawn. Going outward, the right-hand
        // lines stop up to two pixels higher than the first of them, which steps the lower corner.
        const struct {
            double x;
            int colour;
            double endY;
        } lines[] = {{0, 7, -h},        {1, 7, -h},        {2, 4, -h},
                     {w, 3, 1 - h},     {w + 1, 1, 1 - h}, {w + 2, 2, 2 - h},
                     {w + 3, 2, 2 - h}, {w + 4, 4, 3 - h}, {w + 5, 4, 3 - h}};
        for (const auto& line : lines) VerticalLine(line.colour, line.x / zoom, line.endY / zoom);
        Colour_Set(1);
        ScoreDraw_MoveTo(3 / zoom, (1 - h) / zoom);
        ScoreDraw_LineTo((w + 1) / zoom, (1 - h) / zoom, 0.4);
    }
}

// "Page n of m" at the top left in Performance Mode.
void DrawPerformanceLabel() {
    WCHAR text[128] = {};
    const std::u16string page = LoadText(IDS_PAGE), space = LoadText(IDS_SPACE),
                         of = LoadText(IDS_OF);
    // No space string goes between the page word and the number, so a gap there has to be part of
    // the IDS_PAGE text.
    FormatText(text, 128, u"%s%d%s%s%s%d", page.c_str(), g_currentPage, space.c_str(), of.c_str(),
               space.c_str(), g_pageCount);
    HFONT font = Font_Create(g_hdcCurrent, u"Times New Roman", 480, 0, 0, false, false);
    if (!font) return;
    const HGDIOBJ old = SelectObject(g_hdcCurrent, font);
    SetTextColor(g_hdcCurrent, g_colourTable[4]);
    SetBkMode(g_hdcCurrent, TRANSPARENT);
    SetTextAlign(g_hdcCurrent, TA_BASELINE);
    TextOutChecked(g_hdcCurrent, 4, 48, text, Text_Length(text));
    // The font must leave the DC before it is deleted.
    SelectObject(g_hdcCurrent, old);
    DeleteObject(font);
}

// The miniature of the page with its rows, in device units.
void DrawPerformanceMiniature() {
    // Besides skipping an empty page, this keeps the divisions below from dividing by zero.
    if (g_pageWidth <= 0 || g_pageHeight <= 0) return;
    int w = 150, h = 150;
    // The longer side becomes 150 and the other follows in proportion: a page of 2000 by 3000
    // gives w = 100 and h = 150.
    if (g_pageWidth >= g_pageHeight)
        h = g_pageHeight * 150 / g_pageWidth;
    else
        w = g_pageWidth * 150 / g_pageHeight;
    Colour_Set(2);
    Draw_Rectangle(4, -68, w, -h, 1);
    const int rows = std::clamp(g_paintRowCount, 0, kPaintRows);
    if (rows == 0) return;
    // Row middles are stretched over the box: the first row lands at -76 and the last at -76 - (h
    // - 17), which is -209 for h = 150, inside a box from -68 to -218. A zero spread, as with a
    // single row, would divide by zero and is caught in rowY.
    const int first = g_rowMiddle[0], spread = g_rowMiddle[rows - 1] - first;
    auto rowY = [&](int i) {
        return spread == 0 ? -76 : -76 - (g_rowMiddle[i] - first) * (h - 17) / spread;
    };
    int systemFirst = 0;
    for (int i = 0; i < rows; ++i) {
        const bool inside = i >= g_performanceFirstRow && i <= g_performanceLastRow;
        Colour_Set(inside ? 7 : 1);
        Draw_Line(12, rowY(i), w - 4, rowY(i), 1);
        // A system ends at the last row or where the next row names another system. Its rows are
        // then joined by a vertical line at the left, and the next system starts one row on.
        const bool lastOfSystem =
            i + 1 >= rows ||
            (i + 1 < kViewRows && g_staffRows[i + 1].system != g_staffRows[i].system);
        if (lastOfSystem) {
            Draw_Line(12, rowY(systemFirst), 12, rowY(i), 1);
            systemFirst = i + 1;
        }
    }
}

// The page's working copy of its staff records, moved by the page origin,
// with the stream tables; counts from page data are checked.
void PrepareLayout() {
    // The offset is added to a fresh copy of each page record, so repeated paints do not add it
    // up. PaintPage calls this once, ahead of its pass loop, for the same reason.
    PageLayout& layout = g_pageLayout;
    const int count = std::clamp<int32_t>(g_staffRecordCount, 0, kMaxPageStaves);
    for (int i = 0; i < count; ++i) {
        PageStaffRecord r = g_pageStaffRecords[i];
        r.left = Add16(r.left, layout.offsetX);
        r.right = Add16(r.right, layout.offsetX);
        r.anchorX = Add16(r.anchorX, layout.offsetX);
        r.top = Add16(r.top, layout.offsetY);
        r.bottom = Add16(r.bottom, layout.offsetY);
        r.anchorY = Add16(r.anchorY, layout.offsetY);
        layout.staffRecords[i] = r;
    }
    layout.staffRecordCount = count;
    layout.elementPlaceCount =
        std::clamp<int16_t>(layout.elementPlaceCount, 0, static_cast<int16_t>(kMaxElementPlaces));
    layout.streams = g_staffStreams;
    layout.streamLengths = g_staffStreamLengths;
}

// Page numbers count from 1, so 0 means no page and g_pageCount itself is still valid.
bool NoPageToShow() {
    return g_staffCount < 2 || g_pageCount <= 0 || g_currentPage <= 0 ||
           g_currentPage > g_pageCount || g_currentPage > kMaxPages;
}

// Runs the relayout operations for every chord object, each bar once.
bool RelayoutBars() {
    // The global selection is borrowed to name the chord being worked on and is put back before
    // the page data is saved.
    const int32_t savedSelection = g_selectedObject;
    bool moved = false;
    for (int i = 0; i < std::clamp<int>(g_objectCount, 0, kObjectTableEntries); ++i) {
        const uint8_t* element = ObjectElement(i);
        if (!element || (element[0] & 7) != kElementChord) continue;
        g_selectedObject = i;
        int32_t index = i;
        // The |= does not short-circuit, so the reordering still runs for later bars once one has
        // moved. The call may change index, and the lines below go on from the changed value.
        moved |= ReorderBarObjects(&index);
        ResolveVoiceCollisions();
        const ScoreObjectRef& object = g_objectTable[std::clamp(index, 0, kObjectTableEntries)];
        RelayoutStaffLine(object.slot, object.row);
        // Skips the rest of the bar. If index comes back as 5 and the next plain bar line is
        // object 9, the inner loop stops at 8 and the outer increment lands on 9, which is no
        // chord and is passed over.
        i = index;
        while (i + 1 < g_objectCount && !IsPlainBarLine(ObjectElement(i + 1))) ++i;
    }
    g_selectedObject = savedSelection;
    SavePageData(false);
    return moved;
}

// A screen paint draws into a DIB section and reaches dc in one BitBlt, so unfinished passes are
// not seen. A printed page is drawn straight into dc. A measuring paint creates no heap, DC or
// bitmap and ends after the walks. PrepareLayout() and the walks serve all three; failures return
// early through Release().
void PaintPage(int originX, int originY, HDC dc, const RECT& update, bool printing,
               PaintResources& res, BracketQueue& brackets) {
    SetViewOrigin(originX, originY);
    SetViewClip(update);
    // Read once, so the whole paint follows one mode although g_measureOnly is cleared on the way
    // out.
    const bool measuring = g_measureOnly != 0;

    if (!measuring) {
        res.heap_ = HeapCreate(0, 0, 0);
        if (!res.heap_) return DrawPageMessage(dc, originX, originY, IDS_NO_HEAP);
        // BITMAPINFO has room for one colour, so the size is worked out for 256 entries. Zeroed
        // memory leaves the header fields not set below at 0.
        res.header_ = static_cast<BITMAPINFO*>(HeapAlloc(
            res.heap_, HEAP_ZERO_MEMORY, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
        if (!res.header_) {
            res.FreeHeap();
            return DrawPageMessage(dc, originX, originY, IDS_NO_HEAP_MEMORY);
        }
    }

    g_printing = printing ? 1 : 0;
    PrinterGeometry printer{};
    if (printing) {
        printer = PrinterPageGeometry(dc);
        // Has to come before the next line clears the settings, or the cleared values would be the
        // ones restored.
        res.SaveSettings();
        g_showVoiceNumbers = g_showAttachment = g_showBadTiming = g_shadeUnhighlighted = 0;
    }

    const int width = std::abs(update.right - update.left);
    const int height = std::abs(update.bottom - update.top);
    if (!measuring) {
        const double scale = DeviceScaleFactor();
        HDC target = dc;
        if (!printing) {
            res.memoryDc_ = CreateCompatibleDC(dc);
            target = res.memoryDc_;
        }
        if (!target) {
            res.Release();
            return DrawPageMessage(dc, originX, originY, IDS_NO_DC);
        }
        if (printing) {
            res.SetMapping(target, printer.windowExtent, printer.viewportExtent);
            const double zoom = g_scoreZoom;
            // Replaces the origin set on entry with one moved by the printer's shift, scaled by
            // the zoom.
            SetViewOrigin(static_cast<int>(originX + 1 + printer.shift.x * zoom),
                          static_cast<int>(originY + 1 - printer.shift.y * zoom));
            SetViewClip(update);
        } else {
            res.SetMapping(
                target, SIZE{static_cast<LONG>(scale * width), static_cast<LONG>(scale * height)},
                SIZE{width, height});
            GdiFlush();
            BITMAPINFOHEADER& header = res.header_->bmiHeader;
            header.biSize = sizeof(BITMAPINFOHEADER);
            // One more than the difference in both directions, to match the BitBlt calls, which
            // copy width + 1 by height + 1 pixels.
            header.biWidth = update.right - update.left + 1;
            header.biHeight = update.bottom - update.top + 1;
            header.biPlanes = 1;
            header.biBitCount = 32;
            header.biCompression = BI_RGB;
            std::memcpy(res.header_->bmiColors, g_dibColourTable, sizeof g_dibColourTable);
            void* bits = nullptr;
            res.dib_ = CreateDIBSection(target, res.header_, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (!res.dib_ || !bits) {
                res.Release();
                return DrawPageMessage(dc, originX, originY, IDS_NO_DIB);
            }
            res.oldBitmap_ = SelectObject(target, res.dib_);
            if (!res.oldBitmap_) {
                res.Release();
                return DrawPageMessage(dc, originX, originY, IDS_NO_SELECT);
            }
            g_pageBits = bits;
        }
        // Drawing helpers that use g_hdcCurrent now reach the bitmap or the printer. A measuring
        // paint leaves the global as it was.
        g_hdcCurrent = target;
    }

    PrepareLayout();
    UpdateScoreViewLayout(false, true);
    g_pageExtent = RECT{kExtentUnset, kExtentUnset, kExtentUnset, kExtentUnset};

    const COLORREF background =
        g_imageStripHeight != kStripHidden && !g_performanceMode ? DibColour(1) : DibColour(0);
    PaintPassFlags flags;
    flags.printing = printing;
    flags.tabBackground = DibColour(0);
    flags.pageBackground = background;
    // An ordinary screen paint starts by counting and draws the elements in a later pass.
    // Printing, measuring and Performance Mode do the full walk from the first pass.
    flags.countOnly = !printing && !measuring && !g_performanceMode;
    bool extraPassDue = false;
    const bool screen = !printing && !measuring;
    for (int pass = 0;;) {
        // The drawing pass keeps the background, because the count-only pass has already put the
        // staff skeleton and page texts on it and a new fill would wipe them out.
        if (screen && !flags.secondPass) DrawBackground(background);
        // Tested after the background, so a screen without a page still gets the empty view copied
        // to it. The copy comes before Release(), which frees the bitmap.
        if (NoPageToShow()) {
            if (screen)
                BitBlt(dc, update.left, update.top, width + 1, height + 1, res.memoryDc_, 0, 0,
                       SRCCOPY);
            res.Release();
            if (g_viewRowCount != 0) {
                g_viewRowCount = 0;
                BuildStaffNameLabels();
            }
            // A layout paint with nothing to lay out still ends its request.
            g_measureOnly = 0;
            return;
        }
        DrawScoreText(7, nullptr, kMessageStyle, true, false, true, -1, 0, 0);
        DrawScoreText(7, u" ", kMessageStyle, true, false, true, -1, 0, 0);
        // The out fields start afresh for each walk; otherwise rowCount would add up over the
        // passes and an old repaint request would keep the loop going.
        flags.rowCount = 0;
        flags.rowsChanged = false;
        flags.repaintRequested = false;
        // The drawing pass after a count-only pass leaves the skeleton alone.
        flags.suppressStaffLines = flags.secondPass;
        // Remembered before the walk, since the flag is cleared after it. The alignment values
        // start at zero for the walk, and a further pass is then booked to follow it.
        const bool aligning = g_alignBars != 0;
        if (aligning) std::fill(std::begin(g_barLineAlignment), std::end(g_barLineAlignment), 0);
        std::fill(std::begin(g_selectedHeadX), std::end(g_selectedHeadX), -1);
        std::fill(std::begin(g_selectedStepPoints), std::end(g_selectedStepPoints), -1);
        // The walk had no work buffers. Nothing has been copied to dc yet, so the window keeps
        // what it showed.
        if (!PaintStaffObjects(originX, originY, flags, brackets, res.dib_, g_pageLayout)) {
            res.Release();
            return;
        }
        if (aligning) {
            g_alignBars = 0;
            extraPassDue = true;
        }
        // g_relayoutOnPaint stays set until the loop ends, so the relayout is repeated after each
        // walk until nothing moves or the pass limit is reached. A move needs another walk because
        // the recorded positions are then out of date.
        if (g_relayoutOnPaint && g_objectCount > 0 && RelayoutBars()) flags.repaintRequested = true;
        // Switches to drawing once a count-only walk wants no repeat. With nothing to move and no
        // alignment due, a screen paint therefore takes two walks: one counting, one drawing.
        if (!flags.repaintRequested && screen && flags.countOnly) {
            flags.countOnly = false;
            flags.secondPass = true;
            flags.repaintRequested = true;
        }
        ++pass;
        // Printing stops after one walk, because a second would draw over the first on the same
        // sheet.
        if (printing || pass >= kMaxPasses) break;
        if (flags.repaintRequested) continue;
        if (extraPassDue && g_elementPlaceCount == 0) {
            extraPassDue = false;
            continue;
        }
        break;
    }

    if (screen && g_performanceMode) {
        DrawPerformanceLabel();
        DrawPerformanceMiniature();
    }
    // The count is compared as well as the flag, so labels are also rebuilt when rows have merely
    // been added or dropped.
    if (flags.rowsChanged || g_viewRowCount != flags.rowCount) {
        g_viewRowCount = std::clamp<int32_t>(flags.rowCount, 0, kViewRows);
        BuildStaffNameLabels();
    }
    g_relayoutOnPaint = 0;
    if (measuring) {
        g_measureOnly = 0;
        return;
    }
    if (g_showBadTiming && !printing && !g_performanceMode) PaintTimingErrors(true);
    PaintStaffNamesAndBrackets(brackets);

    // The settings come back only now, after the drawing that depends on them. Undoing the mapping
    // makes the button positions and the BitBlt below work in plain pixels.
    res.RestoreSettings();
    res.RestoreMapping();
    if (!printing && !g_performanceMode) {
        // The bitmap's corner is the corner of the update area, so window positions are shifted by
        // it: with update.left = 100, the offset 4 becomes -96.
        PanelTabBackground(g_scoreViewButtons, g_scoreViewButtonCount, 0, 4 - update.left,
                           1 - update.top);
        DrawViewIconButtons(g_scoreViewButtons, g_scoreViewButtonCount, 0, 4 - update.left,
                            1 - update.top);
    }
    // Waits until here because DrawViewIconButtons() paints through g_hdcCurrent, which still has
    // to be the memory DC.
    res.RestoreCurrentDc();
    if (!printing) {
        BitBlt(dc, update.left, update.top, width + 1, height + 1, res.memoryDc_, 0, 0, SRCCOPY);
        res.FreeBitmap();
    }
    res.FreeHeap();
    // Drawn on dc after the copy, which would otherwise cover the hint.
    if (g_elementPlaceCount == 0 && !printing)
        DrawPageMessage(dc, originX, originY,
                        g_pageNotEditable ? IDS_NOT_EDITABLE : IDS_CLICK_TO_EDIT);
}

}  // namespace

void PaintScorePage(int originX, int originY, HDC dc, const RECT* update, bool printing) {
    // Screen and printer paints share the same globals, so a screen paint is turned away while a
    // job has g_printing set. PaintPage() leaves the flag set after a printed page, so it has to
    // be cleared before the screen can paint again.
    if (g_printing && !printing) return;
    const RECT area = update ? *update : RECT{0, 0, 100, 100};
    BracketQueue brackets;
    try {
        // Built inside the try block, so its destructor has already put back the DC, mapping and
        // settings when the catch block draws its message.
        PaintResources resources(dc);
        PaintPage(originX, originY, dc, area, printing, resources, brackets);
    } catch (...) {
        // Nothing of a failed paint may stay behind: the next screen paint
        // must run normally.
        g_printing = 0;
        g_measureOnly = 0;
        g_paintStaff = 0;
        // Drawing the message can throw as well; this inner block keeps that from leaving the
        // function.
        try {
            if (!printing) DrawPageMessage(dc, originX, originY, IDS_PAINT_FAILED);
        } catch (...) {
        }
    }
}

void PaintScorePage(HDC hdc, const RECT* area, uint32_t flags) {
    // Makes this a measuring paint: PaintPage() walks the page to lay it out, copies nothing to
    // hdc and clears g_measureOnly again.
    if (flags & kPaintRepaintAll) g_measureOnly = 1;
    PaintScorePage(0, 0, hdc, area, false);
}

void DrawHoverBand(HDC dc) {
    if (!g_scoreHoverEntered || g_performanceMode || g_printing || !dc) return;
    if (g_currentObject < 0 || g_currentObject >= g_objectCount) return;
    // The box is in score units, so its left edge is scaled before it is compared with the view
    // width in pixels.
    if (g_hoverBox[0] * g_scoreZoom >= g_pageViewWidth) return;
    HDC saved = g_hdcCurrent;
    g_hdcCurrent = dc;
    // The box counts y downward; the band takes the page's upward y.
    DrawSelectionBand(kHoverBackground, kHoverTint, g_hoverBox[0], -g_hoverBox[2], g_hoverBox[1],
                      -g_hoverBox[3]);
    g_hdcCurrent = saved;
}

void RedrawWindowArea(HWND window, int originX, int originY, HDC dc, const RECT* update) {
    if (update) g_redrawRect = *update;
    if (!IsRealHandle(window)) return;
    if (window == g_hwndScannedView)
        PaintPageImage(originX, originY, dc, update);
    else if (window == g_hwndOutImage)
        PaintImagePane(originX, originY, dc, update);
    else if (window == g_hwndScoreView) {
        // Worked out in 64 bits, so taking the strips off a very low origin cannot wrap round; the
        // result is then held at INT32_MIN.
        const int64_t y = static_cast<int64_t>(originY) - ImageStripHeight() - kToolbarStrip;
        PaintScorePage(originX, static_cast<int>(std::max<int64_t>(y, INT32_MIN)), dc, update,
                       false);
        // Follows the page, whose final BitBlt would wipe the band out.
        DrawHoverBand(dc);
    } else if (window == g_hwndDetail)
        PaintDetailWindow(originX, originY, dc, update);
    else if (window == g_hwndMeter)
        DrawMeterTimeRuler(dc, update);
}

void DrawViewIconButtons(const ViewIconButton* buttons, int count, int group, int xOffset,
                         int yOffset) {
    if (!buttons || !g_hdcCurrent) return;
    for (int i = 0; i < count; ++i) {
        const ViewIconButton& button = buttons[i];
        if (button.group != group) continue;
        const int x = xOffset + button.x, y = yOffset + button.y;
        if (button.state == 1 || button.state == 2) {
            // Left edge, middle slice and right edge of the hot or pressed set,
            // each with its mask among the plain bitmaps.
            const int set = button.state == 1 ? 0 : 3;
            // Images and masks use the same offsets in two neighbouring ranges: the pressed set
            // has its left image at kUiDibBitmaps + kUiPlainBitmaps + 3 and its mask at
            // kUiDibBitmaps + 3.
            HBITMAP left = g_uiBitmaps[kUiDibBitmaps + kUiPlainBitmaps + set];
            HBITMAP middle = g_uiBitmaps[kUiDibBitmaps + kUiPlainBitmaps + set + 1];
            HBITMAP right = g_uiBitmaps[kUiDibBitmaps + kUiPlainBitmaps + set + 2];
            HBITMAP leftMask = g_uiBitmaps[kUiDibBitmaps + set];
            HBITMAP rightMask = g_uiBitmaps[kUiDibBitmaps + set + 2];
            HDC source = CreateCompatibleDC(g_hdcCurrent);
            if (source) {
                // Where the mask is 1 the source is copied; where it is 0 the source is ANDed with
                // what is already there.
                const DWORD rop = MAKEROP4(SRCCOPY, SRCAND);
                if (left) {
                    const HGDIOBJ old = SelectObject(source, left);
                    MaskBlt(g_hdcCurrent, x, y, 2, 22, source, 0, 0, leftMask, 0, 0, rop);
                    SelectObject(source, old);
                }
                if (right) {
                    const HGDIOBJ old = SelectObject(source, right);
                    MaskBlt(g_hdcCurrent, x + 21, y, 2, 22, source, 0, 0, rightMask, 0, 0, rop);
                    SelectObject(source, old);
                }
                if (middle) {
                    const HGDIOBJ old = SelectObject(source, middle);
                    // Stretches a single column to 19 pixels between the two edges of 2, which
                    // makes the button 23 wide and 22 high.
                    StretchBlt(g_hdcCurrent, x + 2, y, 19, 22, source, 0, 0, 1, 22, SRCCOPY);
                    SelectObject(source, old);
                }
                DeleteDC(source);
            }
        }
        if (OS_UseWideApi() && button.icon) {
            // A pressed button shows its icon one pixel further right and down.
            const bool pressed = button.state == 2;
            DrawStateW(g_hdcCurrent, nullptr, nullptr, reinterpret_cast<LPARAM>(button.icon), 0,
                       x + (pressed ? 5 : 4), y + (pressed ? 4 : 3), 0, 0, DST_ICON);
        }
    }
}
