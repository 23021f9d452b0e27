// Rescore on the screen: a created two-staff score, one staff clicked off in
// the dialog, landscape chosen and OK pressed with synthesised input; the
// window then shows a one-staff landscape score, and Ctrl+Z brings the old one
// back.  The program's own main loop (accelerators included) runs on the
// test's main thread; a thread of the test's own plays the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_fixture.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "scorebuild/create_score.h"
#include "support/generated_piece.h"
#include "support/hang_guard.h"
#include "support/note_list_fixture.h"
#include "support/picture.h"
// Xlib (through the fixture) after the platform's headers: its macros would break them.
#include "app/x11_shell_fixture.h"

namespace {

using shell_test::CentreOnScreen;
using shell_test::FindShownOwnedWindow;
using shell_test::Operator;
using shell_test::PumpUntil;
using shell_test::WaitUntil;

constexpr UINT kRescoreCommand = 42293;
constexpr int kStaffList = 1302;
constexpr int kLandscape = 1023;
constexpr int kOk = 1301;
constexpr int kCancel = 1303;

// The screen's pixels of a rectangle (0xRRGGBB), read through the calling
// thread's own connection.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int Level(int x, int y) const {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        return static_cast<int>(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
    }
    bool White(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               pixels[static_cast<size_t>(y) * width + x] == 0xFFFFFF;
    }
    // White with white around: the paper, not a window frame's white edge.
    bool Paper(int x, int y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!White(x + dx, y + dy)) return false;
        return true;
    }
    // Staff lines, stems and bar lines, antialiased at a small zoom.
    bool Ink(int x, int y) const { return Level(x, y) < 160; }
};

Screenshot Grab(Display* display, RECT screen) {
    Screenshot shot;
    const int w = screen.right - screen.left, h = screen.bottom - screen.top;
    if (!display || w <= 0 || h <= 0) return shot;
    XImage* image = XGetImage(display, DefaultRootWindow(display), screen.left, screen.top, w, h,
                              AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = w;
    shot.height = h;
    shot.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shot.pixels[static_cast<size_t>(y) * w + x] =
                static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return shot;
}

// What the view shows of the page: the paper's size, found from its
// margins, which are blank from edge to edge (the longest white run down the
// view, then the white run across the bottom margin through it), and its
// staves (five lines a staff space apart), with the number of neighbouring
// staves that a vertical line joins into one system.
struct PageOnScreen {
    int width = 0, height = 0;
    int staves = 0, joined = 0;
};

PageOnScreen ReadPage(const Screenshot& shot) {
    PageOnScreen page;
    if (shot.pixels.empty()) return page;
    int column = 0, top = 0;
    for (int x = 0; x < shot.width; ++x)
        for (int y = 0, run = 0; y < shot.height; ++y) {
            run = shot.Paper(x, y) ? run + 1 : 0;
            if (run > page.height) page.height = run, top = y - run + 1, column = x;
        }
    if (page.height < 50) return page;
    const int bottom = top + page.height;
    const int margin = bottom - 2;
    int left = column, right = column + 1;
    while (left > 0 && shot.Paper(left - 1, margin)) --left;
    while (right < shot.width && shot.Paper(right, margin)) ++right;
    page.width = right - left;
    if (page.width < 50) return page;

    // A staff line crosses most of the page's width; a staff is five lines
    // a staff space apart, the smallest distance between lines.
    std::vector<int> lines;
    for (int y = top; y < bottom; ++y) {
        int ink = 0;
        for (int x = left; x < right; ++x) ink += shot.Ink(x, y);
        if (ink * 2 < page.width) continue;
        if (lines.empty() || y - lines.back() > 1) lines.push_back(y);
    }
    int space = shot.height;
    for (size_t i = 1; i < lines.size(); ++i) space = std::min(space, lines[i] - lines[i - 1]);
    struct Staff {
        int top, bottom, lines;
    };
    std::vector<Staff> groups;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 || 2 * (lines[i] - lines[i - 1]) > 3 * space)
            groups.push_back({lines[i], lines[i], 1});
        else
            groups.back().bottom = lines[i], ++groups.back().lines;
    }
    std::vector<Staff> staves;
    for (const Staff& group : groups)
        if (group.lines == 5) staves.push_back(group);
    page.staves = static_cast<int>(staves.size());
    for (size_t s = 1; s < staves.size(); ++s) {
        const int from = staves[s - 1].bottom, to = staves[s].top;
        for (int x = left; x < right; ++x) {
            int y = from;
            while (y <= to && shot.Ink(x, y)) ++y;
            if (y > to) {
                ++page.joined;
                break;
            }
        }
    }
    return page;
}

