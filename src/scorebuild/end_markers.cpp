/*
 * Puts one short note per voice behind the end of a track, runs the rhythm detection over the
 * track again, and later takes these notes out. AddEndMarkersAndRequantise appends the markers and
 * enters them in the EndMarkers object; RemoveEndMarkers must get the same object, since it finds
 * the notes through these entries. Both switch g_currentTrack from track to track and put it back
 * at the end. The model mutex is held while notes are added, changed or dropped, and released
 * before each rhythm pass.
 */
#include "scorebuild/internal/end_markers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/rhythm.h"
#include "scorebuild/build_globals.h"

namespace {

// Holds g_modelMutex while the markers go in or out: the wave-data thread's
// rhythm detection may read the same track.
class ModelLock {
public:
    // With a null g_modelMutex nothing is taken and nothing released. A Win32 mutex can be taken
    // again by the thread that owns it, so nested locks do not deadlock.
    ModelLock() : mutex_(g_modelMutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~ModelLock() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

private:
    HANDLE mutex_;
};

// Adding and removing share this test. Markers only raise the count of list 0, so a track that got
// some passes again on removal.
bool MarkerTrackTaken(int32_t track) {
    return !(g_tracks[track].flags & kTrackAudioNotes) && g_tracks[track].noteLists[0].count > 0;
}

// Keeps the part index below kStaffHalves, the stride of g_voiceCounts; a larger one would read
// the next track's voice counts.
int32_t MarkerPartCount(int32_t track) {
    return std::clamp<int32_t>(g_tracks[track].noteListCount, 0, kStaffHalves);
}

// The empty value: code 0, no dots, beam 0, stem 1.
bool IsEmptyValue(const NotationPart& part) {
    return part.duration == 0 && part.dots == 0 && part.beam == 0 && part.stem == 1;
}

// Asked both when saving and when restoring, so a note that comes out of the rhythm pass hidden or
// with an empty first value keeps what the pass gave it.
bool KeepsStemWords(const NoteRecord& note) {
    return note.rhythmPartCount > 0 && !IsEmptyValue(note.rhythmParts[0]) &&
           IsNoteShown(&note, -1, -1.0f);
}

// The stem words of one note's rhythm parts, as they were before the pass.
struct SavedStems {
    uint32_t note;
    int32_t count;
    uint32_t stems[kRhythmPartCapacity];
};

// Notes are remembered by list index, so nothing may be inserted or removed between saving and
// restoring. The markers are therefore appended before this call.
std::vector<SavedStems> SaveStemWords(int32_t track) {
    std::vector<SavedStems> saved;
    const NoteList& list = g_tracks[track].noteLists[0];
    for (uint32_t n = 0; n < list.count; ++n) {
        const NoteRecord& note = list.notes[n];
        if (!KeepsStemWords(note)) continue;
        SavedStems entry{};
        entry.note = n;
        entry.count = std::min(note.rhythmPartCount, kRhythmPartCapacity);
        for (int32_t p = 0; p < entry.count; ++p) entry.stems[p] = note.rhythmParts[p].stem;
        saved.push_back(entry);
    }
    return saved;
}

void RestoreStemWords(int32_t track, const std::vector<SavedStems>& saved) {
    NoteList& list = g_tracks[track].noteLists[0];
    for (const SavedStems& entry : saved) {
        if (entry.note >= list.count) continue;
        NoteRecord& note = list.notes[entry.note];
        if (!KeepsStemWords(note)) continue;
        // Touches only parts that exist on both sides: with 3 saved words and 2 parts after the
        // pass, the first 2 are set.
        const int32_t count = std::min(entry.count, note.rhythmPartCount);
        for (int32_t p = 0; p < count; ++p) note.rhythmParts[p].stem = entry.stems[p];
    }
}

// The exact float comparison works because AppendPartEndMarkers writes one endTime into both the
// note and its EndMarker.
bool IsMarker(const NoteRecord& note, const EndMarker& marker) {
    return note.analysedStart == marker.time && note.start == marker.time &&
           note.listIndex == marker.part && note.voice == marker.voice && note.chordCount == 1 &&
           note.chord[0].midiPitch == marker.pitch;
}

}  // namespace

// Searches backwards, as markers are appended at the end of the list; -1 means that no note
// matches.
int32_t FindEndMarker(const EndMarker& marker) {
    const NoteList& list = g_tracks[marker.track].noteLists[0];
    for (int32_t n = static_cast<int32_t>(list.count) - 1; n >= 0; --n)
        if (IsMarker(list.notes[n], marker)) return n;
    return -1;
}

// Adds a marker for each voice of the part, all at the same time. If MVAddNote fails, the result
// is false but the remaining voices are still tried.
bool AppendPartEndMarkers(int32_t track, int32_t part, EndMarkers* markers) {
    TrackRecord& record = g_tracks[track];
    ModelLock lock;
    const NoteList& list = record.noteLists[0];
    float endTime = record.barCount > 0
                        ? record.barEnd[std::min<uint32_t>(record.barCount, kMaxBars) - 1]
                        : 0.0f;
    // A note may end after the last bar, and the markers then start at its end. Only the last 32
    // notes are looked at: with 100 notes, those from index 68 on.
    const uint32_t from = list.count > 32 ? list.count - 32 : 0;
    for (uint32_t n = from; n < list.count; ++n)
        endTime = std::max(endTime, list.notes[n].notatedEnd);
    const float frame = static_cast<float>(record.secondsPerFrame);

    bool all = true;
    for (int32_t voice = 0; voice < g_voiceCounts[track * kStaffHalves + part]; ++voice) {
        const NoteList& before = record.noteLists[0];
        uint8_t pitch = 60;
        if (before.count > 0) {
            // The marker takes the first pitch of the note before it. For a second voice that note
            // is the first voice's marker, so the pitch carries on; 60 serves an empty list.
            const NoteRecord& last = before.notes[before.count - 1];
            pitch = last.chordCount > 0 ? last.chord[0].midiPitch : 0;
        }
        if (!MVAddNote(static_cast<uint32_t>(track), static_cast<uint32_t>(part))) {
            all = false;
            continue;
        }
        NoteList& after = record.noteLists[0];
        NoteRecord& note = after.notes[after.count - 1];
        InitNoteRecord(&note, 1);
        note.notatedStart = note.analysedStart = note.start = endTime;
        note.notatedEnd = note.analysedEnd = note.end = endTime + frame;
        note.chord[0].midiPitch = pitch;
        // Equal temperament: pitch 69 gives 13.75 * 2^5 = 440 Hz.
        note.chord[0].frequency =
            static_cast<float>(13.75 * std::pow(2.0, (static_cast<double>(pitch) - 9.0) / 12.0));
        // With a part count of -1 the marker fails KeepsStemWords, so its stem words are neither
        // saved nor restored.
        note.rhythmPartCount = -1;
        note.notationPartCount = 0;
        note.chordLink = -1.0f;
        note.rhythmState = 0;
        note.listIndex = static_cast<uint8_t>(part);
        note.voice = static_cast<uint8_t>(voice);
        markers->added[track].push_back(EndMarker{track, part, voice, endTime, pitch});
    }
    return all;
}

void AddEndMarkersAndRequantise(EndMarkers* markers) {
    const int32_t savedCurrent = g_currentTrack;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const int32_t track = static_cast<int32_t>(t);
        if (!MarkerTrackTaken(track)) continue;
        // The bar list and the rhythm pass take no track argument; they are steered through the
        // current track.
        g_currentTrack = track;
        {
            ModelLock lock;
            BarList_Get()->rebuild();
        }
        const bool barred = g_tracks[track].barCount > 0;
        // A track without bars gets neither markers nor a rhythm pass, and its requantised flag is
        // not set.
        if (!barred) continue;
        for (int32_t part = 0; part < MarkerPartCount(track); ++part)
            AppendPartEndMarkers(track, part, markers);
        std::vector<SavedStems> stems;
        {
            ModelLock lock;
            stems = SaveStemWords(track);
        }
        // Tells RemoveEndMarkers to recalculate this track once its markers are gone.
        markers->requantised[track] = true;
        RecalculateRhythmFromBarIndex(0, kRhythmKeepBars, false);
        ModelLock lock;
        NoteList& list = g_tracks[track].noteLists[0];
        for (const EndMarker& marker : markers->added[track]) {
            const int32_t n = FindEndMarker(marker);
            if (n >= 0) list.notes[n].rhythmPartCount = -1;
        }
        RestoreStemWords(track, stems);
    }
    g_currentTrack = savedCurrent;
    ModelLock lock;
    if (g_currentTrack >= 0) BarList_Get()->rebuild();
}

