// Arbitrary server byte streams, cut at arbitrary points, through the tunnel's receive buffer: first as
// the handshake reads them (reads of up to 1024 bytes until three frames came), then as the receive path
// does (reads of up to 8192 bytes, every complete frame taken). The buffer never holds more than its
// limit, and no frame is larger than the largest legal one.
#include "TunnelFrames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace {

void check(const TunnelReceiveBuffer& buffer) {
    if (buffer.buffered() > TUNNEL_RECEIVE_BUFFER_LIMIT) {
        abort();
    }
}

void checkFrame(const TunnelFrame& frame) {
    if (frame.payload.size() > TUNNEL_MAX_FRAME_PAYLOAD) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    TunnelReceiveBuffer buffer;
    TunnelFrame frame;

    // The handshake: the nonce, the authentication result and the session key.
    for (int frames = 0; frames < 3 && !buffer.bad();) {
        TunnelReceiveBuffer::Take taken = buffer.take(&frame);
        if (taken == TunnelReceiveBuffer::Take::Frame) {
            checkFrame(frame);
            if (buffer.rejectIllegalHeader()) {
                break;
            }
            ++frames;
            continue;
        }
        if (taken == TunnelReceiveBuffer::Take::Illegal || input.remaining_bytes() == 0) {
            break;
        }
        std::vector<uint8_t> read =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 1024));
        buffer.append(read.data(), read.size());
        check(buffer);
    }

    // The connection once up; a bad stream ends it as a disconnect would.
    while (!buffer.bad() && input.remaining_bytes() > 0) {
        std::vector<uint8_t> read =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, 8192));
        if (!buffer.append(read.data(), read.size())) {
            break;
        }
        check(buffer);
        while (buffer.take(&frame) == TunnelReceiveBuffer::Take::Frame) {
            checkFrame(frame);
        }
        check(buffer);
    }
    return 0;
}
