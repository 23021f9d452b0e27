// The notation strip and its staff header, read from the recorded display
// list: which glyphs come out where, in which colour and face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "devices/audio_state.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "trackview/notation_strip_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {
namespace {

namespace gdi = platform::testing::gdi;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

// The flute has no bars of its own, so all ten rests stand in the reference's bars, even in the
// first, where the flute has a note. Bar 0 runs from x 106 to 306, its centre is 206 and the rest
// goes to 201.
TEST_F(NotationStripTest, EmptyBarsOfTheReferenceShowWholeBarRestsCentred) {
    AddNotationTrack(u"Reference", 10);
    const uint32_t track = AddNotationTrack(u"Flute", 0);
    AddVoiceNote(track, 0.0f, 0.5f, 72, 0, {Value(5, 0)});
    // The last bar ends at 20 s, far right of the 900 px bitmap. The view has to reach past it,
    // and the recorded list keeps what falls outside the picture.
    DrawStrip(track, 0.0, 25.0);
    const auto rests = GlyphsNamed("sbrest");
    ASSERT_EQ(rests.size(), 10u);
    for (int b = 0; b < 10; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(rests[b].x, (TimeX(2.0 * b) + TimeX(2.0 * b + 2)) / 2 - 5);
        EXPECT_EQ(rests[b].y, kY + 52);
        EXPECT_EQ(rests[b].colour, kBlack);
    }
}

// Six reference bars less the flute's two leave four rests, the first between 4 and 6 s at (506 +
// 706) / 2 - 5 = 601. The flute's own second bar is empty too, but shows no such rest.
TEST_F(NotationStripTest, RestsFillOnlyTheReferenceBarsBeyondTheTracksOwn) {
    AddNotationTrack(u"Reference", 6);
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.0f, 2.0f, 72, 0, {Value(7, 0)});
    DrawStrip(track, 0.0, 25.0);
    const auto rests = GlyphsNamed("sbrest");
    ASSERT_EQ(rests.size(), 4u);
    EXPECT_EQ(rests[0].x, (TimeX(4.0) + TimeX(6.0)) / 2 - 5);
}

TEST_F(NotationStripTest, BarLinesFinalBarAndSelectedBarColour) {
    const uint32_t track = AddNotationTrack(u"Flute", 3);
    AddVoiceNote(track, 0.0f, 2.0f, 72, 0, {Value(7, 0)});
    // Index 1 is the bar from 2 to 4 s. The line that takes the selection colour is the one at its
    // end, x 506.
    g_selectedBars[0] = 1;
    g_selectedBarCount = 1;
    DrawStrip(track);
    int blue = 0, barLines = 0;
    for (const gdi::Primitive& p : Drawn()) {
        if (p.op != "LineTo" || p.points.size() < 2) continue;
        const auto [x1, y1] = p.points[0];
        const auto [x2, y2] = p.points[1];
        // A bar line spans the staff from its top line at kY + 44 to its bottom line at kY + 76,
        // which is four gaps of 8 px. Comparing both ends leaves out stems and other upright
        // lines.
        if (x1 == x2 && y1 == kY + 44 && y2 == kY + 76) {
            ++barLines;
            if (x1 == TimeX(4.0)) {
                EXPECT_EQ(p.pen.colour, RGB(60, 110, 255));
            }
            if (p.pen.colour == RGB(60, 110, 255)) ++blue;
        }
    }
    // Two inner bar lines and the final bar's thin line at its end - 9.
    EXPECT_EQ(barLines, 3);
    EXPECT_EQ(blue, 1);
    bool thick = false;
    // The thick stroke of the final bar is a filled shape and not a line, so it is looked for by
    // its left edge: 706 + 8 - 4 = 710.
    for (const gdi::Primitive& p : Drawn())
        if (p.op == "Rectangle" && !p.points.empty() &&
            std::lround(p.points[0].first) == TimeX(6.0) + 8 - 4)
            thick = true;
    EXPECT_TRUE(thick) << gdi::Describe(Drawn());
}

