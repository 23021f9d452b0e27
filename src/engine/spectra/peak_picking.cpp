#include "engine/spectra/peak_picking.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/spectra/internal/peak_regions.h"
#include "platform/win32.h"

namespace {

// The block's processed frames.
struct FrameSpan {
    int32_t first;
    int32_t last;  // inclusive
};

FrameSpan ProcessedFrames(const AnalysisContext* context) {
    return {int32_t(context->coreStartFrame) - int32_t(g_peakMarginFrames),
            int32_t(context->coreEndFrame) + int32_t(g_peakMarginFrames) +
                int32_t(g_lookAheadFrames) - 1};
}

BinRecord* Records(AnalysisContext* context, int32_t frame) {
    return FineRecordRow(context, 0,
                         frame - int32_t(g_overlapFrames) + int32_t(g_spectrumMarginFrames));
}

// A record named by (frame - first frame) << 16 | bin.
BinRecord& MemberRecord(AnalysisContext* context, FrameSpan span, uint32_t code) {
    return Records(context, span.first + int32_t(code >> 16))[code & 0xFFFF];
}

double LevelScale() {
    return 2.0 * g_fftSize * 0.707 * 2.0;
}

// 128 up to 100 Hz, falling to 48 at about 159.4 Hz, 48 above.
double TrackFactor(double frequency) {
    return std::max(48.0, std::min(128.0, 128.0 - ((frequency - 100.0) / 150.0) * 202.0));
}

uint32_t RequiredRun(double frequency) {
    const double seconds = std::clamp(frequency > 0 ? 5.0 / frequency : 1.0, 0.05, 1.0);
    const double frames = seconds / g_runSecondsPerFrame + 0.5;
    return frames >= 1 ? static_cast<uint32_t>(frames) : 1;
}

}  // namespace

