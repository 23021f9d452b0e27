// The track view's track-level commands that the frame's command dispatch,
// the toolbar, the dialogs and the view's other half call: the note, scale
// and playback modes, instruments and key signatures of tracks, inserting and
// re-detecting bars, and the end of a batch edit.  The current-track command
// (SelectTrack), the key text, the time selection from notes and the playback
// mode are declared with the services the model calls (trackview_state.h).
//
// User-interface thread.  The commands that change notes take g_modelMutex
// themselves, except EndNoteBatch, which releases the one BeginNoteBatch took.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Checks 42110 (Diatonic, 16) or 42111 (Chromatic, 32) in the track window's
// View menu; unless menuOnly, the scale mode changes: animated (both bits
// held, the target and the centisecond clock noted) while the view exists,
// at once otherwise; the view and the toolbars are invalidated.
void SetScaleMode(uint32_t mode, BOOL menuOnly);

// The key signature k (sharps positive) as written for the current track's
// instrument becomes every track's key, each written for its own instrument's
// transposition; the user's key is then kept (g_keySignatureChanged).  The
// first argument is not used: every track gets the key.
void ApplyKeySignature(int32_t track, int32_t key);
// Gives every selected track the instrument name g_defaultTrackName (the
// instrument dialog's choice) and re-notates those with notes.
void ApplyInstrumentKeys();
// The first selected track, -1 when none.
int32_t InstrumentTargetTrack();

// Inserts count bars at the selection's end bar into the current track
// (target 0), the selected tracks (1) or all tracks (other values), with
// blank time pasted in and the later bars moved on; with fill, the new span
// is filled with notes.  Only in Transcription note mode and for count > 0
// (the Create bars dialog asks for up to 1023).
// Stores one undo step for the current track's notes, then takes
// g_modelMutex.  The bar table never grows past kMaxBars and its ends stay
// increasing.
void InsertBars(int32_t count, int32_t target, BOOL fill);
// Sets the current track's rhythm origin to 0 and, when it has notes, finds
// its bar lines again (with the progress window when asked).
void RedetectTrackBars(BOOL showProgress);
// Ends a batch edit of the track view: releases g_modelMutex (which
// BeginNoteBatch took), closes the progress window, repaints and marks the
// project changed.
void EndNoteBatch();
