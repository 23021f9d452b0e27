/*
 * Builds MIDI files in memory and checks what ParseSmf makes of them: events with offsets in 100
 * ns units, the song's length, and a refusal with an error text for malformed input. The expected
 * times are worked out in the tests from ticks and tempo, so a wrong tempo map shows up as a wrong
 * offset. No MIDI device is opened.
 */
#include <gtest/gtest.h>

#include "midi_fixture.h"
#include "platform/midi/internal/smf.h"
#include "support/smf_builder.h"

namespace {

using miditest::kMs;
using platform::midi::internal::ParseSmf;
using platform::midi::internal::SmfSong;
using testsupport::SmfBuilder;

// Reduces a song to pairs that one comparison can check. It reads bytes[1], which is the key only
// for note events, so it suits songs made of notes alone; a note's on and off both appear under
// the same key.
std::vector<std::pair<REFERENCE_TIME, uint8_t>> TimesAndKeys(const SmfSong& song) {
    std::vector<std::pair<REFERENCE_TIME, uint8_t>> out;
    for (const auto& event : song.events) out.push_back({event.offset, event.bytes[1]});
    return out;
}

TEST(SmfReader, Format1TempoTrackTimesEveryTrack) {
    // 480 ticks a quarter; 120 bpm for one quarter, then 60 bpm, then 240 bpm.
    SmfBuilder file(1, 480);
    // The tempo changes fall at ticks 0, 480 and 960, in a track without notes. They must still
    // time the notes of the second track, which share the same tick positions.
    file.Track().Tempo(0, 500000).Tempo(480, 1000000).Tempo(480, 250000).EndOfTrack(0);
    file.Track()
        .NoteOn(0, 0, 60, 100)
        .NoteOff(480, 0, 60)  // 0.5 s
        .NoteOn(0, 0, 62, 100)
        .NoteOff(480, 0, 62)  // + 1.0 s
        .NoteOn(0, 0, 64, 100)
        .NoteOff(480, 0, 64)  // + 0.25 s
        .EndOfTrack(240);     // + 0.125 s
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ParseSmf(file.Bytes(), &song, &error)) << error;
    const std::vector<std::pair<REFERENCE_TIME, uint8_t>> expected = {
        {0, 60},          {500 * kMs, 60},  {500 * kMs, 62},
        {1500 * kMs, 62}, {1500 * kMs, 64}, {1750 * kMs, 64}};
    EXPECT_EQ(TimesAndKeys(song), expected);
    // The note track ends at tick 1680, past its last note and past the tempo track's end at 960:
    // 1750 ms plus 240 ticks at 250000 us a quarter, 125 ms, gives 1875 ms.
    EXPECT_EQ(song.length, 1875 * kMs);
}

TEST(SmfReader, ManyTempoChangesTimeEveryEventOnTheMap) {
    // Tempo k (from 0) holds for one tick at 400000 + k us a quarter, 100 ticks a quarter.
    SmfBuilder file(0, 100);
    file.Track();
    constexpr int kChanges = 2000;
    // Each tempo change shares its tick with a note, so note k starts exactly where tempo k does
    // and its offset depends on tempos 0 to k-1.
    for (int k = 0; k < kChanges; ++k) file.Tempo(k == 0 ? 0 : 1, 400000 + k).NoteOn(0, 0, 60, 1);
    file.EndOfTrack(1);
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ParseSmf(file.Bytes(), &song, &error)) << error;
    ASSERT_EQ(song.events.size(), size_t(kChanges));
    double microseconds = 0;
    // The sum is compared before tempo k is added: event 0 is due at 0, event 1 at 4000 us and
    // event 2 at 8000.01 us.
    for (int k = 0; k < kChanges; ++k) {
        // Within half a unit of 100 ns: the map is summed in double.
        EXPECT_NEAR(double(song.events[k].offset), microseconds * 10, 1.0) << "event " << k;
        microseconds += (400000.0 + k) / 100;
    }
    EXPECT_NEAR(double(song.length), microseconds * 10, 1.0);
}

