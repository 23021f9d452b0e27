// Dialogs from templates driven by scripts, the dialog keyboard, message boxes
// (also from worker threads) and the file dialogs.
#include <gtest/gtest.h>

#include <thread>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

namespace {

// A "Create bars"-like dialog: a number field with its label, radios, a check
// box, a combo, OK (default) and Cancel.
void RegisterBarsDialog() {
    // Sizes are in dialog units, and the order of the list is the tab order the keyboard tests
    // walk. The label stands right before the edit so that its Alt+B leads there, and WS_GROUP on
    // Before and again on Keep marks the three radios as one group for the arrow keys.
    DialogResource d;
    d.cx = 200;
    d.cy = 120;
    d.caption = u"Create bars";
    d.controls = {
        {u"Static", u"&Bars:", 100, 5, 5, 40, 10, 0},
        {u"Edit", u"", 1249, 50, 5, 40, 12, ES_NUMBER | WS_TABSTOP | WS_BORDER},
        {u"Button", u"&Before", 1250, 5, 25, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
        {u"Button", u"&After", 1251, 5, 37, 60, 10, BS_AUTORADIOBUTTON},
        {u"Button", u"At &end", 1252, 5, 49, 60, 10, BS_AUTORADIOBUTTON},
        {u"Button", u"&Keep", 1253, 5, 61, 60, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
        {u"ComboBox", u"", 1036, 100, 25, 60, 60, CBS_DROPDOWNLIST | WS_TABSTOP},
        {u"Button", u"OK", IDOK, 100, 90, 40, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
        {u"Button", u"Cancel", IDCANCEL, 150, 90, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
    };
    // Tests that open 1150 call this function first, since the template is looked up by this
    // number when the dialog is created.
    RegisterDialog(1150, d);
}

// What BarsProc leaves for the test to check. The -1 values show that OK was never handled, and
// `commands` keeps the whole wParam, control id in the low word and notification code in the high
// one, so tests search it with MAKEWPARAM.
struct BarsResult {
    int bars = -1;
    int where = -1;
    bool keep = false;
    int combo = -1;
    std::vector<WPARAM> commands;
    LPARAM initParam = 0;
};
// BarsProc writes through this without a null check, so a test points it at a live BarsResult
// before creating the dialog.
BarsResult* g_result = nullptr;

// Starts the dialog from known values and reads the controls back only on OK. An untouched dialog
// that is accepted therefore gives bars 4, where 1250, keep false and combo 0, while a cancelled
// one leaves those fields at their defaults.
INT_PTR CALLBACK BarsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            g_result->initParam = lParam;
            SetDlgItemInt(dialog, 1249, 4, TRUE);
            CheckRadioButton(dialog, 1250, 1252, 1250);
            SendDlgItemMessageW(dialog, 1036, CB_ADDSTRING, 0, (LPARAM)u"2/4");
            SendDlgItemMessageW(dialog, 1036, CB_ADDSTRING, 0, (LPARAM)u"3/4");
            SendDlgItemMessageW(dialog, 1036, CB_SETCURSEL, 0, 0);
            // TRUE lets the dialog manager give the focus to the first tab stop, the number field,
            // which the keyboard tests count on.
            return TRUE;
        case WM_COMMAND:
            // Logged before the id is looked at, so OK and Cancel themselves end up in the list
            // too.
            g_result->commands.push_back(wParam);
            if (LOWORD(wParam) == IDOK) {
                BOOL ok;
                g_result->bars = (int)GetDlgItemInt(dialog, 1249, &ok, TRUE);
                // The radios have consecutive ids and at most one of them is checked, so the loop
                // stores that one; with none checked `where` stays -1.
                for (int id = 1250; id <= 1252; ++id)
                    if (IsDlgButtonChecked(dialog, id)) g_result->where = id;
                g_result->keep = IsDlgButtonChecked(dialog, 1253) == BST_CHECKED;
                g_result->combo = (int)SendDlgItemMessageW(dialog, 1036, CB_GETCURSEL, 0, 0);
                // This ends a modal dialog's loop. A dialog made with CreateDialogParamW is not
                // destroyed by it, so those tests call DestroyWindow themselves.
                EndDialog(dialog, IDOK);
            } else if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
            }
            return TRUE;
    }
    return FALSE;
}

// Hands the queued messages to a modeless dialog as a program's loop does.
void RunDialogMessages(HWND dialog) {
    // Returns once the queue is empty, so the caller can check the state that its key presses led
    // to. The null window filter takes the messages of all windows of this thread, the dialog's
    // controls among them.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dialog, &msg)) {
            // IsDialogMessageW translates and dispatches what it accepts, so only refused messages
            // go on from here; doing both would handle a key twice.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
}

}  // namespace

TEST(UserDialogs, ScriptDrivesTheDialogThroughItsControls) {
    RegisterBarsDialog();
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    BarsResult result;
    g_result = &result;
    // The script has to be in place before DialogBoxParamW, which does not return until the dialog
    // has ended. The last step clicks OK, and only then does BarsProc read the controls that the
    // earlier steps changed.
    t::ScriptDialog(1150, t::DialogScript()
                              .SetText(1249, u"12")
                              .Click(1252)
                              .Check(1253)
                              .Select(1036, 1)
                              .Call([](HWND dialog) {
                                  // The owner is disabled while the dialog runs.
                                  EXPECT_FALSE(IsWindowEnabled(GetWindow(dialog, GW_OWNER)));
                              })
                              .Click(IDOK));
    // 77 is an arbitrary value that must come back as the lParam of WM_INITDIALOG.
    INT_PTR answer = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(1150), frame, BarsProc, 77);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(result.initParam, 77);
    EXPECT_EQ(result.bars, 12);
    EXPECT_EQ(result.where, 1252);
    EXPECT_TRUE(result.keep);
    // Index 1 is "3/4", the second string added; the dialog opened with index 0.
    EXPECT_EQ(result.combo, 1);
    // The notifications the procedure saw, in the order the user caused them.
    EXPECT_NE(
        std::find(result.commands.begin(), result.commands.end(), MAKEWPARAM(1249, EN_CHANGE)),
        result.commands.end());
    // Searched for rather than compared as a whole list, so the other notifications that setting
    // up and clicking cause do not matter.
    EXPECT_NE(
        std::find(result.commands.begin(), result.commands.end(), MAKEWPARAM(1252, BN_CLICKED)),
        result.commands.end());
    EXPECT_NE(
        std::find(result.commands.begin(), result.commands.end(), MAKEWPARAM(1036, CBN_SELCHANGE)),
        result.commands.end());
    // The owner was disabled during the call and has to be usable again as soon as it returns.
    EXPECT_TRUE(IsWindowEnabled(frame));
    auto records = t::Dialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].templateId, 1150);
    EXPECT_EQ(records[0].result, IDOK);
    EXPECT_TRUE(records[0].scripted);
}

