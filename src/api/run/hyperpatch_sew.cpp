// The store that is sewn from the part of the result that was kept and the new meshes of the hyperpatches.
#include <algorithm>
#include <optional>

#include "api/messages.h"
#include "api/postprocessing.h"
#include "api/run/hyperpatch.h"
#include "api/session.h"
#include "postprocess/cad/association.h"
#include "postprocess/export/export.h"
#include "postprocess/stage.h"
#include "postprocess/store.h"
#include "postprocess/store/messages.h"
#include "process/process.h"
#include "util/cad_access.h"
#include "util/format.h"

namespace {

using option = kelvra_mpp_option;
using state_flag = kelvra_mpp_state;
using vertex_flag = kelvra_mpp_vertex_flag;
using location_flag = kelvra_mpp_vertex_location_flag;

// The vertex flags that a kept vertex carries over; a second-order node is made anew.
constexpr vx_flags<vertex_flag> kKeptVertexFlags{vertex_flag::corner, vertex_flag::ghost,
                                                 vertex_flag::on_original_geometry};
// Of the old edge flags only these two are carried over; any other mark set on a kept edge ends
// with the old store.
constexpr vx_flags<kelvra_mpp_edge_flag> kKeptEdgeFlags{kelvra_mpp_edge_flag::ridge, kelvra_mpp_edge_flag::boundary};

// An element counts as replaced when its face info names a nonzero hyperpatch. One without face
// info is on no hyperpatch and stays.
bool is_replaced(const kelvra_mpp& store, int t) {
  const kelvra_mpp_face_info* info = store.face_info(t);
  return info && info->hyperpatch_id != 0;
}

// Only locations on a CAD edge can bound the replaced part. A location of another kind gives
// false, and that alone keeps its edge alive in `drop_edges`.
bool bounds_replaced_part(const kelvra_mpp_edge_location& location) {
  return location.is_on_edge() &&
         (location.hyperpatch_id != 0 || location.flags.any(kelvra_mpp_edge_location_flag::inside_hyperpatch));
}

// The location is flagged, not removed, so ids held elsewhere still match. `kept_part_copier`
// passes over flagged locations when it copies a vertex, and its lookup table then answers
// `kelvra_mpp_no_location` for them.
void skip_location(kelvra_mpp& store, int location) {
  kelvra_mpp_vertex_location& at = store.vertex_locations[location];
  at.flags.set(location_flag::skipped);
  store.vertex(at.vertex).flags.clear(vertex_flag::on_original_geometry);
}

// Deletes the elements on hyperpatches and flags the vertex locations their corners used. The
// vertices themselves stay for now, as kept elements on the border may share them;
// `kelvra_hyperpatch_mark_replaced` decides on them once the edges are dropped too.
void drop_elements(kelvra_mpp& store) {
  for (int t = 1; t <= store.element_count(); ++t) {
    kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted() || !is_replaced(store, t)) continue;
    element.mark_deleted();
    for (const int id : element.locations) {
      for (const int corner : store.element_locations[id].corner_locations) {
        // A location without a place on a CAD face can have corners that point nowhere, so the
        // sentinel has to be tested before it is used as an index.
        if (corner != kelvra_mpp_no_location) skip_location(store, corner);
      }
    }
    for (const int v : element.corners()) store.vertex(v).flags.clear(vertex_flag::on_original_geometry);
  }
}

// An edge stays while one of its locations lies outside the hyperpatches; it then keeps only those.
void drop_edges(kelvra_mpp& store) {
  for (int e = 1; e <= store.edge_count(); ++e) {
    kelvra_mpp_edge& edge = store.edge(e);
    if (edge.is_deleted()) continue;
    // Stays false for an edge with an empty location list too, so such an edge is deleted like one
    // that lies wholly in the replaced part.
    bool kept = false;
    for (const int id : edge.locations) {
      const kelvra_mpp_edge_location& location = store.edge_locations[id];
      if (!bounds_replaced_part(location)) {
        kept = true;
        continue;
      }
      skip_location(store, location.loc0);
      skip_location(store, location.loc1);
    }
    if (!kept) {
      edge.mark_deleted();
      continue;
    }
    // Removal puts the last entry in the freed slot, so the walk goes from the back: the entry
    // moved down has been looked at already. With locations A, B, C and B to be removed, i = 1
    // takes C, which passed at i = 2, and the list becomes A, C. A forward walk would step over
    // the moved entry. The built count falls with each removal but not below zero.
    for (int i = edge.locations.size() - 1; i >= 0; --i) {
      const kelvra_mpp_edge_location& location = store.edge_locations[edge.locations[i]];
      if (!location.is_on_edge() || location.hyperpatch_id == 0) continue;
      edge.locations[i] = edge.locations.back();
      edge.locations.truncate(edge.locations.size() - 1);
      edge.built_location_count = std::max(0, edge.built_location_count - 1);
    }
  }
}

// ---- Copying the kept part ----

class kept_part_copier {
 public:
  // Both tables are indexed by old numbers. Vertices count from 1, hence the extra slot, and 0
  // there means not copied; locations count from 0 and use `kelvra_mpp_no_location` for the same
  // purpose.
  kept_part_copier(kelvra_mpp& store, const kelvra_mpp& old_store, vx_pair_map& edge_map)
      : store_(store), old_(old_store), edge_map_(edge_map), new_vertex_(old_store.vertex_count() + 1, 0),
        new_location_(vx_count(old_store.vertex_locations), kelvra_mpp_no_location) {}

