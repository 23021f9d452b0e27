/*
 * Converts between frequencies, MIDI pitches, staff spellings and pixel rows of the pitch pane. A
 * geometry is built first and handed to the mappings, which go either through the logarithm of the
 * frequency or through the spelling table to a staff step; g_scaleMode picks the route where a
 * function serves both. The pitch bands and note ranges build on those mappings. Staff rows of
 * lower frequencies sit in one static cache, tied to a single geometry and key at a time.
 */
#include "trackview/pitch_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "trackview/instrument_clef.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace {

// One row per pitch class: letter, staff steps to the next semitone's row,
// accidental (-1, 0, 1).
struct SpellingRow {
    char letter;
    int8_t stepToNext;
    int8_t accidental;
};
// The stepToNext values add up to 7, so a walk over all twelve rows climbs exactly one octave of
// staff steps.
constexpr SpellingRow kSpellingRows[12] = {
    {'C', 0, 0}, {'C', 1, 1}, {'D', 1, 0}, {'E', 0, -1}, {'E', 1, 0},  {'F', 0, 0},
    {'F', 1, 1}, {'G', 0, 0}, {'G', 1, 1}, {'A', 1, 0},  {'B', 0, -1}, {'B', 1, 0},
};

int32_t PitchClassOf(int32_t value) {
    const int32_t r = value % 12;
    return r < 0 ? r + 12 : r;
}

// Rounds towards minus infinity, to agree with PitchClassOf: -1 and -12 give octave -1, -13 gives
// -2.
int32_t OctaveOf(int32_t pitch) {
    return pitch >= 0 ? pitch / 12 : -((-pitch + 11) / 12);
}

int32_t StepSpan(const PitchPaneGeometry& g) {
    return g.highStep > g.lowStep ? g.highStep - g.lowStep : 1;
}

constexpr int kStaffYCacheSize = 40000;
int16_t s_staffYCache[kStaffYCacheSize];
// The geometry and key the cached values belong to.
struct StaffYCacheKey {
    // FrequencyToStaffY depends on these five values besides the frequency; any further input it
    // gains must be added here, or stale rows would be returned.
    int32_t height, strip, lowStep, highStep, keyOffset;
    bool valid;
};
StaffYCacheKey s_staffYCacheKey = {};

// Filling with 0xFF bytes makes each 16-bit slot -1, the mark for a row not yet computed.
void EmptyStaffYCache(const PitchPaneGeometry& g, int32_t keyOffset) {
    std::memset(s_staffYCache, 0xFF, sizeof s_staffYCache);
    s_staffYCacheKey = {g.height, g.strip, g.lowStep, g.highStep, keyOffset, true};
}

// The valid flag keeps the zero-initialised cache from being read as real rows before it is first
// emptied.
bool StaffYCacheMatches(const PitchPaneGeometry& g, int32_t keyOffset) {
    const StaffYCacheKey& k = s_staffYCacheKey;
    return k.valid && k.height == g.height && k.strip == g.strip && k.lowStep == g.lowStep &&
           k.highStep == g.highStep && k.keyOffset == keyOffset;
}

double StaffPosition(int32_t pitch, int32_t keyOffset) {
    int32_t step = 0, accidental = 0;
    SpellPitch(pitch, keyOffset, &step, &accidental);
    return step + accidental * 0.5;
}

int32_t ModeAverage(bool diatonic, int32_t staffY, bool chromatic, int32_t chromaticY) {
    int32_t sum = 0, count = 0;
    if (diatonic) sum += staffY, ++count;
    if (chromatic) sum += chromaticY, ++count;
    return count ? sum / count : 0;
}

const TrackRecord* CurrentTrackOrNull() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

}  // namespace

double MidiPitchFrequency(double pitch) {
    return 13.75 * std::pow(2.0, (pitch - 9.0) / 12.0);
}

// Dividing by log10(2) changes the logarithm to base 2: 440 Hz gives 12 x 5 + 9 = 69.
double FractionalPitch(double hz) {
    return 12.0 * std::log10(hz * 32.0 / 440.0) / 0.3010299956639812 + 9.0;
}

int32_t NearestMidiPitch(double hz) {
    return static_cast<int32_t>(FractionalPitch(hz) + 0.5);
}

int32_t PitchClassAccidental(int32_t pitchClass) {
    return kSpellingRows[PitchClassOf(pitchClass)].accidental;
}

