/*
 * Checks how notes on a grid of 32 units to a 4/4 bar become notated values, rests, ties and
 * tuplets. A test lays out its bars first, adds notes in grid units, notates, and reads the result
 * back from the note records: a note's own values from rhythmParts, the rests before it from its
 * notationParts. Tests of a single step, such as committing one rest or building one bar, prepare
 * the shared notation context or bar list themselves. Value codes rise by powers of two: 4 is an
 * eighth, 5 a quarter, 7 a whole note.
 */
#include "rhythm/notation_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "model/globals.h"
#include "rhythm/bar_list.h"
#include "rhythm/bar_voice_state.h"
#include "rhythm_test_support.h"

namespace {

using rhythm_test::NoteBars;
using rhythm_test::NoteValues;
using rhythm_test::RestBars;
using rhythm_test::RestValues;
using rhythm_test::Values;

// Signature and bar length come from the base class and follow the latest SetBars, so StateOfBar0
// has to be called after it.
class NotationItemsTest : public rhythm_test::RhythmTrackTest {
protected:
    // A voice state of bar 0 with the context set up for the track's bars.
    std::unique_ptr<BarVoiceState> StateOfBar0() {
        NotationContext& context = rhythm_test::ContextForBar(signature_);
        return std::make_unique<BarVoiceState>(signature_.numerator, signature_.denominator, 0, 0.0,
                                               barSeconds_, context.unitsPerBar);
    }
};

// Units 32 to 40 are the first 8 units of bar 1, hence one undotted quarter with bar 1. The 1:1
// ratio is how a value outside a tuplet is stored.
TEST_F(NotationItemsTest, QuarterOnTheFirstBeatIsOneQuarterOfItsBar) {
    SetBars(2, 2.0);
    AddNote(32, 40);
    NotateAll();
    const NoteRecord& note = Note(0);
    ASSERT_EQ(note.rhythmPartCount, 1);
    const NotationPart& part = note.rhythmParts[0];
    EXPECT_EQ(part.duration, 5);
    EXPECT_EQ(part.dots, 0);
    EXPECT_EQ(part.beam, 0u);
    EXPECT_EQ(part.stem, 2u);
    EXPECT_EQ(part.tupletNormal, 1);
    EXPECT_EQ(part.tupletActual, 1);
    EXPECT_EQ(part.tupletPosition, 0u);
    EXPECT_EQ(part.tupletUnit, 0);
    EXPECT_EQ(part.bar, 1u);
    // Bar 0 is a whole-bar rest before it.
    EXPECT_EQ(RestValues(note), (Values{{7, 0}}));
    EXPECT_EQ(note.notationParts[0].beam, 1u);
}

// Rests belong to the note that follows them, even across a bar line. Units 24 to 40 are silent,
// but the line at 32 splits them into two quarter rests, both kept by the second note with their
// own bar numbers.
TEST_F(NotationItemsTest, RestBeforeTheFirstNoteAndAfterTheLastOfABar) {
    SetBars(2, 2.0);
    AddNote(8, 24);   // rest {0, 8} before it
    AddNote(40, 48);  // rest {24, 8} of bar 0 and {0, 8} of bar 1 before it
    NotateAll();
    EXPECT_EQ(RestValues(Note(0)), (Values{{5, 0}}));
    EXPECT_EQ(RestBars(Note(0)), (std::vector<uint32_t>{0}));
    EXPECT_EQ(NoteValues(Note(0)), (Values{{6, 0}}));
    EXPECT_EQ(RestValues(Note(1)), (Values{{5, 0}, {5, 0}}));
    EXPECT_EQ(RestBars(Note(1)), (std::vector<uint32_t>{0, 1}));
}

// The rest starts at 8 units, which is 0.5 s in a 2 s bar. A note start 0.2 ms earlier than that
// is enough to refuse it, while an equal or later start accepts it.
TEST_F(NotationItemsTest, RestIsRefusedOnceItsNoteMovedEarlier) {
    SetBars(1, 2.0);
    AddNote(8, 16);
    // Called for its side effect on the shared context; the returned reference is not needed here.
    rhythm_test::ContextForBar(signature_);
    const float t = Note(0).notatedStart;
    struct Case {
        float noteStart;
        bool accepted;
    };
    for (const Case& c : {Case{t - 0.0002f, false}, Case{t, true}, Case{t + 0.5f, true}}) {
        Note(0).notatedStart = c.noteStart;
        // Reset in each round so that the count below shows this case's rest alone.
        Note(0).notationPartCount = 0;
        IRest rest(t, GridSpan{0, 8}, 0, 0, 0);
        EXPECT_EQ(rest.commit(0, 0), c.accepted) << c.noteStart;
        EXPECT_EQ(Note(0).notationPartCount, c.accepted ? 1 : 0);
    }
    // A chord member takes no rests, and a note that is gone fails.
    Note(0).notationPartCount = -1;
    EXPECT_FALSE(IRest(t, GridSpan{0, 8}, 0, 0, 0).commit(0, 0));
    // The track holds only note 0, so index 7 names no note.
    EXPECT_FALSE(IRest(t, GridSpan{0, 8}, 0, 0, 7).commit(0, 0));
}

TEST_F(NotationItemsTest, ChordMembersTakeADeepCopyOfTheLeadersValues) {
    SetBars(2, 2.0);
    const uint32_t leader = AddNote(0, 12);
    const uint32_t member = AddNote(0, 12);
    const uint32_t late = AddNote(12, 16);
    Note(leader).chordLink = 0;
    Note(member).chordLink = 0;
    Note(member).notationPartCount = -1;
    Note(late).chordLink = 0;  // starts at the leader's end: not a member any more
    // Link and count now match those of the real member, so only its start at unit 12 sets this
    // note apart.
    Note(late).notationPartCount = -1;
    // The leader's stored value carries an extra block, as read from a file.
    NotationPart stored{};
    // A dotted quarter is 8 + 4 = 12 units, the length the leader was added with.
    stored.duration = 5;
    stored.dots = 1;
    stored.bar = 0;
    stored.stem = 2;
    stored.tupletNormal = stored.tupletActual = 1;
    stored.extraByteCount = 3;
    stored.extraBytes = static_cast<uint8_t*>(malloc(3));
    std::memcpy(stored.extraBytes, "abc", 3);
    Note(leader).rhythmParts[0] = stored;
    Note(leader).rhythmPartCount = 1;

    // Rebuilt from the stored part and committed again: the leader keeps one
    // copy of the block and the member gets its own.
    BarList_Get()->rebuild();
    BarList_Get()->notateRange(0, 0, 0);
    ASSERT_EQ(Note(leader).rhythmPartCount, 1);
    ASSERT_EQ(Note(member).rhythmPartCount, 1);
    const NotationPart& a = Note(leader).rhythmParts[0];
    const NotationPart& b = Note(member).rhythmParts[0];
    EXPECT_EQ(a.duration, 5);
    EXPECT_EQ(a.dots, 1);
    ASSERT_NE(a.extraBytes, nullptr);
    ASSERT_NE(b.extraBytes, nullptr);
    // Two notes must not own one malloc block, or freeing one note's parts would leave the other
    // with a dangling pointer.
    EXPECT_NE(a.extraBytes, b.extraBytes);
    EXPECT_EQ(std::memcmp(b.extraBytes, "abc", 3), 0);
    EXPECT_EQ(b.duration, a.duration);
    EXPECT_EQ(b.dots, a.dots);
    EXPECT_EQ(Note(late).rhythmPartCount, 0);

    // Re-notated from events, the member's old copy is replaced, not leaked.
    NotateAll();
    EXPECT_EQ(NoteValues(Note(member)), NoteValues(Note(leader)));
    EXPECT_EQ(NoteValues(Note(leader)), (Values{{5, 1}}));
    EXPECT_EQ(Note(late).rhythmPartCount, 0);
}

TEST_F(NotationItemsTest, DebugTextsNameUnknownCodes) {
    SetBars(1, 2.0);
    AddNote(0, 8);
    BarItem item{&Note(0), 0, 1, {}, 0, 0, 1};
    item.part.duration = 8;
    item.part.dots = 4;
    item.part.beam = 1;
    INote note(item);
    std::string text;
    note.toText(text);
    EXPECT_EQ(text,
              "0??8??.??4??"
              "<_ <0,0>  ");

    item.part.duration = 4;
    item.part.dots = 1;
    item.part.beam = 7;
    INote eighth(item);
    // The string still holds the previous text, so toText has to replace its contents and not
    // append.
    eighth.toText(text);
    EXPECT_EQ(text, "008.  _??7?? <0,0>  ");

    // Beam 7 stays in the item, yet the rest's text shows no trace of it, unlike the note's text
    // above.
    item.isNote = 0;
    item.part.duration = 9;
    IRest rest(item);
    rest.toText(text);
    EXPECT_EQ(text, "%??9??# <0,0>  ");
}

TEST_F(NotationItemsTest, TiedNoteTextJoinsItsPartsAndMarksAnOpenEnd) {
    SetBars(2, 2.0);
    AddNote(24, 40);
    NotateAll();
    ASSERT_EQ(NoteBars(Note(0)), (std::vector<uint32_t>{0, 1}));
    std::string text;
    // Item 0 is the rest over units 0 to 24, so the note is item 1. Its text follows the tie into
    // bar 1 and shows both quarters, while the span stays that of bar 0's share.
    BarList_Get()->bars[0]->items[1]->toText(text);
    EXPECT_EQ(text, "004   ^004    <24,8>  ");

    // Built alone, bar 0's item still waits for its continuation.
    BarList_Get()->rebuild();
    MetreTree tree(signature_);
    // Only bar 0 is built, so the text stops after the tie sign with no value behind it.
    BarList_Get()->buildBar(0, tree, 4, 4);
    BarList_Get()->bars[0]->items[1]->toText(text);
    EXPECT_EQ(text, "004   ^ <24,8>  ");
}

// One time signature and the window expected for a tuplet note on its first beat. The window holds
// as many eighths as the actual count, 4 units each, in the time of the normal count: in 6/8 two
// eighths (8 units) fill a beat of 12, in 4/4 three (12 units) fill a beat of 8.
struct WindowCase {
    uint16_t numerator, denominator;
    uint32_t normal, actual;
    int32_t beatUnits, frameUnits;
    uint8_t unit;
};

TEST_F(NotationItemsTest, TupletNotesOpenOneBeatWindows) {
    for (const WindowCase& c : {WindowCase{6, 8, 3, 2, 12, 8, 4}, WindowCase{3, 4, 2, 3, 8, 12, 4},
                                WindowCase{4, 4, 2, 3, 8, 12, 4}}) {
        SetBars(1, 1.5, c.numerator, c.denominator);
        const uint32_t n = AddNote(0, 4, 0, 0, kNoteRhythmMark10);
        auto state = StateOfBar0();
        GridFrame frame;
        ASSERT_TRUE(FrameForEvent(*state, n, 1, frame));
        EXPECT_EQ(frame.tupletNormal, c.normal) << c.numerator;
        EXPECT_EQ(frame.tupletActual, c.actual) << c.numerator;
        EXPECT_EQ(frame.beatUnits, c.beatUnits) << c.numerator;
        EXPECT_EQ(frame.frameUnits, c.frameUnits) << c.numerator;
        EXPECT_EQ(frame.tupletUnit, c.unit) << c.numerator;
        EXPECT_EQ(frame.closed, 0u);
        EXPECT_DOUBLE_EQ(frame.endTime - frame.startTime, 1.5 / BeatsPerBar(signature_));
        Note(n).voice = 1;  // keep the next case's note in a voice of its own
    }
}

// The first note opens the window over beat one, and FrameForEvent returns true only when the
// second needs a new one. An end 0.05 ms past the window still fits; 0.2 ms past it does not.
TEST_F(NotationItemsTest, TupletNoteStaysInItsWindowUpToATenthOfAMillisecond) {
    SetBars(1, 2.0);
    const uint32_t first = AddNote(0, 8.0 / 3, 0, 0, kNoteRhythmMark10);
    const uint32_t second = AddNote(8.0 / 3, 16.0 / 3, 0, 0, kNoteRhythmMark10);
    auto state = StateOfBar0();
    NoteEvent(*state, first, 1);
    const double windowEnd = state->current[0].endTime;
    struct Case {
        double overrun;
        bool newFrame;
    };
    for (const Case& c : {Case{0.00005, false}, Case{0.0002, true}}) {
        Note(second).notatedEnd = static_cast<float>(windowEnd + c.overrun);
        GridFrame frame;
        EXPECT_EQ(FrameForEvent(*state, second, 1, frame), c.newFrame) << c.overrun;
    }
}

// Three notes of 8/3 units fill one beat of 8. Each is written as an eighth of 4 units, and the
// 2:3 ratio brings it back: 4 * 2 / 3 = 8/3. Beam codes run 1, 2, 3 from first to last member, and
// the quarter after them is back at 1:1.
TEST_F(NotationItemsTest, TripletOnBeatOneIsOneTupletGroup) {
    SetBars(1, 2.0);
    for (int i = 0; i < 3; ++i) {
        const double start = i * 8.0 / 3;
        const uint32_t n = AddNote(start, start + 8.0 / 3, 0, 0, kNoteRhythmMark10);
        Note(n).flags |= i == 0 ? kNoteRhythmMark08 : 0;
    }
    AddNote(8, 16);
    NotateAll();
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Note(i).rhythmPartCount, 1) << i;
        const NotationPart& part = Note(i).rhythmParts[0];
        EXPECT_EQ(part.duration, 4) << i;
        EXPECT_EQ(part.tupletNormal, 2) << i;
        EXPECT_EQ(part.tupletActual, 3) << i;
        EXPECT_EQ(part.tupletUnit, 4) << i;
        EXPECT_EQ(part.tupletPosition, i) << i;
        EXPECT_EQ(part.beam, i == 0 ? 1u : i == 1 ? 2u : 3u) << i;
        EXPECT_EQ(Note(i).notationPartCount, 0) << i;
    }
    EXPECT_EQ(NoteValues(Note(3)), (Values{{5, 0}}));
    EXPECT_EQ(Note(3).rhythmParts[0].tupletActual, 1);
}

