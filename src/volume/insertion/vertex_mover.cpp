// Shakes a vertex free: moves it toward a target as far as its ball stays above a volume floor.
#include <algorithm>

#include "util/vec.h"
#include "volume/insertion/insertion.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

constexpr double kSmallestStep = 1e-6;

// Turns the list's zero on failure into the code -5, which CollectBall hands to its caller.
int push(ovrin_legacy_int_list* list, int value) { return ovrin_legacy_int_list_push(list, value) == 0 ? -5 : 0; }

double volume_of(const SingleKernel& kernel, int t) {
  const int* v = kernel.mesh.tetra_vertices + 4L * (t - 1);
  return kernel.tetra_volume_callback(kernel, v[0], v[1], v[2], v[3]);
}

}  // namespace

VertexMover::VertexMover(SingleKernel& owner, int capacity) : kernel(&owner) {
  ball = ovrin_legacy_int_list_new(capacity);
  link = ovrin_legacy_int_list_new(capacity);
  link_tets = ovrin_legacy_int_list_new(capacity);
  // The destructor does not run for an object whose constructor throws, so the lists that were
  // obtained are freed here.
  if (!ball || !link || !link_tets) {
    ovrin_legacy_int_list_free(ball);
    ovrin_legacy_int_list_free(link);
    ovrin_legacy_int_list_free(link_tets);
    throw std::bad_alloc();
  }
}

VertexMover::~VertexMover() {
  ovrin_legacy_int_list_free(ball);
  ovrin_legacy_int_list_free(link);
  ovrin_legacy_int_list_free(link_tets);
}

// Empties the lists but keeps their storage, so one mover can serve many vertices. The caller must
// set the vertex again before CollectBall.
void VertexMover::Reset() {
  ball->count = link->count = link_tets->count = 0;
  movable = false;
  vertex = start_tet = 0;
}

// Gathers the tetrahedra around the vertex by spreading across faces. The return value is only an
// error code: -1 for a null argument, -5 for a failed push. Whether the ball is complete is told
// by collected and movable.
int VertexMover::CollectBall(int* collected) {
  if (!collected) return -1;
  *collected = 0;
  ovrin_legacy_mesh& m = kernel->mesh;
  const int first = start_tet != 0 ? start_tet : (m.vertex_seed_tetra ? m.vertex_seed_tetra[vertex - 1] : 0);
  if (first == 0) return 0;
  // Fresh stamps make all earlier marks stale at once, so the arrays need no clearing. Both mark
  // arrays are indexed by the number itself, without the usual minus one.
  tet_stamp = ovrin_legacy_next_tetra_mark(*kernel);
  vertex_stamp = ovrin_legacy_next_vertex_mark(*kernel);
  ball->count = link->count = link_tets->count = 0;
  const auto fail = [&] {
    ball->count = link->count = link_tets->count = 0;
    return -5;
  };
  // Marks the tetrahedron before storing it, so that it enters the ball once. The two link lists
  // grow together: entry i of link_tets is the tetrahedron through which vertex i of link was met.
  const auto take = [&](int t) -> int {
    m.tetra_marks[t] = tet_stamp;
    if (push(ball, t) != 0) return -5;
    for (int k = 0; k < 4; ++k) {
      const int w = m.tetra_vertices[4L * (t - 1) + k];
      if (m.vertex_marks[w] == vertex_stamp) continue;
      m.vertex_marks[w] = vertex_stamp;
      if (push(link, w) != 0 || push(link_tets, t) != 0) return -5;
    }
    return 0;
  };
  // Marking the centre first keeps it out of its own link.
  m.vertex_marks[vertex] = vertex_stamp;
  if (take(first) != 0) return fail();
  // The ball is also the queue: take appends to it while the loop runs, so the count has to be
  // read again at each turn.
  for (int i = 0; i < ball->count; ++i) {
    const int t = ball->items[i];
    for (int f = 1; f <= 4; ++f) {
      if (m.tetra_vertices[4L * (t - 1) + (f - 1)] == vertex) continue;  // the face opposite the vertex
      const int n = m.tetra_neighbours[4L * (t - 1) + (f - 1)];
      // A face without a neighbour means the vertex lies on the boundary of the mesh. Its ball is
      // not closed, so the vertex is left unmovable.
      if (n == 0) {
        movable = false;
        return 0;
      }
      if (m.tetra_marks[n] == tet_stamp) continue;
      if (take(n) != 0) return fail();
    }
  }
  movable = true;
  *collected = 1;
  return 0;
}

