/*
 * Stands in for the range recalculation by recording each call with its flags and current track,
 * then running an optional hook; the two times are ignored.
 */
#include "model/globals.h"
#include "rhythm/rhythm.h"
#include "rhythm/rhythm_probe.h"

namespace rhythm_probe {
std::vector<std::string> g_calls;
std::function<void()> g_recalculate;
void Reset() {
    g_calls.clear();
    g_recalculate = nullptr;
}
}  // namespace rhythm_probe

void RecalculateRhythmRange(uint32_t flags, double, double) {
    // Recording comes before the hook, so calls made inside the hook appear after this one.
    rhythm_probe::g_calls.push_back("RecalculateRhythmRange:" + std::to_string(flags) + ":" +
                                    std::to_string(g_currentTrack));
    if (rhythm_probe::g_recalculate) rhythm_probe::g_recalculate();
}
