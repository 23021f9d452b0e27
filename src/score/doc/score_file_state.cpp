// Owner of the score document's globals (see score_file.h; UI thread only),
// the page index and the names derived from a score's path.
#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

// Pages are numbered from 1 up to kMaxPages inclusive, as in the writer's page loops, so these
// arrays have one entry more than the page count and entry 0 is left out of a score file.
PageLink g_pageLinks[kMaxPages + 1];
int32_t g_pageKeys[kMaxPages + 1];
int32_t g_pageDataStamps[kMaxPages + 1];
int32_t g_pageStoreCounter;

int32_t g_pageWidth;
int32_t g_pageHeight;
int32_t g_printPageWidth;
int32_t g_printPageHeight;
int32_t g_staffSpace;
int32_t g_staffLength;

WCHAR g_scoreNames[kScoreNameBuffers][MAX_PATH];
WCHAR g_scorePath[MAX_PATH];
WCHAR g_scoreTitle[MAX_PATH];

bool PageDataPath(WCHAR* out, int id) {
    WCHAR name[32];
    // A folder covers 32 consecutive ids: id 70 is 0x46 and 70 / 32 is 2, so the name is
    // TDir0002\Data0046. A negative id or a name that does not fit empties out and returns false.
    if (id < 0 || FormatText(name, 32, u"TDir%04x\\Data%04x", id / 32, id) < 0) {
        out[0] = 0;
        return false;
    }
    return SharedPath(out, name);
}

void ScoreTitleFromPath(WCHAR* out, int capacity, const WCHAR* path) {
    Text_Copy(out, capacity, FindLastCharW(path ? path : u"", u'\\'));
    int32_t length = Text_Length(out);
    // The dot is looked for in the last four characters, so an extension of up to three letters is
    // cut and a longer one stays in the title.
    for (int32_t i = length - 1; i >= 0 && i >= length - 4; --i) {
        if (out[i] == u'.') {
            length = i;
            break;
        }
    }
    // Trailing digits and spaces go too, so "Sonata 12" becomes "Sonata"; a name made of digits
    // alone ends up empty.
    while (length > 0 &&
           (out[length - 1] == u' ' || (out[length - 1] >= u'0' && out[length - 1] <= u'9')))
        --length;
    out[length] = 0;
    for (int32_t i = 0; i < length; ++i) {
        switch (out[i]) {
            case u'"':
            case u'\'':
            case u'/':
            case u':':
            case u'\\':
                out[i] = u'_';
                break;
            default:
                break;
        }
    }
}

bool WritePageIndex() {
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, u"!Index")) return false;
    FILE* stream = File_Open(path, FILE_WRITE, false);
    if (!stream) return false;
    uint8_t bytes[13] = {0xFE, 0xFF, 0xFF, 0x0F, 5, 0, 0, 0, 0};
    const uint32_t counter = static_cast<uint32_t>(g_pageStoreCounter);
    // The counter is stored low byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) bytes[9 + i] = static_cast<uint8_t>(counter >> (8 * i));
    const bool written = !File_WriteBlock(stream, bytes, 13);
    // The close comes first in the expression so that the stream is closed even after a failed
    // write; both must succeed for a true result.
    return !File_Close(stream) && written;
}
