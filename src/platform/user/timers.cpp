// Window and thread timers.  Each timer keeps its next due time on the platform
// clock; retrieval synthesises one WM_TIMER when it is due (a late timer gives
// one message, not a backlog), so a manual test clock fires them exactly.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

constexpr UINT kMinimumInterval = 10;  // USER_TIMER_MINIMUM
constexpr UINT kMaximumInterval = 0x7FFFFFFF;

namespace {

// Wakes threads blocked in MsgWaitForMultipleObjects when one of their timers
// comes due: nothing is queued for a timer, so nothing else would.  One
// thread for the process, started with the first timer; it sleeps on the
// state's condition until the earliest due time (at most 50 ms at a time, as
// the platform clock may be moved by tests).
void TimerWatcher() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        uint64_t now = NowMilliseconds();
        uint64_t wait = 50;
        for (TimerRecord& t : s.timers) {
            if (t.due <= now) {
                if (!t.announced) {
                    t.announced = true;
                    ThreadQueue& q = QueueLocked(t.thread);
                    q.newBits |= QS_TIMER;
                    WakeThread(t.thread);
                    s.wake.notify_all();
                }
            } else {
                wait = std::min<uint64_t>(wait, t.due - now);
            }
        }
        s.wake.wait_for(lock, std::chrono::milliseconds(std::max<uint64_t>(wait, 1)));
    }
}

void StartTimerWatcherLocked() {
    static bool started = false;
    if (started) return;
    started = true;
    std::thread(TimerWatcher).detach();
}

}  // namespace

void KillWindowTimersLocked(HWND hwnd) {
    auto& timers = S().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const TimerRecord& t) { return t.hwnd == hwnd; }),
                 timers.end());
}

}  // namespace platform::user

using namespace platform::user;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc) {
    std::lock_guard<std::mutex> lock(S().mutex);
    DWORD me = CurrentThread();
    if (hwnd) {
        WindowRecord* w = FindLocked(hwnd);
        if (!w || w->thread != me) {
            SetError(w ? kErrorAccessDenied : kErrorInvalidWindowHandle);
            return 0;
        }
    }
    UINT interval = std::clamp(milliseconds, kMinimumInterval, kMaximumInterval);
    uint64_t due = NowMilliseconds() + interval;
    for (TimerRecord& t : S().timers) {
        if (t.thread == me && t.hwnd == hwnd && t.id == id && (hwnd || id)) {
            t.interval = interval;
            t.proc = proc;
            t.due = due;
            t.announced = false;
            return hwnd ? (id ? id : 1) : id;
        }
    }
    TimerRecord t;
    t.hwnd = hwnd;
    t.thread = me;
    t.interval = interval;
    t.proc = proc;
    t.due = due;
    if (hwnd) {
        t.id = id;
    } else {
        t.id = S().nextThreadTimer++;
        if (S().nextThreadTimer > 0x7FFF) S().nextThreadTimer = 1;
    }
    S().timers.push_back(t);
    StartTimerWatcherLocked();
    NotifyThreadLocked(me, 0);
    return hwnd ? (id ? id : 1) : t.id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(S().mutex);
    DWORD me = CurrentThread();
    auto& timers = S().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id && (hwnd || it->thread == me)) {
            timers.erase(it);
            return TRUE;
        }
    }
    SetError(kErrorTimerNotFound);
    return FALSE;
}
