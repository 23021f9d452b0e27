/*
 * Estimates a key signature from the notes of the tracks and carries it over to transposed tracks.
 * Notes are summed into a histogram of twelve pitch classes; the strongest classes are matched
 * against major and harmonic minor scales, and the matching keys are scored by how much weight
 * falls on their important degrees. Inside, a key is an index 0 to 11 on the circle of fifths;
 * outside, it is a signature, negative for flats. The input is read from the global tracks, so
 * they must not change during a call.
 */
#include "engine/key/key_estimate.h"

#include <algorithm>
#include <cstdlib>

#include "engine/internal/key_steps.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "trackview/trackview_state.h"

namespace {

constexpr int kPitchClasses = kPitchClassCount;
// Both scales have seven degrees, so an eighth class could not fit in either.
constexpr int kMostKeptClasses = 7;
// This is a limit per track on list positions, so notes that are skipped use it up too.
constexpr uint32_t kNotesWithoutWindow = 50;
constexpr float kLongestWeightedSeconds = 0.5f;
// A class must carry more than this share of the total weight to be kept.
constexpr float kKeptShare = 0.03f;
// Keys scoring above this share of the best are reported as candidates.
constexpr float kCandidateShare = 0.6667f;

// Scale degrees as bits of the interval above the tonic.
constexpr uint16_t kMajorScale = 1 << 0 | 1 << 2 | 1 << 4 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 11;
// The seventh degree is the raised one: A minor holds G sharp and not G, so the seven white keys
// match C major but not A minor.
constexpr uint16_t kHarmonicMinorScale =
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 11;
// Weight of each interval above the tonic; tonic, dominant and leading note
// count most.
constexpr int kMajorDegreeWeights[kPitchClasses] = {4, 0, 2, 0, 2, 1, 0, 3, 0, 1, 0, 3};
constexpr int kMinorDegreeWeights[kPitchClasses] = {4, 0, 2, 2, 0, 1, 0, 3, 1, 0, 0, 3};

// Key index j runs around the circle of fifths from C major / A minor.
int MajorTonic(int j) {
    // Each step adds a fifth of 7 semitones: j = 1 gives 7 (G), j = 11 gives 77 % 12 = 5 (F).
    return 7 * j % kPitchClasses;
}
int MinorTonic(int j) {
    return (7 * j + 9) % kPitchClasses;
}
// Indices 6 to 11 become -6 to -1, so F (11) has one flat and the key opposite C counts as six
// flats.
int KeySignatureOf(int j) {
    return j > 5 ? j - kPitchClasses : j;
}

// Rotates the scale within twelve bits. For tonic 7, bits 0, 2, 4 stay below 12 as 7, 9, 11, while
// 5, 7, 9, 11 land on 12, 14, 16, 18 and are folded back to 0, 2, 4, 6.
uint16_t ScaleClasses(uint16_t scale, int tonic) {
    const uint32_t shifted = static_cast<uint32_t>(scale) << tonic;
    return static_cast<uint16_t>((shifted | shifted >> kPitchClasses) & 0x0FFF);
}

// Candidate keys of one mode with the number of strongest classes they were
// matched (and are scored) with.
struct KeyList {
    // Twelve places suffice because an index enters a list at most once.
    int keys[kPitchClasses];
    int count = 0;
    int classCount = 0;

    bool Contains(int j) const { return std::find(keys, keys + count, j) != keys + count; }
};

bool IsSteady(const ChordEntry& entry) {
    return entry.contour && (entry.contour->flags & kContourSteady);
}

void AddTrackNotes(const TrackRecord& track, float from, float to, float histogram[]) {
    const NoteList& list = track.noteLists[0];
    if (!list.notes) return;
    uint32_t limit = list.count;
    if (to < 0.0f) limit = std::min(limit, kNotesWithoutWindow);
    for (uint32_t i = 0; i < limit; ++i) {
        const NoteRecord& note = list.notes[i];
        // Stopping at the first late note relies on the list being in order of start time. A
        // negative bound means no limit on that side.
        if (to >= 0.0f && note.start > to) break;
        if (from >= 0.0f && note.end < from) continue;
        // The filter of the current track decides for every track's notes.
        if (!IsNoteShown(&note, -1, -1.0f)) continue;
        const int entries = std::min<int>(note.chordCount, kMaxChordEntries);
        // A steady first entry drops the whole chord, not just that entry.
        if (entries > 0 && IsSteady(note.chord[0])) continue;
        float weight = 1.0f;
        // Engine notes weigh duration times level, with the duration capped: 2 s at level 200
        // gives 0.5 * 200 = 100, 0.1 s gives 20. Other notes, and those on tracks with
        // kTrackChordSpread, count 1.
        if (!(track.flags & kTrackChordSpread) && entries > 0 && note.chord[0].contour &&
            (note.chord[0].contour->flags & kContourFromEngine)) {
            const float level = static_cast<float>(std::max<uint32_t>(1, note.chord[0].level));
            weight = std::min(note.end - note.start, kLongestWeightedSeconds) * level;
        }
        // Every chord entry adds the full weight, so a chord of three counts three times.
        for (int e = 0; e < entries; ++e)
            histogram[note.chord[e].midiPitch % kPitchClasses] += weight;
    }
}

// Classes ordered by weight, largest first; equal weights keep class order.
void OrderClasses(const float histogram[], int order[]) {
    for (int c = 0; c < kPitchClasses; ++c) order[c] = c;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < kPitchClasses; ++i) {
            // The strict comparison keeps equal classes in place and lets the loop end.
            if (histogram[order[i + 1]] > histogram[order[i]]) {
                std::swap(order[i], order[i + 1]);
                swapped = true;
            }
        }
    }
}

