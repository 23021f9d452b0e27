// Helpers of the NIFF export tests: a score in the model, exported through
// the public entry into the test folder and read back by the dumper.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "export/niff/niff_dump.h"
#include "export/niff/niff_export.h"
#include "platform/testing.h"
#include "reader_fixture.h"
#include "score/doc/score_file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace export_test {

// Prepares the globals for a score, exports it as NIFF and turns the result back into text lines
// that tests can compare. SetUp fills folder_ and host_, which the file helpers depend on: the
// exporter gets its path from the first, with backslashes, while the standard library opens files
// through the second. exportAndDump chains exportTo, bytesOf and DumpNiff, and StaffSymbols
// reduces such a dump to its symbol lines.
class NiffTest : public ReaderTest {
protected:
    void SetUp() override {
        // The base setup runs first, so the sizes assigned below win over anything it puts in the
        // same globals.
        ReaderTest::SetUp();
        RegisterStringTable();
        folder_ = platform::testing::TestFolder();
        host_ = platform::testing::TestFolderHost();
        Text_Copy(g_appDataPath, MAX_PATH, folder_.c_str());
        std::filesystem::create_directories(host_ + "/Orlevant Shared");
        g_staffSpace = 60;
        g_staffLength = 1800;
        g_pageWidth = 2100;
        g_pageHeight = 2970;
    }

    void name(int slot, const std::u16string& staffName) {
        // The size counts the terminator, hence one more than kStaffNameUnits.
        Text_Copy(g_staffNames[slot], kStaffNameUnits + 1, staffName.c_str());
    }

    bool exportTo(const std::string& file) {
        // Widens the name byte by byte, so only ASCII names match the file hostPath looks for.
        return ExportNiff((folder_ + u"\\" + std::u16string(file.begin(), file.end())).c_str());
    }
    std::string hostPath(const std::string& file) const { return host_ + "/" + file; }

    std::vector<uint8_t> bytesOf(const std::string& file) const {
        std::ifstream in(hostPath(file), std::ios::binary);
        // A file that cannot be opened gives an empty vector, not an error.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Exports and dumps; an empty text when either fails.
    std::string exportAndDump(const std::string& file = "score.nif") {
        // EXPECT, because gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(exportTo(file));
        std::string text;
        std::string error;
        EXPECT_TRUE(DumpNiff(bytesOf(file), text, error)) << error;
        return text;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The symbol lines of staff lists, without indentation, in file order;
    // the staff header and its tags are left out.
    static std::vector<std::string> StaffSymbols(const std::string& text) {
        std::vector<std::string> out;
        bool inStaff = false;
        size_t staffIndent = 0;
        for (const std::string& line : Lines(text)) {
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            const std::string bare = line.substr(indent);
            if (bare == "LIST staf") {
                inStaff = true;
                staffIndent = indent;
                continue;
            }
            // A line no deeper than the header ends the list: with "LIST staf" at indent 4, a line
            // at 6 belongs to it and the next one at 4 closes it.
            if (inStaff && indent <= staffIndent) inStaff = false;
            if (!inStaff) continue;
            if (bare.rfind("sthd", 0) == 0) continue;
            if (bare.rfind("tag ", 0) == 0 && out.empty()) continue;
            out.push_back(bare);
        }
        return out;
    }

    std::u16string folder_;
    std::string host_;
};

}  // namespace export_test
