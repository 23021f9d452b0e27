// Re-spelling the notes of a staff after a clef, key or transposition change,
// and the stem direction of beam groups.  Every walk steps with
// ScoreElementLengthIn and never leaves its stream.
#include <vector>

#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/pitch/pitch.h"
#include "score/tables/key_tables.h"

namespace {

// One side of the re-spelling: SetNotePitch keeps one for the old notation and one for the new.
// The table holds the alteration in force at each staff position, indexed by the five position
// bits of a head, so it must have 32 entries.
struct SpellState {
    int32_t clefType, octave, key;
    int16_t table[32];
};

// Puts the table back to the key signature alone, dropping alterations that heads left in it. It
// must run after a change of key or clef, since both decide which positions are altered.
void ResetTable(SpellState& state) {
    KeyAccidentalsByStaffLine(state.table, state.key > 0, state.key < 0 ? -state.key : state.key,
                              state.clefType);
}

// Semitones between written and sounding pitch. The signs are opposite to the step shifts
// PitchToStaffStep applies for the same codes.
int32_t OctavePitchShift(int32_t octaveCode) {
    switch (octaveCode) {
        case 1:
            return -12;
        case 2:
            return 12;
        case 3:
            return -24;
        case 4:
            return 24;
        default:
            return 0;
    }
}

int32_t AlterationOfCode(int32_t code) {
    switch (code) {
        case 2:
        case 6:
            return 1;
        case 3:
        case 7:
            return -1;
        case 4:
            return 2;
        case 5:
            return -2;
        default:
            return 0;
    }
}

// The white-key pitch written at position under a clef (no octave sign), or -1.
int32_t NaturalPitch(int32_t position, int32_t clefType) {
    static const bool kWhite[12] = {true,  false, true,  false, true,  true,
                                    false, true,  false, true,  false, true};
    // Inverts PitchToStaffStep by search, so the two cannot disagree. Key 0 puts white keys on
    // their own letters; position 12 with clef type 1 finds pitch 64.
    for (int32_t p = 0; p < 128; ++p) {
        if (kWhite[p % 12] && PitchToStaffStep(p, 0, clefType + 1, 0) == position) return p;
    }
    return -1;
}

// The entry is the alteration in force before this head. A single sharp after a double sharp, or a
// flat after a double flat, gets its own code (6 or 7), which AlterationOfCode reads back as 1 or
// -1. Alteration 0 gives code 1, a natural sign, as the caller asks only when the entry differs.
int32_t AccidentalCode(int32_t alteration, int32_t entry) {
    switch (alteration) {
        case 2:
            return 4;
        case 1:
            return entry == 2 ? 6 : 2;
        case -1:
            return entry == -2 ? 7 : 3;
        case -2:
            return 5;
        default:
            return 1;
    }
}

// Reads each head's sounding pitch through the old state, then writes position and accidental for
// the new one. Both tables change as heads are handled, so chords must come in stream order.
// Example: treble, no sharps, transposition 0 to -2, new key two sharps: position 12 sounds 64, is
// written as 66 and goes to position 13, where the key already supplies the sharp.
void RespellChord(uint8_t* chord, SpellState& old, SpellState& next, int32_t oldTransposition,
                  int32_t newTransposition) {
    if (old.clefType >= 8 || next.clefType >= 8) return;
    const int32_t heads = ChordHeadCount(chord);
    for (int32_t h = 0; h < heads; ++h) {
        uint8_t& head = chord[5 + h];
        const int32_t position = head & 31;
        const int32_t code = head >> 5;
        const int32_t natural = NaturalPitch(position, old.clefType);
        if (natural < 0) continue;
        // A written accidental stays in force at its position until the next reset, so later heads
        // without a code inherit it.
        if (code) old.table[position] = static_cast<int16_t>(AlterationOfCode(code));
        const int32_t alteration = old.table[position];
        const int32_t pitch =
            natural + OctavePitchShift(old.octave) + alteration + oldTransposition;
        const int32_t written = pitch - newTransposition;

        int32_t newAlteration, newPosition;
        // Notes that fit the old key take the new key's spelling. Others keep their character as
        // raised or lowered notes through ChooseAlteration, and the position is derived from that
        // alteration.
        if (IsSpelledInKey(pitch, alteration, old.key)) {
            newAlteration = AccidentalForPitch(written, next.key);
            newPosition = PitchToStaffPosition(written, next.key, next.clefType + 1, next.octave);
        } else {
            newAlteration = ChooseAlteration(pitch, alteration, -newTransposition);
            int32_t step = PitchToStaffStep(written, 0, next.clefType + 1, next.octave);
            const int32_t c = ((written % 12) + 12) % 12;
            // With key 0 the step stands on C, E, F or B for these classes, so a sharp needs the
            // letter below: class 3 goes from E flat to D sharp. The next line does the reverse
            // for flats, and double alterations always move one letter.
            if (newAlteration == 1 && (c == 0 || c == 3 || c == 5 || c == 10)) --step;
            if (newAlteration == -1 && (c == 1 || c == 4 || c == 6 || c == 8 || c == 11)) ++step;
            if (newAlteration == 2) --step;
            if (newAlteration == -2) ++step;
            newPosition = FoldStaffStep(step);
        }
        int32_t accidental = 0;
        // An accidental is written only where the one in force differs, so the comparison must
        // come before the table is updated. An old accidental that has become redundant
        // disappears.
        if (next.table[newPosition] != newAlteration)
            accidental = AccidentalCode(newAlteration, next.table[newPosition]);
        next.table[newPosition] = static_cast<int16_t>(newAlteration);
        head = static_cast<uint8_t>(newPosition | accidental << 5);
    }
}

// Packs the sharps flag into bit 3, the count into bits 4..6 and the caller's hidden bit into bit
// 7.
uint8_t KeyByte(int32_t key, uint8_t hiddenBit) {
    const int32_t count = key < 0 ? -key : key;
    return static_cast<uint8_t>(kElementKeySignature | (key > 0 ? 8 : 0) | (count & 7) << 4 |
                                hiddenBit);
}

}  // namespace

