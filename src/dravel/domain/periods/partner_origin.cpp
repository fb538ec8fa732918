// Faces that the host declared periodic with each other must be cut at corresponding places.
#include "dravel/domain/periods.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// Of the face's diagonal.
constexpr double kMaxImageOffset = 0.01;

// The other use that the face makes of the curve's input edge, if any.
const dravel_curve* other_use(const dravel_curve& curve) {
  const vx_int_map& input_ids = dravel_model_of(curve).edge_input_ids;
  const int id = input_ids.get(curve.key);
  if (id == 0) return nullptr;
  for (const dravel_curve& other : curve.face->live_curves()) {
    if (other.key != curve.key && input_ids.get(other.key) == id) return &other;
  }
  return nullptr;
}

// Global point id -> how many ends of seams are there.
vx_int_map count_seam_ends(const dravel_face& face) {
  vx_int_map counts;
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.is_internal_point()) continue;
    const dravel_curve* seam = curve.flags.any(dravel_curve_flag::seam) ? &curve : other_use(curve);
    if (!seam) continue;
    for (const int end : dravel_ends) ++counts[dravel_global_point_at(*seam, end).id];
  }
  return counts;
}

double length_of_curves_at(const dravel_model& model, int point_id) {
  double length = 0;
  for (const int slot : model.global_points[point_id].curves) {
    if (const dravel_curve* curve = model.live_curve_in_space_of(slot)) length += curve->xyz_length;
  }
  return length;
}

std::optional<vec3> position_of(const dravel_model& model, int point_id) {
  for (const int slot : model.global_points[point_id].curves) {
    const dravel_curve* curve = model.live_curve_in_space_of(slot);
    if (!curve) continue;
    for (const int end : dravel_ends) {
      if (dravel_global_point_at(*curve, end).id == point_id) return curve->at_end(end).xyz;
    }
  }
  return std::nullopt;
}

// The point where most of the face's seams end; among equals, that with the longest curves.
std::optional<vec3> dravel_face_seam_reference_point(const dravel_face& face) {
  int best_point = 0;
  std::pair<int, double> best_rank{0, 0};
  for (const auto [point, count] : count_seam_ends(face)) {
    const std::pair<int, double> rank{count, length_of_curves_at(*face.model, point)};
    if (rank > best_rank) best_rank = rank, best_point = point;
  }
  return best_point != 0 ? position_of(*face.model, best_point) : std::nullopt;
}

// Projects the image of the partner's seam onto the face. `image` is left a miss when there is none.
vx_status project_seam_of(const dravel_face& partner, const dravel_face& face, vx_projection& image) {
  const dravel_transformation_ref* transformation =
      face.model->periodicity->face_transformation(partner.number, face.number);
  if (!transformation) return VX_OK;
  const std::optional<vec3> seam = dravel_face_seam_reference_point(partner);
  if (!seam) return VX_OK;
  vec3 target;
  VX_TRY(transformation->apply(*seam, target));
  return dravel_face_project_xyz_to_uv(face, target, image);
}

}  // namespace

vx_status dravel_face_period_origin_from_partners(const dravel_face& face, std::optional<vec2>& origin) {
  origin.reset();
  if (!dravel_face_has_input_periodicity(face)) return VX_OK;
  const dravel_model& model = *face.model;
  const dravel_periodicity& periodicity = *model.periodicity;

  // A face that only a rejected declaration names has no class, and so no partner.
  vx_projection nearest;
  for (const int number : periodicity.face_class_members.row(periodicity.face_class_of.get(face.number))) {
    if (number >= face.number || !dravel_face_has_input_periodicity(model.face(number))) continue;
    vx_projection image;
    VX_TRY(project_seam_of(model.face(number), face, image));
    if (image.distance2 < nearest.distance2) nearest = image;
  }
  const double tolerance = std::min(kMaxImageOffset * face.diagonal, dravel_options_of(face).periodic_tolerance);
  if (nearest.distance2 <= vx_square(tolerance)) origin = nearest.uv;
  return VX_OK;
}
