#include "engine/analysis_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "app/track_part.h"
#include "engine/analysis_setup.h"
#include "engine/engine_fixture.h"
#include "engine/internal/job_output.h"
#include "engine/job_fixture.h"
#include "engine/wave_open.h"
#include "platform/win32.h"
#include "unicode/utils/processors.h"

namespace {

void Count(const JobOutputRecord&, void* data) {
    ++*static_cast<std::atomic<int>*>(data);
}

class Pool : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Jobs here read silence: no earlier test's audio, nor its buffer size.
        for (void*& buffer : g_loadedAudioBuffers) {
            if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
            buffer = nullptr;
        }
        g_loadedAudioCapacity = 0;
        saved_ = g_logicalProcessorCount;
        g_logicalProcessorCount = 2;
        SetTrackAnalysisParameters(0);
        SetJobOutputObserver(Count, &written_);
        ASSERT_TRUE(StartAnalysisWorkers());
        WaitUntilIdle();
    }
    void TearDown() override {
        StopAnalysisWorkers(false);
        SetJobOutputObserver(nullptr, nullptr);
        g_logicalProcessorCount = saved_;
        EngineTest::TearDown();
    }
    static void WaitUntilIdle() {
        for (;;) {
            WaitForSingleObject(g_poolMutex, INFINITE);
            bool idle = true;
            for (uint32_t i = 0; i < g_workerCount; ++i)
                if (g_analysisWorkers[i].state != kSlotIdle) idle = false;
            ReleaseMutex(g_poolMutex);
            if (idle) return;
            Sleep(1);
        }
    }
    // Runs the stop on a thread of its own: false when it hangs.
    static bool StopReturns(bool waitForBusy) {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        std::thread([done, waitForBusy] {
            StopAnalysisWorkers(waitForBusy);
            done->set_value();
        }).detach();
        if (future.wait_for(test_wait::kHangGuard) == std::future_status::ready) return true;
        ADD_FAILURE() << "the pool's stop never returned";
        return false;
    }

    std::atomic<int> written_{0};
    int32_t saved_ = 1;
};

TEST_F(Pool, StopNeverWaitsForAJobWhosePredecessorWasNeverTaken) {
    ASSERT_EQ(g_workerCount, 3u) << "two workers keep a third job slot";
    // Both jobs posted while the workers cannot look; then the stop reaches
    // job 0's slot before its worker does, as when a stop request arrives
    // between two polls.  Job 1's worker takes its job regardless.
    WaitForSingleObject(g_poolMutex, INFINITE);
    g_jobNumber = 0;
    ASSERT_TRUE(PostAnalysisBlock(0, false));
    g_jobNumber = 1;
    ASSERT_TRUE(PostAnalysisBlock(64, false));
    ASSERT_EQ(g_analysisWorkers[0].state, kSlotPosted);
    ASSERT_EQ(g_analysisWorkers[0].jobNumber, 0u);
    g_analysisWorkers[0].state = kSlotStopRequested;
    ReleaseMutex(g_poolMutex);

    // Job 1 runs and then can never have its turn; it must give up.
    ASSERT_TRUE(StopReturns(true)) << "the pool stop deadlocked";
    EXPECT_EQ(written_.load(), 0) << "no output after an abandoned job";
    EXPECT_EQ(g_workerCount, 0u);
    EXPECT_EQ(g_blockResults, nullptr);
}

TEST_F(Pool, AWorkerThatBecomesReadyWakesThePool) {
    // A first job posted while the workers set up waits for a ready slot: it
    // must be woken when one is, not at the next poll.
    ASSERT_TRUE(StopReturns(false));
    const uint64_t before = PoolWakeCount();
    ASSERT_TRUE(StartAnalysisWorkers());
    WaitUntilIdle();
    // A worker wakes the pool just after it shows itself ready, so the last
    // wake may follow the idle state by a moment.
    EXPECT_TRUE(
        test_wait::WaitFor([&] { return PoolWakeCount() - before >= uint64_t(g_workerCount); },
                           "one wake per ready worker"));
}

TEST_F(Pool, PostingToAStoppedPoolDropsTheJob) {
    WaitForSingleObject(g_poolMutex, INFINITE);
    for (uint32_t i = 0; i < g_workerCount; ++i) g_analysisWorkers[i].state = kSlotStopRequested;
    ReleaseMutex(g_poolMutex);
    g_jobNumber = 0;
    EXPECT_TRUE(PostAnalysisBlock(0, true)) << "dropped, not failed";
    ASSERT_TRUE(StopReturns(true));
    EXPECT_EQ(written_.load(), 0);
}

TEST_F(Pool, JobsAreWrittenInOrderAndTheNextRunStartsFresh) {
    for (uint32_t job = 0; job < 6; ++job) {
        g_jobNumber = job;
        ASSERT_TRUE(PostAnalysisBlock(int32_t(64 * job), job == 5));
    }
    ASSERT_TRUE(StopReturns(true));
    EXPECT_EQ(written_.load(), 6);
    EXPECT_EQ(g_blocksDone, 6u) << "the counter is cleared by the next start only";
    ASSERT_TRUE(StartAnalysisWorkers());
    EXPECT_EQ(g_blocksDone, 0u);
}

