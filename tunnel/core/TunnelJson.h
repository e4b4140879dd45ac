// JSON text pieces of the telemetry writers.
#pragma once

#include <string>
#include <string_view>

// json_escape: the text in double quotes; '"' and '\\' get a backslash, bytes 0 to 31 become \u00xx,
// every other byte (UTF-8 included) is copied unchanged.
std::string jsonEscape(std::string_view text);
