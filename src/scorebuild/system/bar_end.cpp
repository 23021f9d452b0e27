// Bar ends of the system builder: whole-bar rests joined into multi-bar
// rests, clef changes on bar lines, barlines, the commit of a bar that fits,
// the roll-back when something does not fit, and the final barline.
#include <algorithm>
#include <cstring>

#include "model/globals.h"
#include "score/elements.h"
#include "score/model.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/carried/carried_items.h"
#include "scorebuild/clefs/clef_choice.h"
#include "scorebuild/records/noteheads.h"
#include "scorebuild/system/internal/builder.h"
#include "scorebuild/system/signatures.h"
#include "scorebuild/values/note_values.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace system_build {

namespace {

// One slot's four reading positions: index of the note, its next rest part, its next rhythm part,
// and the bars already used of a bar-rest run. Held apart from the layout state so a look ahead
// can be dropped without undoing anything.
struct PartCursors {
    int32_t note, rest, rhythm, run;
};

PartCursors CursorsOf(const PageLayoutState& state, const VoiceSlot& s) {
    return PartCursors{state.noteCursor[s.track][s.half][s.voice],
                       state.notationPartCursor[s.track][s.half][s.voice],
                       state.rhythmPartCursor[s.track][s.half][s.voice],
                       state.restRunCursor[s.track][s.half][s.voice]};
}

void StoreCursors(PageLayoutState* state, const VoiceSlot& s, const PartCursors& c) {
    state->noteCursor[s.track][s.half][s.voice] = c.note;
    state->notationPartCursor[s.track][s.half][s.voice] = c.rest;
    state->rhythmPartCursor[s.track][s.half][s.voice] = c.rhythm;
    state->restRunCursor[s.track][s.half][s.voice] = c.run;
}

// Null for an index outside the slot's note list, which is how a voice that has run out of notes
// shows itself to the look ahead.
const NoteRecord* NoteAt(const VoiceSlot& s, int32_t index) {
    const NoteList& list = SlotList(s);
    if (index < 0 || static_cast<uint32_t>(index) >= list.count) return nullptr;
    return &list.notes[index];
}

// Only plain rest elements among a run's carried bytes.
bool CarriesOnlyPlainRests(const NotationPart& part) {
    bool plain = true;
    int32_t walked = 0;
    ForEachCarriedElement(part, [&](const uint8_t* element, int32_t size) {
        walked += size;
        if ((element[0] & 7) != kElementRest || size < 2 || (element[1] & 0x0C)) plain = false;
    });
    // Bytes that do not form whole elements are no plain rests either.
    return plain && (!part.extraBytes || walked == static_cast<int32_t>(part.extraByteCount));
}

// kNoNotes is kept apart from kStop because a voice that has run out does not keep the other
// voices from joining another rest bar.
enum class Step { kAdvanced, kStop, kNoNotes };

// Moves a slot's cursors on by one rest bar; kStop when its next part is no
// bar-rest run (or carries more than plain rests).
Step AdvanceOneRestBar(const VoiceSlot& s, PartCursors* c) {
    const NoteRecord* note = NoteAt(s, c->note);
    if (!note) return Step::kNoNotes;
    const bool restsLeft = note->notationPartCount != -1 && c->rest < note->notationPartCount &&
                           c->rest < kNotationPartCapacity;
    if (!restsLeft) return Step::kStop;
    const NotationPart& part = note->notationParts[c->rest];
    // For a rest part, beam is the number of bars in a bar-rest run; 0 marks a single rest with a
    // written value, which cannot be joined.
    if (part.beam == 0) return Step::kStop;
    // The carried elements are tested only on entering a run. A clef or signature change there has
    // to be shown, so the joined rest must end before it.
    if (c->run == 0 && !CarriesOnlyPlainRests(part)) return Step::kStop;
    ++c->run;
    // A run with beam 3 takes three calls: run becomes 1, then 2, and on reaching 3 goes back to 0
    // while rest moves to the next part.
    if (c->run >= static_cast<int32_t>(part.beam)) {
        c->run = 0;
        ++c->rest;
    }
    // The note is left only when both its rests and its rhythm parts are used up. If rhythm parts
    // remain, the cursors stay on it and the next call returns kStop.
    const bool restsUsed = note->notationPartCount == -1 || c->rest >= note->notationPartCount;
    if (restsUsed && (note->rhythmPartCount == -1 || c->rhythm >= note->rhythmPartCount)) {
        c->note = NextNoteOfVoice(c->note, s.track, s.half, s.voice);
        c->rest = c->rhythm = c->run = 0;
    }
    return Step::kAdvanced;
}

void DebugLine(const WCHAR* format, auto... values) {
    WCHAR line[256];
    if (FormatText(line, 256, format, values...) >= 0) UniOutputDebugString(line);
}

// The x of voice 0 on the first half that is not hidden. If all are hidden, the very first half
// serves, so the caller still gets a usable position.
double FirstShownCursor(const Builder& b, const PageLayoutState& state) {
    double cursor = 0.0;
    bool found = false;
    ForEachHalf([&](int32_t t, int32_t h) {
        if (found || state.partHidden[t][h]) return;
        cursor = state.voiceX[t][h][0];
        found = true;
    });
    if (!found) {
        ForEachHalf([&](int32_t t, int32_t h) {
            if (!found) cursor = state.voiceX[t][h][0];
            found = true;
        });
    }
    (void)b;
    return cursor;
}

// Removes the last symbol record of a staff from the page.
void DropLastSymbolOfStaff(PageSymbols* page, int32_t staff) {
    // Searches from the end, so the staff's most recent record goes. Records of other staves
    // behind it move down one place and keep their order.
    for (int32_t i = page->symbolCount - 1; i >= 0; --i) {
        if (page->symbols[i].staff != staff) continue;
        std::memmove(&page->symbols[i], &page->symbols[i + 1],
                     sizeof(SymbolRecord) * static_cast<size_t>(page->symbolCount - i - 1));
        --page->symbolCount;
        return;
    }
}

}  // namespace

