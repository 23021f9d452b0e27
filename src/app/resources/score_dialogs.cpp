// Templates of the dialogs that act on a whole score, staves or tracks:
// Transpose (463), Rescore (1294), Reverb (343), Zoom page view (192), About
// (110) and the scanned-pages notice (321).
#include <string>

#include "app/resources/dialogs.h"
#include "platform/user_resources.h"

// Named: the unity build joins this file with the other template files.
namespace score_dialog_templates {

using platform::user::DialogControlResource;
using platform::user::DialogResource;

// Describes six dialogs as data and registers each under its own id; nothing here shows them or
// handles their input. Every Register function fills a DialogResource with size, style and, except
// for the bare About window, a caption and controls, then passes it to the platform.
// RegisterScoreDialogTemplates calls them all. Rescore additionally registers the icons of its
// move buttons. Control ids are local to a dialog: 1022 is Up in Transpose, Portrait in Rescore
// and Dead in Reverb.
constexpr WORD kRescoreMoveIcons = 1304;  // icons of buttons 1304 .. 1309
// Used by every dialog here except About, which has no frame or title bar.
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
// Radios exclude each other within a group, which lasts from one WS_GROUP control to the next in
// list order. The first radio of each set below therefore adds WS_GROUP.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
// Entries can only be picked, not typed, so the dialog's code has to fill the list before the user
// can choose anything.
constexpr DWORD kList = CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;

// Coordinates are in dialog units, and cy of a combo box includes its dropped list. The image id
// keeps its default here; the Rescore buttons set it themselves.
DialogControlResource Control(const char16_t* className, const char16_t* text, WORD id, short x,
                              short y, short cx, short cy, DWORD style) {
    return DialogControlResource{className, text, id, x, y, cx, cy, style};
}
// The height of 9 fits one line. SS_LEFT wraps text that is too wide, and the wrapped part would
// fall outside the control, so cx must be wide enough for the whole label.
DialogControlResource Text(const char16_t* text, short x, short y, short cx) {
    return Control(u"Static", text, 0xFFFF, x, y, cx, 9, SS_LEFT);
}

// The interval is chosen in two lists side by side, 1037 and 1038, and the direction by a separate
// pair of radios.
void RegisterTranspose() {
    DialogResource dialog;
    dialog.cx = 220;
    dialog.cy = 112;
    dialog.style = kModal;
    dialog.caption = u"Transpose";
    // List order sets the Tab order and the groups. Up and Down form a set that ends at list 1037
    // because that one carries WS_GROUP; without it the set would run on through the following
    // controls.
    dialog.controls = {
        Text(u"Transpose:", 7, 9, 40),
        Control(u"ComboBox", u"", 1036, 50, 7, 163, 120, kList | WS_GROUP),
        Control(u"Button", u"Direction", 0xFFFF, 7, 26, 60, 44, BS_GROUPBOX),
        Control(u"Button", u"&Up", 1022, 14, 38, 45, 10, kRadio | WS_GROUP),
        Control(u"Button", u"&Down", 1023, 14, 52, 45, 10, kRadio),
        Text(u"Interval:", 74, 28, 60),
        Control(u"ComboBox", u"", 1037, 74, 38, 80, 120, kList | WS_GROUP),
        Control(u"ComboBox", u"", 1038, 158, 38, 55, 160, kList),
        Control(u"Button", u"&Transpose key signatures", 1177, 74, 56, 139, 10,
                BS_AUTOCHECKBOX | WS_TABSTOP),
        Control(u"Button", u"OK", IDOK, 108, 91, 50, 14, kDefault | WS_GROUP),
        Control(u"Button", u"Cancel", IDCANCEL, 163, 91, 50, 14, kPush),
    };
    // Called only after the controls are filled in, as the record is handed over as it stands at
    // this moment.
    platform::user::RegisterDialog(463, dialog);
}

// The control list is built in stages: the staff list first, then six move buttons made in a loop,
// then page size, orientation and the closing buttons. That sequence is also the Tab order.
void RegisterRescore() {
    DialogResource dialog;
    dialog.cx = 260;
    dialog.cy = 200;
    dialog.style = kModal;
    dialog.caption = u"Rescore";
    // The staff list allows several rows to be selected and is owner-drawn without LBS_HASSTRINGS,
    // so its rows hold values and the dialog's code has to paint them, including whatever belongs
    // under the "Voices:" heading.
    dialog.controls = {
        Text(u"Staves and voices to include", 7, 7, 140),
        Text(u"Voices:", 90, 18, 40),
        Control(u"ListBox", u"", 1302, 7, 28, 190, 120,
                LBS_OWNERDRAWFIXED | LBS_MULTIPLESEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                    WS_VSCROLL | WS_BORDER | WS_TABSTOP),
    };
    // Top, up four, up one, down one, down four, bottom.
    for (WORD i = 0; i < 6; ++i) {
        // Button i gets id 1304 + i and y = 28 + 18i, so the six stand at 28, 46, 64, 82, 100 and
        // 118. The last ends at 134, within the list beside them, which reaches down to 148.
        DialogControlResource button =
            Control(u"Button", u"", static_cast<WORD>(kRescoreMoveIcons + i), 204,
                    static_cast<short>(28 + i * 18), 22, 16, BS_PUSHBUTTON | BS_ICON | WS_TABSTOP);
        // The icon number equals the button's own id and must match the ids registered at the end
        // of this function.
        button.imageId = static_cast<WORD>(kRescoreMoveIcons + i);
        dialog.controls.push_back(button);
    }
    dialog.controls.push_back(Text(u"Page size", 7, 154, 80));
    // WS_GROUP here separates the page size from the move buttons before it.
    dialog.controls.push_back(Control(u"ComboBox", u"", 1314, 7, 165, 120, 160, kList | WS_GROUP));
    // Opens the orientation pair; Landscape follows without WS_GROUP so that the two exclude each
    // other.
    dialog.controls.push_back(
        Control(u"Button", u"&Portrait", 1022, 135, 156, 60, 10, kRadio | WS_GROUP));
    dialog.controls.push_back(Control(u"Button", u"&Landscape", 1023, 135, 170, 60, 10, kRadio));
    // Its WS_GROUP closes the orientation pair. The id is 1301 rather than IDOK; Enter still
    // presses it because of the default style.
    dialog.controls.push_back(
        Control(u"Button", u"&OK", 1301, 203, 160, 50, 14, kDefault | WS_GROUP));
    // Clicking this reports 1303, whereas Esc and the close box report IDCANCEL, so the handler
    // needs to treat both as leaving.
    dialog.controls.push_back(Control(u"Button", u"&Cancel", 1303, 203, 179, 50, 14, kPush));
    platform::user::RegisterDialog(1294, dialog);
    // Maps files 1190 to 1195 onto icon ids 1304 to 1309 in the order of the buttons. For i = 2,
    // the "up one" button 1306 shows icons/1192.ico. Changing the order of the buttons means
    // changing the order of the files as well.
    for (WORD i = 0; i < 6; ++i) {
        platform::user::ImageResource icon;
        // The staff list's arrows serve both dialogs.
        icon.file = "icons/" + std::to_string(1190 + i) + ".ico";
        icon.width = icon.height = 16;
        platform::user::RegisterIcon(kRescoreMoveIcons + i, icon);
    }
}

// Offers six named rooms and a seventh choice with a percentage typed by the user.
void RegisterReverb() {
    DialogResource dialog;
    dialog.cx = 150;
    dialog.cy = 150;
    dialog.style = kModal;
    dialog.caption = u"Reverb";
    // Radio 1028 has no text of its own: the edit field 1140 and the "%" to its right act as its
    // label, so the three must be moved together. The field has no ES_NUMBER and therefore accepts
    // more than digits, such as a decimal point. The radios' group lasts until OK, but the check
    // box inside it is not affected by them, as a radio clears only other radios.
    dialog.controls = {
        Control(u"Button", u"Room", 0xFFFF, 7, 7, 136, 108, BS_GROUPBOX),
        Control(u"Button", u"&Dead", 1022, 14, 19, 110, 10, kRadio | WS_GROUP),
        Control(u"Button", u"&Small room", 1023, 14, 32, 110, 10, kRadio),
        Control(u"Button", u"&Large room", 1024, 14, 45, 110, 10, kRadio),
        Control(u"Button", u"Concert &hall", 1025, 14, 58, 110, 10, kRadio),
        Control(u"Button", u"Chu&rch", 1026, 14, 71, 110, 10, kRadio),
        Control(u"Button", u"C&athedral", 1027, 14, 84, 110, 10, kRadio),
        Control(u"Button", u"", 1028, 14, 98, 12, 10, kRadio),
        Control(u"Edit", u"", 1140, 28, 96, 40, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        Text(u"%", 71, 98, 10),
        Control(u"Button", u"&Use reverb", 1139, 7, 118, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        Control(u"Button", u"OK", IDOK, 39, 131, 50, 14, kDefault | WS_GROUP),
        Control(u"Button", u"Cancel", IDCANCEL, 93, 131, 50, 14, kPush),
    };
    platform::user::RegisterDialog(343, dialog);
}

// The presets are push buttons, not radios, so each click reports its own id at once instead of
// waiting for a confirmation.
void RegisterPageZoom() {
    DialogResource dialog;
    dialog.cx = 130;
    dialog.cy = 122;
    dialog.style = kModal;
    dialog.caption = u"Zoom page view";
    // Enter presses Zoom (1066), the default, which goes with the typed percentage. The field
    // accepts typed digits only, and scroll bar 1073 touches its right edge at 7 + 40 = 47 to
    // serve as its arrows. The template sets no limits, so the range has to be checked where the
    // number is read. Cancel is 1067, while Esc reports IDCANCEL.
    dialog.controls = {
        Control(u"Button", u"&25%", 1043, 7, 7, 56, 14, kPush),
        Control(u"Button", u"&50%", 1044, 7, 24, 56, 14, kPush),
        Control(u"Button", u"&100%", 1045, 7, 41, 56, 14, kPush),
        Control(u"Button", u"Zoom to &fit", 1046, 67, 7, 56, 14, kPush),
        Control(u"Button", u"&Previous zoom", 1048, 67, 24, 56, 14, kPush),
        Control(u"Edit", u"", 1027, 7, 66, 40, 12,
                ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_GROUP),
        Control(u"ScrollBar", u"", 1073, 47, 66, 9, 12, SBS_VERT),
        Text(u"%", 59, 68, 10),
        Control(u"Button", u"&Zoom", 1066, 7, 101, 56, 14, kDefault | WS_GROUP),
        Control(u"Button", u"Ca&ncel", 1067, 67, 101, 56, 14, kPush),
    };
    platform::user::RegisterDialog(192, dialog);
}

// Registers an empty window: no controls and no caption, so its whole content has to be drawn by
// the dialog's code.
void RegisterAbout() {
    DialogResource dialog;
    // Resized to the picture (486 x 384 pixels) when it opens.
    dialog.cx = 324;
    // Dialog units depend on the font, so this size only comes near the picture's. With base units
    // of 6 by 13 pixels, 324 by 240 gives 486 by 390, which is 6 pixels too tall.
    dialog.cy = 240;
    // Without a caption, a system menu or a button there is nothing on the window made for closing
    // it, so the dialog's code has to end it on a click or a key.
    dialog.style = WS_POPUP;
    platform::user::RegisterDialog(110, dialog);
}

// A notice with a check box that lets the user decide whether to see it again.
void RegisterScannedPagesNotice() {
    DialogResource dialog;
    dialog.cx = 220;
    dialog.cy = 84;
    dialog.style = kModal;
    dialog.caption = u"Message from Orlevant Glyphora";
    // The message is a single static of 206 by 44 units, which wraps long lines and honours the
    // line breaks in the text; a longer text needs more height, and the controls below it start at
    // 62. OK has id 1120 instead of IDOK, so Enter reports 1120 and Esc reports IDCANCEL. Box 1121
    // has to be read before the dialog is gone.
    dialog.controls = {
        Control(u"Static",
                u"Your scanned pages are automatically saved to disk.\n\nTo re-open or delete any "
                u"of them, click on 'View Pages' from the Toolbar.",
                0xFFFF, 7, 7, 206, 44, SS_LEFT),
        Control(u"Button", u"&Show this next time", 1121, 7, 64, 100, 10,
                BS_AUTOCHECKBOX | WS_TABSTOP),
        Control(u"Button", u"OK", 1120, 163, 62, 50, 14, kDefault | WS_GROUP),
    };
    platform::user::RegisterDialog(321, dialog);
}

}  // namespace score_dialog_templates

// Single entry point for the six dialogs.
void RegisterScoreDialogTemplates() {
    using namespace score_dialog_templates;
    // The six calls use different dialog ids and share no variables, so none depends on another
    // having run first.
    RegisterTranspose();
    RegisterRescore();
    RegisterReverb();
    RegisterPageZoom();
    RegisterAbout();
    RegisterScannedPagesNotice();
}
