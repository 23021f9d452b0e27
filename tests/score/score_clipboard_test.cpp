// The score clipboard, the replacement classes and the in-place commands on
// the selection.
#include "score/edit/score_clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.h"
#include "edit_checks.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"

namespace score_clipboard_test {

using score_test::Bytes;
using score_test::Join;
using score_test::Note;
using score_test::OffsetOf;
using score_test::Stream;

const Bytes kClef = {0x09, 0x00};
const Bytes kBar = {0x00};
const Bytes kSystemEnd = {0x80};
// 0x88 closes a page and 0x90 the whole stream, so this pair ends a one-page stream. On its own it
// serves as an empty slot 0, ahead of the staves in slot 1 and up.
const Bytes kPageEnd = {0x88, 0x90};

// Being of the same kind is not enough to allow a replacement: a tuplet or a fingering is refused
// even against its own twin. The order of the arguments matters too, since a repeat ending and a
// lyric give true one way round and false the other.
TEST(CanReplaceElement, FollowsTheReplacementClasses) {
    // No fixture prepares the globals for this test, so it sets the format of its bytes itself
    // before the first comparison.
    g_scoreFormatVersion = 5;
    // The low three bits of the first byte give an element's kind: 0x30 and 0x00 both give 0 for a
    // bar line, 0x23 and the table's 0x1B both give 3 for a time signature. Slur, tie and tuplet
    // share kind 6 and differ in the bits above, where 0x8E, 0x96 and 0x86 give 17, 18 and 16.
    const Bytes bar = {0x30}, clef = {0x39, 0}, key = {0x1A}, time = {0x23, 0x05};
    const Bytes note = Note(5, 16), rest = {0x55, 0x00};
    const Bytes slur = {0x8E, 0, 0, 0, 0x88}, tie = {0x96, 1, 0, 0x40, 0x0A},
                tuplet = {0x86, 32, 0, 3, 15};
    const Bytes title = score_test::TextItem(5, {0, 0, 0, 0}, u"T"),
                subtitle = score_test::TextItem(25, {0, 0, 0, 0}, u"S"),
                pageNumber = score_test::TextItem(20, {0, 0, 0, 0}, u"2");
    const Bytes lyric = score_test::TextItem(1, {0, 0}, u"la"),
                chordItem = score_test::TextItem(14, {0, 7, 2, 0, 0, 0, 0});
    const Bytes crescendo = score_test::TextItem(18, {0, 0, 5, 30, 0, 5, 1}),
                diminuendo = score_test::TextItem(19, {0, 0, 5, 30, 0, 5, 1});
    const Bytes fingering = score_test::TextItem(15, {1, 0, 0, 0, 0}),
                ending = score_test::TextItem(12, {0, 5, 1}, u"1.");
    struct Case {
        const char* name;
        Bytes a, b;
        bool expected;
    };
    const Case cases[] = {
        {"bar lines", bar, {0x00}, true},
        {"bar line and clef", bar, clef, false},
        {"time signatures", time, {0x1B, 0x05}, true},
        {"time signature and key", time, key, false},
        {"clef and note", clef, note, true},
        {"rest and key", rest, key, true},
        {"note and time signature", note, time, false},
        {"slurs", slur, slur, true},
        {"slur and tie", slur, tie, false},
        {"tuplets", tuplet, tuplet, false},
        {"title and subtitle", title, subtitle, true},
        {"title and page number", title, pageNumber, true},
        {"title and lyric", title, lyric, false},
        {"hairpins", crescendo, diminuendo, true},
        {"hairpin and lyric", crescendo, lyric, false},
        {"lyric and chord symbol", lyric, chordItem, true},
        {"repeat ending and lyric", ending, lyric, true},
        {"lyric and repeat ending", lyric, ending, false},
        {"fingering and fingering", fingering, fingering, false},
        {"lyric and note", lyric, note, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanReplaceElement(c.a.data(), c.b.data()), c.expected) << c.name;
}

class ScoreClipboard : public score_test::CommandPage {};

// Only notes and rests of the first entry's row are copied, with their
// offsets from the group's corner.
TEST_F(ScoreClipboard, CopyFromTwoStavesKeepsTheFirstEntrysRow) {
    const Bytes a = Note(5, 16), b = Note(5, 18), c = Note(5, 20);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd}),
           Join({kClef, c, kBar, kSystemEnd, kPageEnd})});
    // The order of this list counts. Note b comes first and fixes the row, so c in slot 2 is
    // dropped, and the clef is dropped for being neither note nor rest. That leaves b and then a,
    // in list order and not in stream order.
    SelectList({Object(1, b), Object(2, c), Object(1, a), Object(1, kClef)});
    EXPECT_EQ(CopyToScoreClipboard(), 2);
    ASSERT_EQ(g_scoreClipboardCount, 2);
    EXPECT_EQ(Bytes(g_scoreClipboard[0], g_scoreClipboard[0] + 6), b);
    EXPECT_EQ(Bytes(g_scoreClipboard[1], g_scoreClipboard[1] + 6), a);
    EXPECT_EQ(g_scoreClipboardSource[0], Object(1, b));
    const ScoreObjectRef& first = g_objectTable[Object(1, a)];
    const ScoreObjectRef& second = g_objectTable[Object(1, b)];
    // Note a is the leftmost of the two, so the group's corner lies at its x1 and its offset is 0.
    // It was selected after b, which is why the zero is at index 1.
    EXPECT_EQ(g_scoreClipboardOffsets[1].x, 0);
    EXPECT_EQ(g_scoreClipboardOffsets[0].x, second.x1 - first.x1);
}

