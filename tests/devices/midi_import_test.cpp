#include "devices/midi_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "devices/midi_input.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "score/instrument_table.h"
#include "support/signals.h"
#include "support/smf_builder.h"

namespace midi_import_test {

namespace pt = platform::testing;
using testsupport::SmfBuilder;

std::vector<uint8_t> TimeSignature(uint8_t numerator, uint8_t power) {
    return {0xFF, 0x58, 0x04, numerator, power, 24, 8};
}

// A conductor chunk at 120 BPM in 3/4 and two chunks of notes (480 ticks a
// quarter note, so a beat is 0.5 s): the second names its instrument.
SmfBuilder ThreeFour() {
    SmfBuilder file(1, 480);
    file.Track().Tempo(0, 500000).Event(0, TimeSignature(3, 2)).EndOfTrack(0);
    file.Track()
        .NoteOn(0, 0, 60, 100)
        .NoteOff(480, 0, 60)
        .NoteOn(0, 0, 64, 100)
        .NoteOff(480, 0, 64)
        .EndOfTrack(0);
    file.Track().Event(0, {0xC1, 40}).NoteOn(1440, 1, 55, 90).NoteOff(960, 1, 55).EndOfTrack(0);
    return file;
}

class MidiImport : public devices_test::DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        pt::UseManualClock(1000);
        pt::SetDiskFreeSpace(uint64_t(1) << 40);
        CreateTrackPartMutexes();
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        g_applicationMode = 0;
        g_midiDeviceMode = 0;
        g_projectSaved = 1;
    }
    void TearDown() override {
        // A refused import keeps the song it found: none is left to the next test.
        ResetAudioState(FALSE, FALSE);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        delete g_midiLiveCntrl;
        g_midiLiveCntrl = nullptr;
        g_applicationMode = 1;
        DevicesTest::TearDown();
    }

    int Import(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(test_signals::WriteFile(folder_.file("song.mid"), bytes));
        return ImportMidiFile(SystemFile("song.mid").c_str());
    }
    static std::vector<std::u16string> BoxesSince(size_t first) {
        std::vector<std::u16string> texts;
        const auto boxes = pt::MessageBoxes();
        for (size_t i = first; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
        return texts;
    }
    static size_t CountStarting(const std::vector<std::u16string>& texts, const char16_t* start) {
        return static_cast<size_t>(std::count_if(
            texts.begin(), texts.end(), [start](const auto& t) { return t.rfind(start, 0) == 0; }));
    }
};

// A format 1 file becomes one track per chunk after the conductor chunk,
// with its notes at their times, bars of the file's tempo and metre, and
// names from program changes.
TEST_F(MidiImport, AFormat1FileImportsIntoTracksMatchingIt) {
    ASSERT_EQ(1, Import(ThreeFour().Bytes()));
    EXPECT_TRUE(pt::MessageBoxes().empty());
    ASSERT_EQ(2u, g_trackCount);
    EXPECT_EQ(120, g_songTempo);
    struct Note {
        uint8_t pitch;
        float start, end;
    };
    const std::vector<std::vector<Note>> expected = {{{60, 0.0f, 0.5f}, {64, 0.5f, 1.0f}},
                                                     {{55, 1.5f, 2.5f}}};
    for (uint32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const TrackRecord& track = g_tracks[t];
        EXPECT_EQ(3, track.timeSigNumerator);
        EXPECT_EQ(4, track.timeSigDenominator);
        EXPECT_TRUE(track.flags & kTrackRhythmFlag);
        const NoteList& notes = track.noteLists[0];
        // Times sit on the track's frame grid.
        const double halfFrame = track.secondsPerFrame / 2 + 1e-5;
        ASSERT_EQ(expected[t].size(), notes.count);
        for (size_t i = 0; i < expected[t].size(); ++i) {
            EXPECT_EQ(expected[t][i].pitch, notes.notes[i].chord[0].midiPitch);
            EXPECT_NEAR(expected[t][i].start, notes.notes[i].start, halfFrame);
            EXPECT_NEAR(expected[t][i].end, notes.notes[i].end, halfFrame);
        }
        // The last note ends at 2.5 s: bars of 1.5 s, two of them.
        EXPECT_GE(track.frameCount * track.secondsPerFrame, 2.5);
        ASSERT_EQ(2u, track.barCount);
        EXPECT_NEAR(1.5f, track.barEnd[0], halfFrame);
        EXPECT_NEAR(3.0f, track.barEnd[1], halfFrame);
    }
    EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(1)), std::u16string(g_tracks[0].name));
    EXPECT_EQ(std::u16string(GetGeneralMidiInstrument(41)), std::u16string(g_tracks[1].name));
    EXPECT_EQ(u"song", std::u16string(g_documentTitle));
    EXPECT_EQ(0, g_projectSaved);
}

