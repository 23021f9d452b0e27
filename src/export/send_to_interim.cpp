// INTERIM: only the version choice of the send-to; the transfer file, the
// DDE conversation threads and the program launch are missing.
#include "export/send_to.h"
#include "score/model.h"
#include "unicode/utils/filename.h"

uint8_t TransferFileVersion(int target) {
    if (g_scoreFormatVersion < 3) return g_scoreFormatVersion;
    if (target == 1) {
        FindNotationProgram();
        const int32_t version = g_notationProgramVersion;
        if (version >= 3) return static_cast<uint8_t>(version > 5 ? 5 : version);
    }
    return 5;
}
