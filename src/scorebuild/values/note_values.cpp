/*
 * Converts written note values to ticks, page space and seconds, and cuts a stretch of ticks back
 * into written values. A value code c is worth 8 << c ticks, so code 5 is 256, and a whole-bar
 * rest takes its length from the metre instead. Spacing and seconds both build on the tick
 * conversion; no state is kept between calls.
 */
#include "scorebuild/values/note_values.h"

#include <algorithm>

#include "scorebuild/build_globals.h"
#include "scorebuild/internal/part_rules.h"

namespace {

using part_rules::IsTuplet;

// The bar's length in ticks, rounded to a tick.
uint32_t RoundedBarTicks(int32_t numerator, int32_t denominator) {
    if (denominator <= 0) return 0;
    return static_cast<uint32_t>(static_cast<double>(numerator) / denominator * 1024.0 + 0.5);
}

}  // namespace

uint32_t RhythmTicks(const NotationPart& part, bool wholeGroup) {
    if (part.duration == 0 && part.dots == 0 && part.beam == 0 && part.stem == 1) return 0;
    // The cap at 20 keeps the shift within 32 bits for a bad code. Each dot adds half of the
    // previous addition: code 5 with one dot is 256 + 128 = 384.
    const uint32_t written = 8u << std::min<uint32_t>(part.duration, 20);
    if (!IsTuplet(part)) {
        uint32_t ticks = written;
        for (uint32_t dot = 1; dot <= part.dots && dot < 32; ++dot) ticks += written >> dot;
        return ticks;
    }
    // An eighth in a 3:2 triplet gives 128 * 2 / 3 = 85, so three members reach 255; the whole
    // group, counted at its last member, gives 2 * 128 = 256.
    if (!wholeGroup) return written * part.tupletNormal / part.tupletActual;
    if (part.tupletPosition != 2) return 0;
    return part.tupletNormal * (8u << std::min<uint32_t>(part.tupletUnit, 20));
}

double RhythmSpacing(const NotationPart& part, int32_t numerator, int32_t denominator,
                     int32_t wholeBar, double factor) {
    // Quarters with their fraction: counted in whole quarters, every value
    // shorter than a quarter would get the floor and a dotted quarter the
    // space of a plain one.
    const uint32_t ticks = (wholeBar == 1 && part.beam != 0)
                               ? RoundedBarTicks(numerator, denominator)
                               : RhythmTicks(part);
    const double quarters = static_cast<double>(ticks) / 256.0;
    return std::max(std::min(quarters, 4.0) * 2 * factor, 0.5);
}

float RhythmToSeconds(const NotationPart& part, int32_t numerator, int32_t denominator,
                      int32_t wholeBar, bool wholeGroup) {
    int32_t log2 = 0;
    while (log2 < 7 && (1 << log2) < denominator) ++log2;
    const uint32_t beatTicks = 8u << (7 - log2);
    // Here beam is the number of bars in the rest: two bars of 3/4 are 1536 ticks, six beats, or 3
    // seconds at tempo 120.
    const uint32_t ticks = (wholeBar && part.beam != 0)
                               ? part.beam * static_cast<uint32_t>(numerator) * beatTicks
                               : RhythmTicks(part, wholeGroup);
    if (g_tempoBpm <= 0) return 0.0f;
    return static_cast<float>(ticks) / static_cast<float>(beatTicks) * 60.0f /
           static_cast<float>(g_tempoBpm);
}

uint32_t SplitIntoStandardValue(NotationPart* out, uint32_t position, uint32_t length,
                                int32_t numerator, int32_t beatCode) {
    out->tupletNormal = 1;
    out->tupletActual = 1;
    out->beam = 0;
    const auto give = [out](int code, int dots, uint32_t ticks) {
        out->duration = static_cast<uint8_t>(code);
        out->dots = static_cast<uint8_t>(dots);
        return ticks;
    };
    const int unit = std::clamp(beatCode, 0, 8);
    const uint32_t beat = 8u << unit;
    bool compound = false;
    if (numerator % 3 == 0) {
        compound = true;
    } else if (numerator % 2 != 0) {
        // An odd metre opens with a compound stretch of c beats; positions are
        // compared unsigned, so a negative c (numerator 1) covers every one.
        const int32_t stretchBeats = (static_cast<int32_t>(numerator / 3.0 + 0.5) - 1) * 3;
        // In 5/4 the stretch is 3 beats, 768 ticks. A value starting inside it is cut at its end;
        // later positions are counted from there and split as simple time.
        const uint32_t stretch = static_cast<uint32_t>(stretchBeats * static_cast<int32_t>(beat));
        if (position < stretch) {
            compound = true;
            length = std::min(length, stretch - position);
        } else {
            position -= stretch;
        }
    }
    const int largest = compound ? unit : 8;
    // Climbs from the smallest value to the first grid the position is off: at 128 in 4/4 with 384
    // left, an eighth is given, which brings the next call to a quarter boundary.
    for (int code = 0; code <= largest; ++code) {
        const uint32_t ticks = 8u << code;
        if (ticks > length) break;
        const uint32_t grain = (compound && ticks == beat) ? 3 : 2;
        if ((position / ticks) % grain != 0) return give(code, 0, ticks);
    }
    // On a group boundary of 6/8 with three beats left, this gives a dotted quarter, 384 ticks.
    if (compound && length >= 3 * beat && (position / beat) % 3 == 0)
        return give(unit + 1, 1, 3 * beat);
    for (int code = largest; code >= 0; --code) {
        if ((8u << code) <= length) return give(code, 0, 8u << code);
    }
    // Fewer than 8 ticks are still written as code 0, but only the ticks left are returned; length
    // 0 returns 0.
    return give(0, 0, std::min<uint32_t>(length, 8));
}

bool StartsTuplet(const NotationPart& part) {
    return IsTuplet(part) && part.tupletPosition == 0;
}

bool EndsTuplet(const NotationPart& part) {
    return IsTuplet(part) && part.tupletPosition == 2;
}
