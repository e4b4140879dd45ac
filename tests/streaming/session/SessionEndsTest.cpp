// Every way a stream ends, against the whole test host: the session's signals in order (with, at the end
// signals, whether the core had stopped and the host had been asked to quit its app), the host's request
// log and the texts shown; the port test of a failed stage and of a stream without video against the
// connection-test server double; and a termination that arrives while the clean-up runs.
#include "SessionStreamFixture.h"

#include "PortTestServer.h"
#include "RtspTestHost.h"

#include <QSettings>

#include <optional>
#include <unistd.h>

using namespace twtest;

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kReasonGraceful = 0x80030023;
constexpr uint32_t kReasonEncoderFailure = 0x800E9403;

// What a route does while the session runs, beside the GUI thread that runs its loop.
using Drive = std::function<void(Session* session, TestHost& host, SessionSignals& recorded)>;
// What the route's end must show: the signal lines, the host, the session (not yet deleted).
using Check = std::function<void(const QStringList& lines, TestHost& host, Session* session)>;

// The connection-test server of a route, on an address of its own: the streaming ports it answers on
// (the others stay closed, so the port test finds them blocked).
struct PortTest {
    std::vector<uint16_t> tcpPorts;
    std::vector<uint16_t> udpPorts;
};

struct EndRoute {
    const char* name;
    bool quitAppAfter;
    std::function<void(TestHostConfig&)> configure;
    std::function<void(TestHost&)> prepare;
    Drive drive;
    Check check;
    // Without one, "connectiontestserver" is unset and no port test runs.
    std::optional<PortTest> portTest = std::nullopt;
};

constexpr const char* kConnectionTestServer = "127.0.0.191";

// Posted to the GUI thread, where the loop's Qt pump runs it, once video is drawn.
Drive onceDrawn(void (Session::*call)()) {
    return [call](Session* session, TestHost&, SessionSignals&) {
        if (videoDrawn(session)) {
            QMetaObject::invokeMethod(session, call, Qt::QueuedConnection);
        }
    };
}

// The host ends the session with this reason once video is drawn.
Drive hostTerminates(uint32_t reason) {
    return [reason](Session* session, TestHost& host, SessionSignals&) {
        if (videoDrawn(session)) {
            host.session()->terminate(reason);
        }
    };
}

QStringList startingWith(const QStringList& lines, const QString& prefix) {
    QStringList chosen;
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            chosen.append(line);
        }
    }
    return chosen;
}

void expectNoErrorText(const QStringList& lines) {
    EXPECT_TRUE(startingWith(lines, "error ").isEmpty()) << lines.join('\n').toStdString();
}

