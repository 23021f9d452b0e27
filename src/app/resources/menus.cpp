/*
 * Builds the menu bars, the tray menu, the shortcut keys and the pictures of the shell, and
 * registers each with the platform layer under a numeric id. Small builders return the items and
 * popups that several bars share, and RegisterMenus puts them together into whole bars. Menus and
 * keys are joined only by the command id: an item and its key send the same number, whichever the
 * user takes. RegisterMenusAndKeys and RegisterImages are the two entry points, and the second
 * also starts the toolbar and keypad registrations.
 */
#include "app/resources/menus.h"

#include <string>

#include "app/keypad.h"
#include "platform/user_resources.h"

using platform::user::MenuItem;
using platform::user::MenuPopup;
using platform::user::MenuResourceItem;
using platform::user::MenuSeparator;

namespace {

// Shared by the three menu bars, so both commands keep one id and one label everywhere.
MenuResourceItem SendTo() {
    return MenuPopup(u"Send &to",
                     {MenuItem(42068, u"&Derevuva\tCtrl+D"), MenuItem(42069, u"&Tessaly\tCtrl+G")});
}
// The text after the tab is only displayed. What makes Ctrl+O work is the entry {ctrl, 'O', 40017}
// in RegisterKeys, so a new shortcut has to be changed in both places. The "&" marks the letter
// that picks the item while the menu is open.
MenuResourceItem Open() {
    return MenuItem(40017, u"&Open...\tCtrl+O");
}
MenuResourceItem Close() {
    return MenuItem(40039, u"&Close\tCtrl+W");
}
MenuResourceItem Save() {
    return MenuItem(42002, u"&Save\tCtrl+S");
}
MenuResourceItem SaveAs() {
    return MenuItem(40011, u"Save &As...");
}
MenuResourceItem NewTrack() {
    return MenuItem(42246, u"Create &New Track\tCtrl+N");
}
MenuResourceItem FilledTrack() {
    return MenuItem(42247, u"Create Not&e Filled Track");
}
MenuResourceItem Devices() {
    return MenuItem(42119, u"Select &Devices...");
}
// The "*" is matched as a typed character and not as a key, see the last entry of the key table.
MenuResourceItem Record() {
    return MenuItem(42120, u"Record Ne&w Track\t*");
}
MenuResourceItem PreferencesItem() {
    return MenuItem(42088, u"Pre&ferences...\tCtrl+,");
}
// Alt+F4 is in the key table as well, so it arrives as this command and not as the Windows close
// request. The tray menu's Exit has a different id, 42229, and can be handled apart from this one.
MenuResourceItem Exit() {
    return MenuItem(40012, u"E&xit\tAlt+F4");
}

// Returns a fresh list, so the track and score bars can each append their own items without
// touching the other's. The list ends without a separator; a caller that adds items puts one
// first.
std::vector<MenuResourceItem> EditCommon() {
    return {MenuItem(57643, u"&Undo\tCtrl+Z"),
            MenuItem(57644, u"&Redo\tCtrl+Y"),
            MenuSeparator(),
            MenuItem(57635, u"Cu&t\tCtrl+X"),
            MenuItem(57634, u"&Copy\tCtrl+C"),
            MenuItem(57637, u"&Paste\tCtrl+V"),
            MenuItem(42012, u"&Delete\tDel"),
            MenuSeparator(),
            MenuItem(42013, u"Select &All\tCtrl+A"),
            MenuItem(42014, u"D&eselect All\tEsc")};
}

// The result is in display order: 50%, 100%, 200%, then "fit" if asked for, then In and Out. The
// score bar asks for it, the tracks bar does not.
std::vector<MenuResourceItem> Zooms(bool fit) {
    std::vector<MenuResourceItem> items = {MenuItem(42083, u"Zoom to &50%"),
                                           MenuItem(42084, u"Zoom to &100%"),
                                           MenuItem(42085, u"Zoom to &200%")};
    // Has to come before the next two lines, since items are only ever added at the end.
    if (fit) items.push_back(MenuItem(42082, u"Zoom to &fit"));
    items.push_back(MenuItem(42075, u"Zoom &In\tCtrl+Num +"));
    items.push_back(MenuItem(42074, u"Zoom &Out\tCtrl+Num -"));
    return items;
}

// The tracks bar uses this list as it is; the score bar adds a separator and the keypad item to
// its copy.
std::vector<MenuResourceItem> WindowItems() {
    return {MenuItem(40028, u"&Cascade"), MenuItem(40004, u"Tile &Horizontally"),
            MenuItem(40005, u"Tile &Vertically"), MenuItem(40006, u"Close &All")};
}

// The help and quick start items come in pairs for English, German and French, on F1 to F6. The
// ids are not one run: F1 and F2 send 42005 and 42064, F3 to F6 send 42310 to 42313.
MenuResourceItem Help() {
    return MenuPopup(u"&Help", {MenuItem(42005, u"Orlevant Melvanta &Help...\tF1"),
                                MenuItem(42064, u"&Quick Start Guide...\tF2"),
                                MenuItem(42310, u"Hi&lfe zu Orlevant Melvanta...\tF3"),
                                MenuItem(42311, u"&Schnellstartanleitung...\tF4"),
                                MenuItem(42312, u"A&ide Orlevant Melvanta...\tF5"),
                                MenuItem(42313, u"&Guide de prise en main...\tF6"), MenuSeparator(),
                                MenuItem(42045, u"&Orlevant Web Site..."), MenuSeparator(),
                                MenuItem(40002, u"&About Orlevant Melvanta...")});
}

// Both tables run from seven flats to seven sharps, so entry i has i - 7 sharps (negative means
// flats) and the same i gives a major key and its relative minor. Entry 7 is C major and A minor,
// with no signs.
MenuResourceItem KeySignatures() {
    static const char16_t* const kMajor[15] = {u"Cb", u"Gb", u"Db", u"Ab", u"Eb", u"Bb", u"F", u"C",
                                               u"G",  u"D",  u"A",  u"E",  u"B",  u"F#", u"C#"};
    static const char16_t* const kMinor[15] = {u"Ab", u"Eb", u"Bb", u"F",  u"C",  u"G",  u"D", u"A",
                                               u"E",  u"B",  u"F#", u"C#", u"G#", u"D#", u"A#"};
    std::vector<MenuResourceItem> major, minor;
    // The command id carries the key: G major is entry 8 and gets 40059, E minor gets 40074. The
    // 15 major ids, 40051 to 40065, run right up to the first minor id, 40066, and the minor ones
    // end at 40080, just below the time signature's 40081. Neither table can grow or be reordered
    // without changing what the ids mean.
    for (unsigned i = 0; i < 15; ++i) {
        major.push_back(MenuItem(40051 + i, kMajor[i]));
        minor.push_back(MenuItem(40066 + i, kMinor[i]));
    }
    return MenuPopup(u"&Key Signature",
                     {MenuPopup(u"&Major Keys", major), MenuPopup(u"M&inor Keys", minor),
                      MenuItem(40050, u"By &Number...")});
}

// Registers one bar for each state of the main window (no document, tracks, score) and, last, the
// tray menu as number 21. The tray items are wrapped in a single popup because Windows can only
// pop up a submenu at the pointer, not a menu bar. Its Preferences item also has an id of its own,
// 42220 against 42088 in the bars.
void RegisterMenus() {
    platform::user::RegisterMenu(
        kMenuNoDocument,
        {MenuPopup(u"&File", {Open(), NewTrack(), FilledTrack(), Devices(), Record(), SendTo(),
                              MenuSeparator(), PreferencesItem(), MenuSeparator(), Exit()}),
         Help()});

    std::vector<MenuResourceItem> trackEdit = EditCommon();
    trackEdit.push_back(MenuSeparator());
    trackEdit.push_back(MenuItem(42122, u"Strip &Ends of Track\tCtrl+E"));
    trackEdit.push_back(MenuItem(42242, u"Delete Current Trac&k\tCtrl+Delete"));
    trackEdit.push_back(MenuItem(42240, u"Delete Selected &Tracks"));
    std::vector<MenuResourceItem> trackView = Zooms(false);
    // The loop copies the extra items one by one behind the zoom items; the separator at the head
    // keeps the two sets apart.
    for (MenuResourceItem item :
         {MenuSeparator(), MenuItem(42288, u"&Transcription Mode"),
          MenuItem(42287, u"&Sonivell Mode"), MenuSeparator(), MenuItem(42110, u"&Diatonic Scale"),
          MenuItem(42111, u"&Chromatic Scale")})
        trackView.push_back(item);
    // Some ids here return in the score bar under another label: 40046 is "In Current Track" here
    // and "One" under Bar Rest there, and 42028 plays the score preview here and the score there.
    // Their keys, Ctrl+B and Space, are shared too, so the handler has to go by the active view.
    platform::user::RegisterMenu(
        kMenuTracks,
        {MenuPopup(u"&File", {Open(), Close(), Save(), SaveAs(), MenuSeparator(), SendTo(),
                              MenuSeparator(), NewTrack(), FilledTrack(), Devices(), Record(),
                              MenuItem(42118, u"C&reate Score"), MenuSeparator(), PreferencesItem(),
                              MenuSeparator(), Exit()}),
         MenuPopup(u"&Edit", trackEdit), MenuPopup(u"&View", trackView),
         MenuPopup(
             u"&Notes",
             {MenuItem(42315, u"T&ranscribe"), MenuSeparator(),
              MenuItem(42134, u"&Join Notes into One\tCtrl+1"),
              MenuItem(42116, u"&Split Note into Two\tCtrl+2"),
              MenuItem(42248, u"Sp&lit Note into Three\tCtrl+3"),
              MenuItem(42264, u"Spl&it Note into Four\tCtrl+4"),
              MenuPopup(u"&Pitch", {MenuItem(42164, u"&Quantize"), MenuItem(42165, u"&Flatten"),
                                    MenuItem(42318, u"Slide &up"), MenuItem(42319, u"Slide &down"),
                                    MenuItem(42317, u"Add &vibrato")}),
              MenuPopup(u"&Volume",
                        {MenuItem(42139, u"&Increase (3dB Boost)"),
                         MenuItem(42140, u"&Decrease (3dB Cut)"),
                         MenuItem(42141, u"D&ouble (10dB Boost)"),
                         MenuItem(42142, u"&Halve (10dB Cut)"), MenuSeparator(),
                         MenuItem(42316, u"Set to &25%"), MenuItem(42136, u"Set to &50%"),
                         MenuItem(42137, u"Set to &75%"), MenuItem(42138, u"Set to &100%")}),
              MenuPopup(u"Insert &Bar", {MenuItem(40046, u"&In Current Track\tCtrl+B"),
                                         MenuItem(42249, u"In &All Tracks\tCtrl+Shift+B"),
                                         MenuItem(40047, u"&Other...\tAlt+B")}),
              MenuItem(42072, u"&Transpose...\tShift+T"), MenuSeparator(),
              MenuItem(42289, u"&Move Notes To Track\tEnter"),
              MenuItem(42290, u"&Copy Notes To Track\tShift+Enter")}),
         MenuPopup(u"&Project", {KeySignatures(), MenuItem(40081, u"&Time Signature...\tT"),
                                 MenuItem(42263, u"Set &Instrument for Selected Tracks...")}),
         MenuPopup(u"P&lay",
                   {MenuItem(42233, u"&Play/Pause Original\tO"),
                    MenuItem(42231, u"Pl&ay/Pause Performance"),
                    MenuItem(42028, u"P&lay/Pause Score Preview\tSpace"),
                    MenuItem(42244, u"&Stop\tS"), MenuSeparator(), MenuItem(42060, u"&Reverb...")}),
         MenuPopup(u"&Window", WindowItems()), Help()});

    // A second call and not a copy of trackEdit, which by now holds the track commands.
    std::vector<MenuResourceItem> scoreEdit = EditCommon();
    scoreEdit.push_back(MenuSeparator());
    scoreEdit.push_back(MenuItem(40034, u"Delete Pa&ge"));
    scoreEdit.push_back(MenuItem(42296, u"&Find and Replace...\tCtrl+F"));
    std::vector<MenuResourceItem> scoreView = Zooms(true);
    for (MenuResourceItem item :
         {MenuSeparator(), MenuItem(42010, u"&Keypad"),
          MenuItem(40083, u"&Rhythm Playback Problems\tCtrl+T"), MenuItem(40082, u"&Voice Colors"),
          MenuItem(42018, u"&Attachment"), MenuItem(42061, u"S&haded Music\tCtrl+H"),
          MenuSeparator(), MenuItem(42230, u"&Performance Mode\tCtrl+M")})
        scoreView.push_back(item);
    std::vector<MenuResourceItem> scoreWindow = WindowItems();
    scoreWindow.push_back(MenuSeparator());
    scoreWindow.push_back(MenuItem(461, u"&Translucent Keypad"));
    // Barline and Symbol in the Create menu both have id 0, so they can be told apart only by
    // position or label. Keep that in mind before moving or renaming items there.
    platform::user::RegisterMenu(
        kMenuScore,
        {MenuPopup(u"&File", {Open(), Close(), Save(), SaveAs(),
                              MenuItem(40019, u"Save M&usicXML..."), MenuSeparator(), SendTo(),
                              MenuSeparator(), MenuItem(57607, u"Pr&int...\tCtrl+P"),
                              MenuSeparator(), PreferencesItem(), MenuSeparator(), Exit()}),
         MenuPopup(u"&Edit", scoreEdit), MenuPopup(u"&View", scoreView),
         MenuPopup(u"&Notes", {MenuItem(42116, u"&Split Note into Two\tCtrl+2"),
                               MenuItem(42248, u"Sp&lit Note into Three\tCtrl+3"),
                               MenuItem(42264, u"Spl&it Note into Four\tCtrl+4"),
                               MenuPopup(u"Bar &Rest", {MenuItem(40046, u"&One\tCtrl+B"),
                                                        MenuItem(40047, u"&Multirest...\tAlt+B")}),
                               MenuItem(42072, u"&Transpose...\tShift+T"),
                               MenuPopup(u"Cross-Staff &Notes",
                                         {MenuItem(42254, u"Move &Up a Staff\tCtrl+Shift+Up"),
                                          MenuItem(42255, u"Move &Down a Staff\tCtrl+Shift+Down")}),
                               MenuItem(42256, u"&Hide or Show Rests\tCtrl+I")}),
         MenuPopup(
             u"&Create",
             {KeySignatures(), MenuItem(0, u"B&arline"), MenuItem(40081, u"&Time Signature..."),
              MenuItem(41100, u"&Clef..."), MenuItem(42027, u"Tu&plet..."),
              MenuItem(42200, u"Re&hearsal Mark..."),
              MenuPopup(
                  u"Te&xt",
                  {MenuItem(42300, u"&Expression..."), MenuItem(42301, u"&Technique..."),
                   MenuItem(42302, u"Tem&po...\tCtrl+Alt+T"),
                   MenuItem(42303, u"&Lyrics...\tCtrl+L"), MenuItem(42304, u"&Miscellaneous..."),
                   MenuSeparator(), MenuItem(42305, u"T&itle..."), MenuItem(42306, u"&Subtitle..."),
                   MenuItem(42307, u"&Composer..."), MenuItem(42308, u"L&yricist..."),
                   MenuItem(42309, u"Copy&right..."), MenuSeparator(),
                   MenuItem(42210, u"C&hord symbol...\tCtrl+K"),
                   MenuItem(42212, u"&Fingering...")}),
              MenuItem(0, u"Symbol"), MenuItem(42208, u"Chord &Diagram...\tShift+K"),
              MenuPopup(u"&Line", {MenuItem(42031, u"&Crescendo"), MenuItem(42032, u"&Diminuendo"),
                                   MenuItem(42033, u"Slur (above staff)"),
                                   MenuItem(42034, u"Slur (below staff)"),
                                   MenuItem(42035, u"Repeat Ending")})}),
         MenuPopup(u"&Play", {MenuItem(42028, u"&Play/Pause\tSpace"), MenuItem(42244, u"&Stop"),
                              MenuSeparator(), MenuItem(42060, u"&Reverb...")}),
         MenuPopup(u"&Window", scoreWindow), Help()});

    // The notification area's menu; 42223 and 42225 are relabelled at each
    // opening.
    platform::user::RegisterMenu(
        21, {MenuPopup(u"Tray", {MenuItem(42223, u"Disable Orlevant Melvanta VST/MIDI Input"),
                                 MenuItem(42220, u"Preferences..."), MenuSeparator(),
                                 MenuItem(42225, u"Open Orlevant Melvanta"), MenuSeparator(),
                                 MenuItem(42229, u"Exit")})});
}

// Keys of the menu labels that combine Ctrl or Alt, Shift with a letter,
// function keys and Ctrl with the keypad, plus Space and "*".  Enter, Esc,
// Delete, Backspace and plain letters stay the views' own keys, so an edit
// field (the score toolbar's page number) keeps them.
void RegisterKeys() {
    // With FVIRTKEY the letters below are virtual-key codes, which equal the capital letters. They
    // must stay capitals: a small 'o' has the code of the keypad's divide key. The modifiers have
    // to match exactly, so Ctrl+B and Ctrl+Shift+B are two entries with two commands.
    const BYTE ctrl = FVIRTKEY | FCONTROL;
    // One table holds the keys of the tracks and the score bar together, so a combination can be
    // used only once across both. VK_ADD and VK_SUBTRACT are the keypad's keys, not those of the
    // main row. Ctrl+R (42190) has no item in the menus above. The last entry has no FVIRTKEY and
    // so matches the character "*", whichever key or Shift combination types it.
    std::vector<ACCEL> keys = {
        {ctrl, 'O', 40017},
        {ctrl, 'W', 40039},
        {ctrl, 'S', 42002},
        {ctrl, 'D', 42068},
        {ctrl, 'G', 42069},
        {ctrl, 'N', 42246},
        {ctrl, 'P', 57607},
        {ctrl, VK_OEM_COMMA, 42088},
        {FVIRTKEY | FALT, VK_F4, 40012},
        {ctrl, 'Z', 57643},
        {ctrl, 'Y', 57644},
        {ctrl, 'X', 57635},
        {ctrl, 'C', 57634},
        {ctrl, 'V', 57637},
        {ctrl, 'A', 42013},
        {ctrl, 'E', 42122},
        {ctrl, VK_DELETE, 42242},
        {ctrl, 'F', 42296},
        {ctrl, VK_ADD, 42075},
        {ctrl, VK_SUBTRACT, 42074},
        {ctrl, 'T', 40083},
        {ctrl, 'H', 42061},
        {ctrl, 'M', 42230},
        {ctrl, '1', 42134},
        {ctrl, '2', 42116},
        {ctrl, '3', 42248},
        {ctrl, '4', 42264},
        {ctrl, 'B', 40046},
        {FVIRTKEY | FCONTROL | FSHIFT, 'B', 42249},
        {FVIRTKEY | FALT, 'B', 40047},
        {FVIRTKEY | FSHIFT, 'T', 42072},
        {FVIRTKEY | FCONTROL | FSHIFT, VK_UP, 42254},
        {FVIRTKEY | FCONTROL | FSHIFT, VK_DOWN, 42255},
        {ctrl, 'I', 42256},
        {ctrl, 'R', 42190},
        {FVIRTKEY | FCONTROL | FALT, 'T', 42302},
        {ctrl, 'L', 42303},
        {ctrl, 'K', 42210},
        {FVIRTKEY | FSHIFT, 'K', 42208},
        {FVIRTKEY, VK_F1, 42005},
        {FVIRTKEY, VK_F2, 42064},
        {FVIRTKEY, VK_F3, 42310},
        {FVIRTKEY, VK_F4, 42311},
        {FVIRTKEY, VK_F5, 42312},
        {FVIRTKEY, VK_F6, 42313},
        {FVIRTKEY, VK_SPACE, 42028},
        {0, '*', 42120},
    };
    platform::user::RegisterAccelerators(kAcceleratorTable, keys);
}

}  // namespace

