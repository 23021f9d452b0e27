/*
 * Finds the bar lines of the current track from its notes, or lays them out at a fixed spacing.
 * ComputeOnsetStrength turns the note contours into one onset value per analysis frame, and
 * BeatTracker scores possible bar lines on that curve, adding one line at a time after looking
 * four bars ahead. DetectBeatsAndBarlines prepares the tracker, runs track(), may correct the
 * result with a steady grid, a new origin or a shift by whole counts, and stores it in the track.
 * PlaceBarlinesAtTempo and RepeatLastBarLength use no curve and write evenly spaced lines. The
 * three entry points hold the model lock; barEnd[k] is the end of bar k, and barOrigin is where
 * bar 0 starts.
 */
#include "rhythm/barline_detection.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/bar_list.h"
#include "rhythm/internal/model_lock.h"
#include "trackview/onset_cache.h"
#include "rhythm/internal/current_track.h"

namespace {

using rhythm_tracks::CurrentTrack;

// The time of the analysis frame nearest to seconds, not below 0.
float AlignedBarTime(double seconds, double secondsPerFrame) {
    // Without a frame length there is no grid to round to, so the time is just kept from going
    // below 0. With frames of 0.01 s, 1.234 s gives 123.4 + 0.5001, frame 123 and 1.23 s.
    if (!(secondsPerFrame > 0.0)) return static_cast<float>(std::max(seconds, 0.0));
    const double frame = std::floor(std::max(0.0, seconds / secondsPerFrame + 0.5001));
    return static_cast<float>(frame * secondsPerFrame);
}

// A signature with 0 parts counts as 4.
TimeSigPair DetectionSignature(const TrackRecord& track) {
    return {track.timeSigNumerator != 0 ? track.timeSigNumerator : 4,
            track.timeSigDenominator != 0 ? track.timeSigDenominator : 4};
}

// Notes of the last 32 of the track, as [first, count).
uint32_t FirstOfLast32(uint32_t count) {
    return count > 32 ? count - 32 : 0;
}

// One steady contour in the chord is enough. The second bound keeps the loop inside the chord
// array even if chordCount is larger.
bool IsSteadyNote(const NoteRecord& note) {
    for (int e = 0; e < note.chordCount && e < kMaxChordEntries; ++e)
        if (note.chord[e].contour && (note.chord[e].contour->flags & kContourSteady)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Onset curve

double* ComputeOnsetStrength(uint32_t& length) {
    // Stays 0 on the null returns, so a caller that keeps the length without a curve reads
    // nothing. The array is made with new[] and belongs to the caller.
    length = 0;
    const TrackRecord* track = CurrentTrack();
    if (!track || track->frameCount == 0 || !(track->secondsPerFrame > 0.0)) return nullptr;
    const uint32_t frames = track->frameCount;
    const double spf = track->secondsPerFrame;
    double* curve = new (std::nothrow) double[frames]();
    if (!curve) return nullptr;
    // Half the width of the smoothing window: 25 ms in frames, at least 1. Frames of 0.005 s give
    // 5.
    const int64_t w = std::max<int64_t>(1, static_cast<int64_t>(0.025 / spf + 0.5));

    const NoteList& list = track->noteLists[0];
    std::vector<double> rise;
    for (uint32_t n = 0; list.notes && n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        // Just the first entry of a chord contributes; notes with no contour or an empty one are
        // skipped.
        const NoteContour* contour = note.chordCount > 0 ? note.chord[0].contour : nullptr;
        if (!contour || contour->endFrame <= contour->firstFrame) continue;
        // Contour frames count from the start of the note, so this offset turns them into track
        // frames. The added 0.0005 s keeps a start just below a frame boundary from being cut down
        // to the frame before.
        const int64_t startFrame = static_cast<int64_t>((note.start + 0.0005) / spf);
        const int32_t a = contour->firstFrame;
        const int32_t b = contour->endFrame;
        rise.assign(static_cast<size_t>(b - a), 0.0);
        double previous = 0.0;
        for (int32_t g = a; g < b; ++g) {
            const double amplitude = SumHarmonicAmplitudes(contour, g, 0, 0, nullptr);
            // Growth alone counts as onset, and the first frame counts in full: amplitudes 3, 5, 4
            // give 3, 2, 0.
            rise[static_cast<size_t>(g - a)] =
                g == a ? amplitude : std::max(0.0, amplitude - previous);
            previous = amplitude;
        }
        for (int64_t f = a; f < b; ++f) {
            const int64_t out = startFrame + f;
            // A contour may reach past either end of the track; those frames are dropped.
            if (out < 0 || out >= frames) continue;
            const int64_t from = std::max<int64_t>(a, f - w);
            const int64_t to = std::min<int64_t>(b - 1, f + w);
            for (int64_t g = from; g <= to; ++g) {
                // Triangular weights spread each rise over its neighbours: with w = 5, the frame
                // itself weighs 1 and one 5 frames away weighs 1/6. Notes that sound together add
                // up in the curve.
                const double weight = 1.0 - static_cast<double>(std::abs(f - g)) / (w + 1);
                curve[out] += weight * rise[static_cast<size_t>(g - a)];
            }
        }
    }
    length = frames;
    return curve;
}

// ---------------------------------------------------------------------------
// Tracker

BeatTracker::BeatTracker(double spf, const double* curve, uint32_t curveLength)
    : onset(curve), onsetLength(curveLength), secondsPerFrame(spf) {}

// Cuts down to a whole frame after adding half a millisecond, so that a time computed from a frame
// number finds that frame again despite rounding.
int64_t BeatTracker::frameOf(double seconds) const {
    if (!(secondsPerFrame > 0.0)) return 0;
    return static_cast<int64_t>((seconds + 0.0005) / secondsPerFrame);
}

// At least 1, so a bar length in frames is never zero.
int64_t BeatTracker::lengthOf(double seconds) const {
    if (!(secondsPerFrame > 0.0)) return 1;
    return std::max<int64_t>(1, static_cast<int64_t>(seconds / secondsPerFrame + 0.5));
}

// Frames outside the curve read as silence, which lets the searches run past both ends of the
// track.
double BeatTracker::onsetAt(int64_t frame) const {
    return frame >= 0 && frame < onsetLength ? onset[frame] : 0.0;
}

int32_t BeatTracker::beats() const {
    return std::max(BeatsPerBar(signature), 1);
}

// Scores a bar line at frame E that closes a bar of n frames. The result is a weighted mean of the
// onsets on the line and on the main divisions of the bar before it.
double BeatTracker::barLineStrength(int64_t E, int64_t n, bool firstBar) const {
    double r = 0.0;
    double s0 = 0.0;
    // For the first bar the onset at its start counts four times. The divisor W does not grow with
    // it, so this lifts the score instead of averaging out.
    if (firstBar) {
        const double v = onsetAt(E - n);
        s0 = std::max(v, 0.0);
        r = 4.0 * v;
    }
    r += onsetAt(E);
    const double ref = std::max(onsetAt(E), s0);
    double W = 1.0;
    int parts = 0;
    bool quarters = false;
    // Other numerators have no known division into parts: the line, with the start weight if any,
    // is returned undivided.
    switch (signature.numerator) {
        case 4:
        case 12:
            parts = 2;
            quarters = true;
            break;
        case 2:
        case 6:
            parts = 2;
            break;
        case 3:
        case 9:
            parts = 3;
            break;
        default:
            return r;
    }
    // Parts are counted back from the line, whose own value is entry 0.
    double partValue[3] = {ref, ref, ref};
    for (int j = 1; j < parts; ++j) {
        const int64_t p = std::llround(static_cast<double>(E) - static_cast<double>(j) * n / parts);
        double b = 0.0;
        if (p >= 0) b = std::min(onsetAt(p), (ref + onsetAt(p)) / 2.0);
        if (p >= 0) partValue[j] = b;
        r += b / parts;
        W += 1.0 / parts;
    }
    // Each half is divided once more. With n = 200 the half lies at E - 100 with weight 1/2 and
    // the quarters at E - 50 and E - 150 with 1/4 each, so W is 2.
    if (quarters) {
        for (int j = 0; j < parts; ++j) {
            const int64_t sub =
                std::llround(static_cast<double>(E) - static_cast<double>(j) * n / parts -
                             static_cast<double>(n) / (2.0 * parts));
            double u = 0.0;
            if (sub >= 0) u = std::min(onsetAt(sub), (onsetAt(sub) + partValue[j]) / 2.0);
            r += u / (2.0 * parts);
            W += 1.0 / (2.0 * parts);
        }
    }
    return r / W;
}

// Searches chains of four bars that start at frame S, one bar per level. The outcome is left in
// score, best and bestFirstEnd, so a caller has to reset score before a new search. Levels 0 to 2
// follow up to 8 lengths each, which bounds the work at 512 chains.
void BeatTracker::searchChain(int64_t S, int64_t P, int level, uint32_t known, int64_t minFirst,
                              bool fixedFirst, BarChainEntry (&chain)[4]) {
    const int32_t b = beats();
    // With 4 beats, an unknown first bar may last from 1.33 s to 4.8 s; later bars are held
    // between 0.6 s and 8 s.
    const int64_t lo = lengthOf(b / 3.0);
    const int64_t hi = lengthOf(1.2 * b);
    const int64_t minLen = lengthOf(0.15 * b);
    const int64_t maxLen = lengthOf(2.0 * b);
    const int64_t period = std::max(minLen, std::min(P, maxLen));
    int64_t first;
    int64_t last;
    if (fixedFirst) {
        // The caller has settled the first bar, so its length P is the one candidate.
        first = last = std::max<int64_t>(P, 1);
    } else if (known == 0) {
        first = std::max(minFirst, lo);
        last = hi;
    } else {
        // Once a bar is known, the next may differ from it by about a tenth: a period of 100
        // frames is searched from 90 to 110.
        first = std::max(minLen, static_cast<int64_t>(0.9 * period));
        last = std::min(maxLen, static_cast<int64_t>(1.1 * period + 0.5));
    }
    // Keeps at least one candidate when the limits cross; the vector below is then never empty.
    if (last < first) last = first;

    std::vector<double> strengths(static_cast<size_t>(last - first + 1));
    double largest = 0.0;
    int64_t bestLength = first;
    for (int64_t n = first; n <= last; ++n) {
        const double s = barLineStrength(S + n, n, known == 0);
        strengths[static_cast<size_t>(n - first)] = s;
        if (s > largest) {
            largest = s;
            bestLength = n;
        }
    }

    if (level < 3) {
        std::vector<size_t> peaks;
        for (size_t i = 0; i < strengths.size(); ++i) {
            const double s = strengths[i];
            // Peaks of no more than half the largest strength are not worth a branch.
            if (!(s > largest / 2.0)) continue;
            const double left = i > 0 ? strengths[i - 1] : 0.0;
            const double right = i + 1 < strengths.size() ? strengths[i + 1] : 0.0;
            // On a flat top both its first and its last length count as peaks, and those between
            // do not. Values beyond the range read as 0, so its ends can be peaks too.
            if (s >= left && (s > right || (s > left && s >= right))) peaks.push_back(i);
        }
        // The stable sort leaves equal peaks in order of length, so the shorter ones survive the
        // cut to 8.
        std::stable_sort(peaks.begin(), peaks.end(),
                         [&](size_t x, size_t y) { return strengths[x] > strengths[y]; });
        if (peaks.size() > 8) peaks.resize(8);
        // No candidate met any onset. The chain goes on with a bar of the expected length and
        // strength 0, which carries the pulse over silence.
        if (peaks.empty()) {
            chain[level] = {static_cast<float>(timeOf(S + period)),
                            static_cast<float>(period * secondsPerFrame), 0.0f};
            searchChain(S + period, period, level + 1, known + 1, std::max<int64_t>(minFirst, 0),
                        false, chain);
            return;
        }
        // Each branch overwrites its own level of the shared chain array, and the levels below
        // rewrite the later entries, so all four are current when level 3 scores them.
        for (size_t i : peaks) {
            const int64_t n = first + static_cast<int64_t>(i);
            chain[level] = {static_cast<float>(timeOf(S + n)),
                            static_cast<float>(n * secondsPerFrame),
                            static_cast<float>(strengths[i])};
            searchChain(S + n, n, level + 1, known + 1, std::max<int64_t>(minFirst, 0), false,
                        chain);
        }
        return;
    }

    // The last level takes its strongest length without branching and then scores the whole chain.
    chain[3] = {static_cast<float>(timeOf(S + bestLength)),
                static_cast<float>(bestLength * secondsPerFrame), static_cast<float>(largest)};
    double total = 0.0;
    for (const BarChainEntry& entry : chain) total += entry.strength;
    const double mean = total / 4.0;

    // A line through the bar lengths, weighted by strength, over the history
    // and the chain: a steady tempo scores best.
    double sw = 0, swx = 0, swy = 0, swxy = 0, swxx = 0;
    const auto add = [&](double x, const BarChainEntry& entry) {
        const double w = entry.strength;
        sw += w;
        swx += w * x;
        swy += w * entry.length;
        swxy += w * x * entry.length;
        swxx += w * x * x;
    };
    const size_t h = history.size();
    for (size_t i = 0; i < h; ++i) add(static_cast<double>(i), history[i]);
    for (size_t j = 0; j < 4; ++j) add(static_cast<double>(h + j), chain[j]);
    // D is the determinant of the weighted line fit. It is 0 when no bar or a single one has any
    // strength; the predictions are then 0 and each bar below gets the full deviation of 1.
    const double D = sw * swxx - swx * swx;
    const double slope = D != 0.0 ? (sw * swxy - swx * swy) / D : 0.0;
    const double intercept = D != 0.0 ? (swxx * swy - swx * swxy) / D : 0.0;
    for (size_t j = 0; j < 4; ++j) {
        const double predicted = slope * static_cast<double>(h + j) + intercept;
        // The share by which a bar misses the line, at most 1: 2.2 s where 2.0 s is predicted
        // gives 0.1. The bar then costs that share of its strength or of the chain's mean,
        // whichever is larger, so a weak bar off the beat is not cheap.
        const double deviation =
            predicted > 0.0 ? std::min(1.0, std::abs(chain[j].length - predicted) / predicted)
                            : 1.0;
        total = std::max(0.0, total - std::max<double>(chain[j].strength, mean) * deviation);
    }
    // Bars of twice or half the played length score about as well as the
    // played ones (their halves and quarters fall on onsets too), and so do
    // chains that drift by a tenth a bar; ordinary music sits near a pulse
    // of 100 a minute (a quarter in x/4, an eighth at twice that in x/8).
    // A mild preference for it, one octave wide, decides those near-ties.
    double meanLength = 0.0;
    for (const BarChainEntry& entry : chain) meanLength += entry.length / 4.0;
    // In 4/4 a bar of 2.4 s has a pulse of 0.6 s, equal to the usual one, and keeps its full
    // score. A bar of 1.2 s is one octave off and keeps exp(-0.5), about 0.61 of it.
    const double pulse = meanLength / std::max<int32_t>(1, signature.numerator);
    const double usualPulse = 2.4 / std::max<int32_t>(1, signature.denominator);
    const double octaves = pulse > 0.0 ? std::log2(pulse / usualPulse) : 0.0;
    const double tempoPreference = std::exp(-0.5 * octaves * octaves);
    // The slope is the change in bar length per bar, in seconds: 0.1 leaves 0.8 of the score, and
    // 0.5 or more leaves 0.
    const float chainScore =
        static_cast<float>(tempoPreference * std::max(0.0, 1.0 - 2.0 * std::abs(slope)) * total);
    // After a reset to -1 even a silent chain with score 0 is taken, so a search ends with a
    // usable result. On equal scores the later chain wins.
    if (chainScore >= score) {
        score = chainScore;
        bestFirstEnd = chain[0].end;
        std::copy(std::begin(chain), std::end(chain), best);
    }
}

// With no bar line yet one is wanted whatever the notes are. After that, lines are added until the
// last one has reached the ends of the last 32 notes.
bool BeatTracker::needsMoreBars() const {
    if (barEnds.empty()) return true;
    const TrackRecord* track = CurrentTrack();
    if (!track || !track->noteLists[0].notes) return false;
    const NoteList& list = track->noteLists[0];
    const float last = barEnds.back();
    for (uint32_t n = FirstOfLast32(list.count); n < list.count; ++n)
        if (list.notes[n].end > last + 0.0001f) return true;
    return false;
}

// Extends barEnds from whatever it already holds and writes the new lines into the track as it
// goes. Two or more lines give the tempo directly, one line needs a search for its bar's start,
// and none needs a search for start and length together.
void BeatTracker::track() {
    TrackRecord* track = CurrentTrack();
    if (!track) return;
    const NoteList& list = track->noteLists[0];
    const uint32_t noteCount = list.notes ? list.count : 0;
    double coverEnd = 0.0;
    // Read just for the progress figure; needsMoreBars decides where the tracking stops.
    for (uint32_t n = FirstOfLast32(noteCount); n < noteCount; ++n)
        coverEnd = std::max<double>(coverEnd, list.notes[n].end);

    const int32_t b = beats();
    const int64_t hi = lengthOf(1.2 * b);
    uint32_t k = static_cast<uint32_t>(barEnds.size());
    int64_t S = 0;
    int64_t P = 0;
    BarChainEntry chain[4] = {};
    if (k >= 2) {
        P = lengthOf(static_cast<double>(barEnds[k - 1]) - barEnds[k - 2]);
        S = frameOf(barEnds[k - 1]);
    } else {
        double o = 0.0;
        // The first note that is shown and not steady marks where the music begins; without one
        // the time stays 0.
        for (uint32_t n = 0; n < noteCount; ++n) {
            if (kept[n] && !steady[n]) {
                o = start[n];
                break;
            }
        }
        // Candidate starts are tried backwards in time, so the search begins a little after the
        // first onset in order to include it.
        o += 0.15;
        origin = static_cast<float>(o);
        if (k == 1) {
            S = frameOf(barEnds[0]);
            const int64_t lo = lengthOf(b / 3.0);
            const int64_t O = frameOf(o);
            float bestScore = -1.0f;
            int64_t bestStart = O;
            // Candidate starts stay at or after frame 0: the bar cannot begin
            // before the recording.
            for (int64_t f = std::min(S - lo, O); f >= S - hi && f >= 0; --f) {
                score = -1.0f;
                searchChain(f, S - f, 0, 0, 0, true, chain);
                if (score > bestScore) {
                    bestScore = score;
                    bestStart = f;
                }
            }
            origin = static_cast<float>(std::max(0.0, timeOf(bestStart)));
            P = lengthOf(static_cast<double>(barEnds[0]) - origin);
        } else {
            S = frameOf(o);
            // With nothing known, two thirds of a second per beat serves as the length for bars
            // that meet no onset: 2.67 s for 4 beats.
            P = lengthOf(2.0 / 3.0 * b);
        }
    }

    const uint32_t k0 = k;
    const long clockStart = clock();
    // The tempo line is fitted to bars accepted in this run, not to those given beforehand.
    history.clear();
    double sum = 0.0;
    uint32_t accepted = 0;
    while (needsMoreBars()) {
        // Also keeps the write to track->barEnd below within kMaxBars entries.
        if (k >= static_cast<uint32_t>(kMaxBars)) break;
        score = -1.0f;
        bestFirstEnd = 0.0f;
        std::fill(std::begin(best), std::end(best), BarChainEntry{});
        // A limited run adds at least four bars if the notes need them, then stops once 100
        // clock() ticks have passed, or at 16 bars in any case.
        if (limited && k >= k0 + 4 && (k >= k0 + 16 || clock() - clockStart >= 100)) break;

        if (k == 0) {
            float bestScore = -1.0f;
            int64_t bestStart = S;
            BarChainEntry bestChain[4] = {};
            float bestEnd = 0.0f;
            for (int64_t i = 0; S - i > S - hi; ++i) {
                score = -1.0f;
                // Passing i as the shortest first bar keeps the first line at S or later, however
                // far back the bar starts.
                searchChain(S - i, P, 0, 0, i, false, chain);
                if (score > bestScore) {
                    bestScore = score;
                    bestStart = S - i;
                    bestEnd = bestFirstEnd;
                    // The score is reset for the next start, whose first chain then overwrites
                    // best, so the winner has to be copied out.
                    std::copy(std::begin(best), std::end(best), bestChain);
                }
            }
            if (bestScore < 0.0f) break;
            score = bestScore;
            bestFirstEnd = bestEnd;
            std::copy(std::begin(bestChain), std::end(bestChain), best);
            origin = static_cast<float>(std::max(0.0, timeOf(bestStart)));
        } else {
            searchChain(S, P, 0, k, 0, false, chain);
            if (score < 0.0f) break;
        }

        // Of the four bars found just the first is accepted. The other three served as a look
        // ahead and are searched again from the new line.
        const float e = bestFirstEnd;
        barEnds.push_back(e);
        track->barEnd[k] = AlignedBarTime(e, secondsPerFrame);
        track->barCount = k + 1;
        ++k;
        // Four accepted bars are remembered, which lets the fitted line follow slow changes of
        // tempo.
        if (history.size() >= 4) history.erase(history.begin());
        history.push_back(best[0]);
        sum += score;
        ++accepted;
        const double previous = barEnds.size() >= 2 ? barEnds[barEnds.size() - 2] : origin;
        // The accepted bar sets the expected length for the next step, and its end is where that
        // step starts.
        P = lengthOf(static_cast<double>(e) - previous);
        S = frameOf(e);
        // The tracker with index 0 alone reports progress: the share of the notes' time that the
        // lines have reached, in percent.
        if (index == 0)
            g_analysisProgress =
                coverEnd <= 0.0 || coverEnd <= e ? 100 : static_cast<int32_t>(e / coverEnd * 100.0);
    }
    // The last search's score is replaced by the mean over the accepted bars, or 0 when there were
    // none.
    score = accepted > 0 ? static_cast<float>(sum / accepted) : 0.0f;
}

// Keeps the bar lines and moves the start of bar 0 alone. Lengths within a tenth of bar 1 are
// tried against the first line, with the extra weight on the bar's start, and the result is not
// allowed to fall before time 0.
void BeatTracker::refitOrigin() {
    if (barEnds.size() < 2) return;
    const int32_t b = beats();
    const int64_t minLen = lengthOf(0.15 * b);
    const int64_t maxLen = lengthOf(2.0 * b);
    const int64_t P = lengthOf(static_cast<double>(barEnds[1]) - barEnds[0]);
    const int64_t first = std::max(minLen, static_cast<int64_t>(0.9 * P));
    const int64_t last = std::min(maxLen, static_cast<int64_t>(1.1 * P + 0.5));
    const int64_t E = frameOf(barEnds[0]);
    double bestValue = -1.0;
    int64_t bestLength = first;
    for (int64_t n = first; n <= last; ++n) {
        const double s = barLineStrength(E, n, true);
        if (s > bestValue) {
            bestValue = s;
            bestLength = n;
        }
    }
    if (bestValue >= 0.0) origin = static_cast<float>(std::max(0.0, timeOf(E - bestLength)));
}

// Compares the bars found with evenly spaced grids over the same opening stretch. If a grid wins
// clearly, barEnds is cut down to its first two lines and true is returned; the caller then has to
// run track() again to place the rest.
bool BeatTracker::reseedFromSteadyGrid() {
    // Enough opening bars to tell a steady grid from one that meets an onset
    // now and then; a grid clearly stronger is a fifth stronger.
    constexpr int kBarsCompared = 12;
    constexpr double kClearlyStronger = 1.2;
    if (barEnds.size() < 4 || !onset || onsetLength == 0) return false;
    double first = -1.0;
    double last = -1.0;
    for (size_t n = 0; n < start.size(); ++n) {
        // Hidden and steady notes do not bound the stretch to be compared.
        if (!kept[n] || steady[n]) continue;
        if (first < 0.0) first = start[n];
        last = std::max<double>(last, start[n]);
    }
    if (first < 0.0) return false;

    // Each line counts its strongest frame within 30 ms, as the chain search
    // takes its peaks: the curve is widened by that much once.
    const int64_t reach = lengthOf(0.03);
    std::vector<double> widened(onsetLength);
    for (int64_t f = 0; f < onsetLength; ++f) {
        double top = 0.0;
        for (int64_t g = std::max<int64_t>(0, f - reach);
             g <= std::min<int64_t>(onsetLength - 1, f + reach); ++g)
            top = std::max(top, onset[g]);
        widened[static_cast<size_t>(f)] = top;
    }
    const double* own = onset;
    // barLineStrength reads the curve through onset, so the widened copy is swapped in for the
    // comparison. It is local to this call and must be swapped out again before returning.
    onset = widened.data();

    // The same mild preference for an ordinary pulse as the chain search.
    const auto preferred = [&](double barSeconds) {
        const double pulse = barSeconds / std::max<int32_t>(1, signature.numerator);
        const double usualPulse = 2.4 / std::max<int32_t>(1, signature.denominator);
        const double octaves = pulse > 0.0 ? std::log2(pulse / usualPulse) : 0.0;
        return std::exp(-0.5 * octaves * octaves);
    };
    // The line on the first onset stands out of the silence before it for
    // every grid alike: lines count from just after it.
    const int64_t from = frameOf(first) + reach + 1;
    // The mean length of the found bars, over the first 12 or as many as there are, counted from
    // the origin.
    const double foundLength =
        (static_cast<double>(barEnds[std::min<size_t>(barEnds.size(), kBarsCompared) - 1]) -
         origin) /
        static_cast<double>(std::min<size_t>(barEnds.size(), kBarsCompared));
    // The stretch ends near the last onset or after about 12 bars of the found length, whichever
    // is earlier; found lines and grids are both scored within it.
    const int64_t to = std::min(frameOf(last) + reach,
                                frameOf(first + kBarsCompared * std::max(foundLength, 0.0)));
    double foundSum = 0.0;
    int foundLines = 0;
    double previous = origin;
    for (float end : barEnds) {
        const int64_t E = frameOf(end);
        const int64_t n = lengthOf(end - previous);
        previous = end;
        if (E < from || E > to) continue;
        // The first bar gets no start weight here, as the grid lines below have none either.
        foundSum += barLineStrength(E, n, false);
        ++foundLines;
    }
    const double foundScore =
        foundLines > 0 ? preferred(foundLength) * foundSum / foundLines : 0.0;

    const int32_t b = beats();
    double bestScore = -1.0;
    int64_t bestLength = 0;
    int64_t bestLine = 0;
    for (int64_t n = lengthOf(b / 3.0); n <= lengthOf(1.2 * b); ++n) {
        const double preference = preferred(timeOf(n));
        // The first line moves through one whole bar, which covers all phases of a grid of this
        // length.
        for (int64_t A = from; A < from + n && A <= to; ++A) {
            double sum = 0.0;
            int lines = 0;
            for (int64_t E = A; E <= to; E += n) {
                sum += barLineStrength(E, n, false);
                ++lines;
            }
            // One or two lines can meet strong onsets by chance, so such grids do not compete.
            if (lines < 3) continue;
            // The mean per line is used, since a plain sum would favour short bars for their
            // number of lines.
            const double s = preference * sum / lines;
            if (s > bestScore) {
                bestScore = s;
                bestLength = n;
                bestLine = A;
            }
        }
    }
    onset = own;
    // A length of 0 means that no grid had three lines within the stretch.
    if (bestLength == 0 || !(bestScore > kClearlyStronger * foundScore)) return false;

    // The original curve is back in place, so this finds the true peak that the widened curve had
    // spread over its neighbours.
    const auto strongest = [&](int64_t centre) {
        int64_t best = centre;
        for (int64_t f = centre - reach; f <= centre + reach; ++f)
            if (onsetAt(f) > onsetAt(best)) best = f;
        return best;
    };
    const int64_t line = strongest(bestLine);
    const int64_t next = strongest(line + bestLength);
    // Two lines are enough for track(): their distance gives the tempo and the second one the
    // place to go on from.
    barEnds = {AlignedBarTime(timeOf(line), secondsPerFrame),
               AlignedBarTime(timeOf(next), secondsPerFrame)};
    // As after a rephase, bar 0 may start before the recording: the pickup
    // ends a whole bar, and the tempo counts it whole.
    origin = static_cast<float>(timeOf(line - (next - line)));
    return true;
}

// Tests whether all bar lines would fit better some counts earlier, as when tracking had locked on
// to an inner beat. Returns the number of counts moved, or 0 with barEnds unchanged.
int32_t BeatTracker::rephaseBarLines() {
    // Whole bars of evidence are needed; the first of them is held against
    // the shifted lines too, as it is the one the start weight placed.
    constexpr size_t kBarsCompared = 8;
    constexpr double kClearlyStronger = 1.15;
    // Up to nine lines are looked at, and the last of them is left out of the sums, so at most
    // eight are compared.
    const size_t count = std::min(barEnds.size(), kBarsCompared + 1);
    if (count < 3) return 0;
    const int32_t counts = signature.numerator > 0 ? signature.numerator : 4;
    const auto lengthAt = [&](size_t k) {
        // Bar 0 borrows the length of bar 1, since its own start is just an estimate.
        return static_cast<double>(barEnds[k == 0 ? 1 : k]) - barEnds[k == 0 ? 0 : k - 1];
    };
    // A count's share of a bar falls between frames: each moved line takes
    // the strongest frame within 30 ms, as the chain search takes its peaks.
    const int64_t reach = lengthOf(0.03);
    const auto movedLine = [&](size_t k, int32_t j, double* strength) {
        const double length = lengthAt(k);
        // With 4 counts, a bar of 2 s and a line at 10 s, a shift of 1 looks around 9.5 s.
        const int64_t centre = frameOf(barEnds[k] - j * length / counts);
        const int64_t n = lengthOf(length);
        int64_t bestFrame = centre;
        double best = -1.0;
        for (int64_t f = centre - reach; f <= centre + reach; ++f) {
            const double s = barLineStrength(f, n, false);
            // On equal strength the frame nearest the computed place wins, so in silence a line
            // stays where the count puts it.
            if (s > best || (s == best && std::abs(f - centre) < std::abs(bestFrame - centre))) {
                best = s;
                bestFrame = f;
            }
        }
        if (strength) *strength += best;
        return bestFrame;
    };
    const auto strength = [&](int32_t j) {
        double sum = 0.0;
        for (size_t k = 0; k + 1 < count; ++k) movedLine(k, j, &sum);
        return sum;
    };
    // The unshifted lines go through the same 30 ms search, so both sides of the comparison have
    // the same freedom.
    const double unshifted = strength(0);
    int32_t bestShift = 0;
    double bestStrength = unshifted;
    for (int32_t j = 1; j < counts; ++j) {
        const double s = strength(j);
        if (s > bestStrength) {
            bestStrength = s;
            bestShift = j;
        }
    }
    // A small advantage is not enough: the shifted lines have to be stronger by more than 15
    // percent.
    if (bestShift == 0 || !(bestStrength > kClearlyStronger * unshifted)) return 0;
    // The new lines are collected apart, because movedLine reads neighbouring entries of barEnds
    // for the bar length and would otherwise mix moved lines with unmoved ones.
    std::vector<float> moved(barEnds.size());
    for (size_t k = 0; k < barEnds.size(); ++k)
        moved[k] = AlignedBarTime(timeOf(movedLine(k, bestShift, nullptr)), secondsPerFrame);
    barEnds = moved;
    // Gives bar 0 the length of bar 1. The result can lie before time 0 when the music begins with
    // a pickup.
    origin = static_cast<float>(2.0 * barEnds[0] - barEnds[1]);
    // The last bar line came earlier: bars of the last length cover the
    // notes again.
    while (needsMoreBars() && barEnds.size() < static_cast<size_t>(kMaxBars)) {
        const double last = static_cast<double>(barEnds.back()) - barEnds[barEnds.size() - 2];
        barEnds.push_back(AlignedBarTime(barEnds.back() + last, secondsPerFrame));
    }
    return bestShift;
}

// ---------------------------------------------------------------------------
// Entry points

int32_t DetectBeatsAndBarlines(uint32_t from, uint32_t flags, bool useCached) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track) return 0;
    // Flag 0x200 leaves the notes in their present order and skips both sorts.
    const bool keepOrder = (flags & 0x200) != 0;
    if (!keepOrder) SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);

