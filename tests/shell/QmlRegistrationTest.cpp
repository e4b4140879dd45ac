// The QML registration in an engine per test: which singletons the engine owns and deletes with itself,
// the preferences that QML and the native code share, and the types QML may and may not create.
#include "QmlRegistration.h"
#include "ComputerManager.h"
#include "SdlGamepadKeyNavigation.h"
#include "StreamingPreferences.h"
#include "StreamMenu.h"
#include "SystemProperties.h"
#include "TarnetTunnel.h"

#include <gtest/gtest.h>
#include <memory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>

namespace twtest {
namespace {

class QmlRegistrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { registerQmlTypes(); }

    void SetUp() override { QSettings().clear(); }

    std::unique_ptr<QObject> create(const QByteArray& qml) {
        QQmlComponent component(engine.get());
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    template <typename T> T* singleton(const char* name) {
        return engine->singletonInstance<T*>(qmlTypeId(name, 1, 0, name));
    }

    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
};

TEST_F(QmlRegistrationTest, PreferencesAreTheProcessInstanceAndSaveOnlyOnRequest) {
    auto object = create("import QtQml\n"
                         "import StreamingPreferences 1.0\n"
                         "QtObject {\n"
                         "    property var preferences: StreamingPreferences\n"
                         "    function swap() { StreamingPreferences.swapFaceButtons = true }\n"
                         "    function save() { StreamingPreferences.save() }\n"
                         "}\n");
    ASSERT_TRUE(object);
    QPointer<StreamingPreferences> preferences = StreamingPreferences::instance();
    EXPECT_EQ(object->property("preferences").value<QObject*>(), preferences.data());
    EXPECT_EQ(singleton<StreamingPreferences>("StreamingPreferences"), preferences.data());

    QMetaObject::invokeMethod(object.get(), "swap");
    EXPECT_TRUE(preferences->swapFaceButtons);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("swapfacebuttons")));
    QMetaObject::invokeMethod(object.get(), "save");
    EXPECT_TRUE(QSettings().value(QStringLiteral("swapfacebuttons")).toBool());

    object.reset();
    engine.reset();
    EXPECT_TRUE(preferences.isNull());
    StreamingPreferences* next = StreamingPreferences::instance();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->swapFaceButtons);
    next->swapFaceButtons = false;
    next->save();
}

TEST_F(QmlRegistrationTest, EngineDeletesItsSingletonsButNotTheTunnel) {
    auto object = create("import QtQml\n"
                         "import ComputerManager 1.0\n"
                         "import SdlGamepadKeyNavigation 1.0\n"
                         "import StreamingPreferences 1.0\n"
                         "import TarnetTunnel 1.0\n"
                         "QtObject {\n"
                         "    property var manager: ComputerManager\n"
                         "    property int pads: SdlGamepadKeyNavigation.getConnectedGamepads()\n"
                         "    property bool swap: StreamingPreferences.swapFaceButtons\n"
                         "    property string size: TarnetTunnel.formatBytes(1536)\n"
                         "}\n");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("pads").toInt(), 0);
    EXPECT_EQ(object->property("size").toString(), QStringLiteral("1.5 KB"));

    QPointer<ComputerManager> manager = singleton<ComputerManager>("ComputerManager");
    QPointer<SdlGamepadKeyNavigation> navigation =
        singleton<SdlGamepadKeyNavigation>("SdlGamepadKeyNavigation");
    QPointer<StreamingPreferences> preferences = singleton<StreamingPreferences>("StreamingPreferences");
    QPointer<TarnetTunnel> tunnel = singleton<TarnetTunnel>("TarnetTunnel");
    ASSERT_FALSE(manager.isNull());
    ASSERT_FALSE(navigation.isNull());
    EXPECT_EQ(preferences.data(), StreamingPreferences::instance());
    EXPECT_EQ(tunnel.data(), TarnetTunnel::instance());
    EXPECT_EQ(object->property("manager").value<QObject*>(), manager.data());

    object.reset();
    engine.reset();
    EXPECT_TRUE(manager.isNull());
    EXPECT_TRUE(navigation.isNull());
    EXPECT_TRUE(preferences.isNull());
    ASSERT_FALSE(tunnel.isNull());
    EXPECT_EQ(tunnel->formatBytes(1536), QStringLiteral("1.5 KB"));
    EXPECT_FALSE(tunnel->configured());
}

// The system properties belong to the engine; the stream menu is the process's and outlives it.
TEST_F(QmlRegistrationTest, SystemPropertiesAreTheEnginesAndTheStreamMenuOutlivesIt) {
    auto object = create("import QtQml\n"
                         "import StreamMenu 1.0\n"
                         "import SystemProperties 1.0\n"
                         "QtObject {\n"
                         "    property string version: SystemProperties.versionString\n"
                         "    property int rate: SystemProperties.getRefreshRate(0)\n"
                         "    property bool menuOpen: StreamMenu.menuOpen\n"
                         "    function open() { StreamMenu.openMenu() }\n"
                         "}\n");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("version").toString(), QStringLiteral("2.3.7"));
    EXPECT_EQ(object->property("rate").toInt(), 0);
    QMetaObject::invokeMethod(object.get(), "open");
    EXPECT_FALSE(object->property("menuOpen").toBool());

    QPointer<SystemProperties> properties = singleton<SystemProperties>("SystemProperties");
    QPointer<StreamMenu> menu = singleton<StreamMenu>("StreamMenu");
    ASSERT_FALSE(properties.isNull());
    EXPECT_EQ(menu.data(), StreamMenu::instance());

    object.reset();
    engine.reset();
    EXPECT_TRUE(properties.isNull());
    ASSERT_FALSE(menu.isNull());
    EXPECT_EQ(StreamMenu::instance(), menu.data());
    EXPECT_FALSE(menu->menuOpen());
}

// Each type has a module of its own name at version 1.0, and they are registered in this order.
TEST_F(QmlRegistrationTest, EveryTypeHasAModuleOfItsNameInRegistrationOrder) {
    const char* names[] = {"ComputerModel",           "AppModel",         "Session",
                           "ComputerManager",         "SystemProperties", "TarnetTunnel",
                           "SdlGamepadKeyNavigation", "StreamMenu",       "StreamingPreferences"};
    int previous = -1;
    for (const char* name : names) {
        const int id = qmlTypeId(name, 1, 0, name);
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
}

TEST_F(QmlRegistrationTest, ModelsAreCreatableAndSessionsAreNot) {
    auto object = create("import QtQml\n"
                         "import AppModel 1.0\n"
                         "import ComputerModel 1.0\n"
                         "QtObject {\n"
                         "    property var computers: ComputerModel {}\n"
                         "    property var apps: AppModel {}\n"
                         "}\n");
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->property("computers").value<QObject*>()->inherits("ComputerModel"));
    EXPECT_TRUE(object->property("apps").value<QObject*>()->inherits("AppModel"));

    QQmlComponent component(engine.get());
    component.setData("import QtQml\nimport Session 1.0\nSession {}\n",
                      QUrl(QStringLiteral("qrc:/session.qml")));
    std::unique_ptr<QObject> session(component.create());
    EXPECT_FALSE(session);
    EXPECT_TRUE(component.errorString().contains(QStringLiteral("Session cannot be created from QML")))
        << component.errorString().toStdString();
}

} // namespace
} // namespace twtest