// A voice has ended when it has no current note, or when that note is the last of its voice and
// holds neither rhythm parts (count exactly -1) nor rests.
bool AllVoicesEnded(Builder& b) {
    bool ended = true;
    ForEachSlot([&](const VoiceSlot& s) {
        const NoteRecord* note = SlotNote(b, s);
        if (!note) return;
        const int32_t index = b.state->noteCursor[s.track][s.half][s.voice];
        const bool last = static_cast<uint32_t>(NextNoteOfVoice(index, s.track, s.half, s.voice)) >=
                          SlotList(s).count;
        if (!(last && note->rhythmPartCount == -1 && note->notationPartCount <= 0)) ended = false;
    });
    return ended;
}

// The bar stays open as long as the next part of some slot still belongs to eventBar. Slots
// without a note or without a next part do not hold it open.
bool BarComplete(Builder& b) {
    bool complete = true;
    ForEachSlot([&](const VoiceSlot& s) {
        if (!SlotNote(b, s)) return;
        bool isRest = false;
        const NotationPart* part = NextPart(b, s, &isRest);
        if (part && PartBar(b, s, *part, isRest) == b.eventBar) complete = false;
    });
    return complete;
}

// Works in three steps: counts how many following bars can join the rest, widens the bar for the
// symbol, then centres a symbol for each collected entry and moves that slot's cursors over the
// joined bars. It advances barIndex for the joined bars itself; the last bar is left to EndBar.
void PlaceWholeBarRests(Builder& b) {
    PageLayoutState& state = *b.state;
    int32_t count = 1;
    const bool everyVoice = b.barRests.size() == g_scoreVoiceCount;
    if (everyVoice) {
        std::vector<PartCursors> scratch;
        std::vector<VoiceSlot> slots;
        ForEachSlot([&](const VoiceSlot& s) {
            slots.push_back(s);
            scratch.push_back(CursorsOf(state, s));
        });
        for (;;) {
            // Joining passes over the line that ends the current bar, so that line must be a plain
            // one ('0'); any other kind has to be drawn.
            if (BarCode(state, state.barIndex) != '0') break;
            bool stop = false;
            bool anyNotes = false;
            // All voices step on a copy. If a later voice stops, the steps of the earlier ones in
            // this round are thrown away and the bar is not joined.
            std::vector<PartCursors> next = scratch;
            for (size_t i = 0; i < slots.size() && !stop; ++i) {
                const Step step = AdvanceOneRestBar(slots[i], &next[i]);
                if (step == Step::kStop) stop = true;
                if (step == Step::kAdvanced) anyNotes = true;
            }
            // Without anyNotes the loop would go on joining empty bars after the last voice has
            // run out.
            if (stop || !anyNotes) break;
            if (state.barIndex + 1 >= kMaxBars) break;
            scratch = next;
            // Joined bars have no width of their own: voiceX does not change in this loop, so they
            // all record the same x.
            state.barStartX[state.barIndex] = FirstShownCursor(b, state);
            ++state.barIndex;
            ++count;
        }
    }
    const NotationPart* first = nullptr;
    // Entries from voices without notes have a null part, so the first real part is looked up to
    // give the spacing.
    for (const BarRestEntry& entry : b.barRests)
        if (entry.part) {
            first = entry.part;
            break;
        }
    if (first)
        DebugLine(u"MakeGlyphora: type: %i barrestcount: %i", static_cast<int>(first->duration),
                  static_cast<int>(first->beam));
    if (first || (everyVoice && !b.barRests.empty())) {
        const double spacing =
            first ? RhythmSpacing(*first, state.timeNumerator, state.timeDenominator, 1, b.factor)
                  : 10.0;
        const double start = FirstShownCursor(b, *b.barStart);
        double aligned = 0.0;
        ForEachSlot([&](const VoiceSlot& s) {
            aligned = std::max(aligned, state.voiceX[s.track][s.half][s.voice]);
        });
        const double symbol = count == 1 ? 10.0 : 20.0;
        // With a start of 100, spacing 10 and one bar, a rest in all voices ends the bar at 130 or
        // later (100 + 10 + 2 * 10). If some voices play, the minimum is 124 (100 + 4 + 2 * 10).
        const double wide = everyVoice ? std::max(aligned, start + symbol + 2 * spacing)
                                       : std::max(aligned, start + 4 + 2 * symbol);
        DebugLine(u"MakeGlyphora: maxWBRxpos: %f startOfBarXpos: %f wbrXpos: %f nSpacing: %f",
                  aligned, start, wide, spacing);
        ForEachSlot([&](const VoiceSlot& s) { state.voiceX[s.track][s.half][s.voice] = wide; });
    }
    for (const BarRestEntry& entry : b.barRests) {
        const VoiceSlot& s = entry.slot;
        // The cursors still have to pass the joined bars: a count of 4 means three more steps. A
        // slot that has run out of notes stops at its first step.
        if (count > 1) {
            PartCursors cursors = CursorsOf(state, s);
            for (int32_t i = 1; i < count; ++i)
                if (AdvanceOneRestBar(s, &cursors) != Step::kAdvanced) break;
            StoreCursors(&state, s, cursors);
        }
        // PlaceNextPart raises highestVoice for notes only, so a staff whose voices all rest shows
        // one symbol, for voice 0, rather than several on top of each other.
        if (s.voice > b.highestVoice[s.track][s.half]) continue;
        if (entry.part && entry.part->stem == 1) continue;
        const double barStartCursor = b.barStart->voiceX[s.track][s.half][s.voice];
        // The middle of the bar less half the symbol. From 100 to 140 a single rest starts at (96
        // + 140) / 2 - 5 = 113, a multi-bar rest at 108. This is a local copy, so the slot's own
        // cursor stays at the bar's end.
        double cursor = ((barStartCursor - 4) + state.voiceX[s.track][s.half][s.voice]) / 2 -
                        (count == 1 ? 5 : 10);
        double right = 0.0;
        PlaceRestSymbol(b.page, &state, &cursor, &right, nullptr, s.track, s.half, s.voice, nullptr,
                        count, false, b.write, 0, b.mode, b.x0, b.factor, 0, 0, 0);
    }
    b.barRests.clear();
    ForEachHalf([&](int32_t t, int32_t h) { b.highestVoice[t][h] = 0; });
}

