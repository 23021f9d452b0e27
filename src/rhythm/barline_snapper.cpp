/*
 * Tidies the notes around one bar line: a note that starts shortly before it or ends shortly after
 * it may be moved or cut to meet it. Each run sorts the starts and ends of nearby notes into six
 * time regions scaled to the bar's length, then chooses at most one note from what lies just
 * before and just after the line. Changes go straight into the current track's note records, while
 * the gathered events keep the times they were built with.
 */
#include "rhythm/barline_snapper.h"

#include <mutex>

#include "rhythm/internal/model_lock.h"
#include "rhythm/notation_items.h"
#include "rhythm/rhythm_basics.h"
#include "unicode/utils/osapi.h"

HANDLE g_barlineMutex = nullptr;

namespace {

// Shifts both edges of a region back, so with the bar line at 10 a time of 9.99995 counts as on
// the line, not before it.
constexpr float kRegionTolerance = 0.0001f;
// Shortest stretch of a note worth keeping after the bar line.
constexpr float kShortestRemainder = 0.0625f;

NoteRecord& NoteOf(uint32_t index) {
    NoteRecord* note = CurrentNote(index);
    if (!note)
        throw VstException{"MVNote(" + std::to_string(index) + ")", "VstBarlineContainer::Note()"};
    return *note;
}

}  // namespace

// Kind 0 has no lower limit and kind 5 no upper one, so the far end of a long note still finds a
// region.
bool VstBarlineRegion::contains(float t) const {
    if (kind == 0) return t < end - endTolerance;
    if (kind == 5) return t >= start - startTolerance;
    return start - startTolerance <= t && t < end - endTolerance;
}

VstBarlineContainer::VstBarlineContainer(float c, float L)
    : barlineTime(c), quantum(L * 0.2f * 0.25f) {
    const float q = quantum;
    // With c = 10 and L = 2 the quantum is 0.1 and the edges are 8, 9.6, 9.7, 10, 10.3, 10.4 and
    // 12.
    const float bounds[7] = {c - L, c - 4 * q, c - 3 * q, c, c + 3 * q, c + 4 * q, c + L};
    for (int32_t k = 0; k < 6; ++k)
        regions[k] = {k, bounds[k], kRegionTolerance, bounds[k + 1], kRegionTolerance};
    addNotes();
}

void VstBarlineContainer::addNotes() {
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes) return;
    const float lo = regions[0].end;
    const float hi = regions[5].start;
    for (uint32_t n = 0; n < list->count; ++n) {
        const NoteRecord& note = list->notes[n];
        const float s = note.notatedStart;
        const float e = note.notatedEnd;
        // Stopping here relies on the notes being ordered by notated start.
        if (hi <= s + 0.0001f) break;
        // A note that starts before this window and ends after it is left out, and so is never
        // changed.
        if (!(s >= lo - 0.0001f || (e > lo + 0.0001f && e <= hi + 0.0001f))) continue;
        BarlineEvent* start = addEvent(n, s, 1);
        BarlineEvent* end = addEvent(n, e, 2);
        if (!start || !end)
            throw VstException{"Unable to create VstBarlineEvents",
                               "VstBarlineContainer::addNotes()"};
        notes[n] = std::make_unique<VstBarlineEvents>(VstBarlineEvents{n, start, end});
    }
}

BarlineEvent* VstBarlineContainer::addEvent(uint32_t note, float time, uint32_t type) {
    for (const VstBarlineRegion& region : regions) {
        if (!region.contains(time)) continue;
        // The event points into this container's own regions, so the container must stay in place
        // while its events are used. The offset is positive for a time before the bar line.
        events.push_back(std::make_unique<BarlineEvent>(
            BarlineEvent{note, time, barlineTime - time, type, &region}));
        return events.back().get();
    }
    throw VstException{"Regions do not contain event", "VstBarlineContainer::addEvent()"};
}

VstBarlineEvents& VstBarlineContainer::Note(uint32_t note) {
    const auto found = notes.find(note);
    if (found == notes.end())
        throw VstException{"MVNote(" + std::to_string(note) + ")", "VstBarlineContainer::Note()"};
    return *found->second;
}