// The first pair differs only in case and is joined. The second shares its first four letters and
// is not, so the whole name has to agree.
TEST_F(NotationStripTest, ConnectorsJoinOnlyTracksOfOneName) {
    struct Case {
        const char16_t* above;
        const char16_t* below;
        bool joined;
    };
    for (const Case& c : {Case{u"Violin", u"violin", true}, Case{u"Violin", u"Viola", false}}) {
        SCOPED_TRACE(std::string(c.joined ? "same" : "different"));
        // The framework has already run SetUp once, so each pass first undoes the previous one and
        // then starts with no tracks left over. The framework's own TearDown closes the last
        // SetUp.
        TearDown();
        SetUp();
        AddNotationTrack(c.above, 2);
        const uint32_t track = AddNotationTrack(c.below, 2);
        AddVoiceNote(track, 0.0f, 2.0f, 72, 0, {Value(7, 0)});
        DrawStrip(track);
        int connectors = 0;
        // A connector comes down from the lane above to this staff's top line. Its upper end, kY -
        // 103, is -73 and so above the bitmap, but it is recorded all the same.
        for (const gdi::Primitive& p : Drawn())
            if (p.op == "LineTo" && p.points.size() >= 2 && p.points[0].second == kY - 103 &&
                p.points[1].second == kY + 44) {
                ++connectors;
                EXPECT_EQ(p.pen.colour, kGrey);
            }
        EXPECT_EQ(connectors > 0, c.joined);
    }
}

// Bars are counted from 0 in the track and from 1 in the text, so index 2 reads "bar 3". When both
// causes are present the earlier bar wins and brings its own advice: a given-up bar 2 with a
// voiceless note in bar 1 names bar 2 and suggests a new track.
TEST_F(NotationStripTest, WarningNamesTheFirstBarGivenUpOrOfANoteWithoutVoice) {
    struct Case {
        int givenUpBar;      // -1 none
        int voicelessInBar;  // -1 none
        const char16_t* expected;
    };
    const Case cases[] = {
        {2, -1, u"Too many notes in bar 3 (try reducing minimum note duration)"},
        {2, 1, u"Too many notes in bar 2 (move to a new track)"},
        {1, 3, u"Too many notes in bar 2 (try reducing minimum note duration)"},
        {-1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.givenUpBar * 10 + c.voicelessInBar);
        TearDown();
        SetUp();
        const uint32_t track = AddNotationTrack(u"Flute", 5);
        // A mark of -1 stands for a bar given up; AddNotationTrack sets 0.
        if (c.givenUpBar >= 0) g_tracks[track].barMark[c.givenUpBar] = -1.0;
        AddVoiceNote(track, 0.0f, 2.0f, 72, 0, {Value(7, 0)});
        // The note lies inside its bar: for index 1 it runs from 2.5 to 3.0 s, within 2 to 4 s.
        // Voice 254 and an empty value list make it a note that found no voice.
        if (c.voicelessInBar >= 0)
            AddVoiceNote(track, 2.0f * c.voicelessInBar + 0.5f, 2.0f * c.voicelessInBar + 1.0f, 74,
                         254, {});
        DrawStrip(track);
        std::vector<std::u16string> texts;
        for (const gdi::Primitive& p : Texts()) texts.push_back(p.text);
        if (!c.expected) {
            // The strip draws no other words here, so the absence of a warning shows as an empty
            // list.
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.expected);
        const gdi::Primitive text = Texts()[0];
        EXPECT_EQ(std::lround(text.points[0].first), kOriginX);
        EXPECT_EQ(std::lround(text.points[0].second), kY + 12);
    }
}