int32_t SpellPitch(int32_t pitch, int32_t keyOffset, int32_t* step, int32_t* accidental,
                   int32_t* third) {
    const int32_t pc = PitchClassOf(pitch);
    int32_t s = OctaveOf(pitch) * 7;
    // Pitch class 0 starts at octave x 7 whatever the key; the offset picks the row where the walk
    // begins. Pitch 61 gives step 35 and a sharp with offset 0, but step 36 and a flat with offset
    // 2. The 24 is two full turns of the table and leaves the row unchanged.
    for (int32_t i = 0; i < pc; ++i)
        s += kSpellingRows[PitchClassOf(keyOffset + 24 + i)].stepToNext;
    if (step) *step = s;
    if (accidental) *accidental = kSpellingRows[PitchClassOf(keyOffset + 24 + pc)].accidental;
    if (third) *third = 0;
    return pitch;
}

void SpellPitchStep(int32_t pitch, int32_t keyOffset, int32_t* step, int32_t* accidental) {
    SpellPitch(pitch, keyOffset, step, accidental);
}

int32_t SpellFrequency(double hz, int32_t keyOffset, int32_t* step, int32_t* accidental,
                       double* deviation) {
    const double fractional = FractionalPitch(hz);
    const int32_t n = static_cast<int32_t>(fractional + 0.5);
    SpellPitch(n, keyOffset, step, accidental);
    if (deviation) *deviation = fractional - n;
    return n;
}

void FormatPitchName(int32_t pitch, int32_t offset, bool withOctave, WCHAR* out, int capacity) {
    if (!out || capacity <= 0) return;
    out[0] = 0;
    const int32_t p = pitch + offset;
    if (pitch < 0 || p < 0) return;
    const SpellingRow& row = kSpellingRows[p % 12];
    char text[24];
    int length = 0;
    text[length++] = row.letter;
    if (row.accidental > 0) text[length++] = '#';
    if (row.accidental < 0) text[length++] = 'b';
    if (withOctave) {
        int octave = p / 12 - 1;
        if (octave < 0) text[length++] = '-', octave = -octave;
        char digits[12];
        int count = 0;
        // Digits come out lowest first and are copied back in reverse; the do loop runs once even
        // for octave 0, so pitch 12 reads C0.
        do digits[count++] = static_cast<char>('0' + octave % 10), octave /= 10;
        while (octave > 0);
        while (count > 0) text[length++] = digits[--count];
    }
    const int n = std::min(length, capacity - 1);
    for (int i = 0; i < n; ++i) out[i] = static_cast<WCHAR>(text[i]);
    out[n] = 0;
}

void ClefStaffRange(int32_t clefCode, int32_t transposition, int32_t* bottom, int32_t* top) {
    int32_t b = 64, t = 77;
    switch (clefCode) {
        case 1:
            b = 67, t = 81;
            break;
        case 3:
            b = 61, t = 74;
            break;
        case 4:
            b = 57, t = 71;
            break;
        case 5:
            b = 53, t = 67;
            break;
        case 6:
            b = 50, t = 64;
            break;
        case 7:
            b = 47, t = 61;
            break;
        case 8:
            b = 43, t = 57;
            break;
        case 12:
            b = 43, t = 77;
            break;
        default:
            break;
    }
    *bottom = b - transposition;
    *top = t - transposition;
}

PitchPaneGeometry MakePitchPaneGeometry(double lowHz, double highHz, int32_t visibleHeight,
                                        int32_t strip) {
    PitchPaneGeometry g = {};
    g.strip = strip;
    // Both ends snap to a whole pitch first, so that logLow and lowStep describe the same pitch:
    // 30 Hz becomes pitch 23, 4434 Hz pitch 109.
    g.lowHz = MidiPitchFrequency(NearestMidiPitch(lowHz));
    g.highHz = MidiPitchFrequency(NearestMidiPitch(highHz));
    int32_t accidental = 0;
    // Spelled with key offset 0, so the height does not vary with the instrument. Pitches 23 and
    // 109 give steps 13 and 63, hence at least 50 x 9 = 450 px.
    SpellFrequency(g.lowHz, 0, &g.lowStep, &accidental, nullptr);
    SpellFrequency(g.highHz, 0, &g.highStep, &accidental, nullptr);
    // Worked in 64 bits and clamped before narrowing; a negative visible height from a small
    // window is lifted here too.
    int64_t h = std::max<int64_t>(visibleHeight, static_cast<int64_t>(g.highStep - g.lowStep) * 9);
    g.height = static_cast<int32_t>(std::clamp<int64_t>(h, 120, 65536));
    g.logLow = std::log(g.lowHz);
    const double span = std::log(g.highHz) - g.logLow;
    // Equal ends make the span 0, which must not be divided by.
    g.scale = span > 0 ? g.height / span : g.height;
    return g;
}

