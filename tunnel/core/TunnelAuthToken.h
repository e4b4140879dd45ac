// The tunnel handshake's authentication token.
//
// Definition, shared with the tunnel server, which computes the same bytes to check the password:
//   token = the first 16 bytes of HMAC-SHA256(key = the password's UTF-8 bytes,
//                                            message = ASCII "tarnet-auth-v1" || nonce as 4 bytes LE)
// The server compares the token it received with its own in constant time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using TunnelAuthToken = std::array<uint8_t, 16>;

// make_auth_token: the token for password and nonce. An empty password is a valid key.
TunnelAuthToken makeAuthToken(const std::string& password, uint32_t nonce);
