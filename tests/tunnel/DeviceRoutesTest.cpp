// Device routes of TarnetTunnel: the stateless path rules as tables, and what remember, query and forget
// leave in the default settings store, in tarnet.ini and in the facade's members and signals.
#include "DeviceRoutePaths.h"
#include "DpapiCredentialStore.h"
#include "TarnetTunnel.h"
#include "TunnelTestEnvironment.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

using namespace DeviceRoutePaths;

namespace {

// The address the fixture gives the tunnel to listen on. The same text is the key of the device's
// stored route under "deviceRoutes/", so one constant names both.
const QString ENDPOINT = QStringLiteral("127.1.0.2");

// The ports are QVariants, not ints, so that a test can also store a port as text, such as "10" or
// "not a number".
QVariantMap path(const QVariant& ip, const QVariant& tcp, const QVariant& udp) {
    return {{QStringLiteral("ip"), ip}, {QStringLiteral("tcp"), tcp}, {QStringLiteral("udp"), udp}};
}

// An invitation with an IPv4 relay path and an alt6 server path.
QVariantMap alt6Invitation() {
    // The relay path and the nested alt6 path differ in address and ports, so a test can tell
    // which of the two was used. The key equals the password the fixture sets and must never turn
    // up among the saved paths.
    QVariantMap invitation = path(QStringLiteral("198.51.100.7"), 7000, 7001);
    invitation.insert(QStringLiteral("key"), QStringLiteral("tunnel-key-123"));
    invitation.insert(QStringLiteral("probe"), 1);
    invitation.insert(QStringLiteral("route"), QStringLiteral("public-ipv4"));
    invitation.insert(QStringLiteral("alt6"), path(QStringLiteral("2001:db8::5"), 8000, 8001));
    return invitation;
}

// Reads the store directly, past the facade. QSettings objects of one process share their pending
// changes, so a route just written is seen here before it reaches the disk. An absent route gives
// an empty map.
QVariantMap storedRoute(const QString& endpoint) {
    return QSettings().value(QStringLiteral("deviceRoutes/") + endpoint).toMap();
}

// Starts each test with no stored route, no tarnet.ini and a tunnel configured for a LAN server
// with ENDPOINT as its listen address. Tests then change the server through configure() and
// compare the facade's answers with the store.
class DeviceRoutes : public ::testing::Test {
  protected:
    // The members are constructed before this runs, so the facade already exists when the routes
    // and the ini file are removed. The setters then put known values into it.
    void SetUp() override {
        QSettings().remove(QStringLiteral("deviceRoutes"));
        QFile::remove(TarnetTunnel::iniPath());
        configure(QStringLiteral("192.168.1.20"), 47000, 47001);
        tunnel.setPassword(QStringLiteral("tunnel-key-123"));
        tunnel.setListenAddress(ENDPOINT);
    }
    void TearDown() override { QSettings().remove(QStringLiteral("deviceRoutes")); }

    // Changes the server address and ports only; the password and the listen address stay as SetUp
    // left them. An empty server makes the tunnel count as not configured.
    void configure(const QString& server, int tcp, int udp) {
        tunnel.setServer(server);
        tunnel.setTcpPort(tcp);
        tunnel.setUdpPort(udp);
    }

    // Declared before the tunnel, so it is constructed first and destroyed last, and the facade
    // lives wholly within it.
    ScopedHome home;
    TarnetTunnel tunnel;
};

} // namespace

