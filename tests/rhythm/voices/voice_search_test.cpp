#include "rhythm/voices/voice_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "rhythm/groups/track_fixture.h"

namespace rhythm_test {
namespace {

class VoiceSearch : public TrackFixture {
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
    // Groups of every note (chords where chordLink says so), then voices.
    void Assign(const InstrumentProfile& profile, int32_t pass = 0) {
        ClearNoteGroups(groups_);
        BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), profile);
        AssignVoices({0, 7}, noteSet_, noteSet_.begin(), noteSet_.end(), groups_, profile, pass);
    }
    std::vector<int> Staves() const {
        std::vector<int> staves;
        for (const NoteRecord& note : notes_) staves.push_back(note.listIndex);
        return staves;
    }

    NoteGroupSet groups_;
    const uint8_t grandClefs_[2] = {12, 11};
    InstrumentProfile grand_ = MakeInstrumentProfile(1, 2, grandClefs_, 2);
    InstrumentProfile many_ = MakeInstrumentProfile(1, 2, nullptr, 0);
};

TEST_F(VoiceSearch, MonophonicGrandStaffSplitsByPitch) {
    g_tracks[0].noteListCount = 2;
    // High melody stays up: the staff count falls back to 1.
    SetNotes({{0, 0.5f, 72}, {0.5f, 1, 74}, {1, 1.5f, 76}});
    Assign(grand_);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Voices());
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Staves());
    EXPECT_EQ(1, g_tracks[0].noteListCount);

    // Low notes go to the lower staff part.
    g_tracks[0].noteListCount = 2;
    SetNotes({{0, 0.5f, 72}, {0.5f, 1, 40}, {1, 1.5f, 42}});
    Assign(grand_);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Voices());
    EXPECT_EQ((std::vector<int>{0, 1, 1}), Staves());
    EXPECT_EQ(2, g_tracks[0].noteListCount);
}

TEST_F(VoiceSearch, ThreeGroupsOnOneStaffOfAManyVoiceInstrument) {
    SetNotes({{0, 1, 60}, {0, 1, 72}, {0, 1, 65}});
    Assign(many_);
    EXPECT_EQ((std::vector<int>{1, 0, 2}), Voices());
    EXPECT_EQ(1, g_tracks[0].noteListCount);
}

TEST_F(VoiceSearch, OvercrowdedMomentsAreUnplaceable) {
    SetNotes({{0, 1, 60}, {0, 1, 62}, {0, 1, 64}, {0, 1, 65}, {0, 1, 67}, {2, 3, 60}});
    ClearNoteGroups(groups_);
    BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), many_);
    (*groups_.begin())->setVoice(0, true);  // a voice already given is lost too
    AssignVoices({0, 7}, noteSet_, noteSet_.begin(), noteSet_.end(), groups_, many_, 0);
    EXPECT_EQ((std::vector<int>{254, 254, 254, 254, 254, 0}), Voices());
    EXPECT_EQ(0, Note(0).rhythmPartCount);
}

TEST_F(VoiceSearch, BackwardLinkPassMovesSecondaryChoicesToPrimary) {
    g_tracks[0].noteListCount = 2;
    struct Case {
        uint8_t linkVoice;
        int voice, staff;
    };
    // Note 0 is the range; note 1, already voiced, follows it closely.
    for (const Case& c : {Case{5, 0, 1}, Case{1, 0, 0}}) {
        SetNotes({{0, 0.5f, 60}, {0.5f, 1, 62}});
        ClearNoteGroups(groups_);
        BuildNoteGroups(groups_, noteSet_.begin(), std::next(noteSet_.begin()), grand_);
        Note(1).voice = c.linkVoice;
        AssignVoices({0, 7}, noteSet_, noteSet_.begin(), std::next(noteSet_.begin()), groups_,
                     grand_, 0);
        EXPECT_EQ(c.voice, Note(0).voice) << +c.linkVoice;
        EXPECT_EQ(c.staff, Note(0).listIndex) << +c.linkVoice;
    }
}

TEST_F(VoiceSearch, ContinuationStopsABeatAfterTheChunk) {
    g_tracks[0].noteListCount = 2;
    g_tracks[0].secondsPerFrame = 0.01;
    struct Case {
        float start;
        int staff;
    };
    // After a chord 72/60 the single 54 continues voice 1 (upper staff) when
    // it starts within a beat less half a frame; later it is placed alone
    // and, below 55, goes to the lower staff part.
    for (const Case& c : {Case{1.4f, 0}, Case{1.5f, 1}}) {
        SetNotes({{0, 1, 72}, {0, 1, 60}, {c.start, 2, 54}});
        Assign(grand_);
        EXPECT_EQ(c.staff, Note(2).listIndex) << c.start;
        EXPECT_EQ(0, Note(2).voice);
    }
}

