/*
 * Checks the edits that cut, paste, insert and copy a span of time, on a one-track song held in
 * the program's global state. A typical test adds notes and bars, sets a selection kind or busy
 * flag, calls one edit, and compares note spans, bars and frame counts with positions written in
 * whole frames. Paste tests must fill the clipboard through a copy first, because paste takes its
 * notes and length from there. The later fixture adds a real work file, so that a cut also has
 * audio to shorten and a failed write to recover from.
 */
#include "trackview/time_edits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "devices/work_wave.h"
#include "model/globals.h"
#include "model/selection.h"
#include "platform/testing.h"
#include "support/file_size_limit.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "trackview/selection_range.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

// Expected positions are written as multiples of this. A frame is 512 samples, about 11.61 ms at
// 44100 Hz, so 3.0 s falls at 258.4 frames and snaps to 258, 1.0 s to 86 and 0.5 s to 43.
constexpr double kSpf = kFrameSeconds;
// Times land on whole frames: half a frame either way is the snap.
constexpr double kSnap = kFrameSeconds / 2 + 1e-4;
constexpr uint64_t kMebibyte = 1024 * 1024;

// The edits work on globals rather than on arguments, so the fixture has to set the current track,
// the clipboard and the selection before a test and put them back afterwards.
class TimeEdits : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        folder_.emplace();
        // 1 GiB. Pasting looks at the free space, so a fixed figure keeps the results independent
        // of the machine's real disk.
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        track_ = AddTrack(u"Piano", kTrackNoWorkFile);
        g_currentTrack = static_cast<int32_t>(track_);
        // Mono 16-bit PCM: 2 bytes a sample, so 88200 bytes a second. Pasting compares the sample
        // rate here with the clipboard's.
        g_tracks[track_].waveFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        // The rhythm passes are not what these tests look at.
        g_midiDeviceMode = 1;
    }
    void TearDown() override {
        // Has to come before the struct is zeroed, while the clipboard still refers to its notes.
        ClearTrackClipboard();
        g_trackClipboard = {};
        g_selectionKind = 0;
        g_midiDeviceMode = 0;
        platform::testing::SetDiskFreeSpace(std::nullopt);
        TrackViewTest::TearDown();
    }
    NoteList& Notes() { return g_tracks[g_currentTrack].noteLists[0]; }
    // Keeps the stored order, so a comparison of spans also checks where an edit placed each note
    // in the list.
    std::vector<std::pair<float, float>> Spans() {
        std::vector<std::pair<float, float>> spans;
        for (uint32_t n = 0; n < Notes().count; ++n)
            spans.emplace_back(Notes().notes[n].start, Notes().notes[n].end);
        return spans;
    }
    static void ExpectSpans(const std::vector<std::pair<float, float>>& actual,
                            const std::vector<std::pair<double, double>>& expected) {
        // An ASSERT in a helper leaves only the helper. That is enough to keep the loop below from
        // indexing past a shorter list, but the calling test goes on.
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(expected[i].first, actual[i].first, kSnap) << "note " << i;
            EXPECT_NEAR(expected[i].second, actual[i].second, kSnap) << "note " << i;
        }
    }
    // Tests take this count before and after a call and expect one more, so boxes that were shown
    // earlier don't disturb them.
    static size_t Boxes(const std::u16string& contains) {
        size_t count = 0;
        for (const auto& box : platform::testing::MessageBoxes())
            if (box.text.find(contains) != std::u16string::npos) ++count;
        return count;
    }
    // The clipboard holds the note at 1.2 .. 1.6 s, copied with 1 s around it.
    void CopyOneNote() {
        AddNote(track_, 1.2f, 1.6f, 60);
        // TRUE copies without needing a selection. The range snaps to frames 86 to 172, so the
        // note is stored at about 0.2 to 0.6 s, which is why the paste tests look for it at t +
        // 0.2.
        ASSERT_TRUE(copyTimeToClipboard(TRUE, 1.0f, 1.0f));
        ASSERT_EQ(1u, g_trackClipboard.noteCount);
    }

    std::optional<test_signals::TempSharedFolder> folder_;
    uint32_t track_ = 0;
};

