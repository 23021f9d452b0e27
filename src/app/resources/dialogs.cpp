/*
 * Registers dialog templates with the platform layer under numeric ids, so a dialog can be opened
 * later by its id alone. RegisterDialogTemplates builds the progress window itself, then runs the
 * save, preferences, track, score and notation registrations in turn. For the preferences,
 * Control, Label and Group turn short argument lists into control records, RegisterPage wraps a
 * list of them as a child page, and RegisterPreferencesFrame makes the outer form. Nothing is kept
 * here afterwards: each template is a local handed to RegisterDialog.
 */
#include "app/resources/dialogs.h"

#include <utility>
#include <vector>

#include "platform/user_resources.h"

namespace {

using platform::user::DialogControlResource;
using platform::user::DialogResource;

// The "auto" style makes the box flip its own check mark on a click; the dialog only has to read
// it.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// A drop-down list takes no typed text, so the choice is one of the entries filled in at run time.
// For such a box the height in the template (120 on the pages below) covers the dropped list as
// well, which is why it may run over the controls beneath.
constexpr DWORD kDropList = CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;

DialogControlResource Control(const char16_t* className, const char16_t* text, WORD id, short x,
                              short y, short cx, short cy, DWORD style) {
    return DialogControlResource{className, text, id, x, y, cx, cy, style};
}
// 0xFFFF is the usual id for a control that is never looked up. Labels share it, so a text that
// must change at run time needs an id of its own, as 1245 on page 1144 has.
DialogControlResource Label(const char16_t* text, short x, short y, short cx) {
    return Control(u"Static", text, 0xFFFF, x, y, cx, 9, SS_LEFT);
}
// Left edge and width are fixed: 7 + 190 = 197, just inside the 200 of a page.
DialogControlResource Group(const char16_t* text, short y, short cy) {
    return Control(u"Button", text, 0xFFFF, 7, y, 190, cy, BS_GROUPBOX);
}

// The two forms share their frame: a tab control over the pages, Cancel, OK.
void RegisterPreferencesFrame(UINT id, const char16_t* caption) {
    DialogResource dialog;
    dialog.cx = 225;
    dialog.cy = 257;
    dialog.caption = caption;
    // The edges line up at 7 all round: the tab control ends at 7 + 211 = 218, as OK does at 168 +
    // 50, and the buttons end at 236 + 14 = 250 of 257. Change one size and the others must
    // follow.
    dialog.controls = {
        Control(u"SysTabControl32", u"", 1107, 7, 7, 211, 222, WS_TABSTOP),
        Control(u"Button", u"Ca&ncel", 1009, 113, 236, 50, 14, BS_PUSHBUTTON | WS_TABSTOP),
        Control(u"Button", u"&OK", 1002, 168, 236, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
    };
    platform::user::RegisterDialog(id, dialog);
}

// A page is a borderless child meant to sit inside a frame. DS_CONTROL and WS_EX_CONTROLPARENT let
// the Tab key move from the frame's controls into the page's and back out.
void RegisterPage(UINT id, std::vector<DialogControlResource> controls) {
    DialogResource page;
    page.cx = 200;
    page.cy = 190;
    page.style = WS_CHILD | DS_CONTROL;
    page.exStyle = WS_EX_CONTROLPARENT;
    page.controls = std::move(controls);
    platform::user::RegisterDialog(id, page);
}

// Control ids are unique only within a page: 1243 and 1276 occur on 1134 and 1143, 1239 on 1136
// and 1143, and 1244 is an edit field on 1136 but a slider on 1144. Look a control up through its
// own page's window.
void RegisterPreferenceDialogs() {
    RegisterPreferencesFrame(1149, u"Orlevant Melvanta preferences");
    RegisterPreferencesFrame(1145, u"Melvanta VST & MIDI Input preferences");
    RegisterPage(1134, {
                           Group(u"Recording device", 7, 56),
                           Control(u"ComboBox", u"", 1243, 15, 20, 174, 120, kDropList),
                           Control(u"Button", u"&System recording properties...", 1276, 15, 40, 120,
                                   14, BS_PUSHBUTTON | WS_TABSTOP),
                           Group(u"MIDI playback device", 71, 56),
                           Control(u"ComboBox", u"", 1277, 15, 84, 174, 120, kDropList),
                           Control(u"Button", u"&System playback properties...", 1242, 15, 104, 120,
                                   14, BS_PUSHBUTTON | WS_TABSTOP),
                       });
    // WS_GROUP on the first radio button starts the set and the second joins it by lacking the
    // flag, so choosing one clears the other.
    RegisterPage(1135,
                 {
                     Control(u"Button", u"S&mooth lines and curves", 1210, 10, 10, 180, 10, kCheck),
                     Control(u"Button", u"&Transparent objects", 1122, 10, 25, 180, 10, kCheck),
                     Control(u"Button", u"&Gradient fills", 1123, 10, 40, 180, 10, kCheck),
                     Label(u"Drag display by:", 10, 62, 180),
                     Control(u"Button", u"D&ragging", 1022, 20, 76, 170, 10,
                             BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
                     Control(u"Button", u"&Holding Shift and dragging", 1023, 20, 90, 170, 10,
                             BS_AUTORADIOBUTTON),
                 });
    RegisterPage(
        1136,
        {
            Label(u"Auto-save to backup file every", 10, 12, 108),
            Control(u"Edit", u"", 1244, 120, 10, 26, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
            Label(u"minutes", 150, 12, 40),
            Control(u"Button", u"D&isplay input level meter when recording wave", 1239, 10, 32, 185,
                    10, kCheck),
            Control(u"Button", u"Display &splash screen at startup", 1119, 10, 47, 185, 10, kCheck),
        });
    RegisterPage(
        1143, {
                  Group(u"MIDI Input Driver recording device", 7, 56),
                  Control(u"ComboBox", u"", 1243, 15, 20, 174, 120, kDropList),
                  Control(u"Button", u"&System recording properties...", 1276, 15, 40, 120, 14,
                          BS_PUSHBUTTON | WS_TABSTOP),
                  Control(u"Button", u"D&isplay input level meter", 1239, 10, 74, 185, 10, kCheck),
              });
    RegisterPage(1144, {
                           Group(u"VST Input", 7, 30),
                           Control(u"Button", u"&Rhythm recognition and timing correction", 1204,
                                   15, 19, 175, 10, kCheck),
                           Label(u"Recording latency", 10, 50, 80),
                           Control(u"Static", u"", 1245, 95, 50, 60, 9, SS_LEFT),
                           Label(u"Quicker response", 10, 64, 60),
                           Control(u"msctls_trackbar32", u"", 1244, 70, 62, 80, 16,
                                   TBS_AUTOTICKS | WS_TABSTOP),
                           Label(u"Higher accuracy", 152, 64, 45),
                       });
}

}  // namespace

void RegisterDialogTemplates() {
    // The progress window: modeless, its caption set when it opens.
    DialogResource progress;
    progress.cx = 200;
    progress.cy = 56;
    // WS_CAPTION without WS_SYSMENU gives a title bar with no close box.
    progress.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    progress.caption = u"Progress report";
    progress.controls = {
        DialogControlResource{u"Static", u"", 1105, 8, 6, 184, 10, SS_LEFT},
        DialogControlResource{u"msctls_progress32", u"", 1104, 8, 20, 184, 10, 0},
        DialogControlResource{u"Static", u"Hold down Esc to Cancel", 1106, 8, 36, 184, 10, SS_LEFT},
    };
    platform::user::RegisterDialog(1105, progress);
    RegisterSaveDialogTemplates();
    RegisterPreferenceDialogs();
    RegisterTrackDialogTemplates();
    RegisterScoreDialogTemplates();
    RegisterNotationDialogTemplates();
}
