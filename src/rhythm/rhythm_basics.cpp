/*
 * Answers questions about the current track for the rhythm analysis: how its metre divides, where
 * bars begin and end, how notes are ordered in time and which modes its instrument gets. The
 * look-ups reach the model through one bounds-checked accessor, so an invalid g_currentTrack gives
 * empty results instead of a bad read. Bars and notes are read afresh on every call; the one thing
 * kept between calls is the pass state. Its mark is cleared by beginPass, set by isComplete and
 * read by isDone, in that order.
 */
#include "rhythm/rhythm_basics.h"

#include <algorithm>
#include <cmath>

#include "model/globals.h"
#include "score/instrument_table.h"

namespace {

const TrackRecord* CurrentTrackRecord() {
    // The index is checked against the array size as well as g_trackCount, so a count larger than
    // the array cannot lead past g_tracks.
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return nullptr;
    return &g_tracks[g_currentTrack];
}

uint32_t BarCountOf(const TrackRecord* track) {
    if (!track) return 0;
    // The clamp keeps count - 1 a valid index into barEnd for the functions below.
    return std::min<uint32_t>(track->barCount, kMaxBars);
}

// Notes of note list 0 of the current track (null, 0 when none).
const NoteRecord* CurrentNotes(uint32_t& count) {
    const TrackRecord* track = CurrentTrackRecord();
    // The count is zero whenever the pointer is null, so callers need to test only the count
    // before indexing.
    if (!track || !track->noteLists[0].notes) {
        count = 0;
        return nullptr;
    }
    count = track->noteLists[0].count;
    return track->noteLists[0].notes;
}

}  // namespace

TimeSigPair CurrentTimeSig() {
    const TrackRecord* track = CurrentTrackRecord();
    if (!track) return {0, 0};
    return {track->timeSigNumerator, track->timeSigDenominator};
}

bool IsRegularMetreNumerator(int32_t numerator) {
    switch (numerator) {
        case 2:
        case 3:
        case 4:
        case 6:
        case 9:
        case 12:
            return true;
        default:
            return false;
    }
}

bool IsCompoundMetre(TimeSigPair signature) {
    return signature.numerator == 6 || signature.numerator == 9 || signature.numerator == 12;
}

// The splits and the optional halving multiply up to the smallest parts described: 12 gives 2 x 2
// x 3 = 12, and 4 gives 2 x 2 x 2 = 8. A numerator of 0 comes out as one beat.
MetreSplits MetreSplitsOf(TimeSigPair signature) {
    switch (signature.numerator) {
        case 2:
            return {2, 2, false};
        case 3:
            return {3, 2, false};
        case 4:
            return {2, 2, true};
        case 6:
            return {2, 3, false};
        case 9:
            return {3, 3, false};
        case 12:
            return {2, 3, true};
        default:
            return {std::clamp(signature.numerator, 1, kMaxMetreBeats), 2, false};
    }
}

int32_t MetreDenominator(TimeSigPair signature) {
    return std::clamp(signature.denominator, 1, 32);
}

int32_t BeatsPerBar(TimeSigPair signature) {
    if (IsCompoundMetre(signature)) return signature.numerator / 3;
    return signature.numerator;
}

int32_t MetreSplitAtLevel(TimeSigPair signature, int32_t level) {
    // Negative levels and those past 2 share the last column, which halves. A numerator of 12 thus
    // divides by 2, 2, 3 and then by 2 from there on, in step with its halved {2, 3} split.
    const int32_t column = level == 0 ? 0 : level == 1 ? 1 : level == 2 ? 2 : 3;
    switch (signature.numerator) {
        case 2:
        case 4:
            return 2;
        case 3:
            return column == 0 ? 3 : 2;
        case 6:
            return column == 1 ? 3 : 2;
        case 9:
            return column <= 1 ? 3 : 2;
        case 12:
            return column == 2 ? 3 : 2;
        default:
            return column == 0 ? MetreSplitsOf(signature).first : 2;
    }
}

uint32_t TrackBarCount() {
    return BarCountOf(CurrentTrackRecord());
}

uint32_t BarOfTime(float t) {
    const TrackRecord* track = CurrentTrackRecord();
    const uint32_t count = BarCountOf(track);
    if (count == 0) return 0;
    // The scan takes the first bar that ends late enough, so it relies on ascending bar ends. A
    // time before the rhythm start gives bar 0.
    for (uint32_t i = 0; i < count; ++i)
        if (t <= track->barEnd[i] + 0.0001f) return i;
    return count - 1;
}

float BarEndTime(uint32_t i) {
    const TrackRecord* track = CurrentTrackRecord();
    const uint32_t count = BarCountOf(track);
    if (count == 0) return 0.0f;
    return track->barEnd[std::min(i, count - 1)];
}

float BarStartTime(uint32_t i) {
    const TrackRecord* track = CurrentTrackRecord();
    const uint32_t count = BarCountOf(track);
    if (!track) return 0.0f;
    if (i == 0 || count == 0) return track->barOrigin;
    // An index at or past the bar count gives the last bar's end, where a further bar would start.
    return track->barEnd[std::min(i, count) - 1];
}

bool RangeTouchesLastNote(float a, float toleranceA, float b, float toleranceB) {
    uint32_t count = 0;
    const NoteRecord* notes = CurrentNotes(count);
    if (count == 0) return false;
    const NoteRecord& last = notes[count - 1];
    return std::abs(a - last.notatedStart) <= toleranceA ||
           std::abs(b - last.notatedEnd) <= toleranceB;
}

