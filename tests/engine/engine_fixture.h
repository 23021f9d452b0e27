// Shared set-up of the engine tests: an empty model with one current track, a
// private shared folder, the string table and the vector kit without faults.
#pragma once

#include <gtest/gtest.h>

#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/internal/vector_kit_testing.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/hang_guard.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/worker.h"

namespace engine_test {

// Puts track 0 in place as the current track, sampled at rate (0: none).
inline void MakeCurrentTrack(uint32_t rate) {
    RemoveAllTracks(TRUE, FALSE);
    Model_ResetGlobals();
    const int32_t index = MVAddTrack(0, 1, FALSE, TRUE);
    ASSERT_EQ(index, 0);
    g_currentTrack = 0;
    g_tracks[0].waveFormat.nSamplesPerSec = rate;
}

// Waits for the wave-data thread's end, however slow the machine.  A run
// that hangs is stopped as the program stops one and waited for again, so
// that its threads never reach into a later test; false then.
inline bool WaitForRunEnd(const char* what = "the wave-data thread ends") {
    if (test_wait::WaitFor([] { return !g_waveDataThreadRunning; }, what)) return true;
    g_stopAnalysis = 1;
    if (g_waveDataThread) g_waveDataThread->signal();
    test_wait::WaitFor([] { return !g_waveDataThreadRunning; }, "a stopped run ends");
    g_stopAnalysis = 0;
    return false;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        engine::testing::FailVectorAllocationAfter(-1);
        MakeCurrentTrack(44100);
    }
    void TearDown() override { RemoveAllTracks(TRUE, FALSE); }

    test_signals::TempSharedFolder folder_;
};

}  // namespace engine_test
