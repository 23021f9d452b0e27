// The track view's hit test under the pointer: notes with their edge zones
// and joined neighbours, bar lines, the divider, the lanes, the read-outs and
// the cursor chosen from them.
#include "trackview/hover.h"

#include <functional>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/frame_window.h"
#include "app/globals.h"
#include "app/resources/menus.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "render/render.h"
#include "trackview/lane_geometry.h"
#include "trackview/pitch_mapping.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace trackview_test {
namespace {

// The tests give some positions from the right and bottom edges, so the hit places of the lanes
// and handles depend on this size.
constexpr int32_t kHoverViewWidth = 800;
constexpr int32_t kHoverViewHeight = 700;

// Sets up a real window at a fixed scale, so that hit places can be worked out from seconds and
// pitches. The tests call UpdateHover through Hit and read the hover globals, the read-out texts
// and the current cursor.
class Hover : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        // With the zoom of 4 this makes 128 px per second, the number behind the x/128.0 offsets
        // in the cases below.
        g_viewPixelsPerSecond = 32.0f;
        g_trackViewZoom = 4.0f;
        g_scaleMode = kScaleModeChromatic;
        g_noteMode = kNoteModeTranscription;
        g_displayLowHz = 30.0f;
        g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                                         kHoverViewWidth, kHoverViewHeight, nullptr, nullptr, nullptr,
                                         nullptr);
        ASSERT_TRUE(IsRealHandle(g_hwndWaveview));
        for (HCURSOR& cursor : g_cursors) cursor = nullptr;
        // The program's own cursors, from the resources beside the binary.
        platform::user::SetResourceFolder(
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources").string());
        // This comes after the resource folder is set, since the program's own cursors are read
        // from there. The folder is found from the running binary, so the working directory does
        // not matter.
        RegisterImages();
    }
    void TearDown() override {
        // The check covers a test that has already destroyed the window itself.
        if (IsRealHandle(g_hwndWaveview)) DestroyWindow(g_hwndWaveview);
        g_hwndWaveview = reinterpret_cast<HWND>(3);
        g_trackDialogOpen = 0;
        g_hoverNote = -1;
        TrackViewTest::TearDown();
    }

    // Pixels per second on the time axis.
    static double Scale() { return 32.0 * g_trackViewZoom; }
    // The content x whose time is seconds (the view is not scrolled).
    static int32_t XAt(double seconds) {
        // Adding 0.5 before the cast rounds to the nearest pixel, so a product that comes out just
        // under a whole number does not slip one pixel to the left. At 128 px per second, 1.5 s
        // lies 192 px after the origin term.
        return static_cast<int32_t>(TimeOriginX() - 1 + seconds * Scale() + 0.5);
    }
    // A client y inside the rows the painter gives the note's first entry.
    static int32_t YOn(const NoteRecord& note) {
        // The rows are measured with the geometry for this view height, at the note's start. The
        // middle of the range is taken to stay clear of both borders, and the scroll offset is
        // subtracted to turn a content y into a client y.
        const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(kHoverViewHeight);
        int32_t lower = 0, upper = 0;
        NoteEntryYRange(note, 0, note.start, note.start, geometry, &lower, &upper);
        return (lower + upper) / 2 + 1 - g_pitchScrollY;
    }
    // Counted up from the bottom edge: with a lane pane of 100 px, the lanes would begin at 700 -
    // 100 - 28 = 572.
    static int32_t LanesTop() { return kHoverViewHeight - LanePaneHeightInUse() - 28; }
    static void Hit(int32_t contentX, int32_t y) { UpdateHover(g_hwndWaveview, contentX, y); }
    // Builds a string so that EXPECT_EQ compares the characters and not the addresses of the
    // buffers.
    static std::u16string Text(const WCHAR* field) { return std::u16string(field); }
};

// ---- Notes

