// Staff names, instrument brackets and the label column.  User-interface
// thread, inside a paint.
#pragma once

#include "render/view/score_draw.h"

// Rebuilds the staff-name labels of the view rows (g_staffRows).
// INTERIM: the staff-name painter is not built; counts its calls only.
void BuildStaffNameLabels();
// Draws the staff names and the brackets queued during the walk, emptying
// the queue.  INTERIM: empties the queue and counts its calls only.
void PaintStaffNamesAndBrackets(BracketQueue& queue);
struct StaffNameCalls {
    int labels, names;
};
extern StaffNameCalls g_staffNameCalls;
