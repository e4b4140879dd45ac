/*
 * Speaks to the probe of a running program over a local socket, with one line of JSON for each
 * request and each answer. Calls pass through send(), which connects when needed, and receive(),
 * which blocks for the next line; a failure gives undefined or an empty result. Answers are
 * matched to requests by order alone, so each must be read before the next request is sent.
 */
#include "ProbeClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QThread>

namespace twtest {

namespace {
// An answer may need a whole window rendered on a busy machine.
constexpr int ANSWER_TIMEOUT_MS = 60000;
constexpr int RETRY_MS = 100;
} // namespace

ProbeClient::ProbeClient(const QString& runtimeFolder, qint64 pid)
    : path(QDir(runtimeFolder).filePath(QStringLiteral("tidewatch-probe-%1").arg(pid))) {}

bool ProbeClient::connect(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.state() != QLocalSocket::ConnectedState) {
        socket.connectToServer(path);
        if (socket.waitForConnected(1000)) {
            return true;
        }
        // Resets the socket after a failed try so that connectToServer can be called again.
        socket.abort();
        if (deadline.hasExpired()) {
            lastError = QStringLiteral("no probe at ") + path;
            return false;
        }
        QThread::msleep(RETRY_MS);
    }
    return true;
}

QJsonValue ProbeClient::request(const QString& op, const QString& expression, const QString& scope) {
    return send(op, expression, scope) ? receive() : QJsonValue::Undefined;
}

bool ProbeClient::send(const QString& op, const QString& expression, const QString& scope) {
    // Cleared for each request, so error() speaks of the latest one only.
    lastError.clear();
    if (!connect()) {
        return false;
    }
    QJsonObject request{{QStringLiteral("op"), op}, {QStringLiteral("expression"), expression}};
    if (!scope.isEmpty()) {
        request.insert(QStringLiteral("scope"), scope);
    }
    // Compact JSON holds no raw line breaks, since those inside strings are escaped, so the
    // newline marks the end of the request.
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    return true;
}

QJsonValue ProbeClient::receive() {
    const QDeadlineTimer deadline(ANSWER_TIMEOUT_MS);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) {
            lastError = QStringLiteral("no answer from the probe");
            // Dropping the connection keeps a late answer from being read as the reply to the next
            // request, which will connect afresh.
            socket.abort();
            return QJsonValue::Undefined;
        }
        socket.waitForReadyRead(200);
    }
    const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
    if (answer.contains(QStringLiteral("error"))) {
        lastError = answer.value(QStringLiteral("error")).toString();
        return QJsonValue::Undefined;
    }
    return answer.value(QStringLiteral("value"));
}

QJsonValue ProbeClient::evaluate(const QString& expression, const QString& scope) {
    return request(QStringLiteral("evaluate"), expression, scope);
}

bool ProbeClient::waitUntil(const QString& expression, int timeoutMs, const QString& scope) {
    const QDeadlineTimer deadline(timeoutMs);
    // Only a JSON true ends the wait: an expression that gives 1 or a non-empty string keeps
    // polling, so write it as a comparison.
    while (evaluate(expression, scope) != QJsonValue(true)) {
        // An error from the expression leaves the socket connected and polling goes on; a lost
        // connection ends the wait early.
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) {
            // An error from the last evaluation says more than the timeout, so it is kept.
            if (lastError.isEmpty()) {
                lastError = QStringLiteral("still not true: ") + expression;
            }
            return false;
        }
        QThread::msleep(RETRY_MS);
    }
    return true;
}

QRect ProbeClient::rect(const QString& expression, const QString& scope) {
    const QJsonObject value = request(QStringLiteral("rect"), expression, scope).toObject();
    if (value.isEmpty()) {
        return {};
    }
    return QRectF(value.value(QStringLiteral("x")).toDouble(), value.value(QStringLiteral("y")).toDouble(),
                  value.value(QStringLiteral("width")).toDouble(),
                  value.value(QStringLiteral("height")).toDouble())
        .toRect();
}

QJsonObject ProbeClient::popupEntry(const QString& text) {
    // The entry's text travels in the request's expression field.
    return request(QStringLiteral("popupEntry"), text, {}).toObject();
}

QImage ProbeClient::grab(const QString& expression, const QString& scope) {
    const QJsonValue value = request(QStringLiteral("grab"), expression, scope);
    return value.isString() ? QImage::fromData(QByteArray::fromBase64(value.toString().toLatin1()), "PNG")
                            : QImage();
}

quint64 ProbeClient::windowId(const QString& expression, const QString& scope) {
    // JSON numbers arrive as doubles, which hold a 32-bit X id exactly; a failed request converts
    // to 0.
    return quint64(request(QStringLiteral("winId"), expression, scope).toDouble());
}

// True means only that the request was written. The caller then acts and must call frameAnswer()
// before any other request, which would otherwise take this answer as its own.
bool ProbeClient::requestFrameAfter(const QString& expression, const QString& scope) {
    return send(QStringLiteral("frameAfter"), expression, scope);
}

QJsonObject ProbeClient::frameAnswer() {
    return receive().toObject();
}

} // namespace twtest
