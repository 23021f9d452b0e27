/*
 * Builds densely populated contours and notes for the record tests and compares text output with
 * stored reference files. FillRichNote clears a note, sets its fields to fixed values and hangs
 * two RichContour results and malloc'ed notation blocks on it. ReleaseNote frees those again,
 * guided by the counts held in the note, so the counts and pointers must still belong together by
 * then. CompareWithGolden shares no state with the builders and either checks a text or rewrites
 * its reference.
 */
#include "model/record_io_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "model/contour.h"
#include "model/tracks.h"
#include "support/source_file.h"

namespace model_test {

// The caller owns the result and must free it, directly or through ReleaseNote. A null return
// means that the arrays could not be allocated.
NoteContour* RichContour(bool steady) {
    constexpr int32_t kFrames = 12;
    NoteContour* contour = NewContourRecord();
    contour->flags = static_cast<uint16_t>((steady ? kContourSteady : kContourLegato) | 0x0008);
    contour->firstFrame = 3;
    // The end is exclusive: 3 + 12 gives 15, so the last frame is 14.
    contour->endFrame = 3 + kFrames;
    uint8_t series[kMaxHarmonics];
    // Fills the whole table first, so that the entries past the four set below hold a defined 1
    // whatever the allocation reads.
    std::memset(series, 1, sizeof series);
    series[0] = 2;
    series[1] = 3;
    series[2] = 0;
    series[3] = 1;
    // The half-built contour is freed here, so a null result leaves the caller nothing to release.
    if (!AllocContourArrays(contour, kFrames, series, 4)) {
        FreeContour(contour);
        return nullptr;
    }
    contour->harmonicCount = 4;
    const int32_t frequencies = steady ? 1 : kFrames;
    for (int32_t i = 0; i < frequencies; ++i) {
        // Climbs in steps of 2.2 Hz from 220 to 228.8 and starts again at 220 on frames 5 and 10.
        contour->frequency[i] = 220.0f * (1.0f + 0.01f * static_cast<float>(i % 5));
        uint32_t bits;
        const float analysed = contour->frequency[i] - 0.25f;
        // The field holds the bit pattern of a float. A plain cast would store the number 219
        // instead of the bits of 219.75.
        std::memcpy(&bits, &analysed, sizeof bits);
        contour->analysedFrequency[i] = bits;
    }
    // Runs of four, three, two and three equal words, one for each of the 12 frames.
    const int16_t words[kFrames] = {5, 5, 5, 5, 7, 7, 7, -3, -3, 300, 300, 300};
    std::memcpy(contour->frameWord, words, sizeof words);
    // The first three slots get the instruments 10, 11 and 12. The others hold kNoInstrument, yet
    // their remaining values still differ by slot.
    for (int c = 0; c < kInstrumentCandidateCount; ++c)
        contour->candidates[c] = {static_cast<uint16_t>(c < 3 ? 10 + c : kNoInstrument),
                                  static_cast<uint8_t>(c), 0, 0.5f * static_cast<float>(c)};
    // This is 65/64, which a float holds exactly, so no rounding enters here.
    contour->pitchRatio = 1.015625f;
    contour->inharmonicity = 0.0003f;
    contour->sourceId = 77;
    contour->id = 4242;
    contour->effectCount = 3;
    for (uint32_t e = 0; e < 3; ++e)
        contour->effects[e] = {e + 1, 0.25f * static_cast<float>(e), 5.5f, e * 7u};
    for (int32_t j = 0; j < 4; ++j) {
        HarmonicTrack* track = contour->harmonics[j];
        track->number = static_cast<uint8_t>(j + 1);
        track->mark = static_cast<uint8_t>(j == 1 ? 9 : 0);
        // The skip comes after number and mark, so the silent harmonic still carries both. The
        // harmonic at index 2 needs no such case: its series count of 0 ends the loop below at
        // once.
        if (j == 3) continue;  // a silent harmonic
        for (int32_t s = 0; s < contour->seriesCount[j]; ++s) {
            // Silent after frame 8 + s (trailing frames are not stored).
            for (int32_t i = 0; i < kFrames; ++i) {
                // Series lie one after another, kFrames values each: frame 2 of series 1 is at
                // index 14.
                const size_t at = static_cast<size_t>(s * kFrames + i);
                // For the second harmonic, frame 2 holds 1000 / 2 + 74 = 574. The largest value,
                // 1370, fits 16 bits.
                track->amplitude[at] =
                    i <= 8 + s ? static_cast<uint16_t>(1000 / (j + 1) + 37 * i) : 0;
                track->phase[at] =
                    PackPhasePair(0.1f * static_cast<float>(i), 0.2f * static_cast<float>(s));
                if (!steady)
                    track->frequency[at] =
                        220.0f * static_cast<float>(j + 1) + static_cast<float>(i + s);
            }
            // A steady contour keeps one frequency for each series, so the index is s and not the
            // frame position.
            if (steady)
                track->frequency[s] = 220.0f * static_cast<float>(j + 1) + static_cast<float>(s);
        }
    }
    return contour;
}

namespace {

// Derives the values from the seed, so that parts with different seeds can be told apart. Without
// extras the block pointers and counts are left untouched, so the part must have been zeroed
// before. The blocks made with extras belong to the part and are freed through FreeNotationParts.
void FillPart(NotationPart& part, uint32_t seed, bool extras) {
    part.duration = static_cast<uint8_t>(seed % 8);
    part.dots = static_cast<uint8_t>(seed % 3);
    part.bar = seed;
    part.beam = seed + 1;
    part.stem = 2;
    part.tupletNormal = 2;
    part.tupletActual = 3;
    part.tupletPosition = 1;
    part.tupletUnit = 4;
    part.flag = static_cast<uint8_t>(seed);
    if (!extras) return;
    part.extraByteCount = 3;
    part.extraBytes = static_cast<uint8_t*>(std::malloc(3));
    for (uint8_t b = 0; b < 3; ++b) part.extraBytes[b] = static_cast<uint8_t>(seed + b);
    part.extraRecordCount = 2;
    part.extraRecords =
        static_cast<NotationExtraRecord*>(std::malloc(2 * sizeof(NotationExtraRecord)));
    // Seed 3, record 1, value 6 gives 300 + 10 + 6 = 316, so each value in a part names its own
    // place.
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t v = 0; v < 7; ++v) part.extraRecords[r].values[v] = seed * 100 + r * 10 + v;
}

}  // namespace