TEST_F(Hover, EdgeZonesAreAThirdOfTheNoteBetweenOneAndSevenPixels) {
    const uint32_t track = AddTrack(u"Piano");
    // 48 px at zoom 4: a third is 16 px, so the zones are 7 px; 2 px: 1 px.
    const NoteRecord long_ = AddNote(track, 1.0f, 1.375f, 69);
    // Without the lower limit, a third of 2 px would be less than a pixel; with it, the first
    // pixel is the start edge and the second the end edge.
    const NoteRecord short_ = AddNote(track, 3.0f, 3.0f + 2.0f / 128.0f, 69);
    struct Case {
        const char* why;
        const NoteRecord* note;
        // On the 48 px note the start zone is pixels 0 to 6 and the end zone 41 to 47, seven each.
        // The cases stand on both sides of each border.
        double pixelsFromStart;
        bool nearStart, nearEnd;
    } cases[] = {
        {"first pixel", &long_, 0, true, false},
        {"6 px in", &long_, 6, true, false},
        {"7 px in: the body", &long_, 7, false, false},
        {"7 px before the end", &long_, 41, false, true},
        {"8 px before the end: the body", &long_, 40, false, false},
        {"last pixel", &long_, 47, false, true},
        {"2 px note, first pixel", &short_, 0, true, false},
        {"2 px note, second pixel", &short_, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Hit(XAt(c.note->start + c.pixelsFromStart / Scale()), YOn(*c.note));
        // The long note was added first and has index 0, the short one index 1.
        EXPECT_EQ(c.note == &long_ ? 0 : 1, g_currentNote);
        EXPECT_EQ(0, g_currentChordEntry);
        EXPECT_EQ(g_currentNote, g_hoverNote);
        EXPECT_EQ(c.nearStart, g_hoverNearStart != 0);
        EXPECT_EQ(c.nearEnd, g_hoverNearEnd != 0);
        EXPECT_EQ(u"NOTE", Text(g_readoutStatus));
        EXPECT_EQ(u"A4", Text(g_readoutPitchName));
        EXPECT_EQ(u"440.0 Hz", Text(g_readoutFrequencyText));
        EXPECT_EQ(g_currentNote, g_readoutNote);
    }
    // Beside the note's rows, or after its end, nothing is hit.
    Hit(XAt(1.2), YOn(long_) + 40);
    EXPECT_EQ(-1, g_currentNote);
    EXPECT_EQ(u"PERFORMANCE", Text(g_readoutStatus));
    // The long note ends at 1.375 s, so 1.5 s is 16 px behind it, at the right height but past its
    // end.
    Hit(XAt(1.5), YOn(long_));
    EXPECT_EQ(-1, g_currentNote);
}

TEST_F(Hover, SelectedNotesAreSearchedFirst) {
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 2.0f, 69);
    const NoteRecord& overlapping = AddNote(track, 1.0f, 2.0f, 69);
    // Both notes cover the same time and pitch, so the selection alone decides. Note 0 is selected
    // because it is the one that would lose otherwise.
    g_selectedNotes[0] = 0;
    g_selectedNoteCount = 1;
    Hit(XAt(1.5), YOn(overlapping));
    EXPECT_EQ(0, g_currentNote);
    // Only the count is cleared; the old entry stays in the array and must no longer be looked at.
    g_selectedNoteCount = 0;
    Hit(XAt(1.5), YOn(overlapping));
    EXPECT_EQ(1, g_currentNote) << "the last matching note is the one on top";
}

TEST_F(Hover, TouchingNotesASemitoneApartJoinTheirEdges) {
    struct Case {
        // The first note is 69. Equal pitch and one semitone either way join; 71 is two away and
        // does not.
        uint8_t secondPitch;
        bool joined;
    } cases[] = {{70, true}, {68, true}, {71, false}, {69, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondPitch);
        const uint32_t track = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track);
        AddNote(track, 1.0f, 1.5f, 69);
        const NoteRecord second = AddNote(track, 1.5f, 2.0f, c.secondPitch);
        // Within the first half of the second note's start zone.
        Hit(XAt(1.5 + 1.0 / Scale()), YOn(second));
        // The checks after this one mean nothing unless the second note was hit, so a miss stops
        // the test.
        ASSERT_EQ(1, g_currentNote);
        EXPECT_TRUE(g_hoverNearStart);
        EXPECT_EQ(c.joined, g_hoverJoined != 0);
        EXPECT_EQ(c.joined ? 0 : -1, g_hoverJoinedNote);
        // LoadCursorW returns the same shared handle for the same cursor, so handles can be
        // compared directly. The program's own cursor shows a joined edge, the system's sizing
        // arrow a single one.
        EXPECT_EQ(c.joined ? LoadCursorW(g_hInstance, MAKEINTRESOURCEW(208))
                           : LoadCursorW(nullptr, IDC_SIZEWE),
                  GetCursor());
        // From the first note's end zone the neighbour is the second note.
        Hit(XAt(1.5 - 1.0 / Scale()), YOn(g_tracks[track].noteLists[0].notes[0]));
        ASSERT_EQ(0, g_currentNote);
        EXPECT_TRUE(g_hoverNearEnd);
        // The joint has to be found from both sides: the second note names the first, and here the
        // first names the second.
        EXPECT_EQ(c.joined ? 1 : -1, g_hoverJoinedNote);
        TearDown();
        SetUp();
    }
}

