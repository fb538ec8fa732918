/*
 * Keeps periodic copies of the geometry alike, in their sizes and in their marks for meshing. The
 * constructor sorts vertices that correspond to each other into groups, from face classes, edge
 * classes and point classes; the gradation functions then lower every member of a group to the
 * smallest size in it and return the largest relative change. Marks spread in the same spirit: one
 * marked edge or face marks its whole class. Groups hold vertex numbers, so they are good only as
 * long as the table and the meshes they were built from.
 */
#include "process/gradation/periodic.h"

#include "process/marks.h"
#include "process/periodic_data.h"

namespace {

// Lowers `size_of(vertex)` to the smallest in the group, and reports each vertex with its relative change.
template <class SizeOf, class Report>
void equalise(std::span<const int> members, SizeOf size_of, Report report) {
  // Sizes 2, 1 and 4 all become 1, with reported changes of 0.5, 0 and 0.75. A size of 0 reports 0
  // rather than dividing by it, and a vertex listed twice reports 0 the second time.
  float smallest = std::numeric_limits<float>::infinity();
  for (const int vertex : members) smallest = std::min(smallest, size_of(vertex));
  for (const int vertex : members) {
    const double size = std::exchange(size_of(vertex), smallest);
    report(vertex, size != 0 ? (size - smallest) / size : 0);
  }
}

void propagate_edge_marks(kelvra_cad_model& model) {
  const vx_hash2_int_int& classes = model.periodic->edge_class_members;
  const auto is_marked = [&](int id) { return model.find_edge(id)->uses.front()->flags.any(kelvra_edge_flag::remesh); };
  for (int row = 1; row <= classes.row_count(); ++row) {
    if (std::ranges::none_of(classes.row_at(row), is_marked)) continue;
    for (const int id : classes.row_at(row)) {
      // All uses of the edge are marked, so that the faces on both sides of it agree.
      for (kelvra_edge* use : model.find_edge(id)->uses) use->flags.set(kelvra_edge_flag::remesh);
    }
  }
}

void propagate_face_marks(kelvra_cad_model& model) {
  const vx_int_map& face_class = model.periodic->face_class;
  // The marked classes are collected in a first pass and applied in a second; in a single pass, a
  // face listed before the marked one of its class would be missed.
  vx_int_set marked;
  for (const kelvra_face& face : model.faces) {
    if (face.flags.any(kelvra_face_flag::to_mesh) && face_class.contains(face.id)) {
      marked.insert(face_class.get(face.id));
    }
  }
  for (kelvra_face& face : model.faces) {
    if (marked.contains(face_class.get(face.id))) face.flags.set(kelvra_face_flag::to_mesh);
  }
}

}  // namespace

kelvra_periodic_groups::kelvra_periodic_groups(kelvra_cad_model& model) {
  // A model that isn't periodic gets no groups, and the gradation functions then return 0. The
  // periodic data is read only past this point.
  if (model.flags.none(kelvra_model_flag::periodic)) return;
  for (int row = 1; row <= model.periodic->face_class_members.row_count(); ++row) add_face_class(model, row);
  for (int row = 1; row <= model.periodic->edge_class_members.row_count(); ++row) add_edge_class(model, row);
  add_points(model);
}

// The faces of a class are copies of one mesh, and number alike all but the vertices of their edges.
void kelvra_periodic_groups::add_face_class(const kelvra_cad_model& model, int row) {
  const kelvra_periodic_data& periodic = *model.periodic;
  vx_vector<const kelvra_face*> faces;
  for (const int id : periodic.face_class_members.row_at(row)) {
    const kelvra_face& face = model.faces[periodic.face_index.get(id)];
    // A face that another class has taken over stays listed in this one.
    if (face.is_meshed() && periodic.face_class.get(id) == periodic.face_class_members.first(row)) {
      faces.push_back(&face);
    }
  }
  if (faces.empty()) return;

  // With 12 boundary vertices out of 20, this opens groups for the local numbers 12 to 19. The
  // boundary is left to the edge classes, as its numbering may differ between copies.
  for (int k = faces[0]->mesh->edge_vertex_count; k < faces[0]->mesh->vertex_count(); ++k) {
    open_group(place::in_face);
    for (const kelvra_face* face : faces) {
      // A copy with fewer vertices than the first face is skipped where it has no counterpart,
      // instead of being read past its end.
      if (k < vx_count(face->vertex_map)) add_member(face->vertex_map[k]);
    }
  }
}

