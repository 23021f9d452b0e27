// The track-wide passes of instrument recognition over note list 0 of a
// track.  Wave-data thread; the candidates of contours are written under
// g_candidateMutex.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/instrument_candidate.h"
#include "model/records.h"

// The voice rule of one ranked list: a voice that scored within 0.1 of an
// instrument often confused with voices wins (its score + 0.1), and a voice
// first ahead of such an instrument loses 0.1 of its score.
void ApplyVoiceRule(InstrumentCandidate list[kInstrumentCandidateCount]);

using CandidateRow = std::array<InstrumentCandidate, kInstrumentCandidateCount>;

// Per instrument id: the sum of the candidate scores over the notes whose
// contour has a first candidate (ids 1 to 511).  Only the notes the note
// filter shows count, here and in LimitTrackInstruments.
void SumCandidateScores(const NoteList& notes, double totals[kInstrumentSlotCount]);
// Folds the confusable pairs of every non-steady note into one entry that
// carries the id with the larger total.
void FoldConfusablePairs(NoteList& notes, const double totals[kInstrumentSlotCount]);
// Keeps at most g_maxSimultaneousPitches pitched instruments by summed level
// of the notes they lead, and switches the pitched instruments below 10 % of
// the total level off on the current track.
void LimitTrackInstruments(const NoteList& notes);

// Every note's candidates (empty rows for notes without a contour), and
// which notes take part: a non-steady contour with a first candidate.
struct CandidateContext {
    std::vector<CandidateRow> rows;
    std::vector<uint8_t> voting;
};
void CopyContextCandidates(const NoteList& notes, CandidateContext* context);
void WriteContextCandidates(NoteList& notes, const CandidateContext& context);
// Voting pass 0 or 1 on the copy: uncertain notes take the votes of their
// neighbours in time, pitch and pan.
void VoteOnCandidates(const NoteList& notes, double secondsPerFrame, int32_t pass,
                      CandidateContext* context);
// The swap pass on the copy: an uncertain first candidate that few nearby
// notes support gives way to a candidate that leads three times the time.
void SwapByNeighbourSupport(const NoteList& notes, CandidateContext* context);
