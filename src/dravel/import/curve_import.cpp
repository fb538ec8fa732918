/*
 * Builds the curves of a face, first one per CAD edge and then a single-point curve per CAD point.
 * An edge gets its polyline first, either copied from the host's support vertices or discretized,
 * then its properties, and last its required vertices, which are measured as lengths along that
 * polyline. That order matters: the required vertices need the points, and the last one is capped
 * by the curve's length. A failed edge or point ends the import of the face.
 */
#include "dravel/import/discretization.h"
#include "dravel/import/model_build.h"
#include "util/geometry.h"

namespace {

constexpr int kRequiredVertexNotRespected = 5109;

// False when the edge has none.
bool copy_support_vertices(dravel_curve& curve) {
  int32_t count = 0;
  const double *t, *uv, *xyz;
  // A failing status means that there are no support vertices here, not that the import fails; the
  // caller then discretizes the edge.
  if (vornix_cad_edge_get_support_vertices(curve.cad_edge.get(), &count, &t, &uv, &xyz) != VX_OK) return false;
  curve.points.reserve(count);
  // The arrays are flat, with two doubles per vertex in uv and three in xyz: vertex 2 starts at uv
  // + 4 and xyz + 6.
  for (int i = 0; i < count; ++i) curve.points.push_back({t[i], vec2::load(uv + 2 * i), vec3::load(xyz + 3 * i)});
  // The curve and its only piece must end at the same point. A count of 0 gives -1 and a false
  // result, so the points are then made by discretization.
  curve.last = curve.pieces[0].last = count - 1;
  dravel_curve_lengths(curve);
  return count > 0;
}

vx_status fill_points(dravel_curve& curve) {
  dravel_face& face = *curve.face;
  if (copy_support_vertices(curve)) {
    dravel_trace(face, "imp - disc4 @%ld : %ld\n", face.number, curve.index + 1);
    return VX_OK;
  }
  const bool curve3d_leads = vx_get(vornix_cad_edge_get_wdef, curve.cad_edge.get()) == VORNIX_WDEF_CURVE3D;
  dravel_trace(face, curve3d_leads ? "disc4 @%ld : %ld\n" : "disc34 @%ld : %ld\n", face.number, curve.index + 1);
  const auto [tmin, tmax] = vx_get(vornix_cad_edge_get_range, curve.cad_edge.get());
  bool recovered = true;
  VX_TRY(dravel_discretize_curve(curve, tmin, tmax, recovered));
  // An end that was not recovered need not fail the import: when the status is still good, the
  // face is only marked.
  if (!recovered) face.flags.set(dravel_face_flag::unrecovered_end);
  return VX_OK;
}

void read_properties(dravel_curve& curve) {
  const vornix_cad_edge* edge = curve.cad_edge.get();
  const auto has = [&](int property) { return vx_get(vornix_cad_edge_query_property, edge, property) != 0; };
  // The flag is the inverse of the host's property: an edge not declared internal counts as
  // boundary.
  curve.flags.assign(dravel_curve_flag::boundary, !has(VORNIX_EDGE_INTERNAL));
  curve.flags.assign(dravel_curve_flag::required, has(VORNIX_EDGE_REQUIRED));
  curve.flags.assign(dravel_curve_flag::ridge, has(VORNIX_EDGE_RIDGE));
  curve.flags.assign(dravel_curve_flag::closed_in_uv, has(VORNIX_EDGE_CLOSED_IN_UV));

  // Each getter returns one value per end, and any non-zero value sets the flag. That is why the
  // tag getter below can serve as well: an end is tagged when its tag is not 0.
  const auto read_ends = [&](dravel_end_flag flag, auto getter) {
    const auto values = vx_get(getter, edge);
    for (const int end : dravel_ends) curve.ends[end].flags.assign(flag, values[end] != 0);
  };
  read_ends(dravel_end_flag::required, vornix_cad_edge_get_extremities_required_property);
  read_ends(dravel_end_flag::corner, vornix_cad_edge_get_extremities_corner_property);
  read_ends(dravel_end_flag::artificial, vornix_cad_edge_get_extremities_artificial_property);
  if (dravel_options_of(curve).has(dravel_entity_option::respect_tags)) {
    read_ends(dravel_end_flag::tagged, vornix_cad_edge_get_extremities_tag);
  }
}

// Measures vertices of increasing parameter along a curve's polyline, in one walk.
class abscissa_walk {
 public:
  explicit abscissa_walk(const dravel_curve& curve) : curve_(curve), at_(curve.first) {}

