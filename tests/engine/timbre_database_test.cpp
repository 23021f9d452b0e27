// The instrument-type table and the "idat" reader: fixtures written by code
// for every version, both contour codings and damaged files.
#include "engine/timbre/timbre_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/instrument_candidate.h"
#include "engine/instrument_types.h"
#include "model/contour.h"
#include "model/io/contour_io.h"
#include "model/io/project_format.h"
#include "model/io/record_io.h"
#include "support/signals.h"
#include "unicode/utils/str.h"

namespace {

// Builds database files byte by byte in memory, reads them back and checks the global tables that
// result. MakeIdat turns GroupSpec and DescriptionSpec lists into the bytes of one version, and
// the fixture's Read saves them to a temporary file and runs ReadTimbreDatabase on it. The results
// land in the global group and description arrays with their counts, which the tests share, so the
// fixture empties them before and after each test. The instrument rows must be loaded before a
// read, because groups naming an id without a row are dropped. Other tests cover the row table
// itself, the per-track instrument flags and a round trip through WriteTimbreDatabase.
struct GroupSpec {
    uint8_t pitch;
    uint16_t id;
    uint8_t grade;
};
// The group is an index into the groups as written to the file. It can differ from the groupIndex
// found after reading, since dropped groups close up the numbering.
struct DescriptionSpec {
    uint32_t count;  // harmonics written
    uint32_t group;
    float base = 100.0f;  // amplitude k = base / (k + 1), phase k = 0.1 k
};

// An "idat" of the version: slot records 0 and 3 present, the others empty;
// groups with harmonic blocks up to version 5 in the given contour format.
std::vector<uint8_t> MakeIdat(uint32_t version, const std::vector<GroupSpec>& groups,
                              const std::vector<DescriptionSpec>& descriptions,
                              uint32_t contourFormat = kContourFormat,
                              uint32_t declaredGroups = ~0u, uint32_t declaredDescriptions = ~0u) {
    // Fields are written one after another, so a field present in the wrong version would shift
    // the meaning of everything behind it.
    RecordWriter out;
    out.u32(version);
    for (int slot = 0; slot < 512; ++slot) {
        // Presence here does not decide which groups load: tests use ids such as 14 and 9, whose
        // slots are empty in the file, and expect them to be kept. The rows already in memory
        // count.
        const bool present = slot == 0 || slot == 3;
        out.u8(present ? 1 : 0);
        if (!present) continue;
        project_format::WriteWideLine(out, u"Slot name", 64);
        out.u8(1);
        out.u8(2);
        for (int i = 0; i < 7; ++i) out.f32(1.5f * i);
        // The slot record grows with the version: one more 32-bit field from 2 on, two more floats
        // from 3 on.
        if (version >= 2) out.u32(77);
        if (version >= 3) {
            out.f32(2.0f);
            out.f32(3.0f);
        }
    }
    out.u32(kNewestProjectVersion);
    // The same format value is passed to WriteContour below. The two must agree, as the header
    // tells the reader how the blocks are coded.
    out.u32(contourFormat);
    // ~0u stands for the true size, so a test that wants a false count must pass another value,
    // such as 0xFFFFFFFF - 1.
    out.u32(declaredGroups != ~0u ? declaredGroups : static_cast<uint32_t>(groups.size()));
    for (const GroupSpec& group : groups) {
        out.u8(group.pitch);
        out.u16(group.id);
        out.u8(group.grade);
        project_format::WriteWideLine(out, u"Reference", 64);
        out.f32(0.25f);
        // Up to version 5 a contour block follows each group's fields; versions 6 and 7 go
        // straight on to the next group. The block has 3 frames and 2 harmonics, with amplitudes
        // 1000 to 1002 and 2000 to 2002.
        if (version <= 5) {
            NoteContour* block = NewContourRecord();
            block->endFrame = 3;
            AllocContourArrays(block, 3, nullptr, 2);
            block->harmonicCount = 2;
            for (int i = 0; i < 3; ++i) {
                block->frequency[i] = 220.0f;
                for (int k = 0; k < 2; ++k) {
                    block->harmonics[k]->amplitude[i] = static_cast<uint16_t>(1000 * (k + 1) + i);
                    block->harmonics[k]->frequency[i] = 220.0f * (k + 1);
                    block->harmonics[k]->phase[i] = 0;
                    block->harmonics[k]->number = static_cast<uint8_t>(k + 1);
                }
            }
            WriteContour(out, block, contourFormat, false);
            FreeContour(block);
        }
    }
    out.u32(declaredDescriptions != ~0u ? declaredDescriptions
                                        : static_cast<uint32_t>(descriptions.size()));
    for (const DescriptionSpec& description : descriptions) {
        // The count is a single byte and is not limited to 48 here, so a test can write an
        // oversized description.
        out.u8(static_cast<uint8_t>(description.count));
        for (uint32_t k = 0; k < description.count; ++k) {
            out.f32(description.base / (k + 1));
            // Phases are interleaved with the amplitudes from version 4 on, making a harmonic 8
            // bytes instead of 4.
            if (version >= 4) out.f32(0.1f * k);
        }
        // One float per description, not per harmonic, between the harmonics and the group index.
        if (version >= 5) out.f32(0.001f);
        out.u32(description.group);
    }
    return out.bytes();
}

class TimbreDatabaseTest : public engine_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The built-in rows the program's start-up makes; the groups name them.
        LoadInstrumentTypes();
        // LoadInstrumentTypes also reads the resources folder's database. Freeing it leaves the
        // rows in place but starts each test with zero groups and descriptions.
        FreeTimbreDatabase();
        path_ = test_signals::SystemPath(folder_.file("idat"));
    }
    void TearDown() override {
        FreeTimbreDatabase();
        EngineTest::TearDown();
    }
    // Opening with "wb" empties the file first, so a shorter fixture leaves no bytes of the
    // previous one. The file is closed before reading so that buffered bytes reach it. An empty
    // vector gives a file of zero length.
    bool Read(const std::vector<uint8_t>& bytes) {
        FILE* file = std::fopen(folder_.file("idat").c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return ReadTimbreDatabase(path_.c_str());
    }
    std::u16string path_;
};

