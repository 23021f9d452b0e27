// Owner of the score session globals (UI thread only).  Most services here
// are INTERIM stand-ins for Parts of the score side not built yet; each says
// what it lacks.
#include <cstring>

#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/score_session.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

uint8_t g_scoreIsSaved = 1;
uint8_t g_scoreUndoSaved;
WCHAR g_recentFiles[kRecentFiles][MAX_PATH];
int32_t g_recentFileCount;

// INTERIM: the undo ring is not built; only the undo files are deleted.
void ResetScoreUndo() {
    WCHAR pattern[MAX_PATH];
    if (SharedPath(pattern, u"Undo\\*")) Folder_DeleteTree(pattern);
    g_scoreUndoSaved = 0;
}

// INTERIM: no save question, views or page store; frees the model only.
bool CloseScore(UINT, bool resetUndo, bool) {
    FreeStaffStreams();
    g_pageCount = 0;
    g_currentPage = 0;
    g_scoreIsSaved = 1;
    if (resetUndo) ResetScoreUndo();
    return true;
}

// INTERIM: no page data load, repaint or toolbar update.
bool GoToPage(int32_t page, bool) {
    if (g_pageCount < 1) return false;
    if (page < 1) page = 1;
    if (page > g_pageCount) page = g_pageCount;
    if (page == g_currentPage) return false;
    g_currentPage = page;
    return true;
}

void AddRecentFile(const WCHAR* path) {
    if (!path || !path[0]) return;
    int32_t count = g_recentFileCount;
    for (int32_t i = 0; i < count; ++i) {
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, g_recentFiles[i], -1, path, -1) ==
            CSTR_EQUAL) {
            for (int32_t j = i; j + 1 < count; ++j)
                Text_Copy(g_recentFiles[j], MAX_PATH, g_recentFiles[j + 1]);
            --count;
            break;
        }
    }
    if (count < kRecentFiles) ++count;
    for (int32_t i = count - 1; i > 0; --i)
        Text_Copy(g_recentFiles[i], MAX_PATH, g_recentFiles[i - 1]);
    Text_Copy(g_recentFiles[0], MAX_PATH, path);
    g_recentFileCount = count;
}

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

// INTERIM: the score window does not exist yet; nothing to title.
void UpdateScoreTitles(const WCHAR*) {}
