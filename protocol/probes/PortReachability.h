// The reachability test of the streaming ports against a connection-test server (ScTestPortReachability
// in StreamCore.h): a TCP connect to each TCP port asked for, and a test datagram to each UDP port,
// which the server echoes.
#pragma once

// The test datagram: this tag, a zero byte, then zeros up to PORT_TEST_DATAGRAM_SIZE bytes.
constexpr char PORT_TEST_DATAGRAM_TAG[] = "tidewatch-ctest";
constexpr int PORT_TEST_DATAGRAM_SIZE = 1040;

// Every UDP port gets the datagram this many times, this far apart.
constexpr int PORT_TEST_UDP_SENDS = 3;
constexpr int PORT_TEST_UDP_SEND_GAP_MS = 50;

// How long the test waits for all ports together to answer.
constexpr int PORT_TEST_TIMEOUT_MS = 3000;
