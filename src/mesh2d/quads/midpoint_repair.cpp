// Where the boundary curves into the face, the midpoint of a coarse edge can lie beyond the element on that edge.
#include <optional>

#include "mesh2d/operators.h"
#include "mesh2d/quads/elements.h"
#include "mesh2d/quads/subdivision.h"

namespace {

// Flips and insertions take turns.
constexpr int kMaxCycles = 6;
// Signed areas in (u,v).
constexpr double kOnEdge = -0.0001;
constexpr float kLeastArea = 0.0001f;
// The step from a midpoint to the vertex that makes room for it, in distances of the midpoint from its edge.
constexpr double kClearance = 3;
// The sine of the flattest obtuse corner that a quadrilateral may have at the boundary, about 165 degrees: on a curved
// face a flatter one can turn reflex in the quadrilateral's own plane.
constexpr double kFlattestCorner = 0.25;

// The first edge of t that has the point on its far side, or -1.
int edge_hiding(const kelvra_mesh2d& mesh, int t, const vec2& point) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  for (const int k : {2, 0, 1}) {
    if (mesh2d_area(point, mesh.uv(triangle.edge_start(k)), mesh.uv(triangle.edge_end(k))) < kOnEdge) return k;
  }
  return -1;
}

// The midpoint of a boundary edge of a triangle, outside the triangle's element.
struct stray_midpoint {
  int vertex;
  int edge;    // that it belongs to
  int beyond;  // the edge that hides it
};

std::optional<stray_midpoint> find_stray_midpoint(const kelvra_mesh2d& mesh, int t) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  const int partner = mesh.partner(t);
  for (int k = 0; k < 3; ++k) {
    if (!triangle.is_constrained(k)) continue;
    const int middle = mesh.edge_midpoints.get({triangle.edge_start(k), triangle.edge_end(k)}, kMesh2dNoMidpoint);
    if (middle == kMesh2dNoMidpoint) continue;
    const int beyond = edge_hiding(mesh, t, mesh.uv(middle));
    if (beyond >= 0 && (partner == 0 || edge_hiding(mesh, partner, mesh.uv(middle)) >= 0)) return {{middle, k, beyond}};
  }
  return std::nullopt;
}

bool subdivision_folds(const kelvra_mesh2d& mesh, int t) {
  const kelvra_mesh2d_outline outline = kelvra_mesh2d_element_outline(mesh, t);
  for (int i = 0; i < outline.size; ++i) {
    if (mesh.edge_midpoints.get(outline.side(i)) == kMesh2dNoMidpoint) return false;
  }
  const kelvra_mesh2d_cell cell(mesh, outline);
  return !cell.is_visible_from(cell.centre());
}

// Once cut, an element keeps at each corner the angle that the midpoints of the two sides there make with it. Between
// two boundary sides that is the boundary's own angle, which can be straight or turn into the face where the coarse
// sides do not: the quadrilateral cut at that corner would be as flat as a triangle there, or reflex, and no later
// move can mend it.
// The first such corner of the element of t, or -1.
int straight_corner(const kelvra_mesh2d& mesh, int t) {
  const kelvra_mesh2d_outline outline = kelvra_mesh2d_element_outline(mesh, t);
  for (int i = 0; i < outline.size; ++i) {
    // Before the cut, only the coarse boundary's sides have midpoints.
    const int before = mesh.edge_midpoints.get(outline.side(i + outline.size - 1));
    const int after = mesh.edge_midpoints.get(outline.side(i));
    if (before <= 0 || after <= 0) continue;
    const vec2 corner = mesh.uv(outline.corner(i));
    const vec2 back = mesh.uv(before) - corner, ahead = mesh.uv(after) - corner;
    // A sharp corner of the face stays whole: parting it would only make it sharper.
    const double turn = cross(ahead, back);
    const bool is_sharp = turn > 0 && dot(ahead, back) > 0;
    if (!is_sharp && !(turn >= kFlattestCorner * norm(ahead) * norm(back))) return outline.corner(i);
  }
  return -1;
}