  // Vertices go first because `copy_edge` and `copy_element` translate their ends, corners and
  // locations through the tables that `copy_vertex` fills. They are walked in rising order without
  // the deleted ones, exactly as `kelvra_hyperpatch_mark_replaced` counted them; the numbers it
  // wrote to the vertex map hold only while both walks agree and the new store starts out empty.
  vx_status copy() {
    for (int v = 1; v <= old_.vertex_count(); ++v) {
      if (!old_.vertex(v).is_deleted()) copy_vertex(v);
    }
    for (int e = 1; e <= old_.edge_count(); ++e) {
      if (!old_.edge(e).is_deleted()) VX_TRY(copy_edge(e));
    }
    for (int t = 1; t <= old_.element_count(); ++t) {
      if (!old_.element(t).is_deleted()) VX_TRY(copy_element(t));
    }
    return VX_OK;
  }

 private:
  void copy_vertex(int v) {
    const kelvra_mpp_vertex& from = old_.vertex(v);
    const int n = new_vertex_[v] = kelvra_mpp_add_vertex(store_, from.xyz);
    kelvra_mpp_vertex& to = store_.vertex(n);
    to.tag = from.tag, to.periodic_id = from.periodic_id, to.status = from.status;
    to.flags = from.flags & kKeptVertexFlags;
    store_.vertex_size(n) = old_.vertex_size(v);
    for (const int id : from.locations) {
      const kelvra_mpp_vertex_location& location = old_.vertex_locations[id];
      // Its slot in `new_location_` stays at `kelvra_mpp_no_location`, so an edge or element that
      // still refers to it ends the copy with an error and is not tied to a wrong place.
      if (location.flags.any(location_flag::skipped)) continue;
      kelvra_mpp_vertex_location copy = location;
      // A location points back to its vertex, so the copied record must be turned to the new
      // number before it is added.
      copy.vertex = n;
      copy.flags = location.flags & vx_flags<location_flag>{location_flag::on_original_geometry};
      new_location_[id] = kelvra_mpp_vertex_add_location(store_, copy);
    }
  }

  vx_status copy_edge(int e) {
    const kelvra_mpp_edge& from = old_.edge(e);
    const int a = new_vertex_[from.ends[0]], b = new_vertex_[from.ends[1]];
    // Does not happen as long as vertices are deleted only when no element or edge uses them; a
    // zero here means that the marking and the copying disagree.
    if (a == 0 || b == 0) return VX_ERROR;
    const int n = kelvra_mpp_add_edge(store_, a, b);
    kelvra_mpp_edge& to = store_.edge(n);
    to.tag = from.tag, to.periodic_id = from.periodic_id, to.status = from.status;
    to.flags = from.flags & kKeptEdgeFlags;
    to.aux_ids = from.aux_ids;
    to.built_location_count = from.built_location_count;
    // This is what lets the sewer find the kept border edges: `edge_between` looks in the same
    // map, so a hyperpatch reuses the edge of its kept neighbour and does not lay a second one
    // between the same two vertices.
    edge_map_.set({a, b}, n);
    for (const int id : from.locations) {
      const kelvra_mpp_edge_location& location = old_.edge_locations[id];
      const int loc0 = new_location_[location.loc0], loc1 = new_location_[location.loc1];
      if (loc0 == kelvra_mpp_no_location || loc1 == kelvra_mpp_no_location) return VX_ERROR;
      if (location.is_on_wire()) {
        kelvra_mpp_edge_add_wire_location(store_, n, location.cad_wire(), loc0, loc1);
        continue;
      }
      const int copy = kelvra_mpp_edge_add_edge_location(store_, n, location.cad_edge(), loc0, loc1);
      // The add call is not given the face count, so it is carried over by hand.
      store_.edge_locations[copy].face_count = location.face_count;
    }
    return VX_OK;
  }

  vx_status copy_element(int t) {
    const kelvra_mpp_element& from = old_.element(t);
    // A triangle fills three entries and leaves the last at 0. As vertices count from 1, a zero
    // fourth corner tells a triangle from a quadrangle.
    std::array<int, 4> corners{};
    for (int k = 0; k < from.vertex_count; ++k) {
      corners[k] = new_vertex_[from.v[k]];
      if (corners[k] == 0) return VX_ERROR;
    }
    const int n = kelvra_mpp_add_element(store_, corners);
    kelvra_mpp_element& to = store_.element(n);
    to.tag = from.tag, to.periodic_id = from.periodic_id, to.status = from.status;
    // A quadrangle has two face locations, one for each of its triangles, so three corners per
    // location are enough for either shape.
    for (const int id : from.locations) {
      const kelvra_mpp_element_location& location = old_.element_locations[id];
      if (!location.is_on_face()) {
        kelvra_mpp_element_add_polygon_location(store_, n);
        continue;
      }
      std::array<int, 3> corner_locations{};
      for (int k = 0; k < 3; ++k) {
        corner_locations[k] = new_location_[location.corner_locations[k]];
        if (corner_locations[k] == kelvra_mpp_no_location) return VX_ERROR;
      }
      kelvra_mpp_element_add_face_location(store_, n, location.face_info->face, corner_locations);
    }
    store_.element(n).built_location_count = from.built_location_count;
    return VX_OK;
  }

