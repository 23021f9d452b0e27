// The frequency paths along which partials are measured, for tests.
#pragma once

#include <cstdint>

struct AnalysisContext;
struct FramePartial;
struct PeakMapEntry;

// Follows entry (of frame's peak map) forwards through the peak maps of the
// frames before frameLimit and writes the frequencies found into path, index
// = frame - firstFrame (at most 31).  A frame without a match is bridged by
// interpolation when the next one matches; two in a row end the walk.
// The keys of frame's partials must be current.
void FollowPeakPath(AnalysisContext* context, int32_t frame, const PeakMapEntry* entry,
                    int32_t firstFrame, int32_t frameLimit, double* path);
// Follows partial (of frame's list) through the partials of the frames in
// direction (+1 up to before limit, -1 down to limit) and writes the
// frequencies into path; the first frame without a match ends the walk.
void FollowPartialPath(AnalysisContext* context, const FramePartial* partial, int32_t frame,
                       int32_t direction, int32_t firstFrame, int32_t limit, double* path);
