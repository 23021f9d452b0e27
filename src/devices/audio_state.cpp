#include <mutex>

#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/wave_open.h"
#include "platform/win32.h"
#include "unicode/utils/str.h"
#include "unicode/utils/worker.h"

// Owner of the devices' state read by the model and the engine; see
// audio_state.h for the threads and locks of each.
std::atomic<uint8_t> g_isRecording{0};
std::atomic<uint8_t> g_isOpeningAudio{0};
std::atomic<uint8_t> g_midiRecording{0};
uint8_t g_midiDeviceMode = 0;
uint8_t g_pluginSession = 0;
std::atomic<uint8_t> g_pluginFeeding{0};
std::atomic<uint8_t> g_pluginSessionEnded{0};
int32_t g_recordFormatIndex = 1;
HANDLE g_trackFileMutex = nullptr;
HANDLE g_liveNoteQueueMutex = nullptr;
HANDLE g_playbackMutex = nullptr;
HANDLE g_playbackFillMutex = nullptr;
uint32_t g_capturedBytes = 0;
std::atomic<uint32_t> g_pluginBytesWritten{0};
std::atomic<int32_t> g_captureStopping{-1};
