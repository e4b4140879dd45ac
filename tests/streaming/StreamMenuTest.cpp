// The in-stream menu's controller and what it asks of the session, on a session that has a stream window
// (SDL's dummy driver) but no connection: the menu's refusals and forwarding, the quality change's bounds
// and replacement, the menu snapshot with the tunnel facade's configuration, and the diagnostic score.
#include "StreamMenu.h"
#include "PreferencesFixture.h"
#include "QtLogCapture.h"
#include "Session.h"
#include "TarnetTunnel.h"
#include "WindowedSession.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using twtest::QtLogCapture;
using twtest::windowedSession;

// Drives a StreamMenu controller and a Session through direct calls, Qt signals and public fields,
// then reads back the menu's state, the captured log, SDL's event queue and the returned maps. The
// fixture makes a fresh menu and a windowed session, which know nothing of one another until a
// test calls attachSession. Requests go from the menu to the session, and the session's signals
// come back to toggle or close the menu. The event queue, the preferences, the tunnel facade and
// Session::activeSession belong to the process, so what a test leaves in them can reach the next
// one. A quit shows up as an SDL_QUIT event, counted here without being removed.
int pendingQuitEvents() {
    // SDL_PeepEvents looks at the queue as it stands and gathers nothing itself, so pending input
    // is pumped into it first.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT);
}

// The fixture owns the menu, but it watches the session through a QPointer, which turns null when
// the session is deleted, whether by a test or by TearDown.
class StreamMenuTest : public twtest::PreferencesFixture {
  protected:
    void SetUp() override {
        PreferencesFixture::SetUp();
        // SDL picks its video driver while the subsystem starts, so the variable has to be set
        // before SDL_InitSubSystem. The dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A failure here leaves SetUp early with menu and session still null. GoogleTest then
        // skips the test body but still runs TearDown, which copes with both being null.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // Cleared before the menu and the session exist, so a test that counts log lines sees
        // theirs and not those of an earlier test.
        QtLogCapture::clear();
        menu = std::make_unique<StreamMenu>();
        session = windowedSession(QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        // The menu goes before the session, so no controller is left to hear what the session
        // emits while it is destroyed. The reset does nothing when a test has already dropped the
        // menu.
        menu.reset();
        // The pointer is null when the test deleted the session itself, and deleting null does
        // nothing.
        delete session.data();
        // A quit event left in the queue would be counted by pendingQuitEvents in a later test.
        SDL_FlushEvent(SDL_QUIT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        PreferencesFixture::TearDown();
    }

    std::unique_ptr<StreamMenu> menu;
    QPointer<Session> session;
};

TEST_F(StreamMenuTest, WithoutSessionNothingOpensAndNothingIsForwarded) {
    QSignalSpy opened(menu.get(), &StreamMenu::menuOpenChanged);
    menu->openMenu();
    menu->toggleMenu();
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_EQ(opened.count(), 0);
    // One line comes from openMenu and one from toggleMenu: the menu stayed closed after the first
    // call, so the toggle tries to open it as well.
    EXPECT_EQ(QtLogCapture::count(QStringLiteral("Pebblecast: setMenuOpen(true) rejected, no session")), 2)
        << QtLogCapture::text().toStdString();
    EXPECT_TRUE(menu->snapshot().isEmpty());
    // These values lie inside the limits that QualityChangeBounds walks through, so the refusal
    // comes from the absent session and not from the numbers.
    EXPECT_FALSE(menu->applyQuality(1280, 720, 60, 10000));
    menu->quitStream();
    EXPECT_EQ(pendingQuitEvents(), 0);

    // Anything but a session attaches nothing.
    QObject other;
    // attachSession accepts a plain QObject at compile time, so the type has to be checked at run
    // time.
    menu->attachSession(&other);
    menu->openMenu();
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Pebblecast: StreamMenu::attachSession")));
}

TEST_F(StreamMenuTest, InstanceIsTheLastConstructedAndNamesItsAddress) {
    EXPECT_EQ(StreamMenu::instance(), menu.get());
    // The id is the object's address in hexadecimal without a prefix. The same text ends the
    // "singleton=" log line, which tells which menu object wrote it.
    EXPECT_EQ(menu->instanceId(), QString::number(reinterpret_cast<quintptr>(menu.get()), 16));
    EXPECT_FALSE(menu->instanceId().startsWith(QStringLiteral("0x")));
    menu.reset();
    // With the fixture's menu gone, instance() makes a new one on demand and keeps returning it.
    StreamMenu* lazy = StreamMenu::instance();
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(lazy->parent(), nullptr);
    EXPECT_EQ(StreamMenu::instance(), lazy);
    // The menu made on demand has no parent to delete it, so the test does, and no stray instance
    // outlives it.
    delete lazy;
}

// A second attach of the same session leaves one connection each: one request toggles once, and the
// session's end signals close the menu.
TEST_F(StreamMenuTest, AttachedSessionTogglesAndClosesTheMenu) {
    menu->attachSession(session);
    menu->attachSession(session);
    QSignalSpy opened(menu.get(), &StreamMenu::menuOpenChanged);
    // With a doubled connection this one signal would toggle twice, leaving the menu closed again
    // and the count at 2.
    emit session->menuRequested();
    EXPECT_TRUE(menu->menuOpen());
    // The open state is mirrored into the session's own field, which has to follow on opening and
    // on closing.
    EXPECT_TRUE(session->menuOpen);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Pebblecast: menuOpen -> true singleton= ") +
                                       menu->instanceId()))
        << QtLogCapture::text().toStdString();
    emit session->sessionFinished(0);
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_FALSE(session->menuOpen);
    // Opened again so that quitStarting has an open menu to close. Otherwise the check after it
    // would hold without any effect of the signal.
    menu->openMenu();
    emit session->quitStarting();
    EXPECT_FALSE(menu->menuOpen());

