// Reads the core library's CAD into the model.
#include <algorithm>
#include <span>

#include "process/model/import.h"

#include "process/process.h"

namespace {

// Copies the faces, polygonal faces and wires of the CAD library into the model, checking curve
// supports, polygon corners and element types on the way. kelvra_cad_model_init drives it:
// import_all sizes each array and runs one importer per entity, and import_face in turn reads the
// edges and points of its face. The importers share state in the model, namely its bounding box,
// its flags and the ids of polygonal edges. Curves and vertices are built from what was read, so
// those stages come after the imports, and the model is measured once its vertices have been
// numbered.
int unit_sign(int32_t orientation) { return orientation == 1 || orientation == -1 ? orientation : 0; }

// Completes `support`, whose point arrays are set, with its parameters and cumulated lengths.
vx_status measure_support(const kelvra_process& process, int curve_id, const double* t, int count,
                          kelvra_support& support) {
  // An edge without parametric coordinates arrives with a count of 0, so it fails here with the
  // same message as one that has too few vertices.
  if (count < 2 || !t || !support.xyz_data) {
    kelvra_say(process, "Error : the curve with id %ld has fewer than two support vertices\n", curve_id);
    return VX_ERROR;
  }
  support.t = {t, static_cast<size_t>(count)};
  support.lengths.assign(count, 0.0);
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(t[i]) || !is_finite(support.xyz(i)) || (support.uv_data && !is_finite(support.uv(i)))) {
      kelvra_say(process, "Error : the curve with id %ld has a point that is not finite\n", curve_id);
      return VX_ERROR;
    }
    // Vertices 3 and then 4 apart give the lengths 0, 3 and 7. Both points have passed the check
    // above by now, so no NaN can spread through the running sum.
    if (i > 0) support.lengths[i] = support.lengths[i - 1] + distance(support.xyz(i - 1), support.xyz(i));
  }
  return VX_OK;
}

vx_status read_edge_flags(kelvra_cad_model& model, kelvra_edge& edge) {
  int32_t degenerate = 0, internal = 0;
  VX_TRY(vornix_cad_edge_get_degenerated(edge.handle, &degenerate));
  VX_TRY(vornix_cad_edge_query_property(edge.handle, VORNIX_EDGE_INTERNAL, &internal));
  edge.flags.set(kelvra_edge_flag::remesh);
  edge.flags.assign(kelvra_edge_flag::degenerate, degenerate != 0);
  edge.flags.assign(kelvra_edge_flag::internal, internal != 0);

  // Stays null when there is no dcad model, and the edge then counts as not imposed. A single
  // imposed edge or wire is enough to set the flag of the whole model.
  vornix_dcad_edge_discretization* imposed = nullptr;
  if (model.dcad) VX_TRY(vornix_dcad_query_edge_discretization(model.dcad, edge.handle, &imposed));
  if (imposed) {
    edge.flags.set(kelvra_edge_flag::dcad);
    model.flags.set(kelvra_model_flag::imposed_lines);
  }
  return VX_OK;
}

// The edge keeps the address of its face, so model.faces must not be reallocated afterwards.
// face.model has to be set before the call, since the process and the dcad model are reached
// through it.
vx_status kelvra_edge_import(kelvra_face& face, int index) {
  kelvra_edge& edge = face.edges[index];
  edge.face = &face;
  edge.index = index;
  // The library counts from 1 and the arrays here from 0.
  VX_TRY(vornix_cad_face_get_edge(face.handle, index + 1, &edge.handle));
  VX_TRY(vornix_cad_edge_get_id(edge.handle, &edge.id));
  VX_TRY(vornix_cad_edge_get_extremities(edge.handle, &edge.point_ids[0], &edge.point_ids[1]));
  VX_TRY(vornix_cad_edge_get_uv_extremities(edge.handle, &edge.extremity_keys[0], &edge.extremity_keys[1]));

  kelvra_support& support = edge.support;
  int32_t count = 0;
  const double* t = nullptr;
  VX_TRY(vornix_cad_edge_get_support_vertices(edge.handle, &count, &t, &support.uv_data, &support.xyz_data));
  VX_TRY(measure_support(*face.model->process, edge.id, t, support.uv_data ? count : 0, support));
  // The boxes of the face grow from the supports of its edges alone, so a face without edges adds
  // nothing to them.
  for (int i = 0; i < count; ++i) {
    face.box.add(support.xyz(i));
    face.uv_box.add(support.uv(i));
  }

  VX_TRY(vornix_cad_edge_get_coorientation(edge.handle, &edge.coorientation));
  // A value other than 1 or -1 becomes 0, so later code has just three cases to handle.
  edge.coorientation = unit_sign(edge.coorientation);
  return read_edge_flags(*face.model, edge);
}

