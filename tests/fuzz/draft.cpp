/*
 * Turns a model_draft into a CAD of the library by wrapping its sound geometry in callbacks that
 * distort it. The constructor walks the draft and gives the library, with each face and edge, a
 * pointer to a record in a deque; the evaluators reach the draft through that record. Edges answer
 * in stretched parameters and surfaces divide the stretch out again, so the two must change
 * together. The same evaluators place the vertices, the imposed points and the samples that fill
 * the box. New sound faces enter the draft through adopt_new_faces, which has to run before the
 * CAD is made.
 */
#include "fuzz/draft.h"

#include "util/cad_access.h"
#include "util/memory.h"

namespace {

using face_data = drafted_cad::face_data;
using edge_data = drafted_cad::edge_data;

// Intervals, not points: the loops run from 0 to kSamples inclusive and pass kSamples + 1 to
// fraction(), which gives nine points, both ends among them.
constexpr int kSamples = 8;

// Skips outputs that the caller left null, so an evaluator can offer all its results. The count
// comes from the size of the type, which holds only while a vector is nothing but its doubles.
template <class Vector>
void put(double* output, Vector value) {
  if (output) std::copy_n(value.data(), sizeof value / sizeof(double), output);
}

vec2 times(vec2 a, vec2 b) { return {a.x * b.x, a.y * b.y}; }
vec3 times(vec3 a, vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// The result is stretch * (sound(uv / k) + ripple + shift), so a derivative is divided by k once
// for each time it is taken. With k.x = 2, uv[0] = 3 asks the sound face at 1.5, su is halved and
// suu quartered.
vornix_status evaluate_surface(const double uv[2], double* xyz, double* su, double* sv, double* suu, double* suv,
                               double* svv, void* data) {
  const auto& [model, face] = *static_cast<const face_data*>(data);
  const vec2 k = model.uv_stretch, at{uv[0] / k.x, uv[1] / k.y};
  vec3 p, du, dv, duu, duv, dvv;
  VX_TRY(vornix_cad_face_surface(face.sound, at.data(), p.data(), du.data(), dv.data(), duu.data(), duv.data(),
                                 dvv.data()));
  // The ripple depends on u + v alone, so one term serves both first derivatives and another all
  // three second ones. They must follow any change of the sine, or the surface would contradict
  // its own derivatives.
  if (face.wave != 0) {
    constexpr double kFrequency = 4;
    const vec3 ripple = face.wave * vec3{0.3, 0.5, 0.8};
    const double phase = kFrequency * (at.x + at.y);
    p += std::sin(phase) * ripple;
    for (vec3* first : {&du, &dv}) *first += kFrequency * std::cos(phase) * ripple;
    for (vec3* second : {&duu, &duv, &dvv}) *second -= kFrequency * kFrequency * std::sin(phase) * ripple;
  }
  // The shift is scaled too: 0.1 under a stretch of 2 moves the face by 0.2. Being constant, it is
  // absent from the derivatives.
  put(xyz, times(model.stretch, p + face.shift));
  put(su, times(model.stretch, du) / k.x);
  put(sv, times(model.stretch, dv) / k.y);
  put(suu, times(model.stretch, duu) / (k.x * k.x));
  put(suv, times(model.stretch, duv) / (k.x * k.y));
  put(svv, times(model.stretch, dvv) / (k.y * k.y));
  return VORNIX_OK;
}

vornix_status evaluate_curve(double t, double* uv, double* first, double* second, void* data) {
  const auto& [on, edge] = *static_cast<const edge_data*>(data);
  // Mirrors the parameter within its range: on 0 to 2, t = 0.5 reads the sound curve at 1.5. From
  // here on t is the sound parameter, so the gaps and the bulge belong to the sound ends.
  if (edge.backwards) t = edge.tmin + edge.tmax - t;
  vec2 p, dt, dtt;
  VX_TRY(vornix_cad_edge_curve(edge.sound, t, p.data(), dt.data(), dtt.data()));
  // At s = 0 the curve moves by start_gap, at s = 1 by end_gap, and at s = 0.5 by their mean plus
  // 4 * 0.5 * 0.5 = 1 times the bulge. An empty range skips this, as s would divide by zero.
  if (const double span = edge.tmax - edge.tmin; span > 0) {
    const double s = (t - edge.tmin) / span;
    p += lerp(edge.start_gap, edge.end_gap, s) + 4 * s * (1 - s) * edge.bulge;
    dt += (edge.end_gap - edge.start_gap + (4 - 8 * s) * edge.bulge) / span;
    dtt -= 8 / (span * span) * edge.bulge;
  }
  put(uv, times(on.model.uv_stretch, p));
  // Mirroring negates the first derivative only; in the second the two signs cancel.
  put(first, (edge.backwards ? -1.0 : 1.0) * times(on.model.uv_stretch, dt));
  put(second, times(on.model.uv_stretch, dtt));
  return VORNIX_OK;
}

// The edge before it was bent and its face moved.
vornix_status evaluate_curve3d(double t, double xyz[3], void* data) {
  const auto& [on, edge] = *static_cast<const edge_data*>(data);
  vec2 uv;
  vec3 p;
  VX_TRY(
      vornix_cad_edge_curve(edge.sound, edge.backwards ? edge.tmin + edge.tmax - t : t, uv.data(), nullptr, nullptr));
  // The uv goes to the sound face itself and not through evaluate_surface, so it is left without
  // uv_stretch.
  VX_TRY(vornix_cad_face_surface(on.face.sound, uv.data(), p.data(), nullptr, nullptr, nullptr, nullptr, nullptr));
  put(xyz, times(on.model.stretch, p));
  return VORNIX_OK;
}

// Takes the record by value because the evaluators want a pointer to non-const data.
vec3 position(edge_data data, double t) {
  vec2 uv;
  vec3 p;
  evaluate_curve(t, uv.data(), nullptr, nullptr, &data);
  evaluate_surface(uv.data(), p.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &data.on);
  return p;
}

// Of five points, i = 1 lies at 0.25. A single point goes to the middle, where the formula would
// divide 0 by 0.
double fraction(int i, int count) { return count > 1 ? i / (count - 1.0) : 0.5; }

// Range and periods are read in sound parameters and scaled like the uv of the edges, or the
// curves would leave the declared domain: 0 to 1 in u becomes 0 to 2 with k.x = 2.
void declare_domain(vornix_cad_face* made, const face_data& data) {
  const auto& [model, face] = data;
  const vec2 k = model.uv_stretch;
  if (face.declares_range && vx_get(vornix_cad_face_has_surface_parametric_range, face.sound)) {
    vec2 u, v;
    vornix_cad_face_get_surface_parametric_range(face.sound, u.data(), v.data());
    vornix_cad_face_set_surface_parametric_range(made, (k.x * u).data(), (k.y * v).data());
  }
  if (face.declares_periods && vx_get(vornix_cad_face_has_surface_periodicity, face.sound)) {
    int in_u = 0, in_v = 0;
    vec2 period;
    vornix_cad_face_get_surface_periodicity(face.sound, &in_u, &in_v, &period.x, &period.y);
    vornix_cad_face_set_surface_periodicity(made, in_u, in_v, k.x * period.x, k.y * period.y);
  }
}

}  // namespace

edge_draft draft_edge(vornix_cad_edge* sound) {
  edge_draft edge{.sound = sound};
  vornix_cad_edge_get_range(sound, &edge.tmin, &edge.tmax);
  vornix_cad_edge_get_id(sound, &edge.id);
  vornix_cad_edge_get_extremities(sound, &edge.first, &edge.last);
  vornix_cad_edge_get_degenerated(sound, &edge.degenerated);
  return edge;
}

void model_draft::adopt_new_faces() {
  // Counts by adopted_faces and not by the size of the list, which changes when drafts are dropped
  // or repeated. With 6 adopted and 8 in the CAD, a call drafts numbers 7 and 8.
  while (adopted_faces < vx_get(vornix_cad_get_face_count, sound.cad())) {
    face_draft& face = faces.emplace_back();
    vornix_cad_get_face(sound.cad(), ++adopted_faces, &face.sound);
    vornix_cad_face_get_id(face.sound, &face.id);
    vornix_cad_face_get_orientation(face.sound, &face.orientation);
    for (int i = 1; i <= vx_get(vornix_cad_face_get_edge_count, face.sound); ++i) {
      const edge_draft& edge = face.edges.emplace_back(draft_edge(vx_get(vornix_cad_face_get_edge, face.sound, i)));
      // The box is in sound parameters, without uv_stretch. It comes from samples, so a curve may
      // reach slightly past it between two of them.
      for (int k = 0; k <= kSamples; ++k) {
        vec2 uv;
        vornix_cad_edge_curve(edge.sound, std::lerp(edge.tmin, edge.tmax, fraction(k, kSamples + 1)), uv.data(),
                              nullptr, nullptr);
        face.uv_box.add(uv);
      }
    }
  }
}

drafted_cad::drafted_cad(vornix_context* context, const model_draft& model) : cad(vornix_cad_new(context)) {
  vornix_cad_set_thread_safety(cad, 1);
  for (const face_draft& face : model.faces) add_face({model, face});
  for (const wire_draft& wire : model.wires) add_wire(wire);
  // Polygonal faces are numbered after the adopted ones: with 6 of those, the first polygon is 7.
  int id = model.adopted_faces;
  for (const polygon_draft& polygon : model.polygonal_faces) add_polygonal_face(++id, polygon);
  for (const auto& [a, b] : model.periodic_faces) vornix_cad_add_face_periodicity(cad, a, b);
  for (const auto* declared : {&model.face_periodicities, &model.edge_periodicities}) {
    // Both lists hold the same type, so the address of the list decides between the face and the
    // edge function.
    const auto add = declared == &model.face_periodicities
                         ? vornix_cad_add_face_multiple_periodicity_with_transformation_function
                         : vornix_cad_add_edge_multiple_periodicity_with_transformation_function;
    for (const periodicity_draft& p : *declared) {
      add(cad, p.first.data(), vx_count(p.first), p.second.data(), vx_count(p.second),
          transformation_of(p.transformation), nullptr);
    }
  }
}

vornix_dcad* drafted_cad::discretisations() { return dcad ? dcad : dcad = vornix_dcad_new(cad); }

// Needs one to four corners: the first is read at once and ids has four places. With
// first_point_id = 10, a triangle gets 10, 11 and 12.
void drafted_cad::add_polygonal_face(int id, const polygon_draft& polygon) {
  const std::vector<vec3>& corners = polygon.corners;
  vornix_cad_polygonal_face* made = vornix_cad_polygonal_face_new(cad, id, vx_count(corners), corners[0].data());
  if (!made || polygon.first_point_id == 0) return;
  std::array<int32_t, 4> ids{};
  for (size_t k = 0; k < corners.size(); ++k) ids[k] = polygon.first_point_id + static_cast<int>(k);
  vornix_cad_polygonal_face_set_points_ids(made, ids.data());
}

void drafted_cad::add_face(const face_data& data) {
  const face_draft& face = data.face;
  // The evaluator gets the address of the record at each later call. A deque leaves its elements
  // in place when it grows at the end, where a vector would move them.
  vornix_cad_face* made = vornix_cad_face_new(cad, face.id, evaluate_surface, &faces_.emplace_back(data));
  if (!made) return;
  vornix_cad_face_set_tag(made, face.tag != 0 ? face.tag : face.id);
  vornix_cad_face_set_orientation(made, face.orientation);
  if (face.properties) vornix_cad_face_set_property(made, face.properties);
  declare_domain(made, data);
  vornix_mesh *uv_mesh = nullptr, *mesh = nullptr;
  vornix_cad_face_get_discrete_definition(face.sound, &uv_mesh, &mesh);
  if (mesh) vornix_cad_face_set_discrete_definition(made, uv_mesh, mesh);
  for (const edge_draft& edge : face.edges) add_edge(made, {data, edge});
  for (const vornix_cad_point* point : face.points) {
    vec2 uv;
    vornix_cad_point_get_uv(point, uv.data());
    vornix_cad_point_new(made, vx_get(vornix_cad_point_get_id, point), times(data.model.uv_stretch, uv).data());
  }
}

void drafted_cad::add_edge(vornix_cad_face* face, const edge_data& data) {
  const edge_draft& edge = data.edge;
  edge_data* kept = &edges_.emplace_back(data);
  vornix_cad_edge* made = vornix_cad_edge_new(face, edge.id, edge.tmin, edge.tmax, evaluate_curve, kept);
  if (!made) return;
  // Bits 0 and 1 require the first and the last end, bits 2 and 3 make them corners, so 5 marks
  // the first end as both.
  const auto marked = [&](int bit) { return edge.end_marks >> bit & 1; };
  vornix_cad_edge_set_tag(made, edge.untagged ? 0 : edge.id);
  int32_t count = 0;
  const int32_t* vertices = nullptr;
  vornix_cad_edge_get_discrete_definition(edge.sound, &count, &vertices);
  if (count > 0) vornix_cad_edge_set_discrete_definition(made, count, vertices);
  vornix_cad_edge_set_extremities(made, edge.first, edge.last);
  vornix_cad_edge_set_extremities_tag(made, edge.first, edge.last);
  vornix_cad_edge_set_extremities_required_property(made, marked(0), marked(1));
  vornix_cad_edge_set_extremities_corner_property(made, marked(2), marked(3));
  vornix_cad_edge_set_uv_extremities(made, edge.uv_first, edge.uv_last);
  vornix_cad_edge_set_degenerated(made, edge.degenerated);
  vornix_cad_edge_set_orientation(made, edge.orientation);
  if (edge.properties) vornix_cad_edge_set_property(made, edge.properties);
  if (edge.has_curve3d) vornix_cad_edge_set_curve3d(made, evaluate_curve3d, kept);
  if (edge.trusts_curve3d) vornix_cad_edge_set_wdef(made, VORNIX_WDEF_CURVE3D);
  // position() includes gaps, ripples and stretch, so a vertex lies where the made edge really
  // ends.
  if (data.on.model.has_vertices) {
    vornix_cad_vertex_new(cad, edge.first, position(data, edge.tmin).data());
    vornix_cad_vertex_new(cad, edge.last, position(data, edge.tmax).data());
  }
  for (int k = 0; k <= kSamples; ++k)
    box.add(position(data, std::lerp(edge.tmin, edge.tmax, fraction(k, kSamples + 1))));

  // Returning before discretisations() is called keeps dcad null for a model that imposes nothing.
  if (edge.imposed_vertices <= 0) return;
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(discretisations(), made, &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED | edge.imposed_properties);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, edge.imposed_vertices);
  for (int i = 0; i < edge.imposed_vertices; ++i) {
    const double t = std::lerp(edge.tmin, edge.tmax, fraction(i, edge.imposed_vertices));
    // Vertices are numbered from 1 here. Three of them on a range of 0 to 2 lie at 0, 1 and 2, and
    // a lone one at 1.
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, i + 1, t, nullptr, position(data, t).data());
  }
}