uint32_t VstBarlineContainer::collect(int32_t kind, uint32_t type,
                                      std::vector<BarlineEvent*>& out) const {
    uint32_t count = 0;
    for (const auto& event : events) {
        if (event->type != type || event->region->kind != kind) continue;
        out.push_back(event.get());
        ++count;
    }
    return count;
}

// Moves the whole note if its new end stays before the limit, otherwise shortens it to end there.
// With c = 10, a note from 9.8 to 10.1 becomes 10 to 10.3 if the limit is 10.4, or 10 to 10.2 if
// it is 10.2. A limit of 10.05 leaves too little, so nothing changes and the result is false.
bool VstBarlineEvents::shiftToBarline(float c, VstBarlineContainer& container) {
    NoteRecord& x = NoteOf(note);
    const float d = start->offset;
    const float ex = end->time;
    float limit = container.regions[4].end;
    if (container.hasNote(note + 1)) limit = container.Note(note + 1).start->time;
    if (limit > ex + d) {
        x.notatedStart += d;
        x.start += d;
        x.notatedEnd += d;
        x.end += d;
        return true;
    }
    if (limit - c > kShortestRemainder) {
        x.notatedStart += d;
        x.start += d;
        x.notatedEnd = limit;
        x.end = limit;
        return true;
    }
    return false;
}

bool VstBarlineEvents::cutStartAtBarline(float c) {
    // Tested before any write, so a refusal leaves the note untouched.
    if (!(end->time - c > kShortestRemainder)) return false;
    NoteRecord& x = NoteOf(note);
    x.notatedStart = c;
    x.start = c;
    return true;
}

BarlineSnapper::BarlineSnapper(float c, float L)
    : barlineTime(c), barLength(L), container(std::make_unique<VstBarlineContainer>(c, L)) {}

void BarlineSnapper::run() {
    const float c = barlineTime;
    std::vector<BarlineEvent*> starts;
    std::vector<BarlineEvent*> ends;
    container->collect(2, 1, starts);
    container->collect(3, 2, ends);
    if (starts.empty() && !ends.empty()) {
        const BarlineEvent* end = ends.front();
        VstBarlineEvents& x = container->Note(end->note);
        // A note lying wholly after the bar line has both events in one region and must not be
        // cut.
        if (x.start->region != end->region && c - x.start->time > kShortestRemainder) {
            NoteRecord& note = NoteOf(x.note);
            note.notatedEnd = c;
            note.end = c;
        }
    } else if (!starts.empty() && ends.empty()) {
        VstBarlineEvents& x = container->Note(starts.back()->note);
        // No end lies just after the line here, so a crossing note reaches well into the next bar
        // and only loses its opening part.
        const bool crosses = x.start->time + 0.0001f < c && x.end->time - 0.0001f > c;
        if (crosses)
            x.cutStartAtBarline(c);
        else
            x.shiftToBarline(c, *container);
    } else if (!starts.empty() && starts.front()->note == starts.back()->note) {
        // Each note adds one start event, so equal first and last notes mean a single start. With
        // several starts and an end present, nothing is changed.
        VstBarlineEvents& x = container->Note(starts.front()->note);
        if (!x.shiftToBarline(c, *container)) x.cutStartAtBarline(c);
    }
}

void ClearBarlineHolder(BarlineSnapper& snapper) {
    snapper.container.reset();
}

int32_t RequantiseAtBarline(uint32_t bar) {
    static std::once_flag created;
    std::call_once(created, [] { g_barlineMutex = UniCreateMutex(); });
    if (g_barlineMutex) WaitForSingleObject(g_barlineMutex, INFINITE);
    {
        // Taken after the bar line mutex and released before it; code needing both must keep this
        // order to avoid a deadlock.
        ModelLockGuard lock;
        const uint32_t count = TrackBarCount();
        const float start = bar == 0 || count == 0 ? BarStartTime(0) : BarEndTime(bar - 1);
        const float c = count == 0 ? 0.0f : BarEndTime(bar);
        try {
            BarlineSnapper snapper(c, c - start);
            snapper.run();
            ClearBarlineHolder(snapper);
        } catch (const VstException&) {
            // The changes made before the failure stay; nothing is reported.
        }
    }
    if (g_barlineMutex) ReleaseMutex(g_barlineMutex);
    return 0;
}
