// Message queues: retrieval order, WM_QUIT, WM_PAINT coalescing, timers under
// the manual clock, cross-thread sends, MsgWaitForMultipleObjects.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/testing.h"
#include "platform/user/internal/run_on_thread.h"
#include "platform/win32.h"
#include "recorder.h"
#include "support/hang_guard.h"

using namespace user_test;

namespace {
// Pins down the order in which a thread's queue hands out messages, and how timers, sends and
// waits behave within and across threads. Most timer tests run on a manual clock, so time passes
// only when the test advances it. In the cross-thread tests a worker sends or posts while the main
// thread keeps looking at its queue, because sent messages are served only during such a look.
// This helper removes and dispatches messages until the queue is empty or WM_QUIT turns up, and
// returns their numbers in order.
std::vector<UINT> Drain(HWND filter = nullptr) {
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageW(&msg, filter, 0, 0, PM_REMOVE)) {
        out.push_back(msg.message);
        if (msg.message == WM_QUIT) break;
        DispatchMessageW(&msg);
    }
    return out;
}
}  // namespace

TEST(UserMessages, PostedBeforeQuitBeforePaintAndTimers) {
    // The clock has to be switched before SetTimer so that the due time is counted on it: set at
    // 1000 with a period of 100, the timer is overdue once the clock reads 1150.
    platform::testing::UseManualClock(1000);
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE);
    Drain();
    SetTimer(hwnd, 0, 100, nullptr);  // id 0 is a valid window timer
    platform::testing::AdvanceClock(150);
    InvalidateRect(hwnd, nullptr, FALSE);
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    // Quitting is a state of the queue and not an entry in it, so the message posted after this
    // line still comes out ahead of WM_QUIT.
    PostQuitMessage(3);
    PostMessageW(hwnd, WM_USER + 2, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_USER + 1);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_USER + 2);
    // GetMessageW returns FALSE for WM_QUIT, and wParam carries the exit code given to
    // PostQuitMessage.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // WM_QUIT leaves the rest: the paint, then the timer.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    // Dispatching lets the window validate itself. While it stays invalid, WM_PAINT would come
    // back on the next look and keep the timer from being seen.
    DispatchMessageW(&msg);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_EQ(msg.wParam, 0u);
    // The clock stands still, so the timer isn't due a second time.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(UserMessages, PeekWithoutRemoveLeavesTheMessage) {
    HWND hwnd = MakeWindow(WS_POPUP);
    PostMessageW(hwnd, WM_USER, 1, 2);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // The filter admits exactly one message number, and finding the message again shows that the
    // look with PM_NOREMOVE left it in place.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.lParam, 2);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(UserMessages, PaintIsCoalescedAndValidatedByBeginPaint) {
    // A window procedure must be a lambda without captures, so what it records has to be static.
    // It is cleared first because statics outlive a repeated run of the test.
    static std::vector<RECT> painted;
    painted.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = u"Painter";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            painted.push_back(ps.rcPaint);
            EndPaint(h, &ps);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, u"Painter", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
    Pump();
    // Drops the paint caused by showing the window, leaving only the two invalidations below to be
    // counted.
    painted.clear();
    RECT a{10, 10, 20, 20}, b{50, 60, 70, 80};
    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, &b, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    Pump();
    ASSERT_EQ(painted.size(), 1u);
    // One paint covers the box around both areas: 10,10 to 20,20 joined with 50,60 to 70,80 gives
    // 10,10 to 70,80.
    EXPECT_EQ(painted[0].left, 10);
    EXPECT_EQ(painted[0].top, 10);
    EXPECT_EQ(painted[0].right, 70);
    EXPECT_EQ(painted[0].bottom, 80);
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
    // A hidden window keeps its update region without WM_PAINT.
    ShowWindow(hwnd, SW_HIDE);
    InvalidateRect(hwnd, nullptr, FALSE);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST(UserMessages, UnvalidatedPaintIsValidatedByDefWindowProc) {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE);
    Pump();
    Clear();
    InvalidateRect(hwnd, nullptr, TRUE);
    Pump();
    // The erase comes second because it is sent from within the default handling of WM_PAINT, and
    // only because the invalidation asked for it with TRUE. A single WM_PAINT shows that the
    // window was validated.
    EXPECT_EQ(MessagesOf(hwnd, {WM_PAINT, WM_ERASEBKGND}),
              (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
}

TEST(UserMessages, TimersFireUnderTheManualClockWithoutBacklog) {
    platform::testing::UseManualClock(0);
    HWND hwnd = MakeWindow(WS_POPUP);
    static std::vector<std::pair<UINT_PTR, DWORD>> procCalls;
    procCalls.clear();
    // A timer with a procedure still travels through the queue as WM_TIMER, but dispatching it
    // calls the procedure instead of the window.
    SetTimer(hwnd, 4660, 10,
             [](HWND, UINT, UINT_PTR id, DWORD time) { procCalls.emplace_back(id, time); });
    SetTimer(hwnd, 1000, 50, nullptr);
    Clear();
    Pump();
    // The clock hasn't moved from 0, so neither timer is due.
    EXPECT_TRUE(MessagesOf(hwnd, {WM_TIMER}).empty());
    EXPECT_TRUE(procCalls.empty());
    platform::testing::AdvanceClock(10);
    Pump();
    EXPECT_EQ(procCalls.size(), 1u);  // the procedure, not the window, gets it
    platform::testing::AdvanceClock(500);
    Pump();
    EXPECT_EQ(procCalls.size(), 2u);  // late: one message, not fifty
    // At 510 the 50 ms timer has passed ten due times, from 50 to 500, and still yields one
    // message.
    EXPECT_EQ(MessagesOf(hwnd, {WM_TIMER}).size(), 1u);
    // Setting the same id again replaces the timer.
    SetTimer(hwnd, 1000, 200, nullptr);
    Clear();
    // The clock reads 610 now. The replaced timer is due at 510 + 200 = 710, whereas the old 50 ms
    // period would already have fired.
    platform::testing::AdvanceClock(100);
    Pump();
    EXPECT_TRUE(MessagesOf(hwnd, {WM_TIMER}).empty());
    EXPECT_TRUE(KillTimer(hwnd, 1000));
    EXPECT_FALSE(KillTimer(hwnd, 1000));
    platform::testing::AdvanceClock(1000);
    Pump();
    EXPECT_TRUE(MessagesOf(hwnd, {WM_TIMER}).empty());
    // Destroying the window ends its timers.
    DestroyWindow(hwnd);
    platform::testing::AdvanceClock(1000);
    // The 10 ms timer was never killed, so an unchanged count after this point can only come from
    // the window's destruction.
    size_t before = procCalls.size();
    Pump();
    EXPECT_EQ(procCalls.size(), before);
}

TEST(UserMessages, ThreadTimersGetFreshIds) {
    platform::testing::UseManualClock(0);
    // Without a window the id passed in is not used. The call makes up a new one and returns it,
    // so two identical calls create two separate timers.
    UINT_PTR a = SetTimer(nullptr, 0, 20, nullptr);
    UINT_PTR b = SetTimer(nullptr, 0, 20, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    platform::testing::AdvanceClock(20);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_EQ(msg.hwnd, nullptr);
}

TEST(UserMessages, RegisteredMessagesAreSharedAndCaseInsensitive) {
    UINT a = RegisterWindowMessageW(u"TaskbarCreated");
    UINT b = RegisterWindowMessageW(u"taskbarcreated");
    UINT c = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    EXPECT_EQ(a, b);
    // Registered messages take their numbers from 0xC000 to 0xFFFF, apart from WM_USER and the
    // system's own messages.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST(UserMessages, CrossThreadSendBlocksUntilTheOwnerRetrieves) {
    HWND hwnd = MakeWindow(WS_POPUP);
    DWORD owner = GetCurrentThreadId();
    std::atomic<bool> done{false};
    // A plain variable is enough, because it is read only after the join.
    LRESULT result = -1;
    std::thread sender([&] {
        result = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
        done = true;
    });
    // Nothing is served while the owner does not look at its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done);
    while (!done) {
        MSG msg;
        // The call matters for its side effect: looking at the queue runs the window procedure for
        // the waiting send. The loop ends when the sender has its result back.
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);  // sent messages are never returned
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(result, 8);  // "recorded"
    // The recorder notes the thread each procedure call ran on, which shows that the owner did the
    // work and not the sender.
    bool servedOnOwner = false;
    for (auto& s : Log())
        if (s.message == WM_GETTEXTLENGTH) servedOnOwner = s.thread == owner;
    EXPECT_TRUE(servedOnOwner);
}

TEST(UserMessages, SenderServesMessagesSentToItWhileWaiting) {
    // The worker owns a window and sends to the main thread's window; the main
    // window's procedure sends back to the worker's window: no deadlock.
    HWND mainWindow = MakeWindow(WS_POPUP);
    std::atomic<HWND> workerWindow{nullptr};
    std::atomic<bool> done{false};
    static std::atomic<HWND> partner{nullptr};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = u"Echo";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // The first message is answered by asking the partner window and adding one, so the worker
        // ends up with 41 + 1 = 42. The nested send succeeds only if the worker serves it while
        // its own send is still pending.
        if (m == WM_USER + 10) return SendMessageW(partner, WM_USER + 11, 0, 0) + 1;
        if (m == WM_USER + 11) return 41;
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    // The main window keeps its identity but now answers with the echo procedure, on the main
    // thread that owns it.
    SetWindowLongPtrW(mainWindow, GWLP_WNDPROC, (LONG_PTR)wc.lpfnWndProc);
    LRESULT result = 0;
    std::thread worker([&] {
        HWND mine = CreateWindowExW(0, u"Echo", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr);
        // Must be stored before the send below, since the main window's procedure reads it to find
        // where to send back.
        partner = mine;
        workerWindow = mine;
        result = SendMessageW(mainWindow, WM_USER + 10, 0, 0);
        done = true;
        // A window can be destroyed only by the thread that created it, so the worker does this
        // itself before it ends.
        DestroyWindow(mine);
    });
    while (!done) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result, 42);
}

TEST(UserMessages, UpdateWindowFromAnotherThreadPaintsOnTheOwner) {
    HWND hwnd = MakeWindow(WS_POPUP | WS_VISIBLE);
    Pump();
    Clear();
    InvalidateRect(hwnd, nullptr, FALSE);
    std::atomic<bool> done{false};
    std::thread painter([&] {
        UpdateWindow(hwnd);
        done = true;
    });
    while (!done) {
        MSG msg;
        // The filter keeps this loop from fetching WM_PAINT by itself, so the paint can come only
        // from UpdateWindow. Sent messages are served whatever the filter says.
        PeekMessageW(&msg, nullptr, WM_USER + 100, WM_USER + 100, PM_REMOVE);
        std::this_thread::yield();
    }
    painter.join();
    auto log = Log();
    ASSERT_EQ(MessagesOf(hwnd, {WM_PAINT}).size(), 1u);
    for (auto& s : log)
        if (s.message == WM_PAINT) {
            EXPECT_EQ(s.thread, GetCurrentThreadId());
        }
    RECT update;
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
}

TEST(UserMessages, ReplyMessageReleasesTheSenderEarly) {
    static std::atomic<bool> replied{false};
    static std::atomic<bool> senderBack{false};
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = u"Replier";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER) {
            // True because the message came from another thread; after the loop, outside any
            // procedure, the same question gives FALSE.
            EXPECT_TRUE(InSendMessage());
            ReplyMessage(7);
            // The procedure now stays inside this message until the sender has moved on. Without
            // the early reply both sides would wait for each other for ever.
            replied = true;
            while (!senderBack) std::this_thread::yield();
            return 99;  // ignored: already replied
        }
        return DefWindowProcW(h, m, w, l);
    };
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, u"Replier", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessageW(hwnd, WM_USER, 0, 0);
        senderBack = true;
    });
    MSG msg;
    while (!senderBack) {
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(InSendMessage());
}