  kelvra_mpp& store_;
  const kelvra_mpp& old_;
  vx_pair_map& edge_map_;
  vx_int_array new_vertex_;
  vx_int_array new_location_;
};

// ---- Sewing one hyperpatch ----

// What the CAD says of a vertex of the nested model, and the local vertex of the sub-mesh that it is, if any.
struct vertex_origin {
  // 0 when the vertex is new, made by the nested meshing, and so has no counterpart in the old
  // result.
  int local = 0;
  int tag = 0;
  // Counts only for a vertex with `local` 0; for the others the flags of the group's vertex list
  // decide.
  bool required = false;
  bool corner = false;
  // Set by the first CAD entity that describes the vertex; see `know`.
  bool known = false;
};

// Adds the mesh of one group to the store. The model's vertices, numbered from 0, are first turned
// into store vertices, and everything after that goes through `store_of_`. The vertex and edge
// maps live in the state and not here, so what one group adds is found by the next, and
// neighbouring hyperpatches join along shared vertices and edges.
class hyperpatch_sewer {
 public:
  hyperpatch_sewer(kelvra_hyperpatch_state& state, kelvra_hyperpatch_group& group, kelvra_mpp& store)
      : state_(state), group_(group), store_(store), model_(group.nested->process->model),
        store_of_(model_.vertices.count(), 0), origins_(model_.vertices.count()) {}

  // The order is fixed by what each step reads: `make_vertices` needs the origins, every later
  // step needs `store_of_`, and `sew_elements` needs the locations that `locate_on_faces`
  // recorded. Edges are sewn curve by curve, elements face by face, and faces without a mesh add
  // nothing.
  vx_status sew() {
    VX_TRY(find_origins());
    VX_TRY(make_vertices());
    locate_on_faces();
    for (const kelvra_curve& curve : model_.edge_curves()) VX_TRY(sew_curve(curve));
    for (const kelvra_face& face : model_.faces) {
      if (face.is_meshed()) VX_TRY(sew_elements(face));
    }
    return VX_OK;
  }

 private:
  // ---- Vertices

  void know(int index, int local, vertex_origin marks) {
    // The first caller settles the marks of a vertex; a later one can only supply a local number
    // where none was found. If a plain CAD edge reports a vertex with 0 and a face point then
    // reports it as 7, the local number becomes 7, but the point's corner mark is not taken.
    vertex_origin& origin = origins_[index];
    if (origin.known) {
      if (origin.local == 0) origin.local = local;
      return;
    }
    marks.local = local, marks.known = true;
    origin = marks;
  }

  // Sides are asked before the points of the same face, so for a vertex on both the marks come
  // from the side. A vertex that neither mentions keeps a default origin and becomes a new store
  // vertex without tag.
  vx_status find_origins() {
    for (const kelvra_face& face : model_.faces) {
      for (const kelvra_edge& side : face.edges) VX_TRY(find_side_origins(side));
      for (const kelvra_point& point : face.points) {
        vertex_origin marks;
        int32_t tag = 0, corner = 0;
        vornix_cad_point_get_tag(point.handle, &tag);
        vornix_cad_point_get_corner_property(point.handle, &corner);
        marks.corner = corner != 0;
        know(point.vertex, local_or_zero(tag), marks);
      }
    }
    return VX_OK;
  }

  // Local numbers run from 1 to the length of the vertex list, and any other tag means no sub-mesh
  // vertex. With 5 vertices, tag 5 gives 5, while 0 and 6 give 0.
  int local_or_zero(int tag) const { return tag >= 1 && tag <= group_.vertex_count() ? tag : 0; }

  // The ends of a CAD edge are sub-mesh vertices, their tags the local numbers; so are the vertices that an imposed
  // discretisation keeps.
  vx_status find_side_origins(const kelvra_edge& side) {
    if (side.line.empty()) return VX_OK;
    std::array<int32_t, 2> tags{}, required{}, corner{};
    vornix_cad_edge_get_extremities_tag(side.handle, &tags[0], &tags[1]);
    vornix_cad_edge_get_extremities_required_property(side.handle, &required[0], &required[1]);
    vornix_cad_edge_get_extremities_corner_property(side.handle, &corner[0], &corner[1]);
    const int last = vx_count(side.line) - 1;
    for (int end = 0; end < 2; ++end) {
      know(side.line[end == 0 ? 0 : last].vertex, local_or_zero(tags[end]),
           {.tag = tags[end], .required = required[end] != 0, .corner = corner[end] != 0});
    }
    if (side.flags.none(kelvra_edge_flag::dcad)) {
      // Without an imposed discretisation the inner vertices were placed by the mesher and match
      // nothing in the sub-mesh. They are still made known, with local number 0.
      for (int k = 1; k < last; ++k) know(side.line[k].vertex, 0, {});
      return VX_OK;
    }
    vornix_dcad_edge_discretization* imposed = nullptr;
    VX_TRY(vornix_dcad_query_edge_discretization(model_.dcad, side.handle, &imposed));
    int32_t free_start = 0;
    vornix_dcad_edge_discretization_query_property(imposed, VORNIX_DISCRETIZATION_FREE_START, &free_start);
    for (int k = 1; k < last; ++k) {
      int32_t tag = 0;
      // The discretisation counts its vertices from 1 and leaves out a free start. Without one,
      // line index 1 is its vertex 2, as index 0 is vertex 1; with one, index 0 is not listed and
      // index 1 is vertex 1. A failed query is read as no tag.
      if (vornix_dcad_edge_discretization_get_vertex_tag(imposed, k + 1 - free_start, &tag) != VX_OK) tag = 0;
      know(side.line[k].vertex, local_or_zero(tag), {});
    }
    return VX_OK;
  }

