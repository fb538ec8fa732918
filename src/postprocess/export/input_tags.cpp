/*
 * Asks the association callback for the tag of the input below an element. An element on one face
 * needs a single question, at the mean of its corners' uv there; one that spans several faces has
 * its corners asked about one by one, and the answers are counted. A CAD call or callback that
 * fails ends the search with its status.
 */
#include "postprocess/export/input_tags.h"

namespace {

constexpr double kTriangleCornerWeight = 0.3333;
constexpr double kQuadrangleCornerWeight = 0.25;

vx_status tag_at(const kelvra_mpp& store, const vornix_cad_face* face, vec2 uv, int& tag) {
  int32_t id = 0;
  VX_TRY(vornix_cad_face_get_id(face, &id));
  return store.association_cb(id, uv.data(), &tag, store.association_data);
}

vx_status tag_at_centre(const kelvra_mpp& store, int t, int& tag) {
  const std::optional<std::array<int, 4>> corners = kelvra_mpp_corner_locations(store, t);
  if (!corners) return VX_ERROR;
  const kelvra_mpp_element& element = store.element(t);
  vec2 sum;
  for (int k = 0; k < element.vertex_count; ++k) sum += store.vertex_locations[(*corners)[k]].original_param;
  const double weight = element.is_triangle() ? kTriangleCornerWeight : kQuadrangleCornerWeight;
  return tag_at(store, store.vertex_locations[corners->front()].original_face(), weight * sum, tag);
}

// On equal counts, the one voted first.
int most_voted(const vx_int_map& votes) {
  // Without a single vote, as when no corner has a location on a face, the answer is 0.
  int winner = 0, most = 0;
  for (const auto [tag, count] : votes) {
    if (count <= most) continue;
    winner = tag;
    most = count;
  }
  return winner;
}

// For an element that spans several faces. A corner inside a single face is the better witness: it votes twice, and
// decides alone when it is the last.
vx_status tag_by_vote(const kelvra_mpp& store, const kelvra_mpp_element& element, vx_int_map& votes, int& tag) {
  votes.clear();
  int face_count = 0;
  for (const int v : element.corners()) {
    face_count = 0;
    for (const int id : store.vertex(v).locations) {
      const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
      if (!location.is_on_face()) continue;
      VX_TRY(tag_at(store, location.original_face(), location.original_param, tag));
      ++votes[tag];
      ++face_count;
    }
    // `tag` still holds the answer for that one face. Corners that answer 5, then 5 and 7, then 7
    // and 5 give four votes to 5 and two to 7.
    if (face_count == 1) ++votes[tag];
  }
  // The count is that of the last corner: at 1, its answer is already in `tag`.
  if (face_count != 1) tag = most_voted(votes);
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_input_tag(const kelvra_mpp& store, int t, vx_int_map& votes, int& tag) {
  if (!store.element_location(t).is_on_face()) return VX_OK;
  const kelvra_mpp_element& element = store.element(t);
  return element.has_merged_locations() ? tag_by_vote(store, element, votes, tag) : tag_at_centre(store, t, tag);
}
