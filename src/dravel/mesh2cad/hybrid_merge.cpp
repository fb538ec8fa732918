// The two halves of a hybrid CAD: its plain entities, copied into the new CAD, and its discrete definitions, merged
// into one surface mesh with the maps that lead from the merged entities back to the host's.
#include "dravel/mesh2cad/hybrid.h"
#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

constexpr int kRidgeProperty = 2;  // of the host's edge: its merged segments become ridges
// Only for the reservation of the imposed sides: 20 faces reserve 2000.
constexpr int kImposedEdgeBucketsPerFace = 100;
constexpr int kUndefinedVertexCode = -2212;  // as the import of an input mesh

// ---- Plain entities ----

template <class Entity>
struct original_id_calls {
  // The accessors of one entity type, so that a single loop can copy the ids of faces, edges and
  // wires. The index passed to get runs from 1 to count.
  vornix_status (*count)(const Entity*, int32_t*);
  vornix_status (*get)(const Entity*, int32_t, int32_t*);
  vornix_status (*reset)(Entity*);
  vornix_status (*add)(Entity*, int32_t);
};

template <class Entity>
vx_status copy_original_ids(const Entity* from, Entity* to, const original_id_calls<Entity>& calls) {
  // The copy's list is emptied first, so that it ends up equal to the host's whatever the copy was
  // created with; otherwise the ids would be appended to those already there.
  VX_TRY(calls.reset(to));
  int32_t count = 0;
  VX_TRY(calls.count(from, &count));
  for (int i = 1; i <= count; ++i) {
    int32_t id = 0;
    VX_TRY(calls.get(from, i, &id));
    VX_TRY(calls.add(to, id));
  }
  return VX_OK;
}

constexpr original_id_calls<vornix_cad_face> kFaceIds{
    vornix_cad_face_get_original_id_count, vornix_cad_face_get_original_id, vornix_cad_face_reset_original_id,
    vornix_cad_face_add_original_id};
constexpr original_id_calls<vornix_cad_edge> kEdgeIds{
    vornix_cad_edge_get_original_id_count, vornix_cad_edge_get_original_id, vornix_cad_edge_reset_original_id,
    vornix_cad_edge_add_original_id};
constexpr original_id_calls<vornix_cad_wire> kWireIds{
    vornix_cad_wire_get_original_id_count, vornix_cad_wire_get_original_id, vornix_cad_wire_reset_original_id,
    vornix_cad_wire_add_original_id};

// The free-start and free-end marks, then the imposed mark, as the host gave them.
template <class Discretization>
void copy_discretization_marks(const Discretization* from, Discretization* to,
                               vornix_status (*query)(const Discretization*, int32_t, int32_t*),
                               vornix_status (*set)(Discretization*, int32_t)) {
  // A free mark is set only where the host has it; one that cannot be read counts as absent, as
  // the flag starts at 0. The imposed mark is set on each copy without asking the host.
  for (const int property : {VORNIX_DISCRETIZATION_FREE_START, VORNIX_DISCRETIZATION_FREE_END}) {
    int32_t flag = 0;
    query(from, property, &flag);
    if (flag != 0) set(to, property);
  }
  set(to, VORNIX_DISCRETIZATION_IMPOSED);
}

vx_status copy_edge_discretization(const vornix_dcad* dcad, const vornix_cad_edge* edge, vornix_dcad* new_dcad,
                                   const vornix_cad_edge* copy) {
  vornix_dcad_edge_discretization* from = nullptr;
  VX_TRY(vornix_dcad_query_edge_discretization(dcad, edge, &from));
  // Most plain edges may have no discretization, which is no error: the new DCAD simply gets
  // nothing for the copy.
  if (!from) return VX_OK;
  const int count = vx_get(vornix_dcad_edge_discretization_get_vertex_count, from);
  // Fewer than two vertices make no segment, so there is nothing to impose. The test stands before
  // the new DCAD is asked for a discretization, which leaves it untouched.
  if (count <= 1) return VX_OK;
  vornix_dcad_edge_discretization* to = nullptr;
  VX_TRY(vornix_dcad_get_edge_discretization(new_dcad, copy, &to));
  // The count is set before the loop, which then writes the vertices by number from 1 to count.
  VX_TRY(vornix_dcad_edge_discretization_set_vertex_count(to, count));
  for (int i = 1; i <= count; ++i) {
    int32_t tag = 0;
    double t = 0, uv[2] = {}, xyz[3] = {};
    VX_TRY(vornix_dcad_edge_discretization_get_vertex_tag(from, i, &tag));
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_tag(to, i, tag));
    VX_TRY(vornix_dcad_edge_discretization_get_vertex_coordinates(from, i, &t, uv, xyz));
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_coordinates(to, i, t, uv, xyz));
  }
  copy_discretization_marks(from, to, vornix_dcad_edge_discretization_query_property,
                            vornix_dcad_edge_discretization_set_property);
  return VX_OK;
}

