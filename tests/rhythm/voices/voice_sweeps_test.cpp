#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "rhythm/groups/track_fixture.h"
#include "rhythm/voices/voice_search.h"

namespace rhythm_test {
namespace {

class VoiceSweeps : public TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        InitVoicePatternTables();
        SetBars(8, 2.0f);
    }
    void TearDown() override {
        ClearNoteGroups(groups_);
        TrackFixture::TearDown();
    }
    void Build(const InstrumentProfile& profile) {
        ClearNoteGroups(groups_);
        BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), profile);
    }
    void Assign(const InstrumentProfile& profile) {
        Build(profile);
        AssignVoices({0, 7}, noteSet_, noteSet_.begin(), noteSet_.end(), groups_, profile, 0);
    }
    GroupSequence Sequence() const { return GroupSequence(groups_.begin(), groups_.end()); }

    NoteGroupSet groups_;
    InstrumentProfile none_ = MakeInstrumentProfile(1, 0, nullptr, 0);
    // A few-voice instrument whose staves the quantiser decides by voice count.
    InstrumentProfile voiceCount_{1, 2, 2, 2, 2};
};

TEST_F(VoiceSweeps, MelodyWithOneOverlap) {
    // The overlap forms a two-group cluster: 0,1 from the top; the other
    // notes are placed alone in voice 0.
    SetNotes({{0, 0.5f, 62}, {0.5f, 1.5f, 64}, {1.0f, 1.5f, 60}, {1.5f, 2, 62}});
    Assign(none_);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0}), Voices());
    EXPECT_EQ(1, g_tracks[0].noteListCount);
}

TEST_F(VoiceSweeps, ContinuationOfAPendingGroup) {
    g_tracks[0].secondsPerFrame = 0.01;
    SetNotes({{0, 1, 60}, {1.48f, 2, 60}, {1.495f, 2, 60}, {1.48f, 2, 68}});
    Build(none_);
    const GroupSequence g = Sequence();  // {0}, {1}, {3}, {2}
    // Within a beat (with the half frame) it continues; exactly a beat does not.
    EXPECT_TRUE(ContinuesGroup(*g[0], *g[1], 2.0f, {4, 4}));
    EXPECT_FALSE(ContinuesGroup(*g[0], *g[3], 2.0f, {4, 4}));
    // A rise of more than 7 semitones does not continue; an overlap does.
    EXPECT_FALSE(ContinuesGroup(*g[0], *g[2], 2.0f, {4, 4}));
    EXPECT_TRUE(ContinuesGroup(*g[1], *g[3], 2.0f, {4, 4}));
}

TEST_F(VoiceSweeps, ClusterAfterAPendingOneAssignsOnlyContinuingGroups) {
    g_tracks[0].secondsPerFrame = 0.01;
    struct Case {
        const char* what;
        std::vector<NoteSpec> notes;
        std::vector<int> voices;
    };
    // A pending pair, then a second pair 0.1 s after the pair's longer note.
    const Case cases[] = {
        // Only 62 continues (60); as the lower group of a 0,1 row it brings 70 along.
        {"lower continues",
         {{0, 0.5f, 72}, {0, 1.0f, 60}, {1.1f, 2, 62}, {1.1f, 2, 70}},
         {0, 1, 1, 0}},
        // Only 70 continues (72); 50 starts too late and waits for a later sweep.
        {"upper continues",
         {{0, 1.0f, 72}, {0, 0.5f, 60}, {1.1f, 2, 70}, {1.6f, 2, 50}},
         {0, 1, 0, 255}},
    };
    for (const Case& c : cases) {
        SetNotes(c.notes);
        Build(none_);
        NoteEndSet ends;
        for (uint32_t i = 0; i < notes_.size(); ++i) ends.insert(i);
        SweepClustersForward({0, 7}, Sequence(), noteSet_, ends, 0, 2, {4, 4}, none_, false, 0);
        EXPECT_EQ(c.voices, Voices()) << c.what;
    }
}

TEST_F(VoiceSweeps, LoneSecondaryVoicesAreReleasedAndPlacedAgain) {
    g_tracks[0].noteListCount = 2;
    SetNotes({{0, 1, 60}, {1, 2, 62}, {2, 3, 64}, {2, 3, 67}});
    Build(voiceCount_);
    const GroupSequence g = Sequence();  // bar 0: {0}, {1}; bar 1: {2}, {3}
    g[0]->setVoice(1, true);
    g[1]->setVoice(1, true);
    g[2]->setVoice(0, true);
    g[3]->setVoice(1, true);
    ReleaseLoneSecondaryVoices(g);
    EXPECT_EQ((std::vector<int>{255, 255, 0, 1}), Voices());
    EXPECT_EQ(254, Note(0).listIndex);
    EXPECT_EQ(0, Note(2).listIndex);

    NoteEndSet ends;
    for (uint32_t i = 0; i < notes_.size(); ++i) ends.insert(i);
    SweepClustersForward({0, 7}, g, noteSet_, ends, 0, 1, {4, 4}, voiceCount_, true, 0);
    EXPECT_LT(Note(0).voice, 4);
    EXPECT_LT(Note(1).voice, 4);
}