// The order matters: clefs go before the bar line, the overflow test comes before barIndex and the
// ticks change, and the bar is saved as a return point only after its line is placed. A bar that
// does not fit goes to EndSystem, which takes it back.
Exit EndBar(Builder& b) {
    PageLayoutState& state = *b.state;
    AlignAllVoices(&state, b.lastRight);
    b.reserve = 0.0;
    ForEachHalf([&](int32_t t, int32_t h) {
        if (!g_rescoring) {
            bool insideNote = false;
            for (int32_t v = 0; v < VoiceCount(t, h); ++v)
                if (state.rhythmPartCursor[t][h][v] != 0) insideNote = true;
            const int32_t voice = ClefDecidingVoice(state, t, h);
            // 255 means that no voice can decide the clef; this half then keeps the one it has.
            if (voice == 255) return;
            ClefState& clefs = state.clef[t][h];
            const Clef clef =
                ChooseClef(&clefs, state.keySignature[t][h], t, h, state.transposition[t],
                           state.noteCursor[t][h][voice], state.rhythmPartCursor[t][h][voice],
                           state.program[t], &state.clefChoice[t][h]);
            // A nonzero rhythm part cursor means that a note goes on across the bar line, and the
            // clef must not change in the middle of it.
            if (insideNote || clef == clefs.current) return;
            double x = HalfCursor(b, t, h);
            double r = HalfRight(b, t, h);
            PlaceClef(b.page, &x, &r, false, b.write, &state, t, h, b.mode, clef.type, clef.octave);
            SetHalf(b, t, h, x, r);
            return;
        }
        for (int32_t v = 0; v < VoiceCount(t, h); ++v) {
            const VoiceSlot s{t, h, v};
            if (!SlotNote(b, s)) continue;
            bool isRest = false;
            const NotationPart* part = NextPart(b, s, &isRest);
            if (!part || !part->extraBytes) continue;
            // The carried elements belong to the first bar of a run. Without this test they would
            // be placed again at each later bar of it.
            if (isRest && part->beam > 1 && state.restRunCursor[t][h][v] > 0) continue;
            double width = 0.0;
            ForEachCarriedElement(*part, [&](const uint8_t* element, int32_t size) {
                const uint8_t kind = element[0] & 7;
                if (kind == kElementClef && size >= 2) {
                    double x = HalfCursor(b, t, h);
                    double r = HalfRight(b, t, h);
                    PlaceClef(b.page, &x, &r, false, b.write, &state, t, h, b.mode,
                              ((element[0] >> 3) & 15) + 1, element[1] & 7);
                    SetHalf(b, t, h, x, r);
                } else if (kind == kElementKeySignature && !(element[0] & 0x80)) {
                    // Bits 4-6 hold the number of accidentals and bit 3 the sign: 3 with bit 3 set
                    // is key 3, without it key -3.
                    const int32_t count = (element[0] >> 4) & 7;
                    width += KeySignatureWidth((element[0] & 8) ? count : -count,
                                               state.keySignature[t][h]);
                } else if (kind == kElementTimeSignature && size >= 2) {
                    width += TimeSignatureWidth(element[0] >> 3, 1 << (7 - (element[1] & 7)),
                                                (element[1] & 8) != 0);
                }
            });
            // One voice's signatures stand side by side and add up; those of different voices
            // stand one above the other, so the widest decides.
            b.reserve = std::max(b.reserve, width);
        }
    });
    if (AlignAllVoices(&state, b.lastRight) >= b.rightLimit) return EndSystem(b);

    const int32_t kind = BarCode(state, state.barIndex);
    ForEachHalf([&](int32_t t, int32_t h) {
        if (h == FirstShownHalf(b, t)) state.barStartX[state.barIndex] = state.voiceX[t][h][0];
    });
    ForEachHalf([&](int32_t t, int32_t h) {
        double x = state.voiceX[t][h][0];
        double r = b.lastRight[t][h][0];
        PlaceBarline(b.page, &x, &r, kind, b.write, &state, t, h, b.mode);
        SetHalf(b, t, h, x, r);
    });
    AlignAllVoices(&state, b.lastRight);
    ForEachSlot([&](const VoiceSlot& s) { state.tickPos[s.track][s.half][s.voice] = 0; });
    // Tested before the increment, because barIndex is used as an index into barStartX and must
    // stay below kMaxBars.
    if (state.barIndex + 1 >= kMaxBars) return Exit::kFailed;
    ++state.barIndex;
    ++state.barsPlaced;
    // -1 lets CollectEventVoices take the bar number from the first part it meets.
    b.eventBar = -1;

    const double x = FirstShownCursor(b, state);
    const double w = BarlineWidth(kind) + 2;
    // The bar becomes a return point only if the signatures opening the next bar fit as well. With
    // a limit of 500, x at 480 and a reserve of 30 it is not saved, so a later roll-back goes to
    // the bar before.
    if (x - w <= b.rightLimit && x + b.reserve <= b.rightLimit) {
        SaveBarStart(b);
        ForEachHalf([&](int32_t t, int32_t h) { b.highestVoice[t][h] = 0; });
        b.closingBarline = false;
    }
    if (BarCode(state, state.barIndex) == '9') return Exit::kSystemEnded;
    ForEachHalf([&](int32_t t, int32_t h) {
        bool insideNote = false;
        for (int32_t v = 0; v < VoiceCount(t, h); ++v)
            if (state.rhythmPartCursor[t][h][v] != 0) insideNote = true;
        // A note held over the line keeps its accidentals in force; tiedOver makes PlaceNextPart
        // clear them once the note's last part is placed.
        if (insideNote)
            b.tiedOver[t][h] = 1;
        else
            ResetAccidentals(b, t, h);
    });
    return Exit::kContinue;
}

