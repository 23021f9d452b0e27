/*
 * Checks the MIDI export by building tracks in the global model, writing them to a file in the
 * test folder and comparing a text dump of that file. The fixture resets the shared globals around
 * a test, and its helpers add tracks and notes, call the writer and read the result back by chunk
 * or as text. Performance cases work in seconds on a 50 ms grid, while score cases take their
 * times from notation values at 256 ticks a quarter. A few tests call the span, velocity, sorting
 * and voice slot helpers directly. Others cover refusal, cancelling, failed writes and a second
 * thread holding the model.
 */
#include "export/midi/track_midi_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "app/score_dialogs.h"
#include "app/track_document.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "export/midi_dump.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/file_size_limit.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A notation value of the rhythm pass: duration code (5 quarter, 4 eighth)
// and dots, or a tuplet member (normal:actual over unit, position 2 last).
NotationPart Value(uint8_t code, uint8_t dots = 0) {
    NotationPart part{};
    part.duration = code;
    part.dots = dots;
    part.stem = 2;
    // A ratio of 1:1 marks a plain value outside any tuplet. TupletValue starts from this part and
    // overwrites the ratio.
    part.tupletNormal = part.tupletActual = 1;
    return part;
}
// The unit is the member's own code, so these tuplets have members of one length: TupletValue(4,
// 2, 3, 0) is the first of three eighths that fill the time of two.
NotationPart TupletValue(uint8_t code, uint8_t normal, uint8_t actual, uint32_t position) {
    NotationPart part = Value(code);
    part.tupletNormal = normal;
    part.tupletActual = actual;
    part.tupletPosition = position;
    part.tupletUnit = code;
    return part;
}
// The number of bars travels in the beam field. The length then follows the bar length, not the
// whole-note code: two bars of 768 ticks give 1536.
NotationPart BarRest(uint32_t bars) {
    NotationPart part = Value(7);
    part.beam = bars;
    return part;
}

