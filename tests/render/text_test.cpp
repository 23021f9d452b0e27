// Score texts: styles, runs, note symbols, colours, the edit highlight and
// measuring, on display lists with the Liberation faces and the music font.
#include "render/symbols/text.h"

#include <gtest/gtest.h>

#include <string>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/symbols/glyphs.h"
#include "score/render_services.h"

namespace tg = platform::testing::gdi;

namespace {

// Positions in these tests are device pixels: at zoom 1 the score point (10, -40) used throughout
// lands on (20, 80).
class Texts : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::PrepareScorePaint();
        // Emptying the font cache makes a font found in g_textFonts later one that the test itself
        // caused to be made.
        DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    }
    tg::DisplayList Texts_() const {
        tg::DisplayList texts;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            if (p.op == "TextOut") texts.push_back(p);
        return texts;
    }
    // Measures with the cached font, so the expected widths follow the installed face instead of
    // fixed numbers. The font exists only after a text in that style and variant was drawn, so
    // call this after DrawScoreText. Variant 1 is bold, and 2 + 4 is italic and underlined. The
    // old font goes back into the device context for later drawing.
    int Extent(int style, int variant, const std::u16string& text) {
        HGDIOBJ old = SelectObject(canvas.dc, g_textFonts[style][variant]);
        SIZE size{};
        GetTextExtentPoint32W(canvas.dc, text.c_str(), int(text.size()), &size);
        SelectObject(canvas.dc, old);
        return size.cx;
    }
    render_test::Canvas canvas{600, 400};
};

TEST_F(Texts, APlainTextIsOneRunOfItsExtentPlusFour) {
    const int width = DrawScoreText(3, u"Hello", 2, true, false, true, -1, 10, -40);
    const tg::DisplayList texts = Texts_();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(u"Hello", texts[0].text);
    EXPECT_EQ(u"Arial", texts[0].font.face);
    EXPECT_EQ(-35, texts[0].font.height);  // 14 points x 1.25 x 2
    EXPECT_EQ(g_colourTable[3], texts[0].textColour);
    EXPECT_EQ(20.0, texts[0].points[0].first);
    EXPECT_EQ(80.0, texts[0].points[0].second);
    // The returned width is in device pixels and holds 4 more than the measured extent of the run.
    EXPECT_EQ(Extent(2, 0, u"Hello") + 4, width);
    EXPECT_GT(width, 4);
}

TEST_F(Texts, SwitchesMakeRunsThatFollowEachOther) {
    // The literals are split because a hex escape takes in every hex digit that follows: "\x0Dcd"
    // would be read as one character. Code 0x0D starts bold and 0x0E ends it; neither is drawn,
    // but each cuts the text into a new run.
    const std::u16string text =
        u"ab\x0D"
        u"cd\x0E"
        u"ef";
    const int width = DrawScoreText(3, text.c_str(), 2, true, false, true, -1, 10, -40);
    const tg::DisplayList texts = Texts_();
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(u"ab", texts[0].text);
    EXPECT_EQ(u"cd", texts[1].text);
    EXPECT_EQ(u"ef", texts[2].text);
    EXPECT_EQ(400, texts[0].font.weight);
    EXPECT_EQ(700, texts[1].font.weight);
    EXPECT_EQ(400, texts[2].font.weight);
    // Each run adds its own 4 pixels, so three runs come out 12 wider than the plain extents, and
    // every later run starts that much further right.
    const int ab = Extent(2, 0, u"ab") + 4, cd = Extent(2, 1, u"cd") + 4,
              ef = Extent(2, 0, u"ef") + 4;
    EXPECT_NEAR(20 + ab, texts[1].points[0].first, 1.0);
    EXPECT_NEAR(20 + ab + cd, texts[2].points[0].first, 1.0);
    EXPECT_EQ(ab + cd + ef, width);

    tg::ClearDisplayList(canvas.dc);
    // 0x0F starts italic and 0x11 adds underlining, so "i" and "u" need two different font
    // variants. 0x10 and 0x12 stand together before "p" and end both styles, and as no text lies
    // between them they make no run of their own.
    DrawScoreText(3,
                  u"\x0F"
                  u"i\x11"
                  u"u\x10\x12"
                  u"p",
                  2, true, false, true, -1, 10, -40);
    const tg::DisplayList styled = Texts_();
    ASSERT_EQ(3u, styled.size());
    EXPECT_TRUE(styled[0].font.italic);
    EXPECT_TRUE(styled[1].font.italic);
    EXPECT_FALSE(styled[2].font.italic);
    EXPECT_NE(nullptr, g_textFonts[2][2 + 4]);  // italic underlined variant cached
}

