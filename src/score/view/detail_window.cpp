// The detail window painter.
#include "score/view/detail_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/globals.h"
#include "render/drawing/primitives.h"
#include "render/pageimages/page_images.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/edit/internal/edit_tables.h"
#include "score/page/page_image.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "unicode/utils/winstate.h"

namespace {

// Copies the page picture pixel for pixel so that one chosen image point lands on the window's
// centre, then recolours a cross or the current object's box over it. FocusPoint picks the point:
// the one under the pointer while the score view has the focus, otherwise the middle of the first
// staff. PaintDetailWindow makes dc the shared drawing target while it works and puts the former
// one back before it returns. Image and window rows count downwards, but the drawing calls take
// them negated.
constexpr int kCrossArm = 6;
constexpr int kBoxMargin = 4;
constexpr int kScoreViewTop = 26;
constexpr int kNoteKind = 4;

bool DetailImageShown() {
    return (g_pageImage.area1Bit || g_pageImage.area8Bit) &&
           std::strncmp(g_pageImage.spriteName, "waitimage!", 10) != 0;
}

// The image point shown at the window's centre.
void FocusPoint(bool focused, double& x, double& y) {
    // Pointer pixels are divided by zoom times page scale to get image pixels. At zoom 2 and 50
    // percent the factor is 1, so pointer x 300 with offset 40 gives image x 340.
    const double zoom = ViewZoom();
    const double sx = zoom * g_pageScalePercent / 100, sy = zoom * g_pageScaleBase / 100;
    if (focused && sx > 0 && sy > 0) {
        x = g_pointerX / sx + g_pageLayout.offsetX;
        y = (g_pointerY - ImageStripHeight() - kScoreViewTop) / sy + g_pageLayout.offsetY;
        return;
    }
    x = g_pageImage.width / 2.0;
    y = g_staffRecordCount > 0 ? (g_pageStaffRecords[0].top + g_pageStaffRecords[0].bottom) / 2.0
                               : g_pageImage.height / 2.0;
}

// The current object's box on the image, grown for a note by its staff's
// line spacing; false when it has no box.
bool CurrentObjectBox(ElementPlace& box) {
    if (g_currentObject < 0 || g_currentObject >= g_elementPlaceCount) return false;
    box = g_elementPlaces[g_currentObject];
    if (box.x1 == box.x2 || box.y1 == box.y2) return false;
    const uint8_t* element = EditObjectElement(g_currentObject);
    if (element && (element[0] & 7) == kNoteKind) {
        // Slots of staves count from 1 and the staff records from 0.
        const int staff = g_objectTable[g_currentObject].slot - 1;
        double spacing = box.y2 - box.y1;
        if (staff >= 0 && staff < g_staffRecordCount) {
            const PageStaffRecord& record = g_pageStaffRecords[staff];
            // Five lines from 100 to 140 have four gaps, so the spacing is 10. A staff with fewer
            // than two lines keeps the box height as its spacing, which also avoids a division by
            // zero.
            if (record.lineCount >= 2)
                spacing = double(record.bottom - record.top) / (record.lineCount - 1);
        }
        const int duration = (element[1] >> 2) & 15;
        const bool stemDown = (element[4] & 0x20) != 0;
        if (duration > 6) {
            box.y1 -= int(spacing / 2);
            box.y2 += int(spacing / 2);
        } else if (stemDown) {
            box.y1 -= int(2 * spacing);
        } else {
            box.y2 += int(2 * spacing);
        }
    }
    box.x1 -= kBoxMargin;
    box.x2 += kBoxMargin;
    box.y1 -= kBoxMargin;
    box.y2 += kBoxMargin;
    return true;
}

}  // namespace

void PaintDetailWindow(int, int, HDC dc, const RECT* update) {
    if (!dc) return;
    RECT client{};
    // Without a client area the update rectangle stands in; with neither, the function leaves
    // before it touches g_hdcCurrent.
    if (!g_hwndDetail || !GetClientRect(g_hwndDetail, &client)) {
        if (!update) return;
        client = *update;
    }
    const HDC saved = g_hdcCurrent;
    g_hdcCurrent = dc;
    if (!DetailImageShown()) {
        Colour_Set(27);
        Plot_FilledRectangle(client.left, -client.top, client.right - client.left,
                             -(client.bottom - client.top), nullptr);
        g_hdcCurrent = saved;
        return;
    }

    const bool focused = ScoreViewHasFocus();
    double focusX, focusY;
    FocusPoint(focused, focusX, focusY);
    const int centreX = (client.left + client.right) / 2;
    const int centreY = (client.top + client.bottom) / 2;
    // Unscaled: image pixel (focusX, focusY) lands on the centre.
    const int left = centreX - int(std::lround(focusX));
    // With the centre at row 100 and focusY 340, the image's top row lies at -240, so image row
    // 340 falls on row 100.
    const int topRow = centreY - int(std::lround(focusY));
    // The position names the image's bottom edge, negated: top row -240 and height 1000 end at row
    // 760, which gives -760.
    POINT position{left, -topRow - g_pageImage.height};
    RECT clip = update ? *update : client;
    DrawPageBitmap(&g_pageImage, &position, PageScale{1, 1, 1, 1}, &clip, false);

    if (focused) {
        ElementPlace box;
        if (g_currentObject < 0) {
            // Two pixels thick: a one-column band would be x1 = x2, which
            // recolours nothing.
            ReplaceColourInRect(centreX - kCrossArm, -(centreY + 1), centreX + kCrossArm + 1,
                                -(centreY + 2), 12, 8);
            ReplaceColourInRect(centreX, -(centreY - kCrossArm + 1), centreX + 1,
                                -(centreY + kCrossArm + 1), 12, 8);
        } else if (CurrentObjectBox(box)) {
            ReplaceColourInRect(left + box.x1, -(topRow + box.y1 + 1), left + box.x2,
                                -(topRow + box.y2), 12, 15);
        }
    }
    g_hdcCurrent = saved;
}
