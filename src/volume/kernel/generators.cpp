/*
 * Tells whether a topology entity map holds an item, stopping at the first one found.
 */
#include "volume/kernel/generators.h"

namespace ovrin::kernel {

bool AnyEntityYielded(const SingleKernel& kernel) {
  for (int map : kTopologyEntityMaps)
    for (const auto& [key, entry] : kernel.context.entity_maps.map(map))
      if (!entry.items.empty()) return true;
  return false;
}

}  // namespace ovrin::kernel