// Matches the n strongest kept classes, fewer while no scale holds them all.
void MatchScales(const int order[], int kept, KeyList& major, KeyList& minor) {
    // The weakest class is dropped after each failed round. A single class fits some scale, so
    // both lists stay empty only when kept is 0.
    for (int n = kept; n >= 1; --n) {
        uint16_t wanted = 0;
        for (int i = 0; i < n; ++i) wanted |= static_cast<uint16_t>(1 << order[i]);
        for (int j = 0; j < kPitchClasses; ++j) {
            if ((ScaleClasses(kMajorScale, MajorTonic(j)) & wanted) == wanted)
                major.keys[major.count++] = j;
            if ((ScaleClasses(kHarmonicMinorScale, MinorTonic(j)) & wanted) == wanted)
                minor.keys[minor.count++] = j;
        }
        // Both modes stop at the same n, even if one of them has no match yet; two filled lists
        // therefore share one classCount.
        if (major.count > 0 || minor.count > 0) {
            if (major.count > 0) major.classCount = n;
            if (minor.count > 0) minor.classCount = n;
            return;
        }
    }
}

// A major candidate whose relative minor tonic outweighs its own tonic is a
// minor candidate too.
void AddRelativeMinors(const float histogram[], const int order[], const KeyList& major,
                       KeyList& minor) {
    for (int k = 0; k < major.count; ++k) {
        const int j = major.keys[k];
        float majorTonicValue = 0.0f;
        float minorTonicValue = 0.0f;
        bool foundMajor = false;
        bool foundMinor = false;
        // Only the classes used for matching are searched; a tonic outside them keeps the value 0.
        for (int i = 0; i < major.classCount && !(foundMajor && foundMinor); ++i) {
            if (order[i] == MajorTonic(j)) {
                majorTonicValue = histogram[order[i]];
                foundMajor = true;
            }
            if (order[i] == MinorTonic(j)) {
                minorTonicValue = histogram[order[i]];
                foundMinor = true;
            }
        }
        if (minorTonicValue == 0.0f) return;
        // With the white keys matched to C major, A at 5 and C at 3 add A minor under the same
        // index 0, although G is not in its harmonic scale.
        if (majorTonicValue < minorTonicValue && !minor.Contains(j)) {
            minor.keys[minor.count++] = j;
            minor.classCount = major.classCount;
        }
    }
}

float ScoreKey(const float histogram[], const int order[], int classCount, int tonic,
               const int weights[]) {
    float score = 0.0f;
    for (int i = 0; i < classCount; ++i) {
        // Adding 12 keeps the remainder non-negative, as the difference can be as low as -11. With
        // C 3, G 2 and E 1, C major scores 3 * 4 + 2 * 3 + 1 * 2 = 20 and G major 3 * 1 + 2 * 4 +
        // 1 * 1 = 12.
        const int degree = (order[i] - tonic + kPitchClasses) % kPitchClasses;
        score += histogram[order[i]] * static_cast<float>(weights[degree]);
    }
    return score;
}

}  // namespace

void BuildPitchClassHistogram(float from, float to, float histogram[kPitchClassCount]) {
    std::fill(histogram, histogram + kPitchClassCount, 0.0f);
    const uint32_t trackCount = std::min<uint32_t>(g_trackCount, kMaxTracks);
    for (uint32_t t = 0; t < trackCount; ++t) {
        if (g_tracks[t].flags & kTrackAudioNotes) continue;
        AddTrackNotes(g_tracks[t], from, to, histogram);
    }
}

