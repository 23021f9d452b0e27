// The page image store and the page records.
#include "score/page/page_image.h"

#include "render/drawing/primitives.h"
#include "unicode/utils/winstate.h"
#include "render/render.h"
#include "score/page/page_store.h"

PageImageStore g_pageImage;
PageRecord g_pageRecords[kPageRecords] = {};
int32_t g_pageRecordCount = 0;
int32_t g_currentPageRecord = -1;
uint8_t g_pageHasImage = 0;

// The loop is bounded by the array size as well as the count. With duplicate keys the lowest index
// wins.
int FindPageRecord(int32_t key) {
    for (int32_t i = 0; i < g_pageRecordCount && i < kPageRecords; ++i)
        if (g_pageRecords[i].key == key) return i;
    return -1;
}

namespace {
// The overlay's colour: the marked-element colour, apart from black ink.
constexpr int kOverlayColour = 11;
}  // namespace

// Image pixels are scaled in 64 bits and then divided, so large products do not overflow: pixel
// 300 at scale 1/2 with x 10 lands at 160. Device y is subtracted from top because it grows
// upwards. A zero denominator draws nothing.
void DrawPageOverlay(int x, int top, const uint32_t scale[4]) {
    if (!scale[2] || !scale[3]) return;
    const auto deviceX = [&](int pixel) { return x + int(int64_t(pixel) * scale[0] / scale[2]); };
    const auto deviceY = [&](int pixel) { return top - int(int64_t(pixel) * scale[1] / scale[3]); };
    Colour_Set(kOverlayColour);
    for (int32_t s = 0; s < g_staffRecordCount && s < kMaxPageStaves; ++s) {
        const PageStaffRecord& staff = g_pageStaffRecords[s];
        const int lines = staff.lineCount;
        for (int line = 0; line < lines; ++line) {
            const int y = lines < 2 ? staff.top
                                    : staff.top + (staff.bottom - staff.top) * line / (lines - 1);
            Draw_Line(deviceX(staff.left), deviceY(y), deviceX(staff.right), deviceY(y), 1);
        }
    }
}

void PaintPageImage(int, int, HDC dc, const RECT* update) {
    if (!dc || !update) return;
    // The drawing calls work on g_hdcCurrent, so it is swapped for this paint and put back
    // afterwards.
    const HDC saved = g_hdcCurrent;
    g_hdcCurrent = dc;
    Colour_Set(27);
    Plot_FilledRectangle(update->left, -update->top, update->right - update->left,
                         -(update->bottom - update->top), nullptr);
    g_hdcCurrent = saved;
}
