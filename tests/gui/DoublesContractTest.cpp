// The doubles that the QML tests register in place of the native singletons, held to the real classes:
// every property (name, type, writability and change signal), every invokable (name, argument types and
// result) and every signal of a double must exist in the real class's meta-object. No object is made.
#include "ComputerManager.h"
#include "ComputerManagerDouble.h"
#include "SdlGamepadKeyNavigation.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "StreamMenu.h"
#include "StreamMenuDouble.h"
#include "SystemProperties.h"
#include "SystemPropertiesDouble.h"

#include <gtest/gtest.h>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>

namespace twtest {
namespace {

QString describe(const QMetaMethod& method) {
    return QString::fromLatin1(method.typeName()) + QLatin1Char(' ') +
           QString::fromLatin1(method.methodSignature());
}

bool callableFromQml(const QMetaMethod& method) {
    return method.access() == QMetaMethod::Public &&
           (method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot);
}

// What the double declares beyond QObject that the real class lacks or declares differently.
QStringList contractProblems(const QMetaObject& fake, const QMetaObject& real) {
    QStringList problems;
    for (int i = fake.propertyOffset(); i < fake.propertyCount(); ++i) {
        const QMetaProperty property = fake.property(i);
        const int index = real.indexOfProperty(property.name());
        if (index < 0) {
            problems << QStringLiteral("no property %1").arg(QLatin1String(property.name()));
            continue;
        }
        const QMetaProperty counterpart = real.property(index);
        if (counterpart.metaType() != property.metaType()) {
            problems << QStringLiteral("property %1 is %2, not %3")
                            .arg(QLatin1String(property.name()), QLatin1String(counterpart.typeName()),
                                 QLatin1String(property.typeName()));
        }
        if (property.isWritable() && !counterpart.isWritable()) {
            problems << QStringLiteral("property %1 is read-only").arg(QLatin1String(property.name()));
        }
        if (property.hasNotifySignal() &&
            (!counterpart.hasNotifySignal() ||
             counterpart.notifySignal().methodSignature() != property.notifySignal().methodSignature())) {
            problems << QStringLiteral("property %1 does not notify with %2")
                            .arg(QLatin1String(property.name()),
                                 QLatin1String(property.notifySignal().methodSignature()));
        }
    }
    for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
        const QMetaMethod method = fake.method(i);
        const QByteArray signature = method.methodSignature();
        if (method.methodType() == QMetaMethod::Signal) {
            if (real.indexOfSignal(signature.constData()) < 0) {
                problems << QStringLiteral("no signal %1").arg(QLatin1String(signature));
            }
            continue;
        }
        if (!callableFromQml(method)) {
            continue;
        }
        const int index = real.indexOfMethod(signature.constData());
        if (index < 0 || !callableFromQml(real.method(index))) {
            problems << QStringLiteral("no invokable %1").arg(describe(method));
        } else if (real.method(index).returnMetaType() != method.returnMetaType()) {
            problems << QStringLiteral("%1 returns %2")
                            .arg(describe(method), QLatin1String(real.method(index).typeName()));
        }
    }
    return problems;
}

struct Contract {
    const char* name;
    const QMetaObject* fake;
    const QMetaObject* real;
};

class DoublesContract : public ::testing::TestWithParam<Contract> {};

TEST_P(DoublesContract, DoubleDeclaresOnlyWhatTheRealClassHas) {
    const QStringList problems = contractProblems(*GetParam().fake, *GetParam().real);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("; ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Singletons, DoublesContract,
    ::testing::Values(Contract{"SystemProperties", &SystemPropertiesDouble::staticMetaObject,
                               &SystemProperties::staticMetaObject},
                      Contract{"SdlGamepadKeyNavigation", &SdlGamepadKeyNavigationDouble::staticMetaObject,
                               &SdlGamepadKeyNavigation::staticMetaObject},
                      Contract{"ComputerManager", &ComputerManagerDouble::staticMetaObject,
                               &ComputerManager::staticMetaObject},
                      Contract{"StreamMenu", &StreamMenuDouble::staticMetaObject,
                               &StreamMenu::staticMetaObject}),
    [](const ::testing::TestParamInfo<Contract>& info) { return std::string(info.param.name); });

// The StreamMenu double keeps the real controller's order: no opening without a session, the session
// told before the change signal, the snapshot only while open, the session's refusals, and an accepted
// change closed inside the call.
TEST(StreamMenuDouble, KeepsTheControllersOrder) {
    StreamMenuDouble menu;
    QObject session;
    menu.scriptedSnapshot = {{"width", 1920}, {"height", 1080}, {"fpsTarget", 60}, {"kbps", 25000}};
    menu.openMenu();
    EXPECT_FALSE(menu.menuOpen());
    menu.attachSession(&session);
    QStringList seen;
    QObject::connect(&menu, &StreamMenuDouble::menuOpenChanged, [&] { seen = menu.calls; });
    menu.openMenu();
    ASSERT_TRUE(menu.menuOpen());
    EXPECT_EQ(seen.last(), "session told open=true");
    EXPECT_EQ(menu.snapshot().value("width").toInt(), 1920);
    EXPECT_FALSE(menu.applyQuality(1920, 1080, 60, 25000)) << "the running quality";
    EXPECT_FALSE(menu.applyQuality(1280, 720, 60, 499)) << "below the bitrate bound";
    EXPECT_FALSE(menu.applyQuality(319, 720, 60, 25000)) << "below the width bound";
    EXPECT_FALSE(menu.applyQuality(1280, 720, 501, 25000)) << "above the frame-rate bound";
    EXPECT_TRUE(menu.menuOpen());
    EXPECT_TRUE(menu.applyQuality(1280, 720, 60, 25000));
    EXPECT_FALSE(menu.menuOpen()) << "closed inside the call";
    EXPECT_TRUE(menu.snapshot().isEmpty());
    EXPECT_FALSE(menu.applyQuality(1280, 720, 60, 25000)) << "refused while closed";
    menu.scriptedSnapshot.insert("diagnostic", true);
    menu.openMenu();
    EXPECT_FALSE(menu.applyQuality(1280, 720, 60, 25000)) << "a diagnostic session";
    menu.minimizeWindow();
    EXPECT_FALSE(menu.menuOpen()) << "minimising closes the menu";
}

// A navigation double that has drifted from the real class in each way the contract looks at.
class DriftedNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settingsMode MEMBER settingsMode NOTIFY settingsModeChanged)

  public:
    Q_INVOKABLE void enable() {}
    Q_INVOKABLE void setUiNavMode(int) {}
    Q_INVOKABLE bool getConnectedGamepads() { return false; }

    bool settingsMode = false;

  signals:
    void settingsModeChanged();
};

TEST(DoublesContractCheck, FindsEveryKindOfDrift) {
    const QStringList problems =
        contractProblems(DriftedNavigation::staticMetaObject, SdlGamepadKeyNavigation::staticMetaObject);
    EXPECT_EQ(problems, QStringList({QStringLiteral("no property settingsMode"),
                                     QStringLiteral("no signal settingsModeChanged()"),
                                     QStringLiteral("no invokable void setUiNavMode(int)"),
                                     QStringLiteral("bool getConnectedGamepads() returns int")}));
}

} // namespace
} // namespace twtest

#include "DoublesContractTest.moc"
