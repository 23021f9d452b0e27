#include "doc_fixture.h"

#include "render/render.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"

#include <cstring>

#include "app/resources/strings.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "score/score_session.h"
#include "support/score_fixture.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"
#include "support/source_file.h"

namespace score_test {

std::vector<uint8_t> ReadHostFile(const std::u16string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = _wfopen(path.c_str(), u"rb")) {
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        fclose(f);
    }
    return bytes;
}

void WriteHostFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(path.c_str(), u"wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool FileExists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ModelSnapshot Snapshot() {
    ModelSnapshot s;
    for (int slot = 0; slot < kStreamSlots; ++slot) s.streams.push_back(Stream(slot));
    s.staffCount = g_staffCount;
    s.pageCount = g_pageCount;
    s.currentPage = g_currentPage;
    s.pageWidth = g_pageWidth;
    s.version = g_scoreFormatVersion;
    s.firstName = g_staffNames[1];
    s.path = g_scorePath;
    return s;
}

void ScoreDocument::SetUp() {
    RegisterStringTable();
    folder_ = platform::testing::TestFolder();
    Text_Copy(g_appDataPath, MAX_PATH, folder_.c_str());
    _wmkdir(Shared(u"").c_str());
    ClearModel();
    g_scorePath[0] = 0;
    g_scoreIsSaved = 1;
    g_recentFileCount = 0;
    g_pageStoreCounter = 0;
    for (auto& link : g_pageLinks) link = PageLink{-1, 0, -1};
    // A paint lays the bars out again on request, by the page's element
    // places: no test inherits a request or another score's page layout.
    g_relayoutOnPaint = 0;
    g_alignBars = 0;
    g_pageLayout = PageLayout{};
    for (PageStaffRecord& record : g_pageStaffRecords) record = PageStaffRecord{};
    g_staffRecordCount = 0;
    // The relayout measures in view units: the view as the program starts.
    g_scoreZoom = 1.33;
    g_viewOriginX = g_viewOriginY = 0;
    g_currentRow = g_insertRow = -1;
    // A refresh leaves its measuring request to the view's next paint; the
    // test windows never paint.
    g_measureOnly = 0;
}

void ScoreDocument::TearDown() {
    ClearModel();
}

std::u16string ScoreDocument::Shared(const std::u16string& name) const {
    WCHAR path[MAX_PATH];
    SharedPath(path, name.c_str());
    return path;
}

void ScoreDocument::BuildSampleScore() {
    g_scoreFormatVersion = 5;
    g_staffCount = 3;
    g_pageWidth = 2101;
    g_pageHeight = 2970;
    g_staffSpace = 70;
    g_staffLength = 1800;
    // slot 0: a title (x 200, y 100, "Op") on page 1, a page number text on page 2
    SetStream(0, {0x2F, 0x08, 0x00, 200,  0,    100,  0,    u'O', 0, u'p', 0,   0x88,
                  0xA7, 0x06, 0x00, 0x20, 0x03, 0x10, 0x00, u'2', 0, 0x88, 0x90});
    // slot 1: clef, G major, 3/4, tuplet, chord of two heads, rest, lyric (dx 4,
    // dy 0x88), crescendo, barline, placeholder, coda gap, end of system, page;
    // then percussion clef, hidden key, ending "1.", pedal, voice-3 chord, final
    SetStream(1,
              {0x09, 0x00, 0x1A, 0x1B, 0x05, 0x86, 0x20, 0x00, 0x03, 0x0F, 0x14, 0x10, 0x1C, 0x81,
               0x48, 0x10, 0x54, 0x55, 0x64, 0x0F, 0x04, 0x00, 0x04, 0x88, u'l', 0,    0x97, 0x07,
               0x00, 0x10, 0x80, 0x06, 0x20, 0x00, 0x86, 0x0C, 0x00, 0x03, 0x80, 0x48, 0x80, 0x88,
               0x51, 0x00, 0x82, 0x67, 0x07, 0x00, 0x02, 0x04, 0x01, u'1', 0,    u'.', 0,    0xD6,
               0x08, 0x00, 0x00, 0x00, 0x0C, 0x18, 0x00, 0x00, 0x18, 0x12, 0x38, 0x80, 0x88, 0x90});
    // slot 2: whole-bar rest, multi-bar rest, ornament, end of system, page, ...
    SetStream(2,
              {0x75, 0x00, 0x3D, 0x00, 0xE6, 0x00, 0x01, 0x01, 0x00, 0x80, 0x88, 0x80, 0x88, 0x90});
    for (int slot = 3; slot < kStreamSlots; ++slot) SetStream(slot, {0x80, 0x88, 0x80, 0x88, 0x90});
    Text_Copy(g_staffNames[1], kStaffNameUnits + 1, u"Fl\u00f6te");
    std::u16string longName(kStaffNameUnits, u'x');
    longName[0] = u'\u4e50';
    Text_Copy(g_staffNames[2], kStaffNameUnits + 1, longName.c_str());
    g_staffLineCount[2] = 6;
    g_staffTablature[2] = 1;
    g_staffSmall[1] = 1;
    g_staffReserved[0][1] = 17;
    g_staffReserved[1][1] = 31;
    g_staffReserved[2][1] = 9;
    ASSERT_TRUE(CountScorePages());
    ASSERT_EQ(g_pageCount, 2);
    g_currentPage = 1;
    g_pageLinks[1] = PageLink{3, 300, 0x1234};
    g_pageLinks[2] = PageLink{40, 300, 0x5678};
    g_pageKeys[1] = 0x1234;
    g_pageKeys[2] = 0x5678;
    g_pageDataStamps[1] = 11;
    g_pageDataStamps[2] = 12;
    _wmkdir(Shared(u"TDir0000").c_str());
    _wmkdir(Shared(u"TDir0001").c_str());
    WriteHostFile(Shared(u"TDir0000\\Data0003"), {7, 0, 0, 0, 1, 2, 3});
    WriteHostFile(Shared(u"TDir0001\\Data0028"), {9, 9});
}

std::string GoldenPath(const char* name) {
    std::string here = test_support::SourceFile(__FILE__).string();
    return here.substr(0, here.rfind('/')) + "/golden/" + name;
}

}  // namespace score_test
