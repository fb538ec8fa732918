// Per-element topology ids, the two domain modes, the topology mapping and the merge of topology ids.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/hashes.h"
#include "vornix/base.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// Grow-on-write: an entry beyond the end reads as 0, so writing 0 there changes nothing.
void set_grown(std::vector<int32_t>& ids, int32_t element, int32_t value) {
  // Ids are 1-based and there is no lower check here, so element must be at least 1.
  if (element <= static_cast<int32_t>(ids.size())) {
    ids[element - 1] = value;
  } else if (value != 0) {
    ids.resize(element, 0);
    ids[element - 1] = value;
  }
}

// The reading half of set_grown: an element below 1 or never stored gives 0, so callers need not
// know how far the array has grown.
int32_t get_grown(const std::vector<int32_t>& ids, int32_t element) {
  return element >= 1 && element <= static_cast<int32_t>(ids.size()) ? ids[element - 1] : 0;
}

// Whether the triangle (a, b, c) runs as a cyclic rotation of `face`.
bool rotation_of(const int* tri, const int* face) {
  // Tries the three starting points. For the triangle (5, 7, 9) and the face (9, 5, 7), shift 1
  // matches; the opposite winding (7, 5, 9) does not.
  for (int shift = 0; shift < 3; ++shift)
    if (tri[0] == face[shift] && tri[1] == face[(shift + 1) % 3] && tri[2] == face[(shift + 2) % 3]) return true;
  return false;
}

// +1 when the triangle faces the tetrahedron on that face (table G order), -1 when it backs it, 0 otherwise.
int side_of(const ovrin_legacy_mesh& m, int tri, int tetra, int k) {
  const int* v = m.tetra_vertices + 4L * (tetra - 1);
  int face[3], reversed[3];
  for (int i = 0; i < 3; ++i) face[i] = v[kFaceTableG[k - 1][i] - 1];
  // Swapping the last two corners flips the winding. For the face (4, 6, 8) this gives (4, 8, 6),
  // so a triangle (8, 6, 4) is a rotation of it and yields -1.
  reversed[0] = face[0], reversed[1] = face[2], reversed[2] = face[1];
  const int* t = m.triangle_vertices + 3L * (tri - 1);
  if (rotation_of(t, face)) return 1;
  if (rotation_of(t, reversed)) return -1;
  return 0;
}

template <class T>
T* zeroed(long n) {
  // At least one element is requested, so a null result means failure even for an empty mesh. The
  // zero fill doubles as "no domain" in the arrays built here.
  auto* block = static_cast<T*>(vornix_calloc(static_cast<size_t>(std::max(n, 1L)), sizeof(T)));
  if (!block) throw std::bad_alloc();
  return block;
}

template <class T>
void release(T*& array) {
  // The pointer is passed by reference and cleared, because other code tests these arrays for null
  // to learn whether they exist.
  vornix_free(array);
  array = nullptr;
}

bool live(const ovrin_legacy_mesh& m, int t) { return m.tetra_vertices[4L * (t - 1)] != 0; }

// Roots of each used record: itself and every record it stands for, each pair once.
template <class Record>
void map_roots(const std::vector<Record>& table, IdMultimap& roots) {
  // A record can be reached along several paths. If 9 has children 5 and 6 and both have child 2,
  // the pair (2, 9) comes up twice but is stored once.
  std::unordered_set<std::pair<int32_t, int32_t>, IdPairHash> present;
  const auto add = [&](int32_t id, int32_t root) {
    if (present.insert({id, root}).second) roots.emplace(id, root);
  };
  for (int32_t r = 1; r <= static_cast<int32_t>(table.size()); ++r) {
    // Records not in use are no roots themselves, though they still appear below a used record.
    if (!table[r - 1].used) continue;
    add(r, r);
    // Children are pushed in reverse so that they are popped in their listed order. With 5 holding
    // {2, 3} and 2 holding {1}, the roots are added for 5, 2, 1, 3. Visited records are not
    // remembered, so the children must not form a cycle.
    std::vector<int32_t> stack(table[r - 1].children.rbegin(), table[r - 1].children.rend());
    while (!stack.empty()) {
      const int32_t child = stack.back();
      stack.pop_back();
      add(child, r);
      for (auto it = table[child - 1].children.rbegin(); it != table[child - 1].children.rend(); ++it)
        stack.push_back(*it);
    }
  }
}

