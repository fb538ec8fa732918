/*
 * Picks the active triangles that have a changed vertex and gathers the constraints within which
 * they are meshed again. Background vertices first get their numbers in the new mesh, then the new
 * boundary's segments are listed, and last the outline of the selected triangles is joined on as
 * the shore. That last step needs both earlier results, and it fails where an inner shore side
 * ends at a boundary vertex without a new number.
 */
#include "process/background/island.h"

namespace {

bool is_remeshed(const kelvra_edge& edge) { return edge.flags.any(kelvra_edge_flag::remesh); }

// The number in the new mesh of a vertex that the background took from an edge; 0 when its edge was meshed again.
int counterpart(const kelvra_face& face, const kelvra_vertex_origin& origin) {
  // A missing key gives -1 + 1, so 0; a found vertex goes from counting from 0 to counting from 1.
  if (origin.edge == 0) return face.corner_vertices->get(origin.extremity_key, -1) + 1;
  const kelvra_edge& edge = face.edges[origin.edge - 1];
  return is_remeshed(edge) ? 0 : edge.local_numbers[origin.position];
}

vx_vector<int> kelvra_discrete_face_map_boundary(const kelvra_face& face) {
  const kelvra_face_local_mesh& previous = face.background->mesh;
  vx_vector<int> numbers(previous.vertex_count(), 0);
  for (int i = 0; i < previous.edge_vertex_count; ++i) numbers[i] = counterpart(face, previous.origins->vertices[i]);
  for (int i = 0; i < previous.point_vertex_count; ++i) {
    // Isolated points keep their order behind the edge vertices: with 12 of those in the new mesh,
    // the first point becomes 13.
    numbers[previous.edge_vertex_count + i] = face.mesh->edge_vertex_count + i + 1;
  }
  return numbers;
}

vx_vector<char> select_triangles(const kelvra_discrete_face& background) {
  const auto changed = [&](int vertex) { return background.changed[vertex - 1] != 0; };
  vx_vector<char> selected(background.mesh.elements.size());
  for (int i = 0; i < vx_count(selected); ++i) {
    const bool active = background.mesh.elements[i].status != kelvra_element_status::inactive;
    selected[i] = active && std::ranges::any_of(background.corners(i + 1), changed);
  }
  return selected;
}

// How many triangles of the island lie on each of its sides.
vx_edge_map count_sides(const kelvra_discrete_face& background, const vx_vector<char>& selected) {
  vx_edge_map sides;
  for (int i = 0; i < vx_count(selected); ++i) {
    if (!selected[i]) continue;
    const auto corners = background.corners(i + 1);
    for (int k = 0; k < 3; ++k) ++sides[{corners[k], corners[(k + 1) % 3]}];
  }
  return sides;
}

class island_builder {
 public:
  explicit island_builder(const kelvra_face& face) : face_(face), previous_(face.background->mesh) {}

  std::optional<kelvra_island> build() {
    island_.selected = select_triangles(*face_.background);
    island_.local_numbers = kelvra_discrete_face_map_boundary(face_);
    for (const kelvra_edge& edge : face_.edges) add_segments(edge);
    for (const auto [side, triangles] : count_sides(*face_.background, island_.selected)) {
      // A side within the island has two of its triangles, so a count of 1 marks the outline.
      if (triangles == 1 && !add_shore(side)) return std::nullopt;
    }
    // Empties the builder, which can therefore build only once.
    return std::move(island_);
  }

 private:
  void add_segments(const kelvra_edge& edge) {
    for (size_t k = 1; k < edge.local_numbers.size(); ++k) {
      const int a = edge.local_numbers[k - 1], b = edge.local_numbers[k];
      segments_.set({a, b}, vx_count(island_.edges));
      // Segments of edges that were meshed again bound the island from the start, so add_shore
      // need not look for them.
      island_.edges.push_back({a, b, &edge, is_remeshed(edge)});
    }
  }

  bool add_shore(vx_unordered_pair side) {
    const int a = number_of(side.a), b = number_of(side.b);
    if (const int* position = previous_.origins->segment_edges.find(side)) {
      if (is_remeshed(face_.edges[*position - 1])) return true;
      if (const int* segment = segments_.find({a, b})) island_.edges[*segment].bounds_island = true;
      return true;
    }
    island_.edges.push_back({a, b, nullptr, true});
    // Only a boundary vertex can still have number 0 here. The kept triangles would then end at a
    // vertex that has no counterpart in the new mesh.
    return a != 0 && b != 0;
  }

  int number_of(int vertex) {
    int& number = island_.local_numbers[vertex - 1];
    // An inner vertex is numbered at its first shore side, and the reference stores the number for
    // the next one. After 40 boundary vertices, the first gets 41.
    if (number == 0 && vertex > previous_.boundary_vertex_count()) {
      island_.shore_vertices.push_back(vertex);
      number = face_.mesh->boundary_vertex_count() + vx_count(island_.shore_vertices);
    }
    return number;
  }

  const kelvra_face& face_;
  const kelvra_face_local_mesh& previous_;
  kelvra_island island_;
  vx_edge_map segments_;  // of the new boundary -> index among the island's edges
};

}  // namespace

std::optional<kelvra_island> kelvra_discrete_face_build_island(const kelvra_face& face) {
  return island_builder(face).build();
}
