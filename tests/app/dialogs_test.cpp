/*
 * Checks the placing of dialogs, the reading and stepping of their number fields, the labels of
 * two dialog templates and the progress window. The fixture fixes the screen at 1024 x 768, on
 * which the expected positions are worked out, and puts the shared globals back after each test.
 * Placement and field tests run on a bare popup built by MakeDialog and remembered in dialog_.
 * Progress tests follow g_hwndProgress and the platform's record of created dialogs, which
 * together show whether a window was reused, made anew or closed. The last test drives the same
 * window through a real MIDI save.
 */
#include "app/dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/doc/current_page.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/str.h"

namespace {

using platform::testing::Dialogs;

class DialogTest : public ::testing::Test {
protected:
    // With both monitor functions null, a test starts on the desktop path of PlaceDialogAtCursor;
    // the placement test sets them itself for the other path.
    void SetUp() override {
        RegisterProgramResources();
        platform::testing::SetScreenSize(1024, 768);
        g_pMonitorFromPoint = nullptr;
        g_pGetMonitorInfoA = nullptr;
    }
    // Runs after a failed assertion too, so it closes whatever may still be open. A test that
    // destroys its dialog itself must set dialog_ to null, or the handle would be destroyed a
    // second time here.
    void TearDown() override {
        CloseProgress();
        if (dialog_) DestroyWindow(dialog_);
        if (g_hwndFrame) DestroyWindow(g_hwndFrame);
        g_hwndFrame = nullptr;
        g_pMonitorFromPoint = nullptr;
        g_pGetMonitorInfoA = nullptr;
        g_currentPagePath[0] = 0;
    }
    // A popup whose client area is width x height, with an edit field 1000.
    HWND MakeDialog(int width, int height) {
        // The wanted size is that of the client area, so the rectangle is grown by border and
        // caption first. Its left and top turn negative, which is why the window's size is taken
        // as a difference and not from right and bottom alone.
        RECT rect{0, 0, width, height};
        AdjustWindowRectEx(&rect, WS_POPUP | WS_CAPTION, FALSE, 0);
        dialog_ =
            CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_CAPTION, 0, 0, rect.right - rect.left,
                            rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 50, 12, dialog_,
                        reinterpret_cast<HMENU>(1000), nullptr, nullptr);
        return dialog_;
    }
    POINT TopLeft(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return {rect.left, rect.top};
    }
    HWND dialog_ = nullptr;
};

// The expected place uses the client size plus 6 each way and leaves the caption out: x is 100 +
// 594 / 2 = 397, and y is 50 + 494 / 3 = 214 in whole numbers. A third instead of a half puts the
// dialog above the middle.
TEST_F(DialogTest, CentredOnTheFrameAtAThirdOfTheSpareHeight) {
    g_hwndFrame = CreateWindowExW(0, u"Static", u"", WS_POPUP, 100, 50, 800, 600, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND dialog = MakeDialog(200, 100);
    CentreOnFrame(dialog);
    const POINT at = TopLeft(dialog);
    EXPECT_EQ(100 + (800 - 200 - 6) / 2, at.x);
    EXPECT_EQ(50 + (600 - 100 - 6) / 3, at.y);
}

TEST_F(DialogTest, PlacedAtTheCursorAndKeptInsideTheWorkArea) {
    const int caption = GetSystemMetrics(SM_CYSMCAPTION);
    // Away from the edges the dialog is centred on the cursor: 512 - 200 / 2 = 412. At x 1020
    // centring would give 920, beyond the right bound of 1024 - 200 - 8 = 816, so 816 wins. At the
    // left and top the least value is 2. A width of 1100 breaks both side bounds, and the result
    // is -84, not 2, so the right bound has to be applied after the left one.
    struct Case {
        POINT cursor;
        int width;
        POINT expected;
    } cases[] = {
        {{512, 384}, 200, {412, 384 - (caption + 50)}},
        {{1020, 760}, 200, {1024 - 200 - 8, 768 - 100 - caption - 16}},  // right, bottom
        {{0, 0}, 200, {2, 2}},                                           // left, top
        {{512, 0}, 1100, {1024 - 1100 - 8, 2}},  // wider than the screen: the right bound wins
    };
    // Each case runs through the desktop path and then the monitor path; with one screen both must
    // give the same place.
    for (bool perMonitor : {false, true}) {
        g_pMonitorFromPoint = perMonitor ? MonitorFromPoint : nullptr;
        g_pGetMonitorInfoA = perMonitor ? GetMonitorInfoA : nullptr;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.cursor.x) + "," + std::to_string(c.cursor.y) +
                         (perMonitor ? " monitor" : " desktop"));
            HWND dialog = MakeDialog(c.width, 100);
            SetCursorPos(c.cursor.x, c.cursor.y);
            PlaceDialogAtCursor(dialog);
            const POINT at = TopLeft(dialog);
            EXPECT_EQ(c.expected.x, at.x);
            EXPECT_EQ(c.expected.y, at.y);
            DestroyWindow(dialog);
            dialog_ = nullptr;
        }
    }
}

