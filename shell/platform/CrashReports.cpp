/*
 * Writes a report file when a fatal signal hits the process, then lets that signal end it.
 * installCrashReports prepares the texts, buffers, log descriptor and alternate stack in normal
 * running, and registers crashDumpFilter last. In the handler the first crashing thread opens the
 * file, fills it through writeReport, adds one line to the log and raises the signal again under
 * its default action. The handler builds its texts with FixedText in buffers that exist already,
 * because a crash may leave the heap damaged or locked.
 */
#include "CrashReports.h"

#include "LogWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// A signal added here also needs a case in signalName, or its report says "unknown".
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Goes from 0 to 1 once and is never reset, so a process writes at most one report.
std::atomic<int> crashDumpWritten{0};

// Prepared by installCrashReports and never freed: the handler may run at any time until the end.
const char* preparedLogDirectory = nullptr;
std::size_t preparedLogDirectoryLength = 0;
const char* preparedVersion = nullptr;
int preparedLogDescriptor = STDERR_FILENO;
char* pathBuffer = nullptr;
std::size_t pathCapacity = 0;
char* lineBuffer = nullptr;
// The main thread's alternate signal stack; only the kernel refers to it otherwise.
char* alternateStack = nullptr;
std::size_t lineCapacity = 0;

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "unknown";
    }
}

// Text built in a fixed buffer without allocating; what does not fit is cut.
class FixedText {
  public:
    FixedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    // Keeps length_ below capacity_, with the last byte left for the terminator: a capacity of 4
    // turns "abcde" into "abc". The capacity must be at least 1, as the terminator is always
    // written.
    void add(const char* text, std::size_t length) {
        for (std::size_t i = 0; i < length && length_ + 1 < capacity_; ++i) {
            buffer_[length_++] = text[i];
        }
        buffer_[length_] = '\0';
    }
    void add(const char* text) { add(text, strlen(text)); }
    void addNumber(long long value) {
        char digits[24];
        std::size_t count = 0;
        // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude
        // does not fit the signed type.
        unsigned long long magnitude =
            value < 0 ? 0ULL - (unsigned long long)(value) : (unsigned long long)(value);
        // Digits are filled in from the end: 305 puts '5', '0' and '3' at places 23, 22 and 21,
        // and the last three bytes are added. The loop runs at least once, so 0 gives "0".
        do {
            digits[sizeof digits - 1 - count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            add("-");
        }
        add(digits + sizeof digits - count, count);
    }
    void addHex(unsigned long long value) {
        char digits[20];
        std::size_t count = 0;
        do {
            digits[sizeof digits - 1 - count++] = "0123456789abcdef"[value % 16];
            value /= 16;
        } while (value != 0);
        add("0x");
        add(digits + sizeof digits - count, count);
    }
    // As Qt's debug stream prints a string: in double quotes, with quotes and backslashes escaped.
    void addQuoted(const char* text) {
        add("\"");
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c == '"' || *c == '\\') {
                add("\\");
            }
            add(c, 1);
        }
        add("\"");
    }

    const char* data() const { return buffer_; }
    std::size_t length() const { return length_; }

  private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// Writes all of `length` bytes; returns 0 or the errno of the failed write.
int writeAll(int descriptor, const char* data, std::size_t length) {
    while (length > 0) {
        // A write may take fewer bytes than asked, so the loop goes on with the rest; an
        // interrupted one is repeated.
        const ssize_t written = ::write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        length -= std::size_t(written);
    }
    return 0;
}

void sleepMilliseconds(long milliseconds) {
    // The nanoseconds must stay below one second: 500 gives 0 s and 500000000 ns, 10000 gives 10 s
    // and 0 ns. An interrupted sleep goes on with the remaining time.
    timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void endBySignal(int signal) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // process when crashDumpFilter returns. The parent process then sees the original signal as
    // the cause.
    raise(signal);
}

// The report's text: who crashed, how, where, and the process's memory map. Returns 0 or an errno.
int writeReport(int descriptor, int signal, const siginfo_t* info, long long seconds) {
    char header[512];
    FixedText text(header, sizeof header);
    text.add(preparedVersion);
    text.add(" crash report\nSignal: ");
    text.addNumber(signal);
    text.add(" (");
    text.add(signalName(signal));
    text.add(")\nCode: ");
    text.addNumber(info ? info->si_code : 0);
    text.add("\nAddress: ");
    text.addHex(info ? (unsigned long long)(uintptr_t(info->si_addr)) : 0);
    text.add("\nThread: ");
    text.addNumber(long(syscall(SYS_gettid)));
    text.add("\nTime: ");
    text.addNumber(seconds);
    text.add("\n\nBacktrace:\n");
    // Written before the backtrace is taken, so that a second fault while unwinding still leaves
    // the header in the file.
    int error = writeAll(descriptor, text.data(), text.length());

    void* frames[64];
    // This variant writes to the descriptor directly, where backtrace_symbols would allocate its
    // result.
    backtrace_symbols_fd(frames, backtrace(frames, 64), descriptor);

    static const char mapsTitle[] = "\nMemory map:\n";
    if (error == 0) {
        error = writeAll(descriptor, mapsTitle, sizeof mapsTitle - 1);
    }
    // The load addresses in the map are needed to relate the backtrace's addresses to their
    // modules. A map that cannot be opened does not count as an error.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char chunk[4096];
        ssize_t count;
        // The error is tested first, so reading stops after a failed write.
        while (error == 0 &&
               ((count = ::read(maps, chunk, sizeof chunk)) > 0 || (count < 0 && errno == EINTR))) {
            if (count > 0) {
                error = writeAll(descriptor, chunk, std::size_t(count));
            }
        }
        ::close(maps);
    }
    return error;
}

