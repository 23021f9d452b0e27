/*
 * Turns pointer positions into times and moves times on the current track onto musical positions:
 * bar lines, note starts and grid subdivisions. GridTrack picks the track from g_currentTrack, and
 * a bar's start is read from the previous bar's end, so moving one bar line changes the two bars
 * beside it. Both snapping routines take their reach from SnapTolerance and write the result
 * straight into the track or note. Nothing here re-notates afterwards; that is left to the caller.
 */
#include "trackview/pointer_grid.h"

#include <algorithm>
#include <cmath>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "rhythm/rhythm_basics.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

// Slack in seconds for comparisons, so that times stored as float and differing by rounding alone
// count as equal.
constexpr double kGridEpsilon = 0.0001;
constexpr double kShortestBar = 0.3;
constexpr double kLongestNote = 18.0;
constexpr double kShortestSnappedNote = 0.125;

// Null when g_currentTrack is negative or past the track count, so callers test the result before
// using it.
TrackRecord* GridTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

// Caps the stored count at kMaxBars, which keeps the loops over barEnd within that bound.
uint32_t GridBarCountOf(const TrackRecord& track) {
    return std::min<uint32_t>(track.barCount, kMaxBars);
}

// Bars store their ends; bar 0 begins at barOrigin and bar 3 at barEnd[2].
double GridBarStartOf(const TrackRecord& track, uint32_t bar) {
    return bar == 0 ? track.barOrigin : track.barEnd[bar - 1];
}

// Snap tolerance around a time: two thirds of a thirty-second note there, in
// whole frames.
double SnapTolerance(double at) {
    // With a thirty-second note of 0.0625 s and frames of 0.01 s this is 0.0417 s, rounded to 4
    // frames or 0.04 s.
    return RoundToTrackFrames(ThirtySecondLengthAt(at) / 1.5);
}

// The nearest candidate within the tolerance of one edge.
struct EdgeSnap {
    double edge;
    bool has = false;
    double best = 0.0;
    void offer(double position, double tolerance) {
        // Both limits are exclusive: a position exactly one tolerance away is refused.
        if (!(edge - tolerance < position && position < edge + tolerance)) return;
        // On equal distance the earlier offer stays, so the order in which candidates are offered
        // matters.
        if (has && std::fabs(position - edge) >= std::fabs(best - edge)) return;
        has = true;
        best = position;
    }
};

}  // namespace

double RoundToTrackFrames(double seconds) {
    const TrackRecord* track = GridTrack();
    const double spf = track ? track->secondsPerFrame : 0.0;
    if (!(spf > 0)) return seconds;
    // The max has to come before the cast, since converting a negative double to unsigned is
    // undefined. With frames of 0.01 s, 0.234 s gives 23.9001 and so 23 frames, 0.23 s.
    const double frames = std::max(0.0, seconds / spf + 0.5001);
    return static_cast<double>(static_cast<uint32_t>(frames)) * spf;
}

double WaveviewXToTime(int32_t x) {
    const double content = x + static_cast<double>(g_trackViewScrollX);
    const double scale = ViewPixelsPerSecond();
    // -1 marks a position left of the time origin or a view without a scale; callers must test for
    // it before using the time.
    if (content < TimeOriginX() || !(scale > 0)) return -1.0;
    // The added pixel makes the pixel at the origin itself count as one: at 100 pixels per second
    // it gives 0.01 s, not 0.
    const double t = (content - TimeOriginX() + 1) / scale;
    if (!GridTrack()) return t;
    return std::min(t, GetTrackDuration(-1));
}

// Both limits move while the loop runs, so later notes are tested against the range as widened so
// far. A range of 2.0 to 3.0 s with a shown note notated from 1.5 to 2.5 s becomes 1.5 to 3.0 s.
void WidenRangeToWholeNotes(float* start, float* end) {
    const TrackRecord* track = GridTrack();
    if (!track || !start || !end) return;
    const NoteList& list = track->noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, -1, -1.0f)) continue;
        if (note.notatedEnd >= *start + kGridEpsilon && note.notatedStart < *start)
            *start = note.notatedStart;
        if (note.notatedStart < *end - kGridEpsilon && note.notatedEnd > *end) *end = note.notatedEnd;
    }
}

uint32_t CountNotesInBar(uint32_t bar) {
    const TrackRecord* track = GridTrack();
    if (!track || bar >= GridBarCountOf(*track)) return 0;
    const double barStart = GridBarStartOf(*track, bar);
    const double barEnd = track->barEnd[bar];
    const NoteList& list = track->noteLists[0];
    uint32_t count = 0;
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, -1, -1.0f)) continue;
        // Stopping here relies on the list being in order of notated start.
        if (note.notatedStart >= barEnd - kGridEpsilon) break;
        // A note held over from an earlier bar counts in both: one from 1.5 to 2.5 s is also
        // counted in a bar that starts at 2.0 s.
        if (note.notatedEnd > barStart + kGridEpsilon) ++count;
    }
    return count;
}

uint32_t ThirtySecondsPerBar() {
    const TrackRecord* track = GridTrack();
    if (!track || track->timeSigDenominator == 0) return 0;
    // The integer division comes first: 6/8 gives 4 x 6 = 24, and a denominator above 32 gives 0.
    return (32u / track->timeSigDenominator) * track->timeSigNumerator;
}

