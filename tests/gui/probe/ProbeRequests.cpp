/*
 * Turns one parsed JSON request into one JSON answer. answerRequest has evaluateRequest find the
 * main window, resolve the optional scope inside it and run the expression there, then passes the
 * result to the step for the op: conversion to JSON, a screen rectangle, a picture or a native id.
 * The popup menu lookup branches off before that, because a widget menu is no part of the QML
 * document and needs no main window. Nothing is kept between requests, and failures travel back as
 * an "error" answer.
 */
#include "ProbeRequests.h"

#include "QmlEvaluation.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJSValue>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>

namespace twtest {

namespace {

QJsonObject failure(const QString& text) {
    return {{QStringLiteral("error"), text}};
}

QJsonObject success(const QJsonValue& value) {
    return {{QStringLiteral("value"), value}};
}

QJsonObject rectObject(const QRectF& rect) {
    return {{QStringLiteral("x"), rect.x()},
            {QStringLiteral("y"), rect.y()},
            {QStringLiteral("width"), rect.width()},
            {QStringLiteral("height"), rect.height()}};
}

// Calls itself for the contents of lists and maps, so nested values get the same forms as the
// outermost one: a list holding a size of 3 x 4 becomes [{"width":3,"height":4}].
QJsonValue jsonOf(const QVariant& value) {
    // A script value is unwrapped and sent through again, so that the cases below see the C++
    // value; an object in it ends in the pointer branch.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        const QJSValue script = value.value<QJSValue>();
        if (script.isQObject()) {
            return jsonOf(QVariant::fromValue(script.toQObject()));
        }
        return jsonOf(script.toVariant());
    }
    // The flag also covers pointers to derived classes, which a comparison with the QObject* type
    // alone would miss.
    if (value.metaType().flags() & QMetaType::PointerToQObject) {
        const QObject* object = value.value<QObject*>();
        if (!object) {
            return QJsonValue::Null;
        }
        return QStringLiteral("%1(%2)").arg(QLatin1String(object->metaObject()->className()),
                                            object->objectName());
    }
    switch (value.metaType().id()) {
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexRgb);
    case QMetaType::QRect:
    case QMetaType::QRectF:
        return rectObject(value.toRectF());
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF point = value.toPointF();
        return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
    }
    case QMetaType::QSize:
    case QMetaType::QSizeF: {
        const QSizeF size = value.toSizeF();
        return QJsonObject{{QStringLiteral("width"), size.width()},
                           {QStringLiteral("height"), size.height()}};
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant& item : value.toList()) {
            array.append(jsonOf(item));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            object.insert(it.key(), jsonOf(it.value()));
        }
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

} // namespace

QQuickWindow* mainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        // Dialogs and menus can be top-level Quick windows too; being a root object of its engine
        // singles out the loaded one. A window made outside QML has no engine, and the cast passes
        // that null on.
        auto* engine = quick ? qobject_cast<QQmlApplicationEngine*>(qmlEngine(quick)) : nullptr;
        if (engine && engine->rootObjects().contains(quick)) {
            return quick;
        }
    }
    return nullptr;
}

bool evaluateRequest(const QJsonObject& request, QVariant* value, QString* error) {
    QObject* scope = mainWindow();
    if (!scope) {
        *error = QStringLiteral("no main window");
        return false;
    }
    const QString scopeExpression = request.value(QStringLiteral("scope")).toString();
    if (!scopeExpression.isEmpty()) {
        const QVariant scopeValue = evaluateInDocument(scope, scopeExpression, error);
        // The error text is the sign of failure, since an undefined result can be a valid answer.
        // Callers therefore pass in an empty string.
        if (!error->isEmpty()) {
            return false;
        }
        // The object can come wrapped in a script value or as a plain pointer; a number or null
        // gives a null scope either way.
        scope = scopeValue.metaType() == QMetaType::fromType<QJSValue>()
                    ? scopeValue.value<QJSValue>().toQObject()
                    : scopeValue.value<QObject*>();
        if (!scope) {
            *error = QStringLiteral("the scope is no object: ") + scopeExpression;
            return false;
        }
    }
    const QString expression = request.value(QStringLiteral("expression")).toString();
    // This is how {"op":"grab"} alone comes to mean the main window.
    if (expression.isEmpty()) {
        *value = QVariant::fromValue(scope);
        return true;
    }
    *value = evaluateInDocument(scope, expression, error);
    return error->isEmpty();
}

