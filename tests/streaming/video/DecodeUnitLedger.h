// Which decode units the process took from the core and handed back. The test program links with
// --wrap for ScWaitForNextDecodeUnit, ScPollNextDecodeUnit and ScCompleteDecodeUnit: every call from
// outside the core passes through the ledger to the real function.
#pragma once

#include <cstdint>

namespace twtest {

struct DecodeUnitTally {
    uint64_t taken = 0;
    // Handed back, counted when the core's ScCompleteDecodeUnit has returned.
    uint64_t completed = 0;
    // Units handed back that were not out at the time: completed twice, or never taken.
    uint64_t unknownCompletions = 0;
    // Units taken and not handed back yet.
    uint64_t outstanding = 0;
};

// Starts a new tally (units still out from before count as unknown when they come back).
void resetDecodeUnitLedger();
DecodeUnitTally decodeUnitTally();

} // namespace twtest
