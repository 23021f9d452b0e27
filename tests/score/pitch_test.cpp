// Pitches and staff positions, key transposition, re-spelling that keeps every
// sounding pitch, and beam-group stems.
#include "score/pitch/pitch.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "score/elements.h"
#include "score/instrument_table.h"
#include "score/model.h"
#include "score/tables/key_tables.h"
#include "support/score_fixture.h"

namespace {

using score_test::ClearModel;
using score_test::SetStream;
using score_test::Stream;

// PitchToStaffStep and PitchToStaffPosition take the clef type plus one, so the calls below pass 2
// for treble, 8 for bass and 5 for alto.
constexpr int32_t kTreble = 1, kBass = 7;  // clef types

TEST(Pitch, StaffSteps) {
    struct Case {
        int32_t pitch, key, clefCode, octave, step;
    };
    // Steps count letter names, not semitones, and the staff's bottom line is 12. Pitch 68 is
    // therefore step 14 as G sharp but 15 as A flat; the key decides which.
    const Case cases[] = {
        {64, 0, 2, 0, 12},   // E4 on the bottom line of the treble staff
        {68, 0, 2, 0, 14},   // G sharp
        {68, -4, 2, 0, 15},  // A flat in four flats
        {43, 0, 8, 0, 12},   // G2 on the bottom line of the bass staff
        {52, 0, 2, 1, 12},   // treble eight below
        {60, 6, 2, 0, 9},    // six sharps spell C4 as B sharp 3
        {71, -7, 2, 0, 17},  // C flat
        {60, 0, 5, 0, 16},   // middle C on the alto staff's middle line
    };
    for (const Case& c : cases)
        EXPECT_EQ(PitchToStaffStep(c.pitch, c.key, c.clefCode, c.octave), c.step) << c.pitch;
    // Steps outside 1 to 31 move by whole octaves of seven until they fit the five position bits
    // of a head byte: -1 becomes 6, -7 goes up twice to 7, and 39 goes down twice to 25. Step 0 is
    // folded as well, to 7.
    const struct {
        int32_t step, position;
    } folds[] = {{-1, 6}, {0, 7}, {-7, 7}, {1, 1}, {31, 31}, {32, 25}, {33, 26}, {39, 25}};
    for (const auto& f : folds) EXPECT_EQ(FoldStaffStep(f.step), f.position) << f.step;
}

// The pitch a treble- or bass-clef position names with no alteration.
int32_t NaturalPitchAt(int32_t position, int32_t clefType) {
    // Inverts PitchToStaffStep by search: with no key, a white key is spelled without alteration,
    // so the one that lands on the position is its natural pitch. The result is -1 if no white key
    // from 0 to 127 does.
    for (int32_t p = 0; p < 128; ++p) {
        const int32_t c = p % 12;
        const bool white = c == 0 || c == 2 || c == 4 || c == 5 || c == 7 || c == 9 || c == 11;
        if (white && PitchToStaffStep(p, 0, clefType + 1, 0) == position) return p;
    }
    return -1;
}

TEST(Pitch, SpellingAndAccidentalAgreeInEveryKey) {
    for (int32_t key = -7; key <= 7; ++key) {
        for (int32_t pitch = 40; pitch <= 90; ++pitch) {
            const int32_t step = PitchToStaffStep(pitch, key, 2, 0);
            // Position and accidental are computed by separate functions and must describe the
            // same spelling. Pitch 60 in six sharps sits on step 9, the natural B at 59, and needs
            // +1.
            EXPECT_EQ(NaturalPitchAt(step, kTreble) + AccidentalForPitch(pitch, key), pitch)
                << "key " << key << " pitch " << pitch;
        }
    }
}

TEST(Pitch, KeyTransposition) {
    struct Case {
        int32_t key, semitones;
        bool negate;
        int32_t result;
    };
    // The results agree with seven fifths per semitone, reduced by twelves: 0 up 7 is 49, which
    // leaves 1. Key 4 up 2 is 18, which could end as 6 or -6; the table pins -6 there and 6 for
    // the mirrored case.
    const Case cases[] = {
        {0, 1, false, -5}, {0, -1, false, 5}, {4, 2, false, -6},  {-4, -2, false, 6},
        {0, 1, true, 5},   {2, 12, false, 2}, {0, 7, false, 1},   {-3, 0, false, -3},
        {1, 5, false, 0},  {5, 1, false, 0},  {-7, 13, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransposeKeySignature(c.key, c.semitones, c.negate), c.result)
            << c.key << " by " << c.semitones;
    EXPECT_EQ(DegreeToSemitones(false, 9, 1), 16);
    EXPECT_EQ(DegreeToSemitones(true, 2, 0), -5);
    EXPECT_EQ(DegreeToSemitones(false, 0, 2), -1);
}

class Respell : public ::testing::Test {
protected:
    void SetUp() override {
        ClearModel();
        ResetInstrumentTable();
        g_staffCount = 3;
    }
    void TearDown() override { ClearModel(); }

    // Chords of pitches written in key and clef as a score writer would:
    // an accidental wherever the bar's carried alteration differs.
    static std::vector<uint8_t> Encode(const std::vector<std::vector<int32_t>>& chords, int32_t key,
                                       int32_t clefType) {
        // Clef and key signature fill the first three bytes, so the music starts at offset 3, the
        // offset the tests hand to SetNotePitch and Decode. Adding 7 moves keys -7 to 7 into 0 to
        // 14.
        std::vector<uint8_t> stream = {static_cast<uint8_t>(1 | clefType << 3), 0,
                                       KeySignatureByte(key + 7)};
        int16_t table[32];
        KeyAccidentalsByStaffLine(table, key > 0, key < 0 ? -key : key, clefType);
        for (size_t i = 0; i < chords.size(); ++i) {
            if (i % 3 == 0) {
                stream.push_back(0x00);  // a bar line every three chords
                // An accidental lasts only to the next bar line, so the table goes back to the
                // key's own alterations. The first pass, at i = 0, also writes a bar line.
                KeyAccidentalsByStaffLine(table, key > 0, key < 0 ? -key : key, clefType);
            }
            // A chord is five bytes and then one byte per head; the head count sits above the
            // three kind bits.
            stream.push_back(static_cast<uint8_t>(4 | chords[i].size() << 3));
            stream.insert(stream.end(), {0x14, 0, 0, 0});
            for (int32_t pitch : chords[i]) {
                const int32_t position = PitchToStaffPosition(pitch, key, clefType + 1, 0);
                const int32_t alteration = AccidentalForPitch(pitch, key);
                int32_t code = 0;
                if (table[position] != alteration) {
                    // Indexed by alteration + 2: double flat 5, flat 3, natural 1, sharp 2, double
                    // sharp 4. Code 0 means no sign is written and the carried alteration holds.
                    static const int32_t kCodes[5] = {5, 3, 1, 2, 4};
                    code = kCodes[alteration + 2];
                }
                table[position] = static_cast<int16_t>(alteration);
                stream.push_back(static_cast<uint8_t>(position | code << 5));
            }
        }
        return stream;
    }
    // The written pitches of every head from offset on, read in key and clef.
    static std::vector<int32_t> Decode(const std::vector<uint8_t>& stream, size_t offset,
                                       int32_t key, int32_t clefType) {
        // Decode mirrors Encode with the same per-position table, so a missing or superfluous
        // accidental shows up as a wrong pitch. The offset must fall on the start of an element.
        std::vector<int32_t> pitches;
        int16_t table[32];
        KeyAccidentalsByStaffLine(table, key > 0, key < 0 ? -key : key, clefType);
        for (size_t at = offset; at < stream.size();) {
            const uint8_t* e = stream.data() + at;
            if (ElementKind(e[0]) == kElementMark)
                KeyAccidentalsByStaffLine(table, key > 0, key < 0 ? -key : key, clefType);
            if (ElementKind(e[0]) == kElementChord) {
                for (int32_t h = 0; h < ChordHeadCount(e); ++h) {
                    const int32_t position = e[5 + h] & 31;
                    static const int32_t kAlteration[8] = {0, 0, 1, -1, 2, -2, 1, -1};
                    // A head without a sign takes what the key or an earlier head in the bar left
                    // at its position.
                    if (e[5 + h] >> 5)
                        table[position] = static_cast<int16_t>(kAlteration[e[5 + h] >> 5]);
                    pitches.push_back(NaturalPitchAt(position, clefType) + table[position]);
                }
            }
            at += ScoreElementLengthFor(e, 5);
        }
        return pitches;
    }
};

TEST_F(Respell, EverySoundingPitchSurvives) {
    std::mt19937 random(7);
    // Chords span 48 to 72: step 3 for C3 in treble and 29 for C5 in bass. That stays within 1 to
    // 31, so folding does not shift an octave and NaturalPitchAt can read the stored positions.
    std::uniform_int_distribution<int32_t> pitchOf(48, 64), sizeOf(1, 3), keyOf(-7, 7);
    struct Change {
        const char* what;
        int32_t clefType, key, transposition;
    };
    const Change changes[] = {
        {"treble to bass", kBass, kPitchUnchanged, kPitchUnchanged},
        {"a new key", kPitchUnchanged, 3, kPitchUnchanged},
        {"a B flat instrument", kPitchUnchanged, kPitchUnchanged, -2},
        {"alto clef and flats", 4, -4, kPitchUnchanged},
    };
    for (int round = 0; round < 40; ++round) {
        const int32_t key = keyOf(random);
        std::vector<std::vector<int32_t>> chords(9);
        std::vector<int32_t> sounding;
        for (auto& chord : chords) {
            const int32_t size = sizeOf(random);
            for (int32_t h = 0; h < size; ++h) chord.push_back(pitchOf(random) + 4 * h);
            sounding.insert(sounding.end(), chord.begin(), chord.end());
        }
        for (const Change& change : changes) {
            const std::vector<uint8_t> original = Encode(chords, key, kTreble);
            // Shows that Encode and Decode agree before the call under test, so a later mismatch
            // comes from the re-spelling.
            ASSERT_EQ(Decode(original, 3, key, kTreble), sounding) << "the fixture itself";
            SetStream(1, original);
            // These are in-out values: where kPitchUnchanged goes in, the test needs the clef and
            // key in force to come back, because Decode reads the result with them.
            int32_t clef = change.clefType, octave = kPitchUnchanged, newKey = change.key;
            SetNotePitch(1, 3, false, change.transposition, &clef, &octave, &newKey);
            const int32_t transposition =
                change.transposition == kPitchUnchanged ? 0 : change.transposition;
            std::vector<int32_t> heard = Decode(Stream(1), 3, newKey, clef);
            // Heads hold written pitches. With a transposition of -2 they are written two
            // semitones above what sounds, so adding it gives the sounding pitch again.
            for (int32_t& pitch : heard) pitch += transposition;
            EXPECT_EQ(heard, sounding) << change.what << ", key " << key << ", round " << round;
        }
    }
}

TEST_F(Respell, TablatureStavesAreLeftAlone) {
    const std::vector<uint8_t> original = Encode({{60, 64}}, 0, kTreble);
    SetStream(1, original);
    g_staffTablature[1] = 1;
    int32_t clef = kBass, octave = kPitchUnchanged, key = kPitchUnchanged;
    SetNotePitch(1, 3, false, kPitchUnchanged, &clef, &octave, &key);
    EXPECT_EQ(Stream(1), original);
    // With the flag cleared, only the tablature clef asked for can be what stops the change.
    g_staffTablature[1] = 0;
    clef = 9;  // to a tablature clef: nothing
    SetNotePitch(1, 3, false, kPitchUnchanged, &clef, &octave, &key);
    EXPECT_EQ(Stream(1), original);
}

TEST_F(Respell, KeySignaturesFollowATransposition) {
    // D major for a C instrument, written for a B flat instrument: E major.
    SetStream(1, {0x09, 0x00, KeySignatureByte(7 + 2), 0x00, 0x0C, 0x10, 0, 0, 0, 13});
    // Starting at offset 0 brings the key signature into the range. Two sharps raised by a whole
    // tone are 2 + 14 - 12 = 4, and the head moves from 13 to 14.
    int32_t clef = kPitchUnchanged, octave = kPitchUnchanged, key = kKeyUnchangedTransposed;
    SetNotePitch(1, 0, false, -2, &clef, &octave, &key);
    EXPECT_EQ(Stream(1)[2], KeySignatureByte(7 + 4));
    EXPECT_EQ(key, 4);
    EXPECT_EQ(Stream(1)[9] & 31, 14) << "F sharp becomes G sharp, one step up";
}

// Two beamed eighths (the first opens the group) between bar lines.
std::vector<uint8_t> BeamPair(uint8_t headA, uint8_t headB) {
    // The stem bytes are at 5 and 11, and bit 0x20 in them means stem down. Both start with it
    // clear, so a set bit comes from the call.
    return {0x00, 0x0C, 0x10, 0, 0, 0xC0, headA, 0x0C, 0x10, 0, 0, 0x40, headB, 0x00, 0x80};
}

TEST_F(Respell, BeamGroupStems) {
    struct Case {
        uint8_t a, b;
        bool down;
    };
    // Step 16 is the middle line. Heads on it turn the stems down, and in the mixed pair 18 lies
    // two steps above while 15 lies only one below, so down wins for both chords.
    for (const Case& c : {Case{16, 16, true}, Case{15, 15, false}, Case{15, 18, true}}) {
        std::vector<uint8_t> s = BeamPair(c.a, c.b);
        SetBeamGroupStemDirection(s.data(), static_cast<int32_t>(s.size()), 7);
        EXPECT_EQ((s[5] & 0x20) != 0, c.down) << int(c.a) << " " << int(c.b);
        EXPECT_EQ((s[11] & 0x20) != 0, c.down);
    }
    // A second voice in the bar: stems stay as they are.
    std::vector<uint8_t> s = BeamPair(20, 20);
    // Index 13 is just before the closing bar line, so the other voice's chord shares the bar.
    // Heads on 20 would otherwise turn the stems down.
    s.insert(s.begin() + 13, {0x0C, 0x10, 0, 0, 0x08, 10});
    SetBeamGroupStemDirection(s.data(), static_cast<int32_t>(s.size()), 1);
    EXPECT_EQ(s[5] & 0x20, 0);
    // A tie of the voice in the bar follows the stems.
    s = BeamPair(20, 20);
    // The tie's five bytes push the chords back: the first stem byte is now at 10, and byte 5 is
    // the tie's last, whose 0x80 bit changes along with the stems.
    s.insert(s.begin() + 1, {0x16, 0x10, 0x00, 0x00, 0x00});
    SetBeamGroupStemDirection(s.data(), static_cast<int32_t>(s.size()), 6);
    EXPECT_NE(s[10] & 0x20, 0);
    EXPECT_NE(s[5] & 0x80, 0);
    // A whole note has no beam group to set.
    s = BeamPair(20, 20);
    // Bytes 2 and 8 are the second bytes of the two chords. With these values the heads on 20 no
    // longer turn the second stem down.
    s[2] = 0x18;
    s[8] = 0x1C;
    SetBeamGroupStemDirection(s.data(), static_cast<int32_t>(s.size()), 7);
    EXPECT_EQ(s[11] & 0x20, 0);
}

TEST(Pitch, KeyAndClefInForce) {
    // This test does not use the fixture, so it clears the model itself at both ends.
    ClearModel();
    g_staffCount = 2;
    SetStream(1, {0x09, 0x00, 0x3A, 0x00, 0x39, 0x01, 0x00});  // treble, 3 sharps, bass 8vb
    int32_t key = 9, clef = 9, octave = 9;
    // Before the staff's first key the key it opens with is in force.
    ScanKeyAndTimeAt(1, 2, &key, &clef, &octave, nullptr);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(clef, 1);
    EXPECT_EQ(octave, 0);
    // Offset 7 is the stream's end, past the second clef: 0x39 is 7 << 3 | 1, bass, and its next
    // byte gives octave 1.
    ScanKeyAndTimeAt(1, 7, &key, &clef, &octave, nullptr);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(clef, 7);
    EXPECT_EQ(octave, 1);
    ClearModel();
}

}  // namespace