void writeCriticalLine(const char* message, const char* path, int error) {
    FixedText line(lineBuffer, lineCapacity);
    char time[32];
    line.add(time, formatLogTime(logClockMilliseconds(), time, sizeof time));
    line.add(" - Qt Critical: Unhandled exception! ");
    line.add(message);
    if (path) {
        line.add(" ");
        line.addQuoted(path);
    }
    // With a path, error 13 ends the line in " with error 13"; without one, error 28 is added as "
    // 28"; error 0 adds nothing.
    if (path && error != 0) {
        line.add(" with error ");
    } else if (error != 0) {
        line.add(" ");
    }
    if (error != 0) {
        line.addNumber(error);
    }
    line.add("\n");
    writeAll(preparedLogDescriptor, line.data(), line.length());
}

} // namespace

void crashDumpFilter(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    int expected = 0;
    // Exactly one thread gets past this. Another that crashes meanwhile waits ten seconds for the
    // report, then ends the process itself.
    if (!crashDumpWritten.compare_exchange_strong(expected, 1)) {
        // Returning would repeat the fault at once and end the process before the first report is done.
        sleepMilliseconds(10000);
        endBySignal(signal);
        return;
    }

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    FixedText path(pathBuffer, pathCapacity);
    path.add(preparedLogDirectory, preparedLogDirectoryLength);
    // At second 1234 the name is Tidewatch-1234.dmp; a later report with the same name replaces
    // the file.
    path.add("/Tidewatch-");
    path.addNumber(now.tv_sec);
    path.add(".dmp");

    int openError = 0;
    int descriptor = -1;
    // PATH_MAX counts the terminator and length() does not, so PATH_MAX - 1 is the longest path
    // tried.
    if (path.length() >= PATH_MAX) {
        openError = ENAMETOOLONG;
    } else {
        descriptor = ::open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        openError = descriptor < 0 ? errno : 0;
    }
    int writeError = 0;
    if (descriptor >= 0) {
        // A replaced file keeps its old mode through O_TRUNC.
        writeError = ::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0 ? errno : 0;
        if (writeError == 0) {
            writeError = writeReport(descriptor, signal, info, now.tv_sec);
        }
        ::close(descriptor);
    }

    // The logger thread writes what is queued first, so that the crash line comes last.
    if (asyncLoggingActive()) {
        sleepMilliseconds(500);
    }
    // The closed descriptor's number still tells whether the file was opened.
    if (descriptor < 0) {
        writeCriticalLine("Failed to open dump file:", path.data(), openError);
    } else if (writeError != 0) {
        writeCriticalLine("Failed to write dump:", nullptr, writeError);
    } else {
        writeCriticalLine("Minidump written to:", path.data(), 0);
    }
    errno = savedErrno;
    endBySignal(signal);
}

int installCrashReports(const QString& logDirectory) {
    const QByteArray directory = QFile::encodeName(logDirectory);
    const QByteArray version =
        (QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion())
            .toUtf8();

    preparedLogDirectoryLength = std::size_t(directory.size());
    // The handler needs copies that outlast this function's byte arrays.
    preparedLogDirectory = qstrdup(directory.constData());
    preparedVersion = qstrdup(version.constData());
    // The name takes at most 36 bytes: 11 for "/Tidewatch-", 20 for the number, 4 for ".dmp" and
    // the terminator. The path is therefore never cut.
    pathCapacity = preparedLogDirectoryLength + 64;
    pathBuffer = new char[pathCapacity];
    // The line quotes the path, so every character may take two.
    lineCapacity = 2 * pathCapacity + 256;
    lineBuffer = new char[lineCapacity];
    const int logDescriptor = logStreamDescriptor();
    preparedLogDescriptor = logDescriptor >= 0 ? logDescriptor : STDERR_FILENO;

    // The first call loads the unwinder library, which the handler must not do.
    void* frame[1];
    backtrace(frame, 1);

    // After a stack overflow the handler cannot run on the thread's own stack. SIGSTKSZ need not
    // be a compile-time constant, so the size is chosen at run time.
    const std::size_t stackSize = std::max<std::size_t>(std::size_t(SIGSTKSZ), 65536);
    stack_t alternate{};
    alternate.ss_sp = new char[stackSize];
    alternate.ss_size = stackSize;
    if (sigaltstack(&alternate, nullptr) != 0) {
        // Saved before the delete, which could change errno.
        const int error = errno;
        delete[] static_cast<char*>(alternate.ss_sp);
        return -error;
    }
    // On a repeated call the former stack is freed only after the kernel has accepted the new one.
    delete[] alternateStack;
    alternateStack = static_cast<char*>(alternate.ss_sp);

    struct sigaction action {};
    action.sa_sigaction = crashDumpFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : crashSignals) {
        // Registered last, because the handler can run from this moment and uses everything
        // prepared above. A failure leaves the signals before it registered.
        if (sigaction(signal, &action, nullptr) != 0) {
            return -errno;
        }
    }
    return 0;
}
