#pragma once
// The Linux stand-in for a thread's "low priority, energy-saving" quality of service.

// Gives the calling thread a nice value of +10; a refusal by the system is ignored, since the thread
// then simply runs at its normal priority.
void lowerCurrentThreadPriority();
