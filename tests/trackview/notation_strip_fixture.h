// Shared set-up of the notation strip tests: a 32-bit DIB section as the
// lane pane's buffer, a time axis of 100 px per second with the time area at
// x 106, a tempo of 120 (a quarter lasts 0.5 s, a 4/4 bar 2 s), and readers
// of the glyphs and lines the recording driver kept.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "model/records.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "trackview/notation_strip.h"
#include "trackview/trackview_fixture.h"

namespace trackview_test {

// One music glyph as drawn: name, baseline position, colour and face.
struct DrawnGlyph {
    std::string name;
    int x;
    int y;
    COLORREF colour;
    std::u16string face;
};

// A note or rest value; stem 2 (not chosen), outside tuplets.
NotationPart Value(uint8_t code, uint32_t bar, uint32_t beam = 0, uint8_t dots = 0);
NotationPart TupletValue(uint8_t code, uint32_t bar, uint8_t actual, uint8_t normal,
                         uint32_t position, uint32_t beam = 0);

class NotationStripTest : public TrackViewTest {
protected:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 300;
    static constexpr int kOriginX = 106;  // A: the time area's left edge
    static constexpr int kY = 30;         // the strip's Y as the painter passes it

    void SetUp() override;
    void TearDown() override;

    // A notation track with bars of 2 s from 0 (count bars) and `lists`
    // staves.
    static uint32_t AddNotationTrack(const std::u16string& name, int bars, uint8_t lists = 1);
    static NoteRecord& AddVoiceNote(uint32_t track, float start, float end, uint8_t pitch,
                                    uint8_t voice, std::initializer_list<NotationPart> values,
                                    std::initializer_list<NotationPart> rests = {},
                                    uint8_t staff = 0);
    static NoteRecord& Note(uint32_t track, uint32_t index) {
        return g_tracks[track].noteLists[0].notes[index];
    }
    // Draws the track's strip over the whole picture (view 0 .. viewEnd s).
    void DrawStrip(uint32_t track, double viewStart = 0.0, double viewEnd = 7.0,
                   InstrumentClefRecord instrument = {{2, 8}, {}, {0, 0}, {}, 1});

    // Buffer x of a time on the axis.
    static int TimeX(double seconds) { return kOriginX + static_cast<int>(seconds * 100 + 0.5); }

    std::vector<DrawnGlyph> Glyphs() const;
    std::vector<DrawnGlyph> GlyphsNamed(const std::string& name) const;
    // Texts drawn in a text face.
    std::vector<platform::testing::gdi::Primitive> Texts() const;
    platform::testing::gdi::DisplayList Drawn() const;
    void ClearDrawn() const;

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    LaneClef clefs_[2] = {};
    RECT painted_ = {0, 0, kWidth, kHeight};
};

}  // namespace trackview_test
