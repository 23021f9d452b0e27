#include "rhythm/voices/voice_scoring.h"

#include <gtest/gtest.h>

#include <vector>

#include "rhythm/groups/track_fixture.h"

namespace rhythm_test {
namespace {

class VoiceScoring : public TrackFixture {
protected:
    void SetUp() override {
        TrackFixture::SetUp();
        InitVoicePatternTables();
        SetBars(8, 2.0f);  // 4/4: one beat is a quarter of the bar
        g_tracks[0].secondsPerFrame = 0.0;
    }
    void TearDown() override {
        for (NoteGroup* g : owned_) delete g;
        TrackFixture::TearDown();
    }
    NoteGroup* Group(std::vector<int32_t> members) {
        auto* g = new NoteGroup;
        for (int32_t m : members) g->add(m);
        owned_.push_back(g);
        return g;
    }
    NoteEndSet EndSet() const {
        NoteEndSet set;
        for (uint32_t i = 0; i < notes_.size(); ++i) set.insert(i);
        return set;
    }
    // One group per note, highest pitch first as the cluster needs.
    GroupCluster ClusterOfNotes() {
        GroupCluster cluster;
        for (uint32_t i = 0; i < notes_.size(); ++i)
            cluster.push_back(Group({static_cast<int32_t>(i)}));
        std::stable_sort(cluster.begin(), cluster.end(), GroupHigherPitch);
        return cluster;
    }