// The writer reads its input from the model globals, so the fixture owns their state: SetUp gives
// known settings and TearDown releases the notes the helpers added. Tracks must be added before
// notes, and both before write().
class TrackMidiWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_signals::UseTestFolderAsAppData();
        Model_ResetGlobals();
        // Created only when no mutex exists yet, so later tests go on using the same handle.
        // TheWriterWaitsForTheModel locks it from a second thread.
        if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
        RegisterStringTable();
        g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
        g_useReverb = 1;
        g_reverbDepth = 60;
        g_midiExportTrackChoice = 2;
    }
    void TearDown() override {
        // Walks the whole track array, not just the first g_trackCount records. AddNote fills list
        // 0, so a record with a list count of zero is given one before its notes are freed.
        for (TrackRecord& record : g_tracks) {
            if (record.noteListCount == 0) record.noteListCount = 1;
            FreeTrackNotes(&record, FALSE);
        }
        Model_ResetGlobals();
    }

    // A track of 10 ms frames (50 ms grid = 5 frames), 10 s long, no filter.
    uint32_t AddTrack(const std::u16string& name) {
        // The track name is handed over through a global, so it must be in place, with its
        // terminator, before MVAddTrack runs. The name has to fit that buffer, as no length is
        // checked here.
        std::copy(name.begin(), name.end(), g_defaultTrackName);
        g_defaultTrackName[name.size()] = 0;
        const int32_t index = MVAddTrack(g_trackCount, 1, FALSE, FALSE);
        EXPECT_GE(index, 0);
        TrackRecord& record = g_tracks[index];
        record.flags = 0;
        record.secondsPerFrame = 0.01;
        record.frameCount = 1000;
        record.timeSigNumerator = record.timeSigDenominator = 4;
        // Only the first track after a reset becomes the current one. With a count-in the current
        // track counts as the one being recorded and is left out of the file, which is why those
        // tests add a "Recorded" track first.
        if (g_currentTrack < 0) g_currentTrack = index;
        return static_cast<uint32_t>(index);
    }
    // Appends to list 0 and returns a reference into that list's own storage. The tests finish
    // with the reference before they add another note.
    NoteRecord& AddNote(uint32_t track, float start, float end, uint8_t pitch = 60,
                        uint32_t level = 262144) {
        EXPECT_TRUE(MVAddNote(track, 0));
        NoteList& list = g_tracks[track].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        // The played, analysed and notated times all get the same value, so a test's result
        // doesn't depend on which of them the writer reads.
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = end;
        note.chord[0].midiPitch = pitch;
        // Equal temperament with 440 Hz at pitch 69: (69 - 9) / 12 = 5 octaves above 13.75 Hz, and
        // 13.75 x 32 = 440.
        note.chord[0].frequency = 13.75f * std::pow(2.0f, (pitch - 9) / 12.0f);
        note.chord[0].level = level;
        // A marker derived from the note's place in the list, 0xA5A50001 for the first one.
        // expectModelUntouched() looks for it after a write, so a test that calls that check must
        // not set rhythmState itself.
        note.rhythmState = 0xA5A50000u + list.count;
        return note;
    }
    // A note of score mode: voice 0, the rests before it and its own values.
    NoteRecord& AddScoreNote(uint32_t track, float start, uint8_t pitch,
                             std::vector<NotationPart> rests, std::vector<NotationPart> values,
                             uint8_t voice = 0) {
        // The half second given here doesn't set the exported length in score mode: a whole note
        // added this way still lasts 1024 ticks. Level 4096 is what gives the velocity 36 seen in
        // the score dumps.
        NoteRecord& note = AddNote(track, start, start + 0.5f, pitch, 4096);
        note.voice = voice;
        note.listIndex = 0;
        // A count of zero means a note with notation but no rests before it, unlike the -1 used
        // for a note without notation of its own. The arrays are touched only when there is
        // something to copy, after hold() has made room for that many parts.
        note.notationPartCount = static_cast<int32_t>(rests.size());
        if (!rests.empty())
            std::copy(rests.begin(), rests.end(),
                      note.notationParts.hold(static_cast<int32_t>(rests.size())));
        note.rhythmPartCount = static_cast<int32_t>(values.size());
        if (!values.empty())
            std::copy(values.begin(), values.end(),
                      note.rhythmParts.hold(static_cast<int32_t>(values.size())));
        return note;
    }

    // The same file under two names: the writer takes the Windows form with a backslash, the
    // standard streams and the dump take the host form.
    std::u16string path() { return platform::testing::TestFolder() + u"\\tracks.mid"; }
    std::string hostPath() { return platform::testing::TestFolderHost() + "/tracks.mid"; }
    bool fileExists() { return std::filesystem::exists(hostPath()); }

    // The range is in seconds for a performance and in bars for a score, and the count-in is in
    // bars. Leaving both range ends at -1 writes the tracks whole.
    bool write(bool scoreMode, bool exactPitch, float countIn = 0, float rangeStart = -1,
               float rangeEnd = -1) {
        return WriteTracksMidiFile(path().c_str(), scoreMode, exactPitch, false, false, countIn,
                                   rangeStart, rangeEnd, false);
    }

    std::string dump() { return midi_test::MidiDump(hostPath()); }
    std::string dumpTrack(int index) { return midi_test::DumpTrack(dump(), index); }
    // Header track count and the "MTrk" chunks that follow it.
    std::pair<int, int> chunkCounts() {
        // Walks the chunks by their stored lengths instead of searching for "MTrk", so a wrong
        // length breaks the walk and shows up as a failure. A file too short for a header gives
        // {-1, -1}.
        std::ifstream file(hostPath(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.size() < 14) return {-1, -1};
        int chunks = 0;
        // The header chunk takes 14 bytes: a 4-byte tag, a 4-byte length and 6 bytes of data.
        size_t at = 14;
        while (at + 8 <= bytes.size() &&
               std::string(bytes.begin() + at, bytes.begin() + at + 4) == "MTrk") {
            // MIDI stores its numbers high byte first. The length excludes the 8 bytes of tag and
            // length, hence the 8 added when stepping on.
            uint32_t length = (uint32_t{bytes[at + 4]} << 24) | (uint32_t{bytes[at + 5]} << 16) |
                              (uint32_t{bytes[at + 6]} << 8) | bytes[at + 7];
            at += 8 + length;
            ++chunks;
        }
        // The last chunk must end exactly at the end of the file, with neither stray bytes after
        // it nor a length that runs past it.
        EXPECT_EQ(at, bytes.size());
        return {(bytes[10] << 8) | bytes[11], chunks};
    }
    // The writer may not leave working values behind in the notes. Marker n + 1 belongs to index n
    // because AddNote reads the count after the note was added.
    void expectModelUntouched() {
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            const NoteList& list = g_tracks[t].noteLists[0];
            for (uint32_t n = 0; n < list.count; ++n)
                EXPECT_EQ(list.notes[n].rhythmState, 0xA5A50000u + n + 1) << t << " " << n;
        }
    }
};

// The search moves on by one character after a hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; ++at) ++count;
    return count;
}

// Expected first track of a performance. Its 500000 microseconds a quarter mean 2 quarters, or 512
// ticks, a second; the tick values in the performance tests rest on this.
const char* kPerformanceConductor =
    "  MetaMessage('copyright', text='Transcribed with Orlevant Melvanta - www.example.com', "
    "time=0)\n"
    "  MetaMessage('set_tempo', tempo=500000, time=0)\n"
    "  MetaMessage('end_of_track', time=0)\n";

