/*
 * Turns the chosen staves of the score into new tracks of notes and rests, while all of them fill
 * one shared table of bar line codes. ScoreToTracks checks the request, adds a track for each
 * usable staff and runs a StaffConverter, which walks the staff's byte stream and keeps a tick
 * position for each voice. Signatures and other non-note elements are kept as raw bytes with a
 * page place, either pending until the next note or rest takes them or added to the part placed
 * last. Gaps are filled with rests, so that voices meet at events and bar ends. Running out of
 * memory or bars undoes the whole conversion.
 */
#include "scorebuild/rescore/score_to_tracks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "model/globals.h"
#include "model/tracks.h"
#include "render/render.h"
#include "score/edit/page_fit.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "score/tables/key_tables.h"
#include "score/voices.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/values/note_values.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

namespace to_tracks {

// Pending item places beyond this are dropped (their bytes are still carried).
constexpr size_t kPendingPlaceLimit = 256;
// Set on an item place value that holds a tick: tick 480 is stored as 0x400001E0. Signatures set
// bit 29 as well, so the same tick reads 0x600001E0 and the two can be told apart.
constexpr uint32_t kTickValueBit = 1u << 30;
constexpr uint32_t kSignatureValueBits = (1u << 29) | (1u << 30);
constexpr uint32_t kGraceNoteFlag = 0x10000;
constexpr int32_t kNoValue = -1;

// Thrown when the score holds more bars than the bar tables; the conversion
// is undone.
struct TooManyBars {};

// A tuplet open in one voice. Lengths are scaled by numerator / denominator, while remaining
// counts the written, unscaled ticks still to come and endTick is the position where the last
// value must land.
struct TupletCounter {
    int32_t numerator = 1;
    int32_t denominator = 1;
    int32_t unitCode = 0;
    int32_t remaining = 0;
    int32_t endTick = 0;  // 0: no tuplet open
    bool start = false;
};

// The defaults describe a value outside any tuplet, which is what fill rests and grace notes get.
struct TupletFields {
    uint8_t normal = 1;
    uint8_t actual = 1;
    uint8_t kind = 1;  // 0 first, 1 inside (or none), 2 last
    uint8_t unit = 0;
};

// The tuplet fields of the value placed now; a tuplet whose ticks are all
// used ends with it.
TupletFields TakeTuplet(TupletCounter* counter) {
    // Call this after Advance has taken the value off remaining, otherwise the last value wouldn't
    // be seen as the last.
    TupletFields fields;
    fields.normal = static_cast<uint8_t>(std::clamp(counter->numerator, 0, 255));
    // The lower limit of 1 keeps a zero out of the stored ratio.
    fields.actual = static_cast<uint8_t>(std::clamp(counter->denominator, 1, 255));
    fields.unit = static_cast<uint8_t>(counter->unitCode);
    // The end is tested before the start, so a tuplet with a single value is marked as last. The
    // reset also clears the start flag and endTick, which closes the tuplet.
    if (counter->endTick != 0 && counter->remaining <= 0) {
        fields.kind = 2;
        *counter = TupletCounter{};
    } else if (counter->start) {
        fields.kind = 0;
        counter->start = false;
    }
    return fields;
}

// The part's buffer comes from realloc and grows by each call. Pointer and count change only once
// the memory is there, so a failure leaves the part as it was.
void AppendBytes(NotationPart* part, const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    const size_t old = part->extraByteCount;
    auto* grown = static_cast<uint8_t*>(std::realloc(part->extraBytes, old + size));
    if (!grown) throw std::bad_alloc();
    std::memcpy(grown + old, bytes, size);
    part->extraBytes = grown;
    part->extraByteCount = static_cast<uint32_t>(old + size);
}

// Works like AppendBytes, but counts records instead of bytes.
void AppendPlaces(NotationPart* part, const NotationExtraRecord* places, size_t count) {
    if (count == 0) return;
    const size_t old = part->extraRecordCount;
    auto* grown = static_cast<NotationExtraRecord*>(
        std::realloc(part->extraRecords, sizeof(NotationExtraRecord) * (old + count)));
    if (!grown) throw std::bad_alloc();
    std::memcpy(grown + old, places, sizeof(NotationExtraRecord) * count);
    part->extraRecords = grown;
    part->extraRecordCount = static_cast<uint32_t>(old + count);
}

// An element's box on its page, found says whether it has one.
struct FoundPlace {
    ElementPlace box{};
    bool found = false;
};

// MakeItemPlace: slurs and ties keep the order of their place record (it
// tells which way they bend); everything else is put in order.
NotationExtraRecord MakeItemPlace(const FoundPlace& place, int32_t value, bool order) {
    // An element without a box still gets a record: its coordinates stay 0 and only the value is
    // filled in.
    NotationExtraRecord record{};
    if (place.found) {
        int32_t top = place.box.y1, bottom = place.box.y2;
        if (order && top > bottom) std::swap(top, bottom);
        record.values[kItemPlaceLeft] = static_cast<uint32_t>(place.box.x1);
        record.values[kItemPlaceRight] = static_cast<uint32_t>(place.box.x2);
        record.values[kItemPlaceTop] = static_cast<uint32_t>(top);
        record.values[kItemPlaceBottom] = static_cast<uint32_t>(bottom);
        record.values[5] = static_cast<uint32_t>(place.box.x1);
    }
    record.values[kItemPlaceValue] = static_cast<uint32_t>(value);
    return record;
}

// The element places of every page, by slot and offset, each loaded from its
// own page's data.
class PlaceFinder {
public:
    explicit PlaceFinder(PageLayout* layout) : layout_(layout) {}

