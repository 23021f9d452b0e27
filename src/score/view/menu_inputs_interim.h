// INTERIM: score-side state the frame's menus read, until the score document
// issue defines it.  User-interface thread.
#pragma once

#include <cstdint>

// The current page holds score data; the stand-in: a current page within
// 1..g_pageCount.
bool CurrentPageHoldsScore();
// The score clipboard's count: score/edit/score_clipboard.h.
#include "score/edit/score_clipboard.h"
