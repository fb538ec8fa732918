// Sizes across the narrow parts of a tagged surface: where two walls of one group of triangles face each other.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "core/proximity2d.h"

#include "core/context.h"
#include "core/maps.h"
#include "core/mesh.h"

namespace {

constexpr int64_t kMaxCells = int64_t{1} << 21;

// Polls the interrupt callback of the mesh's context once this much work has been done since the last poll: a unit is
// a wall that a search considers or a cell that it visits, or an item that a stage reads, sorts or writes. A period
// takes a few milliseconds.
constexpr int64_t kWorkPerPoll = int64_t{1} << 18;

// The work counter of one computation. Once the callback has asked to stop, every stage returns at once and the
// computation gives no map.
class work_poll {
 public:
  work_poll(const vornix_context* context, core_proximity2d_polls* record)
      : interrupt_(context ? context->interrupt : core_callback<vornix_interrupt_fn>{}), record_(record) {}

  // False once the callback has asked to stop.
  bool count(int64_t work) {
    if (stopped_) return false;
    pending_ += work;
    if (record_) record_->work += work;
    if (pending_ < kWorkPerPoll) return true;
    return poll();
  }
  bool stopped() const { return stopped_; }

 private:
  bool poll() {
    if (record_) {
      record_->longest_unpolled = std::max(record_->longest_unpolled, pending_);
      ++record_->polls;
    }
    pending_ = 0;
    int32_t stop = 0;
    if (interrupt_ && interrupt_(&stop) == VX_OK && stop != 0) stopped_ = true;
    return !stopped_;
  }

  core_callback<vornix_interrupt_fn> interrupt_;
  core_proximity2d_polls* record_;
  int64_t pending_ = 0;
  bool stopped_ = false;
};

// A side of a triangle that bounds its group or is listed as an edge, seen from that triangle.
struct wall {
  int a, b;
  int group;
  vec3 inward;  // unit, across the triangle in its plane
};

struct side_record {
  int low, high, tag, triangle;
  int a, b, opposite;

  auto key() const { return std::array{low, high, tag, triangle}; }
};

struct surface_input {
  vx_vector<vec3> xyz;  // entry v for vertex v, from 1
  vx_vector<side_record> sides;
  vx_vector<std::array<int, 2>> listed;  // lower end first, sorted
  box3 box;
};

bool read_corners(const vornix_mesh& mesh, int t, std::array<int32_t, 3>& v) {
  const int n = mesh.vertices.count;
  mesh.triangles.corners.read(t, v.data());
  return std::ranges::all_of(v, [n](int x) { return x >= 1 && x <= n; });
}

// The sides of the triangles in the order of their keys: placed by their lower end, which the corner numbers bound,
// and sorted within each end. Unlike one sort of them all this polls as it goes, and takes linear time.
vx_status read_sides(const vornix_mesh& mesh, surface_input& input, work_poll& poll) {
  const int n = mesh.vertices.count, triangles = mesh.triangles.count;
  vx_vector<int64_t> first(n + size_t{2}, 0);
  for (int t = 1; t <= triangles; ++t) {
    std::array<int32_t, 3> v{};
    if (!read_corners(mesh, t, v)) return VX_ERROR;
    for (int k = 0; k < 3; ++k) ++first[std::min(v[k], v[(k + 1) % 3]) + 1];
    if (!poll.count(1)) return VX_ERROR;
  }
  for (size_t low = 1; low < first.size(); ++low) first[low] += first[low - 1];
  input.sides.resize(first.back());
  vx_vector<int64_t> next(first.begin(), first.end() - 1);
  for (int t = 1; t <= triangles; ++t) {
    std::array<int32_t, 3> v{};
    read_corners(mesh, t, v);
    const int tag = mesh.triangles.tags.at(t);
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      input.sides[next[std::min(a, b)]++] = {std::min(a, b), std::max(a, b), tag, t, a, b, v[(k + 2) % 3]};
    }
    if (!poll.count(1)) return VX_ERROR;
  }
  for (int low = 1; low <= n; ++low) {
    const auto begin = input.sides.begin() + first[low], end = input.sides.begin() + first[low + 1];
    std::sort(begin, end, [](const side_record& x, const side_record& y) { return x.key() < y.key(); });
    const int64_t count = end - begin;
    if (!poll.count(1 + count * std::bit_width(static_cast<uint64_t>(count)))) return VX_ERROR;
  }
  return VX_OK;
}

