// Services of the score document's neighbours inside the score side that the
// score file uses: saved flags and undo ring, closing and page changes, the
// page store, recent files, staff short names and window titles.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Saved state of the score (UI thread).  g_scoreIsSaved: no unsaved changes.
// g_scoreUndoSaved: the state on show is stored in the undo ring.
extern uint8_t g_scoreIsSaved;
extern uint8_t g_scoreUndoSaved;

// Empties the score undo ring and deletes the undo files ("Undo\*").
void ResetScoreUndo();
// Closes the score; false when the user cancelled or the save failed.
bool CloseScore(UINT messageId, bool resetUndo, bool ask);
// Makes page current (clamped); true when the page changed.
bool GoToPage(int32_t page, bool resetScroll);
// Writes the current page's data file.
void SavePageData(bool newStamp);

// Recent files: 5 paths, most recent first.
constexpr int kRecentFiles = 5;
extern WCHAR g_recentFiles[kRecentFiles][MAX_PATH];
extern int32_t g_recentFileCount;
void AddRecentFile(const WCHAR* path);

// The part after the last '\' with a final extension removed (a '.' within
// the last five characters of that part ends the name); 0 when it removed
// one.  out holds MAX_PATH characters.
int StripPathAndExtension(WCHAR* out, const WCHAR* path);

// A staff's short name; the buffer stays valid until the next call.
const WCHAR* TranslateInstrumentName(const WCHAR* name);
// Sets the score window's title.
void UpdateScoreTitles(const WCHAR* scoreName);
