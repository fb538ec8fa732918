/*
 * Turns the finished store into a new mesh object for the host. Live records first get consecutive
 * output numbers from 1, in tables that map store ids to numbers and back; the writers for
 * vertices, edges, triangles and quadrangles then walk those tables and translate each id they
 * hand over. The reports and the subdomain descriptions use the same numbers, so the numbering has
 * to come before them. One table of setters per kind of element lets the same code write triangles
 * and quadrangles. A failing call ends the export with its status.
 */
#include "postprocess/export/export.h"

#include "postprocess/export/input_tags.h"
#include "postprocess/store/messages.h"

namespace {

// Marks the border of a hyperpatch in the mesh from which it will be meshed anew.
constexpr int kHyperpatchBorderTag = -1;
// Writing a large mesh takes long enough for the host to be asked between blocks of its vertices and elements.
constexpr int kWritesPerPoll = 1 << 16;

// Numbers start at 1, so the first poll comes at 65536: a mesh of 200000 vertices is polled three
// times while they are written, a mesh of 60000 not at all.
vx_status poll_every_block(const kelvra_mpp& store, int number) {
  return number % kWritesPerPoll == 0 ? kelvra_mpp_poll(store) : VX_OK;
}

// ---- Numbering

template <class Record, class Predicate>
void number_records(const vx_vector<Record>& records, Predicate is_written, vx_vector<int>& to_output,
                    vx_vector<int>& from_output) {
  // Ids start at 1, so the table has one entry more than there are records. Entry 0 stays 0, and
  // so does that of a record left out: an absent node, held as id 0, thus translates to 0 without
  // a test.
  to_output.assign(records.size() + 1, 0);
  // The placeholder at index 0 makes the first record written number 1.
  from_output.assign(1, 0);
  for (int id = 1; id <= vx_count(records); ++id) {
    if (records[id - 1].is_deleted() || !is_written(records[id - 1])) continue;
    // The size before the push is the next free number. With four records of which the second is
    // deleted, to_output becomes 0, 1, 0, 2, 3 and from_output 0, 1, 3, 4.
    to_output[id] = vx_count(from_output);
    from_output.push_back(id);
  }
}

// Leaves out the placeholder at index 0.
int output_count(const vx_vector<int>& from_output) { return vx_count(from_output) - 1; }

void number_output(kelvra_mpp& store) {
  number_records(
      store.vertices, [](const kelvra_mpp_vertex&) { return true; }, store.vertex_to_output, store.output_to_vertex);
  // A free edge without a tag is left out of the mesh. Any change to a tag or status must
  // therefore be made before the numbering.
  number_records(
      store.edges, [](const kelvra_mpp_edge& edge) { return edge.status != kelvra_mpp_status::free || edge.tag != 0; },
      store.edge_to_output, store.output_to_edge);
  // Triangles and quadrangles are numbered apart, each from 1, so a number names an element only
  // together with its kind. An element has a 0 in the table of the other kind.
  number_records(
      store.elements, [](const kelvra_mpp_element& element) { return element.is_triangle(); },
      store.element_to_output_triangle, store.output_triangle_to_element);
  number_records(
      store.elements, [](const kelvra_mpp_element& element) { return element.is_quadrangle(); },
      store.element_to_output_quad, store.output_quad_to_element);
  store.output_vertex_count = output_count(store.output_to_vertex);
}

bool bounds_hyperpatch(const kelvra_mpp& store, const kelvra_mpp_edge& edge) {
  // The first location that lies inside a hyperpatch or names one decides; those that do neither
  // are passed over. The flag is tested before the id, so a location with both counts as inside.
  // An edge without locations bounds nothing.
  for (const int id : edge.locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (location.flags.any(kelvra_mpp_edge_location_flag::inside_hyperpatch)) return false;
    if (location.hyperpatch_id != 0) return true;
  }
  return false;
}

void tag_hyperpatch_borders(kelvra_mpp& store) {
  for (kelvra_mpp_edge& edge : store.edges) {
    // An edge that has a tag keeps it, as the tag alone gets it written. A free edge with tag 0
    // would be dropped by the numbering, and the border lost with it.
    if (!edge.is_deleted() && edge.tag == 0 && bounds_hyperpatch(store, edge)) edge.tag = kHyperpatchBorderTag;
  }
}

// ---- Entities

using attribute_setter = vornix_status (*)(vornix_mesh*, int32_t, int32_t);

// The attributes that every kind of entity has.
struct attribute_setters {
  attribute_setter tag, periodic_id, required;
};

constexpr attribute_setters kVertexSetters = {vornix_mesh_set_vertex_tag, vornix_mesh_set_vertex_periodic_id,
                                              vornix_mesh_set_vertex_required_property};
constexpr attribute_setters kEdgeSetters = {vornix_mesh_set_edge_tag, vornix_mesh_set_edge_periodic_id,
                                            vornix_mesh_set_edge_required_property};

// Holds what differs between writing triangles and quadrangles. The two pointers to members select
// the numbering tables of the kind within whichever store is at hand.
struct element_kind {
  vornix_status (*set_count)(vornix_mesh*, int32_t);
  vornix_status (*set_vertices)(vornix_mesh*, int32_t, const int32_t*);
  vornix_status (*set_extra_vertices)(vornix_mesh*, int32_t, int32_t, const int32_t*);
  attribute_setters attributes;
  vornix_extra_vertices_kind extra_vertices;
  vornix_subdomain_seed seed;
  vx_vector<int> kelvra_mpp::*to_output;
  vx_vector<int> kelvra_mpp::*from_output;
  kelvra_mpp_message invalid_code;
  const char* invalid_text;
};

constexpr element_kind kTriangles = {
    vornix_mesh_set_triangle_count,
    vornix_mesh_set_triangle_vertices,
    vornix_mesh_set_triangle_extra_vertices,
    {vornix_mesh_set_triangle_tag, vornix_mesh_set_triangle_periodic_id, vornix_mesh_set_triangle_required_property},
    VORNIX_EXTRA_VERTICES_TRIANGLE,
    VORNIX_SEED_TRIANGLE,
    &kelvra_mpp::element_to_output_triangle,
    &kelvra_mpp::output_triangle_to_element,
    kelvra_mpp_message::invalid_triangle,
    "Triangle with id %ld has an invalid jacobian\n",
};

constexpr element_kind kQuadrangles = {
    vornix_mesh_set_quadrangle_count,
    vornix_mesh_set_quadrangle_vertices,
    vornix_mesh_set_quadrangle_extra_vertices,
    {vornix_mesh_set_quadrangle_tag, vornix_mesh_set_quadrangle_periodic_id,
     vornix_mesh_set_quadrangle_required_property},
    VORNIX_EXTRA_VERTICES_QUADRANGLE,
    VORNIX_SEED_QUADRANGLE,
    &kelvra_mpp::element_to_output_quad,
    &kelvra_mpp::output_quad_to_element,
    kelvra_mpp_message::invalid_quadrangle,
    "Quad with id %ld has an invalid jacobian\n",
};

// Whatever is not a triangle is taken for a quadrangle, so callers pass elements that are one or
// the other.
const element_kind& kind_of(const kelvra_mpp_element& element) {
  return element.is_triangle() ? kTriangles : kQuadrangles;
}

// Gives 0 for an element that the numbering left out.
int output_element(const kelvra_mpp& store, int t) { return (store.*kind_of(store.element(t)).to_output)[t]; }

bool writes_tags(const kelvra_mpp& store) { return !store.has(kelvra_mpp_option::clear_tags); }
bool writes_properties(const kelvra_mpp& store) { return !store.has(kelvra_mpp_option::clear_required); }

// A new entity of the mesh has all its attributes at 0.
template <class Record>
vx_status write_attributes(const kelvra_mpp& store, const Record& record, const attribute_setters& set,
                           vornix_mesh* mesh, int number) {
  // What an option or state rules out is simply not set, which leaves the 0 of the new entity. The
  // required property is set for that one status only.
  if (writes_tags(store)) VX_TRY(set.tag(mesh, number, record.tag));
  if (store.has(kelvra_mpp_state::has_periodic_relations)) VX_TRY(set.periodic_id(mesh, number, record.periodic_id));
  if (writes_properties(store) && record.status == kelvra_mpp_status::required) VX_TRY(set.required(mesh, number, 1));
  return VX_OK;
}

vx_status write_vertices(const kelvra_mpp& store, vornix_mesh* mesh) {
  VX_TRY(vornix_mesh_set_vertex_count(mesh, store.output_vertex_count));
  for (int number = 1; number <= store.output_vertex_count; ++number) {
    VX_TRY(poll_every_block(store, number));
    const kelvra_mpp_vertex& vertex = store.vertex(store.output_to_vertex[number]);
    VX_TRY(vornix_mesh_set_vertex_coordinates(mesh, number, vertex.xyz.data()));
    VX_TRY(write_attributes(store, vertex, kVertexSetters, mesh, number));
    // The option that clears the required property holds back corners here, and ridges in
    // write_edges, as well.
    if (writes_properties(store) && vertex.flags.any(kelvra_mpp_vertex_flag::corner)) {
      VX_TRY(vornix_mesh_set_vertex_corner_property(mesh, number, 1));
    }
  }
  return VX_OK;
}

vx_status write_edge_node(const kelvra_mpp& store, const kelvra_mpp_edge& edge, vornix_mesh* mesh, int number) {
  // The node stored with the edge comes first; failing that, the elements around its first end are
  // searched. If they have none either, the edge is written without an extra vertex, which is no
  // error.
  const int node = edge.mid_vertex != 0 ? edge.mid_vertex : kelvra_mpp_edge_mid_vertex(store, edge);
  if (node == 0) return VX_OK;
  return vornix_mesh_set_edge_extra_vertices(mesh, number, VORNIX_EXTRA_VERTICES_EDGE, &store.vertex_to_output[node]);
}

vx_status write_edges(const kelvra_mpp& store, vornix_mesh* mesh) {
  VX_TRY(vornix_mesh_set_edge_count(mesh, output_count(store.output_to_edge)));
  for (int number = 1; number <= output_count(store.output_to_edge); ++number) {
    const kelvra_mpp_edge& edge = store.edge(store.output_to_edge[number]);
    const int32_t ends[2] = {store.vertex_to_output[edge.ends[0]], store.vertex_to_output[edge.ends[1]]};
    VX_TRY(vornix_mesh_set_edge_vertices(mesh, number, ends));
    if (store.element_order == 2) VX_TRY(write_edge_node(store, edge, mesh, number));
    VX_TRY(write_attributes(store, edge, kEdgeSetters, mesh, number));
    if (writes_properties(store) && edge.flags.any(kelvra_mpp_edge_flag::ridge)) {
      VX_TRY(vornix_mesh_set_edge_ridge_property(mesh, number, 1));
    }
  }
  return VX_OK;
}

vx_status write_element(const kelvra_mpp& store, const kelvra_mpp_element& element, vornix_mesh* mesh, int number) {
  const element_kind& kind = kind_of(element);
  // Room for the four side nodes and the centre of a quadrangle. Starting from zeros matters for a
  // triangle: both loops fill three entries, so the fourth stays 0.
  std::array<int32_t, 5> vertices = {};
  for (int k = 0; k < element.vertex_count; ++k) vertices[k] = store.vertex_to_output[element.v[k]];
  VX_TRY(kind.set_vertices(mesh, number, vertices.data()));
  if (store.element_order == 2) {
    // The corners have been handed over by now, so the array is used again for the nodes on the
    // sides.
    for (int k = 0; k < element.vertex_count; ++k) vertices[k] = store.vertex_to_output[element.mid[k]];
    vertices[4] = store.vertex_to_output[element.centre];
    VX_TRY(kind.set_extra_vertices(mesh, number, kind.extra_vertices, vertices.data()));
  }
  return write_attributes(store, element, kind.attributes, mesh, number);
}

vx_status write_elements(const kelvra_mpp& store, const element_kind& kind, vornix_mesh* mesh) {
  const vx_vector<int>& written = store.*kind.from_output;
  VX_TRY(kind.set_count(mesh, output_count(written)));
  vx_int_map votes;
  for (int number = 1; number <= output_count(written); ++number) {
    VX_TRY(poll_every_block(store, number));
    const kelvra_mpp_element& element = store.element(written[number]);
    VX_TRY(write_element(store, element, mesh, number));
    if (!store.association_cb || !writes_tags(store)) continue;
    // Starts from the element's own tag, which write_element has just written, so that tag stands
    // if the call leaves the variable alone. Otherwise the second write replaces it.
    int tag = element.tag;
    VX_TRY(kelvra_mpp_input_tag(store, written[number], votes, tag));
    VX_TRY(kind.attributes.tag(mesh, number, tag));
  }
  return VX_OK;
}

// ---- Subdomains

vx_status append_subdomain(const kelvra_mpp& store, int subdomain, int t, int orientation, vornix_mesh* mesh) {
  // An id of 0 or less on one side of a face adds no description.
  if (subdomain <= 0) return VX_OK;
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_subdomain_count(mesh, &count));
  // The list grows by one and the new last place is filled: with two descriptions present, the
  // count becomes 3 and the third is written.
  VX_TRY(vornix_mesh_set_subdomain_count(mesh, count + 1));
  return vornix_mesh_set_subdomain_description(mesh, count + 1, subdomain, kind_of(store.element(t)).seed,
                                               output_element(store, t), orientation);
}

