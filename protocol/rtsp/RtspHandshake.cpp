/*
 * Drives the RTSP exchange that sets up a stream, one request and one response at a time.
 * performRtspHandshake clears the old results, fixes the variants that depend on the host's
 * version, opens the transport and lets runSequence call the steps. Each step builds a Request,
 * passes it to transact and copies what it learned from the response into the global
 * connectionState. A Handshake object carries the CSeq counter, the URL and the session id from
 * step to step. The audio SETUP has to come before every request that carries a Session, and the
 * first non-zero result ends the sequence.
 */
#include "RtspHandshake.h"

#include "audio/AudioStream.h"
#include "connection/Connection.h"
#include "CoreLog.h"
#include "HostDescription.h"
#include "PlatformSockets.h"
#include "PlatformThreads.h"
#include "RtspMessage.h"
#include "RtspTexts.h"
#include "RtspTransport.h"
#include "sdp/SdpOffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kRequestUrlCapacity = 256; // 255 characters
// The arrays are handed to readPingPayload without a length argument, so a change of either size
// has to stop the build.
static_assert(sizeof(ConnectionState::audioPingPayload) == RTSP_PING_PAYLOAD_LENGTH &&
              sizeof(ConnectionState::videoPingPayload) == RTSP_PING_PAYLOAD_LENGTH);
// The start of Unix time: a host that honours the condition sees its description as changed since
// then and sends it in full.
constexpr const char* kIfModifiedSince = "Thu, 01 Jan 1970 00:00:00 GMT";

// These three ports apply only when a SETUP response yields port 0 in learnPort.
constexpr uint16_t kDefaultAudioPort = 48000;
constexpr uint16_t kDefaultVideoPort = 47998;
constexpr uint16_t kDefaultControlPort = 47999;

// State of one handshake attempt. performRtspHandshake makes a new one per call, so CSeq numbering
// starts again at 1.
struct Handshake {
    bool useEnet = false;
    // initRequest uses this up even when the request then fails to build, so a number is not
    // handed out twice.
    int nextSequenceNumber = 1;
    int clientVersionNumber = 14;
    const char* controlStreamId = nullptr;
    // Text of the Host option; buildRequestUrl fills it on each of its paths, also when the
    // request URL is taken from the host.
    char urlHost[RTSP_URL_HOST_CAPACITY] = {};
    // Target of OPTIONS and DESCRIBE only; the later requests name a stream id or "/".
    char requestUrl[kRequestUrlCapacity] = {};
    // Null until setupAudio stores the host's session, so no request may ask for a Session before
    // that: addOption would pass the null to strdup.
    MallocText sessionId;
    int serverCodecModeSupport = 0;
};

// A message that frees what it owns when it goes out of scope.
struct Message {
    RTSP_MESSAGE message = {};
    // A message that is still zeroed has no ownership bits, so nothing is freed. A copy would
    // carry the same bits and free the same memory twice, so hand messages on by pointer or
    // reference.
    ~Message() { freeRtspMessage(&message); }
};

// A request under construction; command and target are kept here for the message's lifetime.
struct Request : Message {
    // The message points into these two strings, so they must not change once initRequest has run.
    std::string command;
    std::string target;
};

// Copies both texts, so callers may pass temporaries such as the c_str() of a local string.
bool addOption(RTSP_MESSAGE* message, const char* name, const char* value) {
    auto* option = static_cast<RTSP_OPTION*>(malloc(sizeof(RTSP_OPTION)));
    char* nameCopy = strdup(name);
    char* valueCopy = strdup(value);
    // free accepts null, so one branch cleans up whichever of the three allocations succeeded.
    if (option == nullptr || nameCopy == nullptr || valueCopy == nullptr) {
        free(option);
        free(nameCopy);
        free(valueCopy);
        return false;
    }
    *option = RTSP_OPTION{RTSP_OPTION_OWNS_TEXTS, nameCopy, valueCopy, nullptr};
    // The list takes the record over here; the RTSP_OWNS_OPTIONS bit set in initRequest gets it
    // freed with the message.
    addRtspOption(&message->options, option);
    return true;
}

// Starts a request with the options every request carries: CSeq, the client version, the Host (except
// over ENet) and, when asked, the Session.
bool initRequest(Handshake& h, Request* request, const char* command, const char* target, bool withSession) {
    request->command = command;
    request->target = target;
    // The sequence number field stays 0 because the serializer writes only the options; the number
    // travels as the CSeq text added below.
    initRtspMessage(&request->message, nullptr, RTSP_OWNS_OPTIONS, request->command.data(),
                    request->target.data(), RTSP_PROTOCOL, 0, nullptr, nullptr, 0);
    std::string sequenceNumber = std::to_string(h.nextSequenceNumber++);
    std::string clientVersion = std::to_string(h.clientVersionNumber);
    // Stops at the first option that cannot be added. Those already in the list stay with the
    // message and are freed by its destructor.
    return addOption(&request->message, "CSeq", sequenceNumber.c_str()) &&
           addOption(&request->message, "X-GS-ClientVersion", clientVersion.c_str()) &&
           (h.useEnet || addOption(&request->message, "Host", h.urlHost)) &&
           (!withSession || addOption(&request->message, "Session", h.sessionId.get()));
}

