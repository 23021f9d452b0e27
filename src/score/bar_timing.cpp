/*
 * Reads a staff's element stream once, front to back, and reports whether a bar's voices fail to
 * match the bar length in force. StaffHasBadTiming drives the walk and hands each chord or rest to
 * WalkColumn, which gathers the members of that column and then moves the voices on. Running times
 * live in the Voice array and the bar length in Metre until a bar line, where the times pass
 * through ApplyLeniency and then BarHasBadTiming. Voices and metre are reset only after that
 * verdict, since it needs both.
 */
#include "score/bar_timing.h"

#include <cstdlib>

#include "score/elements.h"
#include "score/model.h"
#include "score/timing_walk.h"
#include "score/voices.h"

namespace {

constexpr int32_t kFullBarMarker = 0x40000;


// Sums of one column: what each voice's notes and rests last.
struct TimingColumn {
    // Kept apart from the rests because AdvanceColumn takes the longer of the two sums, not their
    // total.
    int32_t noteTicks[timing_walk::kTimingVoices] = {};
    int32_t restTicks[timing_walk::kTimingVoices] = {};
    // Set by grace chords too, so that WalkColumn knows the voice already has a member here when a
    // tuplet mark turns up.
    bool used[timing_walk::kTimingVoices] = {};
    bool onlyGrace = true;
};

void AddToColumn(TimingColumn& column, timing_walk::Voice voices[], const uint8_t* element,
                 int32_t barTicks) {
    if (ElementKind(element[0]) == kElementRest) {
        const int voice = element[1] >> 6;
        column.used[voice] = true;
        column.onlyGrace = false;
        if (IsMultiBarRest(element)) {
            // A multi-bar rest counts as one bar of the current metre. It bypasses the column
            // sums, so neither tuplet scaling nor ApplyLeniency touches it, and StaffHasBadTiming
            // adds it in at the bar line.
            voices[voice].multiBarTicks += barTicks;
            return;
        }
        column.restTicks[voice] += DurationTicks((element[0] >> 4) & 7, element[1] & 3);
        return;
    }
    const int voice = ChordVoice(element);
    column.used[voice] = true;
    if (element[4] & 0x04) return;  // a grace chord takes no time
    column.onlyGrace = false;
    column.noteTicks[voice] += DurationTicks(ChordDurationCode(element), ChordDots(element));
}

// A chord joins the column already begun when bit 0 of its second byte is set, a rest when bit 7
// of its first byte is set and bit 3 is clear. WalkColumn does not ask this of a column's first
// element.
bool SharesColumn(const uint8_t* element) {
    const ScoreElementKind kind = ElementKind(element[0]);
    if (kind == kElementChord) return (element[1] & 0x01) != 0;
    if (kind == kElementRest) return (element[0] & 0x80) != 0 && (element[0] & 0x08) == 0;
    return false;
}

void AdvanceColumn(const TimingColumn& column, timing_walk::Voice voices[]) {
    if (column.onlyGrace) return;
    for (int v = 0; v < timing_walk::kTimingVoices; ++v) {
        if (!column.noteTicks[v] && !column.restTicks[v]) continue;
        timing_walk::Voice& voice = voices[v];
        int32_t ticks =
            column.restTicks[v] > column.noteTicks[v] ? column.restTicks[v] : column.noteTicks[v];
        if (voice.tupletActive && voice.tupletNotated > 0) {
            voice.tupletUsed += ticks;
            if (voice.tupletUsed > voice.tupletNotated) {
                // Notes that overrun the notated length end the tuplet, and this column then
                // counts at its written length.
                voice.tupletActive = false;
            } else {
                // Works in half ticks to round to the nearest tick. With a span of 320 and a
                // notated length of 480, a note of 160 gives 102400 / 480 = 213 halves, made even
                // as 214, so 107 ticks. Three of them make 321 instead of 320, a drift that the
                // tolerance in BarHasBadTiming absorbs.
                int64_t doubled = int64_t{2} * voice.tupletSpan * ticks / voice.tupletNotated;
                if (doubled & 1) ++doubled;
                ticks = static_cast<int32_t>(doubled / 2);
                if (voice.tupletUsed == voice.tupletNotated) voice.tupletActive = false;
            }
        }
        voice.ticks += ticks;
    }
}

}  // namespace