// The two notes end at 16/3 units and the window at 8, so the rest takes position 2, the third
// place counted from 0, and keeps the tuplet ratio.
TEST_F(NotationItemsTest, TupletWithARestAtItsEndRestsUntilTheWindowEnds) {
    SetBars(1, 2.0);
    AddNote(0, 8.0 / 3, 0, 0, kNoteRhythmMark10);
    AddNote(8.0 / 3, 16.0 / 3, 0, 0, kNoteRhythmMark10);
    const uint32_t next = AddNote(8, 16);
    NotateAll();
    // The window's last third becomes a tuplet eighth rest before the next note.
    ASSERT_EQ(RestValues(Note(next)), (Values{{4, 0}}));
    const NotationPart& rest = Note(next).notationParts[0];
    EXPECT_EQ(rest.tupletActual, 3);
    EXPECT_EQ(rest.tupletPosition, 2u);
}

TEST_F(NotationItemsTest, EndWithoutStartMakesANoteBegunEarlier) {
    SetBars(2, 2.0);
    const uint32_t n = AddNote(24, 44);
    rhythm_test::ContextForBar(signature_);
    BarList& list = *BarList_Get();
    list.rebuild();
    MetreTree tree(signature_);
    // Leaves index 1 free for buildBar to append bar 1.
    list.bars.resize(1);  // bar 1 is built without the bar before
    list.buildBar(1, tree, 4, 4);
    ASSERT_EQ(list.bars.size(), 2u);
    const INotation* first = list.bars[1]->firstItemOf(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isNote());
    // The note covers units 24 to 44, so bar 1 gets its last 44 - 32 = 12 units. It is tied from
    // before but ends inside this bar, hence a start link and no end link.
    EXPECT_TRUE(first->startLink());
    EXPECT_FALSE(first->endLink());
    EXPECT_EQ(first->note(), n);
    EXPECT_EQ(first->span(), (GridSpan{0, 12}));
}

}  // namespace
