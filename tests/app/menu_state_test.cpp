// Greying of the frame's pop-ups as they open, by active window, and the
// recent-document items of the File menus.
#include "app/menu_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/frame_setup.h"
#include "app/shell_fixture.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "trackview/trackview_state.h"

namespace {

using platform::testing::PumpMessages;
using shell_test::ShellTest;

// MDI children need DefMDIChildProcW rather than DefWindowProcW: it does the child's share of
// activating, maximising and the menu changes that go with them, which the tests below depend on.
LRESULT CALLBACK MenuTestChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefMDIChildProcW(window, message, wParam, lParam);
}

// The top-level pop-up of `bar` holding `command`, or null.
HMENU PopupHolding(HMENU bar, UINT command) {
    for (int position = 0; position < GetMenuItemCount(bar); ++position) {
        HMENU popup = GetSubMenu(bar, position);
        // UINT(-1) means the command is not in this pop-up. It has to be ruled out before a flag
        // is tested, because with every bit set it would also look greyed.
        if (popup && GetMenuState(popup, command, MF_BYCOMMAND) != UINT(-1)) return popup;
    }
    return nullptr;
}

// Opens the pop-up of `bar` that holds `command`; true when the item is grey.
bool OpensGrey(HMENU bar, UINT command) {
    // Looked up again on each call, since a maximised child window shifts the positions on the bar
    // by one.
    HMENU popup = PopupHolding(bar, command);
    EXPECT_TRUE(popup) << command;
    // The expectation above has already recorded the failure; leaving here keeps a null handle out
    // of OnInitMenuPopup.
    if (!popup) return false;
    // The greying is worked out when the pop-up opens, so the globals a case depends on must be
    // set before this call, and the flag is read only after it.
    OnInitMenuPopup(popup);
    return (GetMenuState(popup, command, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// Reads by position because a submenu has no command id to ask for. A separator gives an empty
// string, and a label is cut at 299 characters plus the terminator.
std::u16string Label(HMENU menu, int position) {
    WCHAR text[300] = {};
    GetMenuStringW(menu, position, text, 300, MF_BYPOSITION);
    return text;
}

// Runs the started frame for each test. The tests write the model's globals directly instead of
// loading documents, so whatever they change has to be put back here or it leaks into the next
// test.
class MenuState : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(StartUp(nullptr, "", false));
        // Lets the messages posted during start-up be handled first, so they do not arrive in the
        // middle of a test.
        PumpMessages();
        savedNoteMode_ = g_noteMode;
    }
    void TearDown() override {
        // The invented tracks, pages and selection are withdrawn while the program is still up, so
        // the shutdown below runs on an empty model and not on counts with nothing behind them.
        g_isRecording = 0;
        g_noteMode = savedNoteMode_;
        g_tracks[0].noteLists[0].count = 0;
        g_tracks[0].frameCount = 0;
        g_tracks[0].flags = 0;
        g_trackCount = 0;
        g_currentTrack = -1;
        g_selectedNoteCount = 0;
        g_pageCount = g_currentPage = 0;
        g_selectedObject = -1;
        g_recentFileCount = 0;
        // Posted before the loop starts, because the loop ends on the quit message; without it
        // RunMessageLoop would wait for input that never comes.
        PostQuitMessage(0);
        RunMessageLoop();
        ShutDown();
        ShellTest::TearDown();
    }
    // A track window showing the track menu, as the track window does.
    void OpenTrackWindow() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = MenuTestChildProc;
        windowClass.lpszClassName = u"MenuTestTrack";
        // The class name stays registered for the process, so a repeat from a later test fails and
        // the earlier registration serves. What gets checked is the window creation below.
        RegisterClassExW(&windowClass);
        // Storing the handle in g_hwndWaveFrame is what makes this plain child count as the track
        // window.
        g_hwndWaveFrame = CreateMDIWindowW(u"MenuTestTrack", u"Track", WS_VISIBLE, 0, 0, 400, 300,
                                           g_hwndMdiClient, nullptr, 0);
        ASSERT_TRUE(g_hwndWaveFrame);
        Activate(g_hwndWaveFrame, g_hMenuTracks);
    }
    void Activate(HWND child, HMENU menu) {
        // Activation alone does not change the bar here, as the test child has no menu handling of
        // its own. WM_MDISETMENU swaps the frame's menu, and DrawMenuBar must follow it for the
        // new bar to show.
        SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
        SendMessageW(g_hwndMdiClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(menu), 0);
        DrawMenuBar(g_hwndFrame);
    }
    // One audio track, current, with frames and two notes.
    void OneTrack(uint8_t flags) {
        // Sets counts and flags only; no notes or sound data are stored behind them. The selection
        // count is left alone, so a test that needs a selection sets it itself.
        g_trackCount = 1;
        g_currentTrack = 0;
        g_tracks[0].flags = flags;
        g_tracks[0].frameCount = 100;
        g_tracks[0].noteLists[0].count = 2;
    }

private:
    uint32_t savedNoteMode_ = 0;
};