TEST_F(TimeEdits, RangesSnapToWholeFrames) {
    struct Case {
        double time, length;
        bool ok;
        int32_t start, count;
    };
    const uint32_t frames = g_tracks[track_].frameCount;
    // The range is clipped at the track's end: 10 frames asked for from two before the end give 2.
    // A start past the end or a negative length is refused.
    for (const Case& c :
         {Case{10 * kSpf, 5 * kSpf, true, 10, 5}, Case{10.4 * kSpf, 5.2 * kSpf, true, 10, 5},
          Case{-3 * kSpf, 5 * kSpf, true, 0, 4},  // the count is kept
          Case{(frames - 2) * kSpf, 10 * kSpf, true, int32_t(frames - 2), 2},
          Case{(frames + 3) * kSpf, 1 * kSpf, false, 0, 0},
          Case{10 * kSpf, -2 * kSpf, false, 0, 0}}) {
        // The function writes the snapped values back through these pointers, so each case needs
        // its own variables.
        float time = static_cast<float>(c.time), length = static_cast<float>(c.length);
        int32_t start = -1, count = -1;
        ASSERT_EQ(c.ok, TimeToFrameRange(&time, &length, &start, &count)) << c.time;
        if (!c.ok) continue;
        EXPECT_EQ(c.start, start) << c.time;
        EXPECT_EQ(c.count, count) << c.time;
        EXPECT_NEAR(c.start * kSpf, time, 1e-5);
        EXPECT_NEAR(c.count * kSpf, length, 1e-5);
    }
}

TEST_F(TimeEdits, ACutRemovesTheRangeAndMovesWhatFollows) {
    // About 2.995 s and 0.998 s. Whole multiples of a frame leave nothing to round, so the
    // expected spans follow directly from t and r.
    const double t = 258 * kSpf, r = 86 * kSpf;
    AddNote(track_, 0.5f, 1.0f);                                    // before: stays
    AddNote(track_, float(t - 10 * kSpf), float(t + 20 * kSpf));    // straddles: ends at t
    AddNote(track_, float(t - 1 * kSpf), float(t + r + 1 * kSpf));  // within 1.5 frames: goes
    AddNote(track_, float(t + 10 * kSpf), float(t + 50 * kSpf));    // inside: goes
    AddNote(track_, float(t + r + 100 * kSpf), float(t + r + 200 * kSpf));  // after: moves
    // The second bar ends 40 frames into the cut and disappears. The third ends 50 frames after
    // the cut and so moves to t + 50.
    SetBars(track_, 0.0f, {float(t - 50 * kSpf), float(t + 40 * kSpf), float(t + r + 50 * kSpf)});
    TrackRecord& track = g_tracks[track_];
    track.barMark[0] = 1.0;
    track.barMark[1] = 2.0;
    track.barMark[2] = 3.0;
    const uint32_t frames = track.frameCount;

    ASSERT_TRUE(removeTimeFromSong(FALSE, float(t), float(r)));
    EXPECT_EQ(frames - 86, track.frameCount);
    ExpectSpans(Spans(), {{0.5, 1.0}, {t - 10 * kSpf, t}, {t + 100 * kSpf, t + 200 * kSpf}});
    ASSERT_EQ(2u, track.barCount);
    EXPECT_NEAR(t - 50 * kSpf, track.barEnd[0], kSnap);
    EXPECT_NEAR(t + 50 * kSpf, track.barEnd[1], kSnap);
    // The removed bar takes its mark with it.
    EXPECT_DOUBLE_EQ(1.0, track.barMark[0]);
    EXPECT_DOUBLE_EQ(3.0, track.barMark[1]);
}

TEST_F(TimeEdits, CuttingTheWholeTrackKeepsItsFirstFrame) {
    AddNote(track_, 1.0f, 2.0f);
    // Ten frames more than the track has, so the range must also be clipped at the end.
    const float all = static_cast<float>((g_tracks[track_].frameCount + 10) * kSpf);
    ASSERT_TRUE(removeTimeFromSong(TRUE, 0.0f, all));
    EXPECT_EQ(1u, g_tracks[track_].frameCount);
    EXPECT_EQ(0u, Notes().count);
}

TEST_F(TimeEdits, ACutIsRefusedWhileAudioIsBusyUnlessSilent) {
    AddNote(track_, 1.0f, 2.0f);
    g_isRecording = 1;
    // The refusal must leave the note in place. The same range, 0.5 to 2.5 s, removes it once the
    // first argument is TRUE.
    EXPECT_FALSE(removeTimeFromSong(FALSE, 0.5f, 2.0f));
    EXPECT_EQ(1u, Notes().count);
    EXPECT_TRUE(removeTimeFromSong(TRUE, 0.5f, 2.0f));
    EXPECT_EQ(0u, Notes().count);
    g_isRecording = 0;
}

