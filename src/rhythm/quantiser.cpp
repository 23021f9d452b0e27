#include "rhythm/quantiser.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "model/globals.h"
#include "model/note_order.h"
#include "rhythm/groups/note_groups.h"
#include "rhythm/internal/model_lock.h"
#include "rhythm/note_ends.h"
#include "rhythm/onset_grid.h"
#include "rhythm/voice_patterns.h"
#include "rhythm/voices/voice_search.h"
#include "rhythm/internal/current_track.h"

namespace {

using rhythm_tracks::CurrentTrack;

float LastBarEnd(const TrackRecord& track) {
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    return bars == 0 ? 0.0f : track.barEnd[bars - 1];
}

// Step 2: notated starts not before the rhythm start, and every note inside
// the bars at least one 32nd note of its bar long.
void ClampAndLengthen(TrackRecord& track) {
    NoteList& list = track.noteLists[0];
    const uint32_t bars = std::min<uint32_t>(track.barCount, kMaxBars);
    const float lastEnd = LastBarEnd(track);
    const int32_t numerator = track.timeSigNumerator;
    const float denominator = static_cast<float>(MetreDenominator(CurrentTimeSig()));
    uint32_t bar = 0;
    float barStart = track.barOrigin;
    for (uint32_t n = 0; list.notes && n < list.count; ++n) {
        NoteRecord& note = list.notes[n];
        if (!IsNoteShown(&note, -1, -1)) continue;
        if (note.notatedStart < track.barOrigin) note.notatedStart = track.barOrigin;
        if (bars == 0 || note.notatedStart >= lastEnd) continue;
        while (bar + 1 < bars && note.notatedStart >= track.barEnd[bar]) {
            barStart = track.barEnd[bar];
            ++bar;
        }
        // A signature without beats has no 32nd note to give.
        if (numerator <= 0) continue;
        const float unit =
            (track.barEnd[bar] - barStart) * denominator / (static_cast<float>(numerator) * 32.0f);
        if (note.notatedStart + unit > note.notatedEnd) note.notatedEnd = note.notatedStart + unit;
    }
}

// Step 8: the staff count the voice search starts from.
void ChooseStaffCount(TrackRecord& track, InstrumentProfile& profile, uint32_t layers) {
    NoteList& list = track.noteLists[0];
    auto allOnUpperStaff = [&list] {
        for (uint32_t n = 0; list.notes && n < list.count; ++n) list.notes[n].listIndex = 0;
    };
    if (profile.staffMode == 1) {
        if (layers > 2) {
            profile.staffMode = 2;
            track.noteListCount = 2;
        } else {
            profile.staffMode = 3;
            track.noteListCount = 1;
            allOnUpperStaff();
        }
        return;
    }
    if (profile.staffMode == 3) {
        track.noteListCount = 1;
        allOnUpperStaff();
        return;
    }
    if (layers > 1) {
        track.noteListCount = 2;
        return;
    }
    // A count kept from a file may be anything: only 1 and 2 mean staves.
    if (track.noteListCount != 2) {
        track.noteListCount = 1;
        return;
    }
    for (uint32_t n = 0; list.notes && n < list.count; ++n)
        if (IsNoteShown(&list.notes[n], -1, -1) && list.notes[n].listIndex == 1) return;
    track.noteListCount = 1;
}

// Step 12: level by level, per staff part and voice.
void SimplifyLevels(const TrackRecord& track, std::vector<uint32_t>& endUnits) {
    const OnsetGrid grid = CurrentOnsetGrid();
    // A numerator of 0 leaves no beat to divide.
    if (!grid.usable()) return;
    const int32_t levels = GridLevelCount(grid.unitsPerBeat);
    const uint32_t staves = track.noteListCount == 2 ? 2 : 1;
    for (uint32_t s = 0; s < staves; ++s)
        for (uint32_t v = 0; v < 4; ++v)
            for (int32_t k = 1; k <= levels; ++k) SimplifyGridLevel(k, s, v, endUnits);
}

}  // namespace

void CollectQuantiseNotes(NoteSet& set) {
    TrackRecord* track = CurrentTrack();
    if (!track) return;
    NoteList& list = track->noteLists[0];
    const float lastEnd = LastBarEnd(*track);
    for (uint32_t n = 0; list.notes && n < list.count; ++n) {
        NoteRecord& note = list.notes[n];
        note.listIndex = 0;
        if (IsNoteShown(&note, -1, -1) && note.notatedStart < lastEnd &&
            note.notatedEnd <= lastEnd) {
            note.voice = 255;
            set.insert(n);
        } else {
            note.voice = 253;
        }
    }
}

void FindBarNoteRange(const BarRange& range, const NoteSet& set, NoteSet::const_iterator& first,
                      NoteSet::const_iterator& end) {
    first = LowerBoundNoteAtTime(set.begin(), set.end(), BarStartTime(range.firstBar));
    end = LowerBoundNoteAtTime(set.begin(), set.end(), BarEndTime(range.lastBar));
}

void QuantiseBarRange(BarRange& range) {
    // Start-up fills the voice tables; a pass that comes first (a tool, a
    // test) must not assign voices from empty ones.
    static std::once_flag tablesFilled;
    std::call_once(tablesFilled, InitVoicePatternTables);
    ModelLockGuard lock;
    SetWholeTrackBarRange(range);
    TrackRecord* track = CurrentTrack();
    if (!track) return;
    ClampAndLengthen(*track);
    InstrumentProfile profile = BuildInstrumentProfile();
    const TimeSigPair timeSig = CurrentTimeSig();

    // First pass: staves and voices on the performed rhythm.  The set and the
    // groups hold note indexes, and the grid below reorders the records, so
    // both go before it.
    {
        NoteSet set;
        CollectQuantiseNotes(set);
        if (set.empty()) return;
        NoteSet::const_iterator first, end;
        FindBarNoteRange(range, set, first, end);
        const uint32_t layers = LayerNoteGroups(set, first, end, profile, timeSig);
        ChooseStaffCount(*track, profile, layers);
        NoteGroupSet groups;
        BuildNoteGroups(groups, first, end, profile);
        AssignVoices(range, set, first, end, groups, profile, 0);
        ClearNoteGroups(groups);
    }

    // Unwritten entries would read as end positions: all ones is "none".
    std::vector<uint32_t> endUnits(track->noteLists[0].count, kNoGridPosition);
    PlaceNotesOnGrid(endUnits);
    SimplifyLevels(*track, endUnits);
    ApplyGridToNotes(endUnits);
    endUnits = {};
    // The grid may have appended bars for notes past the last one: they are
    // quantised and notated with the rest.
    SetWholeTrackBarRange(range);

    QuantiseNoteEnds(range, timeSig);

    NoteSet set;
    CollectQuantiseNotes(set);
    if (set.empty()) return;
    NoteSet::const_iterator first, end;
    FindBarNoteRange(range, set, first, end);
    NoteGroupSet groups;
    BuildNoteGroups(groups, first, end, profile);
    AssignVoices(range, set, first, end, groups, profile, 1);
    MergeHomophonicVoices(groups);
    ClearNoteGroups(groups);
}
