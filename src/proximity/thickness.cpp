#include "proximity/thickness.h"

#include <array>
#include <atomic>
#include <cfloat>
#include <cstdint>

#include "proximity/loop_kit.h"
#include "proximity/octree.h"

namespace {

constexpr int kVertexCountCode = -99001260;
constexpr int kReallocationCode = -99001262;
constexpr int kCoordinatesCode = -99001280;
constexpr int kTraceCode = 1;
constexpr int kDetailLevel = 5;

// A triangle whose shape quality is no more than this is reported as having a doubtful normal.
constexpr double kBadNormalQuality = 0.0001;
constexpr double kFacingThreshold = -0.5;  // the cosine at most between a vertex normal and a facing triangle
// Leaves regions of triangles in, whose bounds are rounded apart from those of their cosines.
constexpr double kCosineMargin = 1e-9;
constexpr double kParallelCosine = 0.99;  // beyond which another sheet of a non-manifold surface is projected on
constexpr double kRelativeTolerance = 10 * 1.1920928955078125e-7;
// Threads of the search at most: within what the octree serves, so that no range goes unsearched however many
// threads the run allows.
constexpr int kMaxSearchThreads = 128;

struct prox_vertex {
  vec3 xyz;
  vec3 normal;      // unit, or zero for a vertex without triangle
  double distance;  // the search radius in, the distance to the nearest facing triangle out
  int index = 0;    // its position
  int input = 0;    // its number in the input mesh
  int component = 0;
  bool boundary = false;      // on an edge of one triangle
  bool non_manifold = false;  // on an edge of three or more
};

// Neighbour i lies across the edge opposite corner i; slot[i] is that edge's position in the neighbour.
struct prox_triangle {
  std::array<int, 3> v{};
  std::array<int, 3> neighbour{};  // 0 for none
  std::array<int, 3> slot{};
  vec3 normal;
  int index = 0;          // its position
  int input = 0;          // its number in the input mesh
  int boundary_bits = 0;  // bit i: no neighbour across edge i
  int component = 0;
  bool visited = false;
};

// The working copy of the surface, vertices and triangles from 1.
struct prox_surface {
  int component_count = 0;
  bool manifold = true;
  vx_vector<int> renumbering;  // input vertex -> position
  double tolerance = 0;
  vx_vector<double> signs;  // per component, from 1: -1 when its normals point out of the material
  box3 box;
  vx_vector<prox_vertex> vertices;
  vx_vector<prox_triangle> triangles;

  int vertex_count() const { return vx_count(vertices) - 1; }
  int triangle_count() const { return vx_count(triangles) - 1; }
  vec3 xyz(const prox_triangle& t, int corner) const { return vertices[t.v[corner]].xyz; }
  // Ends of edge i, opposite corner i.
  std::array<int, 2> edge(const prox_triangle& t, int i) const { return {t.v[(i + 1) % 3], t.v[(i + 2) % 3]}; }
};

struct filter_data {
  int vertex = 0;
  const prox_surface* surface = nullptr;
  double facing = kFacingThreshold;
  double inside = 0;
};

struct search_block {
  int inside = 0;
  std::span<const double> radii;  // by input vertex; empty, or 0 or less, for the largest side of the box
  vx_octree* tree = nullptr;
  const vx_loop_kit* kit = nullptr;
  int vertex_type = 0;
  prox_surface* surface = nullptr;
  vx_vector<filter_data> filters;          // one per thread
  vx_prox_session* session = nullptr;      // polled; may be null
  vx_vector<int64_t> polled_work;          // per thread: its queries' work at its last poll
  std::atomic<vx_status> failure = VX_OK;  // the first of a range's, on whichever thread
};

// Polls once the thread's queries have done a period's work since its last poll. False once a range has failed or
// the host has asked to stop, on whichever thread.
bool keep_searching(search_block& search, int thread) {
  if (search.failure.load(std::memory_order_relaxed) != VX_OK) return false;
  if (!search.session) return true;
  if (search.session->interrupted) return false;
  const int64_t work = vx_octree_work(search.tree, thread);
  int64_t& polled = search.polled_work[thread];
  if (work - polled < vx_prox_work_per_poll) return true;
  return vx_prox_poll(*search.session, work - std::exchange(polled, work)) == VX_OK;
}

// The build of the octree polls as the search does, by the tests of items against boxes.
struct build_poll {
  vx_prox_session* session = nullptr;
  int64_t polled = 0;

