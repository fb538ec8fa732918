// Domains of the tetrahedra made whole (every region its own domain, the outside a parent of the default domain),
// the kept topology, the domain constraints, and the first naming of the surface's edges.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/generators.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

constexpr int kWorkListCapacity = 1111;
// Both tables hold 1-based corner positions, hence the "- 1" wherever they index a vertex array.
constexpr int kEdgeTable[6][2] = {{1, 2}, {2, 3}, {3, 1}, {4, 1}, {4, 2}, {4, 3}};
constexpr int kTriangleEdges[3][2] = {{2, 3}, {3, 1}, {1, 2}};

// A zero first vertex marks a tetrahedron slot as not in use. Ids are 1-based, so tetrahedron 3
// starts at entry 8.
bool live(const ovrin_legacy_mesh& m, int t) { return m.tetra_vertices[4L * (t - 1)] != 0; }
const int* tetra(const ovrin_legacy_mesh& m, int t) { return m.tetra_vertices + 4L * (t - 1); }
bool has_corner(const ovrin_legacy_mesh& m, int t) {
  for (int k = 0; k < 4; ++k)
    if ((m.vertex_flags[tetra(m, t)[k] - 1] & kVertexKindMask) == kCubeCorner) return true;
  return false;
}
bool surface_vertex(const ovrin_legacy_mesh& m, int v) {
  return (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
}

// Owns the legacy list, so it is freed even when a flood throws halfway through a consolidation.
struct owned_list {
  owned_list() : list(ovrin_legacy_int_list_new(kWorkListCapacity)) {
    if (!list) throw std::bad_alloc();
  }
  ~owned_list() { ovrin_legacy_int_list_free(list); }
  // Leaves a single seed in the list. The flood fill then grows this same list into the whole
  // region, which callers read back from items.
  void reset(int first) {
    list->count = 0;
    if (ovrin_legacy_int_list_push(list, first) == 0) throw std::bad_alloc();
  }
  ovrin_legacy_int_list* list;
};

// Own flag_a, or one of the record's direct children's.
bool outside_record(const SingleKernel& k, int d) {
  const DomainRecord& r = k.domains[d - 1];
  if (r.flag_a) return true;
  // Looks one level down only: a flag_a on a grandchild does not count.
  return std::any_of(r.children.begin(), r.children.end(), [&](int c) { return k.domains[c - 1].flag_a; });
}

// The topological entities on a tetrahedron: its faces' triangles, its surface edges, its vertices.
template <class F>
void each_topology_of(SingleKernel& k, int t, F f) {
  // Neighbouring tetrahedra share entities, so f can meet the same record many times and must give
  // the same result when repeated.
  const ovrin_legacy_mesh& m = k.mesh;
  for (int face = 1; face <= 4; ++face)
    if (const int tri = ovrin_legacy_tetra_face_triangle(k, t, face); tri != 0) {
      const int id = k.TriangleTopoFace(tri);
      if (k.IsValidTopoFace(id)) f(k.topo_faces[id - 1]);
    }
  for (const auto& e : kEdgeTable) {
    const int a = tetra(m, t)[e[0] - 1], b = tetra(m, t)[e[1] - 1];
    // An edge is looked up only when both ends are surface vertices; a lookup result of 0 means
    // there is no such edge.
    if (!surface_vertex(m, a) || !surface_vertex(m, b)) continue;
    const int edge = ovrin_legacy_find_edge_by_ids(k, a, b);
    if (edge == 0) continue;
    const int id = k.EdgeTopoEdge(edge);
    if (k.IsValidTopoEdge(id)) f(k.topo_edges[id - 1]);
  }
  for (int i = 0; i < 4; ++i) {
    const int id = k.VertexTopoVertex(tetra(m, t)[i]);
    if (k.IsValidTopoVertex(id)) f(k.topo_vertices[id - 1]);
  }
}

struct side_key {
  int32_t handle;
  int32_t side;
  friend bool operator==(const side_key&, const side_key&) = default;
};
struct side_key_hash {
  size_t operator()(const side_key& k) const { return IdPairHash{}({k.handle, k.side}); }
};
using side_map = std::unordered_map<side_key, int32_t, side_key_hash>;

}  // namespace

