// INTERIM: the staff's whole name stands for its display name; making the
// short name and caching it per slot (the page store's display-name cache)
// are missing.
#include <stdexcept>

#include "score/model.h"
#include "score/staff_names.h"

const WCHAR* GetStaffDisplayName(int32_t slot) {
    if (slot < 0 || slot >= kStreamSlots) throw std::out_of_range("staff slot");
    return g_staffNames[slot];
}
