// Standard MIDI File reader for segments: the channel messages of every track
// with their times from the file's tempo map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/midi.h"

namespace platform::midi::internal {

struct SmfEvent {
    int64_t tick = 0;
    REFERENCE_TIME offset = 0;  // from the start of the song
    uint8_t bytes[3] = {};
    uint8_t length = 0;
};

struct SmfSong {
    int format = 0;
    // Ticks per quarter note; for SMPTE timing the ticks per second instead
    // (and ticksPerSecond is set).
    int ticksPerQuarter = 0;
    double ticksPerSecond = 0;
    struct Tempo {
        int64_t tick;
        uint32_t microsecondsPerQuarter;
        double startMicroseconds = 0;  // the song time at tick, set once the map is sorted
    };
    std::vector<Tempo> tempos;     // sorted by tick; one entry per tick (the last in the file wins)
    std::vector<SmfEvent> events;  // by tick, then track, then file order
    int64_t lengthTicks = 0;       // the latest end of any track
    REFERENCE_TIME length = 0;

    // The time of a tick on the tempo map: a binary search, so converting
    // every event costs n log m.  Times saturate at 2^62 (far past any
    // real song, with room to add a clock reading); a negative tick gives 0.
    REFERENCE_TIME TickToTime(int64_t tick) const;
};

// Never reads past data; a length, count or number that does not fit gives
// false and a reason in *error.  Formats 0 and 1.
bool ParseSmf(const std::vector<uint8_t>& data, SmfSong* song, std::string* error);

}  // namespace platform::midi::internal
