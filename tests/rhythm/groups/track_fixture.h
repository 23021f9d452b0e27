// A one-track model for the note-group, chord and voice tests: notes live in
// the fixture's storage and are given as (start, end, pitch).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "model/globals.h"
#include "model/tracks.h"
#include "rhythm/rhythm_basics.h"

namespace rhythm_test {

struct NoteSpec {
    float start;
    float end;
    uint8_t pitch;
};

// Each test gets track 0, whose list 0 points straight into notes_, so the vector must keep its
// storage between one SetNotes call and the next. A test calls SetNotes, and SetBars if it needs
// bars, then runs the rhythm code and reads the results back from the same records.
class TrackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Model_ResetGlobals();
        g_trackCount = 1;
        g_currentTrack = 0;
        TrackRecord& track = g_tracks[0];
        track.noteListCount = 1;
        track.noteLists[0] = NoteList{};
        track.noteLists[1] = NoteList{};
        track.barCount = 0;
        track.barOrigin = 0;
        track.flags = 0;
        track.secondsPerFrame = 0.01;
        track.timeSigNumerator = 4;
        track.timeSigDenominator = 4;
    }
    void TearDown() override {
        // The parts are freed while notes_ still holds their pointers. The list is emptied next so
        // that the global track does not keep pointing at storage that dies with the fixture.
        ReleaseNotes();
        g_tracks[0].noteLists[0] = NoteList{};
        Model_ResetGlobals();
    }

    // Bars of `length` seconds from 0, 4/4 unless given.
    void SetBars(uint32_t count, float length, uint16_t numerator = 4, uint16_t denominator = 4) {
        TrackRecord& track = g_tracks[0];
        track.barCount = count;
        // Entry i is the end of bar i, and a bar starts where the one before it ends: with
        // 2-second bars, bar 1 runs from 2 to 4.
        for (uint32_t i = 0; i < count; ++i) track.barEnd[i] = length * static_cast<float>(i + 1);
        track.timeSigNumerator = numerator;
        track.timeSigDenominator = denominator;
    }

    void SetNotes(const std::vector<NoteSpec>& specs) {
        // The assign below overwrites the records together with their part pointers, so the parts
        // have to be freed first or they would leak.
        ReleaseNotes();
        notes_.assign(specs.size(), NoteRecord{});
        for (size_t i = 0; i < specs.size(); ++i) {
            NoteRecord& note = notes_[i];
            note.notatedStart = note.start = specs[i].start;
            note.notatedEnd = note.end = specs[i].end;
            note.chord[0].midiPitch = specs[i].pitch;
            note.chordCount = 1;
            // -1 means not linked. A linked note holds the index of its chord's leading note, and
            // the leader holds its own.
            note.chordLink = -1.0f;
            note.voice = 255;
        }
        NoteList& list = g_tracks[0].noteLists[0];
        list.notes = notes_.data();
        list.count = list.capacity = static_cast<uint32_t>(notes_.size());
        list.listValue = 0;
        noteSet_.clear();
        for (uint32_t i = 0; i < notes_.size(); ++i) noteSet_.insert(i);
    }

    // The parts the rhythm code stored in the notes.
    void ReleaseNotes() {
        for (NoteRecord& note : notes_) {
            FreeNotationParts(note.rhythmParts, note.rhythmPartCount);
            FreeNotationParts(note.notationParts, note.notationPartCount);
        }
    }

    NoteRecord& Note(size_t i) { return notes_[i]; }
    std::vector<int> Voices() const {
        std::vector<int> voices;
        for (const NoteRecord& note : notes_) voices.push_back(note.voice);
        return voices;
    }
    std::vector<float> Links() const {
        std::vector<float> links;
        for (const NoteRecord& note : notes_) links.push_back(note.chordLink);
        return links;
    }

    std::vector<NoteRecord> notes_;
    NoteSet noteSet_;
};

}  // namespace rhythm_test
