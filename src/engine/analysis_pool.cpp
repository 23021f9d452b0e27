/*
 * Runs analysis jobs on a small set of worker threads and hands their results out in job order.
 * PostAnalysisBlock copies a block of input into an idle slot; that slot's worker takes it,
 * analyses and tracks it alongside its neighbours, then waits for its turn before it writes notes
 * and slices. Neighbouring jobs are linked by a list of BlockResult nodes: a job reads its
 * predecessor's node as that node passes its stages, and frees it when done. Slot states and the
 * abandoned-job mark change under g_poolMutex, the node list under g_blockResultMutex, and a
 * change is followed by WakePoolWaiters so that sleeping threads test again. StartAnalysisWorkers
 * must come before the first post, and StopAnalysisWorkers ends the run and frees what is left.
 */
#include "engine/analysis_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "app/track_part.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "engine/internal/job_output.h"
#include "engine/notes/broadband_hits.h"
#include "engine/partials/frame_loop.h"
#include "engine/pitch/candidate_search.h"
#include "engine/tracks/track_smoothing.h"
#include "engine/vector_kit.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/worker.h"

// Owner of the pool's state; see analysis_pool.h for the locks.
uint32_t g_workerCount = 0;
// Null while the pool is stopped. The array is freed after each slot has reached kSlotStopped,
// since workers hold pointers into it until then.
AnalysisWorkerSlot* g_analysisWorkers = nullptr;
// Jobs whose output is complete; an abandoned job is not counted. Job n may write its output once
// this has reached n, so with the value 2 jobs 0 and 1 are out and it is job 2's turn.
uint32_t g_blocksDone = 0;
std::atomic<uint8_t> g_stopAnalysis{0};
// Head of a doubly linked list, newest node first, read and relinked under g_blockResultMutex.
BlockResult* g_blockResults = nullptr;
HANDLE g_sliceMutex = nullptr;
HANDLE g_poolMutex = nullptr;
HANDLE g_blockResultMutex = nullptr;
HANDLE g_trackIdMutex = nullptr;

