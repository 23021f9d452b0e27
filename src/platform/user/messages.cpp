// Per-thread message queues: sent messages (served on the owner thread while
// the sender waits), posted messages and input, the WM_QUIT flag, and WM_PAINT
// and WM_TIMER synthesised at retrieval.
#include <algorithm>
#include <chrono>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/input_sink.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/run_on_thread.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/system_bridge.h"

namespace platform::user {

namespace {

// A low and high of zero together mean no filter at all. Otherwise both ends are included: 0x0100
// to 0x0108 takes WM_KEYDOWN (0x0100) and refuses WM_TIMER (0x0113).
bool InRange(UINT message, UINT low, UINT high) {
    if (low == 0 && high == 0) return true;
    return message >= low && message <= high;
}

// A filter of -1 picks only messages that were posted without a window. Any other non-null filter
// must equal the handle exactly, so children of the filter window do not match.
bool MatchesWindowLocked(HWND msgWindow, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == (HWND)(LONG_PTR)-1) return msgWindow == nullptr;
    return msgWindow == filter;
}

// The caller must not hold State::mutex. The function locks it itself, and the code it runs may
// send, post or look up windows, which lock it again; std::mutex is not recursive.
void ServeOne(const std::shared_ptr<SentMessage>& item) {
    State& s = S();
    // An item from RunOnThread carries a function instead of a window message. It is not pushed on
    // inSend, so InSendMessage and ReplyMessage called from inside the function do not see it.
    if (item->call) {
        item->call();
        std::lock_guard<std::mutex> lock(s.mutex);
        item->done = true;
        s.wake.notify_all();
        return;
    }
    DWORD me = CurrentThread();
    {
        // The item goes on inSend before the procedure runs, so that InSendMessage and
        // ReplyMessage find it at the back. If the procedure serves further sends while it waits,
        // those stack on top and come off first.
        std::lock_guard<std::mutex> lock(s.mutex);
        QueueLocked(me).inSend.push_back(item);
    }
    LRESULT result = CallProc(item->hwnd, item->message, item->wParam, item->lParam);
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& stack = QueueLocked(me).inSend;
    if (!stack.empty()) stack.pop_back();
    // ReplyMessage may have answered already. Its result then stands and the procedure's return
    // value is dropped: after ReplyMessage(5) and a return of 0, the sender gets 5.
    if (!item->done) {
        item->result = result;
        item->done = true;
    }
    // The one condition variable serves waiting senders and idle message loops alike, so everyone
    // is woken and each checks its own condition again.
    s.wake.notify_all();
}

// Waits until `item` is answered, serving messages sent to this thread meanwhile.
void WaitForReply(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SentMessage>& item) {
    DWORD me = CurrentThread();
    while (!item->done) {
        ThreadQueue& q = QueueLocked(me);
        // Serving while waiting is what keeps two threads that send to each other from blocking
        // for good. If A sends to B and B's procedure sends back to A, A answers here, B's
        // procedure returns, and A's own item becomes done.
        if (!q.sent.empty()) {
            auto next = q.sent.front();
            q.sent.pop_front();
            lock.unlock();
            ServeOne(next);
            lock.lock();
            continue;
        }
        // The wake-up may be meant for another thread or be spurious, so the loop tests both the
        // item and the sent queue again. The wait releases the mutex, which lets the other thread
        // set done.
        S().wake.wait(lock);
    }
}

// Runs when input is removed from the queue, not when it arrives, so the key state agrees with the
// message the program is handling. Bit 0x80 means held down and bit 0x01 is the toggle that
// TranslateMessage reads for caps lock.
void UpdateKeyStateLocked(ThreadQueue& q, const MSG& msg) {
    auto press = [&](int vk, bool down) {
        if (down) {
            // The toggle flips only when the key goes from up to down, so auto-repeat leaves it
            // alone. From 0x00, a press gives 0x81, a repeat keeps 0x81, the release gives 0x01,
            // and the next press gives 0x80.
            if (!(q.keyState[vk] & 0x80)) q.keyState[vk] ^= 0x01;
            q.keyState[vk] |= 0x80;
        } else {
            q.keyState[vk] &= (BYTE)~0x80;
        }
    };
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
            // The mask keeps the index into keyState between 0 and 255 whatever wParam holds.
            int vk = (int)(msg.wParam & 0xFF);
            press(vk, down);
            // The side-specific codes also drive the general ones, because TranslateMessage looks
            // only at VK_SHIFT and VK_CONTROL.
            if (vk == VK_LSHIFT || vk == VK_RSHIFT) press(VK_SHIFT, down);
            if (vk == VK_LCONTROL || vk == VK_RCONTROL) press(VK_CONTROL, down);
            if (vk == VK_LMENU || vk == VK_RMENU) press(VK_MENU, down);
            break;
        }
        default:
            if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCRBUTTONUP)) {
                switch (msg.message) {
                    case WM_LBUTTONDOWN:
                    case WM_LBUTTONDBLCLK:
                    case WM_NCLBUTTONDOWN:
                        press(VK_LBUTTON, true);
                        break;
                    case WM_LBUTTONUP:
                    case WM_NCLBUTTONUP:
                        press(VK_LBUTTON, false);
                        break;
                    case WM_RBUTTONDOWN:
                    case WM_RBUTTONDBLCLK:
                    case WM_NCRBUTTONDOWN:
                        press(VK_RBUTTON, true);
                        break;
                    case WM_RBUTTONUP:
                    case WM_NCRBUTTONUP:
                        press(VK_RBUTTON, false);
                        break;
                    case WM_MBUTTONDOWN:
                    case WM_MBUTTONDBLCLK:
                        press(VK_MBUTTON, true);
                        break;
                    case WM_MBUTTONUP:
                        press(VK_MBUTTON, false);
                        break;
                }
            }
    }
}