// Sends the request. 0 when the host answered 200; otherwise logs transportFailure with the transport's
// error, or statusFailure with the host's status, and returns that number.
int transact(Request& request, Message* response, bool expectingPayload, const char* transportFailure,
             const char* statusFailure) {
    int error = 0;
    if (!sendRtspRequest(&request.message, &response->message, expectingPayload, &error)) {
        coreLog(transportFailure, error);
        return error;
    }
    int status = response->message.start.response.statusCode;
    // Any status but 200 ends the handshake, other success codes included. A 404 is logged and
    // returned as 404, and the callers pass it up unchanged.
    if (status != 200) {
        coreLog(statusFailure, status);
        return status;
    }
    return 0;
}

int requestFailure() {
    coreLog("Failed to build RTSP request\n");
    return -1;
}

void buildRequestUrl(Handshake& h, const char* rtspUrl) {
    const ConnectionState& c = connectionState;
    bool zeroHost =
        c.settings.bitrateKbps < 15000 || (c.audioCallbacks.capabilityFlags & CAPABILITY_AUDIO_10MS) != 0 ||
        (c.settings.remoteMode == REMOTE_MODE_REMOTE && audioChannelCount(c.settings.audioConfiguration) > 2);
    if (zeroHost) {
        copyTextSafely(h.urlHost, RTSP_URL_HOST_CAPACITY, "0.0.0.0");
    } else if (rtspUrl != nullptr && urlHostFromRtspUrl(rtspUrl, h.urlHost) &&
               copyTextSafely(h.requestUrl, kRequestUrlCapacity, rtspUrl)) {
        // The host's own URL is used whole, with its scheme and port, so the formatting below must
        // be skipped.
        return;
    } else {
        // Reached without an rtspUrl, or when its host cannot be extracted or the URL does not
        // fit; a host text already extracted is overwritten.
        addressToText(&c.remoteAddress, h.urlHost, RTSP_URL_HOST_CAPACITY);
    }
    snprintf(h.requestUrl, kRequestUrlCapacity, "rtsp%s://%s:%u", h.useEnet ? "ru" : "", h.urlHost,
             c.rtspPort);
}

// Log formats for one stream's port; each must take exactly one unsigned number.
struct PortTexts {
    const char* learned;
    const char* fallback;
};
constexpr PortTexts kAudioPortTexts = {"Audio port: %u\n", "Audio port: %u (RTSP parsing failed)\n"};
constexpr PortTexts kVideoPortTexts = {"Video port: %u\n", "Video port: %u (RTSP parsing failed)\n"};
constexpr PortTexts kControlPortTexts = {"Control port: %u\n", "Control port: %u (RTSP parsing failed)\n"};

// Port 0 means that the response named none. An audio response without a port is logged with the
// fallback text and yields 48000.
uint16_t learnPort(const RTSP_MESSAGE& response, const PortTexts& texts, uint16_t fallback) {
    uint16_t port = rtspServerPort(response);
    if (port != 0) {
        coreLog(texts.learned, port);
        return port;
    }
    coreLog(texts.fallback, fallback);
    return fallback;
}

int describe(Handshake& h) {
    Request request;
    Message response;
    if (!initRequest(h, &request, "DESCRIBE", h.requestUrl, false) ||
        !addOption(&request.message, "Accept", "application/sdp") ||
        !addOption(&request.message, "If-Modified-Since", kIfModifiedSince)) {
        return requestFailure();
    }
    // The only request that tells the transport to expect a payload.
    int error = transact(request, &response, true, "RTSP DESCRIBE request failed: %d\n",
                         "RTSP DESCRIBE request failed: %d\n");
    if (error != 0) {
        return error;
    }
    const RTSP_MESSAGE& answer = response.message;
    if (answer.payload == nullptr || answer.payloadLength <= 0) {
        coreLog("RTSP DESCRIBE no content in response\n");
        return -1;
    }
    // Searched as text: the payload is not terminated, and bytes after a NUL would be unreachable anyway.
    std::string description(answer.payload, static_cast<size_t>(answer.payloadLength));
    // The local copy and the response live until this call returns; its result becomes the result
    // of the step.
    return applyHostDescription(description.c_str(), h.serverCodecModeSupport);
}

