#include "postprocess/quadratic/periodic_nodes.h"

#include <algorithm>

#include "postprocess/cad/face_projection.h"
#include "postprocess/quadratic/nodes.h"
#include "postprocess/quadratic/quadratic.h"
#include "util/geometry.h"

namespace {

constexpr double kShortestAxis = 1e-8;

using marks = vx_vector<uint8_t>;

// The live periodic images of an element, without itself.
kelvra_mpp_row twins_of(const kelvra_mpp& store, int t) {
  kelvra_mpp_row twins;
  for (const int twin : store.periodic_element_pairs.row(t)) {
    if (twin != t && !store.element(twin).is_deleted()) twins.push_back(twin);
  }
  return twins;
}

// ---- The map from an element onto its twin

// The unit vectors along two sides of a triangle and along its normal.
std::optional<std::array<vec3, 3>> axes_of(const std::array<vec3, 3>& corners) {
  const vec3 first = corners[1] - corners[0], second = corners[2] - corners[0];
  std::array<vec3, 3> axes = {first, second, cross(first, second)};
  for (vec3& axis : axes) {
    if (norm(axis) < kShortestAxis) return std::nullopt;
    axis = normalized(axis);
  }
  return axes;
}

// The corner of `twin` that corresponds to v, or 0.
int counterpart(const kelvra_mpp& store, int v, int twin) {
  for (const int corner : store.element(twin).corners()) {
    if (store.vertex(corner).periodic_id == store.vertex(v).periodic_id) return corner;
  }
  return 0;
}

// ---- Numbering

// The node on the first side of `twin` that corresponds to `side`, or 0.
int corresponding_node(const kelvra_mpp& store, kelvra_mpp_curved_side side, const kelvra_mpp_element& twin) {
  for (int k = 0; k < twin.vertex_count; ++k) {
    if (kelvra_mpp_sides_correspond(store, side, kelvra_mpp_side(twin, k))) return twin.mid[k];
  }
  return 0;
}

// A node is numbered when it has a periodic id: none had one before.
void number_nodes(kelvra_mpp& store, int t, marks& finished) {
  const kelvra_mpp_element& element = store.element(t);
  const kelvra_mpp_row twins = twins_of(store, t);
  for (int k = 0; k < element.vertex_count; ++k) {
    const kelvra_mpp_curved_side side = kelvra_mpp_side(element, k);
    if (store.vertex(side.node).periodic_id != 0) continue;
    const int id = store.vertex(side.node).periodic_id = ++store.max_vertex_periodic_id;
    for (const int twin : twins) {
      if (const int node = corresponding_node(store, side, store.element(twin))) store.vertex(node).periodic_id = id;
      finished[twin] = true;
    }
  }
  if (!element.is_quadrangle()) return;
  const int id = store.vertex(element.centre).periodic_id = ++store.max_vertex_periodic_id;
  for (const int twin : twins) {
    if (store.element(twin).is_quadrangle()) store.vertex(store.element(twin).centre).periodic_id = id;
  }
}

// ---- Images

// Puts `image`, a node of `twin`, where its face comes nearest to the image of `node`, a node of t.
vx_status place_image(kelvra_mpp& store, int t, int node, int twin, int image) {
  const std::optional<vec3> target = kelvra_mpp_periodic_image_point(store, t, twin, store.xyz(node));
  if (!target || !store.is_interior(image)) return VX_ERROR;

  const kelvra_mpp_vertex_location& location = store.vertex_locations[store.vertex(image).locations[0]];
  vec2 uv = location.param;
  vec3 xyz, su, sv;
  VX_TRY(vx_surface_point(location.face(), uv, xyz, su, sv));
  VX_TRY(kelvra_mpp_project_on_face_from_uv(location.face(), *target, su, sv, store.tiny_edge_length, uv));
  VX_TRY(vx_surface_point(location.face(), uv, xyz));
  return kelvra_mpp_quadratic_set_node(store, image, uv, xyz);
}

// All the nodes of the twin are settled, so that none serves as an original afterwards.
vx_status place_side_image(kelvra_mpp& store, int t, kelvra_mpp_curved_side side, int twin, marks& settled) {
  for (int k = 0; k < store.element(twin).vertex_count; ++k) {
    const kelvra_mpp_curved_side image = kelvra_mpp_side(store.element(twin), k);
    settled[image.node] = true;
    if (!store.is_interior(image.node) || !kelvra_mpp_sides_correspond(store, side, image)) continue;
    VX_TRY(place_image(store, t, side.node, twin, image.node));
  }
  return VX_OK;
}

vx_status place_images(kelvra_mpp& store, int t, marks& settled) {
  const kelvra_mpp_element& element = store.element(t);
  const kelvra_mpp_row twins = twins_of(store, t);
  for (int k = 0; k < element.vertex_count; ++k) {
    const kelvra_mpp_curved_side side = kelvra_mpp_side(element, k);
    if (std::exchange(settled[side.node], true) || !store.is_interior(side.node)) continue;
    for (const int twin : twins) VX_TRY(place_side_image(store, t, side, twin, settled));
  }
  for (const int twin : twins) {
    if (!element.is_quadrangle() || !store.element(twin).is_quadrangle()) continue;
    VX_TRY(place_image(store, t, element.centre, twin, store.element(twin).centre));
  }
  return VX_OK;
}

// ---- Relocation

int twin_on_face(const kelvra_mpp& store, int t, const kelvra_mpp_face_info* face) {
  for (const int twin : twins_of(store, t)) {
    if (store.face_info(twin) == face) return twin;
  }
  return 0;
}

// The side whose node has this periodic id, or -1.
int side_with_node(const kelvra_mpp& store, const kelvra_mpp_element& element, int periodic_id) {
  for (int k = 0; k < element.vertex_count; ++k) {
    if (store.vertex(element.mid[k]).periodic_id == periodic_id) return k;
  }
  return -1;
}

// The move to the sample of `host` nearest to the image of `move`, if that leaves `twin` valid.
std::optional<kelvra_mpp_node_move> follow(const kelvra_mpp& store, const kelvra_mpp_node_move& move, int periodic_id,
                                           int twin, int host, kelvra_mpp_sample_grid grid) {
  const int side = side_with_node(store, store.element(twin), periodic_id);
  const std::optional<vec3> target = kelvra_mpp_periodic_image_point(store, move.element, twin, move.xyz);
  if (side < 0 || !target) return std::nullopt;

  kelvra_mpp_samples samples;
  kelvra_mpp_sample_element_faces(store, kelvra_mpp_own_locations(store.element(host)), grid, samples);
  const kelvra_mpp_sample* const nearest = kelvra_mpp_nearest_candidate(samples, *target);
  if (!nearest) return std::nullopt;

  kelvra_mpp_curved_shape shape(store, twin);
  shape.nodes[side] = nearest->xyz;
  if (!shape.verdict(store).is_valid()) return std::nullopt;
  return kelvra_mpp_node_move{twin, side, nearest->uv, nearest->xyz};
}

}  // namespace

