// Whole runs: generated WAVs through the real engine into notes, in-process
// and through the transcription tool.
#include "engine/notes/transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/engine_fixture.h"
#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/note_order.h"
#include "model/project.h"
#include "platform/win32.h"
#include "support/signals.h"
#include "support/tool_stop.h"
#include "unicode/utils/processors.h"
#include "support/source_file.h"

namespace {

using test_signals::WavOf;
using test_signals::WriteFile;

// The generators turn seconds into samples with this rate and Write puts the same rate in the WAV
// header, so the two cannot drift apart. Changing it moves every sample count below: 10 ms is 441
// samples here.
constexpr uint32_t kTranscriptionRate = 44100;

// A tone of f0 with harmonics falling as 1/h, 10 ms ramps at both ends.
std::vector<double> HarmonicNote(double seconds, double f0, double amplitude = 0.2,
                                 int harmonics = 4) {
    // Adding 0.5 rounds to the nearest sample, so 0.25 s is exactly 11025. The summing loop reads
    // partial[i] up to this length, so Tone has to return at least as many samples.
    std::vector<double> out(size_t(seconds * kTranscriptionRate + 0.5), 0.0);
    for (int h = 1; h <= harmonics; ++h) {
        // With the default arguments the amplitudes are 0.2, 0.1, 0.067 and 0.05, so the sum
        // cannot pass 0.417. Tests that mix several voices or raise the amplitude have to keep
        // their own total in mind.
        const auto partial =
            test_signals::Tone(kTranscriptionRate, seconds, {f0 * h}, amplitude / h);
        for (size_t i = 0; i < out.size(); ++i) out[i] += partial[i];
    }
    const size_t ramp = kTranscriptionRate / 100;
    // Both ends are scaled in one pass, starting from a gain of 0 at the outermost samples. The
    // second condition keeps the index inside a signal shorter than one ramp; below two ramps the
    // fades overlap and their gains multiply.
    for (size_t i = 0; i < ramp && i < out.size(); ++i) {
        const double gain = double(i) / ramp;
        out[i] *= gain;
        out[out.size() - 1 - i] *= gain;
    }
    return out;
}
// Uses the same rounding as HarmonicNote, so silences and tones of equal duration have equal
// length and can be lined up by time.
std::vector<double> Silence(double seconds) {
    return std::vector<double>(size_t(seconds * kTranscriptionRate + 0.5), 0.0);
}
// Overlays the parts from sample 0, treating a shorter part as if zeros followed it. To start a
// part later, put Silence before it with Then. No parts give an empty signal.
std::vector<double> Mix(std::vector<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& part : parts) {
        if (part.size() > out.size()) out.resize(part.size(), 0.0);
        for (size_t i = 0; i < part.size(); ++i) out[i] += part[i];
    }
    return out;
}
// Joins the parts end to end, so a part's onset is the sum of the lengths before it. Each length
// was rounded to a sample on its own.
std::vector<double> Then(std::vector<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string rather than a failure, so callers that compare two files check first that the text
// is not empty.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two. That is enough
// for failure messages, and for searching in other text as long as the message is plain ASCII.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// Runs the engine inside the test process. The results stay in the global model after a run, so a
// test can transcribe once and then read the list at several sensitivities or walk the notes
// directly.
class Transcription : public engine_test::EngineTest {
protected:
    // The base fixture comes first because the transcription start-up builds on it. The processor
    // count is saved last, so what TearDown restores is the value after start-up.
    void SetUp() override {
        EngineTest::SetUp();
        TranscriptionStartUp();
        savedProcessors_ = g_logicalProcessorCount;
    }
    // Undoes SetUp in reverse: the workers are stopped while the engine's globals still stand, and
    // the processor count is put back so that a value left by one test does not reach the next.
    void TearDown() override {
        StopAnalysisWorkers(false);
        g_logicalProcessorCount = savedProcessors_;
        EngineTest::TearDown();
    }
    // Stores the signal as 16-bit mono in the test's folder and returns the path. A failed write
    // is recorded, but the path is still returned, so the run after it fails too.
    std::string Write(const std::string& name, const std::vector<double>& signal) {
        const std::string path = folder_.file(name);
        EXPECT_TRUE(WriteFile(path, WavOf(signal, kTranscriptionRate, 1, 16)));
        return path;
    }
    // Returns every line, without the sensitivity filter. A failure is an EXPECT because a
    // function with a result cannot use ASSERT; the caller then goes on with whatever the model
    // holds.
    std::vector<SoundingPitch> Transcribe(const std::string& path, int32_t workers = 2) {
        std::u16string error;
        EXPECT_TRUE(TranscribeWaveFile(test_signals::SystemPath(path).c_str(), workers, &error))
            << Narrow(error);
        return SoundingPitches();
    }
    int32_t savedProcessors_ = 1;
};

// ---------------------------------------------------------------------------
// Generated files to notes, against what they hold and their reference lists.
// MELVANTA_UPDATE_GOLDEN=1 rewrites the references in tests/engine/golden
// (read the diff before committing it).

// A note as the signal holds it: its MIDI pitch and where its sound starts
// and ends (seconds).
struct ExpectedNote {
    int32_t midiPitch;
    double onsetSeconds;
    double endSeconds;
};
// The sound of a found note is where its harmonics' summed level is at least
// half its peak; it lies within three frames (35 ms) of the signal's.
constexpr double kSlackFrames = 3;

// The name serves both as the test's suffix and as the reference file's name, so it may hold only
// letters, digits and underscores, and renaming a case means renaming its reference. The signal is
// a function so that samples are made only when the case runs.
struct WaveCase {
    const char* name;
    std::vector<double> (*signal)();
    std::vector<ExpectedNote> notes;  // by onset, then pitch
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WaveCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const WaveCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<double> SustainedTone() {
    // 1 s: it crosses the boundary of the first two jobs (0.74 s).
    return HarmonicNote(1.0, 220);
}
std::vector<double> ThreeNoteChord() {
    // Two harmonics a voice: with more, C5 (C4's second harmonic) is heard
    // as a fourth pitch as well.
    return Mix({HarmonicNote(1.0, 261.63, 0.1, 2), HarmonicNote(1.0, 329.63, 0.1, 2),
                HarmonicNote(1.0, 392.00, 0.1, 2)});
}
// The equal-tempered frequencies of the pitches listed in MelodyNotes, in the same order; change
// the two together.
const double kScale[] = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
// The tones touch: each is exactly 11025 samples, so tone i starts at 0.25 * i and only the 10 ms
// ramps separate neighbours. The closing silence lets the last note end at 2.0 s, before the file
// does at 2.1 s.
std::vector<double> EightNoteMelody() {
    std::vector<std::vector<double>> parts;
    for (double f0 : kScale) parts.push_back(HarmonicNote(0.25, f0));
    parts.push_back(Silence(0.1));
    return Then(parts);
}
// The empty case: with no entries the strongest level stays 0 and both lists compared must be
// empty.
std::vector<double> HalfSecondOfSilence() {
    return Silence(0.5);
}

// Entry 3, for example, is pitch 65 from 0.75 s to 1.0 s, where the next one begins.
std::vector<ExpectedNote> MelodyNotes() {
    const int32_t pitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
    std::vector<ExpectedNote> notes;
    for (int i = 0; i < 8; ++i) notes.push_back({pitches[i], 0.25 * i, 0.25 * (i + 1)});
    return notes;
}

// The pitches follow from A4 = 69 = 440 Hz: 220 Hz is an octave lower, so 57. All voices of the
// chord start together, which is why the lists are ordered by pitch within one onset.
const WaveCase kWaveCases[] = {
    {"sustained_tone", SustainedTone, {{57, 0, 1.0}}},
    {"three_note_chord", ThreeNoteChord, {{60, 0, 1.0}, {64, 0, 1.0}, {67, 0, 1.0}}},
    {"eight_note_melody", EightNoteMelody, MelodyNotes()},
    {"silence", HalfSecondOfSilence, {}},
};

// A run keeps weak leftovers of the tracking (ghost pitches, decays) beside
// the notes; the post-passes do not drop them.  Only entries of at least a
// fifth of the strongest level count here.
constexpr double kLeastShareOfStrongest = 0.2;

struct FoundNote {
    int32_t midiPitch;
    double onsetSeconds;
    double endSeconds;
};
// Measures the notes from the model itself rather than from the printed lines, so it needs a
// completed run. One pass finds the strongest level, the next keeps the strong entries and times
// them by their contours.
std::vector<FoundNote> FoundNotes() {
    // Reads the first note list of the current track without taking the model mutex, which suits
    // only callers whose run has returned.
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    const double frame = g_tracks[g_currentTrack].secondsPerFrame;
    uint32_t strongest = 0;
    // Entries without a contour count towards the strongest level too, although the second pass
    // skips them.
    for (uint32_t n = 0; n < list.count; ++n)
        for (uint8_t e = 0; e < list.notes[n].chordCount; ++e)
            strongest = std::max(strongest, list.notes[n].chord[e].level);
    std::vector<FoundNote> found;
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        for (uint8_t e = 0; e < note.chordCount; ++e) {
            const ChordEntry& entry = note.chord[e];
            // With a strongest level of 1000, an entry of 200 stays and one of 199 goes. An entry
            // without a contour has no frames to time, so it cannot be measured.
            if (!entry.contour || entry.level < kLeastShareOfStrongest * strongest) continue;
            const NoteContour* contour = entry.contour;
            // Index 0 is the contour's first frame and endFrame is exclusive. The steps below rely
            // on the contour having at least one frame.
            std::vector<double> levels;
            for (int32_t f = contour->firstFrame; f < contour->endFrame; ++f)
                levels.push_back(SumHarmonicAmplitudes(contour, f, 0, 0, nullptr));
            // Both searches stop at the latest on the peak frame, which always reaches half of
            // itself. Levels of 1, 4, 10, 8, 3 give a half of 5, so first is 2 and last is 3.
            const double half = *std::max_element(levels.begin(), levels.end()) / 2;
            size_t first = 0;
            while (levels[first] < half) ++first;
            size_t last = levels.size() - 1;
            while (levels[last] < half) --last;
            // Contour frames count from the note's start, so that is added once. The end uses last
            // + 1 to cover the whole last frame: with first 2 and last 3 the sound is two frames
            // long.
            const double base = note.start + contour->firstFrame * frame;
            found.push_back({int32_t(std::lround(FrequencyToPitch(entry.frequency, 440))),
                             base + double(first) * frame, base + double(last + 1) * frame});
        }
    }
    // Onsets are compared in steps of 50 ms, so chord voices found a frame apart still sort by
    // pitch: 0.000 and 0.012 both round to step 0. Rounding to a key keeps the ordering
    // consistent, which comparing with a tolerance would not. The expected onsets are multiples of
    // 50 ms and so lie in the middle of a step.
    std::sort(found.begin(), found.end(), [](const FoundNote& a, const FoundNote& b) {
        const double ta = std::round(a.onsetSeconds * 20);
        const double tb = std::round(b.onsetSeconds * 20);
        return ta != tb ? ta < tb : a.midiPitch < b.midiPitch;
    });
    return found;
}

// Goes by the place of the test's source rather than the working directory, so the references are
// found, and rewritten, in the source tree wherever the test is started.
std::string GoldenPath(const std::string& name) {
    std::string here = test_support::SourceFile(__FILE__).string();
    return here.substr(0, here.rfind('/')) + "/golden/" + name + ".tsv";
}

// The lines of the strong entries, as FoundNotes counts them.
std::vector<SoundingPitch> StrongPitches(const std::vector<SoundingPitch>& pitches) {
    // The threshold is relative to the list's own strongest entry. The new list and the reference
    // are each measured against themselves, so a small overall change in level does not change
    // which lines are kept.
    uint32_t strongest = 0;
    for (const SoundingPitch& pitch : pitches) strongest = std::max(strongest, pitch.level);
    std::vector<SoundingPitch> strong;
    for (const SoundingPitch& pitch : pitches)
        if (pitch.level >= kLeastShareOfStrongest * strongest) strong.push_back(pitch);
    return strong;
}

// Reads four numbers per line, separated by any white space, until a read fails. Another column in
// the dump would shift the fields of the lines after it, and text that is not a number would end
// the list early without an error.
std::vector<SoundingPitch> ParsePitches(const std::string& text) {
    std::vector<SoundingPitch> pitches;
    std::istringstream lines(text);
    SoundingPitch pitch{};
    while (lines >> pitch.startSeconds >> pitch.endSeconds >> pitch.midiPitch >> pitch.level)
        pitches.push_back(pitch);
    return pitches;
}

class GeneratedWave : public Transcription, public ::testing::WithParamInterface<WaveCase> {};

TEST_P(GeneratedWave, BecomesItsNotes) {
    const WaveCase& c = GetParam();
    // The order matters: the run fills the model, and FoundNotes then reads that same model.
    const std::vector<SoundingPitch> pitches = Transcribe(Write("in.wav", c.signal()), 2);
    const double frame = g_tracks[0].secondsPerFrame;
    const std::vector<FoundNote> found = FoundNotes();
    // Stops here on a wrong count, because the loop indexes both lists with the same i.
    ASSERT_EQ(found.size(), c.notes.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].midiPitch, c.notes[i].midiPitch) << "note " << i;
        EXPECT_NEAR(found[i].onsetSeconds, c.notes[i].onsetSeconds, kSlackFrames * frame)
            << "note " << i;
        EXPECT_NEAR(found[i].endSeconds, c.notes[i].endSeconds, kSlackFrames * frame)
            << "note " << i;
    }

    // The reference list: the same strong entries, their times within two
    // frames (FFT code paths differ between machines) and levels within 10 %.
    const std::string path = GoldenPath(c.name);
    // Only a value beginning with 1 rewrites. A wrong number of notes has already ended the test
    // by now, but a wrong pitch or time has not. The whole dump is stored, weak lines included,
    // since StrongPitches picks the strong ones when it is read back.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << DumpSoundingPitches();
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing reference " << path;
    const std::vector<SoundingPitch> strong = StrongPitches(pitches);
    const std::vector<SoundingPitch> reference = StrongPitches(ParsePitches(ReadText(path)));
    // Lines are paired by position, without sorting, so the order in which the run lists its
    // pitches is part of what the reference fixes.
    ASSERT_EQ(strong.size(), reference.size());
    for (size_t i = 0; i < strong.size(); ++i) {
        EXPECT_EQ(strong[i].midiPitch, reference[i].midiPitch) << "line " << i;
        EXPECT_NEAR(strong[i].startSeconds, reference[i].startSeconds, 2 * frame) << "line " << i;
        EXPECT_NEAR(strong[i].endSeconds, reference[i].endSeconds, 2 * frame) << "line " << i;
        // The extra 1 leaves room for rounding at small levels: a reference of 5 allows 1.5, one
        // of 1000 allows 101. The casts keep the difference of two unsigned levels from wrapping.
        EXPECT_NEAR(double(strong[i].level), double(reference[i].level),
                    0.1 * double(reference[i].level) + 1)
            << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, GeneratedWave, ::testing::ValuesIn(kWaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pure tones at the note sensitivity that the accuracy benchmark
// recommends: exactly the played notes, onsets within 10 ms.  The same
// signals as the benchmark's sine scale and triad.

// A sine of f0 from onset for `seconds`, 10 ms raised-cosine ramps.
void AddSine(std::vector<double>* out, double onset, double seconds, double f0, double amplitude) {
    // Rounds the onset and the length separately, as the other generators round theirs, so a tone
    // starts on the sample nearest to its time.
    const size_t first = size_t(onset * kTranscriptionRate + 0.5);
    const size_t length = size_t(seconds * kTranscriptionRate + 0.5);
    const size_t ramp = kTranscriptionRate / 100;
    // Grows the buffer but does not shrink it, and the samples are added rather than assigned.
    // Tones can therefore overlap, as the triad's do, and be added in any order.
    if (out->size() < first + length) out->resize(first + length, 0.0);
    for (size_t i = 0; i < length; ++i) {
        double gain = 1.0;
        // The gain is 0 at the first sample, 0.5 halfway and 1 after 441 samples.
        if (i < ramp) gain = 0.5 - 0.5 * std::cos(M_PI * double(i) / ramp);
        // The fall mirrors the rise and would reach 0 one sample past the end. Taking the smaller
        // gain lets a tone shorter than two ramps fade out before it has fully risen.
        if (length - i < ramp) gain = std::min(gain, 0.5 - 0.5 * std::cos(M_PI * double(length - i) / ramp));
        (*out)[first + i] += amplitude * gain * std::sin(2.0 * M_PI * f0 * double(i) / kTranscriptionRate);
    }
}
// Pitch 69 gives 440 Hz, 57 gives 220 Hz and 60 gives 261.63 Hz. The divisor must stay a
// floating-point number, or the steps within an octave would be lost.
double MidiHz(int32_t pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

// The name becomes the test's suffix. The amplitude is per sine, so simultaneous notes add up: the
// triad at 0.2 can reach 0.6.
struct PureCase {
    const char* name;
    std::vector<ExpectedNote> notes;
    double amplitude;  // of each sine
};

// Tones of 0.45 s start every 0.5 s, which leaves 50 ms of silence between them. The third is
// pitch 64 from 1.5 s to 1.95 s.
std::vector<ExpectedNote> SineScaleNotes() {
    std::vector<ExpectedNote> notes;
    const int32_t pitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i) notes.push_back({pitches[i], 0.5 + 0.5 * i, 0.95 + 0.5 * i});
    return notes;
}

class FilteredPureTones : public Transcription, public ::testing::WithParamInterface<PureCase> {};

TEST_P(FilteredPureTones, GiveExactlyTheirNotesOnTime) {
    const PureCase& c = GetParam();
    std::vector<double> signal;
    for (const ExpectedNote& note : c.notes)
        AddSine(&signal, note.onsetSeconds, note.endSeconds - note.onsetSeconds,
                MidiHz(note.midiPitch), c.amplitude);
    // Half a second of silence follows the last tone, so its end is not also the end of the file.
    signal.resize(signal.size() + kTranscriptionRate / 2, 0.0);
    Transcribe(Write("in.wav", signal), 2);
    // The returned list of the run is unused here: this call reads the same model again, now with
    // the filter at the recommended setting.
    std::vector<SoundingPitch> shown = SoundingPitches(kRecommendedNoteSensitivity);
    // The same 50 ms steps as in FoundNotes, so that the triad's three voices come out by pitch
    // even if their onsets differ slightly.
    std::sort(shown.begin(), shown.end(), [](const SoundingPitch& a, const SoundingPitch& b) {
        const double ta = std::round(a.startSeconds * 20);
        const double tb = std::round(b.startSeconds * 20);
        return ta != tb ? ta < tb : a.midiPitch < b.midiPitch;
    });
    // Collects the unfiltered lines for the failure message, which then tells whether a note was
    // not heard at all or was heard and filtered out.
    std::string lines;
    for (const SoundingPitch& p : SoundingPitches())
        lines += std::to_string(p.startSeconds) + " " + std::to_string(p.endSeconds) + " " +
                 std::to_string(p.midiPitch) + " " + std::to_string(p.level) + "\n";
    ASSERT_EQ(shown.size(), c.notes.size()) << "every line:\n" << lines;
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].midiPitch, c.notes[i].midiPitch) << "note " << i << "\n" << lines;
        // Three frames are about 35 ms, so 10 ms is less than one frame: the onset has to be finer
        // than the frame grid. The ends are not checked.
        EXPECT_NEAR(shown[i].startSeconds, c.notes[i].onsetSeconds, 0.010) << "note " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, FilteredPureTones,
    ::testing::Values(PureCase{"SineScale", SineScaleNotes(), 0.5},
                      PureCase{"Triad", {{60, 0.5, 2.0}, {64, 0.5, 2.0}, {67, 0.5, 2.0}}, 0.2}),
    [](const auto& info) { return std::string(info.param.name); });

