// Metrics at the vertices of a line that has been meshed again, kept within the gradation of their neighbours.
#include "process/sizes.h"

namespace {

// Grows the neighbour's metric by the distance times the logarithm of the gradation, then combines
// it with the metric so far: 2 units away at a logarithm of 0.2, the growth passed on is 0.4.
void bound_by_neighbour(const kelvra_params& params, const kelvra_vertex_size& neighbour, double distance,
                        kelvra_metric& metric) {
  metric = kelvra_size_combine(params, metric, kelvra_size_grown(neighbour.metric, distance * params.log_gradation));
}

// Combines in the metrics of the faces that use the edge's curve. Each use has its own parameters
// for the shared vertex, while the position in space is common and is passed on to save evaluating
// it.
vx_status merge_face_metrics(const kelvra_edge& edge, int i, kelvra_metric& metric) {
  const kelvra_cad_model& model = *edge.face->model;
  const vec3& xyz = model.vertices.xyz[edge.line[i].vertex];
  for (const kelvra_edge* use : model.curve_of(edge).uses) {
    if (use->line.size() != edge.line.size()) return VX_ERROR;
    // A use of opposite orientation runs through the vertices backwards: of 5, number 1 here is
    // number 3 there. This pairing holds only for lines of equal length, hence the check above.
    const int position = use->group_orientation == edge.group_orientation ? i : vx_count(use->line) - 1 - i;
    kelvra_wanted_metric on_face;
    VX_TRY(kelvra_size_face_metric_at(*use->face, use->line[position].uv, &xyz, on_face));
    metric = kelvra_size_combine(*model.params, metric, on_face.metric);
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_size_edge_vertex_metric(const kelvra_edge& edge, int i, const kelvra_vertex_size& previous,
                                         double to_previous, const kelvra_vertex_size& next, double to_next,
                                         kelvra_metric& metric) {
  const kelvra_params& params = *edge.face->model->params;
  kelvra_wanted_metric wanted;
  VX_TRY(kelvra_size_edge_metric_at(edge, edge.line[i].t, &edge.line[i].uv, wanted));
  metric = wanted.metric;
  VX_TRY(merge_face_metrics(edge, i, metric));

  // Where the gradation has raised the sizes, it prevails over what the CAD wants.
  if ((previous.flags | next.flags).any(kelvra_size_flag::raised)) metric.h.fill(static_cast<float>(params.max_size));
  // The neighbours' bounds must follow the reset above, which would overwrite them.
  bound_by_neighbour(params, previous, to_previous, metric);
  bound_by_neighbour(params, next, to_next, metric);
  return VX_OK;
}

// Takes the wire's own metric and the bounds of both neighbours; unlike for an edge, no face
// metrics are merged and raised sizes are not looked at.
vx_status kelvra_size_wire_vertex_metric(const kelvra_wire& wire, int i, const kelvra_vertex_size& previous,
                                         double to_previous, const kelvra_vertex_size& next, double to_next,
                                         kelvra_metric& metric) {
  const kelvra_cad_model& model = *wire.model;
  kelvra_wanted_metric wanted;
  VX_TRY(kelvra_size_wire_metric_at(wire, wire.line[i].t, model.vertices.xyz[wire.line[i].vertex], wanted));
  metric = wanted.metric;
  bound_by_neighbour(*model.params, previous, to_previous, metric);
  bound_by_neighbour(*model.params, next, to_next, metric);
  return VX_OK;
}
