// Edges: callback curves, polylines, segments, copies and affine images.
#include "core/cad/entities.h"
#include "util/checked_point.h"

namespace {

using edge_ref = core_ref<vornix_cad_edge>;

// Edges made from data pass their own address as the user data of their curve. It is a plain
// pointer, since a counted reference from an edge to itself would keep it alive for good; it also
// means that such an edge must not change its address.
const vornix_cad_edge& edge_of(void* data) { return *static_cast<const vornix_cad_edge*>(data); }

vx_status evaluate_polyline(double t, double* uv, double* first, double* second, void* data) {
  const core_polyline& line = edge_of(data).support;
  line.evaluate(line.uv(), t, uv, first, second);
  return VX_OK;
}

// Reads the same support and the same t as evaluate_polyline, so the uv and xyz curves of a
// polyline edge stay in step.
vx_status evaluate_polyline3d(double t, double xyz[3], void* data) {
  const core_polyline& line = edge_of(data).support;
  line.evaluate(line.xyz(), t, xyz, nullptr, nullptr);
  return VX_OK;
}

// Here t is the length travelled in uv from the first end. From (0,0) to (3,4) the range ends at 5
// and the direction is (0.6, 0.8), so t = 2.5 gives (1.5, 2).
vx_status evaluate_segment(double t, double* uv, double* first, double* second, void* data) {
  const auto [start, end] = *edge_of(data).segment;
  const vec2 direction = normalized(end - start);
  // At the end of the range the stored end is returned as it is, because start + t * direction may
  // miss it by rounding. The exact comparison works because vornix_cad_edge_new_segment computes
  // tmax with the same distance of the same points.
  core_put(uv, t == distance(start, end) ? end : start + t * direction);
  core_put(first, direction);
  core_put(second, vec2());
  return VX_OK;
}

// The source writes into the caller's buffers and the results are then mapped in place. If the
// source is affine too, the call recurses through its map first.
vx_status evaluate_affine(double t, double* uv, double* first, double* second, void* data) {
  const vornix_cad_edge& edge = edge_of(data);
  VX_TRY(edge.source->curve(t, uv, first, second));
  if (uv) edge.affine->apply(vec2::load(uv)).store(uv);
  // Derivatives are stretched but not shifted, since a constant shift vanishes when
  // differentiating.
  if (first) edge.affine->stretch(vec2::load(first)).store(first);
  if (second) edge.affine->stretch(vec2::load(second)).store(second);
  return VX_OK;
}

// Makes an edge, has `define` give it its geometry, and attaches it when there is a face.
template <class Define>
vornix_cad_edge* new_edge(vornix_cad_face* face, int id, Define&& define) {
  return core_construct([&] {
    auto edge = edge_ref::make();
    edge->identify(id);
    define(*edge);
    if (face) vx_tolerate(vornix_cad_edge_attach(edge.get(), face));
    return edge.release();
  });
}

// Copies just the core_edge_attributes part and holds the source. The reference matters beyond the
// bookkeeping: a copied callback may have the address of the source as its user data, which must
// then outlive the new edge.
edge_ref derive(const vornix_cad_edge& source) {
  auto edge = edge_ref::make();
  static_cast<core_edge_attributes&>(*edge) = source;
  edge->source = edge_ref(&source);
  return edge;
}

// The index of reference uses that the coorientation is derived from is built once and kept in the
// CAD. It depends on which edges the faces have, on their ids and on their coorientations, so a
// change to any of these has to come through here.
void note_topology_change(const vornix_cad_edge& edge) {
  if (edge.face && edge.face->cad) edge.face->cad->forget_reference_uses();
}

// The edge that a point of a polyline was taken from, with t turned into that edge's parameter.
const vornix_cad_edge* step_to_origin(const vornix_cad_edge& edge, double& t) {
  const auto [i, fraction] = edge.support.locate(t);
  const vornix_cad_edge::origin& before = edge.origins[i];
  const vornix_cad_edge::origin& after = edge.origins[i + 1];
  const vornix_cad_edge::origin& nearer = fraction <= 0.5 ? before : after;
  // Between two points of the same edge the parameter is interpolated: from 2 and 4 at fraction
  // 0.25 it is 2.5. Points of different edges have unrelated parameters, so the nearer point's own
  // t is taken, the earlier one at exactly 0.5.
  t = before.edge.get() == after.edge.get() ? std::lerp(before.t, after.t, fraction) : nearer.t;
  // May be null, when the point was given without a source edge; the loop in
  // vornix_cad_edge_get_original_geometry stops on it.
  return nearer.edge.get();
}

bool all_finite(const double* values, size_t count) {
  return std::all_of(values, values + count, [](double value) { return std::isfinite(value); });
}

// Every length and every search along the edge reads these points: one that is not finite would poison them all.
bool is_support(int count, const double* t, const double* uv, const double* xyz) {
  if (count < 2 || !t || !uv || !xyz) return false;
  // Widened before multiplying, so that 3 * n cannot overflow an int.
  const size_t n = count;
  // `t` is known to be finite before it is tested for order, as NaN compares false with everything
  // and would slip through. Equal neighbours pass: 0, 1, 1, 2 is accepted, 0, 2, 1 is not.
  return all_finite(t, n) && all_finite(uv, 2 * n) && all_finite(xyz, 3 * n) && std::is_sorted(t, t + n);
}

}  // namespace

