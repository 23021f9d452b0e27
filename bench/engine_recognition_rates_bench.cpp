// How often the whole transcription names the instrument that played: short
// phrases of six General MIDI instruments, rendered offline from the Fluid R3
// soundfont at pitches the timbre database was not made from, each
// transcribed by the real engine (whose end sequence runs recognition with the
// shipped "idat").  Counters: per instrument and overall, the share of
// sustained notes whose first candidate is the rendered instrument, over the
// notes at a played pitch and time and over every sustained note.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/instrument_candidate.h"
#include "engine/instrument_types.h"
#include "engine/notes/transcription.h"
#include "engine/timbre/timbre_authoring.h"
#include "engine/timbre/timbre_database.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

constexpr uint32_t kRecognitionRate = 44100;
constexpr int32_t kVelocity = 100;
constexpr double kLeadSeconds = 0.2;
constexpr double kNoteSeconds = 0.6;
constexpr double kTailSeconds = 0.25;  // each note's release, overlapping the next
constexpr double kEndSeconds = 0.4;
// A note shorter than this is an onset fragment or a release, not a sung note.
constexpr double kSustainedSeconds = 0.3;
constexpr char kSoundfont[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Phrase {
    const char* name;
    uint16_t instrumentId;
    int32_t program;  // General MIDI, 1..128
    std::vector<int32_t> pitches;
};

// Pitches between the reference notes of each instrument's entry.
const std::vector<Phrase>& Phrases() {
    static const std::vector<Phrase> phrases = {
        {"flute", 9, 74, {70, 71, 74, 76}},   {"trumpet", 10, 57, {61, 64, 67, 70}},
        {"violin", 13, 41, {66, 68, 71, 74}}, {"cello", 14, 43, {47, 50, 52, 55}},
        {"piano", 3, 1, {59, 62, 64, 67}},    {"bass", 7, 34, {36, 39, 41, 44}},
    };
    return phrases;
}

// The phrase as interleaved stereo: each note held kNoteSeconds, its release
// mixed under the next one.
bool RenderPhrase(ReferenceRenderer* renderer, const Phrase& phrase, std::vector<int16_t>* out) {
    const size_t slot = size_t(kNoteSeconds * kRecognitionRate);
    const size_t lead = size_t(kLeadSeconds * kRecognitionRate);
    const size_t total =
        lead + slot * phrase.pitches.size() + size_t(kEndSeconds * kRecognitionRate);
    std::vector<int32_t> mix(total * 2, 0);
    for (size_t i = 0; i < phrase.pitches.size(); ++i) {
        std::vector<int16_t> note;
        if (!renderer->Render(phrase.program, phrase.pitches[i], kVelocity, 0, kNoteSeconds,
                              kTailSeconds, &note))
            return false;
        const size_t at = (lead + i * slot) * 2;
        for (size_t s = 0; s < note.size() && at + s < mix.size(); ++s) mix[at + s] += note[s];
    }
    out->resize(mix.size());
    for (size_t s = 0; s < mix.size(); ++s)
        (*out)[s] = int16_t(std::clamp<int32_t>(mix[s], -32768, 32767));
    return true;
}

struct Tally {
    int sustained = 0;  // every sustained note
    int named = 0;
    int played = 0;  // those at a rendered pitch within its note's time
    int playedNamed = 0;
};

// Whether the note sounds one of the phrase's pitches during that pitch's
// slot (other notes are octave, harmonic or neighbour errors of the
// transcription).
bool IsPlayedNote(const NoteRecord& note, const Phrase& phrase) {
    for (size_t i = 0; i < phrase.pitches.size(); ++i) {
        const double from = kLeadSeconds + double(i) * kNoteSeconds;
        if (note.chord[0].midiPitch == phrase.pitches[i] && note.start < from + kNoteSeconds &&
            note.end > from)
            return true;
    }
    return false;
}

// The sustained notes of the current track and how many of them have the
// phrase's instrument as their first candidate.
Tally CountRecognised(const Phrase& phrase) {
    Tally tally;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (note.chordCount == 0 || note.end - note.start < kSustainedSeconds) continue;
        const NoteContour* contour = note.chord[0].contour;
        const bool named = contour && contour->candidates[0].instrumentId == phrase.instrumentId;
        ++tally.sustained;
        tally.named += named;
        if (IsPlayedNote(note, phrase)) {
            ++tally.played;
            tally.playedNamed += named;
        }
    }
    return tally;
}

