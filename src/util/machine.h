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

// A run takes about this much memory for each element of its mesh, at its peak.
inline constexpr double vx_peak_bytes_per_element = 600;

// The elements that a run could hold in the machine's memory; 0 when the system does not say.
inline double vx_element_capacity() { return vx_physical_memory() / vx_peak_bytes_per_element; }
