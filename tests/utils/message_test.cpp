/*
 * Checks the message boxes the program shows: their text, caption, flags, owner and answer codes,
 * and which file errors open one. Boxes are not answered by a person: a test queues answers with
 * AnswerMessageBox where it needs them, runs the call, and then reads the recorded boxes through
 * MessageBoxes(). The string table is registered first because messages shown by id take their
 * text from it. The file tests separate the layer that fills the shared error block from the
 * option that shows a box.
 */
#include "unicode/utils/message.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/file.h"
#include "unicode/utils/osapi.h"
#include "utils/utils_fixtures.h"

namespace {

using platform::testing::MessageBoxes;

class Boxes : public ::testing::Test {
protected:
    void SetUp() override { RegisterStringTable(); }
};

TEST_F(Boxes, ErrorBoxWithItsCaption) {
    ShowError(u"Something failed");
    ASSERT_EQ(1u, MessageBoxes().size());
    const auto box = MessageBoxes()[0];
    EXPECT_EQ(u"Something failed", box.text);
    EXPECT_EQ(u"Message from Orlevant Melvanta", box.caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR | MB_OK), box.flags);
    EXPECT_EQ(g_hwndFrame, box.owner);
}

TEST_F(Boxes, MessageIdIsFormattedWithItsArguments) {
    ShowMessageId(25021, 7);
    ASSERT_EQ(1u, MessageBoxes().size());
    const auto box = MessageBoxes()[0];
    // The 7 replaces the "%d" of the stored string, so the finished text must hold the number and
    // no leftover placeholder.
    EXPECT_NE(std::u16string::npos, box.text.find(u"more than 7Mb free space"));
    EXPECT_EQ(std::u16string::npos, box.text.find(u"%d"));
    EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION | MB_OK), box.flags);
    EXPECT_EQ(u"Message from Orlevant Melvanta", box.caption);
}

// An id without a string still shows a box, with empty text, instead of being dropped.
TEST_F(Boxes, MissingStringShowsAnEmptyBoxWithTheCaption) {
    ShowMessageId(59999);
    ASSERT_EQ(1u, MessageBoxes().size());
    EXPECT_EQ(u"", MessageBoxes()[0].text);
    EXPECT_EQ(u"Message from Orlevant Melvanta", MessageBoxes()[0].caption);
}

TEST_F(Boxes, YesNoAnswersOneAndTwo) {
    // The answers are used in the order they were queued: the first question gets Yes, which
    // returns 1, and the second gets No, which returns 2.
    platform::testing::AnswerMessageBox(IDYES);
    platform::testing::AnswerMessageBox(IDNO);
    EXPECT_EQ(1, AskYesNo(u"Recover the backup?"));
    EXPECT_EQ(2, AskYesNo(u"Recover the backup?"));
    ASSERT_EQ(2u, MessageBoxes().size());
    EXPECT_EQ(static_cast<UINT>(MB_ICONQUESTION | MB_YESNO), MessageBoxes()[0].flags);
}

TEST_F(Boxes, EveryBoxEndsAPendingOrActiveDragAndReleasesTheCapture) {
    HWND window = utils_test::CreateTestWindow();
    ASSERT_NE(nullptr, window);
    // Drag state and capture are set again on each pass, because the box before has cleared them.
    // The three kinds are the error box, the message by id and the question.
    for (int kind = 0; kind < 3; ++kind) {
        SetCapture(window);
        g_dragPending = 1;
        g_dragActive = 1;
        platform::testing::AnswerMessageBox(IDYES);
        if (kind == 0) ShowError(u"x");
        if (kind == 1) ShowMessageId(25012);
        if (kind == 2) AskYesNo(u"y");
        EXPECT_EQ(0, g_dragPending.load()) << kind;
        EXPECT_EQ(0, g_dragActive.load()) << kind;
        EXPECT_EQ(nullptr, GetCapture()) << kind;
    }
    DestroyWindow(window);
}