double Share(int part, int whole) {
    return whole ? double(part) / whole : 0.0;
}

void BM_RecognitionRates(benchmark::State& state) {
    if (!std::filesystem::exists(kSoundfont)) {
        state.SkipWithError("no /usr/share/sounds/sf2/FluidR3_GM.sf2: install fluid-soundfont-gm");
        return;
    }
    test_signals::TempSharedFolder folder;
    TranscriptionStartUp();
    // The resources folder of the build, wherever the benchmark runs from.
    WCHAR savedStart[MAX_PATH];
    Text_Copy(savedStart, MAX_PATH, g_startFolder);
    std::error_code noLink;
    const std::string buildFolder =
        std::filesystem::read_symlink("/proc/self/exe", noLink).parent_path().string() + "/";
    if (!noLink) Text_Copy(g_startFolder, MAX_PATH, test_signals::SystemPath(buildFolder).c_str());
    LoadInstrumentTypes();
    if (g_timbreDescriptionCount == 0) {
        Text_Copy(g_startFolder, MAX_PATH, savedStart);
        state.SkipWithError("the timbre database \"idat\" was not found in the resources folder");
        return;
    }
    ReferenceRenderer renderer(kRecognitionRate);
    std::string error;
    if (!renderer.LoadSoundfont(kSoundfont, &error)) {
        Text_Copy(g_startFolder, MAX_PATH, savedStart);
        state.SkipWithError(("the soundfont cannot be loaded: " + error).c_str());
        return;
    }
    const std::string wave = folder.file("phrase.wav");
    const std::u16string wavePath = test_signals::SystemPath(wave);
    std::vector<Tally> tallies(Phrases().size());
    for (auto _ : state) {
        for (size_t p = 0; p < Phrases().size(); ++p) {
            const Phrase& phrase = Phrases()[p];
            std::vector<int16_t> stereo;
            std::u16string refusal;
            if (!RenderPhrase(&renderer, phrase, &stereo) ||
                !WriteStereoWave(wave, stereo, kRecognitionRate) ||
                !TranscribeWaveFile(wavePath.c_str(), 2, &refusal)) {
                state.SkipWithError((std::string("the ") + phrase.name + " phrase failed").c_str());
                break;
            }
            tallies[p] = CountRecognised(phrase);
        }
    }
    // Per instrument: "<name>" over the notes it played, "<name>All" over
    // every sustained note of its transcription.
    Tally all;
    for (size_t p = 0; p < Phrases().size(); ++p) {
        const Tally& tally = tallies[p];
        all.sustained += tally.sustained;
        all.named += tally.named;
        all.played += tally.played;
        all.playedNamed += tally.playedNamed;
        const std::string name = Phrases()[p].name;
        state.counters[name] = Share(tally.playedNamed, tally.played);
        state.counters[name + "All"] = Share(tally.named, tally.sustained);
        state.counters[name + "Notes"] = tally.played;
        state.counters[name + "AllNotes"] = tally.sustained;
    }
    state.counters["overall"] = Share(all.playedNamed, all.played);
    state.counters["overallAll"] = Share(all.named, all.sustained);
    state.counters["notes"] = all.played;
    state.counters["allNotes"] = all.sustained;
    RemoveAllTracks(FALSE, FALSE);
    Text_Copy(g_startFolder, MAX_PATH, savedStart);
}
BENCHMARK(BM_RecognitionRates)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