// `state` runs after the common defaults are applied, so a row states only how it differs from
// them.
struct TrackCase {
    const char* what;
    std::function<void()> state;
    UINT command;
    bool grey;
};

TEST_F(MenuState, TrackWindowItemsFollowTheTrackAndItsSelection) {
    OpenTrackWindow();
    // Rows work in pairs: "recording" differs from "audio track with notes" only in g_isRecording,
    // so the change of 42315 from enabled to grey can come from nothing else.
    const TrackCase cases[] = {
        {"audio track with notes", [] {}, 42315, false},
        {"track made from MIDI", [] { g_tracks[0].flags = 0; }, 42315, true},
        {"no notes", [] { g_tracks[0].noteLists[0].count = 0; }, 42315, true},
        {"recording", [] { g_isRecording = 1; }, 42315, true},
        {"nothing selected", [] {}, 42164, true},
        {"a note selected", [] { g_selectedNoteCount = 1; }, 42164, false},
        {"note selected while recording",
         [] {
             // The row above shows that this selection alone enables 42164, so the grey here is
             // due to recording.
             g_selectedNoteCount = 1;
             g_isRecording = 1;
         },
         42164, true},
        {"flatten in mode 8", [] { g_selectedNoteCount = 1; }, 42165, false},
        {"flatten in mode 4",
         [] {
             g_selectedNoteCount = 1;
             g_noteMode = kNoteModeTranscription;
         },
         42165, true},
        {"vibrato in mode 4",
         [] {
             g_selectedNoteCount = 1;
             g_noteMode = kNoteModeTranscription;
         },
         42317, true},
        {"slide in mode 4",
         [] {
             g_selectedNoteCount = 1;
             g_noteMode = kNoteModeTranscription;
         },
         42318, true},
        {"split with two notes selected", [] { g_selectedNoteCount = 2; }, 42116, true},
        {"split with one note selected", [] { g_selectedNoteCount = 1; }, 42116, false},
        {"select all with frames", [] {}, 42013, false},
        {"select all without frames", [] { g_tracks[0].frameCount = 0; }, 42013, true},
        {"undo with nothing stored", [] {}, 57643, true},
        {"delete the only track", [] {}, 42242, true},
        {"delete one of two", [] { g_trackCount = 2; }, 42242, false},
        {"time signature always", [] { g_isRecording = 1; }, 40081, false},
    };
    for (const TrackCase& row : cases) {
        // Each row's lambda leaves its changes behind, so everything a row may touch is set again:
        // the track through OneTrack, the rest below. Flags 0x80 is the audio track of the rows, 0
        // the one made from MIDI.
        OneTrack(0x80);
        g_noteMode = kNoteModeSonivell;
        g_selectedNoteCount = 0;
        g_isRecording = 0;
        row.state();
        EXPECT_EQ(row.grey, OpensGrey(g_hMenuTracks, row.command)) << row.what;
    }
}

