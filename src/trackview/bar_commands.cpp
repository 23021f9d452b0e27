// Inserting and re-detecting bars, the time selection from the selected notes
// and the end of a batch edit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/dialogs.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/io/project_format.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/barline_detection.h"
#include "rhythm/rhythm.h"
#include "trackview/hover.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/time_edits.h"
#include "trackview/time_grid.h"
#include "trackview/track_creation.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/clock.h"

using namespace track_commands;

namespace {

constexpr int32_t kProgressDelayMs = 500;

// Makes the track current for a batch over several tracks: the frame marks
// of both start again, and the play marks of the new one.
void SwitchCurrentTrack(int32_t track) {
    if (IsTrack(g_currentTrack))
        g_tracks[g_currentTrack].notesDoneFrame = g_tracks[g_currentTrack].slicesReadyFrame = 0;
    g_currentTrack = track;
    g_tracks[track].notesDoneFrame = g_tracks[track].slicesReadyFrame = 0;
    ResetTrackPlayMarks(track);
}

double SnapToFrame(double seconds, double secondsPerFrame) {
    if (!(secondsPerFrame > 0)) return seconds;
    return std::trunc(seconds / secondsPerFrame + 0.5001) * secondsPerFrame;
}

// Seconds of one bar of the current track at the tempo; a tempo of 0 or
// less counts as 120 and a denominator of 0 as 4.
double BarSeconds(int32_t tempo) {
    const TrackRecord& record = g_tracks[g_currentTrack];
    const double numerator = record.timeSigNumerator;
    const double denominator = record.timeSigDenominator ? record.timeSigDenominator : 4;
    return numerator * 4.0 / denominator * 60.0 / (tempo > 0 ? tempo : 120);
}

// Adds up to `count` bars to the current track's table where time t falls,
// moving the later ends (and their marks) on by `inserted` seconds.  Among
// existing bars only the inserted bars are added, so the ends stay
// increasing; at the end, further bars cover the track's unbarred tail.
void InsertBarEnds(double t, double barSeconds, double inserted, uint32_t count,
                   double tailSeconds) {
    TrackRecord& record = g_tracks[g_currentTrack];
    const uint32_t bars = std::min<uint32_t>(record.barCount, kMaxBars);
    uint32_t first = bars;
    if (bars > 0 && record.barEnd[0] - 0.001 > t) {
        first = 0;
    } else {
        for (uint32_t i = 0; i < bars; ++i) {
            if (record.barEnd[i] > t + 0.001) {
                first = i;
                break;
            }
        }
    }
    uint32_t added = first < bars ? count : static_cast<uint32_t>(tailSeconds / barSeconds) + count;
    added = std::min<uint32_t>(added, kMaxBars - bars);
    if (added == 0) return;

    const double spf = record.secondsPerFrame;
    record.barCount = bars + added;
    for (uint32_t j = bars + added - 1; j >= first + added; --j) {
        record.barEnd[j] =
            static_cast<float>(SnapToFrame(record.barEnd[j - added] + inserted, spf));
        record.barMark[j] = record.barMark[j - added];
        if (j == 0) break;
    }
    const double start = first == 0 ? record.barOrigin : record.barEnd[first - 1];
    for (uint32_t j = first; j < first + added; ++j) {
        record.barEnd[j] =
            static_cast<float>(SnapToFrame(start + barSeconds * (j - first + 1), spf));
        record.barMark[j] = 0.0;
    }

    // The last new bar line does not cut a note: it moves back to the start
    // of a note that spans it, unless that would undo the bar before it.
    const uint32_t last = first + added - 1;
    const float lineBefore = last == 0 ? record.barOrigin : record.barEnd[last - 1];
    const NoteList& notes = record.noteLists[0];
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        if (note.start < record.barEnd[last] && record.barEnd[last] < note.end) {
            if (note.start > lineBefore) record.barEnd[last] = note.start;
            break;
        }
    }
    // Snapping to frames may make two ends meet when bars are shorter than
    // a frame.
    const float step = static_cast<float>(spf > 0 ? spf : 0.001);
    for (uint32_t j = std::max<uint32_t>(first, 1); j < record.barCount; ++j)
        if (record.barEnd[j] <= record.barEnd[j - 1])
            record.barEnd[j] = record.barEnd[j - 1] + step;
}

}  // namespace

