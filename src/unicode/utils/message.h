// Message boxes from string-table texts.  Every box of the system, these and
// the ones other subsystems build with MessageBox_Show, first drops a pending
// or running drag and releases the mouse capture, so that a box never appears
// in the middle of a drag.  Boxes are owned by the main frame (none before it
// exists) and run on the calling thread: a worker thread's box is modal to the
// frame with its own message loop.
#pragma once

#include <cstdarg>

#include "platform/win32/types.h"

// Caption ids.
enum : UINT {
    IDS_CAPTION_ERROR = 10324,    // "Message from Orlevant Melvanta" (errors, questions)
    IDS_CAPTION_WARNING = 10326,  // "Warning from Orlevant Melvanta" (save prompts)
    IDS_CAPTION_INFO = 10410,     // "Message from Orlevant Melvanta" (information)
};

// Loads string id of the program's string table into buffer (capacity
// characters with the terminator).  A missing string gives an empty text and
// 0; otherwise the length.  Safe on any thread.
int LoadLibraryText(UINT id, WCHAR* buffer, int capacity);

// Clears the drag state and releases the capture (the first steps of every box).
void MessageBox_Prepare();
// The common box: prepare, load the caption captionId, MessageBoxW owned by
// the frame.  Returns what MessageBoxW returns.
int MessageBox_Show(const WCHAR* text, UINT captionId, UINT flags);

// Error box (MB_ICONERROR, OK) with caption 10324.
int ShowError(const WCHAR* text);
// Information box (MB_ICONINFORMATION, OK), caption 10410: string id (at most
// 512 characters) formatted with the arguments as FormatText does (at most
// 512 characters; a failed format shows an empty text).
int ShowMessageId(UINT id, ...);
int ShowMessageIdV(UINT id, va_list args);
// Yes/No question (MB_ICONQUESTION | MB_YESNO), caption 10324: 1 Yes, 2 No.
int AskYesNo(const WCHAR* text);
