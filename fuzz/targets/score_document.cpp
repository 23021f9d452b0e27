// Score documents as the program opens them, in the three modes (plain,
// backup, undo state) picked by the first byte.  A document that reads is
// written again in the same mode and read back: every staff's stream must
// come back byte for byte (slots past the staff count hold only filler), and
// a second write and read must change nothing.
#include <cstdio>
#include <vector>

#include "fuzz/support/fuzz_target.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/stream_dump.h"

namespace {

std::vector<std::vector<uint8_t>> Streams() {
    std::vector<std::vector<uint8_t>> streams(kStreamSlots);
    for (int slot = 0; slot < kStreamSlots; ++slot)
        if (g_staffStreams[slot] && g_staffStreamLengths[slot] > 0)
            streams[slot].assign(g_staffStreams[slot],
                                 g_staffStreams[slot] + g_staffStreamLengths[slot]);
    return streams;
}

// An undo state is read as the undo ring reads it, a document or backup as
// the program opens it.
bool Read(const std::u16string& path, bool undo, bool backup) {
    return undo ? ReadScoreUndoState(path.c_str()) : ReadScoreFile(path.c_str(), false, backup);
}

// Writes the model in the mode and reads it back; false when it cannot be written.
bool WriteAndReadBack(const char* name, bool undo, bool backup) {
    const std::u16string path = melvanta_fuzz::ScratchSystemPath(name);
    if (!WriteScoreFile(path.c_str(), true, 0, backup, undo, 0)) return false;
    melvanta_fuzz::FuzzCheck(Read(path, undo, backup), "a written score document reads");
    return true;
}

int FuzzScoreDocument(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    melvanta_fuzz::ResetProgramState();
    const int mode = data[0] % 3;  // 0 plain, 1 backup, 2 undo state
    const bool undo = mode == 2;
    const bool backup = mode != 0;  // an undo state has the backup header too
    std::u16string path = melvanta_fuzz::WriteScratchFile("in.opt", data + 1, size - 1);
    if (!Read(path, undo, backup)) return 0;
    const auto read = Streams();
    if (!WriteAndReadBack("first.opt", undo, backup)) return 0;
    const auto reread = Streams();
    // Slots past the staff count hold only the reader's filler for each page.
    for (int slot = 0; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        if (read[slot].empty() || reread[slot] == read[slot]) continue;
        std::fprintf(stderr, "slot %d read:\n%s\nread back:\n%s\n", slot,
                     DumpScoreStream(read[slot].data(), int32_t(read[slot].size()), 5).c_str(),
                     DumpScoreStream(reread[slot].data(), int32_t(reread[slot].size()), 5).c_str());
        melvanta_fuzz::FuzzCheck(false, "every stream reads back whole");
    }
    const std::string first = DumpScoreModel();
    if (!WriteAndReadBack("second.opt", undo, backup)) return 0;
    const std::string second = DumpScoreModel();
    if (second != first)
        std::fprintf(stderr, "first reading:\n%s\nsecond reading:\n%s\n", first.c_str(),
                     second.c_str());
    melvanta_fuzz::FuzzCheck(second == first, "a written score document reads back the same");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("score_document", FuzzScoreDocument)
