/*
 * Converts between seconds and bar positions, and derives tempo, neighbouring notes and voice
 * counts from the bar lists. A track stores an origin and the end of each bar, so a bar starts
 * where the previous one ends. TimeToBar() and BarToTime() measure on the reference track, while
 * BarIntervalAt() uses that or the current track; all three map bar times through
 * MapTimeToCurrentGrid() first. Tempo and voice counts use the stored times unmapped. The bar
 * functions here only read the global track state.
 */
#include "model/bars.h"

#include <climits>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "model/internal/contour_math.h"

namespace {

using contour_math::TrackOrNull;

uint32_t BarCount(const TrackRecord& record) {
    // Loops over barEnd take their limit from here, so a stored count above kMaxBars cannot carry
    // them past that many entries.
    return record.barCount < kMaxBars ? record.barCount : kMaxBars;
}

// Start of bar i on the track's own list.
float BarStart(const TrackRecord& record, uint32_t i) {
    return i == 0 ? record.barOrigin : record.barEnd[i - 1];
}

// End of bar i; past the last bar the end of the last bar (the origin when
// there are none), so that no caller reads beyond barCount.
float BarEndOrLast(const TrackRecord& record, uint32_t i) {
    const uint32_t count = BarCount(record);
    if (i < count) return record.barEnd[i];
    return count > 0 ? record.barEnd[count - 1] : record.barOrigin;
}

bool NoteModeIsIdentity() {
    return (g_noteMode & 0x08) != 0;
}

// The bar of track holding time (with the look-ahead of one frame of the
// current track and a millisecond), its mapped start and end.
int32_t FindBar(int32_t track, float seconds, float* start, float* end) {
    *start = *end = -1.0f;
    const TrackRecord* record = TrackOrNull(track);
    if (!record) return 0;
    const uint32_t count = BarCount(*record);
    if (count == 0) return 0;
    const TrackRecord* current = TrackOrNull(-1);
    const double frame = current ? current->secondsPerFrame : 0.0;
    // The look-ahead makes a time just short of a bar line count as the next bar. With no frame
    // length and a line at 4.0, 3.9995 becomes 4.0005 and falls in the bar that starts there.
    const float ahead = static_cast<float>(seconds + frame + 0.001);
    for (uint32_t i = 0; i < count; ++i) {
        const float e = static_cast<float>(MapTimeToCurrentGrid(track, record->barEnd[i]));
        if (ahead < e) {
            *start = static_cast<float>(MapTimeToCurrentGrid(track, BarStart(*record, i)));
            *end = e;
            return static_cast<int32_t>(i);
        }
    }
    // Past the last bar the count is returned with start and end still -1. A missing track or an
    // empty list returns 0, which only the -1 bounds tell apart from bar 0.
    return static_cast<int32_t>(count);
}

int32_t CurrentNoteCount() {
    const TrackRecord* record = TrackOrNull(-1);
    return record ? static_cast<int32_t>(record->noteLists[0].count) : 0;
}

}  // namespace

float TimeToBar(float seconds) {
    if (NoteModeIsIdentity()) return seconds;
    if (g_trackCount == 0) return 0.0f;
    const int32_t r = static_cast<int32_t>(FindReferenceTrack());
    const TrackRecord& record = g_tracks[r];
    const uint32_t count = BarCount(record);
    if (count == 0) return 0.0f;
    double s = MapTimeToCurrentGrid(r, record.barOrigin);
    if (seconds < s) return -1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const double e = MapTimeToCurrentGrid(r, record.barEnd[i]);
        // An empty bar cannot satisfy both comparisons, so the division never has a zero length.
        // With bars of 2 seconds from 0, 3.0 gives 1 + 1/2 = 1.5.
        if (s <= seconds && seconds < e)
            return static_cast<float>(static_cast<double>(i) + (seconds - s) / (e - s));
        s = e;
    }
    // Times at or after the last end stay just inside the last bar: four bars give 3.999.
    return static_cast<float>(count) - 0.001f;
}

float BarToTime(float bar) {
    if (NoteModeIsIdentity()) return bar;
    if (g_trackCount == 0) return 0.0f;
    const int32_t r = static_cast<int32_t>(FindReferenceTrack());
    const TrackRecord& record = g_tracks[r];
    const uint32_t count = BarCount(record);
    if (count == 0) return 0.0f;
    // The small addition picks the next bar for a value that rounding left just short of it:
    // 1.99995 becomes 2.00005, so i is 2. The result still uses the plain bar value and so lands
    // slightly before that bar's start.
    const double position = static_cast<double>(bar) + 0.0001;
    if (position >= count)
        return static_cast<float>(MapTimeToCurrentGrid(r, BarEndOrLast(record, count)));
    // Below bar 0 (and for NaN) bar 0's span is extended backwards.
    const uint32_t i = position >= 0 ? static_cast<uint32_t>(position) : 0;
    const double s = MapTimeToCurrentGrid(r, BarStart(record, i));
    const double e = MapTimeToCurrentGrid(r, record.barEnd[i]);
    // A bar whose mapped end is not after its start counts as having no length, and its start is
    // returned.
    const double length = e > s ? e - s : 0.0;
    return static_cast<float>(s + length * (static_cast<double>(bar) - i));
}

int32_t BarIntervalAt(float* barStart, float* barEnd, float seconds, BOOL useReference) {
    // Here -1 selects the current track and -2 marks that there is no track to take as reference;
    // the latter yields bar 0 with both bounds at -1.
    const int32_t track =
        useReference ? (g_trackCount ? static_cast<int32_t>(FindReferenceTrack()) : -2) : -1;
    float start = -1.0f;
    float end = -1.0f;
    const int32_t bar = track == -2 ? 0 : FindBar(track, seconds, &start, &end);
    if (barStart) *barStart = start;
    if (barEnd) *barEnd = end;
    return bar;
}