TEST(DeviceRoutePaths, NormalizeKeepsOnlyPathMembersByPresence) {
    QVariantMap source = alt6Invitation();
    // Only the presence of "probe" counts: the 2 put in here comes out as 1.
    source.insert(QStringLiteral("probe"), 2);
    source.insert(QStringLiteral("mode"), QStringLiteral("frp"));
    // An empty ip6 is still present, so it has to survive as an empty string.
    source.insert(QStringLiteral("ip6"), QString());
    // A port that does not parse becomes the int 0; the member is not dropped.
    source.insert(QStringLiteral("tcp"), QStringLiteral("not a number"));
    const SavedDevicePaths paths = normalizePaths(source);
    QVariantMap expected = path(QStringLiteral("198.51.100.7"), 0, 7001);
    expected.insert(QStringLiteral("probe"), 1);
    expected.insert(QStringLiteral("route"), QStringLiteral("public-ipv4"));
    expected.insert(QStringLiteral("ip6"), QString());
    expected.insert(QStringLiteral("alt6"), path(QStringLiteral("2001:db8::5"), 8000, 8001));
    EXPECT_EQ(paths, expected);
    // QVariant equality also accepts an equal number of another numeric type, so the map
    // comparison above would not notice a tcp that is no int.
    EXPECT_EQ(paths.value(QStringLiteral("tcp")).typeId(), QMetaType::Int);

    // An address with ports alone offers no choice of path, so nothing is saved. A "public-ipv4"
    // route adds no choice either, while "public-ipv6" does: ip, tcp, udp and route make the four
    // members.
    EXPECT_TRUE(normalizePaths(path(QStringLiteral("1.2.3.4"), 1, 2)).isEmpty());
    QVariantMap plain = path(QStringLiteral("1.2.3.4"), 1, 2);
    plain.insert(QStringLiteral("route"), QStringLiteral("public-ipv4"));
    EXPECT_TRUE(normalizePaths(plain).isEmpty());
    plain.insert(QStringLiteral("route"), QStringLiteral("public-ipv6"));
    EXPECT_EQ(normalizePaths(plain).size(), 4);
}

// Each row adds its extra members to one base path and states what each address family should then
// get. An empty map means that the family has no path.
TEST(DeviceRoutePaths, FamilyPaths) {
    struct Row {
        const char* name;
        QVariantMap extra;
        QVariantMap ipv4;
        QVariantMap ipv6;
    };
    const QVariantMap base = path(QStringLiteral("203.0.113.1"), 10, 11);
    const QVariantMap alt6 = path(QStringLiteral("2001:db8::9"), 20, 21);
    const std::vector<Row> rows = {
        {"public-ipv6 route", {{QStringLiteral("route"), QStringLiteral("public-ipv6")}}, {}, base},
        {"ip6 with the ports of ip",
         {{QStringLiteral("ip6"), QStringLiteral("2001:db8::1")}},
         base,
         path(QStringLiteral("2001:db8::1"), 10, 11)},
        {"probe only", {{QStringLiteral("probe"), 1}}, base, {}},
        {"alt6 with its own address and ports", {{QStringLiteral("alt6"), alt6}}, base, alt6},
        {"ip6 and alt6: the address of ip6, the ports of alt6",
         {{QStringLiteral("alt6"), alt6}, {QStringLiteral("ip6"), QStringLiteral("2001:db8::1")}},
         base,
         path(QStringLiteral("2001:db8::1"), 20, 21)},
    };
    for (const Row& row : rows) {
        QVariantMap source = base;
        // Inserting a map merges it into the source, so the base address and ports stay unless the
        // row replaces them.
        source.insert(row.extra);
        const SavedDevicePaths paths = normalizePaths(source);
        EXPECT_EQ(pathForFamily(paths, false), row.ipv4) << row.name;
        EXPECT_EQ(pathForFamily(paths, true), row.ipv6) << row.name;
    }
    EXPECT_TRUE(pathForFamily({}, false).isEmpty());
    EXPECT_TRUE(pathForFamily({}, true).isEmpty());
}

// Exact refers to the value, not to its type: the text "10" matches port 10, but a different
// letter case in the host name does not match.
TEST(DeviceRoutePaths, RouteMatchesIsExact) {
    const QVariantMap map = path(QStringLiteral("host.example"), QStringLiteral("10"), 11);
    EXPECT_TRUE(routeMatches(map, QStringLiteral("host.example"), 10, 11));
    EXPECT_FALSE(routeMatches(map, QStringLiteral("Host.example"), 10, 11));
    EXPECT_FALSE(routeMatches(map, QStringLiteral("host.example"), 10, 12));
    // Missing members would read as an empty string and 0, equal to the arguments here, so an
    // empty map needs a refusal of its own.
    EXPECT_FALSE(routeMatches({}, QString(), 0, 0));
}

