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
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

struct TrueNote {
    double onset;
    double offset;
    double hz;
    int program = 0;  // General MIDI, 1..128, of the channel that played it; 0: synthetic
};

struct SetFile {
    std::string group;
    std::string name;
    double seconds = 0;
};

double MidiHz(double pitch) {
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}

// A small generator of its own, so that the pieces do not depend on the
// standard library's distributions.
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }

private:
    uint64_t state_;
};

bool WriteMonoWave(const std::string& path, const std::vector<float>& samples) {
    // Half full scale at the peak, as the reference notes are made.
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    const double scale = peak > 0 ? 0.5 * 32767.0 / peak : 0.0;
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(samples[i] * scale));
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [&](uint32_t v) {
        out.put(static_cast<char>(v));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), dataBytes);
    out.close();
    if (!out) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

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
    double seconds = 0;

    void Add(int channel, int pitch, double onset, double duration, int velocity) {
        // The synthesiser sounds a key struck twice at once on one channel as
        // one note, so the truth holds it once.
        bool twice = false;
        for (const Event& e : events)
            twice = twice || (e.velocity > 0 && e.channel == channel && e.pitch == pitch &&
                              e.time == onset);
        events.push_back({onset, channel, pitch, velocity});
        events.push_back({onset + duration, channel, pitch, 0});
        const int program = channel < static_cast<int>(programs.size()) ? programs[channel] : 0;
        if (channel != 9 && !twice)
            notes.push_back({onset, onset + duration, MidiHz(pitch), program});
        seconds = std::max(seconds, onset + duration);
    }
};

constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};

// A pitch of the major scale on `tonic` at scale degree `degree` (any integer).
int Degree(int tonic, int degree) {
    const int octave = (degree >= 0 ? degree : degree - 6) / 7;
    return tonic + 12 * octave + kMajor[degree - 7 * octave];
}

// A stepwise melody from a scale degree walk over `beats` beats.
void AddMelody(Piece* piece, Dice* dice, int channel, int tonic, int low, int high, double start,
               double beat, int beats, double legato) {
    static const int kLengths[] = {1, 1, 2, 2, 2, 3, 4};
    int degree = 0;
    int at = 0;
    while (at < beats) {
        int length = kLengths[dice->Below(7)];
        length = std::min(length, beats - at);
        int step = dice->Between(-3, 3);
        int next = degree + step;
        if (Degree(tonic, next) < low || Degree(tonic, next) > high) next = degree - step;
        if (Degree(tonic, next) < low || Degree(tonic, next) > high) next = 0;
        degree = next;
        if (dice->Below(10) == 0 && at > 0) {
            at += 1;  // a rest
            continue;
        }
        piece->Add(channel, Degree(tonic, degree), start + at * beat * 0.5,
                   length * beat * 0.5 * legato, dice->Between(70, 110));
        at += length;
    }
}

// Four-part chords of a progression, one every `span` beats.
struct ChordStep {
    int bass, tenor, alto, soprano;
};

std::vector<ChordStep> Progression(Dice* dice, int tonic, int count) {
    static const int kRoots[] = {0, 5, 3, 4, 1, 5, 3, 4};
    std::vector<ChordStep> steps;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        int root = (i % 4 == 0) ? 0 : kRoots[dice->Below(8)];
        if (root == previous) root = (root + 3) % 7;
        previous = root;
        const int bass = Degree(tonic - 24, root);
        const int third = Degree(tonic - 12, root + 2);
        const int fifth = Degree(tonic - 12, root + 4);
        const int top = Degree(tonic, root + (dice->Below(2) ? 0 : 2));
        steps.push_back({bass, third, fifth, top});
    }
    return steps;
}

