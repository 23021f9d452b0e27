// Recording control: when a recording starts, stops, is cancelled or
// finished, the count-in before it, the record button and the recording
// clock.  The capture ring and the pump are capture.h's.
//
// A recording's life: ToggleRecording starts it on the user-interface
// thread; the pump appends each block and wakes the wave-data thread; a
// second toggle only stops the ring (g_captureStopping 1); the wave-data
// thread transcribes to the end of the file and then calls StopCapture and
// FinishRecording, which run on the user-interface thread.
//
// User-interface thread, except where said.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/win32/types.h"

// The frame's timers of the two count-ins.
constexpr UINT kAudioCountInTimer = 4663;
constexpr UINT kMidiCountInTimer = 4662;

// The count-ins before an audio and a MIDI keyboard recording run (their
// timers pending).  Read by other threads through IsAudioBusy.
extern std::atomic<uint8_t> g_audioCountInPending;
extern std::atomic<uint8_t> g_midiCountInPending;
// Centisecond clock when the audio count-in started.
extern int32_t g_countInStartTime;
// Set when virtual MIDI input mode is left: the next recording first resets
// the audio part.
extern uint8_t g_resetBeforeRecording;
// A punch-in recording (into a track that has audio, at the end of the
// selection) set the rest of the track aside, its notes in the track
// clipboard and its samples in memory, to come back after the take at the
// same place in a bar: its length in seconds and the fractional bar position
// of the record start.  Read by the painter.
extern std::atomic<uint8_t> g_punchInRecording;
extern float g_punchInTailLength;
extern float g_punchInBarPos;
// Centisecond clock of the last toggle that was not ignored.
extern int32_t g_lastToggleTime;

// The level meter's read-outs that UpdateRecordingClock fills: the label
// ("RECORDING", "PLEASE WAIT...", "OPENING") and the times of the audio
// written and of the audio transcribed ("%d:%05.2f").
constexpr int kRecordingClockText = 32;
extern WCHAR g_recordingClockLabel[kRecordingClockText];
extern WCHAR g_recordingClockTimes[2][kRecordingClockText];

// Starts a recording (newTrack: into a new track), asks a running one to
// stop, cancels a count-in or aborts the finishing of a stopped one.  0 when
// it started, stopped or handed over; 1 when it refused or failed (with a
// message where one is due; silently while an analysis or a playback runs).
int ToggleRecording(BOOL newTrack);
// Esc: with cancel, aborts the processing; else stops opening audio or the
// recording.  True.
bool StopOrCancelRecording(BOOL cancel);
// Relabels the main toolbar's record button and keeps the status tip:
// 0 "Record New Track", 1 "Leading In...", 2 "Stop Recording",
// 3 "Cancel Processing".
void SetRecordButtonState(int kind);
// Keeps the end of the recorded audio in view and refreshes the clock.
void ScrollToRecordingEnd();
// Fills the level meter's read-outs.
void UpdateRecordingClock();

// The five source titles (the document title and the four save names) set
// to a string-table text.
void SetRecordedSourceNames(UINT textId);

// True on the thread that runs the windows of the recording (the thread that
// last started one; any thread while none has started).
bool IsInterfaceThread();
// Runs the call on that thread: directly there, else sent to its relay
// window (the caller waits; the interface thread's waits serve sent
// messages).  Directly when no relay window exists.
void RunOnInterfaceThread(const std::function<void()>& call);
// The calling thread, which shows the windows, becomes the interface thread
// with a relay window, as a recording's start makes it: a transcription run
// opened there hands its end's view work to it.
void EnsureInterfaceRelay();
// The program's end: the relay window goes and no thread is the interface
// thread any more, so that a later start in the same process (the tests')
// begins as the first did.  The interface thread, with no run going.
void ForgetInterfaceThread();

// The current track becomes an audio track: audio flag, the name "Audio",
// Sonivell and chromatic modes, selected.
void MarkCurrentTrackAsAudio();