TEST_F(TimeEdits, PastingOverATimeRangeReplacesItAndMovesLaterNotes) {
    CopyOneNote();
    AddNote(track_, 2.8f, 4.0f, 62);  // spans the range: split
    AddNote(track_, 3.1f, 3.3f, 64);  // inside: replaced
    AddNote(track_, 5.0f, 6.0f, 65);  // after: moves by L - R
    const uint32_t frames = g_tracks[track_].frameCount;
    g_selectionKind = kSelectionTimeRange;

    ASSERT_TRUE(PasteTime(FALSE, 3.0f, 0.5f, 0.0f));
    // The range is 43 frames and the clipboard 86, so later material moves by l - r = 43 frames,
    // about 0.5 s. The note from 2.8 to 4.0 keeps its head up to t, and its tail resumes at t + l
    // and ends near 4.5.
    const double t = 258 * kSpf, l = g_trackClipboard.length, r = 43 * kSpf;
    ExpectSpans(Spans(), {{1.2, 1.6},
                          {2.8, t},
                          {t + 0.2, t + 0.6},
                          {t + l, 4.0 + l - r},
                          {5.0 + l - r, 6.0 + l - r}});
    EXPECT_EQ(62, Notes().notes[3].chord[0].midiPitch);
    EXPECT_EQ(60, Notes().notes[2].chord[0].midiPitch);
    EXPECT_EQ(frames, g_tracks[track_].frameCount);
    EXPECT_EQ(1, g_timeSelActive);
    EXPECT_NEAR(t, g_timeSelStart, kSnap);
    EXPECT_NEAR(t + l, g_timeSelEnd, kSnap);
}

TEST_F(TimeEdits, PastingWithNotesSelectedDeletesOnlyThemAndMovesNothing) {
    CopyOneNote();
    AddNote(track_, 3.1f, 3.3f, 64);  // selected, inside: deleted
    AddNote(track_, 3.2f, 3.4f, 66);  // not selected, inside: stays
    AddNote(track_, 5.0f, 6.0f, 65);  // after: stays where it is
    // Notes are indexed in time order, so 1 is the note at 3.1 s.
    SelectNote(1);
    g_selectionKind = kSelectionNotes;

    ASSERT_TRUE(PasteTime(FALSE, 3.0f, 0.5f, 0.0f));
    const double t = 258 * kSpf;
    ExpectSpans(Spans(), {{1.2, 1.6}, {t + 0.2, t + 0.6}, {3.2, 3.4}, {5.0, 6.0}});
    EXPECT_EQ(66, Notes().notes[2].chord[0].midiPitch);
}

TEST_F(TimeEdits, PastingAtAPointLaysTheNotesOverTheTrack) {
    CopyOneNote();
    AddNote(track_, 2.8f, 4.0f, 62);
    AddNote(track_, 5.0f, 6.0f, 65);
    g_selectionKind = kSelectionTimeRange;
    // With a length of 0 there is nothing to replace: the note across 3.0 s is neither split nor
    // moved, and the pasted note overlaps it.
    ASSERT_TRUE(PasteTime(FALSE, 3.0f, 0.0f, 0.0f));
    const double t = 258 * kSpf;
    ExpectSpans(Spans(), {{1.2, 1.6}, {2.8, 4.0}, {t + 0.2, t + 0.6}, {5.0, 6.0}});
}

TEST_F(TimeEdits, APasteNeedsTheClipboardsSampleRateAndDiskSpace) {
    CopyOneNote();
    struct Case {
        const char* name;
        uint32_t clipboardRate;
        bool clipboardEmpty;
        uint64_t freeBytes;
        bool pasted;
        const char16_t* box;  // null: none
    };
    // A different rate matters only while the clipboard holds notes. 15 MiB free stops the paste,
    // while 50 MiB shows a warning and goes ahead.
    for (const Case& c :
         {Case{"same rate", 44100, false, 1 * 1024 * kMebibyte, true, nullptr},
          Case{"other rate", 48000, false, 1 * 1024 * kMebibyte, false, u"different sample rate"},
          Case{"other rate, empty", 48000, true, 1 * 1024 * kMebibyte, true, nullptr},
          Case{"disk very low", 44100, false, 15 * kMebibyte, false, u"disk space is very low"},
          Case{"disk low", 44100, false, 50 * kMebibyte, true, u"Disk space is low"}}) {
        if (c.clipboardEmpty) ClearTrackClipboard();
        // An earlier case may have emptied the clipboard. Earlier pastes landed at 10 s, so
        // copying from 1.0 s finds just the original note again.
        if (!c.clipboardEmpty && g_trackClipboard.noteCount == 0) {
            ASSERT_TRUE(copyTimeToClipboard(TRUE, 1.0f, 1.0f));
        }
        // Set after any new copy, so that the copy can't replace the rate under test.
        g_trackClipboard.waveFormat.nSamplesPerSec = c.clipboardRate;
        platform::testing::SetDiskFreeSpace(c.freeBytes);
        g_selectionKind = kSelectionTimeRange;
        g_pendingPasteKind = 3;
        const size_t boxes = c.box ? Boxes(c.box) : 0;
        EXPECT_EQ(c.pasted, PasteTime(FALSE, 10.0f, 0.0f, 0.0f)) << c.name;
        if (c.box) {
            EXPECT_EQ(boxes + 1, Boxes(c.box)) << c.name;
        }
    }
    g_selectionKind = kSelectionNone;
    // The last case pasted with this rate and disk space, so here it is the missing selection that
    // stops the paste, even with TRUE.
    EXPECT_FALSE(PasteTime(TRUE, 10.0f, 0.0f, 0.0f));
}