// Expected opening events of a channel track, in file order: the bank controls 0 and 32 have to
// come before the program change they apply to. The value 60 on control 91 is the g_reverbDepth
// from SetUp. The key runs from -7 flats to 7 sharps and is shifted by 7 to index the table, so -3
// gives entry 4, "Eb".
std::string ChannelHead(const std::string& name, int channel, int program = 0, int key = 0) {
    static const char* kKeys[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                  "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    std::string c = std::to_string(channel);
    return "  MetaMessage('track_name', name='" + name +
           "', time=0)\n"
           "  control_change channel=" +
           c +
           " control=91 value=60 time=0\n"
           "  control_change channel=" +
           c +
           " control=10 value=61 time=0\n"
           "  control_change channel=" +
           c +
           " control=0 value=0 time=0\n"
           "  control_change channel=" +
           c +
           " control=32 value=0 time=0\n"
           "  program_change channel=" +
           c + " program=" + std::to_string(program) +
           " time=0\n"
           "  MetaMessage('key_signature', key='" +
           kKeys[key + 7] + "', time=0)\n";
}

// 10 ms frames: a grid frame f is f x 0.01 s x 2 quarters/s x 256 ticks.
TEST_F(TrackMidiWriterTest, PerformanceTrackOnTheFiftyMillisecondGrid) {
    uint32_t track = AddTrack(u"Zither of nowhere");
    AddNote(track, 0.12f, 0.31f, 60);  // grid 10 .. 30: ticks 51 .. 153
    // Start and end fall on the same grid frame, so the note is stretched to one step. Its ticks
    // are 256 and 281; after the first note's end at 153 the deltas are 103 and 25.
    AddNote(track, 0.52f, 0.53f, 62);  // shorter than a step: 50 .. 55
    g_tracks[track].frameCount = 100;
    ASSERT_TRUE(write(false, false));
    EXPECT_EQ(dump(),
              "type 1 tracks 2 ticks 256\n"
              "track 0\n" +
                  std::string(kPerformanceConductor) + "track 1\n" +
                  ChannelHead("Zither of nowhere", 0) +
                  "  note_on channel=0 note=60 velocity=127 time=51\n"
                  "  note_off channel=0 note=60 velocity=0 time=102\n"
                  "  note_on channel=0 note=62 velocity=127 time=103\n"
                  "  note_off channel=0 note=62 velocity=0 time=25\n"
                  "  MetaMessage('end_of_track', time=1)\n");
    expectModelUntouched();
    // The arrow cursor must be back in place once the writer returns.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(TrackMidiWriterTest, SameOverlappingPitchWaitsForTheFirstNoteOff) {
    // On its own the second note would start at tick 102, inside the first. It is held until the
    // first Note Off at 256 and keeps its own end at tick 409, which leaves a length of 153.
    // Without the wait, the first note's end would cut off the second on the same channel.
    uint32_t track = AddTrack(u"Voice");
    AddNote(track, 0.0f, 0.5f, 64);
    AddNote(track, 0.2f, 0.8f, 64);
    g_tracks[track].frameCount = 100;
    ASSERT_TRUE(write(false, false));
    std::string events = dumpTrack(1);
    EXPECT_NE(events.find("  note_on channel=0 note=64 velocity=127 time=0\n"
                          "  note_off channel=0 note=64 velocity=0 time=256\n"
                          "  note_on channel=0 note=64 velocity=127 time=0\n"
                          "  note_off channel=0 note=64 velocity=0 time=153\n"),
              std::string::npos)
        << events;
}

// Channel indexes go out in track order, skipping MIDI channel 10; 15 tracks
// at most (14 with a count-in, whose metronome takes channel 10).
TEST_F(TrackMidiWriterTest, ChannelsSkipTheMetronomeChannel) {
    // The last two cases also lose the current track to the count-in: 16 tracks leave 15
    // candidates for 14 places, and a single track leaves none, so just the conductor and
    // metronome tracks remain.
    const struct {
        int tracks;
        float countIn;
        int channelTracks;
    } cases[] = {{10, 0, 10}, {16, 0, 15}, {16, 1, 14}, {1, 1, 0}};
    for (const auto& c : cases) {
        // One test body runs several cases, so the fixture is torn down and set up by hand;
        // otherwise tracks would pile up from case to case.
        TearDown();
        SetUp();
        for (int t = 0; t < c.tracks; ++t) {
            uint32_t track = AddTrack(u"T" + std::u16string(1, u'A' + t));
            AddNote(track, 0.1f * t, 0.1f * t + 0.2f, 60 + t);
        }
        g_midiRecording = 0;
        ASSERT_TRUE(write(false, false, c.countIn)) << c.tracks;
        // One conductor track, the channel tracks and, with a count-in, the metronome. The
        // header's count and the chunks found must both agree with this.
        const int expected = 1 + c.channelTracks + (c.countIn != 0 ? 1 : 0);
        EXPECT_EQ(chunkCounts(), std::make_pair(expected, expected)) << c.tracks;
        const std::string all = dump();
        // Looks for pitches 60 to 69 on the metronome's channel. The metronome's own clicks are 76
        // and 77, so they don't match.
        EXPECT_EQ(all.find("channel=9 note=6"), std::string::npos);
        // The tenth track has pitch 60 + 9 = 69 and would have had channel index 9; it must appear
        // on index 10 instead.
        if (c.tracks == 10) {
            EXPECT_NE(all.find("name='TJ'"), std::string::npos);
            EXPECT_NE(dumpTrack(10).find("note_on channel=10 note=69"), std::string::npos);
        }
    }
}

TEST_F(TrackMidiWriterTest, SonivellSpreadsOverlapsOverChannelsWithBendAndPressure) {
    uint32_t track = AddTrack(u"Voice");
    const float hz[] = {261.63f, 277.18f * 1.004f, 329.63f};  // C4, C#4 sharp by 7 cents, E4
    for (int i = 0; i < 3; ++i) {
        // The pitches passed here are 61, 63 and 65, and the next line replaces them with 60, 61
        // and 64. The chord's frequency field stays at the first set, so the missing bend on C4
        // below also shows that the bend is measured from the contour: from that field it would be
        // a full semitone.
        NoteRecord& note = AddNote(track, 0.1f * i, 0.6f, static_cast<uint8_t>(60 + 1 + i * 2));
        note.chord[0].midiPitch = static_cast<uint8_t>(i == 0 ? 60 : i == 1 ? 61 : 64);
        note.chord[0].contour = nullptr;
        NoteContour* contour = NewContourRecord();
        contour->firstFrame = 0;
        // Contour frames count from the note's own start. The notes begin at 0, 0.1 and 0.2 s and
        // end together at 0.6 s, which makes 60, 50 and 40 frames.
        contour->endFrame = 60 - 10 * i;
        contour->pitchRatio = 1.0f;
        // endFrame has to be set first, as it gives the length of the arrays that the loop below
        // fills.
        ASSERT_TRUE(AllocContourArrays(contour, contour->endFrame, nullptr, 1));
        contour->harmonicCount = 1;
        for (int32_t f = 0; f < contour->endFrame; ++f) {
            // The second note glides up a semitone over its second half.
            float glide = i == 1 && f >= 25 ? 1.0594631f : 1.0f;
            contour->frequency[f] = hz[i] * glide;
            contour->harmonics[0]->number = 1;
            contour->harmonics[0]->amplitude[f] = static_cast<uint16_t>(f < 20 ? 40000 : 4000);
        }
        note.chord[0].contour = contour;
    }
    g_tracks[track].frameCount = 100;
    ASSERT_TRUE(write(false, true));
    // The single model track becomes three channel tracks beside the conductor, because all three
    // notes sound at once.
    EXPECT_EQ(chunkCounts(), std::make_pair(4, 4));
    // Voice slots 0, 1, 2 take channels 1, 2, 3.
    EXPECT_NE(dumpTrack(1).find("note_on channel=0 note=60"), std::string::npos);
    const std::string second = dumpTrack(2);
    EXPECT_NE(second.find("note_on channel=1 note=61"), std::string::npos);
    EXPECT_NE(dumpTrack(3).find("note_on channel=2 note=64"), std::string::npos);
    // C4 stays within a quarter semitone: no bend.  The glide bends by
    // 100 cents (x 40 units) once it has gone past a quarter semitone.
    EXPECT_EQ(dumpTrack(1).find("pitchwheel"), std::string::npos);
    // Only the leading digit is compared. The glide alone gives 4000 units, and with the 7 cents
    // the note is already sharp it gives about 4280; both begin with 4.
    EXPECT_NE(second.find("pitchwheel channel=1 pitch=4"), std::string::npos) << second;
    // The amplitude drop of 40000 -> 4000 after 20 frames is sent as pressure.
    EXPECT_NE(second.find("polytouch channel=1 note=61"), std::string::npos) << second;
    expectModelUntouched();
}

TEST_F(TrackMidiWriterTest, SonivellCentresTheBendOnlyAfterABend) {
    uint32_t track = AddTrack(u"Voice");
    for (int i = 0; i < 3; ++i) {
        // The notes last 0.2 s with gaps of 0.1 s, so they never overlap and share one channel.
        // That is what lets the second note's bend carry over to the third.
        NoteRecord& note = AddNote(track, 0.3f * i, 0.3f * i + 0.2f, 69);
        NoteContour* contour = NewContourRecord();
        contour->endFrame = 20;
        contour->pitchRatio = 1.0f;
        ASSERT_TRUE(AllocContourArrays(contour, 20, nullptr, 1));
        contour->harmonicCount = 1;
        for (int32_t f = 0; f < 20; ++f) {
            // 47 cents is past the quarter semitone (25 cents) below which no bend is sent, while
            // 440 Hz is exactly pitch 69.
            contour->frequency[f] = i == 1 ? 452.0f : 440.0f;  // the second is 47 cents sharp
            contour->harmonics[0]->number = 1;
            contour->harmonics[0]->amplitude[f] = 30000;
        }
        note.chord[0].contour = contour;
    }
    g_tracks[track].frameCount = 100;
    ASSERT_TRUE(write(false, true));
    std::string events = dumpTrack(1);
    // First note: no bend, no centre.  Second: its bend.  Third: the centre
    // before its Note On.
    size_t first = events.find("note_on");
    size_t bend = events.find("pitchwheel");
    size_t centre = events.find("pitchwheel channel=0 pitch=0");
    ASSERT_NE(bend, std::string::npos) << events;
    EXPECT_LT(first, bend);
    ASSERT_NE(centre, std::string::npos) << events;
    // The second note ends at tick 256 and the third starts at 307. The centring event takes the
    // whole gap of 51 and the Note On follows with a delta of 0, so the pitch is right before the
    // note sounds.
    EXPECT_NE(events.find("pitchwheel channel=0 pitch=0 time=51\n  note_on channel=0 note=69"),
              std::string::npos)
        << events;
    EXPECT_EQ(events.find("pitchwheel", centre + 1), std::string::npos) << events;
}

TEST_F(TrackMidiWriterTest, ScoreModeSixEightWithCountInAndMetronome) {
    // Tempo 100 gives 60,000,000 / 100 = 600000 microseconds a quarter. A 6/8 bar is 3 quarters,
    // or 768 ticks, which is also the length of the one-bar count-in.
    g_songTempo = 100;
    uint32_t recorded = AddTrack(u"Recorded");
    uint32_t track = AddTrack(u"Flute");
    g_tracks[recorded].timeSigNumerator = g_tracks[track].timeSigNumerator = 6;
    g_tracks[recorded].timeSigDenominator = g_tracks[track].timeSigDenominator = 8;
    g_tracks[track].keySignature = -3;
    // A dotted quarter after an eighth rest, then an eighth.
    AddScoreNote(track, 0.0f, 72, {Value(4)}, {Value(5, 1)});
    AddScoreNote(track, 0.5f, 74, {}, {Value(4)});
    ASSERT_TRUE(write(true, false, 1.0f));
    const std::string all = dump();
    // The 36 clocks a click are a dotted quarter, 1.5 x 24, in line with the metronome's two
    // clicks a bar.
    EXPECT_NE(all.find("MetaMessage('time_signature', numerator=6, denominator=8, "
                       "clocks_per_click=36, notated_32nd_notes_per_beat=8, time=0)"),
              std::string::npos);
    EXPECT_NE(all.find("tempo=600000"), std::string::npos);
    // Count-in 768 ticks + the eighth rest; the recorded track is left out.
    EXPECT_EQ(dumpTrack(1), ChannelHead("Flute", 0, 73, -3) +
                                "  note_on channel=0 note=72 velocity=36 time=896\n"
                                "  note_off channel=0 note=72 velocity=0 time=384\n"
                                "  note_on channel=0 note=74 velocity=36 time=0\n"
                                "  note_off channel=0 note=74 velocity=0 time=128\n"
                                "  MetaMessage('end_of_track', time=1)\n");
    // Two dotted-quarter clicks per bar; 100 / 6 = 16 -> 160 bars.
    std::string metronome = dumpTrack(2);
    EXPECT_EQ(metronome.substr(0, metronome.find("  note_on")),
              "  MetaMessage('track_name', name='Metronome', time=0)\n"
              "  control_change channel=9 control=10 value=61 time=0\n"
              "  control_change channel=9 control=0 value=0 time=0\n"
              "  control_change channel=9 control=32 value=0 time=0\n"
              "  program_change channel=9 program=0 time=0\n");
    EXPECT_NE(metronome.find("  note_on channel=9 note=76 velocity=60 time=0\n"
                             "  note_off channel=9 note=76 velocity=0 time=384\n"
                             "  note_on channel=9 note=77 velocity=60 time=0\n"
                             "  note_off channel=9 note=77 velocity=0 time=384\n"
                             "  note_on channel=9 note=76"),
              std::string::npos);
    // Pitch 76 marks the first click of a bar and 77 the others, so counting 76 counts the bars.
    EXPECT_EQ(Occurrences(metronome, "note_on channel=9 note=76"), 160u);
    EXPECT_EQ(chunkCounts(), std::make_pair(3, 3));
    EXPECT_NE(all.find("sysex data=(126,127,9,1)"), std::string::npos);
}

TEST_F(TrackMidiWriterTest, CountInOfOneBarAtTempoHundredGivesTwoHundredFiftyBars) {
    g_songTempo = 100;
    // The only track is the current one and is left out, so the metronome follows the conductor
    // directly. The number of bars is 100 / 4 x 10 = 250, each with one click on 76 and three on
    // 77.
    AddTrack(u"Recorded");
    ASSERT_TRUE(write(true, false, 1.0f));
    std::string metronome = dumpTrack(1);
    EXPECT_EQ(Occurrences(metronome, "note_on channel=9 note=76"), 250u);
    EXPECT_EQ(Occurrences(metronome, "note_on channel=9 note=77"), 750u);
    EXPECT_NE(metronome.find("note_off channel=9 note=77 velocity=0 time=256"), std::string::npos);
}

// Notes before the range are silent but move their voice on; the first note
// in the range comes (its tick - start tick) after the track's start.
TEST_F(TrackMidiWriterTest, ScoreRangeSilencesEarlierNotesAndEndsSoundingOnes) {
    uint32_t track = AddTrack(u"Flute");
    AddScoreNote(track, 0.0f, 60, {}, {Value(7)});            // bar 1
    AddScoreNote(track, 2.0f, 62, {}, {Value(6)});            // bar 2, first half
    AddScoreNote(track, 3.0f, 64, {}, {Value(6)});            // bar 2, second half
    AddScoreNote(track, 4.0f, 65, {BarRest(1)}, {Value(7)});  // bar 4
    // Bars 1.5 .. 3.25: from tick 1536 to 3328.
    ASSERT_TRUE(write(true, false, 0, 1.5f, 3.25f));
    // A 4/4 bar is 1024 ticks. Pitch 64 starts at 1536, exactly on the range start, and so gets a
    // delta of 0. Pitch 65 starts at 3072 after the bar rest, before the range end at 3328, and
    // keeps its full 1024 ticks because no later start ends the range.
    EXPECT_EQ(dumpTrack(1), ChannelHead("Flute", 0, 73) +
                                "  note_on channel=0 note=64 velocity=36 time=0\n"
                                "  note_off channel=0 note=64 velocity=0 time=512\n"
                                "  note_on channel=0 note=65 velocity=36 time=1024\n"
                                "  note_off channel=0 note=65 velocity=0 time=1024\n"
                                "  MetaMessage('end_of_track', time=1)\n");
    expectModelUntouched();
}

// The range ends at the first start beyond it; a note of another voice still
// sounding then gets its Note Off there.
TEST_F(TrackMidiWriterTest, ScoreRangeEndSilencesWhatStillSounds) {
    uint32_t track = AddTrack(u"Flute");
    // A whole note in voice 1 that would last to tick 1024. Half a bar ends the range at 512,
    // where the third quarter of voice 0 would start: that quarter is dropped and pitch 48 is cut
    // to 512 ticks. Voice 0 is written first at tick 0 even though it was added second.
    AddScoreNote(track, 0.0f, 48, {}, {Value(7)}, 1);
    AddScoreNote(track, 0.0f, 60, {}, {Value(5)});
    AddScoreNote(track, 0.5f, 62, {}, {Value(5)});
    AddScoreNote(track, 1.0f, 64, {}, {Value(5)});
    ASSERT_TRUE(write(true, false, 0, 0, 0.5f));
    EXPECT_EQ(dumpTrack(1), ChannelHead("Flute", 0, 73) +
                                "  note_on channel=0 note=60 velocity=36 time=0\n"
                                "  note_on channel=0 note=48 velocity=36 time=0\n"
                                "  note_off channel=0 note=60 velocity=0 time=256\n"
                                "  note_on channel=0 note=62 velocity=36 time=0\n"
                                "  note_off channel=0 note=62 velocity=0 time=256\n"
                                "  note_off channel=0 note=48 velocity=0 time=0\n"
                                "  MetaMessage('end_of_track', time=1)\n");
    expectModelUntouched();
}

TEST_F(TrackMidiWriterTest, ScoreNotesWithoutNotationSoundWithTheNext) {
    uint32_t track = AddTrack(u"Unheard-of instrument");
    AddScoreNote(track, 0.0f, 60, {}, {Value(5)});
    NoteRecord& chordTone = AddNote(track, 0.0f, 0.4f, 64, 4096);
    chordTone.voice = 0;
    // -1 marks a note without notation of its own. It starts and ends with pitch 60 at ticks 0 and
    // 256 in spite of its 0.4 s, and adds no time to the voice: pitch 67 still starts at 256.
    chordTone.notationPartCount = -1;
    AddScoreNote(track, 0.5f, 67, {}, {Value(5)});
    ASSERT_TRUE(write(true, false));
    EXPECT_EQ(dumpTrack(1), ChannelHead("Unheard-of instrument", 0, 0) +
                                "  note_on channel=0 note=60 velocity=36 time=0\n"
                                "  note_on channel=0 note=64 velocity=36 time=0\n"
                                "  note_off channel=0 note=60 velocity=0 time=256\n"
                                "  note_off channel=0 note=64 velocity=0 time=0\n"
                                "  note_on channel=0 note=67 velocity=36 time=0\n"
                                "  note_off channel=0 note=67 velocity=0 time=256\n"
                                "  MetaMessage('end_of_track', time=1)\n");
}

TEST_F(TrackMidiWriterTest, ScoreModeSkipsHiddenTracks) {
    uint32_t hidden = AddTrack(u"Transcribed");
    // This flag alone keeps the track out of a score export. It must not use up a channel either,
    // so "Flute" is the first track after the conductor.
    g_tracks[hidden].flags = kTrackAudioNotes;
    AddNote(hidden, 0, 1);
    uint32_t shown = AddTrack(u"Flute");
    AddScoreNote(shown, 0.0f, 60, {}, {Value(5)});
    ASSERT_TRUE(write(true, false));
    EXPECT_EQ(chunkCounts(), std::make_pair(2, 2));
    EXPECT_NE(dumpTrack(1).find("name='Flute'"), std::string::npos);
}

TEST(NotationSpanTicksTest, TupletsAddUpToTheirSpan) {
    NoteRecord note{};
    // An eighth triplet (2 in the time of 3: 85 + 85 + the rest of 256) and
    // a bar rest before the note.
    note.rhythmPartCount = 3;
    note.rhythmParts[0] = TupletValue(4, 2, 3, 0);
    note.rhythmParts[1] = TupletValue(4, 2, 3, 1);
    note.rhythmParts[2] = TupletValue(4, 2, 3, 2);
    note.notationPartCount = 2;
    note.notationParts[0] = BarRest(2);
    note.notationParts[1] = Value(5, 1);
    int32_t carry = 0;
    // One member is 128 x 2 / 3 = 85.33 ticks. Rounding each by itself would give 255, so the last
    // member takes what is missing: 85 + 85 + 86 = 256. The carry ends at 0, with nothing left for
    // the next note.
    EXPECT_EQ(NotationSpanTicks(note, false, 768, &carry), 256);
    EXPECT_EQ(carry, 0);
    // The true flag selects the rests before the note: two bars of 768 ticks, then a dotted
    // quarter of 384.
    EXPECT_EQ(NotationSpanTicks(note, true, 768, &carry), 2 * 768 + 384);
    // Split over notes: the carry brings the last member to the exact span.
    note.rhythmPartCount = 1;
    int32_t split = 0;
    int32_t total = 0;
    // The same triplet as three separate notes. The caller must pass the same carry to each call,
    // since it alone remembers the rounding between them.
    for (uint32_t position : {0u, 1u, 2u}) {
        note.rhythmParts[0] = TupletValue(4, 2, 3, position);
        total += NotationSpanTicks(note, false, 1024, &split);
    }
    EXPECT_EQ(total, 256);
    // Counts beyond the arrays are never read past.
    note.rhythmPartCount = 1000;
    carry = 0;
    EXPECT_GE(NotationSpanTicks(note, false, 1024, &carry), 0);
    FreeNotationParts(note.rhythmParts, 0);
    FreeNotationParts(note.notationParts, 0);
}

TEST(VelocityFromLevelTest, Table) {
    // The same level maps differently in the two modes: level 1 gives 3 in a performance and 32 in
    // a score. Levels above 262144 stay at 127, and zero and NaN fall to the performance minimum
    // of 3.
    const struct {
        bool performance;
        float level;
        int32_t velocity;
    } cases[] = {
        {true, 262144.0f, 127}, {false, 262144.0f, 127}, {true, 1048576.0f, 127},
        {true, 65536.0f, 84},   {true, 1.0f, 3},         {false, 1.0f, 32},
        {true, 0.0f, 3},        {true, NAN, 3},          {false, 4096.0f, 36},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelocityFromLevel(c.performance, c.level), c.velocity) << c.level;
}

TEST_F(TrackMidiWriterTest, SortByStartThenEndKeepsListOrder) {
    uint32_t track = AddTrack(u"T");
    AddNote(track, 0.5f, 1.0f);
    AddNote(track, 0.2f, 0.9f);
    AddNote(track, 0.5f, 0.7f);
    AddNote(track, 0.2f, 0.9f);
    // The result lists note indexes and leaves the notes where they are. Notes 1 and 3 are equal
    // and stay in list order; note 2 comes before note 0 because it ends at 0.7 instead of 1.0.
    EXPECT_EQ(SortTrackNotesByStart(track), (std::vector<uint32_t>{1, 3, 2, 0}));
}

TEST_F(TrackMidiWriterTest, VoiceSlotsFreeAtNoteEnds) {
    uint32_t track = AddTrack(u"T");
    AddNote(track, 0.0f, 1.0f);
    AddNote(track, 0.5f, 1.5f);
    AddNote(track, 1.00005f, 2.0f);  // within 0.1 ms of the first note's end
    AddNote(track, 1.2f, 2.0f);
    std::vector<uint8_t> slots;
    EXPECT_EQ(AllocateVoiceSlots(track, false, &slots), 3);
    // The third note takes slot 0 again, as the tiny gap counts as free. At 1.2 s slot 0 is busy
    // until 2.0 and slot 1 until 1.5, so the fourth note needs a third slot.
    EXPECT_EQ(slots, (std::vector<uint8_t>{0, 1, 0, 2}));
}

// The progress window opens for more than 5 s (30 s for the current track
// alone, which the recording count-in plays).
TEST_F(TrackMidiWriterTest, ProgressWindowForLongRanges) {
    uint32_t track = AddTrack(u"T");
    AddNote(track, 0.0f, 0.5f);
    const struct {
        float end;
        bool currentOnly;
        bool shown;
    } cases[] = {{4, false, false}, {6, false, true}, {20, true, false}, {31, true, true}};
    for (const auto& c : cases) {
        // Compares the counter before and after the write, so windows opened by earlier cases
        // don't matter.
        const uint32_t before = g_progressShown;
        ASSERT_TRUE(WriteTracksMidiFile(path().c_str(), false, false, false, c.currentOnly, 0, 0,
                                        c.end, false));
        EXPECT_EQ(g_progressShown != before, c.shown) << c.end;
    }
}

TEST_F(TrackMidiWriterTest, RefusalsAndNothingToWriteLeaveNoFile) {
    g_isOpeningAudio = 1;
    EXPECT_FALSE(write(true, false));
    g_isOpeningAudio = 0;
    EXPECT_FALSE(write(true, false));  // no tracks, no count-in
    EXPECT_FALSE(WriteTracksMidiFile(path().c_str(), false, false, true, false, 0, -1, -1, false));
    uint32_t track = AddTrack(u"T");
    AddScoreNote(track, 0.0f, 60, {}, {Value(5)});
    // A performance export is refused while recording, with or without exact pitch, though there
    // is now a note to write.
    g_isRecording = 1;
    EXPECT_FALSE(write(false, false));
    EXPECT_FALSE(write(false, true));
    // One check covers the five refused calls above, since a file left by any of them would still
    // be there.
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(write(true, false));  // score mode may run while recording
    EXPECT_TRUE(fileExists());
}

TEST_F(TrackMidiWriterTest, EscapeCancelsAndKeepsTheOldFile) {
    {
        // The inner block closes the stream, so the old content is on disk before the writer runs.
        std::ofstream old(hostPath(), std::ios::binary);
        old << "old";
    }
    uint32_t track = AddTrack(u"T");
    AddNote(track, 0.0f, 0.5f);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"MidiWriterTestWindow";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, u"MidiWriterTestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20,
                                  20, nullptr, nullptr, nullptr, nullptr);
    // The key press needs a window with the focus to go to. Escape is pressed and its messages
    // handled before write() starts, and it stays down until the call has returned.
    SetForegroundWindow(window);
    SetFocus(window);
    platform::testing::KeyDown(VK_ESCAPE);
    platform::testing::PumpMessages();
    EXPECT_FALSE(write(false, false));
    platform::testing::KeyUp(VK_ESCAPE);
    platform::testing::PumpMessages();
    DestroyWindow(window);
    std::ifstream old(hostPath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()),
              "old");
    // "~new" is the suffix of the temporary file that takes the output. A cancelled export must
    // remove it as well as leave the target alone.
    EXPECT_FALSE(std::filesystem::exists(hostPath() + "~new"));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    expectModelUntouched();
}