void kelvra_periodic_groups::add_edge_class(kelvra_cad_model& model, int row) {
  vx_vector<const kelvra_edge*> edges;
  for (const int id : model.periodic->edge_class_members.row_at(row))
    edges.push_back(model.find_edge(id)->uses.front());
  if (edges.empty()) return;

  const kelvra_edge& first = *edges[0];
  const int last = vx_count(first.line) - 1;
  for (int k = 0; k <= last; ++k) {
    // Ends are told apart from inner vertices because other edges can meet there.
    open_group(k == 0 || k == last ? place::edge_end : place::edge_interior);
    for (const kelvra_edge* edge : edges) {
      // Vertices are paired by position, which means nothing when the counts differ, so such an
      // edge is left out of every group.
      if (edge->line.size() != first.line.size()) continue;
      // An edge that runs the other way is read backwards: with five vertices `last` is 4, and
      // vertex 1 of the first edge pairs with vertex 3 of the reversed one.
      add_member(edge->line[edge->group_orientation == first.group_orientation ? k : last - k].vertex);
    }
  }
}

void kelvra_periodic_groups::add_points(const kelvra_cad_model& model) {
  vx_hash2_int_int classes(1);
  // The points of the model take up the first entries of the vertex table, so the index of a point
  // is also its vertex number. Points without a class are skipped.
  for (int vertex = 0; vertex < model.point_count(); ++vertex) {
    if (const int* found = model.periodic->point_class.find(model.points[vertex].point_id)) {
      classes.insert(*found, vertex);
    }
  }
  for (int row = 1; row <= classes.row_count(); ++row) {
    open_group(place::cad_point);
    for (const int vertex : classes.row_at(row)) add_member(vertex);
  }
}

double kelvra_periodic_gradation_iso(const kelvra_periodic_groups& groups, std::span<float> sizes) {
  // The result is the largest relative drop of this sweep, 0 when all groups were already even. A
  // vertex may belong to several groups, and a later one can lower it again, so a result above 0
  // calls for another sweep.
  double largest = 0;
  const auto size_of = [&](int vertex) -> float& { return sizes[vertex]; };
  const auto report = [&](int, double move) { largest = std::max(largest, move); };
  for (const auto& group : groups) equalise(groups.members(group), size_of, report);
  return largest;
}

double kelvra_periodic_gradation_aniso(const kelvra_periodic_groups& groups, std::span<kelvra_vertex_size> sizes,
                                       std::span<int> last_moved, int sweep) {
  double largest = 0;
  for (const auto& group : groups) {
    const auto report = [&](int vertex, double move) {
      largest = std::max(largest, move);
      // Vertices of edge and face groups are stamped with the sweep even if nothing moved; those
      // of a point group are stamped only when one of their sizes did.
      if (move != 0 || group.where != kelvra_periodic_groups::place::cad_point) last_moved[vertex] = sweep;
    };
    // Each of the three sizes is evened out separately, by its index. The axes are neither
    // compared nor changed.
    for (int i = 0; i < 3; ++i) {
      const auto size_of = [&](int vertex) -> float& { return sizes[vertex].metric.h[i]; };
      equalise(groups.members(group), size_of, report);
    }
  }
  return largest;
}

void kelvra_periodic_equalise_sizes(kelvra_cad_model& model) {
  const kelvra_periodic_groups groups(model);
  const bool anisotropic = model.params->anisotropic;
  // An isotropic run has one size per vertex and needs one round; an anisotropic one takes a round
  // for each size.
  for (int i = 0; i < (anisotropic ? 3 : 1); ++i) {
    const auto size_of = [&](int vertex) -> float& {
      kelvra_metric& metric = model.vertices.sizes[vertex].metric;
      return anisotropic ? metric.h[i] : metric.iso();
    };
    for (const auto& group : groups) equalise(groups.members(group), size_of, [](int, double) {});
  }
}

void kelvra_periodic_propagate_marks(kelvra_cad_model& model) {
  if (model.flags.none(kelvra_model_flag::periodic)) return;
  // The order matters. Edge marks reach the periodic images first, then the faces of those edges
  // are marked, and last the classes of these faces; spreading face marks earlier would miss faces
  // marked through an image edge.
  propagate_edge_marks(model);
  kelvra_generate_mark_faces_of_edges(model);
  propagate_face_marks(model);
}
