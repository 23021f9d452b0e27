// Shared set-up of the model's tests: an empty model over a private shared
// work folder, the stand-in services reset, and builders of small notes and
// contours.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/records.h"
#include "support/contour_builder.h"

namespace model_test {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Appends a track named `name` (one note list, no audio reset).
    uint32_t AddTrack(const std::u16string& name);
    // Appends a note with the span to list 0 of track (one chord entry).
    NoteRecord& AddNote(uint32_t track, float start, float end, uint8_t midiPitch = 60);

    // Work files of an index in the shared folder.
    static std::u16string WorkFilePath(int32_t index, const char16_t* extension);
    static void WriteWorkFile(int32_t index, const char16_t* extension, const std::string& text);
    static std::optional<std::string> ReadWorkFile(int32_t index, const char16_t* extension);
    // Both files of a track carry its name.
    static void WriteTrackFiles(int32_t index, const std::u16string& name);
    static std::vector<std::u16string> ErrorTexts();
};

std::string Narrow(const std::u16string& text);

// Seconds per analysis frame of a track analysed at 44.1 kHz with a hop of 512.
constexpr double kSpf = 512.0 / 44100.0;

}  // namespace model_test