// A harmonic tone held at 57, gliding to 64 in 0.6 s and held again: heard as
// its two pitches, the second from the glide's middle.
TEST_F(Transcription, AGlideGivesItsTwoPitchesSplitAtItsMiddle) {
    // The tone lasts 2.0 s from 0.5 s on. The glide therefore runs from 1.2 s to 1.8 s in the
    // file, with half a second of silence left at the end.
    const double onset = 0.5, held = 0.7, glide = 0.6, seconds = 2 * held + glide;
    std::vector<double> signal(size_t((onset + seconds + 0.5) * kTranscriptionRate), 0.0);
    // Indexed by harmonic number, so slot 0 stays unused.
    std::vector<double> phase(5, 0.0);
    const size_t first = size_t(onset * kTranscriptionRate);
    const size_t length = size_t(seconds * kTranscriptionRate);
    const size_t ramp = kTranscriptionRate / 100;
    for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / kTranscriptionRate;
        // Clamping holds the pitch at 57 before the glide and at 64 after it. The line is straight
        // in semitones, not in hertz: at t = 1.0 s the pitch is 57 + 7 * 0.5 = 60.5.
        const double pitch = 57 + 7 * std::clamp((t - held) / glide, 0.0, 1.0);
        double gain = 1.0;
        if (i < ramp) gain = 0.5 - 0.5 * std::cos(M_PI * double(i) / ramp);
        if (length - i < ramp) gain = std::min(gain, 0.5 - 0.5 * std::cos(M_PI * double(length - i) / ramp));
        for (int k = 1; k <= 4; ++k) {
            // The phase is summed sample by sample because the frequency changes. Taking the sine
            // of frequency times time would sweep at the wrong rate and break the wave where the
            // glide ends.
            phase[k] += 2.0 * M_PI * k * 440.0 * std::pow(2.0, (pitch - 69) / 12.0) / kTranscriptionRate;
            signal[first + i] += 0.3 / k * gain * std::sin(phase[k]);
        }
    }
    Transcribe(Write("in.wav", signal), 2);
    std::vector<SoundingPitch> shown = SoundingPitches(kRecommendedNoteSensitivity);
    std::string lines;
    for (const SoundingPitch& p : SoundingPitches())
        lines += std::to_string(p.startSeconds) + " " + std::to_string(p.endSeconds) + " " +
                 std::to_string(p.midiPitch) + " " + std::to_string(p.level) + "\n";
    ASSERT_EQ(shown.size(), 2u) << "every line:\n" << lines;
    // The filtered list is put in time order here, so the checks do not depend on the order in
    // which the pitches are returned.
    std::sort(shown.begin(), shown.end(), [](const SoundingPitch& a, const SoundingPitch& b) {
        return a.startSeconds < b.startSeconds;
    });
    EXPECT_EQ(shown[0].midiPitch, 57) << lines;
    EXPECT_NEAR(shown[0].startSeconds, onset, 0.010) << lines;
    EXPECT_EQ(shown[1].midiPitch, 64) << lines;
    // The middle of the glide is 0.5 + 0.7 + 0.3 = 1.5 s, where the pitch is halfway between the
    // two. The change is gradual, so the margin is wider than for a struck onset.
    EXPECT_NEAR(shown[1].startSeconds, onset + held + glide / 2, 0.030) << lines;
}