TEST(UserDialogs, UnscriptedDialogTakesTheDefaultButton) {
    RegisterBarsDialog();
    BarsResult result;
    // No script is registered here, so the dialog is answered with its default button, and the
    // results are the values WM_INITDIALOG put in: 4 bars and the radio Before.
    g_result = &result;
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(1150), nullptr, BarsProc, 0), IDOK);
    EXPECT_EQ(result.bars, 4);
    EXPECT_EQ(result.where, 1250);
    ASSERT_EQ(t::Dialogs().size(), 1u);
    EXPECT_FALSE(t::Dialogs()[0].scripted);
}

TEST(UserDialogs, MissingTemplateFails) {
    // No template is registered under 4321. The answer -1 keeps this failure apart from the ids
    // that BarsProc passes to EndDialog.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(4321), nullptr, BarsProc, 0), -1);
}

TEST(UserDialogs, KeyboardInsideADialog) {
    RegisterBarsDialog();
    BarsResult result;
    g_result = &result;
    // Modeless, so that the test owns the message loop: PressKey queues input, nothing happens
    // until run() hands it to the dialog, and the checks follow each run().
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(1150), nullptr, BarsProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1249));  // first tab stop
    auto run = [&] { RunDialogMessages(dialog); };
    t::PressKey(VK_TAB);
    run();
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1250));
    t::PressKey(VK_DOWN);  // arrows move and click inside the radio group
    run();
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1251));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1251), (UINT)BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1250), (UINT)BST_UNCHECKED);
    // K comes from the label "&Keep", and the mnemonic works although the focus is on a radio
    // button.
    t::PressKey('K', {VK_MENU});  // Alt+mnemonic clicks the check box
    run();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1253), (UINT)BST_CHECKED);
    SetFocus(GetDlgItem(dialog, 1249));
    // Emptied first, so that what the field holds afterwards is just what got through from the two
    // keys below.
    SetDlgItemTextW(dialog, 1249, u"");
    t::PressKey('X');  // ES_NUMBER refuses letters with a beep
    t::PressKey('7');
    run();
    WCHAR text[16];
    GetDlgItemTextW(dialog, 1249, text, 16);
    EXPECT_EQ(std::u16string(text), u"7");
    EXPECT_EQ(t::BeepCount(), 1);
    t::PressKey(VK_RETURN);  // Enter is the default button
    run();
    // Enter sent IDOK to BarsProc, which read the state the earlier keys had built up: After from
    // the Down key and the check mark from Alt+K.
    EXPECT_EQ(result.where, 1251);
    EXPECT_TRUE(result.keep);
    t::PressKey(VK_ESCAPE);
    run();
    // Escape arrives as a command with the id IDCANCEL. BN_CLICKED is 0, so the expected wParam is
    // the same number as IDCANCEL alone.
    EXPECT_NE(
        std::find(result.commands.begin(), result.commands.end(), MAKEWPARAM(IDCANCEL, BN_CLICKED)),
        result.commands.end());
    DestroyWindow(dialog);
}

