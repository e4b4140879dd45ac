/*
 * Runs the client side of the RTSP handshake against a scripted host on loopback addresses, then
 * checks the requests the host received, the global connection state, the log lines and the audio
 * pings. A typical test scripts the replies, starts the host to get a port, points connectionState
 * at it with aimAt and calls handshake; the tests that go through ScStartConnection pass the port
 * in a URL instead. Tables of cases drive the version, error, port and URL checks, and single
 * tests cover interrupts, retries, pings and stages. Connection state, timeouts, stage operations
 * and log sink are global, so what one test changes must be put back before the next.
 */
#include "rtsp/RtspHandshake.h"

#include "audio/AudioStream.h"
#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "connection/StageOperations.h"
#include "CoreLog.h"
#include "DatagramSink.h"
#include "FullAcceptQueue.h"
#include "rtsp/RtspTransport.h"
#include "RtspTestHost.h"
#include "SocketErrors.h"
#include "SocketTestSupport.h"
#include "StreamCore.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace twtest;

namespace {

using Transport = RtspTestHost::Transport;
using Target = std::pair<std::string, std::string>;

// Client and host must hold the same 16 bytes: SetUp copies them into the settings, the tests hand
// them to the host, and tamperedFrame seals its frame with them.
const AesKey kKey = {0x51, 0x0f, 0x7a, 0x33, 0x90, 0x12, 0xc4, 0x6e,
                     0x08, 0xb9, 0x21, 0xd5, 0x47, 0xe3, 0x6a, 0x1c};
// The audio reply sends this value followed by ";timeout = 90", yet later requests are expected to
// carry the bare value, so the client has to cut it at the semicolon.
constexpr const char* kSession = "DEADBEEFCAFE";
// Ping payloads are exactly 16 characters, the length the tests read back from the connection
// state. A shorter one makes the client fall back to a plain "PING", as
// AudioPingWithoutPayloadSaysPing shows.
constexpr const char* kAudioPing = "0123456789ABCDEF";
constexpr const char* kVideoPing = "FEDCBA9876543210";
constexpr uint16_t kVideoPort = 47110;
constexpr uint16_t kControlPort = 47111;
// The real URL contains a port that is known only once the host runs, so the constant sequences
// cannot spell it out.
constexpr const char* kUrl = "URL"; // stands for the request URL in the expected sequences

// With this description the version matrix expects HEVC, reference picture invalidation and
// feature flags of 3. The blank before 0x3 and the one before a line end are part of the test:
// parsing has to cope with both. There is no surround information in it, which the
// SurroundLayoutMissing case relies on.
const char* kDescription = "v=0\r\n"
                           "o=- 0 0 IN IP4 127.0.0.1\r\n"
                           "a=fmtp:96 sprop-parameter-sets=AAAAAUdAHpWoKA9k\r\n"
                           "a=x-nv-video[0].refPicInvalidation:1 \r\n"
                           "a=x-ss-general.featureFlags: 0x3\r\n";

// One recorder serves the whole process, so calls pile up across tests unless SetUp resets it.
CallbackRecorder& recorder() {
    return CallbackRecorder::instance();
}

// Status and reason keep the defaults of RtspScriptedReply, which the successful handshakes depend
// on.
RtspScriptedReply replyWith(RtspHeaders headers) {
    RtspScriptedReply reply;
    reply.headers = std::move(headers);
    return reply;
}

RtspScriptedReply status(int code, const char* reason) {
    RtspScriptedReply reply;
    reply.status = code;
    reply.reason = reason;
    return reply;
}

// Builds a port pair as a host would send it: 47110 gives "unicast;server_port=47110-47111", and
// the client is expected to take the first number. The sum is computed as int, so port 65535 would
// give 65536 rather than wrap to 0.
std::string serverPort(uint16_t port) {
    return "unicast;server_port=" + std::to_string(port) + "-" + std::to_string(port + 1);
}

// The answers of a host that accepts everything. The audio SETUP names the sink's port, so that the
// client's pings can be seen.
void scriptWellBehavedHost(RtspTestHost& host, uint16_t audioPort) {
    // Replies set after this function ran replace or take precedence over these, even where a "*"
    // entry meets a named target such as PLAY "/". The error and fallback tests build on that, so
    // call this first.
    host.setReply("OPTIONS", "*", {});
    RtspScriptedReply describe;
    describe.payload = kDescription;
    host.setReply("DESCRIBE", "*", describe);
    RtspScriptedReply audio = replyWith({{"Session", std::string(kSession) + ";timeout = 90"},
                                         {"Transport", serverPort(audioPort)},
                                         {"X-SS-Ping-Payload", kAudioPing}});
    // Both spellings of the target are scripted because hosts of generation 3 and 4 are asked for
    // "streamid=audio", later ones for "streamid=audio/0/0". The same holds for video.
    host.setReply("SETUP", "streamid=audio/0/0", audio);
    host.setReply("SETUP", "streamid=audio", audio);
    RtspScriptedReply video = replyWith(
        {{"Session", kSession}, {"Transport", serverPort(kVideoPort)}, {"X-SS-Ping-Payload", kVideoPing}});
    host.setReply("SETUP", "streamid=video/0/0", video);
    host.setReply("SETUP", "streamid=video", video);
    RtspScriptedReply control = replyWith({{"Session", kSession},
                                           {"Transport", serverPort(kControlPort)},
                                           {"X-SS-Connect-Data", "0x12345678"}});
    // Version 7.1.431 moves the control stream from 1/0 to 13/0. Scripting both lets one host
    // serve all rows of the version matrix.
    host.setReply("SETUP", "streamid=control/1/0", control);
    host.setReply("SETUP", "streamid=control/13/0", control);
    host.setReply("ANNOUNCE", "*", {});
    host.setReply("PLAY", "*", {});
}

// Prepares the global connection state for a stereo 1080p session and undoes the global changes
// afterwards. The audio stream is initialised for the whole test; a test that lets
// ScStartConnection run the stages must clean it up first and initialise it again at the end, so
// that TearDown finds it as SetUp left it.
class RtspHandshakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset comes before the sink is installed, so that logged() sees lines of the current
        // test alone.
        recorder().reset();
        setCoreLogSink(recorder().connectionCallbacks().onLog);
        ConnectionState& c = connectionState;
        c.settings = STREAM_SETTINGS{};
        c.settings.width = 1920;
        c.settings.height = 1080;
        c.settings.fps = 60;
        // High enough to keep the host's real address in the request URL: the LowBitrate case
        // shows that 14999 already switches it to 0.0.0.0.
        c.settings.bitrateKbps = 20000;
        c.settings.packetSize = 1392;
        c.settings.remoteMode = REMOTE_MODE_LOCAL;
        c.settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        c.settings.videoFormats = VFMT_H264 | VFMT_HEVC;
        memcpy(c.settings.sessionAesKey, kKey.data(), kKey.size());
        c.videoCallbacks = recorder().videoCallbacks();
        c.audioCallbacks = recorder().audioCallbacks();
        // The flag outlives a test. Left set by an interrupt test, it would make the next
        // handshake give up early.
        c.interrupted.store(false);
        ASSERT_TRUE(sink.bound());
        // Must precede the handshake, which already sends audio pings while it is still running.
        ASSERT_EQ(audioStreamInit(), 0);
    }

    void TearDown() override {
        audioStreamCleanup();
        // Several tests shorten or lengthen the waits; without this their values would leak into
        // the tests that follow.
        rtspTimeouts = defaultRtspTimeouts();
        connectionState.interrupted.store(false);
        // Also removes logAndInterruptAfterAudioSetup where a test installed it, which would
        // otherwise interrupt later handshakes.
        setCoreLogSink(nullptr);
    }

    // Points the connection at the host's address and RTSP port, as stage 2 leaves it.
    void aimAt(uint16_t port, const char* appVersion, const char* address = "127.0.0.1") {
        ConnectionState& c = connectionState;
        // Kept as a member because handshake() passes a pointer to its characters. aimAt therefore
        // has to run before handshake(), which would otherwise announce an empty version.
        m_appVersion = appVersion;
        // The parsed numbers go into the connection state, while handshake() passes the text form.
        // Both must describe the same version.
        parseAppVersion(appVersion, c.appVersion);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        // ASSERT macros return without a value, so this function has to be void. A failure leaves
        // aimAt but does not by itself stop the calling test.
        ASSERT_EQ(inet_pton(AF_INET, address, &remote.sin_addr), 1);
        c.remoteAddress = {};
        memcpy(&c.remoteAddress, &remote, sizeof(remote));
        c.remoteAddressLength = sizeof(remote);
        // The local end uses the same loopback address with port 0, leaving the choice of a port
        // to the system.
        sockaddr_in local = remote;
        local.sin_port = 0;
        c.localAddress = {};
        memcpy(&c.localAddress, &local, sizeof(local));
        c.localAddressLength = sizeof(local);
        c.rtspPort = port;
    }

    // The RTSP URL that a launch request of this transport would return, or null.
    std::string launchUrl(Transport transport, uint16_t port) const {
        // The URL built for Enet would say "rtsp", but no Enet case uses it: their rows have
        // withLaunchUrl false, and the error test passes a URL for the encrypted transport alone.
        const char* scheme = transport == Transport::EncryptedTcp ? "rtspenc" : "rtsp";
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }

    int handshake(const char* rtspUrl) {
        SERVER_INFORMATION info{"127.0.0.1", m_appVersion.c_str(), nullptr, rtspUrl, SCM_H264 | SCM_HEVC};
        return performRtspHandshake(&info);
    }

    // One message of the core was exactly this line (with or without its line break).
    bool logged(const std::string& line) const {
        // Compares whole lines rather than searching for a part, so "failed: 404" does not match a
        // longer line that merely contains it.
        for (const RecordedCall& call : recorder().calls(Slot::Log)) {
            if (call.text == line + "\n" || call.text == line) {
                return true;
            }
        }
        return false;
    }

    // Receives the audio pings on a UDP port of its own, which the scripted audio SETUP reply
    // names as the server port.
    DatagramSink sink;

  private:
    std::string m_appVersion;
};

