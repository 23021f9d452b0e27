// Engraving of the stored values of notes and rests, read from the recorded
// display list, and the state the engraving leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "model/globals.h"
#include "scorebuild/build_globals.h"
#include "trackview/notation_strip_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {
namespace {

namespace gdi = platform::testing::gdi;

constexpr uint8_t kB4 = 71;  // the treble staff's middle line

// Flattens list 0 in note order, then part order, so a note with two values adds two entries and
// one without values adds none. In these tests 0 is a stem up, 1 a stem down and 2 a side not yet
// chosen.
std::vector<uint32_t> StemsOf(uint32_t track) {
    std::vector<uint32_t> stems;
    const NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t i = 0; i < list.count; ++i)
        for (int32_t p = 0; p < list.notes[i].rhythmPartCount; ++p)
            stems.push_back(list.notes[i].rhythmParts[p].stem);
    return stems;
}

// Counts filled paths as curves; the tie test relies on one such path per tie.
int CurvesDrawn(const gdi::DisplayList& list) {
    int curves = 0;
    for (const gdi::Primitive& p : list)
        if (p.op == "StrokeAndFillPath") ++curves;
    return curves;
}

// Bars last 2 s here, so a note from 1 s to 5 s fills 1 s of bar 0, all of bar 1 and 1 s of bar 2.
// That gives a half, a whole and a half note, and the three heads need two ties.
TEST_F(NotationStripTest, ThreeTiedValuesAcrossTwoBarLines) {
    const uint32_t track = AddNotationTrack(u"Flute", 3);
    AddVoiceNote(track, 1.0f, 5.0f, 72, 0, {Value(6, 0), Value(7, 1), Value(6, 2)});
    DrawStrip(track);
    std::vector<DrawnGlyph> heads;
    for (const DrawnGlyph& g : Glyphs())
        if (g.name == "mhead" || g.name == "sbhead") heads.push_back(g);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].name, "mhead");
    EXPECT_EQ(heads[1].name, "sbhead");
    EXPECT_EQ(heads[2].name, "mhead");
    // Head 0 is left out because it starts in the middle of its bar. The other two must lie inside
    // their own bars: head 1 between TimeX(2) + 3 and TimeX(4) - 10.
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(heads[i].x, TimeX(2.0 * i) + 3);
        EXPECT_LE(heads[i].x, TimeX(2.0 * i + 2) - 10);
    }
    EXPECT_EQ(CurvesDrawn(Drawn()), 2) << gdi::Describe(Drawn());
}

TEST_F(NotationStripTest, TupletNumbersAndBrackets) {
    struct Case {
        uint8_t actual, normal, code;
        bool closed;  // the last value carries position 2
        const char16_t* label;
    };
    // Of these ratios only 5 in the time of 3 shows both numbers; 3:2, 6:4 and 2:3 show just the
    // first one.
    const Case cases[] = {
        {3, 2, 4, true, u"3"}, {5, 3, 3, true, u"5:3"}, {6, 4, 3, true, u"6"},
        {2, 3, 4, true, u"2"}, {3, 2, 4, false, u"3"},  // open at the voice's end: closed at its
                                                        // bar's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.closed ? "closed " : "open ") + std::to_string(c.actual));
        // gtest runs SetUp and TearDown once around the whole test, so the loop calls them itself
        // to start each case from a fresh fixture.
        TearDown();
        SetUp();
        const uint32_t track = AddNotationTrack(u"Flute", 2);
        // The group fills one second whatever its size; five values last 0.2 s each.
        const float step = 1.0f / c.actual;
        for (int i = 0; i < c.actual; ++i) {
            // Position 0 opens the tuplet, 1 continues it and 2 closes it. A closed triplet gets
            // 0, 1, 2, the open one 0, 1, 1, and a pair 0, 2.
            uint32_t position = i == 0 ? 0 : (i == c.actual - 1 && c.closed ? 2 : 1);
            AddVoiceNote(track, i * step, (i + 1) * step, 72, 0,
                         {TupletValue(c.code, 0, c.actual, c.normal, position)});
        }
        DrawStrip(track);
        const auto texts = Texts();
        // Exactly one text is expected, since the number belongs to the group and must not be
        // repeated for each note.
        ASSERT_EQ(texts.size(), 1u) << gdi::Describe(Drawn());
        EXPECT_EQ(texts[0].text, c.label);
        EXPECT_TRUE(texts[0].font.italic);
        EXPECT_EQ(texts[0].font.face, u"Times New Roman");
        if (!c.closed) {
            // The bracket's right hook stands 3 px before the bar's end.
            bool hook = false;
            // The open group's notes stop at 1 s, yet the hook is looked for near 2 s, where the
            // bar ends. Equal x in both points picks out vertical lines.
            for (const gdi::Primitive& p : Drawn())
                if (p.op == "LineTo" && p.points.size() >= 2 &&
                    std::lround(p.points[0].first) == TimeX(2.0) - 3 &&
                    p.points[0].first == p.points[1].first)
                    hook = true;
            EXPECT_TRUE(hook) << gdi::Describe(Drawn());
        }
    }
}

