// Events of the system builder: the voice slots whose next part starts at
// the same place in the bar, their signature changes, room for accidentals,
// the placing of each slot's next part, the cursor advance and the pickup.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/globals.h"
#include "rhythm/rhythm_basics.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/pitch/pitch.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/carried/carried_items.h"
#include "scorebuild/clefs/clef_choice.h"
#include "scorebuild/records/noteheads.h"
#include "scorebuild/system/internal/builder.h"
#include "scorebuild/system/signatures.h"
#include "scorebuild/values/note_values.h"
#include "scorebuild/internal/part_rules.h"

namespace system_build {

namespace {

using part_rules::IsTuplet;

// The value as written, without tuplet scaling: code 5 with one dot gives 256 + 128 = 384. The
// caps on code and dots keep the shifts within 32 bits.
uint32_t WrittenTicks(const NotationPart& part) {
    const uint32_t written = 8u << std::min<uint32_t>(part.duration, 20);
    uint32_t ticks = written;
    for (uint32_t dot = 1; dot <= part.dots && dot < 32; ++dot) ticks += written >> dot;
    return ticks;
}

// remainingTicks of 0 marks a free entry. A slur with 300 ticks left has 44 after a quarter; the
// next quarter takes it below zero and the entry is emptied for reuse.
void CountSlursDown(Builder& b, const VoiceSlot& s, uint32_t length) {
    for (PendingSlur& slur : b.state->pendingSlurs[s.track][s.half][s.voice]) {
        if (slur.remainingTicks == 0) continue;
        slur.remainingTicks -= static_cast<int32_t>(length);
        if (slur.remainingTicks <= 0) slur = PendingSlur{};
    }
}

// The smallest duration code whose ticks reach one beat: denominator 4 asks for 256 ticks and
// gives 5, denominator 8 gives 4. A denominator of 0 is treated as 1, which avoids a division by
// zero.
int32_t BeatUnitCode(int32_t denominator) {
    int32_t code = 0;
    while (code < 7 && (8 << code) < 1024 / std::max(denominator, 1)) ++code;
    return code;
}

bool RestsUsed(const NoteRecord& note, int32_t cursor) {
    return note.notationPartCount == -1 || cursor >= note.notationPartCount;
}

// Staff position and stem flag of the slot's note for the neighbour test.
void NeighbourPlace(Builder& b, const VoiceSlot& s, const NoteRecord& note,
                    const NotationPart& part, int32_t* position, bool* stem) {
    *stem = part.stem != 0;
    // In a Rescore the old staff position is taken over from the note element. If that cannot be
    // read, the position is worked out from the pitch as for a new score.
    CarriedNoteFields carried{};
    if (g_rescoring && ReadNoteElementFields(part, &carried)) {
        *position = carried.position;
        return;
    }
    const Clef clef = b.state->clef[s.track][s.half].current;
    const int32_t pitch =
        (note.chordCount > 0 ? note.chord[0].midiPitch : 0) + b.state->transposition[s.track];
    *position =
        PitchToStaffPosition(pitch, b.state->keySignature[s.track][s.half], clef.type, clef.octave);
}

// No room is needed when the alteration is already in force. Going from 2 to 1 or from -2 to -1
// needs the wide sign, as does -2 itself: 5.3, or 6.8 when crowded. The other signs take 3.8 or
// 5.3.
double AccidentalWidth(int32_t alteration, int32_t inForce, bool crowded) {
    if (alteration == inForce) return 0.0;
    bool wide = false;
    switch (alteration) {
        case 2:
            break;
        case 1:
            wide = inForce == 2;
            break;
        case -1:
            wide = inForce == -2;
            break;
        case -2:
            wide = true;
            break;
        case 0:
            break;
        default:
            return 0.0;
    }
    if (wide) return crowded ? 6.8 : 5.3;
    return crowded ? 5.3 : 3.8;
}

// Ticks of a part: a tuplet's first part saves the voice's tick position,
// its last puts it back and takes the whole group, so the group ends on its
// nominal span.
uint32_t TupletAwareTicks(PageLayoutState& state, const VoiceSlot& s, const NotationPart& part) {
    // A reference, since the last part of a tuplet sets the voice's tick back. Three eighths in
    // the time of two have 128 * 2 / 3 = 85 ticks each, 255 in all; returning to the start and
    // adding the group's 256 avoids the lost tick. Call it once per part, before the tick is moved
    // on.
    int32_t& tick = state.tickPos[s.track][s.half][s.voice];
    if (StartsTuplet(part)) state.tupletStartTick[s.track][s.half][s.voice] = tick;
    if (!EndsTuplet(part)) return RhythmTicks(part);
    tick = state.tupletStartTick[s.track][s.half][s.voice];
    return RhythmTicks(part, true);
}

double CarriedAccidentalWidth(int32_t code) {
    if (code >= 1 && code <= 4) return 3.8;
    if (code >= 5 && code <= 7) return 5.3;
    return 0.0;
}

}  // namespace

// Finds the earliest place at which something is still to be placed and gathers the slots that
// stand there. One pass keeps the best group so far; a slot that comes earlier throws the group
// away and starts a new one. Returns the number of slots, and through the pointers the bar and the
// furthest cursor of the group.
int32_t CollectEventVoices(Builder& b, std::vector<VoiceSlot>* list, int32_t* eventBar,
                           double* eventCursor) {
    list->clear();
    int32_t q = *eventBar;
    bool group = false;
    int32_t groupTick = 0;
    bool groupSmall = false;
    ForEachSlot([&](const VoiceSlot& s) {
        const NoteRecord* note = SlotNote(b, s);
        const int32_t tick = b.state->tickPos[s.track][s.half][s.voice];
        bool isRest = false;
        const NotationPart* part = nullptr;
        int32_t bar = 0;
        if (!note) {
            // A voice without notes joins only at the start of the bar, where PlaceNextPart gives
            // it a whole-bar rest and sets its tick to the bar's end.
            if (tick != 0) return;
        } else {
            part = NextPart(b, s, &isRest);
            if (part) {
                bar = PartBar(b, s, *part, isRest);
                if (q == -1) q = bar;
                // This slot has finished the current bar and waits for the others.
                if (bar > q) return;
            }
        }
        const bool small = note && IsSmallNote(*note);
        // Ticks within 3 of each other count as the same place, because tuplet lengths are rounded
        // down. For a group at 256, ticks 253 to 259 join, 252 starts a new group and 260 waits.
        const int32_t floor = std::max(groupTick - 3, 0);
        if (group && (!part || bar >= q) && tick >= floor &&
            (tick > groupTick + 3 || (groupSmall && !small)))
            return;
        const double cursor = b.state->voiceX[s.track][s.half][s.voice];
        // Small notes go before ordinary ones at the same tick: a small note displaces a group of
        // ordinary ones, and the test above keeps ordinary notes out of a small group. They follow
        // as an event of their own.
        if (!group || (part && bar < q) || tick < floor || (small && !groupSmall)) {
            list->clear();
            if (part) q = bar;
            groupTick = tick;
            groupSmall = small;
            *eventCursor = cursor;
            group = true;
        } else {
            *eventCursor = std::max(*eventCursor, cursor);
        }
        list->push_back(s);
    });
    *eventBar = q;
    return static_cast<int32_t>(list->size());
}

// Gives all slots of the event one common x. Each slot proposes the larger of its cursor and the
// right edge of its last symbol plus the room its accidentals need, and the largest proposal wins.
// Works before PlaceNextPart, which starts from these cursors.
void ReserveAccidentalRoom(Builder& b, const std::vector<VoiceSlot>& list) {
    PageLayoutState& state = *b.state;
    double eventX = 0.0;
    for (const VoiceSlot& s : list) {
        const NoteRecord* note = SlotNote(b, s);
        double& cursor = state.voiceX[s.track][s.half][s.voice];
        if (note && note->rhythmPartCount <= 0 && note->notationPartCount <= 0 &&
            state.tickPos[s.track][s.half][s.voice] == 0) {
            // A note without any parts at the start of a bar gets an empty, undrawn value. The
            // null page means that PlaceRestSymbol only moves the cursor.
            NotationPart empty{};
            empty.stem = 1;
            empty.tupletActual = empty.tupletNormal = 1;
            double right = 0.0;
            PlaceRestSymbol(nullptr, &state, &cursor, &right, nullptr, s.track, s.half, s.voice,
                            &empty, 0, false, 0, 0, b.mode, b.x0, b.factor, 0, 0, 0);
        }
        double room = 0.0;
        bool isRest = false;
        const NotationPart* part = note ? NextPart(b, s, &isRest) : nullptr;
        if (part && !isRest && !state.tablature[s.track]) {
            const int32_t noteIndex = state.noteCursor[s.track][s.half][s.voice];
            const std::vector<int32_t> chord = CollectChordNotes(s.track, s.half, noteIndex);
            const NoteList& notes = SlotList(s);
            if (!g_rescoring) {
                const Clef clef = state.clef[s.track][s.half].current;
                const int32_t key = state.keySignature[s.track][s.half];
                struct Need {
                    int32_t position, alteration, inForce;
                };
                std::vector<Need> needs;
                for (int32_t member : chord) {
                    const int32_t pitch =
                        NotePitch(s.track, s.half, member, state.transposition[s.track]);
                    const int32_t position =
                        PitchToStaffPosition(pitch, key, clef.type, clef.octave);
                    // What matters is whether the alteration differs from the one in force at that
                    // staff position. The table has an entry per position, and the mask keeps the
                    // index within 0 to 31.
                    needs.push_back(Need{position, AccidentalForPitch(pitch, key),
                                         b.accidentals[s.track][s.half][position & 31]});
                }
                for (size_t i = 0; i < needs.size(); ++i) {
                    if (needs[i].alteration == needs[i].inForce) continue;
                    bool crowded = false;
                    // Only later members are compared, so of two close signs the first is the
                    // crowded one. With signs at positions 10 and 12, each 3.8 wide alone, the
                    // first asks for 5.3 and that becomes the room.
                    for (size_t j = i + 1; j < needs.size(); ++j)
                        if (needs[j].alteration != needs[j].inForce &&
                            std::abs(needs[j].position - needs[i].position) <= 3)
                            crowded = true;
                    room = std::max(
                        room, AccidentalWidth(needs[i].alteration, needs[i].inForce, crowded));
                }
            } else {
                // Carried heads: the first from its note element, the others
                // from their head byte.
                std::vector<std::pair<int32_t, int32_t>> heads;  // position, accidental code
                for (size_t i = 0; i < chord.size(); ++i) {
                    const NoteRecord& member = notes.notes[chord[i]];
                    if (member.rhythmPartCount <= 0) continue;
                    const NotationPart& first = member.rhythmParts[0];
                    CarriedNoteFields fields{};
                    if (i == 0 && ReadNoteElementFields(*part, &fields)) {
                        heads.emplace_back(fields.position, fields.accidental);
                    } else if (i > 0 && first.extraBytes && first.extraByteCount > 0) {
                        // The low five bits are the staff position and the top three the
                        // accidental code: 0x4C is position 12 with code 2.
                        heads.emplace_back(first.extraBytes[0] & 31, first.extraBytes[0] >> 5);
                    }
                }
                if (!heads.empty()) room = CarriedAccidentalWidth(heads[0].second);
                // Two signs at most 4 positions apart stand side by side, so their widths add up:
                // codes 2 and 5 need 3.8 + 5.3 = 9.1.
                for (size_t i = 0; i < heads.size(); ++i)
                    for (size_t j = i + 1; j < heads.size(); ++j)
                        if (heads[i].second && heads[j].second &&
                            std::abs(heads[i].first - heads[j].first) <= 4)
                            room = std::max(room, CarriedAccidentalWidth(heads[i].second) +
                                                      CarriedAccidentalWidth(heads[j].second));
            }
        }
        // Room is counted from the last symbol, so a gap already there is used first. With a right
        // edge of 100, a cursor at 108 and a room of 5.3, the sign ends at 105.3 and nothing
        // moves.
        eventX = std::max(eventX, std::max(b.lastRight[s.track][s.half][s.voice] + room, cursor));
    }
    if (eventX != 0.0)
        for (const VoiceSlot& s : list) state.voiceX[s.track][s.half][s.voice] = eventX;
}

// Has two ways of working. In a Rescore the clef, key and time changes carried by each slot's next
// part are placed again; otherwise ChooseClef is asked for each staff about to play a note. If key
// or time signatures were placed and fit, the point behind them becomes the new return point.
void PlaceEventSignatures(Builder& b, const std::vector<VoiceSlot>& list) {
    PageLayoutState& state = *b.state;
    double reach = 0.0;
    bool clefAsked[kMaxTracks][kStaffHalves] = {};
    for (const VoiceSlot& s : list) {
        const NoteRecord* note = SlotNote(b, s);
        if (!note) continue;
        if (g_rescoring) {
            bool isRest = false;
            const NotationPart* part = NextPart(b, s, &isRest);
            if (!part || !part->extraBytes) continue;
            // The elements were placed with the first bar of the run and must not be repeated in
            // the later ones.
            if (isRest && part->beam > 1 && state.restRunCursor[s.track][s.half][s.voice] > 0)
                continue;
            bool timePlaced = false;
            ForEachCarriedElement(*part, [&](const uint8_t* element, int32_t size) {
                const uint8_t kind = element[0] & 7;
                // A clef at tick 0 is left out here because EndBar has already put it before the
                // bar line.
                if (kind == kElementClef && size >= 2 &&
                    state.tickPos[s.track][s.half][s.voice] != 0) {
                    double x = HalfCursor(b, s.track, s.half);
                    double r = HalfRight(b, s.track, s.half);
                    PlaceClef(b.page, &x, &r, false, b.write, &state, s.track, s.half, b.mode,
                              ((element[0] >> 3) & 15) + 1, element[1] & 7);
                    SetHalf(b, s.track, s.half, x, r);
                } else if (kind == kElementKeySignature && !b.closingBarline &&
                           (state.tickPos[s.track][s.half][s.voice] != 0 ||
                            state.barsPlaced != 0)) {
                    const bool hidden = (element[0] & 0x80) != 0;
                    const int32_t count = (element[0] >> 4) & 7;
                    const int32_t old = state.keySignature[s.track][s.half];
                    // A hidden key element leaves the old key in force. Old and new key are both
                    // passed on, so the state may be changed before the symbol is placed.
                    const int32_t key = hidden ? old : ((element[0] & 8) ? count : -count);
                    state.keySignature[s.track][s.half] = key;
                    double x = HalfCursor(b, s.track, s.half);
                    double r = HalfRight(b, s.track, s.half);
                    PlaceKeySignature(b.page, &x, &r, key, old, b.write, hidden, &state, s.track,
                                      s.half, b.mode);
                    SetHalf(b, s.track, s.half, x, r);
                    reach = std::max(reach, x);
                    b.closingBarline = true;
                } else if (kind == kElementTimeSignature && size >= 2 && !(element[1] & 0x80)) {
                    // The numerator is in the upper five bits; the denominator is stored as a code
                    // counted down from 7, so 3 with code 5 reads as 3/4.
                    const int32_t numerator = element[0] >> 3;
                    const int32_t denominator = 1 << (7 - (element[1] & 7));
                    state.timeNumerator = numerator;
                    state.timeDenominator = denominator;
                    double x = HalfCursor(b, s.track, s.half);
                    double r = b.lastRight[s.track][s.half][0];
                    PlaceTimeSignature(b.page, &x, &r, numerator, denominator,
                                       (element[1] & 0x20) != 0, (element[1] & 8) != 0, timePlaced,
                                       b.write, &state, s.track, s.half, b.mode);
                    timePlaced = true;
                    // Read before SetHalf moves the cursor, because reach is measured from where
                    // the signature starts.
                    const double from = HalfCursor(b, s.track, s.half);
                    SetHalf(b, s.track, s.half, x, r);
                    reach = std::max(reach, from + TimeSignatureWidth(numerator, denominator,
                                                                      (element[1] & 8) != 0));
                }
            });
            continue;
        }
        // Two voices of one staff may be in the same event; the clef is asked for once per staff.
        if (clefAsked[s.track][s.half]) continue;
        bool insideNote = false;
        for (int32_t v = 0; v < VoiceCount(s.track, s.half); ++v)
            if (state.rhythmPartCursor[s.track][s.half][v] != 0) insideNote = true;
        if (insideNote) continue;
        const int32_t restCursor = state.notationPartCursor[s.track][s.half][s.voice];
        // The clef is chosen just before a note. With rests still to come, or lead rests from the
        // pickup, the question waits for a later event.
        if (!RestsUsed(*note, restCursor) || note->rhythmPartCount <= 0 ||
            b.lead[s.track][s.half][s.voice] != 0)
            continue;
        clefAsked[s.track][s.half] = true;
        ClefState& clefs = state.clef[s.track][s.half];
        const Clef clef =
            ChooseClef(&clefs, state.keySignature[s.track][s.half], s.track, s.half,
                       state.transposition[s.track], state.noteCursor[s.track][s.half][s.voice],
                       state.rhythmPartCursor[s.track][s.half][s.voice], state.program[s.track],
                       &state.clefChoice[s.track][s.half]);
        if (!(clef == clefs.current)) {
            double x = HalfCursor(b, s.track, s.half);
            double r = HalfRight(b, s.track, s.half);
            PlaceClef(b.page, &x, &r, false, b.write, &state, s.track, s.half, b.mode, clef.type,
                      clef.octave);
            SetHalf(b, s.track, s.half, x, r);
        }
    }
    // reach stays 0 when no key or time signature was placed. With closingBarline set, a break
    // right after this point ends the system on the signatures, and EndSystem neither removes nor
    // adds a bar line.
    if (reach > 0.0 && reach <= b.rightLimit) {
        SaveBarStart(b);
        b.closingBarline = true;
    }
}

// Places one thing per call, the first that applies: a bar rest for a voice without notes, a lead
// rest, a rest part, or a rhythm part of the note. It counts what it placed but leaves the part
// cursors alone, since the other voices of the event still read them; AdvanceCursors moves them
// afterwards.
void PlaceNextPart(Builder& b, const VoiceSlot& s, const std::vector<VoiceSlot>& event) {
    PageLayoutState& state = *b.state;
    const int32_t t = s.track, h = s.half, v = s.voice;
    double& cursor = state.voiceX[t][h][v];
    double& right = b.lastRight[t][h][v];
    int32_t& tick = state.tickPos[t][h][v];
    const NoteRecord* note = SlotNote(b, s);
    if (!note) {
        tick = b.barTicks;
        b.barRests.push_back(BarRestEntry{s, nullptr});
        b.highestVoice[t][h] = 0;
        return;
    }
    if (b.lead[t][h][v] > 0) {
        NotationPart rest{};
        // Takes one standard value off the lead, so a length that is no single value needs several
        // events. The slot's own parts wait until the lead is 0.
        const uint32_t taken = SplitIntoStandardValue(
            &rest, static_cast<uint32_t>(tick), static_cast<uint32_t>(b.lead[t][h][v]),
            state.timeNumerator, BeatUnitCode(state.timeDenominator));
        rest.tupletPosition = 1;
        PlaceRestSymbol(b.page, &state, &cursor, &right, &b.furthest, t, h, v, &rest, 0, false,
                        b.write, 0, b.mode, b.x0, b.factor, 0, 0, 0);
        tick += static_cast<int32_t>(taken);
        b.lead[t][h][v] = std::max<int32_t>(0, b.lead[t][h][v] - static_cast<int32_t>(taken));
        return;
    }
    const int32_t restCursor = state.notationPartCursor[t][h][v];
    if (!RestsUsed(*note, restCursor) && restCursor < kNotationPartCapacity) {
        const NotationPart& part = note->notationParts[restCursor];
        if (part.beam == 0) {
            ++b.restsPlaced[t][h][v];
            // Also needed for rests that are not drawn, because the start tick of a tuplet is
            // saved in this call.
            const uint32_t ticks = TupletAwareTicks(state, s, part);
            if (part.stem != 1) {
                const int32_t noteIndex = state.noteCursor[t][h][v];
                // True for the last rest of the last note of a voice when that note has no rhythm
                // parts: nothing but rests is left at the end of the voice.
                const bool trailing = restCursor + 1 >= note->notationPartCount &&
                                      static_cast<uint32_t>(NextNoteOfVoice(noteIndex, t, h, v)) >=
                                          SlotList(s).count &&
                                      note->rhythmPartCount == -1;
                PlaceRestSymbol(b.page, &state, &cursor, &right, &b.furthest, t, h, v, &part, 0,
                                trailing, b.write, (part.stem == 2 || part.stem == 3) ? 1 : 0,
                                b.mode, b.x0, b.factor, 0, 0, 0);
            }
            if (ticks != 0) CountSlursDown(b, s, WrittenTicks(part));
            // A rest with stem 2 is drawn but takes no time, so what follows starts at the same
            // tick.
            if (part.stem != 2) tick += static_cast<int32_t>(ticks);
        } else {
            ++b.barRestsPlaced[t][h][v];
            double measuredRight = 0.0;
            // Only makes room for the rest. The symbol itself waits for PlaceWholeBarRests, which
            // knows how many bars are joined and where the middle of the bar is.
            PlaceRestSymbol(nullptr, &state, &cursor, &measuredRight, nullptr, t, h, v, nullptr, 1,
                            false, 0, 0, b.mode, b.x0, b.factor, 0, 0, 0);
            CountSlursDown(b, s, static_cast<uint32_t>(b.barTicks));
            tick += b.barTicks;
            // Keeps a pointer into the note's own parts, so the note list must not change before
            // PlaceWholeBarRests has cleared barRests.
            b.barRests.push_back(BarRestEntry{s, &part});
        }
        return;
    }
    const int32_t partIndex = state.rhythmPartCursor[t][h][v];
    if (note->rhythmPartCount == -1 || partIndex >= note->rhythmPartCount ||
        partIndex >= kRhythmPartCapacity)
        return;
    const NotationPart& part = note->rhythmParts[partIndex];
    ++b.partsPlaced[t][h][v];
    const uint32_t ticks = TupletAwareTicks(state, s, part);
    if (!state.tablature[t]) {
        int32_t position = 0;
        bool stem = false;
        NeighbourPlace(b, s, *note, part, &position, &stem);
        for (const VoiceSlot& u : event) {
            // Collisions matter only between voices of the same staff that start together; a voice
            // is not compared with itself.
            if (u.track != t || u.half != h || u.voice == v) continue;
            const NoteRecord* other = SlotNote(b, u);
            if (!other || !RestsUsed(*other, state.notationPartCursor[t][h][u.voice]) ||
                other->rhythmPartCount == 0)
                continue;
            const int32_t otherIndex = state.rhythmPartCursor[t][h][u.voice];
            if (other->rhythmPartCount < 0 || otherIndex >= other->rhythmPartCount ||
                otherIndex >= kRhythmPartCapacity)
                continue;
            const NotationPart& otherPart = other->rhythmParts[otherIndex];
            int32_t otherPosition = 0;
            bool otherStem = false;
            NeighbourPlace(b, u, *other, otherPart, &otherPosition, &otherStem);
            double move = 0.0;
            // Heads on neighbouring positions would overlap, so the lower one moves. For 5 and 6
            // the voice at 5 sees a difference of 1, while the voice at 6 sees -1, so this case
            // does not move both.
            if (otherPosition - position == 1) {
                move = 2.55;
            } else if (otherPosition == position && u.voice < v &&
                       !(part.duration < 7 && otherPart.duration < 7 && stem != otherStem)) {
                // On the same position the higher voice number moves aside, unless both values are
                // shorter than a whole note (code 7) and the stems point opposite ways: then both
                // can share one head.
                move = 2.55;
            } else if ((v == 2 && u.voice == 0) || (v == 1 && u.voice == 3)) {
                move = 1.275;
            }
            if (move > 0.0) {
                cursor += move;
                // The first voice that asks for a move decides; shifts are not added up.
                break;
            }
        }
    }
    PlaceNoteheads(b.page, &state, t, h, v, &right, &b.furthest, b.accidentals[t][h],
                   state.transposition[t], b.write, b.mode, b.x0, b.factor, 0, 0, 0);
    CountSlursDown(b, s, WrittenTicks(part));
    // In a Rescore small notes take no time, so the note they lead to keeps the same tick and
    // comes as the next event.
    if (!(g_rescoring && IsSmallNote(*note))) tick += static_cast<int32_t>(ticks);
    b.highestVoice[t][h] = std::max(b.highestVoice[t][h], v);
    // The note held over the bar line is finished, so the accidentals EndBar left in force for it
    // end here.
    if (b.tiedOver[t][h] && partIndex + 1 >= note->rhythmPartCount) {
        ResetAccidentals(b, t, h);
        b.tiedOver[t][h] = 0;
    }
}

// Runs once all slots of an event are placed. Turns the counts from PlaceNextPart into cursor
// moves and then clears them, so that the next event does not move the cursors again.
void AdvanceCursors(Builder& b) {
    PageLayoutState& state = *b.state;
    ForEachSlot([&](const VoiceSlot& s) {
        const int32_t t = s.track, h = s.half, v = s.voice;
        const NoteRecord* note = SlotNote(b, s);
        if (note) {
            int32_t& run = state.restRunCursor[t][h][v];
            int32_t& restCursor = state.notationPartCursor[t][h][v];
            if (b.barRestsPlaced[t][h][v] > 0) {
                run += b.barRestsPlaced[t][h][v];
                if (!RestsUsed(*note, restCursor) && restCursor < kNotationPartCapacity &&
                    note->notationParts[restCursor].beam != 0 &&
                    run >= static_cast<int32_t>(note->notationParts[restCursor].beam)) {
                    // A finished run counts as one rest part. With beam 4, the fourth bar brings
                    // run to 4, which moves the rest cursor by one and sets run back to 0.
                    ++b.restsPlaced[t][h][v];
                    run = 0;
                }
            }
            restCursor += b.restsPlaced[t][h][v];
            state.rhythmPartCursor[t][h][v] += b.partsPlaced[t][h][v];
            // A note is left when its rests and rhythm parts are both used up. The part cursors
            // belong to the current note and must start again at 0 for the next one.
            if (RestsUsed(*note, restCursor) &&
                (note->rhythmPartCount == -1 ||
                 state.rhythmPartCursor[t][h][v] >= note->rhythmPartCount)) {
                state.noteCursor[t][h][v] = NextNoteOfVoice(state.noteCursor[t][h][v], t, h, v);
                restCursor = 0;
                state.rhythmPartCursor[t][h][v] = 0;
                run = 0;
            }
        }
        b.partsPlaced[t][h][v] = 0;
        b.restsPlaced[t][h][v] = 0;
        b.barRestsPlaced[t][h][v] = 0;
    });
}

// Takes the opening rests of each voice off a full bar; what is left is the pickup that voice
// needs, and the longest one wins. The rests are used up here and live on as lead, which
// PlaceNextPart places as rests. In 4/4, opening rests of 768 ticks leave a remainder of 256 and a
// lead of 768.
void DetectPickup(Builder& b) {
    PageLayoutState& state = *b.state;
    const int32_t bar = b.barTicks;
    struct Found {
        VoiceSlot slot;
        int32_t remainder;
        bool resting;
    };
    std::vector<Found> found;
    int32_t pickup = -1;
    ForEachSlot([&](const VoiceSlot& s) {
        if (TrackNoteCount(s.track) == 0) return;
        const NoteRecord* note = SlotNote(b, s);
        // A voice without notes plays no part in the pickup.
        if (!note) return;
        int32_t remainder = bar;
        bool resting = false;
        int32_t& cursor = state.notationPartCursor[s.track][s.half][s.voice];
        while (!RestsUsed(*note, cursor) && cursor < kNotationPartCapacity) {
            const NotationPart& part = note->notationParts[cursor];
            if (part.beam != 0) {
                resting = true;
                remainder = 0;
                break;
            }
            // A tuplet rest ends the count; it stays in the note and is placed as an ordinary
            // part.
            if (IsTuplet(part)) break;
            remainder -= static_cast<int32_t>(RhythmTicks(part, true));
            ++cursor;
        }
        // No rests were taken off, so the voice starts on the bar and asks for no pickup.
        if (remainder == bar) remainder = 0;
        b.lead[s.track][s.half][s.voice] = remainder != 0 ? bar - remainder : 0;
        if (pickup == -1) {
            pickup = remainder;
        } else if (pickup != 0) {
            if (remainder != 0 && remainder > pickup) pickup = remainder;
            if (remainder == 0 && !resting) pickup = 0;
        }
        found.push_back(Found{s, remainder, resting});
    });
    if (pickup <= 0) {
        // The leads are kept, so the opening rests still appear at full length in an ordinary
        // first bar.
        b.pickupTicks = 0;
        return;
    }
    bool allWhole = true;
    for (const Found& f : found) {
        if (f.remainder == 0) continue;
        const NoteRecord* note = SlotNote(b, f.slot);
        const int32_t first = note->rhythmPartCount > 0
                                  ? static_cast<int32_t>(RhythmTicks(note->rhythmParts[0], true))
                                  : 0;
        // Tests whether the lead and the first note together fill the bar exactly. If that holds
        // for each voice with a remainder, the pickup keeps its exact length.
        if (b.lead[f.slot.track][f.slot.half][f.slot.voice] + first != bar) allWhole = false;
    }
    if (!allWhole) {
        const int32_t beats = std::max<int32_t>(
            1, BeatsPerBar(TimeSigPair{state.timeNumerator, state.timeDenominator}));
        const int32_t beat = std::max<int32_t>(1, bar / beats);
        // Rounds up to whole beats: in 4/4 a pickup of 384 becomes 512. If that reaches a full
        // bar, there is no pickup.
        pickup = (pickup + beat - 1) / beat * beat;
        if (pickup >= bar) pickup = 0;
    }
    b.pickupTicks = pickup;
    if (pickup == 0) return;
    for (const Found& f : found) {
        const VoiceSlot& s = f.slot;
        int32_t& lead = b.lead[s.track][s.half][s.voice];
        if (f.resting) {
            state.tickPos[s.track][s.half][s.voice] = 0;
            lead = 0;
        } else {
            // The pickup bar is counted from its end, so its last tick falls on the bar line. With
            // bar 1024 and pickup 512 the voice starts at tick 512, and a lead of 640 shrinks to
            // 128, one eighth rest.
            state.tickPos[s.track][s.half][s.voice] = bar - pickup;
            lead = std::max(0, lead + pickup - bar);
        }
    }
}

// Needs the pickupTicks set by DetectPickup. Shows the shortened bar as a fraction worked out from
// those ticks and the denominator in force, at the same numbers on each staff.
void PlacePickupTimeSignature(Builder& b) {
    int32_t upper = 0;
    int32_t lower = 0;
    ReducePickupFraction(b.pickupTicks, b.state->timeDenominator, &upper, &lower);
    // g_currentTrack is checked against the track range before it is used as an index; outside it
    // the plain numbers are asked for.
    const bool common = g_currentTrack >= 0 && g_currentTrack < kMaxTracks &&
                        g_tracks[g_currentTrack].timeSigSymbol != 0;
    ForEachHalf([&](int32_t t, int32_t h) {
        double x = HalfCursor(b, t, h);
        double r = b.lastRight[t][h][0];
        PlaceTimeSignature(b.page, &x, &r, upper, lower, common, true, true, b.write, b.state, t, h,
                           b.mode);
        SetHalf(b, t, h, x, r);
    });
}

}  // namespace system_build
