// The globals of score construction that the symbol writers read.  Create
// Score sets them for its run (the page layout the per-system ones); they
// hold no property of a stored score.  All on the user-interface thread, no
// lock.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "scorebuild/create_score.h"

constexpr int kStaffHalves = 2;
constexpr int kVoicesPerHalf = 4;
constexpr int kStaffHalfSlots = kMaxTracks * kStaffHalves;

// Staff height in millimetres of the current try (6.0, then x 0.75 per try).
extern double g_staffHeightMm;
// Voices (1..4) of each staff half, index track x 2 + half.
extern uint8_t g_voiceCounts[kStaffHalfSlots];
// Staves and voices of the score over the tracks taken.
extern uint32_t g_scoreStaffCount;
extern uint32_t g_scoreVoiceCount;
// Per staff half of the system being placed (index track x 2 + half): its
// 0-based staff number over all staff halves, and the index of its
// StaffRecord on the page (-1 hidden).
extern int32_t g_staffNumberOfPart[kStaffHalfSlots];
extern int32_t g_staffRecordOfPart[kStaffHalfSlots];
// Project tempo, quarter notes per minute (120 at start).
extern int32_t g_tempoBpm;
// Set by Rescore for its whole run; the writers then take what the notes
// carry from the old score.
extern uint8_t g_rescoring;
// Set by a caller whose tracks' notation is final (build-score's note
// lists, which place every note on its staff, voice and beat): Create Score
// then notates the current track as it stands instead of quantising it
// again, which would choose its staves and voices anew.
extern uint8_t g_tracksNotated;
// The first of the tracks Score to tracks appended for a Rescore, -1 at
// rest.  The project's own tracks lie before it and take no part in the
// rebuilt score.
extern int32_t g_rescoreFirstTrack;
// Chord tolerance in pixels, as the formatter last set it (0 before the
// first system is formatted).
extern int32_t g_chordTolerance;
// L of the horizontal conversion: the left edge in pixels of the page's
// first staff as the page layout records it.
extern int32_t g_layoutLeftPx;
// Page margins in millimetres: left, top, right, bottom (set by the page
// set-up of Create Score).
extern double g_pageMargins[4];

// Set by Create Score for the build, for a track with notes none of which
// the note filter shows: such a track gets no staff.
extern uint8_t g_buildTrackAllHidden[kMaxTracks];

// Whether the build takes the track's staves: not an audio track whose
// notes were never transcribed, not a track whose notes are all hidden,
// and under g_rescoring one of the tracks made for the Rescore.
bool IsBuildTrack(int32_t track);

// Back to the values at start-up (tests and the start of Create Score).
void ResetBuildGlobals();
