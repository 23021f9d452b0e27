// The region step of the peak picking, open to the engine's tests.
#pragma once

#include <cstdint>

struct BinRecord;

// A bin that may start a region, with its level beside it so that the order
// of the candidates is found without reaching back into the records.
struct RegionPeak {
    double level;
    uint32_t bin;
    uint32_t last;  // the last bin of the falling levels on its right
};

// Groups one frame's bins into peak regions, strongest first (equal levels by
// bin): each region's peak takes the falling levels on both sides, its level
// becomes their sum and its frequency their level-weighted mean (bin i at
// (i + 1) x binHz); the region's bins from the peak out to the last one above
// -10 dB of it set regionLowBin / regionHighBin and every bin of it gets the
// region's level.  order holds room for bins entries.
void FormRegions(BinRecord* records, RegionPeak* order, uint32_t bins, float binHz);
