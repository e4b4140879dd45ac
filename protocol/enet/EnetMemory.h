// The one allocate/free pair of the transport. Exhausted memory ends the process, so no caller ever sees
// a failed allocation.
#pragma once

#include <cstddef>

// Never returns null: aborts when the heap is exhausted. A size of 0 allocates a minimal block.
void* enetMalloc(size_t size);
// Zero-filled enetMalloc.
void* enetCalloc(size_t count, size_t size);
// Null is ignored.
void enetFree(void* memory);
