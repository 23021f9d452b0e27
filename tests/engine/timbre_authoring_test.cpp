// The authoring steps of the timbre database: notes rendered from a Debian
// General MIDI soundfont, windows and descriptions of hand-built notes, and
// the groups they are written into.
#include "engine/timbre/timbre_authoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/harmonic_contour.h"
#include "engine/instrument_types.h"
#include "engine/note_fixture.h"
#include "support/signals.h"

namespace {

// The small soundfont keeps loading fast in the sanitizer build.
constexpr const char* kSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr uint32_t kAuthoringRate = 44100;

// Power of one frequency over samples [from, to) of a channel (Goertzel).
double PowerAt(const std::vector<int16_t>& stereo, size_t from, size_t to, double hz) {
    const double w = 2.0 * M_PI * hz / kAuthoringRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = stereo[2 * i] + stereo[2 * i + 1] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double StereoRms(const std::vector<int16_t>& stereo, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = 2 * from; i < 2 * to; ++i) sum += double(stereo[i]) * stereo[i];
    return std::sqrt(sum / double(2 * (to - from)));
}

using engine_test::Hz;

TEST(ReferenceRendering, ANoteSoundsItsPitchForItsLength) {
    // Instruments whose fundamental is their strongest harmonic: the
    // strongest semitone within an octave either side is the note's pitch.
    struct Case {
        int32_t program;
        int32_t pitch;
    };
    ReferenceRenderer renderer(kAuthoringRate);
    std::string error;
    ASSERT_TRUE(renderer.LoadSoundfont(kSoundfont, &error)) << error;
    for (const Case& c : {Case{74, 69}, Case{81, 76}}) {
        std::vector<int16_t> stereo;
        ASSERT_TRUE(renderer.Render(c.program, c.pitch, 100, 0.1, 0.5, 0.4, &stereo));
        const size_t lead = 4410, hold = 22050, total = lead + hold + 17640;
        ASSERT_EQ(stereo.size(), 2 * total);

        int32_t peak = 0;
        size_t onset = total;
        for (size_t i = 0; i < 2 * total; ++i) peak = std::max(peak, std::abs(int32_t(stereo[i])));
        for (size_t i = 0; i < total && onset == total; ++i)
            if (std::abs(stereo[2 * i]) > peak / 20 || std::abs(stereo[2 * i + 1]) > peak / 20)
                onset = i;
        EXPECT_NEAR(peak, 16384, 2) << c.program;  // scaled to half full scale
        // Silent lead; the attack within 30 ms of the note-on.
        EXPECT_GE(onset, lead) << c.program;
        EXPECT_LT(onset, lead + 1323) << c.program;

        int32_t strongest = 0;
        double best = 0;
        for (int32_t pitch = c.pitch - 12; pitch <= c.pitch + 12; ++pitch) {
            const double power = PowerAt(stereo, lead + 4410, lead + hold, Hz(pitch));
            if (power > best) best = power, strongest = pitch;
        }
        EXPECT_EQ(strongest, c.pitch) << c.program;

        // Sounding to the release, fading after it (a dry render has no
        // reverberation tail).
        const double held = StereoRms(stereo, lead + hold - 2205, lead + hold);
        const double after = StereoRms(stereo, total - 2205, total);
        EXPECT_GT(held, 1000) << c.program;
        EXPECT_LT(after, held / 10) << c.program;
    }
}

TEST(ReferenceRendering, RefusalsLeaveNoSamples) {
    ReferenceRenderer renderer(kAuthoringRate);
    std::vector<int16_t> stereo(4, 1);
    std::string error;
    EXPECT_FALSE(renderer.Render(1, 60, 100, 0, 0.1, 0, &stereo));  // no soundfont yet
    EXPECT_TRUE(stereo.empty());
    EXPECT_FALSE(renderer.LoadSoundfont("/nonexistent/none.sf2", &error));
    EXPECT_NE(error.find("none.sf2"), std::string::npos);
    ASSERT_TRUE(renderer.LoadSoundfont(kSoundfont, &error)) << error;
    for (int32_t program : {0, 129})
        EXPECT_FALSE(renderer.Render(program, 60, 100, 0, 0.1, 0, &stereo));
    EXPECT_FALSE(renderer.Render(1, 128, 100, 0, 0.1, 0, &stereo));
    EXPECT_FALSE(renderer.Render(1, 60, 0, 0, 0.1, 0, &stereo));
    EXPECT_FALSE(renderer.Render(1, 60, 100, 0, 0, 0, &stereo));
    EXPECT_TRUE(stereo.empty());
}

TEST(ReferenceRendering, WaveFileHoldsTheSamples) {
    test_signals::TempSharedFolder folder;
    const std::string path = folder.file("note.wav");
    const std::vector<int16_t> stereo = {0, -1, 32767, -32768, 1234, -1234};
    ASSERT_TRUE(WriteStereoWave(path, stereo, 22050));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 12u);
    const auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 12u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(20) & 0xFFFF, 1u);  // PCM
    EXPECT_EQ(u32(20) >> 16, 2u);     // stereo
    EXPECT_EQ(u32(24), 22050u);
    EXPECT_EQ(u32(28), 22050u * 4);
    EXPECT_EQ(u32(32), 4u | (16u << 16));  // block align, bits
    EXPECT_EQ(u32(40), 12u);
    for (size_t i = 0; i < stereo.size(); ++i)
        EXPECT_EQ(int16_t(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8), stereo[i]) << i;
    EXPECT_FALSE(WriteStereoWave(folder.root() + "/missing/note.wav", stereo, 22050));
}