  static int stop(void* data, int64_t work) {
    build_poll& poll = *static_cast<build_poll*>(data);
    if (work - poll.polled < vx_prox_work_per_poll) return 0;
    return vx_prox_poll(*poll.session, work - std::exchange(poll.polled, work)) != VX_OK;
  }
  vx_octree_poll hook() { return session ? vx_octree_poll{stop, this} : vx_octree_poll{}; }
};

// The work of a stage that goes through the vertices or the triangles, for each of them: about what a search does in
// the same time.
constexpr int64_t kStageItemWork = 64;

// Polls the session once the stages before the search have done a period's work since the last poll.
class stage_poll {
 public:
  explicit stage_poll(vx_prox_session* session) : session_(session) {}

  // VX_ERROR once the host has asked to stop.
  vx_status count(int64_t items) {
    if (!session_) return VX_OK;
    pending_ += items * kStageItemWork;
    if (pending_ < vx_prox_work_per_poll) return VX_OK;
    return vx_prox_poll(*session_, std::exchange(pending_, 0));
  }

  vx_loop_poll hook() {
    return {[](void* self, int64_t items) { return static_cast<stage_poll*>(self)->count(items); }, this};
  }

 private:
  vx_prox_session* session_;
  int64_t pending_ = 0;
};

struct octree_owner {
  vx_octree* tree = nullptr;
  ~octree_owner() { vx_octree_delete(tree); }
};

// Calls body(i) for i from 1 to count, each a stage item.
template <class Body>
vx_status for_each_item(int count, stage_poll& poll, Body body) {
  for (int i = 1; i <= count; ++i) {
    body(i);
    VX_TRY(poll.count(1));
  }
  return VX_OK;
}

vx_status vx_prox_read_surface_mesh(const vornix_mesh* mesh, prox_surface& surface, stage_poll& poll) {
  int32_t vertex_count = 0, triangle_count = 0;
  VX_TRY(vornix_mesh_get_vertex_count(mesh, &vertex_count));
  VX_TRY(vornix_mesh_get_triangle_count(mesh, &triangle_count));
  surface.vertices.resize(vertex_count + size_t{1});
  surface.triangles.resize(triangle_count + size_t{1});
  for (int v = 1; v <= vertex_count; ++v) {
    prox_vertex& vertex = surface.vertices[v];
    VX_TRY(vornix_mesh_get_vertex_coordinates(mesh, v, vertex.xyz.data()));
    vertex.index = vertex.input = v;
    VX_TRY(poll.count(1));
  }
  for (int t = 1; t <= triangle_count; ++t) {
    prox_triangle& triangle = surface.triangles[t];
    VX_TRY(vornix_mesh_get_triangle_vertices(mesh, t, triangle.v.data()));
    if (std::ranges::any_of(triangle.v, [&](int v) { return v < 1 || v > vertex_count; })) return VX_ERROR;
    triangle.index = triangle.input = t;
    VX_TRY(poll.count(1));
  }
  return VX_OK;
}

// Vertices, then triangles by their centroids, along the curve: consecutive queries then touch nearby memory.
vx_status vx_prox_hilbert_order(prox_surface& surface, stage_poll& poll) {
  const int n = surface.vertex_count(), m = surface.triangle_count();
  vx_vector<double> points(3 * (size_t{1} + std::max(n, m)));
  VX_TRY(for_each_item(n, poll, [&](int v) {
    surface.vertices[v].xyz.store(&points[3 * v]);
    surface.box.add(surface.vertices[v].xyz);
  }));
  surface.renumbering.assign(n + size_t{1}, 0);
  VX_TRY(vx_loop_kit::hilbert_order(n, surface.box, points.data(), surface.renumbering.data(), poll.hook()));
  vx_vector<prox_vertex> vertices(surface.vertices.size());
  VX_TRY(for_each_item(n, poll, [&](int v) {
    const int position = surface.renumbering[v];
    vertices[position] = surface.vertices[v];
    vertices[position].index = position;
  }));
  surface.vertices = std::move(vertices);

  VX_TRY(for_each_item(m, poll, [&](int t) {
    prox_triangle& triangle = surface.triangles[t];
    for (int& v : triangle.v) v = surface.renumbering[v];
    const vec3 centroid = (surface.xyz(triangle, 0) + surface.xyz(triangle, 1) + surface.xyz(triangle, 2)) * (1.0 / 3);
    centroid.store(&points[3 * t]);
  }));
  vx_vector<int> table(m + size_t{1});
  VX_TRY(vx_loop_kit::hilbert_order(m, surface.box, points.data(), table.data(), poll.hook()));
  vx_vector<prox_triangle> triangles(surface.triangles.size());
  VX_TRY(for_each_item(m, poll, [&](int t) {
    triangles[table[t]] = surface.triangles[t];
    triangles[table[t]].index = table[t];
  }));
  surface.triangles = std::move(triangles);
  return VX_OK;
}

void bounding_box(prox_surface& surface) {
  surface.box = {};
  for (int v = 1; v <= surface.vertex_count(); ++v) surface.box.add(surface.vertices[v].xyz);
  const vec3 extent = surface.box.empty() ? vec3{} : surface.box.extent();
  surface.tolerance = std::max({extent.x, extent.y, extent.z, 0.0}) * kRelativeTolerance;
}

// Edges hashed on the sum of their ends. An entry counts the triangles that met it; a fourth starts a new entry.
class edge_table {
 public:
  explicit edge_table(int vertex_count) : heads_(2 * (vertex_count + size_t{1}), -1) {}

