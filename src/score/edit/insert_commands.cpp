// The insertion commands: the bytes each builds, and how the built object
// reaches the engine (inserted at once, attached to the selected chord or
// rest, or armed for placement with the mouse).
#include "score/edit/insert_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/globals.h"
#include "app/notation_dialogs.h"
#include "app/shell_settings.h"
#include "platform/win32.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/doc/score_undo.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/internal/selection_edits.h"
#include "score/edit/score_clipboard.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/staff_geometry.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/text/text_items.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "unicode/utils/message.h"

namespace {

// Encodes each insertable element as bytes, points g_insertObject at them and zeroes
// g_replaceLength, then sends them down one of three paths. Barlines, clefs, keys and multi-bar
// rests go through InsertCurrentObject, which exchanges them with the selection; texts, marks,
// lines and chord items go through AttachOrArm, which places them beside a selected chord or rest;
// page texts arm the mouse at once. Reading a selected object goes through LoadObject, which
// repoints g_insertObject, so both selection paths first copy the built bytes to
// g_savedInsertObject and put them back afterwards.
void LoadText(UINT id, WCHAR* out, int capacity) {
    out[0] = 0;
    LoadStringW(g_hInstance, id, out, capacity);
}

// A relative text of code with coordinate bytes dx, dy and the text of
// string id into the item buffer, which becomes the insert object.
void BuildItemWithText(int32_t code, const uint8_t* coordinates, int32_t count, UINT textId,
                       const WCHAR* text = nullptr) {
    // A given text wins over textId, so callers with a fixed wording pass 0 as the id.
    WCHAR loaded[128];
    if (!text) {
        LoadText(textId, loaded, 128);
        text = loaded;
    }
    WriteTextItem(g_insertItemBuffer, code, coordinates, count, text);
    g_insertObject = g_insertItemBuffer;
    g_replaceLength = 0;
}

// An item of code whose payload is `payload` bytes of data (no text).
void BuildDataItem(int32_t code, const uint8_t* payload, int32_t count) {
    uint8_t* out = g_insertItemBuffer;
    const int32_t header = ItemPayloadOffset(g_scoreFormatVersion);
    // The code sits above the three kind bits and the payload length follows. When the header is
    // three bytes long, its last byte must be cleared too, since the buffer still holds the
    // previous item.
    out[0] = static_cast<uint8_t>(code << 3 | kElementItem);
    out[1] = static_cast<uint8_t>(count);
    if (header == 3) out[2] = 0;
    if (payload) std::memcpy(out + header, payload, static_cast<size_t>(count));
    g_insertObject = out;
    g_replaceLength = 0;
}

// Bytes 1 and 2 start at zero; SetSpanAndVoice fills them once a target is known.
void BuildSymbol(uint8_t first, uint8_t byte3, uint8_t byte4) {
    uint8_t* out = g_insertSymbolBuffer;
    out[0] = first;
    out[1] = out[2] = 0;
    out[3] = byte3;
    out[4] = byte4;
    g_insertObject = out;
    g_replaceLength = 0;
}

// An object without a recorded place falls back to the current insert place, so the caller still
// gets a box.
ElementPlace PlaceOfObject(int32_t object) {
    if (object >= 0 && object < g_elementPlaceCount && object < kMaxElementPlaces)
        return g_elementPlaces[object];
    return ElementPlace{g_insertPlace.x1, g_insertPlace.x2, g_insertPlace.y1, g_insertPlace.y2};
}

// How a built object goes with the chord or rest it is attached to.
enum class Attach { Text, ChordItem, Fingering, Line, Slur, Mark };

// The units of the chords of voice from object `first` to `last` (inclusive)
// in first's slot.
int32_t ChordUnitsBetween(int32_t first, int32_t last, int32_t voice) {
    // Rests, other voices and other slots add nothing, and a last below first gives 0.
    if (first < 0 || first >= g_objectCount) return 0;
    const int32_t slot = g_objectTable[first].slot;
    int32_t units = 0;
    for (int32_t i = first; i <= last && i < g_objectCount; ++i) {
        if (g_objectTable[i].slot != slot) continue;
        const uint8_t* e = EditObjectElement(i);
        if (e && ElementKind(e[0]) == kElementChord && ChordVoice(e) == voice)
            units += ElementUnits(e);
    }
    return units;
}

// Packs a 14-bit span and a 2-bit voice: the low eight bits go to byte 1, the high six to bits 0-5
// of byte 2, the voice to bits 6-7. Span 300 (0x12C) in voice 1 gives 0x2C and 0x41.
void SetSpanAndVoice(uint8_t* symbol, int32_t span, int32_t voice) {
    symbol[1] = static_cast<uint8_t>(span);
    symbol[2] = static_cast<uint8_t>(((span >> 8) & 0x3F) | (voice & 3) << 6);
}

// Places the built object (the insert object) as a new element beside the
// chord or rest `target`: before it for marks that start there, else after.
void AttachToTarget(Attach how, int32_t target) {
    const ElementPlace box = PlaceOfObject(target);
    const uint8_t* element = EditObjectElement(target);
    if (!element) return;
    const int32_t voice = ElementVoice(element);
    // The distances for slurs and marks are fractions of an inch, so a page without a resolution
    // counts as 300 dpi.
    const int32_t dpi = g_pageDpi > 0 ? g_pageDpi : 300;
    uint8_t* built = g_insertObject;
    InsertPlace place{box.x1, box.x2, box.y1, box.y2};
    bool before = false;
    int dialog = 0;
    uint8_t templateBytes[5];
    const bool symbol = ElementKind(built[0]) == kElementSymbol;
    // Taken now because the slur and mark cases write this target's span and voice into the same
    // five bytes.
    if (symbol) std::memcpy(templateBytes, built, 5);

    switch (how) {
        case Attach::Fingering:
            place.y1 -= 40;
            place.y2 -= 40;
            before = true;
            dialog = kFingeringDialog;
            break;
        case Attach::ChordItem:
            place.x2 += 10;
            dialog = kChordSymbolDialog;
            break;
        case Attach::Text: {
            const int32_t code = ElementItemCode(built);
            if (code >= 24) return;
            // Texts below start at the target's bottom edge and texts above at its top edge, as
            // flat boxes. Codes 9 and 10 are in neither group: they keep the target's whole box
            // and open no dialog.
            const bool below = code == 0 || code == 1 || code == 21;
            const bool above = code == 4 || code == 22 || code == 23;
            if (below) place.y1 = place.y2;
            if (above) place.y2 = place.y1;
            if (below || above) dialog = kTextDialog;
            break;
        }
        case Attach::Line: {
            const int32_t header = ItemPayloadOffset(g_scoreFormatVersion);
            uint8_t* payload = built + header;
            // A repeat ending gets only its first two payload bytes reset, so its text survives,
            // and goes after the target. The other lines take all seven payload bytes from the
            // defaults and go before it.
            if (ElementItemCode(built) == 12) {
                payload[0] = 0;
                payload[1] = 5;
                dialog = kTextDialog;
            } else {
                const uint8_t defaults[7] = {0, 0, 5, 30, 0, 5, 1};
                std::memcpy(payload, defaults, sizeof defaults);
                before = true;
            }
            // With the list emptied, AddBesideObject finds a count of 0 and leaves
            // g_selectedObject as the placing set it, instead of resetting it to -1.
            g_selectionCount = 0;
            place.x1 += 30;
            place.x2 += 30;
            break;
        }
        case Attach::Slur: {
            // The maximum keeps the end from falling before the target; when nothing later is
            // selected the slur spans the target alone.
            const int32_t last = std::max(LastSelectedObject(), target);
            const ElementPlace end = PlaceOfObject(last);
            // The span is limited before packing, because SetSpanAndVoice would silently drop bits
            // above the fourteenth.
            SetSpanAndVoice(built, std::min(ChordUnitsBetween(target, last, voice), kMaxSpanUnits),
                            voice);
            // Bit 7 of byte 4 is the side chosen in InsertLineObject (0x88 above, 0x08 below). The
            // slur runs flat from the first object's left edge to the last one's right edge, clear
            // of the outer edge of both by dpi / 50, which is 6 at 300 dpi; objects in between are
            // not looked at.
            const bool above = (built[4] & 0x80) != 0;
            place.x2 = end.x2;
            place.y1 = place.y2 =
                above ? std::min(box.y1, end.y1) - dpi / 50 : std::max(box.y2, end.y2) + dpi / 50;
            before = true;
            break;
        }
        case Attach::Mark: {
            const int32_t last = std::max(LastSelectedObject(), target);
            SetSpanAndVoice(built, std::min(ChordUnitsBetween(target, last, voice), kMaxSpanUnits),
                            voice);
            // At 300 dpi the box grows 20 to the right; an ornament then lies 20 above the
            // target's top, a pedal mark 60 below its bottom.
            place.x2 += dpi / 15;
            if (built[0] == kOrnamentFirstByte) {
                place.y1 -= dpi / 15;
                place.y2 = place.y1;
            } else {
                place.y1 = place.y2 = box.y2 + dpi / 5;
            }
            before = true;
            break;
        }
    }

    // Must come after the switch, since the span, voice and payload written there are part of what
    // gets inserted.
    AddBesideObject(target, before, place);
    if (symbol) {
        // The next mark starts from the same template.
        std::memcpy(g_insertSymbolBuffer, templateBytes, 5);
        g_insertObject = g_insertSymbolBuffer;
    }
    if (!dialog) return;
    // The object is placed: its dialog edits it where it stands, not as a
    // new object waiting for a place.
    const uint8_t armed = g_placementArmed;
    g_placementArmed = 0;
    RunNotationDialog(dialog, g_hwndScoreView, false);
    g_placementArmed = armed;
}

// Loads the lowest selected object into its buffer and attaches the built
// object to it when it is a chord or rest; with no selection, arms
// placement.  The built object stays in its buffer in every case.
void AttachOrArm(Attach how) {
    if (!HasSelection()) {
        StartObjectPlacement();
        return;
    }
    uint8_t* built = g_insertObject;
    const int32_t length = ScoreElementLength(built);
    // LoadObject below repoints g_insertObject and may load into the very buffer that holds the
    // built object, so the bytes are kept aside.
    std::memcpy(g_savedInsertObject, built, static_cast<size_t>(length));
    const int32_t target = FirstSelectedObject();
    const bool chordOrRest =
        LoadObject(target) && (ElementKind(g_insertObject[0]) == kElementChord ||
                               ElementKind(g_insertObject[0]) == kElementRest);
    // Restored before the chord-or-rest test, so the built object is intact even when nothing is
    // attached.
    std::memcpy(built, g_savedInsertObject, static_cast<size_t>(length));
    g_insertObject = built;
    g_replaceLength = 0;
    // A list of two or more entries keeps no selected object of its own.
    if (g_selectionCount > 0) g_selectedObject = -1;
    // Any other selected object ends the command here: nothing is placed and the mouse is not
    // armed.
    if (!chordOrRest) return;
    // Raised only while attaching; AttachToTarget lowers it around its dialog and puts it back.
    g_placementArmed = 1;
    AttachToTarget(how, target);
    g_placementArmed = 0;
}

}  // namespace

