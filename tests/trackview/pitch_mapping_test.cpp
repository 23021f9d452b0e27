/*
 * Checks how pitches and frequencies become rows of the pitch pane and back, and how pitches are
 * spelled, named and placed on staffs. Tests that need rows build a geometry through one helper,
 * then compare the mapping functions with each other or with numbers worked out by hand. Rows grow
 * downwards, so a lower pitch has the larger y and a band's lower edge exceeds its upper one. The
 * globals g_scaleMode and g_noteMode choose the placement, so a test that needs another mode sets
 * it before the call it affects.
 */
#include "trackview/pitch_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/contour_builder.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

using PitchMapping = TrackViewTest;

// The limits lie just off whole pitches: 30 Hz is about pitch 22.5 and 4434 Hz just under 109, so
// the geometry has to round them to 23 and 109.
PitchPaneGeometry PaneOf(int32_t visibleHeight) {
    return MakePitchPaneGeometry(30.0, 4434.0, visibleHeight, 0);
}

// The length is found by the terminating null, so the formatter must write one even for an empty
// name. Each UTF-16 unit is narrowed to a char, which suits only ASCII names.
std::string PitchName(int32_t pitch, int32_t offset, bool octave) {
    WCHAR text[16];
    FormatPitchName(pitch, offset, octave, text, 16);
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

TEST_F(PitchMapping, GeometryRoundsToPitchesAndRaisesTheHeightToNinePixelsAStep) {
    const PitchPaneGeometry g = PaneOf(200);
    EXPECT_NEAR(MidiPitchFrequency(23), g.lowHz, 1e-9);
    EXPECT_NEAR(MidiPitchFrequency(109), g.highHz, 1e-9);
    // A height of 200 is too small for the range at nine pixels a step, so the result exceeds the
    // request.
    EXPECT_EQ((g.highStep - g.lowStep) * 9, g.height);
    EXPECT_EQ(4 + g.height, FrequencyToY(g.lowHz, g));
    EXPECT_NEAR(4, FrequencyToY(g.highHz, g), 1);  // truncation may leave it a row lower
    // A request of 1048576 rows is cut to the upper limit of 65536.
    EXPECT_EQ(65536, PaneOf(1 << 20).height);
}

TEST_F(PitchMapping, SilenceAndNoScaleModeHaveNoPlace) {
    const PitchPaneGeometry g = PaneOf(600);
    // Silence gives -1, while a missing scale mode gives 0, so a caller can tell the two apart.
    EXPECT_EQ(-1, FrequencyToY(0.0, g));
    g_scaleMode = 0;
    EXPECT_EQ(0, PitchToY(60, 0, g));
    EXPECT_EQ(0, FrequencyToPaneY(440.0, 0, g));
}

TEST_F(PitchMapping, BothScaleBitsAverageTheTwoPlaces) {
    const PitchPaneGeometry g = PaneOf(600);
    const int32_t staff = StaffPitchToY(64, 0, g);
    const int32_t chromatic = ChromaticPitchToY(64, g);
    // Were both places equal, the average would match either one and prove nothing.
    ASSERT_NE(staff, chromatic);
    g_scaleMode = kScaleModeDiatonic | kScaleModeChromatic;
    EXPECT_EQ((staff + chromatic) / 2, PitchToY(64, 0, g));
}

TEST_F(PitchMapping, PitchNames) {
    struct Case {
        int32_t pitch, offset;
        bool octave;
        const char* name;
    } cases[] = {
        {60, 0, true, "C4"}, {70, 0, true, "Bb4"}, {61, 0, true, "C#4"},
        {69, 0, false, "A"}, {63, 0, false, "Eb"}, {21, 0, true, "A0"},
        {60, 2, true, "D4"}, {-1, 0, true, ""},    {0, 0, true, "C-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, PitchName(c.pitch, c.offset, c.octave)) << c.pitch;
}

// Steps run seven to an octave: pitch 60 is five octaves up, 5 * 7 = 35, and B in that octave is
// 35 + 6 = 41. The third output starts at 9 so that a zero shows it was written.
TEST_F(PitchMapping, SpellingCountsStepsPerOctaveAndAnyKeyOffset) {
    int32_t step = 0, accidental = 0, third = 9;
    SpellPitch(60, 0, &step, &accidental, &third);
    EXPECT_EQ(35, step);
    EXPECT_EQ(0, accidental);
    EXPECT_EQ(0, third);
    SpellPitch(61, 0, &step, &accidental);
    EXPECT_EQ(35, step);  // C sharp on C's step
    EXPECT_EQ(1, accidental);
    SpellPitch(70, 0, &step, &accidental);
    EXPECT_EQ(41, step);  // B flat on B's step
    EXPECT_EQ(-1, accidental);
    // Key offsets far below -24 still read a row of the table.
    for (int32_t key : {-24, -25, -100, 100}) {
        SpellPitch(71, key, &step, &accidental);
        EXPECT_GE(accidental, -1) << key;
        EXPECT_LE(accidental, 1) << key;
        // Twenty octaves added to the key make it positive, -100 becoming 140, without changing
        // its place in the octave, so the step has to stay the same.
        EXPECT_EQ(step, [&] {
            int32_t s = 0;
            SpellPitch(71, key + 12 * 20, &s, nullptr);
            return s;
        }()) << key;
    }
}

// The transposition is subtracted from both ends: code 2 with 12 moves 64..77 to 52..65, and code
// 8 with -2 moves 43..57 up to 45..59.
TEST_F(PitchMapping, ClefStaffRanges) {
    struct Case {
        int32_t code, transposition, bottom, top;
    } cases[] = {
        {0, 0, 64, 77}, {9, 0, 64, 77}, {2, 0, 64, 77},  {12, 0, 43, 77}, {1, 0, 67, 81},
        {8, 0, 43, 57}, {5, 0, 53, 67}, {2, 12, 52, 65}, {8, -2, 45, 59},
    };
    for (const Case& c : cases) {
        int32_t bottom = 0, top = 0;
        ClefStaffRange(c.code, c.transposition, &bottom, &top);
        EXPECT_EQ(c.bottom, bottom) << c.code;
        EXPECT_EQ(c.top, top) << c.code;
    }
}

// With no span, or a reversed one, a step counts as the whole height. Three steps up therefore lie
// three heights above the bottom row, height + 4, and nothing divides by zero.
TEST_F(PitchMapping, StaffStepsWithoutASpanKeepOneStep) {
    PitchPaneGeometry g = PaneOf(600);
    g.highStep = g.lowStep;
    EXPECT_EQ(g.height + 4 - 3 * g.height, StaffStepToY(g.lowStep + 3, g));
    g.highStep = g.lowStep - 5;
    EXPECT_EQ(g.height + 4, StaffStepToY(g.lowStep, g));
    EXPECT_EQ(g.height + 4, FrequencyToStaffY(g.lowHz, 0, g, true));
}

TEST_F(PitchMapping, StaffPositionOfAFrequencyLiesBetweenItsPitches) {
    const PitchPaneGeometry g = PaneOf(1200);
    const int32_t c = FrequencyToStaffY(MidiPitchFrequency(60), 0, g, true);
    const int32_t d = FrequencyToStaffY(MidiPitchFrequency(62), 0, g, true);
    EXPECT_EQ(StaffPitchToY(60, 0, g), c);
    EXPECT_EQ(StaffPitchToY(62, 0, g), d);
    // C sharp half a step above C.
    const int32_t cSharp = FrequencyToStaffY(MidiPitchFrequency(61), 0, g, true);
    EXPECT_NEAR((c + d) / 2.0, cSharp, 1.0);
    const int32_t between = FrequencyToStaffY(MidiPitchFrequency(60.5), 0, g, true);
    EXPECT_LT(between, c);
    EXPECT_GT(between, cSharp);
}

// The last argument switches between the two ways of getting a place. Size, key offset and strip
// change between calls, so a place remembered from earlier settings would differ from the fresh
// one.
TEST_F(PitchMapping, CachedAndBypassedStaffPlacesAgreeAfterAGeometryOrKeyChange) {
    const PitchPaneGeometry small = PaneOf(600);
    const PitchPaneGeometry large = PaneOf(2400);
    for (const double hz : {55.0, 261.63, 440.0, 1000.0, 2400.0}) {
        EXPECT_EQ(FrequencyToStaffY(hz, 0, small, true), FrequencyToStaffY(hz, 0, small, false));
        EXPECT_EQ(FrequencyToStaffY(hz, 0, large, true), FrequencyToStaffY(hz, 0, large, false))
            << hz;
        EXPECT_EQ(FrequencyToStaffY(hz, 3, large, true), FrequencyToStaffY(hz, 3, large, false))
            << hz;
        PitchPaneGeometry withStrip = large;
        withStrip.strip = 32;
        EXPECT_EQ(FrequencyToStaffY(hz, 3, withStrip, true),
                  FrequencyToStaffY(hz, 3, withStrip, false))
            << hz;
    }
}

TEST_F(PitchMapping, FrequencyAtYInvertsTheStaffPlace) {
    const PitchPaneGeometry g = PaneOf(1200);
    for (const int32_t pitch : {30, 48, 60, 67, 81, 100}) {
        const double hz = MidiPitchFrequency(pitch);
        const int32_t y = FrequencyToStaffY(hz, 0, g, true);
        const double found = FrequencyAtY(y, 0, g, g.lowHz, g.highHz);
        // The bisection stops with a range one row wide.
        EXPECT_NEAR(y, FrequencyToStaffY(found, 0, g, true), 1) << pitch;
        EXPECT_NEAR(pitch, FractionalPitch(found), 0.6) << pitch;
    }
    // Rows outside the pane return the nearer of the two frequency limits passed in.
    EXPECT_DOUBLE_EQ(g.lowHz, FrequencyAtY(g.height + 100, 0, g, g.lowHz, g.highHz));
    EXPECT_DOUBLE_EQ(g.highHz, FrequencyAtY(-100, 0, g, g.lowHz, g.highHz));
}

TEST_F(PitchMapping, ChromaticBandsSurroundThePitch) {
    AddTrack(u"Voice");
    const PitchPaneGeometry g = PaneOf(600);
    int32_t lower = 0, upper = 0;
    // The band reaches past the neighbours' own rows, four below pitch 59's and three above pitch
    // 61's.
    PitchBand(60, g, &lower, &upper);
    EXPECT_EQ(FrequencyToY(MidiPitchFrequency(59), g) + 4, lower);
    EXPECT_EQ(FrequencyToY(MidiPitchFrequency(61), g) - 3, upper);
    AddNote(0, 1.0f, 2.0f, 60);
    int32_t noteLower = 0, noteUpper = 0;
    EXPECT_TRUE(NotePitchBand(0, 0, g, &noteLower, &noteUpper));
    EXPECT_EQ(lower, noteLower);
    // There is no second note, and the note has no entry 3; both are refused by the return value.
    EXPECT_FALSE(NotePitchBand(1, 0, g, &noteLower, &noteUpper));
    EXPECT_FALSE(NotePitchBand(0, 3, g, &noteLower, &noteUpper));
}

TEST_F(PitchMapping, TranscriptionEntryRangeIsTheMiddleHalfOfItsBand) {
    AddTrack(u"Voice");
    const NoteRecord& note = AddNote(0, 1.0f, 2.0f, 60);
    const PitchPaneGeometry g = PaneOf(600);
    int32_t lower = 0, upper = 0;
    NoteEntryYRange(note, 0, 0.0, 9.0, g, &lower, &upper);
    const int32_t low = ChromaticPitchToY(59, g) + 4, up = ChromaticPitchToY(61, g) - 3;
    // Negative, since up is the smaller row: adding it to low and taking it from up moves both
    // edges inwards by a quarter.
    const int32_t d = (up - low) / 4;
    EXPECT_EQ(low + d, lower);
    EXPECT_EQ(up - d, upper);
    g_scaleMode = kScaleModeDiatonic;
    NoteEntryYRange(note, 0, 0.0, 9.0, g, &lower, &upper);
    const int32_t y = StaffPitchToY(60, 0, g);
    // The staff band is 13 rows high and -13 / 4 truncates to -3, so the range runs from y + 4 to
    // y - 3.
    const int32_t staffD = ((y - 6) - (y + 7)) / 4;
    EXPECT_EQ(y + 7 + staffD, lower);
    EXPECT_EQ(y - 6 - staffD, upper);
}

TEST_F(PitchMapping, SonivellEntryRangeSpansTheTracesFrequenciesBetweenTheTimes) {
    AddTrack(u"Voice");
    NoteRecord& note = AddNote(0, 0.0f, 1.0f, 69);
    note.chord[0].contour = model_test::MakeContour(0, 20, 1, 440.0f);
    // Each frame gets its own frequency, so the range found reveals which frames were read; frame
    // 10, at 540 Hz, must stay out.
    for (int32_t f = 0; f < 20; ++f) note.chord[0].contour->frequency[f] = 440.0f + 10.0f * f;
    g_noteMode = kNoteModeSonivell;
    const PitchPaneGeometry g = PaneOf(600);
    int32_t lower = 0, upper = 0;
    // Frames 5 .. 9 lie between the times: 490 .. 530 Hz.
    NoteEntryYRange(note, 0, 10 * kFrameSeconds, 5 * kFrameSeconds, g, &lower, &upper);
    EXPECT_EQ(FrequencyToY(490.0, g) + 3, lower);
    EXPECT_EQ(FrequencyToY(530.0, g) - 6, upper);
    g_scaleMode = kScaleModeDiatonic;
    // The times come in ascending order here and descending above, yet give the same frames; the
    // staff margins are one row wider.
    NoteEntryYRange(note, 0, 5 * kFrameSeconds, 10 * kFrameSeconds, g, &lower, &upper);
    EXPECT_EQ(FrequencyToStaffY(490.0, 0, g, true) + 4, lower);
    EXPECT_EQ(FrequencyToStaffY(530.0, 0, g, true) - 7, upper);
}

}  // namespace
}  // namespace trackview_test