TEST_F(Pool, NoMoreJobsComputeAtOnceThanThereAreWorkers) {
    for (const int32_t workers : {1, 2}) {
        ASSERT_TRUE(StopReturns(false));
        g_logicalProcessorCount = workers;
        ASSERT_TRUE(StartAnalysisWorkers());
        written_ = 0;
        for (uint32_t job = 0; job < 8; ++job) {
            g_jobNumber = job;
            ASSERT_TRUE(PostAnalysisBlock(int32_t(64 * job), job == 7));
        }
        const uint32_t slots = g_workerCount;
        ASSERT_TRUE(StopReturns(true));
        EXPECT_EQ(written_.load(), 8) << workers << " workers";
        EXPECT_EQ(slots, workers == 1 ? 1u : 3u);
        EXPECT_GE(PeakComputingJobs(), 1u);
        EXPECT_LE(PeakComputingJobs(), uint32_t(workers)) << workers << " workers";
    }
    ASSERT_TRUE(StartAnalysisWorkers());
}

// Job 0 cannot write its output while the test holds the slices, and job 1,
// done before it, waits for its turn: job 2 must compute meanwhile, with the
// permit job 1 gave up.
TEST_F(Pool, AJobWaitingForItsTurnLetsTheNextOneCompute) {
    ASSERT_EQ(g_workerCount, 3u);
    WaitForSingleObject(g_sliceMutex, INFINITE);
    for (uint32_t job = 0; job < 3; ++job) {
        g_jobNumber = job;
        ASSERT_TRUE(PostAnalysisBlock(int32_t(64 * job), job == 2));
    }
    const bool computed = test_wait::WaitFor(
        [] {
            WaitForSingleObject(g_blockResultMutex, INFINITE);
            bool published = false;
            for (BlockResult* node = g_blockResults; node; node = node->next)
                if (node->jobNumber == 2 && node->stage >= kStagePublished) published = true;
            ReleaseMutex(g_blockResultMutex);
            return published;
        },
        "job 2 computes while job 0 holds its permit");
    EXPECT_EQ(written_.load(), 0);
    ReleaseMutex(g_sliceMutex);
    EXPECT_TRUE(computed);
    ASSERT_TRUE(StopReturns(true));
    EXPECT_EQ(written_.load(), 3);
}

TEST_F(Pool, SetupFailureStartsNoWorker) {
    ASSERT_TRUE(StopReturns(false));
    ReleaseResamplingFilters();
    engine::testing::FailVectorAllocationAfter(0);
    EXPECT_FALSE(StartAnalysisWorkers());
    engine::testing::FailVectorAllocationAfter(-1);
    EXPECT_EQ(g_workerCount, 0u);
    EXPECT_EQ(g_analysisWorkers, nullptr);
}

// The history the next job starts from is the same whether a job stores it
// as soon as its core's last frame is searched or after the tail, with the
// tail shorter than, as long as and longer than the history.
class HistoryHandOver : public engine_test::EngineTest {};

TEST_F(HistoryHandOver, StoredAtTheCoreEndIsTheOneStoredAfterTheTail) {
    CreateTrackPartMutexes();
    const uint32_t savedTail = g_trackingTailFrames;
    struct Case {
        uint32_t historyFrames, tailFrames;
    };
    for (const Case& c : {Case{17, 5}, Case{17, 17}, Case{17, 30}, Case{4, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.historyFrames << " frames, tail " << c.tailFrames);
        g_trackingTailFrames = c.tailFrames;
        const uint32_t coreFrames = 24;
        std::vector<CandidateHistoryFrame> history(c.historyFrames);
        // The search's push into its ring, each frame marked by its number.
        uint32_t newest = 0;
        auto search = [&](uint32_t frame) {
            newest = newest == 0 ? c.historyFrames - 1 : newest - 1;
            std::memset(static_cast<void*>(&history[newest]), 0, sizeof(CandidateHistoryFrame));
            history[newest].count = uint16_t(frame + 1);
            history[newest].summaries[0].f0 = float(frame) * 3.5f;
        };
        AnalysisContext early{}, late{};
        early.jobNumber = 1;
        late.jobNumber = 2;
        BlockResult nodes[2]{};
        for (int i = 0; i < 2; ++i) {
            nodes[i].jobNumber = i + 1;
            nodes[i].historyFrames = c.historyFrames;
            nodes[i].history = static_cast<CandidateHistoryFrame*>(
                std::malloc(sizeof(CandidateHistoryFrame) * c.historyFrames));
            // Stale bytes that must not survive the store.
            std::memset(static_cast<void*>(nodes[i].history), 0x5A,
                        sizeof(CandidateHistoryFrame) * c.historyFrames);
        }
        nodes[0].next = &nodes[1];
        nodes[1].previous = &nodes[0];
        g_blockResults = &nodes[0];
        for (uint32_t frame = 0; frame < coreFrames; ++frame) search(frame);
        StoreCandidateHistory(&early, history.data(), c.historyFrames, newest, 0);
        for (uint32_t frame = coreFrames; frame < coreFrames + c.tailFrames; ++frame) search(frame);
        StoreCandidateHistory(&late, history.data(), c.historyFrames, newest, c.tailFrames);
        g_blockResults = nullptr;

        for (const BlockResult& node : nodes) {
            EXPECT_EQ(node.stage, kStageCandidateHistory);
            EXPECT_EQ(node.historyFrames, c.historyFrames);
        }
        EXPECT_EQ(std::memcmp(nodes[0].history, nodes[1].history,
                              sizeof(CandidateHistoryFrame) * c.historyFrames),
                  0);
        // Expected from the frames: the core's last frames, newest first,
        // then zeros where the tail pushed older frames out.
        for (uint32_t k = 0; k < c.historyFrames; ++k) {
            const bool filled = k + c.tailFrames < c.historyFrames;
            EXPECT_EQ(nodes[1].history[k].count, filled ? coreFrames - k : 0u) << k;
            EXPECT_EQ(nodes[1].history[k].summaries[0].f0,
                      filled ? float(coreFrames - 1 - k) * 3.5f : 0.0f)
                << k;
        }
        for (BlockResult& node : nodes) std::free(node.history);
    }
    g_trackingTailFrames = savedTail;
}

}  // namespace

