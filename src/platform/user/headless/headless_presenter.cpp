// The headless presenter: a virtual screen, windows kept in memory, and the
// modal questions answered from the test script.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "platform/testing.h"
#include "platform/user/internal/file_dialog_paths.h"
#include "platform/user/internal/input_sink.h"
#include "platform/user/internal/menus.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/system_bridge.h"

namespace platform::user {

namespace {

// One queued message box answer. FindAnswer is not by order alone: MessageBox gives it to the
// first box whose text contains textContains, and an empty textContains fits whatever box comes
// next.
struct MessageBoxScript {
    int answer;
    std::u16string textContains;
};

// State of one dialog between DialogOpened and DialogClosed. The record field is an index into
// dialogs_ and not a pointer, because that vector may move its elements when a nested dialog adds
// its own record.
struct OpenDialog {
    testing::DialogScript script;
    bool scripted = false;
    int idleCount = 0;
    size_t record = 0;
};

// Each kind of question has a container of scripts, which the test fills and the presenter uses
// up, and most have a list of records the test reads back. Code that sends window messages or
// calls a test's function does so with mutex_ released: the mutex is not recursive, and a handler
// may open another box or dialog and come straight back here.
class HeadlessPresenter : public Presenter {
public:
    // Scripts and records (owner: this presenter; any thread; guarded by mutex_).
    std::mutex mutex_;
    int width_ = 1920;
    int height_ = 1080;
    std::deque<MessageBoxScript> boxScripts_;
    std::vector<testing::MessageBoxRecord> boxes_;
    std::multimap<int, testing::DialogScript> dialogScripts_;  // in insertion order per id
    // Keyed by the dialog window, so a dialog opened from within another keeps its own script and
    // idle count.
    std::map<HWND, OpenDialog> openDialogs_;
    std::vector<testing::DialogRecord> dialogs_;
    std::deque<UINT> popupScripts_;
    std::vector<testing::PopupMenuRecord> popups_;
    std::deque<testing::FileDialogScript> fileScripts_;
    std::vector<testing::FileDialogRecord> files_;
    // The bool tells whether the color is accepted; the value beside it is used only then.
    std::deque<std::pair<bool, COLORREF>> colorScripts_;
    std::deque<testing::PrintDialogScript> printScripts_;
    std::vector<testing::PrintDialogRecord> prints_;
    int beeps_ = 0;
    std::function<bool(const std::vector<HWND>&)> menuIdleHook_;

    // Scripts, records and hook go together, so nothing left by one test answers the next. A
    // dialog still open at this moment loses its entry: DialogIdle then gives up on it, and
    // DialogClosed leaves the emptied record list alone.
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        width_ = 1920;
        height_ = 1080;
        boxScripts_.clear();
        boxes_.clear();
        dialogScripts_.clear();
        openDialogs_.clear();
        dialogs_.clear();
        popupScripts_.clear();
        popups_.clear();
        fileScripts_.clear();
        files_.clear();
        colorScripts_.clear();
        printScripts_.clear();
        prints_.clear();
        beeps_ = 0;
        menuIdleHook_ = nullptr;
    }

    std::vector<MonitorDescription> Monitors() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The screen starts at 0,0 and its right and bottom edges are exclusive, so at 1920 by
        // 1080 the last pixel is 1919,1079.
        RECT screen{0, 0, width_, height_};
        return {MonitorDescription{screen, screen, true}};
    }

    // Scripts are tried oldest first, and those that do not fit stay queued. With {IDNO, "Delete"}
    // and {IDYES, ""} waiting, a box saying "Save?" takes IDYES, and the IDNO script goes on
    // waiting for a text with "Delete".
    int MessageBox(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        int answer = 0;
        bool scripted = false;
        for (auto it = boxScripts_.begin(); it != boxScripts_.end(); ++it) {
            if (it->textContains.empty() ||
                request.text.find(it->textContains) != std::u16string::npos) {
                answer = it->answer;
                scripted = true;
                // The answer has been copied out already, and the loop must end here because
                // erasing from a deque invalidates its iterators.
                boxScripts_.erase(it);
                break;
            }
        }
        if (!scripted) answer = DefaultAnswer(request.flags);
        boxes_.push_back(testing::MessageBoxRecord{request.owner, request.text, request.caption,
                                                   request.flags, request.thread, answer,
                                                   scripted});
        return answer;
    }

