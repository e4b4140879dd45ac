// The native singletons' doubles of the QML tests against the real classes: every invokable, slot,
// signal and property that a double offers, the real class offers too, with the same signature,
// result, kind and type, so that a document the doubles accept also runs on the real singletons.
#include "ComputerManager.h"
#include "ComputerManagerDouble.h"
#include "SdlGamepadKeyNavigation.h"
#include "SdlGamepadKeyNavigationDouble.h"
#include "SystemProperties.h"
#include "SystemPropertiesDouble.h"

#include <gtest/gtest.h>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

namespace {

void expectOffersWhatTheDoubleOffers(const QMetaObject& real, const QMetaObject& standIn) {
    for (int i = standIn.methodOffset(); i < standIn.methodCount(); ++i) {
        const QMetaMethod method = standIn.method(i);
        const QByteArray signature = method.methodSignature();
        const int index = real.indexOfMethod(signature.constData());
        ASSERT_GE(index, 0) << real.className() << " lacks " << signature.constData();
        const QMetaMethod counterpart = real.method(index);
        EXPECT_EQ(counterpart.methodType(), method.methodType()) << signature.constData();
        EXPECT_EQ(counterpart.access(), method.access()) << signature.constData();
        EXPECT_STREQ(counterpart.typeName(), method.typeName()) << signature.constData();
    }
    for (int i = standIn.propertyOffset(); i < standIn.propertyCount(); ++i) {
        const QMetaProperty property = standIn.property(i);
        const int index = real.indexOfProperty(property.name());
        ASSERT_GE(index, 0) << real.className() << " lacks the property " << property.name();
        const QMetaProperty counterpart = real.property(index);
        EXPECT_STREQ(counterpart.typeName(), property.typeName()) << property.name();
        EXPECT_EQ(counterpart.isConstant(), property.isConstant()) << property.name();
        EXPECT_EQ(counterpart.hasNotifySignal(), property.hasNotifySignal()) << property.name();
        if (property.hasNotifySignal()) {
            EXPECT_EQ(counterpart.notifySignal().methodSignature(), property.notifySignal().methodSignature())
                << property.name();
        }
    }
}

TEST(QmlDoublesContract, ComputerManager) {
    expectOffersWhatTheDoubleOffers(ComputerManager::staticMetaObject,
                                    ComputerManagerDouble::staticMetaObject);
}

TEST(QmlDoublesContract, SdlGamepadKeyNavigation) {
    expectOffersWhatTheDoubleOffers(SdlGamepadKeyNavigation::staticMetaObject,
                                    SdlGamepadKeyNavigationDouble::staticMetaObject);
}

TEST(QmlDoublesContract, SystemProperties) {
    expectOffersWhatTheDoubleOffers(SystemProperties::staticMetaObject,
                                    SystemPropertiesDouble::staticMetaObject);
}

} // namespace
