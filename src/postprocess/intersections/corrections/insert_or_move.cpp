/*
 * Serves a request for a mesh vertex at a given surface point, first by moving the holder
 * triangle's nearest corner there and otherwise, if allowed, by adding a vertex. A refused move
 * ends the request; a declined one, or a corner that may not move, goes on to insertion. Insertion
 * picks between the triangle's inside and a side split by the squared distance to the nearest
 * side, then refreshes the elements around the new vertex. Move attempts that leave a vertex where
 * it already stands are remembered in the store until its stamp or grid entry count changes.
 */
#include "postprocess/intersections/corrections/insert_or_move.h"

#include <cstring>

#include "postprocess/intersections/corrections/local_changes.h"
#include "postprocess/intersections/deviations.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/vertex_move.h"
#include "postprocess/store/measures.h"
#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

// Squared distances from a side, over the triangle's longest side squared, from which a point goes inside.
constexpr double kInnerSideMargin = 0.0064;
constexpr double kCadSideMargin = 0.05;
constexpr double kSeamMargin = 2.5e-5;
constexpr double kFineMargin = 1e-5;
// As a cosine, this is within about 0.06 degrees of a right angle.
constexpr double kRightAngleCosine = 0.001;

// A point is at a corner when its foot on the side, and its squared distance, are within these shares of the sides.
constexpr double kCornerZoneStart = 0.035, kCornerZoneEnd = 0.965;
// Squared like the distances it scales, so the radius is a tenth of the shorter side at the
// corner.
constexpr double kCornerRadius = 0.01;
constexpr double kMinAreaDivisor = 10;

// A side whose squared distance from its curve is below this share of the model's diagonal squared lies on it.
constexpr double kMinCurveDeviation = 1e-15;
constexpr double kSplitTolerance = 0.05;
constexpr kelvra_mpp_move_limits kSplitVertexLimits = {
    .min_quality_ratio = 0.01, .max_quality_ratio = 0.01, .min_normal_dot = 0.05};

// The longest move, squared, over the shortest side of the intersecting triangle, squared.
constexpr double kMaxMove = 0.5;
// Moves leave a ball this share of the quality that it started with.
constexpr double kMoveQualityFloor = 0.1;
constexpr double kMoveNormalDot = 0.8;
// A point whose squared height over the triangle is below this share of its squared way to the source changes nothing.
constexpr double kNegligibleHeight = 1e-20;

// Decides the follow-up in insert(): inside leads to swaps around the split triangle, on_side to a
// refresh of the ball, none to no vertex at all.
enum class insertion { none, on_side, inside };

// Entry k belongs to the side from corner k to corner k + 1, the same numbering as side k
// elsewhere.
std::array<double, 3> squared_sides(const kelvra_mpp& store, int t) {
  const vec3 a = store.corner_xyz(t, 0), b = store.corner_xyz(t, 1), c = store.corner_xyz(t, 2);
  return {distance2(a, b), distance2(b, c), distance2(c, a)};
}

int nearest_corner(const kelvra_mpp& store, int t, vec3 point) {
  int nearest = 0;
  for (const int k : {1, 2}) {
    if (distance2(store.corner_xyz(t, k), point) < distance2(store.corner_xyz(t, nearest), point)) nearest = k;
  }
  return nearest;
}

vornix_cad_face* face_along(const kelvra_mpp& store, int edge_location) {
  const kelvra_mpp_edge_location& location = store.edge_locations[edge_location];
  return location.is_on_edge() ? vx_get(vornix_cad_edge_get_face, location.cad_edge()) : nullptr;
}

// An edge with the same face along both of its locations, as where a closed surface meets itself.
bool is_seam(const kelvra_mpp& store, int e) {
  const auto& locations = store.edge(e).locations;
  return locations.size() == 2 && face_along(store, locations[0]) == face_along(store, locations[1]);
}

bool borders_face(const kelvra_mpp& store, int e, const vornix_cad_face* face) {
  return std::ranges::any_of(store.edge(e).locations, [&](int id) { return face_along(store, id) == face; });
}

