// A shared folder in the test folder, the score texts, and a small two-page
// score built in the model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "score/doc/score_file.h"

namespace score_test {

std::vector<uint8_t> ReadHostFile(const std::u16string& path);
void WriteHostFile(const std::u16string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::u16string& path);
// The host path of tests/score/golden/<name>.
std::string GoldenPath(const char* name);

// What a refused read must leave unchanged.
struct ModelSnapshot {
    std::vector<std::vector<uint8_t>> streams;
    int32_t staffCount, pageCount, currentPage, pageWidth;
    uint8_t version;
    std::u16string firstName, path;
    bool operator==(const ModelSnapshot&) const = default;
};
ModelSnapshot Snapshot();

class ScoreDocument : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Two staves, two pages, every element kind, page data files for both pages.
    void BuildSampleScore();
    std::u16string InFolder(const std::u16string& name) const { return folder_ + u"\\" + name; }
    std::u16string Shared(const std::u16string& name) const;

    std::u16string folder_;
};

}  // namespace score_test
