// The frame's file commands: the Open dialog, Save, Save As and Save
// MusicXML for each kind of document window with their save dialogs and
// type-change hooks, and files dropped on the frame.  Opening never reads a
// file here: chosen and dropped paths go to the open queue, which opens them
// by type.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The most paths the open queue takes from one dialog or drop.
constexpr size_t kOpenQueueLimit = 400;
// The shared file-name buffer of the file dialogs, in characters.
constexpr DWORD kFileNameBufferLength = 13060;

// The score format that the last score Save As chose (0 current, 4 or 3),
// which Save writes again; 0 at start.
extern int32_t g_scoreSaveFormat;
// The count of older score formats offered by the score save dialog (2
// once it was shown); its hook reads it.
extern int32_t g_olderScoreFormats;

// Open (40017, 42271): every type; noteMode 4 or 8 (42291, 42292): audio
// only, and the note mode is set before the queue opens.  Nothing while the
// audio part is busy or when the dialog is cancelled.
void OpenFilesCommand(int noteMode);
// 42002 Save, 40011 Save As, 40019 Save MusicXML for the active MDI child
// (the score frame for a save with lParam 256).  True when something was
// written; false for a cancelled dialog, a refusal or a failed write.
bool SaveDocumentCommand(int command, HWND activeChild);
// WM_DROPFILES: queues the dropped files of known types, finishes the drop
// and opens the queue.  True when at least one file was queued.
bool OnDropFiles(HDROP drop);

// Appends "<text> (<pattern>)\0<pattern>\0" to a filter at *index and keeps
// it closed by a second NUL; the text by string id or as given.
void AppendFilterById(WCHAR* filter, int capacity, int* index, UINT textId,
                      const WCHAR* pattern);
void AppendFilter(WCHAR* filter, int capacity, int* index, const WCHAR* text,
                  const WCHAR* pattern);

// The Open dialog's filter (every type, or audio only) into filter; its
// length in characters with the closing NUL.
int BuildOpenFilter(bool audioOnly, WCHAR* filter, int capacity);

// The save dialogs' hooks: each keeps the file name's extension in step with
// the chosen type (CDN_TYPECHANGE).  The score's also keeps the MIDI boxes
// 1144 and 1145 of template 344 and their settings.  (The handwriting
// window has no writer: its dialog keeps only the folder chosen.)
UINT_PTR CALLBACK ScoreSaveAsHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR CALLBACK PageImageSaveAsHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR CALLBACK InkSaveAsHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