TEST_F(Texts, NoteSymbolsComeFromTheMusicFontAndAdvanceTheText) {
    // The symbol code 0x04 interrupts the text, so the letters on either side become separate runs
    // in the text face with a music glyph between them.
    const int width = DrawScoreText(3,
                                    u"a\x04"
                                    u"b",
                                    2, true, false, true, -1, 10, -40);
    const tg::DisplayList texts = Texts_();
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(u"a", texts[0].text);
    EXPECT_EQ(std::u16string(1, char16_t(0x41)), texts[1].text);  // "chead"
    EXPECT_EQ(u"Glyphora Extra", texts[1].font.face);
    EXPECT_EQ(u"b", texts[2].text);
    const int a = Extent(2, 0, u"a") + 4;
    EXPECT_NEAR(20 + a + 2, texts[1].points[0].first, 1.0);   // x + 1
    EXPECT_NEAR(20 + a + 20, texts[2].points[0].first, 1.0);  // 10 units on
    // The symbol counts 9 units in the returned width although the next run starts 10 units on. At
    // 2 pixels a unit that is 18 against 20, so the width is not simply the end position of the
    // last run.
    EXPECT_EQ(a + 9 * 2 + Extent(2, 0, u"b") + 4, width);

    // Symbols only: a dotted half note.
    tg::ClearDisplayList(canvas.dc);
    // Two symbols of 9 units at 2 pixels each make 36. The 4 extra pixels belong to text runs, and
    // there is none here.
    EXPECT_EQ(2 * 9 * 2, DrawScoreText(3, u"\x05\x07", 2, true, false, true, -1, 10, -40));
    int stems = 0;
    for (const auto& p : tg::DisplayListOf(canvas.dc)) stems += p.op == "LineTo";
    EXPECT_EQ(1, stems);
    EXPECT_EQ(1u, Texts_().size());  // the half head; the dot is a square at zoom 1

    tg::ClearDisplayList(canvas.dc);
    // Codes 1 to 3 each draw the head 0x41 followed by a second glyph of their own, while code 6
    // is the single glyph 0x45, which makes seven glyphs from four codes.
    DrawScoreText(3, u"\x01\x02\x03\x06", 2, true, false, true, -1, 10, -40);
    std::u16string glyphs;
    for (const auto& p : Texts_()) glyphs += p.text;
    EXPECT_EQ((std::u16string{0x41, 0x66, 0x41, 0x64, 0x41, 0x62, 0x45}), glyphs);
}

// The heads of the note symbols are as large as a staff's note heads: the
// symbol's stem stands at x + 9, the right side of a full-size head, and the
// text moves on by 10; a smaller head leaves the stem standing apart.
TEST_F(Texts, NoteSymbolHeadsAreFullSize) {
    const struct {
        const char16_t* text;
        const char* glyph;
    } cases[] = {{u"\x04", "chead"}, {u"\x05", "mhead"}, {u"\x06", "sbhead"}, {u"\x01", "chead"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glyph);
        tg::ClearDisplayList(canvas.dc);
        // The glyph drawn by itself is the yardstick: the head inside a text must match it in
        // character and font height.
        DrawGlyphByName(c.glyph, 0, 10, 0, -40);
        const tg::DisplayList alone = Texts_();
        ASSERT_EQ(1u, alone.size());
        tg::ClearDisplayList(canvas.dc);
        DrawScoreText(3, c.text, 2, true, false, true, -1, 10, -40);
        const tg::DisplayList symbol = Texts_();
        ASSERT_FALSE(symbol.empty());
        // A symbol such as 0x01 draws further glyphs after its head, so only the first one is
        // compared.
        EXPECT_EQ(alone[0].text, symbol[0].text);
        EXPECT_EQ(alone[0].font.height, symbol[0].font.height);
    }
}

// Note symbols take the colour of the glyph records, not the text's: the
// selection's, else black unless unhighlighted music is shaded.
TEST_F(Texts, NoteSymbolsFollowTheGlyphColourRecords) {
    // Colour 56 passes through to the symbol even when shading is on. Text colour 11 does not: its
    // symbol turns 7. Shading changes a 7 to 3, but Performance Mode cancels that.
    const struct {
        int textColour;
        bool shaded, performance;
        int glyphColour;
    } cases[] = {
        {56, false, false, 56}, {56, true, false, 56}, {11, false, false, 7},
        {7, false, false, 7},   {7, true, false, 3},   {7, true, true, 7},
    };
    for (const auto& c : cases) {
        g_shadeUnhighlighted = c.shaded;
        g_performanceMode = c.performance;
        tg::ClearDisplayList(canvas.dc);
        DrawScoreText(c.textColour, u"a\x04", 2, true, false, true, -1, 10, -40);
        const tg::DisplayList texts = Texts_();
        ASSERT_EQ(2u, texts.size());
        // The letters keep the colour that was asked for in every case, so a mismatch here points
        // at the text and one below at the symbol.
        EXPECT_EQ(g_colourTable[c.textColour], texts[0].textColour) << c.textColour;
        EXPECT_EQ(g_colourTable[c.glyphColour], texts[1].textColour)
            << c.textColour << " shaded " << c.shaded << " performance " << c.performance;
    }
    g_shadeUnhighlighted = 0;
    g_performanceMode = 0;
}

