// The scanned-image strip pane above the score.
#include <cmath>
#include <cstring>
#include <string>

#include "app/globals.h"
#include "render/drawing/primitives.h"
#include "render/drawing/surface.h"
#include "render/pageimages/page_images.h"
#include "render/pageimages/sprites.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/page/page_image.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/winstate.h"

namespace {

// Paints the strip showing the scanned page, one PaintImagePane call per update. Drawing goes
// through the shared g_hdcCurrent, which is pointed at an off-screen 24-bit bitmap, so the
// finished strip reaches the window in a single BitBlt. PaneBitmap owns the bitmap's resources and
// puts g_hdcCurrent back on each way out. The background is painted first, then the page picture
// by DrawPageBitmap, then the selected object's box, which needs the position DrawPageBitmap hands
// back, and last the status text.
constexpr int kPaneMessageStyle = 2;
constexpr char kPaneWaitImage[] = "waitimage!";

enum : UINT {
    IDS_PANE_SCAN_GONE = 10045,
    IDS_PANE_RESCAN_HINT = 10114,
    IDS_PANE_NO_HEAP = 10139,
    IDS_PANE_NO_HEAP_MEMORY = 10140,
    IDS_PANE_NO_DC = 10141,
    IDS_PANE_NO_DIB = 10142,
    IDS_PANE_NO_SELECT = 10143,
    IDS_PANE_OPENING_IMAGE = 10454,
};

// The buffer takes 255 characters and the terminator, so a longer resource text is cut; a string
// that cannot be loaded gives an empty text.
std::u16string PaneText(UINT id) {
    WCHAR buffer[256] = {};
    const int length = LoadStringW(g_hInstance, id, buffer, 256);
    return std::u16string(buffer, length > 0 ? length : 0);
}

void DrawPaneMessage(UINT id, int x, int y, int colour) {
    const std::u16string text = PaneText(id);
    DrawScoreText(colour, text.c_str(), kPaneMessageStyle, false, false, false, -1, x, y);
}

// The off-screen bitmap of one paint, freed on every way out.
struct PaneBitmap {
    HANDLE heap = nullptr;
    HDC memory = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ old = nullptr;
    // Read when the object is created, so a PaneBitmap has to exist before g_hdcCurrent is
    // redirected.
    HDC savedCurrent = g_hdcCurrent;
    ~PaneBitmap() {
        g_hdcCurrent = savedCurrent;
        // The bitmap must leave the DC first, because DeleteObject fails on a bitmap that is still
        // selected. The BITMAPINFO needs no free of its own: it goes with the heap.
        if (memory && old) SelectObject(memory, old);
        if (dib) DeleteObject(dib);
        if (memory) DeleteDC(memory);
        if (heap) HeapDestroy(heap);
    }
};

bool ImageLoading() {
    // Compares the marker's 10 characters without its terminator, so a longer name that begins
    // with them also counts as loading.
    return std::strncmp(g_pageImage.spriteName, kPaneWaitImage, sizeof kPaneWaitImage - 1) == 0;
}

bool ImagePresent() {
    return g_pageImage.area1Bit || g_pageImage.area8Bit;
}

// The selected object's box on the page image, when it has one.
const ElementPlace* SelectedPlace() {
    if (g_selectedObject < 0 || g_selectedObject >= g_elementPlaceCount) return nullptr;
    const ElementPlace& place = g_elementPlaces[g_selectedObject];
    // Only a box whose two corners coincide counts as missing; one with no width but some height
    // is still returned.
    if (place.x1 == place.x2 && place.y1 == place.y2) return nullptr;
    return &place;
}

}  // namespace

bool ScoreViewHasFocus() {
    const HWND focus = GetFocus();
    // Without the null test, no focus window and a null g_hwndScoreView would compare equal.
    return focus && focus == g_hwndScoreView;
}

