// INTERIM: see page_edit_interim.h.
#include "score/page/page_edit_interim.h"

bool CanUndoPageEdit() {
    return false;
}
bool CanRedoPageEdit() {
    return false;
}
