#include "rhythm/groups/chord_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "rhythm/groups/track_fixture.h"
#include "rhythm/rhythm.h"

extern int32_t g_songTempo;

namespace rhythm_test {
namespace {

class ChordLinks : public TrackFixture {
protected:
    void TearDown() override {
        g_songTempo = 120;
        TrackFixture::TearDown();
    }
    std::vector<float> Ends() const {
        std::vector<float> ends;
        for (const NoteRecord& note : notes_) ends.push_back(note.notatedEnd);
        return ends;
    }
};

TEST_F(ChordLinks, Tolerances) {
    const ChordTolerance simple = ChordTolerances(2.0f, 4);
    EXPECT_FLOAT_EQ(0.5f / 16, simple.t[0]);
    EXPECT_FLOAT_EQ(0.5f / 3, simple.t[3]);
    const ChordTolerance compound = ChordTolerances(3.0f, 6);
    EXPECT_FLOAT_EQ(0.5f / 8, compound.t[0]);
    EXPECT_FLOAT_EQ(2 * 0.5f / 3, compound.t[3]);
    EXPECT_EQ(0.0f, ChordTolerances(2.0f, 0).t[3]);
}

TEST_F(ChordLinks, NotesThatStartAndEndTogetherBecomeOneChord) {
    // 4/4, 2-second bars: t1 = 1/16 s, t3 = 1/6 s.
    SetBars(4, 2.0f);
    struct Case {
        std::vector<NoteSpec> notes;
        uint32_t listValue;
        std::vector<float> links;
    };
    const Case cases[] = {
        // Within t1 and t3, overlapping by more than two thirds: one chord.
        {{{0, 1, 60}, {0.04f, 1.1f, 64}}, 0, {0, 0}},
        // The same notes on a staff part that never links.
        {{{0, 1, 60}, {0.04f, 1.1f, 64}}, 1, {-1, -1}},
        // Starts too far apart.
        {{{0, 1, 60}, {0.1f, 1, 64}}, 0, {0, 1}},
        // Ends too far apart.
        {{{0, 1, 60}, {0, 1.3f, 64}}, 0, {0, 1}},
        // Three notes; the third joins the first chord.
        {{{0, 1, 60}, {0.01f, 1, 64}, {0.02f, 0.98f, 67}, {1, 2, 62}}, 0, {0, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        SetNotes(c.notes);
        g_tracks[0].noteLists[0].listValue = c.listValue;
        EXPECT_EQ(0, LinkChordNotes(0, 0, 0));
        EXPECT_EQ(c.links, Links()) << c.notes[1].start << " " << c.listValue;
        for (size_t i = 0; i < c.links.size(); ++i) {
            if (c.links[i] >= 0 && c.links[i] != static_cast<float>(i)) {
                EXPECT_EQ(-1, Note(i).notationPartCount) << i;
            }
        }
    }
}

TEST_F(ChordLinks, ShortNoteAtTheBoundaryKeepsACandidateOut) {
    // The candidate ends later than the group; a short note of its own
    // starts where the group ends, so the candidate is no chord member.
    SetBars(4, 2.0f);
    SetNotes({{0, 1.0f, 60}, {0.02f, 1.12f, 64}, {1.0f, 1.1f, 72}});
    const ChordTolerance t = ChordTolerances(2.0f, 4);
    NoteGroup g;
    g.add(0);
    EXPECT_TRUE(ChordMemberConflict(t, g, 1));
    LinkChordNotes(0, 0, 0);
    EXPECT_EQ((std::vector<float>{0, 1, 2}), Links());
}

TEST_F(ChordLinks, RefreshSetsTheChordSettingFromTheInstrument) {
    SetNotes({{0, 1, 60}, {0.01f, 1, 64}, {2, 3, 60}, {2.01f, 3, 64}});
    // An unknown name has no polyphony: lists never link.  A change relinks
    // everything from note 0 and reports 1.
    Note(0).chordLink = 7;
    EXPECT_EQ(1, LinkChordNotes(0, 2, 1));
    EXPECT_EQ(1u, g_tracks[0].noteLists[0].listValue);
    EXPECT_EQ((std::vector<float>{-1, -1, -1, -1}), Links());

    // Nothing changes: 0, and only notes from the given one are relinked.
    Note(0).chordLink = 7;
    EXPECT_EQ(0, LinkChordNotes(0, 2, 1));
    EXPECT_EQ((std::vector<float>{7, -1, -1, -1}), Links());
}

TEST_F(ChordLinks, LegatoPassCutsOverlappingMelodyNotes) {
    struct Case {
        const char* what;
        uint32_t bars;
        uint8_t flags;
        int32_t tempo;
        uint16_t numerator;
        std::vector<NoteSpec> notes;
        std::vector<float> ends;
    };
    const Case cases[] = {
        {"cut to the next start", 4, 0, 120, 4, {{0, 0.6f, 60}, {0.5f, 1, 62}}, {0.5f, 1}},
        {"chord start, no cut", 4, 0, 120, 4, {{0, 0.6f, 60}, {0.05f, 1, 62}}, {0.6f, 1}},
        {"no bars: 2-second bars", 0, 0, 120, 4, {{0, 0.6f, 60}, {0.5f, 1, 62}}, {0.5f, 1}},
        // A long overlap is a held note at 2-second bars...
        {"long overlap kept", 0, 0, 120, 4, {{0, 0.9f, 60}, {0.4f, 1.2f, 62}}, {0.9f, 1.2f}},
        // ...but not at 4-second bars from the tempo (60) of a tempo track.
        {"tempo bars", 0, kTrackRhythmFlag, 60, 4, {{0, 0.9f, 60}, {0.4f, 1.2f, 62}}, {0.4f, 1.2f}},
        {"tempo 0 counts as 120",
         0,
         kTrackRhythmFlag,
         0,
         4,
         {{0, 0.9f, 60}, {0.4f, 1.2f, 62}},
         {0.9f, 1.2f}},
        {"numerator 0 cuts nothing", 4, 0, 120, 0, {{0, 0.6f, 60}, {0.5f, 1, 62}}, {0.6f, 1}},
    };
    for (const Case& c : cases) {
        SetNotes(c.notes);
        g_tracks[0].barCount = 0;
        if (c.bars) SetBars(c.bars, 2.0f);
        g_tracks[0].timeSigNumerator = c.numerator;
        g_tracks[0].flags = c.flags;
        g_songTempo = c.tempo;
        SnapNoteEndsToNextOnsets(0);
        EXPECT_EQ(c.ends, Ends()) << c.what;
        LinkChordNotes(0, 0, 0);  // no division by zero either
    }
}

TEST_F(ChordLinks, OrnamentBetweenTwoNotesOfALineIsNotACut) {
    // 60 overlapped by a later 64: cut.  With 62 continuing 60's line just
    // after it, 64 is an upper ornament between 60 and 62, and 60 is kept.
    SetBars(4, 2.0f);
    SetNotes({{0, 1.0f, 60}, {0.8f, 1.6f, 64}});
    SnapNoteEndsToNextOnsets(0);
    EXPECT_EQ((std::vector<float>{0.8f, 1.6f}), Ends());

    SetNotes({{0, 1.0f, 60}, {0.8f, 1.6f, 64}, {1.1f, 1.5f, 62}});
    SnapNoteEndsToNextOnsets(0);
    EXPECT_EQ((std::vector<float>{1.0f, 1.6f, 1.5f}), Ends());
}

}  // namespace
}  // namespace rhythm_test
