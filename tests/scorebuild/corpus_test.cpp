// The corpus of note lists through build-score, started from a folder other
// than the repository's or the build's: each list's score document, MusicXML
// and MIDI are written, the MusicXML is read back by our own reader and by
// MuseScore 3, the MIDI by mido, and every note is compared with the list.
// The expected notes come from the list alone: onset and length from its
// seconds at its tempo, pitch from its names, staff from its hand, voices
// kept apart as the list keeps them; the program from General MIDI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/note_list_fixture.h"
#include "support/signals.h"
#include "support/source_file.h"

namespace {

namespace fs = std::filesystem;

// Absolute: the commands run in other folders.
const fs::path kCorpusFolder = test_support::SourceFile(__FILE__).parent_path() / "corpus";
const fs::path kNoteListFolder = test_support::SourceFile(__FILE__).parent_path() / "notelists";

fs::path BuildScoreTool() {
    return test_support::BuildFolder() / "build-score";
}

int RunCorpusCommand(const fs::path& folder, const std::string& command, std::string& output) {
    output.clear();
    const std::string line = "cd '" + folder.string() + "' && " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One expected or read-back note.  Onset and length in quarter notes.
struct CorpusNote {
    int part = 0;   // 1-based instrument of the MusicXML (a track): a part or a braced group
    int staff = 1;  // staff of the instrument (a track's half + 1)
    int voice = 0;
    double onset = 0;
    double length = 0;
    int pitch = 0;
    int line = 0;      // of the note list; 0 for a note read back
    std::string stem;  // "up", "down" or "none" (read back only)
    std::string beam;  // its first beam: "begin", "continue", "end" or "none" (read back)
};

struct ExpectedScore {
    std::vector<CorpusNote> notes;
    std::vector<int> staves;  // per instrument
    std::vector<int> keys;    // per instrument: sharps > 0, flats < 0
    std::vector<std::string> names;
    int tempo = 120;
};

// The words of a line up to a word starting with '#' (F#4 is a pitch).
std::vector<std::string> CorpusListWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word && word[0] != '#';) words.push_back(word);
    return words;
}

// The notes a list asks for, from its own words.
ExpectedScore ExpectedFromCorpusList(const std::string& text) {
    ExpectedScore score;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    double quartersPerSecond = 2.0;
    int listTempo = 120;
    // A time within the list's tolerance of a position of the beat's grid
    // is that position (the list's seconds are rounded).
    const auto seconds = [&](const std::string& word) {
        return scorebuild_test::detail::SnapListSeconds(std::stod(word), listTempo);
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        const std::vector<std::string> words = CorpusListWords(line);
        if (words.empty()) continue;
        if (words[0] == "track") {
            int tempo = 120;
            int halves = 1;
            int key = 0;
            for (size_t i = 2; i + 1 < words.size(); i += 2) {
                if (words[i] == "tempo") tempo = std::stoi(words[i + 1]);
                if (words[i] == "halves") halves = std::stoi(words[i + 1]);
                if (words[i] == "key") key = std::stoi(words[i + 1]);
            }
            if (score.staves.empty()) score.tempo = tempo;
            listTempo = tempo;
            quartersPerSecond = tempo / 60.0;
            score.staves.push_back(halves);
            score.keys.push_back(key);
            score.names.push_back(words[1]);
            continue;
        }
        if (words[0] != "note") continue;
        std::stringstream pitches(words[3]);
        for (std::string name; std::getline(pitches, name, ',');) {
            CorpusNote note;
            note.part = static_cast<int>(score.staves.size());
            note.staff = std::stoi(words[1]) + 1;
            note.voice = std::stoi(words[2]);
            const double start = seconds(words[4]);
            const double end = seconds(words[5]);
            note.onset = start * quartersPerSecond;
            note.length = (end - start) * quartersPerSecond;
            int32_t pitch = 0;
            EXPECT_TRUE(scorebuild_test::detail::ParsePitch(name, &pitch)) << name;
            note.pitch = pitch;
            note.line = lineNumber;
            score.notes.push_back(note);
        }
    }
    return score;
}

