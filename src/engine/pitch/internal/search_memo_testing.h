// Test control of the candidate search's memos.
#pragma once

#include <cstdint>

struct VariantSeries;
struct CandidateSearchSection;

namespace engine::testing {
// True: the search runs without its memos (variants, variants turned away,
// fits of assignments) and without the pairs' geometry kept over a frame, as
// every search step computes them afresh.
void UsePlainHypothesisSearch(bool plain);
// Keeps at most `entries` seeds of the pairs' geometry (0: as many as it
// holds), so that a frame's rows beyond them are paired directly.
void LimitPairGeometry(uint32_t entries);
// True: the completion of assignments compares a variant with the table
// entries one scalar step at a time, not eight entries or harmonics to a
// vector operation, and writes a new entry's harmonics one at a time.
void UsePlainHypothesisLanes(bool plain);
// False: every completion of a seed searches its windows and fits its
// assignments again, none is done again from a run before.
void UseCompletionReplay(bool replay);
// False: a completion whose windows list what they did, but some of whose
// assignments read a changed weight or remainder, searches its windows again
// rather than taking its assignments from the record.
void UseAssignmentReplay(bool replay);
// The completions done again from a record on this thread so far.
uint64_t CompletionReplays();
// False: every fit of an assignment takes its partials' floors from the
// frame's background afresh, none from a search's earlier fits.
void KeepFitFloors(bool keep);
// The remaining values behind a variant's alternatives, harmonics 1 ..
// series.count, from a search's table of least remainders (kMaxHarmonics a
// partial), taken with the vector lanes or plainly; false (nothing written)
// for the lanes where the processor has no AVX2.
bool VariantRemainders(const VariantSeries& series, const double* leastRemaining, bool lanes,
                       double* remaining);
// Whether the search's table holds an entry that partials lo and hi
// generated as harmonics c and h, asked as the pairing asks it.
bool SeedTried(CandidateSearchSection& search, int32_t lo, int32_t c, int32_t hi, int32_t h);
}  // namespace engine::testing
