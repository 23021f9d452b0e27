#include "render/printing/printing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dialogs.h"
#include "app/globals.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {

constexpr UINT IDS_PRINTING_SCORE = 10283;
constexpr UINT IDS_PRINTING_FAILED = 10288;
constexpr int kDocumentNameLength = 260;
// Page margins in tenths of a millimetre.
constexpr double kMarginLeft = 145, kMarginTop = 185, kMarginRight = 145, kMarginBottom = 130;

double RoundUp(double value) {
    return std::trunc(value + 0.5);
}

// The name a print job of the score takes, which names the PDF it makes:
// the score's own name without folder or extension (the name its window
// shows), else that of the project it was made from, else "Output".
void ScoreDocumentName(WCHAR* out, int capacity) {
    const WCHAR* candidates[] = {g_scoreNames[0], g_documentTitle};
    out[0] = 0;
    for (const WCHAR* name : candidates) {
        if (name[0]) StripPathAndExtension(out, name);
        if (out[0]) return;
    }
    LoadLibraryText(10088, out, capacity);
}

// One print job: the document name, the printer DC and the range, chosen in
// the print dialog, or every page into a named file without asking.  The DC
// is deleted with the job.
class PrintJob {
public:
    PrintJob(int32_t pageCount, const WCHAR* outputPath) {
        ScoreDocumentName(documentName_, kDocumentNameLength);
        if (outputPath) {
            Text_Copy(outputPath_, MAX_PATH, outputPath);
            UseDefaultPrinter(pageCount);
        } else {
            ShowPrintDialog(pageCount);
        }
    }
    ~PrintJob() {
        if (dc_) DeleteDC(dc_);
    }
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    bool accepted() const { return accepted_; }
    HDC dc() const { return dc_; }
    int fromPage() const { return fromPage_; }
    int toPage() const { return toPage_; }
    const WCHAR* documentName() const { return documentName_; }
    // Null: the printer's own place for the document.
    const WCHAR* outputPath() const { return outputPath_[0] ? outputPath_ : nullptr; }

private:
    void ShowPrintDialog(int32_t pageCount) {
        const WORD pages = static_cast<WORD>(std::clamp<int32_t>(pageCount, 0, 0xFFFF));
        PRINTDLGW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = g_hwndFrame;
        dialog.Flags = PD_RETURNDC | PD_NOSELECTION;
        dialog.nFromPage = 1;
        dialog.nToPage = pages;
        dialog.nMinPage = 1;
        dialog.nMaxPage = pages;
        // The narrow systems use the wide dialog too: its answer is the same.
        accepted_ = PrintDlgW(&dialog) != 0;
        dc_ = dialog.hDC;
        fromPage_ = dialog.nFromPage;
        toPage_ = dialog.nToPage;
    }

    void UseDefaultPrinter(int32_t pageCount) {
        PRINTDLGW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = g_hwndFrame;
        dialog.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
        accepted_ = PrintDlgW(&dialog) != 0;
        dc_ = dialog.hDC;
        fromPage_ = 1;
        toPage_ = static_cast<WORD>(std::clamp<int32_t>(pageCount, 0, 0xFFFF));
    }

    WCHAR documentName_[kDocumentNameLength] = {};
    WCHAR outputPath_[MAX_PATH] = {};
    HDC dc_ = nullptr;
    bool accepted_ = false;
    WORD fromPage_ = 0, toPage_ = 0;
};

// What a print job changes, put back on every way out: the printing flag and
// the zoom, the current page with its data and the view rows, the progress
// window, and a document left open on the printer.
class PrintSession {
public:
    explicit PrintSession(HDC printer)
        : printer_(printer),
          zoom_(g_scoreZoom),
          page_(g_currentPage),
          measureOnly_(g_measureOnly) {}
    ~PrintSession() {
        try {
            AbortDocument();
            if (progressShown_) CloseProgress();
            g_currentPage = page_;
            g_measureOnly = measureOnly_;
            LoadPageData();
            g_viewRowCount = 0;
            BuildStaffNameLabels();
        } catch (...) {
        }
        // Cleared whatever happened above: while it is set every screen paint
        // returns at once.
        g_printing = 0;
        try {
            SetScoreZoom(false, zoom_);
            if (g_hwndScoreView && IsWindow(g_hwndScoreView) && IsWindowVisible(g_hwndScoreView))
                InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        } catch (...) {
        }
    }
    PrintSession(const PrintSession&) = delete;
    PrintSession& operator=(const PrintSession&) = delete;

    void Begin() {
        // A layout paint asked for the screen would otherwise take the first
        // printed page and draw nothing on it; it runs after the job.
        g_measureOnly = 0;
        g_printing = 1;
        SetScoreZoom(false, 1.0);
    }
    void DocumentOpened() { documentOpen_ = true; }
    void DocumentClosed() { documentOpen_ = false; }
    void AbortDocument() {
        if (documentOpen_) AbortDoc(printer_);
        documentOpen_ = false;
    }
    void ProgressShown() { progressShown_ = true; }

private:
    HDC printer_;
    double zoom_;
    int32_t page_;
    uint8_t measureOnly_;
    bool documentOpen_ = false;
    bool progressShown_ = false;
};

int StartDocument(HDC dc, const WCHAR* name, const WCHAR* output) {
    if (OS_UseWideApi()) {
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = name;
        info.lpszOutput = output;
        return StartDocW(dc, &info);
    }
    char narrow[kDocumentNameLength * 2] = {};
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr) == 0)
        narrow[0] = 0;
    char narrowOutput[MAX_PATH * 2] = {};
    if (output && WideCharToMultiByte(CP_ACP, 0, output, -1, narrowOutput, sizeof narrowOutput,
                                      nullptr, nullptr) == 0)
        return SP_ERROR;
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = narrow;
    info.lpszOutput = output ? narrowOutput : nullptr;
    return StartDocA(dc, &info);
}

