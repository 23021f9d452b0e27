// Transposing a staff: fretted chords re-fingered, chord symbols respelled,
// the stream kept whole when a read fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "export/reader/decode.h"
#include "export/transpose/guitar_grid.h"
#include "export/transpose/transposer.h"
#include "export/values/beat_counter.h"
#include "platform/testing.h"
#include "reader_fixture.h"
#include "score/edit/transpose_staff.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/pitch/pitch.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "unicode/utils/message.h"

namespace transpose_test {

using score_test::ScoreStreamBuilder;

constexpr int32_t kOffsets[6] = {0, 5, 10, 15, 19, 24};

CGuitarGrid Grid(const std::vector<int>& frets) {
    CGuitarGrid grid(static_cast<int32_t>(frets.size()));
    for (size_t s = 0; s < frets.size(); ++s)
        if (frets[s] >= 0) grid.setString(static_cast<int32_t>(s), frets[s]);
    return grid;
}

// Sounding pitches of the used strings, lowest first.
std::vector<int> Pitches(const CGuitarGrid& grid) {
    std::vector<int> pitches;
    for (int32_t s = 0; s < grid.stringCount(); ++s)
        if (grid.used(s)) pitches.push_back(grid.fret(s) + kOffsets[s]);
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

std::vector<int> Moved(std::vector<int> pitches, int by) {
    for (int& p : pitches) p += by;
    return pitches;
}

// A chord is playable: no fret below the nut, everything within the five
// frets above the first fret (open strings apart).
void ExpectPlayable(const CGuitarGrid& grid, int32_t first) {
    for (int32_t s = 0; s < grid.stringCount(); ++s) {
        if (!grid.used(s) || grid.fret(s) == 0) continue;
        EXPECT_GT(grid.fret(s), first) << "string " << s;
        EXPECT_LE(grid.fret(s), first + 5) << "string " << s;
    }
}

TEST(GuitarGrid, SpreadAndCostFollowTheShape) {
    EXPECT_NEAR(Grid({0, 2, 2, 1, 0, 0}).spread(), 69.67, 0.01);
    EXPECT_NEAR(Grid({2, 4, 4, 3, 2, 2}).spread(), 143.83, 0.01);
    EXPECT_EQ(Grid({0, -1, -1, 2, -1, 0}).gaps(), 3);
    // Two gaps, one fretted string at 2, no dropped notes, three used.
    EXPECT_NEAR(Grid({0, -1, -1, 2, 0, -1}).cost(), 200 + 30 + 60.0 / 4, 1e-9);
}

// Every transposition keeps the chord's pitches (moved) where it can and
// leaves it playable; which strings carry them is the search's business.
TEST(GuitarGrid, TransposedChordsKeepTheirPitchesAndArePlayable) {
    struct Case {
        const char* name;
        std::vector<int> frets;
        int semitones;
    };
    const Case cases[] = {
        // The spread doubles although every fret is playable: the search runs.
        {"open E major up a tone", {0, 2, 2, 1, 0, 0}, 2},
        // The open A string would go below the nut.
        {"open A shape down a tone", {-1, 0, 2, 2, 2, 0}, -2},
        {"barre at the seventh fret", {7, 9, 9, 8, 7, 7}, 0},
        {"open C down a fifth", {-1, 3, 2, 0, 1, 0}, -7},
    };
    for (const Case& c : cases) {
        CGuitarGrid grid = Grid(c.frets);
        const std::vector<int> before = Pitches(grid);
        const double costBefore = grid.cost();
        const int32_t first = grid.transpose(c.semitones);
        std::vector<int> after = Pitches(grid);
        for (int dropped : grid.dropped()) after.push_back(dropped);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, Moved(before, c.semitones)) << c.name;
        ExpectPlayable(grid, first);
        if (c.semitones == 0) {
            EXPECT_LE(grid.cost(), costBefore) << c.name;
        }
    }
}

TEST(GuitarGrid, NotesOffTheNeckAreDroppedOrRefused) {
    // Above 48 semitones over the lowest open string a note is gone for good.
    CGuitarGrid high = Grid({-1, -1, -1, -1, 3, 20});
    high.transpose(6);
    EXPECT_TRUE(high.dropped().empty());
    EXPECT_EQ(Pitches(high), (std::vector<int>{28}));

    // The lowest string cannot go lower and the highest note can move down
    // only by dropping the lowest: no shift leaves every fret on the neck.
    CGuitarGrid stuck = Grid({6, -1, -1, -1, -1, 0});
    EXPECT_THROW(stuck.transpose(-6), CNiffWriterError);
}

TEST(GuitarGrid, ChordDiagramsReadAndWriteRelativeToTheirFirstFret) {
    // First fret 3, strings 7 1 3 3 3 1; the grid and symbol bits set.
    auto diagram = [](uint32_t value) {
        ScoreStreamBuilder b;
        b.item(14, {0, 7, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), 0, 0});
        return b.bytes();
    };
    const int codes[6] = {7, 1, 3, 3, 3, 1};
    uint32_t value = 3 | 3u << 2;
    for (int s = 0; s < 6; ++s) value |= static_cast<uint32_t>(codes[s]) << (6 + 3 * s);
    std::vector<uint8_t> element = diagram(value);

