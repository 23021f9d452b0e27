// The scanned page's edit history for the Edit menu.  This program edits no
// scanned page image, so there is never anything to undo or redo.
// User-interface thread.
#pragma once

bool CanUndoPageEdit();
bool CanRedoPageEdit();