    // Finds the page first, because the index holds one page at a time. Lookups that follow the
    // stream mostly stay on the loaded page and cost one hash lookup.
    FoundPlace find(int32_t slot, int32_t offset) {
        const int32_t page = PageHolding(slot, offset);
        if (page < 1) return {};
        if (page != loadedPage_) load(page, slot);
        const auto at = index_.find(Key(slot, offset));
        if (at == index_.end()) return {};
        return FoundPlace{layout_->elementPlaces[at->second], true};
    }

private:
    // The slot takes the high half and the offset the low half. The cast to unsigned keeps a
    // negative offset from spreading its sign bits over the slot.
    static int64_t Key(int32_t slot, int32_t offset) {
        return static_cast<int64_t>(slot) << 32 | static_cast<uint32_t>(offset);
    }
    // Gives the last page whose start for this slot isn't past the offset, or 0 if there is none.
    // With starts 0, 400 and 900, offset 500 lies on page 2. The loop stops at the first later
    // start, so it relies on starts that don't decrease; where two pages share a start, the later
    // one wins.
    static int32_t PageHolding(int32_t slot, int32_t offset) {
        if (slot < 0 || slot >= kStreamSlots) return 0;
        const int32_t pages = std::min(g_pageCount, static_cast<int32_t>(kMaxPages));
        int32_t page = 0;
        for (int32_t p = 1; p <= pages && g_pageStartTable[p - 1][slot] <= offset; ++p) page = p;
        return page;
    }
    void load(int32_t page, int32_t slot) {
        // Noted before the page is selected, so a page that can't be loaded is tried once and not
        // again for each of its elements.
        loadedPage_ = page;
        index_.clear();
        SelectPageForReader(page, slot, -1, layout_);
        // If the global layout didn't reach the wanted page, the index stays empty and lookups
        // find nothing, rather than boxes of another page.
        if (layout_ == &g_pageLayout && g_currentPage != page) return;
        // Object i and place i belong together, so the walk stops at the shorter of the two
        // tables.
        const int32_t count = std::min<int32_t>(
            std::min<int32_t>(g_objectCount, layout_->elementPlaceCount), kMaxElementPlaces);
        // emplace keeps the first entry when two objects share a slot and offset.
        for (int32_t i = 0; i < count; ++i)
            index_.emplace(Key(g_objectTable[i].slot, g_objectTable[i].offset), i);
    }

    PageLayout* layout_;
    // No page has number -1, so the first lookup loads one.
    int32_t loadedPage_ = -1;
    std::unordered_map<int64_t, int32_t> index_;
};

// What the staves share: the time signature carries over from one staff to
// the next, and the bar codes are filled by all.
struct Shared {
    // The caller's table: an entry is 0 while unset, otherwise the character '0' plus the bar line
    // code.
    int32_t* barlineCodes = nullptr;
    // Index of the bar being filled. It goes back to 0 for each staff, so the count handed to the
    // caller is that of the staff converted last.
    int32_t barCounter = 0;
    int32_t timeNumerator = 0;
    int32_t timeCode = 5;
    // Ticks in a bar; 0 until a time signature has been read.
    int32_t barLength = 0;
    int32_t dpi = 300;
    PlaceFinder* places = nullptr;
};

// Where the part placed last lies (its note may move when the list grows).
struct PartRef {
    // -1 until a first part is placed; carry must not be called before then.
    int32_t note = -1;
    bool rest = false;
    int32_t index = 0;
};

// Converts one staff and is used once. Voices that aren't ticked put nothing in the track, but
// their positions are still advanced, since the ticked voices are lined up with them.
class StaffConverter {
public:
    StaffConverter(Shared* shared, int32_t track, int32_t slot, uint8_t voices)
        : s_(*shared), track_(track), slot_(slot), ticked_(voices & 15) {
        // Ticked voices are renumbered without gaps. With bits 1 and 3 set, the map becomes -1, 0,
        // -1, 1 and firstTicked_ is 1.
        int32_t mapped = 0;
        for (int32_t v = 0; v < kVoicesPerHalf; ++v) {
            voiceMap_[v] = (ticked_ >> v & 1) ? mapped++ : -1;
            if (firstTicked_ < 0 && voiceMap_[v] >= 0) firstTicked_ = v;
        }
        const uint8_t* stream = g_staffStreams[slot];
        const int32_t length = std::max(0, g_staffStreamLengths[slot]);
        // The walk reads its own copy, so the bytes and offsets stay valid whatever the calls on
        // the way do to the global stream.
        if (stream && length > 0) stream_.assign(stream, stream + length);
    }

    void convert() {
        // Each staff counts from bar 0 again and so meets the codes that earlier staves wrote for
        // the same bars.
        s_.barCounter = 0;
        ResetLatestVoicePosition();
        const int32_t length = static_cast<int32_t>(stream_.size());
        for (int32_t offset = 0; offset < length;) {
            const int32_t size =
                ScoreElementLengthIn(stream_.data(), length, offset, g_scoreFormatVersion);
            // A size of 0 or less would never move the offset on, so the walk ends there and keeps
            // what was placed.
            if (size <= 0) break;
            element(stream_.data() + offset, size, offset);
            offset += size;
        }
    }

private:
    // Fetched anew for each use, because adding a note may move the notes.
    NoteList& list() { return g_tracks[track_].noteLists[0]; }
    // The mask keeps the index inside the four entries of voiceMap_.
    bool ticked(int32_t voice) const { return voiceMap_[voice & 3] >= 0; }

    NotationPart& partAt(const PartRef& ref) {
        NoteRecord& note = list().notes[ref.note];
        return ref.rest ? note.notationParts[ref.index] : note.rhythmParts[ref.index];
    }

    // AddVoiceNote: with reuse, the voice's last note when it holds only
    // rests, has room for another and no note with a value follows it.
    int32_t AddVoiceNote(int32_t voice, bool reuse) {
        // voice is the renumbered voice from voiceMap_, not the score's own number.
        NoteList& notes = list();
        if (reuse) {
            for (int32_t n = static_cast<int32_t>(notes.count) - 1; n >= 0; --n) {
                const NoteRecord& note = notes.notes[n];
                // Rest-only notes of other voices are stepped over, so two voices that rest in
                // turn each keep collecting in their own note.
                if (note.voice == voice) {
                    if (note.rhythmPartCount == 0 && note.notationPartCount >= 0 &&
                        note.notationPartCount < kNotationPartCapacity)
                        return n;
                    break;
                }
                // A note with a value ends the search: a rest added to an earlier note would come
                // before it in the list.
                if (note.rhythmPartCount != 0) break;
            }
        }
        if (!MVAddNote(static_cast<uint32_t>(track_), 0)) throw std::bad_alloc();
        const int32_t index = static_cast<int32_t>(list().count) - 1;
        // Taken only after MVAddNote, since the list may have moved.
        NoteRecord& note = list().notes[index];
        note.rhythmParts[0] = NotationPart{};
        note.notationParts[0] = NotationPart{};
        note.rhythmPartCount = 0;
        note.notationPartCount = 0;
        note.rhythmState = 0;
        note.chordCount = 1;
        // -1 means the note belongs to no chord; chord() overwrites it when there is more than one
        // head.
        note.chordLink = -1.0f;
        note.listIndex = 0;
        note.voice = static_cast<uint8_t>(voice);
        return index;
    }

