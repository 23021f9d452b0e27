/*
 * Turns a note's contour into a compact binary record and back, for several generations of the
 * layout. WriteContour emits the fixed fields, the per-frame curves and then the harmonics;
 * ReadContour follows the same order, with the version number and format bits deciding which
 * fields are present and how wide they are. The reader does not find these in the record, so the
 * caller must pass the same format and withId to both sides. The writer's layout is the one the
 * reader expects from version 66 up. Coded curves are stored relative to a reference value, so
 * they come back close to the original, not identical.
 */
#include "model/io/contour_io.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/contour.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::IsSteady;
using contour_math::SeriesStorage;

// Largest array storage a stored contour may ask for.  Real contours need a
// few tens of megabytes at most (48 harmonics of a few series over a long
// note); anything beyond this is damage.
constexpr uint64_t kMaxContourBytes = 256ull << 20;

// Scale of the ratio coding: n steps stand for a ratio of 1 + n x 0.12 / 1024. The largest single
// step, 31, is a change of about 0.36 percent. Writer and reader share this value, so changing it
// alters the meaning of stored data.
constexpr float kStep = 0.12f;

// ---- Float coding -----------------------------------------------------------

// Steps of kStep / 1024 between ref and x, before scaling; 128 when the two
// cannot be compared (also for NaN, infinities and huge ratios, so that the
// conversions below stay in range).
float StepCount(float ref, float x) {
    // The ratio is taken larger over smaller, so the count is never negative; the callers add the
    // sign. With ref 440 and x 440.1 it is about 0.0019, which Steps turns into 2.
    if (ref > 0 && x > 0) {
        const float g = (std::max(ref, x) / std::min(ref, x) - 1.0f) / kStep;
        return g < 128.0f ? g : 128.0f;
    }
    // Two zeros count as equal, so silent stretches can be coded as runs. A zero against anything
    // else gives 128, far beyond the 31 steps a byte can hold, and so forces a verbatim value.
    if (ref == 0 && x == 0) return 0.0f;
    return 128.0f;
}

// trunc(g x 1024 + 0.5) in single precision, negative when x < ref.
int32_t Steps(float ref, float x) {
    const auto s = static_cast<int32_t>(StepCount(ref, x) * 1024.0f + 0.5f);
    return x < ref ? -s : s;
}

// The same with the product in single precision and the sum in double.
int32_t StepsWide(float ref, float x) {
    // The slightly larger rounding term makes this differ from Steps just below a half: a product
    // of 0.49995 gives 0 there and 1 here. The choice decides which bytes are written, so the two
    // are not interchangeable.
    const float product = StepCount(ref, x) * 1024.0f;
    const auto s = static_cast<int32_t>(static_cast<double>(product) + 0.5001);
    return x < ref ? -s : s;
}

// Inverse of the step count: k steps up multiply by the ratio, k steps down divide by it, and k =
// 0 returns ref. From 440, 2 steps up give about 440.103.
float ScaleRef(float ref, uint32_t k, bool divide) {
    const float r = (static_cast<float>(k) * 0.0009765625f) * kStep + 1.0f;
    return divide ? ref / r : ref * r;
}

// ---- Amplitude coding -----------------------------------------------------

uint16_t ClampAmplitude(int64_t value) {
    // The wide signed argument lets callers pass ref - delta or ref + delta unchecked; results
    // below 0 or above 65535 land on the nearest limit.
    if (value < 1) return 0;
    if (value >= 0xFFFF) return 0xFFFF;
    return static_cast<uint16_t>(value);
}

// ---- Contour layout helpers -------------------------------------------------

int32_t FrameCount(const NoteContour* contour) {
    // Subtracting in 64 bits keeps extreme frame numbers from overflowing. A reversed or oversized
    // range counts as 0 frames, so the writer then touches no per-frame array.
    const int64_t frames = static_cast<int64_t>(contour->endFrame) - contour->firstFrame;
    return frames > 0 && frames <= INT32_MAX ? static_cast<int32_t>(frames) : 0;
}

