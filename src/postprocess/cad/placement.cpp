#include "postprocess/cad/placement.h"

#include "postprocess/cad/bisection.h"
#include "postprocess/cad/uv_path.h"
#include "util/cad_access.h"

namespace {

// On a surface, a point that misses the target still serves when its ratio lies between these.
constexpr double kLowestFairRatio = 0.33, kHighestFairRatio = 0.66;
// A point this many segment lengths away lies on some other part of the surface.
constexpr double kFarthestDetour = 10;
constexpr double kCurveResolution = 1e-4;
// By how much the ratio may miss on a curve, provided that the edge's last curve meets it.
constexpr double kCurveSlack = 0.17;

// The piece of a CAD edge or wire under one location of a mesh edge.
class curve_piece {
 public:
  vx_status read(const kelvra_mpp& store, int edge_location) {
    const kelvra_mpp_edge_location& location = store.edge_locations[edge_location];
    start_ = store.vertex_locations[location.loc0].param.x;
    end_ = store.vertex_locations[location.loc1].param.x;
    if (location.is_on_wire()) {
      wire_ = location.cad_wire();
      return VX_OK;
    }
    edge_ = location.cad_edge();
    VX_TRY(vornix_cad_edge_has_curve3d(edge_, &has_curve3d_));
    return vornix_cad_edge_get_face(edge_, &face_);
  }

  vx_status point_at(double fraction, vec3& xyz) const {
    const double t = parameter(fraction);
    return has_curve3d_ ? vornix_cad_edge_curve3d(edge_, t, xyz.data()) : point_on_carrier(t, xyz);
  }

  // How far its ends lie from a and b, whichever way it runs.
  vx_status measure_mismatch(vec3 a, vec3 b, double& mismatch) const {
    vec3 first, last;
    VX_TRY(point_on_carrier(start_, first));
    VX_TRY(point_on_carrier(end_, last));
    mismatch = std::min(distance2(a, first) + distance2(b, last), distance2(b, first) + distance2(a, last));
    return VX_OK;
  }

  vx_status add_locations(kelvra_mpp& store, int v, double fraction) const {
    const double t = parameter(fraction);
    if (wire_) {
      kelvra_mpp_vertex_add_wire_location(store, v, wire_, t);
      return VX_OK;
    }
    vec2 uv;
    VX_TRY(vornix_cad_edge_curve(edge_, t, uv.data(), nullptr, nullptr));
    kelvra_mpp_vertex_add_edge_location(store, v, edge_, t);
    kelvra_mpp_vertex_add_face_location(store, v, face_, uv);
    return VX_OK;
  }

 private:
  double parameter(double fraction) const { return start_ + fraction * (end_ - start_); }

  // On the wire, or on the surface of the edge's face: unlike a 3D curve, this differs between the uses of a CAD edge.
  vx_status point_on_carrier(double t, vec3& xyz) const {
    if (wire_) return vornix_cad_wire_curve(wire_, t, xyz.data(), nullptr, nullptr);
    vec2 uv;
    VX_TRY(vornix_cad_edge_curve(edge_, t, uv.data(), nullptr, nullptr));
    return vx_surface_point(face_, uv, xyz);
  }

  vornix_cad_wire* wire_ = nullptr;
  vornix_cad_edge* edge_ = nullptr;
  vornix_cad_face* face_ = nullptr;
  int32_t has_curve3d_ = 0;
  double start_ = 0, end_ = 0;
};

// Nothing tells which way the piece runs, so both are tried.
vx_status bisect_curve(const curve_piece& curve, vec3 a, vec3 b, kelvra_mpp_target target,
                       kelvra_mpp_bisection& found) {
  const auto path = [&](double fraction, vec3& xyz) { return curve.point_at(fraction, xyz); };
  VX_TRY(kelvra_mpp_bisect(path, a, b, target, kCurveResolution, false, found));
  if (found.on_target || found.degenerate) return VX_OK;
  return kelvra_mpp_bisect(path, a, b, target, kCurveResolution, true, found);
}

// The curves under a mesh edge reach from end to end. Those of one group of merged locations cover only a part of it:
// their ends say nothing, and a miss means that the point lies on another group.
enum class curve_cover { whole_edge, one_group };

// The vertex takes a location on every curve, and the position that the best fitting one gives.
vx_status kelvra_mpp_cad_place_on_curve(kelvra_mpp& store, std::span<const int> edge_locations, curve_cover cover,
                                        vec3 a, vec3 b, kelvra_mpp_target target, bool& placed) {
  placed = false;
  const int v = kelvra_mpp_add_vertex(store, {});
  const vx_on_exit withdraw([&] {
    if (!placed) kelvra_mpp_withdraw_vertex(store);
  });

  double best_mismatch = vx_infinity;
  kelvra_mpp_bisection found;
  for (const int id : edge_locations) {
    curve_piece curve;
    VX_TRY(curve.read(store, id));
    double mismatch = 0;
    if (cover == curve_cover::whole_edge) VX_TRY(curve.measure_mismatch(a, b, mismatch));
    VX_TRY(bisect_curve(curve, a, b, target, found));

    const bool near_enough = cover == curve_cover::whole_edge && std::abs(found.ratio - target.ratio) <= kCurveSlack;
    if (found.degenerate || !(found.on_target || near_enough)) return VX_OK;
    if (mismatch < best_mismatch) {
      best_mismatch = mismatch;
      store.vertex(v).xyz = found.xyz;
    }
    VX_TRY(curve.add_locations(store, v, found.fraction));
  }
  placed = found.on_target && best_mismatch < vx_infinity;
  return VX_OK;
}

// The locations of p on curves follow the order of the edge's own.
void divide_locations(kelvra_mpp& store, int e, int second_half, int p) {
  int k = 0;
  for (const int at_p : store.vertex(p).locations) {
    if (store.vertex_locations[at_p].is_on_face()) continue;
    kelvra_mpp_edge_location& first = store.edge_locations[store.edge(e).locations[k++]];
    kelvra_mpp_edge_location second = first;
    second.edge = second_half;
    first.loc1 = second.loc0 = at_p;
    store.edge_locations.push_back(second);
    store.edge(second_half).locations.push_back(vx_count(store.edge_locations) - 1);
  }
}

}  // namespace

