// Closed edges, closed surfaces, and the memory of where seams were placed.
#include "dravel/domain/periods.h"

namespace {

constexpr int kSamplesPerAxis = 4;

bool has_edge_curves(const dravel_face& face) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (!curve.is_internal_point()) return true;
  }
  return false;
}

// The surface's range, with one period where that is missing. Nothing when it has no finite area.
std::optional<box2> whole_surface(const dravel_face& face) {
  box2 range = vx_surface_range(face.cad_face.get());
  // Reads `range` by reference, so the second call below judges the replacement. A period of 0 or
  // an infinite one still yields nothing.
  const auto is_usable = [&](int axis) { return range.extent()[axis] != 0 && std::isfinite(range.extent()[axis]); };
  const auto [periodic, period] = face.periodicity();
  for (const int axis : {0, 1}) {
    if (!is_usable(axis) && periodic[axis]) range.min[axis] = 0, range.max[axis] = period[axis];
    if (!is_usable(axis)) return std::nullopt;
  }
  return range;
}

void record_seam_end(const dravel_curve& seam, int end) {
  dravel_model& model = dravel_model_of(seam);
  const vec3 point = seam.at_end(end).xyz;
  for (const int slot : dravel_face_point_at(seam, end).curves) {
    const dravel_curve* met = model.live_curve_of(slot);
    // Only curves from an input edge are recorded, because the edge's id is how another face finds
    // the point again. Other seams at this point are passed over.
    if (!met || met->flags.any(dravel_curve_flag::seam)) continue;
    const int edge = model.edge_input_ids.get(met->key);
    if (edge == 0) continue;
    model.seam_points.points.push_back(point);
    dravel_trace(model, "Seam c3d !! : (%lf, %lf, %lf) -> %ld\n", point.x, point.y, point.z, edge);
    // The count just after the push is the number of the new point, counted from 1, as
    // add_earlier_seams expects.
    model.seam_points.by_edge.insert(edge, vx_count(model.seam_points.points));
  }
}

}  // namespace

void dravel_face_merge_closed_edge_ends(dravel_face& face) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.flags.none(dravel_curve_flag::closed_in_uv)) continue;
    dravel_face_points_merge(face, curve.ends[0].face_point, curve.ends[1].face_point);
  }
}

vx_status dravel_face_size_from_surface(dravel_face& face) {
  // Internal points do not count as a boundary: a face that has nothing else is still measured
  // here.
  if (has_edge_curves(face)) return VX_OK;
  const std::optional<box2> range = whole_surface(face);
  // Without a finite range the face keeps the sizes it had, and this is not an error.
  if (!range) return VX_OK;
  face.uv_diagonal = range->diagonal();

  // Samples start at the low border and stop one step short of the high one: an extent of 8 is
  // sampled at 0, 2, 4 and 6. On a closed axis the high border would only repeat the low one.
  const vec2 step = range->extent() / kSamplesPerAxis;
  box3 box;
  vx_status status = VX_OK;
  for (int i = 0; i < kSamplesPerAxis; ++i) {
    for (int j = 0; j < kSamplesPerAxis; ++j) {
      vec3 sample;
      status = face.surface(range->min + vec2{i * step.x, j * step.y}, sample);
      // A sample that fails is left out of the box. If none succeeds the box stays empty, and the
      // diagonal is not touched.
      if (status == VX_OK) box.add(sample);
    }
  }
  if (!box.empty()) face.diagonal = box.diagonal();
  return status;
}

// Has to run once the seams are flagged, and before the next face that shares their edges chooses
// its origin.
void dravel_face_collect_seam_points(const dravel_face& face) {
  if (dravel_options_of(face).has(dravel_process_option::discard_input_topology)) return;
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.flags.none(dravel_curve_flag::seam)) continue;
    for (const int end : dravel_ends) record_seam_end(curve, end);
  }
}
