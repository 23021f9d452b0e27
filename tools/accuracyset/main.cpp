// accuracyset: makes the transcription accuracy set (scripts/accuracy).
//
//   accuracyset OUTDIR [--quick] [--soundfont FILE]...
//
// Writes mono 16-bit 44.1 kHz WAV files with their true notes and a list of
// them, OUTDIR/set.tsv (group, name, wav, truth, seconds; paths relative to
// OUTDIR).  Each truth file has one note a line: onset and offset in seconds,
// the frequency in Hz and the General MIDI program that played it (0 for the
// synthetic signals), tab-separated.
//
// Two kinds of file: synthetic signals whose notes are exact (pure sines,
// band-limited sawtooth and triangle chords, a glide, a vibrato tone, decaying
// inharmonic tones), and pieces made here from a fixed seed (among them fast
// passages of 100 to 150 ms notes, 20 s long) and rendered
// offline through libfluidsynth, dry, once with each soundfont (by default the
// two Debian General MIDI soundfonts of scripts/deps.d/midi.list).  Nothing is
// read from other packages but the soundfonts; the same build always writes
// the same files.  --quick writes the synthetic files and two short pieces.
//
// --score makes the score set instead (scripts/score-accuracy): short pieces
// written as bars of a metre (2/4, 3/4, 4/4, 6/8), some with a pickup,
// played legato or detached by one instrument, two hands of a piano or two
// instruments, rendered in the same way.  Each truth file holds the written
// music: "time N D", "tempo QUARTERS-PER-MINUTE", "pickup QUARTERS",
// "staves COUNT..." (the staff counts a musician accepts) and one line per
// note, "note ONSET VALUE MIDI STAFF PLAYED", onset, written value and
// sounding length in quarter notes from the first downbeat, the staff
// counted over the score from 1.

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
    for (const TrueNote& n : notes)
        std::fprintf(file, "%.6f\t%.6f\t%.4f\t%d\n", n.onset, n.offset, n.hz, n.program);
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

// --- pieces with a notated truth (the score set) ------------------------------

// One written note: where it starts and how long it is written, in quarter
// notes from the first downbeat (a pickup's notes are before 0), and the
// staff a musician puts it on, counted over the whole score from 1.
struct WrittenNote {
    double onsetQuarters;
    double valueQuarters;
    int pitch;
    int staff;
    double playedQuarters;  // how long it sounds: detached notes less than written
};

struct ScorePiece {
    Piece piece;
    int numerator = 4;
    int denominator = 4;
    double quartersPerMinute = 100;
    double pickupQuarters = 0;
    std::vector<int> staves;  // the staff counts a musician accepts
    std::vector<WrittenNote> written;
};

// Rhythms of one bar in eighths, per metre, from plain to busy.
const std::vector<std::vector<int>>& BarRhythms(int numerator, int denominator) {
    static const std::vector<std::vector<int>> kTwoFour = {
        {2, 2}, {4}, {1, 1, 2}, {3, 1}, {2, 1, 1}};
    static const std::vector<std::vector<int>> kThreeFour = {{2, 2, 2}, {4, 2},       {2, 4},
                                                             {6},       {2, 1, 1, 2}, {3, 1, 2}};
    static const std::vector<std::vector<int>> kFourFour = {
        {2, 2, 2, 2}, {4, 4}, {4, 2, 2}, {2, 2, 4}, {8}, {3, 1, 2, 2}, {6, 2}, {2, 1, 1, 4}};
    static const std::vector<std::vector<int>> kSixEight = {{3, 3}, {2, 1, 3},    {3, 2, 1},
                                                            {6},    {1, 1, 1, 3}, {2, 1, 2, 1}};
    if (denominator == 8) return kSixEight;
    return numerator == 2 ? kTwoFour : numerator == 3 ? kThreeFour : kFourFour;
}

// A melody of `bars` bars (plus a pickup of `pickupEighths`) as written
// notes and rests: (start, value) in eighths from the first downbeat, pitch
// 0 for a rest.  A stepwise walk of the major scale inside [low, high].
struct WrittenEvent {
    int startEighths;
    int eighths;
    int pitch;
};