bool kelvra_mesh2d_quad_midpoints_ok(const kelvra_mesh2d& mesh, int t) {
  return ((!find_stray_midpoint(mesh, t) && !find_stray_midpoint(mesh, mesh.partner(t))) ||
          !subdivision_folds(mesh, t)) &&
         straight_corner(mesh, t) < 0;
}

// A second element at the corner parts its two boundary sides: the side across from it is flipped.
bool flip_from_corner(kelvra_mesh2d& mesh, int t, int corner) {
  const int across = mesh.triangles[t].corner_of(corner), beyond = mesh.triangles[t].neighbours[across];
  if (mesh.triangles[t].is_constrained(across) || mesh2d_is_layer(mesh, beyond)) return false;
  kelvra_mesh2d_unpair(mesh, beyond);
  return kelvra_mesh2d_flip_edge(mesh, t, across);
}

void flip_from_midpoint(kelvra_mesh2d& mesh, int t, const stray_midpoint& stray) {
  kelvra_mesh2d_unpair(mesh, mesh.triangles[t].neighbours[stray.beyond]);
  kelvra_mesh2d_flip_edge(mesh, t, stray.beyond);
}

vx_status kelvra_mesh2d_push_from_midpoint(kelvra_mesh2d& mesh, int t, const stray_midpoint& stray,
                                           kelvra_mesh2d_cavity& cavity) {
  const vec2 a = mesh.uv(mesh.triangles[t].edge_start(stray.edge)), b = mesh.uv(mesh.triangles[t].edge_end(stray.edge));
  const vec2 middle = mesh.uv(stray.vertex);
  const double offset2 = vx_point_segment_dist2(middle, a, b);
  const vec2 step = kClearance * std::sqrt(offset2) * normalized(left_normal(b - a));
  const vec2 place = vx_point_segment_dist2(middle + step, a, b) < offset2 ? middle - step : middle + step;
  cavity.start = t;
  int v = 0;
  return kelvra_mesh2d_insert_point(mesh, cavity, place, kLeastArea, v);
}

vx_status repair_cycle(kelvra_mesh2d& mesh, bool by_flips, kelvra_mesh2d_cavity& cavity, bool& changed) {
  changed = false;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.is_usable(t) || mesh2d_is_layer(mesh, t) || mesh2d_is_layer(mesh, mesh.partner(t))) continue;
    if (mesh.partner(t) != 0) {
      if (kelvra_mesh2d_quad_midpoints_ok(mesh, t)) continue;
      kelvra_mesh2d_unpair(mesh, t);
      changed = true;
    }
    if (const int corner = straight_corner(mesh, t); corner >= 0 && flip_from_corner(mesh, t, corner)) {
      changed = true;
      continue;
    }
    const std::optional<stray_midpoint> stray = find_stray_midpoint(mesh, t);
    if (!stray || !subdivision_folds(mesh, t)) continue;
    changed = true;
    if (by_flips) {
      flip_from_midpoint(mesh, t, *stray);
    } else {
      VX_TRY(kelvra_mesh2d_push_from_midpoint(mesh, t, *stray, cavity));
    }
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_fix_boundary_midpoints(kelvra_mesh2d& mesh) {
  kelvra_mesh2d_cavity cavity;
  cavity.zone = kelvra_mesh2d_next_zone(mesh);
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (mesh.is_usable(t)) mesh.triangles[t].zone = cavity.zone;
  }
  vx_status status = VX_OK;
  bool changed = true;
  for (int cycle = 0; cycle < kMaxCycles && changed && status == VX_OK; ++cycle) {
    status = repair_cycle(mesh, cycle % 2 == 0, cavity, changed);
  }
  kelvra_mesh2d_clear_zones(mesh);
  return status;
}
