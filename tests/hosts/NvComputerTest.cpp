/*
 * Checks the host record through its whole life: built from a server answer, judged by the version
 * check, saved and loaded, merged with a fresher copy, and used to build an HTTP client. Most
 * tests run a table of small cases or start from one fully filled record and change a single
 * thing. Version tests share the application's default settings, where a scope object sets the
 * latest supported version and removes it again.
 */
#include "NvComputer.h"
#include "CompatFetcher.h"
#include "HostApiTestSupport.h"
#include "NvHTTP.h"
#include "QtLogCapture.h"

#include <gtest/gtest.h>
#include <QReadLocker>
#include <QSettings>
#include <QTemporaryDir>
#include <QWriteLocker>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// The client's address becomes the record's active address, which the versions row below checks.
const NvHostAddress CLIENT_ADDRESS(QStringLiteral("192.0.2.5"), 47989);

// Wraps the elements under test in a root with status 200, so each row shows just what matters to
// it.
QString serverInfo(const QString& body) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><root status_code=\"200\">") + body +
           QStringLiteral("</root>");
}

// Builds a record without a running server: the answer is passed in as text, and the client
// supplies its address and pinned certificate.
NvComputer fromServerInfo(const QString& body, const QSslCertificate& pin = QSslCertificate()) {
    NvHTTP client(CLIENT_ADDRESS, 0, pin, true);
    return NvComputer(client, serverInfo(body));
}

// Sets the stored version for one scope. The destructor removes the key and does not restore an
// earlier value, so two of these must not overlap: the one that ends first would clear the key for
// the other.
class StoredLatestVersion {
  public:
    explicit StoredLatestVersion(const QString& version) {
        QSettings().setValue(QStringLiteral("latestsupportedversion-v1"), version);
    }
    ~StoredLatestVersion() { QSettings().remove(QStringLiteral("latestsupportedversion-v1")); }
};

NvApp app(int id, const QString& name, bool hidden = false) {
    NvApp result;
    result.id = id;
    result.name = name;
    result.hidden = hidden;
    return result;
}

// A record with every saved field set.
NvComputer savedRecord() {
    NvComputer host;
    host.name = QStringLiteral("Den PC");
    host.hasCustomName = true;
    host.uuid = QStringLiteral("6B1F1A46-3D7C-4E1B-9A51-0D9B9E1C2F10");
    host.macAddress = QByteArray::fromHex("aabbccddeeff");
    host.localAddress = NvHostAddress(QStringLiteral("192.168.1.20"), 47989);
    // The port differs from the other addresses on purpose of the reload check: externalPort is
    // not set here, yet reads back as 48000.
    host.remoteAddress = NvHostAddress(QStringLiteral("198.51.100.7"), 48000);
    host.ipv6Address = NvHostAddress(QStringLiteral("2001:db8::20"), 47989);
    host.manualAddress = NvHostAddress(QStringLiteral("den.example"), 47989);
    host.serverCert = twtest::qtCertificate(twtest::hostApiCertificates().host);
    host.isNvidiaServerSoftware = true;
    // One visible and one hidden app, so that both saving and merging have a hidden flag to keep
    // or lose.
    host.appList = {app(1, QStringLiteral("Desktop")), app(2, QStringLiteral("Steam"), true)};
    return host;
}

} // namespace