namespace {

// The largest uint32_t, so that "abandoned < my job number" is false for every job while nothing
// is abandoned, and any real job number is a new minimum.
constexpr uint32_t kNoJob = 0xFFFFFFFF;
// The lowest job number whose posted samples a worker discarded because the
// pool was stopping (kNoJob: none).  Under g_poolMutex.  Every later job knows
// from it that its turn can never come.
uint32_t g_abandonedJob = kNoJob;

// Workers read this pair without a lock, so it has to be set while no worker is running.
JobOutputObserver g_jobOutputObserver = nullptr;
void* g_jobOutputObserverData = nullptr;

// Waits of the pool end on a change rather than at a fixed poll: a waiter
// reads the generation before it tests its condition, so a change made
// after the test ends the wait at once.
std::mutex g_wakeMutex;
std::condition_variable g_wake;
// Counts changes and is never reset; waiters compare it for inequality only.
uint64_t g_wakeGeneration = 0;

// As many jobs compute at a time as there are workers, though the pool may
// hold one job more: a job gives its permit up while it waits for its
// predecessor or its turn, and the earliest job asking gets the next one, so
// that the hand-overs from job to job move first.
std::mutex g_permitMutex;
std::condition_variable g_permitFreed;
uint32_t g_freePermits = 0;
uint32_t g_permitsInUse = 0;
uint32_t g_peakPermitsInUse = 0;
// Enough for the pool: it has at most three workers, and a worker asks for one permit at a time.
constexpr uint32_t kMaxAsking = 8;
uint32_t g_askingJobs[kMaxAsking];
uint32_t g_askingCount = 0;
// Set while this thread holds a permit: only the pool's workers do.
thread_local bool t_holdsPermit = false;

// True when no lower job number is asking. The asking job is in the list itself, which the strict
// comparison allows for. Needs g_permitMutex.
bool EarliestAsking(uint32_t job) {
    for (uint32_t i = 0; i < g_askingCount; ++i)
        if (g_askingJobs[i] < job) return false;
    return true;
}

// Blocks until a permit is free and no earlier job is asking. With jobs 4 and 5 asking and one
// permit freed, 4 gets it even if 5 asked first. Call it without g_poolMutex or g_blockResultMutex
// held: the jobs that must run on before they release a permit need both.
void AcquirePermit(uint32_t job) {
    std::unique_lock<std::mutex> lock(g_permitMutex);
    g_askingJobs[g_askingCount++] = job;
    g_permitFreed.wait(lock, [job] { return g_freePermits > 0 && EarliestAsking(job); });
    for (uint32_t i = 0; i < g_askingCount; ++i) {
        if (g_askingJobs[i] != job) continue;
        // The last entry fills the gap. The list's order does not matter, because EarliestAsking
        // looks through all of it.
        g_askingJobs[i] = g_askingJobs[--g_askingCount];
        break;
    }
    --g_freePermits;
    g_peakPermitsInUse = std::max(g_peakPermitsInUse, ++g_permitsInUse);
    t_holdsPermit = true;
    // The next job asking may take a permit still free.
    if (g_freePermits > 0 && g_askingCount > 0) g_permitFreed.notify_all();
}

// The calling thread must hold a permit, or the counts would go wrong.
void ReleasePermit() {
    {
        std::lock_guard<std::mutex> lock(g_permitMutex);
        ++g_freePermits;
        --g_permitsInUse;
        t_holdsPermit = false;
    }
    // All are woken, not one: a single wake-up could reach a job that is not the earliest, which
    // would sleep again and leave the permit unused.
    g_permitFreed.notify_all();
}

// Take this value before testing a condition and pass it to WaitForPoolChange afterwards; taken
// after the test, a change in between would be missed until the timeout.
uint64_t WakeGeneration() {
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    return g_wakeGeneration;
}

// Returns at once if the generation has moved on from seen, otherwise on the next change or after
// 10 ms. The limit matters for g_stopAnalysis, an atomic that can be set without a wake-up. A
// return does not say that the awaited condition holds, so callers loop and test again.
void WaitForPoolChange(uint64_t seen) {
    std::unique_lock<std::mutex> lock(g_wakeMutex);
    g_wake.wait_for(lock, std::chrono::milliseconds(10),
                    [seen] { return g_wakeGeneration != seen; });
}

// A Win32 mutex belongs to the thread that took it, so the same thread must unlock it, also where
// one function locks and its caller unlocks.
void Lock(HANDLE mutex) {
    WaitForSingleObject(mutex, INFINITE);
}
void Unlock(HANDLE mutex) {
    ReleaseMutex(mutex);
}

// The wake-up comes after the unlock, so that a woken thread does not run straight into the mutex.
void SetSlotState(AnalysisWorkerSlot* slot, int32_t state) {
    Lock(g_poolMutex);
    slot->state = state;
    Unlock(g_poolMutex);
    WakePoolWaiters();
}

// A job posted to the slot but never taken: its samples are freed and the job
// marked abandoned, so later jobs stop waiting for it.  Under g_poolMutex.
void DiscardPostedJob(AnalysisWorkerSlot* slot) {
    // Both pointers are null once TakeAnalysisJob has taken the samples. A job already taken is
    // therefore not marked abandoned here, and a second call does nothing.
    if (!slot->channelSamples[0] && !slot->channelSamples[1]) return;
    for (float*& samples : slot->channelSamples) {
        std::free(samples);
        samples = nullptr;
    }
    if (slot->jobNumber < g_abandonedJob) g_abandonedJob = slot->jobNumber;
}

// True when an earlier job than this one was abandoned.
bool PredecessorAbandoned(const AnalysisContext* context) {
    Lock(g_poolMutex);
    const bool abandoned = g_abandonedJob < context->jobNumber;
    Unlock(g_poolMutex);
    return abandoned;
}

// Unlinks the node, moving the list head if needed, and frees all it owns, including the
// separately allocated points of its published tracks. The caller holds g_blockResultMutex and
// must not use the node afterwards.
void FreeNode(BlockResult* node) {
    if (node->previous) node->previous->next = node->next;
    if (node->next) node->next->previous = node->previous;
    if (g_blockResults == node) g_blockResults = node->next;
    FreeVector(reinterpret_cast<double*>(node->fineRecords));
    FreeVector(reinterpret_cast<double*>(node->lastFramePartials));
    std::free(node->history);
    for (BandHandOver& handOver : node->bandHandOver) FreeBandHandOver(&handOver);
    for (uint32_t i = 0; i < node->publishedCount; ++i) std::free(node->publishedTracks[i].points);
    std::free(node->publishedTracks);
    delete node;
}

// Brings both sample formats to the 16-bit range. Eight-bit samples are unsigned around 128: 0
// becomes -32768, 128 becomes 0 and 255 becomes 32512. Any bit depth other than 8 is read as
// 16-bit.
float SampleAt(const void* buffer, uint32_t bits, uint32_t index) {
    if (bits == 8)
        return static_cast<float>((static_cast<const uint8_t*>(buffer)[index] - 128) * 256);
    return static_cast<float>(static_cast<const int16_t*>(buffer)[index]);
}

}  // namespace

// Call this after the change has been made and its mutex released. The generation is raised under
// g_wakeMutex, so a waiter between its test and its sleep cannot miss it.
void WakePoolWaiters() {
    {
        std::lock_guard<std::mutex> lock(g_wakeMutex);
        ++g_wakeGeneration;
    }
    g_wake.notify_all();
}

uint64_t PoolWakeCount() {
    return WakeGeneration();
}

void SetJobOutputObserver(JobOutputObserver observer, void* data) {
    g_jobOutputObserver = observer;
    g_jobOutputObserverData = data;
}

bool JobOutputWatched() {
    return g_jobOutputObserver != nullptr;
}

