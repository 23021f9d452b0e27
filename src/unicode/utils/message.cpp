/*
 * Turns string-table ids and ready texts into modal message boxes. The frame-owned boxes pass
 * through MessageBox_Show, which ends a drag before it loads the caption. The diagnostic box calls
 * MessageBoxW directly with a fixed caption and no owner, so it needs no string resource.
 */
#include "unicode/utils/message.h"

#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

int LoadLibraryText(UINT id, WCHAR* buffer, int capacity) {
    // Given a capacity of 0, LoadStringW would store a pointer to the resource instead of copying
    // text.
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    const int length = LoadStringW(g_hInstance, id, buffer, capacity);
    if (length <= 0) {
        buffer[0] = 0;
        return 0;
    }
    return length;
}

void MessageBox_Prepare() {
    Drag_DropForMessageBox();
}

int MessageBox_Show(const WCHAR* text, UINT captionId, UINT flags) {
    MessageBox_Prepare();
    WCHAR caption[256];
    LoadLibraryText(captionId, caption, 256);
    return MessageBoxW(g_hwndFrame, text ? text : u"", caption, flags);
}

int ShowError(const WCHAR* text) {
    return MessageBox_Show(text, IDS_CAPTION_ERROR, MB_ICONERROR | MB_OK);
}

int ShowMessageIdV(UINT id, va_list args) {
    WCHAR format[512];
    LoadLibraryText(id, format, 512);
    WCHAR text[512];
    if (FormatTextV(text, 512, format, args) < 0) text[0] = 0;
    return MessageBox_Show(text, IDS_CAPTION_INFO, MB_ICONINFORMATION | MB_OK);
}

int ShowMessageId(UINT id, ...) {
    va_list args;
    va_start(args, id);
    const int result = ShowMessageIdV(id, args);
    va_end(args);
    return result;
}

int AskYesNo(const WCHAR* text) {
    const int answer = MessageBox_Show(text, IDS_CAPTION_ERROR, MB_ICONQUESTION | MB_YESNO);
    // Any result other than IDYES, including the 0 of a box that could not be shown, counts as No.
    return answer == IDYES ? 1 : 2;
}

void ShowDiagnosticMessage(const WCHAR* format, ...) {
    WCHAR text[503];
    va_list args;
    va_start(args, format);
    if (FormatTextV(text, 503, format, args) < 0) text[0] = 0;
    va_end(args);
    MessageBox_Prepare();
    MessageBoxW(nullptr, text, u"Message", MB_TASKMODAL | MB_ICONINFORMATION);
}
