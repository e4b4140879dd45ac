// The facade side of the core's telemetry: the maps and lists the telemetry page binds to, the
// diagnostics export, the clipboard copy of a report and the formatters of byte counts and rates.
#include "TarnetTunnel.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint64 METRICS_CACHE_MS = 900;

QVariantMap parseObject(const std::string& json) {
    if (json.empty()) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

} // namespace

QVariantMap TarnetTunnel::telemetry() const {
    return parseObject(coreTelemetryJson());
}

QVariantMap TarnetTunnel::metricsSnapshot() const {
    if (!running()) {
        return {};
    }
    if (metricsCacheTime_.isValid() && metricsCacheTime_.elapsed() < METRICS_CACHE_MS &&
        !metricsCache_.isEmpty()) {
        return metricsCache_;
    }
    metricsCache_ = parseObject(coreMetricsSnapshotJson());
    metricsCacheTime_.start();
    return metricsCache_;
}

QVariantList TarnetTunnel::history() const {
    return metricsSnapshot().value(QStringLiteral("history")).toList();
}

QVariantList TarnetTunnel::events() const {
    return metricsSnapshot().value(QStringLiteral("events")).toList();
}

QString TarnetTunnel::exportDiagnostics() {
    QJsonObject report = QJsonObject::fromVariantMap(telemetry());
    const QVariantMap snapshot = metricsSnapshot();
    for (const char* key : {"schema", "events", "history"}) {
        const QString name = QLatin1String(key);
        if (snapshot.contains(name)) {
            report.insert(name, QJsonValue::fromVariant(snapshot.value(name)));
        }
    }
    report.remove(QStringLiteral("device_name"));
    report.remove(QStringLiteral("peer_report_json"));

    const QString failed = QStringLiteral("诊断保存失败");
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Pebblecast");
    if (!QDir().mkpath(folder)) {
        return failed;
    }
    const QString path = folder + QStringLiteral("/diagnostics-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QStringLiteral(".json");
    QSaveFile file(path);
    // The report names servers and routes: owner-only, which QSaveFile does not give a new file.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return failed;
    }
    file.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    return file.commit() ? path : failed;
}

QString TarnetTunnel::formatByteCount(qlonglong bytes) {
    const qlonglong x = qMax<qlonglong>(bytes, 0);
    if (x < 1024) {
        return QString::number(x) + QStringLiteral(" B");
    }
    if (x < 1048576) {
        return QString::number(double(x) / 1024.0, 'f', x < 102400 ? 1 : 0) + QStringLiteral(" KB");
    }
    return QString::number(double(x) / 1048576.0, 'f', x < 104857600 ? 1 : 0) + QStringLiteral(" MB");
}

QString TarnetTunnel::formatRate(qlonglong bytesPerSecond) const {
    return formatBytes(bytesPerSecond) + QStringLiteral("/s");
}

void TarnetTunnel::copyReport(const QString& report) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning("copyReport: no clipboard without a QGuiApplication");
        return;
    }
    QGuiApplication::clipboard()->setText(report, QClipboard::Clipboard);
}
