// Adding a track (for a recording, an opened audio file, a MIDI import or
// the Create commands), filling a track with one note per beat, and the
// state the new-track dialogs share.  DeleteTrack is declared with the other
// track services in trackview_state.h.  User-interface thread; the model
// changes under g_modelMutex.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Why the new-track and instrument dialogs run: 0 a staff of the score, 1 the
// current track, 2 record, 3 create, 4 open audio, 5 the selected tracks.
extern int32_t g_newTrackPurpose;
// The instrument chosen for the first track becomes every track's default
// (no instrument dialog for later tracks).
extern uint8_t g_instrumentForAllTracks;
// The song set-up dialog may offer the tempo calculated from the performance.
extern uint8_t g_tempoFromPerformanceAllowed;
// Numbers the default names of new documents; starts at 1.
extern uint32_t g_compositionCounter;

// Adds a track at index (0 .. g_trackCount) and makes it current.  withBars:
// a hand-made track, given bars and blank time; hasAudio: the track keeps its
// own audio source; noDialogs: neither the song set-up nor the instrument
// dialog runs; purpose as g_newTrackPurpose (negative: withBars + 2).  False,
// with nothing changed, while the audio part is busy, while a playback other
// than a playing range runs or is paused, for an index past the end, at the
// track limit (message 11545) or when the user cancels a dialog.
bool CreateNewTrack(int32_t index, BOOL withBars, BOOL hasAudio, BOOL noDialogs, int32_t purpose);
// Adds one quarter-note-per-beat pattern from start to end (seconds) at the
// middle pitch of the track's clef; with newBars, a start of 0 and a track of
// one bar, the bars are laid out to match.  False, with the track as it was,
// when a note cannot be allocated.  The current track is kept.
bool FillTrackWithNotes(int32_t track, BOOL newBars, float start, float end);