// The two calls share no data, only the command ids. A renumbered command must be changed in each
// menu that lists it and in the key table.
void RegisterMenusAndKeys() {
    RegisterMenus();
    RegisterKeys();
}

// Each kind of resource is registered by its own call, and the pictures are named by file rather
// than loaded here.
void RegisterImages() {
    // The palette (454), the splash picture (497), the About box's picture
    // with the program's name (640) and the toolbar strips, made by
    // tools/make_shell_bitmaps.py.
    platform::user::RegisterBitmap(454, "palette.bmp");
    platform::user::RegisterBitmap(497, "splash.bmp");
    platform::user::RegisterBitmap(640, "about.bmp");
    platform::user::RegisterBitmap(200, "toolbar18a.bmp");
    platform::user::RegisterBitmap(201, "toolbar18b.bmp");
    platform::user::RegisterBitmap(264, "toolbar23.bmp");
    platform::user::RegisterBitmap(265, "toolbar25.bmp");
    // The barline pop-up's pictures (cells 25 x 27).
    platform::user::RegisterBitmap(266, "barlines.bmp");
    // Window-class icons: only their sizes matter to the presenter.
    for (unsigned id : {481u, 184u, 190u, 175u, 191u, 11910u}) {
        // No file is named, so the defaults of ImageResource stand.
        platform::user::ImageResource icon;
        platform::user::RegisterIcon(id, icon);
    }
    // The tray's recording, waiting and off icons, made by
    // tools/make_shell_bitmaps.py.
    for (unsigned id : {219u, 10416u, 10417u}) {
        // The file name comes from the id, 219 giving "icons/219.ico", so a new tray icon needs a
        // file named after its number.
        platform::user::ImageResource icon;
        icon.file = "icons/" + std::to_string(id) + ".ico";
        icon.width = icon.height = 16;
        platform::user::RegisterIcon(id, icon);
    }
    // The track view's own cursors, made by tools/make_cursors.py: a paste
    // waiting for a click (148), a pan drag (149), a joined note edge (208),
    // the window divider (209) and a lane's label column (212).
    for (unsigned id : {148u, 149u, 208u, 209u, 212u}) {
        platform::user::ImageResource cursor;
        cursor.file = "cursors/" + std::to_string(id) + ".cur";
        // The hotspot is the point of the picture that counts as the mouse position. The paste
        // cursor points with its top-left corner; the other four use (15, 15), inside the picture.
        // A wrong value would make clicks land beside the spot the user sees.
        cursor.hotspot = id == 148 ? POINT{0, 0} : POINT{15, 15};
        platform::user::RegisterCursor(id, cursor);
    }
    // The remaining pictures and texts of the toolbars and the keypad are registered by their own
    // modules, so a caller of RegisterImages need not call these two as well.
    RegisterToolbarResources();
    RegisterKeypadResources();
}
