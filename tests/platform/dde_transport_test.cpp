// What stands between a DDE server and the outside: the peer's user, the frame
// limits, the socket folder and the names of the socket files.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dde/internal/frames.h"
#include "platform/dde/internal/transport.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/dde_peer.h"

namespace {

namespace dde = platform::dde::internal;
using testsupport::DdeBackend;
using testsupport::DdeTestClient;

// Sends servers and the frame decoders input they have to refuse, and checks that no callback runs
// for it and that a normal client is still served afterwards. The guard tests run once per backend
// with a server on the test's thread, so raw streams are handled while DdePumpUntil runs; this
// counter shows whether anything reached the callback. The frame and socket name tests call the
// internal functions directly and need no server. The folder tests give DdeUseSockets a folder of
// their own and look at what the server leaves in the file system.
std::atomic<int> g_callbacks{0};

// Accepts every connect and acknowledges everything else, so a refusal seen in these tests has to
// come from the layers below the callback.
HDDEDATA CALLBACK AcceptAll(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    ++g_callbacks;
    return reinterpret_cast<HDDEDATA>(type == XTYP_CONNECT ? 1 : DDE_FACK);
}

// Builds just the 12 header bytes, three 32-bit values with the low byte first; a kind of 3
// becomes 03 00 00 00. No payload follows, so a test can announce a huge length without sending
// it.
std::vector<uint8_t> Header(uint32_t magic, uint16_t kind, uint32_t length) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : {magic, uint32_t{kind}, length}) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    return bytes;
}

// True when the peer closed the stream (false only for a hang).
bool ClosedByPeer(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, int(test_wait::kHangGuardMs)) <= 0) return false;
    char byte;
    // An orderly close gives 0 and a reset gives -1, and both count as closed. The poll before it
    // limits the wait.
    return recv(fd, &byte, 1, 0) <= 0;
}

// Returns an empty string when the folder cannot be made, which the fixtures check for.
std::string MakeTempFolder() {
    char folder[] = "/tmp/melvanta-dde-test-XXXXXX";
    return mkdtemp(folder) ? folder : "";
}