  struct entry {
    int low, high;
    int triangle, slot;  // the first triangle met
    int count;
    int next;
  };

  entry& find_or_add(int a, int b, int triangle, int slot, bool& added) {
    const int low = std::min(a, b), high = std::max(a, b);
    int& head = heads_[static_cast<size_t>(low) + high];
    for (int e = head; e >= 0; e = entries_[e].next) {
      if (entries_[e].low == low && entries_[e].high == high && entries_[e].count < 3) {
        added = false;
        return entries_[e];
      }
    }
    entries_.push_back({low, high, triangle, slot, 0, head});
    head = vx_count(entries_) - 1;
    added = true;
    return entries_.back();
  }

 private:
  vx_vector<int> heads_;
  vx_vector<entry> entries_;
};

void link_neighbours(prox_surface& s, int t, int i, int u, int j) {
  s.triangles[t].neighbour[i] = u, s.triangles[t].slot[i] = j;
  s.triangles[u].neighbour[j] = t, s.triangles[u].slot[j] = i;
}

// The positions of the triangles in the order of the input mesh.
vx_vector<int> positions_by_input(const prox_surface& s) {
  vx_vector<int> positions(s.triangles.size(), 0);
  for (int t = 1; t <= s.triangle_count(); ++t) positions[s.triangles[t].input] = t;
  return positions;
}

// Triangles are taken in the order of the input mesh: on an edge of five or more, which of them pair up then does not
// depend on the order of storage.
vx_status triangle_adjacency(prox_surface& s, stage_poll& poll) {
  s.manifold = true;
  edge_table edges(s.vertex_count());
  constexpr int kEdgeOrder[] = {2, 0, 1};
  const vx_vector<int> positions = positions_by_input(s);
  for (int input = 1; input <= s.triangle_count(); ++input) {
    const int t = positions[input];
    for (const int i : kEdgeOrder) {
      const auto [a, b] = s.edge(s.triangles[t], i);
      bool added = false;
      edge_table::entry& entry = edges.find_or_add(a, b, t, i, added);
      ++entry.count;
      if (entry.count == 2) {
        link_neighbours(s, entry.triangle, entry.slot, t, i);
        entry.triangle = t, entry.slot = i;  // the second, whose link a third one undoes
      } else if (entry.count == 3) {
        prox_triangle& second = s.triangles[entry.triangle];
        const int first = second.neighbour[entry.slot];
        s.triangles[first].neighbour[second.slot[entry.slot]] = 0;
        second.neighbour[entry.slot] = 0;
        s.manifold = false;
        s.vertices[a].non_manifold = s.vertices[b].non_manifold = true;
      }
    }
    VX_TRY(poll.count(1));
  }
  return VX_OK;
}

// Reverses a triangle: corners 1 and 2 swap, with the edges opposite them.
void flip(prox_surface& s, int t) {
  prox_triangle& tri = s.triangles[t];
  std::swap(tri.v[1], tri.v[2]);
  std::swap(tri.neighbour[1], tri.neighbour[2]);
  std::swap(tri.slot[1], tri.slot[2]);
  for (const int i : {1, 2}) {
    if (tri.neighbour[i] != 0) s.triangles[tri.neighbour[i]].slot[tri.slot[i]] = i;
  }
}

// Gives each edge-connected component one orientation, that of its first triangle.
vx_status orient_components(prox_surface& s, stage_poll& poll) {
  vx_vector<int> stack;
  for (int start = 1; start <= s.triangle_count(); ++start) {
    if (s.triangles[start].visited) continue;
    const int component = ++s.component_count;
    s.triangles[start].visited = true;
    s.triangles[start].component = component;
    stack.push_back(start);
    while (!stack.empty()) {
      const int t = stack.back();
      stack.pop_back();
      for (int i = 0; i < 3; ++i) {
        const int u = s.triangles[t].neighbour[i];
        if (u == 0 || s.triangles[u].visited) continue;
        const int j = s.triangles[t].slot[i];
        // Consistent neighbours run their shared edge in opposite directions.
        if (s.edge(s.triangles[u], j)[0] == s.edge(s.triangles[t], i)[0]) flip(s, u);
        s.triangles[u].visited = true;
        s.triangles[u].component = component;
        stack.push_back(u);
      }
      VX_TRY(poll.count(1));
    }
  }
  for (prox_triangle& t : s.triangles) t.visited = false;
  return VX_OK;
}

// 18 area / perimeter^2: about 0.866 for an equilateral triangle, 0 without area.
double shape_quality(vec3 a, vec3 b, vec3 c) {
  const double perimeter = distance(a, b) + distance(b, c) + distance(c, a);
  return 18 * (0.5 * norm(cross(b - a, c - a))) / (perimeter * perimeter);
}

// Answers how many triangles are too flat for their normals to be trusted. They are used all the same.
vx_status triangle_normals(prox_surface& s, stage_poll& poll, int& bad) {
  bad = 0;
  VX_TRY(for_each_item(s.triangle_count(), poll, [&](int t) {
    prox_triangle& tri = s.triangles[t];
    const vec3 a = s.xyz(tri, 0), b = s.xyz(tri, 1), c = s.xyz(tri, 2);
    tri.normal = normalized(cross(b - a, c - a));
    // A triangle collapsed to a point has no quality at all, and counts too.
    if (!(shape_quality(a, b, c) > kBadNormalQuality)) ++bad;
  }));
  for (prox_vertex& v : s.vertices) v.boundary = false;
  return for_each_item(s.triangle_count(), poll, [&](int t) {
    prox_triangle& tri = s.triangles[t];
    for (int i = 0; i < 3; ++i) {
      if (tri.neighbour[i] != 0) continue;
      tri.boundary_bits |= 1 << i;
      for (const int v : s.edge(tri, i)) s.vertices[v].boundary = true;
    }
  });
}

// The mean of the raw normals of its component's triangles. A vertex that several components share takes the
// component of its triangle first in the input mesh, whatever the order of storage. A vertex without triangle keeps a
// zero normal.
vx_status vertex_normals(prox_surface& s, stage_poll& poll) {
  vx_vector<int> first_input(s.vertices.size(), 0);
  for (prox_vertex& v : s.vertices) v.normal = {}, v.component = 0;
  VX_TRY(for_each_item(s.triangle_count(), poll, [&](int t) {
    const prox_triangle& tri = s.triangles[t];
    for (const int i : tri.v) {
      if (first_input[i] != 0 && first_input[i] < tri.input) continue;
      first_input[i] = tri.input;
      s.vertices[i].component = tri.component;
    }
  }));
  VX_TRY(for_each_item(s.triangle_count(), poll, [&](int t) {
    const prox_triangle& tri = s.triangles[t];
    const vec3 raw = cross(s.xyz(tri, 1) - s.xyz(tri, 0), s.xyz(tri, 2) - s.xyz(tri, 0));
    for (const int i : tri.v) {
      if (s.vertices[i].component == tri.component) s.vertices[i].normal += raw;
    }
  }));
  return for_each_item(s.vertex_count(), poll, [&](int v) { s.vertices[v].normal = normalized(s.vertices[v].normal); });
}

// The extreme vertices of one component along each axis, lowest first; ties go to the lower input number, so that
// the answer does not depend on the order of the triangles.
struct extremes {
  std::array<int, 6> vertices{};  // min x, min y, min z, max x, max y, max z

