// The track-wide passes of recognition: score totals, confusable pairs, the
// instruments kept on, and the neighbour votes and swaps.
#include "engine/internal/instrument_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/instrument_recognition.h"
#include "engine/instrument_types.h"
#include "engine/internal/candidate_lock.h"
#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/globals.h"
#include "engine/internal/current_track.h"

namespace {

using engine::Type;

bool IsSteady(const NoteContour* contour) {
    return contour->flags & kContourSteady;
}

bool HasFirst(const InstrumentCandidate* list) {
    return list[0].instrumentId != kNoInstrument;
}

// The other member of an easily confused pair, or 0.
uint16_t ConfusablePartner(uint16_t id) {
    switch (id) {
        case 1:
            return 2;
        case 2:
            return 1;
        case 4:
            return 5;
        case 5:
            return 4;
        case 7:
            return 8;
        case 8:
            return 7;
        case 13:
            return 14;
        case 14:
            return 13;
        default:
            return 0;
    }
}

bool IsUncertain(const CandidateRow& row) {
    const float second = row[1].instrumentId != kNoInstrument ? row[1].score : 0.0f;
    return row[0].score < 0.9f || row[0].score - second <= 0.15f;
}

bool IsCloseCall(const CandidateRow& row) {
    const float second = row[1].instrumentId != kNoInstrument ? row[1].score : 0.0f;
    return row[0].score - second <= 0.15f;
}

// Whether the note filter, where the run left it, shows the note.  Weak
// lines (ghost partials, drum tones) are hidden there; they must not keep an
// instrument on or weigh in a total, or a solo's stray lines would bring
// instruments of their own.  The bars are not yet found, so the filter's
// bar-origin test is left out.
bool ShownAtTheFilter(const NoteRecord& note) {
    const NoteContour* contour = note.chord[0].contour;
    if (!contour || (contour->flags & kContourSteady)) return false;
    return g_noteFilterThreshold >= 200.0f ||
           !(note.filterScore / 255.0f > g_noteFilterThreshold / 200.0f);
}

float Duration(const NoteRecord& note) {
    return note.end - note.start;
}

int32_t PitchDistance(const NoteRecord& a, const NoteRecord& b) {
    return std::abs(static_cast<int32_t>(a.chord[0].midiPitch) -
                    static_cast<int32_t>(b.chord[0].midiPitch));
}

int32_t FirstPan(const NoteContour* contour) {
    return ContourFrameWord(contour, contour->firstFrame);
}

// First index whose note may reach back to `from`: notes are sorted by
// start, so a note starting before from - longest cannot end after from.
uint32_t FirstReaching(const NoteList& notes, double from, double longest) {
    const double earliest = from - longest;
    uint32_t lo = 0, hi = notes.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (notes.notes[mid].start < earliest)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

double LongestNote(const NoteList& notes) {
    double longest = 0;
    for (uint32_t n = 0; n < notes.count; ++n)
        longest = std::max<double>(longest, Duration(notes.notes[n]));
    return longest;
}

// Per-id sums of one note's vote.
struct Votes {
    double votes[kInstrumentSlotCount];
    double durations[kInstrumentSlotCount];
    double grades[kInstrumentSlotCount];
};

// How much neighbour y's vote on x weighs.
double NeighbourFactor(const NoteRecord& x, const NoteRecord& y, double secondsPerFrame) {
    const double xDuration = Duration(x), yDuration = Duration(y);
    double time = 1.0;
    if (y.start - x.end > secondsPerFrame)
        time = 1 - (y.start - x.end - secondsPerFrame);
    else if (x.start - y.end > secondsPerFrame)
        time = 1 - (x.start - y.end - secondsPerFrame);
    double factor = time * (1 - std::max(0.0, PitchDistance(x, y) - 0.75) * 0.25);
    if (std::max(xDuration, 0.3) > yDuration)
        factor *= xDuration > 0 ? std::clamp(yDuration / xDuration, 0.0, 1.0) : 1.0;
    const double a = x.chord[0].level, b = y.chord[0].level;
    if (a != 0 || b != 0) factor *= std::min(1.0, 4 * std::min(a, b) / std::max(a, b)) * 0.3 + 0.7;
    return factor;
}

bool XHoldsCloseTo(const CandidateRow& x, uint16_t id) {
    for (const InstrumentCandidate& candidate : x) {
        if (candidate.instrumentId == kNoInstrument) break;
        if (candidate.instrumentId == id) return x[0].score - candidate.score < 0.15f;
    }
    return false;
}

}  // namespace

void SumCandidateScores(const NoteList& notes, double totals[kInstrumentSlotCount]) {
    std::fill(totals, totals + kInstrumentSlotCount, 0.0);
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteContour* contour = notes.notes[n].chord[0].contour;
        if (!contour || !ShownAtTheFilter(notes.notes[n])) continue;
        for (const InstrumentCandidate& candidate : contour->candidates) {
            if (candidate.instrumentId == kNoInstrument) break;
            if (candidate.instrumentId >= 1 && candidate.instrumentId < kInstrumentSlotCount)
                totals[candidate.instrumentId] += candidate.score;
        }
    }
}

