/*
 * Turns the ends of notes and the gaps between them into written note and rest values for a bar,
 * and merges those values into the part arrays stored with the current track's notes. A frame
 * converts seconds to grid units, the item constructors spell the resulting spans through
 * NotationContext, and commit inserts the parts into the notes in bar order. In the other
 * direction, GatherBarItems lists a bar's stored parts so that items can be rebuilt from them. The
 * context must be set up for the bar's signature before values are made. Items free their parts on
 * destruction, so parts passing between item and note are deep-copied.
 */
#include "rhythm/notation_items.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "rhythm/value_splitting.h"

// ---------------------------------------------------------------------------
// Current track access and part copies

NoteList* CurrentNoteList() {
    // Both limits are needed: kMaxTracks bounds the index whatever g_trackCount says, and
    // g_trackCount rejects slots that are not in use.
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return nullptr;
    return &g_tracks[g_currentTrack].noteLists[0];
}

NoteRecord* CurrentNote(uint32_t n) {
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes || n >= list->count) return nullptr;
    return &list->notes[n];
}

NotationPart CopyPartDeep(const NotationPart& part) {
    NotationPart copy = part;
    // The shallow copy above still points at the source's blocks. Clearing pointers and counts
    // first means that an empty block or a failed allocation leaves null with count 0, never a
    // pointer owned twice.
    copy.extraBytes = nullptr;
    copy.extraByteCount = 0;
    copy.extraRecords = nullptr;
    copy.extraRecordCount = 0;
    if (part.extraBytes && part.extraByteCount > 0) {
        copy.extraBytes = static_cast<uint8_t*>(malloc(part.extraByteCount));
        if (copy.extraBytes) {
            std::memcpy(copy.extraBytes, part.extraBytes, part.extraByteCount);
            copy.extraByteCount = part.extraByteCount;
        }
    }
    if (part.extraRecords && part.extraRecordCount > 0) {
        const size_t bytes = sizeof(NotationExtraRecord) * part.extraRecordCount;
        copy.extraRecords = static_cast<NotationExtraRecord*>(malloc(bytes));
        if (copy.extraRecords) {
            std::memcpy(copy.extraRecords, part.extraRecords, bytes);
            copy.extraRecordCount = part.extraRecordCount;
        }
    }
    return copy;
}

int32_t InsertPartsDeep(NotationPart* array, int32_t count, int32_t capacity, int32_t at,
                        const NotationPart* add, uint32_t addCount) {
    // A count of -1, which marks an array without parts, becomes 0 here, so the insertion then
    // starts from an empty array.
    count = std::clamp(count, 0, capacity);
    at = std::clamp(at, 0, count);
    std::vector<NotationPart> merged;
    merged.reserve(static_cast<size_t>(count) + addCount);
    // Stored parts are moved bitwise and keep their extra blocks; only the added ones are
    // duplicated. The merge goes through a separate vector because the tail would otherwise be
    // overwritten while it shifts.
    merged.insert(merged.end(), array, array + at);
    for (uint32_t i = 0; i < addCount; ++i) merged.push_back(CopyPartDeep(add[i]));
    merged.insert(merged.end(), array + at, array + count);
    // With 3 stored parts, capacity 4 and 2 added at position 1, the merge holds 5: the last
    // stored part is freed and 4 is returned. The array must have room for the returned count.
    if (merged.size() > static_cast<size_t>(capacity)) {
        FreeNotationParts(merged.data() + capacity, static_cast<int32_t>(merged.size()) - capacity);
        merged.resize(static_cast<size_t>(capacity));
    }
    std::copy(merged.begin(), merged.end(), array);
    return static_cast<int32_t>(merged.size());
}

