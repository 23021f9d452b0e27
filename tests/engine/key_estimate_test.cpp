// Key estimation: the pitch-class histogram read from the tracks, the key
// chosen from a histogram, the per-track keys and transposed key signatures.
// Histogram weights below are small integers or halves, exact in float, so
// scores and ties compare exactly.
#include "engine/key/key_estimate.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/internal/key_steps.h"
#include "engine_fixture.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "trackview/trackview_state.h"

namespace {

enum PitchClass { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

using Histogram = std::vector<float>;

Histogram Classes(std::initializer_list<std::pair<PitchClass, float>> weights) {
    Histogram histogram(kPitchClassCount, 0.0f);
    for (const auto& [pitchClass, weight] : weights) histogram[pitchClass] = weight;
    return histogram;
}

uint16_t KeyBits(std::initializer_list<int> keys) {
    uint16_t bits = 0;
    for (int key : keys) bits |= static_cast<uint16_t>(1 << (key + 6));
    return bits;
}

class KeyEstimateTest : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_tracks[0].flags = 0;
    }
    void TearDown() override {
        for (int8_t& shift : g_trackViewTransposition) shift = 0;
        EngineTest::TearDown();
    }

    static uint32_t AddTrack(uint8_t flags) {
        const int32_t index = MVAddTrack(g_trackCount, 1, FALSE, TRUE);
        EXPECT_GE(index, 0);
        g_tracks[index].flags = flags;
        return static_cast<uint32_t>(index);
    }
    // A note on list 0 with one chord entry per pitch; no contours (weight 1).
    static NoteRecord& AddNote(uint32_t track, float start, float end,
                               std::initializer_list<uint8_t> pitches) {
        EXPECT_TRUE(MVAddNote(track, 0));
        NoteList& list = g_tracks[track].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, static_cast<int32_t>(pitches.size()));
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = end;
        int entry = 0;
        for (uint8_t pitch : pitches) note.chord[entry++].midiPitch = pitch;
        return note;
    }
    // Gives the note's first chord entry a contour with the flags and level.
    static void AttachContour(NoteRecord& note, uint16_t flags, uint32_t level) {
        NoteContour* contour = NewContourRecord();
        ASSERT_NE(contour, nullptr);
        contour->flags = flags;
        note.chord[0].contour = contour;
        note.chord[0].level = level;
    }
    static Histogram Read(float from, float to) {
        Histogram histogram(kPitchClassCount, -1.0f);
        BuildPitchClassHistogram(from, to, histogram.data());
        return histogram;
    }
};

// ---- Histogram ------------------------------------------------------------

