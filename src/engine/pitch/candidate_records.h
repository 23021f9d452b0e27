// Records of the pitch-candidate search: a frame's partials, the harmonic
// hypotheses made from them and the working record of the harmonic template's
// octave test.  Fields keep the order in which the search and its scoring
// read them.
//
// Threads: all live in an analysis worker's context or on its stack.
#pragma once

#include <cstdint>

#include "model/records.h"  // kMaxHarmonics

constexpr int kMaxFramePartials = 512;
constexpr int kPartialMeasurements = 8;
constexpr int kTemplateCacheEntries = 6;
constexpr int kHypothesisHistoryFrames = 2;
constexpr int kPartialOrderBins = 320;  // 50 Hz bins of the partial order: 0 .. 15950 Hz
constexpr float kPartialOrderBinHz = 50.0f;

// One measurement of a partial.
struct PartialMeasurement {
    // The phase in radians for measured partials (negative = unmeasured); a
    // measurement word copied through for virtual partials.
    float firstWord;
    float frequency;      // Hz
    float pitch;          // MIDI note number
    uint32_t fourthWord;  // copied only
    double amplitude;     // 16-bit sample units
};

// One spectral partial of a frame.
struct FramePartial {
    float frequency;  // Hz
    float pitch;      // MIDI note number
    float value;      // the frame loop's value; 0 for virtual partials
    // The part of the weight not yet explained when the partial serves as
    // harmonic m (index m - 1); reset to the weight for every frame's search.
    double remaining[kMaxHarmonics];
    double weight;  // amplitude weight; below 1 it never starts a hypothesis
    PartialMeasurement measurements[kPartialMeasurements];
    int32_t measurementSources[kPartialMeasurements];  // -1 = none
    int16_t balance;
    uint8_t measurementCount;
    // Entry m (1 .. 48): times explained as harmonic m, saturating at 255
    // (virtual partials carry 255).  Entry 0 belongs to the frame loop (bit 0
    // refined, bit 1 no gap filling).
    uint8_t usage[kMaxHarmonics + 1];
};

// One harmonic of a hypothesis.
struct HarmonicEntry {
    int32_t partial;            // matched FramePartial, -1 = none
    int32_t generatingPartial;  // harmonics 1 .. 8: partial of the completed assignment
    double value;               // template-capped amplitude: the harmonic's share of the score
    double detunedShare;
    float pitch;       // expected pitch; 255 beyond the analysis range
    double amplitude;  // the partial's weight scaled by closeness and sharing
    uint32_t measurementWord;
};

// One cached octave share (kind 2, harmonic j: harmonic j against harmonic 2).
struct TemplateCacheEntry {
    uint8_t kind;
    uint8_t harmonic;
    uint8_t valid;
    float value;
};

// A candidate fundamental under evaluation in one iteration of the search.
struct HarmonicHypothesis {
    float f0;             // Hz
    float inharmonicity;  // B
    float score;
    HarmonicEntry harmonics[kMaxHarmonics];
    double templateValues[kMaxHarmonics];
    // The continuing candidate's measurements, expected frequencies and
    // pitches in the two most recent history frames (newest first).
    PartialMeasurement tracedMeasurements[kHypothesisHistoryFrames][kMaxHarmonics][2];
    float tracedFrequencies[kHypothesisHistoryFrames][kMaxHarmonics];
    float tracedPitches[kHypothesisHistoryFrames][kMaxHarmonics];
    double tracedValues[kMaxHarmonics];
    uint8_t persistence;  // history frames the pitch continues over; 255 = not measured
    uint8_t strictPersistence;
    uint8_t octavePersistence;
    TemplateCacheEntry templateCache[kTemplateCacheEntries];
    uint8_t templateCacheCount;  // emptied whenever the persistence is measured
    int16_t balance;
    uint8_t harmonicCount;  // up to the last harmonic with a matched partial
};

// The harmonic template's working record for the octave test: the current
// frame (0) and the hypothesis's two history frames (1, 2).
struct TemplateRecord {
    PartialMeasurement measurements[3][kMaxHarmonics][2];
    float frequencies[3][kMaxHarmonics];
    float pitches[3][kMaxHarmonics];
    uint8_t persistence;
    uint8_t octavePersistence;
};

// ---- Pitch candidates and the candidate search -------------------------------

