#include "proximity/octree.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "util/memory.h"
#include "util/status.h"

namespace {

constexpr int kMaxThreads = 256;
constexpr int kMaxGridLevel = 8;  // cells keep their position in bytes
constexpr int kItemsPerCell = 300;
constexpr int kDeepestSplit = 9;  // leaves at the next level stay leaves
constexpr int kFirstMaxCount = 20;
constexpr int kMaxByte = 255;
constexpr int kGroupsPerBlock = 100000;
constexpr int kLinksPerBlock = 100000;
constexpr double kCubeMargin = 1.02;
constexpr double kRelativeEpsilon = 1.1920928955078125e-7;  // 2^-23
constexpr int kNone = -1;

struct octree_link {
  int kind;
  int item;
  int next;
};

// The counters are ints: the byte counters of a crowded deepest leaf would wrap.
struct octree_node {
  int first = kNone;  // a leaf's first link, or an internal node's first child
  int vertex_links = 0;
  int triangle_links = 0;
  int level = 0;
  bool internal = false;
  int quality = 1;  // average over its triangles
  int max_count = kFirstMaxCount;

  int& links_of(int kind) { return kind == vx_octree_vertex ? vertex_links : triangle_links; }
  int links_of(int kind) const { return kind == vx_octree_vertex ? vertex_links : triangle_links; }
};

struct octree_cell {
  int node = 0;
  int id = 0;
  std::array<uint8_t, 3> position{};
};

struct item_table {
  int count = 0;
  const char* first = nullptr;
  ptrdiff_t stride = 0;

  const void* at(int position) const { return first + static_cast<ptrdiff_t>(position) * stride; }
};

// A node that a query has still to look into, with the box that it is searched with and that box's squared distance
// from the point. A grid cell, whose neighbours are reached from it, carries its id; other nodes carry kNone.
struct pending_node {
  double distance2;
  int node;
  int cell;
  box3 box;
};

// The nearest pending node on top of the heap.
bool farther(const pending_node& a, const pending_node& b) { return a.distance2 > b.distance2; }

// What one querying thread writes. Tags equal to the query counter mark what this query has seen.
struct thread_buffers {
  vx_vector<uint32_t> item_tags;
  vx_vector<uint32_t> cell_tags;
  vx_vector<pending_node> pending;  // a heap
  uint32_t query = 0;
  int last_triangle = 0;
  int64_t work = 0;  // nodes and links that its queries have visited
};

struct triangle_item {
  std::array<vec3, 3> corners;
  vec3 normal;  // unit, or zero
  int quality = 0;
};

// The group of a node without triangles.
constexpr int kNoTriangle = -2;

// The normals' bounds in single precision, rounded outwards so that they still hold every normal.
float rounded_down(double x) {
  const float f = static_cast<float>(x);
  return f > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float rounded_up(double x) {
  const float f = static_cast<float>(x);
  return f < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// What the triangles under a node have in common: bounds of their normals, of the heights of their planes above the
// centre of the node's box, and their group.
struct node_region {
  std::array<float, 3> low{}, high{};
  double lowest = 0, highest = 0;
  double spread = 0;  // how far apart, along its normal, the corners of one triangle lie at most
  box3 corners;       // of its triangles, which reach out of the node's box
  int group = kNoTriangle;

  bool empty() const { return group == kNoTriangle; }

  // A triangle with that normal, whose corners lie `heights` above the centre along it. They differ by rounding, and
  // by more where the triangle has almost no area and its normal no precise direction: the bounds take all three, so
  // that they hold for each point of the triangle whatever its normal.
  void add(vec3 normal, const std::array<double, 3>& heights, int triangle_group) {
    const auto [lowest_corner, highest_corner] = std::ranges::minmax(heights);
    add({rounded_down(normal.x), rounded_down(normal.y), rounded_down(normal.z)},
        {rounded_up(normal.x), rounded_up(normal.y), rounded_up(normal.z)}, lowest_corner, highest_corner,
        highest_corner - lowest_corner, triangle_group);
  }

  // A child's region, whose centre lies `shift` away from this one's: its planes' heights change by n . shift.
  void add(const node_region& child, vec3 shift) {
    if (child.empty()) return;
    double low_change = 0, high_change = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double a = child.low[axis] * shift[axis], b = child.high[axis] * shift[axis];
      low_change += std::min(a, b);
      high_change += std::max(a, b);
    }
    add(child.low, child.high, child.lowest + low_change, child.highest + high_change, child.spread, child.group);
    corners.add(child.corners);
  }

  vx_octree_region bounds(const box3& box) const {
    return {box, {low[0], low[1], low[2]}, {high[0], high[1], high[2]}, lowest, highest, spread, group};
  }

 private:
  void add(const std::array<float, 3>& low_normal, const std::array<float, 3>& high_normal, double lowest_height,
           double highest_height, double triangle_spread, int triangle_group) {
    const bool first = empty();
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = first ? low_normal[axis] : std::min(low[axis], low_normal[axis]);
      high[axis] = first ? high_normal[axis] : std::max(high[axis], high_normal[axis]);
    }
    lowest = first ? lowest_height : std::min(lowest, lowest_height);
    highest = first ? highest_height : std::max(highest, highest_height);
    spread = first ? triangle_spread : std::max(spread, triangle_spread);
    group = first || group == triangle_group ? triangle_group : vx_octree_mixed_group;
  }
};

// A few of a leaf's triangles, of one group, whose normals lean most towards the same side of the same axis and which
// lie near each other, and what they share: within a leaf that holds an edge or the crossing of two parts each side
// is pruned on its own, and within a leaf that a query reaches only at its far end, most of its triangles are left
// out by their boxes a few at a time.
struct triangle_run {
  int begin = 0, end = 0;  // in the run items
  box3 box;                // of their corners
  node_region region;
};

constexpr int kRunLength = 8;  // triangles at most

// The triangles under a node of one group whose normals lean the same way, as those of a run, and what they share.
// Where parts cross or walls meet, the bounds of all of a node's triangles let a query in though none of them faces
// the point across the material; those of each class leave most such nodes out. A node keeps its classes while it has
// at least two and no more than kMostClasses.
struct triangle_class {
  int group = 0;
  int leaning = 0;
  node_region region;
};

constexpr int kMostClasses = 12;

// The position of a point in a box along a curve that keeps near points near: ten bits an axis, interleaved.
uint32_t morton_key(vec3 p, const box3& box) {
  uint32_t key = 0;
  std::array<uint32_t, 3> cell{};
  for (int axis = 0; axis < 3; ++axis) {
    const double side = box.max[axis] - box.min[axis];
    const double t = side > 0 ? (p[axis] - box.min[axis]) / side : 0;
    cell[axis] = static_cast<uint32_t>(std::clamp(t, 0.0, 1.0) * 1023);
  }
  for (int bit = 9; bit >= 0; --bit) {
    for (int axis = 0; axis < 3; ++axis) key = (key << 1) | ((cell[axis] >> bit) & 1u);
  }
  return key;
}

// Which way a normal leans most: twice its largest axis, plus 1 when it points down that axis; 6 without normal.
int leaning(vec3 n) {
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::abs(n[k]) > std::abs(n[axis])) axis = k;
  }
  if (n[axis] == 0) return 6;
  return 2 * axis + (n[axis] < 0 ? 1 : 0);
}

