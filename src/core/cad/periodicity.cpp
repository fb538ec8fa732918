// Periodic pairs and periodicity declarations.
#include "core/cad/entities.h"

namespace {

using link_table = core_periodic_links vornix_cad::*;

// Links are compared on all four fields, so the same pair given with another carrier or
// orientation is kept as a further link.
void add_link(vx_vector<core_periodic_link>& links, const core_periodic_link& link) {
  if (std::ranges::find(links, link) == links.end()) links.push_back(link);
}

// Stores the pair under both ids, so that it can be found from either. For edge 10 of face 1 and
// edge 20 of face 2, the list of 10 gets other 20 with carriers 1 and 2, and the list of 20 gets
// other 10 with carriers 2 and 1. Declaring the pair again from the other side with the same
// orientation yields these same two links and adds nothing.
vx_status add_pair(vornix_cad* cad, link_table table, int id, const core_periodic_link& link) {
  if (!cad) return VX_ERROR;
  return vx_guard([&] {
    add_link((cad->*table)[id], link);
    // An entity paired with itself gets both links in one list. If the carriers are equal too, the
    // second is a duplicate and is dropped; if they differ, both stay.
    add_link((cad->*table)[link.other], {id, link.other_carrier, link.own_carrier, link.orientation});
  });
}

// Looks up with find, so asking about an unknown id adds no entry and yields an empty span. The
// span views the stored list, and must not be kept across a later add_pair.
std::span<const core_periodic_link> links_of(const vornix_cad& cad, link_table table, int id) {
  const auto found = (cad.*table).find(id);
  return found == (cad.*table).end() ? std::span<const core_periodic_link>() : found->second;
}

// An id without links has a count of 0, and only a null model is an error.
vx_status count_links(const vornix_cad* cad, link_table table, int id, int32_t* count) {
  return core_get(
      cad, [&](auto& c) { return links_of(c, table, id).size(); }, count);
}

// The index starts at 1: index 1 reads links[0]. Callers pass null for the fields that their kind
// of entity does not have.
vx_status get_link(const vornix_cad* cad, link_table table, int id, int index, int32_t* own_carrier,
                   int32_t* other_carrier, int32_t* other, int32_t* orientation) {
  if (!cad) return VX_ERROR;
  const auto links = links_of(*cad, table, id);
  // Tested before 1 is subtracted, so that index 0 is refused instead of reading before the list.
  if (!core_has_entry(links, index)) return VX_ERROR;
  const core_periodic_link& link = links[index - 1];
  core_put(own_carrier, link.own_carrier);
  core_put(other_carrier, link.other_carrier);
  core_put(other, link.other);
  core_put(orientation, link.orientation);
  return VX_OK;
}

}  // namespace

// Faces have no carriers, so both stay 0 and the orientation stays unknown.
vornix_status vornix_cad_add_face_periodicity(vornix_cad* cad, int32_t face_a, int32_t face_b) {
  return add_pair(cad, &vornix_cad::face_links, face_a, {face_b});
}

// The carrier comes before its edge in the arguments, but after the other edge in the link. The
// orientation is stored as given, and is the same seen from either edge.
vornix_status vornix_cad_add_edge_periodicity(vornix_cad* cad, int32_t face_a, int32_t edge_a, int32_t face_b,
                                              int32_t edge_b, int32_t orientation) {
  return add_pair(cad, &vornix_cad::edge_links, edge_a, {edge_b, face_a, face_b, orientation});
}

// The carriers are edges here, not faces. Swapping them with the points would still compile, as
// all are plain integers.
vornix_status vornix_cad_add_point_periodicity(vornix_cad* cad, int32_t edge_a, int32_t point_a, int32_t edge_b,
                                               int32_t point_b) {
  return add_pair(cad, &vornix_cad::point_links, point_a, {point_b, edge_a, edge_b});
}

vornix_status vornix_cad_get_face_id_periodicity_count(const vornix_cad* cad, int32_t id, int32_t* count) {
  return count_links(cad, &vornix_cad::face_links, id, count);
}