    // Disabled in the preferences, the request is only logged.
    StreamingPreferences::instance()->streamingMenuEnabled = false;
    emit session->menuRequested();
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_TRUE(QtLogCapture::contains(QStringLiteral("Pebblecast: stream menu disabled in preferences")));

    // Detached, the old session's signals reach the menu no more.
    StreamingPreferences::instance()->streamingMenuEnabled = true;
    // The preference was switched on again before this, so that the menu staying closed is owed to
    // the detach and not to the preference.
    menu->detachSession();
    emit session->menuRequested();
    EXPECT_FALSE(menu->menuOpen());
}

TEST_F(StreamMenuTest, ForwardersDoNothingOnceTheSessionIsDeleted) {
    menu->attachSession(session);
    menu->openMenu();
    ASSERT_TRUE(menu->menuOpen());
    // Quitting does two things at once: it closes the menu and queues exactly one SDL_QUIT for the
    // event loop.
    menu->quitStream();
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_EQ(pendingQuitEvents(), 1);
    // Removes the event just counted, so that the zero at the end speaks for the calls made after
    // the deletion.
    SDL_FlushEvent(SDL_QUIT);

    // Deleted without a detach first: the menu has to notice by itself that its session is gone,
    // and each forwarder below must then do nothing.
    delete session.data();
    QSignalSpy overlay(menu.get(), &StreamMenu::statsOverlayEnabledChanged);
    menu->openMenu();
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_TRUE(menu->snapshot().isEmpty());
    EXPECT_FALSE(menu->applyQuality(1280, 720, 60, 10000));
    menu->quitStream();
    menu->minimizeWindow();
    menu->toggleFullScreen();
    menu->toggleStatsOverlay();
    EXPECT_EQ(pendingQuitEvents(), 0);
    EXPECT_EQ(overlay.count(), 0);
}

