// INTERIM: the scanned page's edit history is not built; nothing to undo or
// redo until it is.  User-interface thread.
#pragma once

bool CanUndoPageEdit();
bool CanRedoPageEdit();
