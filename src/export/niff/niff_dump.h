// Reads a NIFF file back as text, one line per list, chunk, tag and string,
// for golden comparisons and for checking what the export wrote.  Every
// size and pad byte is checked, the fixed fields of each chunk are split
// from its tags by the file's own chunk length table, and string offsets are
// shown with the string they point at in the string table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of the file's bytes; false with error set for malformed input.
bool DumpNiff(const std::vector<uint8_t>& bytes, std::string& text, std::string& error);