// Lets WaitForQueueChange choose the shorter wait for threads whose timers may fall due.
bool ThreadHasTimersLocked(DWORD thread) {
    for (const TimerRecord& t : S().timers)
        if (t.thread == thread) return true;
    return false;
}

}  // namespace

// Items are popped one at a time under the lock and served without it, oldest first. The queue is
// looked at afresh each round, so messages that arrive while one is being served are handled
// before this returns.
void ServeSentMessages() {
    State& s = S();
    DWORD me = CurrentThread();
    for (;;) {
        std::shared_ptr<SentMessage> next;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            ThreadQueue& q = QueueLocked(me);
            if (q.sent.empty()) return;
            next = q.sent.front();
            q.sent.pop_front();
        }
        ServeOne(next);
    }
}

// Only the lookup happens under the lock; the procedure runs on the calling thread with the mutex
// free. A handle that no longer names a window gives 0 and sets no error, so a message may outlive
// its window.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Queues the function and returns at once, without waiting for it to run. The target runs it
// through ServeOne when it next serves sent messages, and the shared pointer in its queue keeps
// the item alive until then.
bool RunOnThread(DWORD thread, std::function<void()> call) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto item = std::make_shared<SentMessage>();
    item->call = std::move(call);
    item->noReply = true;
    item->sender = CurrentThread();
    QueueLocked(thread).sent.push_back(item);
    NotifyThreadLocked(thread, QS_SENDMESSAGE);
    return true;
}

// ---- Posting ----------------------------------------------------------------

bool PostToQueueLocked(DWORD thread, const QueuedMessage& entry, UINT bits) {
    ThreadQueue& q = QueueLocked(thread);
    // Moves are merged only with the entry at the very back, and only for the same window and the
    // same wParam. Three moves in a row leave one entry, while move, click, move stays three, so a
    // move never jumps across a click.
    if (entry.msg.message == WM_MOUSEMOVE && entry.input && !q.posted.empty()) {
        QueuedMessage& last = q.posted.back();
        if (last.input && last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == entry.msg.hwnd &&
            last.msg.wParam == entry.msg.wParam) {
            last = entry;  // only the latest pointer position matters
            NotifyThreadLocked(thread, bits);
            return true;
        }
    }
    q.posted.push_back(entry);
    NotifyThreadLocked(thread, bits);
    return true;
}

