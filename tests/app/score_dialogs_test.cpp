// The Transpose, Rescore, Reverb and page-zoom dialogs driven headless
// through their controls, and the About box's drawing.
#include "app/score_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../scorebuild/create_score_fixture.h"
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/resources/dialogs.h"
#include "app/version.h"
#include "app/view_routing.h"
#include "engine/key/staff_labels.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "score/doc/score_undo.h"
#include "score/elements.h"
#include "trackview/track_undo.h"
#include "unicode/utils/uni_user.h"

namespace score_dialogs_test {

namespace t = platform::testing;

// Sizes count scale steps from zero, so 7 is an octave and 14 is two. Size 9 is 7 + 2, a third
// above the octave: a minor tenth is 12 + 3 = 15 semitones, and going down makes it -15. The sign
// is applied last, which is why a diminished unison (-1) going down comes out as +1.
TEST(IntervalSemitones, FollowTheQualityTableWithTwelvePerOctave) {
    struct Case {
        int size, quality;
        bool down;
        int semitones;
    } cases[] = {
        {2, 1, false, 4},    // major third up
        {0, 2, true, 1},     // minor/diminished unison down: -(-1)
        {6, 0, false, 12},   // augmented seventh
        {14, 1, false, 24},  // two octaves
        {9, 2, true, -15},   // minor tenth down
        {7, 0, false, 13},   // augmented octave
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntervalSemitones(c.size, c.quality, c.down), c.semitones)
            << c.size << ' ' << c.quality << ' ' << c.down;
}

// Adds to the score fixture what a dialog needs: the program's resources, a scripted way to run
// it, and on request a track window. The dialogs read and write program globals, so tests that
// change a choice put it back themselves at the end.
class ScoreDialogs : public scorebuild_test::CreateScoreTest {
protected:
    void SetUp() override {
        CreateScoreTest::SetUp();
        // Templates, strings and the pictures beside the test binary.
        platform::user::SetResourceFolder(
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string());
        // Run opens each dialog by its resource number, so the templates have to be registered
        // before a test body starts.
        RegisterProgramResources();
    }
    // Windows go from the inside out: destroying a parent also destroys its children, and the
    // child handles would then be stale when their turn came. Each handle is tested first because
    // only ActiveTrackWindow creates these windows.
    void TearDown() override {
        if (g_hwndWaveFrame) DestroyWindow(g_hwndWaveFrame);
        if (g_hwndMdiClient) DestroyWindow(g_hwndMdiClient);
        if (frame_) DestroyWindow(frame_);
        g_hwndWaveFrame = g_hwndMdiClient = frame_ = nullptr;
        g_hwndPageZoomDialog = nullptr;
        CreateScoreTest::TearDown();
    }
    // The script is handed over before the dialog opens because the dialog is modal: the call
    // returns only once it has ended. The result is the dialog's own end code, and a script that
    // never closes its dialog has it ended with IDCANCEL.
    static INT_PTR Run(int id, DLGPROC proc, t::DialogScript script) {
        t::ScriptDialog(id, std::move(script));
        return UniDialogBoxParam(MAKEINTRESOURCEW(id), nullptr, proc, 0);
    }
    // A frame whose MDI client shows the track window as its active child.
    void ActiveTrackWindow() {
        // One structure serves both registrations; only the procedure and the name change between
        // them. The child class needs DefMDIChildProcW, since MDI activation relies on that
        // default handling.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"ScoreDialogsFrame";
        RegisterClassExW(&windowClass);
        windowClass.lpfnWndProc = DefMDIChildProcW;
        windowClass.lpszClassName = u"ScoreDialogsTrack";
        RegisterClassExW(&windowClass);
        frame_ = CreateWindowExW(0, u"ScoreDialogsFrame", u"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400,
                                 nullptr, nullptr, nullptr, nullptr);
        // The MDICLIENT class takes this structure through the creation parameter, and
        // idFirstChild is the identifier its first child window receives.
        CLIENTCREATESTRUCT mdi{};
        mdi.idFirstChild = 50000;
        g_hwndMdiClient = CreateWindowExW(0, u"MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE, 0, 0,
                                          600, 400, frame_, nullptr, nullptr, &mdi);
        // A failed ASSERT leaves only this helper, and the calling test would carry on without its
        // window.
        ASSERT_TRUE(g_hwndMdiClient);
        g_hwndWaveFrame = CreateMDIWindowW(u"ScoreDialogsTrack", u"Track", WS_VISIBLE, 0, 0, 400,
                                           300, g_hwndMdiClient, nullptr, 0);
        ASSERT_TRUE(g_hwndWaveFrame);
        // Activation is requested explicitly, so the test does not depend on creation having made
        // the child the active one.
        SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(g_hwndWaveFrame), 0);
    }
    HWND frame_ = nullptr;
};