  // Works only for vertices passed in order of t, since the segments already walked are not looked
  // at again. A vertex whose t equals a node's is measured on the segment that ends there.
  double abscissa_of(const dravel_curve_point& vertex) {
    const auto& points = curve_.points;
    for (; at_ < curve_.last && vertex.t > points[at_ + 1].t; ++at_) length_ += segment_length();
    // A vertex before the current segment gets the length walked so far, which is 0 for one that
    // precedes the start of the curve.
    if (vertex.t < points[at_].t) return length_;
    // Beyond the last point the straight distance to it is added, so the result can exceed the
    // curve's length.
    if (at_ == curve_.last) return length_ + distance(vertex.xyz, points[at_].xyz);
    double fraction;
    // The place on the segment comes from projecting in space, because t need not grow in
    // proportion to length. With 4 walked, a segment of 2 and a foot at 0.25, the abscissa is 4.5.
    vx_point_segment_dist2(vertex.xyz, points[at_].xyz, points[at_ + 1].xyz, fraction);
    return length_ + fraction * segment_length();
  }

 private:
  double segment_length() const { return distance(curve_.points[at_ + 1].xyz, curve_.points[at_].xyz); }

  const dravel_curve& curve_;
  int at_;
  double length_ = 0;
};

// Both ends of the curve's parameter range are accepted. A vertex outside is reported but not
// dropped: the caller goes on to measure and store it.
void warn_if_off_curve(const dravel_curve& curve, const dravel_curve_point& vertex) {
  if (vertex.t >= curve.at_end(0).t && vertex.t <= curve.at_end(1).t) return;
  if (dravel_options_of(curve).step_verbosity == 0) return;
  const int id = vx_get(vornix_cad_edge_get_id, curve.cad_edge.get());
  const auto [x, y, z] = vertex.xyz;
  dravel_report(dravel_session_of(curve), kRequiredVertexNotRespected, std::array{id}, std::array{x, y, z},
                "Warning : A required discretization vertex with the given position (%e, %e, %e) on the CAD edge of id "
                "%i cannot be respected \n",
                x, y, z, id);
}

vx_status read_required_vertices(dravel_curve& curve, const vornix_dcad_edge_discretization* imposed, int count) {
  auto& [abscissae, tags] = *curve.required;
  abscissa_walk walk(curve);
  dravel_curve_point vertex;
  for (int k = 1; k <= count; ++k) {
    // Kept only for the distance in the warning below, which is not reached for the first vertex.
    const vec3 previous = vertex.xyz;
    VX_TRY(vornix_dcad_edge_discretization_get_vertex_tag(imposed, k, &tags.emplace_back()));
    VX_TRY(vornix_dcad_edge_discretization_get_vertex_coordinates(imposed, k, &vertex.t, vertex.uv.data(),
                                                                  vertex.xyz.data()));
    warn_if_off_curve(curve, vertex);
    dravel_debug_trace(curve, "d_dedp %lf %lf %lf %lf %lf %lf\n", vertex.t, vertex.uv.x, vertex.uv.y, vertex.xyz.x,
                       vertex.xyz.y, vertex.xyz.z);
    double abscissa = walk.abscissa_of(vertex);
    // Keeps the stored abscissae from decreasing as they are appended, which the search by span
    // and the forward walk at export rely on. After 3.0, a vertex measured at 2.8 is warned about
    // and stored as 3.0. It is not removed, so tags and abscissae stay parallel.
    if (k > 1 && abscissae.back() >= abscissa) {
      dravel_info(curve, 5, "Warning : required discretization with close points @%ld (%e / %e)\n", curve.face->number,
                  distance(vertex.xyz, previous), curve.xyz_length);
      abscissa = abscissae.back();
    }
    abscissae.push_back(abscissa);
  }
  // The guard is needed because front and back are undefined on an empty list. The first abscissa
  // is raised and the last lowered to the curve's span; a single vertex goes through both.
  if (count > 0) {
    abscissae.front() = std::max(abscissae.front(), curve.abscissa_min);
    abscissae.back() = std::min(abscissae.back(), curve.abscissa_max);
  }
  return VX_OK;
}

vx_status read_required_discretization(dravel_curve& curve) {
  dravel_model& model = dravel_model_of(curve);
  vornix_dcad_edge_discretization* imposed = nullptr;
  if (model.dcad) VX_TRY(vornix_dcad_query_edge_discretization(model.dcad, curve.cad_edge.get(), &imposed));
  // Without a DCAD, an imposed discretization or points to measure along, the curve is left with
  // no required vertices, and this is not an error.
  if (!imposed || curve.point_count() < 1) return VX_OK;

  const int count = vx_get(vornix_dcad_edge_discretization_get_vertex_count, imposed);
  const auto has = [&](int property) {
    return vx_get(vornix_dcad_edge_discretization_query_property, imposed, property);
  };
  dravel_debug_trace(curve, "d_dedc %ld %ld %ld %d %d\n", curve.face->number, curve.index + 1, count,
                     has(VORNIX_DISCRETIZATION_FREE_START), has(VORNIX_DISCRETIZATION_FREE_END));
  // Set even when the imposed discretization has no vertices, so the flag tells that one exists,
  // not that it holds anything.
  curve.flags.set(dravel_curve_flag::required_discretization);
  model.statistics.required_vertices_read += count;
  // Must exist before the vertices are read, since the reader fills it through the curve.
  curve.required = std::allocate_shared<dravel_required_discretization>(vx_allocator<char>());
  return read_required_vertices(curve, imposed, count);
}

vx_status import_edge(dravel_face& face, vornix_cad_edge* edge) {
  dravel_curve& curve = dravel_face_append_curve(face, dravel_curve_clone(face, edge));
  VX_TRY(fill_points(curve));
  read_properties(curve);
  // Takes the length found while the points were filled in, and has to be set before the required
  // vertices are capped by it.
  curve.abscissa_max = curve.xyz_length;
  return read_required_discretization(curve);
}

vx_status import_point(dravel_face& face, vornix_cad_point* cad_point) {
  dravel_curve_point point;
  VX_TRY(vornix_cad_point_get_uv(cad_point, point.uv.data()));
  // The host gives only the uv position; the point in space is evaluated on the surface. Both
  // calls come before the curve is appended, so a failure leaves no half-made curve in the face.
  VX_TRY(face.surface(point.uv, point.xyz));
  dravel_debug_trace(face, "d_ipt %ld %lf %lf\n", face.number, point.uv.x, point.uv.y);

  dravel_curve& curve = dravel_face_append_curve(face, dravel_curve_clone(face, nullptr));
  curve.points.push_back(point);
  // First and last both at 0 make a curve of one point. It has no CAD edge and keeps the CAD point
  // instead.
  curve.last = 0;
  curve.flags.set(dravel_curve_flag::internal_point);
  curve.cad_point = cad_point;
  return VX_OK;
}

}  // namespace

vx_status dravel_face_import_curves(dravel_face& face) {
  const vornix_cad_face* cad_face = face.cad_face.get();
  // The host counts edges and points from 1.
  for (int j = 1; j <= vx_get(vornix_cad_face_get_edge_count, cad_face); ++j) {
    VX_TRY(import_edge(face, vx_get(vornix_cad_face_get_edge, cad_face, j)));
  }
  for (int i = 1; i <= vx_get(vornix_cad_face_get_point_count, cad_face); ++i) {
    VX_TRY(import_point(face, vx_get(vornix_cad_face_get_point, cad_face, i)));
  }
  return VX_OK;
}
