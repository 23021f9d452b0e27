/*
 * Turns a plain text list of performed notes into notated rhythm text by driving the program's own
 * rhythm code on a single temporary track. QuantiseMain reads options and input, and QuantiseNotes
 * then empties the model, fills track 0, sets the bar lines, recalculates and dumps the records.
 * The steps share global state (g_tracks, g_currentTrack, g_songTempo, g_appDataPath), so their
 * order matters: bars need the notes, and both the limit check and the dump need the finished
 * recalculation. Text is produced only after that check passes, and the tracks are removed on
 * success and failure alike.
 */
#include "rhythm/quantise_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/resources/strings.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/tool_run.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "rhythm/barline_detection.h"
#include "rhythm/rhythm.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {

// Length of one analysis frame; PlainContour, the track record and its frame count must all use
// the same value, or contours and notes would drift apart in time.
constexpr double kSecondsPerFrame = 0.01;
constexpr uint16_t kContourAmplitude = 1000;

// The first call only measures, and with length -1 its count includes the terminating zero, which
// the final resize drops. The buffer holds at least one character, and a failed conversion (size
// 0) ends as an empty string.
std::u16string Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::u16string out(size > 0 ? size : 1, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    out.resize(size > 0 ? size - 1 : 0);
    return out;
}

// A path from the Unix root goes to drive Z: before the slashes are turned, so "/tmp/q" becomes
// "Z:\tmp\q". A relative path only gets its slashes changed.
std::u16string SystemPath(const std::string& path) {
    std::u16string wide = Wide(path);
    if (!wide.empty() && wide[0] == u'/') wide = u"Z:" + wide;
    std::replace(wide.begin(), wide.end(), u'/', u'\\');
    return wide;
}

