// The doubles that the QML tests register in place of the program's singletons and types, held to the
// real classes: every property (name, type, writability and change signal), every invokable (name,
// argument types and result) and every signal of a double must exist in the real class's meta-object
// (a double's QObject* stands for any QObject pointer), and the device and app model doubles have the
// real roles in the same order. Members the documents call before the real class has them are listed
// as awaited; the test fails once the real class gains one, so that it is checked from then on.
#include "AppModel.h"
#include "AppModelDouble.h"
#include "AutoUpdateChecker.h"
#include "CliPair.h"
#include "CliQuitStream.h"
#include "CliStartStream.h"
#include "ComputerManager.h"
#include "ComputerManagerDouble.h"
#include "ComputerModel.h"
#include "ComputerModelDouble.h"
#include "PairLauncherDouble.h"
#include "QuitLauncherDouble.h"
#include "SdlGamepadKeyNavigation.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "Session.h"
#include "SessionDouble.h"
#include "StreamLauncherDouble.h"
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
#include <QObject>
#include <QStringList>

namespace twtest {
namespace {

// The exception works one way only: a double's QObject* matches a real Session*, but a double's
// Session* does not match a real QObject*.
bool sameType(QMetaType doubled, QMetaType real) {
    if (doubled == real) {
        return true;
    }
    return doubled == QMetaType::fromType<QObject*>() && real.flags().testFlag(QMetaType::PointerToQObject);
}

// Gives the result type and the signature, as in "void setUiNavMode(int)". Awaited entries are
// compared with this text, so a change of format has to be made there too.
QString describe(const QMetaMethod& method) {
    return QString::fromLatin1(method.typeName()) + QLatin1Char(' ') +
           QString::fromLatin1(method.methodSignature());
}

// Q_INVOKABLE members are of kind Method and slots of kind Slot; QML can call either, provided it
// is public.
bool callableFromQml(const QMetaMethod& method) {
    return method.access() == QMetaMethod::Public &&
           (method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot);
}

bool sameKind(const QMetaMethod& doubled, const QMetaMethod& real) {
    if (doubled.methodType() == QMetaMethod::Signal) {
        return real.methodType() == QMetaMethod::Signal;
    }
    // An invokable in the double may be a public slot in the real class, or the reverse, since QML
    // calls both the same way.
    return callableFromQml(real);
}

// The real class's counterpart of a double's signal or invokable: the same name, kind and argument
// types; an invalid method when there is none.
QMetaMethod counterpartOf(const QMetaMethod& method, const QMetaObject& real) {
    // Starts at 0 and not at methodOffset(), so members the real class inherits count as well. A
    // candidate that does not fit is passed over, which lets a later overload of the same name
    // match.
    for (int i = 0; i < real.methodCount(); ++i) {
        const QMetaMethod candidate = real.method(i);
        // The meta-object lists a method with default arguments once for each number of arguments
        // it can be called with, so comparing exact counts still finds the shorter forms.
        if (candidate.name() != method.name() || candidate.parameterCount() != method.parameterCount() ||
            !sameKind(method, candidate)) {
            continue;
        }
        // Stays true for a method without parameters; otherwise the first mismatch ends the loop.
        bool arguments = true;
        for (int p = 0; p < method.parameterCount() && arguments; ++p) {
            arguments = sameType(method.parameterMetaType(p), candidate.parameterMetaType(p));
        }
        if (arguments) {
            return candidate;
        }
    }
    return QMetaMethod();
}

// What the double declares beyond QObject that the real class lacks or declares differently.
QStringList contractProblems(const QMetaObject& fake, const QMetaObject& real) {
    QStringList problems;
    // The offset skips inherited properties such as objectName, so only the double's own
    // declarations are checked.
    for (int i = fake.propertyOffset(); i < fake.propertyCount(); ++i) {
        const QMetaProperty property = fake.property(i);
        const int index = real.indexOfProperty(property.name());
        if (index < 0) {
            problems << QStringLiteral("no property %1").arg(QLatin1String(property.name()));
            // There is nothing left to compare, so a missing property gives one problem here; its
            // change signal is judged separately in the method loop.
            continue;
        }
        const QMetaProperty counterpart = real.property(index);
        if (!sameType(property.metaType(), counterpart.metaType())) {
            // The real type is named first: "property x is int, not bool" means the real class has
            // int.
            problems << QStringLiteral("property %1 is %2, not %3")
                            .arg(QLatin1String(property.name()), QLatin1String(counterpart.typeName()),
                                 QLatin1String(property.typeName()));
        }
        // Checked in one direction only: a double may be read-only where the real property can be
        // written.
        if (property.isWritable() && !counterpart.isWritable()) {
            problems << QStringLiteral("property %1 is read-only").arg(QLatin1String(property.name()));
        }
        // The real property must have a change signal before the indexes are compared. An invalid
        // method and a missing notify signal both have index -1, so without that test two absent
        // signals would pass as equal.
        if (property.hasNotifySignal() &&
            (!counterpart.hasNotifySignal() ||
             counterpartOf(property.notifySignal(), real).methodIndex() != counterpart.notifySignalIndex())) {
            problems << QStringLiteral("property %1 does not notify with %2")
                            .arg(QLatin1String(property.name()),
                                 QLatin1String(property.notifySignal().methodSignature()));
        }
    }
    for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
        const QMetaMethod method = fake.method(i);
        // Leaves out slots that are not public, which QML cannot call on the double either.
        if (method.methodType() != QMetaMethod::Signal && !callableFromQml(method)) {
            continue;
        }
        const QMetaMethod counterpart = counterpartOf(method, real);
        if (method.methodType() == QMetaMethod::Signal) {
            if (!counterpart.isValid()) {
                problems << QStringLiteral("no signal %1").arg(QLatin1String(method.methodSignature()));
            }
        } else if (!counterpart.isValid()) {
            problems << QStringLiteral("no invokable %1").arg(describe(method));
        } else if (!sameType(method.returnMetaType(), counterpart.returnMetaType())) {
            problems << QStringLiteral("%1 returns %2")
                            .arg(describe(method), QLatin1String(counterpart.typeName()));
        }
    }
    return problems;
}

// One double paired with its real class. The name becomes part of the test's name, so it must be
// unique and made of characters GoogleTest accepts there.
struct Contract {
    const char* name;
    const QMetaObject* fake;
    const QMetaObject* real;
    // Problems expected until the real class gains the member.
    QStringList awaited;
};

class DoublesContract : public ::testing::TestWithParam<Contract> {};

// Checks both ways: a problem that is not awaited fails, and so does an awaited entry that no
// longer occurs. EXPECT lets one run report all of them.
TEST_P(DoublesContract, DoubleDeclaresOnlyWhatTheRealClassHas) {
    const Contract& contract = GetParam();
    const QStringList problems = contractProblems(*contract.fake, *contract.real);
    for (const QString& problem : problems) {
        EXPECT_TRUE(contract.awaited.contains(problem)) << problem.toStdString();
    }
    for (const QString& member : contract.awaited) {
        EXPECT_TRUE(problems.contains(member))
            << member.toStdString() << ": the real class has it now, remove it from the awaited list";
    }
}

// Uses the static meta-objects, so none of these classes has to be constructed. A new double is
// covered once it has an entry here.
INSTANTIATE_TEST_SUITE_P(
    Doubles, DoublesContract,
    ::testing::Values(
        Contract{"SystemProperties",
                 &SystemPropertiesDouble::staticMetaObject,
                 &SystemProperties::staticMetaObject,
                 {}},
        Contract{"SdlGamepadKeyNavigation",
                 &SdlGamepadKeyNavigationDouble::staticMetaObject,
                 &SdlGamepadKeyNavigation::staticMetaObject,
                 {}},
        Contract{"ComputerManager",
                 &ComputerManagerDouble::staticMetaObject,
                 &ComputerManager::staticMetaObject,
                 {}},
        Contract{
            "ComputerModel", &ComputerModelDouble::staticMetaObject, &ComputerModel::staticMetaObject, {}},
        Contract{"Session", &SessionDouble::staticMetaObject, &Session::staticMetaObject, {}},
        Contract{"StreamMenu", &StreamMenuDouble::staticMetaObject, &StreamMenu::staticMetaObject, {}},
        Contract{"TarnetTunnel", &TarnetTunnelDouble::staticMetaObject, &TarnetTunnel::staticMetaObject, {}},
        Contract{"AutoUpdateChecker",
                 &UpdateCheckerDouble::staticMetaObject,
                 &AutoUpdateChecker::staticMetaObject,
                 {}},
        Contract{"StreamLauncher",
                 &StreamLauncherDouble::staticMetaObject,
                 &CliStartStream::Launcher::staticMetaObject,
                 {}},
        Contract{"QuitLauncher",
                 &QuitLauncherDouble::staticMetaObject,
                 &CliQuitStream::Launcher::staticMetaObject,
                 {}},
        Contract{
            "PairLauncher", &PairLauncherDouble::staticMetaObject, &CliPair::Launcher::staticMetaObject, {}},
        Contract{"AppModel", &AppModelDouble::staticMetaObject, &AppModel::staticMetaObject, {}}),
    [](const ::testing::TestParamInfo<Contract>& info) { return std::string(info.param.name); });

// The maps go from role number to name, so two roles that swapped places fail even though the set
// of names is the same.
TEST(DoublesContractRoles, DeviceModelRolesAreTheRealOnesInOrder) {
    ComputerModel real;
    ComputerModelDouble doubled;
    EXPECT_EQ(doubled.roleNames(), real.roleNames());
}

TEST(DoublesContractRoles, AppModelRolesAreTheRealOnesInOrder) {
    AppModel real;
    AppModelDouble doubled;
    EXPECT_EQ(doubled.roleNames(), real.roleNames());
}

// A navigation double that has drifted from the real class in each way the contract looks at.
class DriftedNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settingsMode MEMBER settingsMode NOTIFY settingsModeChanged)

  public:
    // The one member here without drift: it must not show up among the expected problems.
    Q_INVOKABLE void enable() {}
    // The real method of this name does not take an int, so no counterpart is found and the method
    // is reported as missing.
    Q_INVOKABLE void setUiNavMode(int) {}
    // Found by name and arguments, then reported for its result, which is int in the real class.
    Q_INVOKABLE bool getConnectedGamepads() { return false; }

    bool settingsMode = false;

  signals:
    void settingsModeChanged();
};

TEST(DoublesContractCheck, FindsEveryKindOfDrift) {
    const QStringList problems =
        contractProblems(DriftedNavigation::staticMetaObject, SdlGamepadKeyNavigation::staticMetaObject);
    // The comparison depends on order. Properties come first, then methods in meta-object order,
    // where moc puts signals ahead of invokables although the class declares its signal last. The
    // missing property adds no line about its notify signal, because the check moves on after "no
    // property".
    EXPECT_EQ(problems, QStringList({QStringLiteral("no property settingsMode"),
                                     QStringLiteral("no signal settingsModeChanged()"),
                                     QStringLiteral("no invokable void setUiNavMode(int)"),
                                     QStringLiteral("bool getConnectedGamepads() returns int")}));
}

} // namespace
} // namespace twtest

#include "DoublesContractTest.moc"