// ---- The version matrix ------------------------------------------------------------------------------

struct VersionCase {
    const char* name;
    const char* appVersion;
    Transport transport;
    bool withLaunchUrl;
    // Used only for rows without a launch URL; otherwise the expected URL is the launch URL
    // itself.
    const char* urlScheme; // of the request URL
    int clientVersion;
    const char* transportHeader; // value of the SETUP Transport header, blanks trimmed
    std::vector<Target> sequence;
};

// These hosts get no control SETUP, so the control port and connect data are expected to stay 0,
// and each stream gets its own PLAY.
const std::vector<Target> kGeneration3And4Sequence = {
    {"OPTIONS", kUrl},
    {"DESCRIBE", kUrl},
    {"SETUP", "streamid=audio"},
    {"SETUP", "streamid=video"},
    {"ANNOUNCE", "streamid=video"},
    {"PLAY", "streamid=video"},
    {"PLAY", "streamid=audio"},
};
// Used from generation 5 up to 7.1.430: a control SETUP is added, but ANNOUNCE still targets video
// and PLAY is still sent per stream.
const std::vector<Target> kBefore431Sequence = {
    {"OPTIONS", kUrl},
    {"DESCRIBE", kUrl},
    {"SETUP", "streamid=audio/0/0"},
    {"SETUP", "streamid=video/0/0"},
    {"SETUP", "streamid=control/1/0"},
    {"ANNOUNCE", "streamid=video"},
    {"PLAY", "streamid=video"},
    {"PLAY", "streamid=audio"},
};
// ANNOUNCE moves to the control stream and a single PLAY for "/" replaces the two per-stream ones,
// which makes seven requests instead of eight.
const std::vector<Target> kFrom431Sequence = {
    {"OPTIONS", kUrl},
    {"DESCRIBE", kUrl},
    {"SETUP", "streamid=audio/0/0"},
    {"SETUP", "streamid=video/0/0"},
    {"SETUP", "streamid=control/13/0"},
    {"ANNOUNCE", "streamid=control/13/0"},
    {"PLAY", "/"},
};
constexpr const char* kUnicast = "unicast;X-GS-ClientPort=50000-50001";

class VersionMatrixTest : public RtspHandshakeTest, public ::testing::WithParamInterface<VersionCase> {};