vx_status read_input(const vornix_mesh& mesh, surface_input& input, work_poll& poll) {
  const int n = mesh.vertices.count;
  input.xyz.resize(n + size_t{1});
  for (int v = 1; v <= n; ++v) {
    mesh.vertices.coordinates.read(v, input.xyz[v].data());
    input.box.add(input.xyz[v]);
    if (!poll.count(1)) return VX_ERROR;
  }
  VX_TRY(read_sides(mesh, input, poll));
  const auto valid = [n](int v) { return v >= 1 && v <= n; };
  for (int e = 1; e <= mesh.edges.count; ++e) {
    const int a = mesh.edges.corners.at(e, 0), b = mesh.edges.corners.at(e, 1);
    if (valid(a) && valid(b) && a != b) input.listed.push_back({std::min(a, b), std::max(a, b)});
    if (!poll.count(1)) return VX_ERROR;
  }
  std::ranges::sort(input.listed);
  return poll.count(vx_count(input.listed)) ? VX_OK : VX_ERROR;
}

vec3 inward_direction(const surface_input& input, const side_record& side) {
  const vec3 a = input.xyz[side.a], along = input.xyz[side.b] - a, across = input.xyz[side.opposite] - a;
  const double length2 = norm2(along);
  if (!(length2 > 0)) return {};
  return normalized(across - (dot(across, along) / length2) * along);
}

vx_vector<wall> collect_walls(const surface_input& input, work_poll& poll) {
  vx_vector<wall> walls;
  const auto& sides = input.sides;
  for (size_t first = 0, last = 0; first < sides.size() && poll.count(1); first = last) {
    const auto same = [&](const side_record& s) {
      return s.low == sides[first].low && s.high == sides[first].high && s.tag == sides[first].tag;
    };
    for (last = first; last < sides.size() && same(sides[last]);) ++last;
    const bool border = last - first == 1;
    const bool listed = std::ranges::binary_search(input.listed, std::array{sides[first].low, sides[first].high});
    if (!border && !listed) continue;
    for (size_t k = first; k < last; ++k) {
      const vec3 inward = inward_direction(input, sides[k]);
      if (norm2(inward) > 0) walls.push_back({sides[k].a, sides[k].b, sides[k].tag, inward});
    }
  }
  return walls;
}

// The walls by the cells of a uniform grid that their boxes meet.
class wall_grid {
 public:
  // Cells as long as the walls, or as a share of the reach of a search, whichever is longer: a search then crosses
  // a bounded number of rings of cells. Left unfinished once the poll has stopped.
  wall_grid(const surface_input& input, const vx_vector<wall>& walls, double reach, work_poll& poll) {
    constexpr double kRingsPerReach = 16;
    double total = 0;
    for (const wall& w : walls) {
      box_.add(input.xyz[w.a]), box_.add(input.xyz[w.b]);
      total += distance(input.xyz[w.a], input.xyz[w.b]);
    }
    const vec3 extent = box_.extent();
    cell_ = walls.empty() ? 1 : std::max(total / vx_count(walls), reach / kRingsPerReach);
    if (!(cell_ > 0)) cell_ = std::max({extent.x, extent.y, extent.z, 1.0});
    while (cells_for(extent) > kMaxCells) cell_ *= 2;
    for (int axis = 0; axis < 3; ++axis) side_[axis] = side_count(extent[axis]);

    if (!poll.count(vx_count(walls))) return;
    vx_vector<int> counts(cell_count() + size_t{1}, 0);
    if (!for_each_cell(input, walls, poll, [&](int, int cell) { ++counts[cell + 1]; })) return;
    for (size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
    if (!poll.count(vx_count(counts))) return;
    offsets_ = counts;
    items_.resize(counts.back());
    for_each_cell(input, walls, poll, [&](int w, int cell) { items_[counts[cell]++] = w; });
  }

  std::array<int, 3> cell_of(vec3 p) const {
    std::array<int, 3> c{};
    for (int axis = 0; axis < 3; ++axis) {
      const double position = std::floor((p[axis] - box_.min[axis]) / cell_);
      c[axis] = std::clamp(vx_to_int(position), 0, side_[axis] - 1);
    }
    return c;
  }
  int side(int axis) const { return side_[axis]; }
  double cell_size() const { return cell_; }
  std::span<const int> items(std::array<int, 3> c) const {
    const int id = index(c);
    return {items_.data() + offsets_[id], static_cast<size_t>(offsets_[id + 1] - offsets_[id])};
  }

 private:
  int side_count(double extent) const { return std::max(1, vx_to_int(std::floor(extent / cell_)) + 1); }
  int64_t cells_for(vec3 extent) const {
    int64_t cells = 1;
    for (int axis = 0; axis < 3; ++axis) cells *= side_count(extent[axis]);
    return cells;
  }
  int cell_count() const { return side_[0] * side_[1] * side_[2]; }
  int index(std::array<int, 3> c) const { return (c[0] * side_[1] + c[1]) * side_[2] + c[2]; }

  // False once the poll has stopped.
  template <class Visit>
  bool for_each_cell(const surface_input& input, const vx_vector<wall>& walls, work_poll& poll, Visit visit) const {
    for (int w = 0; w < vx_count(walls); ++w) {
      const vec3 a = input.xyz[walls[w].a], b = input.xyz[walls[w].b];
      const std::array<int, 3> low = cell_of(lower(a, b)), high = cell_of(upper(a, b));
      for (int i = low[0]; i <= high[0]; ++i) {
        for (int j = low[1]; j <= high[1]; ++j) {
          for (int k = low[2]; k <= high[2]; ++k) visit(w, index({i, j, k}));
          if (!poll.count(high[2] - low[2] + 1)) return false;
        }
      }
    }
    return true;
  }

  box3 box_;
  double cell_ = 1;
  std::array<int, 3> side_{1, 1, 1};
  vx_vector<int> offsets_, items_;
};

struct search_settings {
  double floor;          // smaller distances are the wall itself
  double facing_cosine;  // at most, between the inward directions
  double radius;         // beyond which the size is the largest anyway
};

// The nearest facing wall found so far; ties go to the lower wall number.
struct nearest_wall {
  double distance = vx_infinity;
  int wall = -1;
  vec3 gap;  // unit, from the vertex to the wall

