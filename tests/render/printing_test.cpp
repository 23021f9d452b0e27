// Printing the score to the platform's PDF printer: the range, the job's
// name, progress and Escape, printer failures, what is put back afterwards,
// and the page geometry on several printers.
#include "render/printing/printing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/resources/dialogs.h"
#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/score_view_state.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/str.h"

namespace tg = platform::testing::gdi;
namespace pt = platform::testing;
namespace fs = std::filesystem;
using score_test::ScoreStreamBuilder;

namespace {

// Pages of a PDF file: the page objects cairo writes.
int PdfPages(const std::string& path) {
    // A file that cannot be opened leaves the text empty, so the search below finds nothing and
    // the count is 0.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    int pages = 0;
    // The search text is also the start of "/Type /Pages", the node that groups the pages, so the
    // 12-character comparison leaves such hits out. Three pages under one group give four hits and
    // a count of 3.
    for (size_t at = text.find("/Type /Page"); at != std::string::npos;
         at = text.find("/Type /Page", at + 1))
        pages += text.compare(at, 12, "/Type /Pages") != 0;
    return pages;
}

// Gives the tests a three-page score and a private documents folder. The globals start at
// recognisable values (zoom 1.33, page 1, progress -1), so ExpectStateRestored can tell a restored
// value from a default, and a progress figure must come from the job itself.
class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::PrepareScorePaint();
        RegisterStringTable();
        RegisterDialogTemplates();
        score_test::ClearModel();
        documents_ = shared_.root() + "/Documents";
        fs::create_directories(documents_);
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // The flag keeps "unset" apart from "set to empty", so TearDown can put back exactly what
        // was there.
        const char* previous = std::getenv("XDG_DOCUMENTS_DIR");
        savedDocuments_ = previous ? previous : "";
        hadDocuments_ = previous != nullptr;
        setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);

        // Three pages of one staff.
        ScoreStreamBuilder staff, texts;
        // Both streams get a page end in every round, so the text stream and the staff stream
        // agree on three pages, as the count asserted below requires.
        for (int page = 0; page < 3; ++page) {
            staff.note(7).bar().endSystem().page();
            texts.page();
        }
        staff.endScore();
        texts.endScore();
        score_test::SetStream(0, texts.bytes());
        score_test::SetStream(1, staff.bytes());
        // Seven characters are the six letters of the name and its terminating zero.
        std::copy_n(u"Violin", 7, g_staffNames[1]);
        // The count includes slot 0, which holds the page texts, so one staff makes 2.
        g_staffCount = 2;
        ASSERT_TRUE(CountScorePages());
        ASSERT_EQ(g_pageCount, 3);
        g_currentPage = 1;
        // Page sizes are in tenths of a millimetre: 2100 by 2970 is A4. The geometry test relies
        // on this when it reckons 254 units to the inch.
        g_pageWidth = 2100;
        g_pageHeight = 2970;
        g_staffSpace = 70;
        Text_Copy(g_scorePath, MAX_PATH, u"Z:\\scores\\Song.opt");
        Text_Copy(g_scoreNames[0], MAX_PATH, u"Song");
        g_documentTitle[0] = 0;
        g_scoreZoom = 1.33;
        g_printing = 0;
        g_progressPercent = -1;
        g_hMenuScore = CreateMenu();
        // Save starts greyed so that the cancelled-dialog test can see the menu update enable it.
        AppendMenuW(g_hMenuScore, MF_STRING | MF_GRAYED, 42002, u"Save");
    }
    // The base state is put back whatever the test did: Escape is released and a progress window
    // still open is closed before the model is cleared, so the next job does not start with a key
    // held down.
    void TearDown() override {
        if (hadDocuments_)
            setenv("XDG_DOCUMENTS_DIR", savedDocuments_.c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
        DestroyMenu(g_hMenuScore);
        g_hMenuScore = nullptr;
        pt::KeyUp(VK_ESCAPE);
        CloseProgress();
        score_test::ClearModel();
        g_scoreZoom = 1;
        g_printing = 0;
    }

    // The pages of the PDF the last job wrote, 0 when none was written.
    int PrintedPages() const {
        const std::string out = tg::LastPrintOutput();
        return out.empty() || !fs::exists(out) ? 0 : PdfPages(out);
    }
    // Directory order is unspecified. The tests compare the result with an empty list or a single
    // name, so no sorting is needed; a test expecting several files would have to sort first.
    std::vector<std::string> Documents() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents_))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // A screen paint after the job draws the page as usual.
    void ExpectScreenPaintsNormally() {
        // The canvas is new and its display list starts empty, so an entry found afterwards can
        // only come from this paint.
        render_test::Canvas canvas(300, 300);
        RECT area{0, 0, 299, 299};
        PaintScorePage(1, 1, canvas.dc, &area, false);
        EXPECT_FALSE(tg::DisplayListOf(canvas.dc).empty());
    }
    // The expected zoom and page are the ones SetUp chose, so a test that changes them before
    // printing cannot use this check as it stands.
    void ExpectStateRestored() {
        EXPECT_EQ(g_printing, 0);
        EXPECT_DOUBLE_EQ(g_scoreZoom, 1.33);
        EXPECT_EQ(g_currentPage, 1);
        EXPECT_EQ(g_viewRowCount, 0) << "the view rows are rebuilt";
        EXPECT_EQ(g_hwndProgress, nullptr);
    }

    // The temporary folder is declared first because the documents folder lies inside it.
    test_signals::TempSharedFolder shared_;
    std::string documents_, savedDocuments_;
    bool hadDocuments_ = false;
};

