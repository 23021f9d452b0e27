/*
 * Writes the score to a transfer file and has an outside program open it over DDE. SendScore runs
 * on the caller's thread: it looks up the program, replaces the file and starts a thread for the
 * target. That thread runs Converse, which builds the open command, tries to connect, starts the
 * program when nothing answers, and sends the command. Both targets use the same file name, and
 * target 1 also relies on the program path held in a global, so the file and the lookup must be
 * complete before the thread starts.
 */
#include "export/sendto/send_to.h"

#include <cstring>

#include "score/doc/score_file.h"
#include "score/model.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/systext.h"
#include "unicode/utils/uni_shell.h"

namespace {

constexpr int kCommandChars = 512;
// 1200 tries with a wait of 100 ms before each give a newly started program at least 120 seconds
// to begin answering.
constexpr int kConnectRetries = 1200;
constexpr DWORD kRetryWaitMs = 100;
// The target has this long to acknowledge the open command; a program that
// is up but hung must not leave the user without word for ever.
constexpr DWORD kAcknowledgeTimeoutMs = 30000;

constexpr UINT kMessageNoDdeml = 10169;
constexpr UINT kMessageNoAnswer = 10170;
constexpr UINT kMessageNoStringHandle = 10171;
constexpr UINT kMessageNotAccepted = 10173;
constexpr UINT kMessagePathTooLong = 10176;
constexpr UINT kMessageNoTessaly = 10282;

const WCHAR kTransferFileName[] = u"Transfer.opt";

// What the thread holds; released on every way out.
struct Conversation {
    DWORD instance = 0;
    HSZ service = nullptr;
    HSZ topic = nullptr;
    HCONV conversation = nullptr;
    WCHAR* buffer = nullptr;

    // The connection and the string handles go first because they belong to the DDE instance that
    // DdeUninitialize ends. Members still null or zero are skipped, so an early return in Converse
    // needs no clean-up of its own.
    ~Conversation() {
        if (conversation) DdeDisconnect(conversation);
        if (service) DdeFreeStringHandle(instance, service);
        if (topic) DdeFreeStringHandle(instance, topic);
        if (instance) DdeUninitialize(instance);
        if (buffer) VirtualFree(buffer, 0, MEM_RELEASE);
    }
};

bool IsRegularFile(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsAbsolutePath(const WCHAR* path) {
    const WCHAR drive = path[0];
    return ((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z')) &&
           path[1] == u':' && path[2] == u'\\';
}

// The path the notation-program lookup found, only when it names one of the
// program's own executables that exists.
bool StartDerevuva() {
    if (!NotationProgram_Runnable()) return false;
    const WCHAR* name = FindLastCharW(g_notationProgramPath, u'\\');
    // Case is ignored here, as Windows ignores it in file names.
    if (_wcsicmp(name, kNotationProgramExe) != 0 && _wcsicmp(name, kNotationProgramEntryExe) != 0 &&
        _wcsicmp(name, kNotationProgramTopExe) != 0)
        return false;
    UniShellExecute(u"open", g_notationProgramPath, nullptr, u"");
    return true;
}

// The folder the registry names for Tessaly, with "\Tessaly.exe"; false with
// the message shown when it cannot be had or names no such program.
bool StartTessaly() {
    HKEY software = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_QUERY_VALUE, &software);
    if (opened != ERROR_SUCCESS) {
        WCHAR text[64];
        FormatText(text, 64, u"Can't open registry - Err %d", static_cast<int>(opened));
        ShowError(text);
        return false;
    }
    HKEY maker = nullptr;
    HKEY application = nullptr;
    WCHAR folder[MAX_PATH] = {0};
    DWORD type = 0;
    DWORD bytes = sizeof(folder) - sizeof(WCHAR);  // room for a terminator the value may lack
    // Each step runs only if the one before it succeeded, so a key that was not opened stays null
    // and is skipped by the closing lines below. A value that is not a string is rejected, because
    // its bytes are not a path.
    bool found = RegOpenKeyExW(software, u"Derevuva Software", 0, KEY_QUERY_VALUE, &maker) ==
                     ERROR_SUCCESS &&
                 RegOpenKeyExW(maker, u"ApplicationPath", 0, KEY_QUERY_VALUE, &application) ==
                     ERROR_SUCCESS &&
                 RegQueryValueExW(application, nullptr, nullptr, &type,
                                  reinterpret_cast<LPBYTE>(folder), &bytes) == ERROR_SUCCESS &&
                 (type == REG_SZ || type == REG_EXPAND_SZ);
    if (application) RegCloseKey(application);
    if (maker) RegCloseKey(maker);
    RegCloseKey(software);
    folder[MAX_PATH - 1] = 0;

    WCHAR program[MAX_PATH];
    int32_t length = Text_Length(folder);
    // "C:\Apps\" loses its last backslash here, so that the joined path has one before the program
    // name and not two.
    if (length > 0 && folder[length - 1] == u'\\') folder[--length] = 0;
    found = found && length > 0 && IsAbsolutePath(folder) &&
            Text_Join(program, MAX_PATH, folder, u"\\Tessaly.exe", u"") && IsRegularFile(program);
    if (!found) {
        ShowMessageId(kMessageNoTessaly);
        return false;
    }
    UniShellExecute(u"open", program, nullptr, u"");
    return true;
}

void Converse(int target) {
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, kTransferFileName)) return;
    Conversation c;
    c.buffer = static_cast<WCHAR*>(VirtualAlloc(nullptr, kCommandChars * sizeof(WCHAR),
                                                MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!c.buffer) return;
    // Checked before any program is started: a command that does not fit is
    // refused rather than cut.
    if (!FormatOpenCommand(path, c.buffer, kCommandChars)) {
        ShowMessageId(kMessagePathTooLong);
        return;
    }

    const UINT initialised =
        OS_UseWideApi() ? DdeInitializeW(&c.instance, DdeClientCallback, APPCMD_CLIENTONLY, 0)
                        : DdeInitializeA(&c.instance, DdeClientCallback, APPCMD_CLIENTONLY, 0);
    if (initialised != DMLERR_NO_ERROR) {
        // Zero keeps the destructor from ending an instance that was never set up.
        c.instance = 0;
        ShowMessageId(kMessageNoDdeml);
        return;
    }
    c.service =
        DdeCreateStringHandleA(c.instance, target == 1 ? "Derevuva" : "Tessaly", CP_WINANSI);
    c.topic = DdeCreateStringHandleA(c.instance, "System", CP_WINANSI);
    if (!c.service || !c.topic) {
        ShowMessageId(kMessageNoStringHandle);
        return;
    }

    // A program that is already running answers here, and no second copy is started.
    c.conversation = DdeConnect(c.instance, c.service, c.topic, nullptr);
    if (!c.conversation) {
        if (!(target == 1 ? StartDerevuva() : StartTessaly())) return;
        for (int attempt = 0; attempt < kConnectRetries && !c.conversation; ++attempt) {
            Sleep(kRetryWaitMs);
            c.conversation = DdeConnect(c.instance, c.service, c.topic, nullptr);
        }
        if (!c.conversation) {
            ShowMessageId(kMessageNoAnswer);
            return;
        }
    }

    // Sent in the encoding of the calls in use, with its terminator.
    DWORD bytes = static_cast<DWORD>(Text_Length(c.buffer) + 1) * sizeof(WCHAR);
    // A command of 14 characters takes 30 bytes in the wide form, and 15 in the ANSI form if each
    // character maps to one byte.
    if (!OS_UseWideApi()) {
        const char* ansi = TempAnsiFromWide(c.buffer);
        bytes = static_cast<DWORD>(std::strlen(ansi) + 1);
        // The ANSI text is copied back over the wide one, so it must fit the buffer's 1024 bytes.
        if (bytes > kCommandChars * sizeof(WCHAR)) {
            ShowMessageId(kMessagePathTooLong);
            return;
        }
        std::memcpy(c.buffer, ansi, bytes);
    }
    HDDEDATA data = DdeCreateDataHandle(c.instance, reinterpret_cast<LPBYTE>(c.buffer), bytes, 0,
                                        nullptr, CF_TEXT, 0);
    DWORD answer = 0;
    // The length of -1 tells DDEML that the first argument is a data handle and not a plain
    // buffer. The call blocks this thread until the program acknowledges or the time runs out.
    if (!data || !DdeClientTransaction(reinterpret_cast<LPBYTE>(data), static_cast<DWORD>(-1),
                                       c.conversation, nullptr, CF_TEXT, XTYP_EXECUTE,
                                       kAcknowledgeTimeoutMs, &answer)) {
        const UINT error = DdeGetLastError(c.instance);
        ShowMessageId(error == DMLERR_EXECACKTIMEOUT ? kMessageNoAnswer : kMessageNotAccepted);
    }
}

void SendScore(int target, void (*thread)(void*)) {
    if (g_pageCount < 1) return;
    if (target == 1) FindNotationProgram();  // the thread reads what it found
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, kTransferFileName)) return;
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        g_errorBlock.number = 0;
        if (UniRemove(path) != 0) LoadLibraryText(IDS_FILE_NOT_DELETED, g_errorBlock.message, 252);
    }
    // The thread is started only after the file has been written, because the program may open it
    // as soon as the command arrives.
    if (!WriteScoreFile(path, false, target, true, false, 1)) return;
    _beginthread(thread, 0, nullptr);
}

}  // namespace