// The whole token must be consumed, so "1.5x" fails. Overflow shows up in errno, which strtod
// never clears itself, hence the reset before the call. isfinite turns away "inf" and "nan", which
// strtod accepts as numbers.
bool ParseNumber(const std::string& token, double& value) {
    if (token.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(token.c_str(), &end);
    return errno == 0 && end == token.c_str() + token.size() && std::isfinite(value);
}

// The empty check is needed because strtol on "" leaves end at the start, which would pass the
// full-length test. "4.0" fails, as parsing stops at the point.
bool ParseInteger(const std::string& token, long& value) {
    if (token.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(token.c_str(), &end, 10);
    return errno == 0 && end == token.c_str() + token.size();
}

// A private shared work folder for one run.
class TemporarySharedFolder {
public:
    // The caller's path is saved before anything can return early, since the destructor writes it
    // back in every case. g_appDataPath is switched before SharedPath is asked for the folder.
    TemporarySharedFolder() {
        Text_Copy(saved_, MAX_PATH, g_appDataPath);
        const std::string root = platform::MakeToolTemporaryFolder("quantise");
        if (root.empty()) return;
        appData_ = SystemPath(root);
        Text_Copy(g_appDataPath, MAX_PATH, appData_.c_str());
        SharedPath(shared_, u"");
        UniMkdir(shared_);
    }
    // _wrmdir removes only empty folders, so the contents go first, then the shared folder, then
    // the root around it.
    ~TemporarySharedFolder() {
        if (!appData_.empty()) {
            WCHAR pattern[MAX_PATH];
            FormatText(pattern, MAX_PATH, u"%s*", shared_);
            Folder_DeleteTree(pattern);
            _wrmdir(shared_);
            _wrmdir(appData_.c_str());
        }
        Text_Copy(g_appDataPath, MAX_PATH, saved_);
    }
    // A copy would delete the folders and restore the path a second time, so there is none.
    TemporarySharedFolder(const TemporarySharedFolder&) = delete;
    TemporarySharedFolder& operator=(const TemporarySharedFolder&) = delete;

private:
    WCHAR saved_[MAX_PATH] = {};
    WCHAR shared_[MAX_PATH] = {};
    // Empty when no folder was made; the destructor then deletes nothing.
    std::u16string appData_;
};

// One harmonic at a steady level over the note: its only rise is the start.
NoteContour* PlainContour(double seconds, float frequency) {
    // The division is cut down to whole frames, so 0.255 s gives 25 frames, and a note shorter
    // than one frame still gets one.
    const int32_t frames = std::max(1, static_cast<int32_t>(seconds / kSecondsPerFrame));
    NoteContour* contour = NewContourRecord();
    if (!contour) return nullptr;
    contour->firstFrame = 0;
    contour->endFrame = frames;
    contour->pitchRatio = 1.0f;
    // On failure the half-made record is released here, so the caller gets either a complete
    // contour or nullptr and has nothing to free.
    if (!AllocContourArrays(contour, frames, nullptr, 1)) {
        FreeContour(contour);
        return nullptr;
    }
    contour->harmonicCount = 1;
    // endFrame is one past the last frame filled. Constant amplitude and frequency leave no change
    // inside the note that could pass for another onset.
    for (int32_t i = 0; i < frames; ++i) {
        contour->frequency[i] = frequency;
        contour->harmonics[0]->amplitude[i] = kContourAmplitude;
        contour->harmonics[0]->frequency[i] = frequency;
        contour->harmonics[0]->phase[i] = 0;
    }
    return contour;
}

// Notes are appended in input order to note list 0 of track 0. False means the track or a note
// could not be added; notes added before that stay in the model until QuantiseNotes removes the
// tracks.
bool BuildTrack(const std::vector<QuantiseNote>& notes, const QuantiseOptions& options) {
    const std::u16string name = Wide(options.instrument);
    // One place is left for the terminator: the arrays are zeroed first and at most
    // kTrackNameLength - 1 characters are copied, so a longer name is cut.
    const size_t length = std::min<size_t>(name.size(), kTrackNameLength - 1);
    std::fill(std::begin(g_defaultTrackName), std::end(g_defaultTrackName), u'\0');
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(length), g_defaultTrackName);
    if (MVAddTrack(0, 1, FALSE, FALSE) != 0) return false;
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    std::fill(std::begin(track.name), std::end(track.name), u'\0');
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(length), track.name);
    track.timeSigNumerator = static_cast<uint16_t>(options.numerator);
    track.timeSigDenominator = static_cast<uint16_t>(options.denominator);
    track.secondsPerFrame = kSecondsPerFrame;
    track.barCount = 0;
    track.barOrigin = 0.0f;
    // The flag marks bars that come from a tempo; RecalculateRhythmRange reads it to choose tempo
    // bars over detection when its bar list is empty.
    track.flags = options.tempo > 0.0 ? kTrackRhythmFlag : 0;

    double lastOffset = 0.0;
    for (const QuantiseNote& given : notes) {
        if (!MVAddNote(0, 0)) return false;
        NoteList& list = track.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        // Performed, analysed and notated times start out equal. Only float precision is kept,
        // which QuantiseLimitRefusal has to allow for when it compares with the input.
        note.start = note.analysedStart = note.notatedStart = static_cast<float>(given.onset);
        note.end = note.analysedEnd = note.notatedEnd = static_cast<float>(given.offset);
        // Equal temperament around MIDI pitch 69 at 440 Hz: pitch 81 gives 440 * 2^(12/12) = 880
        // Hz.
        const float frequency = 440.0f * std::pow(2.0f, (given.pitch - 69) / 12.0f);
        note.chord[0].midiPitch = static_cast<uint8_t>(given.pitch);
        note.chord[0].frequency = frequency;
        note.chord[0].level = 255;
        // Contours are made only when the bars are to be detected; bars at a tempo go without
        // them.
        if (options.tempo <= 0.0)
            note.chord[0].contour = PlainContour(given.offset - given.onset, frequency);
        lastOffset = std::max(lastOffset, given.offset);
    }
    // The input need not be sorted, so the largest offset counts, not the last one. 100 spare
    // frames are one second: an end at 2.0 s gives 200 + 100 = 300 frames.
    track.frameCount = static_cast<uint32_t>(std::ceil(lastOffset / kSecondsPerFrame)) + 100;
    return true;
}

