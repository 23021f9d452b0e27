// The per-frame partial lists of a job, which the block frame loop fills and
// the candidate search and pitch tracking read: for every frame from the
// core start S over the block and the frames after it that the loop and the
// tracking cover, up to kMaxFramePartials FramePartials and a count.  Frame
// S - 1 is the previous job's last block frame, as that job stored it.
//
// Threads: the section lives in one worker's context and is touched by that
// worker only.
#pragma once

#include <cstdint>

#include "engine/pitch/candidate_records.h"

struct AnalysisContext;

struct FramePartialSection {
    uint32_t frameCount;     // FramePartialFrameCount() when allocated
    FramePartial* partials;  // frameCount x kMaxFramePartials, frame S first
    uint16_t* counts;        // frameCount; cleared for every block
    // Per partial slot: the energy its extraction explained, which refinement
    // must beat; 0 for a partial the gap filling inserted.
    double* extractedEnergy;
    // Frame S - 1: the previous job's last block frame (none for job 0).
    FramePartial* previous;  // kMaxFramePartials
    uint16_t previousCount;
    // The N peak map positions of the frame being extracted, strongest first,
    // and the two stacks of the quicksort that orders them (N entries each).
    int32_t* indexList;
    int32_t* sortLows;
    int32_t* sortHighs;
    uint32_t positions;  // N when allocated
    // indexList's first entries, those that held a level other than 0 when
    // ordered: the rest were empty then and stay so (N unless ordered).
    uint32_t orderedLevels;
    // Work space: a frame's partials while they are reordered
    // (kMaxFramePartials), their order, and the frequencies of the block's
    // last two frames, ascending (2 x kMaxFramePartials), and the hum level of
    // each frame (frameCount).
    FramePartial* scratch;
    uint16_t* order;
    float* nearFrequencies;
    double* humLevels;
    // Every row's frequencies, pitches and balances side by side, frame S - 1
    // first ((frameCount + 1) x kMaxFramePartials).  The gap filling and the
    // refinement scan whole rows for the few partials near one pitch or
    // frequency; these they read instead of the partials, several hundred
    // bytes apart.  Copied from the rows as either step starts and written
    // with each change the step makes; stale between the steps.
    float* keyFrequencies;
    float* keyPitches;
    int16_t* keyBalances;
};

// Frames the arrays hold: block frames + the larger of the look-ahead and the
// pitch-tracking tail.
uint32_t FramePartialFrameCount();

// Allocates the section for the run's sizes (after SetupAnalysisRun).  False
// when memory runs out; what was made stays for FreeFramePartials.
bool AllocFramePartials(FramePartialSection* section);
// Safe on a partly made or already freed section.
void FreeFramePartials(FramePartialSection* section);

// The partials and count of job frame `frame`: S - 1 reads the previous job's
// stored frame, S .. S + frameCount - 1 the arrays; null (and a null count)
// for any other frame.
FramePartial* FramePartialRow(AnalysisContext* context, int32_t frame, uint16_t** count);

// The keys of one row (see FramePartialSection::keyFrequencies).
struct PartialKeys {
    float* frequencies;
    float* pitches;
    int16_t* balances;
};
// The keys of frame's row; all null where FramePartialRow gives no row.
PartialKeys PartialKeyRow(AnalysisContext* context, int32_t frame);
// Copies every row's keys from its partials.
void CopyPartialKeys(AnalysisContext* context);
// Copies the keys of partial index of frame's row.
void CopyPartialKey(AnalysisContext* context, int32_t frame, uint32_t index);