namespace {
// The caller must hold State::mutex, since the shared cursor position is read here. The clock
// value is cut to the 32 bits a message time has room for.
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = (DWORD)NowMilliseconds();
    m.pt = S().cursor;
    return m;
}

// Broadcasts loop over this copy because PostMessageW and SendMessageW lock the mutex for each
// window, and a window procedure may change the list meanwhile.
std::vector<HWND> TopLevelSnapshot() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().topLevel;
}
}  // namespace

}  // namespace platform::user

using namespace platform::user;

// Another thread must already have a queue, but the calling thread is let through in either case.
// The message carries no window, so DispatchMessageW hands it to no procedure and the thread's own
// loop has to look at it.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!ExistingQueueLocked(threadId) && threadId != CurrentThread()) {
        SetError(1444);  // ERROR_INVALID_THREAD_ID: the thread has no queue
        return FALSE;
    }
    QueuedMessage entry;
    entry.msg = MakeMsg(nullptr, message, wParam, lParam);
    return PostToQueueLocked(threadId, entry, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

// A null window means a message to the calling thread itself. A broadcast returns TRUE whatever
// became of the single posts, while a post to one unknown window fails with an error.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) return PostThreadMessageW(CurrentThread(), message, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : TopLevelSnapshot()) PostMessageW(top, message, wParam, lParam);
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    QueuedMessage entry;
    entry.msg = MakeMsg(hwnd, message, wParam, lParam);
    return PostToQueueLocked(w->thread, entry, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(hwnd, message, wParam, lParam);
}

// Nothing is added to the posted queue. The flag makes PeekInternal produce WM_QUIT once no queued
// entry fits the request, so messages posted before or after this call can still come first. A
// second call before retrieval replaces the exit code.
void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(S().mutex);
    DWORD me = CurrentThread();
    ThreadQueue& q = QueueLocked(me);
    q.quit = true;
    q.quitCode = exitCode;
    NotifyThreadLocked(me, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

// ---- Sending ----------------------------------------------------------------

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The windows are served one after another, and each send to another thread waits for its
    // answer. The single results are dropped.
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : TopLevelSnapshot()) SendMessageW(top, message, wParam, lParam);
        return 0;
    }
    State& s = S();
    DWORD me = CurrentThread();
    std::unique_lock<std::mutex> lock(s.mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    // A send within one thread is a plain call that skips the queue and inSend, so InSendMessage
    // does not count it. The lock must go first because the procedure may call back into functions
    // that take it.
    if (w->thread == me) {
        WNDPROC proc = w->proc;
        lock.unlock();
        return proc ? proc(hwnd, message, wParam, lParam) : 0;
    }
    auto item = std::make_shared<SentMessage>();
    item->hwnd = hwnd;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sender = me;
    QueueLocked(me);
    QueueLocked(w->thread).sent.push_back(item);
    NotifyThreadLocked(w->thread, QS_SENDMESSAGE);
    // WaitForReply gives the lock up while it sleeps or serves, and returns with it held again.
    // The fields read below are therefore still guarded, but w must not be used after this point.
    WaitForReply(lock, item);
    if (item->failed) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    return item->result;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, message, wParam, lParam);
}

// On the window's own thread the procedure has finished when this returns; on another thread the
// message is only queued. The noReply mark makes InSendMessage report false in the receiver, as
// nobody is waiting.
BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    if (w->thread == CurrentThread()) {
        lock.unlock();
        SendMessageW(hwnd, message, wParam, lParam);
        return TRUE;
    }
    auto item = std::make_shared<SentMessage>();
    item->hwnd = hwnd;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    item->sender = CurrentThread();
    item->noReply = true;
    QueueLocked(w->thread).sent.push_back(item);
    NotifyThreadLocked(w->thread, QS_SENDMESSAGE);
    return TRUE;
}

