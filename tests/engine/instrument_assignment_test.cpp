// Assigning instruments to selected notes, and the note colours.
#include "engine/instrument_assignment.h"

#include <gtest/gtest.h>

#include "engine/recognition_fixture.h"
#include "model/selection.h"
#include "trackview/track_undo.h"
#include "trackview/undo_note_list.h"

namespace {

using engine_test::Hz;
using engine_test::kFlute;
using engine_test::kPiano;
using engine_test::kViolin;
using engine_test::MakeNote;

class InstrumentAssignment : public engine_test::RecognitionTest {
protected:
    void SetUp() override {
        RecognitionTest::SetUp();
        g_instrumentAssignCount = 0;
        g_tracks[0].frameCount = 1000;  // the undo step needs frames
        ResetUndoRing();
    }
    // The step stored last, with the selection it kept.
    static const UndoSlot& LastUndoStep() {
        return g_undoSlots[(g_undoIndex + kUndoSlots - 1) % kUndoSlots];
    }
    uint32_t AddPlainNote(float start, uint8_t pitch = 67) {
        NoteContour* contour = MakeNote(
            10, [pitch](int32_t) { return Hz(pitch); }, [](int32_t) { return 1.0; }, {100, 50});
        contour->candidates[0] = {kPiano, 4, 0, 0.6f};
        contour->candidates[1] = {kViolin, 3, 0, 0.5f};
        return AddNote(start, start + 0.1f, pitch, contour);
    }
    static void Select(std::initializer_list<uint32_t> notes) {
        ClearNoteSelection();
        for (const uint32_t n : notes) SelectNote(static_cast<int32_t>(n));
    }
};

TEST_F(InstrumentAssignment, SelectedNotesMoveToANewInstrumentTrack) {
    // Track 0 (no instrument) is current; a violin track follows it.  Flute
    // comes before violin in the instrument order, so its track is made at 1.
    for (int i = 0; i < 4; ++i) AddPlainNote(0.5f * i);
    ASSERT_EQ(MVAddTrack(1, 1, FALSE, TRUE), 1);
    g_tracks[1].instrumentId = kViolin;
    Select({0, 2, 3});
    AssignInstrumentToSelection(kFlute);

    EXPECT_EQ(g_undoCount, 1);
    EXPECT_EQ(LastUndoStep().selectedNoteCount, 3u);
    EXPECT_EQ(LastUndoStep().currentTrack, 0);
    ASSERT_EQ(g_trackCount, 3u);
    EXPECT_EQ(g_currentTrack, 1);
    EXPECT_EQ(g_tracks[1].instrumentId, kFlute);
    EXPECT_EQ(std::u16string(g_tracks[1].name), u"Flute");
    EXPECT_EQ(g_tracks[2].instrumentId, kViolin);
    const NoteList& moved = g_tracks[1].noteLists[0];
    ASSERT_EQ(moved.count, 3u);
    EXPECT_EQ(g_selectedNoteCount, 3u);
    for (uint32_t n = 0; n < moved.count; ++n) {
        const InstrumentCandidate* list = moved.notes[n].chord[0].contour->candidates;
        EXPECT_EQ(list[0].instrumentId, kFlute);
        EXPECT_EQ(list[0].score, 1.0f);
        EXPECT_EQ(list[0].grade, 4);  // grade and later entries are kept
        EXPECT_EQ(list[1].instrumentId, kViolin);
        EXPECT_TRUE(IsNoteSelected(-1, static_cast<int32_t>(n)));
    }
    EXPECT_EQ(g_tracks[0].noteLists[0].count, 1u);
    // Two tracks existed: not counted for the reminder.
    EXPECT_EQ(g_instrumentAssignCount, 0);
}

TEST_F(InstrumentAssignment, NotesJoinTheTrackThatCarriesTheInstrument) {
    for (int i = 0; i < 2; ++i) AddPlainNote(0.5f * i);
    ASSERT_EQ(MVAddTrack(1, 1, FALSE, TRUE), 1);
    g_tracks[1].instrumentId = kViolin;
    ASSERT_TRUE(MVAddNote(1, 0));  // one note on the violin track
    InitNoteRecord(&g_tracks[1].noteLists[0].notes[0], 1);
    Select({1});
    AssignInstrumentToSelection(kViolin);
    // The step was stored from track 0 with its one selected note.
    EXPECT_EQ(g_undoCount, 1);
    EXPECT_EQ(LastUndoStep().selectedNoteCount, 1u);
    EXPECT_EQ(LastUndoStep().currentTrack, 0);
    EXPECT_EQ(g_trackCount, 2u);
    EXPECT_EQ(g_currentTrack, 1);
    EXPECT_EQ(g_tracks[1].noteLists[0].count, 2u);
}

TEST_F(InstrumentAssignment, AudioNoteTracksKeepTheirNotes) {
    g_tracks[0].flags = kTrackAudioNotes;
    for (int i = 0; i < 3; ++i) AddPlainNote(0.5f * i);
    Select({0, 1, 2});
    SetTrackInstrumentFlag(kFlute);
    AssignInstrumentToSelection(kFlute);
    EXPECT_EQ(g_trackCount, 1u);
    EXPECT_FALSE(TestTrackInstrumentFlag(kFlute));  // switched back on
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(Contour(n)->candidates[0].instrumentId, kFlute);
    EXPECT_EQ(g_instrumentAssignCount, 3);  // one track: counted per note

    // "Unset" labels the notes as empty and draws them neutral.
    Select({1});
    AssignInstrumentToSelection(0);
    EXPECT_EQ(Contour(1)->candidates[0].instrumentId, kNoInstrument);
    EXPECT_EQ(ContourDisplayColour(Contour(1)), 0x404040u);
    EXPECT_EQ(Contour(0)->candidates[0].instrumentId, kFlute);
}

TEST_F(InstrumentAssignment, NoSelectionStillStoresAnUndoStepAndSwitchesTrack) {
    AddPlainNote(0.0f);
    ClearNoteSelection();
    AssignInstrumentToSelection(kFlute);
    EXPECT_EQ(g_undoCount, 1);
    EXPECT_EQ(LastUndoStep().selectedNoteCount, 0u);
    EXPECT_EQ(Contour(0)->candidates[0].instrumentId, kPiano);
    ASSERT_EQ(g_trackCount, 2u);
    EXPECT_EQ(g_tracks[g_currentTrack].instrumentId, kFlute);
}

TEST_F(InstrumentAssignment, FlaggedNotesAreListedAgain) {
    for (int i = 0; i < 3; ++i) AddPlainNote(0.5f * i);
    ClearNoteSelection();
    Note(0).flags |= kNoteSelected;
    Note(2).flags |= kNoteSelected;
    ReselectFlaggedNotes();
    EXPECT_TRUE(IsNoteSelected(-1, 0));
    EXPECT_FALSE(IsNoteSelected(-1, 1));
    EXPECT_TRUE(IsNoteSelected(-1, 2));
}

// --- Colours ----------------------------------------------------------------

TEST_F(InstrumentAssignment, InstrumentColours) {
    const std::pair<uint32_t, COLORREF> table[] = {
        {0, 0x404040},  {1, 0xBAFFFF},  {2, 0xBAFFFF},  {3, 0xFF80FF},   {5, 0xFFE1BA},
        {6, 0xFF8080},  {8, 0xFF705D},  {9, 0xAAB3FF},  {10, 0xAACFFF},  {11, 0x4040FF},
        {12, 0x5D5AFF}, {13, 0xC9FFBA}, {15, 0xFF705D}, {16, 0xC9FFBA},  {17, 0x64FF5D},
        {18, 0xFFFFFF}, {20, 0xFFFFFF}, {21, 0x404040}, {600, 0x404040}, {kNoInstrument, 0x404040},
    };
    for (const auto& [id, colour] : table) EXPECT_EQ(InstrumentColour(id), colour) << id;
    SetTrackInstrumentFlag(kFlute);
    EXPECT_EQ(InstrumentColour(kFlute), 0x202020u);
}

TEST_F(InstrumentAssignment, DisplayColourFollowsTheScore) {
    struct Case {
        uint16_t id;
        float score;
        bool unsetOff;
        COLORREF colour;
    };
    // Flute 0xAAB3FF: bytes 0xFF, 0xB3, 0xAA.
    const Case cases[] = {
        {kFlute, 0.1f, false, 0x2A2C40},  // floor 64/255: 170, 179, 255 -> 42, 44, 64
        {kFlute, 0.0f, false, 0x2A2C40},
        {kFlute, 0.1f, true, 0x151620},   // floor 32/255 while Unset is off
        {kFlute, 0.9f, false, 0xAAB3FF},  // 0.8 x 1.2 x 1.111 > 1
        {kFlute, 0.5f, false, 0x5A5F87},  // 0.5333333 (float): 90, 95, 135
        {kNoInstrument, 1.0f, false, 0x404040},
    };
    NoteContour* contour = NewContourRecord();
    for (const Case& c : cases) {
        ClearAllTrackInstrumentFlags();
        if (c.unsetOff) SetTrackInstrumentFlag(0);
        contour->candidates[0] = {c.id, 5, 0, c.score};
        EXPECT_EQ(ContourDisplayColour(contour), c.colour) << c.id << " " << c.score;
    }
    ClearAllTrackInstrumentFlags();
    SetTrackInstrumentFlag(kFlute);
    contour->candidates[0] = {kFlute, 5, 0, 1.0f};
    EXPECT_EQ(ContourDisplayColour(contour), 0x202020u);
    EXPECT_EQ(ContourDisplayColour(nullptr), 0x404040u);
    FreeContour(contour);
}

TEST_F(InstrumentAssignment, TimbreColourOfAFrame) {
    // Four equal harmonics of 200 Hz: 3/4 of the level in harmonics 2 to 4
    // (blue 191); spread 1.25 of f1 squared around the centroid (green 15).
    NoteContour* four = MakeNote(
        10, [](int32_t) { return 200.0; }, [](int32_t) { return 1.0; }, {100, 100, 100, 100});
    const COLORREF colour = TimbreColourAtFrame(four, 3);
    EXPECT_EQ((colour >> 16) & 0xFF, 191u);
    EXPECT_EQ((colour >> 8) & 0xFF, 15u);
    // Harmonics above 12, and above 4 kHz those above the fourth, do not
    // count: a lone fundamental has no spread.
    NoteContour* pure = MakeNote(
        10, [](int32_t) { return 900.0; }, [](int32_t) { return 1.0; }, {100, 0, 0, 0, 100});
    EXPECT_EQ(TimbreColourAtFrame(pure, 3) & 0xFFFF00, 0u);
    std::vector<double> thirteen(13, 0.0);
    thirteen[0] = thirteen[12] = 100;
    NoteContour* wide = MakeNote(
        10, [](int32_t) { return 100.0; }, [](int32_t) { return 1.0; }, thirteen);
    EXPECT_EQ(TimbreColourAtFrame(wide, 3) & 0xFFFF00, 0u);
    // Red rises as the energy moves up the mel bands.
    NoteContour* low = MakeNote(
        10, [](int32_t) { return 150.0; }, [](int32_t) { return 1.0; }, {1000});
    NoteContour* high = MakeNote(
        10, [](int32_t) { return 3000.0; }, [](int32_t) { return 1.0; }, {1000});
    EXPECT_LT(TimbreColourAtFrame(low, 3) & 0xFF, TimbreColourAtFrame(high, 3) & 0xFF);

    // Outside the contour, silent frames, steady contours.
    EXPECT_EQ(TimbreColourAtFrame(four, 10), 0xFFFFFFu);
    EXPECT_EQ(TimbreColourAtFrame(four, -1), 0xFFFFFFu);
    EXPECT_EQ(TimbreColourAtFrame(nullptr, 0), 0xFFFFFFu);
    NoteContour* silent = MakeNote(
        10, [](int32_t) { return 200.0; }, [](int32_t) { return 0.0; }, {100, 100});
    EXPECT_EQ(TimbreColourAtFrame(silent, 3), 0u);
    four->flags |= kContourSteady;
    EXPECT_EQ(TimbreColourAtFrame(four, 3), 0u);
    for (NoteContour* contour : {four, pure, wide, low, high, silent}) FreeContour(contour);
}

}  // namespace