void FoldConfusablePairs(NoteList& notes, const double totals[kInstrumentSlotCount]) {
    for (uint32_t n = 0; n < notes.count; ++n) {
        NoteContour* contour = notes.notes[n].chord[0].contour;
        if (!contour || IsSteady(contour) || !HasFirst(contour->candidates)) continue;
        InstrumentCandidate list[kInstrumentCandidateCount];
        std::memcpy(list, contour->candidates, sizeof(list));
        for (int32_t i = 0; i < kInstrumentCandidateCount; ++i) {
            if (list[i].instrumentId == kNoInstrument) break;
            const uint16_t id = list[i].instrumentId;
            const uint16_t partner = ConfusablePartner(id);
            if (!partner) continue;
            if (totals[partner] > totals[id]) list[i].instrumentId = partner;
            for (int32_t j = i + 1; j < kInstrumentCandidateCount; ++j) {
                if (list[j].instrumentId == kNoInstrument) break;
                if (list[j].instrumentId != partner) continue;
                std::memmove(&list[j], &list[j + 1],
                             sizeof(InstrumentCandidate) * (kInstrumentCandidateCount - 1 - j));
                list[kInstrumentCandidateCount - 1] = kEmptyCandidate;
                break;
            }
        }
        PublishCandidates(contour, list);
    }
}

// An instrument leading less of the shown notes' level than this is taken
// for the timbre match's misses on another's notes and switched off: at 5 %
// the misses on a solo's notes stayed on as instruments of their own (a
// piano's as Bass, Violin and Guitar).  Chosen on the accuracy set's
// instrument table (scripts/accuracy), also rendered with a soundfont the
// timbre database was not made from.
constexpr double kWeakInstrumentShare = 0.10;

// A single line of notes whose leading instrument has more than this many
// times the level of the next is that instrument's solo: the timbre match's
// misses on its notes go off with the weak instruments.  Closer, the line
// may be instruments taking turns.  One line: the shown notes sound two at
// a time for at most kVoiceTimeShare of the time any sounds (a decaying note
// running into the next does not make a second voice).
constexpr double kSoloLead = 1.5;
constexpr double kVoiceTimeShare = 0.10;

// A line whose notes carry less than this share of their level above the
// first harmonic is pure tones: no instrument's timbre fits them, so the
// match names each note by chance (a sine scale came out as three
// instruments, none leading) and the line is kept as one instrument: the
// one with the largest summed score over the notes' candidates, which fits
// them all best (the level leader may fit some of them not at all).
// Rendered instruments, flutes included, carry a third or more.
constexpr double kPureToneOvertoneShare = 0.05;

namespace {

// How many shown notes sound together, by kVoiceTimeShare; 0 when none does.
int32_t ShownVoices(const NoteList& notes) {
    std::vector<std::pair<double, int32_t>> edges;
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        if (!ShownAtTheFilter(note) || !(note.end > note.start)) continue;
        edges.emplace_back(note.start, 1);
        edges.emplace_back(note.end, -1);
    }
    std::sort(edges.begin(), edges.end());
    // Seconds with more than k notes sounding, for each k.
    std::vector<double> above;
    int32_t sounding = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        sounding += edges[i].second;
        const double span = edges[i + 1].first - edges[i].first;
        if (sounding > static_cast<int32_t>(above.size())) above.resize(sounding, 0.0);
        for (int32_t k = 0; k < sounding; ++k) above[k] += span;
    }
    if (above.empty() || !(above[0] > 0)) return 0;
    int32_t voices = 1;
    while (voices < static_cast<int32_t>(above.size()) &&
           above[voices] > kVoiceTimeShare * above[0])
        ++voices;
    return voices;
}

