// The whole headless program with the track window set open over two small
// tracks: a flute's notation track and a sung audio track.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/shell_fixture.h"
#include "platform/win32.h"

namespace trackview_test {

class TrackWindowTest : public shell_test::ShellTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Appends a track (4/4, 44.1 kHz frames of 512 samples, 4 s) with notes
    // of a quarter second at the pitches, one every half second.
    static uint32_t AddTrackWithNotes(const std::u16string& name, uint8_t flags,
                                      std::initializer_list<uint8_t> pitches);
    // Sizes the track window so that the view's client area is the given
    // height (the window is restored from its maximised state first).
    static void SetViewClientHeight(int height);
    static int ViewClientHeight();
    // A point of the view's client area in screen coordinates.
    static POINT ViewScreenPoint(int x, int y);
};

}  // namespace trackview_test
