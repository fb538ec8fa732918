// The vertices whose sizes the host has fixed, through a discretisation, a point count, a polygonal face or a boundary
// layer. A discretisation may leave out an end of its curve, which then is free.
#include "process/gradation/gradation.h"
#include "process/gradation/state.h"
#include "process/sizes.h"
#include "util/cad_access.h"

namespace {

using kind = kelvra_gradation_kind;

// Calls `visit(vertex, is_free)` along an edge that has a discretisation.
template <class Visit>
vx_status visit_discretisation(const kelvra_edge& edge, Visit visit) {
  // Both ends are queried before any visit, so a failed query leaves the caller's data untouched
  // by this edge.
  std::array<bool, 2> free_ends{};
  VX_TRY(kelvra_gradation_query_free_ends(edge, free_ends));
  const auto [free_start, free_end] = free_ends;
  const int segments = vx_count(edge.line) - 1;
  // True when every segment touches a free end. With both ends free, two segments give 2 <= 2 and
  // all three vertices are free; with three segments only the first and last vertices are. With no
  // free end, a single segment gives 1 <= 0, so both its vertices are imposed.
  const bool no_segment_imposed = segments <= free_start + free_end;
  for (int k = 0; k <= segments; ++k) {
    visit(edge.line[k].vertex, no_segment_imposed || (k == 0 && free_start) || (k == segments && free_end));
  }
  return VX_OK;
}

void impose_line(const kelvra_line_entity& entity, vx_vector<kind>& kinds) {
  for (const kelvra_line_vertex& on_line : entity.line) kinds[on_line.vertex] = kind::imposed;
}

// An end that one discretisation leaves free stays so, whatever the others say.
vx_status impose_edges(const kelvra_cad_model& model, vx_vector<kind>& kinds) {
  const auto mark = [&](int vertex, bool is_free) {
    // `free_end` sticks: an imposed vertex can become free, but a later discretisation can't
    // impose it again. Plain `free` wouldn't do for this, since it is also the value of a vertex
    // not visited yet.
    kinds[vertex] = is_free || kinds[vertex] == kind::free_end ? kind::free_end : kind::imposed;
  };
  for (const kelvra_curve& curve : model.edge_curves()) {
    if (curve.edge->flags.any(kelvra_edge_flag::dcad)) {
      VX_TRY(visit_discretisation(*curve.edge, mark));
    } else if (curve.edge->flags.any(kelvra_edge_flag::point_count)) {
      impose_line(*curve.edge, kinds);
    }
  }
  // The temporary kind has done its work once all curves are visited, and is folded into `free` so
  // that later code sees two kinds.
  std::ranges::replace(kinds, kind::free_end, kind::free);
  return VX_OK;
}

vx_status impose_boundary_layers(const kelvra_cad_model& model, vx_vector<kind>& kinds) {
  for (const kelvra_face& face : model.faces) {
    // `uv` goes by the local number and the point in space by the table's. A vertex on several
    // faces is asked about on each, and one imposed answer is enough, since nothing here sets a
    // vertex back to free.
    for (int local = 0; local < vx_count(face.vertex_map); ++local) {
      const int vertex = face.vertex_map[local];
      kelvra_wanted_metric wanted;
      VX_TRY(kelvra_size_face_metric_at(face, face.mesh->uv[local], &model.vertices.xyz[vertex], wanted));
      if (wanted.imposed) kinds[vertex] = kind::imposed;
    }
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_gradation_query_free_ends(const kelvra_edge& edge, std::array<bool, 2>& free_ends) {
  const vornix_dcad* dcad = edge.face->model->dcad;
  vornix_dcad_edge_discretization* imposed = nullptr;
  // Without a discretisation object the pointer stays null, both properties read as false, and the
  // call succeeds.
  if (dcad) VX_TRY(vornix_dcad_query_edge_discretization(dcad, edge.handle, &imposed));
  const auto has = [&](int property) {
    return imposed && vx_get(vornix_dcad_edge_discretization_query_property, imposed, property) != 0;
  };
  free_ends = {has(VORNIX_DISCRETIZATION_FREE_START), has(VORNIX_DISCRETIZATION_FREE_END)};
  return VX_OK;
}

vx_status kelvra_gradation_mark_imposed(kelvra_gradation_state& state) {
  const kelvra_cad_model& model = state.model;
  vx_vector<kind>& kinds = state.vertex_kinds;
  // All vertices start free, and kinds from an earlier run are dropped. The edges must come first,
  // as the sticky free ends are settled there; the later steps write `imposed` over whatever they
  // find.
  kinds.assign(model.vertices.count(), kind::free);
  VX_TRY(impose_edges(model, kinds));
  if (model.params->anisotropic && model.params->callbacks.boundary_layers) {
    VX_TRY(impose_boundary_layers(model, kinds));
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) {
    for (int k = 0; k < polygon.side_count; ++k) kinds[polygon.vertices[k]] = kind::imposed;
  }
  for (const kelvra_wire& wire : model.wires) {
    if (wire.flags.any(kelvra_wire_flag::dcad, kelvra_wire_flag::point_count)) impose_line(wire, kinds);
  }
  return VX_OK;
}

vx_status kelvra_gradation_collect_free(kelvra_cad_model& model) {
  model.free_vertices.clear();
  const auto collect = [&](int vertex, bool is_free) {
    // One edge that leaves the vertex free is enough, even if another imposes it, which agrees
    // with the sticky rule above. Shared ends may be inserted repeatedly, as this is a set.
    if (is_free) model.free_vertices.insert(vertex);
  };
  for (const kelvra_curve& curve : model.edge_curves()) {
    // Edges with a mere point count have no free ends, so they are left out.
    if (curve.edge->flags.any(kelvra_edge_flag::dcad)) VX_TRY(visit_discretisation(*curve.edge, collect));
  }
  return VX_OK;
}

void kelvra_gradation_fill_free(kelvra_cad_model& model, double size, bool overwrite) {
  // Called twice by the solver: with `overwrite` before grading to unset every free vertex, and
  // without it afterwards to fill those still unset.
  for (const int vertex : model.free_vertices) {
    kelvra_metric& metric = model.vertices.sizes[vertex].metric;
    if (model.params->anisotropic) {
      // The first size tells whether the whole metric is unset. Replacing the metric drops its
      // axes as well as its sizes.
      if (overwrite || metric.h[0] == kelvra_unset_size) metric = kelvra_metric::isotropic(size);
    } else if (overwrite || metric.iso() == kelvra_unset_size) {
      metric.iso() = static_cast<float>(size);
    }
  }
}
