// Feeds arbitrary bytes, read as UTF-8, to the text-to-address step of adding a host by hand. A refusal is
// an expected result; a crash, a hang or an accepted address with no host text is a failure.
#include "ManualHostAddress.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<NvHostAddress> address = parseManualHostAddress(text);
    if (address && address->isEmpty()) {
        abort();
    }
    return 0;
}
