/*
 * Keeps the on/off state of the note-entry keypad and turns clicks and keys into changes of that
 * state. State is held per item code in g_keypadItemOn, while the button arrays only show it for
 * the current layout, so SelectKeypadLayout can repaint a layout from the flags at any time.
 * KeypadKey translates a key into a button index and passes it to KeypadClick, which settles
 * exclusions between items, sets the flag and calls ChangeSelectedDurations. With a selection,
 * SyncKeypadToSelection then rebuilds the flags from the selected note or rest. Buttons must be
 * laid out before clicks or keys have an effect.
 */
#include "app/keypad.h"

#include <algorithm>
#include <array>

#include "app/globals.h"
#include "app/keypad_table.h"
#include "app/shell_settings.h"
#include "app/view_routing.h"
#include "render/render.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/message.h"
#include "unicode/utils/toolpane.h"

// Rows are layouts and columns are the positions 0..17 that LayoutKeypad places and KeypadKey maps
// keys to. Columns 0, 7 and 11 hold the same code in each row because KeypadClick handles those
// positions by index, not by code.
const uint8_t kKeypadLayoutCodes[kKeypadLayouts][kKeypadNarrowItems] = {
    {16, 6, 8, 7, 14, 13, 12, 81, 0, 3, 4, 80, 74, 2, 1, 29, 128, 5},
    {16, 87, 51, 52, 76, 54, 55, 81, 57, 56, 75, 80, 5, 59, 58, 73, 134, 18},
    {16, 60, 63, 18, 61, 62, 18, 81, 64, 65, 18, 80, 66, 67, 68, 18, 146, 18},
    {16, 6, 8, 7, 31, 32, 33, 81, 34, 35, 36, 80, 9, 37, 38, 18, 131, 39},
    {16, 40, 41, 18, 14, 13, 12, 81, 42, 43, 44, 80, 45, 46, 47, 18, 132, 48},
};

// Positions run row by row, 12 to a row, so position 13 is the second button of the second row.
const uint8_t kKeypadWideCodes[kKeypadWideItems] = {
    16, 6,   8, 7, 9, 34, 35, 36, 32, 33, 39, 131, 14, 13, 12,  40, 41, 42, 45, 18, 18, 18,
    54, 134, 4, 3, 0, 1,  2,  74, 57, 56, 5,  59,  58, 29, 128, 63, 61, 62, 18, 87, 73, 51,
};