    // Must run before the value's own bytes are appended, so that the part holds its elements in
    // stream order. Both lists are emptied, so only the first part placed afterwards gets them.
    void movePendingInto(NotationPart* part) {
        AppendBytes(part, pendingBytes_.data(), pendingBytes_.size());
        AppendPlaces(part, pendingPlaces_.data(), pendingPlaces_.size());
        pendingBytes_.clear();
        pendingPlaces_.clear();
    }

    // The bytes must be copied whole, since later readers walk them as elements; past the limit
    // only the place record is left out.
    void pend(const uint8_t* element, int32_t size, const NotationExtraRecord& place) {
        pendingBytes_.insert(pendingBytes_.end(), element, element + size);
        if (pendingPlaces_.size() < kPendingPlaceLimit) pendingPlaces_.push_back(place);
    }

    // Adds an element to the part placed last. The caller checks that last_.note isn't negative.
    void carry(const uint8_t* element, int32_t size, const NotationExtraRecord& place) {
        NotationPart& part = partAt(last_);
        AppendBytes(&part, element, static_cast<size_t>(size));
        AppendPlaces(&part, &place, 1);
    }

    // AddRestPart: a rest as a notation part of the voice's rest-holding
    // note.  value (two bytes) is the score's own rest element.
    void AddRestPart(int32_t voice, int32_t code, int32_t dots, uint32_t run, int32_t bar,
                     const TupletFields& tuplet, uint32_t stem, uint8_t hidden,
                     const uint8_t* value, const NotationExtraRecord& place) {
        // The voice must be ticked, otherwise the map gives -1. AddVoiceNote returns a note with a
        // free notation part, so the index below stays within the capacity.
        const int32_t mapped = voiceMap_[voice];
        const int32_t n = AddVoiceNote(mapped, true);
        NoteRecord& note = list().notes[n];
        note.chordLink = -1.0f;
        note.rhythmPartCount = 0;
        const int32_t index = note.notationPartCount;
        NotationPart& part = note.notationParts[index];
        part = NotationPart{};
        part.duration = static_cast<uint8_t>(code);
        part.dots = static_cast<uint8_t>(dots);
        // For rests, beam holds the number of whole bars rested: 0 for an ordinary rest, 1 for a
        // bar rest, more for a multi-bar rest.
        part.beam = run;
        part.bar = static_cast<uint32_t>(std::max(bar, 0));
        part.tupletNormal = tuplet.normal;
        part.tupletActual = tuplet.actual;
        part.tupletPosition = tuplet.kind;
        part.tupletUnit = tuplet.unit;
        part.stem = stem;
        part.flag = hidden;
        note.notationPartCount = index + 1;
        // Pending elements come first, then the rest's own two bytes, as they stood in the stream.
        movePendingInto(&part);
        if (value) {
            AppendBytes(&part, value, 2);
            AppendPlaces(&part, &place, 1);
        }
        // Items that follow in the stream are carried by this rest from now on.
        last_ = PartRef{n, true, index};
    }

    // A rest that fills a voice: no tuplet, no element of its own (and so
    // no item place).
    void AddFillRest(int32_t voice, int32_t code, int32_t dots, uint32_t run, int32_t bar,
                     uint32_t stem, uint8_t hidden) {
        AddRestPart(voice, code, dots, run, bar, TupletFields{}, stem, hidden, nullptr, {});
    }

    // FillVoicesWithRests: each marked voice is brought to its target with
    // standard rest values; a voice empty for the whole bar gets a bar rest.
    void FillVoicesWithRests(const bool marked[4], const int32_t targets[4], int32_t barRests,
                             uint8_t hidden, bool zeroLength, int32_t bar) {
        // Stays true only if each ticked voice is marked and has something to fill. Only then does
        // the first ticked voice get a stem value different from the others.
        bool allBehind = true;
        for (int32_t v = 0; v < kVoicesPerHalf; ++v) {
            if (!ticked(v)) continue;
            // A voice already at its target still counts as behind while elements are pending,
            // since a rest is needed to take them.
            const bool behind =
                position_[v] < targets[v] || (position_[v] == targets[v] && !pendingBytes_.empty());
            if (!marked[v] || !behind) allBehind = false;
        }
        for (int32_t v = 0; v < kVoicesPerHalf; ++v) {
            if (!marked[v]) continue;
            const bool first = allBehind && v == firstTicked_;
            const int32_t target = targets[v];
            // A voice still at 0 whose target is the full bar gets one rest of code 7 whatever the
            // bar's length, with the number of bars in its run. With a bar of 768 ticks that is
            // one part, not a split of 768.
            if (position_[v] == 0 && target == s_.barLength && s_.barLength > 0) {
                if (ticked(v))
                    AddFillRest(v, 7, 0, static_cast<uint32_t>(std::max(barRests, 1)), bar,
                                first ? 2 : 1, 0);
                // Unticked voices move too, though nothing is placed for them. The loop below then
                // has nothing left to do for this voice, as the rest has taken the pending
                // elements.
                position_[v] = s_.barLength;
            }
            bool zero = zeroLength;
            // Runs while there is a gap, or once more at the bar's end when a ticked voice must
            // still take pending elements.
            while (position_[v] < target || (ticked(v) && position_[v] == target &&
                                             target == s_.barLength && !pendingBytes_.empty())) {
                NotationPart value{};
                const int32_t gap = target - position_[v];
                uint32_t ticks = 0;
                if (gap > 0) {
                    ticks = SplitIntoStandardValue(&value, static_cast<uint32_t>(position_[v]),
                                                   static_cast<uint32_t>(gap), s_.timeNumerator,
                                                   s_.timeCode);
                } else {
                    // There is no gap to fill, so a value for 8 ticks is asked for only to get a
                    // duration. ticks stays 0, so the position doesn't run past the bar.
                    SplitIntoStandardValue(&value, static_cast<uint32_t>(position_[v]), 8,
                                           s_.timeNumerator, s_.timeCode);
                    zero = false;
                }
                if (ticked(v)) {
                    const uint32_t stem = !first ? 1 : !zero ? 2 : (v == 0 ? 0 : 1);
                    AddFillRest(v, value.duration, value.dots, 0, bar, stem, hidden);
                }
                // Ends the extra rest after one round, and also stops the loop if a gap yields no
                // value, which would otherwise repeat forever.
                if (ticks == 0) break;
                position_[v] += static_cast<int32_t>(ticks);
            }
        }
    }

