#pragma once
// The system's own text for an errno value.

#include <string>

// The message of `code` as the C library gives it in the current locale; never fails.
std::string systemErrorMessage(int code);
