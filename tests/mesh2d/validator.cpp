/*
 * Checks a whole mesh and turns the first broken rule into a failed assertion that names the
 * place. is_valid compares the array lengths first, because the later checks index those arrays
 * side by side. It then walks the live triangles, summing their areas, and goes on to the vertices
 * and the hashed boundary edges. The checks on one triangle return a constant text or null, and
 * is_valid puts the triangle's number in front. region_area stands apart: it sums areas and checks
 * nothing.
 */
#include "validator.h"

#include <cmath>

namespace {

using enum mesh2d_vertex_flag;
using fault = const char*;  // null when all is well

// In scaled units, so the working square has sides of 10,000.
constexpr double kSquareArea = 1e8;

bool arrays_in_step(const kelvra_mesh2d& mesh) {
  // An optional array may be empty; once filled, it needs one record per vertex or triangle.
  const auto fits = [](const auto& array, const auto& records) {
    return array.empty() || array.size() == records.size();
  };
  return mesh.sizes.size() == mesh.vertices.size() && mesh.vertex_metrics.size() == mesh.vertices.size() &&
         fits(mesh.vertex_change_stamps, mesh.vertices) && fits(mesh.triangle_caches, mesh.triangles) &&
         fits(mesh.quad_partner, mesh.triangles);
}

bool is_live(const kelvra_mesh2d& mesh, int t) {
  return t >= 1 && t <= mesh.triangle_count() && mesh.triangles[t].is_live();
}

double area_of(const kelvra_mesh2d& mesh, const kelvra_mesh2d_triangle& triangle) {
  return mesh.uv_area(triangle.vertices[0], triangle.vertices[1], triangle.vertices[2]);
}

fault check_edge(const kelvra_mesh2d& mesh, int t, int k) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  const int a = triangle.edge_start(k), b = triangle.edge_end(k), n = triangle.neighbours[k];
  // Only an edge with both ends among the corners of the working square may lie on its rim.
  if (n == 0) return std::max(a, b) <= kMesh2dCornerCount ? nullptr : "lacks a neighbour";
  if (!is_live(mesh, n)) return "has a deleted neighbour";

  const kelvra_mesh2d_triangle& neighbour = mesh.triangles[n];
  // Both triangles run counter-clockwise, so the edge from a to b here must run from b to a in the
  // neighbour.
  const int j = neighbour.edge_to(t);
  if (j < 0 || neighbour.edge_start(j) != b || neighbour.edge_end(j) != a) return "is not its neighbour's neighbour";
  if (neighbour.edge_type[j] != triangle.edge_type[k]) return "disagrees with its neighbour on an edge type";
  if (neighbour.region != triangle.region && !triangle.is_constrained(k)) return "borders another region freely";

  // A nonzero partner must be the neighbour across this very edge, and both triangles must name
  // each other.
  const int partner = mesh.quad_partner.empty() ? 0 : mesh.quad_partner[t][k];
  const bool mutual = partner == n && mesh.partner(t) == n && mesh.partner(n) == t;
  return partner == 0 || mutual ? nullptr : "has a one-sided pairing";
}

fault check_triangle(const kelvra_mesh2d& mesh, int t) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  for (const int v : triangle.vertices) {
    if (v < 1 || v > mesh.vertex_count() || mesh.vertices[v].flags.any(removed)) return "has a dangling vertex";
    const int own = mesh.vertices[v].triangle;
    if (!is_live(mesh, own) || !mesh.triangles[own].has_vertex(v)) return "has a vertex that lost its triangle";

    const double radius2 = triangle.circle.radius2;
    // A negative radius2 skips the test. The tolerance is on squares: with a radius of 100, a
    // vertex may lie between about 99.995 and 100.005 from the centre.
    if (radius2 >= 0 && std::abs(distance2(mesh.uv(v), triangle.circle.centre) - radius2) > 1e-4 * radius2) {
      return "has a stale circle";
    }
  }
  // Written as a negation so that an area that is not a number fails too.
  if (!(area_of(mesh, triangle) > 0)) return "is flat or folded";
  for (int k = 0; k < 3; ++k) {
    if (const fault found = check_edge(mesh, t, k)) return found;
  }
  return nullptr;
}

bool has_edge(const kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_entry& entry) {
  vx_vector<int> ball;
  if (kelvra_mesh2d_vertex_ball(mesh, entry.vertex_a, ball) != VX_OK) return false;
  return std::ranges::any_of(ball, [&](int t) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    // This picks the side that leaves vertex_a, so the edge is found in its stored direction, from
    // vertex_a to vertex_b.
    const int k = mesh2d_prev(triangle.corner_of(entry.vertex_a));
    return triangle.edge_end(k) == entry.vertex_b && triangle.edge_type[k] == entry.type;
  });
}

}  // namespace

testing::AssertionResult is_valid(const kelvra_mesh2d& mesh) {
  if (!arrays_in_step(mesh)) return testing::AssertionFailure() << "the arrays differ in length";

  double area = 0;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.triangles[t].is_live()) continue;
    if (const fault found = check_triangle(mesh, t))
      return testing::AssertionFailure() << "triangle " << t << " " << found;
    area += area_of(mesh, mesh.triangles[t]);
  }
  // Catches triangles that together cover too much or too little; the sum may be off by 0.1 in
  // 1e8.
  if (std::abs(area / kSquareArea - 1) > 1e-9) return testing::AssertionFailure() << "the triangles cover " << area;

  for (int v = 1; v <= mesh.vertex_count(); ++v) {
    const kelvra_mesh2d_vertex& vertex = mesh.vertices[v];
    // A point that was added but never inserted belongs to no triangle, so it is passed over.
    if (vertex.flags.none(inserted) || vertex.flags.any(removed)) continue;
    if (!is_live(mesh, vertex.triangle) || !mesh.triangles[vertex.triangle].has_vertex(v)) {
      return testing::AssertionFailure() << "vertex " << v << " is in no triangle";
    }
  }
  for (const kelvra_mesh2d_edge_entry& entry : mesh.edge_hash) {
    if (entry.present && !has_edge(mesh, entry)) {
      return testing::AssertionFailure() << "edge " << entry.vertex_a << "-" << entry.vertex_b << " is lost";
    }
  }
  return testing::AssertionSuccess();
}

double region_area(const kelvra_mesh2d& mesh, mesh2d_region region) {
  double area = 0;
  for (const kelvra_mesh2d_triangle& triangle : mesh.triangles) {
    if (triangle.is_live() && triangle.region == region) area += area_of(mesh, triangle);
  }
  return area * mesh.scaling.inv_scale_sq;
}
