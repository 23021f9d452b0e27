/*
 * Both history queries return false without consulting any state.
 */
#include "score/page/page_edit.h"

bool CanUndoPageEdit() {
    return false;
}
bool CanRedoPageEdit() {
    return false;
}
