/*
 * Places, straightens and moves the nodes that second-order elements have on their sides and in
 * the centres of quadrangles. A new side node is tried on the CAD first and otherwise goes to the
 * straight middle, through the same straightening that can also pull a node there gradually.
 * Straightening a side takes its periodic images along, and gradual pulls keep their progress in a
 * counter on the vertex, so successive calls build on each other.
 */
#include "postprocess/quadratic/nodes.h"

#include <algorithm>

#include "postprocess/cad/placement.h"
#include "postprocess/quadratic/quadratic.h"

namespace {

constexpr kelvra_mpp_target kSideMiddle = {.ratio = 0.5, .tolerance = 0.02};
// The share of the remaining way that a node goes, for each time that it was pulled.
constexpr double kPullPerRetry = 0.02;

vec3 straight_middle(const kelvra_mpp& store, kelvra_mpp_curved_side side) {
  return lerp(store.xyz(side.a), store.xyz(side.b), 0.5);
}

// The last side of the element that corresponds to `side`.
std::optional<kelvra_mpp_curved_side> image_in(const kelvra_mpp& store, const kelvra_mpp_element& element,
                                               kelvra_mpp_curved_side side) {
  // The side's own elements would match by their ids, so an element that touches either end is not
  // taken for an image.
  if (element.has_corner(side.a) || element.has_corner(side.b)) return std::nullopt;
  for (int k = element.vertex_count - 1; k >= 0; --k) {
    if (kelvra_mpp_sides_correspond(store, side, kelvra_mpp_side(element, k))) return kelvra_mpp_side(element, k);
  }
  return std::nullopt;
}

// The location that remains only remembers whether the side follows a CAD edge.
void move_off_cad(kelvra_mpp& store, kelvra_mpp_curved_side side, vec3 xyz) {
  kelvra_mpp_vertex_location location;
  location.vertex = side.node;
  location.original_param.x = kelvra_mpp_find_edge(store, side.a, side.b) != 0 ? 1 : 0;
  store.vertex(side.node).xyz = xyz;
  // The old locations go first, so that just the new one is left; kelvra_mpp_quadratic_set_node
  // refuses a vertex with several.
  store.vertex(side.node).locations.clear();
  kelvra_mpp_vertex_add_location(store, location);
}

}  // namespace

kelvra_mpp_curved_shape::kelvra_mpp_curved_shape(const kelvra_mpp& store, int t)
    : is_triangle(store.element(t).is_triangle()) {
  const kelvra_mpp_element& element = store.element(t);
  // A triangle leaves the fourth corner and node unfilled, which is why the methods below pass on
  // only three.
  for (int k = 0; k < element.vertex_count; ++k) {
    corners[k] = store.xyz(element.v[k]);
    nodes[k] = store.xyz(element.mid[k]);
  }
  if (element.centre != 0) centre = store.xyz(element.centre);
}

kelvra_mpp_jacobian kelvra_mpp_curved_shape::verdict(const kelvra_mpp_settings& settings) const {
  if (!is_triangle) return kelvra_mpp_quad_jacobian(settings, corners, nodes, centre);
  return kelvra_mpp_triangle_jacobian(settings, {corners[0], corners[1], corners[2]}, {nodes[0], nodes[1], nodes[2]});
}

kelvra_mpp_jacobian_margin kelvra_mpp_curved_shape::least_jacobian(const kelvra_mpp_settings& settings) const {
  if (!is_triangle) return kelvra_mpp_quad_least_jacobian(settings, corners, nodes, centre);
  return kelvra_mpp_triangle_least_jacobian(settings, {corners[0], corners[1], corners[2]},
                                            {nodes[0], nodes[1], nodes[2]});
}

bool kelvra_mpp_sides_correspond(const kelvra_mpp& store, kelvra_mpp_curved_side first, kelvra_mpp_curved_side second) {
  const auto periodic_ids = [&](kelvra_mpp_curved_side side) {
    return vx_unordered_pair{store.vertex(side.a).periodic_id, store.vertex(side.b).periodic_id};
  };
  // Ends 5, 9 match 9, 5. An id of 0 is compared like any other, so two sides without periodic
  // ends match as well; kelvra_mpp_quadratic_periodic_edges rules that out beforehand.
  return periodic_ids(first) == periodic_ids(second);
}

vx_vector<kelvra_mpp_curved_side> kelvra_mpp_quadratic_periodic_edges(const kelvra_mpp& store,
                                                                      kelvra_mpp_curved_side side) {
  vx_vector<kelvra_mpp_curved_side> sides = {side};
  if (store.vertex(side.a).periodic_id == 0 || store.vertex(side.b).periodic_id == 0) return sides;

  // An image of the side ends in a twin of side.a, so the elements around those twins are enough
  // to search.
  for (const int twin : store.periodic_vertex_pairs.row(side.a)) {
    if (twin == side.a || store.vertex(twin).is_deleted()) continue;
    for (const int t : store.ball(twin)) {
      const std::optional<kelvra_mpp_curved_side> image = image_in(store, store.element(t), side);
      if (!image || image->node == 0) continue;
      // Two elements that share an image side both report it; comparing nodes keeps it once.
      if (std::ranges::count(sides, image->node, &kelvra_mpp_curved_side::node) == 0) sides.push_back(*image);
    }
  }
  return sides;
}

