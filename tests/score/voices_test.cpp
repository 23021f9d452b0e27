/*
 * Checks how four voice cursors are put in time order and brought level. Both functions may change
 * the cursor array they are given, so the tests look at the array as well as the result.
 * LatestVoicePosition also remembers active voices between calls, which is why its tests begin
 * with a reset.
 */
#include "score/voices.h"

#include <gtest/gtest.h>

namespace {

TEST(NextVoiceAfter, PicksTheFirstLaterVoice) {
    int32_t cursors[4] = {100, 200, 300, 0};
    EXPECT_EQ(NextVoiceAfter(0, 100, cursors), 1);
    // Voices 0 (300) and 3 (200) are both later than 100; the lower index wins, not the nearer
    // time.
    int32_t second[4] = {300, 100, 50, 200};
    EXPECT_EQ(NextVoiceAfter(1, 100, second), 0);
    int32_t third[4] = {50, 100, 50, 200};
    EXPECT_EQ(NextVoiceAfter(1, 100, third), 3);
}

TEST(NextVoiceAfter, BringsEarlierVoicesUpWhenNoneIsLater) {
    int32_t cursors[4] = {400, 100, 0, -5};
    // 4, one past the last voice, says that no voice is later.
    EXPECT_EQ(NextVoiceAfter(0, 400, cursors), 4);
    EXPECT_EQ(cursors[1], 400);
    EXPECT_EQ(cursors[2], 0) << "voices without a positive cursor stay";
    EXPECT_EQ(cursors[3], -5);
}

TEST(NextVoiceAfter, OtherTimesReturnTheVoicePassedIn) {
    // Time 30 is not voice 3's own cursor of 40, so the voice comes back and nothing moves.
    int32_t cursors[4] = {10, 20, 30, 40};
    EXPECT_EQ(NextVoiceAfter(3, 30, cursors), 3);
    EXPECT_EQ(cursors[2], 30);
}

TEST(LatestVoicePosition, FirstCallTakesTheLargestCursor) {
    ResetLatestVoicePosition();
    int32_t cursors[4] = {256, 512, -4, 0};
    const int32_t pending[4] = {256, 0, 0, 0};
    const int32_t next[4] = {0, 0, 0, 0};
    EXPECT_EQ(LatestVoicePosition(cursors, pending, next, nullptr), 512);
    EXPECT_EQ(cursors[0], 256) << "no voice was active: nobody moves";
}

TEST(LatestVoicePosition, ActiveVoicesDecideAndJoiningVoicesAreMoved) {
    ResetLatestVoicePosition();
    int32_t cursors[4] = {256, 0, 0, 0};
    const int32_t pending[4] = {256, 0, 0, 0};
    const int32_t none[4] = {0, 0, 0, 0};
    LatestVoicePosition(cursors, pending, none, nullptr);  // voice 0 becomes active

    // Voice 0 alone is active, so 512 decides although voice 1 stands at 768. Voice 2 has a
    // pending value and a cursor behind 512, so it is moved there and its extra entry cleared.
    int32_t later[4] = {512, 768, 0, 0};
    const int32_t pending2[4] = {256, 0, 128, 0};
    int32_t extra[4] = {-1, -1, -7, 3};
    EXPECT_EQ(LatestVoicePosition(later, pending2, none, extra), 512)
        << "voice 1 is not active: its cursor does not count";
    EXPECT_EQ(later[2], 512) << "voice 2 joins at the active position";
    EXPECT_EQ(extra[2], 0);
    EXPECT_EQ(extra[3], 3);
    EXPECT_EQ(later[1], 768);

    // Voice 1 became active because its cursor lay beyond an active voice.
    int32_t third[4] = {600, 900, 600, 0};
    const int32_t pending3[4] = {0, 64, 0, 0};
    EXPECT_EQ(LatestVoicePosition(third, pending3, none, nullptr), 900);
}

TEST(LatestVoicePosition, AllCursorsAtZeroClearTheFlags) {
    ResetLatestVoicePosition();
    int32_t cursors[4] = {256, 0, 0, 0};
    const int32_t pending[4] = {256, 0, 0, 0};
    const int32_t none[4] = {0, 0, 0, 0};
    LatestVoicePosition(cursors, pending, none, nullptr);
    int32_t zero[4] = {0, 0, 0, 0};
    // Voice 1 has a pending value, but with every cursor at 0 there is no position to move it to.
    const int32_t joining[4] = {0, 64, 0, 0};
    EXPECT_EQ(LatestVoicePosition(zero, joining, none, nullptr), 0);
    EXPECT_EQ(zero[1], 0);
}

}  // namespace
