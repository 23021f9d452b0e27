// Test controls of the CD module: drives backed by a disc image.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace platform::testing {

struct DiscImageTrack {
    BYTE number;
    DWORD startSector;  // logical sector (0 = the first after the 2 s lead-in)
    bool audio = true;
};

// A drive at `letter` holding a disc image: `imagePath` holds raw 2352-byte
// sectors from sector 0 on; the tracks and the lead-out sector form the table
// of contents.  An empty imagePath makes a drive without a disc.
void AddDiscImageDrive(char16_t letter, const std::string& imagePath,
                       const std::vector<DiscImageTrack>& tracks, DWORD leadOutSector);

// Hides (or shows again) the machine's CD drives.  Shown at process start.
void SetRealCdDrivesVisible(bool visible);

}  // namespace platform::testing