const EndRoute kRoutes[] = {
    {"QuitWithoutQuitAppAfter", false, nullptr, nullptr, onceDrawn(&Session::quitStream),
     [](const QStringList& lines, TestHost& host, Session*) {
         // Finished before the core stops (the host has not seen the client leave); the app keeps running.
         EXPECT_EQ(startingWith(lines, "finished 0"), QStringList{"finished 0"})
             << lines.join('\n').toStdString();
         EXPECT_FALSE(startingWith(lines, "quitStarting").size());
         EXPECT_NE(host.api().runningApp(), 0);
         expectNoErrorText(lines);
     }},
    {"HostEncoderFailure", true, nullptr, nullptr, hostTerminates(kReasonEncoderFailure),
     [](const QStringList& lines, TestHost&, Session*) {
         // Unexpected: no quit of the host's app, even with quit-app-after.
         EXPECT_TRUE(
             lines.contains("error The host PC reported a fatal video encoding error.\n\nTry disabling HDR "
                            "mode, changing the streaming resolution, or changing your host PC's display "
                            "resolution."))
             << lines.join('\n').toStdString();
         EXPECT_EQ(startingWith(lines, "finished 0").size(), 1) << lines.join('\n').toStdString();
     }},
    {"HostEndsNormallyWithoutQuitAppAfter", false, nullptr, nullptr, hostTerminates(kReasonGraceful),
     [](const QStringList& lines, TestHost&, Session*) {
         expectNoErrorText(lines);
         EXPECT_EQ(startingWith(lines, "finished 0").size(), 1) << lines.join('\n').toStdString();
     }},
    {"HostEndsNormallyWithQuitAppAfter", true, nullptr, nullptr, hostTerminates(kReasonGraceful),
     [](const QStringList& lines, TestHost&, Session*) {
         // The host's normal end is no reason to keep its app: quit-app-after still quits it.
         expectNoErrorText(lines);
         EXPECT_EQ(startingWith(lines, "quitStarting").size(), 1) << lines.join('\n').toStdString();
         EXPECT_TRUE(lines.contains("finished 0 disconnected cancelled")) << lines.join('\n').toStdString();
     }},
    {"HostSendsNoVideo", false,
     [](TestHostConfig& config) {
         // Without a clip the host's session is stepped: it sends nothing.
         config.session.clip.clear();
         config.session.frameCount = 0;
     },
     nullptr, nullptr,
     [](const QStringList& lines, TestHost&, Session*) {
         EXPECT_TRUE(lines.contains("error No video received from host.\n\nCheck your firewall and port "
                                    "forwarding rules for port(s): UDP 47998, UDP 48000"))
             << lines.join('\n').toStdString();
         // The connection-test server answered on 47998 only: 48000 is the port found blocked.
         EXPECT_EQ(startingWith(lines, "finished "),
                   QStringList{QStringLiteral("finished %1").arg(PORT_FLAG_UDP_48000)})
             << lines.join('\n').toStdString();
     },
     PortTest{{}, {47998}}},
    {"HostRefusesRtsp", false,
     [](TestHostConfig& config) {
         config.session.rtspOverrides = [](RtspTestHost& rtsp) {
             RtspScriptedReply refused;
             refused.status = 404;
             refused.reason = "Not Found";
             rtsp.setReply("OPTIONS", "*", refused);
         };
     },
     nullptr, nullptr,
     [](const QStringList& lines, TestHost&, Session*) {
         const QStringList failed =
             startingWith(lines, QStringLiteral("failed %1 ").arg(ScGetStageName(STAGE_RTSP_HANDSHAKE)));
         ASSERT_EQ(failed.size(), 1) << lines.join('\n').toStdString();
         // The RTSP stage's own ports.
         EXPECT_TRUE(failed[0].endsWith(" TCP 48010, UDP 48000, UDP 48010")) << failed[0].toStdString();
         EXPECT_FALSE(lines.contains("connected"));
         // The connection-test server answered on TCP 48010 and UDP 48010: UDP 48000 is found blocked,
         // while the text names every port of the stage.
         const QString finished = QStringLiteral("finished %1").arg(PORT_FLAG_UDP_48000);
         EXPECT_EQ(startingWith(lines, "finished "), QStringList{finished}) << lines.join('\n').toStdString();
         EXPECT_LT(lines.indexOf(failed[0]), lines.indexOf(finished)) << lines.join('\n').toStdString();
     },
     PortTest{{48010}, {48010}}},
    {"HostAnswersLaunchWithError", false, nullptr,
     [](TestHost& host) { host.api().setFault("launch", twtesthost::ApiFault::Status500); }, nullptr,
     [](const QStringList& lines, TestHost&, Session*) {
         const QStringList errors = startingWith(lines, "error ");
         ASSERT_EQ(errors.size(), 1) << lines.join('\n').toStdString();
         EXPECT_TRUE(errors[0].startsWith("error Host returned error: ")) << errors[0].toStdString();
         EXPECT_TRUE(errors[0].contains("Internal failure")) << errors[0].toStdString();
         // The core never started, so the loop never ran.
         EXPECT_TRUE(startingWith(lines, "stage ").isEmpty()) << lines.join('\n').toStdString();
         EXPECT_EQ(lines.indexOf("finished 0"), lines.size() - 2) << lines.join('\n').toStdString();
     }},
    {"InterruptWhileRtspStalls", false,
     [](TestHostConfig& config) {
         config.session.rtspOverrides = [](RtspTestHost& rtsp) {
             RtspScriptedReply withheld;
             withheld.withhold = true;
             rtsp.setReply("OPTIONS", "*", withheld);
         };
     },
     nullptr,
     [](Session* session, TestHost& host, SessionSignals&) {
         if (eventually([&] {
                 const std::shared_ptr<TestHostSession> stream = host.session();
                 return stream != nullptr && !stream->rtsp().requests().empty();
             })) {
             QMetaObject::invokeMethod(session, &Session::interrupt, Qt::QueuedConnection);
         }
     },
     [](const QStringList& lines, TestHost&, Session*) {
         expectNoErrorText(lines);
         EXPECT_FALSE(lines.contains("connected"));
         EXPECT_TRUE(lines.contains("finished 0")) << lines.join('\n').toStdString();
     }},
    {"DisconnectForSwitch", true, nullptr, nullptr, onceDrawn(&Session::disconnectForSwitch),
     [](const QStringList& lines, TestHost& host, Session* session) {
         // Even with quit-app-after the app keeps running for the other device.
         EXPECT_NE(host.api().runningApp(), 0);
         EXPECT_FALSE(session->qualityPending());
         EXPECT_EQ(startingWith(lines, "finished 0"), QStringList{"finished 0"})
             << lines.join('\n').toStdString();
         expectNoErrorText(lines);
     }},
};

class SessionEnds : public SessionStreamTest, public ::testing::WithParamInterface<EndRoute> {};

