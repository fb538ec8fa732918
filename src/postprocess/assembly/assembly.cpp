/*
 * Turns a meshed model into a filled store. After checking that no face lacks its mesh
 * unexpectedly, it estimates the entities and locations to come, reserves room for them, and runs
 * the stages one after the other. Their order matters: elements need the first location of each
 * face, and the tag system comes last because it may be built from the tags that the vertex and
 * edge stages gather. A failing stage or poll ends the build.
 */
#include "postprocess/assembly/assembly.h"

#include <algorithm>

#include "generate/generate.h"
#include "postprocess/store/messages.h"

namespace {

bool lacks_mesh(const kelvra_face& face) { return !face.mesh && face.flags.none(kelvra_face_flag::missing); }

// An eighth more than the build needs, so that the first splits do not move the whole store.
int with_headroom(int count) { return count + count / 8; }

// The ends of an edge use are also located on the CAD's vertices, where it has them.
int located_ends(const vornix_cad* cad, const kelvra_edge& use) {
  // A failed lookup merely lowers the estimate; it is no error here.
  return static_cast<int>(std::ranges::count_if(use.point_ids, [cad](int id) {
    vornix_cad_vertex* point = nullptr;
    return vornix_cad_get_vertex(cad, id, &point) == VX_OK && point;
  }));
}

void reserve_store(const kelvra_cad_model& model, kelvra_mpp& store) {
  int edges = 0, edge_locations = 0, vertex_locations = 0;
  for (const kelvra_curve& curve : model.curves) {
    // A curve without uses still counts once. A line of 5 points with 2 uses gives 4 edges, 8 edge
    // locations and 10 vertex locations.
    const int length = vx_count(curve.entity().line), uses = std::max(1, vx_count(curve.uses));
    edges += std::max(length - 1, 0);
    edge_locations += std::max(length - 1, 0) * uses;
    vertex_locations += length * uses;
  }

  int elements = vx_count(model.polygonal_faces), element_locations = elements;
  for (const kelvra_face& face : model.faces) {
    if (!face.mesh) continue;
    vertex_locations += face.mesh->vertex_count();
    for (const kelvra_edge& use : face.edges) vertex_locations += located_ends(model.cad, use);
    elements += face.mesh->active_count;
    // Kind 3 reserves one location, kind 4 two.
    for (const kelvra_local_element& element : face.mesh->active_elements()) element_locations += element.kind - 2;
  }

  // The headroom rounds down: 80 becomes 90, while a count below 8 gets none.
  kelvra_mpp_reserve(store, with_headroom(model.vertices.count()), with_headroom(edges), with_headroom(elements));
  kelvra_mpp_reserve_locations(store, with_headroom(vertex_locations), with_headroom(edge_locations),
                               with_headroom(element_locations));
}

vx_status make_tag_system(const vornix_cad* cad, const vx_int_set& tags, kelvra_mpp& store) {
  vornix_tag_system* of_cad = nullptr;
  VX_TRY(vornix_cad_get_tag_system(cad, &of_cad));
  if (of_cad) {
    // The store owns a clone, and the gathered tags are not used. Without a system in the CAD,
    // each of them becomes a base tag of a new one.
    store.tag_system.reset(vx_allocated(vornix_tag_system_clone(of_cad)));
    return VX_OK;
  }
  store.tag_system.reset(vx_allocated(vornix_tag_system_new(tags.size())));
  for (const int tag : tags) VX_TRY(vornix_tag_system_add_base_tag(store.tag_system.get(), tag));
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_build_from_patches(kelvra_cad_model& model, kelvra_mpp& store) {
  if (std::ranges::any_of(model.faces, lacks_mesh)) return VX_ERROR;
  if (model.periodic) kelvra_periodic_build_correspondence(model);
  reserve_store(model, store);
  VX_TRY(kelvra_mpp_poll(store));

  // Each stage over a large mesh takes long enough for the host to be asked after it.
  vx_int_set tags;
  VX_TRY(kelvra_mpp_assemble_vertices(model, store, tags));
  VX_TRY(kelvra_mpp_poll(store));
  const vx_vector<int> first_face_locations = kelvra_mpp_assemble_face_locations(model, store);
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(kelvra_mpp_assemble_edges(model, store, tags));
  VX_TRY(kelvra_mpp_poll(store));
  VX_TRY(kelvra_mpp_assemble_elements(model, first_face_locations, store));
  VX_TRY(kelvra_mpp_poll(store));
  return make_tag_system(model.cad, tags, store);
}
