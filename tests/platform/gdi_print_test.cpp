/*
 * Prints small pages through a printer DC and judges the resulting PDF from outside, by running
 * pdfinfo, pdftotext and pdftoppm on it. A print script sets paper, resolution, margin and output
 * path before the DC is created. Each job then runs StartDocW, StartPage, DrawPage, EndPage and
 * EndDoc, and the finished file is read back as page facts, text or grey pixels. Other cases cover
 * the file name chosen when no path is set, an aborted job, and calls made out of order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/gdi/internal/printer_dc.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace tg = platform::testing::gdi;

namespace {

// A failed popen leaves the pipe null, so the loop is skipped and the result is empty.
std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        out.append(buffer.data(), n);
    return out;
}

// Error output is merged in, so a failing expectation that streams this string shows the tool's
// own message.
std::string PdfInfo(const std::string& path) {
    return Output("pdfinfo '" + path + "' 2>&1");
}

std::string PageText(const std::string& path, int page) {
    std::string n = std::to_string(page);
    // Equal -f and -l limit the text to one page, and "-" sends it to standard output.
    return Output("pdftotext -f " + n + " -l " + n + " '" + path + "' - 2>&1");
}

// One page rendered in grey at `dpi`: rows of bytes, 0 black, 255 white.
struct Grey {
    int width = 0, height = 0;
    std::string pixels;
    // The cast matters where char is signed: white, 255, would otherwise read as -1 and count as
    // dark.
    int At(int x, int y) const { return (unsigned char)pixels[size_t(y) * width + x]; }
};
Grey RenderPage(const std::string& path, int page, int dpi) {
    std::string n = std::to_string(page);
    // Standard error stays out of this capture, because its text would mix with the binary image.
    std::string pgm = Output("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + n + " -l " + n +
                             " '" + path + "'");
    Grey grey;
    int maximum = 0, used = 0;
    // %n is not counted in sscanf's result, so 3 means width, height and maximum were all read;
    // used is then the offset just past the maximum.
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &grey.width, &grey.height, &maximum, &used) < 3)
        return grey;
    // One whitespace byte separates the PGM header from the pixels, hence the + 1.
    grey.pixels = pgm.substr(size_t(used) + 1);
    // Short pixel data gives a width of 0, which the caller's width assertion catches before
    // reading a pixel.
    if (grey.pixels.size() < size_t(grey.width) * grey.height) grey.width = grey.height = 0;
    return grey;
}

// The line, rectangle and text make three drawing calls a page, matching the 6 display list
// entries expected for two pages.
void DrawPage(HDC dc, int page) {
    MoveToEx(dc, 600, 600, nullptr);
    LineTo(dc, 3000, 600);
    Rectangle(dc, 600, 800, 1800, 1400);
    LOGFONTW lf{};
    lf.lfHeight = -100;
    // 15 letters and spaces plus the terminating null.
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Times New Roman", 16);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, 600, 2000, page == 1 ? u"Page one" : u"Page two", 8);
    SelectObject(dc, old);
    DeleteObject(font);
}

}  // namespace

TEST(GdiPrint, TwoPagesMakeATwoPagePdfOnA4) {
    std::string output = platform::testing::TestFolderHost() + "/score.pdf";
    // The 5 mm margin at 600 dpi is 5 / 25.4 * 600 = 118.1, the 118 units expected as offset
    // below.
    tg::SetPrintScript({210.0, 297.0, 600, 5.0, output});
    HDC dc = platform::gdi::CreatePrinterDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 4961);  // 210 mm at 600 dpi
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 7016);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 118);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4961 - 2 * 118);

    DOCINFOW info{20, u"Glyphora - test", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &info), 0);
    for (int page = 1; page <= 2; ++page) {
        EXPECT_GT(StartPage(dc), 0);
        DrawPage(dc, page);
        EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    // Read before DeleteDC, since the list is looked up by the DC.
    EXPECT_EQ(tg::DisplayListOf(dc).size(), 6u);
    DeleteDC(dc);

    ASSERT_TRUE(std::filesystem::exists(output));
    std::string pdf = PdfInfo(output);
    size_t pages = pdf.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << pdf;
    EXPECT_EQ(std::atoi(pdf.c_str() + pages + 6), 2) << pdf;
    EXPECT_NE(pdf.find("595.276 x 841.89 pts (A4)"), std::string::npos) << pdf;
    EXPECT_EQ(tg::LastPrintOutput(), output);

    // What is on the pages: each page's own text, and the drawing where the
    // device units put it (the printable area starts at the 118-unit offset).
    EXPECT_NE(PageText(output, 1).find("Page one"), std::string::npos);
    EXPECT_EQ(PageText(output, 1).find("Page two"), std::string::npos);
    EXPECT_NE(PageText(output, 2).find("Page two"), std::string::npos);
    // 4961 units / 10 gives the width of about 496.
    Grey page = RenderPage(output, 1, 60);  // one pixel per ten device units
    ASSERT_NEAR(page.width, 496, 1);
    auto darkIn = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (page.At(x, y) < 128) return true;
        return false;
    };
    // With the offset, y is (600 + 118) / 10 = 71.8, inside rows 70 to 73; without it the line
    // would fall near row 60 and be missed.
    EXPECT_TRUE(darkIn(150, 152, 70, 74));    // the line from (600,600) to (3000,600)
    EXPECT_TRUE(darkIn(70, 74, 110, 120));    // the rectangle's left edge at x 600
    // (1800 + 118) / 10 = 191.8.
    EXPECT_TRUE(darkIn(189, 194, 110, 120));  // and its right edge at x 1800
    EXPECT_FALSE(darkIn(80, 185, 96, 148));   // its white inside
    EXPECT_FALSE(darkIn(0, 496, 20, 60));     // nothing above the line
}

TEST(GdiPrint, WithoutAnOutputTheDocumentGoesToTheDocumentsFolderUnderASafeName) {
    std::string documents = platform::testing::TestFolderHost() + "/docs";
    const char* previous = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string saved = previous ? previous : "";
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    // Two jobs of one title: the second never overwrites the first.
    std::vector<std::string> written;
    // Different page text in each job shows which one wrote which file.
    for (int page : {1, 2}) {
        HDC dc = platform::gdi::CreatePrinterDC();
        DOCINFOW info{20, u"Glyphora - a/b:c", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &info), 0);
        StartPage(dc);
        DrawPage(dc, page);
        EndPage(dc);
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        written.push_back(tg::LastPrintOutput());
    }
    // Both the slash and the colon of the title become underscores.
    EXPECT_EQ(written[0], documents + "/Glyphora - a_b_c.pdf");
    EXPECT_EQ(written[1], documents + "/Glyphora - a_b_c (2).pdf");
    EXPECT_NE(PageText(written[0], 1).find("Page one"), std::string::npos);
    EXPECT_NE(PageText(written[1], 1).find("Page two"), std::string::npos);
    if (previous)
        setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
}

TEST(GdiPrint, AbortedJobLeavesAnExistingFileAlone) {
    std::string output = platform::testing::TestFolderHost() + "/keep.pdf";
    { std::ofstream(output) << "old"; }
    tg::PrintScript script;
    script.outputPath = output;
    tg::SetPrintScript(script);
    HDC dc = platform::gdi::CreatePrinterDC();
    DOCINFOW info{20, u"x", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);  // one document at a time
    StartPage(dc);
    DrawPage(dc, 1);
    EXPECT_GT(AbortDoc(dc), 0);
    // The abort has already ended the document, so there is none left to end.
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);
    std::ifstream in(output);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
    EXPECT_FALSE(std::filesystem::exists(output + ".part"));
    // Pages outside StartPage/EndPage are refused.
    HDC other = platform::gdi::CreatePrinterDC();
    // This fresh DC has had no StartDocW, so it has no document to hold a page.
    EXPECT_EQ(StartPage(other), SP_ERROR);
    DeleteDC(other);
}
