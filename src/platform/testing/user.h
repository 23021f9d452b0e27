// Test controls of the window manager's headless presenter: the virtual
// screen, injected input, and scripted answers to message boxes, dialogs,
// popup menus and common dialogs, with the record of what was shown.
// Scripts are consumed in order; an unscripted box or dialog takes its default
// answer and is recorded as unscripted.  Everything is cleared by ResetAll().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::testing {

// ---- Screen -----------------------------------------------------------------
// One monitor of this size at (0, 0); the work area is the whole monitor.
void SetScreenSize(int width, int height);
void SetSystemColor(int index, COLORREF color);

// ---- Input ------------------------------------------------------------------
// Input goes where the user's would: keys to the focus window of the
// foreground window's thread, the mouse to the capture or the window under the
// point.  Coordinates are screen coordinates.
void KeyDown(int virtualKey);
void KeyUp(int virtualKey);
// Down and up; modifiers (VK_CONTROL, VK_SHIFT, VK_MENU) are held around it.
void PressKey(int virtualKey, std::vector<int> modifiers = {});
void MoveMouse(POINT screen);
void MouseDown(int button, POINT screen);  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
void MouseUp(int button, POINT screen);
void Click(int button, POINT screen);
void Wheel(POINT screen, int delta);
// Dispatches every pending message of the calling thread (translating keys),
// until its queue is empty.  Returns the number dispatched.
int PumpMessages();

// ---- Message boxes --------------------------------------------------------------
// The next box whose text contains `textContains` (empty: any box) answers `answer`.
void AnswerMessageBox(int answer, std::u16string textContains = u"");
struct MessageBoxRecord {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT flags;
    DWORD thread;
    int answer;
    bool scripted;
};
std::vector<MessageBoxRecord> MessageBoxes();
int BeepCount();

// ---- Dialogs ----------------------------------------------------------------
// Steps run in order once the dialog has had WM_INITDIALOG.  Each acts as the
// user would: texts and checks go through the control's own messages and the
// notifications reach the dialog procedure.
class DialogScript {
public:
    DialogScript& SetText(int control, std::u16string text);
    DialogScript& Check(int control, bool checked = true);
    DialogScript& Select(int control, int index);  // list or combo box row (-1: none)
    DialogScript& Click(int control);              // push, check or radio button
    DialogScript& Call(std::function<void(HWND dialog)> step);
    // Ends with this result unless a step ended the dialog already.
    DialogScript& End(INT_PTR result);
    // Lets the dialog run until something else ends it (another thread,
    // a timer); without it an unfinished dialog is cancelled.
    DialogScript& Wait();

    struct Step {
        enum Kind { Text, CheckBox, SelectRow, Press, Custom } kind;
        int control = 0;
        std::u16string text;
        int value = 0;
        std::function<void(HWND)> call;
    };
    std::vector<Step> steps;
    bool wait = false;
    bool hasResult = false;
    INT_PTR result = 0;
};
// Applies to the next dialog created from template `templateId` (modal or modeless).
void ScriptDialog(int templateId, DialogScript script);
struct DialogRecord {
    int templateId;
    HWND dialog;
    HWND owner;
    DWORD thread;
    bool modal;
    bool scripted;
    INT_PTR result;  // for modal dialogs
};
std::vector<DialogRecord> Dialogs();

// ---- Popup menus ----------------------------------------------------------------
// The next popup menu chooses `command` (0: dismissed).
void ChoosePopupCommand(UINT command);
struct PopupMenuRecord {
    HMENU menu;
    HWND owner;
    POINT at;
    std::vector<UINT> commands;  // of the top level of the menu, in order
    UINT chosen;
    bool scripted;
};
std::vector<PopupMenuRecord> PopupMenus();
// Acts as the user picking `command` from the menu bar of `window`:
// WM_INITMENU, WM_INITMENUPOPUP down to the item, WM_MENUSELECT, then
// WM_COMMAND when the item is enabled.  Returns false for a missing or greyed item.
bool ChooseMenuCommand(HWND window, UINT command);

// ---- Common dialogs --------------------------------------------------------------
struct FileDialogScript {
    bool accept = true;
    std::vector<std::u16string> paths;  // full paths in the program's form (Z:\...)
    DWORD filterIndex = 0;              // 0: keep the caller's
    // Runs with the hook dialog (or null) before the answer, to replay notifications.
    std::function<void(HWND fileDialog, HWND hook)> hookSteps;
    // When set, what the user types into the name field instead of paths: read
    // as the dialog on a display reads it ("/…", "~/…", or a name in the
    // folder the dialog opened in).
    std::u16string typed = {};
};
void AnswerFileDialog(FileDialogScript script);
struct FileDialogRecord {
    bool save;
    HWND owner;
    std::u16string initialFile;
    std::u16string initialDir;
    DWORD flags;
    DWORD filterIndex;
    bool accepted;
    bool scripted;
    std::u16string shownFolder;  // the folder the dialog opened in, as the user sees it
};
std::vector<FileDialogRecord> FileDialogs();
void AnswerChooseColor(bool accept, COLORREF color);
// The next print dialog: accepted (with a page range, or all pages when
// fromPage is 0) or cancelled.  Unscripted dialogs are cancelled.  The
// printer it returns is GDI's print script (platform/testing/gdi.h).
struct PrintDialogScript {
    bool accept = true;
    WORD fromPage = 0;
    WORD toPage = 0;
};
void AnswerPrintDialog(PrintDialogScript script);
struct PrintDialogRecord {
    HWND owner;
    DWORD flags;
    WORD fromPage, toPage, minPage, maxPage;  // as the caller asked
    bool accepted;
    bool scripted;
};
std::vector<PrintDialogRecord> PrintDialogs();

}  // namespace platform::testing

namespace platform::testing {
// The text the tooltip control would show for the tool (window, id): its own
// text, or the answer of the tool's window to TTN_GETDISPINFOW.
std::u16string TooltipText(HWND tooltip, HWND toolWindow, UINT_PTR id);
}  // namespace platform::testing

namespace platform::testing {
// ---- Pictures ----------------------------------------------------------------
// A top-level window as a screen would show it: frames still waiting are
// painted first, then its own surface and its visible descendants' are
// composed.  A 32-bit top-down DIB section the caller deletes; null for no
// window.
HBITMAP ComposeTopLevel(HWND topLevel);
bool SnapshotTopLevel(HWND topLevel, const std::string& pngPath);

// ---- Menus --------------------------------------------------------------------
// Called each time the menu tracking loop of the calling thread finds its
// queue empty, with the open pop-up menu windows (outermost first).  Return
// true to look at the queue again (the hook injected input), false to close
// the menus.  Without a hook the menus close at once.
void SetMenuIdleHook(std::function<bool(const std::vector<HWND>& popups)> hook);
}  // namespace platform::testing

namespace platform::testing {
// ---- Display ------------------------------------------------------------------
// Shows the windows on an X display from now on (a test that starts its own
// Xvfb); false with the reason when it cannot be opened.  Call before the
// test's first window; UseHeadlessDisplay goes back (and closes the display).
bool UseX11Display(const std::string& name, std::string* error);
void UseHeadlessDisplay();
// The X window of a shown top-level, or 0.
unsigned long X11WindowOf(HWND topLevel);
// What a drop of this text/uri-list gives: local file paths in "Z:\…" form.
std::vector<std::u16string> PathsFromUriList(const std::string& list);
}  // namespace platform::testing
