// The notation symbol dialogs and the Text, Chord Symbol & Diagram and Find
// and replace dialogs driven headless through their controls, with the
// element bytes they read and write.
#include "app/notation_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../scorebuild/create_score_fixture.h"
#include "app/frame_setup.h"
#include "app/shell_settings.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/edit/find_replace.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "score/tables/tempo_words.h"
#include "score/text/text_items.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"

namespace notation_dialogs_test {

namespace t = platform::testing;
using Bytes = std::vector<uint8_t>;

// ASCII texts for failure messages.
std::string N(const std::u16string& text) {
    // Narrows each unit to one char, which is right only for ASCII such as "3:127".
    return std::string(text.begin(), text.end());
}

// The dialogs take their opening values from globals and leave their result in globals, mainly
// g_insertObject. SetUp therefore fixes those values, and a test runs a dialog through Run and
// then looks at what changed.
class NotationDialogs : public scorebuild_test::CreateScoreTest {
protected:
    void SetUp() override {
        CreateScoreTest::SetUp();
        // Resources are found beside the executable through /proc, so the tests can be started
        // from any working directory, but only on a system that has /proc.
        platform::user::SetResourceFolder(
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string());
        RegisterProgramResources();
        // The version decides where an item's payload starts: byte 3 in version 5, byte 2 in
        // version 2, as the fingering and chord cases show.
        g_scoreFormatVersion = 5;
        g_selectedObject = -1;
        g_selectionCount = 0;
        g_objectCount = 0;
        g_placementArmed = 0;
        // Null is how a test recognises that a dialog inserted nothing.
        g_insertObject = nullptr;
        g_keySigCount = 1;
        g_keySigRadio = 1022;
        g_timeSigRadio = 1026;
        g_timeSigHide = 0;
        g_multirestBars = 2;
        g_tupletNumber = 3;
        g_createBarsCount = 2;
        g_createBarsTarget = 0;
        g_createBarsFill = 1;
    }
    void TearDown() override {
        // The object table refers to the streams, so its count and the selection are dropped
        // before the streams are cleared.
        g_objectCount = 0;
        g_selectedObject = -1;
        score_test::ClearModel();
        CreateScoreTest::TearDown();
    }
    static INT_PTR Run(int id, t::DialogScript script, bool onTracks = false) {
        // The script has to be queued first, because RunNotationDialog returns only when the
        // dialog is over.
        t::ScriptDialog(id, std::move(script));
        return RunNotationDialog(id, nullptr, onTracks);
    }
    // Slot 1 holds bytes and object 0, the selected one, is its first element.
    static void SelectFirstElementOf(const Bytes& bytes) {
        // The stream is stored before the object that refers to it, and the selection is set last,
        // once the object it names exists.
        score_test::SetStream(1, bytes);
        g_objectTable[0] = ScoreObjectRef{0, 10, 0, 10, 1, 0, -1};
        g_objectCount = 1;
        g_selectedObject = 0;
    }
    static std::u16string ItemText(HWND dialog, int control) {
        WCHAR text[256] = {};
        GetDlgItemTextW(dialog, control, text, 256);
        return text;
    }
    // Gives -1 (CB_ERR) when no row is chosen, the same value the tests start their variables
    // with.
    static int Row(HWND dialog, int control) {
        return static_cast<int>(SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0));
    }
};

// The dark pixels of a picture drawn on white, as "x,y" keys.
std::vector<int> DarkPixels(const std::function<void(HDC)>& draw) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, 64 by 64 pixels at 32 bits.
    info.bmiHeader = {sizeof info.bmiHeader, 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    RECT all{0, 0, 64, 64};
    // A new DIB section is all zero, that is black, so without this fill every untouched pixel
    // would count as ink.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    draw(dc);
    std::vector<int> dark;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            // Dark means the three channels add up to less than 300. The key is a single number:
            // the pixel at x 3, y 2 becomes 2 * 64 + 3 = 131, so two pictures are equal when their
            // lists are.
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100) dark.push_back(y * 64 + x);
        }
    // The bitmap has to leave the context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return dark;
}

// The pictures the Text dialog's note-value buttons and the Key Signature
// dialog's radios carry: each has ink, and no two are the same.
TEST_F(NotationDialogs, NoteValueButtonsAndKeyRadiosCarryTheirPictures) {
    std::vector<std::vector<int>> pictures;
    Run(312, t::DialogScript()
                 .Call([&](HWND dialog) {
                     for (int id = 1325; id <= 1328; ++id) {
                         HWND button = GetDlgItem(dialog, id);
                         EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & BS_ICON) << id;
                         const HICON icon = reinterpret_cast<HICON>(
                             SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
                         // A failed ASSERT here leaves only this lambda and the test goes on; the
                         // picture count at the end catches the gap.
                         ASSERT_NE(icon, nullptr) << id;
                         pictures.push_back(DarkPixels([&](HDC dc) {
                             DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
                         }));
                     }
                 })
                 .Click(IDCANCEL));
    // Beside each radio: the static picture whose left edge is nearest
    // right of the radio's right edge on the same row.
    Run(239, t::DialogScript()
                 .Call([&](HWND dialog) {
                     for (int id : {1022, 1056}) {
                         RECT radio{};
                         GetWindowRect(GetDlgItem(dialog, id), &radio);
                         HBITMAP beside = nullptr;
                         // Larger than any distance on a screen, so the first picture that
                         // qualifies is taken.
                         LONG nearest = 1 << 30;
                         // Goes through all the dialog's children, whatever their class, and
                         // relies on a control without a bitmap answering null.
                         for (HWND c = GetWindow(dialog, GW_CHILD); c;
                              c = GetWindow(c, GW_HWNDNEXT)) {
                             const auto bitmap = reinterpret_cast<HBITMAP>(
                                 SendMessageW(c, STM_GETIMAGE, IMAGE_BITMAP, 0));
                             RECT r{};
                             GetWindowRect(c, &r);
                             // Skips a control without a bitmap, one that starts left of the
                             // radio's right edge, one with no vertical overlap with the radio,
                             // and one no nearer than the best so far.
                             if (!bitmap || r.left < radio.right || r.top > radio.bottom ||
                                 r.bottom < radio.top || r.left - radio.right >= nearest)
                                 continue;
                             nearest = r.left - radio.right;
                             beside = bitmap;
                         }
                         ASSERT_NE(beside, nullptr) << id;
                         pictures.push_back(DarkPixels([&](HDC dc) {
                             HDC source = CreateCompatibleDC(dc);
                             // A bitmap can be copied only from a memory context it is selected
                             // into. Putting the old one back frees the dialog's bitmap, which
                             // still belongs to its control.
                             HGDIOBJ old = SelectObject(source, beside);
                             BitBlt(dc, 0, 0, 32, 24, source, 0, 0, SRCCOPY);
                             SelectObject(source, old);
                             DeleteDC(source);
                         }));
                     }
                 })
                 .Click(IDCANCEL));
    // Four icons from the Text dialog and two bitmaps from the Key Signature dialog.
    ASSERT_EQ(6u, pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        // More than 10 dark pixels are asked for, so that a blank picture or a few stray dots do
        // not pass.
        EXPECT_GT(pictures[i].size(), 10u) << "picture " << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
    }
}

