// The sample score, written, read back and dumped, against its reference
// text.  MELVANTA_UPDATE_GOLDEN=1 rewrites the reference (read the diff
// before committing it).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "doc_fixture.h"
#include "render/render.h"
#include "score/stream_dump.h"
#include "support/score_fixture.h"

namespace {

using namespace score_test;

void CompareWithGolden(const std::string& text, const char* name) {
    const std::string path = GoldenPath(name);
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing reference " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}

TEST_F(ScoreDocument, SampleScoreDumpMatchesItsReference) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"golden.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ClearModel();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    CompareWithGolden(DumpScoreModel(), "sample_score.txt");
}

// The rows of a score shown before (another score's page) leave nothing that
// the read score's first bar relayout could take for its rows.
TEST_F(ScoreDocument, AScoreReadAfterAnotherReadsAsItsReference) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"after.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), true, 0, false, false, 0));
    ClearModel();
    const int32_t earlier[] = {1, 29, 57};
    std::copy(std::begin(earlier), std::end(earlier), g_rowFirstElement);
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    CompareWithGolden(DumpScoreModel(), "sample_score.txt");
}

TEST_F(ScoreDocument, VersionThreeDumpMatchesItsReference) {
    BuildSampleScore();
    const std::u16string path = InFolder(u"golden3.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, 3));
    ClearModel();
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    CompareWithGolden(DumpScoreModel(), "sample_score_v3.txt");
}

}  // namespace
