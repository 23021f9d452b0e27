// The keypad's tools on the selected chords and rests.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/keypad_table.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/internal/selection_edits.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"

namespace {

// A chord's duration field has four bits and reaches 8, the breve. A rest's has three, so 7 is its
// largest value and a breve takes two whole rests.
constexpr int kBreveDuration = 8;
constexpr int kWholeDuration = 7;

bool IsTablatureStaff(int32_t slot) {
    return slot >= 0 && slot < kStreamSlots && g_staffTablature[slot];
}

// Replaces width bits of the byte from bit shift up and keeps the others; a value too large for
// the field loses its upper bits. With shift 2, width 4 and value 5 the mask is 0x3C, and 0xC4
// becomes 0xD4.
void SetElementBits(uint8_t* byte, int shift, int width, int value) {
    const int mask = ((1 << width) - 1) << shift;
    *byte = static_cast<uint8_t>((*byte & ~mask) | ((value << shift) & mask));
}

// Rewrites the loaded chord or rest (the insert object) in place; false
// when the tool does not apply to it.
bool ApplyInPlace(uint8_t* e, const KeypadToolEntry& key, bool allHeads, int32_t slot) {
    const bool chord = ElementKind(e[0]) == kElementChord;
    // A multi-bar rest counts as neither chord nor rest, so it is refused before any byte is
    // touched.
    const bool rest = ElementKind(e[0]) == kElementRest && !IsMultiBarRest(e);
    if (!chord && !rest) return false;
    switch (key.tool) {
        case kToolDuration:
            if (key.value > kBreveDuration) return false;
            if (chord) {
                SetElementBits(&e[1], 2, 4, key.value);
            } else {
                // A rest value stops at the whole rest.
                SetElementBits(&e[0], 4, 3, std::min<int>(key.value, kWholeDuration));
            }
            return true;
        case kToolDots:
            if (chord)
                SetElementBits(&e[1], 6, 2, key.value);
            else
                SetElementBits(&e[1], 0, 2, key.value);
            return true;
        case kToolArticulation:
            // Bits 0 to 6 of e[3] are the articulations, toggled one at a time. Bit 7 belongs to
            // the flag tools below, hence the limit of 6.
            if (!chord || key.value > 6) return false;
            e[3] ^= static_cast<uint8_t>(1 << key.value);
            return true;
        case kToolArticulationGroup:
            if (chord) {
                // Choosing the group the chord already has clears it: with 3 in the top bits, key
                // value 3 writes 0 and key value 2 writes 2.
                SetElementBits(&e[2], 5, 3, ((e[2] >> 5) & 7) == key.value ? 0 : key.value);
                return true;
            }
            // A rest takes group 1 only, and pressing the key again leaves it set.
            if (key.value != 1) return false;
            SetElementBits(&e[1], 2, 3, 1);
            return true;
        case kToolRemoveArticulation:
            if (chord) {
                // Clears the group and the seven articulation bits, but keeps the low five bits of
                // e[2] and the flag tools' bit in e[3].
                e[2] &= 0x1F;
                e[3] &= 0x80;
            } else {
                SetElementBits(&e[1], 2, 3, 0);
            }
            return true;
        case kToolAccidental: {
            if (!chord || IsTablatureStaff(slot)) return false;
            const int heads = ChordHeadCount(e);
            bool any = false;
            // The head selection counts only when a single object is edited and at least one of
            // its heads is marked; otherwise every head gets the accidental.
            for (int h = 0; h < heads && h < kChordHeads; ++h) any |= g_headSelection[h] != 0;
            for (int h = 0; h < heads; ++h)
                if (allHeads || !any || g_headSelection[h])
                    SetElementBits(&e[5 + h], 5, 3, key.value);
            return true;
        }
        case kToolCrossHead:
            if (!chord) return false;
            // Any value from 1 to 3 goes back to 0, and 0 goes to 1.
            SetElementBits(&e[4], 0, 2, (e[4] & 3) == 0 ? 1 : 0);
            return true;
        case kToolFlipStem:
            if (!chord) return false;
            e[4] ^= 0x20;
            return true;
        case kToolBeam:
            if (!chord) return false;
            SetElementBits(&e[4], 6, 2, key.value);
            return true;
        case kToolFlagToggle:
            if (!chord) return false;
            // Switching bit 2 on also sets bit 7 of e[3]; switching it off leaves bit 7 as it is
            // until kToolFlagSettle runs.
            if (!(e[4] & 4)) e[3] |= 0x80;
            e[4] ^= 4;
            return true;
        case kToolFlagSettle:
            if (!chord) return false;
            // Copies bit 2 into bit 7 of e[3] before clearing it, so the order matters. Starting
            // with bit 2 at 0, one toggle and a settle leave bit 7 at 1, while two toggles and a
            // settle leave it at 0.
            if (e[4] & 4)
                e[3] |= 0x80;
            else
                e[3] &= 0x7F;
            e[4] &= ~4;
            return true;
        default:
            return false;
    }
}

// A chord becomes a rest of the same value, dots, articulation group and
// voice; a rest becomes a one-head chord.  The new element is the insert
// object; breve is set for a breve chord (a second whole rest follows).
void ToggleRestAndChord(const uint8_t* e, int32_t slot, bool* breve) {
    *breve = false;
    if (ElementKind(e[0]) == kElementChord) {
        int code = ChordDurationCode(e);
        if (code == kBreveDuration) {
            *breve = true;
            code = kWholeDuration;
        }
        uint8_t* r = g_insertRestBuffer;
        r[0] = static_cast<uint8_t>(kElementRest | (std::min(code, kWholeDuration) << 4));
        // Dots go to bits 0 and 1, the group to bits 2 to 4 and the voice to bits 6 and 7: one
        // dot, group 3 and voice 2 give 0x8D.
        r[1] = static_cast<uint8_t>(ChordDots(e) | ((e[2] >> 5) & 7) << 2 | ChordVoice(e) << 6);
        g_insertObject = r;
        return;
    }
    // The rest has its value in bits 4 to 6 of the first byte and its dots in bits 0 and 1 of the
    // second. The chord has both in c[1], so value 5 with one dot gives 0x54.
    const int value = (e[0] >> 4) & 7;
    uint8_t* c = g_insertChordBuffer;
    c[0] = 0x0C;
    c[1] = static_cast<uint8_t>(value << 2 | (e[1] & 3) << 6);
    c[2] = static_cast<uint8_t>(((e[1] >> 2) & 7) << 5);
    c[3] = 0;
    c[4] = static_cast<uint8_t>(0x20 | (g_currentVoice & 3) << 3);
    c[5] = IsTablatureStaff(slot) ? 0 : 16;
    g_insertObject = c;
}

// The tie before the chord at object, or -1: searched back to the previous
// chord of the same slot.
int32_t TieBefore(int32_t object, int32_t voice) {
    const int32_t slot = g_objectTable[object].slot;
    for (int32_t i = object - 1; i >= 0; --i) {
        if (g_objectTable[i].slot != slot) continue;
        const uint8_t* e = EditObjectElement(i);
        // A chord of any voice ends the search, so a tie further back, which leads to an earlier
        // chord, is not taken. An entry that can't be read ends it too.
        if (!e || ElementKind(e[0]) == kElementChord) break;
        if (e[0] == kTieFirstByte && SymbolVoice(e) == voice) return i;
    }
    return -1;
}

// Applies the tool to one object; the objects after it may move by the
// returned count.
int32_t ApplyTool(int32_t object, const KeypadToolEntry& key, bool allHeads, bool* changed) {
    // The tool works on a copy in the build buffer; the stream changes only when that copy is
    // placed or an element is deleted.
    if (!LoadObject(object)) return 0;
    uint8_t* e = g_insertObject;
    const int32_t slot = g_objectTable[object].slot;
    const int16_t listCount = g_selectionCount;
    // The list is put aside so that each placement below acts on this one object. Every path from
    // here must leave through the end of the function, where the count is restored.
    g_selectionCount = 0;
    int32_t moved = 0;
    switch (key.tool) {
        case kToolRest: {
            if (ElementKind(e[0]) != kElementChord &&
                (ElementKind(e[0]) != kElementRest || IsMultiBarRest(e)))
                break;
            bool breve = false;
            ToggleRestAndChord(e, slot, &breve);
            // Kept aside because the second rest of a breve needs the same two bytes, whatever the
            // first placement leaves in the buffer.
            const uint8_t made[2] = {g_insertObject[0], g_insertObject[1]};
            *changed |= PlaceInsertObject(true, false, false, false, true);
            if (breve) {
                std::memcpy(g_insertRestBuffer, made, 2);
                g_insertObject = g_insertRestBuffer;
                const ElementPlace box =
                    object < g_elementPlaceCount ? g_elementPlaces[object] : ElementPlace{};
                // A quarter of an inch to the right of the first rest, 75 pixels at 300 dpi, so
                // that the two rests don't lie on each other.
                const int32_t shift = g_pageDpi / 4;
                g_selectedObject = object;
                g_insertPlace = InsertPlace{box.x1 + shift, box.x2 + shift, box.y1, box.y2};
                // Zero makes this an added element; otherwise the length of the replaced one could
                // still be in force.
                g_replaceLength = 0;
                if (PlaceInsertObject(false, false, false, false, true)) moved = 1;
            }
            break;
        }
        case kToolBarRest:
            if (ElementKind(e[0]) != kElementChord) break;
            g_insertRestBuffer[0] = 0x1D;
            g_insertRestBuffer[1] = static_cast<uint8_t>((g_currentVoice & 3) << 6);
            g_insertObject = g_insertRestBuffer;
            {
                // Placed as a replacement, a bar rest would go to every staff.
                const ScoreObjectRef ref = g_objectTable[object];
                const ElementPlace box =
                    object < g_elementPlaceCount ? g_elementPlaces[object] : ElementPlace{};
                *changed |= ReplaceObjectAt(ref.offset, ref.slot, box.x1, box.x2, box.y1, box.y2);
            }
            break;
        case kToolTie: {
            if (ElementKind(e[0]) != kElementChord) break;
            const int32_t voice = ChordVoice(e);
            const bool stemDown = (e[4] & 0x20) != 0;
            // The key is a toggle: a tie of this voice already leading to the chord is deleted,
            // and only without one is a new tie built.
            const int32_t tie = TieBefore(object, voice);
            if (tie >= 0) {
                if (DeleteElementAt(slot, g_objectTable[tie].offset)) {
                    *changed = true;
                    // The tie stood before the chord, so the chord's index drops by one; the
                    // caller corrects its selection by this.
                    moved = -1;
                }
                break;
            }
            uint8_t* t = g_insertSymbolBuffer;
            t[0] = kTieFirstByte;
            t[1] = 1;
            t[2] = static_cast<uint8_t>(voice << 6);
            t[3] = 0x40;
            // The tie's last byte depends on the chord's stem bit, read before the insert object
            // was pointed at the symbol buffer.
            t[4] = stemDown ? 0x8A : 0x0A;
            g_insertObject = t;
            g_selectedObject = object;
            g_insertBefore = 1;
            g_replaceLength = 0;
            if (PlaceInsertObject(false, false, false, false, true)) {
                *changed = true;
                moved = 1;
            }
            // Cleared here as well, so that a failed placement can't leave the one-shot flag set
            // for a later insert.
            g_insertBefore = 0;
            break;
        }
        default:
            // An element the tool doesn't apply to is not placed, so its bytes in the stream stay
            // as they were.
            if (ApplyInPlace(e, key, allHeads, slot))
                *changed |= PlaceInsertObject(true, false, false, false, true);
            break;
    }
    g_selectionCount = listCount;
    return moved;
}

}  // namespace