double box_distance2(vec3 p, const box3& box) { return distance2(p, box.clamp(p)); }

box3 child_box(const box3& box, int child) {
  const vec3 middle = box.centre();
  box3 result = box;
  for (int axis = 0; axis < 3; ++axis) {
    if (child & (1 << axis)) {
      result.min[axis] = middle[axis];
    } else {
      result.max[axis] = middle[axis];
    }
  }
  return result;
}

// Squared distance between two segments, by the closest parameters on each, clamped.
double segment_distance2(vec3 p0, vec3 p1, vec3 q0, vec3 q1) {
  const vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = norm2(d1), e = norm2(d2), f = dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) return norm2(r);
  if (a <= 0) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = dot(d1, d2), denominator = a * e - b * b;
      s = denominator > 0 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0, s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1, s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return distance2(p0 + s * d1, q0 + t * d2);
}

bool point_near_segment(vec3 p, vec3 a, vec3 b, double e) { return segment_distance2(p, p, a, b) <= e * e; }

// Whether a segment meets a plane polygon: a box face or a triangle, which give their signed distance, their
// containment of a point of their plane and the nearness of a segment to their border.
template <class Polygon>
bool segment_meets(const Polygon& polygon, vec3 p0, vec3 p1, double e) {
  const double d0 = polygon.signed_distance(p0), d1 = polygon.signed_distance(p1);
  const bool on0 = std::abs(d0) <= e, on1 = std::abs(d1) <= e;
  if (on0 && on1) return polygon.near_border(p0, p1);
  if (on0) return polygon.contains(p0);
  if (on1) return polygon.contains(p1);
  if ((d0 > 0) == (d1 > 0)) return false;
  const double w0 = std::abs(d1), w1 = std::abs(d0);
  return polygon.contains((w0 * p0 + w1 * p1) / (w0 + w1));
}

struct box_face {
  box_face(const box3& box, int axis, int side, double e) : box(box), axis(axis), e(e) {
    value = side ? box.max[axis] : box.min[axis];
  }
  double signed_distance(vec3 p) const { return p[axis] - value; }
  bool contains(vec3 p) const {
    for (int other = 0; other < 3; ++other) {
      if (other != axis && (p[other] < box.min[other] - e || p[other] > box.max[other] + e)) return false;
    }
    return true;
  }
  std::array<vec3, 4> corners() const {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    std::array<vec3, 4> result;
    for (int k = 0; k < 4; ++k) {
      vec3& c = result[k];
      c[axis] = value;
      c[u] = (k == 1 || k == 2) ? box.max[u] : box.min[u];
      c[v] = k >= 2 ? box.max[v] : box.min[v];
    }
    return result;
  }
  bool near_border(vec3 p0, vec3 p1) const {
    const std::array<vec3, 4> c = corners();
    for (int k = 0; k < 4; ++k) {
      if (segment_distance2(p0, p1, c[k], c[(k + 1) % 4]) <= e * e) return true;
    }
    return false;
  }