// ---- Bar lines and the end of the notation

TEST_F(Hover, BarLinesAreHitFromSevenPixelsBeforeToSixAfter) {
    const uint32_t track = AddTrack(u"Piano");
    SetBars(track, 0.0f, {2.0f, 3.0f, 4.0f});
    // Bar lines are hit in the chromatic pane's top rows.
    const int32_t y = 10;
    struct Case {
        // The offsets are pixels at 128 px per second. Around the bar line at 2.0 s, 7 px before
        // and 5 px after still hit, while 8 px before and 6 px after miss.
        double at;
        int32_t bar;
        const char16_t* title;
    } cases[] = {
        {2.0 - 7 / 128.0, 0, u"BARLINE"},
        {2.0, 0, u"BARLINE"},
        {2.0 + 5 / 128.0, 0, u"BARLINE"},
        {2.0 + 6 / 128.0, -1, u"PERFORMANCE"},
        {2.0 - 8 / 128.0, -1, u"PERFORMANCE"},
        {3.0, 1, u"BARLINE"},
        // The last bar line is the end of the notation, never a bar line.
        {4.0, -1, u"NOTATION END"},
        {4.0 + 5 / 128.0, -1, u"NOTATION END"},
        {4.0 + 11 / 128.0, -1, u"PERFORMANCE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        Hit(XAt(c.at), y);
        EXPECT_EQ(c.bar, g_hoverBar);
        EXPECT_EQ(std::u16string(c.title), Text(g_readoutStatus));
    }
    // The loop ended away from any bar line, so the pointer is put back on the first one before
    // its time and cursor are read.
    Hit(XAt(2.0), y);
    EXPECT_EQ(u"0:02.00", Text(g_readoutTime));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_SIZEWE), GetCursor());
    // The pointer is at about 4.04 s, so a read-out of 4.00 shows that the time comes from the
    // bar's end and not from the pointer.
    Hit(XAt(4.0 + 5 / 128.0), y);
    EXPECT_EQ(u"0:04.00", Text(g_readoutTime)) << "the last bar's end";
    // Below the top rows the bar lines are not handles.
    Hit(XAt(2.0), 60);
    EXPECT_EQ(-1, g_hoverBar);
}

TEST_F(Hover, TheRecordingEndIsReadNearTheTracksLastFrame) {
    const uint32_t track = AddTrack(u"Piano");
    g_tracks[track].frameCount = 344;  // 3.99 s
    // The notation ends at 1.0 s, far from the recording's end near 3.99 s, so its own title
    // cannot get in the way.
    SetBars(track, 0.0f, {1.0f});
    const double end = 344 * kFrameSeconds;
    Hit(XAt(end - 3 / 128.0), 10);
    EXPECT_EQ(u"RECORDING END", Text(g_readoutStatus));
    // At 3 px before the end the title shows, at 20 px it does not; the border lies somewhere
    // between.
    Hit(XAt(end - 20 / 128.0), 10);
    EXPECT_EQ(u"PERFORMANCE", Text(g_readoutStatus));
}

// ---- Divider, lanes and refusals

