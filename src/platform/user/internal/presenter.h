// The presenter puts the window manager's windows on a screen and brings the
// user's answers back.  The window manager tells it what changed and asks it
// the modal questions (message boxes, dialogs, popup menus, file dialogs); a
// real presenter feeds input through platform/user/internal/input_sink.h.
//
// The headless presenter (default) has a virtual screen, keeps windows in
// memory and answers from the test script.  A display presenter replaces it
// with SetPresenter at start-up, before any window exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::user {

struct MonitorDescription {
    RECT monitor;
    RECT work;
    bool primary;
};

struct MessageBoxRequest {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT flags;
    DWORD thread;
};

struct DialogRequest {
    HWND dialog;
    int templateId;
    HWND owner;
    DWORD thread;
    bool modal;
};

struct PopupMenuRequest {
    HMENU menu;
    UINT flags;
    POINT at;
    HWND owner;
    DWORD thread;
};

struct FileDialogRequest {
    bool save;
    OPENFILENAMEW* ofn;
    HWND dialog;  // stands for the file dialog: hooks talk to it (CDM_*)
    HWND hook;    // the hook's child dialog, or null
    DWORD thread;
};

struct FileDialogAnswer {
    bool accepted = false;
    std::vector<std::u16string> paths;  // full paths; several for a multiple selection
    DWORD filterIndex = 0;              // 0: keep the caller's
};

struct PrintDialogRequest {
    HWND owner;
    DWORD flags;
    WORD fromPage, toPage, minPage, maxPage;
};

struct PrintDialogAnswer {
    bool accepted = false;
    bool pageRange = false;  // false: all pages
    WORD fromPage = 0, toPage = 0;
};

class Presenter {
public:
    virtual ~Presenter() = default;

    virtual std::vector<MonitorDescription> Monitors() = 0;

    // Life of windows; called without the window manager's lock.
    virtual void WindowCreated(HWND) {}
    virtual void WindowChanged(HWND) {}  // shown, hidden, moved, resized, retitled, alpha
    virtual void WindowDestroyed(HWND) {}
    virtual void WindowPainted(HWND) {}

    virtual void CursorMoved(POINT) {}
    // A top-level window became the foreground window: a display presenter
    // gives it the display's keyboard focus, as a window manager would, so
    // that the keys typed next come to the program.
    virtual void WindowActivated(HWND) {}
    // A notification-area icon was added, changed (present) or removed; the
    // shell keeps its record either way.  A display presenter shows it when the
    // display has a tray and posts `callbackMessage` (wParam id, lParam the
    // mouse message) to `window` for clicks on it.
    struct TrayIconState {
        HWND window;
        UINT id;
        UINT callbackMessage;
        HICON icon;
        std::u16string tip;
        // NIF_INFO in this call: the balloon to show now (an empty text
        // takes a shown balloon away).
        bool balloonChanged = false;
        std::u16string balloonText{}, balloonTitle{};
        UINT balloonTimeoutMs = 0;
    };
    virtual void TrayIconChanged(const TrayIconState&, bool /*present*/) {}
    // The user pressed the button on a top-level's caption or border (hit test
    // code); a display presenter lets its window manager move or size the
    // window and returns true.
    virtual bool BeginMoveSize(HWND, int /*hitTest*/, POINT /*screen*/) { return false; }
    virtual void CursorChanged(HCURSOR) {}

    // Called by message retrieval of every thread, so a display presenter can
    // turn pending events into input.
    virtual void PollInput() {}

    // Modal questions.  Each runs on the asking thread.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // A dialog was created and initialised; a scripted presenter acts on it here.
    virtual void DialogOpened(const DialogRequest& request) = 0;
    // A modal dialog's loop found nothing to do and the dialog is still open.
    enum class IdleAnswer {
        Wait,   // block until messages arrive (a real user, or a script that waits)
        Again,  // it acted on the dialog; look at the queue again
        GiveUp  // the loop ends the dialog with IDCANCEL
    };
    virtual IdleAnswer DialogIdle(const DialogRequest& request) = 0;
    virtual void DialogClosed(const DialogRequest& request, INT_PTR result) = 0;
    // A scripted answer: the chosen command, or 0 when the menu was dismissed;
    // kTrackMenu lets the window manager's tracking loop show the menu.
    static constexpr UINT kTrackMenu = 0xFFFFFFFF;
    virtual UINT PopupMenu(const PopupMenuRequest& request) = 0;
    virtual void PopupMenuClosed(const PopupMenuRequest&, UINT /*command*/) {}
    // The menu tracking loop found its queue empty; `popups` are the open menu
    // windows, outermost first.  Again: look at the queue again; GiveUp: close.
    virtual IdleAnswer MenuIdle(const std::vector<HWND>& /*popups*/) { return IdleAnswer::Wait; }
    virtual FileDialogAnswer FileDialog(const FileDialogRequest& request) = 0;
    virtual bool ChooseColor(HWND owner, COLORREF& color) = 0;
    virtual PrintDialogAnswer PrintDialog(const PrintDialogRequest& request) = 0;
    virtual void Beep(UINT type) = 0;
};

Presenter& CurrentPresenter();
void SetPresenter(std::unique_ptr<Presenter> presenter);

}  // namespace platform::user
