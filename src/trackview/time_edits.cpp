/*
 * Cuts, copies, pastes and inserts stretches of time in the current track, keeping its notes, bar
 * lines and frame count in step. TimeToFrameRange first puts a range on whole frames; then
 * removeTimeFromSong pulls later times left, while PasteTime clears or shifts the notes around the
 * range before PasteClipboardNotes adds the copied ones. Copying fills g_trackClipboard with
 * records whose times count from the start of the copied range, and InsertNoteRecord adds the
 * target time back. The edits share the selection and current-note globals, which hold note
 * indices and have to follow when records move in the list.
 */
#include "trackview/time_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "engine/post_passes.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/internal/track_command_support.h"
#include "trackview/selection_range.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_state.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/file.h"
#include "unicode/utils/message.h"

using namespace track_commands;

// Owns its note array and the contours in it: copying stores freshly derived contours and pasting
// duplicates them, so neither side frees the other's. ClearTrackClipboard releases both.
TrackClipboard g_trackClipboard = {};

namespace {

// PasteTime refuses to run below kDiskFull bytes of free space and only warns below kDiskLow.
constexpr uint32_t kDiskFull = 20u * 1024 * 1024;
constexpr uint32_t kDiskLow = 100u * 1024 * 1024;
// In seconds. Times are stored as float but compared as double, so a value meant to lie exactly on
// a boundary may miss it by a rounding error; this margin absorbs that.
constexpr double kTolerance = 0.0001;

bool Busy() {
    return g_isOpeningAudio || g_isRecording || g_midiRecording;
}

TrackRecord& CurrentTrack() {
    return g_tracks[g_currentTrack];
}

NoteList& CurrentNotes() {
    return g_tracks[g_currentTrack].noteLists[0];
}

double Spf() {
    return g_tracks[g_currentTrack].secondsPerFrame;
}

// removeTimeFromSong's own snap: the frame boundary at or after x - half a
// frame, not below 0.
double SnapCut(double x) {
    const double spf = Spf();
    // Without a usable frame length nothing can be snapped, and the division below would fail; the
    // time is then only kept from going negative.
    if (!(spf > 0)) return std::max(0.0, x);
    // Truncating after adding a half rounds to the nearest frame, and the extra 0.0001 keeps an
    // exact half from falling down. With 0.01 s frames, 0.034 gives 3.9001 and so 0.03, while
    // 0.035 gives 4.0001 and so 0.04.
    return std::trunc(std::max(0.0, x / spf + 0.5001)) * spf;
}

double Snap(double x) {
    return SnapTimeToFrame(x);
}

// Has to be paired with EndBusyDisplay on every way out, early failures included, or the wait
// cursor and status text stay on.
void BeginBusyDisplay(UINT status) {
    SetWaitCursor(true);
    ShowStatusTextId(status);
}

void EndBusyDisplay() {
    SetWaitCursor(false);
    ShowStatusTextId(0);
}

// The cut's move of a time field left by r, not before t.
void CutMove(float& x, double t, double r) {
    // For a cut of 1 s at 2 s, a time of 3.5 becomes 2.5, while 2.4 lies inside the cut and lands
    // on 2. Times before the cut are left as they are, unsnapped.
    if (x >= t - kTolerance) x = static_cast<float>(SnapCut(std::max(t, x - r)));
}
// The same for an end whose start may have moved already.
void CutMoveEnd(float& end, float start, double t, double r) {
    // Takes the start already moved, so a note whose front was cut away still keeps at least two
    // frames of length.
    if (end >= t - kTolerance)
        end = static_cast<float>(SnapCut(std::max(t, std::max(start + 2 * Spf(), end - r))));
}

// Needs at least one bar, since the count is unsigned and is lowered without a test. barEnd and
// barMark are parallel arrays and have to close up together.
void RemoveBar(TrackRecord& track, uint32_t bar) {
    for (uint32_t i = bar; i + 1 < track.barCount; ++i) {
        track.barEnd[i] = track.barEnd[i + 1];
        track.barMark[i] = track.barMark[i + 1];
    }
    --track.barCount;
}

void CutBarLines(double t, double r) {
    TrackRecord& track = CurrentTrack();
    // Bounds every later index into the bar arrays, including the barCount - 1 used for the rhythm
    // below.
    track.barCount = std::min<uint32_t>(track.barCount, kMaxBars);
    for (uint32_t b = 0; b < track.barCount;) {
        // The tolerance settles the edges: for a cut from 2 to 3, a line at 2 stays, lines at 2.5
        // and at 3 go, and one at 3.5 moves to 2.5.
        const double end = track.barEnd[b] - kTolerance;
        if (end > t) {
            if (end < t + r) {
                RemoveBar(track, b);
                // The next bar has slid into index b, so b must not advance or that bar would be
                // skipped.
                continue;
            }
            track.barEnd[b] = static_cast<float>(SnapCut(std::max(t, track.barEnd[b] - r)));
        }
        ++b;
    }
    if (track.barOrigin >= t - kTolerance)
        track.barOrigin = static_cast<float>(SnapCut(std::max(t, track.barOrigin - r)));
    if (g_pluginSession || g_midiDeviceMode) return;
    // The notes are put in order before the rhythm is worked out again. Plug-in sessions and MIDI
    // device mode have returned above and get neither step.
    SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    // If the rhythm starts after the cut, all of it has moved and is redone from 0; otherwise it
    // is redone from the cut on, and only when a bar line is left beyond it.
    if (track.barOrigin - kTolerance > t)
        RecalculateRhythmToEnd(0, 0.0f);
    else if (track.barCount > 0 && track.barEnd[track.barCount - 1] - kTolerance > t)
        RecalculateRhythmToEnd(0, static_cast<float>(t));
}

// The paste's move of a time field right by l - r, not before t + l.
void PasteMove(float& x, double t, double l, double r) {
    // Here l is the inserted and r the replaced length. At t = 2 with r = 1 and l = 3, a time of 4
    // becomes 6, while 2.5 lies in the replaced part and is held at 5, the end of the insertion.
    if (x >= t - kTolerance) x = static_cast<float>(Snap(std::max(t + l, x + l - r)));
}
void PasteMoveEnd(float& end, float start, double t, double l, double r) {
    if (end - kTolerance >= t)
        end = static_cast<float>(Snap(std::max(t + l, std::max(start + kTolerance, end + l - r))));
}

void ShiftNote(NoteRecord& note, double t, double l, double r) {
    // The three starts go first because each end is kept after its own start, and that has to be
    // the moved one.
    PasteMove(note.start, t, l, r);
    PasteMove(note.notatedStart, t, l, r);
    PasteMove(note.analysedStart, t, l, r);
    PasteMoveEnd(note.end, note.start, t, l, r);
    PasteMoveEnd(note.notatedEnd, note.notatedStart, t, l, r);
    PasteMoveEnd(note.analysedEnd, note.analysedStart, t, l, r);
}

// Splits note u across a replaced range: the first part ends at t, the
// second starts at t + l with its traces copied over.  False when no slot
// can be had.
bool SplitAcrossRange(uint32_t u, double t, double l, double r, int32_t shiftFrames) {
    // The slot is added before any reference into the list is taken, and nothing has been changed
    // yet if it fails.
    if (!MVAddNote(static_cast<uint32_t>(g_currentTrack), 0)) return false;
    NoteList& notes = CurrentNotes();
    // The count already includes the new slot, so count - 2 - u records follow note u. With 5
    // notes and u = 1 the count is now 6, and the three records 2 to 4 move to 3 to 5.
    std::memmove(static_cast<void*>(&notes.notes[u + 2]), &notes.notes[u + 1],
                 sizeof(NoteRecord) * (notes.count - 2 - u));
    // Selection and current note are indices, so those beyond u move up with their records. Note u
    // stays selected if it was; the second part is not added to the selection.
    for (uint32_t i = 0; i < g_selectedNoteCount && i < kMaxSelectedNotes; ++i)
        if (g_selectedNotes[i] > u) ++g_selectedNotes[i];
    if (g_currentNote > static_cast<int32_t>(u)) ++g_currentNote;
    NoteRecord& first = notes.notes[u];
    NoteRecord& second = notes.notes[u + 1];
    MakePartCopy(&second, first);
    const float cut = static_cast<float>(Snap(t));
    first.analysedEnd = first.end = first.notatedEnd = cut;
    const double spf = Spf();
    const float resumed = static_cast<float>(Snap(t + l));
    // The remainder moves by l - r but never ends before the insertion does, and keeps at least
    // two frames after its start.
    auto secondEnd = [&](float start, float end) {
        return static_cast<float>(Snap(std::max({t + l, start + 2 * spf, end + l - r})));
    };
    second.analysedStart = second.start = second.notatedStart = resumed;
    second.end = secondEnd(second.start, second.end);
    second.notatedEnd = secondEnd(second.notatedStart, second.notatedEnd);
    second.analysedEnd = secondEnd(second.analysedStart, second.analysedEnd);
    // The frame range is taken from the second part's final position, so its times have to be set
    // before the traces are copied.
    const int32_t from = TimeToFrame(-1, second.start);
    const int32_t to = TimeToFrame(-1, second.end);
    for (int32_t e = 0; e < second.chordCount && e < kMaxChordEntries; ++e) {
        const NoteContour* source = first.chord[e].contour;
        // An entry without a contour, or one whose contour cannot be created, is passed over; the
        // split still counts as done.
        if (!source || !CreateNoteContour(&second, e, source)) continue;
        CopyContourRange(&second, e, &first, e, from, to, shiftFrames);
    }
    return true;
}

// Deletes the selected chord entries of note u (the whole note when its last
// one goes); true when the note itself went.
bool DeleteSelectedEntries(uint32_t u) {
    // Runs from the last entry down, so deleting one does not renumber those still to be tested.
    for (int32_t e = CurrentNotes().notes[u].chordCount - 1; e >= 0; --e) {
        if (!IsChordEntrySelected(-1, static_cast<int32_t>(u), e)) continue;
        if (CurrentNotes().notes[u].chordCount < 2) {
            DeleteNote(static_cast<int32_t>(u));
            return true;
        }
        DeleteChordEntry(static_cast<int32_t>(u), static_cast<uint8_t>(e));
    }
    return false;
}

// Makes room for a paste at t that replaces r seconds with l seconds. The parameters come as r, l
// here but as l, r in ShiftNote and SplitAcrossRange. Only a time-range selection moves the later
// notes; for other selections the notes outside the range stay put.
void PasteNotePass(BOOL silent, double t, double r, double l, int32_t shiftFrames) {
    const double spf = Spf();
    const bool timeRange = g_selectionKind == kSelectionTimeRange;
    uint32_t u = 0;
    while (u < CurrentNotes().count) {
        NoteRecord& note = CurrentNotes().notes[u];
        // A note counts as inside the range even if it sticks out by up to one and a half frames
        // at either side, so that no sliver of it survives.
        if (note.start + 1.5 * spf >= t && note.end - 1.5 * spf < t + r) {
            if (silent || timeRange) {
                DeleteNote(static_cast<int32_t>(u));
                // Deletion brings the next note to index u, so u stays; the loop also reads the
                // count afresh each time.
                continue;
            }
            if (!DeleteSelectedEntries(u)) ++u;
            continue;
        }
        if (!timeRange) {
            ++u;
            continue;
        }
        // A note reaching across the whole range is split. If no slot is available it falls
        // through to ShiftNote, which leaves its start and moves its end, so it stays one note
        // spanning the insertion.
        if (note.start + kTolerance < t && note.end - kTolerance >= t + r &&
            SplitAcrossRange(u, t, l, r, shiftFrames)) {
            // Steps over both parts; the second already has its final times and must not be
            // shifted again.
            u += 2;
            continue;
        }
        ShiftNote(CurrentNotes().notes[u], t, l, r);
        ++u;
    }
}

// Whether the copy leaves the note out: on a filtered track, notes before the
// rhythm start, steady ones and those the note filter hides.
bool HiddenFromCopy(const TrackRecord& track, const NoteRecord& note) {
    if (!(track.flags & (kTrackAudioNotes | kTrackFiltered))) return false;
    // The middle of the note decides, so a note lying across the rhythm start is kept when at
    // least half of it comes after.
    if (track.barOrigin > (note.start + note.end) / 2) return true;
    if (note.chordCount > 0 && note.chord[0].contour &&
        (note.chord[0].contour->flags & kContourSteady))
        return true;
    // A threshold of 200 or more turns the filter off. At 100 the limit is 0.5, so a score of 128
    // (0.502) hides the note and 127 (0.498) does not.
    return g_noteFilterThreshold < 200 &&
           note.filterScore / 255.0f > g_noteFilterThreshold / 200.0f;
}

bool TakenEntry(BOOL allEntries, uint32_t note, int32_t entry) {
    return allEntries || IsChordEntrySelected(-1, static_cast<int32_t>(note), entry);
}

// The number of entries of note n the copy takes (0: the note is not copied).
int32_t EntriesToCopy(BOOL allEntries, uint32_t n, double t, double r) {
    const TrackRecord& track = CurrentTrack();
    const NoteRecord& note = track.noteLists[0].notes[n];
    if (HiddenFromCopy(track, note)) return 0;
    // The notated times decide, and any overlap beyond the tolerance is enough; a note that only
    // touches the range at its edge is left out.
    if (!(note.notatedEnd - kTolerance >= t && t + r >= note.notatedStart + kTolerance) ||
        note.chordCount == 0)
        return 0;
    int32_t taken = 0;
    for (int32_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e)
        taken += TakenEntry(allEntries, n, e) ? 1 : 0;
    return taken;
}

void CopyNoteIntoClipboard(BOOL allEntries, uint32_t n, double t, double r, NoteRecord& slot) {
    const NoteRecord& source = CurrentNotes().notes[n];
    MakePartCopy(&slot, source);
    // Clips the note to the range and counts from its start. For a range of 4 s at 10, a note from
    // 9 to 12 is stored as 0 to 2, and one from 13 to 16 as 3 to 4.
    slot.start = static_cast<float>(std::max<double>(slot.start, t) - t);
    slot.notatedStart = static_cast<float>(std::max<double>(slot.notatedStart, t) - t);
    slot.end = static_cast<float>(std::min<double>(slot.end, t + r) - t);
    slot.notatedEnd = static_cast<float>(std::min<double>(slot.notatedEnd, t + r) - t);
    // The chord is rebuilt from nothing because only the taken entries go in. They close up, so an
    // entry's index here can differ from its index in the source.
    slot.chordCount = 0;
    for (ChordEntry& entry : slot.chord) entry = ChordEntry{};
    const float stretch = NoteStretchRatio(&source);
    for (int32_t e = 0; e < source.chordCount && e < kMaxChordEntries; ++e) {
        if (!TakenEntry(allEntries, n, e)) continue;
        ChordEntry& entry = slot.chord[slot.chordCount++];
        entry = source.chord[e];
        // The assignment above copied the track's own pointer. It is dropped at once, so that
        // clearing the clipboard cannot free a contour the track still uses; if the derivation
        // fails, the entry simply has none.
        entry.contour = nullptr;
        if (!source.chord[e].contour) continue;
        NoteContour* processed = nullptr;
        if (DeriveProcessedContour(source.chord[e].contour, &processed, stretch, kPurposeLevel,
                                   false, false, -1, nullptr, 0.0f))
            entry.contour = processed;
    }
}

// The window of notes around a paste whose rhythm is redone.
void RhythmWindow(double t, double* lo, double* hi) {
    const TrackRecord& track = CurrentTrack();
    const int32_t tempo = g_songTempo > 0 ? g_songTempo : 120;
    const double numerator = track.timeSigNumerator > 0 ? track.timeSigNumerator : 4;
    const double denominator = track.timeSigDenominator > 0 ? track.timeSigDenominator : 4;
    // Seconds in one bar, with the tempo counted in quarter notes: 6/8 at 120 gives 6 * 4 / 8 = 3
    // quarters, or 1.5 s. Unset values fall back to 4/4 at 120.
    const double bar = numerator * 4 / denominator * 60 / tempo;
    const double duration = GetTrackDuration(-1);
    *lo = std::max(0.0, t - bar);
    *hi = std::min(duration, t + bar);
    const NoteList& notes = CurrentNotes();
    // The window is widened to take in whole notes, but tested against its first limits, so
    // overlapping notes cannot stretch it step by step over the song. Each limit is adjusted
    // before its break, so the note that ends the loop is still included. Stopping early relies on
    // the notes being in time order.
    const double firstHi = *hi;
    for (uint32_t n = 0; n < notes.count; ++n) {
        *hi = std::max<double>(*hi, notes.notes[n].end);
        if (notes.notes[n].start > firstHi) break;
    }
    const double firstLo = *lo;
    for (uint32_t n = notes.count; n-- > 0;) {
        *lo = std::min<double>(*lo, notes.notes[n].start);
        if (notes.notes[n].end < firstLo) break;
    }
}

// Whether a note moved by offset starts early enough to be inserted: not in
// the track's last one and a half frames.
bool StartsBeforeTrackEnd(const NoteRecord& source, float offset) {
    return source.start + offset < GetTrackDuration(-1) - 1.5 * Spf();
}

// Gives the bar count itself, one past the last valid index, when t lies beyond the last bar line.
uint32_t FirstBarEndingAtOrAfter(const TrackRecord& track, double t) {
    const uint32_t count = std::min<uint32_t>(track.barCount, kMaxBars);
    uint32_t bar = 0;
    while (bar < count && track.barEnd[bar] < t) ++bar;
    return bar;
}

}  // namespace