TEST_F(TimbreDatabaseTest, BuiltInRowsAreTheTable) {
    // Loaded again because SetUp freed the database that came with the rows; the two count checks
    // at the end need it.
    LoadInstrumentTypes();
    int rows = 0;
    for (InstrumentType* row : g_instrumentTypes) rows += row != nullptr;
    EXPECT_EQ(rows, 21);
    const InstrumentType& cello = *g_instrumentTypes[14];
    EXPECT_EQ(std::u16string(cello.name), u"Cello");
    EXPECT_EQ(cello.lowestPitch, 36);
    EXPECT_EQ(cello.highestPitch, 67);
    EXPECT_EQ(cello.topPitch, 81);
    EXPECT_EQ(cello.flags, 0x47u);
    const InstrumentType& piano = *g_instrumentTypes[3];
    EXPECT_FLOAT_EQ(piano.maxAttackRatio, 8.0f);
    EXPECT_FLOAT_EQ(piano.minDuration, 0.15f);
    EXPECT_FLOAT_EQ(piano.maxInstability, 0.2f);
    EXPECT_FLOAT_EQ(g_instrumentTypes[9]->maxVibratoDepth, 0.15f);
    EXPECT_FLOAT_EQ(g_instrumentTypes[7]->maxSpreadRate, 4.0f);
    EXPECT_EQ(g_instrumentTypes[19]->flags, 0x10u);
    EXPECT_EQ(std::u16string(g_instrumentTypes[20]->name), u"Percussion");
    // The resources folder's "idat" is read after the rows.
    EXPECT_GT(g_timbreGroupCount, 0u);
    EXPECT_GT(g_timbreDescriptionCount, 0u);
}