    // Lists the buttons in the order the box type shows them and picks the one the default-button
    // flag points at. An unknown type counts as a box with only OK.
    static int DefaultAnswer(UINT flags) {
        std::vector<int> buttons;
        switch (flags & MB_TYPEMASK) {
            case MB_OKCANCEL:
                buttons = {IDOK, IDCANCEL};
                break;
            case MB_ABORTRETRYIGNORE:
                buttons = {IDABORT, IDRETRY, IDIGNORE};
                break;
            case MB_YESNOCANCEL:
                buttons = {IDYES, IDNO, IDCANCEL};
                break;
            case MB_YESNO:
                buttons = {IDYES, IDNO};
                break;
            case MB_RETRYCANCEL:
                buttons = {IDRETRY, IDCANCEL};
                break;
            default:
                buttons = {IDOK};
                break;
        }
        // The default-button flags step by 0x100, so the shift turns them into an index. MB_YESNO
        // with MB_DEFBUTTON2 gives 0x100 >> 8 = 1, which is IDNO; MB_DEFBUTTON3 gives 2, past the
        // two buttons, and falls back to IDYES.
        size_t index = (flags & MB_DEFMASK) >> 8;
        return buttons[index < buttons.size() ? index : 0];
    }

    // Takes a script for the template id, records the opening, then plays the steps against the
    // live window. An id without a script is recorded too, and is left to DialogIdle to close.
    void DialogOpened(const DialogRequest& request) override {
        testing::DialogScript script;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            OpenDialog open;
            auto it = dialogScripts_.find(request.templateId);
            if (it != dialogScripts_.end()) {
                open.script = it->second;
                open.scripted = true;
                // A script serves one opening, so a dialog opened twice needs two scripts under
                // its id.
                dialogScripts_.erase(it);
            }
            // Read before the push_back, so it is the index the new record is about to get.
            open.record = dialogs_.size();
            dialogs_.push_back(testing::DialogRecord{request.templateId, request.dialog,
                                                     request.owner, request.thread, request.modal,
                                                     open.scripted, 0});
            // The steps run from a local copy, since a step can close the dialog and DialogClosed
            // then erases the entry in openDialogs_.
            script = open.script;
            openDialogs_[request.dialog] = open;
        }
        for (const auto& step : script.steps) {
            // An earlier step may have destroyed the window; the steps after it are dropped.
            if (!IsWindow(request.dialog)) break;
            RunStep(request.dialog, step);
        }
        if (script.hasResult && IsWindow(request.dialog)) EndDialog(request.dialog, script.result);
    }

    // Plays one step by sending messages straight to the window, so its handlers have run by the
    // time the next step starts.
    static void RunStep(HWND dialog, const testing::DialogScript::Step& step) {
        HWND control = GetDlgItem(dialog, step.control);
        switch (step.kind) {
            case testing::DialogScript::Step::Text:
                SetDlgItemTextW(dialog, step.control, step.text.c_str());
                break;
            case testing::DialogScript::Step::CheckBox: {
                UINT want = step.value ? BST_CHECKED : BST_UNCHECKED;
                // A click comes first so that the dialog's own handler hears of the change. A box
                // already in the wanted state is left alone, as a click would turn it the other
                // way.
                if (IsDlgButtonChecked(dialog, step.control) != want)
                    SendMessageW(control, BM_CLICK, 0, 0);
                // The click may not lead to the wanted state, for instance when the dialog handles
                // the checking itself. The state is then set directly, which sends the dialog no
                // click notification.
                if (IsDlgButtonChecked(dialog, step.control) != want)
                    SendMessageW(control, BM_SETCHECK, want, 0);
                break;
            }
            case testing::DialogScript::Step::SelectRow: {
                WCHAR name[32] = {};
                GetClassNameW(control, name, 32);
                // Class names ignore case, so "ComboBox" has to match as well. A class other than
                // combobox is handled as a list box.
                std::u16string cls = Lower(name);
                if (cls == u"combobox") {
                    SendMessageW(control, CB_SETCURSEL, (WPARAM)step.value, 0);
                    // CB_SETCURSEL does not notify the parent, so the message a user's choice
                    // would cause is sent by hand.
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(step.control, CBN_SELCHANGE),
                                 (LPARAM)control);
                } else {
                    LONG style = GetWindowLongW(control, GWL_STYLE);
                    // LB_SETCURSEL works on single-selection lists only. In the other kinds
                    // LB_SETSEL adds the row and keeps the rows already selected.
                    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
                        SendMessageW(control, LB_SETSEL, TRUE, step.value);
                    else
                        SendMessageW(control, LB_SETCURSEL, (WPARAM)step.value, 0);
                    // As with the combo box, setting the selection from code raises no
                    // LBN_SELCHANGE of its own.
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(step.control, LBN_SELCHANGE),
                                 (LPARAM)control);
                }
                break;
            }
            case testing::DialogScript::Step::Press:
                if (control)
                    SendMessageW(control, BM_CLICK, 0, 0);
                else  // IDOK / IDCANCEL without a button of that id
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(step.control, BN_CLICKED), 0);
                break;
            case testing::DialogScript::Step::Custom:
                // Calling an empty std::function would throw.
                if (step.call) step.call(dialog);
                break;
        }
    }

    // Gets a dialog closed that is still open when it falls idle. The first call presses a button
    // and answers Again; if that did not close the dialog, the second call answers GiveUp. A
    // dialog scripted with Wait gets Wait each time and its count stays at 0.
    IdleAnswer DialogIdle(const DialogRequest& request) override {
        bool scripted;
        int idle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = openDialogs_.find(request.dialog);
            if (it == openDialogs_.end()) return IdleAnswer::GiveUp;
            if (it->second.script.wait) return IdleAnswer::Wait;
            scripted = it->second.scripted;
            // Counted under the lock before anything is sent, so an idle call made from within the
            // button's handler already sees 1 and gives up.
            idle = it->second.idleCount++;
        }
        if (idle > 0) return IdleAnswer::GiveUp;
        // A scripted dialog left open by its steps is cancelled, while an unscripted one is
        // accepted through its default button.
        if (scripted) {
            HWND cancel = GetDlgItem(request.dialog, IDCANCEL);
            SendMessageW(request.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         (LPARAM)cancel);
        } else {
            LRESULT def = SendMessageW(request.dialog, DM_GETDEFID, 0, 0);
            // DM_GETDEFID puts DC_HASDEFID in the high word only when the dialog has a default
            // button; otherwise IDOK is used.
            WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            HWND button = GetDlgItem(request.dialog, id);
            // A click on a missing or disabled button would do nothing, so in that case the dialog
            // gets the command directly.
            if (button && IsWindowEnabled(button))
                SendMessageW(button, BM_CLICK, 0, 0);
            else
                SendMessageW(request.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             (LPARAM)button);
        }
        return IdleAnswer::Again;
    }

    // Completes the record that DialogOpened began with a result of 0. A window without an entry,
    // as after Reset, is ignored.
    void DialogClosed(const DialogRequest& request, INT_PTR result) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = openDialogs_.find(request.dialog);
        if (it == openDialogs_.end()) return;
        dialogs_[it->second.record].result = result;
        openDialogs_.erase(it);
    }

    UINT PopupMenu(const PopupMenuRequest& request) override {
        std::vector<UINT> commands;
        // Separators and items that open a submenu carry no command to choose, so the record
        // leaves them out.
        for (const MenuItemRecord& item : MenuItems(request.menu))
            if (!item.submenu && !(item.type & MFT_SEPARATOR)) commands.push_back(item.id);
        std::lock_guard<std::mutex> lock(mutex_);
        // For an unscripted menu this 0 goes into the record and stands until PopupMenuClosed
        // replaces it.
        UINT chosen = 0;
        bool scripted = !popupScripts_.empty();
        if (scripted) {
            chosen = popupScripts_.front();
            popupScripts_.pop_front();
        }
        popups_.push_back(testing::PopupMenuRecord{request.menu, request.owner, request.at,
                                                   commands, chosen, scripted});
        // Unscripted menus run the tracking loop on injected input.
        return scripted ? chosen : kTrackMenu;
    }

    void PopupMenuClosed(const PopupMenuRequest& request, UINT command) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Searched from the newest record back, because the same menu may have been shown before.
        // Scripted records are passed over, as their choice was final when they were made.
        for (auto it = popups_.rbegin(); it != popups_.rend(); ++it)
            if (it->menu == request.menu && !it->scripted) {
                it->chosen = command;
                break;
            }
    }

    IdleAnswer MenuIdle(const std::vector<HWND>& popups) override {
        std::function<bool(const std::vector<HWND>&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied so the hook runs without the lock and may itself call testing functions that
            // take mutex_. With no hook set the menu is given up.
            hook = menuIdleHook_;
        }
        return hook && hook(popups) ? IdleAnswer::Again : IdleAnswer::GiveUp;
    }

    // Takes the oldest script, lets it drive the caller's hook, then builds the answer from its
    // ready paths or its typed name. What is recorded is the final outcome, which can be a refusal
    // although the script accepted.
    FileDialogAnswer FileDialog(const FileDialogRequest& request) override {
        testing::FileDialogScript script;
        bool scripted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            scripted = !fileScripts_.empty();
            if (scripted) {
                script = fileScripts_.front();
                fileScripts_.pop_front();
            } else {
                // Unscripted file dialogs are cancelled: nothing is written or
                // read behind the test's back.
                script.accept = false;
            }
        }
        // Runs with mutex_ released, so the caller's hook is free to open boxes or dialogs of its
        // own.
        if (script.hookSteps) script.hookSteps(request.dialog, request.hook);
        const std::string folder = FileDialogStartFolder(*request.ofn);
        FileDialogAnswer answer;
        answer.accepted = script.accept;
        answer.paths = script.paths;
        answer.filterIndex = script.filterIndex;
        // A typed name replaces the ready paths. It is resolved against the start folder, and one
        // that gives no path turns the answer into a refusal with no paths.
        if (!script.typed.empty()) {
            const std::optional<std::string> typed = TypedHostPath(script.typed, folder);
            answer.paths.clear();
            if (typed) answer.paths.push_back(SystemPathOf(*typed));
            answer.accepted = script.accept && typed;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const OPENFILENAMEW* ofn = request.ofn;
        files_.push_back(testing::FileDialogRecord{
            request.save, ofn->hwndOwner, FromWide(ofn->lpstrFile), FromWide(ofn->lpstrInitialDir),
            ofn->Flags, ofn->nFilterIndex, answer.accepted, scripted, ShownHostPath(folder)});
        return answer;
    }

    // The caller's color is written only on acceptance. With no script waiting the dialog counts
    // as cancelled.
    bool ChooseColor(HWND, COLORREF& color) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (colorScripts_.empty()) return false;
        auto [accept, value] = colorScripts_.front();
        colorScripts_.pop_front();
        if (accept) color = value;
        return accept;
    }

    PrintDialogAnswer PrintDialog(const PrintDialogRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool scripted = !printScripts_.empty();
        testing::PrintDialogScript script;
        // Holds for the unscripted case: without a script the print dialog is cancelled.
        script.accept = false;
        if (scripted) {
            script = printScripts_.front();
            printScripts_.pop_front();
        }
        PrintDialogAnswer answer;
        answer.accepted = script.accept;
        // A fromPage of 0 means the script names no range, so the dialog is accepted with
        // pageRange left unset.
        if (script.accept && script.fromPage != 0) {
            // The dialog keeps a range inside the caller's limits, in order.
            auto clamp = [&](WORD page) {
                // The upper limit is raised to minPage at least, since std::clamp needs its limits
                // in order. With limits 1 to 10, a script asking for 12 to 3 gives fromPage 3 and
                // toPage 10.
                return std::clamp<WORD>(page, request.minPage,
                                        std::max(request.minPage, request.maxPage));
            };
            answer.pageRange = true;
            answer.fromPage = clamp(std::min(script.fromPage, script.toPage));
            answer.toPage = clamp(std::max(script.fromPage, script.toPage));
        }
        prints_.push_back({request.owner, request.flags, request.fromPage, request.toPage,
                           request.minPage, request.maxPage, script.accept, scripted});
        return answer;
    }

    void Beep(UINT) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++beeps_;
    }
};

