#pragma once
// Which addresses count as public for invitation routes and path checks.

#include <QHostAddress>
#include <QString>

// True for the text of a global unicast IPv6 address in 2000::/3, outside the documentation ranges
// 2001:db8::/32 and 3fff::/20, with no zone suffix, written exactly in its canonical (RFC 5952) form.
// IPv4 text is never accepted.
bool isPublicGlobalIpv6(const QString& text);

// True for an IPv4 address outside the private, shared, loopback, link-local, documentation, benchmark
// and reserved ranges and below 224.0.0.0. False for anything that is not IPv4.
bool isPublicIpv4(const QHostAddress& address);
