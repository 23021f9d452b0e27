/*
 * Gives the model tests a known starting state and small tools to build and inspect it. SetUp
 * resets the model's globals, and tests then build tracks and notes through the model's own add
 * calls, so records come from the allocation the model itself uses. The work file helpers share
 * one path builder, which lets a test write a file, run the model and read the result back.
 * TearDown frees the notes before the globals are reset.
 */
#include "model/model_fixture.h"

#include <cmath>
#include <cstdio>

#include "app/resources/strings.h"
#include "devices/audio_state.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/filename.h"

namespace model_test {

// Cuts each UTF-16 unit down to one char, so text outside ASCII does not survive.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

void ModelTest::SetUp() {
    test_signals::UseTestFolderAsAppData();

    Model_ResetGlobals();
    // The mutex is made once and kept for later tests, as TearDown does not close it.
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    model_testing::ResetAllocations();
    RegisterStringTable();
    g_dragMode = 0;
    g_dragTrack = 0;
    g_noteMode = kNoteModeTranscription;
    g_timeSelActive = 0;
    g_timeSelStartBar = g_timeSelEndBar = -1.0f;
    g_trackViewExtent = {};
    g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
    g_recordFormatIndex = 5;
    g_midiLiveCntrl = nullptr;
}

void ModelTest::TearDown() {
    model_testing::ResetAllocations();
    for (TrackRecord& record : g_tracks) {
        // A zero list count is raised to one so that list 0 counts as in use when the notes are
        // freed.
        if (record.noteListCount == 0) record.noteListCount = 1;
        FreeTrackNotes(&record, FALSE);
    }
    Model_ResetGlobals();
}

uint32_t ModelTest::AddTrack(const std::u16string& name) {
    std::copy(name.begin(), name.end(), g_defaultTrackName);
    g_defaultTrackName[name.size()] = 0;
    const int32_t index = MVAddTrack(g_trackCount, 1, FALSE, FALSE);
    EXPECT_GE(index, 0);
    return static_cast<uint32_t>(index);
}

NoteRecord& ModelTest::AddNote(uint32_t track, float start, float end, uint8_t midiPitch) {
    EXPECT_TRUE(MVAddNote(track, 0));
    NoteList& list = g_tracks[track].noteLists[0];
    NoteRecord& note = list.notes[list.count - 1];
    InitNoteRecord(&note, 1);
    note.start = note.analysedStart = note.notatedStart = start;
    note.end = note.analysedEnd = note.notatedEnd = end;
    note.chord[0].midiPitch = midiPitch;
    // Pitch 69 gives 13.75 * 2^(60/12) = 440 Hz.
    note.chord[0].frequency = 13.75f * std::pow(2.0f, (midiPitch - 9) / 12.0f);
    note.chord[0].level = 255;
    return note;
}

std::u16string ModelTest::WorkFilePath(int32_t index, const char16_t* extension) {
    WCHAR name[16];
    TrackWorkFileNameCopy(index, extension, 0, name);
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(SharedPath(path, name));
    return path;
}

void ModelTest::WriteWorkFile(int32_t index, const char16_t* extension, const std::string& text) {
    FILE* file = _wfopen(WorkFilePath(index, extension).c_str(), u"wb");
    ASSERT_NE(nullptr, file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

std::optional<std::string> ModelTest::ReadWorkFile(int32_t index, const char16_t* extension) {
    FILE* file = _wfopen(WorkFilePath(index, extension).c_str(), u"rb");
    // A missing file gives nullopt, while an empty one gives an empty string.
    if (!file) return std::nullopt;
    std::string text;
    char buffer[256];
    size_t read;
    while ((read = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, read);
    fclose(file);
    return text;
}

void ModelTest::WriteTrackFiles(int32_t index, const std::u16string& name) {
    WriteWorkFile(index, u"fw", "audio " + Narrow(name));
    WriteWorkFile(index, u"ssk", "ssk " + Narrow(name));
}

std::vector<std::u16string> ModelTest::ErrorTexts() {
    std::vector<std::u16string> texts;
    for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
    return texts;
}

}  // namespace model_test
