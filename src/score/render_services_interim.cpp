// INTERIM owner of the score state the renderer reads (render_services.h):
// the window lifecycle and score view input replace it.
#include "app/globals.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/render_services.h"

uint8_t g_performanceMode = 0;
int32_t g_currentStaffRow = -1;
int32_t g_currentRowRef = 0;
int32_t g_textEditObject = -1;
int32_t g_textEditSelStart = -1;
int32_t g_textEditSelEnd = -1;
int32_t g_paintScoreViewCalls = 0;

void PaintScoreView(bool, bool) {
    ++g_paintScoreViewCalls;
}

int32_t g_performanceFirstRow = 0;
int32_t g_performanceLastRow = 0x7FFF;
uint8_t g_pageNotEditable = 0;
uint8_t g_alignBars = 0;
uint8_t g_relayoutPending = 0;
