// One whole test host on one 127.0.0.x: the HTTP/HTTPS API side, and for each launch or resume a
// streaming session keyed as the launch asks. The session's key is the launch's "rikey"; its IV is
// "rikeyid" as 4 bytes big-endian followed by 12 zero bytes, as the client's session makes it. The
// launch answers "sessionUrl0" with that session's RTSP URL. While the app runs, serverinfo reports the
// host busy with "currentgame"; a cancel ends the app and its session. The session streams its clip once
// the client has sent PLAY, unless the streams are held. Pairing is the API side's: the PIN is typed through
// pairing().
#pragma once

#include "HostApiServer.h"
#include "TestHostSession.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

struct TestHostConfig {
    twtesthost::HostApiConfig api;
    // The template of every session: its clip, frame rate and length. The address, key, IV and host
    // version come from the API side and the launch.
    TestHostSessionConfig session;
    // The session's RTSP port (0: a free one).
    uint16_t rtspPort = 0;
    // Each launch or resume streams a generated H.264 clip of its "mode" (WxHxFPS): two seconds at that
    // size and frame rate, looped for the template's frame count (0: two minutes). A launch without a
    // readable mode keeps the template's clip.
    bool clipFromMode = false;
};

class TestHost {
  public:
    TestHost(const twtesthost::HostApiCertificates& certificates, TestHostConfig config);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    twtesthost::HostApiServer& api() { return *m_api; }
    // The host's side of PIN pairing, where the person at the host types the PIN.
    twtesthost::HostApiPairing& pairing() { return m_api->pairing(); }
    const std::string& address() const { return m_api->address(); }

    // The session of the latest launch or resume (null before one); a cancelled one stays, stopped.
    std::shared_ptr<TestHostSession> session() const;
    size_t sessionsStarted() const;
    // True once the latest session's streams have started.
    bool streaming() const { return m_streaming.load(); }
    // While held, a launched session answers the handshake but streams no video or audio.
    void holdStreams(bool held) { m_holdStreams = held; }
    // Why a launch got no session: a missing or malformed key, a clip that could not be made, or ports
    // that did not bind.
    std::vector<std::string> launchErrors() const;

    // The IV a launch's "rikeyid" gives: the number's 4 bytes big-endian, then 12 zero bytes. False
    // when the text is not a 32-bit number.
    static bool ivFromKeyId(const std::string& keyId, std::array<uint8_t, 16>* iv);
    // A launch's "mode": width, height and frame rate, each 1-16384. False when it is not WxHxFPS.
    static bool sizeFromMode(const std::string& mode, int* width, int* height, int* fps);

  private:
    std::string launch(const twtesthost::ApiRequestRecord& request);
    void endSession();

    const TestHostConfig m_config;
    std::unique_ptr<twtesthost::HostApiServer> m_api;

    mutable std::mutex m_lock;
    std::shared_ptr<TestHostSession> m_session;
    std::thread m_streamStarter;
    std::atomic<bool> m_endSession{false};
    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_holdStreams{false};
    size_t m_sessionsStarted = 0;
    std::vector<std::string> m_launchErrors;
};

} // namespace twtest
