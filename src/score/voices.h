// Helpers that keep four voice time cursors in step while a staff's voices
// are walked together.  User-interface thread only (LatestVoicePosition keeps
// state between calls).
#pragma once

#include <cstdint>

// When time equals voice 0's cursor: the first of voices 1-3 whose cursor is
// later; when it equals voice 1's: the first of voices 0, 2, 3 that is later.
// When no voice is later, every other voice with a positive cursor is brought
// to time and 4 is returned.  When time matches neither, voice is returned.
int NextVoiceAfter(int voice, int32_t time, int32_t cursors[4]);

// The position the active voices have reached (see voices.cpp); may move the
// cursors of voices that are about to join.  optional may be null.
int32_t LatestVoicePosition(int32_t cursors[4], const int32_t pending[4], const int32_t next[4],
                            int32_t* optional);
// Clears the voice-active flags LatestVoicePosition keeps (a new walk).
void ResetLatestVoicePosition();