// Notes 64 and 65 are neighbouring staff steps, so their heads would overlap in one column; the
// second column raises the width from 13 to 20. Notes 64 and 67 are two steps apart and share a
// column.
TEST_F(NotationStripTest, HeadsASecondApartTakeTwoColumns) {
    struct Case {
        uint8_t low, high;
        int width;
    };
    for (const Case& c : {Case{64, 65, 20}, Case{64, 67, 13}}) {
        SCOPED_TRACE(c.width);
        TearDown();
        SetUp();
        const uint32_t track = AddNotationTrack(u"Flute", 2);
        AddVoiceNote(track, 0.0f, 0.5f, c.low, 0, {Value(5, 0)});
        NoteRecord& member = AddVoiceNote(track, 0.0f, 0.5f, c.high, 0, {Value(5, 0)});
        // These two fields make the second note a chord member of note 0, so the single call
        // below, made for note 0, draws both heads.
        member.notationPartCount = -1;
        member.chordLink = 0;
        int16_t memory[kAccidentalPositions] = {};
        // Called directly instead of through DrawStrip because the returned width is part of what
        // is checked.
        const int width = DrawBarNotation(0, 1, 0, 0, {2, 0}, 0.5, static_cast<int32_t>(track), 0,
                                          memory, kOriginX, kY, false, RGB(0, 0, 0), false, false,
                                          0.0, true, nullptr, 60.0, 0);
        EXPECT_EQ(width, c.width);
        const auto heads = GlyphsNamed("chead");
        ASSERT_EQ(heads.size(), 2u);
        // A set ignores the drawing order and merges equal positions, so two heads in one column
        // leave a single entry.
        std::set<int> columns = {heads[0].x, heads[1].x};
        const int x = TimeX(0.0) + 10;
        EXPECT_EQ(columns, (c.width == 20 ? std::set<int>{x, x + 8} : std::set<int>{x}));
    }
}

TEST_F(NotationStripTest, FourBeamedSixteenthsOnTheMiddleLine) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    // 1 opens the beam group, 2 continues it and 3 closes it.
    const uint32_t beams[4] = {1, 2, 2, 3};
    for (int i = 0; i < 4; ++i)
        AddVoiceNote(track, 0.125f * i, 0.125f * (i + 1), kB4, 0, {Value(3, 0, beams[i])});
    DrawStrip(track);
    EXPECT_EQ(StemsOf(track), (std::vector<uint32_t>{1, 1, 1, 1}));
    // The middle line lies at kY + 60, because 124 - 4 * 16 is 60. Stems that point down must run
    // from there to kY + 88, 28 px lower.
    const int baseline = kY + 124 - 4 * 16;
    int stems = 0, beamBoxes = 0;
    for (const gdi::Primitive& p : Drawn()) {
        if (p.op == "LineTo" && p.points.size() >= 2 && p.points[0].first == p.points[1].first &&
            p.points[0].second == baseline && p.points[1].second == baseline + 28)
            ++stems;
        // The larger y is the rectangle's bottom edge whichever corner was recorded first. Beams
        // are recognised by that edge lying level with the stem ends.
        if (p.op == "Rectangle" && p.points.size() >= 2 &&
            std::lround(std::max(p.points[0].second, p.points[1].second)) == baseline + 28)
            ++beamBoxes;
    }
    EXPECT_EQ(stems, 4);
    EXPECT_GE(beamBoxes, 3) << gdi::Describe(Drawn());
    // The beams replace the flags, so a flag here would mean that the notes were engraved one by
    // one.
    EXPECT_TRUE(GlyphsNamed("flagd2").empty());
}

