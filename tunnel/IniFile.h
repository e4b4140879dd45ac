#pragma once
// tarnet.ini: "key = value" lines in UTF-8, LF or CR LF line ends, an optional byte order mark; "#" and
// ";" lines and "[section]" headers carry nothing. The reader and the writer split the file into the
// same lines, so a key the reader finds is a key the writer can replace.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Lower-case key to value.
using IniValues = QMap<QString, QString>;

// One change for writeIniPreservingLines.
struct IniLineEdit {
    QStringList keys; // lower-case keys that this edit owns
    QString line;     // the whole replacement line; empty deletes every line of the owned keys
};

// Reads the key lines of `path`: keys lower-cased, values trimmed and cut at their first "#", the last
// occurrence of a key winning. Empty when the file cannot be opened.
IniValues readIniFile(const QString& path);

// Rewrites `path` (creating it, mode 0600, when missing): each edit's line replaces the first line of its
// keys and later lines of those keys are dropped; edits whose keys were not found are appended in order.
// The byte order mark, the line ending and every other line stay byte for byte. Saves atomically; on
// failure returns false with the reason in `error` and leaves the old file as it was.
bool writeIniPreservingLines(const QString& path, const QList<IniLineEdit>& edits, QString* error = nullptr);
