/*
 * Converts between seconds, analysis frames and samples, and derives note and contour positions
 * from the results. The conversions look up their track in one place and answer 0 when it cannot
 * be used. Contour spans start from the note's start frame and add the contour's own offsets, with
 * the stretch ratio applied to the end on request. ExtendTrackFrames feeds those spans back into
 * the track's frame count, which in turn limits what FramesToSeconds and SecondsToFrame return.
 */
#include "model/timebase.h"

#include <algorithm>
#include <cmath>

#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"

namespace {

// The record of a track index (negative = current), null when there is none.
const TrackRecord* TrackAt(int32_t track) {
    if (track < 0) track = g_currentTrack;
    // The limit is the table size, not g_trackCount, so an unused slot also yields a record;
    // callers therefore test secondsPerFrame or frameCount themselves.
    if (track < 0 || track >= kMaxTracks) return nullptr;
    return &g_tracks[track];
}

}  // namespace

int32_t TimeToFrame(int32_t track, double seconds) {
    const TrackRecord* record = TrackAt(track);
    if (!record || record->secondsPerFrame == 0) return 0;
    // The half millisecond keeps a time just short of a boundary on its frame: with 0.01 s frames,
    // 0.29999 s gives 30, not 29.
    return static_cast<int32_t>((seconds + 0.0005) / record->secondsPerFrame);
}

double FramesToSeconds(uint32_t frames, int32_t track) {
    const TrackRecord* record = TrackAt(track);
    if (!record || record->frameCount == 0) return 0.0;
    return std::min(frames, record->frameCount) * record->secondsPerFrame;
}

uint32_t GetTrackFrameCount(int32_t track) {
    const TrackRecord* record = TrackAt(track);
    return record ? record->frameCount : 0;
}

double GetTrackDuration(int32_t track) {
    if (track < 0) track = g_currentTrack < 0 ? 0 : g_currentTrack;
    const TrackRecord* record = TrackAt(track);
    return record ? FramesToSeconds(record->frameCount, track) : 0.0;
}

double SecondsToFrame(double seconds) {
    const TrackRecord* record = TrackAt(-1);
    if (!record || record->secondsPerFrame <= 0) return 0.0;
    const double position = (seconds + 0.001) / record->secondsPerFrame;
    // Written as a negation so that a NaN also ends as 0.
    if (!(position > 0)) return 0.0;
    return std::min(position, static_cast<double>(record->frameCount));
}

uint32_t FrameToSample(uint32_t frame) {
    const TrackRecord* record = TrackAt(-1);
    if (!record) return 0;
    // Frames past the end stop at the track's end through FramesToSeconds. Frame 10 of 0.01 s at
    // 44100 Hz gives 4410.
    return static_cast<uint32_t>(FramesToSeconds(frame, -1) * record->waveFormat.nSamplesPerSec +
                                 0.5001);
}

double SnapTimeToFrame(double seconds) {
    const TrackRecord* record = TrackAt(-1);
    if (!record || record->secondsPerFrame <= 0) return 0.0;
    // Clamped before the cast, as converting a negative double to unsigned is undefined. Unlike
    // SecondsToFrame, the result may lie past the track's end.
    const double position = std::max(seconds / record->secondsPerFrame + 0.5001, 0.0);
    const uint32_t frame = static_cast<uint32_t>(position);
    return std::max(frame * record->secondsPerFrame, 0.0);
}

void FormatMinSec(WCHAR* buffer, float seconds) {
    if (!(seconds > 0)) seconds = 0;
    const int minutes = static_cast<int>(seconds / 60);
    const float rest = static_cast<float>(std::fmod(seconds, 60.0f));
    _snwprintf(buffer, 64, u"%d:%05.2f", minutes, static_cast<double>(rest));
    // _snwprintf writes no terminator when the text fills the buffer.
    buffer[63] = 0;
}

float NoteStretchRatio(const NoteRecord* note) {
    const float analysed = note->analysedEnd - note->analysedStart;
    if (!(analysed > 0)) return 1.0f;
    const float ratio = (note->end - note->start) / analysed;
    // Float noise in the four times must not make an unstretched note count as stretched.
    if (std::fabs(ratio - 1.0f) < 1e-4f) return 1.0f;
    return ratio;
}

int32_t NoteStartFrame(const NoteRecord* note, int32_t track) {
    return TimeToFrame(track, note->start);
}

void GetContourFrameSpan(const NoteRecord* note, int32_t entry, int32_t* firstFrame,
                         int32_t* endFrame, BOOL stretch, int32_t track) {
    *firstFrame = *endFrame = 0;
    if (entry < 0 || entry >= note->chordCount || entry >= kMaxChordEntries) return;
    const NoteContour* contour = note->chord[entry].contour;
    if (!contour) return;
    // A note that starts before time 0 is placed at frame 0.
    const int32_t start = std::max(NoteStartFrame(note, track), 0);
    *firstFrame = start + contour->firstFrame;
    if (stretch) {
        // Only the end is scaled. With start 100, firstFrame 2, endFrame 50 and ratio 1.5 the span
        // is 102 to 175.
        const float ratio = NoteStretchRatio(note);
        *endFrame =
            start + static_cast<int32_t>(static_cast<float>(contour->endFrame) * ratio + 0.5f);
    } else {
        *endFrame = start + contour->endFrame;
    }
}

// A result of 0 is also a valid first frame, so callers test the contour pointer instead. The
// frame is not checked against the contour: one before the note gives a negative value.
int32_t NoteEntryContour(const NoteRecord* note, int32_t entry, int32_t frame,
                         NoteContour** contour) {
    *contour = nullptr;
    if (entry < 0 || entry >= note->chordCount || entry >= kMaxChordEntries) return 0;
    if (!note->chord[entry].contour) return 0;
    *contour = note->chord[entry].contour;
    return frame - NoteStartFrame(note, -1);
}

void ExtendTrackFrames(uint32_t track) {
    if (track >= g_trackCount) return;
    // The current track's frame length defines the one-second margin below, even when another
    // track is fitted.
    const TrackRecord* current = TrackAt(-1);
    if (!current || current->secondsPerFrame == 0) return;
    TrackRecord& record = g_tracks[track];
    const NoteList& notes = record.noteLists[0];
    uint32_t furthest = 0;
    for (uint32_t n = 0; n < notes.count; ++n) {
        int32_t first = 0;
        int32_t end = 0;
        // Only chord entry 0 is measured; the other entries do not lengthen the track.
        GetContourFrameSpan(&notes.notes[n], 0, &first, &end, TRUE, static_cast<int32_t>(track));
        if (end > 0 && static_cast<uint32_t>(end) > furthest) furthest = static_cast<uint32_t>(end);
    }
    const uint32_t before = record.frameCount;
    if (record.frameCount < furthest) {
        record.frameCount = furthest;
    } else if (furthest > 0) {
        // With no trace to measure (no notes) the length stays: cut to
        // nothing, the track's audio would go with it, all of it once
        // Transcribe has moved the notes out.
        const uint32_t second =
            std::max<uint32_t>(1, static_cast<uint32_t>(1.0 / current->secondsPerFrame + 0.5));
        // With 0.01 s frames the margin is 100: for a furthest end of 900, a count of 999 stays
        // and 1000 is cut to 900.
        const bool keep = record.frameCount < furthest + second || record.frameCount == furthest ||
                          g_dragMode != 0;
        if (!keep) record.frameCount = furthest;
    }
    if (record.frameCount != before && static_cast<int32_t>(track) == g_currentTrack)
        UpdateWaveviewExtent();
}