// Hand-built notes on the current track (512-sample frames: windows of 2
// frames).
class ReferenceDescriptionTest : public engine_test::NoteTest {
protected:
    void SetUp() override {
        NoteTest::SetUp();
        LoadInstrumentTypes();
    }
    void TearDown() override {
        FreeTimbreDatabase();
        NoteTest::TearDown();
    }
    // A note of `frames` frames at MIDI pitch with harmonic k at spectrum[k].
    static NoteContour* Note(int32_t frames, double pitch, const std::vector<uint16_t>& spectrum) {
        NoteContour* contour = Flat(frames, int32_t(spectrum.size()), float(Hz(pitch)), 0);
        for (size_t k = 0; k < spectrum.size(); ++k)
            SetLevel(contour, int32_t(k), 0, frames, spectrum[k]);
        return contour;
    }
};

TEST_F(ReferenceDescriptionTest, WindowsStepOverFramesOutsideTheLevelBounds) {
    NoteContour* steady = Note(40, 69, {1000, 500, 250});
    EXPECT_EQ(NoteTimbreWindows(steady).size(), 20u);
    // One loud frame at 11 lies above the bounds: the window 10..11 breaks
    // there and the next starts at 12.
    SetLevel(steady, 0, 11, 12, 30000);
    const std::vector<TimbreWindow> windows = NoteTimbreWindows(steady);
    EXPECT_EQ(windows.size(), 19u);
    EXPECT_EQ(windows[0].pitch, 69);
    EXPECT_EQ(windows[0].count, 3);
    EXPECT_FLOAT_EQ(windows[0].amplitudes[1], 500);
    FreeContour(steady);

    // Levels alternating 300/100 break every two-frame window; the second
    // try measures the frames in bounds one by one.
    NoteContour* alternating = Note(20, 60, {300});
    for (int32_t j = 1; j < 20; j += 2) SetLevel(alternating, 0, j, j + 1, 100);
    const std::vector<TimbreWindow> single = NoteTimbreWindows(alternating);
    EXPECT_EQ(single.size(), 10u);
    for (const TimbreWindow& window : single) EXPECT_FLOAT_EQ(window.amplitudes[0], 300);
    FreeContour(alternating);
}

