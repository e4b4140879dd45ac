// The video stream on loopback sockets: its threads receive what the test host's video sender sends
// (learning the client's address from its pings, as a host does), in every delivery mode, encrypted or
// not; and its watchdogs and start and stop order.
#include "video/VideoStream.h"
#include "connection/Connection.h"
#include "CoreLog.h"
#include "FixtureDecoding.h"
#include "VideoHarness.h"
#include "VideoSender.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

namespace twtest {
namespace {

using namespace std::chrono_literals;
using twtesthost::FixtureCodec;
using twtesthost::VideoFaultScript;
using twtesthost::VideoFrame;
using twtesthost::VideoPacketizerConfig;
using twtesthost::VideoSender;

// The host's address; a generation-3 host that accepts its TCP connection on port 47996 lives on the other.
constexpr const char* kHostAddress = "127.0.0.90";
constexpr const char* kListeningHostAddress = "127.0.0.91";

sockaddr_storage ipv4(const char* literal, uint16_t port, socklen_t* length) {
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    inet_pton(AF_INET, literal, &v4->sin_addr);
    *length = sizeof(sockaddr_in);
    return address;
}

int formatOf(FixtureCodec codec) {
    return codec == FixtureCodec::H264 ? VFMT_H264 : codec == FixtureCodec::Hevc ? VFMT_HEVC : VFMT_AV1;
}

struct StreamSetup {
    int appVersion[4] = {7, 1, 431, -1};
    int format = VFMT_H264;
    int capabilityFlags = 0;
    bool encrypted = false;
    const char* pingPayload = nullptr; // 16 bytes, or none
};

const std::array<uint8_t, 16> kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                      0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// connectionState for a stream from the sender's address, the recorder's tables, and videoStreamInit.
class VideoStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CallbackRecorder::instance().reset();
        ControlCallRecorder::reset();
        videoStreamTimeouts = defaultVideoStreamTimeouts();
        videoStreamTimeouts.pingIntervalMs = 20;
        ASSERT_TRUE(m_sender.start());
    }

    void TearDown() override {
        if (m_started) {
            videoStreamStop();
        }
        if (m_initialized) {
            videoStreamCleanup();
        }
        m_sender.stop();
        videoStreamTimeouts = defaultVideoStreamTimeouts();
        setCoreLogSink(nullptr);
    }

    void prepare(const StreamSetup& setup, const char* hostAddress = kHostAddress) {
        CallbackRecorder& recorder = CallbackRecorder::instance();
        ConnectionState& c = connectionState;
        // A new connection, as ScStartConnection begins one: an earlier test's stop leaves the flag set.
        c.interrupted.store(false, std::memory_order_release);
        memcpy(c.appVersion, setup.appVersion, sizeof(c.appVersion));
        ScInitStreamSettings(&c.settings);
        c.settings.packetSize = 1392;
        c.settings.width = 320;
        c.settings.height = 180;
        c.settings.fps = 30;
        memcpy(c.settings.sessionAesKey, kKey.data(), kKey.size());
        c.negotiatedVideoFormat = setup.format;
        c.hostSupportsRfi = false;
        c.encryptionEnabled = setup.encrypted ? ENCRYPTION_ENABLED_VIDEO : 0;
        c.remoteAddress = ipv4(hostAddress, 0, &c.remoteAddressLength);
        c.localAddress = ipv4("127.0.0.1", 0, &c.localAddressLength);
        c.videoPort = m_sender.port();
        memset(c.videoPingPayload, 0, sizeof(c.videoPingPayload));
        if (setup.pingPayload != nullptr) {
            memcpy(c.videoPingPayload, setup.pingPayload, 16);
        }
        c.callbacks = recorder.connectionCallbacks();
        c.videoCallbacks = recorder.videoCallbacks(setup.capabilityFlags);
        setCoreLogSink(c.callbacks.onLog);
        ASSERT_EQ(videoStreamInit(), 0);
        m_initialized = true;
    }

    int start(void* context = nullptr, int flags = 0) {
        int result = videoStreamStart(context, flags);
        m_started = result == 0;
        return result;
    }

