#pragma once
// The address a user types to add a host: "name", "name:port", "a.b.c.d[:port]", "[v6]:port" or a bare
// IPv6 literal.

#include "NvAddress.h"

#include <QString>

#include <optional>

// The host part and port (47989 when none is given) of "tidewatch://" + text read as a user-entered
// URL, else the whole text with port 47989 when it is an IPv6 literal; nothing for any other text.
std::optional<NvHostAddress> parseManualHostAddress(const QString& text);