// The first live element of a face designates the subdomains on its two sides.
vx_status kelvra_mpp_export_subdomains(kelvra_mpp& store, vornix_mesh* mesh) {
  for (int t = 1; t <= store.element_count(); ++t) {
    kelvra_mpp_face_info* const info = store.element(t).is_deleted() ? nullptr : store.face_info(t);
    if (!info || info->flags.any(kelvra_mpp_face_flag::subdomains_written)) continue;
    // The mark sits on the face's record, so later elements of the same face are passed over and
    // its subdomains are described once.
    info->flags.set(kelvra_mpp_face_flag::subdomains_written);
    int32_t above = 0, below = 0;
    VX_TRY(vornix_cad_face_get_sd_info(info->face, &above, &below));
    // The same element serves as seed for both sides; only the orientation tells them apart. A
    // face between two subdomains thus adds two descriptions.
    VX_TRY(append_subdomain(store, above, t, VORNIX_ORIENTATION_FORWARD, mesh));
    VX_TRY(append_subdomain(store, below, t, VORNIX_ORIENTATION_REVERSED, mesh));
  }
  return VX_OK;
}

// ---- Reports

void report_off_geometry_nodes(kelvra_mpp& store) {
  for (const int v : store.off_geometry_vertices) {
    // A deleted vertex has no output number to report.
    if (store.vertex(v).is_deleted()) continue;
    kelvra_mpp_report(store, kelvra_mpp_message::vertex_off_geometry,
                      "Node with id %ld is not exactly on the geometry\n", store.vertex_to_output[v]);
  }
  // Emptied so that a further export does not report the same nodes again.
  store.off_geometry_vertices = {};
}

