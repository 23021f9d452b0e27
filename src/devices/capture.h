// The capture side of a recording: the format choice, the ring of 32
// analysis blocks whose notifications all signal g_captureEvent, its start
// and stop, and the pump the main loop runs on each notification.  The pump
// appends whole analysis frames to the track's work WAV under
// g_trackFileMutex and wakes the wave-data thread once per block.
//
// Everything here runs on the user-interface thread.  StopCapture is also
// reached from the wave-data thread at the end of a run; it then runs on the
// user-interface thread through RunOnInterfaceThread (recording.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// Ring size in blocks, and the most capture devices listed.
constexpr uint32_t kCaptureRingBlocks = 32;
constexpr int32_t kMaxCaptureDevices = 256;

// The capture objects of this recording (null when none).
extern uint8_t g_captureDeviceOpen;
extern IDirectSoundCapture* g_captureDevice;
extern IDirectSoundCaptureBuffer* g_captureBuffer;
extern IDirectSoundNotify* g_captureNotify;
extern DSBPOSITIONNOTIFY g_captureNotifyPositions[kCaptureRingBlocks + 1];
// Bytes of one block (bits x hop samples x g_blockFrames / 8) and of the ring.
extern uint32_t g_captureBlockBytes;
extern uint32_t g_captureBufferBytes;
// Ring offset of the first byte the pump has not taken.
extern uint32_t g_captureReadOffset;
// The ring was started (looping).  Also read by the wave-data thread's stop.
extern std::atomic<uint8_t> g_captureStarted;
// Count-in: captured bytes still to drop before audio reaches the file, and
// the measured lag of the capture behind the count-in clock (-1 unmeasured).
extern uint32_t g_leadInBytes;
extern int32_t g_captureLagBytes;
// Seconds of audio written so far (read by the views).
extern std::atomic<float> g_recordedSeconds;
// The PCM format of this recording; g_waveFormat holds a copy while recording.
extern WAVEFORMATEX g_captureFormat;
// Per format index: a capture buffer of that format could be made.
extern uint8_t g_captureFormatWorks[20];
// The work WAV being recorded (the wave-data thread reads it as g_inputPath).
extern WCHAR g_captureWavePath[MAX_PATH];
// The devices found by ListCaptureDevices: GUID pointers (null: the default
// device) beside g_captureDeviceNames and g_captureDeviceCount
// (audio_part_devices.h).  The platform keeps every GUID pointer valid.
extern LPGUID g_captureDeviceGuids[kMaxCaptureDevices];

// DirectSoundCaptureEnumerateW's callback: stores the GUID pointer and the
// first 255 characters of the description at the next index; FALSE once 256
// devices are stored.
BOOL CALLBACK EnumCaptureDeviceCallback(LPGUID guid, LPCWSTR description, LPCWSTR module,
                                        LPVOID context);
// Empties the list and enumerates the capture devices into it.
void ListCaptureDevices();

// Chooses g_captureFormat and stores it in the current track.  A track with
// audio keeps its own rate and bits; an empty one takes the setting
// (g_recordFormatIndex) or, with probe and an open device, the first of
// 44.1 kHz mono, 22.05 kHz mono, 44.1 kHz stereo, 22.05 kHz stereo (16-bit)
// the device can capture, of which only the mono ones are used.  With probe,
// a track with audio is refused (25009) when the device cannot capture its
// format.  0 ok; 1 after a message (10345, 10687 in virtual MIDI input mode,
// 25009).
int PrepareCaptureFormat(BOOL probe);
// Points the 32 notification positions (the last byte of each block) at
// g_captureEvent.  E_FAIL without a buffer.
HRESULT SetCaptureNotifications();
// Start(looping) or Stop of the ring.
HRESULT SetCaptureRunning(bool run);
// Starts the recording proper: called directly with all four 0, or as the
// timer procedure that ends the count-in (the ring already runs).
void CALLBACK StartCapture(HWND window, UINT message, UINT_PTR id, DWORD time);
// The pump: 0 normally; 1 when nothing records, or after a DirectSound
// failure, a work file that cannot be opened or too little disk space, each
// of which stops the capture with a message (the audio written so far stays
// and is transcribed).
int MVRecordCapturedDataThread();
// Ends the capture: stops the ring, wakes the wave-data thread, scrambles the
// work WAV header and releases the capture objects.  0.
int StopCapture();

// Releases the notify, buffer and device objects and clears
// g_captureDeviceOpen.
void ReleaseCaptureObjects();
// Releases the wave-data thread's semaphore by 1 when the thread exists.
void WakeWaveDataThread();
// The error box of a failed capture-buffer call.
void ShowCaptureBufferError();