// Made on first use and never deleted, so it can still be used while static objects are being
// destroyed at exit.
HeadlessPresenter& Headless() {
    static HeadlessPresenter* presenter = new HeadlessPresenter;
    return *presenter;
}

// The presenter in use (owner: this file; set once at start-up before windows
// exist, read by every thread).
Presenter* g_presenter = nullptr;
// Holds the ownership; g_presenter is only a plain pointer to the same object.
std::unique_ptr<Presenter> g_owned;

}  // namespace

Presenter& CurrentPresenter() {
    return g_presenter ? *g_presenter : Headless();
}

// A null presenter leaves g_presenter null, which puts CurrentPresenter back on the headless one.
void SetPresenter(std::unique_ptr<Presenter> presenter) {
    g_owned = std::move(presenter);
    g_presenter = g_owned.get();
}

// Acts on the headless presenter even while another one is in use.
void ResetHeadlessPresenter() {
    Headless().Reset();
}

}  // namespace platform::user

namespace platform::testing {

using platform::user::Headless;

// Changes what later Monitors calls report; no window is told of it here.
void SetScreenSize(int width, int height) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().width_ = width;
    Headless().height_ = height;
}

void KeyDown(int virtualKey) {
    platform::user::DeliverKey(virtualKey, true);
}
void KeyUp(int virtualKey) {
    platform::user::DeliverKey(virtualKey, false);
}