// Every imported track is quantised against the bars, not the first alone:
// each note of each track has its rhythm parts.
TEST_F(MidiImport, EveryTrackIsQuantised) {
    SmfBuilder file(1, 480);
    file.Track().Tempo(0, 500000).Event(0, TimeSignature(4, 2)).EndOfTrack(0);
    // A few ticks off the beats, as a played file has them.
    for (int chunk = 0; chunk < 3; ++chunk) {
        file.Track()
            .NoteOn(7, 0, 60 + chunk, 100)
            .NoteOff(470, 0, 60 + chunk)
            .NoteOn(12, 0, 64 + chunk, 100)
            .NoteOff(950, 0, 64 + chunk)
            .NoteOn(5, 0, 67 + chunk, 100)
            .NoteOff(480, 0, 67 + chunk)
            .EndOfTrack(0);
    }
    ASSERT_EQ(1, Import(file.Bytes()));
    ASSERT_EQ(3u, g_trackCount);
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        SCOPED_TRACE(t);
        const NoteList& notes = g_tracks[t].noteLists[0];
        ASSERT_EQ(3u, notes.count);
        for (uint32_t i = 0; i < notes.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GT(notes.notes[i].rhythmPartCount, 0) << "not quantised";
        }
    }
}

// Files refused, with the message each shows (empty: none) and the result.
TEST_F(MidiImport, RefusalsAndWarningsByFile) {
    auto header = [](uint32_t length, uint16_t format, uint16_t tracks) {
        std::vector<uint8_t> bytes = {
            'M',  'T', 'h', 'd', 0, 0, 0, uint8_t(length), 0, uint8_t(format), 0, uint8_t(tracks),
            0x01, 0xE0};
        return bytes;
    };
    auto withConductor = [](std::vector<uint8_t> conductor) {
        SmfBuilder file(1, 480);
        file.Track();
        for (size_t i = 0; i < conductor.size();) {
            // Each conductor event is given whole, after a zero delta.
            const size_t length = conductor[i];
            file.Event(0, std::vector<uint8_t>(conductor.begin() + i + 1,
                                               conductor.begin() + i + 1 + length));
            i += 1 + length;
        }
        file.EndOfTrack(0).Track().NoteOn(0, 0, 60, 90).NoteOff(480, 0, 60).EndOfTrack(0);
        return file.Bytes();
    };
    std::vector<uint8_t> runningFirst = SmfBuilder(1, 480).Track().EndOfTrack(0).Bytes();
    runningFirst[23] = 0x40;  // the first event's status is a data byte
    SmfBuilder fiveFourLater(1, 480);
    fiveFourLater.Track()
        .EndOfTrack(0)
        .Track()
        .Event(0, TimeSignature(5, 2))
        .NoteOn(0, 0, 60, 90)
        .NoteOff(480, 0, 60)
        .EndOfTrack(0);
    SmfBuilder oneChunk(1, 480);
    oneChunk.Track().Tempo(0, 500000).EndOfTrack(0);
    // The last chunk's length says more than the file holds: cut short after
    // its notes, or in the middle of one.
    auto cutShort = [](size_t dropped) {
        SmfBuilder file(1, 480);
        file.Track().Tempo(0, 500000).EndOfTrack(0);
        file.Track().NoteOn(0, 0, 60, 90).NoteOff(480, 0, 60).EndOfTrack(0);
        std::vector<uint8_t> bytes = file.Bytes();
        bytes.resize(bytes.size() - dropped);
        return bytes;
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int result;
        std::u16string message;
        uint32_t tracks;
    } cases[] = {
        {"only the conductor chunk", oneChunk.Bytes(), 1, u"", 0},
        {"not MThd",
         {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96},
         0,
         u"This is not a MIDI file and cannot be opened.",
         0},
        {"format 0", SmfBuilder(0, 480).Track().EndOfTrack(0).Bytes(), 0,
         u"Sorry - Melvanta is only able to open type 1 MIDI files.", 0},
        {"header length 5", header(5, 1, 1), 0, u"This MIDI file cannot be read.", 0},
        {"no tracks announced", header(6, 1, 0), 0, u"This MIDI file cannot be read.", 0},
        {"running status first", runningFirst, 0, u"This MIDI file cannot be read.", 0},
        {"5/4 in the conductor chunk", withConductor({7, 0xFF, 0x58, 4, 5, 2, 24, 8}), 0,
         u"Sorry - the time signature used in this MIDI file is unsupported", 0},
        {"6/16 in the conductor chunk", withConductor({7, 0xFF, 0x58, 4, 6, 4, 24, 8}), 0,
         u"Sorry - the time signature used in this MIDI file is unsupported", 0},
        {"5/4 in a later chunk is ignored", fiveFourLater.Bytes(), 1, u"", 1},
        {"a second time signature warns",
         withConductor({7, 0xFF, 0x58, 4, 3, 2,    24,   8, 7, 0xFF, 0x58, 4,
                        2, 2,    24,   8, 7, 0xFF, 0x58, 4, 4, 2,    24,   8}),
         1, u"Melvanta is not designed to open MIDI files containing time signature changes.", 1},
        {"a key of 0x80", withConductor({3, 0x90, 0x80, 10}), 0, u"This MIDI file cannot be read.",
         0},
        {"a quantity of five bytes", withConductor({6, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81}), 0,
         u"This MIDI file cannot be read.", 0},
        {"a meta length past its chunk", withConductor({4, 0xFF, 0x01, 0x7F, 'x'}), 0,
         u"This MIDI file cannot be read.", 0},
        {"the last chunk cut after its notes", cutShort(4), 1, u"", 1},
        {"the last chunk cut inside a note", cutShort(6), 0, u"This MIDI file cannot be read.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        const size_t before = pt::MessageBoxes().size();
        EXPECT_EQ(c.result, Import(c.file));
        const auto boxes = BoxesSince(before);
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty()) << std::string(boxes.empty() ? "" : "a message");
        } else {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(0u, boxes[0].find(c.message));
        }
        EXPECT_EQ(c.tracks, g_trackCount);
    }
}