// Runs the tool of one keypad key on the selected objects, or arms placement when nothing is
// selected. The undo state is pushed before the first change, and the page is saved and painted
// once after the last, not once per object.
void ChangeSelectedDurations(int32_t key) {
    if (key < 0 || key >= kKeypadKeys) return;
    const KeypadToolEntry tool = g_keypadKeyTable[key];
    if (tool.tool == kToolNone) return;
    if (!HasSelection()) {
        // The placing click writes the keypad's value (Part of the score
        // view's mouse handling); the chord buffer carries the value.
        if (tool.tool == kToolDuration && tool.value <= kBreveDuration)
            SetElementBits(&g_insertChordBuffer[1], 2, 4, tool.value);
        StartObjectPlacement();
        return;
    }

    std::vector<int32_t> objects;
    // A count of zero means a single selection held in g_selectedObject; the list is used only
    // when the count is positive.
    const bool single = g_selectionCount <= 0;
    if (single) {
        objects.push_back(g_selectedObject);
    } else {
        for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
            if (g_selectionList[i] >= 0) objects.push_back(g_selectionList[i]);
        // Ascending order is what lets the loop below run backwards through the table.
        std::sort(objects.begin(), objects.end());
    }
    PushScoreUndo();
    bool changed = false;
    int32_t selected = g_selectedObject;
    // From the last object back, so that added and removed marks move only
    // objects already done.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        int32_t object = *it;
        if (single && (tool.tool == kToolDuration || tool.tool == kToolDots)) {
            // A duration or dots key on a chord with some heads marked must not change the whole
            // chord, so those heads are split off first.
            const uint8_t* e = EditObjectElement(object);
            if (e && ElementKind(e[0]) == kElementChord && !AreAllHeadsSelected(e)) {
                // Only the selected heads take the new value.
                bool any = false;
                for (int h = 0; h < ChordHeadCount(e) && h < kChordHeads; ++h)
                    any |= g_headSelection[h] != 0;
                if (any && LoadObject(object) && SplitSelectedHeads()) {
                    // The split may leave the marked heads under another index, so both the object
                    // and the insert object are read again before the tool is applied.
                    object = g_selectedObject;
                    uint8_t* chord = g_insertObject;
                    if (ApplyInPlace(chord, tool, false, g_objectTable[object].slot))
                        changed |= PlaceInsertObject(true, false, false, false, true);
                    continue;
                }
            }
        }
        const int32_t moved = ApplyTool(object, tool, !single, &changed);
        // Keeps the same chord selected when a tie before it goes or comes: chord 4 becomes 3 or
        // 5. The second rest of a breve also reports 1, but it lies after the object, so the index
        // stays.
        if (single && moved < 0) selected = object - 1;
        if (single && moved > 0 && tool.tool == kToolTie) selected = object + 1;
    }
    if (single) {
        // The clamp covers a table that became shorter, and gives -1 when it is empty. Loading the
        // object again makes the insert object match the selection after the tool used the
        // buffers.
        g_selectedObject = std::min<int32_t>(selected, g_objectCount - 1);
        if (g_selectedObject >= 0) LoadObject(g_selectedObject);
    } else {
        ClearSelection();
    }
    SavePageData(false);
    MarkScoreEdited(true);
    PaintScoreView(false);
}
