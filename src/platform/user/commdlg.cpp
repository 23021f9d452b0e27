// The common file dialogs and the colour dialog.  The dialog itself is the
// presenter's; here the OPENFILENAME contract: the Explorer-style hook child
// dialog with its template, CDM_* messages from the hook, and the result
// written back (a single full path, or "folder\0name\0name\0\0").
#include <algorithm>
#include <map>

#include "platform/gdi/internal/printer_dc.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/resources.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Runs the file, print and colour dialogs by handing a request to the presenter and writing its
// answer back into the caller's structure. For file dialogs a hidden window stands behind the
// request, so that an application's hook child has a parent to query with CDM_* messages. That
// window finds its data through a property pointing at a local variable, which ties its lifetime
// to one call. Each dialog call first clears a per-thread error code, so a cancelled dialog
// returns FALSE with error 0 and a failure leaves a code.
constexpr DWORD kBufferTooSmall = 0x3003;  // FNERR_BUFFERTOOSMALL
constexpr DWORD kStructSize = 0x0001;      // CDERR_STRUCTSIZE
// Per thread, so dialogs on two threads do not overwrite each other's error.
thread_local DWORD t_commonDialogError = 0;

// The file dialog's window: what the hook reads and sets through CDM_*.
struct FileDialogState {
    std::u16string path;
    std::u16string folder;
    std::u16string fileName;
    // Texts set by the hook through CDM_SETCONTROLTEXT, keyed by control id.
    std::map<int, std::u16string> controlTexts;
};

