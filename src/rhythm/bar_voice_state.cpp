/*
 * Turns the note starts and ends of one bar into INote and IRest items, voice by voice. NoteEvent
 * takes an event, has FrameForEvent choose a new frame or keep the current tuplet window, lets
 * HandleFrameChange fill the stretch between the old frame and the new one, and then hands the
 * event's side to a VoiceLinks, which pairs starts with ends. Finished items collect in those
 * links and are moved to state.items. Events have to arrive in time order, and CloseVoices comes
 * after the last of them, because it ends whatever the frames and links still hold open.
 */
#include "rhythm/bar_voice_state.h"

#include <cmath>

namespace {

// Negative for a note without a voice slot. NoteEvent and FrameForEvent test for that before they
// index the per-voice arrays.
int32_t KeyOf(const NoteRecord& note) {
    return VoiceSlot(note.listIndex, note.voice);
}

float EventTimeOf(const NoteRecord& note, uint32_t isStart) {
    return isStart ? note.notatedStart : note.notatedEnd;
}

FrameShape StraightFrame(uint32_t bar) {
    FrameShape frame;
    frame.bar = bar;
    frame.initialise();
    return frame;
}

// The time is narrowed to float here, so callers can pass the double event times they compute
// with.
LinkSide MakeSide(int32_t start, int32_t length, uint32_t bar, uint32_t note, double time,
                  uint32_t isStart, uint32_t open, const FrameShape& frame) {
    LinkSide side;
    side.spanStart = start;
    side.spanLength = length;
    side.bar = bar;
    side.note = note;
    side.time = static_cast<float>(time);
    side.isStart = isStart;
    side.open = open;
    side.frame = frame;
    return side;
}

}  // namespace

// Both sides carry the same span and time and differ in isStart alone. The span is given in units
// of the bar.
std::unique_ptr<INotation> OpenNoteOver(GridSpan span, uint32_t bar, uint32_t note, double time) {
    const FrameShape straight = StraightFrame(bar);
    const int32_t start = static_cast<int32_t>(span.start);
    const int32_t length = static_cast<int32_t>(span.length);
    return std::make_unique<INote>(MakeSide(start, length, bar, note, time, 1, 1, straight),
                                   MakeSide(start, length, bar, note, time, 0, 1, straight));
}

// ---------------------------------------------------------------------------
// VoiceLinks

void VoiceLinks::addSide(const LinkSide& side, const FrameShape& frame) {
    // A start is just remembered under its note number until the end arrives; a second start of
    // the same note replaces the first.
    if (side.isStart) {
        starts[side.note] = side;
        return;
    }
    // An end completes the item and forgets the start, so a later end of the same note cannot pair
    // with it again.
    const auto remembered = starts.find(side.note);
    if (remembered != starts.end()) {
        items.push_back(std::make_unique<INote>(remembered->second, side));
        starts.erase(remembered);
        return;
    }
    // On the straight grid an end without a remembered start makes no item. HandleFrameChange
    // therefore plants a start first when a note reaches in from before.
    if (frame.isStraight()) return;
    // The note began before this window was seen: its segment starts the window.
    FrameShape start = frame;
    // The made-up start lies at unit 0 with no length and is marked open, as no start event was
    // seen in this window.
    start.tupletPosition = 0;
    items.push_back(std::make_unique<INote>(
        MakeSide(0, 0, frame.bar, side.note, side.time, 1, 1, start), side));
}

// Ends all remembered notes at one span. The closing side is open and takes bar, time and frame
// from the note's own start, so the pair stays in the frame in which it began.
void VoiceLinks::closeAll(GridSpan span) {
    for (const auto& [note, start] : starts) {
        const LinkSide end =
            MakeSide(static_cast<int32_t>(span.start), static_cast<int32_t>(span.length), start.bar,
                     start.note, start.time, 0, 1, start.frame);
        items.push_back(std::make_unique<INote>(start, end));
    }
    starts.clear();
}

