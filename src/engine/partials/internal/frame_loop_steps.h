// The steps of the block frame loop, in the order AnalyseBlockFrames runs
// them, for tests and benchmarks.  Frames are job frames; S = core start,
// E = core end.
#pragma once

#include <cstdint>

struct AnalysisContext;
struct PeakMapEntry;

// Prepares frame's peak map for extraction: in the look-ahead (frame >= E)
// only entries within 30 Hz of a partial of frames E - 1 and E - 2 stay;
// entries from 16 kHz up are cleared; the previous frame's partials are
// seeded into empty positions; the positions are ordered by level into the
// index list.
void PrepareFramePeaks(AnalysisContext* context, int32_t frame);
// Orders the N positions of row by level, largest first, equal levels by
// position, into the context's index list.
void OrderPeakPositions(AnalysisContext* context, const PeakMapEntry* row);
// Extracts frame's partials from its prepared peak map: up to 256 (16 while
// one pitch at a time is kept), each failed measurement costing one of them.
// Returns the number added.
uint32_t ExtractFramePartials(AnalysisContext* context, int32_t frame);
// Fills one-frame gaps in partial paths over the block: first backwards from
// frame E - 2 to S - 1, then forwards from S + 2 to E + 1.
void FillPartialGaps(AnalysisContext* context);
// Measures every partial of frames E + look-ahead - 1 down to S again.
void RefineBlockPartials(AnalysisContext* context);
// Per frame S .. E + tracking tail - 1: strongest first, and without any
// partial less than 10 Hz from a stronger one.
void RemoveDuplicatePartials(AnalysisContext* context);
// Lowers partials within 5 Hz of 50 or 60 Hz by the hum level when hum
// under 128 is spread over the block (its centre of mass in the middle 30 %);
// those left below 1.0 are removed.  Returns the level taken off (0: none).
double ReduceMainsHum(AnalysisContext* context);
// Copies frame E - 1's partials into the job's BlockResult; stage 2.
void PublishFramePartials(AnalysisContext* context);
