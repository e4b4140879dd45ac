// A scripted name resolver for the socket layer's seam (hostResolver): answers chosen names with literal
// addresses or an EAI_* error, and records every query. Names without a script go to the system
// resolver when pass-through is on (for literals inside a test's own network namespace), else fail with
// EAI_NONAME, so that no test ever asks a real DNS server.
//
// One process-wide instance; install() at the start of a test and uninstall() at its end.
#pragma once

#include <string>
#include <vector>

namespace twtest {

class FakeResolver {
  public:
    struct Query {
        std::string node;
        int family;
        int flags;
        int socketType;
        int protocol;
    };

    // Clears scripts and queries and puts the fake into hostResolver.
    static void install(bool passThrough = false);
    // Puts the system resolver back.
    static void uninstall();

    // A query of node for family (AF_UNSPEC, AF_INET or AF_INET6) answers these literals in order (none:
    // an empty answer with success).
    static void answer(const std::string& node, int family, const std::vector<std::string>& literals);
    static void fail(const std::string& node, int family, int eaiError);

    static std::vector<Query> queries();
};

} // namespace twtest
