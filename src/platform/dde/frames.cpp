/*
 * Turns DDE messages into length-prefixed frames for a byte stream and back. A sender calls Encode
 * for the payload and EncodeFrame to put a header before it; a receiver passes raw chunks to
 * FrameReader::Feed, which yields whole frames, and then calls Decode on the payload. Writer and
 * Reader hold the shared field format, with numbers stored low byte first. Encode and Decode of a
 * type must list the same fields in the same order, since the payload carries no field names.
 */
#include "platform/dde/internal/frames.h"

#include <cstring>

namespace platform::dde::internal {

namespace {

class Writer {
public:
    void U16(uint16_t value) {
        bytes_.push_back(static_cast<uint8_t>(value));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    // The prefix counts UTF-16 units, not bytes: "ab" is written as 02 00 00 00 61 00 62 00.
    void Text(const std::u16string& text) {
        U32(static_cast<uint32_t>(text.size()));
        for (char16_t c : text) U16(c);
    }
    void Bytes(const std::vector<uint8_t>& data) {
        U32(static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// Reads fields in sequence and checks the remaining length before moving, so at_ cannot pass the
// end and Left() cannot wrap. It keeps a reference, so the byte vector must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool U16(uint16_t& value) {
        if (Left() < 2) return false;
        value = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool U32(uint32_t& value) {
        if (Left() < 4) return false;
        value = 0;
        // Goes from the highest byte down: 01 02 00 00 gives 0x0201.
        for (int i = 3; i >= 0; --i) value = (value << 8) | bytes_[at_ + i];
        at_ += 4;
        return true;
    }
    bool Text(std::u16string& text) {
        uint32_t count = 0;
        // The count comes from the stream, so it is held to the cap and to the bytes present
        // before the string is resized.
        if (!U32(count) || count > kMaxNameChars || Left() < size_t{count} * 2) return false;
        text.resize(count);
        for (auto& c : text) {
            uint16_t unit = 0;
            // The result can be ignored, as the length check above covers each unit.
            U16(unit);
            c = unit;
        }
        return true;
    }
    bool Bytes(std::vector<uint8_t>& data) {
        uint32_t count = 0;
        if (!U32(count) || Left() < count) return false;
        data.assign(bytes_.begin() + at_, bytes_.begin() + at_ + count);
        at_ += count;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    size_t Left() const { return bytes_.size() - at_; }
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// Feed refuses kinds outside this range, so a new FrameKind value above 4 needs this check
// widened.
bool KnownKind(uint16_t kind) {
    return kind >= 1 && kind <= 4;
}

uint32_t ReadU32(const uint8_t* p) {
    // Widened before shifting: a top byte of 0x80 or more shifted by 24 as an int would reach the
    // sign bit.
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

std::vector<uint8_t> EncodeFrame(FrameKind kind, const std::vector<uint8_t>& payload) {
    Writer writer;
    writer.U32(kFrameMagic);
    writer.U16(static_cast<uint16_t>(kind));
    // Fills bytes 6 and 7, which Feed does not examine; it keeps the length at offset 8, where
    // Feed reads it.
    writer.U16(0);
    writer.U32(static_cast<uint32_t>(payload.size()));
    std::vector<uint8_t> bytes = writer.Take();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Chunks need not match frames. A payload of 5 bytes makes a 17-byte frame: a first chunk of 14
// bytes yields nothing, and 10 more yield one frame and leave 7 bytes buffered.
bool FrameReader::Feed(const uint8_t* bytes, size_t count, std::vector<Frame>& out) {
    if (broken_) return false;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    size_t at = 0;
    while (buffer_.size() - at >= kFrameHeaderBytes) {
        const uint8_t* header = buffer_.data() + at;
        const uint16_t kind = static_cast<uint16_t>(header[4] | (header[5] << 8));
        const uint32_t length = ReadU32(header + 8);
        if (ReadU32(header) != kFrameMagic || !KnownKind(kind) || length > kMaxFramePayload) {
            // Permanent, because after a bad header there is no way to tell where the next frame
            // starts. Frames found earlier in this call stay in `out`.
            broken_ = true;
            buffer_.clear();
            return false;
        }
        // Subtracting cannot wrap, since the loop condition ensures a full header is present.
        if (buffer_.size() - at - kFrameHeaderBytes < length) break;
        const uint8_t* payload = header + kFrameHeaderBytes;
        out.push_back(
            Frame{static_cast<FrameKind>(kind), std::vector<uint8_t>(payload, payload + length)});
        at += kFrameHeaderBytes + length;
    }
    // Consumed bytes are removed once, after the loop, so the header and payload pointers stay
    // valid inside it.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

std::vector<uint8_t> Encode(const ConnectRequest& value) {
    Writer writer;
    writer.U32(value.processId);
    writer.U32(value.instanceId);
    writer.Text(value.service);
    writer.Text(value.topic);
    return writer.Take();
}

std::vector<uint8_t> Encode(const ConnectReply& value) {
    Writer writer;
    writer.U32(value.accepted ? 1 : 0);
    return writer.Take();
}

std::vector<uint8_t> Encode(const TransactionRequest& value) {
    Writer writer;
    writer.U32(value.transactionId);
    writer.U32(value.type);
    writer.U32(value.format);
    writer.Text(value.item);
    writer.Bytes(value.data);
    return writer.Take();
}

// hasData travels apart from the bytes so that an empty result differs from no result.
std::vector<uint8_t> Encode(const TransactionReply& value) {
    Writer writer;
    writer.U32(value.transactionId);
    writer.U32(value.flags);
    writer.U32(value.hasData ? 1 : 0);
    writer.Bytes(value.data);
    return writer.Take();
}

bool Decode(const std::vector<uint8_t>& payload, ConnectRequest& value) {
    Reader reader(payload);
    // Stops at the first field that fails, leaving `value` partly filled, so callers must drop it
    // on false. Leftover bytes also make it fail.
    return reader.U32(value.processId) && reader.U32(value.instanceId) &&
           reader.Text(value.service) && reader.Text(value.topic) && reader.AtEnd();
}

bool Decode(const std::vector<uint8_t>& payload, ConnectReply& value) {
    Reader reader(payload);
    uint32_t accepted = 0;
    // Flags must be exactly 0 or 1; other values are treated as a malformed payload.
    if (!reader.U32(accepted) || !reader.AtEnd() || accepted > 1) return false;
    value.accepted = accepted == 1;
    return true;
}

bool Decode(const std::vector<uint8_t>& payload, TransactionRequest& value) {
    Reader reader(payload);
    return reader.U32(value.transactionId) && reader.U32(value.type) && reader.U32(value.format) &&
           reader.Text(value.item) && reader.Bytes(value.data) && reader.AtEnd();
}

bool Decode(const std::vector<uint8_t>& payload, TransactionReply& value) {
    Reader reader(payload);
    uint32_t hasData = 0;
    if (!reader.U32(value.transactionId) || !reader.U32(value.flags) || !reader.U32(hasData) ||
        hasData > 1 || !reader.Bytes(value.data) || !reader.AtEnd())
        return false;
    value.hasData = hasData == 1;
    return true;
}

}  // namespace platform::dde::internal
