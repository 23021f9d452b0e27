// The accuracy set's rendered pieces: made from a fixed seed and rendered
// offline through libfluidsynth, dry.  Shared by the set's tool and the
// whole-run benchmark, which times the engine on one of them.
#pragma once

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace accuracyset {

// Builds note sequences from a seed, renders them through libfluidsynth and stores the result as
// mono WAV files. One generator supplies the random choices of a piece in a fixed order, so
// inserting, dropping or moving a draw changes everything drawn after it. Adding a note records
// both the key events for the synthesiser and, on pitched channels, the true note, which keeps
// sound and truth in step. A renderer loads one soundfont and can then render many pieces into
// float samples. The WAV writer scales those samples by their own peak.
constexpr uint32_t kRate = 44100;

struct TrueNote {
    double onset;
    double offset;
    double hz;
    int program = 0;  // General MIDI, 1..128, of the channel that played it; 0: synthetic
};

// Equal temperament with pitch 69 at 440 Hz; fractions are allowed, so vibrato and glides can pass
// 69.35. Pitch 60 gives 440 * 2^(-9/12), about 261.63 Hz.
inline double MidiHz(double pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

// A small generator of its own, so that the pieces do not depend on the
// standard library's distributions.
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 31 bits of the state: with a modulus of 2^64 the low bits of such a
        // generator repeat after short periods.
        return static_cast<uint32_t>(state_ >> 33);
    }
    // Gives 0 to n - 1; n must be above 0.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    // Both ends are included: Between(-3, 3) is -3 + Below(7).
    int Between(int low, int high) { return low + Below(high - low + 1); }

private:
    uint64_t state_;
};

// --- rendered pieces ---------------------------------------------------------

struct Event {
    double time;
    int channel;
    int pitch;
    int velocity;  // 0: off
};

struct Piece {
    std::vector<int> programs;  // per channel (channel 9: drums, program ignored)
    std::vector<Event> events;
    std::vector<TrueNote> notes;  // pitched channels only
    // End of the latest note, in seconds; Render sizes its buffers from it.
    double seconds = 0;

    void Add(int channel, int pitch, double onset, double duration, int velocity) {
        // The synthesiser sounds a key struck twice at once on one channel as
        // one note, so the truth holds it once.
        bool twice = false;
        // Onsets are compared exactly, so a repeat is found only if both were computed alike. In
        // "chords" this happens when the soprano takes the third: with tonic 60 and root 0, tenor
        // + 12 and soprano are both 64.
        for (const Event& e : events)
            twice = twice ||
                    (e.velocity > 0 && e.channel == channel && e.pitch == pitch && e.time == onset);
        events.push_back({onset, channel, pitch, velocity});
        events.push_back({onset + duration, channel, pitch, 0});
        const int program = channel < static_cast<int>(programs.size()) ? programs[channel] : 0;
        if (channel != 9 && !twice)
            notes.push_back({onset, onset + duration, MidiHz(pitch), program});
        seconds = std::max(seconds, onset + duration);
    }
};

inline constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};

// A pitch of the major scale on `tonic` at scale degree `degree` (any integer).
inline int Degree(int tonic, int degree) {
    // Rounds the octave down for negative degrees too, which keeps the table index within 0 to 6.
    // Degree -1 gives octave -1 and index 6, so on tonic 60 it is 60 - 12 + 11 = 59; plain
    // division would give octave 0 and index -1.
    const int octave = (degree >= 0 ? degree : degree - 6) / 7;
    return tonic + 12 * octave + kMajor[degree - 7 * octave];
}

