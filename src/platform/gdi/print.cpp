// Printing: the printer DC is a PDF document.  Pages are written to a
// temporary file beside the output and moved into place by EndDoc, so an
// aborted or failed job never replaces an existing file.
#include <cairo-pdf.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/crt/internal/utf.h"
#include "platform/gdi/internal/dc.h"
#include "platform/gdi/internal/fonts.h"
#include "platform/gdi/internal/printer_dc.h"
#include "platform/testing.h"

namespace platform::gdi {

namespace {

// The print script and the last document written.  Guarded by Lock().
struct PrintState {
    // Stands in for a printer's settings: CreatePrinterDC copies the paper values from it, while
    // outputPath is read later, at StartDoc.
    testing::gdi::PrintScript script;
    // Written only when EndDoc succeeds, so a failed or aborted job leaves the previous path here.
    std::string lastOutput;
};
// A function-local static is built on first use, so it is ready whichever static initialiser asks
// for it first. Callers hold Lock() while they use the reference.
PrintState& Printing() {
    static PrintState state;
    return state;
}

// Its one static instance registers the hook during start-up. Each reset then puts default
// settings back and forgets the last output.
struct PrintResetHook {
    PrintResetHook() {
        testing::RegisterReset([] {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            Printing() = PrintState{};
        });
    }
} printResetHook;

// A document name as a file name (without ".pdf"): separators and reserved
// characters become '_'.
std::string FileStemFor(std::u16string name) {
    // An untitled job still needs a usable file name; its PDF title metadata stays empty, because
    // the caller's string is not changed by this copy.
    if (name.empty()) name = u"Document";
    for (auto& c : name)
        if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
            c == u'"' || c == u'<' || c == u'>' || c == u'|')
            c = u'_';
    if (name == u"." || name == u"..") name = u"Document";
    return Utf8FromWide(name);
}

// "stem.pdf", else "stem (2).pdf", "stem (3).pdf" ...: the first name that
// neither a file nor another job still writing has taken.
std::string FreeNameFor(const std::string& stem) {
    // For "Report" with Report.pdf present and "Report (2).pdf.part" still being written, n = 1
    // and n = 2 are passed over and "Report (3).pdf" is returned. The name is only found here, not
    // reserved.
    for (int n = 1;; ++n) {
        std::string path = stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ".pdf";
        std::error_code error;
        if (!std::filesystem::exists(path, error) &&
            !std::filesystem::exists(path + ".part", error))
            return path;
    }
}

// Opens the PDF surface on the temporary file and returns a job number from 1 upwards, or
// SP_ERROR. The path comes from the script first, then from the caller's output name, then from
// the title. A DC holds one document at a time, so a second start before EndDoc or AbortDoc is
// refused.
int StartDocCore(HDC handle, const std::u16string& name, const char16_t* output) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || dc->type != DcType::Printer || dc->docStarted) return SP_ERROR;
    std::string path = Printing().script.outputPath;
    if (path.empty() && output && *output) path = HostPathOf(output);
    // An empty stem tells EndDoc that the path was named explicitly and may replace an existing
    // file. A stem left from an earlier job on this DC would select the wrong branch there.
    dc->outputStem.clear();
    if (path.empty()) {
        // Named after the title: never over an existing file.
        std::error_code error;
        const std::string folder = PrintOutputFolder();
        std::filesystem::create_directories(folder, error);
        dc->outputStem = folder + "/" + FileStemFor(name);
        path = FreeNameFor(dc->outputStem);
    }
    dc->outputPath = path;
    dc->tempPath = path + ".part";
    // Cairo measures PDF pages in points, 72 to the inch: 210 mm / 25.4 * 72 is about 595.3
    // points.
    double widthPt = dc->paperWidthMm / 25.4 * 72, heightPt = dc->paperHeightMm / 25.4 * 72;
    dc->pdf = cairo_pdf_surface_create(dc->tempPath.c_str(), widthPt, heightPt);
    if (cairo_surface_status(dc->pdf) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null, so it must still be destroyed.
        // docStarted is not set yet, so the DC can try StartDoc again.
        cairo_surface_destroy(dc->pdf);
        dc->pdf = nullptr;
        return SP_ERROR;
    }
    cairo_pdf_surface_set_metadata(dc->pdf, CAIRO_PDF_METADATA_TITLE, Utf8FromWide(name).c_str());
    dc->docStarted = true;
    dc->pagesDone = 0;
    dc->pagesStarted = 0;
    static int job = 0;
    return ++job;
}

}  // namespace

// An environment variable that is set but empty counts as unset. With neither variable usable the
// result is "/tmp/Documents"; StartDocCore creates the folder when it needs it.
std::string PrintOutputFolder() {
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents && *documents) return documents;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/Documents";
}