namespace {

// FormRegions, calling visit(i) on each bin in order once its record is
// final but for its regionLevel (a region further right may still reach
// back to it), so that a caller's own pass over the bins rides on the last
// one.
template <class Visit>
void FormRegionsVisiting(BinRecord* records, RegionPeak* order, uint32_t bins, float binHz,
                         Visit visit) {
    bool ordinary = true;  // no level below 0, none NaN
    // The region fields are cleared in the scan for the peaks of the ordinary
    // way, which every bin passes; its list is dropped when a level is not
    // ordinary.
    auto clear = [&](uint32_t i) {
        records[i].regionLevel = 0;
        records[i].regionLowBin = records[i].regionHighBin = 0;
        ordinary = ordinary && records[i].level >= 0;
    };
    uint32_t peaks = 0;
    // The falling levels right of the last listed peak (its plateau, then
    // levels no higher than the one before) run on until an empty bin or a
    // rise, which the scan meets anyway: their end is noted there.  Regions
    // are formed left to right, so no region changes these levels before
    // their peak's turn (for the ordinary way; the other drops the list).
    bool runOpen = false;
    auto endRun = [&](uint32_t i) {
        if (runOpen) order[peaks - 1].last = i - 1;
        runOpen = false;
    };
    for (uint32_t i = 0; i < bins;) {
        clear(i);
        const double level = records[i].level;
        if (level == 0 || (i > 0 && !(records[i - 1].level < level))) {
            if (level == 0) endRun(i);
            ++i;
            continue;
        }
        endRun(i);
        uint32_t j = i;
        while (j + 1 < bins && records[j + 1].level == level) clear(++j);
        if (j + 1 == bins || records[j + 1].level < level) {
            order[peaks++] = {level, i, 0};
            runOpen = true;
        }
        i = j + 1;
    }
    endRun(bins);
    const double floorFactor = DecibelsToAmplitude(-10);
    // The region of the peak at bin peak: the falling levels on its right up
    // to bin `last`, then those on its left, up to the first empty bin.
    auto formRegion = [&](uint32_t peak, uint32_t last) {
        const double level = records[peak].level;
        const double floor = level * floorFactor;
        double sum = level;
        float weighted = static_cast<float>(peak + 1) * binHz * static_cast<float>(level);
        float total = static_cast<float>(level);
        uint32_t low = peak, high = peak;
        auto walk = [&](int32_t direction, int32_t end) {
            double smallest = level;
            for (int32_t c = int32_t(peak) + direction; c != end; c += direction) {
                const double value = records[c].level;
                if (value == 0 || value > smallest) break;
                smallest = value;
                sum += value;
                weighted += static_cast<float>(c + 1) * binHz * static_cast<float>(value);
                total += static_cast<float>(value);
                if (value > floor) {
                    if (direction > 0)
                        high = static_cast<uint32_t>(c);
                    else
                        low = static_cast<uint32_t>(c);
                }
                // Its region bounds are clear from the start: a walk never
                // passes a peak whose region is made.
                records[c].level = 0;
            }
        };
        walk(+1, int32_t(last) + 1);
        walk(-1, -1);
        records[peak].level = sum;
        records[peak].frequency = total != 0 ? weighted / total : 0.0f;
        records[peak].regionLowBin = static_cast<uint16_t>(low);
        records[peak].regionHighBin = static_cast<uint16_t>(high);
    };
    if (ordinary) {
        // Strongest first, equal levels by bin, is the order the regions are
        // defined in; it matters only where two neighbouring peaks' falling
        // levels meet: the bins of the lowest level between them go to the
        // one that comes first.  So the peaks (the first bins of stretches of
        // equal levels with lower ones or none on both sides) are taken from
        // left to right, and a peak whose right neighbour comes first stops
        // short of those bins; its left walk stops at the empty bins its left
        // neighbour left, or at that neighbour's summed level, above the
        // lowest level as its own level was.
        for (uint32_t k = 0; k < peaks; ++k) {
            const uint32_t peak = order[k].bin;
            uint32_t last = order[k].last;
            // Rising again, the levels lead to the next peak.
            if (last + 1 < bins && records[last + 1].level != 0 && k + 1 < peaks &&
                order[k].level < order[k + 1].level) {
                const double lowest = records[last].level;
                while (records[last - 1].level == lowest) --last;
                --last;
            }
            formRegion(peak, last);
        }
    } else {
        // Only bins with no stronger neighbour can start a region: any other
        // bin is taken into its stronger neighbour's region (or the region
        // that took that neighbour) before its own turn comes.  Sorting just
        // these gives the order the full list would, less the bins that are
        // passed over.
        uint32_t listed = 0;
        for (uint32_t i = 0; i < bins; ++i) {
            const double level = records[i].level;
            if (level == 0) continue;
            if (i > 0 && records[i - 1].level > level) continue;
            if (i + 1 < bins && records[i + 1].level > level) continue;
            order[listed++] = {level, i, 0};
        }
        std::sort(order, order + listed, [](const RegionPeak& a, const RegionPeak& b) {
            if (a.level != b.level) return a.level > b.level;
            return a.bin < b.bin;
        });
        for (uint32_t n = 0; n < listed; ++n)
            if (records[order[n].bin].level != 0) formRegion(order[n].bin, bins - 1);
    }
    // A region's level goes to bins on both sides of its peak: visit must
    // not read regionLevel.
    for (uint32_t i = 0; i < bins; ++i) {
        if (records[i].level != 0)
            for (uint32_t c = records[i].regionLowBin; c <= records[i].regionHighBin && c < bins;
                 ++c)
                records[c].regionLevel = records[i].level;
        visit(i);
    }
}

}  // namespace

void FormRegions(BinRecord* records, RegionPeak* order, uint32_t bins, float binHz) {
    FormRegionsVisiting(records, order, bins, binHz, [](uint32_t) {});
}

