// Short display names of staves, as labels and part abbreviations show them.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The staff's short display name; the text stays valid until the staff's
// name changes.  A slot outside the stream slots is a programming error and
// throws std::out_of_range.  User-interface thread only.
const WCHAR* GetStaffDisplayName(int32_t slot);