void ClearTrackClipboard() {
    // The contours go first, as the records holding their pointers vanish with the array. The
    // stored length, wave format and transpose are left standing.
    for (uint32_t n = 0; g_trackClipboard.notes && n < g_trackClipboard.noteCount; ++n)
        FreeChordEntryContours(&g_trackClipboard.notes[n], -1);
    std::free(g_trackClipboard.notes);
    g_trackClipboard.notes = nullptr;
    g_trackClipboard.noteCount = 0;
}

// Rewrites time and length to the frame boundaries it chose, and callers go on with those values.
// On failure all four arguments are left untouched.
bool TimeToFrameRange(float* time, float* length, int32_t* start, int32_t* count) {
    if (!IsTrack(g_currentTrack)) return false;
    const TrackRecord& track = CurrentTrack();
    const double spf = track.secondsPerFrame;
    const int64_t frames = track.frameCount;
    int64_t first = 0, end = 0;
    if (spf != 0) {
        // Start and end are each cut down to a frame, with half a millisecond added against
        // rounding errors. With 0.01 s frames, 1.239 for 0.5 s gives frames 123 to 173, so time
        // becomes 1.23 and the count 50.
        first = static_cast<int64_t>((*time + 0.0005) / spf);
        end = static_cast<int64_t>((static_cast<double>(*time) + *length + 0.0005) / spf);
    }
    int64_t n = end - first;
    // A range running past the track's end is shortened to it: frames 90 to 110 of 100 leave 10.
    // One starting beyond the end gives a negative count and is refused below.
    if (end > frames) n = frames - first;
    if (first < 0) first = 0;
    if (n < 0) return false;
    const double from = frames ? std::min(first, frames) * spf : 0.0;
    const double to = frames ? std::min(first + n, frames) * spf : 0.0;
    *time = static_cast<float>(from);
    *length = static_cast<float>(to - from);
    *start = static_cast<int32_t>(first);
    *count = static_cast<int32_t>(n);
    return true;
}