TEST_F(StreamMenuTest, MouseModeAndOverlayFollowSessionOrPreferences) {
    StreamingPreferences* preferences = StreamingPreferences::instance();
    preferences->absoluteMouseMode = false;
    QSignalSpy mouse(menu.get(), &StreamMenu::absoluteMouseModeChanged);
    // No session is attached yet, so the toggle acts on the preferences alone.
    menu->toggleMouseMode();
    EXPECT_TRUE(preferences->absoluteMouseMode);
    EXPECT_TRUE(menu->property("absoluteMouseMode").toBool());
    EXPECT_EQ(mouse.count(), 1);
    // The same setting written by property name, the way QML reaches it. It must end in the same
    // preferences field as the toggle.
    menu->setProperty("absoluteMouseMode", false);
    EXPECT_FALSE(preferences->absoluteMouseMode);

    preferences->showPerformanceOverlay = true;
    EXPECT_TRUE(menu->statsOverlayEnabled());
    // The session is given the opposite of the preference, so that attaching visibly changes what
    // the menu reports.
    session->overlays.setEnabled(Overlay::OVERLAY_STATS, false);
    QSignalSpy overlay(menu.get(), &StreamMenu::statsOverlayEnabledChanged);
    menu->attachSession(session);
    // Before the attach the overlay state came from the preferences (true), afterwards it comes
    // from the session (false). That change of source is what sends the one signal.
    EXPECT_EQ(overlay.count(), 1);
    EXPECT_FALSE(menu->statsOverlayEnabled());
    menu->toggleStatsOverlay();
    EXPECT_EQ(overlay.count(), 2);
    EXPECT_TRUE(menu->statsOverlayEnabled());
    EXPECT_TRUE(session->overlays.isEnabled(Overlay::OVERLAY_STATS));
    menu->toggleStatsOverlay();
    // A toggle with a session attached changes the session's overlay and the preference together,
    // so the two agree afterwards.
    EXPECT_FALSE(preferences->showPerformanceOverlay);
    EXPECT_FALSE(menu->statsOverlayEnabled());
    // Nothing of it was saved.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("showperfoverlay")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("mouseacceleration")));
}

TEST_F(StreamMenuTest, OpeningSignalsTheOverlayThatChangedWhileClosed) {
    // Off at the time of the attach, so that "off" is the last state the controller has told its
    // listeners.
    session->overlays.setEnabled(Overlay::OVERLAY_STATS, false);
    menu->attachSession(session);
    ASSERT_FALSE(menu->statsOverlayEnabled());
    // As the stream loop does from the preferences, or the keyboard's toggle, behind the controller.
    session->overlays.setEnabled(Overlay::OVERLAY_STATS, true);
    // Both handlers append to one list, which shows the order between two signals. Two separate
    // spies would give just the counts.
    std::vector<std::string> order;
    // The handler reads the state while the signal is being delivered, so "overlay on" also proves
    // that the new value is in place before listeners are told.
    QObject::connect(menu.get(), &StreamMenu::statsOverlayEnabledChanged,
                     [&] { order.push_back(menu->statsOverlayEnabled() ? "overlay on" : "overlay off"); });
    QObject::connect(menu.get(), &StreamMenu::menuOpenChanged, [&] { order.push_back("menu"); });
    menu->openMenu();
    // The overlay signal comes before the menu's, so a listener that reacts to the opening already
    // has the right overlay state.
    EXPECT_EQ(order, (std::vector<std::string>{"overlay on", "menu"}));
    menu->closeMenu();
    EXPECT_EQ(order.back(), "menu") << "closing says nothing of the overlay";
}

