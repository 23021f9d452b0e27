/*
 * Renders the model's global state, tracks, bars, instrument slots and notes as plain text in a
 * fixed order, so two dumps can be compared line by line. One pass walks the globals and then the
 * track array, and hands the notes to the record dump with a prefix that names track, list and
 * note. Nothing here locks the model, so it must stay unchanged while the dump runs.
 */
#include "model/io/project_dump.h"

#include <cstdarg>
#include <cstdio>

#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/io/record_dump.h"
#include "trackview/trackview_state.h"

namespace {

std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) {
        if (*text < 0x80) {
            out += static_cast<char>(*text);
        } else {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(*text));
            out += escape;
        }
    }
    return out;
}

// The attribute sits on a separate declaration because GCC does not accept it after the parameter
// list of a definition. It makes the compiler check the arguments against the format.
void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* format, ...) {
    // Output beyond 511 characters is cut off, but the line still gets its newline.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
    out += '\n';
}

void Format(std::string& out, const char* name, const WAVEFORMATEX& f) {
    Line(out, "%s tag %u channels %u rate %u bytes %u align %u bits %u extra %u", name,
         f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign,
         f.wBitsPerSample, f.cbSize);
}

}  // namespace

std::string DumpProjectModel() {
    std::string out;
    Line(out, "tracks %u current %d", g_trackCount, g_currentTrack);
    // Nine significant digits tell any two floats apart and seventeen any two doubles, so a change
    // in the last bit shows up.
    Line(out, "tempo %d keySignatureChanged %u filter %.9g", g_songTempo, g_keySignatureChanged,
         static_cast<double>(g_noteFilterThreshold));
    Line(out, "view zoom %.9g scroll %.9g %d", static_cast<double>(g_trackViewZoom),
         static_cast<double>(g_trackViewScrollX), g_trackViewScrollY);
    Line(out, "waveview %.9g %u %u %u %u", static_cast<double>(g_waveviewState.first),
         g_waveviewState.words[0], g_waveviewState.words[1], g_waveviewState.words[2],
         g_waveviewState.words[3]);
    Line(out, "audioInput %u %u %u %u %u %u", g_audioInputState.words[0],
         g_audioInputState.words[1], g_audioInputState.words[2], g_audioInputState.words[3],
         g_audioInputState.words[4], g_audioInputState.words[5]);
    if (g_waveFormat)
        Format(out, "waveFormat", *g_waveFormat);
    else
        Line(out, "waveFormat none");
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const TrackRecord& track = g_tracks[t];
        const std::string prefix = "track " + std::to_string(t) + " ";
        Line(out, "%sname \"%s\"", prefix.c_str(), Narrow(track.name).c_str());
        Line(out, "%sflags 0x%02x source %u instrument %u key %d time %u/%u symbol %u",
             prefix.c_str(), track.flags, track.sourceTrack, track.instrumentId, track.keySignature,
             track.timeSigNumerator, track.timeSigDenominator, track.timeSigSymbol);
        Line(out, "%sframes %u period %.17g hop %u setupHop %u", prefix.c_str(), track.frameCount,
             track.secondsPerFrame, track.hopSamples, track.setupHopSamples);
        Line(out, "%sband %.9g %.9g %.9g %.9g", prefix.c_str(),
             static_cast<double>(track.binWidthHz), static_cast<double>(track.fineStepHz),
             static_cast<double>(track.lowHz), static_cast<double>(track.highHz));
        Format(out, (prefix + "format").c_str(), track.waveFormat);
        Line(out, "%sbars %u origin %.9g", prefix.c_str(), track.barCount,
             static_cast<double>(track.barOrigin));
        for (uint32_t b = 0; b < track.barCount && b < kMaxBars; ++b)
            Line(out, "%sbar %u end %.9g mark %.17g", prefix.c_str(), b,
                 static_cast<double>(track.barEnd[b]), track.barMark[b]);
        for (int s = 0; s < kInstrumentSlotCount; ++s) {
            const InstrumentSlot& slot = track.instrumentSlots[s];
            // State 0xFF with value 0 is what the project reader gives a slot the file lacks, so
            // such slots are left out.
            if (slot.state != 0xFF || slot.value != 0)
                Line(out, "%sslot %d state %u value %u", prefix.c_str(), s, slot.state, slot.value);
        }
        Line(out, "%slists %u", prefix.c_str(), track.noteListCount);
        for (int l = 0; l < kMaxNoteLists; ++l) {
            const NoteList& notes = track.noteLists[l];
            // A list past noteListCount is still printed when it holds notes: with a count of 1,
            // two notes left in list 1 show up.
            if (l >= track.noteListCount && notes.count == 0) continue;
            Line(out, "%slist %d notes %u value %u", prefix.c_str(), l, notes.count,
                 notes.listValue);
            for (uint32_t n = 0; n < notes.count; ++n)
                out += DumpNoteRecord(notes.notes[n], prefix + "list " + std::to_string(l) +
                                                          " note " + std::to_string(n) + " ");
        }
    }
    return out;
}