TEST(NvComputerServerInfoTest, AnswersGiveFields) {
    struct Case {
        const char* what;
        QString body;
        // Receives the record built from body and checks just the fields the row is about.
        std::function<void(const NvComputer&)> check;
    };
    const Case cases[] = {
        {"no hostname", QString(), [](const NvComputer& h) { EXPECT_EQ(h.name, QStringLiteral("UNKNOWN")); }},
        {"hostname", QStringLiteral("<hostname>Den</hostname>"),
         [](const NvComputer& h) { EXPECT_EQ(h.name, QStringLiteral("Den")); }},
        {"loopback LocalIP", QStringLiteral("<LocalIP>127.0.0.1</LocalIP>"),
         [](const NvComputer& h) { EXPECT_EQ(h.localAddress, NvHostAddress()); }},
        {"LocalIP", QStringLiteral("<LocalIP>192.168.1.20</LocalIP>"),
         [](const NvComputer& h) {
             // The answer gives an address without a port; the record adds 47989.
             EXPECT_EQ(h.localAddress, NvHostAddress(QStringLiteral("192.168.1.20"), 47989));
         }},
        {"HttpsPort 0", QStringLiteral("<HttpsPort>0</HttpsPort>"),
         [](const NvComputer& h) { EXPECT_EQ(h.activeHttpsPort, 47984); }},
        {"no HttpsPort", QString(), [](const NvComputer& h) { EXPECT_EQ(h.activeHttpsPort, 47984); }},
        {"HttpsPort", QStringLiteral("<HttpsPort>48100</HttpsPort>"),
         [](const NvComputer& h) { EXPECT_EQ(h.activeHttpsPort, 48100); }},
        {"no ExternalPort", QStringLiteral("<ExternalIP>198.51.100.7</ExternalIP>"),
         [](const NvComputer& h) {
             // Without an ExternalPort, the fallback serves both the field itself and the port of
             // the remote address.
             EXPECT_EQ(h.externalPort, 47989);
             EXPECT_EQ(h.remoteAddress, NvHostAddress(QStringLiteral("198.51.100.7"), 47989));
         }},
        {"ExternalPort",
         QStringLiteral("<ExternalIP>198.51.100.7</ExternalIP><ExternalPort>48000</ExternalPort>"),
         [](const NvComputer& h) {
             // The two elements are joined into one address, so ExternalPort must be known before
             // the remote address is built.
             EXPECT_EQ(h.remoteAddress, NvHostAddress(QStringLiteral("198.51.100.7"), 48000));
         }},
        {"no ExternalIP", QString(),
         [](const NvComputer& h) { EXPECT_EQ(h.remoteAddress, NvHostAddress()); }},
        {"no PairStatus", QString(),
         [](const NvComputer& h) { EXPECT_EQ(h.pairState, NvComputer::PS_UNPAIRED); }},
        {"PairStatus 1", QStringLiteral("<PairStatus>1</PairStatus>"),
         [](const NvComputer& h) { EXPECT_EQ(h.pairState, NvComputer::PS_PAIRED); }},
        {"PairStatus 01", QStringLiteral("<PairStatus>01</PairStatus>"),
         [](const NvComputer& h) { EXPECT_EQ(h.pairState, NvComputer::PS_UNPAIRED); }},
        {"zero MAC", QStringLiteral("<mac>00:00:00:00:00:00</mac>"),
         [](const NvComputer& h) { EXPECT_TRUE(h.macAddress.isEmpty()); }},
        {"MAC", QStringLiteral("<mac>AA:BB:CC:DD:EE:FF</mac>"),
         [](const NvComputer& h) { EXPECT_EQ(h.macAddress, QByteArray::fromHex("aabbccddeeff")); }},
        {"display modes",
         QStringLiteral("<SupportedDisplayMode>"
                        "<DisplayMode><Width>3840</Width><Height>2160</Height><RefreshRate>60</RefreshRate></"
                        "DisplayMode>"
                        "<DisplayMode><Width>1920</Width><Height>1080</Height><RefreshRate>120</"
                        "RefreshRate></DisplayMode>"
                        "<DisplayMode><Width>1920</Width><Height>1080</Height><RefreshRate>60</RefreshRate></"
                        "DisplayMode>"
                        "</SupportedDisplayMode>"),
         [](const NvComputer& h) {
             // Modes are sorted by width times height times refresh rate: 124,416,000, then
             // 248,832,000, then 497,664,000. The host sent them in another order.
             const QList<NvDisplayMode> expected = {{1920, 1080, 60}, {1920, 1080, 120}, {3840, 2160, 60}};
             EXPECT_EQ(h.displayModes, expected);
         }},
        // Products beyond 64 bits and below zero still sort by their true value.
        {"display modes of a lying host",
         QStringLiteral("<SupportedDisplayMode>"
                        "<DisplayMode><Width>2147483647</Width><Height>2147483647</Height>"
                        "<RefreshRate>2147483647</RefreshRate></DisplayMode>"
                        "<DisplayMode><Width>-2147483648</Width><Height>5</Height><RefreshRate>2147483647</"
                        "RefreshRate></DisplayMode>"
                        "<DisplayMode><Width>1920</Width><Height>1080</Height><RefreshRate>60</RefreshRate></"
                        "DisplayMode>"
                        "</SupportedDisplayMode>"),
         [](const NvComputer& h) {
             // The products are about -2.3e19, 124,416,000 and 9.9e27. The first and last do not
             // fit in 64 bits, and a wrapped product could change the order. The smallest int is
             // written as a subtraction because 2147483648 does not fit an int.
             const QList<NvDisplayMode> expected = {{-2147483647 - 1, 5, 2147483647},
                                                    {1920, 1080, 60},
                                                    {2147483647, 2147483647, 2147483647}};
             EXPECT_EQ(h.displayModes, expected);
         }},
        {"busy", QStringLiteral("<state>SUNSHINE_SERVER_BUSY</state><currentgame>881448767</currentgame>"),
         [](const NvComputer& h) {
             // The game id counts because the state ends in SERVER_BUSY; compare the next row,
             // where the host is available.
             EXPECT_EQ(h.currentGameId, 881448767);
             EXPECT_FALSE(h.isNvidiaServerSoftware);
         }},
        {"MJOLNIR",
         QStringLiteral("<state>MJOLNIR_STATE_SERVER_AVAILABLE</state><currentgame>5</currentgame>"),
         [](const NvComputer& h) {
             EXPECT_TRUE(h.isNvidiaServerSoftware);
             // The answer names game 5, but a host that is not busy runs nothing, so the id is
             // dropped.
             EXPECT_EQ(h.currentGameId, 0);
         }},
        {"empty codec modes", QStringLiteral("<ServerCodecModeSupport></ServerCodecModeSupport>"),
         [](const NvComputer& h) { EXPECT_EQ(h.serverCodecModeSupport, 1); }},
        {"codec modes", QStringLiteral("<ServerCodecModeSupport>3843</ServerCodecModeSupport>"),
         [](const NvComputer& h) { EXPECT_EQ(h.serverCodecModeSupport, 3843); }},
        {"versions",
         QStringLiteral("<appversion>7.1.431.-1</appversion><GfeVersion>3.23.0.74</GfeVersion>"
                        "<gputype>GeForce</gputype><uniqueid>ABC</uniqueid><MaxLumaPixelsHEVC>1869449984</"
                        "MaxLumaPixelsHEVC>"),
         [](const NvComputer& h) {
             // The version is kept as text, with its negative last part unchanged.
             EXPECT_EQ(h.appVersion, QStringLiteral("7.1.431.-1"));
             EXPECT_EQ(h.gfeVersion, QStringLiteral("3.23.0.74"));
             EXPECT_EQ(h.gpuModel, QStringLiteral("GeForce"));
             EXPECT_EQ(h.uuid, QStringLiteral("ABC"));
             EXPECT_EQ(h.maxLumaPixelsHEVC, 1869449984);
             // Having an answer at all makes the host online, and the address that was asked
             // becomes the active one.
             EXPECT_EQ(h.state, NvComputer::HS_ONLINE);
             EXPECT_EQ(h.activeAddress, CLIENT_ADDRESS);
             EXPECT_TRUE(h.isSupportedServerVersion);
         }},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows fail at the same few lines.
        SCOPED_TRACE(c.what);
        c.check(fromServerInfo(c.body));
    }
}

