// tw_testhost_demo --api: the whole test host, its API side on the standard ports 47989 and 47984 of
// its address and a streaming session of the given template for each launch.
#pragma once

#include "TestHostSession.h"

namespace twtest {

// Serves until a client has launched an app and quit it (or `waitSeconds` pass), printing "ready" once
// it listens and then what it saw. The exit status: 0 when a launched session streamed and was ended by
// the client's quit.
int serveWholeHost(const TestHostSessionConfig& session, int waitSeconds);

} // namespace twtest
