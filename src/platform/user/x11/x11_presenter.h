// The X11 presenter: top-level windows of the window manager become X windows
// showing their composed pictures; the display's events come back as input
// through the input sink.  Children stay the window manager's own.
//
// Threads: one event thread reads the display (input, exposures, the window
// manager's moves, drag and drop) and pushes pictures; any thread may call the
// presenter.  Every X call holds xMutex_ (XInitThreads is called as well).
//
// There is no input method, and none is wanted: no part of the program
// takes composed text, so dead keys and compose sequences give no characters.
// The whole picture is sent after each paint, not only the changed
// rectangles.  Only menus grab the pointer; other captures rely on the
// display's own grab while a button is held.  A tray icon's tip shows while
// the pointer rests on it and its balloon beside it until its time is up.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/internal/presenter.h"

// Xlib's types, without its macros in every includer.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long Atom;
typedef union _XEvent XEvent;

namespace platform::user::x11 {

class X11Presenter : public Presenter {
public:
    // Opens the display (null name: $DISPLAY); null with a reason when it cannot.
    static std::unique_ptr<X11Presenter> Open(const char* name, std::string* error);
    ~X11Presenter() override;

    std::vector<MonitorDescription> Monitors() override;
    void WindowCreated(HWND hwnd) override;
    void WindowChanged(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowPainted(HWND hwnd) override;
    void CursorChanged(HCURSOR cursor) override;
    void WindowActivated(HWND hwnd) override;
    bool BeginMoveSize(HWND hwnd, int hitTest, POINT screen) override;
    void TrayIconChanged(const TrayIconState& icon, bool present) override;

    int MessageBox(const MessageBoxRequest& request) override;
    void DialogOpened(const DialogRequest&) override {}
    IdleAnswer DialogIdle(const DialogRequest&) override { return IdleAnswer::Wait; }
    void DialogClosed(const DialogRequest&, INT_PTR) override {}
    UINT PopupMenu(const PopupMenuRequest&) override { return kTrackMenu; }
    IdleAnswer MenuIdle(const std::vector<HWND>&) override { return IdleAnswer::Wait; }
    FileDialogAnswer FileDialog(const FileDialogRequest& request) override;
    bool ChooseColor(HWND owner, COLORREF& color) override;
    PrintDialogAnswer PrintDialog(const PrintDialogRequest& request) override;
    void Beep(UINT type) override;

    // The X window showing a top-level, or 0 (tests).
    Window WindowOf(HWND hwnd);
    Display* display() const { return display_; }

private:
    struct Shown {
        Window window = 0;
        RECT rect{};  // as last told to the display
        bool mapped = false;
        bool popup = false;  // override-redirect
        bool grabbed = false;
        bool placedByDisplay = false;  // rect came from the display, not yet taken
        std::u16string title;
        bool acceptsFiles = false;
        POINT hintedMin{}, hintedMax{};  // size limits last told to the display
    };

    X11Presenter() = default;
    void ReadMonitors();
    void Sync(HWND hwnd);
    void Push(HWND hwnd);
    void EventLoop();
    void Handle(XEvent& event);
    bool HandleTray(XEvent& event);
    struct Tray;
    bool Dock(Tray& tray);  // xMutex_ held
    void TrayManagerAppeared();
    void PaintTray(Window window, HICON icon);
    void HandleDrag(XEvent& message, HWND hwnd);
    void FinishDrop(XEvent& selection);
    HWND HwndOfLocked(Window window);
    void Wake();

    Display* display_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    // Lock order: the window manager's lock, then xMutex_; never the reverse.
    std::recursive_mutex xMutex_;
    std::mutex monitorsMutex_;
    std::vector<MonitorDescription> monitors_;  // guarded by monitorsMutex_
    std::map<HWND, Shown> shown_;               // guarded by xMutex_
    std::set<HWND> dirty_;                      // pictures to push; guarded by xMutex_
    // The serial of this presenter's last request for the keyboard focus
    // (guarded by xMutex_).  The FocusIn of that request, or of an earlier
    // one, is our own doing and may arrive after the program has activated
    // another window: only focus the display moved elsewhere itself (a
    // window manager) after the last request becomes an activation.
    unsigned long focusSerial_ = 0;
    void FocusLocked(Window window);
    std::thread events_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    Atom protocols_ = 0, deleteWindow_ = 0, netWmName_ = 0, utf8_ = 0, workArea_ = 0,
         netWmState_ = 0, above_ = 0, opacity_ = 0, moveResize_ = 0, motifHints_ = 0;
    Atom dndAware_ = 0, dndEnter_ = 0, dndPosition_ = 0, dndStatus_ = 0, dndDrop_ = 0,
         dndFinished_ = 0, dndLeave_ = 0, dndSelection_ = 0, dndActionCopy_ = 0, uriList_ = 0,
         dndProperty_ = 0;
    // Notification-area icons docked in the display's tray (guarded by xMutex_).
    struct Tray {
        Window window = 0;
        HWND owner = nullptr;
        UINT id = 0;
        UINT callbackMessage = 0;
        HICON icon = nullptr;
        unsigned long lastPress = 0;  // server time of the last left press
        std::u16string tip;
        // The tip while the pointer rests on the icon, or a balloon until
        // its time is up or it is clicked: one note window at a time.
        Window note = 0;
        bool noteIsBalloon = false;
        std::vector<uint32_t> notePixels;
        int noteWidth = 0, noteHeight = 0;
        std::chrono::steady_clock::time_point noteEnds{};
    };
    // Shows a note beside the tray icon of (owner, id); xMutex_ not held.
    void ShowTrayNote(HWND owner, UINT id, const std::u16string& title, const std::u16string& text,
                      bool balloon, UINT timeoutMs);
    void HideTrayNote(Tray& tray);       // xMutex_ held
    void PutTrayNote(const Tray& tray);  // xMutex_ held
    void EndTimedTrayNotes();
    std::vector<Tray> trays_;
    // The program's own cursors made for the display, by resource id and
    // file (guarded by xMutex_; freed with the display).
    std::map<std::pair<UINT, std::string>, unsigned long> ownCursors_;
    Atom trayOpcode_ = 0, xembedInfo_ = 0, traySelection_ = 0, managerAtom_ = 0;
    // The drag in progress over one of our windows.
    Window dragSource_ = 0;
    HWND dragTarget_ = nullptr;
    POINT dragPoint_{};
    bool dragHasUris_ = false;
};

// Turns text/uri-list data into the system's paths: only local file URIs,
// percent-decoded, mapped to "Z:\…"; a path longer than MAX_PATH is left out.
std::vector<std::u16string> PathsFromUriList(const std::string& list);

// Whether the folder that would hold path (the system's form) exists: the
// file dialog's OFN_PATHMUSTEXIST.
bool FolderOfPathExists(const std::u16string& path);

}  // namespace platform::user::x11
