// INTERIM: the score view's layout is not built yet.  UpdateScoreViewLayout
// counts its calls and, with a score view window, sets the unit factors from
// the staff size, the page size in view pixels and the remembered depth when
// unknown; the scroll ranges and the window layout are missing.
#include "app/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/view/score_view_layout.h"
#include "unicode/utils/winstate.h"

int32_t g_scoreViewDepth = -1;
int32_t g_scoreViewLayoutCalls;
double g_pageUnitFactorX = 1.0;
double g_pageUnitFactorY = 1.0;
double g_pageTextScaleX = 2.0;
double g_pageTextScaleY = 2.0;
double g_itemScaleX = 5.0;
double g_itemScaleY = 5.0;
int32_t g_pagePixelWidth = 0;
int32_t g_pagePixelHeight = 0;

void UpdateScoreViewLayout(bool, bool) {
    ++g_scoreViewLayoutCalls;
    if (!IsRealHandle(g_hwndScoreView)) return;
    const double staff = g_staffSpace > 0 ? g_staffSpace : 24;
    g_pageUnitFactorX = g_pageUnitFactorY = 24.0 / staff;
    g_pageTextScaleX = g_pageTextScaleY = 2 * 24.0 / staff;
    g_itemScaleX = g_itemScaleY = 5 * 24.0 / staff;
    g_pagePixelWidth = static_cast<int32_t>(g_pageWidth * 24.0 / staff * g_scoreZoom);
    g_pagePixelHeight = static_cast<int32_t>(g_pageHeight * 24.0 / staff * g_scoreZoom);
    if (g_scoreViewDepth == -1) g_scoreViewDepth = g_pagePixelHeight;
}