namespace {

// Ties an item code to the group that decides which other items go off when it is chosen.
struct KeypadCodeGroup {
    uint8_t code;
    uint8_t group;
};
// Searched from the start by KeypadItemGroup, so the order of rows is free, but a code needs a row
// here to be usable: one without a row counts as unavailable and is shaded.
constexpr KeypadCodeGroup kKeypadCodeGroups[] = {
    {0, 1},  {1, 1},  {2, 1},  {3, 1},  {4, 1},   {5, 3},   {6, 0},   {7, 0},   {8, 0},
    {9, 0},  {12, 4}, {13, 4}, {14, 4}, {16, 8},  {18, 9},  {29, 0},  {31, 9},  {32, 0},
    {33, 0}, {34, 0}, {35, 0}, {36, 0}, {37, 9},  {38, 9},  {39, 0},  {40, 4},  {41, 4},
    {42, 4}, {43, 9}, {44, 9}, {45, 4}, {46, 9},  {47, 9},  {48, 9},  {51, 0},  {52, 9},
    {54, 1}, {55, 9}, {56, 1}, {57, 1}, {58, 3},  {59, 3},  {60, 9},  {61, 2},  {62, 2},
    {63, 2}, {64, 9}, {65, 9}, {66, 9}, {67, 9},  {68, 9},  {73, 0},  {74, 1},  {75, 9},
    {76, 9}, {80, 0}, {81, 0}, {87, 0}, {128, 0}, {131, 8}, {132, 4}, {134, 1}, {146, 9},
};

// Note values 0..8 (128th .. breve) as item codes.
constexpr uint8_t kKeypadValueCodes[9] = {56, 57, 74, 2, 1, 0, 3, 4, 54};
// Accidentals 1..7 as item codes.
constexpr uint8_t kKeypadAccidentalCodes[7] = {14, 13, 12, 40, 41, 42, 45};
// Bits 0..6 of a note's byte 3 as item codes.
constexpr uint8_t kKeypadArticulationBitCodes[7] = {6, 32, 7, 35, 36, 39, 34};
// The articulation items "Remove articulation" clears.
constexpr uint8_t kKeypadArticulationCodes[] = {6, 7, 8, 9, 32, 33, 34, 35, 36, 37, 38, 39};
// The marks that clear "Remove articulation".
constexpr uint8_t kKeypadMarksClearingRemoval[] = {6, 8, 7, 9, 32, 33, 34, 35, 36, 39};

// The value field of a chord has four bits and can reach 15; this bound keeps it inside the nine
// entries of kKeypadValueCodes.
constexpr int kKeypadBreveValue = 8;

bool KeypadIsOn(const ToolbarButton& b) {
    return b.state == kButtonOn;
}

// Codes outside the flag array are ignored, which lets callers pass -1 for "no item".
void KeypadSetFlag(int code, bool on) {
    if (code >= 0 && code < kKeypadItemFlags) g_keypadItemOn[code] = on ? 1 : 0;
}

bool KeypadFlag(int code) {
    return code >= 0 && code < kKeypadItemFlags && g_keypadItemOn[code] != 0;
}

// Goes over all codes rather than the visible buttons, so it also reaches items that are on in
// another layout.
void KeypadClearFlagsOfGroup(int group) {
    for (int code = 0; code < kKeypadItemFlags; ++code)
        if (KeypadItemGroup(code) == group) g_keypadItemOn[code] = 0;
}

// A selection is either one object or a list, so both have to be tested.
bool KeypadScoreHasSelection() {
    return g_selectedObject >= 0 || g_selectionCount > 0;
}

void KeypadRedrawKeypad() {
    if (IsRealHandle(g_hwndKeypad) && IsWindow(g_hwndKeypad))
        InvalidateRect(g_hwndKeypad, nullptr, FALSE);
}

// Recognises the two arrays by address. Another pointer gives 0, which makes AddKeypadButton
// refuse to write to it.
int KeypadCapacity(const ToolbarButton* buttons) {
    if (buttons == g_keypadNarrowButtons) return kKeypadNarrowButtons;
    if (buttons == g_keypadWideButtons) return kKeypadWideButtons;
    return 0;
}

// How many buttons of each array are laid out; 0 makes SelectKeypadLayout build the layout on
// first use.
int g_keypadNarrowCount = 0;
int g_keypadWideCount = 0;

int* KeypadCountOf(const ToolbarButton* buttons) {
    if (buttons == g_keypadNarrowButtons) return &g_keypadNarrowCount;
    if (buttons == g_keypadWideButtons) return &g_keypadWideCount;
    return nullptr;
}

// Uses the help ids AddKeypadButton gave, so it has to run before the counts are reset or the
// buttons are overwritten.
void KeypadRemoveTooltips(ToolbarButton* buttons, int count) {
    for (int i = 0; i < count; ++i)
        RemoveTooltipTool(ToolbarTooltip(g_hwndKeypad), g_hwndKeypad, buttons[i].helpId);
}

// Picture codes of the tabs, the voices and the layout toggle.
constexpr int kKeypadTabPicture = 256;
// The picture codes of tabs, voices and toggle lie above 255, so they cannot collide with item
// codes, which fit in a byte.
constexpr int kKeypadVoicePicture = 512;
constexpr int kKeypadTogglePicture = 517;

// The order of these calls fixes the button indexes: tabs, then voices, then the toggle, with the
// items added afterwards. KeypadClick and KeypadKey rely on it. In the wide form the tabs are
// still added, at y -100 outside the pane, so that the later indexes are the same in both forms.
void KeypadAddFixedButtons(ToolbarButton* buttons, int* count, bool wide) {
    for (int tab = 0; tab < kKeypadLayouts; ++tab) {
        if (wide)
            AddKeypadButton(buttons, count, 1 + 22 * tab, -100, 22, 25, kKeypadTabPicture + tab,
                            19);
        else
            AddKeypadButton(buttons, count, 6 + 20 * tab, 2, 20, 18, kKeypadTabPicture + tab, 19);
    }
    for (int voice = 0; voice < 4; ++voice) {
        if (wide)
            AddKeypadButton(buttons, count, 236 + 20 * voice, 93, 20, 18,
                            kKeypadVoicePicture + voice, 19);
        else
            AddKeypadButton(buttons, count, 6 + 20 * voice, 169, 20, 18,
                            kKeypadVoicePicture + voice, 19);
    }
    if (wide)
        AddKeypadButton(buttons, count, 327, 103, 9, 9, kKeypadTogglePicture, 19);
    else
        AddKeypadButton(buttons, count, 103, 180, 9, 9, kKeypadTogglePicture, 19);
}

// The tool table of a layout's items by position.
void KeypadFillKeyTable(int layout) {
    // Emptied first, because positions skipped below, such as those past the 18 narrow items after
    // a wide layout, would otherwise keep the tool of the previous layout.
    std::fill(std::begin(g_keypadKeyTable), std::end(g_keypadKeyTable), KeypadToolEntry{});
    const bool wide = layout == kWideKeypadLayout;
    const int items = wide ? kKeypadWideItems : kKeypadNarrowItems;
    for (int p = 0; p < items && p < kKeypadKeys; ++p) {
        const int code = wide ? kKeypadWideCodes[p] : kKeypadLayoutCodes[layout][p];
        if (KeypadItemGroup(code) != kGroupUnavailable)
            g_keypadKeyTable[p] = KeypadToolOfCode(code);
    }
}

// The first layout's tools until the keypad shows another.
struct KeypadKeyTableStart {
    // Runs during static initialisation. Its one instance is defined after g_keypadKeyTable, so
    // the table is initialised before this fills it.
    KeypadKeyTableStart() { KeypadFillKeyTable(0); }
};

// The element of an object of the last paint, or null when its table entry
// or stream does not hold a whole element.
const uint8_t* KeypadSelectedElement(int32_t object, int32_t* length) {
    if (object < 0 || object >= g_objectCount || object > kObjectTableEntries) return nullptr;
    const ScoreObjectRef& ref = g_objectTable[object];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    const int32_t streamLength = g_staffStreamLengths[ref.slot];
    if (ref.offset < 0 || ref.offset >= streamLength) return nullptr;
    const uint8_t* e = g_staffStreams[ref.slot] + ref.offset;
    const int32_t n = ScoreElementLength(e);
    // An element must end inside its stream: with length 100 and offset 96 only 4 bytes remain, so
    // an element of 5 is refused. The length is handed out only on success.
    if (n <= 0 || n > streamLength - ref.offset) return nullptr;
    *length = n;
    return e;
}

bool KeypadIsNoteOrRest(const uint8_t* e) {
    return e && (ElementKind(e[0]) == kElementChord || ElementKind(e[0]) == kElementRest);
}

// Dots 1..3 and mark values 1, 3..6 as item flags (mark 2 sets none).
void KeypadFlagDotsAndMark(int dots, int mark) {
    // The masks keep both indexes inside their tables, and the -1 entries fall through
    // KeypadSetFlag without effect.
    constexpr int kDotCodes[4] = {-1, kCodeDot, kCodeDoubleDot, kCodeTripleDot};
    constexpr int kMarkCodes[8] = {-1, kCodeFermata, -1, kCodeLongFermata, kCodeShortFermata,
                                   kCodeStaccato, kCodeStaccatissimo, -1};
    KeypadSetFlag(kDotCodes[dots & 3], true);
    KeypadSetFlag(kMarkCodes[mark & 7], true);
}

// Sets the item flags an element's fields stand for.
void KeypadFlagsFromElement(const uint8_t* e, int32_t length) {
    // Rests and chords pack their fields differently. A rest has its value in byte 0 and dots,
    // mark and voice in byte 1; a chord spreads them over bytes 1 to 4, followed by one byte per
    // head.
    const bool rest = ElementKind(e[0]) == kElementRest;
    if (rest) {
        // A multi-bar rest sets just its own flag; its other bits are not read as a note value or
        // dots.
        if (IsMultiBarRest(e)) {
            KeypadSetFlag(kCodeBarRest, true);
            return;
        }
        KeypadSetFlag(kCodeRest, true);
        // Three bits give 0..7, so a rest never lights the breve item.
        KeypadSetFlag(kKeypadValueCodes[(e[0] >> 4) & 7], true);
        if (length < 2) return;
        KeypadFlagDotsAndMark(e[1] & 3, (e[1] >> 2) & 7);
        return;
    }
    // Bytes 1 to 4 are read below, so a shorter chord sets no flags.
    if (length < 5) return;
    // For example, byte 1 = 0x54 gives value 5, item code 0, and dots 1.
    const int value = (e[1] >> 2) & 15;
    if (value <= kKeypadBreveValue) KeypadSetFlag(kKeypadValueCodes[value], true);
    KeypadFlagDotsAndMark(e[1] >> 6, e[2] >> 5);
    for (int bit = 0; bit < 7; ++bit)
        if (e[3] & (1 << bit)) KeypadSetFlag(kKeypadArticulationBitCodes[bit], true);
    // Bit 7 of byte 3 says that one of the two small-note items applies, and bit 2 of byte 4 says
    // which one.
    if (e[3] & 0x80) KeypadSetFlag((e[4] & 4) ? kCodeAppoggiatura : kCodeCue, true);
    if ((e[4] & 3) == 1) KeypadSetFlag(kCodeCrossHead, true);
    if ((e[4] & 3) == 2) KeypadSetFlag(kCodeDiamondHead, true);
    constexpr int kQuarterValue = 5;
    // The beam items are set only for values shorter than a quarter. One of the three is then on:
    // with bit 6 of byte 4 clear it is "no beam", whatever bit 7 holds.
    if (value < kQuarterValue) {
        if (e[4] & 0x40)
            KeypadSetFlag((e[4] & 0x80) ? kCodeStartBeam : kCodeMiddleBeam, true);
        else
            KeypadSetFlag(kCodeNoBeam, true);
    }
    // Heads past the element's end are not read.
    const int heads = std::min<int>(ChordHeadCount(e), length - 5);
    // When heads are selected, only those contribute accidentals; otherwise all heads do. With
    // three heads and only g_headSelection[1] set, just byte 6 is looked at. Several heads can
    // light several accidental items at once.
    bool anyHeadSelected = false;
    for (int h = 0; h < heads && h < kChordHeads; ++h) anyHeadSelected |= g_headSelection[h] != 0;
    for (int h = 0; h < heads; ++h) {
        if (anyHeadSelected && (h >= kChordHeads || !g_headSelection[h])) continue;
        // The top three bits hold 0..7, where 0 is no accidental, hence the shift by one into the
        // table.
        const int accidental = e[5 + h] >> 5;
        if (accidental >= 1) KeypadSetFlag(kKeypadAccidentalCodes[accidental - 1], true);
    }
}

// Gives voice 0..3, or 0 when the element is too short to hold the field. A chord with byte 4 =
// 0x10 is in voice 2.
int KeypadVoiceOfElement(const uint8_t* e, int32_t length) {
    if (ElementKind(e[0]) == kElementRest) return length >= 2 ? e[1] >> 6 : 0;
    return length >= 5 ? (e[4] >> 3) & 3 : 0;
}

// Presses a button for a moment, as a key press shows it.
void KeypadPressVisibly(ToolbarButton* buttons, int index) {
    // The old state is put back without a repaint. KeypadClick, which KeypadKey calls next,
    // repaints the button, and it must see the real state because it toggles on it.
    const uint16_t before = buttons[index].state;
    buttons[index].state = kButtonPressed;
    RedrawToolbarButton(g_hwndKeypad, buttons, index);
    buttons[index].state = before;
}

bool KeypadAnyHeadSelected() {
    for (uint8_t flag : g_headSelection)
        if (flag) return true;
    return false;
}

}  // namespace

