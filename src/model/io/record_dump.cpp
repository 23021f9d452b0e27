/*
 * Renders a note record, or a single contour, as plain text with one labelled item per line. The
 * note dump works from the outside in: it prints its own fields and appends the dumps of its
 * contours and parts, handing each a longer prefix. Every line therefore carries its full path and
 * can be read or compared on its own. Null pointers are tested before optional arrays are read,
 * and loops over counted arrays stop at the array's capacity even if the stored count is larger.
 */
#include "model/io/record_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Collects the text and puts the same prefix before each line. Callers supply neither the prefix
// nor the line break.
class Lines {
public:
    explicit Lines(const std::string& prefix) : prefix_(prefix) {}

    // The formatted part is cut at 255 characters; the prefix is added separately and does not
    // count towards that. The attribute's indexes are 2 and 3 because the implicit this is
    // argument 1.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text_ += prefix_;
        text_ += buffer;
        text_ += '\n';
    }
    // "name v0 v1 ..." on one line.
    template <typename T, typename Print>
    void values(const char* name, const T* data, size_t count, Print print) {
        text_ += prefix_;
        text_ += name;
        char buffer[32];
        // With a count of 0 the line holds just the name and data is never read, so a null pointer
        // is fine then.
        for (size_t i = 0; i < count; ++i) {
            print(buffer, sizeof buffer, data[i]);
            text_ += ' ';
            text_ += buffer;
        }
        text_ += '\n';
    }
    // Returned by reference so that DumpNoteRecord can append nested dumps between its own lines.
    std::string& text() { return text_; }

private:
    std::string prefix_;
    std::string text_;
};

// Nine significant digits are enough to tell any two 32-bit floats apart: 0.1f prints as
// 0.100000001.
void PrintFloat(char* buffer, size_t size, float value) {
    std::snprintf(buffer, size, "%.9g", static_cast<double>(value));
}
void PrintUnsigned(char* buffer, size_t size, uint32_t value) {
    std::snprintf(buffer, size, "%u", value);
}

std::string DumpPart(const NotationPart& part, const std::string& prefix) {
    Lines out(prefix);
    out.line("duration %u dots %u bar %u beam %u stem %u", part.duration, part.dots, part.bar,
             part.beam, part.stem);
    out.line("tuplet %u/%u position %u unit %u flag %u", part.tupletActual, part.tupletNormal,
             part.tupletPosition, part.tupletUnit, part.flag);
    // A null pointer forces the count to 0, whatever extraByteCount says, and leaves a bare name
    // on the line.
    out.values("extraBytes", part.extraBytes, part.extraBytes ? part.extraByteCount : 0,
               [](char* b, size_t n, uint8_t v) { std::snprintf(b, n, "%u", v); });
    for (uint32_t r = 0; part.extraRecords && r < part.extraRecordCount; ++r)
        out.values("extraRecord", part.extraRecords[r].values, 7, PrintUnsigned);
    return out.text();
}

}  // namespace

