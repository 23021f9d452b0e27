// The steps of Create Score, exposed to its tests.  User-interface thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win32/types.h"
#include "scorebuild/create_score.h"
#include "scorebuild/layout/layout_state.h"
#include "scorebuild/system/system_builder.h"

namespace create_steps {

// The message that refuses the command (0: none) and its argument: no
// transcribed track, recording, opening audio, more than 62 staves or a track
// of more than 2047 bars.  Reads only.
UINT Refusal(int32_t* argument);
// g_voiceCounts, g_scoreStaffCount and g_scoreVoiceCount from the shown
// notes of the tracks taken.
void CountVoices();
// g_pageMargins: 14.5 mm left and right, 18.5 top and 13 bottom, or the
// rescored page's scaled to this page but never less.
void SetMargins(const SourcePageMargins* source);
// A staff name ends just left of its staff: the left margin grows, never
// shrinks, until the widest name of the tracks taken starts inside the page.
void FitLeftMarginToStaffNames(const PageLayoutState& state);
// The fit test of a try: the staves at their smallest bands fit between the
// margins.
bool StavesFit();
// The layout state and start cursors of a try.
void InitialLayoutState(PageLayoutState* state, StartCursors* start,
                        const StaffSettings* staffSettings, const int32_t* barlineCodes,
                        bool measureGaps);

// The progress window of a long build: it opens once at least 50
// centiseconds have passed since the start and no more than half of the notes
// (the first voice cursor of each track against all notes) are done; then its
// bar follows.  Closed by close() or at the end of its life.
class BuildProgress {
public:
    explicit BuildProgress(int32_t startCentiseconds);
    ~BuildProgress();
    BuildProgress(const BuildProgress&) = delete;
    BuildProgress& operator=(const BuildProgress&) = delete;
    void update(const PageLayoutState& state);
    void close();
    bool opened() const { return opened_; }

private:
    int32_t start_;
    int64_t total_ = 0;
    bool opened_ = false;
    WCHAR title_[64] = {};
};

struct PageLoopResult {
    bool complete = false;
    int32_t pages = 0;
};
// Lays out pages until the music is complete or a page moves nothing on
// (source: the rescored page, or null);
// afterPage (may be empty) sees the state after each page.  No page is
// started once the page table is full.
PageLoopResult RunPageLoop(PageLayoutState* state, const StartCursors& start,
                           const SourcePageMargins* source,
                           const std::function<void(const PageLayoutState&)>& afterPage);

}  // namespace create_steps