std::string Describe(const PageOnScreen& page) {
    return "paper " + std::to_string(page.width) + " x " + std::to_string(page.height) + ", " +
           std::to_string(page.staves) + " staves, " + std::to_string(page.joined) + " joined";
}

// For people reading a failure: the view as it was, beside the test binary.
void Keep(const Screenshot& shot, const std::string& name) {
    if (shot.pixels.empty()) return;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    test_support::WritePixelsPng(shot.pixels.data(), shot.width, shot.height, false,
                                 (folder / (name + ".actual.png")).string());
}

// The user's own connection for looking at the screen.
using Eyes = std::unique_ptr<Display, int (*)(Display*)>;

RECT ScreenRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// The first clef of a staff: which of the two staves a rebuilt one came from.
int FirstClefCode(int32_t slot) {
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t at = 0; stream && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size <= 0) break;
        if (ElementKind(stream[at]) == kElementClef) return ClefCode(stream + at);
        at += size;
    }
    return -1;
}

// A staff's elements in order, each whole: the music with its positions.
std::vector<std::vector<uint8_t>> ElementsOf(int32_t slot) {
    std::vector<std::vector<uint8_t>> elements;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t at = 0; stream && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size <= 0) break;
        elements.emplace_back(stream + at, stream + at + size);
        at += size;
    }
    return elements;
}

class RescoreOnX11 : public shell_test::X11ShellTest {
protected:
    void TearDown() override {
        CloseScore(0, true, false);
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
        shell_test::X11ShellTest::TearDown();
    }
    // One wheel notch with Ctrl held over the view: a zoom step in or out.
    void ZoomOnce(POINT over, bool in) {
        XTestFakeMotionEvent(probe_, -1, over.x, over.y, CurrentTime);
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, XK_Control_L), True, CurrentTime);
        XTestFakeButtonEvent(probe_, in ? 4 : 5, True, CurrentTime);
        XTestFakeButtonEvent(probe_, in ? 4 : 5, False, CurrentTime);
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, XK_Control_L), False, CurrentTime);
        XFlush(probe_);
    }
};

