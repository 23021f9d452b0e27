// Helpers of the MusicXML export tests: a score in the model, the document
// written in memory or to a file, and the outside checks every written file
// goes through (the MusicXML 2.0 schema with xmllint, MuseScore 3's import).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "export/musicxml/musicxml_export.h"
#include "platform/testing.h"
#include "reader_fixture.h"
#include "score/doc/score_file.h"
#include "support/source_file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace export_test {

inline std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command, giving its exit status and what it printed (both streams).
inline int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    return pclose(pipe);
}

inline std::string SchemaPath() {
    return (test_support::SourceFile(__FILE__).parent_path() / "musicxml-2.0" / "musicxml.xsd")
        .string();
}

// The text of the part with id P<part>, empty when there is none.
inline std::string Part(const std::string& xml, int part) {
    const std::string tag = "<part id=\"P" + std::to_string(part) + "\">";
    const size_t start = xml.find(tag);
    return start == std::string::npos ? "" : xml.substr(start, xml.find("</part>", start) - start);
}

// The text of measure `number` of a part, empty when there is none.
inline std::string Measure(const std::string& part, int number) {
    const std::string tag = "<measure number=\"" + std::to_string(number) + "\">";
    const size_t start = part.find(tag);
    return start == std::string::npos ? ""
                                      : part.substr(start, part.find("</measure>", start) - start);
}

inline std::string CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return std::to_string(count);
}

// Measures of each part, in part order.
inline std::vector<int> MeasuresPerPart(const std::string& xml, const std::string& partTag,
                                        const std::string& measureTag) {
    std::vector<int> counts;
    size_t at = xml.find(partTag);
    while (at != std::string::npos) {
        const size_t next = xml.find(partTag, at + 1);
        const std::string part =
            xml.substr(at, next == std::string::npos ? std::string::npos : next - at);
        counts.push_back(std::stoi(CountOf(part, measureTag)));
        at = next;
    }
    return counts;
}

// Per staff of a MusicXML file (the staves of each part in order): its
// measures and its notes (pitched or unpitched heads; a note of a part of
// several staves counts on the staff it names).
struct StaffCounts {
    std::vector<int> measures;
    std::vector<int> notes;
};

inline StaffCounts CountPerStaff(const std::string& xml) {
    StaffCounts counts;
    const std::string tag = "<part id=";
    for (size_t at = xml.find(tag); at != std::string::npos;) {
        const size_t next = xml.find(tag, at + 1);
        const std::string part =
            xml.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next;
        int staves = 1;
        if (const size_t s = part.find("<staves>"); s != std::string::npos)
            staves = std::stoi(part.substr(s + 8));
        std::vector<int> notes(static_cast<size_t>(staves), 0);
        for (size_t n = part.find("<note"); n != std::string::npos; n = part.find("<note", n + 1)) {
            const size_t end = part.find("</note>", n);
            const std::string note = part.substr(n, end - n);
            if (note.find("<pitch>") == std::string::npos &&
                note.find("<unpitched>") == std::string::npos)
                continue;
            int staff = 1;
            if (const size_t s = note.find("<staff>"); s != std::string::npos)
                staff = std::stoi(note.substr(s + 7));
            if (staff >= 1 && staff <= staves) ++notes[static_cast<size_t>(staff - 1)];
        }
        const int measures = std::stoi(CountOf(part, "<measure "));
        for (int staff = 0; staff < staves; ++staff) {
            counts.measures.push_back(measures);
            counts.notes.push_back(notes[static_cast<size_t>(staff)]);
        }
    }
    return counts;
}

// MuseScore 3 runs under `timeout` only against a hang: its start-up alone
// can take many seconds on a busy machine.

// The lyrics MuseScore 3 finds in a file (-1 when it cannot read it).
inline int LyricsMuseScoreReads(const std::string& folder, const std::string& path) {
    const std::string out = folder + "/lyrics-back.mscx";
    const std::string home = folder + "/home";
    std::filesystem::create_directories(home);
    std::string output;
    if (RunCommand("HOME='" + home + "' QT_QPA_PLATFORM=offscreen timeout 600 mscore3 -o '" + out +
                       "' '" + path + "'",
                   output) != 0) {
        return -1;
    }
    return std::stoi(CountOf(ReadHost(out), "<Lyrics>"));
}

class MusicXmlTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        RegisterStringTable();
        folder_ = platform::testing::TestFolder();
        host_ = platform::testing::TestFolderHost();
        Text_Copy(g_appDataPath, MAX_PATH, folder_.c_str());
        std::filesystem::create_directories(host_ + "/Orlevant Shared");
        g_staffSpace = 70;
        g_pageWidth = 2100;
        g_pageHeight = 2970;
    }

    void name(int slot, const std::u16string& staffName) {
        Text_Copy(g_staffNames[slot], kStaffNameUnits + 1, staffName.c_str());
    }

    // The whole document written in memory; checked against the schema.
    std::string document() {
        CGYReaderIndexer index;
        index.indexPass();
        index.pageStarts();
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        {
            XmlWriter writer(stream);
            WriteMusicXmlDocument(writer, index);
        }
        fclose(stream);
        std::string xml(buffer, size);
        free(buffer);
        const std::string path = host_ + "/document-" + std::to_string(++documents_) + ".xml";
        std::ofstream(path, std::ios::binary) << xml;
        expectValid(path);
        return xml;
    }

    // Exports through the public entry to file (in the test folder).
    bool exportTo(const std::string& file) {
        return ExportMusicXml((folder_ + u"\\" + std::u16string(file.begin(), file.end())).c_str());
    }
    std::string hostPath(const std::string& file) const { return host_ + "/" + file; }

    void expectValid(const std::string& path) {
        std::string output;
        const int status = RunCommand(
            "xmllint --nonet --noout --schema '" + SchemaPath() + "' '" + path + "'", output);
        EXPECT_EQ(status, 0) << output;
    }

    // MuseScore 3 reads the file without an import error, and finds the same
    // measures per staff as the file has.
    void expectMuseScoreReads(const std::string& path) {
        const std::string out = host_ + "/read-back.mscx";
        const std::string home = host_ + "/home";
        std::filesystem::create_directories(home);
        std::string output;
        const int status =
            RunCommand("HOME='" + home + "' QT_QPA_PLATFORM=offscreen timeout 600 mscore3 -o '" +
                           out + "' '" + path + "'",
                       output);
        ASSERT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("Error"), std::string::npos) << output;
        const StaffCounts our = CountPerStaff(ReadHost(path));
        const std::vector<int>& ours = our.measures;
        // A part's staff is listed once without measures, then with them.
        // MuseScore adds one display measure per multi-bar rest before the
        // bars it stands for.
        std::vector<int> theirs;
        const std::vector<int> shown = MeasuresPerPart(ReadHost(out), "<Staff id=", "<Measure");
        const std::vector<int> restDisplays =
            MeasuresPerPart(ReadHost(out), "<Staff id=", "<multiMeasureRest>");
        for (size_t staff = 0; staff < shown.size(); ++staff) {
            if (shown[staff] > 0) theirs.push_back(shown[staff] - restDisplays[staff]);
        }
        EXPECT_EQ(ours, theirs);
        // And the same notes (heads) per staff.
        const std::vector<int>& ourNotes = our.notes;
        std::vector<int> theirNotes;
        const std::vector<int> staffMeasures =
            MeasuresPerPart(ReadHost(out), "<Staff id=", "<Measure");
        const std::vector<int> staffNotes = MeasuresPerPart(ReadHost(out), "<Staff id=", "<Note>");
        for (size_t staff = 0; staff < staffMeasures.size(); ++staff) {
            if (staffMeasures[staff] > 0) theirNotes.push_back(staffNotes[staff]);
        }
        EXPECT_EQ(ourNotes, theirNotes);
    }

    std::u16string folder_;
    std::string host_;
    int documents_ = 0;
};

}  // namespace export_test