float BarFractionAt(BOOL useReference, float seconds) {
    float s = -1.0f;
    float e = -1.0f;
    BarIntervalAt(&s, &e, seconds, useReference);
    // Bounds of -1 mean that no bar was found. Because of the look-ahead in FindBar(), the
    // fraction can be slightly below 0 when the time lies just before the returned bar.
    if (s == -1.0f || e == -1.0f || e == s) return 0.0f;
    return (seconds - s) / (e - s);
}

int32_t TrackTempo(int32_t track) {
    const TrackRecord* record = TrackOrNull(track);
    if (!record) return 120;
    const uint32_t count = BarCount(*record);
    if (count == 0) return 120;
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        sum += static_cast<float>(record->barEnd[i] - BarStart(*record, i));
    const double mean = sum / count;
    const TrackRecord* current = TrackOrNull(-1);
    // The bar lengths come from the requested track, but the time signature comes from the current
    // track when there is one.
    const TrackRecord& signature = current ? *current : *record;
    if (!(mean > 0) || signature.timeSigDenominator == 0) return 120;
    // This is the number of quarter notes in a bar times 60. For 6/8 it is 180, so bars averaging
    // 1.5 seconds give 120; the added 0.5 rounds to the nearest whole tempo.
    const float quarters = static_cast<float>(signature.timeSigNumerator) * 4.0f /
                           static_cast<float>(signature.timeSigDenominator) * 60.0f;
    const double tempo = quarters / mean + 0.5;
    // Bars a fraction of a nanosecond long (damaged files) would overflow.
    if (!(tempo < static_cast<double>(INT_MAX))) return INT_MAX;
    return static_cast<int32_t>(tempo);
}

int32_t TempoFromFirstBarredTrack() {
    for (uint32_t i = 0; i < g_trackCount; ++i) {
        const TrackRecord& record = g_tracks[i];
        if (record.barCount == 0) continue;
        // A track flagged kTrackAudioNotes is passed over unless it is the only track. The song
        // tempo serves when no track qualifies.
        if (g_trackCount == 1 || !(record.flags & kTrackAudioNotes))
            return TrackTempo(static_cast<int32_t>(i));
    }
    return g_songTempo;
}

int32_t PrevBarLastNote(int32_t note) {
    const TrackRecord* record = TrackOrNull(-1);
    if (!record || note < 0 || note >= CurrentNoteCount()) return 0;
    const NoteRecord* notes = record->noteLists[0].notes;
    const int32_t bar = BarIntervalAt(nullptr, nullptr, notes[note].start + 0.001f, FALSE);
    const uint32_t a = static_cast<uint32_t>(bar);
    // a never exceeds barCount, so the bar before it is inside the list.
    const float start = a < 1 ? record->barOrigin : BarEndOrLast(*record, a - 1);
    for (int32_t m = note - 1; m >= 0; --m) {
        if (!IsNoteShown(&notes[m], -1, -1)) continue;
        // Here start is the beginning of the note's own bar, so the search backwards stops at the
        // nearest shown note that has ended by then. Note 0 is the answer when none has.
        if (notes[m].end <= start + 0.001f) return m;
    }
    return 0;
}

int32_t NextBarFirstNote(int32_t note) {
    const TrackRecord* record = TrackOrNull(-1);
    const int32_t count = CurrentNoteCount();
    const int32_t last = count - 1;
    // With an empty note list this returns -1, so callers must be ready for an index that names no
    // note.
    if (!record || note < 0 || note >= last) return last;
    const NoteRecord* notes = record->noteLists[0].notes;
    // Taking a millisecond off the note's end offsets the one that FindBar() adds.
    const int32_t bar = BarIntervalAt(nullptr, nullptr, notes[note].end - 0.001f, FALSE);
    const float line = BarEndOrLast(*record, static_cast<uint32_t>(bar));
    for (int32_t m = note + 1; m < count; ++m) {
        if (!IsNoteShown(&notes[m], -1, -1)) continue;
        if (notes[m].start >= line - 0.001f) return m;
    }
    return last;
}

uint8_t CountVoicesInBar(int32_t track, uint8_t list, int32_t bar) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return 1;
    const TrackRecord& record = g_tracks[track];
    if (bar < 0 || static_cast<uint32_t>(bar) >= BarCount(record)) return 1;
    const float s = BarStart(record, static_cast<uint32_t>(bar));
    const float e = record.barEnd[bar];
    // The result is the highest voice number in use plus one, not the number of different voices:
    // notes in voices 0 and 2 give 3. An empty bar or an invalid track or bar gives 1.
    uint8_t voices = 1;
    const NoteList& notes = record.noteLists[0];
    for (uint32_t n = 0; n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        if (!IsNoteShown(&note, track, -1)) continue;
        // Stopping here relies on the shown notes being ordered by notated start; otherwise later
        // notes of the bar would be missed.
        if (note.notatedStart >= e - 0.0001f) break;
        // Notes held over from an earlier bar count, but one ending at the bar's start does not.
        // Voice 0xFF must be skipped, since adding one would wrap the byte result to 0.
        if (note.listIndex != list || !(note.notatedEnd > s + 0.0001f) || note.voice == 0xFF)
            continue;
        if (note.voice + 1 > voices) voices = static_cast<uint8_t>(note.voice + 1);
    }
    return voices;
}