// A dotted quarter in bar 3 that is tied on reads "b3:4.~".
std::string ValueText(const NotationPart& part, bool tied) {
    std::string text = "b" + std::to_string(part.bar) + ":";
    // The code counts up towards longer values: 7 gives 1 << 0 = 1 (whole), 5 gives 4 (quarter)
    // and 0 gives 128. The cap at 7 keeps the shift from going negative.
    const int code = std::min<int>(part.duration, 7);
    text += std::to_string(1 << (7 - code));
    text.append(std::min<int>(part.dots, 3), '.');
    if (part.tupletActual != 1 || part.tupletNormal != 1)
        text += "t" + std::to_string(part.tupletActual) + ":" + std::to_string(part.tupletNormal);
    if (tied) text += "~";
    return text;
}

// A fixed number of decimals keeps the output comparable as text between runs.
std::string Seconds(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string DumpTrack() {
    const TrackRecord& track = g_tracks[0];
    std::string out = "time-signature " + std::to_string(track.timeSigNumerator) + "/" +
                      std::to_string(track.timeSigDenominator) + "\n";
    // barEnd is read by index, so the count is held to kMaxBars whatever the record says.
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    for (uint32_t b = 0; b < bars; ++b)
        out += "bar " + std::to_string(b) + " " + Seconds(BarStartTime(b)) + " " +
               Seconds(track.barEnd[b]) + "\n";
    const NoteList& list = track.noteLists[0];
    for (uint32_t n = 0; list.notes && n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        out += "note " + std::to_string(n) + " " + Seconds(note.start) + " " + Seconds(note.end) +
               " " + std::to_string(note.chord[0].midiPitch) + " staff " +
               std::to_string(note.listIndex) + " voice " + std::to_string(note.voice) +
               " leader " + std::to_string(static_cast<int>(note.chordLink)) + " notated " +
               Seconds(note.notatedStart) + " " + Seconds(note.notatedEnd) + " values";
        // The stored count can exceed the array, so it is clamped before indexing;
        // QuantiseLimitRefusal has already turned away notes whose chain was cut.
        const int32_t values = std::min(note.rhythmPartCount, kRhythmPartCapacity);
        if (values <= 0) out += " -";
        // Each value but the last is tied to the next one, so three values print as "~", "~" and
        // none.
        for (int32_t i = 0; i < values; ++i)
            out += " " + ValueText(note.rhythmParts[i], i + 1 < values);
        out += " rests";
        const int32_t rests = std::min(note.notationPartCount, kNotationPartCapacity);
        if (rests <= 0) out += " -";
        for (int32_t i = 0; i < rests; ++i) {
            const NotationPart& rest = note.notationParts[i];
            out += " " + ValueText(rest, false);
            // In a rest entry beam holds the number of bars of a whole-bar run, so 4 prints "*4".
            if (rest.beam > 1) out += "*" + std::to_string(rest.beam);
        }
        out += "\n";
    }
    return out;
}

std::string QuantiseLineOf(const QuantiseNote& note) {
    return note.line > 0 ? "line " + std::to_string(note.line) + ": " : "";
}

// The bar that holds time t (the last bar for a time after it).
uint32_t QuantiseBarAt(double t, uint32_t bars) {
    const TrackRecord& track = g_tracks[0];
    // A time exactly on a bar line belongs to the bar that starts there: with bar ends 2.0 and
    // 4.0, t = 2.0 gives bar 1, and t = 9.0 also gives bar 1, the last.
    uint32_t bar = 0;
    while (bar + 1 < bars && track.barEnd[bar] <= t) ++bar;
    return bar;
}

// Why the track could not hold the notes whole; empty when it did.
std::string QuantiseLimitRefusal(const std::vector<QuantiseNote>& notes) {
    const TrackRecord& track = g_tracks[0];
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    if (bars == 0) return {};
    // Only a track filled to its maximum can have lost bars. The 1e-4 s tolerance absorbs the
    // difference between the double offsets and the stored bar ends.
    if (track.barCount >= kMaxBars) {
        const double lastEnd = track.barEnd[kMaxBars - 1];
        for (const QuantiseNote& note : notes)
            if (note.offset > lastEnd + 1e-4)
                return QuantiseLineOf(note) + "the note ends after bar " +
                       std::to_string(kMaxBars) + " (" + Seconds(lastEnd) +
                       " s), the most bars a track holds";
    }
    const NoteList& list = track.noteLists[0];
    for (uint32_t n = 0; list.notes && n < list.count; ++n) {
        const NoteRecord& held = list.notes[n];
        if (held.rhythmPartCount < kRhythmPartCapacity) continue;
        const NotationPart& last = held.rhythmParts[kRhythmPartCapacity - 1];
        // A chain that exactly fills the array is still whole if its last value reaches the bar
        // where the note ends. Taking 1e-4 off the end keeps a note that stops on a bar line in
        // the bar before it.
        if (held.rhythmPartCount == kRhythmPartCapacity &&
            last.bar >= QuantiseBarAt(held.notatedEnd - 1e-4, bars))
            continue;
        // The quantiser may have reordered the records, so the input line is found again by
        // comparing times, cast to float as BuildTrack stored them, and pitch. Of identical notes
        // the first is named; without a match line stays 0 and the message has no line prefix.
        QuantiseNote given{held.start, held.end, held.chord[0].midiPitch};
        for (const QuantiseNote& note : notes)
            if (static_cast<float>(note.onset) == held.start &&
                static_cast<float>(note.offset) == held.end && note.pitch == given.pitch) {
                given = note;
                break;
            }
        return QuantiseLineOf(given) + "the note needs more than " +
               std::to_string(kRhythmPartCapacity) + " tied values, the most a note holds";
    }
    return {};
}

}  // namespace

