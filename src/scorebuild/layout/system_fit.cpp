/*
 * Searches for the spacing factor at which one system's music fills the width. A first run fixes
 * which music belongs to the system; each later run restarts from the same saved state with
 * another factor and is compared with the first run's cursors. The best run is kept whole, because
 * state, request byte, leftover and height tables must all come from one run.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include "scorebuild/build_globals.h"
#include "scorebuild/layout/page_trials.h"

namespace {

// Everything a run leaves behind, kept together so that it can be put back as a set.
struct Run {
    std::unique_ptr<PageLayoutState> state = std::make_unique<PageLayoutState>();
    uint8_t request = 0;
    double leftover = 0.0;
    int16_t bands[kStaffHalfSlots] = {};
    int16_t tops[kStaffHalfSlots] = {};
};

void Keep(Run& run, const PageLayoutState& state, uint8_t request, double leftover,
          const int16_t* bands, const int16_t* tops) {
    CopyLayoutState(run.state.get(), state);
    run.request = request;
    run.leftover = leftover;
    std::memcpy(run.bands, bands, sizeof run.bands);
    std::memcpy(run.tops, tops, sizeof run.tops);
}

}  // namespace

bool FitSystemSpacing(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                      double* factor, double* leftover, int16_t* bandHeights, int16_t* topOffsets,
                      int32_t pageIndex, double width, double offset) {
    *leftover = 1000000.0;
    auto s0 = std::make_unique<PageLayoutState>();
    CopyLayoutState(s0.get(), *state);
    const uint8_t request0 = *request;
    double s = 2.0;
    const int32_t result = MakeGlyphora(state, start, request, nullptr, bandHeights, topOffsets,
                                        leftover, 0, 0, 0, pageIndex, width - offset, s);
    auto s1 = std::make_unique<PageLayoutState>();
    CopyLayoutState(s1.get(), *state);
    // Later runs restart from s0 and so begin with the hidden halves the first run found, while
    // their cursors still stand at the system's start.
    std::memcpy(s0->partHidden, s1->partHidden, sizeof s0->partHidden);
    double best = 2.0, lastFit = 2.0, upper = 6.0;
    Run bestRun;
    Keep(bestRun, *state, *request, *leftover, bandHeights, topOffsets);

    // A system that cannot be measured (-1) has no spacing to search.
    if (result >= 0) {
        // In the first round s is 2 and the music matches, so next is (2 + 6) / 2 = 4. If 4 takes
        // less music, upper becomes 4 and next is (4 + 2) / 2 = 3.
        for (;;) {
            const int32_t moved = LayoutCursorsMoved(*state, *s1);
            double next;
            // The first run got further than this one, so s is too wide and becomes the upper
            // bound.
            if (moved == -1) {
                upper = s;
                next = (s + lastFit) / 2;
            } else {
                if (moved == 0) {
                    best = s;
                    Keep(bestRun, *state, *request, *leftover, bandHeights, topOffsets);
                }
                // Once s passes 0.72 of upper, the bound moves out by half: s = 5 with upper 6
                // gives 9, and next is 7.
                if (upper * 0.86 < (s + upper) / 2) upper *= 1.5;
                next = (s + upper) / 2;
                lastFit = s;
            }
            CopyLayoutState(state, *s0);
            *request = request0;
            MakeGlyphora(state, start, request, nullptr, bandHeights, topOffsets, leftover, 0, 0, 2,
                         pageIndex, width, next);
            // The search has stalled or run away, and the state holds the latest run, so the best
            // matching run is put back.
            if (std::fabs(next - s) < 0.0001 || upper > 1000) {
                s = best;
                CopyLayoutState(state, *bestRun.state);
                *request = bestRun.request;
                *leftover = bestRun.leftover;
                std::memcpy(bandHeights, bestRun.bands, sizeof bestRun.bands);
                std::memcpy(topOffsets, bestRun.tops, sizeof bestRun.tops);
                break;
            }
            s = next;
            if (!(*leftover > 0.5 || LayoutCursorsMoved(*state, *s1) != 0)) break;
        }
    }
    *factor = s;
    // The first run's answer counts; a result of -1 also gives false.
    return result > 0;
}
