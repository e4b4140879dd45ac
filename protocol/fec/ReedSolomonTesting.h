#pragma once

// For tests and benchmarks only: coders bound to a chosen kernel family.

#include "ReedSolomon.h"
#include "RsKernels.h"

// Like rsCreate, but with the given family's kernels; null also when rsFamilySupported(family) is false.
REED_SOLOMON* rsCreateWithFamily(int dataShards, int parityShards, RsKernelFamily family);

// The family whose kernels the coder uses.
RsKernelFamily rsCoderFamily(const REED_SOLOMON* rs);
