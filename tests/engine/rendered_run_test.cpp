// Whole runs on General MIDI renders (FluidSynth with Debian's Fluid R3
// soundfont) through the real engine and its end sequence: what a user who
// opens a recording sees with nothing changed, judged against the notes and
// the instruments that were played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/instrument_types.h"
#include "engine/notes/transcription.h"
#include "engine/timbre/timbre_authoring.h"
#include "engine/timbre/timbre_database.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "support/signals.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace rendered_run {

constexpr uint32_t kRenderRate = 44100;
constexpr char kSoundfont[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kLeadSeconds = 0.3;

// One instrument's line: General MIDI program, pitches one after another,
// each held holdSeconds with its release sounding into the next.
struct Line {
    int32_t program;
    std::vector<int32_t> pitches;
    double holdSeconds;
};

struct PlayedNote {
    int32_t pitch;
    double onsetSeconds;
};

std::vector<PlayedNote> NotesOf(const std::vector<Line>& lines) {
    std::vector<PlayedNote> notes;
    for (const Line& line : lines)
        for (size_t i = 0; i < line.pitches.size(); ++i)
            notes.push_back({line.pitches[i], kLeadSeconds + double(i) * line.holdSeconds});
    std::sort(notes.begin(), notes.end(), [](const PlayedNote& a, const PlayedNote& b) {
        return a.onsetSeconds != b.onsetSeconds ? a.onsetSeconds < b.onsetSeconds
                                                : a.pitch < b.pitch;
    });
    return notes;
}

class RenderedRun : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!std::filesystem::exists(kSoundfont))
            GTEST_SKIP() << "no " << kSoundfont << ": install fluid-soundfont-gm";
        TranscriptionStartUp();
        saved_ = g_logicalProcessorCount;
        // The timbre database of the build's resources folder, as the
        // program reads it at start-up.
        Text_Copy(savedStart_, MAX_PATH, g_startFolder);
        std::error_code noLink;
        const std::string buildFolder =
            std::filesystem::read_symlink("/proc/self/exe", noLink).parent_path().string() + "/";
        if (!noLink)
            Text_Copy(g_startFolder, MAX_PATH, test_signals::SystemPath(buildFolder).c_str());
        LoadInstrumentTypes();
        ASSERT_GT(g_timbreDescriptionCount, 0u) << "no \"idat\" in the build's resources";
        std::string error;
        ASSERT_TRUE(renderer_.LoadSoundfont(kSoundfont, &error)) << error;
    }
    void TearDown() override {
        StopAnalysisWorkers(false);
        g_logicalProcessorCount = saved_;
        FreeInstrumentTypes();
        Text_Copy(g_startFolder, MAX_PATH, savedStart_);
        EngineTest::TearDown();
    }

    // Renders the lines together and runs the file through the engine; the
    // track then stands as one of opened audio, whose notes the filter acts on.
    void Run(const std::vector<Line>& lines) {
        double seconds = 0;
        for (const Line& line : lines)
            seconds = std::max(seconds, double(line.pitches.size()) * line.holdSeconds);
        const size_t total = size_t((kLeadSeconds + seconds + 1.0) * kRenderRate);
        std::vector<int32_t> mix(total * 2, 0);
        for (const Line& line : lines) {
            for (size_t i = 0; i < line.pitches.size(); ++i) {
                std::vector<int16_t> note;
                ASSERT_TRUE(renderer_.Render(line.program, line.pitches[i], 90, 0, line.holdSeconds,
                                             0.3, &note));
                const size_t at =
                    size_t((kLeadSeconds + double(i) * line.holdSeconds) * kRenderRate) * 2;
                for (size_t s = 0; s < note.size() && at + s < mix.size(); ++s)
                    mix[at + s] += note[s] / int32_t(lines.size());
            }
        }
        std::vector<int16_t> stereo(mix.size());
        for (size_t s = 0; s < mix.size(); ++s)
            stereo[s] = int16_t(std::clamp<int32_t>(mix[s], -32768, 32767));
        const std::string path = folder_.file("rendered.wav");
        ASSERT_TRUE(WriteStereoWave(path, stereo, kRenderRate));
        std::u16string error;
        ASSERT_TRUE(TranscribeWaveFile(test_signals::SystemPath(path).c_str(), 2, &error));
        g_tracks[g_currentTrack].flags |= kTrackAudioNotes;
    }

    // The notes the track shows with the filter where the run left it.
    std::vector<const NoteRecord*> Shown() const {
        std::vector<const NoteRecord*> shown;
        const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n)
            if (IsNoteShown(&list.notes[n], -1, -1)) shown.push_back(&list.notes[n]);
        return shown;
    }

    ReferenceRenderer renderer_{kRenderRate};
    int32_t saved_ = 1;
    WCHAR savedStart_[MAX_PATH] = {};
};

