// The telemetry page over TarnetTunnel with a real core against our tunnel server in the test's own
// namespace: the transport as the core reports it (probing, the TCP fallback while the server drops the
// UDP acknowledgements, then UDP), the history growing into a drawn line, the core's events newest
// first, the redacted export and its failure, and the waiting state after a disconnect.
#include "PublicPeers.h"
#include "TarnetTunnel.h"
#include "TunnelTestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTest>

using namespace facadetest;

namespace {

TarnetTunnel* pageTunnel = nullptr;

const QString WAITING = QStringLiteral("等待隧道连接");
const QString PROBING = QStringLiteral("正在探测 UDP");
const QString UDP = QStringLiteral("UDP · 低延迟通道");
const QString TCP = QStringLiteral("TCP · 兼容通道");
const QString ADVICE_WAITING = QStringLiteral("尚未建立认证会话。请导入被控端生成的连接链接。");
const QString ADVICE_FALLBACK =
    QStringLiteral("UDP 探测尚未确认，实时数据正在走 TCP 兼容通道。检查 UDP 转发与回包源地址。");

// The page alone in a view of its own, as the main window's stack would show it, over `tunnel`
// registered as the program registers its singleton; and a Theme of the same engine for its colours.
class PageView {
  public:
    explicit PageView(TarnetTunnel& tunnel) {
        pageTunnel = &tunnel;
        static const int registered = qmlRegisterSingletonType<TarnetTunnel>(
            "TarnetTunnel", 1, 0, "TarnetTunnel", [](QQmlEngine*, QJSEngine*) -> QObject* {
                QQmlEngine::setObjectOwnership(pageTunnel, QQmlEngine::CppOwnership);
                return pageTunnel;
            });
        (void)registered;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1100, 1700);
        view.setSource(QUrl(QStringLiteral("qrc:/gui/ExperienceView.qml")));
        QQmlComponent themeComponent(view.engine(), QUrl(QStringLiteral("qrc:/gui/Theme.qml")));
        theme.reset(themeComponent.create());
        view.show();
    }

    bool ready() const { return view.status() == QQuickView::Ready && view.rootObject() && theme; }
    QString errors() const {
        QString text;
        for (const QQmlError& error : view.errors()) {
            text += error.toString() + QLatin1Char('\n');
        }
        return text;
    }
    QQuickItem* page() const { return view.rootObject(); }
    // The first item of that name in the visual tree below `within` (the page by default), which also
    // holds the rows a Repeater made.
    QQuickItem* item(const char* name, QQuickItem* within = nullptr) const {
        for (QQuickItem* child : (within ? within : page())->childItems()) {
            if (child->objectName() == QLatin1String(name)) {
                return child;
            }
            if (QQuickItem* found = item(name, child)) {
                return found;
            }
        }
        return nullptr;
    }
    QString text(const char* name, QQuickItem* within = nullptr) const {
        QQuickItem* found = item(name, within);
        return found ? found->property("text").toString()
                     : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    QString badge() const { return text("label", item("transportBadge")); }
    QColor badgeTone() const { return item("transportBadge")->property("tone").value<QColor>(); }
    QColor themeColour(const char* name) const { return theme->property(name).value<QColor>(); }
    QVariantList list(const char* name) const { return page()->property(name).toList(); }

    // Clicks the middle of a named item of the page.
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Whether the window shows a pixel near `colour` inside the named item of the page.
    bool drawsColour(QQuickItem* inside, const QColor& colour) {
        const QImage image = view.grabWindow();
        const QRectF area = inside->mapRectToScene(QRectF(0, 0, inside->width(), inside->height()));
        for (int y = int(area.top()); y < int(area.bottom()); ++y) {
            for (int x = int(area.left()); x < int(area.right()); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) <
                    20) {
                    return true;
                }
            }
        }
        return false;
    }

    QQuickView view;
    std::unique_ptr<QObject> theme;
};

// The badge texts in the order the page showed them. The page's bindings follow stateChanged before
// any plain connection to it runs.
class BadgeLog {
  public:
    explicit BadgeLog(PageView& view) {
        texts << view.badge();
        connection = QObject::connect(pageTunnel, &TarnetTunnel::stateChanged, [this, &view] {
            if (texts.constLast() != view.badge()) {
                texts << view.badge();
            }
        });
    }
    ~BadgeLog() { QObject::disconnect(connection); }
    BadgeLog(const BadgeLog&) = delete;
    BadgeLog& operator=(const BadgeLog&) = delete;

    QStringList texts;

  private:
    QMetaObject::Connection connection;
};

} // namespace

