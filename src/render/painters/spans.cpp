// Spanning marks: registration of kind-6 elements and hairpin items into
// the voices' slots, their time accounting at chords and rests, their
// anchors, and the voices' tuplets.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/view/object_table.h"
#include "score/elements.h"
#include "score/view/score_view_state.h"

namespace {

constexpr int kSpanSlotsPerVoice = 8;
constexpr int kSpanHairpinBase = 256;
constexpr int32_t kSpanHairpinLength = 16384;  // never reached: drawn at the next chord
constexpr int kSpanTuplet = 0, kSpanSlur = 1, kSpanTie = 2, kSpanPedal = 10, kSpanOrnament = 12,
              kSpanEmpty = 15;

// Slots are released by assigning SpanSlot{}, so this test relies on a default record having a
// negative type.
bool IsFreeSpan(const SpanSlot& span) {
    return span.record.type < 0;
}

// Gates the dotted attachment lines; SpanColour gives 56 to a selected mark, which falls in this
// range.
bool IsSpanSelectionColour(int colour) {
    return colour >= 56 && colour <= 59;
}

double SpanStaffMiddle(const PainterState& state) {
    return state.staffTop + state.staffHeight / 2;
}

// Downward y helpers over the y-up primitives.
void SpanLine(double width, double x1, double y1, double x2, double y2) {
    ScoreDraw_MoveTo(x1, -y1);
    ScoreDraw_LineTo(x2, -y2, width);
}

// Takes downward y like SpanLine and leaves output colour 2 set, so a caller that draws afterwards
// has to choose its own colour again.
void SpanAttachmentLine(double x1, double y1, double x2, double y2) {
    if (g_measureOnly) return;
    SetOutputColour(2);
    ScoreDraw_DottedLine(x1, -y1, x2 - x1, -(y2 - y1), 0.4);
}

// Selection wins over the current row: 56 when selected, 7 on the row being edited, otherwise the
// staff's default.
int SpanColour(const PainterState& state) {
    if (state.selected) return 56;
    return g_paintRowCount == g_currentRow ? 7 : state.defaultColour;
}

// The stored start or end point of the mark's own element, downward y.
bool SpanStoredPoint(const PainterState& state, const SpanSlot& span, bool end, double* x,
                     double* y) {
    // The start is the left and top of the stored bounds, the end the right and bottom. On false,
    // x and y stay untouched and the caller computes an anchor from the chord or rest instead.
    double x1 = 0, x2 = 0, top = 0, bottom = 0;
    if (!TupletBounds(span.ordinal, *state.layout, state.staffTop, &x1, &x2, &top, &bottom))
        return false;
    *x = end ? x2 : x1;
    *y = end ? bottom : top;
    return true;
}

// The slot is released even when nothing is drawn, so a counting pass leaves the voice's slots as
// a drawing pass would. The reference points into state.spans, so the caller must not read the
// mark afterwards.
void DrawSpanAndFree(PainterState& state, SpanSlot& span, int32_t endOffset) {
    if (state.drawn && !state.countOnly) {
        if ((span.record.type == kSpanPedal || span.record.type == kSpanOrnament) &&
            g_showAttachment && IsSpanSelectionColour(span.record.colour))
            SpanAttachmentLine(span.startCursor, SpanStaffMiddle(state), span.record.startX,
                               -span.record.startY);
        span.record.endOffset = endOffset;
        DrawSpanItem(span.record, state.lineSpacing, state.staffTop, state.stream,
                     state.pageEnd[state.slot], state.slot, state.halfSpace);
    }
    span = SpanSlot{};
}

// Takes the start anchor at the element being painted.
void TakeSpanStart(PainterState& state, SpanSlot& span, double x, double y, double cursor) {
    // The record holds y upward while callers work downward, hence the negation: y 120 is stored
    // as -120, and later code reads -record.startY to get 120 back. The cursor is kept apart from
    // startX because the attachment line begins at the note, not at the mark.
    span.record.startX = x;
    span.record.startY = -y;
    span.record.startOffset = state.offset;
    span.startCursor = cursor;
    span.startTaken = true;
}

// Sets the end anchor and draws the mark.
void EndSpan(PainterState& state, SpanSlot& span, double x, double y) {
    span.record.endX = x;
    span.record.endY = -y;
    DrawSpanAndFree(state, span, state.offset);
}

// Draws the two strokes and releases the slot. Type 274 (256 + 18) starts closed at y1 and opens
// to y2 plus and minus the opening; other hairpin types start open at y1 and close at y2. The
// opening is thus half the distance between the strokes.
void DrawHairpin(PainterState& state, SpanSlot& span, double cursor) {
    const double startX = cursor + span.hairpinOffset;
    const double endX = startX + span.hairpinLength;
    const double y1 = span.hairpinY1, y2 = span.hairpinY2, open = span.hairpinOpening;
    const bool crescendo = span.record.type == kSpanHairpinBase + 18;
    if (state.drawn && !state.countOnly) {
        if (g_showAttachment && IsSpanSelectionColour(span.record.colour))
            SpanAttachmentLine(cursor, SpanStaffMiddle(state), startX, y1);
        // Has to follow the attachment line, which changes the output colour.
        SetOutputColour(span.record.colour);
        if (crescendo) {
            SpanLine(0.4, startX, y1, endX, y2 - open);
            SpanLine(0.4, startX, y1, endX, y2 + open);
        } else {
            SpanLine(0.4, startX, y1 - open, endX, y2);
            SpanLine(0.4, startX, y1 + open, endX, y2);
        }
        const double openY = crescendo ? y2 : y1;
        // RegisterHairpin left an empty entry at this index; now that the chord has fixed the x
        // position, the entry gets its rectangle, as tall as the open end, and its real row.
        if (span.record.object >= 0)
            SetObjectRef(static_cast<int>(startX), static_cast<int>(endX),
                         static_cast<int>(openY - open), static_cast<int>(openY + open),
                         g_paintRowCount, span.record.object);
    }
    span = SpanSlot{};
}

// Length in 128ths: the code is a power of two and each dot adds half of the previous addition.
// Duration 5 with two dots gives 32 + 16 + 8 = 56. At duration 0 the halving reaches zero at once,
// so dots add nothing.
int32_t SpanValue128(int duration, int dots) {
    int32_t add = int32_t{1} << std::clamp(duration, 0, 14);
    int32_t value = add;
    for (int i = 0; i < dots; ++i) value += (add /= 2);
    return value;
}

}  // namespace

