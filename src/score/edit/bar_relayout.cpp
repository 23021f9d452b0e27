#include "score/edit/bar_relayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/render.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "unicode/utils/osapi.h"

uint8_t g_checkElementLengths;

namespace {

uint8_t* ObjectElement(int32_t index) {
    const ScoreObjectRef& ref = g_objectTable[index];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    if (ref.offset < 0 || ref.offset >= g_staffStreamLengths[ref.slot]) return nullptr;
    if (ScoreElementLengthIn(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot], ref.offset,
                             g_scoreFormatVersion) <= 0)
        return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

bool IsOrdinaryRest(const uint8_t* element) {
    return ElementKind(element[0]) == kElementRest && !(element[0] & 8);
}

bool IsChord(const uint8_t* element) {
    return ElementKind(element[0]) == kElementChord;
}

// Object indexes of the selection's bar: the entries of the selected
// object's stream after the Mark before it, up to the next Mark.
std::vector<int32_t> SelectionBar() {
    std::vector<int32_t> bar;
    const int32_t selected = g_selectedObject;
    if (selected < 0 || selected >= g_objectCount) return bar;
    const int32_t slot = g_objectTable[selected].slot;
    int32_t first = selected;
    for (int32_t i = selected; i >= 0; --i) {
        if (g_objectTable[i].slot != slot) continue;
        const uint8_t* element = ObjectElement(i);
        if (element && ElementKind(element[0]) == kElementMark) break;
        first = i;
    }
    for (int32_t i = first; i < g_objectCount; ++i) {
        if (g_objectTable[i].slot != slot) continue;
        const uint8_t* element = ObjectElement(i);
        if (!element) continue;
        if (ElementKind(element[0]) == kElementMark) break;
        bar.push_back(i);
    }
    return bar;
}

// Index renumbering of a move of entry `from` down to `to` (to < from).
int32_t Renumbered(int32_t index, int32_t from, int32_t to) {
    if (index == from) return to;
    if (index >= to && index < from) return index + 1;
    return index;
}

void MoveChordBeforeRest(int32_t chord, int32_t rest, int32_t* callerIndex) {
    const int32_t slot = g_objectTable[chord].slot;
    uint8_t* stream = g_staffStreams[slot];
    const int32_t chordOffset = g_objectTable[chord].offset;
    const int32_t restOffset = g_objectTable[rest].offset;
    const int32_t length =
        ScoreElementLengthIn(stream, g_staffStreamLengths[slot], chordOffset, g_scoreFormatVersion);
    std::vector<uint8_t> bytes(stream + chordOffset, stream + chordOffset + length);
    std::memmove(stream + restOffset + length, stream + restOffset,
                 static_cast<size_t>(chordOffset - restOffset));
    std::memcpy(stream + restOffset, bytes.data(), bytes.size());
    for (int32_t i = rest; i < chord; ++i)
        if (g_objectTable[i].slot == slot) g_objectTable[i].offset += length;

    ScoreObjectRef ref = g_objectTable[chord];
    ref.offset = restOffset;
    const ElementPlace place = g_elementPlaces[chord];
    const float tag = g_elementPlaceTags[chord];
    for (int32_t i = chord; i > rest; --i) {
        g_objectTable[i] = g_objectTable[i - 1];
        g_elementPlaces[i] = g_elementPlaces[i - 1];
        g_elementPlaceTags[i] = g_elementPlaceTags[i - 1];
    }
    g_objectTable[rest] = ref;
    g_elementPlaces[rest] = place;
    g_elementPlaceTags[rest] = tag;

    g_selectedObject = Renumbered(g_selectedObject, chord, rest);
    g_currentObject = Renumbered(g_currentObject, chord, rest);
    for (int32_t i = 0; i < kMaxSelection; ++i)
        if (g_selectionList[i] >= 0)
            g_selectionList[i] = static_cast<int16_t>(Renumbered(g_selectionList[i], chord, rest));
    if (callerIndex) *callerIndex = Renumbered(*callerIndex, chord, rest);
}

struct Properties {
    bool chord = false;
    int32_t voice = 0;
    int32_t code = 0;
    bool stemDown = false, beamed = false, bit7 = false, isLong = false;
    int32_t cross = 0;
    int32_t low = -1, high = -1;
};

Properties PropertiesOf(const uint8_t* element, bool tablature) {
    Properties p;
    if (!IsChord(element)) {
        p.voice = element[1] >> 6;
        return p;
    }
    p.chord = true;
    p.voice = (element[4] >> 3) & 3;
    p.code = (element[1] >> 2) & 15;
    p.stemDown = (element[4] & 0x20) != 0;
    p.beamed = (element[4] & 0x40) != 0;
    p.bit7 = (element[4] & 0x80) != 0;
    p.cross = (element[2] & 0x18) == 16 ? 1 : ((element[2] & 0x18) == 8 ? -1 : 0);
    p.isLong = p.code > 6;
    if (!tablature) {
        const int32_t heads = element[0] >> 3;
        for (int32_t h = 0; h < heads; ++h) {
            const int32_t position = element[5 + h] & 31;
            p.low = p.low < 0 ? position : std::min(p.low, position);
            p.high = std::max(p.high, position);
        }
    }
    return p;
}

void ClearOffset(uint8_t* element) {
    if (IsChord(element))
        element[1] &= static_cast<uint8_t>(~1);
    else
        element[0] &= 0x7F;
}

int32_t Tolerance(const Properties& previous, const Properties& current, int32_t columnWidth,
                  bool tablature) {
    if (previous.voice == current.voice || previous.cross != current.cross || tablature) return 0;
    int32_t w = 2 * columnWidth / 3;
    const bool stemsDiffer = previous.stemDown != current.stemDown;
    const bool neitherLong = !previous.isLong && !current.isLong;
    const bool bothChords = previous.chord && current.chord;
    if (!(stemsDiffer && neitherLong && bothChords)) {
        const bool skipA = stemsDiffer && neitherLong && !previous.chord;
        if (!skipA && previous.chord && previous.code <= 4 && (!previous.beamed || previous.bit7))
            w = 0;
        if (current.chord && current.beamed && !current.bit7 && current.code <= 4) w = 0;
        if (previous.beamed && current.beamed && previous.chord && previous.code <= 4 &&
            current.chord && current.code <= 4)
            w = 0;
        if (bothChords && previous.low == current.low && previous.high == current.high) w = 0;
    }
    if ((stemsDiffer || previous.isLong || current.isLong) && bothChords) {
        if ((current.stemDown || current.isLong) && !previous.stemDown && !previous.isLong &&
            current.high <= previous.low - 2)
            w = 0;
        if ((!current.stemDown || current.isLong) && (previous.stemDown || previous.isLong) &&
            current.low >= previous.high + 2)
            w = 0;
    }
    return w;
}

}  // namespace