  // Turns each model vertex into a store vertex and fills `store_of_`. Coordinates and size are
  // written even when the store vertex existed before, so for a vertex shared with the kept part
  // or with an earlier group the values of this group's model remain.
  vx_status make_vertices() {
    const bool anisotropic = store_.has(option::anisotropic);
    for (int index = 0; index < model_.vertices.count(); ++index) {
      const vertex_origin& origin = origins_[index];
      const int v = store_of_[index] = store_vertex(origin, model_.vertices.xyz[index]);
      kelvra_mpp_vertex& vertex = store_.vertex(v);
      vertex.xyz = model_.vertices.xyz[index];
      kelvra_metric& size = store_.vertex_size(v);
      if (anisotropic) {
        size = model_.vertices.sizes[index].metric;
      } else {
        size.iso() = model_.vertices.sizes[index].iso();
      }
      const bool from_result = origin.local != 0;
      vertex.tag = from_result ? group_.vertex(origin.local).tag : 0;
      const bool required = from_result ? group_.vertex(origin.local).flags.any(kelvra_hyperpatch_vertex_flag::required)
                                        : origin.required;
      // Only ever sets the status: a vertex that the kept part or an earlier group made required
      // stays so.
      if (required) vertex.status = kelvra_mpp_status::required;
      if (origin.corner) vertex.flags.set(vertex_flag::corner);
    }
    return VX_OK;
  }

  // The store vertex of a result vertex is shared by every face and group that uses it.
  int store_vertex(const vertex_origin& origin, vec3 xyz) {
    if (origin.local == 0) return kelvra_mpp_add_vertex(store_, xyz);
    const kelvra_hyperpatch_vertex& local = group_.vertex(origin.local);
    // A reference into the shared map, so the assignment below is what later groups see. The entry
    // is nonzero already when the vertex survived in the kept part or an earlier group made it;
    // returning that number is what closes the seam. The ghost mark is given only to a vertex that
    // is made here.
    int& mapped = state_.vertex_map[local.result_vertex];
    if (mapped != 0) return mapped;
    mapped = kelvra_mpp_add_vertex(store_, xyz);
    if (local.flags.any(kelvra_hyperpatch_vertex_flag::ghost_candidate)) {
      store_.vertex(mapped).flags.set(vertex_flag::ghost);
    }
    return mapped;
  }

  // Gives each vertex one location per face and local number, and keeps the ids so that elements
  // can name them. A model vertex that occurs twice in a face's list, with two parameter pairs,
  // gets two locations, and each element uses the one on its own side.
  void locate_on_faces() {
    face_locations_.assign(model_.faces.size(), {});
    for (const kelvra_face& face : model_.faces) {
      if (!face.is_meshed()) continue;
      vx_int_array& ids = face_locations_[face.index];
      const kelvra_face_local_mesh& mesh = *face.mesh;
      for (int i = 0; i < vx_count(face.vertex_map); ++i) {
        const int v = store_of_[face.vertex_map[i]];
        ids.push_back(kelvra_mpp_vertex_add_face_location(store_, v, face.handle, mesh.uv[i]));
        // Covers the local vertices that come after those of the edges and before the interior.
        // With an edge count of 10 and a boundary count of 12, numbers 10 and 11 are raised to
        // required.
        if (i >= mesh.edge_vertex_count && i < mesh.boundary_vertex_count()) {
          kelvra_mpp_raise(store_.vertex(v).status, kelvra_mpp_status::required);
        }
      }
    }
  }

  // ---- Edges

  static bool on_meshed_face(const kelvra_edge* use) { return use->face->is_meshed(); }

  int vertex_at(const kelvra_edge& side, int k) const { return store_of_[side.line[k].vertex]; }

  // The store edge between two store vertices, whichever way it runs, or 0.
  int edge_between(int a, int b) const {
    const int* known = state_.edge_map.find({a, b});
    if (!known) known = state_.edge_map.find({b, a});
    return known ? *known : 0;
  }