TEST_F(DialogTest, NumberFieldsAndSpins) {
    HWND dialog = MakeDialog(200, 100);
    // The length limit counts characters without the terminator, so "12345" read with 3 gives 123.
    // Text that is no number, or none at all, reads as 0.
    const struct {
        const char16_t* text;
        int maxChars;
        int32_t value;
    } fields[] = {{u"42", 4, 42}, {u"-7", 4, -7}, {u"abc", 4, 0}, {u"", 4, 0}, {u"12345", 3, 123}};
    for (const auto& f : fields) {
        SetDlgItemTextW(dialog, 1000, f.text);
        EXPECT_EQ(f.value, ReadNumberField(dialog, 1000, f.maxChars)) << f.maxChars;
    }
    // The stepped value is held between 1 and 10: "10" up would be 11 and stays 10. "x" reads as
    // 0, steps to -1 and is raised to 1.
    const struct {
        const char16_t* text;
        int delta;
        const char16_t* after;
    } spins[] = {
        {u"9", 1, u"10"}, {u"10", 1, u"10"}, {u"1", -1, u"1"}, {u"x", -1, u"1"}, {u"5", -1, u"4"}};
    for (const auto& s : spins) {
        SetDlgItemTextW(dialog, 1000, s.text);
        StepSpinField(dialog, 1000, s.delta, 1, 10);
        WCHAR text[16];
        GetDlgItemTextW(dialog, 1000, text, 16);
        EXPECT_EQ(std::u16string(s.after), std::u16string(text)) << s.delta;
    }
}

std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

std::u16string Caption(HWND window) {
    WCHAR text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Counts windows ever recorded, closed ones included, so a second window shows up even when the
// first is gone.
int ProgressDialogsMade() {
    int count = 0;
    for (const auto& record : Dialogs())
        if (record.templateId == 1105) ++count;
    return count;
}

// The third argument decides whether control 1106 is visible, and a later call on the open window
// can still turn it on. The text gets its three dots from ShowProgress.
TEST_F(DialogTest, OneProgressWindowWhateverTheCallsAndNothingOnceClosed) {
    ShowProgress(u"Opening", nullptr, FALSE);
    ASSERT_NE(nullptr, g_hwndProgress);
    HWND first = g_hwndProgress;
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(u"Progress report", Caption(first));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(first, 1106)));
    ShowProgress(u"Analysing", nullptr, TRUE);
    EXPECT_EQ(first, g_hwndProgress);
    EXPECT_EQ(1, ProgressDialogsMade());
    EXPECT_EQ(u"Analysing...", ItemText(first, 1105));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(first, 1106)));

    SetProgressPercent(37);
    EXPECT_EQ(37, SendMessageW(GetDlgItem(first, 1104), PBM_GETPOS, 0, 0));
    ShowWindow(first, SW_HIDE);
    SetProgressPercent(80);  // hidden: nothing changes
    EXPECT_EQ(37, SendMessageW(GetDlgItem(first, 1104), PBM_GETPOS, 0, 0));

    CloseProgress();
    EXPECT_EQ(nullptr, g_hwndProgress);
    EXPECT_FALSE(IsWindow(first));
    SetProgressPercent(50);  // no window: no failure
    CloseProgress();
}

