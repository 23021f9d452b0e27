/*
 * Builds small scores in track 0 and runs the notation over them for the rhythm tests. Bars come
 * first, because note positions in grid units are turned into seconds with the bar length and
 * signature that SetBars remembers. Each added note is republished to the global track, then the
 * bar list builds the bars and notates them. The resulting parts are stored in the note records,
 * where the value and bar readers pick them up.
 */
#include "rhythm_test_support.h"

#include <algorithm>

#include "model/globals.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"
#include "rhythm/metre_tree.h"

namespace rhythm_test {

// The result refers to the singleton, so the next call, which releases it first, leaves earlier
// references dangling.
NotationContext& ContextForBar(TimeSigPair signature) {
    NotationContext::release();
    NotationContext& context = NotationContext::get();
    context.SetTimeSignature(signature.numerator, signature.denominator);
    MetreTree tree(signature);
    const int32_t finest = tree.finestLevel();
    // Set-up is repeated only when the metre tree goes deeper than the context does, and the new
    // depth has to be stored before setUp runs.
    if (finest > context.depth) {
        context.depth = finest;
        context.setUp(signature.numerator, signature.denominator);
    }
    context.needsSetUp = 0;
    return context;
}

void RhythmTrackTest::SetUp() {
    ResetRhythmState();
    Model_ResetGlobals();
    g_trackCount = 1;
    g_currentTrack = 0;
    notes_.reserve(256);
    // There are no bars yet, but the remembered two seconds of 4/4 already make UnitSeconds
    // usable.
    SetBars(0, 2.0);
}

void RhythmTrackTest::TearDown() {
    // The stored parts hang off the records, so they are freed before the vector is cleared.
    // Counts are capped at the array capacity so that a larger one cannot run past the end.
    for (NoteRecord& note : notes_) {
        FreeChordEntryContours(&note, -1);
        FreeNotationParts(note.rhythmParts, std::min(note.rhythmPartCount, kRhythmPartCapacity));
        FreeNotationParts(note.notationParts,
                          std::min(note.notationPartCount, kNotationPartCapacity));
    }
    notes_.clear();
    g_tracks[0].noteLists[0] = NoteList{};
    ResetRhythmState();
    Model_ResetGlobals();
}

void RhythmTrackTest::SetBars(uint32_t count, double barSeconds, uint16_t numerator,
                              uint16_t denominator, float origin, uint8_t staffParts) {
    TrackRecord& track = g_tracks[0];
    track.barOrigin = origin;
    track.barCount = count;
    // Each end is computed from the origin in double precision, so rounding does not build up from
    // bar to bar.
    for (uint32_t i = 0; i < count; ++i)
        track.barEnd[i] = static_cast<float>(origin + barSeconds * (i + 1));
    track.timeSigNumerator = numerator;
    track.timeSigDenominator = denominator;
    track.noteListCount = staffParts;
    // These copies drive UnitSeconds and Notate; a test that edits the track record directly
    // leaves them unchanged.
    signature_ = {numerator, denominator};
    barSeconds_ = barSeconds;
}

double RhythmTrackTest::UnitSeconds() const {
    // A bar holds numerator * 32 / denominator units. Two seconds of 4/4 give 2 * 4 / 128 =
    // 0.0625.
    return barSeconds_ * signature_.denominator / (signature_.numerator * 32.0);
}

uint32_t RhythmTrackTest::AddNote(double startUnit, double endUnit, uint8_t voice,
                                  uint8_t staffPart, uint8_t flags) {
    const double origin = g_tracks[0].barOrigin;
    return AddNoteAt(origin + startUnit * UnitSeconds(), origin + endUnit * UnitSeconds(), voice,
                     staffPart, flags);
}

uint32_t RhythmTrackTest::AddNoteAt(double startSeconds, double endSeconds, uint8_t voice,
                                    uint8_t staffPart, uint8_t flags) {
    NoteRecord note{};
    InitNoteRecord(&note, 1);
    note.start = note.notatedStart = static_cast<float>(startSeconds);
    note.end = note.notatedEnd = static_cast<float>(endSeconds);
    note.chord[0].midiPitch = 60;
    note.chordLink = -1.0f;
    note.voice = voice;
    note.listIndex = staffPart;
    note.flags = flags;
    // Growing the vector can move the records, so the global list is refreshed right after, and a
    // reference taken from Note() earlier may no longer hold.
    notes_.push_back(note);
    Publish();
    return static_cast<uint32_t>(notes_.size() - 1);
}

void RhythmTrackTest::Publish() {
    NoteList& list = g_tracks[0].noteLists[0];
    list.notes = notes_.data();
    list.count = list.capacity = static_cast<uint32_t>(notes_.size());
}

void RhythmTrackTest::NotateAll(uint32_t extend) {
    BarList_Get()->rebuild();
    const uint32_t bars = g_tracks[0].barCount;
    // With no bars the range becomes 0 to 0, which avoids wrapping the unsigned count; Notate then
    // builds nothing but still calls notateRange.
    Notate(0, bars > 0 ? bars - 1 : 0, extend);
}

// The range includes last. The bar list is used as it stands, since only NotateAll rebuilds it.
void RhythmTrackTest::Notate(uint32_t first, uint32_t last, uint32_t extend) {
    MetreTree tree(signature_);
    if (g_tracks[0].barCount > 0)
        for (uint32_t b = first; b <= last; ++b)
            BarList_Get()->buildBar(b, tree, signature_.numerator, signature_.denominator);
    BarList_Get()->notateRange(extend, first, last);
}

namespace {
template <int Capacity>
Values PartValues(const NotationPartArray<Capacity>& parts, int32_t count) {
    Values values;
    // The stored count may exceed what the array holds, so reading stops at the capacity.
    for (int32_t i = 0; i < std::min(count, Capacity); ++i)
        values.emplace_back(parts[i].duration, parts[i].dots);
    return values;
}
template <int Capacity>
std::vector<uint32_t> PartBars(const NotationPartArray<Capacity>& parts, int32_t count) {
    std::vector<uint32_t> bars;
    for (int32_t i = 0; i < std::min(count, Capacity); ++i) bars.push_back(parts[i].bar);
    return bars;
}
}  // namespace

Values NoteValues(const NoteRecord& note) {
    return PartValues<kRhythmPartCapacity>(note.rhythmParts, note.rhythmPartCount);
}
Values RestValues(const NoteRecord& note) {
    return PartValues<kNotationPartCapacity>(note.notationParts, note.notationPartCount);
}
std::vector<uint32_t> NoteBars(const NoteRecord& note) {
    return PartBars<kRhythmPartCapacity>(note.rhythmParts, note.rhythmPartCount);
}
std::vector<uint32_t> RestBars(const NoteRecord& note) {
    return PartBars<kNotationPartCapacity>(note.notationParts, note.notationPartCount);
}

}  // namespace rhythm_test
