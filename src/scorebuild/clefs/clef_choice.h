// Clef choice of a staff half: starts from the instrument's clef words, lets
// the notes of a look-ahead window (a few bars) vote for a clef by pitch,
// and keeps the current clef unless another fits the music clearly better.
// Clef changes are answered only at chord heads of a note's first rhythm
// part.  The caller owns the ClefState and the window end (a bar index, -1
// none) and sets the current clef when it writes one.  Reads the note lists;
// user-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/layout/layout_state.h"

struct ClefVote {
    Clef clef;  // (0, 0): no vote
    int32_t weight;
};

Clef ChooseClef(ClefState* clefs, int32_t key, int32_t track, int32_t half, int32_t transposition,
                int32_t note, int32_t rhythmPart, int32_t program, int32_t* windowEnd);
bool ClefFits(int32_t track, int32_t half, int32_t key, int32_t transposition, int32_t note,
              Clef clef);
ClefVote ClefVoteForPitch(const ClefState& clefs, int32_t pitch, int32_t program, int32_t half);
ClefVote BestClefForChord(const ClefState& clefs, int32_t track, int32_t half, int32_t key,
                          int32_t transposition, int32_t note, int32_t program, Clef current);
// Sets clefs->chosen from the chord heads whose parts lie in bars
// windowStart..windowEnd, walking from (note, rhythmPart).
void VoteClefOverWindow(ClefState* clefs, int32_t key, int32_t track, int32_t half,
                        int32_t transposition, int32_t program, int32_t note, int32_t rhythmPart,
                        int32_t windowStart, int32_t windowEnd);
Clef FallbackClef(int32_t track, int32_t half, int32_t key, int32_t transposition, int32_t note);

// A place in the staff half's notes while a window is walked.
struct PartWalk {
    int32_t note;
    int32_t part;
};
// Counts the chord heads whose part lies in bar position, from walk on, and
// moves walk past them.
int32_t CountHeadsAtPosition(PartWalk* walk, int32_t track, int32_t half, int32_t position);
// Moves walk to the next (note, part) of the staff half and returns true when
// that part lies at most at windowEnd; otherwise walk holds the first pair
// beyond the window (note = the list's count when it is a note's first part).
bool NextPartInWindow(PartWalk* walk, int32_t track, int32_t half, int32_t windowStart,
                      int32_t windowEnd);