// Chooses the attach rule from the encoded bytes alone, so it serves an insert object whichever
// command built it. True means the kind has a rule, not that an element was placed; false leaves
// everything untouched.
bool AttachInsertObject(int32_t target) {
    const uint8_t* e = g_insertObject;
    if (!e || !EditObjectElement(target)) return false;
    if (ElementKind(e[0]) == kElementSymbol) {
        const int32_t code = SymbolCode(e);
        if (code == 1) {
            AttachToTarget(Attach::Slur, target);
            return true;
        }
        if (code == 10 || code == 12) {
            AttachToTarget(Attach::Mark, target);
            return true;
        }
        return false;
    }
    if (ElementKind(e[0]) != kElementItem) return false;
    switch (ElementItemCode(e)) {
        case 0:
        case 1:
        case 4:
        case 9:
        case 10:
        case 21:
        case 22:
        case 23:
        case 24:
            AttachToTarget(Attach::Text, target);
            return true;
        case 12:
        case 18:
        case 19:
            AttachToTarget(Attach::Line, target);
            return true;
        case 14:
            AttachToTarget(Attach::ChordItem, target);
            return true;
        case 15:
            AttachToTarget(Attach::Fingering, target);
            return true;
        default:
            return false;
    }
}

// A selection is either one object or a list, so both have to be tested.
bool HasSelection() {
    return g_selectedObject >= 0 || g_selectionCount > 0;
}

