// The file dialog on a display, built from the window manager's controls: the
// folder's entries listed by the chosen type, the name field, the type combo,
// multiple selection, and the OFN_* checks.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/user/internal/file_dialog_paths.h"
#include "platform/user/internal/windows.h"
#include "platform/user/x11/x11_presenter.h"

namespace platform::user::x11 {

namespace {

// A hook that sends CDM_SETCONTROLTEXT or CDM_HIDECONTROL names a control by the same id, so
// renumbering one changes what such a hook reaches.
enum : WORD { kFolderField = 1001, kList = 1120, kName = 1152, kType = 1136 };

// One row of the type combo. Its index in Browser::filters is the combo row, and that index plus
// one is the filter index handed back to the program.
struct Filter {
    std::u16string name;
    std::vector<std::u16string> patterns;  // lower case
};

struct Entry {
    std::u16string name;
    bool folder;
};

// State of one run of the dialog. It lives on FileDialog's stack, reaches BrowserProc as the
// lParam of WM_INITDIALOG and is kept in DWLP_USER, so it must outlive the modal loop.
struct Browser {
    const FileDialogRequest* request;
    OPENFILENAMEW* ofn;
    std::vector<Filter> filters;
    // Zero-based, and must stay a valid index into filters: Fill uses it without a check.
    int filter = 0;
    std::string folder;                  // host path, no trailing slash except the root
    // Row n of the list box is entries[n]. Fill rebuilds both in the same order, and the selection
    // code depends on it.
    std::vector<Entry> entries;          // as listed
    // Set by Accept when every name has passed its checks; empty until then.
    std::vector<std::u16string> chosen;  // full paths in the system's form
};

// DOS wildcards, case-insensitive.
bool Matches(const std::u16string& name, const std::u16string& pattern, size_t n = 0,
             size_t p = 0) {
    // The comparison is exact, so callers must pass both the name and the pattern in lower case.
    while (p < pattern.size()) {
        if (pattern[p] == u'*') {
            // A star tries each rest of the name, the empty one included, which is why k may equal
            // the size. For a.txt against *.txt the rest from k = 1 matches.
            for (size_t k = n; k <= name.size(); ++k)
                if (Matches(name, pattern, k, p + 1)) return true;
            return false;
        }
        if (n >= name.size()) return false;
        if (pattern[p] != u'?' && pattern[p] != name[n]) return false;
        ++n;
        ++p;
    }
    return n == name.size();
}

// Reads pairs of strings, a name and then its patterns, each ended by a NUL, until an empty
// string. The pair "Text" and "*.txt;*.log" becomes one filter with two patterns. A null or empty
// text gives one filter that takes everything, so the result has at least one entry.
std::vector<Filter> ParseFilters(LPCWSTR text) {
    std::vector<Filter> filters;
    for (const char16_t* at = text; at && *at;) {
        std::u16string name = at;
        at += name.size() + 1;
        // A last name without a pattern list is dropped: the text already stands at its end mark
        // here.
        if (!*at) break;
        std::u16string list = Lower(at);
        at += list.size() + 1;
        Filter f{name, {}};
        size_t start = 0;
        // The last pattern has no semicolon after it; end then becomes the list's size, start goes
        // one past it and the loop stops.
        while (start <= list.size()) {
            size_t end = list.find(u';', start);
            if (end == std::u16string::npos) end = list.size();
            std::u16string pattern = list.substr(start, end - start);
            // For a pattern of blanks alone the search gives npos, erase removes the whole text
            // and the next line skips it.
            pattern.erase(0, pattern.find_first_not_of(u' '));
            // Taken literally, *.* would ask for a dot and hide a file such as Makefile, so it is
            // stored as a plain star.
            if (!pattern.empty()) f.patterns.push_back(pattern == u"*.*" ? u"*" : pattern);
            start = end + 1;
        }
        filters.push_back(f);
    }
    if (filters.empty()) filters.push_back(Filter{u"*.*", {u"*"}});
    return filters;
}

std::u16string Shown(const std::string& hostPath) {
    return ShownHostPath(hostPath);
}

// The root already ends in a slash; adding another would give //name.
std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Rebuilds the folder field, the entries and the list rows from b.folder and b.filter; call it
// after changing either. A folder that cannot be opened shows just the way up, or nothing at the
// root.
void Fill(HWND dialog, Browser& b) {
    SetDlgItemTextW(dialog, kFolderField, Shown(b.folder).c_str());
    HWND list = GetDlgItem(dialog, kList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    b.entries.clear();
    std::vector<Entry> folders, files;
    if (DIR* dir = opendir(b.folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            // Names that begin with a dot are hidden, as is usual on the host. The parent folder
            // gets its own row below.
            if (name == "." || name == ".." || name[0] == '.') continue;
            std::u16string wide = platform::crt::Utf16FromUtf8(name);
            // Folders skip the type filter, otherwise the user could not walk through them to the
            // files.
            if (IsFolder(Child(b.folder, name))) {
                folders.push_back(Entry{wide, true});
                continue;
            }
            const Filter& f = b.filters[(size_t)b.filter];
            std::u16string lower = Lower(wide);
            if (std::any_of(f.patterns.begin(), f.patterns.end(),
                            [&](const std::u16string& p) { return Matches(lower, p); }))
                files.push_back(Entry{wide, false});
        }
        closedir(dir);
    }
    // Sorted without regard to case, folders and files apart, so that the folders stay together
    // above the files.
    auto byName = [](const Entry& x, const Entry& y) { return Lower(x.name) < Lower(y.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (b.folder != "/") b.entries.push_back(Entry{u"..", true});
    b.entries.insert(b.entries.end(), folders.begin(), folders.end());
    b.entries.insert(b.entries.end(), files.begin(), files.end());
    for (const Entry& e : b.entries) {
        // The brackets exist in the row's text alone. The entry keeps the plain name, which Enter
        // and the name field use.
        std::u16string row = e.folder ? u"[" + e.name + u"]" : e.name;
        SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)row.c_str());
    }
}

// The name may be a reference into b.entries, which Fill clears, so it must not be used after the
// call to Fill.
void Enter(HWND dialog, Browser& b, const std::u16string& name) {
    if (name == u"..") {
        size_t slash = b.folder.find_last_of('/');
        // From /home/user the way up is /home; from /home the slash is at 0 and the result is the
        // root, not an empty path.
        b.folder = slash == 0 || slash == std::string::npos ? "/" : b.folder.substr(0, slash);
    } else {
        b.folder = Child(b.folder, platform::crt::Utf8FromUtf16(name, false).value_or(""));
    }
    SetDlgItemTextW(dialog, kName, u"");
    Fill(dialog, b);
}

// Indexes of the selected rows. The two kinds of list box answer different messages, so multi must
// agree with the LBS_EXTENDEDSEL style chosen in FileDialog.
std::vector<int> SelectedRows(HWND list, bool multi) {
    std::vector<int> rows;
    if (multi) {
        int count = (int)SendMessageW(list, LB_GETSELCOUNT, 0, 0);
        // The list box reports an error as a negative count, which must not reach resize as a huge
        // unsigned size.
        rows.resize((size_t)std::max(0, count));
        if (count > 0) SendMessageW(list, LB_GETSELITEMS, (WPARAM)count, (LPARAM)rows.data());
    } else {
        int row = (int)SendMessageW(list, LB_GETCURSEL, 0, 0);
        // Without a selection the list box answers with a negative row, and the result stays
        // empty.
        if (row >= 0) rows.push_back(row);
    }
    return rows;
}

// The names typed or chosen: one name, or several in double quotes.
std::vector<std::u16string> NamesOf(const std::u16string& text) {
    std::vector<std::u16string> names;
    // Without quotes the whole text is one name, so a name with blanks needs no quoting.
    if (text.find(u'"') == std::u16string::npos) {
        if (!text.empty()) names.push_back(text);
        return names;
    }
    // Takes what stands between pairs of quotes: "a.txt" "b c.txt" gives two names. Text outside
    // the quotes is ignored, an empty pair is skipped and a quote left open ends the reading.
    for (size_t at = 0;;) {
        size_t open = text.find(u'"', at);
        if (open == std::u16string::npos) break;
        size_t close = text.find(u'"', open + 1);
        if (close == std::u16string::npos) break;
        if (close > open + 1) names.push_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return names;
}

// Checks the name field and returns true when the dialog may close with b.chosen filled. False
// keeps it open, either because a check failed or because the name was a folder, which is then
// shown instead.
bool Accept(HWND dialog, Browser& b) {
    WCHAR typed[4096] = {};
    GetDlgItemTextW(dialog, kName, typed, 4096);
    std::vector<std::u16string> names = NamesOf(typed);
    if (names.empty()) return false;
    // Saving yields one path, so the multiple selection flag is ignored for it.
    bool multi = (b.ofn->Flags & OFN_ALLOWMULTISELECT) && !b.request->save;
    if (names.size() > 1 && !multi) return false;
    std::vector<std::u16string> paths;
    for (const std::u16string& name : names) {
        // The user's own paths: absolute ones stand, others are in the folder shown.
        std::optional<std::string> typedHost = TypedHostPath(name, b.folder);
        if (!typedHost) return false;
        std::string shownHost = *typedHost;
        std::u16string full = SystemPathOf(shownHost);
        auto host = platform::crt::ToHostPath(full);
        // A single name that is a folder means going there, not choosing it. Among several names a
        // folder gets no such treatment.
        if (names.size() == 1 && host && IsFolder(*host)) {
            b.folder = *host;
            SetDlgItemTextW(dialog, kName, u"");
            Fill(dialog, b);
            return false;
        }
        // The default extension is added just for saving and when the last part of the path has no
        // dot: report becomes report.txt, report.old stays. Both full and host are computed again,
        // as the checks below must see the final name.
        if (b.request->save && b.ofn->lpstrDefExt && *b.ofn->lpstrDefExt &&
            HostNameOf(shownHost).find('.') == std::string::npos) {
            shownHost += "." + platform::crt::Utf8FromUtf16(b.ofn->lpstrDefExt, false).value_or("");
            full = SystemPathOf(shownHost);
            host = platform::crt::ToHostPath(full);
        }
        if ((b.ofn->Flags & OFN_PATHMUSTEXIST) && !FolderOfPathExists(full)) {
            std::u16string text =
                Shown(shownHost) + u"\nPath does not exist.\nCheck the path and try again.";
            MessageBoxW(dialog, text.c_str(), b.request->save ? u"Save As" : u"Open",
                        MB_OK | MB_ICONWARNING);
            return false;
        }
        struct stat info;
        // A path with no host form counts as a file that does not exist.
        bool exists = host && stat(host->c_str(), &info) == 0;
        if (!b.request->save && (b.ofn->Flags & OFN_FILEMUSTEXIST) && !exists) {
            std::u16string text =
                Shown(shownHost) + u"\nFile not found.\nCheck the file name and try again.";
            MessageBoxW(dialog, text.c_str(), u"Open", MB_OK | MB_ICONWARNING);
            return false;
        }
        if (b.request->save && (b.ofn->Flags & OFN_OVERWRITEPROMPT) && exists) {
            std::u16string text =
                Shown(shownHost) + u" already exists.\nDo you want to replace it?";
            if (MessageBoxW(dialog, text.c_str(), u"Save As", MB_YESNO | MB_ICONWARNING) != IDYES)
                return false;
        }
        paths.push_back(full);
    }
    // Stored after the loop, so a name refused half way leaves no partial choice behind.
    b.chosen = paths;
    return true;
}

// The hook's template dialog moves from the hidden stand-in into this
// dialog, under its own controls, which grows to hold it (and gets wider
// when the template is).
void EmbedTemplate(HWND dialog, Browser& b) {
    HWND hook = b.request->hook;
    if (!hook || !IsWindow(hook)) return;
    RECT own{}, part{};
    // The client size is taken before the dialog grows: its old bottom edge is where the template
    // starts.
    GetClientRect(dialog, &own);
    GetWindowRect(hook, &part);
    const int width = part.right - part.left, height = part.bottom - part.top;
    SetParent(hook, dialog);
    SetWindowPos(hook, nullptr, 0, own.bottom, std::max<int>(width, own.right), height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hook, SW_SHOWNA);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    // The dialog gets the template's full height but just the missing width: a template 400 wide
    // in a client area of 350 adds 50, a narrower one adds nothing.
    const int grow = std::max(0, width - (int)own.right);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + grow,
                 frame.bottom - frame.top + height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Before the dialog goes: the template returns to the stand-in, which the
// caller destroys with it.
void ReturnTemplate(Browser& b) {
    HWND hook = b.request->hook;
    // The program may have destroyed either window meanwhile, so both handles are checked before
    // use.
    if (!hook || !IsWindow(hook) || !IsWindow(b.request->dialog)) return;
    ShowWindow(hook, SW_HIDE);
    SetParent(hook, b.request->dialog);
}

// The path the dialog would return now: the folder and the name field.
std::u16string TypedPath(HWND dialog, const Browser& b) {
    WCHAR name[MAX_PATH * 4] = {};
    GetDlgItemTextW(dialog, kName, name, MAX_PATH * 4);
    const std::optional<std::string> host = TypedHostPath(name, b.folder);
    const std::u16string folder = SystemPathOf(b.folder);
    // A name that cannot be resolved answers with the folder alone, ended by one backslash; a
    // drive root already has it.
    if (!host) return folder + (folder.back() == u'\\' ? u"" : u"\\");
    return SystemPathOf(*host);
}

// The CDM_* messages that the template's hook sends to its parent.
bool AnswerHookQuestion(HWND dialog, Browser& b, UINT message, WPARAM wParam, LPARAM lParam) {
    auto reply = [&](const std::u16string& text) {
        if (lParam && wParam) CopyOut(text, (LPWSTR)lParam, (int)wParam);
        // The answer is the length with its closing NUL, also when no buffer was given, so a hook
        // can ask for the size first. A dialog procedure passes such results through
        // DWLP_MSGRESULT and returns true.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, (LONG_PTR)text.size() + 1);
    };
    WCHAR name[MAX_PATH * 4] = {};
    switch (message) {
        case CDM_GETFILEPATH:
            reply(TypedPath(dialog, b));
            return true;
        case CDM_GETFOLDERPATH:
            reply(SystemPathOf(b.folder));
            return true;
        case CDM_GETSPEC:
            GetDlgItemTextW(dialog, kName, name, MAX_PATH * 4);
            reply(name);
            return true;
        case CDM_SETCONTROLTEXT:
            SetDlgItemTextW(dialog, (int)wParam, (LPCWSTR)lParam);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return true;
        case CDM_HIDECONTROL:
            ShowWindow(GetDlgItem(dialog, (int)wParam), SW_HIDE);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return true;
        case CDM_SETDEFEXT:
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return true;
    }
    return false;
}

// Runs the dialog. Until WM_INITDIALOG has stored the Browser there is no state, so messages that
// come earlier are left to the default handling.
INT_PTR CALLBACK BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Stored before the controls are filled and the template moves in, because those steps can
        // already send messages to this procedure.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto& b = *(Browser*)lParam;
        for (const Filter& f : b.filters)
            SendDlgItemMessageW(dialog, kType, CB_ADDSTRING, 0, (LPARAM)f.name.c_str());
        SendDlgItemMessageW(dialog, kType, CB_SETCURSEL, (WPARAM)b.filter, 0);
        Fill(dialog, b);
        EmbedTemplate(dialog, b);
        // A user types the name first: the keys go to its field, not to the
        // list's type-ahead.
        SetFocus(GetDlgItem(dialog, kName));
        // FALSE tells the dialog manager to leave the focus where it was just set.
        return FALSE;
    }
    if (message >= CDM_FIRST && message <= CDM_SETDEFEXT) {
        auto* b = (Browser*)GetWindowLongPtrW(dialog, DWLP_USER);
        return b && AnswerHookQuestion(dialog, *b, message, wParam, lParam);
    }
    if (message != WM_COMMAND) return FALSE;
    auto* b = (Browser*)GetWindowLongPtrW(dialog, DWLP_USER);
    if (!b) return FALSE;
    WORD id = LOWORD(wParam), code = HIWORD(wParam);
    HWND list = GetDlgItem(dialog, kList);
    bool multi = (b->ofn->Flags & OFN_ALLOWMULTISELECT) && !b->request->save;
    if (id == kList && code == LBN_SELCHANGE) {
        std::vector<int> rows = SelectedRows(list, multi);
        std::vector<std::u16string> files;
        // Folder rows are left out, so selecting just a folder keeps the name typed so far.
        // Several files are written in quotes, the form NamesOf reads back.
        for (int row : rows)
            if (row < (int)b->entries.size() && !b->entries[(size_t)row].folder)
                files.push_back(b->entries[(size_t)row].name);
        std::u16string text;
        if (files.size() == 1) text = files[0];
        for (size_t i = 0; files.size() > 1 && i < files.size(); ++i)
            text += (i ? u" \"" : u"\"") + files[i] + u"\"";
        if (!files.empty()) SetDlgItemTextW(dialog, kName, text.c_str());
        return TRUE;
    }
    if (id == kList && code == LBN_DBLCLK) {
        std::vector<int> rows = SelectedRows(list, multi);
        // With several rows selected, the caret row is the one that was double-clicked.
        int row = rows.empty() ? -1 : (int)SendMessageW(list, LB_GETCARETINDEX, 0, 0);
        if (row >= 0 && row < (int)b->entries.size() && b->entries[(size_t)row].folder)
            Enter(dialog, *b, b->entries[(size_t)row].name);
        else if (Accept(dialog, *b))
            EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (id == kType && code == CBN_SELCHANGE) {
        int chosen = (int)SendDlgItemMessageW(dialog, kType, CB_GETCURSEL, 0, 0);
        // Choosing the current type again neither reads the folder again nor notifies the hook.
        if (chosen >= 0 && chosen != b->filter) {
            b->filter = chosen;
            Fill(dialog, *b);
            // The program's structure counts filters from 1 and is updated before the hook hears
            // of the change, so the hook reads the new index.
            b->ofn->nFilterIndex = (DWORD)chosen + 1;
            if (b->request->hook) {
                OFNOTIFYW notify{};
                notify.hdr.hwndFrom = b->request->dialog;
                notify.hdr.code = CDN_TYPECHANGE;
                notify.lpOFN = b->ofn;
                SendMessageW(b->request->hook, WM_NOTIFY, 0, (LPARAM)&notify);
            }
        }
        return TRUE;
    }
    if (id == IDOK) {
        if (Accept(dialog, *b)) EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

DialogControlResource Control(const char16_t* cls, const char16_t* text, WORD id, short x, short y,
                              short cx, short cy, DWORD style, DWORD exStyle = 0) {
    DialogControlResource c;
    c.className = cls;
    c.text = text;
    c.id = id;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = style;
    c.exStyle = exStyle;
    return c;
}

}  // namespace

// Tests the part before the last slash, not the file itself: /a/b.txt asks for /a, and /b.txt asks
// for the root.
bool FolderOfPathExists(const std::u16string& path) {
    const auto host = platform::crt::ToHostPath(path);
    if (!host) return false;
    const size_t slash = host->rfind('/');
    if (slash == std::string::npos) return false;
    return IsFolder(slash == 0 ? std::string("/") : host->substr(0, slash));
}

FileDialogAnswer X11Presenter::FileDialog(const FileDialogRequest& request) {
    // A hook's template is shown under the dialog's own controls and asks
    // this dialog its CDM_* questions.
    FileDialogAnswer answer;
    OPENFILENAMEW* ofn = request.ofn;
    Browser b{&request, ofn, ParseFilters(ofn->lpstrFilter), 0, "", {}, {}};
    // The program counts from 1, and 0 means no choice: 0 becomes -1 and is raised to 0. With
    // three filters an index of 9 becomes 2.
    b.filter = std::clamp<int>((int)ofn->nFilterIndex - 1, 0, (int)b.filters.size() - 1);
    const std::u16string start = ofn->lpstrFile ? std::u16string(ofn->lpstrFile) : u"";
    const size_t slash = start.find_last_of(u"\\/");
    // Only the last part of the given path goes into the name field; the folder comes from
    // FileDialogStartFolder.
    const std::u16string name = slash == std::u16string::npos ? start : start.substr(slash + 1);
    b.folder = FileDialogStartFolder(*ofn);
    bool multi = (ofn->Flags & OFN_ALLOWMULTISELECT) && !request.save;
    DialogResource d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    d.caption = ofn->lpstrTitle ? ofn->lpstrTitle : request.save ? u"Save As" : u"Open";
    d.cx = 300;
    d.cy = 178;
    d.controls = {
        Control(u"Static", u"Look in:", 0xFFFF, 7, 8, 40, 9, SS_LEFT),
        Control(u"Edit", u"", kFolderField, 50, 6, 243, 12, ES_READONLY | ES_AUTOHSCROLL,
                WS_EX_CLIENTEDGE),
        Control(u"ListBox", u"", kList, 7, 22, 286, 110,
                LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP | (multi ? LBS_EXTENDEDSEL : 0),
                WS_EX_CLIENTEDGE),
        Control(u"Static", u"File &name:", 0xFFFF, 7, 140, 50, 9, SS_LEFT),
        Control(u"Edit", name.c_str(), kName, 60, 138, 176, 12, ES_AUTOHSCROLL | WS_TABSTOP,
                WS_EX_CLIENTEDGE),
        Control(u"Static", u"Files of &type:", 0xFFFF, 7, 158, 50, 9, SS_LEFT),
        Control(u"ComboBox", u"", kType, 60, 156, 176, 60, CBS_DROPDOWNLIST | WS_TABSTOP),
        Control(u"Button", request.save ? u"&Save" : u"&Open", IDOK, 243, 137, 50, 14,
                BS_DEFPUSHBUTTON | WS_TABSTOP),
        Control(u"Button", u"Cancel", IDCANCEL, 243, 155, 50, 14, BS_PUSHBUTTON | WS_TABSTOP),
    };
    // Blocks until EndDialog, which is why a pointer to the local b may be handed over.
    const INT_PTR result = RunModalDialog(&d, nullptr, ofn->hwndOwner, BrowserProc, (LPARAM)&b);
    ReturnTemplate(b);
    // Cancelling returns the answer as it was constructed, without paths.
    if (result != IDOK || b.chosen.empty()) return answer;
    answer.accepted = true;
    answer.paths = b.chosen;
    answer.filterIndex = (DWORD)b.filter + 1;
    return answer;
}

}  // namespace platform::user::x11