int8_t KeyFromPitchClassHistogram(const float histogram[kPitchClassCount],
                                  KeyCandidateMasks* masks) {
    if (masks) *masks = KeyCandidateMasks{0, 0};

    int order[kPitchClasses];
    OrderClasses(histogram, order);
    float total = 0.0f;
    for (int c = 0; c < kPitchClasses; ++c) total += histogram[c];
    // With a total of 100, a class of 4 is kept and one of 2 is not. An all-zero histogram keeps
    // none, and the result is then 0 with empty masks.
    int kept = 0;
    while (kept < kMostKeptClasses && histogram[order[kept]] > kKeptShare * total) ++kept;

    KeyList major;
    KeyList minor;
    MatchScales(order, kept, major, minor);
    AddRelativeMinors(histogram, order, major, minor);

    float majorScores[kPitchClasses];
    float minorScores[kPitchClasses];
    for (int k = 0; k < major.count; ++k)
        majorScores[k] = ScoreKey(histogram, order, major.classCount, MajorTonic(major.keys[k]),
                                  kMajorDegreeWeights);
    for (int k = 0; k < minor.count; ++k)
        minorScores[k] = ScoreKey(histogram, order, minor.classCount, MinorTonic(minor.keys[k]),
                                  kMinorDegreeWeights);

    // Ties go to the signature with fewer accidentals, then to sharps over flats. The result does
    // not tell major from minor.
    int best = 0;
    float bestScore = 0.0f;
    for (int k = 0; k < major.count; ++k) {
        const int key = KeySignatureOf(major.keys[k]);
        const float score = majorScores[k];
        const bool fewer = std::abs(key) < std::abs(best);
        const bool sharpOfEqual = std::abs(key) == std::abs(best) && key >= 0;
        if (score > bestScore || (score == bestScore && (fewer || sharpOfEqual))) {
            best = key;
            bestScore = score;
        }
    }
    // A minor key needs a higher score, or a tie that improves the signature, to displace the
    // major choice.
    for (int k = 0; k < minor.count; ++k) {
        const int key = KeySignatureOf(minor.keys[k]);
        const float score = minorScores[k];
        const bool fewer = std::abs(key) < std::abs(best);
        const bool sharpOverFlat = std::abs(key) == std::abs(best) && key >= 0 && best < 0;
        if (score > bestScore || (score == bestScore && (fewer || sharpOverFlat))) {
            best = key;
            bestScore = score;
        }
    }

    if (masks) {
        // With a best score of 30 the threshold is about 20, so a key at 21 is reported and one at
        // 19 is not. Bit 0 stands for six flats, bit 6 for no accidentals, bit 11 for five sharps.
        const float threshold = kCandidateShare * bestScore;
        for (int k = 0; k < major.count; ++k)
            if (majorScores[k] > threshold)
                masks->major |= static_cast<uint16_t>(1 << (KeySignatureOf(major.keys[k]) + 6));
        for (int k = 0; k < minor.count; ++k)
            if (minorScores[k] > threshold)
                masks->minor |= static_cast<uint16_t>(1 << (KeySignatureOf(minor.keys[k]) + 6));
    }
    return static_cast<int8_t>(best);
}

int8_t EstimateKey(KeyCandidateMasks* masks, float from, float to) {
    float histogram[kPitchClassCount];
    BuildPitchClassHistogram(from, to, histogram);
    return KeyFromPitchClassHistogram(histogram, masks);
}

// One estimate serves all tracks and is then shifted by each track's own transposition. keys needs
// an entry per track; entries of audio-note tracks are left alone.
void ApplyEstimatedKey(int8_t* keys, float from, float to) {
    if (!keys) return;
    const int8_t key = EstimateKey(nullptr, from, to);
    const uint32_t trackCount = std::min<uint32_t>(g_trackCount, kMaxTracks);
    for (uint32_t t = 0; t < trackCount; ++t)
        if (!(g_tracks[t].flags & kTrackAudioNotes))
            keys[t] = TransposeKeyBySemitones(key, g_trackViewTransposition[t]);
}

int8_t TransposeKeyBySemitones(int8_t key, int32_t semitones) {
    const int a = key;
    // In int64 so that the magnitude of INT32_MIN is representable.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(semitones));
    // A downward shift becomes the upward one with the same pitch classes: -1 gives 11, and -12
    // gives 12, which the default case handles.
    const int s =
        semitones >= 0 ? static_cast<int>(magnitude % 12) : 12 - static_cast<int>(magnitude % 12);
    int result = a;
    // The alternatives in a case lie 12 fifths apart, so they sound alike; the test on a picks the
    // one with fewer accidentals. C up 1 gives 0 - 5 = -5, D flat; C down 1 uses case 11 and gives
    // 5, B.
    switch (s) {
        case 1:
            result = a <= -2 ? a + 7 : a - 5;
            break;
        case 2:
            result = a >= 4 ? a - 10 : a + 2;
            break;
        case 3:
            result = a <= -4 ? a + 9 : a - 3;
            break;
        case 4:
            result = a >= 2 ? a - 8 : a + 4;
            break;
        case 5:
            result = a < -5 ? a + 11 : (a > 6 ? a - 13 : a - 1);
            break;
        case 6:
            result = a < 0 ? a + 6 : a - 6;
            break;
        case 7:
            result = a >= 5 ? a - 11 : a + 1;
            break;
        case 8:
            result = a <= -3 ? a + 8 : a - 4;
            break;
        case 9:
            result = a >= 3 ? a - 9 : a + 3;
            break;
        case 10:
            result = a <= -5 ? a + 10 : a - 2;
            break;
        case 11:
            result = a >= 1 ? a - 7 : a + 5;
            break;
        default:
            break;  // 0 or 12: a whole number of octaves
    }
    // Going up prefers flats and going down prefers sharps: C down 6 first gives -6, then 6. This
    // also applies to whole octaves, so 6 moved up by 12 returns -6.
    if (semitones > 0) {
        if (result == 6) result = -6;
        if (result == 7) result = -5;
    } else if (semitones < 0) {
        if (result == -6) result = 6;
        if (result == -5) result = 7;
    }
    return static_cast<int8_t>(result);
}