TEST_F(TimeEdits, BlankTimeSplitsAndMovesNotesButNotTheBars) {
    AddNote(track_, 1.0f, 2.0f, 60);  // spans 1.5: split
    AddNote(track_, 3.0f, 4.0f, 62);  // after: moves by whole frames
    SetBars(track_, 0.0f, {2.5f, 5.0f});
    const uint32_t frames = g_tracks[track_].frameCount;
    g_selectionKind = kSelectionNotes;

    ASSERT_TRUE(InsertBlankTime(1.5f, 1.0f));
    // The split falls at frame 129, about 1.498 s. The second half starts 86 frames later, at
    // about 2.496 s.
    const double t = 129 * kSpf, l = 86 * kSpf;
    ExpectSpans(Spans(), {{1.0, t}, {t + l, 2.0 + l}, {3.0 + l, 4.0 + l}});
    EXPECT_EQ(frames + 86, g_tracks[track_].frameCount);
    EXPECT_FLOAT_EQ(2.5f, g_tracks[track_].barEnd[0]);
    EXPECT_EQ(1, g_selectionKind);

    g_selectionKind = kSelectionNone;
    // Half a frame comes to no whole frame: the call succeeds, yet neither the track length nor
    // the notes change.
    ASSERT_TRUE(InsertBlankTime(1.5f, float(kSpf / 2)));
    EXPECT_EQ(frames + 86, g_tracks[track_].frameCount);
    EXPECT_EQ(3u, Notes().count);
    EXPECT_EQ(0, g_selectionKind);
}

TEST_F(TimeEdits, AnInteractiveCopyTakesOnlyTheSelectedNotes) {
    AddNote(track_, 1.2f, 1.6f, 60);
    AddNote(track_, 1.4f, 1.8f, 64);
    AddNote(track_, 3.0f, 3.5f, 67);  // outside the range
    SelectNote(1);
    ASSERT_TRUE(copyTimeToClipboard(FALSE, 1.0f, 1.0f));
    ASSERT_EQ(1u, g_trackClipboard.noteCount);
    EXPECT_EQ(64, g_trackClipboard.notes[0].chord[0].midiPitch);
    ASSERT_TRUE(copyTimeToClipboard(TRUE, 1.0f, 1.0f));
    ASSERT_EQ(2u, g_trackClipboard.noteCount);
    // Times are relative to the snapped range start.
    EXPECT_NEAR(0.2, g_trackClipboard.notes[0].start, kSnap);
    // The length is the snapped 0.99846 s, not the 1.0 s asked for; the tolerance is tight enough
    // to tell them apart.
    EXPECT_NEAR(86 * kSpf, g_trackClipboard.length, 1e-5);
}

TEST_F(TimeEdits, TransposingTheClipboardMovesItsMeanPitch) {
    AddNote(track_, 1.2f, 1.6f, 60);
    AddNote(track_, 1.4f, 1.8f, 64);
    ASSERT_TRUE(copyTimeToClipboard(TRUE, 1.0f, 1.0f));
    // The mean of 60 and 64 is 62, so a target of 67 shifts both notes by 5. A target of 0 takes
    // the shift back.
    TransposeClipboardNotes(67);
    EXPECT_FLOAT_EQ(5.0f, g_trackClipboard.transpose);
    EXPECT_EQ(65, g_trackClipboard.notes[0].chord[0].midiPitch);
    EXPECT_EQ(69, g_trackClipboard.notes[1].chord[0].midiPitch);
    TransposeClipboardNotes(0);
    EXPECT_FLOAT_EQ(0.0f, g_trackClipboard.transpose);
}