  void offer(const prox_surface& s, int v) {
    const prox_vertex& p = s.vertices[v];
    for (int axis = 0; axis < 3; ++axis) {
      for (const bool upper : {false, true}) {
        int& held = vertices[axis + (upper ? 3 : 0)];
        if (held == 0) {
          held = v;
          continue;
        }
        const prox_vertex& q = s.vertices[held];
        const double ahead = upper ? p.xyz[axis] - q.xyz[axis] : q.xyz[axis] - p.xyz[axis];
        if (ahead > 0 || (ahead == 0 && p.input < q.input)) held = v;
      }
    }
  }
};

// -1 for a component whose normals point out of the material, +1 otherwise.
vx_status component_orientation(prox_surface& s, stage_poll& poll) {
  const int count = s.component_count;
  vx_vector<extremes> extreme(count + size_t{1});
  VX_TRY(for_each_item(s.triangle_count(), poll, [&](int t) {
    for (const int v : s.triangles[t].v) extreme[s.triangles[t].component].offer(s, v);
  }));
  vx_vector<std::array<vec3, 6>> sums(count + size_t{1});
  VX_TRY(for_each_item(s.triangle_count(), poll, [&](int t) {
    const prox_triangle& tri = s.triangles[t];
    const extremes& e = extreme[tri.component];
    for (const int v : tri.v) {
      for (int k = 0; k < 6; ++k) {
        if (e.vertices[k] == v) sums[tri.component][k] += tri.normal;
      }
    }
  }));
  s.signs.assign(count + size_t{1}, 1.0);
  for (int c = 1; c <= count; ++c) {
    std::array<vec3, 6>& n = sums[c];
    for (vec3& sum : n) sum = normalized(sum);
    const double outward = (n[0].x + n[1].y + n[2].z - n[3].x - n[4].y - n[5].z) / 6;
    s.signs[c] = outward < 0 ? -1.0 : 1.0;
  }
  return VX_OK;
}

vx_status vx_prox_prepare_surface(prox_surface& s, search_block& search, vx_prox_session* session, stage_poll& poll) {
  bounding_box(s);
  VX_TRY(triangle_adjacency(s, poll));
  VX_TRY(orient_components(s, poll));
  if (search.inside && !s.manifold) search.inside = 0;
  int bad_normals = 0;
  VX_TRY(triangle_normals(s, poll, bad_normals));
  if (bad_normals != 0 && session) vx_prox_say(*session, kTraceCode, " %d bad normals\n", bad_normals);
  VX_TRY(vertex_normals(s, poll));
  return search.inside ? component_orientation(s, poll) : VX_OK;
}

int vx_prox_filter_triangle(void* data, int triangle) {
  const filter_data& f = *static_cast<const filter_data*>(data);
  const prox_surface& s = *f.surface;
  const prox_triangle& t = s.triangles[triangle];
  const prox_vertex& p = s.vertices[f.vertex];
  if (std::ranges::find(t.v, f.vertex) != t.v.end()) return 0;
  const vec3 a = s.xyz(t, 0);
  // A free edge that lies on another wall, within the tolerance, is where two faces meet without sharing their
  // curves: the walls touch there, and a distance of nothing but rounding would ask for sizes without end.
  if (p.boundary && vx_prox_point_near_triangle(a, s.xyz(t, 1), s.xyz(t, 2), p.xyz, s.tolerance)) return 0;
  const double c = dot(t.normal, p.normal);
  if (p.component != t.component) {
    if (s.manifold && std::abs(c) < -f.facing) return 0;
    if (!s.manifold && std::abs(c) > kParallelCosine) {
      const vec3 projection = p.xyz + (-dot(p.xyz - a, t.normal) / c) * p.normal;
      if (!vx_prox_point_near_triangle(a, s.xyz(t, 1), s.xyz(t, 2), projection, s.tolerance)) return 0;
    }
  } else if (c > f.facing) {
    return 0;
  }
  if (f.inside == 0) return 1;
  const double d = dot(a - p.xyz, t.normal);
  return (d / 2) * s.signs[t.component] <= 0 ? 1 : 0;
}

// Bounds of a dot product of two vectors, each within its bounds.
std::array<double, 2> dot_bounds(vec3 u_min, vec3 u_max, vec3 v_min, vec3 v_max) {
  double low = 0, high = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const std::array<double, 4> products = {u_min[axis] * v_min[axis], u_min[axis] * v_max[axis],
                                            u_max[axis] * v_min[axis], u_max[axis] * v_max[axis]};
    low += std::ranges::min(products);
    high += std::ranges::max(products);
  }
  return {low, high};
}

