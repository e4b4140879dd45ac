// PIN pairing against the test host's pairing side: both hash generations, every failure row, the
// stage-1 waits and the empty-version refusal.
#include "ClientIdentity.h"
#include "HostApiTestSupport.h"
#include "NvComputer.h"
#include "PairingClient.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using twtest::QtLogCapture;
using twtesthost::HostApiServer;
using twtesthost::PairingFaults;

namespace {

// The client side pairs with this PIN in every test. A wrong PIN is made by typing another one at
// the host.
constexpr auto PIN = "1234";
// The number before the first dot is the generation, and it selects the hash: SHA-256 for 7, SHA-1
// for 6.
const QString GENERATION_7 = QStringLiteral("7.1.431.-1");
const QString GENERATION_6 = QStringLiteral("6.0.0.0");

std::unique_ptr<HostApiServer> startPairingHost(const QString& appVersion, const PairingFaults& faults = {}) {
    twtesthost::HostApiConfig config;
    config.appVersion = appVersion.toStdString();
    config.pairedClientsOnly = true;
    auto host = twtest::startHostApi(config);
    // Faults are set before the host is handed to the test, so they are in place before the
    // client's first request.
    host->pairing().setFaults(faults);
    return host;
}

// A record of the host as a poll leaves it: its address and HTTPS port, no certificate yet.
void pointAt(NvComputer& record, const HostApiServer& host) {
    record.activeAddress = NvHostAddress(QString::fromStdString(host.address()), quint16(host.httpPort()));
    record.activeHttpsPort = quint16(host.httpsPort());
}

PairingResult pairWith(const HostApiServer& host, const QString& appVersion, QSslCertificate& certificate,
                       const QString& deviceName = QStringLiteral("roth"),
                       const QByteArray& fingerprint = QByteArray()) {
    // Record and client are new for each call, so no state passes from one attempt to the next.
    // The result comes back through `certificate`, an empty fingerprint means that none is
    // expected, and exceptions from pair() reach the test.
    NvComputer record;
    pointAt(record, host);
    PairingClient client(&record);
    return client.pair(appVersion, QString::fromLatin1(PIN), certificate, deviceName, fingerprint);
}

QStringList criticalLines() {
    QStringList lines;
    for (const QString& line : QtLogCapture::lines()) {
        // The marker is 13 characters long. Whatever precedes it on the line is dropped, so tests
        // can compare the bare message; lines of other levels are skipped.
        const int at = line.indexOf(QStringLiteral("Qt Critical: "));
        if (at >= 0) {
            lines.append(line.mid(at + 13).trimmed());
        }
    }
    return lines;
}

// The openssl tool's SHA-256 fingerprint of a PEM certificate, as it prints it: "AB:CD:…".
QByteArray opensslFingerprint(const QByteArray& pem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("certificate.pem"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size()) {
        // A failed write gives an empty result, and two empty fingerprints would be equal. Callers
        // therefore check for content or length as well.
        return {};
    }
    // The file must be closed, and so flushed, before the tool reads it by path.
    file.close();
    const QByteArray out =
        twtest::runOpenssl({QStringLiteral("x509"), QStringLiteral("-in"), path, QStringLiteral("-noout"),
                            QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    // The tool prints a label, an equals sign and then the digits; the part after the sign is
    // kept, without the line end.
    return out.mid(out.indexOf('=') + 1).trimmed();
}

QByteArray hostFingerprint() {
    return opensslFingerprint(QByteArray::fromStdString(twtest::hostApiCertificates().host.certificatePem));
}

} // namespace

TEST(PairingTest, PairsAtBothGenerations) {
    for (const QString& appVersion : {GENERATION_7, GENERATION_6}) {
        SCOPED_TRACE(appVersion.toStdString());
        auto host = startPairingHost(appVersion);
        // The PIN is typed before the client starts, so stage 1 has nothing to wait for.
        host->pairing().enterPin(PIN);
        // The log capture is shared, so lines from the previous round must go before this one is
        // judged.
        QtLogCapture::clear();
        QSslCertificate certificate;
        ASSERT_EQ(pairWith(*host, appVersion, certificate, QStringLiteral("Pebblecast-guest")),
                  PairingResult::Paired);
        EXPECT_TRUE(QtLogCapture::contains(
            QStringLiteral("Pairing with server generation: %1").arg(appVersion.section('.', 0, 0))));
        EXPECT_TRUE(criticalLines().isEmpty()) << criticalLines().join('\n').toStdString();

        // The certificate that came out is the host's, by the openssl tool's reading of both.
        EXPECT_EQ(certificate, twtest::qtCertificate(twtest::hostApiCertificates().host));
        EXPECT_EQ(opensslFingerprint(certificate.toPem()), hostFingerprint());
        // Without this, the comparison above would also hold if the tool had failed on both
        // certificates.
        EXPECT_FALSE(hostFingerprint().isEmpty());

        // These are the host's own findings about what the client sent, so success is judged from
        // both ends and not only by the client's result.
        const twtesthost::PairingChecks checks = host->pairing().checks();
        EXPECT_TRUE(checks.challengeAnswerReceived);
        EXPECT_TRUE(checks.clientSignatureValid);
        EXPECT_TRUE(checks.clientProofValid);
        EXPECT_TRUE(checks.tlsCertificateMatched);
        EXPECT_EQ(host->pairing().unpairCount(), 0);

        const auto stages = host->pairing().stages();
        // The loop and the fixed indexes below rely on exactly five entries, hence an assertion
        // that stops the test.
        ASSERT_EQ(stages.size(), 5u);
        for (size_t i = 0; i < stages.size(); ++i) {
            EXPECT_EQ(stages[i].stage, int(i) + 1);
            // The caller's device name is sent in stage 1 only; the later stages carry "roth".
            // Likewise only stage 5 uses HTTPS, the first four being plain HTTP.
            EXPECT_EQ(stages[i].deviceName, i == 0 ? "Pebblecast-guest" : "roth");
            EXPECT_EQ(stages[i].scheme, i == 4 ? "https" : "http");
        }
        // The challenge answer is padded to whole blocks: 48 bytes for either hash.
        EXPECT_NE(stages[1].answer.find("<challengeresponse>"), std::string::npos);
        // The opening tag is 19 characters long, so `start` is the first hex digit. Up to the
        // closing tag there are 96 digits, two for each of the 48 bytes.
        const size_t start = stages[1].answer.find("<challengeresponse>") + 19;
        EXPECT_EQ(stages[1].answer.find("</challengeresponse>") - start, 96u);
        // Five requests for five stages: pairing asks the host for nothing else along the way. The
        // last one must present the client's own certificate in the TLS handshake.
        const auto requests = host->requests();
        ASSERT_EQ(requests.size(), 5u);
        EXPECT_EQ(QSslCertificate(QByteArray::fromStdString(requests[4].clientCertificatePem), QSsl::Pem),
                  ClientIdentity::get().getSslCertificate());

        // From now on the host knows the client over HTTPS, and only there.
        NvHTTP paired(NvHostAddress(QString::fromStdString(host->address()), quint16(host->httpPort())),
                      quint16(host->httpsPort()), certificate, true);
        EXPECT_EQ(NvHTTP::readXmlText(paired.getServerInfo(NvHTTP::LOG_NONE), QStringLiteral("PairStatus")),
                  QStringLiteral("1"));
        // A plain HTTP request carries no client certificate by which the host could recognise the
        // client, so the same question is answered with 0.
        const QString plain = paired.openConnectionToString(paired.httpBaseUrl, QStringLiteral("serverinfo"),
                                                            QString(), 5000, NvHTTP::LOG_NONE);
        EXPECT_EQ(NvHTTP::readXmlText(plain, QStringLiteral("PairStatus")), QStringLiteral("0"));
    }
}

TEST(PairingTest, FailureTable) {
    const QByteArray colons = hostFingerprint();
    // 32 digest bytes make 64 hex digits, with 31 colons between them: 95 characters. An empty
    // answer from the tool stops the test here.
    ASSERT_EQ(colons.size(), 95);
    // The replacement works on a copy, because the form with colons is needed for a row of its
    // own.
    const QByteArray upper = QByteArray(colons).replace(':', "");
    const QByteArray lower = upper.toLower();
    struct Case {
        const char* what;
        QString appVersion;
        PairingFaults faults;
        // Typed at the host. Any value other than PIN makes the two sides derive different keys.
        const char* hostPin;
        // Only 64 lower-case digits without colons match. Upper case or colons fail although they
        // name the same certificate, so the comparison is one of exact text.
        QByteArray fingerprint;
        PairingResult result;
        const char* line; // the one critical line, or none
        // Unpair requests the host must have seen. A refusal at stage 1 sends none, since nothing
        // has been set up yet, while later failures send one. Fingerprint failures send none
        // either.
        int unpairs;
    };
    // The length rows sit at the limits. A challenge answer needs digest plus challenge, 36 bytes
    // for SHA-1 and 48 for SHA-256, so 32 is too short for both. A pairing secret of 16 bytes has
    // no room for a signature and is refused as invalid; with 17 a one-byte signature is left,
    // which passes the length check and then fails verification.
    const Case cases[] = {
        {"paired=0 at stage 1",
         GENERATION_7,
         {.notPairedAtStage = 1},
         PIN,
         {},
         PairingResult::Failed,
         "Failed pairing at stage #1",
         0},
        {"paired=0 at stage 2",
         GENERATION_7,
         {.notPairedAtStage = 2},
         PIN,
         {},
         PairingResult::Failed,
         "Failed pairing at stage #2",
         1},
        {"paired=0 at stage 3",
         GENERATION_7,
         {.notPairedAtStage = 3},
         PIN,
         {},
         PairingResult::Failed,
         "Failed pairing at stage #3",
         1},
        {"paired=0 at stage 4",
         GENERATION_6,
         {.notPairedAtStage = 4},
         PIN,
         {},
         PairingResult::Failed,
         "Failed pairing at stage #4",
         1},
        {"paired=0 at stage 5",
         GENERATION_7,
         {.notPairedAtStage = 5},
         PIN,
         {},
         PairingResult::Failed,
         "Failed pairing at stage #5",
         1},
        {"wrong PIN, SHA-256", GENERATION_7, {}, "9999", {}, PairingResult::PinWrong, "Incorrect PIN", 1},
        {"wrong PIN, SHA-1", GENERATION_6, {}, "4321", {}, PairingResult::PinWrong, "Incorrect PIN", 1},
        {"empty plaincert",
         GENERATION_7,
         {.alreadyPairing = true},
         PIN,
         {},
         PairingResult::AlreadyInProgress,
         "Server likely already pairing",
         1},
        {"garbage plaincert",
         GENERATION_7,
         {.garbagePlaincert = true},
         PIN,
         {},
         PairingResult::Failed,
         "Failed to parse plaincert",
         1},
        {"matching fingerprint", GENERATION_7, {}, PIN, lower, PairingResult::Paired, nullptr, 0},
        {"uppercase fingerprint", GENERATION_7, {}, PIN, upper, PairingResult::Failed, nullptr, 0},
        {"colon-separated fingerprint",
         GENERATION_7,
         {},
         PIN,
         colons.toLower(),
         PairingResult::Failed,
         nullptr,
         0},
        {"garbage plaincert with a fingerprint",
         GENERATION_7,
         {.garbagePlaincert = true},
         PIN,
         lower,
         PairingResult::Failed,
         nullptr,
         0},
        {"32-byte challenge answer, SHA-256",
         GENERATION_7,
         {.shortChallengeResponse = true},
         PIN,
         {},
         PairingResult::Failed,
         "Invalid challengeresponse at stage #2",
         1},
        {"32-byte challenge answer, SHA-1",
         GENERATION_6,
         {.shortChallengeResponse = true},
         PIN,
         {},
         PairingResult::Failed,
         "Invalid challengeresponse at stage #2",
         1},
        {"16-byte pairing secret",
         GENERATION_7,
         {.pairingSecretBytes = 16},
         PIN,
         {},
         PairingResult::Failed,
         "Invalid pairingsecret at stage #3",
         1},
        {"17-byte pairing secret",
         GENERATION_7,
         {.pairingSecretBytes = 17},
         PIN,
         {},
         PairingResult::Failed,
         "MITM detected",
         1},
        {"another signer",
         GENERATION_6,
         {.foreignSigner = true},
         PIN,
         {},
         PairingResult::Failed,
         "MITM detected",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = startPairingHost(c.appVersion, c.faults);
        host->pairing().enterPin(c.hostPin);
        QtLogCapture::clear();
        // The variable starts with an unrelated certificate, so any write to it on a failed
        // attempt shows up, even one that sets it to null.
        const QSslCertificate untouched = twtest::qtCertificate(twtest::hostApiCertificates().impostor);
        QSslCertificate certificate = untouched;
        EXPECT_EQ(pairWith(*host, c.appVersion, certificate, QStringLiteral("roth"), c.fingerprint),
                  c.result);
        // The whole list is compared, so an extra critical line fails the row as surely as a
        // missing one. Fingerprint mismatches log nothing at this level, even when the certificate
        // is garbage.
        EXPECT_EQ(criticalLines(), c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList());
        EXPECT_EQ(host->pairing().unpairCount(), c.unpairs);
        if (c.result == PairingResult::Paired) {
            EXPECT_EQ(certificate, twtest::qtCertificate(twtest::hostApiCertificates().host));
        } else {
            EXPECT_EQ(certificate, untouched);
        }
    }
}

TEST(PairingTest, HostStatusErrorPassesThroughWithoutUnpair) {
    for (int stage = 1; stage <= 5; ++stage) {
        SCOPED_TRACE(stage);
        auto host = startPairingHost(GENERATION_7, {.status500AtStage = stage});
        host->pairing().enterPin(PIN);
        QSslCertificate certificate;
        try {
            // The host's error status arrives as an exception and not as a PairingResult, so the
            // line after this call is reached only if nothing was thrown.
            pairWith(*host, GENERATION_7, certificate);
            ADD_FAILURE() << "no exception";
        } catch (const GfeHttpResponseException& error) {
            EXPECT_EQ(error.getStatusCode(), 500);
        }
        // An answer of paired=0 from stage 2 on leads to an unpair; an error status does not, at
        // whichever stage it comes.
        EXPECT_EQ(host->pairing().unpairCount(), 0);
        // The failing stage is itself recorded, so a count equal to `stage` shows that the client
        // went no further. For stage 3 the host has seen 1, 2 and 3.
        EXPECT_EQ(host->pairing().stages().size(), size_t(stage));
        EXPECT_TRUE(certificate.isNull());
    }
}

TEST(PairingTest, EmptyAppVersionFailsWithNothingSent) {
    auto host = startPairingHost(GENERATION_7);
    host->pairing().enterPin(PIN);
    QtLogCapture::clear();
    QSslCertificate certificate;
    // The host is in order and has its PIN; only the version given to the client is empty. Without
    // it the client can't choose a hash, so it gives up before stage 1.
    EXPECT_EQ(pairWith(*host, QString(), certificate), PairingResult::Failed);
    EXPECT_EQ(criticalLines(),
              QStringList{QStringLiteral("Unable to pair with a host whose version is unknown")});
    EXPECT_TRUE(host->requests().empty());
    EXPECT_TRUE(certificate.isNull());
}

// Without a fingerprint the client waits as long as the person at the host takes to type the PIN.
TEST(PairingTest, HeldStageOneStillPairs) {
    auto host = startPairingHost(GENERATION_7);
    // The typing needs its own thread, because pairWith blocks this one until stage 1 is answered.
    std::thread person([&host] {
        // This waits until stage 1 has reached the host, so the 7 s count from the request and not
        // from the start of the test. The PIN is entered even if the wait runs out, so that the
        // client is not left hanging.
        if (host->pairing().waitForPinRequest(std::chrono::minutes(2))) {
            // Longer than any of the exchange's 5 s limits.
            std::this_thread::sleep_for(std::chrono::seconds(7));
        }
        host->pairing().enterPin(PIN);
    });
    QSslCertificate certificate;
    // An expectation and not an assertion: a failure must still reach join(), because destroying a
    // joinable std::thread ends the program. The join also keeps `host` alive while the thread
    // uses it.
    EXPECT_EQ(pairWith(*host, GENERATION_7, certificate), PairingResult::Paired);
    person.join();
}

// With a fingerprint, a host that never answers stage 1 ends the attempt after 12 s.
TEST(PairingTest, SilentStageOneTimesOutWithFingerprint) {
    auto host = startPairingHost(GENERATION_7, {.silentStage1 = true});
    // With the PIN already typed, only the host's silence can hold up stage 1.
    host->pairing().enterPin(PIN);
    const QByteArray fingerprint = hostFingerprint().replace(':', "").toLower();
    QSslCertificate certificate;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        pairWith(*host, GENERATION_7, certificate, QStringLiteral("Pebblecast-guest"), fingerprint);
        ADD_FAILURE() << "no exception";
    } catch (const QtNetworkReplyException& error) {
        // 4 is Qt's QNetworkReply::TimeoutError.
        EXPECT_EQ(error.getErrorCode(), 4);
        EXPECT_EQ(error.getErrorText(), QStringLiteral("Request timed out"));
    }
    // The bound is a second below the 12 s limit to allow for timer tolerance, yet far enough
    // above 5 s to show that the shorter limit was not the one applied.
    EXPECT_GE(elapsed.elapsed(), 11000);
    // A wait of zero only asks for the current state: stage 1 did arrive, so the timeout was not a
    // failure to connect.
    EXPECT_TRUE(host->pairing().waitForPinRequest(std::chrono::seconds(0)));
    EXPECT_EQ(host->pairing().unpairCount(), 0);
    EXPECT_TRUE(certificate.isNull());
}