TEST_F(ScoreClipboard, CopyOfAChordKeepsItsSelectedHeads) {
    const Bytes chord = {0x1C, 5 << 2, 0, 0, 0, 14, 16, 18};
    Build({kPageEnd, Join({kClef, chord, kBar, kSystemEnd, kPageEnd})});
    Select(Object(1, chord));
    // Flags 0 and 2 pick the heads 14 and 18. The number of heads sits above the three kind bits,
    // so the copy's first byte goes from 0x1C (3 heads) to 0x14 (2 heads) and its length from 8
    // bytes to 5 + 2 = 7.
    g_headSelection[0] = g_headSelection[2] = 1;
    EXPECT_EQ(CopyToScoreClipboard(), 1);
    ASSERT_EQ(g_scoreClipboardCount, 1);
    EXPECT_EQ(Bytes(g_scoreClipboard[0], g_scoreClipboard[0] + 7),
              (Bytes{0x14, 5 << 2, 0, 0, 0, 14, 18}));
}

TEST_F(ScoreClipboard, CopyWithNothingSelectedKeepsTheClipboard) {
    const Bytes a = Note(5, 16);
    Build({kPageEnd, Join({kClef, a, kBar, kSystemEnd, kPageEnd})});
    Select(Object(1, a));
    ASSERT_EQ(CopyToScoreClipboard(), 1);
    ClearSelection();
    // The return value counts what this call copied, not what the clipboard holds, so it is 0 here
    // while the earlier note stays ready to paste.
    EXPECT_EQ(CopyToScoreClipboard(), 0);
    EXPECT_EQ(g_scoreClipboardCount, 1);
}

// A title pasted onto a subtitle replaces its text and style and keeps
// where it stands; onto its own source it arms placement.
TEST_F(ScoreClipboard, ATitlePastedOntoASubtitleKeepsItsPosition) {
    const Bytes title = score_test::TextItem(5, {200, 0, 100, 0}, u"Op"),
                subtitle = score_test::TextItem(25, {50, 1, 20, 1}, u"Sub");
    Build({Join({title, subtitle, kPageEnd}),
           Join({kClef, Note(5, 16), kBar, kSystemEnd, kPageEnd})});
    Select(Object(0, title));
    ASSERT_EQ(CopyToScoreClipboard(), 1);
    // Undo starts empty here, so the single step expected at the end can come only from the two
    // pastes.
    ResetScoreUndo();

    Select(Object(0, title));
    // Both pastes return 1, so the result does not tell a replacement from an armed placement. The
    // flags and the unchanged stream do.
    EXPECT_EQ(PasteScoreClipboard(), 1);
    EXPECT_EQ(g_placementArmed, 1);
    EXPECT_EQ(g_pastePlacement, 1);
    EXPECT_EQ(Stream(0), Join({title, subtitle, kPageEnd}));

    g_placementArmed = g_pastePlacement = 0;
    Select(Object(0, subtitle));
    EXPECT_EQ(PasteScoreClipboard(), 1);
    // The kind 5 and the text come from the copied title, while the four position bytes 50, 1, 20,
    // 1 are those of the subtitle it replaced.
    EXPECT_EQ(Stream(0), Join({title, score_test::TextItem(5, {50, 1, 20, 1}, u"Op"), kPageEnd}));
    EXPECT_EQ(g_placementArmed, 0);
    EXPECT_EQ(g_scoreUndoCount, 1);
    EXPECT_EQ(g_scoreUndoSaved, 0);
}