// ---- Key Signature

TEST_F(NotationDialogs, KeySignatureInsertsTheKeyOfTheCountAndSideOrBeeps) {
    // Index 7 is the key without accidentals. Sharps count up from it and flats down: 3 sharps
    // give 10, 3 flats 4, 7 flats 0. A count outside 0 to 7 is refused.
    struct Case {
        const char16_t* count;
        bool sharps;
        int key;  // index 0..14, -1 nothing inserted
    } cases[] = {
        {u"3", true, 10}, {u"3", false, 4}, {u"0", true, 7},
        {u"7", false, 0}, {u"8", true, -1}, {u"-1", false, -1},
    };
    for (const Case& c : cases) {
        g_insertObject = nullptr;
        // None of the rows types 1, so finding 1 afterwards shows that a refused count was not
        // remembered.
        g_keySigCount = 1;
        // The beep count runs on through the whole process, so only the difference is compared.
        const int beeps = t::BeepCount();
        EXPECT_EQ(1, Run(239, t::DialogScript()
                                  .Check(c.sharps ? 1056 : 1022)
                                  .SetText(1057, c.count)
                                  .Click(IDOK)));
        if (c.key < 0) {
            EXPECT_EQ(t::BeepCount(), beeps + 1) << N(c.count);
            EXPECT_EQ(g_insertObject, nullptr) << N(c.count);
            EXPECT_EQ(g_keySigCount, 1) << N(c.count);
            continue;
        }
        EXPECT_EQ(t::BeepCount(), beeps) << N(c.count);
        ASSERT_EQ(g_insertObject, g_insertKeyBuffer) << N(c.count);
        EXPECT_EQ(g_insertKeyBuffer[0], KeySignatureByte(c.key)) << N(c.count);
        EXPECT_EQ(g_keySigRadio, c.sharps ? 1056 : 1022) << N(c.count);
    }
}

TEST_F(NotationDialogs, KeySignatureOpensWithTheRememberedChoice) {
    g_keySigCount = 4;
    g_keySigRadio = 1056;
    std::u16string text;
    bool sharps = false;
    Run(239, t::DialogScript()
                 .Call([&](HWND dialog) {
                     // Read inside the script, because the controls are gone once Run returns.
                     text = ItemText(dialog, 1057);
                     sharps = IsDlgButtonChecked(dialog, 1056) == BST_CHECKED;
                 })
                 .End(IDCANCEL));
    EXPECT_EQ(text, u"4");
    EXPECT_TRUE(sharps);
}

TEST_F(NotationDialogs, KeySignatureOnTheTracksStoresAnUndoStepAndGivesTheKey) {
    Build(scorebuild_test::QuarterNoteTracks(2, 1, 2));
    for (uint32_t track = 0; track < g_trackCount; ++track) g_tracks[track].frameCount = 1000;
    const int32_t steps = g_undoCount;
    // Set to saved first, so that the 0 found below must come from the dialog.
    g_projectSaved = 1;
    Run(239, t::DialogScript().Check(1056).SetText(1057, u"2").Click(IDOK), true);
    EXPECT_EQ(g_undoCount, steps + 1);
    // Two sharps are stored as plain 2, and both tracks get them, not just the current one.
    EXPECT_EQ(g_tracks[0].keySignature, 2);
    EXPECT_EQ(g_tracks[1].keySignature, 2);
    EXPECT_EQ(g_projectSaved, 0);
    EXPECT_EQ(g_keySigDialogTarget, 0);
}

// ---- Time Signature

TEST_F(NotationDialogs, TimeSignatureRadiosBuildTheirElement) {
    // The first byte is the numerator times 8 plus 3; the second is 5 for quarters and 4 for
    // eighths, plus 8 when hidden. Radio 1026 with hide gives 4 * 8 + 3 = 35 and 5 + 8 = 13.
    // Radios 1028 and 1029 also add 32.
    struct Case {
        int radio;
        bool hide;
        Bytes element;
    } cases[] = {
        {1023, false, {2 * 8 + 3, 6}},         {1024, false, {2 * 8 + 3, 5}},
        {1025, false, {3 * 8 + 3, 5}},         {1026, true, {4 * 8 + 3, 5 + 8}},
        {1027, false, {6 * 8 + 3, 4}},         {1029, false, {4 * 8 + 3, 5 + 32}},
        {1028, true, {2 * 8 + 3, 6 + 8 + 32}},
    };
    for (const Case& c : cases) {
        g_insertObject = nullptr;
        Run(240, t::DialogScript().Click(c.radio).Check(1161, c.hide).Click(IDOK));
        ASSERT_NE(g_insertObject, nullptr) << c.radio;
        EXPECT_EQ(Bytes(g_insertObject, g_insertObject + 2), c.element) << c.radio;
        EXPECT_EQ(g_timeSigRadio, c.radio);
        EXPECT_EQ(g_timeSigHide, c.hide ? 1 : 0);
    }
}

