/*
 * Answers questions about the mesh by reading the hash rows and location records of the store, and
 * changes nothing in it. Elements and edges reached through a hash row are tested for deletion
 * before they count. Absence is an ordinary answer: a null pointer, kelvra_mpp_no_location, an
 * empty optional or edge 0.
 */
#include <algorithm>

#include "postprocess/store.h"

kelvra_mpp_face_info* kelvra_mpp_find_face_info(const kelvra_mpp& store, vornix_cad_face* face) {
  const auto* const info = store.face_infos.find(face);
  return info ? info->get() : nullptr;
}

int kelvra_mpp_corner_location(const kelvra_mpp& store, int t, int v) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_triangle()) {
    const int k = element.corner_of(v);
    return k < 0 ? kelvra_mpp_no_location : store.element_location(t).corner_locations[k];
  }
  // The corners of a quadrangle are spread over two location records, so v is sought by vertex in
  // each, not by corner index.
  for (int half = 0; half < std::min(2, element.locations.size()); ++half) {
    for (const int id : store.element_locations[element.locations[half]].corner_locations) {
      if (id != kelvra_mpp_no_location && store.vertex_locations[id].vertex == v) return id;
    }
  }
  return kelvra_mpp_no_location;
}

// Triangles get kelvra_mpp_no_location in the last slot. For a quadrangle the fourth is whichever
// corner of the second half the first lacks, so halves {5, 6, 7} and {5, 7, 9} give 5, 6, 7, 9.
std::optional<std::array<int, 4>> kelvra_mpp_corner_locations(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  const std::array<int, 3>& first = store.element_location(t).corner_locations;
  if (vx_contains(first, kelvra_mpp_no_location)) return std::nullopt;
  if (element.is_triangle()) return std::array{first[0], first[1], first[2], kelvra_mpp_no_location};
  if (element.locations.size() < 2) return std::nullopt;

  for (const int id : store.element_locations[element.locations[1]].corner_locations) {
    if (id != kelvra_mpp_no_location && !vx_contains(first, id)) return std::array{first[0], first[1], first[2], id};
  }
  return std::nullopt;
}

bool kelvra_mpp_vertices_share_element(const kelvra_mpp& store, int a, int b) {
  return std::ranges::any_of(store.ball_hash.row(a),
                             [&](int t) { return store.ball_hash.contains(b, t) && !store.element(t).is_deleted(); });
}

int kelvra_mpp_find_edge(const kelvra_mpp& store, int a, int b) {
  for (const int e : store.edge_hash.row(a)) {
    const kelvra_mpp_edge& edge = store.edge(e);
    if (!edge.is_deleted() && edge.joins(a, b) && store.edge_location(e).is_on_edge()) return e;
  }
  return 0;
}

// Unlike kelvra_mpp_find_edge, this also counts an edge whose location is not on an edge, and
// looks on past a match of too low a status.
bool kelvra_mpp_edge_has_status(const kelvra_mpp& store, int a, int b, kelvra_mpp_status level) {
  return std::ranges::any_of(store.edge_hash.row(a), [&](int e) {
    const kelvra_mpp_edge& edge = store.edge(e);
    return !edge.is_deleted() && edge.joins(a, b) && edge.status >= level;
  });
}