// A silent cut skips the busy test and changes only waves, frame count and notes; bar lines,
// rhythm and display are handled only when it is not silent.
bool removeTimeFromSong(BOOL silent, float time, float length) {
    if (!silent && Busy()) return false;
    int32_t start = 0, count = 0;
    if (!TimeToFrameRange(&time, &length, &start, &count)) return false;
    TrackRecord& track = CurrentTrack();
    // A cut over the whole track keeps the first frame, so the track never drops to zero frames.
    // Time and length still describe the full range, and the notes are judged by that.
    if (start == 0 && track.frameCount > 0 && static_cast<uint32_t>(count) >= track.frameCount) {
        start = 1;
        count = static_cast<int32_t>(track.frameCount) - 1;
    }
    if (!silent) BeginBusyDisplay(10357);
    // Comes before the frame count and the notes are touched, so a failed wave cut returns without
    // either having been edited here. Tracks flagged as having no work file have no waves to cut.
    if (!(track.flags & kTrackNoWorkFile) && !CutWaveRange(start, count)) {
        ShowError(
            u"There was a problem removing waves - removeTimeFromSong (1). Data may be "
            u"corrupted.");
        if (!silent) EndBusyDisplay();
        return false;
    }
    track.frameCount -= static_cast<uint32_t>(count);

    const double t = time, r = length, spf = Spf();
    uint32_t u = 0;
    while (u < CurrentNotes().count) {
        NoteRecord& note = CurrentNotes().notes[u];
        // Notes inside the cut, give or take one and a half frames, are deleted, and u stays
        // because the next note takes the index. Others shrink or move: for a cut from 2 to 3, a
        // note from 1 to 4 ends at 3, and one from 2.5 to 4 becomes 2 to 3.
        if (note.start + 1.5 * spf >= t && note.end - 1.5 * spf < t + r) {
            DeleteNote(static_cast<int32_t>(u));
            continue;
        }
        CutMove(note.start, t, r);
        CutMove(note.notatedStart, t, r);
        CutMove(note.analysedStart, t, r);
        CutMoveEnd(note.end, note.start, t, r);
        CutMoveEnd(note.notatedEnd, note.notatedStart, t, r);
        CutMoveEnd(note.analysedEnd, note.analysedStart, t, r);
        ++u;
    }
    if (!silent) {
        CutBarLines(t, r);
        EndBusyDisplay();
    }
    CheckTrackMarkedNotes();
    if (!silent) RefreshWaveview();
    return true;
}