void PlaceFinalBarline(Builder& b) {
    PageLayoutState& state = *b.state;
    ForEachHalf([&](int32_t t, int32_t h) {
        if (h == FirstShownHalf(b, t)) state.barStartX[state.barIndex] = state.voiceX[t][h][0];
    });
    const int32_t own = BarCode(state, state.barIndex);
    // Codes '1', '3', '6' and '8' are kept at the end of the score; any other code, a plain line
    // included, becomes '7'.
    const int32_t kind = (own == '1' || own == '3' || own == '6' || own == '8') ? own : '7';
    ForEachHalf([&](int32_t t, int32_t h) {
        double x = b.rightLimit - 1;
        double r = 0.0;
        PlaceBarline(b.page, &x, &r, kind, b.write, &state, t, h, b.mode);
        for (int32_t v = 0; v < VoiceCount(t, h); ++v) b.lastRight[t][h][v] = x;
    });
    if (state.barIndex + 1 < kMaxBars) ++state.barIndex;
    ++state.barsPlaced;
}

// Goes back to the last saved bar end or, when the system holds no whole bar yet, to the start of
// the current event, so that a bar wider than the system is split instead of being tried forever.
Exit EndSystem(Builder& b) {
    PageLayoutState& state = *b.state;
    const bool restoredBar = state.barsPlaced != 0;
    if (!restoredBar) {
        CopyLayoutState(&state, *b.eventStart);
        *b.request = b.eventStartRequest;
        // Dropping records means setting the counts back. State, request and counts must come from
        // the same saved moment, or the symbols would not match the cursors.
        if (b.write && b.page) {
            b.page->symbolCount = b.eventStartSymbols;
            b.page->noteheadCount = b.eventStartHeads;
        }
    } else {
        CopyLayoutState(&state, *b.barStart);
        *b.request = b.barStartRequest;
        if (b.write && b.page) {
            b.page->symbolCount = b.barStartSymbols;
            b.page->noteheadCount = b.barStartHeads;
        }
        ForEachHalf([&](int32_t t, int32_t h) { b.highestVoice[t][h] = 0; });
    }
    // closingBarline is set when the saved point lies behind signatures rather than a bar line.
    // These then close the system and no line is moved.
    if (!b.closingBarline) {
        // Only a restored bar end has closing barlines to take back.
        if (restoredBar && b.write && b.page) {
            ForEachHalf([&](int32_t t, int32_t h) {
                if (!state.partHidden[t][h])
                    DropLastSymbolOfStaff(b.page, g_staffNumberOfPart[t * kStaffHalves + h]);
            });
        }
        // The restored state already counts the closed bar, so its code is one back. Codes '2' and
        // '4' are drawn as '0' and '3' at the end of a system.
        int32_t kind = BarCode(state, state.barIndex - 1);
        if (kind == '2') kind = '0';
        if (kind == '4') kind = '3';
        ForEachHalf([&](int32_t t, int32_t h) {
            double x = b.rightLimit - 1;
            double r = 0.0;
            PlaceBarline(b.page, &x, &r, kind, b.write, &state, t, h, b.mode);
            for (int32_t v = 0; v < VoiceCount(t, h); ++v) b.lastRight[t][h][v] = r;
        });
    }
    return Exit::kSystemEnded;
}

}  // namespace system_build