TEST_F(StreamMenuTest, QualityChangeBounds) {
    // Closed, the menu does not ask the session.
    menu->attachSession(session);
    EXPECT_FALSE(menu->applyQuality(1280, 720, 60, 10000));
    // A width of 0 stands for "no change pending" throughout these tests.
    EXPECT_EQ(session->pendingQuality.width, 0);
    EXPECT_FALSE(session->switching);

    menu->openMenu();
    // Most refused rows miss one limit by one: width 319 or 8193, height 199 or 8193, frame rate 0
    // or 501, bitrate 499 or 500001. The first row is within range yet refused, while the last,
    // with one kbps more, is accepted: 1920x1080 at 60 fps and 20000 kbps is what the session
    // already streams. The two other accepted rows sit on the upper and lower ends.
    const struct {
        int width, height, fps, kbps;
        bool accepted;
    } rows[] = {
        {1920, 1080, 60, 20000, false},  {8193, 1080, 60, 20000, false},  {1920, 199, 60, 20000, false},
        {1920, 1080, 501, 20000, false}, {1920, 1080, 60, 500001, false}, {319, 1080, 60, 20000, false},
        {1920, 1080, 0, 20000, false},   {1920, 1080, 60, 499, false},    {1920, 8193, 60, 20000, false},
        {8192, 8192, 500, 500000, true}, {320, 200, 1, 500, true},        {1920, 1080, 60, 20001, true},
    };
    for (const auto& row : rows) {
        // An accepted row leaves a pending quality and the switching flag behind. Without this
        // reset the accepted 8192x8192 row would cause the 320x200 row after it to be refused.
        session->pendingQuality = Session::Quality{};
        session->switching = false;
        EXPECT_EQ(session->requestQualityChange(row.width, row.height, row.fps, row.kbps), row.accepted)
            << row.width << "x" << row.height << "x" << row.fps << " " << row.kbps;
        EXPECT_EQ(session->switching, row.accepted);
        EXPECT_EQ(session->pendingQuality.width, row.accepted ? row.width : 0);
    }

    // Through the menu: accepted, it closes; a second request while one is pending is refused.
    session->pendingQuality = Session::Quality{};
    session->switching = false;
    EXPECT_TRUE(menu->applyQuality(320, 200, 1, 500));
    EXPECT_FALSE(menu->menuOpen());
    EXPECT_EQ(session->pendingQuality.kbps, 500);
    menu->openMenu();
    // The values are in range, so it is the pending 320x200 change that refuses them. The pending
    // change stays as it was, and the menu stays open after a refusal.
    EXPECT_FALSE(menu->applyQuality(1280, 720, 30, 6000));
    EXPECT_EQ(session->pendingQuality.width, 320);
    EXPECT_TRUE(menu->menuOpen());

    // Neither while another end or the diagnostic runs, nor without the stream window.
    const auto refusedWith = [&](const std::function<void(Session*)>& set) {
        session->pendingQuality = Session::Quality{};
        session->switching = false;
        set(session);
        const bool refused = !session->requestQualityChange(1280, 720, 30, 6000);
        // The two flags are cleared after the request, since the start of the helper resets just
        // the pending quality and the switching flag. A flag left set would refuse the next case
        // too.
        session->quitAndExit = false;
        session->diagnosticMode = false;
        // A refusal counts only if nothing was stored along with it.
        return refused && session->pendingQuality.width == 0;
    };
    EXPECT_TRUE(refusedWith([](Session* s) { s->quitAndExit = true; }));
    EXPECT_TRUE(refusedWith([](Session* s) { s->diagnosticMode = true; }));
    EXPECT_TRUE(refusedWith([](Session* s) { s->switching = true; }));
    // The helper does not restore the window, so it is kept here and put back for the last case.
    SDL_Window* window = session->window;
    EXPECT_TRUE(refusedWith([](Session* s) { s->window = nullptr; }));
    session->window = window;
    // The control case: the same request with no obstacle set is accepted, so each refusal above
    // came from its own condition.
    EXPECT_FALSE(refusedWith([](Session*) {}));
}