TEST(UserMessages, MsgWaitReportsTheObjectFirstThenInput) {
    HWND hwnd = MakeWindow(WS_POPUP);
    MSG msg;
    // Empties the queue of anything left from creating the window, so that the message posted
    // below is the only input the waits can report.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // The event resets itself, so the first wait uses it up and the second one has only the
    // message to report.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PostMessageW(hwnd, WM_USER, 0, 0);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    // Input is reported as the index just past the last handle; with one handle that is
    // WAIT_OBJECT_0 + 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_USER);
    // Nothing new since the thread looked: the wait times out.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // A message posted from another thread wakes a blocked wait.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageW(hwnd, WM_USER + 1, 0, 0);
    });
    // The wait is bounded, so a lost wake-up fails the test instead of hanging it.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, test_wait::kHangGuardMs, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    poster.join();
    CloseHandle(event);
}

TEST(UserMessages, PostThreadMessageReachesAThreadWithAQueue) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread has a queue now
    DWORD me = GetCurrentThreadId();
    // Joining at once guarantees that the message is already posted when the main thread asks for
    // it.
    std::thread([&] { EXPECT_TRUE(PostThreadMessageW(me, WM_USER + 5, 1, 2)); }).join();
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, (UINT)WM_USER + 5);
    EXPECT_EQ(msg.hwnd, nullptr);
}

TEST(UserMessages, RunOnThreadCallsOnTheOwnerBeforePostedMessages) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    DWORD me = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::atomic<int> order{0};
    std::thread([&] {
        PostThreadMessageW(me, WM_USER + 6, 0, 0);
        // The owner is blocked in the join and can't serve anything, so RunOnThread must return
        // without waiting for its call to run.
        platform::user::RunOnThread(me, [&] {
            ranOn = GetCurrentThreadId();
            order = 1;
        });
    }).join();
    // The call wakes a MsgWait of the owner.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, test_wait::kHangGuardMs, QS_ALLINPUT),
              WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // The call was queued after the posted message, yet it has run by the time that message comes
    // out.
    EXPECT_EQ(ranOn, me);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(msg.message, (UINT)WM_USER + 6);
}

TEST(UserMessages, MsgWaitWakesWhenATimerComesDue) {
    HWND hwnd = MakeWindow(WS_POPUP);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetTimer(hwnd, 7, 20, nullptr);  // real clock
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The event is never set, so this result can come only from the timer.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, test_wait::kHangGuardMs, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    KillTimer(hwnd, 7);
    CloseHandle(event);
}
