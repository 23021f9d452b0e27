// A stand-in track window for the mouse tests: its procedure hands presses,
// moves, releases and the drag timer to the shell's click dispatch and the
// drag loop as the track window does, over a model fixture, with the manual
// clock; input is the platform's synthesised mouse and keys.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "model/records.h"
#include "platform/win32.h"
#include "trackview/trackview_fixture.h"

namespace trackview_test {

// What the view's key handler answered for the last key pressed.
extern bool g_lastKeyResult;

class MouseTest : public TrackViewTest {
protected:
    static constexpr int32_t kWidth = 800;
    static constexpr int32_t kHeight = 700;

    void SetUp() override;
    void TearDown() override;

    // Pixels per second on the time axis, and the client x of a time (the
    // view is not scrolled).
    static double Scale();
    static int32_t XAt(double seconds);
    // A client y inside the rows of the note's first entry.
    static int32_t YOn(const NoteRecord& note);
    // Top of the lane pane (client y).
    static int32_t LanesTop();

    // Input at client points (the window lies at the screen's origin); keys
    // listed are held around the action.
    static void Move(int32_t x, int32_t y);
    static void Down(int32_t x, int32_t y, int button = VK_LBUTTON, std::vector<int> keys = {});
    static void Up(int32_t x, int32_t y, int button = VK_LBUTTON);
    static void Click(int32_t x, int32_t y, int button = VK_LBUTTON, std::vector<int> keys = {});
    // Press at from, start the drag with a small move, step to each point
    // (a centisecond apart) and release at the last; keys held throughout.
    static void Drag(POINT from, std::vector<POINT> to, std::vector<int> keys = {});
    // Press and step, without the release.
    static void DragWithoutRelease(POINT from, std::vector<POINT> to, std::vector<int> keys = {});
    static std::vector<int32_t> Selection();
    // A key pressed in the view (given the focus first), modifiers held.
    static void Key(int virtualKey, std::vector<int> modifiers = {});
};

}  // namespace trackview_test
