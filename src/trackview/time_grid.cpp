/*
 * Maps times between the bar grids of tracks, divides a bar into lines for the zoom, and turns a
 * wanted time or pitch band into a scroll offset. Functions that work out an offset store nothing
 * and answer -1 when the view can stay; their callers then leave both the global offset and its
 * scroll bar alone, and otherwise set the two together. MapTimeToCurrentGrid builds on
 * MapTimeToTrackGrid, blending two of its results while g_gridTransitionStep runs, so
 * g_previousTrack has to hold the track that was left before the step is set.
 */
#include "trackview/time_grid.h"

#include <algorithm>
#include <cmath>

#include "model/globals.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

// A negative number stands for the current track, which may itself be missing, so callers must
// handle null.
const TrackRecord* GridTrackOrNull(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return nullptr;
    return &g_tracks[track];
}

uint32_t GridBarCount(const TrackRecord& record) {
    return std::min<uint32_t>(record.barCount, kMaxBars);
}

// Length of an added bar: the current track's time signature at the project
// tempo.
double ExtensionBarSeconds() {
    const TrackRecord* current = GridTrackOrNull(-1);
    const double numerator = current && current->timeSigNumerator ? current->timeSigNumerator : 4;
    const double denominator =
        current && current->timeSigDenominator ? current->timeSigDenominator : 4;
    const double tempo = g_songTempo > 0 ? g_songTempo : 120;
    // 4/4 at 120 gives 4 x 4 / 4 x 60 / 120 = 2 s; 6/8 at the same tempo gives 1.5 s.
    return numerator * 4.0 / denominator * 60.0 / tempo;
}

void TargetBarSpan(const TrackRecord& target, uint32_t bar, double* start, double* end) {
    const uint32_t count = GridBarCount(target);
    if (bar < count) {
        *start = bar == 0 ? target.barOrigin : target.barEnd[bar - 1];
        *end = target.barEnd[bar];
        return;
    }
    // With 10 bars ending at 20 s and added bars of 2 s, bar 12 runs from 20 + 2 x 2 = 24 s to 26
    // s.
    const double length = ExtensionBarSeconds();
    *start = count > 0 ? target.barEnd[count - 1] + (bar - count) * length : bar * length;
    *end = *start + length;
}

}  // namespace

double MapTimeToTrackGrid(int32_t targetTrack, int32_t sourceTrack, double seconds) {
    if (g_noteMode & kNoteModeSonivell) return seconds;
    const TrackRecord* source = GridTrackOrNull(sourceTrack);
    const TrackRecord* target = GridTrackOrNull(targetTrack);
    if (!source || !target || source == target) return seconds;
    const uint32_t count = GridBarCount(*source);
    if (count == 0) return seconds;
    // Starts at count, meaning no bar found; the min below then turns that into the last bar, so
    // later times are extrapolated from it.
    uint32_t bar = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (source->barEnd[i] > seconds + 0.001) {
            bar = i;
            break;
        }
    }
    bar = std::min(bar, count - 1);
    const double s0 = bar == 0 ? source->barOrigin : source->barEnd[bar - 1];
    const double s1 = source->barEnd[bar];
    double d0, d1;
    TargetBarSpan(*target, bar, &d0, &d1);
    if (s1 == s0) return d0;
    // A source bar of 2 to 4 s laid onto a target bar of 3 to 6 s takes 3 s to 3 + 1 x 3 / 2 = 4.5
    // s.
    return d0 + (seconds - s0) * (d1 - d0) / (s1 - s0);
}