void InsertBars(int32_t count, int32_t target, BOOL fill) {
    if (!(g_noteMode & kNoteModeTranscription) || count <= 0) return;
    if (!IsTrack(g_currentTrack)) return;
    std::vector<int32_t> tracks;
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const int32_t track = static_cast<int32_t>(t);
        if ((target == 0 && track == g_currentTrack) || (target == 1 && g_trackSelected[t]) ||
            (target != 0 && target != 1))
            tracks.push_back(track);
    }
    if (tracks.empty()) return;

    WCHAR title[128] = {};
    LoadStringW(nullptr, 10667, title, 128);
    SetWaitCursor(true);
    int32_t bar = static_cast<int32_t>(SelectionEndBar() + 0.99f);
    const int32_t referenceBars = static_cast<int32_t>(g_tracks[FindReferenceTrack()].barCount);
    if (bar > referenceBars - 1) bar = referenceBars;

    UndoNoteList undo;
    AddTrackToUndoList(g_currentTrack, &undo);
    StoreUndoStep(&undo, FALSE);

    const int32_t original = g_currentTrack;
    const int32_t started = Clock_Milliseconds();
    double insertedHere = 0.0;
    bool progressShown = false;
    {
        project_format::ModelLock lock(true);
        for (size_t index = 0; index < tracks.size(); ++index) {
            const int32_t track = tracks[index];
            if (target != 0) SwitchCurrentTrack(track);
            TrackRecord& record = g_tracks[track];
            int32_t tempo = (record.flags & (kTrackViewFlag | kTrackRhythmFlag))
                                ? TempoFromFirstBarredTrack()
                                : TrackTempo(track);
            if (tempo <= 0) tempo = 120;
            g_songTempo = tempo;
            const double barSeconds = BarSeconds(tempo);
            const double inserted = count * barSeconds;
            if (track == original || index + 1 == tracks.size()) insertedHere = inserted;

            const double t = BarToTime(static_cast<float>(bar));
            const double duration = GetTrackDuration(-1);
            const double gap = std::max(0.0, t - duration);
            const uint32_t bars = std::min<uint32_t>(record.barCount, kMaxBars);
            const double tail = bars ? std::max(0.0, duration - record.barEnd[bars - 1]) : duration;
            if (!g_isOpeningAudio && !g_isRecording && gap + inserted > record.secondsPerFrame / 2)
                PasteTime(TRUE, static_cast<float>(t - gap), 0.0f,
                          static_cast<float>(gap + inserted));
            InsertBarEnds(t, barSeconds, inserted, static_cast<uint32_t>(count), tail + gap);

            if (fill) {
                BarList_Get()->rebuild();
                FillTrackWithNotes(track, FALSE, static_cast<float>(t),
                                   static_cast<float>(t + inserted));
            } else if (!SortTrackNotes(-1, 1, TRUE, 0, FALSE, FALSE)) {
                BarList_Get()->rebuild();
                if (record.noteLists[0].count > 0)
                    RecalculateRhythmRange(0x100, static_cast<float>(std::max(0.0, t - barSeconds)),
                                           static_cast<float>(GetTrackDuration(-1)));
            }

            if (Clock_Milliseconds() - started >= kProgressDelayMs && index * 2 < tracks.size()) {
                if (!progressShown) ShowProgress(title, nullptr, FALSE);
                progressShown = true;
                SetProgressPercent(static_cast<int32_t>((index + 1) * 100 / tracks.size()));
            }
        }
        if (target != 0) {
            SwitchCurrentTrack(original);
            BarList_Get()->rebuild();
            ComputeWaveOverview();
        }
    }
    CloseProgress();
    SetWaitCursor(false);
    RefreshWaveview();
    ScrollWaveviewToTime(false, BarToTime(static_cast<float>(bar)) + insertedHere, -1.0);
    MarkTracksChanged();
    g_trackUndoSaved = 0;
}

void RedetectTrackBars(BOOL showProgress) {
    if (!IsTrack(g_currentTrack)) return;
    project_format::ModelLock lock(true);
    TrackRecord& record = g_tracks[g_currentTrack];
    record.barOrigin = 0.0f;
    if (record.noteLists[0].count == 0) return;
    // Without its own window the run is one step of a caller's (the rhythm of
    // all tracks), whose progress window and wait cursor stay up.
    if (!showProgress) {
        DetectBeatsAndBarlines(0, 0, false);
        return;
    }
    WCHAR title[128] = {};
    LoadStringW(nullptr, 50444, title, 128);
    ShowProgress(title, nullptr, FALSE);
    SetProgressPercent(0);
    DetectBeatsAndBarlines(0, 0, false);
    CloseProgress();
    SetWaitCursor(false);
}

void SelectionTimeFromNotes(BOOL clear) {
    if (clear) g_timeSelStart = g_timeSelEnd = -1.0f;
    if (IsTrack(g_currentTrack)) {
        const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
        const uint32_t listed = std::min(g_selectedNoteCount, kMaxSelectedNotes);
        for (uint32_t s = 0; s < listed; ++s) {
            if (g_selectedNotes[s] >= list.count) continue;
            const NoteRecord& note = list.notes[g_selectedNotes[s]];
            if (g_timeSelStart < 0 || g_timeSelEnd < 0) {
                g_timeSelStart = note.start;
                g_timeSelEnd = note.end;
            }
            g_timeSelStart = std::min(g_timeSelStart, note.start);
            g_timeSelEnd = std::max(g_timeSelEnd, note.end);
        }
    }
    g_timeSelActive = 1;
}

void EndNoteBatch() {
    if (g_modelMutex) ReleaseMutex(g_modelMutex);
    if (g_hwndProgress) {
        CloseProgress();
        SetWaitCursor(false);
    }
    g_trackUndoSaved = 0;
    RefreshWaveview();
    MarkTracksChanged();
    SetCursorFromHover();
}
