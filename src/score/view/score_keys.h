// The score view's key handling: every key pressed in the score view, the
// Edit menu commands of the score window and the page turning of
// Performance Mode arrive as one key code of TranslateKey (letters are
// upper-case codes + 512 Ctrl, + 1024 Shift, + 2048 Alt; the special keys
// 385..461 + 16 Shift, + 32 Ctrl).  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The entry: with a multi-selection the editing keys run on each object
// under one undo state; Cut completes as Copy then Delete.  Nonzero when the
// key was handled.
uint8_t HandleScoreEditKey(int32_t key);
// The key map on the selection (or the view, or Performance Mode); 1 when
// the key was consumed.
uint8_t ScoreKeyCommand(int32_t key);
// Backspace, Delete and Cut (8, 127, 600) on the selection; 0 for any other
// key or when nothing could be done.
uint8_t DeleteSelectionKey(int32_t key);
// Shows a popup menu at the pointer, owned by the frame window.
void ShowPopupMenuAtCursor(HMENU menu);

// Desktop clock (centiseconds) of the last fret digit typed on a
// tablature staff; a digit within 99 centiseconds extends the fret.
extern int32_t g_lastFretDigitTime;
