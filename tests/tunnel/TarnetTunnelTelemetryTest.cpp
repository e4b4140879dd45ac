// TarnetTunnel's telemetry side without a core: the formatters, the empty maps, the diagnostics file
// and the two writers of tarnet.log.
#include "TarnetTunnel.h"
#include "TunnelLog.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <sys/stat.h>

TEST(TarnetTunnelTelemetry, FormatsByteCountsAndRates) {
    TarnetTunnel tunnel;
    const std::vector<std::pair<qlonglong, const char*>> rows = {
        {-5, "0 B"},         {0, "0 B"},          {1023, "1023 B"},      {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {102297, "99.9 KB"}, {102400, "100 KB"},    {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {104857600, "100 MB"}, {2147483648LL, "2048 MB"},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(tunnel.formatBytes(bytes), QString::fromUtf8(text)) << bytes;
        EXPECT_EQ(tunnel.formatRate(bytes), QString::fromUtf8(text) + QStringLiteral("/s")) << bytes;
    }
}

TEST(TarnetTunnelTelemetry, EmptyWithoutACore) {
    TarnetTunnel tunnel;
    EXPECT_TRUE(tunnel.telemetry().isEmpty());
    EXPECT_TRUE(tunnel.metricsSnapshot().isEmpty());
    const QVariant events = tunnel.property("events");
    EXPECT_EQ(events.typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(events.toList().isEmpty());
    EXPECT_TRUE(tunnel.history().isEmpty());
}

TEST(TarnetTunnelTelemetry, ExportIsOwnerOnlyAndOneFilePerSecond) {
    ScopedHome home;
    TarnetTunnel tunnel;
    QString first;
    QString second;
    do { // two exports within one second of the clock
        first = tunnel.exportDiagnostics();
        second = tunnel.exportDiagnostics();
    } while (first != second);
    ASSERT_TRUE(first.endsWith(QStringLiteral(".json"))) << first.toStdString();
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Pebblecast");
    EXPECT_TRUE(first.startsWith(folder + QStringLiteral("/diagnostics-")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    EXPECT_LE(files.size(), 2); // the loop may have crossed one second once
    const QJsonDocument document = QJsonDocument::fromJson(readFileBytes(first));
    EXPECT_TRUE(document.isObject());
    EXPECT_FALSE(document.object().contains(QStringLiteral("device_name")));
}

TEST(TarnetTunnelTelemetry, ExportIntoABlockedFolderFails) {
    ScopedHome home;
    TarnetTunnel tunnel;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    QFile blocker(documents + QStringLiteral("/Pebblecast"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(tunnel.exportDiagnostics(), QStringLiteral("诊断保存失败"));
}

TEST(TarnetTunnelTelemetry, CoreLinesAreUntaggedAndFacadeLinesAreBridgeLines) {
    TarnetTunnel::coreLogCallback("core line 7f3a", nullptr);
    bridgeLog(QStringLiteral("facade line 7f3a"));
    const QStringList lines = QString::fromUtf8(readFileBytes(tarnetLogPath())).split(QLatin1Char('\n'));
    bool core = false;
    bool facade = false;
    for (const QString& line : lines) {
        if (line.endsWith(QStringLiteral("core line 7f3a"))) {
            core = true;
            EXPECT_FALSE(line.contains(QStringLiteral("[tarnet]")));
            EXPECT_EQ(line.indexOf(QLatin1Char(' ')), 12) << line.toStdString(); // "hh:mm:ss.zzz "
        }
        if (line.endsWith(QStringLiteral("facade line 7f3a"))) {
            facade = true;
            EXPECT_TRUE(line.contains(QStringLiteral(" [bridge] ")));
        }
    }
    EXPECT_TRUE(core);
    EXPECT_TRUE(facade);
}