struct ReadBack {
    std::vector<CorpusNote> notes;
    std::vector<int> staves;  // per instrument
    std::vector<int> keys;    // per instrument
    std::string error;
};

ReadBack ReadCorpusMusicXml(const fs::path& folder, const fs::path& file) {
    ReadBack back;
    std::string output;
    const int status =
        RunCorpusCommand(folder,
                         "/usr/bin/python3 '" + (kCorpusFolder / "read_back.py").string() +
                             "' xml '" + file.string() + "'",
                         output);
    if (status != 0) {
        back.error = output;
        return back;
    }
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "note") {
            CorpusNote note;
            in >> note.part >> note.staff >> note.voice >> note.onset >> note.length >>
                note.pitch >> note.stem >> note.beam;
            back.notes.push_back(note);
        } else if (kind == "instrument") {
            int instrument = 0, staves = 0;
            in >> instrument >> staves;
            back.staves.push_back(staves);
        } else if (kind == "key") {
            int instrument = 0, fifths = 0;
            in >> instrument >> fifths;
            back.keys.push_back(fifths);
        }
    }
    return back;
}

std::string DescribeCorpusNote(const CorpusNote& note) {
    char text[160];
    std::snprintf(text, sizeof text, "part %d staff %d voice %d onset %.3f length %.3f pitch %d",
                  note.part, note.staff, note.voice, note.onset, note.length, note.pitch);
    return note.line ? "line " + std::to_string(note.line) + ": " + text : text;
}

// Onsets of the list are written to four decimals of a second.
constexpr double kCorpusQuarterTolerance = 0.01;

// Every expected note found once (part, staff, pitch, onset, length), no
// note left over, and each staff's voices kept apart as the list has them.
void CompareCorpusNotes(const std::string& reader, const ExpectedScore& expected,
                        const ReadBack& back) {
    ASSERT_EQ(back.error, "") << reader;
    std::vector<bool> used(back.notes.size(), false);
    std::map<std::pair<int, int>, std::map<int, std::set<int>>> voices;  // staff: list -> read
    for (const CorpusNote& want : expected.notes) {
        bool found = false;
        for (size_t i = 0; i < back.notes.size() && !found; ++i) {
            const CorpusNote& got = back.notes[i];
            if (used[i] || got.part != want.part || got.staff != want.staff ||
                got.pitch != want.pitch ||
                std::fabs(got.onset - want.onset) > kCorpusQuarterTolerance ||
                std::fabs(got.length - want.length) > kCorpusQuarterTolerance)
                continue;
            used[i] = found = true;
            voices[{want.part, want.staff}][want.voice].insert(got.voice);
        }
        EXPECT_TRUE(found) << reader << ": lost or changed: " << DescribeCorpusNote(want);
    }
    for (size_t i = 0; i < back.notes.size(); ++i)
        EXPECT_TRUE(used[i]) << reader
                             << ": not in the list: " << DescribeCorpusNote(back.notes[i]);
    for (const auto& [staff, map] : voices) {
        std::set<int> seen;
        for (const auto& [listVoice, readVoices] : map) {
            EXPECT_EQ(readVoices.size(), 1u)
                << reader << ": voice " << listVoice << " of part " << staff.first << " staff "
                << staff.second << " split";
            for (int voice : readVoices)
                EXPECT_TRUE(seen.insert(voice).second)
                    << reader << ": two voices of part " << staff.first << " merged";
        }
    }
}