  const box3& box;
  int axis;
  double value;
  double e;
};

struct triangle_face {
  triangle_face(const triangle_item& t, double e) : t(t), e(e) {}
  double signed_distance(vec3 p) const { return dot(t.normal, p - t.corners[0]); }
  bool strictly_inside(vec3 p) const {
    for (int k = 0; k < 3; ++k) {
      const vec3 a = t.corners[k], b = t.corners[(k + 1) % 3];
      if (dot(cross(b - a, p - a), t.normal) <= 0) return false;
    }
    return true;
  }
  bool contains(vec3 p) const {
    if (std::abs(signed_distance(p)) > e) return false;
    if (strictly_inside(p)) return true;
    for (int k = 0; k < 3; ++k) {
      if (point_near_segment(p, t.corners[k], t.corners[(k + 1) % 3], e)) return true;
    }
    return false;
  }
  bool near_border(vec3 p0, vec3 p1) const {
    for (int k = 0; k < 3; ++k) {
      if (segment_distance2(p0, p1, t.corners[k], t.corners[(k + 1) % 3]) <= e * e) return true;
    }
    return false;
  }

  const triangle_item& t;
  double e;
};

vec3 box_corner(const box3& box, int k) {
  return {k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z};
}

bool all_beyond_one_side(const triangle_item& t, const box3& box) {
  for (int axis = 0; axis < 3; ++axis) {
    const auto below = [&](vec3 p) { return p[axis] < box.min[axis]; };
    const auto above = [&](vec3 p) { return p[axis] > box.max[axis]; };
    if (std::ranges::all_of(t.corners, below) || std::ranges::all_of(t.corners, above)) return true;
  }
  return false;
}

bool plane_crosses_box(const triangle_item& t, const box3& box, double e) {
  bool above = false, below = false;
  for (int k = 0; k < 8; ++k) {
    const double d = dot(t.normal, box_corner(box, k) - t.corners[0]);
    above = above || d >= -e;
    below = below || d <= e;
  }
  return above && below;
}

bool triangle_meets_box(const triangle_item& t, const box3& box, double e) {
  if (all_beyond_one_side(t, box)) return false;
  if (std::ranges::any_of(t.corners, [&](vec3 p) { return box.contains(p); })) return true;
  if (!plane_crosses_box(t, box, e)) return false;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const box_face face(box, axis, side, e);
      for (int k = 0; k < 3; ++k) {
        if (segment_meets(face, t.corners[k], t.corners[(k + 1) % 3], e)) return true;
      }
    }
  }
  const triangle_face triangle(t, e);
  for (int k = 0; k < 8; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      if (k & (1 << axis)) continue;
      if (segment_meets(triangle, box_corner(box, k), box_corner(box, k | (1 << axis)), e)) return true;
    }
  }
  return false;
}

// sqrt(l^2 / A) for the longest side l and the area A; kMaxByte for a flat triangle.
int triangle_quality(const std::array<vec3, 3>& c) {
  const double area = 0.5 * norm(cross(c[1] - c[0], c[2] - c[0]));
  const double longest2 = std::max({distance2(c[0], c[1]), distance2(c[1], c[2]), distance2(c[2], c[0])});
  if (area <= 0 || longest2 > kMaxByte * kMaxByte * area) return kMaxByte;
  return static_cast<int>(std::sqrt(longest2 / area));
}

}  // namespace

struct vx_octree {
  int base = 1;
  item_table vertices, triangles;
  int thread_count = 1;
  box3 cube;
  double epsilon = 0;
  int grid_level = 0;
  int grid_side = 1;
  double cell_size = 0;
  vx_vector<octree_cell> cells;
  vx_vector<octree_node> nodes;    // the root, then groups of eight children; held by index, since the pool grows
  vx_vector<node_region> regions;  // one a node, for its triangles
  // The triangles of each leaf, by runs: the first run and the number of runs of each node, none for internal nodes.
  vx_vector<std::array<int, 2>> leaf_runs;
  vx_vector<triangle_run> runs;
  vx_vector<int> run_items;
  // The classes of each node's triangles: the first and the number, none where the node has one or too many.
  vx_vector<std::array<int, 2>> node_classes;
  vx_vector<triangle_class> classes;
  item_table groups;  // one a triangle, or none
  vx_vector<octree_link> links;
  int free_link = kNone;
  int deepest_level = 0;
  double smallest_half_side = vx_infinity;
  vx_vector<thread_buffers> threads;
  int64_t build_work = 0;  // tests of an item against a box, and summarised triangles at their weight
  vx_octree_poll poll;

  // True once the host's poll abandons the build.
  bool asked_to_stop() const { return poll.stop && poll.stop(poll.data, build_work) != 0; }

  vec3 vertex(int index) const { return vec3::load(static_cast<const double*>(vertices.at(index - base))); }
  std::array<vec3, 3> corners(int index) const {
    const int* v = static_cast<const int*>(triangles.at(index - base));
    return {vertex(v[0]), vertex(v[1]), vertex(v[2])};
  }
  triangle_item triangle(int index) const {
    triangle_item t;
    t.corners = corners(index);
    t.normal = normalized(cross(t.corners[1] - t.corners[0], t.corners[2] - t.corners[0]));
    t.quality = triangle_quality(t.corners);
    return t;
  }

