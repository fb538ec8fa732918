/*
 * Cuts elements into quadrilaterals by joining a centre to a point on each side: three from a
 * triangle, four from a quadrilateral. The order is fixed: cut_domain fills `edge_midpoints`,
 * cut_outside reads it to split the triangles beyond the domain at the same vertices, and close_up
 * rebuilds the neighbours and merges the vertex pairs gathered in `merges_`. An element with a
 * side marked kMesh2dNoMidpoint is not cut into quadrilaterals. Outlines and cells give lone
 * triangles and pairs one common form, in which side i starts at corner i.
 */
#include "mesh2d/quads/subdivision.h"

#include "mesh2d/operators.h"
#include "mesh2d/quads/elements.h"
#include "mesh2d/quads/quads.h"
#include "mesh2d/sizing.h"
#include "util/format.h"

namespace {

using edge_types = std::array<mesh2d_edge_type, 3>;
constexpr mesh2d_edge_type kFree = mesh2d_edge_type::none;

// A quadrilateral takes its centre untested. If a triangle's centre does not see the whole
// outline, the points halfway from each corner to the point of the opposite side are tried, and
// the centre is still the answer when they fail too.
vec2 cell_centre(const kelvra_mesh2d& mesh, const kelvra_mesh2d_outline& outline) {
  const kelvra_mesh2d_cell cell(mesh, outline);
  const vec2 centre = cell.centre();
  if (outline.size == 4 || cell.is_visible_from(centre)) return centre;
  for (int i = 0; i < 3; ++i) {
    const vec2 on_median = midpoint(cell.corner(i), cell.side_point(i + 1));
    if (cell.is_visible_from(on_median)) return on_median;
  }
  return centre;
}

// Leaves the neighbours stale until `close_up`.
class subdivider {
 public:
  explicit subdivider(kelvra_mesh2d& mesh) : mesh_(mesh) {}

  vx_status cut_domain() {
    const int count = mesh_.triangle_count();
    kelvra_mesh2d_reserve(mesh_, 2 * count, 3 * count);
    mesh_.edge_midpoints.reserve(2 * count);
    mesh_.adjacency_valid = false;
    for (int t = 1; t <= count; ++t) {
      if (vx_contains(mesh_.triangles[t].edge_type, mesh2d_edge_type::degenerate)) kelvra_mesh2d_unpair(mesh_, t);
    }
    // `count` dates from before the cutting, so added pieces are not cut again. A pair cut into
    // quadrilaterals leaves its two halves paired with each other, so the higher one is recognised
    // by its lower partner.
    for (int t = 1; t <= count; ++t) {
      const int partner = mesh_.partner(t);
      const bool was_cut = partner != 0 && partner < t;
      if (!was_cut && mesh_.is_usable(t)) VX_TRY(cut_element(t));
    }
    return VX_OK;
  }

  // The triangles outside must conform to the finer boundary too.
  void cut_outside() {
    // The count is read anew at each step, so the halves added on the way are visited too: a
    // triangle with two split sides ends as three.
    for (int t = 1; t <= mesh_.triangle_count(); ++t) {
      if (!mesh_.triangles[t].is_live() || mesh_.in_domain(t)) continue;
      while (bisect_first_split_side(t)) continue;
    }
  }

  vx_status close_up() {
    VX_TRY(kelvra_mesh2d_init_adjacency(mesh_));
    const auto is_removed = [&](int v) { return mesh_.vertices[v].flags.any(mesh2d_vertex_flag::removed); };
    std::ranges::stable_sort(merges_, {}, &vx_pair::a);
    for (const auto [v, w] : merges_) {
      // An earlier merge may already have taken one of the two away.
      if (is_removed(v) || is_removed(w)) continue;
      bool merged = false;
      VX_TRY(kelvra_mesh2d_collapse_vertex(mesh_, v, w, nullptr, false, merged));
      // A pair that merges neither way leaves triangles among the quadrilaterals.
      if (!merged) VX_TRY(kelvra_mesh2d_collapse_vertex(mesh_, w, v, nullptr, false, merged));
    }
    return VX_OK;
  }

 private:
  vx_status add_vertex(vec2 uv, int& v) {
    VX_TRY(kelvra_mesh2d_add_evaluated_vertex(mesh_, uv, v));
    mesh_.vertices[v].flags.set(mesh2d_vertex_flag::inserted);
    return VX_OK;
  }