// Returns true even when nothing was copied, be it for lack of a track, of matching notes or of
// memory; the clipboard is then empty, its old notes having been released first.
bool CopyTimeRange(BOOL allEntries, float time, float length) {
    ClearTrackClipboard();
    if (!IsTrack(g_currentTrack)) return true;
    const NoteList& notes = CurrentNotes();
    uint32_t wanted = 0;
    // Counts first so that one allocation suffices. The second pass uses the same test, so it
    // fills exactly the slots counted here.
    for (uint32_t n = 0; n < notes.count; ++n)
        wanted += EntriesToCopy(allEntries, n, time, length) > 0 ? 1 : 0;
    if (wanted == 0) return true;
    auto* copies = static_cast<NoteRecord*>(std::calloc(wanted, sizeof(NoteRecord)));
    if (!copies) return true;
    g_trackClipboard.notes = copies;
    for (uint32_t n = 0; n < notes.count && g_trackClipboard.noteCount < wanted; ++n)
        if (EntriesToCopy(allEntries, n, time, length) > 0)
            CopyNoteIntoClipboard(allEntries, n, time, length,
                                  copies[g_trackClipboard.noteCount++]);
    return true;
}

bool copyTimeToClipboard(BOOL silent, float time, float length) {
    if (Busy()) return false;
    int32_t start = 0, count = 0;
    if (!TimeToFrameRange(&time, &length, &start, &count)) return false;
    if (!silent) BeginBusyDisplay(10356);
    // The silent flag doubles as allEntries: a silent copy takes every chord entry in the range,
    // any other only the selected ones.
    CopyTimeRange(silent, time, length);
    g_trackClipboard.waveFormat = CurrentTrack().waveFormat;
    // Set even when no note was taken, so that pasting can still insert the copied length as empty
    // time.
    g_trackClipboard.length = length;
    if (!silent) EndBusyDisplay();
    return true;
}