TEST_F(NotationStripTest, AccidentalsAgainstTheBarsMemory) {
    const uint32_t track = AddNotationTrack(u"Flute", 3);
    AddVoiceNote(track, 0.0f, 0.5f, 66, 0, {Value(5, 0)});  // F sharp
    AddVoiceNote(track, 0.5f, 1.0f, 66, 0, {Value(5, 0)});  // again: nothing
    AddVoiceNote(track, 1.0f, 1.5f, 65, 0, {Value(5, 0)});  // F: natural
    AddVoiceNote(track, 2.0f, 2.5f, 66, 0, {Value(5, 1)});  // next bar: sharp again
    AddVoiceNote(track, 4.0f, 4.5f, 70, 0, {Value(5, 2)});  // B flat
    DrawStrip(track);
    std::vector<std::string> accidentals;
    for (const DrawnGlyph& g : Glyphs())
        if (g.name == "sharp" || g.name == "natural" || g.name == "flat")
            accidentals.push_back(g.name);
    // The list is in drawing order and holds four signs for five notes: the repeated F sharp adds
    // none, while the change of bar at 2 s brings the sharp back.
    EXPECT_EQ(accidentals, (std::vector<std::string>{"sharp", "natural", "sharp", "flat"}));
    const auto sharps = GlyphsNamed("sharp");
    ASSERT_EQ(sharps.size(), 2u);
    // The sign stands 9 px left of the head, which itself stands 10 px right of the note's time.
    EXPECT_EQ(sharps[0].x, TimeX(0.0) + 10 - 9);
}

TEST_F(NotationStripTest, AFlaggedBarAddsADarkRedBareHead) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    // A negative mark on bar 0 is what flags it; the note is then shown twice, once engraved and
    // once as a bare head.
    g_tracks[track].barMark[0] = -1.0;
    AddVoiceNote(track, 0.5f, 1.0f, 72, 0, {Value(5, 0)});
    DrawStrip(track);
    const auto heads = GlyphsNamed("chead");
    ASSERT_EQ(heads.size(), 2u);
    const auto red = std::find_if(heads.begin(), heads.end(),
                                  [](const DrawnGlyph& g) { return g.colour == RGB(192, 0, 0); });
    ASSERT_NE(red, heads.end());
    // The bare head stands 8 px left of the engraved position TimeX(0.5) + 10, so the two can be
    // told apart by place as well as by colour.
    EXPECT_EQ(red->x, TimeX(0.5) + 10 - 8);
}

TEST_F(NotationStripTest, NotesWithoutValuesShowBareHeads) {
    struct Case {
        uint8_t voice;
        COLORREF colour;
    };
    // Both notes lack rhythm values and differ only in voice: 0 gives a grey head, 254 a dark red
    // one.
    for (const Case& c : {Case{0, RGB(128, 128, 128)}, Case{254, RGB(192, 0, 0)}}) {
        SCOPED_TRACE(c.voice);
        TearDown();
        SetUp();
        const uint32_t track = AddNotationTrack(u"Flute", 2);
        AddVoiceNote(track, 0.5f, 1.0f, 72, c.voice, {});
        DrawStrip(track);
        const auto heads = GlyphsNamed("chead");
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].colour, c.colour);
    }
}

TEST_F(NotationStripTest, ARestRunFillsItsBars) {
    const uint32_t track = AddNotationTrack(u"Flute", 4);
    // The last list holds the rests before the note. Its one entry starts in bar 0 and its third
    // number, 3, is the length of the run in bars, so it covers 0 s to 6 s, right up to the note.
    AddVoiceNote(track, 6.0f, 8.0f, 72, 0, {Value(7, 3)}, {Value(7, 0, 3)});
    DrawStrip(track, 0.0, 9.0);
    const auto rests = GlyphsNamed("sbrest");
    ASSERT_EQ(rests.size(), 3u);
    for (int b = 0; b < 3; ++b) {
        // Each rest is centred between its bar lines, with 5 px taken off for the glyph's left
        // edge, instead of standing at the bar's start.
        EXPECT_EQ(rests[b].x, (TimeX(2.0 * b) + TimeX(2.0 * b + 2)) / 2 - 5);
        EXPECT_EQ(rests[b].y, kY + 52);
    }
}

