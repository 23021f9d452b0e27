#include "rhythm/groups/note_groups.h"

#include <gtest/gtest.h>

#include <vector>

#include "rhythm/groups/track_fixture.h"

namespace rhythm_test {
namespace {

class NoteGroups : public TrackFixture {
protected:
    // A group of the given notes, linked as a chord.
    NoteGroup Group(std::vector<int32_t> members) {
        NoteGroup g;
        for (int32_t m : members) g.add(m);
        return g;
    }
    // The groups of a container as member lists, in container order.
    static std::vector<std::vector<int32_t>> Members(const NoteGroupSet& container) {
        std::vector<std::vector<int32_t>> lists;
        for (const NoteGroup* g : container)
            lists.emplace_back(g->members.begin(), g->members.end());
        return lists;
    }
    // Links notes 1.. to note 0, as the chord pass does for one chord.
    void LinkAllTo0() {
        for (size_t i = 0; i < notes_.size(); ++i) Note(i).chordLink = 0;
    }
};

TEST_F(NoteGroups, AddLetsTheLowestIndexLead) {
    SetNotes({{0, 1, 60}, {0.1f, 0.9f, 64}, {0.05f, 1.2f, 67}});
    NoteGroup g;
    g.add(2);
    g.add(1);
    EXPECT_EQ(1.0f, Note(2).chordLink);
    EXPECT_EQ(-1, Note(2).notationPartCount);
    g.add(0);  // a new lowest index takes over every member
    EXPECT_EQ((std::vector<float>{0, 0, 0}), Links());
    EXPECT_EQ(0, Note(0).notationPartCount);
    EXPECT_EQ(-1, Note(1).notationPartCount);
    EXPECT_EQ(0.1f, g.start);
    EXPECT_EQ(0.9f, g.end);
    EXPECT_EQ(64, g.pitch);  // (60 + 64 + 67) / 3 = 63.67
    EXPECT_EQ(std::make_pair(2, 0), g.pitchExtremes());

    g.setEnd(0.5f);
    EXPECT_EQ(0.5f, Note(2).notatedEnd);
    g.markUnplaceable();
    EXPECT_EQ(254, Note(1).voice);
    EXPECT_EQ(0, Note(1).rhythmPartCount);
}

TEST_F(NoteGroups, ConflictAndCrossing) {
    // 4/4 with 2-second bars: a 32nd less 5 ms is 0.0575 s, a quarter beat 0.125 s.
    struct Case {
        NoteSpec a, b;
        bool conflict;
    };
    const Case cases[] = {
        {{0, 0.05f, 60}, {0.05f, 1, 62}, true},   // starts within a 32nd, no overlap
        {{0, 0.5f, 60}, {0.45f, 1, 62}, false},   // overlap below a quarter beat
        {{0, 0.5f, 60}, {0.3f, 1, 62}, true},     // overlap of 0.2 s
        {{0, 0.5f, 60}, {0.5f, 1, 62}, false},    // touching
        {{0, 0.5f, 60}, {0.2f, 0.3f, 62}, true},  // a short note: half of it decides
    };
    for (const Case& c : cases) {
        SetNotes({c.a, c.b});
        EXPECT_EQ(c.conflict, GroupsConflict(Group({0}), Group({1}), 2.0f)) << c.b.start;
    }

    // A note of b between two notes of a crosses it.
    SetNotes({{0, 1, 60}, {0, 1, 67}, {0.3f, 1, 64}, {0.3f, 1, 70}});
    const NoteGroup chord = Group({0, 1});
    EXPECT_TRUE(GroupsCross(chord, Group({2}), 2.0f));
    EXPECT_FALSE(GroupsCross(chord, Group({3}), 2.0f));
}

TEST_F(NoteGroups, SomePolyphonyCutsChordsIntoPairs) {
    const InstrumentProfile some = MakeInstrumentProfile(1, 1, nullptr, 0);
    ASSERT_EQ(2, some.splitMode);
    struct Case {
        std::vector<uint8_t> pitches;
        std::vector<std::vector<int32_t>> groups;
    };
    const Case cases[] = {
        // A group is full at two; 55 + 12 is not below the mean 64 of {64}.
        {{72, 67, 64, 55}, {{0, 1}, {2, 3}}},
        // 58 + 12 = 70 is below 72: a new group.
        {{72, 58}, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        std::vector<NoteSpec> specs;
        for (uint8_t p : c.pitches) specs.push_back({0, 1, p});
        SetNotes(specs);
        LinkAllTo0();
        NoteGroupSet container;
        BuildNoteGroups(container, noteSet_.begin(), noteSet_.end(), some);
        EXPECT_EQ(c.groups, Members(container));
        for (const NoteGroup* g : container)
            EXPECT_EQ(static_cast<float>(*g->members.begin()), Note(*g->members.begin()).chordLink);
        ClearNoteGroups(container);
    }
}

TEST_F(NoteGroups, BuilderRecordsStartBarsAndGathersLinkedNotes) {
    SetBars(3, 2.0f);
    SetNotes({{0.5f, 1, 60}, {0.5f, 1, 64}, {2.5f, 3, 62}, {4.0f, 5, 65}, {9, 10, 60}});
    Note(1).chordLink = 0;
    Note(2).notationPartCount = -1;
    NoteGroupSet container;
    BuildNoteGroups(container, noteSet_.begin(), noteSet_.end(),
                    MakeInstrumentProfile(1, 2, nullptr, 0));
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{0, 1}, {2}, {3}, {4}}), Members(container));
    std::vector<uint32_t> bars;
    for (const NoteRecord& note : notes_) bars.push_back(note.rhythmParts[0].bar);
    // A start past the last bar stays in the last bar.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 2, 2}), bars);
    EXPECT_EQ((std::vector<int>{255, 255, 255, 255, 255}), Voices());
    ClearNoteGroups(container);
}

