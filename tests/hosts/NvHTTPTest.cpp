// NvHTTP against the test host's HTTP/HTTPS API on loopback.
#include "NvHTTP.h"
#include "ClientIdentity.h"
#include "HostApiTestSupport.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <functional>
#include <stdexcept>

using twtest::QtLogCapture;
using twtesthost::ApiFault;
using twtesthost::ApiScheme;
using twtesthost::HostApiConfig;
using twtesthost::HttpsPortReport;

namespace {

using Strings = std::vector<std::string>;

// The certificate NvHTTP is told to expect from the test host. Tests pass it to act as a paired
// client and a null QSslCertificate to act as one that never paired.
QSslCertificate hostPin() {
    return twtest::qtCertificate(twtest::hostApiCertificates().host);
}

// Fixed key material makes the launch query predictable to the last digit: the key bytes 00 to 0f
// must come out as rikey=000102030405060708090a0b0c0d0e0f. Only the frame rate, audio layout and
// video formats vary between tests.
STREAM_SETTINGS launchSettings(int fps, int audioConfiguration, int videoFormats) {
    STREAM_SETTINGS settings{};
    settings.width = 1920;
    settings.height = 1080;
    settings.fps = fps;
    settings.audioConfiguration = audioConfiguration;
    settings.videoFormats = videoFormats;
    for (int i = 0; i < 16; ++i) {
        settings.sessionAesKey[i] = uint8_t(i);
        settings.sessionAesIv[i] = uint8_t(0xA0 + i);
    }
    // rikeyid is read from the first four IV bytes, taken big-endian as a signed 32-bit number:
    // 0xDEADBEEF is 3735928559, less 4294967296 gives -559038737. The top bit is set on purpose
    // here, so an unsigned or byte-swapped conversion would give another text.
    const uint8_t keyId[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(keyId, keyId + 4, settings.sessionAesIv);
    return settings;
}

} // namespace

// Each case starts a host, makes one getServerInfo call and compares the recorded requests with
// the expected schemes. An unpaired client stays on HTTP. A paired one goes to HTTPS, first asking
// over HTTP when it has no HTTPS port yet, and falls back to HTTP when the HTTPS attempt is
// refused.
TEST(NvHTTPServerInfoTest, FlowsUseTheSchemesOfThePairingState) {
    const quint16 defaultHttps = NvHTTP::DEFAULT_HTTPS_PORT;
    struct Case {
        const char* name;
        std::string address; // fixed HTTPS port hosts get an address of their own
        bool paired;
        // False hands the client port 0, so it has to learn the HTTPS port from a plain HTTP
        // answer before it can make the HTTPS request.
        bool knownHttpsPort;
        HttpsPortReport report;
        bool presentImpostor;
        ApiFault httpsFault;
        // Schemes of the requests the host recorded, in order of arrival. The impostor case lists
        // only "http" because its HTTPS attempt ends at the certificate and never becomes a
        // recorded request, while the 401 case lists "https" first because that request was
        // answered.
        Strings schemes;
    };
    const Case cases[] = {
        {"never paired", "", false, true, HttpsPortReport::Actual, false, ApiFault::None, {"http"}},
        {"paired, port 0",
         "",
         true,
         false,
         HttpsPortReport::Actual,
         false,
         ApiFault::None,
         {"http", "https"}},
        {"HttpsPort 0",
         "127.0.0.211",
         true,
         false,
         HttpsPortReport::Zero,
         false,
         ApiFault::None,
         {"http", "https"}},
        {"HttpsPort absent",
         "127.0.0.212",
         true,
         false,
         HttpsPortReport::Absent,
         false,
         ApiFault::None,
         {"http", "https"}},
        {"XML 401 over HTTPS",
         "",
         true,
         true,
         HttpsPortReport::Actual,
         false,
         ApiFault::Status401,
         {"https", "http"}},
        {"impostor over HTTPS", "", true, true, HttpsPortReport::Actual, true, ApiFault::None, {"http"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostApiConfig config;
        config.address = c.address;
        // When the host reports its HTTPS port as zero or leaves it out, the client can only fall
        // back to the default, so the host must really listen there. Otherwise 0 leaves the choice
        // open, and the port in use is read back through httpsPort().
        config.httpsPort = c.report == HttpsPortReport::Actual ? 0 : defaultHttps;
        config.httpsPortReport = c.report;
        config.presentImpostor = c.presentImpostor;
        auto host = twtest::startHostApi(config);
        if (c.httpsFault != ApiFault::None) {
            // The fault is limited to HTTPS so that the HTTP retry succeeds; on both schemes the
            // call would end in an exception and there would be no host name to compare.
            host->setFault("serverinfo", c.httpsFault, ApiScheme::Https);
        }
        auto http = twtest::hostClient(*host, c.knownHttpsPort ? quint16(host->httpsPort()) : 0,
                                       c.paired ? hostPin() : QSslCertificate());
        const QString info = http->getServerInfo(NvHTTP::LOG_VERBOSE);
        EXPECT_EQ(NvHTTP::readXmlText(info, QStringLiteral("hostname")),
                  QStringLiteral("Tidewatch Test Host"));
        EXPECT_EQ(twtest::requestSchemes(*host), c.schemes);
        // Whichever way the port was found, given, reported or defaulted, the client must end up
        // with the one the host listens on, since later HTTPS calls use this URL.
        EXPECT_EQ(http->httpsBaseUrl.port(), host->httpsPort());
    }
}

// Three clients ask for the app list: one without a pin, one whose pin does not match the
// certificate shown, and one with the right pin. Only the last may get an answer; the other two
// must fail with status 401.
TEST(NvHTTPPinningTest, AppListNeedsThePinnedCertificate) {
    auto host = twtest::startHostApi();
    auto unpaired = twtest::hostClient(*host, quint16(host->httpsPort()), QSslCertificate());
    try {
        unpaired->getAppList();
        // FAIL() leaves the test body at once, so the later parts don't run if the list was
        // wrongly delivered.
        FAIL() << "an unpinned host was trusted";
    } catch (const GfeHttpResponseException& e) {
        EXPECT_EQ(e.getStatusCode(), 401);
        EXPECT_EQ(e.toQString(), QStringLiteral("Server certificate mismatch (Error 401)"));
    }

    HostApiConfig impostorConfig;
    impostorConfig.presentImpostor = true;
    impostorConfig.address = "127.0.0.213";
    auto impostor = twtest::startHostApi(impostorConfig);
    auto fooled = twtest::hostClient(*impostor, quint16(impostor->httpsPort()), hostPin());
    // The inner handler checks the status code and rethrows, because EXPECT_THROW sees only the
    // type. An exception of another type skips the handler and still fails the outer check.
    EXPECT_THROW(
        {
            try {
                fooled->getAppList();
            } catch (const GfeHttpResponseException& e) {
                EXPECT_EQ(e.getStatusCode(), 401);
                throw;
            }
        },
        GfeHttpResponseException);
    // The mismatch has to be found before the request is sent. An error raised only after the
    // exchange would pass the check above but leave a request recorded here.
    EXPECT_TRUE(impostor->requests().empty());

    auto paired = twtest::hostClient(*host, quint16(host->httpsPort()), hostPin());
    const QList<NvApp> apps = paired->getAppList();
    ASSERT_EQ(apps.size(), 2);
    EXPECT_EQ(apps[0].id, 1);
    EXPECT_EQ(apps[0].name, QStringLiteral("Desktop"));
    EXPECT_FALSE(apps[0].hdrSupported);
    EXPECT_EQ(apps[1].id, 2);
    EXPECT_EQ(apps[1].name, QStringLiteral("Steam Big Picture"));
    EXPECT_TRUE(apps[1].hdrSupported);

    const auto requests = host->requests();
    // back() on an empty vector is undefined behaviour, so this has to be an ASSERT that stops the
    // test.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().scheme, "https");
    // Pinning covers the host's side; this covers the client's. The certificate presented in the
    // TLS handshake must be the one ClientIdentity holds.
    EXPECT_EQ(QSslCertificate(QByteArray::fromStdString(requests.back().clientCertificatePem), QSsl::Pem),
              ClientIdentity::get().getSslCertificate());
}

// Each case arranges one host fault, runs one operation and checks which exception type comes out,
// with its code, text and log lines. Callers tell a status sent by the host from a transport
// failure by that type.
TEST(NvHTTPErrorsTest, FailuresBecomeClearExceptions) {
    enum class Kind { Gfe, Network, Runtime };
    struct Case {
        const char* name;
        std::function<void(twtesthost::HostApiServer&)> arrange;
        std::function<void(NvHTTP&)> operation;
        // Compared inside the handler that ran, so an exception of the wrong type shows up as a
        // mismatch of kinds.
        Kind kind;
        // An HTTP API status for Gfe and a QNetworkReply error for Network. Runtime errors carry
        // no code, so their 0 is not compared.
        int code;
        // Left empty for a Network case, it means the text is not checked; the other two kinds
        // compare it as it stands.
        QString message;
        QString logged;    // must appear in the log (when not empty)
        QString notLogged; // must not appear (when not empty)
    };
    const auto serverInfo = [](NvHTTP& http) { http.getServerInfo(NvHTTP::LOG_ERRORS); };
    const auto appList = [](NvHTTP& http) { http.getAppList(); };
    const auto fault = [](const char* command, ApiFault f) {
        // The command and fault are captured by value because this lambda runs later, from the
        // case loop, when the parameters of the outer one are gone. No scheme is given, unlike in
        // the pairing test: a 401 over HTTPS leads to an HTTP retry, so the 401 case throws only
        // if that retry is refused too.
        return [command, f](twtesthost::HostApiServer& host) { host.setFault(command, f); };
    };
    const Case cases[] = {
        {"503", fault("serverinfo", ApiFault::ServiceUnavailableOnce), serverInfo, Kind::Network,
         QNetworkReply::ServiceUnavailableError, QString(), QStringLiteral("ServiceUnavailableError"),
         QString()},
        {"status 401", fault("serverinfo", ApiFault::Status401), serverInfo, Kind::Gfe, 401,
         QStringLiteral("The client is not authorized"), QString(), QStringLiteral("Request failed:")},
        {"status 500", fault("serverinfo", ApiFault::Status500), serverInfo, Kind::Gfe, 500,
         QStringLiteral("Internal failure"), QStringLiteral("Request failed: 500"), QString()},
        {"status -1 Invalid", fault("serverinfo", ApiFault::StatusInvalid), serverInfo, Kind::Gfe, 418,
         QStringLiteral(
             "Missing audio capture device. Reinstalling GeForce Experience should resolve this error."),
         QString(), QString()},
        {"no root", fault("serverinfo", ApiFault::NoRoot), serverInfo, Kind::Gfe, -1,
         QStringLiteral("Malformed XML (missing root element)"), QString(), QString()},
        {"not XML", fault("serverinfo", ApiFault::NotXml), serverInfo, Kind::Gfe, -1,
         QStringLiteral("Malformed XML (missing root element)"), QString(), QString()},
        {"app without ID", fault("applist", ApiFault::AppWithoutId), appList, Kind::Runtime, 0,
         QStringLiteral("Invalid applist XML"), QStringLiteral("Invalid applist XML"), QString()},
        {"last app without title", fault("applist", ApiFault::LastAppWithoutTitle), appList, Kind::Runtime, 0,
         QStringLiteral("Invalid applist XML"), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = twtest::startHostApi();
        c.arrange(*host);
        auto http = twtest::hostClient(*host, quint16(host->httpsPort()), hostPin());
        // Cleared after the host and client are set up and just before the operation, so that the
        // log checks below see the lines of this case and not those of the one before.
        QtLogCapture::clear();
        try {
            c.operation(*http);
            // ADD_FAILURE records the error and carries on, so the remaining cases still run;
            // FAIL() would end the whole table here.
            ADD_FAILURE() << "no exception";
        } catch (const GfeHttpResponseException& e) {
            EXPECT_EQ(c.kind, Kind::Gfe);
            EXPECT_EQ(e.getStatusCode(), c.code);
            EXPECT_EQ(e.getStatusMessage(), c.message);
        } catch (const QtNetworkReplyException& e) {
            EXPECT_EQ(c.kind, Kind::Network);
            EXPECT_EQ(e.getErrorCode(), c.code);
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.getErrorText(), c.message);
            }
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.kind, Kind::Runtime);
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(QtLogCapture::contains(c.logged)) << QtLogCapture::text().toStdString();
        }
        if (!c.notLogged.isEmpty()) {
            EXPECT_FALSE(QtLogCapture::contains(c.notLogged)) << QtLogCapture::text().toStdString();
        }
    }
}

// A body that never ends must be dropped once it passes the cap for its kind, XML or asset. The
// test checks the exception, the log line naming the command and cap, and how much the host
// managed to send.
TEST(NvHTTPErrorsTest, EndlessBodyIsCutShortOfItsEnd) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the slowed GUI thread lets Qt's network thread buffer far ahead";
#endif
    const struct {
        const char* command;
        std::function<void(NvHTTP&)> operation;
        qint64 cap;
    } cases[] = {
        {"applist", [](NvHTTP& http) { http.getAppList(); }, NvHTTP::MAX_XML_REPLY_BYTES},
        {"appasset", [](NvHTTP& http) { http.getBoxArt(1); }, NvHTTP::MAX_ASSET_REPLY_BYTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto host = twtest::startHostApi();
        host->setFault(c.command, ApiFault::EndlessBody);
        auto http = twtest::hostClient(*host, quint16(host->httpsPort()), hostPin());
        QtLogCapture::clear();
        try {
            c.operation(*http);
            ADD_FAILURE() << "an endless body was taken";
        } catch (const QtNetworkReplyException& e) {
            EXPECT_EQ(e.getErrorCode(), QNetworkReply::UnknownContentError);
            EXPECT_EQ(e.getErrorText(), QStringLiteral("Host reply too large"));
        }
        EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("\"%1\" reply passed its cap of %2 bytes")
                                               .arg(QLatin1String(c.command))
                                               .arg(c.cap)))
            << QtLogCapture::text().toStdString();
        // More than the cap must have been sent, which shows that the size stopped the transfer
        // and not some earlier error. Staying below the ceiling shows that the client hung up
        // before the host ran out of data. The span between them leaves room for data buffered on
        // the way.
        EXPECT_GT(host->endlessBytesSent(), uint64_t(c.cap));
        EXPECT_LT(host->endlessBytesSent(), twtesthost::ENDLESS_BODY_CEILING);
    }
}

