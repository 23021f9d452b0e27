/*
 * Checks the translation of virtual keys and held modifiers into the program's key codes, and the
 * test for a pressed Escape key. Both depend on the calling thread's keyboard state, so the
 * fixture gives a window the focus, and messages are pumped after simulated key events before the
 * state is read. The translation cases run through one table and one helper, which releases its
 * modifiers before the next case.
 */
#include "unicode/utils/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "utils/utils_fixtures.h"

namespace {

// Holds the modifiers down for this thread while it translates one key.
int32_t Translate(int virtualKey, std::vector<int> modifiers) {
    for (int modifier : modifiers) platform::testing::KeyDown(modifier);
    // Without this pump the thread would not yet see the modifiers as down when TranslateKey reads
    // them.
    platform::testing::PumpMessages();
    const int32_t code = TranslateKey(static_cast<uint32_t>(virtualKey));
    for (int modifier : modifiers) platform::testing::KeyUp(modifier);
    platform::testing::PumpMessages();
    return code;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        // Key state reaches the thread that owns the focus window.
        window_ = utils_test::CreateTestWindow();
        SetForegroundWindow(window_);
        SetFocus(window_);
    }
    void TearDown() override { DestroyWindow(window_); }
    HWND window_ = nullptr;
};

// The expected codes are sums. F5 is 385 + 4 = 389; Shift adds 16 (405), Control 32 more (437),
// Alt 2048 (2437). For characters Shift adds 1024 and Control 512: 'C' is 67 + 512 = 579. With Alt
// and Control together just the 2048 is added. Delete stays 127 under Shift.
TEST_F(Keys, TranslationTable) {
    const struct {
        int key;
        std::vector<int> modifiers;
        int32_t expected;
    } cases[] = {
        {VK_BACK, {}, 8},
        {VK_TAB, {}, 394},
        {VK_RETURN, {}, 13},
        {VK_ESCAPE, {}, 27},
        {VK_SPACE, {}, 32},
        {VK_PRIOR, {}, 415},
        {VK_NEXT, {}, 414},
        {VK_END, {}, 395},
        {VK_HOME, {}, 30},
        {VK_LEFT, {}, 396},
        {VK_UP, {}, 399},
        {VK_RIGHT, {}, 397},
        {VK_DOWN, {}, 398},
        {VK_INSERT, {}, 461},
        {VK_DELETE, {}, 127},
        {VK_F1, {}, 385},
        {VK_F9, {}, 393},
        {VK_F10, {}, 458},
        {VK_F11, {}, 459},
        {VK_F12, {}, 460},
        {'Q', {}, 'Q'},
        {VK_F5, {VK_SHIFT}, 405},
        {VK_F5, {VK_CONTROL, VK_SHIFT}, 437},
        {VK_F5, {VK_MENU}, 2437},
        {VK_DELETE, {VK_SHIFT}, 127},
        {VK_INSERT, {VK_SHIFT}, 477},
        {'C', {VK_CONTROL}, 579},
        {'7', {VK_SHIFT}, 1079},
        {'7', {VK_MENU, VK_CONTROL}, 2048 + '7'},
        {VK_HOME, {VK_CONTROL}, 62},
        {VK_HOME, {VK_MENU, VK_CONTROL}, 2048 + 30},
        {0x61, {}, 'A'},                 // keypad 1
        {0x6F, {VK_SHIFT}, 'O' + 1024},  // keypad divide
        {VK_LEFT, {VK_CONTROL}, 396 + 32},
    };
    for (const auto& item : cases)
        EXPECT_EQ(item.expected, Translate(item.key, item.modifiers)) << "key " << item.key;
}

TEST_F(Keys, EscapeNeedsTheFocusAndTheKey) {
    EXPECT_FALSE(Key_EscapePressed());
    platform::testing::KeyDown(VK_ESCAPE);
    platform::testing::PumpMessages();
    EXPECT_TRUE(Key_EscapePressed());
    // Escape is still held here, so the change to false comes from the lost focus alone.
    SetFocus(nullptr);
    EXPECT_FALSE(Key_EscapePressed());
    platform::testing::KeyUp(VK_ESCAPE);
}

}  // namespace
