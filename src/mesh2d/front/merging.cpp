// From candidates to vertices: a candidate too close to an existing vertex takes that one instead of a new one.
#include "mesh2d/delaunay/locate.h"
#include "mesh2d/front/context.h"
#include "mesh2d/front/placement.h"
#include "mesh2d/operators.h"

namespace {

// In metric lengths, where 1 is the wanted edge. It replaces the mesh's own radius for corners
// whose side had to turn far to meet an axis.
constexpr double kWideMergeRadius = 0.95;

// The box of the unit ellipse around the point, and at least one cell.
box2 search_window(const kelvra_mesh2d_point& point, vec2 cell_size) {
  const double determinant = mesh2d_determinant(point.metric);
  // The ellipse a*u*u + 2*b*u*v + c*v*v = 1 reaches sqrt(c / determinant) in u and sqrt(a /
  // determinant) in v. With a = 4, b = 0, c = 1 that is 0.5 in u and 1 in v. A degenerate metric
  // gives 0, and half a cell is then what remains of the window.
  const auto half_width = [&](double coefficient) {
    return determinant != 0 && coefficient / determinant > 0 ? std::sqrt(coefficient / determinant) : 0.0;
  };
  const vec2 half = upper(0.5 * cell_size, {half_width(point.metric.c), half_width(point.metric.a)});
  return {point.uv - half, point.uv + half};
}

// Triangles take the first vertex within the merge radius, quadrilaterals the nearest; 0 when there is none.
vx_status kelvra_mesh2d_gen_find_near_vertex(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_candidate& candidate,
                                             int& near) {
  kelvra_mesh2d& mesh = gen.mesh;
  const double radius = candidate.flags.any(mesh2d_candidate_flag::wide_merge) ? kWideMergeRadius : mesh.relaxation;
  double nearest = vx_infinity;
  vx_status status = VX_OK;
  near = 0;
  // Returning true ends the search. A metric that fails ends it too, and its status is passed on,
  // while a pair whose length cannot be measured is just skipped.
  gen.vgrid.search_rings(candidate, radius, search_window(candidate, gen.vgrid.cell_size()), [&](int v) {
    status = kelvra_mesh2d_vertex_metric(mesh, v);
    if (status != VX_OK) return true;
    double length = 0;
    const bool measured =
        kelvra_mesh2d_edge_length(mesh, candidate.xyz, candidate.size, mesh.xyz(v), mesh.sizes[v], length) == VX_OK;
    if (!(measured && length <= radius && length < nearest)) return false;
    near = v;
    nearest = length;
    // For quadrilaterals the search goes on, and `nearest` lets just a strictly closer vertex
    // replace the one found.
    return !mesh.makes_quads();
  });
  return status;
}

bool has_locked_vertex(const kelvra_mesh2d& mesh, int t) {
  return std::ranges::any_of(mesh.triangles[t].vertices,
                             [&](int v) { return mesh.vertices[v].flags.any(mesh2d_vertex_flag::locked); });
}

// Whether the candidate falls next to a vertex that was placed tight.
bool kelvra_mesh2d_gen_near_tight_vertex(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front, vec2 uv,
                                         vx_vector<int>& holders) {
  // A tight apex answers at once, without locating the point.
  if (front.apex().flags.any(mesh2d_candidate_flag::tight)) return true;
  holders.clear();
  const int last = kelvra_mesh2d_walk(mesh, uv, front.triangle, holders);
  // The walk can end without a triangle that holds the point; the robust search then goes on from
  // where it stopped.
  if (holders.empty()) kelvra_mesh2d_locate_robust(mesh, uv, last, holders);
  if (holders.empty() || !mesh.is_usable(holders.front())) return false;
  const int t = holders.front();
  // The triangle that holds the point and its direct neighbours are looked at, no further.
  // Neighbours outside the domain do not count.
  return has_locked_vertex(mesh, t) || std::ranges::any_of(mesh.triangles[t].neighbours, [&](int n) {
           return n != 0 && mesh.in_domain(n) && has_locked_vertex(mesh, n);
         });
}

// Chooses between the two searches of `place_vertex`: by reach along the surface, or by metric
// length in the grid. In simplex mode the answer depends on the vertices around the candidate, not
// on the candidate's own flag.
bool needs_surface_search(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front,
                          const kelvra_mesh2d_candidate& candidate, vx_vector<int>& scratch) {
  switch (mesh.tight_uv_mode) {
    case mesh2d_tight_uv_mode::surface_lengths:
      return candidate.flags.any(mesh2d_candidate_flag::tight);
    case mesh2d_tight_uv_mode::simplex:
      return kelvra_mesh2d_gen_near_tight_vertex(mesh, front, candidate.uv, scratch);
    default:
      return false;
  }
}

vx_status move_vertex(kelvra_mesh2d_gen& gen, int v, vec2 target, vx_vector<int>& ball) {
  kelvra_mesh2d& mesh = gen.mesh;
  VX_TRY(kelvra_mesh2d_vertex_ball(mesh, v, ball));
  // A move that the triangles around the vertex do not allow is dropped without an error, so the
  // caller cannot tell that the vertex stayed.
  if (!kelvra_mesh2d_ball_move_valid(mesh, v, target, ball)) return VX_OK;
  kelvra_mesh2d_point point;
  VX_TRY(kelvra_mesh2d_eval_point(mesh, target, point));
  // The vertex leaves the grid while it still has its old (u,v), and is filed again under the new
  // one. Changing the position first would leave the grid looking in the wrong place.
  gen.vgrid.remove_vertex(v);
  kelvra_mesh2d_set_vertex(mesh, v, point);
  gen.vgrid.add_vertex(v);
  return VX_OK;
}

// A merge must not stretch an edge beyond `max_size`: the vertex comes halfway to the end that it is too far from.
vx_status respect_max_size(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_front& front, int v, vx_vector<int>& scratch) {
  const kelvra_mesh2d& mesh = gen.mesh;
  // A `max_size` of 0 means no limit. Vertices numbered up to `initial_vertex_count` were there
  // before the generation and are not moved.
  if (mesh.max_size == 0 || mesh.makes_quads() || v <= gen.initial_vertex_count) return VX_OK;
  for (const int end : {front.edge_from, front.edge_to}) {
    if (distance2(mesh.xyz(end), mesh.xyz(v)) > mesh.max_size_sq) {
      // At most one end is served, the first that is too far. On a flat face with even (u,v) and a
      // limit of 2, a vertex 3 away comes to 1.5.
      return move_vertex(gen, v, midpoint(mesh.uv(v), mesh.uv(end)), scratch);
    }
  }
  return VX_OK;
}

vx_status place_vertex(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_front& front, kelvra_mesh2d_candidate& candidate,
                       vx_vector<int>& scratch) {
  kelvra_mesh2d& mesh = gen.mesh;
  // The front closes on an apex that is already there, so nothing is searched or added.
  if (front.apex_exists) {
    candidate.flags.set(mesh2d_candidate_flag::merged);
    return VX_OK;
  }

  if (needs_surface_search(mesh, front, candidate, scratch)) {
    candidate.vertex = gen.sgrid.search_reach(candidate, mesh.relaxation, front);
  } else {
    VX_TRY(kelvra_mesh2d_gen_find_near_vertex(gen, candidate, candidate.vertex));
  }
  // Both searches give 0 when no vertex is near enough, which is why vertex numbers must start at
  // 1.
  if (candidate.vertex != 0) {
    candidate.flags.set(mesh2d_candidate_flag::merged);
    return respect_max_size(gen, front, candidate.vertex, scratch);
  }

  candidate.vertex = kelvra_mesh2d_gen_add_vertex(gen, candidate);
  const bool tight = candidate.flags.any(mesh2d_candidate_flag::tight);
  // The lock is what `has_locked_vertex` looks for when later candidates fall nearby.
  mesh.vertices[candidate.vertex].flags.assign(mesh2d_vertex_flag::locked, tight);
  return VX_OK;
}

}  // namespace

// Adds to the mesh and the grid together: a vertex missing from the grid could not be found by
// later merges.
int kelvra_mesh2d_gen_add_vertex(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_point& point) {
  const int v = kelvra_mesh2d_add_vertex(gen.mesh, point);
  gen.vgrid.add_vertex(v);
  return v;
}

// The order of the fronts matters. A vertex made for one front is in the grid before the next is
// handled, so two fronts that propose nearly the same point share one vertex. The first failure
// stops the loop and keeps what was placed.
vx_status kelvra_mesh2d_gen_place_vertices(kelvra_mesh2d_gen& gen) {
  vx_vector<int> scratch;
  for (kelvra_mesh2d_front& front : gen.fronts) {
    for (kelvra_mesh2d_candidate& candidate : front.used_candidates()) {
      if (candidate.is_pending()) VX_TRY(place_vertex(gen, front, candidate, scratch));
    }
  }
  return VX_OK;
}
