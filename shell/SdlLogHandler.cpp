#include "SdlLogHandler.h"

#include "LogWriter.h"

#include <QString>

namespace {

QString priorityName(SDL_LogPriority priority) {
    switch (priority) {
    case SDL_LOG_PRIORITY_VERBOSE:
        return QStringLiteral("Verbose");
    case SDL_LOG_PRIORITY_DEBUG:
        return QStringLiteral("Debug");
    case SDL_LOG_PRIORITY_INFO:
        return QStringLiteral("Info");
    case SDL_LOG_PRIORITY_WARN:
        return QStringLiteral("Warn");
    case SDL_LOG_PRIORITY_ERROR:
        return QStringLiteral("Error");
    case SDL_LOG_PRIORITY_CRITICAL:
        return QStringLiteral("Critical");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

void sdlLogHandler(void*, int category, SDL_LogPriority priority, const char* message) {
    if (quietLoggingEnabled() && priority >= SDL_LOG_PRIORITY_VERBOSE && priority <= SDL_LOG_PRIORITY_WARN) {
        return;
    }
    writeLogLine(QStringLiteral("%1 - SDL %2 (%3): %4\n")
                     .arg(logTimeField(), priorityName(priority), QString::number(category),
                          QString::fromUtf8(message ? message : "")));
}