    BeatTracker tracker(track->secondsPerFrame, nullptr, 0);
    const NoteList& list = track->noteLists[0];
    const uint32_t noteCount = list.notes ? list.count : 0;
    tracker.start.resize(noteCount);
    tracker.kept.resize(noteCount);
    tracker.steady.resize(noteCount);
    for (uint32_t n = 0; n < noteCount; ++n) {
        tracker.start[n] = list.notes[n].start;
        tracker.kept[n] = IsNoteShown(&list.notes[n], -1, -1) ? 1 : 0;
        tracker.steady[n] = IsSteadyNote(list.notes[n]) ? 1 : 0;
    }

    double* fresh = nullptr;
    // The cached curve stays in the global for later calls and is not freed here. A fresh one
    // belongs to this call and is deleted on both ways out.
    if (useCached) {
        if (!g_onsetStrength) g_onsetStrength = ComputeOnsetStrength(g_onsetStrengthLength);
        tracker.onset = g_onsetStrength;
        tracker.onsetLength = g_onsetStrengthLength;
    } else {
        fresh = ComputeOnsetStrength(tracker.onsetLength);
        tracker.onset = fresh;
    }
    if (!tracker.onset || !(track->secondsPerFrame > 0.0)) {
        delete[] fresh;
        return 0;
    }