    void stop() {
        videoStreamStop();
        m_started = false;
    }

    VideoPacketizerConfig packetizer(const StreamSetup& setup) const {
        VideoHost host;
        std::copy(setup.appVersion, setup.appVersion + 4, host.appVersion);
        host.format = setup.format;
        VideoPacketizerConfig config = packetizerFor(host);
        config.encrypt = setup.encrypted;
        config.key = kKey;
        return config;
    }

    VideoSender m_sender{kHostAddress};
    bool m_initialized = false;
    bool m_started = false;
};

enum class Delivery { Direct, Queued, Pull };

struct DeliveryCase {
    FixtureCodec codec;
    Delivery delivery;
};

class DeliveryTest : public VideoStreamTest, public ::testing::WithParamInterface<DeliveryCase> {};

// The clip arrives whole in each mode: submitted on the receive thread, on the VideoDec thread, or pulled
// by the renderer; libavcodec decodes every unit.
TEST_P(DeliveryTest, ClipArrivesAndDecodes) {
    const DeliveryCase& c = GetParam();
    StreamSetup setup;
    setup.format = formatOf(c.codec);
    setup.capabilityFlags = c.delivery == Delivery::Direct ? CAPABILITY_DIRECT_SUBMIT
                            : c.delivery == Delivery::Pull ? CAPABILITY_PULL_RENDERER
                                                           : 0;
    prepare(setup);
    ASSERT_EQ(start(), 0);
    auto clip = loadFixture(c.codec);
    ASSERT_EQ(clip.size(), 30u);
    VideoFaultScript faults;
    faults.dropPerBlock = 1;
    VideoPacketizerConfig config = packetizer(setup);
    config.fecPercentage = 50;
    m_sender.streamFrames(twtesthost::hostFrames(clip), config, faults, 2);

    std::vector<DecodeUnitCopy> units;
    if (c.delivery == Delivery::Pull) {
        while (units.size() < clip.size()) {
            VIDEO_FRAME_HANDLE handle;
            VIDEO_DECODE_UNIT* unit;
            ASSERT_TRUE(ScWaitForNextDecodeUnit(&handle, &unit));
            units.push_back(copyDecodeUnit(unit));
            ScCompleteDecodeUnit(handle, DECODE_STATUS_OK);
        }
    } else {
        CallbackRecorder& recorder = CallbackRecorder::instance();
        ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, clip.size()));
        auto calls = recorder.calls(Slot::SubmitDecodeUnit);
        for (const auto& call : calls) {
            EXPECT_EQ(call.threadName, c.delivery == Delivery::Direct ? "VideoRecv" : "VideoDec");
            units.push_back(call.unit);
        }
    }
    ASSERT_TRUE(m_sender.waitUntilStreamed());
    stop();

    twdemo::VideoCheck decoder(checkCodecOf(c.codec));
    ASSERT_EQ(units.size(), clip.size());
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].header.frameNumber, i + 1);
        EXPECT_TRUE(decoder.decode(units[i].bytes)) << "frame " << i + 1 << ": " << decoder.lastError();
    }
    EXPECT_EQ(decoder.finish(), 30);
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, DeliveryTest,
                         ::testing::Values(DeliveryCase{FixtureCodec::H264, Delivery::Direct},
                                           DeliveryCase{FixtureCodec::H264, Delivery::Queued},
                                           DeliveryCase{FixtureCodec::H264, Delivery::Pull},
                                           DeliveryCase{FixtureCodec::Hevc, Delivery::Direct},
                                           DeliveryCase{FixtureCodec::Hevc, Delivery::Queued},
                                           DeliveryCase{FixtureCodec::Hevc, Delivery::Pull},
                                           DeliveryCase{FixtureCodec::Av1, Delivery::Direct},
                                           DeliveryCase{FixtureCodec::Av1, Delivery::Queued},
                                           DeliveryCase{FixtureCodec::Av1, Delivery::Pull}),
                         [](const auto& info) {
                             const char* codec = info.param.codec == FixtureCodec::H264   ? "H264"
                                                 : info.param.codec == FixtureCodec::Hevc ? "Hevc"
                                                                                          : "Av1";
                             const char* mode = info.param.delivery == Delivery::Direct   ? "Direct"
                                                : info.param.delivery == Delivery::Queued ? "Queued"
                                                                                          : "Pull";
                             return std::string(codec) + mode;
                         });

