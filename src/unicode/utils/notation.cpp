// Opening documents with the shell and finding the outside notation program.
#include "platform/win32.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/internal/testing.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_shell.h"

// Owner of the notation program's path and version (see filename.h).
WCHAR g_notationProgramPath[MAX_PATH] = {0};
// First word of the program's file version, stored by FindNotationProgram; 0 until then.
int32_t g_notationProgramVersion = 0;

const WCHAR kNotationProgramExe[] = u"Derevuva.exe";
const WCHAR kNotationProgramEntryExe[] = u"Derevuva First.exe";
const WCHAR kNotationProgramTopExe[] = u"Derevuva Ultimate.exe";

bool OpenDocument(const WCHAR* path) {
    UniShellExecute(u"open", path, nullptr, nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// The outside notation program

namespace {
// Set by the first search whatever its outcome, so a failed search is remembered too and the
// registry is not read again.
bool g_notationLookedUp = false;  // user-interface thread only
int g_notationAnswer = 0;
bool g_tablatureLookedUp = false;
int g_tablatureAnswer = 0;

bool IsXpOrLater() {
    OSVERSIONINFOA info{};
    // The size of OSVERSIONINFOA, five 32-bit fields and 128 characters: 5 * 4 + 128 = 148.
    // GetVersionExA checks it.
    info.dwOSVersionInfoSize = 148;
    if (!GetVersionExA(&info)) return false;
    // 5.0 gives false; 5.1 and 6.0 give true.
    return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion > 0);
}

// Opens SOFTWARE\Kelmora\<edition> in one view; the edition key or null.
HKEY OpenEditionKey(REGSAM view, bool* entryEdition) {
    // Tried from top to bottom, and the first key that opens wins: with both "Derevuva 8" and
    // "Derevuva 7" present, 8 is taken. The entry flag later selects the exe name.
    static const struct {
        const WCHAR* name;
        bool entry;
    } kEditions[] = {
        {u"Derevuva", false},        {u"Derevuva First", true},   {u"Derevuva 8", false},
        {u"Derevuva 8 First", true}, {u"Derevuva 7.5", false},    {u"Derevuva 7.5 First", true},
        {u"Derevuva 7", false},      {u"Derevuva 7 First", true},
    };
    HKEY software = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_QUERY_VALUE | view, &software) !=
        ERROR_SUCCESS)
        return nullptr;
    HKEY maker = nullptr;
    const LONG opened = RegOpenKeyExW(software, u"Kelmora", 0, KEY_QUERY_VALUE | view, &maker);
    // An open subkey does not depend on its parent's handle, so the parent can be closed before
    // the result is tested.
    RegCloseKey(software);
    if (opened != ERROR_SUCCESS) return nullptr;
    HKEY edition = nullptr;
    for (const auto& candidate : kEditions) {
        if (RegOpenKeyExW(maker, candidate.name, 0, KEY_QUERY_VALUE | view, &edition) ==
            ERROR_SUCCESS) {
            *entryEdition = candidate.entry;
            break;
        }
        // A failed open need not leave the handle null, and the caller takes a non-null return as
        // a found edition.
        edition = nullptr;
    }
    RegCloseKey(maker);
    return edition;
}

// Appends name to the folder held in g_notationProgramPath (kept in folder).
bool SetExecutable(const WCHAR* folder, const WCHAR* name) {
    return Text_Join(g_notationProgramPath, MAX_PATH, folder, name, u"");
}
}  // namespace

// Follows the registry from the edition key to the default value of its ApplicationPath subkey,
// joins that folder with an exe name and reads the file version. An answer of 1 means the registry
// named a folder, not that the exe exists; NotationProgram_Runnable tests the file itself.
int FindNotationProgram() {
    if (g_notationLookedUp) return g_notationAnswer;
    g_notationLookedUp = true;
    g_notationAnswer = 0;
    g_notationProgramVersion = 0;
    g_notationProgramPath[0] = 0;

    REGSAM views[2] = {KEY_WOW64_32KEY, 0};
    int viewCount = 1;
    if (IsXpOrLater()) {
        // The 64-bit view is searched first, and the 32-bit view only when the first holds no
        // edition.
        views[0] = KEY_WOW64_64KEY;
        views[1] = KEY_WOW64_32KEY;
        viewCount = 2;
    }
    HKEY edition = nullptr;
    bool entryEdition = false;
    REGSAM view = 0;
    for (int i = 0; i < viewCount && !edition; ++i) {
        // Kept after the loop, because ApplicationPath must be opened in the same view that held
        // the edition.
        view = views[i];
        edition = OpenEditionKey(view, &entryEdition);
    }
    if (!edition) return 0;

    HKEY application = nullptr;
    const LONG opened =
        RegOpenKeyExW(edition, u"ApplicationPath", 0, KEY_QUERY_VALUE | view, &application);
    RegCloseKey(edition);
    if (opened != ERROR_SUCCESS) return 0;
    WCHAR folder[MAX_PATH] = {0};
    DWORD type = 0;
    // A registry string may lack its terminator. Offering 518 of the 520 bytes (MAX_PATH is 260)
    // leaves the last character of the zeroed array at 0.
    DWORD bytes = sizeof(folder) - sizeof(WCHAR);
    const LONG read = RegQueryValueExW(application, nullptr, nullptr, &type,
                                       reinterpret_cast<LPBYTE>(folder), &bytes);
    RegCloseKey(application);
    if (read != ERROR_SUCCESS || type != REG_SZ || !folder[0]) return 0;
    folder[MAX_PATH - 1] = 0;

    const int32_t length = Text_Length(folder);
    // The folder is not empty here, so length - 1 is a valid index. A folder that already ends in
    // a backslash is kept as it is.
    if (folder[length - 1] != u'\\' && !Text_Append(folder, MAX_PATH, u"\\")) return 0;
    if (!SetExecutable(folder, entryEdition ? kNotationProgramEntryExe : kNotationProgramExe))
        return 0;
    uint16_t version[4];
    ExeVersion(version);
    // A first version word of 0 makes the search try the second exe name, which exists only for
    // the non-entry editions.
    if (!entryEdition && version[0] == 0 && SetExecutable(folder, kNotationProgramTopExe))
        ExeVersion(version);
    g_notationProgramVersion = version[0];
    g_notationAnswer = 1;
    return 1;
}

// Splits the version of the file at g_notationProgramPath into words, most significant first: high
// 0x00080005 and low 0x00010002 give 8, 5, 1, 2.
void ExeVersion(uint16_t words[4]) {
    DWORD high = 0;
    DWORD low = 0;
    UniFixedFileVersion(g_notationProgramPath, &high, &low);
    words[0] = HIWORD(high);
    words[1] = LOWORD(high);
    words[2] = HIWORD(low);
    words[3] = LOWORD(low);
}

int FindTablatureProgram() {
    if (!g_tablatureLookedUp) {
        g_tablatureLookedUp = true;
        g_tablatureAnswer = 0;
    }
    return g_tablatureAnswer;
}

bool NotationProgram_Runnable() {
    if (!g_notationProgramPath[0]) return false;
    const DWORD attributes = GetFileAttributesW(g_notationProgramPath);
    // A folder with the program's name does not count as runnable.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Drops the remembered answer, so the next FindNotationProgram reads the registry again. The
// tablature state is left alone.
void utils_internal::ForgetNotationProgram() {
    g_notationLookedUp = false;
    g_notationAnswer = 0;
    g_notationProgramPath[0] = 0;
    g_notationProgramVersion = 0;
}
