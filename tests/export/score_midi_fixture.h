// A shared folder in the test folder, the string tables and the MIDI
// settings the score MIDI writer's tests start from, with an empty model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/resources/strings.h"
#include "app/score_dialogs.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/score_fixture.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/filename.h"

namespace midi_test {

class ScoreMidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_signals::UseTestFolderAsAppData();
        score_test::ClearModel();
        RegisterStringTable();
        g_optimiseMidiForPlayback = 1;
        g_oneVoicePerMidiTrack = 0;
        g_playbackIgnoresRepeats = 0;
        g_useReverb = 0;
    }
    void TearDown() override {
        score_test::ClearModel();
        g_useReverb = 1;
    }
};

}  // namespace midi_test
