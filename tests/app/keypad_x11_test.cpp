// The keypad pane on an Xvfb display of its own, driven through XTest: a
// click on a note value lights it on the screen and arms its placement, F8
// shows the next layout with the first tab marked, and Escape clears the
// tools.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/globals.h"
#include "app/keypad.h"
#include "app/program_entry.h"
#include "app/view_routing.h"
#include "app/x11_shell_fixture.h"
#include "platform/testing.h"
#include "score/edit/insert_state.h"
#include "score/view/selection.h"
#include "unicode/utils/toolpane.h"

namespace keypad_x11_test {

using shell_test::PumpUntil;

class KeypadOnX11 : public shell_test::X11ShellTest {
protected:
    uint32_t ScreenPixel(POINT at) { return X11ShellTest::ScreenPixel(at.x, at.y); }
    void Click(POINT at) {
        XTestFakeMotionEvent(probe_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, True, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, False, CurrentTime);
        XFlush(probe_);
    }
    void Press(KeySym symbol) {
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), True, CurrentTime);
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), False, CurrentTime);
        XFlush(probe_);
    }
    // A point of a keypad button on the screen, (dx, dy) from its corner.
    POINT OnScreen(int index, int dx, int dy) {
        int count = 0;
        const ToolbarButton* buttons = KeypadButtons(&count);
        POINT at{buttons[index].x + dx, buttons[index].y + dy};
        ClientToScreen(g_hwndKeypad, &at);
        return at;
    }
};

bool Bluish(uint32_t pixel) {
    const int r = (pixel >> 16) & 255, b = pixel & 255;
    return b > r + 30;
}

TEST_F(KeypadOnX11, AClickedValueLightsF8TurnsTheLayoutAndEscapeClearsTheTools) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    g_keypadPane = ToolPane{};
    g_keypadPane.width = 112;
    g_keypadPane.height = 189;
    g_hwndKeypad = ToolPane_Create(&g_keypadPane, u"ZevArizov", u"Keypad");
    ASSERT_TRUE(g_hwndKeypad);
    g_keypadLayout = -1;
    g_keypadVoice = -1;
    std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
    ClearSelection();
    g_placementArmed = 0;
    LayoutKeypad(false);
    SelectKeypadLayout(0);
    ShowWindow(g_hwndKeypad, SW_SHOWNA);
    const HWND keypad = g_hwndKeypad;
    ASSERT_TRUE(PumpUntil([&] { return Viewable(keypad); }));
    const int quarter = kKeypadFirstItem + 8;
    const POINT plainCorner = OnScreen(quarter, 3, 3);
    uint32_t pixel = 0;
    ASSERT_TRUE(PumpUntil([&] { return (pixel = ScreenPixel(plainCorner)) == 0xEEECE4; }))
        << std::hex << pixel << ": the plain item background";

    g_insertChordBuffer[1] = 0;
    Click(OnScreen(quarter, 14, 14));
    ASSERT_TRUE(PumpUntil([] { return g_keypadItemOn[kCodeQuarter] != 0; }));
    EXPECT_EQ(g_placementArmed, 1) << "with nothing selected the value waits for a place";
    EXPECT_EQ((g_insertChordBuffer[1] >> 2) & 15, 5) << "a quarter note";
    EXPECT_TRUE(PumpUntil([&] { return Bluish(pixel = ScreenPixel(plainCorner)); }))
        << std::hex << pixel << ": lit in voice 1's colour";

    // Keys go to the window under the pointer.
    SetFocus(g_hwndKeypad);
    Press(XK_F8);
    ASSERT_TRUE(PumpUntil([] { return g_keypadLayout == 1; }));
    const POINT firstTabMark = OnScreen(0, 16, 3);
    EXPECT_TRUE(PumpUntil([&] {
        pixel = ScreenPixel(firstTabMark);
        return ((pixel >> 16) & 255) > 200 && (pixel & 255) < 80;
    })) << std::hex
        << pixel << ": the first tab is marked, its quarter note still on";
    const POINT secondTab = OnScreen(1, 3, 3);
    EXPECT_TRUE(PumpUntil([&] { return Bluish(pixel = ScreenPixel(secondTab)); }))
        << std::hex << pixel << ": the second tab is lit";

    // The placement armed by the click belongs to the score view: Escape is
    // not the keypad's until it has been placed.
    g_placementArmed = 0;
    Press(XK_Escape);
    ASSERT_TRUE(PumpUntil([] { return g_keypadItemOn[kCodeQuarter] == 0; }));
    EXPECT_TRUE(PumpUntil([&] {
        pixel = ScreenPixel(firstTabMark);
        return !(((pixel >> 16) & 255) > 200 && (pixel & 255) < 80);
    })) << std::hex
        << pixel << ": the first tab's mark has gone";

    DestroyWindow(g_hwndKeypad);
    g_hwndKeypad = nullptr;
    g_keypadLayout = -1;
    PostQuitMessage(0);
    RunMessageLoop();
    ShutDown();
}

}  // namespace keypad_x11_test