// Modifiers are released in reverse, as fingers would do it: for Ctrl, Shift and S the order is
// Ctrl down, Shift down, S down, S up, Shift up, Ctrl up.
void PressKey(int virtualKey, std::vector<int> modifiers) {
    for (int m : modifiers) KeyDown(m);
    KeyDown(virtualKey);
    KeyUp(virtualKey);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) KeyUp(*it);
}

void MoveMouse(POINT screen) {
    platform::user::DeliverMouseMove(screen);
}
void MouseDown(int button, POINT screen) {
    platform::user::DeliverMouseButton(button, true, screen);
}
void MouseUp(int button, POINT screen) {
    platform::user::DeliverMouseButton(button, false, screen);
}
// Both events are only queued here. The target of the release is chosen now, before the press is
// handled, so a capture taken in the press handler counts only if messages are pumped between
// MouseDown and MouseUp.
void Click(int button, POINT screen) {
    MouseDown(button, screen);
    MouseUp(button, screen);
}
void Wheel(POINT screen, int delta) {
    platform::user::DeliverMouseWheel(screen, delta);
}

// Handles what is waiting and returns how many messages were dispatched, WM_QUIT not included. The
// limit of 100000 ends the loop for a window that keeps posting to itself.
int PumpMessages() {
    MSG msg;
    int count = 0;
    while (count < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The loop must stop after putting it back, or it would fetch the same quit message
            // over and over.
            PostQuitMessage((int)msg.wParam);  // leave it for the program's loop
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

void AnswerMessageBox(int answer, std::u16string textContains) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().boxScripts_.push_back({answer, std::move(textContains)});
}

// Returns a copy made under the lock, so the test can walk through it while other threads add
// records.
std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    return Headless().boxes_;
}