// The back of inSend is the innermost message being served, so during nested sends the answer is
// about that one and not the outer ones.
BOOL InSendMessage() {
    std::lock_guard<std::mutex> lock(S().mutex);
    ThreadQueue& q = QueueLocked(CurrentThread());
    return !q.inSend.empty() && !q.inSend.back()->noReply;
}

DWORD InSendMessageEx(LPVOID) {
    std::lock_guard<std::mutex> lock(S().mutex);
    ThreadQueue& q = QueueLocked(CurrentThread());
    if (q.inSend.empty()) return ISMEX_NOSEND;
    // An item stays on inSend until its procedure returns, so finding it done here means it was
    // answered early, as ReplyMessage does.
    return ISMEX_SEND | (q.inSend.back()->done ? 0x8 : 0);  // ISMEX_REPLIED
}

// Lets the waiting sender go on before the procedure has returned; ServeOne then keeps this
// result. Returns FALSE outside a served message and for a second reply to the same one.
BOOL ReplyMessage(LRESULT result) {
    std::lock_guard<std::mutex> lock(S().mutex);
    ThreadQueue& q = QueueLocked(CurrentThread());
    if (q.inSend.empty() || q.inSend.back()->done) return FALSE;
    q.inSend.back()->result = result;
    q.inSend.back()->done = true;
    S().wake.notify_all();
    return TRUE;
}

// ---- Retrieval ----------------------------------------------------------------

