// The sparse voice assignment: sweeps over the clusters of overlapping
// groups, large clusters first, each sweep forward and then backward in time,
// with continuity from one cluster to the next.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "model/globals.h"
#include "rhythm/voices/internal/voice_collect.h"
#include "rhythm/voices/internal/voice_track.h"
#include "rhythm/voices/voice_search.h"

namespace {

using voice_track::HalfFrame;
using voice_track::MarkUnassignedUnplaceable;

// The family of the sparse sweeps: the 8-voice family also on a voice-count
// track (staffMode 2) once the cluster is larger than two groups or touches
// the lower staff part.
VoiceFamily SparseFamily(const GroupCluster& cluster, bool keepUpper,
                         const InstrumentProfile& profile) {
    // The cluster's size and staff matter for staffMode 2 alone; a single staff part or any other
    // staffMode ends in the 4-voice family, so five groups there are too many for a row.
    if (VoiceStaffPartCount() == 2 &&
        (profile.staffMode == 0 || (profile.staffMode == 2 && (cluster.size() > 2 || !keepUpper))))
        return VoiceFamily::Main8;
    return VoiceFamily::Main4;
}

using Collector = ChunkExtent (*)(const GroupSequence&, size_t&, const InstrumentProfile&, int32_t,
                                  std::vector<GroupCluster>&);

// One sweep over `sequence` (groups in start order, or in end order for the
// backward sweep).
void Sweep(Collector collect, const BarRange& range, const GroupSequence& sequence,
           const NoteSet& noteSet, const NoteEndSet& endSet, size_t position, int32_t k,
           TimeSigPair timeSig, const InstrumentProfile& profile, bool final, int32_t pass) {
    // The cluster that the next one may continue. It lives outside the loop, so continuity carries
    // over from one chunk to the next.
    std::optional<GroupCluster> pending;
    while (position < sequence.size()) {
        std::vector<GroupCluster> clusters;
        // With a cluster pending, even a single group is collected, because it may continue the
        // line; the k limit is then applied below. The loop ends only because the collector
        // advances position.
        collect(sequence, position, profile, pending ? 1 : k, clusters);
        for (GroupCluster& cluster : clusters) {
            // A larger cluster starts afresh rather than following a smaller one: after a pending
            // pair, a cluster of three drops the link. The final sweep treats every cluster on its
            // own.
            if (final || (pending && cluster.size() > pending->size())) pending.reset();
            const float barLength = BarLengthAt(cluster, range);

            // Continuation flags belong to the groups, not to their positions:
            // DropMisfitGroups may take groups out of the cluster below.
            std::set<const NoteGroup*> continuing;
            if (pending) {
                for (const NoteGroup* g : cluster) {
                    for (const NoteGroup* p : *pending) {
                        if (ContinuesGroup(*p, *g, barLength, timeSig)) {
                            continuing.insert(g);
                            break;
                        }
                    }
                }
                if (continuing.empty()) pending.reset();
            }
            // Without continuity a cluster needs k groups. At k = 3 a pair is passed over unless
            // one of its groups continues the pending cluster; the k = 2 round takes it up later.
            if (!pending && cluster.size() < static_cast<size_t>(k)) continue;

            // Has to run before DropMisfitGroups, which may remove the very group that ties the
            // cluster to the lower staff.
            const bool keepUpper = !TouchesLowerStaff(cluster, barLength, noteSet, endSet, timeSig);
            std::optional<GroupCluster> copy;
            // No row is needed when every group left has a voice, but the cluster still becomes
            // pending so that its neighbours can continue from it.
            if (DropMisfitGroups(cluster, keepUpper, profile, copy)) {
                pending = cluster;
                continue;
            }
            // A copy exists only after a removal, so the size difference is the number dropped: 4
            // before and 3 after gives 1.
            const int32_t removed = copy ? static_cast<int32_t>(copy->size() - cluster.size()) : 0;
            VoiceFamily family = SparseFamily(cluster, keepUpper, profile);
            NoteSet clusterStarts;
            NoteEndSet clusterEnds;
            // Both sets stay empty when nothing is pending, so notes of an earlier cluster reach
            // the row choice only through continuity.
            if (pending) {
                CollectClusterNotes(*pending, clusterStarts, clusterEnds);
                CollectClusterNotes(cluster, clusterStarts, clusterEnds);
            }
            // Rows are looked up by cluster size, so a cluster beyond the family's size has none.
            // Clearing pending keeps the next cluster from continuing this one.
            if (cluster.size() > static_cast<size_t>(VoiceFamilySize(family))) {
                pending.reset();
                MarkUnassignedUnplaceable(cluster);
                continue;
            }
            const int32_t r = ChooseVoiceRow(cluster, barLength, clusterStarts, clusterEnds, family,
                                             timeSig, profile, removed, pass);
            const VoicePatternTable* table =
                VoicePatternLookup(family, static_cast<int>(cluster.size()));
            if (r < 0 || !table) {
                pending.reset();
                MarkUnassignedUnplaceable(cluster);
                continue;
            }
            // A local copy, since NormaliseOuterVoices rewrites the row and the pattern table must
            // stay intact.
            int32_t row[kVoicePatternWidth];
            std::copy(table->rows[r], table->rows[r] + kVoicePatternWidth, row);
            if ((profile.layerMode == 0 || profile.layerMode == 2) && pass == 1)
                NormaliseOuterVoices(cluster, row);
            // If only the second group of a pair continues, it would take voice 1 and leave the
            // first out; this lets the first take voice 0 as well.
            const bool pairTakesTop = cluster.size() == 2 && RowStartsWith(row, {0, 1}) &&
                                      continuing.count(cluster[1]) != 0;
            for (size_t i = 0; i < cluster.size(); ++i) {
                // Under continuity only continuing groups are written; the others keep their
                // present state for a later sweep.
                if (!pending || continuing.count(cluster[i]) || (i == 0 && pairTakesTop))
                    cluster[i]->setVoice(static_cast<uint8_t>(row[i]), true);
            }
            // The copy still holds the dropped groups, so the next cluster can continue from them
            // too.
            pending = copy ? std::move(*copy) : cluster;
        }
    }
}

}  // namespace

