// Track-wide edits: transposition, the track of an instrument, play marks.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/track_document.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "engine/instrument_types.h"
#include "engine/wave_open.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/trackview_state.h"

namespace {

// Instruments in track order, place 0 first.
constexpr uint16_t kInstrumentOrder[12] = {0, 9, 11, 12, 10, 3, 13, 14, 4, 6, 7, 1};

// Returns the place in the order, not the instrument: 9 gives 1. An unlisted instrument gives -1,
// which sorts before every listed one.
int32_t OrderPlace(uint16_t instrument) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kInstrumentOrder)); ++i)
        if (kInstrumentOrder[i] == instrument) return i;
    return -1;
}

}  // namespace

// Shifts each chord entry on its own: first its frequency and MIDI pitch, then every contour frame
// by the same factor. The track is made current for the duration, and the previous one is selected
// again at the end. Locking is left to the caller.
void TransposeTrack(int32_t track, int32_t semitones) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return;
    // Frame conversions of the contour edits use the current track.
    const int32_t previous = g_currentTrack;
    g_currentTrack = track;
    // The editing limits in Hz become whole semitones, to be compared with the shifted pitch.
    const int32_t lo =
        static_cast<int32_t>(FrequencyToPitch(static_cast<float>(g_pitchEditLowHz), 440.0f) + 0.5f);
    const int32_t hi = static_cast<int32_t>(
        FrequencyToPitch(static_cast<float>(g_pitchEditHighHz), 440.0f) + 0.5f);
    NoteList& list = g_tracks[track].noteLists[0];
    const uint32_t count = list.count;
    for (uint32_t n = 0; n < list.count; ++n) {
        NoteRecord& note = list.notes[n];
        for (int32_t x = 0; x < note.chordCount && x < kMaxChordEntries; ++x) {
            ChordEntry& entry = note.chord[x];
            const float q =
                FrequencyToPitch(entry.frequency, 440.0f) + static_cast<float>(semitones);
            // An entry that would leave the range stays as it is while the others move, so a chord
            // can be shifted in part. The negated test also skips a NaN pitch.
            if (!(q >= lo && q <= hi)) continue;
            // Keeps the old frequency, which the contour shift below needs after entry.frequency
            // is overwritten.
            g_noteBackup = note;
            // Pitch 9 is 13.75 Hz, so a q of 69 gives 13.75 x 2^5 = 440 Hz.
            entry.frequency = static_cast<float>(13.75 * std::pow(2.0, (q - 9.0) / 12.0));
            entry.midiPitch =
                static_cast<uint8_t>(FrequencyToPitch(entry.frequency, 440.0f) + 0.5f);
            FreePreviewContours();
            CopyNotePitchTraces(&note);
            if (!entry.contour) continue;
            // The difference of logarithms is the frequency ratio: an octave up is about 0.693 for
            // every frame, whatever its own pitch.
            TransposeChordEntryFrames(
                &note, x, LogF(entry.frequency) - LogF(g_noteBackup.chord[x].frequency));
            entry.contour->inharmonicity = 0.0f;
            if (!(entry.contour->flags & kContourSteady))
                RecomputeContourPhases(entry.contour, track, NoteStretchRatio(&note), false);
        }
        // The progress window repaints itself; the model lock is held here, so
        // the paint mutex is not waited for.
        if (g_hwndProgress && count > 0)
            SetProgressPercent(static_cast<int32_t>(100u * (n + 1) / count));
    }
    if (g_currentTrack != previous) SelectTrack(previous, FALSE);
}

// The span is taken without stretch so that each stored frame is visited once; a stretched end
// could run past the contour. Frames stay absolute because ShiftContourPitchAt subtracts the
// note's start itself. Its result is ignored, so frames that cannot be shifted keep their pitch.
void TransposeChordEntryFrames(NoteRecord* note, int32_t entry, float offset) {
    if (!note || entry < 0 || entry >= note->chordCount || !note->chord[entry].contour) return;
    int32_t first = 0;
    int32_t end = 0;
    GetContourFrameSpan(note, entry, &first, &end, FALSE, -1);
    for (int32_t frame = first; frame < end; ++frame)
        ShiftContourPitchAt(note, entry, frame, offset);
}

// The offset is a natural logarithm of the frequency ratio. False means the frame was left alone:
// no contour, no fundamental there, or a result outside the editing limits. A zero offset succeeds
// before anything else is checked.
bool ShiftContourPitchAt(NoteRecord* note, int32_t entry, int32_t frame, float offset) {
    if (offset == 0.0f) return true;
    NoteContour* contour = nullptr;
    if (!note) return false;
    const int32_t relative = NoteEntryContour(note, entry, frame, &contour);
    if (!contour) return false;
    const float f = ContourFundamentalAt(contour, relative);
    // A fundamental of 0 has no finite logarithm and cannot be shifted.
    if (f == 0.0f) return false;
    // For 220 Hz, an offset of 0.0578, one semitone, gives about 233.1 Hz.
    const float g = std::exp(LogF(f) + offset);
    if (g < static_cast<float>(g_pitchEditLowHz) || g > static_cast<float>(g_pitchEditHighHz))
        return false;
    SetContourFundamental(contour, relative, g, true);
    return true;
}