TEST_F(Hover, TheDividerCannotBeHitWithOneAudioTrack) {
    struct Case {
        const char* why;
        // Flags of 0 give a staff track. The divider is missing only for a lone audio track; a
        // lone staff track still has it.
        uint8_t firstFlags;
        bool second;
        bool divider;
    } cases[] = {
        {"two tracks", 0, true, true},
        {"one staff track", 0, false, true},
        {"one audio track", kTrackAudioNotes, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AddTrack(u"First", c.firstFlags);
        if (c.second) AddTrack(u"Second");
        // The pointer is at the same time and 2 px below the lanes' top in each case, so the
        // tracks make the difference.
        Hit(XAt(1.0), LanesTop() + 2);
        EXPECT_EQ(c.divider, g_hoverDivider != 0);
        if (c.divider) {
            EXPECT_EQ(u"WINDOW DIVIDER", Text(g_readoutStatus));
            EXPECT_EQ(LoadCursorW(g_hInstance, MAKEINTRESOURCEW(209)), GetCursor());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Hover, LanesReadTheirTrackAndBar) {
    AddTrack(u"Piano");
    const uint32_t audio = AddTrack(u"Voice", kTrackAudioNotes);
    // The bars end at 2.0 and 4.0 s, so 3.0 s falls in the second one: index 1 in the hover state,
    // but "Bar 2" in the text, which counts from one.
    SetBars(0, 0.0f, {2.0f, 4.0f});
    g_labelColumnRight = 90;
    const int32_t laneY = LanesTop() + 20;
    Hit(XAt(3.0), laneY);
    EXPECT_EQ(0, g_hoverLane);
    EXPECT_EQ(1, g_hoverLaneBar);
    EXPECT_EQ(u"SCORE PREVIEW", Text(g_readoutStatus));
    EXPECT_EQ(u"Track 1", Text(g_readoutTime));
    EXPECT_EQ(u"Bar 2", Text(g_readoutExtra));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_IBEAM), GetCursor()) << "the current track's lane";

    // LaneTop is measured from the top of the lanes, so it is added to LanesTop to get a client y.
    const int32_t audioY = LanesTop() + LaneTop(static_cast<int32_t>(audio)) + 20;
    Hit(XAt(3.0), audioY);
    EXPECT_EQ(1, g_hoverLane);
    EXPECT_EQ(u"AUDIO", Text(g_readoutStatus));
    EXPECT_EQ(u"Track 2", Text(g_readoutTime));
    // An audio lane reads the time under the pointer where a staff lane reads the bar.
    EXPECT_EQ(u"0:03.00", Text(g_readoutExtra));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), GetCursor()) << "another track's lane";

    // x 40 is left of the label column's edge at 90, so the lane's height alone no longer decides
    // the title.
    Hit(40, laneY);
    EXPECT_TRUE(g_hoverInLabelColumn);
    EXPECT_EQ(u"TRACK SELECTOR", Text(g_readoutStatus));
    EXPECT_EQ(LoadCursorW(g_hInstance, MAKEINTRESOURCEW(212)), GetCursor());

    // Below the last lane nothing is read.
    Hit(XAt(3.0), kHoverViewHeight - 30);
    // Below the last lane the hover holds the track count, here 2, and not -1. Code that indexes a
    // track with it has to check it against the count first.
    EXPECT_EQ(static_cast<int32_t>(g_trackCount), g_hoverLane);
    EXPECT_EQ(u"", Text(g_readoutStatus));
}

TEST_F(Hover, NavigationHandlesNameTheirTarget) {
    AddTrack(u"Piano");
    AddTrack(u"Violin");
    AddTrack(u"Flute");
    g_labelColumnRight = 90;
    // An index from zero, so 2 is shown as "Track 3".
    g_trackAboveView = 2;
    Hit(40, LanesTop() + 10);
    EXPECT_EQ(1, g_hoverHandle);
    EXPECT_EQ(u"SHOW:", Text(g_readoutStatus));
    EXPECT_EQ(u"Track 3", Text(g_readoutTime));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), GetCursor());

    SetBars(0, 0.0f, {2.0f, 4.0f, 6.0f});
    // The note starts at 5.0 s, inside the bar from 4.0 to 6.0 s. That bar has index 2, which the
    // handle names as "Bar 3".
    AddNote(0, 5.0f, 5.5f);
    g_noteAfterView = 0;
    Hit(kHoverViewWidth - 50, LanesTop() + 40);
    EXPECT_EQ(4, g_hoverHandle);
    EXPECT_EQ(u"Track 1", Text(g_readoutTime));
    EXPECT_EQ(u"Bar 3", Text(g_readoutExtra));
}