TEST_F(NotationDialogs, TimeSignatureOtherBeepsAndStaysOpenUntilTheValuesAreAllowed) {
    bool openAfterBeep = false;
    bool combosEnabled = false;
    const int beeps = t::BeepCount();
    // 5/8 is not an allowed metre, so the first OK beeps and leaves the dialog up. Changing only
    // the numerator to 9 makes 9/8, which goes in as 9 * 8 + 3 = 75 and 4.
    Run(240,
        t::DialogScript()
            .Click(1030)
            .Call([&](HWND dialog) { combosEnabled = IsWindowEnabled(GetDlgItem(dialog, 1036)); })
            .SetText(1036, u"5")
            .SetText(1037, u"8")
            .Click(IDOK)
            .Call([&](HWND dialog) { openAfterBeep = IsWindow(dialog) && IsWindowVisible(dialog); })
            .SetText(1036, u"9")
            .Click(IDOK));
    EXPECT_TRUE(combosEnabled);
    EXPECT_TRUE(openAfterBeep);
    EXPECT_EQ(t::BeepCount(), beeps + 1);
    ASSERT_NE(g_insertObject, nullptr);
    EXPECT_EQ(Bytes(g_insertObject, g_insertObject + 2), (Bytes{9 * 8 + 3, 4}));
    EXPECT_EQ(g_timeSigRadio, 1030);
}

// Two undo steps; the rhythm is recalculated only when the metre changed
// (the recalculation clears the tracks' play marks).
TEST_F(NotationDialogs, TimeSignatureOnTheTracksRecalculatesOnlyWhenItChanged) {
    Build(scorebuild_test::QuarterNoteTracks(2, 1, 4));
    for (uint32_t track = 0; track < g_trackCount; ++track) g_tracks[track].frameCount = 1000;
    ASSERT_EQ(g_tracks[0].timeSigNumerator, 4);
    ASSERT_EQ(g_tracks[0].timeSigDenominator, 4);
    int32_t steps = g_undoCount;
    // A marker value: the recalculation sets this field to 0, so a surviving 77 proves that it did
    // not run.
    g_tracks[1].notesDoneFrame = 77;
    bool hideShown = true;
    int radio = 0;
    Run(240,
        t::DialogScript()
            .Call([&](HWND dialog) {
                hideShown = IsWindowVisible(GetDlgItem(dialog, 1161));
                // The radios' ids follow one another, so the loop finds the one that was on at
                // opening, before anything is clicked.
                for (int id = 1023; id <= 1030; ++id)
                    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) radio = id;
            })
            .Click(IDOK),
        true);
    EXPECT_FALSE(hideShown);
    EXPECT_EQ(radio, 1026) << "the current track's 4/4";
    // OK stores its two undo steps even when the metre stays the same.
    EXPECT_EQ(g_undoCount, steps + 2);
    EXPECT_EQ(g_tracks[1].notesDoneFrame, 77u) << "no recalculation for the same metre";

    steps = g_undoCount;
    Run(240, t::DialogScript().Click(1025).Click(IDOK), true);
    EXPECT_EQ(g_undoCount, steps + 2);
    for (uint32_t track = 0; track < g_trackCount; ++track) {
        EXPECT_EQ(g_tracks[track].timeSigNumerator, 3);
        EXPECT_EQ(g_tracks[track].timeSigDenominator, 4);
    }
    EXPECT_EQ(g_tracks[1].notesDoneFrame, 0u) << "the rhythm was recalculated";
    EXPECT_EQ(g_timeSigDialogTarget, 0);
}

// ---- Clef

