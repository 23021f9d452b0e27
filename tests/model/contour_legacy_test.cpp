// Contour records of older project versions and other format words, written
// here field by field from the record layout of each version, read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "model/contour.h"
#include "model/io/contour_io.h"
#include "model/record_io_fixture.h"

namespace model_test {
namespace {

// The contour every fixture stores: frames 2..8, flags 0x2000, two harmonics,
// harmonic 0 with two series and harmonic 1 with one.
constexpr int32_t kFirst = 2;
constexpr int32_t kFrames = 6;
constexpr uint16_t kFlags = 0x2000;
constexpr uint32_t kStored = 4;  // harmonic frames stored (the rest silent)

// Each harmonic, series and stored frame gets its own value, so a misplaced read shows. All stay
// below 256 (the largest is 203), which lets the coded form with maximum 255 bring them back
// exactly.
uint16_t Amplitude(int32_t j, int32_t s, int32_t i) {
    return static_cast<uint16_t>(100 * (j + 1) + 10 * s + i);
}
float StoredFrequency(int32_t j, int32_t s) {
    return 200.0f * static_cast<float>(j + 1) + static_cast<float>(s);
}
uint32_t Phase(int32_t i) {
    return 1000u * static_cast<uint32_t>(i) + 65536u * 7;
}
// Multiples of 256, so that the one-byte phase format loses nothing: frame 0 has 2560, stored as
// 10 and read back as 2560.
uint16_t OldPhase(int32_t i) {
    return static_cast<uint16_t>(2560 * (i + 1));
}

struct Layout {
    int32_t version;
    uint32_t format;
    bool extraByte = false;  // the version-54/55 byte says S bytes follow
    bool phaseMode2 = false;
    bool frequencyMode2 = false;
};

// CTest lists a case by its layout, not by its bytes.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << "version " << l.version << " format " << l.format;
}

int32_t SeriesOf(int32_t j) {
    return j == 0 ? 2 : 1;
}

// Apart from the float and amplitude codings, the bytes are put down here without the project's
// contour writer, so a mistake shared by writer and reader cannot hide. The order of the
// statements is the order of the fields.
Bytes WriteFixture(const Layout& l) {
    const int32_t v = l.version;
    const uint32_t f = l.format;
    RecordWriter out;
    out.u32(kContourRecordMark);
    out.i32(kFirst);
    out.i32(kFirst + kFrames);
    // Before version 61 one series count serves all harmonics, and each harmonic later states its
    // own as count less one. From 61 on, the harmonic count is followed by one series count per
    // harmonic.
    if (v < 61) {
        out.u8(2);  // every series count; each harmonic narrows its own
        out.u8(2);
    } else {
        out.u8(2);
        out.u8(2);
        out.u8(1);
    }
    // The flags are written exactly once: here from version 62 on, after the candidates before
    // that.
    if (v >= 62) out.u16(kFlags);
    float frequencies[kFrames];
    for (int32_t i = 0; i < kFrames; ++i) frequencies[i] = 300.0f;
    if (v >= 58) out.u8(1);
    WriteCompressedFloats(out, frequencies, kFrames, f);
    // 0x43960000 is the bit pattern of 300.0f, and the added index makes each frame differ.
    // Without these words the reader is expected to fall back on the bits of the plain frequency,
    // the same in every frame.
    if (!(f & kFormatNoAnalysedFrequency))
        for (int32_t i = 0; i < kFrames; ++i) out.u32(0x43960000u + static_cast<uint32_t>(i));
    // Frame words 256 x (2, 2, 2, 2, 4, 6); frames 1-3 as a run.
    const int16_t words[kFrames] = {512, 512, 512, 512, 1024, 1536};
    // Frame 0 is written as a word, then the marker and the count 3 stand for frames 1 to 3, which
    // the extra step of 2 skips. Before version 66 a word is one byte holding a 256th of it: 512
    // is stored as 2.
    for (int32_t i = 0; i < kFrames; ++i) {
        const bool run = (f & kFormatFrameWordRuns) && i == 1;
        if (v >= 66) {
            out.u16(run ? 0x8000 : static_cast<uint16_t>(words[i]));
        } else {
            out.u8(run ? 0x80 : static_cast<uint8_t>(words[i] / 256));
        }
        if (run) {
            out.u8(3);
            i += 2;
        }
    }
    for (int c = 0; c < kInstrumentCandidateCount; ++c) {
        out.u16(static_cast<uint16_t>(c == 0 ? 5 : 0xFFFF));
        out.u8(3);
        out.u8(0);
        out.f32(0.75f);
    }
    out.u8(0);
    if (v < 62) out.u16(kFlags);
    out.i32(31);
    // The bits named No mark parts left out, so format 0 has all of them. These 404 bytes reach no
    // field checked below; the reader has to step over them.
    if (!(f & kFormatNoLegacyWords)) {
        out.zeros(96 * 4);
        out.u32(2);
        out.zeros(16);
    }
    out.f32(1.5f);
    for (int32_t j = 0; j < 2; ++j) {
        const int32_t series = SeriesOf(j);
        if (v < 61) out.u8(static_cast<uint8_t>(series - 1));
        out.u32(kStored);
        if (!(f & kFormatNoMark)) out.u8(static_cast<uint8_t>(40 + j));
        out.u8(static_cast<uint8_t>(j + 1));
        for (int32_t s = 0; s < series; ++s) {
            uint16_t amplitudes[kStored];
            for (uint32_t i = 0; i < kStored; ++i)
                amplitudes[i] = Amplitude(j, s, static_cast<int32_t>(i));
            if (f & kFormatCodedAmplitudes) {
                out.u16(255);
                WriteCodedAmplitudes(out, amplitudes, kStored, 255);
            } else {
                for (uint16_t a : amplitudes) out.u16(a);
            }
        }
        if (!(f & kFormatNoWordPairs)) out.zeros(4 * kStored);
        out.u8(l.phaseMode2 ? 2 : 1);
        for (int32_t s = 0; s < series; ++s) {
            // Phase mode 2 stores a single phase per series, for the first frame.
            for (uint32_t i = 0; i < (l.phaseMode2 ? 1 : kStored); ++i) {
                if (v >= 57)
                    out.u32(Phase(static_cast<int32_t>(i)));
                else if (f & kFormatBytePhases)
                    out.u8(static_cast<uint8_t>(OldPhase(static_cast<int32_t>(i)) / 256));
                else
                    out.u16(OldPhase(static_cast<int32_t>(i)));
            }
        }
        if (v >= 53) {
            out.u8(l.frequencyMode2 ? 2 : 1);
            // Versions 53 to 59 store frequencies for the first series only, so the second series
            // of harmonic 0 reads back as 0.
            for (int32_t s = 0; s < (v < 60 ? 1 : series); ++s) {
                if (l.frequencyMode2) {
                    out.f32(StoredFrequency(j, s));
                } else {
                    float values[kStored];
                    for (float& value : values) value = StoredFrequency(j, s);
                    WriteCompressedFloats(out, values, kStored, f);
                }
            }
        } else {
            // Before version 53 this word stands in place of the frequencies. It is not zero, so a
            // reader that took it for one would fail the check for 0.
            out.u32(0xABCDEF01);
        }
        if (v == 54 || v == 55) {
            out.u8(l.extraByte ? 1 : 0);
            if (l.extraByte) out.zeros(kStored);
        }
    }
    out.f32(0.001f);
    out.u8(1);
    out.u32(4);
    out.f32(0.5f);
    out.f32(6.0f);
    out.u32(1);
    return out.bytes();
}

class LegacyContours : public ModelTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(LegacyContours, ReadsEveryField) {
    const Layout l = GetParam();
    const int32_t v = l.version;
    const Bytes bytes = WriteFixture(l);
    NoteContour* contour = NewContourRecord();
    RecordReader in = ReaderOver(bytes);
    ASSERT_TRUE(ReadContour(in, contour, v, l.format, false));
    // Nothing left over shows that each field was read at the width its version gives it.
    EXPECT_EQ(0u, in.left());

