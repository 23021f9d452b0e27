// A Standard MIDI File as python3-mido (an outside reader) sees it, through
// read_midi.py beside this header.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include "support/source_file.h"

namespace midi_test {

inline std::string MidiDump(const std::string& hostPath) {
    std::filesystem::path script = test_support::SourceFile(__FILE__).parent_path() / "read_midi.py";
    std::string command = "/usr/bin/python3 '" + script.string() + "' '" + hostPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return "";
    std::string text;
    std::array<char, 512> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), got);
    EXPECT_EQ(pclose(pipe), 0) << text;
    return text;
}

// One track of a dump, without its "track n" line.
inline std::string DumpTrack(const std::string& dump, int index) {
    std::string head = "track " + std::to_string(index) + "\n";
    size_t at = dump.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    size_t end = dump.find("track ", at);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace midi_test
