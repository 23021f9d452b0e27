// INTERIM: score-side state the frame's menus read, until the score document
// and score-command issues define it.  User-interface thread.
#pragma once

#include <cstdint>

// The current page holds score data; the stand-in: a current page within
// 1..g_pageCount.
bool CurrentPageHoldsScore();
// Elements held by the score clipboard (0: empty; nothing fills it yet).
extern int32_t g_scoreClipboardCount;