namespace {

// Judges the track whose members (the seed and the regions followed from it,
// one per frame) are listed: a run of frames above the track level as long
// as the required run takes it out of the map, else it stays (mark 100).
void JudgeTrack(AnalysisContext* context, FrameSpan span, double frequency) {
    PeakPickingSection& work = context->peaks;
    const double trackLevel = TrackFactor(frequency) * LevelScale();
    uint32_t* members = work.members;
    std::sort(members, members + work.memberCount);  // frame order
    uint32_t run = 0, longest = 0;
    for (uint32_t i = 0; i < work.memberCount; ++i) {
        const BinRecord& record = MemberRecord(context, span, members[i]);
        if (record.frequency == 0) continue;
        if (record.level > trackLevel)
            longest = std::max(longest, ++run);
        else
            run = 0;
    }
    const bool stable = longest >= RequiredRun(frequency);
    for (uint32_t i = 0; i < work.memberCount; ++i) {
        uint8_t& mark = MemberRecord(context, span, members[i]).mark;
        if (mark == kMarkMember)
            mark = stable ? kMarkNone : kMarkKept;
        else if (mark == kMarkReached)
            mark = kMarkNone;
    }
    work.memberCount = 0;
}

// Candidates below this level do not seed a track.
double SeedLevel() {
    return 48.0 * LevelScale();
}

// Lists the seed candidates of a frame's records with codes `code | bin`;
// returns how many.
uint32_t ListSeeds(const BinRecord* records, uint32_t code, PeakSeed* seeds) {
    const uint32_t bins = g_fftSize;
    const double stopLevel = SeedLevel();
    uint32_t count = 0;
    for (uint32_t b = 0; b < bins; ++b)
        if (records[b].mark == kMarkCandidate && records[b].level > stopLevel)
            seeds[count++] = {records[b].level, code | b};
    return count;
}

// Steps 2. and 3. on one frame's records; visit(b) sees each record once
// its mark is made.
template <class Visit>
void FormRegionsAndMarks(BinRecord* records, RegionPeak* order, Visit visit) {
    const uint32_t bins = g_fftSize;
    FormRegionsVisiting(
        records, order, bins, g_runSampleRate / (4.0f * static_cast<float>(bins)), [&](uint32_t b) {
            records[b].mark = records[b].frequency <= 250.0f ? kMarkCandidate : kMarkNone;
            visit(b);
        });
}

void ForgetListedSeeds(PeakPickingSection& work) {
    std::fill(work.frameSeeds, work.frameSeeds + work.frames, kSeedsUnlisted);
}

void ForgetFrameLists(PeakPickingSection& work) {
    ForgetListedSeeds(work);
    std::fill(work.frameRegionBins, work.frameRegionBins + work.frames, kSeedsUnlisted);
}

void AddMember(AnalysisContext* context, FrameSpan span, int32_t frame, uint32_t bin) {
    PeakPickingSection& work = context->peaks;
    if (work.memberCount < work.memberCapacity)
        work.members[work.memberCount++] = (uint32_t(frame - span.first) << 16) | bin;
}

}  // namespace

bool AllocPeakPicking(PeakPickingSection* section) {
    *section = PeakPickingSection{};
    const uint32_t bins = g_fftSize;
    section->seedCapacity = SpectrumFrameCount() * bins;
    section->binOrder = static_cast<RegionPeak*>(std::calloc(bins ? bins : 1, sizeof(RegionPeak)));
    section->seeds = static_cast<PeakSeed*>(
        std::calloc(section->seedCapacity ? section->seedCapacity : 1, sizeof(PeakSeed)));
    section->previousRecords =
        static_cast<BinRecord*>(std::calloc(bins ? bins : 1, sizeof(BinRecord)));
    section->memberCapacity = SpectrumFrameCount() + 1;
    section->members =
        static_cast<uint32_t*>(std::calloc(section->memberCapacity, sizeof(uint32_t)));
    section->frames = SpectrumFrameCount();
    const size_t frames = section->frames ? section->frames : 1;
    section->frameSeeds = static_cast<uint32_t*>(std::calloc(frames, sizeof(uint32_t)));
    section->frameRegionBins = static_cast<uint32_t*>(std::calloc(frames, sizeof(uint32_t)));
    section->regionBins =
        static_cast<uint16_t*>(std::calloc(frames * (bins ? bins : 1), sizeof(uint16_t)));
    if (!section->frameSeeds || !section->frameRegionBins || !section->regionBins) return false;
    ForgetFrameLists(*section);
    return section->binOrder && section->seeds && section->previousRecords && section->members;
}

void FreePeakPicking(PeakPickingSection* section) {
    std::free(section->binOrder);
    std::free(section->seeds);
    std::free(section->previousRecords);
    std::free(section->members);
    std::free(section->frameSeeds);
    std::free(section->frameRegionBins);
    std::free(section->regionBins);
    *section = PeakPickingSection{};
}

void FollowPeakTrack(AnalysisContext* context, int32_t frame, int32_t bin, int32_t direction,
                     double level) {
    const FrameSpan span = ProcessedFrames(context);
    const int32_t bins = static_cast<int32_t>(g_fftSize);
    BinRecord* current = Records(context, frame);
    if (!current || bin < 0 || bin >= bins) return;
    current += bin;
    for (int32_t g = frame + direction; g >= span.first && g <= span.last; g += direction) {
        const int32_t low = current->regionLowBin;
        const int32_t high = current->regionHighBin;
        if (low > high) return;
        BinRecord* records = Records(context, g);
        if (!records) return;
        BinRecord* chosen = nullptr;
        double distance = 0;
        for (int32_t c = low; c <= high && c < bins; ++c) {
            BinRecord& record = records[c];
            if (!(record.level >= level)) continue;
            if (!(record.regionLowBin <= high && low <= record.regionHighBin)) continue;
            const double d = std::fabs(double(record.frequency) - current->frequency);
            if (!chosen || d < distance) {
                chosen = &record;
                distance = d;
            }
        }
        if (!chosen) return;
        chosen->mark = chosen->mark != kMarkNone ? kMarkMember : kMarkReached;
        AddMember(context, span, g, static_cast<uint32_t>(chosen - records));
        current = chosen;
    }
}