// SelectObjectNearCursor works from g_currentObject, which is therefore swapped for the call and
// restored whatever the result. The loaded element is then read through g_insertObject, so a
// caller with its own built object must save it first and restore it after.
bool LoadObject(int32_t object) {
    if (object < 0) return false;
    const int32_t saved = g_currentObject;
    g_currentObject = object;
    const bool loaded = SelectObjectNearCursor(false);
    g_currentObject = saved;
    return loaded;
}

// Only chords and ordinary rests have a length here; a multi-bar rest and every other kind give 0,
// so sums over mixed objects need no filter.
int32_t ElementUnits(const uint8_t* element) {
    switch (ElementKind(element[0])) {
        case kElementChord:
            return DurationTicks(ChordDurationCode(element), ChordDots(element)) / kTicksPerUnit;
        case kElementRest:
            if (IsMultiBarRest(element)) return 0;
            // A rest keeps its duration code in bits 4-6 of byte 0 and its dots in the low two
            // bits of byte 1.
            return DurationTicks((element[0] >> 4) & 7, element[1] & 3) / kTicksPerUnit;
        default:
            return 0;
    }
}

int32_t ElementVoice(const uint8_t* element) {
    switch (ElementKind(element[0])) {
        case kElementChord:
            return ChordVoice(element);
        case kElementRest:
            // The top two bits hold the voice: 0x80 gives voice 2.
            return element[1] >> 6;
        case kElementSymbol:
            return SymbolVoice(element);
        default:
            return 0;
    }
}

