// How a time of one track maps onto the bar grid of another (eased while the
// current track changes), the beat and subdivision lines of a bar for the
// zoom, and the scrolls that bring a time or a pitch band into view.
// User-interface thread.
#pragma once

#include <cstdint>

// Carries a time of source onto target's bar grid (negative track = current):
// unchanged in Sonivell note mode or when source has no bars; otherwise mapped
// linearly from the source bar that holds time + 1 ms (the last bar past the
// end) onto the same bar of target, which past its last bar is extended by
// bars of numerator x 4 / denominator x 60 / g_songTempo seconds in the
// current track's time signature (from time 0 when it has none).  A bar of
// zero length maps to the target bar's start; a tempo of 0 or less counts as
// 120.
double MapTimeToTrackGrid(int32_t targetTrack, int32_t sourceTrack, double seconds);
// The time on the current track's grid: unchanged for the current track or
// without one.  While g_gridTransitionStep k > 0 after a change of current
// track, eased from the previous current track's grid (a, b = the mappings
// onto the current and the previous track): a - (a - b) x (sin(k x pi/18 -
// pi/2) + 1).
double MapTimeToCurrentGrid(int32_t track, double seconds);

// One line of a bar: its position as a fraction of the bar and its kind
// (1 beat, 2 weak beat or subdivision, 255 triplet division, 0 end mark).
struct BarGridLine {
    double position;
    uint8_t kind;
};
// Room for every line BarGridLines can give for a numerator up to 255.
constexpr int32_t kMaxBarGridLines = 255 * 16 + 1;
// The lines of one bar of the current track at the current zoom, then the end
// mark {1.0, 0}; returns the number of lines before the end mark.  out holds
// capacity entries (at least 1); lines past it are dropped.
int32_t BarGridLines(BarGridLine* out, int32_t capacity);
// The same for an explicit time signature and zoom.
int32_t BarGridLinesFor(int32_t numerator, int32_t denominator, double zoom, BarGridLine* out,
                        int32_t capacity);

// The horizontal scroll offset that shows time t, or -1 when the offset
// stays: W = client width less the vertical scroll bar, t2 the end time to
// show as well (-1 = the current track's duration), current = the rounded
// scroll offset, maxScroll = g_trackViewMaxScrollX.
int32_t ScrollOffsetForTime(bool centre, double t, double t2, int32_t width, int32_t current,
                            int32_t maxScroll);
// Stores that offset in g_trackViewScrollX and on the horizontal scroll bar;
// nothing for t < 0.  Does not repaint.
void ScrollWaveviewToTime(bool centre, double t, double t2);

// The pitch pane's offset that centres the band top..bottom, and the least
// change that shows it (-1 when nothing changes).  B = client height; the
// layout supplies L, S and P.
int32_t PitchScrollToCentre(int32_t top, int32_t bottom, int32_t visibleHeight, int32_t maxScroll);
int32_t PitchScrollToShow(int32_t top, int32_t bottom, int32_t offset, int32_t strip,
                          int32_t paneBottom, int32_t visibleHeight, int32_t maxScroll);
void ScrollPitchPaneToBand(int32_t top, int32_t bottom, bool redraw);
void KeepPitchPaneRangeVisible(int32_t top, int32_t bottom, bool redraw);
// Invalidates the whole view and paints it at once.
void InvalidateAndPaintWaveview();
