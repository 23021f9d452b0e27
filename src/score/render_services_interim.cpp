// INTERIM owner of the score state the renderer reads (render_services.h):
// the page store, window lifecycle and score view input replace it.
#include "app/globals.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/render_services.h"

PageLayout g_pageLayout = {};
double g_pageUnitFactorX = 1.0;
double g_pageUnitFactorY = 1.0;
int32_t g_scoreViewDepth = -1;
int32_t g_pagePixelWidth = 0;
int32_t g_pagePixelHeight = 0;
uint8_t g_performanceMode = 0;
int32_t g_currentStaffRow = -1;
int32_t g_currentRowRef = 0;
int32_t g_textEditObject = -1;
int32_t g_textEditSelStart = -1;
int32_t g_textEditSelEnd = -1;
int32_t g_paintScoreViewCalls = 0;
int32_t g_pageRecordKeys[kPageRecords] = {};
int32_t g_pageRecordCount = 0;

void UpdateScoreViewLayout(bool, bool) {
    if (!IsRealHandle(g_hwndScoreView)) return;
    const double staff = g_staffSpace > 0 ? g_staffSpace : 24;
    g_pageUnitFactorX = g_pageUnitFactorY = 24.0 / staff;
    g_pagePixelWidth = static_cast<int32_t>(g_pageWidth * 24.0 / staff * g_scoreZoom);
    g_pagePixelHeight = static_cast<int32_t>(g_pageHeight * 24.0 / staff * g_scoreZoom);
    if (g_scoreViewDepth == -1) g_scoreViewDepth = g_pagePixelHeight;
}

void PaintScoreView(bool, bool) {
    ++g_paintScoreViewCalls;
}

int FindPageRecord(int32_t key) {
    for (int32_t i = 0; i < g_pageRecordCount && i < kPageRecords; ++i)
        if (g_pageRecordKeys[i] == key) return i;
    return -1;
}