vx_vector<kelvra_mpp_curved_side> kelvra_mpp_quadratic_straighten_node(kelvra_mpp& store, kelvra_mpp_curved_side side,
                                                                       bool at_once) {
  vx_vector<kelvra_mpp_curved_side> sides = kelvra_mpp_quadratic_periodic_edges(store, side);
  // The counter of this one node sets the share for all the images, so they advance together. A
  // call with `at_once` leaves it alone.
  int& retries = store.vertex(side.node).node_retry_counter;
  if (!at_once && retries < kelvra_mpp_max_node_retries) ++retries;

  for (const kelvra_mpp_curved_side each : sides) {
    const vec3 from = store.xyz(each.node), middle = straight_middle(store, each);
    // Shares are of the way that remains: from a distance of 1, the first call takes 2% and leaves
    // 0.98, the second takes 4% and leaves 0.9408, and the 50th, at 50 * 0.02 = 1, arrives.
    move_off_cad(store, each, at_once ? middle : from + (middle - from) * kPullPerRetry * retries);
  }
  return sides;
}

vec3 kelvra_mpp_quadratic_blended_centre(const kelvra_mpp& store, int t) {
  const kelvra_mpp_curved_shape shape(store, t);
  vec3 blended = {};
  // The weights add up to 4 * 0.5 - 4 * 0.25 = 1. On a unit square, lifting the bottom node by 0.2
  // lifts the result by 0.1, from 0.5 to 0.6.
  for (int k = 0; k < 4; ++k) blended += 0.5 * shape.nodes[k] - 0.25 * shape.corners[k];
  return blended;
}

bool kelvra_mpp_quadratic_straighten_centre(kelvra_mpp& store, int t, bool at_once) {
  const int node = store.element(t).centre;
  kelvra_mpp_vertex& centre = store.vertex(node);
  if (centre.periodic_id != 0) return false;
  // The blended place moves with the side nodes, and a centre that has gone all the way follows it.
  int& retries = centre.node_retry_counter;
  // Unlike for a side node, `at_once` raises this counter to its limit, so later gradual calls go
  // all the way too.
  if (at_once) retries = kelvra_mpp_max_node_retries;
  if (retries < kelvra_mpp_max_node_retries) ++retries;
  const vec3 from = centre.xyz, target = kelvra_mpp_quadratic_blended_centre(store, t);
  const vec3 xyz = from + (target - from) * std::min(1.0, kPullPerRetry * retries);
  if (xyz == from) return false;
  kelvra_mpp_vertex_location location;
  location.vertex = node;
  centre.xyz = xyz;
  centre.locations.clear();
  kelvra_mpp_vertex_add_location(store, location);
  return true;
}

int kelvra_mpp_quadratic_linear_node(kelvra_mpp& store, int a, int b) {
  // The starting position does not matter: straightening at once overwrites it with the middle and
  // adds the location.
  const int node = kelvra_mpp_add_vertex(store, {});
  kelvra_mpp_quadratic_straighten_node(store, {a, b, node}, true);
  return node;
}

vx_status kelvra_mpp_quadratic_place_edge_node(kelvra_mpp& store, int t, int a, int b, int& node) {
  const kelvra_mpp_face_span span = {kelvra_mpp_corner_location(store, t, a), kelvra_mpp_corner_location(store, t, b)};
  bool placed = false;
  if (!vx_contains(span, kelvra_mpp_no_location)) {
    VX_TRY(kelvra_mpp_cad_place_new_vertex(store, a, b, span, kSideMiddle, {.use_uv_path = true}, placed));
  }
  // A placed vertex is taken to be the last one added, so no other may be added in between.
  node = placed ? store.vertex_count() : kelvra_mpp_quadratic_linear_node(store, a, b);
  return VX_OK;
}

vx_status kelvra_mpp_quadratic_set_node(kelvra_mpp& store, int node, vec2 uv, vec3 xyz) {
  kelvra_mpp_vertex& vertex = store.vertex(node);
  if (vertex.locations.size() != 1) return VX_ERROR;
  kelvra_mpp_vertex_location& location = store.vertex_locations[vertex.locations[0]];
  if (!location.is_on_face() && !location.is_off_cad()) return VX_ERROR;
  // Both values are stored as given, so the caller must pass a uv and a point that belong
  // together.
  location.param = uv;
  vertex.xyz = xyz;
  return VX_OK;
}

void kelvra_mpp_build_node_element_map(kelvra_mpp& store) {
  store.final_pairs.clear();
  store.final_pairs.reserve(store.vertex_count());
  for (int t = 1; t <= store.element_count(); ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted()) continue;
    // A node on a shared side is entered once for each of its elements. The map is a snapshot, so
    // it has to be built again after nodes are replaced or elements deleted.
    for (int k = 0; k < element.vertex_count; ++k) store.final_pairs.insert(element.mid[k], t);
    if (element.is_quadrangle()) store.final_pairs.insert(element.centre, t);
  }
}
