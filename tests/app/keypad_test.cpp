// The symbol keypad: its layouts, clicks and the flags they clear, keys,
// tooltips, the selection sync from a note's or rest's bytes, and the
// pictures it draws.
#include "app/keypad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/keypad_table.h"
#include "app/program_entry.h"
#include "app/shell_fixture.h"
#include "app/shell_settings.h"
#include "app/view_routing.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/edit/insert_state.h"
#include "score/model.h"
#include "score/view/selection.h"
#include "unicode/utils/toolpane.h"

namespace keypad_test {

using platform::testing::PumpMessages;

// Turns a place on the keypad's grid, counted from 0, into an index into the whole button array,
// where the layout tabs, the voice buttons and the toggle have indices of their own.
int Item(int position) {
    return kKeypadFirstItem + position;
}

// Reads the flags by code, so the result is in ascending code order whatever the order of the
// clicks. Expected lists compared with it must be ascending too, or be sorted first.
std::vector<int> CodesOn() {
    std::vector<int> codes;
    for (int code = 0; code < kKeypadItemFlags; ++code)
        if (g_keypadItemOn[code]) codes.push_back(code);
    return codes;
}

// The buffer starts zeroed, so a button for which KeypadTooltipText writes nothing gives an empty
// string instead of stray characters.
std::u16string Tooltip(int index) {
    WCHAR text[64] = {};
    KeypadTooltipText(text, index);
    return text;
}

// Runs the started program with a keypad window made by the test itself. The keypad's state is in
// globals that outlive a test, so both SetUp and TearDown put them back: flags, layout, voice,
// placement and selection.
class Keypad : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(StartUp(nullptr, "", false));
        PumpMessages();
        // The pane is rebuilt from zero for each test. Its 112 x 189 is also the client size that
        // the toggle test expects when the narrow layout comes back.
        g_keypadPane = ToolPane{};
        g_keypadPane.width = 112;
        g_keypadPane.height = 189;
        g_hwndKeypad = ToolPane_Create(&g_keypadPane, u"ZevArizov", u"Keypad");
        ASSERT_TRUE(g_hwndKeypad);
        ShowWindow(g_hwndKeypad, SW_SHOWNA);
        // With -1 neither layout 0 nor voice 0 counts as already current when the calls below set
        // the keypad up. The item flags are cleared before the layout is chosen, so it starts with
        // nothing lit.
        g_keypadLayout = -1;
        g_keypadVoice = -1;
        std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
        LayoutKeypad(false);
        SelectKeypadLayout(0);
        ClearSelection();
        g_placementArmed = 0;
        g_keypadPlacementByKey = 0;
        g_currentVoice = 0;
    }
    void TearDown() override {
        ClearSelection();
        g_placementArmed = 0;
        g_keypadPlacementByKey = 0;
        g_currentVoice = 0;
        std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
        g_keypadLayout = -1;
        g_keypadVoice = -1;
        SelectKeypadLayout(0);
        // KeypadSync tests mark single heads as selected; a mark left here would change which
        // accidentals a later test sees.
        for (auto& flag : g_headSelection) flag = 0;
        // The quit message is posted before the loop is entered, so RunMessageLoop handles what is
        // waiting and returns instead of waiting for input.
        PostQuitMessage(0);
        RunMessageLoop();
        ShutDown();
        // The handle stays set through ShutDown and is forgotten only afterwards, so that the next
        // test does not start with a window of this one.
        g_hwndKeypad = nullptr;
        ShellTest::TearDown();
    }
    // Returns a reference into the keypad's own array, so a write through it changes the live
    // button. ASSERT needs a void function; EXPECT lets the test go on after a bad index, which is
    // why the index is then held to the last button.
    ToolbarButton& Button(int index) {
        int count = 0;
        ToolbarButton* buttons = KeypadButtons(&count);
        EXPECT_LT(index, count);
        return buttons[std::min(index, count - 1)];
    }
};