TEST_F(NotationStripTest, RestsOfSeveralVoicesMoveApart) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    // Both voices rest from 0 s to 1 s with the same value, so without a shift the two glyphs
    // would cover each other.
    AddVoiceNote(track, 1.0f, 2.0f, 76, 0, {Value(6, 0)}, {Value(6, 0)});
    AddVoiceNote(track, 1.0f, 2.0f, 60, 1, {Value(6, 0)}, {Value(6, 0)});
    DrawStrip(track);
    const auto rests = GlyphsNamed("mrest");
    ASSERT_EQ(rests.size(), 2u);
    // One rest moves up 20 px and the other down 20 px. The cast drops the fraction: with a
    // non-negative kY the offsets are 40 and 80.
    std::set<int> ys = {rests[0].y, rests[1].y};
    EXPECT_EQ(ys, (std::set<int>{static_cast<int>(kY + 49 - 20 + 11.928572),
                                 static_cast<int>(kY + 49 + 20 + 11.928572)}));
}

TEST_F(NotationStripTest, GroupStartReachesBackToTheGroupsFirstNote) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.0f, 0.25f, 72, 0, {Value(4, 0, 1)});
    // This note also opens a beam group and is nearer to note 2, so a search that ignored the
    // voice would return 0.25 instead of 0.
    AddVoiceNote(track, 0.25f, 0.5f, 72, 1, {Value(4, 0, 1)});  // another voice
    AddVoiceNote(track, 0.5f, 0.75f, 72, 0, {Value(4, 0, 3)});
    AddVoiceNote(track, 1.0f, 1.333f, 72, 0, {TupletValue(4, 0, 3, 2, 0)});
    AddVoiceNote(track, 1.333f, 1.667f, 72, 0, {TupletValue(4, 0, 3, 2, 1)});
    AddVoiceNote(track, 1.667f, 2.0f, 72, 0, {TupletValue(4, 0, 3, 2, 2)});
    EXPECT_FLOAT_EQ(GroupStartTime(static_cast<int32_t>(track), 2, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(GroupStartTime(static_cast<int32_t>(track), 5, 0, 0), 1.0f);
    // Note 4 has position 1, inside the tuplet, and gets its own start time. Only the closing
    // values, notes 2 and 5, reach back to the first note of their group.
    EXPECT_FLOAT_EQ(GroupStartTime(static_cast<int32_t>(track), 4, 0, 0), 1.333f);
}

// A voice with a beam group, a tuplet and accidentals, engraved call by call
// with and without drawing: the memory, the open groups and the stem sides
// must come out the same.
TEST_F(NotationStripTest, NoDrawLeavesTheSameStateAsDrawing) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.0f, 0.25f, 66, 0, {Value(4, 0, 1)});
    AddVoiceNote(track, 0.25f, 0.5f, 70, 0, {Value(4, 0, 2)});
    AddVoiceNote(track, 0.5f, 0.75f, 61, 0, {Value(4, 0, 2)});
    AddVoiceNote(track, 1.0f, 1.333f, 79, 0, {TupletValue(4, 0, 3, 2, 0, 1)});
    AddVoiceNote(track, 1.333f, 1.667f, 80, 0, {TupletValue(4, 0, 3, 2, 1, 2)});
    const NoteList& list = g_tracks[track].noteLists[0];

    // Holds what one call hands on to the next: the bar's accidentals, the open beam and tuplet
    // counts, the last head's place and the stems chosen so far. The defaulted comparison covers
    // each of these fields.
    struct Snapshot {
        std::array<int16_t, kAccidentalPositions> memory;
        int beamCount, tupletCount, previousHeadX;
        std::vector<uint32_t> stems;
        bool operator==(const Snapshot&) const = default;
    };
    // Engraves the whole voice and takes a snapshot after each call. Stems, g_barNotation and the
    // accidental memory are reset first; otherwise the second run would start from what the first
    // left behind, and equal results would prove nothing.
    auto run = [&](bool noDraw) {
        for (uint32_t i = 0; i < list.count; ++i)
            for (int32_t p = 0; p < list.notes[i].rhythmPartCount; ++p)
                g_tracks[track].noteLists[0].notes[i].rhythmParts[p].stem = 2;
        std::memset(&g_barNotation, 0, sizeof g_barNotation);
        int16_t memory[kAccidentalPositions] = {};
        std::vector<Snapshot> after;
        for (uint32_t i = 0; i < list.count; ++i) {
            const NoteRecord& n = list.notes[i];
            // Rests come before heads for each note, so note i makes calls 2i and 2i + 1. Five
            // notes give ten snapshots.
            for (bool rests : {true, false}) {
                DrawBarNotation(0, 1, 0, 0, {2, 0}, n.notatedEnd - n.notatedStart,
                                static_cast<int32_t>(track), static_cast<int32_t>(i), memory,
                                kOriginX, kY, false, RGB(0, 0, 0), rests, noDraw, n.notatedStart,
                                i == 0 && rests, nullptr, 60.0, 0);
                Snapshot s{};
                std::copy(memory, memory + kAccidentalPositions, s.memory.begin());
                s.beamCount = g_barNotation.beamCount;
                s.tupletCount = g_barNotation.tupletCount;
                s.previousHeadX = g_barNotation.previousHeadX;
                s.stems = StemsOf(track);
                after.push_back(s);
            }
        }
        return after;
    };
    const auto drawn = run(false);
    const auto laidOut = run(true);
    ASSERT_EQ(drawn.size(), laidOut.size());
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_TRUE(drawn[i] == laidOut[i]) << "call " << i;
    // Snapshot 5 follows the heads of note 2, the third member of a beam group whose values 1, 2,
    // 2 never close it.
    EXPECT_EQ(drawn[5].beamCount, 3);        // the beam group is still open
    // Snapshot 7 follows the heads of note 3, which opens the tuplet.
    EXPECT_EQ(drawn[7].tupletCount, 1);      // and so is the tuplet
    EXPECT_EQ(drawn.back().tupletCount, 0);  // closed at the voice's end
    // Guards against a comparison of untouched memories: snapshot 0 was taken before any head,
    // snapshot 5 after three notes with accidentals.
    EXPECT_NE(drawn[5].memory, drawn[0].memory);
}

