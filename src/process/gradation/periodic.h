// Periodic images must keep equal sizes and be meshed again together, or one could no longer be a copy of the other.
#pragma once

#include <span>

#include "process/cad_model.h"

// The vertices of the current mesh that are images of each other. A model that is not periodic has no groups.
class kelvra_periodic_groups {
 public:
  enum class place { in_face, edge_interior, edge_end, cad_point };

  struct group {
    int first = 0, count = 0;
    place where = place::in_face;
  };

  explicit kelvra_periodic_groups(kelvra_cad_model& model);

  // Those in faces, then those along edges, then those of CAD points.
  auto begin() const { return groups_.begin(); }
  auto end() const { return groups_.end(); }
  std::span<const int> members(const group& g) const { return std::span(vertices_).subspan(g.first, g.count); }

 private:
  void add_face_class(const kelvra_cad_model& model, int row);
  void add_edge_class(kelvra_cad_model& model, int row);
  void add_points(const kelvra_cad_model& model);
  void open_group(place where) { groups_.push_back({vx_count(vertices_), 0, where}); }
  void add_member(int vertex) {
    vertices_.push_back(vertex);
    ++groups_.back().count;
  }

  vx_vector<group> groups_;
  vx_vector<int> vertices_;
};

// Give every group its smallest size, or the smallest of each of the three sizes of its metrics, and answer the largest
// relative change. The second writes `sweep` into `last_moved` at the vertices that it may have changed.
double kelvra_periodic_gradation_iso(const kelvra_periodic_groups& groups, std::span<float> sizes);
double kelvra_periodic_gradation_aniso(const kelvra_periodic_groups& groups, std::span<kelvra_vertex_size> sizes,
                                       std::span<int> last_moved, int sweep);

// The same, once, on the sizes of the vertex table.
void kelvra_periodic_equalise_sizes(kelvra_cad_model& model);

// Marks all the edges and faces of each class in which one is marked.
void kelvra_periodic_propagate_marks(kelvra_cad_model& model);