// The answer asks for pages 2 to 9 of three. The end is cut to 3, which leaves pages 2 and 3, and
// progress reaches 100 because it is measured against those two pages and not the eight asked for.
TEST_F(Printing, ARangeBeyondTheScorePrintsItsLastPagesAndPutsEverythingBack) {
    pt::AnswerPrintDialog({true, 2, 9});
    EXPECT_TRUE(PrintScore());
    EXPECT_EQ(PrintedPages(), 2);
    EXPECT_EQ(g_progressPercent, 100);
    EXPECT_EQ(Documents(), std::vector<std::string>{"Song.pdf"});
    ExpectStateRestored();
    ExpectScreenPaintsNormally();

    // The dialog must have been offered the true range, 1 to 3, before the answer was applied. The
    // flags are compared as a whole, so an added flag fails the test too.
    const auto dialogs = pt::PrintDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].flags, static_cast<DWORD>(PD_RETURNDC | PD_NOSELECTION));
    EXPECT_EQ(dialogs[0].fromPage, 1);
    EXPECT_EQ(dialogs[0].toPage, 3);
    EXPECT_EQ(dialogs[0].minPage, 1);
    EXPECT_EQ(dialogs[0].maxPage, 3);
}

// Escape is already down when the job starts, yet page 2 is still sent before the job stops. One
// page of the two in the cut range gives 50 percent, and PrintScore still returns true: stopping
// by key does not count as a failure.
TEST_F(Printing, EscapeStopsAfterThePageInHand) {
    HWND window = render_test::CreatePlainWindow(50, 50);
    SetFocus(window);
    pt::KeyDown(VK_ESCAPE);
    pt::AnswerPrintDialog({true, 2, 9});
    EXPECT_TRUE(PrintScore());
    pt::KeyUp(VK_ESCAPE);
    EXPECT_EQ(PrintedPages(), 1) << "the page sent is printed";
    EXPECT_EQ(g_progressPercent, 50) << "one of the two pages asked for";
    ExpectStateRestored();
    DestroyWindow(window);
}

