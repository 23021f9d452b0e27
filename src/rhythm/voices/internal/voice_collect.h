// The chunk sweep shared by the forward collection (groups in start order)
// and its mirror over groups in end order.  Only the voice assignment uses it.
#pragma once

#include <algorithm>
#include <set>

#include "rhythm/voices/internal/voice_track.h"
#include "rhythm/voices/voice_search.h"

namespace voice_collect {

// Group order latest end first; see GroupEndOrder.
struct GroupEndLess {
    // Equal ends are settled by comparing members from the back, larger index first, and a list
    // that runs out first comes first. With {3, 7} and {5, 7} the 7s tie and 5 beats 3. Without
    // this tie-break the set would drop one of two different groups that end together.
    bool operator()(const NoteGroup* a, const NoteGroup* b) const {
        if (a->end != b->end) return a->end > b->end;
        auto x = a->members.rbegin();
        auto y = b->members.rbegin();
        for (; x != a->members.rend() && y != b->members.rend(); ++x, ++y)
            if (*x != *y) return *x > *y;
        return x == a->members.rend() && y != b->members.rend();
    }
};

// Forward: the reference group is the earliest-ending active group; the next
// group joins while it starts before that end (less half a frame).
struct Forward {
    using Order = NoteGroupStartOrder;
    static bool Joins(const NoteGroup& next, const NoteGroup& reference, double halfFrame) {
        return next.start < reference.end - halfFrame;
    }
    // The comparison is strict, so on equal ends the present reference stays.
    static bool Replaces(const NoteGroup& g, const NoteGroup& reference) {
        return g.end < reference.end;
    }
    // When this is false, the extent's last end keeps its start value of -1.
    static constexpr bool kTracksLastEnd = true;
};

// Backward: the reference group is the latest-starting active group; the next
// group joins while it ends after that start.
struct Backward {
    using Order = GroupEndLess;
    static bool Joins(const NoteGroup& next, const NoteGroup& reference, double) {
        return next.end > reference.start;
    }
    static bool Replaces(const NoteGroup& g, const NoteGroup& reference) {
        return g.start > reference.start;
    }
    static constexpr bool kTracksLastEnd = false;
};

// Groups join until the next one no longer overlaps the reference; the active set is then recorded
// and the reference removed. Going forward with a zero half frame and minCount 2, A 0-1, B 0.5-2
// and C 1.5-3 give {A, B}; A leaves, C joins before B ends, and {B, C} follows.
template <typename Direction>
ChunkExtent Collect(const GroupSequence& groups, size_t& position, const InstrumentProfile& profile,
                    int32_t minCount, std::vector<GroupCluster>& clusters) {
    const double halfFrame = g_currentTrack >= 0 && g_currentTrack < kMaxTracks
                                 ? 0.5 * g_tracks[g_currentTrack].secondsPerFrame
                                 : 0.0;
    const size_t crowded = static_cast<size_t>(4 * VoiceStaffPartCount());
    ChunkExtent extent{Direction::kTracksLastEnd ? 0.0 : -1.0, 0, 255};
    std::set<NoteGroup*, typename Direction::Order> active;
    NoteGroup* reference = nullptr;
    bool inserted = true;
    bool appended = false;
    for (;;) {
        if (active.empty() && position >= groups.size()) break;
        // The empty test must come first, because reference is null whenever nothing is active.
        if (active.empty() || (position < groups.size() &&
                               Direction::Joins(*groups[position], *reference, halfFrame))) {
            NoteGroup* g = groups[position];
            active.insert(g);
            for (int32_t m : g->members) {
                extent.highestPitch = std::max<int32_t>(extent.highestPitch, NotePitch(m));
                extent.lowestPitch = std::min<int32_t>(extent.lowestPitch, NotePitch(m));
            }
            if (Direction::kTracksLastEnd && g->end - 0.0001 > extent.lastEnd)
                extent.lastEnd = g->end;
            if (active.size() == 1 || Direction::Replaces(*g, *reference)) reference = g;
            ++position;
            while (position < groups.size() && groups[position]->voice() == 254) ++position;
            inserted = true;
        } else {
            // Removals only leave subsets of a set already handled, so a cluster is recorded only
            // if a group joined since the last one.
            if (inserted) {
                if (active.size() > crowded) {
                    for (NoteGroup* g : active) g->markUnplaceable();
                } else if (active.size() >= static_cast<size_t>(minCount)) {
                    GroupCluster cluster;
                    // Groups at voice 254 can still be active, for instance the one at the entry
                    // position, hence the filter and the second size check.
                    for (NoteGroup* g : active)
                        if (g->voice() != 254) cluster.push_back(g);
                    if (cluster.size() >= static_cast<size_t>(minCount)) {
                        std::stable_sort(cluster.begin(), cluster.end(), GroupHigherPitch);
                        clusters.push_back(std::move(cluster));
                        appended = true;
                        // From the second cluster of this call on, a group sounding alone forms a
                        // cluster too.
                        if (profile.voiceMode == 2) minCount = 1;
                    }
                }
            }
            inserted = false;
            active.erase(reference);
            reference = nullptr;
            for (NoteGroup* g : active)
                if (!reference || Direction::Replaces(*g, *reference)) reference = g;
        }
        // A silence ends the chunk only once a cluster exists. Until then lone groups are swept
        // past, so an empty result means that the input is used up.
        if (active.empty() && (appended || position >= groups.size())) break;
    }
    return extent;
}

}  // namespace voice_collect