void FillRichNote(NoteRecord& note) {
    // Overwrites pointers without freeing them, so a note filled earlier must go through
    // ReleaseNote first. The zeroes also leave the third chord entry without a contour and the
    // second rhythm part without blocks.
    std::memset(&note, 0, sizeof note);
    note.notatedStart = 1.0f;
    note.notatedEnd = 1.5f;
    note.analysedStart = 0.98f;
    note.analysedEnd = 1.61f;
    note.start = 1.01f;
    note.end = 1.6f;
    note.chordCount = 3;
    const float pitches[3] = {220.0f, 277.18f, 329.63f};
    for (int e = 0; e < 3; ++e) {
        note.chord[e].frequency = pitches[e];
        note.chord[e].midiPitch = static_cast<uint8_t>(57 + 4 * e);
        note.chord[e].level = 1000u + e;
    }
    note.chord[0].contour = RichContour(false);
    note.chord[1].contour = RichContour(true);
    note.scoreWord = 0xDEADBEEF;
    note.scoreByte = 0x5A;
    note.rhythmPartCount = 2;
    FillPart(note.rhythmParts[0], 3, true);
    FillPart(note.rhythmParts[1], 4, false);
    note.notationPartCount = 1;
    FillPart(note.notationParts[0], 6, true);
    note.rhythmWords[0] = 1;
    note.rhythmWords[1] = 0xFFFFFFFF;
    note.rhythmWords[2] = 3;
    note.chordLink = 4.0f;
    note.spareBytes[0] = 0x11;
    note.spareBytes[1] = 0x22;
    note.filterScore = 200;
    note.flags = kNoteSelected | kNoteRhythmMark10;
    note.rhythmState = 0x01020304;
    note.listIndex = 1;
    note.voice = 2;
}

void ReleaseNote(NoteRecord& note) {
    // The count is capped before the call below, which gets the whole note and would otherwise see
    // a count above the limit.
    if (note.chordCount > kMaxChordEntries) note.chordCount = kMaxChordEntries;
    FreeChordEntryContours(&note, -1);
    FreeNotationParts(note.rhythmParts, note.rhythmPartCount);
    FreeNotationParts(note.notationParts, note.notationPartCount);
}

// Finds the reference beside this source file, cutting the path at its last forward slash.
void CompareWithGolden(const std::string& text, const char* name) {
    std::string path = test_support::SourceFile(__FILE__).string();
    path = path.substr(0, path.rfind('/')) + "/golden/" + name;
    // Only a value that begins with 1 rewrites the reference. In that mode nothing is compared, so
    // the check passes whatever the text says.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        // Both directions use binary mode, so line ends are not translated and the comparison is
        // byte for byte.
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(in) << "missing reference " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), text);
}

}  // namespace model_test
