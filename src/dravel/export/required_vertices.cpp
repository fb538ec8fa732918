/*
 * Writes required vertices onto the discretizations of exported edges and wires. For an edge, the
 * abscissae inside the curve's span are selected first, then one forward walk along the polyline
 * turns each into a point with a uv length as its t. The first and last of these points decide
 * whether the edge's range moves to a vertex or the end is marked as a ghost, so the range and the
 * free-end properties are set after the vertices. A wire is copied vertex by vertex without any
 * selection. The edge path adds to the model's statistics, from which the report works out how
 * many vertices were lost.
 */
#include "dravel/export/required_vertices.h"

namespace {

constexpr int kClosePointsCode = 5108;
constexpr int kWarningVerbosity = 5, kDetailVerbosity = 20;
constexpr double kUvToleranceShare = 1e-8;

// Indices into the required abscissae, both included.
struct index_range {
  // The defaults describe an empty range: first 0 and last -1 give a count of 0.
  int first = 0, last = -1;

  int count() const { return last - first + 1; }
};

// Relies on the abscissae being in ascending order. Both bounds are inclusive: with abscissae 0,
// 2, 5, 9 and a span of 2 to 5, first stops at 1 and past at 3, which gives {1, 2}. A vertex
// exactly on a bound shared by two curves therefore belongs to both.
index_range indices_in_span(const dravel_curve& curve) {
  const vx_vector<double>& abscissae = curve.required->abscissae;
  const int count = vx_count(abscissae);
  int first = 0;
  while (first < count - 1 && abscissae[first] < curve.abscissa_min) ++first;
  // Starts at first, so when that abscissa already lies beyond the span the result is {first,
  // first - 1}, whose count is 0. An empty list ends as {0, -1} in the same way.
  int past = first;
  while (past < count && abscissae[past] <= curve.abscissa_max) ++past;
  return {first, past - 1};
}

// Finds the points at increasing abscissae. Their t is the uv length from the start: the exported edge's parameter.
class abscissa_locator {
 public:
  explicit abscissa_locator(const dravel_curve& curve)
      : curve_(curve), at_(curve.first), abscissa_(curve.abscissa_min) {}

  // The walk never goes back, so callers must pass abscissae that do not decrease. The position
  // stays on the segment that gave the answer, which lets several vertices fall on the same one.
  dravel_curve_point point_at(double abscissa) {
    for (; at_ < curve_.last; ++at_) {
      const dravel_curve_point &a = curve_.points[at_], &b = curve_.points[at_ + 1];
      const double length = distance(b.xyz, a.xyz), uv_length = distance(b.uv, a.uv);
      if (!(abscissa > abscissa_ + length)) {
        // A segment without length would divide by zero, so its start is taken. Otherwise, with 4
        // already walked, a length of 2 and an abscissa of 5, the fraction is 0.5; if the uv
        // length so far is 3 and the segment's is 1, t becomes 3.5.
        const double fraction = length > 0 ? std::clamp((abscissa - abscissa_) / length, 0.0, 1.0) : 0;
        return {uv_length_ + fraction * uv_length, lerp(a.uv, b.uv, fraction), lerp(a.xyz, b.xyz, fraction)};
      }
      abscissa_ += length;
      uv_length_ += uv_length;
    }
    // Reached when the abscissa exceeds the length of the whole polyline, or when the curve has a
    // single point: the answer is the last point, with the total uv length.
    return {uv_length_, curve_.at_end(1).uv, curve_.at_end(1).xyz};
  }

