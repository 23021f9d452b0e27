// Opening audio for analysis and the wave-data thread: the single producer of
// analysis jobs.  It reads the input block by block (a file being opened, the
// growing work WAV of a recording, or the plug-in's growing audio file),
// keeps the samples consecutive jobs share, posts each job to the worker pool
// and, while a file is opened, appends the new samples to the track's work WAV.
//
// The run state below is written by OpenWaveForAnalysis (or the recording
// start) before the thread runs, then by the thread alone; the views read the
// progress values without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/sound.h"
#include "platform/win32/types.h"

class WorkerThread;
struct WaveFileReader;

extern WCHAR g_openPath[MAX_PATH];   // path handed to OpenWaveForAnalysis
extern WCHAR g_inputPath[MAX_PATH];  // path the thread reads
extern uint32_t g_runStartSample;    // track sample frame where the run starts
extern uint32_t g_samplePos;         // sample frame where the next block's new samples begin
extern uint32_t g_inputSampleCount;  // sample frames of the input, from its header
extern uint32_t g_readOffset;        // bytes of the input's data chunk consumed
extern uint32_t g_blockBytes;        // bytes of new samples read for the current block
// The analysed channel's sample buffer (process heap, the input's sample
// width): 2 O hop samples kept from the previous block, then the new ones.
// Slots 0 and 1 are channel buffers, slot 2 the loaded audio's third buffer.
extern void* g_loadedAudioBuffers[3];
extern uint32_t g_loadedAudioCapacity;  // bytes of g_loadedAudioBuffers[0]
extern uint32_t g_jobNumber;
extern uint8_t g_firstJobPending;  // the next job is number 0
extern uint32_t g_inputChannels;   // analysis channels: always 1
// Nonzero: analysis keeps the input's channel count in the track formats.
// Never set: the engine analyses the average of all channels.
extern uint8_t g_multiChannelAnalysis;
extern float g_audioDurationSeconds;
extern std::atomic<int32_t> g_analysisPhase;     // 1 while opening
extern std::atomic<int32_t> g_analysisProgress;  // percent
extern std::atomic<float> g_analysisLoad;        // share of real time the last block took
extern int32_t g_runBaseFrame;
// Pitch candidates kept per frame: 12 for opened files, 1 for live input.
extern uint16_t g_maxSimultaneousPitches;

// The wave-data thread's wake-up semaphore and thread object (null when no
// thread runs).  g_waveDataThreadRunning is cleared as the thread's last act.
extern HANDLE g_waveDataSemaphore;
extern WorkerThread* g_waveDataThread;
extern std::atomic<bool> g_waveDataThreadRunning;
// Clears g_waveDataThreadRunning and wakes the threads waiting for that.
void MarkWaveDataThreadEnded();
// Returns once g_waveDataThreadRunning is clear, without polling.
void WaitForWaveDataThreadEnd();
// Taken by the wave-data thread around each block read and post.
extern HANDLE g_analysisReadGate;

// A PCM format from a recording-format index (rate by index/4: 48000, 44100,
// 22050, 11025, 8000, another quotient leaves the rate as it was; by index%4:
// mono 8-bit, mono 16-bit, stereo 8-bit, stereo 16-bit).  Returns the average
// bytes per second.
uint32_t WaveFormatFromIndex(int32_t index, WAVEFORMATEX* out);
// Copies g_waveFormat into the current track's format, forced to one 16-bit
// channel's layout.  False when the track already has frames and the rate,
// the bit depth or (with g_multiChannelAnalysis) the channel count differs.
bool SetTrackWaveFormat();
// Opens, checks and starts the analysis of path (null: g_openPath) into the
// current track.  Reports its own failures (messages 25004 to 25009).
// User-interface thread.
void OpenWaveForAnalysis(const WCHAR* path);
// The message OpenWaveForAnalysis would refuse path with by its header alone
// (an empty file, one that is not a WAV, a damaged header, the rate, channel
// and sample-format limits), or 0.  For the open commands, which refuse such a
// file before they put the open song away.
UINT WaveFileRefusal(const WCHAR* path);
// 0 when the WAV header was read, else the reader's code; retries every 10 ms
// for seconds (0: one try).
uint32_t WaitOpenWave(WaveFileReader* reader, const WCHAR* path, uint32_t seconds);
// Reads bytes * 8 / bits sample frames.  Mode 0 reads the interleaved frames
// from the file and stores each frame's average over all channels; modes 1
// and 2 take the first or second channel of the frames read last.  Returns
// the file bytes consumed, -1 on a read failure or an input of more than 16
// channels.
int32_t ReadInputSamples(HMMIO file, void* buffer, uint32_t bytes, int32_t mode);
DWORD WINAPI MVOpenWaveFileDataThread(LPVOID parameter);
// Posts the current block and, while opening, appends it to the work WAV.
// True: this was the last block (or the run cannot go on).
bool melvantaWaveformData();

// Six sample and byte counters of the loaded audio, saved with the project
// and restored as they are: for each of the three buffers of
// g_loadedAudioBuffers, the sample frames and the bytes that the run's blocks
// brought into it (only slot 0 while the engine analyses one channel).  They
// count from the start of the last run; they wrap at 2^32 like the file's
// 32-bit sizes.  Written by the wave-data thread while a run lasts (in
// melvantaWaveformData), by the user-interface thread otherwise (the run's
// start and project reading).
struct AudioInputState {
    uint32_t words[6];
};
constexpr int kAudioInputSamples = 0;  // words[2 * slot + kAudioInputSamples]
constexpr int kAudioInputBytes = 1;
extern AudioInputState g_audioInputState;
// Zeroes the counters before a run's first block.  OpenWaveForAnalysis calls
// it; the recording start (StartCapture, before it starts the wave-data
// thread) is to call it too once recording is built, so that a recorded
// track's project carries its own counts.
void ResetAudioInputState();
// Adds one block to buffer slot `slot` (0..2).
void CountAudioInput(int slot, uint32_t samples, uint32_t bytes);
