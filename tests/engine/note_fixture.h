// Hand-built notes with contours on the current track, for the tests of the
// passes that run after an analysis.  Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/track_part.h"
#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/contour_builder.h"

namespace engine_test {

// 512-sample hops at 44100 Hz: 4 frames make 50 ms.
constexpr double kSecondsPerFrame = 512.0 / 44100.0;

class NoteTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateTrackPartMutexes();
        TrackRecord& track = g_tracks[0];
        track.secondsPerFrame = kSecondsPerFrame;
        track.hopSamples = 512;
        track.frameCount = 4000;
    }

    static NoteList& Notes() { return g_tracks[0].noteLists[0]; }
    static NoteRecord& Note(uint32_t i) { return Notes().notes[i]; }

    // Appends a note starting at startFrame whose entry 0 owns contour (the
    // note spans the contour's frames).
    static NoteRecord& AddNote(int32_t startFrame, NoteContour* contour) {
        EXPECT_NE(contour, nullptr);
        EXPECT_TRUE(MVAddNote(0, 0));
        NoteRecord& note = Notes().notes[Notes().count - 1];
        InitNoteRecord(&note, 1);
        const float start = static_cast<float>(startFrame * kSecondsPerFrame);
        const float end = static_cast<float>((startFrame + contour->endFrame) * kSecondsPerFrame);
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = end;
        note.chord[0].contour = contour;
        note.chord[0].frequency = contour->frequency[0];
        note.chord[0].level = 255;
        return note;
    }

    // A contour of `frames` frames at hz whose harmonics all have amplitude
    // `level` (one series each).
    static NoteContour* Flat(int32_t frames, int32_t harmonics, float hz, uint16_t level,
                             int32_t firstFrame = 0) {
        NoteContour* contour = model_test::MakeContour(firstFrame, frames, harmonics, hz);
        for (int32_t k = 0; k < harmonics; ++k) SetLevel(contour, k, 0, frames, level);
        return contour;
    }
    // Amplitude of harmonic k (series 0) over frame indexes from .. to-1.
    static void SetLevel(NoteContour* contour, int32_t k, int32_t from, int32_t to,
                         uint16_t level) {
        for (int32_t i = from; i < to; ++i) contour->harmonics[k]->amplitude[i] = level;
    }
    // Fundamental (and the tied harmonics) over frame indexes from .. to-1.
    static void SetPitch(NoteContour* contour, int32_t from, int32_t to, float hz) {
        for (int32_t i = from; i < to; ++i) {
            contour->frequency[i] = hz;
            for (int32_t k = 0; k < contour->harmonicCount; ++k)
                contour->harmonics[k]->frequency[i] = hz * static_cast<float>(k + 1);
        }
    }
};

}  // namespace engine_test