// Whether a triangle of the region, all of one component, may be seen from behind from the point, as the inside test
// asks: the height of its plane above the point, n . (x - point) for a point x of it, must allow the sign that the
// component's orientation asks for. That height is bounded twice: over the normals and the region's box, widened by
// the tolerance (which holds for the triangle's point in the box, and for its first corner within the spread), and as
// the heights of its points above the box's centre less the point's.
int may_lie_across(vec3 point, const vx_octree_region& region, double sign, double tolerance) {
  const vec3 widening = vec3::filled(tolerance);
  const auto [box_low, box_high] = dot_bounds(region.normal_min, region.normal_max, region.box.min - widening - point,
                                              region.box.max + widening - point);
  const vec3 offset = point - region.box.centre();
  const auto [point_low, point_high] = dot_bounds(region.normal_min, region.normal_max, offset, offset);
  const double low = std::max(box_low - region.spread, region.height_min - point_high);
  const double high = std::min(box_high + region.spread, region.height_max - point_low);
  return sign < 0 ? high >= -tolerance : low <= tolerance;
}

// Whether some triangle of the region may pass vx_prox_filter_triangle, by its normals and its component alone.
int vx_prox_filter_region(void* data, const vx_octree_region& region) {
  const filter_data& f = *static_cast<const filter_data*>(data);
  const prox_surface& s = *f.surface;
  const prox_vertex& p = s.vertices[f.vertex];
  const auto [low, high] = dot_bounds(p.normal, p.normal, region.normal_min, region.normal_max);
  const bool may_face = low <= f.facing + kCosineMargin;  // as a triangle of the vertex's own component must
  if (region.group == p.component) {
    if (!may_face) return 0;
  } else if (s.manifold && !may_face && high < -f.facing - kCosineMargin) {
    // A triangle of another component must be far enough from square to the vertex's normal.
    return 0;
  }
  if (f.inside == 0 || region.group == vx_octree_mixed_group) return 1;
  return may_lie_across(p.xyz, region, s.signs[region.group], s.tolerance);
}

