#include "TunnelHostName.h"

#include <unistd.h>

std::string tunnelComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') {
        // The fallback text predates the Linux build; telemetry readers know it.
        return "Windows client";
    }
    return name;
}