void FormFrameRegions(AnalysisContext* context, int32_t frame) {
    PeakPickingSection& work = context->peaks;
    const FrameSpan span = ProcessedFrames(context);
    if (g_fftSize == 0 || !work.binOrder || frame < span.first || frame > span.last) return;
    BinRecord* records = Records(context, frame);
    if (!records) return;
    // The seeds and the bins left with a level are listed as the marks are
    // made, while the records are in the cache: the peak picking gathers the
    // seeds in frame order and need not read the rest of the frame again.
    const uint32_t bins = g_fftSize;
    const uint32_t k = uint32_t(frame - span.first);
    if (k >= work.frames || (uint64_t(k) + 1) * bins > work.seedCapacity) {
        FormRegionsAndMarks(records, work.binOrder, [](uint32_t) {});
        return;
    }
    const double stopLevel = SeedLevel();
    const uint32_t code = k << 16;
    PeakSeed* seeds = work.seeds + size_t(k) * bins;
    uint16_t* listed = work.regionBins + size_t(k) * bins;
    uint32_t seedCount = 0, listedCount = 0;
    FormRegionsAndMarks(records, work.binOrder, [&](uint32_t b) {
        const BinRecord& record = records[b];
        if (!(record.level != 0 || record.frequency > 0)) return;
        listed[listedCount++] = static_cast<uint16_t>(b);
        // A seed has a level above stopLevel.
        if (record.mark == kMarkCandidate && record.level > stopLevel)
            seeds[seedCount++] = {record.level, code | b};
    });
    work.frameSeeds[k] = seedCount;
    work.frameRegionBins[k] = listedCount;
}

