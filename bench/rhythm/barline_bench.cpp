// Bar-line detection on a track of 20,000 struck notes over 2,048 bars of 4/4
// at 90: a full detection from bar 0, and one move of a bar-line drag (a
// limited run from bar 1,000 with the cached onset curve).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"
#include "rhythm/barline_detection.h"
#include "trackview/onset_cache.h"

namespace {

// Times DetectBeatsAndBarlines on a synthetic track with a regular accent pattern. MakeStruckTrack
// points the global track at the caller's notes and gives each note a one-harmonic contour;
// FreeStruckTrack releases the contours, the notation parts and the onset curve. FullDetection
// starts with no bars, while LimitedRunWithCachedCurve first needs a full detection and a computed
// curve, then restores the bars after each timed run.
constexpr uint32_t kBarlineNotes = 20000;
constexpr double kFrame = 0.01;
constexpr double kBeat = 60.0 / 90;

// Eighths with a louder downbeat and a stronger third beat, and two
// sixteenths every bar: about ten notes a bar.
void MakeStruckTrack(std::vector<NoteRecord>& notes) {
    ResetRhythmState();
    Model_ResetGlobals();
    g_trackCount = 1;
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.noteListCount = 1;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    track.secondsPerFrame = kFrame;
    notes.clear();
    notes.reserve(kBarlineNotes);
    static const double kPositions[10] = {0, 0.5, 1, 1.5, 1.75, 2, 2.5, 3, 3.25, 3.5};
    static const uint16_t kPeaks[10] = {1000, 200, 400, 200, 150, 600, 200, 400, 150, 200};
    for (uint32_t i = 0; i < kBarlineNotes; ++i) {
        // i / 10 is an integer division that gives the bar, and i % 10 picks the place in it. Note
        // 23 lies in bar 2 at beat 1.5, so it starts 9.5 beats after the first second, at about
        // 7.33 s.
        const double start = 1.0 + (i / 10 * 4 + kPositions[i % 10]) * kBeat;
        NoteRecord note{};
        InitNoteRecord(&note, 1);
        note.chordLink = -1.0f;
        note.start = note.notatedStart = static_cast<float>(start);
        note.end = note.notatedEnd = static_cast<float>(start + kBeat * 0.2);
        NoteContour* contour = NewContourRecord();
        // A fifth of a beat is 0.133 s, which is cut to 13 whole frames.
        const int32_t frames = static_cast<int32_t>(kBeat * 0.2 / kFrame);
        contour->endFrame = frames;
        AllocContourArrays(contour, frames, nullptr, 1);
        contour->harmonicCount = 1;
        // The amplitude falls in a straight line to just over half its peak: a downbeat goes from
        // 1000 in frame 0 to 538 in frame 12.
        for (int32_t f = 0; f < frames; ++f)
            contour->harmonics[0]->amplitude[f] =
                static_cast<uint16_t>(kPeaks[i % 10] * (1.0 - 0.5 * f / frames));
        note.chord[0].contour = contour;
        notes.push_back(note);
    }
    track.frameCount = static_cast<uint32_t>((notes.back().end + 2.0) / kFrame);
    track.noteLists[0].notes = notes.data();
    track.noteLists[0].count = track.noteLists[0].capacity = kBarlineNotes;
}

void FreeStruckTrack(std::vector<NoteRecord>& notes) {
    for (NoteRecord& note : notes) {
        FreeChordEntryContours(&note, -1);
        FreeNotationParts(note.rhythmParts, std::max(note.rhythmPartCount, 0));
        FreeNotationParts(note.notationParts, std::max(note.notationPartCount, 0));
    }
    // delete[] accepts a null pointer, so this also serves a run that stored no curve. Clearing
    // the pointer and the length keeps later code from reading freed memory.
    delete[] g_onsetStrength;
    g_onsetStrength = nullptr;
    g_onsetStrengthLength = 0;
    g_tracks[0].noteLists[0] = NoteList{};
    ResetRhythmState();
    Model_ResetGlobals();
}

void FullDetection(benchmark::State& state) {
    std::vector<NoteRecord> notes;
    MakeStruckTrack(notes);
    for (auto _ : state) {
        // Bars already counted are dropped, so the pass starts from none.
        g_tracks[0].barCount = 0;
        DetectBeatsAndBarlines(0, 0, false);
    }
    state.counters["bars"] = g_tracks[0].barCount;
    FreeStruckTrack(notes);
}
BENCHMARK(FullDetection)->Unit(benchmark::kMillisecond)->Iterations(1);

void LimitedRunWithCachedCurve(benchmark::State& state) {
    std::vector<NoteRecord> notes;
    MakeStruckTrack(notes);
    DetectBeatsAndBarlines(0, 0, false);
    const uint32_t bars = g_tracks[0].barCount;
    std::vector<float> ends(g_tracks[0].barEnd, g_tracks[0].barEnd + bars);
    g_onsetStrength = ComputeOnsetStrength(g_onsetStrengthLength);
    for (auto _ : state) {
        DetectBeatsAndBarlines(1000, 0x200000, true);
        // The run may move bar ends or change their number, so both are put back with the clock
        // stopped, and each iteration starts from the same bars.
        state.PauseTiming();
        std::copy(ends.begin(), ends.end(), g_tracks[0].barEnd);
        g_tracks[0].barCount = bars;
        state.ResumeTiming();
    }
    FreeStruckTrack(notes);
}
BENCHMARK(LimitedRunWithCachedCurve)->Unit(benchmark::kMillisecond);

}  // namespace
