// The resource registry as the window manager reads it, and what GDI needs to
// draw cursors and icons.
#pragma once

#include <optional>
#include <string>

#include "platform/user_resources.h"

namespace platform::user {

// The ordinal of a resource name: MAKEINTRESOURCE values and "#123" texts.
std::optional<UINT> ResourceOrdinal(LPCWSTR name);

std::optional<DialogResource> FindDialogResource(LPCWSTR name);
std::optional<std::vector<MenuResourceItem>> FindMenuResource(LPCWSTR name);
std::optional<std::vector<ACCEL>> FindAcceleratorResource(LPCWSTR name);
std::optional<std::string> FindBitmapFile(UINT id);  // full path

// A cursor or icon handle's description (null for unknown handles).
struct IconDescription {
    UINT id;  // resource id, or the IDC_/IDI_ value of a system one
    bool isCursor;
    bool system;
    std::string file;  // full path, empty when none
    int width;
    int height;
    POINT hotspot;
};
std::optional<IconDescription> DescribeIcon(HICON icon);

}  // namespace platform::user
