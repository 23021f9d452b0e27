/*
 * Checks the stored form of contours in two ways: exact bytes for the parts whose layout matters,
 * and contours written and read back. Most record tests build a contour, turn it into bytes with
 * the local WriteContour and pass these to Read, which leaves its result in ok_ and the number of
 * unread bytes in left_. Those two describe the latest Read only, so they have to be checked
 * before the next one. The float and amplitude codings are also tested on bare arrays, without a
 * contour around them.
 */
#include "model/io/contour_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "model/contour.h"
#include "model/io/record_dump.h"
#include "model/record_io_fixture.h"

namespace model_test {
namespace {

// Returns the bytes by value because the writer that holds them ends with this call. The format
// and withId given here must also be given to Read.
Bytes WriteContour(const NoteContour* contour, uint32_t format = kContourFormat,
                   bool withId = false) {
    RecordWriter out;
    WriteContour(out, contour, format, withId);
    return out.bytes();
}

Bytes Floats(std::initializer_list<float> values, uint32_t format = kFormatCompressedFloats) {
    RecordWriter out;
    const std::vector<float> list(values);
    WriteCompressedFloats(out, list.data(), list.size(), format);
    return out.bytes();
}

Bytes FloatBytes(float value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ContourRecords : public ModelTest {
protected:
    // Reads a record; the contour is released at tear-down.
    NoteContour* Read(const Bytes& bytes, int32_t version = kNewestProjectVersion,
                      uint32_t format = kContourFormat, bool withId = false) {
        // The contour is registered before it is read, so a record that fails halfway is still
        // released at tear-down.
        NoteContour* contour = NewContourRecord();
        owned_.push_back(contour);
        RecordReader in = ReaderOver(bytes);
        ok_ = ReadContour(in, contour, version, format, withId);
        left_ = in.left();
        return contour;
    }
    void TearDown() override {
        for (NoteContour* contour : owned_) FreeContour(contour);
        ModelTest::TearDown();
    }
    NoteContour* Own(NoteContour* contour) {
        owned_.push_back(contour);
        return contour;
    }

    std::vector<NoteContour*> owned_;
    bool ok_ = false;
    uint64_t left_ = 0;
};

// A null contour is stored as a zero where the record mark would stand. Reading it succeeds and
// leaves the new record as it was: first frame -1 and no frequency array.
TEST_F(ContourRecords, NullContourIsFourZeroBytes) {
    EXPECT_EQ(Bytes(4, 0), WriteContour(nullptr));
    NoteContour* contour = Read(Bytes(4, 0));
    EXPECT_TRUE(ok_);
    EXPECT_EQ(-1, contour->firstFrame);
    EXPECT_EQ(nullptr, contour->frequency);
}

TEST_F(ContourRecords, SteadyContourStoresOneFrequency) {
    NoteContour* steady = Own(MakeContour(0, 6, 0, 440.0f, kContourSteady));
    const Bytes bytes = WriteContour(steady);
    // mark, first, end, harmonic count 0, flags, then the frequency mode.
    const size_t mode = 4 + 4 + 4 + 1 + 2;
    // Mode 2 means that one float follows for the whole contour instead of one per frame. With no
    // harmonics there are no series counts before the flags, which puts the mode at byte 15.
    EXPECT_EQ(2, bytes[mode]);
    EXPECT_EQ(FloatBytes(440.0f), Bytes(bytes.begin() + mode + 1, bytes.begin() + mode + 5));
    NoteContour* read = Read(bytes);
    ASSERT_TRUE(ok_);
    EXPECT_EQ(440.0f, read->frequency[0]);
    EXPECT_EQ(0u, left_);
}

TEST_F(ContourRecords, FrameWordsAreRunCoded) {
    struct Case {
        std::vector<int16_t> words;
        Bytes stored;
        std::vector<int16_t> read;
    };
    // A run is the word 0x8000 and a byte counting the repeats after the first value. Four fives
    // become 5, marker, 3; with only two repeats the words are stored plainly. Since -32768 has
    // the same bits as the marker, it is written as 0 and does not come back.
    const Case cases[] = {
        {{5, 5, 5, 5, 7}, {5, 0, 0, 0x80, 3, 7, 0}, {5, 5, 5, 5, 7}},
        {{5, 5, 5, 7}, {5, 0, 5, 0, 5, 0, 7, 0}, {5, 5, 5, 7}},
        {{-32768, 1}, {0, 0, 1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        const auto frames = static_cast<int32_t>(c.words.size());
        NoteContour* contour = Own(MakeContour(0, frames, 0, 100.0f));
        std::copy(c.words.begin(), c.words.end(), contour->frameWord);
        const Bytes bytes = WriteContour(contour);
        // mark, frames, count, flags, mode, frequencies, analysed frequencies
        const size_t at = 4 + 8 + 1 + 2 + 1 + 8 * static_cast<size_t>(frames);
        EXPECT_EQ(c.stored, Bytes(bytes.begin() + at, bytes.begin() + at + c.stored.size()));
        NoteContour* read = Read(bytes);
        ASSERT_TRUE(ok_);
        EXPECT_EQ(c.read, std::vector<int16_t>(read->frameWord, read->frameWord + frames));
    }
}

TEST_F(ContourRecords, SilentHarmonicsStoreNoFrames) {
    NoteContour* contour = Own(RichContour(false));
    NoteContour* read = Read(WriteContour(contour));
    ASSERT_TRUE(ok_);
    // Harmonic 2 has no series, harmonic 3 no sound: both read back numbered
    // by their index, unmarked and silent.
    for (int32_t j : {2, 3}) {
        const HarmonicTrack* track = read->harmonics[j];
        EXPECT_EQ(j + 1, track->number);
        EXPECT_EQ(0, track->mark);
        for (int32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(0, track->amplitude[i]);
            EXPECT_EQ(0u, track->phase[i]);
            EXPECT_EQ(0.0f, track->frequency[i]);
        }
    }
    // Harmonic 0's series 1 sounds up to frame 9: its tail is silent again.
    EXPECT_EQ(contour->harmonics[0]->amplitude[12 + 9], read->harmonics[0]->amplitude[12 + 9]);
    EXPECT_EQ(0, read->harmonics[0]->amplitude[12 + 10]);
}

TEST_F(ContourRecords, RoundTripsByteForByte) {
    for (bool steady : {false, true}) {
        for (bool withId : {false, true}) {
            NoteContour* contour = Own(RichContour(steady));
            const Bytes first = WriteContour(contour, kContourFormat, withId);
            NoteContour* read = Read(first, kNewestProjectVersion, kContourFormat, withId);
            ASSERT_TRUE(ok_);
            EXPECT_EQ(0u, left_);
            // Comparing the second writing with the first covers all stored fields at once. The id
            // is stored only on request and reads as 0 otherwise.
            EXPECT_EQ(first, WriteContour(read, kContourFormat, withId)) << steady << withId;
            EXPECT_EQ(withId ? 4242 : 0, read->id);
        }
    }
}

TEST_F(ContourRecords, ReadContoursMatchTheirReferenceDump) {
    std::string text;
    for (bool steady : {false, true}) {
        NoteContour* read = Read(WriteContour(Own(RichContour(steady))));
        ASSERT_TRUE(ok_);
        text += DumpContour(read, steady ? "steady " : "contour ");
    }
    CompareWithGolden(text, "contours.txt");
}

TEST_F(ContourRecords, CandidateIdsAndSurplusEffects) {
    NoteContour* contour = Own(MakeContour(0, 2, 0, 100.0f));
    // Reading changes some ids: 2 becomes 1 and 5 becomes 4, while 3 stays.
    contour->candidates[0].instrumentId = 2;
    contour->candidates[1].instrumentId = 5;
    contour->candidates[2].instrumentId = 3;
    contour->effectCount = kMaxContourEffects;
    for (uint32_t e = 0; e < kMaxContourEffects; ++e) contour->effects[e] = {e + 1, 1.0f, 2.0f, e};
    Bytes bytes = WriteContour(contour);
    // Ten effects stored: the last two are read and dropped.
    bytes[bytes.size() - 16 * kMaxContourEffects - 1] = 10;
    bytes.resize(bytes.size() + 32, 0xEE);
    NoteContour* read = Read(bytes);
    ASSERT_TRUE(ok_);
    EXPECT_EQ(0u, left_);
    EXPECT_EQ(1, read->candidates[0].instrumentId);
    EXPECT_EQ(4, read->candidates[1].instrumentId);
    EXPECT_EQ(3, read->candidates[2].instrumentId);
    EXPECT_EQ(kMaxContourEffects, read->effectCount);
    EXPECT_EQ(8u, read->effects[7].type);
}

// ---- The codings ------------------------------------------------------------

TEST_F(ContourRecords, FloatCodingBytes) {
    struct Case {
        Bytes written;
        Bytes expected;
    };
    // The first value is stored whole. After it, 0x40 + n repeats n + 1 times, a byte below 0x40
    // is up to 31 steps with 0x20 for down, and 0x80 announces another whole float. A step is
    // about 0.0117 percent: 100 to 100.02 is 1.7 steps, rounded to 2, while 100 to 101 is some 85
    // and needs the whole float, as does 0.
    const Case cases[] = {
        {Floats({100, 100, 100}), Join({FloatBytes(100), {0x41}})},
        {Floats({100, 100.02f}), Join({FloatBytes(100), {0x02}})},
        {Floats({100, 0}), Join({FloatBytes(100), {0x80}, FloatBytes(0)})},
        {Floats({100, 99.98f}), Join({FloatBytes(100), {0x22}})},
        // Two small steps in one byte: +1 then -2.
        {Floats({100, 100.012f, 99.977f}), Join({FloatBytes(100), {0xC0 + 0 + 2 * 8 + 0x20}})},
        {Floats({100, 101}), Join({FloatBytes(100), {0x80}, FloatBytes(101)})},
        {Floats({1, 2}, 0), Join({FloatBytes(1), FloatBytes(2)})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.written);
}

TEST_F(ContourRecords, FloatCodingDecodes) {
    const float r2 = (2 * 0.0009765625f) * 0.12f + 1.0f;
    const float r1 = (1 * 0.0009765625f) * 0.12f + 1.0f;
    struct Case {
        Bytes stored;
        std::vector<float> expected;
    };
    // Steps count from the last whole value, not from the previous result: 0x02 then 0x22 give 100
    // x r2 and 100 / r2. In a 0xC0 byte the first step is stored less one and the second as it is,
    // so 0xC0 + 0x20 means one step up, then 100 again.
    const Case cases[] = {
        {Join({FloatBytes(100), {0x41}}), {100, 100, 100}},
        {Join({FloatBytes(100), {0x02, 0x22}}), {100, 100 * r2, 100 / r2}},
        {Join({FloatBytes(100), {0xC0 + 1 + 0x04 + 1 * 8}}), {100, 100 / r2, 100 * r1}},
        {Join({FloatBytes(100), {0xC0 + 0x20}}), {100, 100 * r1, 100}},
        {Join({FloatBytes(100), {0x80}, FloatBytes(7)}), {100, 7}},
    };
    for (const Case& c : cases) {
        std::vector<float> values(c.expected.size(), -1.0f);
        RecordReader in = ReaderOver(c.stored);
        EXPECT_TRUE(
            ReadCompressedFloats(in, values.data(), values.size(), kFormatCompressedFloats, false));
        EXPECT_EQ(c.expected, values);
        EXPECT_EQ(0u, in.left());
    }
    // Runs that would land past the count are damage.
    for (const Bytes& bad : {Join({FloatBytes(1), {0x42}}), Join({FloatBytes(1), {0xC0}})}) {
        // The leading float fills one of two slots. 0x42 would add three values and 0xC0 two,
        // where only one fits.
        float values[2] = {};
        RecordReader in = ReaderOver(bad);
        EXPECT_FALSE(ReadCompressedFloats(in, values, 2, kFormatCompressedFloats, false));
    }
    // With single every value lands in the first slot, one per byte.
    float value = 0;
    // Normally 0x41 stands for two repeats. With single it counts as one value, so a count of 3
    // takes the float and both bytes.
    const Bytes runs = Join({FloatBytes(3), {0x41, 0x41}});
    RecordReader in = ReaderOver(runs);
    EXPECT_TRUE(ReadCompressedFloats(in, &value, 3, kFormatCompressedFloats, true));
    EXPECT_EQ(3.0f, value);
    EXPECT_EQ(0u, in.left());
}

TEST_F(ContourRecords, AmplitudeCodingBothWays) {
    const uint16_t amplitudes[] = {10, 10, 10, 12, 8, 60, 60};
    RecordWriter out;
    // With a maximum of 255 one step is one amplitude, so nothing is lost. 12 and 8 are both two
    // steps from the reference 10; 60 is 50 away, beyond the 31 steps of one byte, and is stored
    // whole.
    WriteCodedAmplitudes(out, amplitudes, 7, 255);
    EXPECT_EQ((Bytes{10, 0x41, 0x02, 0x22, 0x80, 60, 0x40}), out.bytes());
    uint16_t read[7] = {};
    RecordReader in = ReaderOver(out.bytes());
    ASSERT_TRUE(ReadCodedAmplitudes(in, read, 7, 255));
    EXPECT_EQ(0, std::memcmp(amplitudes, read, sizeof read));

    struct Case {
        Bytes stored;
        uint16_t maximum;
        std::vector<uint16_t> expected;
    };
    // A whole byte is scaled by maximum / 255: with 0xFFFF, 200 becomes 200 x 257 = 51400. Adding
    // 31 x 257 gives 59367, twice over, because both steps start from 51400.
    const Case cases[] = {
        {{255}, 65535, {0xFFFF}},                           // clamped verbatim
        {{1}, 100, {0}},                                    // below 1
        {{10, 0xC0 + 1 + 0x04 + 2 * 8}, 255, {10, 8, 12}},  // two steps in one byte
        {{10, 0x3F}, 255, {10, 0}},                         // below 1 after a step down
        {{200, 0x1F, 0x1F}, 0xFFFF, {51400, 59367, 59367}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> values(c.expected.size(), 7);
        RecordReader reader = ReaderOver(c.stored);
        EXPECT_TRUE(ReadCodedAmplitudes(reader, values.data(), values.size(), c.maximum));
        EXPECT_EQ(c.expected, values);
    }
    uint16_t two[2];
    const Bytes tooLong = {10, 0x41};
    RecordReader run = ReaderOver(tooLong);
    EXPECT_FALSE(ReadCodedAmplitudes(run, two, 2, 255));
}

TEST_F(ContourRecords, CodedContoursReadBackClose) {
    const uint32_t format = kContourFormat | kFormatCompressedFloats | kFormatCodedAmplitudes;
    NoteContour* contour = Own(RichContour(false));
    NoteContour* read = Read(WriteContour(contour, format), kNewestProjectVersion, format);
    ASSERT_TRUE(ok_);
    EXPECT_EQ(0u, left_);
    for (int32_t i = 0; i < 12; ++i) EXPECT_NEAR(contour->frequency[i], read->frequency[i], 0.05f);
    for (int32_t j = 0; j < 2; ++j) {
        const HarmonicTrack* a = contour->harmonics[j];
        const HarmonicTrack* b = read->harmonics[j];
        // The reader's reference is itself rounded, so a value may be off by
        // two steps of the series maximum (below 1500) / 255.
        for (int32_t i = 0; i < 12 * contour->seriesCount[j]; ++i) {
            EXPECT_NEAR(a->amplitude[i], b->amplitude[i], 2 * 1500.0 / 255 + 2) << j << " " << i;
            // Rounding may shift a level but must not silence a sounding frame or give sound to a
            // silent one.
            EXPECT_EQ(a->amplitude[i] != 0, b->amplitude[i] != 0) << j << " " << i;
        }
    }
}

}  // namespace
}  // namespace model_test
