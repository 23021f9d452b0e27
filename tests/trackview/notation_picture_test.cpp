// A two-staff notation lane drawn headless into a 32-bit DIB section, as the
// lane pane draws it: the staff header (brace, clefs, key, time signature)
// and the strip with a clef change, beams, a tuplet, ties, accidentals and
// rests, compared with a reference picture.  Text rasterising may move glyph
// edges by a pixel, so a few pixels may differ; a layout or colour fault
// changes many.  MELVANTA_UPDATE_GOLDEN=1 rewrites the reference (look at it
// before committing); a failing comparison leaves "<name>.actual.png"
// beside the test binary.
#include <gtest/gtest.h>

#include "model/globals.h"
#include "model/note_order.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "support/picture.h"
#include "trackview/lane_drawing.h"
#include "trackview/notation_strip_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {
namespace {

class NotationPicture : public NotationStripTest {
protected:
    void SetUp() override {
        NotationStripTest::SetUp();
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ASSERT_EQ(Ok, GdiplusStartup(&token_, &input, nullptr));
        g_drawAlpha = 255;
        g_translucentDrawing = 0;
        // The program installs the music font at start-up; so does the test,
        // whatever an earlier test of the run tried.
        g_fontInstallTried = 0;
        HFONT font = Font_Create(dc_, u"Glyphora Extra", 100, 0, 0, false, false);
        ASSERT_NE(font, nullptr);
        DeleteObject(font);
    }
    void TearDown() override {
        GdiplusShutdown(token_);
        NotationStripTest::TearDown();
    }
    ULONG_PTR token_ = 0;
};

TEST_F(NotationPicture, TwoStaffStripWithItsHeader) {
    g_trackLabelWidth = 120;  // room for the header left of the time area
    const int32_t originX = TimeOriginX();
    const uint32_t track = AddNotationTrack(u"Piano", 3, 2);
    TrackRecord& record = g_tracks[track];
    record.keySignature = 2;  // D major
    record.timeSigNumerator = 3;
    record.timeSigDenominator = 4;
    for (int b = 0; b < 3; ++b) record.barEnd[b] = 1.5f * (b + 1);
    g_currentTrack = static_cast<int32_t>(track);

    // Upper staff, bar 0: four beamed eighths with an F natural and C sharp,
    // then a quarter tied over the bar line into a half.
    const uint8_t eighths[4] = {74, 77, 73, 76};
    const uint32_t beams[4] = {1, 2, 2, 3};
    for (int i = 0; i < 4; ++i)
        AddVoiceNote(track, 0.25f * i, 0.25f * (i + 1), eighths[i], 0, {Value(4, 0, beams[i])});
    AddVoiceNote(track, 1.0f, 2.5f, 81, 0, {Value(5, 0), Value(6, 1)});
    // Bar 2: a triplet of eighths and a half.
    for (int i = 0; i < 3; ++i)
        AddVoiceNote(track, 3.0f + i / 6.0f, 3.0f + (i + 1) / 6.0f, 78 - 2 * i, 0,
                     {TupletValue(4, 2, 3, 2, i == 0 ? 0 : (i == 2 ? 2 : 1),
                                  i == 0 ? 1 : (i == 2 ? 3 : 2))});
    AddVoiceNote(track, 3.5f, 4.5f, 74, 0, {Value(6, 2)});
    // Lower staff: low notes that turn the clef to bass mid-strip, a dotted
    // half and a rest before the last note.
    AddVoiceNote(track, 0.0f, 1.5f, 62, 0, {Value(6, 0, 0, 1)}, {}, 1);
    AddVoiceNote(track, 1.5f, 3.0f, 43, 0, {Value(6, 1, 0, 1)}, {}, 1);
    AddVoiceNote(track, 3.5f, 4.5f, 38, 0, {Value(6, 2)}, {Value(5, 2)}, 1);
    SortNotesByTime(record.noteLists[0].notes, record.noteLists[0].count, FALSE);

    Graphics surface;
    ASSERT_EQ(Ok, GdipCreateFromHDC(dc_, &surface.nativeGraphics));
    uint32_t capacity = 0;
    StripEntry* table = BuildLaneNoteTable(&capacity);
    const InstrumentClefRecord instrument = {{2, 8}, {}, {0, 0}, {}, 2};
    DrawNotationStrip(static_cast<int32_t>(track), originX, kWidth, kY, RGB(0, 0, 0), clefs_,
                      instrument, 0, originX, painted_, static_cast<int32_t>(track), table,
                      capacity, &surface, 4.5, 0.0, 7.0);
    DrawNotationLaneLabel(static_cast<int32_t>(track), kY, RGB(0, 0, 0), clefs_, painted_,
                          &surface);
    delete[] table;
    GdipDeleteGraphics(surface.nativeGraphics);

    // What the picture must show, checked on the display list before the
    // picture itself.
    // Both staves begin in treble; the lower one turns to bass.
    EXPECT_EQ(GlyphsNamed("tclef").size(), 2u);
    EXPECT_FALSE(GlyphsNamed("bclef").empty());
    EXPECT_EQ(GlyphsNamed("sharp").size(), 2u + 2u);  // the keys; C sharp is in the key
    EXPECT_EQ(GlyphsNamed("natural").size(), 1u);     // F natural
    EXPECT_EQ(GlyphsNamed("ts3").size(), 2u);
    int tupletNumbers = 0;
    for (const auto& text : Texts())
        if (text.text == u"3") ++tupletNumbers;
    EXPECT_EQ(tupletNumbers, 1);

    test_support::ExpectPictureMatchesGolden(
        test_support::GoldenPictureBeside(__FILE__, "notation_lane"), "notation_lane",
        [this](const std::string& path) {
            return test_support::WritePixelsPng(bits_, kWidth, kHeight, true, path);
        });
}

}  // namespace
}  // namespace trackview_test
