// Windows belong to the thread that made them: when it ends they go, a sender
// blocked on one of them is released, its timers stop, and a modal owner is
// given back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
namespace t = platform::testing;

namespace {

// Serves the calling thread's queue until `thread` has ended.
void PumpUntilEnded(HANDLE thread) {
    for (;;) {
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        if (code != STILL_ACTIVE) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::yield();
    }
}

struct Shared {
    std::atomic<HWND> window{nullptr};
    std::atomic<HWND> child{nullptr};
    std::atomic<bool> release{false};
    std::atomic<int> how{0};  // 0: return, 1: ExitThread
};

DWORD WINAPI WindowThenEnd(LPVOID parameter) {
    auto* shared = static_cast<Shared*>(parameter);
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, top, 5);
    SetTimer(top, 1, 10, nullptr);
    shared->child = child;
    shared->window = top;
    // Never retrieves messages: a sender to its windows would wait for ever.
    while (!shared->release) std::this_thread::yield();
    if (shared->how == 1) ExitThread(9);
    return 4;
}

}  // namespace

TEST(UserThreadWindows, EndingThreadDestroysItsWindowsAndReleasesSenders) {
    for (int how : {0, 1}) {
        SCOPED_TRACE(how == 0 ? "return" : "ExitThread");
        Clear();
        Shared shared;
        shared.how = how;
        HANDLE thread = CreateThread(nullptr, 0, WindowThenEnd, &shared, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        while (!shared.window) std::this_thread::yield();
        HWND top = shared.window;
        HWND child = shared.child;
        DWORD owner = GetWindowThreadProcessId(top, nullptr);

        std::atomic<bool> answered{false};
        LRESULT result = -1;
        DWORD error = 0;
        std::thread sender([&] {
            result = SendMessageW(top, WM_GETTEXTLENGTH, 0, 0);
            error = GetLastError();
            answered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(answered);  // the owner is alive and not looking
        shared.release = true;
        sender.join();  // returns once the owner ends, not never
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, 1400u);  // ERROR_INVALID_WINDOW_HANDLE
        PumpUntilEnded(thread);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, how == 0 ? 4u : 9u);
        EXPECT_FALSE(IsWindow(top));
        EXPECT_FALSE(IsWindow(child));
        EXPECT_EQ(SendMessageW(top, WM_GETTEXTLENGTH, 0, 0), 0);

        // WM_DESTROY went out on the ending thread, the window before its
        // child; WM_NCDESTROY from the child up.
        auto order = Only({WM_DESTROY, WM_NCDESTROY});
        std::vector<std::pair<HWND, UINT>> expected{
            {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
        EXPECT_EQ(order, expected);
        for (auto& seen : Log()) {
            if (seen.message == WM_DESTROY) {
                EXPECT_EQ(seen.thread, owner);
            }
        }
        // Its timer is gone with it: nothing fires for the dead window.
        EXPECT_FALSE(KillTimer(top, 1));
        CloseHandle(thread);
    }
}

TEST(UserThreadWindows, ThreadNotStartedByTheLayerAlsoTakesItsWindows) {
    HWND left = nullptr;
    std::thread([&] { left = MakeWindow(WS_POPUP); }).join();
    EXPECT_FALSE(IsWindow(left));
    PostMessageW(left, WM_USER, 0, 0);
    EXPECT_EQ(GetLastError(), 1400u);
}

namespace {
DWORD WINAPI DialogThenExit(LPVOID parameter) {
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(7301), static_cast<HWND>(parameter), QuietDialog, 0);
    return 1;  // not reached: the thread ends inside the dialog's loop
}
}  // namespace

TEST(UserThreadWindows, ThreadEndingInsideAModalDialogGivesItsOwnerBack) {
    platform::user::DialogResource d;
    d.cx = 100;
    d.cy = 40;
    d.caption = u"Preferences";
    d.controls = {{u"Button", u"OK", IDOK, 30, 20, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP}};
    platform::user::RegisterDialog(7301, d);
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    std::atomic<HWND> dialog{nullptr};
    std::atomic<bool> frameWasDisabled{false};
    t::ScriptDialog(7301, t::DialogScript().Call([&](HWND d) {
        dialog = d;
        frameWasDisabled = !IsWindowEnabled(frame);
        ExitThread(3);
    }));
    HANDLE thread = CreateThread(nullptr, 0, DialogThenExit, frame, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    PumpUntilEnded(thread);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(frameWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(frame));
    EXPECT_FALSE(IsWindow(dialog));
    CloseHandle(thread);
    DestroyWindow(frame);
}