std::vector<WrittenEvent> WriteMelody(Dice* dice, int numerator, int denominator, int bars,
                                      int pickupEighths, int tonic, int low, int high) {
    const auto& rhythms = BarRhythms(numerator, denominator);
    const int barEighths = numerator * 8 / denominator;
    std::vector<std::vector<int>> plan;
    if (pickupEighths > 0) plan.push_back({pickupEighths});
    for (int b = 0; b < bars; ++b)
        plan.push_back(b + 1 == bars ? std::vector<int>{barEighths}
                                     : rhythms[dice->Below(static_cast<int>(rhythms.size()))]);
    std::vector<WrittenEvent> events;
    int degree = 0;
    while (Degree(tonic, degree) < low) degree += 7;
    int at = -pickupEighths;
    for (size_t b = 0; b < plan.size(); ++b) {
        for (size_t i = 0; i < plan[b].size(); ++i) {
            const int length = plan[b][i];
            int step = dice->Between(-2, 2);
            if (step == 0) step = 1;
            int next = degree + step;
            if (Degree(tonic, next) < low || Degree(tonic, next) > high) next = degree - step;
            degree = next;
            // A rest now and then, never first nor last.
            const bool rest = !events.empty() && b + 1 < plan.size() && dice->Below(12) == 0;
            events.push_back({at, length, rest ? 0 : Degree(tonic, degree)});
            at += length;
        }
    }
    return events;
}

// The accompaniment of a two-hand piece: the chord root in the bass, one
// note per beat group of the bar (a half bar, or the whole bar in 3/4).
std::vector<WrittenEvent> WriteBass(Dice* dice, int numerator, int denominator, int bars,
                                    int tonic) {
    const int barEighths = numerator * 8 / denominator;
    const int pieceEighths = numerator == 3 && denominator == 4 ? barEighths : barEighths / 2;
    static const int kRoots[] = {0, 3, 4, 5, 1, 4};
    std::vector<WrittenEvent> events;
    for (int b = 0; b < bars; ++b) {
        const int root = b == 0 || b + 1 == bars ? 0 : kRoots[dice->Below(6)];
        for (int at = 0; at < barEighths; at += pieceEighths) {
            const int pitch = Degree(tonic - 24, at == 0 ? root : root + 4);
            events.push_back({b * barEighths + at, pieceEighths, pitch});
        }
    }
    return events;
}

// Plays written events on a channel, the piece starting `lead` seconds in
// at eighth `firstEighths`: legato holds each note to the next onset (all
// but 10 ms), detached plays three quarters of its value; the first beat of
// a bar a little louder, as players do.
void PlayWritten(ScorePiece* score, Dice* dice, int channel, int staff,
                 const std::vector<WrittenEvent>& events, double lead, int firstEighths,
                 bool legato, int loud, int soft) {
    const double eighth = 30.0 / score->quartersPerMinute;
    const int barEighths = score->numerator * 8 / score->denominator;
    for (const WrittenEvent& e : events) {
        if (e.pitch == 0) continue;
        const double onset = lead + (e.startEighths - firstEighths) * eighth;
        const double value = e.eighths * eighth;
        const double sounding = legato ? value - 0.01 : value * 0.75;
        const bool downbeat = ((e.startEighths % barEighths) + barEighths) % barEighths == 0;
        score->piece.Add(channel, e.pitch, onset, sounding,
                         (downbeat ? loud : soft) + dice->Between(-6, 6));
        score->written.push_back(
            {e.startEighths / 2.0, e.eighths / 2.0, e.pitch, staff, sounding / (2 * eighth)});
    }
}

struct ScoreKind {
    const char* name;
    const char* group;
    std::vector<int> programs;  // one per instrument; two entries of 1 for two hands
    bool legato;
    int numerator;
    int denominator;
    bool pickup;
};

const std::vector<ScoreKind>& ScoreKinds() {
    static const std::vector<ScoreKind> kinds = {
        {"piano_34_pickup", "melody, decaying", {1}, true, 3, 4, true},
        {"piano_68", "melody, decaying", {1}, false, 6, 8, false},
        {"guitar_24_pickup", "melody, decaying", {25}, false, 2, 4, true},
        {"guitar_44", "melody, decaying", {25}, true, 4, 4, false},
        {"flute_68_pickup", "melody, held", {74}, true, 6, 8, true},
        {"flute_34", "melody, held", {74}, false, 3, 4, false},
        {"violin_44_pickup", "melody, held", {41}, true, 4, 4, true},
        {"violin_24", "melody, held", {41}, true, 2, 4, false},
        {"hands_34_pickup", "two-hand piano", {1, 1}, true, 3, 4, true},
        {"hands_44", "two-hand piano", {1, 1}, true, 4, 4, false},
        {"duet_44", "duet", {41, 43}, true, 4, 4, false},
    };
    return kinds;
}