// The MIDI's notes by onset and pitch, its first tempo and its programs.
void CompareCorpusMidi(const ExpectedScore& expected, const fs::path& folder, const fs::path& file,
                       const std::set<int>& programs) {
    std::string output;
    ASSERT_EQ(RunCorpusCommand(folder,
                               "/usr/bin/python3 '" + (kCorpusFolder / "read_back.py").string() +
                                   "' midi '" + file.string() + "'",
                               output),
              0)
        << output;
    std::vector<std::pair<double, int>> notes;
    std::set<int> heard;
    double tempo = -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "note") {
            int track = 0, channel = 0, pitch = 0;
            double onset = 0;
            in >> track >> channel >> onset >> pitch;
            notes.emplace_back(onset, pitch);
        } else if (kind == "tempo" && tempo < 0) {
            double onset = 0;
            in >> onset >> tempo;
        } else if (kind == "program") {
            int track = 0, channel = 0, program = 0;
            in >> track >> channel >> program;
            if (channel != 9) heard.insert(program + 1);
        }
    }
    EXPECT_NEAR(tempo, expected.tempo, 0.01) << "MIDI tempo";
    // A first bar that is only a pickup plays from the file's start: onsets
    // count from the first note on both sides.
    double firstExpected = 1e9, firstHeard = 1e9;
    for (const CorpusNote& want : expected.notes)
        firstExpected = std::min(firstExpected, want.onset);
    for (const auto& [onset, pitch] : notes) firstHeard = std::min(firstHeard, onset);
    for (auto& note : notes) note.first += firstExpected - firstHeard;
    EXPECT_EQ(heard, programs) << "MIDI programs (1-based)";
    std::vector<bool> used(notes.size(), false);
    for (const CorpusNote& want : expected.notes) {
        bool found = false;
        for (size_t i = 0; i < notes.size() && !found; ++i) {
            if (used[i] || notes[i].second != want.pitch ||
                std::fabs(notes[i].first - want.onset) > kCorpusQuarterTolerance)
                continue;
            used[i] = found = true;
        }
        EXPECT_TRUE(found) << "MIDI: lost or moved: " << DescribeCorpusNote(want);
    }
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_TRUE(used[i]) << "MIDI: not in the list: onset " << notes[i].first << " pitch "
                             << notes[i].second;
}

struct CorpusCase {
    const char* list;        // in the corpus folder, or "notelists/..." beside it
    std::set<int> programs;  // General MIDI programs (1-based) of the pitched staves
    // A fault this list still shows, not mended yet: the case is skipped
    // with it, so that it is seen and not forgotten.
    const char* knownFault = nullptr;
    // For a list of single notes in one voice: the pitch of the staff's
    // middle line; notes from it up have their stems down, below it up.
    int middleLinePitch = 0;
};

// CTest lists a case by its note list, not by its bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.list;
}