LRESULT CALLBACK FileDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The property is absent while the window is being created and after RunFileDialog removes it;
    // messages then get default handling.
    auto* state = (FileDialogState*)GetPropW(hwnd, u"FileDialogState");
    if (state) {
        auto reply = [&](const std::u16string& text) -> LRESULT {
            if (lParam && wParam) CopyOut(text, (LPWSTR)lParam, (int)wParam);
            // The reply is the length needed including the terminator, even when nothing was
            // copied: "a.txt" gives 6. A hook can therefore ask with no buffer first.
            return (LRESULT)text.size() + 1;
        };
        switch (message) {
            case CDM_GETFILEPATH:
                return reply(state->path);
            case CDM_GETFOLDERPATH:
                return reply(state->folder);
            case CDM_GETSPEC:
                return reply(state->fileName);
            case CDM_SETCONTROLTEXT:
                state->controlTexts[(int)wParam] = FromWide((LPCWSTR)lParam);
                return 0;
            case CDM_HIDECONTROL:
            case CDM_SETDEFEXT:
                return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Splits at the last separator of either kind and drops it: "C:\docs\a.txt" gives "C:\docs" and
// "a.txt". Without a separator the folder is empty and the whole text is the name.
void SplitPath(const std::u16string& path, std::u16string* folder, std::u16string* name) {
    size_t slash = path.find_last_of(u"\\/");
    *folder = slash == std::u16string::npos ? u"" : path.substr(0, slash);
    *name = slash == std::u16string::npos ? path : path.substr(slash + 1);
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
    t_commonDialogError = 0;
    // A null structure, a missing buffer and a zero capacity all report the same code as a wrong
    // structure size.
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0 ||
        (ofn->lStructSize != 76 && ofn->lStructSize != 88 &&
         ofn->lStructSize != sizeof(OPENFILENAMEW))) {
        t_commonDialogError = kStructSize;
        return FALSE;
    }
    // The stand-in for the file dialog: a hidden pop-up owned by the caller.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FileDialogProc;
    wc.lpszClassName = u"MelvantaFileDialog";
    RegisterClassExW(&wc);  // once per reset; fails harmlessly afterwards
    // An owner that is no longer a window is dropped rather than passed on to CreateWindowExW.
    HWND owner = ofn->hwndOwner && IsWindow(ofn->hwndOwner) ? ofn->hwndOwner : nullptr;
    HWND dialog = CreateWindowExW(0, u"MelvantaFileDialog", save ? u"Save As" : u"Open", WS_POPUP,
                                  0, 0, 600, 400, owner, nullptr, nullptr, nullptr);
    FileDialogState state;
    state.path = FromWide(ofn->lpstrFile);
    std::u16string name;
    SplitPath(state.path, &state.folder, &name);
    // The initial directory counts only when the file name passed in carries no folder of its own.
    if (state.folder.empty() && ofn->lpstrInitialDir) state.folder = FromWide(ofn->lpstrInitialDir);
    state.fileName = name;
    // Set before the hook child is created, because the hook gets WM_INITDIALOG during creation
    // and may already send CDM_* messages to this window.
    SetPropW(dialog, u"FileDialogState", (HANDLE)&state);
    HWND hook = nullptr;
    // All three are needed: the hook flag, a hook procedure and the Explorer style.
    if ((ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook && (ofn->Flags & OFN_EXPLORER)) {
        if ((ofn->Flags & OFN_ENABLETEMPLATE) && ofn->lpTemplateName) {
            auto tmpl = FindDialogResource(ofn->lpTemplateName);
            if (tmpl) {
                // Works on a copy, so the style change does not touch the application's own
                // template.
                DialogResource child = *tmpl;
                child.style = (child.style | WS_CHILD | DS_CONTROL) & ~(WS_POPUP | WS_CAPTION);
                UINT id = 0xFFFE;  // a private template id for the hook child
                RegisterDialog(id, child);
                hook = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(id), dialog,
                                          (DLGPROC)ofn->lpfnHook, (LPARAM)ofn);
            }
        }
        // Reached when there is no template, when it was not found, or when creating the child
        // failed. An empty dialog still gives the hook procedure a window to run in.
        if (!hook) {
            DialogResource empty;
            empty.style = WS_CHILD | DS_CONTROL;
            RegisterDialog(0xFFFE, empty);
            hook = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(0xFFFE), dialog,
                                      (DLGPROC)ofn->lpfnHook, (LPARAM)ofn);
        }
    }
    FileDialogRequest request{save, ofn, dialog, hook, CurrentThread()};
    FileDialogAnswer answer = CurrentPresenter().FileDialog(request);
    BOOL ok = FALSE;
    if (answer.accepted && !answer.paths.empty()) {
        std::u16string result;
        // Several paths without OFN_ALLOWMULTISELECT are treated as a single choice, and only the
        // first is returned.
        bool multi = answer.paths.size() > 1 && (ofn->Flags & OFN_ALLOWMULTISELECT);
        if (multi) {
            std::u16string folder, first;
            // The folder is taken from the first path; the others contribute just their names.
            SplitPath(answer.paths[0], &folder, &first);
            result = folder;
            result.push_back(0);
            for (const auto& path : answer.paths) {
                std::u16string f, n;
                SplitPath(path, &f, &n);
                result += n;
                result.push_back(0);
            }
        } else {
            result = answer.paths[0];
            result.push_back(0);
        }
        // Ends the list with a second null. "C:\d" with a.txt and b.txt takes 5 + 6 + 6 + 1 = 18
        // characters; the single path "C:\d\a.txt" takes 10 + 2 = 12.
        result.push_back(0);
        if (result.size() > ofn->nMaxFile) {
            t_commonDialogError = kBufferTooSmall;
            // The first element then tells the caller the size needed, capped at what a WORD can
            // hold.
            if (ofn->nMaxFile >= 2)
                *(WORD*)ofn->lpstrFile = (WORD)std::min<size_t>(result.size(), 0xFFFF);
        } else {
            std::copy(result.begin(), result.end(), ofn->lpstrFile);
            std::u16string folder, file;
            SplitPath(answer.paths[0], &folder, &file);
            // The name starts one past the folder, skipping a null for several files or the
            // separator for one. In "C:\d\a.txt" the offset is 5 and the extension starts at 5 + 1
            // + 1 = 7.
            ofn->nFileOffset =
                multi ? (WORD)(folder.size() + 1) : (WORD)(folder.empty() ? 0 : folder.size() + 1);
            size_t dot = file.find_last_of(u'.');
            ofn->nFileExtension =
                multi || dot == std::u16string::npos ? 0 : (WORD)(ofn->nFileOffset + dot + 1);
            if (ofn->lpstrFileTitle && ofn->nMaxFileTitle)
                CopyOut(file, ofn->lpstrFileTitle, (int)ofn->nMaxFileTitle);
            // A zero index leaves the caller's filter choice as it was.
            if (answer.filterIndex) ofn->nFilterIndex = answer.filterIndex;
            // Updated before CDN_FILEOK, so a hook that answers with CDM_GETFILEPATH reads the
            // chosen path.
            state.path = answer.paths[0];
            if (hook) {
                OFNOTIFYW notify{};
                notify.hdr.hwndFrom = dialog;
                notify.hdr.code = CDN_FILEOK;
                notify.lpOFN = ofn;
                SendMessageW(hook, WM_NOTIFY, 0, (LPARAM)&notify);
            }
            ok = TRUE;
        }
    }
    // The hook child may already have destroyed itself. It goes first, while the property still
    // answers its messages; the property must be gone before the local state is.
    if (hook && IsWindow(hook)) DestroyWindow(hook);
    RemovePropW(dialog, u"FileDialogState");
    DestroyWindow(dialog);
    return ok;
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    return RunFileDialog(ofn, false);
}
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    return RunFileDialog(ofn, true);
}
// Reading the code does not clear it; only the next dialog call on this thread does.
DWORD CommDlgExtendedError() {
    return t_commonDialogError;
}