// The element sets of one kind: an entry for each record that may carry elements, then the elements.
template <class Record, class Records, class Each>
void map_elements(const std::vector<Record>& records, bool consolidated, std::unordered_map<int32_t, OwnedIntSet>& sets,
                  Records record_of, Each each_element, int fixed_size) {
  // Elements are walked twice, first to size each set and then to fill it. Slot 0 is unused
  // because record ids start at 1.
  std::vector<int> counts(records.size() + 1, 0);
  each_element([&](int element) {
    const int32_t r = record_of(element);
    if (r >= 1 && r <= static_cast<int32_t>(records.size())) ++counts[r];
  });
  for (int32_t r = 1; r <= static_cast<int32_t>(records.size()); ++r) {
    // After consolidation a record that is not in use gets no set, so an element still naming it
    // ends in the exception below.
    if (consolidated && !records[r - 1].used) continue;
    // Ten elements give a size of 10 / 4 + 1 = 3; the added 1 keeps the size positive for records
    // without elements.
    const int size = fixed_size > 0 ? fixed_size : counts[r] / 4 + 1;
    sets.emplace(r, OwnedIntSet(size, size));
  }
  each_element([&](int element) {
    const int32_t r = record_of(element);
    // Elements with no record, or an id outside the table, are skipped quietly, unlike those whose
    // record exists but has no set.
    if (r < 1 || r > static_cast<int32_t>(records.size())) return;
    const auto found = sets.find(r);
    if (found == sets.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    ovrin_legacy_int_set_insert(found->second.set, &element);
  });
}

template <class Record>
IdMap handles_of(const std::vector<Record>& table) {
  IdMap ids;
  // Records with a handle below 1 get no entry and can be reached only by their id.
  for (int32_t id = 1; id <= static_cast<int32_t>(table.size()); ++id)
    if (table[id - 1].handle >= 1) ids.emplace(table[id - 1].handle, id);
  return ids;
}

// The units of a record: itself when unmerged, else the units of its children.
template <class Record, class Merged>
void collect_units(const std::vector<Record>& table, int32_t id, Merged is_merged, std::vector<int32_t>& units) {
  // An unmerged record is a unit even if it has children; only merged records are opened up. The
  // result can repeat a unit, which merge_ids removes afterwards.
  if (!is_merged(id)) {
    units.push_back(id);
    return;
  }
  for (int32_t child : table[id - 1].children) collect_units(table, child, is_merged, units);
}

// Reduces both ids to their units and returns one record for that set of units. If 8 was merged
// from 3 and 5, merging 8 with 6 looks up {3, 5, 6} instead of nesting 8 inside a new record.
template <class Record, class Merged, class Add>
int32_t merge_ids(std::vector<Record>& table, MergeMemo& memo, int32_t t1, int32_t t2, Merged is_merged, Add add) {
  memo.scratch.clear();
  for (int32_t t : {t1, t2}) {
    // An element without a topology id brings 0 here and contributes no units.
    if (t < 1 || t > static_cast<int32_t>(table.size())) continue;
    collect_units(table, t, is_merged, memo.scratch);
    table[t - 1].used = false;
  }
  // Sorting and removing repeats makes the memo key independent of order, so 3 with 5 and 5 with 3
  // give the same merged id.
  std::sort(memo.scratch.begin(), memo.scratch.end());
  memo.scratch.erase(std::unique(memo.scratch.begin(), memo.scratch.end()), memo.scratch.end());
  if (const auto found = memo.merged.find(memo.scratch); found != memo.merged.end()) return found->second;
  // Adding a record can grow the table, so no reference into it may be held across this call.
  const int32_t merged = add(memo.scratch.data(), static_cast<int>(memo.scratch.size()));
  memo.merged.emplace(memo.scratch, merged);
  return merged;
}

// Gives each domain named by a triangle side the region of tetrahedra reached from the first side that names it.
void flood_domains(SingleKernel& kernel, ovrin_legacy_int_set& flooded, ovrin_legacy_int_list& work) {
  ovrin_legacy_mesh& m = kernel.mesh;
  // The flood moves from one tetrahedron to the next, so the neighbours must be up to date before
  // the first one starts.
  ThrowOnLegacyError(kernel, ovrin_legacy_build_tetra_neighbours(kernel));
  const int domain_count = static_cast<int>(kernel.domains.size());
  for (int t = 1; t <= m.tetra_count; ++t) {
    if (!live(m, t)) continue;
    for (int k = 1; k <= 4; ++k) {
      const int tri = ovrin_legacy_tetra_face_triangle(kernel, t, k);
      if (tri == 0) continue;
      const int side = side_of(m, tri, t, k);
      // The tetrahedron takes the front domain when the triangle faces it and the back domain when
      // the triangle backs it. A triangle matching neither winding gives 0 and is passed over.
      const int d = side > 0 ? m.triangle_front_domain[tri - 1] : side < 0 ? m.triangle_back_domain[tri - 1] : 0;
      // A domain is flooded once, from the first side naming it; later sides with the same domain
      // are skipped.
      if (d < 1 || d > domain_count || ovrin_legacy_int_set_find(&flooded, &d) != 0) continue;
      work.count = 0;
      if (ovrin_legacy_int_list_push(&work, t) == 0) throw std::bad_alloc();
      ThrowOnLegacyError(kernel, ovrin_legacy_flood_fill_domain(kernel, &work));
      // Overwrites earlier ids: if two sides of one region name different domains, the one flooded
      // last remains.
      for (int i = 0; i < work.count; ++i) m.tetra_domain[work.items[i] - 1] = d;
      ovrin_legacy_int_set_insert(&flooded, &d);
    }
  }
}

}  // namespace

