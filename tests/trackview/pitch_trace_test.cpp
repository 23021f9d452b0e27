/*
 * Checks how DrawPitchTrace and DrawPitchTraceColumns paint a note's pitch contour into a small
 * pixel buffer. The fixture supplies one track, a white buffer and a target pointing at it; a test
 * adds a note with a contour, draws it, then reads back pixels or counts of non-white rows. Run
 * height, colour and outline depend on globals such as the scale mode, the amplitude maxima and
 * the highlighted instrument, so these are set before the drawing call. Loops over cases refill
 * the buffer with white, as one drawing would otherwise show through in the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis_setup.h"
#include "engine/instrument_assignment.h"
#include "model/contour.h"
#include "model/globals.h"
#include "support/contour_builder.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

// Stands for an untouched pixel. Grey(n) reaches this value only at n = 255, so the tints expected
// below still count as touched.
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr int32_t kColumns = 64;
constexpr int32_t kRows = 700;

// Grey 192 tinted toward white by N/255, as the trace's tint rows give it.
uint32_t Grey(int32_t n) {
    // Integer division truncates: n = 47 gives 192 + 2961 / 255 = 203, and n = 127 gives 192 + 31
    // = 223.
    const uint32_t c = 192 + 63 * n / 255;
    return c << 16 | c << 8 | c;
}

class PitchTrace : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        g_viewPixelsPerSecond = 32.0f;
        AddTrack(u"Voice");
        pixels_.assign(kColumns * kRows, kWhite);
        g_steadyAmplitudeMax = g_movingAmplitudeMax = 1.0f;  // full opacity
    }

    // Column j of the buffer shows time (j + 1) / 128 s; frame f of the
    // contour lies at columns with trunc(((j + 1) / 128 + 0.0005) / spf) = f.
    PitchTraceTarget Target() {
        PitchTraceTarget target = {};
        target.pixels = pixels_.data();
        target.width = kColumns;
        target.height = kRows;
        // The rectangle starts at originX and has the buffer's size, so column 0 of the buffer is
        // the first column of the time axis.
        target.update = {106, 0, 106 + kColumns, kRows};
        target.firstFrame = 0;
        // Lies far beyond the 20 frames of the test contours, so this limit does not end a trace
        // here.
        target.endFrame = 100000;
        target.originX = 106;
        target.geometry = MakePitchPaneGeometry(30.0, 4434.0, 600, 0);
        return target;
    }
    // The note lasts 1 s but its contour has just 20 frames, so the trace ends well before the
    // note. A call appends a further note to track 0; loops draw the one just returned.
    NoteRecord& NoteWith(uint16_t flags, float start = 0.0f, float hz = 440.0f) {
        NoteRecord& note = AddNote(0, start, start + 1.0f, 69);
        note.chord[0].contour = model_test::MakeContour(0, 20, 1, hz, flags);
        return note;
    }
    // Counts rows from the lower edge of the update rectangle, so a higher pitch gets a higher row
    // number.
    int32_t RowOf(double hz) {
        const PitchTraceTarget target = Target();
        return target.update.bottom - FrequencyToPaneY(hz, 0, target.geometry);
    }
    // The top byte is masked off, so comparisons look at the colour alone.
    uint32_t At(int32_t column, int32_t row) const {
        return pixels_[static_cast<size_t>(row) * kColumns + column] & 0xFFFFFF;
    }
    int32_t Touched(int32_t column) const {
        int32_t n = 0;
        for (int32_t row = 0; row < kRows; ++row) n += At(column, row) != kWhite;
        return n;
    }

    std::vector<uint32_t> pixels_;
};

// A steady trace covers 17 rows, r - 8 to r + 8. Columns 0 and 1 have tint patterns of their own,
// and column 3 stands for the later ones, where just rows r - 7 and r + 7 are lightened.
TEST_F(PitchTrace, TintRowsOfASteadyTrace) {
    const NoteRecord& note = NoteWith(kContourSteady);
    EXPECT_TRUE(DrawPitchTrace(note, 0, false, false, -1.0, Target(), nullptr));
    const int32_t r = RowOf(440.0);
    for (int32_t q = r - 8; q <= r + 8; ++q) {
        // First drawn column: no tint.
        EXPECT_EQ(Grey(0), At(0, q)) << q;
        // Second: the top edge, the row above it and the rest lighter.
        const int32_t second = q == r - 8 || q == r + 8 ? 0 : q == r - 7 ? 47 : 127;
        EXPECT_EQ(Grey(second), At(1, q)) << q;
        const int32_t later = q == r - 8 || q == r + 8 ? 0 : q == r - 7 ? 47 : q == r + 7 ? 127 : 0;
        EXPECT_EQ(Grey(later), At(3, q)) << q;
    }
    EXPECT_EQ(kWhite, At(3, r - 9));
    EXPECT_EQ(kWhite, At(3, r + 9));
}

// The outline is one pixel wide: columns 9 and 41 beside the trace, rows r - 9 and r + 9 below and
// above it. Its corners stay white, as At(9, r + 9) shows.
TEST_F(PitchTrace, HighlightTintsAndOutlinesInBlack) {
    // Starting 0.1 s (frame 8) in, the trace's first column is column 10 (frame
    // 7, which trunc(-0.5) puts on contour frame 0) and its last column 40.
    const NoteRecord& note = NoteWith(kContourSteady, 0.1f);
    DrawPitchTrace(note, 0, true, false, -1.0, Target(), nullptr);
    const int32_t r = RowOf(440.0);
    EXPECT_EQ(0, Touched(8));
    EXPECT_EQ(kWhite, At(9, r + 9));
    for (int32_t q = r - 8; q <= r + 8; ++q) {
        EXPECT_EQ(0u, At(9, q)) << q;   // the column before the first
        EXPECT_EQ(0u, At(41, q)) << q;  // the column after the last
        EXPECT_EQ(Grey(127), At(10, q)) << q;
        const int32_t later = q == r - 8 || q == r + 8 ? 127
                              : q == r - 7             ? 0
                              : q == r + 7             ? 191
                                                       : 31;
        EXPECT_EQ(Grey(later), At(20, q)) << q;
    }
    EXPECT_EQ(0u, At(20, r - 9));
    EXPECT_EQ(0u, At(20, r + 9));
    EXPECT_EQ(kWhite, At(20, r - 10));
    EXPECT_EQ(0, Touched(42));
}

// Heights are 2 * h + 1 rows, with h = 8 for a steady contour and 4 for a moving one; diatonic
// mode adds one row on each side. A moving contour is also drawn 17 rows high when its note is
// selected, provided the track has kTrackAudioNotes.
TEST_F(PitchTrace, RunWidths) {
    struct Case {
        uint16_t contourFlags;
        uint8_t trackFlags, noteFlags;
        uint32_t scale;
        int32_t rows;
    } cases[] = {
        {kContourSteady, 0, 0, kScaleModeChromatic, 17},
        {kContourSteady, 0, 0, kScaleModeDiatonic, 19},
        {0, 0, 0, kScaleModeChromatic, 9},
        {0, 0, 0, kScaleModeDiatonic, 11},
        {0, kTrackAudioNotes, kNoteSelected, kScaleModeChromatic, 17},
        {0, 0, kNoteSelected, kScaleModeChromatic, 9},
    };
    for (const Case& c : cases) {
        pixels_.assign(kColumns * kRows, kWhite);
        g_scaleMode = c.scale;
        g_tracks[0].flags = c.trackFlags;
        NoteRecord& note = NoteWith(c.contourFlags);
        note.flags = c.noteFlags;
        DrawPitchTrace(note, 0, false, false, -1.0, Target(), nullptr);
        EXPECT_EQ(c.rows, Touched(5))
            << c.contourFlags << " " << c.scale << " " << int(c.noteFlags);
    }
}

// The result is the sum of two truncated terms, white * (255 - a) / 255 and grey 192 * a / 255.
// For a = 127 that is 128 + 95 = 223, where rounding to nearest would give 224.
TEST_F(PitchTrace, OpacityBlendsWithTruncation) {
    const NoteRecord& note = NoteWith(kContourSteady);
    const int32_t r = RowOf(440.0);
    struct Case {
        bool current;
        double cursor;
        float amplitudeMax;
        uint32_t level;
    } cases[] = {
        // Current, not highlighted: opacity 255 / 2 = 127: 128 + 95.
        {true, -1.0, 1.0f, 223},
        // Cursor past the column as well: 255 / 8 = 31: 224 + 23.
        {true, 9.0, 1.0f, 247},
        // No amplitude maximum yet: the lowest opacity, 38: 217 + 28.
        {false, -1.0, 0.0f, 245},
    };
    for (const Case& c : cases) {
        pixels_.assign(kColumns * kRows, kWhite);
        // The contour is a steady one, so the steady maximum is the one varied.
        g_steadyAmplitudeMax = c.amplitudeMax;
        DrawPitchTrace(note, 0, false, c.current, c.cursor, Target(), nullptr);
        EXPECT_EQ(c.level << 16 | c.level << 8 | c.level, At(5, r)) << c.level;
    }
}

// Column 28 shows contour frame 19, the last; column 29 falls on frame 20 and has to stay white
// although the note goes on.
TEST_F(PitchTrace, StopsAtTheContoursEndInsideTheNote) {
    const NoteRecord& note = NoteWith(kContourSteady);  // 20 frames of a 1 s note
    DrawPitchTrace(note, 0, false, false, -1.0, Target(), nullptr);
    EXPECT_EQ(17, Touched(28));
    for (int32_t column = 29; column < kColumns; ++column) EXPECT_EQ(0, Touched(column)) << column;
}

// A moving run joins the previous row to its own. Column 8 therefore reaches from the 440 Hz row
// itself, without the usual 4 rows below it, to 4 rows beyond the 880 Hz row. Column 9 has no jump
// left to bridge and is back to 9 rows.
TEST_F(PitchTrace, AZeroFrequencyColumnStaysEmptyAndTheNextRunsOnFromTheLastRow) {
    NoteRecord& note = NoteWith(0);
    NoteContour& contour = *note.chord[0].contour;
    contour.frequency[5] = 0.0f;  // column 7
    for (int32_t frame = 6; frame < 20; ++frame) contour.frequency[frame] = 880.0f;
    DrawPitchTraceColumns(note, contour, false, false, -1.0, Target(), false);
    const int32_t low = RowOf(440.0), high = RowOf(880.0);
    // Without a gap between the two runs, the joined height would prove nothing.
    ASSERT_GT(high - 4, low + 4);
    EXPECT_EQ(0, Touched(7));
    EXPECT_EQ(high + 4 - low + 1, Touched(8));
    EXPECT_NE(kWhite, At(8, low));
    EXPECT_EQ(kWhite, At(8, low - 1));
    EXPECT_EQ(9, Touched(9));
}

// Highlighted number 0 matches both a stored 0 and kNoInstrument, while other numbers need an
// exact match and -1 matches neither. The highlight argument is false, so an outline can come just
// from the globals. Row r + 9 lies right outside the 17-row run and is black only when outlined.
TEST_F(PitchTrace, AnUnsetHighlightedInstrumentZeroMatchesContoursWithoutOne) {
    const int32_t r = RowOf(440.0);
    struct Case {
        int32_t highlighted;
        uint16_t contourInstrument;
        bool outlined;
    } cases[] = {
        {0, kNoInstrument, true},  {0, 0, true},  {5, 5, true},
        {5, kNoInstrument, false}, {3, 0, false}, {-1, 0, false},
    };
    g_highlightInstrumentOn = 1;
    for (const Case& c : cases) {
        pixels_.assign(kColumns * kRows, kWhite);
        g_highlightInstrument = c.highlighted;
        NoteRecord& note = NoteWith(kContourSteady);
        note.chord[0].contour->candidates[0].instrumentId = c.contourInstrument;
        DrawPitchTrace(note, 0, false, false, -1.0, Target(), nullptr);
        EXPECT_EQ(c.outlined, At(5, r + 9) == 0u) << c.highlighted << " " << c.contourInstrument;
    }
    // The panel's flag off: no highlight at all.
    pixels_.assign(kColumns * kRows, kWhite);
    g_highlightInstrumentOn = 0;
    g_highlightInstrument = 0;
    DrawPitchTrace(NoteWith(kContourSteady), 0, false, false, -1.0, Target(), nullptr);
    EXPECT_EQ(kWhite, At(5, r + 9));
}

// A note without a contour, or an index with none behind it, counts as success and leaves the
// buffer alone, even with the highlight asked for.
TEST_F(PitchTrace, NothingWithoutAContour) {
    NoteRecord& note = AddNote(0, 0.0f, 1.0f, 69);
    EXPECT_TRUE(DrawPitchTrace(note, 0, true, false, -1.0, Target(), nullptr));
    EXPECT_TRUE(DrawPitchTrace(note, 7, true, false, -1.0, Target(), nullptr));
    for (int32_t column = 0; column < kColumns; ++column) ASSERT_EQ(0, Touched(column));
}

}  // namespace
}  // namespace trackview_test