// The decoder's table in its order: setup with the stream's values, start, and at the stop stop then
// cleanup. The threads run under their names meanwhile.
TEST_F(VideoStreamTest, DecoderCallbacksInOrder) {
    prepare(StreamSetup{});
    int context = 0;
    ASSERT_EQ(start(&context, 0x55), 0);
    stop();
    CallbackRecorder& recorder = CallbackRecorder::instance();
    EXPECT_EQ(recorder.sequence(),
              (std::vector<Slot>{Slot::VideoSetup, Slot::VideoStart, Slot::VideoStop, Slot::VideoCleanup}));
    auto setups = recorder.calls(Slot::VideoSetup);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].args, (std::vector<int64_t>{VFMT_H264, 320, 180, 30, 0x55}));
    EXPECT_EQ(setups[0].context, &context);
    auto lines = recorder.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No video traffic was ever received from the host!"),
              lines.end());
}

TEST_F(VideoStreamTest, SetupFailureIsTheStartError) {
    prepare(StreamSetup{});
    CallbackRecorder::instance().setVideoSetupResult(7);
    EXPECT_EQ(start(), 7);
    EXPECT_EQ(CallbackRecorder::instance().sequence(), std::vector<Slot>{Slot::VideoSetup});
}

struct PingCase {
    const char* name;
    const char* payload;
};

class PingTest : public VideoStreamTest, public ::testing::WithParamInterface<PingCase> {};

