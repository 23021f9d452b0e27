// Templates of the notation symbol dialogs (Key Signature 239, Time
// Signature 240, Clef 1295, Multirest 242, Tuplet 319, Fingering 1124,
// Create bars 1150) and of the Text (312), Chord Symbol & Diagram (1111) and
// Find and replace (1296) dialogs, with the strings their lists show.
#include <string>
#include <vector>

#include "app/resources/dialogs.h"
#include "platform/user_resources.h"
#include "scorebuild/chord_symbols.h"

// Named: the unity build joins this file with the other template files.
namespace notation_dialog_templates {

using platform::user::DialogControlResource;
using platform::user::DialogResource;

// Describes dialogs as plain data and hands them to the platform's resource registry under numeric
// ids, together with the pictures and texts they use. Small factories fill one control record
// each, Register wraps a list of them in a framed popup, and RegisterNotationDialogTemplates runs
// the whole sequence. Nothing here opens a dialog or reacts to input. Control ids need to be
// distinct only within one dialog: 1027 is the 6/8 radio in dialog 240 but an edit field in 319
// and 312.
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// An automatic radio button clears the other radio buttons of its group. A group runs from a
// control with WS_GROUP up to the next one that has it, in list order, so the first radio of a set
// adds WS_GROUP and the control that ends the set must carry it too.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
// The user can only pick an entry from this kind of box; kDropDown below also lets a value be
// typed that is not in the list.
constexpr DWORD kList = CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
// Since any text can be typed here, code that reads such a box cannot rely on a selected index
// alone.
constexpr DWORD kDropDown = CBS_DROPDOWN | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kField = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// A narrow vertical scroll bar set against the right edge of an edit field serves as its up and
// down arrows. In Multirest the field starts at 74 and is 40 wide, so the bar stands at 114.
constexpr DWORD kSpin = SBS_VERT;

// Positions and sizes are in dialog units, not pixels. For a combo box, cy is the height with the
// list dropped down, which is why values such as 100 or 200 appear in dialogs that are hardly
// taller.
DialogControlResource Control(const char16_t* className, const char16_t* text, WORD id, short x,
                              short y, short cx, short cy, DWORD style) {
    // The values are matched to the fields by position, so their order must stay that of
    // DialogControlResource. The image id is not among them and is set afterwards where a control
    // needs one.
    return DialogControlResource{className, text, id, x, y, cx, cy, style};
}
// Labels share the id 0xFFFF because no code has to find them. A label with an & mnemonic passes
// the focus on to the next control that can take it, so it must stand directly before its field in
// the list, as "N&umber:" does before its box.
DialogControlResource Text(const char16_t* text, short x, short y, short cx) {
    return Control(u"Static", text, 0xFFFF, x, y, cx, 9, SS_LEFT);
}
// WS_GROUP ends whatever group came before, so a preceding set of radios or lists does not run on
// into the buttons. IDOK together with the default style makes Enter press this button.
DialogControlResource OkButton(short x, short y) {
    return Control(u"Button", u"OK", IDOK, x, y, 50, 14, kDefault | WS_GROUP);
}
// Has no WS_GROUP, so it belongs to the group OkButton opens and should follow it in the list. The
// callers put it 55 units to the right of OK, for example 38 and 93, which leaves a gap of 5
// between the 50-unit buttons. IDCANCEL is also what Esc reports.
DialogControlResource CancelButton(short x, short y) {
    return Control(u"Button", u"Cancel", IDCANCEL, x, y, 50, 14, kPush);
}
// The bitmap of a time or key signature beside its radio button.
DialogControlResource TimePicture(WORD bitmap, short x, short y) {
    // The control takes 0xFFFF rather than the bitmap's number, because that number can already be
    // a control id in the same dialog: in Key Signature, 1022 is both the Flats radio and its
    // picture.
    DialogControlResource control = Control(u"Static", u"", 0xFFFF, x, y, 20, 14, SS_BITMAP);
    // Control leaves the image unset, and an SS_BITMAP static has nothing to show until it is
    // given one.
    control.imageId = bitmap;
    return control;
}
// A note-value button of the Text dialog: its icon (of its own id) is given
// when the dialog opens.
DialogControlResource NoteButton(const char16_t* text, WORD id, short x) {
    // Height and row are fixed, so only x varies. The callers step by 24 (50, 74, 98, 122), which
    // leaves 2 units between the 22-unit buttons. The ids passed must be those whose icons
    // RegisterNotationDialogTemplates registers, 1325 to 1328.
    return Control(u"Button", text, id, x, 44, 22, 14, kPush | BS_ICON);
}

// The order of the controls is also the Tab order and decides where groups begin and end, so
// moving an entry changes keyboard behaviour even if its coordinates stay the same. The list is
// taken by value, so a caller can pass a braced list or move in a vector it has built.
void Register(UINT id, short cx, short cy, const char16_t* caption,
              std::vector<DialogControlResource> controls) {
    DialogResource dialog;
    dialog.cx = cx;
    dialog.cy = cy;
    dialog.style = kModal;
    dialog.caption = caption;
    // The parameter is this function's own copy, so it can be moved from instead of being copied
    // again.
    dialog.controls = std::move(controls);
    platform::user::RegisterDialog(id, dialog);
}

// Each call below is independent of the others; the fingering dialog is the one whose control list
// is built step by step, because its five boxes differ only by position.
void RegisterSymbolDialogs() {
    // Flats and Sharps form one group, which the number box ends with its own WS_GROUP. The
    // pictures and the label between them are statics and do not disturb the radios.
    Register(239, 150, 78, u"Key Signature",
             {
                 Control(u"Button", u"&Flats", 1022, 10, 10, 38, 12, kRadio | WS_GROUP),
                 TimePicture(1022, 50, 9),
                 Control(u"Button", u"&Sharps", 1056, 80, 10, 40, 12, kRadio),
                 TimePicture(1056, 122, 9),
                 Text(u"N&umber:", 10, 32, 40),
                 Control(u"ComboBox", u"", 1057, 54, 30, 40, 100, kDropDown | WS_GROUP),
                 OkButton(38, 56),
                 CancelButton(93, 56),
             });
    // All eight radios, 1023 to 1030, are one group although they stand in two columns, and box
    // 1036 ends it. The list follows the ids, not the screen: Cut time (1028, picture 1272) comes
    // before Common time (1029, picture 1271) but is drawn below it, at 42 against 26. Keep each
    // picture's coordinates beside those of its own radio.
    Register(240, 210, 150, u"Time Signature",
             {
                 Control(u"Button", u"2/2", 1023, 10, 10, 40, 12, kRadio | WS_GROUP),
                 TimePicture(1266, 52, 9),
                 Control(u"Button", u"2/4", 1024, 10, 26, 40, 12, kRadio),
                 TimePicture(1267, 52, 25),
                 Control(u"Button", u"3/4", 1025, 10, 42, 40, 12, kRadio),
                 TimePicture(1268, 52, 41),
                 Control(u"Button", u"4/4", 1026, 10, 58, 40, 12, kRadio),
                 TimePicture(1269, 52, 57),
                 Control(u"Button", u"6/8", 1027, 105, 10, 40, 12, kRadio),
                 TimePicture(1270, 167, 9),
                 Control(u"Button", u"Cut time", 1028, 105, 42, 60, 12, kRadio),
                 TimePicture(1272, 167, 41),
                 Control(u"Button", u"Common time", 1029, 105, 26, 60, 12, kRadio),
                 TimePicture(1271, 167, 25),
                 Control(u"Button", u"&Other:", 1030, 10, 80, 40, 12, kRadio),
                 Control(u"ComboBox", u"", 1036, 54, 79, 30, 80, kDropDown | WS_GROUP),
                 Text(u"/", 88, 81, 6),
                 Control(u"ComboBox", u"", 1037, 96, 79, 30, 80, kDropDown),
                 Control(u"Button", u"&Hide  (for pick-up and irregular bars)", 1161, 10, 102, 190,
                         10, kCheck),
                 OkButton(95, 128),
                 CancelButton(150, 128),
             });
    // The list box is owner-drawn and lacks LBS_HASSTRINGS, so its items carry a value instead of
    // text and the dialog's code must paint every row. LBS_NOTIFY makes it report selection
    // changes and double clicks, and LBS_NOINTEGRALHEIGHT keeps the height at 160 instead of
    // rounding it to whole rows.
    Register(1295, 140, 208, u"Clef",
             {
                 Control(u"ListBox", u"", 1316, 10, 8, 120, 160,
                         LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                             WS_BORDER | WS_TABSTOP),
                 Control(u"Button", u"&Rewrite notes", 1315, 10, 172, 120, 10, kCheck),
                 OkButton(25, 188),
                 CancelButton(80, 188),
             });
    // ES_NUMBER restricts typing to digits, but the template sets no range, so zero, an empty
    // field or a very large number has to be dealt with by the code that reads field 1058.
    Register(242, 150, 60, u"Multirest",
             {
                 Text(u"N&umber of bars:", 10, 12, 60),
                 Control(u"Edit", u"", 1058, 74, 10, 40, 12, kField | ES_NUMBER | WS_GROUP),
                 Control(u"ScrollBar", u"", 1071, 114, 10, 9, 12, kSpin),
                 OkButton(38, 38),
                 CancelButton(93, 38),
             });
    // The field has no ES_NUMBER because the ratio form needs a colon: 3 and 3:2 must both be
    // typable. Text 10055, registered below, is the message for an entry that is not a valid
    // tuplet.
    Register(319, 200, 92, u"Tuplet",
             {
                 Text(u"Notes (n or n:m):", 10, 12, 70),
                 Control(u"Edit", u"", 1027, 84, 10, 50, 12, kField | WS_GROUP),
                 Control(u"Button", u"&Bracket", 1116, 10, 30, 80, 10, kCheck),
                 Control(u"Button", u"&Apply format to all tuplets and future tuplet recognition",
                         1149, 10, 46, 180, 14, kPush),
                 OkButton(85, 70),
                 CancelButton(140, 70),
             });
    // The label goes in first so that it precedes the lists in the control order.
    std::vector<DialogControlResource> fingering = {Text(u"Fingers:", 10, 8, 60)};
    // Makes five lists with ids 1036 to 1040 at x = 10, 46, 82, 118 and 154. The last one ends at
    // 154 + 32 = 186, inside the dialog's width of 194. Only the first opens a group, so the five
    // belong together. The casts are needed because the sums are computed as int.
    for (WORD position = 0; position < 5; ++position)
        fingering.push_back(Control(u"ComboBox", u"", static_cast<WORD>(1036 + position),
                                    static_cast<short>(10 + position * 36), 20, 32, 140,
                                    kList | (position == 0 ? WS_GROUP : 0)));
    // Added after the loop so that the buttons come last in the Tab order and OK's WS_GROUP closes
    // the group of the lists.
    fingering.push_back(OkButton(78, 44));
    fingering.push_back(CancelButton(133, 44));
    // The vector is moved away here and must not be used after this call.
    Register(1124, 194, 66, u"Fingering", std::move(fingering));
    // The radios 1250 to 1252 choose where the bars go, and the frame around them is only
    // decoration with no id of its own. The "Fill with notes" box follows without WS_GROUP, so it
    // counts as part of the radios' group, but a radio button clears only other radio buttons and
    // its check mark stays.
    Register(1150, 170, 110, u"Create bars",
             {
                 Text(u"N&umber of bars:", 10, 12, 60),
                 Control(u"Edit", u"", 1249, 74, 10, 40, 12, kField | ES_NUMBER | WS_GROUP),
                 Control(u"ScrollBar", u"", 1256, 114, 10, 9, 12, kSpin),
                 Control(u"Button", u"Insert into", 0xFFFF, 10, 28, 150, 48, BS_GROUPBOX),
                 Control(u"Button", u"&Current track", 1250, 18, 38, 130, 10, kRadio | WS_GROUP),
                 Control(u"Button", u"&Selected tracks", 1251, 18, 50, 130, 10, kRadio),
                 Control(u"Button", u"&All tracks", 1252, 18, 62, 130, 10, kRadio),
                 Control(u"Button", u"&Fill with notes", 1253, 10, 80, 100, 10, kCheck),
                 OkButton(55, 92),
                 CancelButton(110, 92),
             });
}

// These dialogs reuse numbers among themselves: 1325 to 1328 are note buttons in the Text dialog,
// but the two replace and find buttons and the two check boxes in Find and replace. Code that
// handles them must therefore know which dialog it is in.
void RegisterTextDialogs() {
    Register(312, 250, 132, u"Text",
             {
                 Text(u"Style:", 10, 10, 40),
                 Control(u"ComboBox", u"", 1036, 54, 8, 110, 160, kList | WS_GROUP),
                 Control(u"Edit", u"", 1027, 10, 26, 230, 14, kField | WS_GROUP),
                 Text(u"Symbols:", 10, 47, 36),
                 NoteButton(u"8th", 1325, 50),
                 NoteButton(u"1/4", 1326, 74),
                 NoteButton(u"1/4.", 1327, 98),
                 NoteButton(u"1/2", 1328, 122),
                 Control(u"Button", u"&Bold", 1329, 10, 64, 50, 10, kCheck),
                 Control(u"Button", u"&Italic", 1330, 64, 64, 50, 10, kCheck),
                 Control(u"Button", u"&Underline", 1331, 118, 64, 60, 10, kCheck),
                 Control(u"Button", u"&Hide", 1332, 182, 64, 50, 10, kCheck),
                 Text(u"Effect on MIDI files and playback:", 10, 80, 200),
                 Control(u"Static", u"", 1138, 10, 92, 230, 10, SS_LEFT),
                 OkButton(135, 110),
                 CancelButton(190, 110),
             });
    // The diagram is an SS_OWNERDRAW static, so it stays blank unless the dialog's code paints it.
    // Scroll bar 1223 shares its top and height (44 and 84) and stands 2 units right of its edge
    // at 120 + 90 = 210; move or resize the two together.
    Register(1111, 230, 160, u"Chord Symbol & Diagram",
             {
                 Text(u"Chord:", 10, 10, 30),
                 Control(u"ComboBox", u"", 1222, 44, 8, 40, 200, kList | WS_GROUP),
                 Control(u"ComboBox", u"", 1037, 88, 8, 60, 200, kList),
                 Text(u"Bass:", 10, 28, 30),
                 Control(u"ComboBox", u"", 1038, 44, 26, 40, 200, kList),
                 Control(u"Button", u"S&how chord symbol", 1220, 10, 46, 100, 10, kCheck),
                 Control(u"Button", u"&Show chord diagram", 1219, 10, 60, 100, 10, kCheck),
                 Control(u"Static", u"", 1221, 120, 44, 90, 84, SS_OWNERDRAW),
                 Control(u"ScrollBar", u"", 1223, 212, 44, 9, 84, SBS_VERT),
                 OkButton(115, 138),
                 CancelButton(170, 138),
             });
    // The buttons have ids of their own instead of IDOK and IDCANCEL. Enter presses Find next
    // (1326), which has the default style, while Esc and the close box still report IDCANCEL, not
    // 1323, so the handler has to deal with both ways of leaving.
    Register(1296, 250, 150, u"Find and replace",
             {
                 Text(u"Find what", 10, 8, 80),
                 Control(u"Edit", u"", 1320, 10, 20, 150, 14, kField | WS_GROUP),
                 Control(u"ComboBox", u"", 1319, 166, 20, 76, 200, kList),
                 Control(u"Button", u"&Match case", 1327, 10, 40, 100, 10, kCheck),
                 Control(u"Button", u"F&ind whole words only", 1328, 10, 54, 120, 10, kCheck),
                 Text(u"Replace with", 10, 72, 80),
                 Control(u"Edit", u"", 1322, 10, 84, 150, 14, kField),
                 Control(u"ComboBox", u"", 1321, 166, 84, 76, 200, kList),
                 Control(u"Button", u"&Cancel", 1323, 10, 128, 54, 14, kPush | WS_GROUP),
                 Control(u"Button", u"&Replace", 1324, 68, 128, 54, 14, kPush),
                 Control(u"Button", u"Replace &all", 1325, 126, 128, 54, 14, kPush),
                 Control(u"Button", u"Find &next", 1326, 184, 128, 58, 14, kDefault),
             });
}

// Collects the fixed texts and the generated chord names in one vector, then registers them
// together.
void RegisterNotationStrings() {
    std::vector<platform::user::StringResource> strings = {
        {506, u"Coda"},
        {507, u"Segno"},
        {508, u"Repeat Ending"},
        {555, u"Miscellaneous"},
        {598, u"Any"},
        {599, u"Keep existing"},
        {10055, u"This is not a valid tuplet."},
        {10151, u"No effect"},
        {10152, u"Attaches marker text to note"},
        {10153, u"Attaches lyric to note"},
        {10154, u"Adds copyright text"},
        {10161, u"Adds general text"},
        {10162, u"Adds track name"},
        {10192, u", "},
        {10678, u"On repeat, jumps to the Coda section"},
        {10679, u"Alternative repeat ending "},
        {10680, u"Marks the Coda section"},
        {10681, u"Repeats from here after a Dal Segno (D.S.) instruction"},
        {10682, u"Repeats back to the Segno symbol, then jumps to the Coda section"},
        {10683, u"Repeats back to the Segno symbol and stops at Fine"},
        {10684, u"Repeats back to the Segno symbol"},
        {10697, u"Playback stops here after a D.S. al Fine"},
    };
    // Root i gets id 12000 + i. The qualities begin at 12100, so there is room for at most 100
    // roots before the two ranges would overlap.
    for (UINT i = 0; i < kChordRootCount; ++i) strings.push_back({12000 + i, ChordRootNames[i]});
    // The list's first quality is the plain chord, which has no suffix.
    strings.push_back({12100, u"major"});
    // Starts at 1 because entry 0 was given the word "major" above. Quality 1 becomes 12101 and
    // the last, 48, becomes 12148, so ChordQualityNames must hold at least 49 entries. A longer
    // table needs this bound raised, or its new names get no id.
    for (UINT i = 1; i < 49; ++i) strings.push_back({12100 + i, ChordQualityNames[i]});
    platform::user::RegisterStrings(strings);
}

}  // namespace notation_dialog_templates