void search_range(search_block& search, int first, int last, int thread) {
  filter_data& filter = search.filters[thread];
  filter.surface = search.surface;
  filter.facing = kFacingThreshold;
  filter.inside = search.inside;
  for (int position = first; position <= last; ++position) {
    prox_vertex& v = search.surface->vertices[position];
    if (v.boundary) continue;
    if (!keep_searching(search, thread)) return;
    filter.vertex = position;
    vx_octree_nearest(search.tree, vx_octree_triangle, v.xyz, v.distance, v.distance, vx_prox_filter_triangle, &filter,
                      thread, vx_prox_filter_region);
  }
}

// A body of the loop kit must not throw: a query whose queue of nodes cannot grow fails the search instead.
void vx_prox_search_range(int first, int last, int thread, void* argument) {
  search_block& search = *static_cast<search_block*>(argument);
  const vx_status status = vx_guard([&] { search_range(search, first, last, thread); });
  vx_status none = VX_OK;
  if (status != VX_OK) search.failure.compare_exchange_strong(none, status);
}

// A boundary vertex has no normal of its own that faces anything: it searches along the normal of each of its
// boundary triangles in turn, keeping the smallest distance. A distance of 0 stays: as a bound it would lift the limit.
void search_boundary(search_block& search) {
  prox_surface& s = *search.surface;
  filter_data& filter = search.filters[0];
  for (int t = 1; t <= s.triangle_count(); ++t) {
    const prox_triangle& tri = s.triangles[t];
    if (tri.boundary_bits == 0) continue;
    for (const int i : tri.v) {
      prox_vertex& v = s.vertices[i];
      if (!v.boundary || v.distance == 0) continue;
      if (!keep_searching(search, 0)) return;
      filter.vertex = i;
      const vec3 own = std::exchange(v.normal, tri.normal);
      vx_octree_nearest(search.tree, vx_octree_triangle, v.xyz, v.distance, v.distance, vx_prox_filter_triangle,
                        &filter, 0, vx_prox_filter_region);
      v.normal = own;
    }
  }
}