// ---- Per-element ids ----

int32_t SingleKernel::VertexTopoVertex(int32_t v) const { return get_grown(vertex_topo_vertex, v); }
int32_t SingleKernel::EdgeTopoEdge(int32_t e) const { return get_grown(edge_topo_edge, e); }
int32_t SingleKernel::TriangleTopoFace(int32_t t) const { return get_grown(triangle_topo_face, t); }
void SingleKernel::SetVertexTopoVertex(int32_t v, int32_t id) { set_grown(vertex_topo_vertex, v, id); }
void SingleKernel::SetEdgeTopoEdge(int32_t e, int32_t id) { set_grown(edge_topo_edge, e, id); }
void SingleKernel::SetTriangleTopoFace(int32_t t, int32_t id) { set_grown(triangle_topo_face, t, id); }
void SingleKernel::SetEdgeAttribute(int32_t e, int32_t value) { set_grown(edge_attributes, e, value); }
void SingleKernel::SetTriangleAttribute(int32_t t, int32_t value) { set_grown(triangle_attributes, t, value); }

void SingleKernel::SetVertexValue(int32_t v, double value) {
  // Entries created by growing take the surface gradation, or 1.05 if none is set, rather than 0.
  // Existing entries keep their values.
  if (v > static_cast<int32_t>(vertex_values.size()))
    vertex_values.resize(v, context.user_params.SurfaceGradation.value_or(1.05));
  vertex_values[v - 1] = value;
}

void SingleKernel::SetTriangleFlagBit(int32_t t, bool on) {
  // Triangles past the end count as off, so switching one off there stores nothing.
  if (t <= static_cast<int32_t>(triangle_bits.size())) {
    triangle_bits[t - 1] = on;
  } else if (on) {
    triangle_bits.resize(t, false);
    triangle_bits[t - 1] = true;
  }
}

// ---- Domain modes ----