// Pings carry the payload of the RTSP handshake and a big-endian counter from 1, or "PING" without one.
TEST_P(PingTest, PingsReachTheHost) {
    StreamSetup setup;
    setup.pingPayload = GetParam().payload;
    prepare(setup);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(m_sender.waitForPings(3));
    stop();
    auto pings = m_sender.pings();
    for (size_t i = 0; i < 3; ++i) {
        if (GetParam().payload == nullptr) {
            EXPECT_EQ(std::string(pings[i].begin(), pings[i].end()), "PING");
        } else {
            ASSERT_EQ(pings[i].size(), 20u);
            EXPECT_EQ(std::string(pings[i].begin(), pings[i].begin() + 16), GetParam().payload);
            EXPECT_EQ(std::vector<uint8_t>(pings[i].begin() + 16, pings[i].end()),
                      (std::vector<uint8_t>{0, 0, 0, uint8_t(i + 1)}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, PingTest,
                         ::testing::Values(PingCase{"WithPayload", "0123456789ABCDEF"},
                                           PingCase{"Without", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Encrypted datagrams are opened with the session key; one that fails its tag is dropped (and its frame
// rebuilt from parity), one of a frame already passed is dropped unopened.
TEST_F(VideoStreamTest, EncryptedDatagramsAreDecrypted) {
    StreamSetup setup;
    setup.encrypted = true;
    setup.capabilityFlags = CAPABILITY_DIRECT_SUBMIT;
    prepare(setup);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(m_sender.waitForClient());
    auto clip = loadFixture(FixtureCodec::H264);
    auto frames =
        twtesthost::hostFrames(std::vector<twtesthost::EncodedFrame>(clip.begin(), clip.begin() + 4));
    VideoPacketizerConfig config = packetizer(setup);
    config.fecPercentage = 50;
    twtesthost::VideoPacketizer packetizer(config);

    ASSERT_TRUE(m_sender.send(packetizer.packetize(frames[0])));
    auto second = packetizer.packetize(frames[1]);
    auto tampered = second[0].bytes;
    tampered.back() ^= 0x01;
    ASSERT_TRUE(m_sender.sendRaw(tampered));
    ASSERT_TRUE(m_sender.send(std::vector<twtesthost::VideoDatagram>(second.begin() + 1, second.end())));
    CallbackRecorder& recorder = CallbackRecorder::instance();
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, 2));
    auto failures = [&] {
        auto lines = recorder.logLines();
        return std::count(lines.begin(), lines.end(), "Failed to decrypt video packet!");
    };
    EXPECT_EQ(failures(), 1);

    // A stale, damaged datagram of frame 1 (clear frame number below the current frame) is not even opened.
    auto stale = packetizer.packetize(frames[0])[0].bytes;
    stale.back() ^= 0x01;
    ASSERT_TRUE(m_sender.sendRaw(stale));
    ASSERT_TRUE(m_sender.send(packetizer.packetize(frames[2])));
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, 3));
    stop();
    EXPECT_EQ(failures(), 1);
    auto calls = recorder.calls(Slot::SubmitDecodeUnit);
    auto trimmed = [](std::vector<uint8_t> bytes) {
        while (!bytes.empty() && bytes.back() == 0) {
            bytes.pop_back();
        }
        return bytes;
    };
    for (size_t i = 0; i < 3; ++i) {
        // Frame 2's only data packet was rebuilt: zero padding may follow its last unit.
        EXPECT_TRUE(trimmed(calls[i].unit.bytes) ==
                    trimmed(twtesthost::withoutDelimitersAndSei(clip[i].bytes, FixtureCodec::H264)))
            << "frame " << i + 1;
    }
}

// A host that never sends ends the connection (SC_ERR_NO_VIDEO_TRAFFIC) once the time-out has passed.
TEST_F(VideoStreamTest, NoTrafficEndsTheConnection) {
    videoStreamTimeouts.noTrafficMs = 300;
    prepare(StreamSetup{});
    ASSERT_EQ(start(), 0);
    CallbackRecorder& recorder = CallbackRecorder::instance();
    ASSERT_TRUE(recorder.waitForCount(Slot::Terminated, 1));
    EXPECT_EQ(recorder.calls(Slot::Terminated)[0].args, std::vector<int64_t>{SC_ERR_NO_VIDEO_TRAFFIC});
    auto lines = recorder.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Terminating connection due to lack of video traffic"),
              lines.end());
}

// Empty datagrams are dropped like other short ones: however many arrive, they are no silence that the
// no-traffic watchdog could count, and the frame after them is delivered.
TEST_F(VideoStreamTest, EmptyDatagramsDoNotEndTheConnection) {
    StreamSetup setup;
    setup.capabilityFlags = CAPABILITY_DIRECT_SUBMIT;
    prepare(setup);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(m_sender.waitForClient());
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(m_sender.sendRaw({}));
    }
    auto clip = loadFixture(FixtureCodec::H264);
    twtesthost::VideoPacketizer packetizer(this->packetizer(setup));
    ASSERT_TRUE(m_sender.send(packetizer.packetize(twtesthost::hostFrames({clip[0]})[0])));

    CallbackRecorder& recorder = CallbackRecorder::instance();
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, 1));
    stop();
    EXPECT_EQ(recorder.count(Slot::Terminated), 0u);
}

// The kernel's id of this process's thread with the name, or 0.
pid_t threadNamed(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    pid_t found = 0;
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string taskName;
        if (entry->d_name[0] != '.' && std::getline(comm, taskName) && taskName == name) {
            found = static_cast<pid_t>(atoi(entry->d_name));
            break;
        }
    }
    if (tasks != nullptr) {
        closedir(tasks);
    }
    return found;
}

// The same once a thread has the name: a new thread names itself as it starts. 0 after 10 s without.
pid_t waitForThreadNamed(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t found = threadNamed(name);
    while (found == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        found = threadNamed(name);
    }
    return found;
}

