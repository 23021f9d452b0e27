// Project documents as the program opens them: a document that reads is
// saved again and read back, and the model must be the same.
#include "fuzz/support/fuzz_target.h"
#include "model/globals.h"
#include "model/io/project_dump.h"
#include "model/project.h"
#include "model/tracks.h"

namespace {

int FuzzProjectDocument(const uint8_t* data, size_t size) {
    melvanta_fuzz::ResetProgramState();
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    const std::u16string path = melvanta_fuzz::WriteScratchFile("in.omv", data, size);
    if (ReadProject(path.c_str(), FALSE, FALSE, FALSE) != 0) {
        RemoveAllTracks(FALSE, FALSE);
        return 0;
    }
    const std::string first = DumpProjectModel();
    const std::u16string again = melvanta_fuzz::ScratchSystemPath("again.omv");
    if (WriteProject(again.c_str(), TRUE, FALSE, FALSE)) {
        melvanta_fuzz::FuzzCheck(ReadProject(again.c_str(), FALSE, FALSE, FALSE) == 0,
                                 "a saved project reads");
        melvanta_fuzz::FuzzCheck(DumpProjectModel() == first, "a project reads back the same");
    }
    RemoveAllTracks(FALSE, FALSE);
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("project_document", FuzzProjectDocument)
