// The first half of a point insertion: the tetrahedra the point invalidates, grown into its Delaunay cavity under the
// protection rules, repaired until the point sees every boundary face from inside, and checked to be bounded by one
// closed sphere-like surface. Only marks and circumsphere caches are written.
#include <algorithm>
#include <numeric>

#include "util/vec.h"
#include "volume/insertion/inm.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"

namespace ovrin::kernel {
namespace {

using namespace ovrin::store;

// The limit stays below the largest 32-bit int, 2147483647, so adding a reservation to a counter
// before the comparison does not overflow.
constexpr int kMarkLimit = 2000000000;
// One call uses the eight values stamp + 0 to stamp + 7, so this must be at least the number of
// cavity_mark values.
constexpr int kTetraMarkReservation = 8;
constexpr int kRepairAllowanceFactor = 13;
constexpr int kRepairAllowance = 1597;

// Tetrahedron marks relative to the call's stamp s.
enum cavity_mark : int {
  kRejected = 0,       // examined by the growth and rejected
  kTakenOut = 1,       // removed by the repair or cut off by the connectivity check
  kInitial = 2,        // contains the point; every cavity tetrahedron after acceptance
  kAdded = 3,          // added by the pre-pass, the growth or the repair
  // Repair has started testing this tetrahedron's faces. Values from kInitial up all mean "in the
  // cavity", so the test mark >= stamp + kInitial keeps working while a tetrahedron passes through
  // the checked and reached states. A new state outside the cavity has to stay below kInitial.
  kInitialChecked = 4,
  kAddedChecked = 5,
  // Set only while check_connectivity floods the cavity, and turned back to kInitial or kAdded
  // before it accepts.
  kInitialReached = 6,
  kAddedReached = 7,
};

// Local faces (positions of their vertices) and the local edges with the two faces through each.
constexpr int kFaces[4][3] = {{2, 3, 4}, {1, 4, 3}, {1, 2, 4}, {1, 3, 2}};
// Face f is the one opposite vertex f, so an edge lies on the two faces numbered after its missing
// vertices: edge 1-2 is on faces 3 and 4.
constexpr int kEdges[6][4] = {{1, 2, 3, 4}, {2, 3, 1, 4}, {3, 4, 1, 2}, {1, 4, 2, 3}, {1, 3, 2, 4}, {2, 4, 1, 3}};

// Turns the list's zero for a failed push into the error code -5, which callers hand up unchanged.
int push(ovrin_legacy_int_list* list, int value) { return ovrin_legacy_int_list_push(list, value) == 0 ? -5 : 0; }

// Accessors for the mesh's 1-based ids, positions and faces. Most arrays are indexed by id - 1,
// but tetra_marks and vertex_marks are indexed by the id itself, with slot 0 standing for no
// tetrahedron or vertex.
struct view {
  ovrin_legacy_mesh& m;
  const int* tetra(int t) const { return m.tetra_vertices + 4L * (t - 1); }
  int vertex(int t, int position) const { return tetra(t)[position - 1]; }
  int neighbour(int t, int f) const { return m.tetra_neighbours[4L * (t - 1) + (f - 1)]; }
  int& mark(int t) const { return m.tetra_marks[t]; }
  int kind(int v) const { return m.vertex_flags[v - 1] & kVertexKindMask; }
};

}  // namespace

// Besides marking the tetrahedron, raises the count kept at each of its four vertices. A mark left
// by an earlier call is below vertex_base, so max restarts it: with a base of 101, an old mark of
// 57 becomes 102, a count of one. Call it once per joining tetrahedron, or CanJoinCavity reads
// counts that are too high.
void Inm::MarkCavityTet(int tetra, int mark) {
  ovrin_legacy_mesh& m = kernel->mesh;
  m.tetra_marks[tetra] = mark;
  for (int k = 0; k < 4; ++k) {
    int& vertex_mark = m.vertex_marks[m.tetra_vertices[4L * (tetra - 1) + k]];
    vertex_mark = std::max(vertex_mark, vertex_base) + 1;
  }
}

// Tells whether taking in this tetrahedron would bury a protected triangle, edge or vertex inside
// the cavity. It judges against the cavity as marked so far and changes no mark, so the caller
// must mark each accepted tetrahedron before asking about the next. The verdict is written only on
// refusal: 2 for a triangle, 1 for an edge, 0 for a vertex.
bool Inm::CanJoinCavity(int tetra, int* verdict) {
  ovrin_legacy_mesh& m = kernel->mesh;
  const view v{m};
  const int s = stamp;
  const auto in_cavity = [&](int t) { return t != 0 && v.mark(t) >= s + kInitial; };
  bool shared[5] = {};
  for (int f = 1; f <= 4; ++f) shared[f] = in_cavity(v.neighbour(tetra, f));
  const int options = pass_options;
  if (options & ProtectSurfaceTriangles) {
    for (int f = 1; f <= 4; ++f) {
      // Only a face shared with the cavity turns interior when the tetrahedron joins. The others
      // stay on the boundary, where a surface triangle survives.
      if (!shared[f]) continue;
      const int* face = kFaces[f - 1];
      if (ovrin_legacy_find_surface_triangle(*kernel, v.vertex(tetra, face[0]), v.vertex(tetra, face[1]),
                                             v.vertex(tetra, face[2])) != 0) {
        *verdict = 2;
        return false;
      }
    }
  }
  if (options & ProtectSurfaceEdges) {
    for (const auto& edge : kEdges) {
      // An edge can be enclosed only if both faces through it already lead into the cavity. This
      // cheap test comes before the edge lookup and the walk around the edge.
      if (!shared[edge[2]] || !shared[edge[3]]) continue;
      const int a = v.vertex(tetra, edge[0]), b = v.vertex(tetra, edge[1]);
      if (v.kind(a) != kSurfaceVertex || v.kind(b) != kSurfaceVertex) continue;
      if (ovrin_legacy_find_edge_by_ids(*kernel, a, b) == 0) continue;
      if (shell_in_cavity(tetra, a, b, edge[2])) {
        *verdict = 1;
        return false;
      }
    }
  }
  for (int k = 1; k <= 4; ++k) {
    bool surrounded = true;
    // The three faces through vertex k are those other than face k. While one of them is still on
    // the boundary, the vertex is on it too and cannot be swallowed.
    for (int f = 1; f <= 4; ++f)
      if (f != k && !shared[f]) surrounded = false;
    if (!surrounded) continue;
    const int w = v.vertex(tetra, k);
    if (w == point || v.kind(w) == kCubeCorner) continue;
    const bool tested = (options & ProtectAllVertices) || (m.vertex_flags[w - 1] & kVertexNeverSet) ||
                        ((options & ProtectSurfaceVertices) && v.kind(w) == kSurfaceVertex);
    if (!tested) continue;
    const int around = m.vertex_marks[w] - vertex_base;
    // The candidate would be one more cavity tetrahedron around w. With a valence of 20 and 19
    // already counted, 19 + 1 reaches 20: no tetrahedron outside would hold the vertex any longer.
    if (around > 0 && around + 1 >= m.vertex_valence[w - 1]) {
      *verdict = 0;
      return false;
    }
  }
  return true;
}

// Whether every tetrahedron around the edge (a, b) of `tetra` is in the cavity: the turn that starts across face
// `first` comes back without leaving it.
bool Inm::shell_in_cavity(int tetra, int a, int b, int first) const {
  const ovrin_legacy_mesh& m = kernel->mesh;
  const view v{const_cast<ovrin_legacy_mesh&>(m)};
  int previous = tetra;
  int current = v.neighbour(tetra, first);
  // The step bound ends the walk even if the neighbour links never lead back to the start. Running
  // out of steps counts as not enclosed.
  for (int steps = 0; steps <= m.tetra_count; ++steps) {
    // The candidate itself is not in the cavity yet: coming back to it closes the turn.
    if (current == tetra) return true;
    if (current == 0 || v.mark(current) < stamp + kInitial) return false;
    int next = 0;
    for (int f = 1; f <= 4; ++f) {
      const int opposite = v.vertex(current, f);
      // Of the four faces, two contain the edge. One leads back to the previous tetrahedron and
      // the other carries the turn on. If none is found, next stays 0 and the walk ends as open at
      // the following step.
      if (opposite == a || opposite == b) continue;  // that face does not contain the edge
      const int n = v.neighbour(current, f);
      if (n != previous) next = n;
    }
    previous = current;
    current = next;
  }
  return false;
}

// Vertex marks from vertex_base + 1 count the cavity tetrahedra around each vertex, up to the largest valence.
int Inm::reserve_vertex_marks() {
  ovrin_legacy_mesh& m = kernel->mesh;
  const int valence = m.max_valence;
  // Marks are never cleared between calls, since each call takes a fresh range above the old ones.
  // Only when the counter would pass the limit is it reset, and then old marks must be wiped or
  // they would look current.
  if (m.vertex_mark_counter + valence + 2 > kMarkLimit) {
    m.vertex_mark_counter = 0;
    std::fill(m.vertex_marks, m.vertex_marks + m.vertex_count + 1, 0);
  }
  vertex_base = m.vertex_mark_counter + 1;
  m.vertex_mark_counter += valence + 2;
  // With a counter of 100 and a largest valence of 24, the base is 101, counts 1 to 24 are stored
  // as 102 to 125, and both the limit and the new counter are 126.
  vertex_limit = vertex_base + valence + 1;
  return 0;
}

int Inm::reserve_tetra_marks() {
  ovrin_legacy_mesh& m = kernel->mesh;
  if (m.tetra_mark_counter + kTetraMarkReservation > kMarkLimit) {
    m.tetra_mark_counter = 0;
    std::fill(m.tetra_marks, m.tetra_marks + m.tetra_count + 1, 0);
  }
  // From a counter of 0 the stamp is 1, the call's marks run from 1 to 8 and the next stamp is 9.
  // A mark below the stamp therefore means not yet examined in this call.
  stamp = m.tetra_mark_counter + 1;
  m.tetra_mark_counter += kTetraMarkReservation;
  m.tetra_marks[0] = 0;
  // FillCavity compares marks with this value to tell cavity tetrahedra from outside ones.
  cavity_stamp = stamp + kInitial;
  return 0;
}

// The located tetrahedra go to the cavity list; an error code of the location comes back unchanged.
int Inm::locate(const InmPass& params) {
  InmLocator locator;
  Bind(locator, *kernel);
  const double* p = kernel->mesh.vertex_xyz + 3L * (point - 1);
  cavity->count = 0;
  if (ovrin_legacy_uses_checked_volume(*kernel)) {
    int status = kFindNothing;
    if (const int code = Find(locator, p, start_tet, work, cavity, &status); code != 0) return code;
    // A zero code with a negative status is not an answer, so the search goes on with Locate from
    // the same starting tetrahedron.
    if (status >= 0) return 0;
  }
  return Locate(locator, p, start_tet, (params.options & ExhaustiveLocate) != 0, cavity);
}

bool Inm::reaches_vertex_limit(int tetra) const {
  const ovrin_legacy_mesh& m = kernel->mesh;
  // Asked before MarkCavityTet, so that a vertex count cannot run past the range reserved for this
  // call.
  for (int k = 0; k < 4; ++k)
    if (m.vertex_marks[m.tetra_vertices[4L * (tetra - 1) + k]] >= vertex_limit) return true;
  return false;
}

// The verdict is dropped because a failure here only keeps this neighbour out. The same tests in
// take_initial_tetrahedra end the insertion, as the initial tetrahedra cannot be left out.
bool Inm::passes_usual_checks(int tetra) {
  const ovrin_legacy_mesh& m = kernel->mesh;
  if (m.tetra_flags && (m.tetra_flags[tetra - 1] & kTetraLocked)) return false;
  if (m.domain_mode == kTetraMode && m.tetra_domain && m.tetra_domain[tetra - 1] != first_domain) return false;
  int verdict = 0;
  return CanJoinCavity(tetra, &verdict);
}

// Six times the volume of the tetrahedron joining the point to face f, by the kernel's measure.
double Inm::face_volume(int tetra, int f) const {
  const int* t = kernel->mesh.tetra_vertices + 4L * (tetra - 1);
  const int* face = kFaces[f - 1];
  return kernel->tetra_volume_callback(*kernel, point, t[face[0] - 1], t[face[1] - 1], t[face[2] - 1]);
}

int Inm::take_initial_tetrahedra() {
  ovrin_legacy_mesh& m = kernel->mesh;
  // The located list moves to work so that cavity can be refilled with accepted entries only. The
  // caller must have ruled out an empty list, since the first item supplies the domain.
  work->count = 0;
  for (int i = 0; i < cavity->count; ++i)
    if (push(work, cavity->items[i]) != 0) return -5;
  cavity->count = 0;
  if (m.domain_mode == kTetraMode && m.tetra_domain) first_domain = m.tetra_domain[work->items[0] - 1];
  for (int i = 0; i < work->count; ++i) {
    const int t = work->items[i];
    // A tetrahedron listed twice is taken once, which keeps the vertex counts right.
    if (m.tetra_marks[t] == stamp + kInitial) continue;
    int verdict = 0;
    if (m.tetra_flags && (m.tetra_flags[t - 1] & kTetraLocked)) return reason = kInmLockedTetra;
    if (m.domain_mode == kTetraMode && m.tetra_domain && m.tetra_domain[t - 1] != first_domain)
      return reason = kInmOtherDomain;
    // The verdict is added to the base reason, so the edge and triangle reasons must directly
    // follow kInmSwallowsVertex in that order.
    if (!CanJoinCavity(t, &verdict)) return reason = kInmSwallowsVertex + verdict;
    if (reaches_vertex_limit(t)) return reason = kInmMarkOverflow;
    MarkCavityTet(t, stamp + kInitial);
    if (push(cavity, t) != 0) return -5;
  }
  return 0;
}

// Across the face that the point sees worst from each initial tetrahedron, when it sees it from outside.
int Inm::pre_pass(double tolerance) {
  const view v{kernel->mesh};
  // The count is fixed before the loop, so tetrahedra added here are not themselves extended.
  const int initial = cavity->count;
  for (int i = 0; i < initial; ++i) {
    const int t = cavity->items[i];
    int best_face = 0;
    // Starting from the tolerance leaves out faces that are seen well enough. With a tolerance of
    // 0 and volumes 5, -1, -3 and 2, face 3 is chosen. If no volume is below the tolerance,
    // nothing is added for this tetrahedron.
    double best = tolerance;
    for (int f = 1; f <= 4; ++f) {
      const int n = v.neighbour(t, f);
      if (n == 0 || v.mark(n) >= stamp + kInitial || v.mark(n) == stamp + kRejected) continue;
      const double volume = face_volume(t, f);
      if (volume < best) best = volume, best_face = f;
    }
    if (best_face == 0) continue;
    const int n = v.neighbour(t, best_face);
    if (!passes_usual_checks(n)) continue;
    if (reaches_vertex_limit(n)) return reason = kInmMarkOverflow;
    MarkCavityTet(n, stamp + kAdded);
    if (push(cavity, n) != 0) return -5;
  }
  return 0;
}

// Every neighbour whose circumsphere holds the point joins, unless a protection keeps it out.
int Inm::grow() {
  ovrin_legacy_mesh& m = kernel->mesh;
  const view v{m};
  const vec3 p = vec3::load(m.vertex_xyz + 3L * (point - 1));
  // The count is read again on each turn because accepted neighbours are appended to the same
  // list, which makes this a breadth-first growth.
  for (int i = 0; i < cavity->count; ++i) {
    const int t = cavity->items[i];
    for (int f = 1; f <= 4; ++f) {
      const int n = v.neighbour(t, f);
      if (n == 0 || v.mark(n) >= stamp + kInitial || v.mark(n) == stamp + kRejected) continue;
      // Marked as rejected before the tests, so a neighbour reached again from another side is not
      // tested twice in the growth. Acceptance overwrites the mark, and repair may still take in a
      // rejected tetrahedron.
      v.mark(n) = stamp + kRejected;
      if (!passes_usual_checks(n)) continue;
      double centre[3], radius_sq;
      const bool cached = m.tetra_radius_sq && m.tetra_circumcentre;
      // A squared radius of -1 means the cached sphere is empty. It is then computed and stored
      // for later calls.
      if (cached && m.tetra_radius_sq[n - 1] != -1.0) {
        std::copy(m.tetra_circumcentre + 3L * (n - 1), m.tetra_circumcentre + 3L * n, centre);
        radius_sq = m.tetra_radius_sq[n - 1];
      } else {
        ovrin_legacy_tetra_circumcenter(*kernel, v.tetra(n), centre, &radius_sq);
        if (cached) {
          std::copy(centre, centre + 3, m.tetra_circumcentre + 3L * (n - 1));
          m.tetra_radius_sq[n - 1] = radius_sq;
        }
      }
      // Only a point strictly outside the sphere stops the growth here. A point exactly on it lets
      // the neighbour in.
      if (distance2(p, vec3::load(centre)) > radius_sq) continue;
      if (reaches_vertex_limit(n)) return reason = kInmMarkOverflow;
      MarkCavityTet(n, stamp + kAdded);
      if (push(cavity, n) != 0) return -5;
    }
  }
  return 0;
}

// Until the point sees every boundary face from inside: a face it does not see takes in the tetrahedron beyond it,
// or else its own tetrahedron goes out and its cavity neighbours are checked again.
int Inm::repair(const InmPass& params, double tolerance) {
  ovrin_legacy_mesh& m = kernel->mesh;
  const view v{m};
  // The allowance scales with the cavity as it stands on entry: 20 tetrahedra give 13 * 20 + 1597
  // = 1857.
  const int allowance = kRepairAllowanceFactor * cavity->count + kRepairAllowance;
  int expansions = 0, removals = 0, next_entry = 0;
  work->count = 0;
  for (;;) {
    int t = 0;
    bool may_expand = false;
    // Neighbours of a removed tetrahedron are rechecked before new list entries. may_expand stays
    // false for them, so a rechecked tetrahedron can be removed but cannot pull in another.
    if (work->count > 0) {
      t = work->items[--work->count];
    } else if (next_entry < cavity->count) {
      t = cavity->items[next_entry++];
      may_expand = expansions <= allowance || removals <= allowance;
    } else {
      break;
    }
    int& mark = v.mark(t);
    // Lists may still name tetrahedra that were removed or already checked, since removal changes
    // only the mark.
    if (mark == stamp + kTakenOut || mark >= stamp + kInitialChecked) continue;
    mark = mark == stamp + kInitial ? stamp + kInitialChecked : stamp + kAddedChecked;
    for (int f = 1; f <= 4; ++f) {
      const int n = v.neighbour(t, f);
      if (n != 0 && v.mark(n) >= stamp + kInitial) continue;
      if (face_volume(t, f) >= tolerance) continue;
      // A tetrahedron taken out is not taken in again. Without this test, expansion and removal
      // could undo each other endlessly.
      if (may_expand && expansions < params.max_expansions && n != 0 && v.mark(n) != stamp + kTakenOut &&
          passes_usual_checks(n)) {
        if (reaches_vertex_limit(n)) return reason = kInmMarkOverflow;
        MarkCavityTet(n, stamp + kAdded);
        if (push(cavity, n) != 0) return -5;
        ++expansions;
        continue;
      }
      // An initial tetrahedron contains the point and cannot be given up, so a bad face on one
      // that cannot expand refuses the whole insertion, just as reaching the removal limit does.
      if (removals >= params.max_removals || v.mark(t) == stamp + kInitialChecked) return reason = kInmTooManyRemovals;
      ++removals;
      v.mark(t) = stamp + kTakenOut;
      // Undoes the counting of MarkCavityTet, so later vertex checks see the smaller cavity.
      for (int k = 0; k < 4; ++k) --m.vertex_marks[v.tetra(t)[k]];
      for (int g = 1; g <= 4; ++g) {
        const int x = v.neighbour(t, g);
        if (x == 0 || v.mark(x) < stamp + kInitial) continue;
        // The face shared with the removed tetrahedron is now on the boundary, so the neighbour
        // loses its checked state and is queued. Otherwise the main loop would skip it and leave
        // that face untested.
        if (v.mark(x) == stamp + kInitialChecked) v.mark(x) = stamp + kInitial;
        if (v.mark(x) == stamp + kAddedChecked) v.mark(x) = stamp + kAdded;
        if (push(work, x) != 0) return -5;
      }
      break;
    }
  }
  removed = removals;
  return 0;
}

void Inm::clean_up_cavity() {
  const view v{kernel->mesh};
  for (int i = 0; i < cavity->count;) {
    int& mark = v.mark(cavity->items[i]);
    if (mark == stamp + kInitialChecked) mark = stamp + kInitial;
    if (mark == stamp + kAddedChecked) mark = stamp + kAdded;
    if (mark == stamp + kTakenOut) {
      // The last entry fills the gap and is examined next, since i does not advance. The order of
      // the list is not kept.
      cavity->items[i] = cavity->items[--cavity->count];
      continue;
    }
    ++i;
  }
}

// After removals the cavity must still be one piece around the initial tetrahedra.
int Inm::check_connectivity() {
  const view v{kernel->mesh};
  int first = -1;
  for (int i = 0; i < cavity->count && first < 0; ++i)
    if (v.mark(cavity->items[i]) == stamp + kInitial) first = i;
  if (first < 0) return 0;
  work->count = 0;
  // Marking on entry puts each tetrahedron into work once, so work serves as both the queue and
  // the list of everything reached.
  const auto reach = [&](int t) {
    v.mark(t) = v.mark(t) == stamp + kInitial ? stamp + kInitialReached : stamp + kAddedReached;
    return push(work, t);
  };
  if (reach(cavity->items[first]) != 0) return -5;
  for (int i = 0; i < work->count; ++i)
    for (int f = 1; f <= 4; ++f) {
      const int n = v.neighbour(work->items[i], f);
      if (n == 0) continue;
      if ((v.mark(n) == stamp + kInitial || v.mark(n) == stamp + kAdded) && reach(n) != 0) return -5;
    }
  const bool all = work->count == cavity->count;
  for (int i = 0; i < cavity->count; ++i) {
    int& mark = v.mark(cavity->items[i]);
    // An unreached initial tetrahedron means that the point's own surroundings have split, which
    // refuses the insertion. Unreached added pieces are merely dropped.
    if (!all && mark == stamp + kInitial) return reason = kInmDisconnected;
    if (mark == stamp + kInitialReached)
      mark = stamp + kInitial;
    else if (mark == stamp + kAddedReached)
      mark = stamp + kAdded;
    else
      mark = stamp + kTakenOut;
  }
  // Work already holds exactly the connected piece, so exchanging the pointers replaces a second
  // clean-up.
  if (!all) std::swap(cavity, work);
  return 0;
}

int Inm::stamp_boundary(int& faces, int& vertices) {
  ovrin_legacy_mesh& m = kernel->mesh;
  const view v{m};
  for (int i = 0; i < cavity->count; ++i) v.mark(cavity->items[i]) = stamp + kInitial;
  if (m.vertex_mark_counter + 1 > kMarkLimit) {
    m.vertex_mark_counter = 0;
    std::fill(m.vertex_marks, m.vertex_marks + m.vertex_count + 1, 0);
  }
  // This value is above every count stored during the call, so a vertex carries it only if it lies
  // on a boundary face. FillCavity recognises swallowed vertices by its absence.
  boundary_stamp = ++m.vertex_mark_counter;
  faces = vertices = 0;
  for (int i = cavity->count - 1; i >= 0; --i) {
    const int t = cavity->items[i];
    for (int f = 1; f <= 4; ++f) {
      const int n = v.neighbour(t, f);
      if (n != 0 && v.mark(n) >= stamp + kInitial) continue;
      ++faces;
      for (int k = 0; k < 3; ++k) {
        int& mark = m.vertex_marks[v.vertex(t, kFaces[f - 1][k])];
        if (mark != boundary_stamp) mark = boundary_stamp, ++vertices;
      }
    }
  }
  return 0;
}

// Records one edge of a boundary face, or pairs it with the face that brought it earlier. `third`
// is the face's remaining vertex, and `local` is the face of the future tetrahedron that passes
// through this edge and the point. Records start at 1 because 0 ends a bucket chain.
int Inm::add_boundary_edge(int a, int b, int third, int local, int face, bool& valid) {
  if (face > face_count) {
    if (face >= static_cast<int>(faces.size())) faces.resize(std::max<size_t>(face + 1, faces.size() + kInmRecordGrowth));
    faces[face] = {face, 0, 0};
    face_count = face;
  }
  const int key[2] = {a, b};
  const uint32_t bucket = ovrin_legacy_bucket(key, 2, bucket_count);
  for (int r = bucket_heads[bucket]; r != 0; r = edges[r].next) {
    InmBoundaryEdge& e = edges[r];
    // Two faces may list their common edge in opposite directions, so both orders match. This
    // relies on both orders falling into the same bucket.
    if (!((e.first == a && e.second == b) || (e.first == b && e.second == a))) continue;
    // A third use means that more than two faces meet at the edge, and an equal third vertex means
    // the same triangle came twice. Neither belongs to a simple closed surface, so the caller
    // gives up on this cavity.
    if (e.uses >= 2 || e.third_a == third) {
      valid = false;
      return 0;
    }
    e.uses = 2;
    e.third_b = third;
    e.face_b = face;
    e.local_b = local;
    return 0;
  }
  const int r = ++edge_count;
  if (r >= static_cast<int>(edges.size())) edges.resize(std::max<size_t>(r + 1, edges.size() + kInmRecordGrowth));
  edges[r] = {a, b, third, 0, face, 0, local, 0, bucket_heads[bucket], 1};
  bucket_heads[bucket] = r;
  return 0;
}

int Inm::build_boundary_edges(bool& valid) {
  const view v{kernel->mesh};
  // About five buckets per cavity tetrahedron, up to the cap: 20 tetrahedra ask for 101. Only this
  // part of the array is cleared, as it may be larger from an earlier call.
  bucket_count = std::min(5 * cavity->count + 1, kInmBucketCapacity);
  if (static_cast<int>(bucket_heads.size()) < bucket_count) bucket_heads.resize(bucket_count);
  std::fill(bucket_heads.begin(), bucket_heads.begin() + bucket_count, 0);
  edge_count = face_count = 0;
  valid = true;
  int k = 0;
  for (int i = 0; i < cavity->count && valid; ++i) {
    const int t = cavity->items[i];
    for (int f = 1; f <= 4 && valid; ++f) {
      const int n = v.neighbour(t, f);
      if (n != 0 && v.mark(n) >= stamp + kInitial) continue;
      // Face numbers follow the cavity list and then the local face. FillCavity counts in the same
      // order to match tetrahedra to these records, so neither loop nor the list may change alone.
      ++k;
      const int a = v.vertex(t, kFaces[f - 1][0]), b = v.vertex(t, kFaces[f - 1][1]), c = v.vertex(t, kFaces[f - 1][2]);
      // The new tetrahedron holds the point at position 1 and a, b, c at 2, 3, 4. Edge a-b is thus
      // on the face opposite c, number 4, and the other two edges give 3 and 2.
      add_boundary_edge(a, b, c, 4, k, valid);
      if (valid) add_boundary_edge(c, a, b, 3, k, valid);
      if (valid) add_boundary_edge(c, b, a, 2, k, valid);
    }
  }
  return 0;
}

// One component: faces joined through their edges (a union of labels, smaller ids winning).
bool Inm::boundary_is_connected() const {
  std::vector<int> parent(face_count + 1);
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // Every successful merge removes one component. The four faces of a single tetrahedron need
  // three merges to get from 4 to 1, and an empty boundary stays at 0 and fails.
  int components = face_count;
  for (int r = 1; r <= edge_count; ++r) {
    if (edges[r].uses < 2) continue;
    const int a = root(edges[r].face_a), b = root(edges[r].face_b);
    if (a == b) continue;
    parent[std::max(a, b)] = std::min(a, b);
    --components;
  }
  return components == 1;
}

// A nonzero return is an error: -1 for a missing input, -5 for a failed push, or a code from the
// location. A refused point returns 0 with *inserted at 0, and reason then names the cause, except
// when the final surface test fails, which leaves it at 0.
int Inm::BuildCavity(const InmPass& params, int* inserted) {
  if (!inserted || !cavity || !created || !work || !kernel) return -1;
  ovrin_legacy_mesh& m = kernel->mesh;
  if (!m.vertex_xyz || !m.vertex_valence || !m.vertex_marks || !m.tetra_marks || !m.tetra_neighbours ||
      !kernel->tetra_volume_callback)
    return -1;
  *inserted = 0;
  reason = 0;
  removed = 0;
  pass_options = params.options;
  // A positive relaxation can only raise the tolerance: 0.01 with a size2 of 4 and a tolerance of
  // 0.001 gives 0.04.
  const double tolerance = params.relaxation > 0 ? std::max(params.relaxation * size2, params.tolerance)
                                                 : params.tolerance;
  reserve_vertex_marks();
  if (const int code = locate(params); code != 0) return code;
  if (cavity->count == 0) {
    reason = kInmNotLocated;
    return 0;
  }
  reserve_tetra_marks();
  // The steps return their reason as a code, so both outcomes must stop the build. Only -5 is
  // passed on as an error.
  const auto refused = [&](int code) { return code != 0 || reason != 0; };
  int code = take_initial_tetrahedra();
  if (code == -5) return -5;
  if (reason != 0) return 0;
  const bool delaunay = !(params.options & SkipDelaunayGrowth);
  if (delaunay && (params.options & ProtectSurfaceEdges)) {
    code = pre_pass(tolerance);
    if (refused(code)) return code == -5 ? -5 : 0;
  }
  if (delaunay) {
    code = grow();
    if (refused(code)) return code == -5 ? -5 : 0;
  }
  code = repair(params, tolerance);
  if (refused(code)) return code == -5 ? -5 : 0;
  clean_up_cavity();
  // Growth and expansion add only tetrahedra that share a face with the cavity, so only a removal
  // can cut it apart.
  if (removed >= 1) {
    code = check_connectivity();
    if (refused(code)) return code == -5 ? -5 : 0;
  }
  int faces_found = 0, vertices = 0;
  stamp_boundary(faces_found, vertices);
  bool valid = true;
  build_boundary_edges(valid);
  // Faces minus edges plus vertices is 2 for a sphere: a single tetrahedron gives 4 - 6 + 4. The
  // sum alone is not enough, as a separate sphere and torus also add up to 2 + 0, hence the
  // connectivity test.
  if (!valid || faces_found - edge_count + vertices != 2 || !boundary_is_connected()) return 0;
  boundary_faces = faces_found;
  *inserted = 1;
  return 0;
}

}  // namespace ovrin::kernel