// Performs a full handshake as each host version and checks three things in turn: the order of
// methods and targets, the headers and payload of every request, and the state and first ping that
// result. Neighbouring rows such as 7.1.403 and 7.1.404 pin the exact version at which the
// behaviour changes.
TEST_P(VersionMatrixTest, NegotiatesWithTheHostsVariant) {
    const VersionCase& v = GetParam();
    RtspTestHost host(v.transport);
    host.setKey(kKey);
    scriptWellBehavedHost(host, sink.port());
    ASSERT_TRUE(host.start());
    // The port is read after start(), since the host is given none and gets one when it starts.
    aimAt(host.port(), v.appVersion);
    std::string url = launchUrl(v.transport, host.port());

    ASSERT_EQ(handshake(v.withLaunchUrl ? url.c_str() : nullptr), 0);

    std::string requestUrl =
        v.withLaunchUrl ? url : std::string(v.urlScheme) + "://127.0.0.1:" + std::to_string(host.port());
    std::vector<RecordedRtspRequest> requests = host.requests();
    std::vector<Target> targets;
    for (const RecordedRtspRequest& r : requests) {
        // Puts the placeholder back in place of the real URL so that the list can be compared with
        // the constant sequences. Any other target stays as sent, so a wrong URL shows up in the
        // failure output.
        targets.emplace_back(r.request.method, r.request.target == requestUrl ? kUrl : r.request.target);
    }
    // Fatal on a mismatch, because the per-request checks below assume this order and number of
    // requests.
    ASSERT_EQ(targets, v.sequence);

    bool generation5On = connectionState.appVersion[0] >= 5;
    // Turns true after the first SETUP has been checked. The audio SETUP must therefore carry no
    // Session header, while the video SETUP and everything after it must.
    bool sessionKnown = false;
    for (size_t i = 0; i < requests.size(); ++i) {
        const RtspRequestText& r = requests[i].request;
        SCOPED_TRACE(r.method + " " + r.target);
        EXPECT_EQ(r.protocol, "RTSP/1.0");
        ASSERT_GE(r.headers.size(), 2u);
        // CSeq counts from 1 across the whole handshake, even over TCP, where each request has its
        // own connection: OPTIONS is 1, DESCRIBE 2, the audio SETUP 3.
        EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"CSeq", std::to_string(i + 1)}));
        EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"X-GS-ClientVersion",
                                                                     std::to_string(v.clientVersion)}));
        if (v.transport == Transport::Enet) {
            EXPECT_FALSE(r.header("Host"));
        } else {
            EXPECT_EQ(r.header("Host"), "127.0.0.1");
        }
        EXPECT_EQ(r.header("Session"), sessionKnown ? std::optional<std::string>(kSession) : std::nullopt);
        // rfind with position 0 is a prefix test. It leaves out the control SETUP under either of
        // its names, for which these two headers are not checked.
        if (r.method == "SETUP" && r.target.rfind("streamid=control", 0) != 0) {
            // An empty expected value still demands that the header is present, since a missing
            // one would come back as an empty optional and not as an empty string.
            EXPECT_EQ(r.header("Transport"), v.transportHeader);
            EXPECT_EQ(r.header("If-Modified-Since"), "Thu, 01 Jan 1970 00:00:00 GMT");
        }
        // Set after the Session check above, so that it takes effect from the next request on.
        if (r.method == "SETUP") {
            sessionKnown = true;
        }
        if (r.method == "DESCRIBE") {
            EXPECT_EQ(r.header("Accept"), "application/sdp");
            EXPECT_EQ(r.header("If-Modified-Since"), "Thu, 01 Jan 1970 00:00:00 GMT");
        }
        if (r.method == "ANNOUNCE") {
            EXPECT_EQ(r.header("Content-type"), "application/sdp");
            EXPECT_EQ(r.header("Content-length"), std::to_string(r.payload.size()));
            // A result of 0 means that the description starts with the version line.
            EXPECT_EQ(r.payload.rfind("v=0\r\n", 0), 0u) << r.payload;
            // The description names the video port learned from the video SETUP (generation 3: fixed).
            std::string videoLine =
                "m=video " + std::to_string(connectionState.appVersion[0] < 4 ? 47996 : kVideoPort);
            EXPECT_NE(r.payload.find(videoLine), std::string::npos) << r.payload;
        } else {
            EXPECT_EQ(r.payload, "");
        }
        if (v.transport == Transport::EncryptedTcp) {
            EXPECT_TRUE(requests[i].decrypted);
            // The first sequence number is left open; what counts is that it rises by one per
            // request although every request uses a new connection. Reusing or restarting the
            // counter would fail here.
            if (i > 0) {
                EXPECT_EQ(requests[i].sequenceNumber, requests[i - 1].sequenceNumber + 1);
            }
        }
    }
    if (v.transport == Transport::Enet) {
        // A single entry means that the whole sequence ran over one ENet connection, opened with
        // connect data 0.
        EXPECT_EQ(host.enetConnectData(), std::vector<uint32_t>{0});
    } else {
        EXPECT_EQ(host.connectionCount(), requests.size()); // one connection per request
    }

    const ConnectionState& c = connectionState;
    // Client and host both offer H.264 and HEVC, so this also fixes which of the two wins with the
    // scripted description.
    EXPECT_EQ(c.negotiatedVideoFormat, VFMT_HEVC);
    EXPECT_TRUE(c.hostSupportsRfi);
    EXPECT_EQ(c.hostFeatureFlags, 3u);
    EXPECT_EQ(c.audioPort, sink.port());
    EXPECT_EQ(c.videoPort, kVideoPort);
    EXPECT_EQ(c.controlPort, generation5On ? kControlPort : 0);
    EXPECT_EQ(c.controlConnectData, generation5On ? 0x12345678u : 0u);
    // The length is given explicitly, so the comparison covers exactly 16 bytes and does not need
    // a terminator in the field.
    EXPECT_EQ(std::string(c.audioPingPayload, 16), kAudioPing);
    EXPECT_EQ(std::string(c.videoPingPayload, 16), kVideoPing);
    EXPECT_EQ(c.normalOpusLayout.channelCount, 2);
    EXPECT_TRUE(logged("Audio port: " + std::to_string(sink.port())));
    EXPECT_TRUE(logged("Video port: " + std::to_string(kVideoPort)));

    // The host saw the client's audio address during the handshake: the first ping carries the host's
    // payload and the counter 1.
    ASSERT_TRUE(sink.waitForCount(1));
    // The counter follows the payload as four bytes with the lowest last, 20 bytes in all. The
    // explicit length 4 is needed because the literal contains zero bytes, at which a plain
    // conversion would stop.
    EXPECT_EQ(sink.datagrams()[0].bytes, std::string(kAudioPing) + std::string("\0\0\0\1", 4));
}