void VoiceLinks::moveItems(ItemList& target) {
    for (auto& item : items) target.push_back(std::move(item));
    // Moving leaves null pointers behind in the list; without the clear they would be moved out
    // again next time.
    items.clear();
}

// ---------------------------------------------------------------------------
// Frames

uint32_t GridFrame::noteEvent(uint32_t n, uint32_t isStart) {
    note = n;
    place(n);
    // A straight frame is just placed. NoteEvent adds the side itself through the voice's holder,
    // and closed = 1 keeps advanceToEnd from touching the frame.
    if (isStraight()) {
        closed = 1;
        return closed;
    }
    const NoteRecord* record = CurrentNote(n);
    const float time = record ? EventTimeOf(*record, isStart) : 0.0f;
    // Silence inside the window becomes a rest when the next note starts. With a previous span of
    // start 0 and length 4 and a new start at 8, the rest takes start 4 and length 4. An end makes
    // no rest, since the note was sounding up to it.
    if (isStart) {
        const int32_t previousEnd = previousStart + previousLength;
        const bool sameSpan = currentStart == previousStart && currentLength == previousLength;
        if (!sameSpan && currentStart > previousEnd) {
            FrameShape gap = *this;
            gap.currentStart = previousEnd;
            gap.currentLength = currentStart - previousEnd;
            gap.tupletPosition = positionOf(gap.currentStart, gap.currentLength);
            links.items.push_back(std::make_unique<IRest>(gap, time, n));
        }
    }
    tupletPosition = positionOf(currentStart, currentLength);
    // A side whose span has no length is marked open.
    links.addSide(MakeSide(currentStart, currentLength, bar, n, time, isStart,
                           currentLength == 0 ? 1 : 0, *this),
                  *this);
    // The window is done when an end lands on its last unit. After a start it stays unclosed, so
    // that advanceToEnd can still complete it.
    closed = (!isStart && currentStart + currentLength == frameUnits) ? 1 : 0;
    return closed;
}

// Fills what is left of a tuplet window. Here isStart tells what follows: 1 means the voice was
// silent until a new start, 0 that the note is still sounding.
void GridFrame::advanceToEnd(double eventTime, uint32_t isStart, uint32_t n) {
    if (isStraight() || closed) return;
    const int32_t end = currentStart + currentLength;
    previousStart = currentStart;
    previousLength = currentLength;
    // The current span becomes the remainder: in a window of 18 units with a span of start 6 and
    // length 6, it becomes start 12, length 6. The tuplet position is 0 when the remainder is the
    // whole window, otherwise 2.
    currentStart = end;
    currentLength = frameUnits - end;
    tupletPosition = end == 0 ? 0 : 2;
    if (isStart) {
        if (currentLength > 0)
            links.items.push_back(std::make_unique<IRest>(*this, static_cast<float>(eventTime), n));
    } else {
        // The side belongs to the note last placed in this window, which need not be n, the note
        // of the event that caused the call.
        links.addSide(MakeSide(currentStart, currentLength, bar, note, eventTime, 0, 1, *this),
                      *this);
    }
}

// ---------------------------------------------------------------------------
// The voice state

BarVoiceState::BarVoiceState(int32_t num, int32_t den, uint32_t barIndex, double start, double end,
                             uint32_t units)
    : numerator(num),
      denominator(den),
      bar(barIndex),
      barStart(start),
      barEnd(end),
      unitsPerBar(units),
      secondsPerUnit(units > 0 ? (end - start) / units : 0.0) {
    // Both frames of a voice begin as the whole bar, so the first event already has a previous
    // frame to be compared with. A bar of 0 units gets secondsPerUnit 0, which FrameForEvent
    // checks before dividing by it.
    for (int k = 0; k < kVoiceKeys; ++k) {
        for (GridFrame* frame : {&previous[k], &current[k]}) {
            frame->bar = bar;
            frame->startTime = barStart;
            frame->endTime = barEnd;
            frame->beatUnits = frame->frameUnits = static_cast<int32_t>(unitsPerBar);
            frame->secondsPerUnit = secondsPerUnit;
            frame->initialise();
        }
        holders[k].bar = bar;
        holders[k].units = unitsPerBar;
        holders[k].links.units = unitsPerBar;
    }
}

