// The print dialog: scripted answers, the range read back, and the printer DC
// it returns printing a page to PDF.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "recorder.h"

namespace {

namespace pt = platform::testing;

// Builds a request whose preset range covers the whole document, from page 1 to `pages`. The
// structure starts zeroed, so hDC is null and PD_PAGENUMS is clear. A test that later finds either
// one set knows that PrintDlgW did it.
PRINTDLGW Request(HWND owner, WORD pages) {
    PRINTDLGW print{};
    print.lStructSize = PRINTDLG_PACKED_SIZE;
    print.hwndOwner = owner;
    print.Flags = PD_RETURNDC | PD_NOSELECTION;
    print.nFromPage = 1;
    print.nToPage = pages;
    print.nMinPage = 1;
    print.nMaxPage = pages;
    return print;
}

TEST(UserPrintDialog, AcceptedDialogReturnsAPrinterDcThatPrintsToPdf) {
    HWND frame = user_test::MakeWindow(WS_OVERLAPPEDWINDOW);
    const std::string pdf = pt::TestFolderHost() + "/printed.pdf";
    // Both scripts have to be in place before PrintDlgW runs: this one says where the printer DC
    // writes, the next one answers the dialog with pages 2 to 3. That range differs from the
    // preset 1 to 5, so reading it back proves the answer was stored.
    pt::gdi::PrintScript printer;
    printer.outputPath = pdf;
    pt::gdi::SetPrintScript(printer);
    pt::AnswerPrintDialog({true, 2, 3});

    PRINTDLGW print = Request(frame, 5);
    ASSERT_TRUE(PrintDlgW(&print));
    ASSERT_NE(print.hDC, nullptr);
    EXPECT_EQ(print.nFromPage, 2);
    EXPECT_EQ(print.nToPage, 3);
    EXPECT_TRUE(print.Flags & PD_PAGENUMS);
    EXPECT_EQ(GetDeviceCaps(print.hDC, LOGPIXELSX), 600);
    // The sheet has to be wider than its printable area, which means the printer reports margins.
    EXPECT_GT(GetDeviceCaps(print.hDC, PHYSICALWIDTH), GetDeviceCaps(print.hDC, HORZRES));

    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Score";
    ASSERT_GT(StartDocW(print.hDC, &doc), 0);
    ASSERT_GT(StartPage(print.hDC), 0);
    Rectangle(print.hDC, 100, 100, 2000, 1000);
    EXPECT_GT(EndPage(print.hDC), 0);
    EXPECT_GT(EndDoc(print.hDC), 0);
    EXPECT_TRUE(DeleteDC(print.hDC));

    EXPECT_EQ(pt::gdi::LastPrintOutput(), pdf);
    std::ifstream in(pdf, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");

    const auto records = pt::PrintDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].owner, frame);
    // The record holds the flags as requested. PD_PAGENUMS, which the call added to print.Flags,
    // is not among them.
    EXPECT_EQ(records[0].flags, static_cast<DWORD>(PD_RETURNDC | PD_NOSELECTION));
    EXPECT_EQ(records[0].maxPage, 5);
    EXPECT_TRUE(records[0].accepted && records[0].scripted);
}

TEST(UserPrintDialog, AnswersRangesCancelsAndBadRequests) {
    HWND frame = user_test::MakeWindow(WS_OVERLAPPEDWINDOW);
    struct Case {
        const char* name;
        bool scripted;
        pt::PrintDialogScript script;
        BOOL result;
        WORD from, to;
        bool pageRange;
    };
    // Every request covers pages 1 to 7. An answer of 5 to 12 is cut to 5 to 7, and 4 to 2 is
    // swapped to 2 to 4. An answer of 0 to 0 picks no range, so the preset stays and PD_PAGENUMS
    // remains clear.
    const Case cases[] = {
        {"all pages", true, {true, 0, 0}, TRUE, 1, 7, false},
        {"range kept inside the document", true, {true, 5, 12}, TRUE, 5, 7, true},
        {"reversed range put in order", true, {true, 4, 2}, TRUE, 2, 4, true},
        {"cancelled", true, {false, 0, 0}, FALSE, 1, 7, false},
        {"unscripted is cancelled", false, {}, FALSE, 1, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scripted) pt::AnswerPrintDialog(c.script);
        PRINTDLGW print = Request(frame, 7);
        EXPECT_EQ(PrintDlgW(&print), c.result);
        // Cancelling also returns FALSE, and only the zero here tells it apart from a failure.
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        EXPECT_EQ(print.nFromPage, c.from);
        EXPECT_EQ(print.nToPage, c.to);
        EXPECT_EQ((print.Flags & PD_PAGENUMS) != 0, c.pageRange);
        EXPECT_EQ(print.hDC != nullptr, c.result == TRUE);
        // PD_RETURNDC hands the DC to the caller, who has to delete it.
        if (print.hDC) DeleteDC(print.hDC);
    }

    // A wrong structure size is refused before any dialog shows.
    pt::AnswerPrintDialog({true, 0, 0});
    PRINTDLGW bad = Request(frame, 7);
    bad.lStructSize = 40;
    EXPECT_FALSE(PrintDlgW(&bad));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    EXPECT_EQ(bad.hDC, nullptr);
    EXPECT_FALSE(PrintDlgW(nullptr));

    // No usable printer: accepted, but no DC and a printer error.
    pt::gdi::PrintScript broken;
    broken.dpi = 0;
    pt::gdi::SetPrintScript(broken);
    PRINTDLGW print = Request(frame, 7);
    // The full structure size is accepted as well as the packed one: the call gets past the size
    // check and fails on the printer instead.
    print.lStructSize = sizeof(PRINTDLGW);
    EXPECT_FALSE(PrintDlgW(&print));  // the script queued above answers this one
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(PDERR_PRINTERNOTFOUND));
    EXPECT_EQ(print.hDC, nullptr);
}

}  // namespace