// Runs the same timed-out request at two log levels. The exception must be the same for both, and
// only the log line may depend on the level.
TEST(NvHTTPErrorsTest, SilentHostTimesOutAndIsLoggedOnlyWhenAsked) {
    const std::string address = twtest::testLoopbackAddress();
    twtesthost::SilentTcpListener silent(address);
    for (const NvHTTP::HttpLogLevel level : {NvHTTP::LOG_ERRORS, NvHTTP::LOG_NONE}) {
        SCOPED_TRACE(int(level));
        NvHTTP http(NvHostAddress(QString::fromStdString(address), quint16(silent.port())), 0,
                    QSslCertificate(), true);
        QtLogCapture::clear();
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            http.getServerInfo(level, true);
            FAIL() << "a silent host answered";
        } catch (const QtNetworkReplyException& e) {
            // 4 is QNetworkReply::TimeoutError.
            EXPECT_EQ(e.getErrorCode(), 4);
            EXPECT_EQ(e.getErrorText(), QStringLiteral("Request timed out"));
        }
        // The 2 s time-out: Qt's coarse timers may fire 5 % early, and this clock starts before the request.
        EXPECT_GE(elapsed.elapsed(), 1800);
        // Comparing the two booleans checks both directions: the line must be present with
        // LOG_ERRORS and absent with LOG_NONE.
        EXPECT_EQ(QtLogCapture::contains(QStringLiteral("Aborting timed out request for")),
                  level == NvHTTP::LOG_ERRORS);
    }
}