// Entry point for all of the above. It registers the pictures first, then the templates that refer
// to them by id, then the texts, so once it returns the ids set up here can be used together.
void RegisterNotationDialogTemplates() {
    using namespace notation_dialog_templates;
    // Made by tools/make_dialog_pictures.py: three flats and three sharps
    // beside the Key Signature radios, the Text dialog's note values.
    platform::user::RegisterBitmap(1022, "keysig_1022.bmp");
    // The number must equal the one given to TimePicture beside the Sharps radio.
    platform::user::RegisterBitmap(1056, "keysig_1056.bmp");
    // The upper bound is inclusive, so four icons are registered. Each id names both the file and
    // the button that shows it: 1325 is read from icons/1325.ico and belongs to the "8th" button.
    for (WORD id = 1325; id <= 1328; ++id) {
        // Declared inside the loop so that no setting carries over from one icon to the next.
        platform::user::ImageResource icon;
        icon.file = "icons/" + std::to_string(id) + ".ico";
        // These are pixels, while the buttons' 22 by 14 are dialog units, so the two sizes are not
        // directly comparable.
        icon.width = icon.height = 16;
        platform::user::RegisterIcon(id, icon);
    }
    // The remaining calls share no variables with one another; they meet only through the ids they
    // register.
    RegisterSymbolDialogs();
    RegisterTextDialogs();
    RegisterNotationStrings();
}