GroupSequence GroupEndOrder(const GroupSequence& groups) {
    GroupSequence order = groups;
    std::stable_sort(order.begin(), order.end(), voice_collect::GroupEndLess());
    return order;
}

// The time test orders the two by start, but the pitch test is one-sided: c may lie at most 7
// above p (60 to 67 passes, 68 fails) and any distance below. Overlap gives a negative gap and
// passes. With 4 beats in a 2-second bar, the gap plus half a frame must stay under 0.5 seconds.
bool ContinuesGroup(const NoteGroup& p, const NoteGroup& c, float barLength, TimeSigPair timeSig) {
    const NoteGroup& later = c.start >= p.start ? c : p;
    const NoteGroup& earlier = &later == &c ? p : c;
    // Written as a negation so that NaN is refused along with zero and negative lengths before the
    // division.
    if (!(barLength > 0.0f)) return false;
    const double d =
        (static_cast<double>(later.start) + HalfFrame() - static_cast<double>(earlier.end)) /
        barLength;
    if (d >= 1.0 / std::max(1, BeatsPerBar(timeSig))) return false;
    if (p.pitch + 7 < c.pitch) return false;
    return true;
}

bool TouchesLowerStaff(const GroupCluster& cluster, float barLength, const NoteSet& noteSet,
                       const NoteEndSet& endSet, TimeSigPair timeSig) {
    // A zeroed profile keeps the instrument's own settings out of the link tests.
    InstrumentProfile plain{};
    for (const NoteGroup* g : cluster) {
        const uint8_t voice = g->voice();
        if (voice >= 4 && voice <= 7) return true;
        // Groups in voices 0..3 or without a voice get here; any cost other than kNoLink counts,
        // however high.
        if (BackwardLinkCost(endSet, *g, 255, timeSig, plain, false, barLength) != kNoLink)
            return true;
        if (ForwardLinkCost(noteSet, *g, 255, timeSig, plain, false, false, barLength) != kNoLink)
            return true;
    }
    return false;
}

