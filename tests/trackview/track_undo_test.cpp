/*
 * Stores undo steps in a temporary folder and checks what each leaves behind: the view state in a
 * slot of g_undoSlots, and a model file and a trace file under MVUndo. StoreTrackStep makes the
 * same two calls as an edit, AddTrackToUndoList and then StoreUndoStep; the tests then read the
 * ring's globals and look for the files by slot number. The ring and the platform overrides are
 * global, so SetUp and TearDown both reset them.
 */
#include "trackview/track_undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "devices/audio_state.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "support/file_size_limit.h"
#include "support/temp_shared_folder.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"

namespace trackview_test {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

class TrackUndo : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        folder_.emplace();  // after the base, which points the shared folder elsewhere
        // A fixed gigabyte keeps the free-space check of StoreUndoStep independent of the
        // machine's real disk.
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        ResetUndoRing();
        track_ = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track_);
        AddNote(track_, 1.0f, 2.0f, 60);
        AddNote(track_, 2.0f, 3.0f, 62);
    }
    void TearDown() override {
        platform::testing::SetDiskFreeSpace(std::nullopt);
        platform::testing::SetDiskFreeSpaceFails(false);
        g_isOpeningAudio = 0;
        // folder_ lives until the fixture object is destroyed, so the ring is reset while the
        // folder of its files still exists.
        ResetUndoRing();
        TrackViewTest::TearDown();
    }
    std::string UndoFile(const char* prefix, int slot) const {
        char name[32];
        // The slot number is written as four hex digits: slot 75 gives MVUndo/Undo004b.
        snprintf(name, sizeof name, "MVUndo/%s%04x", prefix, slot);
        return folder_->file(name);
    }
    size_t UndoFileCount() const {
        const std::filesystem::path path = folder_->file("MVUndo");
        // The iterator throws on a missing folder, and no folder simply means no files.
        if (!std::filesystem::exists(path)) return 0;
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            (void)entry;
            ++count;
        }
        return count;
    }
    static size_t MessageCount(const std::u16string& contains) {
        size_t count = 0;
        for (const auto& box : platform::testing::MessageBoxes())
            if (box.text.find(contains) != std::u16string::npos) ++count;
        return count;
    }
    static bool StoreTrackStep(uint32_t track) {
        UndoNoteList list;
        AddTrackToUndoList(static_cast<int32_t>(track), &list);
        return StoreUndoStep(&list, FALSE);
    }

    std::optional<test_signals::TempSharedFolder> folder_;
    uint32_t track_ = 0;
};

// The ring has 76 slots and keeps 75 steps, so one slot stays free for the next write. Steps 0 to
// 75 fill slots 0 to 75, then step 76 goes to slot 0; g_undoIndex moves on to 1 and the oldest
// kept step is the one in slot 2.
TEST_F(TrackUndo, TheRingKeepsTheLastSeventyFiveSteps) {
    for (int step = 0; step < 77; ++step) {
        g_trackViewScrollX = static_cast<float>(step);
        ASSERT_TRUE(StoreTrackStep(track_)) << step;
    }
    EXPECT_EQ(75, g_undoCount);
    EXPECT_EQ(1, g_undoIndex);
    EXPECT_EQ(2, g_undoOldest);
    // Slot 0 was reused by step 77; the oldest kept step is the third.
    EXPECT_FLOAT_EQ(76.0f, g_undoSlots[0].scrollX);
    EXPECT_FLOAT_EQ(2.0f, g_undoSlots[2].scrollX);
    EXPECT_TRUE(std::filesystem::exists(UndoFile("Undo", 0x4b)));
    EXPECT_TRUE(std::filesystem::exists(UndoFile("UndoD", 0x4b)));
    EXPECT_EQ(1, g_trackUndoSaved);

    // After two undos the redo steps survive a step stored with keepCount
    // only.
    g_undoIndex = 75;
    EXPECT_TRUE(StoreUndoStep(nullptr, TRUE));
    EXPECT_EQ(75, g_undoCount);
    // From the oldest slot 2 up to the newly written slot 74 there are 73 steps; without keepCount
    // the redo steps beyond it are dropped.
    g_undoIndex = 74;
    EXPECT_TRUE(StoreUndoStep(nullptr, FALSE));
    EXPECT_EQ(73, g_undoCount);
}