// Frames of the harmonic that are stored: up to the last frame at which a
// series sounds.
uint32_t StoredFrames(const NoteContour* contour, int32_t j, int32_t frames) {
    const HarmonicTrack* track = contour->harmonics[j];
    if (!track || !track->amplitude) return 0;
    const int32_t series = contour->seriesCount[j];
    // Amplitudes lie series after series, each `frames` long, so frame i of series s is at s x
    // frames + i. The search runs backwards and stops at the first frame where any series is
    // nonzero: with 10 frames and the last sound at index 6 it returns 7. Phases and frequencies
    // of the silent tail are dropped along with it.
    for (int32_t i = frames - 1; i >= 0; --i)
        for (int32_t s = 0; s < series; ++s)
            if (track->amplitude[static_cast<size_t>(s) * frames + i] != 0)
                return static_cast<uint32_t>(i + 1);
    return 0;
}

// With the run format, a value equal to its predecessor may be folded into a marker word and a
// count byte. The values 5, 5, 5, 5 become 5, 0x8000 and the count 3.
void WriteFrameWords(RecordWriter& out, const NoteContour* contour, int32_t frames,
                     uint32_t format) {
    // -32768 is the run marker, so it is stored as 0.
    auto word = [&](int32_t i) -> int16_t {
        const int16_t value = contour->frameWord ? contour->frameWord[i] : 0;
        return value == INT16_MIN ? 0 : value;
    };
    if (!(format & kFormatFrameWordRuns)) {
        for (int32_t i = 0; i < frames; ++i) out.u16(static_cast<uint16_t>(word(i)));
        return;
    }
    bool havePrevious = false;
    int16_t previous = 0;
    for (int32_t i = 0; i < frames;) {
        const int16_t value = word(i);
        // The first value and each change are written plainly, so a marker always follows a value
        // it can repeat.
        if (!havePrevious || value != previous) {
            out.u16(static_cast<uint16_t>(value));
            previous = value;
            havePrevious = true;
            ++i;
            continue;
        }
        // The count has to fit one byte, so a longer repeat is split into several markers. Fewer
        // than three repeats are written as plain words, one per turn of the loop.
        int32_t run = 0;
        while (run < 255 && i + run < frames && word(i + run) == previous) ++run;
        if (run >= 3) {
            out.u16(0x8000);
            out.u8(static_cast<uint8_t>(run));
            i += run;
        } else {
            out.u16(static_cast<uint16_t>(value));
            ++i;
        }
    }
}

void WriteHarmonic(RecordWriter& out, const NoteContour* contour, int32_t j, int32_t frames,
                   uint32_t format) {
    // A silent harmonic is just a zero count; its mark and number are not kept, and ReadHarmonic
    // gives it number j + 1 and mark 0.
    const uint32_t stored = StoredFrames(contour, j, frames);
    out.u32(stored);
    if (stored == 0) return;
    const HarmonicTrack* track = contour->harmonics[j];
    const int32_t series = contour->seriesCount[j];
    const bool steady = IsSteady(contour);
    const size_t stride = static_cast<size_t>(frames);
    if (!(format & kFormatNoMark)) out.u8(track->mark);
    out.u8(track->number);
    for (int32_t s = 0; s < series; ++s) {
        const uint16_t* amplitudes = track->amplitude + s * stride;
        if (format & kFormatCodedAmplitudes) {
            const uint16_t maximum = *std::max_element(amplitudes, amplitudes + stored);
            out.u16(maximum);
            // An all-zero series is told by its maximum alone. This also keeps
            // WriteCodedAmplitudes from dividing by zero, and the reader skips the coded bytes
            // under the same condition.
            if (maximum > 0) WriteCodedAmplitudes(out, amplitudes, stored, maximum);
        } else {
            for (uint32_t i = 0; i < stored; ++i) out.u16(amplitudes[i]);
        }
    }
    // Four bytes per stored frame that ReadHarmonic skips under the same format bit; the sizes on
    // both sides must agree or all later fields shift.
    if (!(format & kFormatNoWordPairs)) out.zeros(4 * static_cast<size_t>(stored));
    out.u8(track->phase ? 1 : 0);
    if (track->phase)
        for (int32_t s = 0; s < series; ++s)
            for (uint32_t i = 0; i < stored; ++i) out.u32(track->phase[s * stride + i]);
    if (!track->frequency) {
        out.u8(0);
        return;
    }
    // This mode byte tells the reader what follows: 0 nothing, 2 one value per series, 1 a curve
    // per series. A steady harmonic holds a single frequency per series, so indexing it by frame
    // would run past its array.
    out.u8(steady ? 2 : 1);
    for (int32_t s = 0; s < series; ++s) {
        if (steady)
            out.f32(track->frequency[s]);
        else
            WriteCompressedFloats(out, track->frequency + s * stride, stored, format);
    }
}