// Whether the shown notes hold (almost) all their level in the first
// harmonic, by kPureToneOvertoneShare.
bool ShownNotesArePureTones(const NoteList& notes) {
    double level = 0, overtones = 0;
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteContour* contour = notes.notes[n].chord[0].contour;
        if (!contour || !ShownAtTheFilter(notes.notes[n])) continue;
        for (int32_t frame = contour->firstFrame; frame < contour->endFrame; ++frame) {
            level += SumHarmonicAmplitudes(contour, frame, 0, 0, nullptr);
            overtones += SumHarmonicAmplitudes(contour, frame, 1, 0, nullptr);
        }
    }
    return level > 0 && overtones < kPureToneOvertoneShare * level;
}

}  // namespace

void LimitTrackInstruments(const NoteList& notes) {
    double levels[kInstrumentSlotCount] = {};
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteContour* contour = notes.notes[n].chord[0].contour;
        if (!contour || !ShownAtTheFilter(notes.notes[n])) continue;
        const uint16_t id = contour->candidates[0].instrumentId;
        if (id < 1 || id >= kInstrumentSlotCount) continue;
        for (int32_t frame = contour->firstFrame; frame < contour->endFrame; ++frame)
            levels[id] += SumHarmonicAmplitudes(contour, frame, 0, 0, nullptr);
    }
    const auto pitched = [](int32_t id) {
        const InstrumentType* type = Type(static_cast<uint32_t>(id));
        return type && !(type->flags & kInstrumentUnpitched);
    };
    for (;;) {
        int32_t kept = 0, smallest = -1;
        for (int32_t id = 1; id < kInstrumentSlotCount; ++id) {
            if (!pitched(id) || !(levels[id] > 0)) continue;
            ++kept;
            if (smallest < 0 || levels[id] < levels[smallest]) smallest = id;
        }
        if (kept <= g_maxSimultaneousPitches) break;
        levels[smallest] = 0;
    }
    double total = 0;
    int32_t leader = 0;
    for (int32_t id = 1; id < kInstrumentSlotCount; ++id) {
        total += levels[id];
        if (pitched(id) && levels[id] > levels[leader]) leader = id;
    }
    double second = 0;
    for (int32_t id = 1; id < kInstrumentSlotCount; ++id)
        if (pitched(id) && id != leader) second = std::max(second, levels[id]);
    bool solo = false;
    if (leader > 0 && ShownVoices(notes) == 1) {
        if (levels[leader] > kSoloLead * second) {
            solo = true;
        } else if (ShownNotesArePureTones(notes)) {
            double totals[kInstrumentSlotCount];
            SumCandidateScores(notes, totals);
            int32_t best = 0;
            for (int32_t id = 1; id < kInstrumentSlotCount; ++id)
                if (pitched(id) && totals[id] > totals[best]) best = id;
            if (best > 0) {
                leader = best;
                solo = true;
            }
        }
    }
    std::lock_guard<std::mutex> lock(g_candidateMutex);
    // Unset (id 0) leads no sum, so it goes off whenever anything was found.
    // A solo's instrument stays on even where it led few notes (pure tones).
    for (int32_t id = 0; id < kInstrumentSlotCount; ++id) {
        const bool off = solo ? id != leader : levels[id] < kWeakInstrumentShare * total;
        if (pitched(id) && off) SetTrackInstrumentFlag(static_cast<uint32_t>(id));
    }
}

void CopyContextCandidates(const NoteList& notes, CandidateContext* context) {
    context->rows.assign(notes.count, CandidateRow{});
    context->voting.assign(notes.count, 0);
    for (uint32_t n = 0; n < notes.count; ++n) {
        CandidateRow& row = context->rows[n];
        row.fill(kEmptyCandidate);
        const NoteContour* contour = notes.notes[n].chord[0].contour;
        if (!contour) continue;
        std::memcpy(row.data(), contour->candidates, sizeof(contour->candidates));
        context->voting[n] = !IsSteady(contour) && HasFirst(row.data());
    }
}

void WriteContextCandidates(NoteList& notes, const CandidateContext& context) {
    for (uint32_t n = 0; n < notes.count && n < context.rows.size(); ++n)
        if (context.voting[n])
            PublishCandidates(notes.notes[n].chord[0].contour, context.rows[n].data());
}