class DdeGuardTest : public ::testing::TestWithParam<DdeBackend> {
protected:
    void SetUp() override {
        g_callbacks = 0;
        if (GetParam() == DdeBackend::Sockets) {
            folder_ = MakeTempFolder();
            ASSERT_FALSE(folder_.empty());
            // Has to come before the server registers its name, because this decides where its
            // socket is made.
            platform::testing::DdeUseSockets(folder_ + "/dde");
        }
        ASSERT_EQ(DdeInitializeW(&server_, AcceptAll, CBF_SKIP_ALLNOTIFICATIONS, 0),
                  DMLERR_NO_ERROR);
        HSZ name = DdeCreateStringHandleA(server_, "Melvanta", CP_WINANSI);
        ASSERT_NE(DdeNameService(server_, name, nullptr, DNS_REGISTER), nullptr);
    }
    void TearDown() override {
        // Closed before the folder is removed, since the server's socket file lies in it.
        DdeUninitialize(server_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // The server still serves a well-behaved client.
    void ExpectStillServing() {
        DdeTestClient client;
        ASSERT_TRUE(client.Connect("Melvanta", "System"));
        EXPECT_TRUE(client.Execute("[open(\"x\")]"));
    }

    DWORD server_ = 0;
    std::string folder_;
};

TEST_P(DdeGuardTest, PeerOfAnotherUserIsRefusedBeforeAnyCallback) {
    // Any user id other than the test's own will do, so it takes the next number.
    platform::testing::DdeSimulateForeignPeer(getuid() + 1);
    DdeTestClient client;
    EXPECT_FALSE(client.Connect("Melvanta", "System"));
    // The client gets the same error as for a service that does not exist.
    EXPECT_EQ(client.LastError(), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
    EXPECT_EQ(platform::testing::DdeRefusedPeers(), 1u);
    // Checked before ExpectStillServing, whose client does reach the callback and raises the
    // count.
    EXPECT_EQ(g_callbacks, 0);
    ExpectStillServing();
}

TEST_P(DdeGuardTest, MalformedStreamsAreDroppedWithoutCallbacks) {
    const uint32_t max = static_cast<uint32_t>(platform::testing::DdeMaxFramePayload());
    dde::TransactionRequest execute;
    execute.type = XTYP_EXECUTE;
    execute.data = {'x', 0};
    // The header states the true length of these five bytes, so the frame itself is whole; it is
    // the connect request inside that ends too early.
    std::vector<uint8_t> truncatedConnect =
        dde::EncodeFrame(dde::FrameKind::Connect, {1, 0, 0, 0, 2});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The cases fail at different stages: some on the header alone, one for its direction, one for
    // coming before a connect, one when the payload is decoded. A length of max + 1 is the first
    // one over the limit.
    const Case cases[] = {
        {"oversize length", Header(dde::kFrameMagic, 3, max + 1)},
        {"huge length", Header(dde::kFrameMagic, 1, 0xFFFFFFFFu)},
        {"wrong magic", Header(0x12345678, 1, 4)},
        {"unknown kind", Header(dde::kFrameMagic, 9, 0)},
        {"reply kind from a client", dde::EncodeFrame(dde::FrameKind::ConnectReply, {1, 0, 0, 0})},
        {"transaction before connect",
         dde::EncodeFrame(dde::FrameKind::Transaction, dde::Encode(execute))},
        {"truncated connect", truncatedConnect},
    };
    uint64_t dropped = 0;
    for (const Case& c : cases) {
        const int fd = platform::testing::DdeOpenRawConnection(u"Melvanta");
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size()));
        // Each stream must raise the count by exactly one. The pump tests for equality, so a
        // stream counted twice would run into the time limit.
        ++dropped;
        // The server shares this thread, so it sees the bytes only while this pumps; waiting for
        // the close without it would hang.
        EXPECT_TRUE(platform::testing::DdePumpUntil(
            [&] { return platform::testing::DdeDroppedStreams() == dropped; },
            test_wait::kHangGuardMs))
            << c.name;
        EXPECT_TRUE(ClosedByPeer(fd)) << c.name;
        close(fd);
    }
    // Read before the well-behaved client connects, because that one does run callbacks.
    EXPECT_EQ(g_callbacks, 0);
    ExpectStillServing();
}

TEST_P(DdeGuardTest, FrameArrivingInPiecesIsStillOneTransaction) {
    dde::ConnectRequest connect;
    connect.service = u"Melvanta";
    connect.topic = u"System";
    dde::TransactionRequest execute;
    // The reply must carry the same id, which is checked at the end.
    execute.transactionId = 7;
    execute.type = XTYP_EXECUTE;
    execute.data = {'[', 'o', 0};
    // Both frames are joined into one stream, so the server has to find the border between them
    // itself.
    std::vector<uint8_t> stream = dde::EncodeFrame(dde::FrameKind::Connect, dde::Encode(connect));
    const auto second = dde::EncodeFrame(dde::FrameKind::Transaction, dde::Encode(execute));
    stream.insert(stream.end(), second.begin(), second.end());

    const int fd = platform::testing::DdeOpenRawConnection(u"melvanta");
    ASSERT_GE(fd, 0);
    // One byte per send cuts through headers and payloads alike, so the server must keep partial
    // frames between reads.
    for (uint8_t byte : stream) ASSERT_EQ(send(fd, &byte, 1, MSG_NOSIGNAL), 1);
    // Two callbacks are expected, the connect and the execute; the confirmation is held back by
    // CBF_SKIP_ALLNOTIFICATIONS.
    ASSERT_TRUE(
        platform::testing::DdePumpUntil([] { return g_callbacks == 2; }, test_wait::kHangGuardMs));
    // The replies come back as frames too.
    dde::FrameReader reader;
    std::vector<dde::Frame> frames;
    // One recv may bring part of a frame or both frames, so the loop counts decoded frames and not
    // reads.
    while (frames.size() < 2) {
        uint8_t buffer[256];
        pollfd entry{fd, POLLIN, 0};
        ASSERT_GT(poll(&entry, 1, int(test_wait::kHangGuardMs)), 0);
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(reader.Feed(buffer, static_cast<size_t>(n), frames));
    }
    dde::TransactionReply reply;
    // Replies come in the order of the requests: frames[0] answers the connect and frames[1] the
    // execute.
    ASSERT_TRUE(dde::Decode(frames[1].payload, reply));
    EXPECT_EQ(reply.transactionId, 7u);
    EXPECT_EQ(reply.flags, static_cast<uint32_t>(DDE_FACK));
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Backends, DdeGuardTest,
                         ::testing::Values(DdeBackend::Loopback, DdeBackend::Sockets),
                         [](const auto& info) {
                             return info.param == DdeBackend::Loopback ? "Loopback" : "Sockets";
                         });

TEST(DdeFramesTest, DecodersRefuseEveryTruncationAndOverlongNames) {
    dde::TransactionRequest request;
    request.transactionId = 3;
    request.type = XTYP_POKE;
    request.format = CF_TEXT;
    request.item = u"Vst";
    request.data = {1, 2, 3, 4, 5};
    const auto payload = dde::Encode(request);
    // Cuts the payload at every length from 0 to one byte short of the whole, so each field is
    // once the one that is incomplete.
    for (size_t length = 0; length < payload.size(); ++length) {
        dde::TransactionRequest decoded;
        EXPECT_FALSE(
            dde::Decode(std::vector<uint8_t>(payload.begin(), payload.begin() + length), decoded))
            << length;
    }
    auto longer = payload;
    // A byte too many is refused as well: the decoder must use up the payload exactly.
    longer.push_back(0);
    dde::TransactionRequest decoded;
    EXPECT_FALSE(dde::Decode(longer, decoded));
    ASSERT_TRUE(dde::Decode(payload, decoded));
    EXPECT_EQ(decoded.item, u"Vst");
    EXPECT_EQ(decoded.data, request.data);

    dde::ConnectRequest connect;
    // 256 units is one more than the longest name a string handle can have.
    connect.service = std::u16string(256, u'a');
    connect.topic = u"System";
    dde::ConnectRequest back;
    EXPECT_FALSE(dde::Decode(dde::Encode(connect), back));
}

TEST(DdeFramesTest, ReaderStaysBrokenAfterABadHeader) {
    dde::FrameReader reader;
    std::vector<dde::Frame> frames;
    const auto bad = Header(0, 1, 0);
    EXPECT_FALSE(reader.Feed(bad.data(), bad.size(), frames));
    // This frame is valid, but after a bad header the reader no longer knows where a frame begins,
    // so it refuses whatever follows.
    const auto good = dde::EncodeFrame(dde::FrameKind::ConnectReply, {1, 0, 0, 0});
    EXPECT_FALSE(reader.Feed(good.data(), good.size(), frames));
    EXPECT_TRUE(frames.empty());
}

TEST(DdeSocketNamesTest, ServiceNamesNeverBecomePaths) {
    struct Case {
        std::u16string service;
        std::string file;
    };
    // The name is folded to lower case first, then other characters become % and the four hex
    // digits of their UTF-16 unit: É turns into é and then %00E9, and / becomes %002F. Dots stay,
    // but the prefix keeps the result from being "..". Empty and overlong names give no file name.
    const Case cases[] = {
        {u"Melvanta", "svc-melvanta"},
        {u"MELVANTA", "svc-melvanta"},
        {u"../../etc/passwd", "svc-..%002F..%002Fetc%002Fpasswd"},
        {u"a b\\c", "svc-a%0020b%005Cc"},
        {u"Caf\u00C9", "svc-caf%00E9"},
        {u"", ""},
        {std::u16string(256, u'x'), ""},
    };
    for (const Case& c : cases) {
        const std::string file = dde::SocketFileName(c.service);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(file.find('/'), std::string::npos);
    }
}

class DdeSocketFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder();
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Opens an instance and offers a service on it. When only the registration fails, the instance
    // is still open, and the caller has to close it.
    bool Offer(DWORD* instance, const char* service = "Melvanta") {
        if (DdeInitializeW(instance, AcceptAll, CBF_SKIP_ALLNOTIFICATIONS, 0) != DMLERR_NO_ERROR)
            return false;
        HSZ name = DdeCreateStringHandleA(*instance, service, CP_WINANSI);
        return DdeNameService(*instance, name, nullptr, DNS_REGISTER) != nullptr;
    }