  vx_status find_or_add_midpoint(vx_unordered_pair side, int& v) {
    // Elements that share a side find the same vertex here, so no gap opens between them. Zero
    // means that there is none yet; one that was held back is put to use now.
    v = mesh_.edge_midpoints.get(side);
    if (v == kMesh2dNoMidpoint) return VX_OK;
    if (v != 0) {
      mesh_.vertices[v].flags.set(mesh2d_vertex_flag::inserted);
      mesh_.vertices[v].flags.clear(mesh2d_vertex_flag::held_back);
      return kelvra_mesh2d_eval_vertex(mesh_, v);
    }
    VX_TRY(add_vertex(midpoint(mesh_.uv(side.a), mesh_.uv(side.b)), v));
    mesh_.edge_midpoints.insert(side, v);
    return VX_OK;
  }

  void rewrite(int t, const std::array<int, 3>& vertices, const edge_types& types) {
    mesh_.triangles[t].vertices = vertices;
    mesh_.triangles[t].edge_type = types;
    mesh_.quad_partner[t] = {};
    kelvra_mesh2d_forget_shape(mesh_, t);
    for (const int v : vertices) mesh_.vertices[v].triangle = t;
  }

  // A blank triangle in the region of t.
  int add_beside(int t) {
    const int added = kelvra_mesh2d_add_triangle(mesh_, 0, 0, 0);
    mesh_.triangles[added].region = mesh_.triangles[t].region;
    return added;
  }

  vx_status cut_element(int t) {
    const kelvra_mesh2d_outline outline = kelvra_mesh2d_element_outline(mesh_, t);
    std::array<int, 4> midpoints{};
    for (int i = 0; i < outline.size; ++i) VX_TRY(find_or_add_midpoint(outline.side(i), midpoints[i]));

    const auto whole = std::ranges::find(midpoints, kMesh2dNoMidpoint);
    if (whole == midpoints.end()) return cut_into_quads(t, outline, midpoints);
    if (std::ranges::count(midpoints, kMesh2dNoMidpoint) == 1) {
      cut_beside_whole_side(t, outline, midpoints, static_cast<int>(whole - midpoints.begin()));
    } else {
      // With two whole sides, a triangle has one split side left, and a single bisection settles
      // it.
      bisect_first_split_side(t);
    }
    return VX_OK;
  }

  // One quadrilateral at each corner. The first takes the place of t and its partner.
  vx_status cut_into_quads(int t, const kelvra_mesh2d_outline& outline, const std::array<int, 4>& midpoints) {
    int centre = 0;
    VX_TRY(add_vertex(cell_centre(mesh_, outline), centre));
    const int partner = mesh_.partner(t);
    for (int side = 1; side <= outline.size; ++side) {
      const int first = side == 1 ? t : add_beside(t);
      const int second = side == 1 && partner != 0 ? partner : add_beside(t);
      const int corner = outline.corner(side + 1);
      // An edge has the number of the vertex facing it. The two halves share the line from the
      // centre to the corner, which is edge 1 of the first and edge 2 of the second; edge 0 of
      // each is half an old side and keeps that side's type.
      rewrite(first, {centre, midpoints[side % outline.size], corner}, {outline.side_type(side), kFree, kFree});
      rewrite(second, {centre, corner, midpoints[(side + 1) % outline.size]},
              {outline.side_type(side + 1), kFree, kFree});
      mesh_.quad_partner[first][1] = second;
      mesh_.quad_partner[second][2] = first;
    }
    return VX_OK;
  }

  // The two midpoints are merged in the end, which leaves only the triangle on the whole side: a line in space.
  void cut_beside_whole_side(int t, const kelvra_mesh2d_outline& outline, const std::array<int, 4>& midpoints, int i) {
    const int start = outline.corner(i), end = outline.corner(i + 1), apex = outline.corner(i + 2);
    const int after = midpoints[(i + 1) % 3], before = midpoints[(i + 2) % 3];
    const mesh2d_edge_type type_after = outline.side_type(i + 1), type_before = outline.side_type(i + 2);
    rewrite(t, {after, start, end}, {outline.side_type(i), type_after, kFree});
    rewrite(add_beside(t), {start, after, before}, {kFree, type_before, kFree});
    rewrite(add_beside(t), {apex, before, after}, {kFree, type_after, type_before});
    merges_.push_back({before, after});
  }