// True means that out holds a new frame which must replace the current one. A missing record or a
// voice without a slot also gives false, with out untouched.
bool FrameForEvent(BarVoiceState& state, uint32_t n, uint32_t isStart, GridFrame& out) {
    const NoteRecord* record = CurrentNote(n);
    if (!record) return false;
    const int32_t k = KeyOf(*record);
    if (k < 0) return false;
    const GridFrame& current = state.current[k];
    // A marked note lying wholly inside the current window, within 0.0001 s at either side, stays
    // in it. An unmarked note gets a new straight frame at each of its events.
    const bool member = (record->flags & kNoteRhythmMark10) != 0;
    if (member && !current.isStraight() &&
        record->notatedStart >= static_cast<float>(current.startTime) - 0.0001f &&
        record->notatedEnd <= static_cast<float>(current.endTime) + 0.0001f)
        return false;

    const double barLength = state.barEnd - state.barStart;
    const double units = state.unitsPerBar;
    if (member && barLength > 0.0 && state.secondsPerUnit > 0.0) {
        const TimeSigPair signature{state.numerator, state.denominator};
        const bool compound = IsCompoundMetre(signature);
        // The window holds more units than the beat it replaces, or fewer in a compound metre.
        // With 4 beats, 48 units and a 2 s bar, a beat is 0.5 s and 12 bar units, and a simple
        // metre gives 1.5 * 12 = 18 window units. With 2 beats in a compound metre the beat has 24
        // units and the window 16.
        const double ratio = compound ? 2.0 / 3.0 : 1.5;
        const double beatSeconds = barLength / std::max(BeatsPerBar(signature), 1);
        const double frameUnits = std::floor(ratio * units * beatSeconds / barLength + 0.5);
        if (frameUnits >= 1.0) {
            out.tupletNormal = compound ? 3 : 2;
            out.tupletActual = compound ? 2 : 3;
            // The window starts at the note's start, for an end event too, and lasts one beat. Its
            // start and length are also kept in bar units, rounded to the nearest, so that it can
            // be compared with straight frames.
            out.startTime = record->notatedStart;
            out.endTime = out.startTime + beatSeconds;
            out.startUnit = static_cast<int32_t>(
                std::floor((out.startTime - state.barStart) / state.secondsPerUnit + 0.5));
            out.unitLength =
                static_cast<int32_t>(std::floor(beatSeconds / state.secondsPerUnit + 0.5));
            out.beatUnits = static_cast<int32_t>(std::floor(units * beatSeconds / barLength + 0.5));
            out.frameUnits = static_cast<int32_t>(frameUnits);
            out.secondsPerUnit = beatSeconds / frameUnits;
            // Left open and without a placed note: NoteEvent places the event after
            // HandleFrameChange has dealt with the old frame.
            out.closed = 0;
            out.bar = state.bar;
            out.initialise();
            return true;
        }
        // A window without units cannot hold values: the note goes on the
        // straight grid.
    }
    out.tupletNormal = out.tupletActual = 1;
    out.startUnit = out.unitLength = 0;
    out.startTime = state.barStart;
    out.endTime = state.barEnd;
    out.beatUnits = out.frameUnits = static_cast<int32_t>(state.unitsPerBar);
    out.secondsPerUnit = state.secondsPerUnit;
    out.closed = 1;
    out.bar = state.bar;
    out.initialise();
    // The note is placed here because HandleFrameChange needs its position, and NoteEvent calls
    // noteEvent later just for tuplet windows.
    out.noteEvent(n, isStart);
    return true;
}

