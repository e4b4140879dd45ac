/*
 * Plays the host's side of one streaming session: RTSP handshake, control channel, video, audio
 * and input. The configured version decides the transport and ciphers in the constructor; start
 * then opens the ports and scripts the RTSP replies. waitForPlayAndStream takes the stream's
 * parameters from the client's ANNOUNCE, after which video frames are pulled through nextFrame and
 * audio is sent from a thread of its own. Client messages collect in the control host and are read
 * on demand, for IDR requests and for input. The calls go in the order start,
 * waitForPlayAndStream, waitUntilStreamed, terminate, stop.
 */
#include "TestHostSession.h"

#include "AudioPacketizer.h"
#include "ControlWire.h"
#include "VideoPacketizer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>

namespace twtest {

namespace {

using namespace std::chrono_literals;

// The same identifier goes into all three SETUP replies.
constexpr const char* kSession = "7D1E5A0C";
constexpr const char* kConnectData = "0x54574854";

constexpr uint16_t kRumble = 0x010B;
constexpr uint16_t kMotionRequest = 0x5501;
constexpr uint16_t kHdrMode = 0x010E;
constexpr uint16_t kTerminationEncrypted = 0x0109;
constexpr uint16_t kTerminationGeneration7 = 0x0100;
constexpr uint16_t kInputDataGeneration5 = 0x0207;
constexpr uint16_t kInputData = 0x0206;
constexpr uint16_t kStartAEncrypted = 0x0302;
constexpr uint16_t kInvalidateReferenceFrames = 0x0301;

// Four numbers as a host prints its version; missing ones read as 0.
std::array<int, 4> parseVersion(const std::string& text) {
    std::array<int, 4> version{};
    const char* at = text.c_str();
    for (int& number : version) {
        char* end = nullptr;
        // strtol stops at the separator, which is then stepped over: "7.1.431.-1" gives 7, 1, 431
        // and -1, and "7.1" gives 7, 1, 0 and 0. The test for the terminator keeps the step from
        // running past the text.
        number = int(strtol(at, &end, 10));
        at = end;
        if (*at == '\0') {
            break;
        }
        ++at;
    }
    return version;
}

// The Transport value names a port pair, though only the first is served: 47998 gives
// "unicast;server_port=47998-47999".
std::string serverPort(uint16_t port) {
    return "unicast;server_port=" + std::to_string(port) + "-" + std::to_string(port + 1);
}

// The number after "a=<name>:" in a session description, or fallback.
long sdpNumber(const std::string& sdp, const std::string& name, long fallback) {
    const size_t at = sdp.find("a=" + name + ":");
    if (at == std::string::npos) {
        return fallback;
    }
    // The 3 covers "a=" and the colon. Base 0 accepts decimal and 0x numbers, and reading stops at
    // the first other character. A field that is present but has no number gives 0, not the
    // fallback.
    return strtol(sdp.c_str() + at + name.size() + 3, nullptr, 0);
}

} // namespace

TestHostSession::TestHostSession(TestHostSessionConfig config)
    : m_config(std::move(config)), m_version(parseVersion(m_config.appVersion)), m_video(m_config.address),
      m_audio(m_config.address) {
    // Hosts of generations 5 to 7 with a third number below 404 speak RTSP over ENet: 7.1.400
    // does, 7.1.431 uses TCP. On ENet the encryptedRtsp setting has no effect.
    m_rtspOverEnet = m_version[0] >= 5 && m_version[0] <= 7 && m_version[2] < 404;
    const auto transport = m_rtspOverEnet           ? RtspTestHost::Transport::Enet
                           : m_config.encryptedRtsp ? RtspTestHost::Transport::EncryptedTcp
                                                    : RtspTestHost::Transport::Tcp;
    m_rtsp = std::make_unique<RtspTestHost>(transport, m_config.address);
    m_rtsp->setKey(m_config.key);

    ControlHostOptions control;
    control.address = m_config.address;
    control.encrypted = versionAtLeast(7, 1, 431);
    control.key = m_config.key;
    // The tagged IV form needs both an extended host and bit 0x01 among the encryption features it
    // offers. Both ends must build the same IV, or no control message decrypts.
    control.ivForm = extended() && (m_config.encryptionSupported & 0x01) ? ControlIvForm::Tagged12
                                                                         : ControlIvForm::SequenceByte16;
    m_control = std::make_unique<ControlHost>(control);

    // From 7.1.431 the control channel is itself encrypted, so the input inside needs no cipher of
    // its own. Older 7.x input is read as GCM, and that of generations 5 and 6 as CBC.
    const InputSinkCipher cipher = versionAtLeast(7, 1, 431) ? InputSinkCipher::Plain
                                   : m_version[0] == 7       ? InputSinkCipher::Gcm
                                                             : InputSinkCipher::Cbc;
    m_input = std::make_unique<InputSink>(cipher, m_config.key, m_config.iv);
}

TestHostSession::~TestHostSession() {
    stop();
}

bool TestHostSession::versionAtLeast(int major, int minor, int patch) const {
    // Arrays compare from the first element on, so 7.2.0 and 8.0.0 are both at least 7.1.431 while
    // 7.1.400 is not. The fourth number does not count.
    const std::array<int, 3> have = {m_version[0], m_version[1], m_version[2]};
    const std::array<int, 3> want = {major, minor, patch};
    return have >= want;
}

bool TestHostSession::start(uint16_t rtspPort) {
    if (m_version[0] < 5) {
        return false;
    }
    // Without a clip no audio is made either. The session still starts and answers the handshake,
    // but waitForPlayAndStream refuses to stream.
    if (!m_config.clip.empty()) {
        try {
            // Audio as long as the video: 600 frames at 60 fps make 10000 ms. Multiplying before
            // dividing keeps the fraction of a second.
            const int durationMs = int(framesToSend() * 1000 / size_t(m_config.fps));
            m_opus = twtesthost::makeOpusFixture(2, m_config.audioFrameMs, durationMs);
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    const bool standard = m_config.standardPorts;
    // These ports must be bound before the replies are scripted, because the SETUP replies quote
    // the numbers actually in use.
    if (!m_control->start(standard ? 47999 : 0) || !m_video.start(standard ? 47998 : 0) ||
        !m_audio.start(standard ? 48000 : 0)) {
        return false;
    }
    scriptRtsp();
    // Overrides run after the standard script, so that they can replace its replies, and before
    // RTSP starts, so that a client never meets a half-made script.
    if (m_config.rtspOverrides) {
        m_config.rtspOverrides(*m_rtsp);
    }
    return m_rtsp->start(standard ? 48010 : rtspPort);
}

void TestHostSession::stop() {
    // Set before the join, because the audio loop ends early only when it sees this flag; it also
    // ends a wait for PLAY. The joinable test lets stop run again from the destructor after an
    // explicit call.
    m_stopping = true;
    if (m_audioThread.joinable()) {
        m_audioThread.join();
    }
    m_video.stop();
    m_control->stop();
    m_rtsp->stop();
}

std::string TestHostSession::rtspUrl() const {
    // Only RTSP over encrypted TCP gets the rtspenc scheme. The port is the one in use, so the URL
    // is meaningful once start has succeeded.
    const bool encrypted = m_config.encryptedRtsp && !m_rtspOverEnet;
    return std::string(encrypted ? "rtspenc" : "rtsp") + "://" + m_config.address + ":" +
           std::to_string(m_rtsp->port());
}

void TestHostSession::scriptRtsp() {
    RtspTestHost& rtsp = *m_rtsp;
    rtsp.setReply("OPTIONS", "*", {});
    RtspScriptedReply describe;
    describe.payload = "v=0\r\no=- 0 0 IN IP4 " + m_config.address + "\r\ns=Test Host\r\n";
    // The describe text tells the client which codec is offered: HEVC and AV1 each add a line,
    // H.264 adds none.
    if (m_config.codec == twtesthost::FixtureCodec::Hevc) {
        describe.payload += "a=fmtp:96 sprop-parameter-sets=AAAAAUAMAf//AWAAAAMAkAAAAwAAAwBdlZgJ\r\n";
    } else if (m_config.codec == twtesthost::FixtureCodec::Av1) {
        describe.payload += "a=rtpmap:98 AV1/90000\r\n";
    }
    if (m_config.rfi) {
        describe.payload += "a=x-nv-video[0].refPicInvalidation:1 \r\n";
    }
    if (extended()) {
        describe.payload +=
            "a=x-ss-general.encryptionSupported:" + std::to_string(m_config.encryptionSupported) + "\r\n" +
            "a=x-ss-general.encryptionRequested:" + std::to_string(m_config.encryptionRequested) + "\r\n";
        if (m_config.featureFlags != 0) {
            describe.payload +=
                "a=x-ss-general.featureFlags:" + std::to_string(m_config.featureFlags) + "\r\n";
        }
    }
    rtsp.setReply("DESCRIBE", "*", describe);

    RtspScriptedReply audio;
    // Only the audio reply adds a timeout after the identifier, so a client must cut at the
    // semicolon to get the value that the other two replies carry.
    audio.headers = {{"Session", std::string(kSession) + ";timeout = 90"},
                     {"Transport", serverPort(m_audio.port())},
                     {"X-SS-Ping-Payload", m_config.audioPingPayload}};
    rtsp.setReply("SETUP", "streamid=audio/0/0", audio);
    RtspScriptedReply video;
    video.headers = {{"Session", kSession},
                     {"Transport", serverPort(m_video.port())},
                     {"X-SS-Ping-Payload", m_config.videoPingPayload}};
    rtsp.setReply("SETUP", "streamid=video/0/0", video);
    RtspScriptedReply control;
    control.headers = {{"Session", kSession},
                       {"Transport", serverPort(m_control->port())},
                       {"X-SS-Connect-Data", kConnectData}};
    // The control stream is registered under both of its names, so a client may ask for either.
    rtsp.setReply("SETUP", "streamid=control/13/0", control);
    rtsp.setReply("SETUP", "streamid=control/1/0", control);
    rtsp.setReply("ANNOUNCE", "*", {});
    rtsp.setReply("PLAY", "*", {});
}

std::string TestHostSession::announcedSdp() const {
    for (const auto& recorded : m_rtsp->requests()) {
        if (recorded.request.method == "ANNOUNCE") {
            return recorded.request.payload;
        }
    }
    return {};
}

twtesthost::VideoPacketizerConfig TestHostSession::packetizerFromAnnounce() const {
    const std::string sdp = announcedSdp();
    twtesthost::VideoPacketizerConfig video;
    // With no ANNOUNCE recorded the description is empty and the size becomes -1, which
    // waitForPlayAndStream turns down.
    video.packetSize = int(sdpNumber(sdp, "x-nv-video[0].packetSize", -1));
    video.fecPercentage = m_config.fecPercentage;
    video.multiFec = versionAtLeast(7, 1, 431);
    video.headerLength = 8;
    video.headerForm = 1;
    // Video is encrypted only if the host is extended and the client switched on bit 0x02. An
    // encryptionEnabled of 5 has bits 0x01 and 0x04, so it leaves the video plain but encrypts the
    // audio.
    video.encrypt = extended() && (sdpNumber(sdp, "x-ss-general.encryptionEnabled", 0) & 0x02) != 0;
    video.key = m_config.key;
    video.ivSeed = m_config.lossSeed;
    return video;
}

bool TestHostSession::waitForPlayAndStream(std::chrono::milliseconds timeout) {
    // A session streams once; later calls return false. A call that times out has started nothing
    // and can be repeated, which lets TestHost wait in short slices.
    if (m_streaming || m_config.clip.empty()) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto played = [this] {
        for (const auto& recorded : m_rtsp->requests()) {
            if (recorded.request.method == "PLAY") {
                return true;
            }
        }
        return false;
    };
    while (!played()) {
        if (m_stopping || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    const std::string sdp = announcedSdp();
    const twtesthost::VideoPacketizerConfig video = packetizerFromAnnounce();
    if (video.packetSize <= 16) {
        return false;
    }
    const long encryptionEnabled = sdpNumber(sdp, "x-ss-general.encryptionEnabled", 0);
    const long featureFlags = sdpNumber(sdp, "x-nv-general.featureFlags", 0);
    const int frameMs = int(sdpNumber(sdp, "x-nv-aqos.packetDuration", 5));
    // Either of two fields can ask for encrypted audio: bit 0x04 of encryptionEnabled or bit 0x20
    // of the general feature flags.
    const bool audioEncrypted = (encryptionEnabled & 0x04) != 0 || (featureFlags & 0x20) != 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!m_video.waitForClient(left) || !m_audio.waitForClient(left)) {
        return false;
    }

    // Drops at random, never more shards of one block than its parity repairs; then what goes beyond.
    twtesthost::VideoFaultScript faults;
    faults.seed = m_config.lossSeed;
    // The random state and drop counts are shared pointers because the drop function outlives this
    // call, and copies of it must go on using the same state.
    auto random = std::make_shared<std::mt19937>(m_config.lossSeed);
    auto dropsPerBlock = std::make_shared<std::map<std::pair<uint32_t, int>, int>>();
    const double rate = m_config.lossRate;
    const double unrepairedRate = m_config.unrepairedLossRate;
    const uint32_t burstEvery = uint32_t(std::max(0, m_config.burstEveryFrames));
    auto dropped = m_videoDropped;
    faults.dropIf = [random, dropsPerBlock, rate, unrepairedRate, burstEvery,
                     dropped](const twtesthost::VideoDatagram& d) {
        std::uniform_real_distribution<double> chance(0, 1);
        int& drops = (*dropsPerBlock)[{d.frameNumber, d.block}];
        // A burst takes the first block's first data shard and every parity shard that could rebuild it.
        const bool burst =
            burstEvery > 0 && d.frameNumber % burstEvery == 0 && d.block == 0 && (d.parity || d.shard == 0);
        // The random number is drawn before the drop count is looked at, so a block that has used
        // up its allowance does not shift the seeded sequence. A block with two parity shards
        // loses at most two datagrams this way. The draw for unrepaired loss happens only when
        // that is switched on, so leaving it off keeps the sequence the same.
        const bool repairable = chance(*random) < rate && drops < d.parityShards;
        const bool unrepaired = unrepairedRate > 0 && chance(*random) < unrepairedRate;
        if (!burst && !repairable && !unrepaired) {
            return false;
        }
        // Every drop counts against the block, whatever its cause, so a burst uses up the
        // allowance for repairable loss as well.
        ++drops;
        ++*dropped;
        return true;
    };
    // The interval is in whole milliseconds: 16 at 60 fps, 33 at 30.
    m_video.streamFrames([this] { return nextFrame(); }, video, faults, 1000 / m_config.fps);
    m_audioThread = std::thread([this, audioEncrypted, frameMs] { streamAudio(audioEncrypted, frameMs); });
    m_streaming = true;
    return true;
}

size_t TestHostSession::idrRequests() const {
    if (versionAtLeast(7, 1, 431)) {
        // The client sends this message once to start the stream, so the first is not a request:
        // three messages mean two requests. The test for zero keeps the unsigned subtraction from
        // wrapping.
        const size_t startA = m_control->messages(kStartAEncrypted).size();
        return startA > 0 ? startA - 1 : 0;
    }
    return m_control->messages(kInvalidateReferenceFrames).size();
}

std::optional<twtesthost::VideoFrame> TestHostSession::nextFrame() {
    if (m_framesSent == framesToSend()) {
        return std::nullopt;
    }
    const size_t requests = idrRequests();
    if (requests > m_idrRequestsSeen) {
        // Requests that came together are answered by one key frame.
        m_idrRequestsSeen = requests;
        // Moves on to the next key frame, staying put if already on one. With key frames at 0 and
        // 60 in a clip of 120, position 75 wraps to 0. The bound ends the search in a clip that
        // has no key frame.
        for (size_t k = 0; k < m_config.clip.size() && !m_config.clip[m_clipPosition].keyFrame; ++k) {
            m_clipPosition = (m_clipPosition + 1) % m_config.clip.size();
        }
        ++m_idrRequestsAnswered;
    }
    const twtesthost::EncodedFrame& encoded = m_config.clip[m_clipPosition];
    twtesthost::VideoFrame frame;
    frame.data = encoded.bytes;
    // Counted up before use, so frame numbers begin at 1 and keep rising when the clip loops or
    // jumps.
    frame.frameNumber = uint32_t(++m_framesSent);
    frame.frameType = encoded.keyFrame ? 2 : 1;
    // A 90 kHz clock worked out from the frame count, so rounding does not add up: at 60 fps frame
    // 1 gets 1500 and frame 61 gets 91500. The product needs 64 bits, as it passes 32 from frame
    // 47722 on.
    frame.rtpTimestamp = uint32_t(uint64_t(m_framesSent) * 90000 / uint64_t(m_config.fps));
    m_clipPosition = (m_clipPosition + 1) % m_config.clip.size();
    return frame;
}

void TestHostSession::streamAudio(bool encrypt, int frameMs) {
    // The client asked for another packet duration than the fixture's: encoded again here, on the audio
    // thread, so that the video starts at once (encoding minutes of audio takes seconds on a busy machine,
    // longer than the client waits for its first frame).
    if (frameMs != m_opus.frameMs) {
        try {
            // Keeps the total length: 2000 packets of 5 ms become 1000 of 10 ms.
            m_opus = twtesthost::makeOpusFixture(2, frameMs, int(m_opus.packets.size()) * m_opus.frameMs);
        } catch (const std::runtime_error&) {
            // The failure is set before the done flag, because waitUntilStreamed waits for done
            // and then reads the failure; the other way round it could report success.
            m_audioFailed = true;
            m_audioDone = true;
            return;
        }
    }
    twtesthost::AudioPacketizerConfig config;
    config.packetDurationMs = frameMs;
    config.encrypt = encrypt;
    config.key = m_config.key;
    // Puts the launch's key number together again from the first four IV bytes, high byte first:
    // 00 00 01 02 gives 258.
    config.keyId = uint32_t(m_config.iv[0]) << 24 | uint32_t(m_config.iv[1]) << 16 |
                   uint32_t(m_config.iv[2]) << 8 | uint32_t(m_config.iv[3]);
    config.ssrc = 0x41554449;
    twtesthost::AudioPacketizer packetizer(config);

    // A block is four data shards and two FEC shards: at most two of them may go missing.
    std::mt19937 random(m_config.lossSeed ^ 0xA0D10u);
    std::map<uint16_t, int> dropsPerBlock;
    twtesthost::AudioSendScript script;
    script.dropIf = [&](const twtesthost::AudioDatagram& d) {
        // Data packets 4 to 7 all round down to 4, so they share one count. An FEC datagram's
        // sequence number is taken as the block's base already.
        const uint16_t base = d.isFec ? d.sequenceNumber : uint16_t(d.sequenceNumber & ~3u);
        int& drops = dropsPerBlock[base];
        if (std::uniform_real_distribution<double>(0, 1)(random) >= m_config.lossRate || drops >= 2) {
            return false;
        }
        ++drops;
        ++m_audioDropped;
        return true;
    };

    const auto begin = std::chrono::steady_clock::now();
    for (size_t i = 0; i < m_opus.packets.size() && !m_stopping; ++i) {
        // Each send time is reckoned from the start, not from the previous packet, so small delays
        // do not add up: at 5 ms, packet 200 is due after exactly one second.
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(frameMs) * i);
        // The exchange takes the request and clears it in one step, so one call of stallAudio
        // causes one stall.
        if (const long stall = m_audioStallMs.exchange(0); stall > 0) {
            // The packets that fall due during the stall are late afterwards and go out back to back.
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
            m_audioBurstStart = long(i);
        }
        if (!m_audio.send(packetizer.add(m_opus.packets[i]), script, std::chrono::microseconds(0))) {
            m_audioFailed = true;
            break;
        }
        ++m_audioSent;
    }
    m_audioDone = true;
}

void TestHostSession::stallAudio(std::chrono::milliseconds length) {
    // Only leaves the request for the audio thread, which picks it up before its next packet. A
    // second call before then replaces the first.
    m_audioStallMs = long(length.count());
}

bool TestHostSession::waitUntilStreamed(std::chrono::milliseconds timeout) {
    // Before streaming has begun the done flag would never be set, so this answers at once instead
    // of using up the timeout.
    if (!m_streaming) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_audioDone) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return m_video.waitUntilStreamed() && !m_audioFailed;
}

TestHostStreamCounts TestHostSession::counts() const {
    TestHostStreamCounts counts;
    // This is the planned length of the session, so it equals the frames handled once
    // waitUntilStreamed has returned true.
    counts.videoFrames = framesToSend();
    counts.videoDatagramsDropped = *m_videoDropped;
    counts.videoFramesRefused = m_video.refusedFrames().size();
    counts.idrRequestsAnswered = m_idrRequestsAnswered;
    counts.audioPackets = m_audioSent;
    counts.audioDatagramsDropped = m_audioDropped;
    return counts;
}

void TestHostSession::sendRumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) {
    m_control->send(kRumble, rumblePayload(controller, lowFreqMotor, highFreqMotor));
}

void TestHostSession::sendMotionRequest(uint16_t controller, uint8_t motionType, uint16_t reportRateHz) {
    // The payload takes the report rate before the motion type, the reverse of this method's
    // parameters.
    m_control->send(kMotionRequest, motionRequestPayload(controller, reportRateHz, motionType));
}

void TestHostSession::sendHdrMode(bool enabled, const std::array<uint16_t, 13>& metadata) {
    std::optional<std::array<uint16_t, 13>> values;
    if (extended()) {
        values = metadata;
    }
    m_control->send(kHdrMode, hdrModePayload(enabled, values));
}

void TestHostSession::terminate(uint32_t reason) {
    // The message type must fit the host's version: 0x0109 from 7.1.431 on, 0x0100 before.
    const uint16_t type = versionAtLeast(7, 1, 431) ? kTerminationEncrypted : kTerminationGeneration7;
    m_control->send(type, longTerminationPayload(reason));
}

bool TestHostSession::waitForClientDisconnect(std::chrono::milliseconds timeout) const {
    return m_control->waitForClientDisconnect(timeout);
}

void TestHostSession::feedInput() {
    const uint16_t type = m_version[0] == 5 || m_version[0] == 6 ? kInputDataGeneration5 : kInputData;
    // The control host returns all messages so far, and m_inputFed marks how many the sink already
    // has. The lock covers both, so that two callers cannot feed the same message twice.
    std::lock_guard<std::mutex> guard(m_inputLock);
    const auto messages = m_control->messages(type);
    for (; m_inputFed < messages.size(); ++m_inputFed) {
        const auto& message = messages[m_inputFed];
        m_input->acceptMessage(message.payload.data(), message.payload.size(), message.channel,
                               message.reliable ? 1 : 0);
    }
}

std::vector<ReceivedInput> TestHostSession::inputPackets() {
    feedInput();
    return m_input->packets();
}

std::vector<HostInputEvent> TestHostSession::inputEvents(std::vector<std::string>* errors) {
    // Reads all packets since the session began, so each call returns the whole list again, not
    // just what is new.
    return InputReader(m_version[0]).readAll(inputPackets(), errors);
}

std::vector<std::string> TestHostSession::inputErrors() {
    feedInput();
    return m_input->errors();
}

bool TestHostSession::waitForInputPackets(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is a total since the session began, so a test waiting for two more packets must
    // add those it already has. Each round also feeds newly arrived messages to the sink.
    while (inputPackets().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace twtest
