// INTERIM: the score view's button set and its click handling are not built:
// the set is empty, and the tab background only counts its calls (the
// translucent tab drawing is missing).
#include "app/view_buttons.h"

ViewIconButton g_scoreViewButtons[kScoreViewButtons] = {};
int32_t g_scoreViewButtonCount = 0;
int32_t g_panelTabBackgroundCalls = 0;

void PanelTabBackground(const ViewIconButton*, int, int, int, int) {
    ++g_panelTabBackgroundCalls;
}
