// The analysis worker pool: min(logical processors, 2) workers.  Each job
// slot has a thread of its own; with two workers the pool has three slots,
// of which only two compute at a time (a job waiting for its predecessor or
// its turn lets the next one compute).  The wave-data thread posts jobs (a
// block of samples with its position); each slot's thread runs a job's stages
// and then, strictly in job order, writes its output.  Consecutive jobs hand
// state on through the BlockResult list.  Hand-offs end when the awaited
// change is made, or at the latest after 10 ms.
//
// Locks: g_poolMutex guards the slots, their states, g_blocksDone and the
// abandoned-job mark; g_blockResultMutex the BlockResult list and its nodes;
// g_sliceMutex the analysis output (the track view tries it before painting).
// A worker holds at most g_sliceMutex and, briefly inside it, one other.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/notes/analysis_slices.h"
#include "engine/partials/band_signals.h"
#include "engine/partials/frame_partials.h"
#include "engine/pitch/candidate_records.h"
#include "engine/spectra/peak_picking.h"
#include "engine/spectra/spectra.h"
#include "engine/tracks/frame_track_index.h"
#include "engine/tracks/pitch_tracks.h"
#include "platform/win32/types.h"

class WorkerThread;

enum AnalysisSlotState : int32_t {
    kSlotCreated = 0,
    kSlotIdle = 1,
    kSlotPosted = 2,
    kSlotBusy = 3,
    kSlotStopRequested = 4,
    kSlotStopped = 5,
};

struct AnalysisWorkerSlot {
    WorkerThread* thread;
    int32_t state;
    float* channelSamples[2];  // the posted job's arrays; owned by the worker once posted
    uint32_t coreStartFrame;   // always O
    uint32_t coreEndFrame;     // O + B
    int32_t blockPosition;     // run frame where the job's core begins
    uint32_t jobNumber;
    uint8_t lastBlock;
};

// One per job, newest first, under g_blockResultMutex.
enum BlockResultStage : int32_t {
    kStageCreated = 0,
    kStageFineRecords = 1,
    kStagePartials = 2,
    kStageCandidateHistory = 3,
    kStagePublished = 4,
};
struct BlockResult {
    uint32_t jobNumber;
    int32_t stage;
    // The N fine records of the job's last block frame after peak picking
    // (stage kStageFineRecords); owned, made and freed with the node.
    BinRecord* fineRecords;
    // The partials of the job's last block frame after the frame loop
    // (stage kStagePartials): kMaxFramePartials records, owned, made and
    // freed with the node.
    FramePartial* lastFramePartials;
    uint16_t lastFramePartialCount;
    // The candidate history as the job hands it on (stage
    // kStageCandidateHistory), zeroed at creation; owned; null when the next
    // job does not read it (CandidateHistoryHandedOn).
    CandidateHistoryFrame* history;
    uint32_t historyFrames;
    // The job's published open tracks (stage kStagePublished), frames
    // counted from the next job's frame 0; each owns a copy of its points
    // until the next job takes it over.
    PitchTrack* publishedTracks;
    uint32_t publishedCount;
    // The stretch of the job's band signals the next job resamples too, kept
    // before the job subtracts from them; set once with bandsKept, and taken
    // over by the next job (which frees the node) while it makes its own.
    BandHandOver bandHandOver[kAnalysisChannels];
    bool bandsKept;
    BlockResult* previous;
    BlockResult* next;
};

// A worker's working record for the whole run; private to its worker.
struct AnalysisContext {
    uint32_t jobNumber;
    uint32_t coreStartFrame;
    uint32_t coreEndFrame;
    int32_t blockPosition;
    uint8_t lastBlock;
    float* samples[2];  // g_jobSamples floats per analysis channel
    // Set when the job gave up waiting for a predecessor that was abandoned
    // by a stop; the job then writes nothing.
    bool abandoned;
    // The job's band signals per analysis channel, rebuilt for every job.
    ChannelBandSignals bands[kAnalysisChannels];
    // Work arrays of the band resampling (AllocVector): 512 doubles (time),
    // 512 complex doubles (spectrum) and 512 complex doubles (filtered).
    double* bandTimeWork;
    double* bandSpectrumWork;
    double* bandFilteredWork;
    // Peak maps, fine records, spectrum work arrays and cache of the block.
    SpectrumSection spectrum;
    // Peak regions and the low-frequency noise map.
    PeakPickingSection peaks;
    // The frame's partials by ascending frequency (kMaxFramePartials indexes)
    // and, per 50 Hz bin, the first position at or above it
    // (kPartialOrderBins entries).
    uint16_t* partialOrder;
    uint16_t* partialBinStarts;
    // Hypothesis table, chosen pitches, merge list and partial map of the
    // pitch-candidate search.
    CandidateSearchSection search;
    // The frames' partials, the previous job's last frame and the frame
    // loop's work arrays.
    FramePartialSection framePartials;
    // Pitch tracks, their point pools and the frame's candidates.
    PitchTrackSection tracks;
    // The tracks' frame index and the harmonic measurement's work lists,
    // zeroed for every job.
    TrackSmoothingSection smoothing;
    // The finished tracks' points filed by output frame for the slices.
    SliceHandOverSection handOver;
    // What PublishBlockResult handed on (the job-output record's digest);
    // digest, groups and lowest group are described only while an observer
    // watches the output.
    uint64_t publishedTrackDigest;
    uint32_t publishedTrackCount;
    uint32_t publishedGroupCount;
    int32_t lowestPublishedGroup;
};