// Signals that end the receive thread's waits early (a handler installed without SA_RESTART, as any
// library of the application may do) are no silence: the no-traffic watchdog goes by the clock.
TEST_F(VideoStreamTest, WaitsEndedBySignalsDoNotShortenTheNoTrafficTimeOut) {
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
    StreamSetup setup;
    setup.capabilityFlags = CAPABILITY_DIRECT_SUBMIT;
    prepare(setup);
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(m_sender.waitForClient());
    const pid_t receiver = waitForThreadNamed("VideoRecv");
    ASSERT_NE(receiver, 0);
    // Well over the 100 waits of 100 ms that would make the 10 s time-out.
    CallbackRecorder& recorder = CallbackRecorder::instance();
    for (int i = 0; i < 400 && recorder.count(Slot::Terminated) == 0; ++i) {
        ASSERT_EQ(syscall(SYS_tgkill, getpid(), receiver, SIGUSR1), 0);
        std::this_thread::sleep_for(1ms);
    }
    auto clip = loadFixture(FixtureCodec::H264);
    twtesthost::VideoPacketizer packetizer(this->packetizer(setup));
    ASSERT_TRUE(m_sender.send(packetizer.packetize(twtesthost::hostFrames({clip[0]})[0])));

    EXPECT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, 1));
    stop();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(recorder.count(Slot::Terminated), 0u);
}

// A host whose datagrams never make a frame the decoder can start from ends the connection
// (SC_ERR_NO_VIDEO_FRAME) once the time-out after the first datagram has passed.
TEST_F(VideoStreamTest, NoCompleteFrameEndsTheConnection) {
    videoStreamTimeouts.noFrameMs = 200;
    prepare(StreamSetup{});
    ASSERT_EQ(start(), 0);
    auto clip = loadFixture(FixtureCodec::H264);
    std::vector<VideoFrame> frames;
    for (uint32_t n = 1; n <= 200; ++n) {
        VideoFrame frame;
        frame.data = clip[1].bytes; // a P-frame: the stream waits for an IDR frame forever
        frame.frameNumber = n;
        frames.push_back(frame);
    }
    m_sender.streamFrames(frames, packetizer(StreamSetup{}), {}, 5);
    CallbackRecorder& recorder = CallbackRecorder::instance();
    ASSERT_TRUE(recorder.waitForCount(Slot::Terminated, 1));
    EXPECT_EQ(recorder.calls(Slot::Terminated)[0].args, std::vector<int64_t>{SC_ERR_NO_VIDEO_FRAME});
    auto lines = recorder.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Terminating connection due to lack of a successful video frame"),
              lines.end());
}

// Generation-3 hosts expect a TCP connection to port 47996 during the start; without it the start fails,
// undoes itself, and leaves no descriptor behind that a later stop could close again.
TEST_F(VideoStreamTest, Generation3StartNeedsPort47996) {
    StreamSetup setup;
    setup.appVersion[0] = 3;
    setup.appVersion[1] = 0;
    setup.appVersion[2] = 0;
    setup.appVersion[3] = 0;
    prepare(setup);
    int result = start();
    EXPECT_EQ(result, 10061);
    EXPECT_EQ(CallbackRecorder::instance().sequence(),
              (std::vector<Slot>{Slot::VideoSetup, Slot::VideoStart, Slot::VideoStop, Slot::VideoCleanup}));

    // The descriptors the failed start closed are handed out again; a stop must not touch them.
    int reused[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, reused), 0);
    videoStreamStop();
    EXPECT_NE(fcntl(reused[0], F_GETFD), -1);
    EXPECT_NE(fcntl(reused[1], F_GETFD), -1);
    close(reused[0]);
    close(reused[1]);
}

TEST_F(VideoStreamTest, Generation3StartConnectsToPort47996) {
    socklen_t length;
    sockaddr_storage address = ipv4(kListeningHostAddress, 47996, &length);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    StreamSetup setup;
    setup.appVersion[0] = 3;
    setup.appVersion[1] = 0;
    setup.appVersion[2] = 0;
    setup.appVersion[3] = 0;
    prepare(setup, kListeningHostAddress);
    EXPECT_EQ(start(), 0);
    int accepted = accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    // The stream closes the connection once its threads run.
    char byte;
    EXPECT_EQ(recv(accepted, &byte, 1, 0), 0);
    close(accepted);
    close(listener);
}

} // namespace
} // namespace twtest