TEST_F(RescoreOnX11, AStaffClickedOffGivesALandscapeScoreOfOneStaffAndUndoBringsTheOldBack) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    const HWND frame = g_hwndFrame;
    const DWORD mainThread = GetCurrentThreadId();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(frame); }));
    ShowWindow(frame, SW_SHOWMAXIMIZED);

    // One piano track on two staves.
    scorebuild_test::NoteListFixture fixture;
    ASSERT_TRUE(
        scorebuild_test::BuildTracksFromNoteList(scorebuild_test::GeneratedPiece(8, 1), &fixture))
        << fixture.error;
    const uint32_t tracks = g_trackCount;
    g_currentTrack = 0;
    CreateScore(false, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_EQ(3, g_staffCount) << "the texts' slot and two staves";
    ASSERT_LT(g_pageWidth, g_pageHeight) << "portrait";
    const int upperClef = FirstClefCode(1), lowerClef = FirstClefCode(2);
    ASSERT_NE(upperClef, lowerClef);
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreView));
    ShowWindow(g_hwndScoreFrame, SW_SHOWMAXIMIZED);

    // Zoomed with the wheel until the whole page just fits the view, so that
    // its shape and staves can be seen (an earlier test of the process may
    // have left any zoom).
    const RECT view = ScreenRect(g_hwndScoreView);
    RECT client{};
    GetClientRect(g_hwndScoreView, &client);
    const POINT centre{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    const int room = client.bottom - 40;
    ASSERT_TRUE(PumpUntil([&] { return g_pageViewHeight > 0; }));
    while (g_pageViewHeight > room || g_pageViewHeight * 4 / 3 < room) {
        const bool in = g_pageViewHeight < room;
        const double zoom = g_scoreZoom;
        ZoomOnce(centre, in);
        ASSERT_TRUE(PumpUntil([&] { return in ? g_scoreZoom > zoom : g_scoreZoom < zoom; }))
            << g_scoreZoom;
    }
    PageOnScreen page;
    Screenshot shot;
    const bool twoStaves = PumpUntil([&] {
        shot = Grab(probe_, view);
        page = ReadPage(shot);
        return page.height > page.width && page.staves >= 2 && page.joined >= 1;
    });
    if (!twoStaves) Keep(shot, "rescore_before");
    ASSERT_TRUE(twoStaves) << "a portrait page of two-staff systems: " << Describe(page);
    const auto upper = ElementsOf(1), lower = ElementsOf(2);

    // The user opens Rescore, clicks the lower staff's row off over its
    // name, chooses landscape and presses OK, then watches the view.
    std::string failure;
    std::thread user([&] {
        const auto fail = [&](const std::string& what, HWND dialog = nullptr) {
            failure = what;
            if (dialog && IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, kCancel, 0);
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
        };
        Operator input(server_.name());
        if (!input.ok()) return fail("no display for the user's input");
        const Eyes eyes(XOpenDisplay(server_.name().c_str()), XCloseDisplay);
        if (!eyes) return fail("no display for the user's eyes");
        PostMessageW(frame, WM_COMMAND, kRescoreCommand, 0);
        HWND dialog = nullptr;
        if (!WaitUntil(
                [&] { return (dialog = FindShownOwnedWindow(frame, u"Rescore")) != nullptr; }))
            return fail("the command opens Rescore");
        const HWND list = GetDlgItem(dialog, kStaffList);
        RECT row{};
        if (SendMessageW(list, LB_GETCOUNT, 0, 0) != 2 ||
            SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)) == LB_ERR)
            return fail("the dialog lists the two staves", dialog);
        POINT at{row.left + 20, (row.top + row.bottom) / 2};
        ClientToScreen(list, &at);
        input.Click(at);
        if (!WaitUntil([&] { return SendMessageW(list, LB_GETSEL, 1, 0) == 0; }))
            return fail("the click clears the lower staff's row", dialog);
        const HWND landscape = GetDlgItem(dialog, kLandscape);
        input.Click(CentreOnScreen(landscape));
        if (!WaitUntil([&] { return SendMessageW(landscape, BM_GETCHECK, 0, 0) == BST_CHECKED; }))
            return fail("the click chooses landscape", dialog);
        input.Click(CentreOnScreen(GetDlgItem(dialog, kOk)));
        if (!WaitUntil([&] { return !IsWindow(dialog); }))
            return fail("OK closes the dialog", dialog);
        Screenshot seen;
        PageOnScreen now;
        const bool shown = WaitUntil([&] {
            seen = Grab(eyes.get(), view);
            now = ReadPage(seen);
            return now.width > now.height && now.staves >= 1 && now.joined == 0;
        });
        if (!shown) {
            Keep(seen, "rescore_after_ok");
            return fail("the view shows a landscape page of one staff: " + Describe(now));
        }
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    });
    RunMessageLoop();
    user.join();
    ASSERT_EQ("", failure);
    EXPECT_EQ(2, g_staffCount) << "one staff";
    EXPECT_EQ(upperClef, FirstClefCode(1)) << "the upper staff is the one kept";
    EXPECT_GT(g_pageWidth, g_pageHeight) << "landscape";
    EXPECT_EQ(tracks, g_trackCount) << "the converted staves' tracks are gone again";

    // Ctrl+Z with the pointer over the score: the two-staff portrait score
    // is back, on the screen as in the data.  The rebuilt score has a window
    // of its own.
    ASSERT_TRUE(IsRealHandle(g_hwndScoreView));
    const RECT rebuiltView = ScreenRect(g_hwndScoreView);
    const POINT overScore = CentreOnScreen(g_hwndScoreView);
    g_quit = 0;
    std::thread undo([&] {
        const auto fail = [&](const std::string& what) {
            failure = what;
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
        };
        Operator input(server_.name());
        if (!input.ok()) return fail("no display for the user's input");
        const Eyes eyes(XOpenDisplay(server_.name().c_str()), XCloseDisplay);
        if (!eyes) return fail("no display for the user's eyes");
        input.MoveTo(overScore);
        input.Chord({XK_Control_L, XK_z});
        Screenshot seen;
        PageOnScreen now;
        const bool shown = WaitUntil([&] {
            seen = Grab(eyes.get(), rebuiltView);
            now = ReadPage(seen);
            return now.height > now.width && now.staves >= 2 && now.joined >= 1;
        });
        if (!shown) {
            Keep(seen, "rescore_after_undo");
            return fail("the view shows the portrait two-staff page again: " + Describe(now));
        }
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    });
    RunMessageLoop();
    undo.join();
    ASSERT_EQ("", failure);
    EXPECT_EQ(3, g_staffCount) << "two staves again";
    EXPECT_LT(g_pageWidth, g_pageHeight) << "portrait again";
    EXPECT_EQ(upper, ElementsOf(1));
    EXPECT_EQ(lower, ElementsOf(2));
    ShutDown();
}

}  // namespace