constexpr int kMaxPitchCandidates = 96;  // per frame
constexpr int kMaxHypotheses = 2560;     // per search iteration
constexpr int kMaxChosenPitches = 128;   // unconfirmed choices of one frame
constexpr int kSearchIterations = 22;    // per frame
constexpr int kAssignmentSlots = 8;      // harmonics 1 .. 8 of a seed's assignment
constexpr int kPartialMapUsers = 10;     // hypotheses recorded per partial and harmonic
constexpr int kMeasurementCacheSize = 128;
constexpr int kBalanceClasses = 3;
constexpr uint16_t kPartialMapFree = 65535;
constexpr uint32_t kNoMatchKey = 0xFFFFFFFFu;

// Confirmation flags of a choice.
constexpr uint8_t kUnconfirmed = 0;
constexpr uint8_t kConfirmed = 2;

// One pitch found in a frame.  Slot m - 1 describes harmonic m in the layout
// of a FramePartial: frequency = expected frequency, pitch, weight = the
// energy attributed to it, the merged measurements with their sources, the
// candidate's balance and the number of contributions.
struct PitchCandidate {
    float f0;             // Hz
    float inharmonicity;  // B
    float total;          // sum of the slot values
    uint8_t valid;        // 1 for every created candidate
    int16_t balance;
    uint8_t persistence;
    uint8_t confirmation;  // kConfirmed or kUnconfirmed
    double traced[kMaxHarmonics];
    FramePartial slots[kMaxHarmonics];
};

// What the history keeps of a confirmed candidate, by harmonic (index
// m - 1).  The walks read pitch and value rows frame after frame and the
// traces copy whole rows: each row lies together.  A missing measurement has
// first word -1, frequency 0 and amplitude 0.
struct CandidateSummary {
    float f0;
    double total;
    float inharmonicity;
    int16_t balance;
    uint8_t valid;
    float pitches[kMaxHarmonics];
    float frequencies[kMaxHarmonics];  // of the series of f0 and B
    double values[kMaxHarmonics];
    PartialMeasurement measurements[kMaxHarmonics][2];
};

// One frame of a candidate history.  A history is a ring of these (its
// newest frame at a moving index, older frames after it), owned by the
// pitch-track stage.
struct CandidateHistoryFrame {
    CandidateSummary summaries[kMaxPitchCandidates];
    uint16_t count;
};

// A hypothesis chosen without confirmation in the current frame.
struct ChosenPitch {
    float pitch;  // of harmonic 1
    float f0;
};

// One existing candidate a hypothesis may be merged into.
struct MergeEntry {
    uint16_t candidate;
    double score;
    uint8_t duplicate;
};

// One cached measurement of a missing even harmonic.
struct CachedMeasurement {
    float frequency;
    HarmonicEntry entry;
};

// A variant (f0, B, balance) already collected and scored in this frame's
// search.  More than half of the variants recur within an iteration, and most
// again in the frame's later iterations.  A series depends on the weights and
// remainders only of its own matched partials and on the frame's set of
// partials, so an entry holds while none of its partials changed and no
// virtual partial was added since it was made.
constexpr int kVariantMemoEntries = 2048;  // a power of two
// An entry's key lies apart from its contents: every variant looks its key
// up, and the keys alone stay in the cache where the whole table does not.
// The part a lookup compares is this record, in a table of its own where the
// four ways of a group share one cache line; VariantMemoKey holds the rest.
struct alignas(16) VariantMemoLookup {
    uint32_t stamp;  // the iteration's stamp; another stamp: empty
    uint32_t f0Bits;
    uint32_t inharmonicityBits;
    int16_t balance;
};
static_assert(sizeof(VariantMemoLookup) == 16);
constexpr size_t kVariantMemoLookupAlignment = 64;
// The rest of an entry's key, which a lookup does not compare.
struct VariantMemoKey {
    // The table generation at which the variant was last turned away (0:
    // not turned away since the entry was taken) and the table entry that
    // turned it away (kTurnedAwayByFullTable: no room and none to beat).
    uint32_t rejectedAt;
    uint16_t rejectedBy;
    // The table entry the variant was last written to (writtenSlot) and the
    // generation of that write (0: not written since the entry was taken).
    uint16_t writtenSlot;
    uint32_t writtenAt;
};
constexpr uint16_t kTurnedAwayByFullTable = 0xFFFF;
// The harmonic series collected for a variant.  The count and the partials
// come first: a variant met again reads them, and mostly only them, from an
// entry that has long left the cache.
struct VariantSeries {
    uint32_t count;
    // pitches[0 .. pitched - 1] are written; the rest only when a table
    // entry is made of the variant, which most never are.
    uint32_t pitched;
    int32_t partials[kMaxHarmonics];
    double amplitudes[kMaxHarmonics];
    double shares[kMaxHarmonics];
    float pitches[kMaxHarmonics];
};
struct VariantMemoEntry {
    uint8_t scored;
    uint8_t withAlternatives;
    double collected;
    double score;
    VariantSeries series;
    double values[kMaxHarmonics];
    double alternatives[kMaxHarmonics];
};