// Goes through the narrow layouts and compares the buttons with kKeypadLayoutCodes. A place whose
// code is in kGroupUnavailable must be shaded, have the other face and give no tooltip; the
// picture is the code itself in either case.
TEST_F(Keypad, EachLayoutShowsItsCodesAndShadesTheUnavailablePlacesWithoutTooltips) {
    for (int layout = 0; layout < kKeypadLayouts; ++layout) {
        SelectKeypadLayout(layout);
        for (int p = 0; p < kKeypadNarrowItems; ++p) {
            const int code = kKeypadLayoutCodes[layout][p];
            const ToolbarButton& b = Button(Item(p));
            EXPECT_EQ(b.picture, code) << layout << "/" << p;
            const bool unavailable = KeypadItemGroup(code) == kGroupUnavailable;
            EXPECT_EQ(b.state == kButtonShaded, unavailable) << layout << "/" << p;
            EXPECT_EQ(b.face, unavailable ? 16 : 19) << layout << "/" << p;
            if (unavailable) {
                EXPECT_EQ(Tooltip(Item(p)), u"") << layout << "/" << p;
            }
        }
        // The first kKeypadLayouts buttons are the tabs, so a tab's index is the number of its
        // layout and exactly one of them is on.
        for (int tab = 0; tab < kKeypadLayouts; ++tab)
            EXPECT_EQ(Button(tab).state, tab == layout ? kButtonOn : kButtonNormal);
    }
    // The Beams layout's empty places (code 18) and its unavailable items.
    SelectKeypadLayout(2);
    // The loop above accepts whatever the table holds; this count fixes how many places of layout
    // 2 are empty, so a changed table shows up here.
    int empty = 0;
    for (int p = 0; p < kKeypadNarrowItems; ++p)
        if (kKeypadLayoutCodes[2][p] == kCodeEmpty) {
            ++empty;
            EXPECT_EQ(Button(Item(p)).state, kButtonShaded);
        }
    EXPECT_EQ(empty, 5);
    EXPECT_EQ(Tooltip(Item(2)), u"No beam");
    EXPECT_EQ(Tooltip(Item(1)), u"");  // "Start secondary beam" is not available
}

TEST_F(Keypad, TooltipsComeFromTheTabTextsAndTheLayoutsItemTexts) {
    EXPECT_EQ(Tooltip(0), u"Common notes (F7)");
    EXPECT_EQ(Tooltip(4), u"Accidentals (F12)");
    EXPECT_EQ(Tooltip(6), u"Voice 2 (Alt+2)");
    EXPECT_EQ(Tooltip(kKeypadToggle), u"Toggle keypad layout");
    EXPECT_EQ(Tooltip(Item(0)), u"Clear tools (Esc)");
    EXPECT_EQ(Tooltip(Item(8)), u"Quarter note");
    EXPECT_EQ(Tooltip(Item(16)), u"Rest");
    SelectKeypadLayout(kWideKeypadLayout);
    // The wide layout borrows the text of the first layout holding the code.
    const auto wide = [](int code) {
        // Gives the place of a code in the wide layout. A code that is not in the table gives the
        // table's length, one past the last place, so only codes the wide layout holds may be
        // asked for.
        return static_cast<int>(
            std::find(std::begin(kKeypadWideCodes), std::end(kKeypadWideCodes), code) -
            std::begin(kKeypadWideCodes));
    };
    EXPECT_EQ(Tooltip(Item(wide(kCodeHarmonic))), u"Harmonic/Open");
    EXPECT_EQ(Tooltip(Item(wide(kCodeBarRest))), u"Bar rest");
    EXPECT_EQ(Tooltip(Item(wide(kCodeEmpty))), u"");
}

// Each case starts with no flag on and nothing selected, clicks its places in order and compares
// the flags left on. In the first case place 8 sets the quarter and place 14 the eighth, which
// takes the quarter's flag away. The lists are compared unsorted, so they have to be written in
// ascending code order.
TEST_F(Keypad, ClicksSwitchOffWhatTheClickedItemReplaces) {
    struct Case {
        const char* name;
        int layout;
        std::vector<int> positions;  // clicked in order
        std::vector<int> on;         // codes on afterwards
    };
    const Case cases[] = {
        {"a note value replaces another", 0, {8, 14}, {kCodeEighth}},
        {"a second click switches an item off", 0, {8, 8}, {}},
        {"marks combine with a value and a dot",
         0,
         {8, 17, 1, 2},
         {kCodeQuarter, kCodeDot, kCodeAccent, kCodeStaccato}},
        {"an accidental replaces another", 0, {5, 4}, {kCodeNatural}},
        {"Remove articulation clears the marks", 3, {1, 3, 16}, {kCodeRemoveArticulation}},
        {"a mark clears Remove articulation", 3, {16, 1}, {kCodeAccent}},
        {"Bar rest replaces a value and Rest", 1, {5, 16}, {kCodeBarRest}},
        {"a double dot replaces a dot", 1, {12, 13}, {kCodeDoubleDot}},
        {"Remove accidentals goes with the accidentals", 4, {1, 16}, {kCodeRemoveAccidentals}},
        {"Clear tools without a selection clears every flag", 0, {8, 17, 1, 0}, {}},
        {"a shaded item does nothing", 2, {8, 3}, {}},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
        SelectKeypadLayout(c.layout);
        for (int p : c.positions) KeypadClick(Item(p));
        EXPECT_EQ(CodesOn(), c.on) << c.name;
        // The buttons have to agree with the flags as well. Place 0, which is Clear tools on
        // layout 0, is left out, and so are unavailable places, whose buttons are shaded rather
        // than on or off.
        for (int p = 1; p < kKeypadNarrowItems; ++p) {
            const int code = kKeypadLayoutCodes[c.layout][p];
            if (KeypadItemGroup(code) == kGroupUnavailable) continue;
            EXPECT_EQ(Button(Item(p)).state == kButtonOn, g_keypadItemOn[code] != 0)
                << c.name << " position " << p;
        }
    }
}

