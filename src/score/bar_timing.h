// Whether the bars of a staff add up to their time signatures: the timing
// walk of the bad-timing marks, over a whole staff and without drawing.
// User-interface thread (reads the score model's streams).
#pragma once

#include <cstdint>

// True when some bar of staff slot `slot` has a voice that the bad-timing
// marks would show as short or long, or when notes run on past a system end
// with no bar line after them.  False for a slot out of range or an empty
// stream.  The time signature in force comes from the staff's own stream
// (4/4 until one is met); never reads past the stream's length.
bool StaffHasBadTiming(int32_t slot);

// The per-bar rule of the marks: voice times in ticks (a time of 0x40000 or
// more counts as a full bar), bar length in ticks, and per voice whether it
// had a tuplet in the bar (which doubles the tolerance).
bool BarHasBadTiming(const int32_t voiceTicks[4], int32_t barTicks, const bool tupletFlags[4]);
