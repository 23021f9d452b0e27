// Tuplets made from the selected chord or rest.
#include <algorithm>
#include <cstring>

#include "app/shell_settings.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/insert_commands.h"
#include "score/edit/insert_state.h"
#include "score/edit/internal/edit_tables.h"
#include "score/edit/internal/selection_edits.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "unicode/utils/message.h"

namespace {

// Whether a tuplet of voice whose notes are not yet complete covers the
// element at offset of slot (the walk starts at the current page).
bool InsideOpenTuplet(int32_t slot, int32_t offset, int32_t voice) {
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    int32_t remaining = 0;
    for (int32_t at = CurrentPageStart(slot); at < offset && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        const uint8_t* e = stream + at;
        if (e[0] == kTupletFirstByte && SymbolVoice(e) == voice) {
            // Byte 3 holds the note count below its top bit and byte 4 the units per note minus
            // one. A triplet of 32-unit notes opens with 3 * 32 = 96 units; after two such notes
            // 32 remain, so a third element is still inside. A later tuplet of the same voice
            // replaces the remainder.
            remaining = (e[3] & 0x7F) * (e[4] + 1);
        } else if (remaining > 0 &&
                   (ElementKind(e[0]) == kElementChord || ElementKind(e[0]) == kElementRest) &&
                   ElementVoice(e) == voice) {
            remaining -= ElementUnits(e);
        }
        at += size;
    }
    return remaining > 0;
}

// The units of voice from offset to the end of its bar; voice-2 elements
// count for every voice.
int32_t UnitsAvailable(int32_t slot, int32_t offset, int32_t voice) {
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    int32_t units = 0;
    for (int32_t at = offset; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        if (size == 0) break;
        const uint8_t* e = stream + at;
        // Any mark ends the count, whichever it is. The element at offset is itself included in
        // the sum.
        if (ElementKind(e[0]) == kElementMark) break;
        if ((ElementKind(e[0]) == kElementChord || ElementKind(e[0]) == kElementRest)) {
            const int32_t v = ElementVoice(e);
            if (v == voice || v == 2) units += ElementUnits(e);
        }
        at += size;
    }
    return units;
}

void RefuseTuplet(UINT id, bool quiet) {
    if (!quiet) ShowMessageId(id);
}

}  // namespace

bool MakeTuplet(const uint8_t* symbol) {
    if (!symbol || !HasSelection()) return false;
    uint8_t templateBytes[5];
    // The template is copied before anything is loaded or written, because symbol may point into
    // g_insertSymbolBuffer, which is overwritten further down. The buffer's own five bytes are
    // kept too and put back after the insertion.
    std::memcpy(templateBytes, symbol, 5);
    uint8_t bufferBytes[5];
    std::memcpy(bufferBytes, g_insertSymbolBuffer, 5);
    // With a multi-selection the refusals below show no message, and only the return value reports
    // them.
    const bool quiet = g_selectionCount > 0;
    const int32_t target = FirstSelectedObject();
    const bool loaded = LoadObject(target);
    const bool listed = g_selectionCount > 0;
    if (listed) g_selectedObject = -1;
    if (!loaded) return false;
    const uint8_t* element = g_insertObject;
    const ScoreElementKind kind = ElementKind(element[0]);
    const bool usable = (kind == kElementChord || kind == kElementRest) && !IsMultiBarRest(element);
    const int32_t units = usable ? ElementUnits(element) : 0;
    const int32_t voice = usable ? ElementVoice(element) : 0;
    g_insertObject = g_insertSymbolBuffer;
    const int32_t n = templateBytes[3] & 0x7F;
    if (!usable || units <= 0 || n < 1) return false;

    const int32_t slot = g_objectTable[target].slot;
    const int32_t offset = g_objectTable[target].offset;
    if (InsideOpenTuplet(slot, offset, voice)) {
        RefuseTuplet(IDS_CANNOT_NEST_TUPLETS, quiet);
        return false;
    }
    const int32_t total = n * units;
    if (UnitsAvailable(slot, offset, voice) < total) {
        RefuseTuplet(IDS_WILL_NOT_FIT, quiet);
        return false;
    }
    const int32_t normal = templateBytes[4];
    // In the template, byte 4 is the normal count, and 0 leaves the choice to TupletScaledLength.
    // Three notes of 32 units total 96; a normal count of 2 gives 96 * 2 / 3 = 64, and so does 0.
    const int32_t span = normal ? total * normal / n : TupletScaledLength(n, total);
    // The span has 14 bits; a longer one would wrap into the voice.
    if (span > kMaxSpanUnits) {
        RefuseTuplet(IDS_WILL_NOT_FIT, quiet);
        return false;
    }

    uint8_t* out = g_insertSymbolBuffer;
    std::memcpy(out, templateBytes, 5);
    out[0] = kTupletFirstByte;
    // In the stream, byte 4 means the units per note minus one, the form InsideOpenTuplet reads
    // back. The template's normal count must therefore be used before this line.
    out[4] = static_cast<uint8_t>(std::clamp(units - 1, 0, 255));
    out[1] = static_cast<uint8_t>(span);
    // The low eight bits of the span go into byte 1, the upper six into byte 2 below the voice. A
    // span of 300 in voice 1 gives 0x2C and 0x41.
    out[2] = static_cast<uint8_t>(((span >> 8) & 0x3F) | voice << 6);
    g_insertObject = out;
    ElementPlace box{g_insertPlace.x1, g_insertPlace.x2, g_insertPlace.y1, g_insertPlace.y2};
    if (target < g_elementPlaceCount) box = g_elementPlaces[target];
    // The place has no height: it lies on the box's y1 edge for voices 0 and 2 and on its y2 edge
    // for the others.
    const bool above = voice == 0 || voice == 2;
    InsertPlace place{box.x1, box.x2, above ? box.y1 : box.y2, above ? box.y1 : box.y2};
    const bool placed = AddBesideObject(target, true, place);
    std::memcpy(g_insertSymbolBuffer, bufferBytes, 5);
    g_insertObject = g_insertSymbolBuffer;
    return placed;
}

void SplitNoteIntoTwo(int32_t parts) {
    SplitNoteIntoTwo(parts, g_bracketTuplets != 0, 0);
}

// The count has to fit in seven bits because the top bit of byte 3 carries the bracket. A count of
// 0 passes here but is turned down by MakeTuplet. A normalCount of 0 asks for the automatic span.
void SplitNoteIntoTwo(int32_t parts, bool bracket, int32_t normalCount) {
    if (parts < 0 || parts > 127) return;
    const uint8_t symbol[5] = {kTupletFirstByte, 0, 0,
                               static_cast<uint8_t>(parts | (bracket ? 0x80 : 0)),
                               static_cast<uint8_t>(std::clamp(normalCount, 0, 255))};
    MakeTuplet(symbol);
}
