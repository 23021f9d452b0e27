/*
 * Plans one page by trial and then hands the result to BuildPage. LayOutNextPage lets
 * ChooseSystemBreaks work on a scratch copy of the layout state; that runs FillPageTrial once for
 * each horizontal offset, scores the outcome and keeps the best plan. PagePlan carries the chosen
 * systems to BuildPage, which starts again from the caller's own state, still at the page's first
 * note. Page size, margins and tracks come from globals, and the staff slots are reset between
 * planning and building.
 */
#include "scorebuild/layout/page_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "model/globals.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/format/page_streams.h"
#include "unicode/utils/message.h"

namespace {

// The staff halves of the tracks in use, in staff order.
template <typename Visit>
void ForEachStaffHalf(Visit visit) {
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& track = g_tracks[t];
        if (!IsBuildTrack(static_cast<int32_t>(t))) continue;
        // The clamp keeps h a valid half index even when the stored list count is negative or too
        // large.
        const int32_t halves = std::clamp<int32_t>(track.noteListCount, 0, kStaffHalves);
        for (int32_t h = 0; h < halves; ++h) visit(static_cast<int32_t>(t), h);
    }
}

// Copies just the rows in use, since the whole plan is about a megabyte. Rows from systemCount on
// keep whatever an earlier trial left in them and must not be read.
void CopyPlanSystems(PagePlan* to, const PagePlan& from) {
    const int32_t n = std::clamp(from.systemCount, 0, kMaxPageSystems);
    to->systemCount = n;
    to->leftoverHeight = from.leftoverHeight;
    const auto rows = static_cast<size_t>(n);
    std::memcpy(to->fits, from.fits, sizeof(SystemFit) * rows);
    std::memcpy(to->bandHeights, from.bandHeights, sizeof from.bandHeights[0] * rows);
    std::memcpy(to->topOffsets, from.topOffsets, sizeof from.topOffsets[0] * rows);
    std::memcpy(to->partHidden, from.partHidden, sizeof from.partHidden[0] * rows);
    std::memcpy(to->barStartX, from.barStartX, sizeof from.barStartX[0] * rows);
}

// Stream slot 0 holds the page texts; the staves follow in track order.
void SetUpStaffSlots(const PageLayoutState& state) {
    LoadLibraryText(10256, g_staffNames[0], kStaffNameUnits);
    g_staffLineCount[0] = 0;
    for (auto& reserved : g_staffReserved) reserved[0] = 0;
    g_staffNotSelectable[0] = 1;
    g_staffSmall[0] = 0;
    g_staffTablature[0] = 0;
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) g_workStreamLengths[slot] = 0;
    // The places run parallel to the work streams' elements.
    g_workElementPlaceCount = 0;

    // Slots are numbered by the staff halves in use, starting at 1, and both halves of a track get
    // the track's values. DrumMapPosition counts slots the same way, so the two must change
    // together.
    int32_t slot = 1;
    ForEachStaffHalf([&](int32_t t, int32_t) {
        if (slot >= kStreamSlots) return;
        g_staffLineCount[slot] = state.lineCount[t];
        for (auto& reserved : g_staffReserved) reserved[slot] = 0;
        g_staffNotSelectable[slot] = 0;
        g_staffSmall[slot] = static_cast<int16_t>(state.smallStaff[t]);
        g_staffTablature[slot] = state.tablature[t];
        std::memcpy(g_staffNames[slot], state.staffName[t], sizeof state.staffName[t]);
        // A name that fills the whole field loses its last unit here, so that the text stays
        // terminated.
        g_staffNames[slot][kStaffNameUnits - 1] = 0;
        ++slot;
    });
}

}  // namespace