TEST(ClefListItem, FollowsTheElementCode) {
    // Variants matter only where they are listed: 41 with variant 1 is row 10, while 41 with 0 or
    // with the unlisted 3 is row 2. First bytes 1 and 87 give row 7, and 88 and 200 fall back to
    // row 0.
    struct Case {
        uint8_t first, variant;
        int item;
    } cases[] = {
        {9, 0, 0},   {9, 1, 6},   {9, 2, 5},   {9, 4, 4},   {17, 0, 8}, {25, 0, 9},  {33, 0, 1},
        {41, 1, 10}, {41, 0, 2},  {41, 3, 2},  {49, 0, 13}, {57, 0, 3}, {57, 1, 12}, {57, 2, 11},
        {65, 0, 15}, {73, 0, 14}, {81, 0, 16}, {1, 0, 7},   {87, 0, 7}, {88, 0, 0},  {200, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClefListItem(c.first, c.variant), c.item)
            << int(c.first) << ' ' << int(c.variant);
}

TEST_F(NotationDialogs, ClefOpensOnTheSelectedClefAndInsertsTheChosenItem) {
    // Code 297: first byte 41, variant 1.
    SelectFirstElementOf({41, 1, 0x80, 0x88});
    // Starts at a value no list row has, so a callback that never ran cannot pass for row 0.
    int selected = -1;
    Run(1295, t::DialogScript()
                  .Call([&](HWND dialog) {
                      selected =
                          static_cast<int>(SendDlgItemMessageW(dialog, 1316, LB_GETCURSEL, 0, 0));
                  })
                  .Check(1315, false)
                  .Select(1316, 12)
                  .Click(IDOK));
    // The row ClefListItem gives for 41 with variant 1.
    EXPECT_EQ(selected, 10);
    EXPECT_EQ(g_clefChoice, 12);
    EXPECT_EQ(g_rewriteNotes, 0);
    ASSERT_EQ(g_insertObject, g_insertClefBuffer);
    // The code is the first byte plus 256 times the variant: 57 + 256 = 313, which the table above
    // places at row 12.
    EXPECT_EQ(ClefCode(g_insertClefBuffer), 313) << "list position 12";
}

// ---- Multirest

TEST_F(NotationDialogs, MultirestShowsTheSelectedRestsBarsStepsAndRefusesTooMany) {
    // Twelve bars differ from the 2 that SetUp left in g_multirestBars, so a 12 in the field can
    // come only from the selected rest.
    uint8_t rest[2];
    EncodeMultiBarRest(12, 0, rest);
    SelectFirstElementOf({rest[0], rest[1], 0x80, 0x88});
    std::u16string shown, stepped, top;
    const int beeps = t::BeepCount();
    Run(242, t::DialogScript()
                 .Call([&](HWND dialog) {
                     shown = ItemText(dialog, 1058);
                     // The Up key goes to the edit field itself, whereas the spin control's step
                     // below arrives at the dialog as WM_VSCROLL; both raise the number.
                     SendMessageW(GetDlgItem(dialog, 1058), WM_KEYDOWN, VK_UP, 0);
                     stepped = ItemText(dialog, 1058);
                     // 1023 is the top of the range: stepping up from it changes nothing, and the
                     // 1024 typed afterwards is refused with a beep.
                     SetDlgItemTextW(dialog, 1058, u"1023");
                     SendMessageW(dialog, WM_VSCROLL, SB_LINEUP, 0);
                     top = ItemText(dialog, 1058);
                 })
                 .SetText(1058, u"1024")
                 .Click(IDOK));
    EXPECT_EQ(shown, u"12");
    EXPECT_EQ(stepped, u"13");
    EXPECT_EQ(top, u"1023");
    EXPECT_EQ(t::BeepCount(), beeps + 1);
    EXPECT_EQ(g_insertObject, nullptr) << "nothing inserted";
    // The 12 taken over from the selected rest stays; the refused 1024 is not remembered.
    EXPECT_EQ(g_multirestBars, 12);

    Run(242, t::DialogScript().SetText(1058, u"40").Click(IDOK));
    ASSERT_EQ(g_insertObject, g_insertRestBuffer);
    EXPECT_EQ(MultiBarRestCount(g_insertRestBuffer), 40);
}

// ---- Tuplet

TEST_F(NotationDialogs, TupletInsertsValidNumbersAndRefusesOthers) {
    // Byte 3 holds the number, with 0x80 added for a bracket, and byte 4 the number after the
    // colon or 0. So "3:2" with a bracket gives 0x83 and 2, and "5" without one gives 5 and 0. The
    // last row repeats a refused number with an object selected, where no message appears.
    struct Case {
        const char16_t* text;
        bool bracket;
        bool oneSelected;
        Bytes inserted;  // empty: nothing
        bool message;
    } cases[] = {
        {u"3:2", true, false, {0x86, 0, 0, 0x83, 2}, false},
        {u"5", false, false, {0x86, 0, 0, 5, 0}, false},
        {u"1", true, false, {}, true},
        {u"128", false, false, {}, true},
        {u"3:127", false, false, {}, true},
        {u"128", true, true, {}, false},
    };
    for (const Case& c : cases) {
        g_objectCount = 0;
        g_selectedObject = -1;
        if (c.oneSelected) SelectFirstElementOf({0x14, 0x80, 0x88});
        g_insertObject = nullptr;
        // Filled with a value no row expects, so that the zero bytes too must have been written by
        // the dialog.
        std::fill(g_insertSymbolBuffer, g_insertSymbolBuffer + 5, 0xEE);
        // Message boxes are collected over the whole run, so the count is taken before the dialog
        // opens.
        const size_t boxes = t::MessageBoxes().size();
        Run(319, t::DialogScript().SetText(1027, c.text).Check(1116, c.bracket).Click(IDOK));
        if (c.inserted.empty()) {
            EXPECT_EQ(g_insertObject, nullptr) << N(c.text);
        } else {
            ASSERT_EQ(g_insertObject, g_insertSymbolBuffer) << N(c.text);
            EXPECT_EQ(Bytes(g_insertSymbolBuffer, g_insertSymbolBuffer + 5), c.inserted)
                << N(c.text);
        }
        const auto shown = t::MessageBoxes();
        ASSERT_EQ(shown.size(), boxes + (c.message ? 1 : 0)) << N(c.text);
        if (c.message) {
            EXPECT_EQ(shown.back().text, u"This is not a valid tuplet.") << N(c.text);
        }
        // The bracket choice is kept even when the number was refused.
        EXPECT_EQ(g_bracketTuplets, c.bracket ? 1 : 0) << N(c.text);
    }
}

TEST_F(NotationDialogs, ApplyFormatToAllSetsTheBracketOfEveryTupletAndStaysOpen) {
    // Two tuplets of five bytes with one byte between them, starting at 0 and 6, so their numbers
    // are at 3 and 9. Setting the bracket turns 3 into 0x83 and 5 into 0x85.
    score_test::SetStream(1, {0x86, 0, 0, 3, 0, 0x80, 0x86, 0, 0, 5, 0, 0x80, 0x88});
    score_test::SetStream(2, {0x86, 0, 0, 0x83, 2, 0x80, 0x88});
    bool open = false;
    Run(319, t::DialogScript()
                 .Check(1116, true)
                 .Click(1149)
                 .Call([&](HWND dialog) { open = IsWindow(dialog) != FALSE; })
                 .End(IDCANCEL));
    EXPECT_TRUE(open);
    EXPECT_EQ(score_test::Stream(1)[3], 0x83);
    EXPECT_EQ(score_test::Stream(1)[9], 0x85);
    EXPECT_EQ(g_bracketTuplets, 1);
    // Called directly to cover the other direction: 0x83 in the second stream goes back to 3, and
    // the number itself is kept.
    SetBracketOfAllTuplets(false);
    EXPECT_EQ(score_test::Stream(2)[3], 3);
    EXPECT_EQ(score_test::Stream(1)[0], 0x86) << "only byte 3 changes";
}

// A text item whose length runs past the stream's end stops the walk: the
// tuplet-looking bytes behind it are no element of the stream.
TEST(TupletWalk, StopsAtAnElementCutByTheStreamsEnd) {
    // This test does not use the fixture, so it sets the version itself and clears the model at
    // its end.
    g_scoreFormatVersion = 5;
    // The item at byte 5 claims a length of 200 in a stream of 13 bytes. The tuplet before it gets
    // its bracket at byte 3; the bytes from 8 on look like another tuplet, but their 3 at byte 11
    // must stay.
    score_test::SetStream(1, {0x86, 0, 0, 3, 0, 0x07, 200, 0, 0x86, 0, 0, 3, 0});
    SetBracketOfAllTuplets(true);
    const Bytes stream = score_test::Stream(1);
    EXPECT_EQ(stream[3], 0x83);
    EXPECT_EQ(stream[11], 3);
    score_test::ClearModel();
}

// ---- Fingering

TEST(Fingering, NibblesFromByteThreeOrTwoAndOnlyInsideTheElement) {
    // Each byte holds two fingers, the lower half first: 0x21 is 1 then 2, 0x43 is 3 then 4, and
    // 0x05 is 5. Writing 2, 10, 0, 4, 1 gives 0xA2, 0x40 and 0x01.
    struct Case {
        uint8_t version;
        Bytes element;
        bool valid;
        int32_t fingers[5];
        Bytes written;  // after writing 2, 10, 0, 4, 1
    } cases[] = {
        {5,
         {0x7F, 5, 0, 0x21, 0x43, 0x05, 0, 0},
         true,
         {1, 2, 3, 4, 5},
         {0x7F, 5, 0, 0xA2, 0x40, 0x01, 0, 0}},
        {2,
         {0x7F, 5, 0x21, 0x43, 0x05, 0, 0},
         true,
         {1, 2, 3, 4, 5},
         {0x7F, 5, 0xA2, 0x40, 0x01, 0, 0}},
        // A payload of 2 bytes cannot hold the five nibbles.
        {5, {0x7F, 2, 0, 0x21, 0x43}, false, {}, {0x7F, 2, 0, 0x21, 0x43}},
        // Not a fingering item.
        {5, {0x77, 5, 0, 0x21, 0x43, 0x05, 0, 0}, false, {}, {0x77, 5, 0, 0x21, 0x43, 0x05, 0, 0}},
    };
    const int32_t newFingers[5] = {2, 10, 0, 4, 1};
    for (const Case& c : cases) {
        g_scoreFormatVersion = c.version;
        Bytes element = c.element;
        int32_t fingers[5] = {};
        EXPECT_EQ(ReadFingering(element.data(), fingers), c.valid);
        if (c.valid) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(fingers[i], c.fingers[i]) << i;
        }
        // Run for the invalid rows too: there it must return false and leave the element byte for
        // byte as it was.
        EXPECT_EQ(WriteFingering(element.data(), newFingers), c.valid);
        EXPECT_EQ(element, c.written) << int(c.version);
    }
    // Later tests without the fixture would otherwise inherit the last row's setting.
    g_scoreFormatVersion = 5;
}