// Follows the same steps as the version for edges. The vertices carry no uv, because a wire does
// not lie on a face.
vx_status copy_wire_discretization(const vornix_dcad* dcad, const vornix_cad_wire* wire, vornix_dcad* new_dcad,
                                   const vornix_cad_wire* copy) {
  vornix_dcad_wire_discretization* from = nullptr;
  VX_TRY(vornix_dcad_query_wire_discretization(dcad, wire, &from));
  if (!from) return VX_OK;
  const int count = vx_get(vornix_dcad_wire_discretization_get_vertex_count, from);
  if (count <= 1) return VX_OK;
  vornix_dcad_wire_discretization* to = nullptr;
  VX_TRY(vornix_dcad_get_wire_discretization(new_dcad, copy, &to));
  VX_TRY(vornix_dcad_wire_discretization_set_vertex_count(to, count));
  for (int i = 1; i <= count; ++i) {
    int32_t tag = 0;
    double t = 0, xyz[3] = {};
    VX_TRY(vornix_dcad_wire_discretization_get_vertex_tag(from, i, &tag));
    VX_TRY(vornix_dcad_wire_discretization_set_vertex_tag(to, i, tag));
    VX_TRY(vornix_dcad_wire_discretization_get_vertex_coordinates(from, i, &t, xyz));
    VX_TRY(vornix_dcad_wire_discretization_set_vertex_coordinates(to, i, t, xyz));
  }
  copy_discretization_marks(from, to, vornix_dcad_wire_discretization_query_property,
                            vornix_dcad_wire_discretization_set_property);
  return VX_OK;
}

// A copy that could not be attached belongs to nobody yet.
template <class Entity, class Owner>
vx_status attach_or_delete(Entity* copy, Owner* owner, vornix_status (*attach)(Entity*, Owner*),
                           void (*destroy)(Entity*)) {
  if (const vx_status status = attach(copy, owner); status != VX_OK) {
    // After a successful attach the copy belongs to its owner, so callers that fail in a later
    // step return without deleting it.
    destroy(copy);
    return status;
  }
  return VX_OK;
}

// Keeps the largest id met. Point ids 3, 12 and 7 leave 12, and dravel_hybrid::point_id then
// numbers merged vertex 5 as 17 when it has no host id, clear of the host's points.
void raise_to(int& offset, int id) { offset = std::max(offset, id); }

// End ids have to be counted as well as the ids of face points, since an edge or wire end need not
// appear among the latter.
template <class Entity>
void raise_end_ids(dravel_hybrid& hybrid, const Entity* entity,
                   vornix_status (*extremities)(const Entity*, int32_t*, int32_t*)) {
  int32_t first = 0, last = 0;
  extremities(entity, &first, &last);
  raise_to(hybrid.point_id_offset, first);
  raise_to(hybrid.point_id_offset, last);
}

// The caller may use copy only after VX_OK: when attaching fails, the entity has already been
// deleted.
vx_status copy_face(const vornix_cad_face* face, vornix_cad* new_cad, vornix_cad_face*& copy) {
  copy = vornix_cad_face_new_copy(face);
  if (!copy) return VX_NO_MEMORY;
  VX_TRY(attach_or_delete(copy, new_cad, vornix_cad_face_attach, vornix_cad_face_delete));
  VX_TRY(copy_original_ids(face, copy, kFaceIds));
  double u[2] = {}, v[2] = {};
  // The range is optional: when the host's surface does not give one, the copy is left without and
  // the work goes on.
  if (vornix_cad_face_get_surface_parametric_range(face, u, v) == VX_OK) {
    vornix_cad_face_set_surface_parametric_range(copy, u, v);
  }
  // All four start at zero, so a surface that reports no periodicity leaves the copy as it is. One
  // period that is not zero is enough to pass on both directions.
  int32_t u_periodic = 0, v_periodic = 0;
  double u_period = 0, v_period = 0;
  vornix_cad_face_get_surface_periodicity(face, &u_periodic, &v_periodic, &u_period, &v_period);
  if (u_period != 0 || v_period != 0) {
    vornix_cad_face_set_surface_periodicity(copy, u_periodic, v_periodic, u_period, v_period);
  }
  return VX_OK;
}

// An edge of a face with a discrete definition is rebuilt from the merged mesh, even when it is not discrete itself.
vx_status copy_edge(const vornix_cad_edge* edge, vornix_cad_face* face_copy, const vornix_dcad* dcad,
                    vornix_dcad* new_dcad) {
  vornix_cad_edge* copy = vornix_cad_edge_new_copy(edge);
  if (!copy) return VX_NO_MEMORY;
  // The edge is attached to the copied face before its discretization is copied, because the new
  // DCAD is asked for the discretization of this very copy.
  VX_TRY(attach_or_delete(copy, face_copy, vornix_cad_edge_attach, vornix_cad_edge_delete));
  VX_TRY(copy_original_ids(edge, copy, kEdgeIds));
  vornix_curve3d_fn curve = nullptr;
  void* data = nullptr;
  // An edge without a 3D curve is accepted and its copy gets none.
  if (vornix_cad_edge_get_curve3d(edge, &curve, &data) == VX_OK) vornix_cad_edge_set_curve3d(copy, curve, data);
  return dcad ? copy_edge_discretization(dcad, edge, new_dcad, copy) : VX_OK;
}

