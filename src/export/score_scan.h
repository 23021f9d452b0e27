// Scans of the score streams that the score readers and the MIDI writer share.
#pragma once

#include <cstdint>

struct PageLayout;

// Up to offset of slot's stream: the key (signed count), clef type and octave
// code in force, written at index slot of each array given (arrays of 65).
// Defaults without such elements: key 0, treble (1), no octave sign.
void ScanScoreTimeKeyTempo(const PageLayout* layout, int32_t slot, int32_t offset, int32_t* keys,
                           int32_t* clefTypes, int32_t* octaveCodes);