// PrintScore returns false here without having made a file, but the grey bit of Save must be gone,
// so the menu update cannot depend on a job having run.
TEST_F(Printing, ACancelledDialogPrintsNothingButUpdatesTheMenus) {
    pt::AnswerPrintDialog({false});
    EXPECT_FALSE(PrintScore());
    EXPECT_TRUE(tg::LastPrintOutput().empty());
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(GetMenuState(g_hMenuScore, 42002, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(g_printing, 0);
    EXPECT_DOUBLE_EQ(g_scoreZoom, 1.33);
}

// A layout paint asked for before the job still runs after it, and does not
// blank the first printed page.
TEST_F(Printing, APendingLayoutPaintWaitsForTheJob) {
    // With this flag set a paint only measures. The job has to set it aside while it prints and
    // put it back, which is why it is expected to be 1 again afterwards.
    g_measureOnly = 1;
    pt::AnswerPrintDialog({true, 1, 1});
    EXPECT_TRUE(PrintScore());
    EXPECT_EQ(g_measureOnly, 1);
    g_measureOnly = 0;
    // An embedded font in the PDF serves as the sign that glyphs were drawn, since a page that was
    // merely measured would not need one.
    std::ifstream in(tg::LastPrintOutput(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str().find("FontFile"), std::string::npos) << "the page has its music";
}

// The job's name is the PDF's: the score's name as its window shows it,
// else the project's the score was made from; never an older score's path.
TEST_F(Printing, TheJobTakesTheNameOfTheScoreOrItsProject) {
    // The rows go down the order of choice: the score's name wins over the project title, a full
    // path is reduced to its file name without extension, the title serves when the name is empty,
    // and "Output" when both are.
    const struct {
        const char16_t* scoreName;
        const char16_t* projectTitle;
        const char* document;
    } cases[] = {
        {u"Waltz", u"Sketches", "Waltz.pdf"},
        {u"Z:\\a\\b\\Waltz.opt", u"", "Waltz.pdf"},
        {u"", u"melody", "melody.pdf"},
        {u"", u"", "Output.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // The folder is emptied in each round, so the list compared below holds the file of this
        // row alone.
        fs::remove_all(documents_);
        fs::create_directories(documents_);
        // A path from another score is planted as a trap: a job named from it would produce
        // Earlier.pdf.
        Text_Copy(g_scorePath, MAX_PATH, u"Z:\\old\\Earlier.opt");
        Text_Copy(g_scoreNames[0], MAX_PATH, c.scoreName);
        Text_Copy(g_documentTitle, MAX_PATH, c.projectTitle);
        pt::AnswerPrintDialog({true, 1, 1});
        EXPECT_TRUE(PrintScore());
        EXPECT_EQ(Documents(), std::vector<std::string>{c.document});
    }
}

// Save As PDF: every page into the chosen file, no print dialog.
TEST_F(Printing, AnOutputPathPrintsEveryPageThereWithoutAsking) {
    // The target lies beside the documents folder, not in it, so a file written to the default
    // place would show up in Documents().
    const std::string target = shared_.root() + "/chosen.pdf";
    EXPECT_TRUE(PrintScore(test_signals::SystemPath(target).c_str()));
    EXPECT_TRUE(pt::PrintDialogs().empty());
    EXPECT_EQ(tg::LastPrintOutput(), target);
    EXPECT_EQ(PrintedPages(), 3);
    EXPECT_TRUE(Documents().empty()) << "nothing goes to the printer's folder";
    ExpectStateRestored();
}

// The first page succeeds and the second StartPage fails, so the job is aborted with a page
// already sent. That partial file must not remain, and the screen state must be put back on this
// path as on the successful one.
TEST_F(Printing, APrinterFailureStopsTheJobAndSaysSo) {
    tg::PrintScript script;
    script.startPageFailsAt = 2;
    tg::SetPrintScript(script);
    pt::AnswerPrintDialog({true, 1, 3});
    EXPECT_FALSE(PrintScore());
    EXPECT_TRUE(Documents().empty()) << "an aborted job leaves no document";
    EXPECT_TRUE(tg::LastPrintOutput().empty());
    bool told = false;
    // The boxes are searched for a part of the message, so its surrounding words and other boxes
    // do not matter.
    for (const auto& box : pt::MessageBoxes())
        told |= box.text.find(u"problem printing the score") != std::u16string::npos;
    EXPECT_TRUE(told);
    ExpectStateRestored();
    ExpectScreenPaintsNormally();
}

TEST_F(Printing, AFailingPagePaintLeavesScreenPaintingNormal) {
    // A selection of the music font left open makes every glyph of the page
    // painter throw.
    g_fontSelected = 1;
    pt::AnswerPrintDialog({true, 1, 2});
    PrintScore();
    // Cleared before the checks, because the screen paint they make draws glyphs too and would
    // throw for the same reason.
    g_fontSelected = 0;
    ExpectStateRestored();
    ExpectScreenPaintsNormally();
}

// The geometry on the printer the print dialog hands out: A4 and Letter, 300
// and 600 dpi, with and without an unprintable edge.
TEST_F(Printing, ThePageFitsThePaperCentredAndNeverEnlarged) {
    // Letter is 279.4 mm high and the last printer's paper just 210 mm, both less than the 297 mm
    // page, so these rows force the page to shrink; the A4 rows have to fit it into the printable
    // area.
    const struct {
        double widthMm, heightMm;
        int dpi;
        double marginMm;
    } printers[] = {
        {210, 297, 300, 5},        {210, 297, 600, 5}, {215.9, 279.4, 300, 0},
        {215.9, 279.4, 600, 6.35}, {297, 210, 300, 5},
    };
    for (const auto& p : printers) {
        SCOPED_TRACE(testing::Message() << p.widthMm << "x" << p.heightMm << " mm at " << p.dpi
                                        << " dpi, edge " << p.marginMm);
        tg::PrintScript script;
        script.paperWidthMm = p.widthMm;
        script.paperHeightMm = p.heightMm;
        script.dpi = p.dpi;
        script.marginMm = p.marginMm;
        tg::SetPrintScript(script);
        pt::AnswerPrintDialog({true, 1, 1});
        PRINTDLGW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.Flags = PD_RETURNDC;
        ASSERT_TRUE(PrintDlgW(&dialog));
        // Both calls run while printing is on, so the scale factor belongs to the same mode as the
        // extents it is divided into below.
        g_printing = 1;
        const PrinterGeometry g = PrinterPageGeometry(dialog.hDC);
        const double scale = DeviceScaleFactor();
        g_printing = 0;
        const double PW = GetDeviceCaps(dialog.hDC, PHYSICALWIDTH);
        const double HR = GetDeviceCaps(dialog.hDC, HORZRES);
        const double VR = GetDeviceCaps(dialog.hDC, VERTRES);
        const double OX = GetDeviceCaps(dialog.hDC, PHYSICALOFFSETX);
        // With PD_RETURNDC the caller owns the printer DC. It is deleted only after its
        // measurements have been read.
        DeleteDC(dialog.hDC);

        // The staff space of 70 page units maps to 24 score units, which gives the factor 24 / 70
        // from page to score units.
        EXPECT_DOUBLE_EQ(g_pageUnitFactorX, 24.0 / 70);
        EXPECT_LE(g.viewportExtent.cx, HR);
        EXPECT_LE(g.viewportExtent.cy, VR);
        // Isotropic: one score unit is as wide as it is high.
        const double pixelsX = g.viewportExtent.cx / (g.windowExtent.cx / scale);
        // Pixels per score unit: the window extent is divided by the screen scale first, then
        // compared with the viewport's pixels.
        const double pixelsY = g.viewportExtent.cy / (g.windowExtent.cy / scale);
        EXPECT_NEAR(pixelsX / pixelsY, 1.0, 0.01);
        // A score unit is 70 / 24 tenths of a millimetre, so life size at 300 dpi is 300 / 254 *
        // 70 / 24, about 3.44 pixels per unit.
        EXPECT_LE(pixelsX, p.dpi / 254.0 * 70 / 24 + 1e-9) << "never larger than life";
        // The whole page, margins included, is centred on the paper.
        const double s = 24.0 / 70;
        // Device coordinates start at the printable edge, so the physical offset is added to
        // measure from the edge of the paper.
        const double pageLeft = OX + g.shift.x * pixelsX;
        // 2100 page units are 720 score units, about 2480 pixels at 300 dpi and life size, the
        // full width of A4.
        const double pageRight = pageLeft + 2100 * s * pixelsX;
        EXPECT_NEAR(pageLeft, PW - pageRight, 2 * pixelsX + 2);
        EXPECT_GE(pageLeft, -pixelsX);
        EXPECT_LT(g.shift.y, 0) << "the page is placed at the top";
    }
    // A page width of 0 leaves nothing to fit; the call must still give a positive extent, even
    // with a null DC.
    g_pageWidth = 0;
    g_printing = 1;
    EXPECT_GT(PrinterPageGeometry(nullptr).viewportExtent.cx, 0) << "no page: one to one";
    g_printing = 0;
}

}  // namespace
