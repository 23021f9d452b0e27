#include "model/globals.h"
#include "rhythm/rhythm.h"
#include "rhythm/rhythm_probe.h"

// Owner of g_barList: user-interface thread (and the callers of the sort).
BarList* g_barList = nullptr;

namespace rhythm_probe {
std::vector<std::string> g_calls;
void Reset() {
    g_calls.clear();
}
}  // namespace rhythm_probe

void RecalculateRhythmRange(uint32_t flags, double, double) {
    rhythm_probe::g_calls.push_back("RecalculateRhythmRange:" + std::to_string(flags) + ":" +
                                    std::to_string(g_currentTrack));
}

void BarList::rebuild() {
    ++rebuildCount;
    rhythm_probe::g_calls.push_back("BarList::rebuild:" + std::to_string(g_currentTrack));
}

BarList* BarList_Get() {
    if (!g_barList) g_barList = new BarList{};
    return g_barList;
}