ToolbarButton g_keypadNarrowButtons[kKeypadNarrowButtons];
ToolbarButton g_keypadWideButtons[kKeypadWideButtons];
// -1 until a layout is first selected; readers treat that as the first narrow layout.
int32_t g_keypadLayout = -1;
int32_t g_keypadVoice = -1;
// Indexed by item code, so an item stays on while its layout is hidden and shows as on in each
// layout that contains it.
uint8_t g_keypadItemOn[kKeypadItemFlags];
// 1 while the armed placement was started by a keypad key. Escape in KeypadKey cancels only such a
// placement, and the clear item does not call StartObjectPlacement while it is set.
uint8_t g_keypadPlacementByKey = 0;
KeypadToolEntry g_keypadKeyTable[kKeypadKeys];
namespace {
KeypadKeyTableStart Keypadg_keyTableStart;
}  // namespace

uint8_t KeypadItemGroup(int code) {
    for (const KeypadCodeGroup& row : kKeypadCodeGroups)
        if (row.code == code) return row.group;
    return kGroupUnavailable;
}

// Gives the tool and its parameter. The three tables are the same ones KeypadFlagsFromElement uses
// in the other direction, so changing an entry changes both what a button does and what a selected
// note lights. They share no codes, so the order of the loops does not matter. Code 57 gives
// duration 1 and code 12 accidental 3.
KeypadToolEntry KeypadToolOfCode(int code) {
    for (int v = 0; v < 9; ++v)
        if (kKeypadValueCodes[v] == code) return {kToolDuration, static_cast<uint8_t>(v)};
    for (int a = 0; a < 7; ++a)
        if (kKeypadAccidentalCodes[a] == code)
            return {kToolAccidental, static_cast<uint8_t>(a + 1)};
    for (int bit = 0; bit < 7; ++bit)
        if (kKeypadArticulationBitCodes[bit] == code)
            return {kToolArticulation, static_cast<uint8_t>(bit)};
    switch (code) {
        case kCodeDot:
            return {kToolDots, 1};
        case kCodeDoubleDot:
            return {kToolDots, 2};
        case kCodeTripleDot:
            return {kToolDots, 3};
        case kCodeFermata:
            return {kToolArticulationGroup, 1};
        case kCodeStaccato:
            return {kToolArticulationGroup, 5};
        case kCodeStaccatissimo:
            return {kToolArticulationGroup, 6};
        case kCodeRemoveArticulation:
            return {kToolRemoveArticulation, 0};
        // Parameter 0 is free for removal because the accidentals in the table start at 1.
        case kCodeRemoveAccidentals:
            return {kToolAccidental, 0};
        case kCodeCrossHead:
            return {kToolCrossHead, 0};
        case kCodeNoBeam:
            return {kToolBeam, 0};
        case kCodeMiddleBeam:
            return {kToolBeam, 1};
        case kCodeStartBeam:
            return {kToolBeam, 3};
        case kCodeAppoggiatura:
            return {kToolFlagToggle, 0};
        case kCodeCue:
            return {kToolFlagSettle, 0};
        case kCodeRest:
            return {kToolRest, 0};
        case kCodeBarRest:
            return {kToolBarRest, 0};
        case kCodeTie:
            return {kToolTie, 0};
        default:
            return {kToolNone, 0};
    }
}