// A blankLength other than 0 inserts that much empty time and ignores the clipboard; 0 pastes the
// clipboard. Refused when nothing is selected, which is why InsertBlankTime sets a selection kind
// first.
bool PasteTime(BOOL silent, float time, float replacedLength, float blankLength) {
    if (g_isOpeningAudio || g_isRecording || g_selectionKind == kSelectionNone) return false;
    if (!IsTrack(g_currentTrack)) return false;
    TrackRecord& track = CurrentTrack();
    // Only matters when clipboard notes will really be pasted; blank time and an empty clipboard
    // fit any sample rate.
    if (blankLength == 0 && g_trackClipboard.noteCount > 0 &&
        g_trackClipboard.waveFormat.nSamplesPerSec != track.waveFormat.nSamplesPerSec) {
        ShowMessageId(11598);
        return false;
    }
    const uint32_t freeBytes = Disk_FreeSpace(nullptr);
    if (freeBytes != DISK_SPACE_UNKNOWN && freeBytes < kDiskFull) {
        g_pendingPasteKind = 0;
        ShowMessageId(10352);
        return false;
    }
    if (!silent && freeBytes != DISK_SPACE_UNKNOWN && freeBytes < kDiskLow) ShowMessageId(10351);
    int32_t start = 0, replaced = 0;
    if (!TimeToFrameRange(&time, &replacedLength, &start, &replaced)) return false;

    const double spf = track.secondsPerFrame;
    double inserted = 0;
    int32_t frames = 0;
    if (blankLength != 0) {
        // Only whole frames are inserted, and inserted is recomputed from them: with 0.01 s
        // frames, 0.255 s becomes 25 frames, or 0.25 s.
        frames = spf > 0 ? static_cast<int32_t>((blankLength + 0.0001) / spf) : 0;
        inserted = frames * spf;
        track.frameCount += static_cast<uint32_t>(std::max(frames, 0));
    } else {
        inserted = g_trackClipboard.length;
        frames = spf > 0 ? static_cast<int32_t>(inserted / spf + 0.5) : 0;
    }
    const int64_t reach = static_cast<int64_t>(start) + frames;
    // Clipboard content lengthens the track only where it reaches past the end: 200 frames at
    // frame 900 of 1000 make it 1100. This precedes placing the notes, which are tested against
    // the track's duration.
    if (reach > track.frameCount) track.frameCount = static_cast<uint32_t>(reach);

    const bool display = !silent && !IsAudioBusy();
    if (display) BeginBusyDisplay(10355);
    // A clipboard paste that replaces nothing skips this pass, so existing notes keep their places
    // and the pasted ones are added among them.
    if (std::fabs(replacedLength) + blankLength >= 0.001 && CurrentNotes().count > 0)
        PasteNotePass(silent, time, replacedLength, inserted, frames - replaced);
    // Has to follow PasteNotePass, which would otherwise delete or shift the notes just pasted.
    if (blankLength == 0) PasteClipboardNotes(silent, time, 1.0);
    CheckTrackMarkedNotes();
    if (silent) return true;
    if (g_selectionKind == kSelectionTimeRange && blankLength == 0) {
        g_timeSelStart = time;
        g_timeSelEnd = static_cast<float>(std::min(GetTrackDuration(-1), time + inserted));
        g_timeSelActive = 1;
        g_timeSelMode = 0;
    }
    if (display) {
        EndBusyDisplay();
        RefreshWaveview();
        if (g_timeSelActive) ScrollWaveviewToTime(false, g_timeSelEnd, -1);
    }
    return true;
}