// The rows come in pairs around each switch: 7.1.403 uses ENet and 7.1.404 TCP, 7.1.430 uses the
// older sequence and 7.1.431 the newer one. Names must be unique and made of letters, digits and
// underscores, because they become test names.
const VersionCase kVersionCases[] = {
    {"Generation3", "3.20.3.63", Transport::Tcp, false, "rtsp", 10, "", kGeneration3And4Sequence},
    {"Generation4", "4.0.0.0", Transport::Tcp, true, "rtsp", 11, "", kGeneration3And4Sequence},
    {"Generation5", "5.2.450.0", Transport::Tcp, false, "rtsp", 12, "", kBefore431Sequence},
    {"Generation6OverEnet", "6.1.200.0", Transport::Enet, false, "rtspru", 13, kUnicast, kBefore431Sequence},
    {"Version7_1_403OverEnet", "7.1.403.0", Transport::Enet, false, "rtspru", 14, kUnicast,
     kBefore431Sequence},
    {"Version7_1_404OverTcp", "7.1.404.0", Transport::Tcp, false, "rtsp", 14, kUnicast, kBefore431Sequence},
    {"Version7_1_430", "7.1.430.0", Transport::Tcp, true, "rtsp", 14, kUnicast, kBefore431Sequence},
    {"Version7_1_431", "7.1.431.0", Transport::Tcp, true, "rtsp", 14, kUnicast, kFrom431Sequence},
    {"Version7_1_431Encrypted", "7.1.431.-1", Transport::EncryptedTcp, true, "rtspenc", 14, kUnicast,
     kFrom431Sequence},
};

INSTANTIATE_TEST_SUITE_P(Hosts, VersionMatrixTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Failures ----------------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    Transport transport;
    const char* appVersion;
    // Runs after the good replies are scripted and before the host starts. It may replace replies,
    // but also change connectionState or rtspTimeouts, since SetUp has already run by then.
    std::function<void(RtspTestHost&)> misbehave;
    // A refusal by the host is returned as its status code, such as 404 or 453. Other failures
    // give a negative value or a socket error number such as 10060.
    int expected;
    const char* log;
};

// PlainReplyToEncryptedRequest depends on these bytes going out as they are, without being sealed,
// even on an encrypted host.
RtspScriptedReply raw(std::string bytes) {
    RtspScriptedReply reply;
    reply.rawBytes = std::move(bytes);
    return reply;
}

// An answer to the first encrypted request (sequence 1 of the host's own counter), tampered with.
RtspScriptedReply tamperedFrame(const std::function<void(std::string&)>& tamper) {
    // Starts from a correctly sealed frame, so that the change made by tamper is the one thing the
    // client can object to.
    std::string frame = sealRtspFrame(kKey, 1, 'H', "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n");
    tamper(frame);
    return raw(frame);
}

RtspScriptedReply withheld() {
    RtspScriptedReply reply;
    reply.withhold = true;
    return reply;
}

class HandshakeErrorTest : public RtspHandshakeTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each case breaks one step of an otherwise good handshake and checks the result together with the
// log line, because many causes share the result -1 and differ in the log alone.
TEST_P(HandshakeErrorTest, FailsWithTheCauseAndItsLog) {
    const ErrorCase& e = GetParam();
    RtspTestHost host(e.transport);
    host.setKey(kKey);
    scriptWellBehavedHost(host, sink.port());
    e.misbehave(host);
    ASSERT_TRUE(host.start());
    aimAt(host.port(), e.appVersion);
    std::string url = launchUrl(e.transport, host.port());

    // The encrypted cases need the launch URL for its "rtspenc" scheme; all others let the client
    // build the URL.
    EXPECT_EQ(handshake(e.transport == Transport::EncryptedTcp ? url.c_str() : nullptr), e.expected);
    EXPECT_TRUE(logged(e.log)) << e.log;
}

