// The automatic PIN approval against the web interface double, whose pending requests are stage-1
// requests held by the test host's pairing side, and the decision which pairings use it.
#include "SunshinePinApprover.h"
#include "ComputerManager.h"
#include "HostApiTestSupport.h"
#include "PendingPairingTask.h"
#include "QtLogCapture.h"
#include "RegistryTestSupport.h"
#include "RegistryTimings.h"
#include "StreamingPreferences.h"
#include "SunshineWebInterface.h"
#include "TarnetTunnel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace twtest;
using twtesthost::SunshineWebConfig;
using twtesthost::SunshineWebInterface;
using twtesthost::WebVariant;

namespace {

constexpr auto PASSWORD = "s3cret:pw";
constexpr auto PIN = "4821";
constexpr auto APPROVED_LOG = "Pebblecast: auto pairing approved by";

// A stage-1 request of a client named "Pebblecast", held by the pairing side on a thread of its own
// until a PIN releases it (or the pairing side shuts down).
class HeldStageOne {
  public:
    explicit HeldStageOne(twtesthost::HostApiPairing& pairing) : pairing_(pairing) {
        thread_ = std::thread([this] {
            pairing_.handle("https", "pair",
                            {{"phrase", "getservercert"},
                             {"salt", "00112233445566778899aabbccddeeff"},
                             {"clientcert", "2d2d2d2d2d"},
                             {"devicename", "Pebblecast"}},
                            "");
        });
        pairing_.waitForPinRequest(std::chrono::seconds(60));
    }
    ~HeldStageOne() {
        pairing_.shutdown();
        thread_.join();
    }

  private:
    twtesthost::HostApiPairing& pairing_;
    std::thread thread_;
};

struct ApproverCase {
    const char* name;
    const char* address;
    WebVariant variant;
    const char* password; // what the approver sends
    int refusalStatus;
    bool approved;
    const char* text;     // the result text; "%1" stands for the address
    const char* log;      // a fragment of the log, or null
    const char* postBody; // the one POST expected, or null for none
};

class SunshinePinApproverTest : public ::testing::TestWithParam<ApproverCase> {
  protected:
    void SetUp() override {
        RegistryTimings::approverPollIntervalMs = 5;
        QtLogCapture::clear();
    }
    void TearDown() override { RegistryTimings::approverPollIntervalMs = 400; }
};

} // namespace

