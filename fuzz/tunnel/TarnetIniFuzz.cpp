// Reads arbitrary bytes as tarnet.ini and rewrites them with a fixed edit list. Reading the output back
// must give the edited keys' new values (deleted keys absent) and every other key's old value, and
// writing the output again must give the same bytes: the reader and the writer see the same lines.
#include "IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QList<IniLineEdit> EDITS = {
    {{"server"}, QStringLiteral("server = fuzzed.example")},
    {{"tcp_port"}, QStringLiteral("tcp_port = 7000")},
    {{"password", "password_dpapi"}, QString()},
    {{"sunshine_pass", "sunshine_pass_dpapi"}, QStringLiteral("sunshine_pass_dpapi = dpapi:v1:QUJD")},
};
const IniValues EDITED = {
    {QStringLiteral("server"), QStringLiteral("fuzzed.example")},
    {QStringLiteral("tcp_port"), QStringLiteral("7000")},
    {QStringLiteral("sunshine_pass_dpapi"), QStringLiteral("dpapi:v1:QUJD")},
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        abort();
    }
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        abort();
    }
}

// Memory-backed when the system has /dev/shm: every write is an atomic save, synced to disk.
QTemporaryDir& scratch() {
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/tw-fuzz-ini-XXXXXX"));
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir& dir = scratch();
    const QString path = dir.filePath(QStringLiteral("tarnet.ini"));
    writeAll(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    IniValues expected = readIniFile(path);
    for (const IniLineEdit& edit : EDITS) {
        for (const QString& key : edit.keys) {
            expected.remove(key);
        }
    }
    expected.insert(EDITED);

    if (!writeIniPreservingLines(path, EDITS)) {
        abort();
    }
    const QByteArray once = readAll(path);
    if (readIniFile(path) != expected) {
        abort();
    }
    if (!writeIniPreservingLines(path, EDITS) || readAll(path) != once) {
        abort();
    }
    return 0;
}