const ErrorCase kErrorCases[] = {
    {"OptionsNotFound", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", status(404, "Not Found")); }, 404,
     "RTSP OPTIONS request failed: 404"},
    {"DescribeNotFoundOverEnet", Transport::Enet, "7.1.403.0",
     [](RtspTestHost& h) { h.setReply("DESCRIBE", "*", status(404, "Not Found")); }, 404,
     "RTSP DESCRIBE request failed: 404"},
    {"DescribeWithoutContent", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("DESCRIBE", "*", {}); }, -1, "RTSP DESCRIBE no content in response"},
    {"SurroundLayoutMissing", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost&) { connectionState.settings.audioConfiguration = AUDIO_LAYOUT_7_1; }, -4,
     "No surround parameters found for channel count: 8"},
    {"SessionMissing", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) {
         // The Transport value holds no usable port either, but that alone would be tolerated with
         // a default port; the missing session is what ends the handshake.
         h.setReply("SETUP", "streamid=audio/0/0", replyWith({{"Transport", "x"}}));
     },
     -1, "RTSP SETUP streamid=audio is missing session attribute"},
    {"SessionMalformed", Transport::Tcp, "3.20.3.63",
     [](RtspTestHost& h) {
         // The header exists but nothing stands before the semicolon. This must be reported as
         // malformed, unlike the absent header in the case before.
         h.setReply("SETUP", "streamid=audio", replyWith({{"Session", ";timeout=90"}}));
     },
     -1, "RTSP SETUP streamid=audio has malformed session attribute"},
    {"VideoSetupUnavailable", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("SETUP", "streamid=video/0/0", status(503, "Service Unavailable")); },
     503, "RTSP SETUP streamid=video request failed: 503"},
    {"ControlSetupRefused", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("SETUP", "streamid=control/13/0", status(400, "Bad Request")); }, 400,
     "RTSP SETUP streamid=control request failed: 400"},
    {"AnnounceRefused", Transport::Enet, "7.1.403.0",
     [](RtspTestHost& h) { h.setReply("ANNOUNCE", "*", status(400, "Bad Request")); }, 400,
     "RTSP ANNOUNCE request failed: 400"},
    {"PlayRefused", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("PLAY", "/", status(453, "Not Enough Bandwidth")); }, 453,
     "RTSP PLAY failed: 453"},
    {"PlayAudioRefused", Transport::Tcp, "7.1.430.0",
     [](RtspTestHost& h) { h.setReply("PLAY", "streamid=audio", status(453, "Not Enough Bandwidth")); }, 453,
     "RTSP PLAY streamid=audio failed: 453"},
    {"OversizeReply", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) {
         // The body alone has the maximum length, so the 19 bytes of status line and blank line
         // push the reply over the limit.
         h.setReply("DESCRIBE", "*",
                    raw("RTSP/1.0 200 OK\r\n\r\n" + std::string(RTSP_MAX_RESPONSE_LENGTH, 'x')));
     },
     10040, "RTSP response exceeded maximum allowed size"},
    {"OversizeReplyOverEnet", Transport::Enet, "7.1.403.0",
     [](RtspTestHost& h) {
         h.setReply("OPTIONS", "*",
                    raw("RTSP/1.0 200 OK\r\n\r\n" + std::string(RTSP_MAX_RESPONSE_LENGTH, 'x')));
     },
     10040, "RTSP response exceeded maximum allowed size"},
    {"GarbageReply", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", raw("HELLO\r\n\r\n")); }, -1,
     "Failed to parse RTSP response"},
    {"RequestInsteadOfResponse", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", raw("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")); }, -1,
     "Failed to parse RTSP response"},
    {"ClosedWithoutReply", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", raw("")); }, -1, "Failed to parse RTSP response"},
    {"ReplyTimedOut", Transport::Tcp, "7.1.431.0",
     [](RtspTestHost& h) {
         // Shortens the wait to 200 ms so that the case ends quickly. Over TCP the expiry gives
         // 10060, while the same silence over ENet gives -1 in the next case.
         rtspTimeouts.responseWaitMs = 200;
         h.setReply("SETUP", "streamid=video/0/0", withheld());
     },
     10060, "RTSP request timed out"},
    {"ReplyTimedOutOverEnet", Transport::Enet, "7.1.403.0",
     [](RtspTestHost& h) {
         rtspTimeouts.responseWaitMs = 200;
         h.setReply("OPTIONS", "*", withheld());
     },
     -1, "Failed to receive RTSP reply: -1"},
    {"DescribePayloadMissingOverEnet", Transport::Enet, "7.1.403.0",
     [](RtspTestHost& h) {
         rtspTimeouts.responseWaitMs = 200;
         // A header without its payload: over ENet the client goes on to wait for the payload
         // separately, so the log names the payload and not the reply. CSeq is 2 because DESCRIBE
         // is the second request.
         h.setReply("DESCRIBE", "*", raw("RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"));
     },
     -1, "Failed to receive RTSP reply payload: -1"},
    {"EncryptedFrameTooShort", Transport::EncryptedTcp, "7.1.431.-1",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", raw(std::string("\x80\0\0\x10", 4) + "short")); }, -1,
     "RTSP encrypted header too small"},
    {"EncryptedFrameFlippedTag", Transport::EncryptedTcp, "7.1.431.-1",
     [](RtspTestHost& h) {
         // Flips one bit at index 20 and keeps the length and first byte, so the frame passes the
         // form checks and fails in decryption. The cases after it fail earlier: a first byte
         // without its top bit counts as unencrypted, which also covers a plain reply, as 'R' is
         // 0x52, and a frame one byte short counts as partial.
         h.setReply("OPTIONS", "*", tamperedFrame([](std::string& f) { f[20] ^= 0x08; }));
     },
     -1, "Failed to decrypt RTSP response"},
    {"EncryptedFrameTopBitClear", Transport::EncryptedTcp, "7.1.431.-1",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", tamperedFrame([](std::string& f) { f[0] &= 0x7f; })); },
     -1, "Rejecting unencrypted RTSP message"},
    {"PlainReplyToEncryptedRequest", Transport::EncryptedTcp, "7.1.431.-1",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", raw("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n")); }, -1,
     "Rejecting unencrypted RTSP message"},
    {"EncryptedFrameTruncated", Transport::EncryptedTcp, "7.1.431.-1",
     [](RtspTestHost& h) { h.setReply("OPTIONS", "*", tamperedFrame([](std::string& f) { f.pop_back(); })); },
     -1, "Rejecting partial encrypted RTSP message"},
};

