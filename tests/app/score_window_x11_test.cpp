// The score window on an Xvfb display of its own: a score made with Create
// Score shows its music, the toolbar turns the page, Ctrl+wheel zooms and the
// score menu's symbol pop-up draws its glyph items, all checked on the
// screen's pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <string>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/shell_fixture.h"
#include "app/toolbars.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "scorebuild/create_score.h"
#include "support/generated_piece.h"
#include "support/hang_guard.h"
#include "support/note_list_fixture.h"
// Xlib (through the fixture) after the platform's headers: its macros would break them.
#include "app/x11_shell_fixture.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace t = platform::testing;
using shell_test::PumpUntil;

// Waits on another thread until done() holds; a hang guard only.
bool PumplessWait(const std::function<bool()>& done) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class ScoreWindowOnX11 : public shell_test::X11ShellTest {
protected:
    void TearDown() override {
        CloseScore(0, true, false);
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
        shell_test::X11ShellTest::TearDown();
    }
    // Dark and light pixels of a screen rectangle (every second pixel).
    struct Ink {
        int dark = 0, light = 0;
    };
    Ink InkIn(Display* display, RECT screen) {
        Ink ink;
        const int w = screen.right - screen.left, h = screen.bottom - screen.top;
        if (w <= 0 || h <= 0) return ink;
        XImage* image = XGetImage(display, DefaultRootWindow(display), screen.left, screen.top, w,
                                  h, AllPlanes, ZPixmap);
        if (!image) return ink;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                const uint32_t p = static_cast<uint32_t>(XGetPixel(image, x, y));
                const int level = (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
                if (level < 80) ++ink.dark;
                if (level > 200) ++ink.light;
            }
        XDestroyImage(image);
        return ink;
    }
    static RECT ScreenRect(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }
    void Click(POINT at) {
        XTestFakeMotionEvent(probe_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, True, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, False, CurrentTime);
        XFlush(probe_);
    }
    void Key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), down ? True : False,
                          CurrentTime);
        XFlush(probe_);
    }
    bool Viewable(HWND window) {
        XWindowAttributes attributes{};
        const Window x11 = static_cast<Window>(t::X11WindowOf(window));
        return x11 && XGetWindowAttributes(probe_, x11, &attributes) &&
               attributes.map_state == IsViewable;
    }
};

TEST_F(ScoreWindowOnX11, CreatedScoreTurnsZoomsAndShowsTheSymbolItems) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    ASSERT_TRUE(PumpUntil([&] { return Viewable(g_hwndFrame); }));
    ShowWindow(g_hwndFrame, SW_SHOWMAXIMIZED);

    scorebuild_test::NoteListFixture fixture;
    ASSERT_TRUE(scorebuild_test::BuildTracksFromNoteList(scorebuild_test::GeneratedPiece(40), &fixture)) << fixture.error;
    g_currentTrack = 0;
    CreateScore(false, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GT(g_pageCount, 1);
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreView));
    ShowWindow(g_hwndScoreFrame, SW_SHOWMAXIMIZED);
    ASSERT_EQ(1, g_currentPage);

    // The page's music is on the screen: dark staff lines and notes on white.
    const RECT view = ScreenRect(g_hwndScoreView);
    Ink ink;
    EXPECT_TRUE(PumpUntil([&] {
        ink = InkIn(probe_, view);
        return ink.dark > 200 && ink.light > 2000;
    })) << "dark " << ink.dark << " light " << ink.light;

    // The toolbar's next-page button.
    int next = -1;
    for (int i = 0; i < g_scoreToolbarCount; ++i)
        if (g_scoreToolbarButtons[i].key == 20) next = i;
    ASSERT_GE(next, 0);
    const ToolbarButton& button = g_scoreToolbarButtons[next];
    POINT at{button.x + button.width / 2, button.y + button.height / 2};
    ClientToScreen(g_hwndScoreToolbar, &at);
    Click(at);
    EXPECT_TRUE(PumpUntil([&] { return g_currentPage == 2; })) << "page " << g_currentPage;
    EXPECT_TRUE(PumpUntil([&] {
        ink = InkIn(probe_, view);
        return ink.dark > 200;
    })) << "the second page is drawn";

    // Ctrl+wheel up over the view zooms in by a third.
    const double zoom = g_scoreZoom;
    const POINT centre{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    XTestFakeMotionEvent(probe_, -1, centre.x, centre.y, CurrentTime);
    Key(XK_Control_L, true);
    XTestFakeButtonEvent(probe_, 4, True, CurrentTime);
    XTestFakeButtonEvent(probe_, 4, False, CurrentTime);
    XFlush(probe_);
    EXPECT_TRUE(PumpUntil([&] { return g_scoreZoom > zoom * 1.3; })) << g_scoreZoom;
    Key(XK_Control_L, false);
    EXPECT_NEAR(zoom * 4.0 / 3.0, g_scoreZoom, 1e-6);
    EXPECT_EQ(2, g_currentPage) << "a zoom keeps the page";

    // The symbol pop-up of the score menu, open on the screen: its owner-drawn
    // items show glyphs (dark ink on the menu face).
    ASSERT_NE(nullptr, g_hMenuSymbols);
    // A thread of the test's own looks at the screen below the pop-up's
    // corner (its first column: two 25 x 35 items) and then closes the menu
    // with Escape, as a user would.
    Ink popupInk;
    std::atomic<bool> seen{false};
    const std::string display = server_.name();
    std::thread looker([&] {
        Display* own = XOpenDisplay(display.c_str());
        if (!own) return;
        const RECT items{centre.x + 2, centre.y + 2, centre.x + 27, centre.y + 72};
        seen = PumplessWait([&] {
            popupInk = InkIn(own, items);
            return popupInk.dark > 10 && popupInk.light > 100;
        });
        XTestFakeKeyEvent(own, XKeysymToKeycode(own, XK_Escape), True, CurrentTime);
        XTestFakeKeyEvent(own, XKeysymToKeycode(own, XK_Escape), False, CurrentTime);
        XFlush(own);
        XCloseDisplay(own);
    });
    TrackPopupMenu(g_hMenuSymbols, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, centre.x,
                   centre.y, 0, g_hwndFrame, nullptr);
    looker.join();
    EXPECT_TRUE(seen) << "dark " << popupInk.dark << " light " << popupInk.light;
    ShutDown();
}

}  // namespace