// The array and count belong to the current g_keypadLayout, so fetch them again after the layout
// changes. count may be null.
ToolbarButton* KeypadButtons(int* count) {
    const bool wide = g_keypadLayout == kWideKeypadLayout;
    if (count) *count = wide ? g_keypadWideCount : g_keypadNarrowCount;
    return wide ? g_keypadWideButtons : g_keypadNarrowButtons;
}

// Appends one button and its tooltip. A null or negative count, a full array or an array that is
// not one of the keypad's two leaves everything unchanged.
void AddKeypadButton(ToolbarButton* buttons, int* count, int x, int y, int width, int height,
                     int picture, int face) {
    const int capacity = KeypadCapacity(buttons);
    if (!count || *count < 0 || *count >= capacity) return;
    ToolbarButton& b = buttons[*count];
    b = ToolbarButton{};
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    b.picture = picture;
    b.visible = 1;
    b.state = kButtonNormal;
    b.kind = 2;
    b.face = face;
    b.groupIndex = b.groupSize = 1;
    b.key = -1;
    // The help id is the button's index, which KeypadRemoveTooltips needs to take the tooltip away
    // again.
    b.helpId = static_cast<uint16_t>(*count);
    ++*count;
    AddTooltipTool(ToolbarTooltip(g_hwndKeypad), g_hwndKeypad, b.helpId,
                   RECT{b.x, b.y, b.x + b.width, b.y + b.height});
}