// Reaching a text field from the keyboard selects its value, so a number
// typed there replaces it (and does not make "4" into "94").
TEST(UserDialogs, TextFieldReachedByKeyboardHasItsTextSelected) {
    RegisterBarsDialog();
    // One way of reaching the field: where the focus starts and which keys, each with the
    // modifiers held, are pressed from there.
    struct Case {
        const char* how;
        int startId;  // 0: as the dialog opens
        std::vector<std::pair<int, std::vector<int>>> keys;
    };
    // Cancel is the last tab stop, so Tab wraps round to the field; Shift+Tab steps back from the
    // first radio; Alt+B names the label, which cannot take the focus itself and passes it to the
    // control after it.
    const Case cases[] = {
        {"first field as it opens", 0, {}},
        {"Tab from the last button", IDCANCEL, {{VK_TAB, {}}}},
        {"Shift+Tab from the radios", 1250, {{VK_TAB, {VK_SHIFT}}}},
        {"the label's Alt+letter", 1253, {{'B', {VK_MENU}}}},
    };
    for (const Case& c : cases) {
        // A new dialog for each case brings back the value 4 and leaves no selection over from the
        // case before.
        BarsResult result;
        g_result = &result;
        HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(1150), nullptr, BarsProc, 0);
        ASSERT_NE(dialog, nullptr);
        ShowWindow(dialog, SW_SHOW);
        auto run = [&] { RunDialogMessages(dialog); };
        if (c.startId) SetFocus(GetDlgItem(dialog, c.startId));
        for (const auto& [key, modifiers] : c.keys) t::PressKey(key, modifiers);
        // For the first case there are no keys, and this only handles the messages that opening
        // the dialog left in the queue.
        run();
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1249)) << c.how;
        // This key shows whether the 4 was selected: if so the field becomes "9", otherwise the
        // digit is inserted beside the 4 and gives "49" or "94".
        t::PressKey('9');
        run();
        WCHAR text[16];
        GetDlgItemTextW(dialog, 1249, text, 16);
        EXPECT_EQ(std::u16string(text), u"9") << c.how;
        DestroyWindow(dialog);
    }
}