// Keeps the selection list on the same objects after an insertion. With entries 3, 5, 8, from 5
// and delta 1 give 3, 6, 9.
void ShiftSelectionIndexes(int32_t from, int32_t delta) {
    for (int32_t i = 0; i < g_selectionCount && i < kMaxSelection; ++i)
        if (g_selectionList[i] >= from)
            g_selectionList[i] = static_cast<int16_t>(g_selectionList[i] + delta);
}

bool AddBesideObject(int32_t target, bool before, const InsertPlace& place) {
    const int16_t listCount = g_selectionCount;
    // A single-object edit: one undo state, the page saved and repainted.
    g_selectionCount = 0;
    // The engine takes its target, side and place from these globals, so all must be set before
    // PlaceInsertObject.
    g_selectedObject = target;
    g_insertBefore = before ? 1 : 0;
    g_insertPlace = place;
    g_replaceLength = 0;
    const bool placed = PlaceInsertObject(false, false, true, false, true);
    // Cleared at once, so a later insertion does not inherit the side.
    g_insertBefore = 0;
    g_selectionCount = listCount;
    // Inserting before object 5 makes the new element 5 and the target 6, so entries from 5 up
    // move; inserting after it moves only entries from 6 up. A failed placing moves none.
    if (placed) ShiftSelectionIndexes(before ? target : target + 1, 1);
    if (listCount > 0) g_selectedObject = -1;
    return placed;
}

void StartObjectPlacement() {
    const bool noteOrRest = g_insertObject && (ElementKind(g_insertObject[0]) == kElementChord ||
                                               ElementKind(g_insertObject[0]) == kElementRest);
    // A chord or rest keeps the selected object while armed; anything else drops it, and the old
    // box must be repainted to lose its highlight.
    if (g_selectedObject >= 0 && !noteOrRest) {
        g_selectedObject = -1;
        InvalidateInsertObjectArea(g_insertBox[0], g_insertBox[2], g_insertBox[1], g_insertBox[3]);
    }
    g_placementArmed = 1;
    g_placementRow = g_currentRow;
    UpdateScoreCursor();
    g_pastePlacement = 0;
}

void InsertBarline(int32_t type) {
    // The low three bits, where the element kind goes, are 0 in all seven values and the type sits
    // above them: the final barline 0x38 is 7 << 3.
    static constexpr uint8_t kBarlines[7] = {0x00, 0x30, 0x38, 0x48, 0x10, 0x18, 0x20};
    if (type >= 0 && type < 7) g_insertBarlineBuffer[0] = kBarlines[type];
    g_insertObject = g_insertBarlineBuffer;
    g_replaceLength = 0;
    InsertCurrentObject();
}

