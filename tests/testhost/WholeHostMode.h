// tw_testhost_demo --api: the whole test host, its API side on the standard ports 47989 and 47984 of
// its address and a streaming session of the given template for each launch. It says a client is paired
// only to a certificate that paired with it; the person at the host types `pin` when a client asks, or,
// with a `webPassword`, releases the request with a PIN through Sunshine's web interface (user "admin"
// on port 47990). A `refusedApp` title adds a third app whose launch the host refuses with status 500.
// Each API request and pairing stage is printed as it arrives, a launch's or resume's with its "mode"
// and its app's id ("host: request launch(https) mode 1280x720x60 of app 1"), and so is each key that
// the latest session's input reader reads ("host: key down 0x8041", the virtual key as the wire
// carries it).
#pragma once

#include "TestHostSession.h"

#include <string>

namespace twtest {

// Serves until a client has launched an app and quit it (or `waitSeconds` pass), printing "ready" once
// it listens and then what it saw. An empty `pin` is never typed. The exit status: 0 when a launched
// session streamed and was ended by the client's quit, and, with a PIN, the client paired first. With
// `clipFromMode` each launch or resume streams a clip generated at its mode's size and frame rate.
int serveWholeHost(const TestHostSessionConfig& session, const std::string& pin, int waitSeconds,
                   const std::string& webPassword, const std::string& refusedApp = {},
                   bool clipFromMode = false);

} // namespace twtest
