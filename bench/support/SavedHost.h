// The program's saved record of a paired host, written the way the program stores it, for benchmarks
// that start the program against the test host in their own process.
#pragma once

#include "HostApiServer.h"

#include <QString>

namespace twbench {

// Writes the settings file `settingsFile` (the program's INI file) with one saved host: the unique id
// and name of `config`, `host`'s address and HTTP port, and the pinned certificate of `certificates`.
// False when the file could not be written.
bool saveHost(const QString& settingsFile, const twtesthost::HostApiServer& host,
              const twtesthost::HostApiConfig& config, const twtesthost::HostApiCertificates& certificates);

} // namespace twbench