// A stepwise melody from a scale degree walk over `beats` beats.
inline void AddMelody(Piece* piece, Dice* dice, int channel, int tonic, int low, int high,
                      double start, double beat, int beats, double legato) {
    // Lengths in steps of half a `beat`, the unit `beats` is counted in as well; repeated entries
    // are drawn more often.
    static const int kLengths[] = {1, 1, 2, 2, 2, 3, 4};
    int degree = 0;
    int at = 0;
    while (at < beats) {
        int length = kLengths[dice->Below(7)];
        // Cuts the last note so that the melody ends within `beats`.
        length = std::min(length, beats - at);
        int step = dice->Between(-3, 3);
        int next = degree + step;
        // A step out of the range is mirrored to the other side; if that is outside too, the walk
        // goes back to the tonic.
        if (Degree(tonic, next) < low || Degree(tonic, next) > high) next = degree - step;
        if (Degree(tonic, next) < low || Degree(tonic, next) > high) next = 0;
        degree = next;
        // The draw comes before the test of `at`, so a number is used up even at the start, where
        // no rest is allowed. The degree has already moved, so the walk goes on silently through a
        // rest.
        if (dice->Below(10) == 0 && at > 0) {
            at += 1;  // a rest
            continue;
        }
        // `legato` shortens only the sound, not the grid: with beat 0.5, length 2 and legato 0.9
        // the note sounds 0.45 s and the next step starts 0.5 s later.
        piece->Add(channel, Degree(tonic, degree), start + at * beat * 0.5,
                   length * beat * 0.5 * legato, dice->Between(70, 110));
        at += length;
    }
}

// Four-part chords of a progression, one every `span` beats.
struct ChordStep {
    int bass, tenor, alto, soprano;
};

inline std::vector<ChordStep> Progression(Dice* dice, int tonic, int count) {
    static const int kRoots[] = {0, 5, 3, 4, 1, 5, 3, 4};
    std::vector<ChordStep> steps;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        // Every fourth chord starts from root 0 without using a draw.
        int root = (i % 4 == 0) ? 0 : kRoots[dice->Below(8)];
        // Moves a repeated root three degrees on, so neighbouring chords differ: 5 becomes (5 + 3)
        // % 7 = 1. As `previous` starts at 0, the first root moves as well, from 0 to 3.
        if (root == previous) root = (root + 3) % 7;
        previous = root;
        // For tonic 60 and root 0 the parts are 36, 52, 55 and 60 or 64. Callers shift them by
        // octaves to suit their instruments.
        const int bass = Degree(tonic - 24, root);
        const int third = Degree(tonic - 12, root + 2);
        const int fifth = Degree(tonic - 12, root + 4);
        const int top = Degree(tonic, root + (dice->Below(2) ? 0 : 2));
        steps.push_back({bass, third, fifth, top});
    }
    return steps;
}

