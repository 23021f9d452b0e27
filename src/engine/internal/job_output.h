// What a job hands on, in job order, when its turn comes: the tests' view of
// the pool's jobs beside the slices and notes.  Nothing of it is computed
// while no observer is set.
#pragma once

#include <cstdint>

struct AnalysisContext;

struct JobOutputRecord {
    uint32_t jobNumber;
    int32_t blockPosition;
    uint32_t firstFrame;  // output frame range of the job
    uint32_t endFrame;
    bool last;
    double sampleSum;     // of the job's float samples
    uint64_t sampleHash;  // FNV-1a of their bits
    // The frame loop's partials: FNV-1a of every frame's count and of the
    // fields the loop writes, over all frames of the arrays, and the total.
    uint64_t partialDigest;
    uint32_t partialCount;
    // Frame S - 1 as the previous job handed it over, and the job's last block
    // frame as it hands it on: counts and the strongest partial's frequency
    // (0 when empty).
    uint16_t inheritedPartialCount;
    float inheritedStrongestHz;
    uint16_t handedOnPartialCount;
    float handedOnStrongestHz;
    // The pitch tracks the job published: FNV-1a of their starts, counts,
    // harmonics, start fundamentals and points, and their number.
    uint64_t trackDigest;
    uint32_t publishedTrackCount;
    // Their distinct groups and the lowest group id (-1 when none).
    uint32_t publishedGroupCount;
    int32_t lowestPublishedGroup;
};

// Called on the worker, under g_sliceMutex, once per written job.  Null: none.
using JobOutputObserver = void (*)(const JobOutputRecord& record, void* data);
void SetJobOutputObserver(JobOutputObserver observer, void* data);

// Fills the partial fields of the record from the context.
void DescribeFramePartials(AnalysisContext* context, JobOutputRecord* record);

// True while an observer watches the output.
bool JobOutputWatched();

// Describes a job whose turn has come to the observer (called only while one
// is set, after the job's slices are written).  The partial fields come from
// `described`, filled by DescribeFramePartials as the frame loop left the
// partials (the candidate search changes them afterwards).
void WriteJobOutput(AnalysisContext* context, uint32_t firstFrame, uint32_t endFrame,
                    const JobOutputRecord& described);
