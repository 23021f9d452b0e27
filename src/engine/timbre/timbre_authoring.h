// Authoring the timbre database "idat" (tools/timbredb): reference notes are
// rendered from a General MIDI soundfont, transcribed by the engine, and the
// timbre windows of each finished note's processed contour become the
// descriptions of its group.  Developer tool only; the program never writes
// "idat".
//
// Single-threaded: the caller's thread owns the renderer; the window and
// group routines read the current track (secondsPerFrame) and the notes of
// its first list, so no analysis may run at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/timbre/timbre_database.h"
#include "engine/timbre/timbre_match.h"
#include "model/records.h"

// Renders single notes of one soundfont offline (no audio device), dry (no
// reverb, no chorus), as interleaved 16-bit stereo.
class ReferenceRenderer {
public:
    explicit ReferenceRenderer(uint32_t sampleRate);
    ~ReferenceRenderer();
    ReferenceRenderer(const ReferenceRenderer&) = delete;
    ReferenceRenderer& operator=(const ReferenceRenderer&) = delete;

    // False with *error when the synthesiser cannot be made or the soundfont
    // not loaded.  Loads replace an earlier soundfont.
    bool LoadSoundfont(const std::string& path, std::string* error);

    // leadSeconds of silence, the General MIDI program (1..128) holding pitch
    // for holdSeconds at velocity, then tailSeconds after its release.  The
    // note is scaled so that its peak lies at half full scale (6 dB of room
    // for the engine), whatever the soundfont's own level.  False when no
    // soundfont is loaded, the arguments are out of range or the preset is
    // missing from the soundfont; an all-silent render is also false.
    bool Render(int32_t program, int32_t pitch, int32_t velocity, double leadSeconds,
                double holdSeconds, double tailSeconds, std::vector<int16_t>* stereo);

    uint32_t sampleRate() const { return sampleRate_; }

private:
    uint32_t sampleRate_;
    void* settings_ = nullptr;  // fluid_settings_t
    void* synth_ = nullptr;     // fluid_synth_t
    int soundfontId_ = -1;
};

// Writes interleaved 16-bit stereo as a PCM WAV file.  False when the file
// cannot be written (a partial file is removed).
bool WriteStereoWave(const std::string& path, const std::vector<int16_t>& stereo,
                     uint32_t sampleRate);

// The windows of a processed contour (recognition purpose) as recognition
// measures them: window length max(2, round(0.025 s / secondsPerFrame))
// frames, stepping on after each measured window and one frame past a frame
// outside the level bounds; when none succeeds, once more frame by frame.
std::vector<TimbreWindow> NoteTimbreWindows(const NoteContour* processed);

// The description of a measured window.
TimbreDescription DescriptionOfWindow(const TimbreWindow& window);

// At most `limit` windows, evenly spread over the list (all of them when
// there are no more).
std::vector<TimbreWindow> SpreadWindows(const std::vector<TimbreWindow>& windows, size_t limit);

// The windows of the finished notes of the current track's first list that
// sound `pitch` (chord entries whose frequency lies within one and a half
// semitones of it): each entry's contour processed for recognition, windows measured, the
// windows whose own pitch is more than one semitone away dropped.
std::vector<TimbreWindow> ReferenceNoteWindows(int32_t pitch);

// Adds descriptions to the group of (instrumentId, pitch, grade), made when
// it is new (nothing without descriptions); groups keep the order they were first added in.
void AddReferenceDescriptions(std::vector<TimbreGroupEntry>* groups, int32_t instrumentId,
                              uint8_t pitch, uint8_t grade,
                              const std::vector<TimbreDescription>& descriptions);