    // SyncVoicesToEvent: the voices of the event that starts here wait for
    // it with rests, so that all start together.
    void SyncVoicesToEvent(int32_t offset) {
        // Looks ahead from the event's first element without placing anything, noting which voices
        // take part and how long their values are.
        int32_t noteLengths[4] = {}, restLengths[4] = {};
        bool marked[4] = {};
        bool first = true;
        const int32_t length = static_cast<int32_t>(stream_.size());
        for (int32_t at = offset; at < length;) {
            const int32_t size =
                ScoreElementLengthIn(stream_.data(), length, at, g_scoreFormatVersion);
            if (size <= 0) break;
            const uint8_t* e = stream_.data() + at;
            const int kind = e[0] & 7;
            if (kind == kElementMark) break;
            if (kind == kElementChord) {
                // A set low bit joins the chord to the event already begun; a clear one opens the
                // next event and ends the look-ahead. Rests use the top bit of their first byte
                // for the same purpose.
                if (!first && !(e[1] & 1)) break;
                const int v = ChordVoice(e);
                noteLengths[v] = DurationTicks(ChordDurationCode(e) & 15, ChordDots(e));
                marked[v] = true;
                first = false;
            } else if (kind == kElementRest) {
                const int v = e[1] >> 6;
                if (IsMultiBarRest(e)) {
                    // A multi-bar rest counts as a single full bar here and ends the look-ahead.
                    restLengths[v] = s_.barLength;
                    marked[v] = true;
                    break;
                }
                if (!first && !(e[0] & 0x80)) break;
                restLengths[v] = RestTicks(e);
                marked[v] = true;
                first = false;
            }
            at += size;
        }
        int32_t targets[4];
        // LatestVoicePosition works on a copy, so position_ changes only as rests are really
        // filled in.
        std::copy(std::begin(position_), std::end(position_), targets);
        LatestVoicePosition(targets, noteLengths, restLengths, nullptr);
        FillVoicesWithRests(marked, targets, 1, 0, false, s_.barCounter);
    }

    // An undotted rest of code 7 stands for the whole bar only where the bar has 1024 ticks; in
    // other metres it is measured as an ordinary value.
    bool WholeBarRest(const uint8_t* e) const {
        return ((e[0] >> 4) & 7) == 7 && (e[1] & 3) == 0 && s_.barLength == 1024;
    }
    int32_t RestTicks(const uint8_t* e) const {
        if (WholeBarRest(e)) return s_.barLength;
        return DurationTicks((e[0] >> 4) & 7, e[1] & 3);
    }

    // The voice's position after a value of length ticks (scaled inside a
    // tuplet, whose last value ends it exactly).
    void Advance(int32_t voice, int32_t length) {
        // Three values of 128 ticks in the time of 256 have the ratio 2 / 3: the first two go to
        // 85 and 170, and a third step would reach only 255. As the third equals what remains, it
        // goes straight to endTick, 256.
        TupletCounter& counter = tuplets_[voice];
        int32_t next;
        if (counter.endTick != 0 && counter.remaining == length)
            next = counter.endTick;
        else
            next = position_[voice] +
                   static_cast<int32_t>(static_cast<int64_t>(length) * counter.numerator /
                                        std::max(counter.denominator, 1));
        // Lowered only after the test above, which needs the ticks left before this value.
        if (counter.endTick != 0) counter.remaining -= length;
        position_[voice] = next;
        // The value that crosses the bar's end is itself marked, as are later ones until a mark
        // clears the flag.
        if (next > s_.barLength) overflow_ = true;
    }

    // Called for unticked voices as well, before chord() and rest() leave early, so that items and
    // signatures refer to the real last value.
    void placed(int32_t voice, int32_t start) {
        noteSinceMark_ = true;
        afterSystemBreak_ = false;
        lastVoice_ = voice;
        lastStart_ = start;
    }

    // A signature at the start of a bar has no tick and gives -1; at tick 512 the value is
    // 0x60000200.
    int32_t SignatureValue() const {
        const int32_t tick = position_[lastVoice_];
        return tick == 0 ? kNoValue
                         : static_cast<int32_t>(static_cast<uint32_t>(tick) | kSignatureValueBits);
    }

    void WriteBarCode(int32_t code) {
        // Checked before the entry is touched, so the counter never writes past the limit.
        if (s_.barCounter >= static_cast<int32_t>(kMaxScoreBars)) throw TooManyBars{};
        int32_t& entry = s_.barlineCodes[s_.barCounter];
        // A plain '0' may be replaced by a later staff, any other code stays. If one staff writes
        // 0 and the next 3, the entry becomes '3', and a third staff with 0 leaves it so.
        if (entry == 0 || entry == '0') entry = '0' + code;
    }