// For a vertex with a single location.
vx_status move_on_face(kelvra_mpp& store, int v, const kelvra_mpp_face_point& point,
                       const kelvra_mpp_move_limits& limits, bool& moved) {
  VX_TRY(kelvra_mpp_intersection_move_vertex(store, v, point.xyz, limits, moved));
  // The uv changes only together with the position; writing it after a failed move would leave the
  // vertex with a parameter for another place.
  if (moved) store.vertex_locations[store.vertex(v).locations[0]].param = point.uv;
  return VX_OK;
}

// ---- On a side.

// Splits side k at `position` and, if a point is given, tries to move the new vertex there.
vx_status kelvra_mpp_intersection_insert_on_edge(kelvra_mpp& store, int t, int k, double position,
                                                 const kelvra_mpp_face_point* point, insertion& made) {
  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_intersection_split(store, t, store.element(t).v[k], store.element(t).v[(k + 1) % 3],
                                       {.ratio = position, .tolerance = kSplitTolerance}, split));
  // No vertex came out of the split, so made stays none and the caller reports nothing inserted.
  if (split.vertex == 0) return VX_OK;
  // The move is optional: if the uv check or the move itself fails, the new vertex stays where the
  // split put it and still counts as on_side.
  if (point && kelvra_mpp_intersection_uv_move_check(store, split.vertex, point->uv, false)) {
    bool moved = false;
    VX_TRY(move_on_face(store, split.vertex, *point, kSplitVertexLimits, moved));
  }
  made = insertion::on_side;
  kelvra_mpp_intersection_trace_insertion(store, "nb triangle(edge) : %ld\n");
  return VX_OK;
}

vx_status kelvra_mpp_intersection_insert_on_nearest_cad_side(kelvra_mpp& store, int t, vec3 point, insertion& made) {
  int nearest = -1;
  double least = vx_infinity;
  for (int k = 0; k < 3; ++k) {
    const int e = kelvra_mpp_find_side_edge(store, t, k);
    // Only sides on an edge of the triangle's own face qualify; if none does, nothing is inserted.
    if (e == 0 || !borders_face(store, e, store.face_info(t)->face)) continue;
    const double away = vx_point_segment_dist2(point, store.corner_xyz(t, k), store.corner_xyz(t, (k + 1) % 3));
    if (away < least) nearest = k, least = away;
  }
  // Splits at the middle, not at the foot of the point, and passes no point, because this path
  // serves points whose uv lies outside the face.
  return nearest < 0 ? VX_OK : kelvra_mpp_intersection_insert_on_edge(store, t, nearest, 0.5, nullptr, made);
}

// ---- On a side or inside.

// The side ab of the triangle abc, seen from a point.
struct nearest_side {
  int k = 0;
  int edge = 0;  // when it lies on a CAD edge
  double distance2 = vx_infinity;
  double position = 0;  // of the point's foot
  vec3 a, b, c;
};

nearest_side find_nearest_side(const kelvra_mpp& store, int t, vec3 point) {
  nearest_side nearest;
  for (int k = 0; k < 3; ++k) {
    nearest_side side = {.k = k,
                         .edge = kelvra_mpp_find_side_edge(store, t, k),
                         .a = store.corner_xyz(t, k),
                         .b = store.corner_xyz(t, (k + 1) % 3),
                         .c = store.corner_xyz(t, (k + 2) % 3)};
    // This call is needed for CAD sides too, since it fills in position; only the distance is then
    // replaced by the one to the curve.
    side.distance2 = vx_point_segment_dist2(point, side.a, side.b, side.position);
    if (side.edge != 0) side.distance2 = kelvra_mpp_intersection_side_curve_distance(store, t, k, point);
    // Taking side 0 unconditionally means the result is a real side whatever the distances are; on
    // a tie the lower side stays.
    if (k == 0 || side.distance2 < nearest.distance2) nearest = side;
  }
  return nearest;
}

// Whether the triangle from the side to the point would be degenerate, or stand upright on the two others.
bool would_stand_upright(const nearest_side& side, vec3 point) {
  vec3 normal;
  if (!kelvra_mpp_triangle_normal(side.a, side.b, point, normal)) return true;
  return std::abs(dot(normal, kelvra_geom_triangle_normal(side.b, side.c, point))) < kRightAngleCosine ||
         std::abs(dot(normal, kelvra_geom_triangle_normal(side.c, side.a, point))) < kRightAngleCosine;
}

