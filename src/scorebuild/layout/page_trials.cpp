/*
 * Compares layout states and scores trials for the planning pass. FitSystemSpacing uses
 * LayoutCursorsMoved to see whether a run took the same music, while ChooseSystemBreaks passes
 * each trial through ScoreTrial, TrialReplacesBest and TrialEndsSearch. Nothing here changes
 * shared state.
 */
#include "scorebuild/layout/page_trials.h"

#include <algorithm>
#include <cmath>

#include "model/globals.h"

int32_t LayoutCursorsMoved(const PageLayoutState& first, const PageLayoutState& second) {
    const int32_t tracks = std::clamp<int32_t>(static_cast<int32_t>(g_trackCount), 0, kMaxTracks);
    bool equal = true;
    // A single voice that is further on in second decides for -1 at once, whatever the other
    // voices show.
    for (int32_t t = 0; t < tracks; ++t)
        for (int32_t h = 0; h < kStaffHalves; ++h)
            for (int32_t v = 0; v < kVoicesPerHalf; ++v) {
                const int32_t a[4] = {first.noteCursor[t][h][v], first.rhythmPartCursor[t][h][v],
                                      first.notationPartCursor[t][h][v],
                                      first.restRunCursor[t][h][v]};
                const int32_t b[4] = {second.noteCursor[t][h][v], second.rhythmPartCursor[t][h][v],
                                      second.notationPartCursor[t][h][v],
                                      second.restRunCursor[t][h][v]};
                if (b[0] > a[0]) return -1;
                if (b[0] == a[0] && (b[1] > a[1] || b[2] > a[2] || b[3] > a[3])) return -1;
                if (!std::equal(a, a + 4, b)) equal = false;
            }
    return equal ? 0 : 1;
}

TrialScore ScoreTrial(const SystemFit* fits, int32_t count) {
    TrialScore score;
    score.systems = std::max(0, count);
    if (score.systems == 0) return score;
    double mean = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        if (fits[i].leftoverWidth > 0.5) ++score.unfilled;
        mean += fits[i].factor;
    }
    // Factors 2, 2 and 5 have mean 3 and variance (1 + 1 + 4) / 3 = 2, so the spread is about
    // 1.41.
    mean /= count;
    double variance = 0.0;
    for (int32_t i = 0; i < count; ++i)
        variance += (fits[i].factor - mean) * (fits[i].factor - mean);
    score.spread = std::sqrt(variance / count);
    return score;
}

bool TrialReplacesBest(const TrialScore& trial, const TrialScore* best, bool multiSystemBestSeen,
                       uint32_t staffCount, int32_t pageIndex) {
    if (trial.systems <= 0) return false;
    if (!best) return true;
    // This case wins even with more unfilled systems than the best; once a multi-system best
    // exists, the ordinary comparison applies.
    if (staffCount == 1 && !multiSystemBestSeen && trial.systems > 1 && trial.spread < 3.759 &&
        pageIndex != 0)
        return true;
    if (trial.unfilled < best->unfilled) return true;
    // An exact tie keeps the earlier trial, the one with the smaller offset.
    return trial.unfilled == best->unfilled && trial.spread < best->spread;
}

bool TrialEndsSearch(const TrialScore& trial) {
    // One system alone has spread 0, so the count is tested as well.
    return trial.unfilled == 0 && trial.systems > 1 && trial.spread < 0.25;
}