TEST_F(Keypad, AValueClickedWithNothingSelectedArmsPlacementOfThatValue) {
    // Cleared first, so that the value read below can only come from the click.
    g_insertChordBuffer[1] = 0;
    KeypadClick(Item(14));  // eighth note
    EXPECT_EQ(g_placementArmed, 1);
    // The value code is in bits 2 to 5 of byte 1, as in a chord of the score. An eighth is 4, so
    // those bits hold 4 << 2 = 16, and shifting back and masking with 15 gives 4.
    EXPECT_EQ((g_insertChordBuffer[1] >> 2) & 15, 4);
    // The layout's key table follows the layout shown.
    EXPECT_EQ(g_keypadKeyTable[14].tool, kToolDuration);
    SelectKeypadLayout(2);
    // The key table is indexed by place, like the layout. On layout 2 place 4 is a beam tool,
    // while place 3 is shaded and so has no tool for its key either.
    EXPECT_EQ(g_keypadKeyTable[4].tool, kToolBeam);
    EXPECT_EQ(g_keypadKeyTable[4].value, 3);
    EXPECT_EQ(g_keypadKeyTable[3].tool, kToolNone);
}

// Follows g_keypadLayout through each way of changing it: next from 0 to 1, tab to 3, first back
// to 0, and next from 4 round to 0. The voice buttons and the toggle to the wide layout and back
// come after that.
TEST_F(Keypad, LayoutButtonsTabsVoicesAndTheToggle) {
    KeypadClick(Item(11));  // "Next keypad layout"
    EXPECT_EQ(g_keypadLayout, 1);
    KeypadClick(3);
    EXPECT_EQ(g_keypadLayout, 3);
    KeypadClick(Item(7));  // "First keypad layout"
    EXPECT_EQ(g_keypadLayout, 0);
    SelectKeypadLayout(4);
    KeypadClick(Item(11));
    EXPECT_EQ(g_keypadLayout, 0) << "after the last layout comes the first";

    KeypadClick(kKeypadFirstVoice + 2);
    // Voices count from 0, so the third voice button stores 2. The keypad's own voice and the
    // voice for new notes have to change together.
    EXPECT_EQ(g_keypadVoice, 2);
    EXPECT_EQ(g_currentVoice, 2);
    EXPECT_EQ(Button(kKeypadFirstVoice + 2).state, kButtonOn);
    EXPECT_EQ(Button(kKeypadFirstVoice).state, kButtonNormal);

    g_useOwnKeypad = 0;
    KeypadClick(kKeypadToggle);
    EXPECT_EQ(g_keypadLayout, kWideKeypadLayout);
    EXPECT_EQ(g_useOwnKeypad, 1);
    RECT client{};
    // The toggle also resizes the window: the wide layout has a client area of 336 x 112 and a
    // button array of another length, so a Button index from the narrow layout does not carry
    // over.
    GetClientRect(g_hwndKeypad, &client);
    EXPECT_EQ(client.right, 336);
    EXPECT_EQ(client.bottom, 112);
    int count = 0;
    KeypadButtons(&count);
    EXPECT_EQ(count, kKeypadWideButtons);
    KeypadClick(kKeypadToggle);
    EXPECT_EQ(g_keypadLayout, 0);
    EXPECT_EQ(g_useOwnKeypad, 0);
    GetClientRect(g_hwndKeypad, &client);
    EXPECT_EQ(client.right, 112);
    EXPECT_EQ(client.bottom, 189);
}

