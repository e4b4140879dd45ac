// Checks arbitrary datagrams as STUN binding answers. The transaction id expected is the one the input
// carries, so that the attribute walk behind the header is reached.
#include "probes/StunQuery.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t zeros[STUN_TRANSACTION_ID_SIZE] = {};
    const uint8_t* transactionId = size >= size_t(STUN_HEADER_SIZE) ? data + 8 : zeros;
    uint32_t address = 0;
    const int result = parseStunBindingResponse(data, int(size), transactionId, &address);
    if (result != 0 && (result < -6 || result > -3)) {
        abort();
    }
    return 0;
}
