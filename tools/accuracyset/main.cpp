// accuracyset: makes the transcription accuracy set (scripts/accuracy).
//
//   accuracyset OUTDIR [--quick] [--soundfont FILE]...
//
// Writes mono 16-bit 44.1 kHz WAV files with their true notes and a list of
// them, OUTDIR/set.tsv (group, name, wav, truth, seconds; paths relative to
// OUTDIR).  Each truth file has one note a line: onset and offset in seconds
// and the frequency in Hz, tab-separated.
//
// Two kinds of file: synthetic signals whose notes are exact (pure sines,
// band-limited sawtooth and triangle chords, a glide, a vibrato tone, decaying
// inharmonic tones), and pieces made here from a fixed seed (among them fast
// passages of 100 to 150 ms notes, 20 s long) and rendered
// offline through libfluidsynth, dry, once with each soundfont (by default the
// two Debian General MIDI soundfonts of scripts/deps.d/midi.list).  Nothing is
// read from other packages but the soundfonts; the same build always writes
// the same files.  --quick writes the synthetic files and two short pieces.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rendered_pieces.h"

namespace {

using namespace accuracyset;

constexpr double kTwoPi = 6.283185307179586;

struct SetFile {
    std::string group;
    std::string name;
    double seconds = 0;
};

bool WriteTruth(const std::string& path, std::vector<TrueNote> notes) {
    std::sort(notes.begin(), notes.end(), [](const TrueNote& a, const TrueNote& b) {
        return a.onset < b.onset || (a.onset == b.onset && a.hz < b.hz);
    });
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    for (const TrueNote& n : notes) std::fprintf(file, "%.6f\t%.6f\t%.4f\n", n.onset, n.offset, n.hz);
    return std::fclose(file) == 0;
}

// --- synthetic signals -------------------------------------------------------

// A tone of harmonics k = 1..count with amplitude gain(k), frequency
// f0 k sqrt(1 + B k^2), below 16 kHz, with 10 ms raised-cosine ramps.
void AddTone(std::vector<float>* out, double onset, double duration, double f0,
             double (*gain)(int), int count, double inharmonicity, double decayPerSecond) {
    const size_t first = static_cast<size_t>(std::lround(onset * kRate));
    const size_t length = static_cast<size_t>(std::lround(duration * kRate));
    if (out->size() < first + length) out->resize(first + length, 0.0f);
    const size_t ramp = kRate / 100;
    for (int k = 1; k <= count; ++k) {
        const double fk = f0 * k * std::sqrt(1.0 + inharmonicity * k * k);
        if (fk > 16000.0) break;
        const double a = gain(k);
        const double step = kTwoPi * fk / kRate;
        for (size_t i = 0; i < length; ++i) {
            double env = 1.0;
            if (i < ramp) env = 0.5 - 0.5 * std::cos(M_PI * i / ramp);
            if (length - i < ramp) env = std::min(env, 0.5 - 0.5 * std::cos(M_PI * (length - i) / ramp));
            if (decayPerSecond > 0) env *= std::exp(-decayPerSecond * k * 0.5 * i / kRate);
            (*out)[first + i] += static_cast<float>(a * env * std::sin(step * i));
        }
    }
}

double PureGain(int k) { return k == 1 ? 1.0 : 0.0; }
double SawGain(int k) { return 1.0 / k; }
double TriangleGain(int k) { return (k % 2) ? 1.0 / (k * k) : 0.0; }
double StringGain(int k) { return 1.0 / (1.0 + 0.3 * k * k); }

struct Synthetic {
    std::vector<float> samples;
    std::vector<TrueNote> notes;
};

Synthetic SineScale() {
    Synthetic s;
    const int pitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
    double t = 0.5;
    for (int p : pitches) {
        AddTone(&s.samples, t, 0.45, MidiHz(p), PureGain, 1, 0, 0);
        s.notes.push_back({t, t + 0.45, MidiHz(p)});
        t += 0.5;
    }
    s.samples.resize(s.samples.size() + kRate / 2, 0.0f);
    return s;
}

Synthetic Chords(double (*gain)(int), int count) {
    Synthetic s;
    const int chords[][4] = {{48, 60, 64, 67}, {53, 60, 65, 69}, {55, 59, 62, 67}, {48, 64, 67, 72}};
    double t = 0.5;
    for (const auto& chord : chords) {
        for (int p : chord) {
            AddTone(&s.samples, t, 1.2, MidiHz(p), gain, count, 0, 0);
            s.notes.push_back({t, t + 1.2, MidiHz(p)});
        }
        t += 1.5;
    }
    s.samples.resize(s.samples.size() + kRate / 2, 0.0f);
    return s;
}

Synthetic Triad() {
    Synthetic s;
    for (int p : {60, 64, 67}) {
        AddTone(&s.samples, 0.5, 1.5, MidiHz(p), PureGain, 1, 0, 0);
        s.notes.push_back({0.5, 2.0, MidiHz(p)});
    }
    s.samples.resize(s.samples.size() + kRate / 2, 0.0f);
    return s;
}

// Frequency-modulated tones, harmonics 1..8 of 1/k; the truth of a glide is
// the start pitch up to the glide's middle and the end pitch after it.
Synthetic Modulated(bool glide) {
    Synthetic s;
    const size_t total = static_cast<size_t>(kRate * (glide ? 7.0 : 8.0));
    s.samples.assign(total, 0.0f);
    struct Span { double onset, duration, from, to; };
    std::vector<Span> spans;
    if (glide)
        spans = {{0.5, 2.0, 57, 64}, {3.0, 2.0, 67, 60}, {5.5, 1.0, 62, 62}};
    else
        spans = {{0.5, 2.0, 69, 69}, {3.0, 2.0, 64, 64}, {5.5, 2.0, 52, 52}};
    for (const Span& span : spans) {
        const size_t first = static_cast<size_t>(span.onset * kRate);
        const size_t length = static_cast<size_t>(span.duration * kRate);
        const size_t ramp = kRate / 100;
        std::vector<double> phase(9, 0.0);
        for (size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double pitch = span.from;
            if (glide && span.from != span.to) {
                // Held, a 0.6 s glide in the middle, held.
                const double u = std::clamp((t - 0.7) / 0.6, 0.0, 1.0);
                pitch = span.from + (span.to - span.from) * u;
            } else if (!glide) {
                pitch += 0.35 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t / 0.3);
            }
            double env = 1.0;
            if (i < ramp) env = 0.5 - 0.5 * std::cos(M_PI * i / ramp);
            if (length - i < ramp) env = std::min(env, 0.5 - 0.5 * std::cos(M_PI * (length - i) / ramp));
            double value = 0;
            for (int k = 1; k <= 8; ++k) {
                phase[k] += kTwoPi * MidiHz(pitch) * k / kRate;
                value += std::sin(phase[k]) / k;
            }
            s.samples[first + i] += static_cast<float>(env * value);
        }
        if (span.from == span.to) {
            s.notes.push_back({span.onset, span.onset + span.duration, MidiHz(span.from)});
        } else {
            const double middle = span.onset + 1.0;
            s.notes.push_back({span.onset, middle, MidiHz(span.from)});
            s.notes.push_back({middle, span.onset + span.duration, MidiHz(span.to)});
        }
    }
    return s;
}

