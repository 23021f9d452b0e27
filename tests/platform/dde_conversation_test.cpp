// DDE conversations between a server on the test's thread (as the program's
// user-interface thread) and clients on other threads, over both backends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/dde_peer.h"

namespace {

using testsupport::DdeBackend;
using testsupport::DdeTestClient;
using testsupport::VstBlock;

// Runs DDE conversations end to end, once per backend, with the server on the test's own thread
// and clients on that thread or another. ServerCallback appends what it receives to g_log, and the
// tests compare that log with what the client sent and got back. A client on another thread is
// answered while the test's thread pumps, which RunClient or a direct DdePumpUntil does. SetUp has
// to choose the backend before an instance is opened, and StartServer has to run before a client
// counts on "Melvanta" being served.
constexpr DWORD kServerFlags =
    CBF_FAIL_SELFCONNECTIONS | CBF_FAIL_ADVISES | CBF_FAIL_REQUESTS | CBF_SKIP_ALLNOTIFICATIONS;

// What the server's callback saw; only the test's thread touches it.
struct ServerLog {
    // Zero means no server is running; TearDown then skips the uninitialize, and DdeInitializeW
    // needs the zero to open a new instance.
    DWORD instance = 0;
    // Gets an entry for each callback, whatever its type, so it shows the order of events. The
    // data, formats and items lists grow together, for pokes and executes only, so one index fits
    // all three.
    std::vector<UINT> types;
    std::vector<std::thread::id> threads;
    std::vector<std::string> topics;
    std::vector<std::vector<uint8_t>> data;
    std::vector<UINT> formats;
    std::vector<std::string> items;
};
ServerLog g_log;

// Reads a string handle back as ANSI text. A null handle gives an empty string, so a transaction
// without an item logs "".
std::string Query(HSZ string) {
    char text[512] = {};
    if (string) DdeQueryStringA(g_log.instance, string, text, sizeof text, CP_WINANSI);
    return text;
}

// Answers like the program's server: topics "System" and "Activate"
// (case-sensitive); pokes of plug-in blocks; executes that start with "[open(".
HDDEDATA CALLBACK ServerCallback(UINT type, UINT format, HCONV, HSZ topic, HSZ item, HDDEDATA data,
                                 ULONG_PTR, ULONG_PTR) {
    g_log.types.push_back(type);
    g_log.threads.push_back(std::this_thread::get_id());
    if (type == XTYP_CONNECT) {
        // The topic is logged before the decision, so a refused topic shows up in the log as well.
        const std::string name = Query(topic);
        g_log.topics.push_back(name);
        // Nonzero accepts the conversation and 0 refuses it; "system" gives 0 because the
        // comparison is exact.
        return reinterpret_cast<HDDEDATA>(name == "System" || name == "Activate" ? 1 : 0);
    }
    // Reached only when the server was started without CBF_FAIL_REQUESTS.
    if (type == XTYP_REQUEST) {
        const std::string answer = "answer:" + Query(item);
        // The data handle holds a copy, so the local string may go away on return. The extra byte
        // carries the NUL: "answer:Status" has 13 characters and travels as 14 bytes.
        return DdeCreateDataHandle(g_log.instance,
                                   reinterpret_cast<LPBYTE>(const_cast<char*>(answer.c_str())),
                                   static_cast<DWORD>(answer.size() + 1), 0, item, format, 0);
    }
    // Connect confirmations and disconnects end here: they are in the types list but carry no data
    // to log.
    if (type != XTYP_POKE && type != XTYP_EXECUTE) return nullptr;
    DWORD size = 0;
    LPBYTE bytes = DdeAccessData(data, &size);
    // Copied before DdeUnaccessData, because the pointer may not be used after that call.
    std::vector<uint8_t> copy(bytes, bytes + size);
    DdeUnaccessData(data);
    g_log.data.push_back(copy);
    g_log.formats.push_back(format);
    g_log.items.push_back(Query(item));
    // A plug-in block starts with "Vst" in UTF-16, low byte first, so the letters sit at bytes 0,
    // 2 and 4. The size is tested first so that a short block is never indexed.
    if (type == XTYP_POKE)
        return reinterpret_cast<HDDEDATA>(
            size >= 68 && copy[0] == 'V' && copy[2] == 's' && copy[4] == 't' ? DDE_FACK : 0);
    // An execute that starts otherwise, such as "[print(", answers DDE_FNOTPROCESSED, which the
    // client reads as DMLERR_NOTPROCESSED.
    return reinterpret_cast<HDDEDATA>(
        std::strncmp(reinterpret_cast<const char*>(copy.data()), "[open(", 6) == 0
            ? DDE_FACK
            : DDE_FNOTPROCESSED);
}

// Execute text travels with its terminating NUL, so the expected bytes are one longer than the
// text.
std::vector<uint8_t> Bytes(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

class DdeConversationTest : public ::testing::TestWithParam<DdeBackend> {
protected:
    void SetUp() override {
        // The log is global and outlives a test, so each test has to start from an empty one.
        g_log = ServerLog();
        if (GetParam() == DdeBackend::Sockets) {
            // An array and not a pointer to a literal, because mkdtemp writes the final name over
            // the X characters.
            char folder[] = "/tmp/melvanta-dde-test-XXXXXX";
            ASSERT_NE(mkdtemp(folder), nullptr);
            folder_ = folder;
            platform::testing::DdeUseSockets(folder_ + "/dde");
        }
    }
    // The server goes first, since its socket lies in the folder that is removed next. A test that
    // closes the server itself must set the instance back to 0.
    void TearDown() override {
        if (g_log.instance) DdeUninitialize(g_log.instance);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // A failed ASSERT here leaves only this helper, not the test that called it.
    void StartServer(DWORD flags = kServerFlags, const char* service = "Melvanta") {
        ASSERT_EQ(DdeInitializeW(&g_log.instance, ServerCallback, flags, 0), DMLERR_NO_ERROR);
        HSZ name = DdeCreateStringHandleA(g_log.instance, service, CP_WINANSI);
        ASSERT_NE(DdeNameService(g_log.instance, name, nullptr, DNS_REGISTER), nullptr);
        // The registration does not depend on this reference: clients still find the service after
        // it is freed.
        DdeFreeStringHandle(g_log.instance, name);
    }

    // Runs `client` on a thread of its own while this thread serves the server.
    void RunClient(const std::function<void()>& client) {
        // Atomic because the client's thread writes it while this thread polls it from the pump.
        std::atomic<bool> done{false};
        std::thread thread([&] {
            client();
            done = true;
        });
        const bool finished =
            platform::testing::DdePumpUntil([&] { return done.load(); }, test_wait::kHangGuardMs);
        // Joined before the assertion can return: the lambda refers to locals of this function,
        // and destroying a joinable std::thread ends the process.
        thread.join();
        ASSERT_TRUE(finished);
    }

    // Stays empty for the loopback backend, which tells TearDown that there is nothing to remove.
    std::string folder_;
};

TEST_P(DdeConversationTest, ExecuteRoundTripRunsTheCallbackOnTheServersThread) {
    StartServer();
    const std::string command = "[open(\"Z:\\home\\u\\Transfer.opt\")]";
    // Each flag starts with the value the test does not want. An ASSERT that fails in the lambda
    // leaves only the lambda, and the checks below then fail too.
    bool sent = false, refused = true;
    UINT refusedError = 0;
    RunClient([&] {
        DdeTestClient client;
        ASSERT_TRUE(client.Connect("melvanta", "System"));  // service names ignore case
        sent = client.Execute(command);
        refused = client.Execute("[print(\"x\")]");
        refusedError = client.LastError();
    });
    EXPECT_TRUE(sent);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refusedError, static_cast<UINT>(DMLERR_NOTPROCESSED));
    // The refused execute also reached the callback, so both are logged; the single topic shows
    // that they shared one conversation.
    ASSERT_EQ(g_log.data.size(), 2u);
    EXPECT_EQ(g_log.data[0], Bytes(command));
    EXPECT_EQ(g_log.topics, std::vector<std::string>{"System"});
    for (auto thread : g_log.threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_P(DdeConversationTest, PokeRoundTripCarriesThePluginBlockUnchanged) {
    StartServer();
    std::vector<uint8_t> payload(532);
    // Multiples of 7 modulo 256 repeat only after 256 bytes (byte 37 is 259 - 256 = 3), so shifted
    // or swapped bytes would show up in the comparison.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    const auto block = VstBlock(u"VstAudioDataWritten", true, payload);
    bool accepted = false, notCommand = true;
    RunClient([&] {
        DdeTestClient client;
        ASSERT_TRUE(client.Connect("Melvanta", "Activate"));
        accepted = client.Poke(block);
        // 70 bytes pass the server's length test of 68, so it is the missing "Vst" that gets this
        // poke refused.
        notCommand = client.Poke(std::vector<uint8_t>(70, 'x'));
    });
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(notCommand);
    ASSERT_EQ(g_log.data.size(), 2u);
    EXPECT_EQ(g_log.data[0], block);
    EXPECT_EQ(g_log.formats[0], static_cast<UINT>(CF_TEXT));
    EXPECT_EQ(g_log.items[0], "Vst");
}

TEST_P(DdeConversationTest, ConnectAnswersByServiceAndTopic) {
    StartServer();
    struct Case {
        const char* service;
        const char* topic;
        bool connects;
    };
    // The refusals have two sources: for "system" and "Other" the callback returns 0, while no
    // server here registers "Derevuva". The client sees the same error for both.
    const Case cases[] = {{"Melvanta", "System", true},
                          {"MELVANTA", "Activate", true},
                          {"Melvanta", "system", false},  // the server compares topics exactly
                          {"Melvanta", "Other", false},
                          {"Derevuva", "System", false}};
    for (const Case& c : cases) {
        bool connected = false;
        UINT error = 0;
        RunClient([&] {
            DdeTestClient client;
            connected = client.Connect(c.service, c.topic);
            error = client.LastError();
        });
        EXPECT_EQ(connected, c.connects) << c.service << "/" << c.topic;
        if (!c.connects) {
            EXPECT_EQ(error, static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED)) << c.topic;
        }
    }
}

TEST_P(DdeConversationTest, ZeroTimeoutExecuteReachesTheServerBeforeTheDisconnect) {
    StartServer(CBF_FAIL_SELFCONNECTIONS);  // with notifications, to see their order
    const std::string command = "[open(\"Z:\\a.opt\")]";
    UINT error = 0;
    // RunClient would stop pumping once the client is done. With time-out 0 that can be before the
    // server has handled anything, so this test pumps until the disconnect arrives.
    std::thread client([&] {
        DdeTestClient peer;
        // The server thread is not serving yet: the connect must wait for it.
        if (!peer.Connect("Melvanta", "System")) return;
        // Time-out 0 returns null at once with DMLERR_EXECACKTIMEOUT, although the execute has
        // been sent and will be served.
        EXPECT_EQ(peer.Transact(Bytes(command), XTYP_EXECUTE, CF_TEXT, 0), nullptr);
        error = peer.LastError();
        peer.Disconnect();
    });
    ASSERT_TRUE(platform::testing::DdePumpUntil(
        [&] { return !g_log.types.empty() && g_log.types.back() == XTYP_DISCONNECT; },
        test_wait::kHangGuardMs));
    // The join also makes it valid to read error, which is a plain variable written by the
    // client's thread.
    client.join();
    EXPECT_EQ(error, static_cast<UINT>(DMLERR_EXECACKTIMEOUT));
    // The disconnect must not overtake the execute, or a client that sends and leaves at once
    // would lose its command.
    const std::vector<UINT> expected = {XTYP_CONNECT, XTYP_CONNECT_CONFIRM, XTYP_EXECUTE,
                                        XTYP_DISCONNECT};
    EXPECT_EQ(g_log.types, expected);
    ASSERT_EQ(g_log.data.size(), 1u);
    EXPECT_EQ(g_log.data[0], Bytes(command));
}

TEST_P(DdeConversationTest, LateAnswerAfterATimeoutIsNotTakenForTheNextOne) {
    StartServer();
    // Keeps the two threads in step: 1 is connected, 2 lets the first execute start, 3 says it has
    // timed out, 4 says the second has its answer. 99 reports a failed connect.
    std::atomic<int> step{0};
    bool first = true, second = false;
    UINT firstError = 0;
    std::thread client([&] {
        DdeTestClient peer;
        if (!peer.Connect("Melvanta", "System")) {
            step = 99;
            return;
        }
        step = 1;
        while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The test's thread only sleeps until step 3 and does not pump, so the 30 ms run out
        // without an answer.
        first = peer.Execute("[open(\"first\")]", 30);  // the server's thread is busy
        firstError = peer.LastError();
        step = 3;
        // Not processed: must not see the late FACK.
        second = peer.Execute("[print(\"second\")]", test_wait::kHangGuardMs);
        step = 4;
    });
    // Waits for 1 or more, so that the 99 of a failed connect ends the pump as well; the next line
    // then tells the two apart.
    ASSERT_TRUE(
        platform::testing::DdePumpUntil([&] { return step >= 1; }, test_wait::kHangGuardMs));
    ASSERT_EQ(step, 1);
    step = 2;
    while (step != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This pump serves both executes. The first one's late DDE_FACK comes before the second one's
    // refusal, so a client that took the next reply for its own would report success for the
    // second.
    ASSERT_TRUE(
        platform::testing::DdePumpUntil([&] { return step == 4; }, test_wait::kHangGuardMs));
    client.join();
    EXPECT_FALSE(first);
    EXPECT_EQ(firstError, static_cast<UINT>(DMLERR_EXECACKTIMEOUT));
    EXPECT_FALSE(second);
    EXPECT_EQ(g_log.data.size(), 2u);  // the late one was still served
}

TEST_P(DdeConversationTest, SelfConnectionIsRefusedButAnotherInstanceOnTheSameThreadIsServed) {
    StartServer();
    HSZ service = DdeCreateStringHandleA(g_log.instance, "Melvanta", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(g_log.instance, "System", CP_WINANSI);
    // CBF_FAIL_SELFCONNECTIONS goes by the instance, not by the thread, which is why the client
    // below gets through.
    EXPECT_EQ(DdeConnect(g_log.instance, service, topic, nullptr), nullptr);
    EXPECT_EQ(g_log.types, std::vector<UINT>{});  // refused before the callback
    DdeTestClient sameThread;
    ASSERT_TRUE(sameThread.Connect("Melvanta", "System"));
    // Nothing pumps here, so the waiting client call itself has to let the server on this same
    // thread answer.
    EXPECT_TRUE(sameThread.Execute("[open(\"Z:\\b.opt\")]"));
    EXPECT_EQ(g_log.data.size(), 1u);
}

TEST_P(DdeConversationTest, RequestAnswersOnlyWhenTheServerTakesRequests) {
    // The braces give both elements the type DWORD, which the loop's list needs. The second pass
    // adds CBF_FAIL_REQUESTS.
    for (DWORD flags : {DWORD{CBF_SKIP_ALLNOTIFICATIONS}, DWORD{kServerFlags}}) {
        StartServer(flags);
        DdeTestClient client;
        ASSERT_TRUE(client.Connect("Melvanta", "System"));
        DWORD answer = 0;
        HDDEDATA data =
            client.Transact({}, XTYP_REQUEST, CF_TEXT, test_wait::kHangGuardMs, "Status", &answer);
        if (flags & CBF_FAIL_REQUESTS) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(client.LastError(), static_cast<UINT>(DMLERR_NOTPROCESSED));
        } else {
            ASSERT_NE(data, nullptr);
            char text[32] = {};
            DdeGetData(data, reinterpret_cast<LPBYTE>(text), sizeof text, 0);
            EXPECT_STREQ(text, "answer:Status");
            // The handle returned for a request belongs to the client, which has to free it.
            EXPECT_TRUE(DdeFreeDataHandle(data));
        }
        client.Disconnect();
        DdeUninitialize(g_log.instance);
        // Sets the instance back to 0, so that the next StartServer opens a new one and TearDown
        // does not close this one twice.
        g_log = ServerLog();
    }
}

TEST_P(DdeConversationTest, DataHandleSentByTheClientIsConsumedUnlessAppOwned) {
    StartServer();
    DdeTestClient client;
    ASSERT_TRUE(client.Connect("Melvanta", "System"));
    char text[] = "[open(\"Z:\\c.opt\")]";
    for (UINT commands : {0u, static_cast<UINT>(HDATA_APPOWNED)}) {
        HDDEDATA data = DdeCreateDataHandle(client.instance(), reinterpret_cast<LPBYTE>(text),
                                            sizeof text, 0, nullptr, CF_TEXT, commands);
        // A size of -1 says that the first argument is a data handle and not a pointer to bytes.
        EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(data), static_cast<DWORD>(-1),
                                       client.conversation(), nullptr, 0, XTYP_EXECUTE,
                                       test_wait::kHangGuardMs, nullptr),
                  nullptr);
        // The transaction frees an ordinary handle, so freeing it again fails. With HDATA_APPOWNED
        // the handle survives and the caller's free succeeds.
        EXPECT_EQ(DdeFreeDataHandle(data), commands == HDATA_APPOWNED ? TRUE : FALSE);
    }
    ASSERT_EQ(g_log.data.size(), 2u);
    EXPECT_EQ(g_log.data[1], Bytes(text));
}

TEST_P(DdeConversationTest, ServerGoneEndsTheConversation) {
    StartServer();
    DdeTestClient client;
    ASSERT_TRUE(client.Connect("Melvanta", "System"));
    EXPECT_TRUE(DdeUninitialize(g_log.instance));
    // Keeps TearDown from closing the instance a second time.
    g_log.instance = 0;
    EXPECT_FALSE(client.Execute("[open(\"x\")]"));
    EXPECT_EQ(client.LastError(), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
    client.Disconnect();
    // The service name went away with the server, so a new connect fails as well.
    EXPECT_FALSE(client.Connect("Melvanta", "System"));
}

TEST_P(DdeConversationTest, ClientOnlyInstanceCannotOfferAService) {
    DdeTestClient client;
    HSZ name = DdeCreateStringHandleA(client.instance(), "Melvanta", CP_WINANSI);
    EXPECT_EQ(DdeNameService(client.instance(), name, nullptr, DNS_REGISTER), nullptr);
    // The client's instance cannot act as a server, so the registration fails with
    // DMLERR_DLL_USAGE. No server runs in this test.
    EXPECT_EQ(client.LastError(), static_cast<UINT>(DMLERR_DLL_USAGE));
}

TEST_P(DdeConversationTest, TransactionDataIsLimitedToOneFrame) {
    StartServer();
    DdeTestClient client;
    ASSERT_TRUE(client.Connect("Melvanta", "System"));
    // Data may fill a frame's payload except for 1024 bytes; this is the largest size that still
    // passes.
    const size_t largest = platform::testing::DdeMaxFramePayload() - 1024;
    // The block's header takes 68 bytes, so the payload is shortened by that much to make the
    // whole block exactly the limit.
    auto block = VstBlock(u"VstBig", true, std::vector<uint8_t>(largest - 68, 0x5A));
    EXPECT_TRUE(client.Poke(block));
    ASSERT_EQ(g_log.data.size(), 1u);
    EXPECT_EQ(g_log.data[0], block);
    block.push_back(0);
    // One byte over the limit is refused before it reaches the server, whose log stays at one
    // entry.
    EXPECT_FALSE(client.Poke(block));
    EXPECT_EQ(client.LastError(), static_cast<UINT>(DMLERR_MEMORY_ERROR));
    EXPECT_EQ(g_log.data.size(), 1u);
    EXPECT_TRUE(client.Poke(VstBlock(u"VstConnect", false)));  // the conversation is still good
}

TEST_P(DdeConversationTest, NotationProgramStandInRecordsTheExecute) {
    testsupport::DdeTestServer notation("Derevuva");
    ASSERT_TRUE(notation.ready());
    DdeTestClient client;
    ASSERT_TRUE(client.Connect("Derevuva", "System"));
    const std::u16string command = u"[open(\"Z:\\tmp\\Transfer.opt\")]";
    client.Transact({}, XTYP_EXECUTE, CF_TEXT, 0);  // an empty execute first: recorded as empty
    EXPECT_FALSE(client.ExecuteWide(command, 0));   // time-out 0 never waits
    client.Disconnect();
    ASSERT_TRUE(notation.WaitForExecutes(2, test_wait::kHangGuardMs));
    const auto executes = notation.Executes();
    // The command has 29 UTF-16 units; with the NUL that makes 30 units, or 60 bytes.
    ASSERT_EQ(executes[1].size(), (command.size() + 1) * 2);
    // '[' followed by 0 shows that the text arrived as UTF-16 with the low byte first, not as
    // ANSI.
    EXPECT_EQ(executes[1][0], '[');
    EXPECT_EQ(executes[1][1], 0);
    EXPECT_FALSE(client.Connect("Derevuva", "Activate"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DdeConversationTest,
                         ::testing::Values(DdeBackend::Loopback, DdeBackend::Sockets),
                         [](const auto& info) {
                             return info.param == DdeBackend::Loopback ? "Loopback" : "Sockets";
                         });

}  // namespace