void InsertClef(int32_t type) {
    // Two-byte elements, stored low byte first: 1033 is 0x0409 and becomes 0x09, 0x04. The low
    // three bits are 1 in every entry, so a new entry must keep them.
    static constexpr uint16_t kClefs[17] = {9,  33,  41,  57,  1033, 521, 265, 1, 17,
                                            25, 297, 569, 313, 49,   73,  65,  81};
    if (type >= 0 && type < 17) {
        g_insertClefBuffer[0] = static_cast<uint8_t>(kClefs[type]);
        g_insertClefBuffer[1] = static_cast<uint8_t>(kClefs[type] >> 8);
    }
    g_insertObject = g_insertClefBuffer;
    g_replaceLength = 0;
    InsertCurrentObject();
}

void InsertKeySignature(int32_t index) {
    // Unlike barlines and clefs, an index out of range inserts nothing. Index 7 is the middle of
    // the range, with neither flats nor sharps.
    if (index < 0 || index > 14) return;
    g_insertKeyBuffer[0] = KeySignatureByte(index);
    g_insertObject = g_insertKeyBuffer;
    g_replaceLength = 0;
    InsertCurrentObject();
}

void InsertMultiBarRest(int32_t bars) {
    // The element holds 10 bits of count; more would spill into the voice.
    if (bars < 1 || bars > 1023) {
        MessageBeep(0);
        return;
    }
    EncodeMultiBarRest(bars, g_currentVoice, g_insertRestBuffer);
    g_insertObject = g_insertRestBuffer;
    g_replaceLength = 0;
    InsertCurrentObject();
}

void InsertRepeatMark(int32_t code) {
    const uint8_t coordinates[2] = {0, 0};
    switch (code) {
        case 225:
            BuildItemWithText(10, coordinates, 2, 0, u"D.S. al coda");
            break;
        case 224:
            BuildItemWithText(9, coordinates, 2, 0, u"To Coda");
            break;
        case 211:
        case 212:
        case 213:
        case 214:
        case 215:
            // The popup code becomes a zero-based number in byte 3: 211 gives 0 and 215 gives 4.
            BuildSymbol(kOrnamentFirstByte, static_cast<uint8_t>(code - 211), 0);
            break;
        case 208:
        case 209:
            BuildSymbol(kPedalFirstByte, static_cast<uint8_t>(code - 208), 0);
            break;
        default:
            return;
    }
    // The two texts and the symbols share this exit, so the kind just built decides the attach
    // rule.
    AttachOrArm(ElementKind(g_insertObject[0]) == kElementSymbol ? Attach::Mark : Attach::Text);
}

void InsertStyledText(int32_t style) {
    // The codes with dy 0x87 (21, 1, 0) are those AttachToTarget puts below the target, and those
    // with 0x05 (22, 23, 4) the ones it puts above; a new style must agree in both places.
    struct StyledText {
        int32_t code;
        uint8_t dy;
        UINT textId;
    };
    // Styles 0..4, then the rehearsal mark (256).
    static constexpr StyledText kStyles[6] = {
        {21, 0x87, 500}, {22, 0x05, 501}, {23, 0x05, 502},
        {1, 0x87, 503},  {0, 0x87, 505},  {4, 0x05, 504},
    };
    // Style 256 becomes entry 5, with text code 4 and string 504; the check after it refuses
    // whatever lies outside the table.
    const int32_t index = style == 256 ? 5 : style;
    if (index < 0 || index > 5) return;
    const StyledText& text = kStyles[index];
    const uint8_t coordinates[2] = {0, text.dy};
    BuildItemWithText(text.code, coordinates, 2, text.textId);
    AttachOrArm(Attach::Text);
}

void InsertPageText(int32_t type) {
    static constexpr int32_t kCodes[5] = {5, 25, 6, 7, 8};
    if (type < 5 || type > 9) return;
    // Four bytes because a page text holds x and y as 16-bit words, which PlacePageTextAt fills in
    // on placement.
    const uint8_t coordinates[4] = {};
    // Type 6 takes entry 1: text code 25 with string 551.
    BuildItemWithText(kCodes[type - 5], coordinates, 4, static_cast<UINT>(550 + type - 5));
    StartObjectPlacement();
}