constexpr int kFitMemoEntries = 4096;  // a power of two
constexpr int kPairGeometryEntries = 32768;
// The fundamental and inharmonicity variants fitted to one assignment of
// partials to harmonics 1 .. 8; they hold while none of those partials
// changes within the frame's search.
struct FitMemoEntry {
    uint32_t stamp;  // the iteration's stamp; 0: empty
    int32_t assignment[kAssignmentSlots];
    float f0Variants[2];
    float inharmonicityVariants[2];
    int32_t variants;
    // What the fit read of the partials that can change in a search: per
    // slot the weight and the least remainder up to its harmonic (0 for an
    // empty slot).  A take often leaves both as they were.
    double weights[kAssignmentSlots];
    double leastRemaining[kAssignmentSlots];
};

// What the series collection reads of a partial while it scans the frame's
// partials in frequency order, kept beside that order: the whole partials
// lie far apart in memory, these few fields do not.
struct PairSeed;  // candidate_search.h

// What the history traces of the persistence measurement found for one
// pitch (f0, B, balance and the pitch of harmonic 1) in a frame's search: the
// history does not change while the frame is searched, and the table meets
// most of its pitches again in every iteration.
constexpr int kPersistenceMemoEntries = 1024;  // a power of two
struct PersistenceMemoEntry {
    uint32_t stamp;  // the frame search's stamp; another stamp: empty
    uint32_t f0Bits;
    uint32_t inharmonicityBits;
    uint32_t pitchBits;
    int16_t balance;
    uint8_t persistence;
    uint8_t strictPersistence;
    uint8_t octavePersistence;
    bool gathered;  // the whole-history trace met values in its first frames
    // The summaries the strict trace met in the two most recent history
    // frames (null: not reached) and the gathered values before the
    // candidates' share is taken off (the entry's row of persistenceValues).
    const CandidateSummary* kept[kHypothesisHistoryFrames];
    double* values;
};

// The spans of one candidate's harmonics over another's (SpanAround with
// the strength's half width), a pure function of both fundamentals and
// inharmonicities; the choice of every iteration of a frame meets the same
// candidates again.  first 0: not worked out yet; a first beyond 255 is kept
// as 255 (past every harmonic either way).
constexpr int kSpanCandidates = 16;  // candidates per frame with kept spans
struct CandidateSpans {
    uint32_t keys[4];  // the bits of f0 and B of the candidate, then the other's
    uint8_t first[kMaxHarmonics];
    uint8_t last[kMaxHarmonics];
};

struct OrderedPartial {
    float frequency;
    float pitch;
    int16_t balance;
};

