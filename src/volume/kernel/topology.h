// The kernel's topology model: domains, topological faces, edges and vertices, imported meshes and tags. Records are
// only appended; an id is the 1-based position of a record in its table, 0 none. Appending may move the records, so
// callers keep ids, never references across an append.
#pragma once

#include <cstdint>
#include <vector>

namespace ovrin::kernel {

struct TopologyRecord {
  int32_t handle = 0;     // kernel handle of the framework entity, 0 for a record the kernel made
  int32_t tag_index = 0;  // 1-based into the tag table, 0 none
  bool used = false;      // carried by kernel elements, as consolidation found
  bool to_keep = true;    // belongs to the output
  std::vector<int32_t> children;  // the records this one stands for: one for a parent, all units for a merge
};

struct DomainRecord : TopologyRecord {
  int32_t mesh_handle = 0;
  bool flag_a = false;    // the outside of the mesh: set only on the default domain
  bool implicit = false;  // not imported as a framework domain
  bool flag_c = false, flag_d = false, flag_e = false;  // from domain constraints
};

struct TopoFaceRecord : TopologyRecord {
  int32_t mesh_handle = 0;
  bool flag_a = false;
  bool flag_b = false;  // the first default topo face
  bool flag_c = false;  // the second default topo face
};

struct TopoEdgeRecord : TopologyRecord {
  int32_t mesh_handle = 0;
  bool flag_a = false;  // the default topo edge
};

struct TopoVertexRecord : TopologyRecord {
  int32_t mesh_handle = 0;
};

struct MeshRecord : TopologyRecord {};

struct TagRecord {
  int32_t tag_handle = 0;  // kernel handle of the framework tag
  int32_t tag = 0;         // the framework's own value
};

// A volume element as imported: four vertex handles and a domain id.
struct VolumeElementRecord {
  int32_t vertex_handles[4] = {};
  int32_t domain = 0;
};

// Hash of a pair of ids: FNV-1a of each, then h2 * h2 + h1 * h1, wrapping in 64 bits.
struct IdPairHash {
  size_t operator()(const std::pair<int32_t, int32_t>& ids) const;
};

// Hash of a set of ids, independent of their order: FNV-1a over the wrapping 32-bit sum of id * id.
struct IdSetHash {
  size_t operator()(const std::vector<int32_t>& ids) const;
};

// Compares id lists as sets.
struct IdSetEqual {
  bool operator()(const std::vector<int32_t>& a, const std::vector<int32_t>& b) const;
};

// FNV-1a over the four little-endian bytes of a 32-bit value.
uint64_t Fnv1a(uint32_t value);

}  // namespace ovrin::kernel
