// Tracks for score-construction tests and tools from a small note-list text.
// Header-only: tools get the tests include folder but not the support
// sources.
//
// Format: one statement per line; '#' at the start of a word starts a
// comment (F#4 is a pitch); words are separated by blanks.
//
//   track <name> [halves 1|2] [time N/D] [key K] [tempo BPM] [bars COUNT]
//         [program P]
//     Appends a track (MVAddTrack).  Its bars at the tempo (quarters per
//     minute) set barCount and barEnd in seconds.  Defaults: one staff half,
//     4/4, key 0 (sharps > 0, flats < 0), 120, 4 bars, program 1.  The name
//     is one word.  More bars than a score holds (kMaxScoreBars) are refused;
//     with wholeScore also a tempo outside the metronome marks a score shows
//     (10 to 999), bars 0 and a program outside 1 to 128.
//
//   note <half> <voice> <pitches> <start> <end> <values> [rests <values>]
//     A note of the last track, in list 0 with listIndex = half (the notes
//     of both halves share list 0, as while g_singleNoteList is set).
//     pitches: MIDI numbers or names (C4 = 60, F#3, Bb5), comma-joined; a
//     chord makes one note per pitch, each linked to the first (chordLink =
//     the first's index; a single note gets -1; the members after the first
//     have no rest parts computed (-1)).  start and end: notated
//     seconds (also the analysed and current span).  values: the written
//     rhythm parts, '+'-joined (tied pieces); rests: the notation parts
//     placed before the note.  Write notes in order of start.  With
//     wholeScore, times within 2 ms of a position of the beat's grid (64ths
//     and triplet 32nds) are that position; a note that ends after the last
//     bar of a barred track, starts or ends off the grid, overlaps the
//     previous note of its voice, has a tuplet other than the bar's
//     triplet (duplet in compound time) or whose values do not last its
//     span at the track's tempo, is refused: the score would not hold it as
//     listed.  Then every bar of the tracks is notated from their notes
//     (NotateListTracks), and a triplet's notes carry the grid's tuplet
//     marks.
//
//   end <half> <voice> <time>
//     An end marker: a note without computed rhythm parts (-1) or rests.
//
// A value is <code>[.]...[/modifier]...: code 0 (128th) .. 5 (quarter) ..
// 7 (whole) .. 8 (breve), one '.' per dot.  Modifiers:
//   bN      bar index (default: the bar of the note's start for its first
//           value, the previous value's bar for the others)
//   beamN   beam state of a note, whole-bar run count of a rest
//   down    stem down (stem word 1); stemN sets the stem word (default 0,
//           with wholeScore 2: not chosen)
//   tA:N:K:U tuplet actual:normal:kind:unit (kind 0 first, 2 last)
//   hidden  the hidden bit
//   small   (on the first value) marks the note small (further flags bit 16)
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "rhythm/rhythm.h"
#include "scorebuild/create_score.h"

