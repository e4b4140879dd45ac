// The session's audio path against SDL's disk audio driver: the file it writes holds, between stretches
// of silence, exactly the float PCM that libopus decodes from the same packets. A thread of the test plays
// the core's audio thread and feeds the packets at their rate.
#include "NvComputer.h"
#include "OpusReference.h"
#include "OpusFixture.h"
#include "SdlAudioRenderer.h"
#include "SdlLogCapture.h"
#include "Session.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <opus_multistream.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace twtest;
using twtest::SdlLogCapture;
using twtesthost::OpusFixture;

// Polls done every 20 ms until it holds or the limit has passed. The condition is tested before
// the clock, so one that already holds returns at once and even a zero limit tests it once. The
// tests need this because SDL's audio thread writes the file on its own schedule and can lag
// behind the last packet submitted.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The audio callbacks are static and take no session argument, so SetUp publishes the fixture's
// session in Session::activeSession and the tests then call them as the core would. Each test gets
// its own directory and output file.
class SessionAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        outputPath = directory.filePath(QStringLiteral("audio.raw"));
        // SDL reads the driver name when its audio subsystem starts and the disk driver reads the
        // file name when a device opens, so both must be set before a test creates a renderer.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputPath.toLocal8Bit().constData(), 1);
        // A value inherited from the shell would otherwise pick the backend for tests that rely on
        // the default.
        unsetenv("TW_AUDIO");
        SdlLogCapture::install();
        session = std::make_unique<Session>(&computer, NvApp());
        Session::activeSession = session.get();
    }
    void TearDown() override {
        // The order matters: audio is cleaned up while activeSession still points at a live
        // session, then the pointer is cleared, and only then is the object destroyed.
        Session::audioCleanup();
        Session::activeSession = nullptr;
        session.reset();
        unsetenv("TW_AUDIO");
        // Tests that run later in the same process get the dummy driver, so they neither write to
        // this test's deleted directory nor open a real device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // Feeds the packets from a thread at their rate; before each packet, onPacket(index) may act.
    void feed(const OpusFixture& fixture, const std::vector<std::vector<uint8_t>>& packets,
              const std::function<void(size_t)>& onPacket = {}) {
        // An SDL thread, so that SDL frees its per-thread state (the error text) when it ends.
        const auto body = [&] {
            // Deadlines are counted from this one moment rather than from the previous packet, so
            // time spent decoding does not add up as drift. With 5 ms frames, packet 40 goes out
            // no earlier than 200 ms after the start.
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < packets.size(); ++i) {
                if (onPacket) {
                    onPacket(i);
                }
                const auto& packet = packets[i];
                // An empty vector stands for a lost packet and is passed as null with length 0,
                // which the session answers with concealment.
                Session::audioSubmitPacket(
                    packet.empty() ? nullptr : reinterpret_cast<const char*>(packet.data()),
                    static_cast<int>(packet.size()));
                std::this_thread::sleep_until(start + std::chrono::milliseconds(fixture.frameMs) * (i + 1));
            }
        };
        using Body = decltype(body);
        // SDL takes a plain function pointer, so a lambda without captures receives the address of
        // body through the data argument and calls it. body is a local of feed; the wait below
        // keeps it alive until the thread has ended.
        SDL_Thread* core = SDL_CreateThread(
            [](void* data) {
                (*static_cast<const Body*>(data))();
                return 0;
            },
            "AudioFeed", const_cast<void*>(static_cast<const void*>(&body)));
        // A fatal assertion in a helper leaves only the helper: the test that called feed carries
        // on after it.
        ASSERT_NE(core, nullptr) << SDL_GetError();
        SDL_WaitThread(core, nullptr);
    }

    QTemporaryDir directory;
    QString outputPath;
    // The session is given this object's address, so it is declared before the session and
    // destroyed after it.
    NvComputer computer;
    std::unique_ptr<Session> session;
};