// Works in passes that build on each other: name the unassigned regions, optionally reassign
// enclosed domains to the outside, split domains made of several regions, then refresh the used
// and to_keep flags.
void SingleKernel::ConsolidateDomains() {
  if (mesh.domains_consolidated) return;
  Messenger::Info(*this, 1, "Consolidating domains ...");
  if (surface_topology_consolidated) {
    Messenger::Info(*this, 1, "Invalidating surface topology");
    surface_topology_consolidated = false;
  }
  // The kept topology is derived from the tetrahedron domains and their to_keep flags, both
  // changed below, so it has to be computed again afterwards.
  if (tokeep_topology_valid) {
    Messenger::Info(*this, 1, "Invalidating tokeep topology");
    tokeep_topology_valid = false;
  }
  ovrin_legacy_mesh& m = mesh;
  owned_list work;
  const auto flood = [&](int t) {
    work.reset(t);
    ThrowOnLegacyError(*this, ovrin_legacy_flood_fill_domain(*this, work.list));
  };
  for (int t = 1; t <= m.tetra_count; ++t) {
    // Once a region is flooded its tetrahedra carry a nonzero id, so this test lets each
    // unassigned region through only once.
    if (!live(m, t) || m.tetra_domain[t - 1] != 0) continue;
    flood(t);
    bool outside = false;
    for (int i = 0; i < work.list->count && !outside; ++i) outside = has_corner(m, work.list->items[i]);
    // One tetrahedron with a cube corner is enough to make the whole region outside.
    const int id = outside ? AddParentDomain(default_domain) : AddArtificialDomain();
    for (int i = 0; i < work.list->count; ++i) m.tetra_domain[work.list->items[i] - 1] = id;
  }
  if (settings.components_outside) {
    Messenger::Info(*this, 1, "Only outside domains expected, assign others to inf");
    int inf = 0;
    // Takes the first outside domain that reaches a cube corner as the reference; inf stays 0 when
    // there is none.
    for (int t = 1; t <= m.tetra_count && inf == 0; ++t)
      if (live(m, t) && IsValidDomain(m.tetra_domain[t - 1]) && DomainHasFlagA(m.tetra_domain[t - 1]) &&
          has_corner(m, t))
        inf = m.tetra_domain[t - 1];
    std::unordered_set<int> touching;
    for (int t = 1; t <= m.tetra_count; ++t) {
      const int d = live(m, t) ? m.tetra_domain[t - 1] : 0;
      if (!IsValidDomain(d) || outside_record(*this, d) || touching.count(d)) continue;
      for (int k = 1; k <= 4; ++k) {
        const int n = m.tetra_neighbours[4L * (t - 1) + (k - 1)];
        // A domain counts as touching when a face carrying a surface triangle separates it from
        // inf. Contact across a bare face is not enough.
        if (n != 0 && ovrin_legacy_tetra_face_triangle(*this, t, k) != 0 && m.tetra_domain[n - 1] == inf) {
          touching.insert(d);
          break;
        }
      }
    }
    Messenger::Info(*this, 1, static_cast<int>(touching.size()), " new inf domains");
    // Domains shut off from inf get the default domain as a child, which is where outside_record
    // looks for flag_a. With domain 3 bordering inf and domain 4 enclosed in 3, only 4 gets the
    // child.
    for (int d = 1; d <= static_cast<int>(domains.size()); ++d)
      if (!touching.count(d) && !outside_record(*this, d)) domains[d - 1].children.push_back(default_domain);
  }
  std::vector<bool> done(m.tetra_count + 1, false);
  std::unordered_set<int> seen;
  int duplicated = 0;
  for (int t = 1; t <= m.tetra_count; ++t) {
    if (!live(m, t) || done[t]) continue;
    const int d = m.tetra_domain[t - 1];
    // Outside domains are not split, however many regions they have. The lookup indexes with d -
    // 1, so it relies on the first pass having left no live tetrahedron at 0.
    if (outside_record(*this, d)) continue;
    int region = d;
    // The first region met keeps the id and each later one gets a new parent of it. If domain 2
    // covers two separate regions, the first stays 2 and the second becomes, say, 7.
    if (seen.count(d)) {
      region = AddParentDomain(d);
      ++duplicated;
    }
    seen.insert(region);
    flood(t);
    for (int i = 0; i < work.list->count; ++i) {
      // Without this mark the next tetrahedron of the same region would find its id in seen and be
      // split off as a duplicate.
      done[work.list->items[i]] = true;
      m.tetra_domain[work.list->items[i] - 1] = region;
    }
  }
  if (duplicated > 0) Messenger::Info(*this, 1, duplicated, " new deduplicated domains");
  for (int t = 1; t <= m.tetra_count; ++t)
    if (live(m, t) && IsValidDomain(m.tetra_domain[t - 1])) domains[m.tetra_domain[t - 1] - 1].used = true;
  // Records without a positive handle are dropped from the kept set unless the settings ask for
  // them.
  if (!settings.non_original_domains_to_keep)
    for (DomainRecord& r : domains)
      if (r.handle < 1) r.to_keep = false;
  // Set last, so a call that throws earlier does not count as done.
  m.domains_consolidated = 1;
}

