#include "ProbeFrames.h"

#include "ProbeRequests.h"

#include <QEvent>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QQuickWindow>

#include <atomic>
#include <chrono>

namespace twtest {

namespace {

qint64 monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void writeAnswer(QLocalSocket* socket, const QJsonObject& answer) {
    socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
}

// The number of frames a window has swapped, as a child of the window.
class FrameCount : public QObject {
    Q_OBJECT

  public:
    explicit FrameCount(QQuickWindow* window) : QObject(window) {
        connect(
            window, &QQuickWindow::frameSwapped, this, [this] { swaps.fetch_add(1); }, Qt::DirectConnection);
    }

    static FrameCount* of(QQuickWindow* window) {
        auto* count = window->findChild<FrameCount*>(QString(), Qt::FindDirectChildrenOnly);
        return count ? count : new FrameCount(window);
    }

    std::atomic<int> swaps{0};
};

// One frame request: the expression is evaluated as each frame of the window starts; the frame that
// starts with it true is answered when swapped. Goes with the socket, or once it has answered.
class FrameWait : public QObject {
  public:
    FrameWait(QLocalSocket* socket, QQuickWindow* window, const QJsonObject& request)
        : QObject(socket), socket(socket), request(request), count(FrameCount::of(window)) {
        connect(window, &QQuickWindow::afterAnimating, this, &FrameWait::frameStarts);
        // The render thread's signal, where there is one; the answer goes back to this thread.
        connect(
            window, &QQuickWindow::frameSwapped, this, [this] { swapped(monotonicNow()); },
            Qt::DirectConnection);
        window->update();
    }

  private:
    void frameStarts() {
        if (held) {
            return;
        }
        QVariant value;
        QString error;
        if (!evaluateRequest(request, &value, &error)) {
            finish({{QStringLiteral("error"), error}});
        } else if (value.toBool()) {
            held = true;
        }
    }

    void swapped(qint64 time) {
        if (!held.load() || answered.exchange(true)) {
            return;
        }
        const int frame = count->swaps.load();
        QMetaObject::invokeMethod(this, [this, time, frame] {
            finish({{QStringLiteral("value"),
                     QJsonObject{{QStringLiteral("time"), double(time)}, {QStringLiteral("frame"), frame}}}});
        });
    }

    void finish(const QJsonObject& answer) {
        writeAnswer(socket, answer);
        deleteLater();
    }

    QLocalSocket* socket;
    QJsonObject request;
    FrameCount* count; // the window's child: it outlives every signal of the window
    std::atomic<bool> held{false};
    std::atomic<bool> answered{false};
};

} // namespace

bool isFrameRequest(const QJsonObject& request) {
    return request.value(QStringLiteral("op")).toString() == QLatin1String("frameAfter");
}

void answerAfterFrame(QLocalSocket* socket, const QJsonObject& request) {
    QQuickWindow* window = mainWindow();
    if (!window) {
        writeAnswer(socket, {{QStringLiteral("error"), QStringLiteral("no main window")}});
        return;
    }
    new FrameWait(socket, window, request);
}

bool startsFirstFrame(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(receiver);
    if (!window || window->findChild<FrameCount*>(QString(), Qt::FindDirectChildrenOnly)) {
        return false;
    }
    new FrameCount(window);
    return true;
}

} // namespace twtest

#include "ProbeFrames.moc"
