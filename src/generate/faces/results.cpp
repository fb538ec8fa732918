// From the face mesher's result to the face's mesh and the vertex table.
#include "generate/faces/patch.h"
#include "process/sizes.h"
#include "util/geometry.h"

namespace {

// Answers the vertex's local number.
int append_vertex(kelvra_face& face, vec2 uv, vec3 xyz, const kelvra_metric& size) {
  // The vertex is added to the model's table, and its number and parameters are pushed together:
  // `vertex_map` and `uv` must keep the same length and order, since the same index is used for
  // both.
  kelvra_vertex_table& table = face.model->vertices;
  const int vertex = table.add();
  table.xyz[vertex] = xyz;
  table.sizes[vertex].metric = size;
  face.vertex_map.push_back(vertex);
  face.mesh->uv.push_back(uv);
  // The count after the push is the new local number, counted from 1: the eleventh vertex answers
  // 11 and sits at index 10.
  return face.mesh->vertex_count();
}

void store_vertices(kelvra_face& face, const kelvra_face_mesher_result& result) {
  kelvra_face_local_mesh& mesh = *face.mesh;
  mesh.uv.reserve(result.vertices.size());
  face.vertex_map.reserve(result.vertices.size());
  for (int k = 0; k < kMesh2dCornerCount; ++k) mesh.box_corners[k] = result.vertices[k].uv;
  // The result repeats the box corners and the vertices that the mesh already has, so only what
  // follows them is new. With 12 vertices in the mesh, the first one appended is the 13th after
  // the corners. Around an island, the shore vertices were exported after the face's own and so
  // are appended here too, under the numbers they had in the export.
  for (int k = kMesh2dCornerCount + mesh.vertex_count() + 1; k <= result.vertex_count(); ++k) {
    append_vertex(face, result.vertex(k).uv, result.vertex(k).xyz, result.size(k));
  }
}

// Only triangles are tested; a quadrilateral with a repeated vertex is kept.
bool is_collapsed_triangle(const kelvra_mesh2d_element& element) {
  const auto [a, b, c, unused] = element.vertices;
  return element.node_count == 3 && (a == b || b == c || c == a);
}

kelvra_element_status status_of(mesh2d_element_flag flag) {
  if (flag == mesh2d_element_flag::outside) return kelvra_element_status::inactive;
  return flag == mesh2d_element_flag::locked ? kelvra_element_status::fixed : kelvra_element_status::active;
}

// The result numbers the box corners first and the mesh numbers them last, so an outside element can only be appended
// once the mesh has all its vertices.
void append_elements(kelvra_face_local_mesh& mesh, const kelvra_face_mesher_result& result,
                     std::initializer_list<mesh2d_element_flag> wanted) {
  for (const kelvra_mesh2d_element& element : result.elements) {
    if (!vx_contains(wanted, element.flags) || is_collapsed_triangle(element)) continue;
    kelvra_local_element stored{element.node_count, {}, status_of(element.flags)};
    for (int k = 0; k < element.node_count; ++k) {
      const int number = element.vertices[k];
      // The first number after the corners becomes 1, and corner 1 becomes one more than the
      // mesh's vertex count.
      stored.vertices[k] = number > kMesh2dCornerCount ? number - kMesh2dCornerCount : mesh.vertex_count() + number;
    }
    mesh.elements.push_back(stored);
  }
}

void close_with_outside_elements(kelvra_face_local_mesh& mesh, const kelvra_face_mesher_result& result) {
  // The count is taken before the outside elements are added, so that active elements fill the
  // front of the list. No active element may be appended after this call.
  mesh.active_count = mesh.element_count();
  append_elements(mesh, result, {mesh2d_element_flag::outside});
}

void keep_background_triangles(kelvra_face& face, kelvra_island& island) {
  const kelvra_discrete_face& background = *face.background;
  for (int i = 0; i < background.mesh.active_count; ++i) {
    // Selected triangles are those the island's new elements replace.
    if (island.selected[i]) continue;
    kelvra_local_element kept;
    for (int k = 0; k < 3; ++k) {
      const int old = background.corners(i + 1)[k];
      // Zero means that the background vertex is not in the new mesh yet. Writing through the
      // reference records its number, so a vertex shared by six kept triangles is appended once.
      // The island is changed by this and serves for one storage only.
      int& number = island.local_numbers[old - 1];
      if (number == 0) {
        number = append_vertex(face, background.mesh.uv_of(old), background.point(old), background.size(old).metric);
      }
      kept.vertices[k] = number;
    }
    face.mesh->elements.push_back(kept);
  }
}

// The edges come in any order and direction, so the fourth vertex can lie between any two of the others.
std::array<int, 4> quadrilateral_cycle(const kelvra_face& face) {
  // Tells whether an edge joins local vertex 4 to the given one. The two neighbours of 4 settle
  // the cycle: 1 and 2 give 1, 4, 2, 3, while 1 and 3 leave the plain order.
  const auto next_to_fourth = [&](int vertex) {
    return std::ranges::any_of(face.edges, [&](const kelvra_edge& edge) {
      return vx_unordered_pair{edge.local_numbers[0], edge.local_numbers[1]} == vx_unordered_pair{4, vertex};
    });
  };
  if (next_to_fourth(1) && next_to_fourth(2)) return {1, 4, 2, 3};
  if (next_to_fourth(2) && next_to_fourth(3)) return {1, 2, 4, 3};
  return {1, 2, 3, 4};
}

// Unlike the export of the boundary, this writes the size into the model's table; the face is
// const, but the model it points to is not.
vx_status update_vertex_size(const kelvra_face& face, int local) {
  kelvra_vertex_table& table = face.model->vertices;
  const int vertex = face.vertex_map[local];
  return kelvra_size_face_at(face, face.mesh->uv[local], &table.xyz[vertex], table.sizes[vertex]);
}

}  // namespace