// Fills in the job's own fields around what the caller described and passes the record to the
// observer. The worker calls it during its output turn, so records arrive in job order; the
// observer runs on that worker's thread with g_sliceMutex held, and the time it takes delays the
// following jobs.
void WriteJobOutput(AnalysisContext* context, uint32_t firstFrame, uint32_t endFrame,
                    const JobOutputRecord& described) {
    if (!g_jobOutputObserver) return;
    JobOutputRecord record = described;
    record.jobNumber = context->jobNumber;
    record.blockPosition = context->blockPosition;
    record.firstFrame = firstFrame;
    record.endFrame = endFrame;
    record.last = context->lastBlock != 0;
    uint64_t hash = 1469598103934665603ull;
    double sum = 0;
    for (uint32_t i = 0; i < g_jobSamples; ++i) {
        const float sample = context->samples[0][i];
        sum += sample;
        // The hash runs over the float's bit pattern, lowest byte first, so it tells apart values
        // that compare equal, such as 0.0 and -0.0.
        uint32_t bits;
        std::memcpy(&bits, &sample, 4);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    record.sampleSum = sum;
    record.sampleHash = hash;
    record.trackDigest = context->publishedTrackDigest;
    record.publishedTrackCount = context->publishedTrackCount;
    record.publishedGroupCount = context->publishedGroupCount;
    record.lowestPublishedGroup = context->lowestPublishedGroup;
    g_jobOutputObserver(record, g_jobOutputObserverData);
}

// Sets up the run and starts its workers; a pool still running is stopped first without waiting
// for its queued work. False when the setup fails or the slots cannot be allocated. A thread that
// fails to start does not make it false.
bool StartAnalysisWorkers() {
    if (g_analysisWorkers) StopAnalysisWorkers(false);
    // Must come before any worker exists: the workers size their buffers from g_jobSamples when
    // they start.
    if (!SetupAnalysisRun()) return false;
    g_blocksDone = 0;
    g_abandonedJob = kNoJob;
    uint32_t workers =
        g_logicalProcessorCount > 0 ? static_cast<uint32_t>(g_logicalProcessorCount) : 1;
    // With one processor the pool has one worker and one permit; with two or more it has three
    // workers sharing two permits.
    if (workers > 2) workers = 2;
    // Two workers keep a third job: while one job waits for its predecessor
    // the next can compute.
    const uint32_t count = workers > 1 ? workers + 1 : workers;
    {
        std::lock_guard<std::mutex> lock(g_permitMutex);
        g_freePermits = workers;
        g_permitsInUse = g_peakPermitsInUse = 0;
        g_askingCount = 0;
    }
    // Held until every slot has its thread pointer. A worker that starts at once blocks on this
    // mutex before it changes its state, so no slot turns idle half set up.
    Lock(g_poolMutex);
    g_analysisWorkers =
        static_cast<AnalysisWorkerSlot*>(std::calloc(count, sizeof(AnalysisWorkerSlot)));
    if (!g_analysisWorkers) {
        Unlock(g_poolMutex);
        return false;
    }
    g_workerCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        AnalysisWorkerSlot* slot = &g_analysisWorkers[i];
        slot->thread =
            new WorkerThread(AnalysisWorkerThread, slot, nullptr, false, THREAD_PRIORITY_NORMAL);
        // A worker that never started counts as stopped, so that nothing
        // posts to it or waits for it.
        if (!slot->thread->thread()) slot->state = kSlotStopped;
    }
    Unlock(g_poolMutex);
    return true;
}

// Converts the job's input to float, fades its end and gives it to the first idle worker, waiting
// while none is idle. False means a sample buffer could not be allocated. When the pool is
// stopping or has no workers, the samples are dropped and the result is still true.
bool PostAnalysisBlock(int32_t position, bool last) {
    const uint32_t jobSamples = g_jobSamples;
    const uint32_t hop = g_currentTrack >= 0 ? g_tracks[g_currentTrack].hopSamples : 0;
    const uint32_t bits = g_waveFormat ? g_waveFormat->wBitsPerSample : 16;
    const int64_t inputEnd = int64_t(g_runStartSample) + g_inputSampleCount;
    float* samples[2] = {nullptr, nullptr};
    for (uint32_t c = 0; c < g_inputChannels && c < 2; ++c) {
        samples[c] = static_cast<float*>(std::malloc(sizeof(float) * jobSamples));
        if (!samples[c]) {
            std::free(samples[0]);
            return false;
        }
        const void* buffer = g_loadedAudioBuffers[c];
        // The job begins g_overlapFrames before its position, so this can be negative: position 0
        // with 32 overlap frames and a hop of 256 gives -8192. The loaded buffers are indexed from
        // this same point, hence the plain index i below.
        const int64_t runStart = (int64_t(position) - g_overlapFrames) * hop;
        for (uint32_t i = 0; i < jobSamples; ++i) {
            // While audio is being opened, samples from the end of the input onward are silence,
            // whatever the buffer holds there.
            const bool pastEnd = g_isOpeningAudio && runStart + i >= inputEnd;
            samples[c][i] = (!buffer || pastEnd) ? 0.0f : SampleAt(buffer, bits, i);
        }
        // Every job's last hop fades out.
        const uint32_t fadeStart = jobSamples > hop ? jobSamples - hop : 0;
        // The hit finder takes the sound before the fade; the next job
        // brings the faded hop again.
        if (c == 0) FeedBroadbandHits(samples[c], runStart, fadeStart);
        // The test on hop also keeps the division below from dividing by zero.
        for (uint32_t i = fadeStart; i < jobSamples && hop > 0; ++i) {
            // A raised-cosine fade: the phase falls from 0.5 to just above -0.5. The first faded
            // sample has gain 1, the one half a hop later has phase 0 and gain 0.5, and the last
            // is close to 0.
            const double phase = static_cast<double>(jobSamples - i) / hop - 0.5;
            samples[c][i] =
                static_cast<float>(samples[c][i] * 0.5 * (1.0 + std::sin(M_PI * phase)));
        }
    }

    for (;;) {
        const uint64_t seen = WakeGeneration();
        Lock(g_poolMutex);
        // Stays true only if every slot is stopped or asked to stop, when none can turn idle again
        // and waiting would not end.
        bool allStopping = g_workerCount > 0;
        for (uint32_t i = 0; i < g_workerCount; ++i) {
            AnalysisWorkerSlot& slot = g_analysisWorkers[i];
            if (slot.thread && slot.thread->thread() && slot.state == kSlotIdle) {
                // Ownership of the buffers passes to the slot. TakeAnalysisJob or DiscardPostedJob
                // frees them.
                slot.channelSamples[0] = samples[0];
                slot.channelSamples[1] = samples[1];
                slot.coreStartFrame = g_overlapFrames;
                slot.coreEndFrame = g_overlapFrames + g_blockFrames;
                slot.blockPosition = position;
                slot.jobNumber = g_jobNumber;
                slot.lastBlock = last ? 1 : 0;
                // Written last and under the mutex, so a worker that sees kSlotPosted finds the
                // whole job in the slot.
                slot.state = kSlotPosted;
                Unlock(g_poolMutex);
                WakePoolWaiters();
                return true;
            }
            if (slot.state != kSlotStopRequested && slot.state != kSlotStopped) allStopping = false;
        }
        Unlock(g_poolMutex);
        if (allStopping || g_workerCount == 0) break;
        WaitForPoolChange(seen);
        if (g_stopAnalysis) break;
    }
    std::free(samples[0]);
    std::free(samples[1]);
    return true;
}