    EXPECT_EQ(kFirst, contour->firstFrame);
    EXPECT_EQ(kFirst + kFrames, contour->endFrame);
    // With one phase per series the other frames have none, so the reader marks the phases as
    // stale.
    EXPECT_EQ(kFlags | (l.phaseMode2 ? kContourPhasesStale : 0), contour->flags);
    EXPECT_EQ(2, contour->harmonicCount);
    EXPECT_EQ(300.0f, contour->frequency[kFrames - 1]);
    EXPECT_EQ((l.format & kFormatNoAnalysedFrequency) ? 0x43960000u : 0x43960005u,
              contour->analysedFrequency[kFrames - 1]);
    const int16_t words[kFrames] = {512, 512, 512, 512, 1024, 1536};
    EXPECT_EQ(0, std::memcmp(words, contour->frameWord, sizeof words));
    EXPECT_EQ(4, contour->candidates[0].instrumentId);
    EXPECT_EQ(3, contour->candidates[0].grade);
    EXPECT_EQ(0.75f, contour->candidates[7].score);
    EXPECT_EQ(31, contour->sourceId);
    EXPECT_EQ(1.5f, contour->pitchRatio);
    EXPECT_EQ(0.001f, contour->inharmonicity);
    ASSERT_EQ(1, contour->effectCount);
    EXPECT_EQ(4u, contour->effects[0].type);
    EXPECT_EQ(6.0f, contour->effects[0].rate);

