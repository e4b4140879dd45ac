#pragma once
// The stored compatibility check of a host's software version.

#include <QString>

class CompatFetcher {
  public:
    // True unless the host's "GfeVersion" is newer, part by part, than the settings' stored
    // "latestsupportedversion-v1". An empty or unreadable version on either side counts as supported,
    // with a warning for the unreadable one.
    static bool isGfeVersionSupported(const QString& gfeVersion);
};