INSTANTIATE_TEST_SUITE_P(Table, HandshakeErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ports the host did not give ------------------------------------------------------------------

class PortFallbackTest : public RtspHandshakeTest, public ::testing::WithParamInterface<const char*> {};

// An unusable or absent server_port is not an error: the handshake succeeds with 48000 for audio,
// 47998 for video and 47999 for control. The log lines say that parsing failed.
TEST_P(PortFallbackTest, UsesTheDefaultPorts) {
    // An address of its own: the audio ping goes to the default port there.
    RtspTestHost host(Transport::Tcp, "127.0.0.26");
    scriptWellBehavedHost(host, sink.port());
    RtspHeaders transport;
    // The null parameter stands for a reply without any Transport header.
    if (GetParam() != nullptr) {
        transport.emplace_back("Transport", GetParam());
    }
    RtspHeaders withSession = transport;
    // Only the audio reply carries the session, which the client takes from there; without it the
    // handshake would fail before reaching the ports.
    withSession.emplace_back("Session", kSession);
    host.setReply("SETUP", "streamid=audio/0/0", replyWith(withSession));
    host.setReply("SETUP", "streamid=video/0/0", replyWith(transport));
    host.setReply("SETUP", "streamid=control/13/0", replyWith(transport));
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.431.0", "127.0.0.26");

    ASSERT_EQ(handshake(nullptr), 0);
    EXPECT_EQ(connectionState.audioPort, 48000);
    EXPECT_EQ(connectionState.videoPort, 47998);
    EXPECT_EQ(connectionState.controlPort, 47999);
    EXPECT_TRUE(logged("Audio port: 48000 (RTSP parsing failed)"));
    EXPECT_TRUE(logged("Video port: 47998 (RTSP parsing failed)"));
    EXPECT_TRUE(logged("Control port: 47999 (RTSP parsing failed)"));
    // No payload from the host: the pings stay all zero and the connect data 0.
    EXPECT_EQ(std::string(connectionState.audioPingPayload, 16), std::string(16, '\0'));
    EXPECT_EQ(connectionState.controlConnectData, 0u);
}

// The values cover port 0, one above the 16-bit range (65536), no digits, a non-digit, no
// server_port at all, and no header.
INSTANTIATE_TEST_SUITE_P(Transports, PortFallbackTest,
                         ::testing::Values("unicast;server_port=0-1", "server_port=65536",
                                           "server_port=", "server_port=x", "unicast", nullptr));

// ---- The request URL --------------------------------------------------------------------------------

struct UrlCase {
    const char* name;
    int bitrateKbps;
    int audioCapabilities;
    int remoteMode;
    int audioConfiguration;
    std::string launchUrl; // "%P" is replaced by the host's port; empty for none
    // May contain "%P" like the launch URL, so the same port is filled into both.
    std::string requestUrl;
    std::string hostHeader;
};

class RequestUrlTest : public RtspHandshakeTest, public ::testing::WithParamInterface<UrlCase> {};

std::string withPort(std::string text, uint16_t port) {
    size_t at = text.find("%P");
    if (at != std::string::npos) {
        text.replace(at, 2, std::to_string(port));
    }
    return text;
}

TEST_P(RequestUrlTest, ChoosesUrlAndHost) {
    const UrlCase& u = GetParam();
    RtspTestHost host(Transport::Tcp);
    scriptWellBehavedHost(host, sink.port());
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.431.0");
    ConnectionState& c = connectionState;
    // Overrides what SetUp chose; this has to happen before the handshake, which reads these
    // settings.
    c.settings.bitrateKbps = u.bitrateKbps;
    c.audioCallbacks.capabilityFlags = u.audioCapabilities;
    c.settings.remoteMode = u.remoteMode;
    c.settings.audioConfiguration = u.audioConfiguration;
    std::string launch = withPort(u.launchUrl, host.port());

    ASSERT_EQ(handshake(launch.empty() ? nullptr : launch.c_str()), 0);
    std::vector<RecordedRtspRequest> requests = host.requests();
    // Guards the indexing below. The two requests checked are the ones that use the URL as their
    // target; later ones name a stream or "/".
    ASSERT_GE(requests.size(), 2u);
    for (size_t i = 0; i < 2; ++i) { // OPTIONS and DESCRIBE
        EXPECT_EQ(requests[i].request.target, withPort(u.requestUrl, host.port()));
        EXPECT_EQ(requests[i].request.header("Host"), u.hostHeader);
    }
}

const std::string kLongHost(67, 'h');

const UrlCase kUrlCases[] = {
    {"LaunchUrl", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp://127.0.0.1:%P",
     "rtsp://127.0.0.1:%P", "127.0.0.1"},
    {"NoLaunchUrl", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "", "rtsp://127.0.0.1:%P", "127.0.0.1"},
    {"LowBitrate", 14999, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp://127.0.0.1:%P",
     "rtsp://0.0.0.0:%P", "0.0.0.0"},
    {"TenMillisecondAudio", 20000, CAPABILITY_AUDIO_10MS, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO,
     "rtsp://127.0.0.1:%P", "rtsp://0.0.0.0:%P", "0.0.0.0"},
    {"RemoteSurround", 20000, 0, REMOTE_MODE_REMOTE, AUDIO_LAYOUT_5_1, "rtsp://127.0.0.1:%P",
     "rtsp://0.0.0.0:%P", "0.0.0.0"},
    {"RemoteStereo", 20000, 0, REMOTE_MODE_REMOTE, AUDIO_LAYOUT_STEREO, "rtsp://127.0.0.1:%P",
     "rtsp://127.0.0.1:%P", "127.0.0.1"},
    {"BracketedHost", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp://[::1]:%P/x:y",
     "rtsp://[::1]:%P/x:y", "[::1]"},
    {"HostWithoutPort", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp://hostname/session",
     "rtsp://hostname/session", "hostname"},
    {"NoSlashes", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp:127.0.0.1:%P",
     "rtsp://127.0.0.1:%P", "127.0.0.1"},
    {"HostTooLong", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp://" + kLongHost + ":%P",
     "rtsp://127.0.0.1:%P", "127.0.0.1"},
    {"UrlTooLong", 20000, 0, REMOTE_MODE_LOCAL, AUDIO_LAYOUT_STEREO, "rtsp://h:%P/" + std::string(250, 'p'),
     "rtsp://127.0.0.1:%P", "127.0.0.1"},
};

INSTANTIATE_TEST_SUITE_P(Table, RequestUrlTest, ::testing::ValuesIn(kUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Interrupts, refused connections, the audio ping and the stages -----------------------------------

// Logs to the recorder and interrupts the connection once the audio port is known: on the handshake's
// thread, after the audio SETUP transaction and before the next request.
void logAndInterruptAfterAudioSetup(const char* format, ...) {
    // A longer message is cut to 1023 characters and stays terminated, which is enough for the
    // prefix test below.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The finished line is passed through "%s" so that a percent sign in it is not read as a
    // format again. Recording comes before the interrupt, so the line that triggers it is in the
    // log too.
    recorder().connectionCallbacks().onLog("%s", line);
    if (strncmp(line, "Audio port:", 11) == 0) {
        ScInterruptConnection();
    }
}

// The interrupt falls between two transactions. The host must have seen exactly OPTIONS, DESCRIBE
// and the audio SETUP, and the video SETUP fails with -1 without being received.
TEST_F(RtspHandshakeTest, InterruptStopsBeforeTheNextRequest) {
    RtspTestHost host(Transport::Tcp);
    scriptWellBehavedHost(host, sink.port());
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.431.0");
    // Replaces the sink from SetUp, and the new one forwards to the recorder, so logged() keeps
    // working.
    setCoreLogSink(logAndInterruptAfterAudioSetup);

    EXPECT_EQ(handshake(nullptr), -1);
    EXPECT_EQ(host.requests().size(), 3u);
    EXPECT_TRUE(logged("RTSP SETUP streamid=video request failed: -1"));
}

TEST_F(RtspHandshakeTest, InterruptEndsAnEnetWait) {
    RtspTestHost host(Transport::Enet);
    scriptWellBehavedHost(host, sink.port());
    // With no reply on its way, the wait for DESCRIBE can end early through the interrupt alone.
    host.setReply("DESCRIBE", "*", withheld());
    host.setRequestHook([](const RecordedRtspRequest& r) {
        if (r.request.method == "DESCRIBE") {
            ScInterruptConnection();
        }
    });
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.403.0");

    EXPECT_EQ(handshake(nullptr), 10004);
    EXPECT_TRUE(logged("ENet wait interrupted"));
    EXPECT_TRUE(logged("Failed to receive RTSP reply: 10004"));
    EXPECT_TRUE(logged("RTSP DESCRIBE request failed: 10004"));
}

// ScStartConnection up to the handshake (stages 1 to 4 as built in) against the host at address:port,
// with ScInterruptConnection called by interrupt on a thread of its own. Returns the start's result and
// how long it took.
std::pair<int, std::chrono::steady_clock::duration>
startInterrupted(const std::string& address, uint16_t port, const std::function<void()>& interrupt) {
    // ScStartConnection initialises the audio stream as one of its own stages, so the one from
    // SetUp has to go first.
    audioStreamCleanup();
    stageOperations = builtInStageOperations();
    // A copy, so that the argument does not point into the global state that the start itself sets
    // up.
    STREAM_SETTINGS settings = connectionState.settings;
    CONNECTION_CALLBACKS connection = recorder().connectionCallbacks();
    std::string url = "rtsp://" + address + ":" + std::to_string(port);
    SERVER_INFORMATION info{address.c_str(), "7.1.431.0", nullptr, url.c_str(), SCM_H264 | SCM_HEVC};

    // Started before the blocking call below, so interrupt must itself wait for a sign that the
    // connection has reached the point of interest.
    std::thread interrupter(interrupt);
    const auto began = std::chrono::steady_clock::now();
    int result = ScStartConnection(&info, &settings, &connection, nullptr, nullptr, nullptr, 0, nullptr, 0);
    const auto took = std::chrono::steady_clock::now() - began;
    // The join makes values written by interrupt readable for the caller and keeps the caller's
    // captured variables alive while the thread uses them.
    interrupter.join();
    // Gives TearDown back the audio stream that it cleans up.
    EXPECT_EQ(audioStreamInit(), 0);
    return {result, took};
}

// A host that accepts the connection and never answers: the interrupt ends the wait for the reply (up to
// 15 s otherwise) with the interrupted result.
TEST_F(RtspHandshakeTest, InterruptEndsTheWaitForATcpReply) {
    RtspTestHost host(Transport::Tcp);
    scriptWellBehavedHost(host, sink.port());
    host.setReply("OPTIONS", "*", withheld());
    std::promise<void> requested;
    // A promise accepts a value once; a second call would throw. That holds because OPTIONS is the
    // first request and its reply is withheld, so no other request follows.
    host.setRequestHook([&](const RecordedRtspRequest&) { requested.set_value(); });
    ASSERT_TRUE(host.start());

    auto [result, took] = startInterrupted("127.0.0.1", host.port(), [&] {
        requested.get_future().wait();
        ScInterruptConnection();
    });
    EXPECT_EQ(result, SOCKET_ERROR_INTERRUPTED);
    // Well below the 15 s reply wait, so finishing in time shows that the interrupt ended it and
    // not the timeout.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(logged("Failed to wait for RTSP response: 10004"));
    EXPECT_TRUE(logged("RTSP OPTIONS request failed: 10004"));
}

// A host whose accept queue is full never completes the connection: the interrupt ends the wait for it
// (up to 10 s otherwise) with the interrupted result.
TEST_F(RtspHandshakeTest, InterruptEndsTheWaitForATcpConnection) {
    constexpr const char* kAddress = "127.0.0.27";
    FullAcceptQueue host(kAddress);

    // Written by the interrupting thread and read only after startInterrupted has joined it, so no
    // lock is needed.
    bool sawPendingConnect = false;
    auto [result, took] = startInterrupted(kAddress, host.port(), [&] {
        // Waits until the connection attempt is really pending; an interrupt sent earlier would
        // not test the wait for the connection.
        sawPendingConnect = waitForPendingTcpConnect(kAddress, host.port());
        ScInterruptConnection();
    });
    EXPECT_TRUE(sawPendingConnect);
    EXPECT_EQ(result, SOCKET_ERROR_INTERRUPTED);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(logged("connect() failed: 10004"));
    EXPECT_TRUE(logged("RTSP OPTIONS request failed: 10004"));
}

// The result is the plain -1 when the ENet connection cannot be made, in contrast to the socket
// error numbers returned by TCP.
TEST_F(RtspHandshakeTest, EnetConnectFailureIsGeneric) {
    RtspTestHost host(Transport::Enet, "127.0.0.25");
    // The host is started just to obtain a port, which is read before stop().
    ASSERT_TRUE(host.start());
    uint16_t port = host.port();
    host.stop(); // nobody answers on the port any more
    rtspTimeouts.enetConnectWaitMs = 300;
    aimAt(port, "7.1.403.0", "127.0.0.25");

    EXPECT_EQ(handshake(nullptr), -1);
    EXPECT_TRUE(logged("RTSP: Failed to connect to UDP port " + std::to_string(port) + ": error -1"));
}

TEST_F(RtspHandshakeTest, EnetConnectGivesUpWhenInterrupted) {
    RtspTestHost host(Transport::Enet);
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.403.0");
    // Interrupted before the handshake begins, so the connection wait has to notice a flag that is
    // already set. The log carries 10004, yet the result is still -1.
    ScInterruptConnection();

    EXPECT_EQ(handshake(nullptr), -1);
    EXPECT_TRUE(logged("ENet wait interrupted"));
    EXPECT_TRUE(
        logged("RTSP: Failed to connect to UDP port " + std::to_string(host.port()) + ": error 10004"));
    EXPECT_TRUE(host.requests().empty());
}

// A free TCP port on the address; nothing listens on it afterwards.
uint16_t unusedTcpPort(const char* address) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed structure leaves the port at 0, so bind picks a free one and getsockname reads
    // back which. The socket never listens, so closing it frees the port again.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, address, &bound.sin_addr);
    socklen_t length = sizeof(bound);
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&bound), sizeof(bound)), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length);
    ::close(probe);
    return ntohs(bound.sin_port);
}