namespace scorebuild_test {

struct FixtureTrack {
    int32_t index = -1;
    int32_t halves = 1;
    int32_t numerator = 4;
    int32_t denominator = 4;
    int32_t key = 0;
    int32_t tempo = 120;
    int32_t bars = 4;
    int32_t program = 1;
    bool programGiven = false;
    int32_t line = 0;  // of the list
};

struct NoteListFixture {
    std::vector<FixtureTrack> tracks;
    std::string error;  // "line N: ..." when the text was refused
    // Set by the build tool: refuse what a score cannot hold whole (a note
    // after the last bar of a barred track, values that do not last the
    // note's span, a tempo no metronome mark shows).  Tests that build model
    // states of their own leave it clear.
    bool wholeScore = false;
};

namespace detail {

inline bool ParseInt(const std::string& word, int32_t* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long parsed = std::strtol(word.c_str(), &end, 10);
    if (*end != 0 || parsed < -1000000 || parsed > 1000000) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

inline bool ParseSeconds(const std::string& word, float* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const double parsed = std::strtod(word.c_str(), &end);
    if (*end != 0 || !std::isfinite(parsed) || parsed < 0 || parsed > 100000) return false;
    *value = static_cast<float>(parsed);
    return true;
}

inline bool ParsePitch(const std::string& word, int32_t* pitch) {
    if (ParseInt(word, pitch)) return *pitch >= 0 && *pitch <= 127;
    static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (word.size() < 2 || word[0] < 'A' || word[0] > 'G') return false;
    int32_t value = kLetter[word[0] - 'A'];
    size_t at = 1;
    while (at < word.size() && (word[at] == '#' || word[at] == 'b'))
        value += word[at++] == '#' ? 1 : -1;
    int32_t octave = 0;
    if (!ParseInt(word.substr(at), &octave)) return false;
    *pitch = value + 12 * (octave + 1);
    return *pitch >= 0 && *pitch <= 127;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Fills part from one value word; bar holds the default and receives the
// part's bar.
// stem: the stem word of a value without "down" or "stemN".
inline bool ParseValue(const std::string& word, NotationPart* part, int32_t* bar, bool* small,
                       uint32_t stem = 0) {
    std::vector<std::string> pieces = Split(word, '/');
    if (pieces.empty()) return false;
    std::string head = pieces[0];
    int dots = 0;
    while (!head.empty() && head.back() == '.') {
        head.pop_back();
        ++dots;
    }
    int32_t code = 0;
    if (!ParseInt(head, &code) || code < 0 || code > 8 || dots > 3) return false;
    *part = NotationPart{};
    part->duration = static_cast<uint8_t>(code);
    part->dots = static_cast<uint8_t>(dots);
    part->tupletNormal = part->tupletActual = 1;
    part->tupletPosition = 1;
    part->stem = stem;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string& modifier = pieces[i];
        int32_t number = 0;
        if (modifier == "down") {
            part->stem = 1;
        } else if (modifier == "hidden") {
            part->flag |= 1;
        } else if (modifier == "small") {
            *small = true;
        } else if (modifier.rfind("beam", 0) == 0 && ParseInt(modifier.substr(4), &number)) {
            part->beam = static_cast<uint32_t>(number);
        } else if (modifier.rfind("stem", 0) == 0 && ParseInt(modifier.substr(4), &number)) {
            part->stem = static_cast<uint32_t>(number);
        } else if (modifier[0] == 'b' && ParseInt(modifier.substr(1), &number) && number >= 0) {
            *bar = number;
        } else if (modifier[0] == 't') {
            const std::vector<std::string> fields = Split(modifier.substr(1), ':');
            int32_t values[4] = {};
            if (fields.size() != 4) return false;
            for (int f = 0; f < 4; ++f)
                if (!ParseInt(fields[f], &values[f]) || values[f] < 0 || values[f] > 255)
                    return false;
            part->tupletActual = static_cast<uint8_t>(values[0]);
            part->tupletNormal = static_cast<uint8_t>(values[1]);
            part->tupletPosition = static_cast<uint32_t>(values[2]);
            part->tupletUnit = static_cast<uint8_t>(values[3]);
        } else {
            return false;
        }
    }
    part->bar = static_cast<uint32_t>(*bar);
    return true;
}

// The length of a value in quarter notes: dots, tuplet ratio.
inline double ValueQuarters(const NotationPart& part) {
    double quarters = std::ldexp(1.0, static_cast<int>(part.duration) - 5);
    quarters *= 2.0 - std::ldexp(1.0, -static_cast<int>(part.dots));
    if (part.tupletActual > 0 && part.tupletNormal > 0)
        quarters *= static_cast<double>(part.tupletNormal) / part.tupletActual;
    return quarters;
}

// Seconds of the list are written to a few decimals.
constexpr double kListSecondsTolerance = 0.002;
// The metronome marks a score shows and plays.
constexpr int32_t kListSlowestTempo = 10;
constexpr int32_t kListFastestTempo = 999;

// why (when given) receives what is wrong with the word: the first value
// that cannot be read, with what a value may be, or the limit on the count.
inline bool ParseValues(const std::string& word, NotationPart* parts, int32_t capacity,
                        int32_t* count, int32_t startBar, bool* small, uint32_t stem = 0,
                        std::string* why = nullptr) {
    *count = 0;
    int32_t bar = startBar;
    for (const std::string& value : Split(word, '+')) {
        if (*count >= capacity) {
            if (why) *why = "more than " + std::to_string(capacity) + " tied values";
            return false;
        }
        if (!ParseValue(value, &parts[*count], &bar, small, stem)) {
            if (why) {
                // A word of thousands of values is not repeated whole.
                const std::string shown = value.size() > 40 ? value.substr(0, 40) + "..." : value;
                *why = "value " + std::to_string(*count + 1) + " '" + shown +
                       "': a value is a code 0 to 8 with up to 3 dots and modifiers "
                       "(bN, beamN, down, stemN, tA:N:K:U, hidden, small)";
            }
            return false;
        }
        ++*count;
    }
    if (*count == 0 && why) *why = "no value";
    return *count > 0;
}

// The finest position a list's note is placed on: a 64th note and a
// triplet 32nd both fall on it.
constexpr int32_t kListGridPerQuarter = 48;

// The grid position nearest seconds (measured from the track's start at its
// tempo).
inline double OnListGrid(double seconds, int32_t tempo) {
    const double quarter = 60.0 / tempo;
    return std::round(seconds / quarter * kListGridPerQuarter) * quarter / kListGridPerQuarter;
}

// A time within the list's tolerance of a grid position is that position: a
// time written to four decimals lands where seven would, also at a bar line,
// which it otherwise misses by a few microseconds in either direction.
// Other times stay.
inline double SnapListSeconds(double seconds, int32_t tempo) {
    const double snapped = OnListGrid(seconds, tempo);
    return std::fabs(snapped - seconds) <= kListSecondsTolerance ? snapped : seconds;
}

inline NoteRecord* AppendNote(int32_t track, int32_t half, float start, float end) {
    if (!MVAddNote(static_cast<uint32_t>(track), static_cast<uint32_t>(half))) return nullptr;
    NoteList& list = g_tracks[track].noteLists[0];
    NoteRecord* note = &list.notes[list.count - 1];
    InitNoteRecord(note, 1);
    note->start = note->analysedStart = note->notatedStart = start;
    note->end = note->analysedEnd = note->notatedEnd = end;
    note->listIndex = static_cast<uint8_t>(half);
    note->chordLink = -1.0f;
    note->chord[0].level = 255;
    return note;
}

}  // namespace detail

// Every bar of the list's tracks notated from their notes as the list places
// them (times, staff halves, voices): each track's bars hold its values and
// the rests between its notes, as after the program's rhythm pass, without
// quantising again what the list has already placed.
inline void NotateListTracks(const NoteListFixture& fixture) {
    const int32_t current = g_currentTrack;
    for (const FixtureTrack& track : fixture.tracks) {
        const TrackRecord& record = g_tracks[track.index];
        if (record.barCount == 0 || record.noteLists[0].count == 0) continue;
        g_currentTrack = track.index;
        BarList_Get()->rebuild();
        RecalculateRhythmRange(kRhythmFullRange | kRhythmKeepBars, 0.0f,
                               record.barEnd[record.barCount - 1]);
    }
    g_currentTrack = current;
    if (g_currentTrack >= 0) BarList_Get()->rebuild();
}

// Builds the tracks of text after the model's tracks.  Sets g_singleNoteList.
// False with fixture->error set when a line is refused (tracks built so far
// stay).
inline bool BuildTracksFromNoteList(const std::string& text, NoteListFixture* fixture) {
    using namespace detail;
    g_singleNoteList = 1;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    struct VoiceEnd {
        float start = 0, end = 0;
        int line = 0;
    };
    std::map<std::tuple<int32_t, int32_t, int32_t>, VoiceEnd> voiceEnds;
    const auto fail = [&](const std::string& why) {
        fixture->error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1)) {
            if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
                line.erase(at);
                break;
            }
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        if (words.empty()) continue;