  // Insertion.
  bool holds(int kind, int item, const triangle_item& t, const box3& box) {
    ++build_work;
    return kind == vx_octree_vertex ? box.contains(vertex(item)) : triangle_meets_box(t, box, epsilon);
  }
  int take_link();
  void link(int node, int kind, int item, int quality);
  void split(int node, const box3& box);
  void insert(int node, const box3& box, int kind, int item, const triangle_item& t);
  void index_grid();
  // False once the poll abandons the build.
  bool summarise_regions();
  // The node's classes go to `own`, which stays empty once they are more than kMostClasses. False once the poll
  // abandons the build.
  bool summarise(int node, const box3& box, const vx_vector<vec3>& normals, vx_vector<triangle_class>& own,
                 bool& too_many);
  void keep_classes(int node, const vx_vector<triangle_class>& own, bool too_many);
  int group(int triangle) const { return groups.first ? *static_cast<const int*>(groups.at(triangle - base)) : 0; }

  // Queries.
  double distance2_to(int kind, int item, vec3 p) const {
    if (kind == vx_octree_vertex) return distance2(p, vertex(item));
    const auto [a, b, c] = corners(item);
    return vx_octree_triangle_distance2(p, a, b, c);
  }
  // The box of the node that a cell points at, which may be coarser than the cell where the tree is shallow: the
  // bounds of its region hold for that box.
  box3 node_box(const octree_cell& cell) const {
    const int shift = grid_level - nodes[cell.node].level;
    const double side = cell_size * (1 << shift);
    vec3 lower_corner;
    for (int axis = 0; axis < 3; ++axis) {
      lower_corner[axis] = cube.min[axis] + ((cell.position[axis] >> shift) << shift) * cell_size;
    }
    return {lower_corner, lower_corner + vec3::filled(side)};
  }
  box3 cell_box(const octree_cell& cell) const {
    const vec3 lower_corner{cube.min.x + cell.position[0] * cell_size, cube.min.y + cell.position[1] * cell_size,
                            cube.min.z + cell.position[2] * cell_size};
    return {lower_corner, lower_corner + vec3::filled(cell_size)};
  }
  int cell_coordinate(double x, int axis) const;
};

namespace {

// One query: the best item so far and the thread's buffers.
struct query_state {
  vx_octree& tree;
  thread_buffers& buffers;
  int kind;
  vec3 point;
  vx_octree_filter filter;
  void* filter_data;
  vx_octree_region_filter region_filter;
  double best2;
  int best = 0;

  // A triangle lies in every leaf that it crosses, but one look at it decides: the filter's answer does not change
  // within a query.
  void visit_triangles(int node, const box3& box) {
    const auto [first, count] = tree.leaf_runs[node];
    for (int r = first; r < first + count; ++r) {
      ++buffers.work;
      const triangle_run& run = tree.runs[r];
      if (beyond_best(run.box)) continue;
      if (plane_distance2(run.region, box) >= best2) continue;
      if (region_filter && region_filter(filter_data, run.region.bounds(box)) == 0) continue;
      for (int i = run.begin; i < run.end; ++i) {
        ++buffers.work;
        const int item = tree.run_items[i];
        uint32_t& tag = buffers.item_tags[item];
        if (tag == buffers.query) continue;
        tag = buffers.query;
        if (surely_farther(item)) continue;
        if (filter && !filter(filter_data, item)) continue;
        const double d2 = tree.distance2_to(kind, item, point);
        if (d2 >= 0 && d2 < best2) best2 = d2, best = item;
      }
    }
  }

  // Whether the triangle's box lies so far beyond the best that its rounded distance cannot come below the best: the
  // triangles of a wall parallel to the point's face all lie about as far as the best, but the box of all but the
  // few under the point lies well beyond it.
  bool surely_farther(int triangle) const {
    box3 box;
    for (const vec3& corner : tree.corners(triangle)) box.add(corner);
    return beyond_best(box);
  }
  // A squared distance below that at which a triangle within the box can be measured, whatever the rounding: one no
  // smaller than the best leaves the box out, as beyond_best does.
  double surely_below(const box3& box) const {
    constexpr double kRelativeMargin = 2e-9;
    if (box.empty()) return 0;
    return std::max(0.0, (box_distance2(point, box) - tree.epsilon * tree.epsilon) * (1 - kRelativeMargin));
  }
  // Whether a box lies so far that no triangle within it can be measured nearer than the best.
  bool beyond_best(const box3& box) const {
    constexpr double kRelativeMargin = 1e-9;
    return box_distance2(point, box) > best2 * (1 + kRelativeMargin) + tree.epsilon * tree.epsilon;
  }

  void visit_leaf(const octree_node& leaf) {
    for (int l = leaf.first; l != kNone; l = tree.links[l].next) {
      ++buffers.work;
      const octree_link& link = tree.links[l];
      if (link.kind != kind) continue;
      if (filter && !filter(filter_data, link.item)) continue;
      const double d2 = tree.distance2_to(kind, link.item, point);
      if (d2 >= 0 && d2 < best2) best2 = d2, best = link.item;
    }
  }