// One piece of `kind`: piano, flute, violin, trumpet (melodies), piano2,
// fast, chords, strings, ensemble, drums (a piano melody and chords over a
// kit) or band (the ensemble over the same kit, not in the set: the
// benchmark's real music).
inline Piece PieceFor(const std::string& kind, uint64_t seed, double seconds) {
    Dice dice(seed);
    Piece piece;
    // Between 0.5 and 0.625 s. Tempo and tonic are drawn before the kinds branch.
    const double beat = 60.0 / dice.Between(96, 120);
    const int tonic = 60 + dice.Between(-5, 6);
    const double lead = 0.5;
    // Leaves out the 0.5 s lead and a second at the end, then rounds down: 10 s at beat 0.5 gives
    // 17 beats.
    const int beats = static_cast<int>((seconds - 1.5) / beat);
    const int halfBeats = 2 * beats;
    if (kind == "piano" || kind == "flute" || kind == "violin" || kind == "trumpet") {
        const int program = kind == "piano" ? 1 : kind == "flute" ? 74 : kind == "violin" ? 41 : 57;
        piece.programs = {program};
        const int octave = kind == "flute" ? 12 : 0;
        const int low = kind == "trumpet" ? 55 : kind == "violin" ? 57 : 50;
        AddMelody(&piece, &dice, 0, tonic + octave, low + octave, 84 + octave, lead, beat,
                  halfBeats, kind == "piano" ? 0.95 : 0.9);
    } else if (kind == "piano2") {
        piece.programs = {1, 1};
        AddMelody(&piece, &dice, 0, tonic + 12, 67, 91, lead, beat, halfBeats, 0.9);
        // Twice the beat with half the count: the lower voice moves at half speed yet fills the
        // same time as the upper one.
        AddMelody(&piece, &dice, 1, tonic - 12, 40, 59, lead, beat * 2, beats, 0.95);
    } else if (kind == "fast") {
        // Runs of short notes, 100 to 150 ms each, piano and flute by turns:
        // no note repeats the one before it, so every onset is a new pitch.
        piece.programs = {1, 74};
        double at = lead;
        int degree = 0;
        for (int run = 0; at < seconds - 1.5; ++run) {
            const int channel = run % 2;
            const int octave = channel == 1 ? 12 : 0;
            const int notes = dice.Between(6, 12);
            // The time is tested for each note as well, because a run can reach the limit before
            // its notes are used up.
            for (int i = 0; i < notes && at < seconds - 1.5; ++i) {
                const double length = dice.Between(100, 150) / 1000.0;
                // The step is one or two degrees, never zero; the walk carries on from one run to
                // the next.
                int next = degree + (dice.Below(2) ? 1 : -1) * dice.Between(1, 2);
                if (Degree(tonic, next) < 55 || Degree(tonic, next) > 84)
                    next = degree - (next - degree);
                degree = next;
                piece.Add(channel, Degree(tonic, degree) + octave, at, length,
                          dice.Between(80, 110));
                // A gap of 5 to 40 ms lets each key go up before the next goes down.
                at += length + dice.Between(5, 40) / 1000.0;
            }
            at += 0.3;
        }
    } else if (kind == "chords" || kind == "strings" || kind == "ensemble" || kind == "drums" ||
               kind == "band") {
        const int span = kind == "strings" ? 2 : 4;
        // Beats left over after the last whole span get no chord: 17 beats at span 4 make 4
        // chords.
        const auto steps = Progression(&dice, tonic, beats / span);
        // The position in each list is the channel number, so the lists must agree with the
        // channels in the Add calls below.
        if (kind == "strings")
            piece.programs = {41, 41, 42, 43};
        else if (kind == "chords")
            piece.programs = {1, 33};
        else if (kind == "ensemble" || kind == "band")
            piece.programs = {74, 72, 1, 33};
        else
            piece.programs = {1, 1};
        for (size_t i = 0; i < steps.size(); ++i) {
            const double at = lead + i * span * beat;
            const double length = span * beat * 0.95;
            const ChordStep& c = steps[i];
            const int velocity = dice.Between(70, 100);
            if (kind == "strings") {
                piece.Add(0, c.soprano + 12, at, length, velocity);
                piece.Add(1, c.alto + 12, at, length, velocity);
                piece.Add(2, c.tenor + 12, at, length, velocity);
                piece.Add(3, c.bass + 12, at, length, velocity);
            } else if (kind == "chords") {
                piece.Add(0, c.tenor + 12, at, length, velocity);
                piece.Add(0, c.alto + 12, at, length, velocity);
                piece.Add(0, c.soprano, at, length, velocity);
                // Root, then the note 7 semitones above, each filling two beats of the chord; this
                // relies on a span of 4.
                piece.Add(1, c.bass, at, beat * 1.9, velocity + 10);
                piece.Add(1, c.bass + 7, at + 2 * beat, beat * 1.9, velocity + 10);
            } else if (kind == "ensemble" || kind == "band") {
                piece.Add(2, c.tenor + 12, at, length, velocity - 10);
                piece.Add(2, c.alto + 12, at, length, velocity - 10);
                piece.Add(3, c.bass, at, length, velocity);
                piece.Add(1, c.soprano, at, length, velocity - 10);
            } else {
                piece.Add(1, c.tenor + 12, at, length, velocity - 15);
                piece.Add(1, c.alto + 12, at, length, velocity - 15);
                piece.Add(1, c.bass + 12, at, length, velocity - 15);
            }
        }
        if (kind == "ensemble" || kind == "band")
            AddMelody(&piece, &dice, 0, tonic + 12, 72, 96, lead, beat, halfBeats, 0.9);
        if (kind == "drums")
            AddMelody(&piece, &dice, 0, tonic + 12, 67, 91, lead, beat, halfBeats, 0.9);
        // The kit draws no numbers, so "band" has the same pitched notes as "ensemble" for the
        // same seed and length.
        if (kind == "drums" || kind == "band") {
            for (int b = 0; b < beats; ++b) {
                const double at = lead + b * beat;
                piece.Add(9, b % 2 ? 38 : 36, at, 0.1, 100);
                piece.Add(9, 42, at, 0.05, 70);
                piece.Add(9, 42, at + beat / 2, 0.05, 60);
            }
        }
    }
    return piece;
}

