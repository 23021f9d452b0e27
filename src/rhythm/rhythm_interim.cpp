#include "model/globals.h"
#include "rhythm/rhythm.h"
#include "rhythm/rhythm_probe.h"

namespace rhythm_probe {
std::vector<std::string> g_calls;
std::function<uint8_t(int32_t, int32_t, uint8_t)> g_linkChordNotes;
std::function<void()> g_recalculate;
void Reset() {
    g_calls.clear();
    g_linkChordNotes = nullptr;
    g_recalculate = nullptr;
}
}  // namespace rhythm_probe

uint8_t LinkChordNotes(int32_t track, int32_t firstNote, uint8_t refresh) {
    rhythm_probe::g_calls.push_back("LinkChordNotes");
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return 0;
    if (refresh) {
        TrackRecord& record = g_tracks[track];
        for (int l = 0; l < record.noteListCount && l < kMaxNoteLists; ++l)
            record.noteLists[l].listValue = 1;
    }
    if (rhythm_probe::g_linkChordNotes)
        return rhythm_probe::g_linkChordNotes(track, firstNote, refresh);
    return 0;
}

void SnapNoteEndsToNextOnsets(int32_t) {
    rhythm_probe::g_calls.push_back("SnapNoteEndsToNextOnsets");
}

void RecalculateRhythmRange(uint32_t flags, double, double) {
    rhythm_probe::g_calls.push_back("RecalculateRhythmRange:" + std::to_string(flags) + ":" +
                                    std::to_string(g_currentTrack));
    if (rhythm_probe::g_recalculate) rhythm_probe::g_recalculate();
}