TEST_F(Boxes, ScriptedBoxFromAWorkerThread) {
    platform::testing::AnswerMessageBox(IDNO, u"Stop the analysis?");
    int answer = 0;
    DWORD workerThread = 0;
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        answer = AskYesNo(u"Stop the analysis?");
    });
    // The join comes before the checks, so both variables written by the worker are complete and
    // may be read without a lock.
    worker.join();
    EXPECT_EQ(2, answer);
    ASSERT_EQ(1u, MessageBoxes().size());
    // The box is recorded under the worker's thread id, so AskYesNo runs it on the calling thread
    // and does not pass it to another one.
    EXPECT_EQ(workerThread, MessageBoxes()[0].thread);
    EXPECT_TRUE(MessageBoxes()[0].scripted);
}

TEST_F(Boxes, FileOpenFailureShowsCannotOpenAndThePath) {
    const std::u16string path = platform::testing::TestFolder() + u"\\missing.omv";
    EXPECT_EQ(nullptr, File_Open(path.c_str(), FILE_READ, true));
    // A different mode value fails with the same message as FILE_READ.
    EXPECT_EQ(nullptr, File_Open(path.c_str(), 0x20, true));
    ASSERT_EQ(2u, MessageBoxes().size());
    // The user reads the host's own path.
    const std::string host = platform::testing::TestFolderHost() + "/missing.omv";
    const std::u16string shown(host.begin(), host.end());
    EXPECT_EQ(u"Cannot open " + shown, MessageBoxes()[0].text);
    EXPECT_EQ(u"Cannot open " + shown, MessageBoxes()[1].text);
    // With false as the last argument the failure is silent: the result is still null, but the
    // count of boxes stays at two.
    EXPECT_EQ(nullptr, File_Open(path.c_str(), FILE_READ, false));
    EXPECT_EQ(2u, MessageBoxes().size());
}

TEST_F(Boxes, ErrorBlockTextsAfterEachFailingFileCall) {
    const std::u16string folder = platform::testing::TestFolder();
    const std::u16string missing = folder + u"\\missing.bin";
    uint8_t memory[4];
    struct Case {
        const char* name;
        std::function<ErrorBlock*()> call;
        const char16_t* text;
    };
    const Case cases[] = {
        {"delete", [&] { return File_Delete(missing.c_str()); }, u"File could not be deleted"},
        {"load", [&] { return File_Load(missing.c_str(), memory, 4); },
         u"File could not be opened"},
        {"seek",
         [&] {
             FILE* stream = File_Open((folder + u"\\seek.bin").c_str(), FILE_WRITE, false);
             // The stream is closed before the result is returned. The pointer stays valid because
             // it refers to the global error block, not to anything owned by the stream.
             ErrorBlock* result = File_Seek(stream, -5);
             File_Close(stream);
             return result;
         },
         u"File could not be seeked"},
    };
    for (const auto& item : cases) {
        // Filling the buffer with question marks removes the text of the case before, so a call
        // that writes no message or no terminator fails the comparison.
        std::fill(std::begin(g_errorBlock.message), std::end(g_errorBlock.message), u'?');
        ErrorBlock* result = item.call();
        ASSERT_EQ(&g_errorBlock, result) << item.name;
        // The number is 0 in all three failures, so it is the text that tells them apart.
        EXPECT_EQ(0, result->number) << item.name;
        EXPECT_EQ(std::u16string(item.text), std::u16string(result->message)) << item.name;
    }
    EXPECT_TRUE(MessageBoxes().empty());  // the file layer shows no box itself
}

// The answer is 0 on both calls, but the notice appears on the first alone. It has no owner
// window, which is why its flags hold MB_TASKMODAL: that blocks the thread's top-level windows
// without one.
TEST_F(Boxes, Win9XOverrideShowsItsNoticeOnce) {
    utils_test::SetDiagnosticsVersion(u"Win9X");
    EXPECT_EQ(0, OS_UseWideApi());
    EXPECT_EQ(0, OS_UseWideApi());
    ASSERT_EQ(1u, MessageBoxes().size());
    EXPECT_EQ(u"Running as a Windows 95 (Win9x) Application", MessageBoxes()[0].text);
    EXPECT_EQ(u"Message", MessageBoxes()[0].caption);
    EXPECT_EQ(nullptr, MessageBoxes()[0].owner);
    EXPECT_EQ(static_cast<UINT>(MB_TASKMODAL | MB_ICONINFORMATION), MessageBoxes()[0].flags);
}

}  // namespace
