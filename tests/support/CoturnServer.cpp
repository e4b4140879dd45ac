/*
 * Runs a turnserver child process for the lifetime of one object. The constructor makes a
 * temporary folder, settles the port, writes the configuration there and spawns the program, then
 * sends binding requests until one is answered. The process id is positive only while there is a
 * child to reap, and stop() relies on that to do nothing otherwise. The destructor stops the child
 * before it deletes the folder the child writes to.
 */
#include "CoturnServer.h"

#include "SocketTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace twtest {

namespace {

constexpr const char* kProgram = "/usr/bin/turnserver";
constexpr auto kStartTimeout = std::chrono::seconds(60);

// One binding request from a plain socket; true when any answer came back within the wait.
bool answersBindingRequest(uint16_t port) {
    OwnedFd probe = bindUdp("127.0.0.1");
    uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 't', 'w',
                           '-',  'r',  'e',  'a',  'd',  'y',  0,    0,    0,   1};
    sockaddr_storage target = makeAddress("127.0.0.1", port).storage;
    // The result is not checked: a request that goes nowhere shows up as a missing answer below,
    // and the constructor's loop sends another.
    sendto(probe.get(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&target),
           sizeof(sockaddr_in));
    pollfd fd{probe.get(), POLLIN, 0};
    // The wait of up to 200 ms also paces the constructor's loop, which has no sleep of its own.
    return poll(&fd, 1, 200) == 1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

bool CoturnServer::available() {
    return access(kProgram, X_OK) == 0;
}

CoturnServer::CoturnServer(uint16_t port) : m_port(port) {
    char folder[] = "/tmp/tw-coturn-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_folder = folder;
    if (m_port == 0) {
        // A free UDP port: taken from the kernel, released just before the server binds it.
        OwnedFd placeholder = bindUdp("127.0.0.1");
        m_port = localPort(placeholder.get());
    }
    const std::string config = m_folder + "/turnserver.conf";
    {
        // The inner scope closes the stream, so the whole configuration is on disk before the
        // server reads it.
        std::ofstream out(config);
        out << "listening-ip=127.0.0.1\n"
            << "listening-port=" << m_port << "\n"
            << "stun-only\n"
            << "no-cli\n"
            << "no-tls\n"
            << "no-dtls\n"
            << "no-auth\n"
            << "no-stdout-log\n"
            << "simple-log\n"
            << "log-file=" << m_folder << "/turnserver.log\n"
            << "pidfile=" << m_folder << "/turnserver.pid\n"
            << "userdb=" << m_folder << "/turndb\n";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_folder + "/stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so stderr joins the file that stdout was just
    // opened on.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string configArgument = config;
    char* argv[] = {const_cast<char*>(kProgram), const_cast<char*>("-c"), configArgument.data(), nullptr};
    const int spawned = posix_spawn(&m_pid, kProgram, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message is built from that and not from
    // errno.
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error(std::string("cannot start turnserver: ") + strerror(spawned));
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!answersBindingRequest(m_port)) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The child has been reaped and its id may be used again, so it must not be signalled
            // later.
            m_pid = -1;
            throw std::runtime_error("turnserver exited: " + readFile(m_folder + "/stdout.txt"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run for an object whose constructor throws, so the child has
            // to be stopped here.
            stop();
            throw std::runtime_error("turnserver did not answer on 127.0.0.1:" + std::to_string(m_port));
        }
    }
}

CoturnServer::~CoturnServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void CoturnServer::stop() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    // 100 rounds of 50 ms give the server about 5 seconds to end by itself before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace twtest
