#include "InputStreamHarness.h"

#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "control/ControlStream.h"
#include "CoreLog.h"
#include "input/InputStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <future>

namespace twtest {

namespace {

const std::array<uint8_t, 16> kKey = {0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3,
                                      0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A, 0x2B};
const std::array<uint8_t, 16> kIv = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                     0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};

// The control host binds a free port; the TCP input port of old hosts is fixed, so each sink listens on
// a loopback address of its own in a block that nothing else uses.
constexpr const char* kControlHostAddress = "127.0.0.1";
constexpr uint8_t kInputSinkBlock = 35;
// Nothing listens at the input port here: connections to it are refused.
constexpr const char* kRefusingAddress = "127.0.36.1";

// Type of the control stream's input-data message: generation 5, and generation 7 and newer.
constexpr uint16_t kInputDataGen5 = 0x0207;
constexpr uint16_t kInputDataGen7 = 0x0206;

InputSinkCipher sinkCipherFor(const int* version) {
    if (versionAtLeast(version, 7, 1, 431)) {
        return InputSinkCipher::Plain;
    }
    return version[0] >= 7 ? InputSinkCipher::Gcm : InputSinkCipher::Cbc;
}

} // namespace

InputStreamHarness::~InputStreamHarness() {
    stop();
}

int InputStreamHarness::start(const InputHost& host, bool listen) {
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();
    ConnectionState& c = connectionState;
    c.callbacks = recorder.connectionCallbacks();
    setCoreLogSink(c.callbacks.onLog);
    c.interrupted.store(false);

    memcpy(c.appVersion, host.appVersion, sizeof(c.appVersion));
    c.hostFeatureFlags = host.featureFlags;
    memset(&c.settings, 0, sizeof(c.settings));
    memcpy(c.settings.sessionAesKey, kKey.data(), kKey.size());
    memcpy(c.settings.sessionAesIv, kIv.data(), kIv.size());
    c.encryptionEnabled = ENCRYPTION_ENABLED_CONTROL;
    c.controlConnectData = 0;

    const int* version = host.appVersion;
    m_sink = std::make_unique<InputSink>(sinkCipherFor(version), kKey, kIv);
    m_fed = 0;
    std::string hostAddress = kControlHostAddress;
    if (version[0] < 5) {
        hostAddress = listen ? m_sink->listenTcpOnOwnLoopback(kInputSinkBlock, INPUT_STREAM_TCP_PORT)
                             : kRefusingAddress;
        if (hostAddress.empty()) {
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, hostAddress.c_str(), &address.sin_addr);
    memset(&c.remoteAddress, 0, sizeof(c.remoteAddress));
    memcpy(&c.remoteAddress, &address, sizeof(address));
    c.remoteAddressLength = sizeof(address);
    memset(&c.localAddress, 0, sizeof(c.localAddress));
    memcpy(&c.localAddress, &address, sizeof(address));
    c.localAddressLength = sizeof(address);

    if (version[0] >= 5) {
        ControlHostOptions options;
        options.address = kControlHostAddress;
        options.encrypted = versionAtLeast(version, 7, 1, 431);
        options.key = kKey;
        options.ivForm = ControlIvForm::Tagged12;
        m_controlHost = std::make_unique<ControlHost>(options);
        if (!m_controlHost->start()) {
            return -1;
        }
        m_inputDataType = version[0] == 5 ? kInputDataGen5 : kInputDataGen7;
        c.controlPort = m_controlHost->port();
        if (controlStreamInit() != 0) {
            return -1;
        }
        m_controlInitialized = true;
    }
    if (inputStreamInit() != 0) {
        return -1;
    }
    m_inputInitialized = true;
    if (m_controlInitialized) {
        if (controlStreamStart() != 0) {
            return -1;
        }
        m_controlStarted = true;
    }
    int result = inputStreamStart();
    m_inputStarted = result == 0;
    return result;
}

void InputStreamHarness::stop() {
    if (m_inputStarted) {
        inputStreamStop();
        m_inputStarted = false;
    }
    if (m_controlStarted) {
        controlStreamStop();
        m_controlStarted = false;
    }
    if (m_inputInitialized) {
        inputStreamCleanup();
        m_inputInitialized = false;
    }
    if (m_controlInitialized) {
        controlStreamCleanup();
        m_controlInitialized = false;
    }
    if (m_controlHost) {
        // What the stop still sent reaches the sink before the control host goes.
        feedSink(0);
        m_controlHost.reset();
    }
    setCoreLogSink(nullptr);
    CallbackRecorder::instance().setHook(Slot::Log, nullptr);
}

void InputStreamHarness::feedSink(size_t count) {
    if (count > 0) {
        m_controlHost->waitForMessages(m_inputDataType, count, kWait);
    }
    std::vector<RecordedControlMessage> messages = m_controlHost->messages(m_inputDataType);
    for (; m_fed < messages.size(); ++m_fed) {
        const RecordedControlMessage& message = messages[m_fed];
        m_sink->acceptMessage(message.payload.data(), message.payload.size(), message.channel,
                              message.reliable ? 1 : 0);
    }
}

void InputStreamHarness::whileSenderBusy(const std::function<void()>& batch) {
    // A text that is nothing but a byte that cannot start a character makes the sending thread log while
    // it holds that entry; the batch runs inside that log call.
    static constexpr const char* kMarker = "Invalid unicode code point starting byte: fe";
    std::promise<void> ran;
    CallbackRecorder::instance().setHook(Slot::Log, [&](const RecordedCall& call) {
        if (call.text.find(kMarker) != std::string::npos) {
            batch();
            ran.set_value();
        }
    });
    std::future<void> done = ran.get_future();
    if (ScQueueUtf8Text("\xFE", 1) == 0) {
        done.wait_for(kWait);
    }
    CallbackRecorder::instance().setHook(Slot::Log, nullptr);
}

std::vector<std::string> InputStreamHarness::waitForPackets(size_t count) {
    if (m_controlHost) {
        feedSink(count);
    }
    m_sink->waitForPackets(count, kWait);
    std::vector<std::string> hex;
    for (const ReceivedInput& input : m_sink->packets()) {
        hex.push_back(toHex(input.packet));
    }
    return hex;
}

std::vector<std::string> InputStreamHarness::logLines() const {
    return CallbackRecorder::instance().logLines();
}

std::string toHex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        snprintf(digits, sizeof(digits), text.empty() ? "%02x" : " %02x", byte);
        text += digits;
    }
    return text;
}

} // namespace twtest
