/*
 * Turns the API side's launch requests into streaming sessions, one at a time. launch ends the
 * previous session, takes the key and IV from the request, makes a clip if asked, starts the new
 * session and returns its RTSP URL, or an empty string after recording the reason. A starter
 * thread then waits for the client's PLAY, so that launch can answer before the client connects.
 * m_lock guards the session, the thread handle and the error list.
 */
#include "TestHost.h"

#include "GeneratedClip.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace twtest {

namespace {

using namespace std::chrono_literals;

// How long a session waits for the client's PLAY, in slices so that a cancel ends the wait.
constexpr auto kPlayWait = 120s;
constexpr auto kPlayWaitSlice = 250ms;

bool keyFromHex(const std::string& text, AesKey* key) {
    if (text.size() != 2 * key->size()) {
        return false;
    }
    for (size_t i = 0; i < key->size(); ++i) {
        const std::string pair = text.substr(2 * i, 2);
        char* end = nullptr;
        (*key)[i] = uint8_t(strtoul(pair.c_str(), &end, 16));
        // strtoul would skip a leading space or sign, so the first character must itself be a hex
        // digit. The end check catches a bad second one, as in "4g".
        if (*end != '\0' || !isxdigit(static_cast<unsigned char>(pair[0]))) {
            return false;
        }
    }
    return true;
}

// A missing argument reads as empty text, which the key, IV and mode parsers all reject.
std::string argument(const twtesthost::ApiRequestRecord& request, const std::string& name) {
    const auto found = request.arguments.find(name);
    return found == request.arguments.end() ? std::string() : found->second;
}

} // namespace

TestHost::TestHost(const twtesthost::HostApiCertificates& certificates, TestHostConfig config)
    : m_config(std::move(config)),
      m_api(std::make_unique<twtesthost::HostApiServer>(certificates, m_config.api)) {
    m_api->setSessionHandlers([this](const twtesthost::ApiRequestRecord& request) { return launch(request); },
                              [this] { endSession(); });
}

TestHost::~TestHost() {
    // The API server goes first because its handlers call into this object: a launch that came
    // after endSession would start another session.
    m_api.reset();
    endSession();
}

bool TestHost::ivFromKeyId(const std::string& keyId, std::array<uint8_t, 16>* iv) {
    char* end = nullptr;
    errno = 0;
    const long long number = strtoll(keyId.c_str(), &end, 10);
    // Signed and unsigned spellings of the 32 bits both pass: "-2" gives FF FF FF FE and "258"
    // gives 00 00 01 02. Empty text needs its own test, since strtoll would read it as 0 with
    // nothing left over.
    if (keyId.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > UINT32_MAX) {
        return false;
    }
    const uint32_t id = uint32_t(number);
    iv->fill(0);
    for (int i = 0; i < 4; ++i) {
        (*iv)[size_t(i)] = uint8_t(id >> (24 - 8 * i));
    }
    return true;
}

bool TestHost::sizeFromMode(const std::string& mode, int* width, int* height, int* fps) {
    int* parts[] = {width, height, fps};
    const char* at = mode.c_str();
    for (size_t i = 0; i < 3; ++i) {
        char* end = nullptr;
        errno = 0;
        const long value = strtol(at, &end, 10);
        // The separator is part of the check: "1280x720x60" passes, while "1280x720" fails at the
        // second number, which must be followed by an x.
        if (end == at || errno != 0 || value < 1 || value > 16384 || *end != (i < 2 ? 'x' : '\0')) {
            return false;
        }
        *parts[i] = int(value);
        at = end + (i < 2 ? 1 : 0);
    }
    return true;
}

std::string TestHost::launch(const twtesthost::ApiRequestRecord& request) {
    // Must come before m_lock is taken, because endSession locks the same mutex. It also leaves
    // m_streamStarter empty; assigning over a running thread would terminate the program.
    endSession();
    TestHostSessionConfig config = m_config.session;
    config.address = m_api->address();
    config.appVersion = m_api->appVersion();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!keyFromHex(argument(request, "rikey"), &config.key) ||
        !ivFromKeyId(argument(request, "rikeyid"), &config.iv)) {
        m_launchErrors.push_back(request.command + " without a usable rikey and rikeyid");
        return std::string();
    }
    int width = 0;
    int height = 0;
    int fps = 0;
    if (m_config.clipFromMode && sizeFromMode(argument(request, "mode"), &width, &height, &fps)) {
        try {
            config.clip = twtesthost::makeH264Clip(width, height, fps, 2 * fps);
        } catch (const std::exception& error) {
            m_launchErrors.push_back(request.command + ": no clip for its mode: " + error.what());
            return std::string();
        }
        config.codec = twtesthost::FixtureCodec::H264;
        config.fps = fps;
        if (config.frameCount == 0) {
            config.frameCount = size_t(fps) * 120;
        }
    }
    auto session = std::make_shared<TestHostSession>(config);
    if (!session->start(m_config.rtspPort)) {
        m_launchErrors.push_back(request.command + ": the session's ports did not bind");
        return std::string();
    }
    m_session = session;
    ++m_sessionsStarted;
    m_endSession = false;
    m_streaming = false;
    if (m_holdStreams) {
        return session->rtspUrl();
    }
    // The thread holds its own reference to the session and never takes m_lock.
    m_streamStarter = std::thread([this, session] {
        const auto deadline = std::chrono::steady_clock::now() + kPlayWait;
        while (!m_endSession && std::chrono::steady_clock::now() < deadline) {
            if (session->waitForPlayAndStream(kPlayWaitSlice)) {
                m_streaming = true;
                return;
            }
        }
    });
    return session->rtspUrl();
}

void TestHost::endSession() {
    std::shared_ptr<TestHostSession> session;
    std::thread starter;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_endSession = true;
        session = m_session;
        starter = std::move(m_streamStarter);
    }
    // Joined outside the lock, so that session() and the other readers need not wait for the
    // current slice. The join precedes stop because the starter may still be creating the
    // session's audio thread.
    if (starter.joinable()) {
        starter.join();
    }
    if (session) {
        session->stop();
    }
}

std::shared_ptr<TestHostSession> TestHost::session() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_session;
}

size_t TestHost::sessionsStarted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessionsStarted;
}

std::vector<std::string> TestHost::launchErrors() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_launchErrors;
}

} // namespace twtest