TEST_F(KeyEstimateTest, NoteWeightFromDurationAndLevelOnlyForEngineNotes) {
    struct Case {
        std::string name;
        uint8_t trackFlags;
        bool contour;
        uint16_t contourFlags;
        float seconds;
        uint32_t level;
        float weight;
    };
    const std::vector<Case> cases = {
        {"no contour counts once", 0, false, 0, 0.25f, 0, 1.0f},
        {"engine note: seconds times level", 0, true, kContourFromEngine, 0.25f, 8, 2.0f},
        {"long engine note counts half a second", 0, true, kContourFromEngine, 3.0f, 8, 4.0f},
        {"silent engine note counts level 1", 0, true, kContourFromEngine, 0.25f, 0, 0.25f},
        {"contour not from the engine", 0, true, kContourLegato, 0.25f, 8, 1.0f},
        {"track flag 0x10 counts once", kTrackChordSpread, true, kContourFromEngine, 0.25f, 8,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllTracks(TRUE, FALSE);
        const uint32_t track = AddTrack(c.trackFlags);
        NoteRecord& note = AddNote(track, 1.0f, 1.0f + c.seconds, {62});
        if (c.contour) AttachContour(note, c.contourFlags, c.level);
        const Histogram histogram = Read(-1.0f, -1.0f);
        EXPECT_FLOAT_EQ(histogram[D], c.weight);
        EXPECT_FLOAT_EQ(histogram[E], 0.0f);
    }
}

TEST_F(KeyEstimateTest, EveryChordEntryAddsTheNoteWeightToItsClass) {
    // C4, E4, G4 and C5: the octave lands on the same class.
    NoteRecord& note = AddNote(0, 0.0f, 1.0f, {60, 64, 67, 72});
    AttachContour(note, kContourFromEngine, 6);
    EXPECT_EQ(Read(-1.0f, -1.0f), Classes({{C, 6.0f}, {E, 3.0f}, {G, 3.0f}}));
}

TEST_F(KeyEstimateTest, SkipsAudioNoteTracksAndSteadyNotes) {
    AddNote(0, 0.0f, 1.0f, {60});
    const uint32_t audio = AddTrack(kTrackAudioNotes);
    AddNote(audio, 0.0f, 1.0f, {62});
    const uint32_t other = AddTrack(0);
    AddNote(other, 0.0f, 1.0f, {64});
    AttachContour(AddNote(other, 1.0f, 2.0f, {65}), kContourSteady, 255);
    EXPECT_EQ(Read(-1.0f, -1.0f), Classes({{C, 1.0f}, {E, 1.0f}}));
}

TEST_F(KeyEstimateTest, WithoutTimeWindowOnlyFirstFiftyNotesOfEachTrackCount) {
    for (int i = 0; i < 60; ++i) AddNote(0, i * 1.0f, i + 0.5f, {uint8_t(i < 50 ? 60 : 62)});
    const uint32_t second = AddTrack(0);
    for (int i = 0; i < 55; ++i) AddNote(second, i * 1.0f, i + 0.5f, {uint8_t(i < 50 ? 64 : 65)});
    EXPECT_EQ(Read(-1.0f, -1.0f), Classes({{C, 50.0f}, {E, 50.0f}}));
    EXPECT_EQ(Read(2.0f, -1.0f), Classes({{C, 48.0f}, {E, 48.0f}}));
    // Any time window lifts the limit.
    EXPECT_EQ(Read(-1.0f, 1000.0f), Classes({{C, 50.0f}, {D, 10.0f}, {E, 50.0f}, {F, 5.0f}}));
}

TEST_F(KeyEstimateTest, TimeWindowSkipsNotesEndedBeforeItAndStopsAfterIt) {
    AddNote(0, 0.0f, 1.0f, {60});  // ends before the window
    AddNote(0, 1.0f, 2.0f, {62});  // ends inside
    AddNote(0, 2.0f, 3.0f, {64});  // starts inside
    AddNote(0, 3.0f, 3.2f, {65});  // starts after: the track's walk stops
    AddNote(0, 0.5f, 3.0f, {67});  // out of order, never reached
    EXPECT_EQ(Read(1.5f, 2.5f), Classes({{D, 1.0f}, {E, 1.0f}}));
    EXPECT_EQ(Read(-1.0f, 2.5f), Classes({{C, 1.0f}, {D, 1.0f}, {E, 1.0f}}));
}

TEST_F(KeyEstimateTest, CurrentTracksNoteFilterDecidesForEveryTrack) {
    const uint32_t other = AddTrack(0);
    AddNote(other, 0.0f, 1.0f, {60});                    // before the current track's bar origin
    AddNote(other, 4.0f, 5.0f, {62}).filterScore = 200;  // filtered out at 100
    AddNote(other, 4.0f, 5.0f, {64}).filterScore = 50;
    g_noteFilterThreshold = 100.0f;
    g_tracks[0].barOrigin = 2.0f;
    g_currentTrack = 0;

    // The current track does not filter: the other track's notes all count,
    // whatever its own flags say.
    g_tracks[other].flags = kTrackFiltered;
    EXPECT_EQ(Read(-1.0f, -1.0f), Classes({{C, 1.0f}, {D, 1.0f}, {E, 1.0f}}));

    g_tracks[other].flags = 0;
    for (uint8_t flags : {kTrackFiltered, kTrackAudioNotes}) {
        g_tracks[0].flags = flags;
        EXPECT_EQ(Read(-1.0f, -1.0f), Classes({{E, 1.0f}})) << int(flags);
    }
    g_noteFilterThreshold = 200.0f;  // filter off: only the bar origin hides
    EXPECT_EQ(Read(-1.0f, -1.0f), Classes({{D, 1.0f}, {E, 1.0f}}));
}

// ---- Key from a histogram -------------------------------------------------

TEST(KeyFromHistogramTest, ChoosesTheBestScoringKeyWithItsCandidates) {
    struct Case {
        std::string name;
        Histogram histogram;
        int key;
        uint16_t majorMask;
        uint16_t minorMask;
    };
    const std::vector<Case> cases = {
        {"nothing counted", Classes({}), 0, 0, 0},
        // Majors C 9, G 6, F 8; harmonic minors E 7, F 8; A is not kept.
        {"C E G", Classes({{C, 1}, {E, 1}, {G, 1}}), 0, KeyBits({0, -1}), KeyBits({1, -4})},
        {"C E G weighted 2.5", Classes({{C, 2.5f}, {E, 2.5f}, {G, 2.5f}}), 0, KeyBits({0, -1}),
         KeyBits({1, -4})},
        // F sharp at 1 of 34 (under 3 %) is ignored; at 2 of 35 it is kept and
        // E minor (81) beats G major (72).
        {"weak class ignored", Classes({{C, 11}, {E, 11}, {G, 11}, {Fs, 1}}), 0, KeyBits({0, -1}),
         KeyBits({1, -4})},
        {"class above 3 % kept", Classes({{C, 11}, {E, 11}, {G, 11}, {Fs, 2}}), 1, KeyBits({1}),
         KeyBits({1})},
        // Only harmonic minors hold an augmented triad: A, C sharp and F
        // minor score 15, 16 and 17.
        {"minor scales alone", Classes({{C, 3}, {E, 2}, {Gs, 1}}), -4, 0, KeyBits({0, 4, -4})},
        // No scale holds C, C sharp and D: C sharp, the weakest, is dropped
        // and the result is that of C and D alone.
        {"weakest dropped", Classes({{C, 10}, {Cs, 5}, {D, 8}}), 0, KeyBits({0, -1}),
         KeyBits({-3})},
        {"C and D alone", Classes({{C, 10}, {D, 8}}), 0, KeyBits({0, -1}), KeyBits({-3})},
        // G natural keeps A out of the harmonic minors; A outweighs C, so A
        // minor joins as C major's relative minor and wins (127 over F 113).
        {"relative minor added", Classes({{A, 20}, {C, 10}, {E, 9}, {G, 8}}), 0,
         KeyBits({0, 1, -1}), KeyBits({0})},
        // C major comes first and A is not kept: no relative minor is looked
        // for after it, so E minor (E outweighs G) is never added.
        {"relative minors stop at an unkept tonic", Classes({{E, 12}, {G, 10}, {C, 9}, {D, 8}}), 0,
         KeyBits({0, 1, -1}), 0},
        // Eb, Bb and F major tie at 14: the fewest flats win.
        {"major tie: fewer accidentals", Classes({{C, 1}, {D, 3}, {F, 2}}), -1,
         KeyBits({0, -3, -2, -1}), KeyBits({-3})},
        // B major and D flat major tie at 16: the sharp key stays.
        {"major tie: sharp over flat", Classes({{Cs, 2}, {Ds, 3}, {As, 2}}), 5,
         KeyBits({5, -6, -5, -4}), KeyBits({5, -5})},
        // F major and E minor tie at 9: the minor's sharp replaces the flat.
        {"minor tie: sharp over flat", Classes({{C, 1}, {E, 2}}), 1, KeyBits({0, -1}),
         KeyBits({0, 1, 4, -4})},
        // G and D major tie at 13 (G: fewer); D minor ties too but is flat.
        {"minor tie: flat does not replace sharp", Classes({{D, 3}, {G, 1}}), 1,
         KeyBits({0, 1, 2, -3}), KeyBits({-3, -2, -1})},
        // D flat major and C sharp minor tie at 4: the minor has fewer.
        {"minor tie: fewer accidentals", Classes({{Cs, 1}}), 4, KeyBits({2, -6, -5}),
         KeyBits({3, 4, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyCandidateMasks masks{0xFFFF, 0xFFFF};
        EXPECT_EQ(KeyFromPitchClassHistogram(c.histogram.data(), &masks), c.key);
        EXPECT_EQ(masks.major, c.majorMask);
        EXPECT_EQ(masks.minor, c.minorMask);
    }
}

// ---- Estimate over the tracks ---------------------------------------------

TEST_F(KeyEstimateTest, NoTracksOrOnlyAudioNoteTracksGiveKeyZeroAndNoCandidates) {
    RemoveAllTracks(TRUE, FALSE);
    KeyCandidateMasks masks{0xFFFF, 0xFFFF};
    EXPECT_EQ(EstimateKey(&masks, -1.0f, -1.0f), 0);
    EXPECT_EQ(masks.major, 0);
    EXPECT_EQ(masks.minor, 0);

    // A D major triad that would give two sharps on any other track.
    const uint32_t audio = AddTrack(kTrackAudioNotes);
    AddNote(audio, 0.0f, 1.0f, {62, 66, 69});
    masks = {0xFFFF, 0xFFFF};
    EXPECT_EQ(EstimateKey(&masks, -1.0f, -1.0f), 0);
    EXPECT_EQ(masks.major, 0);
    EXPECT_EQ(masks.minor, 0);
}

TEST_F(KeyEstimateTest, EstimatesFromTheTracksNotes) {
    // E major: E, G sharp and B, with the tonic held longest.
    for (int i = 0; i < 4; ++i) AddNote(0, i * 1.0f, i + 0.5f, {64});
    AddNote(0, 5.0f, 6.0f, {68, 71});
    KeyCandidateMasks masks{};
    EXPECT_EQ(EstimateKey(&masks, -1.0f, -1.0f), 4);
    EXPECT_EQ(EstimateKey(nullptr, -1.0f, -1.0f), 4);
    EXPECT_NE(masks.major & KeyBits({4}), 0);
}

TEST_F(KeyEstimateTest, AppliesTheEstimateToEachTrackMovedByItsTransposition) {
    AddNote(0, 0.0f, 1.0f, {62, 66, 69});  // D major
    const uint32_t up = AddTrack(0);
    const uint32_t audio = AddTrack(kTrackAudioNotes);
    const uint32_t down = AddTrack(0);
    g_trackViewTransposition[up] = 1;
    g_trackViewTransposition[audio] = 3;
    g_trackViewTransposition[down] = -14;

    int8_t keys[kMaxTracks];
    for (int8_t& key : keys) key = 99;
    ApplyEstimatedKey(keys, -1.0f, -1.0f);
    EXPECT_EQ(keys[0], 2);
    EXPECT_EQ(keys[up], -3);     // E flat
    EXPECT_EQ(keys[audio], 99);  // left as it was
    EXPECT_EQ(keys[down], 0);    // C
    EXPECT_EQ(keys[down + 1], 99);
}

// ---- Transposed key signatures --------------------------------------------

TEST(TransposeKeyTest, MovesKeySignaturesBySemitones) {
    struct Case {
        int key;
        int semitones;
        int expected;
    };
    const std::vector<Case> cases = {
        // The edge cases of the rule: C up and down a semitone, D down to
        // C sharp (not D flat), whole octaves.
        {0, 1, -5},
        {0, -1, 5},
        {2, -1, 7},
        {0, 12, 0},
        {0, -12, 0},
        {0, 24, 0},
        {0, -36, 0},
        // D major (2 sharps) up by 1..11: Eb E F Gb G Ab A Bb B C Db.
        {2, 1, -3},
        {2, 2, 4},
        {2, 3, -1},
        {2, 4, -6},
        {2, 5, 1},
        {2, 6, -4},
        {2, 7, 3},
        {2, 8, -2},
        {2, 9, 5},
        {2, 10, 0},
        {2, 11, -5},
        // E flat major (3 flats) up by 1..11: E F Gb G Ab A Bb B C Db D.
        {-3, 1, 4},
        {-3, 2, -1},
        {-3, 3, -6},
        {-3, 4, 1},
        {-3, 5, -4},
        {-3, 6, 3},
        {-3, 7, -2},
        {-3, 8, 5},
        {-3, 9, 0},
        {-3, 10, -5},
        {-3, 11, 2},
        // Moving down spells six flats as six sharps; moving up the reverse.
        {0, -6, 6},
        {0, 6, -6},
        {1, -1, 6},
        {-1, 1, -6},
        // Shifts beyond an octave reduce to the shift within it.
        {2, 13, -3},
        {2, -11, -3},
        {-3, -13, 2},
        // A key of 7 sharps, as tracks may hold, moved up is spelt with flats.
        {7, 12, -5},
        {7, 5, -6},
        {-6, 5, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransposeKeyBySemitones(static_cast<int8_t>(c.key), c.semitones), c.expected)
            << c.key << " moved by " << c.semitones;
    EXPECT_EQ(TransposeKeyBySemitones(0, INT32_MIN), TransposeKeyBySemitones(0, -8));
}

}  // namespace
