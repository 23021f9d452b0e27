/*
 * Checks the vertical layout of lanes: a lane's height, its top as the sum of the heights before
 * it, and the way back from a y to a lane. It also covers the tops while a lane is being dragged
 * to another place.
 */
#include "trackview/lane_geometry.h"

#include <gtest/gtest.h>

#include "model/globals.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

using LaneGeometry = TrackViewTest;

TEST_F(LaneGeometry, HeightsByKindAndListCount) {
    AddTrack(u"Audio", kTrackAudioNotes, 2);
    AddTrack(u"Piano", 0, 1);
    AddTrack(u"Organ", 0, 2);
    EXPECT_EQ(120, LaneHeight(0));  // whatever its list count
    EXPECT_EQ(180, LaneHeight(1));
    EXPECT_EQ(300, LaneHeight(2));
    EXPECT_EQ(0, LaneHeight(3));
    EXPECT_EQ(0, LaneHeight(-1));
    // The audio lane counts one unit in spite of its two lists; the others count one per list.
    EXPECT_EQ(1 + 1 + 2, VisibleLaneUnits());
    EXPECT_EQ(0, LaneTop(0));
    EXPECT_EQ(120, LaneTop(1));
    EXPECT_EQ(300, LaneTop(2));
}

TEST_F(LaneGeometry, LaneAtYOutsideTheLanesIsTheTrackCount) {
    AddTrack(u"Audio", kTrackAudioNotes);
    AddTrack(u"Piano");
    struct Case {
        int32_t y, lane;
    } cases[] = {{-1, 2}, {0, 0}, {119, 0}, {120, 1}, {299, 1}, {300, 2}, {100000, 2}};
    for (const Case& c : cases) EXPECT_EQ(c.lane, LaneAtY(c.y)) << c.y;
}

TEST_F(LaneGeometry, DraggedLaneMovesItsNeighbours) {
    for (int i = 0; i < 5; ++i) AddTrack(u"Lane", kTrackAudioNotes);
    g_dragMode = kDragTrackOrder;
    g_dragLaneFrom = 2;

    g_dragLaneTo = 0;
    const int32_t before0[5] = {120, 240, 0, 360, 480};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(before0[k], LaneTop(k)) << k;

    g_dragLaneTo = 4;
    // Dropping before lane 4 gives the order 0, 1, 3, 2, 4: lane 3 moves up to 240 and lane 2
    // takes 360.
    const int32_t before4[5] = {0, 120, 360, 240, 480};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(before4[k], LaneTop(k)) << k;

    // Hit tests keep the plain layout.
    EXPECT_EQ(2, LaneAtY(250));
    g_dragMode = 0;
    EXPECT_EQ(240, LaneTop(2));
}

}  // namespace
}  // namespace trackview_test