// Discrete faces are walked too, although nothing of them is copied: their ids and those of their
// edges and points must count towards the offsets, or an entity built later could take an id of
// the host.
vx_status copy_face_entities(dravel_hybrid& hybrid, const vornix_cad_face* face, const vornix_dcad* dcad,
                             vornix_cad* new_cad, vornix_dcad* new_dcad) {
  int32_t discrete = 0;
  VX_TRY(vornix_cad_face_has_discrete_definition(face, &discrete));
  raise_to(hybrid.face_id_offset, vx_get(vornix_cad_face_get_id, face));
  // Stays null for a discrete face, and this is what keeps its edges and points from being copied
  // below.
  vornix_cad_face* copy = nullptr;
  if (discrete == 0) VX_TRY(copy_face(face, new_cad, copy));
  const int edges = vx_get(vornix_cad_face_get_edge_count, face);
  for (int e = 1; e <= edges; ++e) {
    vornix_cad_edge* edge = nullptr;
    VX_TRY(vornix_cad_face_get_edge(face, e, &edge));
    int32_t edge_discrete = 0;
    VX_TRY(vornix_cad_edge_has_discrete_definition(edge, &edge_discrete));
    if (edge_discrete == 0 && copy) VX_TRY(copy_edge(edge, copy, dcad, new_dcad));
    // Raised whether the edge was copied or not.
    raise_to(hybrid.curve_id_offset, vx_get(vornix_cad_edge_get_id, edge));
    raise_end_ids(hybrid, edge, vornix_cad_edge_get_extremities);
  }
  const int points = vx_get(vornix_cad_face_get_point_count, face);
  for (int p = 1; p <= points; ++p) {
    vornix_cad_point* point = nullptr;
    VX_TRY(vornix_cad_face_get_point(face, p, &point));
    const int id = vx_get(vornix_cad_point_get_id, point);
    raise_to(hybrid.point_id_offset, id);
    // A point of a discrete face has only its id counted here; merge_face_points places it on the
    // merged mesh.
    if (!copy) continue;
    double uv[2] = {};
    vornix_cad_point_get_uv(point, uv);
    if (!vornix_cad_point_new(copy, id, uv)) return VX_NO_MEMORY;
  }
  return VX_OK;
}

vx_status copy_wire(dravel_hybrid& hybrid, const vornix_cad_wire* wire, const vornix_dcad* dcad, vornix_cad* new_cad,
                    vornix_dcad* new_dcad) {
  int32_t discrete = 0;
  VX_TRY(vornix_cad_wire_has_discrete_definition(wire, &discrete));
  // The ids are raised before the return for discrete wires, which are not copied but still occupy
  // their numbers.
  raise_to(hybrid.curve_id_offset, vx_get(vornix_cad_wire_get_id, wire));
  raise_end_ids(hybrid, wire, vornix_cad_wire_get_extremities);
  if (discrete != 0) return VX_OK;
  vornix_cad_wire* copy = vornix_cad_wire_new_copy(wire);
  if (!copy) return VX_NO_MEMORY;
  VX_TRY(attach_or_delete(copy, new_cad, vornix_cad_wire_attach, vornix_cad_wire_delete));
  VX_TRY(copy_original_ids(wire, copy, kWireIds));
  return dcad ? copy_wire_discretization(dcad, wire, new_dcad, copy) : VX_OK;
}

// ---- The merge ----

struct definition_counts {
  // Quadrilaterals are counted as such here and doubled where triangles are sized, as each is cut
  // in two.
  int vertices = 0, triangles = 0, quadrangles = 0;
  int imposed_sides = 0;  // 3 per triangle and 4 per quadrilateral of the faces whose geometry is imposed
  // Counted per visit, so an edge met from two discrete faces counts twice, as it takes two
  // entries in the edge table.
  int face_edge_visits = 0;
  // Of the discrete edges and the wires together; with imposed_sides it bounds the number of
  // merged edges.
  int segments = 0;
};

// Counting and merging both go through this walk. They must select the same faces in the same way,
// because the arrays sized by the first are filled by number in the second. An error from fn ends
// the walk.
template <class Fn>
vx_status for_each_discrete_face(const vornix_cad* cad, Fn fn) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_get_face(cad, f, &face));
    int32_t discrete = 0;
    VX_TRY(vornix_cad_face_has_discrete_definition(face, &discrete));
    vornix_mesh *uv_mesh = nullptr, *mesh = nullptr;
    if (discrete != 0) VX_TRY(vornix_cad_face_get_discrete_definition(face, &uv_mesh, &mesh));
    // A face flagged as discrete that gives no 3D mesh is passed over, in the count as in the
    // merge.
    if (discrete != 0 && mesh) VX_TRY(fn(face, uv_mesh, mesh));
  }
  return VX_OK;
}

// A wire counts as discrete when it gives a mesh; no separate flag is asked, unlike for faces.
template <class Fn>
vx_status for_each_discrete_wire(const vornix_cad* cad, Fn fn) {
  const int wires = vx_get(vornix_cad_get_wire_count, cad);
  for (int w = 1; w <= wires; ++w) {
    vornix_cad_wire* wire = nullptr;
    VX_TRY(vornix_cad_get_wire(cad, w, &wire));
    vornix_mesh* mesh = nullptr;
    VX_TRY(vornix_cad_wire_get_discrete_definition(wire, &mesh));
    if (mesh) VX_TRY(fn(wire, mesh));
  }
  return VX_OK;
}

vx_status count_definitions(const vornix_cad* cad, definition_counts& n) {
  VX_TRY(for_each_discrete_face(cad, [&](vornix_cad_face* face, vornix_mesh*, vornix_mesh* mesh) {
    int32_t vertices = 0, triangles = 0, quadrangles = 0, imposed = 0;
    VX_TRY(vornix_mesh_get_vertex_count(mesh, &vertices));
    VX_TRY(vornix_mesh_get_triangle_count(mesh, &triangles));
    VX_TRY(vornix_mesh_get_quadrangle_count(mesh, &quadrangles));
    VX_TRY(vornix_cad_face_geometry_is_imposed(face, &imposed));
    n.vertices += vertices, n.triangles += triangles, n.quadrangles += quadrangles;
    // An upper bound, since a side shared by two elements is added once. Two triangles and one
    // quadrilateral count 3 * 2 + 4 * 1 = 10.
    if (imposed != 0) n.imposed_sides += 3 * triangles + 4 * quadrangles;
    const int edges = vx_get(vornix_cad_face_get_edge_count, face);
    for (int e = 1; e <= edges; ++e) {
      vornix_cad_edge* edge = nullptr;
      VX_TRY(vornix_cad_face_get_edge(face, e, &edge));
      int32_t count = 0;
      const int32_t* numbers = nullptr;
      VX_TRY(vornix_cad_edge_get_discrete_definition(edge, &count, &numbers));
      ++n.face_edge_visits;
      // A chain of 5 vertices has 4 segments. The clamp keeps an edge without definition from
      // taking 1 off the sum.
      n.segments += std::max(count - 1, 0);
    }
    return VX_OK;
  }));
  return for_each_discrete_wire(cad, [&](vornix_cad_wire*, vornix_mesh* mesh) {
    int32_t vertices = 0, edges = 0;
    VX_TRY(vornix_mesh_get_vertex_count(mesh, &vertices));
    VX_TRY(vornix_mesh_get_edge_count(mesh, &edges));
    n.vertices += vertices, n.segments += edges;
    return VX_OK;
  });
}

