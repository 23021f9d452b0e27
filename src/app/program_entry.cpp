/*
 * Brings the program up, runs its one message loop and takes it down again. WinMain calls StartUp,
 * RunMessageLoop and ShutDown in that order; a false from StartUp skips the other two, while
 * lesser failures (COM, memory) only set g_quit, so that the loop ends at once and ShutDown still
 * releases what was made. The loop sleeps on g_captureEvent and the message queue together, which
 * lets recording and the windows share one thread.
 */
#include "app/program_entry.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/preferences.h"
#include "app/registry_store.h"
#include "app/resources/string_ids.h"
#include "app/shell_settings.h"
#include "app/track_document.h"
#include "app/app_data.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/shell_services.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/project.h"
#include "platform/user_resources.h"
#include "render/drawing/fonts.h"
#include "score/doc/open_queue.h"
#include "score/doc/score_file.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/str.h"
#include "unicode/utils/timers.h"
#include "unicode/utils/winstate.h"

uint8_t g_quit = 0;
uint8_t g_startupDone = 0;
DWORD g_ddeInstance = 0;
uint8_t g_fullApplication = 1;
uint8_t g_midiDeviceActive = 0;
uint8_t g_windows8OrLater = 0;
HANDLE g_captureEvent = nullptr;
std::atomic<uint8_t> g_projectSaved{1};
char g_startFolderAnsi[MAX_PATH];

namespace {

ULONG_PTR g_gdiplusToken = 0;
HBITMAP g_paletteBitmap = nullptr;
// The score model's three early buffers; their users grow them.
void* g_startupBuffers[3] = {};
// Manual-reset, null until a splash is first started. It stays signalled once that thread is
// through, so WaitForSplash may be called repeatedly.
HANDLE g_splashDone = nullptr;
bool g_comStarted = false;

// In bytes: below 1 MiB start-up ends, below 4 MiB it only warns. With 3 MiB free (3145728) the
// floor is passed and the warning shown.
constexpr uint32_t kDiskFloor = 1048576;
constexpr uint32_t kDiskWarning = 4194304;

bool SharedFileExists(const WCHAR* name) {
    WCHAR path[MAX_PATH];
    return SharedPath(path, name) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void RemoveSharedFile(const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, name) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    if (UniRemove(path) != 0) {
        g_errorBlock.number = 0;
        LoadLibraryText(IDS_FILE_NOT_DELETED, g_errorBlock.message, 252);
    }
}

// The flags make DDEML itself refuse conversations of the program with itself and advise and
// request transactions, and drop notifications, so DdeServerCallback never sees them. A failure is
// not reported; the program runs on without the server.
void StartDdeServer() {
    if (DdeInitializeW(&g_ddeInstance, DdeServerCallback,
                       CBF_FAIL_SELFCONNECTIONS | CBF_FAIL_ADVISES | CBF_FAIL_REQUESTS |
                           CBF_SKIP_ALLNOTIFICATIONS,
                       0) != DMLERR_NO_ERROR) {
        g_ddeInstance = 0;
        return;
    }
    HSZ service = DdeCreateStringHandleA(g_ddeInstance, "Melvanta", CP_WINANSI);
    if (!service) return;
    DdeNameService(g_ddeInstance, service, nullptr, DNS_REGISTER);
    DdeFreeStringHandle(g_ddeInstance, service);
}

// The Windows form of a host path's "Resources" folder for the resource
// loader: the folder's host path, found without regard to case.
std::string ResourceHostFolder() {
    std::u16string folder(g_startFolder);
    if (folder.size() < 3 || folder[1] != u':') return {};
    std::string host;
    // Starts at 2 to drop the drive: "C:\Apps\Tool\" becomes "/Apps/Tool/". The fallback below
    // relies on that closing separator when it appends the folder name.
    for (size_t i = 2; i < folder.size(); ++i) {
        const char16_t c = folder[i];
        if (c == u'\\')
            host += '/';
        else
            host += TempAnsiFromWide(std::u16string(1, c).c_str());
    }
    // With an error code passed in, a folder that cannot be read yields no entries instead of an
    // exception, and the fallback path is returned.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(host, error)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "resources" && entry.is_directory(error)) return entry.path().string();
    }
    return host + "Resources";
}