vx_status vx_prox_parallel_search(prox_surface& s, search_block& search) {
  const vec3 extent = s.box.extent();
  const double radius = std::max({extent.x, extent.y, extent.z});
  for (prox_vertex& v : s.vertices) {
    const double own = search.radii.empty() ? 0 : search.radii[v.input];
    v.distance = own > 0 ? std::min(radius, own) : radius;
  }
  search.filters.assign(search.kit->thread_count(), {0, &s, kFacingThreshold, static_cast<double>(search.inside)});
  search.polled_work.assign(search.kit->thread_count(), 0);
  VX_TRY(search.kit->launch(search.vertex_type, vx_prox_search_range, &search));
  VX_TRY(search.failure.load());
  search_boundary(search);
  return search.session && search.session->interrupted ? VX_ERROR : VX_OK;
}

vx_status compute_thickness(vx_prox_session* session, const vornix_mesh* mesh, std::span<double> sizes, int inside,
                            std::span<const double> radii, int threads) {
  prox_surface s;
  stage_poll poll(session);
  VX_TRY(vx_prox_read_surface_mesh(mesh, s, poll));
  if (s.vertex_count() == 0 || vx_count(sizes) <= s.vertex_count()) return VX_ERROR;
  if (!radii.empty() && vx_count(radii) <= s.vertex_count()) return VX_ERROR;
  vx_loop_kit kit(std::clamp(threads, 1, kMaxSearchThreads));
  search_block search{inside, radii, nullptr, &kit, 0, &s, {}, session, {}};
  search.vertex_type = kit.declare_type(s.vertex_count());
  if (search.vertex_type == 0) return VX_NO_MEMORY;  // the only failure of a type of at least one item
  VX_TRY(vx_prox_hilbert_order(s, poll));
  VX_TRY(vx_prox_prepare_surface(s, search, session, poll));

  const int m = s.triangle_count();
  build_poll build{session};
  octree_owner tree{vx_octree_new(
      s.vertex_count(), s.vertices[1].xyz.data(), s.vertex_count() > 1 ? s.vertices[2].xyz.data() : nullptr, m,
      m > 0 ? s.triangles[1].v.data() : nullptr, m > 1 ? s.triangles[2].v.data() : nullptr, 1, kit.thread_count(),
      build.hook(), {m > 0 ? &s.triangles[1].component : nullptr, m > 1 ? &s.triangles[2].component : nullptr})};
  // Its arguments checked, a tree is missing only after a stop or for want of memory.
  if (!tree.tree) return session && session->interrupted ? VX_ERROR : VX_NO_MEMORY;
  search.tree = tree.tree;
  const vx_status searched = vx_prox_parallel_search(s, search);
  if (session) {
    session->data.search_work = 0;
    for (int t = 0; t < kit.thread_count(); ++t) session->data.search_work += vx_octree_work(search.tree, t);
  }
  VX_TRY(searched);

  for (int v = 1; v <= s.vertex_count(); ++v) {
    const prox_vertex& vertex = s.vertices[s.renumbering[v]];
    if (!vertex.non_manifold) sizes[v] = vertex.distance;
  }
  return VX_OK;
}

// Each vertex looks past its useful size, or else the largest, by a margin that keeps the answer above it whatever
// the rounding; without either it looks as far as the box. By input vertex, from 1.
vx_vector<double> search_radii(const vx_prox_data& data) {
  constexpr double kRadiusMargin = 1.01;
  vx_vector<double> radii(data.vertex_count + size_t{1}, kRadiusMargin * data.largest_useful_size * data.scale);
  if (vx_count(data.useful_sizes) <= data.vertex_count) return radii;
  for (int v = 1; v <= data.vertex_count; ++v) {
    const double own = kRadiusMargin * data.useful_sizes[v] * data.scale;
    if (own > 0) radii[v] = radii[v] > 0 ? std::min(radii[v], own) : own;
  }
  return radii;
}

}  // namespace