bool is_clear_of_side(const kelvra_mpp& store, int t, const nearest_side& side, vec3 point, bool fine) {
  double margin = kInnerSideMargin;
  if (side.edge != 0) {
    if (would_stand_upright(side, point)) return false;
    // The fine margin wins over the seam margin, so in a fine pass a seam is treated like any
    // other CAD side.
    margin = fine ? kFineMargin : is_seam(store, side.edge) ? kSeamMargin : kCadSideMargin;
  }
  return std::ranges::max(squared_sides(store, t)) * margin <= side.distance2;
}

bool is_at_a_corner(const nearest_side& side, vec3 point) {
  const auto is_at = [&](vec3 corner, vec3 other) {
    // With sides of 4 and 10 at the corner, the limit is 0.01 * 16 = 0.16 squared, so the point
    // must be closer than 0.4.
    return kCornerRadius * std::min(distance2(corner, other), distance2(corner, side.c)) > distance2(corner, point);
  };
  return (side.position < kCornerZoneStart && is_at(side.a, side.b)) ||
         (side.position > kCornerZoneEnd && is_at(side.b, side.a));
}

// Needs side.edge to be non-zero, which the caller tests first. For a model diagonal of 100 the
// threshold is 1e-11 squared, about 3e-6 in length; a side closer to its curve than that gains
// nothing from a split.
bool is_worth_splitting(const kelvra_mpp& store, int t, const nearest_side& side) {
  return !kelvra_mpp_is_imposed(store.edge(side.edge).status) &&
         kelvra_mpp_intersection_side_curve_deviation(store, t, side.k) >=
             kMinCurveDeviation * vx_square(store.box.diagonal());
}

vx_status kelvra_mpp_intersection_insert_point(kelvra_mpp& store, int t, const kelvra_mpp_face_point& point, bool fine,
                                               insertion& made) {
  // Elements with several locations, or none, are left alone.
  if (store.element(t).locations.size() != 1) return VX_OK;
  const nearest_side side = find_nearest_side(store, t, point.xyz);
  const auto insert_inside = [&] {
    if (kelvra_mpp_intersection_insert_in_triangle(store, t, point)) made = insertion::inside;
    return VX_OK;
  };

  // The order of the tests matters: only a point too close to its nearest side reaches the corner
  // and split cases below.
  if (is_clear_of_side(store, t, side, point.xyz, fine)) return insert_inside();
  if (is_at_a_corner(side, point.xyz)) {
    const double area = vx_triangle_area_3d(side.a, side.b, side.c);
    // A split this near a corner would leave a very short side, so the point goes inside or
    // nowhere. Inside requires the triangle on the near side to exceed a tenth of the whole: for
    // an area of 5, more than 0.5.
    return kMinAreaDivisor * vx_triangle_area_3d(side.a, side.b, point.xyz) > area ? insert_inside() : VX_OK;
  }
  if (side.edge != 0 && !is_worth_splitting(store, t, side)) return VX_OK;
  // On a CAD side the new vertex stays where the split places it, so no point is passed; on an
  // inner side it is then drawn to the wanted point.
  return kelvra_mpp_intersection_insert_on_edge(store, t, side.k, side.position, side.edge != 0 ? nullptr : &point,
                                                made);
}

// Tries the outer sides of the three triangles into which t was just split.
vx_status improve_fan(kelvra_mpp& store, int t) {
  const kelvra_mpp_swap_rules rules = {.good_quality = kelvra_mpp_good_swap_quality(store),
                                       .fold_limit = kelvra_mpp_default_fold_limit};
  // Relies on the split keeping t and appending the two other triangles last, so this must run
  // before anything else adds elements. The three numbers are read once, before the first swap.
  for (const int blade : {t, store.element_count() - 1, store.element_count()}) {
    int partner = 0;
    VX_TRY(kelvra_mpp_intersection_swap(store, blade, 0, rules, partner));
    // Zero means that no swap took place, so the blade is refreshed here.
    if (partner == 0) kelvra_mpp_intersection_update_element(store, blade);
  }
  return VX_OK;
}