void SetProgramFolder() {
    // The program's own folder: the current directory is wherever it was
    // started from.
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    int cut = -1;
    // A length of MAX_PATH means the path was cut short; it is not used then, and the current
    // directory serves instead.
    if (length > 0 && length < MAX_PATH)
        for (int i = static_cast<int>(length) - 1; i >= 0; --i)
            if (path[i] == u'\\') {
                cut = i;
                break;
            }
    if (cut >= 0) {
        // Keeps the backslash: for "C:\Apps\tool.exe" cut is 7 and the text ends as "C:\Apps\". As
        // length is below MAX_PATH, cut + 1 stays inside the array.
        path[cut + 1] = 0;
        Text_Copy(g_startFolder, MAX_PATH, path);
    } else {
        DWORD got = GetCurrentDirectoryW(256, g_startFolder);
        // When the buffer is too small the result is the size needed, so 255 and more are refused;
        // this also leaves room for the backslash.
        if (got == 0 || got >= 255) g_startFolder[0] = 0;
        const int end = Text_Length(g_startFolder);
        if (end == 0 || g_startFolder[end - 1] != u'\\')
            Text_Append(g_startFolder, MAX_PATH, u"\\");
    }
    // May replace g_startFolder with the folder kept in the registry, so the ANSI copy and the
    // resource folder are derived only afterwards.
    InitResourcePath();
    const char* narrow = TempAnsiFromWide(g_startFolder);
    snprintf(g_startFolderAnsi, MAX_PATH, "%s", narrow ? narrow : "");
    const std::string resources = ResourceHostFolder();
    if (!resources.empty()) platform::user::SetResourceFolder(resources);
}

// Makes g_hPalette from the colour table of bitmap 454. The bitmap has to be loaded as a DIB
// section, since GetDIBColorTable finds no table in an ordinary device bitmap. Without a bitmap or
// a table g_hPalette stays as it was.
void BuildPalette() {
    g_paletteBitmap = static_cast<HBITMAP>(
        LoadImageW(g_hInstance, MAKEINTRESOURCEW(454), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!g_paletteBitmap) return;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, g_paletteBitmap);
    RGBQUAD colours[256];
    const UINT count = GetDIBColorTable(dc, 0, 256, colours);
    if (count > 0) {
        // LOGPALETTE already contains one entry, so 256 colours get room for 257. CreatePalette
        // copies the entries, and the block can go right after it.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                     sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
        LOGPALETTE* palette = memory ? static_cast<LOGPALETTE*>(GlobalLock(memory)) : nullptr;
        if (palette) {
            palette->palVersion = 0x300;
            palette->palNumEntries = static_cast<WORD>(count);
            for (UINT i = 0; i < count; ++i)
                palette->palPalEntry[i] = {colours[i].rgbRed, colours[i].rgbGreen,
                                           colours[i].rgbBlue, 0};
            g_hPalette = CreatePalette(palette);
            GlobalUnlock(memory);
        }
        if (memory) GlobalFree(memory);
    }
    // A bitmap cannot be deleted while a DC holds it. It is taken out here and lives on until
    // ShutDown.
    SelectObject(dc, old);
    DeleteDC(dc);
}

void ProbeVersion() {
    OSVERSIONINFOA version{};
    // The size of OSVERSIONINFOA: five 32-bit fields and 128 characters. GetVersionExA fails
    // without a size it knows.
    version.dwOSVersionInfoSize = 148;
    g_layeredPanes = 0;
    g_windows8OrLater = 0;
    if (!GetVersionExA(&version)) return;
    g_layeredPanes = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
    // Windows 8 is 6.2. Later systems also report 6.2 to a program whose manifest does not name
    // them, so the test holds either way.
    g_windows8OrLater =
        version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2);
    if (g_layeredPanes) {
        HMODULE user = UniLoadLibrary(u"USER32.DLL");
        if (user) {
            g_pSetLayeredWindowAttributes = reinterpret_cast<SetLayeredWindowAttributesProc>(
                GetProcAddress(user, "SetLayeredWindowAttributes"));
            // Only drops the extra reference: the program itself uses USER32, which stays loaded,
            // and the pointer stays valid.
            FreeLibrary(user);
        }
    }
    // No input-panel object exists here (its class is not registered), so
    // the touch keyboard's focus tracking is only asked for.
    if (g_windows8OrLater && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        static const CLSID kInputPanel = {
            0x2853ADD3, 0xF096, 0x4C63, {0xA7, 0x8F, 0x7F, 0xA3, 0xEA, 0x83, 0x7F, 0xB7}};
        static const IID kInputPanelConfiguration = {
            0x41C81592, 0x514C, 0x48BD, {0xA2, 0x2E, 0xE6, 0xAF, 0x63, 0x85, 0x21, 0xA6}};
        void* object = nullptr;
        if (SUCCEEDED(CoCreateInstance(kInputPanel, nullptr, CLSCTX_INPROC_SERVER,
                                       kInputPanelConfiguration, &object)) &&
            object)
            static_cast<IUnknown*>(object)->Release();
        // StartUp has normally started COM on this thread already. Each successful CoInitializeEx,
        // S_FALSE included, needs its own CoUninitialize; this one leaves StartUp's count
        // standing.
        CoUninitialize();
    }
    if (version.dwMajorVersion * 256 + version.dwMinorVersion >= 0x410) {
        HMODULE user = UniLoadLibrary(u"USER32.DLL");
        if (user) {
            g_pMonitorFromPoint =
                reinterpret_cast<MonitorFromPointProc>(GetProcAddress(user, "MonitorFromPoint"));
            g_pGetMonitorInfoA =
                reinterpret_cast<GetMonitorInfoAProc>(GetProcAddress(user, "GetMonitorInfoA"));
            FreeLibrary(user);
        }
    }
}

