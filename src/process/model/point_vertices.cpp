// The first vertices of the table: one per CAD point.
#include "process/evaluation.h"
#include "process/model/import.h"

namespace {

// Returns the point ids in the order of their vertices.
vx_int_hash number_points(kelvra_cad_model& model) {
  // Vertices are numbered from 0 in the order in which their ids first turn up, and a known id
  // gives its old number again. Edges with the ends 12, 15 and 15, 20 get the vertices 0, 1 and 1,
  // 2.
  vx_int_hash ids(4 * vx_count(model.faces));
  const auto vertex_of = [&ids](int point_id) { return ids.insert(point_id) - 1; };
  const auto number_ends = [&](kelvra_line_entity& line) {
    for (const int end : {0, 1}) line.end_vertices[end] = vertex_of(line.point_ids[end]);
  };

  // The order of these loops fixes the numbering: faces first, then polygonal faces, then wires.
  for (kelvra_face& face : model.faces) {
    for (kelvra_edge& edge : face.edges) number_ends(edge);
    for (kelvra_point& point : face.points) point.vertex = vertex_of(point.id);
  }
  for (kelvra_polygonal_face& face : model.polygonal_faces) {
    for (int k = 0; k < face.side_count; ++k) face.vertices[k] = vertex_of(face.point_ids[k]);
  }
  for (kelvra_wire& wire : model.wires) number_ends(wire);
  return ids;
}

// The extremities of edges and wires get their coordinates with their lines.
vx_status place_points_off_curves(kelvra_cad_model& model) {
  vx_vector<vec3>& xyz = model.vertices.xyz;
  // Polygon corners come with coordinates of their own, three per corner. A point that also lies
  // inside a face is overwritten by the evaluation below.
  for (const kelvra_polygonal_face& face : model.polygonal_faces) {
    const double* corners = nullptr;
    VX_TRY(vornix_cad_polygonal_face_get_points_coordinates(face.handle, &corners));
    for (int k = 0; k < face.side_count; ++k) xyz[face.vertices[k]] = vec3::load(corners + 3 * k);
  }
  for (const kelvra_face& face : model.faces) {
    for (const kelvra_point& point : face.points) {
      VX_TRY(kelvra_eval_face_point_robust(face.handle, point.uv, xyz[point.vertex]));
    }
  }
  return VX_OK;
}

}  // namespace

// Entry k of model.points holds the id of vertex k. The vertex table must have its size before the
// points are placed, since their coordinates are written by index.
vx_status kelvra_cad_model_number_vertices(kelvra_cad_model& model) {
  const vx_int_hash ids = number_points(model);
  model.points.reserve(ids.size());
  for (const int id : ids) model.points.push_back({id, {}});
  model.vertices.resize(model.point_count());
  return place_points_off_curves(model);
}
