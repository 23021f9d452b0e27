// Partial extraction and refinement: the frame loop takes a frame's partials
// one at a time from its peak map, strongest entry first.  An entry is
// followed forwards through the peak maps of the next frames to a frequency
// path of up to 32 frames, and the partial is measured on the band signals
// along that path, within 7 Hz of the entry, rather than read off an FFT bin.
// Once every frame holds its partials, each is followed through the partials
// of its neighbouring frames in both directions and measured again; the new
// measurement replaces it only when it explains more.
//
// Frames count from the job buffer's start; the block is S .. E - 1 and the
// frames up to E + g_lookAheadFrames - 1 get partials.  Frequencies in Hz,
// amplitudes and energies in 16-bit sample units.
//
// Threads: the analysis worker that owns the context; nothing here takes a
// lock or allocates.
#pragma once

#include <cstdint>

#include "engine/partials/partial_measurement.h"
#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

// Peak map balances of a followed entry may differ by this much.
constexpr int32_t kPeakBalanceTolerance = 5632;
// Balances of followed partials may differ by this much.
constexpr int32_t kPartialBalanceTolerance = 28672;

// Takes the next entry of frame's peak map in the order of the context's
// index list (built for this frame), starting after *cursor.  False when no
// entry is left or the next one is below 2N x 0.707 (the rest is weaker).
// Otherwise uses the entry up and returns true, with the measured partial in
// result (its energy field holds the entry's frequency instead, its balance
// 0) or an all-zero result when the measurement failed or is below 1.0.
// explainedEnergy (optional) receives the energy the partial explains, 0 for
// a zero result.  The keys of frame's partials must be current (the frame
// loop copies each partial's key as it adds it).
bool ExtractNextPartial(AnalysisContext* context, int32_t frame, PartialEstimate* result,
                        int32_t* cursor, double* explainedEnergy = nullptr);

// Measures partial again along its path through the partials of the frames
// around frame and replaces it when the new measurement is stronger and
// explains more energy than its extraction did (any energy for a partial
// without one).  partial lies in frame's list; its refined bit is set when it
// was replaced and cleared otherwise.  True when replaced.
bool RefineFramePartial(AnalysisContext* context, FramePartial* partial, int32_t frame);
// RefineFramePartial for every partial of frame with a frequency, in list
// order, reading the rows' keys (FramePartialSection), which must be current
// from CopyPartialKeys and stay so.
void RefineFramePartials(AnalysisContext* context, int32_t frame);
