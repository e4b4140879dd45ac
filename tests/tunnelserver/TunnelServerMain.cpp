// tw_tunnelserver_demo: our tunnel server as a program, for the demo. It serves the tunnel on an address
// of its own and forwards a host's RTSP port (48010) and its video, control and audio ports (47998,
// 47999, 48000) to that host, until it is interrupted.
//
// Usage: tw_tunnelserver_demo --address 127.x.y.z --password text --forward host-address
// Prints "ready <tunnel TCP port> <tunnel UDP port>" once it serves.
#include "TunnelTestServer.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage(const char* problem) {
    fprintf(stderr,
            "tw_tunnelserver_demo: %s\n"
            "usage: tw_tunnelserver_demo --address 127.x.y.z --password text --forward host-address\n",
            problem);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    tunnelserver::ServerOptions options;
    std::string host;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--address") {
            options.address = argv[i + 1];
        } else if (option == "--password") {
            options.password = argv[i + 1];
        } else if (option == "--forward") {
            host = argv[i + 1];
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (argc % 2 == 0 || host.empty() || options.password.empty()) {
        return usage("--address, --password and --forward are required");
    }
    options.targets[48010] = {host, 48010};
    for (uint16_t port : {47998, 47999, 48000}) {
        options.udpTargets[port] = {host, port};
    }
    // Interrupts are taken by sigwait below, on this thread alone.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tunnelserver::TunnelTestServer server(options);
    std::string error;
    if (!server.start(&error)) {
        fprintf(stderr, "tunnel server: cannot serve on %s: %s\n", options.address.c_str(), error.c_str());
        return 1;
    }
    printf("ready %u %u\n", server.port(), server.udpPort());
    fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    printf("tunnel server: %d connections, %d probes, %zu datagrams and frames from the client, %d answers "
           "by datagram, %d by frame\n",
           server.connections(), server.probesSeen(), server.udpData().size(), server.udpAnswersDirect(),
           server.udpAnswersViaTcp());
    server.stop();
    return 0;
}