bool ReorderBarObjects(int32_t* callerIndex) {
    const std::vector<int32_t> bar = SelectionBar();
    if (bar.empty()) return false;
    const int32_t slot = g_objectTable[bar[0]].slot;
    bool moved = false;
    bool open = false;
    int32_t momentX2 = 0;
    int32_t momentMid = 0;
    int32_t rest = -1;
    // Walk by object index: moves shift only entries at or before the chord.
    for (int32_t i = bar.front(); i <= bar.back() && i < g_objectCount; ++i) {
        if (g_objectTable[i].slot != slot) continue;
        const uint8_t* element = ObjectElement(i);
        if (!element || !(IsChord(element) || IsOrdinaryRest(element))) continue;
        const ElementPlace& place = g_elementPlaces[i];
        if (open && place.x1 < momentMid && place.x2 > momentMid) {
            momentX2 = std::max(momentX2, place.x2);
        } else {
            open = true;
            momentMid = (place.x1 + place.x2) / 2;
            momentX2 = place.x2;
            rest = -1;
        }
        if (!IsChord(element)) {
            rest = i;
        } else if (rest >= 0) {
            MoveChordBeforeRest(i, rest, callerIndex);
            ++rest;
            moved = true;
        }
    }
    return moved;
}

void ResolveVoiceCollisions() {
    const std::vector<int32_t> bar = SelectionBar();
    if (bar.empty()) return;
    const int32_t slot = g_objectTable[bar[0]].slot;
    const bool tablature = g_staffTablature[slot] != 0;
    bool havePrevious = false;
    Properties previous;
    bool column = false;
    int32_t columnX1 = 0, columnX2 = 0;
    // Per voice the column's element (object index, -1 none) and its order.
    int32_t voiceElement[4] = {-1, -1, -1, -1};
    int32_t voiceOrder[4] = {};
    int32_t order = 0;
    std::vector<int32_t> elements;
    for (int32_t index : bar) {
        uint8_t* element = ObjectElement(index);
        if (element && (IsChord(element) || IsOrdinaryRest(element))) elements.push_back(index);
    }
    const auto openColumn = [&](int32_t index, uint8_t* element) {
        column = true;
        columnX1 = g_elementPlaces[index].x1;
        columnX2 = g_elementPlaces[index].x2;
        ClearOffset(element);
        std::fill(std::begin(voiceElement), std::end(voiceElement), -1);
    };
    for (size_t n = 0; n < elements.size(); ++n) {
        const int32_t index = elements[n];
        uint8_t* element = ObjectElement(index);
        const Properties current = PropertiesOf(element, tablature);
        const ElementPlace& place = g_elementPlaces[index];
        const int32_t mid = (columnX1 + columnX2) / 2;
        const bool straddling = column && current.chord && havePrevious && previous.chord &&
                                place.x1 < mid && place.x2 > mid;
        const int32_t w =
            havePrevious ? Tolerance(previous, current, columnX2 - columnX1, tablature) : 0;
        previous = current;
        havePrevious = true;
        // A tolerance of 0 means the two may share the place: no collision.
        const bool collides =
            column && w > 0 && !(place.x1 >= columnX2 + w) && !(place.x2 < columnX1 - w);
        if (!collides) {
            openColumn(index, element);
        } else {
            bool reopened = false;
            const int32_t same = voiceElement[current.voice];
            if (same >= 0 && !straddling) {
                const auto midOf = [](int32_t i) {
                    return (g_elementPlaces[i].x1 + g_elementPlaces[i].x2) / 2;
                };
                int32_t fromSame = 0, fromThis = 0;
                for (int32_t v = 0; v < 4; ++v) {
                    if (v == current.voice || voiceElement[v] < 0) continue;
                    fromSame += std::abs(midOf(voiceElement[v]) - midOf(same));
                    fromThis += std::abs(midOf(voiceElement[v]) - (place.x1 + place.x2) / 2);
                }
                if (fromThis >= fromSame) {
                    openColumn(index, element);
                    reopened = true;
                } else {
                    const auto after = std::find(elements.begin(), elements.end(), same);
                    if (after != elements.end() && after + 1 != elements.end())
                        ClearOffset(ObjectElement(*(after + 1)));
                    for (int32_t v = 0; v < 4; ++v)
                        if (v != current.voice && voiceElement[v] >= 0 &&
                            voiceOrder[v] < voiceOrder[current.voice])
                            voiceElement[v] = -1;
                    voiceElement[current.voice] = -1;
                }
            }
            if (!reopened) {
                const bool outside = place.x1 >= columnX2 || place.x2 < columnX1;
                columnX2 = std::max(columnX2, place.x2);
                if (current.chord) {
                    element[1] |= 1;
                    if (outside) element[2] &= static_cast<uint8_t>(~4);
                } else {
                    element[0] |= 0x80;
                }
            }
        }
        voiceElement[current.voice] = index;
        voiceOrder[current.voice] = ++order;
    }
}

bool RelayoutStaffLine(int32_t slot, int32_t row) {
    if (row < 0 || row >= kPaintRows || slot < 0 || slot >= kStreamSlots) return true;
    int32_t first = g_rowFirstElement[row];
    int32_t end = row + 1 < g_paintRowCount ? g_rowFirstElement[row + 1] : g_objectCount;
    if (end > g_objectCount) {
        UniOutputDebugString(u"Found overloaded dstaveptr");
        end = g_objectCount;
    }
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot != slot || (ref.row != row && ref.row >= 0)) continue;
        const int32_t length =
            (g_staffStreams[slot] && ref.offset >= 0 && ref.offset < g_staffStreamLengths[slot])
                ? ScoreElementLengthIn(g_staffStreams[slot], g_staffStreamLengths[slot], ref.offset,
                                       g_scoreFormatVersion)
                : 0;
        if (length <= 0 || (g_checkElementLengths && length >= 512)) {
            g_objectCount = 0;
            g_checkElementLengths = 0;
            return false;
        }
    }
    // INTERIM: the re-anchoring of the line's slurs, pedal signs, ornaments
    // and items to their nearest notes (and the span update that follows)
    // is not built yet; the line keeps its symbols and items where they are.
    return true;
}