TEST(NvHTTPErrorsTest, ClosedPortAndEntityBomb) {
    const std::string address = twtest::testLoopbackAddress();
    NvHTTP closed(NvHostAddress(QString::fromStdString(address), quint16(twtesthost::closedTcpPort(address))),
                  0, QSslCertificate(), true);
    try {
        closed.getServerInfo(NvHTTP::LOG_ERRORS);
        FAIL() << "a closed port answered";
    } catch (const QtNetworkReplyException& e) {
        EXPECT_EQ(e.getErrorCode(), QNetworkReply::ConnectionRefusedError);
    }

    // Qt's entity expansion limit stops the reader; the answer is read up to there.
    auto host = twtest::startHostApi();
    host->setFault("serverinfo", ApiFault::EntityBomb);
    // With no port and no pin the client makes a plain HTTP request only, so the broken answer is
    // the single source for everything checked below.
    auto http = twtest::hostClient(*host, 0, QSslCertificate());
    const QString info = http->getServerInfo(NvHTTP::LOG_ERRORS);
    // The reader stops before it reaches the host name, so the lookup gives a null string and the
    // call itself does not throw. The HTTPS port is not found either, which is why the default is
    // expected next.
    EXPECT_TRUE(NvHTTP::readXmlText(info, QStringLiteral("hostname")).isNull());
    EXPECT_EQ(http->httpsBaseUrl.port(), NvHTTP::DEFAULT_HTTPS_PORT);
}