// Reads the lowest-index chord entry of each note in the track's first note list. Changes to
// further chord notes or to other lists would not show here.
std::vector<int> FirstPitches(int32_t track) {
    std::vector<int> pitches;
    const NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) pitches.push_back(list.notes[n].chord[0].midiPitch);
    return pitches;
}

TEST_F(ScoreDialogs, TransposeOnTheTrackWindowMovesOnlyTheSelectedTracksInOneUndoStep) {
    Build(scorebuild_test::QuarterNoteTracks(5, 1, 2));
    ASSERT_EQ(g_trackCount, 5u);
    ActiveTrackWindow();
    for (uint32_t track = 0; track < 5; ++track) g_tracks[track].frameCount = 1000;
    // Tracks 1 and 3 each have unselected neighbours on both sides, so a transposition applied to
    // a range, or one track off, changes a pitch list that must stay equal.
    g_trackSelected[1] = g_trackSelected[3] = 1;
    std::vector<std::vector<int>> before;
    for (int32_t track = 0; track < 5; ++track) before.push_back(FirstPitches(track));
    // Two tracks are going to change, yet the count may grow by one only: a single undo has to
    // take back the whole operation.
    const int32_t steps = g_undoCount;

    std::u16string first;
    bool keyBoxEnabled = true;
    EXPECT_EQ(IDOK, Run(463, TransposeDlgProc,
                        t::DialogScript()
                            .Call([&](HWND dialog) {
                                WCHAR text[64] = {};
                                // Read before any selection is made, so this is the list as the
                                // dialog filled it. With the track window active, entry 0 has to
                                // offer the selected tracks.
                                SendDlgItemMessageW(dialog, 1036, CB_GETLBTEXT, 0,
                                                    reinterpret_cast<LPARAM>(text));
                                first = text;
                                keyBoxEnabled = IsWindowEnabled(GetDlgItem(dialog, 1177));
                            })
                            .Select(1036, 0)
                            .Select(1037, 1)
                            .Select(1038, 2)
                            .Click(1022)
                            .Click(IDOK)));
    EXPECT_EQ(first, u"Selected Tracks");
    EXPECT_FALSE(keyBoxEnabled);
    EXPECT_EQ(g_undoCount, steps + 1);
    for (int32_t track = 0; track < 5; ++track) {
        // Quality index 1 with interval index 2 is a major third, which is 4 semitones up. Tracks
        // 0, 2 and 4 are expected exactly as they were.
        std::vector<int> expected = before[track];
        if (track == 1 || track == 3)
            for (int& pitch : expected) pitch += 4;
        EXPECT_EQ(FirstPitches(track), expected) << track;
    }
    // OK also keeps the choices as plain list indexes: 2 from list 1038 and 1 from list 1037.
    EXPECT_EQ(g_transposeInterval, 2);
    EXPECT_EQ(g_transposeQuality, 1);
    EXPECT_EQ(g_transposeDown, 0);
    // The selection is global and would otherwise carry over into later tests.
    for (uint32_t track = 0; track < 5; ++track) g_trackSelected[track] = 0;
}

