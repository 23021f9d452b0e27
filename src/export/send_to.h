// Sending the score to an outside notation program.
#pragma once

#include <cstdint>

// The score-file version to write for target 1 or 2.
uint8_t TransferFileVersion(int target);
