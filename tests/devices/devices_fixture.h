// Shared set-up of the device tests: a private shared folder, the string
// table and an empty model with one current track.
#pragma once

#include <gtest/gtest.h>

#include "app/resources/strings.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/temp_shared_folder.h"

namespace devices_test {

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStringTable();
        RemoveAllTracks(TRUE, FALSE);
        Model_ResetGlobals();
        ASSERT_EQ(MVAddTrack(0, 1, FALSE, TRUE), 0);
        g_currentTrack = 0;
    }
    void TearDown() override { RemoveAllTracks(TRUE, FALSE); }

    std::u16string SystemFile(const std::string& name) const {
        return test_signals::SystemPath(folder_.file(name));
    }

    test_signals::TempSharedFolder folder_;
};

}  // namespace devices_test
