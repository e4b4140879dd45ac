// The telemetry side of the TarnetTunnel double: counted reads of the state's telemetry, history and
// events, and the export's preset answer.
#include "TarnetTunnel.h"
#include "TarnetTunnelDouble.h"

QVariantMap TarnetTunnelDouble::telemetry() const {
    ++telemetryReadCount;
    return state.value(QStringLiteral("telemetry")).toMap();
}

QVariantList TarnetTunnelDouble::history() const {
    ++historyReadCount;
    return state.value(QStringLiteral("history")).toList();
}

QVariantList TarnetTunnelDouble::events() const {
    ++eventsReadCount;
    return state.value(QStringLiteral("events")).toList();
}

QString TarnetTunnelDouble::formatBytes(qlonglong bytes) const {
    return TarnetTunnel::formatByteCount(bytes);
}

QString TarnetTunnelDouble::exportDiagnostics() {
    ++exportCount;
    return state.value(QStringLiteral("exportResult")).toString();
}

QVariantMap TarnetTunnelDouble::telemetryReads() const {
    return {{QStringLiteral("telemetry"), telemetryReadCount},
            {QStringLiteral("history"), historyReadCount},
            {QStringLiteral("events"), eventsReadCount},
            {QStringLiteral("exportDiagnostics"), exportCount}};
}