  // No triangle of the node lies nearer than the planes of its triangles do.
  double plane_distance2(const node_region& region, const box3& box) const {
    if (region.empty()) return 0;
    const vec3 offset = point - box.centre();
    double low = 0, high = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double a = region.low[axis] * offset[axis], b = region.high[axis] * offset[axis];
      low += std::min(a, b);
      high += std::max(a, b);
    }
    // Triangles in one plane lie at the same distance, but their rounded distances differ in the last bits: with the
    // margin, the first such triangle found leaves the others in and the nearest of them still wins.
    const double margin = tree.epsilon;
    const double above = region.lowest - high - margin, below = region.highest - low + margin;
    if (above > 0) return above * above;
    if (below < 0) return below * below;
    return 0;
  }

  // Whether the node can hold an item that the filter accepts. A node with classes is weighed by them instead.
  bool may_hold(int node, const box3& box) const {
    if (kind != vx_octree_triangle) return true;
    const node_region& region = tree.regions[node];
    if (region.empty()) return false;
    return !region_filter || region_filter(filter_data, region.bounds(box)) != 0;
  }

  // A squared distance below that of any triangle of the node's classes that the filter may accept, as measured,
  // and no less than `d2`: best2 when there is none nearer than the best.
  double class_bound(int node, const box3& box, double d2) const {
    const auto [first, count] = tree.node_classes[node];
    double least = best2;
    for (int c = first; c < first + count; ++c) {
      const node_region& region = tree.classes[c].region;
      const double bound = std::max({d2, plane_distance2(region, box), surely_below(region.corners)});
      if (bound >= least) continue;
      if (region_filter && region_filter(filter_data, region.bounds(box)) == 0) continue;
      least = bound;
    }
    return least;
  }

  void push(int node, int cell, const box3& box, double d2) {
    buffers.pending.push_back({d2, node, cell, box});
    std::ranges::push_heap(buffers.pending, farther);
  }

  // The grid cells beside a cell, each once a query, while they can still hold something closer.
  void reach_neighbours(const octree_cell& cell) {
    const int side = tree.grid_side;
    for (int axis = 0; axis < 3; ++axis) {
      for (const int step : {-1, 1}) {
        std::array<int, 3> p = {cell.position[0], cell.position[1], cell.position[2]};
        p[axis] += step;
        if (p[axis] < 0 || p[axis] >= side) continue;
        const int id = (p[0] * side + p[1]) * side + p[2];
        if (buffers.cell_tags[id] == buffers.query) continue;
        const double d2 = box_distance2(point, tree.cell_box(tree.cells[id]));
        if (d2 >= best2) continue;
        buffers.cell_tags[id] = buffers.query;
        push(tree.cells[id].node, id, tree.node_box(tree.cells[id]), d2);
      }
    }
  }

  // Nodes are looked into nearest first, so that the best shrinks before the far ones come up, and the walk ends at
  // the first that lies no nearer than the best: none of the others can hold anything closer. A search for vertices
  // starts in the point's cell; one for triangles at the root, whose bounds leave out whole branches that hold no
  // triangle, or none that the filter could accept, where the cells within reach would each be passed through.
  void search(int start_cell) {
    buffers.pending.clear();
    if (kind == vx_octree_triangle) {
      push(0, kNone, tree.cube, box_distance2(point, tree.cube));
    } else {
      buffers.cell_tags[start_cell] = buffers.query;
      const octree_cell& start = tree.cells[start_cell];
      push(start.node, start_cell, tree.node_box(start), box_distance2(point, tree.cell_box(start)));
    }
    bool first = true;
    while (!buffers.pending.empty()) {
      std::ranges::pop_heap(buffers.pending, farther);
      const pending_node next = buffers.pending.back();
      buffers.pending.pop_back();
      // The first node is searched whatever its distance, as a point outside the cube lies beyond it.
      if (!first && next.distance2 >= best2) break;
      first = false;
      // A cell is passed through even when it holds nothing, for the cells beyond it.
      if (next.cell != kNone) {
        reach_neighbours(tree.cells[next.cell]);
        if (!may_hold(next.node, next.box)) continue;
      }
      ++buffers.work;
      const octree_node& n = tree.nodes[next.node];
      if (!n.internal) {
        if (kind == vx_octree_triangle) {
          visit_triangles(next.node, next.box);
        } else {
          visit_leaf(n);
        }
        continue;
      }
      for (int child = 0; child < 8; ++child) {
        const box3 sub = child_box(next.box, child);
        double d2 = box_distance2(point, sub);
        const int node = n.first + child;
        if (kind == vx_octree_triangle && d2 < best2) {
          d2 = std::max({d2, plane_distance2(tree.regions[node], sub), surely_below(tree.regions[node].corners)});
          if (d2 < best2 && tree.node_classes[node][1] != 0) {
            d2 = class_bound(node, sub, d2);
            if (d2 < best2) push(node, kNone, sub, d2);
            continue;
          }
        }
        if (d2 < best2 && may_hold(node, sub)) push(node, kNone, sub, d2);
      }
    }
  }
};

