// The reply assembly of both RTSP transports, against real peers on loopback: a TCP host that answers
// each connection with the input's bytes and closes it, and an upstream ENet host that answers the
// request's header packet with the input's packets. The reply the transport parses must be exactly what
// the host sent (one packet, or two when a payload is expected and the first is not a failure status),
// and a reply longer than the transports' limit must fail with the message-size error.
//
// Input: byte 0 bit 0: ENet (else TCP); bit 1: a payload is expected (ENet); bits 2-7: 62 pads the
// (last) reply to exactly the limit, 63 one byte past it, others leave it as it is (the padded replies
// are slow, so they are rare). TCP: the rest is the
// reply. ENet: the rest is records of [u16 big-endian length][length bytes], one packet each; the host
// always sends at least two, the missing ones empty.
#include "connection/Connection.h"
#include "CoreLog.h"
#include "rtsp/RtspMessage.h"
#include "rtsp/RtspTransport.h"
#include "SocketErrors.h"
#include "UpstreamEnetPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) {
        abort();
    }
}

// What the hosts answer the next request with; set before the request is made. Never destroyed: the
// host threads run until the process ends.
struct Script {
    std::mutex lock;
    std::vector<std::string> reply;
};
Script& script = *new Script;

std::vector<std::string> currentReply() {
    std::lock_guard<std::mutex> guard(script.lock);
    return script.reply;
}

// Reads the request's header block (the fuzz requests have no payload), answers and closes.
void serveTcp(int listener) {
    for (;;) {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, size_t(n));
        }
        std::vector<std::string> reply = currentReply();
        const std::string& bytes = reply.front();
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += size_t(n);
        }
        shutdown(connection, SHUT_WR);
        // The client closes once it has read everything (or given up); closing first could reset it.
        while (recv(connection, buffer, sizeof(buffer), 0) > 0) {
        }
        close(connection);
    }
}

void serveEnet(twtest::UpstreamEnetHost* host) {
    for (;;) {
        twtest::UpstreamEnetEvent event;
        if (host->service(&event, 50) <= 0 || event.type != twtest::UpstreamEnetEvent::Receive) {
            continue;
        }
        for (const std::string& packet : currentReply()) {
            host->send(event.peer, 0, packet.data(), packet.size(), twtest::UpstreamSend::Reliable);
        }
        host->flush();
    }
}

struct Hosts {
    uint16_t tcpPort = 0;
    uint16_t enetPort = 0;
};

const Hosts& startHosts() {
    static Hosts hosts = [] {
        Hosts h;
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        check(listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              listen(listener, 16) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        h.tcpPort = ntohs(address.sin_port);
        std::thread(serveTcp, listener).detach();

        twtest::UpstreamEnetOptions options;
        options.peerCount = 8;
        twtest::UpstreamEnetHost* enet =
            twtest::UpstreamEnetHost::createServer("127.0.0.1", 0, options).release();
        check(enet != nullptr);
        h.enetPort = enet->boundPort();
        std::thread(serveEnet, enet).detach();

        ConnectionState& c = connectionState;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        memcpy(&c.remoteAddress, &remote, sizeof(remote));
        c.remoteAddressLength = sizeof(remote);
        rtspTimeouts.responseWaitMs = 5000;
        rtspTimeouts.enetConnectWaitMs = 5000;
        return h;
    }();
    return hosts;
}

// The status of bytes parsed as a response, or -1 when they are not one.
int responseStatus(const std::string& bytes) {
    RTSP_MESSAGE message;
    if (parseRtspMessage(&message, bytes.data(), int(bytes.size())) != RTSP_PARSE_OK) {
        return -1;
    }
    int status = message.type == RTSP_TYPE_RESPONSE ? message.start.response.statusCode : -1;
    freeRtspMessage(&message);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    setCoreLogSink(nullptr);
    const Hosts& hosts = startHosts();
    const bool overEnet = (data[0] & 1) != 0;
    const bool expectingPayload = (data[0] & 2) != 0;
    const int sizeMode = data[0] >> 2;

    std::vector<std::string> reply;
    if (overEnet) {
        size_t at = 1;
        while (at + 2 <= size && reply.size() < 4) {
            size_t length = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            length = length < size - at ? length : size - at;
            reply.emplace_back(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
        while (reply.size() < 2) {
            reply.emplace_back();
        }
    } else {
        reply.emplace_back(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    if (sizeMode >= 62) {
        size_t before = 0;
        for (size_t i = 0; i + 1 < (overEnet ? 2 : 1); ++i) {
            before += reply[i].size();
        }
        std::string& last = reply[overEnet ? 1 : 0];
        size_t target = size_t(RTSP_MAX_RESPONSE_LENGTH) + (sizeMode == 63 ? 1 : 0);
        if (before + last.size() < target) {
            last.resize(target - before, 'x');
        }
    }
    {
        std::lock_guard<std::mutex> guard(script.lock);
        script.reply = reply;
    }

    ConnectionState& c = connectionState;
    c.rtspPort = overEnet ? hosts.enetPort : hosts.tcpPort;
    check(openRtspTransport(overEnet, false) == 0);
    RTSP_MESSAGE request;
    char command[] = "OPTIONS";
    char target[] = "rtsp://127.0.0.1";
    initRtspMessage(&request, nullptr, 0, command, target, RTSP_PROTOCOL, 1, nullptr, nullptr, 0);
    RTSP_MESSAGE response{};
    int error = 0;
    const bool answered = sendRtspRequest(&request, &response, expectingPayload, &error);
    closeRtspTransport();
    freeRtspMessage(&request);

    // What the transport should have put together: the first packet, and over ENet the second one too
    // when a payload is expected and the first is not a failure status.
    std::string assembled = reply[0];
    if (overEnet && expectingPayload) {
        int firstStatus = responseStatus(reply[0]);
        if (firstStatus == -1 || firstStatus == 200) {
            assembled += reply[1];
        }
    }
    if (assembled.size() > size_t(RTSP_MAX_RESPONSE_LENGTH)) {
        check(!answered && error == SOCKET_ERROR_MESSAGE_SIZE);
    } else {
        const int status = responseStatus(assembled);
        check(answered == (status != -1));
        check(!answered || response.start.response.statusCode == status);
    }
    if (answered) {
        freeRtspMessage(&response);
    }
    return 0;
}