// ---- Reading ----------------------------------------------------------------

// Fewest bytes the frame words of a contour can take.
uint64_t LeastFrameWordBytes(uint64_t frames, int32_t version, uint32_t format) {
    // Frame words take two bytes from version 66 and one before. With runs, the best case is a
    // marker and count for each 255 frames: 1000 frames at version 66 need at least 4 x 3 = 12
    // bytes. ReadContourBody compares this with the remaining input before it allocates.
    const uint64_t width = version >= 66 ? 2 : 1;
    if (!(format & kFormatFrameWordRuns)) return frames * width;
    return (frames + 254) / 255 * (width + 1);
}

bool ReadFrameWords(RecordReader& in, NoteContour* contour, int32_t frames, int32_t version,
                    uint32_t format) {
    const bool runs = format & kFormatFrameWordRuns;
    int16_t previous = INT16_MIN;
    for (int32_t i = 0; i < frames;) {
        int16_t value;
        bool marker;
        if (version >= 66) {
            value = static_cast<int16_t>(in.u16());
            marker = runs && value == INT16_MIN;
        } else {
            const auto byte = static_cast<int8_t>(in.u8());
            // Older files keep only the high byte of the word, so a stored 3 becomes 768. The run
            // marker is then the byte -128.
            value = static_cast<int16_t>(byte * 256);
            marker = runs && byte == -128;
        }
        if (!in.ok()) return false;
        if (marker) {
            const uint8_t count = in.u8();
            // A run may not reach past the last frame; without this check the fill would write
            // beyond frameWord.
            if (!in.ok() || static_cast<int32_t>(count) > frames - i) return in.fail();
            std::fill(contour->frameWord + i, contour->frameWord + i + count, previous);
            i += count;
            continue;
        }
        contour->frameWord[i++] = value;
        previous = value;
    }
    return true;
}

// From version 57 the packed word is stored as it is. Older phases are 16-bit or 8-bit fractions
// of a turn, with 65535 meaning a full 2 pi; byte 255 is mapped to 65535 and other bytes are
// multiplied by 256, so 128 becomes 32768, about 3.1416 radians. The one phase then fills both
// halves of the pair.
uint32_t ReadPhase(RecordReader& in, int32_t version, uint32_t format) {
    if (version >= 57) return in.u32();
    uint32_t g;
    if (format & kFormatBytePhases) {
        const uint8_t b = in.u8();
        g = b == 255 ? 0xFFFF : b * 256u;
    } else {
        g = in.u16();
    }
    const float phase = static_cast<float>(g) / 10430.219f;
    return PackPhasePair(phase, phase);
}