// The candidate search's part of a worker's context; made once with the
// context (AllocCandidateSearch), never per frame.
struct CandidateSearchSection {
    HarmonicHypothesis* hypotheses;  // kMaxHypotheses, emptied every iteration
    uint16_t* hypothesisOrder;       // kMaxHypotheses indexes into the table
    uint16_t hypothesisCount;
    // Per table entry, two keys: its first and its last matched harmonic
    // (high 16 bits) with that partial (low 16 bits), kNoMatchKey without
    // one; a quick test of relatedness (2 x kMaxHypotheses).
    uint32_t* hypothesisKeys;
    uint32_t iteration;
    ChosenPitch chosen[kMaxChosenPitches];
    uint32_t chosenCount;
    // The pitch-track stage's history for the frame being searched: a ring
    // whose frame j back from the newest lies at (historyNewest + j) modulo
    // historyLength.
    CandidateHistoryFrame* history;
    uint32_t historyLength;
    uint32_t historyNewest;
    MergeEntry* mergeList;  // kMaxPitchCandidates
    // Per partial and harmonic, up to kPartialMapUsers order positions of
    // hypotheses using that partial as that harmonic (kPartialMapFree = none):
    // kMaxFramePartials x kMaxHarmonics x kPartialMapUsers.  All free outside
    // a scoring, which clears the cells it wrote.
    uint16_t* partialMap;
    // Hypotheses gathered while resolving shared multiples (kMaxHypotheses).
    uint16_t* gathered;
    // Measurements of missing even harmonics, per balance class.
    CachedMeasurement* measurementCache[kBalanceClasses];  // kMeasurementCacheSize each
    uint32_t measurementCacheCount[kBalanceClasses];
    // kVariantMemoEntries; in use only while GenerateHypothesisPairs runs
    // (variantMemoStamp != 0), each run with a stamp of its own.  Entries
    // older than variantMemoValidFrom are void; per partial, the stamp of
    // the iteration after which it was last changed (kMaxFramePartials).
    // keepVariantMemo: the next run continues the frame's search with the
    // same set of partials (else it starts afresh).
    VariantMemoEntry* variantMemo;
    VariantMemoKey* variantMemoKeys;  // kVariantMemoEntries, one per entry
    // kVariantMemoEntries, one per entry, on kVariantMemoLookupAlignment.
    VariantMemoLookup* variantMemoLookups;
    uint32_t* partialChangeStamps;
    uint32_t variantMemoStamp;
    uint32_t lastVariantMemoStamp;
    uint32_t variantMemoValidFrom;
    bool keepVariantMemo;
    // Counts every change of the hypothesis table while a search run uses
    // the memo (never 0 then); per table entry, the generation it was last
    // written at (kMaxHypotheses); the generation the run started at.  A
    // known variant turned away in this run by an entry not written since
    // is turned away again: entries written later either turn it away
    // first or are passed over on the way to that entry.
    uint32_t tableGeneration;
    uint32_t* entryWrittenAt;
    uint32_t runStartGeneration;
    // kFitMemoEntries, direct-mapped by assignment, under the variant memo's
    // stamps; entries older than fitMemoValidFrom (the frame's first run)
    // are void.  fitMemoPartials and fitMemoFrame: whose search that is.
    FitMemoEntry* fitMemo;
    // kMaxFramePartials, in the order of the context's partialOrder and
    // written with it; the partials' frequencies, pitches and balances do not
    // change while it is in use.
    OrderedPartial* orderedPartials;
    uint32_t fitMemoValidFrom;
    const FramePartial* fitMemoPartials;
    int32_t fitMemoFrame;
    // The seeds pairs of partials would give by their frequencies and
    // balances alone (kPairGeometryEntries, in the order pairs are met),
    // kept over one frame's search: row j of the first pairGeometryRows
    // partials runs from pairRowStarts[j] to pairRowStarts[j + 1] and holds
    // its pairs with the first pairGeometryBase partials.  Weights only fall
    // and usage only grows in a search, so a pair left out for a weight
    // below 1 never seeds later.  pairGeometryOn: inside a frame's search.
    PairSeed* pairGeometry;
    uint32_t* pairRowStarts;  // kMaxFramePartials + 1
    uint32_t pairGeometryRows;
    uint32_t pairGeometryBase;
    const FramePartial* pairGeometryPartials;
    bool pairGeometryOn;
    // Per partial of the frame being searched, entry m the least of its
    // remaining[0 .. m], taken in index order as the scores and fits take it
    // (kMaxFramePartials x kMaxHarmonics); written with every change of the
    // remainders while leastRemainingOn (inside a frame's search).
    double* leastRemaining;
    bool leastRemainingOn;
    // kPersistenceMemoEntries, direct-mapped, each with its row of
    // persistenceValues (kPersistenceMemoEntries x kMaxHarmonics); entries of
    // another stamp are empty.  persistenceMemoStamp: the frame search's own,
    // 0 outside one.
    PersistenceMemoEntry* persistenceMemo;
    double* persistenceValues;
    uint32_t persistenceMemoStamp;
    uint32_t lastPersistenceMemoStamp;
    // kSpanCandidates x kSpanCandidates, by the two candidates' indexes.
    CandidateSpans* candidateSpans;
    // The table entries' generating partials, harmonic by harmonic
    // (kAssignmentSlots rows of kMaxHypotheses), as of table generation
    // seedRowsGeneration, when the table held seedRowsCount entries: an
    // entry written since carries a later one.  With seedRowsWhole every
    // entry is copied again (a new run).
    int32_t* seedRows;
    uint32_t seedRowsGeneration;
    uint32_t seedRowsCount;
    bool seedRowsWhole;
};