ScorePiece ScorePieceFor(const ScoreKind& kind, uint64_t seed, int bars) {
    Dice dice(seed);
    ScorePiece score;
    score.numerator = kind.numerator;
    score.denominator = kind.denominator;
    score.quartersPerMinute =
        kind.denominator == 8 ? 1.5 * dice.Between(56, 76) : dice.Between(84, 120);
    const int pickupEighths = !kind.pickup ? 0 : kind.denominator == 8 ? 1 : 2;
    score.pickupQuarters = pickupEighths / 2.0;
    const int tonic = 60 + dice.Between(-3, 5);
    const double lead = 0.5;
    score.piece.programs = kind.programs;
    const int program = kind.programs[0];
    const int first = -pickupEighths;
    if (kind.programs.size() == 1) {
        // A piano may be printed on a grand staff with the left hand empty.
        score.staves = program == 1 ? std::vector<int>{1, 2} : std::vector<int>{1};
        const int low = program == 74 ? 72 : program == 41 ? 67 : program == 25 ? 52 : 62;
        const int high = low + 19;
        const int shift = program == 74 ? 12 : program == 25 ? -12 : 0;
        PlayWritten(&score, &dice, 0, 1,
                    WriteMelody(&dice, kind.numerator, kind.denominator, bars, pickupEighths,
                                tonic + shift, low, high),
                    lead, first, kind.legato, 100, 82);
    } else {
        // Two hands of a piano, or two instruments: two staves either way.
        score.staves = {2};
        const auto melody = WriteMelody(&dice, kind.numerator, kind.denominator, bars,
                                        pickupEighths, tonic + 12, 67, 86);
        auto bass = WriteBass(&dice, kind.numerator, kind.denominator, bars, tonic);
        // The lower string an octave above the piano's bass.
        if (program == 41)
            for (WrittenEvent& e : bass) e.pitch += 12;
        PlayWritten(&score, &dice, 0, 1, melody, lead, first, kind.legato, 100, 82);
        PlayWritten(&score, &dice, 1, 2, bass, lead, first, kind.legato, 90, 74);
    }
    return score;
}

bool WriteScoreTruth(const std::string& path, const ScorePiece& score) {
    std::vector<WrittenNote> notes = score.written;
    std::sort(notes.begin(), notes.end(), [](const WrittenNote& a, const WrittenNote& b) {
        return a.onsetQuarters < b.onsetQuarters ||
               (a.onsetQuarters == b.onsetQuarters && a.pitch < b.pitch);
    });
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "time\t%d\t%d\n", score.numerator, score.denominator);
    std::fprintf(file, "tempo\t%.3f\n", score.quartersPerMinute);
    std::fprintf(file, "pickup\t%.3f\n", score.pickupQuarters);
    std::fprintf(file, "staves");
    for (int count : score.staves) std::fprintf(file, "\t%d", count);
    std::fprintf(file, "\n");
    for (const WrittenNote& n : notes)
        std::fprintf(file, "note\t%.4f\t%.4f\t%d\t%d\t%.4f\n", n.onsetQuarters, n.valueQuarters,
                     n.pitch, n.staff, n.playedQuarters);
    return std::fclose(file) == 0;
}

int Usage() {
    std::fprintf(stderr, "usage: accuracyset OUTDIR [--quick] [--score] [--soundfont FILE]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    bool quick = false;
    bool scoreSet = false;
    std::vector<std::string> soundfonts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--score") == 0) {
            scoreSet = true;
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

    if (scoreSet) {
        // Eight bars each (four with --quick), every kind in every soundfont.
        for (const std::string& soundfont : soundfonts) {
            SequenceRenderer renderer;
            if (!renderer.Load(soundfont)) {
                std::fprintf(stderr, "accuracyset: cannot load soundfont %s\n", soundfont.c_str());
                return 1;
            }
            const std::string font = std::filesystem::path(soundfont).stem().string();
            const auto& kinds = ScoreKinds();
            for (size_t k = 0; k < kinds.size(); ++k) {
                const ScorePiece score = ScorePieceFor(kinds[k], 2000 + k, quick ? 4 : 8);
                std::vector<float> samples;
                const std::string name = std::string(kinds[k].name) + "_" + font;
                if (!renderer.Render(score.piece, &samples)) {
                    std::fprintf(stderr, "accuracyset: %s: a program is missing from %s\n",
                                 kinds[k].name, soundfont.c_str());
                    return 1;
                }
                if (!WriteMonoWave(outDir + "/" + name + ".wav", samples) ||
                    !WriteScoreTruth(outDir + "/" + name + ".truth.tsv", score)) {
                    std::fprintf(stderr, "accuracyset: %s: cannot be written\n", name.c_str());
                    return 1;
                }
                files.push_back(
                    {kinds[k].group, name, static_cast<double>(samples.size()) / kRate});
            }
        }
    }
    std::vector<std::pair<std::string, Synthetic>> synthetic;
    if (!scoreSet)
        synthetic = {
            {"sine_scale", SineScale()},         {"sine_triad", Triad()},
            {"saw_chords", Chords(SawGain, 40)}, {"triangle_chords", Chords(TriangleGain, 40)},
            {"glide", Modulated(true)},          {"vibrato", Modulated(false)},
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
    for (size_t f = 0; f < soundfonts.size() && !scoreSet; ++f) {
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