// The options of a stream SETUP before generation 5's control SETUP.
bool initStreamSetup(Handshake& h, Request* request, const char* target, bool withSession) {
    // Below generation 6 the option is still sent, with a single blank as its value.
    const char* transport = hostGeneration() < 6 ? " " : "unicast;X-GS-ClientPort=50000-50001";
    return initRequest(h, request, "SETUP", target, withSession) &&
           addOption(&request->message, "Transport", transport) &&
           addOption(&request->message, "If-Modified-Since", kIfModifiedSince);
}

int setupAudio(Handshake& h) {
    ConnectionState& c = connectionState;
    Request request;
    Message response;
    // Sent without a Session, because the response to this request is what supplies it.
    if (!initStreamSetup(h, &request, hostGeneration() > 4 ? "streamid=audio/0/0" : "streamid=audio",
                         false)) {
        return requestFailure();
    }
    int error = transact(request, &response, false, "RTSP SETUP streamid=audio request failed: %d\n",
                         "RTSP SETUP streamid=audio request failed: %d\n");
    if (error != 0) {
        return error;
    }
    // Port and ping payload are stored before startAudioPing, which gets no arguments and so has
    // to find them in connectionState.
    c.audioPort = learnPort(response.message, kAudioPortTexts, kDefaultAudioPort);
    readPingPayload(response.message, c.audioPingPayload);
    // The host starts sending once it has seen the client's audio address. A failed ping shows up as
    // missing audio later; the handshake goes on without it.
    startAudioPing();
    char* sessionId = nullptr;
    int result = readSessionId(response.message, &sessionId);
    // Takes ownership before the result is looked at, so a text handed back along with an error is
    // freed too.
    h.sessionId.reset(sessionId);
    return result;
}

int setupVideo(Handshake& h) {
    ConnectionState& c = connectionState;
    Request request;
    Message response;
    // Carries the session from setupAudio, and unlike that step starts no ping.
    if (!initStreamSetup(h, &request, hostGeneration() > 4 ? "streamid=video/0/0" : "streamid=video", true)) {
        return requestFailure();
    }
    int error = transact(request, &response, false, "RTSP SETUP streamid=video request failed: %d\n",
                         "RTSP SETUP streamid=video request failed: %d\n");
    if (error != 0) {
        return error;
    }
    readPingPayload(response.message, c.videoPingPayload);
    c.videoPort = learnPort(response.message, kVideoPortTexts, kDefaultVideoPort);
    return 0;
}

int setupControl(Handshake& h) {
    ConnectionState& c = connectionState;
    Request request;
    Message response;
    // Built with initRequest directly, so this SETUP carries neither Transport nor
    // If-Modified-Since.
    if (!initRequest(h, &request, "SETUP", h.controlStreamId, true)) {
        return requestFailure();
    }
    int error = transact(request, &response, false, "RTSP SETUP streamid=control request failed: %d\n",
                         "RTSP SETUP streamid=control request failed: %d\n");
    if (error != 0) {
        return error;
    }
    c.controlConnectData = readControlConnectData(response.message);
    c.controlPort = learnPort(response.message, kControlPortTexts, kDefaultControlPort);
    return 0;
}

int announce(Handshake& h) {
    Request request;
    Message response;
    // From 7.1.431 on the offer goes to "streamid=control/13/0"; 7.1.430 still gets
    // "streamid=video".
    const char* target = hostVersionAtLeast(7, 1, 431) ? h.controlStreamId : "streamid=video";
    int offerLength = 0;
    char* offer = buildSdpOffer(h.clientVersionNumber, &offerLength);
    if (offer == nullptr) {
        coreLog("RTSP ANNOUNCE request failed: %d\n", -1);
        return -1;
    }
    std::string contentLength = std::to_string(offerLength);
    // Has to run before the payload is set, because initRtspMessage zeroes the whole message. A
    // failure is only remembered here, so that the offer first gets an owner.
    bool built = initRequest(h, &request, "ANNOUNCE", target, true);
    // The message owns the offer from here on, also when an option could not be added.
    request.message.payload = offer;
    request.message.payloadLength = offerLength;
    // Added to the existing bits; a plain assignment would drop RTSP_OWNS_OPTIONS and leak the
    // option records.
    request.message.ownership |= RTSP_OWNS_PAYLOAD;
    // The serializer adds no length of its own, so this option has to state the same number as
    // payloadLength.
    if (!built || !addOption(&request.message, "Content-type", "application/sdp") ||
        !addOption(&request.message, "Content-length", contentLength.c_str())) {
        return requestFailure();
    }
    return transact(request, &response, false, "RTSP ANNOUNCE request failed: %d\n",
                    "RTSP ANNOUNCE request failed: %d\n");
}