TEST_F(NoteGroups, LayersOfSingleNotes) {
    SetBars(4, 2.0f);
    const InstrumentProfile none = MakeInstrumentProfile(1, 0, nullptr, 0);
    SetNotes({{0, 0.5f, 60}, {0.5f, 1, 62}, {1, 2, 64}});
    EXPECT_EQ(1u, LayerNoteGroups(noteSet_, noteSet_.begin(), noteSet_.end(), none, {4, 4}));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Voices());

    // A small overlap is no conflict: the first note is cut to the second's start.
    SetNotes({{0, 0.55f, 60}, {0.5f, 1, 62}});
    EXPECT_EQ(1u, LayerNoteGroups(noteSet_, noteSet_.begin(), noteSet_.end(), none, {4, 4}));
    EXPECT_EQ(0.5f, Note(0).notatedEnd);

    // A real overlap takes a second layer.
    SetNotes({{0, 1, 60}, {0.5f, 1.5f, 64}});
    EXPECT_EQ(2u, LayerNoteGroups(noteSet_, noteSet_.begin(), noteSet_.end(), none, {4, 4}));
    EXPECT_EQ((std::vector<int>{0, 1}), Voices());
    EXPECT_EQ(1.0f, Note(0).notatedEnd);

    NoteSet empty;
    EXPECT_EQ(0u, LayerNoteGroups(empty, empty.begin(), empty.end(), none, {4, 4}));
}

TEST_F(NoteGroups, GrandStaffSplitDefaultForCloseChords) {
    SetBars(2, 2.0f);
    const uint8_t grand[] = {12, 11};
    const InstrumentProfile piano = MakeInstrumentProfile(1, 2, grand, 2);
    ASSERT_EQ(0, piano.splitMode);
    struct Case {
        uint8_t low, high;
        uint32_t layers;
    };
    // 60/62: split by default; 48/50 (both low and close): kept whole.
    for (const Case& c : {Case{60, 62, 2}, Case{48, 50, 1}, Case{60, 60, 2}}) {
        SetNotes({{0, 1, c.low}, {0, 1, c.high}});
        LinkAllTo0();
        EXPECT_EQ(c.layers,
                  LayerNoteGroups(noteSet_, noteSet_.begin(), noteSet_.end(), piano, {4, 4}))
            << +c.low;
        if (c.layers == 2) {
            EXPECT_NE(Note(0).voice, Note(1).voice);
        }
    }
}

TEST_F(NoteGroups, SamePitchChordAgainstAHeldLayerIsDividedCleanly) {
    // A held note on layer 0, then a unison chord that conflicts with it: the
    // chord is divided over free layers and no layer keeps a temporary group.
    SetBars(2, 2.0f);
    const InstrumentProfile some = MakeInstrumentProfile(1, 1, nullptr, 0);
    SetNotes({{0, 2, 48}, {0.5f, 1.5f, 64}, {0.5f, 1.5f, 64}, {1.5f, 2, 66}});
    Note(2).chordLink = 1;
    const uint32_t layers =
        LayerNoteGroups(noteSet_, noteSet_.begin(), noteSet_.end(), some, {4, 4});
    EXPECT_GE(layers, 2u);
    EXPECT_LE(layers, 8u);
    for (const NoteRecord& note : notes_) EXPECT_LT(note.voice, 8);
}

TEST_F(NoteGroups, MergeJoinsUnisonGroupsOfAStretch) {
    SetBars(2, 2.0f);
    const InstrumentProfile many = MakeInstrumentProfile(1, 2, nullptr, 0);
    // Two groups with equal start and end, then two more.
    SetNotes({{0, 1, 60}, {0, 1, 64}, {1, 2, 62}, {1, 2, 65}});
    NoteGroupSet container;
    BuildNoteGroups(container, noteSet_.begin(), noteSet_.end(), many);
    ASSERT_EQ(4u, container.size());
    int v = 0;
    for (NoteGroup* g : container) g->setVoice(static_cast<uint8_t>(v++ % 2), false);
    MergeHomophonicVoices(container);
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{0, 1}, {2, 3}}), Members(container));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Voices());
    EXPECT_EQ((std::vector<float>{0, 0, 2, 2}), Links());
    EXPECT_EQ(-1, Note(1).notationPartCount);
    ClearNoteGroups(container);

    // A group starting inside another: the stretch keeps its voices.
    SetNotes({{0, 1, 60}, {0, 1, 64}, {0.5f, 1.5f, 67}});
    BuildNoteGroups(container, noteSet_.begin(), noteSet_.end(), many);
    v = 0;
    for (NoteGroup* g : container) g->setVoice(static_cast<uint8_t>(v++), false);
    MergeHomophonicVoices(container);
    EXPECT_EQ(3u, container.size());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Voices());
    ClearNoteGroups(container);
}

}  // namespace
}  // namespace rhythm_test
