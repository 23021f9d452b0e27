// Steps of a transcription run shared by the opener and the wave-data thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Layout of the current block in g_loadedAudioBuffers[0] (wave-data thread):
// samples kept in front, and the bytes after them that came from the input.
extern uint32_t g_blockKeptSamples;
extern uint32_t g_blockNewBytes;

// Starts MVOpenWaveFileDataThread as a WorkerThread on g_waveDataSemaphore,
// released once at once.
void StartWaveDataThread();
// Ends a plug-in's feeding (the flag and its companions) and refreshes the tray.
void EndPluginFeeding();
// The end sequence of a run on the wave-data thread; poolStarted: the workers
// were started.  Ends with the thread object released.
void RunAnalysisEndSequence(bool poolStarted);

// Frees an old slice buffer, zeroes the current track's slice counters, makes
// B + O zeroed slices and marks the next job as number 0.  False when the
// buffer cannot be made (no slices or notes are then written).  No worker may
// run.
bool AllocSliceBuffer();
// Frees the slice buffer (under g_sliceMutex); no worker may be writing.
void FreeSliceBuffer();
// The post-passes on the current track's notes after the workers stopped,
// behind the "Analyzing Audio" progress window.  Always true.
bool FinishAnalysis();

// The end sequence's larger steps (wave-data thread, current track valid).
// The plug-in session's result paths: its input path less ".wav" plus
// "_MIDINotes.mid" and "_MIDIBends.mid"; made once per run and kept.
extern WCHAR g_pluginResultPaths[2][MAX_PATH];
// Fills paths[0] and paths[1] from input; null, or why no names can be made
// (the input does not end in ".wav", any case, or a name would not fit in
// MAX_PATH), paths then unchanged.
const WCHAR* PluginResultPaths(const WCHAR* input, WCHAR (*paths)[MAX_PATH]);
// Bars: placed at the project tempo after a recording when the new-track mode
// asks for it; otherwise none, then detected when the track has notes, and the
// bar list rebuilt.
void SetBarsAfterRun();
// While a plug-in fed the run and no stop came: bars up to one bar past the
// last note and the two result files.  Then the feeding ends.
void FinishPluginFeeding();
// Meter window hidden, extent, overview, marks, the recording's finish, a
// forced backup in the application mode, scroll bars and repaints.
void RefreshViewsAfterRun();
