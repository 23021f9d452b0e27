// Helpers the score view's mouse, key and Performance Mode handlers share.
// User-interface thread only.
#pragma once

#include <cstdint>

// The element of an object as it stands in its stream, or null when the
// object table entry is stale.
uint8_t* ViewObjectElement(int32_t object);
// Modifier keys as the user holds them now.
bool ShiftKeyDown();
bool ControlKeyHeld();
// The insert object is a chord (the loaded selected note, or a built one).
bool InsertIsChord();
// The staff of the object's slot is a tablature staff; its string count.
bool IsTablatureSlot(int32_t slot);
int32_t StringCount(int32_t slot);
// Sorts the insert chord's heads by position (string on tablature), keeping
// each head's selection flag with it.
void SortInsertChordHeads(int32_t slot);
// Writes the insert chord back over the selected note as one edit.
bool WriteBackSelectedNote(bool pushUndo);
// The page holds objects and may be edited (not Performance Mode).
bool PageEditable();
// Score playback of the score is running (or held).
bool ScorePlaying();
// The object's box in score units becomes the insertion box, repainted.
void InsertBoxFromObject(int32_t object);
// The score view's zoom (a zero zoom counts as 1).
double ScoreViewZoom();
