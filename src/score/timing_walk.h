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

// The time signature in force.  A signature that is not drawn (byte 1 bit 3)
// makes a pickup or an irregular bar: it gives that bar its length and the
// bar after it goes back to the last drawn signature, as the exporters read
// it; without a drawn one before it, it stays in force.  Hidden signatures
// (byte 1 bit 7) are passed over.
struct Metre {
    int numerator = 4;
    int denominatorCode = 5;
    int32_t barTicks = 1024;

    void Take(const uint8_t* element);
    void Set(int numerator, int denominatorCode);
    // After a bar line has closed a bar.
    void BarClosed();

private:
    bool drawnSeen_ = false;
    int drawnNumerator_ = 4;
    int drawnCode_ = 5;
    bool impliedBar_ = false;
};

}  // namespace timing_walk
