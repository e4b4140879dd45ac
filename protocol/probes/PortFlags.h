// The port-test flags (PORT_FLAG_* in StreamCore.h): which ports a failure points at, their text, and
// the protocol of each bit. The public helpers are declared in StreamCore.h.
#pragma once

// Bits below this one are TCP ports, the others UDP ports.
constexpr int PORT_FLAG_FIRST_UDP_BIT = 8;

bool portFlagBitIsTcp(int bitIndex);