void SplashEntry(void* instance) {
    SplashThreadProc(instance);
    SetEvent(g_splashDone);
}

}  // namespace

bool StartUp(HINSTANCE instance, const char* commandLine, bool startSplash) {
    g_startupDone = 0;
    g_quit = 0;
    SetWaveOpenCalls({WaveFileRefusal, OpenWaveForAnalysis});
    StartDdeServer();

    GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Ok) {
        ShowError(
            u"GDI+ cannot be started. Please ensure you are using at least Windows 98 or Windows "
            u"4.0 SP6, or try reinstalling. This program will now exit.");
        return false;
    }
    CountProcessors();

    // The whole line is compared, without regard to case: "vstplugin" starts hidden, "VSTPlugin
    // /x" does not.
    const char* line = commandLine ? commandLine : "";
    const bool hidden = strcasecmp(line, "VSTPlugin") == 0 || strcasecmp(line, "MIDIDriver") == 0;
    g_fullApplication = hidden ? 0 : 1;
    g_applicationMode = hidden ? 0 : 1;
    g_pluginSession = 0;
    g_midiDeviceActive = 0;
    g_midiDeviceMode = 0;

    g_hInstance = instance;
    SetProgramFolder();
    Folder_CreateShared();

    bool recover = false;
    // One question covers both files. A yes also turns a hidden start into the interactive
    // program, and the files are read only at the end of StartUp, after StartAudioPart. Any other
    // answer removes both, so the next start does not ask again.
    if (SharedFileExists(u"_BackupFile_") || SharedFileExists(u"_MVBackupFile_")) {
        if (AskYesNoFormatted(IDS_OPEN_BACKUP) == 1) {
            recover = true;
            g_fullApplication = 1;
            g_applicationMode = 1;
            g_midiDeviceActive = 0;
        } else {
            RemoveSharedFile(u"_BackupFile_");
            RemoveSharedFile(u"_MVBackupFile_");
        }
    }

    g_comStarted = SUCCEEDED(CoInitialize(nullptr));
    if (!g_comStarted) {
        ShowMessageId(IDS_COM_FAILED);
        g_quit = 1;
    }
    LoadGeneralSettings();
    LoadTrackGeneralSettings();
    BuildPalette();
    InitScoreGraphics();
    InitCommonControls();
    ProbeVersion();
    Timer_Reset();
    LoadGlobalSettings();
    LoadTrackGlobalSettings();
    InitInstance(instance);
    ComCtl_EnableUnicode();
    View_UpdateMetrics();

    for (void*& buffer : g_startupBuffers) {
        buffer = std::malloc(4);
        if (!buffer) {
            ShowMessageId(IDS_NO_MEMORY_TO_START);
            g_quit = 1;
        }
    }

    if (startSplash && g_splashScreen && g_fullApplication) {
        if (!g_splashDone) g_splashDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The reset must come before the thread starts, or it could wipe out the signal of a
        // splash already over. If no thread starts, the event is set here; WaitForSplash would
        // otherwise wait forever.
        ResetEvent(g_splashDone);
        if (_beginthread(SplashEntry, 0, instance) == static_cast<uintptr_t>(-1))
            SetEvent(g_splashDone);
    }
    InitAppData();

    WCHAR shared[MAX_PATH];
    SharedPath(shared, u"");
    const uint32_t freeSpace = Disk_FreeSpace(shared);
    // An unreadable size is not taken as a full disk: warn and go on.
    if (freeSpace != DISK_SPACE_UNKNOWN && freeSpace < kDiskFloor) {
        ShowMessageId(IDS_DISK_BELOW_1MB);
        return false;
    }
    if (freeSpace < kDiskWarning) ShowMessageId(IDS_DISK_BELOW_4MB);

    DeleteTempPageFolders();
    g_scoreIsSaved = 1;
    UpdateScoreTitles(u"");
    UpdateScoreMenus();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));

    // Auto-reset: the loop's wait consumes the signal, and several notifications arriving before
    // it merge into one pass.
    g_captureEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    StartAudioPart(recover);
    InstallSoundPanelHandler();

    // When the program runs elevated, Windows holds back messages from less privileged programs,
    // such as files dropped from Explorer. These calls let the listed messages through for the
    // whole process.
    ChangeWindowMessageFilter(WM_DROPFILES, MSGFLT_ADD);
    ChangeWindowMessageFilter(WM_COPYDATA, MSGFLT_ADD);
    ChangeWindowMessageFilter(0x49, MSGFLT_ADD);
    if (g_hwndFrame) DragAcceptFiles(g_hwndFrame, TRUE);

    if (recover) {
        WCHAR path[MAX_PATH];
        if (SharedFileExists(u"_MVBackupFile_") && SharedPath(path, u"_MVBackupFile_")) {
            AskSaveThenReset(FALSE, TRUE);
            ReadProject(path, TRUE, TRUE, FALSE);
            Text_Copy(g_documentTitle, MAX_PATH, u"Backup");
            if (!g_midiDeviceMode) {
                // Set after the read, so that the recovered project ends up as unsaved whatever
                // reading did to the flag. The score below is treated the same way.
                g_projectSaved = 0;
                UpdateWaveviewCaption();
            }
        }
        if (SharedFileExists(u"_BackupFile_") && SharedPath(path, u"_BackupFile_")) {
            ReadScoreFile(path, false, true);
            g_scoreIsSaved = 0;
            UpdateScoreTitles(u"Backup");
        }
    }
    g_startupDone = 1;
    OpenQueuedFiles();
    return true;
}