double MapTimeToCurrentGrid(int32_t track, double seconds) {
    if (!GridTrackOrNull(-1)) return seconds;
    const int32_t k = g_gridTransitionStep;
    const bool easing = k > 0 && g_previousTrack >= 0 &&
                        static_cast<uint32_t>(g_previousTrack) < g_trackCount &&
                        g_previousTrack != g_currentTrack;
    const double a = track < 0 || track == g_currentTrack
                         ? seconds
                         : MapTimeToTrackGrid(g_currentTrack, track, seconds);
    if (!easing) return a;
    const double b =
        track == g_previousTrack ? seconds : MapTimeToTrackGrid(g_previousTrack, track, seconds);
    // The factor is 1 at k = 9, giving b, about 0.13 at k = 3, and 0 at k = 0, giving a; the steps
    // therefore have to count down.
    return a - (a - b) * (std::sin(k * 1.5707964 / 9 - 1.5707964) + 1);
}

int32_t BarGridLinesFor(int32_t numerator, int32_t denominator, double zoom, BarGridLine* out,
                        int32_t capacity) {
    if (!out || capacity < 1) return 0;
    int32_t count = 0;
    auto add = [&](double position, uint8_t kind) {
        // One entry stays free for the end mark, which is written after the loop even when lines
        // were dropped.
        if (count < capacity - 1) out[count++] = {position, kind};
    };
    const int32_t n = numerator;
    const int32_t d = denominator;
    const double z = zoom * 0.25;
    // 6, 9 and 12 count as groups of three: the first beat of a group is a beat line and the other
    // two are weak.
    const bool compound = n >= 6 && n % 3 == 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) add(static_cast<double>(i) / n, compound && i % 3 != 0 ? 2 : 1);
        // The highest zoom step that fits wins. In 4/4 at zoom 16, z is 4, so each beat gets 8
        // parts and 7 lines between them.
        int32_t parts = 0;
        if (d <= 2 && z > 5.999)
            parts = 16;
        else if (d <= 4 && z > 3.999)
            parts = 8;
        else if (z > 2.999)
            parts = 4;
        else if (z > 1.999)
            parts = 2;
        if (parts) {
            for (int32_t j = 1; j < parts; ++j) add((i + static_cast<double>(j) / parts) / n, 2);
        } else if (z > 1.499 && (!compound || i % 3 == 1)) {
            // A simple beat gets lines at 1/3 and 2/3. A compound group gets one line, halfway
            // through its middle beat: in 6/8 the first is at 1.5 / 6 = 0.25.
            const int32_t thirds = compound ? 2 : 3;
            for (int32_t j = 1; j < thirds; ++j)
                add((i + static_cast<double>(j) / thirds) / n, 255);
        }
    }
    out[count] = {1.0, 0};
    return count;
}

int32_t BarGridLines(BarGridLine* out, int32_t capacity) {
    const TrackRecord* current = GridTrackOrNull(-1);
    const int32_t n = current ? current->timeSigNumerator : 4;
    const int32_t d = current ? current->timeSigDenominator : 4;
    return BarGridLinesFor(n, d, g_trackViewZoom, out, capacity);
}

int32_t ScrollOffsetForTime(bool centre, double t, double t2, int32_t width, int32_t current,
                            int32_t maxScroll) {
    if (t < 0) return -1;
    const double scale = ViewPixelsPerSecond();
    const int32_t x0 = TimeOriginX();
    const int32_t a = width - x0;
    if (t2 == -1) t2 = GetTrackDuration(-1);
    const int32_t xt = static_cast<int32_t>(t * scale + x0);
    const int32_t xt2 = static_cast<int32_t>(t2 * scale + x0);
    const int32_t m = std::max(0, maxScroll);
    // At this offset t2 stands at 7/8 of the width right of the time origin; it caps scrolling to
    // the right.
    const int32_t tail = std::max(0, xt2 - 7 * a / 8 - x0);
    int32_t hi, rightLimit;
    // With origin 100, width 900, offset 0 and t at pixel 1000, centre gives 1000 - 100 - 100 - 6
    // = 794, which puts t an eighth into the time area; without it the offset is 106, with t 6
    // pixels from the right edge.
    if (centre) {
        hi = std::min(tail, std::clamp(xt - a / 8 - x0 - 6, 0, m));
        rightLimit = width - 6 + current - a / 8;
    } else {
        hi = std::min(tail, std::min(std::max(0, xt + 6 - width), m));
        rightLimit = width - 6 + current;
    }
    if (x0 + current + 6 > xt) return std::clamp(xt - x0 - 6, 0, m);
    if (xt > rightLimit) return hi;
    return -1;
}