std::string Listing(const std::vector<const NoteRecord*>& notes) {
    std::string text;
    for (const NoteRecord* note : notes) {
        const NoteContour* contour = note->chord[0].contour;
        text += std::to_string(note->start) + " " + std::to_string(note->chord[0].midiPitch);
        for (int i = 0; contour && i < 3; ++i)
            text += " " + std::to_string(int(contour->candidates[i].instrumentId)) + ":" +
                    std::to_string(contour->candidates[i].score);
        text += "\n";
    }
    return text;
}

// A piano melody opened with nothing changed: the filter stands at the
// recommended sensitivity, and what it shows is the melody, note for note.
TEST_F(RenderedRun, APianoMelodyShowsExactlyItsNotesAtTheDefault) {
    const std::vector<Line> melody = {{1, {60, 64, 62, 65, 67, 64, 60, 62, 59, 60}, 0.4}};
    Run(melody);
    EXPECT_EQ(g_noteFilterThreshold,
              NoteFilterThresholdForSensitivity(kRecommendedNoteSensitivity));

    const std::vector<const NoteRecord*> shown = Shown();
    std::vector<SoundingPitch> recommended = SoundingPitches(kRecommendedNoteSensitivity);
    ASSERT_EQ(shown.size(), recommended.size()) << Listing(shown);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->start, recommended[i].startSeconds) << i;
        EXPECT_EQ(int32_t(shown[i]->chord[0].midiPitch), recommended[i].midiPitch) << i;
    }

    // Every played note is shown, onset within 50 ms and pitch exact, as the
    // accuracy set scores; of the engine's other lines at most one stray is
    // left (a low line under the attack of a loud note).
    const std::vector<PlayedNote> played = NotesOf(melody);
    size_t found = 0;
    for (const PlayedNote& note : played) {
        const bool shownNote = std::any_of(shown.begin(), shown.end(), [&](const NoteRecord* n) {
            return int32_t(n->chord[0].midiPitch) == note.pitch &&
                   std::fabs(n->start - note.onsetSeconds) <= 0.05;
        });
        EXPECT_TRUE(shownNote) << note.pitch << " at " << note.onsetSeconds << "\n"
                               << Listing(shown);
        found += shownNote;
    }
    EXPECT_LE(shown.size(), found + 1) << Listing(shown);
}

// The instruments that the notes shown at the default carry: those played,
// and no instrument for a few stray notes.
struct RecognitionCase {
    const char* name;
    std::vector<Line> lines;
    std::set<uint16_t> instruments;
};

void PrintTo(const RecognitionCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr uint16_t kPiano = 3, kFlute = 9, kViolin = 13;

class RenderedRecognition : public RenderedRun,
                            public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(RenderedRecognition, ReportsTheInstrumentsPlayed) {
    const RecognitionCase& c = GetParam();
    Run(c.lines);
    std::map<uint16_t, int> reported;
    const std::vector<const NoteRecord*> shown = Shown();
    for (const NoteRecord* note : shown) {
        const NoteContour* contour = note->chord[0].contour;
        ++reported[contour ? contour->candidates[0].instrumentId : uint16_t(0xFFFF)];
    }
    std::set<uint16_t> instruments;
    for (const auto& [id, count] : reported) instruments.insert(id);
    EXPECT_EQ(instruments, c.instruments) << Listing(shown);
    // A solo's notes go to its instrument, at least nine in ten.
    if (c.instruments.size() == 1)
        EXPECT_GE(reported[*c.instruments.begin()], int(0.9 * double(shown.size()) + 0.999))
            << Listing(shown);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, RenderedRecognition,
    ::testing::Values(
        RecognitionCase{
            "SoloPiano", {{1, {60, 64, 62, 65, 67, 64, 60, 62, 59, 60}, 0.4}}, {kPiano}},
        RecognitionCase{"SoloFlute", {{74, {72, 76, 74, 77, 79, 76, 72, 74}, 0.45}}, {kFlute}},
        RecognitionCase{"SoloViolin", {{41, {67, 71, 69, 72, 74, 71, 67, 69}, 0.45}}, {kViolin}},
        RecognitionCase{"FluteOverPiano",
                        {{74, {79, 81, 83, 84, 83, 81, 79, 77}, 0.45}, {1, {48, 53, 55, 48}, 0.9}},
                        {kFlute, kPiano}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace rendered_run
