// The one frequency that stands for a contour, and the track-wide semitone
// check of the track editor.
//
// Every duration rule here uses the frame length of the current track
// (g_currentTrack), whatever track the note belongs to.  Called on the
// user-interface thread under g_modelMutex by the edits, and on the analysis
// threads by note building and the end of an analysis; the operations touch
// only a private copy, the given contour or the current track's notes.
#pragma once

#include <cstdint>

#include "model/records.h"

// Frame mask bits of the two passes (one byte per frame from firstFrame).
enum : uint8_t {
    kMaskExcluded = 0x01,   // replaced excursion: left out of the mean
    kMaskLongJump = 0x02,   // part of a long excursion
    kMaskFlattened = 0x04,  // set by oscillation flattening
};

// Amplitude-weighted mean pitch of the middle of the note, after flattening
// vibrato and removing short excursions on a copy, first over all usable
// frames (unless guessHz is given), then within one semitone of that.  The
// contour is not changed.  0 when no copy can be made; 440 when nothing is
// usable and no guess was given; the guess when nothing lies near it.
float ContourRepresentativePitch(const NoteContour* contour, float guessHz);
// Replaces each half-period of a run of regular pitch swings by a target
// frequency (harmonics follow); sets kMaskFlattened.
void FlattenPitchOscillation(NoteContour* contour, uint8_t* mask);
// Walking backward, sets short excursions away from a stable pitch back to it
// (harmonics follow); sets kMaskExcluded and kMaskLongJump.
void RemovePitchJumps(NoteContour* contour, uint8_t* mask);
// On a current track with TrackFlags 0x10: when most chord entries of the
// recent notes (note -1: those ending in the last 20 seconds; else all notes,
// correcting only that note) lie off their MIDI pitch in one direction, the
// entries off the other way move one semitone toward the majority.
void CorrectTrackSemitoneOffset(int32_t note);