// Gives the track 20 frames of audio on disk, which is 10240 samples or 20480 bytes, so that a cut
// has to rewrite the work file.
class WaveCut : public TimeEdits {
protected:
    void SetUp() override {
        TimeEdits::SetUp();
        TrackRecord& track = g_tracks[track_];
        // Clears kTrackNoWorkFile, which the base fixture set, so that the cut deals with the
        // file.
        track.flags = 0;
        track.frameCount = 20;
        std::vector<double> samples(20 * 512);
        // The ramp repeats every 977 samples, which doesn't divide the 3072 samples cut, so audio
        // joined at the wrong place differs from the expected bytes.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = double(i % 977) / 1000.0 - 0.4;
        sampleBytes_ = test_signals::SampleBytes(samples, 16);
        test_signals::WavLayout layout;
        layout.fact = true;
        ASSERT_TRUE(test_signals::WriteFile(folder_->file("0000.fw"),
                                            test_signals::WavFile(layout, sampleBytes_)));
        ASSERT_TRUE(ScrambleTrackWave());
        g_selectionKind = kSelectionNone;
    }
    void TearDown() override {
        std::free(g_waveOverview);  // the cut recomputes it
        g_waveOverview = nullptr;
        g_waveOverviewCount = 0;
        TimeEdits::TearDown();
    }
    std::vector<uint8_t> WorkFile() const {
        return test_signals::ReadFile(folder_->file("0000.fw"));
    }
    std::vector<uint8_t> sampleBytes_;
};

TEST_F(WaveCut, TheWorkFileLosesExactlyTheCutSamples) {
    AddNote(track_, float(12 * kSpf), float(15 * kSpf));
    ASSERT_TRUE(removeTimeFromSong(FALSE, float(4 * kSpf), float(6 * kSpf)));
    EXPECT_EQ(14u, g_tracks[track_].frameCount);
    const std::u16string path = test_signals::SystemPath(folder_->file("0000.fw"));
    EXPECT_TRUE(IsWaveHeaderScrambled(path.c_str()));
    // Restores the plain header so that the file can be compared byte for byte. It must follow the
    // check above, which needs the header still scrambled.
    ASSERT_TRUE(ScrambleWaveHeader(path.c_str(), false));
    // Frames 4 to 10 are samples 2048 to 5120, at 2 bytes each. What stays is 4096 + 10240 = 14336
    // bytes, or 14 frames.
    std::vector<uint8_t> kept(sampleBytes_.begin(), sampleBytes_.begin() + 2048 * 2);
    kept.insert(kept.end(), sampleBytes_.begin() + 5120 * 2, sampleBytes_.end());
    test_signals::WavLayout layout;
    layout.fact = true;
    EXPECT_EQ(test_signals::WavFile(layout, kept), WorkFile());
    EXPECT_EQ(kept.size(), g_capturedBytes);
    ExpectSpans(Spans(), {{6 * kSpf, 9 * kSpf}});
}

TEST_F(WaveCut, AWriteCutShortLeavesAudioNotesAndBarsAsTheyWere) {
    AddNote(track_, float(12 * kSpf), float(15 * kSpf));
    // A cut that went through would remove the first bar and move the second, so unchanged bars
    // show that it stopped before touching them.
    SetBars(track_, 0.0f, {float(8 * kSpf), float(16 * kSpf)});
    const std::vector<uint8_t> before = WorkFile();
    const size_t boxes = Boxes(u"There was a problem removing waves");
    {
        // The shortened file needs over 14336 bytes, so writing fails partway. The inner block
        // lifts the limit before the checks run.
        test_support::FileSizeLimit limit(4096);
        EXPECT_FALSE(removeTimeFromSong(FALSE, float(4 * kSpf), float(6 * kSpf)));
    }
    EXPECT_EQ(boxes + 1, Boxes(u"There was a problem removing waves"));
    EXPECT_EQ(before, WorkFile());
    EXPECT_EQ(20u, g_tracks[track_].frameCount);
    ExpectSpans(Spans(), {{12 * kSpf, 15 * kSpf}});
    EXPECT_EQ(2u, g_tracks[track_].barCount);
    EXPECT_FLOAT_EQ(float(16 * kSpf), g_tracks[track_].barEnd[1]);
    // A failed cut must not leave its partly written file in the folder either.
    for (const auto& entry : std::filesystem::directory_iterator(folder_->shared()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("~new"));
}

}  // namespace
}  // namespace trackview_test