TEST_F(StreamMenuTest, ReplacementSessionTakesThePendingQuality) {
    // Without a pending quality there is nothing to replace the session with.
    EXPECT_EQ(session->takeQualitySession(), nullptr);
    session->pendingQuality = Session::Quality{960, 540, 30, 6000};

    // While the session is still the active one it gives no replacement, nor when the application
    // is to exit. Both refusals must leave the pending quality alone, since it is taken
    // successfully further down.
    Session::activeSession = session.data();
    EXPECT_EQ(session->takeQualitySession(), nullptr);
    Session::activeSession = nullptr;
    session->quitAndExit = true;
    EXPECT_EQ(session->takeQualitySession(), nullptr);
    session->quitAndExit = false;

    // The caller owns the returned session, hence the unique_ptr.
    std::unique_ptr<Session> replacement(session->takeQualitySession());
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->qualityOverride.width, 960);
    EXPECT_EQ(replacement->qualityOverride.height, 540);
    EXPECT_EQ(replacement->qualityOverride.fps, 30);
    EXPECT_EQ(replacement->qualityOverride.kbps, 6000);
    EXPECT_EQ(replacement->computer->name, QStringLiteral("Den"));
    EXPECT_EQ(replacement->preferences, session->preferences);
    // Taking the replacement also clears the pending quality, so one accepted change yields one
    // replacement and the next call returns null.
    EXPECT_EQ(session->pendingQuality.width, 0);
    EXPECT_EQ(session->takeQualitySession(), nullptr);
}

// Configures the process-wide tunnel facade for the length of a scope. The destructor goes back to
// an empty server and zero ports, so one table row cannot change the route seen by the next.
class TunnelConfiguration {
  public:
    TunnelConfiguration(const QString& server, int tcpPort, int udpPort, const QString& listen) {
        TarnetTunnel* tunnel = TarnetTunnel::instance();
        tunnel->setServer(server);
        tunnel->setTcpPort(tcpPort);
        tunnel->setUdpPort(udpPort);
        tunnel->setListenAddress(listen);
    }
    ~TunnelConfiguration() {
        TarnetTunnel* tunnel = TarnetTunnel::instance();
        tunnel->setServer(QString());
        tunnel->setTcpPort(0);
        tunnel->setUdpPort(0);
        tunnel->setListenAddress(QStringLiteral("127.0.0.1"));
    }
};

TEST_F(StreamMenuTest, SnapshotRoutes) {
    const struct {
        const char* host;
        const char* server; // empty: no tunnel configured
        int tcpPort;
        const char* listen;
        const char* route;
    } rows[] = {
        {"127.0.0.1", "", 0, "", "IPv4 · 直接连接"},
        {"::1", "", 0, "", "IPv6 · 直接连接"},
        {"den.local", "", 0, "", "直接连接"},
        {"127.0.0.1", "203.0.113.7", 7000, "", "IPv4 · 隧道未认证"},
        {"127.1.0.2", "2001:db8::7", 7000, "127.1.0.2", "IPv6 · 隧道未认证"},
        {"127.0.0.1", "tunnel.example", 7000, "127.0.0.1", "隧道未认证"},
        // Another address than the tunnel's, or a tunnel without its ports: direct.
        {"127.0.0.1", "203.0.113.7", 7000, "127.1.0.2", "IPv4 · 直接连接"},
        {"127.0.0.1", "203.0.113.7", 0, "", "IPv4 · 直接连接"},
    };
    for (const auto& row : rows) {
        // The UDP port is 7001 in every row, so the row with TCP port 0 shows that a missing TCP
        // port alone makes the route direct.
        TunnelConfiguration tunnel(QString::fromUtf8(row.server), row.tcpPort, 7001,
                                   QString::fromUtf8(row.listen));
        std::unique_ptr<Session> routed(windowedSession(QString::fromUtf8(row.host)));
        // Set directly, as no menu is involved here. The snapshot of a session whose menu is
        // closed is empty.
        routed->menuOpen = true;
        EXPECT_EQ(routed->streamMenuSnapshot().value(QStringLiteral("route")).toString(),
                  QString::fromUtf8(row.route))
            << row.host << " " << row.server;
    }
}

