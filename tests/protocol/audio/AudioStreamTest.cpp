#include "audio/AudioStream.h"

#include "audio/RtpAudioQueue.h"
#include "AudioPacketizer.h"
#include "AudioSender.h"
#include "CallbackRecorder.h"
#include "connection/Connection.h"
#include "CoreLog.h"
#include "FailingMalloc.h"
#include "OpusFixture.h"
#include "StreamCore.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <opus_multistream.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

using twtest::CallbackRecorder;
using twtest::RecordedCall;
using twtest::Slot;
using twtesthost::AudioDatagram;
using twtesthost::AudioPacketizer;
using twtesthost::AudioPacketizerConfig;
using twtesthost::AudioSender;
using twtesthost::AudioSendScript;
using twtesthost::OpusFixture;

namespace {

constexpr std::array<uint8_t, 16> kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                          0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
constexpr uint32_t kKeyId = 0x5EED0001;
constexpr char kPingPayload[] = "audio-ping-16byt";
constexpr int kAudioFlags = 0x4321;

CallbackRecorder& recorder() {
    return CallbackRecorder::instance();
}

OPUS_STREAM_LAYOUT layoutOf(const OpusFixture& fixture) {
    OPUS_STREAM_LAYOUT layout{};
    layout.sampleRate = 48000;
    layout.channelCount = fixture.channels;
    layout.streamCount = fixture.streams;
    layout.coupledStreamCount = fixture.coupledStreams;
    memcpy(layout.mapping, fixture.mapping.data(), fixture.mapping.size());
    return layout;
}

std::vector<AudioDatagram> packetize(const std::vector<std::vector<uint8_t>>& packets,
                                     AudioPacketizerConfig config) {
    AudioPacketizer packetizer(config);
    std::vector<AudioDatagram> out;
    for (const auto& packet : packets) {
        for (auto& datagram : packetizer.add(packet)) {
            out.push_back(std::move(datagram));
        }
    }
    return out;
}

std::vector<RecordedCall> submissions() {
    return recorder().calls(Slot::SubmitAudioPacket);
}

bool isLost(const RecordedCall& call) {
    return call.args[0] == 0 && call.args[1] == 1;
}

std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            fds.insert(atoi(entry->d_name));
        }
    }
    fds.erase(dirfd(dir));
    closedir(dir);
    return fds;
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// PCM of a run of Opus packets (empty: lost, concealed by the decoder), decoded with libopus.
std::vector<int16_t> decode(const OPUS_STREAM_LAYOUT& layout,
                            const std::vector<std::vector<uint8_t>>& packets) {
    int error = 0;
    OpusMSDecoder* decoder =
        opus_multistream_decoder_create(layout.sampleRate, layout.channelCount, layout.streamCount,
                                        layout.coupledStreamCount, layout.mapping, &error);
    EXPECT_EQ(error, OPUS_OK);
    std::vector<int16_t> pcm;
    std::vector<int16_t> frame(size_t(layout.samplesPerFrame * layout.channelCount));
    for (const auto& packet : packets) {
        const int samples =
            opus_multistream_decode(decoder, packet.empty() ? nullptr : packet.data(), int(packet.size()),
                                    frame.data(), layout.samplesPerFrame, 0);
        EXPECT_EQ(samples, layout.samplesPerFrame);
        pcm.insert(pcm.end(), frame.begin(), frame.begin() + samples * layout.channelCount);
    }
    opus_multistream_decoder_destroy(decoder);
    return pcm;
}

class AudioStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder().reset();
        setCoreLogSink(recorder().connectionCallbacks().onLog);
        ASSERT_TRUE(sender.start());

        ConnectionState& c = connectionState;
        c.settings = STREAM_SETTINGS{};
        c.settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        memcpy(c.settings.sessionAesKey, kKey.data(), kKey.size());
        const uint32_t keyId = htonl(kKeyId);
        memcpy(c.settings.sessionAesIv, &keyId, 4);
        parseAppVersion("7.1.431.-1", c.appVersion);
        c.callbacks = recorder().connectionCallbacks();
        c.audioCallbacks = recorder().audioCallbacks();

        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        memcpy(&c.remoteAddress, &remote, sizeof(remote));
        c.remoteAddressLength = sizeof(remote);
        memcpy(&c.localAddress, &remote, sizeof(remote));
        c.localAddressLength = sizeof(remote);
        c.audioPort = sender.port();
        memcpy(c.audioPingPayload, kPingPayload, 16);

        c.audioPacketDuration = 5;
        c.audioEncryptionOn = false;
        c.highQualityAudio = false;
        c.highQualityLayoutOffered = false;
        c.normalOpusLayout = OPUS_STREAM_LAYOUT{48000, 2, 1, 1, 0, {0, 1}};
        c.highQualityOpusLayout = OPUS_STREAM_LAYOUT{};
    }

    void TearDown() override {
        if (m_started) {
            audioStreamStop();
        }
        if (m_initialized) {
            audioStreamCleanup();
        }
        audioStreamThreadStarter = createThread;
        setCoreLogSink(nullptr);
    }

    // Stages 3, 4 (the ping part) and 10, as the connection runs them.
    int start(int capabilityFlags = 0) {
        connectionState.audioCallbacks = recorder().audioCallbacks(capabilityFlags);
        EXPECT_EQ(audioStreamInit(), 0);
        m_initialized = true;
        EXPECT_EQ(startAudioPing(), 0);
        EXPECT_TRUE(sender.waitForClient());
        const int result = audioStreamStart(&m_context, kAudioFlags);
        m_started = result == 0;
        return result;
    }

    AudioPacketizerConfig config() const {
        AudioPacketizerConfig out;
        out.packetDurationMs = connectionState.audioPacketDuration;
        out.ssrc = 0xA0D10;
        out.encrypt = connectionState.audioEncryptionOn;
        out.key = kKey;
        out.keyId = kKeyId;
        return out;
    }

    AudioSender sender;
    int m_context = 0;
    bool m_started = false;
    bool m_initialized = false;
};

// ---- Start-up ---------------------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    bool highQuality;
    int packetDurationMs;
};

class AudioStreamLayoutTest : public AudioStreamTest, public ::testing::WithParamInterface<LayoutCase> {};

// The setup gets the layout the session description chose, with the frame size of the packet duration,
// and the stream starts in order; the ping carries the host's payload and a counter from 1.
TEST_P(AudioStreamLayoutTest, SetupGetsTheChosenLayout) {
    const LayoutCase& c = GetParam();
    ConnectionState& state = connectionState;
    state.settings.audioConfiguration = AUDIO_LAYOUT_5_1;
    state.normalOpusLayout = OPUS_STREAM_LAYOUT{48000, 6, 4, 2, 0, {0, 4, 1, 5, 2, 3}};
    state.highQualityOpusLayout = OPUS_STREAM_LAYOUT{48000, 6, 6, 0, 0, {0, 1, 2, 3, 4, 5}};
    state.highQualityLayoutOffered = true;
    state.highQualityAudio = c.highQuality;
    state.audioPacketDuration = c.packetDurationMs;
    ASSERT_EQ(start(), 0);

    const auto setups = recorder().calls(Slot::AudioSetup);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].args, (std::vector<int64_t>{AUDIO_LAYOUT_5_1, kAudioFlags}));
    EXPECT_EQ(setups[0].context, &m_context);
    OPUS_STREAM_LAYOUT expected = c.highQuality ? state.highQualityOpusLayout : state.normalOpusLayout;
    expected.samplesPerFrame = c.packetDurationMs * 48;
    EXPECT_EQ(memcmp(&setups[0].layout, &expected, sizeof(expected)), 0);
    EXPECT_EQ(recorder().sequence(), (std::vector<Slot>{Slot::AudioSetup, Slot::AudioStart}));

    const std::vector<uint8_t> firstPing = sender.pings().at(0);
    std::vector<uint8_t> expectedPing(kPingPayload, kPingPayload + 16);
    expectedPing.insert(expectedPing.end(), {0, 0, 0, 1});
    EXPECT_EQ(firstPing, expectedPing);

    audioStreamStop();
    m_started = false;
    EXPECT_EQ(recorder().sequence(),
              (std::vector<Slot>{Slot::AudioSetup, Slot::AudioStart, Slot::AudioStop, Slot::AudioCleanup}));
    const auto lines = recorder().logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No audio traffic was ever received from the host!"),
              lines.end());
}

