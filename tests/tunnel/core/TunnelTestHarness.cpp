#include "TunnelTestHarness.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tunneltest {

TestAddresses addressesFor(int number) {
    std::string prefix = "127.71." + std::to_string(number) + ".";
    return {prefix + "1", prefix + "2", prefix + "3"};
}

namespace {

struct CapturedLine {
    std::string text;
    std::chrono::steady_clock::time_point time;
};

std::mutex g_logLock;
std::vector<CapturedLine> g_lines;

void captureLine(const char* line, void*) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_lines.push_back({line, std::chrono::steady_clock::now()});
}

} // namespace

void LogLines::install(TarnetTunnelCore& core) {
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_lines.clear();
    }
    core.set_log_callback(captureLine, nullptr);
}

std::vector<std::string> LogLines::lines() {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::vector<std::string> out;
    for (const CapturedLine& line : g_lines) {
        out.push_back(line.text);
    }
    return out;
}

int LogLines::count(const std::string& fragment) {
    std::lock_guard<std::mutex> guard(g_logLock);
    int n = 0;
    for (const CapturedLine& line : g_lines) {
        n += line.text.find(fragment) != std::string::npos ? 1 : 0;
    }
    return n;
}

std::vector<std::chrono::steady_clock::time_point> LogLines::times(const std::string& fragment) {
    std::lock_guard<std::mutex> guard(g_logLock);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const CapturedLine& line : g_lines) {
        if (line.text.find(fragment) != std::string::npos) {
            out.push_back(line.time);
        }
    }
    return out;
}

bool LogLines::waitFor(const std::string& fragment, int n, int timeoutMs) {
    return eventually([&] { return count(fragment) >= n; }, timeoutMs);
}

std::string LogLines::dump() {
    std::string out;
    for (const std::string& line : lines()) {
        out += line + "\n";
    }
    return out;
}

bool eventually(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TunnelRig::TunnelRig(int number, tunnelserver::ServerOptions options)
    : addresses(addressesFor(number)), serverOptions(std::move(options)) {
    serverOptions.address = serverOptions.address == "127.0.0.1" ? addresses.server : serverOptions.address;
    // An IPv6 server's IPv4 UDP socket goes on the test's own address too.
    if (serverOptions.udpOtherAddress.empty() && serverOptions.address.find(':') != std::string::npos) {
        serverOptions.udpOtherAddress = addresses.server;
    }
    if (serverOptions.password.empty()) {
        serverOptions.password = "tunnel-password";
    }
    config.server = serverOptions.address;
    config.password = serverOptions.password;
    config.listen_address = addresses.listen;
    config.local_tcp_ports = {STREAM_PORT};
    LogLines::install(core);
}

TunnelRig::~TunnelRig() {
    core.stop();
    if (server) {
        server->stop();
    }
}

void TunnelRig::startServer() {
    server = std::make_unique<tunnelserver::TunnelTestServer>(serverOptions);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    config.tcp_port = server->port();
    config.udp_port = server->udpPort();
}

void TunnelRig::start() {
    ASSERT_NO_FATAL_FAILURE(startServer());
    std::string error;
    ASSERT_TRUE(core.start_client(config, &error)) << error;
}

void TunnelRig::startAndWaitUp() {
    start();
    ASSERT_TRUE(waitUp()) << LogLines::dump();
}

bool TunnelRig::waitUp(int timeoutMs) {
    return eventually([&] { return core.status().tunnel_up; }, timeoutMs);
}

twtest::OwnedFd connectTcp(const std::string& literal, uint16_t port, int receiveBuffer) {
    twtest::SocketAddress address = twtest::makeAddress(literal, port);
    twtest::OwnedFd socket(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBuffer > 0) {
        setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    }
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        throw std::runtime_error("connect to " + literal + ":" + std::to_string(port) + " failed");
    }
    return socket;
}

std::vector<uint8_t> receiveBytes(int socket, size_t length, int timeoutMs) {
    std::vector<uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> chunk(64 * 1024);
    while (out.size() < length && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = recv(socket, chunk.data(), std::min(chunk.size(), length - out.size()), 0);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
    return out;
}

bool peerClosed(int socket, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t byte[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = recv(socket, byte, sizeof(byte), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
    return false;
}

namespace {

// Runs the python3 script on the JSON text and returns its output lines.
std::vector<std::string> runPython(const std::string& json, const std::string& script) {
    char path[] = "/tmp/tw-tunnel-json-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    (void)!write(fd, json.data(), json.size());
    close(fd);
    std::string command = "python3 -c '" + script + "' " + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (pipe != nullptr) {
        char line[8192];
        while (fgets(line, sizeof(line), pipe) != nullptr) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            lines.push_back(text);
        }
        pclose(pipe);
    }
    unlink(path);
    return lines;
}

const char* PYTHON_SELECT =
    "import json,sys\n"
    "class O(list): pass\n"
    "def strict(c): raise ValueError(c)\n"
    "v=json.loads(open(sys.argv[1],encoding=\"utf-8\").read(),parse_constant=strict,object_pairs_hook=O)\n"
    "for part in [x for x in sys.argv[2].split(\".\") if x]:\n"
    "    v=dict(v)[part] if isinstance(v,O) else v[int(part)]\n"
    "def plain(x):\n"
    "    if isinstance(x,O): return {k:plain(e) for k,e in x}\n"
    "    return [plain(e) for e in x] if isinstance(x,list) else x\n";

} // namespace

std::vector<std::string> jsonKeys(const std::string& json, const std::string& path) {
    std::string script = std::string(PYTHON_SELECT) + "for k,_ in v: print(k)\n";
    std::string quoted = "import sys; sys.argv.append(\"" + path + "\")\n";
    return runPython(json, quoted + script);
}

std::string jsonValue(const std::string& json, const std::string& path) {
    std::string script = std::string(PYTHON_SELECT) + "print(json.dumps(plain(v),ensure_ascii=False))\n";
    std::string quoted = "import sys; sys.argv.append(\"" + path + "\")\n";
    std::vector<std::string> lines = runPython(json, quoted + script);
    return lines.empty() ? "" : lines[0];
}

} // namespace tunneltest
