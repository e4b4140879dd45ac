// A link seam in front of malloc: the test program is linked with --wrap=malloc, which reaches the
// malloc calls of the statically linked code (the core among them), so a test can make chosen
// allocations fail.
#pragma once

#include <cstddef>

namespace twtest {

// From now on, after letting `skip` calls of exactly `size` bytes through, fails the next `count` of them.
void failAllocations(size_t size, int count, int skip = 0);
void stopFailingAllocations();
// Allocations failed since the last failAllocations.
int failedAllocations();

} // namespace twtest
