// Shared set-up of the project document tests: a model that uses every part
// of the file, file helpers, and a writer of older layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/model_fixture.h"
#include "model/record_io_fixture.h"

namespace model_test {

class ProjectTest : public ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Three tracks: "Voice" (own audio, bars, a rich chord note, a note whose
    // contour has no harmonics), "Piano" (audio-note track naming track 0 as
    // its source, two note lists) and "Drums" (no work file).  Trailer state
    // set; frame counts and tempo already as a read would leave them.
    void BuildModel();
    // The project folder (the test folder) and a file in it.
    static std::u16string InFolder(const std::u16string& name);
    static std::optional<Bytes> Load(const std::u16string& path);
    static void Store(const std::u16string& path, const Bytes& bytes);
    static bool Exists(const std::u16string& path);
    // The voice track's work file as it lies in the shared folder (its
    // header scrambled at rest, as the audio part keeps work files).
    std::string voiceAudio_;
    // Message boxes shown since the last Mark().
    void Mark() { mark_ = ErrorTexts().size(); }
    std::vector<std::u16string> NewTexts() const {
        const auto all = ErrorTexts();
        return {all.begin() + static_cast<std::ptrdiff_t>(mark_), all.end()};
    }

private:
    size_t mark_ = 0;
};

// A one-track project in the layout of an older version (40..66), written
// field by field.  Overrides make it damaged on purpose.
struct LegacyProject {
    int32_t version = 66;
    uint32_t format = 740;
    bool backupHeader = false;
    uint8_t companion = 0xFF;  // 0: "sk"/"ssk" entries follow
    uint32_t barCount = 1;
    uint8_t listCount = 1;
    uint16_t denominator = 4;
    double secondsPerFrame = 512.0 / 44100;
    uint8_t sourceTrack = 0;
    uint32_t embeddedSize = 6;  // bytes of embedded audio stored
    uint32_t claimedSize = 6;   // the size word written
    uint32_t checkWord = 0;     // the word after the lists that must be 0
    float zoom = 2.0f;
    Bytes write() const;
};

// The bytes of embedded audio, and of the companion entries, the fixture
// stores.
extern const Bytes kLegacyAudio;
extern const Bytes kLegacyCompanion;

}  // namespace model_test
