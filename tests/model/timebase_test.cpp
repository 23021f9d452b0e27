/*
 * Tests the conversions between seconds, frames and samples, the minute and second text, and the
 * frame spans of notes and contours. The last tests cover how a track's length is fitted to its
 * last contour. Expected values rest on one track with a hop of 512 samples at 44100 Hz, about
 * 86.13 frames a second. Where a call takes a track number, -1 means the current track. The
 * rounding differs from call to call, so the checks sit close to frame boundaries.
 */
#include "model/timebase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/model_fixture.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"

namespace model_test {
namespace {

// Provides one current track of 1000 frames, about 11.6 s. Tests change its fields freely to reach
// the clamped and zero cases.
class TimeBase : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"T");
        g_currentTrack = 0;
        g_tracks[0].secondsPerFrame = kSpf;
        g_tracks[0].hopSamples = 512;
        g_tracks[0].frameCount = 1000;
        g_tracks[0].waveFormat.nSamplesPerSec = 44100;
    }
};

TEST_F(TimeBase, TimeToFrameBiasAndTruncation) {
    EXPECT_EQ(86, TimeToFrame(0, 1.0));
    EXPECT_EQ(86, TimeToFrame(-1, 1.0));
    // A time up to 0.5 ms before a frame already counts as that frame: 0.4 ms early gives k, 0.6
    // ms early gives k - 1.
    for (int k : {1, 10, 999}) {
        EXPECT_EQ(k, TimeToFrame(0, k * kSpf - 0.0004)) << k;  // within the 0.5 ms bias
        EXPECT_EQ(k - 1, TimeToFrame(0, k * kSpf - 0.0006)) << k;
    }
    // With the bias this is about -0.39 frames. Truncation gives 0 where rounding down would give
    // -1.
    EXPECT_EQ(0, TimeToFrame(0, -0.005));  // toward zero
    // A frame length of zero gives frame 0 instead of a division by zero.
    g_tracks[0].secondsPerFrame = 0;
    EXPECT_EQ(0, TimeToFrame(0, 5.0));
}

TEST_F(TimeBase, FramesAndSeconds) {
    EXPECT_DOUBLE_EQ(100 * kSpf, FramesToSeconds(100, 0));
    EXPECT_DOUBLE_EQ(1000 * kSpf, FramesToSeconds(5000, 0));  // clamped to frameCount
    EXPECT_DOUBLE_EQ(1000 * kSpf, FramesToSeconds(0xFFFFFFFFu, -1));
    EXPECT_DOUBLE_EQ(1000 * kSpf, GetTrackDuration(-1));
    EXPECT_EQ(1000u, GetTrackFrameCount(-1));

    // The result is a fractional frame, held between 0 and the frame count.
    EXPECT_EQ(0.0, SecondsToFrame(-1.0));
    EXPECT_EQ(1000.0, SecondsToFrame(100.0));
    // The bias here is 1 ms, twice that of TimeToFrame, so the two do not agree exactly.
    EXPECT_DOUBLE_EQ((1.0 + 0.001) / kSpf, SecondsToFrame(1.0));

    EXPECT_EQ(static_cast<uint32_t>(100 * kSpf * 44100 + 0.5001), FrameToSample(100));
    EXPECT_EQ(51200u, FrameToSample(100));

    g_tracks[0].frameCount = 0;
    EXPECT_EQ(0.0, FramesToSeconds(10, 0));
    EXPECT_EQ(0.0, GetTrackDuration(0));
    // Set after the checks above, because -1 as the track argument now has no current track to
    // refer to.
    g_currentTrack = -1;
    g_tracks[0].frameCount = 10;
    EXPECT_DOUBLE_EQ(10 * kSpf, GetTrackDuration(-1));  // no current track: track 0
}

TEST_F(TimeBase, SnapToNearestFrame) {
    const double boundary = 10 * kSpf;
    // Snapping rounds to the nearest frame, with the half going up, and negative times become 0.
    EXPECT_DOUBLE_EQ(10 * kSpf, SnapTimeToFrame(boundary + 0.49 * kSpf));
    EXPECT_DOUBLE_EQ(11 * kSpf, SnapTimeToFrame(boundary + 0.5 * kSpf));
    EXPECT_EQ(0.0, SnapTimeToFrame(-3.0));
}

TEST_F(TimeBase, MinutesAndSeconds) {
    struct Case {
        float seconds;
        const char16_t* text;
    };
    // Minutes are split off before the seconds are rounded, so 59.999 prints as 0:60.00. Hours are
    // not split off, and negative times print as zero.
    for (const Case& c : {Case{75.5f, u"1:15.50"}, Case{5.0f, u"0:05.00"}, Case{-3.0f, u"0:00.00"},
                          Case{59.999f, u"0:60.00"}, Case{3600.25f, u"60:00.25"}}) {
        WCHAR buffer[64];
        FormatMinSec(buffer, c.seconds);
        EXPECT_EQ(std::u16string(c.text), std::u16string(buffer)) << c.seconds;
    }
}

