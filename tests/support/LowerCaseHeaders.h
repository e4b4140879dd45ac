// The headers of a request that a cpp-httplib test server received, with lower-case names, so that
// tests look them up whatever case the client sent.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace twtest {

inline std::multimap<std::string, std::string> lowerCaseHeaders(const httplib::Request& request) {
    std::multimap<std::string, std::string> headers;
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        headers.emplace(lower, value);
    }
    return headers;
}

} // namespace twtest