TEST_F(StreamMenuTest, SnapshotOfTheStream) {
    menu->attachSession(session);
    EXPECT_TRUE(menu->snapshot().isEmpty());
    EXPECT_TRUE(session->streamMenuSnapshot().isEmpty());
    menu->openMenu();

    QJsonObject stats{{"fps", 59.5}, {"width", 1920}, {"height", 1080}};
    {
        // The statistics and their tick belong together and are written under one lock. The block
        // ends before the snapshot is taken, because a std::mutex must not be locked again by the
        // thread that holds it.
        std::lock_guard<std::mutex> guard(session->statsMutex);
        session->lastVideoStats = stats;
        session->lastVideoStatsTick = SDL_GetTicks();
    }
    session->activeVideoFormat = VFMT_HEVC;
    session->diagnosticMode = true;
    QVariantMap snapshot = menu->snapshot();
    EXPECT_EQ(snapshot.value("device").toString(), QStringLiteral("Den"));
    EXPECT_EQ(snapshot.value("width").toInt(), 1920);
    EXPECT_EQ(snapshot.value("height").toInt(), 1080);
    // The target rate is the requested 60, while the measured 59.5 stays inside the nested "video"
    // map.
    EXPECT_EQ(snapshot.value("fpsTarget").toInt(), 60);
    EXPECT_EQ(snapshot.value("kbps").toInt(), 20000);
    EXPECT_TRUE(snapshot.value("diagnostic").toBool());
    EXPECT_EQ(snapshot.value("codec").toString(), QStringLiteral("HEVC"));
    EXPECT_EQ(snapshot.value("screenName").toString(), QGuiApplication::screens().at(0)->name());
    EXPECT_EQ(snapshot.value("video").toMap().value("fps").toDouble(), 59.5);
    // No connection, so no round-trip estimate.
    EXPECT_FALSE(snapshot.contains("rtt"));
    EXPECT_FALSE(snapshot.contains("variance"));

    // Statistics older than 3.5 s are left out.
    {
        std::lock_guard<std::mutex> guard(session->statsMutex);
        // The snapshot reads the clock later than this line, so the age is 3500 ms or slightly
        // more. Even an age of exactly 3500 has to count as too old.
        session->lastVideoStatsTick = SDL_GetTicks() - 3500;
    }
    EXPECT_FALSE(menu->snapshot().contains("video"));
    {
        std::lock_guard<std::mutex> guard(session->statsMutex);
        // The 100 ms below the limit leave room for the time that passes before the snapshot reads
        // the clock.
        session->lastVideoStatsTick = SDL_GetTicks() - 3400;
    }
    EXPECT_TRUE(menu->snapshot().contains("video"));

    // Chroma and bit-depth variants share the name of their codec family, and a format of 0, with
    // no codec chosen, gives a dash.
    const struct {
        int format;
        const char* codec;
    } codecs[] = {{VFMT_H264, "H.264"}, {VFMT_H264_444, "H.264"},    {VFMT_HEVC_10BIT, "HEVC"},
                  {VFMT_AV1, "AV1"},    {VFMT_AV1_444_10BIT, "AV1"}, {0, "—"}};
    for (const auto& row : codecs) {
        session->activeVideoFormat = row.format;
        EXPECT_EQ(menu->snapshot().value("codec").toString(), QString::fromUtf8(row.codec)) << row.format;
    }
}

// Drops and round trip are JSON values rather than numbers, so that a test can pass null or a
// string for a missing measurement.
QJsonObject sample(double fps, const QJsonValue& drops, const QJsonValue& rtt) {
    return QJsonObject{{"fps", fps},           {"received_fps", fps}, {"network_frame_drop_percent", drops},
                       {"stream_rtt_ms", rtt}, {"decode_ms", 2.0},    {"queue_ms", 1.0},
                       {"video_mbps", 4.5},    {"width", 1280},       {"height", 720}};
}

