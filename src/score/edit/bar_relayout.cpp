/*
 * Adjusts staff stream bytes from the element boxes in g_elementPlaces: it puts chords ahead of
 * rests at the same moment, flags elements of different voices that crowd one column, and
 * re-anchors slurs, pedals, ornaments and items to nearby notes. Object table, places and tags are
 * parallel arrays, and a table entry leads to its bytes through slot and offset. Changes of order
 * go through MoveObject, which keeps bytes, arrays and selection in step, so indexes and element
 * pointers taken before a move have to be looked up again. The two bar functions work on the
 * selected object's bar, RelayoutStaffLine on one slot and row. The boxes must be filled in
 * beforehand, since they are only read and carried along here.
 */
#include "score/edit/bar_relayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/render.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "scorebuild/format/arc_spans.h"
#include "unicode/utils/osapi.h"

// Nonzero makes RelayoutStaffLine also refuse elements of 512 bytes or more; it drops back to 0
// when that function refuses a line.
uint8_t g_checkElementLengths;

namespace {

// Gives null for a bad slot, an offset outside the stream or an element whose length can't be
// determined. The pointer leads into the live stream, so after a move the same address may hold
// another element.
uint8_t* ObjectElement(int32_t index) {
    const ScoreObjectRef& ref = g_objectTable[index];
    if (ref.slot < 0 || ref.slot >= kStreamSlots || !g_staffStreams[ref.slot]) return nullptr;
    if (ref.offset < 0 || ref.offset >= g_staffStreamLengths[ref.slot]) return nullptr;
    if (ScoreElementLengthIn(g_staffStreams[ref.slot], g_staffStreamLengths[ref.slot], ref.offset,
                             g_scoreFormatVersion) <= 0)
        return nullptr;
    return g_staffStreams[ref.slot] + ref.offset;
}

// A rest with bit 3 of its lead byte set is left out of bar reordering and collision handling,
// though IsNoteOrRest still accepts it as an anchor.
bool IsOrdinaryRest(const uint8_t* element) {
    return ElementKind(element[0]) == kElementRest && !(element[0] & 8);
}

bool IsChord(const uint8_t* element) {
    return ElementKind(element[0]) == kElementChord;
}

// Object indexes of the selection's bar: the entries of the selected
// object's stream after the Mark before it, up to the next Mark.
std::vector<int32_t> SelectionBar() {
    // Empty when the selection is out of range, and also when the selected object is itself a
    // Mark, because the forward scan then stops on its first entry.
    std::vector<int32_t> bar;
    const int32_t selected = g_selectedObject;
    if (selected < 0 || selected >= g_objectCount) return bar;
    const int32_t slot = g_objectTable[selected].slot;
    int32_t first = selected;
    for (int32_t i = selected; i >= 0; --i) {
        // Entries of other staves may lie between those of this one, so they are stepped over and
        // don't end the bar.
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

// Where index goes when entry `from` moves to index `to`.
int32_t Renumbered(int32_t index, int32_t from, int32_t to) {
    // Example: moving 5 to 2 turns 2, 3, 4 into 3, 4, 5, and moving 2 to 5 turns 3, 4, 5 into 2,
    // 3, 4. A negative index, meaning no object, comes back unchanged.
    if (index == from) return to;
    if (to < from && index >= to && index < from) return index + 1;
    if (to > from && index > from && index <= to) return index - 1;
    return index;
}

// Moves object `from`'s element in its stream so that it starts at the byte
// boundary toOffset (as measured before the move), and its table entry,
// place and tag to stand before entry toIndex.  The selection indexes,
// callerIndex and ids (may be null) follow.
void MoveObject(int32_t from, int32_t toOffset, int32_t toIndex, int32_t* callerIndex,
                std::vector<int32_t>* ids) {
    const int32_t slot = g_objectTable[from].slot;
    uint8_t* stream = g_staffStreams[slot];
    const int32_t offset = g_objectTable[from].offset;
    const int32_t length =
        ScoreElementLengthIn(stream, g_staffStreamLengths[slot], offset, g_scoreFormatVersion);
    // Both boundaries of the element itself mean it is already in place, so bytes and table order
    // stay as they are. Any other toOffset must be the boundary of another element; one inside the
    // moved element would break the size computations below.
    if (length <= 0 || toOffset == offset || toOffset == offset + length) return;
    // The copy is needed because the memmove below overwrites the element's old bytes.
    std::vector<uint8_t> bytes(stream + offset, stream + offset + length);
    int32_t newOffset = 0;
    // Moving back: a 4-byte element at 20 going to 10 pushes bytes 10..19 to 14..23 and lands at
    // 10. Entries with offsets from 10 up to 19 gain 4.
    if (toOffset < offset) {
        std::memmove(stream + toOffset + length, stream + toOffset,
                     static_cast<size_t>(offset - toOffset));
        std::memcpy(stream + toOffset, bytes.data(), bytes.size());
        for (int32_t i = 0; i < g_objectCount; ++i)
            if (g_objectTable[i].slot == slot && g_objectTable[i].offset >= toOffset &&
                g_objectTable[i].offset < offset)
                g_objectTable[i].offset += length;
        newOffset = toOffset;
    } else {
        // Moving forward: a 4-byte element at 10 going to boundary 20 lets bytes 14..19 slide down
        // to 10..15 and lands at 16, which is toOffset less its own length.
        std::memmove(stream + offset, stream + offset + length,
                     static_cast<size_t>(toOffset - offset - length));
        std::memcpy(stream + toOffset - length, bytes.data(), bytes.size());
        for (int32_t i = 0; i < g_objectCount; ++i)
            if (g_objectTable[i].slot == slot && g_objectTable[i].offset > offset &&
                g_objectTable[i].offset < toOffset)
                g_objectTable[i].offset -= length;
        newOffset = toOffset - length;
    }
    // toIndex counts the entry still in its old position. Moving entry 2 to stand before entry 6
    // therefore ends at 5, as taking it out shifts the later ones down.
    const int32_t to = toIndex > from ? toIndex - 1 : toIndex;
    ScoreObjectRef ref = g_objectTable[from];
    ref.offset = newOffset;
    const ElementPlace place = g_elementPlaces[from];
    const float tag = g_elementPlaceTags[from];
    const int32_t id = ids ? (*ids)[from] : 0;
    const int32_t step = to > from ? 1 : -1;
    // Shifts the entries between the two positions by one, in all parallel arrays alike, so that
    // an index still names the same object in each of them.
    for (int32_t i = from; i != to; i += step) {
        g_objectTable[i] = g_objectTable[i + step];
        g_elementPlaces[i] = g_elementPlaces[i + step];
        g_elementPlaceTags[i] = g_elementPlaceTags[i + step];
        if (ids) (*ids)[i] = (*ids)[i + step];
    }
    g_objectTable[to] = ref;
    g_elementPlaces[to] = place;
    g_elementPlaceTags[to] = tag;
    if (ids) (*ids)[to] = id;

    g_selectedObject = Renumbered(g_selectedObject, from, to);
    g_currentObject = Renumbered(g_currentObject, from, to);
    // Negative slots of the selection list hold no object and are passed over.
    for (int32_t i = 0; i < kMaxSelection; ++i)
        if (g_selectionList[i] >= 0)
            g_selectionList[i] = static_cast<int16_t>(Renumbered(g_selectionList[i], from, to));
    if (callerIndex) *callerIndex = Renumbered(*callerIndex, from, to);
}

// Fields of a chord or rest that decide whether two neighbours may share a place. For a rest only
// voice is filled in and the others keep their defaults.
struct Properties {
    bool chord = false;
    int32_t voice = 0;
    int32_t code = 0;
    bool stemDown = false, beamed = false, bit7 = false, isLong = false;
    int32_t cross = 0;
    // Lowest and highest head position; both stay -1 for rests, for tablature and for a chord
    // without heads.
    int32_t low = -1, high = -1;
};

Properties PropertiesOf(const uint8_t* element, bool tablature) {
    Properties p;
    if (!IsChord(element)) {
        // Rests keep their voice in the top two bits of byte 1, chords in bits 3 and 4 of byte 4.
        p.voice = element[1] >> 6;
        return p;
    }
    p.chord = true;
    p.voice = (element[4] >> 3) & 3;
    p.code = (element[1] >> 2) & 15;
    p.stemDown = (element[4] & 0x20) != 0;
    p.beamed = (element[4] & 0x40) != 0;
    p.bit7 = (element[4] & 0x80) != 0;
    // Bits 3 and 4 of byte 2 form one field: 16 gives 1, 8 gives -1, and neither or both give 0.
    // Tolerance compares just whether two elements agree in it.
    p.cross = (element[2] & 0x18) == 16 ? 1 : ((element[2] & 0x18) == 8 ? -1 : 0);
    p.isLong = p.code > 6;
    if (!tablature) {
        // The upper five bits of the lead byte count the heads, with one byte per head from byte 5
        // on. Positions 10, 14 and 12 give low 10 and high 14.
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
    // The flag sits in bit 0 of byte 1 for a chord and in the top bit of the lead byte for a rest,
    // the same bits ResolveVoiceCollisions sets.
    if (IsChord(element))
        element[1] &= static_cast<uint8_t>(~1);
    else
        element[0] &= 0x7F;
}

int32_t Tolerance(const Properties& previous, const Properties& current, int32_t columnWidth,
                  bool tablature) {
    // Returns how far beyond the column, on either side, an element still counts as colliding. The
    // same voice, different cross values or tablature give 0, so such pairs are never offset.
    if (previous.voice == current.voice || previous.cross != current.cross || tablature) return 0;
    // Starts from two thirds of the column width, 20 for a column 30 wide; the rules below either
    // keep this or drop it to 0.
    int32_t w = 2 * columnWidth / 3;
    const bool stemsDiffer = previous.stemDown != current.stemDown;
    const bool neitherLong = !previous.isLong && !current.isLong;
    const bool bothChords = previous.chord && current.chord;
    // Two chords with opposite stems and neither of them long skip these rules, so for them only
    // the distance between their heads, tested further down, can lift the tolerance.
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
        // Chords whose heads are at least two positions apart, with the stems or a long value
        // fitting, need no offset. With previous at 12..14 stem up and current at 8..10 stem down,
        // 10 <= 12 - 2 holds and gives 0; a current high of 11 would keep the tolerance. The next
        // test is the mirror case.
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
        // An element belongs to the open moment when its box spans the middle of the element that
        // opened it. A rest at 100..120 has its middle at 110, so a chord at 105..125 joins it,
        // while one at 112..130 opens a new moment and forgets the rest.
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
            // The chord takes the rest's index and byte offset. The rest itself shifts up by one,
            // hence the increment, and a further chord of the same moment then lands after this
            // one but still before the rest.
            MoveObject(i, g_objectTable[rest].offset, rest, callerIndex, nullptr);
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
    // Tablature makes the tolerance 0 throughout, so nothing gets an offset there, but opening a
    // column still clears old flags.
    const bool tablature = g_staffTablature[slot] != 0;
    bool havePrevious = false;
    Properties previous;
    bool column = false;
    int32_t columnX1 = 0, columnX2 = 0;
    // Per voice the column's element (object index, -1 none) and its order.
    int32_t voiceElement[4] = {-1, -1, -1, -1};
    int32_t voiceOrder[4] = {};
    int32_t order = 0;
    // Only bits change in this function and no object moves, so these indexes stay valid through
    // the whole loop.
    std::vector<int32_t> elements;
    for (int32_t index : bar) {
        uint8_t* element = ObjectElement(index);
        if (element && (IsChord(element) || IsOrdinaryRest(element))) elements.push_back(index);
    }
    // Starts a column with this element as its box. The opener loses its offset flag, and the
    // voices of the last column are forgotten.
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
        // The comparison partner is the chord or rest just before in stream order, which need not
        // be the one that opened the column.
        previous = current;
        havePrevious = true;
        // A tolerance of 0 means the two may share the place without an
        // offset.  An element over the column then keeps its same-time mark
        // as it is: the readers time the voices by it, and clearing it would
        // move a voice sounding with the column behind it.  Only an element
        // beside the column starts a new one.
        const bool overColumn =
            column && !(place.x1 >= columnX2 + w) && !(place.x2 < columnX1 - w);
        const bool collides = overColumn && w > 0;
        if (!overColumn) {
            openColumn(index, element);
        } else if (collides) {
            bool reopened = false;
            const int32_t same = voiceElement[current.voice];
            // This voice already has an element in the column, so two successive moments have run
            // together and the column must be split. A chord spanning the column's middle right
            // after another chord is exempt and is simply offset.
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
                // The other voices go with whichever element of this voice they stand closer to.
                // With the earlier one at 100, another voice at 104 and this one at 120, the sums
                // are 4 and 16, so this element opens a new column. A tie does the same.
                if (fromThis >= fromSame) {
                    openColumn(index, element);
                    reopened = true;
                } else {
                    // Here the others stand closer to this element, so the new moment began right
                    // after the voice's earlier element. The element following it loses its
                    // offset, and voices entered before it are dropped from the column.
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
                // Taken before the column is widened: the element lies within the tolerance but
                // doesn't overlap the column's box.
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
        // Recorded for elements that share the column without an offset too, so that later ones
        // can be measured against them. The order number keeps growing across columns; stale
        // entries do no harm because voiceElement is -1 for them.
        voiceElement[current.voice] = index;
        voiceOrder[current.voice] = ++order;
    }
}

namespace {

constexpr uint8_t kSlur = 0x8E;
constexpr uint8_t kPedal = 0xD6;
constexpr uint8_t kOrnament = 0xE6;
// Stands for out of reach. The search for a target starts from this value and needs a strictly
// smaller distance, so a target this far is never chosen.
constexpr int32_t kFar = 65536;

int32_t MidX(int32_t index) {
    return (g_elementPlaces[index].x1 + g_elementPlaces[index].x2) / 2;
}

int32_t VoiceOf(const uint8_t* element) {
    return IsChord(element) ? (element[4] >> 3) & 3 : element[1] >> 6;
}

bool IsNoteOrRest(const uint8_t* element) {
    return IsChord(element) || ElementKind(element[0]) == kElementRest;
}

// The line's objects of slot in table order.
std::vector<int32_t> LineObjects(int32_t slot, int32_t row, int32_t first, int32_t end) {
    // Entries with a negative row count for whichever row is asked for. Only readable elements get
    // in, which lets callers use ObjectElement without a null test. The list holds indexes and has
    // to be rebuilt after a move.
    std::vector<int32_t> line;
    for (int32_t i = first; i < end && i < g_objectCount; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot == slot && (ref.row == row || ref.row < 0) && ObjectElement(i))
            line.push_back(i);
    }
    return line;
}

// Distance of a point to a target box as slurs measure it; far applies the
// rule that a target well left of the point does not count.
int32_t SlurDistance(int32_t x, int32_t y, int32_t target, bool far) {
    const ElementPlace& box = g_elementPlaces[target];
    const int32_t width = box.x2 - box.x1;
    // A box 100..120 is out of reach from x = 151, since 120 < 151 - 30, but still counts from x =
    // 150.
    if (far && box.x2 < x - 1.5 * width) return kFar;
    int64_t dx = x >= (box.x1 + box.x2) / 2 ? x - box.x2 : box.x1 - x;
    // A third of the box width is added to the vertical gap, so height weighs more than sideways
    // distance. From (130, 60) to a box at 100..120 by 40..50, dx is 10 and dy is 10 + 6, which
    // gives 18.
    int64_t dy = (y >= (box.y1 + box.y2) / 2 ? y - box.y2 : box.y1 - y) + width / 3;
    dx = std::max<int64_t>(dx, 0);
    dy = std::max<int64_t>(dy, 0);
    return static_cast<int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

int32_t IndexOfId(const std::vector<int32_t>& ids, int32_t id) {
    // ids[i] is the lasting id of the object now at index i. MoveObject permutes the ids with the
    // table, so this search finds an object again after any number of moves.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return static_cast<int32_t>(i);
    return -1;
}

bool IsDxItem(int32_t code) {
    // Codes listed here anchor to a note or rest, are stored behind it and take a one-byte
    // distance; the other codes ReanchorItems handles anchor to chords and are stored in front of
    // them.
    switch (code) {
        case 0:
        case 1:
        case 4:
        case 9:
        case 10:
        case 14:
        case 21:
        case 22:
        case 23:
        case 24:
            return true;
        default:
            return false;
    }
}

void ReanchorSymbols(int32_t slot, int32_t row, int32_t first, int32_t end,
                     std::vector<int32_t>& ids) {
    uint8_t* const* streams = g_staffStreams;
    int32_t lowest = -1;
    int32_t reach = -1;
    std::vector<int32_t> symbols;
    // Ids are collected first because each move renumbers entries, which would upset a walk over
    // the indexes themselves.
    for (int32_t index : LineObjects(slot, row, first, end)) {
        const uint8_t lead = ObjectElement(index)[0];
        if (lead == kSlur || lead == kPedal || lead == kOrnament) symbols.push_back(ids[index]);
    }
    for (int32_t id : symbols) {
        const int32_t index = IndexOfId(ids, id);
        if (index < 0) continue;
        uint8_t* symbol = ObjectElement(index);
        if (!symbol) continue;
        const uint8_t kind = symbol[0];
        std::vector<int32_t> line = LineObjects(slot, row, first, end);
        const auto at = std::find(line.begin(), line.end(), index);
        // Targets: notes and rests; a slur only notes followed later in the
        // line by another note of their voice.
        int32_t target = -1;
        int32_t nearest = kFar;
        const ElementPlace place = g_elementPlaces[index];
        for (size_t n = 0; n < line.size(); ++n) {
            const uint8_t* element = ObjectElement(line[n]);
            if (!IsNoteOrRest(element)) continue;
            int32_t distance = kFar;
            if (kind == kSlur) {
                if (!IsChord(element)) continue;
                bool followed = false;
                for (size_t m = n + 1; m < line.size() && !followed; ++m) {
                    const uint8_t* later = ObjectElement(line[m]);
                    followed = IsChord(later) && VoiceOf(later) == VoiceOf(element);
                }
                if (!followed) continue;
                // A slur's start is measured from its left end in both directions, while pedals
                // and ornaments below compare horizontal distance only.
                distance = SlurDistance(place.x1, place.y1, line[n], true);
            } else if (kind == kPedal) {
                distance = std::abs(place.x1 - MidX(line[n]));
            } else {
                distance = std::abs((place.x1 + place.x2) / 2 - MidX(line[n]));
            }
            if (distance < nearest) {
                nearest = distance;
                target = line[n];
            }
        }
        if (target < 0) {
            symbol[1] = 0;
            continue;
        }
        int32_t firstAfter = -1;
        for (auto it = at + 1; it < line.end() && firstAfter < 0; ++it) {
            const uint8_t* element = ObjectElement(*it);
            if (kind == kSlur ? IsChord(element) : IsNoteOrRest(element)) firstAfter = *it;
        }
        // With no suitable element after it on the line, the symbol keeps its place and bytes.
        if (firstAfter < 0) continue;
        const uint8_t* targetElement = ObjectElement(target);
        const int32_t symbolLength = 5;
        const bool directlyBefore =
            g_objectTable[index].offset + symbolLength == g_objectTable[target].offset;
        const ElementPlace& firstPlace = g_elementPlaces[firstAfter];
        // The symbol already leads to the right moment when the next element is of the target's
        // voice and its middle is within its own width of the target's. With a follower 20 wide,
        // middles at 110 and 125 pass, and the symbol isn't moved.
        const bool atMoment =
            std::abs(MidX(firstAfter) - MidX(target)) <= firstPlace.x2 - firstPlace.x1 &&
            VoiceOf(ObjectElement(firstAfter)) == VoiceOf(targetElement);
        int32_t symbolIndex = index;
        if (!directlyBefore && !atMoment) {
            // Read before the move, because targetElement points at shifted bytes afterwards. The
            // symbol's own index and pointer are fetched anew for the same reason.
            const int32_t voice = VoiceOf(targetElement);
            MoveObject(index, g_objectTable[target].offset, target, nullptr, &ids);
            symbolIndex = IndexOfId(ids, id);
            symbol = ObjectElement(symbolIndex);
            // The top two bits of byte 2 hold the voice; a moved symbol takes over its target's,
            // and the slur search below depends on it.
            symbol[2] = static_cast<uint8_t>((symbol[2] & 0x3F) | voice << 6);
        }
        const int32_t symbolOffset = g_objectTable[symbolIndex].offset;
        lowest = lowest < 0 ? symbolOffset : std::min(lowest, symbolOffset);
        if (kind != kSlur) continue;
        // The slur's end: the nearest note of its voice after it.
        line = LineObjects(slot, row, first, end);
        const int32_t voice = symbol[2] >> 6;
        const ElementPlace& slurPlace = g_elementPlaces[symbolIndex];
        int32_t ordinal = 0;
        int32_t best = -1;
        int32_t bestDistance = INT32_MAX;
        bool after = false;
        for (int32_t candidate : line) {
            if (candidate == symbolIndex) {
                after = true;
                continue;
            }
            if (!after) continue;
            const uint8_t* element = ObjectElement(candidate);
            if (!IsChord(element) || VoiceOf(element) != voice) continue;
            ++ordinal;
            const int32_t distance = SlurDistance(slurPlace.x2, slurPlace.y2, candidate, false);
            const int32_t length =
                ScoreElementLengthIn(streams[slot], g_staffStreamLengths[slot],
                                     g_objectTable[candidate].offset, g_scoreFormatVersion);
            // Takes in the later notes of the voice up to the end of the line, not just the chosen
            // one, so the span handed on below covers them.
            reach = std::max(reach, g_objectTable[candidate].offset + length);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = ordinal;
            }
        }
        // ordinal counts the voice's notes after the slur from 1, and the stored number is two
        // less. The nearest being the fourth stores 2, while the first and second both store 0. On
        // equal distance the earlier note wins.
        symbol[1] = static_cast<uint8_t>(best >= 2 ? best - 2 : 0);
    }
    if (lowest >= 0) {
        // Without a slur that has notes after it, the span is empty and starts and ends at the
        // lowest symbol; the end is also kept within the stream.
        int32_t spanEnd = reach >= 0 ? reach : lowest;
        spanEnd = std::min(spanEnd, g_staffStreamLengths[slot]);
        ComputeTupletSpans(streams[slot], lowest, &spanEnd);
    }
}

void ReanchorItems(int32_t slot, int32_t row, int32_t first, int32_t end,
                   std::vector<int32_t>& ids) {
    std::vector<int32_t> items;
    for (int32_t index : LineObjects(slot, row, first, end)) {
        const uint8_t* element = ObjectElement(index);
        if (ElementKind(element[0]) != kElementItem) continue;
        const int32_t length =
            ScoreElementLengthIn(g_staffStreams[slot], g_staffStreamLengths[slot],
                                 g_objectTable[index].offset, g_scoreFormatVersion);
        const int32_t code = element[0] >> 3;
        // The upper five bits of the lead byte are the item code; other codes and items of 512
        // bytes or more stay untouched.
        if (length < 512 && (IsDxItem(code) || code == 15 || code == 18 || code == 19))
            items.push_back(ids[index]);
    }
    const int32_t payload = ItemPayloadOffset(g_scoreFormatVersion);
    const int32_t dpi = g_pageDpi > 0 ? g_pageDpi : 300;
    for (int32_t id : items) {
        const int32_t index = IndexOfId(ids, id);
        if (index < 0) continue;
        const uint8_t code = ObjectElement(index)[0] >> 3;
        const bool dx = IsDxItem(code);
        const bool byMid = code == 0 || code == 4 || code == 15 || code == 24;
        const std::vector<int32_t> line = LineObjects(slot, row, first, end);
        int32_t target = -1;
        int32_t nearest = INT32_MAX;
        bool before = false;
        bool afterIt = false;
        bool passed = false;
        for (int32_t candidate : line) {
            if (candidate == index) {
                passed = true;
                continue;
            }
            const uint8_t* element = ObjectElement(candidate);
            // Items with a one-byte distance accept rests as anchors, the others only chords.
            if (dx ? !IsNoteOrRest(element) : !IsChord(element)) continue;
            (passed ? afterIt : before) = true;
            const int32_t distance =
                byMid ? std::abs(MidX(candidate) - MidX(index))
                      : std::abs(g_elementPlaces[candidate].x1 - g_elementPlaces[index].x1);
            if (distance < nearest) {
                nearest = distance;
                target = candidate;
            }
        }
        // A one-byte item is stored behind its anchor and so needs some note or rest before it on
        // the line; the others need a chord after them. Otherwise the item stays as it was.
        if (target < 0 || (dx ? !before : !afterIt)) continue;
        const int32_t targetLength =
            ScoreElementLengthIn(g_staffStreams[slot], g_staffStreamLengths[slot],
                                 g_objectTable[target].offset, g_scoreFormatVersion);
        // Pixels become half millimetres, as an inch has 50.8 of them: 60 pixels at 300 dpi give
        // 10.16, cut to 10. This has to come before the move, after which index and target may
        // name other objects.
        const int32_t value = static_cast<int32_t>(
            (g_elementPlaces[index].x1 - g_elementPlaces[target].x1) * 50.8 / dpi);
        if (dx)
            MoveObject(index, g_objectTable[target].offset + targetLength, target + 1, nullptr,
                       &ids);
        else
            MoveObject(index, g_objectTable[target].offset, target, nullptr, &ids);
        uint8_t* item = ObjectElement(IndexOfId(ids, id));
        if (!item) continue;
        if (dx) {
            // Sign and magnitude in one byte, with the top bit as sign: -10 is stored as 138, and
            // distances beyond 127 are held at 127.
            const int32_t magnitude = std::min(std::abs(value), 127);
            item[payload] = static_cast<uint8_t>(value < 0 ? 128 + magnitude : magnitude);
        } else if (code != 15) {
            const int32_t magnitude = std::min(std::abs(value), 0x7FFF);
            // The same scheme in two bytes, low byte first: -300 becomes 0x812C, stored as 0x2C,
            // 0x81.
            const int32_t word = value < 0 ? 0x8000 + magnitude : magnitude;
            item[payload] = static_cast<uint8_t>(word & 0xFF);
            item[payload + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
}

// Symbols and items of one staff line re-anchored to their nearest notes.
void ReanchorLine(int32_t slot, int32_t row, int32_t first, int32_t end) {
    std::vector<int32_t> ids(static_cast<size_t>(std::max<int16_t>(g_objectCount, 0)));
    // At the start each object's id is its index. Moves only permute entries, so the size stays
    // right for both passes.
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i);
    ReanchorSymbols(slot, row, first, end, ids);
    ReanchorItems(slot, row, first, end, ids);
}

}  // namespace

bool RelayoutStaffLine(int32_t slot, int32_t row) {
    // A row or slot out of range means there is nothing to do and counts as success.
    if (row < 0 || row >= kPaintRows || slot < 0 || slot >= kStreamSlots) return true;
    int32_t first = g_rowFirstElement[row];
    // The last painted row has no successor and runs to the end of the table. Re-anchoring moves
    // entries only within this range, so the row starts in g_rowFirstElement stay valid.
    int32_t end = row + 1 < g_paintRowCount ? g_rowFirstElement[row + 1] : g_objectCount;
    if (end > g_objectCount) {
        UniOutputDebugString(u"Found overloaded dstaveptr");
        end = g_objectCount;
    }
    // The whole line is checked before anything moves, so a bad element can't leave it half
    // rearranged.
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        const ScoreObjectRef& ref = g_objectTable[i];
        if (ref.slot != slot || (ref.row != row && ref.row >= 0)) continue;
        const int32_t length =
            (g_staffStreams[slot] && ref.offset >= 0 && ref.offset < g_staffStreamLengths[slot])
                ? ScoreElementLengthIn(g_staffStreams[slot], g_staffStreamLengths[slot], ref.offset,
                                       g_scoreFormatVersion)
                : 0;
        if (length <= 0 || (g_checkElementLengths && length >= 512)) {
            // One unreadable element empties the whole object table, not just this line; after a
            // false result the caller has no objects left to index.
            g_objectCount = 0;
            g_checkElementLengths = 0;
            return false;
        }
    }
    ReanchorLine(slot, row, std::max(first, 0), end);
    return true;
}
