/*
 * Turns the bytes of a Standard MIDI File into a SmfSong: the channel messages of its tracks
 * merged into one list sorted by tick, a tempo map, a length and a time for each event. ParseSmf
 * checks the header, then hands each track chunk to ReadTrack through a Reader bounded to that
 * chunk, so a bad length inside a track cannot run into the next one. The tempo changes must be
 * sorted, freed of duplicates and given start times before TickToTime can place the events. A
 * failed check ends the parse with false and a message.
 */
#include "platform/midi/internal/smf.h"

#include <algorithm>

#include "platform/midi/internal/backend.h"
#include "platform/midi/internal/clock.h"

namespace platform::midi::internal {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute

// A bounded cursor over bytes it does not own, so the buffer must outlive it. The position never
// passes the size, which keeps the unsigned subtraction in Left from wrapping.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return position_ >= size_; }
    size_t Left() const { return size_ - position_; }
    bool Byte(uint8_t* value) {
        if (AtEnd()) return false;
        *value = data_[position_++];
        return true;
    }
    bool BigEndian(int bytes, uint32_t* value) {
        // Checked before anything is consumed: on failure neither the position nor the output
        // changes.
        if (Left() < size_t(bytes)) return false;
        uint32_t result = 0;
        for (int i = 0; i < bytes; ++i) result = result << 8 | data_[position_++];
        *value = result;
        return true;
    }
    // At most four bytes, as the format allows (28 bits).
    bool VariableLength(uint32_t* value) {
        uint32_t result = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t byte;
            if (!Byte(&byte)) return false;
            // Seven bits a byte, highest first, with the top bit set on all but the last. For 83
            // 60: 3, then 3 << 7 | 0x60 = 480.
            result = result << 7 | (byte & 0x7F);
            if (!(byte & 0x80)) {
                *value = result;
                return true;
            }
        }
        return false;
    }
    bool Skip(size_t bytes) {
        if (Left() < bytes) return false;
        position_ += bytes;
        return true;
    }
    const uint8_t* Here() const { return data_ + position_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

struct TrackResult {
    std::vector<SmfEvent> events;
    std::vector<SmfSong::Tempo> tempos;
    int64_t endTick = 0;
};

// The Reader is a copy, so reading here does not move the caller's cursor. On failure the result
// may be partly filled and has to be dropped.
bool ReadTrack(Reader track, TrackResult* result, std::string* error) {
    int64_t tick = 0;
    uint8_t runningStatus = 0;
    while (!track.AtEnd()) {
        uint32_t delta;
        if (!track.VariableLength(&delta)) {
            *error = "bad delta time";
            return false;
        }
        // Deltas add up over all events, including the meta and system-exclusive ones that are not
        // kept; otherwise later notes would come too early.
        tick += delta;
        uint8_t status;
        if (!track.Byte(&status)) {
            *error = "track ends inside an event";
            return false;
        }
        if (status == 0xFF) {
            uint8_t type;
            uint32_t length;
            if (!track.Byte(&type) || !track.VariableLength(&length) || track.Left() < length) {
                *error = "meta event runs past its track";
                return false;
            }
            // Taken before the skip, while the cursor still stands at the body. The length check
            // above makes both the skip and the reads below stay inside the chunk.
            const uint8_t* body = track.Here();
            track.Skip(length);
            if (type == 0x51 && length == 3) {
                // The bytes 07 A1 20 give 500000 microseconds a quarter note. A tempo of zero is
                // dropped, leaving the previous one in force.
                const uint32_t tempo = uint32_t(body[0]) << 16 | uint32_t(body[1]) << 8 | body[2];
                if (tempo > 0) result->tempos.push_back({tick, tempo});
            } else if (type == 0x2F) {
                // The marker's own delta counts, so silence after the last note is part of the
                // length. Bytes after the marker are ignored.
                result->endTick = tick;
                return true;
            }
            runningStatus = 0;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            if (!track.VariableLength(&length) || !track.Skip(length)) {
                *error = "system-exclusive event runs past its track";
                return false;
            }
            runningStatus = 0;
            continue;
        }
        SmfEvent event;
        event.tick = tick;
        size_t have = 0;
        // Running status: the byte just read is already the first data byte. After 90 3C 40, an
        // event of 3E 40 is stored as 90 3E 40, and the loop below starts at index 2.
        if (status < 0x80) {
            if (runningStatus == 0) {
                *error = "data byte without a status";
                return false;
            }
            event.bytes[1] = status;
            status = runningStatus;
            have = 1;
        }
        // F0, F7 and FF were dealt with above, so this refuses the remaining system messages and
        // keeps them from becoming the running status.
        if (status >= 0xF0) {
            *error = "system message inside a track";
            return false;
        }
        runningStatus = status;
        event.bytes[0] = status;
        event.length = uint8_t(ShortMessageLength(status));
        for (size_t i = 1 + have; i < event.length; ++i) {
            if (!track.Byte(&event.bytes[i]) || event.bytes[i] >= 0x80) {
                *error = "bad channel message data";
                return false;
            }
        }
        result->events.push_back(event);
        result->endTick = tick;
    }
    return true;  // a track without its end marker ends with its chunk
}

}  // namespace