Synthetic Inharmonic() {
    Synthetic s;
    const int pitches[] = {48, 55, 60, 64, 67, 72, 76, 79, 84, 79, 72, 67};
    double t = 0.5;
    for (int p : pitches) {
        AddTone(&s.samples, t, 0.9, MidiHz(p), StringGain, 24, 0.0004, 3.0);
        s.notes.push_back({t, t + 0.9, MidiHz(p)});
        t += 1.0;
    }
    s.samples.resize(s.samples.size() + kRate / 2, 0.0f);
    return s;
}

int Usage() {
    std::fprintf(stderr, "usage: accuracyset OUTDIR [--quick] [--soundfont FILE]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    bool quick = false;
    std::vector<std::string> soundfonts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--soundfont") == 0) {
            if (i + 1 >= argc) return Usage();
            soundfonts.push_back(argv[++i]);
        } else if (argv[i][0] == '-') {
            return Usage();
        } else if (outDir.empty()) {
            outDir = argv[i];
        } else {
            return Usage();
        }
    }
    if (outDir.empty()) return Usage();
    if (soundfonts.empty())
        soundfonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) {
        std::fprintf(stderr, "accuracyset: %s: %s\n", outDir.c_str(), error.message().c_str());
        return 1;
    }

    std::vector<SetFile> files;
    auto store = [&](const std::string& group, const std::string& name,
                     const std::vector<float>& samples, const std::vector<TrueNote>& notes) {
        if (!WriteMonoWave(outDir + "/" + name + ".wav", samples) ||
            !WriteTruth(outDir + "/" + name + ".truth.tsv", notes)) {
            std::fprintf(stderr, "accuracyset: %s: cannot be written\n", name.c_str());
            return false;
        }
        files.push_back({group, name, static_cast<double>(samples.size()) / kRate});
        return true;
    };

    const std::vector<std::pair<std::string, Synthetic>> synthetic = {
        {"sine_scale", SineScale()},
        {"sine_triad", Triad()},
        {"saw_chords", Chords(SawGain, 40)},
        {"triangle_chords", Chords(TriangleGain, 40)},
        {"glide", Modulated(true)},
        {"vibrato", Modulated(false)},
        {"inharmonic", Inharmonic()},
    };
    for (const auto& [name, s] : synthetic)
        if (!store("synthetic", name, s.samples, s.notes)) return 1;

    struct Kind {
        const char* name;
        const char* group;
    };
    const std::vector<Kind> kinds = {
        {"piano", "melody"},       {"flute", "melody"},           {"violin", "melody"},
        {"trumpet", "melody"},     {"piano2", "two-voice piano"}, {"chords", "chords and bass"},
        {"strings", "strings"},    {"ensemble", "ensemble"},      {"drums", "drums and piano"},
        {"fast", "fast passages"},
    };
    const double seconds = quick ? 10.0 : 38.0;
    // The fast passages hold some 100 notes in 20 s.
    const double fastSeconds = quick ? 10.0 : 20.0;
    for (size_t f = 0; f < soundfonts.size(); ++f) {
        SequenceRenderer renderer;
        if (!renderer.Load(soundfonts[f])) {
            std::fprintf(stderr, "accuracyset: cannot load soundfont %s\n", soundfonts[f].c_str());
            return 1;
        }
        const std::string font = std::filesystem::path(soundfonts[f]).stem().string();
        for (size_t k = 0; k < kinds.size(); ++k) {
            const std::string kind = kinds[k].name;
            if (quick && kind != "piano" && kind != "chords") continue;
            // One piece per kind, the same in every soundfont.
            const Piece piece = PieceFor(kind, 1000 + k, kind == "fast" ? fastSeconds : seconds);
            std::vector<float> samples;
            if (!renderer.Render(piece, &samples)) {
                std::fprintf(stderr, "accuracyset: %s: a program is missing from %s\n",
                             kind.c_str(), soundfonts[f].c_str());
                return 1;
            }
            if (!store(kinds[k].group, kind + "_" + font, samples, piece.notes)) return 1;
        }
    }

    std::FILE* list = std::fopen((outDir + "/set.tsv").c_str(), "w");
    if (!list) return 1;
    double total = 0;
    for (const SetFile& f : files) {
        std::fprintf(list, "%s\t%s\t%s.wav\t%s.truth.tsv\t%.3f\n", f.group.c_str(), f.name.c_str(),
                     f.name.c_str(), f.name.c_str(), f.seconds);
        total += f.seconds;
    }
    if (std::fclose(list) != 0) return 1;
    std::printf("%zu files, %.1f s of audio in %s\n", files.size(), total, outDir.c_str());
    return 0;
}