TEST_F(TimbreDatabaseTest, SetInstrumentTypeReplacesRowsBelow512) {
    SetInstrumentType(300, u"Theremin", 40, 90, 100, 0.1f, 1, 2, 3, 4, 0.5f, 0x04);
    ASSERT_NE(g_instrumentTypes[300], nullptr);
    EXPECT_EQ(std::u16string(g_instrumentTypes[300]->name), u"Theremin");
    EXPECT_FLOAT_EQ(g_instrumentTypes[300]->maxSpreadRate, 4.0f);
    SetInstrumentType(300, u"", 1, 2, 3, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_instrumentTypes[300]->name, nullptr);
    // 512 is one past the last slot, so this call must change nothing.
    SetInstrumentType(512, u"Nothing", 1, 2, 3, 0, 0, 0, 0, 0, 0, 0);
    // Reloading rebuilds the table rather than adding to it: row 300, still set at this point, is
    // gone afterwards.
    LoadInstrumentTypes();
    EXPECT_EQ(g_instrumentTypes[300], nullptr);
}

TEST_F(TimbreDatabaseTest, TrackInstrumentFlags) {
    SetTrackInstrumentFlag(14);
    SetTrackInstrumentFlag(511);
    // Ids outside the table, 512 and kNoInstrument, are ignored when set and read as not set.
    SetTrackInstrumentFlag(512);
    SetTrackInstrumentFlag(kNoInstrument);
    EXPECT_TRUE(TestTrackInstrumentFlag(14));
    EXPECT_TRUE(TestTrackInstrumentFlag(511));
    EXPECT_FALSE(TestTrackInstrumentFlag(512));
    EXPECT_FALSE(TestTrackInstrumentFlag(13));
    EXPECT_EQ(g_tracks[0].instrumentSlots[14].state, 0xFF);  // the level is another field
    ClearTrackInstrumentFlag(14);
    EXPECT_FALSE(TestTrackInstrumentFlag(14));
    ClearAllTrackInstrumentFlags();
    EXPECT_FALSE(TestTrackInstrumentFlag(511));
}

TEST_F(TimbreDatabaseTest, EveryVersionReadsItsLayout) {
    const std::vector<GroupSpec> groups = {{60, 14, 5}, {64, 5, 3}, {50, 8, 1}};
    const std::vector<DescriptionSpec> descriptions = {{4, 0}, {2, 1, 50.0f}, {1, 2}, {3, 0}};
    // Eight versions in two formats give 16 files. The format changes the bytes of the blocks only
    // up to version 5; for 6 and 7 just the header value differs.
    for (uint32_t version = 0; version <= 7; ++version) {
        for (uint32_t format :
             {kContourFormat, kContourFormat | kFormatCompressedFloats | kFormatCodedAmplitudes}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " format " << format);
            ASSERT_TRUE(Read(MakeIdat(version, groups, descriptions, format)));
            ASSERT_EQ(g_timbreGroupCount, 3u);
            EXPECT_EQ(g_timbreGroups[0].instrumentId, 14);
            EXPECT_EQ(g_timbreGroups[1].instrumentId, 4);  // 5 folds into 4
            EXPECT_EQ(g_timbreGroups[2].instrumentId, 7);  // 8 folds into 7
            EXPECT_EQ(g_timbreGroups[1].pitch, 64);
            EXPECT_EQ(g_timbreGroups[1].grade, 3);
            ASSERT_EQ(g_timbreDescriptionCount, 4u);
            const TimbreDescription& second = g_timbreDescriptions[1];
            EXPECT_EQ(second.count, 2);
            EXPECT_EQ(second.groupIndex, 1u);
            // Base 50 at k = 1 gives 50 / 2 = 25.
            EXPECT_FLOAT_EQ(second.amplitudes[1], 25.0f);
            // Phase 3 is written as 0.1 * 3; versions before 4 carry no phases and must read as
            // zero.
            EXPECT_FLOAT_EQ(g_timbreDescriptions[0].phases[3], version >= 4 ? 0.3f : 0.0f);
            // The last description comes out right only if every field before it was read at its
            // proper width.
            EXPECT_EQ(g_timbreDescriptions[3].groupIndex, 0u);
        }
    }
}

