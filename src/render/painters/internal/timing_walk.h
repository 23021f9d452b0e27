// The bar-time arithmetic shared by the bad-timing check of a whole staff
// and the page's timing-error marks: voice times, tuplets and columns of
// elements that sound together.  Ticks of 1/1024 whole note.
#pragma once

#include <cstdint>
#include <functional>

namespace timing_walk {

constexpr int kTimingVoices = 4;

struct Voice {
    int32_t ticks = 0;          // since the last bar line
    int32_t multiBarTicks = 0;  // of multi-bar rests since the last bar line
    bool tupletActive = false;
    bool hadTuplet = false;  // a tuplet ran in this bar (doubles the tolerance)
    int32_t tupletSpan = 0;
    int32_t tupletNotated = 0;
    int32_t tupletUsed = 0;
};

bool IsTupletMark(const uint8_t* element);
void StartTuplet(Voice& voice, const uint8_t* element);

// Adds the chord or rest at offset and every element after it that sounds in
// the same column, then advances the voices by the column.  Tuplet marks of
// voices not yet in the column start their tuplets; other symbols and items
// are passed over, each item handed to onItem (may be empty).  Returns the
// offset after the column; never reads past length.
int32_t WalkColumn(const uint8_t* stream, int32_t length, int32_t offset, uint8_t version,
                   Voice voices[kTimingVoices], int32_t barTicks,
                   const std::function<void(const uint8_t* item, int32_t size)>& onItem);

// When voice 0, or else voice 1, fills the bar exactly and no voice
// overfills it, every other sounding voice counts as full.
void ApplyLeniency(Voice voices[kTimingVoices], int32_t barTicks);
void ResetVoices(Voice voices[kTimingVoices]);

}  // namespace timing_walk
