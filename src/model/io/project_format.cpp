/*
 * Holds what the project reader and writer share: wide text lines, work file paths, and two scope
 * objects that frame a transfer. ModelLock keeps the model mutex and TransferDisplay the cursor,
 * status text and progress window; their destructors undo the set-up on each way out of the scope.
 */
#include "model/io/project_format.h"

#include "app/globals.h"
#include "app/track_document.h"
#include "engine/analysis_pool.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

namespace project_format {

void WriteWideLine(RecordWriter& out, const WCHAR* text, int32_t maxUnits) {
    // The length test comes first, so text needs no terminator when it fills maxUnits.
    for (int32_t i = 0; i < maxUnits && text[i]; ++i) out.u16(text[i]);
    out.u16(0x000D);
    out.u16(0x000A);
}

bool ReadWideLine(RecordReader& in, WCHAR* out, int32_t capacity) {
    int32_t kept = 0;
    for (;;) {
        const uint16_t unit = in.u16();
        if (!in.ok()) break;
        if (unit == 0x000A) break;
        if (unit == 0x000D) continue;
        // Surplus units are read but dropped, which leaves the stream at the next field: with
        // capacity 4, ABCDEF gives ABC.
        if (kept < capacity - 1) out[kept++] = unit;
    }
    if (capacity > 0) out[kept] = 0;
    return in.ok();
}

void ShowCannotOpen(const WCHAR* path) {
    WCHAR text[MAX_PATH + 64];
    // The prefix takes at most 64 units, which leaves MAX_PATH for the path.
    const int length = LoadLibraryText(kMessageCannotOpen, text, 64);
    Text_Copy(text + length, MAX_PATH, path);
    ShowError(text);
}

bool WorkFilePath(WCHAR* out, int32_t track, const WCHAR* extension) {
    WCHAR name[16];
    TrackWorkFileNameCopy(track, extension, 0, name);
    return SharedPath(out, name);
}

void TraceElapsed(const WCHAR* what, int32_t startCentiseconds) {
    const double seconds = (Clock_Centiseconds() - startCentiseconds) / 100.0;
    WCHAR line[96];
    FormatText(line, 96, u"%s took %f secs.\n", what, seconds);
    UniOutputDebugString(line);
}

ModelLock::ModelLock(bool take) {
    if (!take) return;
    held_ = g_modelMutex && WaitForSingleObject(g_modelMutex, INFINITE) == WAIT_OBJECT_0;
}

ModelLock::~ModelLock() {
    release();
}

void ModelLock::release() {
    if (held_) ReleaseMutex(g_modelMutex);
    // Cleared so that the destructor does not release a second time after an early release.
    held_ = false;
}

TransferDisplay::TransferDisplay(bool active, unsigned titleId) : active_(active) {
    if (!active_) return;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    WCHAR title[128];
    LoadLibraryText(titleId, title, 128);
    if (IsWindow(g_hwndStatus)) {
        // The old text is kept so that the destructor can put it back.
        UniGetWindowText(g_hwndStatus, savedStatus_, 256);
        UniSetWindowText(g_hwndStatus, title);
    }
    ShowProgress(title, nullptr, FALSE);
    SetProgressPercent(0);
}

TransferDisplay::~TransferDisplay() {
    if (!active_) return;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (IsWindow(g_hwndStatus)) UniSetWindowText(g_hwndStatus, savedStatus_);
    CloseProgress();
}

void TransferDisplay::percent(int32_t value) {
    if (active_ && g_hwndProgress && IsWindowVisible(g_hwndProgress)) SetProgressPercent(value);
}

}  // namespace project_format
