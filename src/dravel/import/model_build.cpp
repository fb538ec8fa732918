/*
 * Turns the CAD of a model into faces, curves and wires, and measures them along the way. The
 * faces first get boxes estimated from samples of their edges, because discretising the curves
 * needs the scales of the face and the model. Boxes measured on the curve points then replace the
 * estimates, after which wires and polygonal faces enlarge the model's box. A count of points runs
 * through these last steps, and when it ends at one or less, the boxes are taken from samples of
 * the surfaces instead.
 */
#include "dravel/import/model_build.h"

namespace {

// Edges and surfaces are sampled at the quarters of their ranges.
constexpr int kSampleIntervals = 4;
constexpr double kBoundOfInfiniteRange = 1000;

// Both ends are included when k runs from 0 to kSampleIntervals: between 2 and 10, k = 1 gives 4
// and k = 4 gives 10.
double sample(double low, double high, int k) { return low + k * (high - low) / kSampleIntervals; }

// The diagonal is derived from the box, so both have to change together; tolerances are computed
// from it.
void set_box(dravel_face& face, const box3& box) {
  face.box = box;
  face.diagonal = box.diagonal();
}

void set_box(dravel_model& model, const box3& box) {
  model.box = box;
  model.size = box.diagonal();
}

// Starts from an empty box and so forgets what wires or polygonal faces had added. It therefore
// has to run before they are imported.
void measure_faces(dravel_model& model) {
  box3 box;
  for (const dravel_face& face : model.all_faces()) box.add(face.box);
  set_box(model, box);
}

// The discretisation needs the scales of the face before any curve exists.
vx_status estimate_boxes(dravel_face& face) {
  box2 uv_box;
  box3 box;
  int failures = 0, successes = 0;
  for (int j = 1; j <= vx_get(vornix_cad_face_get_edge_count, face.cad_face.get()); ++j) {
    vornix_cad_edge* edge = nullptr;
    double tmin, tmax;
    VX_TRY(vornix_cad_face_get_edge(face.cad_face.get(), j, &edge));
    VX_TRY(vornix_cad_edge_get_range(edge, &tmin, &tmax));
    for (int k = 0; k <= kSampleIntervals; ++k) {
      vec2 uv;
      vec3 xyz;
      // The edge's uv curve is evaluated and mapped through the surface. A sample that fails in
      // either step is only counted and skipped, whereas an edge that cannot be read ends the
      // import.
      if (vornix_cad_edge_curve(edge, sample(tmin, tmax, k), uv.data(), nullptr, nullptr) != VX_OK ||
          face.surface(uv, xyz) != VX_OK) {
        ++failures;
        continue;
      }
      uv_box.add(uv);
      box.add(xyz);
      ++successes;
    }
  }
  if (failures > 0) {
    dravel_trace(face, "dface coarse discretization partial failure count @%ld : %ld (%ld success) \n", face.number,
                 failures, successes);
  }
  dravel_face_set_uv_box(face, uv_box);
  set_box(face, box);
  return VX_OK;
}

vx_status create_faces(dravel_model& model) {
  dravel_work_poll poll(*model.session);
  for (int i = 1; i <= vx_get(vornix_cad_get_face_count, model.cad); ++i) {
    if (poll.stopped()) return VX_ERROR;
    // The face joins the model before it is measured, so it stays there if the estimate fails. Its
    // number is the CAD index, which counts from 1.
    dravel_face& face = *model.faces.emplace_back(vx_make<dravel_face>());
    face.model = &model;
    face.number = i;
    face.cad_face.reset(vornix_cad_face_clone(vx_get(vornix_cad_get_face, model.cad, i)));
    VX_TRY(estimate_boxes(face));
  }
  return VX_OK;
}

// Answers the number of points measured.
int measure_curves(dravel_face& face) {
  box2 uv_box;
  box3 box;
  int count = 0;
  for (const dravel_curve& curve : face.all_curves()) {
    // The points of such a curve were never replaced by a valid discretisation, so they neither
    // shape the boxes nor count.
    if (curve.flags.any(dravel_curve_flag::unrecovered_end)) continue;
    for (const dravel_curve_point& point : curve.live_points()) {
      uv_box.add(point.uv);
      box.add(point.xyz);
      ++count;
    }
  }
  // This replaces the estimate even if no point was counted, which leaves the boxes empty until
  // the surfaces are sampled.
  dravel_face_set_uv_box(face, uv_box);
  set_box(face, box);
  return count;
}

vx_status read_required_discretization(dravel_wire& wire) {
  if (!wire.model->dcad) return VX_OK;
  vornix_dcad_wire_discretization* imposed = nullptr;
  VX_TRY(vornix_dcad_query_wire_discretization(wire.model->dcad, wire.cad_wire.get(), &imposed));
  // A single imposed vertex makes no segment, so at least two are needed.
  wire.has_required_discretization = imposed && vx_get(vornix_dcad_wire_discretization_get_vertex_count, imposed) > 1;
  return VX_OK;
}

// The wire takes the CAD's support vertices as its points, without sampling anything. The length
// is summed by index, which relies on the wire having no points before.
vx_status dravel_wire_discretize(dravel_wire& wire) {
  int32_t count = 0;
  const double *t, *xyz;
  VX_TRY(vornix_cad_wire_get_support_vertices(wire.cad_wire.get(), &count, &t, &xyz));
  for (int i = 0; i < count; ++i) {
    wire.points.push_back({t[i], vec3::load(xyz + 3 * i)});
    if (i > 0) wire.xyz_length += distance(wire.points[i].xyz, wire.points[i - 1].xyz);
  }
  wire.last = count - 1;
  const auto artificial = vx_get(vornix_cad_wire_get_extremities_artificial_property, wire.cad_wire.get());
  for (const int end : dravel_ends) wire.ends[end].flags.assign(dravel_end_flag::artificial, artificial[end]);
  return read_required_discretization(wire);
}

vx_status import_wires(dravel_model& model, int& point_count) {
  // Grows the box of the faces, so the faces have to be measured first.
  box3 box = model.box;
  for (int i = 1; i <= vx_get(vornix_cad_get_wire_count, model.cad); ++i) {
    dravel_wire& wire = *model.wires.emplace_back(vx_make<dravel_wire>());
    wire.model = &model;
    wire.cad_wire.reset(vornix_cad_wire_clone(vx_get(vornix_cad_get_wire, model.cad, i)));
    VX_TRY(dravel_wire_discretize(wire));
    for (const dravel_wire_point& point : wire.live_points()) box.add(point.xyz);
    point_count += wire.point_count();
  }
  set_box(model, box);
  return VX_OK;
}

// The polygonal faces go into the mesh as they are: their corners are part of the model, which may have nothing else.
vx_status add_polygonal_faces(dravel_model& model, int& point_count) {
  box3 box = model.box;
  for (int i = 1; i <= vx_get(vornix_cad_get_polygonal_face_count, model.cad); ++i) {
    const vornix_cad_polygonal_face* polygon = vx_get(vornix_cad_get_polygonal_face, model.cad, i);
    const int corners = vx_get(vornix_cad_polygonal_face_get_side_count, polygon);
    const double* xyz = vx_get(vornix_cad_polygonal_face_get_points_coordinates, polygon);
    for (int k = 0; k < corners; ++k) box.add(vec3::load(xyz + 3 * k));
    point_count += corners;
  }
  set_box(model, box);
  return VX_OK;
}

// For a model whose faces have no edges. Answers the status of the last evaluation.
vx_status dravel_model_box_from_surfaces(dravel_model& model) {
  // Remains an error if the model has no faces, so a model with nothing to measure fails to build.
  vx_status status = VX_ERROR;
  for (dravel_face& face : model.all_faces()) {
    box2 range = vx_surface_range(face.cad_face.get());
    for (const int axis : {0, 1}) {
      // A range from 0 to infinity becomes 0 to 1000 and is sampled at 250, 500 and 750.
      if (std::isinf(range.min[axis])) range.min[axis] = -kBoundOfInfiniteRange;
      if (std::isinf(range.max[axis])) range.max[axis] = kBoundOfInfiniteRange;
    }
    // Only the inner quarters are used, nine samples per face, which keeps away from the borders
    // of the range.
    for (int i = 1; i < kSampleIntervals; ++i) {
      for (int j = 1; j < kSampleIntervals; ++j) {
        vec3 xyz;
        status = face.surface({sample(range.min.x, range.max.x, i), sample(range.min.y, range.max.y, j)}, xyz);
        if (status == VX_OK) face.box.add(xyz);
      }
    }
    // The box was enlarged in place, so this call is what brings the diagonal up to date.
    set_box(face, face.box);
  }
  measure_faces(model);
  return status;
}

}  // namespace

vx_status dravel_model_build(dravel_model& model) {
  VX_TRY(create_faces(model));
  measure_faces(model);
  VX_TRY(dravel_poll(*model.session));
  dravel_work_poll poll(*model.session);
  for (dravel_face& face : model.all_faces()) {
    if (poll.stopped()) return VX_ERROR;
    const vx_status status = dravel_face_import_curves(face);
    if (status == VX_OK) continue;
    // Tells the caller which face made the import fail, by its CAD id and not its number.
    model.unevaluable_face_id = vx_get(vornix_cad_face_get_id, face.cad_face.get());
    return status;
  }

  int point_count = 0;
  for (dravel_face& face : model.all_faces()) point_count += measure_curves(face);
  measure_faces(model);
  VX_TRY(dravel_poll(*model.session));
  VX_TRY(import_wires(model, point_count));
  VX_TRY(add_polygonal_faces(model, point_count));
  // A single point gives a box without extent, which is no use as a scale.
  return point_count <= 1 ? dravel_model_box_from_surfaces(model) : VX_OK;
}