extern uint32_t g_workerCount;  // job slots, each with its thread
extern AnalysisWorkerSlot* g_analysisWorkers;
extern uint32_t g_blocksDone;  // jobs whose output has been written
// Set by a stop request, cleared when audio is opened: posting and idle
// workers give up.
extern std::atomic<uint8_t> g_stopAnalysis;
extern BlockResult* g_blockResults;
extern HANDLE g_sliceMutex;
extern HANDLE g_poolMutex;
extern HANDLE g_blockResultMutex;
extern HANDLE g_trackIdMutex;

// Run set-up, then starts the workers.  False when the set-up fails (no
// worker starts).  A pool left from an earlier run is stopped first.
bool StartAnalysisWorkers();
// Posts a job of the current block at run frame position; the job number is
// g_jobNumber.  False only when a sample array cannot be allocated; true also
// when the job was dropped because the pool is stopping.
bool PostAnalysisBlock(int32_t position, bool last);
// Stops the pool: unless stopping without waiting (or g_stopAnalysis is set)
// first waits until no job is posted or busy; then asks every worker to stop,
// waits until all have, frees the slots, the BlockResult list and the filter
// responses.  Never waits for a job that can no longer be written.
void StopAnalysisWorkers(bool waitForBusyWorkers);

DWORD WINAPI AnalysisWorkerThread(LPVOID slot);
// The most jobs of this run that computed at one time.
uint32_t PeakComputingJobs();
// Takes the slot's job into the context: header and samples, the band
// signals, empty spectrum cache, and the job's BlockResult node.  When the
// node cannot be made the job is abandoned as a stop abandons one
// (context->abandoned), so that later jobs never wait for it.
void TakeAnalysisJob(AnalysisContext* context, AnalysisWorkerSlot* slot);
// Allocates every section of a zeroed context for the run's parameters (after
// SetupAnalysisRun).  False when memory runs out, with everything made so far
// freed.
bool InitAnalysisContext(AnalysisContext* context);
// Frees every section; safe on a partly made or already freed context.
void FreeAnalysisContext(AnalysisContext* context);
// Job 0: null.  Otherwise waits until the previous job's node has reached
// stage and returns it with g_blockResultMutex held.  Null with
// context->abandoned set when the previous job was abandoned by a stop.  A
// worker's job computes no more while it waits.
BlockResult* WaitPreviousBlockResult(AnalysisContext* context, int32_t stage);
// Wakes every thread waiting on the pool (a node's stage, a slot's state, the
// jobs done): called after each such change.  Waits also end after 10 ms, for
// a stop request, which is not signalled.
void WakePoolWaiters();
// How many wakes there have been (tests: a change wakes the waiters).
uint64_t PoolWakeCount();
// Copies into the job's node the history the next job starts from: the
// search's history (a ring of `frames`, its newest frame at index `newest`)
// as it stood at the core end, framesPastCore frames back from the newest,
// newest first and shortened by g_trackingTailFrames, zeros behind.  The
// caller may store it as soon as the core's last frame is searched
// (framesPastCore 0) or at the end (framesPastCore g_trackingTailFrames):
// the node gets the same either way; the caller's array is left as it is.
// Stage kStageCandidateHistory.
void StoreCandidateHistory(AnalysisContext* context, const CandidateHistoryFrame* history,
                           uint32_t frames, uint32_t newest, uint32_t framesPastCore);
// Copies the open tracks that qualify (enough measured points, starting
// before the core end, reaching the core's middle) into the job's node,
// re-based to the next job's frames; stage kStagePublished.
void PublishBlockResult(AnalysisContext* context);
// With a context of job 0 nothing; with a context the previous job's node;
// without one every node.
void FreeBlockResult(AnalysisContext* context);