// The server and both ports the tunnel is configured with decide whether the offered paths are
// kept. In the last row only the final digit of the address differs from the IPv4 path, and that
// is enough to drop them all.
TEST_F(DeviceRoutes, RememberKeepsPathsOnlyForAConnectionThroughThem) {
    struct Row {
        const char* name;
        QString server;
        int tcp;
        int udp;
        QVariantMap offered;
        bool keepsPaths;
    };
    const std::vector<Row> rows = {
        {"LAN connection, nothing offered", QStringLiteral("192.168.1.20"), 47000, 47001, {}, false},
        {"through the alt6 path", QStringLiteral("2001:db8::5"), 8000, 8001, alt6Invitation(), true},
        {"through the IPv4 path", QStringLiteral("198.51.100.7"), 7000, 7001, alt6Invitation(), true},
        {"through neither path", QStringLiteral("198.51.100.8"), 7000, 7001, alt6Invitation(), false},
    };
    for (const Row& row : rows) {
        // All rows remember the same uuid-A, and remembering a known device again can keep its
        // earlier paths, so a row must not see the route of the row before.
        QSettings().remove(QStringLiteral("deviceRoutes"));
        configure(row.server, row.tcp, row.udp);
        // The spy is made anew in each row, so its count starts at 0 and the expected 1 belongs to
        // this call alone.
        QSignalSpy routes(&tunnel, &TarnetTunnel::routesChanged);
        const unsigned int revision = tunnel.routesRevision();
        // An empty string means success; otherwise the result is an error text.
        EXPECT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A"), row.offered), QString()) << row.name;
        EXPECT_EQ(routes.count(), 1) << row.name;
        EXPECT_EQ(tunnel.routesRevision(), revision + 1) << row.name;

        const QVariantMap route = storedRoute(ENDPOINT);
        EXPECT_EQ(route.value(QStringLiteral("ip")), QVariant(row.server)) << row.name;
        EXPECT_EQ(route.value(QStringLiteral("tcp")), QVariant(row.tcp)) << row.name;
        EXPECT_EQ(route.value(QStringLiteral("id")), QVariant(QStringLiteral("uuid-A"))) << row.name;
        const QString secret = route.value(QStringLiteral("secret")).toString();
        // The stored secret is checked by its prefix and by turning it back into the password, not
        // against a fixed protected text.
        EXPECT_TRUE(secret.startsWith(QLatin1String(DpapiCredentialStore::STORED_PREFIX))) << row.name;
        QString plain;
        EXPECT_TRUE(DpapiCredentialStore::unprotect(secret, plain));
        EXPECT_EQ(plain, QStringLiteral("tunnel-key-123"));
        EXPECT_EQ(route.contains(QStringLiteral("paths")), row.keepsPaths) << row.name;
        // A route without paths gives an empty map here, so testing for one member covers both
        // outcomes.
        EXPECT_EQ(tunnel.savedPaths(ENDPOINT).contains(QStringLiteral("ip")), row.keepsPaths) << row.name;
        if (row.keepsPaths) {
            const QVariantMap paths = route.value(QStringLiteral("paths")).toMap();
            EXPECT_FALSE(paths.contains(QStringLiteral("key"))) << row.name;
            EXPECT_EQ(paths, normalizePaths(alt6Invitation())) << row.name;
        }
        EXPECT_TRUE(QFile::exists(TarnetTunnel::iniPath())) << row.name;
    }
}

// Calling rememberDevice without an invitation keeps the saved paths as long as the device id at
// the endpoint is the same. Under uuid-B the paths of uuid-A would lead to another device, so they
// go while the route itself is replaced.
TEST_F(DeviceRoutes, SecondRememberKeepsPathsForTheSameDeviceOnly) {
    configure(QStringLiteral("2001:db8::5"), 8000, 8001);
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A"), alt6Invitation()), QString());
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A")), QString());
    EXPECT_EQ(tunnel.savedPaths(ENDPOINT), normalizePaths(alt6Invitation()));
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-B")), QString());
    EXPECT_TRUE(tunnel.savedPaths(ENDPOINT).isEmpty());
    EXPECT_FALSE(storedRoute(ENDPOINT).contains(QStringLiteral("paths")));
    EXPECT_EQ(tunnel.expectedDevice(), QStringLiteral("uuid-B"));
}