TEST_F(MenuState, ScoreWindowItemsFollowThePagesAndTheSelection) {
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreFrame));
    Activate(g_hwndScoreFrame, g_hMenuScore);
    // The handle is kept so that the same pop-up can be recognised after its position has changed.
    HMENU create = GetSubMenu(g_hMenuScore, 4);
    // Create is greyed as an item of the bar itself, so it is read by position there. It shows the
    // result of the last pop-up opened, which is why each use follows an OpensGrey call.
    auto createGrey = [&] {
        return (GetMenuState(g_hMenuScore, 4, MF_BYPOSITION) & MF_GRAYED) != 0;
    };
    ASSERT_EQ(u"&Create", Label(g_hMenuScore, 4));
    ASSERT_TRUE(create);

    EXPECT_TRUE(OpensGrey(g_hMenuScore, 42013));
    EXPECT_TRUE(createGrey());
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 57607));
    EXPECT_FALSE(OpensGrey(g_hMenuScore, 42010)) << "the keypad goes with the score window";

    g_pageCount = g_currentPage = 1;
    EXPECT_FALSE(OpensGrey(g_hMenuScore, 42013));
    EXPECT_FALSE(createGrey());
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 57635)) << "nothing selected";
    // Index 0 is a real selection; -1 is the value for none.
    g_selectedObject = 0;
    EXPECT_FALSE(OpensGrey(g_hMenuScore, 57635));
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 57637)) << "empty clipboard";
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 57643)) << "nothing to undo";

    // Maximised, the child's menu takes position 0 and Create moves to 5.
    ShowWindow(g_hwndScoreFrame, SW_SHOWMAXIMIZED);
    PumpMessages();
    ASSERT_EQ(create, GetSubMenu(g_hMenuScore, 5));
    // Create was left enabled by the checks above, so the grey at position 5 shows that the
    // handler found the item at its new place.
    g_pageCount = g_currentPage = 0;
    OnInitMenuPopup(GetSubMenu(g_hMenuScore, 1));
    EXPECT_TRUE(GetMenuState(g_hMenuScore, 5, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(MenuState, NoDocumentGreysEditingAndTheKeypad) {
    // With no document window (or the handwriting one) in front, whatever
    // pop-up opens loses its editing items, even with a score and tracks.
    g_pageCount = g_currentPage = 1;
    // These are the conditions that enable the editing items in the tests above, so the missing
    // document window is the only cause left for the grey.
    g_selectedObject = 0;
    OneTrack(0x80);
    g_selectedNoteCount = 1;
    for (HMENU bar : {g_hMenuTracks, g_hMenuScore})
        for (UINT command : {57643u, 57644u, 57635u, 57634u, 57637u, 42012u, 42013u, 42014u})
            EXPECT_TRUE(OpensGrey(bar, command)) << command;
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 57607));
    CreateHandwritingWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndInkFrame));
    // The score menu is on the bar but the score window is not in front: the active window
    // decides, not the menu shown.
    Activate(g_hwndInkFrame, g_hMenuScore);
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 42013));
    OpenTrackWindow();
    EXPECT_TRUE(OpensGrey(g_hMenuScore, 42010)) << "keypad without the score window";
}

TEST_F(MenuState, UndoChosenFromTheFrameIsGreyWithNothingToUndo) {
    // OnInitMenuPopup is not called by the test here; the item is chosen through the frame window,
    // once without a document and once with a track window.
    EXPECT_FALSE(platform::testing::ChooseMenuCommand(g_hwndFrame, 57643));
    OpenTrackWindow();
    OneTrack(0x80);
    EXPECT_FALSE(platform::testing::ChooseMenuCommand(g_hwndFrame, 57643));
}

