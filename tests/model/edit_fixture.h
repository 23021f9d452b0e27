// A current track with 10 ms frames (441-sample hop at 44.1 kHz) for the
// contour and note edit tests, and notes that own contours.
#pragma once

#include "model/model_fixture.h"

namespace model_test {

class EditTest : public ModelTest {
protected:
    void SetUp() override;
    // A note on track 0 from start to end at midiPitch whose entry 0 has a
    // contour of one frame per 10 ms (harmonics numbered 1.., fundamental at
    // the entry's frequency, amplitude 100 / number); returns its index.
    uint32_t AddContourNote(float start, float end, uint8_t midiPitch = 69, int32_t harmonics = 4);
    NoteRecord& Note(uint32_t index);
    uint32_t NoteCount();
};

// The first phase of a packed pair, radians.
double FirstPhase(uint32_t pair);
// |a - b| on the circle.
double PhaseDistance(double a, double b);

}  // namespace model_test
