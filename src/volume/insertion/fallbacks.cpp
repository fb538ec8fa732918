// The robust driver that first retries every vertex left outside the mesh, and the merge of the surface vertices
// that the volume mesh does not take onto their nearest inserted vertices.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "util/vec.h"
#include "volume/insertion/insertion.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/store/adjacency.h"
#include "volume/store/bucket_grid.h"
#include "volume/store/compression.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"
#include "volume/store/surface_complex.h"

namespace ovrin::vertex {
namespace {

using namespace ovrin::store;
using kernel::Inm;
using kernel::InmPass;
using kernel::Messenger::Info;
using kernel::ThrowOnLegacyError;

constexpr int kEngineCapacity = 1597;
constexpr int kInterruptInterval = 27000;
constexpr int kGravityCentreThreshold = 3333;
// 152 is 0x80 + 0x10 + 0x8, the bits ProtectUninsertedVertices, ProtectSurfaceVertices and
// ProtectAllVertices of InmOption, so each pass built here protects vertices; edges and triangles
// are added separately.
constexpr int kPreInsertionOptions = 152;
constexpr int kProtectSurfaceFeatures = kernel::ProtectSurfaceEdges | kernel::ProtectSurfaceTriangles;
constexpr int kStages = 22;
constexpr int kGridCellBudget = 8000, kGridSplitBudget = 64, kGridSplitThreshold = 71, kGridDepth = 7;

void throw_on(const SingleKernel& kernel, int code) { ThrowOnLegacyError(kernel, code); }

// A vertex is outside the mesh when it has no seed tetrahedron. Ids start at 1, hence the v - 1.
// The answer is only as good as the seed table, so prepare must have run first.
bool missing(const ovrin_legacy_mesh& m, int v) {
  return m.vertex_seed_tetra[v - 1] == 0 && !(m.vertex_flags[v - 1] & kVertexDeleted);
}

// The limits are set to INT_MAX because an InmPass starts with zeros, and a zero in max_removals
// or max_expansions allows none at all.
InmPass pre_insertion_pass() {
  InmPass pass;
  pass.tolerance = 1e-8;
  pass.max_cavity = pass.sweep_limit = pass.max_removals = pass.max_expansions = pass.max_boundary_faces = INT_MAX;
  pass.options = kPreInsertionOptions;
  return pass;
}

// Later stages loosen the rules. The expansion limit is 13 at stage 0, 144 at 1 and 2, 28657 at 3
// to 5 and 196418 from 6 on. Surface edges and triangles are protected up to stage 8, and stages
// 14 to 21 also skip the Delaunay growth. Stage 10, for example, has neither option.
InmPass stage_pass(int r) {
  InmPass pass = pre_insertion_pass();
  pass.max_expansions = r == 0 ? 13 : r <= 2 ? 144 : r <= 5 ? 28657 : 196418;
  if (r <= 8) pass.options |= kProtectSurfaceFeatures;
  if (r >= 14) pass.options |= kernel::SkipDelaunayGrowth;
  return pass;
}

// The set of vertices refused for swallowing a protected vertex: never tried again.
struct intersecting_set {
  // The size is a starting guess of one vertex in twenty: 1000 vertices give 51. The + 1 keeps it
  // above zero for a small mesh.
  explicit intersecting_set(int vertices) {
    set = ovrin_legacy_int_set_new(vertices / 20 + 1, vertices / 20 + 1);
    if (!set) throw std::bad_alloc();
  }
  ~intersecting_set() { ovrin_legacy_int_set_free(set); }
  bool has(int v) const { return ovrin_legacy_int_set_find(set, &v) != 0; }
  void add(int v) { ovrin_legacy_int_set_insert(set, &v); }
  int size() const { return set->count; }
  ovrin_legacy_int_set* set;
};

class engine_run {
 public:
  explicit engine_run(SingleKernel& kernel) : kernel_(kernel), engine_(kernel, kEngineCapacity) {}

  // Counts down to an interrupt check, made before the insertion so that an interrupt never falls
  // inside a cavity change. The 27000th attempt is the first to check, and the count runs on
  // across stages because the engine outlives them.
  bool attempt(int v, int start, const InmPass& pass, int& reason) {
    if (--countdown_ == 0) {
      countdown_ = kInterruptInterval;
      kernel::Messenger::CheckInterrupt(kernel_);
    }
    return insert(v, start, pass, reason);
  }
  // Separates two kinds of failure: an error code of the engine throws, while a point that is
  // merely refused gives false and leaves the cause in reason. A start of 0 lets the engine begin
  // at the highest-numbered live tetrahedron.
  bool insert(int v, int start, const InmPass& pass, int& reason) {
    engine_.point = v;
    engine_.start_tet = start;
    int inserted = 0;
    throw_on(kernel_, engine_.Insert(pass, &inserted));
    reason = engine_.reason;
    return inserted == 1;
  }