const CorpusCase kCorpus[] = {
    {"scale.txt", {41}, nullptr, 71},
    {"pickup_6_8.txt", {74}},
    {"piano_4_4.txt", {1}},
    // Guards chords linked under the track's own instrument: a list's track
    // is named after it is made, and its chords were taken apart note by
    // note, the top note F#4 of two left-hand chords going to the upper staff.
    {"waltz_3_4.txt", {1}},
    {"piano_6_8.txt", {1}},
    {"extremes.txt", {1}},
    // The same for the cello (its chords cut in pairs, the lower G2 went to
    // a part of its own); the double bass sounds an octave below its
    // written notes, and its MIDI plays the sounding pitch.
    {"low_strings.txt", {43, 44}},
    // The inner notes of the triplet were read as small notes (the grid's
    // "no position" sets every flag bit): spaced 1.5 mm, the half note after
    // them was drawn as a chord with the triplet's last note.
    {"triplet_half.txt", {41}},
    {"triplet_beat4.txt", {41}},
    // Guards the inner triplet notes drawn as small notes, and the last
    // beat's triplet, which no note follows: it was quantised as an eighth,
    // a 32nd and a dotted 16th.
    {"triplets.txt", {1}},
    {"dotted_ties.txt", {41}},
    {"flats_7.txt", {41}},
    {"sharps_7.txt", {41}},
    // Guards the stems of every staff after the first: the list's values on
    // them kept a side chosen as up, where a score chooses by the middle line.
    {"keys_between.txt", {41}, nullptr, 71},
    {"string_quartet.txt", {41, 42, 43}},
    // Drum keys placed on the staff by the drum map under a percussion clef:
    // unpitched in the MusicXML, the same keys on channel 10 of the MIDI.
    {"flute_drums.txt", {74}},
    // The same: the right hand's chord D5,F#5 was split over two voices.
    {"notelists/piano_violin.txt", {1, 41}},
    // Guards the notation of the parts after the first: their bars were
    // never notated from their own notes, so a rest inside a bar moved to
    // the bar's end and a part entering on beat 3 was pulled to beat 1.
    {"rest_second_part.txt", {41, 42, 43}},
    // Guards times rounded to four decimals near a bar line: a note 43 us
    // before it went to the bar before, and a last note ending within the
    // list's tolerance after the final bar line became a rest.
    {"bar_lines_84.txt", {41, 43}},
    {"bar_lines_132.txt", {41, 43}},
    {"bar_lines_70.txt", {41, 43}},
    // Guards the staves and voices the list gives: the first track was
    // quantised again, which made a one-staff piano a grand staff and sent
    // a left-hand chord's top tone to the upper staff.
    {"one_staff_piano.txt", {1}},
    {"left_hand_chord.txt", {1}},
    // Guards the declared key: it was estimated again from the notes.
    {"declared_key.txt", {41, 43}},
    {"c_major_fragment.txt", {74}},
    {"tie_over_bar_line.txt", {41, 42}},
    {"voice_beside_triplet.txt", {41}},
    // Guards a staff whose notes are all in the second voice: the first
    // voice's bar rests, placed after that voice's notes, were left out of
    // the bars and the build refused the list.
    {"voice_one_alone.txt", {74, 43}},
    // Guards a tie over a page break: the look-ahead stopped at the system's
    // end, so the tied note was written struck again.
    {"quartet_30_bars.txt", {41, 42, 43}},
};

class CorpusTest : public testing::TestWithParam<CorpusCase> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corpus-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

fs::path CorpusListPath(const std::string& name) {
    return name.rfind("notelists/", 0) == 0 ? kNoteListFolder / name.substr(10)
                                            : kCorpusFolder / name;
}

TEST_P(CorpusTest, EveryNoteReadsBackFromTheMusicXmlAndTheMidi) {
    if (GetParam().knownFault) GTEST_SKIP() << "known fault: " << GetParam().knownFault;
    const fs::path list = CorpusListPath(GetParam().list);
    std::ifstream in(list);
    ASSERT_TRUE(in) << list;
    std::stringstream text;
    text << in.rdbuf();
    const ExpectedScore expected = ExpectedFromCorpusList(text.str());
    ASSERT_FALSE(expected.notes.empty());

    std::string output;
    ASSERT_EQ(RunCorpusCommand(folder_,
                               "'" + BuildScoreTool().string() +
                                   "' --musicxml out.xml --midi out.mid --dump out.txt '" +
                                   list.string() + "' out.opt",
                               output),
              0)
        << output;
    for (const char* written : {"out.opt", "out.xml", "out.mid", "out.txt"})
        ASSERT_TRUE(fs::exists(folder_ / written)) << written;

    {
        SCOPED_TRACE("our reader");
        const ReadBack ours = ReadCorpusMusicXml(folder_, folder_ / "out.xml");
        CompareCorpusNotes("MusicXML", expected, ours);
        EXPECT_EQ(ours.staves, expected.staves) << "staves per instrument";
        EXPECT_EQ(ours.keys, expected.keys) << "key signature per instrument";
        if (const int middle = GetParam().middleLinePitch) {
            for (const CorpusNote& note : ours.notes)
                EXPECT_EQ(note.stem, note.pitch >= middle ? "down" : "up")
                    << DescribeCorpusNote(note);
        }
    }
    {
        SCOPED_TRACE("MuseScore 3");
        fs::create_directories(folder_ / "home");
        ASSERT_EQ(RunCorpusCommand(folder_,
                                   "HOME='" + (folder_ / "home").string() +
                                       "' QT_QPA_PLATFORM=offscreen timeout 60 mscore3 -o "
                                       "back.musicxml out.xml",
                                   output),
                  0)
            << output;
        // It reads our file without a complaint.
        EXPECT_EQ(output.find("Error"), std::string::npos) << output;
        EXPECT_EQ(output.find("arning"), std::string::npos) << output;
        const ReadBack theirs = ReadCorpusMusicXml(folder_, folder_ / "back.musicxml");
        CompareCorpusNotes("MuseScore 3", expected, theirs);
        EXPECT_EQ(theirs.staves, expected.staves) << "staves per instrument";
        EXPECT_EQ(theirs.keys, expected.keys) << "key signature per instrument";
    }
    CompareCorpusMidi(expected, folder_, folder_ / "out.mid", GetParam().programs);
}

