// The edges along which sizes are graded. A side that two faces share comes twice, which does no harm.
#include "process/gradation/state.h"
#include "process/sizes.h"

namespace {

// The largest size at the end of a side, in lengths of that side, when the run has no anisotropic ratio.
constexpr double kDefaultLengthRatio = 1000;

// A metric still unset in an anisotropic run is left alone, as there is nothing to intersect.
// Otherwise the intersection limits each direction by the bound, where the isotropic branch lowers
// a single number.
void bound_size(const kelvra_params& params, double bound, kelvra_metric& metric) {
  if (!params.anisotropic) {
    if (metric.iso() > bound) metric.iso() = static_cast<float>(params.clamp(bound));
  } else if (metric.h[0] != kelvra_unset_size) {
    metric = kelvra_size_intersect(params, metric, kelvra_metric::isotropic(params.clamp(bound)));
    kelvra_metric_clamp_global(params, metric);
  }
}

void bound_sizes_by_length(kelvra_cad_model& model, const kelvra_gradation_edge& edge) {
  const kelvra_params& params = *model.params;
  // With an inverse ratio of 0.1, a side of length 2 limits both its ends to 10 * 2 = 20; with no
  // ratio the limit is 2000. The test for 0 also avoids the division by zero.
  const double ratio = params.inverse_ratio != 0 ? 1 / params.inverse_ratio : kDefaultLengthRatio;
  for (const int end : {edge.vertex_a, edge.vertex_b}) {
    bound_size(params, ratio * edge.length, model.vertices.sizes[end].metric);
  }
}

void kelvra_gradation_add_face_edges(kelvra_gradation_state& state, const kelvra_face& face) {
  const bool includes_length = state.model.process->flags.any(kelvra_process_flag::include_length_in_gradation);
  // Keeps a side shared by two elements of this face from being added twice. It works on local
  // numbers, so sides of different faces are never compared.
  vx_edge_hash taken(2 * face.mesh->active_count);
  for (const kelvra_local_element& element : face.mesh->active_elements()) {
    // When the state says stop, the edges gathered so far stay in the list; the caller finds out
    // from the state, as nothing is returned.
    if (!state.keep_going(element.kind)) return;
    for (int k = 0; k < element.kind; ++k) {
      const int from = element.vertices[k], to = element.vertices[(k + 1) % element.kind];
      const int a = face.vertex_map[from - 1], b = face.vertex_map[to - 1];
      // Two local vertices can stand for one vertex of the table, for instance where a side has
      // collapsed to a point. Such a side has no length to grade along.
      if (a == b || !taken.add({from, to})) continue;
      state.add_edge(a, b);
      // Reads the length from the edge just appended, so it must directly follow `add_edge`.
      if (includes_length) bound_sizes_by_length(state.model, state.edges.back());
    }
  }
}

void kelvra_gradation_add_polygonal_edges(kelvra_gradation_state& state) {
  for (const kelvra_polygonal_face& polygon : state.model.polygonal_faces) {
    if (!state.keep_going(polygon.side_count)) return;
    // The remainder closes the polygon: with four sides the pairs are 0-1, 1-2, 2-3 and 3-0.
    for (int k = 0; k < polygon.side_count; ++k) {
      state.add_edge(polygon.vertices[k], polygon.vertices[(k + 1) % polygon.side_count]);
    }
  }
}

void kelvra_gradation_add_wire_edges(kelvra_gradation_state& state) {
  for (const kelvra_wire& wire : state.model.wires) {
    if (!state.keep_going(vx_count(wire.line))) return;
    // Unlike a polygon, a wire isn't closed here. Starting at 1 also makes an empty line harmless,
    // where `size() - 1` would wrap around.
    for (size_t k = 1; k < wire.line.size(); ++k) state.add_edge(wire.line[k - 1].vertex, wire.line[k].vertex);
  }
}

}  // namespace

void kelvra_gradation_add_surface_edges(kelvra_gradation_state& state) {
  // Faces without a mesh have no sides to offer, and are passed over.
  for (const kelvra_face& face : state.model.faces) {
    if (face.is_meshed()) kelvra_gradation_add_face_edges(state, face);
  }
  kelvra_gradation_add_polygonal_edges(state);
  kelvra_gradation_add_wire_edges(state);
}