namespace {

// Hundreds of nanoseconds from microseconds, saturated: a file may put a tick
// beyond any time a REFERENCE_TIME can hold.  The cap (about 14,600 years)
// leaves room for the player to add a clock reading to it.
constexpr REFERENCE_TIME kLatestSongTime = REFERENCE_TIME(1) << 62;
REFERENCE_TIME ReferenceTimeFromMicroseconds(double microseconds) {
    const double units = microseconds * 10 + 0.5;
    // Written as a negated test so that a NaN also ends up as zero.
    if (!(units > 0)) return 0;
    // Must come before the cast, because converting a double too large for the integer type is
    // undefined.
    if (units >= double(kLatestSongTime)) return kLatestSongTime;
    return REFERENCE_TIME(units);
}

// Fills each change's start time in one pass over the sorted map.
void TimeTempoMap(std::vector<SmfSong::Tempo>& tempos, int ticksPerQuarter) {
    double microseconds = 0;
    int64_t lastTick = 0;
    uint32_t tempo = kDefaultTempo;
    for (SmfSong::Tempo& change : tempos) {
        // The stretch up to a change runs at the tempo before it, so tempo is replaced only
        // afterwards. At 480 ticks a quarter note, a first change at tick 960 starts at 960 *
        // 500000 / 480 = 1000000 microseconds.
        microseconds += double(change.tick - lastTick) * tempo / ticksPerQuarter;
        change.startMicroseconds = microseconds;
        lastTick = change.tick;
        tempo = change.microsecondsPerQuarter;
    }
}

}  // namespace

REFERENCE_TIME SmfSong::TickToTime(int64_t tick) const {
    if (tick <= 0) return 0;
    // With a SMPTE division ticks have a fixed length, so the tempo map plays no part.
    if (ticksPerSecond > 0)
        return ReferenceTimeFromMicroseconds(double(tick) / ticksPerSecond * 1e6);
    if (ticksPerQuarter <= 0) return 0;
    // The last change before tick; a change at tick itself starts there, so
    // either side gives the same time.
    const auto after =
        std::lower_bound(tempos.begin(), tempos.end(), tick,
                         [](const Tempo& change, int64_t at) { return change.tick < at; });
    if (after == tempos.begin())
        return ReferenceTimeFromMicroseconds(double(tick) * kDefaultTempo / ticksPerQuarter);
    const Tempo& change = *(after - 1);
    // With a change to 250000 at tick 960 that starts at 1000000 microseconds, tick 1440 at 480
    // ticks a quarter note gives 1000000 + 480 * 250000 / 480 = 1250000, or 12500000 units.
    return ReferenceTimeFromMicroseconds(change.startMicroseconds +
                                         double(tick - change.tick) *
                                             change.microsecondsPerQuarter / ticksPerQuarter);
}

