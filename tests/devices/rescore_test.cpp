// Rescore from the dialog's rows: the chosen staves in the chosen order on
// the chosen paper; the project's tracks stay; refusals and a failed rebuild
// leave the old score on show.
#include "devices/rescore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scorebuild/create_score_fixture.h"
#include "engine/key/staff_labels.h"
#include "platform/testing.h"
#include "score/doc/score_undo.h"
#include "score/elements.h"
#include "scorebuild/rescore/score_to_tracks.h"
#include "unicode/utils/filename.h"

namespace {

std::string PianoViolin() {
    return scorebuild_test::NoteListFile("piano_violin.txt");
}

// Per staff, each chord as the reader sees it: voice, value code, dots and
// the heads' bytes (the elements' identities are renumbered by a reload).
std::vector<std::vector<std::vector<int>>> Streams() {
    std::vector<std::vector<std::vector<int>>> staves;
    for (int32_t slot = 1; slot < g_staffCount; ++slot) {
        std::vector<std::vector<int>> chords;
        const uint8_t* stream = g_staffStreams[slot];
        const int32_t length = g_staffStreamLengths[slot];
        for (int32_t at = 0; at < length;) {
            const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
            if (size <= 0) break;
            const uint8_t* e = stream + at;
            if ((e[0] & 7) == kElementChord) {
                std::vector<int> chord{ChordVoice(e), ChordDurationCode(e), ChordDots(e)};
                chord.insert(chord.end(), e + 5, e + size);
                chords.push_back(chord);
            }
            at += size;
        }
        staves.push_back(chords);
    }
    return staves;
}

std::vector<std::u16string> StaffNames() {
    std::vector<std::u16string> names;
    for (int32_t slot = 1; slot < g_staffCount; ++slot) names.emplace_back(g_staffNames[slot]);
    return names;
}

class RescoreFromStavesTest : public scorebuild_test::CreateScoreTest {
protected:
    // Piano (two staves) and violin, built and on show with one undo step's
    // worth of history behind it, and the dialog's rows as it opens them.
    void SetUp() override {
        CreateScoreTest::SetUp();
        fixture_.wholeScore = true;
        Build(PianoViolin());
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        ASSERT_EQ(g_staffCount, 4);
        ASSERT_GE(g_pageCount, 1);
        int32_t rows = 0;
        BuildStaffLabelList(&rows);
        ASSERT_EQ(rows, 3);
        // The pickup bar's own signature makes it a full bar: no row is
        // refused for bad timing.
        for (int r = 0; r < rows; ++r) ASSERT_EQ(g_staffLabels[r].flags & kStaffLabelBadTiming, 0) << r;
        shown_ = Messages().size();
    }
    void TearDown() override {
        g_rescoring = 0;
        CreateScoreTest::TearDown();
    }
    // The messages shown since the score was built.
    std::vector<std::u16string> NewMessages() const {
        const auto all = Messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(shown_), all.end()};
    }
    static bool BackupExists() {
        WCHAR path[MAX_PATH];
        return SharedPath(path, u"_BackupFile_") &&
               GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    }
    size_t shown_ = 0;
};

const float kLetter[2] = {8.5f, 11.0f};

TEST_F(RescoreFromStavesTest, NoChosenRowChangesNothingButTheAutomaticMargins) {
    const auto streams = Streams();
    const int32_t pages = g_pageCount;
    for (int r = 0; r < 3; ++r) g_staffLabels[r].chosenVoices = 0;
    for (const uint32_t rows : {0u, 3u}) {
        g_autoPageMargins = 1;
        EXPECT_FALSE(RescoreFromStaves(rows, kLetter, true)) << rows;
        EXPECT_EQ(g_autoPageMargins, 0) << rows;
    }
    EXPECT_EQ(g_rescoring, 0);
    EXPECT_EQ(Streams(), streams);
    EXPECT_EQ(g_pageCount, pages);
    EXPECT_FALSE(CanUndoScore());
    EXPECT_FALSE(BackupExists());
    EXPECT_TRUE(NewMessages().empty());
}

