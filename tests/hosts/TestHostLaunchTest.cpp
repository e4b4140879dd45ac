// The whole test host against the product's client: a launch through NvHTTP keys a streaming session
// with the launch's key and key id, the core streams from the launch's URL, serverinfo shows the app
// running while it does, and a quit ends the app and the session.
#include "CallbackRecorder.h"
#include "GeneratedClip.h"
#include "HostApiTestSupport.h"
#include "HostRoad.h"
#include "MediaCheck.h"
#include "NvHTTP.h"
#include "StreamCore.h"
#include "TestHost.h"

#include <gtest/gtest.h>
#include <QTcpSocket>

#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono_literals;
using twtest::CallbackRecorder;
using twtest::Slot;

constexpr int kFps = 30;
constexpr size_t kFrames = 90;

twtest::TestHostConfig wholeHostConfig(const std::string& address) {
    twtest::TestHostConfig config;
    config.api.address = address;
    config.session.clip = twtesthost::makeH264Clip(160, 96, kFps, int(kFrames));
    config.session.fps = kFps;
    config.session.frameCount = kFrames;
    return config;
}

TEST(TestHostLaunchTest, LaunchKeysTheSessionThatStreamsToTheCoreAndQuitEndsIt) {
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();
    twtest::TestHost host(twtest::hostApiCertificates(), wholeHostConfig(twtest::testLoopbackAddress()));
    NvHTTP http(NvHostAddress(QString::fromStdString(host.address()), quint16(host.api().httpPort())),
                quint16(host.api().httpsPort()), twtest::qtCertificate(twtest::hostApiCertificates().host),
                true);
    const QString idleInfo = http.getServerInfo(NvHTTP::LOG_NONE);
    EXPECT_EQ(NvHTTP::getCurrentGame(idleInfo), 0);

    STREAM_SETTINGS settings = twdemo::sessionStreamSettings(160, 96, kFps);
    const QString url = http.startApp(QStringLiteral("launch"), false, 2, &settings, false, false, 0, false);
    ASSERT_TRUE(host.launchErrors().empty()) << host.launchErrors().front();
    const auto session = host.session();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(url.toStdString(), session->rtspUrl());
    EXPECT_EQ(std::memcmp(session->config().key.data(), settings.sessionAesKey, 16), 0);
    EXPECT_EQ(std::memcmp(session->config().iv.data(), settings.sessionAesIv, 16), 0);

    const QString busyInfo = http.getServerInfo(NvHTTP::LOG_NONE);
    EXPECT_TRUE(
        NvHTTP::readXmlText(busyInfo, QStringLiteral("state")).endsWith(QStringLiteral("_SERVER_BUSY")));
    EXPECT_EQ(NvHTTP::getCurrentGame(busyInfo), 2);

    const QByteArray address = QByteArray::fromStdString(host.address());
    const QByteArray appVersion = NvHTTP::readXmlText(busyInfo, QStringLiteral("appversion")).toUtf8();
    const QByteArray gfeVersion = NvHTTP::readXmlText(busyInfo, QStringLiteral("GfeVersion")).toUtf8();
    const QByteArray rtspUrl = url.toUtf8();
    SERVER_INFORMATION server{
        address.constData(), appVersion.constData(), gfeVersion.constData(), rtspUrl.constData(),
        NvHTTP::readXmlText(busyInfo, QStringLiteral("ServerCodecModeSupport")).toInt()};
    CONNECTION_CALLBACKS connection = recorder.connectionCallbacks();
    VIDEO_DECODER_CALLBACKS video = recorder.videoCallbacks();
    AUDIO_OUTPUT_CALLBACKS audio = recorder.audioCallbacks();
    ASSERT_EQ(ScStartConnection(&server, &settings, &connection, &video, &audio, nullptr, 0, nullptr, 0), 0);
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, kFrames, 60s));
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitAudioPacket, 1, 20s));
    ScStopConnection();

    twdemo::VideoCheck decoder;
    ASSERT_TRUE(decoder.ready());
    const auto units = recorder.calls(Slot::SubmitDecodeUnit);
    for (const auto& call : units) {
        EXPECT_TRUE(decoder.decode(call.unit.bytes.data(), call.unit.bytes.size())) << decoder.lastError();
    }
    EXPECT_EQ(decoder.finish(), int(units.size()));
    EXPECT_EQ(decoder.errors(), 0);

    http.quitApp();
    EXPECT_EQ(NvHTTP::getCurrentGame(http.getServerInfo(NvHTTP::LOG_NONE)), 0);
    // The cancelled session no longer listens for RTSP.
    QTcpSocket probe;
    probe.connectToHost(QString::fromStdString(host.address()), session->rtsp().port());
    EXPECT_FALSE(probe.waitForConnected(10000));
}

TEST(TestHostLaunchTest, KeyIdIsTheIvsFirstFourBytesBigEndian) {
    struct Case {
        const char* keyId;
        bool ok;
        std::array<uint8_t, 4> leading;
    };
    const Case cases[] = {{"0", true, {0, 0, 0, 0}},
                          {"16909060", true, {1, 2, 3, 4}},
                          {"-1", true, {0xFF, 0xFF, 0xFF, 0xFF}},
                          {"-2147483648", true, {0x80, 0, 0, 0}},
                          {"4294967295", true, {0xFF, 0xFF, 0xFF, 0xFF}},
                          {"4294967296", false, {}},
                          {"", false, {}},
                          {"12ab", false, {}}};
    for (const Case& c : cases) {
        std::array<uint8_t, 16> iv;
        iv.fill(0xAA);
        ASSERT_EQ(twtest::TestHost::ivFromKeyId(c.keyId, &iv), c.ok) << c.keyId;
        if (c.ok) {
            std::array<uint8_t, 16> expected{};
            std::copy(c.leading.begin(), c.leading.end(), expected.begin());
            EXPECT_EQ(iv, expected) << c.keyId;
        }
    }
}

TEST(TestHostLaunchTest, LaunchWithoutAKeyGetsNoSessionUrl) {
    twtest::TestHostConfig config;
    config.api.address = twtest::testLoopbackAddress();
    twtest::TestHost host(twtest::hostApiCertificates(), config);
    NvHTTP http(NvHostAddress(QString::fromStdString(host.address()), quint16(host.api().httpPort())),
                quint16(host.api().httpsPort()), twtest::qtCertificate(twtest::hostApiCertificates().host),
                true);
    delete http.executeRequest(http.httpsBaseUrl, QStringLiteral("launch"),
                               QStringLiteral("appid=1&rikeyid=1"), 5000, NvHTTP::LOG_NONE);
    EXPECT_EQ(host.session(), nullptr);
    ASSERT_EQ(host.launchErrors().size(), 1u);
}

} // namespace