// Allocates all a worker needs for its lifetime, so jobs reuse the buffers. The context must come
// in zeroed: on a failure part-way FreeAnalysisContext runs over it and relies on null for what
// was not yet made. After false the caller frees just the context itself.
bool InitAnalysisContext(AnalysisContext* context) {
    for (uint32_t c = 0; c < g_inputChannels && c < 2; ++c) {
        // At least one element is asked for, since calloc may return null for zero and that would
        // look like a shortage.
        context->samples[c] =
            static_cast<float*>(std::calloc(g_jobSamples ? g_jobSamples : 1, sizeof(float)));
        if (!context->samples[c]) {
            FreeAnalysisContext(context);
            return false;
        }
    }
    bool made = true;
    // Needs a sample buffer for each analysis channel, so it fails when the input has fewer
    // channels than kAnalysisChannels.
    for (int c = 0; c < kAnalysisChannels && made; ++c)
        made = context->samples[c] && AllocBandSignals(&context->bands[c], context->samples[c]);
    if (made) {
        context->bandTimeWork = AllocVector(kFilterResponseBins);
        made = context->bandTimeWork != nullptr;
    }
    if (made) {
        context->bandSpectrumWork = AllocVector(2 * kFilterResponseBins);
        made = context->bandSpectrumWork != nullptr;
    }
    if (made) {
        context->bandFilteredWork = AllocVector(2 * kFilterResponseBins);
        made = context->bandFilteredWork != nullptr;
    }
    made = made && AllocSpectrumBuffers(&context->spectrum) && AllocSpectrumCache(context) &&
           AllocPeakPicking(&context->peaks);
    if (made) {
        context->partialOrder =
            static_cast<uint16_t*>(std::calloc(kMaxFramePartials, sizeof(uint16_t)));
        context->partialBinStarts =
            static_cast<uint16_t*>(std::calloc(kPartialOrderBins, sizeof(uint16_t)));
        made = context->partialOrder && context->partialBinStarts;
    }
    made = made && AllocCandidateSearch(&context->search);
    made = made && AllocFramePartials(&context->framePartials);
    made = made && AllocPitchTracks(&context->tracks);
    made = made && AllocTrackSmoothing(&context->smoothing);
    made = made && AllocSliceHandOver(&context->handOver);
    if (!made) {
        FreeAnalysisContext(context);
        return false;
    }
    return true;
}

// Frees the context's buffers but not the context, which belongs to the worker thread. It also
// serves a context that InitAnalysisContext left half made.
void FreeAnalysisContext(AnalysisContext* context) {
    FreeCandidateSearch(&context->search);
    FreeFramePartials(&context->framePartials);
    FreePitchTracks(&context->tracks);
    FreeTrackSmoothing(&context->smoothing);
    FreeSliceHandOver(&context->handOver);
    std::free(context->partialOrder);
    std::free(context->partialBinStarts);
    context->partialOrder = context->partialBinStarts = nullptr;
    FreePeakPicking(&context->peaks);
    FreeSpectrumCache(context);
    FreeSpectrumBuffers(&context->spectrum);
    for (double** work :
         {&context->bandTimeWork, &context->bandSpectrumWork, &context->bandFilteredWork}) {
        FreeVector(*work);
        *work = nullptr;
    }
    for (ChannelBandSignals& bands : context->bands) FreeBandSignals(&bands);
    for (float*& samples : context->samples) {
        std::free(samples);
        samples = nullptr;
    }
}

