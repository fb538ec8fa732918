/*
 * Fills the backmaps of the curves, parallel arrays of sizes and lengths, and the sizes of the CAD
 * points at their ends. On the first pass the samples sit on the support vertices: an edge curve
 * merges what the faces of its uses and the edge itself want, while a wire is sized alone. The
 * points gather sizes on the same walk and in later steps, then hand them back to the end samples
 * before gradation. On other passes the curves due for remeshing copy the sizes of their line's
 * mesh vertices.
 */
#include "process/backmaps.h"

#include "process/process.h"
#include "process/sizes.h"
#include "process/sizing/backmap_gradation.h"
#include "process/sizing/edge_size_tree.h"
#include "process/sizing/point_sizes.h"

namespace {

// A support vertex of a curve's representative, as one use of the curve sees it.
struct edge_sample {
  const kelvra_edge& use;
  bool first_use;
  // The parameter on this use's own edge. For a use other than the representative it is mapped
  // from the support's, and uv follows it, while xyz stays the support's.
  double t;
  vec2 uv;
  vec3 xyz;
  kelvra_vertex_size& stored;
  kelvra_vertex_size* point;  // at the two ends

  bool on_representative() const { return use.flags.any(kelvra_edge_flag::representative); }
};

kelvra_vertex_size* point_at_sample(kelvra_cad_model& model, const kelvra_line_entity& line, int i) {
  if (i == 0) return &model.points[line.end_vertices[0]].size;
  return i == line.support.count() - 1 ? &model.points[line.end_vertices[1]].size : nullptr;
}

void start_on_support(kelvra_curve& curve) {
  const kelvra_support& support = curve.entity().support;
  curve.backmap.sizes.assign(support.count(), {});
  curve.backmap.lengths = support.lengths;
}

// The edge's own size enters only through the representative, so it counts once however many faces
// share the curve. If the representative's face wants 2, the edge 0.5 and a second face 1, the
// sample becomes 0.5 and then stays at min(0.5, 1) = 0.5.
vx_status sample_size(const edge_sample& sample) {
  kelvra_wanted_size wanted;
  VX_TRY(kelvra_size_face_iso_at(*sample.use.face, sample.uv, &sample.xyz, wanted));
  if (sample.on_representative()) {
    kelvra_wanted_size own;
    VX_TRY(kelvra_size_edge_iso_at(sample.use, sample.t, &sample.uv, own));
    wanted = {std::min(wanted.size, own.size), wanted.curved || own.curved};
  }

  // The first use overwrites, since the sample holds only the default left by start_on_support,
  // which is no size to take a minimum with.
  sample.stored.iso() = sample.first_use ? wanted.size : std::min(sample.stored.iso(), wanted.size);
  if (wanted.curved) sample.stored.flags.set(kelvra_size_flag::curved);
  if (sample.point) {
    kelvra_point_size_lower(*sample.point, wanted.size);
    if (wanted.curved) sample.point->flags.set(kelvra_size_flag::curved);
  }
  return VX_OK;
}

vx_status sample_metric(const kelvra_params& params, const edge_sample& sample) {
  kelvra_wanted_metric wanted;
  VX_TRY(kelvra_size_face_metric_at(*sample.use.face, sample.uv, &sample.xyz, wanted));
  if (sample.on_representative()) VX_TRY(kelvra_size_merge_edge_metric(sample.use, sample.t, sample.uv, wanted));

  kelvra_metric& stored = sample.stored.metric;
  // The representative's metric goes first into the combination both when it is already stored and
  // when it comes later, so the order of the operands does not depend on its place among the uses.
  if (sample.first_use) {
    stored = wanted.metric;
  } else if (sample.on_representative()) {
    stored = kelvra_size_combine(params, wanted.metric, stored);
  } else {
    stored = kelvra_size_combine(params, stored, wanted.metric);
  }
  sample.stored.flags.assign(kelvra_size_flag::curved, wanted.curved);
  if (sample.point) {
    if (kelvra_point_size_merge(params, *sample.point, wanted.metric)) *sample.point = sample.stored;
    if (wanted.curved) sample.point->flags.set(kelvra_size_flag::curved);
  }
  return VX_OK;
}

vx_status sample_use(kelvra_cad_model& model, kelvra_curve& curve, const kelvra_edge& use) {
  const kelvra_edge& representative = *curve.edge;
  const kelvra_support& support = representative.support;
  int cursor = 0;
  for (int i = 0; i < support.count(); ++i) {
    edge_sample sample{.use = use,
                       .first_use = &use == curve.uses.front(),
                       .t = support.t[i],
                       .uv = support.uv(i),
                       .xyz = support.xyz(i),
                       .stored = curve.backmap.sizes[i],
                       .point = point_at_sample(model, representative, i)};
    if (!sample.on_representative()) {
      VX_TRY(kelvra_eval_map_edge_parameter(representative, use, support.t[i], cursor, sample.t));
      VX_TRY(kelvra_eval_edge_uv(use, sample.t, sample.uv));
    }
    VX_TRY(model.params->anisotropic ? sample_metric(*model.params, sample) : sample_size(sample));
  }
  return VX_OK;
}

vx_status kelvra_size_edge_backmap(kelvra_cad_model& model, kelvra_curve& curve) {
  for (const kelvra_edge* use : curve.uses) VX_TRY(sample_use(model, curve, *use));
  return VX_OK;
}

vx_status kelvra_size_wire_backmap(kelvra_cad_model& model, kelvra_curve& curve) {
  const kelvra_wire& wire = *curve.wire;
  for (int i = 0; i < wire.support.count(); ++i) {
    kelvra_vertex_size& sample = curve.backmap.sizes[i];
    VX_TRY(kelvra_size_wire_at(wire, wire.support.t[i], wire.support.xyz(i), sample));
    sample.flags.clear(kelvra_size_flag::curved);  // on a wire only the line's vertices carry it
    if (kelvra_vertex_size* point = point_at_sample(model, wire, i)) {
      kelvra_point_size_take(*model.params, *point, sample.metric);
    }
  }
  return VX_OK;
}

vx_status sample_backmaps(kelvra_cad_model& model) {
  int sampled = 0;
  for (kelvra_curve& curve : model.curves) {
    // The count rises before the test, so with a batch of 100 the polls would fall on curves 100,
    // 200 and so on. An interruption leaves the remaining curves unsampled.
    if (++sampled % kelvra_entities_per_poll == 0 && kelvra_process_interrupted(*model.process)) return VX_ERROR;
    start_on_support(curve);
    VX_TRY(curve.wire ? kelvra_size_wire_backmap(model, curve) : kelvra_size_edge_backmap(model, curve));
  }
  VX_TRY(kelvra_size_points_from_faces(model));
  if (model.process->flags.any(kelvra_process_flag::size_computation)) kelvra_size_points_from_curve_length(model);
  VX_TRY(kelvra_size_points_from_callbacks(model));
  // Has to follow the steps that size the points, or the end samples would miss what those steps
  // changed.
  kelvra_size_backmap_ends_from_points(model);

  // Copied before the gradation, which works through the CAD points, so that their sizes without
  // it stay available.
  model.ungraded_points = model.points;
  if (model.params->has_gradation()) kelvra_size_grade_backmaps(model);
  return VX_OK;
}

bool is_to_be_meshed(const kelvra_curve& curve) {
  return curve.wire ? curve.wire->flags.any(kelvra_wire_flag::remesh) : curve.edge->flags.any(kelvra_edge_flag::remesh);
}

void copy_line_sizes(kelvra_cad_model& model, kelvra_curve& curve) {
  const kelvra_line_entity& entity = curve.entity();
  // The samples move from the support vertices to the line's vertices, so both arrays are rebuilt
  // together to stay parallel.
  curve.backmap.sizes.clear();
  curve.backmap.lengths.clear();
  for (const kelvra_line_vertex& vertex : entity.line) {
    curve.backmap.sizes.push_back(model.vertices.sizes[vertex.vertex]);
    curve.backmap.lengths.push_back(vertex.length);
  }
  // One number indexes both arrays: the mesh vertex of a CAD point carries the point's number.
  for (const int end : entity.end_vertices) model.points[end].size = model.vertices.sizes[end];
}

}  // namespace

vx_status kelvra_size_line_backmaps(kelvra_cad_model& model) {
  VX_TRY(kelvra_edge_size_tree_build(model));
  if (model.process->pass == 1) return sample_backmaps(model);

  for (kelvra_curve& curve : model.curves) {
    if (is_to_be_meshed(curve)) copy_line_sizes(model, curve);
  }
  return kelvra_size_points_from_faces(model);
}