double ThirtySecondLengthAt(double t) {
    const TrackRecord* track = CurrentTrackRecord();
    const uint32_t count = BarCountOf(track);
    if (count == 0) return 0.0;
    uint32_t noteCount = 0;
    const NoteRecord* notes = CurrentNotes(noteCount);
    if (noteCount > 0) t = std::min<double>(t, notes[noteCount - 1].notatedEnd);
    uint32_t i = 0;
    // There is no 0.1 ms tolerance here, unlike BarOfTime: a time just past a bar line gets the
    // length of the following bar.
    if (t > track->barEnd[0]) {
        i = 1;
        while (i < count - 1 && !(t <= track->barEnd[i])) ++i;
        i = std::min(i, count - 1);
    }
    const double start = i == 0 ? track->barOrigin : track->barEnd[i - 1];
    const double numerator = track->timeSigNumerator;
    const double denominator = track->timeSigDenominator;
    if (numerator <= 0.0 || denominator <= 0.0) return 0.0;
    // Quarters per beat unit, times units per bar, times 8: 4/4 gives 32 and 6/8 gives 24. A 4/4
    // bar lasting 2 s therefore returns 0.0625 s.
    const double thirtySeconds = (4.0 / denominator) * numerator * 8.0;
    return (track->barEnd[i] - start) / thirtySeconds;
}

void SetWholeTrackBarRange(BarRange& range) {
    const uint32_t count = TrackBarCount();
    range.firstBar = 0;
    // Without bars the range looks the same as for a one-bar track, so a caller that must tell
    // them apart needs TrackBarCount.
    range.lastBar = count == 0 ? 0 : count - 1;
}

// ---------------------------------------------------------------------------
// Pass state

namespace {
// The pass state singleton; see RhythmPassState.  Rhythm pass thread only.
RhythmPassState* g_rhythmPassState = nullptr;
}  // namespace

RhythmPassState& RhythmPassState::get() {
    if (!g_rhythmPassState) g_rhythmPassState = new RhythmPassState;
    return *g_rhythmPassState;
}

// References obtained from get() dangle after this; the next get() makes a new state with a clear
// mark.
void RhythmPassState::release() {
    delete g_rhythmPassState;
    g_rhythmPassState = nullptr;
}

void RhythmPassState::beginPass() {
    done = 0;
    doneTrack = -1;
}

// A false result does not remove a mark set earlier in the pass. A long note further back than the
// last 32 is not looked at.
bool RhythmPassState::isComplete() {
    const TrackRecord* track = CurrentTrackRecord();
    const uint32_t bars = BarCountOf(track);
    if (bars == 0) return false;
    uint32_t count = 0;
    const NoteRecord* notes = CurrentNotes(count);
    if (count == 0) return true;
    const float lastEnd = track->barEnd[bars - 1];
    const uint32_t first = count > 32 ? count - 32 : 0;
    // The comparison is negated so that an end time that is not a number counts as not covered.
    for (uint32_t n = first; n < count; ++n)
        if (!(notes[n].notatedEnd <= lastEnd + 0.0001f)) return false;
    done = 1;
    doneTrack = g_currentTrack;
    return true;
}

bool RhythmPassState::isDone() const {
    return done != 0 && doneTrack == g_currentTrack;
}

// ---------------------------------------------------------------------------
// Note set

namespace {
float NotatedStartOf(uint32_t index) {
    uint32_t count = 0;
    const NoteRecord* notes = CurrentNotes(count);
    return index < count ? notes[index].notatedStart : 0.0f;
}
}  // namespace

// The index tie-break keeps notes of a chord apart: std::set treats elements that compare
// equivalent as duplicates and would drop all but one.
bool NoteStartOrder::operator()(uint32_t a, uint32_t b) const {
    const float startA = NotatedStartOf(a);
    const float startB = NotatedStartOf(b);
    if (startA != startB) return startA < startB;
    return a < b;
}

NoteSet::const_iterator LowerBoundNoteAtTime(NoteSet::const_iterator from,
                                             NoteSet::const_iterator to, float time) {
    const float limit = time - 0.0001f;
    // The set's own lower_bound takes a note index, not a time, hence the generic search. Ordering
    // by start first makes it valid; the set's iterators are still advanced step by step.
    return std::lower_bound(
        from, to, limit, [](uint32_t index, float value) { return NotatedStartOf(index) < value; });
}

// ---------------------------------------------------------------------------
// Instrument profile

InstrumentProfile MakeInstrumentProfile(int32_t program, int32_t polyphony, const uint8_t* clefs,
                                        int clefCount) {
    InstrumentProfile profile{program, 1, 3, 2, 3};
    // Later tests override earlier ones, so a clef code of 12 wins over either polyphony code.
    if (polyphony == 1) profile = {program, 1, 2, 2, 2};
    if (polyphony == 2) profile = {program, 3, 1, 1, 1};
    for (int c = 0; clefs && c < clefCount; ++c)
        if (clefs[c] == 12) profile = {program, 0, 0, 0, 0};
    return profile;
}

InstrumentProfile BuildInstrumentProfile() {
    // The extra element stays zero, so the name is terminated even when it fills its whole field.
    WCHAR name[kTrackNameLength + 1] = {};
    if (const TrackRecord* track = CurrentTrackRecord())
        std::copy(track->name, track->name + kTrackNameLength, name);
    InstrumentEntry entry{};
    int32_t polyphony = 0;
    const int32_t program = FindInstrumentByName(name, nullptr, -1, nullptr, &entry, &polyphony);
    const int clefCount = std::min<int>(entry.clefCount, sizeof entry.clefs);
    return MakeInstrumentProfile(program, polyphony, entry.clefs, clefCount);
}

int32_t VoiceSlot(uint32_t staffPart, uint32_t voice) {
    // A negative value converted to unsigned is large and is rejected too. Staff part 1 with voice
    // 2 gives slot 6.
    if (staffPart > 1 || voice > 3) return -1;
    return static_cast<int32_t>(staffPart * 4 + voice);
}