TEST_F(NotationStripTest, AScorePassSetsStemsInEveryBar) {
    const uint32_t track = AddNotationTrack(u"Flute", 40);
    // Even bars hold a high note and odd bars a low one, so both stem sides occur.
    for (int b = 0; b < 40; ++b)
        AddVoiceNote(track, 2.0f * b, 2.0f * b + 1.0f, b % 2 ? 60 : 79, 0, {Value(6, b)});
    // A paint of the last bars: earlier notes are more than 10 s left.
    DrawStrip(track, 78.0, 80.0);
    const auto painted = StemsOf(track);
    // Notes 0 to 33 end by 67 s, more than 10 s before the view's start at 78 s, and keep the
    // value 2. Notes 34 to 39 get their stems.
    EXPECT_EQ(std::count(painted.begin(), painted.end(), 2u), 34);
    // The same range is painted again, but with this flag set the pass must also choose the stems
    // of the notes far to the left.
    g_waveviewOffscreenPaint = 1;
    DrawStrip(track, 78.0, 80.0);
    const auto scored = StemsOf(track);
    EXPECT_EQ(std::count(scored.begin(), scored.end(), 2u), 0);
    g_waveviewOffscreenPaint = 0;
    // A paint over everything chooses the same sides.
    for (uint32_t i = 0; i < 40; ++i) Note(track, i).rhythmParts[0].stem = 2;
    // The stems are back at 2, so this paint has to choose all forty itself and cannot just agree
    // with those the score pass stored.
    DrawStrip(track, 0.0, 80.0);
    EXPECT_EQ(StemsOf(track), scored);
    EXPECT_EQ(scored[0], 1u);  // G5: down
    EXPECT_EQ(scored[1], 0u);  // C4: up
}

TEST_F(NotationStripTest, ValuesWithoutLengthSitAtTheNoteStart) {
    // With no tempo a value has no length in seconds, so the second value cannot be placed after
    // the first and both heads share one x.
    g_tempoBpm = 0;
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.5f, 1.5f, 72, 0, {Value(5, 0), Value(5, 0)});
    DrawStrip(track);
    const auto heads = GlyphsNamed("chead");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].x, TimeX(0.5) + 10);
    EXPECT_EQ(heads[1].x, heads[0].x);
}

