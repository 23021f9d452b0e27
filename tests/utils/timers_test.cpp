/*
 * Tests the table of timer claims, in which a window, an event key and a handler together identify
 * a claim. Timer_Claim stores an entry and starts a Windows timer for it, a WM_TIMER message then
 * runs the handlers of that window's claims in claiming order, and Timer_Release removes the entry
 * and stops the timer. The handlers here only record their calls in g_calls, which the tests read
 * after moving a manual clock forward and pumping messages. Entries stay packed, so releasing one
 * moves the later ones down.
 */
#include "unicode/utils/timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "utils/ui_fixtures.h"

namespace {

using platform::testing::AdvanceClock;
using platform::testing::MessageBoxes;
using platform::testing::PumpMessages;

struct Call {
    char handler;
    UINT timerId;
    // Copy of the second word of the block passed to the handler. It holds the low 32 bits of the
    // handle in g_pointerWindow, as the first dispatch test shows.
    int32_t pointerWord;
};
std::vector<Call> g_calls;

void HandlerA(int32_t* block, UINT id) {
    g_calls.push_back({'A', id, block[1]});
}
void HandlerB(int32_t* block, UINT id) {
    g_calls.push_back({'B', id, block[1]});
}
void HandlerC(int32_t* block, UINT id) {
    g_calls.push_back({'C', id, block[1]});
}
HWND g_selfReleaseWindow = nullptr;
// Removes its own claim while the dispatch that called it is still going through the table.
void SelfReleasing(int32_t*, UINT id) {
    g_calls.push_back({'S', id, 0});
    Timer_Release(g_selfReleaseWindow, g_eventKey, SelfReleasing);
}

class ClaimedTimers : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        // With a manual clock no timer falls due until a test moves the time forward.
        platform::testing::UseManualClock(1000);
        // The list is global, so calls recorded by an earlier test have to be removed.
        g_calls.clear();
        window = utils_test::CreateViewWindow(0, 0, 50, 50);
        other = utils_test::CreateViewWindow(60, 0, 50, 50);
        ASSERT_NE(nullptr, window);
    }
    // Lets 10 ms pass and dispatches what is due.
    void Tick() {
        AdvanceClock(10);
        PumpMessages();
    }
    HWND window = nullptr;
    HWND other = nullptr;
};

TEST_F(ClaimedTimers, ClockDrivesTheWindowsClaimsInClaimingOrder) {
    ASSERT_EQ(1, Timer_Claim(window, HandlerB));
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));
    ASSERT_EQ(1, Timer_Claim(other, HandlerC));
    g_pointerWindow = other;
    PumpMessages();
    // No time has passed since the claims were made, so nothing is due yet.
    EXPECT_TRUE(g_calls.empty());
    AdvanceClock(10);
    // Both of the window's timers are due: each WM_TIMER runs both claims.
    SendMessageW(window, WM_TIMER, 1, 0);
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ('B', g_calls[0].handler);
    EXPECT_EQ(1u, g_calls[0].timerId);
    EXPECT_EQ('A', g_calls[1].handler);
    EXPECT_EQ(2u, g_calls[1].timerId);
    EXPECT_EQ(static_cast<int32_t>(reinterpret_cast<intptr_t>(other)), g_calls[0].pointerWord);
    g_calls.clear();
    PumpMessages();
    // Two timers on window (2 handlers each), one on other.
    EXPECT_EQ(5u, g_calls.size());
    // A window without claims gets 0, which tells the caller that no handler ran.
    EXPECT_EQ(0, Timer_DispatchWindow(utils_test::CreateViewWindow(0, 60, 5, 5)));
}

TEST_F(ClaimedTimers, ClaimingTwiceLeavesOneClaimWithANewIdAndOneTimer) {
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));
    ASSERT_EQ(1, g_timerEventCount);
    // The second claim replaces the first and takes the next id, so the timer with id 1 has to be
    // stopped. If it were left running, the tick below would bring two messages.
    EXPECT_EQ(2u, g_timerEvents[0].timerId);
    Tick();
    EXPECT_EQ(1, utils_test::ViewTimerMessages());
    ASSERT_EQ(1u, g_calls.size());
}

TEST_F(ClaimedTimers, FullTableRefusesWithMessageAndAcceptsAfterARelease) {
    std::vector<HWND> windows;
    for (int i = 0; i < kMaxTimerEvents; ++i) {
        windows.push_back(utils_test::CreateViewWindow(0, 0, 1, 1));
        ASSERT_EQ(1, Timer_Claim(windows.back(), HandlerA));
    }
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_EQ(0, Timer_Claim(window, HandlerB));
    ASSERT_EQ(1u, MessageBoxes().size());
    EXPECT_EQ(u"Maximum number of claimed events has been reached!", MessageBoxes()[0].text);
    EXPECT_EQ(1, Timer_Release(windows[5], g_eventKey, HandlerA));
    EXPECT_EQ(0, Timer_Release(windows[5], g_eventKey, HandlerA));
    EXPECT_EQ(kMaxTimerEvents - 1, g_timerEventCount);
    // Entry 5 was released, so the entry of windows[6] has moved down into its place.
    EXPECT_EQ(windows[6], g_timerEvents[5].window);  // packed
    EXPECT_EQ(1, Timer_Claim(window, HandlerB));
}

