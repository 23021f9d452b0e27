// Steps of a transcription run shared by the opener and the wave-data thread.
#pragma once

#include <cstdint>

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
// INTERIM: the post-analysis passes are not built.  Returns true.
bool FinishAnalysis();