bool ReadHarmonic(RecordReader& in, NoteContour* contour, int32_t j, int32_t frames,
                  int32_t version, uint32_t format) {
    HarmonicTrack* track = contour->harmonics[j];
    const bool steady = IsSteady(contour);
    const size_t stride = static_cast<size_t>(frames);
    const size_t frequencyStride = steady ? 1 : stride;
    // Old records repeat the series count per harmonic in the low three bits, less one. It may
    // only lower the count the arrays were allocated for: a stored 2 means 3 series, but stays 2
    // if only 2 were allocated.
    if (version < 61) {
        const uint8_t w = in.u8();
        contour->seriesCount[j] =
            static_cast<uint8_t>(std::min<int32_t>((w & 7) + 1, contour->seriesCount[j]));
    }
    const int32_t series = contour->seriesCount[j];
    const int32_t storage = SeriesStorage(contour->seriesCount[j]);
    const uint32_t stored = in.u32();
    if (!in.ok()) return false;
    // Clearing comes first because the record covers just the first `stored` frames, and some
    // modes below supply fewer values still. Whatever is not read stays silent and zero.
    const size_t cells = static_cast<size_t>(storage) * stride;
    std::fill(track->amplitude, track->amplitude + cells, 0);
    std::fill(track->phase, track->phase + cells, 0u);
    std::fill(track->frequency, track->frequency + storage * frequencyStride, 0.0f);
    if (stored == 0) {
        track->number = static_cast<uint8_t>(j + 1);
        track->mark = 0;
        return true;
    }
    // More stored frames than the contour has would overrun each series' block.
    if (stored > static_cast<uint32_t>(frames)) return in.fail();

    track->mark = (format & kFormatNoMark) ? 0 : in.u8();
    track->number = in.u8();
    for (int32_t s = 0; s < series; ++s) {
        uint16_t* amplitudes = track->amplitude + s * stride;
        if (format & kFormatCodedAmplitudes) {
            const uint16_t maximum = in.u16();
            if (maximum > 0 && !ReadCodedAmplitudes(in, amplitudes, stored, maximum)) return false;
        } else if (!in.u16s(amplitudes, stored)) {
            return false;
        }
    }
    if (!(format & kFormatNoWordPairs) && !in.skip(4ull * stored)) return false;

    const uint8_t phaseMode = in.u8();
    // Only the starting phase of each series is in the record. The other frames stay 0, and the
    // flag marks the phases as stale.
    if (phaseMode == 2 && version >= 58) {
        for (int32_t s = 0; s < series; ++s)
            track->phase[s * stride] = ReadPhase(in, version, format);
        contour->flags |= kContourPhasesStale;
    } else if (phaseMode != 0) {
        for (int32_t s = 0; s < series; ++s) {
            uint32_t* phases = track->phase + s * stride;
            if (version >= 57) {
                if (!in.u32s(phases, stored)) return false;
            } else {
                for (uint32_t i = 0; i < stored && in.ok(); ++i)
                    phases[i] = ReadPhase(in, version, format);
            }
        }
    }

    if (version >= 53) {
        const uint8_t mode = in.u8();
        // Before version 60 only the first series has a frequency curve; further series keep the
        // zeros set above.
        const int32_t frequencySeries = version < 60 ? std::min(series, 1) : series;
        if (mode == 2 && version >= 58) {
            // A steady harmonic has one slot per series, so the fill is cut to 1 there; otherwise
            // it covers the stored frames.
            const size_t fill = std::min<size_t>(stored, frequencyStride);
            for (int32_t s = 0; s < frequencySeries; ++s) {
                const float value = in.f32();
                std::fill_n(track->frequency + s * frequencyStride, fill, value);
            }
        } else if (mode != 0) {
            for (int32_t s = 0; s < frequencySeries; ++s)
                if (!ReadCompressedFloats(in, track->frequency + s * frequencyStride, stored,
                                          format, steady))
                    return false;
        }
    } else {
        in.skip(4);
    }
    // These two versions carry an extra optional block of one byte per stored frame, which is read
    // past to keep the position right.
    if (version == 54 || version == 55) {
        if (in.u8() != 0) in.skip(stored);
    }
    return in.ok();
}