namespace platform::user {

// Shared by PeekMessageW and GetMessageW. Sent messages are served first, then the first match is
// returned in the order posted, input, quit, paint, timer. Must be called without the mutex. When
// it returns false, out is left untouched.
bool PeekInternal(MSG* out, HWND filter, UINT low, UINT high, UINT flags) {
    // With exactly this value in the upper half of the flags, sent messages are served and no
    // queued message is looked at.
    if ((flags & 0xFFFF0000u) == PM_QS_SENDMESSAGE) {
        ServeSentMessages();
        return false;
    }
    CurrentPresenter().PollInput();
    // Comes before the lock is taken, because serving runs window procedures and locks the mutex
    // itself.
    ServeSentMessages();
    State& s = S();
    DWORD me = CurrentThread();
    bool remove = (flags & PM_REMOVE) != 0;
    std::unique_lock<std::mutex> lock(s.mutex);
    ThreadQueue& q = QueueLocked(me);
    // Cleared under the lock before the scan, so a bit that WaitForQueueChange sees later was set
    // after this point. A message that arrives once the scan has let the lock go is thus not slept
    // through.
    q.newBits = 0;

    // Posted messages before input, as on the real system: a command posted
    // when a menu closes is handled before the keys typed after it.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = q.posted.begin(); it != q.posted.end();) {
            QueuedMessage entry = *it;
            // Pass 0 takes entries that are not input, pass 1 takes input, and each kind keeps its
            // own order. A queue of key A, posted P, key B comes out as P, A, B.
            if (entry.input != (pass == 1)) {
                ++it;
                continue;
            }
            // This test stands before the filters, so a refused key is dropped even by a call that
            // only peeks or whose filter would not have matched it.
            if (entry.rawKey && !RetrievedKeyLocked(me, entry.msg)) {
                it = q.posted.erase(it);  // no window of this thread takes keys
                continue;
            }
            if (!MatchesWindowLocked(entry.msg.hwnd, filter) ||
                !InRange(entry.msg.message, low, high)) {
                ++it;
                continue;
            }
            if (entry.hasKeyText) {
                // Slots run from 1 to 15 and then start over: 14 gives 15, and 15 gives 1. Zero
                // stays free to mean that a message has no text. A slot is overwritten after
                // fifteen more keys, so the text must be translated before then.
                int slot = q.nextKeyText % 15 + 1;
                q.nextKeyText = slot;
                q.keyText[slot] = entry.keyText;
                // The slot travels in bits 25 to 28 of lParam, where TranslateMessage reads it
                // back. Slot 3 adds 0x06000000.
                entry.msg.lParam |= (LPARAM)slot << 25;
                // A key only peeked at keeps its slot for when it is removed.
                it->msg.lParam = entry.msg.lParam;
                it->hasKeyText = false;
            }
            // The message was copied out above, so it outlives the erased entry. The iterator is
            // invalid from here on, which is fine only because this branch ends in a return.
            if (remove) q.posted.erase(it);
            if (entry.rawMouse) {
                // CookMouseMessage is called with the mutex free. Other threads may change the
                // queue meanwhile, so the scan is not resumed and the queue is looked up again.
                lock.unlock();
                entry.msg = CookMouseMessage(entry.msg, remove);
                lock.lock();
            }
            ThreadQueue& q2 = QueueLocked(me);
            // A peek leaves the key state alone, otherwise one press would count twice. This has
            // to follow the cooking, as the final message decides which button case applies.
            if (remove && entry.input) UpdateKeyStateLocked(q2, entry.msg);
            // These feed GetMessageTime and GetMessagePos. The quit, paint and timer messages made
            // below leave the earlier values standing.
            q2.messageTime = entry.msg.time;
            q2.messagePoint = entry.msg.pt;
            *out = entry.msg;
            return true;
        }
    }

    // Reached only when no queued entry fits. A window filter or a range without WM_QUIT holds the
    // quit back, and the flag stays set for a later call.
    if (q.quit && InRange(WM_QUIT, low, high) && filter == nullptr) {
        *out = MakeMsg(nullptr, WM_QUIT, (WPARAM)q.quitCode, 0);
        if (remove) q.quit = false;
        return true;
    }

    // WM_PAINT is built from the window's state and never queued, so many invalidations give one
    // message. Even PM_REMOVE does not clear that state: the message keeps coming until the window
    // is validated, as BeginPaint does.
    if (InRange(WM_PAINT, low, high)) {
        for (auto& [value, w] : s.windows) {
            if (w->thread != me || w->destroying) continue;
            if (!(w->hasUpdate || w->internalPaint)) continue;
            if (!IsVisibleLocked(*w)) continue;
            if (filter && filter != w->handle) continue;
            *out = MakeMsg(w->handle, WM_PAINT, 0, 0);
            return true;
        }
    }

    if (InRange(WM_TIMER, low, high)) {
        uint64_t now = NowMilliseconds();
        TimerRecord* best = nullptr;
        for (TimerRecord& t : s.timers) {
            if (t.thread != me || t.due > now) continue;
            if (!MatchesWindowLocked(t.hwnd, filter)) continue;
            // The timer that has been due longest goes first. At time 1000, one due at 970 wins
            // over one due at 990, so a fast timer cannot starve a slow one.
            if (!best || t.due < best->due) best = &t;
        }
        if (best) {
            *out = MakeMsg(best->hwnd, WM_TIMER, best->id, (LPARAM)best->proc);
            out->time = (DWORD)now;
            // A late timer gives one message, not a backlog.
            if (remove) {
                // The next due time counts from now: a 100 ms timer due at 1000 but fetched at
                // 1350 is next due at 1450. The minimum of 1 keeps a zero interval from being due
                // again within the same millisecond.
                best->due = now + std::max<UINT>(best->interval, 1);
                best->announced = false;
            }
            return true;
        }
    }
    return false;
}