TEST(NvComputerServerInfoTest, TakesClientPinAndStoredCompatibility) {
    const QSslCertificate pin = twtest::qtCertificate(twtest::hostApiCertificates().host);
    // The certificate comes from the client and not from the answer, which is empty here.
    EXPECT_EQ(fromServerInfo(QString(), pin).serverCert, pin);

    StoredLatestVersion latest(QStringLiteral("3.23"));
    EXPECT_TRUE(fromServerInfo(QStringLiteral("<GfeVersion>3.23.0.0</GfeVersion>")).isSupportedServerVersion);
    EXPECT_FALSE(
        fromServerInfo(QStringLiteral("<GfeVersion>3.24.0.0</GfeVersion>")).isSupportedServerVersion);
}

// Shows the comparison part by part as numbers: 3.22 is below 3.23, and 4.0 is above it although
// its second part is smaller. A version that cannot be read counts as supported, with a warning.
TEST(CompatFetcherTest, ComparesWithStoredVersion) {
    struct Case {
        const char* version;
        bool supported;
        // Null means that nothing about a GFE version may be logged, which also holds for the
        // empty version.
        const char* warning;
    };
    const Case cases[] = {
        {"3.22.1.0", true, nullptr},
        {"3.23.0.0", true, nullptr},
        {"3.23", true, nullptr},
        {"3.24.0.0", false, "is not supported by this version of Tidewatch"},
        {"4.0", false, "is not supported by this version of Tidewatch"},
        {"3", true, "Failed to parse GFE version:"},
        {"3.-1.0.0", true, "Failed to parse GFE version:"},
        {"3.x.0.0", true, "Failed to parse GFE version:"},
        {"", true, nullptr},
    };
    StoredLatestVersion latest(QStringLiteral("3.23"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Without this, a warning left by an earlier row could satisfy this row or break a silent
        // one.
        twtest::QtLogCapture::clear();
        EXPECT_EQ(CompatFetcher::isGfeVersionSupported(QLatin1String(c.version)), c.supported);
        if (c.warning) {
            EXPECT_TRUE(twtest::QtLogCapture::contains(QLatin1String(c.warning)));
        } else {
            EXPECT_FALSE(twtest::QtLogCapture::contains(QStringLiteral("GFE version")));
        }
    }
}

TEST(CompatFetcherTest, UnreadableOrEmptyStoredVersionIsSupported) {
    // No version is stored at this point, so there is no limit to compare with and even 99 passes.
    EXPECT_TRUE(CompatFetcher::isGfeVersionSupported(QStringLiteral("99.0.0.0")));
    {
        // A stored version with a single part cannot be compared. It sets no limit, but the log
        // says so.
        StoredLatestVersion latest(QStringLiteral("3"));
        twtest::QtLogCapture::clear();
        EXPECT_TRUE(CompatFetcher::isGfeVersionSupported(QStringLiteral("99.0.0.0")));
        EXPECT_TRUE(
            twtest::QtLogCapture::contains(QStringLiteral("Failed to parse latest supported version:")));
    }
    // Created after the inner scope has ended, as its destructor would otherwise remove this value
    // too.
    StoredLatestVersion latest(QStringLiteral("3.x"));
    EXPECT_TRUE(CompatFetcher::isGfeVersionSupported(QStringLiteral("3.24.0.0")));
}

// Gives each test its own host list on disk; dir comes first because the settings path is built
// from it.
class NvComputerSettingsTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("hosts.ini")), QSettings::IniFormat};

    // Saves the record as entry 0 and loads it through a second QSettings object. Keys from an
    // earlier call are not cleared, so a test that calls this twice removes the hosts group in
    // between.
    NvComputer writeAndRead(const NvComputer& host, bool withApps) {
        settings.beginWriteArray(QStringLiteral("hosts"));
        settings.setArrayIndex(0);
        host.serialize(settings, withApps);
        settings.endArray();
        settings.sync();
        QSettings reread(settings.fileName(), QSettings::IniFormat);
        reread.beginReadArray(QStringLiteral("hosts"));
        reread.setArrayIndex(0);
        NvComputer result(reread);
        reread.endArray();
        return result;
    }
};

