#include "model/globals.h"
#include "trackview/trackview_state.h"

// Owner of the track view state read by the model; user-interface thread.
int32_t g_dragMode = 0;
int32_t g_dragTrack = 0;
uint32_t g_waveviewExtentUpdates = 0;

void UpdateWaveviewExtent() {
    ++g_waveviewExtentUpdates;
}

HWND g_hwndWaveview = reinterpret_cast<HWND>(3);
float g_trackViewScrollX = 0.0f;
int32_t g_trackViewScrollY = 0;
RECT g_trackViewExtent = {};
int32_t g_trackViewMaxScrollX = 0;
int8_t g_trackViewTransposition[kMaxTracks] = {};

uint32_t g_noteMode = kNoteModeTranscription;
uint8_t g_timeSelActive = 0;
float g_timeSelStartBar = -1.0f;
float g_timeSelEndBar = -1.0f;

namespace {

const TrackRecord* TrackOrNull(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return nullptr;
    return &g_tracks[track];
}

// Span of bar i of a track; past its last bar, bars of the length the project
// tempo gives in the current track's time signature follow on.
void BarSpan(const TrackRecord& record, uint32_t i, double* start, double* end) {
    const uint32_t count = record.barCount < kMaxBars ? record.barCount : kMaxBars;
    if (i < count) {
        *start = i == 0 ? record.barOrigin : record.barEnd[i - 1];
        *end = record.barEnd[i];
        return;
    }
    const TrackRecord* current = TrackOrNull(-1);
    const TrackRecord& signature = current ? *current : record;
    const double tempo = g_songTempo > 0 ? g_songTempo : 120;
    const double numerator = signature.timeSigNumerator ? signature.timeSigNumerator : 4;
    const double denominator = signature.timeSigDenominator ? signature.timeSigDenominator : 4;
    const double length = 4.0 * 60.0 / tempo * numerator / denominator;
    const double last = count > 0 ? record.barEnd[count - 1] : record.barOrigin;
    *start = last + (i - count) * length;
    *end = *start + length;
}

}  // namespace

double MapTimeToTrackGrid(int32_t targetTrack, int32_t sourceTrack, double seconds) {
    if (g_noteMode & 0x08) return seconds;
    if (targetTrack < 0) targetTrack = g_currentTrack;
    if (sourceTrack < 0) sourceTrack = g_currentTrack;
    const TrackRecord* source = TrackOrNull(sourceTrack);
    const TrackRecord* target = TrackOrNull(targetTrack);
    if (!source || !target || source == target) return seconds;
    const uint32_t count = source->barCount < kMaxBars ? source->barCount : kMaxBars;
    if (count == 0) return seconds;
    uint32_t bar = count - 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (seconds + 0.001 < source->barEnd[i]) {
            bar = i;
            break;
        }
    }
    double sourceStart, sourceEnd, targetStart, targetEnd;
    BarSpan(*source, bar, &sourceStart, &sourceEnd);
    BarSpan(*target, bar, &targetStart, &targetEnd);
    if (sourceEnd == sourceStart) return targetStart;
    return targetStart +
           (seconds - sourceStart) / (sourceEnd - sourceStart) * (targetEnd - targetStart);
}

double MapTimeToCurrentGrid(int32_t track, double seconds) {
    if (track < 0 || track == g_currentTrack || !TrackOrNull(-1)) return seconds;
    return MapTimeToTrackGrid(g_currentTrack, track, seconds);
}

uint32_t g_playbackMode = 1;
uint32_t g_scaleMode = 32;
float g_trackViewZoom = 4.0f;
uint8_t g_captionKind = 0;
uint8_t g_keySignatureChanged = 0;
WaveviewState g_waveviewState = {};
uint32_t g_waveviewCaptionUpdates = 0;

void UpdateWaveviewCaption() {
    ++g_waveviewCaptionUpdates;
}

void SetNoteMode(uint32_t mode, BOOL) {
    g_noteMode = mode;
}

void CheckTrackMarkedNotes() {}

void SetTrackKeyText(int32_t, BOOL) {}

void CreateWaveviewWindow() {}

void ScrollLanesToStaff(int32_t, BOOL) {}

uint32_t g_waveviewScrollBarUpdates = 0;

void UpdateWaveviewScrollBars(BOOL) {
    ++g_waveviewScrollBarUpdates;
}
