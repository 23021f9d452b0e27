// The resource registry: the program's string table, menus, accelerator
// tables, dialog templates, cursors, icons and bitmaps, registered from C++
// tables at start-up and served by id through LoadString, LoadMenu,
// LoadAccelerators, DialogBoxParam, LoadCursor, LoadIcon, LoadImage and
// LoadBitmap.  Registering an id again replaces it.  Call from any thread;
// normally once, before the first window.  Tests register small tables of their
// own; the registry is emptied before each test.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::user {

struct StringResource {
    UINT id;
    const char16_t* text;
};
void RegisterStrings(const std::vector<StringResource>& strings);

// One entry of a menu bar or pop-up.  A pop-up has items; a separator has
// MF_SEPARATOR in flags.  flags take MF_GRAYED, MF_CHECKED, MF_MENUBARBREAK,
// MF_MENUBREAK, MF_OWNERDRAW (then id is the command and data the item data).
struct MenuResourceItem {
    std::u16string text;
    UINT id = 0;
    UINT flags = 0;
    std::vector<MenuResourceItem> items;
};
MenuResourceItem MenuItem(UINT id, std::u16string text, UINT flags = 0);
MenuResourceItem MenuPopup(std::u16string text, std::vector<MenuResourceItem> items,
                           UINT flags = 0);
MenuResourceItem MenuSeparator();
void RegisterMenu(UINT id, std::vector<MenuResourceItem> bar);

void RegisterAccelerators(UINT id, std::vector<ACCEL> entries);

// Dialog templates; positions and sizes in dialog units.  Controls are created
// as WS_CHILD | WS_VISIBLE (unless hidden) plus their own style, in order, which
// is also their tab order.  imageId names the icon or bitmap of an SS_ICON /
// SS_BITMAP static or a BS_ICON / BS_BITMAP button.
struct DialogControlResource {
    std::u16string
        className;  // "Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar", ...
    std::u16string text;
    WORD id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool hidden = false;
    WORD imageId = 0;
};
struct DialogResource {
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
    std::u16string caption;
    std::u16string fontFace = u"MS Sans Serif";
    WORD pointSize = 8;
    std::vector<DialogControlResource> controls;
};
void RegisterDialog(UINT id, DialogResource dialog);

// Cursors and icons: an image file under the resource folder (may be empty
// when only the size matters), its size and, for cursors, the hot spot.
struct ImageResource {
    std::string file;
    int width = 32;
    int height = 32;
    POINT hotspot{0, 0};
};
void RegisterCursor(UINT id, ImageResource image);
void RegisterIcon(UINT id, ImageResource image);
// A bitmap file (Windows BMP) under the resource folder.
void RegisterBitmap(UINT id, std::string file);
// The version resource of the program's own executable: GetFileVersionInfo
// of the path GetModuleFileName(null) gives answers it (four 16-bit words,
// most significant first).
struct VersionResource {
    WORD major = 0, minor = 0, build = 0, revision = 0;
};
void RegisterVersion(VersionResource version);
// The registered version; false when none is.
bool RegisteredVersion(VersionResource* version);
// The folder that resource files are relative to (the "Resources" folder).
void SetResourceFolder(std::string folder);
std::string ResourceFolder();

// Empties the registry (tests).
void ClearResources();

}  // namespace platform::user
