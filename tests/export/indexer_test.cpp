// The score index and the look-ahead readers.
#include "export/reader/indexer.h"

#include <gtest/gtest.h>

#include <functional>

#include "export/reader/decode.h"
#include "export/reader/read_aheads.h"
#include "reader_fixture.h"

namespace {

using export_test::Fraction;
using export_test::ReaderTest;
using score_test::ScoreStreamBuilder;

// n bars of a dotted half in 3/4, or of a whole note.
ScoreStreamBuilder& Bars(ScoreStreamBuilder& b, int count, bool threeFour) {
    for (int bar = 0; bar < count; ++bar) {
        // Code 6 with one dot lasts 1/2 + 1/4 = 3/4, and code 7 lasts 1/1. No time signature is
        // written here, so a caller that needs one puts it in first.
        b.chord({16}, {.code = threeFour ? 6 : 7, .dots = threeFour ? 1 : 0}).bar();
    }
    return b;
}

// One fraction for each bar, each followed by a space, so expected texts end in a space too. A bar
// that just carries on the signature before it reads 0/1.
std::string Signatures(const TimeSigQueue& queue) {
    std::string text;
    for (const auto& timeSig : queue) text += Fraction(timeSig) + " ";
    return text;
}

class IndexerTest : public ReaderTest {};

TEST_F(IndexerTest, TwoBarsOfThreeFourInEveryStaff) {
    ScoreStreamBuilder staff;
    staff.time(3, 4);
    Bars(staff, 2, true).endSystem().page().endScore();
    setStaves({staff, staff});
    CGYReaderIndexer index;
    index.indexPass();
    // Systems count from 0 but staves from 1. Two bars of 3/4 make the length 3/2, and the second
    // bar reads 0/1 because its signature has not changed.
    for (int s = 1; s <= 2; ++s) {
        const StaffSystemEntry& entry = index.requireEntry(0, s);
        EXPECT_EQ(Fraction(entry.length), "3/2");
        EXPECT_EQ(entry.bars, 2);
        EXPECT_EQ(Fraction(entry.start), "0/1");
        EXPECT_EQ(entry.firstBar, 1);
        EXPECT_EQ(entry.timeSig.numerator(), 3);
        EXPECT_EQ(entry.page, 0);
        EXPECT_EQ(Signatures(entry.barTimeSigs), "3/4 0/1 ");
    }
    EXPECT_EQ(index.totalBars(), 2);
    EXPECT_EQ(index.pageCount(), 1);
    EXPECT_EQ(index.systemsOnPage(0), 1);
    // For a system that does not exist, entry gives null while requireEntry throws.
    EXPECT_EQ(index.entry(1, 1), nullptr);
    EXPECT_THROW(index.requireEntry(1, 1), CNiffWriterError);
}

// Both signatures fill a bar of 3/4, so the staves agree in length and differ in signature alone.
// The checks read staff 1, whose own stream says 3/4, and so show that the merged result reaches
// the earlier staff's entry.
TEST_F(IndexerTest, LaterStaffWinsTheMergedSignature) {
    ScoreStreamBuilder first, second;
    first.time(3, 4);
    Bars(first, 1, true).endSystem().endScore();
    second.time(6, 8);
    Bars(second, 1, true).endSystem().endScore();
    setStaves({first, second});
    CGYReaderIndexer index;
    index.indexPass();
    EXPECT_EQ(Signatures(index.requireEntry(0, 1).barTimeSigs), "6/8 ");
    EXPECT_EQ(index.requireEntry(0, 1).timeSig.denominator(), 8);
}

// The second staff has an end-of-system mark but no bar line. Its entry must still exist, with
// zero bars and zero length, and must not borrow the 2/1 of the staff above.
TEST_F(IndexerTest, StaffEndingNoBarKeepsZeroLength) {
    ScoreStreamBuilder full, empty;
    Bars(full, 2, false).endSystem().endScore();
    empty.endSystem().endScore();
    setStaves({full, empty});
    CGYReaderIndexer index;
    index.indexPass();
    EXPECT_EQ(Fraction(index.requireEntry(0, 1).length), "2/1");
    EXPECT_FALSE(index.requireEntry(0, 2).length.isNonZero());
    EXPECT_EQ(index.requireEntry(0, 2).bars, 0);
}

TEST_F(IndexerTest, SystemsFollowOnAndPagesAreFound) {
    ScoreStreamBuilder staff;
    Bars(staff, 4, false).endSystem().page();
    staff.time(3, 4);
    Bars(staff, 2, true).endSystem().page().endScore();
    ScoreStreamBuilder texts;
    texts.textItem(5, {0, 0, 0, 0}, u"T").endSystem().page().endSystem().page().endScore();
    setStaves({staff});
    // Stream 0 carries the texts, apart from the staves. Its first page ends after 9 bytes of text
    // item and two one-byte marks, which gives the page start 11 below; in the staff the second
    // page starts at 30.
    score_test::SetStream(0, texts.bytes());
    CGYReaderIndexer index;
    index.indexPass();
    index.pageStarts();
    // Four whole-note bars come first, so this system starts at 4/1 with bar 5. In the stream each
    // of them takes 6 bytes for the chord and 1 for the bar line.
    const StaffSystemEntry& second = index.requireEntry(1, 1);
    EXPECT_EQ(Fraction(second.start), "4/1");
    EXPECT_EQ(second.firstBar, 5);
    EXPECT_EQ(second.page, 1);
    EXPECT_EQ(second.streamOffset, 4 * 7 + 2);  // after the end-of-system and page marks
    EXPECT_EQ(Fraction(second.length), "3/2");
    EXPECT_EQ(second.timeSig.numerator(), 3);
    EXPECT_EQ(index.totalBars(), 6);
    EXPECT_EQ(index.systemsOnPage(1), 1);
    // Page -1 counts the systems of all pages together.
    EXPECT_EQ(index.systemsOnPage(-1), 2);
    ASSERT_EQ(index.pageStartOffsets().size(), 2u);
    EXPECT_EQ(index.pageStartOffsets()[0], 0);
    EXPECT_EQ(index.pageStartOffsets()[1], 11);
}

// A signature that is not printed (byte 1 bit 3) gives only its own bar its
// length; the bar after it goes back to the printed signature.
TEST_F(IndexerTest, SignatureNotPrintedLastsOneBar) {
    constexpr int kNotPrinted = 0x08;
    // Puts two raw bytes at the head of a bar. In the cases that use it, the bar after the pickup
    // is still expected to go back to the printed 4/4.
    const auto placeholder = [](ScoreStreamBuilder& b) -> ScoreStreamBuilder& {
        return b.raw({0x03, 0x80});
    };
    // One staff to build and what the index must hold for it. The three lists run side by side,
    // one element for each system, so they need the same size.
    struct Case {
        const char* name;
        std::function<void(ScoreStreamBuilder&)> build;
        std::vector<std::string> signatures;  // per system
        std::vector<std::string> starts;      // per system
        std::vector<std::string> lengths;     // per system
        bool pickup;
    };
    const std::vector<Case> cases = {
        {"pickup after the printed signature",
         [&](ScoreStreamBuilder& b) {
             // The pickup lasts 1/4 and two full bars follow it: 1/4 + 1/1 + 1/1 = 9/4, which is
             // the first system's length and so the second system's start.
             b.time(4, 4).time(1, 4, kNotPrinted).note(5).bar();
             placeholder(b).note(7).bar();
             placeholder(b).note(7).bar().endSystem();
             b.note(7).bar().endSystem();
         },
         {"1/4 4/4 0/1 ", "0/1 "},
         {"0/1", "9/4"},
         {"9/4", "1/1"},
         true},
        {"pickup filling its system",
         [&](ScoreStreamBuilder& b) {
             // The system ends with the pickup, so the return to 4/4 has to carry over the system
             // break and appear as the first signature of the next system.
             b.time(4, 4).time(1, 4, kNotPrinted).note(5).bar().endSystem();
             b.note(7).bar().note(7).bar().endSystem();
         },
         {"1/4 ", "4/4 0/1 "},
         {"0/1", "1/4"},
         {"1/4", "2/1"},
         true},
        {"pickup of a multi-bar rest",
         [&](ScoreStreamBuilder& b) {
             // The unprinted signature covers just the first of the two bars rested. The rest
             // lasts 1/4 + 4/4 = 5/4, and the whole note brings the system to 9/4 in three bars.
             b.time(4, 4).time(1, 4, kNotPrinted).multiRest(2).bar().note(7).bar().endSystem();
         },
         {"1/4 4/4 0/1 "},
         {"0/1"},
         {"9/4"},
         true},
        {"bar after the pickup with its own signature",
         [&](ScoreStreamBuilder& b) {
             // A new signature right after the pickup takes the place of the return to 4/4: 1/4 +
             // 3/4 + 3/4 = 7/4.
             b.time(4, 4).time(1, 4, kNotPrinted).note(5).bar().time(3, 4);
             Bars(b, 2, true).endSystem();
         },
         {"1/4 3/4 0/1 "},
         {"0/1"},
         {"7/4"},
         true},
        {"irregular bar within the score",
         [&](ScoreStreamBuilder& b) {
             // The first bar is a regular one, so there is no pickup. The third bar spells out 3/4
             // again instead of 0/1, because the bar before it had another signature: 3/4 + 2/4 +
             // 3/4 = 2/1.
             b.time(3, 4);
             Bars(b, 1, true).time(2, 4, kNotPrinted).note(6).bar();
             Bars(b, 1, true).endSystem();
         },
         {"3/4 2/4 3/4 "},
         {"0/1"},
         {"2/1"},
         false},
        {"no printed signature to go back to",
         [&](ScoreStreamBuilder& b) {
             // With nothing printed before it, the unprinted 3/4 stays in force, so bars two and
             // three read 0/1 and the length is 3 × 3/4 = 9/4. A pickup is expected all the same.
             b.time(3, 4, kNotPrinted);
             Bars(b, 3, true).endSystem();
         },
         {"3/4 0/1 0/1 "},
         {"0/1"},
         {"9/4"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreStreamBuilder staff;
        staff.clef(0);
        c.build(staff);
        staff.page().endScore();
        setStaves({staff, staff});
        CGYReaderIndexer index;
        index.indexPass();
        EXPECT_EQ(index.pickup(), c.pickup);
        for (size_t system = 0; system < c.signatures.size(); ++system) {
            // Staff 2 holds the same music as staff 1, so this also shows that the return to the
            // printed signature works beyond the first staff.
            const StaffSystemEntry& entry = index.requireEntry(static_cast<int32_t>(system), 2);
            EXPECT_EQ(Signatures(entry.barTimeSigs), c.signatures[system]);
            EXPECT_EQ(Fraction(entry.start), c.starts[system]);
            EXPECT_EQ(Fraction(entry.length), c.lengths[system]);
        }
    }
}

TEST_F(IndexerTest, ScoreWithoutStavesThrows) {
    setStaves({});
    CGYReaderIndexer index;
    EXPECT_THROW(index.indexPass(), CNiffWriterError);
}

class LookAheadTest : public ReaderTest {
protected:
    // A reader standing at the element at offset of staff 1.
    CGYReader at(int32_t offset) {
        // Offsets are bytes from the start of the staff's stream. They have to fall on the start
        // of an element, so the tests add up element sizes.
        CGYReader reader;
        reader.setSource(start() + offset, 1);
        return reader;
    }
};

TEST_F(LookAheadTest, BeamCounts) {
    ScoreStreamBuilder b;
    // Each chord or note takes 6 bytes, so offset 24 is the fifth chord, which starts a beam
    // before a plain note, and 36 is the seventh, which starts one just before the bar line.
    b.chord({16}, {.code = 4, .beamStart = true}).chord({17}, {.code = 4, .beamed = true});
    b.chord({18}, {.code = 4, .beamStart = true}).chord({19}, {.code = 4, .beamed = true});
    b.chord({20}, {.code = 4, .beamStart = true}).note(4);
    b.chord({16}, {.code = 4, .beamStart = true}).bar().chord({16}, {.code = 4, .beamed = true});
    b.endScore();
    setStaff(b);
    CGYReader reader = at(0);
    EXPECT_EQ(CountBeamChords(reader, start(), 0), 2);       // the next group starts a new beam
    EXPECT_EQ(CountBeamChords(reader, start() + 24, 0), 1);  // followed by an unbeamed chord
    EXPECT_EQ(CountBeamChords(reader, start() + 36, 0), 1);  // never past a bar line
    EXPECT_EQ(CountBeamChords(reader, start(), 1), 0);       // other voices are passed over
    // The decoder clears a beam of fewer than two chords for the NIFF writer.
    const ExportChord lone = BuildExportChord(start() + 24, &reader, 1, true);
    EXPECT_FALSE(lone.beamStart || lone.beamed);
    EXPECT_EQ(lone.beamChordCount, 1);
    EXPECT_EQ(lone.heads[0].tie, 1);
}

TEST_F(LookAheadTest, TiesFindTheirEndingNoteOrNot) {
    ScoreStreamBuilder b;
    b.note(5, 0, 16).note(5, 0, 16).note(5, 0, 18).rest(5).note(5, 1, 16).endScore();
    setStaff(b);
    CGYReader reader = at(0);
    // The last argument moves with the note's staff position: 4 goes with position 16 and 6 with
    // position 18.
    EXPECT_TRUE(CheckTie(reader, start(), 0, 4));        // same position next
    EXPECT_FALSE(CheckTie(reader, start() + 6, 0, 4));   // another pitch next
    EXPECT_FALSE(CheckTie(reader, start() + 12, 0, 6));  // a rest next
}

TEST_F(LookAheadTest, TupletNotesSlurEndsAndTheNextNote) {
    ScoreStreamBuilder b;
    b.tuplet(3, 16, 32).note(4).note(4).note(4).slur(96).note(5).note(5).note(5).note(5).bar();
    b.endScore();
    setStaff(b);
    CGYReader reader = at(0);
    EXPECT_EQ(CountTupletNotes(reader, start()), 3);
    // The tuplet mark takes 5 bytes and its three notes 6 each, so the slur stands at offset 23.
    const uint8_t* slur = start() + 5 + 3 * 6;
    // Four quarters follow, but a slur of 96 measures 3/4, so the measuring stops at the slur's
    // end and not at the bar line.
    EXPECT_EQ(Fraction(MeasureSlur(reader, slur)), "3/4");
    CGYReaderNextNote next;
    // The look-ahead takes over the asking reader's state first and is then given its own place in
    // the stream, so reading on moves the copy alone.
    next.copyState(reader);
    next.setSource(slur, 1);
    next.read(0);
    EXPECT_TRUE(next.found);
    EXPECT_EQ(Fraction(next.length), "1/4");
    // The asking reader is untouched.
    EXPECT_EQ(reader.openStateCount(), 0u);
    EXPECT_EQ(Fraction(reader.clock.position), "-1/1");
}

TEST_F(LookAheadTest, StringsCollectTheTableTexts) {
    ScoreStreamBuilder b;
    b.textItem(0, {0, 0}, u"dolce")
        .item(14, {0, 0, 1, 0, 0, 0, 0})
        .textItem(17, {0, 0, 0, 0}, u"p.1");
    setStaff(b.endScore());
    NiffStringList strings;
    // Appended before reading, so it is entry 0. Each entry takes its length plus one: "Flute"
    // puts "dolce" at 6, and the six digits start at 12 and "p.1" at 19, which leaves a running
    // total of 23.
    strings.append(u"Flute");
    CGYReaderStrings reader(strings);
    reader.setSource(start(), 1);
    reader.read(0);
    ASSERT_EQ(strings.entries.size(), 4u);
    EXPECT_EQ(strings.entries[1].text, u"dolce");
    EXPECT_EQ(strings.entries[1].offset, 6);
    EXPECT_EQ(strings.entries[2].text, u"000000");  // a chord diagram's text
    EXPECT_EQ(strings.entries[3].offset, 6 + 6 + 7);
    EXPECT_EQ(strings.runningTotal, 6 + 6 + 7 + 4);
}

}  // namespace