TEST_F(MenuState, TrackCreationStopsAtThirtyThreeTracksInEveryMenu) {
    OpenTrackWindow();
    // The score menu's File pop-up has no track-creation items.
    for (HMENU bar : {g_hMenuNoDocument, g_hMenuTracks}) {
        SCOPED_TRACE(bar == g_hMenuNoDocument ? "no document" : "track");
        HMENU file = GetSubMenu(bar, 0);
        // Both sides of the limit: with 32 tracks one more may be made, with 33 none.
        g_trackCount = 32;
        OnInitMenuPopup(file);
        EXPECT_FALSE(GetMenuState(file, 42246, MF_BYCOMMAND) & MF_GRAYED);
        g_trackCount = 33;
        OnInitMenuPopup(file);
        EXPECT_TRUE(GetMenuState(file, 42246, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_TRUE(GetMenuState(file, 42247, MF_BYCOMMAND) & MF_GRAYED);
        // Back to a count that allows creation, so that recording alone explains the next grey.
        g_trackCount = 1;
        g_isRecording = 1;
        OnInitMenuPopup(file);
        EXPECT_TRUE(GetMenuState(file, 42246, MF_BYCOMMAND) & MF_GRAYED) << "busy";
        // Otherwise the second menu's check at 32 tracks would find the item grey.
        g_isRecording = 0;
    }
}

// The recent items of a File pop-up, in order, up to and with "E&xit".
std::vector<std::u16string> RecentTail(HMENU file) {
    std::vector<std::u16string> tail;
    for (int position = 0; position < GetMenuItemCount(file); ++position) {
        const UINT id = GetMenuItemID(file, position);
        // Six ids are reserved for the recent items. The separator takes the id after the last
        // document, so with two documents it is the first id plus 2; its empty label is shown as
        // "-".
        if (id >= kRecentFileFirstId && id <= kRecentFileFirstId + 5)
            tail.push_back(Label(file, position).empty() ? u"-" : Label(file, position));
        if (id == 40012) tail.push_back(u"exit");
    }
    return tail;
}

TEST_F(MenuState, RecentDocumentsRebuiltOnceBeforeExit) {
    std::u16string(u"Z:\\scores\\Aria.mvs").copy(g_recentFiles[0], MAX_PATH);
    std::u16string(u"Z:\\scores\\Reel.mid").copy(g_recentFiles[1], MAX_PATH);
    // copy() writes no terminator. Both paths are 18 characters long, so index 18 is where each
    // must end.
    g_recentFiles[0][18] = g_recentFiles[1][18] = 0;
    g_recentFileCount = 2;
    OnInitMenuPopup(GetSubMenu(g_hMenuNoDocument, 0));
    // The second opening must replace the items of the first and not add them again.
    OnInitMenuPopup(GetSubMenu(g_hMenuNoDocument, 0));
    const std::vector<std::u16string> two = {u"1 Aria.mvs", u"2 Reel.mid", u"-", u"exit"};
    // Only the no-document File pop-up was opened, yet the items must stand in all three bars.
    for (HMENU bar : {g_hMenuNoDocument, g_hMenuTracks, g_hMenuScore})
        EXPECT_EQ(two, RecentTail(GetSubMenu(bar, 0)));
    // The separator sits right before Exit.
    HMENU file = GetSubMenu(g_hMenuNoDocument, 0);
    // The search has no end check; it relies on Exit being in the pop-up, as the lists compared
    // above have shown.
    int exit = 0;
    while (GetMenuItemID(file, exit) != 40012) ++exit;
    EXPECT_EQ(kRecentFileFirstId + 2, GetMenuItemID(file, exit - 1));
    EXPECT_EQ(kRecentFileFirstId + 1, GetMenuItemID(file, exit - 2));

    // An empty list leaves the items; a shorter one replaces them.
    g_recentFileCount = 0;
    OnInitMenuPopup(file);
    EXPECT_EQ(two, RecentTail(file));
    g_recentFileCount = 1;
    OnInitMenuPopup(file);
    EXPECT_EQ((std::vector<std::u16string>{u"1 Aria.mvs", u"-", u"exit"}), RecentTail(file));
}

TEST_F(MenuState, MaximisedTrackWindowFindsItsFileMenuAndSubmenus) {
    OpenTrackWindow();
    OneTrack(0x80);
    ShowWindow(g_hwndWaveFrame, SW_SHOWMAXIMIZED);
    PumpMessages();
    // The maximised child's own menu holds position 0, so File is at 1.
    HMENU file = GetSubMenu(g_hMenuTracks, 1);
    ASSERT_TRUE(file);
    ASSERT_NE(UINT(-1), GetMenuState(file, 40012, MF_BYCOMMAND));
    // A name without a folder must come out whole, as "1 A".
    g_recentFiles[0][0] = u'A';
    g_recentFiles[0][1] = 0;
    g_recentFileCount = 1;
    OnInitMenuPopup(file);
    EXPECT_EQ((std::vector<std::u16string>{u"1 A", u"-", u"exit"}), RecentTail(file));

    // Insert Bar and Key Signature are found in their pop-ups either way.
    auto submenuGrey = [](HMENU popup, const std::u16string& label) {
        OnInitMenuPopup(popup);
        for (int position = 0; position < GetMenuItemCount(popup); ++position)
            if (Label(popup, position) == label)
                return (GetMenuState(popup, position, MF_BYPOSITION) & MF_GRAYED) != 0;
        ADD_FAILURE() << "no such submenu";
        return false;
    };
    // The second pass restores the window, so the lookup is tried with the bar shifted and
    // unshifted. Flags flip within each pass, which makes both submenus change from grey to
    // enabled.
    for (bool maximised : {true, false}) {
        ShowWindow(g_hwndWaveFrame, maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        PumpMessages();
        g_tracks[0].flags = 0x80;
        EXPECT_TRUE(submenuGrey(g_hMenuTrackNotes, u"Insert &Bar")) << maximised;
        EXPECT_TRUE(submenuGrey(g_hMenuTrackProject, u"&Key Signature")) << maximised;
        g_tracks[0].flags = 0;
        EXPECT_FALSE(submenuGrey(g_hMenuTrackNotes, u"Insert &Bar")) << maximised;
        EXPECT_FALSE(submenuGrey(g_hMenuTrackProject, u"&Key Signature")) << maximised;
    }
}

}  // namespace