// Each case sets a layout, sends one key with its modifiers and checks both the layout and the
// flags afterwards, so a key that should only change the layout must not light an item, and the
// reverse.
TEST_F(Keypad, KeysReachTheirButtons) {
    struct Case {
        const char* name;
        UINT key;
        std::vector<int> modifiers;
        LPARAM flags;
        int startLayout;
        int layout;  // afterwards
        int codeOn;  // -1: none
    };
    // Bit 24 of a key message's lParam marks an extended key. The separate arrow keys set it; the
    // numeric pad's arrows with Num Lock off send the same key codes without it, and only those
    // belong to the keypad.
    constexpr LPARAM kExtended = LPARAM(1) << 24;
    const Case cases[] = {
        {"F8", VK_F8, {}, 0, 0, 1, -1},
        {"F11 and F12 both give the accidentals", VK_F11, {}, 0, 0, 4, -1},
        {"F12", VK_F12, {}, 0, 1, 4, -1},
        {"add: Next keypad layout", VK_ADD, {}, 0, 2, 3, -1},
        {"Shift+add: First keypad layout", VK_ADD, {VK_SHIFT}, 0, 3, 0, -1},
        {"numeric 5: half note", VK_NUMPAD5, {}, 0, 0, 0, kCodeHalf},
        {"Clear without Num Lock: half note", VK_CLEAR, {}, 0, 0, 0, kCodeHalf},
        {"Enter: Tie", VK_RETURN, {}, 0, 0, 0, kCodeTie},
        {"an extended arrow is not the keypad", VK_UP, {}, kExtended, 0, 0, -1},
        {"decimal point: dot", VK_DECIMAL, {}, 0, 0, 0, kCodeDot},
        {"F8 does nothing in the wide layout",
         VK_F8,
         {},
         0,
         kWideKeypadLayout,
         kWideKeypadLayout,
         -1},
        {"numeric 5 does nothing in the wide layout",
         VK_NUMPAD5,
         {},
         0,
         kWideKeypadLayout,
         kWideKeypadLayout,
         -1},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
        SelectKeypadLayout(c.startLayout);
        // The key state follows the messages taken from the queue.
        for (int m : c.modifiers) platform::testing::KeyDown(m);
        PumpMessages();
        KeypadKey(c.key, c.flags);
        for (int m : c.modifiers) platform::testing::KeyUp(m);
        // The releases have to be taken from the queue too, or Shift would still count as held in
        // the next case.
        PumpMessages();
        EXPECT_EQ(g_keypadLayout, c.layout) << c.name;
        EXPECT_EQ(CodesOn(), c.codeOn < 0 ? std::vector<int>{} : std::vector<int>{c.codeOn})
            << c.name;
    }
    SelectKeypadLayout(kWideKeypadLayout);
    // The result tells whether the keypad used the key. In the wide layout F7 is passed on, but
    // the voice keys still work: bit 29 says that Alt is down, and the 3 selects voice index 2.
    EXPECT_FALSE(KeypadKey(VK_F7, 0));
    EXPECT_TRUE(KeypadKey('3', LPARAM(1) << 29));  // Alt+3
    EXPECT_EQ(g_keypadVoice, 2);
}

// Escape has three outcomes, told apart by g_placementArmed and g_keypadPlacementByKey: a
// placement armed by a key is taken back, one armed otherwise is left alone and the key reported
// as unused, and with none armed the selection is cleared.
TEST_F(Keypad, EscapeDisarmsAPlacementArmedByAKeyAndElseClearsTheSelection) {
    // A value key with nothing selected arms placement; Escape takes it back.
    EXPECT_TRUE(KeypadKey(VK_NUMPAD5, 0));
    EXPECT_EQ(g_placementArmed, 1);
    EXPECT_EQ(g_keypadPlacementByKey, 1);
    EXPECT_TRUE(KeypadKey(VK_ESCAPE, 0));
    EXPECT_EQ(g_placementArmed, 0);
    // A placement armed by a click is left to the score view.
    g_placementArmed = 1;
    g_keypadPlacementByKey = 0;
    EXPECT_FALSE(KeypadKey(VK_ESCAPE, 0));
    EXPECT_EQ(g_placementArmed, 1);
    g_placementArmed = 0;
    g_selectedObject = 0;
    // The selected index 0 now refers to no object, and Escape must still reset it to -1.
    g_objectCount = 0;
    EXPECT_TRUE(KeypadKey(VK_ESCAPE, 0));
    EXPECT_EQ(g_selectedObject, -1);
}

