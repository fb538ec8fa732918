/*
 * Fills the vertex side of the store in two passes. kelvra_mpp_assemble_vertices copies the vertex
 * table and then marks vertices from faces, wires and polygons, in that order, as wires give way
 * to what a face has claimed. kelvra_mpp_assemble_face_locations ties the vertices to their (u, v)
 * on faces and to polygons, so it needs the vertices to exist. The indices it returns let the
 * elements find the location of each corner.
 */
#include <algorithm>

#include "postprocess/assembly/assembly.h"
#include "postprocess/store/messages.h"
#include "process/periodic_data.h"

namespace {

// A large mesh takes long enough to copy and describe for the host to be asked between blocks of its vertices.
constexpr int kVerticesPerPoll = 1 << 16;

vx_status poll_every_block(const kelvra_mpp& store, int i) {
  return (i + 1) % kVerticesPerPoll == 0 ? kelvra_mpp_poll(store) : VX_OK;
}

// What a CAD entity says of a vertex on it.
struct vertex_marks {
  int32_t tag = 0;
  int32_t required = 0;
  int32_t corner = 0;
};

// The tag is overwritten even by 0, while required and corner are only ever set. A vertex
// described twice thus keeps those two and takes the last tag.
void apply(const vertex_marks& marks, kelvra_mpp_vertex& vertex) {
  vertex.tag = marks.tag;
  if (marks.required) vertex.status = kelvra_mpp_status::required;
  if (marks.corner) vertex.flags.set(kelvra_mpp_vertex_flag::corner);
}

// On a line of five vertices, k = 0 takes first, k = 4 takes last, and 1 to 3 get empty marks with
// tag 0. A line of one vertex takes first.
vertex_marks marks_along(const kelvra_line_entity& curve, int k, const vertex_marks& first, const vertex_marks& last) {
  if (k == 0) return first;
  return k == vx_count(curve.line) - 1 ? last : vertex_marks{};
}

kelvra_mpp_vertex& vertex_of_table(kelvra_mpp& store, int index) {
  return store.vertex(kelvra_mpp_vertex_of_table(index));
}

// Describes the vertices. Of the faces that meet at a vertex, the first one decides.
class vertex_describer {
 public:
  vertex_describer(const kelvra_cad_model& model, kelvra_mpp& store, vx_int_set& tags)
      : model_(model), store_(store), tags_(tags), on_face_(model.vertices.count()) {}

  // Sides come before points, so a vertex on both keeps the marks of the side. A face without a
  // mesh still claims both.
  vx_status describe(const kelvra_face& face) {
    for (const kelvra_edge& side : face.edges) describe_side(side);
    for (const kelvra_point& point : face.points) {
      vertex_marks marks;
      vornix_cad_point_get_tag(point.handle, &marks.tag);
      vornix_cad_point_get_corner_property(point.handle, &marks.corner);
      claim(point.vertex, marks);
    }
    if (!face.mesh) return VX_OK;
    for (int i = face.mesh->boundary_vertex_count(); i < vx_count(face.vertex_map); ++i) {
      VX_TRY(poll_every_block(store_, described_++));
      claim(face.vertex_map[i], {});
    }
    return VX_OK;
  }

  // Wires do not claim, so where two of them share a vertex off the faces, the later one sets its
  // tag.
  void describe(const kelvra_wire& wire) {
    vertex_marks first, last;
    vornix_cad_wire_get_extremities_tag(wire.handle, &first.tag, &last.tag);
    for (int k = 0; k < vx_count(wire.line); ++k) {
      if (!on_face_[wire.line[k].vertex]) mark(wire.line[k].vertex, marks_along(wire, k, first, last));
    }
  }

  // These marks bypass on_face_ and tags_: they apply even to a vertex that a face has claimed,
  // whose tag gives way to the polygon's.
  void describe(const kelvra_polygonal_face& polygon) {
    for (int k = 0; k < polygon.side_count; ++k) {
      apply({polygon.point_tags[k], polygon.point_required[k] == 1, polygon.point_corner[k] == 1},
            vertex_of_table(store_, polygon.vertices[k]));
    }
  }