TEST_P(SessionEnds, SignalsRequestsAndTexts) {
    const EndRoute& route = GetParam();
    std::optional<PortTestServer> tester;
    QSettings().remove(QStringLiteral("connectiontestserver"));
    if (route.portTest) {
        if (geteuid() != 0) {
            GTEST_SKIP() << "the connection-test server listens on port 443 (root)";
        }
        tester.emplace(kConnectionTestServer, route.portTest->tcpPorts, route.portTest->udpPorts, 443);
        QSettings().setValue(QStringLiteral("connectiontestserver"),
                             QString::fromLatin1(kConnectionTestServer));
    }
    TestHostConfig config = hostConfigFor("127.0.0.92");
    if (route.configure) {
        route.configure(config);
    }
    TestHost host(hostApiCertificates(), config);
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));
    if (route.prepare) {
        route.prepare(host);
    }

    preferences->quitAppAfter = route.quitAppAfter;
    auto* session = new Session(den, app, preferences, &manager);
    SessionSignals recorded(session);
    recorded.snapshot = [&] { return hostState(host); };
    ASSERT_TRUE(session->initialize(nullptr)) << SdlLogCapture::dump();

    std::thread driver([&] {
        if (route.drive) {
            route.drive(session, host, recorded);
        }
    });
    session->start();
    EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000))
        << recorded.lines().join('\n').toStdString();
    driver.join();

    const QStringList lines = recorded.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), "ready") << lines.join('\n').toStdString();
    // The host is asked to quit its app exactly when the session announced that quit.
    const bool quitsApp = !startingWith(lines, "quitStarting").isEmpty();
    EXPECT_EQ(hostCancelled(host), quitsApp) << lines.join('\n').toStdString();
    route.check(lines, host, session);
    EXPECT_EQ(Session::activeSession.load(), nullptr);
    delete session;
    if (tester) {
        // The port test looked the server up on its reference port before testing the ports.
        EXPECT_GE(tester->connections(), 1);
        QSettings().remove(QStringLiteral("connectiontestserver"));
    }

    manager.stopPollingAsync();
    waitForTasks();
}

INSTANTIATE_TEST_SUITE_P(Routes, SessionEnds, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<EndRoute>& info) {
                             return std::string(info.param.name);
                         });

using SessionLateCallback = SessionStreamTest;

// The host terminates just as the session ends: the termination runs while the clean-up does (the
// clean-up waits for it in its sessionFinished), and its quit event must not reach the next session,
// which streams as usual. Nothing of the first session is used after it was deleted (ASan).
TEST_F(SessionLateCallback, TerminationDuringCleanupLeavesNoQuitForTheNextSession) {
    TestHost host(hostApiCertificates(), hostConfigFor("127.0.0.99"));
    ComputerManager manager(preferences);
    NvComputer* den = nullptr;
    NvApp app;
    ASSERT_NO_FATAL_FAILURE(addAndPair(manager, host, &den, &app));
    preferences->quitAppAfter = false;

    auto* first = new Session(den, app, preferences, &manager);
    SessionSignals recorded(first);
    bool terminatedDuringCleanup = false;
    QObject::connect(first, &Session::sessionFinished, [&] {
        SdlLogCapture::clear();
        host.session()->terminate(kReasonGraceful);
        terminatedDuringCleanup =
            eventually([] { return SdlLogCapture::contains("Connection terminated: 0"); }, 20s);
    });
    ASSERT_TRUE(first->initialize(nullptr)) << SdlLogCapture::dump();
    std::thread quitter([&] {
        if (videoDrawn(first)) {
            QMetaObject::invokeMethod(first, &Session::quitStream, Qt::QueuedConnection);
        }
    });
    first->start();
    EXPECT_TRUE(waitUntil([&] { return recorded.has("ready"); }, 120000))
        << recorded.lines().join('\n').toStdString();
    quitter.join();
    delete first;
    EXPECT_TRUE(terminatedDuringCleanup) << SdlLogCapture::dump();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);

    auto* second = new Session(den, app, preferences, &manager);
    SessionSignals again(second);
    ASSERT_TRUE(second->initialize(nullptr)) << SdlLogCapture::dump();
    bool drawn = false;
    std::thread driver([&] {
        drawn = videoDrawn(second);
        QMetaObject::invokeMethod(second, &Session::quitStream, Qt::QueuedConnection);
    });
    second->start();
    EXPECT_TRUE(waitUntil([&] { return again.has("ready"); }, 120000))
        << again.lines().join('\n').toStdString();
    driver.join();
    EXPECT_TRUE(drawn) << again.lines().join('\n').toStdString();
    delete second;

    manager.stopPollingAsync();
    waitForTasks();
}

} // namespace
