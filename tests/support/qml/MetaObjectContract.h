// The contract between a native QML type and its test double: the same properties (name, type,
// constant, writable, notifying) and the same public methods and signals, in the same order.
#pragma once

#include <gtest/gtest.h>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QStringList>

namespace twtest {

inline QStringList publicMethods(const QMetaObject& meta) {
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() != QMetaMethod::Private) {
            methods << QString::fromLatin1(method.typeName()) + QLatin1Char(' ') +
                           QString::fromLatin1(method.methodSignature());
        }
    }
    return methods;
}

inline void expectSameQmlInterface(const QMetaObject& real, const QMetaObject& stand) {
    ASSERT_EQ(real.propertyCount() - real.propertyOffset(), stand.propertyCount() - stand.propertyOffset());
    for (int i = 0; i < real.propertyCount() - real.propertyOffset(); ++i) {
        const QMetaProperty a = real.property(real.propertyOffset() + i);
        const QMetaProperty b = stand.property(stand.propertyOffset() + i);
        EXPECT_STREQ(a.name(), b.name());
        EXPECT_EQ(a.metaType(), b.metaType()) << a.name();
        EXPECT_EQ(a.isConstant(), b.isConstant()) << a.name();
        EXPECT_EQ(a.isWritable(), b.isWritable()) << a.name();
        EXPECT_EQ(a.hasNotifySignal(), b.hasNotifySignal()) << a.name();
    }
    EXPECT_EQ(publicMethods(real), publicMethods(stand));
}

} // namespace twtest