// The header is laid out leftwards from the time area at x 106: clef 24, margins 16, 10 px for
// each accidental, then the time signature. Three sharps in 12/8 take 24 + 16 + 30 + 20 = 90, so
// the header starts at 16 and the sharps stand at 47, 57 and 67. Seven flats in 4/4 take 120 and
// start it at -14.
TEST_F(NotationStripTest, HeaderKeyTimeAndClefGlyphs) {
    struct Case {
        int key;
        int numerator, denominator;
        bool symbol;
        uint8_t clef;
        std::vector<std::string> time;  // glyphs of the time signature
        int timeWidth;
    };
    const Case cases[] = {
        {-7, 4, 4, true, 8, {"44"}, 10},
        {3, 12, 8, false, 2, {"ts1", "ts2", "ts8"}, 20},
        {0, 2, 2, true, 5, {"24"}, 10},
        {0, 2, 2, false, 5, {"ts2", "ts2"}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numerator * 100 + c.denominator);
        TearDown();
        SetUp();
        const uint32_t track = AddNotationTrack(u"Flute", 2);
        g_tracks[track].keySignature = static_cast<int8_t>(c.key);
        g_tracks[track].timeSigNumerator = static_cast<uint16_t>(c.numerator);
        g_tracks[track].timeSigDenominator = static_cast<uint16_t>(c.denominator);
        g_tracks[track].timeSigSymbol = c.symbol;
        g_currentTrack = static_cast<int32_t>(track);
        // With the last argument true the function only measures. Had it drawn, its glyphs would
        // be in the list a second time and the comparison of `time` below would fail. The width
        // follows the longer number, so 12 over 8 takes two digits of 10 px.
        EXPECT_EQ(DrawTimeSignature(c.numerator, c.denominator, 0, 0, kBlack, true), c.timeWidth);
        const LaneClef clefs[2] = {{c.clef, 0}, {0, 0}};
        DrawNotationLaneLabel(static_cast<int32_t>(track), kY, kBlack, clefs, painted_, nullptr);
        const int keyWidth = 10 * std::abs(c.key);
        const int H = kOriginX - (24 + 16 + keyWidth + c.timeWidth);
        EXPECT_EQ(g_staffHeaderLeft, H);
        std::vector<std::string> time;
        for (const DrawnGlyph& g : Glyphs())
            if (g.name.rfind("ts", 0) == 0 || g.name == "44" || g.name == "24") {
                time.push_back(g.name);
                EXPECT_GE(g.x, H + 31 + keyWidth + 3);
            }
        EXPECT_EQ(time, c.time);
        // Key 0 falls to the sharps, of which none may then be found.
        const auto accidentals = GlyphsNamed(c.key < 0 ? "flat" : "sharp");
        ASSERT_EQ(accidentals.size(), static_cast<size_t>(std::abs(c.key)));
        for (size_t i = 0; i < accidentals.size(); ++i)
            EXPECT_EQ(accidentals[i].x, H + 31 + 10 * static_cast<int>(i));
        // The seventh flat is F, which in the bass clef lies just under the bottom line.
        if (c.key == -7) {
            EXPECT_EQ(accidentals.back().y, kY + 80);  // position 0 on a bass staff
        }
    }
}

// The flute has no accidentals of its own but still measures 7 * 10 = 70 px, the width of the
// horn's seven flats.
TEST_F(NotationStripTest, EveryNotationLaneReservesTheWidestKey) {
    const uint32_t flute = AddNotationTrack(u"Flute", 2);
    const uint32_t horn = AddNotationTrack(u"Horn", 2);
    g_tracks[horn].keySignature = -7;
    const uint32_t audio = AddTrack(u"Voice", kTrackAudioNotes);
    g_tracks[audio].keySignature = 100;  // from a file: audio lanes do not count
    for (uint32_t t : {flute, horn})
        EXPECT_EQ(DrawKeyAccidentals({2, 0}, 0, g_tracks[t].keySignature, 0, 0, kBlack, true), 70);
}

