#include "export/midi/score_midi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "export/midi_dump.h"
#include "export/score_midi_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/model.h"
#include "support/file_size_limit.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "unicode/utils/filename.h"

namespace {

using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

class ScoreMidiWriterTest : public midi_test::ScoreMidiTest {
protected:
    // Staves named "Flute" on five lines unless told otherwise.
    void Load(const std::vector<ScoreStreamBuilder>& staves) {
        g_scoreFormatVersion = 5;
        g_staffCount = static_cast<int32_t>(staves.size()) + 1;
        score_test::SetStream(0, {0x80, 0x88, 0x90});
        for (size_t i = 0; i < staves.size(); ++i) {
            const int slot = static_cast<int>(i) + 1;
            score_test::SetStream(slot, staves[i].bytes());
            const std::u16string name = u"Flute";
            std::copy(name.begin(), name.end(), g_staffNames[slot]);
            g_staffNames[slot][name.size()] = 0;
            g_staffLineCount[slot] = 5;
        }
    }
    std::u16string path() { return platform::testing::TestFolder() + u"\\score.mid"; }
    std::string hostPath() { return platform::testing::TestFolderHost() + "/score.mid"; }
    std::string write(bool playback = false) {
        EXPECT_TRUE(WriteScoreMidiFile(path().c_str(), nullptr, nullptr, nullptr, playback));
        return midi_test::MidiDump(hostPath());
    }
    std::string notes(int track, bool playback = false) {
        std::string events = midi_test::DumpTrack(write(playback), track);
        std::string out;
        size_t at = 0;
        while ((at = events.find("  note_", at)) != std::string::npos) {
            size_t end = events.find('\n', at);
            out += events.substr(at, end - at + 1);
            at = end;
        }
        return out;
    }
};

const char* kHead =
    "  MetaMessage('track_name', name='Flute', time=0)\n"
    "  control_change channel=0 control=10 value=61 time=0\n"
    "  control_change channel=0 control=0 value=0 time=0\n"
    "  control_change channel=0 control=32 value=0 time=0\n"
    "  program_change channel=0 program=73 time=0\n"
    "  MetaMessage('key_signature', key='C', time=0)\n";

TEST_F(ScoreMidiWriterTest, FourQuartersOnOneStaff) {
    ScoreStreamBuilder staff;
    staff.clef(1)
        .time(4, 4)
        .note(5, 0, 10)
        .note(5, 0, 11)
        .note(5, 0, 12)
        .note(5, 0, 13)
        .bar()
        .endSystem()
        .page()
        .endScore();
    Load({staff});
    const std::string dump = write();
    EXPECT_EQ(dump,
              "type 1 tracks 2 ticks 256\n"
              "track 0\n"
              "  sysex data=(126,127,9,1) time=0\n"
              "  sysex data=(127,127,4,1,127,127) time=0\n"
              "  sysex data=(127,127,4,2,0,64) time=0\n"
              "  MetaMessage('copyright', text='Created with Orlevant Melvanta - www.example.com', "
              "time=0)\n"
              "  MetaMessage('set_tempo', tempo=600000, time=0)\n"
              "  MetaMessage('time_signature', numerator=4, denominator=4, clocks_per_click=24, "
              "notated_32nd_notes_per_beat=8, time=0)\n"
              "  MetaMessage('end_of_track', time=0)\n"
              "track 1\n" +
                  std::string(kHead) +
                  "  note_on channel=0 note=60 velocity=66 time=0\n"
                  "  note_on channel=0 note=60 velocity=0 time=231\n"
                  "  note_on channel=0 note=62 velocity=66 time=25\n"
                  "  note_on channel=0 note=62 velocity=0 time=231\n"
                  "  note_on channel=0 note=64 velocity=66 time=25\n"
                  "  note_on channel=0 note=64 velocity=0 time=231\n"
                  "  note_on channel=0 note=65 velocity=66 time=25\n"
                  "  note_on channel=0 note=65 velocity=0 time=231\n"
                  "  MetaMessage('end_of_track', time=1)\n");
}

TEST_F(ScoreMidiWriterTest, TracksAndChannels) {
    // Twenty staves with notes, one without, one of one line (percussion).
    std::vector<ScoreStreamBuilder> staves(22);
    for (size_t i = 0; i < staves.size(); ++i) {
        if (i != 3) staves[i].clef(1).note(5);
        staves[i].bar().endSystem();
    }
    Load(staves);
    g_staffLineCount[2] = 1;
    const std::string saved = write();
    EXPECT_EQ(saved.substr(0, saved.find('\n')), "type 1 tracks 22 ticks 256");
    // Staff 2 on channel 10; staff 4 has no track; the tenth channel track
    // is on 11; the fifteenth and later on 16.
    EXPECT_NE(midi_test::DumpTrack(saved, 2).find("note_on channel=9 "), std::string::npos);
    EXPECT_NE(midi_test::DumpTrack(saved, 3).find("note_on channel=1 "), std::string::npos);
    EXPECT_NE(midi_test::DumpTrack(saved, 11).find("note_on channel=10 "), std::string::npos);
    EXPECT_NE(midi_test::DumpTrack(saved, 16).find("note_on channel=15 "), std::string::npos);
    EXPECT_NE(midi_test::DumpTrack(saved, 21).find("note_on channel=15 "), std::string::npos);
    const std::string played = write(true);
    EXPECT_EQ(played.substr(0, played.find('\n')), "type 1 tracks 16 ticks 256");
}

// Velocities, ramps, accents, gaps and timing of single notes; one staff each.
TEST_F(ScoreMidiWriterTest, NoteEventsTable) {
    struct Case {
        const char* name;
        ScoreStreamBuilder staff;
        std::string notes;
    };
    std::vector<Case> cases;
    {
        Case c{"mf after a chord", ScoreStreamBuilder(), ""};
        c.staff.clef(1).note(5).textItem(21, {0, 0}, u"mf").note(5).bar().note(5).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=83 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n"
            "  note_on channel=0 note=71 velocity=83 time=25\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n"
            "  note_on channel=0 note=71 velocity=83 time=537\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n";
        cases.push_back(c);
    }
    {
        Case c{"mf after a bar line", ScoreStreamBuilder(), ""};
        c.staff.clef(1).note(5).bar().textItem(21, {0, 0}, u"mf").note(5).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n"
            "  note_on channel=0 note=71 velocity=66 time=793\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n";
        cases.push_back(c);
    }
    {
        Case c{"accent under p", ScoreStreamBuilder(), ""};
        c.staff.clef(1).note(5).textItem(21, {0, 0}, u"p");
        c.staff.chord({16}, NoteOptions{.code = 5, .flags = 1}).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=60 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n"
            "  note_on channel=0 note=71 velocity=85 time=25\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n";
        cases.push_back(c);
    }
    {
        Case c{"swing eighths", ScoreStreamBuilder(), ""};
        c.staff.clef(1).note(4).textItem(21, {0, 0}, u"Swing").note(4).endSystem();
        cases.push_back(c);
    }
    {
        Case c{"triplet of eighths", ScoreStreamBuilder(), ""};
        c.staff.clef(1).tuplet(3, 16, 32).note(4).note(4).note(4).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=77\n"
            "  note_on channel=0 note=71 velocity=66 time=8\n"
            "  note_on channel=0 note=71 velocity=0 time=78\n"
            "  note_on channel=0 note=71 velocity=66 time=8\n"
            "  note_on channel=0 note=71 velocity=0 time=77\n";
        cases.push_back(c);
    }
    {
        Case c{"two tied quarters", ScoreStreamBuilder(), ""};
        c.staff.clef(1).symbol(2, 32, 0, 0, 0).note(5).note(5).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=487\n";
        cases.push_back(c);
    }
    {
        Case c{"staccato quarter", ScoreStreamBuilder(), ""};
        c.staff.clef(1).chord({16}, NoteOptions{.code = 5, .articulation = 5}).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=128\n";
        cases.push_back(c);
    }
    {
        Case c{"slurred and plain eighths, whole note", ScoreStreamBuilder(), ""};
        // The first note after a slur mark does not use up its span: a span
        // of one eighth covers two eighths.
        c.staff.clef(1).slur(16).note(4).note(4).note(4).bar().note(7).endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=127\n"
            "  note_on channel=0 note=71 velocity=66 time=1\n"
            "  note_on channel=0 note=71 velocity=0 time=127\n"
            "  note_on channel=0 note=71 velocity=66 time=1\n"
            "  note_on channel=0 note=71 velocity=0 time=116\n"
            "  note_on channel=0 note=71 velocity=66 time=652\n"
            "  note_on channel=0 note=71 velocity=0 time=974\n";
        cases.push_back(c);
    }
    {
        // The grace note was placed before the word: only its own step's
        // chords and the chords placed at the same time take the level (the
        // word's marker takes the delta to the grace note).
        Case c{"f re-voices a grace note at its time", ScoreStreamBuilder(), ""};
        c.staff.clef(1).note(5).chord({14}, {.code = 4, .grace = true}).note(5);
        c.staff.textItem(21, {0, 0}, u"f").endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n"
            "  note_on channel=0 note=67 velocity=97 time=0\n"
            "  note_on channel=0 note=67 velocity=0 time=116\n"
            "  note_on channel=0 note=71 velocity=97 time=12\n"
            "  note_on channel=0 note=71 velocity=0 time=116\n";
        cases.push_back(c);
    }
    {
        // Half of each sounding part: the grace note ends at 256 + 58.
        Case c{"stacc re-times a grace note at its time", ScoreStreamBuilder(), ""};
        c.staff.clef(1).note(5).chord({14}, {.code = 4, .grace = true}).note(5);
        c.staff.textItem(21, {0, 0}, u"stacc.").endSystem();
        c.notes =
            "  note_on channel=0 note=71 velocity=66 time=0\n"
            "  note_on channel=0 note=71 velocity=0 time=231\n"
            "  note_on channel=0 note=67 velocity=66 time=0\n"
            "  note_on channel=0 note=67 velocity=0 time=58\n"
            "  note_on channel=0 note=71 velocity=66 time=70\n"
            "  note_on channel=0 note=71 velocity=0 time=58\n";
        cases.push_back(c);
    }
    for (Case& c : cases) {
        Load({c.staff});
        const std::string events = notes(1);
        if (std::string(c.name) == "swing eighths") {
            // Starts at 0 and 154, ends at 154 and 256, less the gaps (15, 10).
            EXPECT_EQ(events,
                      "  note_on channel=0 note=71 velocity=66 time=0\n"
                      "  note_on channel=0 note=71 velocity=0 time=139\n"
                      "  note_on channel=0 note=71 velocity=66 time=15\n"
                      "  note_on channel=0 note=71 velocity=0 time=92\n")
                << c.name;
            continue;
        }
        EXPECT_EQ(events, c.notes) << c.name;
    }
}

TEST_F(ScoreMidiWriterTest, CrescendoReachesItsTargetInSixSteps) {
    ScoreStreamBuilder staff;
    staff.clef(1).note(5).item(18, {0, 0});
    for (int i = 1; i < 8; ++i) {
        if (i % 4 == 0) staff.bar();
        staff.note(5);
    }
    staff.endSystem();
    Load({staff});
    const std::string events = notes(1);
    std::vector<int> velocities;
    for (size_t at = 0; (at = events.find("velocity=", at)) != std::string::npos; ++at) {
        const int velocity = std::stoi(events.substr(at + 9));
        if (velocity != 0) velocities.push_back(velocity);
    }
    EXPECT_EQ(velocities, (std::vector<int>{66, 71, 76, 81, 86, 91, 96, 96}));
}

// The keys of the note-ons of a track, in order.
std::vector<int> Keys(const std::string& events) {
    std::vector<int> keys;
    for (size_t at = 0; (at = events.find("note_on", at)) != std::string::npos; ++at) {
        const size_t velocity = events.find("velocity=", at);
        if (std::stoi(events.substr(velocity + 9)) == 0) continue;
        keys.push_back(std::stoi(events.substr(events.find("note=", at) + 5)));
    }
    return keys;
}

// One quarter a bar in 1/4; positions 10, 11, 12, 13, 14 are C4 D4 E4 F4 G4.
TEST_F(ScoreMidiWriterTest, RepeatsArePlayedOut) {
    const struct {
        const char* name;
        std::vector<int> bars;  // position, or -style for a bar line of that style
        std::vector<int> keys;
    } cases[] = {
        {"start and end repeat", {10, -2, 11, -3, 12, -0}, {60, 62, 62, 64}},
        {"end repeat without a start", {10, -0, 11, -3, 12, -0}, {60, 62, 60, 62, 64}},
        {"nested", {-2, 10, -2, 11, -3, 12, -3, 13, -0}, {60, 62, 62, 64, 60, 62, 62, 64, 65}},
        {"end and start repeat", {10, -4, 11, -3, 12, -0}, {60, 60, 62, 62, 64}},
        // Level 1 and seven nested levels are open at the start repeat after
        // C: it is ignored, so the end repeat goes back to before C.
        {"a ninth level is ignored",
         {-2, -2, -2, -2, -2, -2, -2, 10, -2, 11, -3, 12, -0},
         {60, 62, 60, 62, 64}},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.clef(1).time(1, 4);
        for (int item : c.bars) {
            if (item > 0)
                staff.note(5, 0, item);
            else
                staff.bar(-item);
        }
        staff.endSystem();
        Load({staff});
        EXPECT_EQ(Keys(notes(1)), c.keys) << c.name;
        // Without repeats played out the walk goes straight through.
        g_playbackIgnoresRepeats = 1;
        std::vector<int> straight;
        for (int item : c.bars)
            if (item > 0) straight.push_back(std::vector<int>{60, 62, 64, 65, 67}[item - 10]);
        EXPECT_EQ(Keys(notes(1, true)), straight) << c.name;
        g_playbackIgnoresRepeats = 0;
    }
}

// Endings and jump texts; one quarter a bar in 1/4.  Items: {code, text,
// ending bars} placed before the bar's note.
struct Bar {
    int position;               // the bar's note (10 C4 .. 14 G4)
    int style = 0;              // its closing bar line
    int code = -1;              // a text item in the bar: 9, 10 or 12
    std::u16string text = u"";  // its text
    int endingBars = 1;
};

TEST_F(ScoreMidiWriterTest, EndingsAndJumps) {
    const struct {
        const char* name;
        int openingStyle;  // 2: a start repeat at the start, -1 none
        std::vector<Bar> bars;
        std::vector<int> keys;
    } cases[] = {
        {"first and second ending",
         2,
         {{10}, {11, 3, 12, u"1."}, {12, 0, 12, u"2."}, {13}},
         {60, 62, 60, 64, 65}},
        {"ending over two bars",
         2,
         {{10}, {11, 0, 12, u"1.", 2}, {14, 3}, {12, 0, 12, u"2."}, {13}},
         {60, 62, 67, 60, 64, 65}},
        {"D.S. al coda",
         -1,
         {{10},
          {11, 0, 10, u""},
          {12, 0, 9, u"To Coda"},
          {13, 0, 10, u"D.S. al Coda"},
          {14, 0, 9, u"Coda"}},
         {60, 62, 64, 65, 62, 64, 67}},
        {"D.S. al fine",
         -1,
         {{10}, {11, 0, 10, u""}, {12, 0, 10, u"Fine"}, {13, 0, 10, u"D.S. al Fine"}, {14}},
         {60, 62, 64, 65, 62, 64}},
        {"marks that point back and forth end",
         -1,
         {{10, 0, 10, u""}, {11, 0, 10, u"D.S."}, {12, 0, 10, u"D.S. al Coda"}, {13}},
         {60, 62, 60, 62, 64, 60, 62, 64, 65}},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.clef(1).time(1, 4);
        if (c.openingStyle >= 0) staff.bar(c.openingStyle);
        for (const Bar& bar : c.bars) {
            if (bar.code == 12)
                staff.textItem(12, {0, 0, static_cast<uint8_t>(bar.endingBars)}, bar.text);
            else if (bar.code >= 0)
                staff.textItem(bar.code, {0, 0}, bar.text);
            staff.note(5, 0, bar.position);
            staff.bar(bar.style);
        }
        staff.endSystem();
        Load({staff});
        EXPECT_EQ(Keys(notes(1)), c.keys) << c.name;
        // Without repeats played out the texts do nothing.
        g_playbackIgnoresRepeats = 1;
        EXPECT_EQ(Keys(notes(1, true)).size(), c.bars.size()) << c.name;
        g_playbackIgnoresRepeats = 0;
    }
}

// A jump back takes the clef in force at the sign again.
TEST_F(ScoreMidiWriterTest, AJumpRestoresTheClefOfItsTarget) {
    ScoreStreamBuilder staff;
    staff.clef(1).time(1, 4).note(5, 0, 10).bar();
    staff.textItem(10, {0, 0}, u"").note(5, 0, 10).bar();
    staff.clef(7).note(5, 0, 10).bar();
    staff.textItem(10, {0, 0}, u"D.S.").note(5, 0, 10).bar().note(5, 0, 10).bar().endSystem();
    Load({staff});
    EXPECT_EQ(Keys(notes(1)), (std::vector<int>{60, 60, 40, 40, 60, 40, 40, 40}));
}

// The set-up track follows staff 1's played-out walk: a time signature
// inside a repeated passage comes again on the second pass, where the
// staff track's notes are.
TEST_F(ScoreMidiWriterTest, TheSetUpTrackUnfoldsLikeTheStaves) {
    ScoreStreamBuilder staff;
    staff.clef(1)
        .time(1, 4)
        .note(5, 0, 10)
        .bar(2)
        .time(2, 4)
        .note(6, 0, 11)
        .bar(3)
        .time(1, 4)
        .note(5, 0, 12)
        .bar()
        .endSystem();
    Load({staff});
    const std::string dump = write();
    const std::string setup = midi_test::DumpTrack(dump, 0);
    EXPECT_NE(setup.find("numerator=2, denominator=4, clocks_per_click=24, "
                         "notated_32nd_notes_per_beat=8, time=256)\n"
                         "  MetaMessage('time_signature', numerator=2, denominator=4, "
                         "clocks_per_click=24, notated_32nd_notes_per_beat=8, time=512)\n"
                         "  MetaMessage('time_signature', numerator=1, denominator=4, "
                         "clocks_per_click=24, notated_32nd_notes_per_beat=8, time=512)"),
              std::string::npos)
        << setup;
    EXPECT_EQ(Keys(midi_test::DumpTrack(dump, 1)), (std::vector<int>{60, 62, 62, 64}));
    EXPECT_NE(midi_test::DumpTrack(dump, 1).find("note=64 velocity=66 time=50"), std::string::npos);
}

// A repeat whose start lies in 2/4 goes back from 3/4: the set-up track
// writes 2/4 again where the second pass begins (1792), then 3/4 (2304).
TEST_F(ScoreMidiWriterTest, AJumpBringsBackItsTimeSignature) {
    ScoreStreamBuilder staff;
    staff.clef(1).time(2, 4).note(6, 0, 10).bar(2).note(6, 0, 11).bar().time(3, 4);
    staff.chord({12}, {.code = 6, .dots = 1}).bar(3);
    staff.chord({13}, {.code = 6, .dots = 1}).bar().endSystem();
    Load({staff});
    const std::string dump = write();
    const std::string setup = midi_test::DumpTrack(dump, 0);
    EXPECT_NE(setup.find("numerator=3, denominator=4, clocks_per_click=24, "
                         "notated_32nd_notes_per_beat=8, time=1024)\n"
                         "  MetaMessage('time_signature', numerator=2, denominator=4, "
                         "clocks_per_click=24, notated_32nd_notes_per_beat=8, time=768)\n"
                         "  MetaMessage('time_signature', numerator=3, denominator=4, "
                         "clocks_per_click=24, notated_32nd_notes_per_beat=8, time=512)"),
              std::string::npos)
        << setup;
    EXPECT_EQ(Keys(midi_test::DumpTrack(dump, 1)), (std::vector<int>{60, 62, 64, 62, 64, 65}));
}

// Staff 2 is empty in its second system: it keeps time with staff 1 there,
// writes none of staff 1's notes, and comes back for its third system.
TEST_F(ScoreMidiWriterTest, AnEmptySystemKeepsTimeWithItsCarrier) {
    ScoreStreamBuilder carrier, staff;
    carrier.clef(1)
        .time(1, 4)
        .note(5, 0, 10)
        .bar()
        .endSystem()
        .note(5, 0, 11)
        .bar()
        .note(5, 0, 11)
        .bar()
        .endSystem()
        .note(5, 0, 12)
        .bar()
        .endSystem();
    staff.clef(1)
        .time(1, 4)
        .note(5, 0, 13)
        .bar()
        .endSystem()
        .endSystem()
        .note(5, 0, 14)
        .bar()
        .endSystem();
    Load({carrier, staff});
    const std::string events = notes(2);
    EXPECT_EQ(Keys(events), (std::vector<int>{65, 67}));
    // G4 comes after three bars of 256 ticks: 231 + 25 + 512.
    EXPECT_NE(events.find("note_on channel=1 note=67 velocity=66 time=537"), std::string::npos)
        << events;
}

// Playback fills the bar time table from the first staff track; a tempo
// word counts from the bar it stands in.
TEST_F(ScoreMidiWriterTest, PlaybackFillsTheBarTimeTable) {
    ScoreStreamBuilder staff;
    staff.clef(1).time(4, 4);
    for (int bar = 0; bar < 4; ++bar) {
        staff.note(7);
        if (bar == 2) staff.textItem(23, {0, 0}, u"Allegro");
        staff.bar();
        if (bar == 2) staff.endSystem();
    }
    staff.endSystem();
    Load({staff, staff});
    write(true);
    ASSERT_EQ(g_barTimeTable.size(), 4u);
    const struct {
        double seconds;
        int bar, system;
    } expected[] = {{2.4, 0, 0}, {4.8, 1, 0}, {6.8, 2, 0}, {8.8, 0, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(g_barTimeTable[i].endSeconds, expected[i].seconds, 1e-9) << i;
        EXPECT_EQ(g_barTimeTable[i].bar, expected[i].bar) << i;
        EXPECT_EQ(g_barTimeTable[i].system, expected[i].system) << i;
        EXPECT_EQ(g_barTimeTable[i].page, 1) << i;
    }
    write(false);  // a saved file leaves the table alone
    EXPECT_EQ(g_barTimeTable.size(), 4u);
}

// A playback of page 2 whose end repeat closes a passage begun on page 1
// goes back to the bar after page 1's end repeat: the bars played there are
// counted where they stand (bar 1 of page 1), not where the walk began.
TEST_F(ScoreMidiWriterTest, AWalkAfterAnEndRepeatGoesBackToTheScannedState) {
    ScoreStreamBuilder staff;
    staff.clef(1).time(1, 4).note(5, 0, 10).bar(3).note(5, 0, 11).bar().endSystem().page();
    const int32_t pageTwo = static_cast<int32_t>(staff.bytes().size());
    staff.note(5, 0, 12).bar(3).endSystem();
    Load({staff});
    const int32_t starts[2] = {0, pageTwo};
    ASSERT_TRUE(WriteScoreMidiFile(path().c_str(), starts, nullptr, nullptr, true));
    EXPECT_EQ(Keys(midi_test::DumpTrack(midi_test::MidiDump(hostPath()), 1)),
              (std::vector<int>{64, 62, 64}));
    const struct { int bar, system, page; } expected[] = {{0, 0, 2}, {1, 0, 1}, {0, 0, 2}};
    ASSERT_EQ(g_barTimeTable.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_barTimeTable[i].bar, expected[i].bar) << i;
        EXPECT_EQ(g_barTimeTable[i].system, expected[i].system) << i;
        EXPECT_EQ(g_barTimeTable[i].page, expected[i].page) << i;
    }
}

// Every staff track unfolds the bars the bar time table lists.
TEST_F(ScoreMidiWriterTest, EveryTrackUnfoldsTheSameBars) {
    ScoreStreamBuilder first, second;
    first.clef(1)
        .time(1, 4)
        .note(5, 0, 10)
        .bar(2)
        .note(5, 0, 11)
        .bar(3)
        .note(5, 0, 12)
        .bar()
        .endSystem();
    second.clef(7)
        .time(1, 4)
        .note(5, 0, 20)
        .bar(2)
        .note(5, 0, 21)
        .bar(3)
        .note(5, 0, 22)
        .bar()
        .endSystem();
    Load({first, second});
    const std::string dump = write(true);
    ASSERT_EQ(g_barTimeTable.size(), 4u);
    EXPECT_NEAR(g_barTimeTable.back().endSeconds, 4 * 0.6, 1e-9);
    for (int track : {1, 2}) {
        const std::string events = midi_test::DumpTrack(dump, track);
        EXPECT_EQ(Keys(events).size(), 4u) << track;
    }
    // Both tracks start their notes at the same ticks: 0, 256, 512, 768.
    for (int track : {1, 2}) {
        const std::string events = midi_test::DumpTrack(dump, track);
        std::vector<int> starts;
        int tick = 0;
        for (size_t at = 0; (at = events.find("  ", at)) != std::string::npos;) {
            const size_t end = events.find('\n', at);
            const std::string line = events.substr(at, end - at);
            const size_t time = line.rfind("time=");
            if (time != std::string::npos) tick += std::stoi(line.substr(time + 5));
            if (line.find("note_on") != std::string::npos &&
                line.find("velocity=0") == std::string::npos)
                starts.push_back(tick);
            at = end;
        }
        EXPECT_EQ(starts, (std::vector<int>{0, 256, 512, 768})) << track;
    }
}

// Tablature: strings and frets give the keys; a string beyond a 4-line
// staff's tuning is a malformed score: false and no file.
TEST_F(ScoreMidiWriterTest, TablatureKeysAndAMalformedString) {
    ScoreStreamBuilder staff;
    staff.clef(8).chord({static_cast<uint8_t>(2 | 1 << 5)}, {.code = 5}).endSystem();
    Load({staff});
    g_staffTablature[1] = 1;
    g_staffLineCount[1] = 4;
    // No instrument named: acoustic bass on four lines.
    std::copy_n(u"Zzq", 4, g_staffNames[1]);
    const std::string dump = write();
    EXPECT_NE(dump.find("program=32"), std::string::npos) << dump;
    EXPECT_EQ(Keys(midi_test::DumpTrack(dump, 1)), (std::vector<int>{35}));  // A1 + 2 frets
    ScoreStreamBuilder bad;
    bad.clef(8).chord({static_cast<uint8_t>(2 | 5 << 5)}, {.code = 5}).endSystem();
    Load({bad});
    g_staffTablature[1] = 1;
    g_staffLineCount[1] = 4;
    std::filesystem::remove(hostPath());
    EXPECT_FALSE(WriteScoreMidiFile(path().c_str(), nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(std::filesystem::exists(hostPath()));
    EXPECT_FALSE(std::filesystem::exists(hostPath() + "~new"));
}

// The time signatures of a track as "n/d@tick" and the start ticks of
// its notes, from the dump's delta times.
struct Timeline {
    std::vector<std::string> signatures;
    std::vector<int64_t> starts;
};
Timeline TimelineOf(const std::string& track) {
    Timeline timeline;
    int64_t tick = 0;
    std::istringstream lines(track);
    for (std::string line; std::getline(lines, line);) {
        const size_t time = line.rfind("time=");
        if (time == std::string::npos) continue;
        tick += std::stoll(line.substr(time + 5));
        auto field = [&](const char* name) {
            return std::stoi(line.substr(line.find(name) + std::strlen(name)));
        };
        if (line.find("'time_signature'") != std::string::npos)
            timeline.signatures.push_back(std::to_string(field("numerator=")) + "/" +
                                          std::to_string(field("denominator=")) + "@" +
                                          std::to_string(tick));
        else if (line.find("note_on") != std::string::npos && field("velocity=") > 0 &&
                 (timeline.starts.empty() || timeline.starts.back() != tick))
            timeline.starts.push_back(tick);
    }
    return timeline;
}

// A staff from words: "4/4" a printed signature, "h1/4" one that is not
// printed, "q" and "h" a quarter and a half C4, "|" a bar line followed by
// the empty placeholder signature the formatter writes, "|:" and ":|"
// repeat bar lines, "r2" a two-bar rest, "segno" and "ds" jump texts.
ScoreStreamBuilder StaffFromWords(const std::string& words) {
    ScoreStreamBuilder staff;
    staff.clef(1);
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        if (word == "q" || word == "h") {
            staff.note(word == "q" ? 5 : 6, 0, 10);
        } else if (word == "|" || word == "|:" || word == ":|") {
            staff.bar(word == "|" ? 0 : word == "|:" ? 2 : 3).raw({0x03, 0x80});
        } else if (word[0] == 'r') {
            staff.multiRest(std::stoi(word.substr(1)));
        } else if (word == "segno" || word == "ds") {
            staff.textItem(10, {0, 0}, word == "ds" ? u"D.S." : u"");
        } else {
            const bool hidden = word[0] == 'h';
            const size_t slash = word.find('/');
            staff.time(std::stoi(word.substr(hidden ? 1 : 0)), std::stoi(word.substr(slash + 1)),
                       hidden ? 8 : 0);
        }
    }
    staff.endSystem().page().endScore();
    return staff;
}

// A signature that is not printed sets the length of its own bar only; the
// set-up track then brings back the printed one where the next bar starts.
TEST_F(ScoreMidiWriterTest, AnUnprintedSignatureLastsOneBar) {
    const struct {
        const char* name;
        std::vector<std::string> staves;
        std::vector<std::string> signatures;
        std::vector<std::vector<int64_t>> starts;  // per staff track
    } cases[] = {
        {"pickup",
         {"4/4 h1/4 q | q q q q | h h |", "4/4 h1/4 r1 | h h | h h |"},
         {"1/4@0", "4/4@256"},
         {{0, 256, 512, 768, 1024, 1280, 1792}, {256, 768, 1280, 1792}}},
        {"irregular bar mid-score",
         {"4/4 q q q q | h2/4 q q | q q q q |"},
         {"4/4@0", "2/4@1024", "4/4@1536"},
         {{0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304}}},
        {"no pickup", {"4/4 q q q q | h h |"}, {"4/4@0"}, {{0, 256, 512, 768, 1024, 1536}}},
        {"the bar after the pickup sets its own",
         {"4/4 h1/4 q | 3/4 q h |"},
         {"1/4@0", "3/4@256"},
         {{0, 256, 512}}},
        {"a pickup that holds a two-bar rest",
         {"4/4 h1/4 r2 | q |"},
         {"1/4@0", "4/4@256"},
         {{1280}}},
        {"no printed signature to go back to", {"h1/4 q | q |"}, {"1/4@0"}, {{0, 256}}},
        {"a repeat after the pickup",
         {"4/4 h1/4 q |: h h :| q |"},
         {"1/4@0", "4/4@256"},
         {{0, 256, 768, 1280, 1792, 2304}}},
        {"a jump back after the pickup",
         {"4/4 h1/4 q | segno h h | ds h h | q |"},
         {"1/4@0", "4/4@256"},
         {{0, 256, 768, 1280, 1792, 2304, 2816, 3328, 3840, 4352}}},
    };
    for (const auto& c : cases) {
        std::vector<ScoreStreamBuilder> staves;
        for (const std::string& words : c.staves) staves.push_back(StaffFromWords(words));
        Load(staves);
        const std::string dump = write();
        EXPECT_EQ(TimelineOf(midi_test::DumpTrack(dump, 0)).signatures, c.signatures) << c.name;
        for (size_t s = 0; s < c.starts.size(); ++s)
            EXPECT_EQ(TimelineOf(midi_test::DumpTrack(dump, static_cast<int>(s) + 1)).starts,
                      c.starts[s])
                << c.name << ", staff " << s + 1;
    }
}

TEST_F(ScoreMidiWriterTest, AFailedWriteLeavesNoFile) {
    ScoreStreamBuilder staff;
    staff.clef(1);
    for (int i = 0; i < 400; ++i) {
        staff.note(5);
        if (i % 4 == 3) staff.bar();
    }
    staff.endSystem();
    Load({staff});
    {
        test_support::FileSizeLimit limit(400);
        EXPECT_FALSE(WriteScoreMidiFile(path().c_str(), nullptr, nullptr, nullptr, true));
    }
    EXPECT_FALSE(std::filesystem::exists(hostPath()));
    EXPECT_FALSE(std::filesystem::exists(hostPath() + "~new"));
}

}  // namespace
