// Phase re-alignment of contours whose frequencies were edited or that follow
// another note legato.
#include <cmath>

#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::kTwoPi;


// Rewrites stored phases by adding a running offset to those of a reference contour, or to the
// contour's own when none is given. RealignContourPhases treats each series that has phases on its
// own: the offset starts from the predecessor's last frame or from zero, then grows per frame by
// the phase that the edited frequency gains over the reference's. Unpack splits each stored pair,
// whose halves keep separate offsets, and SeriesFrequency supplies frequencies for all the
// contours involved.
struct PhasePair {
    double first;
    double second;
};

// The low half-word is the first phase and the high one the second, in steps of 1/10000:
// 0x4E203D09 gives 1.5625 and 2.0.
PhasePair Unpack(uint32_t pair) {
    return {(pair & 0xFFFF) / 10000.0, (pair >> 16) / 10000.0};
}

// The stored frequency of series s of harmonic k at a clamped frame.
float SeriesFrequency(const NoteContour* contour, int32_t k, int32_t frame, int32_t s) {
    if (!contour || k >= contour->harmonicCount) return 0.0f;
    const HarmonicTrack* track = contour->harmonics[k];
    const int32_t frames = ContourFrames(contour);
    if (!track || !track->frequency || frames <= 0) return 0.0f;
    if (s >= (contour->seriesCount[k] ? contour->seriesCount[k] : 1)) return 0.0f;
    // A Steady contour holds one frequency per series, so the frame is not used.
    if (contour->flags & kContourSteady) return track->frequency[s];
    int32_t index = frame - contour->firstFrame;
    if (index < 0) index = 0;
    if (index >= frames) index = frames - 1;
    // Series lie one after another, each a block of all frames: with 100 frames, index 5 of series
    // 1 is element 105.
    return track->frequency[static_cast<size_t>(s) * frames + index];
}

}  // namespace

void RealignContourPhases(NoteContour* c, bool resetInharmonicity, float stretch,
                          const NoteContour* r, float rStretch, const NoteContour* p,
                          float pStretch) {
    if (!c || (c->flags & kContourSteady)) return;
    // With c starting at 0, its frame g matches frame g + r->firstFrame of r; a different start
    // would pair the wrong frames.
    if (r && c->firstFrame != 0) return;
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    const double hop = track.hopSamples;
    const double rate = track.waveFormat.nSamplesPerSec;
    if (resetInharmonicity) c->inharmonicity = 0.0f;
    if (!(rate > 0)) return;
    auto omega = [rate](double hz) { return kTwoPi * hz / rate; };
    const int32_t frames = ContourFrames(c);
    if (frames <= 0) return;
    const int32_t rOffset = r ? r->firstFrame : 0;

    for (int32_t k = 0; k < c->harmonicCount; ++k) {
        HarmonicTrack* harmonic = c->harmonics[k];
        if (c->seriesCount[k] == 0 || !harmonic || !harmonic->phase) continue;
        for (int32_t s = 0; s < c->seriesCount[k]; ++s) {
            double o1 = 0, o2 = 0;
            double l, m, h, o;
            int32_t start = c->firstFrame;
            const float cFirst = SeriesFrequency(c, k, c->firstFrame, s);
            if (p) {
                const int32_t last = p->endFrame - 1;
                const double fp = SeriesFrequency(p, k, last, s);
                const PhasePair phase = Unpack(ContourHarmonicPhase(p, k, last, s));
                const double fpShifted =
                    r ? cFirst - fp + SeriesFrequency(r, k, c->firstFrame + rOffset, s) : fp;
                const double b = hop * omega(fpShifted);
                // Predicts the phase one hop after p's last frame; the term with pStretch -
                // stretch adjusts that hop for the two notes' different stretch.
                const double t1 = phase.first + b + (pStretch - stretch) * b;
                const double t2 = phase.second + b + (pStretch - stretch) * b;
                const PhasePair rho =
                    Unpack(r ? ContourHarmonicPhase(r, k, c->firstFrame + rOffset, s)
                             : ContourHarmonicPhase(c, k, c->firstFrame, s));
                // The offset is what must be added to the first frame's existing phase to land on
                // the prediction.
                o1 = WrapPhase(t1) - rho.first;
                o2 = WrapPhase(t2) - rho.second;
                l = fp;
                m = omega(fp);
                h = fpShifted;
                o = omega(fpShifted);
            } else {
                l = cFirst;
                m = omega(l);
                if (r) {
                    h = SeriesFrequency(r, k, c->firstFrame + rOffset, s);
                    o = omega(h);
                } else {
                    h = l;
                    o = m;
                }
                // Without a predecessor the first frame keeps its phase and anchors the rest.
                ++start;
            }
            const size_t base = static_cast<size_t>(s) * static_cast<size_t>(frames);
            for (int32_t g = start; g < c->endFrame; ++g) {
                if (l != 0 && h != 0) {
                    if (rStretch != 0.0f) {
                        o1 += hop * o * (stretch - rStretch);
                        o2 += hop * o * (stretch - rStretch);
                    }
                    // A frequency 1 Hz above the reference gains 2 pi x 256 / 44100 = 0.0365 per
                    // frame at hop 256, rate 44100 and stretch 1. Without r both frequencies are
                    // equal, so this adds nothing.
                    o1 += hop * (m - o) * stretch;
                    o2 += hop * (m - o) * stretch;
                }
                double e = SeriesFrequency(c, k, g, s);
                // A gap carries on at the last known frequency; before the first one the stored
                // phase is left as it is.
                if (e == 0) {
                    if (l == 0) continue;
                    e = l;
                }
                double e2;
                PhasePair rho;
                if (r) {
                    e2 = SeriesFrequency(r, k, g + rOffset, s);
                    rho = Unpack(ContourHarmonicPhase(r, k, g + rOffset, s));
                } else {
                    e2 = e;
                    rho = Unpack(ContourHarmonicPhase(c, k, g, s));
                }
                if (e == 0 && e2 == 0) continue;
                harmonic->phase[base + static_cast<size_t>(g - c->firstFrame)] =
                    PackPhasePair(static_cast<float>(WrapPhase(rho.first + o1)),
                                  static_cast<float>(WrapPhase(rho.second + o2)));
                l = e;
                m = omega(e);
                h = e2;
                o = omega(e2);
            }
        }
    }
}