// Moves the posted job into the worker's context, builds its band signals, resets the state of the
// last job and links a new node for this one. If the node cannot be made, context->abandoned is
// set and the caller must skip the analysis. The worker calls it with a permit held.
void TakeAnalysisJob(AnalysisContext* context, AnalysisWorkerSlot* slot) {
    Lock(g_poolMutex);
    context->jobNumber = slot->jobNumber;
    context->coreStartFrame = slot->coreStartFrame;
    context->coreEndFrame = slot->coreEndFrame;
    context->blockPosition = slot->blockPosition;
    context->lastBlock = slot->lastBlock;
    context->abandoned = false;
    float* posted[2] = {slot->channelSamples[0], slot->channelSamples[1]};
    // Clearing the slot under the mutex makes this worker the owner, so that a stop from now on
    // does not free the samples as an untaken job.
    slot->channelSamples[0] = slot->channelSamples[1] = nullptr;
    Unlock(g_poolMutex);
    for (int c = 0; c < 2; ++c) {
        if (posted[c] && context->samples[c])
            std::memcpy(context->samples[c], posted[c], sizeof(float) * g_jobSamples);
        std::free(posted[c]);
    }
    // The previous job's node stays until this job frees it, and its kept
    // band signals are never changed once marked: they are read unlocked.
    // This job never waits for them: unless kept already, it makes them.
    BlockResult* previous = nullptr;
    if (context->jobNumber > 0) {
        Lock(g_blockResultMutex);
        // A node whose bands are not marked kept is passed over; BuildBandSignals then gets null,
        // as it does for job 0.
        for (BlockResult* node = g_blockResults; node && !previous; node = node->next)
            if (node->jobNumber == context->jobNumber - 1 && node->bandsKept) previous = node;
        Unlock(g_blockResultMutex);
    }
    BuildBandSignals(context, previous ? previous->bandHandOver : nullptr);
    ResetSpectrumCache(context);
    ResetPitchTracks(&context->tracks);
    ResetTrackSmoothing(&context->smoothing);
    ResetSliceHandOver(&context->handOver);
    // Reset here because a job that is abandoned or finds no node leaves these unset, and the
    // context still holds the last job's values.
    context->publishedTrackDigest = 0;
    context->publishedTrackCount = 0;
    context->publishedGroupCount = 0;
    context->lowestPublishedGroup = -1;

    auto* node = new (std::nothrow) BlockResult{};
    if (node) {
        // From the vector kit, which reports a shortage (and lets tests make one).
        static_assert(sizeof(BinRecord) % sizeof(double) == 0);
        // Rounded up to one record when g_fftSize is 0, so that null can only mean a shortage.
        const size_t doubles =
            size_t(g_fftSize ? g_fftSize : 1) * sizeof(BinRecord) / sizeof(double);
        node->fineRecords = reinterpret_cast<BinRecord*>(AllocVector(doubles));
        if (node->fineRecords)
            std::memset(static_cast<void*>(node->fineRecords), 0, doubles * sizeof(double));
        static_assert(sizeof(FramePartial) % sizeof(double) == 0);
        const size_t partialDoubles = kMaxFramePartials * sizeof(FramePartial) / sizeof(double);
        if (node->fineRecords)
            node->lastFramePartials = reinterpret_cast<FramePartial*>(AllocVector(partialDoubles));
        if (node->lastFramePartials)
            std::memset(static_cast<void*>(node->lastFramePartials), 0,
                        partialDoubles * sizeof(double));
        const double spf = g_runSecondsPerFrame > 0 ? g_runSecondsPerFrame : 0.01;
        // About 0.2 seconds of frames, rounded to the nearest and at least one: at 0.01 s per
        // frame, 20.5001 is cut to 20.
        node->historyFrames = std::max<uint32_t>(1, static_cast<uint32_t>(0.2 / spf + 0.5001));
        // A history the next job would not read is not made.
        const bool handedOn = CandidateHistoryHandedOn();
        if (handedOn)
            node->history = static_cast<CandidateHistoryFrame*>(
                std::calloc(node->historyFrames, sizeof(CandidateHistoryFrame)));
        if (!node->fineRecords || !node->lastFramePartials || (handedOn && !node->history)) {
            std::free(node->history);
            FreeVector(reinterpret_cast<double*>(node->lastFramePartials));
            FreeVector(reinterpret_cast<double*>(node->fineRecords));
            delete node;
            node = nullptr;
        }
    }
    if (!node) {
        // Without its node the job can hand nothing on: it is abandoned, and
        // every later job learns that its turn can never come.
        Lock(g_poolMutex);
        if (context->jobNumber < g_abandonedJob) g_abandonedJob = context->jobNumber;
        Unlock(g_poolMutex);
        WakePoolWaiters();
        // Set for this job directly: the shared mark only tells jobs with higher numbers, as the
        // comparison there is strict.
        context->abandoned = true;
        return;
    }
    // The last job has no successor to read its band signals.
    if (!context->lastBlock) {
        // The sample at which this job's buffer begins, which lets the next job place the kept
        // signals in its own.
        const int64_t origin =
            (int64_t(context->blockPosition) - g_overlapFrames) * int64_t(g_runHopSamples);
        bool kept = true;
        for (int c = 0; c < kAnalysisChannels; ++c) {
            // The previous job's storage, read above, serves again.
            if (previous) {
                Lock(g_blockResultMutex);
                std::swap(node->bandHandOver[c], previous->bandHandOver[c]);
                // The previous node now holds storage that is no longer its own signals, so its
                // mark is withdrawn in the same locked step as the swap.
                previous->bandsKept = false;
                Unlock(g_blockResultMutex);
            }
            kept = KeepBandHandOver(context->bands[c], origin, &node->bandHandOver[c]) && kept;
        }
        node->bandsKept = kept;
    }
    // The node is linked once it is complete, so a thread walking the list does not meet one half
    // built.
    Lock(g_blockResultMutex);
    node->jobNumber = context->jobNumber;
    node->stage = kStageCreated;
    node->next = g_blockResults;
    if (g_blockResults) g_blockResults->previous = node;
    g_blockResults = node;
    Unlock(g_blockResultMutex);
}

namespace {

// The previous job's node once it has reached stage, with
// g_blockResultMutex held; else null with the mutex free.
BlockResult* PreviousAtStage(const AnalysisContext* context, int32_t stage) {
    Lock(g_blockResultMutex);
    for (BlockResult* node = g_blockResults; node; node = node->next)
        if (node->jobNumber == context->jobNumber - 1 && node->stage >= stage) return node;
    Unlock(g_blockResultMutex);
    return nullptr;
}

}  // namespace

