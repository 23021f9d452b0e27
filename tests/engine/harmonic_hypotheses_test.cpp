#include "engine/pitch/harmonic_hypotheses.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/pitch/internal/completion_testing.h"

namespace {

uint32_t Key(uint32_t harmonic, uint32_t partial) {
    return harmonic << 16 | partial;
}

// The first-key test of eight table entries, lanes against the entry by entry
// test, on blocks whose first keys name only the first two harmonics (the
// lanes' broadcasts) or also a later one (their gather), with missing keys
// and unmatched harmonics in between.
TEST(CompletionLanes, FirstKeysAgreeAsEntryByEntry) {
    std::vector<int32_t> series(kMaxHarmonics, -1);
    series[0] = 5;
    series[1] = 9;
    series[2] = 9;  // one partial shared by two harmonics
    series[4] = 300;
    series[47] = 511;
    std::vector<int32_t> unmatchedLow(kMaxHarmonics, -1);
    unmatchedLow[2] = 7;
    const uint32_t none = kNoMatchKey;
    struct Case {
        const char* why;
        const std::vector<int32_t>* partials;
        std::vector<uint32_t> firstKeys;  // entries 0 .. 7
    };
    const std::vector<Case> cases = {
        {"the first harmonic only",
         &series,
         {Key(0, 5), Key(0, 6), Key(0, 5), Key(0, 0), Key(0, 5), Key(0, 9), Key(0, 5), Key(0, 4)}},
        {"the first two harmonics",
         &series,
         {Key(1, 9), Key(0, 5), Key(1, 5), Key(0, 9), Key(1, 9), Key(1, 8), Key(0, 5), Key(1, 9)}},
        {"missing keys among the first two",
         &series,
         {none, Key(0, 5), none, Key(1, 9), none, none, Key(1, 0), none}},
        {"every key missing", &series, {none, none, none, none, none, none, none, none}},
        {"one later harmonic",
         &series,
         {Key(0, 5), Key(1, 9), Key(2, 9), Key(0, 6), Key(1, 9), Key(0, 5), Key(1, 5), Key(0, 5)}},
        {"the last harmonic and missing keys",
         &series,
         {Key(47, 511), none, Key(47, 510), Key(4, 300), none, Key(3, 300), Key(0, 5), none}},
        {"unmatched first harmonics",
         &unmatchedLow,
         {Key(0, 0xFFFF), Key(1, 0xFFFF), Key(0, 0), Key(1, 0), none, Key(0, 7), Key(1, 7),
          Key(0, 0xFFFF)}},
        {"unmatched first harmonics and a later one",
         &unmatchedLow,
         {Key(0, 0xFFFF), Key(2, 7), Key(2, 0xFFFF), Key(1, 0), none, Key(3, 0xFFFF), Key(2, 7),
          Key(0, 0)}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.firstKeys.size(), 8u) << c.why;
        // Eight entries between others, the second keys all different: only
        // the first keys of entries `last` - 7 .. `last` may count.
        std::vector<uint32_t> keys(2 * 24, Key(0, 5));
        for (size_t i = 0; i < keys.size(); i += 2) keys[i + 1] = Key(uint32_t(i % 48), 1);
        for (int32_t last : {7, 12, 23}) {
            for (int r = 0; r < 8; ++r) keys[2 * (last - 7 + r)] = c.firstKeys[size_t(r)];
            uint32_t plain = 0, lanes = 0;
            ASSERT_TRUE(engine::testing::FirstKeysAgree(keys.data(), last, c.partials->data(),
                                                        false, &plain));
            if (!engine::testing::FirstKeysAgree(keys.data(), last, c.partials->data(), true,
                                                 &lanes))
                GTEST_SKIP() << "no AVX2";
            EXPECT_EQ(lanes, plain) << c.why << ", entries up to " << last;
            // The entry by entry test itself, bit r for entry last - r.
            uint32_t expected = 0;
            for (int r = 0; r < 8; ++r) {
                const uint32_t key = c.firstKeys[size_t(7 - r)];
                const bool agrees =
                    key == none || (*c.partials)[key >> 16] == int32_t(key & 0xFFFF);
                expected |= uint32_t(agrees) << r;
            }
            EXPECT_EQ(plain, expected) << c.why << ", entries up to " << last;
            for (int r = 0; r < 8; ++r) keys[2 * (last - 7 + r)] = Key(0, 5);
        }
    }
}

}  // namespace
