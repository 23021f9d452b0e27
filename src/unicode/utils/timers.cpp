/*
 * Keeps a packed table of 10 ms window timers. A claim appends an entry and starts its Windows
 * timer; a release kills the timer and closes the gap. Dispatch picks entries by window and
 * current event key, not by the id that fired. Timer_Release finds a claim only under the key
 * stored with it, while Timer_ReleaseWindow ignores keys.
 */
#include "unicode/utils/timers.h"

#include <cstring>

#include "app/globals.h"
#include "platform/win32.h"
#include "unicode/utils/message.h"

// Owner of the claim table (timers.h): user-interface thread only.
TimerEntry g_timerEvents[kMaxTimerEvents];
int32_t g_timerEventCount = 0;
int32_t g_eventKey = 99;
UINT g_nextTimerId = 1;

namespace {

constexpr UINT kClaimInterval = 10;
constexpr UINT kLastTimerId = 0x10000;
constexpr UINT IDS_TOO_MANY_CLAIMS = 10208;

// Wraps from 65536 back to 1, so 0 is never handed out. With at most 128 claims and the drag timer
// to avoid, the search in Timer_Claim soon meets a free id.
void AdvanceTimerId() {
    if (++g_nextTimerId > kLastTimerId) g_nextTimerId = 1;
}

// A claim's id must not be the drag timer's on the same window, nor the id of
// another live claim of that window: either would share one Windows timer,
// and killing one would stop the other.
bool TimerIdInUse(HWND window, UINT id) {
    if (id == kDragTimerId) return true;
    for (int i = 0; i < g_timerEventCount; ++i)
        if (g_timerEvents[i].window == window && g_timerEvents[i].timerId == id) return true;
    return false;
}

// Shifts the later entries down to keep claiming order. The next entry then sits at the same
// index, so a loop that goes on after a removal must not advance.
void RemoveAt(int index) {
    KillTimer(g_timerEvents[index].window, g_timerEvents[index].timerId);
    for (int i = index; i + 1 < g_timerEventCount; ++i) g_timerEvents[i] = g_timerEvents[i + 1];
    --g_timerEventCount;
    g_timerEvents[g_timerEventCount] = TimerEntry{};
}

// Claims of windows that no longer exist would fire never and fill the table.
void DropDeadClaims() {
    for (int i = 0; i < g_timerEventCount;) {
        if (!IsWindow(g_timerEvents[i].window))
            RemoveAt(i);
        else
            ++i;
    }
}

}  // namespace

// Clears the table without killing Windows timers, so it belongs before the first claim.
void Timer_Reset() {
    std::memset(g_timerEvents, 0, sizeof g_timerEvents);
    g_timerEventCount = 0;
    g_eventKey = 99;
    g_nextTimerId = 1;
}

int Timer_Claim(HWND window, TimerHandler handler) {
    if (!IsWindow(window)) return 0;
    DropDeadClaims();
    // Claiming the same window, key and handler again replaces the old entry, so a handler is not
    // run twice per dispatch.
    Timer_Release(window, g_eventKey, handler);
    if (g_timerEventCount >= kMaxTimerEvents) {
        ShowMessageId(IDS_TOO_MANY_CLAIMS);
        return 0;
    }
    while (TimerIdInUse(window, g_nextTimerId)) AdvanceTimerId();
    TimerEntry& entry = g_timerEvents[g_timerEventCount];
    entry.state = 0;
    entry.window = window;
    entry.key = g_eventKey;
    entry.handler = handler;
    entry.timerId = g_nextTimerId;
    AdvanceTimerId();
    SetTimer(window, entry.timerId, kClaimInterval, nullptr);
    ++g_timerEventCount;
    return 1;
}

int Timer_Release(HWND window, int32_t key, TimerHandler handler) {
    for (int i = 0; i < g_timerEventCount; ++i) {
        const TimerEntry& entry = g_timerEvents[i];
        if (entry.state == 0 && entry.window == window && entry.key == key &&
            entry.handler == handler) {
            RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

int Timer_ReleaseWindow(HWND window) {
    int released = 0;
    for (int i = 0; i < g_timerEventCount;) {
        if (g_timerEvents[i].window == window) {
            RemoveAt(i);
            ++released;
        } else {
            ++i;
        }
    }
    return released;
}

int Timer_DispatchWindow(HWND window) {
    // All handlers of one dispatch share this block. Words 0 and 1 are set afresh for each; the
    // others keep what an earlier handler wrote.
    int32_t block[kEventBlockWords] = {};
    int ran = 0;
    for (int i = 0; i < g_timerEventCount; ++i) {
        const TimerEntry entry = g_timerEvents[i];
        if (entry.state != 0 || entry.window != window || entry.key != g_eventKey) continue;
        block[0] = 0;
        block[1] = static_cast<int32_t>(reinterpret_cast<intptr_t>(g_pointerWindow));
        if (entry.handler) entry.handler(block, entry.timerId);
        ran = 1;
    }
    return ran;
}
