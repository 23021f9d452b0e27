// Shared set-up of the engine tests: an empty model with one current track, a
// private shared folder, the string table and the vector kit without faults.
#pragma once

#include <gtest/gtest.h>

#include "app/resources/strings.h"
#include "engine/internal/vector_kit_testing.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/temp_shared_folder.h"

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
