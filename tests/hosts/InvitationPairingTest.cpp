// Pairing from an invitation through the registry: an invited host is added, its ticket is redeemed at
// the test host's ticket service (OpenSSL), and the pairing exchange proves the PIN the ticket bound.
// Every refusal sends nothing to a service that should not hear it.
#include "ComputerManager.h"
#include "HostApiTestSupport.h"
#include "InvitationTicket.h"
#include "InvitationTicketService.h"
#include "RegistryTestSupport.h"
#include "StreamingPreferences.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QReadLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>

using namespace twtest;
using twtesthost::HostApiServer;
using twtesthost::InvitationTicketService;
using twtesthost::TicketAnswer;

namespace {

// Plain ASCII, so the same constant can be compared as a QString, a std::string or raw bytes in
// the checks below.
constexpr auto TICKET = "one-time-ticket-7f3a";
// The one text reported for an unknown id, an empty ticket and an endpoint that is not the host's
// own.
constexpr auto NOT_FOUND = "找不到邀请对应的设备。";
// The one text for every failure at the ticket service, so the signal does not tell a wrong
// certificate from a refused or late answer.
constexpr auto TICKET_REFUSED =
    "自动配对授权无效或已过期。请在被控端重新生成邀请，或在设备菜单连接并使用 PIN。";

// The expected messages hold non-ASCII characters; fromLatin1 would turn each of their bytes into
// a separate character and no comparison would match.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Gives the SHA-256 of the certificate as 64 lowercase hex digits, the form in which
// pairInvitedHost and redeemInvitationTicket receive the invited identity.
QString fingerprintOf(const twtesthost::PemIdentity& identity) {
    return QString::fromLatin1(qtCertificate(identity).digest(QCryptographicHash::Sha256).toHex());
}

// Holds one test host, its ticket service, the registry and a signal recorder. A test calls
// addInvitedHost first, since that creates the host and endpoint startTicketService uses and the
// recorder finish reads.
class InvitationPairingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareRegistryTest();
        StreamingPreferences::instance()->detectNetworkBlocking = false;
    }
    void TearDown() override {
        // Background tasks end before the objects they may use go away. The recorder then goes
        // before the manager it was built on, and the ticket service before the host whose pairing
        // state it was given.
        waitForTasks();
        recorder.reset();
        manager.reset();
        tickets.reset();
        host.reset();
    }

    // A test host on the standard port of `address`, added from an invitation and known unpaired.
    NvComputer* addInvitedHost(const char* address) {
        endpoint = QString::fromLatin1(address);
        twtesthost::HostApiConfig config = hostConfig(address, "Den");
        // An invitation carries an address without a port, so the test host has to listen on the
        // default one. Each test takes its own loopback address, which keeps their listeners
        // apart.
        config.httpPort = NvHTTP::DEFAULT_HTTP_PORT;
        host = startHostApi(config);
        manager = std::make_unique<ComputerManager>(StreamingPreferences::instance());
        recorder = std::make_unique<RegistrySignals>(*manager);
        manager->addInvitedHost(endpoint, TEST_HOST_UUID);
        const QStringList lines = finish();
        EXPECT_TRUE(lines.contains(QStringLiteral("invited %1 %2 false ").arg(endpoint, TEST_HOST_UUID)))
            << lines.join('\n').toStdString();
        // Drops the signals of the adding step, so that later checks see just the lines caused by
        // pairInvitedHost.
        recorder->clear();
        return knownHost(*manager, TEST_HOST_UUID);
    }

    // The identity is a parameter so that a test can present another certificate than the one
    // named by the fingerprint it passes to pairInvitedHost.
    void startTicketService(TicketAnswer answer, const twtesthost::PemIdentity& identity) {
        tickets = std::make_unique<InvitationTicketService>(identity, host->pairing(), endpoint.toStdString(),
                                                            TICKET, answer);
    }

    // Waits for background tasks first and then lets events settle, because a finished task can
    // still have signals queued for this thread. The returned lines cover everything since the
    // last clear.
    QStringList finish() {
        waitForTasks();
        settleEvents(100);
        return recorder->lines();
    }

    // Looks just for the pair command: adding the host has already caused other requests, so an
    // empty request list would be the wrong thing to expect.
    bool hostHeardPair() const {
        for (const twtesthost::ApiRequestRecord& request : host->requests()) {
            if (request.command == "pair") {
                return true;
            }
        }
        return false;
    }

    QString endpoint;
    std::unique_ptr<HostApiServer> host;
    std::unique_ptr<InvitationTicketService> tickets;
    std::unique_ptr<ComputerManager> manager;
    std::unique_ptr<RegistrySignals> recorder;
};

} // namespace

