// What the machine that runs the library can hold.
#pragma once

#include <cstdint>
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

// Bytes of physical memory, or 0 when the system does not say.
inline double vx_physical_memory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) return static_cast<double>(pages) * static_cast<double>(page_size);
#endif
  return 0;
}