int BeepCount() {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    return Headless().beeps_;
}

// The builder calls append steps and return the script itself, so they can be chained;
// DialogOpened plays them in the order they were added.
DialogScript& DialogScript::SetText(int control, std::u16string text) {
    steps.push_back(Step{Step::Text, control, std::move(text), 0, nullptr});
    return *this;
}
DialogScript& DialogScript::Check(int control, bool checked) {
    steps.push_back(Step{Step::CheckBox, control, u"", checked ? 1 : 0, nullptr});
    return *this;
}
DialogScript& DialogScript::Select(int control, int index) {
    steps.push_back(Step{Step::SelectRow, control, u"", index, nullptr});
    return *this;
}
DialogScript& DialogScript::Click(int control) {
    steps.push_back(Step{Step::Press, control, u"", 0, nullptr});
    return *this;
}
DialogScript& DialogScript::Call(std::function<void(HWND)> step) {
    steps.push_back(Step{Step::Custom, 0, u"", 0, std::move(step)});
    return *this;
}
// The flag is separate because 0 is a valid result. Wherever End stands in the chain, the dialog
// is ended after the last step.
DialogScript& DialogScript::End(INT_PTR value) {
    hasResult = true;
    result = value;
    return *this;
}
// Keeps DialogIdle from pressing a button, for dialogs that something else will close.
DialogScript& DialogScript::Wait() {
    wait = true;
    return *this;
}