void SingleKernel::SwitchToDomainBrepMode() {
  // Repeating the switch is harmless: the arrays are rebuilt only on a real change of mode.
  if (mesh.domain_mode == kBrepMode) return;
  Messenger::Info(*this, 1, "Switching to domain BREP mode");
  // Both arrays are obtained before anything old is released, so running out of memory leaves the
  // mesh and its mode as they were.
  int* front = zeroed<int>(mesh.triangle_capacity);
  // Allocated directly rather than through zeroed, since a throw from there would leave front
  // without an owner.
  int* back = static_cast<int*>(vornix_calloc(static_cast<size_t>(std::max(mesh.triangle_capacity, 1)), sizeof(int)));
  if (!back) {
    vornix_free(front);
    throw std::bad_alloc();
  }
  release(mesh.triangle_front_domain);
  release(mesh.triangle_back_domain);
  mesh.triangle_front_domain = front;
  mesh.triangle_back_domain = back;
  // Domains move from tetrahedra to the triangle sides they border. Only faces with a triangle
  // record anything, so a tetrahedron without one leaves no trace of its own.
  if (mesh.domain_mode == kTetraMode && mesh.tetra_domain) {
    for (int t = 1; t <= mesh.tetra_count; ++t) {
      if (!live(mesh, t)) continue;
      const int d = mesh.tetra_domain[t - 1];
      if (d == 0) continue;
      for (int k = 1; k <= 4; ++k) {
        const int tri = ovrin_legacy_tetra_face_triangle(*this, t, k);
        if (tri == 0) continue;
        const int side = side_of(mesh, tri, t, k);
        // The two tetrahedra around a triangle fill one side each. If triangle 12 faces a
        // tetrahedron of domain 1 and backs one of domain 2, front[11] becomes 1 and back[11]
        // becomes 2.
        if (side > 0) front[tri - 1] = d;
        if (side < 0) back[tri - 1] = d;
      }
    }
    release(mesh.tetra_domain);
  }
  mesh.domain_mode = kBrepMode;
}

void SingleKernel::SwitchToDomainTetraMode() {
  if (mesh.domain_mode == kTetraMode) return;
  Messenger::Info(*this, 1, "Switching to domain TETRA mode");
  int* domain_of = zeroed<int>(mesh.tetra_capacity + 1L);
  const int domain_count = static_cast<int>(domains.size());
  ovrin_legacy_int_set* flooded = ovrin_legacy_int_set_new(domain_count + 1, domain_count + 1);
  ovrin_legacy_int_list* work = ovrin_legacy_int_list_new(1111);
  // The set and the list are plain legacy allocations, so each way out of this method has to call
  // this.
  const auto clean_up = [&] {
    ovrin_legacy_int_set_free(flooded);
    ovrin_legacy_int_list_free(work);
  };
  if (!flooded || !work) {
    clean_up();
    vornix_free(domain_of);
    throw std::bad_alloc();
  }
  release(mesh.tetra_domain);
  // Installed before the flood because flood_domains writes through the mesh. From here on the
  // mesh owns the array, even if the flood throws.
  mesh.tetra_domain = domain_of;
  try {
    // Only side domains can be carried over; coming from another mode, each tetrahedron starts at
    // 0. Regions no side names also stay at 0, and ConsolidateDomains later gives those a domain.
    if (mesh.domain_mode == kBrepMode) flood_domains(*this, *flooded, *work);
  } catch (...) {
    clean_up();
    throw;
  }
  // The side arrays are the input of the flood and can go only once it has succeeded. After a
  // throw they are still there, and so is the old mode.
  release(mesh.triangle_front_domain);
  release(mesh.triangle_back_domain);
  mesh.domain_mode = kTetraMode;
  clean_up();
}

// ---- Topology mapping ----

