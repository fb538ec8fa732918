/*
 * Builds the mesh of a face by renumbering the elements of an already meshed face. The edge
 * vertices are linked first, a map is fitted to those links, the map pairs the remaining boundary
 * points, and only then are the elements copied and the inner vertices located on the image's
 * surface. Each stage needs the result of the one before. The image's boundary points are
 * reordered on the way, while its elements and the model's vertex table change only once the inner
 * vertices have been found.
 */
#include "generate/periodic/image.h"

#include "process/process.h"

namespace {

constexpr const char* kLinkFailure = "ERROR : failure in computing link for periodic meshing\n";

// Gives each point of the image the local number of the master's point that maps nearest to it.
vx_status kelvra_periodic_link_points(kelvra_face& image, const kelvra_face& master, const kelvra_periodic_map& map) {
  kelvra_face_local_mesh& mesh = *image.mesh;
  if (mesh.point_vertex_count != master.mesh->point_vertex_count) return VX_ERROR;
  for (int k = mesh.edge_vertex_count; k < mesh.boundary_vertex_count(); ++k) {
    const vec3 target = map(kelvra_periodic_position(master, k));
    const auto gap2 = [&](int local) { return distance2(kelvra_periodic_position(image, local), target); };
    // Slots below k are already paired, so the search starts at k and no point is taken twice. On
    // equal distances the lower number wins.
    int nearest = k;
    for (int other = k + 1; other < mesh.boundary_vertex_count(); ++other) {
      if (gap2(other) < gap2(nearest)) nearest = other;
    }
    // Both arrays are indexed by local number, so they are swapped together for a point to keep
    // its parametric position.
    std::swap(mesh.uv[k], mesh.uv[nearest]);
    std::swap(image.vertex_map[k], image.vertex_map[nearest]);
  }
  return VX_OK;
}

void say_map(const kelvra_process& process, const kelvra_periodic_map& map) {
  for (const vec3 row : map.matrix) kelvra_say(process, "%e   %e   %e\n", row.x, row.y, row.z);
  kelvra_say(process, "\n");
  for (const vec3 point : {map.centre, map.centre_image}) {
    kelvra_say(process, "(%e,%e,%e)\n", point.x, point.y, point.z);
    kelvra_say(process, "\n");
  }
}

vx_vector<kelvra_local_element> linked_elements(const kelvra_face& master, std::span<const int> links) {
  vx_vector<kelvra_local_element> elements;
  elements.reserve(master.mesh->active_count);
  for (const kelvra_local_element& element : master.mesh->active_elements()) {
    kelvra_local_element copy{element.kind, element.vertices};
    for (int& number : std::span(copy.vertices.data(), copy.kind)) {
      // Element numbers count from 1 and links from 0: with links[4] == 7, vertex 5 becomes 8.
      // Higher numbers stay, because points and inner vertices share the master's numbering.
      if (number <= vx_count(links)) number = links[number - 1] + 1;
    }
    elements.push_back(copy);
  }
  return elements;
}

// Every face mesh turns anticlockwise in its own parametric plane, which may mirror the master's.
void turn_anticlockwise(kelvra_face_local_mesh& mesh) {
  double area = 0;
  for (const kelvra_local_element& element : mesh.elements) {
    const auto uv = [&](int k) { return mesh.uv_of(element.vertices[k]); };
    // Twice the signed area, summed over a fan of triangles from the element's first vertex.
    for (int k = 2; k < element.kind; ++k) area += cross(uv(k - 1) - uv(0), uv(k) - uv(0));
  }
  if (area >= 0) return;
  // Swapping the second and last vertices reverses an element and keeps its first: (1, 2, 3, 4)
  // becomes (1, 4, 3, 2).
  for (kelvra_local_element& element : mesh.elements)
    std::swap(element.vertices[1], element.vertices[element.kind - 1]);
}

// An update has no size functions to ask, so a new vertex starts with the size of its source.
kelvra_vertex_size mapped_size(const kelvra_face& master, int local, const kelvra_periodic_map& map) {
  kelvra_vertex_size size = master.model->vertices.sizes[master.vertex_map[local]];
  if (master.model->params->anisotropic) {
    // Axes are directions, so they turn without the shift between the centres. The fitted matrix
    // need not keep lengths, hence the normalizing.
    for (vec3f* axis : {&size.metric.axis1, &size.metric.axis2}) *axis = narrow(normalized(map.turn(axis->wide())));
  }
  return size;
}

vx_status copy_mesh(kelvra_face& image, const kelvra_face& master, std::span<const int> links,
                    const kelvra_periodic_map& map) {
  kelvra_face_local_mesh& mesh = *image.mesh;
  vx_vector<kelvra_local_element> elements = linked_elements(master, links);
  vx_vector<vec2> uv = mesh.uv;
  uv.resize(master.mesh->vertex_count());
  vx_vector<vec3> xyz(uv.size());
  VX_TRY(kelvra_periodic_broyden(image, master, map, elements, uv, xyz));

  kelvra_vertex_table& table = image.model->vertices;
  for (int local = mesh.boundary_vertex_count(); local < vx_count(uv); ++local) {
    // Vertices are added in local order, so that each push lands at index `local` of the vertex
    // map.
    const int vertex = table.add();
    table.xyz[vertex] = xyz[local];
    table.sizes[vertex] = mapped_size(master, local, map);
    image.vertex_map.push_back(vertex);
  }
  mesh.uv = std::move(uv);
  mesh.elements = std::move(elements);
  mesh.active_count = mesh.element_count();
  turn_anticlockwise(mesh);
  return VX_OK;
}

}  // namespace

vx_status kelvra_periodic_mesh_face(kelvra_face& image, const kelvra_face& master) {
  const kelvra_process& process = *image.model->process;
  vx_vector<int> links;
  kelvra_periodic_map map;
  VX_TRY(kelvra_say_on_failure(process, kelvra_periodic_link_vertices(image, master, links), kLinkFailure));
  VX_TRY(kelvra_say_on_failure(process, kelvra_periodic_transformation(image, master, links, map),
                               "ERROR : failure in computing the matrix and vector for periodic meshing\n"));
  VX_TRY(kelvra_say_on_failure(process, kelvra_periodic_link_points(image, master, map), kLinkFailure));
  if (process.debug) say_map(process, map);
  return copy_mesh(image, master, links, map);
}
