/*
 * Reduces the competing selections to one pair of times with a kind, and adjusts the filter
 * threshold and the rhythm start. The two setters report whether the stored value really changed,
 * so that the caller can leave out a recalculation; they do not start one themselves. The
 * threshold drag reads the hover globals of the side panels, so these must be up to date before it
 * begins.
 */
#include "trackview/selection_range.h"

#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "trackview/edit_drags.h"
#include "trackview/side_panels.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"

int32_t g_selectionKind = kSelectionNone;

namespace {

bool IsCurrentTrackValid() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

// The start of the first shown note of the track, or +infinity without one.
double FirstShownNoteStart(int32_t track) {
    const NoteList& notes = g_tracks[track].noteLists[0];
    const uint32_t first = NextVisibleNote(track, 0);
    // Infinity lets callers take a plain minimum: a track without shown notes then sets no limit.
    return first < notes.count ? notes.notes[first].start : HUGE_VAL;
}

}  // namespace

int32_t GetSelectionTimeRange(float* start, float* end) {
    *start = *end = -1.0f;
    if (!g_timeSelMode && !g_timeSelActive) {
        if (g_selectedNoteCount > 0) {
            float first = -1.0f, last = -1.0f;
            SelectedNotesTimeSpan(&first, &last);
            // The kind is kSelectionNotes even if the span is unusable; both times then stay -1,
            // so callers have to check them too.
            if (first >= 0 && last >= 0) *start = first, *end = last;
            return kSelectionNotes;
        }
        if (g_selectedBarCount > 0 && IsCurrentTrackValid()) {
            const TrackRecord& track = g_tracks[g_currentTrack];
            // Selected bars may be listed in any order, hence the search for the lowest and
            // highest. The range runs from one bar line to the other: bars 2 and 4 give barEnd[2]
            // to barEnd[4], and a single bar gives equal times.
            const uint32_t listed = std::min<uint32_t>(g_selectedBarCount, kMaxBars);
            uint32_t lowest = g_selectedBars[0], highest = g_selectedBars[0];
            for (uint32_t i = 1; i < listed; ++i) {
                lowest = std::min(lowest, g_selectedBars[i]);
                highest = std::max(highest, g_selectedBars[i]);
            }
            if (lowest < kMaxBars && track.barEnd[lowest] > -1) *start = track.barEnd[lowest];
            if (highest < kMaxBars && track.barEnd[highest] > -1) *end = track.barEnd[highest];
            return kSelectionNotes;
        }
    }
    if (g_timeSelStart < 0 || g_timeSelEnd < 0) return kSelectionNone;
    *start = g_timeSelStart;
    *end = g_timeSelEnd;
    // In selection mode without an active range both times become -1, and the comparison below
    // then yields kSelectionNone.
    if (!g_timeSelActive) *start = *end = -1.0f;
    const double halfFrame =
        IsCurrentTrackValid() ? 0.5 * g_tracks[g_currentTrack].secondsPerFrame : 0.0;
    // With frames of 0.01 s, a range of 0.004 s is nothing and one of 0.006 s is a time range.
    return *end > *start + halfFrame ? kSelectionTimeRange : kSelectionNone;
}

bool SetNoteFilterThreshold(int32_t percentage) {
    // The stored value runs against the percentage: 0 stores 200, 25 stores 150 and 100 stores 0.
    const int32_t scaled = std::clamp(percentage * 200 / 100, 0, 200);
    const float value = static_cast<float>(200 - scaled);
    // The exact comparison works because the values set here are whole numbers, which a float
    // holds exactly.
    if (value == g_noteFilterThreshold) return false;
    g_noteFilterThreshold = value;
    return true;
}

void BeginThresholdDrag() {
    g_thresholdItemAtStart = g_hoverSliderValue;
    if (g_hoverSlider == 0)
        g_dragMode = 10;
    else if (g_hoverSlider == 1)
        g_dragMode = 11;
    else
        return;
    g_dragCancelled = 0;
    Drag_SetCallbacks(EditDragMove, EditDragEnd);
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

bool ClampRhythmStart(BOOL clamp) {
    if (!IsCurrentTrackValid()) return false;
    TrackRecord& track = g_tracks[g_currentTrack];
    const float before = track.barOrigin;
    double x = track.barOrigin;
    // The distance to the first bar line is restored in whole frames. With that line at 2.0 s and
    // frames of 0.01 s, a start at 1.9 s goes back to 1.70 s.
    if (track.barCount > 0 && x > track.barEnd[0] - 0.3 - 0.0001) {
        const double wanted = track.barEnd[0] - 0.3;
        const double spf = track.secondsPerFrame;
        x = spf > 0 ? std::trunc(std::max(0.0, wanted / spf + 0.5001)) * spf : wanted;
    }
    if (clamp) {
        const double duration = GetTrackDuration(-1);
        if (x < 0) x = 0;
        if (x > duration) x = duration;
    }
    // The note limit comes last, so it overrides the distance and clamp above. It can move the
    // start to an earlier time but not to a later one.
    if (track.flags & kTrackViewFlag) {
        for (uint32_t t = 0; t < g_trackCount; ++t)
            if ((g_tracks[t].flags & kTrackViewFlag) && g_tracks[t].noteLists[0].count > 0)
                x = std::min(x, FirstShownNoteStart(static_cast<int32_t>(t)));
    } else {
        x = std::min(x, FirstShownNoteStart(g_currentTrack));
    }
    track.barOrigin = static_cast<float>(x);
    // Compared after narrowing to float, so a difference lost in storing does not count as a move.
    return track.barOrigin != before;
}