    // from is the number of bar lines to keep. It is limited to the lines that exist, as that many
    // are copied from the track below.
    from = std::min({from, track->barCount, static_cast<uint32_t>(kMaxBars)});
    track->barCount = from;
    // The bar list is rebuilt for the shortened track before the tracking adds lines again.
    BarList_Get()->rebuild();

    tracker.signature = DetectionSignature(*track);
    tracker.barEnds.assign(track->barEnd, track->barEnd + from);
    tracker.origin = track->barOrigin;
    tracker.limited = (flags & 0x200000) != 0;
    tracker.track();
    // Tried just for an unlimited detection from scratch; bar lines that were given are not
    // replaced by a grid.
    if (from == 0 && !tracker.limited && tracker.reseedFromSteadyGrid()) {
        // The second run of track() stores just the lines from index 2 on, so the two seed lines
        // are written here.
        track->barEnd[0] = tracker.barEnds[0];
        track->barEnd[1] = tracker.barEnds[1];
        track->barCount = 2;
        tracker.track();
    }
    // With exactly two lines kept, their distance gives the tempo from which the start of bar 0 is
    // fitted again. Flag 0x4 leaves out this step.
    if (from == 2 && !(flags & 0x4)) tracker.refitOrigin();
    const bool rephased = from == 0 && !tracker.limited && tracker.rephaseBarLines() != 0;