vx_status import_face_edges(kelvra_face& face) {
  int32_t count = 0;
  VX_TRY(vornix_cad_face_get_edge_count(face.handle, &count));
  face.edges.resize(count);
  // An id that comes up twice in one face marks a seam: with the ids 5, 7, 5, 8 the third add
  // returns false and sets the flag.
  vx_int_set ids(count);
  for (int i = 0; i < count; ++i) {
    VX_TRY(kelvra_edge_import(face, i));
    if (face.edges[i].flags.any(kelvra_edge_flag::internal)) face.flags.set(kelvra_face_flag::internal_edges);
    if (!ids.add(face.edges[i].id)) face.flags.set(kelvra_face_flag::seam);
  }
  return VX_OK;
}

vx_status import_face_points(kelvra_face& face) {
  int32_t count = 0;
  VX_TRY(vornix_cad_face_get_point_count(face.handle, &count));
  face.points.resize(count);
  for (int i = 0; i < count; ++i) {
    kelvra_point& point = face.points[i];
    VX_TRY(vornix_cad_face_get_point(face.handle, i + 1, &point.handle));
    VX_TRY(vornix_cad_point_get_id(point.handle, &point.id));
    VX_TRY(vornix_cad_point_get_uv(point.handle, point.uv.data()));
  }
  return VX_OK;
}

// The order matters. Edge import needs face.model, and the sampling of the surface needs the
// parametric box that the edges fill.
vx_status import_face(kelvra_cad_model& model, int index) {
  kelvra_face& face = model.faces[index];
  face.model = &model;
  face.index = index;
  VX_TRY(vornix_cad_get_face(model.cad, index + 1, &face.handle));
  VX_TRY(vornix_cad_face_get_id(face.handle, &face.id));
  VX_TRY(vornix_cad_face_get_orientation(face.handle, &face.orientation));
  face.orientation = unit_sign(face.orientation);

  VX_TRY(import_face_edges(face));
  VX_TRY(import_face_points(face));
  model.box.add(face.box);
  VX_TRY(kelvra_face_sample_surface(face));
  face.flags.set(kelvra_face_flag::to_mesh);
  return VX_OK;
}

// Reads one of the arrays that hold a value per corner or side.
vx_status read_polygon_values(const kelvra_polygonal_face& face,
                              vx_status (*get)(const vornix_cad_polygonal_face*, const int32_t**),
                              std::array<int, 4>& values) {
  const int32_t* source = nullptr;
  VX_TRY(get(face.handle, &source));
  // Copies side_count values, so for a triangle the fourth entry keeps what it held. side_count
  // must therefore have been read before the first call.
  std::copy_n(source, face.side_count, values.begin());
  return VX_OK;
}

// Corners are joined by their point ids, so a point that two corners name would collapse the element.
vx_status check_distinct_corners(const kelvra_cad_model& model, const kelvra_polygonal_face& face) {
  const auto corners = std::span(face.point_ids).first(face.side_count);
  for (auto corner = corners.begin(); corner != corners.end(); ++corner) {
    // Searching from the next corner on compares each pair once. A triangle on the points 4, 8, 4
    // is refused at its first corner.
    if (std::find(corner + 1, corners.end(), *corner) == corners.end()) continue;
    kelvra_say(*model.process, "Error : the polygonal face with id %ld has two corners on the point with id %ld\n",
               face.id, *corner);
    return VX_ERROR;
  }
  return VX_OK;
}

vx_status import_polygonal_face(kelvra_cad_model& model, int index) {
  kelvra_polygonal_face& face = model.polygonal_faces[index];
  VX_TRY(vornix_cad_get_polygonal_face(model.cad, index + 1, &face.handle));
  VX_TRY(vornix_cad_polygonal_face_get_id(face.handle, &face.id));
  VX_TRY(vornix_cad_polygonal_face_get_side_count(face.handle, &face.side_count));

  // Edge ids are not kept per side; they go into one set for the whole model, in which an edge
  // shared by two polygons appears once.
  std::array<int, 4> edge_ids{};
  VX_TRY(read_polygon_values(face, vornix_cad_polygonal_face_get_edges_ids, edge_ids));
  VX_TRY(read_polygon_values(face, vornix_cad_polygonal_face_get_points_ids, face.point_ids));
  VX_TRY(read_polygon_values(face, vornix_cad_polygonal_face_get_points_tags, face.point_tags));
  VX_TRY(read_polygon_values(face, vornix_cad_polygonal_face_get_points_required_properties, face.point_required));
  VX_TRY(read_polygon_values(face, vornix_cad_polygonal_face_get_points_corner_properties, face.point_corner));
  // Stops at side_count, as the unused fourth entry of a triangle would otherwise add the id 0.
  for (int side = 0; side < face.side_count; ++side) model.polygonal_edge_ids.insert(edge_ids[side]);
  return check_distinct_corners(model, face);
}

