#include "postprocess/intersections/deviations.h"

#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

struct support_points {
  int32_t count = 0;
  const double* t = nullptr;
  const double* xyz = nullptr;

  bool exist() const { return count > 0 && t && xyz; }
};

// The part of a curve that one mesh edge stands for.
struct curve_stretch {
  support_points support;
  double t_min, t_max;
  vec3 start, end;

  curve_stretch(const kelvra_mpp& store, const kelvra_mpp_edge_location& location, support_points points)
      : support(points) {
    const kelvra_mpp_vertex_location* low = &store.vertex_locations[location.loc0];
    const kelvra_mpp_vertex_location* high = &store.vertex_locations[location.loc1];
    if (high->param.x < low->param.x) std::swap(low, high);
    t_min = low->param.x, t_max = high->param.x;
    start = store.xyz(low->vertex), end = store.xyz(high->vertex);
  }

  // Visits the support points strictly inside. False when they run out before the stretch ends.
  template <class Visit>
  bool walk(Visit visit) const {
    const double* const last = support.t + support.count;
    for (const double* t = std::upper_bound(support.t, last, t_min); t != last; ++t) {
      if (*t >= t_max) return true;
      visit(vec3::load(support.xyz + 3 * (t - support.t)));
    }
    return false;
  }

  // Where the curve itself is at its parameter t, between its first and last support points.
  vec3 point_at(double t) const {
    const double* const last = support.t + support.count;
    const double* const beyond = std::upper_bound(support.t, last, t);
    if (beyond == support.t) return vec3::load(support.xyz);
    if (beyond == last) return vec3::load(support.xyz + 3 * (support.count - 1));
    const int i = static_cast<int>(beyond - support.t);
    const double width = support.t[i] - support.t[i - 1];
    const double fraction = width > 0 ? (t - support.t[i - 1]) / width : 0;
    return lerp(vec3::load(support.xyz + 3 * (i - 1)), vec3::load(support.xyz + 3 * i), fraction);
  }

  // How far the curve's own ends lie from those of the mesh edge.
  double mismatch() const { return distance2(point_at(t_min), start) + distance2(point_at(t_max), end); }

  double deviation_from(vec3 a, vec3 b) const {
    double largest = 0;
    walk([&](vec3 point) { largest = std::max(largest, vx_point_segment_dist2(point, a, b)); });
    return largest;
  }

  // Along the polyline from the start through the support points to the end.
  template <class Visit>
  void each_segment(Visit visit) const {
    vec3 from = start;
    walk([&](vec3 to) { visit(std::exchange(from, to), to); });
    visit(from, end);
  }

  // Whether `test(a, b)` holds for a segment ab of the polyline; once one does, the rest are not tested.
  template <class Test>
  bool any_segment(Test test) const {
    bool found = false;
    each_segment([&](vec3 a, vec3 b) { found = found || test(a, b); });
    return found;
  }

  box3 box() const {
    box3 around = box3::around(start, end);
    walk([&](vec3 point) { around.add(point); });
    return around;
  }

  double distance_to(vec3 point) const {
    double least = vx_infinity;
    vec3 from = start;
    const auto reach = [&](vec3 to) {
      least = std::min(least, vx_point_segment_dist2(point, std::exchange(from, to), to));
    };
    if (walk(reach)) reach(end);
    return least;
  }
};

std::optional<curve_stretch> stretch_on(const kelvra_mpp& store, const kelvra_mpp_edge_location& location) {
  support_points points;
  const double* uv = nullptr;
  vornix_cad_edge_get_support_vertices(location.cad_edge(), &points.count, &points.t, &uv, &points.xyz);
  if (!points.exist()) return std::nullopt;
  return curve_stretch(store, location, points);
}

bool lies_on(const kelvra_mpp_edge_location& location, const vornix_cad_face* face) {
  return vx_get(vornix_cad_edge_get_face, location.cad_edge()) == face;
}

// On the CAD edge of `face` that mesh edge e lies on.
std::optional<curve_stretch> stretch_along_edge(const kelvra_mpp& store, int e, const vornix_cad_face* face) {
  for (const int id : store.edge(e).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (!location.is_on_edge() || !lies_on(location, face)) continue;
    if (auto stretch = stretch_on(store, location)) return stretch;
  }
  return std::nullopt;
}

