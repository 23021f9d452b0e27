// Shared set-up of the track view's tests: an empty model, the view state at
// its start values, and builders of small tracks and notes.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "model/records.h"

namespace trackview_test {

class TrackViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Appends a track with `lists` note lists and the flags; 44.1 kHz frames
    // of 512 samples.
    static uint32_t AddTrack(const std::u16string& name, uint8_t flags = 0, uint8_t lists = 1);
    // Appends a note to list 0 of track (one chord entry, no contour).
    static NoteRecord& AddNote(uint32_t track, float start, float end, uint8_t midiPitch = 60);
    static void SetBars(uint32_t track, float origin, std::initializer_list<float> ends);

private:
    int32_t savedDisplayLowHz_ = 20;
};

constexpr double kFrameSeconds = 512.0 / 44100.0;

}  // namespace trackview_test
