// The test side of the probe (tests/gui/probe/): a connection to the probe of one running program, and
// the requests of ProbeRequests.h as calls that block until the answer comes. Expressions are
// evaluated in the main window's document, or in the document of the object that `scope` gives there.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QRect>
#include <QString>

namespace twtest {

class ProbeClient {
  public:
    // The probe of the process `pid`, whose runtime folder is `runtimeFolder`.
    ProbeClient(const QString& runtimeFolder, qint64 pid);

    // Connects, retrying until `timeoutMs` pass (the program may still be starting); false then.
    bool connect(int timeoutMs = 60000);

    // The result of `expression`; undefined (with error() set) on a failure.
    QJsonValue evaluate(const QString& expression, const QString& scope = {});
    // Evaluates `expression` until it gives true (or `timeoutMs` pass: false). Errors count as not
    // yet: the main window may not be loaded.
    bool waitUntil(const QString& expression, int timeoutMs = 60000, const QString& scope = {});
    // The item's, window's or tray icon's rectangle in screen coordinates; null on a failure.
    QRect rect(const QString& expression, const QString& scope = {});
    // The entry of the open popup menu with the text `text`: its rectangle on the screen ("x", "y",
    // "width", "height") and whether the menu has made it its active entry ("active"); empty on a failure.
    QJsonObject popupEntry(const QString& text);
    // The window rendered (the main window without an expression); null on a failure.
    QImage grab(const QString& expression = {}, const QString& scope = {});
    // The window's X id (the main window without an expression); 0 on a failure.
    quint64 windowId(const QString& expression = {}, const QString& scope = {});

    // The frame op (tests/gui/probe/ProbeFrames.h) in two halves, so that the caller acts while the
    // probe waits: the request for the first frame that starts with `expression` true, then its answer
    // ({"time","frame"}; empty on a failure, with error() set).
    bool requestFrameAfter(const QString& expression, const QString& scope = {});
    QJsonObject frameAnswer();

    // Why the last request failed ("" when it did not).
    const QString& error() const { return lastError; }

  private:
    QJsonValue request(const QString& op, const QString& expression, const QString& scope);
    bool send(const QString& op, const QString& expression, const QString& scope);
    QJsonValue receive();

    QString path;
    QLocalSocket socket;
    QString lastError;
};

} // namespace twtest