// The field takes a percentage while the stored depth runs from 0 to 127, and both conversions
// drop the fraction. Typed 150 is limited to 100 and stored as 127; typed 50 gives 63.5, stored as
// 63, and 63 * 100 / 127 = 49.6 is shown as 49. A reopened dialog may therefore show one less than
// was typed.
TEST_F(ScoreDialogs, ReverbCustomPercentageIsClampedAndShownAgainAsStored) {
    struct Case {
        const char16_t* typed;
        int32_t stored;
        const char16_t* shownNext;
    } cases[] = {{u"150", 127, u"100"}, {u"-5", 0, nullptr}, {u"50", 63, u"49"}};
    for (const Case& c : cases) {
        // None of the cases stores 60, so a dialog that failed to write its value could not pass
        // by leaving the old one.
        g_reverbDepth = 60;
        EXPECT_EQ(IDOK, Run(343, ReverbDlgProc,
                            t::DialogScript().Click(1028).SetText(1140, c.typed).Click(IDOK)));
        // Three units can be taken from every case: the two-character texts contribute their
        // terminator as the third.
        EXPECT_EQ(g_reverbDepth, c.stored) << std::string(c.typed, c.typed + 3);
        // A null shownNext skips the reopening, so the display of a stored depth of 0 is not
        // covered here.
        if (!c.shownNext) continue;
        std::u16string shown;
        bool customChecked = false, fieldEnabled = false;
        // The dialog is opened a second time without OK, which tests how it initialises itself
        // from g_reverbDepth. The end code is of no interest and is dropped.
        Run(343, ReverbDlgProc, t::DialogScript().Call([&](HWND dialog) {
            WCHAR text[16] = {};
            GetDlgItemTextW(dialog, 1140, text, 16);
            shown = text;
            customChecked = IsDlgButtonChecked(dialog, 1028) == BST_CHECKED;
            fieldEnabled = IsWindowEnabled(GetDlgItem(dialog, 1140));
        }));
        EXPECT_EQ(shown, c.shownNext);
        EXPECT_TRUE(customChecked);
        EXPECT_TRUE(fieldEnabled);
    }
    // A named room: its level, and the field stays shut.
    EXPECT_EQ(IDOK, Run(343, ReverbDlgProc, t::DialogScript().Click(1026).Click(1139).Click(IDOK)));
    // One OK stores both settings: the depth and the switch that turns reverb off.
    EXPECT_EQ(g_reverbDepth, 81);
    EXPECT_EQ(g_useReverb, 0);
    // Both globals outlive the dialog, so they are put back for the tests that follow.
    g_useReverb = 1;
    g_reverbDepth = 60;
}

TEST_F(ScoreDialogs, PageZoomSpinStopsAtOneAndAtNineHundredNinetyNine) {
    struct Case {
        const char16_t* start;
        WORD line;
        const char16_t* after;
    } cases[] = {{u"998", SB_LINEUP, u"999"}, {u"2", SB_LINEDOWN, u"1"}};
    for (const Case& c : cases) {
        std::u16string shown;
        Run(192, PageZoomDlgProc, t::DialogScript().SetText(1027, c.start).Call([&](HWND dialog) {
            const HWND spin = GetDlgItem(dialog, 1073);
            // Three steps are sent where one reaches the limit: 998 goes to 999 and must stay
            // there twice, and 2 goes to 1 and must stay there twice. SB_LINEUP raises the value
            // and SB_LINEDOWN lowers it.
            for (int i = 0; i < 3; ++i)
                SendMessageW(dialog, WM_VSCROLL, c.line, reinterpret_cast<LPARAM>(spin));
            WCHAR text[16] = {};
            GetDlgItemTextW(dialog, 1027, text, 16);
            shown = text;
        }));
        EXPECT_EQ(shown, c.after);
    }
    // The handle has to be null again once the dialog has ended, or later code would take a
    // destroyed window for an open one.
    EXPECT_EQ(g_hwndPageZoomDialog, nullptr);
}