TEST_F(SessionAudioTest, BackendChoiceByTwAudio) {
    OPUS_STREAM_LAYOUT layout{};
    layout.sampleRate = 48000;
    layout.channelCount = 2;
    layout.samplesPerFrame = 240;
    // The empty name stands for an unset variable, and the other two show that the case of the
    // backend's name does not matter.
    for (const char* name : {"", "SDL", "sdl"}) {
        if (*name) {
            setenv("TW_AUDIO", name, 1);
        } else {
            unsetenv("TW_AUDIO");
        }
        IAudioRenderer* renderer = Session::createAudioRenderer(&layout);
        // dynamic_cast gives null for a null pointer as well as for another type, so this one
        // check covers both failures.
        EXPECT_NE(dynamic_cast<SdlAudioRenderer*>(renderer), nullptr) << "TW_AUDIO=" << name;
        // createAudioRenderer hands ownership to the caller. Deleting here also ends this renderer
        // before the next pass creates one for the same output file.
        delete renderer;
    }

    setenv("TW_AUDIO", "Pulse", 1);
    SdlLogCapture::clear();
    EXPECT_EQ(Session::createAudioRenderer(&layout), nullptr);
    // An unknown name does not fall back to SDL: creation returns null, the name is logged as it
    // was spelled, and testAudio reports failure.
    EXPECT_EQ(SdlLogCapture::count("Unknown audio backend: Pulse"), 1) << SdlLogCapture::dump();
    EXPECT_FALSE(Session::testAudio(AUDIO_LAYOUT_STEREO));

    // No renderer at set-up: the stream goes on and packets are taken without audio.
    QFile::remove(outputPath);
    const OpusFixture fixture = twtesthost::makeOpusFixture(2, 5, 50);
    const OPUS_STREAM_LAYOUT streamLayout = layoutOf(fixture);
    // Set-up reports success (0) although it has no renderer, so the core does not abandon the
    // connection for want of sound.
    EXPECT_EQ(Session::audioSetup(AUDIO_LAYOUT_STEREO, &streamLayout, nullptr, 0), 0);
    EXPECT_EQ(session->audioRenderer, nullptr);
    feed(fixture, fixture.packets);
    // The disk driver creates its file when a device opens. As the file was removed above, its
    // absence shows that neither set-up nor the packets opened one.
    EXPECT_FALSE(QFile::exists(outputPath));
}

TEST_F(SessionAudioTest, TestAudioOpensStereoAndSurround) {
    EXPECT_TRUE(Session::testAudio(AUDIO_LAYOUT_STEREO));
    EXPECT_TRUE(Session::testAudio(AUDIO_LAYOUT_7_1));
    EXPECT_EQ(Session::audioCapabilities(AUDIO_LAYOUT_7_1), CAPABILITY_AUDIO_10MS_LOW_BITRATE);
}

TEST_F(SessionAudioTest, DeviceBufferIsThreePacketsOrAtLeast480Samples) {
    struct Case {
        int channels;
        int samplesPerFrame;
        int deviceSamples;
    };
    // The device buffer is the larger of three packets and 480 samples: 3 * 240 = 720, 3 * 480 =
    // 1440, while 3 * 120 = 360 is raised to 480.
    for (const Case& c : {Case{6, 240, 720}, Case{2, 480, 1440}, Case{6, 120, 480}}) {
        OPUS_STREAM_LAYOUT layout{};
        layout.sampleRate = 48000;
        layout.channelCount = c.channels;
        layout.samplesPerFrame = c.samplesPerFrame;
        // The counts below must be exactly 1, so messages of the previous case have to go first.
        SdlLogCapture::clear();
        IAudioRenderer* renderer = Session::createAudioRenderer(&layout);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->sampleFormat(), 1);
        delete renderer;
        // Samples are counted per channel and a float takes 4 bytes: 6 channels * 720 samples * 4
        // = 17280 bytes.
        const std::string bytes = std::to_string(c.channels * c.deviceSamples * 4);
        const std::string samples = std::to_string(c.deviceSamples);
        EXPECT_EQ(SdlLogCapture::count("Desired audio buffer: " + samples + " samples (" + bytes + " bytes)"), 1)
            << SdlLogCapture::dump();
        EXPECT_EQ(SdlLogCapture::count("Obtained audio buffer: " + samples + " samples (" + bytes + " bytes)"), 1)
            << SdlLogCapture::dump();
        EXPECT_EQ(SdlLogCapture::count("SDL audio driver: disk"), 1);
    }
}