bool PasteClipboardNotes(BOOL silent, float time, double timeScale) {
    // With the selection emptied, no selected indices need adjusting when the gap is opened below;
    // only g_currentNote does.
    ClearNoteSelection();
    bool sortRecalculated = false;
    if (!IsTrack(g_currentTrack)) return true;
    if (g_trackClipboard.noteCount > 0) {
        // Counts just the notes that InsertNoteRecord will accept, since a reserved slot it turned
        // down would remain unfilled in the list.
        uint32_t wanted = 0;
        for (uint32_t j = 0; j < g_trackClipboard.noteCount; ++j)
            if (StartsBeforeTrackEnd(g_trackClipboard.notes[j], time)) ++wanted;
        const uint32_t before = CurrentNotes().count;
        uint32_t made = 0;
        while (made < wanted && MVAddNote(static_cast<uint32_t>(g_currentTrack), 0)) ++made;
        NoteList& notes = CurrentNotes();
        uint32_t at = 0;
        while (at < before && notes.notes[at].start < time) ++at;
        // Opens a gap for all pasted notes in one move. With 10 notes, at = 4 and made = 3,
        // records 4 to 9 go to 7 to 12 and the pasted ones fill 4 to 6.
        std::memmove(static_cast<void*>(&notes.notes[at + made]), &notes.notes[at],
                     sizeof(NoteRecord) * (before - at));
        if (g_currentNote >= static_cast<int32_t>(at)) g_currentNote += static_cast<int32_t>(made);
        uint32_t index = at;
        // If fewer slots could be made than wanted, the loop ends when the gap is full and the
        // remaining clipboard notes are dropped.
        for (uint32_t j = 0; j < g_trackClipboard.noteCount && index < at + made; ++j) {
            const NoteRecord& source = g_trackClipboard.notes[j];
            if (!StartsBeforeTrackEnd(source, time)) continue;
            InsertNoteRecord(&source, silent, time, FALSE, static_cast<int32_t>(index++), TRUE, 0,
                             timeScale);
        }
        sortRecalculated = SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
    }
    g_selectedBarCount = 0;
    if (g_pluginSession || g_midiDeviceMode) return true;
    const TrackRecord& track = CurrentTrack();
    const bool rhythmTrack = (track.flags & kTrackRhythmFlag) && !(track.flags & kTrackViewFlag);
    // When the rhythm start had to be clamped, the rhythm is redone from 0 and the local window
    // below is not needed.
    if (ClampRhythmStart(FALSE)) {
        RecalculateRhythmFromTime(rhythmTrack ? 0x80400 : 0x80000, 0.0f);
        if (track.flags & kTrackViewFlag) RecalculateRhythmFromBar(g_currentTrack, -1);
        return true;
    }
    if (sortRecalculated) return true;
    double lo = 0, hi = 0;
    RhythmWindow(time, &lo, &hi);
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    // Inside the existing bars, a paste without a time range has moved no later notes, so redoing
    // the window is enough. Otherwise everything from lo onward is redone.
    if (g_selectionKind != kSelectionTimeRange && bars > 0 && time <= track.barEnd[bars - 1])
        RecalculateRhythmRange(1, static_cast<float>(lo), static_cast<float>(hi));
    else
        RecalculateRhythmFromTime(rhythmTrack ? 0x800400 : 0x800000, static_cast<float>(lo));
    if (g_timeSelActive && (track.flags & kTrackViewFlag))
        RecalculateRhythmFromBar(
            g_currentTrack,
            lo <= 0 ? -1 : static_cast<int32_t>(FirstBarEndingAtOrAfter(track, lo)));
    return true;
}

