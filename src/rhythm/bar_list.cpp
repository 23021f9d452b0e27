/*
 * Turns the current track's notes into bars of notation items, notes and rests, and commits them
 * to notation. Bars come either from rebuild, which reads the parts already stored in the notes,
 * or from buildBar, which works them out from note times. Both hand each bar to insertBar, which
 * joins it to the bars before it and fills silent voices, so bars must arrive in ascending order.
 * notateRange then widens the range to settled bars, clears the old parts and commits the new
 * items, keeping failed bars in pending. Everything works on the track chosen by g_currentTrack
 * and on the shared NotationContext.
 */
#include "rhythm/bar_list.h"

#include <algorithm>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"

// Owner of g_barList: the thread running the rhythm pass or a rebuild.
BarList* g_barList = nullptr;

// Creates the list on first use. ResetRhythmState deletes it, so a pointer from here must not be
// held across a reset.
BarList* BarList_Get() {
    if (!g_barList) g_barList = new BarList{};
    return g_barList;
}

namespace {

// Staff parts of the current track that the notation model keys (at most 2).
uint32_t StaffPartCount() {
    // With no valid current track the count is 0, and the loops over staff parts in VoicesPresent
    // and insertBar do nothing.
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return 0;
    return std::min<uint32_t>(g_tracks[g_currentTrack].noteListCount, 2);
}

// The voice key of an item's note; -1 when the note is gone or has no key.
int32_t KeyOfItem(const INotation& item) {
    const NoteRecord* note = CurrentNote(item.note());
    return note ? VoiceSlot(note->listIndex, note->voice) : -1;
}

// A ratio of 1:1 is straight; 3:2, for example, is not.
bool IsStraightPart(const NotationPart& part) {
    return part.tupletActual == part.tupletNormal;
}

// Compares straightness, not the ratio itself: a 3:2 part may join a 5:4 part, but neither may
// join a straight one.
bool Joinable(const NotationPart& a, const NotationPart& b) {
    return IsStraightPart(a) == IsStraightPart(b) && a.duration < 5 && b.duration < 5;
}

// Beam codes for a note's values: 0 none, 1 start, 2 middle, 3 end. Joining x, y, z pair by pair
// gives 1, 3 after the first call and 1, 2, 3 after the second. If the right one already starts a
// group, its 1 becomes 2 and the two groups run together.
void Join(NotationPart& a, NotationPart& b) {
    a.beam = a.beam <= 1 ? 1 : 2;
    b.beam = b.beam == 1 ? 2 : 3;
}

// Straight values whose left one starts in a beat window that the right one
// runs past are not beamed.
bool CrossesBeat(const MetreGrid& grid, GridSpan a, GridSpan b) {
    // For a window of 0 to 8, a starting at 4 and b ending at 12 cross the beat; b ending at 8
    // does not, as the window's end still belongs to it.
    for (const GridSpan& window : grid.beats.cells)
        if (window.start <= a.start && a.start < window.end() && b.end() > window.end())
            return true;
    return false;
}

// Tuplet pairs skip the beat test. Straight pairs need both spans, so a part without a known span
// stays unbeamed.
bool MayJoin(const MetreGrid& grid, const NotationPart& a, const NotationPart& b,
             const GridSpan* spanA, const GridSpan* spanB) {
    if (!Joinable(a, b)) return false;
    if (!IsStraightPart(a) || !IsStraightPart(b)) return true;
    return spanA && spanB && !CrossesBeat(grid, *spanA, *spanB);
}

std::unique_ptr<INotation> MakeItem(const BarItem& item) {
    if (item.isNote) return std::make_unique<INote>(item);
    return std::make_unique<IRest>(item);
}

// partSpans can be shorter than parts; null then makes MayJoin refuse a straight pair.
const GridSpan* PartSpanAt(const INote& note, uint32_t i) {
    return i < note.partSpans.size() ? &note.partSpans[i] : nullptr;
}

// Voices in use per staff part, over every note of the track.
struct VoicesInUse {
    // Highest voice number plus one, not the number of distinct voices: notes in voices 0 and 2
    // give 3, so voice 1 is then expected in the bars too.
    uint32_t count[2] = {0, 0};
};

VoicesInUse CountVoicesInUse() {
    VoicesInUse inUse;
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes) return inUse;
    for (uint32_t n = 0; n < list->count; ++n) {
        const NoteRecord& note = list->notes[n];
        // Notes without a key are dropped before listIndex is used to index count.
        if (VoiceSlot(note.listIndex, note.voice) < 0) continue;
        inUse.count[note.listIndex] =
            std::max<uint32_t>(inUse.count[note.listIndex], note.voice + 1);
    }
    return inUse;
}