// A file that will be refused leaves the open song as it was: the refusal
// comes before the song is put away, not after.
TEST_F(MidiImport, ARefusedFileKeepsTheOpenSong) {
    ASSERT_EQ(1, Import(ThreeFour().Bytes()));
    ASSERT_EQ(2u, g_trackCount);
    ASSERT_EQ(0, g_projectSaved);
    std::vector<uint8_t> fiveFour = ThreeFour().Bytes();
    fiveFour[33] = 5;  // the conductor's 3/4 becomes 5/4
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char16_t* message;
    } cases[] = {
        {"format 0", SmfBuilder(0, 480).Track().EndOfTrack(0).Bytes(),
         u"Sorry - Melvanta is only able to open type 1 MIDI files."},
        {"not MThd", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, u"This is not a MIDI file"},
        {"5/4 in the conductor chunk", fiveFour,
         u"Sorry - the time signature used in this MIDI file is unsupported"},
        {"empty", {}, u"This is not a MIDI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = pt::MessageBoxes().size();
        EXPECT_EQ(0, Import(c.file));
        const auto boxes = BoxesSince(before);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(0u, boxes[0].find(c.message));
        EXPECT_EQ(2u, g_trackCount);
        EXPECT_EQ(2u, g_tracks[0].noteLists[0].count);
        EXPECT_EQ(0, g_projectSaved);
    }
}