void SendScoreToDerevuva() {
    SendScore(1, SendToDerevuvaThread);
}

void SendScoreToTessaly() {
    SendScore(2, SendToTessalyThread);
}

// A score format below 3 is passed on as it stands. For target 1 a program version of 3 or more is
// used but capped at 5, so 4 gives 4 and 7 gives 5. A lower program version, or target 2, gives 5.
uint8_t TransferFileVersion(int target) {
    if (g_scoreFormatVersion < 3) return g_scoreFormatVersion;
    if (target == 1) {
        FindNotationProgram();
        const int32_t version = g_notationProgramVersion;
        if (version >= 3) return static_cast<uint8_t>(version > 5 ? 5 : version);
    }
    return 5;
}

// Waiting for the program can take minutes, so it happens here and not on the thread that asked
// for the send.
void SendToDerevuvaThread(void*) {
    Converse(1);
}

void SendToTessalyThread(void*) {
    Converse(2);
}

// The command goes out as a synchronous transaction, whose outcome DdeClientTransaction returns
// directly, so there is no result to pick up here.
HDDEDATA CALLBACK DdeClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

bool FormatOpenCommand(const WCHAR* path, WCHAR* out, int capacity) {
    static const WCHAR kOpen[] = u"[open(\"";
    static const WCHAR kClose[] = u"\")]";
    int used = 0;
    auto put = [&](WCHAR character) {
        // One place is held back for the terminator: [open("C:\a")] has 14 characters and needs a
        // capacity of 15.
        if (used + 1 >= capacity) return false;
        out[used++] = character;
        return true;
    };
    bool fits = capacity > 0;
    for (const WCHAR* c = kOpen; fits && *c; ++c) fits = put(*c);
    for (const WCHAR* c = path; fits && *c; ++c) fits = put(*c) && (*c != u'"' || put(u'"'));
    for (const WCHAR* c = kClose; fits && *c; ++c) fits = put(*c);
    if (capacity > 0) out[fits ? used : 0] = 0;
    return fits;
}
