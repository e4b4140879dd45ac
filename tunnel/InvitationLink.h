#pragma once
// Invitation links: "pebblecast://connect/#" followed by the unpadded base64url text of one JSON object
// that names the tunnel server, its ports, the route kind and the tunnel key, and optionally a pairing
// ticket with the host certificate's fingerprint.

#include <QString>
#include <QVariantMap>

// The decoded link: the JSON object's members, unknown ones included.
using Invitation = QVariantMap;

namespace InvitationLink {

inline constexpr char PREFIX[] = "pebblecast://connect/#";
inline constexpr qsizetype MAX_LENGTH = 2048; // UTF-16 code units, prefix included

// Host of the web invitation page, a reserved example domain until the product has a site of its own.
inline constexpr char WEB_HOST[] = "pebblecast.example";

// "https://" + WEB_HOST + "/connect.html#": the web form of a link starts with it instead of PREFIX.
QString webPagePrefix();

// Decodes a link strictly: the whole object when every rule of the format holds, else an empty map (no
// reason is given). Ports and the version are read as whole numbers from the JSON itself, so a value
// that a variant conversion would wrap (4294967297) or round (1.5) is refused. Thread-safe.
Invitation parse(const QString& link);

} // namespace InvitationLink