TEST_F(StreamMenuTest, DiagnosticScore) {
    const QJsonValue null(QJsonValue::Null);
    // A score needs a completed run, at least five samples, a frame rate above zero and some
    // round-trip figure. The first three rows differ in drops alone: 0, 5 and 2.5 percent cost 0,
    // 15 and 7.5 points, which is three points a percent.
    const struct {
        const char* name;
        QList<QJsonObject> samples;
        int audioConcealed;
        bool completed;
        int score; // -1: none
    } rows[] = {
        {"perfect", QList<QJsonObject>(5, sample(60, 0, 20)), 0, true, 100},
        {"5 % drops", QList<QJsonObject>(5, sample(60, 5, 20)), 0, true, 85},
        // 35 + 22.5 + 20 + 15: the half goes up.
        {"2.5 % drops", QList<QJsonObject>(5, sample(60, 2.5, 20)), 0, true, 93},
        {"half the frames, slow, concealed", QList<QJsonObject>(6, sample(30, 0, 150)), 100, true, 55},
        {"4 samples", QList<QJsonObject>(4, sample(60, 0, 20)), 0, true, -1},
        {"not completed", QList<QJsonObject>(5, sample(60, 0, 20)), 0, false, -1},
        {"no round trip", QList<QJsonObject>(5, sample(60, 0, null)), 0, true, -1},
        {"no frames", QList<QJsonObject>(5, sample(0, 0, 20)), 0, true, -1},
        // Values that are not numbers are left out of the means.
        {"some round trips missing",
         {sample(60, 0, 20), sample(60, "x", null), sample(60, 0, 20), sample(60, null, "20"),
          sample(60, 0, 20)},
         0,
         true,
         100},
    };
    for (const auto& row : rows) {
        session->videoSamples = row.samples;
        session->diagnosticCompleted = row.completed;
        session->audioPackets = 100;
        session->audioConcealed = row.audioConcealed;
        session->audioSubmitted = 100;
        const QVariantMap report = session->diagnosticReport();
        // The default of -1 tells an absent score from a score of 0.
        EXPECT_EQ(report.value("score", -1).toInt(), row.score) << row.name;
        // The sample count includes samples whose values were left out of a mean.
        EXPECT_EQ(report.value("videoSamples").toInt(), row.samples.size()) << row.name;
        EXPECT_EQ(report.value("completed").toBool(), row.completed) << row.name;
    }

    // The means, the counters and the last sample's size.
    session->videoSamples = {sample(50, 1, 30), sample(60, 3, null), sample(70, 2, 40)};
    // Only the last sample gets the other size, so 960 cannot come from averaging, which would
    // give about 1173.
    session->videoSamples.last()["width"] = 960;
    session->videoSamples.last()["height"] = 540;
    session->audioPackets = 7;
    session->audioConcealed = 2;
    session->audioSubmitted = 5;
    const QVariantMap report = session->diagnosticReport();
    EXPECT_DOUBLE_EQ(report.value("fps").toDouble(), 60);
    EXPECT_DOUBLE_EQ(report.value("received_fps").toDouble(), 60);
    EXPECT_DOUBLE_EQ(report.value("network_frame_drop_percent").toDouble(), 2);
    // The null round trip is left out of the divisor as well: (30 + 40) / 2 = 35, not 70 / 3.
    EXPECT_DOUBLE_EQ(report.value("stream_rtt_ms").toDouble(), 35);
    EXPECT_DOUBLE_EQ(report.value("decode_ms").toDouble(), 2);
    EXPECT_DOUBLE_EQ(report.value("queue_ms").toDouble(), 1);
    EXPECT_DOUBLE_EQ(report.value("video_mbps").toDouble(), 4.5);
    EXPECT_EQ(report.value("width").toInt(), 960);
    EXPECT_EQ(report.value("height").toInt(), 540);
    EXPECT_EQ(report.value("targetFps").toInt(), 60);
    EXPECT_EQ(report.value("audioPackets").toInt(), 7);
    EXPECT_EQ(report.value("audioConcealed").toInt(), 2);
    EXPECT_EQ(report.value("audioSubmitted").toInt(), 5);
    // The run still counts as completed from the last table row, so it is the three samples, fewer
    // than five, that withhold the score.
    EXPECT_FALSE(report.contains("score"));

    session->videoSamples.clear();
    const QVariantMap empty = session->diagnosticReport();
    // Without samples the keys are absent rather than zero, so a reader can tell "not measured"
    // from a measured 0.
    EXPECT_FALSE(empty.contains("fps"));
    EXPECT_FALSE(empty.contains("width"));
}

} // namespace