vornix_status vornix_cad_get_edge_id_periodicity_count(const vornix_cad* cad, int32_t id, int32_t* count) {
  return count_links(cad, &vornix_cad::edge_links, id, count);
}

vornix_status vornix_cad_get_point_id_periodicity_count(const vornix_cad* cad, int32_t id, int32_t* count) {
  return count_links(cad, &vornix_cad::point_links, id, count);
}

vornix_status vornix_cad_get_face_id_periodicity(const vornix_cad* cad, int32_t id, int32_t index,
                                                 int32_t* other_face) {
  return get_link(cad, &vornix_cad::face_links, id, index, nullptr, nullptr, other_face, nullptr);
}

vornix_status vornix_cad_get_edge_id_periodicity(const vornix_cad* cad, int32_t id, int32_t index, int32_t* own_face,
                                                 int32_t* other_face, int32_t* other_edge, int32_t* orientation) {
  return get_link(cad, &vornix_cad::edge_links, id, index, own_face, other_face, other_edge, orientation);
}

vornix_status vornix_cad_get_point_id_periodicity(const vornix_cad* cad, int32_t id, int32_t index, int32_t* own_edge,
                                                  int32_t* other_edge, int32_t* other_point) {
  return get_link(cad, &vornix_cad::point_links, id, index, own_edge, other_edge, other_point, nullptr);
}

// These declarations go to a list of their own. They do not show up in the counts by face id,
// which read only the links made by vornix_cad_add_face_periodicity.
vornix_status vornix_cad_add_face_multiple_periodicity_with_transformation_function(
    vornix_cad* cad, const int32_t* first, int32_t first_count, const int32_t* second, int32_t second_count,
    vornix_transformation_fn transformation, void* user_data) {
  return cad ? cad->face_periodicities.add(first, first_count, second, second_count, transformation, user_data)
             : VX_ERROR;
}

vornix_status vornix_cad_get_face_multiple_periodicity_count(const vornix_cad* cad, int32_t* count) {
  return core_get_count(cad, &vornix_cad::face_periodicities, count);
}

vornix_status vornix_cad_get_face_multiple_periodicity(const vornix_cad* cad, int32_t index, int32_t* first,
                                                       int32_t* first_count, int32_t* second, int32_t* second_count,
                                                       vornix_transformation_fn* transformation, void** user_data) {
  return cad ? cad->face_periodicities.get(index, first, first_count, second, second_count, transformation, user_data)
             : VX_ERROR;
}

// Kept apart from both the face declarations and the edge links, so an index obtained from one
// list means nothing in another.
vornix_status vornix_cad_add_edge_multiple_periodicity_with_transformation_function(
    vornix_cad* cad, const int32_t* first, int32_t first_count, const int32_t* second, int32_t second_count,
    vornix_transformation_fn transformation, void* user_data) {
  return cad ? cad->edge_periodicities.add(first, first_count, second, second_count, transformation, user_data)
             : VX_ERROR;
}

vornix_status vornix_cad_get_edge_multiple_periodicity_count(const vornix_cad* cad, int32_t* count) {
  return core_get_count(cad, &vornix_cad::edge_periodicities, count);
}

vornix_status vornix_cad_get_edge_multiple_periodicity(const vornix_cad* cad, int32_t index, int32_t* first,
                                                       int32_t* first_count, int32_t* second, int32_t* second_count,
                                                       vornix_transformation_fn* transformation, void** user_data) {
  return cad ? cad->edge_periodicities.get(index, first, first_count, second, second_count, transformation, user_data)
             : VX_ERROR;
}

// The size comes from the longest list among the face and edge declarations together, so one
// buffer can serve either kind of getter. It reflects the model at the time of the call: after a
// longer declaration is added, a new buffer is needed.
int32_t* vornix_cad_calloc_generic_buffer(const vornix_cad* cad) {
  return cad ? core_calloc_id_buffer(std::max(cad->face_periodicities.longest(), cad->edge_periodicities.longest()))
             : nullptr;
}

void vornix_cad_free_generic_buffer(void* buffer) { vornix_free(buffer); }