bool ReadContourBody(RecordReader& in, NoteContour* contour, int32_t version, uint32_t format,
                     bool withId) {
    contour->firstFrame = in.i32();
    contour->endFrame = in.i32();
    uint8_t seriesCounts[kMaxHarmonics];
    uint32_t harmonicCount;
    if (version < 61) {
        // Old layouts have one series count for the whole contour, placed before the harmonic
        // count; from version 61 each harmonic has its own.
        std::memset(seriesCounts, in.u8(), sizeof seriesCounts);
        harmonicCount = in.u8();
    } else {
        harmonicCount = in.u8();
        std::memset(seriesCounts, 1, sizeof seriesCounts);
        // Checked before the read because seriesCounts has room for kMaxHarmonics entries only.
        // The test further down covers the old layout, whose count is not used until then.
        if (harmonicCount > kMaxHarmonics) return in.fail();
        in.read(seriesCounts, harmonicCount);
    }
    if (harmonicCount > kMaxHarmonics) return in.fail();
    // The flags have to be in place before the arrays are allocated and IsSteady is asked. Older
    // versions store them later in the record, so their contours are first read as not steady.
    contour->flags = version >= 62 ? in.u16() : 0;
    if (!in.ok()) return false;

    const int64_t span = static_cast<int64_t>(contour->endFrame) - contour->firstFrame;
    if (span < 0 || span > INT32_MAX) return in.fail();
    const int32_t frames = static_cast<int32_t>(span);
    // A damaged frame range is caught here, before memory is requested for frames the input cannot
    // contain.
    if (LeastFrameWordBytes(static_cast<uint64_t>(frames), version, format) > in.left())
        return in.fail();
    const uint64_t capacity = frames ? static_cast<uint64_t>(frames) : kDefaultContourFrames;
    uint64_t slots = 0;
    for (uint32_t j = 0; j < (harmonicCount ? harmonicCount : kMaxHarmonics); ++j)
        slots += static_cast<uint64_t>(SeriesStorage(seriesCounts[j]));
    // Each harmonic slot costs 10 bytes per frame: 2 for amplitude, 4 for phase, 4 for frequency.
    // The contour's own frequency, analysed frequency and frame word add another 10. With 48
    // single-series harmonics and 1000 frames that is 490,000 bytes. A harmonic count of 0 is
    // budgeted as kMaxHarmonics, and 0 frames as kDefaultContourFrames.
    if (slots * capacity * 10 + capacity * 10 > kMaxContourBytes) return in.fail();

    contour->harmonicCount = static_cast<uint8_t>(harmonicCount);
    if (!AllocContourArrays(contour, frames, seriesCounts, static_cast<int32_t>(harmonicCount)))
        return false;
    const bool steady = IsSteady(contour);
    const int32_t frequencies = steady ? 1 : frames;

    if (version < 58) {
        if (!ReadCompressedFloats(in, contour->frequency, static_cast<size_t>(frames), format,
                                  steady))
            return false;
    } else {
        const uint8_t mode = in.u8();
        if (mode == 2) {
            // Taking the smaller of the two counts writes nothing for a contour without frames,
            // though the value is still consumed.
            std::fill_n(contour->frequency, std::min(frames, frequencies), in.f32());
        } else if (mode != 0 &&
                   !ReadCompressedFloats(in, contour->frequency, static_cast<size_t>(frames),
                                         format, steady)) {
            return false;
        }
    }
    if (format & kFormatNoAnalysedFrequency) {
        std::memcpy(contour->analysedFrequency, contour->frequency,
                    sizeof(float) * static_cast<size_t>(std::min(frames, frequencies)));
    } else if (!in.u32s(contour->analysedFrequency,
                        static_cast<size_t>(version < 62 ? frames : frequencies))) {
        return false;
    }
    if (!ReadFrameWords(in, contour, frames, version, format)) return false;

    for (InstrumentCandidate& candidate : contour->candidates) {
        candidate.instrumentId = in.u16();
        // Ids 2 and 5 are folded into 1 and 4 on reading, so a contour read here does not contain
        // them.
        if (candidate.instrumentId == 2) candidate.instrumentId = 1;
        if (candidate.instrumentId == 5) candidate.instrumentId = 4;
        candidate.grade = in.u8();
        candidate.zero = in.u8();
        candidate.score = in.f32();
    }
    in.skip(1);
    if (version < 62) contour->flags = in.u16();
    contour->sourceId = in.i32();
    if (withId) contour->id = in.i32();
    if (!(format & kFormatNoLegacyWords)) {
        // Skips 96 words, then a counted list of 8-byte pairs. WriteContour fills the same place
        // with 97 zero words, the last of which reads as a pair count of 0.
        in.skip(96 * 4);
        const uint32_t pairs = in.u32();
        if (pairs > in.left() / 8) return in.fail();
        in.skip(8ull * pairs);
    }
    contour->pitchRatio = in.f32();
    if (!in.ok()) return false;

    // Old versions read the flags only now: a contour that turns Steady here
    // has per-frame arrays, of which Steady uses the front of each block.
    for (int32_t j = 0; j < static_cast<int32_t>(harmonicCount); ++j)
        if (!ReadHarmonic(in, contour, j, frames, version, format)) return false;

    contour->inharmonicity = in.f32();
    const uint8_t effects = in.u8();
    contour->effectCount = std::min<uint8_t>(effects, kMaxContourEffects);
    for (uint8_t e = 0; e < effects; ++e) {
        if (e >= kMaxContourEffects) {
            // Effects beyond the array's capacity are still read past, four fields of 4 bytes
            // each, so that the next record starts at the right place.
            in.skip(16);
            continue;
        }
        ContourEffect& effect = contour->effects[e];
        effect.type = in.u32();
        effect.amount = in.f32();
        effect.rate = in.f32();
        effect.variant = in.u32();
    }
    return in.ok();
}

}  // namespace