TEST_F(NotationDialogs, FingeringShowsTheElementsFingersAndWritesTheChoice) {
    Bytes item = {0x7F, 5, 0, 0x03, 0x00, 0x00, 0, 0};  // finger 3 alone
    std::copy(item.begin(), item.end(), g_insertItemBuffer);
    // The dialog works on the item g_insertObject points to, so the prepared bytes are both its
    // opening values and the place it writes to.
    g_insertObject = g_insertItemBuffer;
    int first = -1, second = -1;
    Run(1124, t::DialogScript()
                  .Call([&](HWND dialog) {
                      first = Row(dialog, 1036);
                      second = Row(dialog, 1037);
                  })
                  .Select(1036, 0)
                  .Select(1040, 5)
                  .Click(IDOK));
    // The lists number their rows differently. In the first, row 2 is finger 3 and row 0 writes
    // finger 1; in the others row 0 is "-", so row 5 of the last one writes finger 5.
    EXPECT_EQ(first, 2) << "finger 3 is row 2";
    EXPECT_EQ(second, 0) << "none shows \"-\"";
    EXPECT_EQ(g_insertItemBuffer[3], 0x01);
    EXPECT_EQ(g_insertItemBuffer[5], 0x05);
}

// ---- Create bars

TEST_F(NotationDialogs, CreateBarsInsertsTheCountIntoTheCurrentTrack) {
    Build(scorebuild_test::QuarterNoteTracks(2, 1, 2));
    for (uint32_t track = 0; track < g_trackCount; ++track) g_tracks[track].frameCount = 1000;
    g_noteMode = kNoteModeTranscription;
    // The target asks for the selected tracks while none is selected, so the dialog must disable
    // that radio and fall back to 0, the current track.
    g_createBarsTarget = 1;  // no track is selected: the current one
    const uint32_t before = g_tracks[0].barCount;
    const uint32_t other = g_tracks[1].barCount;
    bool selectedEnabled = true;
    // 300 does not fit in a byte, which makes a shortened count visible in the result.
    Run(1150,
        t::DialogScript()
            .Call([&](HWND dialog) { selectedEnabled = IsWindowEnabled(GetDlgItem(dialog, 1251)); })
            .SetText(1249, u"300")
            .Check(1253, false)
            .Click(IDOK),
        true);
    EXPECT_FALSE(selectedEnabled);
    EXPECT_EQ(g_createBarsTarget, 0);
    EXPECT_EQ(g_createBarsCount, 300);
    // The track's end may add a bar or two of its own; a count cut to a
    // byte would give 44.
    const uint32_t after = g_tracks[0].barCount;
    EXPECT_GE(after, before + 300);
    EXPECT_LE(after, before + 303);
    // The second track's bar count must not move, since the bars go into the current track alone.
    EXPECT_EQ(g_tracks[1].barCount, other);

    const int beeps = t::BeepCount();
    // The limit is the multirest's: 1024 beeps, and the track keeps the bars it had.
    Run(1150, t::DialogScript().SetText(1249, u"1024").Click(IDOK), true);
    EXPECT_EQ(t::BeepCount(), beeps + 1);
    EXPECT_EQ(g_tracks[0].barCount, after);
}

// ---- Text

