/*
 * Returns quietly on status 0 and throws on any other value; the kernel goes unread.
 */
#include "volume/kernel/exceptions.h"

#include <new>

namespace ovrin::kernel {

void ThrowOnLegacyError(const SingleKernel&, int status) {
  if (status == 0) return;
  if (status == -5) throw std::bad_alloc();
  throw KernelException("A Ovrin Legacy kernel error occurred");
}

}  // namespace ovrin::kernel