PitchPaneGeometry MeasurePitchPaneGeometry(int32_t clientHeight) {
    double low = g_displayLowHz;
    if (g_displayLowHz == -1) {
        const TrackRecord* track = CurrentTrackOrNull();
        low = track && track->lowHz > 0 ? track->lowHz : 30.0;
    }
    if (!(low > 0)) low = 30.0;
    const int32_t strip = WaveOverviewStripHeight();
    const int32_t visible = clientHeight - LanePaneHeightInUse() - strip - 32;
    return MakePitchPaneGeometry(low, 4434.0, visible, strip);
}

int32_t FrequencyToY(double hz, const PitchPaneGeometry& g) {
    if (!(hz > 0)) return -1;
    return g.height + g.strip + 4 - static_cast<int32_t>((std::log(hz) - g.logLow) * g.scale);
}

double YToFrequency(int32_t y, const PitchPaneGeometry& g) {
    return std::exp((g.height + g.strip + 4 - y) / g.scale + g.logLow);
}

int32_t ChromaticPitchToY(int32_t pitch, const PitchPaneGeometry& g) {
    return FrequencyToY(MidiPitchFrequency(pitch), g);
}

int32_t StaffStepToY(int32_t step, const PitchPaneGeometry& g) {
    // Multiplies before dividing, in 64 bits, to keep precision without overflow. With height 450,
    // strip 0 and steps 13 to 63, step 35 rises 22 x 450 / 50 = 198 px, to y 256.
    const int64_t rise = static_cast<int64_t>(step - g.lowStep) * g.height / StepSpan(g);
    return static_cast<int32_t>(g.height + g.strip + 4 - rise);
}

// The accidental is dropped, so a sharp or flat shares its letter's row, unlike in
// FrequencyToStaffY. Truncating y instead of the rise can put the result one pixel away from
// StaffStepToY.
int32_t StaffPitchToY(int32_t pitch, int32_t keyOffset, const PitchPaneGeometry& g) {
    int32_t step = 0;
    SpellPitch(pitch, keyOffset, &step, nullptr);
    const double y =
        g.height + g.strip + 4 - static_cast<double>(step - g.lowStep) * g.height / StepSpan(g);
    return static_cast<int32_t>(y);
}

int32_t PitchToY(int32_t pitch, int32_t keyOffset, const PitchPaneGeometry& g) {
    const bool diatonic = g_scaleMode & kScaleModeDiatonic;
    const bool chromatic = g_scaleMode & kScaleModeChromatic;
    return ModeAverage(diatonic, diatonic ? StaffPitchToY(pitch, keyOffset, g) : 0, chromatic,
                       chromatic ? ChromaticPitchToY(pitch, g) : 0);
}

int32_t FrequencyToStaffY(double hz, int32_t keyOffset, const PitchPaneGeometry& g,
                          bool bypassCache) {
    const double sixteenths = hz * 16.0;
    const bool cacheable = !bypassCache && sixteenths > 0 && sixteenths < kStaffYCacheSize;
    int32_t slot = 0;
    if (cacheable) {
        if (!StaffYCacheMatches(g, keyOffset)) EmptyStaffYCache(g, keyOffset);
        // The first frequency asked for in a slot sets the row for the others that share it; 440
        // Hz uses slot 7040.
        slot = static_cast<int32_t>(sixteenths);
        if (s_staffYCache[slot] != -1) return s_staffYCache[slot];
    }
    const double fractional = FractionalPitch(hz);
    const int32_t n = static_cast<int32_t>(fractional + 0.5);
    const double q = StaffPosition(n, keyOffset);
    const double d = fractional - n;
    double position;
    // Interpolates towards the neighbour on the side of the deviation, because semitones differ in
    // size on the staff: E to F is a whole step, C to C sharp half of one. With key offset 0,
    // pitch 60.4 lies at 35 + 0.5 x 0.4 = 35.2.
    if (d < 0) {
        position = q + (q - StaffPosition(n - 1, keyOffset)) * d;
    } else {
        position = q + (StaffPosition(n + 1, keyOffset) - q) * d;
    }
    const double rise = (position - g.lowStep) * g.height / StepSpan(g);
    const int64_t y = g.strip + 4 + g.height - static_cast<int64_t>(rise);
    // Tall panes have rows beyond 16 bits, which are left uncached. A y of -1 equals the empty
    // mark and is simply computed again.
    if (cacheable && y >= -32768 && y <= 32767) s_staffYCache[slot] = static_cast<int16_t>(y);
    return static_cast<int32_t>(y);
}

