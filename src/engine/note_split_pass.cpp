// Splitting notes at pitch steps and level steps after an analysis run.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/internal/post_pass_math.h"
#include "engine/post_passes.h"
#include "engine/tracks/pitch_tracks.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/note_order.h"

using post_pass::Decibels;
using post_pass::FirstContour;
using post_pass::LevelFrom;

namespace {

// A frame belongs to a stable run when its fundamental differs from the
// previous frame's by less than this share of it (about 6 cents).
constexpr double kStableStepShare = 1.0 / 277.07446;

struct SplitContext {
    uint32_t track;
    double secondsPerFrame;
    // The contours of the parts that level splits made.
    std::vector<const NoteContour*>* levelParts;
    int32_t frames(double seconds) const { return post_pass::Frames(seconds, secondsPerFrame); }
    NoteRecord& note(uint32_t index) const { return g_tracks[track].noteLists[0].notes[index]; }
    // Splits note index in two at contour frame `frame`; true only when a
    // part was made (a failed allocation makes none).
    bool split(uint32_t index, int32_t frame) const {
        const float at = static_cast<float>(note(index).start + frame * secondsPerFrame);
        const uint32_t before = g_tracks[track].noteLists[0].count;
        return SplitNote(2, static_cast<int32_t>(index), at, 0) &&
               g_tracks[track].noteLists[0].count > before;
    }
};

// The amplitude-weighted mean pitch of frames from .. from+w-1, when the
// window has weight and a stable run of at least minRun frames.  The step
// search slides overlapping windows of a few widths over a contour that stays
// as it is until it splits the note, so each frame's level and fundamental
// are read once and each window's outcome is kept.
class WindowPitches {
public:
    WindowPitches(const NoteContour* contour, int32_t minRun)
        : contour_(contour),
          first_(contour->firstFrame),
          frames_(std::max(0, contour->endFrame - contour->firstFrame)),
          minRun_(minRun) {
        frameValues_.reserve(size_t(frames_));
        for (int32_t j = first_; j < first_ + frames_; ++j)
            frameValues_.push_back({LevelFrom(contour_, 0, j), ContourFundamentalAt(contour_, j)});
    }

    const NoteContour* contour() const { return contour_; }

    double level(int32_t j) const { return frame(j).level; }

    bool pitch(int32_t from, int32_t w, float* pitch) {
        if (!inside(from)) return measure(from, w, pitch);
        Outcomes* outcomes = nullptr;
        for (Outcomes& known : windows_)
            if (known.width == w) outcomes = &known;
        if (!outcomes) {
            windows_.push_back(
                {w, std::vector<int8_t>(frames_, kUnknown), std::vector<float>(frames_, 0.0f)});
            outcomes = &windows_.back();
        }
        const size_t at = size_t(from - first_);
        if (outcomes->state[at] == kUnknown)
            outcomes->state[at] = measure(from, w, &outcomes->pitch[at]) ? kPitch : kNoPitch;
        if (outcomes->state[at] != kPitch) return false;
        *pitch = outcomes->pitch[at];
        return true;
    }

private:
    static constexpr int8_t kUnknown = 0, kNoPitch = 1, kPitch = 2;
    struct Frame {
        double level;
        float fundamental;
    };
    struct Outcomes {
        int32_t width;
        std::vector<int8_t> state;
        std::vector<float> pitch;
    };

    bool inside(int32_t j) const { return j >= first_ && j - first_ < frames_; }
    Frame frame(int32_t j) const {
        if (!inside(j)) return {LevelFrom(contour_, 0, j), ContourFundamentalAt(contour_, j)};
        return frameValues_[size_t(j - first_)];
    }

    bool measure(int32_t from, int32_t w, float* pitch) {
        double weight = 0, weighted = 0;
        int32_t run = 0, longest = 0;
        double previous = 0;
        for (int32_t j = from; j < from + w; ++j) {
            const Frame values = frame(j);
            const double a = values.level;
            const double f = values.fundamental;
            weight += a;
            weighted += a * f;
            run = (j > from && std::fabs(f - previous) < previous * kStableStepShare) ? run + 1 : 1;
            longest = std::max(longest, run);
            previous = f;
        }
        if (!(weight > 0) || longest < minRun_) return false;
        *pitch = FrequencyToPitch(static_cast<float>(weighted / weight), 440.0f);
        return true;
    }

