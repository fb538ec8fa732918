// A front is an edge on which one new element is to be built, with the points proposed for that element.
#pragma once

#include <array>
#include <span>

#include "mesh2d/point.h"

enum class mesh2d_candidate_flag : uint32_t {
  merged = 0x1,       // an existing vertex stands for it
  inserted = 0x2,     // its own vertex is in the triangulation
  tight = 0x4,        // placed where the parametrisation is not to be trusted
  given_up = 0x8,     // it lies where nothing can be inserted
  wide_merge = 0x10,  // merges with vertices further away than usual
};

struct kelvra_mesh2d_candidate : kelvra_mesh2d_point {
  int vertex = 0;  // once merged or created
  vx_flags<mesh2d_candidate_flag> flags;

  bool is_pending() const { return flags.none(mesh2d_candidate_flag::merged, mesh2d_candidate_flag::inserted); }
};

struct kelvra_mesh2d_front {
  int edge_from = 0, edge_to = 0;  // the working triangle lies on the left
  int triangle = 0;                // that triangle when the front was made; insertions replace it
  int neighbour = 0;               // the accepted or outside triangle on the right, or 0
  int neighbour_edge = 0;          // the front, as an edge of `neighbour`
  int age = 0;                     // cycles survived
  int candidate_count = 1;         // a triangle's apex, or a quadrilateral's corners above `edge_from` and `edge_to`
  bool closed = false;
  bool apex_exists = false;  // the candidate is the vertex that `triangle` already has there
  std::array<kelvra_mesh2d_candidate, 2> candidates;

  kelvra_mesh2d_candidate& apex() { return candidates[0]; }
  const kelvra_mesh2d_candidate& apex() const { return candidates[0]; }
  std::span<kelvra_mesh2d_candidate> used_candidates() {
    return {candidates.data(), static_cast<size_t>(candidate_count)};
  }
};

// The triangle that now lies on the left of a front, and its vertex off the front; both 0 when there is none.
struct kelvra_mesh2d_front_side {
  int triangle = 0, apex = 0;
};
kelvra_mesh2d_front_side kelvra_mesh2d_front_triangle(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front);

// The triangle on the left of the edge from a to b, or 0. Vertex a must not be a corner of the working square.
int kelvra_mesh2d_find_edge_triangle(const kelvra_mesh2d& mesh, int a, int b);

// Reorders fronts so that each continues from an end of the one before, as far as they are connected.
void kelvra_mesh2d_chain_fronts(vx_vector<kelvra_mesh2d_front>& fronts);