// The song is cleared first and filled along the way, so after a false return it may be half built
// and must not be used.
bool ParseSmf(const std::vector<uint8_t>& data, SmfSong* song, std::string* error) {
    *song = SmfSong{};
    Reader file(data.data(), data.size());
    uint32_t id, headerLength, format, trackCount, division;
    if (!file.BigEndian(4, &id) || id != 0x4D546864 /* MThd */ ||
        !file.BigEndian(4, &headerLength) || headerLength < 6 || !file.BigEndian(2, &format) ||
        !file.BigEndian(2, &trackCount) || !file.BigEndian(2, &division) ||
        !file.Skip(headerLength - 6)) {
        *error = "no MIDI file header";
        return false;
    }
    if (format > 1) {
        *error = "MIDI file format " + std::to_string(format) + " is not played";
        return false;
    }
    song->format = int(format);
    if (division & 0x8000) {
        // The high byte is a negative frame rate. For 0xE728, 0xE7 is -25 and so 25 frames, with
        // 0x28 = 40 ticks each: 1000 ticks a second.
        const int framesPerSecond = -int8_t(division >> 8);
        const int ticksPerFrame = int(division & 0xFF);
        if (ticksPerFrame == 0 || (framesPerSecond != 24 && framesPerSecond != 25 &&
                                   framesPerSecond != 29 && framesPerSecond != 30)) {
            *error = "bad SMPTE division";
            return false;
        }
        song->ticksPerSecond = (framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame;
    } else {
        if (division == 0) {
            *error = "zero ticks per quarter note";
            return false;
        }
        song->ticksPerQuarter = int(division);
    }

    std::vector<SmfEvent> events;
    uint32_t tracksRead = 0;
    while (tracksRead < trackCount) {
        uint32_t chunkId, chunkLength;
        if (!file.BigEndian(4, &chunkId) || !file.BigEndian(4, &chunkLength) ||
            file.Left() < chunkLength) {
            *error = "file ends before track " + std::to_string(tracksRead + 1);
            return false;
        }
        Reader chunk(file.Here(), chunkLength);
        file.Skip(chunkLength);
        // Chunks of other kinds are passed over without counting, so the header's count covers
        // track chunks only. The file cursor has already moved past the chunk, which keeps this
        // loop advancing.
        if (chunkId != 0x4D54726B /* MTrk */) continue;
        TrackResult track;
        if (!ReadTrack(chunk, &track, error)) {
            *error = "track " + std::to_string(tracksRead + 1) + ": " + *error;
            return false;
        }
        events.insert(events.end(), track.events.begin(), track.events.end());
        song->tempos.insert(song->tempos.end(), track.tempos.begin(), track.tempos.end());
        song->lengthTicks = std::max(song->lengthTicks, track.endTick);
        ++tracksRead;
    }

    // Stable, so changes at one tick keep track order and the loop below lets the last of them
    // win. Two changes at tick 0 leave just the later one.
    std::stable_sort(
        song->tempos.begin(), song->tempos.end(),
        [](const SmfSong::Tempo& a, const SmfSong::Tempo& b) { return a.tick < b.tick; });
    std::vector<SmfSong::Tempo> unique;
    for (const auto& tempo : song->tempos) {
        if (!unique.empty() && unique.back().tick == tempo.tick)
            unique.back() = tempo;
        else
            unique.push_back(tempo);
    }
    song->tempos = std::move(unique);
    if (song->ticksPerQuarter > 0) TimeTempoMap(song->tempos, song->ticksPerQuarter);

    // Stable for the same reason: messages at one tick keep their order within a track, such as a
    // program change before its note, and earlier tracks go first.
    std::stable_sort(events.begin(), events.end(),
                     [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; });
    for (SmfEvent& event : events) event.offset = song->TickToTime(event.tick);
    song->events = std::move(events);
    song->length = song->TickToTime(song->lengthTicks);
    return true;
}

}  // namespace platform::midi::internal