// Expects sample.t and fills in the rest. The uv come from the curve in any case; the xyz come
// from the 3D curve if there is one, and otherwise from the surface of the face at those uv. An
// edge with neither a 3D curve nor a face fails, with its uv already written.
vx_status core_edge_sample(const vornix_cad_edge& edge, core_sample& sample) {
  VX_TRY(edge.curve(sample.t, sample.uv.data(), nullptr, nullptr));
  if (edge.curve3d) return edge.curve3d(sample.t, sample.xyz.data());
  if (!edge.face) return VX_ERROR;

  const auto evaluate = [&](vec2 uv) {
    return edge.face->surface(uv.data(), sample.xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  // A curve along a side of the range strays beyond it by rounding, where a surface may refuse to answer.
  return evaluate(sample.uv) == VX_OK ? VX_OK : evaluate(edge.face->range.clamp(sample.uv));
}

vornix_cad_edge* vornix_cad_edge_new(vornix_cad_face* face, int32_t id, double tmin, double tmax, vornix_curve_fn curve,
                                     void* user_data) {
  if (!curve || !core_is_range(tmin, tmax)) return nullptr;
  return new_edge(face, id, [&](vornix_cad_edge& edge) {
    edge.tmin = tmin;
    edge.tmax = tmax;
    edge.curve = {curve, user_data};
  });
}

vornix_cad_edge* vornix_cad_edge_new_newton1(vornix_cad_face* face, int32_t id, int32_t count, const double* uv,
                                             const double* xyz) {
  return vornix_cad_edge_new_newton1_with_ea(face, id, count, uv, xyz, nullptr, nullptr);
}

vornix_cad_edge* vornix_cad_edge_new_newton1_with_ea(vornix_cad_face* face, int32_t id, int32_t count, const double* uv,
                                                     const double* xyz, vornix_cad_edge* const* sources,
                                                     const double* source_parameters) {
  // Two points are the least that make an interval, which step_to_origin relies on when it reads
  // origins[i + 1]. Sources are optional, but they are of no use without their parameters.
  if (count < 2 || !uv || !xyz || (sources && !source_parameters)) return nullptr;
  return new_edge(face, id, [&](vornix_cad_edge& edge) {
    // No parameters are passed, so the polyline provides its own; tmax has to be read from it
    // afterwards.
    edge.support = core_polyline::load(count, nullptr, uv, xyz);
    // An edge made of the points of a polyline edge, as a repair makes of one that it left as it was, shares them.
    if (sources && sources[0] && sources[0]->is_polyline) edge.support.share_if_same(sources[0]->support);
    edge.tmax = edge.support.t().back();
    edge.is_polyline = true;
    edge.curve = {evaluate_polyline, &edge};
    edge.curve3d = {evaluate_polyline3d, &edge};
    // Either empty or one origin per point, never in between, because step_to_origin indexes it
    // with positions in the support.
    edge.origins.resize(sources ? count : 0);
    // Each origin holds its edge, so the sources may be deleted by the caller while this edge
    // still leads back to them.
    for (size_t i = 0; i < edge.origins.size(); ++i) edge.origins[i] = {edge_ref(sources[i]), source_parameters[i]};
  });
}

vornix_cad_edge* vornix_cad_edge_new_segment(vornix_cad_face* face, int32_t id, const double first_uv[2],
                                             const double last_uv[2]) {
  if (!first_uv || !last_uv) return nullptr;
  return new_edge(face, id, [&](vornix_cad_edge& edge) {
    edge.segment = core_make_part<std::array<vec2, 2>>(std::array{vec2::load(first_uv), vec2::load(last_uv)});
    // Makes the range the length of the segment in uv, which is the parameter that
    // evaluate_segment expects.
    edge.tmax = distance(vec2::load(first_uv), vec2::load(last_uv));
    edge.curve = {evaluate_segment, &edge};
  });
}

// The copy is not added to the edges of a face; that takes a call of vornix_cad_edge_attach.
vornix_cad_edge* vornix_cad_edge_new_copy(const vornix_cad_edge* source) {
  return source ? core_construct([&] { return derive(*source).release(); }) : nullptr;
}

vornix_cad_edge* vornix_cad_edge_new_afftrans(vornix_cad_face* face, const vornix_cad_edge* source, int32_t id,
                                              const double scale[2], const double shift[2]) {
  const auto map = core_affine_map::load(scale, shift);
  if (!source || !map) return nullptr;
  return core_construct([&] {
    edge_ref edge = derive(*source);
    edge->id = id;
    // Refers to the face without joining it: unlike new_edge, this function does not put the edge
    // into face->edges.
    edge->face = core_ref(face);
    edge->affine = core_make_part<core_affine_map>(*map);
    edge->curve = {evaluate_affine, edge.get()};
    // The support was copied from the source by derive, so its uv must go through the same map as
    // the curve, or the two would disagree.
    edge->support = edge->support.with_uv_mapped(*map);
    return edge.release();
  });
}

// Returns the same edge with one more reference, not a second edge: a change through either
// pointer is seen through both, and each reference needs its own vornix_cad_edge_delete.
vornix_cad_edge* vornix_cad_edge_clone(vornix_cad_edge* edge) { return edge_ref(edge).release(); }

// On success the caller's reference passes to the face, since adopt takes it over without adding
// one. The caller must then not delete the edge unless it has cloned it. An attached edge is
// refused, as the same reference would otherwise be adopted twice.
vornix_status vornix_cad_edge_attach(vornix_cad_edge* edge, vornix_cad_face* face) {
  if (!edge || !face || edge->attached) return VX_ERROR;
  return vx_guard([&] {
    // The slot comes first: after a failure the reference is still the caller's.
    edge_ref& slot = face->edges.emplace_back();
    slot = edge_ref::adopt(edge);
    edge->face = core_ref(face);
    edge->attached = true;
    // Comes after the face is set, because the CAD to notify is found through it.
    note_topology_change(*edge);
  });
}

// The adopted reference is dropped with the temporary at the end of the statement; the edge lives
// on while others hold it.
void vornix_cad_edge_delete(vornix_cad_edge* edge) { edge_ref::adopt(edge); }

vornix_status vornix_cad_edge_get_face(const vornix_cad_edge* edge, vornix_cad_face** face) {
  return core_get(
      edge, [](auto& e) { return e.face.get(); }, face);
}

vornix_status vornix_cad_edge_set_id(vornix_cad_edge* edge, int32_t id) {
  // The index is keyed by id, so the old entry would go on standing for this edge. The next
  // derivation of a coorientation builds it anew.
  if (edge) note_topology_change(*edge);
  return core_set(edge, &vornix_cad_edge::id, id);
}

vornix_status vornix_cad_edge_set_orientation(vornix_cad_edge* edge, int32_t orientation) {
  // No note of a topology change is needed here, since the index of reference uses does not look
  // at orientations.
  return core_is_orientation_or_unknown(orientation) ? core_set(edge, &vornix_cad_edge::orientation, orientation)
                                                     : VX_ERROR;
}

vornix_status vornix_cad_edge_set_coorientation(vornix_cad_edge* edge, int32_t coorientation) {
  if (!edge || !core_is_orientation_or_unknown(coorientation)) return VX_ERROR;
  // Setting or clearing a coorientation can change which use of an id is its reference, as a use
  // that has one is preferred.
  note_topology_change(*edge);
  edge->coorientation = coorientation;
  return VX_OK;
}

vornix_status vornix_cad_edge_curve(const vornix_cad_edge* edge, double t, double* uv, double* first_derivative,
                                    double* second_derivative) {
  return edge ? vx_checked_point<vec2>(edge->curve(t, uv, first_derivative, second_derivative), uv) : VX_ERROR;
}

vornix_status vornix_cad_edge_set_range(vornix_cad_edge* edge, double tmin, double tmax) {
  if (!edge || !core_is_range(tmin, tmax)) return VX_ERROR;
  edge->tmin = tmin;
  edge->tmax = tmax;
  return VX_OK;
}

vornix_status vornix_cad_edge_set_curve3d(vornix_cad_edge* edge, vornix_curve3d_fn curve, void* user_data) {
  return core_set(edge, &vornix_cad_edge::curve3d, core_callback<vornix_curve3d_fn>{curve, user_data});
}

vornix_status vornix_cad_edge_get_curve3d(const vornix_cad_edge* edge, vornix_curve3d_fn* curve, void** user_data) {
  return core_get_callback(edge, &vornix_cad_edge::curve3d, curve, user_data);
}

vornix_status vornix_cad_edge_has_curve3d(const vornix_cad_edge* edge, int32_t* flag) {
  return core_get(
      edge, [](auto& e) { return bool(e.curve3d); }, flag);
}

vornix_status vornix_cad_edge_curve3d(const vornix_cad_edge* edge, double t, double xyz[3]) {
  // Gives the callback somewhere to write when the caller wants no point, so that it is never
  // handed null.
  vec3 declined;
  return edge && edge->curve3d ? vx_checked_point<vec3>(edge->curve3d(t, xyz ? xyz : declined.data()), xyz) : VX_ERROR;
}

vornix_status vornix_cad_edge_set_support_vertices(vornix_cad_edge* edge, int32_t count, const double* t,
                                                   const double* uv, const double* xyz) {
  // A count of 0 removes the support and needs no arrays. A polyline edge is refused because its
  // support is its geometry: both of its evaluators read it, and its origins match it point by
  // point.
  if (!edge || edge->is_polyline || (count != 0 && !is_support(count, t, uv, xyz))) return VX_ERROR;
  return vx_guard([&] { edge->support = core_polyline::load(count, t, uv, xyz); });
}

vornix_status vornix_cad_edge_get_support_vertices(const vornix_cad_edge* edge, int32_t* count, const double** t,
                                                   const double** uv, const double** xyz) {
  if (!edge) return VX_ERROR;
  core_put(count, edge->support.size());
  // The arrays handed out belong to the edge, so they must not be used after it is deleted or
  // given other support vertices.
  core_put(t, edge->support.size() == 0 ? nullptr : edge->support.t().data());
  core_put(uv, core_coordinates_of(edge->support.uv()));
  core_put(xyz, core_coordinates_of(edge->support.xyz()));
  return VX_OK;
}

vornix_status vornix_cad_edge_get_original_geometry(const vornix_cad_edge* edge, double t, vornix_cad_edge** original,
                                                    double* original_t, double* original_tmin, double* original_tmax) {
  if (!edge) return VX_ERROR;
  // A source has the same t, so that step leaves it alone; a polyline with origins converts it.
  // The source is tested first, so a derived edge goes to its source before any origins are looked
  // at. The walk ends at an edge with neither, or at null.
  while (edge && (edge->source || !edge->origins.empty()))
    edge = edge->source ? edge->source.get() : step_to_origin(*edge, t);
  core_put(original, const_cast<vornix_cad_edge*>(edge));
  core_put(original_t, t);
  // Without an original the range shrinks to t itself, so the outputs are defined even when the
  // edge is null.
  core_put(original_tmin, edge ? edge->tmin : t);
  core_put(original_tmax, edge ? edge->tmax : t);
  return VX_OK;
}

vornix_status vornix_cad_edge_set_discrete_definition(vornix_cad_edge* edge, int32_t count, const int32_t* vertices) {
  if (!edge || !core_is_array(vertices, count)) return VX_ERROR;
  // The ids are copied, so the caller's array is free after the call, and an earlier definition is
  // replaced as a whole.
  return vx_guard([&] { edge->discrete_vertices.assign(vertices, vertices + count); });
}

vornix_status vornix_cad_edge_get_discrete_definition(const vornix_cad_edge* edge, int32_t* count,
                                                      const int32_t** vertices) {
  // Guarded because the edge is dereferenced here, ahead of the call below that deals with the
  // count. The pointer leads into the edge's own list and lasts until the definition is set again.
  if (edge) core_put(vertices, core_data_or_null(edge->discrete_vertices));
  return core_get_count(edge, &vornix_cad_edge::discrete_vertices, count);
}

vornix_status vornix_cad_edge_has_discrete_definition(const vornix_cad_edge* edge, int32_t* flag) {
  return core_get(
      edge, [](auto& e) { return !e.discrete_vertices.empty(); }, flag);
}
