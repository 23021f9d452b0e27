// Pruning of masked contour parts, quiet tails and the note filter's scores.
#include "engine/post_passes.h"

#include <algorithm>
#include <vector>

#include "app/track_document.h"
#include "engine/analysis_setup.h"
#include "engine/internal/post_pass_math.h"
#include "engine/notes/broadband_hits.h"
#include "engine/partials/partial_measurement.h"
#include "engine/tracks/pitch_tracks.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/timebase.h"

using post_pass::Decibels;
using post_pass::FirstContour;
using post_pass::LevelFrom;

namespace {

// The harmonic measurement's window, in periods of the frequency it measures.
constexpr uint32_t kLevelWindowPeriods = 10;
// A step's level passes from a fifth to half of its peak in this share of the
// window.
constexpr double kStepFifthToHalf = 0.17;

// Amplitude of layer `layer` of harmonic k at frame index i.
double LayerAmplitude(const NoteContour* contour, int32_t k, int32_t layer, int32_t i) {
    const HarmonicTrack* harmonic = contour->harmonics[k];
    if (!harmonic || !harmonic->amplitude) return 0;
    return harmonic->amplitude[static_cast<size_t>(layer) * ContourFrames(contour) + i];
}

// Whether layer `layer` of harmonic k rises above the floor at some frame; an
// off harmonic never does.
bool RisesAboveFloor(const NoteContour* contour, int32_t k, int32_t layer,
                     const std::vector<double>& floor) {
    if (contour->seriesCount[k] <= layer) return false;
    for (int32_t i = 0; i < ContourFrames(contour); ++i)
        if (LayerAmplitude(contour, k, layer, i) > floor[i]) return true;
    return false;
}

// Moves a span's end towards its start by ratio.
void ScaleSpan(float start, float* end, double ratio) {
    *end = static_cast<float>(start + (*end - start) * ratio);
}

void PruneNote(NoteRecord* note, int32_t startFrame, const std::vector<double>& trackFloor) {
    NoteContour* contour = FirstContour(*note);
    const int32_t frames = ContourFrames(contour);
    if (frames <= 0) return;
    const bool steady = contour->flags & kContourSteady;
    std::vector<double> floor(static_cast<size_t>(frames));
    for (int32_t m = 0; m < frames; ++m) {
        double own = 0;
        for (int32_t k = 0; k < contour->harmonicCount; ++k)
            for (int32_t layer = 0; layer < contour->seriesCount[k]; ++layer)
                own += LayerAmplitude(contour, k, layer, m);
        floor[m] = std::max(own * 0.01, steady ? 0.5 : 1.0);
        const int64_t t = int64_t(startFrame) + contour->firstFrame + m;
        if (t >= 0 && t < int64_t(trackFloor.size()))
            floor[m] = std::max(floor[m], steady ? trackFloor[t] * 0.17782794 : trackFloor[t]);
    }

    while (contour->harmonicCount > 0 &&
           !RisesAboveFloor(contour, contour->harmonicCount - 1, 0, floor))
        --contour->harmonicCount;

    const int32_t oldEnd = contour->endFrame;
    int32_t newEnd = contour->firstFrame + 1;
    for (int32_t j = oldEnd - 1; j > contour->firstFrame && newEnd == contour->firstFrame + 1;
         --j) {
        for (int32_t k = 0; k < contour->harmonicCount; ++k) {
            if (contour->seriesCount[k] > 0 &&
                LayerAmplitude(contour, k, 0, j - contour->firstFrame) >
                    floor[j - contour->firstFrame]) {
                newEnd = j + 1;
                break;
            }
        }
    }
    if (newEnd != oldEnd) {
        DeleteContourFrames(contour, newEnd, oldEnd - newEnd);
        if (oldEnd > 0) {
            const double ratio = static_cast<double>(newEnd) / oldEnd;
            ScaleSpan(note->notatedStart, &note->notatedEnd, ratio);
            ScaleSpan(note->start, &note->end, ratio);
            ScaleSpan(note->analysedStart, &note->analysedEnd, ratio);
        }
    }

    // Off harmonics stay off: only harmonics with two or more layers change.
    for (int32_t k = 0; k < contour->harmonicCount; ++k) {
        for (int32_t layer = 1; layer < contour->seriesCount[k]; ++layer) {
            if (!RisesAboveFloor(contour, k, layer, floor)) {
                contour->seriesCount[k] = static_cast<uint8_t>(layer);
                break;
            }
        }
    }
}

// Sum of the first 16 harmonics of the note's contour over absolute frames
// from .. to-1; the note starts at startFrame.
double SpanLevel(const NoteContour* contour, int32_t startFrame, int32_t from, int32_t to) {
    double sum = 0;
    for (int32_t f = from; f < to; ++f)
        sum += SumHarmonicAmplitudes(contour, f - startFrame, 0, 16, nullptr);
    return sum;
}

}  // namespace

