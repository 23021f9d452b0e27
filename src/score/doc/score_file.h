// The score document file: the saved score (".opt"), the automatic backup
// and undo states (header "Backup"), the transfer file for outside notation
// programs, and the page index "!Index".
//
// User-interface thread only.  The document globals below are owned by
// score_file_state.cpp.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/model.h"

// String-table ids of the reader's texts.
enum : UINT {
    IDS_SCORE_LOAD_NO_MEMORY = 10037,  // "Insufficient memory available to load file"
    IDS_SCORE_NOT_OUR_FILE = 10052,    // "This is not a file produced by Glyphora."
    IDS_SCORE_SAVE_FIRST = 10476,      // "Would you like to save the existing created score first?"
    IDS_SCORE_TOO_MANY_STAVES = 11590,
};

constexpr uint8_t kNewestScoreFileVersion = 5;
constexpr int kScoreNameBuffers = 6;

// One score page's link to the page store.  Indexed 1..g_pageCount.
struct PageLink {
    int16_t id;   // names the page's data file; -1 = none
    int16_t dpi;  // page resolution in dots per inch
    int32_t key;  // -1 = none
};
extern PageLink g_pageLinks[kMaxPages + 1];
extern int32_t g_pageKeys[kMaxPages + 1];        // 1-based, in page order
extern int32_t g_pageDataStamps[kMaxPages + 1];  // 1-based, in page order
// The page store's running counter, written to the page index.
extern int32_t g_pageStoreCounter;

// Page geometry in tenths of a millimetre.
extern int32_t g_pageWidth;
extern int32_t g_pageHeight;
extern int32_t g_printPageWidth;
extern int32_t g_printPageHeight;
extern int32_t g_staffSpace;   // the staff-height estimate
extern int32_t g_staffLength;  // the largest staff length

// The names the score titles show and the remembered names of the save and
// export dialogs; the current score path and the score title.
extern WCHAR g_scoreNames[kScoreNameBuffers][MAX_PATH];
extern WCHAR g_scorePath[MAX_PATH];
extern WCHAR g_scoreTitle[MAX_PATH];

// Writes the score to path.  target: 0 none, 1 or 2 an outside notation
// program; backupHeader writes "Backup" and the filler; undo marks an undo
// state, whose page geometry and Item coordinates are written unhalved, so
// that ReadScoreUndoState brings them back exactly.  The version written: the
// model's when quiet or undo is set or when target and version are both 0;
// else TransferFileVersion(target) with a target, else version.  The file is
// first written whole beside path and only then put in its place, so a failed
// write leaves an existing file as it was.  True when written.
bool WriteScoreFile(const WCHAR* path, bool quiet, int target, bool backupHeader, bool undo,
                    int version);

// Reads a score document into the model.  The file is read and checked whole
// first; a refused file leaves the current score untouched.  True on success.
bool ReadScoreFile(const WCHAR* path, bool undoMode, bool backupExpected);
// Reads an undo state (written with the backup header and the undo flag) as
// ReadScoreFile in undo mode does, taking its geometry and coordinates as
// stored.
bool ReadScoreUndoState(const WCHAR* path);

// Writes "!Index" in the shared folder; false when it cannot be written.
bool WritePageIndex();

// The title of a score from its path: the file name without folder and
// extension (a '.' within the last four characters ends it), trailing spaces
// and digits removed, and " ' / : \ replaced by '_'.
void ScoreTitleFromPath(WCHAR* out, int capacity, const WCHAR* path);

// Path of a page's data file in the shared folder: "TDir" + %04x of id / 32,
// then "\Data" + %04x of id.  False when the path does not fit.
bool PageDataPath(WCHAR* out, int id);