TEST_F(Texts, TildeShadesTheRestOnScreenAndEndsThePrintedText) {
    // The tilde is a switch and is not drawn: "word" keeps colour 7 and "more" becomes a second
    // run in colour 3.
    DrawScoreText(7, u"word~more", 2, true, false, true, -1, 10, -40);
    tg::DisplayList texts = Texts_();
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(g_colourTable[7], texts[0].textColour);
    EXPECT_EQ(u"more", texts[1].text);
    EXPECT_EQ(g_colourTable[3], texts[1].textColour);

    tg::ClearDisplayList(canvas.dc);
    // On screen the code 0x08 marks what follows it with colour 11.
    DrawScoreText(7, u"x\x08y", 2, true, false, true, -1, 10, -40);
    EXPECT_EQ(g_colourTable[11], Texts_()[1].textColour);

    tg::ClearDisplayList(canvas.dc);
    g_printing = 1;
    // The cached fonts were made for the screen, so they are dropped after the change to printing.
    DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    // Printing stops at the tilde, so "x" and "y" are the only runs. 0x08 still separates them but
    // no longer changes the colour.
    DrawScoreText(56, u"x\x08y~more", 2, true, false, true, -1, 10, -40);
    texts = Texts_();
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(u"y", texts[1].text);
    EXPECT_EQ(g_colourTable[7], texts[1].textColour);  // 56 prints black, no marking
}

TEST_F(Texts, TheEditHighlightOnlyForTheTextBeingEdited) {
    // The selection is half open: 1 to 3 covers the characters 1 and 2, "bc" in "abcd".
    g_textEditObject = 5;
    g_textEditSelStart = 1;
    g_textEditSelEnd = 3;
    // Only rectangles filled with colour 15 count as the highlight, so other boxes cannot disturb
    // the result.
    auto boxes = [&] {
        int count = 0;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            count += p.op == "Rectangle" && p.brush.colour == g_colourTable[15];
        return count;
    };
    // The seventh argument is the object that owns the text, and the highlight needs it to equal
    // g_textEditObject. The other tests pass -1 for a text that belongs to none.
    DrawScoreText(3, u"abcd", 2, true, false, true, 5, 10, -40);
    EXPECT_EQ(1, boxes());
    tg::DisplayList texts = Texts_();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(u"a", texts[0].text);
    EXPECT_EQ(u"bc", texts[1].text);
    // The text being edited is drawn in colour 7 although the call asks for 3.
    EXPECT_EQ(g_colourTable[7], texts[0].textColour);
    EXPECT_EQ(u"bc", texts[2].text);  // drawn again over the box
    EXPECT_EQ(u"d", texts.back().text);

    tg::ClearDisplayList(canvas.dc);
    // Object 4 is not the one being edited, so the text keeps its colour 3 and gets no box,
    // although the selection is still set.
    DrawScoreText(3, u"abcd", 2, true, false, true, 4, 10, -40);
    EXPECT_EQ(0, boxes());
    EXPECT_EQ(g_colourTable[3], Texts_()[0].textColour);

    g_textEditSelStart = 2;  // a selection reaching past the end is cut
    // With 2 to 99 on four characters only "cd" is left to highlight, and it must still give one
    // box.
    g_textEditSelEnd = 99;
    tg::ClearDisplayList(canvas.dc);
    DrawScoreText(3, u"abcd", 2, true, false, true, 5, 10, -40);
    EXPECT_EQ(1, boxes());

    g_performanceMode = 1;
    tg::ClearDisplayList(canvas.dc);
    DrawScoreText(3, u"abcd", 2, true, false, true, 5, 10, -40);
    EXPECT_EQ(0, boxes());
    // Performance Mode goes off again so that the next check shows printing alone suppressing the
    // box.
    g_performanceMode = 0;
    g_printing = 1;
    tg::ClearDisplayList(canvas.dc);
    DrawScoreText(3, u"abcd", 2, true, false, true, 5, 10, -40);
    EXPECT_EQ(0, boxes());
}

TEST_F(Texts, NothingWhileMeasuringOnly) {
    g_measureOnly = 1;
    // The returned width is 0 as well, so neither call gives a usable size in this state.
    // MeasureTextInFont is the routine that measures.
    EXPECT_EQ(0, DrawScoreText(3, u"abc", 2, true, false, true, -1, 10, -40));
    EXPECT_EQ(0, DrawStyledTextRun(2, false, false, false, true, false, true, 10, -40, u"abc", 3));
    EXPECT_TRUE(tg::DisplayListOf(canvas.dc).empty());
}