    CGuitarGrid grid(6);
    grid.read(element.data());
    EXPECT_FALSE(grid.used(0));
    const int frets[6] = {0, 4, 6, 6, 6, 4};
    for (int s = 1; s < 6; ++s) EXPECT_EQ(grid.fret(s), frets[s]) << s;

    grid.write(element.data(), 3, 0);
    EXPECT_EQ(element, diagram(value));

    // Seven frets above the first would read back as a string not played.
    for (int fret : {10, 12}) {
        CGuitarGrid high = Grid({0, -1, -1, -1, -1, fret});
        EXPECT_THROW(high.write(element.data(), 3, 0), CNiffWriterError) << fret;
        EXPECT_EQ(element, diagram(value)) << fret;
    }
    // Without the grid bit the item shows no diagram to write into.
    std::vector<uint8_t> symbolOnly = diagram(value & ~1u);
    EXPECT_THROW(grid.write(symbolOnly.data(), 3, 0), CNiffWriterError);
    // A four-string grid cannot be a diagram.
    EXPECT_THROW(CGuitarGrid(4).read(element.data()), CNiffWriterError);
}

// A staff of the model in slot 1; slot 0 holds page texts.
class Transposer : public export_test::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        RegisterStringTable();
    }
    void setTab(const ScoreStreamBuilder& b, int lines = 6) {
        setStaff(b);
        g_staffTablature[1] = 1;
        g_staffLineCount[1] = lines;
    }
    static std::vector<uint8_t> stream() { return score_test::Stream(1); }
    // Root and bass of the n-th chord item of slot 1.
    static std::pair<int, int> symbol(int n) {
        const uint8_t* at = g_staffStreams[1];
        const uint8_t* end = at + g_staffStreamLengths[1];
        for (; at < end; at += ScoreElementLength(at)) {
            if (ElementKind(at[0]) != kElementItem || (at[0] >> 3) != 14 || n-- > 0) continue;
            const uint8_t* payload = ItemPayload(at);
            return {payload[5] & 31, payload[6] >> 3};
        }
        return {-1, -1};
    }
    static std::vector<uint8_t> chordSymbol(int root, int bass, int quality = 0) {
        return {0, 7, 2, 0, 0, static_cast<uint8_t>(root | (quality & 7) << 5),
                static_cast<uint8_t>((quality >> 3 & 7) | bass << 3)};
    }
    static size_t boxes() { return platform::testing::MessageBoxes().size(); }
};