void InsertLineObject(int32_t type) {
    switch (type) {
        case 0:
        case 1:
            // Coordinates come from the attach step or the placement.
            g_insertItemBuffer[0] = type == 0 ? 0x97 : 0x9F;
            // The length must match the seven default bytes AttachToTarget copies into the
            // payload. The first byte packs the item code as BuildDataItem does: 0x97 is 18 << 3 |
            // 7 and 0x9F is 19 << 3 | 7.
            g_insertItemBuffer[1] = 7;
            if (g_scoreFormatVersion >= 3) g_insertItemBuffer[2] = 0;
            g_insertObject = g_insertItemBuffer;
            g_replaceLength = 0;
            AttachOrArm(Attach::Line);
            return;
        case 2:
        case 3:
            BuildSymbol(kSlurFirstByte, 0, type == 2 ? 0x88 : 0x08);
            AttachOrArm(Attach::Slur);
            return;
        case 4: {
            // Older formats take only the first two bytes; on attaching, AttachToTarget replaces
            // those two with 0 and 5.
            const uint8_t coordinates[3] = {0, 30, 1};
            BuildItemWithText(12, coordinates, g_scoreFormatVersion >= 3 ? 3 : 2, 0, u"1.");
            AttachOrArm(Attach::Line);
            return;
        }
        default:
            return;
    }
}

void InsertChordSymbol() {
    // Differs from the chord diagram's payload only in its third byte, 2 here and 1 there.
    const uint8_t payload[7] = {0, 7, 2, 0, 0, 0, 0};
    BuildDataItem(14, payload, 7);
    AttachOrArm(Attach::ChordItem);
}

void InsertChordDiagram() {
    const uint8_t payload[7] = {0, 7, 1, 0, 0, 0, 0};
    BuildDataItem(14, payload, 7);
    // A C major shape from the lowest string; 7 is a string not played.
    const ChordDiagram shape{0, {7, 3, 2, 0, 1, 0}};
    // Encodes into the item already in the buffer, so BuildDataItem has to run first. In standard
    // tuning the shape sounds C, E, G, C, E above the silent lowest string.
    EncodeChordDiagram(g_insertItemBuffer, true, shape);
    AttachOrArm(Attach::ChordItem);
}

void InsertFingering() {
    const uint8_t payload[5] = {1, 0, 0, 0, 0};
    BuildDataItem(15, payload, 5);
    AttachOrArm(Attach::Fingering);
}