TEST_F(Hover, NothingIsTestedWhileAudioIsBusyOrADragPans) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 1.0f, 2.0f, 69);
    // Set by hand so that a skipped test can be seen: the pointer goes to 3.0 s, past the note's
    // end, where a real hit test would write -1.
    g_currentNote = 0;
    const std::function<void(uint8_t)> setBusy[] = {
        [](uint8_t on) { g_isRecording = on; },
        [](uint8_t on) { g_isOpeningAudio = on; },
        [](uint8_t on) { g_panActive = on; },
    };
    for (const auto& busy : setBusy) {
        busy(1);
        Hit(XAt(3.0), YOn(note));
        EXPECT_EQ(0, g_currentNote) << "the hover stays as it was";
        busy(0);
    }
    // A drag keeps the hover of its start.
    g_dragMode = 1;
    Hit(XAt(3.0), YOn(note));
    EXPECT_EQ(0, g_currentNote);
    g_dragMode = 0;
    // The same hit with each block lifted does clear the note, which proves that the blocks held
    // it before.
    Hit(XAt(3.0), YOn(note));
    EXPECT_EQ(-1, g_currentNote);
}

TEST_F(Hover, ATimeSelectionTitlesThePaneUnderIt) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 1.0f, 2.0f, 69);
    // The selection from 0.5 to 2.5 s encloses the note from 1.0 to 2.0 s, so the times in the
    // read-outs show whose bounds were used.
    g_timeSelActive = 1;
    g_timeSelStart = 0.5f;
    g_timeSelEnd = 2.5f;
    Hit(XAt(1.5), YOn(note));
    EXPECT_EQ(u"TIME SELECTION", Text(g_readoutStatus));
    EXPECT_EQ(u"0:00.50", Text(g_readoutTime));
    EXPECT_EQ(u"0:02.50", Text(g_readoutExtra));
    EXPECT_EQ(u"A4", Text(g_readoutPitchName)) << "the note's pitch follows";
    // Still at the note's height but outside the selection, so the pane's normal title and the
    // pointer's own time return.
    Hit(XAt(3.0), YOn(note));
    EXPECT_EQ(u"PERFORMANCE", Text(g_readoutStatus));
    EXPECT_EQ(u"0:03.00", Text(g_readoutTime));
}

// ---- Cursor

