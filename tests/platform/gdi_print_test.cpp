#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/gdi/internal/printer_dc.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace tg = platform::testing::gdi;

namespace {

std::string PdfInfo(const std::string& path) {
    std::string command = "pdfinfo '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer;
    while (pipe && fgets(buffer.data(), int(buffer.size()), pipe.get())) out += buffer.data();
    return out;
}

void DrawPage(HDC dc, int page) {
    MoveToEx(dc, 600, 600, nullptr);
    LineTo(dc, 3000, 600);
    Rectangle(dc, 600, 800, 1800, 1400);
    LOGFONTW lf{};
    lf.lfHeight = -100;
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
    EXPECT_EQ(tg::DisplayListOf(dc).size(), 6u);
    DeleteDC(dc);

    ASSERT_TRUE(std::filesystem::exists(output));
    std::string pdf = PdfInfo(output);
    size_t pages = pdf.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << pdf;
    EXPECT_EQ(std::atoi(pdf.c_str() + pages + 6), 2) << pdf;
    EXPECT_NE(pdf.find("595.276 x 841.89 pts (A4)"), std::string::npos) << pdf;
    EXPECT_EQ(tg::LastPrintOutput(), output);
}

TEST(GdiPrint, WithoutAnOutputTheDocumentGoesToTheDocumentsFolderUnderASafeName) {
    std::string documents = platform::testing::TestFolderHost() + "/docs";
    const char* previous = std::getenv("XDG_DOCUMENTS_DIR");
    std::string saved = previous ? previous : "";
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    HDC dc = platform::gdi::CreatePrinterDC();
    DOCINFOW info{20, u"Glyphora - a/b:c", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    StartPage(dc);
    EndPage(dc);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_TRUE(std::filesystem::exists(documents + "/Glyphora - a_b_c.pdf"));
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
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);
    std::ifstream in(output);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
    EXPECT_FALSE(std::filesystem::exists(output + ".part"));
    // Pages outside StartPage/EndPage are refused.
    HDC other = platform::gdi::CreatePrinterDC();
    EXPECT_EQ(StartPage(other), SP_ERROR);
    DeleteDC(other);
}
