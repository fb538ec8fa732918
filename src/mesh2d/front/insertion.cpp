/*
 * Takes the pending candidates of the fronts into the triangulation, in passes whose tolerance
 * falls from 1e-4 to 1e-6. Each attempt starts from a triangle beside its front and leaves its
 * outcome in the candidate's flags, so a later pass takes up just those still pending.
 */
#include "mesh2d/front/insertion.h"

namespace {

int triangle_near(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front) {
  // Insertions replace triangles, so the start is looked up afresh: across the edge of the
  // neighbour, or at the edge's first vertex when the front has none.
  return front.neighbour != 0 ? mesh.triangles[front.neighbour].neighbours[front.neighbour_edge]
                              : mesh.vertices[front.edge_from].triangle;
}

}  // namespace

vx_status kelvra_mesh2d_gen_insert(kelvra_mesh2d_gen& gen, kelvra_mesh2d_candidate& candidate, float tolerance,
                                   int& failed) {
  gen.cavity.vertex = candidate.vertex;
  gen.cavity.metric = candidate.metric;
  if (kelvra_mesh2d_locate_point(gen.mesh, gen.cavity, tolerance, true)) {
    VX_TRY(kelvra_mesh2d_insert_vertex(gen.mesh, gen.cavity));
    gen.mesh.vertices[candidate.vertex].flags.set(mesh2d_vertex_flag::inserted);
    candidate.flags.set(mesh2d_candidate_flag::inserted);
  } else if (gen.cavity.result == mesh2d_location::located) {
    // No flag is set here, which leaves the candidate pending for the next attempt.
    ++failed;
  } else {
    candidate.flags.set(mesh2d_candidate_flag::given_up);
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_gen_insert_vertices(kelvra_mesh2d_gen& gen, int& failed) {
  gen.cavity.criterion = gen.distorted ? mesh2d_criterion::metric : mesh2d_criterion::euclidean;
  return kelvra_mesh2d_insert_with_retries(failed, [&](float tolerance) -> vx_status {
    for (kelvra_mesh2d_front& front : gen.fronts) {
      for (kelvra_mesh2d_candidate& candidate : front.used_candidates()) {
        if (!candidate.is_pending()) continue;
        gen.cavity.start = triangle_near(gen.mesh, front);
        VX_TRY(kelvra_mesh2d_gen_insert(gen, candidate, tolerance, failed));
      }
    }
    return VX_OK;
  });
}
