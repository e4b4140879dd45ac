// TarnetTunnel under a QGuiApplication (the offscreen platform): the clipboard copy of a report, and the
// QML singleton registered through a provider as start-up registers it.
#include "TarnetTunnel.h"

#include <gtest/gtest.h>
#include <memory>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

// The report mixes Chinese text, a middle dot and a line break, so the exact comparison also shows
// that nothing is re-encoded or trimmed on the way to the clipboard.
TEST(TarnetTunnelGui, CopyReportPutsTheTextOnTheClipboard) {
    TarnetTunnel tunnel;
    const QString report = QStringLiteral("隧道 已连接 · TCP流 2\nrtt 12 ms");
    tunnel.copyReport(report);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), report);
}

TEST(TarnetTunnelGui, QmlSingletonOutlivesItsEngine) {
    // The provider hands out the process-wide instance instead of a new object. Without
    // CppOwnership the engine would own the singleton and delete it when the engine is destroyed,
    // leaving instance() dangling for the C++ side.
    qmlRegisterSingletonType<TarnetTunnel>(
        "TarnetTunnel", 1, 0, "TarnetTunnel", [](QQmlEngine*, QJSEngine*) -> QObject* {
            TarnetTunnel* tunnel = TarnetTunnel::instance();
            QQmlEngine::setObjectOwnership(tunnel, QQmlEngine::CppOwnership);
            return tunnel;
        });
    // A QPointer turns null when its object is deleted, which lets the check after the block
    // detect a deletion without touching freed memory.
    QPointer<TarnetTunnel> instance;
    {
        auto engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine.get());
        component.setData("import QtQml 2.15\n"
                          "import TarnetTunnel 1.0\n"
                          "QtObject {\n"
                          "    property string status: TarnetTunnel.statusText\n"
                          "    property string size: TarnetTunnel.formatBytes(1536)\n"
                          "    property bool configured: TarnetTunnel.configured\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_EQ(object->property("status").toString(), QStringLiteral("隧道未启用"));
        EXPECT_EQ(object->property("size").toString(), QStringLiteral("1.5 KB"));
        EXPECT_FALSE(object->property("configured").toBool());
        // Asks the engine for the object it really used, to prove that QML and C++ share one
        // instance.
        instance = engine->singletonInstance<TarnetTunnel*>(qmlTypeId("TarnetTunnel", 1, 0, "TarnetTunnel"));
        EXPECT_EQ(instance.data(), TarnetTunnel::instance());
        object.reset();
    }
    // The engine is gone here; the call below then shows that the surviving object still works.
    ASSERT_FALSE(instance.isNull());
    EXPECT_EQ(instance->formatBytes(1536), QStringLiteral("1.5 KB"));
}