// The selected element lives in slot 1 of the score streams.
class KeypadSync : public Keypad {
protected:
    // The base class starts the program first, so the values saved are those of the running
    // program and not those from before StartUp.
    void SetUp() override {
        Keypad::SetUp();
        savedStream_ = g_staffStreams[1];
        savedLength_ = g_staffStreamLengths[1];
        savedCount_ = g_objectCount;
    }
    // The stream slot is given back before the base class shuts the program down. Until then it
    // points into bytes_, which belongs to this fixture and not to the program.
    void TearDown() override {
        g_staffStreams[1] = savedStream_;
        g_staffStreamLengths[1] = savedLength_;
        g_objectCount = savedCount_;
        Keypad::TearDown();
    }
    // Makes the given bytes the whole of stream 1 and selects them as object 0. The pointer is
    // taken after the copy into bytes_, since the assignment may move the buffer, and the length
    // is exact, so the code under test knows where the element ends.
    void Select(std::vector<uint8_t> element) {
        bytes_ = element;
        g_staffStreams[1] = bytes_.data();
        g_staffStreamLengths[1] = static_cast<int32_t>(bytes_.size());
        g_objectTable[0] = ScoreObjectRef{};
        g_objectTable[0].slot = 1;
        g_objectTable[0].offset = 0;
        g_objectTable[0].row = -1;
        g_objectCount = 1;
        g_selectedObject = 0;
        g_selectionCount = 0;
    }

    // Has to live as long as g_staffStreams[1] points at it, which is why it is a member and not a
    // local of Select.
    std::vector<uint8_t> bytes_;
    uint8_t* savedStream_ = nullptr;
    int32_t savedLength_ = 0;
    int16_t savedCount_ = 0;
};

// A chord of one head: value code, dots, byte 2 (mark in bits 5-7), byte 3
// (articulations), byte 4 (notehead, voice, beams) and the head byte.
std::vector<uint8_t> Chord(int value, int dots, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t head) {
    // The first byte holds the number of heads above its low three bits: 0x0C is 1 << 3 | 4, and
    // the two-head chord further down starts with 0x14, 2 << 3 | 4. In the second byte a dotted
    // half gives 6 << 2 | 1 << 6 = 88. The head byte carries the accidental in bits 5 to 7.
    return {0x0C, static_cast<uint8_t>(value << 2 | dots << 6), b2, b3, b4, head};
}