void ScrollWaveviewToTime(bool centre, double t, double t2) {
    if (t < 0) return;
    RECT client = {};
    GetClientRect(g_hwndWaveview, &client);
    const int32_t width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
    const int32_t current = static_cast<int32_t>(g_trackViewScrollX + 0.5f);
    const int32_t offset =
        ScrollOffsetForTime(centre, t, t2, width, current, g_trackViewMaxScrollX);
    if (offset < 0) return;
    g_trackViewScrollX = static_cast<float>(offset);
    SetScrollPos(g_hwndWaveview, SB_HORZ, offset, TRUE);
}

int32_t PitchScrollToCentre(int32_t top, int32_t bottom, int32_t visibleHeight, int32_t maxScroll) {
    const int32_t offset = (top + bottom) / 2 - visibleHeight / 2;
    // maxScroll counts the whole scroll range, so the last offset is a pane height less. The outer
    // max comes last and gives 0 when everything fits.
    return std::max(0, std::min(offset, maxScroll - visibleHeight));
}

int32_t PitchScrollToShow(int32_t top, int32_t bottom, int32_t offset, int32_t strip,
                          int32_t paneBottom, int32_t visibleHeight, int32_t maxScroll) {
    const int32_t margin = kPitchPaneTopMargin + strip;
    int32_t wanted;
    // The top is tested first, so a band taller than the pane is aligned by its top edge, below
    // the margin and strip.
    if (top < offset + margin) {
        wanted = top - margin;
    } else if (bottom > offset + paneBottom) {
        wanted = bottom - paneBottom;
    } else {
        return -1;
    }
    return std::max(0, std::min(wanted, maxScroll - visibleHeight));
}

namespace {

WaveviewLayout CurrentWaveviewLayout() {
    RECT client = {};
    GetClientRect(g_hwndWaveview, &client);
    return LayoutWaveview(client.right - client.left, client.bottom - client.top,
                          GetSystemMetrics(SM_CXVSCROLL));
}

void SetPitchScroll(int32_t offset, bool redraw, const WaveviewLayout& layout) {
    g_pitchScrollY = offset;
    if (g_hwndPitchScrollBar) SetScrollPos(g_hwndPitchScrollBar, SB_CTL, offset, TRUE);
    if (redraw) {
        // Only the pitch pane and its scroll bar are repainted, and UpdateWindow does it before
        // returning.
        RECT pane = {0, 0, layout.pitchScrollBar.right + 4, layout.pitchPaneBottom};
        InvalidateRect(g_hwndWaveview, &pane, FALSE);
        UpdateWindow(g_hwndWaveview);
    }
}

}  // namespace

void ScrollPitchPaneToBand(int32_t top, int32_t bottom, bool redraw) {
    const WaveviewLayout layout = CurrentWaveviewLayout();
    SetPitchScroll(PitchScrollToCentre(top, bottom, layout.pitchHeight, g_pitchScrollMax), redraw,
                   layout);
}

void KeepPitchPaneRangeVisible(int32_t top, int32_t bottom, bool redraw) {
    const WaveviewLayout layout = CurrentWaveviewLayout();
    const int32_t offset =
        PitchScrollToShow(top, bottom, g_pitchScrollY, layout.strip, layout.pitchPaneBottom,
                          layout.pitchHeight, g_pitchScrollMax);
    // The band is already in view, so nothing is repainted even when redraw is set.
    if (offset < 0) return;
    SetPitchScroll(offset, redraw, layout);
}

void InvalidateAndPaintWaveview() {
    InvalidateRect(g_hwndWaveview, nullptr, FALSE);
    UpdateWindow(g_hwndWaveview);
}
