/*
 * Plays back a scripted session: script stores the answers, initialize and takeQualitySession
 * return them at once, and start hands its stored signals to emitQueued, which posts one event per
 * entry that emitNow later turns into a real signal. Queued signals therefore reach the page only
 * once the event loop runs on this object's thread.
 */
#include "SessionDouble.h"

#include <QMetaObject>

bool SessionDouble::initialize(QQuickWindow*) {
    calls << QStringLiteral("initialize()");
    // This signal is emitted directly, before the result is returned, and does not change it: with
    // only "initializeError" scripted, the caller sees the error and still gets true.
    if (!initializeError.isEmpty()) {
        emit displayLaunchError(initializeError);
    }
    return initializeResult;
}

void SessionDouble::start() {
    calls << QStringLiteral("start()");
    // The script is kept, so a second start queues the same signals again.
    emitQueued(startScript);
}

void SessionDouble::setMenuOpen(bool open) {
    calls << QStringLiteral("setMenuOpen(%1)").arg(open ? QStringLiteral("true") : QStringLiteral("false"));
}

void SessionDouble::disconnectForSwitch() {
    calls << QStringLiteral("disconnectForSwitch()");
}

bool SessionDouble::qualityPending() const {
    return pendingQuality;
}

QObject* SessionDouble::takeQualitySession() {
    calls << QStringLiteral("takeQualitySession()");
    if (!pendingQuality) {
        return nullptr;
    }
    // The pending flag is used up here, so a second call returns null until script sets
    // "qualityPending" again.
    pendingQuality = false;
    // A guarded pointer: if the replacement was destroyed in the meantime, this gives null instead
    // of a dangling address.
    return replacement.data();
}

QVariantMap SessionDouble::diagnosticReport() {
    calls << QStringLiteral("diagnosticReport()");
    return report;
}

void SessionDouble::script(const QVariantMap& values) {
    // Testing for the key, not the value, lets a test script an explicit false or an empty text.
    if (values.contains(QStringLiteral("initialize"))) {
        initializeResult = values.value(QStringLiteral("initialize")).toBool();
    }
    if (values.contains(QStringLiteral("initializeError"))) {
        initializeError = values.value(QStringLiteral("initializeError")).toString();
    }
    if (values.contains(QStringLiteral("warnings"))) {
        launchWarnings = values.value(QStringLiteral("warnings")).toStringList();
        emit launchWarningsChanged();
    }
    if (values.contains(QStringLiteral("onStart"))) {
        startScript = values.value(QStringLiteral("onStart")).toList();
    }
    if (values.contains(QStringLiteral("qualityPending"))) {
        pendingQuality = values.value(QStringLiteral("qualityPending")).toBool();
    }
    if (values.contains(QStringLiteral("replacement"))) {
        replacement = values.value(QStringLiteral("replacement")).value<QObject*>();
    }
    if (values.contains(QStringLiteral("report"))) {
        report = values.value(QStringLiteral("report")).toMap();
    }
}

void SessionDouble::emitQueued(const QVariantList& entries) {
    for (const QVariant& entry : entries) {
        const QVariantList signal = entry.toList();
        // The entry is captured by value because the caller's list may be gone when the event
        // runs. With this object as the context, events still waiting are dropped when it is
        // destroyed.
        QMetaObject::invokeMethod(
            this, [this, signal] { emitNow(signal); }, Qt::QueuedConnection);
    }
}

void SessionDouble::emitNow(const QVariantList& entry) {
    // Positions past the end of the entry read as empty or 0, so ["stageFailed", "x"] emits "x", 0
    // and an empty text.
    const QString name = entry.value(0).toString();
    if (name == QLatin1String("stageStarting")) {
        emit stageStarting(entry.value(1).toString());
    } else if (name == QLatin1String("stageFailed")) {
        emit stageFailed(entry.value(1).toString(), entry.value(2).toInt(), entry.value(3).toString());
    } else if (name == QLatin1String("connectionStarted")) {
        emit connectionStarted();
    } else if (name == QLatin1String("displayLaunchError")) {
        emit displayLaunchError(entry.value(1).toString());
    } else if (name == QLatin1String("quitStarting")) {
        emit quitStarting();
    } else if (name == QLatin1String("sessionFinished")) {
        emit sessionFinished(entry.value(1).toInt());
    } else if (name == QLatin1String("readyForDeletion")) {
        emit readyForDeletion();
    } else {
        qWarning("SessionDouble: no signal %s", qPrintable(name));
    }
}