// A null contour yields a single "none" line, so its absence shows in the text.
std::string DumpContour(const NoteContour* contour, const std::string& prefix) {
    Lines out(prefix);
    if (!contour) {
        out.line("none");
        return out.text();
    }
    // endFrame is exclusive: frames 10..14 cover 4 values. A reversed range counts as 0 instead of
    // turning into a huge size_t.
    const int32_t frames = std::max(contour->endFrame - contour->firstFrame, 0);
    const bool steady = contour->flags & kContourSteady;
    // A steady contour is read as holding one frequency for its whole span, while frameWord,
    // amplitude and phase still have one value per frame.
    const size_t frequencies = steady ? 1 : static_cast<size_t>(frames);
    out.line("frames %d..%d", contour->firstFrame, contour->endFrame);
    out.line("flags 0x%04x", contour->flags);
    out.line("id %d sourceId %d", contour->id, contour->sourceId);
    out.line("pitchRatio %.9g inharmonicity %.9g", static_cast<double>(contour->pitchRatio),
             static_cast<double>(contour->inharmonicity));
    // Absent arrays drop their line entirely, unlike extraBytes above.
    if (contour->frequency) out.values("frequency", contour->frequency, frequencies, PrintFloat);
    if (contour->analysedFrequency)
        out.values("analysedFrequency", contour->analysedFrequency, frequencies, PrintUnsigned);
    if (contour->frameWord)
        out.values("frameWord", contour->frameWord, static_cast<size_t>(frames),
                   [](char* b, size_t n, int16_t v) { std::snprintf(b, n, "%d", v); });
    for (int c = 0; c < kInstrumentCandidateCount; ++c) {
        const InstrumentCandidate& candidate = contour->candidates[c];
        out.line("candidate %d id %u grade %u score %.9g", c, candidate.instrumentId,
                 candidate.grade, static_cast<double>(candidate.score));
    }
    // Prints the count as stored, even where the loop below stops earlier at kMaxHarmonics. The
    // effects are handled alike.
    out.line("harmonics %u", contour->harmonicCount);
    for (int32_t j = 0; j < contour->harmonicCount && j < kMaxHarmonics; ++j) {
        const HarmonicTrack* track = contour->harmonics[j];
        const int32_t series = contour->seriesCount[j];
        out.line("harmonic %d series %d number %u mark %u", j, series, track ? track->number : 0,
                 track ? track->mark : 0);
        // An empty slot still gets its summary line, with number and mark as 0, but has no arrays
        // to read.
        if (!track) continue;
        // A seriesCount of 0 still means one series of data.
        for (int32_t s = 0; s < std::max(series, 1); ++s) {
            // Series lie one after another in each array. With 4 frames, series 2 starts at
            // amplitude and phase index 8; its frequency starts at index 8 too, or at 2 when the
            // contour is steady.
            const size_t base = static_cast<size_t>(s) * static_cast<size_t>(frames);
            char name[48];
            std::snprintf(name, sizeof name, "harmonic %d.%d amplitude", j, s);
            out.values(name, track->amplitude + base, static_cast<size_t>(frames),
                       [](char* b, size_t n, uint16_t v) { std::snprintf(b, n, "%u", v); });
            std::snprintf(name, sizeof name, "harmonic %d.%d phase", j, s);
            out.values(name, track->phase + base, static_cast<size_t>(frames), PrintUnsigned);
            std::snprintf(name, sizeof name, "harmonic %d.%d frequency", j, s);
            out.values(name, track->frequency + static_cast<size_t>(s) * frequencies, frequencies,
                       PrintFloat);
        }
    }
    out.line("effects %u", contour->effectCount);
    for (int e = 0; e < contour->effectCount && e < kMaxContourEffects; ++e) {
        const ContourEffect& effect = contour->effects[e];
        out.line("effect %d type %u amount %.9g rate %.9g variant %u", e, effect.type,
                 static_cast<double>(effect.amount), static_cast<double>(effect.rate),
                 effect.variant);
    }
    return out.text();
}

std::string DumpNoteRecord(const NoteRecord& note, const std::string& prefix) {
    Lines out(prefix);
    out.line("notated %.9g %.9g", static_cast<double>(note.notatedStart),
             static_cast<double>(note.notatedEnd));
    out.line("analysed %.9g %.9g", static_cast<double>(note.analysedStart),
             static_cast<double>(note.analysedEnd));
    out.line("span %.9g %.9g", static_cast<double>(note.start), static_cast<double>(note.end));
    out.line("chordCount %u", note.chordCount);
    // Refers to the string inside out, so nested dumps and later out.line calls land in one text
    // in call order.
    std::string& text = out.text();
    for (int e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
        const ChordEntry& entry = note.chord[e];
        out.line("entry %d frequency %.9g midiPitch %u level %u", e,
                 static_cast<double>(entry.frequency), entry.midiPitch, entry.level);
        // Shown only when an id is set but no contour is attached, a case the "none" line alone
        // would not reveal.
        if (!entry.contour && entry.contourId != 0)
            out.line("entry %d contourId %u", e, entry.contourId);
        // With the prefix "a ", the first line for entry 0 starts "a entry 0 contour ".
        text += DumpContour(entry.contour, prefix + "entry " + std::to_string(e) + " contour ");
    }
    out.line("scoreWord %u scoreByte %u", note.scoreWord, note.scoreByte);
    out.line("rhythmParts %d", note.rhythmPartCount);
    // The raw count is printed just above; a negative one gives no parts here, and one beyond the
    // capacity is cut to it.
    for (int32_t p = 0; p < std::min(note.rhythmPartCount, kRhythmPartCapacity); ++p)
        text += DumpPart(note.rhythmParts[p], prefix + "rhythm " + std::to_string(p) + " ");
    out.line("notationParts %d", note.notationPartCount);
    for (int32_t p = 0; p < std::min(note.notationPartCount, kNotationPartCapacity); ++p)
        text += DumpPart(note.notationParts[p], prefix + "notation " + std::to_string(p) + " ");
    out.values("rhythmWords", note.rhythmWords, 3, PrintUnsigned);
    out.line("chordLink %.9g", static_cast<double>(note.chordLink));
    out.line("spareBytes %u %u", note.spareBytes[0], note.spareBytes[1]);
    out.line("filterScore %u flags 0x%02x", note.filterScore, note.flags);
    out.line("rhythmState %u", note.rhythmState);
    out.line("listIndex %u voice %u", note.listIndex, note.voice);
    return text;
}
