/*
 * Turns the face meshes and polygons of a CAD model into elements of the store, faces first. A
 * mesh element becomes an outline in store vertex numbers, loses corners that coincide, and is
 * then added with its face locations, tag and status. The vertices and their face locations must
 * already be in the store, since first_face_locations[face.index] tells where the locations of a
 * face begin. The elements of one face get consecutive numbers, and the periodic numbering relies
 * on that.
 */
#include <algorithm>

#include "postprocess/assembly/assembly.h"
#include "postprocess/store/messages.h"
#include "process/periodic_data.h"
#include "util/cad_access.h"

namespace {

// A large face takes long enough to assemble for the host to be asked between blocks of its elements.
constexpr int kElementsPerPoll = 1 << 15;

// An element of a face mesh, in the store's terms.
struct outline {
  struct corner {
    int vertex = 0;
    int location = kelvra_mpp_no_location;
  };
  // A triangle leaves the fourth corner at vertex 0, which stands for no vertex, as the store
  // counts from 1.
  std::array<corner, 4> corners;

  bool is_quadrangle() const { return corners[3].vertex != 0; }
  bool coincide(int i, int j) const { return corners[i].vertex == corners[j].vertex; }
  outline triangle(int i, int j, int k) const { return {{corners[i], corners[j], corners[k]}}; }
  std::array<int, 3> locations(int i, int j, int k) const {
    return {corners[i].location, corners[j].location, corners[k].location};
  }
};

// A face of negative orientation is read backwards, so that local vertices 1 2 3 4 become 4 3 2 1.
// Local vertex n has location first_location + n - 1, because locate_on_face adds one location per
// entry of the vertex map, in order.
outline outline_of(const kelvra_face& face, const kelvra_local_element& element, int first_location) {
  outline result;
  for (int k = 0; k < element.kind; ++k) {
    const int local = element.vertices[face.orientation < 0 ? element.kind - 1 - k : k] - 1;
    result.corners[k] = {kelvra_mpp_vertex_of_table(face.vertex_map[local]), first_location + local};
  }
  return result;
}

// Corners that differ in (u, v) are one vertex at a pole, or across a seam. A quadrangle is then a triangle, and a
// triangle nothing.
std::optional<outline> without_repeated_corners(outline shape) {
  if (shape.is_quadrangle()) {
    // One repeated pair costs one corner: vertices 7 7 8 9 become 7 8 9.
    if (shape.coincide(0, 1)) {
      shape = shape.triangle(0, 2, 3);
    } else if (shape.coincide(1, 2) || shape.coincide(0, 2)) {
      shape = shape.triangle(0, 1, 3);
    } else if (shape.coincide(2, 3) || shape.coincide(1, 3) || shape.coincide(3, 0)) {
      shape = shape.triangle(0, 1, 2);
    }
  }
  // Also catches a quadrangle with a second repeat: 7 7 8 8 has become 7 8 8 and is dropped.
  if (shape.coincide(0, 1) || shape.coincide(1, 2) || shape.coincide(2, 0)) return std::nullopt;
  return shape;
}

kelvra_mpp_element& add_element(const kelvra_face& face, const outline& shape, kelvra_mpp& store) {
  const auto& [a, b, c, d] = shape.corners;
  const int t = kelvra_mpp_add_element(store, {a.vertex, b.vertex, c.vertex, d.vertex});
  kelvra_mpp_element_add_face_location(store, t, face.handle, shape.locations(0, 1, 2), face.patch_tag);
  // A quadrangle lies on the face as two triangles, which share the diagonal from corner 0 to
  // corner 2.
  if (shape.is_quadrangle()) {
    kelvra_mpp_element_add_face_location(store, t, face.handle, shape.locations(0, 2, 3), face.patch_tag);
  }
  return store.element(t);
}

void mark_structured(kelvra_mpp_element& element, kelvra_mpp& store) {
  element.status = kelvra_mpp_status::structured;
  for (const int v : element.corners()) kelvra_mpp_raise(store.vertex(v).status, kelvra_mpp_status::structured);
}

vx_status assemble_face(const kelvra_face& face, int first_location, kelvra_mpp& store) {
  const int tag = vx_get(vornix_cad_face_get_tag, face.handle);
  const bool imposed = vx_get(vornix_cad_face_geometry_is_imposed, face.handle);

  for (const kelvra_local_element& local : face.mesh->active_elements()) {
    // An outline has room for four corners, so other kinds must be refused before outline_of fills
    // it.
    if (local.kind != 3 && local.kind != 4) return VX_ERROR;
    const std::optional<outline> shape = without_repeated_corners(outline_of(face, local, first_location));
    if (!shape) continue;
    kelvra_mpp_element& element = add_element(face, *shape, store);
    element.tag = tag;
    // An imposed face takes precedence over fixed elements, and the status of its vertices is not
    // touched here.
    if (imposed) {
      element.status = kelvra_mpp_status::required;
    } else if (local.status == kelvra_element_status::fixed) {
      mark_structured(element, store);
    }
    if (store.element_count() % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
  }
  return VX_OK;
}

// The elements from `first` on are those of one face. Each takes the id of its counterpart on the first face of the
// periodic class, whose first element `class_starts` remembers.
void number_periodic_elements(int periodic_class, int first, vx_int_map& class_starts, kelvra_mpp& store) {
  // If the first face has elements 11 to 20 and its counterpart starts at 31, element 33 gets 11 +
  // 2 = 13. This pairs the right elements only if both faces list them in the same order and drop
  // the same ones.
  const int start = class_starts.value(class_starts.insert(periodic_class, first));
  for (int t = first; t <= store.element_count(); ++t) {
    store.element(t).periodic_id = start + (t - first);
    store.max_element_periodic_id = std::max(store.max_element_periodic_id, store.element(t).periodic_id);
  }
}

vx_status assemble_polygon(const kelvra_polygonal_face& polygon, kelvra_mpp& store) {
  // A three-sided polygon keeps 0 as its fourth corner. More than four sides would not fit.
  std::array<int, 4> corners = {};
  for (int k = 0; k < polygon.side_count; ++k) corners[k] = kelvra_mpp_vertex_of_table(polygon.vertices[k]);
  const int t = kelvra_mpp_add_element(store, corners);
  kelvra_mpp_element_add_polygon_location(store, t);
  store.element(t).status = kelvra_mpp_status::required;
  store.element(t).flags.set(kelvra_mpp_element_flag::given_as_polygon);
  return vornix_cad_polygonal_face_get_tag(polygon.handle, &store.element(t).tag);
}

}  // namespace

vx_status kelvra_mpp_assemble_elements(const kelvra_cad_model& model, const vx_vector<int>& first_face_locations,
                                       kelvra_mpp& store) {
  vx_int_map class_starts;
  for (const kelvra_face& face : model.faces) {
    if (face.flags.any(kelvra_face_flag::missing)) continue;
    // Taken before the face is assembled: its elements will run from here to the end of the store.
    const int first = store.element_count() + 1;
    VX_TRY(assemble_face(face, first_face_locations[face.index], store));
    if (const int* const periodic_class = model.periodic ? model.periodic->face_class.find(face.id) : nullptr) {
      number_periodic_elements(*periodic_class, first, class_starts, store);
    }
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) VX_TRY(assemble_polygon(polygon, store));
  return VX_OK;
}