// The order of the passes decides the result: everything starts kept, tetrahedra of dropped
// domains clear their entities, then kept tetrahedra set theirs again. A triangle between a
// dropped domain and a kept one without flag_a therefore ends up kept, and entities on no
// tetrahedron stay kept.
void SingleKernel::ConsolidateTokeepTopology() {
  if (tokeep_topology_valid) return;
  Messenger::Info(*this, 1, "Consolidating tokeep topology ...");
  for (auto& r : topo_faces) r.to_keep = true;
  for (auto& r : topo_edges) r.to_keep = true;
  for (auto& r : topo_vertices) r.to_keep = true;
  const ovrin_legacy_mesh& m = mesh;
  for (int t = 1; t <= m.tetra_count; ++t) {
    const int d = live(m, t) ? m.tetra_domain[t - 1] : 0;
    if (live(m, t) && IsValidDomain(d) && !DomainIsToKeep(d))
      each_topology_of(*this, t, [](TopologyRecord& r) { r.to_keep = false; });
  }
  for (int t = 1; t <= m.tetra_count; ++t) {
    if (!live(m, t)) continue;
    const int d = m.tetra_domain[t - 1];
    // A tetrahedron without a valid domain protects its entities like a kept one, whereas a kept
    // domain with flag_a does not.
    if (!IsValidDomain(d) || (DomainIsToKeep(d) && !DomainHasFlagA(d)))
      each_topology_of(*this, t, [](TopologyRecord& r) { r.to_keep = true; });
  }
  tokeep_topology_valid = true;
}