void PruneMaskedContourParts(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    post_pass::ModelHold hold;
    TrackRecord& record = g_tracks[track];
    const uint32_t frameCount = record.frameCount;
    if (frameCount == 0) return;
    NoteList& list = record.noteLists[0];

    // Frames follow the contour's numbering from the note's start frame in
    // both steps, whatever frame the contour starts at.
    std::vector<double> trackFloor(frameCount, 0.0);
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteContour* contour = FirstContour(list.notes[n]);
        if (!contour) continue;
        const int64_t base = int64_t(NoteStartFrame(&list.notes[n], track)) + contour->firstFrame;
        for (int32_t i = 0; i < ContourFrames(contour); ++i) {
            const int64_t t = base + i;
            if (t >= 0 && t < int64_t(frameCount))
                trackFloor[t] += LevelFrom(contour, 0, contour->firstFrame + i);
        }
    }
    for (double& value : trackFloor) value = std::max(4.0, value * 0.001);

    for (uint32_t n = 0; n < list.count; ++n)
        if (FirstContour(list.notes[n]))
            PruneNote(&list.notes[n], NoteStartFrame(&list.notes[n], track), trackFloor);
}

void TrimNoteSilentTail(NoteRecord* note) {
    NoteContour* contour = note ? FirstContour(*note) : nullptr;
    if (!contour || g_currentTrack < 0) return;
    const double secondsPerFrame = g_tracks[g_currentTrack].secondsPerFrame;
    const int32_t first = contour->firstFrame;
    const int32_t end = contour->endFrame;
    const int32_t frames = end - first;
    if (frames <= 0 || !(secondsPerFrame > 0)) return;
    const int32_t fifty = post_pass::Frames(0.05, secondsPerFrame);
    const int32_t skip = std::min(fifty, frames / 2);
    const int32_t windowEnd = first + skip + std::min(fifty, frames - skip);
    double peak = 0;
    for (int32_t j = first + skip; j < windowEnd; ++j)
        peak = std::max(peak, LevelFrom(contour, 0, j));
    const double limit = Decibels(peak) - 5;
    int32_t keptEnd = windowEnd;
    for (int32_t j = end - 1; j >= windowEnd; --j) {
        if (Decibels(LevelFrom(contour, 0, j)) >= limit) {
            keptEnd = j + 1;
            break;
        }
    }
    if (keptEnd >= end) return;
    const float ratio = NoteStretchRatio(note);
    DeleteContourFrames(contour, keptEnd, end - keptEnd);
    // The end follows the contour's end on the note's time line; the analysed
    // end on the analysed one.
    note->end = static_cast<float>(note->start + contour->endFrame * secondsPerFrame * ratio);
    note->analysedEnd =
        static_cast<float>(note->analysedStart + contour->endFrame * secondsPerFrame);
}

void HideNoteShorterThanTrack(NoteRecord* note) {
    const NoteContour* contour = note ? FirstContour(*note) : nullptr;
    if (!contour || g_currentTrack < 0 || (contour->flags & kContourSteady)) return;
    const double secondsPerFrame = g_tracks[g_currentTrack].secondsPerFrame;
    if (!(secondsPerFrame > 0)) return;
    if (contour->endFrame - contour->firstFrame <
        post_pass::Frames(MinTrackSeconds(note->chord[0].frequency), secondsPerFrame))
        note->filterScore = 255;
}

