// Instrument recognition: worker ranges, one note's candidates, the whole
// run against a small database, and the track-wide passes on hand-built
// candidates.
#include "engine/instrument_recognition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/track_document.h"
#include "engine/instrument_assignment.h"
#include "engine/internal/instrument_context.h"
#include "engine/recognition_fixture.h"

namespace {

using engine_test::Hz;
using engine_test::kClarinet;
using engine_test::kFlute;
using engine_test::kPiano;
using engine_test::kViolin;
using engine_test::MakeNote;
using engine_test::SameCandidates;

// These ids serve directly as indexes into the score and total arrays of kInstrumentSlotCount
// entries and as arguments of the track instrument flags, so each must stay below that count.
constexpr uint16_t kVoice = 1, kFemaleVoice = 2, kGuitar = 4, kElectricGuitar = 5, kBass = 7,
                   kDoubleBass = 8, kTrumpet = 10, kCello = 14, kDrums = 19, kPercussion = 20;

using Row = std::vector<InstrumentCandidate>;

// Eight entries: the given ones, then empty ones.
CandidateRow MakeRow(const Row& entries) {
    // The copy into the row has no bounds check: entries must hold no more than the row's eight
    // places. Filling with empty entries first gives the list its end mark, which Ids stops at.
    CandidateRow row;
    row.fill(kEmptyCandidate);
    std::copy(entries.begin(), entries.end(), row.begin());
    return row;
}

// Reads a candidate list up to its first empty entry. Anything stored behind a gap is not
// returned, so a size check on the result also shows that the used entries stand together at the
// front.
Row Ids(const InstrumentCandidate* list) {
    Row out;
    // The index is tested before the entry is read, so a full list of eight ends without reading a
    // ninth.
    for (int i = 0; i < kInstrumentCandidateCount && list[i].instrumentId != kNoInstrument; ++i)
        out.push_back(list[i]);
    return out;
}

// Drops scores and grades, for tests that compare only the order of the ids.
std::vector<uint16_t> IdList(const InstrumentCandidate* list) {
    std::vector<uint16_t> ids;
    for (const InstrumentCandidate& c : Ids(list)) ids.push_back(c.instrumentId);
    return ids;
}

// Builds notes with ready-made candidates, so the passes over a whole track can be tested without
// a timbre database or a recognition run.
class InstrumentRecognition : public engine_test::RecognitionTest {
protected:
    // A note whose contour carries the given candidates.
    uint32_t AddCandidateNote(float start, float end, uint8_t pitch, const Row& candidates,
                              int16_t pan = 0, uint32_t level = 1000,
                              const std::vector<double>& harmonics = {100, 50}) {
        // One frame is 0.01 s and the length is rounded: 0.5 s gives 50 frames, 0.1 s gives 10.
        // The lower limit of 1 keeps a very short note from having an empty contour.
        const int32_t frames = std::max(1, static_cast<int32_t>((end - start) / 0.01f + 0.5f));
        NoteContour* contour = MakeNote(
            frames, [pitch](int32_t) { return Hz(pitch); }, [](int32_t) { return 1.0; }, harmonics);
        // The pan is held per frame; giving all frames the same value makes the note's pan equal
        // to the argument however the frames are combined.
        for (int32_t j = 0; j < frames; ++j) contour->frameWord[j] = pan;
        // All eight entries are replaced, not just the given ones, so nothing is left in the
        // contour behind the note's own candidates.
        const CandidateRow row = MakeRow(candidates);
        std::copy(row.begin(), row.end(), contour->candidates);
        return AddNote(start, end, pitch, contour, level);
    }
    // Takes the copy the voting and swapping passes work on. The contours stay as they are until
    // WriteContextCandidates is called with it.
    CandidateContext Context() {
        CandidateContext context;
        CopyContextCandidates(g_tracks[0].noteLists[0], &context);
        return context;
    }
};

// --- Worker ranges ----------------------------------------------------------

TEST_F(InstrumentRecognition, WorkerRangesFollowCoresAndNoteCount) {
    struct Case {
        uint32_t notes;
        int32_t cores;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    // The worker count is notes / 16, at least one if there are notes, and at most twice the
    // cores. 100 notes would allow 6 workers, but one core limits them to 2. The bounds come from
    // whole-number division: 50 notes over 3 workers split at 50 / 3 = 16 and 100 / 3 = 33.
    const Case cases[] = {
        {0, 8, {}},                              // nothing to do: no worker
        {20, 8, {{0, 20}}},                      // 20 / 16 = 1 worker
        {15, 8, {{0, 15}}},                      // below 16 notes still one
        {40, 8, {{0, 20}, {20, 40}}},            // 40 / 16 = 2
        {100, 1, {{0, 50}, {50, 100}}},          // 2 x 1 core
        {50, 2, {{0, 16}, {16, 33}, {33, 50}}},  // 50 / 16 = 3, last ends at notes
    };
    for (const Case& c : cases) {
        FingerprintRange ranges[kMaxFingerprintWorkers];
        const int32_t count = FingerprintWorkerRanges(c.notes, c.cores, ranges);
        // Stops the test on a wrong count, since the loop below would otherwise read ranges that
        // were not filled in or expected pairs that do not exist.
        ASSERT_EQ(count, static_cast<int32_t>(c.ranges.size())) << c.notes;
        for (int32_t k = 0; k < count; ++k) {
            EXPECT_EQ(ranges[k].firstNote, c.ranges[k].first) << c.notes << " worker " << k;
            EXPECT_EQ(ranges[k].endNote, c.ranges[k].second) << c.notes << " worker " << k;
            EXPECT_EQ(ranges[k].slot, static_cast<uint32_t>(k));
        }
    }
    // Sixteen workers at most, covering every note once.
    FingerprintRange ranges[kMaxFingerprintWorkers];
    // Both other limits are higher here, 100000 / 16 = 6250 and 2 x 64 = 128, so the fixed limit
    // of 16 decides. It is also the size the caller's array must have.
    const int32_t count = FingerprintWorkerRanges(100000, 64, ranges);
    ASSERT_EQ(count, 16);
    EXPECT_EQ(ranges[0].firstNote, 0u);
    // Each range begins where the one before ends. With the checks of the first start and the last
    // end this rules out gaps and overlaps, so no note is handled by two workers.
    for (int32_t k = 1; k < count; ++k) EXPECT_EQ(ranges[k].firstNote, ranges[k - 1].endNote);
    EXPECT_EQ(ranges[15].endNote, 100000u);
}

// --- Ranking and one note ---------------------------------------------------

TEST_F(InstrumentRecognition, RankingTakesAtMostEightScoresOfAtLeastATenth) {
    // Both vectors start at zero, so ids that are not set below score under the floor and cannot
    // enter the list.
    std::vector<double> scores(kInstrumentSlotCount), grades(kInstrumentSlotCount);
    for (int id = 1; id <= 10; ++id) {
        scores[id] = 0.1 * id;
        // The fraction shows the rounding: 2.6 is stored as grade 3. Id 40 gets a score but no
        // grade, so its entry has grade 0.
        grades[id] = 2.6;
    }
    scores[40] = scores[10];  // a tie keeps the lower id first
    scores[41] = 0.0999;      // below the floor
    InstrumentCandidate list[kInstrumentCandidateCount];
    RankInstrumentCandidates(list, scores.data(), grades.data());
    // Eleven ids reach 0.1, counting the tie, but only eight fit: 10 and 40 at 1.0, then 9 down to
    // 4. Ids 3, 2 and 1 are left out.
    EXPECT_EQ(IdList(list), (std::vector<uint16_t>{10, 40, 9, 8, 7, 6, 5, 4}));
    EXPECT_FLOAT_EQ(list[0].score, 1.0f);
    EXPECT_EQ(list[0].grade, 3);
    EXPECT_EQ(list[1].grade, 0);
    EXPECT_EQ(scores[10], 0.0);  // taken ids are used up
    // Ranking zeroes the score of an id it takes and leaves the others alone. A caller that needs
    // the scores afterwards has to keep a copy.
    EXPECT_EQ(scores[3], 0.1 * 3);

    std::fill(scores.begin(), scores.end(), 0.0);
    scores[7] = 0.05;
    // The list still holds the eight entries of the first call, so an empty result shows that
    // ranking clears old entries even if no score reaches the floor.
    RankInstrumentCandidates(list, scores.data(), grades.data());
    EXPECT_TRUE(Ids(list).empty());
}

// Checks how a voice and a guitar close in score change places. Both the new order and the first
// score are compared, because the rule changes scores as well as positions.
TEST_F(InstrumentRecognition, VoiceRule) {
    struct Case {
        const char* what;
        Row in;
        std::vector<uint16_t> ids;
        float firstScore;
    };
    // The shift is 0.1 either way. A voice at 0.75 behind a guitar at 0.8 rises to 0.85 and leads.
    // A voice at 0.8 ahead of a guitar at 0.75 falls to 0.7 and loses the lead, while one at 0.9
    // falls to 0.8 and still beats 0.7. In the third row the first voice is 0.2 behind, and the
    // second voice at 0.79 is not considered.
    const Case cases[] = {
        {"voice 0.05 below a guitar wins at its score + 0.1",
         {{kGuitar, 5, 0, 0.8f}, {kPiano, 5, 0, 0.78f}, {kVoice, 5, 0, 0.75f}},
         {kVoice, kPiano, kGuitar},
         0.85f},
        {"voice 0.15 below stays behind",
         {{kGuitar, 5, 0, 0.8f}, {kFemaleVoice, 5, 0, 0.65f}},
         {kGuitar, kFemaleVoice},
         0.8f},
        {"only the first voice counts",
         {{kGuitar, 5, 0, 0.8f}, {kVoice, 5, 0, 0.6f}, {kFemaleVoice, 5, 0, 0.79f}},
         {kGuitar, kVoice, kFemaleVoice},
         0.8f},
        {"a voice just ahead of a guitar loses its lead",
         {{kVoice, 5, 0, 0.8f}, {kGuitar, 5, 0, 0.75f}},
         {kGuitar, kVoice},
         0.75f},
        {"a voice well ahead keeps first place, lowered",
         {{kVoice, 5, 0, 0.9f}, {kGuitar, 5, 0, 0.7f}},
         {kVoice, kGuitar},
         0.8f},
        {"a voice ahead of a piano is left alone",
         {{kVoice, 5, 0, 0.8f}, {kPiano, 5, 0, 0.75f}},
         {kVoice, kPiano},
         0.8f},
    };
    for (const Case& c : cases) {
        CandidateRow row = MakeRow(c.in);
        ApplyVoiceRule(row.data());
        EXPECT_EQ(IdList(row.data()), c.ids) << c.what;
        EXPECT_NEAR(row[0].score, c.firstScore, 1e-6) << c.what;
    }
}

// Steady contours are named by frequency without a timbre database: 4000 Hz gives percussion, 3000
// Hz and 150 Hz give drums, so the limit lies between 3000 and 4000 Hz.
TEST_F(InstrumentRecognition, SteadyContoursAreDrumsOrPercussion) {
    for (const auto& [hz, expected] :
         {std::pair{4000.0f, kPercussion}, {3000.0f, kDrums}, {150.0f, kDrums}}) {
        NoteContour* contour = NewContourRecord();
        contour->flags = kContourSteady;
        contour->endFrame = 10;
        // The harmonic arrays exist only after this call, so it has to come before the writes
        // through harmonics[0]. The frame count matches endFrame, set just before.
        ASSERT_TRUE(AllocContourArrays(contour, 10, nullptr, 1));
        contour->harmonicCount = 1;
        contour->harmonics[0]->number = 1;
        contour->harmonics[0]->frequency[0] = hz;
        contour->frequency[0] = hz;
        // All eight places hold a violin beforehand. A result with a single id therefore shows
        // that the old list was emptied and not just overwritten at the front.
        for (auto& candidate : contour->candidates) candidate = {kViolin, 3, 0, 0.5f};
        RecogniseNoteInstrument(contour);
        EXPECT_EQ(IdList(contour->candidates), std::vector<uint16_t>{expected}) << hz;
        EXPECT_EQ(contour->candidates[0].score, 1.0f);
        EXPECT_EQ(contour->candidates[0].grade, 5);
        // The contour was never given to a note, so the test itself has to free it.
        FreeContour(contour);
    }
}

TEST_F(InstrumentRecognition, NotesMatchTheirOwnTimbre) {
    UseThreeInstrumentDatabase();
    for (const uint16_t instrument : {kFlute, kClarinet, kViolin}) {
        // The instruments share the same four pitches, so pitch alone cannot tell them apart and
        // the spectrum has to decide.
        for (const uint8_t pitch : {65, 69, 72, 76}) {
            NoteContour* contour = MakeNote(
                40, [pitch](int32_t) { return Hz(pitch); }, [](int32_t) { return 3.0; },
                engine_test::SpectrumOf(instrument));
            RecogniseNoteInstrument(contour);
            const Row ranked = Ids(contour->candidates);
            // An empty list has to stop the test here, because the next checks read its first
            // entry.
            ASSERT_FALSE(ranked.empty()) << instrument << " at " << int(pitch);
            EXPECT_EQ(ranked[0].instrumentId, instrument) << int(pitch);
            EXPECT_EQ(ranked[0].grade, 5);
            for (size_t i = 0; i < ranked.size(); ++i) {
                // These are the same floor and descending order RankInstrumentCandidates gives,
                // seen here after the whole path through RecogniseNoteInstrument.
                EXPECT_GE(ranked[i].score, 0.1f);
                if (i > 0) {
                    EXPECT_LE(ranked[i].score, ranked[i - 1].score);
                }
            }
            FreeContour(contour);
        }
    }
}

TEST_F(InstrumentRecognition, NotesWithoutAMatchKeepNoCandidates) {
    UseThreeInstrumentDatabase();
    // Ten semitones from every reference; and a silent note (no window).
    NoteContour* far = MakeNote(
        30, [](int32_t) { return Hz(55); }, [](int32_t) { return 2.0; },
        engine_test::SpectrumOf(kFlute));
    NoteContour* silent = MakeNote(
        30, [](int32_t) { return Hz(67); }, [](int32_t) { return 0.0; },
        engine_test::SpectrumOf(kFlute));
    for (NoteContour* contour : {far, silent}) {
        // A strong candidate is planted first. It has to be gone afterwards: a note without a
        // match must not keep the result of an earlier run.
        contour->candidates[0] = {kViolin, 5, 0, 0.9f};
        RecogniseNoteInstrument(contour);
        EXPECT_EQ(contour->candidates[0].instrumentId, kNoInstrument);
        FreeContour(contour);
    }
    // An empty database leaves pitched notes without candidates.
    FreeTimbreDatabase();
    // Flute notes at this pitch are recognised in other tests with the database loaded, so the
    // missing references and not the pitch leave this one without candidates.
    NoteContour* contour = MakeNote(
        30, [](int32_t) { return Hz(67); }, [](int32_t) { return 2.0; },
        engine_test::SpectrumOf(kFlute));
    RecogniseNoteInstrument(contour);
    EXPECT_EQ(contour->candidates[0].instrumentId, kNoInstrument);
    FreeContour(contour);
}

TEST_F(InstrumentRecognition, ShortNotesFallBackToOneFrameWindows) {
    UseThreeInstrumentDatabase();
    // Two frames: no three-frame window fits, one-frame windows do.
    NoteContour* contour = MakeNote(
        2, [](int32_t) { return Hz(74); }, [](int32_t) { return 2.0; },
        engine_test::SpectrumOf(kClarinet));
    RecogniseNoteInstrument(contour);
    EXPECT_EQ(contour->candidates[0].instrumentId, kClarinet);
    FreeContour(contour);
}

// --- The whole run ----------------------------------------------------------

class RecognitionRun : public InstrumentRecognition {
protected:
    // count notes 2.5 s apart (no neighbours), cycling through the three
    // instruments and six pitches.
    std::vector<uint16_t> AddPhrase(int count) {
        // Holds the expected instrument by note index. The starts rise with i, so the notes are
        // added in time order and entry n belongs to note n.
        std::vector<uint16_t> played;
        const uint16_t instruments[3] = {kFlute, kClarinet, kViolin};
        const uint8_t pitches[6] = {65, 67, 69, 72, 74, 76};
        for (int i = 0; i < count; ++i) {
            const uint16_t instrument = instruments[i % 3];
            // Three notes in a row share a pitch before it changes: notes 0 to 2 are at 65, notes
            // 3 to 5 at 67. After 18 notes the pitches begin again.
            AddInstrumentNote(2.5f * i, pitches[(i / 3) % 6], instrument);
            played.push_back(instrument);
        }
        return played;
    }
    // Copies the candidates out, because the next run writes its results into the same contours.
    std::vector<CandidateRow> Candidates() {
        std::vector<CandidateRow> rows(NoteCount());
        for (uint32_t n = 0; n < NoteCount(); ++n)
            std::copy(Contour(n)->candidates, Contour(n)->candidates + 8, rows[n].begin());
        return rows;
    }
};

TEST_F(RecognitionRun, EveryNoteGetsItsInstrumentAndWeakInstrumentsGoOff) {
    UseThreeInstrumentDatabase();
    UseCores(8);
    const std::vector<uint16_t> played = AddPhrase(24);
    // The clarinet is played in this phrase, so the run has to clear this switch; the loop over
    // the found instruments checks that it did.
    SetTrackInstrumentFlag(kClarinet);  // stale switch from an earlier run
    const uint32_t shown = g_progressShown;
    ClearNoteInstrumentCandidates();
    RunInstrumentFingerprinting();
    for (uint32_t n = 0; n < NoteCount(); ++n)
        EXPECT_EQ(Contour(n)->candidates[0].instrumentId, played[n]) << "note " << n;
    // One run opens the progress window once and leaves no window handle behind.
    EXPECT_EQ(g_progressShown, shown + 1);
    EXPECT_EQ(g_hwndProgress, nullptr);
    // Found instruments stay on; every other pitched one (and Unset) goes off,
    // the unpitched ones stay on.
    for (const uint16_t found : {kFlute, kClarinet, kViolin})
        EXPECT_FALSE(TestTrackInstrumentFlag(found)) << found;
    // The zero is cast because the braced list needs a single element type; a plain 0 would be an
    // int beside the uint16_t ids. Id 0 is Unset.
    for (const uint16_t absent : {uint16_t(0), kVoice, kPiano, kTrumpet, kCello})
        EXPECT_TRUE(TestTrackInstrumentFlag(absent)) << absent;
    EXPECT_FALSE(TestTrackInstrumentFlag(kDrums));
}

TEST_F(RecognitionRun, OneOrManyWorkersGiveTheSameCandidates) {
    UseThreeInstrumentDatabase();
    AddPhrase(128);
    // 128 / 16 would allow eight workers, but twice one core limits them to two.
    UseCores(1);  // two workers of 64 notes
    ClearNoteInstrumentCandidates();
    RunInstrumentFingerprinting();
    const std::vector<CandidateRow> two = Candidates();
    // Twice eight cores allows sixteen, so here the note count decides: 128 / 16 = 8.
    UseCores(8);  // eight workers of 16 notes
    // Emptied between the runs, so that candidates left from the first run cannot pass for results
    // of the second.
    ClearNoteInstrumentCandidates();
    RunInstrumentFingerprinting();
    const std::vector<CandidateRow> eight = Candidates();
    for (uint32_t n = 0; n < NoteCount(); ++n) {
        // Two empty lists would also count as the same, so each note must first have a candidate.
        EXPECT_NE(two[n][0].instrumentId, kNoInstrument) << n;
        EXPECT_TRUE(SameCandidates(two[n].data(), eight[n].data())) << "note " << n;
    }
}

TEST_F(RecognitionRun, AudioNotesBeforeTheBarOriginOrSteadyAreEmptied) {
    UseThreeInstrumentDatabase();
    g_tracks[0].flags = kTrackAudioNotes;
    g_tracks[0].barOrigin = 1.0f;
    const uint32_t early = AddInstrumentNote(0.2f, 67, kFlute);  // midpoint 0.35 s
    const uint32_t late = AddInstrumentNote(2.0f, 67, kFlute);
    NoteContour* steady = NewContourRecord();
    steady->flags = kContourSteady;
    steady->endFrame = 10;
    ASSERT_TRUE(AllocContourArrays(steady, 10, nullptr, 1));
    steady->harmonicCount = 1;
    // Nothing but the steady flag is left to empty this note: it starts at 4.0 s, well after the
    // bar origin, and at 4000 Hz a steady contour is otherwise named percussion.
    steady->harmonics[0]->frequency[0] = 5000.0f;
    const uint32_t drum = AddNote(4.0f, 4.1f, 60, steady);
    RunInstrumentFingerprinting();
    EXPECT_EQ(Contour(early)->candidates[0].instrumentId, kNoInstrument);
    EXPECT_EQ(Contour(drum)->candidates[0].instrumentId, kNoInstrument);
    // The same pitch and instrument as the early note, but after the bar origin; only the position
    // makes the difference between the two.
    EXPECT_EQ(Contour(late)->candidates[0].instrumentId, kFlute);
}

TEST_F(RecognitionRun, EmptyTrackEndsAtOnce) {
    const uint32_t shown = g_progressShown;
    RunInstrumentFingerprinting();
    // Even without notes the progress window is opened and closed again.
    EXPECT_EQ(g_progressShown, shown + 1);
    EXPECT_EQ(g_hwndProgress, nullptr);
    // Without a current track nothing is done at all.
    g_currentTrack = -1;
    RunInstrumentFingerprinting();
    ClearNoteInstrumentCandidates();
    // Still one more than at the start: the run without a current track opened no window.
    EXPECT_EQ(g_progressShown, shown + 1);
    // Put back before the fixture's TearDown runs.
    g_currentTrack = 0;
}

TEST_F(RecognitionRun, PaintingWhileWorkersPublish) {
    // The painter's reads of candidates and colours run alongside the
    // workers; run under ThreadSanitizer this shows the hand-over is clean.
    UseThreeInstrumentDatabase();
    UseCores(8);
    AddPhrase(96);
    // Declared before the thread, which uses it by reference. It has to be atomic because one
    // thread sets it while the other reads it.
    std::atomic<bool> done{false};
    std::atomic<uint64_t> painted{0};
    // Nothing between here and the join may leave the test early, so no ASSERT belongs there:
    // destroying a std::thread that is still joinable ends the process.
    std::thread painter([&] {
        while (!done.load()) {
            for (uint32_t n = 0; n < NoteCount(); ++n) {
                const NoteContour* contour = Contour(n);
                uint64_t colour = ContourDisplayColour(contour);
                colour += TimbreColourAtFrame(contour, 5);
                // This colour is never 0, whether the flute is switched on or off, so each pass
                // over a note raises the painted count.
                colour += InstrumentColour(kFlute);
                painted += colour ? 1 : 0;
            }
        }
    });
    RunInstrumentFingerprinting();
    // Set only after the run has returned, so the painter can keep reading for as long as the
    // workers publish. The join that follows must come before the test ends, as the thread uses
    // its local variables.
    done = true;
    painter.join();
    EXPECT_GT(painted.load(), 0u);
    for (uint32_t n = 0; n < NoteCount(); ++n)
        EXPECT_NE(Contour(n)->candidates[0].instrumentId, kNoInstrument) << n;
}

// --- Track-wide passes on hand-built candidates ----------------------------

TEST_F(InstrumentRecognition, ConfusablePairsFoldIntoTheLargerTotal) {
    struct Case {
        uint16_t a, b;
    };
    const Case pairs[] = {{kVoice, kFemaleVoice},
                          {kGuitar, kElectricGuitar},
                          {kBass, kDoubleBass},
                          {kViolin, kCello}};
    for (const Case& pair : pairs) {
        for (const bool partnerLarger : {true, false}) {
            // Each combination starts from a fresh track, because notes left from the one before
            // would add to the totals.
            RemoveAllTracks(TRUE, FALSE);
            engine_test::MakeCurrentTrack(44100);
            g_tracks[0].secondsPerFrame = 0.01;
            // The partner has 0.5 here. The second note adds 0.8 or 0.1, which gives it a total of
            // 1.3 or 0.6 against 0.9 for the first of the pair.
            const uint32_t note = AddCandidateNote(
                0, 0.5f, 50, {{pair.a, 5, 0, 0.9f}, {kPiano, 4, 0, 0.6f}, {pair.b, 3, 0, 0.5f}});
            // A second note gives the partner the larger total or not.
            AddCandidateNote(1, 1.5f, 50, {{pair.b, 5, 0, partnerLarger ? 0.8f : 0.1f}});
            double totals[kInstrumentSlotCount];
            // The array is passed in without being set, so this call has to fill it, including the
            // ids no note carries.
            SumCandidateScores(g_tracks[0].noteLists[0], totals);
            EXPECT_NEAR(totals[pair.a], 0.9, 1e-6);
            FoldConfusablePairs(g_tracks[0].noteLists[0], totals);
            const Row folded = Ids(Contour(note)->candidates);
            // Two entries are left of three: the pair becomes one and the piano between them
            // stays.
            ASSERT_EQ(folded.size(), 2u) << pair.a;
            EXPECT_EQ(folded[0].instrumentId, partnerLarger ? pair.b : pair.a) << pair.a;
            // The joined entry takes the higher of the two scores, 0.9, and not their sum of 1.4,
            // even if the id it ends up with had only 0.5.
            EXPECT_FLOAT_EQ(folded[0].score, 0.9f);
            EXPECT_EQ(folded[1].instrumentId, kPiano);
        }
    }
}

TEST_F(InstrumentRecognition, SteadyNotesAreNotFolded) {
    const uint32_t note =
        AddCandidateNote(0, 0.5f, 50, {{kVoice, 5, 0, 0.9f}, {kFemaleVoice, 5, 0, 0.8f}});
    Contour(note)->flags |= kContourSteady;
    double totals[kInstrumentSlotCount] = {};
    // With a total of 5 against 0 the second id would win the fold, so only the steady flag keeps
    // both entries in place.
    totals[kFemaleVoice] = 5;
    FoldConfusablePairs(g_tracks[0].noteLists[0], totals);
    EXPECT_EQ(IdList(Contour(note)->candidates), (std::vector<uint16_t>{kVoice, kFemaleVoice}));
}

TEST_F(InstrumentRecognition, OnlyTheLoudestPitchedInstrumentsStayOn) {
    // Levels by notes led: violin 3 notes, flute 2, clarinet 1, drums 1.
    const uint16_t leads[] = {kViolin, kViolin, kViolin, kFlute, kFlute, kClarinet, kDrums};
    // The notes are alike in length and level, so an instrument's level follows the number of
    // notes it leads.
    for (int i = 0; i < 7; ++i) AddCandidateNote(i * 1.0f, i + 0.5f, 60, {{leads[i], 5, 0, 0.9f}});
    // Room for one pitched instrument: the violin with three notes stays, and the flute goes off
    // although it has a third of the pitched level.
    g_maxSimultaneousPitches = 1;
    LimitTrackInstruments(g_tracks[0].noteLists[0]);
    EXPECT_FALSE(TestTrackInstrumentFlag(kViolin));
    for (const uint16_t id : {kFlute, kClarinet, kPiano, uint16_t(0)})
        EXPECT_TRUE(TestTrackInstrumentFlag(id)) << id;
    EXPECT_FALSE(TestTrackInstrumentFlag(kDrums));  // unpitched ones are never switched off

    // With room for all: below 5 % of the total level goes off.  Clarinet's
    // note is made quiet: 1 / 20 of a normal note.
    ClearAllTrackInstrumentFlags();
    g_maxSimultaneousPitches = 12;
    // Note 5 is the only one the clarinet leads. At a twentieth of the amplitude it weighs at most
    // 0.05 against five full notes, about 1 % of the total, while the flute keeps roughly 40 %.
    NoteContour* quiet = Contour(5);
    for (int32_t k = 0; k < quiet->harmonicCount; ++k)
        for (int32_t j = 0; j < ContourFrames(quiet); ++j) quiet->harmonics[k]->amplitude[j] /= 20;
    LimitTrackInstruments(g_tracks[0].noteLists[0]);
    EXPECT_FALSE(TestTrackInstrumentFlag(kViolin));
    EXPECT_FALSE(TestTrackInstrumentFlag(kFlute));
    EXPECT_TRUE(TestTrackInstrumentFlag(kClarinet));
}

TEST_F(InstrumentRecognition, ASoloLineKeepsOnlyItsInstrument) {
    // 0.5 s notes at 60, each led by the instrument given; with room for
    // twelve instruments and none below a tenth of the level.
    struct Case {
        const char* what;
        float step;  // seconds between the notes' starts
        std::vector<uint16_t> leads;
        bool fluteOn;
    };
    // The flute leads one note of four, a quarter of the level and far above the 5 % floor, so
    // only the rule for a single line can switch it off. An overlap of 0.05 s in 0.5 s still
    // counts as a line; one of 0.25 s does not. With two notes each, neither instrument is taken
    // for a miss.
    const Case cases[] = {
        {"a violin solo with a flute miss", 0.5f, {kViolin, kViolin, kFlute, kViolin}, false},
        {"each note running a little into the next",
         0.45f,
         {kViolin, kViolin, kFlute, kViolin},
         false},
        {"two at a time throughout", 0.25f, {kViolin, kViolin, kFlute, kViolin}, true},
        {"two instruments taking turns", 0.5f, {kViolin, kFlute, kViolin, kFlute}, true},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            // GoogleTest sets the fixture up once per test, so further cases renew it by hand to
            // clear tracks and instrument flags. The first case uses the set-up already made, and
            // the last one is torn down by the framework.
            TearDown();
            SetUp();
        }
        first = false;
        for (size_t i = 0; i < c.leads.size(); ++i)
            AddCandidateNote(i * c.step, i * c.step + 0.5f, 60, {{c.leads[i], 5, 0, 0.9f}});
        LimitTrackInstruments(g_tracks[0].noteLists[0]);
        EXPECT_FALSE(TestTrackInstrumentFlag(kViolin));
        EXPECT_EQ(!TestTrackInstrumentFlag(kFlute), c.fluteOn);
    }
}

TEST_F(InstrumentRecognition, ALineOfPureTonesIsOneInstrument) {
    // Four 0.5 s notes led by flute and clarinet by turns, piano a close
    // second on each: with no overtones no lead counts, and the instrument
    // all the notes hold stays on alone.
    struct Case {
        const char* what;
        float step;
        std::vector<double> harmonics;
        bool pianoOn, othersOn;
    };
    // The second harmonic is at 2 % of the first in the pure tones and at 50 % in the others.
    // Piano leads no note but is held by all four, so it wins only where leads do not count: pure
    // tones that also form a line. In the other two cases flute and clarinet lead two notes each
    // and piano goes off.
    const Case cases[] = {
        {"pure tones in a line", 0.5f, {100, 2}, true, false},
        {"a line with overtones: instruments taking turns", 0.5f, {100, 50}, false, true},
        {"pure tones two at a time", 0.25f, {100, 2}, false, true},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        for (int i = 0; i < 4; ++i) {
            const uint16_t lead = i % 2 ? kClarinet : kFlute;
            AddCandidateNote(i * c.step, i * c.step + 0.5f, static_cast<uint8_t>(60 + 2 * i),
                             {{lead, 5, 0, 0.8f}, {kPiano, 5, 0, 0.75f}}, 0, 1000, c.harmonics);
        }
        LimitTrackInstruments(g_tracks[0].noteLists[0]);
        EXPECT_EQ(!TestTrackInstrumentFlag(kPiano), c.pianoOn);
        EXPECT_EQ(!TestTrackInstrumentFlag(kFlute), c.othersOn);
        EXPECT_EQ(!TestTrackInstrumentFlag(kClarinet), c.othersOn);
    }
}

TEST_F(InstrumentRecognition, LinesTheNoteFilterHidesKeepNoInstrumentOn) {
    // A violin line and a flute line as loud, the flute's hidden by the filter
    // (a weak line's score, above the setting's 0.3): the flute goes off and
    // weighs in no total.
    AddCandidateNote(0.0f, 0.5f, 60, {{kViolin, 5, 0, 0.9f}});
    const uint32_t ghost = AddCandidateNote(0.0f, 0.5f, 72, {{kFlute, 5, 0, 0.9f}});
    // Set on the flute note only. The violin sounds over the same 0.5 s at the same level, so the
    // filter alone decides which of them counts.
    g_tracks[0].noteLists[0].notes[ghost].filterScore = 200;
    g_noteFilterThreshold = 60;
    LimitTrackInstruments(g_tracks[0].noteLists[0]);
    EXPECT_FALSE(TestTrackInstrumentFlag(kViolin));
    EXPECT_TRUE(TestTrackInstrumentFlag(kFlute));
    double totals[kInstrumentSlotCount];
    SumCandidateScores(g_tracks[0].noteLists[0], totals);
    // Exactly zero: the hidden note is skipped and not merely given less weight.
    EXPECT_EQ(totals[kFlute], 0.0);
    EXPECT_FLOAT_EQ(totals[kViolin], 0.9f);

    // With the filter off every line counts.
    ClearAllTrackInstrumentFlags();
    // The flute's score of 200 is unchanged; hidden at a setting of 60, it counts again at this
    // one.
    g_noteFilterThreshold = 200;
    LimitTrackInstruments(g_tracks[0].noteLists[0]);
    EXPECT_FALSE(TestTrackInstrumentFlag(kFlute));
}

TEST_F(InstrumentRecognition, UncertainNotesTakeTheirNeighboursVotes) {
    // X [1.0, 1.5] between two neighbours of another instrument; what keeps
    // a neighbour from voting.
    struct Case {
        const char* what;
        uint8_t pitch;
        int16_t pan;
        uint8_t grade;
        float starts[2];  // the neighbours', each 0.5 s long
        uint16_t instrument;
        float xFirst;
        bool revised;
    };
    // Each row that fails differs from a row that passes in what its text names. X is at pitch 70,
    // so 74 is four semitones away and 75 is five. Neighbours from 3.0 s begin 1.5 s after X ends.
    // Starts of 0.95 and 1.05 overlap X, which rules out a violin but not a piano.
    const Case cases[] = {
        {"adjacent violins revise X", 70, 0, 5, {0.5f, 1.5f}, kViolin, 0.85f, true},
        {"four semitones away still vote", 74, 0, 5, {0.5f, 1.5f}, kViolin, 0.85f, true},
        {"five semitones away do not", 75, 0, 5, {0.5f, 1.5f}, kViolin, 0.85f, false},
        {"pan far apart does not", 70, 0x7001, 5, {0.5f, 1.5f}, kViolin, 0.85f, false},
        {"lower grade does not", 70, 0, 4, {0.5f, 1.5f}, kViolin, 0.85f, false},
        {"more than a second away does not", 70, 0, 5, {3.0f, 3.5f}, kViolin, 0.85f, false},
        {"overlapping monophonic instrument does not",
         70,
         0,
         5,
         {0.95f, 1.05f},
         kViolin,
         0.85f,
         false},
        {"overlapping piano does", 70, 0, 5, {0.95f, 1.05f}, kPiano, 0.85f, true},
        {"a confident X is not revised", 70, 0, 5, {0.5f, 1.5f}, kViolin, 0.95f, false},
    };
    for (const Case& c : cases) {
        RemoveAllTracks(TRUE, FALSE);
        engine_test::MakeCurrentTrack(44100);
        g_tracks[0].secondsPerFrame = 0.01;
        // An uncertain X has its candidates at 0.85 and 0.8, close enough for votes to turn; the
        // confident one has 0.95 and 0.7.
        const float xSecond = c.xFirst > 0.9f ? 0.7f : 0.8f;
        std::vector<float> starts = {c.starts[0], c.starts[1], 1.0f};
        // Notes are added in time order, so the index returned for X stays right when the later
        // neighbour is added.
        std::sort(starts.begin(), starts.end());
        uint32_t x = 0;
        for (const float start : starts) {
            // Comparing floats exactly works here because the value is copied from the same
            // literal and never calculated, and no neighbour starts at 1.0.
            if (start == 1.0f)
                x = AddCandidateNote(start, start + 0.5f, 70,
                                     {{kFlute, 5, 0, c.xFirst}, {c.instrument, 5, 0, xSecond}});
            else
                AddCandidateNote(start, start + 0.5f, c.pitch, {{c.instrument, c.grade, 0, 0.95f}},
                                 c.pan);
        }
        CandidateContext context = Context();
        VoteOnCandidates(g_tracks[0].noteLists[0], 0.01, 0, &context);
        // The second round goes on from the context the first one changed, so votes build on
        // revised candidates.
        VoteOnCandidates(g_tracks[0].noteLists[0], 0.01, 1, &context);
        EXPECT_EQ(context.rows[x][0].instrumentId, c.revised ? c.instrument : kFlute) << c.what;
        // The copy is what changes; contours change when it is written back.
        EXPECT_EQ(Contour(x)->candidates[0].instrumentId, kFlute) << c.what;
        WriteContextCandidates(g_tracks[0].noteLists[0], context);
        EXPECT_EQ(Contour(x)->candidates[0].instrumentId, c.revised ? c.instrument : kFlute)
            << c.what;
    }
}

// Works out one vote in numbers: 0.95 x 0.5 / 1.5 = 0.3167, which lifts the violin from 0.8 to
// 1.1167, past the flute's 0.85.
TEST_F(InstrumentRecognition, VoteWeightsAddToTheNotesOwnScores) {
    // Neighbour [1.5, 2.0] right after X [1.0, 1.5], same pitch, pan, level
    // and length: factor 1; the vote is 0.95 x 0.5 / (3 x 0.5).
    const uint32_t x =
        AddCandidateNote(1.0f, 1.5f, 70, {{kFlute, 5, 0, 0.85f}, {kViolin, 5, 0, 0.8f}});
    AddCandidateNote(1.5f, 2.0f, 70, {{kViolin, 5, 0, 0.95f}});
    CandidateContext context = Context();
    // A single round, so the expected score holds exactly one vote.
    VoteOnCandidates(g_tracks[0].noteLists[0], 0.01, 0, &context);
    EXPECT_EQ(context.rows[x][0].instrumentId, kViolin);
    // The sum is above 1 and is not cut off, so scores in the context may go beyond the range that
    // ranking gives.
    EXPECT_NEAR(context.rows[x][0].score, 0.8 + 0.95 / 3, 1e-5);
    EXPECT_EQ(context.rows[x][1].instrumentId, kFlute);
    // The neighbour does not name the flute, so its score stays the same and only its place
    // changes.
    EXPECT_NEAR(context.rows[x][1].score, 0.85, 1e-6);
    EXPECT_EQ(context.rows[x][0].grade, 5);
}

TEST_F(InstrumentRecognition, CloseCallsSwapToTheCandidateNearbyNotesLead) {
    // X starts at 1.5 s (flute 0.8, violin 0.7); violin notes of 0.5 s follow
    // it from 2.0 s, flute notes of 0.1 s come before it from 0.6 s.  Notes
    // within a second of X count (X's own flute included).
    struct Case {
        const char* what;
        int violins, flutes;
        float xLength;
        bool swapped;
    };
    // Support follows length and not just the number of notes. In the first two rows the violins
    // have 1.5 s and 1.0 s against 0.5 s for X. In the third, flute has two notes but only 0.2 s,
    // against 1.0 s or more. The last row has 0.3 s of flute, still less than a third, but three
    // flute notes hold the first place.
    const Case cases[] = {
        {"three times the support swaps", 3, 0, 0.5f, true},
        {"twice the support does not", 2, 0, 0.5f, false},
        {"two flute notes with X may still give way", 3, 1, 0.1f, true},
        {"a first candidate three notes lead stays", 3, 2, 0.1f, false},
    };
    for (const Case& c : cases) {
        RemoveAllTracks(TRUE, FALSE);
        engine_test::MakeCurrentTrack(44100);
        g_tracks[0].secondsPerFrame = 0.01;
        struct Planned {
            float start, length;
            uint16_t lead;  // 0: X
        };
        std::vector<Planned> notes = {{1.5f, c.xLength, 0}};
        for (int i = 0; i < c.violins; ++i) notes.push_back({2.0f + 0.5f * i, 0.5f, kViolin});
        for (int i = 0; i < c.flutes; ++i) notes.push_back({0.6f + 0.2f * i, 0.1f, kFlute});
        // X lies between the flutes and the violins in time but is first in the list, so it has to
        // be sorted into place for the notes to be added in order.
        std::sort(notes.begin(), notes.end(),
                  [](const Planned& a, const Planned& b) { return a.start < b.start; });
        uint32_t x = 0;
        for (const Planned& note : notes) {
            // X is found by its marker 0 and not by its position, which depends on how many flute
            // notes come before it.
            if (note.lead == 0)
                x = AddCandidateNote(note.start, note.start + note.length, 60,
                                     {{kFlute, 5, 0, 0.8f}, {kViolin, 5, 0, 0.7f}});
            else
                AddCandidateNote(note.start, note.start + note.length, 62,
                                 {{note.lead, 5, 0, 0.9f}});
        }
        CandidateContext context = Context();
        SwapByNeighbourSupport(g_tracks[0].noteLists[0], &context);
        EXPECT_EQ(context.rows[x][0].instrumentId, c.swapped ? kViolin : kFlute) << c.what;
        if (c.swapped) {
            // The violin moves up with its own 0.7 and does not take over the flute's 0.8, so
            // after a swap the first entry need not have the highest score.
            EXPECT_FLOAT_EQ(context.rows[x][0].score, 0.7f) << c.what;
        }
    }
}

}  // namespace