 private:
  const dravel_curve& curve_;
  int at_;
  double abscissa_, uv_length_ = 0;
};

// An end of an edge is a ghost when no required vertex stands for it.
struct edge_ends {
  // Starts as the edge's full range; an element changes only when a vertex stands for that end
  // without lying exactly on it.
  std::array<double, 2> range;
  std::array<bool, 2> ghost{};
};

// There are three outcomes. A vertex exactly at the end changes nothing, a vertex close to it
// pulls the range to its t, and a distant one makes the end a ghost and leaves the range alone.
void match_end(const dravel_curve& curve, int end, double abscissa, const dravel_curve_point& vertex, edge_ends& ends) {
  const double offset = std::abs(abscissa - (end == 0 ? curve.abscissa_min : curve.abscissa_max));
  if (offset == 0) return;
  const double tiny_length = dravel_options_of(curve).tiny_edge_length;
  // Both distances must be exceeded to make a ghost, so being close in uv or along the curve is
  // enough to stand for the end. With a uv diagonal of 2, close in uv means within 2e-8.
  ends.ghost[end] =
      distance(curve.at_end(end).uv, vertex.uv) > kUvToleranceShare * curve.face->uv_diagonal && offset > tiny_length;
  if (ends.ghost[end]) return;
  ends.range[end] = vertex.t;
  dravel_info(curve, kDetailVerbosity, "dedgc%ld @%ld : %e - %e\n", end, curve.face->number, offset, tiny_length);
}

void warn_of_close_points(const dravel_curve& curve, vec3 at, double gap) {
  if (dravel_options_of(curve).step_verbosity != 0) {
    dravel_report(dravel_session_of(curve), kClosePointsCode, {}, std::array{at.x, at.y, at.z},
                  "Warning : required discretization with close points around(%e, %e, %e)\n", at.x, at.y, at.z);
  }
  dravel_info(curve, kWarningVerbosity, "Warning : required discretization with close points @%ld (%e / %e)\n",
              curve.face->number, gap, curve.xyz_length);
}

vx_status write_vertices(const dravel_curve& curve, index_range indices, vornix_dcad_edge_discretization* imposed,
                         edge_ends& ends) {
  const auto& [abscissae, tags] = *curve.required;
  const double uv_length = ends.range[1];
  // The count is set before the coordinates and may be 0, in which case the loop does not run and
  // the ends keep the values the caller gave them.
  VX_TRY(vornix_dcad_edge_discretization_set_vertex_count(imposed, indices.count()));
  abscissa_locator locator(curve);
  double previous_t = 0;
  for (int k = indices.first; k <= indices.last; ++k) {
    dravel_curve_point vertex = locator.point_at(abscissae[k]);
    // Vertices that do not advance in uv only cause a warning; they are still written. The gap
    // reported is the difference of their abscissae, not of their t.
    if (k > indices.first && previous_t >= vertex.t) {
      warn_of_close_points(curve, vertex.xyz, abscissae[k] - abscissae[k - 1]);
    }
    // The t is a sum of segment lengths and can end slightly above the edge's upper bound through
    // rounding. The cap comes before the ends are matched, because the matched t may become a
    // bound of the range.
    previous_t = vertex.t = std::min(vertex.t, uv_length);
    // Not an either-or with the next line: a single vertex is both first and last, and has to be
    // tested against both ends.
    if (k == indices.first) match_end(curve, 0, abscissae[k], vertex, ends);
    if (k == indices.last) match_end(curve, 1, abscissae[k], vertex, ends);
    // The host numbers vertices from 1, so indices 3 to 5 are written as 1 to 3.
    const int number = k - indices.first + 1;
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, number, vertex.t, vertex.uv.data(),
                                                                  vertex.xyz.data()));
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_tag(imposed, number, tags[k]));
  }
  return VX_OK;
}

// The vertices written must be among those that the host imposed on the curve's edge.
vx_status dravel_export_check_required_vertices(const dravel_curve& curve, index_range written) {
  vornix_dcad_edge_discretization* input = curve.input_discretization;
  // The host's DCAD is queried only when the curve does not already hold its input discretization.
  if (!input) VX_TRY(vornix_dcad_query_edge_discretization(dravel_model_of(curve).dcad, curve.cad_edge.get(), &input));
  if (!input) return VX_ERROR;
  const int count = vx_get(vornix_dcad_edge_discretization_get_vertex_count, input);
  // The comparison is by number alone, and an input count of 0 accepts whatever was written.
  return count == 0 || count >= written.count() ? VX_OK : VX_ERROR;
}

}  // namespace