void drafted_cad::add_wire(const wire_draft& wire) {
  // The sound wire stays with its own CAD and a copy joins this one. None of the distortions apply
  // to it: the local position() below reads the copy's curve and hides the function for edges.
  vornix_cad_wire* made = vornix_cad_wire_new_copy(wire.sound);
  vornix_cad_wire_attach(made, cad);
  double tmin = 0, tmax = 0;
  vornix_cad_wire_get_range(made, &tmin, &tmax);
  const auto position = [&](double t) {
    vec3 p;
    vornix_cad_wire_curve(made, t, p.data(), nullptr, nullptr);
    return p;
  };
  for (int k = 0; k <= kSamples; ++k) box.add(position(std::lerp(tmin, tmax, fraction(k, kSamples + 1))));

  if (wire.imposed_vertices <= 0) return;
  vornix_dcad_wire_discretization* imposed = nullptr;
  vornix_dcad_get_wire_discretization(discretisations(), made, &imposed);
  vornix_dcad_wire_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_wire_discretization_set_vertex_count(imposed, wire.imposed_vertices);
  for (int i = 0; i < wire.imposed_vertices; ++i) {
    const double t = std::lerp(tmin, tmax, fraction(i, wire.imposed_vertices));
    vornix_dcad_wire_discretization_set_vertex_coordinates(imposed, i + 1, t, position(t).data());
  }
}
