/*
 * Lowers the sizes stored in model.points in separate passes, each of which can refine a point but
 * not coarsen it. A size of 0 means that a point has none yet: the take, merge and lower functions
 * then store the first size they get. The passes over curve lengths and callbacks go through cap
 * instead, which expects a size to be there, so they have to run after every point has received
 * one. Host failures travel up as a status and end the pass, with the points handled so far
 * already changed.
 */
#include "process/sizing/point_sizes.h"

#include "process/process.h"
#include "process/sizing/size_rules.h"

namespace {

// Lowers a point that has a size already to `size` in every direction, keeping its axes.
void cap(const kelvra_params& params, kelvra_vertex_size& point, double size) {
  if (params.anisotropic) {
    point.metric = kelvra_size_intersect(params, point.metric, kelvra_metric::isotropic(size));
  } else {
    // A point still at 0 would stay at 0 here, since the minimum keeps it.
    point.iso() = std::min(point.iso(), static_cast<float>(size));
  }
}

// A corner is as fine as its shorter side, but never finer than the minimal size: a sliver polygon whose corners
// are points of the model would otherwise hand its width to every curve that ends there.
void size_polygon_corners(kelvra_cad_model& model, const kelvra_polygonal_face& face) {
  // Adding side_count before the modulo lets k run from -1 to side_count: with four sides, -1
  // gives corner 3 and 4 gives corner 0.
  const auto corner = [&](int k) { return model.vertices.xyz[face.vertices[(k + face.side_count) % face.side_count]]; };
  for (int k = 0; k < face.side_count; ++k) {
    const double shorter_side = std::min(distance(corner(k), corner(k + 1)), distance(corner(k), corner(k - 1)));
    const double wanted = model.params->clamp(shorter_side);
    kelvra_metric size = kelvra_metric::isotropic(wanted);
    // In isotropic runs kelvra_point_size_take reads iso() and nothing else of the metric.
    if (!model.params->anisotropic) size.iso() = static_cast<float>(wanted);
    kelvra_point_size_take(*model.params, model.points[face.vertices[k]].size, size);
  }
}

constexpr const char* kFailedMapOnPoints = "Error : the size map on points fails at point %ld\n";

vx_status ask_point_size(const kelvra_process& process, int point_id, double& size) {
  const kelvra_params& params = process.params;
  const kelvra_size_callbacks& host = params.callbacks;
  vx_status status = VX_OK;
  // Starting from max_size makes an absent callback, or an answer that is not positive, no limit
  // at all.
  size = params.max_size;
  if (params.has_local_geometric_sizes()) {
    double unused = -1.0;
    size = std::min(size, kelvra_size_ask(status, host.point_geometry, point_id, &unused).value_or(size));
    VX_TRY(kelvra_size_say_failed_map(process, status, kFailedMapOnPoints, point_id));
  }
  // Anisotropic runs end here with max_size or the geometric answer: the physical callback and the
  // clamp below do not apply to them.
  if (params.anisotropic) return VX_OK;

  if (params.has_local_physical_sizes()) {
    size = std::min(size, kelvra_size_ask(status, host.point_size, point_id).value_or(size));
    VX_TRY(kelvra_size_say_failed_map(process, status, kFailedMapOnPoints, point_id));
  }
  size = params.clamp(size);
  return VX_OK;
}

}  // namespace

void kelvra_point_size_lower(kelvra_vertex_size& point, float size) {
  // Successive sizes 5, 3 and 4 on an unset point leave 5, then 3, then 3.
  point.iso() = point.iso() == 0.0f ? size : std::min(point.iso(), size);
}

bool kelvra_point_size_merge(const kelvra_params& params, kelvra_vertex_size& point, const kelvra_metric& metric) {
  const bool unset = point.metric.h[1] == 0.0f;
  // The new metric goes first, so at equal priority it is the preferred one.
  point.metric = unset ? metric : kelvra_size_combine(params, metric, point.metric);
  return unset;
}

void kelvra_point_size_take(const kelvra_params& params, kelvra_vertex_size& point, const kelvra_metric& size) {
  if (params.anisotropic) {
    kelvra_point_size_merge(params, point, size);
  } else {
    kelvra_point_size_lower(point, size.iso());
  }
}

vx_status kelvra_size_points_from_faces(kelvra_cad_model& model) {
  for (const kelvra_face& face : model.faces) {
    for (const kelvra_point& point : face.points) {
      kelvra_vertex_size wanted;
      VX_TRY(kelvra_size_face_at(face, point.uv, nullptr, wanted));
      // The metric alone is passed on; the flags set in `wanted` are dropped.
      kelvra_point_size_take(*model.params, model.points[point.vertex].size, wanted.metric);
    }
  }
  for (const kelvra_polygonal_face& face : model.polygonal_faces) size_polygon_corners(model, face);
  return VX_OK;
}

void kelvra_size_points_from_curve_length(kelvra_cad_model& model) {
  for (const kelvra_curve& curve : model.curves) {
    const kelvra_line_entity& line = curve.entity();
    // The minimal size bounds the fraction from below: length 10 at ratio 0.1 gives 1, but 2 if
    // min_size is 2.
    const double size = std::max(line.support.length() * model.process->size_computation_ratio, model.params->min_size);
    for (const int vertex : line.end_vertices) cap(*model.params, model.points[vertex].size, size);
  }
}

vx_status kelvra_size_points_from_callbacks(kelvra_cad_model& model) {
  for (kelvra_vertex& point : model.points) {
    double size = 0.0;
    VX_TRY(ask_point_size(*model.process, point.point_id, size));
    cap(*model.params, point.size, size);
  }
  return VX_OK;
}