 private:
  SingleKernel& kernel_;
  Inm engine_;
  int countdown_ = kInterruptInterval;
};

double percentage(int remaining, int total) { return total == 0 ? 0.0 : remaining * 100.0 / total; }

// Rebuilds the tables that the insertion reads. The old seed table is dropped before it is built
// anew, and the marks must exist before the first point because Inm::Locate returns -1 without
// them.
void prepare(SingleKernel& kernel) {
  ovrin_legacy_install_checked_measure_callbacks(kernel);
  ovrin_legacy_free_vertex_seed_tetra(kernel);
  throw_on(kernel, ovrin_legacy_build_tetra_neighbours(kernel));
  throw_on(kernel, ovrin_legacy_build_vertex_seed_tetra(kernel));
  throw_on(kernel, ovrin_legacy_acquire_tetra_marks(kernel));
  throw_on(kernel, ovrin_legacy_acquire_vertex_marks(kernel));
  throw_on(kernel, ovrin_legacy_build_tetra_geometry_cache(kernel));
}

// In resilient mode the leftovers are merged and ok stays true. Otherwise only errors clear ok;
// warnings are reported but the run still counts as a success. Both messages carry the sum, so 2
// errors and 3 warnings give 5 in each.
void finish(InsertionContext& context, bool& ok) {
  if (context.kernel.settings.resilient_insertion) {
    Insertion::MergeUninserted(context);
    return;
  }
  Insertion::FindMissingVertex(context);
  const int missing_count = context.errors + context.warnings;
  if (context.errors > 0) {
    kernel::Messenger::EmitWithData(context.kernel, 5500, kQARMshError, "Cannot insert all vertices", {missing_count},
                                    {});
    ok = false;
  }
  if (context.warnings > 0)
    kernel::Messenger::EmitWithData(context.kernel, 5500, kQARMshWarning, "Cannot insert all vertices",
                                    {missing_count}, {});
}

}  // namespace

// Works in three steps: a vertex at the gravity centre for large inputs, a thin sample of the
// missing vertices, then up to 22 stages over all that remain. False is returned only when finish
// reports errors; engine failures leave as exceptions.
bool Insertion::InsertVerticesWithPreInsertion(InsertionContext& context) {
  SingleKernel& kernel = context.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  prepare(kernel);
  engine_run engine(kernel);
  intersecting_set intersecting(m.vertex_count);
  int total = 0;
  vec3 centre;
  for (int v = 1; v <= m.vertex_count; ++v) {
    if (!missing(m, v)) continue;
    ++total;
    const double k = total;
    // Running mean, which needs no large sum. With x values 2, 4 and 9 the centre goes 2, then 3,
    // then 3 * 2 / 3 + 9 / 3 = 5. k is a double so that no division is done in integers.
    centre = centre * (k - 1) / k + vec3::load(m.vertex_xyz + 3L * (v - 1)) / k;
  }
  int remaining = total;
  if (total > kGravityCentreThreshold) {
    // The resolution is squared because it is compared with squared distances. The centre is
    // dropped as soon as one vertex, inserted or not, lies within it, since the new vertex would
    // nearly coincide with that one.
    const double clearance = vx_square(kernel.settings.numerical_resolution * 1.000001);
    double last_distance = 0;
    bool clear = true;
    for (int v = 1; v <= m.vertex_count && clear; ++v) {
      last_distance = distance2(centre, vec3::load(m.vertex_xyz + 3L * (v - 1)));
      clear = last_distance > clearance;
    }
    if (clear) {
      const int g = ovrin_legacy_new_vertex(kernel, kArmourOrCentre);
      if (g == 0) throw std::bad_alloc();
      centre.store(m.vertex_xyz + 3L * (g - 1));
      int reason = 0;
      // A refusal is no error here, as the centre is not part of the input. A success leaves
      // remaining alone because total was counted before this vertex existed.
      if (engine.insert(g, 0, pre_insertion_pass(), reason))
        Info(kernel, 2, "  Gravity center inserted ", last_distance);
    }
  }
  throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));

  // These settings equal those of stage_pass(0): 13 expansions, with surface edges and triangles
  // protected.
  InmPass first = pre_insertion_pass();
  first.options |= kProtectSurfaceFeatures;
  first.max_expansions = 13;
  int inserted = 0, failed = 0;
  // Visits at most 100 vertices, spread evenly over the ids: 1000 vertices give a stride of 11 and
  // 91 visits. The + 1 keeps the stride from being 0 below 100 vertices, which would loop forever.
  const int stride = m.vertex_count / 100 + 1;
  for (int v = 1; v <= m.vertex_count; v += stride) {
    if (!missing(m, v)) continue;
    int reason = 0;
    if (engine.attempt(v, 0, first, reason)) {
      --remaining, ++inserted;
      throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));
    } else {
      ++failed;
      // Only this refusal bars a vertex from later stages. Other refusals may go away once the
      // limits widen, so those vertices are tried again.
      if (reason == kernel::kInmSwallowsVertex) intersecting.add(v);
    }
  }
  Info(kernel, 1, "Vertices pre-insertion inserted ", inserted, " / ", inserted + failed, " ; missing ", remaining,
       " / ", total, "(", percentage(remaining, total), ") ; ", intersecting.size(), " intersecting");
  throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));

  int since_check = 0;
  for (int r = 0; r < kStages; ++r) {
    // Stage 3 always checks, which covers the insertions of stages 0 to 2; later stages check only
    // if something was inserted since the last check. The countdown in attempt works independently
    // of this.
    if (r == 3 || (r > 3 && since_check > 0)) {
      kernel::Messenger::CheckInterrupt(kernel);
      since_check = 0;
    }
    const InmPass pass = stage_pass(r);
    inserted = failed = 0;
    for (int v = 1; v <= m.vertex_count; ++v) {
      if (!missing(m, v) || intersecting.has(v)) continue;
      // Starts the walk from the seed tetrahedron of the vertex with the preceding id: for v = 5,
      // index 3 holds the seed of vertex 4. The test on v keeps vertex 1 from reading index -1,
      // and 0 leaves the choice to the engine.
      const int start = v > 1 && m.vertex_seed_tetra[v - 2] > 0 ? m.vertex_seed_tetra[v - 2] : 0;
      int reason = 0;
      if (engine.attempt(v, start, pass, reason)) {
        --remaining, ++since_check, ++inserted;
        throw_on(kernel, ovrin_legacy_compress_tetras_if_needed(kernel));
      } else {
        ++failed;
        if (reason == kernel::kInmSwallowsVertex) intersecting.add(v);
      }
    }
    Info(kernel, 1, "Vertices insertion #", r, " : inserted ", inserted, " / ", inserted + failed, " ; missing ",
         remaining, " / ", total, " (", percentage(remaining, total), ") ; ", intersecting.size(), " intersecting");
    if (remaining == 0) break;
  }
  kernel::Messenger::CheckInterrupt(kernel);
  bool ok = true;
  // Runs after the last stage because the merge or the report must see the final set of missing
  // vertices. The compression below is done on either path.
  if (remaining > 0) finish(context, ok);
  throw_on(kernel, ovrin_legacy_compress_tetras(kernel));
  return ok;
}