TEST_F(NotationStripTest, KeysFromFilesAndTheTwoStaffClef) {
    AddNotationTrack(u"Piano", 2, 2);
    // Kind 12 stands for treble above and bass below; a key beyond 7 is 7.
    DrawKeyAccidentals({12, 0}, 0, 9, 0, 0, kBlack, false);
    // The second argument picks the staff, and the offsets 0, 120 and 240 keep the three drawings
    // apart. Glyphs come back in drawing order, so sharps 0 to 6 are the treble staff's and 7 to
    // 13 the bass staff's.
    DrawKeyAccidentals({12, 0}, 1, 9, 0, 120, kBlack, false);
    DrawKeyAccidentals({40, 0}, 0, -1, 0, 240, kBlack, false);
    const auto sharps = GlyphsNamed("sharp");
    ASSERT_EQ(sharps.size(), 14u);
    EXPECT_EQ(sharps[0].y, 80 - 4 * 9);   // treble: F on the top line
    EXPECT_EQ(sharps[7].y, 200 - 4 * 7);  // bass: F on the fourth line
    const auto flats = GlyphsNamed("flat");
    ASSERT_EQ(flats.size(), 1u);
    // The first flat is B, on the middle line at position 5: 240 + 80 - 20 = 300.
    EXPECT_EQ(flats[0].y, 320 - 4 * 5);  // unknown kind: treble
}

// The staff lines lie at y 44 to 76 in steps of 8, so 68 is the second line from the bottom, 60
// the middle one and 52 the fourth. Octave 1 puts an "8" below the clef, 2 an "8" above it and 4 a
// "15" above it.
TEST_F(NotationStripTest, ClefGlyphsSitOnTheirLinesWithOctaveMarks) {
    struct Case {
        LaneClef clef;
        const char* glyph;
        int y;
        const char* mark;
        int markX, markY;
    };
    const Case cases[] = {
        {{2, 0}, "tclef", 68, nullptr, 0, 0},    {{5, 0}, "aclef", 60, nullptr, 0, 0},
        {{8, 0}, "bclef", 52, nullptr, 0, 0},    {{1, 0}, "tclef", 76, nullptr, 0, 0},
        {{2, 1}, "tclef", 68, "clefs8", 8, 98},  {{8, 4}, "bclef", 52, "clefs15", 3, 44},
        {{6, 2}, "aclef", 52, "clefs8", 12, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clef.type * 10 + c.clef.octave);
        // No tracks are involved, so emptying the list is enough to part the cases.
        ClearDrawn();
        EXPECT_EQ(DrawClefGlyph(c.clef, 0, 0, 0, kGrey, false), 24);
        const auto glyphs = Glyphs();
        ASSERT_FALSE(glyphs.empty());
        EXPECT_EQ(glyphs[0].name, c.glyph);
        EXPECT_EQ(glyphs[0].y, c.y);
        EXPECT_EQ(glyphs[0].colour, kGrey);
        if (!c.mark) {
            EXPECT_EQ(glyphs.size(), 1u);
            continue;
        }
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_EQ(glyphs[1].name, c.mark);
        EXPECT_EQ(glyphs[1].x, c.markX);
        EXPECT_EQ(glyphs[1].y, c.markY);
    }
}

// The view ends at 1 s and the notes start at 4.0, 4.5 and 5.0 s. The first is still drawn; the
// second ends the walk, so the third is not reached either.
TEST_F(NotationStripTest, AVoiceRightOfTheViewStopsAtItsSecondNote) {
    const uint32_t track = AddNotationTrack(u"Flute", 4);
    AddVoiceNote(track, 4.0f, 4.5f, 72, 0, {Value(5, 2)});
    AddVoiceNote(track, 4.5f, 5.0f, 74, 0, {Value(5, 2)});
    AddVoiceNote(track, 5.0f, 5.5f, 76, 0, {Value(5, 2)});
    DrawStrip(track, 0.0, 1.0);
    EXPECT_EQ(GlyphsNamed("chead").size(), 1u);
}

