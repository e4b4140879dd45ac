// The reply of an old host's TCP control stream, as the control transport of ControlTransport.cpp reads
// it after each transaction.
#pragma once

// Reads one reply from the connected socket and discards it: a 4-byte header whose bytes 2-3 hold the
// u16 little-endian length of the payload that follows. Returns 0; the socket error (or -1) when the
// connection fails or closes before the whole reply arrived; -1 when memory runs out.
int readTcpControlReply(int socket);