// Rebuilds one array from nothing. Tooltips of both arrays go first, since they share one window
// and number their ids from 0. The states set here are provisional: SelectKeypadLayout applies the
// flags, tabs and voice afterwards.
void LayoutKeypad(bool wide) {
    KeypadRemoveTooltips(g_keypadNarrowButtons, g_keypadNarrowCount);
    KeypadRemoveTooltips(g_keypadWideButtons, g_keypadWideCount);
    ToolbarButton* buttons = wide ? g_keypadWideButtons : g_keypadNarrowButtons;
    int* count = KeypadCountOf(buttons);
    *count = 0;
    KeypadAddFixedButtons(buttons, count, wide);
    if (wide) {
        for (int p = 0; p < kKeypadWideItems; ++p)
            AddKeypadButton(buttons, count, 28 * (p % 12), 28 * (p / 12), 28, 28,
                            kKeypadWideCodes[p], 19);
        return;
    }
    // Reads g_keypadLayout, so the caller has to set it first; -1 is taken as layout 0.
    const uint8_t* codes = kKeypadLayoutCodes[std::clamp(g_keypadLayout, 0, kKeypadLayouts - 1)];
    // Positions 0..11 form three rows of four below the tabs: position 5 lands at x 28, y 53.
    for (int p = 0; p < 12; ++p)
        AddKeypadButton(buttons, count, 28 * (p % 4), 25 + 28 * (p / 4), 28, 28, codes[p], 19);
    for (int p = 12; p < 15; ++p)
        AddKeypadButton(buttons, count, 28 * (p - 12), 109, 28, 28, codes[p], 19);
    // The last three positions break the grid: 15 is two rows high, 16 is two columns wide and 17
    // fills the cell beside it.
    AddKeypadButton(buttons, count, 84, 109, 28, 56, codes[15], 19);
    AddKeypadButton(buttons, count, 0, 137, 56, 28, codes[16], 19);
    AddKeypadButton(buttons, count, 56, 137, 28, 28, codes[17], 19);
}

// Shows a layout and brings every button in line with the stored flags and voice. It may be called
// for the layout already shown, which is how SyncKeypadToSelection refreshes the buttons. Layouts
// out of range are ignored.
void SelectKeypadLayout(int layout) {
    if (layout < 0 || layout > kWideKeypadLayout) return;
    const bool wide = layout == kWideKeypadLayout;
    const bool wasWide = g_keypadLayout == kWideKeypadLayout;
    const int laidOut = wide ? g_keypadWideCount : g_keypadNarrowCount;
    // Set before LayoutKeypad and KeypadButtons, both of which read it.
    g_keypadLayout = layout;
    // The narrow layouts share the same button rectangles, so going from one to another only
    // changes pictures and states. Resizing and rebuilding are needed just between narrow and
    // wide, or the first time.
    if (wide != wasWide || laidOut == 0) {
        if (IsRealHandle(g_hwndKeypad) && IsWindow(g_hwndKeypad)) {
            if (g_keypadPane.window == g_hwndKeypad)
                ToolPane_Resize(&g_keypadPane, wide ? 336 : 112, wide ? 112 : 189);
            if (g_translucentWindows && g_pSetLayeredWindowAttributes)
                g_pSetLayeredWindowAttributes(g_hwndKeypad, 0, wide ? 235 : 220, LWA_ALPHA);
        }
        LayoutKeypad(wide);
    }
    int count = 0;
    ToolbarButton* buttons = KeypadButtons(&count);
    // No tab is lit in the wide form.
    for (int tab = 0; tab < kKeypadLayouts && tab < count; ++tab)
        buttons[kKeypadFirstTab + tab].state = !wide && tab == layout ? kButtonOn : kButtonNormal;
    const int items = wide ? kKeypadWideItems : kKeypadNarrowItems;
    for (int p = 0; p < items && kKeypadFirstItem + p < count; ++p) {
        ToolbarButton& b = buttons[kKeypadFirstItem + p];
        const int code = wide ? kKeypadWideCodes[p] : kKeypadLayoutCodes[layout][p];
        b.picture = code;
        // Shaded buttons are refused by KeypadClick and swallowed by KeypadKey.
        if (KeypadItemGroup(code) == kGroupUnavailable) {
            b.state = kButtonShaded;
            b.face = 16;
        } else {
            b.face = 19;
            // Position 0 is a momentary button and is never shown as on.
            b.state = p != 0 && KeypadFlag(code) ? kButtonOn : kButtonNormal;
        }
    }
    KeypadFillKeyTable(layout);
    if (g_keypadVoice < 0) g_keypadVoice = 0;
    for (int voice = 0; voice < 4 && kKeypadFirstVoice + voice < count; ++voice)
        buttons[kKeypadFirstVoice + voice].state =
            voice == g_keypadVoice ? kButtonOn : kButtonNormal;
    KeypadRedrawKeypad();
}

// Moves the lit voice button and repaints only the two buttons concerned. It does not change
// g_currentVoice; KeypadClick does that itself.
void SetKeypadHighlight(int voice) {
    if (voice < 0 || voice > 3) return;
    int count = 0;
    ToolbarButton* buttons = KeypadButtons(&count);
    if (g_keypadVoice >= 0 && kKeypadFirstVoice + g_keypadVoice < count) {
        buttons[kKeypadFirstVoice + g_keypadVoice].state = kButtonNormal;
        RedrawToolbarButton(g_hwndKeypad, buttons, kKeypadFirstVoice + g_keypadVoice);
    }
    g_keypadVoice = voice;
    if (kKeypadFirstVoice + voice < count) {
        buttons[kKeypadFirstVoice + voice].state = kButtonOn;
        RedrawToolbarButton(g_hwndKeypad, buttons, kKeypadFirstVoice + voice);
    }
}