// The merged mesh as it is filled.
struct merger {
  // The session, the hybrid, the DCAD and the mesh are borrowed; merge keeps the mesh alive and
  // owns it while this is in use.
  const dravel_session& session;
  dravel_hybrid& hybrid;
  const vornix_dcad* dcad;
  vornix_mesh* mesh;
  // Each is the last number given out. Incrementing before use makes the merged numbers start at
  // 1.
  int vertex_count = 0, triangle_count = 0, edge_count = 0;
  int reference_lines = 0;
  vx_edge_map imposed_edges;  // side of an imposed face -> its merged edge
  // Of the face being merged, in merged numbers: the sides of its elements and the cuts made so far, and the segments
  // of its edges. Its quadrilaterals are cut against them as the import cuts those of an input mesh.
  vx_edge_hash element_sides, edge_segments;
};

// Each definition gets its own run of consecutive vertices, and vertices at the same place in two
// definitions are not joined here. Adding offset to a vertex number of the definition gives the
// merged one: after 100 vertices, vertex 4 of the next mesh becomes 104.
vx_status copy_vertices(merger& m, const vornix_mesh* from, int& offset, int& count) {
  offset = m.vertex_count;
  VX_TRY(vornix_mesh_get_vertex_count(from, &count));
  for (int i = 1; i <= count; ++i) {
    const int v = ++m.vertex_count;
    double xyz[3] = {};
    int32_t required = 0, corner = 0;
    VX_TRY(vornix_mesh_get_vertex_coordinates(from, i, xyz));
    VX_TRY(vornix_mesh_set_vertex_coordinates(m.mesh, v, xyz));
    // The result of this query is not checked, so a status that cannot be read counts as 0; the
    // same holds for the corner property.
    vornix_mesh_get_vertex_required_status(from, i, &required);
    VX_TRY(vornix_mesh_set_vertex_required_status(m.mesh, v, required));
    vornix_mesh_get_vertex_corner_property(from, i, &corner);
    VX_TRY(vornix_mesh_set_vertex_corner_property(m.mesh, v, corner));
    // Keeps the number within the definition. Which definition it was has to come from the
    // triangle, edge or wire that uses the vertex.
    m.hybrid.original_vertices[v] = i;
  }
  return VX_OK;
}

// Relies on merge having set an edge count that covers each call; the surplus is cut off at the
// end.
vx_status add_edge(merger& m, vx_pair ends, int tag, int& edge) {
  edge = ++m.edge_count;
  const int32_t vertices[2] = {ends.a, ends.b};
  VX_TRY(vornix_mesh_set_edge_vertices(m.mesh, edge, vertices));
  return vornix_mesh_set_edge_tag(m.mesh, edge, tag);
}

// The sides of an element of an imposed face become required edges, each once.
vx_status add_imposed_sides(merger& m, std::span<const int> corners, int tag) {
  const int n = vx_count(corners);
  for (int k = 0; k < n; ++k) {
    // The modulo closes the contour: corners 5, 8, 9 give the sides 5-8, 8-9 and 9-5.
    const vx_pair side{corners[k], corners[(k + 1) % n]};
    // Looked up without direction, because a neighbouring element may run through the shared side
    // the other way. The first element to reach a side gives it its tag.
    if (m.imposed_edges.find(vx_unordered_pair{side.a, side.b})) continue;
    int edge = 0;
    VX_TRY(add_edge(m, side, tag, edge));
    VX_TRY(vornix_mesh_set_edge_required_property(m.mesh, edge, 1));
    m.imposed_edges.set({side.a, side.b}, edge);
  }
  return VX_OK;
}

// The offset and the vertex count are filled by copy_vertices and have to be there before an
// element is tested or shifted.
struct face_source {
  vornix_cad_face* face = nullptr;
  const vornix_mesh* mesh = nullptr;
  int offset = 0, vertex_count = 0;
  int tag = 0;
  bool imposed = false;
};

// The corners are merged numbers. original is the triangle's number in its definition, or minus
// that of a quadrilateral, so the sign tells the two apart. An imposed face keeps the tags of its
// elements, while the triangles of other faces all take the face's tag.
vx_status add_triangle(merger& m, const face_source& f, const std::array<int, 3>& corners, int tag, int required,
                       int original) {
  const int t = ++m.triangle_count;
  const int32_t vertices[3] = {corners[0], corners[1], corners[2]};
  VX_TRY(vornix_mesh_set_triangle_vertices(m.mesh, t, vertices));
  VX_TRY(vornix_mesh_set_triangle_tag(m.mesh, t, f.imposed ? tag : f.tag));
  VX_TRY(vornix_mesh_set_triangle_required_status(m.mesh, t, required));
  m.hybrid.original_triangles[t] = original;
  m.hybrid.original_faces[t] = f.face;
  // Other faces leave the 0 from size_maps, which is how the two kinds are told apart later.
  if (f.imposed) m.hybrid.imposed_triangles[t] = original;
  return VX_OK;
}

