// A built score is shown: the Create Score command and a Rescore each close
// the old score's window and must open it again on the new score, over the
// headless program.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/shell_fixture.h"
#include "devices/rescore.h"
#include "engine/key/staff_labels.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "score/doc/score_file.h"
#include "score/doc/score_undo.h"
#include "score/model.h"
#include "score/score_session.h"
#include "support/generated_piece.h"
#include "support/note_list_fixture.h"
#include "trackview/trackview_state.h"

namespace {

namespace t = platform::testing;

// Each test drives the started-up program through messages and direct calls, then judges it by the
// program's globals and by pixels of its composed frame. The fixture leaves a generated piece in
// the tracks but no score, so each test starts by sending the Create Score command and pumping
// messages until the new window has settled. One test stops there. Another leaves a staff out
// through the staff labels, rescores and undoes, comparing copies of the score data. The last puts
// the score and track windows through a chain of arrangements, where each starts from what the one
// before left.
constexpr UINT kCreateScoreCommand = 42118;

class ScoreBuildWindow : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(StartUp(nullptr, "", false));
        t::PumpMessages();
        // One piano track on two staves.
        ASSERT_TRUE(scorebuild_test::BuildTracksFromNoteList(scorebuild_test::GeneratedPiece(4, 1),
                                                             &fixture_))
            << fixture_.error;
        g_currentTrack = 0;
    }
    // Undoes the setup in reverse: the score goes first, then the notes of every track, and the
    // program is shut down before the base fixture is torn down.
    void TearDown() override {
        CloseScore(0, true, false);
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
        g_projectSaved = 1;
        ShutDown();
        ShellTest::TearDown();
    }
    // What Undo must bring back: every stream byte for byte (the elements'
    // positions with them) and the page geometry.
    struct ScoreState {
        std::vector<std::vector<uint8_t>> streams;
        int32_t pageWidth, pageHeight, staffSpace, staffLength;
        bool operator==(const ScoreState&) const = default;
    };
    static ScoreState State() {
        ScoreState state{{}, g_pageWidth, g_pageHeight, g_staffSpace, g_staffLength};
        // Slot 0 holds the texts and the staves follow from slot 1, so a two-staff score gives
        // three streams.
        for (int32_t slot = 0; slot < g_staffCount; ++slot)
            state.streams.emplace_back(g_staffStreams[slot],
                                       g_staffStreams[slot] + g_staffStreamLengths[slot]);
        return state;
    }
    static bool ScoreWindowShown() {
        return IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView) &&
               IsWindowVisible(g_hwndScoreFrame);
    }

    scorebuild_test::NoteListFixture fixture_;
};

TEST_F(ScoreBuildWindow, TheCreateScoreCommandOpensTheWindowOnPageOne) {
    // Without a window beforehand, the one found below must come from the command.
    ASSERT_FALSE(IsRealHandle(g_hwndScoreView));
    SendMessageW(g_hwndFrame, WM_COMMAND, kCreateScoreCommand, 0);
    t::PumpMessages();
    // The texts' slot and the two staves of the piano track.
    ASSERT_EQ(3, g_staffCount);
    EXPECT_TRUE(ScoreWindowShown());
    EXPECT_EQ(1, g_currentPage);
}

TEST_F(ScoreBuildWindow, ARescoreKeepsTheWindowOpenOnTheNewScoreAndUndoOnTheOld) {
    SendMessageW(g_hwndFrame, WM_COMMAND, kCreateScoreCommand, 0);
    t::PumpMessages();
    ASSERT_TRUE(ScoreWindowShown());
    const ScoreState before = State();

    int32_t rows = 0;
    BuildStaffLabelList(&rows);
    ASSERT_EQ(2, rows);
    // Label rows count from 0 and hold staves only, so row 1 is the staff in slot 2. The row count
    // asserted above keeps this index in range.
    g_staffLabels[1].chosenVoices = 0;  // the lower staff is left out
    // The sheet is given upright, width first, while the rebuilt page is expected to be wider than
    // high.
    const float a4[2] = {8.27f, 11.69f};
    ASSERT_TRUE(RescoreFromStaves(2, a4, false));
    t::PumpMessages();
    // The texts' slot and the one staff kept.
    EXPECT_EQ(2, g_staffCount);
    EXPECT_GT(g_pageWidth, g_pageHeight);
    EXPECT_TRUE(ScoreWindowShown()) << "the rebuilt score is on show";

    UndoScore();
    t::PumpMessages();
    EXPECT_EQ(3, g_staffCount);
    EXPECT_LT(g_pageWidth, g_pageHeight);
    EXPECT_TRUE(ScoreWindowShown());
    EXPECT_TRUE(State() == before) << "the old score as it was, positions and all";
}

