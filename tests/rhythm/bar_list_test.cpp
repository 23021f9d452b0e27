/*
 * Checks how the notes of a track are turned into written note values and rests, bar by bar, and
 * how a part of the track is notated again. The tests lay out bars and notes, notate them through
 * the shared BarList, and read the parts stored on the note records: a note's own values in
 * rhythmParts, and the silence before it in notationParts. Rebuilding the list comes before a
 * range is notated again, since the bars are made from the current notes. Other tests call the
 * steps one at a time, to change a note between building and committing or to fill the arrays to
 * capacity.
 */
#include "rhythm/bar_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/globals.h"
#include "rhythm/rhythm.h"
#include "rhythm_test_support.h"

namespace {

using rhythm_test::NoteBars;
using rhythm_test::NoteValues;
using rhythm_test::RestBars;
using rhythm_test::RestValues;
using rhythm_test::Values;

// Times given to AddNote are grid units: a 4/4 bar has 32, so a quarter is 8 and an eighth 4.
// Expected values are pairs of a value code and a dot count, {6, 1} being a dotted half.
class BarListTest : public rhythm_test::RhythmTrackTest {
protected:
    // Units of bar b in 4/4.
    static double Bar(uint32_t b) { return 32.0 * b; }

    // In a rest part the `beam` field holds the number of bars of a whole-bar rest run, and 0 for
    // a rest within a bar. A chord member's part count of -1 gives an empty result, as the loop
    // does not start.
    std::vector<uint32_t> RunCounts(const NoteRecord& note) {
        std::vector<uint32_t> runs;
        for (int32_t k = 0; k < note.notationPartCount; ++k)
            runs.push_back(note.notationParts[k].beam);
        return runs;
    }
};

// With no bars set, rebuild gives an empty list, but buildBar still adds a bar, with an end time
// of 0. The list is emptied again by hand so that notateRange is also tried with nothing in it.
TEST_F(BarListTest, TrackWithoutBars) {
    AddNote(0, 8);
    const uint64_t result = BarList_Get()->rebuild();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(BarList_Get()->bars.empty());
    MetreTree tree(signature_);
    EXPECT_EQ(BarList_Get()->buildBar(0, tree, 4, 4), 0);
    ASSERT_EQ(BarList_Get()->bars.size(), 1u);
    EXPECT_EQ(BarList_Get()->bars[0]->endTime, 0.0);
    BarList_Get()->bars.clear();
    EXPECT_EQ(BarList_Get()->notateRange(0, 0, 0), 0);
    EXPECT_EQ(Note(0).rhythmPartCount, 0);
}

// The result packs two counts into 64 bits, the bars of the list in the low half and those of the
// track in the high half. Bars last 2.0 each, so bar 3 runs from 6.0 to 8.0.
TEST_F(BarListTest, RebuildReportsListAndTrackBars) {
    SetBars(5, 2.0);
    AddNote(0, 8);
    const uint64_t result = BarList_Get()->rebuild();
    EXPECT_EQ(result & 0xFFFFFFFFu, 5u);
    EXPECT_EQ(result >> 32, 5u);
    EXPECT_EQ(BarList_Get()->bars[3]->startTime, 6.0);
    EXPECT_EQ(BarList_Get()->bars[3]->endTime, 8.0);
}

TEST_F(BarListTest, NoteHeldOverBarsStoresEachBarInOrder) {
    SetBars(8, 2.0);
    // From unit 104 to 208: 24 units in bar 3, 32 each in bars 4 and 5, and 16 in bar 6.
    const uint32_t held = AddNote(Bar(3) + 8, Bar(6) + 16);
    const uint32_t next = AddNote(Bar(7), Bar(7) + 8);
    NotateAll();
    EXPECT_EQ(NoteBars(Note(held)), (std::vector<uint32_t>{3, 4, 5, 6}));
    // A dotted half over beats 2-4, whole bars, then a half.
    EXPECT_EQ(NoteValues(Note(held)), (Values{{6, 1}, {7, 0}, {7, 0}, {6, 0}}));
    // Bars 4 and 5 get no rest: only the end of bar 6 rests before the next note.
    EXPECT_EQ(RestBars(Note(next)), (std::vector<uint32_t>{6}));
    EXPECT_EQ(RestValues(Note(next)), (Values{{6, 0}}));
    // Bars 0-2 before the held note are one run of whole-bar rests.
    EXPECT_EQ(RestBars(Note(held)), (std::vector<uint32_t>{0, 3}));
    // The run of three bars is followed by the rest on the first beat of bar 3, which lies within
    // a bar and so counts 0.
    EXPECT_EQ(RunCounts(Note(held)), (std::vector<uint32_t>{3, 0}));
}

// Bars 2 to 4 are silent. They are stored on the note that follows them as one part, with the
// first silent bar, a whole-bar value and a count of 3.
TEST_F(BarListTest, SilentBarsOfAVoiceAreOneRestRun) {
    SetBars(7, 2.0);
    AddNote(0, Bar(2));
    const uint32_t after = AddNote(Bar(5), Bar(5) + 8);
    NotateAll();
    EXPECT_EQ(RestBars(Note(after)), (std::vector<uint32_t>{2}));
    EXPECT_EQ(RunCounts(Note(after)), (std::vector<uint32_t>{3}));
    EXPECT_EQ(RestValues(Note(after)), (Values{{7, 0}}));
}

TEST_F(BarListTest, RenotatingInsideARestRunJoinsItAgain) {
    SetBars(7, 2.0);
    AddNote(0, Bar(1));
    const uint32_t after = AddNote(Bar(6), Bar(6) + 8);
    NotateAll();
    ASSERT_EQ(RunCounts(Note(after)), (std::vector<uint32_t>{5}));

    // The silence covers bars 1 to 5 and only bar 3 is notated again. Clearing bar 3 cuts the run
    // in two, so the new rest has to join both remains: one run from bar 1 with a count of 5, not
    // three parts.
    BarList_Get()->rebuild();
    Notate(3, 3);
    EXPECT_EQ(RestBars(Note(after)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(RunCounts(Note(after)), (std::vector<uint32_t>{5}));
}

TEST_F(BarListTest, ClearingCutsRestRunsAroundTheRange) {
    SetBars(10, 2.0);
    struct Case {
        // With `extend` set, everything from `first` on is cleared, whatever `last` says.
        uint32_t first, last, extend;
        std::vector<uint32_t> bars, runs;
    };
    const Case cases[] = {
        {3, 3, 0, {1, 4}, {2, 4}},  // run 1-7 around bar 3
        {0, 2, 0, {3}, {5}},        // the run's head
        {6, 9, 0, {1}, {5}},        // its tail
        {3, 3, 1, {1}, {2}},        // extend: nothing after the range stays
        {1, 7, 0, {}, {}},          // all of it
    };
    // The rests are written by hand below, so this note only has to lie after the run and needs no
    // notating.
    const uint32_t n = AddNote(Bar(8), Bar(8) + 8);
    for (const Case& c : cases) {
        NoteRecord& note = Note(n);
        // ClearNotatedBars changes the parts in place, so the run of bars 1 to 7 is put back for
        // each case. Clearing bar 3 leaves bars 1 and 2 as a run of 2, and bars 4 to 7 as a run of
        // 4.
        note.notationPartCount = 1;
        note.notationParts[0] = NotationPart{};
        note.notationParts[0].bar = 1;
        note.notationParts[0].beam = 7;
        ClearNotatedBars(n, n, c.first, c.last, c.extend);
        EXPECT_EQ(RestBars(note), c.bars) << c.first << ".." << c.last;
        EXPECT_EQ(RunCounts(note), c.runs) << c.first << ".." << c.last;
    }
}

TEST_F(BarListTest, ExtendingRemovesEveryLaterPart) {
    SetBars(4, 2.0);
    const uint32_t early = AddNote(0, 8);
    const uint32_t late = AddNote(Bar(2), Bar(2) + 8);
    NotateAll();
    ASSERT_EQ(NoteBars(Note(late)), (std::vector<uint32_t>{2}));
    BarList_Get()->rebuild();
    // The third argument extends the clearing past bar 0, so the later note loses the value it had
    // in bar 2 although that bar is not notated again.
    Notate(0, 0, 1);
    EXPECT_EQ(NoteBars(Note(early)), (std::vector<uint32_t>{0}));
    // Only what bar 0 gave stays with the later note.
    EXPECT_EQ(Note(late).rhythmPartCount, 0);
    // The early note takes 8 of bar 0's 32 units; the other 24 are written as two rests, stored on
    // the next note.
    EXPECT_EQ(RestBars(Note(late)), (std::vector<uint32_t>{0, 0}));
}

TEST_F(BarListTest, EighthsAreBeamedWithinABeatOnly) {
    SetBars(1, 2.0);
    struct Case {
        double a, b;
        uint32_t beamA, beamB;
    };
    // Beats are 8 units long. Eighths at 0 and 4 share a beat and get 1 for the beam's start and 3
    // for its end; those at 4 and 8 lie on either side of a beat and get 0.
    for (const Case& c : {Case{0, 4, 1, 3}, Case{4, 8, 0, 0}, Case{16, 20, 1, 3}}) {
        // The fixture is restarted by hand so that each pair is notated on an empty track, and so
        // the bars have to be set again.
        TearDown();
        SetUp();
        SetBars(1, 2.0);
        AddNote(c.a, c.a + 4);
        AddNote(c.b, c.b + 4);
        AddNote(24, 32);
        NotateAll();
        EXPECT_EQ(NoteValues(Note(0)), (Values{{4, 0}})) << c.a;
        EXPECT_EQ(Note(0).rhythmParts[0].beam, c.beamA) << c.a;
        EXPECT_EQ(Note(1).rhythmParts[0].beam, c.beamB) << c.a;
    }
}

// The note touches bars 0 to 70 and needs at least one part in each, more than the array takes.
// The parts stored must fill the array in bar order, with the end of the note left out.
TEST_F(BarListTest, NoteHeldOverSeventyBarsStopsAtTheArrayCapacity) {
    SetBars(72, 2.0);
    const uint32_t held = AddNote(8, Bar(70) + 8);
    AddNote(Bar(71), Bar(71) + 8);
    NotateAll();
    ASSERT_EQ(Note(held).rhythmPartCount, kRhythmPartCapacity);
    const std::vector<uint32_t> bars = NoteBars(Note(held));
    EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
    EXPECT_LT(bars.back(), 70u);
}

TEST_F(BarListTest, FailedRestCommitIsRetriedWithTheNextRange) {
    SetBars(3, 2.0);
    AddNote(0, 8);
    const uint32_t moved = AddNote(Bar(1) + 8, Bar(1) + 16);
    BarList_Get()->rebuild();
    MetreTree tree(signature_);
    // Building and committing are called separately here, so that the note can be moved between
    // the two.
    for (uint32_t b = 0; b < 3; ++b) BarList_Get()->buildBar(b, tree, 4, 4);
    // The note moves earlier after its rests were made.
    Note(moved).notatedStart -= 0.01f;
    BarList_Get()->notateRange(0, 0, 2);
    // Bar 0's rest was made at the bar end and still fits; bar 1's no longer.
    EXPECT_EQ(BarList_Get()->pending, (std::vector<uint32_t>{1}));
    EXPECT_EQ(RestBars(Note(moved)), (std::vector<uint32_t>{0, 0}));

    // The next range starts at the failed bar, whose rest fits again.
    Note(moved).notatedStart += 0.01f;
    // Only bar 2 is asked for, but the pending bar 1 is taken up first: the note gets its value in
    // bar 1 and the missing rest, and the pending list is empty again.
    Notate(2, 2);
    EXPECT_TRUE(BarList_Get()->pending.empty());
    EXPECT_EQ(BarList_Get()->firstNote, moved);
    EXPECT_EQ(NoteBars(Note(moved)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(RestBars(Note(moved)), (std::vector<uint32_t>{0, 0, 1}));

    // A rebuild forgets failed bars.
    BarList_Get()->rebuild();
    MetreTree again(signature_);
    BarList_Get()->buildBar(1, again, 4, 4);
    Note(moved).notatedStart -= 0.01f;
    // Makes bar 1 fail once more, so that the rebuild below has an entry to forget.
    BarList_Get()->notateRange(0, 1, 1);
    EXPECT_EQ(BarList_Get()->pending, (std::vector<uint32_t>{1}));
    BarList_Get()->rebuild();
    EXPECT_TRUE(BarList_Get()->pending.empty());
}

TEST_F(BarListTest, CommitsKeepWithinBothArrays) {
    SetBars(2, 2.0);
    const uint32_t n = AddNote(8, 16);
    NoteRecord& note = Note(n);
    // Full arrays of later bars, as a file could hold them.
    note.rhythmPartCount = kRhythmPartCapacity;
    note.notationPartCount = kNotationPartCapacity;
    for (int k = 0; k < kRhythmPartCapacity; ++k) note.rhythmParts[k].bar = 5;
    for (int k = 0; k < kNotationPartCapacity; ++k) note.notationParts[k].bar = 5;
    // Only the last part owns extra bytes, as it is the one pushed out when a part for an earlier
    // bar is inserted. The test does not free them itself; the null check below shows that the
    // last slot no longer refers to them.
    note.rhythmParts[kRhythmPartCapacity - 1].extraByteCount = 4;
    note.rhythmParts[kRhythmPartCapacity - 1].extraBytes = static_cast<uint8_t*>(malloc(4));
    // The context is set up for the bar before the INote is made, as its parts are worked out in
    // the constructor.
    rhythm_test::ContextForBar(signature_);
    LinkSide start;
    // Both sides describe the same quarter, units 8 to 16 of the bar, and differ only in isStart.
    start.spanStart = 8;
    start.spanLength = 8;
    start.note = n;
    start.isStart = 1;
    LinkSide end = start;
    end.isStart = 0;
    INote item(start, end);
    ASSERT_EQ(item.parts.count, 1u);
    // The commit reports success although a later part is lost: the count stays at capacity, and
    // the new part for bar 0 comes before those of bar 5.
    EXPECT_TRUE(item.commit(0, 0));
    EXPECT_EQ(note.rhythmPartCount, kRhythmPartCapacity);
    EXPECT_EQ(note.rhythmParts[0].bar, 0u);
    EXPECT_EQ(note.rhythmParts[kRhythmPartCapacity - 1].extraBytes, nullptr);

    IRest rest(note.notatedStart, GridSpan{0, 8}, 0, 0, n);
    EXPECT_TRUE(rest.commit(0, 0));
    EXPECT_EQ(note.notationPartCount, kNotationPartCapacity);
    EXPECT_EQ(note.notationParts[0].beam, 0u);
    IRest run(note.notatedStart, GridSpan{0, 32}, 1, 1, n);
    EXPECT_TRUE(run.commit(0, 0));
    EXPECT_EQ(note.notationPartCount, kNotationPartCapacity);
}

TEST_F(BarListTest, NotesOutsideTheVoiceKeysTakeNoPart) {
    SetBars(2, 2.0);
    // Voice 4, staff part 2 and voice 253 are outside what is notated; the last note, with the
    // default voice and part, is the control.
    const uint32_t inner = AddNote(0, 8, 4);
    const uint32_t lower = AddNote(8, 16, 0, 2);
    const uint32_t marked = AddNote(16, 24, 253);
    const uint32_t kept = AddNote(24, 32);
    NotateAll();
    for (uint32_t n : {inner, lower, marked}) {
        EXPECT_EQ(Note(n).rhythmPartCount, 0) << n;
        EXPECT_EQ(Note(n).notationPartCount, 0) << n;
    }
    EXPECT_EQ(NoteValues(Note(kept)), (Values{{5, 0}}));
    // The three ignored notes leave silence: units 0 to 24 before the kept note are written as two
    // rests, as if nothing sounded there.
    EXPECT_EQ(RestBars(Note(kept)), (std::vector<uint32_t>{0, 0}));
}

TEST_F(BarListTest, SettledBars) {
    SetBars(6, 2.0, 4, 4, 0.0f, 2);
    // Voice 0 of the upper staff part plays through; voice 1 rests in bar 2;
    // the lower staff part plays bars 0-3 and rests after.
    for (uint32_t b = 0; b < 6; ++b) AddNote(Bar(b), Bar(b + 1), 0, 0);
    AddNote(Bar(0) + 16, Bar(2), 1, 0);
    AddNote(Bar(3), Bar(6), 1, 0);
    AddNote(0, Bar(4), 0, 1);
    AddNote(Bar(5) + 8, Bar(5) + 16, 0, 1);
    // The notes were added voice by voice, but the track has to be in start order before it is
    // notated.
    std::sort(&Note(0), &Note(0) + NoteCount(), [](const NoteRecord& a, const NoteRecord& b) {
        return a.notatedStart < b.notatedStart;
    });
    NotateAll();
    BarList_Get()->rebuild();

    struct Case {
        uint32_t bar;
        bool previous;
        bool settled;
    };
    // With `previous` true, the bar and the one before it must sound in every voice; with false,
    // what counts is how the bar itself ends. Bar 3 shows the difference: it is full, but voice 1
    // rests in bar 2.
    const Case cases[] = {
        {0, true, true},    // bar 0 always
        {1, true, true},    // every voice sounds in bars 0 and 1
        {2, true, false},   // voice 1 rests in bar 2
        {3, true, false},   // ... and so in the bar before 3
        {4, true, false},   // the lower part rests in bar 4
        {9, true, false},   // past the list
        {3, false, true},   // present and ending with notes
        {2, false, false},  // voice 1 ends with a rest
        {4, false, false},  // the lower part is only a rest
        {5, false, true},   // the last bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsBarSettled(c.bar, c.previous), c.settled) << c.bar << " " << c.previous;

    uint32_t first = 4;
    // The search backwards uses the strict form: bar 3 is passed over because of the rest in bar
    // 2, and bar 1 is the first that holds.
    BackOffToSettledBar(first);
    EXPECT_EQ(first, 1u);
    uint32_t last = 2;
    // The search forwards uses the looser form and so stops at bar 3, which the backward search
    // rejects. An index past the list, such as 9, stays as it is.
    AdvanceToSettledBar(last);
    EXPECT_EQ(last, 3u);
    last = 4;
    AdvanceToSettledBar(last);
    EXPECT_EQ(last, 5u);
    last = 9;
    AdvanceToSettledBar(last);
    EXPECT_EQ(last, 9u);
}

// Re-notating any range of an unchanged, already notated track rewrites the
// same parts.
TEST_F(BarListTest, BuildTablesGiveTheBarsOfTheScans) {
    // Two voices, a tie over three bar lines, a chord on the lower part,
    // silent stretches: every range built with the pass's tables equals the
    // range built with the scans.
    SetBars(8, 2.0, 4, 4, 0.0f, 2);
    AddNote(0, 4, 0, 0);
    AddNote(12, Bar(3) + 4, 0, 0);
    AddNote(Bar(1), Bar(1) + 16, 1, 0);
    const uint32_t leader = AddNote(Bar(2), Bar(2) + 12, 0, 1);
    const uint32_t member = AddNote(Bar(2), Bar(2) + 12, 0, 1);
    // Both notes of a chord carry the index of its leader, and the other member is marked by a
    // part count of -1.
    Note(leader).chordLink = Note(member).chordLink = static_cast<float>(leader);
    Note(member).notationPartCount = -1;
    AddNote(Bar(5) + 20, Bar(6) + 4, 1, 0);
    AddNote(Bar(7), Bar(7) + 24, 0, 0);
    NotateAll();
    MetreTree tree(signature_);
    for (uint32_t first = 0; first < 8; ++first) {
        std::string texts[2];
        for (int tables = 0; tables < 2; ++tables) {
            BarList* list = BarList_Get();
            list->rebuild();
            // The first pass builds without tables and the second with them, each from a fresh
            // rebuild, so the two texts differ only if the tables lead to other items.
            if (tables) list->beginBuilds(first);
            for (uint32_t b = first; b < 8; ++b) list->buildBar(b, tree, 4, 4);
            list->endBuilds();
            list->toText(texts[tables]);
        }
        EXPECT_EQ(texts[0], texts[1]) << first;
    }
}

TEST_F(BarListTest, RenotatingAnyRangeOfAnUnchangedTrackChangesNothing) {
    SetBars(8, 2.0, 4, 4, 0.0f, 2);
    // Upper voice 0: eighths, a note tied over three bar lines, a triplet;
    // upper voice 1 with a silent stretch; a lower part with a chord.  In
    // start order.
    AddNote(0, 4, 0, 0);
    AddNote(4, 8, 0, 0);
    AddNote(12, Bar(3) + 4, 0, 0);
    AddNote(Bar(1), Bar(1) + 16, 1, 0);
    const uint32_t leader = AddNote(Bar(2), Bar(2) + 12, 0, 1);
    const uint32_t member = AddNote(Bar(2), Bar(2) + 12, 0, 1);
    Note(leader).chordLink = Note(member).chordLink = static_cast<float>(leader);
    Note(member).notationPartCount = -1;
    for (int i = 0; i < 3; ++i) {
        // Three notes share the second beat of bar 4, each 8/3 units long. Working out each start
        // from the index keeps rounding errors from adding up.
        const double start = Bar(4) + 8 + i * 8.0 / 3;
        AddNote(start, start + 8.0 / 3, 0, 0, kNoteRhythmMark10);
    }
    AddNote(Bar(5) + 20, Bar(6) + 4, 1, 0);
    AddNote(Bar(6), Bar(6) + 32, 0, 1);
    AddNote(Bar(7), Bar(7) + 24, 0, 0);
    NotateAll();

    // Holds what notating writes to one note: values, bars, beams and tuplet positions, and the
    // rests before it with their run counts.
    struct Snapshot {
        Values values, rests;
        std::vector<uint32_t> bars, restBars, runs, beams, positions;
    };
    const auto snapshot = [&]() {
        std::vector<Snapshot> all;
        for (uint32_t n = 0; n < NoteCount(); ++n) {
            Snapshot s{NoteValues(Note(n)),
                       RestValues(Note(n)),
                       NoteBars(Note(n)),
                       RestBars(Note(n)),
                       RunCounts(Note(n)),
                       {},
                       {}};
            for (int32_t k = 0; k < Note(n).rhythmPartCount; ++k) {
                s.beams.push_back(Note(n).rhythmParts[k].beam);
                s.positions.push_back(Note(n).rhythmParts[k].tupletPosition);
            }
            all.push_back(s);
        }
        return all;
    };
    const std::vector<Snapshot> before = snapshot();
    ASSERT_EQ(before[leader].values, before[member].values);
    // Without this check the comparison above would also hold for a chord that got no values at
    // all.
    ASSERT_FALSE(before[leader].values.empty());

    // All 36 ranges of the eight bars are notated one after another on the same track and compared
    // with the first snapshot, so a small change left by one range would also show in those after
    // it.
    for (uint32_t first = 0; first < 8; ++first) {
        for (uint32_t last = first; last < 8; ++last) {
            BarList_Get()->rebuild();
            Notate(first, last);
            const std::vector<Snapshot> after = snapshot();
            for (uint32_t n = 0; n < NoteCount(); ++n) {
                EXPECT_EQ(after[n].values, before[n].values) << first << ".." << last << " " << n;
                EXPECT_EQ(after[n].bars, before[n].bars) << first << ".." << last << " " << n;
                EXPECT_EQ(after[n].rests, before[n].rests) << first << ".." << last << " " << n;
                EXPECT_EQ(after[n].restBars, before[n].restBars) << first << ".." << last;
                EXPECT_EQ(after[n].runs, before[n].runs) << first << ".." << last << " " << n;
                EXPECT_EQ(after[n].beams, before[n].beams) << first << ".." << last << " " << n;
                EXPECT_EQ(after[n].positions, before[n].positions) << first << ".." << last;
            }
        }
    }
}

TEST_F(BarListTest, RebuildGivesTheItemsOfEveryBarFilledOnItsOwn) {
    SetBars(6, 2.0, 4, 4, 0.0f, 2);
    AddNote(0, 4, 0, 0);
    AddNote(4, Bar(2) + 8, 0, 0);
    AddNote(Bar(1), Bar(1) + 16, 1, 0);
    AddNote(Bar(1) + 4, Bar(1) + 8, 2, 1);
    AddNote(Bar(3) + 8, Bar(3) + 12, 0, 0);
    AddNote(Bar(5), Bar(5) + 8, 1, 0);
    NotateAll();

    std::string rebuilt;
    BarList_Get()->rebuild();
    BarList_Get()->toText(rebuilt);
    // A second list, separate from the shared one, takes ownership of bars that are created and
    // filled one at a time. Both lists are compared through their text.
    BarList one;
    for (uint32_t b = 0; b < 6; ++b) {
        auto bar = std::make_unique<NotationBar>(b, BarStartTime(b), BarEndTime(b));
        bar->fill();
        one.insertBar(std::move(bar), b);
    }
    std::string filled;
    one.toText(filled);
    EXPECT_EQ(rebuilt, filled);
    EXPECT_NE(rebuilt.find("%001%"), std::string::npos);  // the rest runs are there
}

TEST_F(BarListTest, ResetFreesTheSingletons) {
    SetBars(2, 2.0);
    AddNote(0, 8);
    NotateAll();
    ASSERT_NE(g_barList, nullptr);
    ResetRhythmState();
    // Checked before BarList_Get is called, because that call makes a new, empty list.
    EXPECT_EQ(g_barList, nullptr);
    EXPECT_EQ(BarList_Get()->bars.size(), 0u);
    EXPECT_EQ(NotationContext::get().needsSetUp, 1);
}

TEST_F(BarListTest, DebugTextListsEveryBar) {
    SetBars(2, 2.0);
    AddNote(8, 16);
    NotateAll();
    std::string text;
    BarList_Get()->toText(text);
    // The rest stands between percent signs and the note does not; the brackets hold start and
    // length, so the note from 8 to 16 reads <8,8>. Bar 1 has a heading only, as the silence after
    // the last note is not listed.
    EXPECT_EQ(text, "Bar 0\n%004% <0,8>  \n004    <8,8>  \nBar 1\n");
}

}  // namespace