TEST_F(ReferenceDescriptionTest, SpreadKeepsEvenlyPlacedWindows) {
    std::vector<TimbreWindow> windows(10);
    for (size_t i = 0; i < windows.size(); ++i) windows[i].pitch = uint8_t(i);
    std::vector<uint8_t> kept;
    for (const TimbreWindow& window : SpreadWindows(windows, 4)) kept.push_back(window.pitch);
    EXPECT_EQ(kept, (std::vector<uint8_t>{1, 3, 6, 8}));
    EXPECT_EQ(SpreadWindows(windows, 10).size(), 10u);
    EXPECT_EQ(SpreadWindows(windows, 0).size(), 0u);
}

TEST_F(ReferenceDescriptionTest, GroupsByInstrumentPitchAndGrade) {
    std::vector<TimbreGroupEntry> groups;
    const TimbreDescription one{};
    AddReferenceDescriptions(&groups, 13, 60, 5, {one, one});
    AddReferenceDescriptions(&groups, 13, 60, 5, {one});  // a second soundfont
    AddReferenceDescriptions(&groups, 13, 60, 4, {one});
    AddReferenceDescriptions(&groups, 13, 62, 5, {});  // nothing measured
    AddReferenceDescriptions(&groups, 9, 60, 5, {one});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].descriptions.size(), 3u);
    EXPECT_EQ(groups[1].group.grade, 4);
    EXPECT_EQ(groups[2].group.instrumentId, 9);
}

TEST_F(ReferenceDescriptionTest,
       FinishedNotesOfThePitchBecomeDescriptionsThatMatchTheirInstrument) {
    // Two reference recordings, each with a stray note an octave away that
    // must not be taken; written, read back and matched.
    const std::vector<uint16_t> violin = {1000, 700, 500, 350, 250, 180, 120, 80};
    const std::vector<uint16_t> flute = {1000, 150, 60, 20, 8};
    struct Reference {
        int32_t instrument;
        const std::vector<uint16_t>* spectrum;
    };
    std::vector<TimbreGroupEntry> groups;
    for (const Reference& reference : {Reference{13, &violin}, Reference{9, &flute}}) {
        AddNote(0, Note(60, 72.3, *reference.spectrum));
        AddNote(20, Note(30, 84, {1000}));
        const std::vector<TimbreWindow> windows = ReferenceNoteWindows(72);
        EXPECT_EQ(windows.size(), 30u);
        std::vector<TimbreDescription> descriptions;
        for (const TimbreWindow& window : SpreadWindows(windows, 4))
            descriptions.push_back(DescriptionOfWindow(window));
        AddReferenceDescriptions(&groups, reference.instrument, 72, 5, descriptions);
        NoteTest::SetUp();  // the next recording on an empty track
    }
    EXPECT_TRUE(ReferenceNoteWindows(72).empty());  // no notes

    const std::u16string path = test_signals::SystemPath(folder_.file("idat"));
    ASSERT_TRUE(WriteTimbreDatabase(path.c_str(), groups));
    ASSERT_TRUE(ReadTimbreDatabase(path.c_str()));
    ASSERT_EQ(g_timbreGroupCount, 2u);
    ASSERT_EQ(g_timbreDescriptionCount, 8u);
    EXPECT_EQ(g_timbreDescriptions[7].groupIndex, 1u);
    EXPECT_EQ(g_timbreDescriptions[0].count, 8);

    float scores[kInstrumentTypeSlots];
    uint8_t grades[kInstrumentTypeSlots];
    for (const Reference& reference : {Reference{13, &violin}, Reference{9, &flute}}) {
        NoteContour* measured = Note(10, 72, *reference.spectrum);
        for (auto& candidate : measured->candidates) candidate.instrumentId = kNoInstrument;
        const std::vector<TimbreWindow> windows = NoteTimbreWindows(measured);
        ASSERT_FALSE(windows.empty());
        MatchTimbreDescriptions(windows[0], scores, grades);
        EXPECT_GT(scores[reference.instrument], scores[22 - reference.instrument])
            << reference.instrument;
        FreeContour(measured);
    }
}

}  // namespace
