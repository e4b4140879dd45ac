#include "InterruptSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <SDL_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<int> firstSignal{0};

void interruptHandler(int signal) {
    int expected = 0;
    if (!firstSignal.compare_exchange_strong(expected, signal)) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

int installInterruptHandlers() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -errno;
    }
    struct sigaction action = {};
    action.sa_handler = interruptHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            return -errno;
        }
    }
    return 0;
}

void watchInterruptSignals(QObject* parent, bool (*streamRunning)()) {
    if (signalPipe[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [streamRunning] {
        unsigned char number = 0;
        while (read(signalPipe[0], &number, 1) == 1) {
        }
        if (streamRunning != nullptr && streamRunning()) {
            SDL_Event quit = {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        } else {
            QCoreApplication::exit(0);
        }
    });
}

int receivedInterruptSignal() {
    return firstSignal.load();
}