// Compares whole strings, so order, spelling and separators of the launch arguments are all fixed.
// Adding or moving an argument in launchArguments means updating both long literals here.
TEST(NvHTTPLaunchTest, ArgumentsAreExact) {
    const STREAM_SETTINGS stereo = launchSettings(120, AUDIO_LAYOUT_STEREO, VFMT_H264);
    // With the first flag set, 120 fps is sent as a rate of 0 in mode, while the table below shows
    // that 60 is sent unchanged. The controller mask 1 appears twice, as remoteControllersBitmap
    // and as gcmap.
    EXPECT_EQ(
        NvHTTP::launchArguments(true, 7, &stereo, true, false, 1, false),
        QStringLiteral("appid=7&mode=1920x1080x0&additionalStates=1&sops=1"
                       "&rikey=000102030405060708090a0b0c0d0e0f&rikeyid=-559038737&localAudioPlayMode=0"
                       "&surroundAudioInfo=196610&remoteControllersBitmap=1&gcmap=1&gcpersist=0&corever=1"));

    // Differs from the first call in every flag, so a swapped pair would show: sops=0,
    // localAudioPlayMode=1, gcpersist=1 and mask 5. The 10-bit format is what brings in the
    // hdrMode block, which the H.264-only calls must not have.
    const STREAM_SETTINGS hdr = launchSettings(120, AUDIO_LAYOUT_7_1, VFMT_H264 | VFMT_HEVC_10BIT);
    EXPECT_EQ(NvHTTP::launchArguments(false, 3, &hdr, false, true, 5, true),
              QStringLiteral(
                  "appid=3&mode=1920x1080x120&additionalStates=1&sops=0"
                  "&rikey=000102030405060708090a0b0c0d0e0f&rikeyid=-559038737"
                  "&hdrMode=1&clientHdrCapVersion=0&clientHdrCapSupportedFlagsInUint32=0"
                  "&clientHdrCapMetaDataId=NV_STATIC_METADATA_TYPE_1"
                  "&clientHdrCapDisplayData=0x0x0x0x0x0x0x0x0x0x0&localAudioPlayMode=1"
                  "&surroundAudioInfo=104792072&remoteControllersBitmap=5&gcmap=5&gcpersist=1&corever=1"));

    const struct {
        bool nvidia;
        int fps;
        int audio;
        const char* mode;
        // The low 16 bits hold the channel count and the bits above them the speaker mask: stereo
        // is 3 * 65536 + 2 = 196610, 5.1 is 63 * 65536 + 6 = 4128774 and 7.1 is 1599 * 65536 + 8 =
        // 104792072.
        const char* surround;
    } cases[] = {
        {true, 120, AUDIO_LAYOUT_STEREO, "&mode=1920x1080x0&", "&surroundAudioInfo=196610&"},
        {false, 120, AUDIO_LAYOUT_5_1, "&mode=1920x1080x120&", "&surroundAudioInfo=4128774&"},
        {true, 60, AUDIO_LAYOUT_7_1, "&mode=1920x1080x60&", "&surroundAudioInfo=104792072&"},
    };
    for (const auto& c : cases) {
        const STREAM_SETTINGS settings = launchSettings(c.fps, c.audio, VFMT_H264);
        const QString arguments = NvHTTP::launchArguments(c.nvidia, 1, &settings, false, false, 0, false);
        // The needles carry an ampersand on both sides, so a value with extra digits, such as a
        // rate of 600 for 60, can't match.
        EXPECT_TRUE(arguments.contains(QLatin1String(c.mode))) << arguments.toStdString();
        EXPECT_TRUE(arguments.contains(QLatin1String(c.surround))) << arguments.toStdString();
        EXPECT_FALSE(arguments.contains(QLatin1String("hdrMode"))) << arguments.toStdString();
    }
}