bool PickSpectralPeaks(AnalysisContext* context, bool regionsFormed) {
    const uint32_t bins = g_fftSize;
    PeakPickingSection& work = context->peaks;
    if (bins == 0 || !work.binOrder || !work.seeds || !work.previousRecords || !work.members ||
        !work.frameSeeds || !work.frameRegionBins || !work.regionBins)
        return true;
    const FrameSpan span = ProcessedFrames(context);
    const int32_t start = int32_t(context->coreStartFrame);
    const int32_t end = int32_t(context->coreEndFrame);

    // 1. The previous job's last frame (zeros for the first job).
    std::memset(static_cast<void*>(work.previousRecords), 0, sizeof(BinRecord) * bins);
    BlockResult* previous = WaitPreviousBlockResult(context, kStageFineRecords);
    if (previous) {
        if (previous->fineRecords)
            std::memcpy(static_cast<void*>(work.previousRecords), previous->fineRecords,
                        sizeof(BinRecord) * bins);
        ReleaseMutex(g_blockResultMutex);
    } else if (context->abandoned) {
        ForgetFrameLists(work);
        return false;
    }

    // 2., 3. Regions and candidate marks (unless made with the spectra);
    // 4. frame S - 1 as the previous job left it.  The seeds of step 5 are
    // listed as each frame is done, while its records are still in the cache
    // (by FormFrameRegions when it formed the regions: they are moved down
    // into frame order, each frame's list starting at or above where it goes).
    uint32_t seedCount = 0;
    auto takePrevious = [&] {
        BinRecord* records = Records(context, start - 1);
        if (records)
            std::memcpy(static_cast<void*>(records), work.previousRecords,
                        sizeof(BinRecord) * bins);
        return records;
    };
    const bool previousInSpan = span.first <= start - 1 && start - 1 <= span.last;
    for (int32_t f = span.first; f <= span.last; ++f) {
        BinRecord* records = f == start - 1 ? takePrevious() : Records(context, f);
        if (!records) continue;
        const uint32_t k = uint32_t(f - span.first);
        if (f != start - 1 && regionsFormed && k < work.frames &&
            work.frameSeeds[k] != kSeedsUnlisted) {
            std::memmove(static_cast<void*>(work.seeds + seedCount), work.seeds + size_t(k) * bins,
                         sizeof(PeakSeed) * work.frameSeeds[k]);
            seedCount += work.frameSeeds[k];
            continue;
        }
        if (f != start - 1 && !regionsFormed)
            FormRegionsAndMarks(records, work.binOrder, [](uint32_t) {});
        // A frame holds at most N seeds, so a frame's list always fits below
        // the next frame's.
        if (seedCount + bins <= work.seedCapacity)
            seedCount += ListSeeds(records, k << 16, work.seeds + seedCount);
    }
    if (!previousInSpan) takePrevious();

    // 5. Judge tracks from the strongest candidate down.  Levels do not change
    // while marks do, so the candidates are ordered once (level descending,
    // then earliest frame and lowest bin) and taken while still candidates.
    // The seeds are listed in code order, so the codes break ties as a stable
    // sort of the listed order would, and no comparison reads a record.
    std::sort(work.seeds, work.seeds + seedCount, [](const PeakSeed& a, const PeakSeed& b) {
        if (a.level != b.level) return a.level > b.level;
        return a.code < b.code;
    });
    for (uint32_t i = 0; i < seedCount; ++i) {
        const uint32_t code = work.seeds[i].code;
        BinRecord& seed = MemberRecord(context, span, code);
        if (seed.mark != kMarkCandidate) continue;
        const double frequency = seed.frequency;
        const double follow =
            std::max(TrackFactor(frequency) * DecibelsToAmplitude(-30), 4.0) * LevelScale();
        const int32_t frame = span.first + int32_t(code >> 16);
        const int32_t bin = int32_t(code & 0xFFFF);
        seed.mark = kMarkMember;
        work.memberCount = 0;
        AddMember(context, span, frame, uint32_t(bin));
        FollowPeakTrack(context, frame, bin, -1, follow);
        FollowPeakTrack(context, frame, bin, +1, follow);
        JudgeTrack(context, span, frequency);
    }

    const float binHz = g_runSampleRate / (4.0f * static_cast<float>(bins));
    const uint32_t wide55 = static_cast<uint16_t>(static_cast<int32_t>(55.0 / binHz + 0.5001));
    const uint32_t wide90 = static_cast<uint16_t>(static_cast<int32_t>(90.0 / binHz + 0.5001));
    for (int32_t f = span.first; f <= span.last; ++f) {
        BinRecord* records = Records(context, f);
        if (!records) continue;
        // The bins with neither a level nor a frequency are passed over by
        // every step: only the listed ones are visited where there is a list.
        const uint32_t k = uint32_t(f - span.first);
        const bool listed = f != start - 1 && regionsFormed && k < work.frames &&
                            work.frameRegionBins[k] != kSeedsUnlisted;
        const uint16_t* listedBins = work.regionBins + size_t(k) * bins;
        const uint32_t visits = listed ? work.frameRegionBins[k] : bins;
        auto binAt = [&](uint32_t i) -> uint32_t { return listed ? listedBins[i] : i; };
        for (uint32_t i = 0; i < visits; ++i) {
            BinRecord& record = records[binAt(i)];
            if (record.level == 0) continue;
            // 6. The map's levels.
            const bool kept = record.mark != kMarkNone;
            record.markedLevel = kept ? record.level : 0;
            record.markedRegionLevel = kept ? record.regionLevel : 0;
            // 7. Low wide regions.
            if (!kept && record.frequency < 100.0f &&
                uint32_t(record.regionHighBin) + 1 >= uint32_t(record.regionLowBin) + wide55)
                record.mark = kMarkKept;
        }
        // 8. Wide clusters of adjacent regions.
        int32_t low = -1, high = -1;
        auto closeCluster = [&] {
            if (low >= 0 && high - low + 1 >= int32_t(wide90))
                for (int32_t c = low; c <= high && c < int32_t(bins); ++c)
                    records[c].mark = kMarkKept;
        };
        for (uint32_t i = 0; i < visits; ++i) {
            const BinRecord& record = records[binAt(i)];
            if (!(record.frequency > 0)) continue;
            if (low >= 0 && record.regionLowBin <= high + 1) {
                high = record.regionHighBin;
                continue;
            }
            closeCluster();
            low = record.regionLowBin;
            high = record.regionHighBin;
        }
        closeCluster();
        // 9. What is not in the map is cleared.
        for (uint32_t i = 0; i < visits; ++i) {
            BinRecord& record = records[binAt(i)];
            if (record.level != 0 && record.mark == kMarkNone)
                record.level = record.regionLevel = 0;
        }
    }
    ForgetFrameLists(work);

    // 10. The block's last frame for the next job.
    WaitForSingleObject(g_blockResultMutex, INFINITE);
    for (BlockResult* node = g_blockResults; node; node = node->next) {
        if (node->jobNumber != context->jobNumber) continue;
        const BinRecord* last = Records(context, end - 1);
        if (node->fineRecords && last)
            std::memcpy(static_cast<void*>(node->fineRecords), last, sizeof(BinRecord) * bins);
        if (node->stage < kStageFineRecords) node->stage = kStageFineRecords;
        break;
    }
    ReleaseMutex(g_blockResultMutex);
    WakePoolWaiters();
    return true;
}
