// Templates of the dialogs that name tracks and staves: the song set-up
// (1152), the instrument choice (1281, and 1153 for a new track) and the
// score's staff list (1123).
#include <string>
#include <vector>

#include "app/resources/dialogs.h"
#include "platform/user_resources.h"

// Named: the unity build joins this file with the other template files.
namespace track_dialog_templates {

using platform::user::DialogControlResource;
using platform::user::DialogResource;

// Builds four dialog templates in memory and registers each under its number, together with the
// bitmaps and icons their buttons show. Small helpers describe one control at a time; some take a
// finished description, alter it and return it, so calls nest inside a control list.
// RegisterTrackDialogTemplates is the entry point that runs the rest. Controls name their images
// by number only, so the numbers in the templates must match those the images are registered
// under.
constexpr WORD kMoveStaffIcons = 1190;  // icons of buttons 1190 .. 1195
constexpr DWORD kNoSystemMenu = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
// Not the automatic kind: Windows does not move the check mark on a click, so the dialog's code
// has to set the clicked button and clear the others.
constexpr DWORD kRadio = BS_RADIOBUTTON | WS_TABSTOP;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// ES_NUMBER blocks typing other characters but sets no range and does not stop a paste, so whoever
// reads the field still has to check the value.
constexpr DWORD kNumberField = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP;
// CBS_DROPDOWN keeps an editable field, so text matching no list entry can come back. The height
// of 80 given to these boxes includes the opened list.
constexpr DWORD kDropDown = CBS_DROPDOWN | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kReportList =
    LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP;

DialogControlResource Control(const char16_t* className, const char16_t* text, WORD id, short x,
                              short y, short cx, short cy, DWORD style) {
    // The values are matched to members by position. The image number and hidden flag are not
    // passed here; the callers that need them set them afterwards.
    return DialogControlResource{className, text, id, x, y, cx, cy, style};
}
DialogControlResource Text(const char16_t* text, WORD id, short x, short y, short cx) {
    return Control(u"Static", text, id, x, y, cx, 9, SS_LEFT);
}
// A radio button showing the bitmap of its own id instead of its text.
DialogControlResource Picture(DialogControlResource control) {
    control.style |= BS_BITMAP;
    control.imageId = control.id;
    return control;
}
// Sets only the flag. Button 1265 is also created with WS_DISABLED, so showing it is not enough to
// make it usable.
DialogControlResource Hidden(DialogControlResource control) {
    control.hidden = true;
    return control;
}

// List order is the tab order, and WS_GROUP marks where arrow-key groups begin: tempo at 1034,
// time signature at 1266. A control inserted between them joins the tempo group. Id 0xFFFF is
// shared by the frames and the slash, so it cannot single one out.
void RegisterSongSetup() {
    DialogResource dialog;
    dialog.cx = 347;
    dialog.cy = 213;
    dialog.style = kNoSystemMenu;
    dialog.caption = u"Please choose the Tempo and Time Signature";
    dialog.controls = {
        Control(u"Button", u"Tempo", 0xFFFF, 7, 7, 160, 124, BS_GROUPBOX),
        Control(u"Button", u"&Adagio (slow)", 1034, 15, 20, 140, 10, kRadio | WS_GROUP),
        Control(u"Button", u"&Moderato (medium)", 1035, 15, 34, 140, 10, kRadio),
        Control(u"Button", u"A&llegro (fast)", 1036, 15, 48, 140, 10, kRadio),
        Control(u"Button", u"C&ustom:", 1037, 15, 62, 48, 10, kRadio),
        Control(u"Edit", u"", 1249, 66, 60, 32, 12, kNumberField),
        Text(u"BPM", 1300, 102, 62, 30),
        Control(u"Button", u"Calcula&ted from performance", 1038, 15, 80, 145, 10, kRadio),
        Control(u"Button", u"U&se metronome after first track", 1278, 25, 96, 138, 10,
                BS_AUTOCHECKBOX | WS_TABSTOP),
        Control(u"Static", u"", 1263, 7, 138, 160, 18, SS_LEFT),
        Control(u"Button", u"Time Signature", 0xFFFF, 175, 7, 165, 124, BS_GROUPBOX),
        Picture(Control(u"Button", u"2/2", 1266, 183, 20, 70, 14, kRadio | WS_GROUP)),
        Picture(Control(u"Button", u"2/4", 1267, 183, 38, 70, 14, kRadio)),
        Picture(Control(u"Button", u"3/4", 1268, 183, 56, 70, 14, kRadio)),
        Picture(Control(u"Button", u"4/4", 1269, 183, 74, 70, 14, kRadio)),
        Picture(Control(u"Button", u"6/8", 1270, 262, 20, 70, 14, kRadio)),
        Picture(Control(u"Button", u"Common time", 1271, 262, 38, 70, 14, kRadio)),
        Picture(Control(u"Button", u"Cut time", 1272, 262, 56, 70, 14, kRadio)),
        Control(u"Button", u"&Other:", 1273, 183, 100, 40, 10, kRadio),
        Control(u"ComboBox", u"", 1274, 226, 98, 34, 80, kDropDown),
        Text(u"/", 0xFFFF, 264, 100, 6),
        Control(u"ComboBox", u"", 1275, 272, 98, 34, 80, kDropDown),
        Control(u"Button", u"&Play metronome preview", 1262, 7, 162, 110, 14, kPush),
        Text(u"Open from:", 1277, 175, 140, 40),
        Control(u"Edit", u"", 1250, 218, 138, 24, 12, kNumberField),
        Text(u"min", 1279, 245, 140, 16),
        Control(u"Edit", u"", 1251, 264, 138, 24, 12, kNumberField),
        Text(u"sec", 1281, 291, 140, 16),
        Hidden(Control(u"Button", u"&Instrument >", 1265, 7, 192, 60, 14, kPush | WS_DISABLED)),
        Control(u"Button", u"&Cancel", 1264, 235, 192, 50, 14, kPush),
        Control(u"Button", u"&Create", 1276, 290, 192, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
    };
    platform::user::RegisterDialog(1152, dialog);
}

// Both variants share one layout, and newTrack only adds checkbox 1279. WS_GROUP on the name field
// ends the language radio group begun at 1051. Each label stands just before its control because a
// label's access key moves the focus to the next control.
void RegisterInstrument(UINT id, const char16_t* caption, bool newTrack) {
    DialogResource dialog;
    dialog.cx = 347;
    dialog.cy = 216;
    dialog.style = kNoSystemMenu;
    dialog.caption = caption;
    dialog.controls = {
        Text(u"Se&ction:", 1068, 7, 7, 120),
        Control(u"SysListView32", u"", 1025, 7, 18, 120, 132, kReportList | LVS_SINGLESEL),
        Text(u"A&vailable:", 1069, 134, 7, 120),
        Control(u"SysListView32", u"", 1026, 134, 18, 206, 132, kReportList | LVS_SINGLESEL),
        Control(u"Button", u"&English", 1051, 7, 156, 60, 10, kRadio | WS_GROUP),
        Control(u"Button", u"&German", 1052, 70, 156, 60, 10, kRadio),
        Control(u"Button", u"&Italian", 1053, 133, 156, 60, 10, kRadio),
        Text(u"&Name:", 1070, 7, 174, 28),
        Control(u"Edit", u"", 1054, 38, 172, 200, 12,
                ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP),
    };
    if (newTrack)
        dialog.controls.push_back(
            Control(u"Button", u"&Set as the default instrument for all tracks in this project",
                    1279, 7, 190, 222, 10, BS_AUTOCHECKBOX | WS_TABSTOP));
    // Added after the optional checkbox so that these two come last in the tab order either way.
    // The checkbox ends at 7 + 222 = 229, just short of this button at 235.
    dialog.controls.push_back(Control(u"Button", u"< &Back", 1028, 235, 195, 50, 14, kPush));
    dialog.controls.push_back(
        Control(u"Button", u"&Continue", 1029, 290, 195, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP));
    platform::user::RegisterDialog(id, dialog);
}

// Unlike the instrument lists, this one lacks LVS_SINGLESEL, so several rows can be selected at
// once. Enter triggers Rename, the default button, rather than Close.
void RegisterStaffList() {
    DialogResource dialog;
    dialog.cx = 195;
    dialog.cy = 166;
    dialog.style = kNoSystemMenu | WS_SYSMENU;
    dialog.caption = u"Instruments";
    dialog.controls = {
        Control(u"SysListView32", u"", 1189, 7, 7, 130, 152, kReportList | LVS_NOCOLUMNHEADER),
        Control(u"Button", u"&Rename...", 1186, 142, 7, 46, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
        Control(u"Button", u"&New...", 1187, 142, 24, 46, 14, kPush),
        Control(u"Button", u"De&lete", 1188, 142, 41, 46, 14, kPush),
    };
    // Top, up four, up one, down one, down four, bottom.
    for (WORD i = 0; i < 6; ++i) {
        // Fills a grid of two columns and three rows, row by row: i = 3 gives id 1193 (down one)
        // at x = 142 + 24 = 166 and y = 64 + 18 = 82.
        DialogControlResource button = Control(
            u"Button", u"", static_cast<WORD>(1190 + i), static_cast<short>(142 + (i % 2) * 24),
            static_cast<short>(64 + (i / 2) * 18), 22, 16, BS_PUSHBUTTON | BS_ICON | WS_TABSTOP);
        button.imageId = static_cast<WORD>(kMoveStaffIcons + i);
        dialog.controls.push_back(button);
    }
    dialog.controls.push_back(Control(u"Button", u"&Close", 1196, 142, 145, 46, 14, kPush));
    platform::user::RegisterDialog(1123, dialog);
    // Supplies the images the buttons above refer to, from icons/1190.ico to icons/1195.ico; both
    // loops must cover the same six numbers.
    for (WORD i = 0; i < 6; ++i) {
        platform::user::ImageResource icon;
        icon.file = "icons/" + std::to_string(kMoveStaffIcons + i) + ".ico";
        icon.width = icon.height = 16;
        platform::user::RegisterIcon(kMoveStaffIcons + i, icon);
    }
}

}  // namespace track_dialog_templates

void RegisterTrackDialogTemplates() {
    using namespace track_dialog_templates;
    // Covers exactly the ids wrapped in Picture, with 1266 read from timesig_1266.bmp. Another
    // picture button needs its id registered here as well.
    for (WORD id = 1266; id <= 1272; ++id)
        platform::user::RegisterBitmap(id, "timesig_" + std::to_string(id) + ".bmp");
    RegisterSongSetup();
    RegisterInstrument(1281, u"Instrument", false);
    RegisterInstrument(1153, u"Please choose an Instrument", true);
    RegisterStaffList();
}
