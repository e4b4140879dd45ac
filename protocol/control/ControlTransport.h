// The control stream's transport: one ENet peer (generation 5 and later) or a send-only TCP connection
// (older hosts), the one exclusive lock around every call into the ENet host and every use of the TCP
// socket, message framing and encryption on the way out, and the ControlRecv thread that services the
// ENet host and hands the host's packets to handleControlPacket.
//
// Results: send operations return 0 or the error to report, which is the socket error where the system
// gave one and -1 otherwise.
#pragma once

#include "ControlEncryption.h"
#include "ControlMessages.h"
#include "ControlReceive.h"

#include <cstddef>
#include <cstdint>

struct ENET_HOST;
struct ENET_PEER;

// Creates the lock and the encryption context; the receive context is copied (its decryption context
// stays the caller's). 0 or -1 (nothing left allocated).
int controlTransportInit(const CONTROL_RECEIVE_CONTEXT& receiveContext);
void controlTransportCleanup();

// Connects to the host: TCP to port 47995 below generation 5 (TCP_NODELAY on), else an ENet peer to the
// control port with the handshake's connect data. Returns 0, or the socket error / -1 (also the ENet
// outcomes: 10060 when the host did not answer in time, the event type for an unexpected event); an
// interrupt ends the wait for the TCP connection with 10004. A failed open leaves nothing open.
int controlTransportOpen();
// Starts ControlRecv (it ends at once on TCP). 0 or -1.
int startControlReceiveThread();
// Makes ControlRecv give up its waits and end, and wakes any thread blocked on the TCP socket.
void interruptControlReceive();
void joinControlReceiveThread();
// Disconnects the ENet peer (gracefully within timeLimitMs, or at once with 0) and destroys the host;
// closes the TCP socket. Nothing for what is not open.
void controlTransportClose(int gracefulTimeLimitMs);

// ENet: frames (and encrypts) one message and queues it on the peer; non-extended hosts get every message
// reliable on channel 0, extended hosts the given ENet packet flags and channel (channel 0 when the peer
// has no such channel). Unless moreData is set the host is flushed at once, and a reliable message is
// given up to 10 ms to leave.
int sendControlMessage(uint16_t type, const uint8_t* payload, size_t length, uint8_t channelId,
                       uint32_t packetFlags, bool moreData);
// A message that expects the host's reply below generation 5: sent over TCP, then the reply (a 4-byte
// header with its length in bytes 2-3, then that many bytes) is read and discarded; a short read fails.
// From generation 5 on: sendControlMessage.
int sendControlTransaction(uint16_t type, const uint8_t* payload, size_t length, uint8_t channelId,
                           uint32_t packetFlags);
// A message without reply: TCP framing below generation 5, else sendControlMessage.
int sendControlNotice(uint16_t type, const uint8_t* payload, size_t length, uint8_t channelId,
                      uint32_t packetFlags, bool moreData);

// ENet only: flushes the host. Nothing on TCP.
void flushControlTransport();
// ENet only: the peer is connected and has reliable data in transit.
bool isControlTransportBusy();

// Graceful ENet disconnect within timeLimitMs, to be called with the control lock held (or before any
// other thread uses the host). A peer that is not connected is disconnected at once (0). Otherwise 0 when
// the host acknowledged, -1 on time-out or a service error; packets that arrive meanwhile are dropped.
int disconnectEnetPeerGracefully(ENET_HOST* host, ENET_PEER* peer, int timeLimitMs);

// The receive filter of the control host. A datagram that is exactly the host's disconnect (12 bytes:
// the 4-byte header and the disconnect command) is swallowed and marks a disconnect as pending, so that
// ControlRecv can still take the messages sent before it, such as the termination reason. Only a
// datagram from the peer's address whose header carries our peer ID and connection tag is taken;
// anything else goes to the engine.
int enetDisconnectIntercept(ENET_HOST* host, struct ENET_EVENT* event);