// Load must succeed before Render is called, and is meant to be called once per object. The object
// owns its synthesiser and settings through raw pointers, so it must not be copied.
class SequenceRenderer {
public:
    ~SequenceRenderer() {
        // The synthesiser goes first because it uses the settings. The null tests cover a Load
        // that stopped halfway.
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }
    bool Load(const std::string& soundfont) {
        // A null handler silences these levels for the whole process; errors are still reported.
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        settings_ = new_fluid_settings();
        if (!settings_) return false;
        // The settings come before new_fluid_synth, which reads them as it builds the synthesiser.
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        // Dry, as the timbre references: the truth is the notes, not a room.
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setint(settings_, "synth.polyphony", 256);
        synth_ = new_fluid_synth(settings_);
        if (!synth_) return false;
        font_ = fluid_synth_sfload(synth_, soundfont.c_str(), 1);
        return font_ != FLUID_FAILED;
    }
    // Takes the piece by value because it sorts the events. Returns false if the soundfont lacks
    // one of the programs.
    bool Render(Piece piece, std::vector<float>* mono) {
        // Clears sounding notes and channel state left by the previous piece; it has to precede
        // the program choice, which it would undo.
        fluid_synth_system_reset(synth_);
        for (size_t c = 0; c < piece.programs.size(); ++c)
            if (fluid_synth_program_select(synth_, static_cast<int>(c), font_, 0,
                                           piece.programs[c] - 1) != FLUID_OK)
                return false;
        // Bank 128 holds the drum kits. The result does not decide success, so a piece without
        // drums renders from a font that has no kit.
        fluid_synth_program_select(synth_, 9, font_, 128, 0);
        // At equal times velocity 0 sorts first, so a key released and struck at the same moment
        // is released before it sounds again; the other order would cut off the new note.
        std::stable_sort(
            piece.events.begin(), piece.events.end(), [](const Event& a, const Event& b) {
                return a.time < b.time || (a.time == b.time && a.velocity < b.velocity);
            });
        // The extra 1.5 s leaves room for the last notes to die away.
        const size_t total = static_cast<size_t>((piece.seconds + 1.5) * kRate);
        std::vector<float> left(total, 0.0f), right(total, 0.0f);
        size_t at = 0;
        // Renders from `at`, which persists between calls, up to `to`, in blocks of at most 64
        // samples. An event at 0.5 s is sample 22050: 344 full blocks and one of 34.
        auto renderTo = [&](size_t to) {
            while (at < to) {
                const int length = static_cast<int>(std::min<size_t>(to - at, 64));
                fluid_synth_write_float(synth_, length, left.data() + at, 0, 1, right.data() + at,
                                        0, 1);
                at += length;
            }
        };
        for (const Event& e : piece.events) {
            // The limit to `total` keeps writes inside the buffers.
            renderTo(std::min(total, static_cast<size_t>(std::lround(e.time * kRate))));
            if (e.velocity > 0)
                fluid_synth_noteon(synth_, e.channel, e.pitch, e.velocity);
            else
                fluid_synth_noteoff(synth_, e.channel, e.pitch);
        }
        renderTo(total);
        mono->resize(total);
        for (size_t i = 0; i < total; ++i) (*mono)[i] = 0.5f * (left[i] + right[i]);
        return true;
    }

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int font_ = -1;
};

// A mono 16-bit WAV at kRate; false, leaving no file, when it cannot be written.
inline bool WriteMonoWave(const std::string& path, const std::vector<float>& samples) {
    // Half full scale at the peak, as the reference notes are made.
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    // Silent or empty input would divide by zero, so it gets scale 0. Otherwise the peak lands
    // near 16384, well inside the 16-bit range.
    const double scale = peak > 0 ? 0.5 * 32767.0 / peak : 0.0;
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(samples[i] * scale));
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    std::ofstream out(path, std::ios::binary);
    // Header numbers go out lowest byte first, as RIFF requires, whatever the machine's own order.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [&](uint32_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples.
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    // Format 1 is uncompressed PCM; the next 1 is the channel count.
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    // Samples are copied as they lie in memory, so this relies on a little-endian machine.
    out.write(reinterpret_cast<const char*>(pcm.data()), dataBytes);
    // Closing flushes the buffer, so the test below also catches a write that fails only then,
    // such as on a full disk.
    out.close();
    if (!out) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace accuracyset
