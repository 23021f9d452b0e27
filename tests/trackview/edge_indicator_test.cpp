#include <gtest/gtest.h>

#include <string>

#include "model/globals.h"
#include "platform/win32.h"
#include "render/render.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

using EdgeIndicators = TrackViewTest;

std::string Text(const WCHAR* text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

TEST_F(EdgeIndicators, DistanceTexts) {
    struct Case {
        double distance;
        bool bars;
        const char* text;  // null: no indicator
    } cases[] = {
        {0.99, false, nullptr}, {-3.0, true, nullptr},  {1.0, false, "1 sec"},
        {1.99, false, "1 sec"}, {2.0, false, "2 secs"}, {17.6, false, "17 secs"},
        {1.0, true, "1 bar"},   {1.5, true, "1 bar"},   {2.0, true, "2 bars"},
    };
    for (const Case& c : cases) {
        WCHAR text[64] = u"unchanged";
        const bool shown = EdgeDistanceText(c.distance, c.bars, text, 64);
        EXPECT_EQ(c.text != nullptr, shown) << c.distance;
        if (c.text) {
            EXPECT_EQ(c.text, Text(text)) << c.distance;
        }
    }
}

// Notes at 1 .. 2, 5 .. 15 and 30 .. 31 s; 64 px are 0.5 s at the start zoom.
class EdgeNeighbours : public EdgeIndicators {
protected:
    void SetUp() override {
        EdgeIndicators::SetUp();
        AddTrack(u"Voice");
        AddNote(0, 1.0f, 2.0f);
        AddNote(0, 5.0f, 15.0f);
        AddNote(0, 30.0f, 31.0f);
    }
};

TEST_F(EdgeNeighbours, WhichNotesTheIndicatorsNameOnEachSide) {
    struct Case {
        double start, end;
        int32_t first, last;
    } cases[] = {
        {0.0, 20.0, 0, 1},   // notes inside: first and last of them
        {40.0, 50.0, 3, 2},  // after every note: the last on the left only
        {-9.0, 0.2, 0, -1},  // before every note: the first on the right only
        {2.6, 4.4, 1, 0},    // between two notes
        {10.0, 20.0, 2, 0},  // a note across the left edge
    };
    for (const Case& c : cases) {
        int32_t first = -5, last = -5;
        LaneEdgeNeighbours(0, c.start, c.end, &first, &last);
        EXPECT_EQ(c.first, first) << c.start;
        EXPECT_EQ(c.last, last) << c.start;
    }
}

TEST_F(EdgeNeighbours, ANoteAcrossTheEdgeSuppressesThatSidesIndicator) {
    // Drawn headless: the neighbours of the current track's row are the notes
    // the indicators name, -1 where none is shown.
    struct Case {
        double start, end;
        int32_t before, after;
    } cases[] = {
        // The long note reaches over the left edge; the right side names the
        // note after the last one before the view, which is that note too.
        {10.0, 20.0, -1, -1}, {3.5, 3.9, 0, 1},
        {2.6, 3.4, -1, 1},    // the first note ends 0.6 s before: under a second
        {40.0, 50.0, 2, -1},  // after every note: the last, on the left
        {-9.0, -0.5, -1, 0},  // before every note: the first, on the right
        {0.0, 20.0, -1, 2},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    g_hdcCurrent = dc;
    for (const Case& c : cases) {
        DrawLaneEdgeIndicators(0, 0, RGB(255, 255, 255), false, nullptr, c.start, c.end);
        EXPECT_EQ(c.before, g_noteBeforeView) << c.start;
        EXPECT_EQ(c.after, g_noteAfterView) << c.start;
    }
    g_hdcCurrent = nullptr;
    DeleteDC(dc);
}

int32_t TenPixelsACharacter(const WCHAR*, int length) {
    return 10 * length;
}

TEST_F(EdgeIndicators, LongNamesAreCutAtTheEnd) {
    struct Case {
        const char16_t* name;
        int32_t width;
        const char* shown;
    } cases[] = {
        {u"Piano", 50, "Piano"},
        {u"Lead voice", 60, "Lead."},  // the cut after a space is passed over
        {u"Dr. Walker", 40, "Dr."},    // a cut at a dot is passed over too
        {u"Accordion", 20, "A."},      // the shortest cut when nothing fits
        {u"", 10, ""},
    };
    for (const Case& c : cases) {
        WCHAR shown[260];
        FitTrackName(c.name, c.width, TenPixelsACharacter, shown, 260);
        EXPECT_EQ(c.shown, Text(shown))
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
}

}  // namespace
}  // namespace trackview_test