// Every radio button's and check box's label fits beside its box in the
// dialog's font (a cut label reads as another word: "Common tim").
TEST_F(DialogTest, RadioAndCheckLabelsFitTheirButtons) {
    for (int templateId : {240, 1152}) {
        SCOPED_TRACE(templateId);
        // The procedure answers 0 to everything, which leaves the template's controls as they were
        // created, without any set-up by the program.
        HWND dialog = CreateDialogParamW(
            nullptr, MAKEINTRESOURCEW(templateId), nullptr,
            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0);
        ASSERT_NE(nullptr, dialog);
        HDC dc = GetDC(dialog);
        for (HWND child = GetWindow(dialog, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            WCHAR name[32] = {}, text[128] = {};
            GetClassNameW(child, name, 32);
            // The low four bits of a button's style hold its type. Other classes use the same bits
            // for other things, so the class name is tested as well.
            const LONG type = GetWindowLongW(child, GWL_STYLE) & 0x0F;
            const bool boxed = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ||
                               type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
            if (std::u16string(name) != u"Button" || !boxed) continue;
            GetWindowTextW(child, text, 128);
            std::u16string label;
            // The ampersand only marks the access key and takes no width on screen, so it is left
            // out of the measured text.
            for (const WCHAR* c = text; *c; ++c)
                if (*c != u'&') label.push_back(*c);
            // The control's font, else the one controls draw with.
            HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0));
            if (!font) font = GetStockObject(DEFAULT_GUI_FONT);
            const HGDIOBJ old = SelectObject(dc, font);
            SIZE extent{};
            GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
            SelectObject(dc, old);
            RECT client{};
            GetClientRect(child, &client);
            // The 13-pixel box and the 4-pixel gap before the label.
            std::string shown;
            for (char16_t c : label) shown.push_back(static_cast<char>(c));
            EXPECT_LE(extent.cx + 17, client.right) << shown;
        }
        ReleaseDC(dialog, dc);
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, ProgressCaptionNamesTheCurrentPageFile) {
    // The name is whatever follows the last backslash: the whole path when there is none, and
    // nothing when the path ends in one.
    const struct {
        const char16_t* path;
        const char16_t* caption;
    } cases[] = {{u"Z:\\scans\\page 3.tif", u"Processing 'page 3.tif'..."},
                 {u"loose.tif", u"Processing 'loose.tif'..."},
                 {u"Z:\\scans\\", u"Processing ''..."}};
    for (const auto& c : cases) {
        Text_Copy(g_currentPagePath, MAX_PATH, c.path);
        ShowProgress(u"Rotating", u"", FALSE);
        EXPECT_EQ(std::u16string(c.caption), Caption(g_hwndProgress));
        // An open window would be reused by the next call, so each case closes its own and starts
        // from a new one.
        CloseProgress();
    }
}

// A real job that offers cancelling (a MIDI save of the tracks) with Escape
// held: the job ends unfinished and takes its progress window with it.
TEST_F(DialogTest, HeldEscapeCancelsATrackMidiSave) {
    test_signals::UseTestFolderAsAppData();
    Model_ResetGlobals();
    g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
    Text_Copy(g_defaultTrackName, kTrackNameLength, u"Piano");
    const int32_t track = MVAddTrack(0, 1, FALSE, FALSE);
    ASSERT_EQ(0, track);
    g_currentTrack = 0;
    // 2000 frames of 0.01 seconds make a 20 second track, which holds the sixteen notes: the last
    // one ends at 15.5 seconds.
    g_tracks[0].secondsPerFrame = 0.01;
    g_tracks[0].frameCount = 2000;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(MVAddNote(0, 0));
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = note.notatedStart = i * 1.0f;
        note.end = note.analysedEnd = note.notatedEnd = i * 1.0f + 0.5f;
        note.chord[0].midiPitch = static_cast<uint8_t>(60 + i % 12);
        note.chord[0].frequency = 440.0f;
        note.chord[0].level = 262144;
    }
    const std::u16string path = platform::testing::TestFolder() + u"\\held.mid";
    // Escape counts only while the program has the focus.
    HWND focus = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(focus);
    SetFocus(focus);
    ASSERT_TRUE(SaveTracksMidiScore(path.c_str()));  // the job runs whole without Escape
    ASSERT_EQ(1, ProgressDialogsMade());
    EXPECT_EQ(nullptr, g_hwndProgress);

    // The key stays down for the whole call, so the job finds it whenever it looks. The save
    // before it proves that the same tracks can be written, so the failure here comes from the
    // key.
    platform::testing::KeyDown(VK_ESCAPE);
    EXPECT_FALSE(SaveTracksMidiScore(path.c_str()));
    platform::testing::KeyUp(VK_ESCAPE);
    ASSERT_EQ(2, ProgressDialogsMade());
    HWND shown = Dialogs().back().dialog;
    EXPECT_FALSE(IsWindow(shown));
    EXPECT_EQ(nullptr, g_hwndProgress);
    DestroyWindow(focus);
    // The fixture knows nothing of tracks, so the test has to remove its own before the next one
    // runs.
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
}

}  // namespace