TEST_F(NotationStripTest, VoicesOutsideTheFourAreDrawnWithVoiceZerosColour) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.0f, 0.5f, 72, 200, {Value(5, 0)});
    AddVoiceNote(track, 0.5f, 1.0f, 74, 1, {Value(5, 0)});
    DrawStrip(track);
    const auto heads = GlyphsNamed("chead");
    ASSERT_EQ(heads.size(), 2u);
    // Sorted on both sides, because the order in which the voices are drawn is not part of the
    // test.
    std::vector<COLORREF> colours = {heads[0].colour, heads[1].colour};
    std::sort(colours.begin(), colours.end());
    std::vector<COLORREF> expected = {RGB(14, 14, 140), RGB(32, 113, 0)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(colours, expected);
}

TEST_F(NotationStripTest, AGreyLaneDrawsNotesGrey) {
    const uint32_t track = AddNotationTrack(u"Flute", 2);
    AddVoiceNote(track, 0.0f, 0.5f, 72, 0, {Value(5, 0)});
    uint32_t capacity = 0;
    StripEntry* table = BuildLaneNoteTable(&capacity);
    // Called directly because DrawStrip passes black, with which the notes take their voices'
    // colours. A grey lane overrides them.
    DrawNotationStrip(static_cast<int32_t>(track), 0, kWidth, kY, kGrey, clefs_,
                      {{2, 0}, {}, {0, 0}, {}, 1}, 0, kOriginX, painted_, 0, table, capacity,
                      nullptr, 60.0, 0.0, 7.0);
    delete[] table;
    const auto heads = GlyphsNamed("chead");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].colour, kGrey);
}

// Checks the raw list instead of Glyphs, which would leave out a glyph in a wrong face and so hide
// the failure. The notes bring in a dot, a rest and a key signature.
TEST_F(NotationStripTest, EveryGlyphIsInTheMusicFace) {
    const uint32_t track = AddNotationTrack(u"Flute", 3);
    g_tracks[track].keySignature = 2;
    AddVoiceNote(track, 0.0f, 1.0f, 66, 0, {Value(5, 0, 0, 1)}, {});
    AddVoiceNote(track, 2.0f, 3.0f, 60, 0, {Value(6, 1)}, {Value(7, 0)});
    DrawStrip(track);
    DrawNotationLaneLabel(static_cast<int32_t>(track), kY, kBlack, clefs_, painted_, nullptr);
    int glyphs = 0;
    for (const gdi::Primitive& p : Drawn()) {
        if (p.op != "TextOut" || p.text.size() != 1) continue;
        // Texts of the strip are words and numbers; anything else is a glyph.
        const char16_t c = p.text[0];
        // A lone digit in another face is a number such as one-character text, so it is passed
        // over; a digit in the music face counts as a glyph.
        if (c >= u'0' && c <= u'9' && p.font.face != u"Glyphora") continue;
        EXPECT_EQ(p.font.face, u"Glyphora") << static_cast<int>(c);
        ++glyphs;
    }
    // Without this the test would also pass on an empty list.
    EXPECT_GT(glyphs, 0);
}

}  // namespace
}  // namespace trackview_test

