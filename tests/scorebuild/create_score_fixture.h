// Shared set-up of the Create Score tests: an empty model and score over a
// private shared folder, the string tables, the model lock, and tracks from
// the note-list text.  Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/resources/strings.h"
#include "devices/audio_state.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "score/doc/score_file.h"
#include "score/edit/page_fit.h"
#include "score/model.h"
#include "score/score_session.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "support/note_list_fixture.h"
#include "support/source_file.h"
#include "support/temp_shared_folder.h"

namespace scorebuild_test {

// The text of a note list of tests/scorebuild/notelists.
inline std::string NoteListFile(const char* name) {
    const std::string here = test_support::SourceFile(__FILE__).string();
    std::ifstream in(here.substr(0, here.rfind('/')) + "/notelists/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CreateScoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_signals::TempSharedFolder>();
        RegisterStringTable();
        if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
        Model_ResetGlobals();
        ResetBuildGlobals();
        ResetRhythmState();
        g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
        g_autoPageMargins = 1;
        g_fitMetreOption = 1;
        g_fitMetreOption2 = 0;
    }
    void TearDown() override {
        CloseScore(0, true, false);
        // The page geometry a build set up is no state of an empty score.
        g_staffSpace = g_staffLength = 0;
        g_pageWidth = g_pageHeight = 0;
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
        Model_ResetGlobals();
        ResetBuildGlobals();
        ResetRhythmState();
        folder_.reset();
    }

    void Build(const std::string& text) {
        ASSERT_TRUE(BuildTracksFromNoteList(text, &fixture_)) << fixture_.error;
        g_singleNoteList = 0;
        g_currentTrack = 0;
    }

    // Span and pitch of every note, in order: what the command must leave as
    // it found it (the rhythm pass may re-notate, re-voice and re-stave).
    struct NoteSummary {
        float start, end;
        int pitch;
        bool operator==(const NoteSummary&) const = default;
    };
    static std::vector<NoteSummary> Notes(int32_t track) {
        std::vector<NoteSummary> notes;
        const NoteList& list = g_tracks[track].noteLists[0];
        for (uint32_t n = 0; n < list.count; ++n) {
            const NoteRecord& note = list.notes[n];
            notes.push_back({note.start, note.end, note.chordCount ? note.chord[0].midiPitch : -1});
        }
        return notes;
    }

    // The same in the order of start, end and pitch: the command re-sorts the
    // current track's notes.
    static std::vector<NoteSummary> SortedNotes(int32_t track) {
        std::vector<NoteSummary> notes = Notes(track);
        std::sort(notes.begin(), notes.end(), [](const NoteSummary& a, const NoteSummary& b) {
            return std::tie(a.start, a.end, a.pitch) < std::tie(b.start, b.end, b.pitch);
        });
        return notes;
    }

    static std::vector<std::u16string> Messages() {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    std::unique_ptr<test_signals::TempSharedFolder> folder_;
    NoteListFixture fixture_;
};

// A note-list text of `tracks` tracks of `halves` staff halves, each with a
// quarter note at the start of every one of `bars` bars (4/4 at 120: 2 s).
inline std::string QuarterNoteTracks(int tracks, int halves, int bars) {
    std::string text;
    for (int t = 0; t < tracks; ++t) {
        text += "track T" + std::to_string(t) + " halves " + std::to_string(halves) + " bars " +
                std::to_string(bars) + "\n";
        for (int b = 0; b < bars; ++b) {
            for (int h = 0; h < halves; ++h) {
                text += "note " + std::to_string(h) + " 0 " + (h ? "C3 " : "C5 ") +
                        std::to_string(b * 2) + " " + std::to_string(b * 2 + 0.5) + " 5";
                if (b > 0) text += " rests 6/b" + std::to_string(b - 1) + "+5";
                text += "\n";
            }
        }
    }
    return text;
}

}  // namespace scorebuild_test