    track->timeSigNumerator = static_cast<uint16_t>(tracker.signature.numerator);
    track->timeSigDenominator = static_cast<uint16_t>(tracker.signature.denominator);
    track->barCount = static_cast<uint32_t>(tracker.barEnds.size());
    // track() has already stored its own lines; a shift moved them all, so the whole array is
    // copied.
    if (rephased) std::copy(tracker.barEnds.begin(), tracker.barEnds.end(), track->barEnd);
    track->barOrigin = tracker.origin;
    delete[] fresh;

    if (!keepOrder) SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    return 1;
}

// Keeps the first from lines and writes the others at the song tempo, with no look at the notes.
// It returns 1 even without a track.
int32_t PlaceBarlinesAtTempo(uint32_t from, uint32_t flags) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track) return 1;
    const bool keepOrder = (flags & 0x200) != 0;
    if (!keepOrder) SortTrackNotes(-1, 0, FALSE, 0, FALSE, FALSE);

    const int32_t tempo = g_songTempo > 0 ? g_songTempo : 120;
    const int32_t beats = std::max(BeatsPerBar(DetectionSignature(*track)), 1);
    // Without a positive song tempo 120 is used: with 4 beats, a bar is 60 / 120 * 4 = 2 s.
    const float barLength = static_cast<float>(60.0 / tempo * beats);
    const double spf = track->secondsPerFrame;
    from = std::min(from, track->barCount);
    for (uint32_t k = from + 1;
         k <= static_cast<uint32_t>(kMaxBars) && !RhythmPassState::get().isComplete(); ++k) {
        // Each line is computed from its number and not from the line before, so rounding to
        // frames does not build up. Time 0 is the start of bar 0 here, whatever barOrigin says.
        track->barEnd[k - 1] = AlignedBarTime(static_cast<double>(k) * barLength, spf);
        // The count is raised together with each line, so the track is consistent when the loop
        // condition is tested again.
        track->barCount = k;
    }

    if (!keepOrder) SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    return 1;
}

// Continues the track with bars of one length up to kMaxBars, or until the rhythm pass reports
// completion.
void RepeatLastBarLength(uint32_t from) {
    ModelLockGuard lock;
    TrackRecord* track = CurrentTrack();
    if (!track) return;
    const uint32_t count = std::min<uint32_t>(track->barCount, kMaxBars);
    from = std::min(from, count);
    double end = count == 0 ? track->barOrigin : track->barEnd[count - 1];
    // With no bar line a length of 2 s is used from the origin. One line gives its distance from
    // the origin, and more give the length of the last bar: lines at 4.0 and 6.5 s continue at 9.0
    // s.
    double length = 2.0;
    if (count == 1) length = end - track->barOrigin;
    if (count >= 2) length = end - track->barEnd[count - 2];
    // A length of zero or less would put later lines on or before the last one, so nothing is
    // written.
    if (!(length > 0.0)) return;
    while (from < static_cast<uint32_t>(kMaxBars) && !RhythmPassState::get().isComplete()) {
        // The running end stays unrounded and just the stored line is moved to a frame, so the
        // error does not grow with the number of bars.
        end += length;
        track->barEnd[from] = AlignedBarTime(end, track->secondsPerFrame);
        ++from;
        track->barCount = from;
    }
}