// Tempo changes in the conductor chunk warn once, however many; those of
// other chunks say nothing.  A tempo that is not a whole BPM rounds the song
// tempo, and every note time is multiplied by the ratio.
TEST_F(MidiImport, TempoChangesWarnOnceAndTheRatioScalesNoteTimes) {
    SmfBuilder file(1, 480);
    file.Track().Tempo(0, 498000).Tempo(480, 400000).Tempo(480, 300000).EndOfTrack(0);
    file.Track().Tempo(0, 250000).NoteOn(48000, 0, 60, 90).NoteOff(960, 0, 60).EndOfTrack(0);
    const size_t before = pt::MessageBoxes().size();
    ASSERT_EQ(1, Import(file.Bytes()));
    const auto boxes = BoxesSince(before);
    EXPECT_EQ(1u, boxes.size());
    EXPECT_EQ(1u, CountStarting(boxes,
                                u"Melvanta is not designed to open MIDI files containing "
                                u"tempo changes."));
    EXPECT_EQ(120, g_songTempo);
    const double ratio = 60000000.0 / 498000.0 / 120.0;  // slightly above 1
    ASSERT_EQ(1u, g_trackCount);
    const NoteRecord& note = g_tracks[0].noteLists[0].notes[0];
    const double spf = g_tracks[0].secondsPerFrame;
    // At 50 s the ratio moves the note by 0.2 s.
    EXPECT_NEAR(50.0 * ratio, note.start, spf / 2 + 1e-4);
    EXPECT_NEAR(51.0 * ratio, note.end, spf / 2 + 1e-4);
}

// Chunks without a track are skipped: more chunks than announced, and those
// past the 32-track limit.
TEST_F(MidiImport, ChunksWithoutATrackAreSkipped) {
    struct Case {
        const char* name;
        uint16_t announced;
        int chunks;
        uint32_t tracks;
    } cases[] = {{"more chunks than announced", 2, 4, 1}, {"40 chunks", 40, 40, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        SmfBuilder file(1, 96);
        file.Track().EndOfTrack(0);
        for (int k = 1; k < c.chunks; ++k)
            file.Track().NoteOn(0, 0, 30 + k, 90).NoteOff(96, 0, 30 + k).EndOfTrack(0);
        std::vector<uint8_t> bytes = file.Bytes();
        bytes[10] = uint8_t(c.announced >> 8);
        bytes[11] = uint8_t(c.announced);
        EXPECT_EQ(1, Import(bytes));
        ASSERT_EQ(c.tracks, g_trackCount);
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            ASSERT_EQ(1u, g_tracks[t].noteLists[0].count) << t;
            EXPECT_EQ(31 + t, g_tracks[t].noteLists[0].notes[0].chord[0].midiPitch)
                << "chunk " << t + 1 << " in track " << t;
        }
    }
}

// A file longer than the bar table keeps the first 2048 bars.
TEST_F(MidiImport, ABarCountPastTheTableIsCapped) {
    SmfBuilder file(1, 1);
    // 4/4 at 120: 2 s a bar; the note ends after 3,000 bars.
    file.Track().EndOfTrack(0);
    file.Track()
        .NoteOn(0, 0, 60, 90)
        .NoteOff(1, 0, 60)
        .NoteOn(11998, 0, 62, 90)
        .NoteOff(1, 0, 62)
        .EndOfTrack(0);
    ASSERT_EQ(1, Import(file.Bytes()));
    ASSERT_EQ(1u, g_trackCount);
    EXPECT_EQ(uint32_t(kMaxBars), g_tracks[0].barCount);
    EXPECT_NEAR(2.0f * kMaxBars, g_tracks[0].barEnd[kMaxBars - 1],
                g_tracks[0].secondsPerFrame + 1e-3);  // a frame, at f32 precision
}

// Damaged files: every truncation and every flipped byte of a good file is
// read without a crash; an import that fails says why.
TEST_F(MidiImport, TruncatedAndFlippedFilesFailWithAMessage) {
    const std::vector<uint8_t> good = ThreeFour().Bytes();
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t size = 0; size < good.size(); size += 3)
        damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    for (size_t at = 0; at < good.size(); at += 4) {
        damaged.push_back(good);
        damaged.back()[at] ^= 0xFF;
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        RemoveAllTracks(TRUE, FALSE);
        g_currentTrack = -1;
        const size_t before = pt::MessageBoxes().size();
        if (Import(damaged[i]) == 0) {
            EXPECT_GT(pt::MessageBoxes().size(), before);
        }
        EXPECT_LE(g_trackCount, 2u);
    }
}

}  // namespace midi_import_test