// Blocks until something may have arrived for the calling thread.
void WaitForQueueChange() {
    State& s = S();
    DWORD me = CurrentThread();
    std::unique_lock<std::mutex> lock(s.mutex);
    ThreadQueue& q = QueueLocked(me);
    // Tested under the same lock the wait releases, so nothing can slip in between. The waits
    // below are time-limited and may end with nothing to fetch, so callers have to check again, as
    // the loop in GetMessageW does.
    if (!q.sent.empty() || q.newBits) return;
    // Timers follow the platform clock, which tests may move from another
    // thread, so a thread with timers looks again shortly.
    if (ThreadHasTimersLocked(me))
        s.wake.wait_for(lock, std::chrono::milliseconds(5));
    else
        s.wake.wait_for(lock, std::chrono::milliseconds(50));
}

}  // namespace platform::user

// The message goes through a local copy, so the caller's structure is written only on success and
// msg may be null.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    MSG local{};
    if (!PeekInternal(&local, hwnd, filterMin, filterMax, removeFlags)) return FALSE;
    if (msg) *msg = local;
    return TRUE;
}

// Loops until a message fits the filters. The result is FALSE for any message numbered WM_QUIT,
// which ends the usual loop, and the exit code is then in wParam.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    MSG local{};
    while (!PeekInternal(&local, hwnd, filterMin, filterMax, PM_REMOVE)) WaitForQueueChange();
    if (msg) *msg = local;
    return local.message != WM_QUIT;
}

BOOL WaitMessage() {
    WaitForQueueChange();
    return TRUE;
}

// The low word holds what is new since the bits were last cleared, the high word what is waiting
// now. A key left in the queue by an earlier peek therefore shows only in the high word.
DWORD GetQueueStatus(UINT flags) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    DWORD me = CurrentThread();
    ThreadQueue& q = QueueLocked(me);
    UINT current = 0;
    if (!q.sent.empty()) current |= QS_SENDMESSAGE;
    for (const QueuedMessage& e : q.posted) {
        if (!e.input)
            current |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
        else if (e.msg.message >= WM_KEYFIRST && e.msg.message <= WM_KEYLAST)
            current |= QS_KEY;
        else if (e.msg.message == WM_MOUSEMOVE)
            current |= QS_MOUSEMOVE;
        else
            current |= QS_MOUSEBUTTON;
    }
    if (q.quit) current |= QS_POSTMESSAGE;
    for (auto& [value, w] : s.windows)
        if (w->thread == me && (w->hasUpdate || w->internalPaint)) current |= QS_PAINT;
    uint64_t now = NowMilliseconds();
    for (const TimerRecord& t : s.timers)
        if (t.thread == me && t.due <= now) current |= QS_TIMER;
    // All new bits are forgotten, not just those asked for. With paint and key bits set, asking
    // for QS_KEY returns the key bit and drops the paint bit too.
    UINT fresh = q.newBits & flags;
    q.newBits = 0;
    return MAKELONG(fresh, current & flags);
}

// Looks at the high word, so input that was already seen but not removed still counts. As a side
// effect the call clears the thread's new bits.
BOOL GetInputState() {
    return (HIWORD(GetQueueStatus(QS_INPUT)) & QS_INPUT) != 0;
}

LONG GetMessageTime() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return (LONG)QueueLocked(CurrentThread()).messageTime;
}

// Each coordinate is packed as a signed 16-bit value, x in the low word. The point (-5, 10) gives
// 0x000AFFFB, so callers must sign-extend the halves.
DWORD GetMessagePos() {
    std::lock_guard<std::mutex> lock(S().mutex);
    POINT p = QueueLocked(CurrentThread()).messagePoint;
    return (DWORD)MAKELONG((short)p.x, (short)p.y);
}

// A timer with a callback has it in lParam, put there by PeekInternal. The callback is run here
// and the window procedure is not called, even when the timer has a window.
LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = (TIMERPROC)msg->lParam;
        proc(msg->hwnd, WM_TIMER, (UINT_PTR)msg->wParam, (DWORD)NowMilliseconds());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Calls the given procedure directly on the current thread, with no window lookup and no switch to
