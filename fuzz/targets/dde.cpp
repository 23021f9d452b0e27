// Bytes a DDE peer sends: split into frames in pieces of varying size, each
// payload decoded as every message; what decodes is encoded and decoded again
// to the same bytes.
#include "fuzz/support/fuzz_target.h"
#include "platform/dde/internal/frames.h"

namespace {

using platform::dde::internal::ConnectReply;
using platform::dde::internal::ConnectRequest;
using platform::dde::internal::Frame;
using platform::dde::internal::FrameReader;
using platform::dde::internal::TransactionReply;
using platform::dde::internal::TransactionRequest;

template <typename Message>
void RoundTrip(const std::vector<uint8_t>& payload) {
    Message message;
    if (!Decode(payload, message)) return;
    const std::vector<uint8_t> encoded = Encode(message);
    Message again;
    melvanta_fuzz::FuzzCheck(Decode(encoded, again), "an encoded message decodes");
    melvanta_fuzz::FuzzCheck(Encode(again) == encoded, "a message reads back the same");
}

int FuzzDde(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece size, as a socket may cut the stream anywhere.
    const size_t piece = 1 + data[0] % 64;
    FrameReader reader;
    std::vector<Frame> frames;
    for (size_t at = 1; at < size && !reader.broken(); at += piece) {
        const size_t count = size - at < piece ? size - at : piece;
        reader.Feed(data + at, count, frames);
    }
    for (const Frame& frame : frames) {
        RoundTrip<ConnectRequest>(frame.payload);
        RoundTrip<ConnectReply>(frame.payload);
        RoundTrip<TransactionRequest>(frame.payload);
        RoundTrip<TransactionReply>(frame.payload);
    }
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("dde", FuzzDde)