// ---- Rescore

std::string PianoViolin() {
    return scorebuild_test::NoteListFile("piano_violin.txt");
}

// Gives each test a whole score of piano and violin. The dialog then lists three rows, the two
// piano hands and the violin, whose state the tests read from g_staffLabels while the dialog is
// open.
class RescoreDialog : public ScoreDialogs {
protected:
    void SetUp() override {
        ScoreDialogs::SetUp();
        fixture_.wholeScore = true;
        Build(PianoViolin());
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        // The count is one higher than the number of staves: three staves give 4, and the violin
        // alone gives 2 with its name at index 1.
        ASSERT_EQ(g_staffCount, 4);
    }
    // A click at x pixels from the list's left edge on row `row`.
    static void ClickRow(HWND dialog, int row, int x) {
        const HWND list = GetDlgItem(dialog, 1302);
        RECT box{};
        // The row's rectangle comes from the list itself, so the click lands properly whatever the
        // row height. It is in the list's client coordinates, while the simulated click needs
        // screen coordinates.
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&box));
        POINT at{box.left + x, (box.top + box.bottom) / 2};
        ClientToScreen(list, &at);
        t::Click(VK_LBUTTON, at);
        // The click arrives as queued messages. Without pumping them here the caller would read
        // g_staffLabels before the dialog had reacted.
        t::PumpMessages();
    }
    static void Show(HWND dialog) {
        // On the screen, where the pointer can reach it.
        SetWindowPos(dialog, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(dialog, SW_SHOW);
        t::PumpMessages();
        // The fixture's pickup bar counts as bad timing; these tests are
        // about rows whose voices may be chosen.
        for (int row = 0; row < 3; ++row) g_staffLabels[row].flags = 0;
    }
};

TEST_F(RescoreDialog, ClicksToggleVoicesByColumnAndBadTimingKeepsTheRow) {
    // The starting values are ones the expectations reject. If the script stops early, for
    // instance at the ASSERT inside it, the test fails instead of passing on untouched variables.
    uint8_t afterVoiceOff = 0xFF, afterClear = 0xFF, afterReselect = 0, badRow = 0;
    bool upAtTop = true, downAtTop = false, downAtBottom = true;
    const size_t boxes = Messages().size();
    Run(1294, RescoreDlgProc, t::DialogScript().Call([&](HWND dialog) {
        Show(dialog);
        upAtTop = IsWindowEnabled(GetDlgItem(dialog, 1306));
        downAtTop = IsWindowEnabled(GetDlgItem(dialog, 1307));
        ASSERT_EQ(g_staffLabels[0].presentVoices & 3, 3);
        // The right hand's second voice column: it goes, the row stays chosen.
        ClickRow(dialog, 0, 128 + 16 + 4);
        // The label takes the first 128 pixels and each voice column 16, so x = 148 lies 4 pixels
        // into the second column. Clearing that voice takes the set from 3 (bits 0 and 1) to 1.
        afterVoiceOff = g_staffLabels[0].chosenVoices;
        // A second click re-selects the row: every present voice.
        ClickRow(dialog, 0, 128 + 16 + 4);
        afterReselect = g_staffLabels[0].chosenVoices;
        // Over the label the row is cleared.
        ClickRow(dialog, 1, 20);
        afterClear = g_staffLabels[1].chosenVoices;
        // A bad-timing row keeps its voices and says why.
        g_staffLabels[2].flags |= kStaffLabelBadTiming;
        // Taken after the flag is set and before the click, so that any change to the voices must
        // come from the click.
        const uint8_t voices = g_staffLabels[2].chosenVoices;
        ClickRow(dialog, 2, 20);
        badRow = g_staffLabels[2].chosenVoices == voices;
        // The last click made row 2 current, and the bottom row has nowhere further down to go.
        // The two earlier readings were made with the top row current.
        downAtBottom = IsWindowEnabled(GetDlgItem(dialog, 1307));
    }));
    EXPECT_FALSE(upAtTop);
    EXPECT_TRUE(downAtTop);
    EXPECT_EQ(afterVoiceOff, 1);
    EXPECT_EQ(afterReselect, g_staffLabels[0].presentVoices);
    EXPECT_EQ(afterClear, 0);
    EXPECT_TRUE(badRow);
    EXPECT_FALSE(downAtBottom);
    const auto texts = Messages();
    // Exactly one message may have appeared, the one for the bad-timing row; the ordinary clicks
    // before it must be silent.
    ASSERT_EQ(texts.size(), boxes + 1);
    EXPECT_NE(texts.back().find(u"time signature"), std::u16string::npos);
}