// Every voice in use is present in bar; with noteItems each has a note
// there, otherwise each that is present ends with a note.
bool VoicesPresent(const NotationBar& bar, const VoicesInUse& inUse, bool noteItems) {
    const uint32_t staffParts = StaffPartCount();
    for (uint32_t p = 0; p < staffParts; ++p) {
        for (uint32_t v = 0; v < inUse.count[p]; ++v) {
            if (!bar.firstItemOf(p, v)) return false;
            if (noteItems) {
                if (!bar.hasNoteOf(p, v)) return false;
            } else {
                const INotation* last = bar.lastItemOf(p, v);
                if (last && !last->isNote()) return false;
            }
        }
    }
    return true;
}

// With checkPrevious, asks whether work may start at bar a: it and the bar before must both hold a
// note in each voice in use, and bar 0 qualifies by itself. Without it, asks whether work may stop
// at a: each voice must end there with a note, and the last bar in the list qualifies by itself.
bool IsBarSettledWith(uint32_t a, bool checkPrevious, const VoicesInUse& inUse) {
    const BarList& list = *BarList_Get();
    const size_t size = list.bars.size();
    if (checkPrevious) {
        if (a >= size) return false;
        if (a == 0) return true;
    } else if (size > 0 && a == size - 1) {
        return true;
    }
    if (a >= size) return false;
    if (!VoicesPresent(*list.bars[a], inUse, checkPrevious)) return false;
    // a is at least 1 here, because bar 0 has returned above.
    if (checkPrevious && !VoicesPresent(*list.bars[a - 1], inUse, true)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// NotationBar

NotationBar::NotationBar(uint32_t index, double start, double end)
    : barIndex(index), startTime(start), endTime(end) {
    const NotationContext& context = NotationContext::get();
    // Copied at construction, so a later setUp of the context for another metre leaves this bar's
    // units alone.
    unitsPerWhole = context.unitValue;
    unitsPerBar = context.unitsPerBar;
}

// Takes the items from what GatherBarItems returns, whereas fillFromNotes derives them from note
// times. Appends, so it expects an empty bar.
void NotationBar::fill() {
    for (const BarItem& item : GatherBarItems(barIndex)) items.push_back(MakeItem(item));
}

// Replays the bar's note starts and ends in list order. For a bar from 4 to 8, a note from 3 to 5
// gives an end event, one from 5 to 6 gives both, and one from 7 to 9 gives a start.
void NotationBar::fillFromNotes(BarVoiceState& state) {
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes) return;
    LastVoiceEvent last[kVoiceKeys];
    bool seen = false;
    for (uint32_t n = 0; n < list->count; ++n) {
        const NoteRecord& note = list->notes[n];
        if (note.notatedEnd <= startTime) continue;
        // Stopping here relies on the notes being ordered by notatedStart. A note starting exactly
        // at endTime belongs to the next bar.
        if (note.notatedStart >= endTime) break;
        if (!IsNoteShown(&note, -1, -1)) continue;
        const int32_t k = VoiceSlot(note.listIndex, note.voice);
        if (k < 0 || note.notationPartCount == -1) continue;
        // Set before the start and end tests, so that a note sounding through the whole bar still
        // leads to finish although it has no event here.
        seen = true;
        if (startTime <= note.notatedStart && note.notatedStart < endTime) {
            NoteEvent(state, n, 1);
            // Emptied after each event so that items keeps the order of the events and nothing is
            // moved twice.
            for (auto& item : state.items) items.push_back(std::move(item));
            state.items.clear();
            // The last event of each voice wins. The third field stays true when that event was a
            // start, meaning the note is still open at the bar's end; CloseVoices receives this.
            last[k] = {true, n, true};
        }
        if (startTime < note.notatedEnd && note.notatedEnd <= endTime) {
            NoteEvent(state, n, 0);
            for (auto& item : state.items) items.push_back(std::move(item));
            state.items.clear();
            last[k] = {true, n, false};
        }
    }
    if (seen) finish(state, last);
}

void NotationBar::finish(BarVoiceState& state, const LastVoiceEvent (&last)[kVoiceKeys]) {
    // Closing the voices can add items, so they must be moved over before joinBeams looks at
    // neighbours.
    CloseVoices(state, last);
    for (auto& item : state.items) items.push_back(std::move(item));
    state.items.clear();
    joinBeams();
}

// Works in three passes: the parts inside each note, then the last part of a note with the first
// part of the next note of its voice, then the bar's last note. Join copes with codes left by the
// first pass.
void NotationBar::joinBeams() {
    const MetreGrid& grid = NotationContext::get().grid;
    for (auto& item : items) {
        if (!item->isNote()) continue;
        INote& note = static_cast<INote&>(*item);
        for (uint32_t i = 0; i + 1 < note.parts.count; ++i) {
            NotationPart& a = note.parts.parts[i];
            NotationPart& b = note.parts.parts[i + 1];
            if (MayJoin(grid, a, b, PartSpanAt(note, i), PartSpanAt(note, i + 1))) Join(a, b);
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->isNote()) continue;
        INote& p = static_cast<INote&>(*items[i]);
        const int32_t key = KeyOfItem(p);
        for (size_t j = i + 1; j < items.size(); ++j) {
            // Rests and other voices are stepped over. The search ends at the next note of the
            // voice whether or not it joins; a rest in between shows up as a gap between the
            // spans.
            if (!items[j]->isNote() || KeyOfItem(*items[j]) != key) continue;
            INote& q = static_cast<INote&>(*items[j]);
            if (p.parts.count > 0 && q.parts.count > 0 && p.span().end() == q.span().start) {
                const uint32_t lastPart = p.parts.count - 1;
                NotationPart& a = p.parts.parts[lastPart];
                NotationPart& b = q.parts.parts[0];
                if (MayJoin(grid, a, b, PartSpanAt(p, lastPart), PartSpanAt(q, 0))) Join(a, b);
            }
            break;
        }
    }
    // The last note in the list has nothing after it to join, so a start code is reset to none and
    // a middle code becomes an end.
    for (size_t i = items.size(); i-- > 0;) {
        if (!items[i]->isNote()) continue;
        INote& note = static_cast<INote&>(*items[i]);
        if (note.parts.count > 0) {
            NotationPart& part = note.parts.parts[note.parts.count - 1];
            if (part.beam == 1) part.beam = 0;
            if (part.beam == 2) part.beam = 3;
        }
        break;
    }
}

int32_t NotationBar::commitAll(uint32_t firstBar, uint32_t lastBar) {
    // Each commit reports its own items: a bar retried after a failure is
    // not failed for ever.
    commitResult = 1;
    // Does not stop at a failure: the remaining items are still committed. One failure makes the
    // result 0, on which notateRange puts the bar into pending.
    for (auto& item : items)
        if (!item->commit(firstBar, lastBar)) commitResult = 0;
    return commitResult;
}

// Returns a pointer owned by the bar, or null when the voice has no item. An item whose note is
// gone has key -1 and never matches.
INotation* NotationBar::firstItemOf(uint32_t staffPart, uint32_t voice) const {
    const int32_t key = VoiceSlot(staffPart, voice);
    if (key < 0) return nullptr;
    for (const auto& item : items)
        if (KeyOfItem(*item) == key) return item.get();
    return nullptr;
}

INotation* NotationBar::lastItemOf(uint32_t staffPart, uint32_t voice) const {
    const int32_t key = VoiceSlot(staffPart, voice);
    if (key < 0) return nullptr;
    for (size_t i = items.size(); i-- > 0;)
        if (KeyOfItem(*items[i]) == key) return items[i].get();
    return nullptr;
}

// Skips rests, so it can differ from lastItemOf when the voice ends with a rest.
INote* NotationBar::lastNoteOf(uint32_t staffPart, uint32_t voice) const {
    const int32_t key = VoiceSlot(staffPart, voice);
    if (key < 0) return nullptr;
    for (size_t i = items.size(); i-- > 0;)
        if (items[i]->isNote() && KeyOfItem(*items[i]) == key)
            return static_cast<INote*>(items[i].get());
    return nullptr;
}

bool NotationBar::hasNoteOf(uint32_t staffPart, uint32_t voice) const {
    return lastNoteOf(staffPart, voice) != nullptr;
}

// Appends to out; BarList::toText clears it once before the first bar.
void NotationBar::toText(std::string& out) const {
    std::string line;
    for (const auto& item : items) {
        item->toText(line);
        out += line;
        out += "\n";
    }
}

// ---------------------------------------------------------------------------
// BarList

struct BarList::RebuildIndex {
    // Filled by rebuild alone; beginBuilds leaves it empty.
    std::vector<std::vector<BarItem>> itemsByBar;
    // Highest bar inserted so far that holds an item of the key, or -1. Correct only while bars
    // are inserted in ascending order.
    int32_t lastBarWith[kVoiceKeys];
    std::vector<uint32_t> notesOfKey[kVoiceKeys];  // notes that take rests, by key
};

// Discards all bars and pending retries, then recreates the bars from the parts stored in the
// notes. No note times are re-evaluated and nothing is committed.
uint64_t BarList::rebuild() {
    bars.clear();
    pending.clear();
    const uint32_t count = TrackBarCount();

    // One walk over the notes instead of one per bar; the items of each bar
    // come out in the order GatherBarItems gives them.
    RebuildIndex index;
    index.itemsByBar.resize(count);
    std::fill(std::begin(index.lastBarWith), std::end(index.lastBarWith), -1);
    if (NoteList* list = CurrentNoteList(); list && list->notes) {
        for (uint32_t n = 0; n < list->count; ++n) {
            const NoteRecord& note = list->notes[n];
            const int32_t key = VoiceSlot(note.listIndex, note.voice);
            // Stands before the shown test on purpose of matching insertBar's own search: a note
            // that is not shown can still be the one a rest is attached to. Indexes go in
            // ascending, as lower_bound needs.
            if (key >= 0 && note.notationPartCount != -1) index.notesOfKey[key].push_back(n);
            if (!IsNoteShown(&note, -1, -1)) continue;
            const int32_t rests = std::min(note.notationPartCount, kNotationPartCapacity);
            for (int32_t k = 0; k < rests; ++k) {
                const uint32_t bar = note.notationParts[k].bar;
                // Parts that point past the track's last bar are left out.
                if (bar < count)
                    index.itemsByBar[bar].push_back(
                        {&note, 0, 0, note.notationParts[k], bar, n, 0});
            }
            const int32_t values = std::min(note.rhythmPartCount, kRhythmPartCapacity);
            for (int32_t k = 0; k < values; ++k) {
                const uint32_t bar = note.rhythmParts[k].bar;
                // The two flags tell whether the note has a value before and after this one. Three
                // values give 0 and 1, then 1 and 1, then 1 and 0.
                if (bar < count)
                    index.itemsByBar[bar].push_back({&note, k > 0 ? 1u : 0u,
                                                     k < values - 1 ? 1u : 0u, note.rhythmParts[k],
                                                     bar, n, 1});
            }
        }
    }

    // Points at a local, so it must be cleared before returning.
    rebuildIndex_ = &index;
    for (uint32_t j = 0; j < count; ++j) {
        auto bar = std::make_unique<NotationBar>(j, BarStartTime(j), BarEndTime(j));
        for (const BarItem& item : index.itemsByBar[j]) bar->items.push_back(MakeItem(item));
        insertBar(std::move(bar), j);
    }
    rebuildIndex_ = nullptr;
    // Low 32 bits: bars built; high 32 bits: bars in the track. Twelve bars give 12 in both
    // halves.
    return static_cast<uint64_t>(bars.size()) | (static_cast<uint64_t>(count) << 32);
}

BarList::~BarList() {
    endBuilds();
}

// Prepares the lookup tables for a run of buildBar calls going up from first, seeding lastBarWith
// from the bars before it. Does nothing more during a rebuild or when first lies beyond the list.
// The tables hold note indexes, so they stand only while the note list keeps its order.
void BarList::beginBuilds(uint32_t first) {
    endBuilds();
    if (rebuildIndex_ || first > bars.size()) return;
    auto* index = new RebuildIndex;
    std::fill(std::begin(index->lastBarWith), std::end(index->lastBarWith), -1);
    for (uint32_t b = 0; b < first; ++b)
        for (const auto& item : bars[b]->items)
            if (const int32_t key = KeyOfItem(*item); key >= 0) index->lastBarWith[key] = b;
    if (NoteList* list = CurrentNoteList(); list && list->notes) {
        for (uint32_t n = 0; n < list->count; ++n) {
            const NoteRecord& note = list->notes[n];
            const int32_t key = VoiceSlot(note.listIndex, note.voice);
            if (key >= 0 && note.notationPartCount != -1) index->notesOfKey[key].push_back(n);
        }
    }
    // buildIndex_ owns the tables; rebuildIndex_ is the pointer the lookups read, and during
    // rebuild it refers to a local instead.
    buildIndex_ = index;
    rebuildIndex_ = index;
    nextBuild_ = first;
}

// May be called repeatedly. Clears rebuildIndex_ only if it refers to the tables being deleted.
void BarList::endBuilds() {
    if (!buildIndex_) return;
    if (rebuildIndex_ == buildIndex_) rebuildIndex_ = nullptr;
    delete buildIndex_;
    buildIndex_ = nullptr;
}

int32_t BarList::buildBar(uint32_t b, MetreTree& tree, int32_t numerator, int32_t denominator) {
    // The tables hold only for the next bar in order, at its place in the list.
    if (buildIndex_ && (b != nextBuild_ || b > bars.size())) endBuilds();
    NotationContext& context = NotationContext::get();
    const int32_t finest = tree.finestLevel();
    const bool grew = finest > context.depth;
    // The depth only grows here, so a coarser tree keeps the finer grid and needs no new set-up.
    if (grew) context.depth = finest;
    if (grew || context.needsSetUp) context.setUp(numerator, denominator);
    context.needsSetUp = 0;

    // Starting at the previous bar's end makes the two bars share one boundary value, so a note
    // starting there falls into just one of them.
    const double start = b == 0 ? BarStartTime(0) : BarEndTime(b - 1);
    const double end = BarEndTime(b);
    // The context's bar length agrees with numerator x 32 / denominator for
    // every metre with a grid, and stays above 0 for signatures without one.
    BarVoiceState state(numerator, denominator, b, start, end, context.unitsPerBar);
    auto bar = std::make_unique<NotationBar>(b, start, end);
    // The bar must be filled first: insertBar decides by the items it finds whether a voice needs
    // joining or a rest.
    bar->fillFromNotes(state);
    insertBar(std::move(bar), b);
    nextBuild_ = b + 1;
    return 0;
}

int32_t BarList::previousBarOfKey(uint32_t index, uint32_t staffPart, uint32_t voice) const {
    const int32_t key = VoiceSlot(staffPart, voice);
    // The table ignores index and gives the latest bar inserted with this key, which equals the
    // scan's answer when building in order.
    if (rebuildIndex_ && key >= 0) return rebuildIndex_->lastBarWith[key];
    return previousBarWith(index, staffPart, voice);
}

int32_t BarList::previousBarWith(uint32_t index, uint32_t staffPart, uint32_t voice) const {
    // index itself is excluded, and an index past the end starts at the last bar.
    for (size_t b = std::min<size_t>(index, bars.size()); b-- > 0;)
        if (bars[b]->firstItemOf(staffPart, voice)) return static_cast<int32_t>(b);
    return -1;
}

// Extends the note left open in the earlier bar up to the later one. If it began in bar 3 and ends
// in bar 6, whole-bar values are added for bars 4 and 5, then the values of bar 6's first item.
// The part capacity bounds the whole-bar values.
void BarList::mergeTiedNote(uint32_t earlier, NotationBar& later, uint32_t laterIndex,
                            uint32_t staffPart, uint32_t voice) {
    if (earlier >= bars.size()) return;
    INote* note = bars[earlier]->lastNoteOf(staffPart, voice);
    if (!note) return;
    for (uint32_t b = earlier + 1; b < laterIndex && note->parts.count < kRhythmPartCapacity; ++b)
        note->appendWholeBar(later.unitsPerBar, b);
    INotation* first = later.firstItemOf(staffPart, voice);
    if (first && first->isNote()) note->appendFrom(static_cast<const INote&>(*first));
    // Keeps insertBar from merging into this note a second time.
    note->resolved = 1;
}

// Handles each voice of the bar in one of three ways: a value continuing an open note is moved
// into that note's earlier bar, a voice still held is left empty or given whole-bar values, and a
// silent voice gets a whole-bar rest. Then stores the bar, taking ownership.
void BarList::insertBar(std::unique_ptr<NotationBar> bar, uint32_t index) {
    NoteList* list = CurrentNoteList();
    const uint32_t staffParts = StaffPartCount();
    for (uint32_t s = 0; s < staffParts; ++s) {
        for (uint32_t v = 0; v < 4; ++v) {
            INotation* first = bar->firstItemOf(s, v);
            if (first) {
                if (!first->isNote() || !first->startLink()) continue;
                const int32_t e = previousBarOfKey(index, s, v);
                if (e < 0) continue;
                const INote* tied = bars[e]->lastNoteOf(s, v);
                if (!tied || tied->isResolved()) continue;
                mergeTiedNote(static_cast<uint32_t>(e), *bar, index, s, v);
                // The values now live in the earlier note, so the item would be counted twice if
                // it stayed. The erase destroys what first points to, so first must not be used
                // afterwards.
                bar->items.erase(
                    std::find_if(bar->items.begin(), bar->items.end(),
                                 [&](const auto& item) { return item.get() == first; }));
                continue;
            }
            const int32_t d = previousBarOfKey(index, s, v);
            uint32_t from = 0;
            if (d >= 0) {
                const INotation* lastItem = bars[d]->lastItemOf(s, v);
                if (lastItem->isNote() && lastItem->endLink()) {
                    // A note begun earlier still sounds: it is joined when its
                    // end is built.
                    if (!lastItem->isResolved()) continue;
                    // A note notated before (or already joined) that sounds
                    // through this whole bar keeps its whole-bar values here
                    // instead of a rest under it.
                    const NoteRecord* held = CurrentNote(lastItem->note());
                    // The tolerance keeps a note ending practically on the barline from counting
                    // as held: for a bar ending at 12, an end of 12.00005 does not pass, 12.5
                    // does.
                    if (held && held->notatedStart < bar->startTime &&
                        held->notatedEnd > bar->endTime + 0.0001) {
                        auto through = OpenNoteOver({0, bar->unitsPerBar}, index, lastItem->note(),
                                                    bar->startTime);
                        // Marked resolved so that following bars neither wait for its end nor
                        // merge values into it.
                        static_cast<INote&>(*through).resolved = 1;
                        bar->items.push_back(std::move(through));
                        continue;
                    }
                }
                // A rest is attached to a note at or after this index. After note 7 the search
                // starts at 8, as that note has been used; after a rest attached to note 7 it
                // starts at 7, since the note itself is still to come.
                from = lastItem->note() + (lastItem->isNote() ? 1 : 0);
            }
            if (!list || !list->notes) continue;
            if (rebuildIndex_) {
                // s * 4 + v has to agree with VoiceSlot, which supplied the keys when the tables
                // were filled.
                const std::vector<uint32_t>& keyed = rebuildIndex_->notesOfKey[s * 4 + v];
                const auto found = std::lower_bound(keyed.begin(), keyed.end(), from);
                // With no later note in the voice there is nothing to attach a rest to, so the
                // voice stays empty in this bar.
                if (found != keyed.end())
                    bar->items.push_back(std::make_unique<IRest>(static_cast<float>(bar->endTime),
                                                                 GridSpan{0, bar->unitsPerBar}, 1,
                                                                 index, *found));
                continue;
            }
            // Same choice as the table lookup above, found by walking the notes.
            for (uint32_t m = from; m < list->count; ++m) {
                const NoteRecord& candidate = list->notes[m];
                if (candidate.listIndex == s && candidate.voice == v &&
                    candidate.notationPartCount != -1) {
                    bar->items.push_back(std::make_unique<IRest>(static_cast<float>(bar->endTime),
                                                                 GridSpan{0, bar->unitsPerBar}, 1,
                                                                 index, m));
                    break;
                }
            }
        }
    }
    // Runs after the merges and before bar is moved away. A voice whose only item was merged keeps
    // pointing at the earlier bar, where its note now is.
    if (rebuildIndex_) {
        for (uint32_t s = 0; s < staffParts; ++s)
            for (uint32_t v = 0; v < 4; ++v)
                if (bar->firstItemOf(s, v)) rebuildIndex_->lastBarWith[s * 4 + v] = index;
    }
    // Replaces an existing bar; an index at or past the end appends, so skipped indexes leave no
    // gap in the list.
    if (index < bars.size())
        bars[index] = std::move(bar);
    else
        bars.push_back(std::move(bar));
}

int32_t BarList::notateRange(uint32_t extend, uint32_t first, uint32_t last) {
    // Bars that failed to commit earlier pull the start of the range back, so they are tried again
    // here.
    for (uint32_t bar : pending) first = std::min(first, bar);
    pending.clear();
    NoteList* list = CurrentNoteList();
    const uint32_t noteCount = list && list->notes ? list->count : 0;

    if (!bars.empty()) {
        uint32_t ext = last;
        // Moves ext past last until each voice in use ends with a note; the bars passed over are
        // rebuilt below but not committed.
        AdvanceToSettledBar(ext);
        const TimeSigPair signature = CurrentTimeSig();
        MetreTree tree(signature);
        for (uint32_t b = last + 1; b <= ext; ++b)
            buildBar(b, tree, signature.numerator, signature.denominator);

        // The note range starts at the lowest note index used in the first bar, or at 0 when that
        // bar is missing or empty.
        uint32_t low = 0;
        if (first < bars.size() && !bars[first]->items.empty()) {
            low = UINT32_MAX;
            for (const auto& item : bars[first]->items) low = std::min(low, item->note());
        }
        uint32_t high = low;
        const float limit = BarEndTime(ext);
        while (high + 1 < noteCount && list->notes[high + 1].notatedStart < limit) ++high;
        // extend carries the range to the track's last note, and ClearNotatedBars then also drops
        // parts beyond the last bar of the range.
        if (extend && noteCount > 0) high = noteCount - 1;
        firstNote = low;
        lastNote = high;

        // Must come before the commits: it removes the stored parts of bars first to last, and
        // afterwards would take the new ones as well.
        ClearNotatedBars(firstNote, lastNote, first, last, extend);
        for (uint32_t j = first; j <= last && j < bars.size(); ++j)
            if (bars[j]->commitAll(first, last) == 0) pending.push_back(j);
    }

    // Neighbouring whole-bar rest runs become one run.
    for (uint32_t n = firstNote; n <= lastNote && n < noteCount; ++n) {
        NoteRecord& note = list->notes[n];
        if (!IsNoteShown(&note, -1, -1) || note.notationPartCount < 2) continue;
        int32_t count = std::min(note.notationPartCount, kNotationPartCapacity);
        int32_t k = 1;
        while (k < count) {
            NotationPart* parts = note.notationParts.hold(count);
            // In a note's rests, beam is the number of whole bars in a run, and 0 marks an
            // ordinary rest. Counts of 2, 1, 0 become 3, 0. k stays put after a merge so that the
            // enlarged run is compared with its new neighbour.
            if (parts[k - 1].beam != 0 && parts[k].beam != 0) {
                parts[k - 1].beam += parts[k].beam;
                // Freed before the move, which overwrites this slot.
                FreeNotationParts(parts + k, 1);
                std::move(parts + k + 1, parts + count, parts + k);
                --count;
            } else {
                ++k;
            }
        }
        note.notationPartCount = count;
    }
    return 0;
}

void BarList::toText(std::string& out) const {
    out.clear();
    for (const auto& bar : bars) {
        out += "Bar " + std::to_string(bar->barIndex) + "\n";
        bar->toText(out);
    }
}

// ---------------------------------------------------------------------------
// Clearing re-notated bars

void ClearNotatedBars(uint32_t firstNote, uint32_t lastNote, uint32_t b0, uint32_t b1,
                      uint32_t extend) {
    // Removes the parts of bars b0 to b1, and of later bars too with extend, from notes firstNote
    // to lastNote. An empty list or a reversed range changes nothing.
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes || list->count == 0 || firstNote > lastNote) return;
    lastNote = std::min(lastNote, list->count - 1);
    const uint32_t barCount = TrackBarCount();
    const uint64_t lastBar = barCount > 0 ? barCount - 1 : 0;
    // With b0 = 4, b1 = 6 and ten bars, bars 0 to 3 and 7 to 9 are kept; with extend, 0 to 3
    // alone. Bars beyond the track are dropped if they are not before b0.
    const auto keep = [&](uint64_t bar) {
        return bar <= lastBar && (bar < b0 || (!extend && bar > b1));
    };
    for (uint32_t n = firstNote; n <= lastNote; ++n) {
        NoteRecord& note = list->notes[n];

        int32_t kept = 0;
        const int32_t values = std::clamp(note.rhythmPartCount, 0, kRhythmPartCapacity);
        for (int32_t k = 0; k < values; ++k) {
            // Compacts in place; kept never exceeds k, so no unread part is overwritten.
            if (keep(note.rhythmParts[k].bar))
                note.rhythmParts[kept++] = note.rhythmParts[k];
            else
                FreeNotationParts(&note.rhythmParts[k], 1);
        }
        note.rhythmPartCount = kept;

        // -1 marks a note that takes no rests, and the mark has to survive.
        if (note.notationPartCount == -1) continue;
        const int32_t rests = std::clamp(note.notationPartCount, 0, kNotationPartCapacity);
        // Collected separately because cutting a run can turn one part into two, which in place
        // could overwrite a part not yet read.
        std::vector<NotationPart> out;
        for (int32_t k = 0; k < rests; ++k) {
            NotationPart& part = note.notationParts[k];
            if (part.beam == 0) {
                if (keep(part.bar))
                    out.push_back(part);
                else
                    FreeNotationParts(&part, 1);
                continue;
            }
            // A run of c whole-bar rests from bar h is cut around the range.
            const uint64_t h = part.bar;
            const uint64_t c = part.beam;
            bool owned = false;
            const auto piece = [&](uint64_t bar, uint64_t run) {
                // The first piece takes over what the part owns; a second one needs a deep copy,
                // or both would free the same data.
                NotationPart copy = owned ? CopyPartDeep(part) : part;
                owned = true;
                copy.bar = static_cast<uint32_t>(bar);
                copy.beam = static_cast<uint32_t>(run);
                out.push_back(copy);
            };
            // A run of 8 from bar 2 with b0 = 4, b1 = 6 and ten bars leaves 2 bars from bar 2 here
            // and 3 bars from bar 7 below.
            if (h < b0) piece(h, std::min<uint64_t>(b0 - h, c));
            if (!extend && h <= lastBar) {
                const uint64_t o = std::min<uint64_t>(h + c, lastBar + 1);
                const uint64_t t = static_cast<uint64_t>(b1) + 1;
                if (t < o) piece(std::max(h, t), o - std::max(h, t));
            }
            // No piece took the part over, so its data is released here.
            if (!owned) FreeNotationParts(&part, 1);
        }
        // Splitting can exceed the capacity; the surplus at the end is freed before it is cut off.
        if (out.size() > static_cast<size_t>(kNotationPartCapacity)) {
            FreeNotationParts(out.data() + kNotationPartCapacity,
                              static_cast<int32_t>(out.size()) - kNotationPartCapacity);
            out.resize(kNotationPartCapacity);
        }
        if (!out.empty())
            std::copy(out.begin(), out.end(),
                      note.notationParts.hold(static_cast<int32_t>(out.size())));
        note.notationPartCount = static_cast<int32_t>(out.size());
    }
}

// ---------------------------------------------------------------------------
// Settled bars

bool IsBarSettled(uint32_t bar, bool checkPrevious) {
    // Counts the voices over the whole track on each call; the two loops below count once and
    // reuse the result.
    return IsBarSettledWith(bar, checkPrevious, CountVoicesInUse());
}

// Lowers first until work may start there, at the latest at bar 0. A first beyond the list counts
// as unsettled and moves down into it.
void BackOffToSettledBar(uint32_t& first) {
    const VoicesInUse inUse = CountVoicesInUse();
    while (first > 0 && !IsBarSettledWith(first, true, inUse)) --first;
}

void AdvanceToSettledBar(uint32_t& last) {
    const size_t size = BarList_Get()->bars.size();
    // Beyond the list there is nothing to examine, so last stays as given.
    if (last >= size) return;
    const VoicesInUse inUse = CountVoicesInUse();
    while (last + 1 < size && !IsBarSettledWith(last, false, inUse)) ++last;
}

// Drops the pass state, the metre context and all bars with their pending retries; the next
// BarList_Get starts with an empty list.
void ResetRhythmState() {
    RhythmPassState::release();
    NotationContext::release();
    delete g_barList;
    g_barList = nullptr;
}