void SweepClustersForward(const BarRange& range, const GroupSequence& groups,
                          const NoteSet& noteSet, const NoteEndSet& endSet, size_t position,
                          int32_t k, TimeSigPair timeSig, const InstrumentProfile& profile,
                          bool final, int32_t pass) {
    Sweep(CollectClustersForward, range, groups, noteSet, endSet, position, k, timeSig, profile,
          final, pass);
}

void SweepClustersBackward(const BarRange& range, const GroupSequence& endOrder,
                           const NoteSet& noteSet, const NoteEndSet& endSet, size_t position,
                           int32_t k, TimeSigPair timeSig, const InstrumentProfile& profile,
                           int32_t pass) {
    Sweep(CollectClustersBackward, range, endOrder, noteSet, endSet, position, k, timeSig, profile,
          false, pass);
}

void ReleaseLoneSecondaryVoices(const GroupSequence& groups) {
    const TrackRecord* track = voice_track::Current();
    if (!track) return;
    const uint32_t bars = std::min<uint32_t>(track->barCount, kMaxBars);
    const double halfFrame = HalfFrame();
    const int32_t staffParts = VoiceStaffPartCount();
    size_t position = 0;
    while (position < groups.size()) {
        // Reads the first member, so no group may be empty.
        uint32_t b = FirstNoteBar(*groups[position]->members.begin());
        bool primary[2] = {false, false};
        std::vector<NoteGroup*> secondary[2];
        while (position < groups.size() && FirstNoteBar(*groups[position]->members.begin()) <= b) {
            NoteGroup* g = groups[position++];
            while (b + 1 < bars && g->end - halfFrame > track->barEnd[b]) ++b;
            const uint8_t voice = g->voice();
            if (voice >= 8) continue;
            const int s = voice >= 4 ? 1 : 0;
            if (primary[s]) continue;
            if (voice == 0 || voice == 4)
                primary[s] = true;
            else if (voice == 1 || voice == 5)
                secondary[s].push_back(g);
        }
        // With one staff part only voices 0 and 1 are examined.
        for (int s = 0; s < staffParts; ++s) {
            if (primary[s]) continue;
            for (NoteGroup* g : secondary[s]) {
                NoteRecord* notes = g->notes();
                for (int32_t m : g->members) notes[m].listIndex = s == 0 ? 254 : 253;
                g->setVoice(255, false);
            }
        }
    }
}

void AssignVoicesSparse(const BarRange& range, const GroupSequence& groups, const NoteSet& noteSet,
                        const NoteEndSet& endSet, const InstrumentProfile& profile, int32_t pass) {
    if (noteSet.empty()) return;
    const TimeSigPair timeSig = CurrentTimeSig();
    const GroupSequence endOrder = GroupEndOrder(groups);
    // Large clusters settle first, and both orders point to the same groups, so each sweep sees
    // the voices set by those before it.
    for (int32_t k : {4, 3, 2}) {
        SweepClustersForward(range, groups, noteSet, endSet, 0, k, timeSig, profile, false, pass);
        SweepClustersBackward(range, endOrder, noteSet, endSet, 0, k, timeSig, profile, pass);
    }
    // Must precede the last sweep, which skips clusters whose groups all have voices; released
    // groups get a new choice there, single ones included.
    ReleaseLoneSecondaryVoices(groups);
    SweepClustersForward(range, groups, noteSet, endSet, 0, 1, timeSig, profile, true, pass);
}