TEST_F(NvComputerSettingsTest, EntryWithoutPortsReadsDefaults) {
    settings.beginWriteArray(QStringLiteral("hosts"));
    settings.setArrayIndex(0);
    // Just two addresses and no port keys, as the entry's whole content.
    settings.setValue(QStringLiteral("localaddress"), QStringLiteral("192.168.1.20"));
    settings.setValue(QStringLiteral("remoteaddress"), QStringLiteral("198.51.100.7"));
    settings.endArray();
    settings.beginReadArray(QStringLiteral("hosts"));
    settings.setArrayIndex(0);
    const NvComputer host(settings);
    settings.endArray();

    for (const NvHostAddress* address :
         {&host.localAddress, &host.remoteAddress, &host.ipv6Address, &host.manualAddress}) {
        // This includes the two addresses that are missing altogether: their text is empty, but
        // their port is the default.
        EXPECT_EQ(address->port(), 47989);
    }
    // Unlike a record built from an answer, which falls back to 47984, a loaded one leaves the
    // HTTPS port at 0.
    EXPECT_EQ(host.activeHttpsPort, 0);
    EXPECT_EQ(host.externalPort, 47989);
    // Online and pair state are not taken from the settings, so a loaded host starts as unknown in
    // both.
    EXPECT_EQ(host.state, NvComputer::HS_UNKNOWN);
    EXPECT_EQ(host.pairState, NvComputer::PS_UNKNOWN);
    EXPECT_TRUE(host.isSupportedServerVersion);
    EXPECT_TRUE(host.serverCert.isNull());
}