TEST_F(DeviceRoutes, QueriesOfKnownAndUnknownDevices) {
    EXPECT_EQ(tunnel.expectedDevice(), QString());
    // Nothing is stored yet, so this answer comes from the tunnel's own configuration.
    EXPECT_TRUE(tunnel.hasDeviceRoute(ENDPOINT)); // the configured tunnel's endpoint
    EXPECT_FALSE(tunnel.hasDeviceRoute(QStringLiteral("127.1.0.3")));
    EXPECT_TRUE(tunnel.savedPaths(QStringLiteral("127.1.0.3")).isEmpty());

    QVariantMap invitation = path(QStringLiteral("192.168.1.20"), 47000, 47001);
    invitation.insert(QStringLiteral("key"), QStringLiteral("tunnel-key-123"));
    EXPECT_TRUE(tunnel.matchesInvitation(invitation));
    // Address and ports still match; one changed character in the key is enough for a refusal.
    invitation.insert(QStringLiteral("key"), QStringLiteral("tunnel-key-124"));
    EXPECT_FALSE(tunnel.matchesInvitation(invitation));

    configure(QString(), 47000, 47001);
    EXPECT_FALSE(tunnel.hasDeviceRoute(ENDPOINT));
    invitation.insert(QStringLiteral("key"), QStringLiteral("tunnel-key-123"));
    // The empty address now equals the empty server, and ports and key match as well. Without a
    // server the tunnel must still match no invitation.
    invitation.insert(QStringLiteral("ip"), QString());
    EXPECT_FALSE(tunnel.matchesInvitation(invitation));
}

TEST_F(DeviceRoutes, ForgetAnotherEndpointLeavesTheTunnelConfigured) {
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A")), QString());
    // Written straight to the store, because rememberDevice would save it under the tunnel's own
    // listen address.
    QSettings().setValue(QStringLiteral("deviceRoutes/127.1.0.3"), path(QStringLiteral("10.0.0.1"), 1, 2));
    QSignalSpy routes(&tunnel, &TarnetTunnel::routesChanged);
    QSignalSpy config(&tunnel, &TarnetTunnel::configChanged);
    tunnel.forgetDevice(QStringLiteral("127.1.0.3"));
    tunnel.forgetDevice(QStringLiteral("127.1.0.9")); // absent: still a change signal
    // One signal for each call, the one for the absent endpoint included.
    EXPECT_EQ(routes.count(), 2);
    EXPECT_EQ(config.count(), 0);
    EXPECT_FALSE(tunnel.hasDeviceRoute(QStringLiteral("127.1.0.3")));
    EXPECT_TRUE(tunnel.configured());
    EXPECT_TRUE(QFile::exists(TarnetTunnel::iniPath()));
    EXPECT_FALSE(storedRoute(ENDPOINT).isEmpty());
}

// Forgetting the endpoint the tunnel itself listens on removes more than the stored route: the ini
// file, the server, the ports and both passwords go too. The listen address stays, and state and
// config are each signalled once.
TEST_F(DeviceRoutes, ForgetTheConfiguredDeviceClearsTheTunnel) {
    tunnel.setSunshinePassword(QStringLiteral("sunshine"));
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A")), QString());
    ASSERT_TRUE(QFile::exists(TarnetTunnel::iniPath()));
    QSignalSpy state(&tunnel, &TarnetTunnel::stateChanged);
    QSignalSpy config(&tunnel, &TarnetTunnel::configChanged);
    tunnel.forgetDevice(ENDPOINT);
    EXPECT_FALSE(QFile::exists(TarnetTunnel::iniPath()));
    EXPECT_FALSE(tunnel.configured());
    EXPECT_EQ(tunnel.server(), QString());
    EXPECT_EQ(tunnel.password(), QString());
    EXPECT_EQ(tunnel.sunshinePassword(), QString());
    EXPECT_EQ(tunnel.tcpPort(), 0);
    EXPECT_EQ(tunnel.listenAddress(), ENDPOINT);
    EXPECT_EQ(tunnel.sunshineUser(), QStringLiteral("admin"));
    EXPECT_FALSE(tunnel.connecting());
    EXPECT_FALSE(TarnetTunnel::running());
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(config.count(), 1);
    // Both sources of a positive answer must be gone, the stored route and the configured tunnel.
    EXPECT_FALSE(tunnel.hasDeviceRoute(ENDPOINT));
}