// The score and track windows through the Window menu's states: after each,
// each window shows its own picture wherever it is uncovered.  The score
// view shows its page (white paper with the staves' ink) also from behind
// the track window, and the track view is drawn in its own colours.
TEST_F(ScoreBuildWindow, BothWindowsShowTheirOwnPictureInEachWindowState) {
    SendMessageW(g_hwndFrame, WM_COMMAND, kCreateScoreCommand, 0);
    t::PumpMessages();
    ASSERT_TRUE(ScoreWindowShown());
    CreateWaveviewWindow();
    t::PumpMessages();
    ASSERT_TRUE(IsRealHandle(g_hwndWaveFrame) && IsWindowVisible(g_hwndWaveFrame));
    HWND score = g_hwndScoreFrame, track = g_hwndWaveFrame;

    auto activate = [](HWND child) {
        SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
    };
    // The order matters: switching to the track only tests a maximised track window because the
    // score was maximised just before, and MDI passes that on to the child it activates. For the
    // same reason the restore after it goes to the track, not to the score.
    const struct {
        const char* name;
        std::function<void()> change;
    } states[] = {
        {"cascade", [] { SendMessageW(g_hwndFrame, WM_COMMAND, 40028, 0); }},
        {"tile horizontally", [] { SendMessageW(g_hwndFrame, WM_COMMAND, 40004, 0); }},
        {"tile vertically", [] { SendMessageW(g_hwndFrame, WM_COMMAND, 40005, 0); }},
        {"track in front, cascade",
         [&] {
             activate(track);
             SendMessageW(g_hwndFrame, WM_COMMAND, 40028, 0);
         }},
        {"score maximised", [&] { SendMessageW(g_hwndMdiClient, WM_MDIMAXIMIZE, (WPARAM)score, 0); }},
        {"switched to the track", [&] { activate(track); }},
        {"restored, score in front",
         [&] {
             SendMessageW(g_hwndMdiClient, WM_MDIRESTORE, (WPARAM)track, 0);
             activate(score);
         }},
        {"score behind, tiled",
         [&] {
             activate(track);
             SendMessageW(g_hwndFrame, WM_COMMAND, 40004, 0);
         }},
    };
    int scoreSeen = 0, trackSeen = 0;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        state.change();
        t::PumpMessages();
        HBITMAP picture = t::ComposeTopLevel(g_hwndFrame);
        ASSERT_NE(nullptr, picture);
        BITMAP bits{};
        GetObjectW(picture, sizeof bits, &bits);
        RECT frame{};
        GetWindowRect(g_hwndFrame, &frame);
        const auto* pixels = static_cast<const uint32_t*>(bits.bmBits);
        // The pixels of a view's client area that no window above its own
        // MDI child covers, read from the frame's picture.
        auto uncovered = [&](HWND view, HWND child) {
            std::vector<HWND> above;
            // Siblings are walked from the topmost down, so stopping at the child collects just
            // those in front of it.
            for (HWND w = GetWindow(g_hwndMdiClient, GW_CHILD); w && w != child;
                 w = GetWindow(w, GW_HWNDNEXT))
                if (IsWindowVisible(w)) above.push_back(w);
            RECT area{};
            GetClientRect(view, &area);
            MapWindowPoints(view, nullptr, reinterpret_cast<POINT*>(&area), 2);
            RECT client{};
            GetClientRect(g_hwndMdiClient, &client);
            MapWindowPoints(g_hwndMdiClient, nullptr, reinterpret_cast<POINT*>(&client), 2);
            std::vector<uint32_t> found;
            for (LONG y = std::max(area.top, client.top); y < std::min(area.bottom, client.bottom); y += 2)
                for (LONG x = std::max(area.left, client.left); x < std::min(area.right, client.right); x += 2) {
                    bool covered = false;
                    for (HWND w : above) {
                        RECT r{};
                        GetWindowRect(w, &r);
                        covered = covered || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                    }
                    // The picture starts at the frame's corner, so screen positions are taken
                    // relative to it. With the frame at (100, 50) and a picture 800 wide, screen
                    // point (130, 60) is pixel 10 * 800 + 30 = 8030. The mask drops the top byte,
                    // leaving the colour alone.
                    if (!covered)
                        found.push_back(pixels[(size_t)(y - frame.top) * bits.bmWidth + (x - frame.left)] &
                                        0xFFFFFF);
                }
            return found;
        };
        const std::vector<uint32_t> page = uncovered(g_hwndScoreView, score);
        const std::vector<uint32_t> lanes = uncovered(g_hwndWaveview, track);
        // The two are counted together because either view may be wholly hidden by a maximised
        // one.
        ASSERT_GT(page.size() + lanes.size(), 100u) << "a view shows";
        if (!page.empty()) ++scoreSeen;
        if (!lanes.empty()) ++trackSeen;
        const auto white = std::count(page.begin(), page.end(), 0xFFFFFFu);
        // Ink is a pixel dark in all three channels, so a strong single colour does not count.
        const auto ink = std::count_if(page.begin(), page.end(), [](uint32_t p) {
            return ((p >> 16) & 255) < 96 && ((p >> 8) & 255) < 96 && (p & 255) < 96;
        });
        if (!page.empty()) {
            // Of 900 samples, more than 300 must be white and between 1 and 299 ink.
            EXPECT_GT(white, static_cast<long>(page.size() / 3)) << "the score view shows its paper";
            EXPECT_GT(ink, 0) << "and the staves on it";
            EXPECT_LT(ink, static_cast<long>(page.size() / 3)) << "not a blank dark area";
        }
        if (!lanes.empty()) {
            // One differing pixel is enough: a view filled with a single colour counts as not
            // drawn.
            const auto first = lanes.front();
            EXPECT_TRUE(std::any_of(lanes.begin(), lanes.end(), [&](uint32_t p) { return p != first; }))
                << "the track view is drawn";
        }
        // The pixels read above belong to this bitmap, so it is released only after the last check
        // on them.
        DeleteObject(picture);
    }
    // Only a maximised window hides the other whole.
    EXPECT_GE(scoreSeen, 7);
    EXPECT_GE(trackSeen, 7);
}

}  // namespace
