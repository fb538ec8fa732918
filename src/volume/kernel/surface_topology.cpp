// The surface topology of the final mesh, rebuilt from its features: every topological face becomes one connected,
// consistently oriented patch of triangles bounded by feature edges, every topological edge one chain of feature
// edges between corners, and topological vertices remain only where something meets. Records that split get
// parents, unnamed pieces get artificial records.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/containers.h"
#include "volume/store/flags.h"
#include "volume/store/hashes.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// Local edges of a triangle (1-based vertex numbers): edge k is opposite vertex k.
constexpr int kTriangleEdges[3][2] = {{2, 3}, {3, 1}, {1, 2}};

// A constituent set holds the imported records of one hierarchy: a handful, rarely more.
constexpr int kConstituentBuckets = 211;
constexpr int kConstituentCapacity = 64;

// A non-corner vertex continues a chain; a chain whose two ends meet is closed.
constexpr int kChainEndsAtVertex = 2;

const int* triangle_of(const ovrin_legacy_mesh& m, int t) { return m.triangle_vertices + 3L * (t - 1); }
const int* edge_of(const ovrin_legacy_mesh& m, int e) { return m.edge_vertices + 2L * (e - 1); }
bool triangle_live(const ovrin_legacy_mesh& m, int t) { return (m.triangle_flags[t - 1] & kTriangleDeleted) == 0; }
bool edge_live(const ovrin_legacy_mesh& m, int e) { return (m.edge_flags[e - 1] & kEdgeDeleted) == 0; }
bool vertex_live(const ovrin_legacy_mesh& m, int v) { return (m.vertex_flags[v - 1] & kVertexDeleted) == 0; }
bool surface_vertex(const ovrin_legacy_mesh& m, int v) {
  return vertex_live(m, v) && (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
}

// The edges at a vertex and the live triangles on an edge, in their stored order.
template <class F>
void for_each_edge_at(const SingleKernel& k, int v, F f) {
  const ovrin_legacy_mesh& m = k.mesh;
  ovrin_legacy_for_each_incident(m.vertex_edge_heads, m.vertex_edge_values, m.vertex_edge_next, v, f);
}
template <class F>
void for_each_triangle_on(const SingleKernel& k, int e, F f) {
  const ovrin_legacy_mesh& m = k.mesh;
  ovrin_legacy_for_each_incident(m.edge_triangle_heads, m.edge_triangle_values, m.edge_triangle_next, e, [&](int t) {
    if (triangle_live(m, t)) f(t);
  });
}

int other_end(const ovrin_legacy_mesh& m, int e, int v) {
  return edge_of(m, e)[0] == v ? edge_of(m, e)[1] : edge_of(m, e)[0];
}

// The two vertices of local edge k (0-based) of a triangle, in the triangle's order.
std::pair<int, int> local_edge(const int* tri, int k) {
  return {tri[kTriangleEdges[k][0] - 1], tri[kTriangleEdges[k][1] - 1]};
}

int edge_of_triangle(const SingleKernel& k, int t, int local) {
  const auto [a, b] = local_edge(triangle_of(k.mesh, t), local);
  return ovrin_legacy_find_edge_by_ids(k, a, b);
}

// +1 when one of the triangle's edges runs along the stored edge (p, q), -1 when one runs (q, p), 0 when neither.
int sign_along(const ovrin_legacy_mesh& m, int t, int e) {
  const int p = edge_of(m, e)[0], q = edge_of(m, e)[1];
  for (int k = 0; k < 3; ++k) {
    const auto [a, b] = local_edge(triangle_of(m, t), k);
    if (a == p && b == q) return 1;
    if (a == q && b == p) return -1;
  }
  return 0;
}

struct Census {
  int faces = 0, edges = 0, vertices = 0;
  int triangles_merged = 0, edges_merged = 0, edges_filtered = 0, vertices_filtered = 0;
};

struct PatchEntry {
  int triangle;
  int orientation;  // +1 or -1 relative to the seed
};
using Patch = std::vector<PatchEntry>;

// Everything the consolidation knows about the mesh while it renames it. Sets are by element id.
struct SurfaceTopologyContext {
  explicit SurfaceTopologyContext(SingleKernel& kernel)
      : kernel(kernel),
        triangles_on_edge(kernel.mesh.edge_count + 1, 0),
        imported_edge(kernel.mesh.edge_count + 1, 0),
        artificial_edge(kernel.mesh.edge_count + 1, 0),
        boundary_edge(kernel.mesh.edge_count + 1, 0),
        face_change_edge(kernel.mesh.edge_count + 1, 0),
        edge_done(kernel.mesh.edge_count + 1, 0),
        boundary_vertex(kernel.mesh.vertex_count + 1, 0),
        pinched_vertex(kernel.mesh.vertex_count + 1, 0),
        imported_vertex(kernel.mesh.vertex_count + 1, 0),
        corner_vertex(kernel.mesh.vertex_count + 1, 0),
        triangle_done(kernel.mesh.triangle_count + 1, 0),
        orientation_sum(kernel.mesh.edge_count + 1, 0),
        orientation_visit(kernel.mesh.edge_count + 1, 0),
        chain_count(kernel.mesh.vertex_count + 1, 0),
        chain_visit(kernel.mesh.vertex_count + 1, 0),
        constituents(kConstituentBuckets, kConstituentCapacity),
        matched(kConstituentBuckets, kConstituentCapacity) {}

  SingleKernel& kernel;
  std::vector<int> triangles_on_edge;
  std::vector<uint8_t> imported_edge, artificial_edge, boundary_edge, face_change_edge, edge_done;
  std::vector<uint8_t> boundary_vertex, pinched_vertex, imported_vertex, corner_vertex;
  std::vector<uint8_t> triangle_done;
  std::unordered_set<int> blocked;  // triangles a face patch may not take

  // Signed orientation sums of the growing patch's edges; an edge has a sum when its visit is the current one.
  std::vector<int> orientation_sum, orientation_visit;
  int orientation_pass = 0;
  // Chain edges per vertex of the growing chain, under the same visit scheme.
  std::vector<int> chain_count, chain_visit;
  int chain_pass = 0;

  OwnedIntSet constituents, matched;
  bool non_orientable_avoided = false;
  Census census;

  const ovrin_legacy_mesh& mesh() const { return kernel.mesh; }
  const KernelSettings& settings() const { return kernel.settings; }
  bool anchors_chain(int v) const { return imported_vertex[v] || pinched_vertex[v] || corner_vertex[v]; }

  bool has_sum(int e) const { return orientation_visit[e] == orientation_pass; }
  int sum(int e) const { return has_sum(e) ? orientation_sum[e] : 0; }
  void add_to_sum(int e, int value) {
    orientation_sum[e] = sum(e) + value;
    orientation_visit[e] = orientation_pass;
  }
  int chain_edges_at(int v) const { return chain_visit[v] == chain_pass ? chain_count[v] : 0; }
  void count_chain_end(int v) {
    chain_count[v] = chain_edges_at(v) + 1;
    chain_visit[v] = chain_pass;
  }
};

int fresh_triangle_mark(SingleKernel& k) {
  ThrowOnLegacyError(k, ovrin_legacy_acquire_triangle_marks(k));
  return k.mesh.triangle_mark_counter;
}

int fresh_edge_mark(SingleKernel& k) {
  ThrowOnLegacyError(k, ovrin_legacy_acquire_edge_marks(k));
  return k.mesh.edge_mark_counter;
}

// ---- Constituents ----

// Visits the record and every descendant (once per path) until `visit` answers false; answers whether it never did.
template <class Record, class Visit>
bool visit_hierarchy(const std::vector<Record>& table, int32_t id, Visit visit) {
  std::vector<int32_t> pending{id};
  while (!pending.empty()) {
    const int32_t r = pending.back();
    pending.pop_back();
    if (!visit(r, table[r - 1])) return false;
    const std::vector<int32_t>& children = table[r - 1].children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return true;
}

bool is_face_constituent(const TopoFaceRecord& r) { return r.handle > 0 || r.flag_b; }
bool is_edge_constituent(const TopoEdgeRecord& r) { return r.handle > 0; }

template <class Record, class Constituent>
void collect_constituents(const std::vector<Record>& table, int32_t id, Constituent constituent,
                          ovrin_legacy_int_set* set) {
  visit_hierarchy(table, id, [&](int32_t r, const Record& record) {
    if (constituent(record)) ovrin_legacy_int_set_insert(set, &r);
    return true;
  });
}

// Whether every constituent of the record is in `wanted`; each one met is inserted into `found`.
template <class Record, class Constituent>
bool match_constituents(const std::vector<Record>& table, int32_t id, Constituent constituent,
                        const ovrin_legacy_int_set* wanted, ovrin_legacy_int_set* found) {
  return visit_hierarchy(table, id, [&](int32_t r, const Record& record) {
    if (!constituent(record)) return true;
    if (ovrin_legacy_int_set_find(wanted, &r) == 0) return false;
    ovrin_legacy_int_set_insert(found, &r);
    return true;
  });
}

void CollectTopoFaceConstituents(SurfaceTopologyContext& c, int32_t face, ovrin_legacy_int_set* set) {
  collect_constituents(c.kernel.topo_faces, face, is_face_constituent, set);
}

bool MatchTopoFaceConstituents(SurfaceTopologyContext& c, int32_t face, const ovrin_legacy_int_set* wanted,
                               ovrin_legacy_int_set* found) {
  return match_constituents(c.kernel.topo_faces, face, is_face_constituent, wanted, found);
}

void CollectTopoEdgeConstituents(SurfaceTopologyContext& c, int32_t edge, ovrin_legacy_int_set* set) {
  collect_constituents(c.kernel.topo_edges, edge, is_edge_constituent, set);
}

bool MatchTopoEdgeConstituents(SurfaceTopologyContext& c, int32_t edge, const ovrin_legacy_int_set* wanted,
                               ovrin_legacy_int_set* found) {
  return match_constituents(c.kernel.topo_edges, edge, is_edge_constituent, wanted, found);
}

// Every constituent matched and none of the wanted ones missing: the two sets are equal.
bool TopoEdgeConstituentsEqual(SurfaceTopologyContext& c, int32_t edge) {
  ovrin_legacy_hash_clear(c.matched.set);
  return MatchTopoEdgeConstituents(c, edge, c.constituents.set, c.matched.set) &&
         c.matched.set->count == c.constituents.set->count;
}

bool topo_face_constituents_equal(SurfaceTopologyContext& c, int32_t face) {
  ovrin_legacy_hash_clear(c.matched.set);
  return MatchTopoFaceConstituents(c, face, c.constituents.set, c.matched.set) &&
         c.matched.set->count == c.constituents.set->count;
}

// ---- Features ----

bool IsFeatureEdge(const SurfaceTopologyContext& c, int e) {
  return c.imported_edge[e] || c.boundary_edge[e] || c.face_change_edge[e] ||
         (c.artificial_edge[e] && c.settings().topology_internal_missing_entities);
}

// Whether the triangles at v that `member` accepts are all reached from the first of them by crossing edges of v.
template <class Member>
bool fan_is_connected(SurfaceTopologyContext& c, int v, Member member) {
  SingleKernel& k = c.kernel;
  int mark = fresh_triangle_mark(k);
  int* const marks = k.mesh.triangle_marks;  // nothing is created here, so the array stays put
  int total = 0, first = 0;
  for_each_edge_at(k, v, [&](int e) {
    for_each_triangle_on(k, e, [&](int t) {
      if (!member(t) || marks[t] == mark) return;
      marks[t] = mark;
      ++total;
      if (first == 0) first = t;
    });
  });
  if (total == 0) return true;
  // The second visit walks the fan; the first only counted it.
  mark = fresh_triangle_mark(k);
  std::vector<int> pending{first};
  marks[first] = mark;
  int reached = 1;
  while (!pending.empty()) {
    const int t = pending.back();
    pending.pop_back();
    for (int local = 0; local < 3; ++local) {
      const auto [a, b] = local_edge(triangle_of(k.mesh, t), local);
      if (a != v && b != v) continue;
      for_each_triangle_on(k, ovrin_legacy_find_edge_by_ids(k, a, b), [&](int u) {
        if (!member(u) || marks[u] == mark) return;
        marks[u] = mark;
        ++reached;
        pending.push_back(u);
      });
    }
  }
  return reached == total;
}

bool VertexFanIsConnected(SurfaceTopologyContext& c, int v) {
  return fan_is_connected(c, v, [](int) { return true; });
}

bool VertexSubFanIsConnected(SurfaceTopologyContext& c, int v, const std::unordered_map<int, int>& patch_position) {
  return fan_is_connected(c, v, [&](int t) { return patch_position.count(t) != 0 && c.blocked.count(t) == 0; });
}

// ---- Face patches ----

// A patch taking `u` across an edge would give one of u's edges a third side or a flipped one.
bool TriangleOrientationConflicts(SurfaceTopologyContext& c, int u, int orientation) {
  for (int local = 0; local < 3; ++local) {
    const int d = edge_of_triangle(c.kernel, u, local);
    if (d == 0 || !c.has_sum(d)) continue;
    if (c.sum(d) + orientation * sign_along(c.mesh(), u, d) == 0) continue;
    if (!c.boundary_edge[d]) c.non_orientable_avoided = true;
    return true;
  }
  return false;
}

void add_orientation(SurfaceTopologyContext& c, int t, int orientation) {
  for (int local = 0; local < 3; ++local)
    if (const int e = edge_of_triangle(c.kernel, t, local); e != 0)
      c.add_to_sum(e, orientation * sign_along(c.mesh(), t, e));
}

int other_triangle(const SingleKernel& k, int e, int t) {
  int other = 0;
  for_each_triangle_on(k, e, [&](int u) {
    if (u != t && other == 0) other = u;
  });
  return other;
}

// Whether a patch of t may take u, whose topo face is g: the same face, an unnamed one, or equal constituents.
bool face_admits(SurfaceTopologyContext& c, int t, int32_t g) {
  const SingleKernel& k = c.kernel;
  if (g == k.TriangleTopoFace(t) || !k.IsValidTopoFace(g) || k.TopoFaceHasFlagC(g)) return true;
  return topo_face_constituents_equal(c, g);
}

// The triangle across edge e of t that the patch may take, 0 when none.
int patch_candidate(SurfaceTopologyContext& c, int t, int e, int mark) {
  const SingleKernel& k = c.kernel;
  if (e == 0 || c.boundary_edge[e] || c.artificial_edge[e] || c.imported_edge[e]) return 0;
  const int u = other_triangle(k, e, t);
  if (u == 0 || k.mesh.triangle_marks[u] == mark || c.triangle_done[u] || c.blocked.count(u)) return 0;
  const int32_t g = k.TriangleTopoFace(u);
  if (k.IsValidTopoFace(g) && k.topo_faces[g - 1].used) return 0;
  return face_admits(c, t, g) ? u : 0;
}

Patch grow_patch(SurfaceTopologyContext& c, int seed, int orientation) {
  SingleKernel& k = c.kernel;
  const int mark = fresh_triangle_mark(k);
  k.mesh.triangle_marks[seed] = mark;
  ++c.orientation_pass;
  add_orientation(c, seed, orientation);
  Patch patch{{seed, orientation}};
  for (size_t i = 0; i < patch.size(); ++i) {
    const PatchEntry entry = patch[i];
    for (int local = 0; local < 3; ++local) {
      const int e = edge_of_triangle(k, entry.triangle, local);
      const int u = patch_candidate(c, entry.triangle, e, mark);
      if (u == 0) continue;
      // Neighbours that agree run along their shared edge in opposite directions.
      const bool same_way = sign_along(k.mesh, u, e) == sign_along(k.mesh, entry.triangle, e);
      const int w = same_way ? -entry.orientation : entry.orientation;
      if (!c.settings().topology_non_orientable_faces && TriangleOrientationConflicts(c, u, w)) continue;
      patch.push_back({u, w});
      k.mesh.triangle_marks[u] = mark;
      add_orientation(c, u, w);
    }
  }
  return patch;
}

// Per-vertex counts of a patch: its triangles at each vertex, its distinct edges at each vertex, and the patch
// triangles on each edge.
struct FanCounts {
  std::unordered_map<int, int> triangles_at, edges_at, triangles_on;

  void add(const SingleKernel& k, int t) {
    for (int i = 0; i < 3; ++i) ++triangles_at[triangle_of(k.mesh, t)[i]];
    for (int local = 0; local < 3; ++local) {
      const int e = edge_of_triangle(k, t, local);
      if (e == 0 || triangles_on[e]++ != 0) continue;
      ++edges_at[edge_of(k.mesh, e)[0]];
      ++edges_at[edge_of(k.mesh, e)[1]];
    }
  }
};

// A vertex where the patch's triangles do not make one fan: its edges are neither as many as its triangles (a
// closed fan) nor one more (an open one), or, where the surface itself is pinched or open, the fan falls apart.
bool is_bad_patch_vertex(SurfaceTopologyContext& c, int v, FanCounts& counts,
                         const std::unordered_map<int, int>& position) {
  const int tri = counts.triangles_at[v], ed = counts.edges_at[v];
  if (ed != tri && ed != tri + 1) return true;
  return (c.pinched_vertex[v] || c.boundary_vertex[v]) && !VertexSubFanIsConnected(c, v, position);
}

// Of the patch's unblocked triangles at v other than the seed, the one the patch took last.
int last_taken_at(SurfaceTopologyContext& c, int v, int seed, const std::unordered_map<int, int>& position) {
  int chosen = 0, chosen_position = -1;
  for_each_edge_at(c.kernel, v, [&](int e) {
    for_each_triangle_on(c.kernel, e, [&](int t) {
      const auto found = position.find(t);
      if (found == position.end() || t == seed || c.blocked.count(t) || found->second <= chosen_position) return;
      chosen = t;
      chosen_position = found->second;
    });
  });
  return chosen;
}

void withdraw(const SingleKernel& k, int t, FanCounts& counts, std::set<int>& work) {
  for (int i = 0; i < 3; ++i) {
    const int v = triangle_of(k.mesh, t)[i];
    if (--counts.triangles_at[v] > 0) work.insert(v);
  }
  for (int local = 0; local < 3; ++local) {
    const int e = edge_of_triangle(k, t, local);
    if (e == 0 || --counts.triangles_on[e] != 0) continue;
    --counts.edges_at[edge_of(k.mesh, e)[0]];
    --counts.edges_at[edge_of(k.mesh, e)[1]];
  }
}

// Blocks triangles until every vertex of the patch has one fan; answers whether it blocked any.
bool block_bad_vertices(SurfaceTopologyContext& c, int seed, const Patch& patch) {
  const SingleKernel& k = c.kernel;
  FanCounts counts;
  std::unordered_map<int, int> position;
  std::set<int> work;  // an ordered set, so that the blocked triangles do not depend on hashing
  for (size_t i = 0; i < patch.size(); ++i) {
    const int t = patch[i].triangle;
    position[t] = static_cast<int>(i);
    counts.add(k, t);
    work.insert(triangle_of(k.mesh, t), triangle_of(k.mesh, t) + 3);
  }
  bool blocked_any = false;
  while (!work.empty()) {
    const int v = *work.begin();
    work.erase(work.begin());
    if (!is_bad_patch_vertex(c, v, counts, position)) continue;
    const int t = last_taken_at(c, v, seed, position);
    if (t == 0) throw KernelException("Internal error");
    c.blocked.insert(t);
    blocked_any = true;
    withdraw(k, t, counts, work);
  }
  return blocked_any;
}

Patch ConsolidateSurfaceFaces(SurfaceTopologyContext& c, int seed, int orientation, int32_t face) {
  ovrin_legacy_hash_clear(c.constituents.set);
  if (c.kernel.IsValidTopoFace(face)) CollectTopoFaceConstituents(c, face, c.constituents.set);
  c.blocked.clear();
  for (;;) {
    Patch patch = grow_patch(c, seed, orientation);
    if (c.settings().topology_non_manifold_vertex_in_face || !block_bad_vertices(c, seed, patch)) return patch;
  }
}

// ---- Edge chains ----

// The first feature edge at v other than e, 0 when there is none.
int next_feature_edge(const SurfaceTopologyContext& c, int v, int e) {
  int found = 0;
  for_each_edge_at(c.kernel, v, [&](int x) {
    if (found == 0 && x != e && IsFeatureEdge(c, x)) found = x;
  });
  return found;
}

bool edge_admits(SurfaceTopologyContext& c, int32_t chain_id, int32_t g) {
  const SingleKernel& k = c.kernel;
  return g == chain_id || !k.IsValidTopoEdge(g) || !k.IsValidTopoEdge(chain_id) || TopoEdgeConstituentsEqual(c, g);
}

std::vector<int> ConsolidateSurfaceEdges(SurfaceTopologyContext& c, int seed, int32_t topo_edge) {
  SingleKernel& k = c.kernel;
  const ovrin_legacy_mesh& m = k.mesh;
  const int mark = fresh_edge_mark(k);
  ++c.chain_pass;
  ovrin_legacy_hash_clear(c.constituents.set);
  if (k.IsValidTopoEdge(topo_edge)) CollectTopoEdgeConstituents(c, topo_edge, c.constituents.set);
  k.mesh.edge_marks[seed] = mark;
  c.count_chain_end(edge_of(m, seed)[0]);
  c.count_chain_end(edge_of(m, seed)[1]);
  std::vector<int> chain{seed};
  bool closed = false;
  for (size_t i = 0; i < chain.size(); ++i) {
    const int e = chain[i];
    for (int end = 0; end < 2; ++end) {
      const int v = edge_of(m, e)[end];
      if (c.chain_edges_at(v) >= kChainEndsAtVertex || c.anchors_chain(v)) continue;
      const int next = next_feature_edge(c, v, e);
      if (next == 0) continue;
      const int w = other_end(m, next, v);
      if (c.chain_edges_at(w) >= kChainEndsAtVertex || c.edge_done[next] || m.edge_marks[next] == mark) continue;
      if (!edge_admits(c, topo_edge, k.EdgeTopoEdge(next))) continue;
      k.mesh.edge_marks[next] = mark;
      c.count_chain_end(v);
      c.count_chain_end(w);
      chain.push_back(next);
      if (c.chain_edges_at(w) == kChainEndsAtVertex) closed = true;
    }
  }
  // A closed chain would be a topo edge without ends; its second half is left to a later seed.
  if (closed && !c.settings().topology_closed_edges) chain.resize(std::max<size_t>(1, chain.size() / 2));
  return chain;
}

// ---- The sets ----

void classify_edges(SurfaceTopologyContext& c) {
  const SingleKernel& k = c.kernel;
  const ovrin_legacy_mesh& m = k.mesh;
  for (int e = 1; e <= m.edge_count; ++e) {
    if (!edge_live(m, e)) continue;
    const int32_t t = k.EdgeTopoEdge(e);
    if (k.IsValidTopoEdge(t)) {
      c.imported_edge[e] = k.TopoEdgeIsImported(t);
      c.artificial_edge[e] = k.TopoEdgeHasFlagA(t);
    }
    for_each_triangle_on(k, e, [&](int) { ++c.triangles_on_edge[e]; });
    if (c.triangles_on_edge[e] == 2) continue;
    c.boundary_edge[e] = 1;
    c.boundary_vertex[edge_of(m, e)[0]] = c.boundary_vertex[edge_of(m, e)[1]] = 1;
  }
  for (int v = 1; v <= m.vertex_count; ++v) {
    const int32_t t = k.VertexTopoVertex(v);
    c.imported_vertex[v] = surface_vertex(m, v) && k.IsValidTopoVertex(t) && k.TopoVertexIsImported(t);
  }
}

// Where the surface's sheets touch at a vertex: the open edges there are not one pair alike, or the triangles
// around it fall into several fans.
bool is_pinched(SurfaceTopologyContext& c, int v) {
  std::vector<int> open;
  for_each_edge_at(c.kernel, v, [&](int e) {
    if (c.boundary_edge[e]) open.push_back(e);
  });
  const bool one_pair_alike = open.size() == 2 && c.triangles_on_edge[open[0]] == c.triangles_on_edge[open[1]];
  if (!open.empty() && !one_pair_alike) return true;
  return !c.settings().topology_non_orientable_fan_without_vertex && !VertexFanIsConnected(c, v);
}

void find_pinched_vertices(SurfaceTopologyContext& c) {
  for (int v = 1; v <= c.mesh().vertex_count; ++v)
    if (surface_vertex(c.mesh(), v)) c.pinched_vertex[v] = is_pinched(c, v);
}

void find_face_change_edges(SurfaceTopologyContext& c) {
  const SingleKernel& k = c.kernel;
  for (int e = 1; e <= k.mesh.edge_count; ++e) {
    if (!edge_live(k.mesh, e)) continue;
    int count = 0, first = 0;
    bool all_equal = true;
    for_each_triangle_on(k, e, [&](int t) {
      const int32_t f = k.TriangleTopoFace(t);
      if (count++ == 0) first = f;
      all_equal = all_equal && f == first;
    });
    c.face_change_edge[e] = count > 0 && (!all_equal || count != 2);
  }
}

std::vector<int32_t> faces_on(const SingleKernel& k, int e) {
  std::vector<int32_t> faces;
  for_each_triangle_on(k, e, [&](int t) { faces.push_back(k.TriangleTopoFace(t)); });
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

// A vertex ends chains where one feature edge stops, three meet, or two bound different faces.
bool ends_feature_lines(SurfaceTopologyContext& c, int v) {
  constexpr int kEnough = 3;
  std::vector<int> features;
  for_each_edge_at(c.kernel, v, [&](int e) {
    if (static_cast<int>(features.size()) < kEnough && IsFeatureEdge(c, e)) features.push_back(e);
  });
  if (features.size() == 1 || static_cast<int>(features.size()) == kEnough) return true;
  return features.size() == 2 && faces_on(c.kernel, features[0]) != faces_on(c.kernel, features[1]);
}

void find_corners_of_features(SurfaceTopologyContext& c) {
  for (int v = 1; v <= c.mesh().vertex_count; ++v)
    if (vertex_live(c.mesh(), v)) c.corner_vertex[v] = ends_feature_lines(c, v);
}

// A surface vertex where chains of different topo edges meet, or where named edges do not pass through as a pair.
void find_corners_of_chains(SurfaceTopologyContext& c) {
  const SingleKernel& k = c.kernel;
  for (int v = 1; v <= k.mesh.vertex_count; ++v) {
    if (!surface_vertex(k.mesh, v) || c.corner_vertex[v]) continue;
    int named = 0;
    std::vector<int32_t> ids;
    for_each_edge_at(k, v, [&](int e) {
      const int32_t t = k.EdgeTopoEdge(e);
      if (!k.IsValidTopoEdge(t)) return;
      ++named;
      if (std::find(ids.begin(), ids.end(), t) == ids.end()) ids.push_back(t);
    });
    c.corner_vertex[v] = named > 0 && (ids.size() >= 2 || named != 2);
  }
}

// ---- The phases ----

// Remaining elements per record; records appended meanwhile start at none.
struct RemainingCounts {
  std::vector<int> counts;
  int& operator[](int32_t id) {
    if (id >= static_cast<int32_t>(counts.size())) counts.resize(id + 1, 0);
    return counts[id];
  }
};

bool pass_takes_triangle(const SingleKernel& k, int pass, int32_t f) {
  return pass == 2 || (k.IsValidTopoFace(f) && !k.TopoFaceHasFlagC(f) && k.TopoFaceIsImported(f));
}

void settle_patch(SurfaceTopologyContext& c, const Patch& patch, int32_t face, RemainingCounts& remaining) {
  SingleKernel& k = c.kernel;
  for (const PatchEntry& x : patch) {
    const int32_t g = k.TriangleTopoFace(x.triangle);
    if (!k.IsValidTopoFace(g)) continue;
    --remaining[g];
    if (g != face) ++c.census.triangles_merged;
  }
  // The last patch of a face keeps its id; earlier ones become its parents.
  const int32_t id = !k.IsValidTopoFace(face) ? k.AddArtificialTopoFace()
                     : remaining[face] > 0    ? k.AddParentTopoFace(face)
                                              : face;
  for (const PatchEntry& x : patch) {
    k.SetTriangleTopoFace(x.triangle, id);
    c.triangle_done[x.triangle] = 1;
  }
  k.topo_faces[id - 1].used = true;
}

void consolidate_faces(SurfaceTopologyContext& c) {
  SingleKernel& k = c.kernel;
  const ovrin_legacy_mesh& m = k.mesh;
  RemainingCounts remaining;
  for (int t = 1; t <= m.triangle_count; ++t) {
    const int32_t f = k.TriangleTopoFace(t);
    if (!triangle_live(m, t) || !k.IsValidTopoFace(f)) continue;
    if (k.topo_faces[f - 1].used)
      c.triangle_done[t] = 1;
    else
      ++remaining[f];
  }
  for (int pass = 1; pass <= 2; ++pass)
    for (int s = 1; s <= m.triangle_count; ++s) {
      if (!triangle_live(m, s) || c.triangle_done[s]) continue;
      const int32_t f = k.TriangleTopoFace(s);
      if (!pass_takes_triangle(k, pass, f)) continue;
      ++c.census.faces;
      settle_patch(c, ConsolidateSurfaceFaces(c, s, 1, f), f, remaining);
    }
}

bool pass_takes_edge(const SurfaceTopologyContext& c, int pass, int e, int32_t t) {
  const SingleKernel& k = c.kernel;
  const bool named_by_import = k.IsValidTopoEdge(t) && k.TopoEdgeIsImported(t);
  const bool anchored = c.anchors_chain(edge_of(k.mesh, e)[0]) || c.anchors_chain(edge_of(k.mesh, e)[1]);
  if ((pass == 1 || pass == 2) && !named_by_import) return false;
  if ((pass == 1 || pass == 3) && !anchored) return false;
  return true;
}

void filter_edge(SurfaceTopologyContext& c, int e, RemainingCounts& remaining) {
  SingleKernel& k = c.kernel;
  const int32_t t = k.EdgeTopoEdge(e);
  if (k.IsValidTopoEdge(t)) {
    k.SetEdgeTopoEdge(e, 0);
    --remaining[t];
    ++c.census.edges_filtered;
  }
  c.edge_done[e] = 1;
}

void settle_chain(SurfaceTopologyContext& c, const std::vector<int>& chain, int32_t topo_edge,
                  RemainingCounts& remaining) {
  SingleKernel& k = c.kernel;
  for (int x : chain) {
    const int32_t g = k.EdgeTopoEdge(x);
    if (!k.IsValidTopoEdge(g)) continue;
    --remaining[g];
    if (g != topo_edge) ++c.census.edges_merged;
  }
  const int32_t id = !k.IsValidTopoEdge(topo_edge) ? k.AddArtificialTopoEdge()
                     : remaining[topo_edge] > 0    ? k.AddParentTopoEdge(topo_edge)
                                                   : topo_edge;
  for (int x : chain) {
    k.SetEdgeTopoEdge(x, id);
    c.edge_done[x] = 1;
  }
  k.topo_edges[id - 1].used = true;
}

// Chains named by the import and anchored first, then the imported ones, then the anchored ones, then the rest.
void consolidate_edges(SurfaceTopologyContext& c) {
  constexpr int kPasses = 4;
  SingleKernel& k = c.kernel;
  const ovrin_legacy_mesh& m = k.mesh;
  RemainingCounts remaining;
  for (int e = 1; e <= m.edge_count; ++e) {
    const int32_t t = k.EdgeTopoEdge(e);
    if (!edge_live(m, e) || !k.IsValidTopoEdge(t)) continue;
    if (k.topo_edges[t - 1].used)
      c.edge_done[e] = 1;
    else
      ++remaining[t];
  }
  for (int pass = 1; pass <= kPasses; ++pass)
    for (int e = 1; e <= m.edge_count; ++e) {
      if (!edge_live(m, e) || c.edge_done[e]) continue;
      if (!IsFeatureEdge(c, e)) {
        filter_edge(c, e, remaining);
        continue;
      }
      const int32_t t = k.EdgeTopoEdge(e);
      if (!pass_takes_edge(c, pass, e, t)) continue;
      ++c.census.edges;
      settle_chain(c, ConsolidateSurfaceEdges(c, e, t), t, remaining);
    }
}

void consolidate_vertices(SurfaceTopologyContext& c) {
  SingleKernel& k = c.kernel;
  const ovrin_legacy_mesh& m = k.mesh;
  RemainingCounts remaining;
  const auto used = [&](int32_t t) { return k.IsValidTopoVertex(t) && k.topo_vertices[t - 1].used; };
  for (int v = 1; v <= m.vertex_count; ++v) {
    const int32_t t = k.VertexTopoVertex(v);
    if (vertex_live(m, v) && k.IsValidTopoVertex(t) && !used(t)) ++remaining[t];
  }
  for (int v = 1; v <= m.vertex_count; ++v) {
    const int32_t t = k.VertexTopoVertex(v);
    if (!vertex_live(m, v) || used(t)) continue;
    if (!c.anchors_chain(v)) {
      if (k.IsValidTopoVertex(t)) {
        ++c.census.vertices_filtered;
        --remaining[t];
      }
      k.SetVertexTopoVertex(v, 0);
      continue;
    }
    ++c.census.vertices;
    int32_t id = 0;
    if (!k.IsValidTopoVertex(t))
      id = k.AddArtificialTopoVertex();
    else
      id = --remaining[t] > 0 ? k.AddParentTopoVertex(t) : t;
    k.SetVertexTopoVertex(v, id);
    k.topo_vertices[id - 1].used = true;
  }
}

void report(SurfaceTopologyContext& c) {
  SingleKernel& k = c.kernel;
  const Census& n = c.census;
  Messenger::Info(k, 1, "  Surface topo faces consolidated : ", n.faces);
  Messenger::Info(k, 1, "  Surface topo edges consolidated : ", n.edges);
  Messenger::Info(k, 1, "  Surface topo vertices consolidated : ", n.vertices);
  Messenger::Info(k, 1, "  Artificial surface topoFace triangles merged : ", n.triangles_merged);
  Messenger::Info(k, 1, "  Artificial surface topoEdge edges merged : ", n.edges_merged);
  Messenger::Info(k, 1, "  Artificial surface topoEdge edges filtered : ", n.edges_filtered);
  Messenger::Info(k, 1, "  Artificial surface topo vertices filtered : ", n.vertices_filtered);
  if (k.settings.topology_non_orientable_faces) {
    Messenger::Info(k, 1, "  Non orientable faces surfaces not verified");
    return;
  }
  Messenger::Info(k, 1, "  Manifold non orientable faces avoided : ",
                  c.non_orientable_avoided ? "yes" : "no (does not imply surface is orientable)");
}

template <class Record>
void clear_used(std::vector<Record>& table) {
  for (Record& r : table) r.used = false;
}

}  // namespace

void SingleKernel::ConsolidateSurfaceTopology() {
  if (surface_topology_consolidated) return;
  Messenger::Info(*this, 1, "Consolidating surface topology ...");
  InvalidateTokeepTopology();
  clear_used(topo_faces);
  clear_used(topo_edges);
  clear_used(topo_vertices);
  // The export builds these; an absent list would make every edge look open.
  ThrowOnLegacyError(*this, ovrin_legacy_build_vertex_edge_incidence(*this));
  ThrowOnLegacyError(*this, ovrin_legacy_build_edge_triangle_incidence(*this));
  SurfaceTopologyContext context(*this);
  classify_edges(context);
  find_pinched_vertices(context);
  consolidate_faces(context);
  find_face_change_edges(context);
  find_corners_of_features(context);
  consolidate_edges(context);
  find_corners_of_chains(context);
  consolidate_vertices(context);
  report(context);
  surface_topology_consolidated = true;
}

}  // namespace ovrin::kernel