TEST_F(RescoreFromStavesTest, ChosenStavesInRowOrderKeepTheProjectTracksAndUndoBringsTheOldBack) {
    const auto oldStreams = Streams();
    const uint32_t tracks = g_trackCount;
    std::vector<std::vector<NoteSummary>> notes;
    for (uint32_t t = 0; t < tracks; ++t) notes.push_back(Notes(static_cast<int32_t>(t)));
    const std::u16string violin = g_staffNames[3], rightHand = g_staffNames[1];

    // Violin first, then the right hand without its second voice; the left
    // hand is left out.
    std::swap(g_staffLabels[0], g_staffLabels[2]);
    g_staffLabels[1].chosenVoices = 0;
    ASSERT_EQ(g_staffLabels[2].staffNumber, 1);
    ASSERT_EQ(g_staffLabels[2].presentVoices & 3, 3);
    g_staffLabels[2].chosenVoices = 1;

    g_lastScoreBackupClock = -1;
    ASSERT_TRUE(RescoreFromStaves(3, kLetter, false));
    EXPECT_EQ(g_rescoring, 0);
    EXPECT_EQ(g_rescoreFirstTrack, -1);
    EXPECT_EQ(g_autoPageMargins, 0);
    EXPECT_GE(g_lastScoreBackupClock, 0);
    EXPECT_TRUE(BackupExists());
    EXPECT_EQ(StaffNames(), (std::vector<std::u16string>{violin, rightHand}));
    EXPECT_GT(g_pageWidth, g_pageHeight) << "landscape";
    // Only voice 1 is left on the right hand's staff.
    for (int32_t at = 0; at < g_staffStreamLengths[2];) {
        const uint8_t* e = g_staffStreams[2] + at;
        const int32_t size = ScoreElementLengthIn(g_staffStreams[2], g_staffStreamLengths[2], at,
                                                  g_scoreFormatVersion);
        ASSERT_GT(size, 0);
        if ((e[0] & 7) == kElementChord) {
            EXPECT_EQ(ChordVoice(e), 0) << at;
        }
        at += size;
    }
    ASSERT_EQ(g_trackCount, tracks);
    for (uint32_t t = 0; t < tracks; ++t) EXPECT_EQ(Notes(static_cast<int32_t>(t)), notes[t]) << t;

    ASSERT_TRUE(CanUndoScore());
    UndoScore();
    EXPECT_EQ(Streams(), oldStreams);
}

TEST_F(RescoreFromStavesTest, MoreTracksThanTheSlotsHoldIsRefusedBeforeAnythingChanges) {
    const auto streams = Streams();
    // Three chosen staves: 31 tracks leave room for two only.
    while (g_trackCount < static_cast<uint32_t>(kMaxTracks) - 2)
        ASSERT_GE(MVAddTrack(g_trackCount, 1, TRUE, FALSE), 0);
    EXPECT_FALSE(RescoreFromStaves(3, kLetter, true));
    ASSERT_EQ(NewMessages().size(), 1u);
    EXPECT_EQ(g_trackCount, static_cast<uint32_t>(kMaxTracks) - 2);
    EXPECT_EQ(Streams(), streams);
    EXPECT_FALSE(CanUndoScore());
    EXPECT_EQ(g_rescoring, 0);

    // Leaving one staff out makes it fit.
    shown_ = Messages().size();
    g_staffLabels[2].chosenVoices = 0;
    EXPECT_TRUE(RescoreFromStaves(3, kLetter, true));
    EXPECT_EQ(g_staffCount, 3);
    EXPECT_EQ(g_trackCount, static_cast<uint32_t>(kMaxTracks) - 2);
}

TEST_F(RescoreFromStavesTest, ARebuildThatLeavesNoPagesFailsWithTheOldScoreBack) {
    const auto streams = Streams();
    const int32_t pages = g_pageCount;
    const uint32_t tracks = g_trackCount;
    // Three staves never fit on two inches of paper, whatever their height.
    const float stamp[2] = {2.0f, 2.0f};
    EXPECT_FALSE(RescoreFromStaves(3, stamp, true));
    ASSERT_EQ(NewMessages().size(), 1u);
    EXPECT_NE(NewMessages()[0].find(u"trouble laying out"), std::u16string::npos);
    EXPECT_EQ(g_pageCount, pages);
    EXPECT_EQ(Streams(), streams);
    EXPECT_EQ(g_trackCount, tracks);
    EXPECT_EQ(g_rescoring, 0);
    EXPECT_EQ(g_rescoreFirstTrack, -1);
}

}  // namespace
