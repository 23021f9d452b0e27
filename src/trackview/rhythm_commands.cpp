// The rhythm recalculation wrappers of the track view.
#include <algorithm>

#include "app/dialogs.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/selection_range.h"
#include "trackview/track_commands.h"
#include "unicode/utils/clock.h"

using namespace track_commands;

namespace {

constexpr UINT kRecalculatingTitle = 10661;
constexpr uint32_t kRenotateFlags = kRhythmOneNote | kRhythmTempoBars;
// Bars of a linked track this close after the source's last bar line go.
constexpr float kLinkedBarSlack = 0.3f;

// Linked tracks without notes do not count, so their bars are neither copied over nor re-notated.
bool IsLinkedWithNotes(uint32_t track) {
    return (g_tracks[track].flags & kTrackViewFlag) && g_tracks[track].noteLists[0].count > 0;
}

// Closes the gap in barEnd and barMark together, so each mark stays with its line. bar must be
// below barCount, because the count drops by one in any case.
void RemoveLinkedBar(TrackRecord& track, uint32_t bar) {
    for (uint32_t i = bar; i + 1 < track.barCount; ++i) {
        track.barEnd[i] = track.barEnd[i + 1];
        track.barMark[i] = track.barMark[i + 1];
    }
    --track.barCount;
}

// The source's bar lines from firstBar on, copied over the linked track's.
void CopyBarGrid(const TrackRecord& source, TrackRecord& target, int32_t firstBar) {
    // -1 takes the rhythm start along as well; the loop below then begins at bar 0. With a higher
    // firstBar the linked track keeps its own lines before that bar.
    if (firstBar == -1) target.barOrigin = source.barOrigin;
    const uint32_t count = std::min<uint32_t>(source.barCount, kMaxBars);
    for (uint32_t b = static_cast<uint32_t>(std::max(firstBar, 0)); b < count; ++b) {
        target.barEnd[b] = source.barEnd[b];
        // Marks are cleared on the copied lines, not taken from the source.
        target.barMark[b] = 0;
    }
    if (target.barCount < count) target.barCount = count;
    const float last = count > 0 ? source.barEnd[count - 1] : 0.0f;
    // Treats the linked track's lines beyond the source's last one. With that at 10.0 s, a line at
    // 10.2 s goes and one at 12.0 s stays. After a removal b is not advanced, since the next line
    // has moved into its place.
    for (uint32_t b = count; b < target.barCount;) {
        if (target.barEnd[b] <= last + kLinkedBarSlack)
            RemoveLinkedBar(target, b);
        else
            ++b;
    }
}

// Opens the progress window late and closes it when the scope ends, if it was opened at all. The
// clock runs from construction, so the object has to be made before the work starts.
class RhythmProgress {
public:
    RhythmProgress() {
        LoadStringW(nullptr, kRecalculatingTitle, title_, 128);
        started_ = Clock_Centiseconds();
    }
    ~RhythmProgress() {
        if (shown_) CloseProgress();
    }
    RhythmProgress(const RhythmProgress&) = delete;
    RhythmProgress& operator=(const RhythmProgress&) = delete;

    // After track number done (from 1) of count; the bar shows percent.
    void trackDone(uint32_t done, uint32_t count, uint32_t percent) {
        if (!shown_ && RhythmProgressDue(Clock_Centiseconds() - started_, done, count)) {
            ShowProgress(title_, nullptr, FALSE);
            shown_ = true;
        }
        // The clamp is needed because RecalculateRhythmFromBar passes values above 100 in the
        // second half of its tracks.
        if (shown_) SetProgressPercent(static_cast<int32_t>(std::min<uint32_t>(percent, 100)));
    }

private:
    WCHAR title_[128] = {};
    int32_t started_ = 0;
    bool shown_ = false;
};

// Puts the borrowed track number back, even if it names no track, and rebuilds the bar list, which
// the loop has left showing another track.
void RestoreCurrentTrack(int32_t track) {
    g_currentTrack = track;
    if (IsTrack(track)) ResetTrackPlayMarks(track);
    BarList_Get()->rebuild();
}

}  // namespace

bool RhythmProgressDue(int32_t elapsedCentiseconds, uint32_t done, uint32_t count) {
    // Half a second must have passed with no more than half the tracks done: of 8 tracks the
    // window may open after the fourth but not the fifth. A single track never opens it, as 1 <= 0
    // fails.
    return elapsedCentiseconds >= 50 && done <= count / 2;
}