BOOL PrintDlgW(LPPRINTDLGW print) {
    t_commonDialogError = 0;
    if (!print) return FALSE;
    if (print->lStructSize != PRINTDLG_PACKED_SIZE && print->lStructSize != sizeof(PRINTDLGW)) {
        t_commonDialogError = kStructSize;
        return FALSE;
    }
    if (print->Flags & PD_RETURNIC) {  // information contexts are not offered
        t_commonDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    // Cleared first, so no old handle remains when the dialog is cancelled or no printer context
    // is made.
    print->hDC = nullptr;
    // PD_RETURNDEFAULT skips the dialog and goes straight to the device context.
    if (!(print->Flags & PD_RETURNDEFAULT)) {
        PrintDialogRequest request{print->hwndOwner, print->Flags,    print->nFromPage,
                                   print->nToPage,   print->nMinPage, print->nMaxPage};
        PrintDialogAnswer answer = CurrentPresenter().PrintDialog(request);
        if (!answer.accepted) return FALSE;
        // Both range flags are dropped and only PD_PAGENUMS can come back, so the flags show the
        // user's answer and not the caller's input.
        print->Flags &= ~(DWORD)(PD_PAGENUMS | PD_SELECTION);
        if (answer.pageRange) {
            print->Flags |= PD_PAGENUMS;
            print->nFromPage = answer.fromPage;
            print->nToPage = answer.toPage;
        }
    }
    if (print->Flags & PD_RETURNDC) {
        print->hDC = platform::gdi::CreatePrinterDC();
        if (!print->hDC) {
            t_commonDialogError = PDERR_PRINTERNOTFOUND;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL ChooseColorW(LPCHOOSECOLORW choose) {
    t_commonDialogError = 0;
    if (!choose) return FALSE;
    // The presenter works on a local colour, which leaves rgbResult untouched when the dialog is
    // cancelled.
    COLORREF color = choose->rgbResult;
    if (!CurrentPresenter().ChooseColor(choose->hwndOwner, color)) return FALSE;
    choose->rgbResult = color;
    return TRUE;
}