// Waits until the previous job's node has reached stage. A non-null result comes with
// g_blockResultMutex held, and the caller must unlock it on the same thread. Null comes with the
// mutex free: for job 0, which has no predecessor, or with context->abandoned set when an earlier
// job was given up. A caller that came with a permit leaves with one in each case.
BlockResult* WaitPreviousBlockResult(AnalysisContext* context, int32_t stage) {
    if (context->jobNumber == 0) return nullptr;
    const bool permit = t_holdsPermit;
    for (bool waited = false;; waited = true) {
        const uint64_t seen = WakeGeneration();
        if (BlockResult* node = PreviousAtStage(context, stage)) {
            if (!waited || !permit) return node;
            // The permit is asked for without the mutex, which the jobs
            // computing meanwhile need; the node stays until this job frees it.
            Unlock(g_blockResultMutex);
            AcquirePermit(context->jobNumber);
            return PreviousAtStage(context, stage);
        }
        if (PredecessorAbandoned(context)) {
            if (waited && permit) AcquirePermit(context->jobNumber);
            context->abandoned = true;
            return nullptr;
        }
        // Given up on the first pass only; later passes no longer hold it. Without this, waiting
        // jobs could keep the permits that their predecessor needs to get on.
        if (!waited && permit) ReleasePermit();
        WaitForPoolChange(seen);
    }
}

namespace {

// The caller holds g_blockResultMutex. Null when the job has no node.
BlockResult* OwnNode(AnalysisContext* context) {
    for (BlockResult* node = g_blockResults; node; node = node->next)
        if (node->jobNumber == context->jobNumber) return node;
    return nullptr;
}

void HashBytes(uint64_t* hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        *hash ^= bytes[i];
        *hash *= 1099511628211ull;
    }
}

// What identifies a published track's content; group ids and serials are
// left out (they count on over runs).
void HashTrack(uint64_t* hash, const PitchTrack& track) {
    // Fields are hashed one by one, since hashing the whole struct would take in the points'
    // address and any padding, which differ between equal tracks.
    HashBytes(hash, &track.start, sizeof track.start);
    HashBytes(hash, &track.count, sizeof track.count);
    HashBytes(hash, &track.harmonic, sizeof track.harmonic);
    HashBytes(hash, &track.startF0, sizeof track.startF0);
    for (uint32_t i = 0; i < track.count; ++i) {
        const TrackPoint& point = track.points[i];
        HashBytes(hash, &point.f0, sizeof point.f0);
        HashBytes(hash, &point.measurement.levelA, sizeof point.measurement.levelA);
        HashBytes(hash, &point.measurement.frequency, sizeof point.measurement.frequency);
        HashBytes(hash, &point.flags, sizeof point.flags);
    }
}

}  // namespace

// Copies the job's ring of candidate frames into its node for the next job and raises the stage.
// The ring is frames long, with older frames at rising indices from newest on. The stage is raised
// even when no history is copied, as the next job may be waiting for it.
void StoreCandidateHistory(AnalysisContext* context, const CandidateHistoryFrame* history,
                           uint32_t frames, uint32_t newest, uint32_t framesPastCore) {
    // The ring's last g_trackingTailFrames entries are not handed on; the min keeps a ring shorter
    // than that from wrapping below zero.
    const uint32_t kept = frames - std::min(g_trackingTailFrames, frames);
    Lock(g_blockResultMutex);
    if (BlockResult* node = OwnNode(context)) {
        if (history && node->history) {
            const uint32_t copied = std::min(frames, node->historyFrames);
            const uint32_t filled = std::min(kept, copied);
            // The ring's frames from framesPastCore back, in two runs where
            // they wrap, become the node's newest first.
            uint32_t done = 0;
            // With 8 frames, newest 3 and framesPastCore 2 this starts at 5. Five frames are then
            // copied as 5, 6, 7 and, after the wrap, 0, 1. With nothing to fill the remainder is
            // not computed, which also covers an empty ring.
            uint32_t at = filled > 0 ? (newest % frames + framesPastCore) % frames : 0;
            while (done < filled) {
                const uint32_t run = std::min(filled - done, frames - at);
                std::memcpy(static_cast<void*>(node->history + done), history + at,
                            sizeof(CandidateHistoryFrame) * run);
                done += run;
                at = 0;
            }
            // Frames beyond those copied are cleared, so that the next job reads zeros there.
            std::memset(static_cast<void*>(node->history + filled), 0,
                        sizeof(CandidateHistoryFrame) * (copied - filled));
            node->historyFrames = copied;
        }
        // The stage only rises, because waiters test for "at least" a stage.
        node->stage = std::max<int32_t>(node->stage, kStageCandidateHistory);
    }
    Unlock(g_blockResultMutex);
    WakePoolWaiters();
}

