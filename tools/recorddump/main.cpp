// recorddump: prints the contour or note records of a file as text, one line
// per field, for golden comparisons.
// Usage: recorddump [--notes | --contours] [--version N] [--format W] [--undo]
//                   [--with-id] file
// The file holds records one after the other, as the model writes them
// (notes: note records of the given project version; contours: contour
// records, with ids when --with-id).  Reading stops at the end of the file or
// at the first record that cannot be read (exit status 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "model/contour.h"
#include "model/io/contour_io.h"
#include "model/io/note_io.h"
#include "model/io/record_dump.h"
#include "model/tracks.h"
#include "unicode/utils/filename.h"

int main(int argc, char** argv) {
    CreateTrackPartMutexes();
    SetStartFolderToProgramFolder();
    bool notes = true;
    bool undo = false;
    bool withId = false;
    long version = kNewestProjectVersion;
    unsigned long format = kContourFormat;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--notes") == 0) {
            notes = true;
        } else if (std::strcmp(arg, "--contours") == 0) {
            notes = false;
        } else if (std::strcmp(arg, "--undo") == 0) {
            undo = true;
        } else if (std::strcmp(arg, "--with-id") == 0) {
            withId = true;
        } else if (std::strcmp(arg, "--version") == 0 && i + 1 < argc) {
            version = std::strtol(argv[++i], nullptr, 0);
        } else if (std::strcmp(arg, "--format") == 0 && i + 1 < argc) {
            format = std::strtoul(argv[++i], nullptr, 0);
        } else {
            file = arg;
        }
    }
    if (!file || version < kOldestProjectVersion || version > kNewestProjectVersion) {
        std::fprintf(stderr,
                     "usage: recorddump [--notes | --contours] [--version 40..66] [--format W] "
                     "[--undo] [--with-id] file\n");
        return 2;
    }
    FILE* stream = std::fopen(file, "rb");
    if (!stream) {
        std::perror(file);
        return 1;
    }
    RegisterStringTable();
    RecordReader in(stream);
    int status = 0;
    for (int record = 0; in.left() > 0; ++record) {
        const std::string prefix = "record " + std::to_string(record) + " ";
        if (notes) {
            NoteRecord note{};
            if (!ReadNoteRecord(in, &note, static_cast<int32_t>(version), undo,
                                static_cast<uint32_t>(format))) {
                status = 1;
                break;
            }
            std::fputs(DumpNoteRecord(note, prefix).c_str(), stdout);
            FreeChordEntryContours(&note, -1);
            FreeNotationParts(note.rhythmParts, note.rhythmPartCount);
            FreeNotationParts(note.notationParts, note.notationPartCount);
        } else {
            NoteContour* contour = NewContourRecord();
            if (!contour || !ReadContour(in, contour, static_cast<int32_t>(version),
                                         static_cast<uint32_t>(format), withId)) {
                FreeContour(contour);
                status = 1;
                break;
            }
            std::fputs(DumpContour(contour->firstFrame == -1 ? nullptr : contour, prefix).c_str(),
                       stdout);
            FreeContour(contour);
        }
    }
    std::fclose(stream);
    if (status) std::fprintf(stderr, "recorddump: %s: a record could not be read\n", file);
    return status;
}