  // The store edges of the segments of the first use; 0 for a segment whose ends are one vertex.
  vx_int_array make_edges(const kelvra_edge& side) {
    // Holds one entry per segment, so entry j always belongs to segment j of the first use, even
    // where no edge is made.
    vx_int_array edges;
    const int tag = vx_get(vornix_cad_edge_get_tag, side.handle);
    const bool feature = vx_get(vornix_cad_edge_query_property, side.handle, VORNIX_EDGE_REQUIRED);
    const bool ridge = vx_get(vornix_cad_edge_query_property, side.handle, VORNIX_EDGE_RIDGE);
    for (int j = 0; j + 1 < vx_count(side.line); ++j) {
      const int a = vertex_at(side, j), b = vertex_at(side, j + 1);
      if (a == b) {
        edges.push_back(0);
        continue;
      }
      // An edge that exists already, from the kept part or from an earlier curve or group, is used
      // as it is: its tag, status and flags are not overwritten by those of this CAD edge.
      if (const int known = edge_between(a, b)) {
        edges.push_back(known);
        continue;
      }
      // The store edge runs against the segment, and the map key below has the same order as its
      // ends. `locate_use` therefore has to compare directions and cannot assume that an edge
      // follows its line.
      const int e = kelvra_mpp_add_edge(store_, b, a);
      kelvra_mpp_edge& edge = store_.edge(e);
      edge.tag = tag;
      if (feature) edge.status = kelvra_mpp_status::feature;
      edge.flags.assign(kelvra_mpp_edge_flag::ridge, ridge);
      state_.edge_map.set({b, a}, e);
      edges.push_back(e);
    }
    return edges;
  }

  // The vertices that the host's discretisation keeps get their tags back; its free ends become ghosts.
  vx_status impose(const kelvra_edge& side, const vx_int_array& edges) {
    // Called at most once per curve, with the first use that carries a discretisation. Its line
    // may run against the use that `edges` came from, which does no harm: vertices are found
    // through this use's own line, and all the edges get the same status.
    vornix_dcad_edge_discretization* imposed = nullptr;
    VX_TRY(vornix_dcad_query_edge_discretization(model_.dcad, side.handle, &imposed));
    int32_t free_start = 0, free_end = 0;
    vornix_dcad_edge_discretization_query_property(imposed, VORNIX_DISCRETIZATION_FREE_START, &free_start);
    vornix_dcad_edge_discretization_query_property(imposed, VORNIX_DISCRETIZATION_FREE_END, &free_end);
    const int last = vx_count(side.line) - 1;
    for (int k = 0; k <= last; ++k) {
      kelvra_mpp_vertex& vertex = store_.vertex(vertex_at(side, k));
      // A free end is not among the listed vertices, so it is marked and left before its number
      // would be asked for. The number used below for the others is shifted by a free start in the
      // same way as in `find_side_origins`.
      if ((k == 0 && free_start) || (k == last && free_end)) {
        vertex.flags.set(vertex_flag::ghost);
        continue;
      }
      int32_t tag = 0;
      if (vornix_dcad_edge_discretization_get_vertex_tag(imposed, k + 1 - free_start, &tag) != VX_OK) continue;
      const int local = local_or_zero(tag);
      if (local == 0) continue;
      vertex.tag = group_.vertex(local).tag;
      if (group_.vertex(local).flags.any(kelvra_hyperpatch_vertex_flag::required)) {
        vertex.status = kelvra_mpp_status::required;
      }
    }
    // Includes edges that came from the kept part; the zeros stand for segments that have no edge.
    for (const int e : edges) {
      if (e != 0) store_.edge(e).status = kelvra_mpp_status::required;
    }
    return VX_OK;
  }

  vx_status locate_on_point(int point_id, int v) {
    vornix_cad_vertex* point = nullptr;
    VX_TRY(vornix_cad_get_vertex(model_.cad, point_id, &point));
    // No point under this id is not an error; the vertex then simply gets no point location.
    if (point) kelvra_mpp_vertex_add_point_location(store_, v, point);
    return VX_OK;
  }

  // A use may run against the first one, so each segment finds its store edge by its own two ends.
  vx_status locate_use(const kelvra_edge& side) {
    const int last = vx_count(side.line) - 1;
    const bool smooth_cut = vx_get(vornix_cad_edge_query_property, side.handle, VORNIX_EDGE_SMOOTH_CUT);
    // The face tag serves as the hyperpatch number of the edge location. A smooth cut passes 0
    // instead, the value that elsewhere stands for no hyperpatch.
    const int hyperpatch_id = smooth_cut ? 0 : vx_get(vornix_cad_face_get_tag, side.face->handle);
    VX_TRY(locate_on_point(side.point_ids[0], vertex_at(side, 0)));
    // Each vertex of the line gets one location on this use, and neighbouring segments share it by
    // handing `to` on as the next `from`. On a closed line the first and last entry are one vertex
    // with two locations, one for each parameter.
    int from = kelvra_mpp_vertex_add_edge_location(store_, vertex_at(side, 0), side.handle, side.line[0].t);
    for (int j = 0; j < last; ++j) {
      const int to = kelvra_mpp_vertex_add_edge_location(store_, vertex_at(side, j + 1), side.handle,
                                                         side.line[j + 1].t);
      const int a = vertex_at(side, j), b = vertex_at(side, j + 1);
      // A segment whose ends fell together has no store edge, but its vertex locations are still
      // added, so that the chain of `from` and `to` does not break.
      if (const int e = a != b ? edge_between(a, b) : 0) {
        // The two locations must be given in the order of the store edge's ends. If the use goes
        // from 4 to 9 and the edge has ends 9 and 4, `along` is false and the location at 9 is
        // passed first.
        const bool along = store_.edge(e).ends[0] == a;
        kelvra_mpp_edge_add_edge_location(store_, e, side.handle, along ? from : to, along ? to : from, hyperpatch_id);
      }
      from = to;
    }
    return locate_on_point(side.point_ids[1], vertex_at(side, last));
  }

