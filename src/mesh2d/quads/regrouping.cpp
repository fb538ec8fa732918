// Changing which triangles are paired, so that lone ones meet or move on. No vertex moves or goes.
#include <optional>

#include "mesh2d/operators.h"
#include "mesh2d/quads/quad_operators.h"

namespace {

// With `meshflow`, the cosine between a new side and an axis of the metric must exceed this.
constexpr double kLeastAlignment = 0.95;

bool is_in_open_quad(const kelvra_mesh2d& mesh, int q) {
  const int partner = mesh.partner(q);
  return partner != 0 && !mesh2d_is_layer(mesh, q) && mesh2d_is_unlocked(mesh, partner);
}

// A lone triangle on a side of a quadrilateral. The side is its edge `edge`, from `start` to `end`.
struct wing {
  int triangle, edge;
  int tip, start, end;
  bool is_fenced;  // the side is constrained
};

wing wing_of(const kelvra_mesh2d& mesh, int lone, int q) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[lone];
  const int k = mesh2d_edge_to_either(mesh, lone, q, mesh.partner(q));
  return {lone, k, triangle.vertices[k], triangle.edge_start(k), triangle.edge_end(k), triangle.is_constrained(k)};
}

// The half of the quadrilateral that the wing touches.
int holder(const kelvra_mesh2d& mesh, const wing& w) { return mesh.triangles[w.triangle].neighbours[w.edge]; }

void join_wings(kelvra_mesh2d& mesh, const wing& first, const wing& second) {
  for (const wing& w : {first, second}) kelvra_mesh2d_pair(mesh, w.triangle, w.edge);
}

// ---- Opposite sides ----

// The wings of q and of its partner, if these are all there are and lie on opposite sides.
std::optional<std::array<wing, 2>> opposite_wings(const kelvra_mesh2d& mesh, int q) {
  const std::array<int, 4> beyond = mesh2d_side_neighbours(mesh, q);
  const auto is_lone = [&](int t) { return mesh2d_is_lone(mesh, t); };
  const int side = is_lone(beyond[0]) ? 0 : 1;
  if (std::ranges::count_if(beyond, is_lone) != 2 || !is_lone(beyond[side]) || !is_lone(beyond[side + 2])) return {};

  const wing first = wing_of(mesh, beyond[side], q), second = wing_of(mesh, beyond[side + 2], q);
  const auto is_shared = [&](int v) { return mesh.triangles[second.triangle].has_vertex(v); };
  if (first.is_fenced || second.is_fenced || std::ranges::any_of(mesh.triangles[first.triangle].vertices, is_shared)) {
    return {};
  }
  return std::array{first, second};
}

// The corner of the second wing's side that goes to the first wing when their hexagon is cut in two; 0 for no good cut.
int hexagon_cut(const kelvra_mesh2d_quad_job& job, const wing& a, const wing& b) {
  if (job.accepts({a.tip, a.start, b.end, a.end}) && job.accepts({b.end, b.tip, b.start, a.end})) return b.end;
  if (job.accepts({a.tip, a.start, b.start, a.end}) && job.accepts({a.start, b.end, b.tip, b.start})) return b.start;
  return 0;
}

void repair_opposite_around(const kelvra_mesh2d_quad_job& job, int t) {
  kelvra_mesh2d& mesh = job.mesh;
  for (const int q : mesh.triangles[t].neighbours) {
    const auto wings = is_in_open_quad(mesh, q) ? opposite_wings(mesh, q) : std::nullopt;
    if (!wings) continue;
    const auto& [first, second] = *wings;
    const int corner = hexagon_cut(job, first, second);
    if (corner == 0) continue;
    if (!mesh.triangles[q].has_vertex(corner) && !mesh2d_turn_diagonal(mesh, q)) return;

    join_wings(mesh, first, second);
    for (const wing& w : *wings) {
      job.renew({w.triangle});
      job.stamp_triangle(holder(mesh, w));
    }
    return;
  }
}

// ---- Sides that meet ----

bool follows_flow(kelvra_mesh2d& mesh, int v, int w) {
  return mesh.meshflow == 0 || kelvra_mesh2d_edge_metric_alignment(mesh, v, w) > kLeastAlignment ||
         kelvra_mesh2d_edge_metric_alignment(mesh, w, v) > kLeastAlignment;
}

void repair_corner_of(const kelvra_mesh2d_quad_job& job, int q) {
  kelvra_mesh2d& mesh = job.mesh;
  const kelvra_mesh2d_quad corners = mesh2d_corners(mesh, q);
  const std::array<int, 4> beyond = mesh2d_side_neighbours(mesh, q);
  const auto is_free = [&](int t) { return mesh2d_is_lone(mesh, t) && !mesh2d_is_layer(mesh, t); };

  for (int i = 0; i < 4; ++i) {
    const int before = beyond[i], after = beyond[(i + 1) % 4], apex = corners[(i + 2) % 4];
    if (!is_free(before) || !is_free(after)) continue;
    const wing first = wing_of(mesh, before, q), second = wing_of(mesh, after, q);
    const auto reaches_apex = [&](const wing& w) { return !w.is_fenced && job.accepts({apex, w.end, w.tip, w.start}); };
    if (!reaches_apex(first) || !reaches_apex(second) || !follows_flow(mesh, apex, corners[i])) continue;
    if (holder(mesh, first) == holder(mesh, second) && !mesh2d_turn_diagonal(mesh, q)) continue;

    job.renew({q, mesh.partner(q), before, after});
    join_wings(mesh, first, second);
    return;
  }
}