void RemoveEndMarkers(EndMarkers* markers) {
    const int32_t savedCurrent = g_currentTrack;
    for (uint32_t t = 0; t < g_trackCount && t < kMaxTracks; ++t) {
        const int32_t track = static_cast<int32_t>(t);
        if (!MarkerTrackTaken(track)) continue;
        g_currentTrack = track;
        {
            ModelLock lock;
            BarList_Get()->rebuild();
            std::vector<EndMarker>& added = markers->added[track];
            // The last added first: each is normally the list's last note.
            while (!added.empty()) {
                // Taken off the record before the search, so a marker that is not found is passed
                // over and the loop still ends.
                const EndMarker marker = added.back();
                added.pop_back();
                const int32_t n = FindEndMarker(marker);
                if (n < 0) continue;
                NoteList& list = g_tracks[track].noteLists[0];
                const uint32_t last = list.count - 1;
                if (static_cast<uint32_t>(n) != last) {
                    // Move the notes behind it down so that it is the one
                    // MVRemoveNote drops.
                    NoteRecord held;
                    std::memcpy(&held, &list.notes[n], sizeof held);
                    // With the marker at 7 and the last note at 9, records 8 and 9 move to 7 and 8
                    // and the marker goes to 9. Records move as raw bytes, so each keeps its own
                    // part pointers.
                    std::memmove(&list.notes[n], &list.notes[n + 1],
                                 sizeof(NoteRecord) * (last - static_cast<uint32_t>(n)));
                    std::memcpy(&list.notes[last], &held, sizeof held);
                }
                // The rhythm pass gave the marker values; they go with it.
                FreeNotationParts(list.notes[last].rhythmParts, list.notes[last].rhythmPartCount);
                FreeNotationParts(list.notes[last].notationParts,
                                  list.notes[last].notationPartCount);
                MVRemoveNote(static_cast<uint32_t>(track), static_cast<uint32_t>(marker.part));
            }
        }
        if (!markers->requantised[track]) continue;
        // Cleared so that another call does not recalculate the track again.
        markers->requantised[track] = false;
        const NoteList& list = g_tracks[track].noteLists[0];
        if (list.count > 0)
            RecalculateRhythmFromTime(kRhythmKeepBars | kRhythmTempoBars,
                                      list.notes[list.count - 1].notatedEnd);
    }
    g_currentTrack = savedCurrent;
    ModelLock lock;
    if (g_currentTrack >= 0) BarList_Get()->rebuild();
}