    // A start repeat that opens a system ends the bar before it.
    bool MergeStartRepeat(bool barlineInSystem, bool noteSinceMark) {
        // Applies only before any bar line or note of the system, and only when an earlier bar
        // exists.
        if (barlineInSystem || noteSinceMark || s_.barCounter <= 0) return false;
        // Stepping back is undone by the caller, which counts the bar again. With the counter at 5
        // and '3' held in entry 4, the entry becomes '4', WriteBarCode then leaves it alone, and
        // the counter returns to 5.
        --s_.barCounter;
        int32_t& entry = s_.barlineCodes[s_.barCounter];
        const int32_t held = entry;
        entry = (held == '3' || held == '4') ? '4' : '2';
        return true;
    }

    void element(const uint8_t* e, int32_t size, int32_t offset) {
        // The low three bits of the first byte give the kind; kinds not listed place nothing.
        switch (e[0] & 7) {
            case kElementMark:
                mark(e, offset);
                break;
            case kElementClef: {
                const int32_t type = (e[0] >> 3) & 15, octave = e[1] & 7;
                // A clef that repeats the one in force is dropped, so restating it on a new system
                // adds no element.
                if (type == clefType_ && octave == clefOctave_) break;
                clefType_ = type;
                clefOctave_ = octave;
                signature(e, size, offset);
                break;
            }
            case kElementKeySignature: {
                if (e[0] & 0x80) break;
                const int32_t count = (e[0] >> 4) & 7, sharps = (e[0] >> 3) & 1;
                if (count == keyCount_ && sharps == keySharps_) break;
                keyCount_ = count;
                keySharps_ = sharps;
                signature(e, size, offset);
                break;
            }
            case kElementTimeSignature: {
                if (e[1] & 0x80) break;
                const int32_t numerator = e[0] >> 3, code = e[1] & 7;
                const bool changed = numerator != s_.timeNumerator || code != s_.timeCode;
                // A pickup's implied time signature measures its own bar
                // only; the metre in force comes back after it.
                if ((e[1] & 0x08) && !resumeTime_.active)
                    resumeTime_ = ResumeTime{true, s_.timeNumerator, s_.timeCode, s_.barLength};
                else if (!(e[1] & 0x08))
                    resumeTime_ = ResumeTime{};
                // Written only after the metre in force has been saved above; the other way round,
                // the pickup's own metre would come back. A second implied signature keeps the
                // metre saved first.
                s_.timeNumerator = numerator;
                s_.timeCode = code;
                s_.barLength = BarTicks(numerator, code);
                // The metre carries over from the staff before, so a staff opening with the same
                // one would count as unchanged; firstTime_ makes each staff record its first
                // signature all the same.
                if (firstTime_ || changed)
                    pend(e, size, MakeItemPlace(place(offset), SignatureValue(), true));
                firstTime_ = false;
                break;
            }
            case kElementChord:
                chord(e, offset);
                break;
            case kElementRest:
                rest(e, offset);
                break;
            case kElementSymbol:
                symbol(e, size, offset);
                break;
            case kElementItem:
                item(e, size, offset);
                break;
        }
    }

    FoundPlace place(int32_t offset) { return s_.places->find(slot_, offset); }

    void signature(const uint8_t* e, int32_t size, int32_t offset) {
        const NotationExtraRecord where = MakeItemPlace(place(offset), SignatureValue(), true);
        // Right after borrowed bars, the signature goes with the rest that stands for them.
        // Otherwise it waits for the next value.
        if (afterSystemBreak_ && last_.note >= 0)
            carry(e, size, where);
        else
            pend(e, size, where);
    }

    void mark(const uint8_t* e, int32_t offset) {
        const int32_t code = e[0] >> 3;
        // Must come first, so that the bars of a system without bar lines are counted before this
        // mark is handled.
        if (e[0] == kMarkEndOfSystem && !barlineInSystem_) BorrowSystemBarlines(offset);
        if (code <= 15) {
            bool merged = false;
            // Merging moves barCounter back, so it has to happen before the code is written.
            if (code == 2) merged = MergeStartRepeat(barlineInSystem_, noteSinceMark_);
            if (code <= 9) WriteBarCode(code);
            // Code 9 writes its bar code and counts a bar, but fills no voices.
            if (code != 9) {
                // Elements still pending here have no later value in this bar to take them. Each
                // ticked voice gets a short rest, and the first of them takes the elements.
                // Positions aren't moved.
                if (!pendingBytes_.empty()) {
                    NotationPart value{};
                    SplitIntoStandardValue(&value, 0, 8, s_.timeNumerator, s_.timeCode);
                    for (int32_t v = 0; v < kVoicesPerHalf; ++v)
                        if (ticked(v))
                            AddFillRest(v, value.duration, value.dots, 0, s_.barCounter, 1,
                                        overflow_ ? 1 : 0);
                }
                // A merged start repeat closes no new bar: the bar before it was filled at its own
                // mark.
                if (!merged) {
                    bool marked[4];
                    int32_t targets[4];
                    for (int32_t v = 0; v < kVoicesPerHalf; ++v) {
                        marked[v] = ticked(v);
                        targets[v] = s_.barLength;
                    }
                    // After a multi-bar rest in one voice, the empty voices rest through the same
                    // bars. rest() has already moved the counter on, so the start is worked back:
                    // a rest of 4 bars from bar 6 leaves the counter at 9, and 9 - 3 = 6.
                    const int32_t run = std::max(lastRestRun_, 1);
                    FillVoicesWithRests(marked, targets, run, 0, true,
                                        s_.barCounter - (run > 1 ? run - 1 : 0));
                }
            }
        }
        // Positions count from the last mark, whatever its code, so this must follow the filling
        // above.
        std::fill(std::begin(position_), std::end(position_), 0);
        noteSinceMark_ = false;
        lastRestRun_ = 0;
        if (code <= 8 || (code >= 10 && code <= 15)) overflow_ = false;
        if (code <= 9) {
            ++s_.barCounter;
            barlineInSystem_ = true;
            // Restored only now, since the pickup bar had to be filled with its own length.
            if (resumeTime_.active) {
                s_.timeNumerator = resumeTime_.numerator;
                s_.timeCode = resumeTime_.code;
                s_.barLength = resumeTime_.barLength;
                resumeTime_ = ResumeTime{};
            }
        } else {
            barlineInSystem_ = false;
        }
    }