// ---- Float coding -----------------------------------------------------------

void WriteCompressedFloats(RecordWriter& out, const float* values, size_t count, uint32_t format) {
    // Without the format bit, values are plain floats. With it, a verbatim float sets ref and the
    // bytes that follow describe values relative to it; the top two bits select a single step, a
    // run, a verbatim escape or a pair. Steps do not move ref, so rounding errors do not add up
    // along the curve. A null array is written as zeros.
    if (!(format & kFormatCompressedFloats)) {
        for (size_t i = 0; i < count; ++i) out.f32(values ? values[i] : 0.0f);
        return;
    }
    auto value = [&](size_t i) { return values ? values[i] : 0.0f; };
    bool haveRef = false;
    float ref = 0.0f;
    for (size_t i = 0; i < count;) {
        const float x = value(i);
        if (!haveRef) {
            out.f32(x);
            ref = std::max(x, 0.0f);
            haveRef = true;
            ++i;
            continue;
        }
        const int32_t s = Steps(ref, x);
        const int32_t size = std::abs(s);
        // A step size has five bits, so 32 or more needs the escape byte and a new verbatim float,
        // which also becomes the new reference.
        if (size >= 32) {
            out.u8(0x80);
            out.f32(x);
            ref = std::max(x, 0.0f);
            ++i;
            continue;
        }
        if (s == 0) {
            size_t j = i + 1;
            while (j - i < 64 && j < count && StepsWide(ref, value(j)) == 0) ++j;
            // Run lengths 1 to 64 map to 0x40 to 0x7F. An unchanged single value is therefore
            // 0x40, and the byte 0x00 is not produced here.
            out.u8(static_cast<uint8_t>(0x3F + (j - i)));
            i = j;
            continue;
        }
        if (size <= 4 && i + 1 < count) {
            const int32_t t = StepsWide(ref, value(i + 1));
            if (std::abs(t) <= 3) {
                // Packs two small steps into one byte: bits 0-1 the first size less one, bit 2 its
                // sign, bits 3-4 the second size, bit 5 its sign. With ref 440, the values 440.1
                // and 439.95 are +2 and -1 steps, giving 0xC0 + 1 + 8 + 0x20 = 0xE9.
                out.u8(static_cast<uint8_t>(0xC0 + (size - 1) + (s < 0 ? 0x04 : 0) +
                                            std::abs(t) * 8 + (t < 0 ? 0x20 : 0)));
                i += 2;
                continue;
            }
        }
        out.u8(static_cast<uint8_t>(size + (s < 0 ? 0x20 : 0)));
        ++i;
    }
}

