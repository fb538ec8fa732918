/*
 * Fills the domain with interior points by advancing fronts, then compacts the mesh. One
 * generation object carries the fronts, the queue of accepted triangles, the grids and the zone
 * stamps through every cycle. Each cycle places and inserts vertices, accepts triangles and
 * derives the next fronts from them, until no step asks for another. With `meshflow` a second pass
 * goes on with the same object.
 */
#include "mesh2d/front/generation.h"

#include "mesh2d/finish.h"
#include "mesh2d/front/context.h"
#include "mesh2d/optimise/optimise.h"
#include "mesh2d/quads/quads.h"

namespace {

constexpr double kSplitLength = 0.6;
constexpr double kLengthTolerance = 1.1;

// With `meshflow` the merge radius widens from cycle to cycle, away from the boundary.
constexpr double kMergeRadius = 0.6;
constexpr double kMaxMergeRadius = 0.8;
constexpr double kMergeRadiusStep = 0.02;
// Cycles one to three use 0.6, the fourth 0.62, and the cap of 0.8 is reached about the
// thirteenth. The second pass keeps both the count and the radius.
constexpr int kCyclesAtFirstRadius = 3;

vx_status prepare(kelvra_mesh2d& mesh) {
  mesh.boundary_vertex_count = mesh.vertex_count();
  mesh.split_min_step = kMesh2dFineSplitStep;
  mesh.split_length = kSplitLength;
  mesh.length_tolerance = kLengthTolerance;
  mesh.relaxation = kMergeRadius;
  mesh.first_pass = mesh.meshflow != 0;
  if (mesh.makes_quads()) kelvra_mesh2d_allocate_quad_partners(mesh);
  return mesh.optimise ? VX_OK : kelvra_mesh2d_flip_sweep(mesh, kelvra_mesh2d_sweep_mode::metric_delaunay);
}

vx_status start_fronts(kelvra_mesh2d_gen& gen) {
  kelvra_mesh2d& mesh = gen.mesh;
  if (mesh.has_periodicity) {
    VX_TRY(kelvra_mesh2d_bridge_seam(gen));
    // Vertices added by the bridge must count as initial ones, because a triangle front forces
    // edges only towards vertices numbered above `initial_vertex_count`.
    mesh.boundary_vertex_count = gen.initial_vertex_count = mesh.vertex_count();
  }
  // A full-quadrilateral mesh gets its layers after it has been subdivided.
  if (!mesh.layer_specs.empty() && mesh.element_generation != mesh2d_element_generation::full_quad) {
    VX_TRY(kelvra_mesh2d_boundary_layers(mesh, false));
  }
  if (mesh.layers) {
    kelvra_mesh2d_gen_initial_fronts_layers(gen);
  } else {
    kelvra_mesh2d_gen_initial_fronts(gen);
  }
  return VX_OK;
}

// Later candidates must not merge with a vertex that is in no triangle.
void forget_uninserted_vertices(kelvra_mesh2d_gen& gen) {
  for (const kelvra_mesh2d_front& front : gen.fronts) {
    const kelvra_mesh2d_candidate& candidate = front.apex();
    if (candidate.is_pending()) gen.vgrid.remove_vertex(candidate.vertex);
  }
}

// The order matters: closing clears the queue, closing, forcing and compacting then fill it, the
// flood spreads from what it holds, and the last step turns it into fronts. For quadrilaterals
// closing only reports the number of fronts, so forcing does all the work.
vx_status run_cycle(kelvra_mesh2d_gen& gen) {
  VX_TRY(kelvra_mesh2d_gen_place_vertices(gen));
  int failed = 0;
  VX_TRY(kelvra_mesh2d_gen_insert_vertices(gen, failed));
  if (failed > 0) forget_uninserted_vertices(gen);
  if (kelvra_mesh2d_gen_close_fronts(gen) > 0) VX_TRY(kelvra_mesh2d_gen_force_fronts(gen));
  kelvra_mesh2d_gen_compact_fronts(gen);
  kelvra_mesh2d_gen_accept_flood(gen);
  kelvra_mesh2d_gen_next_fronts(gen);
  return VX_OK;
}

vx_status advance_fronts(kelvra_mesh2d_gen& gen) {
  kelvra_mesh2d& mesh = gen.mesh;
  do {
    if (mesh.meshflow != 0 && gen.cycle_count >= kCyclesAtFirstRadius) {
      mesh.relaxation = std::min(mesh.relaxation + kMergeRadiusStep, kMaxMergeRadius);
    }
    ++gen.cycle_count;
    VX_TRY(kelvra_mesh2d_poll(mesh));
    // Has to be cleared before the cycle, since compacting sets it when triangle fronts survive.
    gen.another_cycle = false;
    if (!gen.fronts.empty()) VX_TRY(run_cycle(gen));
  } while (gen.another_cycle);
  return VX_OK;
}

// The first pass of `meshflow` leaves alone what it cannot align with the metric; the second takes all that is left.
void restart_fronts(kelvra_mesh2d_gen& gen) {
  gen.mesh.first_pass = false;
  gen.queue.clear();
  for (int t = 1; t <= gen.mesh.triangle_count(); ++t) {
    // Includes the triangles outside the domain, which the constructor stamped as accepted, so
    // edges along the boundary are considered again.
    if (gen.mesh.triangles[t].is_live() && gen.is_accepted(t)) gen.queue.push_back(t);
  }
  kelvra_mesh2d_gen_next_fronts(gen);
}

vx_status fill_domain(kelvra_mesh2d& mesh) {
  const double cell_size = kelvra_mesh2d_mean_boundary_edge(mesh);
  // Without constrained edges the mean is 0 and there is no cell size for the grid; the negated
  // test also catches NaN.
  if (!(cell_size > 0)) return VX_ERROR;
  kelvra_mesh2d_gen gen(mesh, cell_size);
  VX_TRY(start_fronts(gen));
  VX_TRY(advance_fronts(gen));
  if (mesh.meshflow == 0) return VX_OK;
  restart_fronts(gen);
  return advance_fronts(gen);
}

}  // namespace