// the window's owner.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// The same name gives the same number each time, whatever its letter case, because the key is
// lowered first. Clipboard formats go through this table too, so a format and a message of one
// name share a number.
UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetError(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    std::u16string key = Lower(FromWide(name));
    auto it = S().atoms.find(key);
    if (it != S().atoms.end()) return it->second;
    UINT value = S().nextAtomValue++;
    S().atoms[key] = value;
    return value;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    std::u16string wide = FromNarrow(name);
    return RegisterWindowMessageW(wide.c_str());
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    return RegisterWindowMessageW(name);
}

BOOL ChangeWindowMessageFilter(UINT, DWORD) {
    return TRUE;
}

// ---- TranslateMessage ---------------------------------------------------------

namespace {
// Stands in for a keyboard layout when a key brought no text of its own. Zero means the key makes
// no character. Control with a letter gives 1 to 26, so Ctrl+C is 3, and it wins over shift.
int CharForKey(int vk, bool shift, bool control) {
    if (vk >= 'A' && vk <= 'Z') {
        if (control) return vk - 'A' + 1;
        return shift ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') {
        // The string is indexed by the digit, so it starts with the shifted 0: shift and 2 reads
        // index 2, which is '@'.
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : vk;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
    switch (vk) {
        case VK_SPACE:
            return ' ';
        case VK_RETURN:
            return control ? 10 : 13;
        case VK_BACK:
            return 8;
        case VK_TAB:
            return 9;
        case VK_ESCAPE:
            return 27;
        case VK_MULTIPLY:
            return '*';
        case VK_ADD:
            return '+';
        case VK_SUBTRACT:
            return '-';
        case VK_DECIMAL:
            return '.';
        case VK_DIVIDE:
            return '/';
        case VK_OEM_PLUS:
            return shift ? '+' : '=';
        case VK_OEM_COMMA:
            return shift ? '<' : ',';
        case VK_OEM_MINUS:
            return shift ? '_' : '-';
        case VK_OEM_PERIOD:
            return shift ? '>' : '.';
        case VK_OEM_2:
            return shift ? '?' : '/';
        case VK_OEM_1:
            return shift ? ':' : ';';
    }
    return 0;
}
}  // namespace

// Turns a key-down into character messages at the front of the calling thread's queue. Key-up
// messages return TRUE but add nothing, and other messages return FALSE.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    DWORD me = CurrentThread();
    ThreadQueue& q = QueueLocked(me);
    int slot = (int)(((DWORD)msg->lParam >> 25) & 0xF);
    if (slot) {
        // A display's key: the layout's characters, in order, before later input.
        std::u16string text = q.keyText[slot];
        // Each push goes in front of the last, so the text is walked backwards: for "ab", b is
        // pushed first and then a, and the program reads a, b.
        for (auto it = text.rbegin(); it != text.rend(); ++it) {
            QueuedMessage entry;
            entry.msg = *msg;
            entry.msg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
            entry.msg.wParam = (WPARAM)*it;
            q.posted.push_front(entry);
        }
        if (!text.empty()) NotifyThreadLocked(me, QS_POSTMESSAGE);
        return TRUE;
    }
    bool shift = (q.keyState[VK_SHIFT] & 0x80) != 0;
    bool control = (q.keyState[VK_CONTROL] & 0x80) != 0;
    bool capital = (q.keyState[VK_CAPITAL] & 0x01) != 0;
    int vk = (int)msg->wParam;
    // Caps lock reverses shift for letters only. With caps on, A gives 'A', shift and A gives 'a',
    // and the 1 key still gives '1'.
    bool upper = shift != (capital && vk >= 'A' && vk <= 'Z');
    int ch = CharForKey(vk, upper, control);
    if (!ch) return TRUE;
    QueuedMessage entry;
    entry.msg = *msg;
    entry.msg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    entry.msg.wParam = (WPARAM)ch;
    q.posted.push_front(entry);  // the character comes next, before later input
    NotifyThreadLocked(me, QS_POSTMESSAGE);
    return TRUE;
}
