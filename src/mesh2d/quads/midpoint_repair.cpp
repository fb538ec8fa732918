// Where the boundary curves into the face, the midpoint of a coarse edge can lie beyond the element on that edge.
#include <algorithm>
#include <array>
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
// The cosine of the flattest corner that a quadrilateral may have at the boundary, 165 degrees: on a curved face a
// flatter one can turn reflex in the quadrilateral's own plane.
constexpr double kFlattestCosine = 0.9659258262890683;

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
    const int v = outline.corner(i);
    const vec2 back = mesh.uv(before) - mesh.uv(v), ahead = mesh.uv(after) - mesh.uv(v);
    // The parameters keep the sense of a turn but not its size.
    const vec3 back3 = mesh.xyz(before) - mesh.xyz(v), ahead3 = mesh.xyz(after) - mesh.xyz(v);
    const bool turns_in = !(cross(ahead, back) > 0);
    const bool is_flat = !(dot(ahead3, back3) > -kFlattestCosine * norm(ahead3) * norm(back3));
    if (turns_in || is_flat) return v;
  }
  return -1;
}

bool kelvra_mesh2d_quad_midpoints_ok(const kelvra_mesh2d& mesh, int t) {
  return (!find_stray_midpoint(mesh, t) && !find_stray_midpoint(mesh, mesh.partner(t))) || !subdivision_folds(mesh, t);
}

// The least corner sine of the cuts of two triangles, or nothing when a side of either must stay whole.
std::optional<double> least_corner_sine(const kelvra_mesh2d& mesh, std::array<int, 3> p, std::array<int, 3> q) {
  double least = 1;
  for (const std::array<int, 3>& corners : {p, q}) {
    const kelvra_mesh2d_outline outline{3, {corners[0], corners[1], corners[2]}, {}};
    for (int i = 0; i < 3; ++i) {
      if (mesh.edge_midpoints.get(outline.side(i)) == kMesh2dNoMidpoint) return std::nullopt;
    }
    least = std::min(least, kelvra_mesh2d_cell(mesh, outline).least_corner_sine());
  }
  return least;
}

// A second element at the corner parts its two boundary sides: the side across from it is flipped, where that cuts the
// two triangles there into better quadrilaterals than before.
bool flip_from_corner(kelvra_mesh2d& mesh, int t, int corner) {
  const kelvra_mesh2d_triangle& own = mesh.triangles[t];
  const int across = own.corner_of(corner), beyond = own.neighbours[across];
  if (own.is_constrained(across) || mesh2d_is_layer(mesh, beyond)) return false;
  const kelvra_mesh2d_triangle& other = mesh.triangles[beyond];
  const int a = own.edge_start(across), b = own.edge_end(across), far = other.vertices[other.edge_to(t)];
  const std::optional<double> before = least_corner_sine(mesh, {corner, a, b}, {b, a, far});
  const std::optional<double> after = least_corner_sine(mesh, {corner, a, far}, {corner, far, b});
  if (!before || !after || !(*after > *before)) return false;
  kelvra_mesh2d_unpair(mesh, beyond);
  return kelvra_mesh2d_flip_edge(mesh, t, across);
}

// A quadrilateral is parted at the corner by being left as two triangles with their diagonal from there, where these cut
// into better quadrilaterals than it.
bool part_quad_at_corner(kelvra_mesh2d& mesh, int t, int corner) {
  const kelvra_mesh2d_outline outline = kelvra_mesh2d_element_outline(mesh, t);
  int i = 0;
  while (outline.corner(i) != corner) ++i;
  for (int k = 0; k < 4; ++k) {
    if (mesh.edge_midpoints.get(outline.side(k)) == kMesh2dNoMidpoint) return false;
  }
  const double before = kelvra_mesh2d_cell(mesh, outline).least_corner_sine();
  const int a = outline.corner(i + 1), far = outline.corner(i + 2), b = outline.corner(i + 3);
  const std::optional<double> after = least_corner_sine(mesh, {corner, a, far}, {corner, far, b});
  if (!after || !(*after > before)) return false;

  // The triangle that has both sides at the corner has the diagonal across from it.
  const int partner = mesh.partner(t);
  kelvra_mesh2d_unpair(mesh, t);
  for (const int own : {t, partner}) {
    const int across = mesh.triangles[own].corner_of(corner);
    if (across >= 0 && mesh.triangles[own].neighbours[across] == (own == t ? partner : t)) {
      kelvra_mesh2d_flip_edge(mesh, own, across);
    }
  }
  return true;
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
      if (kelvra_mesh2d_quad_midpoints_ok(mesh, t)) {
        if (const int corner = straight_corner(mesh, t); corner >= 0 && part_quad_at_corner(mesh, t, corner)) {
          changed = true;
        }
        continue;
      }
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