// Checks the same launch from two sides: the host must receive the real key and key id, while the
// log must show both replaced. Redacting the URL before sending it, and not just the logged copy,
// would break the stream's encryption.
TEST(NvHTTPLaunchTest, LaunchAndResumeReachTheHostAndAreLoggedRedacted) {
    auto host = twtest::startHostApi();
    auto http = twtest::hostClient(*host, quint16(host->httpsPort()), hostPin());
    const STREAM_SETTINGS settings = launchSettings(60, AUDIO_LAYOUT_STEREO, VFMT_H264);
    QtLogCapture::clear();
    const QString session =
        http->startApp(QStringLiteral("launch"), false, 2, &settings, true, false, 1, false);
    EXPECT_EQ(session, QStringLiteral("rtsp://%1:48010").arg(QString::fromStdString(host->address())));
    EXPECT_EQ(host->runningApp(), 2);

    const auto launch = host->requests().back();
    EXPECT_EQ(launch.command, "launch");
    EXPECT_EQ(launch.scheme, "https");
    const QString expectedArguments = NvHTTP::launchArguments(false, 2, &settings, true, false, 1, false);
    // Only the end is compared, because the query opens with the identification arguments and its
    // uuid changes with each request.
    EXPECT_TRUE(QString::fromStdString(launch.query).endsWith(QLatin1Char('&') + expectedArguments));
    EXPECT_EQ(launch.arguments.at("rikeyid"), "-559038737");

    const QString log = QtLogCapture::text();
    EXPECT_TRUE(log.contains(QStringLiteral("Executing request:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("&rikey=REDACTED&rikeyid=REDACTED&"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("000102030405060708090a0b0c0d0e0f"))) << log.toStdString();
    // Searched without the minus sign, so the key id is caught in whatever way the sign is
    // written.
    EXPECT_FALSE(log.contains(QStringLiteral("559038737"))) << log.toStdString();

    http->startApp(QStringLiteral("resume"), false, 2, &settings, true, false, 1, false);
    EXPECT_EQ(host->requests().back().command, "resume");

    HostApiConfig noSession;
    noSession.omitSessionUrl = true;
    noSession.address = "127.0.0.214";
    auto bare = twtest::startHostApi(noSession);
    auto bareHttp = twtest::hostClient(*bare, quint16(bare->httpsPort()), hostPin());
    // A launch reply without a session URL is not an error: startApp returns a null string and the
    // caller has to handle it.
    EXPECT_TRUE(
        bareHttp->startApp(QStringLiteral("launch"), false, 1, &settings, false, false, 0, false).isNull());
}

// An accepted cancel request is not enough for quitApp to succeed. If the host still has the app
// running afterwards, the call must throw status 599 with an empty message.
TEST(NvHTTPQuitTest, QuitStopsTheAppOrReports599) {
    auto host = twtest::startHostApi();
    auto http = twtest::hostClient(*host, quint16(host->httpsPort()), hostPin());
    host->setRunningApp(1);
    http->quitApp();
    EXPECT_EQ(host->runningApp(), 0);

    // The first quit set the running app back to 0, so it has to be set again for the second quit
    // to have something to stop.
    host->setRunningApp(1);
    host->setKeepAppOnCancel(true);
    try {
        http->quitApp();
        FAIL() << "a host that kept the app was reported as quit";
    } catch (const GfeHttpResponseException& e) {
        EXPECT_EQ(e.getStatusCode(), 599);
        EXPECT_TRUE(e.getStatusMessage().isEmpty());
    }
}

TEST(NvHTTPIdentificationTest, UniqueIdFollowsTheChoiceAndUuidIsFresh) {
    auto host = twtest::startHostApi();
    // The order matters: the host records one request per pass, so requests[0] belongs to the
    // client using its own id and requests[1] to the one using the fixed id.
    for (const bool useClientId : {true, false}) {
        auto http = twtest::hostClient(*host, 0, QSslCertificate(), useClientId);
        http->getServerInfo(NvHTTP::LOG_NONE);
    }
    const auto requests = host->requests();
    // An ASSERT, since the indexing below needs exactly two entries. An unpaired client makes one
    // HTTP request per call, hence 2.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(QString::fromStdString(requests[0].uniqueId), ClientIdentity::get().getUniqueId());
    EXPECT_EQ(requests[1].uniqueId, "0123456789ABCDEF");
    // Exactly 32 lowercase hex digits, so a UUID written with braces or dashes fails.
    const QRegularExpression uuidForm(QStringLiteral("^[0-9a-f]{32}$"));
    for (const auto& request : requests) {
        EXPECT_TRUE(uuidForm.match(QString::fromStdString(request.uuid)).hasMatch()) << request.uuid;
        // rfind with position 0 can match only at the start, so this tests that the query begins
        // with uniqueid=.
        EXPECT_EQ(request.query.rfind("uniqueid=", 0), 0u) << request.query;
    }
    EXPECT_NE(requests[0].uuid, requests[1].uuid);
}

TEST(NvHTTPBoxArtTest, PngGivesItsImageAndGarbageANullImage) {
    HostApiConfig config;
    // Width and height differ, so a decoder that swapped them would be noticed.
    config.assetPng = twtesthost::makePngWithFfmpeg(64, 48);
    auto host = twtest::startHostApi(config);
    auto http = twtest::hostClient(*host, quint16(host->httpsPort()), hostPin());
    const QImage image = http->getBoxArt(2);
    EXPECT_EQ(image.size(), QSize(64, 48));
    const auto request = host->requests().back();
    EXPECT_EQ(request.command, "appasset");
    EXPECT_EQ(request.arguments.at("appid"), "2");
    EXPECT_EQ(request.arguments.at("AssetType"), "2");
    EXPECT_EQ(request.arguments.at("AssetIdx"), "0");

    HostApiConfig garbage;
    // The hex escape ends at P, which is not a hex digit. A letter from A to F in that place would
    // be taken into the escape and change the bytes.
    garbage.assetPng = "\x89PNG but not really an image";
    garbage.address = "127.0.0.215";
    auto bad = twtest::startHostApi(garbage);
    // Data that can't be decoded gives a null image and no exception, unlike an oversized asset,
    // which makes getBoxArt throw.
    EXPECT_TRUE(twtest::hostClient(*bad, quint16(bad->httpsPort()), hostPin())->getBoxArt(1).isNull());
}
