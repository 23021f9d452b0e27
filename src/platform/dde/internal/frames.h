// Wire format of a DDE conversation: length-prefixed frames, every field
// little-endian and written one by one.  A frame is
//   u32 magic "MDDE", u16 kind, u16 0, u32 payload length, payload.
// The reader refuses a length above kMaxFramePayload before allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dde::internal {

constexpr uint32_t kFrameMagic = 0x4544444D;
constexpr size_t kFrameHeaderBytes = 12;
// Pokes of the plug-in are about 600 bytes and executes at most 1 KiB; a
// request answer is the largest thing a frame carries.
constexpr uint32_t kMaxFramePayload = 1u << 20;
// Atoms hold at most 255 characters.
constexpr size_t kMaxNameChars = 255;

enum class FrameKind : uint16_t {
    Connect = 1,           // client -> server
    ConnectReply = 2,      // server -> client
    Transaction = 3,       // client -> server
    TransactionReply = 4,  // server -> client
};

struct Frame {
    FrameKind kind;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> EncodeFrame(FrameKind kind, const std::vector<uint8_t>& payload);

// Splits a byte stream into frames.  Once it has seen a bad header (wrong
// magic, unknown kind, oversize length) it stays broken.
class FrameReader {
public:
    // Appends the complete frames found to `out`; false when the stream is bad.
    bool Feed(const uint8_t* bytes, size_t count, std::vector<Frame>& out);
    bool broken() const { return broken_; }

private:
    std::vector<uint8_t> buffer_;
    bool broken_ = false;
};

struct ConnectRequest {
    uint32_t processId = 0;
    uint32_t instanceId = 0;
    std::u16string service;
    std::u16string topic;
};

struct ConnectReply {
    bool accepted = false;
};

struct TransactionRequest {
    uint32_t transactionId = 0;
    uint32_t type = 0;
    uint32_t format = 0;
    std::u16string item;
    std::vector<uint8_t> data;
};

struct TransactionReply {
    uint32_t transactionId = 0;
    uint32_t flags = 0;  // DDE_FACK, DDE_FBUSY or 0
    bool hasData = false;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Encode(const ConnectRequest& value);
std::vector<uint8_t> Encode(const ConnectReply& value);
std::vector<uint8_t> Encode(const TransactionRequest& value);
std::vector<uint8_t> Encode(const TransactionReply& value);
// Each decoder checks every length against what is left; false on bad input.
bool Decode(const std::vector<uint8_t>& payload, ConnectRequest& value);
bool Decode(const std::vector<uint8_t>& payload, ConnectReply& value);
bool Decode(const std::vector<uint8_t>& payload, TransactionRequest& value);
bool Decode(const std::vector<uint8_t>& payload, TransactionReply& value);

}  // namespace platform::dde::internal