TEST_F(ScoreClipboard, ALyricPastedOntoANoteIsAttachedToIt) {
    const Bytes a = Note(5, 16), b = Note(5, 18), lyric = score_test::TextItem(1, {0, 0x87}, u"la");
    Build({kPageEnd, Join({kClef, a, lyric, b, kBar, kSystemEnd, kPageEnd})});
    Select(Object(1, lyric));
    ASSERT_EQ(CopyToScoreClipboard(), 1);
    Select(Object(1, b));
    EXPECT_EQ(PasteScoreClipboard(), 1);
    // An attached lyric follows its note in the stream, so the pasted one must start right behind
    // b's six bytes.
    EXPECT_EQ(OffsetOf(Stream(1), lyric, 1), OffsetOf(Stream(1), b) + 6);
    EXPECT_EQ(g_pastePlacement, 0);
    score_test::ExpectTablesInStep();
}

TEST_F(ScoreClipboard, SeveralCopiesArmPlacement) {
    const Bytes a = Note(5, 16), b = Note(5, 18);
    Build({kPageEnd, Join({kClef, a, b, kBar, kSystemEnd, kPageEnd})});
    SelectList({Object(1, a), Object(1, b)});
    ASSERT_EQ(CopyToScoreClipboard(), 2);
    // Keypad entry is switched on beforehand to show that arming placement turns it off and blocks
    // further keypad inserts.
    g_keypadEntry = 1;
    EXPECT_EQ(PasteScoreClipboard(), 1);
    EXPECT_EQ(g_placementArmed, 1);
    EXPECT_EQ(g_pastePlacement, 1);
    EXPECT_EQ(g_keypadEntry, 0);
    EXPECT_EQ(g_keypadInsertAllowed, 0);
    // With several copies, the first one in the clipboard becomes the object to insert.
    EXPECT_EQ(Bytes(g_insertObject, g_insertObject + 6), a);
    // This global outlives the test body, so it is set back to 1 for whatever runs next.
    g_keypadInsertAllowed = 1;
}

TEST_F(ScoreClipboard, AnEmptyClipboardPastesNothing) {
    Build({kPageEnd, Join({kClef, Note(5, 16), kBar, kSystemEnd, kPageEnd})});
    Select(Object(1, kClef));
    // Nothing is copied in this test, so it relies on the fixture to begin with an empty
    // clipboard.
    EXPECT_EQ(PasteScoreClipboard(), 0);
    EXPECT_EQ(g_placementArmed, 0);
}

// ---- In-place commands

TEST_F(ScoreClipboard, MoveAcrossStaffStepsTheCrossStaffField) {
    struct Case {
        int field, direction, expected;
    };
    // Field 0 is the note's own staff, 1 the staff on the -1 side and 2 the one on the +1 side. A
    // step away from home stops there, and a step back returns to 0, so 2 with -1 gives 0 and not
    // 1. The value 3 stays as it is in both directions.
    const Case cases[] = {
        {0, -1, 1}, {1, -1, 1}, {2, -1, 0}, {0, 1, 2}, {2, 1, 2}, {1, 1, 0}, {3, -1, 3}, {3, 1, 3},
    };
    for (const Case& c : cases) {
        Bytes note = Note(5, 16);
        note[2] = static_cast<uint8_t>(c.field << 3);
        Build({kPageEnd, Join({kClef, note, kBar, kSystemEnd, kPageEnd})});
        ResetScoreUndo();
        g_scoreUndoSaved = 0;
        Select(Object(1, note));
        MoveSelectionAcrossStaff(c.direction);
        const Bytes after = Stream(1);
        // The field is in bits 3 and 4 of the note's third byte. The two clef bytes come first, so
        // note[2] is found at after[4].
        EXPECT_EQ((after[4] >> 3) & 3, c.expected) << c.field << " " << c.direction;
        const bool changed = c.expected != c.field;
        EXPECT_EQ(g_scoreUndoCount, changed ? 1 : 0) << c.field << " " << c.direction;
    }
}