// A weak tone in the decay of a loud one is heard against the decay, whose
// quiet tail the run cuts from the loud note's line: the filter hides it, and
// every line still holds it.
TEST_F(Transcription, AWeakToneInALoudDecayIsScoredAgainstTheDecay) {
    // The decay leaves 30 % of the loud tone after 0.6 s and 14 % after 1.0 s. Its fundamental is
    // then at 0.12 and 0.054 while the weak tone sounds at 0.012, so the weak one stays below it
    // throughout.
    std::vector<double> loud = HarmonicNote(1.5, MidiHz(60), 0.4);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] *= std::exp(-2.0 * double(i) / kTranscriptionRate);
    // Pitch 76 lies between the second and third harmonics of 60, so it is a sound of its own and
    // not a partial of the loud tone. The plain silence only sets the total length to 2.0 s.
    const std::vector<double> signal =
        Mix({loud, Then({Silence(0.6), HarmonicNote(0.4, MidiHz(76), 0.4 * 0.03)}), Silence(2.0)});
    Transcribe(Write("in.wav", signal), 2);
    std::string lines;
    // The weak pitch must appear among the unfiltered lines. Otherwise the check on the filtered
    // list would also pass for a run that had not heard the tone.
    bool weakFound = false;
    for (const SoundingPitch& p : SoundingPitches()) {
        lines += std::to_string(p.startSeconds) + " " + std::to_string(p.endSeconds) + " " +
                 std::to_string(p.midiPitch) + " " + std::to_string(p.level) + "\n";
        weakFound = weakFound || p.midiPitch == 76;
    }
    EXPECT_TRUE(weakFound) << lines;
    const std::vector<SoundingPitch> shown = SoundingPitches(kRecommendedNoteSensitivity);
    ASSERT_EQ(shown.size(), 1u) << lines;
    EXPECT_EQ(shown[0].midiPitch, 60) << lines;
}

