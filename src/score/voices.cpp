#include "score/voices.h"

int NextVoiceAfter(int voice, int32_t time, int32_t cursors[4]) {
    int matched;
    if (time == cursors[0]) {
        matched = 0;
    } else if (time == cursors[1]) {
        matched = 1;
    } else {
        return voice;
    }
    for (int v = 0; v < 4; ++v) {
        if (v != matched && cursors[v] > time) return v;
    }
    for (int v = 0; v < 4; ++v) {
        if (v != matched && cursors[v] > 0) cursors[v] = time;
    }
    return 4;
}

namespace {
// Which voices took part in the previous call; owned here, UI thread only.
bool s_voiceActive[4];
}  // namespace

void ResetLatestVoicePosition() {
    for (bool& active : s_voiceActive) active = false;
}

// The largest cursor of the active voices that still have a pending length,
// else the largest cursor of all (negatives as 0).  Voices about to join
// (a pending or next length while another voice is active) are brought to it.
int32_t LatestVoicePosition(int32_t cursors[4], const int32_t pending[4], const int32_t next[4],
                            int32_t* optional) {
    bool anyPositive = false;
    for (int v = 0; v < 4; ++v) anyPositive |= cursors[v] > 0;
    if (!anyPositive) ResetLatestVoicePosition();

    int32_t result = 0;
    for (int v = 0; v < 4; ++v) {
        if (s_voiceActive[v] && pending[v] > 0 && cursors[v] > result) result = cursors[v];
    }
    if (result == 0) {
        for (int v = 0; v < 4; ++v) {
            if (cursors[v] > result) result = cursors[v];
        }
    }

    for (int v = 0; v < 4; ++v) {
        if (s_voiceActive[v] || (pending[v] <= 0 && next[v] <= 0)) continue;
        bool otherActive = false;
        for (int u = 0; u < 4; ++u) otherActive |= u != v && s_voiceActive[u];
        if (!otherActive) continue;
        cursors[v] = result;
        if (optional && optional[v] < 0) optional[v] = 0;
    }

    bool busy[4];
    for (int v = 0; v < 4; ++v) busy[v] = pending[v] > 0 || next[v] > 0;
    for (int v = 0; v < 4; ++v) {
        bool active = busy[v];
        for (int u = 0; !active && u < 4; ++u) active = busy[u] && cursors[v] > cursors[u];
        s_voiceActive[v] = active;
    }
    return result;
}