// Each case selects one element and expects exactly the flags and the voice its bytes stand for.
// Rests pack theirs differently from chords: 0x65 has the value 6, a half, in its high four bits,
// and the next byte, 3 | 2 << 6, holds three dots in its low bits and voice index 2 in its top
// two.
TEST_F(KeypadSync, TheSelectedNoteOrRestLightsItsItems) {
    struct Case {
        const char* name;
        std::vector<uint8_t> element;
        std::vector<int> on;
        int voice;
    };
    const Case cases[] = {
        {"quarter note, no beam needed", Chord(5, 0, 0, 0, 0, 16), {kCodeQuarter}, 0},
        {"dotted half, voice 2", Chord(6, 1, 0, 0, 1 << 3, 16), {kCodeHalf, kCodeDot}, 1},
        {"breve with double dot", Chord(8, 2, 0, 0, 0, 16), {kCodeDoubleDot, kCodeBreve}, 0},
        {"staccato and accent and marcato",
         Chord(5, 0, 5 << 5, 0x03, 0, 16),
         {kCodeQuarter, kCodeAccent, kCodeStaccato, kCodeMarcato},
         0},
        {"long fermata", Chord(7, 0, 3 << 5, 0, 0, 16), {kCodeWhole, kCodeLongFermata}, 0},
        {"cue-size note", Chord(5, 0, 0, 0x80, 0, 16), {kCodeQuarter, kCodeCue}, 0},
        {"appoggiatura", Chord(5, 0, 0, 0x80, 0x04, 16), {kCodeQuarter, kCodeAppoggiatura}, 0},
        {"cross notehead, sharp",
         Chord(5, 0, 0, 0, 0x01, 16 | 2 << 5),
         {kCodeQuarter, kCodeSharp, kCodeCrossHead},
         0},
        {"eighth starting a beam, voice 4",
         Chord(4, 0, 0, 0, 0xC0 | 3 << 3, 16),
         {kCodeEighth, kCodeStartBeam},
         3},
        {"sixteenth inside a beam",
         Chord(3, 0, 0, 0, 0x40, 16),
         {kCodeSixteenth, kCodeMiddleBeam},
         0},
        {"unbeamed 128th, natural-flat",
         Chord(0, 0, 0, 0, 0, 16 | 7 << 5),
         {kCodeNaturalFlat, kCode128th, kCodeNoBeam},
         0},
        {"half rest, triple dot, voice 3",
         {0x65, 3 | 2 << 6},
         {kCodeHalf, kCodeTripleDot, kCodeRest},
         2},
        {"rest with staccatissimo",
         {0x55, 6 << 2},
         {kCodeQuarter, kCodeStaccatissimo, kCodeRest},
         0},
        {"multi-bar rest", {0x0D, 0x04}, {kCodeBarRest}, 0},
        {"a value code past breve lights no value", Chord(12, 0, 0, 0, 0, 16), {}, 0},
    };
    for (const Case& c : cases) {
        std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
        // No case expects a tie, so this flag stays on and fails the comparison if the sync only
        // adds flags and does not clear the old ones.
        g_keypadItemOn[kCodeTie] = 1;  // left over from an earlier click
        Select(c.element);
        SyncKeypadToSelection();
        std::vector<int> expected = c.on;
        // CodesOn gives ascending codes, while the cases list theirs in reading order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(CodesOn(), expected) << c.name;
        EXPECT_EQ(g_keypadVoice, c.voice) << c.name;
        EXPECT_EQ(Button(kKeypadFirstVoice + c.voice).state, kButtonOn) << c.name;
    }
    // The first layout's lit items follow the flags.
    Select(Chord(5, 1, 0, 0x01, 0, 16));
    SelectKeypadLayout(0);
    SyncKeypadToSelection();
    EXPECT_EQ(Button(Item(8)).state, kButtonOn);   // quarter
    EXPECT_EQ(Button(Item(17)).state, kButtonOn);  // dot
    EXPECT_EQ(Button(Item(1)).state, kButtonOn);   // accent
    EXPECT_EQ(Button(Item(14)).state, kButtonNormal);
    // The argument is a layout. The dotted quarter with its accent lights places of layout 0, but
    // a quarter needs no beam, so layout 2 has nothing on.
    EXPECT_TRUE(KeypadHasItemOn(0));
    EXPECT_FALSE(KeypadHasItemOn(2));
}

TEST_F(KeypadSync, OnlyTheSelectedHeadsGiveTheAccidentals) {
    // Two heads: a sharp and a flat; only the second is selected.
    Select({0x14, 5 << 2, 0, 0, 0, 16 | 2 << 5, 18 | 3 << 5});
    // Marks the second head, counted from 0, so its flat (3 << 5) has to light and the first
    // head's sharp must not. The earlier table marks no head and still gets its accidentals.
    g_headSelection[1] = 1;
    SyncKeypadToSelection();
    EXPECT_EQ(CodesOn(), (std::vector<int>{kCodeQuarter, kCodeFlat}));
}

TEST_F(KeypadSync, ABrokenElementOrAStaleObjectLightsNothing) {
    // A chord claiming more heads than the stream holds, and an object index
    // beyond the table: nothing is read past either.
    Select({0xFC, 5 << 2, 0, 0, 0});
    // 0xFC >> 3 claims 31 heads, which would need 5 + 31 = 36 bytes, and the stream has 5. The
    // whole element is refused: even its readable quarter value lights nothing.
    SyncKeypadToSelection();
    EXPECT_EQ(CodesOn(), std::vector<int>{});
    g_objectCount = 1;
    g_selectedObject = 5;
    SyncKeypadToSelection();
    EXPECT_EQ(CodesOn(), std::vector<int>{});
    // Nothing selected: voice 1 comes back.
    g_keypadVoice = 3;
    g_selectedObject = -1;
    SyncKeypadToSelection();
    EXPECT_EQ(g_keypadVoice, 0);
}

