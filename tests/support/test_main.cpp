// Shared main of every test binary: each test starts from a freshly reset platform.
#include <gtest/gtest.h>

#include "platform/testing.h"

namespace {
class PlatformReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { platform::testing::ResetAll(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new PlatformReset);
    return RUN_ALL_TESTS();
}
