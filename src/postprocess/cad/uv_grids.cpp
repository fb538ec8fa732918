/*
 * Lays a lattice over the (u, v) neighbourhood of a segment and runs Dijkstra's search across it,
 * with distances in space as costs, to find a short path on the surface and the node nearest its
 * half. Surface points are evaluated only as the search asks for them. The box joins the two ends
 * to the corners of nearby cells through two extra nodes, while the strip is laid so that the ends
 * are lattice nodes themselves. Both take the ends in space from `segment.xyz`, which must be
 * filled beforehand.
 */
#include "postprocess/cad/uv_grids.h"

#include <algorithm>
#include <tuple>

namespace {

// Serves both as the predecessor of the start, which ends the walk back, and as the answer of an
// exhausted search.
constexpr int kNoNode = -1;
// A node this near an end, as a fraction of the domain, is usable even outside the domain.
constexpr double kEndToleranceDivisor = 100000;

// The box reaches 0.7 lengths from the middle and a segment parallel to an axis 0.5, so 0.2 remain
// beyond each end for a detour.
constexpr double kBoxHalfSize = 0.7;  // in segment lengths
constexpr int kMaxBoxRefinement = 20;
constexpr int kFewestBoxExpansions = 3;

constexpr int kStripSteps = 16;  // from end to end; the lattice goes on for one more at either
constexpr int kStripHalfWidth = 10;
constexpr double kStripAspect = 0.33;  // in space, of a step across to a step along
constexpr int kMaxHalvings = 6;

struct offset {
  int i, j;
};
// The order matters: nodes are opened in it, and the order of opening settles ties between equal
// distances.
constexpr offset kNeighbours[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// The cell itself comes first, so the cells around it count only when it has no usable corner.
constexpr offset kCellsAround[] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
constexpr offset kCellCorners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Dijkstra's search, driven by its caller. Of two equally distant nodes, the one that was opened first comes first.
class path_search {
 public:
  path_search(int node_count, int start) : nodes_(node_count) { reach(start, kNoNode, 0); }

  // Gives a rank without a distance. The rank is kept when the node is reached later, so opening a
  // node early favours it in ties.
  void open(int node) {
    if (nodes_[node].rank == 0) nodes_[node].rank = ++opened_count_;
  }
  bool is_expanded(int node) const { return nodes_[node].expanded; }
  double distance_to(int node) const { return nodes_[node].distance; }

  // The nearest node that was not answered before, or kNoNode.
  int expand_next() {
    while (!heap_.empty()) {
      std::ranges::pop_heap(heap_, comes_later);
      const int node = heap_.back().node;
      heap_.pop_back();
      // Skips outdated entries. A node reached at 5 and then at 3 has two; the one at 3 is
      // answered, and the one at 5 finds it expanded.
      if (!std::exchange(nodes_[node].expanded, true)) return node;
    }
    return kNoNode;
  }

  void relax(int from, int to, double cost) { reach(to, from, distance_to(from) + cost); }

  // Runs from `node` back to the start, both included.
  vx_vector<int> path_back_from(int node) const {
    vx_vector<int> path;
    for (; node != kNoNode; node = nodes_[node].predecessor) path.push_back(node);
    return path;
  }

 private:
  struct node_state {
    double distance = vx_infinity;
    int predecessor = kNoNode;
    int rank = 0;  // in the order of opening, from 1
    bool expanded = false;
  };
  // A node has one entry for each time that it came nearer.
  struct entry {
    double distance;
    int rank, node;
  };

  // The standard heap keeps its greatest element in front, so the comparison is reversed to bring
  // out the nearest.
  static bool comes_later(const entry& a, const entry& b) {
    return std::tie(a.distance, a.rank) > std::tie(b.distance, b.rank);
  }

  void reach(int node, int predecessor, double distance) {
    open(node);
    // An equal distance is not enough, so the first of two equally long ways keeps its
    // predecessor.
    if (!(distance < nodes_[node].distance)) return;
    nodes_[node].distance = distance;
    nodes_[node].predecessor = predecessor;
    heap_.push_back({distance, nodes_[node].rank, node});
    std::ranges::push_heap(heap_, comes_later);
  }

  vx_vector<node_state> nodes_;
  vx_vector<entry> heap_;
  int opened_count_ = 0;
};

struct lattice_shape {
  vec2 origin, step_i, step_j;
  int count_i, count_j;
};

// Nodes on the surface, each evaluated when it is first asked for. Two more follow those of the lattice proper: the
// ends of the segment.
class lattice {
 public:
  lattice(const kelvra_mpp_uv_segment& segment, const box2& domain, const lattice_shape& shape)
      : segment_(segment),
        domain_(domain),
        shape_(shape),
        end_tolerance_(std::max(domain.extent().x, domain.extent().y) / kEndToleranceDivisor),
        samples_(node_count()) {
    for (const int end : {0, 1}) set_point(end_node(end), segment.xyz[end]);
  }

  int node_count() const { return shape_.count_i * shape_.count_j + 2; }
  int node(int i, int j) const { return j * shape_.count_i + i; }
  int end_node(int end) const { return node_count() - 2 + end; }
  // Holds for the lattice proper only: the two end nodes would land in a row past the last. With
  // 30 nodes a row, node 65 is i = 5, j = 2.
  vec2 uv(int n) const {
    return shape_.origin + n % shape_.count_i * shape_.step_i + n / shape_.count_i * shape_.step_j;
  }

  void set_point(int n, vec3 xyz) { samples_[n] = {xyz, true, true}; }

  // Null where the surface fails.
  const vec3* point(int n) {
    sample& at = samples_[n];
    // Marked before the evaluation, so a failure is remembered too and not tried again.
    if (!std::exchange(at.evaluated, true)) at.valid = vx_surface_point(segment_.face, uv(n), at.xyz) == VX_OK;
    return at.valid ? &at.xyz : nullptr;
  }

  kelvra_mpp_id_list<8> usable_neighbours(int n) const {
    return usable_nodes(n % shape_.count_i, n / shape_.count_i, kNeighbours);
  }

  // The usable corners of the cell that holds `uv`, or else of the first cell around it that has some. For a lattice
  // parallel to the axes.
  kelvra_mpp_id_list<8> connections(vec2 uv) const {
    const int i0 = vx_to_int((uv.x - shape_.origin.x) / shape_.step_i.x);
    const int j0 = vx_to_int((uv.y - shape_.origin.y) / shape_.step_j.y);
    if (!contains(i0, j0)) return {};
    for (const auto [di, dj] : kCellsAround) {
      const int i = i0 + di, j = j0 + dj;
      // A cell needs its far corner as well, so a point in the last column or row falls back on a
      // cell beside it.
      if (!contains(i, j) || !contains(i + 1, j + 1)) continue;
      if (auto corners = usable_nodes(i, j, kCellCorners); !corners.empty()) return corners;
    }
    return {};
  }

 private:
  struct sample {
    vec3 xyz;
    bool evaluated = false, valid = false;
  };

  bool contains(int i, int j) const { return i >= 0 && i < shape_.count_i && j >= 0 && j < shape_.count_j; }

  bool is_usable(vec2 at) const {
    const auto is_near = [&](vec2 end) { return box2::around(end).inflated(end_tolerance_).contains(at); };
    return domain_.contains(at) || is_near(segment_.uv[0]) || is_near(segment_.uv[1]);
  }

  kelvra_mpp_id_list<8> usable_nodes(int i, int j, std::span<const offset> offsets) const {
    kelvra_mpp_id_list<8> nodes;
    for (const auto [di, dj] : offsets) {
      if (contains(i + di, j + dj) && is_usable(uv(node(i + di, j + dj)))) nodes.push_back(node(i + di, j + dj));
    }
    return nodes;
  }

  // Held by reference: the segment must outlive the lattice.
  const kelvra_mpp_uv_segment& segment_;
  box2 domain_;
  // Must stay ahead of `samples_`, whose size is computed from it during construction.
  lattice_shape shape_;
  double end_tolerance_;
  vx_vector<sample> samples_;
};

// ---- The box

// The finer steps go across the segment.
lattice_shape box_shape(const kelvra_mpp_uv_segment& segment, int resolution) {
  const vec2 span = segment.uv[1] - segment.uv[0];
  const double du = std::abs(span.x), dv = std::abs(span.y);
  const double longer = std::max(du, dv), shorter = std::min(du, dv);
  // For spans of 5 by 0.1 the ratio of 50 is cut to 20, so a resolution of 30 gives 30 by 600
  // nodes. A segment parallel to an axis has no ratio, and its length stands in.
  const int refinement = std::clamp(vx_to_int((shorter == 0 ? longer : longer / shorter) + 0.5), 1, kMaxBoxRefinement);
  const int count_u = du >= dv ? resolution : resolution * refinement;
  const int count_v = du >= dv ? resolution * refinement : resolution;

  const double half_size = kBoxHalfSize * norm(span);
  // One step fewer than nodes puts the outermost nodes on the border of the box; the resolution
  // must therefore be at least 2.
  return {midpoint(segment.uv[0], segment.uv[1]) - vec2::filled(half_size),
          {2 * half_size / (count_u - 1), 0},
          {0, 2 * half_size / (count_v - 1)},
          count_u,
          count_v};
}

// From the second end to the first; empty when they cannot be joined.
vx_vector<int> search_box(const kelvra_mpp_uv_segment& segment, lattice& grid) {
  const int start = grid.end_node(0), goal = grid.end_node(1);
  const kelvra_mpp_id_list<8> entries = grid.connections(segment.uv[0]), exits = grid.connections(segment.uv[1]);
  if (entries.empty() || exits.empty()) return {};

  path_search search(grid.node_count(), start);
  int expansions = 0;
  for (int node = search.expand_next(); node != goal; node = search.expand_next(), ++expansions) {
    if (node == kNoNode) return {};
    const auto relax = [&](int next) {
      if (search.is_expanded(next)) return;
      const vec3 *from = grid.point(node), *to = grid.point(next);
      // A step to or from a point where the surface fails costs nothing, so the search can run
      // through it; halve_box_path then refuses the path.
      search.relax(node, next, from && to ? distance(*from, *to) : 0);
    };
    for (const int next : node == start ? entries : grid.usable_neighbours(node)) relax(next);
    if (exits.contains(node)) relax(goal);
  }
  // The start counts as an expansion. Start, one corner and then the goal make two, too few for a
  // result.
  return expansions < kFewestBoxExpansions ? vx_vector<int>() : search.path_back_from(goal);
}

std::optional<kelvra_uvpath> halve_box_path(lattice& grid, const vx_vector<int>& path) {
  if (path.empty() || !std::ranges::all_of(path, [&](int node) { return grid.point(node); })) return std::nullopt;
  vx_vector<double> lengths(path.size());
  for (int k = 1; k < vx_count(path); ++k) {
    lengths[k] = lengths[k - 1] + distance(*grid.point(path[k - 1]), *grid.point(path[k]));
  }

  const double half = lengths.back() / 2;
  // Stays between the two ends, for which uv() does not hold. With lengths 0, 1, 4, 9, 10 the half
  // is 5: k stops at 9, then steps back to 4, which is nearer.
  int k = 1;
  while (k < vx_count(path) - 2 && !(lengths[k] > half)) ++k;
  if (k > 1 && lengths[k] > half && half - lengths[k - 1] < lengths[k] - half) --k;
  return kelvra_uvpath{grid.uv(path[k]), lengths.back()};
}

// ---- The strip

// The normal to `along`, halved until it is suitably short in space.
std::optional<vec2> step_across(const kelvra_mpp_uv_segment& segment, vec2 along) {
  const auto reach = [&](vec2 step) -> std::optional<double> {
    vec3 xyz;
    if (vx_surface_point(segment.face, segment.uv[0] + step, xyz) != VX_OK) return std::nullopt;
    return distance(xyz, segment.xyz[0]);
  };
  vec2 across = left_normal(along);
  const std::optional<double> reach_along = reach(along);
  std::optional<double> reach_across = reach(across);
  if (!reach_along || !reach_across) return std::nullopt;

  // If a step along reaches 3, 0.99 is wanted: reaches of 3, 1.5 and 0.75 end at 0.75. From 1.2
  // the half, 0.6, would be farther off, so 1.2 stays.
  const double wanted = kStripAspect * *reach_along;
  for (int i = 0; i != kMaxHalvings && *reach_across > wanted; ++i) {
    const std::optional<double> halved = reach(across / 2);
    if (!halved) return std::nullopt;
    if (std::abs(*halved - wanted) > std::abs(*reach_across - wanted)) break;
    across /= 2;
    reach_across = halved;
  }
  return across;
}

bool search_strip(lattice& grid, int goal, path_search& search) {
  // Opened right after the start, the goal comes before other nodes at the same distance, which
  // ends the search sooner.
  search.open(goal);
  for (int node = search.expand_next(); node != goal; node = search.expand_next()) {
    if (node == kNoNode) return false;
    for (const int next : grid.usable_neighbours(node)) {
      if (search.is_expanded(next)) continue;
      // Unlike in the box, one failing neighbour gives up the whole search. This also ensures that
      // each expanded node has a point.
      if (!grid.point(next)) return false;
      search.relax(node, next, distance(*grid.point(node), *grid.point(next)));
    }
  }
  return true;
}

kelvra_uvpath halve_strip_path(const lattice& grid, const path_search& search, int goal) {
  const vx_vector<int> path = search.path_back_from(goal);
  const double length = search.distance_to(goal);
  // Falls along the path, which starts at the goal. For a length of 20 with neighbours at 11 and
  // 8, the excesses are 1 and -2, and the node at 11 is taken.
  const auto excess = [&](int k) { return search.distance_to(path[k]) - length / 2; };

  const int last = vx_count(path) - 2;
  int k = 1;
  while (k <= last && !(excess(k) < 0)) ++k;
  if (k <= last && !(std::abs(excess(k)) < std::abs(excess(k - 1)))) --k;
  // Should the choice fall on the goal, or no inner node lie below half, the inner node next to
  // the start is taken.
  return {grid.uv(path[k == 0 || k > last ? last : k]), length};
}

}  // namespace

std::optional<kelvra_uvpath> kelvra_uvpath_box_grid_point(const kelvra_mpp_uv_segment& segment, const box2& domain,
                                                          int resolution) {
  // Equal ends would give a box of no size, and steps of zero to divide by.
  if (segment.uv[0] == segment.uv[1]) return std::nullopt;
  lattice grid(segment, domain, box_shape(segment, resolution));
  return halve_box_path(grid, search_box(segment, grid));
}

std::optional<kelvra_uvpath> kelvra_uvpath_strip_grid_point(const kelvra_mpp_uv_segment& segment, const box2& domain) {
  const vec2 along = (segment.uv[1] - segment.uv[0]) / kStripSteps;
  const std::optional<vec2> across = step_across(segment, along);
  if (!across) return std::nullopt;

  // One step before the first end and ten to the side: the ends become nodes (1, 10) and (17, 10)
  // of 19 by 21.
  const vec2 origin = segment.uv[0] - along - kStripHalfWidth * *across;
  lattice grid(segment, domain, {origin, along, *across, kStripSteps + 3, 2 * kStripHalfWidth + 1});
  const int start = grid.node(1, kStripHalfWidth), goal = grid.node(1 + kStripSteps, kStripHalfWidth);
  // The known ends are stored before the search, so they are not evaluated again.
  grid.set_point(start, segment.xyz[0]);
  grid.set_point(goal, segment.xyz[1]);

  path_search search(grid.node_count(), start);
  if (!search_strip(grid, goal, search)) return std::nullopt;
  return halve_strip_path(grid, search, goal);
}