TEST_F(Transposer, ChordSymbolsAreRespelledByTheInterval) {
    struct Case {
        const char* name;
        int root, bass, k, quality;
        bool down;
        int wantRoot, wantBass;
    };
    const Case cases[] = {
        {"C/E up a minor third", 0, 6, 2, 2, false, 5, 10},
        {"B flat up a major second", 15, 15, 1, 1, false, 0, 0},
        {"unison normalises D sharp", 4, 4, 0, 1, false, 5, 5},
        {"G down a perfect fifth", 10, 10, 4, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        ScoreStreamBuilder b;
        b.clef(0).time(4, 4).item(14, chordSymbol(c.root, c.bass, 0x2B)).note(5).endScore();
        setStaff(b);
        TransposeStaff(c.down, 0, c.k, c.quality);
        EXPECT_EQ(symbol(0), std::make_pair(c.wantRoot, c.wantBass)) << c.name;
        const uint8_t* payload = ItemPayload(g_staffStreams[1] + 4);
        EXPECT_EQ((payload[5] >> 5) | (payload[6] & 7) << 3, 0x2B) << c.name << ": quality kept";
    }
}

TEST_F(Transposer, NothingMovesUnderAPercussionClef) {
    ScoreStreamBuilder b;
    b.clef(10).time(4, 4).item(14, chordSymbol(0, 0)).note(5).bar();
    b.clef(0).item(14, chordSymbol(0, 0)).note(5).endScore();
    setStaff(b);
    TransposeStaff(false, 0, 1, 1);
    EXPECT_EQ(symbol(0), std::make_pair(0, 0));
    EXPECT_EQ(symbol(1), std::make_pair(3, 3));
}

TEST_F(Transposer, TablatureChordsAreReFrettedAndEmptiedOnesMarked) {
    // Open E major (6 heads) and a chord whose only note ends above the neck.
    ScoreStreamBuilder b;
    b.clef(8).time(4, 4);
    b.chord({0x00, 0x22, 0x42, 0x61, 0x80, 0xA0});
    b.chord({static_cast<uint8_t>(5 << 5 | 28)});
    b.endScore();
    setTab(b);
    TransposeStaff(false, 0, 1, 1);  // up a major second

    const std::vector<uint8_t> after = stream();
    const uint8_t* chord = after.data() + 4;
    CGuitarTabStaffChord grid(6);
    grid.read(chord);
    EXPECT_EQ(Pitches(grid), Moved({0, 7, 12, 16, 19, 24}, 2));
    const uint8_t* lost = chord + ScoreElementLength(chord);
    EXPECT_EQ(lost[0] >> 3, 1) << "its head stays";
    EXPECT_EQ(lost[4] & 3, 1) << "head set 1";

    // A marked chord is left alone from then on.
    const std::vector<uint8_t> marked(lost, lost + 6);
    TransposeStaff(true, 0, 3, 1);
    const std::vector<uint8_t> again = stream();
    const uint8_t* lostAgain = again.data() + 4 + ScoreElementLength(again.data() + 4);
    EXPECT_EQ(std::vector<uint8_t>(lostAgain, lostAgain + 6), marked);
}

TEST_F(Transposer, KeySignatureCheckFindsTheKeyOrWhereOneWouldGo) {
    struct Case {
        const char* name;
        ScoreStreamBuilder staff;
        bool found;
        int insertion;
    };
    ScoreStreamBuilder clefTime, clefKey, bare;
    clefTime.clef(0).time(3, 4).note(5).endScore();
    clefKey.clef(0).key(2, true).note(5).endScore();
    bare.note(5).endScore();
    const Case cases[] = {
        {"clef, time, notes", clefTime, false, 2},
        {"clef, key, notes", clefKey, true, 2},
        {"notes only", bare, false, 0},
    };
    for (const Case& c : cases) {
        setStaff(c.staff);
        CGYReaderCheckKeySig check;
        check.setSource(start(), 1);
        check.read(0);
        EXPECT_EQ(check.keySigFound(), c.found) << c.name;
        EXPECT_EQ(check.insertionPoint() - start(), c.insertion) << c.name;
    }
}

TEST(TransposeInterval, StepsAndAlterationFollowTheDialogsChoice) {
    struct Case {
        bool down;
        int k, quality;
        int steps, alteration, semitones;
    };
    const Case cases[] = {
        {false, 2, 1, 2, 0, 4},     // major third up
        {true, 7, 1, -7, 0, -12},   // octave down
        {false, 0, 0, 0, 1, 1},     // augmented unison up
        {true, 2, 2, -2, 1, -3},    // minor third down
        {false, 4, 9, 4, 0, 7},     // an unknown quality is perfect
    };
    for (const Case& c : cases) {
        const CInterval interval = TranspositionInterval(c.down, c.k, c.quality);
        EXPECT_EQ(interval.diatonic(), c.steps) << c.k;
        EXPECT_EQ(interval.alteration(), c.alteration) << c.k;
        EXPECT_EQ(interval.semitones(), c.semitones) << c.k;
        EXPECT_EQ(DegreeToSemitones(c.down, c.k, c.quality), c.semitones) << c.k;
    }
}

// A chord that shrinks moves the later pages' starts; one that grows past
// the spare bytes gets a bigger buffer.
TEST_F(Transposer, RewrittenChordsMoveThePageStartsBehindThem) {
    // Page 1: a chord with two heads on one string (read as one note); pages
    // 2 and 3 start behind it.
    ScoreStreamBuilder b;
    b.clef(8).time(4, 4).chord({0x22, 0x23}).endSystem().page();
    const int32_t page2 = static_cast<int32_t>(b.bytes().size());
    b.clef(8).chord({0x22}).endSystem().page();
    const int32_t page3 = static_cast<int32_t>(b.bytes().size());
    b.clef(8).chord({0x22}).endScore();
    setTab(b);
    g_pageCount = 3;
    g_pageStartTable[0][1] = 0;
    g_pageStartTable[1][1] = page2;
    g_pageStartTable[2][1] = page3;

    TransposeStaff(false, 0, 0, 1);  // a unison: only the shape changes
    EXPECT_EQ(g_staffStreamLengths[1], static_cast<int32_t>(b.bytes().size()) - 1);
    EXPECT_EQ(g_pageStartTable[0][1], 0);
    EXPECT_EQ(g_pageStartTable[1][1], page2 - 1);
    EXPECT_EQ(g_pageStartTable[2][1], page3 - 1);
    const std::vector<uint8_t> after = stream();
    for (int page = 1; page < 3; ++page) {
        const int32_t at = g_pageStartTable[page][1];
        EXPECT_EQ(after[at - 1], 0x88) << "page " << page + 1 << " starts behind its page mark";
        EXPECT_EQ(after[at] & 7, kElementClef) << page + 1;
    }
}

TEST_F(Transposer, GrowingChordsKeepTheSpareBytes) {
    // Forty one-head chords each written back with six notes: 200 bytes more
    // than the stream had, past its 128 spare ones.
    ScoreStreamBuilder b;
    b.clef(8);
    for (int i = 0; i < 40; ++i) b.chord({0x22});
    b.endScore();
    setTab(b);
    CGuitarTabStaffChord full = CGuitarTabStaffChord(6);
    for (int s = 0; s < 6; ++s) full.setString(s, s + 1);
    int32_t offset = 2;
    for (int i = 0; i < 40; ++i) {
        full.write(g_staffStreams[1] + offset, 0, 1);
        offset += ScoreElementLength(g_staffStreams[1] + offset);
    }
    EXPECT_EQ(g_staffStreamLengths[1], static_cast<int32_t>(b.bytes().size()) + 200);
    EXPECT_GE(g_staffStreamCapacities[1], g_staffStreamLengths[1] + kStreamSlack);
    EXPECT_EQ(g_staffStreams[1][offset], 0x90);
    for (int32_t at = 2; at < offset; at += 11) {
        CGuitarTabStaffChord back(6);
        back.read(g_staffStreams[1] + at);
        EXPECT_EQ(Pitches(back), Pitches(full));
    }
}

TEST_F(Transposer, AStaffThatFailsPartWayIsLeftAsItWas) {
    // A chord symbol and two good chords, then a chord on a string a four-line
    // staff does not have.
    ScoreStreamBuilder b;
    b.clef(8).time(4, 4).item(14, chordSymbol(0, 0));
    b.chord({0x00, 0x22}).chord({0x23, 0x60});
    b.chord({static_cast<uint8_t>(5 << 5 | 1)}).endScore();
    setTab(b, 4);
    g_pageCount = 1;
    const size_t shown = boxes();
    TransposeStaff(false, 0, 1, 1);
    EXPECT_EQ(stream(), b.bytes());
    ASSERT_EQ(boxes(), shown + 1);
    WCHAR text[600];
    LoadLibraryText(IDS_TRANSPOSE_FAILED, text, 600);
    EXPECT_EQ(platform::testing::MessageBoxes().back().text, std::u16string(text));
    EXPECT_NE(std::u16string(text).find(u"transposing the staff"), std::u16string::npos);
}

}  // namespace transpose_test