  // A curve gathers the uses of one CAD edge by its faces. The edges are made once, from the first
  // use on a meshed face; every such use, the first included, then adds its own locations to them.
  // A curve without a meshed face, or with a line of fewer than two vertices, is passed over.
  vx_status sew_curve(const kelvra_curve& curve) {
    const auto first = std::ranges::find_if(curve.uses, on_meshed_face);
    if (first == curve.uses.end() || (*first)->line.size() < 2) return VX_OK;
    const vx_int_array edges = make_edges(**first);
    bool imposed = false;
    for (const kelvra_edge* side : curve.uses) {
      if (!on_meshed_face(side)) continue;
      if (!imposed && side->flags.any(kelvra_edge_flag::dcad)) {
        VX_TRY(impose(*side, edges));
        imposed = true;
      }
      VX_TRY(locate_use(*side));
    }
    return VX_OK;
  }

  // ---- Elements

  struct corner {
    // Store vertices count from 1, so 0 marks an empty fourth corner.
    int vertex = 0;
    int location = 0;
  };

  // A quadrangle with a repeated corner is a triangle; a triangle with one is nothing.
  static std::optional<std::array<corner, 4>> reduced(std::array<corner, 4> c, bool quadrangle) {
    const auto same = [&](int i, int j) { return c[i].vertex == c[j].vertex; };
    if (quadrangle && !same(0, 1) && !same(0, 2) && !same(0, 3) && !same(1, 2) && !same(1, 3) && !same(2, 3)) return c;
    if (quadrangle) {
      // One corner of the repeated pair is left out and the order of the rest is kept, so the
      // triangle turns the same way round. Corners 5, 5, 8, 9 become 5, 8, 9. The emptied last
      // slot has vertex 0, by which the caller knows a triangle.
      if (same(0, 1)) {
        c = {c[0], c[2], c[3], {}};
      } else if (same(1, 2) || same(0, 2)) {
        c = {c[0], c[1], c[3], {}};
      } else {
        c = {c[0], c[1], c[2], {}};
      }
    }
    // Reached by triangles only, as a quadrangle with four different corners has returned above.
    // It also catches a quadrangle with two repeated pairs: 5, 5, 8, 8 was cut to 5, 8, 8 and is
    // dropped here.
    if (same(0, 1) || same(1, 2) || same(0, 2)) return std::nullopt;
    return c;
  }

  vx_status sew_elements(const kelvra_face& face) {
    const int tag = vx_get(vornix_cad_face_get_tag, face.handle);
    const bool imposed = vx_get(vornix_cad_face_geometry_is_imposed, face.handle);
    const vx_int_array& locations = face_locations_[face.index];
    for (const kelvra_local_element& element : face.mesh->active_elements()) {
      if (element.kind != 3 && element.kind != 4) return VX_ERROR;
      std::array<corner, 4> corners{};
      for (int k = 0; k < element.kind; ++k) {
        // A face of negative orientation is read backwards, so that corners 1, 2, 3 enter the
        // store as 3, 2, 1 and its elements turn the other way. The numbers in the local mesh
        // count from 1, the tables from 0. Vertex and location are taken at the same index and
        // must stay paired through `reduced`.
        const int local = element.vertices[face.orientation < 0 ? element.kind - 1 - k : k] - 1;
        corners[k] = {store_of_[face.vertex_map[local]], locations[local]};
      }
      const std::optional<std::array<corner, 4>> shape = reduced(corners, element.kind == 4);
      if (!shape) continue;
      const auto& [a, b, c, d] = *shape;
      const int t = kelvra_mpp_add_element(store_, {a.vertex, b.vertex, c.vertex, d.vertex});
      // A quadrangle is located as the two triangles a, b, c and a, c, d, the form that
      // `copy_element` reads too.
      kelvra_mpp_element_add_face_location(store_, t, face.handle, {a.location, b.location, c.location});
      if (d.vertex != 0) kelvra_mpp_element_add_face_location(store_, t, face.handle, {a.location, c.location, d.location});
      store_.element(t).tag = tag;
      if (imposed) kelvra_mpp_raise(store_.element(t).status, kelvra_mpp_status::required);
    }
    return VX_OK;
  }

  kelvra_hyperpatch_state& state_;
  kelvra_hyperpatch_group& group_;
  kelvra_mpp& store_;
  // Belongs to the nested process, so the sewer must be done before `kelvra_hyperpatch_sew` resets
  // it.
  const kelvra_cad_model& model_;
  vx_int_array store_of_;  // model vertex -> store vertex
  vx_vector<vertex_origin> origins_;
  vx_vector<vx_int_array> face_locations_;  // per face, the location of each of its local vertices
};

// ---- The final store

vx_status dump_store(kelvra_mpp& store, const kelvra_session& session, const char* name) {
  // Does nothing outside debug runs. In a debug run a failed export or write is returned, and it
  // ends the sewing.
  if (!session.options.debug) return VX_OK;
  vx_owned<vornix_mesh> mesh;
  VX_TRY(kelvra_mpp_export_mesh(store, mesh));
  if (!mesh) return VX_ERROR;
  return vornix_mesh_write_mesh(mesh.get(), (session.options.debug_directory + name).c_str());
}