void start_query(thread_buffers& buffers) {
  if (++buffers.query == 0) {
    std::ranges::fill(buffers.item_tags, 0u);
    std::ranges::fill(buffers.cell_tags, 0u);
    buffers.query = 1;
  }
}

int grid_level_for(int64_t items) {
  if (items < kItemsPerCell) return 0;
  const int64_t ratio = items / kItemsPerCell;
  const int level = static_cast<int>(std::floor(std::log(static_cast<double>(ratio)) / (3 * std::log(2.0))));
  return std::clamp(level, 0, kMaxGridLevel);
}

}  // namespace

int vx_octree::take_link() {
  if (free_link == kNone) {
    if (links.size() == links.capacity()) links.reserve(links.size() + kLinksPerBlock);
    links.push_back({0, 0, kNone});
    return vx_count(links) - 1;
  }
  return std::exchange(free_link, links[free_link].next);
}

// An item reaches a leaf once, from its one parent, so the leaf never holds it twice.
void vx_octree::link(int node, int kind, int item, int quality) {
  const int l = take_link();
  octree_node& leaf = nodes[node];
  links[l] = {kind, item, leaf.first};
  leaf.first = l;
  int& count = leaf.links_of(kind);
  if (kind == vx_octree_triangle) {
    leaf.quality = std::min(kMaxByte, (leaf.quality * count + quality) / (count + 1));
    leaf.max_count = std::min(kMaxByte, kFirstMaxCount * quality);
  }
  ++count;
}

void vx_octree::split(int node, const box3& box) {
  if (nodes.size() + 8 > nodes.capacity()) nodes.reserve(nodes.size() + size_t{8} * kGroupsPerBlock);
  const int first_child = vx_count(nodes);
  const int level = nodes[node].level + 1;
  for (int child = 0; child < 8; ++child) {
    octree_node& n = nodes.emplace_back();
    n.level = level;
  }
  deepest_level = std::max(deepest_level, level);
  smallest_half_side = std::min(smallest_half_side, 0.5 * box.extent().x);

  const int quality = nodes[node].quality;
  int l = std::exchange(nodes[node].first, first_child);
  nodes[node].internal = true;
  nodes[node].vertex_links = nodes[node].triangle_links = 0;
  while (l != kNone) {
    const octree_link moved = links[l];
    const triangle_item t = moved.kind == vx_octree_triangle ? triangle(moved.item) : triangle_item{};
    for (int child = 0; child < 8; ++child) {
      if (holds(moved.kind, moved.item, t, child_box(box, child)))
        link(first_child + child, moved.kind, moved.item, quality);
    }
    links[l].next = free_link;
    free_link = l;
    l = moved.next;
  }
}

void vx_octree::insert(int node, const box3& box, int kind, int item, const triangle_item& t) {
  if (nodes[node].internal) {
    const int first_child = nodes[node].first;
    for (int child = 0; child < 8; ++child) {
      const box3 sub = child_box(box, child);
      if (holds(kind, item, t, sub)) insert(first_child + child, sub, kind, item, t);
    }
    return;
  }
  link(node, kind, item, t.quality);
  const octree_node& leaf = nodes[node];
  const bool full = leaf.links_of(kind) >= leaf.max_count && leaf.level <= kDeepestSplit;
  if (leaf.level < grid_level || full) split(node, box);
}

void vx_octree::index_grid() {
  cells.resize(size_t{1} << (3 * grid_level));
  for (int i = 0; i < grid_side; ++i) {
    for (int j = 0; j < grid_side; ++j) {
      for (int k = 0; k < grid_side; ++k) {
        const int id = (i * grid_side + j) * grid_side + k;
        octree_cell& cell = cells[id];
        cell.id = id;
        cell.position = {static_cast<uint8_t>(i), static_cast<uint8_t>(j), static_cast<uint8_t>(k)};
        const vec3 centre = cell_box(cell).centre();
        int node = 0;
        box3 box = cube;
        while (nodes[node].internal && nodes[node].level < grid_level) {
          const vec3 middle = box.centre();
          const int child =
              (centre.x > middle.x ? 1 : 0) | (centre.y > middle.y ? 2 : 0) | (centre.z > middle.z ? 4 : 0);
          box = child_box(box, child);
          node = nodes[node].first + child;
        }
        cell.node = node;
      }
    }
  }
}

bool vx_octree::summarise_regions() {
  regions.assign(nodes.size(), node_region{});
  leaf_runs.assign(nodes.size(), {0, 0});
  node_classes.assign(nodes.size(), {0, 0});
  if (triangles.count == 0) return true;
  vx_vector<vec3> normals(triangles.count + size_t{1} + base);
  for (int t = base; t < triangles.count + base; ++t) {
    const auto [a, b, c] = corners(t);
    normals[t] = normalized(cross(b - a, c - a));
  }
  vx_vector<triangle_class> own;
  bool too_many = false;
  return summarise(0, cube, normals, own, too_many);
}

void vx_octree::keep_classes(int node, const vx_vector<triangle_class>& own, bool too_many) {
  if (too_many || own.size() < 2) return;
  node_classes[node] = {vx_count(classes), vx_count(own)};
  classes.insert(classes.end(), own.begin(), own.end());
}