bool ReadCompressedFloats(RecordReader& in, float* values, size_t count, uint32_t format,
                          bool single) {
    if (!(format & kFormatCompressedFloats)) {
        if (!single) return in.f32s(values, count);
        // A steady array has one slot, so the values are read through it and the last one stays.
        // The count is checked first to avoid looping over input that is not there.
        if (count > in.left() / 4) return in.fail();
        for (size_t i = 0; i < count; ++i) values[0] = in.f32();
        return in.ok();
    }
    bool verbatim = true;
    float ref = 0.0f;
    for (size_t i = 0; i < count;) {
        if (verbatim) {
            const float x = in.f32();
            if (!in.ok()) return false;
            values[single ? 0 : i] = x;
            ref = x;
            verbatim = false;
            ++i;
            continue;
        }
        const uint8_t op = in.u8();
        if (!in.ok()) return false;
        if (single) {
            ++i;
            continue;
        }
        switch (op >> 6) {
            case 0:
                values[i++] = ScaleRef(ref, op & 0x1F, op & 0x20);
                break;
            case 1: {
                const size_t n = (op & 0x3F) + 1u;
                if (n > count - i) return in.fail();
                std::fill_n(values + i, n, ref);
                i += n;
                break;
            }
            case 2:
                // The escape itself produces no value: i stays put and the next turn reads the
                // float.
                verbatim = true;
                break;
            default:
                if (count - i < 2) return in.fail();
                values[i] = ScaleRef(ref, (op & 0x03) + 1u, op & 0x04);
                values[i + 1] = ScaleRef(ref, (op >> 3) & 0x03, op & 0x20);
                i += 2;
                break;
        }
    }
    return true;
}

// ---- Amplitude coding -------------------------------------------------------

void WriteCodedAmplitudes(RecordWriter& out, const uint16_t* values, size_t count,
                          uint16_t maximum) {
    // Amplitudes are coded in units of maximum / 255, with the first byte and each byte after an
    // escape absolute and the others relative to ref. The maximum must be nonzero and should be
    // the largest value. With maximum 1000, the value 500 is stored as 127 and reads back as 498.
    const uint32_t m = maximum;
    bool verbatim = true;
    int32_t ref = 0;
    for (size_t i = 0; i < count;) {
        const int32_t x = values[i];
        if (verbatim) {
            out.u8(static_cast<uint8_t>(std::min<uint32_t>(x * 255u / m, 255)));
            ref = x;
            verbatim = false;
            ++i;
            continue;
        }
        const int32_t size =
            static_cast<int32_t>(static_cast<uint32_t>(std::abs(ref - x)) * 255u / m);
        if (size >= 32) {
            // Unlike the float coding, the value is not written here: i is unchanged, and the next
            // turn stores it as an absolute byte.
            out.u8(0x80);
            verbatim = true;
            continue;
        }
        if (size == 0) {
            size_t n = 1;
            while (n < 64 && i + n < count &&
                   static_cast<int64_t>(std::abs(ref - values[i + n]) * 255.0 / m) == 0)
                ++n;
            out.u8(static_cast<uint8_t>(0x3F + n));
            i += n;
            continue;
        }
        // Continuing with maximum 1000 and ref 500, the value 540 differs by 40, which is 10 units
        // and the byte 0x0A. The reader adds 10 x 1000 / 255 = 39 to its 498 and gets 537.
        out.u8(static_cast<uint8_t>(size + (x < ref ? 0x20 : 0)));
        ++i;
    }
}

bool ReadCodedAmplitudes(RecordReader& in, uint16_t* values, size_t count, uint16_t maximum) {
    const int64_t m = maximum;
    bool verbatim = true;
    int64_t ref = 0;
    for (size_t i = 0; i < count;) {
        const uint8_t op = in.u8();
        if (!in.ok()) return false;
        // After a start or an escape the byte is a plain level, not an operation, so it must be
        // handled before the switch looks at its top bits.
        if (verbatim) {
            const int64_t product = op * m;
            const uint16_t value = product >= 16711425 ? 0xFFFF : ClampAmplitude(product / 255);
            values[i++] = value;
            ref = value;
            verbatim = false;
            continue;
        }
        switch (op >> 6) {
            case 0: {
                const int64_t delta = (op & 0x1F) * m / 255;
                values[i++] = ClampAmplitude((op & 0x20) ? ref - delta : ref + delta);
                break;
            }
            case 1: {
                const size_t n = (op & 0x3F) + 1u;
                if (n > count - i) return in.fail();
                std::fill_n(values + i, n, ClampAmplitude(ref));
                i += n;
                break;
            }
            case 2:
                verbatim = true;
                break;
            // WriteCodedAmplitudes does not emit this pair form, but the reader accepts it, with
            // the same bit layout as the float pairs.
            default: {
                if (count - i < 2) return in.fail();
                const auto first = static_cast<int64_t>(((op & 0x03) + 1) * m / 255.0);
                const auto second = static_cast<int64_t>(((op >> 3) & 0x03) * m / 255.0);
                values[i] = ClampAmplitude((op & 0x04) ? ref - first : ref + first);
                values[i + 1] = ClampAmplitude((op & 0x20) ? ref - second : ref + second);
                i += 2;
                break;
            }
        }
    }
    return true;
}

