// INTERIM: only the tick length of a value, which the track MIDI writer needs;
// the spacing, the conversion to seconds, the split into standard values and
// the tuplet start/end tests of score construction's value arithmetic come
// with Create Score.
#include "scorebuild/rhythm_ticks.h"

uint32_t RhythmTicks(const NotationPart& part, bool wholeGroup) {
    if (part.duration == 0 && part.dots == 0 && part.beam == 0 && part.stem == 1) return 0;
    const uint32_t code = part.duration & 7u;
    const bool tuplet = part.tupletActual != part.tupletNormal && part.tupletActual != 0;
    if (!tuplet) {
        const uint32_t whole = 8u << code;
        uint32_t ticks = whole;
        for (uint32_t dot = 1; dot <= part.dots && dot <= 3; ++dot) ticks += whole >> dot;
        return ticks;
    }
    if (wholeGroup)
        return part.tupletPosition == 2 ? part.tupletNormal * (8u << (part.tupletUnit & 7u)) : 0;
    return (8u << code) * part.tupletNormal / part.tupletActual;
}
