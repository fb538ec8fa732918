/*
 * Builds up a mesh with its marks in plain containers, and turns them into a library mesh only at
 * the end. Selectors wrap an index to an element or vertex that exists, and appending renumbers
 * what comes in so that the numbers already held stay valid. The final conversion creates the mesh
 * from a stretched copy of the shape, then lays extra nodes, tags, marks and periodicities on it,
 * since these refer to its vertices and elements by number.
 */
#include "fuzz/mesh_draft.h"

#include "fuzz/script.h"

#include <cmath>
#include <set>

namespace {

// Takes the axis where the callback type has its user pointer, so the table reaches it through
// lambdas that capture nothing and thus convert to plain function pointers.
vornix_status shifted(const double xyz[3], double image[3], int axis) {
  std::copy_n(xyz, 3, image);
  image[axis] += 1;
  return VORNIX_OK;
}

// A quarter turn about the z axis: (1, 0, 0) goes to (0, 1, 0).
vornix_status turned(const double xyz[3], double image[3], void*) {
  image[0] = -xyz[1], image[1] = xyz[0], image[2] = xyz[2];
  return VORNIX_OK;
}

// Mirrors in the plane x = 0.5, so 0 and 1 change places and 0.25 goes to 0.75.
vornix_status mirrored(const double xyz[3], double image[3], void*) {
  image[0] = 1 - xyz[0], image[1] = xyz[1], image[2] = xyz[2];
  return VORNIX_OK;
}

vornix_status doubled(const double xyz[3], double image[3], void*) {
  for (int i = 0; i < 3; ++i) image[i] = 2 * xyz[i];
  return VORNIX_OK;
}

vornix_status unmoved(const double xyz[3], double image[3], void*) {
  std::copy_n(xyz, 3, image);
  return VORNIX_OK;
}

// Reports success all the same, so only the values tell that there is no image.
vornix_status lost(const double*, double image[3], void*) {
  std::fill_n(image, 3, std::nan(""));
  return VORNIX_OK;
}

vornix_status failing(const double*, double*, void*) { return VORNIX_ERROR; }

// The position is the index a draft stores: 1 to 3 shift along x, y and z, 9 fails. Reordering
// would change what a stored index means.
constexpr vornix_transformation_fn kTransformations[] = {
    nullptr,
    [](const double xyz[3], double image[3], void*) { return shifted(xyz, image, 0); },
    [](const double xyz[3], double image[3], void*) { return shifted(xyz, image, 1); },
    [](const double xyz[3], double image[3], void*) { return shifted(xyz, image, 2); },
    turned,
    mirrored,
    doubled,
    unmoved,
    lost,
    failing,
};

template <class Setter>
void mark(vornix_mesh* mesh, const std::vector<int>& numbers, Setter set) {
  for (const int n : numbers) set(mesh, n, 1);
}

void add_extra_nodes(vornix_mesh* mesh, mesh_draft::list list, int element, const std::vector<int32_t>& nodes) {
  switch (list) {
    case mesh_draft::edges:
      vornix_mesh_set_edge_extra_vertices(mesh, element, VORNIX_EXTRA_VERTICES_EDGE, nodes.data());
      break;
    case mesh_draft::triangles:
      vornix_mesh_set_triangle_extra_vertices(mesh, element, VORNIX_EXTRA_VERTICES_TRIANGLE, nodes.data());
      break;
    case mesh_draft::quadrangles:
      vornix_mesh_set_quadrangle_extra_vertices(mesh, element, VORNIX_EXTRA_VERTICES_QUADRANGLE, nodes.data());
      break;
  }
}

}  // namespace

vornix_transformation_fn transformation_of(int index) {
  return index >= 0 && index < std::ssize(kTransformations) ? kTransformations[index] : nullptr;
}

// Reads four arguments: 1, 2, 1, 3 pair ids 1 and 2 with ids 2 and 3, under transformation 3.
periodicity_draft periodicity_at(const double* a) {
  periodicity_draft p{{whole(a[0])}, {whole(a[1])}, whole(a[3])};
  if (a[2] != 0) p.first.push_back(p.first[0] + 1), p.second.push_back(p.second[0] + 1);
  return p;
}

