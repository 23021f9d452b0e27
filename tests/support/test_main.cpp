// Shared main of every test binary: each test starts from a freshly reset platform.
#include <gtest/gtest.h>

#include "app/track_part.h"
#include "platform/testing.h"

namespace {
class PlatformReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        // What the program's start-up makes before anything runs (a test that
        // ran the program's shut-down leaves them closed or freed); before the
        // reset, so that the test still starts with the platform unprobed.
        CreateTrackPartMutexes();
        if (!g_sineTable) BuildSineTable();
        platform::testing::ResetAll();
    }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new PlatformReset);
    return RUN_ALL_TESTS();
}