// Must be asked with the definition's own number, before the offset is added. In a mesh of 100
// vertices, 101 would otherwise land on the first vertex of the next definition without notice.
bool in_range(const face_source& f, int vertex) { return vertex >= 1 && vertex <= f.vertex_count; }

// A definition that points outside its own mesh is refused as the import refuses such a mesh.
vx_status undefined_vertex(const merger& m, const char* text, int number) {
  // A negative verbosity silences the message only; the merge fails all the same.
  if (m.session.verbosity >= 0) dravel_report(m.session, kUndefinedVertexCode, {}, {}, text, number);
  return VX_ERROR;
}

vx_status merge_triangles(merger& m, const face_source& f) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_triangle_count(f.mesh, &count));
  for (int i = 1; i <= count; ++i) {
    // Tag and required status start at 0 and keep it when the mesh cannot give them, since those
    // two queries are not checked.
    int32_t v[3] = {}, tag = 0, required = 0;
    VX_TRY(vornix_mesh_get_triangle_vertices(f.mesh, i, v));
    if (!in_range(f, v[0]) || !in_range(f, v[1]) || !in_range(f, v[2])) {
      return undefined_vertex(m, "Invalid input mesh : a triangle (%ld) points to an undefined vertex\n", i);
    }
    vornix_mesh_get_triangle_tag(f.mesh, i, &tag);
    vornix_mesh_get_triangle_required_status(f.mesh, i, &required);
    const std::array<int, 3> corners{v[0] + f.offset, v[1] + f.offset, v[2] + f.offset};
    VX_TRY(add_triangle(m, f, corners, tag, required, i));
    // Must come before the face's edges are merged, because merge_face_edge reuses the sides
    // entered here.
    if (f.imposed) VX_TRY(add_imposed_sides(m, corners, tag));
  }
  return VX_OK;
}

// Fills the sides and segments against which the face's quadrilaterals are cut; nothing without quadrilaterals.
vx_status collect_sides(merger& m, const face_source& f) {
  // Emptied before the early return as well, so that nothing of the previous face remains.
  m.element_sides.clear(), m.edge_segments.clear();
  const int quadrangles = vx_get(vornix_mesh_get_quadrangle_count, f.mesh);
  if (quadrangles == 0) return VX_OK;
  // Shifts a local copy of the corners to merged numbers, the numbers in which split_quadrangle
  // asks.
  const auto add_shifted = [&](std::span<int32_t> corners) {
    for (int32_t& v : corners) v += f.offset;
    dravel_mesh2cad_add_sides(m.element_sides, corners);
  };
  const int triangles = vx_get(vornix_mesh_get_triangle_count, f.mesh);
  for (int i = 1; i <= triangles; ++i) {
    int32_t v[3] = {};
    VX_TRY(vornix_mesh_get_triangle_vertices(f.mesh, i, v));
    add_shifted(v);
  }
  // The sides of all quadrilaterals have to be in before the first is cut, since a diagonal of an
  // early one may coincide with a side of a later one. The numbers serve only as keys here;
  // merge_quadrangles tests their range.
  for (int j = 1; j <= quadrangles; ++j) {
    int32_t v[4] = {};
    VX_TRY(vornix_mesh_get_quadrangle_vertices(f.mesh, j, v));
    add_shifted(v);
  }
  const int edges = vx_get(vornix_cad_face_get_edge_count, f.face);
  for (int e = 1; e <= edges; ++e) {
    vornix_cad_edge* edge = nullptr;
    VX_TRY(vornix_cad_face_get_edge(f.face, e, &edge));
    int32_t n = 0;
    const int32_t* numbers = nullptr;
    VX_TRY(vornix_cad_edge_get_discrete_definition(edge, &n, &numbers));
    // Vertices 4, 7, 9 with offset 100 give the segments 104-107 and 107-109.
    for (int s = 1; s < n; ++s) m.edge_segments.insert({numbers[s - 1] + f.offset, numbers[s] + f.offset});
  }
  return VX_OK;
}

// Describes the two possible cuts, q0-q2 and q1-q3, by whether each is already a side of an
// element or a segment of an edge, and leaves the choice to the routine shared with the import.
vx_status split_quadrangle(merger& m, int number, const std::array<int, 4>& q, const std::array<vec3, 4>& p,
                           std::array<std::array<int, 3>, 2>& halves) {
  const auto diagonal = [&](int a, int b) {
    return dravel_mesh2cad_diagonal{.is_side = m.element_sides.contains({a, b}),
                                    .on_input_edge = m.edge_segments.contains({a, b})};
  };
  VX_TRY(
      dravel_mesh2cad_split_quadrilateral(m.session, number, q, p, diagonal(q[0], q[2]), diagonal(q[1], q[3]), halves));
  // The first and last corners of the first half are the ends of the chosen cut. Entering it as a
  // side lets later quadrilaterals of the face see it, so the result depends on the order in which
  // they are cut.
  m.element_sides.insert({halves[0][0], halves[0][2]});
  return VX_OK;
}