void PaintImagePane(int originX, int originY, HDC dc, const RECT* update) {
    if (!dc || !update) return;
    const RECT area = *update;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;

    PaneBitmap pane;
    // The message has to go to the window's own DC, as the off-screen one may not exist yet; the
    // PaneBitmap destructor then restores the earlier g_hdcCurrent.
    const auto fail = [&](UINT id) {
        g_hdcCurrent = dc;
        DrawPaneMessage(id, originX + 16, originY - 32, 11);
    };
    pane.heap = HeapCreate(0, 0, 0);
    if (!pane.heap) return fail(IDS_PANE_NO_HEAP);
    auto* header = static_cast<BITMAPINFO*>(
        HeapAlloc(pane.heap, HEAP_ZERO_MEMORY, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    if (!header) return fail(IDS_PANE_NO_HEAP_MEMORY);
    pane.memory = CreateCompatibleDC(dc);
    if (!pane.memory) return fail(IDS_PANE_NO_DC);
    GdiFlush();
    header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header->bmiHeader.biWidth = width;
    header->bmiHeader.biHeight = height;
    header->bmiHeader.biPlanes = 1;
    header->bmiHeader.biBitCount = 24;
    // g_dibColourTable must stay within the 256 entries allocated after the header, or this copy
    // overruns the block.
    std::memcpy(header->bmiColors, g_dibColourTable, sizeof g_dibColourTable);
    void* bits = nullptr;
    pane.dib = CreateDIBSection(pane.memory, header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!pane.dib) return fail(IDS_PANE_NO_DIB);
    pane.old = SelectObject(pane.memory, pane.dib);
    if (!pane.old) return fail(IDS_PANE_NO_SELECT);

    g_hdcCurrent = pane.memory;
    POINT oldOrigin{};
    // With the origin at the update area's corner, the painters below can use window coordinates
    // although the bitmap covers only that area.
    SetWindowOrgEx(pane.memory, area.left, area.top, &oldOrigin);
    Colour_Set(27);
    Plot_FilledRectangle(area.left, -area.top, 14000, -14000, nullptr);

    const bool loading = ImageLoading();
    const bool currentRow = g_currentRow >= 0;
    if (!g_pageHasImage) {
        Colour_Set(27);
        Plot_FilledRectangle(-2, 0, g_pageViewWidth + 3, -10 - ImageStripHeight(), nullptr);
        // The range test comes first because g_currentPage indexes g_pageLinks, counted from 1
        // here.
        const bool recordGone = g_pageCount > 0 && g_currentPage >= 1 &&
                                g_currentPage <= g_pageCount &&
                                FindPageRecord(g_pageLinks[g_currentPage].key) < 0;
        if (recordGone) {
            DrawScoreText(1, nullptr, kPaneMessageStyle, false, false, false, -1, 16, -16);
            DrawPaneMessage(IDS_PANE_SCAN_GONE, 16, -16, 1);
            DrawScoreText(1, nullptr, kPaneMessageStyle, false, false, false, -1, 16, -16);
        } else if (!ImagePresent() || loading) {
            Colour_Set(27);
            Plot_FilledRectangle(area.left, -area.top, 14000, -14000, nullptr);
        }
    } else if (ImagePresent() && !loading) {
        uint32_t unit[4] = {1, 1, 1, 1};
        Sprite_PaletteSize(g_pageImage.area8Bit ? g_pageImage.area8Bit : g_pageImage.area1Bit,
                           unit, nullptr);
        const double zoom = ViewZoom();
        const double sx = zoom * g_pageScalePercent, sy = zoom * g_pageScaleBase;
        // The percentages become fractions with three decimals kept: sx = 50 gives 50000 / 100000,
        // so 1000 image pixels take 500 on screen. Below 0.001 the numerator is 0 and
        // DrawPageBitmap draws nothing.
        const PageScale scale{uint32_t(std::trunc(sx * 1000)) * unit[0],
                              uint32_t(std::trunc(sy * 1000)) * unit[2],
                              unit[1] * 100000u, unit[3] * 100000u};
        const ElementPlace* place = currentRow ? SelectedPlace() : nullptr;
        // The image row to bring to the middle of the strip: the selected box's first row, else
        // the middle of the first staff, else the middle of the image.
        double line;
        if (place)
            line = place->y1;
        else if (g_staffRecordCount > 0)
            line = (g_pageStaffRecords[0].top + g_pageStaffRecords[0].bottom) / 2;
        else
            line = g_pageImage.height / 2;
        POINT position{int(originX - 2 - g_pageLayout.offsetX * sx / 100),
                       int(originY - ImageStripHeight() / 2 -
                           (g_pageImage.height - g_pageLayout.offsetY - line) * sy / 100)};
        const int pageLeft = position.x;
        // A copy, because DrawPageBitmap narrows the rectangle it is given and the final BitBlt
        // needs the whole area.
        RECT clip = area;
        DrawPageBitmap(&g_pageImage, &position, scale, &clip, !currentRow);
        DrawImageStripFrame(pageLeft, 0);
        // The box is in image pixels: it goes through the picture's own
        // placement and scale, not the score view's transform.
        if (currentRow && place && ScoreViewHasFocus()) {
            // These run after DrawPageBitmap, when position.y has become the device row of the
            // page top, so image rows are added downwards and negated again for the y-up call.
            const auto column = [&](int pixel) { return pageLeft + int(pixel * sx / 100); };
            const auto row = [&](int pixel) { return position.y + int(pixel * sy / 100); };
            ReplaceColourInRect(column(place->x1), -row(place->y1) + 1, column(place->x2),
                                -row(place->y2), 12, 15);
        }
    }

    if (g_pageHasImage && (!currentRow || loading)) {
        // 9.5 points rounded to whole pixels: at 96 dpi (9120 + 360) / 720 gives 13. The minus
        // sign asks for character height rather than cell height.
        HFONT font = CreateFontW(-(95 * GetDeviceCaps(pane.memory, LOGPIXELSY) + 360) / 720, 0, 0, 0,
                                 FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, u"Arial");
        if (font) {
            HGDIOBJ oldFont = SelectObject(pane.memory, font);
            SetBkMode(pane.memory, TRANSPARENT);
            SetTextAlign(pane.memory, TA_BASELINE);
            const std::u16string text = PaneText(loading ? IDS_PANE_OPENING_IMAGE : IDS_PANE_RESCAN_HINT);
            DrawOutlinedText(16, 20, text.c_str(), g_colourTable[7]);
            SelectObject(pane.memory, oldFont);
            DeleteObject(font);
        }
    }

    // BitBlt reads its source in logical coordinates, so (0, 0) is the bitmap's corner only once
    // the old origin is back.
    SetWindowOrgEx(pane.memory, oldOrigin.x, oldOrigin.y, nullptr);
    g_hdcCurrent = pane.savedCurrent;
    BitBlt(dc, area.left, area.top, width, height, pane.memory, 0, 0, SRCCOPY);
}