TEST_F(InvitationPairingTest, TicketRedeemedAndPairedWithoutAPersonAtTheHost) {
    NvComputer* den = addInvitedHost("127.0.0.221");
    ASSERT_NE(den, nullptr);
    startTicketService(TicketAnswer::Ok, hostApiCertificates().host);
    // Atomic, so the count is valid whichever thread runs the hook.
    std::atomic<int> writes{0};
    manager->setFlushHook([&] { ++writes; });

    manager->pairInvitedHost(TEST_HOST_UUID, endpoint, text(TICKET),
                             fingerprintOf(hostApiCertificates().host));
    // Comparing the whole text fixes the order too: the state change is reported before the
    // result, and no other signal comes. The text after the uuid is the error, empty on success.
    EXPECT_EQ(finish().join('\n'), QStringLiteral("state Den\ninvitation %1 ").arg(TEST_HOST_UUID));

    const auto records = tickets->records();
    ASSERT_EQ(records.size(), 1u);
    // Stops here on a line the service could not match, since marker and PIN are used below to
    // rebuild it.
    ASSERT_TRUE(records[0].matched) << records[0].line;
    const QString marker = QString::fromStdString(records[0].marker);
    // The marker is made up by the client for this attempt, so just its shape can be checked: the
    // prefix and 32 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Pebblecast-[0-9a-f]{32}$")).match(marker).hasMatch());
    // Rebuilding the line from its own parts proves that nothing else was sent: three keys in this
    // order, no spaces, one line feed at the end.
    EXPECT_EQ(records[0].line, "{\"marker\":\"" + records[0].marker + "\",\"pin\":\"" + records[0].pin +
                                   "\",\"ticket\":\"" + TICKET + "\"}\n");
    const auto stages = host->pairing().stages();
    ASSERT_EQ(stages.size(), 5u);
    // The marker sent with the ticket comes back as the device name of the first pairing stage,
    // which ties the exchange to the redeemed ticket.
    EXPECT_EQ(stages.front().deviceName, records[0].marker);
    EXPECT_EQ(host->pairing().checks().tlsCertificateMatched, true);
    {
        // The record is shared with background tasks, so it is read under its lock. The block ends
        // the lock before the wait below.
        QReadLocker locker(&den->lock);
        EXPECT_EQ(den->pairState, NvComputer::PS_PAIRED);
        EXPECT_EQ(den->serverCert, qtCertificate(hostApiCertificates().host));
    }
    // The settings are read only after the flush hook has fired, since pairing can be reported
    // before the host list is stored.
    ASSERT_TRUE(waitUntil([&] { return writes.load() >= 1; }));
    QSettings settings;
    // A size of exactly 1 also shows that pairing updated the invited host's entry and did not add
    // a second.
    ASSERT_EQ(settings.beginReadArray(QStringLiteral("hosts")), 1);
    settings.setArrayIndex(0);
    EXPECT_EQ(QSslCertificate(settings.value(QStringLiteral("srvcert")).toByteArray()),
              qtCertificate(hostApiCertificates().host));
    settings.endArray();
}

// ---- Refused at once ----------------------------------------------------------------------------------

struct LookupCase {
    // Names the generated test, so it has to be unique and made of letters and digits.
    const char* name;
    const char* id; // null: the host's uuid
    // Unlike the two pointers around it, this has no default: an empty string is passed on as an
    // empty ticket.
    const char* ticket;
    const char* endpoint; // null: the host's endpoint
};