HDC CreatePrinterDC() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    const auto& script = Printing().script;
    // Non-positive resolution or paper size yields no DC, so page sizes computed later are above
    // zero.
    if (script.dpi <= 0 || script.paperWidthMm <= 0 || script.paperHeightMm <= 0) return nullptr;
    auto dc = std::make_shared<DC>();
    dc->type = DcType::Printer;
    dc->printDpi = script.dpi;
    dc->paperWidthMm = script.paperWidthMm;
    dc->paperHeightMm = script.paperHeightMm;
    dc->marginMm = script.marginMm;
    // Copied like the paper values, so a script set later affects only DCs created after it.
    dc->startPageFailsAt = script.startPageFailsAt;
    return NewDC(dc);
}

}  // namespace platform::gdi

namespace platform::testing::gdi {
void SetPrintScript(const PrintScript& script) {
    std::lock_guard<std::recursive_mutex> guard(platform::gdi::Lock());
    platform::gdi::Printing().script = script;
}
std::string LastPrintOutput() {
    std::lock_guard<std::recursive_mutex> guard(platform::gdi::Lock());
    return platform::gdi::Printing().lastOutput;
}
}  // namespace platform::testing::gdi

using namespace platform::gdi;

int StartDocW(HDC dc, const DOCINFOW* info) {
    if (!info) return SP_ERROR;
    return StartDocCore(dc, info->lpszDocName ? info->lpszDocName : u"", info->lpszOutput);
}

int StartDocA(HDC dc, const DOCINFOA* info) {
    if (!info) return SP_ERROR;
    std::u16string name =
        info->lpszDocName ? platform::crt::WideFromCp1252(info->lpszDocName) : u"";
    std::u16string output =
        info->lpszOutput ? platform::crt::WideFromCp1252(info->lpszOutput) : u"";
    // A missing and an empty output name both reach StartDocCore as null, which makes it name the
    // file after the title.
    return StartDocCore(dc, name, output.empty() ? nullptr : output.c_str());
}

int StartPage(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !dc->docStarted || dc->pageStarted) return SP_ERROR;
    // Counts attempts from 1, including the failed one. With startPageFailsAt = 2 the first page
    // starts, the second call fails and a third would succeed; 0 never matches.
    if (++dc->pagesStarted == dc->startPageFailsAt) return SP_ERROR;
    dc->pageStarted = true;
    return 1;
}

int EndPage(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !dc->pageStarted) return SP_ERROR;
    // Emits what has been drawn as one finished page; drawing after this belongs to the next page.
    cairo_surface_show_page(dc->pdf);
    dc->pageStarted = false;
    ++dc->pagesDone;
    return 1;
}

int EndDoc(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !dc->docStarted) return SP_ERROR;
    // A page left open is closed first so that it is written and counted in pagesDone. The nested
    // call can lock again because the mutex is recursive.
    if (dc->pageStarted) EndPage(handle);
    // Finishing writes out the rest of the PDF, so the status is read after it and before the
    // surface is destroyed. A document without a completed page counts as failed.
    cairo_surface_finish(dc->pdf);
    bool ok = cairo_surface_status(dc->pdf) == CAIRO_STATUS_SUCCESS && dc->pagesDone > 0;
    cairo_surface_destroy(dc->pdf);
    dc->pdf = nullptr;
    dc->docStarted = false;
    std::error_code error;
    if (ok && !dc->outputStem.empty()) {
        // The name was free at StartDoc; another writer may have taken it since.
        for (;;) {
            // Checks and renames in one atomic step, so a file that appears at the last moment is
            // not overwritten.
            if (renameat2(AT_FDCWD, dc->tempPath.c_str(), AT_FDCWD, dc->outputPath.c_str(),
                          RENAME_NOREPLACE) == 0)
                break;
            if (errno == EINVAL || errno == ENOSYS) {
                // A file system without the flag: a hard link fails the same way.
                if (link(dc->tempPath.c_str(), dc->outputPath.c_str()) == 0) {
                    // After the link both names refer to the same file; removing the temporary one
                    // completes the move.
                    unlink(dc->tempPath.c_str());
                    break;
                }
            }
            // A taken name is the one failure worth another round. Here errno comes from link if
            // that was tried, otherwise from renameat2.
            if (errno != EEXIST) {
                error = std::error_code(errno, std::generic_category());
                break;
            }
            // If Report.pdf was taken meanwhile, the job moves on to "Report (2).pdf", while its
            // data stays in "Report.pdf.part" until a rename succeeds.
            dc->outputPath = FreeNameFor(dc->outputStem);
        }
    } else if (ok) {
        // An explicitly named output is replaced if it exists.
        std::filesystem::rename(dc->tempPath, dc->outputPath, error);
    }
    if (!ok || error) {
        std::filesystem::remove(dc->tempPath, error);
        return SP_ERROR;
    }
    Printing().lastOutput = dc->outputPath;
    return 1;
}

int AbortDoc(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !dc->docStarted) return SP_ERROR;
    // The surface is finished and destroyed before its file is removed, so nothing is written to
    // it afterwards. The final output path is never touched.
    cairo_surface_finish(dc->pdf);
    cairo_surface_destroy(dc->pdf);
    dc->pdf = nullptr;
    dc->docStarted = dc->pageStarted = false;
    std::error_code error;
    std::filesystem::remove(dc->tempPath, error);
    return 1;
}
