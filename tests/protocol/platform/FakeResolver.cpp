/*
 * Replaces the socket layer's name lookup with a pair of functions that answer from a table. Tests
 * fill the table through the static methods, and fakeResolve looks up each query by exact name and
 * family, then returns an error, a list built from literals, or the system's own answer. Because
 * both kinds of list can be handed out, fakeRelease has to know which ones were built here. The
 * file-level variables hold all of this state and are shared under one mutex.
 */
#include "FakeResolver.h"

#include "PlatformSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace twtest {

namespace {

struct Script {
    int error = 0;
    std::vector<std::string> literals;
};

std::mutex g_lock;
std::map<std::pair<std::string, int>, Script> g_scripts;
std::vector<FakeResolver::Query> g_queries;
// Heads of the lists built by makeEntry. These must be deleted here, while lists from getaddrinfo
// must go to freeaddrinfo.
std::set<addrinfo*> g_fakeAnswers;
bool g_passThrough = false;

addrinfo* makeEntry(const std::string& literal) {
    auto* entry = new addrinfo{};
    auto* storage = new sockaddr_storage{};
    entry->ai_socktype = SOCK_STREAM;
    entry->ai_protocol = IPPROTO_TCP;
    entry->ai_addr = reinterpret_cast<sockaddr*>(storage);
    auto* v4 = reinterpret_cast<sockaddr_in*>(storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
    if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        entry->ai_family = AF_INET;
        entry->ai_addrlen = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        entry->ai_family = AF_INET6;
        entry->ai_addrlen = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("not an address literal: " + literal);
    }
    return entry;
}

void freeEntries(addrinfo* head) {
    while (head != nullptr) {
        addrinfo* next = head->ai_next;
        delete reinterpret_cast<sockaddr_storage*>(head->ai_addr);
        delete head;
        head = next;
    }
}

int fakeResolve(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    std::unique_lock<std::mutex> guard(g_lock);
    g_queries.push_back({node, hints->ai_family, hints->ai_flags, hints->ai_socktype, hints->ai_protocol});
    // The family is part of the key, so a script for AF_UNSPEC does not answer an AF_INET query
    // for the same name.
    auto script = g_scripts.find({node, hints->ai_family});
    if (script == g_scripts.end()) {
        if (!g_passThrough) {
            return EAI_NONAME;
        }
        // Released first, so that a slow system lookup does not hold up other threads.
        guard.unlock();
        return getaddrinfo(node, service, hints, result);
    }
    if (script->second.error != 0) {
        return script->second.error;
    }
    addrinfo* head = nullptr;
    addrinfo** tail = &head;
    for (const std::string& literal : script->second.literals) {
        *tail = makeEntry(literal);
        tail = &(*tail)->ai_next;
    }
    *result = head;
    // An empty script leaves the result null with a return of 0, and there is no head to remember.
    if (head != nullptr) {
        g_fakeAnswers.insert(head);
    }
    return 0;
}

void fakeRelease(addrinfo* answer) {
    std::unique_lock<std::mutex> guard(g_lock);
    if (g_fakeAnswers.erase(answer) != 0) {
        freeEntries(answer);
        return;
    }
    guard.unlock();
    freeaddrinfo(answer);
}

} // namespace

void FakeResolver::install(bool passThrough) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // g_fakeAnswers is kept, so a list handed out before a repeated install is still freed by
        // the matching deletes.
        g_scripts.clear();
        g_queries.clear();
        g_passThrough = passThrough;
    }
    hostResolver = {fakeResolve, fakeRelease};
}

void FakeResolver::uninstall() {
    hostResolver = systemHostResolver();
}

void FakeResolver::answer(const std::string& node, int family, const std::vector<std::string>& literals) {
    for (const std::string& literal : literals) {
        freeEntries(makeEntry(literal)); // rejects a bad literal here, not inside a resolution
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_scripts[{node, family}] = Script{0, literals};
}

void FakeResolver::fail(const std::string& node, int family, int eaiError) {
    std::lock_guard<std::mutex> guard(g_lock);
    // An eaiError of 0 would be read by fakeResolve as success with no addresses.
    g_scripts[{node, family}] = Script{eaiError, {}};
}

std::vector<FakeResolver::Query> FakeResolver::queries() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_queries;
}

} // namespace twtest
