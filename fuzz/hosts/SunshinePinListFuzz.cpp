// Feeds arbitrary bytes, as the web interface's answer to GET "/api/pin", to the walk of its
// "pairings": the count of pending requests and the pending-gone test. Any answer is acceptable; a
// crash, a hang, or a count that disagrees with the first id found is a failure.
#include "SunshinePinList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const SunshinePinList list = parseSunshinePinList(body);
    if ((list.pendingCount == 0) != list.firstId.isEmpty()) {
        abort();
    }
    if (list.pendingCount > 0 && sunshinePinListLacks(body, list.firstId)) {
        abort();
    }
    return 0;
}
