/*
 * Runs a periodic UDP sender on a thread of its own, with all its state in a STREAM_PING the
 * caller owns. Starting fills that state and then hands its address to the thread, so the object
 * must stay in place until stopStreamPing has joined it. Interrupting leaves the ping marked as
 * running, so a later stop still joins the thread.
 */
#include "StreamPing.h"

#include "ByteOrder.h"
#include "CoreLog.h"
#include "PlatformSockets.h"
#include "SocketErrors.h"

#include <cstring>

namespace {

void pingThreadBody(void* context) {
    auto* ping = static_cast<STREAM_PING*>(context);
    uint32_t counter = 0;
    while (!isThreadInterrupted(&ping->thread)) {
        if (ping->withCounter) {
            // Only these last four bytes change between pings; the payload before them is copied
            // once, at start.
            writeBe32(ping->datagram + STREAM_PING_PAYLOAD_LENGTH, ++counter);
        }
        if (::sendto(ping->socket, ping->datagram, ping->datagramLength, MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&ping->target), ping->targetLength) < 0 &&
            ping->failureLogName != nullptr) {
            coreLog("%s: sendto() failed: %d\n", ping->failureLogName, socketLastError());
        }
        sleepInterruptible(&ping->thread, ping->intervalMs);
    }
}

} // namespace

int startStreamPing(STREAM_PING* ping, const STREAM_PING_SETTINGS& settings) {
    ping->socket = settings.socket;
    ping->target = *settings.remoteAddress;
    ping->targetLength = settings.remoteAddressLength;
    // The port is set on the copy, so the caller's address keeps its own.
    setAddressPort(&ping->target, settings.port);
    ping->withCounter = settings.payload != nullptr;
    if (ping->withCounter) {
        memcpy(ping->datagram, settings.payload, STREAM_PING_PAYLOAD_LENGTH);
        ping->datagramLength = STREAM_PING_PAYLOAD_LENGTH + 4;
    } else {
        memcpy(ping->datagram, "PING", 4);
        ping->datagramLength = 4;
    }
    ping->intervalMs = settings.intervalMs;
    // Only the pointer is kept: the string must outlive the thread.
    ping->failureLogName = settings.failureLogName;
    // Every field the thread reads is filled in before this call, because nothing locks them.
    int error = settings.startThread(settings.threadName, pingThreadBody, ping, &ping->thread);
    ping->running = error == 0;
    return error;
}

void interruptStreamPing(STREAM_PING* ping) {
    if (ping->running) {
        interruptThread(&ping->thread);
    }
}

void stopStreamPing(STREAM_PING* ping) {
    if (ping->running) {
        interruptThread(&ping->thread);
        joinThread(&ping->thread);
        ping->running = false;
    }
}