namespace timing_walk {

bool IsTupletMark(const uint8_t* element) {
    return ElementKind(element[0]) == kElementSymbol && (element[0] & 0x78) == 0;
}

// Replaces a tuplet still running in the voice. tupletActive ends with the tuplet, but hadTuplet
// stays until ResetVoices because it widens the bar's tolerance. With 3 in the low bits of byte 3
// and 1 in byte 4, the notated length is 3 * 2 = 6 units.
void StartTuplet(Voice& voice, const uint8_t* element) {
    voice.tupletActive = true;
    voice.hadTuplet = true;
    voice.tupletSpan = SymbolSpan(element) * kTicksPerUnit;
    voice.tupletNotated = (element[3] & 0x7F) * (element[4] + 1) * kTicksPerUnit;
    voice.tupletUsed = 0;
}

int32_t WalkColumn(const uint8_t* stream, int32_t length, int32_t offset, uint8_t version,
                   Voice voices[timing_walk::kTimingVoices], int32_t barTicks,
                   const std::function<void(const uint8_t*, int32_t)>& onItem) {
    const int32_t size = ScoreElementLengthIn(stream, length, offset, version);
    // An element that cannot be measured gives the stream's end, which stops the caller's loop;
    // returning offset would make it loop forever.
    if (size <= 0) return length;
    TimingColumn column;
    AddToColumn(column, voices, stream + offset, barTicks);
    // The column's other members follow; items and other symbols between
    // them are passed over.
    int32_t next = offset + size;
    while (next < length) {
        const int32_t nextSize = ScoreElementLengthIn(stream, length, next, version);
        if (nextSize <= 0) break;
        const uint8_t* following = stream + next;
        if (IsTupletMark(following)) {
            const int voice = SymbolVoice(following);
            // The mark is meant for notes after it, but AdvanceColumn runs last and would scale
            // those already gathered for this voice. The column ends here instead, and the caller
            // meets the mark again as its next element.
            if (column.used[voice]) break;
            StartTuplet(voices[voice], following);
        } else if (ElementKind(following[0]) == kElementItem) {
            if (onItem) onItem(following, nextSize);
        } else if (ElementKind(following[0]) == kElementSymbol) {
            // passed over
        } else if (SharesColumn(following)) {
            AddToColumn(column, voices, following, barTicks);
        } else {
            break;
        }
        next += nextSize;
    }
    AdvanceColumn(column, voices);
    return next;
}

void ApplyLeniency(Voice voices[timing_walk::kTimingVoices], int32_t barTicks) {
    int32_t times[timing_walk::kTimingVoices];
    for (int v = 0; v < timing_walk::kTimingVoices; ++v) times[v] = voices[v].ticks;
    // Called for what it does to the copied times, which are then written back to the voices.
    NextVoiceAfter(0, barTicks, times);
    for (int v = 0; v < timing_walk::kTimingVoices; ++v) voices[v].ticks = times[v];
}

void ResetVoices(Voice voices[timing_walk::kTimingVoices]) {
    for (int v = 0; v < timing_walk::kTimingVoices; ++v) voices[v] = Voice{};
}

// Bit 7 of the second byte makes the signature count for nothing here. Bit 3 makes it temporary:
// once another signature has gone through Set, it holds only until BarClosed. After a 4 taken by
// Set, a flagged 2 rules one bar and the 4 then returns; with nothing set before, the 2 stays.
void Metre::Take(const uint8_t* element) {
    if (element[1] & 0x80) return;
    const int n = element[0] >> 3;
    const int code = element[1] & 7;
    if (element[1] & 0x08) {
        numerator = n;
        denominatorCode = code;
        barTicks = BarTicks(n, code);
        impliedBar_ = drawnSeen_;
        return;
    }
    Set(n, code);
}

void Metre::Set(int n, int code) {
    numerator = drawnNumerator_ = n;
    denominatorCode = drawnCode_ = code;
    barTicks = BarTicks(n, code);
    drawnSeen_ = true;
    impliedBar_ = false;
}

void Metre::BarClosed() {
    if (!impliedBar_) return;
    Set(drawnNumerator_, drawnCode_);
}

}  // namespace timing_walk

