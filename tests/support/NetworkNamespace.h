// Moves the calling thread into a network namespace of its own for the object's lifetime, so that a test
// can use documentation addresses (198.51.100.0/24, 2001:db8::/32, ...) on its own loopback interface
// without any packet reaching a real network. Needs CAP_SYS_ADMIN (root) and the ip tool.
//
// Threads and processes started while the object lives share the namespace; sockets made inside it
// stay there. Close them before the object goes.
#pragma once

#include <memory>
#include <string>

namespace twtest {

class NetworkNamespace {
  public:
    // A new namespace with its loopback up, or null with the reason in *whyNot (the thread then stays
    // where it was).
    static std::unique_ptr<NetworkNamespace> enter(std::string* whyNot);
    // Returns the thread to the namespace it came from.
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Runs "ip <arguments>" inside the namespace; throws when it fails.
    void ip(const std::string& arguments);
    // Puts an address (IPv4 as /32, IPv6 as /128) on the loopback interface.
    void addLoopbackAddress(const std::string& literal);

  private:
    explicit NetworkNamespace(int original) : m_original(original) {}
    int m_original;
};

} // namespace twtest

// Enters a namespace for the rest of the test, or skips the test with the reason.
#define TW_ENTER_NETWORK_NAMESPACE(variable)                                                                 \
    std::string variable##WhyNot;                                                                            \
    auto variable = ::twtest::NetworkNamespace::enter(&variable##WhyNot);                                    \
    if (variable == nullptr) {                                                                               \
        GTEST_SKIP() << "no network namespace: " << variable##WhyNot;                                        \
    }