void RecalculateRhythmFromBar(int32_t source, int32_t firstBar) {
    if (!IsTrack(source) || g_tracks[source].barCount == 0) return;
    bool anyLinked = false;
    // Looks for work first, so that without a linked track the song tempo, cursor and mutex stay
    // untouched.
    for (uint32_t t = 0; t < g_trackCount; ++t)
        if (static_cast<int32_t>(t) != source && IsLinkedWithNotes(t)) anyLinked = true;
    if (!anyLinked) return;

    g_songTempo = TrackTempo(source);
    SetWaitCursor(true);
    {
        // The inner block ends before the wait cursor is removed; on leaving it the progress
        // window closes first and the lock goes after, in reverse order of declaration.
        project_format::ModelLock lock(true);
        const int32_t current = g_currentTrack;
        RhythmProgress progress;
        // Percent is measured against half the tracks: of 8 it reads 50 after the second and 100
        // from the fourth on.
        const uint32_t half = std::max<uint32_t>(g_trackCount / 2, 1);
        const TrackRecord& from = g_tracks[source];
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            if (static_cast<int32_t>(t) == source || !IsLinkedWithNotes(t)) continue;
            g_currentTrack = static_cast<int32_t>(t);
            TrackRecord& track = g_tracks[t];
            ResetTrackPlayMarks(g_currentTrack);
            CopyBarGrid(from, track, firstBar);
            // A true result from the sort skips the rebuild and re-notation below for this track.
            if (!SortTrackNotes(g_currentTrack, 1, TRUE, 0, FALSE, FALSE)) {
                BarList_Get()->rebuild();
                // Re-notation starts where firstBar begins: bar 3 starts at barEnd[2]. For 0 and
                // -1 it starts at 0.
                const float start =
                    firstBar > 0 && static_cast<uint32_t>(firstBar) <= track.barCount
                        ? track.barEnd[firstBar - 1]
                        : 0.0f;
                RecalculateRhythmRange(kRenotateFlags, start,
                                       static_cast<float>(GetTrackDuration(-1)));
            }
            progress.trackDone(t + 1, g_trackCount, (t + 1) * 100 / half);
        }
        RestoreCurrentTrack(current);
    }
    SetWaitCursor(false);
}

void RecalculateRhythmFromTimeBar(float seconds) {
    if (!IsTrack(g_currentTrack)) return;
    if (seconds <= 0) {
        RecalculateRhythmFromBar(g_currentTrack, -1);
        return;
    }
    const TrackRecord& track = g_tracks[g_currentTrack];
    const uint32_t count = std::min<uint32_t>(track.barCount, kMaxBars);
    // With bar ends at 2, 4 and 6 s, 4.0 s gives bar 1. A time past the last line gives count: no
    // line is copied then, but linked tracks are still trimmed and re-notated from the last line
    // on.
    uint32_t bar = 0;
    while (bar < count && track.barEnd[bar] < seconds) ++bar;
    RecalculateRhythmFromBar(g_currentTrack, static_cast<int32_t>(bar));
}

void RecalculateRhythmAllTracks(BOOL toEnd) {
    SetWaitCursor(true);
    {
        // The mutex keeps the borrowed current track from the workers.
        project_format::ModelLock lock(true);
        const int32_t current = g_currentTrack;
        RhythmProgress progress;
        const uint32_t count = g_trackCount;
        for (uint32_t t = 0; t < count; ++t) {
            // Must be set first: the bar list and the rhythm calls below take no track argument.
            g_currentTrack = static_cast<int32_t>(t);
            TrackRecord& track = g_tracks[t];
            ResetTrackPlayMarks(g_currentTrack);
            BarList_Get()->rebuild();
            SortTrackNotes(g_currentTrack, 1, TRUE, 0, FALSE, FALSE);
            // Without toEnd an audio-note track is just sorted; its bars and notation are left as
            // they are.
            if (track.flags & kTrackAudioNotes) {
                if (toEnd) RedetectTrackBars(FALSE);
            } else if (toEnd) {
                RecalculateRhythmToEnd(0, 0.0f);
            } else {
                RecalculateRhythmRange(kRenotateFlags, 0.0f,
                                       static_cast<float>(GetTrackDuration(-1)));
            }
            progress.trackDone(t + 1, count, (t + 1) * 100 / count);
        }
        RestoreCurrentTrack(current);
    }
    SetWaitCursor(false);
}