    const NoteContour* contour_;
    int32_t first_;
    int32_t frames_;
    int32_t minRun_;
    std::vector<Frame> frameValues_;
    std::vector<Outcomes> windows_;
};

// Where a glide into the pitch that settles at `winner` passes halfway; a
// step keeps `winner`.  Back from `winner` over the settled frames, then while
// the pitch keeps moving away from the settled pitch, unsteadily, frame by
// frame, lies the glide; one longer than a stable run and wider than
// `threshold` is heard as its new note from its middle, not from where it
// settles.  -1: no split.
int32_t GlideMiddle(WindowPitches& windows, int32_t winner, int32_t n, int32_t minRun,
                    double threshold) {
    const NoteContour* contour = windows.contour();
    float settled;
    if (!windows.pitch(winner, n, &settled)) return winner;
    const int32_t first = contour->firstFrame;
    auto pitchAt = [&](int32_t j) {
        return FrequencyToPitch(ContourFundamentalAt(contour, j), 440.0f);
    };
    int32_t start = winner;
    while (start > first && std::fabs(pitchAt(start - 1) - settled) < 0.25f) --start;
    const int32_t glideEnd = start;
    if (start <= first) return winner;
    const float away = pitchAt(start - 1) < settled ? -1.0f : 1.0f;
    --start;
    while (start > first) {
        const double f = ContourFundamentalAt(contour, start);
        const double before = ContourFundamentalAt(contour, start - 1);
        if (!(f > 0 && before > 0) || std::fabs(before - f) < f * kStableStepShare ||
            (pitchAt(start - 1) - pitchAt(start)) * away <= 0)
            break;
        --start;
    }
    // A note that starts gliding (a part that an earlier split left, a scoop
    // into the pitch) is one note.
    if (start <= first) return -1;
    const float from = pitchAt(start);
    if (glideEnd - start < minRun || !(std::fabs(from - settled) > threshold)) return winner;
    const float middle = 0.5f * (from + settled);
    for (int32_t at = start + 1; at < glideEnd; ++at)
        if ((pitchAt(at) - middle) * away < 0) return at;
    return winner;
}

// One pass of the pitch split over the note; true when it split the note.
bool SplitAtPitchStep(const SplitContext& context, uint32_t index) {
    const NoteContour* contour = FirstContour(context.note(index));
    const int32_t first = contour->firstFrame;
    const int32_t end = contour->endFrame;
    const bool steady = contour->flags & kContourSteady;
    const int32_t minRun = context.frames(0.035);
    WindowPitches windows(contour, minRun);
    for (int32_t u = first; u < end; ++u) {
        const double f = ContourFundamentalAt(contour, steady ? first : u);
        const int32_t n = context.frames(MinTrackSeconds(f));
        const int32_t m = std::max(
            std::min(context.frames(0.25), static_cast<int32_t>((end - u) / 3.0 + 0.5001)), n);
        const int32_t sizes[2] = {n, m};
        for (int32_t size = 0; size < (m > n ? 2 : 1); ++size) {
            const int32_t w = sizes[size];
            if (end - u < 2 * w) continue;
            float p1;
            if (!windows.pitch(u, w, &p1)) continue;
            // Low notes need a wider step: their pitch wavers more.
            const double r =
                1.0 - std::clamp((ContourFundamentalAt(contour, u) - 65.0) / 50.0, 0.0, 1.0);
            const double threshold = 0.8 * (1 - r) + 0.95 * r;
            const int32_t search = context.frames(0.15 * (1 - r) + 0.2 * r);
            const int32_t span =
                std::min({search, end - 2 * w - u,
                          static_cast<int32_t>(std::min(end - u, w + u - first) / 3.0 + 0.5001)});
            int32_t winner = -1;
            double bestStep = 0;
            for (int32_t at = u + w; at < u + w + span; ++at) {
                float p2;
                if (!windows.pitch(at, w, &p2)) continue;
                if (!(std::fabs(p2 - p1) > threshold)) continue;
                // A wide window moves before the pitch does: the split frame
                // must itself start a shortest window at the new pitch, or a
                // level wobble ahead of the step wins.
                float here;
                if (w > n && !(windows.pitch(at, n, &here) && std::fabs(here - p1) > threshold))
                    continue;
                const double step = windows.level(at) - windows.level(at - 1);
                if (step > bestStep) {
                    bestStep = step;
                    winner = at;
                }
            }
            if (winner < 0) continue;
            winner = GlideMiddle(windows, winner, n, minRun, threshold);
            if (winner >= 0 && context.split(index, winner)) return true;
        }
    }
    return false;
}

// The largest level rise at a candidate onset of the note for a window of
// length frames, in sweep 0 (all harmonics) or 1 (from the fourth harmonic);
// the onset frame in *onset, -1 when none.
double LargestRise(const NoteContour* contour, int32_t sweep, int32_t length, int32_t* onset) {
    const int32_t k = sweep == 0 ? 0 : 3;
    const int32_t first = contour->firstFrame;
    const int32_t end = contour->endFrame;
    const int32_t half = length / 2;
    const bool firstEnabled = contour->harmonicCount > 0 && contour->seriesCount[0] > 0;
    auto average = [&](int32_t kFirst, int32_t kEnd, int32_t from, int32_t to) {
        double sum = 0;
        for (int32_t j = from; j < to; ++j)
            sum += SumHarmonicAmplitudes(contour, j, kFirst, kEnd, nullptr);
        return sum;
    };
    double best = -1e300;
    *onset = -1;
    double h = LevelFrom(contour, k, first + length - 1);
    for (int32_t o = first + length; o < end - length; ++o) {
        const double g = LevelFrom(contour, k, o);
        const bool rising = g > h + 64 && g > h * 1.2589254;
        h = g;
        if (!rising) continue;
        const double preFar = average(k, 0, o - length, o - half) / half;
        const double preNear = average(k, 0, o - half, o) / half;
        const double postNear = average(k, 0, o, o + half) / half;
        const double postFar = average(k, 0, o + half, o + length) / half;
        if (sweep == 0) {
            double h0[4] = {};
            if (firstEnabled) {
                h0[0] = average(0, 1, o - length, o - half) / half;
                h0[1] = average(0, 1, o - half, o) / half;
                h0[2] = average(0, 1, o, o + half) / half;
                h0[3] = average(0, 1, o + half, o + length) / half;
            }
            double perHarmonic[kMaxHarmonics] = {};
            for (int32_t j = o - length; j < o + length; ++j)
                SumHarmonicAmplitudes(contour, j, 0, 0, perHarmonic);
            double largest = 0;
            for (double value : perHarmonic) largest = std::max(largest, value / (2.0 * length));
            // Unless a higher harmonic dominates, the first must rise itself.
            if (!(largest * 0.31622777 > h0[0] + h0[1] + h0[2] + h0[3]) &&
                h0[2] + h0[3] < h0[0] + h0[1] + 64)
                continue;
        }
        if (postNear + postFar < preFar + preNear + 64) continue;
        if (preNear > preFar + 64 && preNear > preFar * 1.1220185) continue;
        if (postFar > postNear + 64 && postFar > postNear * 1.1220185) continue;
        const double post = Decibels(postNear + postFar);
        const double pre = Decibels(preFar + preNear);
        if (sweep == 1) {
            const double all = Decibels(average(0, 0, o - length, o + length) / length) - 50;
            if (all > post && all > pre) continue;
        }
        if (post - pre > best) {
            best = post - pre;
            *onset = o;
        }
    }
    return best;
}

void SplitAtLevelSteps(const SplitContext& context, uint32_t index) {
    int32_t lengths[5];
    const double seconds[5] = {0.6, 0.3, 0.15, 0.075, 0.05};
    for (int32_t i = 0; i < 5; ++i) {
        lengths[i] = context.frames(seconds[i]);
        lengths[i] += lengths[i] & 1;
    }
    for (int32_t sweep = 0; sweep < 2; ++sweep) {
        const double needed = sweep == 0 ? 7.0 : 14.0;
        for (int32_t i = 0; i < (sweep == 0 ? 5 : 3); ++i) {
            const int32_t length = lengths[i];
            for (;;) {
                const NoteContour* contour = FirstContour(context.note(index));
                const int32_t first = contour->firstFrame;
                if (contour->endFrame - first < 2 * length) break;
                const double f = ContourFundamentalAt(contour, first);
                if (length < context.frames(MinTrackSeconds(f))) break;
                int32_t onset;
                const double rise = LargestRise(contour, sweep, length, &onset);
                // A split shortens the note; the same length is tried on what is left.
                if (onset < 0 || !(rise > needed) || !context.split(index, onset)) break;
                context.levelParts->push_back(FirstContour(context.note(index + 1)));
            }
        }
    }
}

}  // namespace

void TrimAndSplitNotes() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    post_pass::ModelHold hold;
    std::vector<const NoteContour*> levelParts;
    const SplitContext context{static_cast<uint32_t>(g_currentTrack),
                               g_tracks[g_currentTrack].secondsPerFrame, &levelParts};
    if (context.secondsPerFrame > 0) {
        // Parts made by a split follow their note and are visited in turn.
        for (uint32_t i = 0; i < g_tracks[context.track].noteLists[0].count; ++i) {
            const NoteRecord& note = context.note(i);
            const NoteContour* contour = FirstContour(note);
            if (!contour || (note.chordCount > 0 && (contour->flags & kContourSteady))) continue;
            SplitAtPitchStep(context, i);
            SplitAtLevelSteps(context, i);
        }
        // Onsets once the parts are known; a part of a level step starts at
        // the step, where its earlier part ends.
        NoteList& list = g_tracks[context.track].noteLists[0];
        for (uint32_t i = 0; i < list.count; ++i)
            if (std::find(levelParts.begin(), levelParts.end(), FirstContour(list.notes[i])) ==
                levelParts.end())
                TrimNoteRisingHead(&list.notes[i]);
    }
    SortTrackNotes(-1, 0, FALSE, 0, FALSE, TRUE);
}