// Returns the note's end on the track, or offset unchanged when nothing was inserted. With
// slotsReady the caller has already opened the gap and adjusted the indices; otherwise both happen
// here. A negative index appends.
float InsertNoteRecord(const NoteRecord* source, BOOL noSelect, float offset, BOOL trimTail,
                       int32_t index, BOOL slotsReady, float clampToRhythmStart, double timeScale) {
    if (!source || !IsTrack(g_currentTrack)) return offset;
    if (index < 0) index = static_cast<int32_t>(CurrentNotes().count);
    if (!StartsBeforeTrackEnd(*source, offset)) return offset;
    if (!slotsReady) {
        const uint32_t before = CurrentNotes().count;
        if (static_cast<uint32_t>(index) > before) index = static_cast<int32_t>(before);
        if (!MVAddNote(static_cast<uint32_t>(g_currentTrack), 0)) return offset;
        NoteList& notes = CurrentNotes();
        std::memmove(static_cast<void*>(&notes.notes[index + 1]), &notes.notes[index],
                     sizeof(NoteRecord) * (before - static_cast<uint32_t>(index)));
        for (uint32_t i = 0; i < g_selectedNoteCount && i < kMaxSelectedNotes; ++i)
            if (g_selectedNotes[i] >= static_cast<uint32_t>(index)) ++g_selectedNotes[i];
        if (g_currentNote >= index) ++g_currentNote;
    }
    if (static_cast<uint32_t>(index) >= CurrentNotes().count) return offset;
    NoteRecord& note = CurrentNotes().notes[index];
    MakePartCopy(&note, *source);
    // The scale applies to the clipboard-relative time before the offset is added: 1.5 at scale 2
    // pasted at 10 gives 13.
    auto place = [&](float value) { return static_cast<float>(value * timeScale + offset); };
    note.start = place(note.start);
    note.notatedStart = place(note.notatedStart);
    note.end = place(note.end);
    note.notatedEnd = place(note.notatedEnd);
    // Used only as a switch, its size does not matter. It holds the starts at the rhythm start and
    // leaves the ends alone.
    if (clampToRhythmStart != 0) {
        const float origin = CurrentTrack().barOrigin;
        note.start = std::max(note.start, origin);
        note.notatedStart = std::max(note.notatedStart, origin);
    }
    // Taken before the silent tail is trimmed, so the caller gets the untrimmed end.
    const float end = note.end;
    if (!noSelect) SelectNote(index);
    for (int32_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
        const NoteContour* contour = source->chord[e].contour;
        if (!contour) continue;
        NoteContour* copy = nullptr;
        // The note gets contours of its own, so the same source can be pasted again or freed later
        // without affecting it.
        if (DuplicateContour(contour, &copy, false)) {
            note.chord[e].contour = copy;
        } else {
            FreeContour(copy);
        }
    }
    NoteContour* first = note.chordCount > 0 ? note.chord[0].contour : nullptr;
    // Stretching in time invalidates the phases, so they are recomputed, for the first chord entry
    // only and not for a steady contour.
    if (timeScale != 1.0 && first && !(first->flags & kContourSteady))
        RecomputeContourPhases(first, g_currentTrack, NoteStretchRatio(&note), false);
    if (trimTail) TrimNoteSilentTail(&note);
    return end;
}