namespace {

// Units from seconds, bounded so that damaged times cannot overflow.
int32_t UnitsOf(double seconds, double secondsPerUnit) {
    // Written as a negated comparison so that a NaN unit length is caught along with zero and
    // negative ones.
    if (!(secondsPerUnit > 0.0)) return 0;
    const double units = std::floor(seconds / secondsPerUnit + 0.5);
    // Only NaN differs from itself. It has to go before the clamp, which would pass it on to an
    // integer conversion with no defined result.
    if (!(units == units)) return 0;
    return static_cast<int32_t>(std::clamp(units, -1.0e9, 1.0e9));
}

uint32_t LengthOf(int32_t length) {
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

// Negative starts and lengths become 0 separately; a start cut off at 0 does not shorten the
// length.
GridSpan SpanOf(int32_t start, int32_t length) {
    return {start > 0 ? static_cast<uint32_t>(start) : 0, LengthOf(length)};
}

void SetAttributes(NotationPart& part, const FrameShape& frame, uint32_t position) {
    part.tupletNormal = frame.partNormal;
    part.tupletActual = frame.partActual;
    part.tupletPosition = position;
    part.tupletUnit = frame.tupletUnit;
    part.bar = frame.bar;
}

// Tuplet positions of values made inside a window: inside, except that the
// first keeps 0 when the frame starts with it and the last is 2 when the
// frame ends with it.
template <typename Part>
void SetTupletAttributes(Part* parts, uint32_t count, const FrameShape& frame) {
    // Three parts get 0, 1, 1 in a frame at position 0, then 1, 1, 1 at position 1 and 1, 1, 2 at
    // position 2, so a value split into several parts does not open or close the tuplet twice.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t position = 1;
        if (i == 0 && frame.tupletPosition == 0) position = 0;
        if (i + 1 == count && frame.tupletPosition == 2) position = 2;
        SetAttributes(parts[i], frame, position);
    }
}

// The default counts of 1 and 1 make the frame straight, so initialise returns early with tuplet
// unit 0 and does not ask the context for values.
FrameShape StraightFrameOfBar(uint32_t bar) {
    FrameShape frame;
    frame.bar = bar;
    frame.initialise();
    return frame;
}

void AppendNumber(std::string& out, int64_t value) {
    out += std::to_string(value);
}

// The table's text for a code, or the marker, the code and "??" for one outside it.
void AppendCode(std::string& out, uint32_t code, const char* const* table, uint32_t size,
                const char* marker) {
    if (code < size) {
        out += table[code];
        return;
    }
    out += marker;
    AppendNumber(out, code);
    out += "??";
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames

void FrameShape::initialise() {
    partNormal = static_cast<uint8_t>(tupletNormal);
    partActual = static_cast<uint8_t>(tupletActual);
    tupletPosition = 0;
    tupletUnit = 0;
    if (isStraight() || tupletActual == 0) return;
    // frameUnits must be set before this runs. A window of 12 units holding 3 notes gives 4 units
    // per note, and the first value spelling 4 units becomes the tuplet unit.
    const double perNote = std::floor(static_cast<double>(frameUnits) / tupletActual + 0.5);
    const NotePartList values =
        NotationContext::get().noteValues(perNote > 0 ? static_cast<uint32_t>(perNote) : 0);
    if (values.count > 0) tupletUnit = values.parts[0].duration;
}

void FrameShape::place(uint32_t n) {
    const NoteRecord* record = CurrentNote(n);
    if (!record) return;
    // The note is cut to the frame before conversion, so a note that began earlier starts at unit
    // 0. With a frame start of 2.0 s and 0.0625 s per unit, a note from 2.25 to 2.5 gets start 4
    // and length 4. A note lying wholly outside the frame can give a negative length, which SpanOf
    // later turns into 0.
    const double s = std::max<double>(record->notatedStart, startTime);
    const float end = std::min(record->notatedEnd, static_cast<float>(endTime));
    const int32_t start = UnitsOf(s - startTime, secondsPerUnit);
    const int32_t length = UnitsOf(static_cast<double>(end) - s, secondsPerUnit);
    // A tuplet window keeps startUnit and unitLength, because they describe the window itself and
    // the INote constructor compares them to tell whether both ends lie in the same window.
    if (isStraight()) {
        startUnit = start;
        unitLength = length;
    } else {
        previousStart = currentStart;
        previousLength = currentLength;
    }
    currentStart = start;
    currentLength = length;
}

uint32_t FrameShape::positionOf(int32_t start, int32_t length) const {
    // The start is tested first, so a span that fills the whole frame counts as first, not last.
    if (start == 0) return 0;
    if (start + length == frameUnits) return 2;
    return 1;
}

// ---------------------------------------------------------------------------
// INote

INote::INote(const LinkSide& in, const LinkSide& out) : incoming(in), outgoing(out) {
    noteIndex_ = incoming.open ? outgoing.note : incoming.note;
    const FrameShape& s = incoming.frame;
    const FrameShape& e = outgoing.frame;
    const GridSpan first = SpanOf(incoming.spanStart, incoming.spanLength);
    const GridSpan last = SpanOf(outgoing.spanStart, outgoing.spanLength);
    // Runs from the start of the incoming span to the end of the outgoing one: spans {4, 4} and
    // {12, 4} give {4, 12}.
    const GridSpan whole =
        SpanOf(incoming.spanStart, outgoing.spanStart + outgoing.spanLength - incoming.spanStart);
    if (s.isStraight() && e.isStraight()) {
        straightValues(whole, e);
    } else if (!s.isStraight() && !e.isStraight()) {
        // Equal start and length mean one window, so the note is spelled once over the whole span.
        // The outgoing frame is used when it ends the tuplet, as only its position 2 lets the last
        // part close the group.
        if (s.startUnit == e.startUnit && s.unitLength == e.unitLength) {
            tupletValues(whole, e.tupletPosition == 2 ? e : s);
        } else {
            // Two different windows may have different ratios, so each end is spelled in its own
            // units and carries its own tuplet attributes.
            tupletValues(first, s);
            tupletValues(last, e);
        }
    } else if (s.isStraight()) {
        straightValues(first, s);
        tupletValues(last, e);
    } else {
        tupletValues(first, s);
        straightValues(last, e);
    }
}

INote::INote(const BarItem& item) {
    const NoteRecord* record = item.note;
    incoming.bar = outgoing.bar = item.bar;
    incoming.note = outgoing.note = item.noteIndex;
    incoming.time = record ? record->notatedStart : 0.0f;
    outgoing.time = record ? record->notatedEnd : 0.0f;
    incoming.isStart = 1;
    incoming.open = item.notFirst;
    outgoing.open = item.notLast;
    incoming.frame = outgoing.frame = StraightFrameOfBar(item.bar);
    // The view's part still belongs to the note, while the destructor frees what this item holds;
    // without the deep copy the extras would be freed twice.
    parts.parts[0] = CopyPartDeep(item.part);
    parts.count = 1;
    // Makes isResolved true even when the open flags show that neighbouring parts exist, since a
    // stored part already has its final value.
    resolved = 1;
    noteIndex_ = item.noteIndex;
}

INote::~INote() {
    FreeNotationParts(parts.parts, static_cast<int32_t>(parts.count));
}

bool INote::noteIndex(uint32_t& index) const {
    index = noteIndex_;
    return true;
}

void INote::straightValues(GridSpan span, const FrameShape& frame) {
    span_ = span;
    // Parts already in the list may come from another frame, so attributes are set only from this
    // index on. The same holds in tupletValues and appendWholeBar.
    const uint32_t before = parts.count;
    NotationContext::get().fillNoteValues(span, parts, partSpans);
    for (uint32_t i = before; i < parts.count; ++i)
        SetAttributes(parts.parts[i], frame, frame.tupletPosition);
}

void INote::tupletValues(GridSpan span, const FrameShape& frame) {
    span_ = span;
    const uint32_t before = parts.count;
    // Inside a window only the length decides the values; the bar's metrical grid, which
    // fillNoteValues splits on, does not apply to tuplet units.
    parts.appendList(NotationContext::get().noteValues(span.length));
    AppendPartSpans(parts.parts + before, parts.count - before, span, partSpans);
    // Counting from the list's actual growth, not from the values asked for, keeps attributes and
    // spans within the parts that fitted.
    SetTupletAttributes(parts.parts + before, parts.count - before, frame);
}

void INote::appendWholeBar(uint32_t unitsPerBar, uint32_t bar) {
    const uint32_t before = parts.count;
    parts.appendList(NotationContext::get().noteValues(unitsPerBar));
    // The span is relative to its own bar and so starts at 0; the bar number set on the parts
    // tells them apart from those of other bars.
    AppendPartSpans(parts.parts + before, parts.count - before, {0, unitsPerBar}, partSpans);
    const FrameShape straight = StraightFrameOfBar(bar);
    for (uint32_t i = before; i < parts.count; ++i) SetAttributes(parts.parts[i], straight, 0);
}

void INote::appendFrom(const INote& other) {
    // The other item keeps and later frees its own parts, hence the deep copies.
    for (uint32_t i = 0; i < other.parts.count && parts.count < kRhythmPartCapacity; ++i)
        parts.parts[parts.count++] = CopyPartDeep(other.parts.parts[i]);
    for (const GridSpan& span : other.partSpans) {
        // Spans stop once there is one per part, so parts dropped for lack of room leave no spans
        // behind.
        if (partSpans.size() >= parts.count) break;
        partSpans.push_back(span);
    }
}

bool INote::commit(uint32_t, uint32_t lastBar) {
    // Parts are expected in bar order: the cut falls at the first part beyond lastBar, and
    // everything after it is freed as well.
    uint32_t keep = 0;
    while (keep < parts.count && parts.parts[keep].bar <= lastBar) ++keep;
    FreeNotationParts(parts.parts + keep, static_cast<int32_t>(parts.count - keep));
    parts.count = keep;
    if (partSpans.size() > keep) partSpans.resize(keep);

    NoteRecord* record = CurrentNote(noteIndex_);
    if (!record) return true;
    const int32_t stored = std::clamp(record->rhythmPartCount, 0, kRhythmPartCapacity);
    // The new parts go before the first stored part of a later bar, or at the end if there is
    // none. With stored bars 3, 3, 5 and an item in bar 4 the position is 2; stored parts of the
    // same bar stay ahead of the new ones.
    int32_t at = stored;
    if (keep > 0) {
        for (int32_t k = 0; k < stored; ++k) {
            if (record->rhythmParts[k].bar > parts.parts[0].bar) {
                at = k;
                break;
            }
        }
    }
    NotationPart* array = record->rhythmParts.hold(stored + static_cast<int32_t>(keep));
    record->rhythmPartCount =
        InsertPartsDeep(array, stored, kRhythmPartCapacity, at, parts.parts, keep);

    // A chord leader's members sound with it and share its values.
    if (record->chordLink != static_cast<float>(noteIndex_)) return true;
    // Members are looked for after the leader only, and the search ends at the first shown note
    // starting at or after the leader's end, which relies on the list being ordered by start.
    NoteList* list = CurrentNoteList();
    for (uint32_t m = noteIndex_ + 1; m < list->count; ++m) {
        NoteRecord& member = list->notes[m];
        if (!IsNoteShown(&member, -1, -1)) continue;
        if (member.notatedStart >= record->notatedEnd) break;
        // Only notes the chord pass made members (no rests of their own) take
        // the copy: a fresh note's link word is not a chord link yet.
        if (member.chordLink != static_cast<float>(noteIndex_) || member.notationPartCount != -1)
            continue;
        // The member's old parts are released before being overwritten, and the count is limited
        // to what is really stored so that the release stays inside the array.
        if (member.rhythmPartCount > 0)
            FreeNotationParts(member.rhythmParts.stored,
                              std::min(member.rhythmPartCount, member.rhythmParts.storedCount));
        const int32_t count = std::clamp(record->rhythmPartCount, 0, kRhythmPartCapacity);
        NotationPart* copies = member.rhythmParts.hold(count);
        // The leader's complete list is copied, not just the parts added now, so a member matches
        // its leader after each commit.
        for (int32_t k = 0; k < count; ++k) copies[k] = CopyPartDeep(record->rhythmParts[k]);
        member.rhythmPartCount = record->rhythmPartCount;
    }
    return true;
}

void INote::toText(std::string& out) const {
    static const char* const kDurations[8] = {"128", "064", "032", "016",
                                              "008", "004", "002", "001"};
    static const char* const kDots[4] = {"   ", ".  ", ".. ", "..."};
    static const char* const kBeams[4] = {"", "<_", "_", "_>"};
    out.clear();
    // Each part prints value, dots and beam, with "^" as the tie between parts and a final "^" for
    // an item still unresolved. A dotted quarter (code 5, one dot) tied to an eighth (code 4)
    // starts "004.  ^008".
    for (uint32_t i = 0; i < parts.count; ++i) {
        const NotationPart& part = parts.parts[i];
        AppendCode(out, part.duration, kDurations, 8, "0??");
        AppendCode(out, part.dots, kDots, 4, ".??");
        AppendCode(out, part.beam, kBeams, 4, "_??");
        if (i + 1 < parts.count) out += "^";
    }
    if (!isResolved()) out += "^";
    out += " <";
    AppendNumber(out, span_.start);
    out += ",";
    AppendNumber(out, span_.length);
    out += ">  ";
}

// ---------------------------------------------------------------------------
// IRest

IRest::IRest(const BarItem& item) {
    time = item.note ? item.note->notatedStart : 0.0f;
    bar = item.bar;
    noteIndex_ = item.noteIndex;
    parts.parts[0] = CopyPartDeep(item.part);
    parts.count = 1;
    // In a rest part the beam field counts the bars of a whole-bar run, so a nonzero value marks
    // an open rest.
    open = item.part.beam != 0 ? 1 : 0;
}

IRest::IRest(const FrameShape& frame, float restTime, uint32_t note)
    : time(restTime), bar(frame.bar), noteIndex_(note) {
    // Takes the frame's current span, so the rest must have been placed in the frame before this
    // is called.
    span_ = SpanOf(frame.currentStart, frame.currentLength);
    const NotationContext& context = NotationContext::get();
    if (frame.isStraight()) {
        context.fillRestValues(span_, parts);
        for (uint32_t i = 0; i < parts.count; ++i)
            SetAttributes(parts.parts[i], frame, frame.tupletPosition);
    } else {
        parts.appendList(context.restValues(span_.length));
        SetTupletAttributes(parts.parts, parts.count, frame);
    }
}

IRest::IRest(float restTime, GridSpan span, uint32_t isOpen, uint32_t restBar, uint32_t note)
    : time(restTime), bar(restBar), noteIndex_(note), open(isOpen) {
    span_ = span;
    const NotationContext& context = NotationContext::get();
    const FrameShape straight = StraightFrameOfBar(restBar);
    if (open) {
        // An open rest is spelled with the full bar's values whatever the span's length; the span
        // is kept only as the item's position.
        parts.appendList(context.restValues(context.unitsPerBar));
        if (parts.count > 0) SetAttributes(parts.parts[0], straight, 0);
    } else {
        context.fillRestValues(span, parts);
        for (uint32_t i = 0; i < parts.count; ++i) SetAttributes(parts.parts[i], straight, 0);
    }
}

IRest::~IRest() {
    FreeNotationParts(parts.parts, static_cast<int32_t>(parts.count));
}

bool IRest::noteIndex(uint32_t& index) const {
    index = noteIndex_;
    return true;
}

bool IRest::commit(uint32_t, uint32_t) {
    NoteRecord* record = CurrentNote(noteIndex_);
    // A count of -1 marks a note that carries no rests of its own, such as a chord member, so the
    // rest is refused.
    if (!record || record->notationPartCount == -1) return false;
    // A rest must not begin after the note it precedes. The small tolerance absorbs rounding in
    // times that should be equal.
    if (!open && time > record->notatedStart + 0.0001f) return false;
    if (parts.count == 0) return true;
    const int32_t count = std::clamp(record->notationPartCount, 0, kNotationPartCapacity);
    NotationPart* stored = record->notationParts.hold(count + static_cast<int32_t>(parts.count));
    const uint32_t firstBar = parts.parts[0].bar;
    if (!open) {
        int32_t at = count;
        for (int32_t k = 0; k < count; ++k) {
            if (stored[k].bar > firstBar) {
                at = k;
                break;
            }
        }
        record->notationPartCount =
            InsertPartsDeep(stored, count, kNotationPartCapacity, at, parts.parts, parts.count);
        return true;
    }
    // Passes over ordinary rests up to this bar and stops at the first run or at the first rest of
    // a later bar.
    int32_t k = 0;
    while (k < count && stored[k].beam == 0 && stored[k].bar <= firstBar) ++k;
    if (k < count && stored[k].beam != 0) {
        // Joining a run adds no part: the run keeps its earliest bar and counts one more. A run at
        // bar 5 counting 2 that is joined by bar 6 stays at bar 5 and counts 3; joined by bar 4 it
        // moves to bar 4.
        stored[k].bar = std::min(stored[k].bar, parts.parts[parts.count - 1].bar);
        stored[k].beam += 1;
        return true;
    }
    record->notationPartCount =
        InsertPartsDeep(stored, count, kNotationPartCapacity, k, parts.parts, parts.count);
    // With a full array and k at its end, the new part was dropped and there is nothing to mark.
    // Otherwise the nonzero beam makes the part a run that later open rests can join.
    if (k < record->notationPartCount) stored[k].beam += 1;
    return true;
}

void IRest::toText(std::string& out) const {
    static const char* const kDurations[8] = {"%128%", "%064%", "%032%", "%016%",
                                              "%008%", "%004%", "%002%", "%001%"};
    out.clear();
    for (uint32_t i = 0; i < parts.count; ++i) {
        const NotationPart& part = parts.parts[i];
        if (part.duration < 8) {
            out += kDurations[part.duration];
        } else {
            // A code outside the table is printed as a number between markers, so damaged parts
            // stay visible in the text and the table is not read out of bounds.
            out += "%??";
            AppendNumber(out, part.duration);
            out += "??#";
        }
    }
    out += " <";
    AppendNumber(out, span_.start);
    out += ",";
    AppendNumber(out, span_.length);
    out += ">  ";
}

// ---------------------------------------------------------------------------
// Stored parts of a bar

std::vector<BarItem> GatherBarItems(uint32_t bar) {
    std::vector<BarItem> items;
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes) return items;
    for (uint32_t n = 0; n < list->count; ++n) {
        const NoteRecord& note = list->notes[n];
        if (!IsNoteShown(&note, -1, -1)) continue;
        // A count of -1 passes through min unchanged and the loop simply does not run; the upper
        // limit guards against counts beyond the capacity.
        const int32_t rests = std::min(note.notationPartCount, kNotationPartCapacity);
        for (int32_t k = 0; k < rests; ++k)
            if (note.notationParts[k].bar == bar)
                items.push_back({&note, 0, 0, note.notationParts[k], bar, n, 0});
        // The link flags come from the position in the note's whole list, not within this bar: the
        // middle one of three parts gets both flags even if it is the only one in the bar. The
        // items point into the note list and share its extra blocks, so they must be used before
        // the notes change and must not be freed.
        const int32_t values = std::min(note.rhythmPartCount, kRhythmPartCapacity);
        for (int32_t k = 0; k < values; ++k)
            if (note.rhythmParts[k].bar == bar)
                items.push_back({&note, k > 0 ? 1u : 0u, k < values - 1 ? 1u : 0u,
                                 note.rhythmParts[k], bar, n, 1});
    }
    return items;
}