// Follows the same path as an edge, but a wire belongs to the model and not to a face: it has no
// parametric coordinates, and its points go straight into the model's box.
vx_status import_wire(kelvra_cad_model& model, int index) {
  kelvra_wire& wire = model.wires[index];
  wire.model = &model;
  VX_TRY(vornix_cad_get_wire(model.cad, index + 1, &wire.handle));
  VX_TRY(vornix_cad_wire_get_id(wire.handle, &wire.id));
  VX_TRY(vornix_cad_wire_get_extremities(wire.handle, &wire.point_ids[0], &wire.point_ids[1]));

  int32_t count = 0;
  const double* t = nullptr;
  VX_TRY(vornix_cad_wire_get_support_vertices(wire.handle, &count, &t, &wire.support.xyz_data));
  VX_TRY(measure_support(*model.process, wire.id, t, count, wire.support));
  for (int i = 0; i < count; ++i) model.box.add(wire.support.xyz(i));
  wire.flags.set(kelvra_wire_flag::remesh);

  vornix_dcad_wire_discretization* imposed = nullptr;
  if (model.dcad) VX_TRY(vornix_dcad_query_wire_discretization(model.dcad, wire.handle, &imposed));
  if (imposed) {
    wire.flags.set(kelvra_wire_flag::dcad);
    model.flags.set(kelvra_model_flag::imposed_lines);
  }
  return VX_OK;
}

// The two function pointers are all that differs between faces, polygonal faces and wires.
// import_one receives an index from 0 and finds its entity in the array by itself.
template <class Entity>
vx_status import_all(kelvra_cad_model& model, vx_vector<Entity>& entities,
                     vx_status (*get_count)(const vornix_cad*, int32_t*),
                     vx_status (*import_one)(kelvra_cad_model&, int)) {
  int32_t count = 0;
  VX_TRY(get_count(model.cad, &count));
  // The array gets its full size before the first import, because edges store pointers to their
  // faces while the loop runs.
  entities.resize(count);
  for (int i = 0; i < count; ++i) {
    // Large models would otherwise run long without a poll. A poll that does not return VX_OK ends
    // the import here.
    if ((i + 1) % kelvra_entities_per_poll == 0) VX_TRY(kelvra_process_poll(*model.process));
    VX_TRY(import_one(model, i));
  }
  return VX_OK;
}

// Needs numbered vertices, since the fallback reads their coordinates. A model with neither curves
// nor vertices gets a diagonal of 0.
void measure_model(kelvra_cad_model& model) {
  // A model without curves is as large as its polygonal faces, whose corners are then all its vertices.
  if (model.box.empty()) {
    for (const vec3& corner : model.vertices.xyz) model.box.add(corner);
  }
  model.diagonal = model.box.empty() ? 0.0 : model.box.diagonal();
}

vx_status ask_element_types(kelvra_cad_model& model, const vornix_element_generation_map* map) {
  kelvra_callback<int32_t, int32_t*> ask;
  VX_TRY(vornix_element_generation_map_get_function(map, &ask.function));
  VX_TRY(vornix_element_generation_map_get_user_data(map, &ask.data));

  // An unknown type does not end the loop, so one run prints a message for each face concerned and
  // fails at the end. A failing callback does end it at once.
  vx_status result = VX_OK;
  for (kelvra_face& face : model.faces) {
    // The preset means that a callback which returns VX_OK without writing an answer gets
    // triangles.
    int32_t kind = VORNIX_ELEMENTS_TRIANGLES;
    VX_TRY(ask(face.id, &kind));
    if (kind >= VORNIX_ELEMENTS_TRIANGLES && kind <= VORNIX_ELEMENTS_QUADS_ONLY) {
      face.element_type = static_cast<kelvra_element_type>(kind);
    } else {
      kelvra_say(*model.process, "Error : unknown element type required\n");
      result = VX_ERROR;
    }
  }
  return result;
}

vx_status assign_element_types(kelvra_cad_model& model) {
  const kelvra_process& process = *model.process;
  if (process.flags.any(kelvra_process_flag::local_element_types)) {
    return ask_element_types(model, process.element_generation_map);
  }
  for (kelvra_face& face : model.faces) face.element_type = process.element_type;
  return VX_OK;
}

}  // namespace

// Returns at the first stage that fails and leaves the model partly filled. Element types come
// last and depend only on the faces and the process settings.
vx_status kelvra_cad_model_init(kelvra_cad_model& model) {
  VX_TRY(import_all(model, model.faces, vornix_cad_get_face_count, import_face));
  VX_TRY(import_all(model, model.polygonal_faces, vornix_cad_get_polygonal_face_count, import_polygonal_face));
  VX_TRY(import_all(model, model.wires, vornix_cad_get_wire_count, import_wire));
  VX_TRY(kelvra_process_poll(*model.process));
  VX_TRY(kelvra_cad_model_build_face_list(model));
  VX_TRY(kelvra_process_poll(*model.process));
  VX_TRY(kelvra_cad_model_build_curves(model));
  VX_TRY(kelvra_process_poll(*model.process));
  VX_TRY(kelvra_cad_model_number_vertices(model));
  measure_model(model);
  return assign_element_types(model);
}