// Keys typed faster than the program reads them: the ones typed while a
// modal dialog was still being opened, and those after a Tab, reach the
// control that has the focus when each is read.
namespace {
constexpr UINT kOpenBars = WM_APP + 7;
// The call below returns only when the dialog has ended, so keys still in the queue at that point
// are read by the dialog's own loop and not by the test's.
LRESULT CALLBACK BarsOpenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kOpenBars) {
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(1150), window, BarsProc, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

TEST(UserDialogs, KeysTypedWhileAModalDialogOpensReachItsFocusedControls) {
    RegisterBarsDialog();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = BarsOpenerProc;
    windowClass.lpszClassName = u"BarsOpener";
    RegisterClassExW(&windowClass);
    HWND frame = CreateWindowExW(0, u"BarsOpener", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // All of it is queued before the dialog exists: the field's "4" is
    // replaced by 12, Tab goes to the first radio and Down moves to After.
    // Keys typed before the command that opens the dialog is posted (as a
    // menu posts it when it closes) still come after it.
    for (const bool keysFirst : {false, true}) {
        // Done in each round, because the keys have to be typed while the frame has the focus and
        // no dialog exists yet.
        SetFocus(frame);
        BarsResult result;
        g_result = &result;
        if (!keysFirst) PostMessageW(frame, kOpenBars, 0, 0);
        // End drops the selection and goes behind the 4, Backspace deletes it, 1 and 2 make 12,
        // Tab moves to Before, Down moves to After (1251) and Enter presses OK.
        for (int key : {VK_END, VK_BACK, int('1'), int('2'), VK_TAB, VK_DOWN, VK_RETURN})
            t::PressKey(key);
        // Posted messages are retrieved ahead of keyboard input, so the command overtakes keys
        // that were typed before it and the dialog is open when they are read.
        if (keysFirst) PostMessageW(frame, kOpenBars, 0, 0);
        // Dispatches kOpenBars, inside which the whole dialog runs, so the result is complete when
        // this returns.
        Pump();
        EXPECT_EQ(result.bars, 12) << "keys first " << keysFirst;
        EXPECT_EQ(result.where, 1251) << "keys first " << keysFirst;
        // The records add up over the loop: one after the first round, where keysFirst is false,
        // and two after the second.
        ASSERT_EQ(t::Dialogs().size(), keysFirst ? 2u : 1u);
        EXPECT_EQ(t::Dialogs().back().result, IDOK);
    }
    DestroyWindow(frame);
}

// A dialog activated again gives the focus back to the control that had it.
TEST(UserDialogs, ReactivationRestoresTheFocusedControl) {
    RegisterBarsDialog();
    BarsResult result;
    g_result = &result;
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(1150), nullptr, BarsProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    HWND other = MakeWindow(WS_OVERLAPPED | WS_VISIBLE);
    // Chosen because it is not the first tab stop: a dialog that just focused its first control on
    // activation would give 1249 and fail the test.
    const HWND keep = GetDlgItem(dialog, 1253);
    SetFocus(keep);
    SetActiveWindow(other);
    EXPECT_EQ(GetFocus(), other);
    SetActiveWindow(dialog);
    EXPECT_EQ(GetFocus(), keep);
    // The dialog itself given the focus passes it on the same way.
    SetActiveWindow(other);
    SetFocus(dialog);
    EXPECT_EQ(GetFocus(), keep);
    DestroyWindow(other);
    DestroyWindow(dialog);
}

TEST(UserDialogs, DialogItemIntegers) {
    RegisterBarsDialog();
    BarsResult result;
    g_result = &result;
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(1150), nullptr, BarsProc, 0);
    // Blanks around a number are accepted, but a trailing letter rejects the whole text, so "12x"
    // gives 0 and not 12. ES_NUMBER filters typing only, which is why the minus sign and letters
    // can be set from code.
    struct Case {
        const char16_t* text;
        BOOL translated;
        int value;
    } cases[] = {{u"42", TRUE, 42},  {u"-7", TRUE, -7}, {u" 5 ", TRUE, 5},
                 {u"abc", FALSE, 0}, {u"", FALSE, 0},   {u"12x", FALSE, 0}};
    for (const Case& c : cases) {
        SetDlgItemTextW(dialog, 1249, c.text);
        // Neither TRUE nor FALSE, so a call that left the flag untouched would fail the check
        // below.
        BOOL translated = -1;
        EXPECT_EQ((int)GetDlgItemInt(dialog, 1249, &translated, TRUE), c.value)
            << (const char*)c.text;
        EXPECT_EQ(translated, c.translated);
    }
    // Four horizontal and eight vertical dialog units make one base unit each, so this rectangle
    // yields the base units themselves: 4 * 6 / 4 = 6 and 8 * 13 / 8 = 13.
    RECT r{0, 0, 4, 8};
    MapDialogRect(dialog, &r);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 13);
    DestroyWindow(dialog);
}

