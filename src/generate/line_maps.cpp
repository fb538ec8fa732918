// Sizes at the vertices of edges and wires.
//
// Before the faces of a later pass are meshed, a new line takes its sizes from the graded backmap. Otherwise they are
// evaluated afresh, so that each gradation starts from what the geometry and the host want.
#include "generate/stages.h"
#include "process/gradation/gradation.h"
#include "process/sizes.h"

namespace {

// Writes a size or metric into the model's vertex table for the vertices of remeshed and imposed
// lines. Lines left to the mesher go first: map_line either interpolates their sizes in the
// backmap or evaluates them from the faces and the curve, one use after another. Imposed lines
// follow and take their sizes from the spacing of their vertices. Edges come before wires and the
// points come last, because these steps write the same entries of model.vertices.sizes, and a
// later one can override what an earlier one left at a shared end.
kelvra_vertex_size& size_of(kelvra_cad_model& model, const kelvra_line_vertex& on_line) {
  return model.vertices.sizes[on_line.vertex];
}

int last_position(const kelvra_line_entity& entity) { return vx_count(entity.line) - 1; }

// ---- Interpolation ----

// The size at vertex k of the line, which lies between the samples s - 1 and s of its backmap.
vx_status interpolate_size(const kelvra_params& params, const kelvra_curve& curve, int k, int s,
                           kelvra_vertex_size& size) {
  const kelvra_vertex_size &previous = curve.backmap.sizes[s - 1], &next = curve.backmap.sizes[s];
  const double from = curve.backmap.lengths[s - 1], to = curve.backmap.lengths[s];
  const double at = curve.entity().line[k].length;
  // One curved neighbour is enough. The flag is only raised here, so a mark already on the vertex
  // stays.
  if ((previous.flags | next.flags).any(kelvra_size_flag::curved)) size.flags.set(kelvra_size_flag::curved);

  if (!params.anisotropic) {
    // Two samples at the same length leave no interval to divide by, and the earlier one is then
    // used. Otherwise, with samples at 2 and 5 of sizes 3 and 6, a vertex at 3 has the fraction
    // 1/3 and the size 4.
    const double fraction = to != from ? (at - from) / (to - from) : 0;
    size.iso() = static_cast<float>((1 - fraction) * previous.iso() + fraction * next.iso());
    return VX_OK;
  }
  return curve.edge ? kelvra_size_edge_vertex_metric(*curve.edge, k, previous, at - from, next, to - at, size.metric)
                    : kelvra_size_wire_vertex_metric(*curve.wire, k, previous, at - from, next, to - at, size.metric);
}

vx_status interpolate_line(kelvra_cad_model& model, const kelvra_curve& curve) {
  const kelvra_line_entity& entity = curve.entity();
  const kelvra_backmap& backmap = curve.backmap;
  size_of(model, entity.line.front()) = backmap.sizes.front();
  size_of(model, entity.line.back()) = backmap.sizes.back();
  // Vertices and samples are both expected in ascending length, so s only moves forward. With
  // samples at 0, 2 and 5, a vertex at 3 moves s to 2, while one at exactly 2 stays with s = 1.
  // The bound on s keeps a vertex that lies past the last sample in the last interval.
  for (int k = 1, s = 1; k < last_position(entity); ++k) {
    while (s + 1 < backmap.count() && entity.line[k].length > backmap.lengths[s]) ++s;
    VX_TRY(interpolate_size(*model.params, curve, k, s, size_of(model, entity.line[k])));
  }
  return VX_OK;
}

// ---- Evaluation ----

// A vertex of an edge, as one of its uses sees it.
struct use_sample {
  const kelvra_edge& use;
  bool first;           // no other use has given the vertex a size yet
  bool representative;  // the curve's own size counts too
  double t;
  vec2 uv;
};

// Folds one use into the vertex's size, which ends as the minimum over the faces and the curve
// itself. The first use overwrites, so nothing left in the entry counts. With 4 from the first
// face, 2 from the curve and 3 from a second face, the size is min(4, 2) = 2, then min(2, 3) = 2.
vx_status merge_size(const use_sample& sample, kelvra_vertex_size& size) {
  kelvra_wanted_size wanted;
  VX_TRY(kelvra_size_face_iso_at(*sample.use.face, sample.uv, nullptr, wanted));
  if (sample.representative) {
    kelvra_wanted_size own;
    VX_TRY(kelvra_size_edge_iso_at(sample.use, sample.t, &sample.uv, own));
    wanted = {std::min(wanted.size, own.size), own.curved};
  }
  size.iso() = sample.first ? wanted.size : std::min(size.iso(), wanted.size);
  size.flags.assign(kelvra_size_flag::curved, wanted.curved);
  return VX_OK;
}

vx_status merge_metric(const use_sample& sample, kelvra_vertex_size& size) {
  const kelvra_params& params = *sample.use.face->model->params;
  kelvra_wanted_metric wanted;
  VX_TRY(kelvra_size_face_metric_at(*sample.use.face, sample.uv, nullptr, wanted));
  // A metric that the face imposes is taken as it is, without the curve's own.
  if (sample.representative && !wanted.imposed) {
    wanted.curved = false;  // as with sizes, the curve has the last word on its representative
    VX_TRY(kelvra_size_merge_edge_metric(sample.use, sample.t, sample.uv, wanted));
  }

  // The order of the arguments keeps the representative's metric on the left: it is passed first
  // when it comes in, and from then on it is part of size.metric, which is passed first for the
  // later uses.
  if (sample.first) {
    size.metric = wanted.metric;
  } else if (sample.representative) {
    size.metric = kelvra_size_combine(params, wanted.metric, size.metric);
  } else {
    size.metric = kelvra_size_combine(params, size.metric, wanted.metric);
  }
  if (wanted.curved) size.flags.set(kelvra_size_flag::curved);
  return VX_OK;
}

vx_status evaluate_edge(kelvra_cad_model& model, const kelvra_curve& curve) {
  const kelvra_edge& edge = *curve.edge;
  const auto merge = model.params->anisotropic ? merge_metric : merge_size;
  for (const kelvra_edge* use : curve.uses) {
    int cursor = 0;
    for (int k = 1; k < last_position(edge); ++k) {
      const kelvra_line_vertex& on_line = edge.line[k];
      use_sample sample{*use, use == curve.uses.front(), use == &edge, on_line.t, on_line.uv};
      // The line stores t and uv as the representative sees them. For another use, t must be
      // mapped first, because uv is evaluated from the mapped value.
      if (!sample.representative) {
        VX_TRY(kelvra_eval_map_edge_parameter(edge, *use, on_line.t, cursor, sample.t));
        VX_TRY(kelvra_eval_edge_uv(*use, sample.t, sample.uv));
      }
      VX_TRY(merge(sample, size_of(model, on_line)));
    }
  }
  return VX_OK;
}

vx_status evaluate_wire(kelvra_cad_model& model, const kelvra_wire& wire) {
  for (int k = 1; k < last_position(wire); ++k) {
    const kelvra_line_vertex& on_line = wire.line[k];
    kelvra_vertex_size& size = size_of(model, on_line);
    // Read before the call, so that a mark set earlier survives whatever the call does to the
    // flags.
    const bool was_curved = size.flags.any(kelvra_size_flag::curved);
    VX_TRY(kelvra_size_wire_at(wire, on_line.t, model.vertices.xyz[on_line.vertex], size));
    if (was_curved) size.flags.set(kelvra_size_flag::curved);
  }
  return VX_OK;
}

// In pass 1 with current faces nothing is written. In a later pass whose faces are not current,
// the sizes come from the backmap. The two remaining cases evaluate them afresh.
vx_status map_line(kelvra_cad_model& model, const kelvra_curve& curve) {
  const bool first_pass = model.process->pass == 1;
  const bool faces_current = model.flags.any(kelvra_model_flag::faces_current);
  if (first_pass && faces_current) return VX_OK;
  if (!first_pass && !faces_current) return interpolate_line(model, curve);

  const vx_vector<kelvra_vertex>& points = curve.edge ? model.ungraded_points : model.points;
  // The evaluation below skips both ends, so they are filled here. An edge starts from the
  // ungraded point sizes, a wire from those in model.points.
  for (const int end : curve.entity().end_vertices) model.vertices.sizes[end] = points[end].size;
  return curve.edge ? evaluate_edge(model, curve) : evaluate_wire(model, *curve.wire);
}

// ---- Imposed discretisations: the sizes follow the spacing of the vertices ----

// The size that segment k, from 0, stands for.
float spacing(const kelvra_params& params, const kelvra_line_entity& entity, int k) {
  return static_cast<float>(params.clamp(entity.line[k + 1].length - entity.line[k].length));
}

// The gradation has chosen a size for this free vertex.
bool keeps_graded_size(const kelvra_cad_model& model, int vertex) {
  const kelvra_metric& metric = model.vertices.sizes[vertex].metric;
  return model.free_vertices.contains(vertex) && (model.params->anisotropic ? metric.h[0] : metric.iso()) > 0;
}

vx_status impose_size(const kelvra_edge& edge, int k, float h) {
  kelvra_cad_model& model = *edge.face->model;
  const kelvra_line_vertex& on_line = edge.line[k];
  const bool is_end = k == 0 || k == last_position(edge);
  model.vertices.imposed[on_line.vertex] = 1;
  // The vertex is marked as imposed above even if its graded size stays. On a line of three
  // vertices, the single inner one is treated like an end here.
  if ((is_end || edge.line.size() == 3) && keeps_graded_size(model, on_line.vertex)) return VX_OK;

  // At an end, the first imposed edge overrides the point's size and the others can only raise it.
  kelvra_vertex_size& size = size_of(model, on_line);
  // Must be read before the next line sets the flag, or no edge would ever replace the point's
  // size. If three imposed edges bring 2, 5 and 3 to an end, its size becomes 2, then 5, and stays
  // 5. An inner vertex never replaces, so its size can only rise.
  const bool replaces = is_end && size.flags.none(kelvra_size_flag::imposed);
  if (is_end) size.flags.set(kelvra_size_flag::imposed);
  if (model.process->meshflow) h = static_cast<float>(model.params->max_size);
  const auto update = [&](float& current) { current = replaces ? h : std::max(current, h); };
  if (!model.params->anisotropic) {
    update(size.iso());
    return VX_OK;
  }
  std::ranges::for_each(size.metric.h, update);
  size.metric.priority = kelvra_priority_geometric;
  return kelvra_metric_edge_axes(edge, on_line.t, size.metric);
}

vx_status kelvra_line_map_dcad_edge(const kelvra_params& params, const kelvra_edge& edge) {
  // Where an end of the curve is not among the host's vertices, the segment that reaches it says nothing about sizes.
  std::array<bool, 2> free_ends{};
  VX_TRY(kelvra_gradation_query_free_ends(edge, free_ends));
  const auto [free_start, free_end] = free_ends;
  const int segments = last_position(edge);
  // If the free ends take up all the segments, each end falls back on the segment that touches it.
  // With 4 segments and two free ends, the start reads segment 1 and the end segment 2; with only
  // 2 segments, they read 0 and 1.
  const bool has_imposed_segment = segments > free_start + free_end;

  VX_TRY(impose_size(edge, 0, spacing(params, edge, has_imposed_segment ? free_start : 0)));
  for (int k = 1; k < segments; ++k) {
    VX_TRY(impose_size(edge, k, std::max(spacing(params, edge, k - 1), spacing(params, edge, k))));
  }
  return impose_size(edge, segments, spacing(params, edge, segments - 1 - (has_imposed_segment ? free_end : 0)));
}

void kelvra_line_map_dcad_wire(kelvra_cad_model& model, const kelvra_wire& wire) {
  const kelvra_params& params = *model.params;
  const int segments = last_position(wire);
  for (int k = 0; k <= segments; ++k) {
    // Takes the larger of the two segments that meet at the vertex; the indices are held inside
    // the line, so an end reads its one segment twice. Spacings of 1, 3 and 2 give the sizes 1, 3,
    // 3 and 2. Unlike on an edge, the former size is overwritten.
    const float h =
        std::max(spacing(params, wire, std::max(k - 1, 0)), spacing(params, wire, std::min(k, segments - 1)));
    kelvra_vertex_size& size = size_of(model, wire.line[k]);
    if (params.anisotropic) {
      size.metric = kelvra_metric::isotropic(h);
    } else {
      size.iso() = h;
    }
    model.vertices.imposed[wire.line[k].vertex] = 1;
  }
}

// ---- The whole model ----

bool is_imposed(const kelvra_edge& edge) {
  return edge.flags.any(kelvra_edge_flag::dcad, kelvra_edge_flag::point_count);
}
bool is_imposed(const kelvra_wire& wire) {
  return wire.flags.any(kelvra_wire_flag::dcad, kelvra_wire_flag::point_count);
}

// Two sweeps are needed: map_line assigns sizes at the ends of its line, which would wipe what an
// imposed edge had put at a shared end. Imposed edges are mapped whether or not they are marked
// for remeshing.
vx_status kelvra_line_map_edges(kelvra_cad_model& model) {
  for (const kelvra_curve& curve : model.edge_curves()) {
    if (!is_imposed(*curve.edge) && curve.edge->flags.any(kelvra_edge_flag::remesh)) VX_TRY(map_line(model, curve));
  }
  for (const kelvra_curve& curve : model.edge_curves()) {
    if (is_imposed(*curve.edge)) VX_TRY(kelvra_line_map_dcad_edge(*model.params, *curve.edge));
  }
  return VX_OK;
}

vx_status kelvra_line_map_wires(kelvra_cad_model& model) {
  for (const kelvra_wire& wire : model.wires) {
    if (!is_imposed(wire) && wire.flags.any(kelvra_wire_flag::remesh)) VX_TRY(map_line(model, model.curve_of(wire)));
  }
  for (const kelvra_wire& wire : model.wires) {
    if (is_imposed(wire)) kelvra_line_map_dcad_wire(model, wire);
  }
  return VX_OK;
}

// Has to run after the lines, which may have left ungraded, interpolated or imposed sizes at their
// ends. The points of faces and the corners of polygonal faces take back the size held in
// model.points; a vertex shared by several faces is just written again with the same value.
void map_points(kelvra_cad_model& model) {
  const auto restore = [&](int vertex) { model.vertices.sizes[vertex] = model.points[vertex].size; };
  for (const kelvra_face& face : model.faces) {
    for (const kelvra_point& point : face.points) restore(point.vertex);
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) {
    for (int k = 0; k < polygon.side_count; ++k) restore(polygon.vertices[k]);
  }
}

}  // namespace

vx_status kelvra_patch_compute_line_maps(kelvra_cad_model& model) {
  VX_TRY(kelvra_line_map_edges(model));
  VX_TRY(kelvra_line_map_wires(model));
  map_points(model);
  return VX_OK;
}