std::optional<vec3> kelvra_mpp_periodic_image_point(const kelvra_mpp& store, int t, int twin, vec3 point) {
  std::array<vec3, 3> from, to;
  for (int k = 0; k < 3; ++k) {
    const int image = counterpart(store, store.element(t).v[k], twin);
    if (image == 0) return std::nullopt;
    from[k] = store.corner_xyz(t, k);
    to[k] = store.xyz(image);
  }
  const auto from_axes = axes_of(from), to_axes = axes_of(to);
  if (!from_axes || !to_axes) return std::nullopt;

  const auto& [a, b, n] = *from_axes;
  vec3 along;
  if (kelvra_geom_solve3({{{a.x, b.x, n.x}, {a.y, b.y, n.y}, {a.z, b.z, n.z}}}, point - from[0], along) == 0) {
    return std::nullopt;
  }
  return along.x * (*to_axes)[0] + along.y * (*to_axes)[1] + along.z * (*to_axes)[2] + to[0];
}

void kelvra_mpp_quadratic_pass_a(kelvra_mpp& store) {
  marks finished(store.element_count() + 1);
  for (int t = 1; t <= store.element_count(); ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (!element.is_deleted() && !finished[t] && element.periodic_id != 0) number_nodes(store, t, finished);
  }
}

vx_status kelvra_mpp_quadratic_pass_b(kelvra_mpp& store) {
  marks settled(store.vertex_count() + 1);
  for (int t = 1; t <= store.element_count(); ++t) {
    if (store.element(t).is_deleted()) continue;
    const vx_status status = place_images(store, t, settled);
    // Where the geometry gives no image, the remaining nodes keep the places that their own faces gave them.
    if (status != VX_OK) return status == VX_ERROR ? VX_OK : status;
  }
  return VX_OK;
}

vx_status kelvra_mpp_quadratic_relocate_twins(const kelvra_mpp& store, const kelvra_mpp_node_move& move, int host,
                                              kelvra_mpp_sample_grid grid, vx_vector<kelvra_mpp_node_move>& moves) {
  moves = {move};
  const int periodic_id = store.vertex(store.element(move.element).mid[move.side]).periodic_id;
  if (periodic_id == 0) return VX_OK;

  const kelvra_mpp_row twins = twins_of(store, move.element);
  for (const int twin : twins) {
    // Where the host has no twin on that face, as where the periodicity could not match every element, the twin's
    // node has nowhere to follow and the move is refused, as one that would leave the twin invalid.
    const int twin_host = twin_on_face(store, host, store.face_info(twin));
    if (twin_host == 0) break;
    const std::optional<kelvra_mpp_node_move> image = follow(store, move, periodic_id, twin, twin_host, grid);
    if (!image) break;
    moves.push_back(*image);
  }
  if (twins.empty() || vx_count(moves) <= twins.size()) moves.clear();
  return VX_OK;
}