namespace {

QObject* objectOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        return value.value<QJSValue>().toQObject();
    }
    // Checking the flag first makes a number or a string give null, which answerRequest reports.
    return value.metaType().flags() & QMetaType::PointerToQObject ? value.value<QObject*>() : nullptr;
}

QJsonObject screenRect(QObject* object) {
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        if (!item->window()) {
            return failure(QStringLiteral("the item is in no window"));
        }
        // The corner is mapped to the screen, while the size stays in the item's own units: a 200
        // x 267 item at global (50, 80) answers 50, 80, 200, 267.
        return success(rectObject(QRectF(item->mapToGlobal(QPointF(0, 0)), item->size())));
    }
    if (auto* window = qobject_cast<QWindow*>(object)) {
        return success(rectObject(window->geometry()));
    }
    // An unknown property reads as an invalid variant, which does not convert, so such an object
    // falls through to the failure.
    const QVariant geometry = object->property("geometry");
    if (geometry.canConvert<QRectF>()) {
        return success(rectObject(geometry.toRectF()));
    }
    return failure(QStringLiteral("no item, window or geometry"));
}

QJsonObject grab(QQuickWindow* window) {
    const QImage image = window->grabWindow();
    if (image.isNull()) {
        return failure(QStringLiteral("the window could not be rendered"));
    }
    // The PNG is built in memory and sent as Base64, because a JSON string cannot carry raw bytes.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return success(QString::fromLatin1(png.toBase64()));
}

// The entry of the open popup menu (the tray icon's menu is a widget menu) whose text, without its
// mnemonic marks, is `text`: its rectangle on the screen and whether it is the menu's active entry,
// which it becomes only once the mapped menu has seen the pointer over it.
QJsonObject popupEntry(const QString& text) {
    // With a submenu open, the active popup is that submenu, so its entries are searched and not
    // its parent's.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        return failure(QStringLiteral("no popup menu is open"));
    }
    for (QAction* action : menu->actions()) {
        // The marks are removed from the copy that text() returns, so "&Quit" matches "Quit" and
        // the action keeps its mnemonic.
        if (!action->isSeparator() && action->text().remove(QLatin1Char('&')) == text) {
            QJsonObject answer = rectObject(QRectF(
                QRect(menu->mapToGlobal(menu->actionGeometry(action).topLeft()), menu->actionGeometry(action).size())));
            answer.insert(QStringLiteral("active"), menu->activeAction() == action);
            return success(answer);
        }
    }
    return failure(QStringLiteral("no entry in the popup menu: ") + text);
}

} // namespace

// The demands on the result rise step by step: any value for evaluate, an object for rect, a Quick
// window for the rest. An unknown op is therefore named only once its expression has given a
// window; before that, the answer is the earlier failure.
QJsonObject answerRequest(const QJsonObject& request) {
    const QString op = request.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("popupEntry")) {
        return popupEntry(request.value(QStringLiteral("expression")).toString());
    }
    QVariant value;
    QString error;
    if (!evaluateRequest(request, &value, &error)) {
        return failure(error);
    }
    if (op == QLatin1String("evaluate")) {
        return success(jsonOf(value));
    }
    QObject* object = objectOf(value);
    if (!object) {
        return failure(QStringLiteral("the expression gives no object"));
    }
    if (op == QLatin1String("rect")) {
        return screenRect(object);
    }
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        return failure(QStringLiteral("the expression gives no window"));
    }
    if (op == QLatin1String("grab")) {
        return grab(window);
    }
    if (op == QLatin1String("winId")) {
        // JSON numbers are doubles, exact for integers up to 2^53, which leaves ample room for a
        // 32-bit X11 window id.
        return success(double(window->winId()));
    }
    return failure(QStringLiteral("unknown op: ") + op);
}

} // namespace twtest