// A fast passage: 24 harmonic tones of 125 ms with 20 ms between them, a
// third up and a step down in turn through two octaves of C major, so no tone
// repeats its neighbour's pitch.  Each is a note of its own at the
// recommended setting, onsets within 25 ms, half what the accuracy benchmark
// allows (one of these tones is found 23 ms early).
TEST_F(Transcription, ShortTonesOfAFastPassageAllShow) {
    // Semitones of the major scale's seven degrees above its root.
    constexpr int32_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
    constexpr double kToneSeconds = 0.125, kStepSeconds = 0.145, kLead = 0.5;
    std::vector<ExpectedNote> notes;
    int32_t degree = 0;
    for (int i = 0; i < 24; ++i) {
        // The quotient selects the octave and the remainder the degree. The last tone has degree
        // 13, so 60 + 12 + 11 = 83.
        const int32_t pitch = 60 + 12 * (degree / 7) + kMajor[degree % 7];
        const double onset = kLead + i * kStepSeconds;
        notes.push_back({pitch, onset, onset + kToneSeconds});
        // The degrees run 0, 2, 1, 3, 2, 4 and so on, giving pitches 60, 64, 62, 65, 64, 67. As
        // the first move is upward the degree does not go below 0, which the division and
        // remainder above need.
        degree += i % 2 ? -1 : 2;
    }
    // Each tone gets its own lead of silence from the file's start and all are mixed. Joining
    // tones and gaps end to end would add up the rounding of 48 lengths instead.
    std::vector<std::vector<double>> parts;
    for (const ExpectedNote& note : notes)
        parts.push_back(
            Then({Silence(note.onsetSeconds), HarmonicNote(kToneSeconds, MidiHz(note.midiPitch))}));
    // Nothing but length: it extends the mix half a second past the last tone, to 4.46 s.
    parts.push_back(Silence(notes.back().endSeconds + 0.5));
    Transcribe(Write("in.wav", Mix(parts)), 2);
    std::vector<SoundingPitch> shown = SoundingPitches(kRecommendedNoteSensitivity);
    // Sorting by start alone is enough, as the tones are 145 ms apart and the allowed error is 25
    // ms.
    std::sort(shown.begin(), shown.end(), [](const SoundingPitch& a, const SoundingPitch& b) {
        return a.startSeconds < b.startSeconds;
    });
    std::string lines;
    for (const SoundingPitch& p : SoundingPitches())
        lines += std::to_string(p.startSeconds) + " " + std::to_string(p.endSeconds) + " " +
                 std::to_string(p.midiPitch) + " " + std::to_string(p.level) + "\n";
    ASSERT_EQ(shown.size(), notes.size()) << "every line:\n" << lines;
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].midiPitch, notes[i].midiPitch) << "note " << i << "\n" << lines;
        EXPECT_NEAR(shown[i].startSeconds, notes[i].onsetSeconds, 0.025) << "note " << i;
    }
}

