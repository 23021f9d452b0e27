// Shared set-up of the instrument recognition and colour tests: a current
// track of 10 ms frames, the built-in instruments, notes that own synthetic
// contours, and a small timbre database of three instruments written to and
// read from the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/harmonic_contour.h"
#include "engine/instrument_recognition.h"
#include "engine/instrument_types.h"
#include "engine/timbre/timbre_database.h"
#include "engine/timbre/timbre_match.h"
#include "engine/wave_open.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "unicode/utils/processors.h"

namespace engine_test {

constexpr uint16_t kFlute = 9, kClarinet = 11, kViolin = 13;
// An instrument type without a timbre here.
constexpr uint16_t kPiano = 3;

// Three clearly different timbres: dark, odd harmonics, bright.
inline const std::vector<double>& SpectrumOf(uint16_t instrument) {
    static const std::vector<double> flute = {1000, 150, 60, 20, 8, 4, 2, 1};
    static const std::vector<double> clarinet = {1000, 30, 600, 25, 350, 20, 200, 15};
    static const std::vector<double> violin = {1000, 700, 500, 350, 250, 180, 120, 80};
    return instrument == kFlute ? flute : instrument == kClarinet ? clarinet : violin;
}

class RecognitionTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_tracks[0].secondsPerFrame = 0.01;
        g_tracks[0].hopSamples = 441;
        g_tracks[0].flags = 0;
        savedPitches_ = g_maxSimultaneousPitches;
        g_maxSimultaneousPitches = 12;
        savedCores_ = g_processorCoreCount;
        savedLogical_ = g_logicalProcessorCount;
        LoadInstrumentTypes();
    }
    void TearDown() override {
        g_maxSimultaneousPitches = savedPitches_;
        g_processorCoreCount = savedCores_;
        g_logicalProcessorCount = savedLogical_;
        platform::testing::SetCpuTopologyRoot("/sys/devices/system/cpu");
        FreeTimbreDatabase();
        EngineTest::TearDown();
    }

    // Appends a note of track 0 (notes must be added in start order) whose
    // chord entry 0 owns contour; returns its index.
    uint32_t AddNote(float start, float end, uint8_t midiPitch, NoteContour* contour,
                     uint32_t level = 1000) {
        EXPECT_TRUE(MVAddNote(0, 0));
        NoteList& list = g_tracks[0].noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = note.notatedStart = start;
        note.end = note.analysedEnd = note.notatedEnd = end;
        note.chord[0].midiPitch = midiPitch;
        note.chord[0].frequency = static_cast<float>(Hz(midiPitch));
        note.chord[0].level = level;
        note.chord[0].contour = contour;
        return list.count - 1;
    }
    // A steady-level note of the instrument's timbre lasting frames x 10 ms.
    uint32_t AddInstrumentNote(float start, uint8_t midiPitch, uint16_t instrument,
                               int32_t frames = 30) {
        NoteContour* contour = MakeNote(
            frames, [midiPitch](int32_t) { return Hz(midiPitch); }, [](int32_t) { return 2.0; },
            SpectrumOf(instrument));
        return AddNote(start, start + frames * 0.01f, midiPitch, contour);
    }
    NoteRecord& Note(uint32_t index) { return g_tracks[0].noteLists[0].notes[index]; }
    NoteContour* Contour(uint32_t index) { return Note(index).chord[0].contour; }
    uint32_t NoteCount() { return g_tracks[0].noteLists[0].count; }

    // References of flute, clarinet and violin at pitches 67 and 74, measured
    // from their own notes, written as "idat" and read back.
    void UseThreeInstrumentDatabase() {
        std::vector<TimbreGroupEntry> entries;
        for (const uint16_t instrument : {kFlute, kClarinet, kViolin}) {
            for (const uint8_t pitch : {67, 74}) {
                NoteContour* reference = MakeNote(
                    20, [pitch](int32_t) { return Hz(pitch); }, [](int32_t) { return 1.0; },
                    SpectrumOf(instrument));
                TimbreWindow window;
                int32_t position = 0;
                EXPECT_TRUE(ExtractTimbreWindow(&window, reference, &position, 20, -1, -1));
                FreeContour(reference);
                TimbreGroupEntry entry;
                entry.group = {window.pitch, instrument, 5};
                TimbreDescription description{};
                description.count = window.count;
                std::copy(window.amplitudes, window.amplitudes + kTimbreHarmonics,
                          description.amplitudes);
                std::copy(window.phases, window.phases + kTimbreHarmonics, description.phases);
                entry.descriptions.push_back(description);
                entries.push_back(entry);
            }
        }
        const std::u16string path = test_signals::SystemPath(folder_.file("idat"));
        ASSERT_TRUE(WriteTimbreDatabase(path.c_str(), entries));
        ASSERT_TRUE(ReadTimbreDatabase(path.c_str()));
    }

    // Makes the processors seen by CountProcessors `cores` cores of one
    // logical processor each.
    void UseCores(int cores) {
        namespace fs = std::filesystem;
        const fs::path root = fs::path(folder_.root()) / ("cpu-" + std::to_string(cores));
        for (int cpu = 0; cpu < cores; ++cpu) {
            const fs::path topology = root / ("cpu" + std::to_string(cpu)) / "topology";
            fs::create_directories(topology);
            std::ofstream(topology / "core_id") << cpu << "\n";
            std::ofstream(topology / "physical_package_id") << 0 << "\n";
            std::ofstream(root / ("cpu" + std::to_string(cpu)) / "online") << 1 << "\n";
        }
        platform::testing::SetCpuTopologyRoot(root.string());
        CountProcessors();
        ASSERT_EQ(g_processorCoreCount, cores);
    }

    uint16_t savedPitches_ = 12;
    int32_t savedCores_ = 1, savedLogical_ = 1;
};

inline bool SameCandidates(const InstrumentCandidate* a, const InstrumentCandidate* b) {
    return std::memcmp(a, b, sizeof(InstrumentCandidate) * kInstrumentCandidateCount) == 0;
}

}  // namespace engine_test