namespace trackview_test {
namespace {

// Treble notes for two bars, then low notes: the clef turns to bass.
class ClefChangeTest : public NotationStripTest {
protected:
    // Fills eight bars with half notes, code 6, of one second each at this tempo. The bar is t / 2
    // cut to a whole number, so the note at 5 s belongs to bar 2. With lowFrom 4 the notes at 0 to
    // 3 s are high and those at 4 to 15 s low.
    uint32_t LowAfterHigh(float lowFrom) {
        const uint32_t track = AddNotationTrack(u"Flute", 8);
        for (float t = 0.0f; t < lowFrom; t += 1.0f)
            AddVoiceNote(track, t, t + 1.0f, 76, 0, {Value(6, static_cast<uint32_t>(t / 2))});
        for (float t = lowFrom; t < 16.0f; t += 1.0f)
            AddVoiceNote(track, t, t + 1.0f, 38, 0, {Value(6, static_cast<uint32_t>(t / 2))});
        return track;
    }
    // Names the same two clefs as the default of DrawStrip, but ends in 2 instead of 1, which lets
    // the strip turn to the second.
    static constexpr InstrumentClefRecord kTrebleOrBass = {{2, 8}, {}, {0, 0}, {}, 2};
};

TEST_F(ClefChangeTest, ChangeMidViewDrawsAGreyClefBeforeTheNote) {
    const uint32_t track = LowAfterHigh(4.0f);
    DrawStrip(track, 0.0, 7.0, kTrebleOrBass);
    const auto clefs = GlyphsNamed("bclef");
    ASSERT_EQ(clefs.size(), 1u) << platform::testing::gdi::Describe(Drawn());
    EXPECT_EQ(clefs[0].colour, kGrey);
    // 24 px left of the note's start, snapped to the analysis frames.
    const double frame = std::trunc(4.0 / kFrameSeconds + 0.5001) * kFrameSeconds;
    // The cast cuts the fraction off where TimeX would round. A frame falling exactly on 4.0 s
    // would give 506 - 24 = 482.
    EXPECT_EQ(clefs[0].x, static_cast<int>(frame * 100 + kOriginX) - 24);
    EXPECT_EQ(clefs_[0].type, 2);  // the header keeps treble
}

// The limit lies at 4.0 - 0.36 = 3.64 s: a view from 3.6 s keeps treble (2), one from 3.7 s has
// bass (8), and so has one that starts after the change.
TEST_F(ClefChangeTest, TheHeaderTakesTheNewClefOnceTheNoteNearsTheViewStart) {
    struct Case {
        double viewStart;
        int32_t clef;
    };
    // The change at 4.0 s counts from 36 px (0.36 s) before it.
    for (const Case& c : {Case{3.6, 2}, Case{3.7, 8}, Case{5.0, 8}}) {
        SCOPED_TRACE(c.viewStart);
        TearDown();
        SetUp();
        const uint32_t track = LowAfterHigh(4.0f);
        DrawStrip(track, c.viewStart, c.viewStart + 7.0, kTrebleOrBass);
        EXPECT_EQ(clefs_[0].type, c.clef);
    }
}

TEST_F(ClefChangeTest, AChangeUnderASoundingNoteOfAnotherVoiceStartsAtThatNote) {
    const uint32_t track = LowAfterHigh(4.0f);
    // A long note of voice 1 starting 0.05 s before the change sounds over it.
    AddVoiceNote(track, 3.95f, 6.0f, 50, 1, {Value(6, 1), Value(6, 2)});
    // The note added last starts at 3.95 s, before many already there, so the list has to be
    // brought back into time order before the strip walks it.
    SortNotesByTime(g_tracks[track].noteLists[0].notes, g_tracks[track].noteLists[0].count, FALSE);
    DrawStrip(track, 0.0, 7.0, kTrebleOrBass);
    // The chosen clef is bass with "8" below (its mark comes with the grey
    // clef); the held D3 sits at position 23 in it, at 4 in treble.
    ASSERT_EQ(GlyphsNamed("clefs8").size(), 1u);
    std::vector<int> held;
    for (const DrawnGlyph& g : GlyphsNamed("mhead"))
        if (g.colour == RGB(32, 113, 0)) held.push_back(g.y);
    // The held note has one value in bar 1 and one in bar 2, hence two heads. Both must stand at
    // 30 + 124 - 92 = 62, so the new clef already holds for the head before 4.0 s; in treble it
    // would be at 138.
    EXPECT_EQ(held, (std::vector<int>{kY + 124 - 4 * 23, kY + 124 - 4 * 23}));
}

}  // namespace
}  // namespace trackview_test
