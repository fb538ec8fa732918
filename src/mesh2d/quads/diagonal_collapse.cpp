// Closing a quadrilateral that is wedged between two vertices of valence 3.
#include "mesh2d/operators.h"
#include "mesh2d/quads/quad_operators.h"

namespace {

// Both halves of each quadrilateral count, as either may hold the shared edge. b must be paired:
// with partner 0, a neighbour entry of 0 would pass for a match.
bool quads_touch(const kelvra_mesh2d& mesh, int a, int b) {
  const int other = mesh.partner(b);
  return mesh2d_edge_to_either(mesh, a, b, other) >= 0 || mesh2d_edge_to_either(mesh, mesh.partner(a), b, other) >= 0;
}

// The end of the first side at which the quadrilateral beyond it meets the one beyond the next side; -1 for neither.
int corner_of_three_quads(const kelvra_mesh2d& mesh, const std::array<int, 4>& beyond) {
  // Side 0 runs from corner 3 to corner 0, where side 1 starts. So an edge shared with the
  // quadrilateral beyond side 1 is taken to end at corner 0, and one shared beyond side 3 at
  // corner 3.
  for (const int half : {beyond[0], mesh.partner(beyond[0])}) {
    for (const int n : mesh.triangles[half].neighbours) {
      if (mesh2d_is_half_of(mesh, n, beyond[1])) return 0;
      if (mesh2d_is_half_of(mesh, n, beyond[3])) return 3;
    }
  }
  return -1;
}

// Vertex `kept` stays in the middle even when `lost` then fails to join it.
vx_status merge_corners(kelvra_mesh2d& mesh, int t, int kept, int lost, bool& merged) {
  vx_vector<int> ball;
  VX_TRY(kelvra_mesh2d_vertex_ball(mesh, kept, ball));
  bool moved = false;
  VX_TRY(kelvra_mesh2d_move_vertex(mesh, kept, midpoint(mesh.uv(kept), mesh.uv(lost)), ball, moved));
  if (!moved) return VX_OK;
  VX_TRY(kelvra_mesh2d_collapse_vertex(mesh, lost, kept, nullptr, false, merged));
  if (merged || !mesh2d_turn_diagonal(mesh, t)) return VX_OK;
  return kelvra_mesh2d_collapse_vertex(mesh, lost, kept, nullptr, false, merged);
}

vx_status close_quad(const kelvra_mesh2d_quad_job& job, int t, bool& closed) {
  kelvra_mesh2d& mesh = job.mesh;
  const std::array<int, 4> beyond = mesh2d_side_neighbours(mesh, t);
  if (std::ranges::any_of(beyond, [&](int n) { return mesh.partner(n) == 0; })) return VX_OK;
  const int i = corner_of_three_quads(mesh, beyond);
  // The opposite corner needs three quadrilaterals too: corner 2 lies between sides 2 and 3,
  // corner 1 between sides 1 and 2.
  if (i < 0 || !quads_touch(mesh, beyond[2], beyond[i == 0 ? 3 : 1])) return VX_OK;

  const kelvra_mesh2d_quad corners = mesh2d_corners(mesh, t);
  // For i = 0 these are corners 0 and 2, which the diagonal does not join, as corner 0 is t's
  // alone; for i = 3 they are 3 and 1, its ends.
  const int kept = corners[i], lost = corners[(i + 2) % 4];
  if (mesh2d_is_fixed(mesh, kept) || mesh2d_is_fixed(mesh, lost)) return VX_OK;
  if (std::ranges::any_of(corners, [&](int v) { return mesh2d_is_layer_vertex(mesh, v); })) return VX_OK;

  VX_TRY(merge_corners(mesh, t, kept, lost, closed));
  if (!closed) return VX_OK;
  for (const int v : corners) job.stamp_vertex(v);
  for (const int n : beyond) {
    job.renew_triangle(n);
    job.renew_triangle(mesh.partner(n));
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_collapse_quad_diagonal(const kelvra_mesh2d_quad_job& job) {
  const kelvra_mesh2d& mesh = job.mesh;
  bool closed = false;
  // At most one quadrilateral is closed per call. Each comes up once per half, and the other half
  // numbers the corners two further on, which swaps kept and lost.
  for (int t = 1; t <= mesh.triangle_count() && !closed; ++t) {
    if (mesh.partner(t) != 0 && mesh.is_usable(t) && !mesh2d_is_layer(mesh, t)) VX_TRY(close_quad(job, t, closed));
  }
  return VX_OK;
}
