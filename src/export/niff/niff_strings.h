// The texts of the NIFF string table, in the order they are collected.
// Appending forecasts each text's offset in the table (the running count of
// characters, terminators included); the set-up writer replaces the
// forecasts by the offsets actually written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NiffString {
    std::u16string text;
    int32_t offset = 0;
};

class NiffStringList {
public:
    void append(const std::u16string& text) {
        entries.push_back(NiffString{text, runningTotal});
        runningTotal += static_cast<int32_t>(text.size()) + 1;
    }

    std::vector<NiffString> entries;
    int32_t runningTotal = 0;
    size_t cursor = 0;  // the next entry a walk visits
};
