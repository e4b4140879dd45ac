/*
 * Sets up and tears down the loopback session that the input benchmarks run on, and supplies their
 * timing helpers. Starting binds the ENet host to a free port, writes the session into the global
 * connectionState, starts a thread that services the host, and then brings up the control and
 * input streams, which depend on all three. Messages on the chosen channel bump the arrival
 * counter that the paced loop waits on. Teardown stops the streams before the receiving thread.
 */
#include "InputBenchHarness.h"

#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "input/InputStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

void prepareExtendedHost(uint16_t controlPort) {
    ConnectionState& c = connectionState;
    const int version[4] = {7, 1, 431, -1};
    memcpy(c.appVersion, version, sizeof(version));
    memset(&c.settings, 0, sizeof(c.settings));
    for (int i = 0; i < 16; ++i) {
        c.settings.sessionAesKey[i] = uint8_t(0x40 + i);
        c.settings.sessionAesIv[i] = uint8_t(0x80 + i);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopback, &address.sin_addr);
    // The memcpy below fills just the sockaddr_in part, so zeroing first clears any bytes of an
    // earlier address behind it.
    memset(&c.remoteAddress, 0, sizeof(c.remoteAddress));
    memcpy(&c.remoteAddress, &address, sizeof(address));
    c.remoteAddressLength = sizeof(address);
    memcpy(&c.localAddress, &address, sizeof(address));
    c.localAddressLength = sizeof(address);
    c.controlPort = controlPort;
    c.encryptionEnabled = ENCRYPTION_ENABLED_CONTROL;
    c.hostFeatureFlags = 0;
    c.interrupted.store(false);
}

} // namespace

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    // With 3000 samples these read indexes 1500 and 2970; a single sample gives index 0 for both.
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void waitUntil(uint64_t atUs) {
    uint64_t now = clockMicros();
    // The comparison guards the unsigned subtraction: a deadline already passed returns at once
    // instead of wrapping to a huge sleep.
    if (atUs > now) {
        std::this_thread::sleep_for(std::chrono::microseconds(atUs - now));
    }
}

CoreInputStream::CoreInputStream(uint8_t channel) : m_channel(channel) {}

bool CoreInputStream::start(benchmark::State& state) {
    m_host = twtest::UpstreamEnetHost::createServer(kLoopback, 0);
    if (!m_host) {
        state.SkipWithError("no upstream ENet host on loopback");
        return false;
    }
    prepareExtendedHost(m_host->boundPort());
    // ENet does its protocol work inside service calls, so this thread must be running before the
    // control stream connects.
    m_receiver = std::thread([this] {
        excludeThisThreadFromAllocationCount();
        twtest::UpstreamEnetEvent event;
        while (!m_stopping.load()) {
            if (m_host->service(&event, 1) > 0 && event.type == twtest::UpstreamEnetEvent::Receive &&
                event.channelID == m_channel) {
                m_arrivals.arrived();
            }
        }
    });
    if (controlStreamInit() != 0 || inputStreamInit() != 0 || controlStreamStart() != 0 ||
        inputStreamStart() != 0) {
        state.SkipWithError("the input stream did not start");
        return false;
    }
    m_streaming = true;
    return true;
}

CoreInputStream::~CoreInputStream() {
    if (m_streaming) {
        inputStreamStop();
        controlStreamStop();
        inputStreamCleanup();
        controlStreamCleanup();
    }
    m_stopping = true;
    if (m_receiver.joinable()) {
        m_receiver.join();
    }
}