// A burst of white noise dying away in 30 ms (an unpitched hit); a fixed
// generator so that every run hears the same noise.
std::vector<double> NoiseHit(double amplitude) {
    // 150 ms is five times the decay constant, so less than 1 % of the level is left where the
    // burst is cut off.
    std::vector<double> out = Silence(0.15);
    uint32_t state = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        double sum = 0;  // twelve uniforms: near enough to Gaussian
        for (int k = 0; k < 12; ++k) {
            // A linear congruential generator; the unsigned arithmetic wraps at 2^32 by
            // definition, so the sequence is the same on every machine.
            state = state * 1664525u + 1013904223u;
            // The low eight bits are dropped because they repeat with short periods in such a
            // generator. What remains is a value from 0 up to, but not including, 1.
            sum += (state >> 8) / double(1u << 24);
        }
        // Twelve uniforms have a mean of 6 and a variance of 1, so subtracting 6 centres the noise
        // and makes the amplitude its standard deviation. Single samples can go well beyond it.
        out[i] = amplitude * (sum - 6) * std::exp(-double(i) / kTranscriptionRate / 0.03);
    }
    return out;
}

// Hits between two tones and at the second tone's start give pitches
// wherever their noise peaks, and those die with the hit: the filter shows
// the two tones alone, on time.
TEST_F(Transcription, NoiseHitsBetweenTonesAndAtAnOnsetLeaveJustTheTones) {
    // The tones sound from 0.5 to 1.3 s and from 1.7 to 2.5 s. The first hit starts at 1.45 s in
    // the gap between them; the second starts at 1.45 + 0.15 + 0.1 = 1.7 s, together with the
    // second tone.
    const std::vector<double> signal =
        Mix({Then({Silence(0.5), HarmonicNote(0.8, MidiHz(57)), Silence(0.4),
                   HarmonicNote(0.8, MidiHz(64)), Silence(0.8)}),
             Then({Silence(1.45), NoiseHit(0.3), Silence(0.1), NoiseHit(0.3), Silence(0.6)})});
    Transcribe(Write("in.wav", signal), 2);
    std::string lines;
    for (const SoundingPitch& p : SoundingPitches())
        lines += std::to_string(p.startSeconds) + " " + std::to_string(p.endSeconds) + " " +
                 std::to_string(p.midiPitch) + " " + std::to_string(p.level) + "\n";
    std::vector<SoundingPitch> shown = SoundingPitches(kRecommendedNoteSensitivity);
    // The unfiltered lines may well hold pitches from the noise; only the filtered list has to be
    // free of them.
    ASSERT_EQ(shown.size(), 2u) << "every line:\n" << lines;
    std::sort(shown.begin(), shown.end(), [](const SoundingPitch& a, const SoundingPitch& b) {
        return a.startSeconds < b.startSeconds;
    });
    EXPECT_EQ(shown[0].midiPitch, 57) << lines;
    EXPECT_NEAR(shown[0].startSeconds, 0.5, 0.010) << lines;
    EXPECT_EQ(shown[1].midiPitch, 64) << lines;
    // The hit's noise reaches the windows first: up to 20 ms early.
    EXPECT_NEAR(shown[1].startSeconds, 1.7, 0.020) << lines;
}

// ---------------------------------------------------------------------------
// The tool as a separate process.

struct ToolResult {
    // The tool's exit code, or -1 if the command did not end by exiting; errors is all it wrote to
    // standard error.
    int exitCode;
    std::string errors;
};

// Expects the tool in the same folder as the running test program, which it finds through Linux's
// /proc.
std::string ToolPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "transcribe").string();
}

