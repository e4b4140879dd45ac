// The whole product in one walk (tw_gui_walk), under the light and the dark GTK theme, against the whole
// test host: the walk itself checks every step as it goes; here its screenshots are held to the window
// they show (its size, not blank, the page's canvas in the scheme's colour, the clip in the stream
// window) and the host's log to the order of the road (the add, the pairing, the apps, the launch and the
// app's quit).
#include "GuiWalk.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Scheme {
    const char* name;
    bool dark;
    const char* canvas;
    const char* surface;
};

class GuiWalkTest : public ::testing::TestWithParam<Scheme> {};

// The picture's most common colour and the share of its pixels that differ from it.
struct CommonColour {
    QColor colour;
    double otherShare = 0;
};

CommonColour commonColour(const QImage& image) {
    QHash<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    CommonColour result;
    qint64 common = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > common) {
            common = count.value();
            result.colour = QColor::fromRgb(count.key());
        }
    }
    const qint64 all = qint64(image.width()) * image.height();
    result.otherShare = all == 0 ? 0 : double(all - common) / double(all);
    return result;
}

// Where each of `fragments` first occurs in `log` after the one before it; -1 from the first missing.
QList<qsizetype> positionsInOrder(const QString& log, const QStringList& fragments) {
    QList<qsizetype> positions;
    qsizetype from = 0;
    for (const QString& fragment : fragments) {
        const qsizetype at = from < 0 ? -1 : log.indexOf(fragment, from);
        positions << at;
        from = at < 0 ? -1 : at + fragment.size();
    }
    return positions;
}

TEST_P(GuiWalkTest, EveryPageOnItsCanvasAndTheHostSawTheRoadInOrder) {
    const Scheme& scheme = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess walk;
    walk.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--out"), folder.path(), QStringLiteral("--address"),
                          QStringLiteral("127.0.0.61")};
    if (scheme.dark) {
        arguments << QStringLiteral("--dark");
    }
    walk.start(QStringLiteral(TW_GUI_WALK), arguments);
    ASSERT_TRUE(walk.waitForFinished(15 * 60 * 1000));
    const QString output = QString::fromUtf8(walk.readAll());
    ASSERT_EQ(walk.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(walk.exitCode(), 0) << output.toStdString();

    QFile list(folder.filePath(QStringLiteral("pages.json")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QJsonArray pages = QJsonDocument::fromJson(list.readAll()).array();
    QStringList names;
    for (const QJsonValue& value : pages) {
        const QJsonObject page = value.toObject();
        const QString file = page.value(QStringLiteral("file")).toString();
        SCOPED_TRACE(file.toStdString());
        names << file.section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0);
        const QImage image(folder.filePath(file));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(page.value(QStringLiteral("width")).toInt(),
                                      page.value(QStringLiteral("height")).toInt()));
        const CommonColour common = commonColour(image);
        EXPECT_GT(common.otherShare, 0.005) << "blank";
        const QJsonObject canvas = page.value(QStringLiteral("canvas")).toObject();
        if (!canvas.isEmpty()) {
            EXPECT_EQ(image
                          .pixelColor(canvas.value(QStringLiteral("x")).toInt(),
                                      canvas.value(QStringLiteral("y")).toInt())
                          .name(),
                      QLatin1String(scheme.canvas));
        }
        // The in-stream menu is drawn: its picture is mostly the panel's surface, not the stream below.
        if (page.value(QStringLiteral("window")).toString() == QLatin1String("menu")) {
            EXPECT_EQ(common.colour.name().toStdString(), scheme.surface);
        }
        if (page.value(QStringLiteral("window")).toString() == QLatin1String("stream")) {
            EXPECT_GE(twtest::clipSsim(image, twtest::videoArea(image.size(), twdemo::kWalkClip.size),
                                       twdemo::kWalkClip, twdemo::kWalkClipPart),
                      0.95);
        }
    }
    // The stream start page and the quit page show only until the stream window opens and the host has
    // quit the app: the walk takes them when they still show.
    names.removeAll(QStringLiteral("stream-start"));
    names.removeAll(QStringLiteral("quit-page"));
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("devices"), QStringLiteral("pin-dialog"), QStringLiteral("paired"),
                           QStringLiteral("app-grid"), QStringLiteral("stream"),
                           QStringLiteral("stream-menu"), QStringLiteral("stream-menu-disconnect"),
                           QStringLiteral("app-running"), QStringLiteral("quit-app-question"),
                           QStringLiteral("app-quit"), QStringLiteral("preferences"),
                           QStringLiteral("preferences-advanced"), QStringLiteral("settings"),
                           QStringLiteral("tunnel-import"), QStringLiteral("devices-again"),
                           QStringLiteral("quit-question"), QStringLiteral("quit-declined")}));

    QFile hostLog(folder.filePath(QStringLiteral("host.log")));
    ASSERT_TRUE(hostLog.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(hostLog.readAll());
    QStringList road{QStringLiteral("host: request serverinfo")};
    for (int stage = 1; stage <= 5; ++stage) {
        road << QStringLiteral("host: pairing stage %1 ").arg(stage);
    }
    road << QStringLiteral("host: request applist") << QStringLiteral("host: request appasset")
         << QStringLiteral("host: request launch") << QStringLiteral("host: request cancel");
    const QList<qsizetype> positions = positionsInOrder(log, road);
    for (qsizetype i = 0; i < road.size(); ++i) {
        EXPECT_GE(positions[i], 0) << road[i].toStdString() << " missing or out of order in\n"
                                   << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(GtkThemes, GuiWalkTest,
                         ::testing::Values(Scheme{"light", false, "#f6f7fa", "#ffffff"},
                                           Scheme{"dark", true, "#17181b", "#25262a"}),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