// Each FitSystemSpacing call moves state and request past one system, and that system's bands are
// added to y. False covers a full page, the staff-record limit and the system limit alike; true
// needs a system that fits and also ends the music.
bool FillPageTrial(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                   PagePlan* plan, int32_t pageIndex, double width, double offset) {
    plan->systemCount = 0;
    const int32_t top = MmToPixels(g_pageMargins[1]);
    const int32_t bottom = MmToPixels(g_pageHeight / 10 - g_pageMargins[3]);
    int32_t y = top;
    plan->leftoverHeight = bottom - y;
    auto before = std::make_unique<PageLayoutState>();
    for (int32_t k = 1; k <= kMaxPageSystems; ++k) {
        const int32_t i = k - 1;
        // The fit moves the cursors even for a system that proves too tall, so state and request
        // are saved before each one.
        CopyLayoutState(before.get(), *state);
        const uint8_t requestBefore = *request;
        SystemFit fit{};
        const bool ended =
            FitSystemSpacing(state, start, request, &fit.factor, &fit.leftoverWidth,
                             plan->bandHeights[i], plan->topOffsets[i], pageIndex, width, offset);
        ForEachStaffHalf(
            [&](int32_t t, int32_t h) { y += plan->bandHeights[i][t * kStaffHalves + h]; });
        // Row i already holds the rejected system's bands, but systemCount still stops before it.
        // If the very first system is too tall, the count stays 0 and the caller drops the trial.
        if (y > bottom) {
            // The next page starts with this system.
            CopyLayoutState(state, *before);
            *request = requestBefore;
            return false;
        }
        plan->fits[i] = fit;
        std::memcpy(plan->partHidden[i], state->partHidden, sizeof state->partHidden);
        std::memcpy(plan->barStartX[i], state->barStartX, sizeof state->barStartX);
        plan->systemCount = k;
        plan->leftoverHeight = bottom - y;
        // The end is tested before the record limit, so music that ends in the last possible
        // system is still reported as ended. With 4 staves, k = 16 asks for 17 x 4 = 68 records
        // against 64, and the page stops at 16 systems.
        if (ended) return true;
        // A page holds 64 staff records.
        if (static_cast<int64_t>(k + 1) * g_scoreStaffCount > kMaxPageStaves) return false;
    }
    return false;
}

int32_t ChooseSystemBreaks(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                           int32_t pageIndex, double width, PagePlan* plan) {
    plan->systemCount = 0;
    plan->leftoverHeight = 0;
    auto working = std::make_unique<PageLayoutState>();
    auto best = std::make_unique<PageLayoutState>();
    auto trialPlan = std::make_unique<PagePlan>();
    bool haveBest = false;
    bool bestEnded = false;
    bool multiSystemBestSeen = false;
    uint8_t bestRequest = *request;
    TrialScore bestScore;

    // A g_pageWidth of 2100 is 210 mm, a quarter of that is 52.5, so u runs from 0 to 5 and the
    // offsets from 0 to 50.
    for (int32_t u = 0; u < 20 && 10.0 * u <= (g_pageWidth / 10) * 0.25; ++u) {
        CopyLayoutState(working.get(), *state);
        uint8_t trialRequest = *request;
        const bool ended = FillPageTrial(working.get(), start, &trialRequest, trialPlan.get(),
                                         pageIndex, width, 10.0 * u);
        if (trialPlan->systemCount <= 0) continue;
        const TrialScore score = ScoreTrial(trialPlan->fits, trialPlan->systemCount);
        if (!TrialReplacesBest(score, haveBest ? &bestScore : nullptr, multiSystemBestSeen,
                               g_scoreStaffCount, pageIndex))
            continue;
        haveBest = true;
        bestScore = score;
        bestEnded = ended;
        // Raised after the comparison, so the flag tells later trials about this best and not this
        // trial about itself.
        if (score.systems > 1) multiSystemBestSeen = true;
        CopyLayoutState(best.get(), *working);
        bestRequest = trialRequest;
        CopyPlanSystems(plan, *trialPlan);
        if (TrialEndsSearch(score)) break;
    }
    // Without any planned system the caller's state and request byte stay as they came in.
    if (!haveBest) return 0;
    CopyLayoutState(state, *best);
    *request = bestRequest;
    // Zero on the last page leaves BuildPage no height to spread, so its systems are not pulled
    // apart to fill the page.
    return bestEnded ? 0 : plan->leftoverHeight;
}

bool LayOutNextPage(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                    int32_t pageIndex, const SourcePageMargins* sourcePage) {
    // The page-start table and the page links hold kMaxPages pages.
    if (g_pageCount >= kMaxPages) return false;
    state->planningValues[0] = state->planningValues[1] = 0;
    g_layoutLeftPx = MmToPixels(g_pageMargins[0]);
    // Turns the millimetres between the side margins into layout millimetres. With a 210 mm page,
    // margins of 14.5 and a staff height of 8, the divisor is 1 and the width 181; a staff height
    // of 4 gives 362.
    const double width =
        (g_pageWidth / 10 - g_pageMargins[0] - g_pageMargins[2]) / (g_staffHeightMm * 0.75 / 6);

    auto plan = std::make_unique<PagePlan>();
    int32_t leftover = 0;
    {
        // Planning uses up the music, so it runs on copies; BuildPage must meet the same cursors
        // and request byte that the trials started from.
        auto scratch = std::make_unique<PageLayoutState>();
        CopyLayoutState(scratch.get(), *state);
        uint8_t scratchRequest = *request;
        leftover =
            ChooseSystemBreaks(scratch.get(), start, &scratchRequest, pageIndex, width, plan.get());
    }
    if (plan->systemCount <= 0) return false;
    SetUpStaffSlots(*state);
    return BuildPage(state, start, request, *plan, leftover, sourcePage, pageIndex, width);
}
