// INTERIM: the staff-name and bracket painter is not built (staff_names.h).
#include "render/painters/staff_names.h"

StaffNameCalls g_staffNameCalls = {};

void BuildStaffNameLabels() {
    ++g_staffNameCalls.labels;
}

void PaintStaffNamesAndBrackets(BracketQueue& queue) {
    ++g_staffNameCalls.names;
    queue.clear();
}
