// The Text, Chord Symbol & Diagram and Find and replace dialogs.
#include <algorithm>
#include <cstring>

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/notation_dialogs.h"
#include "platform/win32.h"
#include "render/drawing/primitives.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/find_replace.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "score/tables/tempo_words.h"
#include "score/text/text_items.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

// Runs three modal dialogs that edit the text, the chord symbol and the fret diagram of the
// score's insert object, or drive a search over the score. Opening a dialog decodes the element's
// bytes or the remembered globals into controls, and OK reads the controls back, packs them and
// hands the element on for placement. Text passes through a token form on its way to the field and
// back, so musical symbols can be typed. The fret diagram lives in g_chordDiagram while its dialog
// is open: clicks and the scroll bar change it, painting reads it and OK encodes it.
WCHAR g_findText[kFindTextChars] = u"";
WCHAR g_replaceText[kFindTextChars] = u"";
FretDiagram g_chordDiagram;

namespace notation_text_dialogs_detail {

constexpr int kTokenCount = 7;
// Symbol 1 is string 11901 and symbol 7 is 11907, so the string order is tied to the character
// codes stored in scores.
constexpr UINT kFirstToken = 11901;
// Staff styles (list rows 0-8), then page styles (rows 10-15).
constexpr int32_t kStaffStyles[9] = {21, 22, 23, 1, 4, 0, 9, 10, 12};
// Each position must match the string the list shows: entry 0 goes with string 550 and entry 5
// with 555, just as the staff styles go with 500 to 508.
constexpr int32_t kPageStyles[6] = {5, 25, 6, 7, 8, 17};
constexpr int kSeparatorRow = 9;
constexpr int kFirstPageRow = 10;

// These codes are also the upper five bits of a text item's first byte, which OpenText shifts down
// to find the style. They are stored values, so renumbering one would change what existing scores
// mean.
enum : int32_t {
    kStyleMiscellaneous = 0,
    kStyleLyrics = 1,
    kStyleRehearsal = 4,
    kStyleTitle = 5,
    kStyleComposer = 6,
    kStyleLyricist = 7,
    kStyleCopyright = 8,
    kStyleCoda = 9,
    kStyleSegno = 10,
    kStyleRepeatEnding = 12,
    kStylePageMiscellaneous = 17,
    kStyleExpression = 21,
    kStyleTechnique = 22,
    kStyleTempo = 23,
    kStyleSubtitle = 25,
};

// The symbol must be 1 to 7. The strings come from the library, so the token a user types is
// whatever that text says.
std::u16string Token(int symbol) {
    WCHAR text[32] = {};
    LoadLibraryText(kFirstToken + static_cast<UINT>(symbol - 1), text, 32);
    return text;
}

// Lowers A to Z only; accented and other letters pass unchanged and so match only themselves.
char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Folded(const std::u16string& text) {
    std::u16string folded = text;
    for (char16_t& c : folded) c = Fold(c);
    return folded;
}

// Only the text is folded, so word must be given in lower case or it can never match. It is a
// plain substring search: "to" is also found inside a longer word.
bool Contains(const std::u16string& text, const char16_t* word) {
    return Folded(text).find(word) != std::u16string::npos;
}

std::u16string LoadText(UINT id) {
    WCHAR text[256] = {};
    LoadLibraryText(id, text, 256);
    return text;
}

std::u16string Number(int32_t value) {
    WCHAR text[16];
    FormatText(text, 16, u"%d", value);
    return text;
}

// The window may already be gone or not yet created, so both the handle and the window are tested.
// FALSE leaves the background unerased.
void RepaintScoreAfterTextDialog() {
    if (IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}

void AddStringItem(HWND dialog, int control, UINT id) {
    const std::u16string text = LoadText(id);
    UniSendDlgItemMessage(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// With no selection CB_GETCURSEL gives CB_ERR, which becomes row 0, so callers can use the result
// as a list index without a test.
int ComboRow(HWND dialog, int control) {
    const LRESULT row = SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
    return row == CB_ERR ? 0 : static_cast<int>(row);
}

// Reads at most capacity characters; the extra element holds the terminator. The string is then
// cut to the length really read, since otherwise it would carry the zero padding along.
std::u16string FieldText(HWND dialog, int control, int capacity) {
    std::u16string text(static_cast<size_t>(capacity) + 1, u'\0');
    UniGetDlgItemText(dialog, control, text.data(), capacity + 1);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// ---- Text

int StyleRow(int32_t code) {
    for (int row = 0; row < 9; ++row)
        if (kStaffStyles[row] == code) return row;
    for (int row = 0; row < 6; ++row)
        if (kPageStyles[row] == code) return kFirstPageRow + row;
    return IsPlainTextStyle(code) ? 0 : kFirstPageRow;
}

std::u16string ExpressionEffect(const std::u16string& text) {
    int32_t kind = 0, value = 0;
    if (!FindTempoWord(text.c_str(), &kind, &value)) return LoadText(10152);
    switch (kind) {
        case kTempoWordDynamic:
            return u"Changes velocity/volume to " + Number(value) + u"%";
        case kTempoWordVolumeChange:
            // The sign picks the verb and the number is printed without it: -20 reads "Decreases
            // velocity/volume by 20%".
            return (value < 0 ? u"Decreases velocity/volume by "
                              : u"Increases velocity/volume by ") +
                   Number(value < 0 ? -value : value) + u"%";
        case kTempoWordHairpin:
            return u"Slides velocity/volume to 100%";
        case kTempoWordNoteLength:
            return u"Changes note durations to " + Number(value) + u"%";
        case kTempoWordInstrument:
            // -1 stands for the default instrument and must be caught first, as the name lookup
            // below takes the value plus one.
            if (value == -1) return u"Changes instrument to default";
            return std::u16string(u"Changes instrument to ") + GetGeneralMidiInstrument(value + 1);
        default:
            return LoadText(10152);
    }
}

std::u16string TempoEffect(const std::u16string& text) {
    int32_t value = 0, beat = 0;
    if (ParseMetronomeMark(text.c_str(), &value, &beat)) {
        // Quarter notes are the unit for any beat code without a case below.
        const char16_t* unit = u" quarter notes/min";
        switch (beat) {
            case 1:
                unit = u" half notes/min";
                break;
            case 3:
                unit = u" eighth notes/min";
                break;
            case 7:
                unit = u" dotted whole notes/min";
                break;
            case 8:
                unit = u" dotted half notes/min";
                break;
            case 9:
                unit = u" dotted quarter notes/min";
                break;
            default:
                break;
        }
        return u"Changes tempo to " + Number(value) + unit;
    }
    int32_t kind = 0;
    if (FindTempoWord(text.c_str(), &kind, &value)) {
        if (kind == kTempoWordTempo)
            return u"Changes tempo to " + Number(value) + u" quarter notes/min";
        if (kind == kTempoWordTempoChange) return u"Scales tempo to " + Number(value) + u"%";
    }
    return LoadText(10151);
}

// Chooses the explanation by style first, so the same words can read differently under two styles.
// The text must already have its tokens turned into symbols, as TextEffectText does.
std::u16string Effect(int32_t style, const std::u16string& text) {
    switch (style) {
        case kStyleLyrics:
            return LoadText(10153);
        case kStyleCoda:
            return LoadText(Contains(text, u"to") ? 10678 : 10680);
        case kStyleSegno:
            if (text.empty()) return LoadText(10681);
            // The order of these tests decides the result. "D.S. al Coda" stops here; "Fine" alone
            // matches the exact test and gives 10697, while "D.S. al fine" fails that one and
            // gives 10683. Swapping the two "fine" tests would make 10697 unreachable.
            if (Contains(text, u"coda")) return LoadText(10682);
            if (Folded(text) == u"fine") return LoadText(10697);
            if (Contains(text, u"fine")) return LoadText(10683);
            return LoadText(10684);
        case kStyleRepeatEnding: {
            std::u16string line = LoadText(10679);
            int32_t numbers[8] = {};
            const int count = Text_ParseNumbers(text.c_str(), numbers);
            const std::u16string separator = LoadText(10192);
            // The separator goes before each number but the first, so 1 and 2 are joined by it
            // once; with no numbers the line is just string 10679.
            for (int i = 0; i < count; ++i) line += (i ? separator : u"") + Number(numbers[i]);
            return line;
        }
        case kStyleExpression:
            return ExpressionEffect(text);
        case kStyleMiscellaneous:
        case kStyleRehearsal:
        case kStyleTechnique:
            return LoadText(10152);
        case kStyleTempo:
            return TempoEffect(text);
        case kStyleTitle:
            return LoadText(10162);
        case kStyleSubtitle:
        case kStyleComposer:
        case kStyleLyricist:
        case kStylePageMiscellaneous:
            return LoadText(10161);
        case kStyleCopyright:
            return LoadText(10154);
        default:
            return LoadText(10151);
    }
}

// The reverse of StyleRow. TextStyleCode has to number the rows as the list filled in OpenText
// does, separator included.
int32_t ChosenStyleCode(HWND dialog) {
    return TextStyleCode(ComboRow(dialog, 1036));
}

// Works from the live contents of the controls, so it must run after any change to the style row
// or the field.
void UpdateExplanation(HWND dialog) {
    const std::u16string text = FieldText(dialog, 1027, kTextItemChars);
    WCHAR line[256] = {};
    TextEffectText(ChosenStyleCode(dialog), text.c_str(), line, 256);
    UniSetDlgItemText(dialog, 1138, line);
}

void OpenText(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    // Each picture button has the same number as its icon, so one id serves for both.
    static const UINT kPictures[4] = {1325, 1326, 1327, 1328};
    for (const UINT id : kPictures) {
        const HANDLE icon =
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
        if (icon)
            SendDlgItemMessageW(dialog, static_cast<int>(id), BM_SETIMAGE, IMAGE_ICON,
                                reinterpret_cast<LPARAM>(icon));
    }
    // The order of adding fixes the row numbers: 0 to 8 staff styles, 9 the separator, 10 to 15
    // page styles. StyleRow and kSeparatorRow rely on it.
    for (UINT id = 500; id <= 508; ++id) AddStringItem(dialog, 1036, id);
    UniSendDlgItemMessage(dialog, 1036, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"---"));
    for (UINT id = 550; id <= 555; ++id) AddStringItem(dialog, 1036, id);
    int32_t code = 0;
    // The low three bits hold the element kind and the rest the style, so the byte counts as a
    // style only when the kind is an item. Without such an element, code 0 selects the row of the
    // miscellaneous style.
    if (g_insertObject && ElementKind(g_insertObject[0]) == kElementItem)
        code = g_insertObject[0] >> 3;
    SendDlgItemMessageW(dialog, 1036, CB_SETCURSEL, static_cast<WPARAM>(StyleRow(code)), 0);
    // The field and the style row must both be set before the explanation is worked out from them.
    FillTextField(dialog);
    UpdateExplanation(dialog);
    if (g_placementArmed) ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
}

// Buttons 1325, 1326 and 1328 insert one token; 1327 inserts two, symbol 4 followed by symbol 7.
void InsertToken(HWND dialog, int button) {
    std::u16string tokens;
    switch (button) {
        case 1325:
            tokens = Token(3);
            break;
        case 1326:
            tokens = Token(4);
            break;
        case 1327:
            tokens = Token(4) + Token(7);
            break;
        default:
            tokens = Token(5);
            break;
    }
    const HWND field = GetDlgItem(dialog, 1027);
    // Replaces the selection, or inserts at the caret when nothing is selected; TRUE lets the user
    // undo it. The edit control then reports EN_CHANGE, which refreshes the explanation.
    UniSendMessage(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(tokens.c_str()));
    SetFocus(field);
}

// ---- Chord Symbol & Diagram

int32_t ChordPayload() {
    return ItemPayloadOffset(g_scoreFormatVersion);
}

// The gate for every read and write of chord bytes here. Besides the type bytes it demands the
// exact length for the score's format version, so the fixed offsets used afterwards are not
// applied to a shorter or longer element.
bool IsChordItem(const uint8_t* element) {
    if (!element || element[0] != (14 << 3 | kElementItem) || element[1] != 7) return false;
    return ScoreElementLength(element) == ChordPayload() + 7;
}

// The symbol box governs the three lists, the diagram box the fret area and its scroll bar. The
// area is redrawn as well because its lines turn grey when the diagram is off.
void EnableChordControls(HWND dialog) {
    const bool symbol = IsDlgButtonChecked(dialog, 1220) == BST_CHECKED;
    const bool diagram = IsDlgButtonChecked(dialog, 1219) == BST_CHECKED;
    for (const int id : {1222, 1037, 1038}) EnableWindow(GetDlgItem(dialog, id), symbol);
    EnableWindow(GetDlgItem(dialog, 1221), diagram);
    EnableWindow(GetDlgItem(dialog, 1223), diagram);
    InvalidateRect(GetDlgItem(dialog, 1221), nullptr, FALSE);
}

void RedrawDiagram(HWND dialog) {
    InvalidateRect(GetDlgItem(dialog, 1221), nullptr, FALSE);
}

void OpenChord(HWND dialog) {
    PlaceDialogAtCursor(dialog);
    // The row number is the stored value: 17 strings for root and bass (0 to 16) and 49 for
    // quality (0 to 48). Reordering the strings would change the meaning of stored chords.
    for (UINT id = 12000; id <= 12016; ++id) {
        AddStringItem(dialog, 1222, id);
        AddStringItem(dialog, 1038, id);
    }
    for (UINT id = 12100; id <= 12148; ++id) AddStringItem(dialog, 1037, id);
    ChordSymbolFields fields;
    const bool chord = ReadChordSymbol(g_insertObject, &fields);
    bool diagramShown = false;
    // Cleared first, because the global still holds the diagram of the previous run and a failed
    // decode would otherwise show it.
    g_chordDiagram = FretDiagram{};
    if (chord) {
        // The diagram has its own show bit, separate from the symbol's, so either can be shown
        // without the other.
        diagramShown = (g_insertObject[ChordPayload() + 2] & 1) != 0;
        ChordDiagram decoded{};
        if (DecodeChordDiagram(g_insertObject, &decoded)) {
            g_chordDiagram.baseFret = decoded.firstFret;
            std::memcpy(g_chordDiagram.strings, decoded.strings, 6);
        }
    } else {
        fields = ChordSymbolFields{};
        fields.shown = true;
    }
    SendDlgItemMessageW(dialog, 1222, CB_SETCURSEL, static_cast<WPARAM>(fields.root), 0);
    SendDlgItemMessageW(dialog, 1037, CB_SETCURSEL, static_cast<WPARAM>(fields.quality), 0);
    SendDlgItemMessageW(dialog, 1038, CB_SETCURSEL, static_cast<WPARAM>(fields.bass), 0);
    CheckDlgButton(dialog, 1220, fields.shown ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, 1219, diagramShown ? BST_CHECKED : BST_UNCHECKED);
    // The range matches the limits that the WM_VSCROLL handler enforces on baseFret.
    SetScrollRange(GetDlgItem(dialog, 1223), SB_CTL, 0, 15, FALSE);
    EnableChordControls(dialog);
    // The root list is disabled when the symbol is off and could not take the focus, so OK gets it
    // instead.
    SetFocus(GetDlgItem(dialog, fields.shown ? 1222 : IDOK));
    if (g_placementArmed) ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
}

// At least one of the two boxes stays checked: clearing the last one sets that same box again. The
// controls are then enabled to match the final state.
void ChordBoxClicked(HWND dialog, int box) {
    if (IsDlgButtonChecked(dialog, 1219) != BST_CHECKED &&
        IsDlgButtonChecked(dialog, 1220) != BST_CHECKED)
        CheckDlgButton(dialog, box, BST_CHECKED);
    EnableChordControls(dialog);
}

void ChordDiagramPress(HWND dialog, LPARAM lParam) {
    if (IsDlgButtonChecked(dialog, 1219) != BST_CHECKED) return;
    const HWND area = GetDlgItem(dialog, 1221);
    RECT box{};
    GetWindowRect(area, &box);
    // The coordinates are signed 16-bit values. Without the cast to short, a negative position
    // would turn into a large positive one.
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // The press arrives in the dialog's client coordinates while the area's box is in screen
    // coordinates, so the point is converted before comparing. FretDiagramClick then gets it
    // relative to the area's corner.
    ClientToScreen(dialog, &at);
    if (at.x < box.left || at.x >= box.right || at.y < box.top || at.y >= box.bottom) return;
    if (FretDiagramClick(&g_chordDiagram, box.right - box.left, box.bottom - box.top,
                         at.x - box.left, at.y - box.top))
        RedrawDiagram(dialog);
}

// Writes the symbol fields and then the diagram into the insert object, and only then places it,
// so the placement works with the finished bytes. An insert object that is not a chord item is
// left alone.
void ApplyChord(HWND dialog) {
    if (!IsChordItem(g_insertObject)) return;
    ChordSymbolFields fields;
    fields.root = ComboRow(dialog, 1222);
    fields.quality = ComboRow(dialog, 1037);
    fields.bass = ComboRow(dialog, 1038);
    fields.shown = IsDlgButtonChecked(dialog, 1220) == BST_CHECKED;
    WriteChordSymbol(g_insertObject, fields);
    ChordDiagram diagram{};
    diagram.firstFret = g_chordDiagram.baseFret;
    std::memcpy(diagram.strings, g_chordDiagram.strings, 6);
    EncodeChordDiagram(g_insertObject, IsDlgButtonChecked(dialog, 1219) == BST_CHECKED, diagram);
    PlaceInsertObject(!g_placementArmed, false, true, true, true);
    RepaintScoreAfterTextDialog();
}

// The diagram's geometry in an area of width x height pixels: spacing,
// the left string's x and the top of the open/muted row (the fret lines
// start one spacing below it).
struct Grid {
    int spacing, left, top;
};
Grid GridOf(int width, int height) {
    Grid grid{};
    // At least 1, since FretDiagramClick divides by the spacing. A height of 96 gives 13.
    grid.spacing = std::max(1, height * 13 / 96);
    // Centres the diagram but keeps at least one spacing to its left, so that marks on the first
    // string are not cut off. A width of 120 with spacing 13 gives 29 / 2 + 6 = 20.
    grid.left = std::max(grid.spacing, (width - 7 * grid.spacing) / 2 + grid.spacing / 2);
    grid.top = (height - 6 * grid.spacing) / 2;
    return grid;
}

// ---- Find and replace

void FillFindStyles(HWND dialog, int control, UINT first) {
    AddStringItem(dialog, control, first);
    UniSendDlgItemMessage(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"---"));
    for (UINT id = 500; id <= 508; ++id) AddStringItem(dialog, control, id);
    UniSendDlgItemMessage(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"---"));
    for (UINT id = 550; id <= 555; ++id) AddStringItem(dialog, control, id);
}

// A remembered row that is a separator or lies outside the list falls back to row 0.
int FindRow(int32_t remembered) {
    return remembered == 1 || remembered == 11 || remembered < 0 || remembered > 17 ? 0
                                                                                    : remembered;
}

void OpenFind(HWND dialog) {
    CentreOnFrame(dialog);
    FillFindStyles(dialog, 1319, 598);
    FillFindStyles(dialog, 1321, 599);
    SendDlgItemMessageW(dialog, 1319, CB_SETCURSEL, static_cast<WPARAM>(FindRow(g_findStyleIndex)),
                        0);
    SendDlgItemMessageW(dialog, 1321, CB_SETCURSEL,
                        static_cast<WPARAM>(FindRow(g_replaceStyleIndex)), 0);
    UniSetDlgItemText(dialog, 1320, g_findText);
    UniSetDlgItemText(dialog, 1322, g_replaceText);
    CheckDlgButton(dialog, 1327, g_findMatchCase ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, 1328, g_findWholeWords ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(dialog, kFindReplaceButton), FALSE);
    const HWND field = GetDlgItem(dialog, 1320);
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
}

// Everything is copied to the globals before the search starts, since the styles and options reach
// it only that way; the two texts are passed along as well. The same copy fills the dialog when it
// is next opened.
void RunFindButton(HWND dialog, int button) {
    g_findStyleIndex = ComboRow(dialog, 1319);
    g_replaceStyleIndex = ComboRow(dialog, 1321);
    UniGetDlgItemText(dialog, 1320, g_findText, kFindTextChars);
    UniGetDlgItemText(dialog, 1322, g_replaceText, kFindTextChars);
    g_findMatchCase = IsDlgButtonChecked(dialog, 1327) == BST_CHECKED;
    g_findWholeWords = IsDlgButtonChecked(dialog, 1328) == BST_CHECKED;
    RunFindReplace(dialog, button, g_findText, g_replaceText);
}

// Passes IDCANCEL to the search before the dialog ends, while its window still exists. The fields
// are not read again, so the texts are those of the last button press.
void CloseFind(HWND dialog) {
    RunFindReplace(dialog, IDCANCEL, g_findText, g_replaceText);
    RepaintScoreAfterTextDialog();
    EndDialog(dialog, 1);
}

}  // namespace notation_text_dialogs_detail

using namespace notation_text_dialogs_detail;

std::u16string SymbolsToTokens(const std::u16string& words) {
    std::u16string out;
    for (const char16_t c : words) {
        if (c >= 1 && c <= kTokenCount)
            out += Token(c);
        else
            out += c;
    }
    return out;
}

// Goes through the text once and replaces each token it meets, so "a<DOTTED>b" becomes a,
// character 7, b. A "<" that starts no token is copied as it stands.
std::u16string TokensToSymbols(const std::u16string& text) {
    std::u16string tokens[kTokenCount];
    for (int i = 0; i < kTokenCount; ++i) tokens[i] = Folded(Token(i + 1));
    std::u16string out;
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == u'<') {
            for (int i = 0; i < kTokenCount && !replaced; ++i) {
                const std::u16string& token = tokens[i];
                // An empty token has to be skipped: it would match everywhere and, with a length
                // of 0, add a symbol without consuming any text. Near the end substr returns a
                // shorter piece, which simply does not match.
                if (token.empty() || Folded(text.substr(at, token.size())) != token) continue;
                out += static_cast<char16_t>(i + 1);
                at += token.size();
                replaced = true;
            }
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

std::u16string TextFieldFromItem(const std::u16string& stored, TextFormat* format) {
    *format = TextFormat{};
    // Symbols must become tokens first, because their codes 1 to 7 are control characters that the
    // second loop would drop.
    const std::u16string tokens = SymbolsToTokens(stored);
    size_t at = 0;
    // Format characters count only in the leading run, in any order and repeated or not. The first
    // other character ends the run, and a format code after it is removed without setting a flag.
    for (; at < tokens.size(); ++at) {
        const char16_t c = tokens[at];
        if (c == 126)
            format->hidden = true;
        else if (c == 13)
            format->bold = true;
        else if (c == 15)
            format->italic = true;
        else if (c == 17)
            format->underline = true;
        else if (c != 8)
            break;
    }
    std::u16string field;
    for (; at < tokens.size(); ++at) {
        const char16_t c = tokens[at];
        // 126 is the hidden mark, so a tilde inside the words is dropped here too.
        if (c <= 31 || (c >= 126 && c <= 159)) continue;
        field += c;
    }
    return field;
}

std::u16string TextItemFromField(const std::u16string& field, const TextFormat& format) {
    std::u16string stored;
    if (format.hidden) stored += char16_t{126};
    if (format.bold) stored += char16_t{13};
    if (format.italic) stored += char16_t{15};
    if (format.underline) stored += char16_t{17};
    stored += field;
    // The limit is applied before tokens become symbols, so a token counts with its full typed
    // length and the format characters count too.
    if (stored.size() > static_cast<size_t>(kTextItemChars)) stored.resize(kTextItemChars);
    return TokensToSymbols(stored);
}

void TextEffectText(int32_t styleCode, const WCHAR* text, WCHAR* out, int capacity) {
    if (!out || capacity <= 0) return;
    const std::u16string line = Effect(styleCode, TokensToSymbols(text ? text : u""));
    // The line goes in as an argument, not as the format, because many lines contain a percent
    // sign that would otherwise be read as a conversion.
    FormatText(out, capacity, u"%s", line.c_str());
}

void FillTextField(HWND dialog) {
    for (const int box : {1329, 1330, 1331, 1332}) CheckDlgButton(dialog, box, BST_UNCHECKED);
    std::u16string stored;
    if (g_insertObject) {
        const std::unique_ptr<WCHAR[]> text = GetTextItemString(g_insertObject);
        if (text) stored = text.get();
    }
    TextFormat format;
    const std::u16string field = TextFieldFromItem(stored, &format);
    CheckDlgButton(dialog, 1329, format.bold ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, 1330, format.italic ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, 1331, format.underline ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, 1332, format.hidden ? BST_CHECKED : BST_UNCHECKED);
    UniSetDlgItemText(dialog, 1027, field.c_str());
    const HWND edit = GetDlgItem(dialog, 1027);
    SetFocus(edit);
    // Selects the whole text, so typing replaces it at once.
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

bool ApplyTextItem(HWND dialog, int32_t styleCode) {
    TextFormat format;
    format.bold = IsDlgButtonChecked(dialog, 1329) == BST_CHECKED;
    format.italic = IsDlgButtonChecked(dialog, 1330) == BST_CHECKED;
    format.underline = IsDlgButtonChecked(dialog, 1331) == BST_CHECKED;
    format.hidden = IsDlgButtonChecked(dialog, 1332) == BST_CHECKED;
    const std::u16string stored =
        TextItemFromField(FieldText(dialog, 1027, kTextItemChars), format);
    // On failure nothing is repainted, and the caller keeps the dialog open with the user's text.
    if (!SetTextItemString(stored.c_str(), styleCode, !g_placementArmed)) return false;
    RepaintScoreAfterTextDialog();
    return true;
}

// Unpacks three numbers from two bytes: root in the low five bits, quality in the next six across
// the byte border, bass in the top five. Bytes 67 and 41 give root 3, quality 2 + 8 = 10 and bass
// 5. On false, fields stays as it was.
bool ReadChordSymbol(const uint8_t* element, ChordSymbolFields* fields) {
    if (!IsChordItem(element)) return false;
    const int32_t v = g_scoreFormatVersion >= 3 ? 1 : 0;
    const uint8_t low = element[7 + v], high = element[8 + v];
    fields->shown = (element[4 + v] & 2) != 0;
    // The bit fields can hold more than the lists have rows (31 for root, 63 for quality), so
    // larger stored values are held to the last row.
    fields->root = std::min(low & 31, 16);
    fields->quality = std::min((low >> 5) | (high & 7) << 3, 48);
    fields->bass = std::min(high >> 3, 16);
    return true;
}

bool WriteChordSymbol(uint8_t* element, const ChordSymbolFields& fields) {
    if (!IsChordItem(element)) return false;
    const int32_t v = g_scoreFormatVersion >= 3 ? 1 : 0;
    // Clamped before packing, as a larger number would spill into the neighbouring field's bits.
    const int32_t root = std::clamp(fields.root, 0, 16);
    const int32_t quality = std::clamp(fields.quality, 0, 48);
    const int32_t bass = std::clamp(fields.bass, 0, 16);
    // Only bit 1 changes; the other bits of this byte are kept.
    element[4 + v] = static_cast<uint8_t>((element[4 + v] & ~2) | (fields.shown ? 2 : 0));
    element[7 + v] = static_cast<uint8_t>(root | (quality & 7) << 5);
    element[8 + v] = static_cast<uint8_t>(quality >> 3 | bass << 3);
    return true;
}

bool FretDiagramClick(FretDiagram* diagram, int width, int height, int x, int y) {
    const Grid grid = GridOf(width, height);
    // Each string owns a band one spacing wide, centred on its line, so the first band begins half
    // a spacing to the left. In an area of 120 x 96 the point (46, 40) gives column 32 / 13 = 2
    // and row 31 / 13 = 2.
    const int fromLeft = x - (grid.left - grid.spacing / 2);
    const int fromTop = y - grid.top;
    // Tested before dividing, because integer division rounds towards zero and a point just
    // outside would land in column or row 0.
    if (fromLeft < 0 || fromTop < 0) return false;
    const int column = fromLeft / grid.spacing;
    const int row = fromTop / grid.spacing;
    if (column > 5 || row > 5) return false;
    uint8_t& string = diagram->strings[column];
    if (row == 0)
        string = string == 0 ? 7 : 0;
    else
        string = static_cast<uint8_t>(row);
    return true;
}

void PaintFretDiagram(HDC dc, int width, int height, const FretDiagram& diagram, bool enabled) {
    const Grid grid = GridOf(width, height);
    const int s = grid.spacing;
    RECT area{0, 0, width, height};
    FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    // The drawing functions take their device context and colour from globals, so both are saved
    // here and put back at the end for the score's own painting.
    const HDC savedDc = g_hdcCurrent;
    const COLORREF savedColour = g_drawColour;
    g_hdcCurrent = dc;
    g_drawColour = GetSysColor(COLOR_WINDOWTEXT);
    // The Draw_ functions count y upwards, hence the negated values throughout. The frame is drawn
    // before the colour may turn grey, so it looks the same when the diagram is disabled.
    Draw_Rectangle(0, 0, width - 1, -(height - 1), 1);
    if (!enabled) g_drawColour = GetSysColor(COLOR_GRAYTEXT);
    const int gridTop = grid.top + s;  // the first fret line
    for (int i = 0; i < 6; ++i) {
        Draw_Line(grid.left + i * s, -gridTop, grid.left + i * s, -(gridTop + 5 * s), 1);
        Draw_Line(grid.left, -(gridTop + i * s), grid.left + 5 * s, -(gridTop + i * s), 1);
    }
    const int radius = std::max(2, s * 3 / 8);
    for (int string = 0; string < 6; ++string) {
        const int x = grid.left + string * s;
        const uint8_t value = diagram.strings[string];
        // 0 is drawn as a ring and 7 as a cross, both in the row above the first fret line; 1 to 5
        // are dots in the middle of their row. Any other value draws nothing.
        if (value == 0) {
            Draw_Circle(x, -(grid.top + s / 2), radius - 1, 1);
        } else if (value == 7) {
            const int r = radius - 1;
            Draw_Line(x - r, -(grid.top + s / 2 - r), x + r, -(grid.top + s / 2 + r), 2);
            Draw_Line(x - r, -(grid.top + s / 2 + r), x + r, -(grid.top + s / 2 - r), 2);
        } else if (value <= 5) {
            Draw_FilledCircle(x, -(grid.top + value * s + s / 2), radius);
        }
    }
    if (diagram.baseFret > 0) {
        WCHAR text[8];
        FormatText(text, 8, u"%dfr", static_cast<int32_t>(diagram.baseFret));
        const HFONT font = CreateFontW(-(s * 5 / 6), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                       0, 0, 0, 0, u"Times New Roman");
        const HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, g_drawColour);
        // TextOutW works on the device context directly, so y is not negated here. The label
        // stands to the right of the last string, beside the first fret row.
        TextOutW(dc, grid.left + 5 * s + s / 3, gridTop + s / 6, text,
                 static_cast<int>(std::char_traits<char16_t>::length(text)));
        // The font must be out of the device context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    g_hdcCurrent = savedDc;
    g_drawColour = savedColour;
}

INT_PTR CALLBACK TextDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenText(dialog);
            // FALSE keeps the focus that FillTextField has set; TRUE would let the system move it
            // to its default control.
            return FALSE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if (id == 1036 && code == CBN_SELCHANGE) {
                // The separator is no style, so choosing it moves on to the first page style.
                // Setting the row from code sends no CBN_SELCHANGE, so the explanation is
                // refreshed afterwards in either case.
                if (ComboRow(dialog, 1036) == kSeparatorRow)
                    SendDlgItemMessageW(dialog, 1036, CB_SETCURSEL, kFirstPageRow, 0);
                UpdateExplanation(dialog);
            } else if (id == 1027 && code == EN_CHANGE) {
                UpdateExplanation(dialog);
            } else if (id >= 1325 && id <= 1328) {
                InsertToken(dialog, id);
            } else if (id == IDOK) {
                if (ApplyTextItem(dialog, ChosenStyleCode(dialog))) EndDialog(dialog, 1);
            } else if (id == IDCANCEL) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        }
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK ChordSymbolDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OpenChord(dialog);
            return FALSE;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (wParam != 1221) return FALSE;
            // Painting temporarily changes the global device context and colour, so it holds the
            // paint mutex to keep other drawing from using them meanwhile.
            WaitForSingleObject(g_paintMutex, INFINITE);
            PaintFretDiagram(item->hDC, item->rcItem.right - item->rcItem.left,
                             item->rcItem.bottom - item->rcItem.top, g_chordDiagram,
                             IsDlgButtonChecked(dialog, 1219) == BST_CHECKED);
            ReleaseMutex(g_paintMutex);
            return TRUE;
        }
        case WM_VSCROLL:
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, 1223)) {
                // The up arrow raises the base fret and the down arrow lowers it, within 0 to 15;
                // at 0 no fret label is drawn.
                if (LOWORD(wParam) == SB_LINEUP && g_chordDiagram.baseFret < 15)
                    ++g_chordDiagram.baseFret;
                if (LOWORD(wParam) == SB_LINEDOWN && g_chordDiagram.baseFret > 0)
                    --g_chordDiagram.baseFret;
                RedrawDiagram(dialog);
            }
            return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            ChordDiagramPress(dialog, lParam);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == 1219 || id == 1220) {
                ChordBoxClicked(dialog, id);
            } else if (id == IDOK) {
                // EndDialog only marks the dialog as finished; its window lasts until this
                // procedure returns, so ApplyChord can still read the controls.
                EndDialog(dialog, 1);
                ApplyChord(dialog);
            } else if (id == IDCANCEL) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        }
        case WM_CLOSE:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK FindReplaceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            OpenFind(dialog);
            return FALSE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            if ((id == 1319 || id == 1321) && code == CBN_SELCHANGE) {
                const int row = ComboRow(dialog, id);
                // Rows 1 and 11 are the separators, and the row below each is the first style of
                // its group.
                if (row == 1 || row == 11)
                    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(row + 1), 0);
            } else if (id == IDOK || id == kFindNextButton) {
                RunFindButton(dialog, kFindNextButton);
            } else if (id == kFindReplaceButton || id == kFindReplaceAllButton) {
                RunFindButton(dialog, id);
            } else if (id == 1323 || id == IDCANCEL) {
                CloseFind(dialog);
            }
            return TRUE;
        }
        case WM_CLOSE:
            // Closing by the title bar takes the same path as Cancel, so the search is told in
            // both cases.
            CloseFind(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}