// The settings store reads "/" and "\" in a key as group separators: such an endpoint, or an empty
// one, must not reach the group of every route.
TEST_F(DeviceRoutes, EndpointThatNamesNoRouteLeavesTheStoreAlone) {
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A")), QString());
    QSettings().setValue(QStringLiteral("deviceRoutes/127.1.0.3/x"), 1);
    tunnel.setListenAddress(QStringLiteral("127.0.0.1"));
    // An empty endpoint or "/" appended to "deviceRoutes/" would name the whole group, and
    // removing a group removes every key below it. The escaped backslash in the fourth entry is a
    // single character at run time.
    for (const QString& endpoint : {QString(), QStringLiteral("/"), QStringLiteral("127.1.0.3/x"),
                                    QStringLiteral("..\\127.1.0.2"), QStringLiteral("\\")}) {
        QSignalSpy routes(&tunnel, &TarnetTunnel::routesChanged);
        const unsigned int revision = tunnel.routesRevision();
        EXPECT_FALSE(tunnel.hasDeviceRoute(endpoint)) << endpoint.toStdString();
        EXPECT_TRUE(tunnel.savedPaths(endpoint).isEmpty()) << endpoint.toStdString();
        tunnel.forgetDevice(endpoint);
        // A refused endpoint still raises the revision and the signal by one, just as forgetting
        // an absent device does.
        EXPECT_EQ(routes.count(), 1) << endpoint.toStdString();
        EXPECT_EQ(tunnel.routesRevision(), revision + 1) << endpoint.toStdString();
        EXPECT_FALSE(storedRoute(ENDPOINT).isEmpty()) << endpoint.toStdString();
        EXPECT_TRUE(QSettings().contains(QStringLiteral("deviceRoutes/127.1.0.3/x")))
            << endpoint.toStdString();
    }
}

TEST_F(DeviceRoutes, RevisionWriteEmitsOnChangeOnly) {
    QSignalSpy routes(&tunnel, &TarnetTunnel::routesChanged);
    // Set through the Qt property system, which shows that the property is writable. The second
    // write of 5 changes nothing and must stay silent.
    tunnel.setProperty("routesRevision", 5u);
    tunnel.setProperty("routesRevision", 5u);
    EXPECT_EQ(tunnel.routesRevision(), 5u);
    EXPECT_EQ(routes.count(), 1);
}

namespace {

// One line per member of a route: path, type name and value, nested maps flattened.
void describe(const QVariantMap& map, const QString& prefix, QStringList& lines) {
    // QVariantMap iterates in key order, so equal maps give equal lines in the same order. A
    // nested member carries its path, as in "paths.alt6.tcp int 8000". The type name is part of
    // the line, so a port that came back as text would show up as a difference.
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString name = prefix + it.key();
        if (it.value().typeId() == QMetaType::QVariantMap) {
            describe(it.value().toMap(), name + QLatin1Char('.'), lines);
        } else {
            lines << name + QLatin1Char(' ') + QLatin1String(it.value().typeName()) + QLatin1Char(' ') +
                         it.value().toString();
        }
    }
}

} // namespace

