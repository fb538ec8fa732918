/*
 * Ties the legacy C resources to object lifetimes: each SingleKernel constructor initialises the
 * mesh store and the destructor frees it, while copying is disabled so that no two kernels free
 * the same store.
 */
#include "volume/kernel/single_kernel.h"

#include "volume/kernel/exceptions.h"
#include "volume/store/containers.h"

namespace ovrin::kernel {

namespace {

constexpr size_t kEntityMapBuckets = 8;

}  // namespace

EntityParamMaps::EntityParamMaps() {
  for (EntityParamMap& map : maps) {
    map.max_load_factor(1.0f);
    // With a load factor of 1, eight buckets take eight entries before the map must rehash.
    map.rehash(kEntityMapBuckets);
  }
}

OwnedIntSet::OwnedIntSet(int bucket_count, int capacity) : set(ovrin_legacy_int_set_new(bucket_count, capacity)) {
  if (!set) throw std::bad_alloc();
}

// A default-constructed or moved-from object passes null here.
OwnedIntSet::~OwnedIntSet() { ovrin_legacy_int_set_free(set); }

void TopologyMapping::Clear() {
  // Erasing the entries also frees the int sets they own.
  tetras_by_domain.clear();
  domain_roots.clear();
  triangles_by_topo_face.clear();
  topo_face_roots.clear();
  edges_by_topo_edge.clear();
  topo_edge_roots.clear();
  vertices_by_topo_vertex.clear();
  topo_vertex_roots.clear();
  domains_by_handle.clear();
  topo_faces_by_handle.clear();
  topo_edges_by_handle.clear();
  topo_vertices_by_handle.clear();
  computed = false;
}

SingleKernel::SingleKernel() { ovrin_legacy_mesh_init(mesh); }

SingleKernel::SingleKernel(const UserParams& params) : context(params) { ovrin_legacy_mesh_init(mesh); }

SingleKernel::~SingleKernel() { ovrin_legacy_mesh_free(mesh); }

MainKernel::MainKernel() { kernel_id = 1; }

}  // namespace ovrin::kernel