    for (int32_t j = 0; j < 2; ++j) {
        const HarmonicTrack* track = contour->harmonics[j];
        const int32_t series = SeriesOf(j);
        EXPECT_EQ(series, contour->seriesCount[j]);
        EXPECT_EQ(j + 1, track->number);
        EXPECT_EQ((l.format & kFormatNoMark) ? 0 : 40 + j, track->mark);
        for (int32_t s = 0; s < series; ++s) {
            for (int32_t i = 0; i < kFrames; ++i) {
                // Tracks are laid out by the full 6 frames per series, although only 4 are stored:
                // series 1 starts at index 6, and the last two frames of each series stay zero.
                const size_t at = static_cast<size_t>(s * kFrames + i);
                const bool stored = i < static_cast<int32_t>(kStored);
                EXPECT_EQ(stored ? Amplitude(j, s, i) : 0, track->amplitude[at]) << j << s << i;
                uint32_t phase = 0;
                if (stored && (!l.phaseMode2 || i == 0)) {
                    if (v >= 57) {
                        phase = Phase(i);
                    } else {
                        // An old phase is a single 16-bit fraction of a turn. It is turned into
                        // radians, 2560 giving about 0.245, and fills both halves of the pair.
                        const float g = static_cast<float>(OldPhase(i)) / 10430.219f;
                        phase = PackPhasePair(g, g);
                    }
                }
                EXPECT_EQ(phase, track->phase[at]) << j << s << i;
                const bool hasFrequency = v >= 53 && (v >= 60 || s == 0) && stored;
                EXPECT_EQ(hasFrequency ? StoredFrequency(j, s) : 0.0f, track->frequency[at])
                    << j << s << i;
            }
        }
    }
    FreeContour(contour);
}

// GoogleTest needs unique names made of letters, digits and underscores. Every field of the layout
// enters the name, so a new field in Layout belongs here too.
std::string LayoutName(const ::testing::TestParamInfo<Layout>& info) {
    const Layout& l = info.param;
    std::string name = "v" + std::to_string(l.version) + "_format" + std::to_string(l.format);
    if (l.extraByte) name += "_extra";
    if (l.phaseMode2) name += "_phase2";
    if (l.frequencyMode2) name += "_frequency2";
    return name;
}

constexpr uint32_t kAllPresent = 0;
constexpr uint32_t kCoded = kContourFormat | kFormatCompressedFloats | kFormatCodedAmplitudes;

// The versions stand on both sides of each gate in WriteFixture: 52 and 53, 56 and 57, 57 and 58,
// 59 and 60, 60 and 61, 61 and 62, 65 and 66. Versions 54 and 55 cover the extra byte, once set
// and once clear. A new gate needs a layout on either side.
INSTANTIATE_TEST_SUITE_P(
    VersionGates, LegacyContours,
    ::testing::Values(Layout{40, kAllPresent}, Layout{40, kFormatBytePhases | kFormatNoMark},
                      Layout{52, kContourFormat}, Layout{53, kContourFormat},
                      Layout{54, kContourFormat, true}, Layout{55, kAllPresent, false},
                      Layout{56, kFormatBytePhases}, Layout{57, kAllPresent},
                      Layout{58, kContourFormat, false, true, true}, Layout{59, kCoded},
                      Layout{60, kAllPresent}, Layout{61, kContourFormat},
                      Layout{61, kCoded | kFormatNoAnalysedFrequency}, Layout{62, kAllPresent},
                      Layout{65, kContourFormat}, Layout{65, kAllPresent}, Layout{66, kAllPresent},
                      Layout{66, kContourFormat}, Layout{66, kCoded, false, true, true},
                      Layout{66, kContourFormat | kFormatNoAnalysedFrequency}),
    LayoutName);

}  // namespace
}  // namespace model_test