TEST_F(NotationDialogs, TokensAndSymbolsBothWays) {
    // Each known token becomes one character from 1 for <32nd> to 7 for <Dotted>, whatever its
    // case, and comes back in its standard spelling: "<HALF>" is stored as 5 and shown as
    // "<Half>". A lone "<" or an unclosed token stays as typed.
    struct Case {
        std::u16string typed;
        std::u16string stored;
        std::u16string shown;
    } cases[] = {
        {u"<32nd>", u"\x01", u"<32nd>"},
        {u"<16th><Eighth>", u"\x02\x03", u"<16th><Eighth>"},
        {u"<quarter> = 96", u"\x04 = 96", u"<Quarter> = 96"},
        {u"<HALF><whole><Dotted>", u"\x05\x06\x07", u"<Half><Whole><Dotted>"},
        {u"a < b <Quarte", u"a < b <Quarte", u"a < b <Quarte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TokensToSymbols(c.typed), c.stored);
        EXPECT_EQ(SymbolsToTokens(c.stored), c.shown);
    }
}

TEST_F(NotationDialogs, FormatCharactersInOrderAndAtMost160) {
    // The four marks go in front of the text in a fixed order: hidden 0x7E, bold 0x0D, italic
    // 0x0F, underline 0x11.
    TextFormat all;
    all.bold = all.italic = all.underline = all.hidden = true;
    EXPECT_EQ(TextItemFromField(u"Fine", all),
              u"\x7E\x0D\x0F\x11"
              u"Fine");
    TextFormat italic;
    italic.italic = true;
    EXPECT_EQ(TextItemFromField(u"<Half>", italic), u"\x0F\x05");
    const std::u16string longText(200, u'x');
    // The limit counts the marks as well: 4 marks and 200 letters are cut to 4 and 156.
    EXPECT_EQ(TextItemFromField(longText, all).size(), 160u);

    TextFormat read;
    // Bold and underline are recognised even with another character between them. 0x08, 0x1F, 0x7F
    // and 0x9F are dropped. So is the "~" at the end, and there it does not turn hidden on,
    // although it is the same character as the mark written above.
    EXPECT_EQ(TextFieldFromItem(u"\x0D\x08\x11"
                                u"a\x04"
                                u"b\x1F\x7F\x9F"
                                u"c~",
                                &read),
              u"a<Quarter>bc");
    EXPECT_TRUE(read.bold);
    EXPECT_TRUE(read.underline);
    EXPECT_FALSE(read.italic);
    EXPECT_FALSE(read.hidden);
}

TEST_F(NotationDialogs, TheExplanationLineFollowsStyleAndText) {
    // The style picks the family of lines and the text the line within it. Under style 10 "D.S. al
    // Fine" must be told from both "Fine" and plain "D.S.", and even an empty text has its line.
    // Under style 12 the full stop of "3." is left out.
    struct Case {
        int32_t style;
        const char16_t* text;
        const char16_t* line;
    } cases[] = {
        {10, u"Fine", u"Playback stops here after a D.S. al Fine"},
        {10, u"D.S. al Fine", u"Repeats back to the Segno symbol and stops at Fine"},
        {10, u"", u"Repeats from here after a Dal Segno (D.S.) instruction"},
        {10, u"D.S. al Coda", u"Repeats back to the Segno symbol, then jumps to the Coda section"},
        {10, u"D.S.", u"Repeats back to the Segno symbol"},
        {9, u"To Coda", u"On repeat, jumps to the Coda section"},
        {9, u"Coda", u"Marks the Coda section"},
        {12, u"1, 2", u"Alternative repeat ending 1, 2"},
        {12, u"3.", u"Alternative repeat ending 3"},
        {1, u"la", u"Attaches lyric to note"},
        {22, u"pizz.", u"Attaches marker text to note"},
        {23, u"<quarter> = 96", u"Changes tempo to 96 quarter notes/min"},
        {23, u"<Half> = 60", u"Changes tempo to 60 half notes/min"},
        {23, u"<Quarter><Dotted> = 80", u"Changes tempo to 80 dotted quarter notes/min"},
        {23, u"rubato", u"No effect"},
        {5, u"Song", u"Adds track name"},
        {6, u"Me", u"Adds general text"},
        {8, u"(c)", u"Adds copyright text"},
        {17, u"x", u"Adds general text"},
        {21, u"xyzzy", u"Attaches marker text to note"},
        {30, u"x", u"No effect"},
    };
    for (const Case& c : cases) {
        WCHAR line[256] = {};
        TextEffectText(c.style, c.text, line, 256);
        EXPECT_EQ(std::u16string(line), c.line)
            << c.style << ' '
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

// Expression words by their kind, from the tempo-word table itself.
TEST_F(NotationDialogs, ExpressionWordsExplainTheirKind) {
    struct Case {
        uint8_t kind;
        const char16_t* start;
    } cases[] = {
        {kTempoWordDynamic, u"Changes velocity/volume to "},
        {kTempoWordNoteLength, u"Changes note durations to "},
        {kTempoWordInstrument, u"Changes instrument to "},
    };
    for (const Case& c : cases) {
        const TempoWord* word = nullptr;
        // Takes the first word of each kind from the table instead of naming one, so the test
        // holds when the words change.
        for (const TempoWord& entry : g_tempoWords)
            if (entry.kind == c.kind && !word) word = &entry;
        ASSERT_NE(word, nullptr) << int(c.kind);
        WCHAR line[256] = {};
        // Style 21 again, where the unknown word "xyzzy" above gets only the marker line; here it
        // is the table that makes the difference.
        TextEffectText(21, word->name, line, 256);
        const std::u16string text = line;
        // Only the beginning is compared, because the rest of the line depends on the word found.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << int(c.kind);
    }
}

TEST_F(NotationDialogs, TextDialogExplainsTypedTokensAndStoresSymbols) {
    // Opens the dialog on a bold tempo item. The bold mark must show as the check box and not as a
    // character in the field.
    BuildTextItem(23, 0, 0,
                  u"\x0D"
                  u"Allegro");
    std::u16string opened, line;
    bool bold = false;
    int afterSeparator = -1;
    // Row 9 of the style list is a separator, so choosing it moves on to 10. Row 2 then brings
    // back the tempo style, whose explanation must follow the newly typed text.
    Run(312, t::DialogScript()
                 .Call([&](HWND dialog) {
                     opened = ItemText(dialog, 1027);
                     bold = IsDlgButtonChecked(dialog, 1329) == BST_CHECKED;
                 })
                 .Select(1036, 9)
                 .Call([&](HWND dialog) { afterSeparator = Row(dialog, 1036); })
                 .Select(1036, 2)
                 .SetText(1027, u"<quarter> = 96")
                 .Call([&](HWND dialog) {
                     line = ItemText(dialog, 1138);
                     // A position past the end is cut to the end of the text, so the note-value
                     // button puts its tokens after "96" and not at the front.
                     SendDlgItemMessageW(dialog, 1027, EM_SETSEL, 100, 100);
                 })
                 .Click(1327)
                 .Click(IDOK));
    EXPECT_EQ(opened, u"Allegro");
    EXPECT_TRUE(bold);
    EXPECT_EQ(afterSeparator, 10);
    EXPECT_EQ(line, u"Changes tempo to 96 quarter notes/min");
    ASSERT_NE(g_insertObject, nullptr);
    const auto stored = GetTextItemString(g_insertObject);
    ASSERT_TRUE(stored);
    // The bold mark comes first, as the box was never cleared. The typed token is 4, and button
    // 1327 added 4 and 7, a dotted quarter.
    EXPECT_EQ(std::u16string(stored.get()), u"\x0D\x04 = 96\x04\x07");
    // The style number sits in the upper five bits of the first byte.
    EXPECT_EQ(g_insertObject[0] >> 3, 23);
}

// ---- Chord Symbol & Diagram

TEST(ChordSymbolBytes, RootQualityAndBassBothSidesOfVersionThree) {
    for (uint8_t version : {2, 5}) {
        g_scoreFormatVersion = version;
        // From version 3 on an item has one more byte before its payload, so all offsets below
        // move by v. The length byte is 7 in both forms.
        const int v = version >= 3 ? 1 : 0;
        Bytes element =
            v ? Bytes{0x77, 7, 0, 0, 0, 0, 0, 0, 0, 0} : Bytes{0x77, 7, 0, 0, 0, 0, 0, 0, 0};
        // Bit 0 is the diagram's flag and bit 1 the symbol's. Writing a shown symbol must add 2
        // and leave the 1, which makes 3.
        element[4 + v] = 1;  // the diagram flag stays
        ChordSymbolFields fields;
        fields.root = 15;
        fields.quality = 20;
        fields.bass = 3;
        fields.shown = true;
        ASSERT_TRUE(WriteChordSymbol(element.data(), fields)) << int(version);
        EXPECT_EQ(element[4 + v], 3) << int(version);
        // The quality is split over two bytes. Of 20, the lower three bits, 4, go above the root:
        // 15 + 4 * 32 = 143.
        EXPECT_EQ(element[7 + v], 15 | (20 & 7) << 5) << int(version);
        // The rest of the quality, 20 >> 3 = 2, shares this byte with the bass: 2 + 3 * 8 = 26.
        EXPECT_EQ(element[8 + v], 20 >> 3 | 3 << 3) << int(version);
        ChordSymbolFields back;
        ASSERT_TRUE(ReadChordSymbol(element.data(), &back));
        EXPECT_EQ(back.root, 15);
        EXPECT_EQ(back.quality, 20);
        EXPECT_EQ(back.bass, 3);
        EXPECT_TRUE(back.shown);
    }
    // A chord item whose length is not the chord's: nothing is written.
    g_scoreFormatVersion = 5;
    Bytes shorter = {0x77, 5, 0, 0, 0, 0, 0, 0};
    const Bytes before = shorter;
    EXPECT_FALSE(WriteChordSymbol(shorter.data(), ChordSymbolFields{}));
    EXPECT_EQ(shorter, before);
}

TEST(FretDiagram, ClicksToggleOpenAndMutedOrPlaceADot) {
    FretDiagram diagram;
    const int width = 150, height = 140;
    // The cell size follows from the height alone: 140 * 13 / 96 is 18 in whole numbers.
    const int s = height * 13 / 96;
    // Column c is centred on the string; row 0 is above the first fret line.
    auto at = [&](int column, int row, int* x, int* y) {
        // With width 150 the grid starts at x 21 and, from the next line, y 16. Column 4, row 3 is
        // then the point 93, 79, in the middle of its cell.
        const int left = std::max(s, (width - 7 * s) / 2 + s / 2);
        const int top = (height - 6 * s) / 2;
        *x = left + column * s;
        *y = top + row * s + s / 2;
    };
    int x, y;
    at(2, 0, &x, &y);
    EXPECT_TRUE(FretDiagramClick(&diagram, width, height, x, y));
    // 7 is the stored value for a muted string and 0 for an open one; a dot is stored as its row,
    // so row 3 gives 3.
    EXPECT_EQ(diagram.strings[2], 7) << "open -> muted";
    EXPECT_TRUE(FretDiagramClick(&diagram, width, height, x, y));
    EXPECT_EQ(diagram.strings[2], 0) << "muted -> open";
    at(4, 3, &x, &y);
    EXPECT_TRUE(FretDiagramClick(&diagram, width, height, x, y));
    EXPECT_EQ(diagram.strings[4], 3);
    at(0, 6, &x, &y);
    // Row 6 lies at y 133, just past the grid's lower edge at 16 + 6 * 18 = 124. A click outside
    // changes nothing and returns false.
    EXPECT_FALSE(FretDiagramClick(&diagram, width, height, x, y)) << "below the grid";
    EXPECT_FALSE(FretDiagramClick(&diagram, width, height, 0, 0));
}

TEST_F(NotationDialogs, ChordDialogKeepsOneBoxOnAndStopsTheBaseFretAtItsEnds) {
    const Bytes item = {0x77, 7, 0, 0, 0, 2, 0, 0, 0, 0};  // symbol shown, no diagram
    std::copy(item.begin(), item.end(), g_insertItemBuffer);
    g_insertObject = g_insertItemBuffer;
    bool symbolBack = false, comboEnabled = true, diagramBoth = false;
    int top = -1, bottom = -1;
    // Only the symbol box is on at first, so clicking it off must turn it on again. Once 1219 is
    // on as well, 1220 can go off, and that disables the list 1222.
    Run(1111,
        t::DialogScript()
            .Click(1220)
            .Call(
                [&](HWND dialog) { symbolBack = IsDlgButtonChecked(dialog, 1220) == BST_CHECKED; })
            .Click(1219)
            .Click(1220)
            .Call([&](HWND dialog) {
                comboEnabled = IsWindowEnabled(GetDlgItem(dialog, 1222));
                diagramBoth = IsDlgButtonChecked(dialog, 1219) == BST_CHECKED;
                const HWND bar = GetDlgItem(dialog, 1223);
                // Twenty steps are more than the range from 0 to 15 holds, so the value has to
                // stop at the end by itself, here and on the way down.
                for (int i = 0; i < 20; ++i)
                    SendMessageW(dialog, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(bar));
                top = g_chordDiagram.baseFret;
                for (int i = 0; i < 20; ++i)
                    SendMessageW(dialog, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar));
                bottom = g_chordDiagram.baseFret;
                // One step up from the bottom gives 1, the first fret that must be found in the
                // written item.
                SendMessageW(dialog, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(bar));
            })
            .Select(1222, 7)
            .Click(IDOK));
    EXPECT_TRUE(symbolBack) << "the last box on comes back";
    EXPECT_FALSE(comboEnabled);
    EXPECT_TRUE(diagramBoth);
    EXPECT_EQ(top, 15);
    EXPECT_EQ(bottom, 0);
    ChordDiagram written{};
    ASSERT_TRUE(DecodeChordDiagram(g_insertItemBuffer, &written));
    EXPECT_EQ(written.firstFret, 1);
    // The byte began as 2, symbol only, and ends as 1, diagram only.
    EXPECT_EQ(g_insertItemBuffer[5] & 3, 1) << "diagram shown, symbol hidden";
}

// The diagram painted headless into a bitmap: a dot where it was clicked,
// background in the same row elsewhere.
TEST(FretDiagram, PaintedDotShowsWhereItWasClicked) {
    const int width = 150, height = 140;
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // Top-down rows of 32-bit pixels have no padding, so the pixel at x, y is simply bits[y *
    // width + x].
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bitmap && bits);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    // The grid is computed as in the click test above, with cell size 18, left edge 21 and top 16,
    // so both tests must change together with the diagram's layout.
    const int s = height * 13 / 96;
    const int left = std::max(s, (width - 7 * s) / 2 + s / 2);
    const int top = (height - 6 * s) / 2;
    FretDiagram diagram;
    ASSERT_TRUE(FretDiagramClick(&diagram, width, height, left + 3 * s, top + 2 * s + s / 2));
    PaintFretDiagram(dc, width, height, diagram, true);
    // GDI may hold drawing calls back in a batch; they have to be finished before the memory is
    // read directly.
    GdiFlush();
    auto dark = [&](int x, int y) {
        const uint32_t pixel = static_cast<const uint32_t*>(bits)[y * width + x];
        return (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF) < 3 * 128;
    };
    EXPECT_TRUE(dark(left + 3 * s, top + 2 * s + s / 2)) << "the dot";
    // Half a cell right of string 1, at x 48, there is neither a string nor a dot.
    EXPECT_FALSE(dark(left + s + s / 2, top + 2 * s + s / 2)) << "between strings";
    // Two pixels beside the string, at x 41, so the string's own line is not mistaken for a dot.
    EXPECT_FALSE(dark(left + 1 * s + 2, top + 2 * s + s / 2)) << "no dot on string 1";
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// ---- Find and replace

TEST_F(NotationDialogs, FindSkipsSeparatorsRemembersItsTextsAndCancelResets) {
    // The dialog opens with the choices of the last search, so they are emptied for a known start.
    g_findStyleIndex = 0;
    g_replaceStyleIndex = 0;
    g_findText[0] = g_replaceText[0] = 0;
    int findRow = -1, replaceRow = -1;
    bool replaceEnabled = true;
    // Rows 1 and 11 are separators, and each list moves on to the row after. The script sets
    // g_findObject to 3, as if a search had got that far, before it presses Cancel.
    Run(1296,
        t::DialogScript()
            .Call([&](HWND dialog) { replaceEnabled = IsWindowEnabled(GetDlgItem(dialog, 1324)); })
            .Select(1319, 1)
            .Select(1321, 11)
            .Call([&](HWND dialog) {
                findRow = Row(dialog, 1319);
                replaceRow = Row(dialog, 1321);
            })
            .SetText(1320, u"Allegro")
            .SetText(1322, u"Presto")
            .Check(1327)
            .Call([](HWND) { g_findObject = 3; })
            .Click(1323));
    EXPECT_FALSE(replaceEnabled);
    EXPECT_EQ(findRow, 2);
    EXPECT_EQ(replaceRow, 12);
    EXPECT_EQ(g_findObject, -1) << "Cancel resets the search";

    // This time button 1326 is pressed before closing, and both texts must then be in the globals.
    Run(1296, t::DialogScript()
                  .SetText(1320, u"Allegro")
                  .SetText(1322, u"Presto")
                  .Click(1326)
                  .End(IDCANCEL));
    EXPECT_EQ(std::u16string(g_findText), u"Allegro");
    EXPECT_EQ(std::u16string(g_replaceText), u"Presto");
    std::u16string restored;
    // A third, fresh dialog shows that the text is really read back and was not just left in the
    // control.
    Run(1296, t::DialogScript()
                  .Call([&](HWND dialog) { restored = ItemText(dialog, 1320); })
                  .End(IDCANCEL));
    EXPECT_EQ(restored, u"Allegro");
}

}  // namespace notation_dialogs_test