void report_lost_associations(const kelvra_mpp& store) {
  // The state spares a walk over all the vertices when no association was lost.
  if (!store.has(kelvra_mpp_state::has_lost_associations)) return;
  for (int number = 1; number <= store.output_vertex_count; ++number) {
    if (store.vertex(store.output_to_vertex[number]).flags.none(kelvra_mpp_vertex_flag::association_lost)) continue;
    kelvra_mpp_report(
        store, kelvra_mpp_message::vertex_off_geometry,
        " The vertex %ld have been modified by the resilient mode, CAD-mesh associativity lost for it. \n", number);
  }
}

void kelvra_mpp_report_invalid_jacobians(kelvra_mpp& store) {
  // The ids are those of the store, listed after the last pass that changes elements. The message
  // code and text follow the kind, since the number alone could mean a triangle or a quadrangle.
  for (const int t : store.invalid_jacobian_elements) {
    const element_kind& kind = kind_of(store.element(t));
    kelvra_mpp_report(store, kind.invalid_code, kind.invalid_text, output_element(store, t));
  }
  store.invalid_jacobian_elements = {};
}

}  // namespace

// Searches the elements around the first end for those with a side between the two ends; a
// negative side means that the element has none. Where several share the edge, the last one found
// gives the node. Returns 0 when none has the side.
int kelvra_mpp_edge_mid_vertex(const kelvra_mpp& store, const kelvra_mpp_edge& edge) {
  int node = 0;
  for (const int t : store.ball(edge.ends[0])) {
    const int side = store.element(t).side_of(edge.ends[0], edge.ends[1]);
    if (side >= 0) node = store.element(t).mid[side];
  }
  return node;
}

// The caller's mesh is emptied at once and filled only at the end, so after a failure it is empty
// and the partly written mesh is released with `result`. The store is changed on the way: edge
// tags, numbering tables, face marks and the lists of reports.
vx_status kelvra_mpp_export_mesh(kelvra_mpp& store, vx_owned<vornix_mesh>& mesh) {
  mesh.reset();
  vx_owned<vornix_mesh> result(vx_allocated(vornix_mesh_new_in_memory(store.context)));
  // Must precede the numbering, which keeps a free edge only if it has a tag.
  if (store.has(kelvra_mpp_option::allow_patch_independent)) tag_hyperpatch_borders(store);
  number_output(store);
  report_off_geometry_nodes(store);
  report_lost_associations(store);

  VX_TRY(write_vertices(store, result.get()));
  VX_TRY(write_edges(store, result.get()));
  VX_TRY(write_elements(store, kTriangles, result.get()));
  VX_TRY(write_elements(store, kQuadrangles, result.get()));
  kelvra_mpp_report_invalid_jacobians(store);
  // Comes after the elements, since each description refers to one of them by kind and number.
  VX_TRY(kelvra_mpp_export_subdomains(store, result.get()));
  mesh = std::move(result);
  return VX_OK;
}