void ScriptDialog(int templateId, DialogScript script) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().dialogScripts_.emplace(templateId, std::move(script));
}

// A dialog that is still open shows a result of 0.
std::vector<DialogRecord> Dialogs() {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    return Headless().dialogs_;
}

void ChoosePopupCommand(UINT command) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().popupScripts_.push_back(command);
}

std::vector<PopupMenuRecord> PopupMenus() {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    return Headless().popups_;
}

// Goes through the messages a user's menu choice would cause, then posts the command. Returns
// false when the window has no menu bar, the command is not in it, or the item is greyed once the
// handlers have run.
bool ChooseMenuCommand(HWND window, UINT command) {
    HMENU bar = GetMenu(window);
    if (!bar) return false;
    // Sent before the lookup, so items the handler adds or changes are found as they now stand.
    SendMessageW(window, WM_INITMENU, (WPARAM)bar, 0);
    std::vector<HMENU> path;
    bool enabled = false;
    UINT flags = 0;
    {
        // Held for the lookup only. The messages below go to handlers that may use menu functions
        // needing this same lock.
        std::lock_guard<std::mutex> lock(platform::user::S().mutex);
        if (!platform::user::FindCommandPathLocked(bar, command, path)) return false;
        platform::user::MenuRecord* owner;
        size_t index;
        if (platform::user::LocateItemLocked(bar, command, MF_BYCOMMAND, &owner, &index)) {
            enabled = !(owner->items[index].state & MFS_GRAYED);
            flags = owner->items[index].state;
        }
    }
    HMENU parent = bar;
    for (HMENU popup : path) {
        // WM_INITMENUPOPUP carries the popup's index within its parent, so the parent is searched
        // for it at each level.
        int position = 0;
        for (int i = 0; i < GetMenuItemCount(parent); ++i)
            if (GetSubMenu(parent, i) == popup) position = i;
        SendMessageW(window, WM_INITMENUPOPUP, (WPARAM)popup, MAKELPARAM(position, FALSE));
        parent = popup;
        // The handler may have greyed or enabled the item just now.
        UINT state = GetMenuState(bar, command, MF_BYCOMMAND);
        // A state of -1 means the handler removed the command, which counts as not enabled.
        enabled = state != (UINT)-1 && !(state & MF_GRAYED);
        flags = state;
    }
    SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(command, flags & 0xFFFF), (LPARAM)parent);
    // Flags of 0xFFFF with no menu are how WM_MENUSELECT tells that the menu has closed. This is
    // sent for a greyed item too.
    SendMessageW(window, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    if (!enabled) return false;
    // Posted and not sent, so the command's handler runs only when the messages are next pumped.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return true;
}

// File dialogs use these scripts in the order given, one for each dialog.
void AnswerFileDialog(FileDialogScript script) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().fileScripts_.push_back(std::move(script));
}

std::vector<FileDialogRecord> FileDialogs() {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    return Headless().files_;
}

void AnswerPrintDialog(PrintDialogScript script) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().printScripts_.push_back(script);
}

std::vector<PrintDialogRecord> PrintDialogs() {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    return Headless().prints_;
}

// An empty function takes the hook away again.
void SetMenuIdleHook(std::function<bool(const std::vector<HWND>& popups)> hook) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().menuIdleHook_ = std::move(hook);
}

void AnswerChooseColor(bool accept, COLORREF color) {
    std::lock_guard<std::mutex> lock(Headless().mutex_);
    Headless().colorScripts_.push_back({accept, color});
}

}  // namespace platform::testing