// The limits are applied one after another and a later one overrides an earlier: note start,
// origin, previous line, next line, then the track's duration. Without a hovered bar nothing is
// changed.
bool ClampDraggedBarLine(double duration) {
    TrackRecord* track = GridTrack();
    const int32_t b = g_hoverBar;
    if (!track || b < 0 || static_cast<uint32_t>(b) >= GridBarCountOf(*track)) return true;
    const uint32_t count = GridBarCountOf(*track);
    double line = track->barEnd[b];

    const double tolerance = SnapTolerance(line);
    const NoteList& list = track->noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, -1, -1.0f)) continue;
        if (note.start >= line - kGridEpsilon) break;
        // The first shown note sounding across the line decides. With a tolerance of 0.04 s, a
        // line at 4.02 s goes back to a note start at 4.00 s; a note begun earlier than the
        // tolerance leaves the line where it is.
        if (note.end > line) {
            if (note.start + tolerance > line) line = note.start;
            break;
        }
    }
    const double afterOrigin = track->barOrigin + kShortestBar + kGridEpsilon;
    if (line < afterOrigin) line = RoundToTrackFrames(afterOrigin);
    if (b > 0) {
        const double afterPrevious = track->barEnd[b - 1] + kShortestBar + kGridEpsilon;
        if (line < afterPrevious) line = RoundToTrackFrames(afterPrevious);
    }
    if (line < 0.05) line = RoundToTrackFrames(0.0501);
    // The next line limits the drag just in this mode; otherwise the line may pass it here.
    if (g_dragMode == 4 && g_barDragKeepNext && static_cast<uint32_t>(b) + 1 < count) {
        const double beforeNext = track->barEnd[b + 1] - kShortestBar - kGridEpsilon;
        if (line > beforeNext) line = RoundToTrackFrames(beforeNext);
    }
    if (line < 0) line = 0;
    if (line > duration) line = duration;
    track->barEnd[b] = static_cast<float>(line);
    return true;
}

bool SnapNoteEdgesToGrid(uint32_t noteIndex, int32_t which) {
    TrackRecord* track = GridTrack();
    if (!track || noteIndex >= track->noteLists[0].count) return false;
    NoteRecord& note = track->noteLists[0].notes[noteIndex];
    const bool snapStart = which == kSnapBothEdges || which == kSnapStartEdge;
    const bool snapEnd = which == kSnapBothEdges || which == kSnapEndEdge;
    const double duration = GetTrackDuration(-1);
    double start = note.start;
    double end = note.end;
    if (snapStart && start < 0) start = 0;
    if (snapEnd && end > duration) end = RoundToTrackFrames(duration);

    // One tolerance, taken at the middle of the note, serves both edges.
    const double tolerance = SnapTolerance((start + end) / 2);
    EdgeSnap startSnap{start};
    EdgeSnap endSnap{end};
    auto offer = [&](double position) {
        if (snapStart) startSnap.offer(position, tolerance);
        if (snapEnd) endSnap.offer(position, tolerance);
    };

    const uint32_t count = GridBarCountOf(*track);
    // Looks at just the first bar line beyond start - tolerance. It is offered unrounded and
    // before the subdivisions, so it wins a tie with them.
    for (uint32_t bar = 0; bar < count; ++bar) {
        const double e = track->barEnd[bar];
        if (e <= start - tolerance) continue;
        if (e <= end + tolerance) {
            if (snapStart && start - tolerance < e && e < start + tolerance)
                startSnap.offer(std::max(e, 0.0), tolerance);
            if (snapEnd && end - tolerance < e && e < end + tolerance)
                endSnap.offer(std::min(e, duration), tolerance);
        }
        break;
    }

    static BarGridLine lines[kMaxBarGridLines];
    const int32_t lineCount = BarGridLines(lines, kMaxBarGridLines);
    for (uint32_t bar = 0; bar < count; ++bar) {
        const double barStart = GridBarStartOf(*track, bar);
        const double barLength = track->barEnd[bar] - barStart;
        for (int32_t i = 0; i <= lineCount; ++i) {
            // Grid positions are fractions of the bar: 0.25 in a bar from 2.0 to 4.0 s lies at 2.5
            // s.
            const double position = RoundToTrackFrames(barStart + lines[i].position * barLength);
            if (position > end + tolerance) break;
            if (position > start - tolerance) offer(position);
        }
        if (track->barEnd[bar] > note.notatedEnd + tolerance) break;
    }

    if (startSnap.has) start = std::max(startSnap.best, static_cast<double>(track->barOrigin));
    if (endSnap.has) end = endSnap.best;
    start = std::max(start, 0.0);
    end = std::max(end, 0.0);
    // The edges are stored before the length is tested, so a false from the tests below leaves the
    // note moved.
    note.start = static_cast<float>(start);
    note.end = static_cast<float>(end);

    const double length = end - start;
    if (length > kLongestNote) return false;
    // With frames of 0.01 s the 0.125 s limit governs; with frames of 0.1 s it is 1.5 frames, 0.15
    // s.
    if (which != kSnapBothEdges &&
        length < std::max(1.5 * track->secondsPerFrame, kShortestSnappedNote))
        return false;
    return true;
}
