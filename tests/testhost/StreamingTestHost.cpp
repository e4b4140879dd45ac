/*
 * Brings up the control, video, audio and RTSP services on one address and scripts the RTSP
 * replies that lead a client to the other three. The replies contain port numbers, so those
 * services must have their ports before script() runs, and RTSP starts last so that no request
 * arrives before its reply is set. Afterwards information flows the other way: the ANNOUNCE
 * recorded by the RTSP service supplies the settings for the video packetizer.
 */
#include "StreamingTestHost.h"

#include <cstdlib>

namespace twtest {

namespace {

constexpr const char* kSession = "0123ABCD";

// Port 48000 gives "unicast;server_port=48000-48001".
std::string serverPort(uint16_t port) {
    return "unicast;server_port=" + std::to_string(port) + "-" + std::to_string(port + 1);
}

// The number after "name:" in a session description, or -1.
long sdpNumber(const std::string& sdp, const std::string& name) {
    size_t at = sdp.find(name + ":");
    if (at == std::string::npos) {
        return -1;
    }
    // Skips the name and its colon. Base 0 accepts decimal as well as 0x-prefixed values, and
    // parsing stops at the first character that is not a digit.
    return strtol(sdp.c_str() + at + name.size() + 1, nullptr, 0);
}

ControlHostOptions controlOptions(const StreamingTestHostOptions& options) {
    ControlHostOptions control;
    control.address = options.address;
    control.encrypted = true;
    control.key = options.key;
    // Control traffic is encrypted in either case; bit 0x01 only selects the IV form. An
    // encryptionSupported of 0x03 gives Tagged12, 0x02 gives SequenceByte16.
    control.ivForm =
        (options.encryptionSupported & 0x01) ? ControlIvForm::Tagged12 : ControlIvForm::SequenceByte16;
    return control;
}

} // namespace

// The initializers read m_options after options was moved into it, so m_options must stay the
// first member declared.
StreamingTestHost::StreamingTestHost(StreamingTestHostOptions options)
    : m_options(std::move(options)), m_rtsp(RtspTestHost::Transport::Tcp, m_options.address),
      m_control(std::make_unique<ControlHost>(controlOptions(m_options))), m_audio(m_options.address),
      m_video(m_options.address) {
    // The chain stops at the first failure, and RTSP is then not started either, which leaves
    // rtspPort() at 0.
    m_ready = m_control->start() && m_video.start() && m_audio.bound();
    script();
    m_ready = m_ready && m_rtsp.start();
}

std::string StreamingTestHost::rtspUrl() const {
    return "rtsp://" + m_options.address + ":" + std::to_string(m_rtsp.port());
}

void StreamingTestHost::script() {
    std::string description = "v=0\r\no=- 0 0 IN IP4 " + m_options.address + "\r\n";
    // Other codecs add no line of their own to the description.
    if (m_options.codec == twtesthost::FixtureCodec::Hevc) {
        description += "a=fmtp:96 sprop-parameter-sets=AAAAAUAMAf//AWAAAAMAkAAAAwAAAwBdlZgJ\r\n";
    } else if (m_options.codec == twtesthost::FixtureCodec::Av1) {
        description += "a=rtpmap:98 AV1/90000\r\n";
    }
    if (m_options.rfi) {
        description += "a=x-nv-video[0].refPicInvalidation:1 \r\n";
    }
    description +=
        "a=x-ss-general.encryptionSupported:" + std::to_string(m_options.encryptionSupported) + "\r\n";

    // An empty reply means 200 OK with neither extra headers nor payload.
    m_rtsp.setReply("OPTIONS", "*", {});
    RtspScriptedReply describe;
    describe.payload = description;
    m_rtsp.setReply("DESCRIBE", "*", describe);
    RtspScriptedReply audio;
    audio.headers = {{"Session", std::string(kSession) + ";timeout = 90"},
                     {"Transport", serverPort(m_audio.port())},
                     {"X-SS-Ping-Payload", m_options.audioPingPayload}};
    m_rtsp.setReply("SETUP", "streamid=audio/0/0", audio);
    RtspScriptedReply video;
    video.headers = {{"Session", kSession},
                     {"Transport", serverPort(m_video.port())},
                     {"X-SS-Ping-Payload", m_options.videoPingPayload}};
    m_rtsp.setReply("SETUP", "streamid=video/0/0", video);
    RtspScriptedReply control;
    control.headers = {{"Session", kSession},
                       {"Transport", serverPort(m_control->port())},
                       {"X-SS-Connect-Data", "0x4D4F4F4E"}};
    // Both control targets get the same reply, so a client may use either. SETUP has no "*" entry,
    // so other stream targets get the 404 for unscripted requests.
    m_rtsp.setReply("SETUP", "streamid=control/13/0", control);
    m_rtsp.setReply("SETUP", "streamid=control/1/0", control);
    m_rtsp.setReply("ANNOUNCE", "*", {});
    m_rtsp.setReply("PLAY", "*", {});
}

// Returns the first ANNOUNCE if several were recorded.
std::string StreamingTestHost::announcedSdp() const {
    for (const auto& request : m_rtsp.requests()) {
        if (request.request.method == "ANNOUNCE") {
            return request.request.payload;
        }
    }
    return {};
}

// Call this only after the client's ANNOUNCE has been recorded, because the values are read from
// its text; without it packetSize would be -1.
twtesthost::VideoPacketizerConfig StreamingTestHost::packetizerFromAnnounce() const {
    std::string sdp = announcedSdp();
    twtesthost::VideoPacketizerConfig config;
    config.packetSize = int(sdpNumber(sdp, "x-nv-video[0].packetSize"));
    config.encrypt = (sdpNumber(sdp, "x-ss-general.encryptionEnabled") & 0x02) != 0;
    config.key = m_options.key;
    config.headerLength = 8;
    config.headerForm = 1;
    return config;
}

} // namespace twtest