INSTANTIATE_TEST_SUITE_P(Choices, AudioStreamLayoutTest,
                         ::testing::Values(LayoutCase{"Normal5ms", false, 5},
                                           LayoutCase{"Normal10ms", false, 10},
                                           LayoutCase{"HighQuality5ms", true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioStreamTest, FailedSetupFailsTheStartAndCallsNothingElse) {
    recorder().setAudioSetupResult(-77);
    EXPECT_EQ(start(), -77);
    EXPECT_EQ(recorder().sequence(), (std::vector<Slot>{Slot::AudioSetup}));
}

int failAudioDec(const char* name, ThreadBody body, void* context, PLT_THREAD* thread) {
    if (strcmp(name, "AudioDec") == 0) {
        return -1;
    }
    return createThread(name, body, context, thread);
}

// A failed thread start undoes the start: the renderer is stopped and cleaned up, the ping thread ends
// and the socket is closed once, so that the stage's clean-up cannot close a descriptor that has been
// handed out again in the meantime.
TEST_F(AudioStreamTest, FailedThreadStartClosesTheSocketExactlyOnce) {
    audioStreamThreadStarter = failAudioDec;
    connectionState.audioCallbacks = recorder().audioCallbacks();
    ASSERT_EQ(audioStreamInit(), 0);
    m_initialized = true;
    const std::set<int> before = openDescriptors();
    ASSERT_EQ(startAudioPing(), 0);
    std::set<int> added = openDescriptors();
    for (int fd : before) {
        added.erase(fd);
    }
    ASSERT_EQ(added.size(), 1u);
    const int audioSocket = *added.begin();
    ASSERT_TRUE(sender.waitForClient());

    EXPECT_EQ(audioStreamStart(&m_context, kAudioFlags), -1);
    EXPECT_EQ(recorder().sequence(),
              (std::vector<Slot>{Slot::AudioSetup, Slot::AudioStart, Slot::AudioStop, Slot::AudioCleanup}));
    EXPECT_EQ(fcntl(audioSocket, F_GETFD), -1) << "the socket is closed by the failed start";

    // The descriptor number is taken again, as any other thread of the process could do.
    const int reused = socket(AF_INET, SOCK_DGRAM, 0);
    if (reused != audioSocket) {
        ASSERT_EQ(dup2(reused, audioSocket), audioSocket);
        close(reused);
    }
    audioStreamCleanup();
    m_initialized = false;
    EXPECT_NE(fcntl(audioSocket, F_GETFD), -1) << "the clean-up closed a descriptor it no longer owned";
    close(audioSocket);
}

// ---- Resync ---------------------------------------------------------------------------------------------

struct ResyncCase {
    int packetDurationMs;
    uint16_t firstSubmitted; // after the discarded packets and the skipped first block
};

class AudioStreamResyncTest : public AudioStreamTest, public ::testing::WithParamInterface<ResyncCase> {};

// The first half second of data packets is discarded (FEC packets do not count), then the queue starts
// with the next full block.
TEST_P(AudioStreamResyncTest, DiscardsTheFirstHalfSecond) {
    const ResyncCase& c = GetParam();
    connectionState.audioPacketDuration = c.packetDurationMs;
    // Submitted on the receive thread: the test host sends faster than real time, and a decode thread
    // starved on a loaded machine would let the bounded packet queue overflow and be flushed.
    ASSERT_EQ(start(CAPABILITY_DIRECT_SUBMIT), 0);
    const OpusFixture fixture = twtesthost::makeOpusFixture(2, c.packetDurationMs, 1200);
    const std::vector<AudioDatagram> datagrams = packetize(fixture.packets, config());
    ASSERT_TRUE(sender.send(datagrams));

    const size_t expected = fixture.packets.size() - c.firstSubmitted;
    ASSERT_TRUE(recorder().waitForCount(Slot::SubmitAudioPacket, expected));
    const auto submitted = submissions();
    ASSERT_EQ(submitted.size(), expected);
    EXPECT_EQ(submitted[0].bytes, fixture.packets[c.firstSubmitted]);
    const auto lines = recorder().logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Initial audio resync period: 500 milliseconds"),
              lines.end());
}

INSTANTIATE_TEST_SUITE_P(PacketDurations, AudioStreamResyncTest,
                         ::testing::Values(ResyncCase{5, 100}, ResyncCase{10, 52}),
                         [](const auto& info) { return std::to_string(info.param.packetDurationMs) + "ms"; });

struct GapCase {
    const char* name;
    std::function<void(AudioSender&)> between; // what the host does between packets 9 and 10
    size_t firstPlayed;
};

class AudioStreamGapTest : public AudioStreamTest, public ::testing::WithParamInterface<GapCase> {};

// A pause in the stream ends the resync period early: what comes after it is played. Empty datagrams are
// no pause: they are dropped like other short ones, and the first half second is still discarded.
TEST_P(AudioStreamGapTest, OnlyAPauseEndsTheResyncPeriod) {
    // Submitted on the receive thread, as in the resync test.
    ASSERT_EQ(start(CAPABILITY_DIRECT_SUBMIT), 0);
    const OpusFixture fixture = twtesthost::makeOpusFixture(2, 5, 1200);
    const std::vector<AudioDatagram> datagrams = packetize(fixture.packets, config());
    const auto gapAt = std::find_if(datagrams.begin(), datagrams.end(), [](const AudioDatagram& d) {
        return !d.isFec && d.sequenceNumber == 10;
    });
    ASSERT_TRUE(sender.send({datagrams.begin(), gapAt}));
    GetParam().between(sender);
    ASSERT_TRUE(sender.send({gapAt, datagrams.end()}));

    const size_t expected = fixture.packets.size() - GetParam().firstPlayed;
    ASSERT_TRUE(recorder().waitForCount(Slot::SubmitAudioPacket, expected));
    const auto submitted = submissions();
    ASSERT_EQ(submitted.size(), expected);
    EXPECT_EQ(submitted[0].bytes, fixture.packets[GetParam().firstPlayed]);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, AudioStreamGapTest,
    ::testing::Values(
        // Longer than the receive time-out, so the receiver sees at least one. Packet 10 then starts the
        // queue: its block is skipped, 12 is the first one played.
        GapCase{"Pause", [](AudioSender&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
                12},
        GapCase{"EmptyDatagrams",
                [](AudioSender& host) {
                    for (int i = 0; i < 3; ++i) {
                        ASSERT_TRUE(host.sendRaw({}));
                    }
                },
                100}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What arrives -----------------------------------------------------------------------------------------

struct DeliveryCase {
    const char* name;
    int channels;
    int packetDurationMs;
    bool encrypted;
    bool directSubmit;
    bool highQuality;
};

class AudioStreamDeliveryTest : public AudioStreamTest, public ::testing::WithParamInterface<DeliveryCase> {};

// A stream with losses the FEC repairs, a block it cannot repair and packets out of order arrives in
// order, with lost packets as (null, 0); decoded with libopus it gives the PCM of the source packets with
// the same packets concealed. Submissions run on AudioDec, or on AudioRecv with direct submit.
TEST_P(AudioStreamDeliveryTest, DecodedPcmMatchesTheSource) {
    const DeliveryCase& c = GetParam();
    const OpusFixture fixture = twtesthost::makeOpusFixture(c.channels, c.packetDurationMs, 1500);
    ConnectionState& state = connectionState;
    state.audioPacketDuration = c.packetDurationMs;
    state.audioEncryptionOn = c.encrypted;
    state.settings.audioConfiguration = c.channels == 6 ? AUDIO_LAYOUT_5_1 : AUDIO_LAYOUT_STEREO;
    state.highQualityAudio = c.highQuality;
    if (c.highQuality) {
        state.highQualityOpusLayout = layoutOf(fixture);
        state.highQualityLayoutOffered = true;
    } else {
        state.normalOpusLayout = layoutOf(fixture);
    }
    ASSERT_EQ(start(c.directSubmit ? CAPABILITY_DIRECT_SUBMIT : 0), 0);

    const int total = int(fixture.packets.size());
    const uint16_t unrepairable = static_cast<uint16_t>((total - 40) & ~3); // a block near the end
    AudioSendScript script;
    script.dropIf = [&](const AudioDatagram& d) {
        if (d.sequenceNumber == unrepairable) {
            return d.isFec ? d.shardIndex == 1 : false;
        }
        if (!d.isFec && (d.sequenceNumber == unrepairable + 1 || d.sequenceNumber == unrepairable + 2)) {
            return true;
        }
        // One per two blocks, repaired from parity; the last blocks (perhaps without FEC) stay whole.
        return !d.isFec && d.sequenceNumber % 8 == 5 && d.sequenceNumber < total - 8;
    };
    script.delayIf = [](const AudioDatagram& d) { return !d.isFec && d.sequenceNumber % 16 == 10; };
    ASSERT_TRUE(sender.send(packetize(fixture.packets, config()), script));

    ASSERT_TRUE(recorder().waitUntil([&](const std::vector<RecordedCall>& calls) {
        const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const RecordedCall& call) {
            return call.slot == Slot::SubmitAudioPacket;
        });
        return last != calls.rend() && last->bytes == fixture.packets.back();
    })) << submissions().size()
        << " submitted";

    const auto submitted = submissions();
    const auto first = std::find(fixture.packets.begin(), fixture.packets.end(), submitted[0].bytes);
    ASSERT_NE(first, fixture.packets.end());
    const int firstIndex = int(first - fixture.packets.begin());
    ASSERT_EQ(int(submitted.size()), total - firstIndex);

    std::vector<std::vector<uint8_t>> arrived;
    std::vector<std::vector<uint8_t>> reference;
    for (int i = 0; i < int(submitted.size()); ++i) {
        const int index = firstIndex + i;
        const bool lost = index == unrepairable + 1 || index == unrepairable + 2;
        EXPECT_EQ(isLost(submitted[i]), lost) << "packet " << index;
        if (!lost) {
            EXPECT_EQ(submitted[i].bytes, fixture.packets[index]) << "packet " << index;
        }
        EXPECT_EQ(submitted[i].threadName, c.directSubmit ? "AudioRecv" : "AudioDec");
        arrived.push_back(submitted[i].bytes);
        reference.push_back(lost ? std::vector<uint8_t>{} : fixture.packets[index]);
    }

    const OPUS_STREAM_LAYOUT layout = recorder().calls(Slot::AudioSetup).at(0).layout;
    const std::vector<int16_t> pcm = decode(layout, arrived);
    EXPECT_EQ(pcm, decode(layout, reference));
    int64_t energy = 0;
    for (int16_t sample : pcm) {
        energy += int64_t(sample) * sample;
    }
    EXPECT_GT(energy / int64_t(pcm.size()), 1000) << "the decoded stream is not silent";
}

INSTANTIATE_TEST_SUITE_P(Streams, AudioStreamDeliveryTest,
                         ::testing::Values(DeliveryCase{"Stereo5ms", 2, 5, false, false, false},
                                           DeliveryCase{"Stereo10msEncrypted", 2, 10, true, false, false},
                                           DeliveryCase{"Surround5msEncryptedDirect", 6, 5, true, true, true},
                                           DeliveryCase{"Surround10ms", 6, 10, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A packet that does not decrypt is logged and not submitted; the stream goes on.
TEST_F(AudioStreamTest, PacketThatDoesNotDecryptIsNotSubmitted) {
    parseAppVersion("7.1.414.0", connectionState.appVersion); // packets are handed on as they come
    connectionState.audioEncryptionOn = true;
    ASSERT_EQ(start(), 0);
    const OpusFixture fixture = twtesthost::makeOpusFixture(2, 5, 600);
    std::vector<AudioDatagram> datagrams = packetize(fixture.packets, config());
    constexpr uint16_t kBroken = 105;
    for (auto& d : datagrams) {
        if (d.sequenceNumber == kBroken) {
            d.bytes.resize(d.bytes.size() - 1); // no longer whole cipher blocks
        }
    }
    ASSERT_TRUE(sender.send(datagrams));

    const size_t expected = fixture.packets.size() - 100 - 1;
    ASSERT_TRUE(recorder().waitForCount(Slot::SubmitAudioPacket, expected));
    const auto submitted = submissions();
    ASSERT_EQ(submitted.size(), expected);
    for (size_t i = 0; i < submitted.size(); ++i) {
        const size_t index = 100 + i + (100 + i >= kBroken ? 1 : 0);
        EXPECT_EQ(submitted[i].bytes, fixture.packets[index]) << "packet " << index;
    }
    const auto lines = recorder().logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Failed to decrypt audio packet (sequence number: 105)"),
              lines.end());
}

// ---- Backlog --------------------------------------------------------------------------------------------

// While the renderer is busy, packets wait in the queue of 30, and the pending duration counts them; a
// full queue is emptied to make room.
TEST_F(AudioStreamTest, PendingDurationCountsQueuedPacketsAndOverflowEmptiesTheQueue) {
    parseAppVersion("7.1.414.0", connectionState.appVersion); // each packet is handed on as it comes
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder().setHook(Slot::SubmitAudioPacket, [released](const RecordedCall&) { released.wait(); });
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(ScGetPendingAudioDurationMs(), 0);

    const OpusFixture fixture = twtesthost::makeOpusFixture(2, 5, 700);
    AudioPacketizerConfig withoutFec = config();
    withoutFec.withFec = false;
    const std::vector<AudioDatagram> datagrams = packetize(fixture.packets, withoutFec);
    // 100 discarded, then one that the busy renderer holds.
    ASSERT_TRUE(sender.send({datagrams.begin(), datagrams.begin() + 101}));
    ASSERT_TRUE(recorder().waitForCount(Slot::SubmitAudioPacket, 1));
    // 30 waiting.
    ASSERT_TRUE(sender.send({datagrams.begin() + 101, datagrams.begin() + 131}));
    EXPECT_TRUE(waitUntil([] { return ScGetPendingAudioDurationMs() == 150; }))
        << ScGetPendingAudioDurationMs();

    ASSERT_TRUE(sender.send({datagrams.begin() + 131, datagrams.begin() + 135}));
    EXPECT_TRUE(waitUntil([] { return ScGetPendingAudioDurationMs() == 20; }))
        << ScGetPendingAudioDurationMs();
    const auto lines = recorder().logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Audio packet queue overflow"), 1);

    release.set_value();
    EXPECT_TRUE(recorder().waitForCount(Slot::SubmitAudioPacket, 5));
    EXPECT_TRUE(waitUntil([] { return ScGetPendingAudioDurationMs() == 0; }));
    const auto submitted = submissions();
    ASSERT_EQ(submitted.size(), 5u);
    EXPECT_EQ(submitted[0].bytes, fixture.packets[100]);
    EXPECT_EQ(submitted[1].bytes, fixture.packets[131]);
    EXPECT_EQ(submitted[4].bytes, fixture.packets[134]);
}

// ---- Memory ---------------------------------------------------------------------------------------------

// Memory running out on the receive thread (here for the queue's first FEC block) is logged and ends the
// stream with -1 instead of ending the process.
TEST_F(AudioStreamTest, RunningOutOfMemoryEndsTheStreamWithAnError) {
    ASSERT_EQ(start(), 0);
    const std::vector<std::vector<uint8_t>> packets(200, std::vector<uint8_t>(40, 0x5A));
    twtest::failAllocations(rtpAudioBlockAllocationSize(40), 1);
    ASSERT_TRUE(sender.send(packetize(packets, config())));

    ASSERT_TRUE(recorder().waitForCount(Slot::Terminated, 1));
    twtest::stopFailingAllocations();
    EXPECT_EQ(recorder().calls(Slot::Terminated)[0].args[0], SC_ERR_GENERIC);
    EXPECT_EQ(recorder().calls(Slot::Terminated)[0].threadName, "AudioRecv");
    const auto lines = recorder().logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Audio Receive: malloc() failed"), 1);
    EXPECT_TRUE(submissions().empty());
}

} // namespace