int play(Handshake& h, const char* target, const char* transportFailure, const char* statusFailure) {
    Request request;
    Message response;
    if (!initRequest(h, &request, "PLAY", target, true)) {
        return requestFailure();
    }
    return transact(request, &response, false, transportFailure, statusFailure);
}

int runSequence(Handshake& h) {
    int error;
    {
        // The block frees the OPTIONS request and response before the next step starts.
        Request request;
        Message response;
        if (!initRequest(h, &request, "OPTIONS", h.requestUrl, false)) {
            return requestFailure();
        }
        error = transact(request, &response, false, "RTSP OPTIONS request failed: %d\n",
                         "RTSP OPTIONS request failed: %d\n");
        if (error != 0) {
            return error;
        }
    }
    // The chain stops at the first failure: if describe returns 404, neither SETUP is sent and 404
    // is returned.
    if ((error = describe(h)) != 0 || (error = setupAudio(h)) != 0 || (error = setupVideo(h)) != 0) {
        return error;
    }
    // Generation 4 and below skip this step, which leaves controlPort and controlConnectData at
    // the 0 set by resetLearnedState.
    if (hostGeneration() > 4 && (error = setupControl(h)) != 0) {
        return error;
    }
    if ((error = announce(h)) != 0) {
        return error;
    }
    // Newer hosts start everything with one PLAY of "/"; older ones need one for video and then
    // one for audio.
    if (hostVersionAtLeast(7, 1, 431)) {
        return play(h, "/", "RTSP PLAY request failed: %d\n", "RTSP PLAY failed: %d\n");
    }
    if ((error = play(h, "streamid=video", "RTSP PLAY streamid=video request failed: %d\n",
                      "RTSP PLAY streamid=video failed: %d\n")) != 0) {
        return error;
    }
    return play(h, "streamid=audio", "RTSP PLAY streamid=audio request failed: %d\n",
                "RTSP PLAY streamid=audio failed: %d\n");
}

// connectionState outlives a single attempt. Without this, a generation 4 host, which gets no
// control SETUP, would appear to have the control port learned from an earlier host.
void resetLearnedState() {
    ConnectionState& c = connectionState;
    c.negotiatedVideoFormat = 0;
    c.hostSupportsRfi = false;
    c.hostFeatureFlags = 0;
    c.hostEncryptionSupported = 0;
    c.hostEncryptionRequested = 0;
    c.audioPort = 0;
    c.videoPort = 0;
    c.controlPort = 0;
    memset(c.audioPingPayload, 0, sizeof(c.audioPingPayload));
    memset(c.videoPingPayload, 0, sizeof(c.videoPingPayload));
    c.controlConnectData = 0;
    c.normalOpusLayout = OPUS_STREAM_LAYOUT{};
    c.highQualityOpusLayout = OPUS_STREAM_LAYOUT{};
    c.highQualityLayoutOffered = false;
}

// Generations 3 to 6 map to the generation plus 7, so 5 gives 12; 7 and any unlisted generation
// give 14.
int clientVersionFor(int generation) {
    switch (generation) {
    case 3:
        return 10;
    case 4:
        return 11;
    case 5:
        return 12;
    case 6:
        return 13;
    default:
        return 14;
    }
}

// Closes the transport on every way out of performRtspHandshake.
struct TransportCloser {
    ~TransportCloser() { closeRtspTransport(); }
};

} // namespace

int performRtspHandshake(SERVER_INFORMATION* serverInfo) {
    resetLearnedState();
    const char* rtspUrl = serverInfo->rtspUrl;
    int generation = hostGeneration();

    Handshake h;
    // The third version number decides within generations 5 to 7: 7.1.403 uses ENet and 7.1.404
    // uses TCP. Generations 3 and 4 use TCP whatever that number is.
    h.useEnet =
        (generation == 5 || generation == 6 || generation == 7) && connectionState.appVersion[2] < 404;
    h.clientVersionNumber = clientVersionFor(generation);
    h.controlStreamId = hostVersionAtLeast(7, 1, 431) ? "streamid=control/13/0" : "streamid=control/1/0";
    h.serverCodecModeSupport = serverInfo->serverCodecModeSupport;
    // Needs useEnet already set, since that selects the scheme of a built URL.
    buildRequestUrl(h, rtspUrl);
    bool useEncryption = rtspUrl != nullptr && strstr(rtspUrl, "rtspenc://") != nullptr;

    // Declared before the open, so the close also runs when opening fails.
    TransportCloser closer;
    if (openRtspTransport(h.useEnet, useEncryption) != 0) {
        return -1;
    }
    return runSequence(h);
}
