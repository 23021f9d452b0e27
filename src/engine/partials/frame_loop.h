// The block frame loop, the first stage of every analysis job: the block's
// spectra and peak maps, then per frame a list of measured partials (at most
// 512) extracted from the peak map, seeded by the previous frame's partials.
// One-frame gaps in partial paths are filled, every partial is measured again
// along its path, near-duplicates are removed and mains hum spread over the
// block is lowered.  The partials of the block's last frame are handed to the
// next job through its BlockResult (stage kStagePartials), so consecutive
// jobs extract in job order whatever the number of workers.
//
// Threads: the worker that owns the context; g_blockResultMutex only for the
// hand-over of the last frame.
#pragma once

struct AnalysisContext;

// Runs the loop on the job taken into the context.  True when any frame got
// a partial.  False, with nothing handed on, when a wait for the previous job
// ended because an earlier job was abandoned (context->abandoned is set).
bool AnalyseBlockFrames(AnalysisContext* context);
