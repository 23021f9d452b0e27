// The open queue: files from the Open dialog, the recent-file menu, dropped
// files and the outside-program connection, opened in order by their type;
// the recent-file list; temporary page folders; page-image save names.
// User-interface thread only; owned by open_queue.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

struct OpenQueueEntry {
    WCHAR path[MAX_PATH];
    WCHAR hint[MAX_PATH];  // extension used when the path has none
};
extern std::vector<OpenQueueEntry> g_openQueue;
// Appends a path (and an optional extension hint) to the queue.
void QueueFileForOpening(const WCHAR* path, const WCHAR* hint);

// Type codes of the readers.
enum : int32_t {
    kOpenScore = 315,
    kOpenBitmap = 1692,
    kOpenWave = 1694,
    kOpenTiff = 1695,
    kOpenTablature = 1697,
    kOpenPdf = 1698,
    kOpenProject = 1699,
    kOpenMp3 = 1700,
    kOpenCdTrack = 1701,
    kOpenAiff = 1702,
    kOpenJpeg = 1703,
    kOpenMidi = 4052,
};

// Opening a WAV file starts its analysis, which lies outside what the score
// may call; the shell hands the open queue those two calls at start-up.
// Until then a WAV file in the queue is passed over.
struct WaveOpenCalls {
    UINT (*refusal)(const WCHAR* path) = nullptr;  // the message that refuses it, or 0
    void (*open)(const WCHAR* path) = nullptr;     // starts the analysis of the file
};
void SetWaveOpenCalls(const WaveOpenCalls& calls);

// Opens every queued file in path order, keeping a score backup after each
// file that can change the score; Escape drops the rest.  A file whose type
// is not known is skipped.
void OpenQueuedFiles();
// Fills an empty hint from the file's first four bytes (TIFF, PDF, JPEG).
void SniffImageType(OpenQueueEntry& entry);
// The type code of an extension (with its dot, case ignored); 0 when unknown.
int32_t OpenTypeOfExtension(const WCHAR* extension);
// Runs the reader of a type.
void OpenFileByType(int32_t type, const WCHAR* path);
// The work copy ("TDir\<name>.wav" in the shared folder) of a CD track or
// MP3; false for a source whose name is empty or holds "..".
bool ImportWorkCopyPath(const WCHAR* source, WCHAR* out);

// "%d %s%s": index + 1, the file name and its extension; empty beyond the list.
void FormatRecentFileLabel(int32_t index, WCHAR* out);
// Deletes "TDir*" in the shared folder, then "ScanData" and "Transfer".
void DeleteTempPageFolders();
// The page image's save names (this system has no page images).
void SetPageImageSaveName(const WCHAR* path);
bool SavePageImageAsBitmap(const WCHAR* path);