bool ParseQuantiseOptions(int argc, const char* const* argv, QuantiseOptions& options,
                          std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails the tests below and ends up as unknown or
        // incomplete.
        const bool hasValue = i + 1 < argc;
        if (arg == "--time-signature" && hasValue) {
            const std::string value = argv[++i];
            const size_t slash = value.find('/');
            long numerator = 0;
            long denominator = 0;
            // The slash test comes first because the later substr calls depend on it. A power of
            // two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4, so 6 is
            // refused.
            if (slash == std::string::npos || !ParseInteger(value.substr(0, slash), numerator) ||
                !ParseInteger(value.substr(slash + 1), denominator) || numerator < 1 ||
                numerator > 64 || denominator < 1 || denominator > 32 ||
                (denominator & (denominator - 1)) != 0) {
                error = "bad time signature '" + value + "' (N/D, N 1..64, D 1..32 a power of 2)";
                return false;
            }
            options.numerator = static_cast<int>(numerator);
            options.denominator = static_cast<int>(denominator);
        } else if (arg == "--instrument" && hasValue) {
            options.instrument = argv[++i];
        } else if (arg == "--tempo" && hasValue) {
            const std::string value = argv[++i];
            double tempo = 0.0;
            if (!ParseNumber(value, tempo) || tempo < 1.0 || tempo > 1000.0) {
                error = "bad tempo '" + value + "' (1..1000 beats per minute)";
                return false;
            }
            options.tempo = tempo;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown or incomplete option '" + arg + "'";
            return false;
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            error = "more than one input file";
            return false;
        }
    }
    return true;
}