bool lies_off_the_element(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted) {
  const auto height = kelvra_mpp_intersection_plane_distance(store, wanted.point.xyz, wanted.element);
  // For a source 10 away the height must reach 1e-9. Without a height the answer is no, and
  // nothing is inserted.
  return height && vx_square(*height) >= kNegligibleHeight * distance2(wanted.point.xyz, store.xyz(wanted.source));
}

vx_status insert(kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted, bool fine, int& vertex) {
  if (store.element(wanted.holder).is_frozen()) return VX_OK;
  const std::optional<bool> outside = kelvra_mpp_intersection_uv_is_outside(store, wanted.element, wanted.point.uv);
  // Without a clear answer on which side of the face's border the uv lies, nothing is inserted.
  if (!outside) return VX_OK;
  insertion made = insertion::none;
  if (*outside) {
    VX_TRY(kelvra_mpp_intersection_insert_on_nearest_cad_side(store, wanted.holder, wanted.point.xyz, made));
  } else if (lies_off_the_element(store, wanted)) {
    VX_TRY(kelvra_mpp_intersection_insert_point(store, wanted.holder, wanted.point, fine, made));
  }
  if (made == insertion::none) return VX_OK;

  // Vertices are numbered from 1 and the new one is the last, so the count is its number.
  vertex = store.vertex_count();
  if (made == insertion::inside) {
    VX_TRY(improve_fan(store, wanted.holder));
  } else {
    kelvra_mpp_intersection_update_vertex_ball(store, vertex);
  }
  // Comes after the swaps and updates, because these can change the ball whose quality is stored.
  store.vertex(vertex).size = static_cast<float>(kelvra_mpp_intersection_vertex_ball_quality(store, vertex));
  return VX_OK;
}

using standing = kelvra_mpp_standing_answers;

// The address serves only as a key for comparing remembered answers; it is null when the holder
// has no face info.
const vx_grid2d* uv_grid_around(const kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted) {
  const kelvra_mpp_face_info* const face = store.face_info(wanted.holder);
  return face ? face->uv_grid.get() : nullptr;
}

// The answers hold for one state of the store; another empties them.
standing& standing_answers(kelvra_mpp& store) {
  standing& answers = store.standing_answers;
  // Needs an element grid; recall() and remember() get here only after stands_at() has confirmed
  // one.
  const int entries = store.element_grid->entry_count();
  if (answers.grid_entries != entries || answers.stamp != store.stamp) {
    answers.forget();
    answers.grid_entries = entries;
    answers.stamp = store.stamp;
  }
  return answers;
}

// Bit for bit: a move to a zero of the other sign would write another number.
template <class Point>
bool is_same_point(const Point& a, const Point& b) {
  return std::memcmp(&a, &b, sizeof(Point)) == 0;
}

// True when a move would leave the position bit for bit unchanged. Only such attempts are
// remembered or recalled.
bool stands_at(const kelvra_mpp& store, int v, const kelvra_mpp_wanted_point& wanted) {
  return store.element_grid && is_same_point(store.xyz(v), wanted.point.xyz);
}

std::optional<standing::outcome> recall(kelvra_mpp& store, int v, const kelvra_mpp_wanted_point& wanted) {
  if (!stands_at(store, v, wanted)) return std::nullopt;
  const standing::answer* known = standing_answers(store).by_vertex.find(v);
  // The uv and the grid must match as well as the position, since the uv check and the stored
  // parameter depend on more than xyz.
  if (!known || !is_same_point(known->xyz, wanted.point.xyz) || !is_same_point(known->uv, wanted.point.uv) ||
      known->uv_grid != uv_grid_around(store, wanted)) {
    return std::nullopt;
  }
  return known->result;
}

// After the attempt: a move has renewed the grid entries of the ball, and made the other answers stale.
void remember(kelvra_mpp& store, int v, const kelvra_mpp_wanted_point& wanted, standing::outcome result) {
  standing_answers(store).by_vertex.set(v, {wanted.point.xyz, wanted.point.uv, uv_grid_around(store, wanted), result});
}