int32_t FrequencyToPaneY(double hz, int32_t keyOffset, const PitchPaneGeometry& g) {
    const bool diatonic = g_scaleMode & kScaleModeDiatonic;
    const bool chromatic = g_scaleMode & kScaleModeChromatic;
    return ModeAverage(diatonic, diatonic ? FrequencyToStaffY(hz, keyOffset, g, false) : 0,
                       chromatic, chromatic ? FrequencyToY(hz, g) : 0);
}

double FrequencyAtY(int32_t y, int32_t keyOffset, const PitchPaneGeometry& g, double lowHz,
                    double highHz) {
    // Bypasses the cache so that each probe gets the row of its own frequency, not that of another
    // in the same slot.
    auto yOf = [&](double hz) { return FrequencyToStaffY(hz, keyOffset, g, true); };
    double low = lowHz, high = highHz;
    int32_t yLow = yOf(low);
    int32_t yMid = yOf((low + high) / 2);
    int32_t yHigh = yOf(high);
    // Each round halves the range; a bound keeps a degenerate geometry finite.
    for (int round = 0; round < 200; ++round) {
        // Rows grow as the frequency falls, so yLow is the largest; a y outside the range returns
        // the nearer end.
        if (y > yLow) return low;
        if (y < yHigh) return high;
        const double m = (low + high) / 2;
        // A row at or below the middle one lies in the lower half of the frequencies. The search
        // also ends once the new midpoint shares its row with the end just moved.
        if (y >= yMid) {
            high = m;
            const double q = (low + m) / 2;
            yMid = yOf(q);
            yHigh = yOf(m);
            if (yMid == yHigh) return q;
        } else {
            low = m;
            yLow = yOf(m);
            const double q = (m + high) / 2;
            yMid = yOf(q);
            if (yMid == yLow) return q;
        }
        if (yLow - yHigh <= 1) break;
    }
    return (low + high) / 2;
}

void PitchBand(int32_t pitch, const PitchPaneGeometry& g, int32_t* lower, int32_t* upper) {
    int32_t low = 0, up = 0, count = 0;
    if (g_scaleMode & kScaleModeDiatonic) {
        int32_t key = 0;
        if (const TrackRecord* track = CurrentTrackOrNull()) {
            InstrumentClefRecord record;
            LookUpInstrumentClef(track->name, &record, nullptr, &key);
        }
        int32_t step = 0;
        SpellPitch(pitch, key, &step, nullptr);
        // Finds the nearest pitch without an accidental on another staff step. For pitch 61 in key
        // 0 the walk down passes 60, which shares step 35, and stops at 59; the walk up stops at
        // 62.
        for (int32_t q = pitch - 1; q > 0; --q) {
            int32_t s = 0, a = 0;
            SpellPitch(q, key, &s, &a);
            if (s != step && a == 0) {
                low += StaffPitchToY(q, key, g);
                break;
            }
        }
        for (int32_t q = pitch + 1; q < 127; ++q) {
            int32_t s = 0, a = 0;
            SpellPitch(q, key, &s, &a);
            if (s != step && a == 0) {
                up += StaffPitchToY(q, key, g);
                break;
            }
        }
        count = 1;
    }
    if (g_scaleMode & kScaleModeChromatic) {
        // Larger y is lower on screen, so +4 and -3 push both edges slightly past the rows of the
        // neighbouring semitones.
        low += FrequencyToY(MidiPitchFrequency(pitch - 1), g) + 4;
        up += FrequencyToY(MidiPitchFrequency(pitch + 1), g) - 3;
        ++count;
    }
    if (count) low /= count, up /= count;
    *lower = low;
    *upper = up;
}

bool NotePitchBand(uint32_t note, uint32_t entry, const PitchPaneGeometry& g, int32_t* lower,
                   int32_t* upper) {
    const TrackRecord* track = CurrentTrackOrNull();
    if (!track || note >= track->noteLists[0].count) return false;
    const NoteRecord& record = track->noteLists[0].notes[note];
    if (entry >= record.chordCount || entry >= static_cast<uint32_t>(kMaxChordEntries))
        return false;
    PitchBand(record.chord[entry].midiPitch, g, lower, upper);
    return true;
}