void RecordEmpty(PainterState& state, int row) {
    AddObjectRef(0, 0, 0, 0, row, state.slot, state.offset);
}

// Registers one kind-6 element. Tuplets go to the voice's single tuplet state, replacing what was
// there; other codes take a free slot and wait for the chords and rests that follow to anchor
// them. Rejected elements still get an object entry, with row -1.
void PaintSpanElement(PainterState& state) {
    const uint8_t* e = state.stream + state.offset;
    // Done before the early return, so counting passes run through the position lookup as well.
    ElementPositionX(state.ordinal, state.x, e, ElementRow(state), *state.layout);
    if (!state.drawn || state.countOnly) return CountObjectOnly();
    auto empty = [&](int row) { RecordEmpty(state, row); };
    const int code = SymbolCode(e);
    const int32_t length = SymbolSpan(e);
    if (code == kSpanEmpty || ((code == kSpanTuplet || code == 3) && e[1] == 0 && e[2] == 0))
        return empty(-1);
    const int voice = SymbolVoice(e);
    SpanSlot* slots = state.spans + voice * kSpanSlotsPerVoice;
    SpanSlot* span = std::find_if(slots, slots + kSpanSlotsPerVoice, IsFreeSpan);
    if (span == slots + kSpanSlotsPerVoice) return empty(-1);

    const int colour = SpanColour(state);
    // Read before empty() adds the entry, so it is the index that the entry for this element will
    // get.
    const int32_t object = g_objectCount;
    if (code == kSpanTuplet) {
        TupletState& tuplet = state.tuplets[voice];
        tuplet.colour = colour;
        tuplet.ratio = e[3];
        // Low seven bits of byte 3 times byte 4 plus one: bytes 3 and 1 give 3 * 2 = 6 units,
        // converted to ticks. AdvanceTuplet counts remaining down from here.
        tuplet.unit = (e[4] + 1) * (e[3] & 0x7F) * kTicksPerUnit;
        tuplet.total = length * kTicksPerUnit;
        tuplet.remaining = tuplet.unit;
        // -100 means that no chord has supplied the left edge yet; AdvanceTuplet and the flush at
        // marks both test for it.
        tuplet.firstX = -100;
        tuplet.firstOrdinal = state.ordinal;
        tuplet.object = object;
    } else {
        *span = SpanSlot{};
        span->record.type = code;
        span->record.colour = colour;
        span->record.dirCurve = e[4];
        span->record.apex = e[3];
        span->record.object = object;
        span->length = length;
        span->byte3 = e[3];
        span->byte4 = e[4];
        // The key SpanStoredPoint later hands to TupletBounds. It is one less than the current
        // ordinal, whereas firstOrdinal of a tuplet takes the ordinal unchanged.
        span->ordinal = state.ordinal - 1;
    }
    empty(ElementRow(state));
}