vx_status kelvra_mpp_cad_place_new_vertex(kelvra_mpp& store, int a, int b, kelvra_mpp_face_span span,
                                          kelvra_mpp_target target, kelvra_mpp_placement_options options,
                                          bool& placed) {
  if (const int e = options.skip_cad_edge ? 0 : kelvra_mpp_find_edge(store, a, b)) {
    return kelvra_mpp_cad_place_on_edge_curves(store, e, a, b, target, placed);
  }
  if (!options.use_uv_path) return kelvra_mpp_cad_place_on_surface(store, a, b, span, target, placed);
  return store.has(kelvra_mpp_option::new_quadratic_nodes) ? kelvra_uvpath_grid_point(store, span, target, placed)
                                                           : kelvra_uvpath_bisect_point(store, span, target, placed);
}

vx_status kelvra_mpp_cad_place_on_surface(kelvra_mpp& store, int a, int b, kelvra_mpp_face_span span,
                                          kelvra_mpp_target target, bool& placed) {
  placed = false;
  kelvra_mpp_uv_segment segment;
  VX_TRY(kelvra_mpp_read_uv_segment(store, span, segment));
  segment.xyz = {store.xyz(a), store.xyz(b)};

  kelvra_mpp_bisection found;
  const vx_status evaluation = segment.bisect(target, found);
  vx_tolerate(evaluation);
  if (evaluation != VX_OK || found.degenerate) return VX_OK;
  if (!found.on_target && !(found.ratio > kLowestFairRatio && found.ratio < kHighestFairRatio)) return VX_OK;
  if (a != b && distance(store.xyz(b), found.xyz) > kFarthestDetour * distance(store.xyz(b), store.xyz(a))) {
    return VX_OK;
  }

  const int v = kelvra_mpp_add_vertex(store, found.xyz);
  kelvra_mpp_vertex_add_face_location(store, v, segment.face, segment.uv_at(found.fraction));
  placed = true;
  return VX_OK;
}

vx_status kelvra_mpp_cad_place_on_edge_curves(kelvra_mpp& store, int e, int a, int b, kelvra_mpp_target target,
                                              bool& placed) {
  const kelvra_mpp_edge& edge = store.edge(e);
  std::span<const int> locations = edge.locations;
  if (!edge.has_merged_locations()) {
    return kelvra_mpp_cad_place_on_curve(store, locations, curve_cover::whole_edge, store.xyz(a), store.xyz(b), target,
                                         placed);
  }

  placed = false;
  for (const int length : edge.aux_ids) {
    const std::span<const int> group = locations.first(std::min(length, vx_count(locations)));
    VX_TRY(kelvra_mpp_cad_place_on_curve(store, group, curve_cover::one_group, store.xyz(a), store.xyz(b), target,
                                         placed));
    if (placed) break;
    locations = locations.subspan(group.size());
  }
  return VX_OK;
}

vx_status kelvra_mpp_cad_place_on_wire(kelvra_mpp& store, int e, kelvra_mpp_target target, bool split, bool& placed) {
  const auto [a, b] = store.edge(e).ends;
  VX_TRY(kelvra_mpp_cad_place_on_curve(store, store.edge(e).locations, curve_cover::whole_edge, store.xyz(a),
                                       store.xyz(b), target, placed));
  if (!placed) return VX_OK;
  if (split) {
    kelvra_mpp_cad_divide_edge(store, e, store.vertex_count());
  } else {
    store.edge(e).mid_vertex = store.vertex_count();
  }
  return VX_OK;
}

int kelvra_mpp_cad_divide_edge(kelvra_mpp& store, int e, int p) {
  using enum kelvra_mpp_edge_flag;
  const int far_end = store.edge(e).ends[1];
  const int f = kelvra_mpp_add_edge(store, p, far_end);
  kelvra_mpp_edge &first = store.edge(e), &second = store.edge(f);
  first.ends[1] = p;
  first.flags.clear(single_segment);
  second.flags = first.flags & vx_flags(ridge, boundary);
  second.tag = first.tag;
  second.status = first.status;
  second.stamp = store.stamp;
  second.built_location_count = first.built_location_count;

  store.edge_hash.remove(far_end, e);
  kelvra_mpp_link_edge(store, f);
  kelvra_mpp_link_edge(store, e);

  if (first.has_merged_locations()) {
    // The vertex lies on one group only, so both halves keep them all.
    second.locations = first.locations;
    second.aux_ids = first.aux_ids;
  } else {
    divide_locations(store, e, f, p);
  }
  return f;
}

void kelvra_mpp_cad_copy_vertex(kelvra_mpp& store, int from, int to) {
  store.vertex(to).xyz = store.xyz(from);
  store.vertex(to).locations = store.vertex(from).locations;
}

void kelvra_mpp_cad_adopt_newest_vertex(kelvra_mpp& store, int to) {
  kelvra_mpp_cad_copy_vertex(store, store.vertex_count(), to);
  for (const int id : store.vertex(to).locations) store.vertex_locations[id].vertex = to;
  store.vertices.back().locations.clear();
  kelvra_mpp_withdraw_vertex(store);
}