vx_status merge_quadrangles(merger& m, const face_source& f) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_quadrangle_count(f.mesh, &count));
  for (int j = 1; j <= count; ++j) {
    int32_t q[4] = {}, tag = 0, required = 0;
    VX_TRY(vornix_mesh_get_quadrangle_vertices(f.mesh, j, q));
    std::array<vec3, 4> p;
    for (int k = 0; k < 4; ++k) {
      // The range test has to precede the coordinate query below, which uses the number as it
      // stands.
      if (!in_range(f, q[k])) {
        return undefined_vertex(m, "Invalid input mesh : a quadrilateral (%ld) points to an undefined vertex\n", j);
      }
      // Coordinates are read from the definition's own mesh with unshifted numbers; only the
      // corners below are shifted.
      VX_TRY(vornix_mesh_get_vertex_coordinates(f.mesh, q[k], p[k].data()));
    }
    vornix_mesh_get_quadrangle_tag(f.mesh, j, &tag);
    vornix_mesh_get_quadrangle_required_status(f.mesh, j, &required);
    const std::array<int, 4> corners = {q[0] + f.offset, q[1] + f.offset, q[2] + f.offset, q[3] + f.offset};
    VX_TRY(dravel_mesh2cad_check_quadrilateral_corners(m.session, corners, j));
    std::array<std::array<int, 3>, 2> halves;
    VX_TRY(split_quadrangle(m, j, corners, p, halves));
    // Both halves carry the same negative number: quadrilateral 7 leaves -7 on two consecutive
    // merged triangles.
    VX_TRY(add_triangle(m, f, halves[0], tag, required, -j));
    VX_TRY(add_triangle(m, f, halves[1], tag, required, -j));
    // Uses the four corners, not the halves, so the cut itself does not become a required edge.
    // This also matches the four sides per quadrilateral in count_definitions.
    if (f.imposed) VX_TRY(add_imposed_sides(m, corners, tag));
  }
  return VX_OK;
}

// The host's imposed discretization of an edge, laid on the merged mesh as a reference line; 0 for none.
vx_status add_reference_line(merger& m, const vornix_cad_edge* edge, int tag, int& reference) {
  reference = 0;
  if (!m.dcad) return VX_OK;
  vornix_dcad_edge_discretization* d = nullptr;
  VX_TRY(vornix_dcad_query_edge_discretization(m.dcad, edge, &d));
  if (!d) return VX_OK;
  // The first line gets -3, the next -4, and so on, so that each edge with a discretization has a
  // reference of its own.
  reference = -2 - ++m.reference_lines;
  const int count = vx_get(vornix_dcad_edge_discretization_get_vertex_count, d);
  // A free end is left out of the required points. With 5 vertices and both ends free, vertices 2
  // to 4 remain.
  const int first = vx_get(vornix_dcad_edge_discretization_query_property, d, VORNIX_DISCRETIZATION_FREE_START) ? 2 : 1;
  const int last =
      vx_get(vornix_dcad_edge_discretization_query_property, d, VORNIX_DISCRETIZATION_FREE_END) ? count - 1 : count;
  // Nothing is left to impose, as with 2 vertices whose ends are both free: first is 2 and last is
  // 1.
  if (last < first) return VX_ERROR;
  vx_int_array tags;
  vx_vector<double> xyz;
  for (int i = first; i <= last; ++i) {
    double p[3] = {};
    VX_TRY(vornix_dcad_edge_discretization_get_vertex_coordinates(d, i, nullptr, nullptr, p));
    tags.push_back(vx_get(vornix_dcad_edge_discretization_get_vertex_tag, d, i));
    // Three reals per tag, in the same order, as the call below takes both arrays with a single
    // count.
    xyz.insert(xyz.end(), p, p + 3);
  }
  VX_TRY(vornix_mesh_set_required_discretization_on_reference_line(m.mesh, reference, vx_count(tags), tags.data(),
                                                                   xyz.data()));
  // The built edges carry the reference until the discretization is laid on them, then get the host's tag back.
  if (m.hybrid.reference_line_tags.contains(reference)) return VX_ERROR;
  m.hybrid.reference_line_tags.set(reference, tag);
  return VX_OK;
}

// Records the host's point id for the numbering of the built points, puts the point's tag on the
// mesh and requests a corner. A second call on the same vertex overwrites the id and the tag.
void mark_end(dravel_hybrid& hybrid, vornix_mesh* mesh, int v, int id, int tag) {
  hybrid.point_ids[v] = id;
  vornix_mesh_set_vertex_tag(mesh, v, tag);
  hybrid.end_flags[v] = 1;
}

vx_status merge_face_edge(merger& m, const face_source& f, vornix_cad_edge* edge) {
  // Taken before the push, so it is the index of the new entry, counted from 0.
  const int entry = vx_count(m.hybrid.edge_table);
  m.hybrid.edge_table.push_back(edge);
  int32_t n = 0;
  const int32_t* numbers = nullptr;
  VX_TRY(vornix_cad_edge_get_discrete_definition(edge, &n, &numbers));
  // The whole chain is tested before a segment is made, so the loop below can shift the numbers
  // without further checks.
  for (int s = 0; s < n; ++s) {
    if (!in_range(f, numbers[s])) {
      return undefined_vertex(m, "Invalid input mesh : edge %ld points to an undefined vertex\n",
                              vx_get(vornix_cad_edge_get_id, edge));
    }
  }
  const int tag = vx_get(vornix_cad_edge_get_tag, edge);
  const auto [p1, p2] = vx_get(vornix_cad_edge_get_extremities, edge);
  const auto [t1, t2] = vx_get(vornix_cad_edge_get_extremities_tag, edge);
  const bool ridge = vx_get(vornix_cad_edge_query_property, edge, kRidgeProperty) != 0;
  int reference = 0;
  VX_TRY(add_reference_line(m, edge, tag, reference));
  // With an imposed discretization the segments carry the reference in place of the host's tag,
  // which is why the reference line is made first.
  const int segment_tag = reference != 0 ? reference : tag;
  // An edge with fewer than two vertices gives no segments and marks no ends, though it keeps its
  // entry in the table.
  for (int s = 1; s <= n - 1; ++s) {
    const int a = numbers[s - 1] + f.offset, b = numbers[s] + f.offset;
    if (s == 1) mark_end(m.hybrid, m.mesh, a, p1, t1);
    // Not an alternative to the line above: with n equal to 2, the single segment is both first
    // and last and has to mark both ends.
    if (s == n - 1) mark_end(m.hybrid, m.mesh, b, p2, t2);
    m.hybrid.segment_edges.set({a, b}, entry);
    int merged = 0;
    // On an imposed face the segment may already exist as a required side of an element. That edge
    // is then retagged and stays required; adding another would lay two edges on the same
    // vertices.
    if (const int* imposed = m.imposed_edges.find(vx_unordered_pair{a, b})) {
      merged = *imposed;
      VX_TRY(vornix_mesh_set_edge_tag(m.mesh, merged, segment_tag));
    } else {
      VX_TRY(add_edge(m, {a, b}, segment_tag, merged));
    }
    if (ridge) VX_TRY(vornix_mesh_set_edge_ridge_property(m.mesh, merged, 1));
  }
  return VX_OK;
}