    std::vector<NoteGroup*> owned_;
    const uint8_t grandClefs_[2] = {12, 11};
    InstrumentProfile grand_ = MakeInstrumentProfile(1, 2, grandClefs_, 2);
    InstrumentProfile voiceCount_{1, 2, 2, 2, 2};
};

TEST_F(VoiceScoring, LinkGapsAtExactlyOneBeat) {
    // A forward gap of exactly one beat still links; a backward one does not.
    SetNotes({{1.0f, 1.5f, 60}, {2.0f, 2.5f, 62}});
    Note(1).voice = 0;
    NoteGroup* first = Group({0});
    EXPECT_FLOAT_EQ(2.0f / 12 * 0.5f,
                    ForwardLinkCost(noteSet_, *first, 0, {4, 4}, grand_, false, false, 2.0f));
    Note(0).voice = 0;
    Note(1).voice = 255;
    NoteGroup* second = Group({1});
    EXPECT_EQ(kNoLink, BackwardLinkCost(EndSet(), *second, 0, {4, 4}, grand_, false, 2.0f));

    // Closer than a beat: an octave and more is counted whole.
    SetNotes({{1.0f, 1.5f, 48}, {1.9f, 2.5f, 62}});
    Note(0).voice = 0;
    EXPECT_FLOAT_EQ(14.0f / 12,
                    BackwardLinkCost(EndSet(), *Group({1}), 0, {4, 4}, grand_, false, 2.0f));
    // No bar length: no link rather than a division by zero.
    EXPECT_EQ(kNoLink, BackwardLinkCost(EndSet(), *Group({1}), 0, {4, 4}, grand_, false, 0.0f));
}

TEST_F(VoiceScoring, SearchesEndFiveSecondsAway) {
    SetNotes({{0, 1.0f, 60}, {6.0f, 6.5f, 60}});
    Note(0).voice = 0;
    EXPECT_EQ(kNoLink, BackwardLinkCost(EndSet(), *Group({1}), 0, {4, 4}, grand_, false, 2.0f));
    Note(0).voice = 4;
    EXPECT_EQ(10001.0f,
              BackwardLinkCost(EndSet(), *Group({1}), 4, {4, 4}, voiceCount_, true, 2.0f));
}

TEST_F(VoiceScoring, VoiceCountStavesPenaliseLowerVoices) {
    struct Case {
        uint8_t nextPitch;
        uint8_t nextVoice;
        float cost;
    };
    // A group at 70 followed by a note in voice 4: no link (10001), more than
    // 7 semitones below (10002), or a real link.
    for (const Case& c : {Case{60, 0, 10001.0f}, Case{60, 4, 10002.0f}, Case{66, 4, 2.0f / 12}}) {
        SetNotes({{0, 1.0f, 70}, {1.0f, 2.0f, c.nextPitch}});
        Note(1).voice = c.nextVoice;
        EXPECT_FLOAT_EQ(c.cost, ForwardLinkCost(noteSet_, *Group({0}), 4, {4, 4}, voiceCount_, true,
                                                false, 2.0f))
            << +c.nextPitch;
    }
    // The same without the small-cluster flag is a plain missing link.
    SetNotes({{0, 1.0f, 70}});
    EXPECT_EQ(kNoLink,
              ForwardLinkCost(noteSet_, *Group({0}), 4, {4, 4}, voiceCount_, false, false, 2.0f));
}

TEST_F(VoiceScoring, WideRowsAreTheLastResort) {
    struct Case {
        uint8_t high, low;
        int32_t program;
        bool wide;
    };
    for (const Case& c : {Case{75, 62, 1, true}, Case{74, 62, 1, false}, Case{75, 62, 47, false},
                          Case{79, 62, 47, true}}) {
        SetNotes({{0, 1, c.high}, {0, 1, c.low}});
        const GroupCluster cluster = ClusterOfNotes();
        InstrumentProfile profile = grand_;
        profile.program = c.program;
        const int32_t row[kVoicePatternWidth] = {0, 1};
        EXPECT_EQ(c.wide, RowSpansTooWide(cluster, row, profile)) << +c.high;
        // One staff part: the only rows (0,1 and its fallback 1,0) are both
        // wide, and the main table's row is taken after all.
        VoiceFamily family = VoiceFamily::Main4;
        EXPECT_EQ(0,
                  ChooseVoiceRow(cluster, 2.0f, noteSet_, EndSet(), family, {4, 4}, profile, 0, 0));
        EXPECT_EQ(VoiceFamily::Main4, family);
    }
    // With two staff parts a row that splits the pair wins over the wide 0,1.
    SetNotes({{0, 1, 75}, {0, 1, 62}});
    VoiceFamily family = VoiceFamily::Main8;
    EXPECT_EQ(1, ChooseVoiceRow(ClusterOfNotes(), 2.0f, noteSet_, EndSet(), family, {4, 4}, grand_,
                                0, 0));
}

TEST_F(VoiceScoring, SecondPassTakesTheStaffSplitForTwoGroups) {
    SetNotes({{0, 1, 67}, {0, 1, 64}});
    const GroupCluster cluster = ClusterOfNotes();
    VoiceFamily family = VoiceFamily::Main8;
    EXPECT_EQ(0, ChooseVoiceRow(cluster, 2.0f, noteSet_, EndSet(), family, {4, 4}, grand_, 0, 0));
    EXPECT_EQ(1, ChooseVoiceRow(cluster, 2.0f, noteSet_, EndSet(), family, {4, 4}, grand_, 0, 1));
    // Not after removals.
    EXPECT_EQ(0, ChooseVoiceRow(cluster, 2.0f, noteSet_, EndSet(), family, {4, 4}, grand_, 1, 1));
}

TEST_F(VoiceScoring, HalfSpreadBreaksGrandStaffTies) {
    struct Case {
        uint8_t a, b, c;
        int32_t row;  // 0: 0,1,4   2: 0,4,5
    };
    for (const Case& c : {Case{70, 62, 60, 2}, Case{70, 68, 57, 0}}) {
        SetNotes({{0, 1, c.a}, {0, 1, c.b}, {0, 1, c.c}});
        const GroupCluster cluster = ClusterOfNotes();
        EXPECT_EQ(c.a - c.b, HalfSpread(cluster, 0, 1));
        VoiceFamily family = VoiceFamily::Main8;
        EXPECT_EQ(c.row,
                  ChooseVoiceRow(cluster, 2.0f, noteSet_, EndSet(), family, {4, 4}, grand_, 0, 0))
            << +c.b;
    }
    SetNotes({{0, 1, 70}});
    EXPECT_EQ(0, HalfSpread(ClusterOfNotes(), 0, 3));
}

TEST_F(VoiceScoring, FewVoicesWithoutContextTakeTheFirstAdmissibleRow) {
    const InstrumentProfile none = MakeInstrumentProfile(1, 0, nullptr, 0);
    SetNotes({{0, 1, 67}, {0.2f, 1, 64}});
    const NoteSet empty;
    const NoteEndSet noEnds;
    GroupCluster cluster = ClusterOfNotes();
    VoiceFamily family = VoiceFamily::Main4;
    EXPECT_EQ(0, ChooseVoiceRow(cluster, 2.0f, empty, noEnds, family, {4, 4}, none, 0, 0));
    // A given voice that the main row contradicts: the fallback's 1,0.
    cluster[0]->setVoice(1, false);
    EXPECT_EQ(0, ChooseVoiceRow(cluster, 2.0f, empty, noEnds, family, {4, 4}, none, 0, 0));
    EXPECT_EQ(VoiceFamily::Alt4, family);
    // A hint that no row of either table meets.
    cluster[0]->setVoice(255, false);
    for (int32_t m : cluster[1]->members) Note(m).listIndex = 253;
    family = VoiceFamily::Main4;
    EXPECT_EQ(-1, ChooseVoiceRow(cluster, 2.0f, empty, noEnds, family, {4, 4}, none, 0, 0));
}

}  // namespace
}  // namespace rhythm_test