void SingleKernel::ImportDomainConstraints() {
  Messenger::Info(*this, 1, "Importing domain constraints ...");
  std::unordered_set<int32_t> flagged_faces;
  for (int32_t f = 1; f <= static_cast<int32_t>(topo_faces.size()); ++f)
    if (topo_faces[f - 1].handle > 0 && TopoFaceHasFlagA(f)) flagged_faces.insert(topo_faces[f - 1].handle);
  // Taken before any domain is added, so the constraint domains created below are not found
  // through it.
  const IdMap by_handle = DomainIdsByHandle();
  side_map first, second;
  std::unordered_set<int32_t> seen;
  // A constraint's pairs are (entity handle, side); its item carries keep, flag_d and flag_c.
  const auto or_flags = [&](DomainRecord& r, const EntityItem& item) {
    // The low byte of number16 means keep and the bits above it flag_d: 0x0100 sets flag_d alone.
    // Flags are only ever added, so repeated records accumulate.
    r.to_keep = r.to_keep || (item.number16 & 0xff) != 0;
    r.flag_d = r.flag_d || (item.number16 >> 8) != 0;
    r.flag_c = r.flag_c || item.number8 != 0;
  };
  ForEachEntityRecord(*this, kTopologyEntityMaps[0], [&](const EntityRecord& c) {
    const auto d = by_handle.find(c.key.number);
    if (d == by_handle.end()) return;
    or_flags(domains[d->second - 1], c.item);
    // A repeated record for the same handle still adds its flags, but only the first one supplies
    // pairs.
    if (!seen.insert(c.key.number).second) return;
    // Integers are read two at a time and an odd last one is ignored: {7, 1, 7, -1, 9} gives (7,
    // 1) and (7, -1).
    for (size_t i = 0; i + 1 < c.integers.size(); i += 2) {
      first[{c.integers[i], c.integers[i + 1]}] = d->second;
      if (flagged_faces.count(c.integers[i])) domains[d->second - 1].flag_e = true;
    }
  });
  for (int map : {kTopologyEntityMaps[1], kTopologyEntityMaps[2]})
    ForEachEntityRecord(*this, map, [&](const EntityRecord& c) {
      const auto d = by_handle.find(c.key.number);
      // When a domain already has this handle, the record only contributes flags and its pairs are
      // not used.
      if (d != by_handle.end()) {
        or_flags(domains[d->second - 1], c.item);
        return;
      }
      const int32_t id = AddConstraintDomain(c.key.number, (c.item.number16 & 0xff) != 0,
                                             (c.item.number16 >> 8) != 0, c.item.number8 != 0);
      for (size_t i = 0; i + 1 < c.integers.size(); i += 2) second[{c.integers[i], c.integers[i + 1]}] = id;
    });
  ovrin_legacy_mesh& m = mesh;
  // The side arrays are null in tetrahedron mode. The flags and domains set above stay in force
  // even when nothing can be written to triangles.
  if (!m.triangle_front_domain || !m.triangle_back_domain) return;
  const auto apply = [&](int tri, int32_t handle) {
    for (int side : {1, -1}) {
      int* target = side == 1 ? &m.triangle_front_domain[tri - 1] : &m.triangle_back_domain[tri - 1];
      if (const auto found = first.find({handle, side}); found != first.end()) *target = found->second;
      // Looked up after first, so a pair present in both maps takes its domain from second. A side
      // found in neither keeps its present value.
      if (const auto found = second.find({handle, side}); found != second.end()) *target = found->second;
    }
  };
  for (int tri = 1; tri <= m.triangle_count; ++tri) {
    if (m.triangle_flags[tri - 1] & kTriangleDeleted) continue;
    const int f = TriangleTopoFace(tri);
    if (f == 0 || !IsValidTopoFace(f)) continue;
    apply(tri, topo_faces[f - 1].handle);
    const int index = topo_faces[f - 1].tag_index;
    // The tag is applied after the face and overrides it: if the face gives the front domain 2 and
    // the tag gives it 5, the front ends as 5.
    if (IsValidTag(index)) apply(tri, tags[index - 1].tag_handle);
  }
}

void SingleKernel::InitializeSurfaceTopology() {
  Messenger::Info(*this, 1, "Initializing surface topology ...");
  const ovrin_legacy_mesh& m = mesh;
  int32_t fresh = 0;
  for (int t = 1; t <= m.triangle_count; ++t) {
    if (m.triangle_flags[t - 1] & kTriangleDeleted) continue;
    const int* tri = m.triangle_vertices + 3L * (t - 1);
    const int f = TriangleTopoFace(t);
    for (const auto& side : kTriangleEdges) {
      const int a = tri[side[0] - 1], b = tri[side[1] - 1];
      if (!surface_vertex(m, a) || !surface_vertex(m, b)) continue;
      const int e = ovrin_legacy_find_edge_by_ids(*this, a, b);
      // Named edges are left alone, which also stops an edge named from one triangle being handled
      // again from its neighbour.
      if (e == 0 || IsValidTopoEdge(EdgeTopoEdge(e))) continue;
      int incident = 0, other = 0;
      ovrin_legacy_for_each_incident(m.edge_triangle_heads, m.edge_triangle_values, m.edge_triangle_next, e,
                                     [&](int u) {
                                       ++incident;
                                       if (u != t) other = u;
                                     });
      // An edge stays unnamed only when it has exactly two triangles, both on the same face, and
      // the pair test does not single them out. Border edges, edges with three or more triangles
      // and edges between two faces all get a name.
      if (incident == 2 && other != 0 && TriangleTopoFace(other) == f &&
          !ovrin_legacy_triangle_pair_test(*this, tri, m.triangle_vertices + 3L * (other - 1)))
        continue;
      // Created at the first edge that needs it and then shared, so a surface without such edges
      // adds no record.
      if (!IsValidTopoEdge(fresh)) {
        fresh = AddParentTopoEdge(default_topo_edge);
        topo_edges[fresh - 1].used = false;
      }
      SetEdgeTopoEdge(e, fresh);
    }
  }
}

}  // namespace ovrin::kernel
