// State and services of the audio and MIDI devices that the model and the
// engine read.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

// State flags, written by the user-interface thread (g_isOpeningAudio also by
// the wave-data thread at the end of a run); read by the model, the engine
// and the wave-data thread.
extern std::atomic<uint8_t> g_isRecording;     // audio recording runs
extern std::atomic<uint8_t> g_isOpeningAudio;  // an audio file is being opened and analysed
extern std::atomic<uint8_t> g_midiRecording;   // MIDI keyboard recording runs
// The hidden modes: set by the input assistant's switches
// (devices/input_assistant.h) and the plug-in link (devices/dde_server.h) on
// the user-interface thread; the wave-data thread also ends the feeding.
extern uint8_t g_midiDeviceMode;  // recognised notes go out live to the virtual MIDI device
extern uint8_t g_pluginSession;   // a plug-in session is connected
extern std::atomic<uint8_t> g_pluginFeeding;       // the plug-in is feeding audio
extern std::atomic<uint8_t> g_pluginSessionEnded;  // the plug-in ended its session
// The recording-format setting (an index for WaveFormatFromIndex; "MV Input
// wave quality").
extern int32_t g_recordFormatIndex;
// Held while a track's work WAV is read, appended to, restored or scrambled.
// Made by the track part's start-up (CreateTrackPartMutexes).
extern HANDLE g_trackFileMutex;
// Guards the live note-out thread's queue word.
extern HANDLE g_liveNoteQueueMutex;
// Held around the playback object; the second is tried without waiting around
// the resynthesis of one block (a busy mutex leaves that block silent).
extern HANDLE g_playbackMutex;
extern HANDLE g_playbackFillMutex;

// Capture counters shared with the engine (under g_trackFileMutex):
// bytes appended to the recording track's work WAV (also the engine's own
// appends while a file is opened), bytes the plug-in has written to its audio
// file, and -1 normally / 1 once a stopped recording's last data is appended.
extern uint32_t g_capturedBytes;
extern std::atomic<uint32_t> g_pluginBytesWritten;
extern std::atomic<int32_t> g_captureStopping;

// Creates the track's channel-0 work WAV ("%04x.fw" in the shared work folder)
// under g_trackFileMutex: a 56-byte header, plain, with no samples.  The
// format is g_waveFormat with one channel.  0 on success, 1 on failure.
int CreateCaptureWaveFile(int32_t track);

// Ends the capture (capture.h); from the wave-data thread it runs on the
// user-interface thread.  0.
int StopCapture();
// The common start of the analysis of an opened audio file or of plug-in
// audio (recording.cpp): the view, the late-note statistics, the undo step,
// the status tip and, for an empty track, the source titles from the file.
void BeginRecordingSession();

// The MIDI keyboard input's controller (g_midiLiveCntrl), whose
// SwapLiveNoteIndices the model's sort calls.
#include "devices/midi_input.h"

// True while MIDI, excerpt or wave playback of the tracks runs; a paused
// playback counts only with includePaused (playback.cpp).
bool IsPlaying(bool includePaused = false);

// Recording, finishing a stopped recording, a plug-in feeding audio,
// opening audio, MIDI recording, either count-in, or a punch-in's set-aside
// part waiting to be pasted back (recording.cpp).  Any thread.
bool IsAudioBusy();

// What the track view reads of a capture in progress (recording.h owns the
// punch-in state): whether a punch-in set part of the track aside and its
// length, the record button's status tip, the recorded seconds not yet
// transcribed and the analysis load (1 = fully loaded).
extern std::atomic<uint8_t> g_punchInRecording;
extern float g_punchInTailLength;  // seconds set aside past the record start
constexpr int kRecordingStatusLength = 128;
extern WCHAR g_recordingStatusText[kRecordingStatusLength];
float RecordingBufferedSeconds();
float RecordingProcessorLoad();
// True while the playback draws its cursor in the lane pane rather than the
// pitch pane: a transport playback of the selected tracks plays (or, with
// includePaused, is paused) and the project is not one audio track
// (playback.cpp).
bool ShouldLoopPlayback(bool includePaused);

// Stop audio playback (the excerpt or the wave stream) and MIDI playback of
// the tracks; note edits call them before changing notes that may play.
// With updateHover the track view's hover is tested again and the view
// repainted.  User-interface thread (playback.cpp).
void StopAudioPlayback(BOOL updateHover);
void StopMidiPlayback();