TEST_F(NotationStripTest, ANoteFilterDragShowsBareHeadsOnly) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.5f, 1.0f, 72, 0, {Value(5, 0)});
    // The note has a value, but during this drag it is drawn like a note without one: a single
    // grey head, 8 px left of the engraved place.
    g_dragMode = kDragNoteFilter;
    DrawStrip(track);
    const auto heads = GlyphsNamed("chead");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].colour, RGB(128, 128, 128));
    EXPECT_EQ(heads[0].x, TimeX(0.5) + 10 - 8);
}

TEST_F(NotationStripTest, NotesPastADragsRecalculatedBarAreLaidOutNotDrawn) {
    const uint32_t track = AddNotationTrack(u"Flute", 3);
    AddVoiceNote(track, 0.0f, 1.0f, 79, 0, {Value(6, 0)});
    AddVoiceNote(track, 2.0f, 3.0f, 79, 0, {Value(6, 1)});
    AddVoiceNote(track, 4.0f, 5.0f, 79, 0, {Value(6, 2)});
    g_dragRhythmFrom = 1;  // bar 1 ends at 4 s: the last note is not drawn
    DrawStrip(track);
    // The notes start at 0, 2 and 4 s. The third is missing from the drawing, yet its stem below
    // is 1 and no longer 2, which shows that it was still laid out.
    const auto heads = GlyphsNamed("mhead");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_LT(heads[1].x, TimeX(4.0));
    // Their stems are still chosen.
    EXPECT_EQ(StemsOf(track), (std::vector<uint32_t>{1, 1, 1}));
}

// Values as a damaged file may hold them: the strip draws what it can and
// nothing runs away.
TEST_F(NotationStripTest, ValuesFromFilesDoNotBreakTheStrip) {
    // Each damage function spoils one field of a sound track or note after it is built. Undamaged,
    // the note shows two heads, a chead in bar 0 and an mhead in bar 1, so a lower count tells
    // what the damage costs.
    struct Case {
        const char* name;
        void (*damage)(TrackRecord&, NoteRecord&);
        size_t heads;  // heads of any kind drawn
    };
    const Case cases[] = {
        {"time 0/0",
         [](TrackRecord& t, NoteRecord&) { t.timeSigNumerator = t.timeSigDenominator = 0; }, 2},
        {"200 dots", [](TrackRecord&, NoteRecord& n) { n.rhythmParts[0].dots = 200; }, 2},
        {"code 12", [](TrackRecord&, NoteRecord& n) { n.rhythmParts[0].duration = 12; }, 1},
        {"bar past the end", [](TrackRecord&, NoteRecord& n) { n.rhythmParts[1].bar = 900000; }, 2},
        {"run past the end",
         [](TrackRecord&, NoteRecord& n) {
             n.notationPartCount = 1;
             // The run starts in bar 1 of a three-bar track and its length does not fit an
             // int32_t, so it has to be cut off at the track's end.
             n.notationParts[0] = Value(7, 1, 4000000000u);
         },
         2},
        {"no chord entry", [](TrackRecord&, NoteRecord& n) { n.chordCount = 0; }, 0},
        {"five lists", [](TrackRecord& t, NoteRecord&) { t.noteListCount = 5; }, 2},
        {"key 100", [](TrackRecord& t, NoteRecord&) { t.keySignature = 100; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const uint32_t track = AddNotationTrack(u"Flute", 3, 2);
        NoteRecord& note = AddVoiceNote(track, 1.0f, 3.0f, 72, 0, {Value(5, 0), Value(6, 1)});
        c.damage(g_tracks[track], note);
        DrawStrip(track);
        // The lane label is run on the same damaged track, since it too has to return normally.
        DrawNotationLaneLabel(static_cast<int32_t>(track), kY, RGB(0, 0, 0), clefs_, painted_,
                              nullptr);
        size_t heads = 0;
        for (const DrawnGlyph& g : Glyphs())
            if (g.name == "chead" || g.name == "mhead") ++heads;
        EXPECT_EQ(heads, c.heads);
        int dots = 0;
        // Rectangles 2 px wide are taken for dots. The case with 200 stored dots may draw no more
        // than three.
        for (const gdi::Primitive& p : Drawn())
            if (p.op == "Rectangle" && p.points.size() >= 2 &&
                std::lround(p.points[1].first - p.points[0].first) == 2)
                ++dots;
        EXPECT_LE(dots, 3);
    }
}

}  // namespace
}  // namespace trackview_test