// Reads a seven-byte payload: bytes 0 and 1 offset, 2 start height, 3 and 4 length, 5 end height,
// 6 opening. A shorter payload or a full slot table registers nothing, but the object entry is
// added in each case.
void RegisterHairpin(PainterState& state, const uint8_t* p, int32_t payloadLength) {
    const uint8_t* e = state.stream + state.offset;
    const int code = e[0] >> 3;
    // Searches the slots of all voices, since a hairpin is drawn at the next chord whichever voice
    // that belongs to.
    SpanSlot* span = std::find_if(state.spans, state.spans + kSpanSlots, IsFreeSpan);
    const bool fits = payloadLength >= 7;
    if (span != state.spans + kSpanSlots && fits) {
        *span = SpanSlot{};
        // Sign and magnitude, not two's complement: bytes 0x10, 0x81 give magnitude 256 + 16 = 272
        // and, with the top bit set, an offset of -272.
        const int32_t magnitude = (p[1] & 0x7F) << 8 | p[0];
        const double offset = (p[1] & 0x80) ? -magnitude : magnitude;
        auto y = [&](uint8_t b) {
            // The same form in one byte, measured from the staff middle. The top bit means upward,
            // which is minus in downward y: 0x85 lies five scaled units above the middle.
            const double v = (b & 0x7F) * g_itemScaleY;
            return SpanStaffMiddle(state) + ((b & 0x80) ? -v : v);
        };
        span->record.type = kSpanHairpinBase + code;
        span->record.colour = state.colour;
        span->record.object = g_objectCount;
        span->length = kSpanHairpinLength;
        span->hairpinOffset = offset * g_itemScaleX;
        span->hairpinLength = (p[3] | p[4] << 8) * g_itemScaleX;
        span->hairpinY1 = y(p[2]);
        span->hairpinY2 = y(p[5]);
        span->hairpinOpening = p[6] * g_itemScaleY;
    }
    RecordEmpty(state, -1);
}

// Visits the slots of all voices, but only marks of the chord's own voice gain time. Time is added
// before the start is taken, so the starting chord does not count itself: a slur of length 64 over
// chords of 32 starts at the first, reaches 32 at the second and ends at the third.
void AdvanceSpansAtChord(PainterState& state, const ChordAnchor& chord) {
    const int32_t value = SpanValue128(chord.duration, chord.dots);
    const bool stemUp = !chord.stemDown;
    for (int i = 0; i < kSpanSlots; ++i) {
        SpanSlot& span = state.spans[i];
        if (IsFreeSpan(span)) continue;
        const int type = span.record.type;
        const bool ownVoice = i / kSpanSlotsPerVoice == chord.voice;
        // A tie gains its whole length at once, so it ends at the next chord of its voice whatever
        // that chord's value.
        if (span.startTaken && ownVoice) span.elapsed += type == kSpanTie ? span.length : value;
        if (type >= kSpanHairpinBase) {
            DrawHairpin(state, span, chord.x);
            continue;
        }
        if (type != kSpanSlur && type != kSpanTie && type != kSpanPedal && type != kSpanOrnament)
            continue;

        // Bit 7 of byte 4 puts the mark above the chord. From here h is a downward height, so
        // adding moves it away below and subtracting moves it away above.
        const bool above = (span.byte4 & 0x80) != 0;
        const double s = state.staffSpace;
        double h;
        if (!above) {
            if (chord.tablature) {
                h = state.staffTop + (state.lineCount - chord.lowString) * state.lineSpacing;
            } else {
                h = chord.lowY + s - 2;
                // A slur on the stem's side has to clear the stem, and durations below 5 need more
                // room: with staff space 8 and duration 3 the extra is 27 + 6 = 33. The branch for
                // marks above mirrors this for upward stems.
                if (type == kSpanSlur && chord.stemDown && chord.duration < 7) {
                    h += 3 * s + 3;
                    if (chord.duration < 5) h += 15 - 3 * chord.duration;
                }
            }
        } else {
            if (chord.tablature) {
                h = state.staffTop + (state.lineCount - chord.highString - 1) * state.lineSpacing;
            } else {
                h = chord.highY - 5;
                if (type == kSpanSlur && stemUp && chord.duration < 7) {
                    h -= 3 * s + 3;
                    if (chord.duration < 5) h -= 15 - 3 * chord.duration;
                }
            }
        }
        const double curveY = chord.stemDown ? h - 1 : h + 2;

        if (!span.startTaken) {
            double x = 0, y = 0;
            // Ties skip the stored bounds and start to the right of the heads: stem up with
            // closeHeads 1 gives x + 10 + 1 + 4 = x + 15.
            if (type == kSpanTie) {
                x = chord.tablature ? chord.x + 6
                                    : chord.x + 10 + (stemUp ? 1 : 0) + 4 * chord.closeHeads;
                y = h;
            } else if (!SpanStoredPoint(state, span, false, &x, &y)) {
                x = chord.x + 3;
                y = curveY;
            }
            TakeSpanStart(state, span, x, y, chord.x);
        }
        if (span.elapsed < span.length) continue;
        double x = 0, y = 0;
        switch (type) {
            case kSpanSlur:
                if (!SpanStoredPoint(state, span, true, &x, &y)) {
                    x = chord.x + 3;
                    y = curveY;
                }
                break;
            case kSpanTie:
                x = chord.tablature ? chord.x - 2 : chord.x - (chord.stemDown ? 1 : 0);
                // Takes the start's height so that the tie is level, even if this chord's own h
                // differs.
                y = -span.record.startY;
                break;
            default:
                if (!SpanStoredPoint(state, span, true, &x, &y)) {
                    x = chord.x + 3;
                    y = -span.record.startY;
                }
                break;
        }
        EndSpan(state, span, x, y);
    }
}