    // A system of this staff without a bar line (its staff half was hidden
    // there) takes its bars from the same system of another staff, and each
    // ticked voice rests through them.
    void BorrowSystemBarlines(int32_t offset) {
        // If no matching system is found, nothing is placed and the mark is handled as usual.
        int32_t otherSlot = -1, otherOffset = -1;
        if (!FindSystemInOtherStaff(nullptr, slot_, offset, &otherSlot, &otherOffset, nullptr,
                                    nullptr, nullptr) ||
            otherSlot < 1 || otherSlot >= kStreamSlots)
            return;
        const uint8_t* other = g_staffStreams[otherSlot];
        const int32_t length = g_staffStreamLengths[otherSlot];
        // Counts the bars this system adds, which gives both the run of the rests and their first
        // bar.
        int32_t bars = 0;
        bool barline = false, noteSince = false;
        for (int32_t at = std::max(otherOffset, 0); other && at < length;) {
            const int32_t size = ScoreElementLengthIn(other, length, at, g_scoreFormatVersion);
            if (size <= 0) break;
            const uint8_t* e = other + at;
            at += size;
            const int kind = e[0] & 7;
            if (kind == kElementChord || kind == kElementRest) noteSince = true;
            if (kind != kElementMark) continue;
            if (e[0] == kMarkEndOfSystem) break;
            const int32_t code = e[0] >> 3;
            if (code > 15) continue;
            // The merge steps barCounter back and the code below counts it again, so bars is
            // lowered to match. A system holding nothing but a start repeat ends with 0 bars and
            // gets no rests.
            if (code == 2 && MergeStartRepeat(barline, noteSince)) --bars;
            noteSince = false;
            if (code <= 9) {
                WriteBarCode(code);
                ++s_.barCounter;
                ++bars;
                barline = true;
            } else {
                barline = false;
            }
        }
        if (bars <= 0) return;
        for (int32_t v = 0; v < kVoicesPerHalf; ++v) {
            if (!ticked(v)) continue;
            // One rest covers all borrowed bars: with 4 bars and the counter at 12, it starts at
            // bar 8.
            AddFillRest(v, 7, 0, static_cast<uint32_t>(bars), s_.barCounter - bars,
                        v == firstTicked_ ? 2 : 1, 0);
        }
        // Lets signature() attach the clef or key that follows to these rests; the next value
        // placed clears it.
        afterSystemBreak_ = true;
    }

    void chord(const uint8_t* e, int32_t offset) {
        const int32_t heads = ChordHeadCount(e);
        if (heads == 0) return;
        const int32_t voice = ChordVoice(e);
        const int32_t code = ChordDurationCode(e) & 15;
        const int32_t dots = ChordDots(e);
        const bool grace = (e[4] & 4) != 0;
        const FoundPlace where = place(offset);
        // Only the chord that opens an event lines the voices up. The start is read afterwards,
        // because the filling may move the position.
        if (!(e[1] & 1)) SyncVoicesToEvent(offset);
        const int32_t start = position_[voice];
        TupletFields tuplet;
        // A grace note takes no time and uses up nothing of an open tuplet.
        if (!grace) {
            Advance(voice, DurationTicks(code, dots));
            tuplet = TakeTuplet(&tuplets_[voice]);
        }
        placed(voice, start);
        // Time and last position are already noted, so leaving here only keeps the voice out of
        // the track.
        if (!ticked(voice)) return;

        int32_t first = -1;
        for (int32_t i = 0; i < heads; ++i) {
            // Each head becomes a note of its own, never one that already holds rests.
            const int32_t n = AddVoiceNote(voiceMap_[voice], false);
            if (i == 0) {
                first = n;
            } else {
                // All heads link to the index of the first: three heads added from note 10 on are
                // notes 10, 11 and 12, each linked to 10. A single head keeps -1.
                list().notes[first].chordLink = static_cast<float>(first);
                list().notes[n].chordLink = static_cast<float>(first);
                // -1 marks a further head of a chord, and AddVoiceNote won't put rests into such a
                // note.
                list().notes[n].notationPartCount = -1;
            }
            NoteRecord& note = list().notes[n];
            if (grace) note.rhythmState |= kGraceNoteFlag;
            NotationPart& part = note.rhythmParts[0];
            part = NotationPart{};
            part.duration = static_cast<uint8_t>(code);
            part.dots = static_cast<uint8_t>(dots);
            part.bar = static_cast<uint32_t>(s_.barCounter);
            part.flag = overflow_ ? 1 : 0;
            part.tupletNormal = tuplet.normal;
            part.tupletActual = tuplet.actual;
            part.tupletPosition = tuplet.kind;
            part.tupletUnit = tuplet.unit;
            part.stem = (e[4] & 0x20) ? 1 : 0;
            note.rhythmPartCount = 1;
            note.chordCount = 1;
            if (i == 0) {
                movePendingInto(&part);
                // The copy holds the first head only: its head count says
                // so, or the carried walk would read the next element as
                // heads.
                uint8_t own[6];
                // Five bytes of header and the first head.
                std::memcpy(own, e, 6);
                own[0] = static_cast<uint8_t>((own[0] & 7) | 1 << 3);
                AppendBytes(&part, own, 6);
                const NotationExtraRecord at = MakeItemPlace(where, start, true);
                AppendPlaces(&part, &at, 1);
            } else {
                // Further heads keep just their own byte; heads follow the five header bytes one
                // after another.
                AppendBytes(&part, e + 5 + i, 1);
            }
        }
        // Items after the chord are carried by its first head.
        last_ = PartRef{first, false, 0};
    }