bool BarHasBadTiming(const int32_t voiceTicks[4], int32_t barTicks, const bool tupletFlags[4]) {
    int32_t ticks[timing_walk::kTimingVoices];
    for (int v = 0; v < timing_walk::kTimingVoices; ++v) ticks[v] = voiceTicks[v];
    // Differences under 8 ticks pass, or under 16 with a tuplet, so without one 7 off is fine and
    // 8 off is looked at further.
    for (int v = timing_walk::kTimingVoices - 1; v >= 0; --v) {
        if (ticks[v] >= kFullBarMarker) ticks[v] = barTicks;
        const int32_t missing = barTicks - ticks[v];
        const int32_t tolerance = tupletFlags[v] ? 16 : 8;
        if (std::abs(missing) < tolerance) continue;
        // Voice 0 gets no such pass: left empty, it is excused only when voice 1 fills the bar.
        if (v > 0 && std::abs(ticks[v]) < tolerance) continue;  // an empty voice
        // Only a short voice can be excused by a full one, and only voices 0 and 1 can do the
        // excusing. A voice that is too long makes the bar bad.
        if (missing > 0) {
            const bool zeroFills = std::abs(barTicks - ticks[0]) < tolerance;
            const bool oneFills = std::abs(barTicks - ticks[1]) < tolerance;
            if (v == 0 && oneFills) continue;
            if (v == 1 && zeroFills) continue;
            if (v >= 2 && (zeroFills || oneFills)) continue;
        }
        return true;
    }
    return false;
}

bool StaffHasBadTiming(int32_t slot) {
    if (slot < 1 || slot >= kStreamSlots) return false;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = g_staffStreamLengths[slot];
    if (!stream || length <= 0) return false;
    const uint8_t version = g_scoreFormatVersion;

    using namespace timing_walk;
    Voice voices[timing_walk::kTimingVoices];
    Metre metre;
    bool notesSinceBar = false;
    bool barLineInSystem = false;

    int32_t offset = 0;
    while (offset < length) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, version);
        if (size <= 0) break;
        const uint8_t* element = stream + offset;
        switch (ElementKind(element[0])) {
            case kElementTimeSignature:
                metre.Take(element);
                break;
            case kElementSymbol:
                if (IsTupletMark(element)) StartTuplet(voices[SymbolVoice(element)], element);
                break;
            case kElementChord:
            case kElementRest:
                // WalkColumn has already moved past the whole column, so the loop continues
                // without adding size again.
                offset = WalkColumn(stream, length, offset, version, voices, metre.barTicks, {});
                notesSinceBar = true;
                continue;
            case kElementMark: {
                // Tested before the row-end bit below, so notes with no bar line between them and
                // the end of the score are dropped unjudged.
                if (element[0] == kMarkEndOfScore) {
                    ResetVoices(voices);
                    notesSinceBar = false;
                    break;
                }
                if (element[0] & 0x80) {
                    // A system end or page mark with notes after the last bar line:
                    // the bar runs on past its row.
                    if (notesSinceBar) return true;
                    barLineInSystem = false;
                    break;
                }
                const int code = element[0] >> 3;
                // A code 2 line that comes first in its row, before any notes, closes nothing.
                // Judging it would find voice 0 empty and report a bad bar.
                const bool opensBar = code == 2 && !barLineInSystem && !notesSinceBar;
                barLineInSystem = true;
                if (opensBar || code == 9) break;
                // Must come before the times are read, as it changes them in place.
                ApplyLeniency(voices, metre.barTicks);
                int32_t ticks[timing_walk::kTimingVoices];
                bool tuplets[timing_walk::kTimingVoices];
                for (int v = 0; v < timing_walk::kTimingVoices; ++v) {
                    ticks[v] = voices[v].ticks + voices[v].multiBarTicks;
                    tuplets[v] = voices[v].hadTuplet;
                }
                if (BarHasBadTiming(ticks, metre.barTicks, tuplets)) return true;
                ResetVoices(voices);
                // Only now may a temporary signature give way, because the bar just judged was
                // measured by it.
                metre.BarClosed();
                notesSinceBar = false;
                break;
            }
            default:
                break;
        }
        offset += size;
    }
    return false;
}