TEST_P(SunshinePinApproverTest, OneRun) {
    const ApproverCase& row = GetParam();
    twtesthost::HostApiPairing pairing(hostApiCertificates(), "7.1.431.0");
    SunshineWebConfig config;
    config.address = row.address;
    config.password = PASSWORD;
    config.refusalStatus = row.refusalStatus;
    config.variant = row.variant;
    SunshineWebInterface web(hostApiCertificates().host, pairing, config);
    HeldStageOne held(pairing);

    const QString address = QString::fromLatin1(row.address);
    SunshinePinApprover approver(address, QStringLiteral("admin"), QString::fromUtf8(row.password),
                                 QStringLiteral("4821"), QStringLiteral("Pebblecast"));
    QString text;
    EXPECT_EQ(approver.run(text), row.approved);
    EXPECT_EQ(text, QString::fromUtf8(row.text).arg(address));
    if (row.log) {
        EXPECT_TRUE(QtLogCapture::contains(QString::fromUtf8(row.log))) << QtLogCapture::text().toStdString();
    }
    if (row.approved) {
        EXPECT_TRUE(
            QtLogCapture::contains(QStringLiteral("%1 %2").arg(QLatin1String(APPROVED_LOG), address)));
    }
    const std::vector<std::string> posts = web.postedBodies();
    if (row.postBody) {
        EXPECT_EQ(posts, std::vector<std::string>{row.postBody});
    } else {
        EXPECT_TRUE(posts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SunshinePinApproverTest,
    ::testing::Values(
        ApproverCase{"OnePending", "127.0.0.230", WebVariant::Honest, PASSWORD, 401, true, "", nullptr,
                     "{\"name\":\"Pebblecast\",\"pairing_id\":\"1\",\"pin\":\"4821\"}"},
        ApproverCase{"WrongPassword401", "127.0.0.231", WebVariant::Honest, "wrong", 401, false,
                     "被控端的 Sunshine 管理密码不正确（HTTP 401）。请检查「Sunshine "
                     "管理密码」是否为被控端安装时生成的那个。",
                     nullptr, nullptr},
        ApproverCase{"WrongPassword403", "127.0.0.232", WebVariant::Honest, "", 403, false,
                     "被控端的 Sunshine 管理密码不正确（HTTP 403）。请检查「Sunshine "
                     "管理密码」是否为被控端安装时生成的那个。",
                     nullptr, nullptr},
        ApproverCase{"TwoPending", "127.0.0.233", WebVariant::TwoPending, PASSWORD, 401, false,
                     "被控端有多个待确认请求，请使用手动 PIN。", nullptr, nullptr},
        ApproverCase{"EmptyIdBesideOne", "127.0.0.234", WebVariant::EmptyIdBesideReal, PASSWORD, 401, true,
                     "", nullptr, "{\"name\":\"Pebblecast\",\"pairing_id\":\"1\",\"pin\":\"4821\"}"},
        ApproverCase{"Status500OnEveryPoll", "127.0.0.235", WebVariant::Get500, PASSWORD, 401, false,
                     "被控端没有出现待确认的配对请求（最后 HTTP 500）。可能 Sunshine "
                     "未开启，或配对被占用，请稍后重试。",
                     nullptr, nullptr},
        ApproverCase{"Post404AndGone", "127.0.0.236", WebVariant::Post404Gone, PASSWORD, 401, true, "",
                     "Pebblecast: approve 返回 HTTP 404 但 pending 已消失，视为成功",
                     "{\"name\":\"Pebblecast\",\"pairing_id\":\"1\",\"pin\":\"4821\"}"},
        ApproverCase{"Post404StillPending", "127.0.0.237", WebVariant::Post404Pending, PASSWORD, 401, false,
                     "被控端拒绝了自动配对确认（HTTP 404）。请确认 Sunshine "
                     "管理密码正确，且被控端没有正在进行的其它配对。",
                     nullptr, "{\"name\":\"Pebblecast\",\"pairing_id\":\"1\",\"pin\":\"4821\"}"},
        ApproverCase{
            "EndlessReplyIsCut", "127.0.0.246", WebVariant::EndlessList, PASSWORD, 401, false,
            "无法连接被控端的 Sunshine 管理网页(%1:47990)：响应超过 4194304 字节。请确认被控端 Sunshine "
            "正在运行、47990 端口可达。",
            nullptr, nullptr},
        ApproverCase{"PostNeverAnswersThenGone", "127.0.0.238", WebVariant::PostNeverAnswers, PASSWORD, 401,
                     true, "", "Pebblecast: approve 请求没收完整响应，但 pending 已消失，视为成功",
                     "{\"name\":\"Pebblecast\",\"pairing_id\":\"1\",\"pin\":\"4821\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SunshinePinApproverRequests, BasicHeaderPinAndPollCount) {
    RegistryTimings::approverPollIntervalMs = 5;
    twtesthost::HostApiPairing pairing(hostApiCertificates(), "7.1.431.0");
    SunshineWebConfig config;
    config.address = "127.0.0.239";
    config.password = PASSWORD;
    SunshineWebInterface web(hostApiCertificates().host, pairing, config);
    {
        HeldStageOne held(pairing);
        SunshinePinApprover approver(QStringLiteral("127.0.0.239"), QStringLiteral("admin"),
                                     QString::fromLatin1(PASSWORD), QString::fromLatin1(PIN),
                                     QStringLiteral("Pebblecast"));
        QString text;
        ASSERT_TRUE(approver.run(text)) << text.toStdString();
        EXPECT_EQ(web.approvedPin(), PIN);
        ASSERT_TRUE(pairing.waitForPinRequest(std::chrono::seconds(1)));
    }
    // base64("admin:s3cret:pw")
    for (const std::string& header : web.authorizations()) {
        EXPECT_EQ(header, "Basic YWRtaW46czNjcmV0OnB3");
    }
    EXPECT_EQ(web.authorizations().size(), 2u); // one GET, one POST

    // Thirty polls at most.
    twtesthost::HostApiPairing idle(hostApiCertificates(), "7.1.431.0");
    config.address = "127.0.0.240";
    config.variant = WebVariant::Get500;
    SunshineWebInterface failing(hostApiCertificates().host, idle, config);
    SunshinePinApprover approver(QStringLiteral("127.0.0.240"), QStringLiteral("admin"),
                                 QString::fromLatin1(PASSWORD), QString::fromLatin1(PIN),
                                 QStringLiteral("Pebblecast"));
    QString text;
    EXPECT_FALSE(approver.run(text));
    EXPECT_EQ(failing.getCount(), 30);
    RegistryTimings::approverPollIntervalMs = 400;
}

TEST(SunshinePinApproverRequests, NoListenerGivesTheUnreachableText) {
    SunshinePinApprover approver(QStringLiteral("127.0.0.241"), QStringLiteral("admin"),
                                 QString::fromLatin1(PASSWORD), QString::fromLatin1(PIN),
                                 QStringLiteral("Pebblecast"));
    QString text;
    EXPECT_FALSE(approver.run(text));
    const QString prefix = QStringLiteral("无法连接被控端的 Sunshine 管理网页(127.0.0.241:47990)：");
    const QString suffix = QStringLiteral("。请确认被控端 Sunshine 正在运行、47990 端口可达。");
    EXPECT_TRUE(text.startsWith(prefix) && text.endsWith(suffix)) << text.toStdString();
    EXPECT_GT(text.size(), prefix.size() + suffix.size()) << "the transport's error text is missing";
}

TEST(SunshinePinApproverRequests, StoppedBeforePostingIsCancelled) {
    twtesthost::HostApiPairing pairing(hostApiCertificates(), "7.1.431.0");
    SunshineWebConfig config;
    config.address = "127.0.0.242";
    config.password = PASSWORD;
    SunshineWebInterface web(hostApiCertificates().host, pairing, config);
    SunshinePinApprover approver(QStringLiteral("127.0.0.242"), QStringLiteral("admin"),
                                 QString::fromLatin1(PASSWORD), QString::fromLatin1(PIN),
                                 QStringLiteral("Pebblecast"));
    approver.start();
    ASSERT_TRUE(waitUntil([&] { return web.getCount() >= 1; }));
    approver.stop();
    EXPECT_EQ(approver.resultText(), QStringLiteral("自动配对已取消"));
    EXPECT_TRUE(web.postedBodies().empty());
}

TEST(SunshinePinApproverRequests, Ipv6AddressIsBracketed) {
    twtesthost::HostApiPairing pairing(hostApiCertificates(), "7.1.431.0");
    SunshineWebConfig config;
    config.address = "::1";
    config.password = PASSWORD;
    SunshineWebInterface web(hostApiCertificates().host, pairing, config);
    HeldStageOne held(pairing);
    SunshinePinApprover approver(QStringLiteral("::1"), QStringLiteral("admin"),
                                 QString::fromLatin1(PASSWORD), QString::fromLatin1(PIN),
                                 QStringLiteral("Pebblecast"));
    EXPECT_EQ(approver.pinUrl().toString(), QStringLiteral("https://[::1]:47990/api/pin"));
    QString text;
    EXPECT_TRUE(approver.run(text)) << text.toStdString();
    EXPECT_EQ(web.approvedPin(), PIN);
}

// ---- Which pairings use the approver ------------------------------------------------------------------

struct DecisionCase {
    const char* name;
    const char* hostAddress;
    bool tunnelUp;
    const char* sunshinePassword;
    const char* listenAddress;
    bool approver;
};

class ApproverDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ApproverDecisionTest, Decides) {
    const DecisionCase& row = GetParam();
    const TunnelApprovalState state{row.tunnelUp, QString::fromLatin1(row.sunshinePassword),
                                    QString::fromLatin1(row.listenAddress)};
    EXPECT_EQ(usesSunshineApprover(QString::fromLatin1(row.hostAddress), state), row.approver);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ApproverDecisionTest,
    ::testing::Values(DecisionCase{"NoSunshinePassword", "127.1.0.2", true, "", "127.1.0.2", false},
                      DecisionCase{"TunnelNotUp", "127.1.0.2", false, "pw", "127.1.0.2", false},
                      DecisionCase{"UpAtTheListenAddress", "127.1.0.2", true, "pw", "127.1.0.2", true},
                      DecisionCase{"UpWithEmptyListenAddress", "127.0.0.1", true, "pw", "", true},
                      DecisionCase{"UpWithAnotherAddress", "127.0.0.50", true, "pw", "127.1.0.2", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The tunnel facade knows a Sunshine password, but no tunnel runs: whatever listens at the listen
// address is not ours, so a PIN pairing there gets no approver and the password is sent nowhere.
TEST(ApproverDecision, NoApproverWhileTheTunnelIsDown) {
    prepareRegistryTest();
    TarnetTunnel* tunnel = TarnetTunnel::instance();
    tunnel->setSunshinePassword(QStringLiteral("pw"));
    tunnel->setListenAddress(QStringLiteral("127.0.0.1"));
    NvComputer saved;
    saved.uuid = TEST_HOST_UUID;
    saved.name = QStringLiteral("Den");
    saved.manualAddress = NvHostAddress(QStringLiteral("127.0.0.1"), 47989);
    writeSavedHosts(QStringLiteral("hosts"), {saved});
    ComputerManager manager(StreamingPreferences::instance());
    NvComputer* den = knownHost(manager, TEST_HOST_UUID);
    ASSERT_NE(den, nullptr);
    ASSERT_FALSE(TarnetTunnel::tunnelUp());
    PendingPairingTask task(&manager, den, QString::fromLatin1(PIN));
    EXPECT_FALSE(task.hasApprover());
    tunnel->setSunshinePassword(QString());
}
