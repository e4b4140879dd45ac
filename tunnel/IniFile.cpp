#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

const QByteArray BYTE_ORDER_MARK("\xEF\xBB\xBF");

struct IniText {
    bool byteOrderMark = false;
    QByteArray lineEnding;
    QStringList lines;
};

// The file's lines as both the reader and the writer see them: the byte order mark dropped, UTF-8,
// split at LF with one trailing CR removed from each line, a last empty part (after the final LF) dropped.
// In a file with LF ends, a last line without a line end loses all its trailing CRs (white space that
// carries nothing): the LF that the writer puts after it would otherwise turn a CR that stayed into a
// CR LF, and the next save would switch the whole file to CR LF ends.
IniText splitIniText(QByteArray bytes) {
    IniText text;
    text.lineEnding = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    if (bytes.startsWith(BYTE_ORDER_MARK)) {
        text.byteOrderMark = true;
        bytes.remove(0, BYTE_ORDER_MARK.size());
    }
    // Only the one mark above is dropped: a second U+FEFF belongs to the first line.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    text.lines = QString(utf8(bytes)).split(QLatin1Char('\n'));
    if (text.lines.last().isEmpty()) {
        text.lines.removeLast();
    } else if (text.lineEnding == "\n") {
        QString& unterminated = text.lines.last();
        while (unterminated.endsWith(QLatin1Char('\r'))) {
            unterminated.chop(1);
        }
    }
    for (QString& line : text.lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return text;
}

// The lower-case key of a key line, or a null string for a line that carries nothing (empty, comment,
// section header, no "=" after its first character). `value` receives the untrimmed text after the "=".
QString iniLineKey(const QString& line, QString* value = nullptr) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')) ||
        trimmed.startsWith(QLatin1Char('['))) {
        return QString();
    }
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals <= 0) {
        return QString();
    }
    if (value) {
        *value = trimmed.mid(equals + 1);
    }
    return trimmed.left(equals).trimmed().toLower();
}

} // namespace

IniValues readIniFile(const QString& path) {
    IniValues values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return values;
    }
    for (const QString& line : splitIniText(file.readAll()).lines) {
        QString value;
        const QString key = iniLineKey(line, &value);
        if (key.isNull()) {
            continue;
        }
        value = value.trimmed();
        const qsizetype hash = value.indexOf(QLatin1Char('#'));
        if (hash >= 0) {
            value = value.left(hash).trimmed();
        }
        values.insert(key, value);
    }
    return values;
}

bool writeIniPreservingLines(const QString& path, const QList<IniLineEdit>& edits, QString* error) {
    if (error) {
        error->clear();
    }
    const auto fail = [&](const QString& message) {
        if (error) {
            *error = message;
        }
        return false;
    };

    QByteArray original;
    const bool existed = QFile::exists(path);
    if (existed) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(QStringLiteral("读不到 %1：%2").arg(path, file.errorString()));
        }
        original = file.readAll();
    }
    const IniText text = splitIniText(original);

    QList<bool> done(edits.size(), false);
    QStringList output;
    for (const QString& line : text.lines) {
        const QString key = iniLineKey(line);
        qsizetype owner = -1;
        if (!key.isNull()) {
            for (qsizetype i = 0; i < edits.size(); ++i) {
                if (edits[i].keys.contains(key)) {
                    owner = i;
                    break;
                }
            }
        }
        if (owner < 0) {
            output.append(line);
            continue;
        }
        if (done[owner]) {
            continue;
        }
        done[owner] = true;
        if (!edits[owner].line.isEmpty()) {
            output.append(edits[owner].line);
        }
    }
    for (qsizetype i = 0; i < edits.size(); ++i) {
        if (!done[i] && !edits[i].line.isEmpty()) {
            output.append(edits[i].line);
        }
    }

    // A kept line that now comes first and starts with U+FEFF would read as a byte order mark and lose
    // that character from its key; a mark in front keeps it as it was.
    const bool markFirstLine = !output.isEmpty() && output.first().startsWith(QChar(0xFEFF));
    QByteArray bytes = text.byteOrderMark || markFirstLine ? BYTE_ORDER_MARK : QByteArray();
    bytes += output.join(QString::fromLatin1(text.lineEnding)).toUtf8();
    bytes += text.lineEnding;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
    }
    // A new file may hold secrets: owner only. An existing file keeps its mode.
    if (!existed && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return fail(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("写入 %1 不完整：%2").arg(path, reason));
    }
    if (!file.commit()) {
        return fail(QStringLiteral("保存 %1 失败：%2").arg(path, file.errorString()));
    }
    return true;
}
