// Walks over the per-entity specifications of the kernel's settings. Every map stays empty in this system; the
// walks read whatever fills them, in the maps' own order.
#pragma once

#include <vector>

#include "volume/kernel/single_kernel.h"

namespace ovrin::kernel {

// One record per item of an entry's inner list: the entry's key and integers, and the item.
struct EntityRecord {
  EntityKey key;
  std::vector<int32_t> integers;
  EntityItem item;
};

// Calls f(record) for each record of an entity map; entries with an empty inner list yield nothing.
template <class F>
void ForEachEntityRecord(const SingleKernel& kernel, int map, F f) {
  for (const auto& [key, entry] : kernel.context.entity_maps.map(map))
    for (const EntityItem& item : entry.items) f(EntityRecord{key, entry.integers, item});
}

// The entity maps of the topology settings, in the order the topology step reads them.
constexpr int kTopologyEntityMaps[3] = {7, 9, 8};

// Whether any of the topology settings' maps yields a record.
bool AnyEntityYielded(const SingleKernel& kernel);

}  // namespace ovrin::kernel