TEST_F(TimbreDatabaseTest, NewerVersionReadsNothingAndMissingFileLeavesItEmpty) {
    // A version above 7 counts as a successful read with no entries, whereas a missing file is a
    // failure.
    EXPECT_TRUE(Read(MakeIdat(8, {{60, 14, 5}}, {{2, 0}})));
    EXPECT_EQ(g_timbreGroupCount, 0u);
    EXPECT_EQ(g_timbreDescriptionCount, 0u);
    EXPECT_FALSE(ReadTimbreDatabase(test_signals::SystemPath(folder_.file("absent")).c_str()));
    EXPECT_EQ(g_timbreGroupCount, 0u);
}

TEST_F(TimbreDatabaseTest, BadEntriesAreSkipped) {
    // Group 1 names id 512, group 2 an id without a row; descriptions name
    // them, a group that does not exist, or carry 49 harmonics.
    const std::vector<GroupSpec> groups = {{60, 14, 5}, {60, 512, 5}, {60, 400, 5}, {72, 9, 4}};
    const std::vector<DescriptionSpec> descriptions = {{2, 0}, {2, 1},  {2, 2}, {2, 3},
                                                       {2, 4}, {49, 0}, {48, 3}};
    EXPECT_TRUE(Read(MakeIdat(7, groups, descriptions)));
    ASSERT_EQ(g_timbreGroupCount, 2u);
    EXPECT_EQ(g_timbreGroups[1].instrumentId, 9);
    // Kept are {2, 0}, {2, 3} and {48, 3}. The entry with 49 harmonics must still be read to its
    // end, or the one after it would start at the wrong byte.
    ASSERT_EQ(g_timbreDescriptionCount, 3u);
    EXPECT_EQ(g_timbreDescriptions[0].groupIndex, 0u);
    EXPECT_EQ(g_timbreDescriptions[1].groupIndex, 1u);  // file group 3
    EXPECT_EQ(g_timbreDescriptions[2].count, 48);
}

TEST_F(TimbreDatabaseTest, CountsOverTheLimitsStopReading) {
    std::vector<GroupSpec> manyGroups(kMaxTimbreGroups + 1, GroupSpec{60, 14, 5});
    EXPECT_FALSE(Read(MakeIdat(7, manyGroups, {{1, 0}})));
    // The entries up to the limit stay loaded although the read fails, and the descriptions behind
    // the groups are never reached.
    EXPECT_EQ(g_timbreGroupCount, kMaxTimbreGroups);
    EXPECT_EQ(g_timbreDescriptionCount, 0u);

    std::vector<DescriptionSpec> manyDescriptions(kMaxTimbreDescriptions + 1,
                                                  DescriptionSpec{1, 0});
    EXPECT_FALSE(Read(MakeIdat(7, {{60, 14, 5}}, manyDescriptions)));
    EXPECT_EQ(g_timbreGroupCount, 1u);
    EXPECT_EQ(g_timbreDescriptionCount, kMaxTimbreDescriptions);

    // Counts far beyond the data: nothing is trusted, what was there is kept.
    EXPECT_FALSE(Read(MakeIdat(7, {{60, 14, 5}}, {{1, 0}}, kContourFormat, 1, 0xFFFFFFFFu - 1)));
    EXPECT_EQ(g_timbreDescriptionCount, 1u);
}