 private:
  void describe_side(const kelvra_edge& side) {
    vertex_marks first, last;
    vornix_cad_edge_get_extremities_tag(side.handle, &first.tag, &last.tag);
    vornix_cad_edge_get_extremities_required_property(side.handle, &first.required, &last.required);
    vornix_cad_edge_get_extremities_corner_property(side.handle, &first.corner, &last.corner);
    for (int k = 0; k < vx_count(side.line); ++k) claim(side.line[k].vertex, marks_along(side, k, first, last));
  }

  void claim(int index, const vertex_marks& marks) {
    if (on_face_[index]) return;
    on_face_[index] = true;
    mark(index, marks);
    if (!model_.periodic) return;
    const int periodic_id = model_.periodic->vertex_periodic_ids[index];
    vertex_of_table(store_, index).periodic_id = periodic_id;
    store_.max_vertex_periodic_id = std::max(store_.max_vertex_periodic_id, periodic_id);
  }

  void mark(int index, const vertex_marks& marks) {
    apply(marks, vertex_of_table(store_, index));
    tags_.insert(marks.tag);
  }

  const kelvra_cad_model& model_;
  kelvra_mpp& store_;
  vx_int_set& tags_;
  // Indexed by position in the vertex table, not by store number.
  vx_vector<bool> on_face_;
  // The inner vertices of the faces described so far: many small faces take as long as one large one.
  int described_ = 0;
};

// Vertices go in by table order with none left out, because kelvra_mpp_vertex_of_table derives the
// store number from the table index alone.
vx_status copy_vertex_table(const kelvra_vertex_table& table, kelvra_mpp& store) {
  const bool anisotropic = store.has(kelvra_mpp_option::anisotropic);
  for (int i = 0; i < table.count(); ++i) {
    VX_TRY(poll_every_block(store, i));
    kelvra_metric& size = store.vertex_size(kelvra_mpp_add_vertex(store, table.xyz[i]));
    if (anisotropic) {
      size = table.sizes[i].metric;
    } else {
      size.iso() = table.sizes[i].iso();
    }
  }
  return VX_OK;
}

// Adds one location per entry of the vertex map, in order, which outline_of counts on. A vertex on
// a seam can have two entries, and so two locations with different (u, v).
void locate_on_face(const kelvra_face& face, kelvra_mpp& store) {
  const kelvra_face_local_mesh& mesh = *face.mesh;
  for (int i = 0; i < vx_count(face.vertex_map); ++i) {
    const int v = kelvra_mpp_vertex_of_table(face.vertex_map[i]);
    kelvra_mpp_vertex_add_face_location(store, v, face.handle, mesh.uv[i]);
    // The vertex map holds edge vertices, then CAD points, then inner vertices. With 10 edge
    // vertices and 12 boundary vertices, entries 10 and 11 become required.
    const bool is_cad_point = i >= mesh.edge_vertex_count && i < mesh.boundary_vertex_count();
    if (is_cad_point) store.vertex(v).status = kelvra_mpp_status::required;
  }
}

void locate_on_polygon(const kelvra_polygonal_face& polygon, kelvra_mpp& store) {
  for (int k = 0; k < polygon.side_count; ++k) {
    kelvra_mpp_vertex_location location;
    location.vertex = kelvra_mpp_vertex_of_table(polygon.vertices[k]);
    location.kind = kelvra_mpp_vertex_location_kind::polygon;
    kelvra_mpp_vertex_add_location(store, location);
  }
}

}  // namespace

vx_status kelvra_mpp_assemble_vertices(const kelvra_cad_model& model, kelvra_mpp& store, vx_int_set& tags) {
  VX_TRY(copy_vertex_table(model.vertices, store));
  vertex_describer describer(model, store, tags);
  for (const kelvra_face& face : model.faces) VX_TRY(describer.describe(face));
  for (const kelvra_wire& wire : model.wires) describer.describe(wire);
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) describer.describe(polygon);
  return VX_OK;
}

vx_vector<int> kelvra_mpp_assemble_face_locations(const kelvra_cad_model& model, kelvra_mpp& store) {
  vx_vector<int> first_locations;
  for (const kelvra_face& face : model.faces) {
    // A missing face gets an entry too, as the list is read by face.index. Starting without
    // locations, three faces of which the first has 5 vertices and the second is missing give 0,
    // 5, 5.
    first_locations.push_back(vx_count(store.vertex_locations));
    if (face.flags.none(kelvra_face_flag::missing)) locate_on_face(face, store);
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) locate_on_polygon(polygon, store);
  return first_locations;
}