// The environment text goes in front of the command as shell assignments, so the caller has to
// quote its values, as in TMPDIR='/some/folder'.
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& folder,
                   const std::string& environment = "") {
    std::string command = environment + " '" + ToolPath() + "'";
    // Single quotes keep spaces and signs such as % from the shell. They also mean that no
    // argument or path may contain a single quote itself.
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    const std::string errors = folder + "/stderr.txt";
    // Standard error goes to one fixed file in the folder, which each run overwrites, so the
    // result has to be read before the next run starts. Standard output is discarded.
    command += " 2>'" + errors + "' >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    // std::system returns a wait status, not an exit code, so it has to be unpacked first.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST_F(Transcription, TheToolRefusesBadArgumentsAndInputsWithoutOutput) {
    // The shell answers a missing program with a non-zero code and a message, which would look
    // just like a refusal in the cases below.
    ASSERT_TRUE(std::filesystem::exists(ToolPath()));
    // A valid input, so that a case using it can fail only because of its other arguments.
    const std::string in = Write("in.wav", HarmonicNote(0.2, 220));
    const std::string out = folder_.file("out.tsv");
    const std::string missing = folder_.file("missing.wav");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"no output", {in}},
        {"three files", {in, out, out}},
        {"no worker count", {in, out, "--workers"}},
        {"three workers", {in, out, "--workers", "3"}},
        {"zero workers", {in, out, "--workers", "0"}},
        {"unknown option", {in, out, "--fast"}},
        {"no sensitivity", {in, out, "--sensitivity"}},
        {"sensitivity above 100", {in, out, "--sensitivity", "101"}},
        {"sensitivity below 0", {in, out, "--sensitivity", "-1"}},
        {"sensitivity not a number", {in, out, "--sensitivity", "70%"}},
        {"the old filter option", {in, out, "--filter", "85"}},
        {"no filter table", {in, out, "--filter-table"}},
        {"no time signature", {in, out, "--time-signature"}},
        {"time signature 5/4", {in, out, "--time-signature", "5/4"}},
        {"time signature 3/16", {in, out, "--time-signature", "3/16"}},
        {"time signature without slash", {in, out, "--time-signature", "34"}},
        {"time signature 3/4x", {in, out, "--time-signature", "3/4x"}},
        {"missing input", {missing, out}},
        {"a folder as input", {folder_.shared(), out}},
    };
    for (const Case& c : cases) {
        // Each case needs all three: a failing exit code, some message and no output. The output
        // name is shared, so a file left by one case would also fail those after it.
        const ToolResult result = RunTool(c.arguments, folder_.root());
        EXPECT_NE(result.exitCode, 0) << c.name;
        EXPECT_FALSE(result.errors.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

TEST_F(Transcription, TheToolReportsARefusedWaveWithItsMessage) {
    struct Case {
        const char* name;
        test_signals::WavLayout layout;
        UINT message;
    };
    // One above the highest rate named in the case, so the limit itself is tested and not just
    // some large value.
    test_signals::WavLayout fast;
    fast.rate = 48001;
    // Any format tag but 1 is not plain PCM; such files also carry a fact chunk. The rate is kept
    // low so that it cannot be the reason for the refusal.
    test_signals::WavLayout notPcm;
    notPcm.rate = 8000;
    notPcm.formatTag = 2;
    notPcm.fact = true;
    for (const Case& c : {Case{"rate above 48000", fast, 25004}, Case{"not PCM", notPcm, 25008}}) {
        // Both cases use the same name, so the second replaces the first one's file.
        const std::string in = folder_.file("bad.wav");
        ASSERT_TRUE(WriteFile(in, test_signals::WavFile(c.layout, std::vector<uint8_t>(100, 7))));
        const std::string out = folder_.file("out.tsv");
        const ToolResult result = RunTool({in, out}, folder_.root());
        // The expected text comes from the string table by its number, so the test follows the
        // wording when a message is changed.
        WCHAR expected[512];
        LoadStringW(nullptr, c.message, expected, 512);
        EXPECT_NE(result.exitCode, 0) << c.name;
        // The message may stand anywhere in the output, which leaves the tool free to put its name
        // or the path around it.
        EXPECT_NE(result.errors.find(Narrow(expected)), std::string::npos)
            << c.name << ": " << result.errors;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

TEST_F(Transcription, TheToolSaysAWaveIsTooLongOrCutShort) {
    // Seven hours of CD-rate mono: past the 2 GB the reader reaches.  The
    // file is sparse; only its header is ever read.
    const uint32_t sevenHours = 7u * 3600u * kTranscriptionRate * 2u;
    // The size is 7 * 3600 * 44100 * 2 = 2222640000 bytes. That still fits the header's unsigned
    // 32-bit field but is above 2^31 - 1.
    test_signals::WavLayout tooLong;
    tooLong.dataSizeField = sevenHours;
    // The RIFF size covers everything after its own field: the data plus 36 of the 44 header
    // bytes.
    tooLong.riffSizeField = int64_t(sevenHours) + 36;
    // A header promising 2 GB, 4 KB present.
    test_signals::WavLayout cutShort;
    cutShort.dataSizeField = 2000000000;
    cutShort.riffSizeField = 2000000036;
    struct Case {
        const char* name;
        test_signals::WavLayout layout;
        uint32_t dataBytes;
        uint64_t fileSize;  // 0: as written
        const char* says;
    } cases[] = {
        {"seven hours", tooLong, 100, 44ull + sevenHours, "too long: 7.0 hours"},
        {"2 GB promised, 4 KB held", cutShort, 4096, 0, "cut short"},
    };
    for (const Case& c : cases) {
        const std::string in = folder_.file("long.wav");
        ASSERT_TRUE(
            WriteFile(in, test_signals::WavFile(c.layout, std::vector<uint8_t>(c.dataBytes))));
        // Stretches the file to the length its header promises, 44 header bytes and the data. Left
        // short, it would be a second case of a file that is cut short.
        if (c.fileSize) std::filesystem::resize_file(in, c.fileSize);
        const std::string out = folder_.file("out.tsv");
        const ToolResult result = RunTool({in, out}, folder_.root());
        EXPECT_NE(result.exitCode, 0) << c.name;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << c.name << ": " << result.errors;
        // The first letter is left out so that the search finds the word with a capital or
        // without. The user should be told what is wrong with the length, not that the format is
        // unknown.
        EXPECT_EQ(result.errors.find("nsupported"), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
        // Clears the name for the next case, which writes its own file there.
        std::filesystem::remove(in);
    }
}

TEST_F(Transcription, TheToolReplacesItsOutputsTogetherOrNone) {
    const std::string in = Write("in.wav", HarmonicNote(0.25, 262));
    const std::string project = folder_.file("my.omv");
    const std::string first = folder_.file("first.tsv");
    // A first successful run creates both outputs. Their bytes are the state that the failing runs
    // below must leave alone.
    ASSERT_EQ(RunTool({in, first, "--project", project, "--workers", "1"}, folder_.root()).exitCode,
              0);
    const std::vector<uint8_t> oldProject = test_signals::ReadFile(project);
    const std::vector<uint8_t> oldNotes = test_signals::ReadFile(first);
    // Without this, the later comparisons could pass by finding two empty files equal.
    ASSERT_FALSE(oldProject.empty());

    // A folder in the way of the notes, then of the table.
    const std::string blocked = folder_.file("blocked");
    // A file cannot replace a folder, so this output fails even for a user who may write
    // everywhere.
    std::filesystem::create_directory(blocked);
    // In the first case the notes fail while the project could be written; in the second the table
    // fails while both others could. In neither may a writable output be replaced.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"the notes cannot be written", {in, blocked, "--project", project}},
        {"the table cannot be written",
         {in, first, "--project", project, "--filter-table", blocked}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--workers", "1"});
        const ToolResult result = RunTool(arguments, folder_.root());
        EXPECT_NE(result.exitCode, 0) << c.name;
        EXPECT_NE(result.errors.find("transcribe: "), std::string::npos) << c.name;
        // The system's own text for the error, so the reason has to be passed on and not just the
        // fact that writing failed.
        EXPECT_NE(result.errors.find("Is a directory"), std::string::npos) << result.errors;
        EXPECT_EQ(test_signals::ReadFile(project), oldProject) << c.name;
        EXPECT_EQ(test_signals::ReadFile(first), oldNotes) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(blocked)) << c.name;
        // Temporary files carry a '~' in their names. The whole path is searched, so the test
        // folder's own path must not contain one.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(first).parent_path()))
            EXPECT_EQ(entry.path().string().find('~'), std::string::npos) << entry.path();
    }

    // A link planted at a temporary name is removed, never written through.
    const std::string victim = folder_.file("victim.txt");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the tool starts.
    std::ofstream(victim) << "precious";
    // The temporary name is the output's name with ~new added, so the links stand exactly where
    // the tool writes before it puts the results in place.
    for (const std::string& output : {project, first})
        std::filesystem::create_symlink(victim, output + "~new");
    ASSERT_EQ(RunTool({in, first, "--project", project, "--workers", "1"}, folder_.root()).exitCode,
              0);
    EXPECT_EQ(test_signals::ReadFile(victim),
              std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    // A link renamed into place would leave the victim unharmed and still be wrong: the outputs
    // have to be files of their own.
    EXPECT_FALSE(std::filesystem::is_symlink(project));
    EXPECT_FALSE(std::filesystem::is_symlink(first));
}

TEST_F(Transcription, TheToolWritesTheSameNotesWithOneOrTwoWorkers) {
    // Four tones, so that the bars the run finds start at the first (the
    // filter hides the notes before the first bar).
    const std::string in =
        Write("four.wav", Then({Silence(0.05), HarmonicNote(0.25, 262), Silence(0.05),
                                HarmonicNote(0.25, 392), Silence(0.05), HarmonicNote(0.25, 330),
                                Silence(0.05), HarmonicNote(0.25, 262), Silence(0.05)}));
    const std::string one = folder_.file("one.tsv");
    const std::string two = folder_.file("two.tsv");
    ASSERT_EQ(RunTool({in, one, "--workers", "1"}, folder_.root()).exitCode, 0);
    // Four tones, so that the bars the run finds start at the first (the
    // filter hides the notes before the first bar).
    ASSERT_EQ(RunTool({"--workers", "2", in, two}, folder_.root()).exitCode, 0);
    const std::string text = ReadText(one);
    // Checked before the comparison, as two empty lists would be equal as well.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(ReadText(two), text);

    // The filter table holds every line with the lowest sensitivity that
    // shows it; --sensitivity keeps exactly the lines shown there, and with
    // no option the tool keeps those of the recommended setting.
    const std::string table = folder_.file("table.tsv");
    const std::string every = folder_.file("every.tsv");
    ASSERT_EQ(
        RunTool({in, every, "--sensitivity", "100", "--filter-table", table, "--workers", "1"},
                folder_.root())
            .exitCode,
        0);
    const std::string tableText = ReadText(table);
    const std::string filtered = folder_.file("filtered.tsv");
    // The ends of the range, the recommended value and one more. The largest has to come last,
    // because the final check uses the file this loop leaves behind.
    for (const int sensitivity : {0, kRecommendedNoteSensitivity, 50, 100}) {
        std::vector<std::string> arguments = {in, filtered, "--workers", "1"};
        // The recommended value is left to the tool's default, so this round also checks that the
        // default is the same constant.
        if (sensitivity != kRecommendedNoteSensitivity) {
            arguments.push_back("--sensitivity");
            arguments.push_back(std::to_string(sensitivity));
        }
        ASSERT_EQ(RunTool(arguments, folder_.root()).exitCode, 0);
        std::istringstream rows(tableText);
        std::string shown;
        std::string row;
        while (std::getline(rows, row)) {
            // The last two columns are the lowest sensitivity and the instrument. Searching from
            // the end finds them however many columns the note itself has; a row ending in 35,
            // tab, 0 gives a lowest of 35, and what precedes that tab is the line as the tool
            // writes it.
            const size_t instrumentTab = row.rfind('\t');
            const size_t tab = row.rfind('\t', instrumentTab - 1);
            const int lowest = std::stoi(row.substr(tab + 1, instrumentTab - tab - 1));
            // A negative value marks a line that no sensitivity shows, so even 100 leaves it out.
            if (lowest >= 0 && lowest <= sensitivity) shown += row.substr(0, tab) + "\n";
        }
        EXPECT_EQ(ReadText(filtered), shown) << sensitivity;
    }
    // The filtered file still holds the loop's last round, which ran at 100.
    EXPECT_EQ(ReadText(every), ReadText(filtered)) << "100 % written with the table and without";
}

// The time signature is the user's, as in the window: the project keeps it
// and the bar lines are found in it.  Each melody is accented as its metre
// would be played (the first beat of a bar louder), so that the bars found
// have the metre's length.
TEST_F(Transcription, TheToolFindsTheBarsInTheTimeSignatureItIsGivenAndKeepsIt) {
    // The option as it is typed, and what the project must then hold. Without the option 4/4 is
    // expected.
    struct Case {
        const char* option;  // nullptr: not given
        int numerator, denominator;
        double beatSeconds;  // one note per beat (per eighth in 6/8)
        int notesPerBar;
    };
    const Case cases[] = {
        {nullptr, 4, 4, 0.5, 4},
        {"3/4", 3, 4, 0.5, 3},
        {"6/8", 6, 8, 0.25, 6},
    };
    const double pitches[] = {262, 294, 330, 349, 392, 440, 494};
    for (const Case& c : cases) {
        std::vector<std::vector<double>> parts = {Silence(0.3)};
        // Eight bars of each metre. A bar lasts 2.0 s in 4/4 and 1.5 s in both 3/4 and 6/8, so
        // these two differ in their beats and not in the bar's length.
        for (int i = 0; i < 8 * c.notesPerBar; ++i) {
            const bool downbeat = i % c.notesPerBar == 0;
            // Steps of 3 through seven pitches visit them all before any repeats, so neighbours
            // always differ. A cycle of seven also does not fit bars of 3, 4 or 6 notes, which
            // leaves loudness as the only mark of the bar.
            parts.push_back(HarmonicNote(c.beatSeconds - 0.05, pitches[(i * 3) % 7],
                                         downbeat ? 0.3 : 0.1));
            // The gap completes the beat, so onsets stay exactly one beat apart and each note has
            // an attack of its own.
            parts.push_back(Silence(0.05));
        }
        parts.push_back(Silence(0.5));
        const std::string in = Write("metre.wav", Then(parts));
        const std::string out = folder_.file("metre.tsv");
        const std::string project = folder_.file("metre.omv");
        std::vector<std::string> arguments = {in, out, "--project", project, "--workers", "1"};
        if (c.option) arguments.insert(arguments.end(), {"--time-signature", c.option});
        ASSERT_EQ(RunTool(arguments, folder_.root()).exitCode, 0) << c.numerator;
        // Loads the tool's project into this process's model, which shows that the time signature
        // survives in the file and not just during the run. A return of 0 means it was read.
        ASSERT_EQ(ReadProject(test_signals::SystemPath(project).c_str(), FALSE, FALSE, FALSE), 0);
        ASSERT_GE(g_trackCount, 1u);
        const TrackRecord& track = g_tracks[0];
        EXPECT_EQ(track.timeSigNumerator, c.numerator);
        EXPECT_EQ(track.timeSigDenominator, c.denominator);
        // At least four bars leave two or more for the loop to measure.
        ASSERT_GE(track.barCount, 4u) << c.numerator;
        // A bar of the metre at the played tempo, within 5 %; the last bar
        // may run on past the notes.
        const double bar = c.beatSeconds * c.notesPerBar;
        // The first bar is skipped because its length needs a start as well as an end, the last
        // for the reason above. Eight bars give b from 1 to 6, and the margin is 0.1 s for a bar
        // of 2.0 s.
        for (uint32_t b = 1; b + 1 < track.barCount; ++b)
            EXPECT_NEAR(track.barEnd[b] - track.barEnd[b - 1], bar, 0.05 * bar)
                << c.numerator << "/" << c.denominator << " bar " << b;
    }
}

// ---------------------------------------------------------------------------
// The note list while a run builds it.

TEST_F(Transcription, ReadersUnderTheModelLockSeeWholeNotesWhileARunBuildsThem) {
    // Three voices, so that a note can hold several chord entries and the reader has more than one
    // contour to follow.
    const std::string in =
        Write("chord.wav", Mix({HarmonicNote(1.2, 262, 0.1), HarmonicNote(1.2, 330, 0.1),
                                HarmonicNote(1.2, 392, 0.1)}));
    // Tells the reader when to stop. The count of frames is not checked; it makes the reader use
    // every value it loads.
    std::atomic<bool> running{true};
    std::atomic<uint64_t> frames{0};
    std::thread reader([&] {
        // From the run's start: the model is made before it.
        while (running && !g_waveDataThreadRunning) Sleep(1);
        while (running) {
            // The lock is held for the whole walk, since the run may add or replace notes and
            // contours as soon as it is free.
            WaitForSingleObject(g_modelMutex, INFINITE);
            if (g_currentTrack >= 0) {
                const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
                for (uint32_t n = 0; n < list.count; ++n) {
                    const NoteRecord& note = list.notes[n];
                    for (uint8_t e = 0; e < note.chordCount; ++e) {
                        const NoteContour* contour = note.chord[e].contour;
                        // An entry may be seen before it has a contour, which is a valid state and
                        // not a failure.
                        if (!contour) continue;
                        // The amplitudes are indexed from the contour's own first frame, so f
                        // starts at 0. Touching every frame would expose a contour published with
                        // a length its arrays do not have yet.
                        for (int32_t f = 0; f < contour->endFrame - contour->firstFrame; ++f)
                            frames += contour->harmonics[0]->amplitude[f] > 0 ? 1 : 0;
                    }
                }
            }
            ReleaseMutex(g_modelMutex);
            // Sleeps with the mutex released, so the run gets its turn and is not held up by the
            // reader.
            Sleep(1);
        }
    });
    // Runs on the test's own thread. Its failures are EXPECTs, so control always reaches the join
    // below; leaving with the thread still joinable would end the whole program.
    Transcribe(in, 2);
    // Has to come before the join, as both of the reader's loops wait for it. Joining here also
    // ends the reader before TearDown takes the model apart.
    running = false;
    reader.join();
    EXPECT_FALSE(SoundingPitches().empty());
}

TEST_F(Transcription, TheToolKilledOutrightTakesItsWorkWithItAndTheNextRunClearsUp) {
    // Twenty seconds of sound keep the tool busy long enough to be killed in the middle of its
    // work.
    const std::string in = Write("long.wav", HarmonicNote(20.0, 220));
    // A temporary folder of the test's own, so that the counts below are not disturbed by other
    // programs or runs.
    const std::string temporary = folder_.file("tmp");
    std::filesystem::create_directories(temporary);
    const std::string out = folder_.file("out.tsv");
    const std::string project = folder_.file("out.omv");
    const test_support::KilledTool run = test_support::KillToolOnceStarted(
        ToolPath(), {in, out, "--project", project}, temporary, "transcribe.");
    // If the tool's private folder was not seen, the kill did not come in the middle of a run and
    // the other results say nothing.
    ASSERT_TRUE(run.sawFolder);
    EXPECT_EQ(run.workers, 1);
    EXPECT_TRUE(run.workersKilled) << "the work ran on after the tool was killed";
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(project));
    // A killed process cannot clean up, so its folder has to be there still. This also proves that
    // the later check for an empty folder has something to clear.
    EXPECT_EQ(test_support::EntriesStartingWith(temporary, "transcribe.").size(), 1u);

    // The next run finds the folder's owner gone and removes it.
    const std::string shortIn = Write("short.wav", HarmonicNote(0.2, 220));
    // Uses the same temporary folder through TMPDIR. Being empty afterwards means that the run
    // removed the old folder and its own.
    ASSERT_EQ(RunTool({shortIn, out}, folder_.root(), "TMPDIR='" + temporary + "'").exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "private folder of the killed run left";
}

TEST_F(Transcription, TheToolStoppedBySignalLeavesNothingBehind) {
    const std::string in = Write("long.wav", HarmonicNote(20.0, 220));
    const std::string temporary = folder_.file("tmp");
    std::filesystem::create_directories(temporary);
    const std::string out = folder_.file("out.tsv");
    // Unlike an outright kill, these three can be caught, so the tool has the chance to clean up
    // and is held to it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const test_support::StoppedTool run = test_support::StopToolOnceStarted(
            ToolPath(), {in, out}, temporary, "transcribe.", signal);
        ASSERT_TRUE(run.sawFolder);
        // The tool has to end by the signal itself and not by an exit code, so that a shell or
        // script that started it can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal);
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "private folders left";
        EXPECT_FALSE(std::filesystem::exists(out));
        // The half-written output beside the final name has to be gone as well.
        EXPECT_FALSE(std::filesystem::exists(out + "~new"));
    }
}

}  // namespace