TEST_F(RescoreDialog, OkRebuildsOnTheChosenPaperAndStaysOpenWhenNothingIsChosen) {
    // Nothing chosen: OK leaves the dialog open; Cancel ends it.
    EXPECT_EQ(IDCANCEL, Run(1294, RescoreDlgProc,
                            t::DialogScript()
                                .Call([&](HWND dialog) {
                                    Show(dialog);
                                    // Rows start out chosen, so one click over each label clears
                                    // all three.
                                    for (int row = 0; row < 3; ++row) ClickRow(dialog, row, 20);
                                })
                                .Click(1301)
                                .Call([](HWND dialog) { EXPECT_TRUE(IsWindow(dialog)); })
                                .Click(1303)));
    // Neither the refused OK nor the Cancel may have rebuilt the score.
    EXPECT_EQ(g_staffCount, 4);

    // The violin alone, landscape on Letter.
    EXPECT_EQ(IDOK, Run(1294, RescoreDlgProc,
                        t::DialogScript()
                            .Call([&](HWND dialog) {
                                Show(dialog);
                                // Rows 0 and 1 are the piano's right and left hands; clearing them
                                // leaves the violin.
                                ClickRow(dialog, 0, 20);
                                ClickRow(dialog, 1, 20);
                            })
                            .Select(1314, 0)
                            .Click(1023)
                            .Click(1301)));
    ASSERT_EQ(g_staffCount, 2);
    EXPECT_EQ(std::u16string(g_staffNames[1]), u"Violin");
    EXPECT_GT(g_pageWidth, g_pageHeight);
    EXPECT_EQ(g_rescoreLandscape, 1);
    EXPECT_EQ(g_rescorePageSize, 0);
    // The paper choices are remembered in globals, so landscape is switched off again for later
    // tests.
    g_rescoreLandscape = 0;
}

