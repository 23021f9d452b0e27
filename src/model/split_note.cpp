// Splitting a note into parts at frame-snapped points.
#include <cmath>
#include <cstring>
#include <vector>

#include "devices/audio_state.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/note_order.h"
#include "model/pitch.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"
#include "unicode/utils/winstate.h"

namespace {

// The single note of the selection list (an index may be listed once per
// chord entry); -1 unless exactly one note is listed.
int32_t SingleSelectedNote() {
    // An empty list answers -1 here, because slot 0 may still hold an index from an earlier
    // selection.
    if (g_selectedNoteCount == 0) return -1;
    const uint32_t first = g_selectedNotes[0];
    for (uint32_t i = 1; i < g_selectedNoteCount; ++i)
        if (g_selectedNotes[i] != first) return -1;
    return static_cast<int32_t>(first);
}

// Holds g_modelMutex while asked to, released on every return.
class ModelLock {
public:
    // Before the mutex exists the guard does nothing. taken_ keeps the decision made here, so the
    // destructor releases exactly when this constructor waited, even if g_modelMutex is set in
    // between. A Win32 mutex may be taken again by the thread that owns it.
    explicit ModelLock(bool take) : taken_(take && g_modelMutex) {
        if (taken_) WaitForSingleObject(g_modelMutex, INFINITE);
    }
    ~ModelLock() {
        if (taken_) ReleaseMutex(g_modelMutex);
    }
    // A copied guard would release the mutex a second time.
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

private:
    bool taken_;
};

}  // namespace

// The copy must not share the note's owned blocks, so its contours come
// later and its notation parts are left for the rhythm recalculation.
void MakePartCopy(NoteRecord* part, const NoteRecord& note) {
    *part = note;
    // The assignment copied the contour pointers too; clearing them leaves each block with the
    // first part as its one owner.
    for (ChordEntry& entry : part->chord) entry.contour = nullptr;
    part->rhythmParts = {};
    part->notationParts = {};
    part->rhythmPartCount = -1;
    part->notationPartCount = -1;
}

