// Helpers the insertion commands, the keypad tools and the clipboard share:
// loading objects, element durations and voices, and keeping the selection
// list's indexes in step with added objects.  User-interface thread only.
#pragma once

#include <cstdint>

#include "score/edit/insert_state.h"

// First bytes of the marks the commands build.
constexpr uint8_t kTupletFirstByte = 0x86;
constexpr uint8_t kSlurFirstByte = 0x8E;
constexpr uint8_t kTieFirstByte = 0x96;
constexpr uint8_t kPedalFirstByte = 0xD6;
constexpr uint8_t kOrnamentFirstByte = 0xE6;
// A symbol's span has 14 bits.
constexpr int32_t kMaxSpanUnits = 0x3FFF;

// The code of an Item (kind 7) element.
inline int32_t ElementItemCode(const uint8_t* element) {
    return element[0] >> 3;
}
// Texts placed by page position: title, composer, lyricist, copyright,
// general page text, page number, subtitle.
inline bool IsPageTextCode(int32_t code) {
    return (code >= 5 && code <= 8) || code == 17 || code == 20 || code == 25;
}

// An object is selected or the selection list holds entries.
bool HasSelection();
// Makes object current (its element copied into its kind's build buffer,
// the insert object); g_currentObject is left as it was.
bool LoadObject(int32_t object);
// Duration in units (dots included) of a chord or an ordinary rest; 0 for
// any other element.
int32_t ElementUnits(const uint8_t* element);
// Voice of a chord, rest or symbol; 0 for other elements.
int32_t ElementVoice(const uint8_t* element);
// Moves list entries at or above `from` by delta.
void ShiftSelectionIndexes(int32_t from, int32_t delta);
// Adds the insert object as a new element before or after object target at
// place, as a single-object edit (one undo state, page saved), keeping the
// selection list in step.  True when placed.
bool AddBesideObject(int32_t target, bool before, const InsertPlace& place);
// Attaches the insert object, an item or a mark, to the chord or rest
// target as its builder would (texts, chord items, fingering, lines,
// slurs, ornaments and pedal marks); false for any other object.
bool AttachInsertObject(int32_t target);