// With 4 triangles and 2 quadrangles, position 5 is the second quadrangle. The pointer goes into a
// vector, so an append can leave it dangling.
input_mesh::element* mesh_draft::element(double index) {
  const size_t count = shape.triangles.size() + shape.quadrangles.size();
  if (count == 0) return nullptr;
  const size_t i = index_in(count, index);
  return i < shape.triangles.size() ? &shape.triangles[i] : &shape.quadrangles[i - shape.triangles.size()];
}

int mesh_draft::vertex(double index) const {
  if (shape.vertices.empty()) return 0;
  return 1 + static_cast<int>(index_in(shape.vertices.size(), index));
}

void mesh_draft::append(const input_mesh& other, bool is_closed_shell) {
  closed_shells += is_closed_shell;
  // Taken before the insertion: after 8 vertices, the other mesh's vertex 1 becomes 9.
  const int offset = vertex_count();
  shape.vertices.insert(shape.vertices.end(), other.vertices.begin(), other.vertices.end());
  const auto renumbered = [&](std::vector<input_mesh::element>& into, const std::vector<input_mesh::element>& from) {
    for (input_mesh::element element : from) {
      for (int& v : element.vertices) v += offset;
      into.push_back(element);
    }
  };
  renumbered(shape.edges, other.edges);
  renumbered(shape.triangles, other.triangles);
  renumbered(shape.quadrangles, other.quadrangles);
}

vornix_mesh* mesh_draft::make(vornix_context* context, vec3 stretch) const {
  input_mesh stretched = shape;
  for (vec3& p : stretched.vertices) p = {p.x * stretch.x, p.y * stretch.y, p.z * stretch.z};
  vornix_mesh* mesh = stretched.make(context);
  for (const auto& [element, nodes] : extra_nodes) add_extra_nodes(mesh, element.first, element.second, nodes);
  for (const auto& [vertex, tag] : vertex_tags) vornix_mesh_set_vertex_tag(mesh, vertex, tag);
  mark(mesh, required_vertices, vornix_mesh_set_vertex_required_property);
  mark(mesh, corners, vornix_mesh_set_vertex_corner_property);
  mark(mesh, ridges, vornix_mesh_set_edge_ridge_property);
  for (const periodicity_draft& p : periodicities) {
    vornix_mesh_add_face_multiple_periodicity(mesh, p.first.data(), static_cast<int>(p.first.size()), p.second.data(),
                                              static_cast<int>(p.second.size()), transformation_of(p.transformation),
                                              nullptr);
  }
  return mesh;
}

bool mesh_draft::is_closed() const {
  if (shape.triangles.empty() && shape.quadrangles.empty()) return false;
  for (const vec3& p : shape.vertices) {
    // One nan or infinity makes the sum non-finite, and opposite infinities add up to nan.
    if (!std::isfinite(p.x + p.y + p.z)) return false;
  }
  // Sides 1-3 and 3-1 share a key, so orientation plays no part in the result.
  std::map<std::pair<int, int>, int> runs;  // by the corners of a side, in ascending order
  for (const auto* list : {&shape.triangles, &shape.quadrangles}) {
    for (const input_mesh::element& element : *list) {
      const std::vector<int>& corners = element.vertices;
      if (std::set(corners.begin(), corners.end()).size() < corners.size()) return false;
      for (size_t k = 0; k < corners.size(); ++k) {
        const int a = corners[k], b = corners[(k + 1) % corners.size()];
        // Checking a is enough, as b takes its turn as a within the same element.
        if (a < 1 || a > vertex_count()) return false;
        ++runs[std::minmax(a, b)];
      }
    }
  }
  // A count of 1 is a free border, and 3 or more is a place where extra faces meet.
  return std::ranges::all_of(runs, [](const auto& side) { return side.second == 2; });
}
