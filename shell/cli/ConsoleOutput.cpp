#include "ConsoleOutput.h"

#include <QByteArray>

void writeConsoleLine(FILE* stream, const QString& text) {
    QByteArray bytes = text.toLocal8Bit();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
