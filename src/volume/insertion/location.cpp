// Point location in the tetrahedral mesh: the engine's walk, the snapping search, the cheap walk and the nearest
// vertex. None changes the mesh; they write marks and the caller's lists.
#include <algorithm>
#include <cmath>
#include <limits>

#include "util/vec.h"
#include "volume/insertion/inm.h"
#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"

namespace ovrin::kernel {
namespace {

// Below this every determinant counts as inside; plain walks also allow the tetrahedron's own scale.
constexpr double kInside = 1e-5;
// Scaled by a volume before use: the cube of the largest extent in Locate, six times the signed
// volume in Walk.
constexpr double kRelativeInside = 1e-14;
// The exhaustive search accepts its best tetrahedron when its worst determinant is not below this.
constexpr double kAcceptedBest = -1e-11;
// Used twice in Find, for barycentric coordinates just below 0 and for the signed height of the
// point above a face.
constexpr double kPlaneTolerance = 1e-14;
constexpr double kBarycentricHigh = 1.00000000000001;
constexpr double kSnapFactor = 1.001;
// With s as the first value, s means queued, s + 1 examined and s + 2 placed in the result. The
// code relies on this ascending order when it compares with > and >=.
constexpr int kFindReservation = 3;
// Stays below the largest int, 2147483647, so adding a small reservation to the counter cannot
// overflow before the test.
constexpr int kMarkLimit = 2000000000;

// Faces in the order of the snapping search, each oriented into its tetrahedron.
constexpr int kInwardFaces[4][3] = {{2, 4, 3}, {1, 3, 4}, {1, 4, 2}, {1, 2, 3}};

// Read access to the mesh by ids and face numbers that start at 1. Neighbour f lies across the
// face opposite local vertex f, and 0 stands for no neighbour.
struct view {
  const ovrin_legacy_mesh& m;
  const int* tetra(int t) const { return m.tetra_vertices + 4L * (t - 1); }
  int neighbour(int t, int f) const { return m.tetra_neighbours[4L * (t - 1) + (f - 1)]; }
  const double* point(int v) const { return m.vertex_xyz + 3L * (v - 1); }
  vec3 at(int v) const { return vec3::load(point(v)); }
  // A zero first vertex marks an unused tetrahedron slot.
  bool live(int t) const { return t >= 1 && t <= m.tetra_count && tetra(t)[0] != 0; }
  int highest_live() const {
    for (int t = m.tetra_count; t >= 1; --t)
      if (live(t)) return t;
    return 0;
  }
  // Six times the signed volume of the tetrahedron with its vertex f replaced by p.
  double det(int t, int f, const double* p) const {
    const double* q[4];
    for (int k = 0; k < 4; ++k) q[k] = point(tetra(t)[k]);
    // The sign tells on which side of the face opposite vertex f the point lies. A negative value
    // means it is beyond that face, towards neighbour f.
    q[f - 1] = p;
    return ovrin_legacy_orient3d(q[0], q[1], q[2], q[3]);
  }
  double largest_extent(int t) const {
    vec3 low = at(tetra(t)[0]), high = low;
    for (int k = 1; k < 4; ++k) low = lower(low, at(tetra(t)[k])), high = upper(high, at(tetra(t)[k]));
    const vec3 e = high - low;
    return std::max({e.x, e.y, e.z, 0.0});
  }
};

// The first neighbour among faces from..4 not marked with the current value.
int first_unmarked(const view& v, int t, int from, int mark) {
  for (int f = from; f <= 4; ++f) {
    const int n = v.neighbour(t, f);
    // Callers give slot 0 the current mark beforehand, so a missing neighbour looks visited and a
    // return of 0 can only mean that none is left.
    if (v.m.tetra_marks[n] != mark) return n;
  }
  return 0;
}

int push(ovrin_legacy_int_list* list, int value) { return ovrin_legacy_int_list_push(list, value) == 0 ? -5 : 0; }

// Three consecutive tetrahedron marks, with the reset rule of the counters.
int reserve_marks(ovrin_legacy_mesh& m, int count) {
  // Near the limit the counter starts over and the old marks are wiped, or they would pass for new
  // ones. At 1999999998 a request for 3 exceeds the limit, so the values 1, 2 and 3 are handed
  // out. The table has one entry more than there are tetrahedra, for slot 0.
  if (m.tetra_mark_counter + count > kMarkLimit) {
    m.tetra_mark_counter = 0;
    std::fill(m.tetra_marks, m.tetra_marks + m.tetra_count + 1, 0);
  }
  const int first = m.tetra_mark_counter + 1;
  m.tetra_mark_counter += count;
  return first;
}

int next_vertex_mark(ovrin_legacy_mesh& m) {
  if (m.vertex_mark_counter + 1 > kMarkLimit) {
    m.vertex_mark_counter = 0;
    std::fill(m.vertex_marks, m.vertex_marks + m.vertex_count + 1, 0);
  }
  return ++m.vertex_mark_counter;
}

void remove_value(ovrin_legacy_int_list* list, int value) {
  for (int i = 0; i < list->count; ++i)
    if (list->items[i] == value) {
      // Fills the gap with the last item, so the order of the list is not kept.
      list->items[i] = list->items[--list->count];
      return;
    }
}

// Queues a neighbour for the snapping search when it was not met yet.
int queue(ovrin_legacy_mesh& m, ovrin_legacy_int_list* stack, int n, int mark) {
  // The >= covers queued, examined and accepted tetrahedra in one test, since all three marks are
  // at least s.
  if (n == 0 || m.tetra_marks[n] >= mark) return 0;
  m.tetra_marks[n] = mark;
  return push(stack, n);
}

// Gives the position as 1 to 4, which is also the number of the opposite face, or 0 if the vertex
// is not there.
int local_position(const int* tetra, int vertex) {
  for (int k = 0; k < 4; ++k)
    if (tetra[k] == vertex) return k + 1;
  return 0;
}

// The two faces of a tetrahedron that contain the edge between local positions i and j: the faces opposite the
// other two positions.
void faces_through(int i, int j, int& first, int& second) {
  // The faces come out in ascending order: positions 1 and 3 give faces 2 and 4. CollectEdgeShell
  // bases its parity test on that order.
  int others[2], n = 0;
  for (int k = 1; k <= 4; ++k)
    if (k != i && k != j) others[n++] = k;
  first = others[0], second = others[1];
}

bool debug_deep(const SingleKernel& kernel) {
  const Setting<bool>& deep = kernel.context.user_params.DebugDeep;
  if (!deep) throw KernelException("No default for debug deep");
  return *deep;
}

}  // namespace

// ---- Locate ----

int Inm::Locate(InmLocator& handle, const double* point, int start, bool exhaustive, ovrin_legacy_int_list* result) {
  if (!point || !result || !handle.kernel || !handle.kernel->mesh.tetra_marks) return -1;
  SingleKernel& kernel = *handle.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  const view v{m};
  result->count = 0;
  const int mark = ovrin_legacy_next_tetra_mark(kernel);
  // Makes the outside of the mesh count as visited, so first_unmarked never steps into it.
  m.tetra_marks[0] = mark;
  int t = start != 0 ? start : v.highest_live();
  // An empty mesh is an error in exhaustive mode but just an empty answer in plain mode.
  if (t == 0) return exhaustive ? -1 : 0;
  int restart_from = t;
  int best = 0;
  double best_worst = -std::numeric_limits<double>::infinity();
  for (;;) {
    m.tetra_marks[t] = mark;
    const double extent = v.largest_extent(t);
    // The fixed tolerance rules until the extent passes about 1000. An extent of 10 gives 1e-11,
    // so 1e-5 is used; an extent of 10000 gives 0.01.
    const double eps = std::max(kInside, kRelativeInside * extent * extent * extent);
    double det[4];
    int outside = 0, next = 0;
    // Stops at the first usable neighbour, leaving later entries of det unset. They are read only
    // when next is 0, and then all four have been computed.
    for (int f = 1; f <= 4 && next == 0; ++f) {
      det[f - 1] = v.det(t, f, point);
      if (det[f - 1] < -eps) {
        ++outside;
        next = first_unmarked(v, t, f, mark);
      }
    }
    if (next != 0) {
      t = next;
      continue;
    }
    if (std::all_of(det, det + 4, [](double d) { return d >= kInside; })) return push(result, t);
    if (!exhaustive) {
      if (std::all_of(det, det + 4, [eps](double d) { return d >= -eps; })) return push(result, t);
      return 0;
    }
    // The loop above looked only from the failing face onwards, so an unvisited neighbour across
    // an earlier face may still be left.
    if (outside > 0 && (next = first_unmarked(v, t, 1, mark)) != 0) {
      t = next;
      continue;
    }
    double worst = std::numeric_limits<double>::infinity();
    for (int f = 1; f <= 4; ++f) {
      if (det[f - 1] > kInside) continue;
      const int n = v.neighbour(t, f);
      // The result list serves as a stack of places to try, reached through faces the point is not
      // clearly inside. A tetrahedron can be pushed more than once, so marks are tested again when
      // it is popped.
      if (m.tetra_marks[n] != mark && push(result, n) != 0) return -5;
      worst = std::min(worst, det[f - 1]);
    }
    // Scores a tetrahedron by its lowest determinant, so the best is the one the point misses by
    // the least.
    if (worst > best_worst) best_worst = worst, best = t;
    next = 0;
    while (result->count > 0 && next == 0) {
      const int candidate = result->items[--result->count];
      if (m.tetra_marks[candidate] != mark) next = candidate;
    }
    // With the stack empty and no score good enough, the search restarts at the next unvisited
    // live tetrahedron of lower number. Keeping restart_from means that the downward scan never
    // repeats itself.
    if (next == 0 && best_worst < kAcceptedBest) {
      for (int r = restart_from - 1; r >= 1 && next == 0; --r)
        if (v.live(r) && m.tetra_marks[r] != mark) next = restart_from = r;
    }
    if (next != 0) {
      t = next;
      continue;
    }
    // Drops leftover stack entries so that the caller receives exactly one tetrahedron.
    result->count = 0;
    if (best != 0) return push(result, best);
    Messenger::Error(kernel, -1, "Input mesh probably contains bogus data");
    return -1;
  }
}

// ---- Walk ----

int Inm::Walk(InmLocator& handle, const double* point, int start, int* tet) {
  if (!point || !tet || !handle.kernel || !handle.kernel->mesh.tetra_marks) return -1;
  SingleKernel& kernel = *handle.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  const view v{m};
  const int mark = ovrin_legacy_next_tetra_mark(kernel);
  m.tetra_marks[0] = mark;
  int t = start != 0 ? start : v.highest_live();
  *tet = t;
  if (t == 0) return 0;
  const auto eps_of = [&](int x) {
    const int* q = v.tetra(x);
    return kRelativeInside * ovrin_legacy_orient3d(v.point(q[0]), v.point(q[1]), v.point(q[2]), v.point(q[3]));
  };
  for (;;) {
    m.tetra_marks[t] = mark;
    double eps = eps_of(t);
    int next = 0;
    if (v.det(t, 1, point) < -eps) {
      // Follow the neighbours across face 1 while they stay unmarked.
      int last = t;
      // Ends surely, because each step marks a tetrahedron and slot 0 is marked too. The tolerance
      // is recomputed for each tetrahedron reached, so it fits the one that the tests below look
      // at.
      for (int n = v.neighbour(last, 1); m.tetra_marks[n] != mark; n = v.neighbour(last, 1)) {
        last = n;
        m.tetra_marks[last] = mark;
        eps = eps_of(last);
        if (v.det(last, 1, point) >= -eps) break;
      }
      if (v.det(last, 1, point) >= -eps) {
        t = last;  // face 1 passes there: the other faces decide
      } else {
        // Face 1 still separates but its neighbour was visited, so any unvisited neighbour across
        // faces 2 to 4 is taken without testing the point against that face.
        next = first_unmarked(v, last, 2, mark);
        if (next != 0) {
          t = next;
          continue;
        }
        // All neighbours are visited here, so the loop below finds no next step and the walk ends
        // at this tetrahedron.
        t = last;
      }
    }
    for (int f = 2; f <= 4 && next == 0; ++f)
      if (v.det(t, f, point) < -eps) next = first_unmarked(v, t, f, mark);
    *tet = t;
    if (next == 0) return 0;
    t = next;
  }
}

// ---- Find ----

int Inm::Find(InmLocator& handle, const double* point, int start, ovrin_legacy_int_list* stack,
              ovrin_legacy_int_list* result, int* status) {
  if (!point || !stack || !result || !status || !handle.kernel || !handle.kernel->mesh.tetra_marks) return -1;
  SingleKernel& kernel = *handle.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  const view v{m};
  result->count = stack->count = 0;
  *status = 2;
  if (const int located = Locate(handle, point, start, false, stack); located != 0) return located;
  // Reserved after Locate, which writes marks of its own.
  const int s = reserve_marks(m, kFindReservation);
  m.tetra_marks[0] = s;
  for (int i = 0; i < stack->count; ++i) m.tetra_marks[stack->items[i]] = s;
  // Locate found no container, but the point may still touch the mesh within the resolution, so
  // the search begins from the start tetrahedron anyway.
  if (stack->count == 0) {
    const int first = start != 0 ? start : v.highest_live();
    if (first == 0) {
      *status = kFindNothing;
      return 0;
    }
    if (push(stack, first) != 0) return -5;
    m.tetra_marks[first] = s;
  }
  const double snap = vx_square(kSnapFactor * m.numerical_resolution);
  const vec3 p = vec3::load(point);
  const auto into_result = [&](int t) -> int {
    if (m.tetra_marks[t] == s + 2) return 0;
    m.tetra_marks[t] = s + 2;
    return push(result, t);
  };
  // At most one pop per tetrahedron of the mesh. Entries left on the stack after that make the
  // status kFindCapped instead of kFindFinished.
  for (int pops = 0; pops < m.tetra_count && stack->count > 0; ++pops) {
    const int t = stack->items[--stack->count];
    // It may have been examined or accepted since it was queued.
    if (m.tetra_marks[t] > s) continue;
    int inside = 0;
    bool done = false;
    for (int f = 1; f <= 4 && !done; ++f) {
      const int* q = v.tetra(t);
      const int a = q[kInwardFaces[f - 1][0] - 1], b = q[kInwardFaces[f - 1][1] - 1], c = q[kInwardFaces[f - 1][2] - 1];
      const int corners[3] = {a, b, c};
      double nearest = vx_infinity;
      int w = 0;
      for (int k : corners)
        if (const double d = distance2(p, v.at(k)); d <= snap && d < nearest) nearest = d, w = k;
      if (w != 0) {
        if (debug_deep(kernel)) Messenger::Info(kernel, 2, "FIND : vertex ", w);
        const int before = result->count;
        int count = 0;
        // Passing s + 2 makes the collector skip tetrahedra already in the result and mark the new
        // ones as accepted.
        if (const int code = CollectVertexBall(kernel, w, t, s + 2, result, &count); code != 0) return code;
        for (int i = before; i < result->count; ++i) {
          const int x = result->items[i];
          // The ball is settled and need not be popped later. The neighbours opposite the vertex
          // lie just outside the ball and are queued, as the point may touch them too.
          remove_value(stack, x);
          if (queue(m, stack, v.neighbour(x, local_position(v.tetra(x), w)), s) != 0) return -5;
        }
        done = true;
        break;
      }
      const int sides[3][2] = {{a, b}, {b, c}, {c, a}};
      int edge[2] = {0, 0};
      for (const auto& side : sides)
        if (const double d = SegmentDistance2(point, v.point(side[0]), v.point(side[1]), nullptr, nullptr);
            d <= snap && d < nearest)
          nearest = d, edge[0] = side[0], edge[1] = side[1];
      if (edge[0] != 0) {
        if (debug_deep(kernel)) Messenger::Info(kernel, 2, "FIND : edge ", edge[0], " ", edge[1]);
        const int before = result->count;
        int count = 0;
        if (const int code = CollectEdgeShell(kernel, edge, t, s + 2, result, &count); code != 0) return code;
        for (int i = before; i < result->count; ++i) {
          const int x = result->items[i];
          remove_value(stack, x);
          // The two faces that do not contain the whole edge lead out of the shell, and their
          // neighbours are queued for the same reason as around a ball.
          if (queue(m, stack, v.neighbour(x, local_position(v.tetra(x), edge[0])), s) != 0 ||
              queue(m, stack, v.neighbour(x, local_position(v.tetra(x), edge[1])), s) != 0)
            return -5;
        }
        done = true;
        break;
      }
      vec3 n;
      ovrin_legacy_triangle_normal(v.point(a), v.point(b), v.point(c), n.data());
      const vec3 pa = v.at(a), pb = v.at(b), pc = v.at(c);
      const double height = dot(p - pa, n);
      // Drops the point onto the plane of the face along n. Faces are listed so that a positive
      // height means the inner side.
      const vec3 projection = p - height * n;
      const vec3 normal = cross(pb - pa, pc - pa);
      const double area = dot(normal, normal);
      bool within = false;
      // A flat face has no usable normal and would divide by a zero area, so within stays false
      // for it.
      if (norm2(n) > 0 && area > 0) {
        // Barycentric coordinates as ratios of areas; the centroid gives 1/3 for each. All three
        // must lie between 0 and 1, give or take 1e-14, for the projection to fall on the face.
        const double u = dot(cross(pb - projection, pc - projection), normal) / area;
        const double w2 = dot(cross(pc - projection, pa - projection), normal) / area;
        const double x = 1.0 - u - w2;
        within = std::min({u, w2, x}) >= -kPlaneTolerance && std::max({u, w2, x}) <= kBarycentricHigh;
      }
      if (within) {
        if (distance2(p, projection) <= snap) {
          // The tetrahedron is accepted at once, while the one across the face is queued and
          // tested on its own. inside is not raised, so the count of 4 below cannot be reached.
          if (into_result(t) != 0 || queue(m, stack, v.neighbour(t, f), s) != 0) return -5;
          continue;
        }
        if (height > -kPlaneTolerance) {
          ++inside;
          continue;
        }
        // The point is straight beyond this face, so only that neighbour is followed and the other
        // faces are not tested.
        m.tetra_marks[t] = s + 1;
        if (queue(m, stack, v.neighbour(t, f), s) != 0) return -5;
        done = true;
        break;
      }
      // The projection misses the face, so this direction is only a hint: the neighbour is queued
      // and the remaining faces are still tested.
      if (height <= -kPlaneTolerance) {
        if (queue(m, stack, v.neighbour(t, f), s) != 0) return -5;
      } else {
        ++inside;
      }
    }
    if (done) continue;
    if (inside == 4 && into_result(t) != 0) return -5;
    if (m.tetra_marks[t] != s + 2) m.tetra_marks[t] = s + 1;
  }
  *status = result->count == 0 ? kFindNothing : stack->count == 0 ? kFindFinished : kFindCapped;
  return 0;
}

// ---- Balls, shells and distances ----

int Inm::CollectVertexBall(SingleKernel& kernel, int vertex, int tet, int mark, ovrin_legacy_int_list* list,
                           int* count) {
  if (!list || !count) return -1;
  ovrin_legacy_mesh& m = kernel.mesh;
  const view v{m};
  *count = 0;
  const int first = list->count;
  if (m.tetra_marks[tet] < mark) {
    m.tetra_marks[tet] = mark;
    if (push(list, tet) != 0) return -5;
  }
  for (int i = first; i < list->count; ++i) {
    const int t = list->items[i];
    const int own = local_position(v.tetra(t), vertex);
    for (int f = 1; f <= 4; ++f) {
      if (f == own) continue;  // the face opposite the vertex does not contain it
      const int n = v.neighbour(t, f);
      if (n == 0 || m.tetra_marks[n] >= mark) continue;
      m.tetra_marks[n] = mark;
      if (push(list, n) != 0) return -5;
    }
  }
  *count = list->count - first;
  return 0;
}

int Inm::CollectEdgeShell(SingleKernel& kernel, const int* edge, int tet, int mark, ovrin_legacy_int_list* list,
                          int* count) {
  if (!edge || !list || !count) return -1;
  ovrin_legacy_mesh& m = kernel.mesh;
  const view v{m};
  *count = 0;
  // Crossing the face that the ordered pair of positions selects keeps the turn in one direction.
  const auto step = [&](int t, bool forward) {
    const int i = local_position(v.tetra(t), edge[0]), j = local_position(v.tetra(t), edge[1]);
    int first, second;
    faces_through(i, j, first, second);
    // An even permutation (i, j, first, second) of (1, 2, 3, 4) turns one way, an odd one the other.
    const int order[4] = {i, j, first, second};
    // Positions (1, 2) give the order 1, 2, 3, 4 with no inversion, so forward crosses face 3.
    // Positions (1, 3) give 1, 3, 2, 4 with one inversion, so forward crosses face 4. Without this
    // the turn could reverse between tetrahedra.
    int inversions = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) inversions += order[a] > order[b];
    const bool even = inversions % 2 == 0;
    return v.neighbour(t, even == forward ? first : second);
  };
  // A shell has fewer tetrahedra than the mesh: the bound only guards against an inconsistent one.
  const int bound = m.tetra_count + 1;
  // If the first turn comes back to tet the shell is closed and any start will do. If it runs into
  // the boundary, from moves to the far end so that one forward sweep covers the whole open shell.
  int from = tet;
  int t = step(tet, true);
  for (int steps = 0; t != 0 && t != tet && steps < bound; ++steps) t = step(t, true);
  if (t == 0) {
    // The turn meets the boundary: start from the last tetrahedron before it, the other way.
    int steps = 0;
    for (int back = step(tet, false); back != 0 && back != tet && steps < bound; back = step(back, false), ++steps)
      from = back;
  }
  t = from;
  for (int steps = 0; steps < bound; ++steps) {
    // Tetrahedra already marked are not added again, but the sweep goes on past them.
    if (m.tetra_marks[t] < mark) {
      m.tetra_marks[t] = mark;
      if (push(list, t) != 0) return -5;
      ++*count;
    }
    t = step(t, true);
    if (t == 0 || t == from) break;
  }
  return 0;
}