// The move exchanges two rows and does not shift the ones between: staves 1, 2, 3 become 3, 2, 1,
// where shifting would give 2, 3, 1. The cleared state has to travel with its row, both in the
// list's selection and in chosenVoices.
TEST_F(RescoreDialog, MoveButtonsSwapTheCurrentRowWithItsSelection) {
    std::vector<int32_t> order;
    std::vector<bool> selected;
    bool downAtBottom = true, upAtBottom = false;
    Run(1294, RescoreDlgProc, t::DialogScript().Call([&](HWND dialog) {
        Show(dialog);
        ClickRow(dialog, 0, 20);                    // the right hand is left out, and current
        SendMessageW(dialog, WM_COMMAND, 1309, 0);  // to the bottom
        const HWND list = GetDlgItem(dialog, 1302);
        for (int row = 0; row < 3; ++row) {
            order.push_back(g_staffLabels[row].staffNumber);
            // LB_GETSEL answers with a negative value on error, so only a positive answer counts
            // as selected.
            selected.push_back(SendMessageW(list, LB_GETSEL, row, 0) > 0);
        }
        downAtBottom = IsWindowEnabled(GetDlgItem(dialog, 1307));
        upAtBottom = IsWindowEnabled(GetDlgItem(dialog, 1305));
    }));
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(selected, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(g_staffLabels[2].chosenVoices, 0);
    EXPECT_FALSE(downAtBottom);
    EXPECT_TRUE(upAtBottom);
}

// ---- About

TEST_F(ScoreDialogs, AboutShowsThePictureAndTheVersionLineAndClosesOnAClick) {
    // The picture is held in a global handle, which the test fills before the box opens. The same
    // bitmap is examined after the box has closed and is freed at the end.
    g_hPanesBitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(640), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_TRUE(g_hPanesBitmap);
    std::vector<std::u16string> texts;
    bool picture = false;
    RECT client{};
    EXPECT_EQ(IDOK, Run(110, AboutDlgProc, t::DialogScript().Call([&](HWND dialog) {
                  ShowWindow(dialog, SW_SHOW);
                  // Invalidating and then updating forces a paint at once, so LastPaint has a
                  // complete drawing to report. Its text calls are kept in drawing order, the
                  // version line first.
                  InvalidateRect(dialog, nullptr, TRUE);
                  UpdateWindow(dialog);
                  for (const auto& call : t::gdi::LastPaint(dialog)) {
                      if (call.op == "TextOut") texts.push_back(call.text);
                      if (call.op == "StretchBlt") picture = true;
                  }
                  // Despite its name this holds the whole window in screen coordinates, so the
                  // click point 10 pixels inside the corner needs no conversion.
                  GetWindowRect(dialog, &client);
                  POINT at{client.left + 10, client.top + 10};
                  t::Click(VK_LBUTTON, at);
                  t::PumpMessages();
              })));
    EXPECT_EQ(client.right - client.left, 486);
    EXPECT_EQ(client.bottom - client.top, 384);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::u16string(u"Version ") + kProgramVersion + u" - " + kReleaseDate);
    EXPECT_NE(texts[1].find(u"libmpg123"), std::u16string::npos);
    EXPECT_NE(texts[1].find(u"Lesser General Public License"), std::u16string::npos);
    EXPECT_TRUE(picture);
    // The picture is the box's own size (not a tile stretched over it), light
    // where the dark version line goes, with the program's name in dark ink
    // above it.
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(g_hPanesBitmap, sizeof info, &info));
    EXPECT_EQ(486, info.bmWidth);
    // A bitmap's height may be given with either sign depending on its row order, so only the size
    // is compared.
    EXPECT_EQ(384, std::abs(info.bmHeight));
    HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(memory, g_hPanesBitmap);
    const auto luminance = [&](int x, int y) {
        const COLORREF c = GetPixel(memory, x, y);
        return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
    };
    int dark = 0;
    // The band holds 50 * 406 = 20300 pixels, and more than 500 of them must have an average below
    // 96. The single point checked afterwards lies on the vertical centre line, x = 486 / 2 = 243.
    for (int y = 150; y < 200; ++y)
        for (int x = 40; x < 446; ++x) dark += luminance(x, y) < 96;
    EXPECT_GT(dark, 500) << "the name's letters";
    EXPECT_GT(luminance(243, 250), 200) << "room for the version line";
    // The bitmap has to leave the device context before it is deleted, because GDI will not delete
    // an object that is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(g_hPanesBitmap);
    g_hPanesBitmap = nullptr;
}

// The box has no button: Escape (IDCANCEL) and Enter close it as a click does.
TEST_F(ScoreDialogs, AboutClosesWithEscapeOrEnter) {
    // IDOK is expected for both commands. With IDCANCEL as the command this tells the two endings
    // apart: the dialog's own handling yields IDOK, the script's fallback would yield IDCANCEL.
    for (const WPARAM key : {WPARAM(IDCANCEL), WPARAM(IDOK)}) {
        // The script leaves a box that is still open with IDCANCEL.
        EXPECT_EQ(IDOK, Run(110, AboutDlgProc, t::DialogScript().Call([&](HWND dialog) {
                      SendMessageW(dialog, WM_COMMAND, key, 0);
                  })))
            << key;
    }
}

}  // namespace score_dialogs_test