// Tries the largest step first, then the least one, then bisects between the last accepted and the
// last refused step. A vertex that may not move gives 0 with moved left at 0, not an error.
int VertexMover::MoveToward(const double* target, const MoveParams& params, int iterations, double min_step,
                            double max_step, int* moved) {
  if (!target || !moved) return -1;
  *moved = 0;
  ovrin_legacy_mesh& m = kernel->mesh;
  if (!movable || (m.vertex_flags[vertex - 1] & kVertexKindMask) < kArmourOrCentre) return 0;
  if (m.tetra_flags)
    for (int i = 0; i < ball->count; ++i)
      if (m.tetra_flags[ball->items[i] - 1] & kTetraLocked) return 0;
  int smallest = 0;
  double vmin = volume_of(*kernel, ball->items[0]);
  for (int i = 1; i < ball->count; ++i)
    if (const double v = volume_of(*kernel, ball->items[i]); v < vmin) vmin = v, smallest = i;
  // With the smallest tetrahedron in front, a bad position is usually refused after one volume.
  std::swap(ball->items[0], ball->items[smallest]);
  if (params.skip_volume > 0 && vmin > params.skip_volume) return 0;
  // Without a factor, a ball already below the floor must only not get worse: a smallest volume of
  // 1e-10 with a floor of 1e-8 gives 1e-10. With factor 0.5, a smallest volume of 4e-6 gives 2e-6.
  const double floor = params.volume_factor > 0 ? std::max(params.volume_factor * vmin, params.volume_floor)
                                                : std::min(vmin, params.volume_floor);
  double first_step = 1.0, least_step = 1.0;
  if (iterations != 0) {
    const double a = std::clamp(min_step > 0 ? min_step : 1.0, kSmallestStep, 1.0);
    const double b = std::clamp(max_step > 0 ? max_step : 1.0, kSmallestStep, 1.0);
    first_step = std::max(a, b);
    least_step = a;
  }
  double* position = m.vertex_xyz + 3L * (vertex - 1);
  const vec3 start = vec3::load(position), goal = vec3::load(target);
  vec3 accepted = start;
  double lo = 0, hi = 2;
  bool any = false;
  for (int attempt = 0; attempt <= iterations; ++attempt) {
    // With steps from 0.125 to 1, a refusal at 1 leads to 0.125; if that is accepted, 0.5625
    // follows, and after a refusal there, 0.34375.
    const double t = attempt == 0 ? first_step : !any ? least_step : (lo + hi) / 2;
    (t * goal + (1 - t) * start).store(position);
    bool refused = false;
    for (int i = 0; i < ball->count && !refused; ++i) refused = volume_of(*kernel, ball->items[i]) < floor;
    if (refused) {
      // No smaller step is allowed, so a refusal here ends the search.
      if (t <= least_step) break;
      hi = std::min(hi, t);
      continue;
    }
    ++*moved;
    any = true;
    accepted = vec3::load(position);
    for (int i = 0; i < ball->count; ++i) ovrin_legacy_reset_tetra_caches(*kernel, ball->items[i]);
    lo = t;
    if (t >= first_step) break;
  }
  // The last trial may have been refused, so the vertex goes back to the last accepted position,
  // or to its start.
  accepted.store(position);
  // An accepted step can still land exactly on the start, for instance when the target is the
  // start itself; that is no move.
  if (accepted == start) *moved = 0;
  if (*moved != 0) {
    m.vertex_flags[vertex - 1] &= static_cast<uint8_t>(~kVertexImported);
    for (int i = 0; i < link->count; ++i) m.vertex_flags[link->items[i] - 1] &= static_cast<uint8_t>(~kVertexImported);
  }
  return 0;
}

}  // namespace ovrin::kernel