// Both tests below use a port found free beforehand, on an address of their own so that no other test
// takes that port in the meantime.
TEST_F(RtspHandshakeTest, HostThatListensLateIsReachedByRetries) {
    uint16_t port = unusedTcpPort("127.0.0.23");
    RtspTestHost host(Transport::Tcp, "127.0.0.23");
    scriptWellBehavedHost(host, sink.port());
    // Until the host starts, attempts are refused and the client must keep retrying at its default
    // pace for about a second.
    std::thread lateStart([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_TRUE(host.start(port));
    });
    aimAt(port, "7.1.431.0", "127.0.0.23");

    EXPECT_EQ(handshake(nullptr), 0);
    // Joined before the requests are read and before the host goes out of scope, as the thread
    // refers to it.
    lateStart.join();
    // Exactly seven requests: refused attempts must not leave extra ones behind.
    EXPECT_EQ(host.requests().size(), kFrom431Sequence.size());
}

TEST_F(RtspHandshakeTest, RefusedConnectionGivesUpAfterTwentyRetries) {
    // A pause of 1 ms keeps the run short while the retries are used up; the error of the refusal,
    // 10061, is then the result.
    rtspTimeouts.connectRetryDelayMs = 1;
    aimAt(unusedTcpPort("127.0.0.24"), "7.1.431.0", "127.0.0.24");

    EXPECT_EQ(handshake(nullptr), 10061);
    EXPECT_TRUE(logged("RTSP OPTIONS request failed: 10061"));
}