// A negative note means the single selected note, with playback stop, undo step, reselection,
// sorting and repaint done here. With an explicit index only the records and contours are changed.
// A splitTime of 0 or more takes precedence over parts; otherwise fewer than three parts on the
// current note split at the pointer, and the rest are equal parts.
bool SplitNote(int32_t parts, int32_t note, float splitTime, uint8_t lock) {
    const bool selectionMode = note < 0;
    if (selectionMode) {
        if (g_isOpeningAudio || g_isRecording || g_midiRecording) return false;
        note = SingleSelectedNote();
        if (note < 0) return false;
    }
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    const uint32_t track = static_cast<uint32_t>(g_currentTrack);
    if (g_tracks[track].frameCount == 0) return false;
    if (static_cast<uint32_t>(note) >= g_tracks[track].noteLists[0].count) return false;
    if (selectionMode) {
        if (IsPlaying()) {
            StopAudioPlayback(FALSE);
            StopMidiPlayback();
        }
        // The undo step names the note by its index before the split, so it has to be stored
        // before any record moves.
        UndoNoteList undo;
        undo.notes.push_back({g_currentTrack, note});
        StoreUndoStep(&undo, FALSE);
    }
    ModelLock guard(lock != 0);

    const NoteRecord& original = g_tracks[track].noteLists[0].notes[note];
    // Start and end are copied because the record is shortened by the first cut, while the rhythm
    // recalculation at the end needs the full range.
    const float s = original.start;
    const float e = original.end;
    const double f = g_tracks[track].secondsPerFrame;
    // The shortest part is a little under one frame, so that a part of exactly one frame passes
    // despite float rounding and an empty one does not.
    const float m = static_cast<float>(0.9 * f);
    if (!(f > 0)) return false;
    std::vector<double> points;
    if (splitTime >= 0) {
        points.push_back(splitTime);
    } else if (parts < 3 && note == g_currentNote) {
        PointerBlock pointer{};
        Pointer_GetInfo(&pointer);
        double at = WaveviewXToTime(pointer.x);
        if (at < s + m || at > e + m) at = s + (e - s) * 0.5;
        points.push_back(at);
    } else {
        // Parts closer than the snap tolerance cannot be made.
        if (parts < 2 || (e - s) / parts < m) return false;
        // A note from 1.0 to 2.0 s in four parts gives points at 1.25, 1.5 and 1.75.
        for (int32_t i = 1; i < parts; ++i) points.push_back(s + i * (e - s) / parts);
    }
    for (double& p : points) {
        // Rounds to the nearest frame as SnapTimeToFrame does: with 0.01 s frames, 1.256 s becomes
        // 125.6 + 0.5001, cut to 126, thus 1.26 s.
        const double position = p / f + 0.5001;
        p = position > 0 ? std::trunc(position) * f : 0.0;
        if (p - s < m || e - p < m) return false;
    }

    // Taken from the uncut note; the cuts below shorten the played and the analysed span in
    // proportion, so the one ratio serves all parts.
    const float ratio = NoteStretchRatio(&original);
    int32_t made = 0;
    // The last point goes first: each pass cuts the tail off the record at note, so the earlier
    // points still lie within it and its index stays the same.
    for (size_t n = points.size(); n-- > 0;) {
        // A point whose record cannot be added is passed over, which leaves its two neighbouring
        // parts joined; made counts the cuts that succeeded.
        if (!MVAddNote(track, 0)) continue;
        // Looked up again in each pass, after MVAddNote has changed the list.
        NoteList& list = g_tracks[track].noteLists[0];
        NoteRecord* notes = list.notes;
        // Opens the slot after note. With five records after the addition and note 1, 5 - 2 - 1 =
        // 2 records move from slots 2 and 3 to 3 and 4. The ranges overlap, hence memmove.
        std::memmove(&notes[note + 2], &notes[note + 1],
                     sizeof(NoteRecord) * (list.count - 2 - static_cast<uint32_t>(note)));
        NoteRecord& first = notes[note];
        NoteRecord& second = notes[note + 1];
        // Must come before the cut, since the second part inherits the old end and analysedEnd.
        MakePartCopy(&second, first);
        const float p = static_cast<float>(points[n]);
        first.notatedEnd = first.end = p;
        // Maps the cut back to analysed time. For 1.0 to 3.0 s analysed as 0 to 1 s the ratio is
        // 2; a cut at 2.0 gives 0.5 here and 1 - 1 / 2 = 0.5 for the second part's start.
        first.analysedEnd = (p - first.start) / ratio + first.analysedStart;
        second.notatedStart = second.start = p;
        second.analysedStart = second.analysedEnd - (second.end - p) / ratio;

        const int32_t a = TimeToFrame(-1, second.start);
        // The length is divided by the ratio because contours store unstretched frames: from frame
        // 200 to 300 at ratio 2, b is 250.
        const int32_t b =
            a + static_cast<int32_t>((TimeToFrame(-1, second.end) - a) / ratio + 0.5f);
        for (int32_t j = 0; j < first.chordCount && j < kMaxChordEntries; ++j) {
            const NoteContour* contour = first.chord[j].contour;
            if (!contour) continue;
            int32_t spanFirst = 0;
            int32_t spanEnd = 0;
            GetContourFrameSpan(&first, j, &spanFirst, &spanEnd, TRUE, -1);
            // This entry's contour ends before the cut, so the second part gets none for it.
            if (spanEnd <= a) continue;
            if (!CreateNoteContour(&second, j, contour)) continue;
            CopyContourRange(&second, j, &first, j, a, b, 0);
            std::memcpy(second.chord[j].contour->candidates, contour->candidates,
                        sizeof contour->candidates);
        }
        ++made;
    }
    NoteList& list = g_tracks[track].noteLists[0];
    NoteRecord& first = list.notes[note];
    for (int32_t j = 0; j < first.chordCount && j < kMaxChordEntries; ++j) {
        NoteContour* contour = first.chord[j].contour;
        if (!contour) continue;
        // The first part's contour is trimmed only now, because every pass above copied its range
        // from it. w is the remaining length in unstretched frames.
        const int32_t w = static_cast<int32_t>(
            (TimeToFrame(-1, first.end) - TimeToFrame(-1, first.start)) / ratio + 0.5f);
        DeleteContourFrames(contour, contour->firstFrame + w, ContourFrames(contour) - w);
    }
    for (int32_t k = note; k <= note + made; ++k) {
        NoteRecord& part = list.notes[k];
        ChordEntry& entry = part.chord[0];
        // Chord entry 0 is measured anew for every part; without a contour it keeps the frequency
        // copied from the original note.
        if (entry.contour) entry.frequency = ContourRepresentativePitch(entry.contour, 0.0f);
        entry.midiPitch = static_cast<uint8_t>(FrequencyToPitch(entry.frequency, 440.0f) + 0.5f);
        entry.level = static_cast<uint32_t>(ChordEntryPeakLevel(&part, 0));
    }
    if (selectionMode) {
        // The first part keeps its index and is still listed, so only the new ones are added. This
        // precedes the sort, which renumbers the listed entries.
        for (int32_t k = note + 1; k <= note + made; ++k) SelectNote(k);
        if (g_timeSelActive) SelectionTimeFromNotes(FALSE);
        SortTrackNotes(-1, 0, TRUE, 0, FALSE, FALSE);
        if (!g_midiDeviceMode && !g_pluginSession) {
            BarList_Get()->rebuild();
            RecalculateRhythmRange(64, s, e);
        }
        RepaintWaveviewNow(FALSE);
        UpdateWaveviewCaption();
    }
    return true;
}