        if (words[0] == "track") {
            if (words.size() < 2 || words.size() % 2 != 0) return fail("track needs a name");
            FixtureTrack track;
            for (size_t i = 2; i + 1 < words.size(); i += 2) {
                const std::string& key = words[i];
                const std::string& value = words[i + 1];
                bool ok = true;
                if (key == "halves") {
                    ok = ParseInt(value, &track.halves) && track.halves >= 1 && track.halves <= 2;
                } else if (key == "time") {
                    const std::vector<std::string> fraction = Split(value, '/');
                    ok = fraction.size() == 2 && ParseInt(fraction[0], &track.numerator) &&
                         ParseInt(fraction[1], &track.denominator) && track.numerator > 0 &&
                         track.denominator > 0 && track.denominator <= 128;
                } else if (key == "key") {
                    ok = ParseInt(value, &track.key) && track.key >= -7 && track.key <= 7;
                } else if (key == "tempo") {
                    ok = ParseInt(value, &track.tempo) && track.tempo > 0;
                    if (ok && fixture->wholeScore &&
                        (track.tempo < kListSlowestTempo || track.tempo > kListFastestTempo))
                        return fail("tempo " + value + ": a score's tempo is " +
                                    std::to_string(kListSlowestTempo) + " to " +
                                    std::to_string(kListFastestTempo) + " quarters a minute");
                } else if (key == "bars") {
                    ok = ParseInt(value, &track.bars) && track.bars >= 0;
                    if (ok && track.bars > static_cast<int32_t>(kMaxScoreBars))
                        return fail("bars " + value + ": a score holds at most " +
                                    std::to_string(kMaxScoreBars) + " bars");
                    // The notes of a track without bars would not be placed.
                    if (ok && fixture->wholeScore && track.bars < 1)
                        return fail("bars " + value + ": a track of a score has 1 to " +
                                    std::to_string(kMaxScoreBars) + " bars");
                } else if (key == "program") {
                    ok = ParseInt(value, &track.program);
                    track.programGiven = true;
                    if (ok && (track.program < 1 || track.program > 128))
                        return fail("program " + value + ": a General MIDI program is 1 to 128");
                } else {
                    ok = false;
                }
                if (!ok) return fail("bad track setting " + key);
            }
            track.index =
                MVAddTrack(g_trackCount, static_cast<uint8_t>(track.halves), FALSE, FALSE);
            if (track.index < 0) return fail("no room for a track");
            TrackRecord& record = g_tracks[track.index];
            std::memset(record.name, 0, sizeof record.name);
            for (size_t c = 0; c < words[1].size() && c + 1 < kTrackNameLength; ++c)
                record.name[c] = static_cast<WCHAR>(static_cast<unsigned char>(words[1][c]));
            record.noteListCount = static_cast<uint8_t>(track.halves);
            // As after the user names a track: its lists take the chord
            // setting of the named instrument (the track was made under the
            // default name).
            LinkChordNotes(track.index, 0, 1);
            record.timeSigNumerator = static_cast<uint16_t>(track.numerator);
            record.timeSigDenominator = static_cast<uint16_t>(track.denominator);
            record.keySignature = static_cast<int8_t>(track.key);
            record.barCount = static_cast<uint32_t>(track.bars);
            const double barSeconds =
                60.0 / track.tempo * track.numerator * 4.0 / track.denominator;
            for (int32_t bar = 0; bar < track.bars; ++bar)
                record.barEnd[bar] = static_cast<float>(barSeconds * (bar + 1));
            track.line = lineNumber;
            fixture->tracks.push_back(track);
            continue;
        }
        if (fixture->tracks.empty()) return fail("a note before any track");
        const FixtureTrack& track = fixture->tracks.back();
        const double barSeconds = 60.0 / track.tempo * track.numerator * 4.0 / track.denominator;