// Of the locations of a vertex on one CAD edge at one parameter, the first one speaks.
void skip_duplicate_edge_locations(kelvra_mpp& store) {
  for (kelvra_mpp_vertex& vertex : store.vertices) {
    if (vertex.is_deleted()) continue;
    for (int i = 0; i < vertex.locations.size(); ++i) {
      const kelvra_mpp_vertex_location& first = store.vertex_locations[vertex.locations[i]];
      // A location that was skipped before cannot speak for others.
      if (!first.is_on_edge() || first.flags.any(location_flag::skipped)) continue;
      for (int j = i + 1; j < vertex.locations.size(); ++j) {
        kelvra_mpp_vertex_location& later = store.vertex_locations[vertex.locations[j]];
        // The parameters are compared exactly, without tolerance. On a closed CAD edge the
        // locations at 0 and at 1 both stay, as the parameters differ; only a second one at 0 is
        // flagged.
        if (later.is_on_edge() && later.original_entity == first.original_entity &&
            later.original_param.x == first.original_param.x) {
          later.flags.set(location_flag::skipped);
        }
      }
    }
  }
}

// A lost discretisation is only reported, one message per edge id, and does not stop the result
// from being handed over.
void report_lost_discretizations(kelvra_session& session, const kelvra_mpp& store) {
  for (const int id : kelvra_mpp_cad_check_required_discretization(store)) {
    const int32_t data[] = {id};
    kelvra_message_send(session, kelvra_message_code::required_discretization_lost, data, {},
                        "Required discretization cannot be respected for an edge \n");
  }
}

vx_status hand_over_result(kelvra_session& session) {
  kelvra_mpp& store = *session.store;
  vx_owned<vornix_mesh> mesh;
  VX_TRY(kelvra_mpp_export_mesh(store, mesh));
  if (!mesh) return VX_ERROR;
  if (session.options.debug) {
    vornix_mesh_write_mesh(mesh.get(), (session.options.debug_directory + "/dqw_ampp.mesh").c_str());
  }
  report_lost_discretizations(session, store);
  if (store.tag_system) {
    vx_owned<vornix_tag_system> copy(vornix_tag_system_clone(store.tag_system.get()));
    if (!copy) return VX_NO_MEMORY;
    // The clone is released only after the mesh has accepted it; when the call fails, the owner
    // here still frees it.
    VX_TRY(vornix_mesh_set_tag_system(mesh.get(), copy.get()));
    copy.release();
  }
  session.result_vertex_count = vx_get(vornix_mesh_get_vertex_count, mesh.get());
  session.result_triangle_count = vx_get(vornix_mesh_get_triangle_count, mesh.get());
  // The mesh leaves the context before the session becomes its owner, so that the two do not both
  // hold it. On a failure up to here the session's result mesh is untouched.
  VX_TRY(vornix_context_detach_object(store.context, mesh.get()));
  session.result_mesh = std::move(mesh);
  return VX_OK;
}

// An update asks a host's map on vertices at the numbers of the result that the host was given, which is now this one:
// a vertex kept from the faces' meshes takes its number here, and one inside a hyperpatch, which left the result, none.
void renumber_output_vertices(const kelvra_hyperpatch_state& state) {
  kelvra_session& session = *state.session;
  if (!session.process) return;
  const vx_vector<int>& new_output = session.store->vertex_to_output;
  for (int& id : session.process->params.output_vertex_ids) {
    // Goes from old result number to store vertex to new result number: id 12 with
    // `vertex_map[12]` = 7 and `new_output[7]` = 9 becomes 9. A number out of range at either step
    // gives 0. The store read here is the session's new one, so this has to come after the
    // exchange in `kelvra_hyperpatch_finish`.
    const int kept = id > 0 && id < vx_count(state.vertex_map) ? state.vertex_map[id] : 0;
    id = kept > 0 && kept < vx_count(new_output) ? new_output[kept] : 0;
  }
}

}  // namespace

vx_status kelvra_hyperpatch_init_mpp(kelvra_mpp& store, kelvra_session& session) {
  if (!session.store) return VX_ERROR;
  const kelvra_mpp& previous = *session.store;
  // The full option set of the session, where the first store was restricted for the hyperpatches.
  static_cast<kelvra_mpp_settings&>(store) =
      session.process ? kelvra_mpp_session_settings(session) : static_cast<const kelvra_mpp_settings&>(previous);
  store.context = previous.context;
  store.interrupt_cb = previous.interrupt_cb, store.interrupt_data = previous.interrupt_data;
  store.message_cb = previous.message_cb, store.message_data = previous.message_data;
  store.association_cb = previous.association_cb, store.association_data = previous.association_data;
  store.progress_start = previous.progress_start;
  store.progress_end = 100.0;
  // Set after the session's options were taken over, so these two hold whatever the options say.
  store.flags_a.clear(option::allow_patch_independent);
  store.flags_b.set(state_flag::hyperpatch_store);
  return VX_OK;
}