namespace {

// Jobs taken one after another hand the band signals they share on through
// their nodes; each job's signals must be those it would make alone.
class BandsHandedOn : public engine_test::JobTest {
protected:
    void TakeRecordingJob(AnalysisContext* context, uint32_t job, bool last,
                          const std::vector<float>& recording) {
        AnalysisWorkerSlot slot{};
        slot.channelSamples[0] = static_cast<float*>(std::malloc(sizeof(float) * g_jobSamples));
        const size_t origin = size_t(job) * g_blockFrames * g_runHopSamples;
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            slot.channelSamples[0][i] = recording[origin + i];
        slot.jobNumber = job;
        slot.coreStartFrame = g_overlapFrames;
        slot.coreEndFrame = g_overlapFrames + g_blockFrames;
        slot.blockPosition = int32_t((job + 1) * g_blockFrames);
        slot.lastBlock = last ? 1 : 0;
        TakeAnalysisJob(context, &slot);
    }
    static std::vector<float> Held(const AnalysisContext* context) {
        size_t samples = 0;
        for (uint32_t s = 0; s < context->bands[0].filterCount; ++s)
            samples += size_t(g_resamplingFilters[s].rates[0].jobSamples) +
                       g_resamplingFilters[s].rates[1].jobSamples;
        const float* storage = context->bands[0].storage;
        return std::vector<float>(storage, storage + samples);
    }
};

TEST_F(BandsHandedOn, EveryJobHoldsTheSignalsItWouldMakeAlone) {
    constexpr uint32_t kJobs = 4;
    for (const uint32_t contexts : {1u, 2u}) {
        Prepare(44100);
        AnalysisContext* others[2] = {context_, nullptr};
        if (contexts == 2) {
            others[1] = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
            ASSERT_TRUE(InitAnalysisContext(others[1]));
        }
        std::vector<float> recording(size_t(kJobs + 2) * g_blockFrames * g_runHopSamples);
        uint32_t state = 99;
        for (float& x : recording) {
            state = state * 1664525u + 1013904223u;
            x = float(int32_t(state >> 16) % 4096 - 2048);
        }
        for (uint32_t job = 0; job < kJobs; ++job) {
            AnalysisContext* context = others[job % contexts];
            const bool last = job + 1 == kJobs;
            TakeRecordingJob(context, job, last, recording);
            ASSERT_FALSE(context->abandoned);
            const std::vector<float> taken = Held(context);
            BuildBandSignals(context);
            EXPECT_EQ(std::memcmp(taken.data(), Held(context).data(), sizeof(float) * taken.size()),
                      0)
                << contexts << " contexts, job " << job;
            BlockResult* node = g_blockResults;
            ASSERT_TRUE(node && node->jobNumber == job);
            // The last job has no successor to keep anything for.
            EXPECT_EQ(node->bandsKept, !last) << "job " << job;
            EXPECT_EQ(node->bandHandOver[0].pieceCount > 0, !last) << "job " << job;
            // Its storage serves the job after it again.
            if (job > 0 && !last) {
                EXPECT_FALSE(node->next->bandsKept) << "taken over by job " << job;
            }
            FreeBlockResult(context);
        }
        FreeBlockResult(nullptr);
        if (others[1]) {
            FreeAnalysisContext(others[1]);
            std::free(others[1]);
        }
    }
}

}  // namespace