TEST_F(ScoreClipboard, HideOrShowRestsFlipsOrdinaryRestsOnly) {
    const Bytes rest = {0x55, 0x00}, multirest = {0x3D, 0x00};
    Build({kPageEnd, Join({kClef, rest, kBar, multirest, kSystemEnd, kPageEnd})});
    SelectList({Object(1, rest), Object(1, multirest)});
    ToggleRestsHidden();
    // Bit 0x20 of a rest's second byte hides it. The multirest is selected as well but keeps its
    // bytes through both calls.
    EXPECT_EQ(Stream(1), Join({kClef, {0x55, 0x20}, kBar, multirest, kSystemEnd, kPageEnd}));
    ToggleRestsHidden();
    EXPECT_EQ(Stream(1), Join({kClef, rest, kBar, multirest, kSystemEnd, kPageEnd}));
}

// Two equal quarters drawn at one moment (the second marked as moved aside)
// merge into one chord; a quarter and an eighth stay apart.
TEST_F(ScoreClipboard, EqualNotesAtOneMomentMergeIntoAChord) {
    Bytes upper = Note(5, 20);
    upper[1] |= 1;
    Build({kPageEnd, Join({kClef, Note(5, 16), upper, kBar, kSystemEnd, kPageEnd})});
    Select(Object(1, Note(5, 16)));
    MergeEqualNotesIntoChord();
    // The merged first byte counts two heads, 0x14 instead of 0x0C, and the moved-aside bit of the
    // upper note is gone. The selection moves to the new chord, since the note it pointed at no
    // longer exists by itself.
    EXPECT_EQ(Stream(1),
              Join({kClef, {0x14, 5 << 2, 0, 0, 0, 16, 20}, kBar, kSystemEnd, kPageEnd}));
    EXPECT_EQ(g_selectedObject, Object(1, Bytes{0x14, 5 << 2, 0, 0, 0, 16, 20}));
    score_test::ExpectTablesInStep();

    Bytes eighth = Note(4, 20);
    eighth[1] |= 1;
    const Bytes apart = Join({kClef, Note(5, 16), eighth, kBar, kSystemEnd, kPageEnd});
    Build({kPageEnd, apart});
    Select(Object(1, Note(5, 16)));
    MergeEqualNotesIntoChord();
    EXPECT_EQ(Stream(1), apart);
}

TEST_F(ScoreClipboard, SplittingSelectedHeadsLeavesTheRestInANewChord) {
    const Bytes chord = {0x1C, 5 << 2, 0, 0, 0, 14, 16, 18};
    Build({kPageEnd, Join({kClef, chord, kBar, kSystemEnd, kPageEnd})});
    const int32_t object = Object(1, chord);
    Select(object);
    g_headSelection[1] = 1;
    g_currentVoice = 1;
    ASSERT_TRUE(SplitSelectedHeads());
    g_currentVoice = 0;
    // The old chord is still whole at this point, with the unselected heads 14 and 18 in a new
    // chord behind it. The picked head 16 waits in g_insertObject, and g_replaceLength is the old
    // chord's length, 5 + 3 = 8 bytes. Byte 4 of the waiting note is 0x20 under current voice 1,
    // where the chord had 0.
    EXPECT_EQ(Stream(1),
              Join({kClef, chord, {0x14, 5 << 2, 0, 0, 0, 14, 18}, kBar, kSystemEnd, kPageEnd}));
    EXPECT_EQ(g_selectedObject, object);
    EXPECT_EQ(Bytes(g_insertObject, g_insertObject + 6), (Bytes{0x0C, 5 << 2, 0, 0, 0x20, 16}));
    EXPECT_EQ(g_replaceLength, 8);
    score_test::ExpectTablesInStep();

    Select(object);
    // With all heads picked there would be none left for the second chord, so the split is
    // refused.
    for (auto& flag : g_headSelection) flag = 1;
    EXPECT_FALSE(SplitSelectedHeads()) << "all heads selected";
}

}  // namespace score_clipboard_test