void VoteOnCandidates(const NoteList& notes, double secondsPerFrame, int32_t pass,
                      CandidateContext* context) {
    if (context->rows.size() < notes.count) return;
    const double longest = LongestNote(notes);
    auto* votes = new Votes;
    for (uint32_t xi = 0; xi < notes.count; ++xi) {
        CandidateRow& xRow = context->rows[xi];
        if (!context->voting[xi] || !HasFirst(xRow.data()) || !IsUncertain(xRow)) continue;
        const NoteRecord& x = notes.notes[xi];
        const NoteContour* xContour = x.chord[0].contour;
        std::memset(votes, 0, sizeof(*votes));
        bool anyNeighbour = false;
        for (uint32_t yi = FirstReaching(notes, x.start - 1.0, longest); yi < notes.count; ++yi) {
            const NoteRecord& y = notes.notes[yi];
            if (y.start > x.end + 1.0) break;
            if (yi == xi || !context->voting[yi] || y.end < x.start - 1.0) continue;
            const CandidateRow& yRow = context->rows[yi];
            if (!HasFirst(yRow.data())) continue;
            const NoteContour* yContour = y.chord[0].contour;
            if (PitchDistance(x, y) > 4) continue;
            if (std::abs(FirstPan(yContour) - FirstPan(xContour)) > 0x7000) continue;
            if (yRow[0].grade < xRow[0].grade) continue;
            anyNeighbour = true;

            const double xDuration = Duration(x), yDuration = Duration(y);
            const bool overlap =
                std::min(y.end - x.start, x.end - y.start) > 0.8 * std::min(xDuration, yDuration);
            const double factor = NeighbourFactor(x, y, secondsPerFrame);
            for (int32_t i = 0; i < kInstrumentCandidateCount; ++i) {
                const InstrumentCandidate& candidate = yRow[i];
                if (candidate.instrumentId == kNoInstrument) break;
                if (pass == 0 &&
                    (candidate.score < 0.9f || yRow[0].score - candidate.score > 0.15f))
                    break;
                if (pass != 0 && i > 0) break;
                const uint16_t id = candidate.instrumentId;
                if (id < 1 || id >= kInstrumentSlotCount) continue;
                const InstrumentType* type = Type(id);
                if (overlap && type && (type->flags & kInstrumentMonophonic)) continue;
                if (!XHoldsCloseTo(xRow, id)) continue;
                votes->votes[id] += candidate.score * factor * yDuration;
                votes->durations[id] += yDuration;
            }
        }
        if (!anyNeighbour) continue;
        for (int32_t id = 0; id < kInstrumentSlotCount; ++id)
            if (votes->durations[id] != 0) votes->votes[id] /= 3 * votes->durations[id];
        for (const InstrumentCandidate& candidate : xRow) {
            if (candidate.instrumentId == kNoInstrument) break;
            if (candidate.instrumentId >= kInstrumentSlotCount) continue;
            votes->votes[candidate.instrumentId] += candidate.score;
            votes->grades[candidate.instrumentId] = candidate.grade;
        }
        RankInstrumentCandidates(xRow.data(), votes->votes, votes->grades);
    }
    delete votes;
}

void SwapByNeighbourSupport(const NoteList& notes, CandidateContext* context) {
    if (context->rows.size() < notes.count) return;
    const double longest = LongestNote(notes);
    for (uint32_t xi = 0; xi < notes.count; ++xi) {
        CandidateRow& xRow = context->rows[xi];
        if (!context->voting[xi] || !HasFirst(xRow.data()) || !IsCloseCall(xRow)) continue;
        const NoteRecord& x = notes.notes[xi];
        const double margin = std::max<double>(Duration(x), 1.0);
        int32_t supporters[kInstrumentCandidateCount] = {};
        double support[kInstrumentCandidateCount] = {};
        for (uint32_t yi = FirstReaching(notes, x.start - margin, longest); yi < notes.count;
             ++yi) {
            const NoteRecord& y = notes.notes[yi];
            if (y.start > x.end + margin) break;
            if (y.end < x.start - margin || PitchDistance(x, y) > 4) continue;
            const uint16_t first = context->rows[yi][0].instrumentId;
            if (first == kNoInstrument) continue;
            for (int32_t i = 0; i < kInstrumentCandidateCount; ++i) {
                if (xRow[i].instrumentId == kNoInstrument) break;
                if (xRow[i].instrumentId != first) continue;
                ++supporters[i];
                support[i] += Duration(y);
            }
        }
        if (supporters[0] > 2) continue;
        const double firstSupport = support[0];
        for (int32_t i = 1; i < kInstrumentCandidateCount; ++i) {
            if (xRow[i].instrumentId == kNoInstrument) break;
            if (support[i] >= 3 * firstSupport) {
                std::swap(xRow[0], xRow[i]);
                std::swap(support[0], support[i]);
            }
        }
    }
}