void HideHitTrace(NoteRecord* note) {
    const NoteContour* contour = note ? FirstContour(*note) : nullptr;
    if (!contour || g_currentTrack < 0 || (contour->flags & kContourSteady)) return;
    const double secondsPerFrame = g_tracks[g_currentTrack].secondsPerFrame;
    const int32_t first = contour->firstFrame;
    const int32_t end = contour->endFrame;
    if (end <= first || !(secondsPerFrame > 0)) return;
    if (!IsNearBroadbandHit(note->analysedStart, kHitRingSeconds, kHitReachSeconds)) return;
    const int32_t early =
        std::min(end, first + post_pass::Frames(kHitPeakSeconds, secondsPerFrame));
    double peak = 0;
    int32_t peakFrame = first;
    for (int32_t j = first; j < early; ++j) {
        const double level = LevelFrom(contour, 0, j);
        if (level > peak) {
            peak = level;
            peakFrame = j;
        }
    }
    if (!(peak > 0)) return;
    const int32_t later = peakFrame + post_pass::Frames(kHitRingSeconds, secondsPerFrame);
    const double after = later < end ? LevelFrom(contour, 0, later) : 0.0;
    if (Decibels(peak) - Decibels(after) > kHitFallDecibels) note->filterScore = 255;
}

void TrimNoteRisingHead(NoteRecord* note) {
    NoteContour* contour = note ? FirstContour(*note) : nullptr;
    if (!contour || g_currentTrack < 0 || (contour->flags & kContourSteady)) return;
    const double secondsPerFrame = g_tracks[g_currentTrack].secondsPerFrame;
    const int32_t first = contour->firstFrame;
    const int32_t frames = contour->endFrame - first;
    if (first != 0 || frames <= 1 || !(secondsPerFrame > 0)) return;
    // A frame's measurement window reaches some 50 ms either side of the
    // frame's centre, so a note is found while the window's last part alone
    // holds its sound; the level reaches half the early peak where the window
    // is centred on the sound's start.  A step's level rises for a whole
    // window: the early peak is looked for over 0.1 s, or over the window and
    // 50 ms more where the window is longer (low notes, up to 0.15 s).
    const double rate = g_runSampleRate > 0 ? g_runSampleRate : 44100.0;
    const double firstWindow =
        WindowSamplesForFrequency(ContourFundamentalAt(contour, 0), kLevelWindowPeriods) / rate;
    const int32_t reach =
        std::min(frames, post_pass::Frames(std::max(0.1, firstWindow + 0.05), secondsPerFrame));
    double peak = 0;
    int32_t peakFrame = 0;
    for (int32_t j = 0; j < reach; ++j) {
        const double level = LevelFrom(contour, 0, j);
        if (level > peak) {
            peak = level;
            peakFrame = j;
        }
    }
    // A sound still swelling at the look-ahead's end (a slow attack) starts
    // before its level is half up: its start stays.
    if (peakFrame == reach - 1 && reach < frames && LevelFrom(contour, 0, reach) > peak) return;
    const double half = 0.5 * peak;
    int32_t above = 0;
    while (above < reach && LevelFrom(contour, 0, above) < half) ++above;
    if (above == 0 || above >= frames) return;
    // Where the level crosses half between the two frames' centres.
    const double before = LevelFrom(contour, 0, above - 1);
    const double after = LevelFrom(contour, 0, above);
    const double share = after > before ? (half - before) / (after - before) : 1.0;
    double crossing = (above - 0.5 + std::clamp(share, 0.0, 1.0)) * secondsPerFrame;
    // A slow attack reaches half late.  A step's level rises from a fifth to
    // half in about a sixth of the measurement window; a slower rise starts
    // its sound where the level passes a fifth, that sixth before.
    const double fifth = 0.2 * peak;
    int32_t rise = above;
    while (rise > 0 && LevelFrom(contour, 0, rise - 1) >= fifth) --rise;
    // A level already past a fifth at the first frame passed it by that
    // frame's centre at the latest.
    double passes = 0.5;
    if (rise > 0) {
        const double low = LevelFrom(contour, 0, rise - 1);
        const double high = LevelFrom(contour, 0, rise);
        passes = rise - 0.5 + std::clamp(high > low ? (fifth - low) / (high - low) : 1.0, 0.0, 1.0);
    }
    const double window =
        WindowSamplesForFrequency(ContourFundamentalAt(contour, above), kLevelWindowPeriods) / rate;
    crossing = std::clamp(passes * secondsPerFrame + kStepFifthToHalf * window, 0.0, crossing);
    const int32_t cut = std::clamp(static_cast<int32_t>(crossing / secondsPerFrame), 0, above);
    const float ratio = NoteStretchRatio(note);
    if (cut > 0) {
        DeleteContourFrames(contour, first, cut);
        // Frames stay counted from the note's start frame.
        contour->firstFrame -= cut;
        contour->endFrame -= cut;
    }
    note->start = static_cast<float>(note->start + crossing * ratio);
    note->notatedStart = static_cast<float>(note->notatedStart + crossing * ratio);
    note->analysedStart = static_cast<float>(note->analysedStart + crossing);
}

