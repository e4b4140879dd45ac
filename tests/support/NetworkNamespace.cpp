/*
 * Moves the calling thread into a new network namespace and back through a descriptor of the
 * original one, opened before the switch. The object must be destroyed on the thread that entered,
 * because setns moves only its caller.
 */
#include "NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace twtest {

std::unique_ptr<NetworkNamespace> NetworkNamespace::enter(std::string* whyNot) {
    int original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        *whyNot = std::string("cannot open this thread's namespace: ") + strerror(errno);
        return nullptr;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *whyNot = std::string("unshare(CLONE_NEWNET): ") + strerror(errno) + " (needs root)";
        close(original);
        return nullptr;
    }
    // From here the object owns the descriptor, so a failure below sends the thread back through
    // the destructor.
    std::unique_ptr<NetworkNamespace> space(new NetworkNamespace(original));
    try {
        space->ip("link set lo up");
    } catch (const std::exception& e) {
        *whyNot = e.what();
        return nullptr;
    }
    return space;
}

NetworkNamespace::~NetworkNamespace() {
    if (setns(m_original, CLONE_NEWNET) != 0) {
        // A thread left in the test's namespace would make every later test wrong.
        abort();
    }
    close(m_original);
}

void NetworkNamespace::ip(const std::string& arguments) {
    std::string command = "ip " + arguments + " 2>&1";
    int status = system(command.c_str());
    // The status is the packed wait status, so an exit code of 1 shows as 256 in the message.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("\"" + command + "\" failed (status " + std::to_string(status) + ")");
    }
}

void NetworkNamespace::addLoopbackAddress(const std::string& literal) {
    if (literal.find(':') != std::string::npos) {
        // With nodad the kernel skips duplicate address detection, and the address can be bound at
        // once.
        ip("-6 addr add " + literal + "/128 dev lo nodad");
    } else {
        ip("addr add " + literal + "/32 dev lo");
    }
}

} // namespace twtest
