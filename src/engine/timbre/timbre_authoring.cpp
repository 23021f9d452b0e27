/*
 * Turns notes of a General MIDI soundfont into descriptions for the timbre database.
 * ReferenceRenderer plays one note through FluidSynth into 16-bit stereo, after a successful
 * LoadSoundfont, and WriteStereoWave stores such samples as a WAV file. On the analysis side
 * ReferenceNoteWindows reads the finished notes of the current track through the globals and
 * measures each processed contour with NoteTimbreWindows. SpreadWindows thins a list of windows,
 * DescriptionOfWindow reduces a window to what the database keeps, and AddReferenceDescriptions
 * gathers the results by instrument, pitch and grade.
 */
#include "engine/timbre/timbre_authoring.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "engine/internal/current_track.h"

namespace {

using engine::CurrentSecondsPerFrame;

fluid_settings_t* Settings(void* settings) {
    return static_cast<fluid_settings_t*>(settings);
}
fluid_synth_t* Synth(void* synth) {
    return static_cast<fluid_synth_t*>(synth);
}

// Low byte first, as RIFF wants it, whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

ReferenceRenderer::ReferenceRenderer(uint32_t sampleRate) : sampleRate_(sampleRate) {}

ReferenceRenderer::~ReferenceRenderer() {
    // The synthesiser goes first because it still refers to the settings it was made from.
    if (synth_) delete_fluid_synth(Synth(synth_));
    if (settings_) delete_fluid_settings(Settings(settings_));
}

bool ReferenceRenderer::LoadSoundfont(const std::string& path, std::string* error) {
    // Made at the first load and reused for later soundfonts, so the sample rate and the dry
    // settings are fixed from then on.
    if (!synth_) {
        // The synthesiser's own messages would drown the tool's report; a
        // failure is reported by the caller.
        fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        settings_ = new_fluid_settings();
        if (!settings_) {
            if (error) *error = "the synthesiser settings cannot be made";
            return false;
        }
        // The settings must be in place before new_fluid_synth, which reads them while it builds
        // the synthesiser.
        fluid_settings_setnum(Settings(settings_), "synth.sample-rate", sampleRate_);
        // Dry notes: room effects would smear the harmonics across notes.
        fluid_settings_setint(Settings(settings_), "synth.reverb.active", 0);
        fluid_settings_setint(Settings(settings_), "synth.chorus.active", 0);
        synth_ = new_fluid_synth(Settings(settings_));
        if (!synth_) {
            if (error) *error = "the synthesiser cannot be made";
            return false;
        }
    }
    // The old soundfont is given up before the new one is tried. If that load fails, soundfontId_
    // stays -1 and Render refuses to run instead of playing the earlier instrument set.
    if (soundfontId_ >= 0) {
        fluid_synth_sfunload(Synth(synth_), soundfontId_, 1);
        soundfontId_ = -1;
    }
    const int id = fluid_synth_sfload(Synth(synth_), path.c_str(), 1);
    if (id == FLUID_FAILED) {
        if (error) *error = "cannot load soundfont " + path;
        return false;
    }
    soundfontId_ = id;
    return true;
}

bool ReferenceRenderer::Render(int32_t program, int32_t pitch, int32_t velocity, double leadSeconds,
                               double holdSeconds, double tailSeconds,
                               std::vector<int16_t>* stereo) {
    // Cleared before any check, so that a false return leaves no samples of an earlier note
    // behind.
    stereo->clear();
    if (!synth_ || soundfontId_ < 0) return false;
    if (program < 1 || program > 128 || pitch < 0 || pitch > 127 || velocity < 1 ||
        velocity > 127 || leadSeconds < 0 || holdSeconds <= 0 || tailSeconds < 0 ||
        leadSeconds + holdSeconds + tailSeconds > 60)
        return false;
    fluid_synth_t* synth = Synth(synth_);
    // Drops voices and controller values left by the previous note. The reset also resets the
    // channel's program, so the preset must be selected after it.
    fluid_synth_system_reset(synth);
    // FluidSynth counts programs from 0 while the caller counts from 1: program 1 becomes preset 0
    // of bank 0.
    if (fluid_synth_program_select(synth, 0, soundfontId_, 0, program - 1) != FLUID_OK)
        return false;

    const auto frames = [this](double seconds) {
        return static_cast<size_t>(std::lround(seconds * sampleRate_));
    };
    const size_t lead = frames(leadSeconds);
    const size_t hold = frames(holdSeconds);
    const size_t total = lead + hold + frames(tailSeconds);
    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    // Renders frames from..to-1 into both buffers. The synthesiser's clock advances only by the
    // frames it writes, so the ranges must follow one another without a gap.
    const auto write = [&](size_t from, size_t to) {
        // The synthesiser renders in blocks of its own; a bounded length per
        // call keeps its event timing to the block.
        for (size_t at = from; at < to;) {
            const int length = static_cast<int>(std::min<size_t>(to - at, 4096));
            fluid_synth_write_float(synth, length, left.data() + at, 0, 1, right.data() + at, 0, 1);
            at += length;
        }
    };
    // A note event takes effect in the audio rendered after it. Alternating events and writes
    // therefore puts the attack at frame lead and the release at lead + hold.
    write(0, lead);
    if (fluid_synth_noteon(synth, 0, pitch, velocity) != FLUID_OK) return false;
    write(lead, lead + hold);
    fluid_synth_noteoff(synth, 0, pitch);
    write(lead + hold, total);
    fluid_synth_all_sounds_off(synth, -1);

    // One peak over both channels, so that the common scale keeps the note's stereo balance.
    float peak = 0.0f;
    for (size_t i = 0; i < total; ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    // Silence must stop here, before the division by the peak. Durations that round to no frames
    // at all end here too, since the peak is then 0.
    if (!(peak > 1e-6f)) return false;
    // With a peak of 0.2 the scale is 81917.5 and the loudest sample comes to about 16384, so the
    // narrowing to 16 bits below cannot overflow.
    const double scale = 0.5 * 32767.0 / peak;
    stereo->resize(total * 2);
    for (size_t i = 0; i < total; ++i) {
        (*stereo)[2 * i] = static_cast<int16_t>(std::lround(left[i] * scale));
        (*stereo)[2 * i + 1] = static_cast<int16_t>(std::lround(right[i] * scale));
    }
    return true;
}

bool WriteStereoWave(const std::string& path, const std::vector<int16_t>& stereo,
                     uint32_t sampleRate) {
    const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + dataBytes);
    PutTag(bytes, "RIFF");
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header, then the samples.
    Put32(bytes, 36 + dataBytes);
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    Put32(bytes, 16);
    Put16(bytes, 1);  // PCM
    Put16(bytes, 2);
    Put32(bytes, sampleRate);
    // A stereo frame takes 4 bytes, two channels of two bytes each. This is the byte rate; the
    // next two fields are the frame size and the bits per sample.
    Put32(bytes, sampleRate * 4);
    Put16(bytes, 4);
    Put16(bytes, 16);
    PutTag(bytes, "data");
    Put32(bytes, dataBytes);
    for (int16_t sample : stereo) Put16(bytes, static_cast<uint16_t>(sample));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so the test below covers a failed open, a failed write and a
    // disk that fills up at the last moment.
    file.close();
    if (!file) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

std::vector<TimbreWindow> NoteTimbreWindows(const NoteContour* processed) {
    std::vector<TimbreWindow> windows;
    if (!processed) return windows;
    float lo = 0, hi = 0;
    NoteLevelBounds(processed, &lo, &hi);
    const double secondsPerFrame = CurrentSecondsPerFrame();
    // At 0.008 s per frame this gives 3 frames (3.125 rounded); at 0.05 s the minimum of 2
    // applies, as it does when the frame duration is unknown.
    int32_t length = 2;
    if (secondsPerFrame > 0)
        length = std::max(2, static_cast<int32_t>(0.025 / secondsPerFrame + 0.5));
    // The second pass runs only if the first found nothing, for instance because the contour is
    // shorter than one window. The loop's step has set the length to 1 by then.
    for (int pass = 0; pass < 2 && windows.empty(); ++pass, length = 1) {
        for (int32_t p = processed->firstFrame; p <= processed->endFrame - length;) {
            TimbreWindow window;
            int32_t position = p;
            if (ExtractTimbreWindow(&window, processed, &position, length, lo, hi)) {
                windows.push_back(window);
                p += length;
            } else {
                // ExtractTimbreWindow moves position only to a frame outside the bounds. Starting
                // at 10 with frame 12 too loud, the search resumes at 13; after any other failure
                // it resumes at 11.
                p = std::max(p, position) + 1;
            }
        }
    }
    return windows;
}

// The window's pitch and instrument are not carried over. groupIndex stays 0, since
// WriteTimbreDatabase writes the index of the enclosing entry instead.
TimbreDescription DescriptionOfWindow(const TimbreWindow& window) {
    TimbreDescription description{};
    description.count = window.count;
    std::copy(window.amplitudes, window.amplitudes + kTimbreHarmonics, description.amplitudes);
    std::copy(window.phases, window.phases + kTimbreHarmonics, description.phases);
    return description;
}

std::vector<TimbreWindow> SpreadWindows(const std::vector<TimbreWindow>& windows, size_t limit) {
    if (windows.size() <= limit) return windows;
    std::vector<TimbreWindow> chosen;
    chosen.reserve(limit);
    // Takes the middle of `limit` equal slices: 10 windows with a limit of 3 give indices 1, 5 and
    // 8. As there are more windows than picks, no index repeats; a limit of 0 gives an empty list.
    for (size_t i = 0; i < limit; ++i)
        chosen.push_back(windows[(2 * i + 1) * windows.size() / (2 * limit)]);
    return chosen;
}

std::vector<TimbreWindow> ReferenceNoteWindows(int32_t pitch) {
    std::vector<TimbreWindow> windows;
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return windows;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        for (uint8_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
            const ChordEntry& entry = note.chord[e];
            // Written as a negated comparison so that a NaN frequency is skipped as well as zero
            // and negative ones.
            if (!entry.contour || !(entry.frequency > 0)) continue;
            // Looser than the test on the windows below: for pitch 60 an entry at 61.4 is still
            // processed, but only its windows measured at 59 to 61 are kept.
            if (std::fabs(FrequencyToPitch(entry.frequency, 440.0f) - pitch) > 1.5f) continue;
            NoteContour* processed = nullptr;
            if (!DeriveProcessedContour(entry.contour, &processed, 1.0f, kPurposeRecognition, true,
                                        false, -1, nullptr, 0.0f))
                continue;
            for (const TimbreWindow& window : NoteTimbreWindows(processed))
                if (std::abs(int32_t(window.pitch) - pitch) <= 1) windows.push_back(window);
            // The derived contour belongs to this loop and is released once its windows have been
            // copied out.
            FreeContour(processed);
        }
    }
    return windows;
}

void AddReferenceDescriptions(std::vector<TimbreGroupEntry>* groups, int32_t instrumentId,
                              uint8_t pitch, uint8_t grade,
                              const std::vector<TimbreDescription>& descriptions) {
    if (descriptions.empty()) return;
    auto group = std::find_if(groups->begin(), groups->end(), [&](const TimbreGroupEntry& entry) {
        return entry.group.instrumentId == instrumentId && entry.group.pitch == pitch &&
               entry.group.grade == grade;
    });
    if (group == groups->end()) {
        // Appending may move the whole vector, so the iterator is taken afresh from its end. The
        // position a group gets here is also its index in the written file.
        groups->push_back(TimbreGroupEntry{TimbreGroup{pitch, instrumentId, grade}, {}});
        group = groups->end() - 1;
    }
    group->descriptions.insert(group->descriptions.end(), descriptions.begin(), descriptions.end());
}
