// Builds Standard MIDI Files in memory for tests: tracks of (delta ticks,
// raw event bytes) with the length fields filled in.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Calls chain because each returns the builder. Track must come before the first event, since
// events are appended to tracks_.back(), which is undefined while no track exists. End-of-track
// events are not added automatically; the test writes them with EndOfTrack.
class SmfBuilder {
public:
    SmfBuilder(int format, int division) : format_(format), division_(division) {}

    // Starts a new track; events go to the last one started.
    SmfBuilder& Track() {
        tracks_.emplace_back();
        return *this;
    }
    SmfBuilder& Event(uint32_t delta, std::vector<uint8_t> bytes) {
        AppendVariableLength(tracks_.back(), delta);
        tracks_.back().insert(tracks_.back().end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The tempo is stored in three bytes, high byte first: 500000 becomes 07 A1 20. Bits above the
    // 24th are dropped.
    SmfBuilder& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
        return Event(delta,
                     {0xFF, 0x51, 0x03, uint8_t(microsecondsPerQuarter >> 16),
                      uint8_t(microsecondsPerQuarter >> 8), uint8_t(microsecondsPerQuarter)});
    }
    // The channel counts from 0 to 15 and fills the low half of the status byte, so channel 9
    // gives 0x99.
    SmfBuilder& NoteOn(uint32_t delta, int channel, int key, int velocity) {
        return Event(delta, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    }
    SmfBuilder& NoteOff(uint32_t delta, int channel, int key) {
        return Event(delta, {uint8_t(0x80 | channel), uint8_t(key), 0});
    }
    SmfBuilder& EndOfTrack(uint32_t delta) { return Event(delta, {0xFF, 0x2F, 0x00}); }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
        AppendBigEndian(out, uint32_t(format_), 2);
        AppendBigEndian(out, uint32_t(tracks_.size()), 2);
        AppendBigEndian(out, uint32_t(division_), 2);
        for (const auto& track : tracks_) {
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            // The length covers the delta times and events but not the eight bytes of tag and
            // length.
            AppendBigEndian(out, uint32_t(track.size()), 4);
            out.insert(out.end(), track.begin(), track.end());
        }
        return out;
    }

    void Write(const std::string& path) const {
        const std::vector<uint8_t> bytes = Bytes();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Splits the value into groups of seven bits, lowest first, then writes them in reverse with
    // the top bit set on all but the last. 200 gives groups 0x48 and 0x01, written as 81 48. Zero
    // still yields one byte, and five groups hold any 32-bit value.
    static void AppendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
        uint8_t groups[5];
        int count = 0;
        do {
            groups[count++] = value & 0x7F;
            value >>= 7;
        } while (value);
        while (count > 1) out.push_back(uint8_t(groups[--count] | 0x80));
        out.push_back(groups[0]);
    }

private:
    // Keeps just the lowest given number of bytes, so a negative division comes out as its 16-bit
    // two's complement.
    static void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
    }

    int format_;
    int division_;
    std::vector<std::vector<uint8_t>> tracks_;
};

}  // namespace testsupport