TEST(UserDialogs, ModalDialogOnAnotherThreadClosedByWmClose) {
    RegisterBarsDialog();
    BarsResult result;
    g_result = &result;
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Atomic because the script step stores the handle on the dialog's thread while this thread
    // polls it.
    std::atomic<HWND> dialog{nullptr};
    // Call hands the window out and Wait then keeps the dialog open, so that only the WM_CLOSE
    // below ends it.
    t::ScriptDialog(1150, t::DialogScript().Call([&](HWND d) { dialog = d; }).Wait());
    INT_PTR answer = 0;
    std::thread preferences(
        [&] { answer = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(1150), frame, BarsProc, 0); });
    while (!dialog) {  // the dialog's thread sends to the frame (disabling it): serve it
        MSG msg;
        // The call is made for its side effect: messages sent from another thread are delivered
        // inside it. Without it the dialog's thread would stay blocked in its send to the frame
        // and the handle would never appear.
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::yield();
    }
    // The dialog's default handling turns WM_CLOSE into the Cancel command, and BarsProc answers
    // that with EndDialog(IDCANCEL).
    SendMessageW(dialog, WM_CLOSE, 0, 0);  // a cross-thread send from the UI thread
    // Closing enables the frame again, which sends to this thread once more, so it has to keep
    // serving messages until the window is gone. Going straight to join() could leave both threads
    // waiting for each other.
    while (IsWindow(dialog)) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::yield();
    }
    preferences.join();
    // A plain variable written by the other thread, so it is read only after join().
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(frame));
}

TEST(UserMessageBoxes, ScriptedAnswersMatchTheTextAndAreRecorded) {
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // The answer is tied to a piece of the text. The first box does not contain it, so it gets its
    // default button, Yes, and the answer stays waiting for the second box.
    t::AnswerMessageBox(IDNO, u"Save changes");
    EXPECT_EQ(MessageBoxW(frame, u"Something else?", u"Warning", MB_YESNOCANCEL | MB_ICONQUESTION),
              IDYES);
    EXPECT_EQ(MessageBoxW(frame, u"Save changes to a.omv?", u"Warning", MB_YESNOCANCEL), IDNO);
    // No answer is left for this box, so it takes the default, which MB_DEFBUTTON2 moves from OK
    // to Cancel.
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    auto boxes = t::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_FALSE(boxes[0].scripted);
    EXPECT_TRUE(boxes[1].scripted);
    EXPECT_EQ(boxes[1].owner, frame);
    EXPECT_EQ(boxes[1].caption, u"Warning");
    EXPECT_EQ(boxes[1].flags, (UINT)MB_YESNOCANCEL);
    EXPECT_TRUE(IsWindowEnabled(frame));
}

TEST(UserMessageBoxes, FromWorkerThreads) {
    t::AnswerMessageBox(IDYES, u"chunk");
    int answer = 0;
    DWORD worker = 0;
    // Joined at once, so `worker` and `answer` can be plain variables: this thread reads them only
    // after the other has finished.
    std::thread([&] {
        worker = GetCurrentThreadId();
        answer =
            MessageBoxW(nullptr, u"Suspect chunk size", u"wioFileOpen", MB_TASKMODAL | MB_YESNO);
    }).join();
    EXPECT_EQ(answer, IDYES);
    auto boxes = t::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].thread, worker);
    // The byte E9 is é in the Windows Western code page, and the record must show it converted to
    // U+00E9.
    EXPECT_EQ(MessageBoxA(nullptr, "Caf\xe9", "Message", MB_OK), IDOK);
    EXPECT_EQ(t::MessageBoxes()[1].text, u"Caf\u00e9");
}

namespace {
struct HookLog {
    std::vector<UINT> notifications;
    std::u16string pathSeen;
    bool initialised = false;
};
HookLog* g_hook = nullptr;

UINT_PTR CALLBACK SaveHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    // For a file dialog's hook, lParam of WM_INITDIALOG is the caller's OPENFILENAMEW; the test
    // recognises its own structure by the size of 88 it put in.
    if (message == WM_INITDIALOG) g_hook->initialised = ((OPENFILENAMEW*)lParam)->lStructSize == 88;
    if (message == WM_NOTIFY) {
        auto* header = (NMHDR*)lParam;
        g_hook->notifications.push_back(header->code);
        WCHAR path[512];
        // The hook window is a child of the file dialog, and the CDM_ messages are answered by the
        // dialog, so the question goes to the parent. The 512 is the room in `path`, in
        // characters.
        SendMessageW(GetParent(hook), CDM_GETFILEPATH, 512, (LPARAM)path);
        g_hook->pathSeen = path;
    }
    // Zero leaves the default handling in place, so the dialog accepts the file on CDN_FILEOK.
    return 0;
}
}  // namespace