namespace {

// The span of a frame in bar units: the placed note's in a straight frame,
// the window's in a tuplet window.
int32_t FrameEnd(const FrameShape& frame) {
    return frame.startUnit + frame.unitLength;
}

// On equal starts the longer frame counts as later: start 12 with length 12 comes after start 12
// with length 6.
bool ComesAfter(const FrameShape& c, const FrameShape& p) {
    return c.startUnit > p.startUnit || (c.startUnit == p.startUnit && c.unitLength > p.unitLength);
}

// Runs after the frames were swapped and before the event's own side is added, so a start planted
// here is found by that side.
void HandleFrameChange(BarVoiceState& state, int32_t k, uint32_t n, uint32_t isStart,
                       double eventTime) {
    GridFrame& p = state.previous[k];
    GridFrame& c = state.current[k];
    VoiceLinks& holder = state.holders[k].links;
    // An unfinished window is completed first, and its items are moved out now, because the next
    // frame change overwrites the previous frame together with its links.
    if (!p.isStraight() && !p.closed) {
        p.advanceToEnd(eventTime, isStart, n);
        p.links.moveItems(state.items);
    }
    const bool after = ComesAfter(c, p);
    const int32_t previousEnd = FrameEnd(p);
    // If the old frame ends at unit 12 and the new one starts at 18, the gap is start 12, length
    // 6. Overlapping or earlier frames give no gap.
    const bool gapExists = after && c.startUnit > previousEnd;
    const GridSpan gap{gapExists ? static_cast<uint32_t>(previousEnd) : 0,
                       gapExists ? static_cast<uint32_t>(c.startUnit - previousEnd) : 0};

    // Before a start the voice was silent, so the gap is a rest. All cases below are ends, where
    // the note sounded through the gap.
    if (isStart) {
        if (gapExists)
            state.items.push_back(
                std::make_unique<IRest>(static_cast<float>(eventTime), gap, 0, state.bar, n));
        return;
    }
    if (p.isStraight() && c.isStraight()) {
        // The note began in an earlier bar.
        if (!holder.remembers(n)) {
            FrameShape start = c;
            start.tupletPosition = 0;
            holder.addSide(MakeSide(0, 0, state.bar, n, eventTime, 1, 1, start), start);
        }
    } else if (p.isStraight()) {
        // Going from the straight grid into a window, notes begun on the grid are cut where the
        // window starts. If none is remembered, the gap is covered by an open note instead.
        if (!holder.starts.empty())
            holder.closeAll({static_cast<uint32_t>(std::max(c.startUnit, 0)), 0});
        else if (gapExists)
            state.items.push_back(OpenNoteOver(gap, state.bar, n, eventTime));
        holder.moveItems(state.items);
    } else if (!c.isStraight()) {
        // From window to window just the gap needs an item: addSide gives the new window its own
        // start when the note has none there.
        if (gapExists) state.items.push_back(OpenNoteOver(gap, state.bar, n, eventTime));
    } else {
        // Coming out of a window, the note goes on along the straight grid from the window's end,
        // or from unit 0 when the new frame does not lie after it. A start already remembered is
        // kept unless a gap lies between.
        const int32_t s = after ? previousEnd : 0;
        if (!holder.remembers(n) || (after && c.startUnit != previousEnd)) {
            const FrameShape straight = StraightFrame(state.bar);
            holder.addSide(MakeSide(s, 0, state.bar, n, eventTime, 1, 1, straight), straight);
        }
    }
}

}  // namespace