void SetNotePitch(int32_t slot, int32_t offset, bool keepTransposition, int32_t newTransposition,
                  int32_t* clefType, int32_t* octaveCode, int32_t* key) {
    if (slot < 0 || slot >= kStreamSlots || !g_staffStreams[slot] || g_staffTablature[slot]) return;
    // The value for "unchanged" is itself above 7, so it has to be ruled out before the clef type
    // is tested. On this return the in-out values stay as passed.
    if (*clefType != kPitchUnchanged && *clefType > 7) return;

    SpellState old{};
    ScanKeyAndTimeAt(slot, offset, &old.key, &old.clefType, &old.octave, nullptr);
    int32_t instrument = 0;
    FindInstrumentByName(g_staffNames[slot], &instrument, slot, nullptr, nullptr, nullptr);
    const int32_t target =
        keepTransposition || newTransposition == kPitchUnchanged ? instrument : newTransposition;
    // Starting from the old state makes each value marked unchanged fall back to the one in force
    // at offset.
    SpellState next = old;
    if (*clefType != kPitchUnchanged) next.clefType = *clefType;
    if (*octaveCode != kPitchUnchanged) next.octave = *octaveCode;
    const bool transposeKeys = *key == kKeyUnchangedTransposed;
    if (*key != kPitchUnchanged && *key != kKeyUnchangedTransposed) next.key = *key;
    ResetTable(old);
    ResetTable(next);
    bool keyInForce = false;

    uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    for (int32_t at = offset < 0 ? 0 : offset; at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        // A size of 0 would keep the walk on the same element forever.
        if (size == 0) break;
        uint8_t* e = stream + at;
        switch (ElementKind(e[0])) {
            case kElementMark:
                ResetTable(old);
                ResetTable(next);
                break;
            case kElementClef:
                // A clef in the stream overrides the caller's clef and octave from here on, for
                // reading and writing alike.
                old.clefType = next.clefType = (e[0] >> 3) & 15;
                old.octave = next.octave = e[1] & 7;
                ResetTable(old);
                ResetTable(next);
                break;
            case kElementKeySignature: {
                const int index = KeySignatureIndex(e[0]);
                const int32_t written = index < 0 ? 0 : index - 7;
                const bool hidden = (e[0] & 0x80) != 0;
                // Keys are taken as written when nothing has to move. A hidden signature is then
                // ignored; when keys do move, it is transposed only if it is the first one met in
                // this walk.
                if (!transposeKeys || target == instrument || (hidden && keyInForce)) {
                    if (!hidden) old.key = next.key = written;
                } else {
                    // The inner call goes from the written key to the sounding one, the outer from
                    // there to the new written key. From instrument -2 to target 0, two sharps
                    // become none.
                    const int32_t moved = TransposeKeySignature(
                        TransposeKeySignature(written, -instrument, true), -target, false);
                    e[0] = KeyByte(moved, e[0] & 0x80);
                    next.key = moved;
                    old.key = written;
                }
                keyInForce = true;
                ResetTable(old);
                ResetTable(next);
                break;
            }
            case kElementChord:
                RespellChord(e, old, next, instrument, target);
                // Later chords of the beam group still have their old heads here. The call for the
                // last chord sees the whole group re-spelled and settles the direction.
                SetBeamGroupStemDirection(stream, length, at);
                break;
            default:
                break;
        }
        at += size;
    }
    *clefType = next.clefType;
    *octaveCode = next.octave;
    *key = next.key;
}

