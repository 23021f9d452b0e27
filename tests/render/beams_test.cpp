// Beam lines, stems extended to them, beams, hooks and stubs.
#include "render/symbols/beams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"

namespace {

using render_test::PageWalkTest;

// Feeds hand-made notes straight to the beam line fit and the beam group painter, then checks what
// reached the canvas's display list. The painter leaves beams as filled paths and stems as
// vertical lines, and the two readers here turn those back into score units so that expectations
// can use the notes' own coordinates. The painter changes the note and articulation counts it is
// given, so they are set up afresh before a group is painted.
class BeamsTest : public PageWalkTest {
protected:
    // The beam segments drawn: their four corners in score units (y up).
    std::vector<std::vector<std::pair<double, double>>> Segments() {
        std::vector<std::vector<std::pair<double, double>>> out;
        for (const auto& p : Drawn()) {
            if (p.op != "StrokeAndFillPath") continue;
            std::vector<std::pair<double, double>> corners;
            // At this zoom one score unit is two device pixels and device y points down, hence the
            // halving and the changed sign.
            for (const auto& [x, y] : p.points) corners.push_back({x / 2, -y / 2});
            out.push_back(corners);
        }
        return out;
    }
    // The stems drawn (vertical LineTo): x, top and bottom (y up).
    struct Stem {
        double x, y1, y2;
    };
    // Stems come back in drawing order, and y2 is the second point of the line, the end at the
    // beam. The exact comparison of x is what keeps sloping or horizontal lines out.
    std::vector<Stem> Stems() {
        std::vector<Stem> out;
        for (const auto& p : Drawn())
            if (p.op == "LineTo" && p.points.size() == 2 && p.points[0].first == p.points[1].first)
                out.push_back(
                    {p.points[0].first / 2, -p.points[0].second / 2, -p.points[1].second / 2});
        return out;
    }
};

// The result tells whether the fitted line was changed. A raw slope of 10 / 20 = 0.5 is cut to
// 1/6, or to 1/3 in a mixed group, turning about the middle (110, -95). A slope of 1 / 20 becomes
// level at the mean height, and tips that are level already return false.
TEST_F(BeamsTest, FitBeamLineLimitsAndFlattens) {
    double slope = 0, intercept = 0;
    {
        const double x[] = {100, 120}, y[] = {-100, -90};
        EXPECT_TRUE(FitBeamLine(x, y, 2, &slope, &intercept, false));
        EXPECT_DOUBLE_EQ(slope, 1.0 / 6);
        EXPECT_NEAR(slope * 110 + intercept, -95, 1e-9) << "kept at the middle";
    }
    {
        const double x[] = {100, 120}, y[] = {-100, -90};
        EXPECT_TRUE(FitBeamLine(x, y, 2, &slope, &intercept, true));
        EXPECT_DOUBLE_EQ(slope, 1.0 / 3) << "a mixed group may be steeper";
    }
    {
        const double x[] = {100, 120}, y[] = {-100, -99};
        EXPECT_TRUE(FitBeamLine(x, y, 2, &slope, &intercept, false));
        EXPECT_EQ(slope, 0) << "0.05 flattens";
        EXPECT_NEAR(intercept, -99.5, 1e-9);
    }
    {
        const double x[] = {100, 110, 120, 130}, y[] = {-80, -80, -80, -80};
        EXPECT_FALSE(FitBeamLine(x, y, 4, &slope, &intercept, false));
        EXPECT_EQ(slope, 0);
        EXPECT_EQ(intercept, -80);
    }
}

BeamNote Note(double x, double y, int beams, bool down = false) {
    return BeamNote{x, y, static_cast<int16_t>(beams), 7, 0, static_cast<uint8_t>(down), 0, 0};
}

TEST_F(BeamsTest, LimitedSlopeIsRaisedAboveBothTipsForStemsUp) {
    BeamNote notes[] = {Note(100, -100, 1), Note(120, -90, 1)};
    int32_t count = 2, arts = 0;
    PaintBeamGroup(notes, count, true, nullptr, arts, 7);
    EXPECT_EQ(count, 0);
    const auto stems = Stems();
    ASSERT_EQ(stems.size(), 2u);
    // Slope 1/6 about x 110 (-95), raised by 10/3 so the right tip is met;
    // changed by the limit, so no extra 6.
    EXPECT_NEAR(stems[1].y2, -90, 0.6);
    EXPECT_NEAR(stems[0].y2, -90 - 20.0 / 6, 0.6);
}

TEST_F(BeamsTest, EqualTipsLieSixBeyondAndFourSixteenthsGetTwoBeams) {
    BeamNote notes[] = {Note(100, -80, 2), Note(110, -80, 2), Note(120, -80, 2), Note(130, -80, 2)};
    int32_t count = 4, arts = 0;
    PaintBeamGroup(notes, count, true, nullptr, arts, 7);
    // Level tips leave the fitted line unchanged, so the extra 6 applies: -80 + 6 = -74.
    for (const auto& stem : Stems()) EXPECT_NEAR(stem.y2, -74, 0.6);
    EXPECT_EQ(Segments().size(), 6u) << "two beams over three gaps";
}

TEST_F(BeamsTest, MixedGroupStemDownNotesStopAtTheirLowestBeam) {
    BeamNote notes[] = {Note(100, -60, 2, false), Note(120, -120, 2, true)};
    int32_t count = 2, arts = 0;
    PaintBeamGroup(notes, count, true, nullptr, arts, 7);
    const auto stems = Stems();
    ASSERT_EQ(stems.size(), 2u);
    // The fitted line (slope limited to 1/3 about x 110, height -90): the
    // stem-down note stops 4 x 2 - 2 = 6 below it.
    const double slope = -1.0 / 3, line120 = -90 + slope * 10;
    // The stem-up note ends on the line itself, -90 + 3.33 = -86.67. The other ends at -93.33 - 6
    // = -99.33.
    EXPECT_NEAR(stems[0].y2, -90 - slope * 10, 0.6);
    EXPECT_NEAR(stems[1].y2, line120 - 6, 0.6);
}

TEST_F(BeamsTest, HooksPointTowardsTheirNeighbours) {
    const struct {
        const char* what;
        std::vector<int> beams;
        double hookFromX, hookToX;  // the hook not on a full beam
    } cases[] = {
        // 1, 2, 1: the middle note's second beam, 2/3 of 15 = 10 -> 8, left.
        {"1, 2, 1", {1, 2, 1}, 107, 115},
        // 2, 1: the first note's second beam, to the right.
        {"2, 1", {2, 1}, 100, 108},
    };
    for (const auto& c : cases) {
        // Both cases paint on the same canvas, so a hook left over from the first could satisfy
        // the search in the second.
        platform::testing::gdi::ClearDisplayList(canvas.dc);
        std::vector<BeamNote> notes;
        for (size_t i = 0; i < c.beams.size(); ++i)
            notes.push_back(Note(100 + 15.0 * i, -80, c.beams[i]));
        int32_t count = static_cast<int32_t>(notes.size()), arts = 0;
        PaintBeamGroup(notes.data(), count, true, nullptr, arts, 7);
        bool found = false;
        for (const auto& corners : Segments()) {
            // The extremes start out of range so that the first corner replaces them. The box is
            // then matched by its two x ends, while its top tells the second beam, near -78, from
            // the first at -74.
            double lo = 1e9, hi = -1e9, top = -1e9;
            for (const auto& [x, y] : corners) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                top = std::max(top, y);
            }
            // The second beam of stems up lies 4 below the first (-74).
            if (std::abs(lo - c.hookFromX) <= 0.6 && std::abs(hi - c.hookToX) <= 0.6 && top < -76)
                found = true;
        }
        EXPECT_TRUE(found) << c.what << "\n" << platform::testing::gdi::Describe(Drawn());
    }
}