// t is the position along the whole line and may fall outside 0 to 1, while q and the distance are
// held to the segment. For a = 0, b = 2 and p = 3 on one axis, t is 1.5, q is b and the result is
// 1. A segment of zero length gives t = 0 and the distance to a.
double Inm::SegmentDistance2(const double* point, const double* a, const double* b, double* t, double* q) {
  const vec3 p = vec3::load(point), pa = vec3::load(a), pb = vec3::load(b);
  const vec3 u = pb - pa;
  const double length2 = norm2(u);
  const double s = dot(p - pa, u);
  if (t) *t = length2 > 0 ? s / length2 : 0.0;
  vec3 nearest;
  if (s <= 0)
    nearest = pa;
  else if (s >= length2)
    nearest = pb;
  else
    nearest = pa + (s / length2) * u;
  if (q) nearest.store(q);
  return distance2(p, nearest);
}

// ---- Nearest vertex ----

int Inm::NearestVertex(InmLocator& handle, const double* point, int start, bool exhaustive, double* dist2,
                       int* vertex) {
  if (!point || !dist2 || !vertex || !handle.kernel) return -1;
  SingleKernel& kernel = *handle.kernel;
  ovrin_legacy_mesh& m = kernel.mesh;
  if (!m.tetra_marks || !m.vertex_marks) return -1;
  const view v{m};
  *vertex = 0;
  *dist2 = vx_infinity;
  int t = start;
  if (t == 0 && Walk(handle, point, 0, &t) != 0) t = 0;
  if (t == 0) t = v.highest_live();
  if (t == 0) return 0;
  const int vmark = next_vertex_mark(m);
  // Taken after Walk, whose own marks would otherwise mix with those of this search.
  const int tmark = ovrin_legacy_next_tetra_mark(kernel);
  m.tetra_marks[0] = tmark;
  const vec3 p = vec3::load(point);
  const auto consider = [&](int k) {
    // The mark spares repeated distances for vertices shared by several tetrahedra, and again in
    // the final scan.
    if (m.vertex_marks[k] == vmark) return;
    m.vertex_marks[k] = vmark;
    if (const double d = distance2(p, v.at(k)); d < *dist2) *dist2 = d, *vertex = k;
  };
  while (t != 0) {
    m.tetra_marks[t] = tmark;
    for (int k = 0; k < 4; ++k) consider(v.tetra(t)[k]);
    if (*dist2 == 0) return 0;
    int towards = 0, closer = 0;
    for (int f = 1; f <= 4; ++f) {
      const int n = v.neighbour(t, f);
      if (n != 0 && m.tetra_marks[n] == tmark) continue;
      const int* local = ovrin::store::kFaceTableF[f - 1];
      const vec3 a = v.at(v.tetra(t)[local[0] - 1]), b = v.at(v.tetra(t)[local[1] - 1]),
                 c = v.at(v.tetra(t)[local[2] - 1]);
      vec3 normal = cross(b - a, c - a);
      if (norm(normal) > 0) normal = (1.0 / norm(normal)) * normal;
      const double d = dot(p - a, normal);
      // A squared distance that keeps its sign, so it can be compared with *dist2: d = -3 gives
      // -9.
      const double w = d * std::fabs(d);
      if (n == 0) continue;
      if (w <= 0) {
        if (towards == 0) towards = n;
      } else if (w <= *dist2 && closer == 0) {
        closer = n;
      }
    }
    // A neighbour with the point on its side goes first. Only unmarked ones were considered, so
    // the walk ends.
    t = towards != 0 ? towards : closer;
  }
  if (*dist2 > 0 && exhaustive) {
    for (int k = 1; k <= m.vertex_count; ++k)
      if (!(m.vertex_flags[k - 1] & ovrin::store::kVertexDeleted) && m.vertex_seed_tetra && m.vertex_seed_tetra[k - 1] != 0) consider(k);
  }
  return 0;
}

}  // namespace ovrin::kernel