// Members are initialised in the order of their declaration: `mesh` comes before all that reads
// it, and `vgrid` before `sgrid`, which takes it.
kelvra_mesh2d_gen::kelvra_mesh2d_gen(kelvra_mesh2d& target, double cell_size)
    : mesh(target),
      initial_vertex_count(mesh.vertex_count()),
      working_stamp(kelvra_mesh2d_next_zone(mesh)),
      accepted_stamp(kelvra_mesh2d_next_zone(mesh)),
      vgrid(mesh, cell_size),
      sgrid(mesh, vgrid) {
  vgrid.add_triangulation();
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    mesh.triangles[t].zone = mesh.in_domain(t) ? working_stamp : accepted_stamp;
  }
  cavity.zone = working_stamp;
}

// Runs on early error returns from `fill_domain` too, so no stamps outlive the generation.
kelvra_mesh2d_gen::~kelvra_mesh2d_gen() { kelvra_mesh2d_clear_zones(mesh); }

double kelvra_mesh2d_mean_boundary_edge(const kelvra_mesh2d& mesh) {
  double total = 0;
  for (const kelvra_mesh2d_edge_entry& edge : mesh.edge_hash) {
    total += distance(mesh.uv(edge.vertex_a), mesh.uv(edge.vertex_b));
  }
  return total / std::max(mesh.edge_hash.count(), 1);
}

vx_status kelvra_mesh2d_generate(kelvra_mesh2d& mesh) {
  VX_TRY(prepare(mesh));
  VX_TRY(fill_domain(mesh));
  // Renumbering must wait until the generation object is gone, as its fronts and queue hold
  // triangle and vertex numbers.
  kelvra_mesh2d_compact(mesh);
  return VX_OK;
}