// Gathers the beam group around the chord, averages its head positions and sets the stems, leaving
// all bytes alone when another voice shares the bars. The offset must be the start of a chord with
// duration code 6 or less.
void SetBeamGroupStemDirection(uint8_t* stream, int32_t length, int32_t offset) {
    if (!stream || offset < 0 || offset >= length) return;
    const uint8_t version = g_scoreFormatVersion;
    if (ScoreElementLengthIn(stream, length, offset, version) == 0) return;
    const uint8_t* own = stream + offset;
    if (ElementKind(own[0]) != kElementChord || ChordDurationCode(own) > 6) return;
    const int32_t voice = ChordVoice(own);

    // The elements of the chord's system, at most 256.
    int32_t systemStart = 0;
    // Elements have no link backwards, so the start of the system is found by walking from the
    // beginning of the stream.
    for (int32_t at = 0; at < offset;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, version);
        if (size == 0) return;
        if (stream[at] == kMarkEndOfSystem) systemStart = at + size;
        at += size;
    }
    std::vector<int32_t> elements;
    int32_t index = -1;
    for (int32_t at = systemStart; at < length && elements.size() < 256;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, version);
        if (size == 0 || stream[at] == kMarkEndOfSystem) break;
        if (at == offset) index = static_cast<int32_t>(elements.size());
        elements.push_back(at);
        at += size;
    }
    // The offset fell inside an element or beyond the 256 collected ones.
    if (index < 0) return;

    auto isVoiceChord = [&](int32_t i) {
        const uint8_t* e = stream + elements[i];
        return ElementKind(e[0]) == kElementChord && ChordVoice(e) == voice;
    };
    auto beamed = [&](int32_t i) { return (stream[elements[i] + 4] & 0x40) != 0; };
    auto groupStart = [&](int32_t i) { return (stream[elements[i] + 4] & 0x80) != 0; };
    auto shortValue = [&](int32_t i) { return ChordDurationCode(stream + elements[i]) <= 4; };

    std::vector<int32_t> group{index};
    const int32_t count = static_cast<int32_t>(elements.size());
    if (beamed(index)) {
        // Chords of other voices are skipped, and bar lines do not stop the search, so a group may
        // span bars. The search ends at the chord that carries the group-start bit, which is still
        // included.
        for (int32_t i = index - 1; i >= 0 && !groupStart(index); --i) {
            if (!isVoiceChord(i)) continue;
            if (!beamed(i) || !shortValue(i)) break;
            group.insert(group.begin(), i);
            if (groupStart(i)) break;
        }
        for (int32_t i = index + 1; i < count; ++i) {
            if (!isVoiceChord(i)) continue;
            if (!beamed(i) || !shortValue(i) || groupStart(i)) break;
            group.push_back(i);
        }
    }

    int32_t sum = 0, heads = 0;
    for (int32_t i : group) {
        const uint8_t* e = stream + elements[i];
        const int32_t placement = (e[2] >> 3) & 3;
        for (int32_t h = 0; h < ChordHeadCount(e); ++h) {
            int32_t position = e[5 + h] & 31;
            // Placements 1 and 2 shift the heads by a full position range, which pulls the average
            // firmly to one side.
            if (placement == 1) position -= 32;
            if (placement == 2) position += 32;
            sum += position;
            ++heads;
        }
    }
    if (heads == 0) return;

    int32_t first = group.front(), last = group.back();
    while (first > 0 && ElementKind(stream[elements[first - 1]]) != kElementMark) --first;
    while (last + 1 < count && ElementKind(stream[elements[last + 1]]) != kElementMark) ++last;
    // The range now covers the complete bars the group touches, so a chord of another voice
    // anywhere in them blocks the change.
    int32_t otherVoice = -1;
    for (int32_t i = first; i <= last; ++i) {
        const uint8_t* e = stream + elements[i];
        if (ElementKind(e[0]) != kElementChord || ChordVoice(e) == voice) continue;
        otherVoice = ChordVoice(e);
    }
    if (otherVoice >= 0) return;

    // The division drops the fraction: positions 15 and 16 average to 15 and give stems up, while
    // 16 and 16 give stems down. In treble, position 16 is the middle line.
    const bool down = sum / heads > 15;
    for (int32_t i : group) {
        uint8_t& flags = stream[elements[i] + 4];
        flags = static_cast<uint8_t>(down ? flags | 0x20 : flags & ~0x20);
    }
    // Goes over the whole bar range, so ties of this voice outside the beam group are set as well.
    for (int32_t i = first; i <= last; ++i) {
        uint8_t* e = stream + elements[i];
        if ((e[0] & 0x7F) != 0x16 || SymbolVoice(e) != voice) continue;
        e[4] = static_cast<uint8_t>(down ? e[4] | 0x80 : e[4] & ~0x80);
    }
}