double vx_prox_layer_divisor(int layers, double gradation) {
  const double g = std::abs(gradation);
  if (layers == 0) return 1 / g;
  double scale = 0, term = 2;
  int k = 1;
  for (; k < layers; k += 2) {
    scale += term;
    term *= g;
  }
  if (k == layers) scale += 0.5 * term;
  return scale;
}

bool vx_prox_point_near_triangle(vec3 a, vec3 b, vec3 c, vec3 point, double r) {
  const vec3 n = normalized(cross(b - a, c - a));
  const double height = dot(point - a, n);
  if (std::abs(height) > r) return false;
  const vec3 q = point - height * n;
  const std::array<vec3, 3> corners = {a, b, c};
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    if (dot(cross(corners[k] - q, corners[(k + 1) % 3] - q), n) <= 0) inside = false;
  }
  if (inside) return true;
  for (int k = 0; k < 3; ++k) {
    const vec3 e0 = corners[k], e1 = corners[(k + 1) % 3], d = e1 - e0;
    const double length2 = norm2(d);
    const vec3 foot = length2 > 0 ? e0 + (dot(q - e0, d) / length2) * d : e0;
    if (distance2(foot, q) > r * r) continue;
    if (dot(foot - e1, foot - e0) < 0) return true;
    if (distance2(e0, foot) < r * r || distance2(e1, foot) < r * r) return true;
  }
  return false;
}

int vx_prox_compute_thickness(vx_prox_session* session, const vornix_mesh* mesh, std::span<double> sizes, int inside,
                              std::span<const double> radii, int threads) {
  const auto compute = [&] { return compute_thickness(session, mesh, sizes, inside, radii, threads); };
  // Memory that ran out is the run's to report; any other failure leaves the caller's sizes as they were.
  const vx_status status = vx_guard(compute);
  return status == VX_OK || status == VX_NO_MEMORY ? status : VX_ERROR;
}

int vx_prox_compute_octree(vx_prox_session& session) {
  vx_prox_data& data = session.data;
  session.interrupted = false;
  data.scale = vx_prox_layer_divisor(data.nb_layers, data.gradation);
  int32_t count = 0;
  const vx_status counted = vornix_mesh_get_vertex_count(data.input_mesh, &count);
  if (counted != VX_OK) {
    vx_prox_say(session, kVertexCountCode, "%s: unable to get surface vertex count\n", vx_prox_source);
    return VX_ERROR;
  }
  data.vertex_count = count;
  if (vx_guard([&] { data.vertex_sizes.assign(count + size_t{1}, vx_prox_no_size); }) != VX_OK) {
    vx_prox_say(session, kReallocationCode, "%s: unable to reallocate vertex_size (surf)\n", vx_prox_source);
    return VX_NO_MEMORY;
  }
  if (data.debug > kDetailLevel) {
    vx_prox_say(session, kTraceCode,
                "%s:%d: [debug6] %s: vertex_size allocated and initialized (nsvol=%lld, stat=%lld)\n", __FILE__,
                __LINE__, vx_prox_source, int64_t{data.volume_vertex_count}, int64_t{counted});
  }
  box3 box;
  for (int v = 1; v <= count; ++v) {
    vec3 xyz;
    if (vornix_mesh_get_vertex_coordinates(data.input_mesh, v, xyz.data()) != VX_OK) {
      vx_prox_say(session, kCoordinatesCode, "%s: unable to get surface vertex coords\n", vx_prox_source);
      return VX_ERROR;
    }
    box.add(xyz);
  }
  const vec3 extent = box.empty() ? vec3{} : box.extent();
  data.size_without_result = std::min({norm(extent), extent.x, extent.y, extent.z});
  // A failed search would answer the smallest side of the box everywhere: the caller must rather keep its sizes.
  vx_vector<double> radii;
  if (vx_guard([&] { radii = search_radii(data); }) != VX_OK) return VX_NO_MEMORY;
  return vx_prox_compute_thickness(&session, data.input_mesh, data.vertex_sizes, data.inside, radii, data.threads);
}