TEST_F(TrackMidiWriterTest, AFailedWriteLeavesNoFile) {
    uint32_t track = AddTrack(u"T");
    // 200 notes make 400 events of at least 3 bytes, well over the 300 bytes allowed, so the write
    // is certain to hit the limit.
    for (int i = 0; i < 200; ++i) AddNote(track, 0.05f * i, 0.05f * i + 0.04f, 40 + i % 40);
    {
        // The limit holds only inside this block, so it is lifted before the checks that follow.
        test_support::FileSizeLimit limit(300);
        EXPECT_FALSE(write(false, false));
    }
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(std::filesystem::exists(hostPath() + "~new"));
}

TEST_F(TrackMidiWriterTest, AnUnopenableFileShowsItsPath) {
    uint32_t track = AddTrack(u"T");
    AddNote(track, 0.0f, 0.5f);
    std::u16string missing = platform::testing::TestFolder() + u"\\no such folder\\x.mid";
    EXPECT_FALSE(
        WriteTracksMidiFile(missing.c_str(), false, false, false, false, 0, -1, -1, false));
    auto boxes = platform::testing::MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    // The message must show the path the user chose and not the name of the temporary file.
    EXPECT_NE(boxes.back().text.find(u"no such folder/x.mid"), std::u16string::npos);
    EXPECT_EQ(boxes.back().text.find(u"~new"), std::u16string::npos);
}

// A transcription thread that holds the model while it adds a note: the
// writer waits and writes the note.
TEST_F(TrackMidiWriterTest, TheWriterWaitsForTheModel) {
    uint32_t track = AddTrack(u"T");
    AddNote(track, 0.0f, 0.2f, 60);
    // Set once the second thread owns the mutex. Without this handshake the writer could take the
    // model first and finish before pitch 67 is added.
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread transcriber([&] {
        WaitForSingleObject(g_modelMutex, INFINITE);
        SetEvent(locked);
        // Keeps the mutex held long enough for the writer to reach its wait. The outcome depends
        // on the mutex, not on this time.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        AddNote(track, 0.3f, 0.5f, 67);
        ReleaseMutex(g_modelMutex);
    });
    WaitForSingleObject(locked, INFINITE);
    const bool written = write(false, false);
    // The join comes before ASSERT_TRUE, which returns from the test on failure: destroying a
    // thread that is still joinable would end the whole program.
    transcriber.join();
    CloseHandle(locked);
    ASSERT_TRUE(written);
    EXPECT_NE(dumpTrack(1).find("note_on channel=0 note=67"), std::string::npos);
}

}  // namespace
