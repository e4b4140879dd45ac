/*
 * Gives a demo flushed output lines, a wait that keeps events running, portable settings and
 * range-checked number options. The functions share no variables, but preparePortableSettings
 * changes process-wide state, the working folder and the QSettings defaults, so it belongs before
 * the first QSettings object.
 */
#include "DemoSupport.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace twdemo {

void say(const char* prefix, const QString& line) {
    printf("%s: %s\n", prefix, line.toLocal8Bit().constData());
    fflush(stdout);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

bool preparePortableSettings(const QString& folder) {
    if (!QDir::setCurrent(folder)) {
        return false;
    }
    QFile marker(QStringLiteral("portable.dat"));
    if (!marker.open(QIODevice::WriteOnly)) {
        return false;
    }
    marker.close();
    const bool portable = QFile::exists(QStringLiteral("portable.dat"));
    if (portable) {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QDir::currentPath());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QDir::currentPath());
    }
    AppPaths::initialize(portable);
    return portable;
}

bool parseNumber(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    // No digits leaves end at text, and "12x" leaves it at the x; *out is written only after both
    // checks and the range pass.
    if (end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = int(value);
    return true;
}

} // namespace twdemo
