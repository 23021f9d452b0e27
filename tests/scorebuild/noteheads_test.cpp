// The notehead and rest writers on note-list fixtures: golden record dumps,
// widths, accidentals, ties, extents, measuring against writing, and the
// array limits.
#include "scorebuild/records/noteheads.h"

#include <gtest/gtest.h>

#include <cstring>

#include "build_fixture.h"
#include "model/globals.h"
#include "scorebuild/build_globals.h"

namespace {

using namespace scorebuild_test;

class Noteheads : public BuildTest {
protected:
    // Places the current note of voice 0 of track 0's upper half once.
    int32_t PlaceOnce(int32_t write, int16_t* accidentals, double* column = nullptr) {
        double right = 0.0;
        return PlaceNoteheads(write ? &page_ : nullptr, state_.get(), 0, 0, 0,
                              column ? column : &right, &furthest_, accidentals, 0, write, 2, 0.0,
                              1.0, 0.0, 0.0, 0.0);
    }
};

TEST_F(Noteheads, MelodyRecordsMatchTheReference) {
    // Dotted quarter and eighth with a flag, a chord, a triplet group, a
    // half tied into the next bar, a rest before the last note, and a
    // stem-down note with an end gap.
    Build(R"(track Melody time 4/4 key 0 tempo 120 bars 3
note 0 0 C4 0 0.75 5.
note 0 0 D4 0.75 1 4
note 0 0 E4,G4,C5 1 1.5 5/down
note 0 0 F4 1.5 1.67 4/t3:2:0:4/beam1
note 0 0 A4 1.67 1.83 4/t3:2:1:4/beam2
note 0 0 B4 1.83 2 4/t3:2:2:4/beam2
note 0 0 D5 2 4 7/down+6/b1/down
note 0 0 G5 5 6 6/down/b2 rests 6/b2
end 0 0 6
)");
    const Progress placed = PlaceVoice(0, 0, 0, 1);
    EXPECT_FALSE(placed.refused);
    EXPECT_EQ(8, placed.notes);
    EXPECT_EQ(1, placed.rests);
    CompareWithGolden(Dump(), "melody.txt");
}

// Stems no notation strip has chosen (stem word 2), one voice on the staff:
// a beam group takes one side for all its values, down when the mean of
// their mean positions lies above the middle line; a value outside a group
// keeps its own.  Each group has a value that alone would point the other way.
TEST_F(Noteheads, BeamGroupsTakeOneStemSide) {
    struct Case {
        const char* name;
        const char* notes;
        int32_t half;
        const char* sides;  // per head in order: 'd' down, 'u' up
    };
    const Case cases[] = {
        {"treble: low group, its B4 up too",
         "note 0 0 C4 0 0.25 4/stem2/beam1\nnote 0 0 E4 0.25 0.5 4/stem2/beam2\n"
         "note 0 0 B4 0.5 0.75 4/stem2/beam3\nnote 0 0 B4 0.75 1.25 5/stem2\n",
         0, "uuud"},
        {"treble: high group, its G4 down too",
         "note 0 0 B4 0 0.25 4/stem2/beam1\nnote 0 0 D5 0.25 0.5 4/stem2/beam2\n"
         "note 0 0 G4 0.5 0.75 4/stem2/beam3\n",
         0, "ddd"},
        {"bass: triplet C3 E3 G3 down",
         "note 1 0 C3 0 0.1667 4/t3:2:0:4/stem2/beam1\n"
         "note 1 0 E3 0.1667 0.3333 4/t3:2:1:4/stem2/beam2\n"
         "note 1 0 G3 0.3333 0.5 4/t3:2:2:4/stem2/beam3\n",
         1, "ddd"},
        {"a chord counts by its mean",
         "note 0 0 C4,E4 0 0.25 4/stem2/beam1\nnote 0 0 C6 0.25 0.5 4/stem2/beam3\n", 0, "ddd"},
        {"two groups side by side",
         "note 0 0 C4 0 0.25 4/stem2/beam1\nnote 0 0 C5 0.25 0.5 4/stem2/beam3\n"
         "note 0 0 A5 0.5 0.75 4/stem2/beam1\nnote 0 0 A4 0.75 1 4/stem2/beam3\n",
         0, "uudd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Build(std::string("track T halves 2 bars 1\n") + c.notes);
        PlaceVoice(0, c.half, 0, 1);
        std::string sides;
        for (int32_t i = 0; i < page_.noteheadCount; ++i)
            sides += page_.noteheads[i].stemDown ? 'd' : 'u';
        EXPECT_EQ(c.sides, sides);
    }
}

TEST_F(Noteheads, ChordWithASecondWidensTheColumn) {
    struct Case {
        const char* notes;
        double advance;
    };
    const Case cases[] = {
        {"note 0 0 C4,E4 0 0.5 5", 3.25},
        {"note 0 0 C4,D4 0 0.5 5", 5.55},
        {"note 0 0 C4,D4 0 0.5 5/small", 3.0},
        {"note 0 0 C4 0 0.5 5/small", 2.0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Build(std::string("track T\n") + c.notes + "\nnote 0 0 C4 1 1.5 5\n");
        int16_t accidentals[32] = {};
        double column = 0.0;
        ASSERT_EQ(1, PlaceOnce(1, accidentals, &column)) << c.notes;
        const double left = 118 * 25.4 / 300;  // the voice's cursor: past minimum x + 2
        EXPECT_DOUBLE_EQ(left + c.advance, furthest_) << c.notes;
        // A quarter's spacing follows (a small note's 1.5 mm) and the flag
        // room does not apply to an unflagged quarter.
        const bool small = std::strstr(c.notes, "small") != nullptr;
        EXPECT_DOUBLE_EQ(left + c.advance + (small ? 1.5 : 2.0), state_->voiceX[0][0][0])
            << c.notes;
        EXPECT_DOUBLE_EQ(left + c.advance, column) << c.notes;
    }
}

TEST_F(Noteheads, AccidentalsFollowTheBarState) {
    // F#4 twice, F4, then F#4 again in the same bar, and once more in the
    // next; in treble F4 lies at 13.
    Build(R"(track T key 0
note 0 0 F#4 0 0.5 5
note 0 0 F#4 0.5 1 5
note 0 0 F4 1 1.5 5
note 0 0 F#4 1.5 2 5
note 0 0 F#4 2 2.5 5/b1
)");
    PlaceVoice(0, 0, 0, 1);
    ASSERT_EQ(5, page_.noteheadCount);
    const auto accidentalOf = [&](int head) {
        const NoteheadRecord& record = page_.noteheads[head];
        return record.attachmentCount > 0 ? record.attachments[0].code : 0;
    };
    EXPECT_EQ(kAttachSharp, accidentalOf(0));
    EXPECT_EQ(0, accidentalOf(1));  // the sharp holds through the bar
    EXPECT_EQ(kAttachNatural, accidentalOf(2));
    EXPECT_EQ(kAttachSharp, accidentalOf(3));
    EXPECT_EQ(kAttachSharp, accidentalOf(4));  // a new bar starts clean
}

TEST_F(Noteheads, SharpAfterADoubleSharpAndFlatAfterADoubleFlat) {
    struct Case {
        const char* pitch;
        int16_t inForce;
        int16_t code;
    };
    const Case cases[] = {
        {"F#4", 2, kAttachNaturalSharp}, {"Bb4", -2, kAttachNaturalFlat}, {"F#4", -1, kAttachSharp},
        {"Bb4", 1, kAttachFlat},         {"F4", 1, kAttachNatural},       {"F4", 0, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Build(std::string("track T\nnote 0 0 ") + c.pitch + " 0 0.5 5\n");
        int16_t accidentals[32] = {};
        const int32_t position = c.pitch[0] == 'F' ? 13 : 16;
        accidentals[position] = c.inForce;
        ASSERT_EQ(1, PlaceOnce(1, accidentals));
        const NoteheadRecord& head = page_.noteheads[0];
        EXPECT_EQ(position, head.position) << c.pitch;
        EXPECT_EQ(c.code, head.attachmentCount ? head.attachments[0].code : 0) << c.pitch;
    }
}

TEST_F(Noteheads, PitchesFarOutsideTheStaffFold) {
    Build(R"(track T
note 0 0 C0 0 0.5 5
note 0 0 C1 0.5 1 5
note 0 0 C9 1 1.5 5
note 0 0 G9 1.5 2 5
)");
    PlaceVoice(0, 0, 0, 1);
    ASSERT_EQ(4, page_.noteheadCount);
    for (int i = 0; i < 4; ++i) {
        const int position = page_.noteheads[i].position;
        EXPECT_TRUE((position >= 1 && position <= 7) || (position >= 25 && position <= 31))
            << i << ": " << position;
    }
    EXPECT_LE(page_.noteheads[0].position, 7);
    EXPECT_GE(page_.noteheads[3].position, 25);
}

TEST_F(Noteheads, TiedPartsGetOneArc) {
    Build(R"(track T
note 0 0 E4 1 3 6+6/b1
note 0 0 E4 3 3.5 5/b1
)");
    PlaceVoice(0, 0, 0, 1);
    ASSERT_EQ(3, page_.noteheadCount);
    ASSERT_EQ(1, page_.arcCount);
    const NoteheadRecord& first = page_.noteheads[0];
    const NoteheadRecord& second = page_.noteheads[1];
    ASSERT_EQ(1, first.attachmentCount);
    EXPECT_EQ(kAttachTieStart, first.attachments[0].code);
    EXPECT_EQ(0, first.attachments[0].value);
    ASSERT_EQ(1, second.attachmentCount);
    EXPECT_EQ(kAttachArcEnd, second.attachments[0].code);
    EXPECT_EQ(0, page_.noteheads[2].attachmentCount);  // a new note: no tie
    const ArcRecord& arc = page_.arcs[0];
    EXPECT_EQ(first.x2, arc.x1);
    EXPECT_EQ(second.x1, arc.x2);
    EXPECT_EQ(first.y1, arc.y1);
    EXPECT_EQ(64, arc.height);
    EXPECT_EQ(0, arc.slope & 0x80);  // stem up, one voice: above
}

TEST_F(Noteheads, ExtentsOfPositionsNineteenAndThirteen) {
    // In treble E5 lies at 19, F4 at 13.
    Build(R"(track T
note 0 0 E5 0 0.5 5
note 0 0 F4 0.5 1 5
)");
    PlaceVoice(0, 0, 0, 0);
    const StaffExtentList& above = state_->aboveExtents[0][0];
    const StaffExtentList& below = state_->belowExtents[0][0];
    // Staff space 18 px at 6 mm; a quarter's stem is 3 spaces.
    ASSERT_EQ(1, above.count);
    EXPECT_EQ(54, above.entries[0].extent);
    EXPECT_EQ(0, below.count);  // 13 with the stem up reaches nothing below
}

TEST_F(Noteheads, WholeBarRestIn68SpacesByTheBar) {
    Build(R"(track T time 6/8
note 0 0 C5 3 3.5 5/b1 rests 7/beam1/b0
)");
    const double factor = 1.5;
    PlaceVoice(0, 0, 0, 1, factor);
    ASSERT_EQ(1, page_.symbolCount);
    const SymbolRecord& rest = page_.symbols[0];
    EXPECT_EQ(64 + 7, rest.type);
    EXPECT_EQ(0, rest.value);
    // The note after the rest starts where the rest's spacing ended.
    const double restEnd = 118 * 25.4 / 300 + 3.25 + 6 * factor;
    EXPECT_EQ(LayoutXToPixels(restEnd), page_.noteheads[0].x1);
}

TEST_F(Noteheads, BarRestsAndHiddenRests) {
    Build("track T\n");
    double cursor = 0.0;
    double right = 0.0;
    ASSERT_EQ(1, PlaceRestSymbol(&page_, state_.get(), &cursor, &right, nullptr, 0, 0, 1, nullptr,
                                 3, true, 1, 5, 2, 10.0, 1.0, 0, 0, 0));
    const SymbolRecord& barRest = page_.symbols[0];
    EXPECT_EQ(kSymbolWholeOrBarRest, barRest.type);
    EXPECT_EQ(3, barRest.value);
    EXPECT_EQ(1, barRest.voice);
    EXPECT_EQ(5, barRest.flag);
    EXPECT_DOUBLE_EQ(12.0 + 20.0, right);
    EXPECT_DOUBLE_EQ(12.0 + 3.0, cursor);  // stays at the start, plus the trailing gap

    NotationPart hidden{};
    hidden.duration = 3;
    hidden.tupletActual = hidden.tupletNormal = 1;
    hidden.flag = 1;
    hidden.stem = 2;
    double furthest = 0.0;
    cursor = 0.0;
    ASSERT_EQ(1, PlaceRestSymbol(&page_, state_.get(), &cursor, &right, &furthest, 0, 0, 0, &hidden,
                                 0, false, 1, 0, 2, 0.0, 1.0, 0, 0, 0));
    EXPECT_EQ(64 + 3, page_.symbols[1].type);
    EXPECT_FLOAT_EQ(-1.0f, page_.symbols[1].extraValue);
    EXPECT_DOUBLE_EQ(2.0 + 3.25 + 0.25, right);  // a 16th rest widens by 0.25 mm
    EXPECT_DOUBLE_EQ(0.0, furthest);             // a rest not drawn leaves it
    EXPECT_EQ(1, PlaceRestSymbol(&page_, state_.get(), &cursor, &right, nullptr, 0, 0, 0, nullptr,
                                 0, false, 1, 0, 2, 0.0, 1.0, 0, 0, 0));
    EXPECT_EQ(2, page_.symbolCount);  // neither a part nor bar rests: nothing
}

TEST_F(Noteheads, MeasuringMovesEverythingAsWritingDoes) {
    const char* text = R"(track T halves 2 key -3
note 0 0 Eb4,G4 0 0.5 5
note 0 0 Ab4 0.5 1.5 6/beam1
note 1 0 C3 0.5 2 6.
note 0 0 B4 1.5 2 4/t3:2:0:4+4/t3:2:2:4
note 1 1 E2 2 2.5 5/down rests 5
end 0 0 4
)";
    Build(text);
    std::unique_ptr<PageLayoutState> measured = std::make_unique<PageLayoutState>(*state_);
    std::unique_ptr<PageLayoutState> original = std::make_unique<PageLayoutState>(*state_);
    std::swap(state_, measured);
    for (int half = 0; half < 2; ++half)
        for (int voice = 0; voice < 2; ++voice) PlaceVoice(0, half, voice, 0);
    EXPECT_EQ(0, page_.noteheadCount);
    EXPECT_EQ(0, page_.symbolCount);
    std::swap(state_, measured);
    const double measuredFurthest = furthest_;
    furthest_ = 0.0;
    for (int half = 0; half < 2; ++half)
        for (int voice = 0; voice < 2; ++voice) PlaceVoice(0, half, voice, 1);
    EXPECT_GT(page_.noteheadCount, 0);
    EXPECT_EQ(measuredFurthest, furthest_);
    EXPECT_EQ(0, std::memcmp(measured->voiceX, state_->voiceX, sizeof state_->voiceX));
    EXPECT_EQ(0, std::memcmp(measured->noteCursor, state_->noteCursor, sizeof state_->noteCursor));
    for (int half = 0; half < 2; ++half) {
        EXPECT_EQ(measured->aboveExtents[0][half].count, state_->aboveExtents[0][half].count);
        EXPECT_EQ(measured->belowExtents[0][half].count, state_->belowExtents[0][half].count);
        for (int e = 0; e < state_->aboveExtents[0][half].count; ++e)
            EXPECT_EQ(measured->aboveExtents[0][half].entries[e].extent,
                      state_->aboveExtents[0][half].entries[e].extent);
    }
    EXPECT_NE(0, std::memcmp(original->voiceX, state_->voiceX, sizeof state_->voiceX));
}

TEST_F(Noteheads, FullNoteheadArrayRefusesWholeChordsAndSetsTheFlag) {
    Build(R"(track T
note 0 0 C4,E4 0 0.5 5
note 0 0 G4 0.5 1 5
note 0 0 A4 1 1.5 5
)");
    page_.noteheadCount = kNoteheadLimit - 1;
    std::memset(&page_.noteheads[kNoteheadLimit], 0x5A, sizeof(NoteheadRecord));
    int16_t accidentals[32] = {};
    EXPECT_EQ(0, PlaceOnce(1, accidentals));  // two heads, one place left
    EXPECT_EQ(kNoteheadLimit - 1, page_.noteheadCount);
    EXPECT_EQ(1, page_.overflow);
    state_->noteCursor[0][0][0] = 2;
    EXPECT_EQ(1, PlaceOnce(1, accidentals));
    EXPECT_EQ(kNoteheadLimit, page_.noteheadCount);
    state_->noteCursor[0][0][0] = 3;
    EXPECT_EQ(0, PlaceOnce(1, accidentals));
    EXPECT_EQ(kNoteheadLimit, page_.noteheadCount);
    // Nothing went into the spare entries.
    NoteheadRecord untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(0, std::memcmp(&untouched, &page_.noteheads[kNoteheadLimit], sizeof untouched));
}

TEST_F(Noteheads, FullSymbolArrayRefusesRests) {
    Build("track T\n");
    page_.symbolCount = kSymbolLimit;
    double cursor = 0.0;
    double right = 0.0;
    EXPECT_EQ(0, PlaceRestSymbol(&page_, state_.get(), &cursor, &right, nullptr, 0, 0, 0, nullptr,
                                 1, false, 1, 0, 2, 0.0, 1.0, 0, 0, 0));
    EXPECT_EQ(kSymbolLimit, page_.symbolCount);
    EXPECT_EQ(1, page_.overflow);
}

TEST_F(Noteheads, HiddenStaffHalfIsSkippedInMode2AndShownInMode0) {
    Build("track T\nnote 0 0 C4 0 0.5 5\n");
    state_->partHidden[0][0] = 1;
    int16_t accidentals[32] = {};
    double right = 0.0;
    EXPECT_EQ(0, PlaceNoteheads(&page_, state_.get(), 0, 0, 0, &right, &furthest_, accidentals, 0,
                                1, 2, 0.0, 1.0, 0, 0, 0));
    EXPECT_EQ(0, page_.noteheadCount);
    EXPECT_EQ(1, PlaceNoteheads(&page_, state_.get(), 0, 0, 0, &right, &furthest_, accidentals, 0,
                                1, 0, 0.0, 1.0, 0, 0, 0));
    EXPECT_EQ(0, state_->partHidden[0][0]);
    EXPECT_EQ(1, page_.noteheadCount);
}

TEST_F(Noteheads, ChordNotesAndNextNoteOfVoice) {
    Build(R"(track T halves 2
note 0 0 C4,E4 0 0.5 5
note 1 0 C3 0 1 6
note 0 1 G4 0 0.5 5
note 0 0 D4 0.5 1 5
)");
    EXPECT_EQ((std::vector<int32_t>{0, 1}), CollectChordNotes(0, 0, 0));
    EXPECT_EQ((std::vector<int32_t>{2}), CollectChordNotes(0, 1, 2));
    EXPECT_EQ(0, NextNoteOfVoice(-1, 0, 0, 0));
    EXPECT_EQ(4, NextNoteOfVoice(0, 0, 0, 0));  // chord members have no rest parts computed
    EXPECT_EQ(3, NextNoteOfVoice(0, 0, 0, 1));
    EXPECT_EQ(5, NextNoteOfVoice(4, 0, 0, 0));  // none: the count
}

}  // namespace
