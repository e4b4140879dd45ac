// The computer name that the tunnel core reports as its device name.
#pragma once

#include <string>

// gethostname's answer, or "Windows client" when the system gives none.
std::string tunnelComputerName();