// LilyPond reads our MusicXML through its converter and engraves it without
// a warning: no bar check fails (every measure holds exactly its time
// signature's length, a pickup only its own notes) and no beam joins stems
// that point both ways.
TEST_P(CorpusTest, EngravesInLilyPondWithoutAWarning) {
    if (GetParam().knownFault) GTEST_SKIP() << "known fault: " << GetParam().knownFault;
    std::string output;
    if (RunCorpusCommand(folder_, "command -v musicxml2ly && command -v lilypond", output) != 0)
        GTEST_SKIP() << "LilyPond is not installed";
    const fs::path list = CorpusListPath(GetParam().list);
    ASSERT_EQ(RunCorpusCommand(folder_,
                               "'" + BuildScoreTool().string() + "' --musicxml out.xml '" +
                                   list.string() + "' out.opt",
                               output),
              0)
        << output;
    ASSERT_EQ(RunCorpusCommand(folder_, "musicxml2ly -o out.ly out.xml", output), 0) << output;
    EXPECT_EQ(output.find("arning"), std::string::npos) << output;
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    // Pages are not printed: the checks run while the music is read and laid out.
    ASSERT_EQ(RunCorpusCommand(folder_,
                               "HOME='" + folder_.string() +
                                   "' timeout 120 lilypond --loglevel=WARNING -dno-print-pages "
                                   "-o out out.ly",
                               output),
              0)
        << output;
    EXPECT_EQ(output.find("arning"), std::string::npos) << output;
    EXPECT_EQ(output.find("rror"), std::string::npos) << output;
}

// The main road without a display: a recording transcribed into a project
// with the note filter set as the user would set it, the project quantised
// and built into a score.  Eight sine tones of a C-major scale, a quarter
// each at 120: both commands succeed from a folder of their own, the
// MusicXML reads back, and it holds the eight tones in their order and
// nothing else (the run's faint partial notes are hidden by the filter, and
// the score is made of the notes shown), each a quarter at its beat.
TEST(AudioToScore, TranscribedProjectBuildsIntoTheMelodysScore) {
    constexpr uint32_t kRate = 44100;
    const int kPitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
    std::vector<double> signal;
    for (int pitch : kPitches) {
        const double f0 = 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
        std::vector<double> tone = test_signals::Tone(kRate, 0.5, {f0}, 0.3);
        // 10 ms ramps: clean onsets, no clicks.
        const size_t ramp = kRate / 100;
        for (size_t i = 0; i < ramp && i < tone.size(); ++i) {
            tone[i] *= double(i) / ramp;
            tone[tone.size() - 1 - i] *= double(i) / ramp;
        }
        signal.insert(signal.end(), tone.begin(), tone.end());
    }
    signal.resize(signal.size() + kRate / 2, 0.0);

    char pattern[] = "/tmp/audio-to-score.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    ASSERT_TRUE(test_signals::WriteFile((folder / "melody.wav").string(),
                                        test_signals::WavOf(signal, kRate, 1, 16)));
    const fs::path tools = BuildScoreTool().parent_path();
    std::string output;
    ASSERT_EQ(RunCorpusCommand(folder,
                               "'" + (tools / "transcribe").string() +
                                   "' melody.wav melody.tsv --project melody.omv --sensitivity 10",
                               output),
              0)
        << output;
    ASSERT_TRUE(fs::exists(folder / "melody.omv"));
    ASSERT_EQ(
        RunCorpusCommand(folder,
                         "'" + BuildScoreTool().string() +
                             "' melody.omv melody.opt --musicxml melody.xml --dump melody.txt",
                         output),
        0)
        << output;
    const ReadBack back = ReadCorpusMusicXml(folder, folder / "melody.xml");
    ASSERT_EQ(back.error, "");
    // The eight tones and nothing else, in their order.
    std::vector<CorpusNote> heard = back.notes;
    std::stable_sort(heard.begin(), heard.end(),
                     [](const CorpusNote& a, const CorpusNote& b) { return a.onset < b.onset; });
    std::vector<int> pitches;
    for (const CorpusNote& note : heard) pitches.push_back(note.pitch);
    EXPECT_EQ(pitches, std::vector<int>(std::begin(kPitches), std::end(kPitches)));
    ASSERT_EQ(heard.size(), 8u);
    // Each a quarter at its beat: the bars found in the tones are those of
    // their 120 beats a minute.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(heard[i].onset, i, kCorpusQuarterTolerance) << kPitches[i];
        EXPECT_NEAR(heard[i].length, 1, kCorpusQuarterTolerance) << kPitches[i];
    }
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(folder, ignored);
}

