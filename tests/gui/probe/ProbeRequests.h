// What the probe answers, on the application's main thread. Every request names an "op"; its
// "expression" is evaluated in the main window's document (the window that a QQmlApplicationEngine
// loaded as its root object) with the window as its scope, or, when "scope" is given, in the document
// of the object that "scope" evaluates to there (a page, a dialog), with that object as the scope:
//   {"op":"evaluate","expression":e[,"scope":s]} -> {"value":v}: the result as JSON; a QObject becomes
//       "ClassName(objectName)", a colour its "#rrggbb" name, a rectangle or point an object of its
//       coordinates;
//   {"op":"rect","expression":e[,"scope":s]} -> {"value":{"x","y","width","height"}}: the rectangle
//       in screen coordinates of the item, window, or object with a "geometry" rectangle (the tray
//       icon), that e gives;
//   {"op":"grab"[,"expression":e[,"scope":s]]} -> {"value":"<Base64 PNG>"}: the window that e gives
//       (the main window without e), rendered;
//   {"op":"winId"[,"expression":e[,"scope":s]]} -> {"value":n}: that window's native id.
// A failure answers {"error":"…"} (no main window yet, a script error, a wrong kind of object).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

class QQuickWindow;

namespace twtest {

QJsonObject answerRequest(const QJsonObject& request);

// The window that a QQuickApplicationEngine loaded as its root object; null before there is one.
QQuickWindow* mainWindow();
// Evaluates the request's expression where its scope says (an empty expression gives the scope
// itself); false with `error` set on a failure.
bool evaluateRequest(const QJsonObject& request, QVariant* value, QString* error);

} // namespace twtest