// ---- Shifting ----

// A way to cut the pentagon of a lone triangle and a quadrilateral.
struct pentagon_cut {
  std::array<int, 3> ear;
  kelvra_mesh2d_quad quad;
  int corner;      // of the quadrilateral's half that must face the lone triangle
  bool from_apex;  // the cut starts at the lone triangle's apex, across the side that the two share
};

double triangle_shape(const kelvra_mesh2d& mesh, const std::array<int, 3>& v) {
  return kelvra_geom_triangle_quality(mesh.xyz(v[0]), mesh.xyz(v[1]), mesh.xyz(v[2]));
}

std::optional<pentagon_cut> best_cut(const kelvra_mesh2d_quad_job& job, int t, int k) {
  const kelvra_mesh2d& mesh = job.mesh;
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  const int a = triangle.vertices[k], q = triangle.neighbours[k];
  const auto [b1, x, y, b2] = mesh2d_corners_from(mesh, q, triangle.edge_start(k));
  const pentagon_cut cuts[] = {
      {{a, b1, x}, {a, x, y, b2}, x, true},
      {{y, b2, a}, {a, b1, x, y}, y, true},
      {{x, y, b2}, {a, b1, x, b2}, x, false},
      {{b1, x, y}, {a, b1, y, b2}, y, false},
  };
  const double triangle_now = triangle_shape(mesh, triangle.vertices);
  const double quad_now = kelvra_mesh2d_quad_shape(mesh, mesh2d_corners(mesh, q));

  std::optional<pentagon_cut> best;
  double best_gain = 0;
  for (const pentagon_cut& cut : cuts) {
    const double triangle_gain = triangle_now - triangle_shape(mesh, cut.ear);
    const double quad_gain = quad_now - kelvra_mesh2d_quad_shape(mesh, cut.quad);
    // The quadrilateral counts double for whether a cut is allowed, but not for which is best.
    if (!(triangle_gain + 2 * quad_gain >= 0) || !job.accepts(cut.quad)) continue;
    if (cut.from_apex && !kelvra_mesh2d_quad_unfolded(mesh, {a, b1, cut.corner, b2})) continue;
    if (best && !(triangle_gain + quad_gain > best_gain)) continue;
    best = cut;
    best_gain = triangle_gain + quad_gain;
  }
  return best;
}

bool shift_across(const kelvra_mesh2d_quad_job& job, int t, int k) {
  kelvra_mesh2d& mesh = job.mesh;
  const int q = mesh.triangles[t].neighbours[k];
  if (mesh.triangles[t].is_constrained(k) || !is_in_open_quad(mesh, q)) return false;
  const std::optional<pentagon_cut> cut = best_cut(job, t, k);
  if (!cut) return false;
  if (!mesh.triangles[q].has_vertex(cut->corner) && !mesh2d_turn_diagonal(mesh, q)) return false;

  const int near = mesh.triangles[t].neighbours[k], far = mesh.partner(near);
  if (cut->from_apex) {
    if (!kelvra_mesh2d_flip_edge(mesh, t, k)) return false;
    kelvra_mesh2d_pair(mesh, far, mesh2d_edge_to_either(mesh, far, near, t));
  } else {
    kelvra_mesh2d_pair(mesh, t, k);
  }
  job.renew({t, near, far});
  return true;
}

}  // namespace

vx_status kelvra_mesh2d_repair_opposite_triangles(const kelvra_mesh2d_quad_job& job) {
  return mesh2d_for_each_lone_triangle(job.mesh, [&](int t) {
    repair_opposite_around(job, t);
    return VX_OK;
  });
}

vx_status kelvra_mesh2d_repair_corner_triangles(const kelvra_mesh2d_quad_job& job) {
  return mesh2d_for_each_lone_triangle(job.mesh, [&](int t) {
    for (const int q : job.mesh.triangles[t].neighbours) {
      if (is_in_open_quad(job.mesh, q)) repair_corner_of(job, q);
    }
    return VX_OK;
  });
}

vx_status kelvra_mesh2d_shift_triangle(const kelvra_mesh2d_quad_job& job) {
  return mesh2d_for_each_lone_triangle(job.mesh, [&](int t) {
    bool done = mesh2d_is_layer(job.mesh, t);
    for (int k = 0; k < 3 && !done; ++k) done = shift_across(job, t, k);
    return VX_OK;
  });
}
