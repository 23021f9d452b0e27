// Window and thread timers.  Each timer keeps its next due time on the platform
// clock; retrieval synthesises one WM_TIMER when it is due (a late timer gives
// one message, not a backlog), so a manual test clock fires them exactly.
#include <algorithm>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

constexpr UINT kMinimumInterval = 10;  // USER_TIMER_MINIMUM
constexpr UINT kMaximumInterval = 0x7FFFFFFF;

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