// On the use of the CAD edge whose curve mesh edge e follows. Sewing may join curves that lie apart; a new vertex of the
// edge then goes onto the curve whose ends are nearest to the edge's (as in placement), and from the others the edge
// keeps its distance however short it becomes. The use on `face` is taken unless another fits strictly better.
std::optional<curve_stretch> stretch_followed_by_edge(const kelvra_mpp& store, int e, const vornix_cad_face* face) {
  std::optional<curve_stretch> best = stretch_along_edge(store, e, face);
  double best_mismatch = best ? best->mismatch() : vx_infinity;
  for (const int id : store.edge(e).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (!location.is_on_edge() || lies_on(location, face)) continue;
    const auto stretch = stretch_on(store, location);
    if (stretch && stretch->mismatch() < best_mismatch) {
      best_mismatch = stretch->mismatch();
      best = stretch;
    }
  }
  return best;
}

std::optional<curve_stretch> stretch_along_side(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_face_info* const face = store.face_info(t);
  const int e = kelvra_mpp_find_side_edge(store, t, k);
  if (!face || e == 0) return std::nullopt;
  return stretch_along_edge(store, e, face->face);
}

}  // namespace

bool kelvra_mpp_intersection_edge_curves_meet(const kelvra_mpp& store, int e1, const vornix_cad_face* face1, int e2,
                                              const vornix_cad_face* face2, double reach2) {
  const auto first = stretch_along_edge(store, e1, face1), second = stretch_along_edge(store, e2, face2);
  if (!first || !second) return false;
  // Polylines or segments whose boxes lie further apart than the reach along some axis do not come within it.
  const double reach = std::sqrt(reach2);
  const auto within_reach = [reach](const box3& a, const box3& b) { return a.inflated(reach).overlaps(b); };
  if (!within_reach(first->box(), second->box())) return false;
  return first->any_segment([&](vec3 a, vec3 b) {
    const box3 ab = box3::around(a, b);
    return second->any_segment([&](vec3 c, vec3 d) {
      return within_reach(ab, box3::around(c, d)) && vx_segment_segment_dist2(a, b, c, d) <= reach2;
    });
  });
}

double kelvra_mpp_intersection_wire_edge_deviation(const kelvra_mpp& store, int e) {
  const kelvra_mpp_edge_location& location = store.edge_location(e);
  support_points points;
  vornix_cad_wire_get_support_vertices(location.cad_wire(), &points.count, &points.t, &points.xyz);
  if (!points.exist()) return 0;
  const auto [a, b] = store.edge(e).ends;
  return curve_stretch(store, location, points).deviation_from(store.xyz(a), store.xyz(b));
}

double kelvra_mpp_intersection_side_curve_deviation(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_face_info* const face = store.face_info(t);
  const int e = kelvra_mpp_find_side_edge(store, t, k);
  if (!face || e == 0) return 0;
  const auto stretch = stretch_followed_by_edge(store, e, face->face);
  return stretch ? stretch->deviation_from(store.corner_xyz(t, k), store.corner_xyz(t, (k + 1) % 3)) : 0;
}

double kelvra_mpp_intersection_side_curve_distance(const kelvra_mpp& store, int t, int k, vec3 point) {
  const auto stretch = stretch_along_side(store, t, k);
  return stretch ? stretch->distance_to(point) : 0;
}

vx_status kelvra_mpp_intersection_midpoint_deviation(const kelvra_mpp& store, int t, int k, double& deviation) {
  deviation = 0;
  const kelvra_mpp_face_info* const face = store.face_info(t);
  if (!face) return VX_OK;
  const int next = (k + 1) % 3;
  vec3 on_surface;
  VX_TRY(vx_surface_point(face->face, midpoint(store.corner_uv(t, k), store.corner_uv(t, next)), on_surface));
  deviation = distance2(on_surface, midpoint(store.corner_xyz(t, k), store.corner_xyz(t, next)));
  return VX_OK;
}

std::optional<double> kelvra_mpp_intersection_plane_distance(const kelvra_mpp& store, vec3 point, int t) {
  if (!store.element(t).has_normal()) return std::nullopt;
  return std::abs(dot(point - store.corner_xyz(t, 0), store.element(t).normal));
}