// Pixels of one button drawn into a 60 x 60 bitmap at (0, 0).
class KeypadPicture : public Keypad {
protected:
    // Whether the last drawn place shows any black (symbol) pixel.
    bool AnyInk() const {
        // Only pure black counts as ink, so tinted backgrounds do not. Columns 0 and 27 are left
        // out, and black at the left or right edge is not taken for a symbol.
        for (int y = 0; y < 28; ++y)
            for (int x = 1; x < 27; ++x)
                if (pixels_[y][x] == RGB(0, 0, 0)) return true;
        return false;
    }
    // Draws one button into a bitmap of its own, keeps the 28 x 28 pixels of its place for AnyInk
    // and returns the one asked for. AnyInk therefore speaks of the latest call only.
    COLORREF DrawAndRead(int index, int x, int y) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // Made from the screen's context: a new memory context holds a one-colour bitmap, and a
        // bitmap compatible with that would lose the colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 60, 60);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, 60, 60};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        int count = 0;
        ToolbarButton* buttons = KeypadButtons(&count);
        // A copy is moved to the origin, so the keypad's own button keeps its place in the window.
        ToolbarButton moved = buttons[index];
        moved.x = moved.y = 0;
        // DrawToolbarButton is given no context and draws into g_hdcCurrent, so that is pointed at
        // the bitmap for this one call and put back at once.
        HDC saved = g_hdcCurrent;
        g_hdcCurrent = dc;
        DrawToolbarButton(&moved, 0);
        g_hdcCurrent = saved;
        const COLORREF pixel = GetPixel(dc, x, y);
        for (int row = 0; row < 28; ++row)
            for (int column = 0; column < 28; ++column)
                pixels_[row][column] = GetPixel(dc, column, row);
        // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
        // in first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return pixel;
    }
    COLORREF pixels_[28][28] = {};
};

// Reads the background at (3, 3), near the corner and away from the symbol. The plain colour has
// less green (236) than red (238), so the later check for more green than red cannot pass on an
// unlit item.
TEST_F(KeypadPicture, ItemsShowTheirSymbolOverAPlainOrVoiceColouredBackground) {
    const COLORREF plain = DrawAndRead(Item(8), 3, 3);
    EXPECT_EQ(plain, RGB(238, 236, 228));
    // The quarter note's head sits below the middle of the place.
    EXPECT_TRUE(AnyInk()) << "the quarter note's symbol";
    // The voice is chosen before the item is switched on, as the lit background takes the colour
    // of the voice.
    KeypadClick(kKeypadFirstVoice + 1);
    KeypadClick(Item(8));
    const COLORREF lit = DrawAndRead(Item(8), 3, 3);
    EXPECT_NE(lit, plain);
    EXPECT_GT(GetGValue(lit), GetRValue(lit)) << "voice 2 is green";
    // A shaded item shows its background only.
    SelectKeypadLayout(2);
    DrawAndRead(Item(1), 0, 0);
    EXPECT_FALSE(AnyInk());
}

TEST_F(KeypadPicture, APaintOfTheKeypadBlitsEveryUsableSymbol) {
    // Invalidating and then updating makes the window paint at once, so the list read next is that
    // of a complete paint and not of an earlier partial one.
    InvalidateRect(g_hwndKeypad, nullptr, TRUE);
    UpdateWindow(g_hwndKeypad);
    const auto list = platform::testing::gdi::LastPaint(g_hwndKeypad);
    int symbols = 0;
    // The condition adds 1 for a blit with SRCAND and 0 for other operations. Seventeen items with
    // one such blit and Rest with two make the 19 expected below.
    for (const auto& p : list) symbols += p.op == "BitBlt" && p.rop == SRCAND;
    // Layout 0 has 18 usable items; Rest (128) draws two halves.
    EXPECT_EQ(symbols, 19) << platform::testing::gdi::Describe(list);
}

TEST_F(KeypadPicture, CodesWithoutAnImageDrawNoSymbol) {
    // Picture codes come from the tables and from score elements; a code past
    // both symbol sets draws its background only.
    for (int code : {200, 255, static_cast<int>(kCodeEmpty)}) {
        // Written into the live button through the reference, since DrawAndRead copies the button
        // from the keypad's array. The cast in the list above gives its entries one type, which
        // the loop's braces need.
        Button(Item(8)).picture = code;
        DrawAndRead(Item(8), 0, 0);
        EXPECT_FALSE(AnyInk()) << code;
    }
}

}  // namespace keypad_test
