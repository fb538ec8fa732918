// Closing a front: accepting the element that joins it to its candidates, after flipping its edges in if need be.
#include "mesh2d/delaunay/boundary.h"
#include "mesh2d/front/context.h"
#include "mesh2d/sizing.h"

namespace {

// Flipping is costly, so a front that keeps resisting is tried only now and then.
constexpr int kAlwaysForcedAge = 2;
constexpr int kForcingPeriod = 5;

bool is_due_for_forcing(const kelvra_mesh2d_front& front) {
  return front.age <= kAlwaysForcedAge || front.age % kForcingPeriod == 0;
}

bool is_in_triangulation(const kelvra_mesh2d& mesh, const kelvra_mesh2d_candidate& candidate) {
  if (candidate.flags.any(mesh2d_candidate_flag::merged)) return mesh.vertices[candidate.vertex].triangle != 0;
  return candidate.flags.any(mesh2d_candidate_flag::inserted);
}

vx_status recover_edges(kelvra_mesh2d_gen& gen, kelvra_mesh2d_segment first, kelvra_mesh2d_segment second, bool& both) {
  int missing = 0;
  VX_TRY(kelvra_mesh2d_recover_segment(gen.mesh, first, second, gen.accepted_stamp, missing));
  both = missing == 0;
  return VX_OK;
}

// Accepts the front's triangle if its apex is the first candidate.
bool accept_if_joined(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_front& front) {
  const auto [triangle, apex] = kelvra_mesh2d_front_triangle(gen.mesh, front);
  if (apex != front.apex().vertex) return false;
  gen.accept(triangle);
  return true;
}

vx_status force_triangle_front(kelvra_mesh2d_gen& gen, kelvra_mesh2d_front& front) {
  const int apex = front.apex().vertex;
  if (!is_in_triangulation(gen.mesh, front.apex()) || apex <= gen.initial_vertex_count || !is_due_for_forcing(front)) {
    return VX_OK;
  }
  bool recovered = false;
  VX_TRY(recover_edges(gen, {front.edge_from, apex}, {front.edge_to, apex}, recovered));
  front.closed = recovered && accept_if_joined(gen, front);
  return VX_OK;
}

// Whether one of the edges that closing the front forces would be such an edge.
bool would_force_onto_other_images(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front) {
  const int c0 = front.candidates[0].vertex, c1 = front.candidates[1].vertex;
  const std::array<std::array<int, 2>, 4> forced{
      {{front.edge_from, c0}, {front.edge_to, c0}, {front.edge_to, c1}, {c1, c0}}};
  return std::ranges::any_of(forced, [&](const std::array<int, 2>& edge) {
    return kelvra_mesh2d_lies_on_other_images(mesh, edge[0], edge[1]);
  });
}

// Two fronts in a row that want the same corner on the same side would overlap; this one gives way.
void align_with_neighbours(vx_vector<kelvra_mesh2d_front>& fronts, int i) {
  auto& own = fronts[i].candidates;
  if (i > 0 && fronts[i - 1].candidates[0].vertex == own[0].vertex) own[0] = fronts[i - 1].candidates[1];
  if (i + 1 < vx_count(fronts) && fronts[i + 1].candidates[1].vertex == own[1].vertex) {
    own[1] = fronts[i + 1].candidates[0];
  }
}

vx_status adopt_vertex(kelvra_mesh2d& mesh, int v, kelvra_mesh2d_candidate& candidate) {
  VX_TRY(kelvra_mesh2d_vertex_metric(mesh, v));
  static_cast<kelvra_mesh2d_point&>(candidate) = {mesh.uv(v), mesh.xyz(v), mesh.vertex_metrics[v], mesh.sizes[v]};
  candidate.vertex = v;
  return VX_OK;
}

// With `first` on the front, builds the triangle between its side from `edge_to` and the second candidate. The two are
// paired when `first` reaches the first candidate.
vx_status complete_quad(kelvra_mesh2d_gen& gen, kelvra_mesh2d_front& front, int first, bool first_accepted) {
  kelvra_mesh2d& mesh = gen.mesh;
  const int c0 = front.candidates[0].vertex, c1 = front.candidates[1].vertex;
  bool recovered = false;
  VX_TRY(recover_edges(gen, {front.edge_to, c1}, {c1, c0}, recovered));
  const int diagonal = mesh.triangles[first].corner_of(front.edge_from);
  if (!recovered || diagonal < 0) return VX_OK;
  const int second = mesh.triangles[first].neighbours[diagonal];
  if (second == 0) return VX_OK;

  front.closed = true;
  const kelvra_mesh2d_triangle& beyond = mesh.triangles[second];
  if (!beyond.has_vertex(c1)) {
    // The next front takes this candidate for its own corner, so it must name what is really there.
    const int corner = *std::ranges::find_if(beyond.vertices, [&](int v) { return v != c0 && v != front.edge_to; });
    return adopt_vertex(mesh, corner, front.candidates[1]);
  }
  gen.accept(second);
  const bool both_lone = mesh.partner(first) == 0 && mesh.partner(second) == 0;
  if (first_accepted && both_lone && !mesh.triangles[first].is_constrained(diagonal)) {
    kelvra_mesh2d_pair(mesh, first, diagonal);
  }
  return VX_OK;
}

// The first candidate is out of reach; the second may still make a triangle.
vx_status close_with_second_candidate(kelvra_mesh2d_gen& gen, kelvra_mesh2d_front& front) {
  const int apex = front.candidates[1].vertex;
  bool recovered = false;
  VX_TRY(recover_edges(gen, {front.edge_to, apex}, {front.edge_from, apex}, recovered));
  if (!recovered) return VX_OK;
  if (const int t = kelvra_mesh2d_front_triangle(gen.mesh, front).triangle) gen.accept(t);
  front.closed = true;
  return VX_OK;
}

vx_status kelvra_mesh2d_gen_close_quad_front(kelvra_mesh2d_gen& gen, int i) {
  align_with_neighbours(gen.fronts, i);
  kelvra_mesh2d_front& front = gen.fronts[i];
  const auto& [c0, c1] = front.candidates;
  if (!is_in_triangulation(gen.mesh, c0) || !is_in_triangulation(gen.mesh, c1) || !is_due_for_forcing(front)) {
    return VX_OK;
  }
  if (would_force_onto_other_images(gen.mesh, front)) return VX_OK;

  bool recovered = false;
  VX_TRY(recover_edges(gen, {front.edge_from, c0.vertex}, {front.edge_to, c0.vertex}, recovered));
  if (!recovered) return close_with_second_candidate(gen, front);
  const bool accepted = accept_if_joined(gen, front);
  if (c0.vertex == c1.vertex) {
    front.closed = accepted;
    return VX_OK;
  }
  return complete_quad(gen, front, kelvra_mesh2d_front_triangle(gen.mesh, front).triangle, accepted);
}

}  // namespace

int kelvra_mesh2d_gen_close_fronts(kelvra_mesh2d_gen& gen) {
  gen.queue.clear();
  if (gen.mesh.makes_quads()) return vx_count(gen.fronts);
  int open = 0;
  for (kelvra_mesh2d_front& front : gen.fronts) {
    const kelvra_mesh2d_candidate& apex = front.apex();
    if (apex.flags.any(mesh2d_candidate_flag::given_up)) continue;
    const bool merged_with_end = apex.vertex == front.edge_from || apex.vertex == front.edge_to;
    front.closed = merged_with_end || accept_if_joined(gen, front);
    if (!front.closed) ++open;
  }
  return open;
}

vx_status kelvra_mesh2d_gen_force_fronts(kelvra_mesh2d_gen& gen) {
  for (int i = 0; i < vx_count(gen.fronts); ++i) {
    if (gen.fronts[i].closed) continue;
    VX_TRY(gen.mesh.makes_quads() ? kelvra_mesh2d_gen_close_quad_front(gen, i)
                                  : force_triangle_front(gen, gen.fronts[i]));
  }
  return VX_OK;
}