// The page loop.  False when the printer failed; the document is then
// aborted (by the session) and the user told.
bool PrintPages(const PrintJob& job, PrintSession& session) {
    const int32_t count = g_pageCount;
    const int first = std::max(std::min<int32_t>(job.fromPage(), count), 1);
    const int last = std::max(std::min<int32_t>(job.toPage(), count), 1);
    HDC dc = job.dc();

    bool failed = StartDocument(dc, job.documentName(), job.outputPath()) <= 0;
    if (!failed) {
        session.DocumentOpened();
        WCHAR title[256] = {};
        LoadLibraryText(IDS_PRINTING_SCORE, title, 256);
        ShowProgress(title, nullptr, TRUE);
        session.ProgressShown();
    }

    int printed = 0;
    if (!failed && first <= last) {
        const int pages = last - first + 1;
        for (int page = first; page <= last; ++page) {
            g_currentPage = page;
            LoadPageData();
            if (StartPage(dc) <= 0) {
                failed = true;
                break;
            }
            const RECT whole{1, 1, 1, 1};
            PaintScorePage(1, 1, dc, &whole, true);
            if (EndPage(dc) <= 0) {
                failed = true;
                break;
            }
            ++printed;
            SetProgressPercent(100 * printed / pages);
            if (Key_EscapePressed()) break;
        }
    }
    if (!failed) {
        // A job without pages leaves nothing behind rather than an empty
        // document.
        if (printed == 0)
            session.AbortDocument();
        else if (EndDoc(dc) > 0)
            session.DocumentClosed();
        else
            failed = true;
    }
    if (failed) {
        session.AbortDocument();
        CloseProgress();
        ShowMessageId(IDS_PRINTING_FAILED);
    }
    return !failed;
}

}  // namespace

bool PrintScore(const WCHAR* outputPath) {
    SavePageData(false);
    bool printed = false;
    {
        PrintJob job(g_pageCount, outputPath);
        if (job.accepted() && job.dc()) {
            PrintSession session(job.dc());
            session.Begin();
            printed = PrintPages(job, session);
        }
    }
    UpdateScoreMenus();
    return printed;
}

PrinterGeometry PrinterPageGeometry(HDC printer) {
    const double deviceScale = DeviceScaleFactor();
    PrinterGeometry geometry{};
    const int horizontal = printer ? std::abs(GetDeviceCaps(printer, HORZRES)) : 0;
    const int vertical = printer ? std::abs(GetDeviceCaps(printer, VERTRES)) : 0;
    auto oneToOne = [&] {
        PrinterGeometry plain{};
        plain.viewportExtent = {std::max(horizontal, 1), std::max(vertical, 1)};
        plain.windowExtent = {static_cast<LONG>(plain.viewportExtent.cx * deviceScale),
                              static_cast<LONG>(plain.viewportExtent.cy * deviceScale)};
        return plain;
    };
    if (g_staffSpace <= 0 || g_pageWidth <= 0 || g_pageHeight <= 0 || horizontal <= 0 ||
        vertical <= 0)
        return oneToOne();

    const double s = 24.0 / g_staffSpace;
    g_pageUnitFactorX = g_pageUnitFactorY = s;
    const double mL = RoundUp(kMarginLeft * s / 2), mT = RoundUp(kMarginTop * s / 2);
    const double mR = RoundUp(kMarginRight * s / 2), mB = RoundUp(kMarginBottom * s / 2);
    const double cw = g_pageWidth * s + 0.5 - (mL + mR);
    const double ch = g_pageHeight * s + 3 + 0.5 - (mT + mB);
    if (cw <= 0 || ch <= 0) return oneToOne();

    const double PW = std::abs(GetDeviceCaps(printer, PHYSICALWIDTH));
    const double PH = std::abs(GetDeviceCaps(printer, PHYSICALHEIGHT));
    const double HR = horizontal, VR = vertical;
    const double OX = std::abs(GetDeviceCaps(printer, PHYSICALOFFSETX));
    const double OY = std::abs(GetDeviceCaps(printer, PHYSICALOFFSETY));

    double w, h;
    if (VR / HR > ch / cw) {
        w = HR;
        h = RoundUp(HR * ch / cw);
    } else {
        h = VR;
        w = RoundUp(VR * cw / ch);
    }
    const double e = w / cw;
    const double limits[] = {1.0,
                             PW / (w + (mL + mR) * e),
                             PH / (h + (mT + mB) * e),
                             (OX + HR) / (mL * e + w),
                             (PW - OX) / (mR * e + w),
                             (OY + VR) / (mT * e + h),
                             (PH - OY) / (mB * e + h)};
    const double L = *std::min_element(std::begin(limits), std::end(limits));
    if (!(L > 0) || !(e > 0)) return oneToOne();

    const double leftGap = std::trunc(std::max(0.0, mL * e * L - OX));
    const double centred = std::trunc((PW - OX - (mR * e + w) * L - leftGap) * 0.5 + leftGap);
    geometry.shift.x = static_cast<LONG>(std::trunc(centred / (L * e)) - mL);
    const double topGap = std::trunc(std::max(0.0, mT * e * L - OY));
    geometry.shift.y = static_cast<LONG>(std::trunc(topGap / (L * e)) - mT);
    geometry.windowExtent = {static_cast<LONG>(deviceScale * cw),
                             static_cast<LONG>(deviceScale * ch)};
    geometry.viewportExtent = {static_cast<LONG>(w * L), static_cast<LONG>(h * L)};
    return geometry;
}