// Without g_replaceSelected, the first selected object decides whether the built one may be
// exchanged with the selection; if not, or with no selection, the mouse is armed and the result is
// false. With the flag already set, that test is skipped.
bool InsertCurrentObject() {
    if (!g_insertObject) return false;
    uint8_t* buffer = g_insertObject;
    const int32_t length = ScoreElementLength(buffer);
    std::memcpy(g_savedInsertObject, buffer, static_cast<size_t>(length));
    if (!g_replaceSelected) {
        if (!HasSelection()) {
            StartObjectPlacement();
            return false;
        }
        const bool loaded = LoadObject(FirstSelectedObject());
        // After loading, g_insertObject is the selected element and the saved copy is the built
        // one, so the order of the arguments matters.
        const bool exchange = loaded && CanReplaceElement(g_savedInsertObject, g_insertObject);
        g_insertRow = loaded ? RowHoldingObject(g_selectedObject) : g_insertRow;
        std::memcpy(buffer, g_savedInsertObject, static_cast<size_t>(length));
        g_insertObject = buffer;
        if (g_selectionCount > 0) g_selectedObject = -1;
        if (!exchange) {
            StartObjectPlacement();
            return false;
        }
        g_replaceSelected = 1;
    }

    bool placed = false;
    if (g_selectionCount > 0) {
        int16_t list[kMaxSelection];
        const int16_t count = g_selectionCount;
        // Works on a copy, and the list, count, selected and current object are all put back after
        // the loop, so the replacements cannot disturb the selection being walked.
        std::memcpy(list, g_selectionList, sizeof(int16_t) * static_cast<size_t>(count));
        const int32_t selected = g_selectedObject, current = g_currentObject;
        bool first = true;
        for (int32_t i = 0; i < count; ++i) {
            if (list[i] < 0 || !LoadObject(list[i])) continue;
            // Stricter than the test above: in a list the kinds must also be equal, so a mixed
            // selection changes only its matching objects.
            if (!CanReplaceElement(g_savedInsertObject, g_insertObject) ||
                ElementKind(g_insertObject[0]) != ElementKind(g_savedInsertObject[0]))
                continue;
            // Pushed at the first real replacement: one undo takes back the whole list, and a list
            // without a match leaves no undo state.
            if (first) PushScoreUndo();
            first = false;
            // Each LoadObject may have overwritten the buffer, so the built bytes are restored for
            // every object.
            std::memcpy(buffer, g_savedInsertObject, static_cast<size_t>(length));
            g_insertObject = buffer;
            placed |= PlaceInsertObject(true, false, false, false, true);
        }
        std::memcpy(g_selectionList, list, sizeof(int16_t) * static_cast<size_t>(count));
        g_selectionCount = count;
        g_selectedObject = selected;
        g_currentObject = current;
        std::memcpy(buffer, g_savedInsertObject, static_cast<size_t>(length));
        g_insertObject = buffer;
        // Saved and repainted once for the whole list, and only when something changed.
        if (placed) {
            SavePageData(false);
            PaintScoreView(false);
            MarkScoreEdited(true);
        }
    } else {
        placed = PlaceInsertObject(true, false, true, false, true);
    }
    // Lowered so that the next command tests its own selection again.
    g_replaceSelected = 0;
    return placed;
}

bool PlacePageTextAt(int32_t viewX, int32_t viewY) {
    if (!g_insertObject || ElementKind(g_insertObject[0]) != kElementItem) return false;
    // A full object table refuses before any byte or undo state is touched.
    if (g_objectCount >= kObjectTableEntries) {
        MessageBeep(0);
        return false;
    }
    // Turns view coordinates into page units that do not depend on zoom; a missing staff space
    // counts as 24. With ViewZoom() 1 and staff space 24, a view x of 500 is stored as 250; at
    // zoom 2 it is 125. Negative positions become 0.
    const double unitScale = ViewZoom() * 24 / (g_staffSpace > 0 ? g_staffSpace : 24);
    const auto word = [&](int32_t v) {
        return static_cast<uint16_t>(std::clamp<long>(std::lround(v / (2 * unitScale)), 0, 0xFFFF));
    };
    const int32_t header = ItemPayloadOffset(g_scoreFormatVersion);
    const uint16_t x = word(viewX), y = word(viewY);
    // Each word is stored low byte first: 300 becomes 0x2C, 0x01.
    g_insertObject[header] = static_cast<uint8_t>(x);
    g_insertObject[header + 1] = static_cast<uint8_t>(x >> 8);
    g_insertObject[header + 2] = static_cast<uint8_t>(y);
    g_insertObject[header + 3] = static_cast<uint8_t>(y >> 8);

    // Slot 0 ends each page with its new-page mark; the last page with the
    // end of the score after it.
    const int32_t pageEnd = CurrentPageEnd(0);
    // The text must go in front of these closing marks. With a page end of 40 it goes to offset
    // 39, or to 38 on the last page.
    const int32_t at = std::max(0, pageEnd - (g_currentPage < g_pageCount ? 1 : 2));
    int32_t index = FindObjectIndex(0, at);
    // No object at that offset means the text is appended to the table.
    if (index < 0) index = g_objectCount;
    PushScoreUndo();
    g_insertRow = -2;
    g_insertPlace = InsertPlace{viewX, viewX, viewY, viewY};
    g_replaceLength = 0;
    if (!AddObjectAt(at, 0, index, viewX, viewX, viewY, viewY, false)) return false;
    // Selected before the dialog opens, so the dialog edits the new text.
    g_selectedObject = index;
    SavePageData(false);
    MarkScoreEdited(true);
    RunNotationDialog(kTextDialog, g_hwndScoreView, false);
    return true;
}