class InvitationLookupTest : public InvitationPairingTest,
                             public ::testing::WithParamInterface<LookupCase> {};

TEST_P(InvitationLookupTest, RefusedWithoutContactingTheHost) {
    const LookupCase& row = GetParam();
    ASSERT_NE(addInvitedHost("127.0.0.222"), nullptr);
    // The service would accept the ticket, so a refusal can come only from the registry's own
    // lookup.
    startTicketService(TicketAnswer::Ok, hostApiCertificates().host);
    const QString id = row.id ? QString::fromLatin1(row.id) : TEST_HOST_UUID;
    manager->pairInvitedHost(id, row.endpoint ? QString::fromLatin1(row.endpoint) : endpoint,
                             QString::fromLatin1(row.ticket), fingerprintOf(hostApiCertificates().host));
    // Emitted before the call returns.
    EXPECT_EQ(recorder->lines(), QStringList{QStringLiteral("invitation %1 ").arg(id) + text(NOT_FOUND)});
    // Still one line after all tasks have ended: the early refusal is not followed by a second
    // result.
    EXPECT_EQ(finish().size(), 1);
    EXPECT_EQ(tickets->connections(), 0);
    EXPECT_FALSE(hostHeardPair());
}

INSTANTIATE_TEST_SUITE_P(Rows, InvitationLookupTest,
                         ::testing::Values(LookupCase{"UnknownId", "11111111-2222-3333-4444-555555555555",
                                                      TICKET, nullptr},
                                           LookupCase{"EmptyTicket", nullptr, "", nullptr},
                                           LookupCase{"OtherManualAddress", nullptr, TICKET, "127.0.0.223"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Ticket refusals ----------------------------------------------------------------------------------

struct TicketCase {
    const char* name;
    TicketAnswer answer;
    bool impostorService; // the service presents another certificate than the invitation names
    bool emptyFingerprint;
    // Whether the service reads any application data. A certificate mismatch has to end the
    // connection before that, so the ticket stays unsent.
    bool bytesArrive;
};

class TicketRefusalTest : public InvitationPairingTest, public ::testing::WithParamInterface<TicketCase> {};

TEST_P(TicketRefusalTest, RefusedWithoutPairing) {
    const TicketCase& row = GetParam();
    ASSERT_NE(addInvitedHost("127.0.0.224"), nullptr);
    startTicketService(row.answer,
                       row.impostorService ? hostApiCertificates().impostor : hostApiCertificates().host);
    const QString fingerprint = row.emptyFingerprint ? QString() : fingerprintOf(hostApiCertificates().host);
    manager->pairInvitedHost(TEST_HOST_UUID, endpoint, text(TICKET), fingerprint);
    // A list of exactly one line also rules out a state signal for the host.
    EXPECT_EQ(finish(),
              QStringList{QStringLiteral("invitation %1 ").arg(TEST_HOST_UUID) + text(TICKET_REFUSED)});
    // The service side may end later than the client side; its byte record is final only after the
    // connection has finished.
    ASSERT_TRUE(tickets->waitForFinished(1, 30000));
    // One connection in each row: an empty fingerprint does not stop the client from connecting,
    // and a refused ticket is not tried again.
    EXPECT_EQ(tickets->connections(), 1);
    EXPECT_EQ(tickets->anyByteArrived(), row.bytesArrive);
    EXPECT_FALSE(hostHeardPair());
    EXPECT_TRUE(host->pairing().stages().empty());
}

// An OK without its line feed, or with a carriage return, is refused like a plain No, so the
// answer must match exactly. In the last two rows the service would say OK, but no byte reaches
// it.
INSTANTIATE_TEST_SUITE_P(
    Rows, TicketRefusalTest,
    ::testing::Values(TicketCase{"OkWithoutLineFeed", TicketAnswer::OkWithoutLf, false, false, true},
                      TicketCase{"OkWithCarriageReturn", TicketAnswer::OkCrLf, false, false, true},
                      TicketCase{"No", TicketAnswer::No, false, false, true},
                      TicketCase{"ClosedAtOnce", TicketAnswer::CloseAtOnce, false, false, false},
                      TicketCase{"AnswerTooLate", TicketAnswer::Late, false, false, true},
                      TicketCase{"AnotherCertificate", TicketAnswer::Ok, true, false, false},
                      TicketCase{"EmptyFingerprint", TicketAnswer::Ok, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second, real TLS peer with another certificate: openssl s_server prints whatever arrives, and
// nothing does.
TEST(InvitationTicketTest, AnotherCertificateAtOpensslServerHearsNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const twtesthost::PemIdentity& impostor = hostApiCertificates().impostor;
    QFile certificate(dir.filePath(QStringLiteral("cert.pem")));
    QFile key(dir.filePath(QStringLiteral("key.pem")));
    ASSERT_TRUE(certificate.open(QIODevice::WriteOnly) && key.open(QIODevice::WriteOnly));
    certificate.write(QByteArray::fromStdString(impostor.certificatePem));
    key.write(QByteArray::fromStdString(impostor.privateKeyPem));
    // Closing writes out the buffered data; openssl opens both files by name when it starts.
    certificate.close();
    key.close();

    QProcess server;
    // One stream for both channels, so the fragments awaited below are found whether openssl
    // prints them as output or as an error.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.225:47991"),
                  QStringLiteral("-cert"), certificate.fileName(), QStringLiteral("-key"), key.fileName()});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray output;
    // Output is collected across calls, so a fragment split between two reads is still found and
    // the final checks cover the whole run.
    auto waitForOutput = [&](const QByteArrayList& fragments) {
        return waitUntil(
            [&] {
                output += server.readAll();
                return std::any_of(fragments.begin(), fragments.end(),
                                   [&](const QByteArray& fragment) { return output.contains(fragment); });
            },
            30000);
    };
    // Connecting before the server listens would also make the redemption fail, and the test would
    // pass for the wrong reason.
    ASSERT_TRUE(waitForOutput({"ACCEPT"})) << output.toStdString();

    // Expects the host's fingerprint while the server presents the impostor's certificate. The
    // call takes no port, so the server above must listen on the one it uses.
    EXPECT_FALSE(redeemInvitationTicket(
        QStringLiteral("127.0.0.225"), fingerprintOf(hostApiCertificates().host).toLatin1(),
        QStringLiteral("Pebblecast-0123456789abcdef0123456789abcdef"), QStringLiteral("4821"), text(TICKET)));
    // The connection ends: closed cleanly or cut off, with nothing read.
    ASSERT_TRUE(waitForOutput({"CONNECTION CLOSED", "ERROR"})) << output.toStdString();
    settleEvents(200);
    output += server.readAll();
    server.kill();
    server.waitForFinished();
    // The key name would show up with any message, the ticket text with the secret itself.
    EXPECT_FALSE(output.contains("marker")) << output.toStdString();
    EXPECT_FALSE(output.contains(TICKET)) << output.toStdString();
}

// The message is built by the JSON writer: quotes in a ticket or PIN stay inside their strings.
TEST(InvitationTicketTest, MessageIsCompactJsonInKeyOrder) {
    // The PIN travels as a string, so 0042 keeps its leading zeros.
    EXPECT_EQ(invitationTicketMessage(QStringLiteral("Pebblecast-ab"), QStringLiteral("0042"),
                                      QStringLiteral("t-1")),
              QByteArray("{\"marker\":\"Pebblecast-ab\",\"pin\":\"0042\",\"ticket\":\"t-1\"}\n"));
    // Unescaped, this PIN would add a key x and this ticket would end the line and begin a second
    // object. Escaped, the message stays one line with three keys.
    EXPECT_EQ(
        invitationTicketMessage(QStringLiteral("m"), QStringLiteral("1\",\"x\":\"2"),
                                QStringLiteral("a\"}\n{\"b")),
        QByteArray("{\"marker\":\"m\",\"pin\":\"1\\\",\\\"x\\\":\\\"2\",\"ticket\":\"a\\\"}\\n{\\\"b\"}\n"));
}