    void rest(const uint8_t* e, int32_t offset) {
        const int32_t voice = e[1] >> 6;
        const bool multi = IsMultiBarRest(e);
        const bool wholeBar = !multi && WholeBarRest(e);
        const FoundPlace where = place(offset);
        int32_t bars = 1;
        uint32_t run = 0;
        // Kept before the loop below moves the counter, since the rest begins in this bar.
        int32_t startBar = s_.barCounter;
        int32_t length = 0;
        if (multi) {
            bars = std::max(MultiBarRestCount(e), 1);
            // Writes one code fewer than the bars rested: the mark that ends the rest writes and
            // counts the last one.
            for (int32_t b = 1; b < bars; ++b) {
                WriteBarCode(0);
                ++s_.barCounter;
            }
            run = static_cast<uint32_t>(bars);
            // The position advances by one bar only, because the next mark sets it back to 0.
            length = s_.barLength;
        } else {
            if (wholeBar) run = 1;
            length = RestTicks(e);
            // Rests joined to an event already begun were lined up with it; a rest for the whole
            // bar isn't lined up at all.
            if (!(e[0] & 0x80) && !wholeBar) SyncVoicesToEvent(offset);
        }
        const int32_t start = position_[voice];
        Advance(voice, length);
        const TupletFields tuplet = TakeTuplet(&tuplets_[voice]);
        placed(voice, start);
        // Read by the next mark to let empty voices rest just as long; an ordinary rest sets it to
        // 0.
        lastRestRun_ = static_cast<int32_t>(run);
        if (!ticked(voice)) return;
        const int32_t code = multi ? 7 : (e[0] >> 4) & 7;
        const int32_t dots = multi ? 0 : e[1] & 3;
        const uint32_t stem = (e[1] & 0x20) ? 2 : 0;
        // A rest that fills the bar has no tick of its own, so its place holds -1.
        const NotationExtraRecord at =
            MakeItemPlace(where, (multi || wholeBar) ? kNoValue : start, true);
        AddRestPart(voice, code, dots, run, startBar, tuplet, stem, overflow_ ? 1 : 0, e, at);
    }

    void symbol(const uint8_t* e, int32_t size, int32_t offset) {
        // Codes not handled below add nothing to the track.
        const int32_t code = (e[0] >> 3) & 15;
        const int32_t voice = SymbolVoice(e);
        // The symbol belongs to the tick where its voice goes on, not to the value before it.
        const int32_t value =
            static_cast<int32_t>(static_cast<uint32_t>(position_[voice]) | kTickValueBit);
        if (code == 0) {
            const int32_t span = SymbolSpan(e) * kTicksPerUnit;
            const int32_t actual = e[3] & 0x7F;
            const int32_t unit = (e[4] + 1) * kTicksPerUnit;
            // A count of 0 opens no tuplet, which also keeps the divisor in Advance above 0; the
            // element itself is still kept.
            if (actual > 0) {
                TupletCounter& counter = tuplets_[voice];
                // With a span of 256 ticks, a unit of 128 and 3 values, the ratio is 2 / 3,
                // remaining is 384 and endTick lies 256 after the current position.
                counter.numerator = span / unit;
                counter.denominator = actual;
                counter.remaining = unit * actual;
                int32_t unitCode = 0;
                while (unitCode < 20 && (8 << unitCode) < unit) ++unitCode;
                counter.unitCode = unitCode;
                counter.endTick = position_[voice] + span;
                counter.start = true;
            }
            pend(e, size, MakeItemPlace(place(offset), value, true));
        } else if (code == 1 || code == 2) {
            pend(e, size, MakeItemPlace(place(offset), value, false));
        } else if (code == 10 || code == 12) {
            FoundPlace where = place(offset);
            if (where.found) {
                // Moves both edges by 25 less half the height, so the width stays the same: a box
                // 30 high goes 10 to the right, one 70 high goes 10 to the left.
                const int32_t shift = 25 - std::abs(where.box.y2 - where.box.y1) / 2;
                where.box.x1 += shift;
                where.box.x2 += shift;
            }
            pend(e, size, MakeItemPlace(where, value, true));
        }
    }

    void item(const uint8_t* e, int32_t size, int32_t offset) {
        const int32_t code = e[0] >> 3;
        // Items refer to the start of the value placed last, whereas symbols refer to the current
        // position.
        const int32_t value =
            static_cast<int32_t>(static_cast<uint32_t>(lastStart_) | kTickValueBit);
        switch (code) {
            case 0:
            case 1:
            case 4:
            case 9:
            case 10:
            case 12:
            case 14:
            case 21:
            case 22:
            case 23: {
                const NotationExtraRecord where = MakeItemPlace(place(offset), value, true);
                // These items go with the value before them; if the staff has none yet, they wait
                // for the first one.
                if (last_.note >= 0)
                    carry(e, size, where);
                else
                    pend(e, size, where);
                break;
            }
            case 15:
            case 18:
            case 19:
                // These wait for the next value even when one has been placed.
                pend(e, size, MakeItemPlace(place(offset), value, true));
                break;
            default:
                break;
        }
    }

    Shared& s_;
    int32_t track_;
    int32_t slot_;
    uint8_t ticked_;
    int32_t voiceMap_[4] = {};
    int32_t firstTicked_ = -1;
    std::vector<uint8_t> stream_;

