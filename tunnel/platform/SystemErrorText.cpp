#include "SystemErrorText.h"

#include <cstring>

std::string systemErrorMessage(int code) {
    char buffer[256] = {};
    // The GNU form returns the message, which may or may not be the buffer.
    const char* message = strerror_r(code, buffer, sizeof(buffer));
    return message ? std::string(message) : std::string();
}