// Packets fed at their rate land in the file as libopus's decode, block for block; a lost packet is
// concealed and counted while sampling; while muted nothing is decoded and only silence follows.
TEST_F(SessionAudioTest, PcmEqualsOpusDecodeWithConcealmentAndMute) {
    for (int channels : {2, 6}) {
        SCOPED_TRACE(channels);
        // The previous pass's renderer must let go of the output file before that file is removed
        // and the session replaced. On the first pass there is no renderer yet, so clean-up has to
        // accept that too.
        Session::audioCleanup();
        QFile::remove(outputPath);
        // A new session starts its counters afresh, so the exact figures below hold for stereo and
        // for six channels alike.
        session = std::make_unique<Session>(&computer, NvApp());
        Session::activeSession = session.get();

        const OpusFixture fixture = twtesthost::makeOpusFixture(channels, 5, 1000);
        // 120 packets of 5 ms are 600 ms of sound; the rest is kept for the muted part.
        std::vector<std::vector<uint8_t>> played(fixture.packets.begin(), fixture.packets.begin() + 120);
        played[40].clear(); // lost
        const std::vector<std::vector<uint8_t>> muted(fixture.packets.begin() + 120, fixture.packets.end());

        const OPUS_STREAM_LAYOUT layout = layoutOf(fixture);
        session->samplingActive = true;
        ASSERT_EQ(Session::audioSetup(AUDIO_LAYOUT_STEREO, &layout, nullptr, 0), 0);
        // Set-up returns 0 without a renderer too, so its result alone does not prove that a
        // device was opened.
        ASSERT_NE(session->audioRenderer, nullptr);
        feed(fixture, played);
        // Of 120 packets one was emptied: 119 count as received and as submitted, and the lost one
        // shows up in audioConcealed alone.
        EXPECT_EQ(session->audioPackets.load(), 119u);
        EXPECT_EQ(session->audioConcealed.load(), 1u);
        EXPECT_EQ(session->audioSubmitted.load(), 119u);

        // The reference gets the same list, gap included. Opus carries state from frame to frame,
        // so a reference that had received packet 40 would differ from the session's output after
        // the loss.
        const std::vector<std::vector<float>> expected = referenceDecode(fixture, played);
        std::string detail;
        EXPECT_TRUE(waitFor([&] {
            return blocksFound(readFloats(outputPath), expected, channels, &detail) == expected.size();
        })) << detail;

        session->audioMuted = true;
        // Taken after the played blocks were all found, so growth beyond this size comes from the
        // muted period. 4800 frames are 100 ms at 48 kHz, or 9600 floats in stereo.
        const size_t before = readFloats(outputPath).size();
        feed(fixture, muted);
        // The count stays at 119: packets fed while muted are not submitted to the renderer.
        EXPECT_EQ(session->audioSubmitted.load(), 119u);
        EXPECT_TRUE(waitFor([&] { return readFloats(outputPath).size() > before + 4800u * channels; }));
        // Everything after the played blocks is silence.
        std::vector<float> samples = readFloats(outputPath);
        std::vector<std::vector<float>> withTail = expected;
        // One frame of full-scale samples that does not occur in the file. It makes the search go
        // on past the last played block, and the detail "file ends" then shows that it reached the
        // end of the file instead of stopping at stray sound.
        withTail.emplace_back(static_cast<size_t>(channels), 1.0f); // a block that never comes
        EXPECT_EQ(blocksFound(samples, withTail, channels, &detail), expected.size());
        EXPECT_NE(detail.find("file ends"), std::string::npos) << detail;
    }
}