// The ratio is the present length over the analysed length, here 2 s over 1 s. A difference below
// the tolerance gives exactly 1, and so does an analysed length of zero.
TEST_F(TimeBase, StretchRatio) {
    NoteRecord note{};
    note.analysedStart = 1.0f;
    note.analysedEnd = 2.0f;
    note.start = 3.0f;
    note.end = 4.0f;
    EXPECT_EQ(1.0f, NoteStretchRatio(&note));  // moved, not stretched
    note.end = 5.0f;
    EXPECT_EQ(2.0f, NoteStretchRatio(&note));
    note.end = 4.00005f;
    EXPECT_EQ(1.0f, NoteStretchRatio(&note));  // within 1e-4
    note.analysedEnd = note.analysedStart;
    EXPECT_EQ(1.0f, NoteStretchRatio(&note));
}

// The note starts at frame 20 and its contour covers frames 2 to 9, hence the span from 22 up to
// but not including 30.
TEST_F(TimeBase, ContourSpansAndRelativeFrames) {
    NoteRecord note{};
    note.chordCount = 1;
    note.start = note.analysedStart = static_cast<float>(20 * kSpf);
    note.end = note.analysedEnd = static_cast<float>(30 * kSpf);
    note.chord[0].contour = MakeContour(2, 8, 1, 100.0f);  // frames 2..9
    int32_t first = -1, end = -1;
    GetContourFrameSpan(&note, 0, &first, &end, FALSE, 0);
    EXPECT_EQ(22, first);
    EXPECT_EQ(30, end);
    note.end = static_cast<float>(40 * kSpf);  // twice as long
    // Once the note is twice as long, the end moves to 20 + 10 x 2 = 40, while the start stays at
    // 20 + 2.
    GetContourFrameSpan(&note, 0, &first, &end, TRUE, 0);
    EXPECT_EQ(22, first);
    EXPECT_EQ(40, end);
    // Entry 1 is past the chord count, so both outputs are reset to 0.
    GetContourFrameSpan(&note, 1, &first, &end, TRUE, 0);
    EXPECT_EQ(0, first);
    EXPECT_EQ(0, end);

    NoteContour* contour = nullptr;
    // The frame is counted from the start of the note, 25 - 20, and not from the first frame of
    // the contour.
    EXPECT_EQ(5, NoteEntryContour(&note, 0, 25, &contour));
    EXPECT_EQ(note.chord[0].contour, contour);
    EXPECT_EQ(0, NoteEntryContour(&note, 1, 25, &contour));
    EXPECT_EQ(nullptr, contour);
    // This note is a local and on no track, so the test has to free the contour itself.
    FreeContour(note.chord[0].contour);
}

TEST_F(TimeBase, ExtendTrackFramesFollowsTheLastContour) {
    // One note whose contour ends at frame 1000; about 86 frames a second.
    NoteRecord& note = AddNote(0, static_cast<float>(900 * kSpf), static_cast<float>(1000 * kSpf));
    note.chord[0].contour = MakeContour(0, 100, 1, 100.0f);
    struct Case {
        uint32_t frameCount;
        int32_t dragMode;
        uint32_t expected;
    };
    // A headless window stands for the view, so that the extent is kept.
    const HWND savedView = g_hwndWaveview;
    g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                     nullptr, nullptr);
    ASSERT_NE(nullptr, g_hwndWaveview);
    // A surplus of 50 frames is kept and one of 200 is cut back to 1000, unless a drag is under
    // way. A track that is too short grows to 1000.
    for (const Case& c : {Case{1050, 0, 1050}, Case{1200, 0, 1000}, Case{1200, 1, 1200},
                          Case{900, 0, 1000}, Case{1000, 0, 1000}}) {
        g_tracks[0].frameCount = c.frameCount;
        g_dragMode = c.dragMode;
        // Cleared for each case, so that a width of 0 afterwards proves the extent was not
        // touched.
        g_trackViewExtent = {};
        ExtendTrackFrames(0);
        EXPECT_EQ(c.expected, g_tracks[0].frameCount) << c.frameCount;
        // The extent follows a changed length and is left alone otherwise.
        const LONG width =
            c.expected != c.frameCount
                ? std::lround(c.expected * kSpf * g_trackViewZoom * g_viewPixelsPerSecond) +
                      GetSystemMetrics(SM_CXVSCROLL) + 2 * g_trackLaneMargin + g_trackLabelWidth +
                      110
                : 0;
        EXPECT_EQ(width, g_trackViewExtent.right) << c.frameCount;
    }
    // The handle is global, so the earlier one is put back once the window is gone.
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = savedView;
}

// An audio track whose notes Transcribe moved out, or a new empty track:
// nothing to fit, so neither loses its length.
TEST_F(TimeBase, ExtendTrackFramesKeepsATrackWithoutTraces) {
    struct Case {
        const char* what;
        bool withNote;
    };
    // The cases build on each other, the second adding a note to the same track. It ends near
    // frame 172, yet the length must stay at 261, since only contours count.
    for (const Case& c : {Case{"no notes", false}, Case{"a note without a trace", true}}) {
        if (c.withNote) AddNote(0, 1.0f, 2.0f);
        g_tracks[0].frameCount = 261;
        ExtendTrackFrames(0);
        EXPECT_EQ(261u, g_tracks[0].frameCount) << c.what;
    }
}

}  // namespace
}  // namespace model_test