// An interrupt during the pause after a refused connection ends the retries at once, with the refusal's
// error, instead of sleeping the pause out.
TEST_F(RtspHandshakeTest, InterruptEndsThePauseAfterARefusedConnection) {
    // A pause of 30 s cannot fit into the 5 s limit checked below, so passing proves that it was
    // cut short.
    rtspTimeouts.connectRetryDelayMs = 30000;
    // Held open for the whole test, so the port keeps refusing and cannot be taken by another
    // program.
    OwnedFd refusing = refusingTcpSocket("127.0.0.1");
    aimAt(localPort(refusing.get()), "7.1.431.0");

    std::thread interrupter([] {
        // The first refusal in the log shows that the handshake is about to pause. The text is
        // compared directly here, so it needs its line break, which logged() would treat as
        // optional.
        recorder().waitUntil([](const std::vector<RecordedCall>& calls) {
            return std::any_of(calls.begin(), calls.end(), [](const RecordedCall& call) {
                return call.slot == Slot::Log && call.text == "connect() failed: 10061\n";
            });
        });
        // Lets the handshake reach its pause first; the result does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ScInterruptConnection();
    });
    const auto began = std::chrono::steady_clock::now();
    int result = handshake(nullptr);
    const auto took = std::chrono::steady_clock::now() - began;
    interrupter.join();

    // The refusal, not the interrupt's 10004, is what gets reported.
    EXPECT_EQ(result, 10061);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(logged("RTSP OPTIONS request failed: 10061"));
}

TEST_F(RtspHandshakeTest, AudioPingWithoutPayloadSaysPing) {
    RtspTestHost host(Transport::Tcp);
    scriptWellBehavedHost(host, sink.port());
    // "too short" has 9 characters instead of 16 and is not used as a payload. Session and
    // Transport are repeated because this reply replaces the whole scripted one.
    host.setReply("SETUP", "streamid=audio/0/0",
                  replyWith({{"Session", kSession},
                             {"Transport", serverPort(sink.port())},
                             {"X-SS-Ping-Payload", "too short"}}));
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.431.0");

    ASSERT_EQ(handshake(nullptr), 0);
    // Two pings show that the fallback text is repeated unchanged, without a counter.
    ASSERT_TRUE(sink.waitForCount(2));
    for (const ReceivedDatagram& ping : sink.datagrams()) {
        EXPECT_EQ(ping.bytes, "PING");
        EXPECT_EQ(ping.source.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }
}

TEST_F(RtspHandshakeTest, AudioPingCountsUp) {
    RtspTestHost host(Transport::Tcp);
    scriptWellBehavedHost(host, sink.port());
    ASSERT_TRUE(host.start());
    aimAt(host.port(), "7.1.431.0");

    ASSERT_EQ(handshake(nullptr), 0);
    ASSERT_TRUE(sink.waitForCount(2));
    std::vector<ReceivedDatagram> pings = sink.datagrams();
    // The second ping differs from the first in the counter's last byte alone, 2 instead of 1.
    EXPECT_EQ(pings[1].bytes, std::string(kAudioPing) + std::string("\0\0\0\2", 4));
    // Every ping leaves from the one audio socket.
    EXPECT_EQ(pings[0].source.sin_port, pings[1].source.sin_port);
}

TEST_F(RtspHandshakeTest, RunsAsStagesThreeAndFour) {
    RtspTestHost host(Transport::Tcp);
    scriptWellBehavedHost(host, sink.port());
    ASSERT_TRUE(host.start());
    audioStreamCleanup();

    // Stages 1 to 4 as built in; stage 5 fails, so that the start unwinds after the handshake.
    stageOperations = builtInStageOperations();
    // Any code that no other failure here uses would do; -77 must come back unchanged both as the
    // result and in the stage error.
    stageOperations.controlStreamInit = [] { return -77; };
    STREAM_SETTINGS settings = connectionState.settings;
    CONNECTION_CALLBACKS connection = recorder().connectionCallbacks();
    std::string url = "rtsp://127.0.0.1:" + std::to_string(host.port());
    SERVER_INFORMATION info{"127.0.0.1", "7.1.431.0", nullptr, url.c_str(), SCM_H264 | SCM_HEVC};

    EXPECT_EQ(ScStartConnection(&info, &settings, &connection, nullptr, nullptr, nullptr, 0, nullptr, 0),
              -77);
    // TearDown does not restore the stage operations, so the failing one must be replaced here or
    // later starts would stop at stage 5.
    stageOperations = builtInStageOperations();
    // The full seven requests show that the handshake finished before the start failed, and the
    // count of four completed stages below agrees.
    EXPECT_EQ(host.requests().size(), kFrom431Sequence.size());
    EXPECT_EQ(recorder().count(Slot::StageDone), 4u);
    std::vector<RecordedCall> errors = recorder().calls(Slot::StageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].args, (std::vector<int64_t>{STAGE_CONTROL_STREAM_INIT, -77}));
    EXPECT_TRUE(logged("Cleaning up audio stream..."));
    // The unwinding has cleaned up the audio stream, as the log line shows, so it is initialised
    // again for TearDown.
    ASSERT_EQ(audioStreamInit(), 0);
}

} // namespace