// A second voice's note written inside the first voice's beamed triplet:
// the triplet's three eighths keep their beam from its first to its last
// note, in our MusicXML and in what MuseScore 3 makes of it (a measure whose
// voices took turns broke the beam there).
TEST(CorpusBeams, ATripletKeepsItsBeamBesideASecondVoice) {
    char pattern[] = "/tmp/corpus-beams.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::string output;
    ASSERT_EQ(RunCorpusCommand(folder,
                               "'" + BuildScoreTool().string() + "' --musicxml out.xml '" +
                                   (kCorpusFolder / "voice_beside_triplet.txt").string() +
                                   "' out.opt --dump out.txt",
                               output),
              0)
        << output;
    fs::create_directories(folder / "home");
    ASSERT_EQ(RunCorpusCommand(folder,
                               "HOME='" + (folder / "home").string() +
                                   "' QT_QPA_PLATFORM=offscreen timeout 60 mscore3 -o "
                                   "back.musicxml out.xml",
                               output),
              0)
        << output;
    for (const char* file : {"out.xml", "back.musicxml"}) {
        const ReadBack back = ReadCorpusMusicXml(folder, folder / file);
        ASSERT_EQ(back.error, "") << file;
        std::vector<CorpusNote> triplet;
        for (const CorpusNote& note : back.notes)
            if (note.onset < 1 - kCorpusQuarterTolerance &&
                std::fabs(note.length - 1.0 / 3) < kCorpusQuarterTolerance)
                triplet.push_back(note);
        std::sort(triplet.begin(), triplet.end(),
                  [](const CorpusNote& a, const CorpusNote& b) { return a.onset < b.onset; });
        std::vector<std::string> beams;
        for (const CorpusNote& note : triplet) beams.push_back(note.beam);
        EXPECT_EQ(beams, (std::vector<std::string>{"begin", "continue", "end"})) << file;
    }
    std::error_code ignored;
    if (!testing::Test::HasFailure()) fs::remove_all(folder, ignored);
}

// Pieces of real size made as MIDI files by tools/build-score/midi_pieces.py
// and turned into note lists the way a user would (seconds to four
// decimals, a piano's two hands one track of two staves): every part of the
// score comes back from the MusicXML, ours and MuseScore's, with at least
// 99 % of its MIDI notes at their pitch, onset and length.
const fs::path kMidiPieces =
    test_support::SourceFile(__FILE__).parent_path() / "../../tools/build-score/midi_pieces.py";