// Turns the item buttons off but leaves g_keypadItemOn alone, so selecting a layout would light
// them again. Position 0 is skipped.
void ClearKeypadHighlight() {
    int count = 0;
    ToolbarButton* buttons = KeypadButtons(&count);
    for (int i = kKeypadFirstItem + 1; i < count; ++i)
        if (KeypadIsOn(buttons[i])) {
            buttons[i].state = kButtonNormal;
            RedrawToolbarButton(g_hwndKeypad, buttons, i);
        }
}

// Flags are kept by code, so an item switched on in one layout counts for others that contain it:
// code 6 counts for the first and fourth narrow layouts and the wide one.
bool KeypadHasItemOn(int layout) {
    if (layout < 0 || layout > kWideKeypadLayout) return false;
    const bool wide = layout == kWideKeypadLayout;
    const int items = wide ? kKeypadWideItems : kKeypadNarrowItems;
    for (int p = 1; p < items; ++p) {
        const int code = wide ? kKeypadWideCodes[p] : kKeypadLayoutCodes[layout][p];
        if (KeypadItemGroup(code) != kGroupUnavailable && KeypadFlag(code)) return true;
    }
    return false;
}

// Rebuilds flags, voice and buttons from the score. Flags set by hand are dropped, also when
// nothing is selected; the voice then goes back to 0.
void SyncKeypadToSelection() {
    int count = 0;
    ToolbarButton* buttons = KeypadButtons(&count);
    for (int i = kKeypadFirstItem; i < count; ++i)
        if (KeypadIsOn(buttons[i])) buttons[i].state = kButtonNormal;
    std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
    const int layout = g_keypadLayout < 0 ? 0 : g_keypadLayout;
    if (!KeypadScoreHasSelection()) {
        g_keypadVoice = 0;
        SelectKeypadLayout(layout);
        return;
    }
    const uint8_t* element = nullptr;
    int32_t length = 0;
    if (g_selectionCount > 0) {
        std::array<int32_t, kMaxSelection> objects{};
        int n = 0;
        for (int i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
            if (g_selectionList[i] >= 0) objects[n++] = g_selectionList[i];
        // Sorted so that the note or rest with the lowest object index decides, not the one
        // selected first. Entries that are no note or rest, or cannot be resolved, are passed
        // over.
        std::sort(objects.begin(), objects.begin() + n);
        for (int i = 0; i < n && !element; ++i) {
            int32_t l = 0;
            const uint8_t* e = KeypadSelectedElement(objects[i], &l);
            if (KeypadIsNoteOrRest(e)) element = e, length = l;
        }
    } else {
        const uint8_t* e = KeypadSelectedElement(g_selectedObject, &length);
        if (KeypadIsNoteOrRest(e)) element = e;
    }
    // A selection without a note or rest leaves all flags off and the voice and layout as they
    // were.
    if (!element) return;
    g_keypadVoice = KeypadVoiceOfElement(element, length);
    KeypadFlagsFromElement(element, length);
    SelectKeypadLayout(layout);
}

// Handles a button by index, whether it was clicked or reached through KeypadKey. Tabs, layout
// keys, toggle and voices return early; the rest is for items.
void KeypadClick(int index) {
    int count = 0;
    ToolbarButton* buttons = KeypadButtons(&count);
    if (index < 0 || index >= count) return;
    const bool wide = g_keypadLayout == kWideKeypadLayout;
    if (index < kKeypadFirstVoice) {
        SelectKeypadLayout(index);
        return;
    }
    if (!wide && index == kKeypadFirstItem + 7) {  // "First keypad layout"
        SelectKeypadLayout(0);
        return;
    }
    if (!wide && index == kKeypadFirstItem + 11) {  // "Next keypad layout"
        // Wraps round: from layout 4 the next is (4 + 1) % 5 = 0.
        SelectKeypadLayout((std::max(g_keypadLayout, 0) + 1) % kKeypadLayouts);
        return;
    }
    if (index == kKeypadToggle) {
        SelectKeypadLayout(wide ? 0 : kWideKeypadLayout);
        g_useOwnKeypad = wide ? 0 : 1;
        SaveGeneralSettings();
        return;
    }
    if (index < kKeypadToggle) {
        const int voice = index - kKeypadFirstVoice;
        g_currentVoice = voice;
        SetKeypadHighlight(voice);
        KeypadRedrawKeypad();
        return;
    }

    ToolbarButton& clicked = buttons[index];
    if (clicked.state == kButtonShaded) return;
    const int position = index - kKeypadFirstItem;
    // An item button's picture is its code, so the steps below need not know which layout is
    // shown.
    const int code = clicked.picture;
    const int group = KeypadItemGroup(code);
    // Taken before any state changes; choosing an item that is on switches it off.
    const bool on = !KeypadIsOn(clicked);
    // Switches off the visible buttons that cannot stay on beside the clicked one. The range test
    // relies on the numeric order of the group constants from note values to accidentals. Items on
    // in hidden layouts are not reached here; the flag clearing further down deals with them.
    for (int i = kKeypadFirstItem; i < count; ++i) {
        if (i == index || !KeypadIsOn(buttons[i])) continue;
        const int other = KeypadItemGroup(buttons[i].picture);
        bool off = false;
        if (group == kGroupClearing)
            off = true;
        else if (group >= kGroupNoteValues && group <= kGroupAccidentals)
            off = other == group || other == kGroupClearing;
        else if (group == kGroupMarks)
            off = other == kGroupClearing;
        if (!off) continue;
        buttons[i].state = kButtonNormal;
        KeypadSetFlag(buttons[i].picture, false);
        RedrawToolbarButton(g_hwndKeypad, buttons, i);
    }

    if (position == 0) {
        clicked.state = kButtonOn;
        RedrawToolbarButton(g_hwndKeypad, buttons, index);
        // Holds up the user-interface thread for 50 ms so that the press can be seen.
        Sleep(50);
        clicked.state = kButtonNormal;
        RedrawToolbarButton(g_hwndKeypad, buttons, index);
        if (KeypadScoreHasSelection()) {
            if (!g_keypadPlacementByKey) StartObjectPlacement();
        } else {
            // Looked up before the array is wiped. An armed placement is dropped only if no flag
            // was still on at this point; otherwise this press just clears the flags.
            const bool anySet = std::any_of(std::begin(g_keypadItemOn), std::end(g_keypadItemOn),
                                            [](uint8_t f) { return f != 0; });
            std::fill(std::begin(g_keypadItemOn), std::end(g_keypadItemOn), 0);
            if (!anySet && g_placementArmed) {
                g_placementArmed = 0;
                g_keypadPlacementByKey = 0;
                UpdateScoreCursor();
            }
        }
    } else {
        if (group == kGroupNoteValues) {
            KeypadClearFlagsOfGroup(kGroupNoteValues);
            // A bar rest and a note value exclude each other, and a bar rest also excludes the
            // ordinary rest.
            KeypadSetFlag(kCodeBarRest, false);
            if (code == kCodeBarRest) KeypadSetFlag(kCodeRest, false);
        }
        // Removal and the marks exclude each other: a mark takes back the removal here, and
        // choosing the removal clears the marks further down.
        if (std::find(std::begin(kKeypadMarksClearingRemoval),
                      std::end(kKeypadMarksClearingRemoval),
                      code) != std::end(kKeypadMarksClearingRemoval))
            KeypadSetFlag(kCodeRemoveArticulation, false);
        if (group == kGroupBeams) KeypadClearFlagsOfGroup(kGroupBeams);
        if (group == kGroupDots) KeypadClearFlagsOfGroup(kGroupDots);
        if (group == kGroupAccidentals) KeypadClearFlagsOfGroup(kGroupAccidentals);
        if (code == kCodeRemoveArticulation)
            for (uint8_t mark : kKeypadArticulationCodes) KeypadSetFlag(mark, false);
        clicked.state = on ? kButtonOn : kButtonNormal;
        // Has to follow the group clearing above, which would otherwise wipe the flag just set.
        KeypadSetFlag(code, on);
        RedrawToolbarButton(g_hwndKeypad, buttons, index);
        // Both values are taken before ChangeSelectedDurations, so the decision after it rests on
        // the selection and tool table as they were at the click.
        const bool selected = KeypadScoreHasSelection();
        const bool hasTool = position < kKeypadKeys && g_keypadKeyTable[position].tool != kToolNone;
        ChangeSelectedDurations(position);
        if (selected && hasTool) ClearKeypadHighlight();
    }
    // With a selection the buttons end up showing what the element now holds, not merely what was
    // clicked.
    if (KeypadScoreHasSelection()) SyncKeypadToSelection();
    KeypadRedrawKeypad();
}

// Returns true when the keypad has used the key, and false when the caller should go on with it.
// Disabled items still count as used, so their keys do not fall through to the view.
bool KeypadKey(UINT virtualKey, LPARAM flags) {
    int count = 0;
    ToolbarButton* buttons = KeypadButtons(&count);
    // Without its pane (no score window) the keys are the view's.
    if (count == 0 || !IsRealHandle(g_hwndKeypad) || !IsWindow(g_hwndKeypad)) return false;
    const bool wide = g_keypadLayout == kWideKeypadLayout;
    // Bit 24 of the key message marks an extended key and bit 29 that Alt is down.
    const bool extended = (flags & (LPARAM(1) << 24)) != 0;
    const bool alt = (flags & (LPARAM(1) << 29)) != 0 || GetKeyState(VK_MENU) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;

    if (virtualKey == VK_ESCAPE) {
        // A placement not started by a keypad key, or a drag in progress, keeps Escape for itself.
        const bool placing = g_placementArmed && !g_keypadPlacementByKey;
        if (placing || g_dragActive.load() != 0) return false;
        if (g_placementArmed && g_keypadPlacementByKey) {
            g_placementArmed = 0;
            g_keypadPlacementByKey = 0;
            UpdateScoreCursor();
        } else {
            // The area is invalidated while the selection still exists, then the selection is
            // cleared.
            InvalidateSelectionArea();
            ClearSelection();
            InvalidateInsertObjectArea(g_insertBox[0], g_insertBox[2], g_insertBox[1],
                                       g_insertBox[3]);
            if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView))
                InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        }
        SyncKeypadToSelection();
        return true;
    }

    int index = -1;
    // Tested before the wide check, so Alt+1 to Alt+4 choose a voice in both forms; the wide form
    // takes no other keys apart from Escape.
    if (alt && virtualKey >= '1' && virtualKey <= '4') {
        index = kKeypadFirstVoice + static_cast<int>(virtualKey - '1');
    } else if (wide) {
        return false;
    } else if (virtualKey >= VK_F7 && virtualKey <= VK_F12) {
        // F7 to F11 select tabs 0 to 4; F12 would give 5 and is held at 4.
        index = kKeypadFirstTab + std::min<int>(virtualKey - VK_F7, 4);
    } else if (virtualKey == VK_NUMLOCK) {
        // Num Lock and the keypad's Enter carry the extended bit, so they have to be handled
        // before the test below.
        index = kKeypadFirstItem;
    } else if (virtualKey == VK_RETURN) {
        index = kKeypadFirstItem + 15;
    } else if (!extended || virtualKey == VK_DIVIDE) {
        // The numeric keypad with or without Num Lock; the divide key always
        // carries the extended bit.
        int position = -1;
        // With Num Lock off the numeric keys send Home, arrows and the like without the extended
        // bit, while the separate navigation keys set it. Home on the numeric keypad is therefore
        // position 4, and the separate Home key is left to the view.
        switch (virtualKey) {
            case VK_DIVIDE:
                position = 1;
                break;
            case VK_MULTIPLY:
                position = 2;
                break;
            case VK_SUBTRACT:
                position = 3;
                break;
            case VK_NUMPAD7:
            case VK_HOME:
                position = 4;
                break;
            case VK_NUMPAD8:
            case VK_UP:
                position = 5;
                break;
            case VK_NUMPAD9:
            case VK_PRIOR:
                position = 6;
                break;
            case VK_ADD:
                // Plus goes to the next layout, Shift+plus to the first.
                position = shift ? 7 : 11;
                break;
            case VK_NUMPAD4:
            case VK_LEFT:
                position = 8;
                break;
            case VK_NUMPAD5:
            case VK_CLEAR:
                position = 9;
                break;
            case VK_NUMPAD6:
            case VK_RIGHT:
                position = 10;
                break;
            case VK_NUMPAD1:
            case VK_END:
                position = 12;
                break;
            case VK_NUMPAD2:
            case VK_DOWN:
                position = 13;
                break;
            case VK_NUMPAD3:
            case VK_NEXT:
                position = 14;
                break;
            case VK_NUMPAD0:
            case VK_INSERT:
                position = 16;
                break;
            case VK_DECIMAL:
            case VK_DELETE:
                position = 17;
                break;
            default:
                break;
        }
        if (position >= 0) index = kKeypadFirstItem + position;
    }
    if (index < 0 || index >= count) return false;
    ToolbarButton& b = buttons[index];
    if (b.state == kButtonShaded) return true;
    // While heads are selected, repeating the key of an item that is already on is swallowed
    // rather than toggling it off. A mouse click goes straight to KeypadClick and does toggle.
    if (index >= kKeypadFirstItem && KeypadIsOn(b) && KeypadAnyHeadSelected() &&
        KeypadScoreHasSelection())
        return true;
    KeypadPressVisibly(buttons, index);
    const uint8_t armedBefore = g_placementArmed;
    KeypadClick(index);
    // Marks only a placement that this key armed, not one that was already running.
    if (g_placementArmed && !armedBefore) g_keypadPlacementByKey = 1;
    return true;
}