// Moves v to the point, unless its ball refuses the place in uv or declines the shapes there.
vx_status move_nearest(kelvra_mpp& store, int v, const kelvra_mpp_wanted_point& wanted,
                       const kelvra_mpp_prevention_params& params, standing::outcome& result) {
  // Set first, so that the early return below reports a refusal; past the uv check the outcome is
  // either moved or declined.
  result = standing::outcome::refused;
  if (!kelvra_mpp_intersection_uv_move_check(store, v, wanted.point.uv, true)) return VX_OK;
  const double demand = kelvra_mpp_intersection_quality_demand(store, v, kMoveQualityFloor, params.ratio);
  bool moved = false;
  VX_TRY(move_on_face(store, v, wanted.point,
                      {.min_quality_ratio = demand, .max_quality_ratio = demand, .min_normal_dot = kMoveNormalDot},
                      moved));
  result = moved ? standing::outcome::moved : standing::outcome::declined;
  if (moved) kelvra_mpp_intersection_update_vertex_ball(store, v);
  return VX_OK;
}

bool may_move(const kelvra_mpp& store, int v, const kelvra_mpp_wanted_point& wanted, double factor) {
  if (!store.is_interior(v) || store.vertex(v).status >= kelvra_mpp_status::fixed) return false;
  // Both limits are squared lengths. With shortest sides of 2 in the element and 3 in the holder
  // and a factor of 0.1, they are 2 and 0.9, so the vertex may travel about 0.95.
  const double reach = std::min(kMaxMove * std::ranges::min(squared_sides(store, wanted.element)),
                                factor * std::ranges::min(squared_sides(store, wanted.holder)));
  return distance2(store.xyz(v), wanted.point.xyz) <= reach;
}

}  // namespace

std::optional<kelvra_mpp_element_projection> kelvra_mpp_intersection_project_on_element_face(const kelvra_mpp& store,
                                                                                             int v, int t) {
  if (store.element(t).is_frozen() || !store.face_info(t)) return std::nullopt;
  const vornix_cad_face* const face = store.face_info(t)->face;
  const vec3 target = store.xyz(v);
  const kelvra_mpp_vertex_location& corner =
      store.vertex_locations[store.element_location(t).corner_locations[nearest_corner(store, t, target)]];
  // The corner's parameter is used as a uv on this face only if its location belongs to the face
  // itself.
  if (corner.entity != face) return std::nullopt;

  vec2 uv = corner.param;
  vec3 start, xyz;
  // The order is essential: start is evaluated at the corner's uv before the projection overwrites
  // it, and xyz at the projected uv afterwards.
  if (vx_surface_point(face, uv, start) != VX_OK ||
      kelvra_mpp_intersection_project_on_face(face, target, uv) != VX_OK || vx_surface_point(face, uv, xyz) != VX_OK) {
    return std::nullopt;
  }
  // The flag says whether the projection ended strictly closer to the vertex than the corner it
  // started from.
  return kelvra_mpp_element_projection{{uv, xyz}, distance2(xyz, target) < distance2(start, target)};
}

vx_status kelvra_mpp_intersection_insert_or_move(kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted,
                                                 bool may_insert, bool fine, const kelvra_mpp_prevention_params& params,
                                                 int& vertex) {
  // Zero tells the caller that no vertex was moved or added.
  vertex = 0;
  if (store.element(wanted.element).is_frozen() || wanted.holder == 0) return VX_OK;
  if (store.element(wanted.holder).periodic_id != 0) return VX_OK;

  const int nearest = store.element(wanted.holder).v[nearest_corner(store, wanted.holder, wanted.point.xyz)];
  if (may_move(store, nearest, wanted, params.factor)) {
    const std::optional<standing::outcome> known = recall(store, nearest, wanted);
    standing::outcome result = known.value_or(standing::outcome::refused);
    if (!known) {
      // Must be taken before the move: afterwards a vertex that really travelled would also stand
      // at the point.
      const bool stands = stands_at(store, nearest, wanted);
      VX_TRY(move_nearest(store, nearest, wanted, params, result));
      if (stands) remember(store, nearest, wanted, result);
    }
    // A refusal also rules out an insertion, unlike a declined move, which falls through to the
    // last line.
    if (result == standing::outcome::refused) return VX_OK;
    if (result == standing::outcome::moved) {
      vertex = nearest;
      return VX_OK;
    }
  }
  return may_insert ? insert(store, wanted, fine, vertex) : VX_OK;
}