// Copies the tracks that the next job can carry on into this job's node, with frames counted from
// the next job's start, and marks the node published. The job's own tracks stay as they are. It
// runs after smoothing and FinishBlockTracks, so the copies hold their results.
void PublishBlockResult(AnalysisContext* context) {
    Lock(g_blockResultMutex);
    BlockResult* node = OwnNode(context);
    if (!node) {
        Unlock(g_blockResultMutex);
        return;
    }
    const PitchTrackSection& s = context->tracks;
    const int32_t block = int32_t(g_blockFrames);
    // A track must reach at least the middle of the core: with a core starting at frame 32 and
    // blocks of 64 frames, its end must be at 64 or later.
    const int32_t threshold = int32_t(context->coreStartFrame) + block / 2;
    uint64_t digest = 1469598103934665603ull;
    const bool watched = JobOutputWatched();
    uint32_t qualifying = 0;
    auto qualifies = [&](const PitchTrack& track) {
        return !(track.flags & kTrackClosed) && track.points &&
               MeasuredPointCount(track) >= MinTrackFrames(track.kind, track.startF0) &&
               track.start < int32_t(context->coreEndFrame) &&
               track.start + track.count >= threshold;
    };
    for (uint32_t i = 0; i < s.trackCount; ++i) qualifying += qualifies(s.tracks[i]);
    // An upper bound for the array; tracks without a point left after the cut below are skipped,
    // so fewer may be stored.
    qualifying = std::min(qualifying, kMaxPitchTracks);
    if (qualifying > 0 && !node->publishedTracks)
        node->publishedTracks =
            static_cast<PitchTrack*>(std::calloc(qualifying, sizeof(PitchTrack)));
    uint32_t stored = 0;
    uint32_t groups = 0;
    int32_t lowestGroup = -1;
    for (uint32_t i = 0; i < s.trackCount && node->publishedTracks && stored < qualifying; ++i) {
        const PitchTrack& track = s.tracks[i];
        if (!qualifies(track)) continue;
        // The next job starts one block later, so points before frame block lie outside it. With a
        // block of 64, a track starting at 50 with 40 points drops 14, keeps 26 and starts at 50 +
        // 14 - 64 = 0; one starting at 70 drops none and starts at 6.
        const int32_t dropped = std::max(0, block - track.start);
        const int32_t kept = int32_t(track.count) - dropped;
        if (kept <= 0) continue;
        auto* points = static_cast<TrackPoint*>(std::malloc(sizeof(TrackPoint) * size_t(kept)));
        if (!points) break;  // short of memory: the rest is not handed on
        std::memcpy(points, track.points + dropped, sizeof(TrackPoint) * size_t(kept));
        PitchTrack& copy = node->publishedTracks[stored++];
        // This copies the job's own points pointer too, so it must be replaced at once: the node
        // frees its points, and the job's tracks still use theirs.
        copy = track;
        copy.points = points;
        copy.count = static_cast<uint16_t>(kept);
        copy.start = static_cast<int16_t>(track.start + dropped - block);
        // The description exists for the job observer only.
        if (!watched) continue;
        HashTrack(&digest, copy);
        bool seen = false;
        // Compares with the tracks stored before this one; j + 1 leaves out the copy itself, so
        // each group is counted once.
        for (uint32_t j = 0; j + 1 < stored && !seen; ++j)
            seen = node->publishedTracks[j].group == copy.group;
        groups += !seen;
        if (lowestGroup < 0 || copy.group < lowestGroup) lowestGroup = copy.group;
    }
    node->publishedCount = stored;
    // Set even if nothing was stored or memory ran short: the next job waits for this stage and
    // has to be let go on.
    node->stage = kStagePublished;
    Unlock(g_blockResultMutex);
    WakePoolWaiters();
    // The context belongs to this worker alone, so these need no lock. WriteJobOutput reads them
    // later.
    context->publishedTrackDigest = digest;
    context->publishedTrackCount = stored;
    context->publishedGroupCount = groups;
    context->lowestPublishedGroup = lowestGroup;
}

// With a context, frees the previous job's node, which that job alone still reads; with null,
// frees all nodes. The last job's node has no successor to free it and stays until the pool stops.
void FreeBlockResult(AnalysisContext* context) {
    Lock(g_blockResultMutex);
    if (!context) {
        while (g_blockResults) FreeNode(g_blockResults);
    } else if (context->jobNumber > 0) {
        for (BlockResult* node = g_blockResults; node; node = node->next) {
            if (node->jobNumber == context->jobNumber - 1) {
                FreeNode(node);
                break;
            }
        }
    }
    Unlock(g_blockResultMutex);
}