TEST_F(NvComputerSettingsTest, SavedRecordReadsBackEqual) {
    const NvComputer host = savedRecord();
    const NvComputer withApps = writeAndRead(host, true);
    EXPECT_TRUE(withApps.isEqualSerialized(host));
    // The saved record never set externalPort; on loading it follows the port of the remote
    // address.
    EXPECT_EQ(withApps.externalPort, 48000);

    // Otherwise the apps written by the first call would still be in the file, and the check for
    // an empty list would fail.
    settings.remove(QStringLiteral("hosts"));
    NvComputer withoutApps = writeAndRead(host, false);
    EXPECT_TRUE(withoutApps.appList.isEmpty());
    // The comparison includes the app list, so it is put back to show that everything else
    // survived.
    withoutApps.appList = host.appList;
    EXPECT_TRUE(withoutApps.isEqualSerialized(host));

    NvComputer unpinned = host;
    unpinned.serverCert = QSslCertificate();
    // Clears the certificate stored by the calls above, so that a null result comes from this
    // write.
    settings.remove(QStringLiteral("hosts"));
    EXPECT_TRUE(writeAndRead(unpinned, true).serverCert.isNull());
}

TEST(NvComputerEqualityTest, EachSavedFieldCounts) {
    const NvComputer base = savedRecord();
    // Each entry changes one saved field. The last two change flags inside an app, so the list is
    // compared app by app and not just by length.
    const std::function<void(NvComputer&)> changes[] = {
        [](NvComputer& h) { h.name += QLatin1Char('x'); },
        [](NvComputer& h) { h.hasCustomName = false; },
        [](NvComputer& h) { h.uuid.clear(); },
        [](NvComputer& h) { h.macAddress[0] = 0; },
        [](NvComputer& h) { h.localAddress.setPort(1); },
        [](NvComputer& h) { h.remoteAddress.setAddress(QStringLiteral("198.51.100.8")); },
        [](NvComputer& h) { h.ipv6Address.setPort(1); },
        [](NvComputer& h) { h.manualAddress.setAddress(QString()); },
        [](NvComputer& h) { h.serverCert = QSslCertificate(); },
        [](NvComputer& h) { h.isNvidiaServerSoftware = false; },
        [](NvComputer& h) { h.appList[1].hidden = false; },
        [](NvComputer& h) { h.appList[0].directLaunch = true; },
    };
    int index = 0;
    for (const auto& change : changes) {
        // A failure shows the position counted from 0: 3 is the MAC address, for example.
        SCOPED_TRACE(index++);
        NvComputer changed = base;
        // The untouched copy must be equal first; only then does the inequality below prove that
        // the change was noticed.
        ASSERT_TRUE(changed.isEqualSerialized(base));
        change(changed);
        EXPECT_FALSE(changed.isEqualSerialized(base));
    }
    // State and HTTPS port belong to the running session and do not count, so a host that comes
    // online still equals its saved form.
    NvComputer unsaved = base;
    unsaved.state = NvComputer::HS_ONLINE;
    unsaved.activeHttpsPort = 47984;
    EXPECT_TRUE(unsaved.isEqualSerialized(base));
}