// placeholder
bool ParseQuantiseNotes(const std::string& text, std::vector<QuantiseNote>& notes,
                        std::string& error) {
    size_t position = 0;
    for (int line = 1; position < text.size(); ++line) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(position, end - position);
        position = end + 1;
        // Without a '#' find returns npos and substr keeps the whole line.
        content = content.substr(0, content.find('#'));
        std::vector<std::string> tokens;
        std::string token;
        // The added blank closes the last token. '\r' counts as a separator too, so lines ending
        // in CR LF read the same.
        for (char c : content + " ") {
            if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
                if (!token.empty()) tokens.push_back(token);
                token.clear();
            } else {
                token += c;
            }
        }
        // Blank and comment lines are skipped but still counted, so reported numbers match the
        // input.
        if (tokens.empty()) continue;
        const std::string where = "line " + std::to_string(line) + ": ";
        if (tokens.size() != 3) {
            error = where + "expected onset, offset and pitch";
            return false;
        }
        QuantiseNote note{};
        long pitch = 0;
        if (!ParseNumber(tokens[0], note.onset) || !ParseNumber(tokens[1], note.offset)) {
            error = where + "bad number";
            return false;
        }
        if (!ParseInteger(tokens[2], pitch)) {
            error = where + "bad pitch '" + tokens[2] + "'";
            return false;
        }
        if (note.onset < 0.0 || note.offset < 0.0) {
            error = where + "negative time";
            return false;
        }
        // Equal times are refused as well, so every accepted note has a positive length.
        if (!(note.offset > note.onset)) {
            error = where + "offset not after onset";
            return false;
        }
        if (pitch < 0 || pitch > 127) {
            error = where + "pitch outside 0-127";
            return false;
        }
        // Beyond the 2048 bars a track holds nothing is notated; a bound
        // also keeps the frame count of the track in range.
        if (note.offset > 100000.0) {
            error = where + "time beyond 100000 seconds";
            return false;
        }
        note.pitch = static_cast<int>(pitch);
        note.line = line;
        notes.push_back(note);
    }
    return true;
}

std::string QuantiseNotes(const std::vector<QuantiseNote>& notes, const QuantiseOptions& options,
                          std::string* refusal) {
    // Declared first, so it is destroyed last, after the tracks are removed below.
    TemporarySharedFolder folder;
    RegisterStringTable();
    RemoveAllTracks(FALSE, FALSE);
    ResetRhythmState();
    const int32_t savedTempo = g_songTempo;
    std::string out;
    if (BuildTrack(notes, options)) {
        if (options.tempo > 0.0) {
            // The global tempo is a whole number, so 89.6 is run as 90.
            g_songTempo = static_cast<int32_t>(std::lround(options.tempo));
            PlaceBarlinesAtTempo(0, 0);
        } else {
            DetectBeatsAndBarlines(0, 0, false);
        }
        // With an empty bar list RecalculateRhythmRange could turn to RecalculateRhythmFromTime,
        // which sets the bar lines anew.
        BarList_Get()->rebuild();
        RecalculateRhythmRange(0x401, 0.0f, static_cast<float>(GetTrackDuration(-1)));
        const std::string refused = QuantiseLimitRefusal(notes);
        if (refused.empty())
            out = DumpTrack();
        else if (refusal)
            *refusal = refused;
    } else if (refusal) {
        *refusal = "the track could not take the notes (out of memory)";
    }
    // Cleanup runs on every path, including a half-built track. The current track goes to -1
    // because track 0 no longer exists.
    g_songTempo = savedTempo;
    RemoveAllTracks(FALSE, FALSE);
    g_currentTrack = -1;
    ResetRhythmState();
    return out;
}

// Bad usage is reported before any input is read, and the result is written only once no refusal
// is set, so a refused run leaves out untouched.
int QuantiseMain(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err) {
    QuantiseOptions options;
    std::string error;
    if (!ParseQuantiseOptions(argc, argv, options, error)) {
        std::fprintf(err,
                     "quantise: %s\nusage: quantise [--time-signature N/D] [--instrument NAME] "
                     "[--tempo BPM] [FILE]\n",
                     error.c_str());
        return 2;
    }
    FILE* source = in;
    if (!options.file.empty() && options.file != "-") {
        source = std::fopen(options.file.c_str(), "rb");
        if (!source) {
            std::fprintf(err, "quantise: cannot open %s\n", options.file.c_str());
            return 1;
        }
    }
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, source)) > 0;)
        text.append(buffer, got);
    // Only a file opened here is closed; in stays with the caller.
    if (source != in) std::fclose(source);

    std::vector<QuantiseNote> notes;
    if (!ParseQuantiseNotes(text, notes, error)) {
        std::fprintf(err, "quantise: %s\n", error.c_str());
        return 1;
    }
    std::string refusal;
    const std::string result = QuantiseNotes(notes, options, &refusal);
    if (!refusal.empty()) {
        std::fprintf(err, "quantise: %s\n", refusal.c_str());
        return 1;
    }
    std::fputs(result.c_str(), out);
    return 0;
}
