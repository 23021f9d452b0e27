// A generated polyphonic piece for whole-run benchmarks and tests: up to six
// voices at a time, tones of four spectra with their own onsets and lengths,
// one glide and one vibrato, from a fixed seed.  Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace test_signals {

struct PieceNote {
    double onsetSeconds;
    double seconds;
    double midiPitch;
    double glideSemitones;    // reached linearly by the note's end
    double vibratoSemitones;  // depth at 5.5 Hz
    int spectrum;             // 0: 1/h, 1: odd harmonics, 2: 1/sqrt(h), 3: 1/h^2
    double amplitude;
};

// The notes of the piece, in onset order; at most `voices` sound at a time.
inline std::vector<PieceNote> PieceNotes(double seconds, uint32_t seed, int voices = 6) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<PieceNote> notes;
    std::vector<double> voiceFree(size_t(voices), 0.0);
    bool glide = false;
    bool vibrato = false;
    for (double t = 0.05; t < seconds - 0.3; t += 0.1 + 0.4 * unit(random)) {
        for (double& free : voiceFree) {
            if (free > t || unit(random) < 0.4) continue;
            PieceNote note{};
            note.onsetSeconds = t;
            note.seconds = std::min(0.25 + 1.75 * unit(random), seconds - t - 0.05);
            note.midiPitch = std::floor(40 + 44 * unit(random));
            note.spectrum = int(4 * unit(random)) % 4;
            note.amplitude = 0.03 + 0.05 * unit(random);
            if (!glide && t > seconds / 4) {
                glide = true;
                note.glideSemitones = 5;
            } else if (!vibrato && t > seconds / 2) {
                vibrato = true;
                note.vibratoSemitones = 0.3;
            }
            notes.push_back(note);
            free = t + note.seconds + 0.02;
            break;
        }
    }
    return notes;
}

// The piece at rate, full scale 1.0.
inline std::vector<double> PolyphonicPiece(uint32_t rate, double seconds, uint32_t seed,
                                           int voices = 6) {
    std::vector<double> out(size_t(seconds * rate + 0.5), 0.0);
    for (const PieceNote& note : PieceNotes(seconds, seed, voices)) {
        const size_t first = size_t(note.onsetSeconds * rate);
        const size_t count = size_t(note.seconds * rate);
        const double attack = 0.01 * rate;
        const double release = 0.03 * rate;
        double phase = 0;
        for (size_t i = 0; i < count && first + i < out.size(); ++i) {
            const double t = double(i) / rate;
            const double pitch = note.midiPitch + note.glideSemitones * t / note.seconds +
                                 note.vibratoSemitones * std::sin(2 * M_PI * 5.5 * t);
            const double f0 = 440.0 * std::pow(2.0, (pitch - 69) / 12);
            phase += 2 * M_PI * f0 / rate;
            double envelope = std::min(1.0, double(i) / attack) *
                              std::min(1.0, double(count - i) / release) *
                              (1.0 - 0.3 * t / std::max(note.seconds, 0.1));
            double value = 0;
            for (int h = 1; h <= 10 && f0 * h < rate / 2.2; ++h) {
                double weight = 1.0 / h;
                if (note.spectrum == 1) weight = h % 2 ? 1.0 / h : 0.0;
                if (note.spectrum == 2) weight = 1.0 / std::sqrt(double(h));
                if (note.spectrum == 3) weight = 1.0 / (double(h) * h);
                if (weight > 0) value += weight * std::sin(phase * h);
            }
            out[first + i] += note.amplitude * envelope * value;
        }
    }
    return out;
}

}  // namespace test_signals
