// Where the system keeps its files: the application-data folder with the
// maker's folder, the shared work folder in it, the resource folder; building
// paths into them, creating the shared tree, deleting folder trees, and
// finding the outside notation program.
//
// Paths are wide, in the Windows form the platform presents ("Z:\..."), at
// most MAX_PATH (260) characters with the terminator.  A path that would not
// fit is refused (an empty result and false), never cut or overflowed.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The user's application-data folder + "\Orlevant" (no trailing backslash).
// Set once by Folder_CreateShared at start-up, read-only afterwards.
extern WCHAR g_appDataPath[MAX_PATH];
// The resource base folder with a trailing backslash (the program folder, or
// the registry's "ResourcePath").  Set once by the shell's start-up.
extern WCHAR g_startFolder[MAX_PATH];
// Full path of the outside notation program's executable and its major
// version (0 without a version resource).  Set by FindNotationProgram on the
// user-interface thread.
extern WCHAR g_notationProgramPath[MAX_PATH];
extern int32_t g_notationProgramVersion;

// out (MAX_PATH characters) = g_appDataPath + "\Orlevant Shared\" + name.
// SharedPath(out, u"") is the shared folder with its trailing backslash.
// Safe on any thread after start-up.  False (out empty) when too long.
bool SharedPath(WCHAR* out, const WCHAR* name);
// out (MAX_PATH characters) = g_startFolder + "Resources\" + name.
bool ResourceFilePath(WCHAR* out, const WCHAR* name);

// Sets g_startFolder to the folder of the running executable (with its
// trailing backslash), so that tools find "Resources" beside themselves
// whatever the current folder, as the program does.  False (g_startFolder
// untouched) when the executable's path cannot be had.
bool SetStartFolderToProgramFolder();
// True when the resource file name can be opened for reading.  path
// (MAX_PATH characters) receives where it was looked for either way, for
// the message that names a missing one.
bool ResourceFileReadable(const WCHAR* name, WCHAR* path);

// Start-up folder set-up: finds the application-data folder, then creates
// the maker's folder, the shared folder and its sub-folders "Saved", "PDF",
// "Transfers", "Working Documents" and "VST" where missing.  Reports nothing.
void Folder_CreateShared();

// Deletes what pattern (a folder followed by "\*", or a file pattern) matches,
// sub-folders bottom-up; the folder named in the pattern stays.  Refuses null,
// empty, leading "*", 11 characters or fewer, and 512 or more.  Names starting
// with "." are left alone.  Symbolic links are deleted as links, never
// followed, and no entry outside the pattern's folder is ever touched.
// Returns 0.
int Folder_DeleteTree(const WCHAR* pattern);

// Opens a document or web address with the shell ("open").  Returns true.
bool OpenDocument(const WCHAR* path);

// Looks the notation program up once per run (registry, both views on XP or
// later); 1 when found, else 0.  Later calls return the first answer.
int FindNotationProgram();
// The four 16-bit words of the fixed file version of g_notationProgramPath
// (all 0 without a version resource).
void ExeVersion(uint16_t words[4]);
// The second send-to target: never installed; 0.
int FindTablatureProgram();
// True when g_notationProgramPath names an existing file (not a folder), so
// that the send-to may start it.  The path comes from the registry and is
// never started unchecked.
bool NotationProgram_Runnable();

// Executable names of the notation program's editions.
extern const WCHAR kNotationProgramExe[];       // "Derevuva.exe"
extern const WCHAR kNotationProgramEntryExe[];  // "Derevuva First.exe"
extern const WCHAR kNotationProgramTopExe[];    // the top edition's executable