TEST_F(TrackUndo, TheSlotKeepsTheViewAndSelection) {
    g_selectedNotes[0] = 1;
    g_selectedNoteCount = 1;
    g_selectedBars[0] = 3;
    g_selectedBarCount = 1;
    g_timeSelStart = 1.5f;
    g_timeSelEnd = 2.5f;
    g_timeSelActive = 1;
    g_trackViewZoom = 8.0f;
    g_pitchScrollY = 40;
    g_noteMode = kNoteModeSonivell;
    ASSERT_TRUE(StoreUndoStep(nullptr, FALSE));
    const UndoSlot& slot = g_undoSlots[0];
    EXPECT_EQ(1, slot.used);
    EXPECT_EQ(1u, slot.selectedNoteCount);
    EXPECT_EQ(1u, slot.selectedNotes[0]);
    EXPECT_EQ(3u, slot.selectedBars[0]);
    EXPECT_FLOAT_EQ(2.5f, slot.timeSelEnd);
    EXPECT_EQ(1, slot.timeSelShown);
    EXPECT_FLOAT_EQ(8.0f, slot.zoom);
    EXPECT_EQ(40, slot.pitchScroll);
    EXPECT_EQ(static_cast<int32_t>(kNoteModeSonivell), slot.noteMode);
    EXPECT_EQ(g_tracks[track_].frameCount, slot.frameCount);
}

TEST_F(TrackUndo, NothingIsStoredForATrackWithoutFrames) {
    g_tracks[track_].frameCount = 0;
    EXPECT_FALSE(StoreTrackStep(track_));
    EXPECT_EQ(0, g_undoCount);
    EXPECT_EQ(0u, UndoFileCount());
}

// With 15 MiB free the step is refused and the whole history is deleted; with 50 MiB it is stored
// with a warning; when the amount cannot be read the step is refused without a warning, but the
// two earlier steps stay.
TEST_F(TrackUndo, FreeSpaceDecidesWhetherTheHistoryStays) {
    struct Case {
        std::optional<uint64_t> freeBytes;  // nullopt: cannot be read
        bool stored;
        bool warned;
        bool historyKept;
    };
    for (const Case& c : {Case{15 * kMiB, false, false, false}, Case{50 * kMiB, true, true, true},
                          Case{std::nullopt, false, false, true}}) {
        ResetUndoRing();
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        ASSERT_TRUE(StoreTrackStep(track_));
        ASSERT_TRUE(StoreTrackStep(track_));
        platform::testing::SetDiskFreeSpace(c.freeBytes);
        platform::testing::SetDiskFreeSpaceFails(!c.freeBytes.has_value());
        // The recorded boxes add up over the rounds, so the warning is checked as a difference.
        const size_t warnings = MessageCount(u"Disk space is low");
        EXPECT_EQ(c.stored, StoreTrackStep(track_));
        EXPECT_EQ(c.warned ? warnings + 1 : warnings, MessageCount(u"Disk space is low"));
        platform::testing::SetDiskFreeSpaceFails(false);
        if (c.historyKept) {
            EXPECT_EQ(c.stored ? 3 : 2, g_undoCount);
            EXPECT_TRUE(std::filesystem::exists(UndoFile("Undo", 1)));
        } else {
            EXPECT_EQ(0, g_undoCount);
            EXPECT_EQ(0, g_undoIndex);
            EXPECT_EQ(0u, UndoFileCount());
        }
    }
}

TEST_F(TrackUndo, OpeningAudioWritesOnlyTheTracesAndDropsTheStaleModel) {
    ASSERT_TRUE(StoreTrackStep(track_));
    ASSERT_TRUE(std::filesystem::exists(UndoFile("Undo", 0)));
    ResetUndoRing();  // the next step reuses slot 0
    g_isOpeningAudio = 1;
    EXPECT_TRUE(StoreTrackStep(track_));
    // A model file left from the earlier use of slot 0 would pair an old model with the new
    // traces, so it must be gone.
    EXPECT_FALSE(std::filesystem::exists(UndoFile("Undo", 0)));
    EXPECT_TRUE(std::filesystem::exists(UndoFile("UndoD", 0)));
    EXPECT_EQ(1, g_undoCount);
}

TEST_F(TrackUndo, AWriteCutShortLeavesTheRingAsItWas) {
    ASSERT_TRUE(StoreTrackStep(track_));
    // Differs from the stored 0, so an overwritten slot 0 would show in the last check.
    g_trackViewScrollX = 99.0f;
    const int32_t index = g_undoIndex;
    {
        // The block lifts the limit again before the checks; 64 bytes are too few for the step's
        // files.
        test_support::FileSizeLimit limit(64);
        EXPECT_FALSE(StoreTrackStep(track_));
    }
    EXPECT_EQ(index, g_undoIndex);
    EXPECT_EQ(1, g_undoCount);
    EXPECT_EQ(0, g_undoSlots[1].used);
    EXPECT_FLOAT_EQ(0.0f, g_undoSlots[0].scrollX);
}

}  // namespace
}  // namespace trackview_test