Piece PieceFor(const std::string& kind, uint64_t seed, double seconds) {
    Dice dice(seed);
    Piece piece;
    const double beat = 60.0 / dice.Between(96, 120);
    const int tonic = 60 + dice.Between(-5, 6);
    const double lead = 0.5;
    const int beats = static_cast<int>((seconds - 1.5) / beat);
    const int halfBeats = 2 * beats;
    if (kind == "piano" || kind == "flute" || kind == "violin" || kind == "trumpet") {
        const int program = kind == "piano" ? 1 : kind == "flute" ? 74 : kind == "violin" ? 41 : 57;
        piece.programs = {program};
        const int octave = kind == "flute" ? 12 : 0;
        const int low = kind == "trumpet" ? 55 : kind == "violin" ? 57 : 50;
        AddMelody(&piece, &dice, 0, tonic + octave, low + octave, 84 + octave, lead, beat, halfBeats,
                  kind == "piano" ? 0.95 : 0.9);
    } else if (kind == "piano2") {
        piece.programs = {1, 1};
        AddMelody(&piece, &dice, 0, tonic + 12, 67, 91, lead, beat, halfBeats, 0.9);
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
            for (int i = 0; i < notes && at < seconds - 1.5; ++i) {
                const double length = dice.Between(100, 150) / 1000.0;
                int next = degree + (dice.Below(2) ? 1 : -1) * dice.Between(1, 2);
                if (Degree(tonic, next) < 55 || Degree(tonic, next) > 84)
                    next = degree - (next - degree);
                degree = next;
                piece.Add(channel, Degree(tonic, degree) + octave, at, length,
                          dice.Between(80, 110));
                at += length + dice.Between(5, 40) / 1000.0;
            }
            at += 0.3;
        }
    } else if (kind == "chords" || kind == "strings" || kind == "ensemble" || kind == "drums") {
        const int span = kind == "strings" ? 2 : 4;
        const auto steps = Progression(&dice, tonic, beats / span);
        if (kind == "strings") piece.programs = {41, 41, 42, 43};
        else if (kind == "chords") piece.programs = {1, 33};
        else if (kind == "ensemble") piece.programs = {74, 72, 1, 33};
        else piece.programs = {1, 1};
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
                piece.Add(1, c.bass, at, beat * 1.9, velocity + 10);
                piece.Add(1, c.bass + 7, at + 2 * beat, beat * 1.9, velocity + 10);
            } else if (kind == "ensemble") {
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
        if (kind == "ensemble")
            AddMelody(&piece, &dice, 0, tonic + 12, 72, 96, lead, beat, halfBeats, 0.9);
        if (kind == "drums") {
            AddMelody(&piece, &dice, 0, tonic + 12, 67, 91, lead, beat, halfBeats, 0.9);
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

class SequenceRenderer {
public:
    ~SequenceRenderer() {
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }
    bool Load(const std::string& soundfont) {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        settings_ = new_fluid_settings();
        if (!settings_) return false;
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
    bool Render(Piece piece, std::vector<float>* mono) {
        fluid_synth_system_reset(synth_);
        for (size_t c = 0; c < piece.programs.size(); ++c)
            if (fluid_synth_program_select(synth_, static_cast<int>(c), font_, 0,
                                           piece.programs[c] - 1) != FLUID_OK)
                return false;
        fluid_synth_program_select(synth_, 9, font_, 128, 0);
        std::stable_sort(piece.events.begin(), piece.events.end(),
                         [](const Event& a, const Event& b) {
                             return a.time < b.time || (a.time == b.time && a.velocity < b.velocity);
                         });
        const size_t total = static_cast<size_t>((piece.seconds + 1.5) * kRate);
        std::vector<float> left(total, 0.0f), right(total, 0.0f);
        size_t at = 0;
        auto renderTo = [&](size_t to) {
            while (at < to) {
                const int length = static_cast<int>(std::min<size_t>(to - at, 64));
                fluid_synth_write_float(synth_, length, left.data() + at, 0, 1, right.data() + at, 0, 1);
                at += length;
            }
        };
        for (const Event& e : piece.events) {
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
