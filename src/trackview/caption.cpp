// The track window's caption and the animated scroll to a time and a lane.
#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/lane_geometry.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

namespace {

// Composes the track window's title text and sets up the eased scroll that the painter carries
// out. UpdateWaveviewCaption takes a title from CaptionSource, drops its folder and appends
// resource strings and the zoom. ScrollToTime leaves its result in shared globals: start and
// target offsets, a clock stamp and a step count. The horizontal position itself moves at once,
// while for the lane given only a vertical target is recorded.
constexpr int kCaptionLength = MAX_PATH + 64;

// The name the tracks would be saved under, by the Save dialog's last type.
const WCHAR* CaptionSource() {
    switch (g_trackSaveFilter) {
        case 2:
            return g_sourceTitles[g_trackSaveTiming == 0   ? kTitleScore
                                  : g_trackSaveTiming == 2 ? kTitleSonivell
                                                           : kTitlePerformance];
        case 3:
            return g_sourceTitles[kTitleMusicXml];
        default:
            return g_documentTitle;
    }
}

void AppendString(WCHAR* caption, UINT id, int capacity) {
    WCHAR text[64] = {};
    // The capacity counts the terminating null, so 16 keeps at most 15 characters. The zeroed
    // buffer makes a string that fails to load append nothing.
    LoadStringW(nullptr, id, text, std::min<int>(capacity, 64));
    Text_Append(caption, kCaptionLength, text);
}

}  // namespace

void UpdateWaveviewCaption() {
    if (g_midiDeviceMode) return;
    const WCHAR* name = CaptionSource();
    // Each backslash moves name just past it, so the last one wins: "songs\old\a.mid" becomes
    // "a.mid".
    for (const WCHAR* c = name; *c; ++c)
        if (*c == u'\\') name = c + 1;
    WCHAR caption[kCaptionLength] = {};
    Text_Copy(caption, kCaptionLength, name);
    AppendString(caption, 10182, 16);
    AppendString(caption, 10091, 64);
    AppendString(caption, 10183, 64);
    WCHAR percent[24];
    // A zoom of 4 reads as 100 percent and 1 as 25; fractions are dropped, so 1.1 gives 27.
    _snwprintf(percent, 24, u"%d",
               static_cast<int>(std::trunc(static_cast<double>(g_trackViewZoom) * 100.0 * 0.25)));
    Text_Append(caption, kCaptionLength, percent);
    AppendString(caption, 10188, 64);
    if (!g_projectSaved) AppendString(caption, 10195, 64);
    if (IsRealHandle(g_hwndWaveview) && IsRealHandle(g_hwndWaveFrame))
        UniSetWindowText(g_hwndWaveFrame, caption);
}

void ScrollToTime(int32_t lane, BOOL alignRight, float time) {
    // Read before ScrollLanesToStaff is called below, so the vertical animation starts from the
    // offset on entry.
    const int32_t laneScroll = g_trackViewScrollY;
    int32_t steps = 0;
    if (time >= 0) {
        g_hScrollFrom = static_cast<int32_t>(g_trackViewScrollX);
        double x = std::trunc(static_cast<double>(g_viewPixelsPerSecond) * g_trackViewZoom * time);
        if (alignRight) {
            RECT client = {};
            if (IsRealHandle(g_hwndWaveFrame)) GetClientRect(g_hwndWaveFrame, &client);
            x += g_trackLabelWidth + 2 * (g_trackLaneMargin + 4) + 4 - (client.right - client.left) +
                 134;
        } else {
            // Keeps the time 64 pixels in from the left edge: pixel 1000 gives offset 936.
            x -= 64;
        }
        // The inner max keeps the upper bound from going below zero, which std::clamp does not
        // allow.
        g_hScrollTarget =
            static_cast<int32_t>(std::clamp(x, 0.0, static_cast<double>(std::max(0, g_trackViewMaxScrollX))));
        ScrollLanesToStaff(static_cast<int32_t>(x), FALSE);
        g_trackViewScrollX = static_cast<float>(g_hScrollTarget);
        UpdateWaveviewScrollBars(FALSE);
        steps = kTrackChangeSteps;
    } else {
        // The painter eases both offsets: the horizontal one stays put.
        g_hScrollFrom = g_hScrollTarget = static_cast<int32_t>(g_trackViewScrollX);
    }

    g_scrollAnimTrack = g_currentTrack;
    g_vScrollFrom = laneScroll;
    g_vScrollTarget = laneScroll;
    if (lane >= 0 && static_cast<uint32_t>(lane) < g_trackCount) {
        const int32_t visible = LanePaneHeightInUse();
        const int32_t height = LaneHeight(lane);
        int32_t target = laneScroll;
        if (height < visible) {
            // With offset 100, a pane of 400 and the next lane's top at 600, 500 is less than 609,
            // so the target becomes 209.
            if (laneScroll + visible < LaneTop(lane + 1) + 9)
                target = LaneTop(lane + 1) - visible + 9;
            else if (LaneTop(lane) < laneScroll)
                target = LaneTop(lane);
        } else {
            // A lane at least as tall as the pane is centred: top 1000, height 500 and pane 400
            // give 1050, hiding 50 at each end.
            target = LaneTop(lane) - (visible - height) / 2;
        }
        target = std::max(0, target);
        g_vScrollTarget = target;
        if (target != laneScroll) steps = kTrackChangeSteps;
    }

    g_scrollAnimClock = static_cast<uint32_t>(Clock_Centiseconds());
    if (steps == 0) return;
    g_gridTransitionStep = steps;
    g_previousTrack = g_currentTrack;
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) && IsWindowVisible(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}
