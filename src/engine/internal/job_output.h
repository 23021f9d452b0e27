// What a job hands on, in job order, when its turn comes: tools and tests
// watch the pool's output here until the slice stage consumes it.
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
};

// Called on the worker, under g_sliceMutex, once per written job.  Null: none.
using JobOutputObserver = void (*)(const JobOutputRecord& record, void* data);
void SetJobOutputObserver(JobOutputObserver observer, void* data);

// The output step of a job whose turn has come.
void WriteJobOutput(AnalysisContext* context, uint32_t firstFrame, uint32_t endFrame);