// Rests add time to slurs and ties without ending them; those wait for a chord. Pedal and ornament
// types can start and end here. Hairpins are passed over, as they are placed at chords.
void AdvanceSpansAtRest(PainterState& state, int voice, int value128) {
    SpanSlot* slots = state.spans + (voice & 3) * kSpanSlotsPerVoice;
    for (int i = 0; i < kSpanSlotsPerVoice; ++i) {
        SpanSlot& span = slots[i];
        if (IsFreeSpan(span) || span.record.type >= kSpanHairpinBase) continue;
        // Added whether or not the start is taken, unlike at a chord. A pedal of length 32 that
        // meets a rest of 32 therefore starts and ends at that same rest.
        span.elapsed += value128;
        const int type = span.record.type;
        if (type != kSpanPedal && type != kSpanOrnament) continue;
        // A rest has no heads: the mark is anchored on the staff line of its side.
        const bool above = (span.byte4 & 0x80) != 0;
        const double line = above ? state.staffTop : state.staffTop + state.staffHeight;
        if (!span.startTaken) {
            double x = 0, y = 0;
            if (!SpanStoredPoint(state, span, false, &x, &y)) {
                x = state.x + 3;
                y = line;
            }
            TakeSpanStart(state, span, x, y, state.x);
        }
        if (span.elapsed < span.length) continue;
        double x = 0, y = 0;
        if (!SpanStoredPoint(state, span, true, &x, &y)) {
            x = state.x + 3;
            y = -span.record.startY;
        }
        EndSpan(state, span, x, y);
    }
}

// Adds a full bar to the voice's marks without anchoring or drawing any: numerator 3 with time
// code 5 adds 3 << 5 = 96, the same as three chords of duration 5. A mark that reaches its length
// here is drawn at a later chord or rest.
void AdvanceSpansByBar(PainterState& state, int voice) {
    const int32_t bar = state.timeNumerator << std::clamp(state.timeCode, 0, 7);
    SpanSlot* slots = state.spans + (voice & 3) * kSpanSlotsPerVoice;
    for (int i = 0; i < kSpanSlotsPerVoice; ++i)
        if (!IsFreeSpan(slots[i])) slots[i].elapsed += bar;
}

// Counts an open tuplet down by the ticks of each call; a negative remainder means that none is
// open. The first call fixes the left edge, and the call that reaches zero or passes it draws the
// number with its own endX.
void AdvanceTuplet(PainterState& state, int voice, double firstX, int32_t ticks, double endX) {
    TupletState& tuplet = state.tuplets[voice & 3];
    if (tuplet.remaining < 0) return;
    if (tuplet.firstX == -100) tuplet.firstX = firstX;
    tuplet.remaining -= ticks;
    if (tuplet.remaining > 0) return;
    // An overshoot must not look like a closed tuplet while the number is drawn, so it is brought
    // back to zero first; -1 then closes the voice.
    tuplet.remaining = 0;
    DrawTupletNumber(state.tuplets, voice & 3, endX, state.staffTop, state.staffSpace, false, false,
                     *state.layout);
    tuplet.remaining = -1;
}
