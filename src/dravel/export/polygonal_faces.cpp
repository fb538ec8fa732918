/*
 * Writes the input's polygonal faces into the exported CAD. One id_translation serves the whole
 * run, so that polygons sharing an edge or a point also share its exported id, whether the model
 * knew it or it is made here. copy_polygon translates the ids of all sides first, and makes the
 * copy only if no side or corner was lost. Coordinates and attributes are taken over unchanged.
 */
#include "dravel/export/export.h"

namespace {

constexpr int kMaxSides = 4;

using side_values = std::array<int32_t, kMaxSides>;

struct attribute {
  vornix_status (*get)(const vornix_cad_polygonal_face*, const int32_t**);
  vornix_status (*set)(vornix_cad_polygonal_face*, const int32_t*);
};

// Ids are absent because they must be translated. These arrays can be passed on as they are, since
// the copy keeps the order of sides and corners.
constexpr attribute kCopiedAttributes[] = {
    {vornix_cad_polygonal_face_get_points_tags, vornix_cad_polygonal_face_set_points_tags},
    {vornix_cad_polygonal_face_get_points_required_properties,
     vornix_cad_polygonal_face_set_points_required_properties},
    {vornix_cad_polygonal_face_get_points_corner_properties, vornix_cad_polygonal_face_set_points_corner_properties},
    {vornix_cad_polygonal_face_get_edges_tags, vornix_cad_polygonal_face_set_edges_tags},
    {vornix_cad_polygonal_face_get_edges_required_properties, vornix_cad_polygonal_face_set_edges_required_properties},
};

// Leads from the input's edge and point ids to the exported ones.
class id_translation {
 public:
  explicit id_translation(dravel_model& model)
      : model_(model), last_edge_(model.global_curves.size()), last_point_(model.global_points.size()) {
    for (int slot = 1; slot <= last_edge_; ++slot) {
      const dravel_curve* curve = model.curve_of(slot);
      // A negative key is no slot, so edge needs this table to get from the key to the slot.
      if (curve && curve->key < 0) fragment_slots_.insert(curve->key, slot);
    }
  }

  int edge(int input_id) {
    const int key = known_or_new(model_.input_edge_curves, input_id, last_edge_);
    return entry_id(model_.global_curves, key < 0 ? fragment_slots_.get(key) : key);
  }

  int point(int input_id) {
    return entry_id(model_.global_points, known_or_new(model_.vertex_id_points, input_id, last_point_));
  }

 private:
  static int known_or_new(vx_int_map& map, int input_id, int& last) {
    // New numbers follow the table's size: with 10 entries the first unknown id gets 11, and the
    // map gives 11 again when another polygon asks for it.
    if (!map.contains(input_id)) map.set(input_id, ++last);
    return map.get(input_id);
  }

  // Beyond the table lie the ids made here.
  static int entry_id(const auto& table, int slot) { return slot >= 1 && slot <= table.size() ? table.id(slot) : slot; }

  dravel_model& model_;
  int last_edge_, last_point_;
  vx_int_map fragment_slots_;  // by the keys that are no slots
};

vx_status copy_polygon(const vornix_cad_polygonal_face* input, id_translation& ids, vornix_cad* cad) {
  const int sides = vx_get(vornix_cad_polygonal_face_get_side_count, input);
  // More sides would overrun the fixed arrays below.
  if (sides > kMaxSides) return VX_ERROR;
  side_values edges{}, points{};
  for (int k = 0; k < sides; ++k) {
    edges[k] = ids.edge(vx_get(vornix_cad_polygonal_face_get_edges_ids, input)[k]);
    points[k] = ids.point(vx_get(vornix_cad_polygonal_face_get_points_ids, input)[k]);
  }
  for (int k = 0; k < sides; ++k) {
    // An id of 0 names no entry, and equal neighbouring corners mean that a side shrank to a
    // point. The modulo closes the loop: in a triangle, corner 2 is compared with corner 0.
    // Testing before the copy is made keeps a refused polygon out of the CAD.
    if (edges[k] == 0 || points[k] == 0 || points[k] == points[(k + 1) % sides]) return VX_ERROR;
  }

  vornix_cad_polygonal_face* copy =
      vx_allocated(vornix_cad_polygonal_face_new(cad, vx_get(vornix_cad_polygonal_face_get_id, input), sides,
                                                 vx_get(vornix_cad_polygonal_face_get_points_coordinates, input)));
  VX_TRY(vornix_cad_polygonal_face_set_tag(copy, vx_get(vornix_cad_polygonal_face_get_tag, input)));
  VX_TRY(vornix_cad_polygonal_face_set_points_ids(copy, points.data()));
  VX_TRY(vornix_cad_polygonal_face_set_edges_ids(copy, edges.data()));
  for (const auto& [get, set] : kCopiedAttributes) VX_TRY(set(copy, vx_get(get, input)));
  return VX_OK;
}

}  // namespace

vx_status dravel_export_polygonal_faces(dravel_model& model, vornix_cad* cad) {
  id_translation ids(model);
  for (int i = 1; i <= vx_get(vornix_cad_get_polygonal_face_count, model.cad); ++i) {
    const vornix_cad_polygonal_face* polygon = vx_get(vornix_cad_get_polygonal_face, model.cad, i);
    const vx_status status = copy_polygon(polygon, ids, cad);
    // This status gets a message with the polygon's id; other failures are passed on as they are.
    // Polygons copied before the failure stay in the CAD.
    if (status == VX_ERROR) {
      return dravel_error(*model.session,
                          "The polygonal face with id %ld lost sides or corners to the repair and cannot be written\n",
                          vx_get(vornix_cad_polygonal_face_get_id, polygon));
    }
    VX_TRY(status);
  }
  return VX_OK;
}