  bool bisect_first_split_side(int t) {
    const kelvra_mesh2d_outline outline = kelvra_mesh2d_element_outline(mesh_, t);
    for (int i = 0; i < 3; ++i) {
      const int middle = mesh_.edge_midpoints.get(outline.side(i), kMesh2dNoMidpoint);
      if (middle == kMesh2dNoMidpoint) continue;
      const int apex = outline.corner(i + 2);
      // Both halves of the side inherit its type. `t` remains a valid triangle, so it can be
      // tested again for another split side.
      rewrite(t, {outline.corner(i), middle, apex}, {kFree, outline.side_type(i + 2), outline.side_type(i)});
      rewrite(add_beside(t), {outline.corner(i + 1), apex, middle},
              {kFree, outline.side_type(i), outline.side_type(i + 1)});
      return true;
    }
    return false;
  }

  kelvra_mesh2d& mesh_;
  vx_vector<vx_pair> merges_;
};

}  // namespace

kelvra_mesh2d_outline kelvra_mesh2d_element_outline(const kelvra_mesh2d& mesh, int t) {
  const kelvra_mesh2d_triangle& own = mesh.triangles[t];
  const auto [a, b, c] = own.vertices;
  const int k = mesh.partner_edge(t), j = k < 0 ? k : mesh.partner_edge(mesh.partner(t));
  if (k < 0 || j < 0) return {3, {a, b, c}, {own.edge_type[2], own.edge_type[0], own.edge_type[1]}};

  const kelvra_mesh2d_triangle& other = mesh.triangles[mesh.partner(t)];
  // The types must keep step with the corners, starting at the own vertex that faces the diagonal.
  // With k and j both 0, the sides are own edge 2, the other's edges 1 and 2, then own edge 1.
  return {4,
          mesh2d_corners(mesh, t),
          {own.edge_type[mesh2d_prev(k)], other.edge_type[mesh2d_next(j)], other.edge_type[mesh2d_prev(j)],
           own.edge_type[mesh2d_next(k)]}};
}

kelvra_mesh2d_cell::kelvra_mesh2d_cell(const kelvra_mesh2d& mesh, const kelvra_mesh2d_outline& outline)
    : size_(outline.size) {
  for (int i = 0; i < size_; ++i) {
    const vx_unordered_pair side = outline.side(i);
    const int middle = mesh.edge_midpoints.get(side);
    corners_[i] = mesh.uv(side.a);
    side_points_[i] = middle != 0 ? mesh.uv(middle) : midpoint(mesh.uv(side.a), mesh.uv(side.b));
  }
}

vec2 kelvra_mesh2d_cell::centre() const {
  vec2 corners, side_points;
  for (int i = 0; i < size_; ++i) {
    corners += corners_[i];
    side_points += side_points_[i];
  }
  // With straight, halved sides both formulas give the mean of the corners. A bent side pulls the
  // centre along: if the bottom point of a unit square drops from (0.5, 0) to (0.5, -0.2), the
  // centre goes from (0.5, 0.5) to (0.5, 0.4).
  return size_ == 4 ? 0.5 * side_points - 0.25 * corners : (4 * side_points - corners) / 9;
}

bool kelvra_mesh2d_cell::is_visible_from(const vec2& point) const {
  for (int i = 0; i < size_; ++i) {
    // Each half side must span a triangle with `point` that is not turned over. Zero area passes,
    // so a point in line with a side is accepted.
    if (mesh2d_area(point, corner(i), side_point(i)) < 0 || mesh2d_area(point, side_point(i), corner(i + 1)) < 0) {
      return false;
    }
  }
  return true;
}

double kelvra_mesh2d_cell::least_corner_sine() const {
  const vec2 middle = centre();
  double least = 1;
  for (int i = 0; i < size_; ++i) {
    // The quadrilateral that a cut through `centre()` makes at corner i. Adding `size_ - 1` steps
    // back one side without a negative index.
    const std::array<vec2, 4> quad = {corner(i), side_point(i), middle, side_point(i + size_ - 1)};
    for (int k = 0; k < 4; ++k) {
      const vec2 ahead = quad[(k + 1) % 4] - quad[k], back = quad[(k + 3) % 4] - quad[k];
      const double lengths = norm(ahead) * norm(back);
      // The sine drops on both sides of a right angle: 60 and 120 degrees both give about 0.87. A
      // reflex corner counts as negative, and a side without length as 0.
      least = std::min(least, lengths > 0 ? cross(ahead, back) / lengths : 0.0);
    }
  }
  return least;
}

vx_status kelvra_mesh2d_full_quad_convert(kelvra_mesh2d& mesh) {
  subdivider cutter(mesh);
  VX_TRY(cutter.cut_domain());
  cutter.cut_outside();
  return cutter.close_up();
}