vx_status dravel_export_required_vertices(const dravel_curve& curve, vornix_cad_edge* edge, vornix_dcad* dcad) {
  dravel_model& model = dravel_model_of(curve);
  const int face = curve.face->number;
  if (curve.is_degenerated()) {
    dravel_info(model, kWarningVerbosity,
                "Warning : required discretization on a degenerated edge @%ld (%e - %e / %e ) \n", face,
                curve.uv_length, curve.xyz_length, model.size);
  }
  vornix_dcad_edge_discretization* imposed = nullptr;
  VX_TRY(vornix_dcad_get_edge_discretization(dcad, edge, &imposed));
  const std::array<double, 2> full_range = vx_get(vornix_cad_edge_get_range, edge);
  const index_range indices = indices_in_span(curve);
  // Without vertices no end is ever matched, so both start as ghosts and the range stays full.
  edge_ends ends{full_range, {indices.count() == 0, indices.count() == 0}};
  VX_TRY(write_vertices(curve, indices, imposed, ends));
  model.statistics.required_vertices_written += indices.count();
  model.statistics.ghost_vertices += ends.ghost[0] + ends.ghost[1];
  dravel_info(model, kDetailVerbosity, "ded @%ld - %ld : %ld (%ld -> %ld) (%ld||%ld)\n", face, curve.key,
              indices.count(), indices.first, indices.last, ends.ghost[0], ends.ghost[1]);

  VX_TRY(vornix_cad_edge_set_range(edge, ends.range[0], ends.range[1]));
  if (ends.range != full_range) {
    dravel_info(model, kDetailVerbosity, "dedprc @%ld - %ld : (%e,  %e) ->  (%e, %e)\n", face, curve.key, full_range[0],
                full_range[1], ends.range[0], ends.range[1]);
  }
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  if (ends.ghost[0]) vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_FREE_START);
  if (ends.ghost[1]) vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_FREE_END);
  // Runs last, so when it fails the edge has already been written and counted.
  return dravel_export_check_required_vertices(curve, indices);
}

// Reads from the DCAD of the wire's model and writes to the one passed in, keeping each vertex
// number. The model's statistics are not touched.
vx_status dravel_export_required_vertices(const dravel_wire& wire, const vornix_cad_wire* copy, vornix_dcad* dcad) {
  vornix_dcad_wire_discretization *input = nullptr, *imposed = nullptr;
  VX_TRY(vornix_dcad_get_wire_discretization(dcad, copy, &imposed));
  VX_TRY(vornix_dcad_query_wire_discretization(wire.model->dcad, wire.cad_wire.get(), &input));
  int32_t count = 0;
  VX_TRY(vornix_dcad_wire_discretization_get_vertex_count(input, &count));
  VX_TRY(vornix_dcad_wire_discretization_set_vertex_count(imposed, count));
  for (int k = 1; k <= count; ++k) {
    dravel_wire_point vertex;
    VX_TRY(vornix_dcad_wire_discretization_get_vertex_coordinates(input, k, &vertex.t, vertex.xyz.data()));
    VX_TRY(vornix_dcad_wire_discretization_set_vertex_coordinates(imposed, k, vertex.t, vertex.xyz.data()));
    const int tag = vx_get(vornix_dcad_wire_discretization_get_vertex_tag, input, k);
    VX_TRY(vornix_dcad_wire_discretization_set_vertex_tag(imposed, k, tag));
  }
  // The wire is copied whole, so an end that was free stays free.
  for (const int property :
       {VORNIX_DISCRETIZATION_IMPOSED, VORNIX_DISCRETIZATION_FREE_START, VORNIX_DISCRETIZATION_FREE_END}) {
    if (vx_get(vornix_dcad_wire_discretization_query_property, input, property)) {
      VX_TRY(vornix_dcad_wire_discretization_set_property(imposed, property));
    }
  }
  return VX_OK;
}

void dravel_report_required_vertices(const dravel_model& model) {
  const dravel_session& session = *model.session;
  const dravel_statistics& counts = model.statistics;
  const int accounted = counts.required_vertices_written + counts.duplicate_required_vertices;
  // With 10 vertices read, 7 written and 1 duplicate, 2 are lost. Ghosts stay out of this balance,
  // since no required vertex stands behind them.
  const int lost = counts.required_vertices_read - accounted;
  dravel_statistic(session, "dcad.inserted_ghost.count", counts.ghost_vertices);
  dravel_statistic(session, "dcad.input_required_vertices.count", counts.required_vertices_read);
  dravel_statistic(session, "dcad.duplicate_required_vertices.count", counts.duplicate_required_vertices);
  dravel_statistic(session, "dcad.output_required_vertices.count", counts.required_vertices_written);
  dravel_statistic(session, "dcad.lost_vertices.count", lost);
  if (counts.ghost_vertices != 0) {
    dravel_info(session, kWarningVerbosity,
                "Warning : %ld ghost extremities have been inserted in required edges discretization \n",
                counts.ghost_vertices);
  }
  if (lost != 0) {
    dravel_info(session, 0, "Warning : %ld points have been removed from required edges discretization (%ld %ld %ld)\n",
                lost, counts.required_vertices_read, accounted, counts.ghost_vertices);
  }
}
