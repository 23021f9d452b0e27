/*
 * Runs one WAV through the analysis engine into a freshly emptied model and renders the resulting
 * notes as tab-separated text. Start-up comes first, then a transcription, then the readers, which
 * take whatever track is current from the model's globals rather than from a returned result. One
 * reader flattens note list 0 into one record per chord entry, and both text dumps build on it.
 * The filter table also relies on that flattening order to pair its own walk over the notes with
 * the records.
 */
#include "engine/notes/transcription.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/resources/strings.h"
#include "app/track_part.h"
#include "engine/analysis_pool.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "platform/testing/user.h"
#include "platform/win32.h"
#include "unicode/utils/processors.h"

void TranscriptionStartUp() {
    RegisterStringTable();
    CreateTrackPartMutexes();
    // Built only when absent, so a repeated call keeps the existing table.
    if (!g_sineTable) BuildSineTable();
}

namespace {

// The name the window gives a track of recorded or opened audio.
constexpr UINT kAudioTrackName = 10745;

}  // namespace

// Success is judged by message boxes alone: true means that none was added during the run, not
// that notes were found.
bool TranscribeWaveFile(const WCHAR* path, int32_t workers, std::u16string* error,
                        bool audioTrack) {
    RemoveAllTracks(TRUE, FALSE);
    // The time signature chosen for the new track is the user's, set before
    // the run as the window sets it; the reset keeps it.
    const uint16_t numerator = g_newTrackTimeSigNumerator;
    const uint16_t denominator = g_newTrackTimeSigDenominator;
    const uint8_t symbol = g_newTrackTimeSigSymbol;
    Model_ResetGlobals();
    g_newTrackTimeSigNumerator = numerator;
    g_newTrackTimeSigDenominator = denominator;
    g_newTrackTimeSigSymbol = symbol;
    if (MVAddTrack(0, 1, FALSE, TRUE) != 0) {
        if (error) *error = u"the track could not be made";
        return false;
    }
    g_currentTrack = 0;
    g_tracks[0].waveFormat.nSamplesPerSec = 0;
    if (audioTrack) {
        g_tracks[0].flags |= kTrackAudioNotes;
        LoadStringW(nullptr, kAudioTrackName, g_tracks[0].name, kTrackNameLength);
    }
    g_logicalProcessorCount = workers;
    // The list of boxes can already hold some from earlier runs, so only growth past this count
    // marks a failure of this one.
    const size_t boxesBefore = platform::testing::MessageBoxes().size();
    OpenWaveForAnalysis(path);
    // The boxes are read after this wait because the run can still raise one until its thread has
    // ended.
    WaitForWaveDataThreadEnd();
    const auto boxes = platform::testing::MessageBoxes();
    if (boxes.size() > boxesBefore) {
        if (error) *error = boxes.back().text;
        return false;
    }
    return true;
}

namespace {

// The note filter applies to the tracks of recorded or opened audio; the run
// here makes a plain track, so the filter is asked as of such a track.
class AsAudioNoteTrack {
public:
    // Sets the audio bit for the object's lifetime. The destructor writes the whole saved flags
    // byte back, so a change to another flag in between is lost, and the track must outlive the
    // object.
    explicit AsAudioNoteTrack(TrackRecord* track) : track_(track), flags_(track->flags) {
        track->flags |= kTrackAudioNotes;
    }
    ~AsAudioNoteTrack() { track_->flags = flags_; }
    AsAudioNoteTrack(const AsAudioNoteTrack&) = delete;
    AsAudioNoteTrack& operator=(const AsAudioNoteTrack&) = delete;

private:
    TrackRecord* track_;
    uint8_t flags_;
};

}  // namespace

// Without a valid current track the result is empty. A negative sensitivity skips the filter test,
// so every note contributes its entries.
std::vector<SoundingPitch> SoundingPitches(int32_t sensitivity) {
    std::vector<SoundingPitch> pitches;
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return pitches;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    const float threshold = NoteFilterThresholdForSensitivity(sensitivity);
    AsAudioNoteTrack audio(&g_tracks[g_currentTrack]);
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (sensitivity >= 0 && !IsNoteShown(&note, g_currentTrack, threshold)) continue;
        for (uint8_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
            const ChordEntry& entry = note.chord[e];
            // A frequency of zero or below gives pitch 0 instead of being converted. Rounding
            // takes halves away from zero, so 60.5 becomes 61.
            const double pitch = entry.frequency > 0 ? FrequencyToPitch(entry.frequency, 440) : 0;
            pitches.push_back(SoundingPitch{note.start, note.end,
                                            static_cast<int32_t>(std::lround(pitch)), entry.level});
        }
    }
    return pitches;
}

namespace {

// Fixed six decimals with '.', whatever the locale.
void AppendSeconds(std::string* out, double seconds) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
    // to_chars writes no terminating null, so the text is appended up to the returned end; 1.5
    // seconds becomes 1.500000.
    out->append(buffer, result.ptr);
}

void AppendSoundingPitchLine(std::string* out, const SoundingPitch& pitch) {
    AppendSeconds(out, pitch.startSeconds);
    *out += '\t';
    AppendSeconds(out, pitch.endSeconds);
    *out += '\t';
    *out += std::to_string(pitch.midiPitch);
    *out += '\t';
    *out += std::to_string(pitch.level);
}

}  // namespace

std::string DumpSoundingPitches(int32_t filterPercent) {
    std::string out;
    for (const SoundingPitch& pitch : SoundingPitches(filterPercent)) {
        AppendSoundingPitchLine(&out, pitch);
        out += '\n';
    }
    return out;
}

std::string DumpFilterTable() {
    std::string out;
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return out;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    size_t entry = 0;
    // Taken unfiltered, so it holds a record for each chord entry in the same order as the loops
    // below; entry advances with them and must not skip any.
    const std::vector<SoundingPitch> pitches = SoundingPitches();
    AsAudioNoteTrack audio(&g_tracks[g_currentTrack]);
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        // Shown at a sensitivity means shown at every higher one.
        int32_t lowest = 100;
        if (!IsNoteShown(&note, g_currentTrack, NoteFilterThresholdForSensitivity(100)))
            lowest = -1;
        // Steps down while the next lower sensitivity still shows the note. One first shown at 37
        // passes at 37, fails at 36 and stays at 37; a note hidden even at 100 has -1 and never
        // enters the loop.
        while (lowest > 0 &&
               IsNoteShown(&note, g_currentTrack, NoteFilterThresholdForSensitivity(lowest - 1)))
            --lowest;
        // The instrument comes from the first chord entry's contour and is repeated on every line
        // of the note. A missing contour or an id of 0xFFFF is written as -1.
        const NoteContour* contour = note.chordCount > 0 ? note.chord[0].contour : nullptr;
        const int32_t instrument = contour && contour->candidates[0].instrumentId != 0xFFFF
                                       ? contour->candidates[0].instrumentId
                                       : -1;
        for (uint8_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e, ++entry) {
            AppendSoundingPitchLine(&out, pitches[entry]);
            out += '\t';
            out += std::to_string(lowest);
            out += '\t';
            out += std::to_string(instrument);
            out += '\n';
        }
    }
    return out;
}
