// Runs the real input stream against the test host's input sink: the connection state of a chosen host
// version, the stream's own TCP connection for hosts below generation 5, or from generation 5 on the
// real control stream to the test host's control end, whose input-data messages go to the sink. The
// core's log goes to the callback recorder.
#pragma once

#include "ControlHost.h"
#include "InputSink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace twtest {

struct InputHost {
    const char* name;
    int appVersion[4];
    uint32_t featureFlags;
};

class InputStreamHarness {
  public:
    static constexpr std::chrono::milliseconds kWait{10000};

    ~InputStreamHarness();

    // Sets connectionState up for the host and starts the sink (listening for the TCP connection of old
    // hosts on a loopback address of its own, unless told not to: then the address refuses), or the
    // control host and the control stream; then runs inputStreamInit
    // and inputStreamStart. Returns inputStreamStart's result, or -1 when a step before it failed.
    int start(const InputHost& host, bool listen = true);
    // Takes down what start brought up, in the order the connection does. Safe to call twice.
    void stop();

    InputSink& sink() { return *m_sink; }
    // The control host of generation 5 and later hosts.
    ControlHost& controlHost() { return *m_controlHost; }

    // Runs batch on the sending thread while it is inside the handling of an entry, so that everything
    // the batch queues is waiting together when the thread goes on. Returns when the batch has run.
    void whileSenderBusy(const std::function<void()>& batch);

    // The packets the sink recorded, as hex text ("00 00 00 0a 03 ..."), once at least count arrived
    // (or the wait ran out).
    std::vector<std::string> waitForPackets(size_t count);
    // Log lines of the core so far.
    std::vector<std::string> logLines() const;

  private:
    // Hands the control host's input-data messages to the sink until it holds count packets.
    void feedSink(size_t count);

    std::unique_ptr<InputSink> m_sink;
    std::unique_ptr<ControlHost> m_controlHost;
    uint16_t m_inputDataType = 0;
    size_t m_fed = 0;
    bool m_controlInitialized = false;
    bool m_controlStarted = false;
    bool m_inputInitialized = false;
    bool m_inputStarted = false;
};

std::string toHex(const std::vector<uint8_t>& bytes);

} // namespace twtest
