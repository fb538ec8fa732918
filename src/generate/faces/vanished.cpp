// At a pole or across a seam, vertices that differ in (u, v) are one vertex of the model. A face that is meshed
// coarsely enough, such as a sphere hardly larger than the size, has only elements that collapse once the faces are
// assembled.
#include <algorithm>

#include "generate/faces/patch.h"
#include "generate/stages.h"

namespace {

bool is_meshed(const kelvra_face& face) { return face.mesh && face.flags.none(kelvra_face_flag::missing); }

bool collapses(const kelvra_face& face, const kelvra_local_element& element) {
  std::array<int, 4> corners = {};
  int distinct = 0;
  for (int k = 0; k < element.kind; ++k) {
    corners[k] = face.vertex_map[element.vertices[k] - 1];
    if (!vx_contains(std::span(corners).first(k), corners[k])) ++distinct;
  }
  return distinct < 3;
}

bool vanishes(const kelvra_face& face) {
  return is_meshed(face) && std::ranges::all_of(face.mesh->active_elements(),
                                                [&](const auto& element) { return collapses(face, element); });
}

vx_vector<bool> vertices_of_surviving_faces(const kelvra_cad_model& model) {
  vx_vector<bool> survives(model.vertices.count());
  for (const kelvra_face& face : model.faces) {
    if (!is_meshed(face) || vanishes(face)) continue;
    for (const int v : face.vertex_map) survives[v] = true;
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) {
    for (int k = 0; k < polygon.side_count; ++k) survives[polygon.vertices[k]] = true;
  }
  return survives;
}

}  // namespace

bool kelvra_patch_report_vanished_faces(const kelvra_cad_model& model) {
  if (std::ranges::none_of(model.faces, vanishes)) return false;
  const vx_vector<bool> survives = vertices_of_surviving_faces(model);
  bool reported = false;
  for (const kelvra_face& face : model.faces) {
    // The neighbours of a sliver close over it: nothing is lost.
    if (!vanishes(face) || std::ranges::all_of(face.vertex_map, [&](int v) { return survives[v]; })) continue;
    kelvra_patch_report_not_meshed(face, VX_ERROR);
    reported = true;
  }
  return reported;
}