std::string MidiPiecesCommand(const std::string& arguments) {
    return "/usr/bin/python3 '" + kMidiPieces.string() + "' " + arguments;
}

class MidiPieces : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/midi-pieces.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::string output;
        ASSERT_EQ(RunCorpusCommand(folder_, MidiPiecesCommand("make ."), output), 0) << output;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(folder_, ignored);
    }
    // The list of piece.mid with decimals, built into stem.xml and stem.mid.
    void Build(const std::string& piece, int decimals, const std::string& stem) {
        std::string output;
        ASSERT_EQ(RunCorpusCommand(
                      folder_,
                      MidiPiecesCommand("list " + piece + ".mid " + std::to_string(decimals)) +
                          " > " + stem + ".txt",
                      output),
                  0)
            << output;
        ASSERT_EQ(RunCorpusCommand(folder_,
                                   "'" + BuildScoreTool().string() + "' --musicxml " + stem +
                                       ".xml --midi " + stem + ".mid " + stem + ".txt " + stem +
                                       ".opt --dump " + stem + ".dump",
                                   output),
                  0)
            << output;
    }
    // Per part of the read-back file: the share of the MIDI's notes found.
    void ExpectEveryPartRight(const std::string& piece, const std::string& xml,
                              const std::string& reader) {
        std::string output;
        ASSERT_EQ(
            RunCorpusCommand(folder_,
                             "/usr/bin/python3 '" + (kCorpusFolder / "read_back.py").string() +
                                 "' xml " + xml + " > " + xml + ".notes",
                             output),
            0)
            << output;
        ASSERT_EQ(
            RunCorpusCommand(
                folder_, MidiPiecesCommand("compare " + piece + ".mid " + xml + ".notes"), output),
            0)
            << output;
        std::istringstream lines(output);
        int parts = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string kind, name, counts;
            int index = 0;
            double percent = 0;
            in >> kind >> index >> name >> counts >> percent;
            if (kind != "part") continue;
            ++parts;
            EXPECT_GE(percent, 99.0)
                << reader << ": " << piece << " part " << index << " " << name << " " << counts;
        }
        EXPECT_GT(parts, 0) << output;
    }
    fs::path folder_;
};

TEST_F(MidiPieces, EveryPartComesBackFromTheScore) {
    for (const std::string piece : {"quartet", "invention", "song"}) {
        SCOPED_TRACE(piece);
        Build(piece, 4, piece + "_score");
        ExpectEveryPartRight(piece, piece + "_score.xml", "our MusicXML");
        std::string output;
        fs::create_directories(folder_ / "home");
        ASSERT_EQ(RunCorpusCommand(folder_,
                                   "HOME='" + (folder_ / "home").string() +
                                       "' QT_QPA_PLATFORM=offscreen timeout 60 mscore3 -o " +
                                       piece + "_back.musicxml " + piece + "_score.xml",
                                   output),
                  0)
            << output;
        ExpectEveryPartRight(piece, piece + "_back.musicxml", "MuseScore 3");
    }
}

// Seconds rounded to four decimals miss the beat by up to 50 us, enough to
// cross a bar line: the score is the one the same piece gives with seven.
TEST_F(MidiPieces, FourDecimalsGiveTheScoreOfSeven) {
    Build("quartet", 4, "four");
    Build("quartet", 7, "seven");
    for (const char* kind : {".xml", ".mid"}) {
        std::ifstream four(folder_ / (std::string("four") + kind), std::ios::binary);
        std::ifstream seven(folder_ / (std::string("seven") + kind), std::ios::binary);
        std::stringstream a, b;
        a << four.rdbuf();
        b << seven.rdbuf();
        EXPECT_FALSE(a.str().empty()) << kind;
        EXPECT_TRUE(a.str() == b.str()) << kind << " differs";
    }
}

std::string CorpusCaseName(const testing::TestParamInfo<CorpusCase>& info) {
    std::string name = fs::path(info.param.list).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, testing::ValuesIn(kCorpus), CorpusCaseName);

}  // namespace