TEST(TelemetryPageLive, TransportFromProbingThroughTheFallbackToUdpAndBackToWaiting) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    tunnelserver::UdpFaults faults;
    faults.dropAcks = true;
    server->setUdpFaults(faults);
    TarnetTunnel tunnel;
    PageView view(tunnel);
    ASSERT_TRUE(view.ready()) << view.errors().toStdString();
    EXPECT_EQ(view.badge(), WAITING);
    BadgeLog log(view);

    ASSERT_EQ(tunnel.connectToServer(SERVER4, server->port(), server->udpPort(), KEY), QString());
    ASSERT_TRUE(waitFor([&] { return view.badge() == PROBING; })) << view.badge().toStdString();
    EXPECT_EQ(view.badgeTone(), view.themeColour("warning"));
    ASSERT_TRUE(waitFor([&] { return view.badge() == TCP; })) << view.badge().toStdString();
    EXPECT_EQ(view.badgeTone(), view.themeColour("warning"));
    EXPECT_EQ(view.text("adviceText"), ADVICE_FALLBACK);

    server->setUdpFaults({});
    ASSERT_TRUE(waitFor([&] { return view.badge() == UDP; })) << view.badge().toStdString();
    EXPECT_EQ(view.badgeTone(), view.themeColour("success"));
    EXPECT_EQ(log.texts.mid(0, 4), (QStringList{WAITING, PROBING, TCP, UDP}))
        << log.texts.join(", ").toStdString();

    // The stop's own stateChanged refreshes the page; nothing else would while the tunnel is idle.
    tunnel.disconnectTunnel();
    EXPECT_EQ(view.badge(), WAITING);
    EXPECT_EQ(view.badgeTone(), view.themeColour("textTertiary"));
    EXPECT_EQ(view.text("adviceText"), ADVICE_WAITING);
    EXPECT_TRUE(view.list("history").isEmpty());
    EXPECT_TRUE(view.item("eventsHint")->isVisible());
    EXPECT_EQ(view.text("valueText", view.item("rttCard")), QStringLiteral("—"));
}

TEST(TelemetryPageLive, HistoryEventsAndTheExport) {
    SKIP_WITHOUT_PUBLIC_NAMESPACE();
    ScopedHome home;
    auto server = startServer(SERVER4);
    TarnetTunnel tunnel;
    PageView view(tunnel);
    ASSERT_TRUE(view.ready()) << view.errors().toStdString();
    ASSERT_EQ(tunnel.connectToServer(SERVER4, server->port(), server->udpPort(), KEY), QString());
    ASSERT_TRUE(waitFor([&] { return view.badge() == UDP; })) << view.badge().toStdString();

    // One row a second, each at least 1000 ms after the one before; the round-trip chart draws them.
    ASSERT_TRUE(waitFor([&] { return view.list("history").size() >= 3; }));
    const QVariantList rows = view.list("history");
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_GE(rows[i].toMap().value(QStringLiteral("time_unix_ms")).toLongLong() -
                      rows[i - 1].toMap().value(QStringLiteral("time_unix_ms")).toLongLong(),
                  1000);
    }
    QQuickItem* chart = view.item("rttChart");
    ASSERT_TRUE(chart);
    EXPECT_TRUE(
        waitFor([&] { return view.drawsColour(view.item("canvas", chart), view.themeColour("primary")); }));
    EXPECT_NE(view.text("valueText", view.item("rttCard")), QStringLiteral("—"));

    // The core's events, newest on top.
    const QVariantList events = view.list("events");
    ASSERT_FALSE(events.isEmpty());
    QQuickItem* top = view.item("eventRow");
    ASSERT_TRUE(top);
    EXPECT_EQ(view.text("eventMessage", top),
              events.constLast().toMap().value(QStringLiteral("message")).toString());
    EXPECT_FALSE(view.item("eventsHint")->isVisible());

    // A documents folder whose Pebblecast entry is a file fails; the next export writes the file, and
    // the line shows the latest result.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString folder = documents + QStringLiteral("/Pebblecast");
    ASSERT_TRUE(writeFileBytes(folder, "not a folder"));
    view.click("exportButton");
    EXPECT_EQ(view.page()->property("exportResult").toString(), QStringLiteral("诊断保存失败"));
    EXPECT_TRUE(waitFor([&] { return view.item("exportResultText")->isVisible(); }));
    ASSERT_TRUE(QFile::remove(folder));

    view.click("exportButton");
    const QString path = view.text("exportResultText");
    EXPECT_TRUE(path.startsWith(folder + QStringLiteral("/diagnostics-"))) << path.toStdString();
    const QJsonObject exported = QJsonDocument::fromJson(readFileBytes(path)).object();
    EXPECT_FALSE(exported.isEmpty()) << path.toStdString();
    EXPECT_FALSE(exported.contains(QStringLiteral("device_name")));
    EXPECT_FALSE(exported.value(QStringLiteral("history")).toArray().isEmpty());
    EXPECT_FALSE(exported.value(QStringLiteral("events")).toArray().isEmpty());
    tunnel.disconnectTunnel();
}
