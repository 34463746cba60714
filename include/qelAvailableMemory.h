#ifndef qelAvailableMemory_h
#define qelAvailableMemory_h

#include "qelTypes.h"

/// Bytes that the process may still take: the memory available now
/// (MemAvailable of /proc/meminfo, or the physical memory where the kernel
/// does not say), less when one of the process's control groups (its own or
/// one above it) leaves less room below its limit, or when the limits on
/// the process's address space or data do (what is in use already is taken
/// off a limit). The sample reader measures its draws against it.
qelReal qelAvailableMemory();

#endif