float NoteLevelFromContour(int32_t track, int32_t index) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return 0;
    const TrackRecord& record = g_tracks[track];
    const NoteList& list = record.noteLists[0];
    if (index < 0 || static_cast<uint32_t>(index) >= list.count) return 0;
    const NoteRecord& note = list.notes[index];
    const NoteContour* contour = FirstContour(note);
    if (!contour) return 0;
    const int32_t b = TimeToFrame(track, note.start);
    const int32_t end =
        std::min(TimeToFrame(track, note.end), b + post_pass::Frames(0.1, record.secondsPerFrame));
    const double own = SpanLevel(contour, b, b, end);

    double loudest = 0;
    auto compare = [&](const NoteRecord& other) {
        const NoteContour* theirs = FirstContour(other);
        if (!theirs) return;
        const int32_t s = TimeToFrame(track, other.start);
        const int32_t e = TimeToFrame(track, other.end);
        if (e <= b || s >= end) return;
        loudest = std::max(loudest, SpanLevel(theirs, s, std::max(b, s), std::min(end, e)));
    };
    for (int32_t j = index - 1; j >= 0 && note.start <= list.notes[j].start + 18.0f; --j)
        compare(list.notes[j]);
    for (uint32_t j = static_cast<uint32_t>(index) + 1;
         j < list.count && list.notes[j].start <= note.end; ++j)
        compare(list.notes[j]);

    // The score is the gap itself: the further below, the sooner a raised
    // filter hides the note, and near-equal notes stay longest.
    if (own >= loudest) return 0;
    return static_cast<float>(std::clamp((Decibels(loudest) - Decibels(own)) / 50.0, 0.0, 1.0));
}

void SetNoteFilterScores(float upper, float) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    const TrackRecord& record = g_tracks[g_currentTrack];
    if (record.flags & kTrackChordSpread) return;
    const NoteList& list = record.noteLists[0];
    float lower = upper - 1;
    for (uint32_t i = 0; i < list.count; ++i) {
        if (!(list.notes[i].flags & kNoteFilterScored)) {
            lower = list.notes[i].start - 1;
            break;
        }
    }
    const uint32_t count = list.count;
    for (uint32_t first = 0; first < count; first += 16) {
        // The progress window is the user-interface thread's: never update
        // it while holding the model.
        SetProgressPercent(static_cast<int32_t>(100.0 * first / count));
        post_pass::ModelHold hold;
        for (uint32_t i = first; i < count && i < first + 16 && i < list.count; ++i) {
            NoteRecord& note = list.notes[i];
            if (!FirstContour(note)) continue;
            if (note.end < lower || (upper > 0 && note.end >= upper)) continue;
            const float level = NoteLevelFromContour(-1, static_cast<int32_t>(i));
            note.spareBytes[0] = note.spareBytes[1] = 0;
            note.filterScore = static_cast<uint8_t>(
                std::clamp(static_cast<int32_t>(level * 255.0f + 0.5001f), 0, 255));
            note.flags |= kNoteFilterScored;
        }
    }
    // The engine leaves weak lines beside the notes (ghost partials, drum
    // tones): with the filter off they would all show and all be scored, so
    // the run ends with the filter at its recommended setting instead.
    g_noteFilterThreshold = NoteFilterThresholdForSensitivity(kRecommendedNoteSensitivity);
}