  bool beaten_by(double d, int w) const { return d < distance || (d == distance && w < wall); }
};

class facing_search {
 public:
  facing_search(const surface_input& input, const vx_vector<wall>& walls, const wall_grid& grid,
                search_settings settings)
      : input_(input), walls_(walls), grid_(grid), settings_(settings) {}

  // From vertex v along the inward direction of wall `from`. False once the poll has stopped.
  bool run(int v, const wall& from, nearest_wall& best, work_poll& poll) const {
    const vec3 p = input_.xyz[v];
    const std::array<int, 3> centre = grid_.cell_of(p);
    const int rings = std::max({grid_.side(0), grid_.side(1), grid_.side(2)});
    for (int ring = 0; ring <= rings; ++ring) {
      const double nearest_possible = (ring - 1) * grid_.cell_size();
      if (nearest_possible > std::min(best.distance, settings_.radius)) break;
      bool going = true;
      for_ring(centre, ring, [&](std::array<int, 3> cell) {
        const std::span<const int> items = grid_.items(cell);
        for (const int w : items) consider(v, p, from, w, best);
        going = going && poll.count(1 + vx_count(items));
        return going;
      });
      if (!going) return false;
    }
    return true;
  }

 private:
  void consider(int v, vec3 p, const wall& from, int w, nearest_wall& best) const {
    const wall& target = walls_[w];
    if (target.group != from.group || target.a == v || target.b == v) return;
    if (dot(target.inward, from.inward) > settings_.facing_cosine) return;
    const vec3 a = input_.xyz[target.a], along = input_.xyz[target.b] - a;
    const double length2 = norm2(along);
    const double t = length2 > 0 ? std::clamp(dot(p - a, along) / length2, 0.0, 1.0) : 0.0;
    const vec3 gap = a + t * along - p;
    const double d = norm(gap);
    if (d < settings_.floor || d > settings_.radius || !(dot(gap, from.inward) > 0)) return;
    if (best.beaten_by(d, w)) best = {d, w, gap / d};
  }

  // The cells at exactly `ring` steps from the centre along the farthest axis, within the grid, until `visit` answers
  // false.
  template <class Visit>
  void for_ring(std::array<int, 3> c, int ring, Visit visit) const {
    const auto range = [&](int axis) {
      return std::array{std::max(0, c[axis] - ring), std::min(grid_.side(axis) - 1, c[axis] + ring)};
    };
    const auto [i0, i1] = range(0);
    const auto [j0, j1] = range(1);
    const auto [k0, k1] = range(2);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        const bool on_shell = std::abs(i - c[0]) == ring || std::abs(j - c[1]) == ring;
        if (on_shell) {
          for (int k = k0; k <= k1; ++k) {
            if (!visit({i, j, k})) return;
          }
          continue;
        }
        for (const int k : {c[2] - ring, c[2] + ring}) {
          if (k >= k0 && k <= k1 && !visit({i, j, k})) return;
          if (ring == 0) break;
        }
      }
    }
  }

  const surface_input& input_;
  const vx_vector<wall>& walls_;
  const wall_grid& grid_;
  search_settings settings_;
};