// Run by the test below in a process of its own: prints the route stored in the settings file named by
// TW_ROUTE_FILE.
TEST(DeviceRouteReadBack, PrintRoute) {
    // The variable is set only by the parent test, so an ordinary run of the whole suite skips
    // this one.
    const QString file = qEnvironmentVariable("TW_ROUTE_FILE");
    if (file.isEmpty()) {
        GTEST_SKIP() << "run by DeviceRoutes.RouteReadsBackInAnotherProcess";
    }
    QStringList lines;
    describe(
        QSettings(file, QSettings::NativeFormat).value(QStringLiteral("deviceRoutes/") + ENDPOINT).toMap(),
        QString(), lines);
    // The two markers let the parent cut the route out of everything else the test runner prints.
    std::printf("ROUTE-BEGIN\n%s\nROUTE-END\n", qPrintable(lines.join(QLatin1Char('\n'))));
}

// A second process shares no settings cache with this one, so it shows what really reached the
// storage, types included. Both sides use describe(), and the texts must be identical.
TEST_F(DeviceRoutes, RouteReadsBackInAnotherProcess) {
    configure(QStringLiteral("2001:db8::5"), 8000, 8001);
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A"), alt6Invitation()), QString());
    QStringList expected;
    describe(storedRoute(ENDPOINT), QString(), expected);
    QSettings settings;
    // QSettings writes its changes out later on its own, so without this call the child could read
    // a store that lacks the route.
    settings.sync();

    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TW_ROUTE_FILE"), settings.fileName());
    reader.setProcessEnvironment(env);
    // Starts this same test program again, with the filter limiting it to the one test that
    // prints.
    reader.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=DeviceRouteReadBack.PrintRoute")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QString out = QString::fromUtf8(reader.readAllStandardOutput());
    const qsizetype begin = out.indexOf(QLatin1String("ROUTE-BEGIN\n"));
    const qsizetype end = out.indexOf(QLatin1String("\nROUTE-END"));
    ASSERT_TRUE(begin >= 0 && end > begin) << out.toStdString();
    // 12 is the length of "ROUTE-BEGIN" with its line end. The end marker was searched for with
    // the line end before it, so that one is left out as well.
    const QString printed = out.mid(begin + 12, end - begin - 12);
    EXPECT_EQ(printed, expected.join(QLatin1Char('\n')));
    EXPECT_TRUE(printed.contains(QLatin1String("alt6.tcp int 8000"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QLatin1String("paths.probe int 1"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QLatin1String("tcp int 8000"))) << printed.toStdString();
}

TEST_F(DeviceRoutes, InvitationEndpoints) {
    const QVariantMap configuredServer = path(QStringLiteral("192.168.1.20"), 47000, 47001);
    const QVariantMap newServer = path(QStringLiteral("203.0.113.9"), 7000, 7001);
    tunnel.setListenAddress(QStringLiteral("127.1.0.9"));
    EXPECT_EQ(tunnel.endpointForInvitation(configuredServer), QStringLiteral("127.1.0.9"));
    EXPECT_EQ(tunnel.endpointForInvitation(newServer), QStringLiteral("127.1.0.2"));
    tunnel.setListenAddress(QStringLiteral("127.1.0.2"));
    EXPECT_EQ(tunnel.endpointForInvitation(newServer), QStringLiteral("127.1.0.3"));

    // A saved device is found by its route or by one of its paths, before the configured server.
    QVariantMap route = path(QStringLiteral("198.51.100.7"), 1, 2);
    // The route has ports 1 and 2 while its saved IPv4 path has 7000 and 7001. The two lookups
    // below can therefore each succeed in one way only: the first through the alt6 path, the
    // second through the route itself.
    route.insert(QStringLiteral("paths"), normalizePaths(alt6Invitation()));
    QSettings().setValue(QStringLiteral("deviceRoutes/127.1.1.4"), route);
    EXPECT_EQ(tunnel.endpointForInvitation(path(QStringLiteral("2001:db8::5"), 8000, 8001)),
              QStringLiteral("127.1.1.4"));
    EXPECT_EQ(tunnel.endpointForInvitation(path(QStringLiteral("198.51.100.7"), 1, 2)),
              QStringLiteral("127.1.1.4"));
    QSettings().setValue(QStringLiteral("deviceRoutes/127.1.0.3"), configuredServer);
    EXPECT_EQ(tunnel.endpointForInvitation(configuredServer), QStringLiteral("127.1.0.3"));
    EXPECT_EQ(tunnel.endpointForInvitation(newServer), QStringLiteral("127.1.0.4"));
}

TEST_F(DeviceRoutes, ConnectDeviceRefusesRoutesItCannotUse) {
    const QString unreadable = QStringLiteral("无法读取此设备的连接口令，请重新导入邀请。");
    QVariantMap plain = path(QStringLiteral("10.0.0.1"), 1, 2);
    // A secret without the stored form's prefix is not accepted as a password; the route counts as
    // unreadable.
    plain.insert(QStringLiteral("secret"), QStringLiteral("plain-secret"));
    QSettings().setValue(QStringLiteral("deviceRoutes/127.1.0.5"), plain);
    QSignalSpy state(&tunnel, &TarnetTunnel::stateChanged);
    EXPECT_EQ(tunnel.connectDevice(QStringLiteral("127.1.0.5")), unreadable);
    // No route exists here at all, and the answer is the same text as for an unreadable secret.
    EXPECT_EQ(tunnel.connectDevice(QStringLiteral("127.1.0.6"), 4), unreadable);

    configure(QStringLiteral("198.51.100.7"), 7000, 7001);
    ASSERT_EQ(tunnel.rememberDevice(QStringLiteral("uuid-A"), alt6Invitation()), QString());
    // Copies a remembered route so that its secret can be read, which gets the call past the first
    // refusal and on to the choice of a path.
    QVariantMap noIpv4 = storedRoute(ENDPOINT);
    // With the route "public-ipv6" the address counts as the IPv6 path, so the family 4 asked for
    // below has none.
    noIpv4.insert(QStringLiteral("paths"),
                  QVariantMap{{QStringLiteral("ip"), QStringLiteral("198.51.100.7")},
                              {QStringLiteral("route"), QStringLiteral("public-ipv6")}});
    QSettings().setValue(QStringLiteral("deviceRoutes/127.1.0.7"), noIpv4);
    EXPECT_EQ(tunnel.connectDevice(QStringLiteral("127.1.0.7"), 4),
              QStringLiteral("这条线路已失效，请重新导入邀请。"));
    // The spy has counted since before the first refusal, so neither the refusals nor the
    // configure and rememberDevice calls between them may signal a state change.
    EXPECT_EQ(state.count(), 0);
    EXPECT_FALSE(TarnetTunnel::running());
}

// Every endpoint from 127.1.0.2 up is taken (by a route or the listen address): an invitation for a new
// server gets no endpoint and starts nothing.
TEST_F(DeviceRoutes, InvitationWithoutAFreeEndpointIsRefused) {
    QByteArray store = "[deviceRoutes]\n";
    for (int i = 2; i <= 65534; ++i) {
        const QString endpoint = QStringLiteral("127.1.%1.%2").arg(i / 256).arg(i % 256);
        // ENDPOINT gets no entry, because the tunnel's listen address already occupies it. The
        // other values are plain text rather than routes; the key alone makes an address taken.
        if (endpoint != ENDPOINT) {
            store += endpoint.toLatin1() + "=taken\n";
        }
    }
    const QString storePath = QSettings().fileName();
    // The settings folder may not exist yet, and writing the file directly does not go through
    // QSettings, which would create it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storePath).path()));
    ASSERT_TRUE(writeFileBytes(storePath, store));
    const QVariantMap invitation = path(QStringLiteral("203.0.113.9"), 7000, 7001);
    // An empty string stands for no free endpoint, and connectInvitation below turns that case
    // into its error text.
    EXPECT_EQ(tunnel.endpointForInvitation(invitation), QString());
    QSignalSpy state(&tunnel, &TarnetTunnel::stateChanged);
    EXPECT_EQ(tunnel.connectInvitation(invitation),
              QStringLiteral("设备连接配置已满。请移除不再使用的设备。"));
    EXPECT_EQ(state.count(), 0);
    EXPECT_FALSE(TarnetTunnel::running());
}