// Marks in the old store what the copy must leave out and predicts the number of each vertex that
// stays. Elements and edges are dropped first, because a vertex goes only when neither uses it any
// more. A border vertex survives through its kept neighbours.
vx_status kelvra_hyperpatch_mark_replaced(kelvra_mpp& old_store, vx_int_array& vertex_map) {
  drop_elements(old_store);
  drop_edges(old_store);
  vertex_map.assign(old_store.output_vertex_count + 1, 0);
  int next = 0;
  for (int v = 1; v <= old_store.vertex_count(); ++v) {
    kelvra_mpp_vertex& vertex = old_store.vertex(v);
    if (vertex.is_deleted()) continue;
    if (old_store.ball(v).empty() && old_store.edges_at(v).empty()) {
      vertex.mark_deleted();
      continue;
    }
    // Counts the surviving vertices in the order in which they will be copied. If 2 and 4 of five
    // vertices are deleted, then 1, 3 and 5 become 1, 2 and 3. A vertex without an output number
    // is counted as well, though the map has no entry for it; leaving it out would shift all the
    // numbers after it.
    ++next;
    const int output = v < vx_count(old_store.vertex_to_output) ? old_store.vertex_to_output[v] : 0;
    if (output > 0 && output < vx_count(vertex_map)) vertex_map[output] = next;
  }
  return VX_OK;
}

vx_status kelvra_hyperpatch_copy_mesh(kelvra_mpp& store, const kelvra_mpp& old_store, vx_pair_map& edge_map) {
  return kept_part_copier(store, old_store, edge_map).copy();
}

// Changes the old store for good, as its replaced part is marked deleted on the way. The marking
// must come before the copying, which reads those marks. The new store gets a tag system of its
// own, since the old one goes away with its store; an old store without one ends in
// `VX_NO_MEMORY`.
vx_status kelvra_hyperpatch_seed_mesh(kelvra_mpp& store, kelvra_mpp& old_store, vx_int_array& vertex_map,
                                      vx_pair_map& edge_map) {
  kelvra_mpp_reserve(store, old_store.vertex_count(), old_store.edge_count(), old_store.element_count());
  store.face_infos.reserve(old_store.face_infos.size());
  edge_map.reserve(old_store.edge_count());
  VX_TRY(kelvra_hyperpatch_mark_replaced(old_store, vertex_map));
  VX_TRY(kelvra_hyperpatch_copy_mesh(store, old_store, edge_map));
  if (!old_store.tag_system) return VX_NO_MEMORY;
  store.tag_system.reset(vornix_tag_system_clone(old_store.tag_system.get()));
  return store.tag_system ? VX_OK : VX_NO_MEMORY;
}

vx_status kelvra_hyperpatch_sew(kelvra_hyperpatch_state& state, kelvra_hyperpatch_group& group, kelvra_mpp& store) {
  if (!group.nested || !group.nested->process) return VX_ERROR;
  VX_TRY(vx_guard([&] { return hyperpatch_sewer(state, group, store).sew(); }));
  VX_TRY(dump_store(store, *state.session, "/dqx_bmpp.mesh"));
  // The process, with the model the sewer read, is no longer needed. The nested session itself
  // must live on: the locations just added hold handles of its CAD's edges and faces.
  group.nested->process.reset();
  return VX_OK;
}

vx_status kelvra_hyperpatch_finish(kelvra_hyperpatch_state& state) {
  kelvra_session& session = *state.session;
  if (!session.store) return VX_ERROR;
  return vx_guard([&] {
    // The new store is built beside the old one. On a failure before the exchange the session
    // still has its old store and result mesh, but the replaced part of that store may already be
    // marked deleted.
    auto store = vx_make<kelvra_mpp>();
    VX_TRY(kelvra_hyperpatch_init_mpp(*store, session));
    VX_TRY(kelvra_hyperpatch_seed_mesh(*store, *session.store, state.vertex_map, state.edge_map));
    // The groups are sewn one after another because each writes to the shared vertex and edge maps
    // that the next one reads.
    for (int n = 1; n <= state.group_count(); ++n) {
      if (session.options.debug) {
        kelvra_message_send(session, kelvra_message_code::information, {}, {},
                            vx_format("Sewing the %ld-th hyperpatch to the mesh\n", n).c_str());
      }
      VX_TRY(kelvra_hyperpatch_sew(state, state.group(n), *store));
    }
    // The owners forget what they held, so that nothing is deleted twice.
    session.store = std::move(store);
    // From here until `hand_over_result` succeeds the session has no result mesh, and an error in
    // between leaves it so.
    session.result_mesh.reset();
    state.result_mesh = nullptr;

    kelvra_message_send(session, kelvra_message_code::information, {}, {}, "Final mesh post processing\n");
    const vx_status outcome = kelvra_mpp_finalize_input(*session.store, true);
    // A warning does not stop the work; it is remembered in the session below, and the result is
    // still written.
    if (outcome != VX_WARNING) VX_TRY(outcome);
    // The weighing of what still crosses and the writing of the result each go through the whole mesh.
    VX_TRY(kelvra_mpp_poll(*session.store));
    session.hyperpatch_result_warned = outcome == VX_WARNING;
    // Must come before the export, so that the duplicates are already flagged when the result is
    // written.
    skip_duplicate_edge_locations(*session.store);
    VX_TRY(hand_over_result(session));
    renumber_output_vertices(state);
    return VX_OK;
  });
}