// A device that stops (its file is /dev/full) is dropped and re-created within 200 packets once writing
// works again, after which a drop window passes and the PCM resumes in the new file.
TEST_F(SessionAudioTest, LostDeviceIsRecreatedWithDropWindow) {
    // /dev/full can be opened but refuses each write for lack of space. Set-up therefore succeeds,
    // and the device fails once it starts writing.
    std::filesystem::create_symlink("/dev/full", outputPath.toStdString());
    const OpusFixture fixture = twtesthost::makeOpusFixture(2, 5, 4000);
    const OPUS_STREAM_LAYOUT layout = layoutOf(fixture);
    ASSERT_EQ(Session::audioSetup(AUDIO_LAYOUT_STEREO, &layout, nullptr, 0), 0);
    ASSERT_NE(session->audioRenderer, nullptr);

    size_t lostAt = 0;
    size_t backAt = 0;
    feed(fixture, fixture.packets, [&](size_t index) {
        // This runs on the feeding thread just before a packet is submitted, the same thread that
        // drives the session's audio code. The test's own thread waits inside feed meanwhile, so
        // plain variables suffice for the two indices.
        const bool present = session->audioRenderer != nullptr;
        if (!present && lostAt == 0) {
            // Zero can serve as "not yet", because the renderer was checked before feeding began
            // and so is present at index 0. Removing the link leaves /dev/full alone and lets the
            // next open create an ordinary file under the same name.
            lostAt = index;
            std::filesystem::remove(outputPath.toStdString());
        } else if (present && lostAt != 0 && backAt == 0) {
            backAt = index;
        }
    });

    ASSERT_NE(lostAt, 0u) << "the device never stopped";
    ASSERT_NE(backAt, 0u) << SdlLogCapture::dump();
    // 200 packets of 5 ms bound the outage at about one second.
    EXPECT_LE(backAt - lostAt, 200u);
    EXPECT_EQ(SdlLogCapture::count("Reinitializing audio renderer after failure"), 1);
    const std::vector<std::string> lines = SdlLogCapture::messages();
    // The duration in the middle of the message varies, so only its beginning and its ending are
    // compared.
    const auto took = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Audio reinitialization took ", 0) == 0 && line.find(" ms - starting drop window") !=
                                                                         std::string::npos;
    });
    ASSERT_NE(took, lines.end()) << SdlLogCapture::dump();
    // The search starts at the message found above, so the end of the drop window must be logged
    // after its start.
    EXPECT_NE(std::find(took, lines.end(), "Audio drop window has ended"), lines.end());

    // The new file holds a fresh decoder's PCM of consecutive packets from some point on.
    std::vector<float> samples;
    ASSERT_TRUE(waitFor([&] {
        samples = readFloats(outputPath);
        // 48000 floats are half a second of stereo at 48 kHz, enough to contain the 20-packet
        // stretch looked for below.
        return samples.size() > 48000u;
    }));
    bool resumed = false;
    // How many packets the drop window swallows depends on timing, so each possible first packet
    // is tried with a new reference decoder. The renderer was first seen before packet backAt, so
    // the earliest candidate is the one before it. backAt is larger than lostAt, which is at least
    // 1, so the subtraction cannot wrap.
    for (size_t start = backAt - 1; start < fixture.packets.size() && !resumed; ++start) {
        const std::vector<std::vector<uint8_t>> tail(fixture.packets.begin() + static_cast<std::ptrdiff_t>(start),
                                                     fixture.packets.begin() +
                                                         static_cast<std::ptrdiff_t>(std::min(start + 20,
                                                                                              fixture.packets.size())));
        std::string detail;
        // 20 packets, or 100 ms, must match in full. Close to the end of the fixture the stretch
        // is shorter, since its end is clamped to the packet count.
        resumed = blocksFound(samples, referenceDecode(fixture, tail), 2, &detail) == tail.size();
    }
    EXPECT_TRUE(resumed);
}

} // namespace
