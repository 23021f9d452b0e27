// INTERIM: the score view's layout is not built yet: UpdateScoreViewLayout
// only counts its calls; the page size in view pixels, the staff-unit scales,
// the scroll ranges and the window layout are missing.
#include "score/view/score_view_layout.h"

int32_t g_scoreViewDepth = -1;
int32_t g_scoreViewLayoutCalls;

void UpdateScoreViewLayout(bool, bool) {
    ++g_scoreViewLayoutCalls;
}