// ---- Merge of uninserted surface vertices ----

namespace {

// Removing the last entity just shortens the table; any other is flagged and leaves a hole for the
// compression. With 10 entities, removing 10 makes count 9, while removing 4 keeps count at 10 and
// adds 1 to deleted. Since count is a reference, a caller's loop bound shrinks with it.
void delete_entity(uint8_t* flags, int id, int& count, int& deleted, uint8_t bit) {
  if (id == count) {
    --count;
  } else {
    ++deleted;
    flags[id - 1] |= bit;
  }
}

}  // namespace

void Insertion::MergeUninserted(InsertionContext& context) {
  SingleKernel& kernel = context.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  ovrin_legacy_free_tetra_geometry_cache(kernel);
  // Indexed by vertex id, with slot 0 mapping to 0. It is filled completely before any entity is
  // renumbered.
  std::vector<int> map(m.vertex_count + 1, 0);
  // Releases the grid on every way out, including the exceptions thrown further down.
  struct grid_owner {
    ovrin_legacy_bucket_grid* grid;
    ~grid_owner() { ovrin_legacy_bucket_grid_release(grid); }
  } owner{ovrin_legacy_bucket_grid_new(m.bounding_box_min, m.bounding_box_max, kGridCellBudget, m.vertex_count + 1,
                                       kGridSplitBudget, kGridSplitThreshold, kGridDepth, kernel)};
  if (!owner.grid) throw std::bad_alloc();
  for (int v = 1; v <= m.vertex_count; ++v) {
    // Only vertices inside the mesh become possible partners. A partner is therefore never merged
    // itself, and one lookup in map gives the final vertex without following chains.
    if ((m.vertex_flags[v - 1] & kVertexDeleted) || m.vertex_seed_tetra[v - 1] == 0) continue;
    const double* p = m.vertex_xyz + 3L * (v - 1);
    if (ovrin_legacy_bucket_grid_insert(owner.grid, 0, &v, p, p, 0) != 0) throw std::bad_alloc();
  }
  const double diagonal = distance(vec3::load(m.bounding_box_min), vec3::load(m.bounding_box_max));
  double largest = -std::numeric_limits<double>::infinity();
  int merged = 0;
  kernel::InmLocator locator;
  Inm::Bind(locator, kernel);
  for (int v = 1; v <= m.vertex_count; ++v) {
    map[v] = v;
    const bool candidate = !(m.vertex_flags[v - 1] & kVertexDeleted) && m.vertex_seed_tetra[v - 1] == 0 &&
                           (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
    if (!candidate) continue;
    const double* p = m.vertex_xyz + 3L * (v - 1);
    const ovrin_legacy_bucket_item* item = nullptr;
    double d2 = 0;
    ovrin_legacy_bucket_grid_nearest(owner.grid, &owner.grid->levels[0], p, diagonal * diagonal, &item, &d2);
    int partner = item ? item->value : 0;
    // Falls back to the walk and full scan of NearestVertex when the grid gives no item.
    if (!item) throw_on(kernel, Inm::NearestVertex(locator, p, 0, true, &d2, &partner));
    // A kernel always has its box corners in the mesh; without any, the vertex stays as it is.
    if (partner == 0) continue;
    largest = std::max(largest, d2);
    map[v] = partner;
    // The partner takes the place of a surface vertex in triangles and edges, so it must carry
    // that kind as well.
    if ((m.vertex_flags[partner - 1] & kVertexKindMask) != kSurfaceVertex) {
      m.vertex_flags[partner - 1] = as_surface_vertex(m.vertex_flags[partner - 1]);
      kernel::Messenger::Warning(kernel, 1, "Should not happen (but safely handled) #1");
    }
    ++merged;
  }
  Info(kernel, 1, "Merged ", merged, " vertices with max distance = ",
       largest > 0 ? std::sqrt(largest) / m.normalisation_scale[0] : 0.0);
  // Remembers which incidence tables existed before they are released, as the renumbering makes
  // their contents stale. Only those are rebuilt at the end.
  const bool had_vertex_edges = ovrin_legacy_has_vertex_edge_incidence(kernel);
  const bool had_edge_triangles = ovrin_legacy_has_edge_triangle_incidence(kernel);
  ovrin_legacy_release_vertex_edge_incidence(kernel);
  ovrin_legacy_release_edge_triangle_incidence(kernel);
  ovrin_legacy_free_entity_hashes(kernel);
  int complexes = 0, triangles = 0, edges = 0;
  if (m.surface_complex_types)
    for (int e = 1; e <= m.surface_complex_count; ++e) {
      if (m.surface_complex_types[e - 1] & kComplexDeleted) continue;
      ovrin_legacy_surface_complex_renumber(kernel, e, map.data());
      if (ovrin_legacy_surface_complex_is_degenerate(kernel, e)) {
        ovrin_legacy_surface_complex_delete(kernel, e);
        ++complexes;
      }
    }
  for (int t = 1; t <= m.triangle_count; ++t) {
    int* v = m.triangle_vertices + 3L * (t - 1);
    for (int k = 0; k < 3; ++k) v[k] = map[v[k]];
    // Two corners on one vertex leave no area. With map[9] = 7 the triangle (4, 7, 9) becomes (4,
    // 7, 7) and is removed.
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
      delete_entity(m.triangle_flags, t, m.triangle_count, m.deleted_triangle_count, kTriangleDeleted);
      ++triangles;
    }
  }
  for (int e = 1; e <= m.edge_count; ++e) {
    int* v = m.edge_vertices + 2L * (e - 1);
    v[0] = map[v[0]], v[1] = map[v[1]];
    if (v[0] == v[1]) {
      delete_entity(m.edge_flags, e, m.edge_count, m.deleted_edge_count, kEdgeDeleted);
      ++edges;
    }
  }
  // Vertices go last, once complexes, triangles and edges refer to the partners. The topology ids
  // are handed over before the deletion.
  for (int v = 1; v <= m.vertex_count; ++v) {
    if (map[v] == v) continue;
    kernel.MergeVertexTopoIds(map[v], v);
    delete_entity(m.vertex_flags, v, m.vertex_count, m.deleted_vertex_count, kVertexDeleted);
  }
  Info(kernel, 1, "Collapsed ", edges, " edges,  ", triangles, " triangles and ", complexes, " surface complex");
  // Distinct entities can become equal through the map: with map[12] = 9 the triangles (4, 7, 9)
  // and (4, 7, 12) coincide. They are merged before the incidence tables are rebuilt.
  throw_on(kernel, ovrin_legacy_merge_duplicates(kernel));
  if (had_vertex_edges) throw_on(kernel, ovrin_legacy_build_vertex_edge_incidence(kernel));
  if (had_edge_triangles) throw_on(kernel, ovrin_legacy_build_edge_triangle_incidence(kernel));
  throw_on(kernel, ovrin_legacy_compress_vertices(kernel));
  throw_on(kernel, ovrin_legacy_compress_edges(kernel));
  throw_on(kernel, ovrin_legacy_compress_triangles(kernel));
}

}  // namespace ovrin::vertex