    // Ticks since the last mark, indexed by the score's voice and not by the renumbered one.
    int32_t position_[4] = {};
    TupletCounter tuplets_[4];
    int32_t clefType_ = -1, clefOctave_ = -1;
    // The count in an element has three bits, so 999 never matches and the staff's first key
    // signature is kept.
    int32_t keyCount_ = 999, keySharps_ = -1;
    std::vector<uint8_t> pendingBytes_;
    std::vector<NotationExtraRecord> pendingPlaces_;
    PartRef last_;
    int32_t lastVoice_ = 0;
    int32_t lastStart_ = 0;
    // Bars covered by the last rest since the mark, 0 if it was an ordinary one.
    int32_t lastRestRun_ = 0;
    bool barlineInSystem_ = false;
    bool noteSinceMark_ = false;
    bool afterSystemBreak_ = false;
    bool firstTime_ = true;
    bool overflow_ = false;
    // The metre put aside while a pickup's implied time signature is in force.
    struct ResumeTime {
        bool active = false;
        int32_t numerator = 0, code = 5, barLength = 0;
    } resumeTime_;
};

int32_t TenthsOfMm(int32_t dots, int32_t dpi) {
    // 300 dots at 300 dpi give 254, that is 25.4 mm. The product is made in 64 bits, and dpi must
    // not be 0.
    return static_cast<int32_t>(static_cast<int64_t>(dots) * 254 / dpi);
}

void FillSourcePageMargins(SourcePageMargins* margins, const PageLayout& layout, int32_t dpi) {
    // Frees the text of an earlier run first, so margins must be initialised before the call.
    FreeSourcePageMargins(margins);
    const int32_t length = std::max(0, g_staffStreamLengths[0]);
    if (g_staffStreams[0] && length > 0) {
        auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, g_staffStreams[0], static_cast<size_t>(length));
        // The copy belongs to margins from here on and is released by FreeSourcePageMargins.
        margins->pageTextBytes = copy;
        margins->pageTextLength = length;
    }
    margins->formatVersion = g_scoreFormatVersion;
    margins->pageWidth = layout.pageWidth;
    margins->pageHeight = layout.pageHeight;
    ContentBox box{};
    MeasureStaffNameColumn(layout, &box);
    // With an empty box the four distances keep their reset values; text and page size are already
    // set.
    if (box.x2 <= box.x1 || box.y2 <= box.y1) return;
    // The box is measured in page dots; the record keeps tenths of a
    // millimetre, as Create Score scales it against the page height.
    margins->boxLeft = TenthsOfMm(box.x1, dpi);
    margins->boxTop = TenthsOfMm(box.y1, dpi);
    // Page sizes are already in tenths of a millimetre. For a width of 2100 and a right edge at
    // dot 2200 at 300 dpi, this is 2100 - 1862 = 238.
    margins->rightDistance = layout.pageWidth - TenthsOfMm(box.x2, dpi);
    margins->bottomDistance = layout.pageHeight - TenthsOfMm(box.y2, dpi);
}

// Goes from the last track down, so a removal doesn't shift the ones still to be removed.
void RemoveTracksFrom(int32_t first) {
    for (int32_t t = static_cast<int32_t>(g_trackCount) - 1; t >= first && t >= 0; --t)
        MVRemoveTrack(static_cast<uint32_t>(t));
}

}  // namespace to_tracks

// Returns true with one new track for each usable staff. On failure no track is left behind and
// *barCounter isn't written. A request turned down before the conversion starts also leaves
// margins and the bar codes untouched.
bool ScoreToTracks(const RescoreStaff* staves, int32_t count, int32_t barlineCodes[kMaxBars],
                   int32_t* barCounter, SourcePageMargins* margins, PageLayout* layout) {
    using namespace to_tracks;
    g_rescoreFirstTrack = -1;
    if (!staves || count <= 0 || !barlineCodes || !barCounter || !margins || !layout) return false;
    // The usable staves are counted first, so that the track limit is checked before anything is
    // added. The test must match the one in the loop below.
    int32_t chosen = 0;
    for (int32_t i = 0; i < count; ++i)
        if ((staves[i].voices & 15) && staves[i].slot >= 1 && staves[i].slot < g_staffCount &&
            staves[i].slot < kStreamSlots)
            ++chosen;
    if (chosen == 0) return false;
    if (static_cast<int64_t>(g_trackCount) + chosen > kMaxTracks) {
        ShowMessageId(IDS_RESCORE_TOO_MANY_TRACKS, static_cast<int32_t>(g_trackCount) + chosen);
        return false;
    }

    // The first page has to be loaded before its resolution and size are read.
    if (layout == &g_pageLayout && g_pageCount >= 1) SelectPageForReader(1, 0, -1, layout);
    const int32_t dpi = layout->dpi > 0 ? layout->dpi : 300;
    g_unitFactors[0] = 127.0 / dpi;
    g_unitFactors[1] = 254.0 / dpi;
    g_unitFactors[2] = 50.8 / dpi;

    // New tracks go at the end, so undoing means removing all from this index on.
    const int32_t first = static_cast<int32_t>(g_trackCount);
    PlaceFinder places(layout);
    // One object for all staves: the metre of one staff is still in force when the next begins.
    Shared shared{};
    shared.barlineCodes = barlineCodes;
    shared.dpi = dpi;
    shared.places = &places;
    try {
        FillSourcePageMargins(margins, *layout, dpi);
        g_rescoreFirstTrack = first;
        for (int32_t i = 0; i < count; ++i) {
            const RescoreStaff& staff = staves[i];
            if (!(staff.voices & 15) || staff.slot < 1 || staff.slot >= g_staffCount ||
                staff.slot >= kStreamSlots)
                continue;
            const int32_t track = MVAddTrack(g_trackCount, 1, FALSE, FALSE);
            if (track < 0) throw std::bad_alloc();
            Text_Copy(g_tracks[track].name, kTrackNameLength, g_staffNames[staff.slot]);
            // A fresh converter for each staff, so pending elements, clef and key don't pass to
            // the next one.
            StaffConverter(&shared, track, staff.slot, staff.voices).convert();
        }
    } catch (const std::bad_alloc&) {
        // Bars are shared by all staves, so a failure in one undoes the staves already converted
        // too.
        RemoveTracksFrom(first);
        FreeSourcePageMargins(margins);
        std::fill(barlineCodes, barlineCodes + kMaxBars, 0);
        g_rescoreFirstTrack = -1;
        ShowMessageId(IDS_SCORE_NO_MEMORY);
        return false;
    } catch (const TooManyBars&) {
        RemoveTracksFrom(first);
        FreeSourcePageMargins(margins);
        std::fill(barlineCodes, barlineCodes + kMaxBars, 0);
        g_rescoreFirstTrack = -1;
        ShowMessageId(IDS_CREATE_TOO_MANY_BARS, static_cast<int32_t>(kMaxScoreBars) + 1);
        return false;
    }
    *barCounter = shared.barCounter;
    return true;
}

void FreeSourcePageMargins(SourcePageMargins* margins) {
    // Null is accepted. The reset below clears the pointer, so a second call frees nothing twice.
    if (!margins) return;
    std::free(const_cast<uint8_t*>(margins->pageTextBytes));
    *margins = SourcePageMargins{};
}