TEST_F(TimbreDatabaseTest, TruncatedFileKeepsWhatWasComplete) {
    for (uint32_t version : {3u, 7u}) {
        const auto full = MakeIdat(version, {{60, 14, 5}, {62, 9, 4}}, {{3, 0}, {2, 1}});
        ASSERT_TRUE(Read(full));
        uint32_t lastGroups = 0, lastDescriptions = 0;
        // Every byte from the end of the slot records on, a few before.
        const size_t slotsEnd = MakeIdat(version, {}, {}).size() - 16;
        // An empty database ends in four 32-bit fields (project version, contour format, two
        // counts), hence the 16 subtracted above. The cut at slotsEnd - 1 loses just the presence
        // byte of slot 511. The list must stay in ascending order for the comparisons with the
        // previous cut.
        std::vector<size_t> cuts = {0, 2, 4, 5, 40, 300, slotsEnd - 1};
        // Every byte of the first group fields and of the last 60 bytes
        // (the descriptions); between them every second byte, every ninth in
        // version 3's harmonic blocks (the contour reader has its own tests).
        const size_t blocksEnd = full.size() - 60;
        // The two descriptions take 33 + 25 = 58 bytes in version 7 and 17 + 13 = 30 in version 3,
        // so the last 60 bytes cover them in both.
        for (size_t cut = slotsEnd; cut < full.size(); ++cut)
            if (cut < slotsEnd + 16 || cut >= blocksEnd || cut % (version > 5 ? 2 : 9) == 0)
                cuts.push_back(cut);
        for (size_t cut : cuts) {
            std::vector<uint8_t> part(full.begin(), full.begin() + cut);
            ASSERT_FALSE(Read(part)) << cut;
            // A longer part may never yield less than a shorter one. The full file read before the
            // loop held two descriptions, so the limit of one below also shows that a failed read
            // drops the earlier contents.
            ASSERT_GE(g_timbreGroupCount, lastGroups) << cut;
            ASSERT_GE(g_timbreDescriptionCount, lastDescriptions) << cut;
            ASSERT_LE(g_timbreGroupCount, 2u);
            ASSERT_LE(g_timbreDescriptionCount, 1u) << cut;  // the last one is never complete
            lastGroups = g_timbreGroupCount;
            lastDescriptions = g_timbreDescriptionCount;
        }
        // The final cut lacks one byte of the second description, so the first must have survived.
        EXPECT_EQ(lastDescriptions, 1u);
    }
}

TEST_F(TimbreDatabaseTest, WrittenDatabaseReadsBack) {
    std::vector<TimbreGroupEntry> entries(2);
    entries[0].group = {57, 14, 5};
    entries[1].group = {72, 9, 4};
    TimbreDescription description{};
    description.count = 3;
    for (int k = 0; k < 3; ++k) {
        description.amplitudes[k] = 1000.0f / (k + 1);
        description.phases[k] = 0.2f * k;
    }
    // The vector holds copies, so lowering the count to 1 afterwards affects only the second
    // entry.
    entries[0].descriptions = {description, description};
    description.count = 1;
    entries[1].descriptions = {description};
    ASSERT_TRUE(WriteTimbreDatabase(path_.c_str(), entries));
    ASSERT_TRUE(ReadTimbreDatabase(path_.c_str()));
    ASSERT_EQ(g_timbreGroupCount, 2u);
    EXPECT_EQ(g_timbreGroups[1].instrumentId, 9);
    EXPECT_EQ(g_timbreGroups[1].grade, 4);
    ASSERT_EQ(g_timbreDescriptionCount, 3u);
    // No groupIndex is set above: the writer derives it from the entry's position. Entry 0
    // supplies descriptions 0 and 1, so description 2 belongs to group 1.
    EXPECT_EQ(g_timbreDescriptions[2].groupIndex, 1u);
    EXPECT_FLOAT_EQ(g_timbreDescriptions[1].amplitudes[2], 1000.0f / 3);
    EXPECT_FLOAT_EQ(g_timbreDescriptions[1].phases[2], 0.4f);
}

}  // namespace