void kelvra_patch_store_result(kelvra_face& face, const kelvra_face_mesher_result& result) {
  using enum mesh2d_element_flag;
  store_vertices(face, result);
  face.mesh->elements.reserve(result.elements.size());
  append_elements(*face.mesh, result, {inside, locked, island});
  close_with_outside_elements(*face.mesh, result);
}

void kelvra_patch_store_result_island(kelvra_face& face, kelvra_island& island,
                                      const kelvra_face_mesher_result& result) {
  store_vertices(face, result);
  append_elements(*face.mesh, result, {mesh2d_element_flag::island});
  // Has to come before the outside elements: it can append vertices, and the numbers of the box
  // corners are counted from the final vertex count.
  keep_background_triangles(face, island);
  close_with_outside_elements(*face.mesh, result);
}

vx_status kelvra_patch_store_imposed(kelvra_face& face) {
  kelvra_face_local_mesh& mesh = *face.mesh;
  const int kind = face.edges.size() == 3 ? 3 : 4;
  // Each edge must be a single segment: a four-sided face with one edge cut in two has 5 boundary
  // vertices and fails.
  if (mesh.edge_vertex_count != kind) return kelvra_patch_wrong_boundary(face);

  std::array<int, 4> cycle = kind == 3 ? std::array{1, 2, 3, 0} : quadrilateral_cycle(face);
  // Every cycle passes 1, 2 and 3 in that order, so the sign of their area gives the direction of
  // the whole element. Only the first `kind` entries are reversed, which turns 1, 2, 3, 0 into 3,
  // 2, 1, 0 and leaves the filler at the end.
  if (!(vx_triangle_area_2d(mesh.uv[0], mesh.uv[1], mesh.uv[2]) > 0)) std::reverse(cycle.begin(), cycle.begin() + kind);
  mesh.elements.push_back({kind, cycle});
  mesh.active_count = 1;
  return VX_OK;
}

vx_status kelvra_patch_add_vertices(const kelvra_face& face) {
  const kelvra_face_local_mesh& mesh = *face.mesh;
  // Boundary vertices come first in the mesh and are skipped, so their positions and sizes stay as
  // they are.
  for (int i = mesh.boundary_vertex_count(); i < mesh.vertex_count(); ++i) {
    // The position goes first because the size is then evaluated at that position.
    VX_TRY(kelvra_eval_face_point_robust(face.handle, mesh.uv[i], face.model->vertices.xyz[face.vertex_map[i]]));
    VX_TRY(update_vertex_size(face, i));
  }
  return VX_OK;
}

vx_status kelvra_patch_update_vertex_sizes(const kelvra_face& face) {
  const kelvra_face_local_mesh& mesh = *face.mesh;
  // Positions are left alone here, and the sizes are evaluated where the vertices already lie.
  for (int i = mesh.boundary_vertex_count(); i < mesh.vertex_count(); ++i) VX_TRY(update_vertex_size(face, i));
  return VX_OK;
}

vx_status kelvra_patch_place_points(const kelvra_face& face) {
  for (const kelvra_point& point : face.points) {
    VX_TRY(kelvra_eval_face_point_robust(face.handle, point.uv, face.model->vertices.xyz[point.vertex]));
  }
  return VX_OK;
}