bool InsertBlankTime(float time, float length) {
    if (g_isOpeningAudio || g_isRecording) return false;
    if (!IsTrack(g_currentTrack)) return false;
    // Half a frame or less is too short to insert and counts as done.
    if (length <= 0.5 * Spf()) return true;
    const int32_t before = g_selectionKind;
    // The time-range kind makes PasteNotePass shift the later notes and split those lying across
    // the insertion point; any other kind would leave them in place.
    g_selectionKind = kSelectionTimeRange;
    const bool pasted = PasteTime(TRUE, time, 0.0f, length);
    g_selectionKind = before != 0 ? 1 : 0;
    return pasted;
}

void TransposeClipboardNotes(uint8_t midiPitch) {
    if (g_trackClipboard.noteCount == 0) return;
    // Pitch 0 only resets the stored shift; notes already transposed are not moved back.
    if (midiPitch == 0) {
        g_trackClipboard.transpose = 0;
        return;
    }
    int32_t sum = 0, entries = 0;
    for (uint32_t n = 0; n < g_trackClipboard.noteCount; ++n) {
        const NoteRecord& note = g_trackClipboard.notes[n];
        for (int32_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e, ++entries)
            sum += note.chord[e].midiPitch;
    }
    if (entries == 0) return;
    // Moves the average pitch, cut to a whole number, onto midiPitch: 60, 64 and 67 average 63, so
    // a target of 65 shifts by 2. It starts from the current pitches, so repeated calls do not add
    // up.
    const int32_t shift = midiPitch - sum / entries;
    g_trackClipboard.transpose = static_cast<float>(shift);
    const float lo =
        std::trunc(FrequencyToPitch(static_cast<float>(g_pitchEditLowHz), 440.0f) + 0.5f);
    float hi = std::trunc(FrequencyToPitch(static_cast<float>(g_pitchEditHighHz), 440.0f) + 0.5f);
    // std::clamp requires its lower limit not to exceed the upper one.
    hi = std::max(hi, lo);
    auto moved = [&](float hz) {
        // Each value is clamped on its own, so at the edges of the range intervals can shrink. The
        // next line turns pitch back into hertz: 69 gives 13.75 * 2^5 = 440.
        const float q = std::clamp(FrequencyToPitch(hz, 440.0f) + shift, lo, hi);
        return static_cast<float>(13.75 * std::pow(2.0, (q - 9.0) / 12.0));
    };
    for (uint32_t n = 0; n < g_trackClipboard.noteCount; ++n) {
        NoteRecord& note = g_trackClipboard.notes[n];
        for (int32_t e = 0; e < note.chordCount && e < kMaxChordEntries; ++e) {
            ChordEntry& entry = note.chord[e];
            entry.frequency = moved(entry.frequency);
            // Derived from the clamped frequency, not by adding the shift, so that the two always
            // agree.
            entry.midiPitch =
                static_cast<uint8_t>(std::trunc(FrequencyToPitch(entry.frequency, 440.0f) + 0.5f));
            NoteContour* contour = entry.contour;
            if (!contour || !contour->frequency) continue;
            // A steady contour is treated as holding a single frequency value. The loop also stops
            // at capacityFrames, and frames with frequency 0 stay 0.
            const int32_t frames =
                (contour->flags & kContourSteady) ? 1 : std::max(0, ContourFrames(contour));
            for (int32_t f = 0; f < frames && f < contour->capacityFrames; ++f)
                if (contour->frequency[f] != 0)
                    contour->frequency[f] = moved(contour->frequency[f]);
        }
    }
}