TEST_F(VoiceSweeps, SmallClustersStayOnTheUpperTableWithoutLowerContext) {
    g_tracks[0].noteListCount = 2;
    SetNotes({{0, 1, 55}, {0, 1, 50}, {1.0f, 1.5f, 40}});
    Build(voiceCount_);
    const GroupSequence g = Sequence();
    NoteEndSet ends;
    for (uint32_t i = 0; i < notes_.size(); ++i) ends.insert(i);
    const GroupCluster pair = {g[1], g[0]};  // 55 over 50
    EXPECT_FALSE(TouchesLowerStaff(pair, 2.0f, noteSet_, ends, {4, 4}));
    Note(2).voice = 5;  // a lower-staff note right after the pair
    EXPECT_TRUE(TouchesLowerStaff(pair, 2.0f, noteSet_, ends, {4, 4}));
    Note(2).voice = 255;
    g[0]->setVoice(4, false);
    EXPECT_TRUE(TouchesLowerStaff(pair, 2.0f, noteSet_, ends, {4, 4}));

    // Assigned whole: the low pair stays on the upper staff part.
    SetNotes({{0, 1, 55}, {0, 1, 50}});
    Assign(voiceCount_);
    EXPECT_EQ((std::vector<int>{0, 1}), Voices());
    EXPECT_EQ(1, g_tracks[0].noteListCount);
}

TEST_F(VoiceSweeps, EndOrderIsLatestEndFirst) {
    SetNotes({{0, 2, 60}, {0, 1, 62}, {0.5f, 2, 64}, {0, 2, 65}});
    NoteGroup pair, low, late, single;
    pair.add(0);
    pair.add(3);
    low.add(1);
    late.add(2);
    single.add(3);
    // Latest end first; equal ends by the members from the highest down (the
    // larger first), a list that runs out first before a longer one.
    const GroupSequence order = GroupEndOrder({&low, &late, &pair, &single});
    EXPECT_EQ((GroupSequence{&single, &pair, &late, &low}), order);
}

// A piano-like stretch: a chord every quarter second, its notes sounding
// together for a quarter to a whole second, so 4 to 8 parts overlap.
void MakePianoNotes(std::vector<NoteSpec>& specs, int count, unsigned seed) {
    std::srand(seed);
    float at = 0;
    while (static_cast<int>(specs.size()) < count) {
        const int tones = 1 + std::rand() % 3;
        const float end = at + 0.25f + static_cast<float>(std::rand() % 4) * 0.25f;
        for (int k = 0; k < tones; ++k)
            specs.push_back({at, end, static_cast<uint8_t>(40 + std::rand() % 45)});
        at += 0.25f;
    }
}

TEST_F(VoiceSweeps, SameInputSameVoices) {
    std::vector<NoteSpec> specs;
    MakePianoNotes(specs, 400, 7);
    std::sort(specs.begin(), specs.end(),
              [](const NoteSpec& a, const NoteSpec& b) { return a.start < b.start; });
    SetBars(64, 2.0f);
    const uint8_t grand[] = {12, 11};
    for (const InstrumentProfile& profile : {MakeInstrumentProfile(1, 2, grand, 2), voiceCount_,
                                             MakeInstrumentProfile(1, 2, nullptr, 0)}) {
        std::vector<std::vector<int>> runs;
        std::vector<std::unique_ptr<NoteGroupSet>> kept;  // so the runs' groups differ in address
        for (int run = 0; run < 2; ++run) {
            g_tracks[0].noteListCount = 2;
            SetNotes(specs);
            for (size_t i = 0; i < specs.size(); ++i) {  // chords as the chord pass links them
                const bool member = i > 0 && specs[i].start == specs[i - 1].start;
                Note(i).chordLink = member ? Note(i - 1).chordLink : static_cast<float>(i);
            }
            kept.push_back(std::make_unique<NoteGroupSet>());
            BuildNoteGroups(*kept.back(), noteSet_.begin(), noteSet_.end(), profile);
            AssignVoices({0, 63}, noteSet_, noteSet_.begin(), noteSet_.end(), *kept.back(), profile,
                         1);
            std::vector<int> result = Voices();
            for (const NoteRecord& note : notes_) {
                result.push_back(note.listIndex);
                EXPECT_TRUE(note.voice < 4 || note.voice == 254) << +note.voice;
            }
            runs.push_back(result);
        }
        EXPECT_EQ(runs[0], runs[1]) << profile.voiceMode;
        for (auto& set : kept) ClearNoteGroups(*set);
    }
}

}  // namespace
}  // namespace rhythm_test
