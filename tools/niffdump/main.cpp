// niffdump: prints a NIFF file as text, one line per list, chunk, tag and
// string, after checking every size and pad.  Usage: niffdump file.nif
// Malformed input prints an error and exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "export/niff/niff_dump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: niffdump file.nif\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "niffdump: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        std::fprintf(stderr, "niffdump: cannot read %s\n", argv[1]);
        return 2;
    }
    std::string text;
    std::string error;
    if (!DumpNiff(bytes, text, error)) {
        std::fprintf(stderr, "niffdump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
