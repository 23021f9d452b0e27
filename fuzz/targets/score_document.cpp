// Score documents as the program opens them, in the three modes (plain,
// backup, undo state) picked by the first byte.  A document that reads is
// written again in the same mode and read back: the model must be the same.
#include "app/resources/score_strings_interim.h"
#include "fuzz/support/fuzz_target.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/stream_dump.h"

namespace {

int FuzzScoreDocument(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    melvanta_fuzz::ResetProgramState();
    RegisterScoreStringsInterim();
    const int mode = data[0] % 3;  // 0 plain, 1 backup, 2 undo state
    const bool backup = mode == 1;
    const bool undo = mode == 2;
    std::u16string path = melvanta_fuzz::WriteScratchFile("in.opt", data + 1, size - 1);
    if (!ReadScoreFile(path.c_str(), undo, backup)) return 0;
    const std::string first = DumpScoreModel();
    const std::u16string again = melvanta_fuzz::ScratchSystemPath("again.opt");
    if (!WriteScoreFile(again.c_str(), true, 0, backup, undo, 0)) return 0;
    melvanta_fuzz::FuzzCheck(ReadScoreFile(again.c_str(), undo, backup),
                             "a written score document reads");
    melvanta_fuzz::FuzzCheck(DumpScoreModel() == first, "a score document reads back the same");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("score_document", FuzzScoreDocument)
