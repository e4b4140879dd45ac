// The QML tests' doubles hold to the classes they stand in for: every property, signal and invokable a
// double declares exists on the real class with the same kind, argument types and result (a double's
// QObject* stands for any QObject pointer), and the device model double has the real roles in the same
// order. Members the documents call before the real class has them are listed as awaited; the test
// fails once the real class gains one, so that it is checked from then on.
#include "AutoUpdateChecker.h"
#include "ComputerManager.h"
#include "ComputerManagerDouble.h"
#include "ComputerModel.h"
#include "ComputerModelDouble.h"
#include "SdlGamepadKeyNavigation.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "Session.h"
#include "SessionDouble.h"
#include "StreamMenu.h"
#include "StreamMenuDouble.h"
#include "SystemProperties.h"
#include "SystemPropertiesDouble.h"
#include "TarnetTunnel.h"
#include "TarnetTunnelDouble.h"
#include "UpdateCheckerDouble.h"

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QString>
#include <QStringList>

namespace {

bool sameType(QMetaType doubled, QMetaType real) {
    if (doubled == real) {
        return true;
    }
    return doubled == QMetaType::fromType<QObject*>() && real.flags().testFlag(QMetaType::PointerToQObject);
}

QString describe(const QMetaMethod& method) {
    return QString::fromLatin1(method.methodSignature());
}

// The double's own members that the real class lacks or declares otherwise.
QStringList differences(const QMetaObject& doubled, const QMetaObject& real) {
    QStringList found;
    for (int i = doubled.methodOffset(); i < doubled.methodCount(); ++i) {
        const QMetaMethod method = doubled.method(i);
        if (method.methodType() == QMetaMethod::Slot && method.access() != QMetaMethod::Public) {
            continue;
        }
        bool matched = false;
        for (int j = 0; j < real.methodCount() && !matched; ++j) {
            const QMetaMethod candidate = real.method(j);
            if (candidate.name() != method.name() || candidate.parameterCount() != method.parameterCount() ||
                candidate.methodType() != method.methodType()) {
                continue;
            }
            bool arguments = sameType(method.returnMetaType(), candidate.returnMetaType());
            for (int p = 0; p < method.parameterCount() && arguments; ++p) {
                arguments = sameType(method.parameterMetaType(p), candidate.parameterMetaType(p));
            }
            matched = arguments;
        }
        if (!matched) {
            found << describe(method);
        }
    }
    for (int i = doubled.propertyOffset(); i < doubled.propertyCount(); ++i) {
        const QMetaProperty property = doubled.property(i);
        const int index = real.indexOfProperty(property.name());
        if (index < 0 || !sameType(property.metaType(), real.property(index).metaType()) ||
            (property.hasNotifySignal() &&
             property.notifySignal().name() != real.property(index).notifySignal().name())) {
            found << QStringLiteral("property ") + QLatin1String(property.name());
        }
    }
    return found;
}

struct Pair {
    const char* name;
    const QMetaObject* doubled;
    const QMetaObject* real;
    QStringList awaited;
};

class DoublesContract : public testing::TestWithParam<Pair> {};

TEST_P(DoublesContract, MembersExistOnTheRealClass) {
    const Pair& pair = GetParam();
    const QStringList found = differences(*pair.doubled, *pair.real);
    for (const QString& member : found) {
        EXPECT_TRUE(pair.awaited.contains(member)) << qPrintable(member) << " differs from the real class";
    }
    for (const QString& member : pair.awaited) {
        EXPECT_TRUE(found.contains(member))
            << qPrintable(member) << " now exists on the real class: remove it from the awaited list";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Doubles, DoublesContract,
    testing::Values(
        Pair{"ComputerManager",
             &ComputerManagerDouble::staticMetaObject,
             &ComputerManager::staticMetaObject,
             {}},
        Pair{"ComputerModel",
             &ComputerModelDouble::staticMetaObject,
             &ComputerModel::staticMetaObject,
             {QStringLiteral("createDiagnosticSession(int)")}},
        Pair{"SdlGamepadKeyNavigation",
             &SdlGamepadKeyNavigationDouble::staticMetaObject,
             &SdlGamepadKeyNavigation::staticMetaObject,
             {}},
        Pair{"Session", &SessionDouble::staticMetaObject, &Session::staticMetaObject, {}},
        Pair{"StreamMenu", &StreamMenuDouble::staticMetaObject, &StreamMenu::staticMetaObject, {}},
        Pair{"SystemProperties",
             &SystemPropertiesDouble::staticMetaObject,
             &SystemProperties::staticMetaObject,
             {}},
        Pair{"TarnetTunnel", &TarnetTunnelDouble::staticMetaObject, &TarnetTunnel::staticMetaObject, {}},
        Pair{"AutoUpdateChecker",
             &UpdateCheckerDouble::staticMetaObject,
             &AutoUpdateChecker::staticMetaObject,
             {}}),
    [](const testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

TEST(DoublesContract, DeviceModelRolesAreTheRealOnesInOrder) {
    ComputerModel real;
    ComputerModelDouble doubled;
    EXPECT_EQ(doubled.roleNames(), real.roleNames());
}

} // namespace