// The answers of the map, which it owns.
struct proximity_answers {
  int width = 1;
  vx_vector<double> values;
  vx_vector<uint8_t> answered;
};

vx_status read_answer(int32_t vertex, double* out, void* data) {
  const proximity_answers& answers = *static_cast<const proximity_answers*>(data);
  if (vertex < 1 || vertex >= vx_count(answers.answered)) return VX_ERROR;
  if (!answers.answered[vertex]) {
    if (answers.width != 1) return VX_ERROR;
    *out = 0;
    return VX_OK;
  }
  std::copy_n(&answers.values[static_cast<size_t>(vertex) * answers.width], answers.width, out);
  return VX_OK;
}

// Size `across` along the unit gap, `along` in the other directions: m11, m12, m13, m22, m23, m33.
std::array<double, 6> gap_metric(vec3 gap, double across, double along) {
  const double base = 1 / (along * along), extra = 1 / (across * across) - base;
  const auto m = [&](double x, double y, bool diagonal) { return (diagonal ? base : 0) + extra * x * y; };
  return {m(gap.x, gap.x, true), m(gap.x, gap.y, false), m(gap.x, gap.z, false),
          m(gap.y, gap.y, true), m(gap.y, gap.z, false), m(gap.z, gap.z, true)};
}

vx_unique<proximity_answers> compute_answers(const vornix_mesh& mesh, double factor, double max_size, bool anisotropic,
                                             double relative_floor, double facing_cosine, work_poll& poll) {
  surface_input input;
  if (read_input(mesh, input, poll) != VX_OK) return nullptr;
  const vx_vector<wall> walls = collect_walls(input, poll);
  if (poll.stopped()) return nullptr;
  const wall_grid grid(input, walls, max_size / factor, poll);
  if (poll.stopped()) return nullptr;
  const double diagonal = input.box.empty() ? 0 : input.box.diagonal();
  const facing_search search(input, walls, grid, {relative_floor * diagonal, facing_cosine, max_size / factor});

  const int n = mesh.vertices.count;
  vx_vector<nearest_wall> best(n + size_t{1});
  for (const wall& w : walls) {
    for (const int v : {w.a, w.b}) {
      if (!search.run(v, w, best[v], poll)) return nullptr;
    }
  }

  auto answers = vx_make<proximity_answers>();
  answers->width = anisotropic ? core_metric_width : 1;
  answers->values.assign((n + size_t{1}) * answers->width, 0.0);
  answers->answered.assign(n + size_t{1}, 0);
  for (int v = 1; v <= n; ++v) {
    if (!poll.count(1)) return nullptr;
    if (best[v].wall < 0) continue;
    const double size = std::min(factor * best[v].distance, max_size);
    double* out = &answers->values[static_cast<size_t>(v) * answers->width];
    if (anisotropic) {
      std::ranges::copy(gap_metric(best[v].gap, size, max_size), out);
    } else {
      *out = size;
    }
    answers->answered[v] = 1;
  }
  return answers;
}

bool positive_and_finite(double x) { return x > 0 && std::isfinite(x); }

}  // namespace

vornix_sizemap* core_proximity2d_compute(vornix_mesh* mesh, double factor, double max_size, int32_t anisotropic,
                                         double relative_floor, double facing_cosine, core_proximity2d_polls* polls) {
  if (!mesh || !positive_and_finite(factor) || !positive_and_finite(max_size)) return nullptr;
  return core_construct([&]() -> vornix_sizemap* {
    work_poll poll(mesh->context, polls);
    vx_unique<proximity_answers> answers =
        compute_answers(*mesh, factor, max_size, anisotropic != 0, relative_floor, facing_cosine, poll);
    if (!answers) return nullptr;
    const int type = anisotropic ? VORNIX_SIZEMAP_VERTEX_METRIC : VORNIX_SIZEMAP_VERTEX_SIZE;
    vornix_sizemap* map =
        vornix_sizemap_new(mesh, type, reinterpret_cast<vornix_sizemap_fn>(read_answer), answers.get());
    if (!map) return nullptr;
    map->delete_user_data = [](void* data) { vx_delete(static_cast<proximity_answers*>(data)); };
    answers.release();
    return map;
  });
}

vornix_sizemap* vornix_proximity2D_compute_core(vornix_mesh* mesh, double factor, double max_size, int32_t anisotropic,
                                                double relative_floor, double facing_cosine) {
  return core_proximity2d_compute(mesh, factor, max_size, anisotropic, relative_floor, facing_cosine, nullptr);
}