void NoteEvent(BarVoiceState& state, uint32_t n, uint32_t isStart) {
    const NoteRecord* record = CurrentNote(n);
    if (!record) return;
    const int32_t k = KeyOf(*record);
    if (k < 0) return;
    state.previousEventTime[k] = state.lastEventTime[k];
    state.lastEventTime[k] = EventTimeOf(*record, isStart);
    const double eventTime = state.lastEventTime[k];

    GridFrame fresh;
    // When the frame changes, the old one is kept as previous, so that HandleFrameChange can see
    // both.
    if (FrameForEvent(state, n, isStart, fresh)) {
        state.previous[k] = std::move(state.current[k]);
        state.current[k] = std::move(fresh);
        HandleFrameChange(state, k, n, isStart, eventTime);
    }
    GridFrame& current = state.current[k];
    if (current.isStraight()) {
        // Straight sides go through the holder, which lasts for the whole bar. Straight frames are
        // replaced from event to event, so a start kept in their own links would be lost before
        // its end came.
        VoiceLinks& holder = state.holders[k].links;
        holder.addSide(MakeSide(current.currentStart, current.currentLength, state.bar, n,
                                eventTime, isStart, 0, current),
                       current);
        holder.moveItems(state.items);
    } else {
        current.noteEvent(n, isStart);
        current.links.moveItems(state.items);
    }
}

void CloseVoices(BarVoiceState& state, const LastVoiceEvent (&last)[kVoiceKeys]) {
    NoteList* list = CurrentNoteList();
    if (!list || !list->notes) return;
    const int32_t units = static_cast<int32_t>(state.unitsPerBar);
    for (int32_t k = 0; k < kVoiceKeys; ++k) {
        // A voice without events in this bar is left alone here.
        if (!last[k].seen) continue;
        const uint32_t l = last[k].note;
        const bool sounding = last[k].isStart;
        const NoteRecord* lastNote = CurrentNote(l);
        if (!lastNote) continue;

        // Finds the voice's next note with a notationPartCount other than -1. The search runs to
        // the end of the list, so the note may lie in a later bar.
        bool hasNext = false;
        uint32_t next = 0;
        for (uint32_t m = l + 1; m < list->count; ++m) {
            const NoteRecord& candidate = list->notes[m];
            if (KeyOf(candidate) == k && candidate.notationPartCount != -1) {
                hasNext = true;
                next = m;
                break;
            }
        }
        const double t = hasNext ? list->notes[next].notatedStart : state.barEnd;

        GridFrame& current = state.current[k];
        LinkHolder& holder = state.holders[k];
        if (current.isStraight()) {
            // A note still sounding gets an open end at the bar's last unit, which pairs with the
            // start in the holder.
            if (sounding) {
                const FrameShape straight = StraightFrame(holder.bar);
                holder.links.addSide(MakeSide(units, 0, holder.bar, l, t, 0, 1, straight),
                                     straight);
            }
            holder.links.moveItems(state.items);
        } else {
            // An unfinished window is filled with the sounding note or, if the voice is silent,
            // with a rest that refers to the next note. A silent voice without a next note gets
            // nothing.
            if (!current.closed) {
                if (sounding)
                    current.advanceToEnd(t, 0, l);
                else if (hasNext)
                    current.advanceToEnd(t, 1, next);
            }
            current.links.moveItems(state.items);
            const int32_t windowEnd = FrameEnd(current);
            // Past the window the note goes on along the straight grid. With a window ending at
            // unit 24 in a bar of 48, this adds an open note of start 24 and length 24.
            if (sounding && windowEnd < units) {
                const FrameShape straight = StraightFrame(state.bar);
                state.items.push_back(std::make_unique<INote>(
                    MakeSide(windowEnd, units - windowEnd, state.bar, l, lastNote->notatedStart, 1,
                             1, straight),
                    MakeSide(units, 0, state.bar, l, lastNote->notatedStart, 0, 1, straight)));
            }
        }
        // The closing rest is made just when the voice has a later note, whose number the rest
        // carries.
        if (!sounding && hasNext) {
            const int32_t end = FrameEnd(current);
            if (end < units)
                state.items.push_back(std::make_unique<IRest>(
                    static_cast<float>(state.barEnd),
                    GridSpan{static_cast<uint32_t>(std::max(end, 0)),
                             static_cast<uint32_t>(units - std::max(end, 0))},
                    0, state.bar, next));
        }
    }
}