WPARAM RunMessageLoop() {
    WPARAM result = 0;
    while (!g_quit) {
        // When both are ready the wait reports the lowest index, so captured data goes before
        // messages.
        const DWORD wait =
            MsgWaitForMultipleObjects(1, &g_captureEvent, FALSE, INFINITE, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) {
            // The pump answers 1 on failure, not a negative value.
            if (MVRecordCapturedDataThread() != 0)
                MessageBoxW(g_hwndFrame, u"Error handling DirectSound notifications.",
                            u"Melvanta DirectSound", MB_ICONERROR);
            if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) &&
                IsWindowVisible(g_hwndWaveview))
                InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        } else if (wait == WAIT_OBJECT_0 + 1) {
            MSG message;
            // The queue is emptied before the next wait, because MsgWaitForMultipleObjects wakes
            // only for input that arrived since the queue was last looked at. A message left
            // behind could lie there until another one comes.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    g_quit = 1;
                    result = message.wParam;
                    break;
                }
                // Toolbar window, frame and MDI client are tried in turn. The first to take the
                // message ends its handling, so one key press cannot run two commands.
                if (g_hwndFrameToolbar &&
                    TranslateAcceleratorW(g_hwndFrameToolbar, g_hAccel, &message))
                    continue;
                if (g_hwndFrame && TranslateAcceleratorW(g_hwndFrame, g_hAccel, &message)) continue;
                if (g_hwndMdiClient && TranslateMDISysAccel(g_hwndMdiClient, &message)) continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    return result;
}

void WaitForSplash() {
    if (g_splashDone) WaitForSingleObject(g_splashDone, INFINITE);
}

void ShutDown() {
    // The dialog is closed first because WaitForPreferencesThread does nothing while it is open.
    // Both steps come before the settings are saved, so the dialog can no longer change the
    // globals being written.
    if (g_hwndPreferences && IsWindow(g_hwndPreferences))
        SendMessageW(g_hwndPreferences, WM_CLOSE, 0, 0);
    WaitForPreferencesThread();
    RemoveSoundPanelHandler();
    if (g_captureEvent) CloseHandle(g_captureEvent);
    g_captureEvent = nullptr;
    DeleteTempPageFolders();
    // After an orderly end there is nothing to recover; a file left here would make the next
    // StartUp offer it.
    RemoveSharedFile(u"_BackupFile_");
    ReleaseSegmentPlayer();
    SaveGlobalSettings();
    SaveGeneralSettings();
    SaveTrackGlobalSettings();
    SaveTrackGeneralSettings();
    for (void*& buffer : g_startupBuffers) {
        std::free(buffer);
        buffer = nullptr;
    }
    FreeAppData();
    ShutdownAudioPart();
    if (g_comStarted) CoUninitialize();
    g_comStarted = false;
    ReleaseFrameResources();
    if (g_paletteBitmap) DeleteObject(g_paletteBitmap);
    g_paletteBitmap = nullptr;
    // The splash thread must have ended before the palette and GDI+ are taken down below.
    WaitForSplash();
    if (g_ddeInstance) DdeUninitialize(g_ddeInstance);
    g_ddeInstance = 0;
    if (g_hPalette) DeleteObject(g_hPalette);
    g_hPalette = nullptr;
    if (g_gdiplusToken) GdiplusShutdown(g_gdiplusToken);
    g_gdiplusToken = 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (!StartUp(instance, commandLine)) return 0;
    const WPARAM result = RunMessageLoop();
    ShutDown();
    return static_cast<int>(result);
}