// Adds a new track on every successful call, even when the instrument already has one, and returns
// its index, or -1. The source track is optional and supplies time signature, flags and bars.
// Indexes held by callers may be out of date afterwards, as the track can be inserted before
// others.
int32_t TrackForInstrument(uint16_t instrumentId, int32_t sourceTrack) {
    if (g_trackCount > 32) return -1;
    const int32_t place = OrderPlace(instrumentId);
    // An instrument outside the order goes after the last track.
    uint32_t position = g_trackCount;
    if (place >= 0) {
        // Starts below -1 so that tracks with unlisted instruments count as earlier ones. For
        // instrument 11, place 2, among tracks of places 0, 1 and 4, the best is place 1 on track
        // 1, so the new track goes to position 2.
        int32_t best = -2;
        int32_t after = -1;
        for (uint32_t t = 0; t < g_trackCount; ++t) {
            const int32_t other = OrderPlace(g_tracks[t].instrumentId);
            if (other < place && other > best) {
                best = other;
                after = static_cast<int32_t>(t);
            }
        }
        position = after >= 0 ? static_cast<uint32_t>(after) + 1 : 0;
    }
    const int32_t made = MVAddTrack(position, 1, TRUE, FALSE);
    if (made < 0) return -1;
    // Tracks from the insertion point on have moved up by one, so both indexes follow before they
    // are used again.
    if (g_currentTrack >= made) ++g_currentTrack;
    if (sourceTrack >= made) ++sourceTrack;
    TrackRecord& record = g_tracks[made];
    record.instrumentId = instrumentId;
    const bool withSource = sourceTrack >= 0 && static_cast<uint32_t>(sourceTrack) < g_trackCount &&
                            sourceTrack != made;
    const TrackRecord* source = withSource ? &g_tracks[sourceTrack] : nullptr;
    if (source) {
        record.timeSigNumerator = source->timeSigNumerator;
        record.timeSigDenominator = source->timeSigDenominator;
        record.timeSigSymbol = source->timeSigSymbol;
        record.sourceTrack = static_cast<uint8_t>(sourceTrack);
        // The new track takes notes, never the source's audio: an audio-note
        // flag copied over would keep it from the rhythm and the score.
        record.flags = static_cast<uint8_t>((source->flags & ~(kTrackViewFlag | kTrackAudioNotes)) |
                                            kTrackRhythmFlag);
    } else {
        record.flags = static_cast<uint8_t>(record.flags | kTrackRhythmFlag);
    }
    const InstrumentType* type =
        instrumentId < kInstrumentTypeSlots ? g_instrumentTypes[instrumentId] : nullptr;
    if (type && type->name && type->name[0]) {
        // Stops one short of the array length to leave room for the terminator.
        size_t i = 0;
        for (; i + 1 < kTrackNameLength && type->name[i]; ++i) record.name[i] = type->name[i];
        record.name[i] = 0;
    } else if (instrumentId == 0) {
        _snwprintf(record.name, kTrackNameLength, u"Unset");
    } else {
        _snwprintf(record.name, kTrackNameLength, u"Inst %d", static_cast<int>(g_trackCount));
    }
    record.name[kTrackNameLength - 1] = 0;

    // Measures the current track, so it must run before g_currentTrack is switched to the new one.
    // PasteTime works on the global track and selection kind; both are saved and put back around
    // it. Nothing is pasted while audio is opened or recorded, or for a length of half a frame or
    // less.
    const double duration = GetTrackDuration(-1);
    if (!g_isOpeningAudio && !g_isRecording && duration > record.secondsPerFrame / 2) {
        const int32_t current = g_currentTrack;
        const int32_t selectionKind = g_selectionKind;
        g_currentTrack = made;
        g_selectionKind = kSelectionTimeRange;
        PasteTime(TRUE, 0.0f, 0.0f, static_cast<float>(duration));
        g_selectionKind = selectionKind;
        g_currentTrack = current;
    }
    if (source) {
        // Bars are copied after PasteTime, so the source's layout is what remains. The marks are
        // cleared rather than taken over.
        record.barCount = std::min<uint32_t>(source->barCount, kMaxBars);
        std::copy_n(source->barEnd, kMaxBars, record.barEnd);
        record.barOrigin = source->barOrigin;
        std::fill_n(record.barMark, kMaxBars, 0.0);
    }
    return made;
}

// The capture counters are reset even when there is no valid track, and the result is true in
// either case.
bool ResetTrackPlayMarks(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track >= 0 && static_cast<uint32_t>(track) < g_trackCount) {
        TrackRecord& record = g_tracks[track];
        record.notesDoneFrame = 0;
        record.slicesReadyFrame = 0;
        // Only a live-fed track in playback mode 2 goes back to mode 0; other modes are kept.
        if ((record.flags & kTrackLiveFed) && g_playbackMode == 2) SelectPlaybackMode(0, FALSE);
    }
    g_capturedBytes = 0;
    g_audioDurationSeconds = 0.0f;
    return true;
}