namespace {

// Sonivell mode: the y range the entry's trace covers between two times.
void TraceYRange(const NoteRecord& note, uint32_t entry, double t0, double t1,
                 const PitchPaneGeometry& g, int32_t* lower, int32_t* upper) {
    const TrackRecord* track = CurrentTrackOrNull();
    const double spf = track ? track->secondsPerFrame : 0.0;
    // The added half millisecond lets a time just short of a frame boundary count as that frame:
    // with 0.01 s frames, 0.0299 s gives frame 3.
    auto frameOf = [&](double t) { return spf > 0 ? static_cast<int32_t>((t + 0.0005) / spf) : 0; };
    const int32_t start = frameOf(note.start);
    const float stretch = NoteStretchRatio(&note);
    const NoteContour* contour = note.chord[entry].contour;
    int32_t first = 0, end = 0;
    if (contour) {
        // Frames relative to the note start, as the contour counts them.
        first = static_cast<int32_t>((frameOf(t0) - start) / stretch);
        // Dividing by the stretch leads back to the contour's own frames: at stretch 2, 100 frames
        // after the note start is contour frame 50.
        end = static_cast<int32_t>((frameOf(t1) - start) / stretch);
        first = std::max(first, contour->firstFrame);
        end = std::min(end, contour->endFrame);
    } else if (track) {
        first = std::max(frameOf(t0), static_cast<int32_t>(track->notesDoneFrame));
        end = std::min(frameOf(t1), static_cast<int32_t>(track->slicesReadyFrame));
    }
    if (end <= first) end = first + 1;
    double lowest = 96000.0, highest = 0.0;
    NoteContour* copy = nullptr;
    // Effects go onto a temporary copy, so the note's stored contour is not altered. If
    // duplication fails, the stored contour is measured without them.
    if (contour && HasPitchEffect(contour) && DuplicateContour(contour, &copy, false)) {
        ApplyContourEffects(copy, false, stretch, nullptr, 0);
        contour = copy;
    }
    if (contour) {
        const bool steady = contour->flags & kContourSteady;
        for (int32_t frame = first; frame < end; ++frame) {
            const double hz = ContourFundamentalAt(contour, steady ? contour->firstFrame : frame);
            // Frames without a positive fundamental are passed over, as they would drag the lowest
            // value to 0.
            if (!(hz > 0)) continue;
            lowest = std::min(lowest, hz);
            highest = std::max(highest, hz);
        }
    }
    // contour may point at the copy, so it must not be read after this.
    if (copy) FreeContour(copy);
    // Diatonic wins when both bits are set; unlike PitchToY, nothing is averaged here.
    if (g_scaleMode & kScaleModeDiatonic) {
        *lower = FrequencyToStaffY(lowest, g_currentClefOffset, g, false) + 4;
        *upper = FrequencyToStaffY(highest, g_currentClefOffset, g, false) - 7;
    } else if (g_scaleMode & kScaleModeChromatic) {
        *lower = FrequencyToY(lowest, g) + 3;
        *upper = FrequencyToY(highest, g) - 6;
    } else {
        *lower = 3;
        *upper = -6;
    }
}

}  // namespace

void NoteEntryYRange(const NoteRecord& note, uint32_t entry, double t0, double t1,
                     const PitchPaneGeometry& g, int32_t* lower, int32_t* upper) {
    *lower = *upper = 0;
    if (entry >= note.chordCount || entry >= static_cast<uint32_t>(kMaxChordEntries)) return;
    // std::clamp requires that note.start does not exceed note.end.
    t0 = std::clamp<double>(t0, note.start, note.end);
    t1 = std::clamp<double>(t1, note.start, note.end);
    if (t1 < t0) std::swap(t0, t1);
    if (g_noteMode & kNoteModeTranscription) {
        const int32_t pitch = note.chord[entry].midiPitch;
        int32_t low, up;
        if (g_scaleMode & kScaleModeDiatonic) {
            const int32_t y = StaffPitchToY(pitch, g_currentClefOffset, g);
            low = y + g_trackLaneMargin / 2 + 1;
            up = y - g_trackLaneMargin / 2;
        } else {
            low = PitchToY(pitch - 1, g_currentClefOffset, g) + 4;
            up = PitchToY(pitch + 1, g_currentClefOffset, g) - 3;
        }
        // up is the smaller y, so d is negative or zero and each edge moves inwards by a quarter
        // of the height. In Diatonic mode with y 300 and a margin of 10, low 306 and up 295 give d
        // = -2 and a range from 304 to 297.
        const int32_t d = (up - low) / 4;
        *lower = low + d;
        *upper = up - d;
        return;
    }
    TraceYRange(note, entry, t0, t1, g, lower, upper);
}