// Summarising a triangle of a leaf (reading its corners twice, keying it and sorting it among the leaf's) costs about
// as much as this many tests of an item against a box.
constexpr int64_t kSummaryWorkPerTriangle = 16;

bool vx_octree::summarise(int node, const box3& box, const vx_vector<vec3>& normals, vx_vector<triangle_class>& own,
                          bool& too_many) {
  const octree_node& n = nodes[node];
  node_region& region = regions[node];
  const vec3 centre = box.centre();
  own.clear();
  too_many = false;
  if (n.internal) {
    vx_vector<triangle_class> child_classes;
    for (int child = 0; child < 8; ++child) {
      const box3 sub = child_box(box, child);
      bool child_too_many = false;
      if (!summarise(n.first + child, sub, normals, child_classes, child_too_many)) return false;
      const vec3 shift = sub.centre() - centre;
      region.add(regions[n.first + child], shift);
      too_many = too_many || child_too_many;
      for (const triangle_class& c : child_classes) {
        if (too_many) break;
        const auto same = [&](const triangle_class& o) { return o.group == c.group && o.leaning == c.leaning; };
        auto held = std::ranges::find_if(own, same);
        if (held == own.end()) {
          if (vx_count(own) == kMostClasses) {
            too_many = true;
            break;
          }
          own.push_back({c.group, c.leaning, {}});
          held = own.end() - 1;
        }
        held->region.add(c.region, shift);
      }
    }
    if (too_many) own.clear();
    keep_classes(node, own, too_many);
    return true;
  }
  // The leaf's triangles, by group and leaning, then along a curve through the leaf by their centroids, and cut into
  // short runs; the order of the links settles ties.
  vx_vector<std::array<int64_t, 4>> keyed;
  for (int l = n.first; l != kNone; l = links[l].next) {
    if (links[l].kind != vx_octree_triangle) continue;
    const int t = links[l].item;
    const auto [a, b, c] = corners(t);
    keyed.push_back({group(t), leaning(normals[t]), morton_key((a + b + c) * (1.0 / 3), box), t});
  }
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
  });
  leaf_runs[node] = {vx_count(runs), 0};
  for (size_t k = 0; k < keyed.size(); ++k) {
    if (k == 0 || keyed[k][0] != keyed[k - 1][0] || keyed[k][1] != keyed[k - 1][1] ||
        runs.back().end - runs.back().begin == kRunLength) {
      runs.push_back({vx_count(run_items), vx_count(run_items), {}, {}});
      ++leaf_runs[node][1];
    }
    const int t = static_cast<int>(keyed[k][3]);
    const int triangle_group = static_cast<int>(keyed[k][0]);
    const auto [a, b, c] = corners(t);
    runs.back().box.add(box3::around(a, b, c));
    const vec3 n = normals[t];
    const std::array<double, 3> heights = {dot(n, a - centre), dot(n, b - centre), dot(n, c - centre)};
    run_items.push_back(t);
    runs.back().end = vx_count(run_items);
    runs.back().region.add(n, heights, triangle_group);
    region.add(n, heights, triangle_group);
    region.corners.add(box3::around(a, b, c));
    const int triangle_leaning = static_cast<int>(keyed[k][1]);
    if (own.empty() || own.back().group != triangle_group || own.back().leaning != triangle_leaning) {
      if (vx_count(own) == kMostClasses) too_many = true;
      if (!too_many) own.push_back({triangle_group, triangle_leaning, {}});
    }
    if (!too_many) {
      own.back().region.add(n, heights, triangle_group);
      own.back().region.corners.add(box3::around(a, b, c));
    }
  }
  if (too_many) own.clear();
  keep_classes(node, own, too_many);
  build_work += kSummaryWorkPerTriangle * vx_count(keyed);
  return !asked_to_stop();
}

// Cell 0 when cells have no size.
int vx_octree::cell_coordinate(double x, int axis) const {
  if (!(cell_size > 0)) return 0;
  const double position = std::floor((x - cube.min[axis]) / cell_size);
  return std::clamp(vx_to_int(position), 0, grid_side - 1);
}

double vx_octree_triangle_distance2(vec3 p, vec3 a, vec3 b, vec3 c) {
  const vec3 n = normalized(cross(b - a, c - a));
  if (norm2(n) == 0) return -1;
  const vec3 q = p - dot(p - a, n) * n;
  const double wa = std::max(0.0, dot(cross(b - q, c - q), n));
  const double wb = std::max(0.0, dot(cross(c - q, a - q), n));
  const double wc = std::max(0.0, dot(cross(a - q, b - q), n));
  const double sum = wa + wb + wc;
  if (!(sum > 0)) return distance2(p, a);
  return distance2(p, (wa * a + wb * b + wc * c) / sum);
}