vx_status merge_face_points(merger& m, const face_source& f) {
  const int points = vx_get(vornix_cad_face_get_point_count, f.face);
  for (int p = 1; p <= points; ++p) {
    vornix_cad_point* point = nullptr;
    VX_TRY(vornix_cad_face_get_point(f.face, p, &point));
    const int vertex = vx_get(vornix_cad_point_get_discrete_definition, point);
    // Zero means that the point has no vertex in the definition, which is no error, so the test
    // stands before the range check.
    if (vertex == 0) continue;
    if (!in_range(f, vertex)) {
      return undefined_vertex(m, "Invalid input mesh : point %ld points to an undefined vertex\n",
                              vx_get(vornix_cad_point_get_id, point));
    }
    const int v = vertex + f.offset;
    m.hybrid.end_flags[v] = 1;
    // A point without id must not erase one that an edge end has already put there. As points come
    // after the edges, an id other than 0 does replace that of the edge end. The corner flag and
    // the tag are set in both cases.
    if (const int id = vx_get(vornix_cad_point_get_id, point)) m.hybrid.point_ids[v] = id;
    vornix_mesh_set_vertex_tag(m.mesh, v, vx_get(vornix_cad_point_get_tag, point));
  }
  return VX_OK;
}

// The order of the steps matters. The vertices come first because they give the offset; the sides
// are collected before the quadrilaterals are cut against them; the elements precede the edges,
// which look for imposed sides to reuse; the points come last and add to the marks at the edge
// ends.
vx_status merge_face(merger& m, vornix_cad_face* face, vornix_mesh* uv_mesh, vornix_mesh* mesh) {
  // Only the 3D mesh is merged: the face is rebuilt, with a parametrisation of its own.
  if (uv_mesh) dravel_say(m.session, "Mesh in the parametric space ignored\n");
  face_source f{.face = face, .mesh = mesh};
  f.imposed = vx_get(vornix_cad_face_geometry_is_imposed, face) != 0;
  VX_TRY(copy_vertices(m, mesh, f.offset, f.vertex_count));
  f.tag = vx_get(vornix_cad_face_get_tag, face);
  VX_TRY(merge_triangles(m, f));
  VX_TRY(collect_sides(m, f));
  VX_TRY(merge_quadrangles(m, f));
  const int edges = vx_get(vornix_cad_face_get_edge_count, face);
  for (int e = 1; e <= edges; ++e) {
    vornix_cad_edge* edge = nullptr;
    VX_TRY(vornix_cad_face_get_edge(face, e, &edge));
    VX_TRY(merge_face_edge(m, f, edge));
  }
  // Equal to the number of entries so far, hence one above the last index in the edge table.
  m.hybrid.lsid_counter = vx_count(m.hybrid.edge_table);
  return merge_face_points(m, f);
}

// Only vertices and edges are taken from a wire's mesh. The segments must be stored in order along
// the wire, because its ends are read from the first corner of the first segment and the second
// corner of the last.
vx_status merge_wire(merger& m, vornix_cad_wire* wire, vornix_mesh* mesh) {
  const int entry = vx_count(m.hybrid.wire_table);
  m.hybrid.wire_table.push_back(wire);
  int offset = 0, count = 0;
  VX_TRY(copy_vertices(m, mesh, offset, count));
  const int tag = vx_get(vornix_cad_wire_get_tag, wire);
  const auto [p1, p2] = vx_get(vornix_cad_wire_get_extremities, wire);
  const auto [t1, t2] = vx_get(vornix_cad_wire_get_extremities_tag, wire);
  int32_t edges = 0;
  VX_TRY(vornix_mesh_get_edge_count(mesh, &edges));
  for (int s = 1; s <= edges; ++s) {
    int32_t ends[2] = {};
    VX_TRY(vornix_mesh_get_edge_vertices(mesh, s, ends));
    // Tested on the wire's own numbers, before the offset is added, for the reason given at
    // in_range.
    if (ends[0] < 1 || ends[0] > count || ends[1] < 1 || ends[1] > count) {
      return undefined_vertex(m, "Invalid input mesh : wire %ld points to an undefined vertex\n",
                              vx_get(vornix_cad_wire_get_id, wire));
    }
    const int a = ends[0] + offset, b = ends[1] + offset;
    if (s == 1) mark_end(m.hybrid, m.mesh, a, p1, t1);
    // A wire of one segment passes both tests and has both ends marked.
    if (s == edges) mark_end(m.hybrid, m.mesh, b, p2, t2);
    int merged = 0;
    VX_TRY(add_edge(m, {a, b}, tag, merged));
    m.hybrid.segment_wires.set({a, b}, entry);
  }
  return VX_OK;
}

