// The insertion commands: the bytes each builds, how the built object
// reaches the staff streams (inserted, attached to a chord, armed), tuplets
// and the keypad's tools.
#include "score/edit/insert_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/keypad_table.h"
#include "app/score_dialogs.h"
#include "command_fixture.h"
#include "edit_checks.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "score/score_session.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"

namespace insert_commands_test {

using score_test::Bytes;
using score_test::Join;
using score_test::Note;
using score_test::OffsetOf;
using score_test::Stream;

const Bytes kClef = {0x09, 0x00};
const Bytes kKey = {0x1A};
const Bytes kTime44 = {0x23, 0x05};
const Bytes kBar = {0x00};
const Bytes kSystemEnd = {0x80};
const Bytes kPageEnd = {0x88, 0x90};
// The second argument differs between the notes of a bar, so that Object and OffsetOf, which look
// for the bytes, can tell one chord from another.
const Bytes kEighth = Note(4, 16);
const Bytes kQuarter = Note(5, 18);

class InsertCommands : public score_test::CommandPage {
protected:
    // One staff: clef, key, 4/4, four eighths, a quarter, a bar line.
    void BuildStaff(const Bytes& bar) {
        // Slot 0 holds just the page end, which makes the staff stream 1. Its offsets recur in the
        // tests: clef 0, key 2, time signature 3, first element of the bar 5.
        Build({kPageEnd, Join({kClef, kKey, kTime44, bar, kBar, kSystemEnd, kPageEnd})});
    }
    void BuildStaff() {
        BuildStaff(Join({kEighth, Note(4, 17), Note(4, 18), Note(4, 19), kQuarter}));
    }
};

// With nothing selected each builder leaves its element in its build buffer
// and arms placement.
TEST_F(InsertCommands, BuildersWriteTheirBytesAndArmWithoutASelection) {
    // Nothing is selected after BuildStaff, so each command can only leave its object waiting for
    // placement.
    BuildStaff();
    struct Case {
        const char* name;
        std::function<void()> run;
        Bytes bytes;
        int32_t length = 0;  // the element's length when more than bytes
    };
    const Case cases[] = {
        {"seven flats", [] { InsertKeySignature(0); }, {0x72}},
        {"no key", [] { InsertKeySignature(7); }, {0x02}},
        {"seven sharps", [] { InsertKeySignature(14); }, {0x7A}},
        {"one-bar rest", [] { InsertMultiBarRest(1); }, {0x1D, 0x00}},
        {"17 bars in voice 1",
         [] {
             // The builder reads the voice from this global: 17 bars give 1 in the low six bits
             // and voice 1 adds 0x40, hence 0x41. It goes back to 0 at once, or the 1023 bars of
             // the next case would carry voice bits too.
             g_currentVoice = 1;
             InsertMultiBarRest(17);
             g_currentVoice = 0;
         },
         {0x1D, 0x41}},
        {"1023 bars", [] { InsertMultiBarRest(1023); }, {0xFD, 0x3F}},
        {"final barline", [] { InsertBarline(2); }, {0x38}},
        {"double repeat", [] { InsertBarline(6); }, {0x20}},
        {"bass clef", [] { InsertClef(3); }, {57, 0}},
        {"treble fifteen above", [] { InsertClef(4); }, {0x09, 0x04}},
        {"percussion clef", [] { InsertClef(16); }, {81, 0}},
        {"repeat ending", [] { InsertLineObject(4); }, score_test::TextItem(12, {0, 30, 1}, u"1.")},
        {"slur below", [] { InsertLineObject(3); }, {0x8E, 0, 0, 0, 0x08}},
        {"crescendo header", [] { InsertLineObject(0); }, {0x97, 7, 0}, 10},
        {"lower mordent", [] { InsertRepeatMark(213); }, {0xE6, 0, 0, 2, 0}},
        {"engage pedal", [] { InsertRepeatMark(208); }, {0xD6, 0, 0, 0, 0}},
        {"D.S. al coda", [] { InsertRepeatMark(225); },
         score_test::TextItem(10, {0, 0}, u"D.S. al coda")},
        {"expression", [] { InsertStyledText(0); },
         score_test::TextItem(21, {0, 0x87}, u"Expression")},
        {"tempo", [] { InsertStyledText(2); }, score_test::TextItem(23, {0, 0x05}, u"Tempo")},
        {"rehearsal mark", [] { InsertStyledText(256); },
         score_test::TextItem(4, {0, 0x05}, u"Rehearsal Mark")},
        {"subtitle", [] { InsertPageText(6); },
         score_test::TextItem(25, {0, 0, 0, 0}, u"Subtitle")},
        {"copyright", [] { InsertPageText(9); },
         score_test::TextItem(8, {0, 0, 0, 0}, u"Copyright")},
        {"chord symbol", [] { InsertChordSymbol(); },
         score_test::TextItem(14, {0, 7, 2, 0, 0, 0, 0})},
        {"fingering", [] { InsertFingering(); }, score_test::TextItem(15, {1, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        // Both are cleared before each case, so that an earlier builder's result cannot pass for
        // this one's.
        g_placementArmed = 0;
        g_insertObject = nullptr;
        c.run();
        ASSERT_NE(g_insertObject, nullptr) << c.name;
        // Compares only as many bytes as the case lists. For the crescendo these are the first
        // three of ten, and the separate length covers the rest.
        EXPECT_EQ(Bytes(g_insertObject, g_insertObject + c.bytes.size()), c.bytes) << c.name;
        EXPECT_EQ(ScoreElementLength(g_insertObject),
                  c.length ? c.length : static_cast<int32_t>(c.bytes.size()))
            << c.name;
        EXPECT_EQ(g_placementArmed, 1) << c.name;
    }
    // The repeat ending of version 5 is ten bytes.
    InsertLineObject(4);
    // Three header bytes, three fields and two characters of two bytes each.
    EXPECT_EQ(ScoreElementLength(g_insertObject), 10);
}

TEST_F(InsertCommands, TheChordDiagramIsACMajorShape) {
    BuildStaff();
    InsertChordDiagram();
    ASSERT_EQ(g_insertObject, g_insertItemBuffer);
    EXPECT_EQ(g_insertObject[0], 0x77);
    ChordDiagram diagram{};
    ASSERT_TRUE(DecodeChordDiagram(g_insertObject, &diagram));
    EXPECT_EQ(diagram.firstFret, 0);
    // The frets of the open C major shape from the lowest string up, with 7 on the string that is
    // not played.
    EXPECT_EQ(Bytes(diagram.strings, diagram.strings + 6), (Bytes{7, 3, 2, 0, 1, 0}));
}

// A count the element cannot hold would spill into the voice bits.
TEST_F(InsertCommands, AMultirestCountOutsideTheElementBeepsAndBuildsNothing) {
    BuildStaff();
    // A valid count first, so the buffer holds known bytes that a refused count must leave alone.
    InsertMultiBarRest(5);
    const Bytes before(g_insertRestBuffer, g_insertRestBuffer + 2);
    // The count has ten bits. For 1024 the part kept in the second byte would be 1024 >> 4 = 64,
    // which is already the lowest voice bit.
    for (int bars : {0, 1024, 5000, -3}) {
        g_placementArmed = 0;
        const int beeps = platform::testing::BeepCount();
        InsertMultiBarRest(bars);
        EXPECT_EQ(platform::testing::BeepCount(), beeps + 1) << bars;
        EXPECT_EQ(Bytes(g_insertRestBuffer, g_insertRestBuffer + 2), before) << bars;
        EXPECT_EQ(g_placementArmed, 0) << bars;
    }
}

TEST_F(InsertCommands, OutOfRangeTypesLeaveTheirBuffers) {
    BuildStaff();
    // Unknown barline and clef types differ from a negative key: they leave the buffer as it is,
    // but its earlier content is still used. The negative key stops before placement is armed.
    InsertBarline(1);
    InsertBarline(9);
    EXPECT_EQ(g_insertBarlineBuffer[0], 0x30) << "the buffer is inserted as it was";
    InsertClef(0);
    InsertClef(17);
    EXPECT_EQ(Bytes(g_insertClefBuffer, g_insertClefBuffer + 2), (Bytes{9, 0}));
    // Puts a known key in the buffer and disarms placement, so that any effect of the negative
    // index would show.
    g_insertKeyBuffer[0] = 0x1A;
    g_placementArmed = 0;
    InsertKeySignature(-1);
    EXPECT_EQ(g_insertKeyBuffer[0], 0x1A);
    EXPECT_EQ(g_placementArmed, 0) << "a negative key does nothing";
}

// A key signature onto a selected key replaces it; onto a bar line (another
// replacement class) it only arms placement.
TEST_F(InsertCommands, AKeyReplacesTheSelectedKeyAndArmsOnABarLine) {
    BuildStaff();
    // The bar line cannot be exchanged for a key, so the stream stays the same and the key waits
    // for placement. With the old key selected, the same command edits the stream at once and arms
    // nothing.
    Select(Object(1, kBar));
    const Bytes before = Stream(1);
    InsertKeySignature(9);
    EXPECT_EQ(Stream(1), before);
    EXPECT_EQ(g_placementArmed, 1);
    EXPECT_EQ(g_selectedObject, -1) << "placement of a key drops the selection";

    g_placementArmed = 0;
    Select(Object(1, kKey));
    InsertKeySignature(9);  // two sharps
    EXPECT_EQ(g_placementArmed, 0);
    EXPECT_EQ(OffsetOf(Stream(1), kKey), -1);
    // Index 9 is two above the empty key, so the byte is 2 << 4 | 8 | 2 = 0x2A. It takes the old
    // key's place right after the two-byte clef.
    EXPECT_EQ(OffsetOf(Stream(1), Bytes{0x2A}), 2);
    EXPECT_EQ(g_replaceSelected, 0);
    score_test::ExpectTablesInStep();
}

// Every selected element of the same kind is replaced under one undo state.
TEST_F(InsertCommands, AClefReplacesEveryClefOfAMultiSelectionUnderOneUndoState) {
    Build({kPageEnd, Join({kClef, kKey, kEighth, kBar, kSystemEnd, kPageEnd}),
           Join({kClef, kKey, kEighth, kBar, kSystemEnd, kPageEnd})});
    ResetScoreUndo();
    // The two clefs stand in different staves and the key is there to be passed over. All three
    // are selected again afterwards, although two of them were rewritten.
    SelectList({Object(1, kClef), Object(2, kClef), Object(1, kKey)});
    InsertClef(3);
    const Bytes bass = {57, 0};
    EXPECT_EQ(OffsetOf(Stream(1), bass), 0);
    EXPECT_EQ(OffsetOf(Stream(2), bass), 0);
    EXPECT_EQ(OffsetOf(Stream(1), kKey), 2) << "a key is of another kind and stays";
    EXPECT_EQ(g_scoreUndoCount, 1);
    EXPECT_EQ(g_selectionCount, 3) << "the selection is restored";
    EXPECT_EQ(g_replaceSelected, 0);
}

// Texts attached to a chord follow it and open their dialog; marks that start
// at the chord go before it.
TEST_F(InsertCommands, BuiltObjectsAttachToTheSelectedChord) {
    // The side and the dialog are separate columns because one does not follow from the other: the
    // fingering goes before the chord and yet opens a dialog. A dialog of 0 means that none may
    // open.
    struct Case {
        const char* name;
        std::function<void()> run;
        bool before;
        uint8_t firstByte;
        int dialog;
    };
    const Case cases[] = {
        {"lyric", [] { InsertStyledText(3); }, false, 0x0F, kTextDialog},
        {"chord symbol", [] { InsertChordSymbol(); }, false, 0x77, kChordSymbolDialog},
        {"fingering", [] { InsertFingering(); }, true, 0x7F, kFingeringDialog},
        {"crescendo", [] { InsertLineObject(0); }, true, 0x97, 0},
        {"turn", [] { InsertRepeatMark(214); }, true, 0xE6, 0},
    };
    for (const Case& c : cases) {
        BuildStaff();
        // Drops the dialogs recorded for the previous case, since the check below compares the
        // whole list.
        ForgetDialogs();
        const int32_t chord = Object(1, kQuarter);
        Select(chord);
        c.run();
        const Bytes stream = Stream(1);
        const int32_t at = OffsetOf(stream, kQuarter);
        ASSERT_GE(at, 0) << c.name;
        // The new element sits right before or right after the chord.
        int32_t newAt = -1;
        // Steps by element length and looks only at first bytes, because the same value may also
        // occur inside another element.
        for (int32_t offset = 0; offset < static_cast<int32_t>(stream.size());) {
            const int32_t size = ScoreElementLength(&stream[offset]);
            if (stream[offset] == c.firstByte) newAt = offset;
            offset += size;
        }
        ASSERT_GE(newAt, 0) << c.name;
        if (c.before)
            EXPECT_EQ(newAt + ScoreElementLength(&stream[newAt]), at) << c.name;
        else
            EXPECT_EQ(newAt, at + static_cast<int32_t>(kQuarter.size())) << c.name;
        if (c.dialog)
            EXPECT_EQ(DialogsOpened(), std::vector<int>{c.dialog}) << c.name;
        else
            EXPECT_TRUE(DialogsOpened().empty()) << c.name;
        EXPECT_EQ(g_placementArmed, 0) << c.name;
        score_test::ExpectTablesInStep();
    }
}

// The attached hairpin takes its default coordinates.
TEST_F(InsertCommands, AnAttachedHairpinTakesItsDefaultCoordinates) {
    BuildStaff();
    Select(Object(1, kQuarter));
    InsertLineObject(1);
    // The second and third bytes hold the length, 7, which with the three header bytes makes ten.
    // The seven bytes after them are the defaults, filled in because no mouse position supplies
    // them.
    EXPECT_NE(OffsetOf(Stream(1), Bytes{0x9F, 7, 0, 0, 0, 5, 30, 0, 5, 1}), -1);
}

// A slur over the selected chords spans their durations in their voice.
TEST_F(InsertCommands, ASlurSpansTheSelectedChordsOfItsVoice) {
    // The quarter in voice 1 stands between the two selected eighths but adds nothing: the span is
    // 16 + 16 = 32 units. Counting it would give 64.
    const Bytes second = Note(4, 17), otherVoice = Note(5, 10, 1);
    BuildStaff(Join({kEighth, otherVoice, second, kQuarter}));
    SelectList({Object(1, kEighth), Object(1, second)});
    InsertLineObject(2);
    const Bytes slur = {0x8E, 32, 0x00, 0, 0x88};  // two eighths, voice 0
    const int32_t at = OffsetOf(Stream(1), slur);
    ASSERT_NE(at, -1);
    EXPECT_EQ(at + 5, OffsetOf(Stream(1), kEighth)) << "written before the first chord";
    // The span was written only to the inserted copy; a span left in the buffer would carry over
    // into the next slur.
    EXPECT_EQ(Bytes(g_insertSymbolBuffer, g_insertSymbolBuffer + 5), (Bytes{0x8E, 0, 0, 0, 0x88}))
        << "the next slur starts from the template";
    EXPECT_EQ(g_selectionCount, 2);
    score_test::ExpectTablesInStep();
}

// A page text placed with the mouse goes to the end of slot 0's page.
TEST_F(InsertCommands, APageTextIsPlacedBeforeTheLastPageMark) {
    BuildStaff();
    InsertPageText(5);
    // PlacePageTextAt puts down the object that the command armed, so arming is a precondition
    // here.
    ASSERT_EQ(g_placementArmed, 1);
    g_staffSpace = 24;
    ASSERT_TRUE(PlacePageTextAt(300, 100));
    const Bytes slot0 = Stream(0);
    // Three header bytes, four fields, five characters of "Title" at two bytes each, and the two
    // closing page bytes.
    ASSERT_EQ(slot0.size(), 3u + 4 + 10 + 2);
    EXPECT_EQ(slot0[0], 0x2F);
    EXPECT_EQ(Bytes(slot0.end() - 2, slot0.end()), kPageEnd);
    EXPECT_EQ(ElementOf(g_selectedObject)[0], 0x2F);
    EXPECT_EQ(DialogsOpened(), std::vector<int>{kTextDialog});
    score_test::ExpectTablesInStep();
}

// ---- Tuplets

TEST_F(InsertCommands, ATripletFromAnEighthSpansTwoEighths) {
    BuildStaff();
    Select(Object(1, kEighth));
    SplitNoteIntoTwo(3, true, 0);
    // An eighth is 16 units. Three of them make 48, which the tuplet fits into the time of two,
    // 32. The fourth byte holds the count 3, with bit 7 set because the second argument is true.
    const Bytes triplet = {0x86, 32, 0x00, 0x83, 15};
    const int32_t at = OffsetOf(Stream(1), triplet);
    ASSERT_NE(at, -1);
    EXPECT_EQ(at + 5, OffsetOf(Stream(1), kEighth));
    score_test::ExpectTablesInStep();
}

TEST_F(InsertCommands, ATupletOfTwoTakesThreeOfItsNotes) {
    BuildStaff();
    Select(Object(1, kEighth));
    SplitNoteIntoTwo(2, false, 0);
    // A count that is a power of two stretches instead: two eighths are 32 units and take the time
    // of three, 48. The bar has four eighths in a row, so there is room. Without the bracket
    // argument the count byte is plain 2.
    EXPECT_NE(OffsetOf(Stream(1), Bytes{0x86, 48, 0x00, 0x02, 15}), -1);
}

TEST_F(InsertCommands, TupletRefusalsShowTheirMessageAndChangeNothing) {
    struct Case {
        const char* name;
        Bytes bar;
        Bytes selected;
        int parts, normal;
        std::u16string message;
    };
    // A whole note is 128 units, so the oversize case asks for a span of 32640 where 14 bits hold
    // at most 16383.
    const Bytes whole = Note(7, 16);
    const Case cases[] = {
        {"nested", Join({{0x86, 32, 0, 3, 15}, kEighth, Note(4, 17), Note(4, 18)}), Note(4, 17), 3,
         0, u"Sorry, you cannot nest tuplets."},
        {"no room", Join({kQuarter, Note(4, 17), kEighth}), kEighth, 3, 0,
         u"This will not fit at this position."},
        // 2 x 128 units x 255 / 2 passes the 14 bits of the span.
        {"oversize span", Join({whole, Note(7, 17)}), whole, 2, 255,
         u"This will not fit at this position."},
    };
    for (const Case& c : cases) {
        BuildStaff(c.bar);
        // In the nested case the second eighth lies inside the 32 units of the tuplet written
        // before the first. In the case without room the last eighth has only its own 16 units
        // before the bar line, while a triplet needs 32.
        Select(Object(1, c.selected));
        const Bytes before = Stream(1);
        const size_t boxes = platform::testing::MessageBoxes().size();
        SplitNoteIntoTwo(c.parts, false, c.normal);
        EXPECT_EQ(Stream(1), before) << c.name;
        const auto shown = platform::testing::MessageBoxes();
        ASSERT_EQ(shown.size(), boxes + 1) << c.name;
        EXPECT_EQ(shown.back().text, c.message) << c.name;
    }
}

TEST_F(InsertCommands, TupletRefusalsInAMultiSelectionAreSilent) {
    BuildStaff(Join({kQuarter, Note(4, 17), kEighth}));
    // Neither note has room for five: the eighth would need 64 units and has 16, the quarter would
    // need 128 and has 64. So two refusals occur and still no box is shown.
    SelectList({Object(1, kEighth), Object(1, kQuarter)});
    const size_t boxes = platform::testing::MessageBoxes().size();
    SplitNoteIntoTwo(5, false, 0);
    EXPECT_EQ(platform::testing::MessageBoxes().size(), boxes);
}

// ---- Keypad tools

TEST_F(InsertCommands, KeypadToolsRewriteTheSelectedChord) {
    // The expected bytes show the chord's layout: the duration code sits in bits 2 to 4 of the
    // second byte with the dots above it, then come two bytes of articulations, one of flags, and
    // the head. The first 16 is the duration 4 << 2, the last one the head. Cases that run twice
    // check that the same tool takes its mark off again.
    struct Case {
        const char* name;
        KeypadToolEntry tool;
        int times;
        Bytes after;
    };
    const Case cases[] = {
        {"quarter", {kToolDuration, 5}, 1, {0x0C, 5 << 2, 0, 0, 0, 16}},
        {"double dot", {kToolDots, 2}, 1, {0x0C, 4 << 2 | 0x80, 0, 0, 0, 16}},
        {"accent", {kToolArticulation, 0}, 1, {0x0C, 16, 0, 0x01, 0, 16}},
        {"accent twice", {kToolArticulation, 0}, 2, {0x0C, 16, 0, 0, 0, 16}},
        {"staccato", {kToolArticulationGroup, 5}, 1, {0x0C, 16, 0xA0, 0, 0, 16}},
        {"staccato twice", {kToolArticulationGroup, 5}, 2, {0x0C, 16, 0, 0, 0, 16}},
        {"sharp", {kToolAccidental, 2}, 1, {0x0C, 16, 0, 0, 0, 16 | 0x40}},
        {"cross heads", {kToolCrossHead, 0}, 1, {0x0C, 16, 0, 0, 0x01, 16}},
        {"flip stem", {kToolFlipStem, 0}, 1, {0x0C, 16, 0, 0, 0x20, 16}},
        {"beam", {kToolBeam, 3}, 1, {0x0C, 16, 0, 0, 0xC0, 16}},
        {"flag toggle", {kToolFlagToggle, 0}, 1, {0x0C, 16, 0, 0x80, 0x04, 16}},
        {"rest", {kToolRest, 0}, 1, {0x45, 0x00}},
        {"bar rest", {kToolBarRest, 0}, 1, {0x1D, 0x00}},
    };
    for (const Case& c : cases) {
        BuildStaff();
        // The tool is written into the table under an arbitrary key, so the cases do not depend on
        // what the keypad layout has there.
        g_keypadKeyTable[17] = c.tool;
        const int32_t chord = Object(1, kEighth);
        for (int i = 0; i < c.times; ++i) {
            Select(chord);
            ChangeSelectedDurations(17);
        }
        // The object number stays valid even where the six-byte chord becomes a two-byte rest,
        // because the new element takes the same place in the stream.
        EXPECT_EQ(ElementOf(chord), c.after) << c.name;
        EXPECT_EQ(g_selectedObject, chord) << c.name;
        EXPECT_EQ(g_scoreIsSaved, 0) << c.name;
    }
}

TEST_F(InsertCommands, TheRestToolMakesANoteOfARestAndTheTieToolTogglesATie) {
    const Bytes rest = {0x45, 0x00};
    BuildStaff(Join({rest, kQuarter}));
    g_keypadKeyTable[12] = {kToolRest, 0};
    g_currentVoice = 1;
    Select(Object(1, rest));
    ChangeSelectedDurations(12);
    // The duration code 4 moves from the upper half of 0x45 to 4 << 2. The voice comes from
    // g_currentVoice, which puts 1 << 3 in the flag byte.
    EXPECT_EQ(OffsetOf(Stream(1), Bytes{0x0C, 4 << 2, 0, 0, 0x20 | 1 << 3, 16}), 5);
    g_currentVoice = 0;

    g_keypadKeyTable[13] = {kToolTie, 0};
    Select(Object(1, kQuarter));
    ChangeSelectedDurations(13);
    const Bytes tie = {0x96, 1, 0, 0x40, 0x0A};
    ASSERT_NE(OffsetOf(Stream(1), tie), -1);
    EXPECT_EQ(OffsetOf(Stream(1), tie) + 5, OffsetOf(Stream(1), kQuarter));
    score_test::ExpectTablesInStep();
    // The tie now stands before the quarter, so the chord is looked up and selected afresh. The
    // second press then removes the tie.
    Select(Object(1, kQuarter));
    ChangeSelectedDurations(13);
    EXPECT_EQ(OffsetOf(Stream(1), tie), -1);
    score_test::ExpectTablesInStep();
}

TEST_F(InsertCommands, KeypadKeysWithoutAToolDoNothing) {
    BuildStaff();
    Select(Object(1, kEighth));
    const Bytes before = Stream(1);
    // The first layout's clearing and layout-switching places have no tool.
    for (int key : {0, 7, 11, kKeypadKeys, -1}) {
        ChangeSelectedDurations(key);
        EXPECT_EQ(Stream(1), before) << key;
    }
}

TEST_F(InsertCommands, AKeypadToolWorksThroughAMultiSelectionAndClearsIt) {
    BuildStaff();
    SelectList({Object(1, kEighth), Object(1, kQuarter)});
    g_keypadKeyTable[17] = {kToolDuration, 3};
    // Starts the count of undo states at zero, so the single state found below covers both chords.
    ResetScoreUndo();
    ChangeSelectedDurations(17);
    EXPECT_EQ(OffsetOf(Stream(1), Note(3, 16)), 5);
    EXPECT_NE(OffsetOf(Stream(1), Note(3, 18)), -1);
    EXPECT_EQ(g_scoreUndoCount, 1);
    // Unlike a single chord, which stays selected after a tool, a multi-selection ends with
    // nothing selected.
    EXPECT_EQ(g_selectionCount, 0);
    EXPECT_EQ(g_selectedObject, -1);
}

}  // namespace insert_commands_test