// ---- Records ----------------------------------------------------------------

void WriteContour(RecordWriter& out, const NoteContour* contour, uint32_t format, bool withId) {
    // A missing contour is a single zero word. ReadContour reports that as success and sets
    // firstFrame to -1, leaving the other fields as they were.
    if (!contour) {
        out.u32(0);
        return;
    }
    const int32_t frames = FrameCount(contour);
    const bool steady = IsSteady(contour);
    const int32_t frequencies = steady ? 1 : frames;
    const uint8_t harmonics = std::min<uint8_t>(contour->harmonicCount, kMaxHarmonics);
    out.u32(kContourRecordMark);
    out.i32(contour->firstFrame);
    out.i32(contour->endFrame);
    out.u8(harmonics);
    out.raw(contour->seriesCount, harmonics);
    out.u16(contour->flags);
    out.u8(steady ? 2 : 1);
    if (steady)
        out.f32(contour->frequency ? contour->frequency[0] : 0.0f);
    else
        WriteCompressedFloats(out, contour->frequency, static_cast<size_t>(frames), format);
    if (!(format & kFormatNoAnalysedFrequency))
        for (int32_t i = 0; i < frequencies; ++i)
            out.u32(contour->analysedFrequency ? contour->analysedFrequency[i] : 0);
    WriteFrameWords(out, contour, frames, format);
    for (const InstrumentCandidate& candidate : contour->candidates) {
        out.u16(candidate.instrumentId);
        out.u8(candidate.grade);
        out.u8(0);
        out.f32(candidate.score);
    }
    out.u8(0);
    out.i32(contour->sourceId);
    if (withId) out.i32(contour->id);
    if (!(format & kFormatNoLegacyWords)) out.zeros(97 * 4);
    out.f32(contour->pitchRatio);
    for (int32_t j = 0; j < harmonics; ++j) WriteHarmonic(out, contour, j, frames, format);
    out.f32(contour->inharmonicity);
    const uint8_t effects = std::min<uint8_t>(contour->effectCount, kMaxContourEffects);
    out.u8(effects);
    for (uint8_t e = 0; e < effects; ++e) {
        const ContourEffect& effect = contour->effects[e];
        out.u32(effect.type);
        out.f32(effect.amount);
        out.f32(effect.rate);
        out.u32(effect.variant);
    }
}

bool WriteContour(FILE* stream, const NoteContour* contour, uint32_t format, bool withId) {
    // The whole record is built in memory and handed to the stream in one go; the result is that
    // of the flush.
    RecordWriter out;
    WriteContour(out, contour, format, withId);
    return out.flushTo(stream);
}

bool ReadContour(RecordReader& in, NoteContour* contour, int32_t version, uint32_t format,
                 bool withId) {
    const uint32_t mark = in.u32();
    if (!in.ok()) return false;
    if (mark == 0) {
        contour->firstFrame = -1;
        return true;
    }
    if (ReadContourBody(in, contour, version, format, withId)) return true;
    // A failed body may leave arrays allocated and half filled, so the contour is cleared before
    // the failure is reported.
    ClearContour(contour);
    return false;
}

bool ReadContour(FILE* stream, NoteContour* contour, int32_t version, uint32_t format,
                 bool withId) {
    RecordReader in(stream);
    return ReadContour(in, contour, version, format, withId);
}