    std::string folder_;
};

TEST_F(DdeSocketFolderTest, FolderIsCreatedPrivateAndHoldsTheSocket) {
    const std::string dde = folder_ + "/dde";
    platform::testing::DdeUseSockets(dde);
    DWORD server = 0;
    // Used as a plain path, this name would put the socket beside the private folder instead of in
    // it.
    ASSERT_TRUE(Offer(&server, "../Melvanta"));
    struct stat info {};
    ASSERT_EQ(stat(dde.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat((dde + "/svc-..%002Fmelvanta").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The temporary folder holds one entry, the "dde" folder itself, so nothing was created
    // outside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}),
              1);  // nothing beside it
    DdeUninitialize(server);
    EXPECT_NE(lstat((dde + "/svc-..%002Fmelvanta").c_str(), &info),
              0);  // withdrawn with the server
}

TEST_F(DdeSocketFolderTest, FolderOthersCanEnterOrALinkIsRefused) {
    const std::string open = folder_ + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // mkdir's mode is reduced by the process's umask, so chmod makes sure that others really can
    // enter.
    chmod(open.c_str(), 0755);
    const std::string real = folder_ + "/real";
    // The target has the private mode that would be accepted, so only the link can be the reason
    // for the refusal.
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    const std::string link = folder_ + "/link";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    for (const std::string& folder : {open, link}) {
        platform::testing::DdeUseSockets(folder);
        DWORD server = 0;
        EXPECT_FALSE(Offer(&server)) << folder;
        DdeUninitialize(server);
        DdeTestClient client;
        // The client checks the folder as well and does not look for servers in one that others
        // could have filled.
        EXPECT_FALSE(client.Connect("Melvanta", "System")) << folder;
    }
    // A refused folder must be left untouched, and so must the one the link points to.
    EXPECT_TRUE(std::filesystem::is_empty(open));
    EXPECT_TRUE(std::filesystem::is_empty(real));
}

TEST_F(DdeSocketFolderTest, LiveNameIsNotTakenButAStaleOneIsReplaced) {
    const std::string dde = folder_ + "/dde";
    platform::testing::DdeUseSockets(dde);
    DWORD first = 0, second = 0;
    ASSERT_TRUE(Offer(&first));
    // The first server is alive, so its name is refused to the second instead of being taken over.
    EXPECT_FALSE(Offer(&second));
    DdeUninitialize(second);
    // Removes the first server's socket file, without which the bind below would fail because the
    // path exists.
    DdeUninitialize(first);

    // A socket file left behind by a server that died.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dde + "/svc-melvanta";
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the socket file and close does not remove it, so the path stays with nobody
    // listening, as after a crash.
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    DWORD third = 0;
    // Succeeds only if the server notices that the old file has no listener and replaces it; the
    // connect below shows that the new socket is really served.
    ASSERT_TRUE(Offer(&third));
    DdeTestClient client;
    EXPECT_TRUE(client.Connect("Melvanta", "System"));
}

}  // namespace