TEST_F(VoiceSearch, BarLengthAndStaffCount) {
    g_tracks[0].barEnd[2] = 7.0f;  // bar 2 runs 4..7
    SetNotes({{4.5f, 5, 60}, {5, 6, 62}});
    ClearNoteGroups(groups_);
    BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), grand_);
    const GroupCluster cluster(groups_.begin(), groups_.end());
    EXPECT_FLOAT_EQ(3.0f, BarLengthAt(cluster, {0, 7}));
    EXPECT_FLOAT_EQ(3.0f, BarLengthAt(cluster, {5, 7}));  // searched back from a later bar

    for (uint8_t count : {0, 1, 2, 3, 255}) {
        g_tracks[0].noteListCount = count;
        EXPECT_EQ(count == 2 ? 2 : 1, VoiceStaffPartCount()) << +count;
    }
}

TEST_F(VoiceSearch, EqualClustersAreOrderedByGroupIdentity) {
    SetNotes({{0, 1, 60}, {0, 1, 64}, {0, 1, 67}, {0, 1, 71}});
    ClearNoteGroups(groups_);
    BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), many_);
    const GroupSequence g(groups_.begin(), groups_.end());
    const GroupCluster a = {g[0], g[1]};
    const GroupCluster b = {g[2], g[3]};
    EXPECT_TRUE(ClusterBefore(a, b));
    EXPECT_FALSE(ClusterBefore(b, a));
    EXPECT_FALSE(ClusterBefore(a, a));
    EXPECT_TRUE(ClusterBefore({g[0], g[1], g[2]}, a));  // more groups first
}

TEST_F(VoiceSearch, MisfitsLeaveTheClusterAndOuterVoicesNormalise) {
    SetNotes({{0, 1, 72}, {0, 1, 67}, {0, 1, 60}});
    ClearNoteGroups(groups_);
    BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), many_);
    GroupCluster cluster(groups_.rbegin(), groups_.rend());
    cluster[1]->setVoice(3, false);  // an inner voice beyond a 3-group cluster's level
    std::optional<GroupCluster> copy;
    EXPECT_FALSE(DropMisfitGroups(cluster, false, many_, copy));
    ASSERT_TRUE(copy);
    EXPECT_EQ(3u, copy->size());
    EXPECT_EQ(2u, cluster.size());

    int32_t row[kVoicePatternWidth] = {1, 5};
    NormaliseOuterVoices(cluster, row);
    EXPECT_EQ(0, row[0]);
    EXPECT_EQ(4, row[1]);
}

TEST_F(VoiceSearch, ClustersAreTheGroupsSoundingAtEachMoment) {
    g_tracks[0].secondsPerFrame = 0.01;
    // A and B overlap, then B and C; D comes after a gap.
    SetNotes({{0, 1, 72}, {0.5f, 1.5f, 60}, {1.2f, 2, 65}, {3, 4, 50}});
    ClearNoteGroups(groups_);
    BuildNoteGroups(groups_, noteSet_.begin(), noteSet_.end(), many_);
    const GroupSequence g(groups_.begin(), groups_.end());
    std::vector<GroupCluster> clusters;
    size_t position = 0;
    const ChunkExtent extent = CollectClustersForward(g, position, many_, 2, clusters);
    EXPECT_EQ((std::vector<GroupCluster>{{g[0], g[1]}, {g[2], g[1]}}), clusters);
    EXPECT_EQ(3u, position);  // the chunk ends before D
    EXPECT_DOUBLE_EQ(2.0, extent.lastEnd);
    EXPECT_EQ(72, extent.highestPitch);
    EXPECT_EQ(60, extent.lowestPitch);

    // Backwards over the end order the same moments are found.
    clusters.clear();
    position = 0;
    const GroupSequence byEnd = GroupEndOrder(g);
    CollectClustersBackward(byEnd, position, many_, 2, clusters);
    EXPECT_EQ(2u, clusters.size());
    // D, latest, is a chunk without a cluster, so the walk went on to the next.
    EXPECT_EQ(4u, position);
}

TEST_F(VoiceSearch, EmptyInputChangesNothing) {
    SetNotes({});
    g_tracks[0].noteListCount = 2;
    Assign(grand_);
    EXPECT_EQ(2, g_tracks[0].noteListCount);
}

}  // namespace
}  // namespace rhythm_test