// A worker's whole life: it makes its context, serves its slot until told to stop, then cleans up
// and reports kSlotStopped. A job that becomes abandoned skips its remaining steps but still frees
// its predecessor's node and returns its permit.
DWORD WINAPI AnalysisWorkerThread(LPVOID parameter) {
    auto* slot = static_cast<AnalysisWorkerSlot*>(parameter);
    auto* context = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
    if (!context || !InitAnalysisContext(context)) {
        std::free(context);
        SetSlotState(slot, kSlotStopped);
        return 0;
    }
    Lock(g_poolMutex);
    // A stop may have been asked for while the context was being made; it must not be overwritten
    // by idle.
    if (slot->state != kSlotStopRequested && slot->state != kSlotStopped) slot->state = kSlotIdle;
    Unlock(g_poolMutex);
    // The first job may be waiting for a ready slot already.
    WakePoolWaiters();

    for (;;) {
        const uint64_t seen = WakeGeneration();
        Lock(g_poolMutex);
        const int32_t state = slot->state;
        if (state == kSlotPosted) {
            slot->state = kSlotBusy;
            Unlock(g_poolMutex);
            // The job is left untaken in the slot here; DiscardPostedJob after the loop frees it
            // and marks it abandoned.
            if (g_stopAnalysis) break;
        } else {
            Unlock(g_poolMutex);
            // The state is read again after the wait: a stop request that
            // ends it is seen at once, not at the next timeout.
            if ((state != kSlotIdle && state != kSlotBusy) || g_stopAnalysis) break;
            WaitForPoolChange(seen);
            continue;
        }

        AcquirePermit(slot->jobNumber);
        TakeAnalysisJob(context, slot);
        if (!context->abandoned) AnalyseBlockFrames(context);
        JobOutputRecord described{};
        if (!context->abandoned && JobOutputWatched()) DescribeFramePartials(context, &described);
        if (!context->abandoned) TrackPitchCandidates(context);
        if (!context->abandoned) SmoothPitchTracks(context);
        const uint32_t half = g_blockFrames / 2;
        // Output is shifted back by half a block, except at the two ends of the run. With an
        // overlap of 32 and blocks of 64 frames, job 0 covers its frames 32 to 64, which are run
        // frames 0 to 32. Job 1, one block later, covers its frames 0 to 64, which are run frames
        // 32 to 96, so the ranges join without a gap.
        const uint32_t first = context->coreStartFrame - (context->blockPosition > 0 ? half : 0);
        const uint32_t end = context->coreEndFrame - (context->lastBlock ? 0 : half);
        if (!context->abandoned) FinishBlockTracks(context, first, end);
        if (!context->abandoned) PublishBlockResult(context);

        // Output strictly in job order.
        bool waited = false;
        while (!context->abandoned) {
            const uint64_t seen = WakeGeneration();
            Lock(g_poolMutex);
            const bool turn = context->jobNumber <= g_blocksDone;
            // An abandoned job never raises g_blocksDone, so a job after it would wait for ever
            // without this test.
            const bool hopeless = g_abandonedJob < context->jobNumber;
            Unlock(g_poolMutex);
            if (turn) break;
            if (hopeless) {
                context->abandoned = true;
                break;
            }
            // Waiting needs no permit, and an earlier job may need this one to finish.
            if (!waited) ReleasePermit();
            waited = true;
            WaitForPoolChange(seen);
        }
        if (waited) AcquirePermit(context->jobNumber);
        if (!context->abandoned) {
            TransferBlockNotes(context, first, end);
            Lock(g_sliceMutex);
            FillAnalysisSlices(context, first, end);
            if (JobOutputWatched()) WriteJobOutput(context, first, end, described);
            Unlock(g_sliceMutex);
        }
        // This job has finished with its predecessor's node, and no other job reads it.
        FreeBlockResult(context);

        Lock(g_poolMutex);
        // Counted after the output is written, since this is what lets the next job begin its own.
        if (!context->abandoned) g_blocksDone += 1;
        const bool stopping = slot->state == kSlotStopRequested || slot->state == kSlotStopped;
        if (slot->state == kSlotBusy) slot->state = kSlotIdle;
        Unlock(g_poolMutex);
        // Each path to this point holds a permit: it was either kept or asked for again after a
        // wait.
        ReleasePermit();
        WakePoolWaiters();
        if (stopping) break;
    }

    FreeAnalysisContext(context);
    std::free(context);
    Lock(g_poolMutex);
    DiscardPostedJob(slot);
    slot->state = kSlotStopped;
    // Nothing of the slot is touched after this: the pool may free it.
    Unlock(g_poolMutex);
    WakePoolWaiters();
    return 0;
}

// The most permits in use at once since the last start. It stays readable after the pool has
// stopped and cannot exceed the number of permits, two at most.
uint32_t PeakComputingJobs() {
    std::lock_guard<std::mutex> lock(g_permitMutex);
    return g_peakPermitsInUse;
}

// Ends all workers and frees the slots, the nodes and the resampling filters. With
// waitForBusyWorkers, jobs posted or running are finished first, unless g_stopAnalysis is set.
// Without it, untaken jobs are dropped, and a job already taken still runs until it finishes or is
// abandoned. It must not be called from a worker, which would wait for its own end.
void StopAnalysisWorkers(bool waitForBusyWorkers) {
    if (!g_analysisWorkers) {
        g_workerCount = 0;
        g_abandonedJob = kNoJob;
        FreeBlockResult(nullptr);
        ReleaseResamplingFilters();
        return;
    }
    // Tests all slots in one locked pass and stores the generation read before it, so that a
    // change after the pass ends the following wait.
    auto anySlot = [](auto predicate, uint64_t* seen) {
        *seen = WakeGeneration();
        Lock(g_poolMutex);
        bool found = false;
        for (uint32_t i = 0; i < g_workerCount; ++i)
            if (predicate(g_analysisWorkers[i].state)) found = true;
        Unlock(g_poolMutex);
        return found;
    };
    uint64_t seen = 0;
    if (waitForBusyWorkers && !g_stopAnalysis) {
        while (anySlot([](int32_t s) { return s == kSlotPosted || s == kSlotBusy; }, &seen))
            WaitForPoolChange(seen);
    }
    Lock(g_poolMutex);
    for (uint32_t i = 0; i < g_workerCount; ++i) {
        AnalysisWorkerSlot& slot = g_analysisWorkers[i];
        // A job posted but not yet taken will never be: its successors must
        // not wait for it.
        if (slot.state == kSlotPosted) DiscardPostedJob(&slot);
        if (slot.state != kSlotStopRequested && slot.state != kSlotStopped)
            slot.state = kSlotStopRequested;
    }
    Unlock(g_poolMutex);
    WakePoolWaiters();
    while (anySlot([](int32_t s) { return s != kSlotStopped; }, &seen)) WaitForPoolChange(seen);

    // All workers have reported kSlotStopped and touch their slots no more, so the threads and the
    // array can go.
    Lock(g_poolMutex);
    for (uint32_t i = 0; i < g_workerCount; ++i) {
        if (WorkerThread* thread = g_analysisWorkers[i].thread) {
            thread->close();
            delete thread;
        }
        DiscardPostedJob(&g_analysisWorkers[i]);
    }
    std::free(g_analysisWorkers);
    g_analysisWorkers = nullptr;
    g_workerCount = 0;
    // No job is left to wait for an abandoned one.
    g_abandonedJob = kNoJob;
    Unlock(g_poolMutex);
    FreeBlockResult(nullptr);
    ReleaseResamplingFilters();
}