TEST_F(Hover, TheCursorFollowsTheFirstMatchingCondition) {
    AddTrack(u"Piano");
    AddTrack(u"Violin");
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR iBeam = LoadCursorW(nullptr, IDC_IBEAM);
    const HCURSOR sizing = LoadCursorW(nullptr, IDC_SIZEWE);
    auto own = [](UINT id) { return LoadCursorW(g_hInstance, MAKEINTRESOURCEW(id)); };
    struct Case {
        const char* why;
        // A plain function pointer is enough, as the setters capture nothing and write to globals.
        void (*set)();
        HCURSOR expected;
    } cases[] = {
        {"dialog open over the view", [] { g_trackDialogOpen = 1, g_hoverDivider = 1; }, arrow},
        {"rubber band with a time selection",
         [] {
             g_rubberBandActive = 1, g_timeSelActive = 1, g_timeSelStart = 1, g_timeSelEnd = 2;
         },
         iBeam},
        {"rubber band", [] { g_rubberBandActive = 1, g_currentNote = 0; }, arrow},
        {"divider", [] { g_hoverDivider = 1, g_pendingPasteKind = 3; }, own(209)},
        {"view panel", [] { g_hoverOverPanel = 1, g_pendingPasteKind = 3; }, arrow},
        {"paste pending", [] { g_pendingPasteKind = 3, g_hoverHandle = 1; }, own(148)},
        {"navigation handle", [] { g_hoverHandle = 2, g_hoverBar = 1; }, arrow},
        {"bar line", [] { g_hoverBar = 1, g_currentNote = 0; }, sizing},
        {"joined edge", [] { g_currentNote = 0, g_hoverJoined = 1, g_hoverNearEnd = 1; }, own(208)},
        {"note edge", [] { g_currentNote = 0, g_hoverNearStart = 1; }, sizing},
        {"note body", [] { g_currentNote = 0, g_hoverInPitchPane = 1; }, arrow},
        {"instrument label", [] { g_hoverInstrument = 1, g_hoverInPitchPane = 1; }, arrow},
        {"pitch pane", [] { g_hoverInPitchPane = 1, g_hoverLane = 0; }, iBeam},
        {"label column", [] { g_hoverInLabelColumn = 1, g_hoverLane = 1; }, own(212)},
        {"current track's lane", [] { g_hoverLane = 0; }, iBeam},
        {"another lane", [] { g_hoverLane = 1; }, arrow},
        {"nothing", [] {}, arrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A cursor that failed to load would be null and would match the null cursor set below, so
        // the case would pass without testing anything.
        ASSERT_NE(nullptr, c.expected);
        // The four globals after this call are reset one by one, because a condition left over
        // from an earlier case could win over the one under test.
        ClearHoverState();
        g_rubberBandActive = 0;
        g_pendingPasteKind = 0;
        g_timeSelActive = 0;
        g_trackDialogOpen = 0;
        c.set();
        // Taking the cursor away first makes sure that the one read back was set by this call and
        // not by the case before.
        SetCursor(nullptr);
        SetCursorFromHover();
        EXPECT_EQ(c.expected, GetCursor());
    }
    EXPECT_EQ(0, g_trackDialogOpen) << "the dialog's mark is used once";
}

// ---- Through the platform: a window hands its mouse moves to the hit test

LRESULT CALLBACK HoverProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
            // The window under the pointer is recorded before the hit test runs.
            g_pointerWindow = window;
            // The hit test takes x in content coordinates, so the scroll offset, rounded to a
            // pixel, is added to the client x. The y is passed on as it is.
            UpdateHover(window,
                        GET_X_LPARAM(lParam) + static_cast<int32_t>(g_trackViewScrollX + 0.5f),
                        GET_Y_LPARAM(lParam));
            return 0;
        case WM_TIMER:
            // Picks the cursor again from the stored hover state, without a new hit test.
            SetCursorFromHover();
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Hover, AMouseMoveOverTheViewShowsTheCursorAndReadOut) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = HoverProbeProc;
    windowClass.lpszClassName = u"HoverProbe";
    RegisterClassW(&windowClass);
    // The fixture's window has the STATIC class, whose procedure knows nothing of the hit test, so
    // it is replaced by one of the class just registered.
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = CreateWindowExW(0, u"HoverProbe", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                                     kHoverViewWidth, kHoverViewHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsRealHandle(g_hwndWaveview));
    const uint32_t track = AddTrack(u"Piano");
    AddTrack(u"Violin");
    SetBars(track, 0.0f, {2.0f, 4.0f});
    const NoteRecord note = AddNote(track, 1.0f, 1.5f, 69);

    POINT onNote = {XAt(1.25), YOn(note)};
    // The pointer is moved in screen coordinates, while XAt and YOn give places in the view.
    ClientToScreen(g_hwndWaveview, &onNote);
    platform::testing::MoveMouse(onNote);
    // The move arrives as a queued message, so nothing reaches the window procedure until the
    // queue is pumped.
    platform::testing::PumpMessages();
    EXPECT_EQ(0, g_currentNote);
    EXPECT_EQ(u"NOTE", Text(g_readoutStatus));
    EXPECT_EQ(u"0:01.00", Text(g_readoutTime));
    EXPECT_EQ(u"0:01.50", Text(g_readoutExtra));

    POINT onDivider = {XAt(1.0), LanesTop() + 1};
    ClientToScreen(g_hwndWaveview, &onDivider);
    platform::testing::MoveMouse(onDivider);
    platform::testing::PumpMessages();
    // The cursor is cleared after the move, so the timer message alone has to bring the divider's
    // cursor back.
    SetCursor(nullptr);
    SendMessageW(g_hwndWaveview, WM_TIMER, 0, 0);
    EXPECT_EQ(u"WINDOW DIVIDER", Text(g_readoutStatus));
    EXPECT_EQ(LoadCursorW(g_hInstance, MAKEINTRESOURCEW(209)), GetCursor());
    // The window goes before its class, since a class cannot be unregistered while a window of it
    // exists. The handle is replaced as well, so that TearDown does not destroy the window a
    // second time.
    DestroyWindow(g_hwndWaveview);
    g_hwndWaveview = reinterpret_cast<HWND>(3);
    UnregisterClassW(u"HoverProbe", nullptr);
}

}  // namespace
}  // namespace trackview_test