// Merges a fresh record into a stored one and checks both the result and the returned flag. In
// most rows an empty fresh value leaves the stored one alone and reports no change; the active
// address is the exception.
TEST(NvComputerMergeTest, MergeTable) {
    struct Case {
        const char* what;
        // Gets both records before the merge, since some rows need a special stored value as well
        // as a fresh one.
        std::function<void(NvComputer& stored, NvComputer& fresh)> prepare;
        bool changed;
        std::function<void(const NvComputer&)> check;
    };
    const QSslCertificate pin = twtest::qtCertificate(twtest::hostApiCertificates().host);
    const Case cases[] = {
        {"identical", [](NvComputer&, NvComputer&) {}, false, [](const NvComputer&) {}},
        {"custom name kept",
         [](NvComputer& s, NvComputer& f) {
             s.hasCustomName = true;
             f.name = QStringLiteral("HOSTNAME");
         },
         false, [](const NvComputer& r) { EXPECT_EQ(r.name, QStringLiteral("Den PC")); }},
        {"host name taken", [](NvComputer&, NvComputer& f) { f.name = QStringLiteral("HOSTNAME"); }, true,
         [](const NvComputer& r) { EXPECT_EQ(r.name, QStringLiteral("HOSTNAME")); }},
        {"empty local address", [](NvComputer&, NvComputer& f) { f.localAddress = NvHostAddress(); }, false,
         [](const NvComputer& r) { EXPECT_EQ(r.localAddress.address(), QStringLiteral("192.168.1.20")); }},
        {"local port", [](NvComputer&, NvComputer& f) { f.localAddress.setPort(48000); }, true,
         [](const NvComputer& r) { EXPECT_EQ(r.localAddress.port(), 48000); }},
        {"empty MAC", [](NvComputer&, NvComputer& f) { f.macAddress.clear(); }, false,
         [](const NvComputer& r) { EXPECT_EQ(r.macAddress.size(), 6); }},
        {"null certificate", [](NvComputer&, NvComputer& f) { f.serverCert = QSslCertificate(); }, false,
         [pin](const NvComputer& r) { EXPECT_EQ(r.serverCert, pin); }},
        {"empty active address",
         [](NvComputer& s, NvComputer& f) {
             // An empty active address does replace the stored one and counts as a change, unlike
             // an empty local address.
             s.activeAddress = NvHostAddress(QStringLiteral("192.168.1.20"), 47989);
             f.activeAddress = NvHostAddress();
         },
         true, [](const NvComputer& r) { EXPECT_TRUE(r.activeAddress.isEmpty()); }},
        {"empty display modes",
         [](NvComputer& s, NvComputer& f) {
             // Set on the stored side alone, so the row can tell a kept list from one that was
             // never there.
             s.displayModes = {{1920, 1080, 60}};
             f.displayModes.clear();
         },
         false, [](const NvComputer& r) { EXPECT_EQ(r.displayModes.size(), 1); }},
        {"new display modes",
         [](NvComputer&, NvComputer& f) {
             f.displayModes = {{1920, 1080, 60}};
         },
         true, [](const NvComputer& r) { EXPECT_EQ(r.displayModes.size(), 1); }},
        {"pair state", [](NvComputer&, NvComputer& f) { f.pairState = NvComputer::PS_UNPAIRED; }, true,
         [](const NvComputer& r) { EXPECT_EQ(r.pairState, NvComputer::PS_UNPAIRED); }},
        {"refreshed apps",
         [](NvComputer&, NvComputer& f) {
             // Sent out of order, with Steam not hidden and one new app, so a single row covers
             // replacing, sorting and keeping the hidden flag.
             f.appList = {app(3, QStringLiteral("zelda")), app(2, QStringLiteral("Steam")),
                          app(1, QStringLiteral("desktop"))};
         },
         true,
         [](const NvComputer& r) {
             // Must hold before the list is indexed below.
             ASSERT_EQ(r.appList.size(), 3);
             EXPECT_EQ(r.appList[0].name, QStringLiteral("desktop"));
             EXPECT_EQ(r.appList[1].name, QStringLiteral("Steam"));
             // The fresh list says Steam is visible, but hiding is the stored record's own choice
             // and survives the merge.
             EXPECT_TRUE(r.appList[1].hidden);
             EXPECT_EQ(r.appList[2].name, QStringLiteral("zelda"));
         }},
        {"empty app list", [](NvComputer&, NvComputer& f) { f.appList.clear(); }, false,
         [](const NvComputer& r) { EXPECT_EQ(r.appList.size(), 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NvComputer stored = savedRecord();
        // The saved record has a custom name, which would block the row that takes the host's
        // name; the custom name row sets the flag again.
        stored.hasCustomName = false;
        // Copied before prepare runs, so the two records differ just in what the row changes.
        NvComputer fresh = stored;
        c.prepare(stored, fresh);
        EXPECT_EQ(stored.update(fresh), c.changed);
        c.check(stored);
    }
}

// The hidden flag takes part in the comparison, yet the stored flag wins, so an update can report
// a change and leave the same list.
TEST(NvComputerAppListTest, HiddenListDiffersFromHostsAndSortsByLowerCase) {
    NvComputer host;
    host.appList = {app(1, QStringLiteral("Desktop"), true)};
    // The stored app is hidden and the incoming one is not. The lists differ, so the result is
    // true, and the flag is then carried over.
    EXPECT_TRUE(host.updateAppList({app(1, QStringLiteral("Desktop"))}));
    EXPECT_TRUE(host.appList[0].hidden);
    // Passing the stored list itself gives no difference, hidden flag included.
    EXPECT_FALSE(host.updateAppList(host.appList));

    // In lower case the underscore, code 95, comes before a, code 97; compared in upper case it
    // would come after the letters.
    host.appList = {app(1, QStringLiteral("b")), app(2, QStringLiteral("B")), app(3, QStringLiteral("a")),
                    app(4, QStringLiteral("_"))};
    host.sortAppList();
    QList<int> ids;
    for (const NvApp& entry : host.appList) {
        ids.append(entry.id);
    }
    // Apps 1 and 2 are b and B, equal in lower case, and keep the order they had.
    EXPECT_EQ(ids, (QList<int>{4, 3, 1, 2}));
}

// Addresses are listed as active, local, remote, IPv6, manual, without empty ones or repeats.
TEST(NvComputerAddressTest, UniqueAddresses) {
    NvComputer host;
    host.activeAddress = NvHostAddress(QStringLiteral("192.168.1.20"), 47989);
    host.localAddress = NvHostAddress(QStringLiteral("192.168.1.20"), 47989);
    host.remoteAddress = NvHostAddress(QStringLiteral("192.168.1.20"), 48000);
    host.ipv6Address = NvHostAddress(QString(), 47989);
    host.manualAddress = NvHostAddress(QStringLiteral("den.example"), 47989);
    // The local address repeats the active one and drops out. The remote one has the same text but
    // port 48000, so it stays. The IPv6 one is empty in spite of its port.
    EXPECT_EQ(host.uniqueAddresses(),
              (QList<NvHostAddress>{host.activeAddress, host.remoteAddress, host.manualAddress}));

    host.manualAddress = NvHostAddress(QStringLiteral("127.0.0.1"), 47989);
    // A manual loopback address replaces the whole list, although the active and remote addresses
    // are still set.
    EXPECT_EQ(host.uniqueAddresses(), QList<NvHostAddress>{host.manualAddress});

    host.externalPort = 48010;
    // The caller gives an address without a port, so externalPort has to be set beforehand; here
    // 48010 is joined to it.
    host.setRemoteAddress(QHostAddress(QStringLiteral("203.0.113.9")));
    EXPECT_EQ(host.remoteAddress, NvHostAddress(QStringLiteral("203.0.113.9"), 48010));
}

TEST(NvHTTPFromRecordTest, TakesRecordFields) {
    NvComputer host = savedRecord();
    host.activeAddress = NvHostAddress(QStringLiteral("192.0.2.9"), 48000);
    host.activeHttpsPort = 47995;
    // Address, HTTP port, HTTPS port and certificate all come from the record, so a caller needs
    // no further setup.
    NvHTTP client(&host);
    EXPECT_EQ(client.address(), host.activeAddress);
    EXPECT_EQ(client.httpPort(), 48000);
    EXPECT_EQ(client.httpsBaseUrl.port(), 47995);
    EXPECT_EQ(client.serverCert(), host.serverCert);
}

// Pollers and tasks rewrite the record under its write lock while other threads build clients from it:
// a client built meanwhile sees the record as the writer left it, never a half-written one.
TEST(NvHTTPFromRecordTest, WaitsForTheRecordsWriter) {
#if defined(__SANITIZE_THREAD__)
    // Skips under this sanitizer only; other builds run the whole test.
    GTEST_SKIP() << "ThreadSanitizer cannot see the uninstrumented QReadWriteLock's ordering";
#endif
    NvComputer host = savedRecord();
    host.activeAddress = NvHostAddress(QStringLiteral("192.0.2.1"), 47989);
    // Written by the reader thread and read here only after join, so it needs no lock of its own.
    NvHostAddress seen;
    std::thread reader;
    {
        QWriteLocker locker(&host.lock);
        // A halfway value. Seeing .1 or .2 at the end would mean the client was built without
        // waiting; .3 with port 48000 is what the writer leaves.
        host.activeAddress = NvHostAddress(QStringLiteral("192.0.2.2"), 47989);
        // Started while the write lock is held, so the constructor has to block until the scope
        // ends.
        reader = std::thread([&] { seen = NvHTTP(&host).address(); });
        // Gives a reader that ignored the lock time to copy the half-updated record.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        host.activeAddress = NvHostAddress(QStringLiteral("192.0.2.3"), 48000);
    }
    // Must come after the scope above: joining with the lock still held would wait forever for a
    // reader that waits for the lock.
    reader.join();
    EXPECT_EQ(seen, NvHostAddress(QStringLiteral("192.0.2.3"), 48000));
}