void size_maps(dravel_hybrid& hybrid, const definition_counts& n) {
  // Each quadrilateral yields two triangles: 10 triangles and 3 quadrilaterals give 16, and arrays
  // of 17 entries.
  const int triangles = n.triangles + 2 * n.quadrangles;
  for (vx_int_array* per_vertex : {&hybrid.original_vertices, &hybrid.point_ids, &hybrid.end_flags}) {
    // Merged numbers start at 1, so one entry more is needed to index by number directly. The
    // zeros also serve as answers: no host point, and no corner asked for.
    per_vertex->assign(n.vertices + 1, 0);
  }
  hybrid.original_triangles.assign(triangles + 1, 0);
  hybrid.imposed_triangles.assign(triangles + 1, 0);
  hybrid.original_faces.assign(triangles + 1, nullptr);
  hybrid.edge_table.reserve(n.face_edge_visits + 1);
  hybrid.segment_edges.reserve(n.segments / 2 + 1);
  hybrid.segment_wires.reserve(n.segments / 2 + 1);
}

// Works in two passes: the definitions are counted, the mesh and the maps are sized from the
// counts, and then both are filled by number. A change to what is merged needs the same change in
// count_definitions.
vx_status merge(const dravel_session& session, const vornix_cad* cad, const vornix_dcad* dcad, dravel_hybrid& hybrid,
                vx_owned<vornix_mesh>& out) {
  definition_counts n;
  VX_TRY(count_definitions(cad, n));
  // This is a success that leaves out as it was, so the caller has to look at the mesh and not
  // only at the status.
  if (n.vertices == 0) {
    dravel_say(session, "No discrete definition in the hybrid CAD\n");
    return VX_OK;
  }
  size_maps(hybrid, n);
  vx_owned<vornix_mesh> mesh(vornix_mesh_new_in_memory(session.context));
  if (!mesh) return VX_NO_MEMORY;
  VX_TRY(vornix_mesh_set_vertex_count(mesh.get(), n.vertices));
  // An upper bound: imposed sides shared by two elements, or reused by an edge, are made once but
  // counted more often.
  VX_TRY(vornix_mesh_set_edge_count(mesh.get(), n.imposed_sides + n.segments));
  VX_TRY(vornix_mesh_set_triangle_count(mesh.get(), n.triangles + 2 * n.quadrangles));
  merger m{.session = session, .hybrid = hybrid, .dcad = dcad, .mesh = mesh.get()};
  if (n.imposed_sides > 0) m.imposed_edges.reserve(kImposedEdgeBucketsPerFace * vx_get(vornix_cad_get_face_count, cad));
  // Faces come before wires, so the vertices and edges of the wires are numbered after those of
  // all faces.
  VX_TRY(for_each_discrete_face(cad, [&](vornix_cad_face* face, vornix_mesh* uv_mesh, vornix_mesh* face_mesh) {
    return merge_face(m, face, uv_mesh, face_mesh);
  }));
  VX_TRY(for_each_discrete_wire(
      cad, [&](vornix_cad_wire* wire, vornix_mesh* wire_mesh) { return merge_wire(m, wire, wire_mesh); }));
  // Drops the edges that were allowed for but never filled.
  VX_TRY(vornix_mesh_set_edge_count(mesh.get(), m.edge_count));
  // Handed over only when complete. After an error the mesh is freed here, while the maps in
  // hybrid stay partly filled and must not be used.
  out = std::move(mesh);
  return VX_OK;
}

}  // namespace

vx_status dravel_hybrid_copy_plain_entities(dravel_hybrid& hybrid, const vornix_cad* cad, const vornix_dcad* dcad,
                                            vornix_cad* new_cad, vornix_dcad* new_dcad) {
  if (!cad || !new_cad || !new_dcad) return VX_ERROR;
  // The offsets are only ever raised during the walk, so values from an earlier use would survive
  // without this reset.
  hybrid.point_id_offset = hybrid.curve_id_offset = hybrid.face_id_offset = 0;
  return vx_guard([&] {
    const int faces = vx_get(vornix_cad_get_face_count, cad);
    // The walk covers each face and wire of the host, so the offsets are final only once this
    // function has succeeded.
    for (int f = 1; f <= faces; ++f) {
      vornix_cad_face* face = nullptr;
      VX_TRY(vornix_cad_get_face(cad, f, &face));
      VX_TRY(copy_face_entities(hybrid, face, dcad, new_cad, new_dcad));
    }
    const int wires = vx_get(vornix_cad_get_wire_count, cad);
    for (int w = 1; w <= wires; ++w) {
      vornix_cad_wire* wire = nullptr;
      VX_TRY(vornix_cad_get_wire(cad, w, &wire));
      VX_TRY(copy_wire(hybrid, wire, dcad, new_cad, new_dcad));
    }
    return VX_OK;
  });
}

vx_status dravel_hybrid_merge_discrete_definitions(const dravel_session& session, const vornix_cad* cad,
                                                   const vornix_dcad* dcad, dravel_hybrid& hybrid,
                                                   vx_owned<vornix_mesh>& mesh) {
  // The DCAD may be null, in which case no reference lines are made; the context and the CAD are
  // required.
  if (!session.context || !cad) return VX_ERROR;
  return vx_guard([&] { return merge(session, cad, dcad, hybrid, mesh); });
}