TEST_F(Texts, RightAlignedRunsEndAtTheirX) {
    const int width =
        DrawStyledTextRun(2, false, false, false, true, true, true, 100, -40, u"abc", 3);
    const tg::DisplayList texts = Texts_();
    ASSERT_EQ(1u, texts.size());
    // The 4 extra pixels lie outside the text. With x = 100 at device 200 the text has to start at
    // 200 minus its bare extent, so that its last character ends exactly at x.
    EXPECT_NEAR(200 - (width - 4), texts[0].points[0].first, 1.0);
}

TEST(TextStyles, FacesSizesAndWeights) {
    struct Case {
        int style;
        const char16_t* face;
        int points, bits;
    };
    // Styles with the same face and size can differ in the bits alone, as 4, 7 and 10 do. The
    // numbers 40 and -1 name no style: the face stays as it was, while points and bits are set to
    // 0.
    const Case cases[] = {
        {0, u"Arial", 10, 1},
        {1, u"Times New Roman", 12, 1},
        {2, u"Arial", 14, 0},
        {4, u"Arial", 20, 0},
        {7, u"Arial", 20, 1},
        {10, u"Arial", 20, 2},
        {11, u"Arial", 14, 3},
        {14, u"Times New Roman", 12, 0},
        {16, u"Times New Roman", 20, 0},
        {17, u"Times New Roman", 12, 1},
        {19, u"Times New Roman", 20, 1},
        {20, u"Times New Roman", 14, 2},
        {23, u"Times New Roman", 12, 3},
        {24, u"Times New Roman", 14, 3},
        {25, u"Times New Roman", 16, 3},
        {26, u"Times New Roman", 18, 3},
        {27, u"MS Sans Serif", 10, 0},
        {30, u"Arial", 15, 0},
        {32, u"Times New Roman", 9, 0},
        {40, u"Before", 0, 0},
        {-1, u"Before", 0, 0},
    };
    for (const Case& c : cases) {
        // The starting values are none of the expected results, so an output that was not written
        // is told apart from one set to 0.
        WCHAR face[LF_FACESIZE] = u"Before";
        int points = -1, width = -1, bits = -1;
        SelectTextFont(c.style, face, &points, &width, &bits);
        EXPECT_EQ(std::u16string(c.face), std::u16string(face)) << c.style;
        EXPECT_EQ(c.points, points) << c.style;
        EXPECT_EQ(0, width) << c.style;
        EXPECT_EQ(c.bits, bits) << c.style;
    }
    // Each pair is an item code and its expected style. Codes 1, 12 and 99 all give 32, which is
    // Times New Roman at 9 points in the table above.
    const std::pair<int, int> items[] = {{0, 2},   {4, 19},  {5, 16},  {6, 14},  {7, 14},
                                         {22, 14}, {14, 17}, {21, 23}, {23, 18}, {24, 20},
                                         {25, 15}, {1, 32},  {12, 32}, {99, 32}};
    for (const auto& [code, style] : items) EXPECT_EQ(style, TextStyleForItem(code)) << code;
}

TEST(MeasureText, TheSameTextMeasuresTheSameBeforeAndAfterAPagePaint) {
    // A fractional zoom makes differences between fonts of nearly equal size more likely to show
    // than zoom 1 would.
    g_scoreZoom = 1.33;
    SIZE before{-1, -1};
    MeasureTextInFont(u"Allegro", 14, &before);
    EXPECT_GT(before.cx, 0);
    EXPECT_GT(before.cy, 0);

    // A page paint empties the cache and draws with the score's fonts.
    render_test::Canvas canvas;
    // The text is measured in three states: before drawing, with the score's fonts in the cache,
    // and after the cache is emptied once more. Equal results mean that a layout does not depend
    // on when it was measured.
    DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    DrawScoreText(3, u"Allegro", 14, true, false, true, -1, 10, -40);
    SIZE after{};
    MeasureTextInFont(u"Allegro", 14, &after);
    EXPECT_EQ(before.cx, after.cx);
    EXPECT_EQ(before.cy, after.cy);
    DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    MeasureTextInFont(u"Allegro", 14, &after);
    EXPECT_EQ(before.cx, after.cx);

    // Style 70 does not exist. The size starts at 5 by 5 to show that both fields are set to 0
    // rather than left alone.
    SIZE none{5, 5};
    MeasureTextInFont(u"x", 70, &none);
    EXPECT_EQ(0, none.cx);
    EXPECT_EQ(0, none.cy);
}

}  // namespace
