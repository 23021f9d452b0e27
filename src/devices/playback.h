// Playback of the tracks: what the track window's play commands play, the
// three outputs (the resynthesised performance streamed to the sound device,
// the original audio of the current track as a WAV excerpt played by MCI, a
// MIDI rendering played as a segment), pause and resume, the play buttons'
// icons, the play cursor and the metronome count-in.
//
// Everything here runs on the user-interface thread.  The one exception is
// the wave player's thread (wave_playback.h), which never calls in here: its
// closing stop is posted to the user-interface thread.
//
// Times are seconds on the track's time axis (-1 = not given); the play
// cursor counts centiseconds of the process clock (PlayClockCs).
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CWavePlayback;

// Playback state; user-interface thread only.
extern float g_audioPausePos;  // where audio was paused (s); -1 none; the next start resumes
extern float g_midiPausePos;   // where track MIDI was paused (bars when bar-timed, else s)
extern int32_t g_mciDevice;    // MCI device of the excerpt while open; -1 none
extern CWavePlayback* g_wavePlayback;       // the resynthesis player; null none
extern uint8_t g_rangePlayback;             // a bounded range plays: stopped, not paused; no follow
extern uint8_t g_transportPlayback;         // started by Play/Pause for the selected tracks
extern uint8_t g_barTimedPlayback;          // MIDI positions are bars
extern uint8_t g_excerptPlayback;           // the current or last audio playback is the excerpt
extern uint8_t g_audioFormPlayback;         // the last StartPlayback asked for the audio form
extern uint8_t g_selectedNotesPlayback;     // the last view playback plays the selected notes only
extern int32_t g_cursorBaseCs;              // cursor position when playback (re)started; -1
extern int32_t g_playClockStartCs;          // clock when playback started
extern int32_t g_cursorDrawnCs;             // cursor position at the last view refresh
extern int32_t g_playStartCs, g_playEndCs;  // the playback range
extern int32_t g_pendingPlayStartCs;        // restart position after a mode change; -1 none
// What the segment player last loaded: 1 the score, 3 the tracks.  The
// frame's MCI notification stops that kind.
extern int32_t g_midiPlaybackKind;

// The play buttons' icons (resources 180, 223, 504), loaded on first use.
extern HICON g_iconPlayIdle, g_iconPlayActive, g_iconPlayPaused;
// Groups of the track view's play buttons.
enum PlayButtonGroup : int { kPlayGroupView = 0, kPlayGroupTransport = 1, kPlayGroupExcerpt = 2 };
// States of SetPlayButtonIcons.
enum : int { kPlayIconIdle = 0, kPlayIconPaused = 1, kPlayIconPlaying = 2 };
// Sets the icon of every track-view button of group that shows one of the
// three play icons.
void SetPlayButtonIcons(int group, int state);
void LoadPlayIcons();

// now in centiseconds, masked to 31 bits.
int32_t PlayClockCs();

// Derived tests, reading the globals at the moment of the call.
bool IsMidiPlaying();
bool IsMidiActive();
bool IsAudioPlaying();
bool IsAudioActive();
bool IsScorePlaying();

// Starts, pauses, resumes or stops playback.
void StartPlayback(bool range, bool selectedOnly, float start, float end, bool viewPlayback,
                   bool forceAudio, bool excerpt);
// The track window's Play/Pause command.
void TogglePlayback(float start, float end);
// "Play/Pause Original": the excerpt once the waveform overview exists.
void PlayOriginalAudio();
// Stops a range playback; true when one was stopped.
bool StopRangePlayback();
bool IsTransportPlaying();
// The track time (seconds) of a play position in centiseconds: while the
// MIDI positions are bars (a bar-timed playback at the project tempo), the
// elapsed time is counted in bars of the current track's time signature and
// placed on the reference grid.
float PlayPositionSeconds(int32_t positionCs);
// A view playback of the selected notes only (the preview of a click or a
// drag) is running.
bool IsSelectedNotesPreview();
// Stops the outputs of a running transport playback and starts it again from
// its start (the time selection's or the first selected note's bar) in the
// modes now in force; nothing when no transport playback runs.
void RestartPlaybackLoop();
// The play cursor's claimed 10 ms event of the track view.
void PlayCursorTimer(int32_t* eventBlock, UINT timerId);
// Around a change of the playback or note mode.
void SuspendPlaybackForModeChange();
void StartPendingPlayback();
float PlaybackStartBar();
// Plays the count-in of a recording and sets the frame's timer to fire at
// its end; the count-in's length in seconds.
float StartCountIn(bool fromStart, UINT timerId, TIMERPROC procedure);
// The label of the frame's record button during the count-in (string 222).
extern WCHAR g_recordButtonLabel[64];

// Stops and deletes the resynthesis player; always resets g_cursorBaseCs.
void DestroyWavePlayback();
// Releases the track view's play-cursor claim.
void ReleasePlayCursor();

// The closing stop of a wave playback whose thread has ended: the thread only
// raises a flag (g_wavePlaybackEnded, wave_playback.h); the play cursor's
// timer runs this on the user-interface thread.  True when it ran.
bool FinishEndedWavePlayback();
