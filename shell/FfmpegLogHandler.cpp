/*
 * Filters FFmpeg's messages by level, formats them under a mutex and passes them to writeLogLine.
 */
#include "FfmpegLogHandler.h"

#include "LogWriter.h"

#include <QString>

#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::mutex ffmpegFormatMutex;
// FFmpeg's print-prefix state: 1 while the next text starts a line.
int ffmpegLineStart = 1;

} // namespace

void ffmpegLogHandler(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg may carry a colour tint above the low byte; without the mask such a message would
    // compare as far too verbose.
    level &= 0xff;
    if (level > av_log_get_level() || (quietLoggingEnabled() && level > AV_LOG_WARNING)) {
        return;
    }

    char text[1024];
    bool startsLine = false;
    {
        std::lock_guard lock(ffmpegFormatMutex);
        // Read before the formatting call, which updates the state for the next text.
        startsLine = ffmpegLineStart != 0;
        va_list copy;
        // Formatting consumes the copy, leaving the caller's list untouched.
        va_copy(copy, arguments);
        av_log_format_line(context, level, format, copy, text, sizeof text, &ffmpegLineStart);
        va_end(copy);
    }
    const QString body = QString::fromUtf8(text, qsizetype(strnlen(text, sizeof text)));
    if (!startsLine) {
        writeLogLine(body);
        return;
    }
    writeLogLine(QStringLiteral("%1 - FFmpeg: %2").arg(logTimeField(), body));
}