vx_octree* vx_octree_new(int vertex_count, const double* first_vertex, const double* second_vertex, int triangle_count,
                         const int* first_triangle, const int* second_triangle, int base, int thread_count,
                         vx_octree_poll poll, vx_octree_groups groups) {
  if (vertex_count <= 0 || !first_vertex || (vertex_count > 1 && !second_vertex) || base < 0 || base > 1) {
    return nullptr;
  }
  if (triangle_count > 0 && (!first_triangle || (triangle_count > 1 && !second_triangle))) return nullptr;
  vx_octree* result = nullptr;
  vx_guard([&] {
    vx_unique<vx_octree> tree = vx_make<vx_octree>();
    const auto table = [](int count, const void* first, const void* second) {
      const char* start = static_cast<const char*>(first);
      return item_table{count, start, second ? static_cast<const char*>(second) - start : 0};
    };
    tree->base = base;
    tree->vertices = table(vertex_count, first_vertex, second_vertex);
    tree->triangles = table(std::max(triangle_count, 0), first_triangle, second_triangle);
    tree->thread_count = std::clamp(thread_count, 1, kMaxThreads);
    if (groups.first && tree->triangles.count > 0)
      tree->groups = table(tree->triangles.count, groups.first, groups.second);

    box3 box;
    for (int v = base; v < vertex_count + base; ++v) box.add(tree->vertex(v));
    const vec3 extent = box.extent();
    const double side = std::max({extent.x, extent.y, extent.z});
    tree->epsilon = side * kRelativeEpsilon;
    const vec3 centre = box.centre() + vec3::filled(tree->epsilon);
    tree->cube = {centre - vec3::filled(0.5 * kCubeMargin * side), centre + vec3::filled(0.5 * kCubeMargin * side)};

    tree->grid_level = grid_level_for(int64_t{vertex_count} + tree->triangles.count);
    tree->grid_side = 1 << tree->grid_level;
    tree->cell_size = kCubeMargin * side / tree->grid_side;
    const size_t cell_count = size_t{1} << (3 * tree->grid_level);
    const size_t item_slots = static_cast<size_t>(std::max(vertex_count, tree->triangles.count)) + 1 + base;
    tree->threads.resize(tree->thread_count);
    for (thread_buffers& buffers : tree->threads) {
      buffers.item_tags.assign(item_slots, 0);
      buffers.cell_tags.assign(cell_count, 0);
      buffers.pending.reserve(cell_count);
    }

    octree_node& root = tree->nodes.emplace_back();
    root.max_count = 0;  // the first insertion splits it
    tree->poll = poll;
    for (int v = base; v < vertex_count + base; ++v) {
      tree->insert(0, tree->cube, vx_octree_vertex, v, {});
      if (tree->asked_to_stop()) return;
    }
    for (int t = base; t < tree->triangles.count + base; ++t) {
      tree->insert(0, tree->cube, vx_octree_triangle, t, tree->triangle(t));
      if (tree->asked_to_stop()) return;
    }
    tree->index_grid();
    if (!tree->summarise_regions()) return;
    result = tree.release();
  });
  return result;
}

int vx_octree_nearest(vx_octree* tree, int kind, vec3 point, double& distance, double max_distance,
                      vx_octree_filter filter, void* filter_data, int thread, vx_octree_region_filter region_filter) {
  if (!tree || thread < 0 || thread >= tree->thread_count) return 0;
  thread_buffers& buffers = tree->threads[thread];
  start_query(buffers);
  query_state query{*tree,  buffers,     kind,          point,
                    filter, filter_data, region_filter, max_distance > 0 ? max_distance * max_distance : DBL_MAX};
  const bool remembers = !filter && kind == vx_octree_triangle;
  if (remembers && max_distance <= 0 && buffers.last_triangle != 0) {
    const double d2 = tree->distance2_to(kind, buffers.last_triangle, point);
    if (d2 >= 0) query.best2 = d2, query.best = buffers.last_triangle;
  }

  const int side = tree->grid_side;
  const int start = (tree->cell_coordinate(point.x, 0) * side + tree->cell_coordinate(point.y, 1)) * side +
                    tree->cell_coordinate(point.z, 2);
  query.search(start);

  distance = query.best != 0 ? std::sqrt(query.best2) : max_distance;
  if (remembers && query.best != 0) buffers.last_triangle = query.best;
  return query.best;
}

int64_t vx_octree_work(const vx_octree* tree, int thread) {
  return tree && thread >= 0 && thread < tree->thread_count ? tree->threads[thread].work : 0;
}

size_t vx_octree_delete(vx_octree* tree) {
  if (!tree) return 0;
  size_t bytes = sizeof(vx_octree) + tree->cells.capacity() * sizeof(octree_cell) +
                 tree->nodes.capacity() * sizeof(octree_node) + tree->regions.capacity() * sizeof(node_region) +
                 tree->leaf_runs.capacity() * sizeof(std::array<int, 2>) +
                 tree->runs.capacity() * sizeof(triangle_run) + tree->run_items.capacity() * sizeof(int) +
                 tree->node_classes.capacity() * sizeof(std::array<int, 2>) +
                 tree->classes.capacity() * sizeof(triangle_class) + tree->links.capacity() * sizeof(octree_link);
  for (const thread_buffers& buffers : tree->threads) {
    bytes += (buffers.item_tags.capacity() + buffers.cell_tags.capacity()) * sizeof(uint32_t) +
             buffers.pending.capacity() * sizeof(pending_node);
  }
  vx_delete(tree);
  return bytes;
}
