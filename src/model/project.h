// The project document (".omv"): the whole track part in one file, also
// used for the automatic backup "_MVBackupFile_" (header "Backup", no
// embedded audio), its recovery and the track undo steps (undo mode:
// contours as ids, no user interface, the caller holds g_modelMutex).
//
// Both run on the user-interface thread.  Outside undo mode they take
// g_modelMutex for the whole transfer.  They refuse while audio or MIDI is
// being recorded (the reader also while audio is being opened).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Name of the automatic backup in the shared work folder.
inline constexpr const WCHAR* kProjectBackupName = u"_MVBackupFile_";

// Writes the model in the newest form (version 66) to path.  quiet: no
// progress display, no embedded audio (a project file stores the audio of
// each own-audio track as empty) and the current document is left as it is.
// backupHeader: the "Backup" header.  The file is written beside path
// ("~new") and takes path's place only when it is complete, so a failure
// (refusal while recording, too little disk space: message 25021, a file
// that cannot be made, a failed write or copy: message 10483 unless quiet)
// leaves an existing file untouched and gives false.
bool WriteProject(const WCHAR* path, BOOL quiet, BOOL backupHeader, BOOL undoMode);

// Reads a project document (versions 40 to 66) into the model, replacing it.
// backupExpected: the header must be "Backup" (else "OMVProject").
// keepWorkFiles: the tracks' audio work files survive the reset (a backup
// relies on them).  The file's header and version are checked before the
// model is reset, so a wrong or unreadable file leaves the document as it
// was.  0 after a complete read that made at least one track; -1 otherwise
// (refused, cancelled, unreadable, damaged - message 10484 - or no tracks).
// A read stopped part-way may leave the tracks made so far; the document
// path is then not set.
int32_t ReadProject(const WCHAR* path, BOOL backupExpected, BOOL keepWorkFiles, BOOL undoMode);