void SingleKernel::ComputeTopologyMapping() {
  // The mapping is a cached snapshot. Later changes to domains or topology ids do not show until
  // it is released and computed again.
  if (mapping.computed) return;
  Messenger::Info(*this, 1, "Computing topology mapping ...");
  // Decides whether records that are not in use still get an empty set: before consolidation they
  // do, afterwards they do not.
  const bool surface_consolidated = surface_topology_consolidated;
  const bool domains_done = mesh.domains_consolidated != 0;
  map_roots(domains, mapping.domain_roots);
  map_roots(topo_faces, mapping.topo_face_roots);
  map_roots(topo_edges, mapping.topo_edge_roots);
  map_roots(topo_vertices, mapping.topo_vertex_roots);
  const ovrin_legacy_mesh& m = mesh;
  // Tetrahedra carry domains only in tetrahedron mode, so in the other mode the domain sets stay
  // empty while the roots and handles are still filled.
  if (IsTetraDomainMode() && m.tetra_domain) {
    map_elements(
        domains, domains_done, mapping.tetras_by_domain, [&](int t) { return m.tetra_domain[t - 1]; },
        [&](auto visit) {
          for (int t = 1; t <= m.tetra_count; ++t)
            if (live(m, t)) visit(t);
        },
        0);
  }
  map_elements(
      topo_faces, surface_consolidated, mapping.triangles_by_topo_face, [&](int t) { return TriangleTopoFace(t); },
      [&](auto visit) {
        for (int t = 1; t <= m.triangle_count; ++t)
          if (!(m.triangle_flags[t - 1] & kTriangleDeleted)) visit(t);
      },
      0);
  map_elements(
      topo_edges, surface_consolidated, mapping.edges_by_topo_edge, [&](int e) { return EdgeTopoEdge(e); },
      [&](auto visit) {
        for (int e = 1; e <= m.edge_count; ++e)
          if (!(m.edge_flags[e - 1] & kEdgeDeleted)) visit(e);
      },
      0);
  // Vertex sets all take the fixed size 2 instead of one derived from the number of elements.
  map_elements(
      topo_vertices, surface_consolidated, mapping.vertices_by_topo_vertex, [&](int v) { return VertexTopoVertex(v); },
      [&](auto visit) {
        for (int v = 1; v <= m.vertex_count; ++v)
          if (!(m.vertex_flags[v - 1] & kVertexDeleted)) visit(v);
      },
      2);
  mapping.domains_by_handle = handles_of(domains);
  mapping.topo_faces_by_handle = handles_of(topo_faces);
  mapping.topo_edges_by_handle = handles_of(topo_edges);
  mapping.topo_vertices_by_handle = handles_of(topo_vertices);
  mapping.computed = true;
}

void SingleKernel::ReleaseTopologyMapping() {
  if (!mapping.computed) return;
  Messenger::Info(*this, 1, "Release topology mapping");
  mapping.Clear();
}

// ---- Merges ----

void SingleKernel::MergeEdgeTopoIds(int32_t kept, int32_t other) {
  const int32_t t1 = EdgeTopoEdge(kept), t2 = EdgeTopoEdge(other);
  // Equal ids, including two elements without one, need no merge, and returning here also keeps
  // their record in use.
  if (t1 == t2) return;
  // Only the kept element gets the merged id; the other element's own entry is not changed.
  SetEdgeTopoEdge(kept, merge_ids(
                            topo_edges, edge_merges, t1, t2, [this](int32_t id) { return TopoEdgeIsMerged(id); },
                            [this](const int32_t* ids, int n) { return AddMergedTopoEdge(ids, n); }));
}

void SingleKernel::MergeTriangleTopoIds(int32_t kept, int32_t other) {
  const int32_t t1 = TriangleTopoFace(kept), t2 = TriangleTopoFace(other);
  if (t1 == t2) return;
  SetTriangleTopoFace(kept, merge_ids(
                                topo_faces, face_merges, t1, t2, [this](int32_t id) { return TopoFaceIsMerged(id); },
                                [this](const int32_t* ids, int n) { return AddMergedTopoFace(ids, n); }));
}

void SingleKernel::MergeVertexTopoIds(int32_t kept, int32_t other) {
  const int32_t t1 = VertexTopoVertex(kept), t2 = VertexTopoVertex(other);
  if (t1 == t2) return;
  SetVertexTopoVertex(kept, merge_ids(
                                topo_vertices, vertex_merges, t1, t2,
                                [this](int32_t id) { return TopoVertexIsMerged(id); },
                                [this](const int32_t* ids, int n) { return AddMergedTopoVertex(ids, n); }));
}

}  // namespace ovrin::kernel