// buffer must hold 64 characters. It is left as an empty string when the button has no text.
void KeypadTooltipText(WCHAR* buffer, int index) {
    constexpr int kCapacity = 64;
    if (!buffer) return;
    buffer[0] = 0;
    int count = 0;
    const ToolbarButton* buttons = KeypadButtons(&count);
    if (index < 0 || index >= count) return;
    constexpr UINT kFirstText = 51000;
    if (index < kKeypadFirstItem) {
        LoadLibraryText(kFirstText + index, buffer, kCapacity);
        return;
    }
    const int code = buttons[index].picture;
    if (KeypadItemGroup(code) == kGroupUnavailable || code == kCodeEmpty || code == kCodeWideEmpty)
        return;
    int layout = -1, position = -1;
    // Texts are numbered by narrow layout and position, so a wide button borrows the text of the
    // first narrow layout with the same code. Code 34 is found in layout 3 at position 8 and gets
    // text 51010 + 60 + 10 + 8 = 51088. A code found in no narrow layout has no text.
    if (g_keypadLayout == kWideKeypadLayout) {
        for (int l = 0; l < kKeypadLayouts && layout < 0; ++l)
            for (int p = 0; p < kKeypadNarrowItems; ++p)
                if (kKeypadLayoutCodes[l][p] == code) {
                    layout = l, position = p;
                    break;
                }
    } else {
        layout = std::max(g_keypadLayout, 0);
        position = index - kKeypadFirstItem;
    }
    if (layout < 0) return;
    LoadLibraryText(51010 + 20 * layout + 10 + position, buffer, kCapacity);
    if (std::u16string_view(buffer) == u"Unused") buffer[0] = 0;
}