TEST_F(ClaimedTimers, ReleaseNeedsTheSameWindowKeyAndHandler) {
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));
    EXPECT_EQ(0, Timer_Release(other, g_eventKey, HandlerA));
    EXPECT_EQ(0, Timer_Release(window, g_eventKey + 1, HandlerA));
    EXPECT_EQ(0, Timer_Release(window, g_eventKey, HandlerB));
    EXPECT_EQ(1, g_timerEventCount);
    EXPECT_EQ(1, Timer_Release(window, g_eventKey, HandlerA));
    Tick();
    EXPECT_EQ(0, utils_test::ViewTimerMessages());  // its Windows timer stopped
}

TEST_F(ClaimedTimers, HandlerReleasingItselfRunsOnceAndTheNextClaimWaits) {
    g_selfReleaseWindow = window;
    ASSERT_EQ(1, Timer_Claim(window, SelfReleasing));
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));
    // The first handler removes entry 0, and HandlerA's claim moves down into that place, which
    // this pass has already handled. It therefore runs only in the next pass.
    EXPECT_EQ(1, Timer_DispatchWindow(window));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ('S', g_calls[0].handler);
    EXPECT_EQ(1, g_timerEventCount);
    EXPECT_EQ(1, Timer_DispatchWindow(window));
    ASSERT_EQ(2u, g_calls.size());
    EXPECT_EQ('A', g_calls[1].handler);
}

TEST_F(ClaimedTimers, TimerIdsWrapAfter65536AndNeverTakeTheDragTimersId) {
    // The two claims get 999 and 1001, because the id between them belongs to the drag timer and
    // is skipped.
    g_nextTimerId = 999;
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));
    ASSERT_EQ(1, Timer_Claim(window, HandlerB));
    EXPECT_EQ(999u, g_timerEvents[0].timerId);
    EXPECT_EQ(1001u, g_timerEvents[1].timerId);
    // 0x10000 is the last id handed out before the counter starts again at 1. It never becomes 0.
    g_nextTimerId = 0x10000;
    ASSERT_EQ(1, Timer_Claim(other, HandlerC));
    EXPECT_EQ(0x10000u, g_timerEvents[2].timerId);
    EXPECT_EQ(1u, g_nextTimerId);
}

TEST_F(ClaimedTimers, WrappedIdsSkipIdsStillHeldOnTheSameWindow) {
    ASSERT_EQ(1, Timer_Claim(window, HandlerA));  // id 1
    // Puts the counter back on an id that HandlerA's claim still holds. SetTimer with the same
    // window and id would replace that timer, and releasing either claim would then stop it for
    // both.
    g_nextTimerId = 1;
    ASSERT_EQ(1, Timer_Claim(window, HandlerB));
    EXPECT_EQ(2u, g_timerEvents[1].timerId);
    // Releasing B must not stop A's timer.
    EXPECT_EQ(1, Timer_Release(window, g_eventKey, HandlerB));
    Tick();
    EXPECT_EQ(1, utils_test::ViewTimerMessages());
}

TEST_F(ClaimedTimers, ClaimsOfDestroyedWindowsAreReleased) {
    for (int i = 0; i < kMaxTimerEvents; ++i)
        ASSERT_EQ(1, Timer_Claim(other, i % 2 ? HandlerA : HandlerB)) << i;
    EXPECT_EQ(2, g_timerEventCount);  // a repeated claim replaces its twin
    HWND doomed[kMaxTimerEvents - 2];
    for (HWND& w : doomed) {
        w = utils_test::CreateViewWindow(0, 0, 1, 1);
        ASSERT_EQ(1, Timer_Claim(w, HandlerC));
    }
    ASSERT_EQ(kMaxTimerEvents, g_timerEventCount);
    // The windows go away without releasing their claims, so the table is still full at this
    // point.
    for (HWND w : doomed) DestroyWindow(w);
    // The claim succeeds because entries of destroyed windows are dropped to make room: the two
    // claims of other remain, and the new one makes three.
    EXPECT_EQ(1, Timer_Claim(window, HandlerA));
    EXPECT_EQ(3, g_timerEventCount);
    EXPECT_TRUE(MessageBoxes().empty());
    // Returns the number of claims removed. The claim of window then moves from the third place to
    // the first.
    EXPECT_EQ(2, Timer_ReleaseWindow(other));
    EXPECT_EQ(window, g_timerEvents[0].window);
}

}  // namespace