// With no neighbour to reach, both beams of the sixteenth become stubs 8 units long, from x 100 to
// 108. The pending articulation is used up along with the group, so its count falls to zero.
TEST_F(BeamsTest, SingleNoteGetsStubsToTheRight) {
    BeamNote notes[] = {Note(100, -80, 2)};
    int32_t count = 1, arts = 1;
    BeamArticulation art{100, -60, 0x0105};
    PaintBeamGroup(notes, count, true, &art, arts, 7);
    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 2u);
    for (const auto& corners : segments) {
        EXPECT_NEAR(corners[0].first, 100, 0.6);
        EXPECT_NEAR(corners[1].first, 108, 0.6);
    }
    EXPECT_EQ(arts, 0);
}

TEST_F(BeamsTest, PrintMetrics) {
    // Both metrics look at this global on every call, so switching it is enough, and it ends at
    // the screen setting.
    g_printing = 1;
    EXPECT_DOUBLE_EQ(BeamThickness(), 2.38);
    EXPECT_DOUBLE_EQ(BeamSpacing(), 3.53);
    g_printing = 0;
    EXPECT_DOUBLE_EQ(BeamThickness(), 2.0);
    EXPECT_DOUBLE_EQ(BeamSpacing(), 4.0);
}

}  // namespace