TEST(UserFileDialogs, SingleAndMultipleSelection) {
    WCHAR buffer[260] = u"untitled.omv";
    // Pairs of a name and a pattern, each ended by a null; the null the compiler adds to the
    // literal makes the double one that closes the list.
    const WCHAR filter[] = u"Projects\0*.omv\0All\0*.*\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 88;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 260;
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;
    t::AnswerFileDialog({true, {u"Z:\\home\\u\\song.omv"}, 2, nullptr});
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(buffer), u"Z:\\home\\u\\song.omv");
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_EQ(ofn.nFileExtension, 15);
    EXPECT_EQ(ofn.nFilterIndex, 2u);

    ofn.Flags |= OFN_ALLOWMULTISELECT;
    t::AnswerFileDialog({true, {u"Z:\\w\\a.wav", u"Z:\\w\\b.wav"}, 0, nullptr});
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // With several files the folder comes first and the bare names follow, each ended by a null: 5
    // + 6 + 6 = 17 characters. The null at index 17 closes the list.
    EXPECT_EQ(std::u16string(buffer, 17), std::u16string(u"Z:\\w\0a.wav\0b.wav\0", 17));
    EXPECT_EQ(buffer[17], 0);

    // Cancel and unscripted dialogs leave everything as it was.
    std::copy_n(u"keep.omv", 9, buffer);
    t::AnswerFileDialog({false, {}, 0, nullptr});
    // This call uses up the cancel answer and the next one has none. Both return FALSE, and the
    // zero from CommDlgExtendedError tells a cancel from a failure.
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::u16string(buffer), u"keep.omv");
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    // A result longer than the buffer fails with the needed size.
    WCHAR tiny[8];
    ofn.lpstrFile = tiny;
    ofn.nMaxFile = 8;
    // The path has 18 characters and needs 19 with its null, against room for 8. The error
    // expected below is the one for a buffer that is too small.
    t::AnswerFileDialog({true, {u"Z:\\a\\long-name.omv"}, 0, nullptr});
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0x3003u);
}

TEST(UserFileDialogs, HookDialogGetsTemplateControlsAndNotifications) {
    DialogResource child;
    child.controls = {{u"Button", u"&Optimize for playback", 1144, 0, 0, 100, 10, BS_AUTOCHECKBOX}};
    RegisterDialog(344, child);
    HookLog log;
    g_hook = &log;
    WCHAR buffer[512] = u"score.opt";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 88;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 512;
    // The hook and template flags are what make the dialog look at lpfnHook and lpTemplateName;
    // without them both fields are ignored.
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_OVERWRITEPROMPT;
    ofn.lpfnHook = SaveHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(344);
    bool checkboxFound = false;
    // The callback runs while the dialog is open, before it is accepted. It plays the part of a
    // user changing the file type by sending that notification to the hook itself, while
    // CDN_FILEOK comes from the dialog.
    t::AnswerFileDialog({true, {u"Z:\\s\\score.opt"}, 0, [&](HWND fileDialog, HWND hook) {
                             checkboxFound = GetDlgItem(hook, 1144) != nullptr;
                             OFNOTIFYW type{};
                             type.hdr.hwndFrom = fileDialog;
                             type.hdr.code = CDN_TYPECHANGE;
                             type.lpOFN = &ofn;
                             SendMessageW(hook, WM_NOTIFY, 0, (LPARAM)&type);
                         }});
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_TRUE(log.initialised);
    EXPECT_TRUE(checkboxFound);
    EXPECT_EQ(log.notifications, (std::vector<UINT>{(UINT)CDN_TYPECHANGE, (UINT)CDN_FILEOK}));
    // Overwritten at each notification, so this is the path as seen at the last one, CDN_FILEOK.
    EXPECT_EQ(log.pathSeen, u"Z:\\s\\score.opt");
}
