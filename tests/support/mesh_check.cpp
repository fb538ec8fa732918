/*
 * Copies a mesh out of the C interface into a snapshot, derives a report of counts and statistics
 * from it, and judges that report. The measuring functions add to one report: shape element by
 * element, topology over all elements at once. The soundness checks read only the report, while
 * the fold measure goes back to the snapshot for its corners.
 */
#include "support/mesh_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace {

// The getters of one kind of element, so that a single loop reads edges, triangles and quadrangles
// alike.
struct element_accessors {
  int corner_count;
  decltype(&vornix_mesh_get_edge_count) count;
  decltype(&vornix_mesh_get_edge_vertices) corners;
  decltype(&vornix_mesh_get_edge_extra_vertices) extra;
  decltype(&vornix_mesh_get_edge_tag) tag;
};

constexpr element_accessors kEdges{2, vornix_mesh_get_edge_count, vornix_mesh_get_edge_vertices,
                                   vornix_mesh_get_edge_extra_vertices, vornix_mesh_get_edge_tag};
constexpr element_accessors kTriangles{3, vornix_mesh_get_triangle_count, vornix_mesh_get_triangle_vertices,
                                       vornix_mesh_get_triangle_extra_vertices, vornix_mesh_get_triangle_tag};
constexpr element_accessors kQuadrangles{4, vornix_mesh_get_quadrangle_count, vornix_mesh_get_quadrangle_vertices,
                                         vornix_mesh_get_quadrangle_extra_vertices, vornix_mesh_get_quadrangle_tag};

void read_elements(const vornix_mesh* mesh, const element_accessors& get, std::vector<mesh_element>& elements) {
  int count = 0;
  get.count(mesh, &count);
  for (int i = 1; i <= count; ++i) {
    mesh_element& element = elements.emplace_back();
    int extra_kind = 0;
    get.extra(mesh, i, &extra_kind, nullptr);
    element.corners.resize(get.corner_count);
    // The remainder by 1000 serves as the number of extra nodes. It has to be known before the
    // second call to extra, which fills the array.
    element.extra.resize(extra_kind % 1000);
    get.corners(mesh, i, element.corners.data());
    get.extra(mesh, i, nullptr, element.extra.data());
    get.tag(mesh, i, &element.tag);
  }
}

double triangle_quality(vec3 a, vec3 b, vec3 c) {
  // The norm of the cross product is twice the area. With sides of 1 this is 2 * sqrt(3) *
  // sqrt(3)/2 = 3 over 1 + 1 + 1, hence 1.
  return 2 * std::numbers::sqrt3 * norm(cross(b - a, c - a)) / (distance2(a, b) + distance2(b, c) + distance2(c, a));
}

double quadrangle_quality(const std::vector<vec3>& p) {
  // The cross product of the diagonals gives one reference normal for all four corners, so a
  // concave corner shows as a negative sine.
  const vec3 normal = normalized(cross(p[2] - p[0], p[3] - p[1]));
  double quality = 1;
  for (int k = 0; k < 4; ++k) {
    quality =
        std::min(quality, dot(normal, cross(normalized(p[(k + 1) % 4] - p[k]), normalized(p[(k + 3) % 4] - p[k]))));
  }
  return quality;
}

void measure_shape(const mesh_snapshot& mesh, const mesh_element& element, mesh_report& report) {
  std::vector<vec3> p;
  for (const int corner : element.corners) p.push_back(mesh.vertex(corner));
  double area = 0;
  // A fan from corner 0: one triangle for a triangle, two for a quadrangle.
  for (size_t k = 2; k < p.size(); ++k) {
    const vec3 normal = cross(p[k - 1] - p[0], p[k] - p[0]);
    area += norm(normal) / 2;
    // The signed volume of the tetrahedron from the origin to this triangle. Over a closed surface
    // the parts outside cancel, so the sum does not depend on where the origin lies.
    report.volume += dot(normal, p[0]) / 6;
  }
  report.area += area;
  // Written as a negation so that an area that is not a number counts too. The set finds repeated
  // corners that leave some area, as in the quadrangle 1 2 3 3.
  report.degenerate_elements +=
      !(area > 0) || std::set(element.corners.begin(), element.corners.end()).size() < p.size();
  if (p.size() == 3) {
    ++report.triangles;
    report.triangle_quality.add(triangle_quality(p[0], p[1], p[2]));
  } else {
    ++report.quadrangles;
    report.quadrangle_quality.add(quadrangle_quality(p));
  }
}