TEST(SmfReader, TimesBeyondAnySongSaturateInOrder) {
    // Largest deltas at the slowest tempo, one tick a quarter: far past 2^63 units.
    SmfBuilder file(0, 1);
    file.Track().Tempo(0, 0xFFFFFF);
    // Each delta lasts about 4.5e16 units, so the 103rd note is the first past 2^62. From there on
    // offsets may only repeat the limit, which is why the order check below accepts equal times.
    for (int i = 0; i < 250; ++i) file.NoteOn(0x0FFFFFFF, 0, 60, 100);
    file.EndOfTrack(0x0FFFFFFF);
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ParseSmf(file.Bytes(), &song, &error)) << error;
    REFERENCE_TIME last = 0;
    for (const auto& event : song.events) {
        EXPECT_GE(event.offset, last);
        EXPECT_LE(event.offset, REFERENCE_TIME(1) << 62);
        last = event.offset;
    }
    EXPECT_EQ(song.length, REFERENCE_TIME(1) << 62);
}

TEST(SmfReader, RunningStatusAndDefaultTempo) {
    SmfBuilder file(0, 96);
    file.Track()
        .Event(0, {0x91, 40, 90})
        .Event(96, {41, 90})                      // running status: note on
        .Event(0, {0xC1, 5})                      // program change, two bytes
        .Event(48, {0xFF, 0x01, 0x02, 'h', 'i'})  // text meta ends running status
        .Event(0, {0xF0, 0x02, 0x7E, 0xF7})       // system exclusive is skipped
        .EndOfTrack(0);
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ParseSmf(file.Bytes(), &song, &error)) << error;
    // Three events remain, two notes and the program change: neither the text meta nor the system
    // exclusive message is listed, but the 48 ticks before the text still count towards the
    // length.
    ASSERT_EQ(song.events.size(), 3u);
    EXPECT_EQ(song.events[1].bytes[0], 0x91);
    EXPECT_EQ(song.events[1].bytes[1], 41);
    EXPECT_EQ(song.events[1].offset, 500 * kMs);  // 120 bpm when the file gives no tempo
    EXPECT_EQ(song.events[2].length, 2);
    EXPECT_EQ(song.length, 750 * kMs);
}

TEST(SmfReader, SmpteDivisionIgnoresTempo) {
    // The high byte 0xE7 is -25 as a signed byte and the low byte 0x28 is 40. A tick is thus 1 ms
    // whatever the tempo event says, and tick 250 falls at 250 ms.
    SmfBuilder file(0, 0xE728);  // -25 frames a second, 40 ticks a frame: 1000 ticks a second
    file.Track().Tempo(0, 1000000).NoteOn(250, 0, 60, 1).EndOfTrack(0);
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ParseSmf(file.Bytes(), &song, &error)) << error;
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_EQ(song.events[0].offset, 250 * kMs);
}

TEST(SmfReader, RefusesMalformedFiles) {
    const std::vector<uint8_t> good =
        SmfBuilder(0, 96).Track().NoteOn(0, 0, 60, 1).EndOfTrack(0).Bytes();
    // Overwrites bytes of the good file in place, so the patch has to fit inside it. The offsets
    // used are 8 for the format, 10 for the track count, 12 for the division, 18 for the track
    // length and 23 for the note's status byte, after its one-byte delta at 22.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + at);
        return out;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"format 2", with(8, {0, 2})},
        {"zero division", with(12, {0, 0})},
        {"track length past the end", with(18, {0, 0, 1, 0})},
        {"more tracks than the file holds", with(10, {0, 2})},
        {"data byte without status", with(23, {60})},
        {"delta time of five bytes",
         SmfBuilder(0, 96).Track().Event(0, {0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}).Bytes()},
        {"meta length past the track",
         SmfBuilder(0, 96).Track().Event(0, {0xFF, 0x01, 0x7F, 'x'}).Bytes()},
        {"note cut short", SmfBuilder(0, 96).Track().Event(0, {0x90, 60}).Bytes()},
        {"data byte with the top bit",
         SmfBuilder(0, 96).Track().Event(0, {0x90, 60, 0x90}).Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Song and error are fresh for each case, so an error text left by an earlier case cannot
        // satisfy the check.
        SmfSong song;
        std::string error;
        EXPECT_FALSE(ParseSmf(c.bytes, &song, &error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
