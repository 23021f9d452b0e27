/*
 * Opens queued files one after another and keeps the recent-file list and the work copies that
 * some readers need. QueueFileForOpening fills g_openQueue; OpenQueuedFiles sorts it, settles each
 * entry's type from its extension or hint, and passes it to OpenFileByType. Afterwards it writes a
 * backup or repaints the page panes, depending on whether the type can change the score. CD tracks
 * and MP3s are first decoded to a WAV file, which then goes through the calls set by
 * SetWaveOpenCalls, so those must be set before such files can open.
 */
#include "score/doc/open_queue.h"

#include <algorithm>
#include <cstring>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "devices/cd_import.h"
#include "devices/midi_import.h"
#include "devices/mp3_import.h"
#include "devices/score_playback.h"
#include "model/project.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/doc/score_file.h"
#include "score/internal/view_rules.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/keys.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

std::vector<OpenQueueEntry> g_openQueue;
// Newest first; only the first g_recentFileCount rows are in use.
WCHAR g_recentFiles[kRecentFiles][MAX_PATH];
int32_t g_recentFileCount;

namespace {

// Where the page image was last saved (two pairs of names).
WCHAR s_pageImageNames[2][2][MAX_PATH];
WaveOpenCalls s_waveOpen;

// Types without a reader are listed too: OpenTypeOfExtension knows them, and OpenFileByType then
// does nothing with them.
const struct {
    const char16_t* extension;
    int32_t type;
} kTypes[] = {
    {u".bmp", kOpenBitmap},    {u".opt", kOpenScore},   {u".omv", kOpenProject},
    {u".ikv", kOpenProject},   {u".wqx", kOpenProject}, {u".wav", kOpenWave},
    {u".mid", kOpenMidi},      {u".cda", kOpenCdTrack}, {u".mp3", kOpenMp3},
    {u".ftb", kOpenTablature}, {u".aif", kOpenAiff},    {u".aiff", kOpenAiff},
    {u".tif", kOpenTiff},      {u".tiff", kOpenTiff},   {u".jpg", kOpenJpeg},
    {u".jpeg", kOpenJpeg},     {u".pdf", kOpenPdf},
};

// A failed comparison returns 0 from CompareStringW and so counts as different.
bool EqualNoCase(const WCHAR* a, const WCHAR* b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// The extension of the path's last component, with its dot; empty when none.
const WCHAR* ExtensionOf(const WCHAR* path) {
    const WCHAR* name = FindLastCharW(path, u'\\');
    const WCHAR* dot = nullptr;
    // The last dot wins, so "take.1.mid" gives ".mid". The result points into path and lives only
    // as long as it does.
    for (const WCHAR* c = name; *c; ++c)
        if (*c == u'.') dot = c;
    return dot ? dot : u"";
}

bool ChangesTheScore(int32_t type) {
    switch (type) {
        case kOpenBitmap:
        case kOpenTiff:
        case kOpenJpeg:
        case kOpenPdf:
            return false;
        // A type added later counts as changing the score, and so gets a backup, unless it is
        // listed above.
        default:
            return true;
    }
}

void WriteBackup() {
    if (g_pageCount < 1) return;
    // Low disk space only brings up a message; the backup is still attempted.
    if (Disk_FreeSpace(nullptr) < kLowDiskBytes) ShowMessageId(IDS_PAGE_STORE_LOW_DISK);
    if (g_pageDataPending) SavePageData(false);
    WCHAR path[MAX_PATH];
    if (SharedPath(path, u"_BackupFile_")) WriteScoreFile(path, true, 0, true, false, 0);
    g_lastAutoSave = Clock_Centiseconds();
}

void RepaintPagePanes() {
    // A pane may be missing or hidden, so each handle is checked before it is redrawn. The caller
    // holds g_paintMutex.
    for (HWND window : {g_hwndFrameToolbar, g_hwndOutImage, g_hwndScannedView}) {
        if (IsRealHandle(window) && IsWindow(window) && IsWindowVisible(window))
            Window_RedrawNow(window);
    }
}

// Decodes a CD track or an MP3 into its work copy, then opens that.
void OpenThroughWorkCopy(int32_t type, const WCHAR* path) {
    WCHAR copy[MAX_PATH];
    if (!ImportWorkCopyPath(path, copy)) return;
    WCHAR folder[MAX_PATH];
    if (SharedPath(folder, u"TDir") && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
        UniMkdir(folder);
    // An earlier copy of the same name goes first, so a failed import cannot leave old audio to be
    // taken for the new.
    if (GetFileAttributesW(copy) != INVALID_FILE_ATTRIBUTES) File_Delete(copy);
    const int result =
        type == kOpenCdTrack ? ImportCdTrack(path, copy) : DecodeMp3ToWave(path, copy);
    if (result == 0 && s_waveOpen.open) s_waveOpen.open(copy);
}

}  // namespace

void SetWaveOpenCalls(const WaveOpenCalls& calls) {
    s_waveOpen = calls;
}

// Both texts are copied into the entry, so the caller's buffers may go afterwards; null is stored
// as empty.
void QueueFileForOpening(const WCHAR* path, const WCHAR* hint) {
    OpenQueueEntry entry{};
    Text_Copy(entry.path, MAX_PATH, path ? path : u"");
    Text_Copy(entry.hint, MAX_PATH, hint ? hint : u"");
    g_openQueue.push_back(entry);
}

int32_t OpenTypeOfExtension(const WCHAR* extension) {
    if (!extension || !extension[0]) return 0;
    for (const auto& known : kTypes) {
        if (EqualNoCase(extension, known.extension)) return known.type;
    }
    return 0;
}

void SniffImageType(OpenQueueEntry& entry) {
    if (entry.hint[0]) return;
    uint8_t bytes[4] = {};
    FILE* stream = File_Open(entry.path, FILE_READ, false);
    if (stream) {
        // A failed or short read must not leave a partial match, so the bytes go back to zero,
        // which fits no signature and leaves the hint empty.
        if (File_ReadBlock(stream, bytes, 4) != 0) std::memset(bytes, 0, 4);
        File_Close(stream);
    }
    const struct {
        uint8_t pattern[4];
        const char16_t* extension;
    } kSignatures[] = {{{0x49, 0x49, 0x2A, 0x00}, u".tif"},
                       {{0x4D, 0x4D, 0x00, 0x2A}, u".tif"},
                       {{0x25, 0x50, 0x44, 0x46}, u".pdf"},
                       {{0xFF, 0xD8, 0xFF, 0xE0}, u".jpg"}};
    for (const auto& signature : kSignatures) {
        const uint8_t* p = signature.pattern;
        const bool forward = std::memcmp(bytes, p, 4) == 0;
        // The four bytes are also accepted in reverse order: E0 FF D8 FF matches the last
        // signature as FF D8 FF E0 does.
        const bool reversed =
            bytes[0] == p[3] && bytes[1] == p[2] && bytes[2] == p[1] && bytes[3] == p[0];
        if (forward || reversed) {
            Text_Copy(entry.hint, MAX_PATH, signature.extension);
            return;
        }
    }
}

// Takes the last path component, cuts its final extension and puts the rest under "TDir":
// "D:\Music\song.one.mp3" becomes "TDir\song.one.wav". Sources that differ only in folder or
// extension share one copy, so the later import replaces the earlier.
bool ImportWorkCopyPath(const WCHAR* source, WCHAR* out) {
    if (!source) return false;
    // The last component, whichever separator ends the folder part.
    const WCHAR* name = source;
    for (const WCHAR* c = source; *c; ++c)
        if (*c == u'\\' || *c == u'/') name = c + 1;
    WCHAR stem[MAX_PATH];
    Text_Copy(stem, MAX_PATH, name);
    WCHAR* dot = nullptr;
    for (WCHAR* c = stem; *c; ++c)
        if (*c == u'.') dot = c;
    // A dot in first place is kept, since cutting there would leave an empty name.
    if (dot && dot != stem) *dot = 0;
    // The copy and its delete-first must stay inside "TDir".
    const std::u16string text = stem;
    if (text.empty() || text.find(u"..") != std::u16string::npos || text == u".") return false;
    WCHAR relative[MAX_PATH];
    if (FormatText(relative, MAX_PATH, u"TDir\\%s.wav", stem) < 0) return false;
    return SharedPath(out, relative);
}

void OpenFileByType(int32_t type, const WCHAR* path) {
    switch (type) {
        case kOpenScore:
            ReadScoreFile(path, false, false);
            break;
        case kOpenProject:
            ReadProject(path, FALSE, FALSE, FALSE);
            break;
        case kOpenWave:
            // Refused before the open song and its window are put away (a
            // busy audio part says so first, as before).
            if (!s_waveOpen.open || !s_waveOpen.refusal) break;
            // The refusal is not asked for while audio is busy; StartProcessingAudio is then left
            // to decide, and the file opens only if that returns true.
            if (const UINT refusal = IsAudioBusy() ? 0 : s_waveOpen.refusal(path)) {
                ShowMessageId(refusal);
                break;
            }
            if (StartProcessingAudio(FALSE)) s_waveOpen.open(path);
            break;
        case kOpenMidi:
            ImportMidiFile(path);
            break;
        case kOpenCdTrack:
        case kOpenMp3:
            OpenThroughWorkCopy(type, path);
            break;
        default:
            break;  // no reader in this system
    }
}

void OpenQueuedFiles() {
    // Cleared before any file is opened, so the check in WriteBackup answers only for page data
    // left pending since.
    g_pageDataPending = 0;
    if (g_openQueue.empty()) return;
    if (!g_applicationMode) ToggleApplicationMode();
    // Stable, so entries whose paths differ only in case keep the order in which they were queued.
    std::stable_sort(g_openQueue.begin(), g_openQueue.end(),
                     [](const OpenQueueEntry& a, const OpenQueueEntry& b) {
                         return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.path, -1,
                                               b.path, -1) == CSTR_LESS_THAN;
                     });
    while (!g_openQueue.empty()) {
        // Works on a copy, since extension points into it while the reader runs and a sniffed hint
        // need not go back to the queue.
        OpenQueueEntry entry = g_openQueue.front();
        const WCHAR* extension = ExtensionOf(entry.path);
        if (!extension[0]) {
            if (!entry.hint[0]) SniffImageType(entry);
            extension = entry.hint;
        }
        // An unknown type is skipped: it never borrows the previous entry's.
        const int32_t type = OpenTypeOfExtension(extension);
        if (type != 0) {
            OpenFileByType(type, entry.path);
            if (ChangesTheScore(type)) {
                WriteBackup();
            } else {
                // The panes are repainted only while this thread owns the paint mutex.
                WaitForSingleObject(g_paintMutex, INFINITE);
                RepaintPagePanes();
                ReleaseMutex(g_paintMutex);
            }
        }
        // The entry stays in front while it is being opened, so nothing called above may remove it
        // from the queue.
        g_openQueue.erase(g_openQueue.begin());
        // Escape is looked at after each file, so the one in progress is finished and only those
        // behind it are dropped.
        if (Key_EscapePressed()) g_openQueue.clear();
    }
}

// Moves a known path to the front, or inserts a new one there. Adding B to A, B, C first closes
// the gap to A, C, then shifts both down and gives B, A, C. In a full list a new path pushes out
// the last row. The path must not point into g_recentFiles, whose rows move before it is copied.
void AddRecentFile(const WCHAR* path) {
    if (!path || !path[0]) return;
    int32_t count = g_recentFileCount;
    for (int32_t i = 0; i < count; ++i) {
        if (!EqualNoCase(g_recentFiles[i], path)) continue;
        for (int32_t j = i; j + 1 < count; ++j)
            Text_Copy(g_recentFiles[j], MAX_PATH, g_recentFiles[j + 1]);
        --count;
        break;
    }
    if (count < kRecentFiles) ++count;
    for (int32_t i = count - 1; i > 0; --i)
        Text_Copy(g_recentFiles[i], MAX_PATH, g_recentFiles[i - 1]);
    Text_Copy(g_recentFiles[0], MAX_PATH, path);
    g_recentFileCount = count;
}

// Looks for the dot in the last five characters only, so an extension of up to four letters is
// cut. In "song.jpeg" the dot is at 4 = 9 - 5 and is found; in "notes.backup" it is at 5, before
// the last place searched, 7, so the name stays whole and 1 is returned.
int StripPathAndExtension(WCHAR* out, const WCHAR* path) {
    const WCHAR* name = FindLastCharW(path ? path : u"", u'\\');
    Text_Copy(out, MAX_PATH, name);
    const int32_t length = Text_Length(out);
    for (int32_t i = length - 1; i >= 0 && i >= length - 5; --i) {
        if (out[i] == u'.') {
            out[i] = 0;
            return 0;
        }
    }
    return 1;
}

// The buffer behind out must hold the 263 characters given to FormatText as its limit.
void FormatRecentFileLabel(int32_t index, WCHAR* out) {
    out[0] = 0;
    if (index < 0 || index >= g_recentFileCount || index >= kRecentFiles) return;
    const WCHAR* path = g_recentFiles[index];
    WCHAR name[MAX_PATH];
    StripPathAndExtension(name, path);
    const WCHAR* extension = ExtensionOf(path);
    FormatText(out, 263, u"%d %s%s", index + 1, name, extension);
}

void DeleteTempPageFolders() {
    for (const char16_t* name : {u"TDir*", u"ScanData", u"Transfer"}) {
        WCHAR pattern[MAX_PATH];
        // A name for which no path can be built is passed over, and the remaining ones are still
        // deleted.
        if (SharedPath(pattern, name)) Folder_DeleteTree(pattern);
    }
}

// Sets both names of the first pair alike and leaves the second pair alone; null empties them.
void SetPageImageSaveName(const WCHAR* path) {
    Text_Copy(s_pageImageNames[0][0], MAX_PATH, path ? path : u"");
    Text_Copy(s_pageImageNames[0][1], MAX_PATH, path ? path : u"");
}

bool SavePageImageAsBitmap(const WCHAR*) {
    return false;  // this system creates no page images
}