// Counts how many elements use each side and in which direction, then classifies the sides from
// these counts.
void measure_topology(const mesh_snapshot& mesh, mesh_report& report) {
  struct side_uses {
    int all = 0, ascending = 0;
  };
  std::map<std::pair<int, int>, side_uses> sides;
  std::set<std::set<int>> distinct_elements;
  std::set<int> corners;
  for (const mesh_element& element : mesh.elements) {
    const std::vector<int>& c = element.corners;
    corners.insert(c.begin(), c.end());
    // Compared as sets, so 1 2 3 and 3 2 1 are duplicates whatever their start or orientation.
    report.duplicate_elements += !distinct_elements.emplace(c.begin(), c.end()).second;
    for (size_t k = 0; k < c.size(); ++k) {
      const int from = c[k], to = c[(k + 1) % c.size()];
      // Both directions share one key: 5 to 2 is counted under (2, 5), and not as ascending.
      side_uses& uses = sides[std::minmax(from, to)];
      ++uses.all;
      uses.ascending += from < to;
    }
  }
  for (const auto& [ends, uses] : sides) {
    report.free_sides += uses.all == 1;
    report.nonmanifold_sides += uses.all > 2;
    // Neighbours with the same orientation run their common side in opposite directions, so
    // exactly one of the two uses ascends; 0 or 2 means that they disagree.
    report.misoriented_sides += uses.all == 2 && uses.ascending != 1;
    report.side_length.add(distance(mesh.vertex(ends.first), mesh.vertex(ends.second)));
  }
  for (const mesh_element& edge : mesh.edges)
    report.wire_edges += !sides.contains(std::minmax(edge.corners[0], edge.corners[1]));
  // Corners minus sides plus elements: 4 - 6 + 4 = 2 for a tetrahedron. Second-order nodes and
  // vertices used only by wires are left out, as they would shift the result. The unsigned sum may
  // wrap on the way, but the cast still gives a negative total correctly.
  report.euler_characteristic = static_cast<int>(corners.size() - sides.size() + mesh.elements.size());
}

int count_unused_vertices(const mesh_snapshot& mesh) {
  std::vector<bool> used(mesh.points.size());
  for (const auto* list : {&mesh.edges, &mesh.elements}) {
    for (const mesh_element& element : *list) {
      // Vertex numbers start at 1. A number of 0 or beyond the last vertex makes at() throw.
      for (const int number : element.corners) used.at(number - 1) = true;
      for (const int number : element.extra) used.at(number - 1) = true;
    }
  }
  return static_cast<int>(std::ranges::count(used, false));
}

}  // namespace

mesh_snapshot read_mesh(const vornix_mesh* mesh) {
  mesh_snapshot snapshot;
  // Stays 0 if the call does not set it, and then the loop reads nothing.
  int count = 0;
  vornix_mesh_get_vertex_count(mesh, &count);
  for (int i = 1; i <= count; ++i) {
    vornix_mesh_get_vertex_coordinates(mesh, i, snapshot.points.emplace_back().data());
    vornix_mesh_get_vertex_tag(mesh, i, &snapshot.vertex_tags.emplace_back());
  }
  read_elements(mesh, kEdges, snapshot.edges);
  read_elements(mesh, kTriangles, snapshot.elements);
  read_elements(mesh, kQuadrangles, snapshot.elements);
  return snapshot;
}

mesh_report measure(const mesh_snapshot& mesh) {
  mesh_report report;
  report.vertices = static_cast<int>(mesh.points.size());
  report.edges = static_cast<int>(mesh.edges.size());
  report.unused_vertices = count_unused_vertices(mesh);
  for (const vec3 point : mesh.points) report.box.add(point);
  for (const mesh_element& edge : mesh.edges) report.edge_tags.insert(edge.tag);
  for (const mesh_element& element : mesh.elements) {
    report.element_tags.insert(element.tag);
    measure_shape(mesh, element, report);
  }
  measure_topology(mesh, report);
  return report;
}

// Free sides are accepted here, so an open surface can pass: a disc has characteristic 1. The
// first defect in the order of the table is the one reported.
testing::AssertionResult is_sound_surface(const mesh_report& report, int euler_characteristic) {
  if (report.triangles + report.quadrangles == 0) return testing::AssertionFailure() << "no elements";
  const std::pair<int, const char*> defects[] = {{report.nonmanifold_sides, "non-manifold sides"},
                                                 {report.misoriented_sides, "misoriented sides"},
                                                 {report.degenerate_elements, "degenerate elements"},
                                                 {report.duplicate_elements, "duplicate elements"},
                                                 {report.unused_vertices, "unused vertices"}};
  for (const auto& [count, name] : defects) {
    if (count != 0) return testing::AssertionFailure() << count << " " << name;
  }
  if (report.euler_characteristic == euler_characteristic) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "Euler characteristic " << report.euler_characteristic;
}

testing::AssertionResult is_sound_solid(const mesh_report& report, int euler_characteristic) {
  // Comes first because the volume tested at the end has a meaning only for a closed surface.
  if (report.free_sides != 0) return testing::AssertionFailure() << report.free_sides << " free sides";
  if (auto surface = is_sound_surface(report, euler_characteristic); !surface) return surface;
  // The text binds to the failure alone, since << comes before the conditional operator.
  return report.volume > 0 ? testing::AssertionSuccess() : testing::AssertionFailure() << "faces inwards";
}

double most_folded_quadrangle(const mesh_snapshot& mesh) {
  // Cuts the quadrangle along the diagonal from corner i to i + 2 and returns the angle between
  // the normals of the halves, 0 when it is flat.
  const auto fold = [&](const mesh_element& quad, int i) {
    const auto at = [&](int k) { return mesh.vertex(quad.corners[(i + k) % 4]); };
    const vec3 first = cross(at(1) - at(0), at(2) - at(0)), second = cross(at(2) - at(0), at(3) - at(0));
    // The floor avoids 0 / 0: a half without area gives a cosine of 0, hence 90 degrees.
    const double cosine = dot(first, second) / std::max(norm(first) * norm(second), 1e-300);
    // Rounding can push the cosine just past 1 or -1, where acos gives no number.
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / std::numbers::pi;
  };
  double most = 0;
  for (const mesh_element& element : mesh.elements) {
    // Starts 0 and 1 are the two diagonals. Without quadrangles the result stays 0.
    if (element.corners.size() == 4) most = std::max(most, std::min(fold(element, 0), fold(element, 1)));
  }
  return most;
}