        int32_t half = 0;
        int32_t voice = 0;
        if (words.size() < 4 || !ParseInt(words[1], &half) || half < 0 || half >= track.halves ||
            !ParseInt(words[2], &voice) || voice < 0 || voice > 3)
            return fail("bad staff half or voice");

        const double lastBarEnd = barSeconds * track.bars;
        const auto pastLastBar = [&](double seconds) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "ends at %g s, after the last of the track's %d bars (%g s)", seconds,
                          track.bars, lastBarEnd);
            return std::string(text);
        };
        if (words[0] == "end") {
            float time = 0;
            if (words.size() != 4 || !ParseSeconds(words[3], &time)) return fail("bad end");
            if (fixture->wholeScore) time = static_cast<float>(SnapListSeconds(time, track.tempo));
            if (fixture->wholeScore && track.bars > 0 && time > lastBarEnd + kListSecondsTolerance)
                return fail("the end marker " + pastLastBar(time));
            NoteRecord* note = AppendNote(track.index, half, time, time);
            if (!note) return fail("note not added");
            note->voice = static_cast<uint8_t>(voice);
            note->rhythmPartCount = -1;
            note->notationPartCount = 0;
            continue;
        }
        if (words[0] != "note") return fail("unknown statement " + words[0]);
        if (words.size() != 7 && words.size() != 9) return fail("note needs 6 words");
        std::vector<int32_t> pitches;
        for (const std::string& word : Split(words[3], ',')) {
            int32_t pitch = 0;
            if (!ParsePitch(word, &pitch)) return fail("bad pitch " + word);
            pitches.push_back(pitch);
        }
        float start = 0;
        float end = 0;
        if (!ParseSeconds(words[4], &start))
            return fail("start " + words[4] + ": a time is 0 to 100000 seconds");
        if (!ParseSeconds(words[5], &end))
            return fail("end " + words[5] + ": a time is 0 to 100000 seconds");
        if (end < start)
            return fail("end " + words[5] + ": a note ends at or after its start (" + words[4] +
                        " s)");
        if (fixture->wholeScore) {
            // A time between the grid's positions has no place in the bar.
            const auto offGrid = [&](const std::string& field, float* seconds) {
                const double snapped = SnapListSeconds(*seconds, track.tempo);
                *seconds = static_cast<float>(snapped);
                if (snapped == OnListGrid(snapped, track.tempo)) return std::string();
                char text[200];
                std::snprintf(text, sizeof text,
                              "%s %g: not within %g s of a 64th or triplet 32nd of the beat at "
                              "tempo %d (the nearest is %g s)",
                              field.c_str(), snapped, kListSecondsTolerance, track.tempo,
                              OnListGrid(snapped, track.tempo));
                return std::string(text);
            };
            for (const auto& [field, seconds] :
                 {std::pair<std::string, float*>{"start", &start}, {"end", &end}})
                if (const std::string why = offGrid(field, seconds); !why.empty()) return fail(why);
        }
        if (fixture->wholeScore && track.bars > 0 && end > lastBarEnd + kListSecondsTolerance)
            return fail("the note " + pastLastBar(end));
        const int32_t startBar = static_cast<int32_t>(start / barSeconds + 1e-6);
        NotationPart values[kRhythmPartCapacity];
        NotationPart rests[kNotationPartCapacity];
        int32_t valueCount = 0;
        int32_t restCount = 0;
        bool small = false;
        // A score is built from notes whose stems no one has chosen (word 2):
        // score construction chooses them.  Model states of tests keep 0 (up).
        std::string why;
        if (!ParseValues(words[6], values, kRhythmPartCapacity, &valueCount, startBar, &small,
                         fixture->wholeScore ? 2 : 0, &why))
            return fail("values: " + why);
        // The bars of a score place a beat's triplets (in compound time its
        // duplets), no other tuplet.
        if (fixture->wholeScore) {
            const bool compound = track.numerator > 3 && track.numerator % 3 == 0;
            for (int32_t v = 0; v < valueCount; ++v) {
                const NotationPart& value = values[v];
                if (value.tupletActual == value.tupletNormal) continue;
                if (compound ? value.tupletActual == 2 && value.tupletNormal == 3
                             : value.tupletActual == 3 && value.tupletNormal == 2)
                    continue;
                return fail("values: value " + std::to_string(v + 1) + " is a tuplet " +
                            std::to_string(value.tupletActual) + ":" +
                            std::to_string(value.tupletNormal) + "; a bar of " +
                            std::to_string(track.numerator) + "/" +
                            std::to_string(track.denominator) + " holds " +
                            (compound ? "duplets (t2:3)" : "triplets (t3:2)") + " only");
            }
        }
        if (words.size() == 9) {
            bool ignored = false;
            if (words[7] != "rests")
                return fail("'" + words[7] + "' after the values: only 'rests' may follow them");
            if (!ParseValues(words[8], rests, kNotationPartCapacity, &restCount, startBar, &ignored,
                             0, &why))
                return fail("rests: " + why);
        }
        double valueQuarters = 0;
        for (int32_t v = 0; v < valueCount; ++v) valueQuarters += ValueQuarters(values[v]);
        const double valueSeconds = valueQuarters * 60.0 / track.tempo;
        if (fixture->wholeScore &&
            std::fabs(valueSeconds - (end - start)) > kListSecondsTolerance) {
            const std::string shown =
                words[6].size() > 40 ? words[6].substr(0, 40) + "..." : words[6];
            char text[240];
            std::snprintf(
                text, sizeof text, "the values %s last %g s at tempo %d, the note %g s (%g to %g)",
                shown.c_str(), valueSeconds, track.tempo, static_cast<double>(end - start),
                static_cast<double>(start), static_cast<double>(end));
            return fail(text);
        }
        if (fixture->wholeScore) {
            // One voice sounds one note (or chord) at a time: a later note
            // over an earlier one would have to be given other values.
            VoiceEnd& last = voiceEnds[{track.index, half, voice}];
            const bool sameSpan = last.line > 0 && start == last.start && end == last.end;
            if (last.line > 0 && !sameSpan && start < last.end) {
                char text[240];
                std::snprintf(text, sizeof text,
                              "start %g: the note of line %d in voice %d of this staff lasts "
                              "to %g s; a voice's next note starts at or after its end",
                              static_cast<double>(start), last.line, voice,
                              static_cast<double>(last.end));
                return fail(text);
            }
            if (!sameSpan) last = VoiceEnd{start, end, lineNumber};
        }
        int32_t first = -1;
        for (size_t p = 0; p < pitches.size(); ++p) {
            NoteRecord* note = AppendNote(track.index, half, start, end);
            if (!note) return fail("note not added");
            const int32_t index =
                static_cast<int32_t>(g_tracks[track.index].noteLists[0].count) - 1;
            if (p == 0) first = index;
            note->chord[0].midiPitch = static_cast<uint8_t>(pitches[p]);
            note->chord[0].frequency =
                440.0f * std::pow(2.0f, (static_cast<float>(pitches[p]) - 69.0f) / 12.0f);
            note->voice = static_cast<uint8_t>(voice);
            note->chordLink = pitches.size() > 1 ? static_cast<float>(first) : -1.0f;
            if (small) note->rhythmState |= 0x10000;
            // A tuplet's notes carry the grid's tuplet marks, as the
            // quantiser leaves them: the bar notation places them in their
            // beat's tuplet window instead of on the straight grid.
            if (values[0].tupletActual > 1 && values[0].tupletActual != values[0].tupletNormal) {
                note->flags |= kNoteRhythmMark10;
                if (values[0].tupletPosition == 0) note->flags |= kNoteRhythmMark08;
            }
            if (valueCount > 0)
                std::memcpy(static_cast<void*>(note->rhythmParts.hold(valueCount)), values,
                            sizeof(NotationPart) * valueCount);
            note->rhythmPartCount = valueCount;
            // The rests before a chord belong to its first note; the other
            // members have none computed, so a voice's walk passes them.
            if (p == 0) {
                if (restCount > 0)
                    std::memcpy(static_cast<void*>(note->notationParts.hold(restCount)), rests,
                                sizeof(NotationPart) * restCount);
                note->notationPartCount = restCount;
            } else {
                note->notationPartCount = -1;
            }
        }
    }
    if (fixture->wholeScore) NotateListTracks(*fixture);
    return true;
}

}  // namespace scorebuild_test
