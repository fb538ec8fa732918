// The grid of a regular polygon: a bulging rectangle in the middle, with as many vertices on its rim as the polygon
// has, and rings that join the two.
#include "mesh2d/mapped/quadmap.h"
#include "util/containers.h"

namespace {

using chain = kelvra_quadmap::chain;

// The rectangle's cells measure between these fractions of the polygon's segments.
constexpr double kLargestScale = 0.7;
constexpr double kSmallestScale = 0.6;
constexpr int kScaleSteps = 20;

struct layout {
  int columns = 0, rows = 0;  // of the rectangle's cells
  int rings = 0;
  double scale = 0;
  double diameter = 0;
  double gap = 0;  // between the polygon and the rectangle, along a diagonal
};

// Takes the scale for which the gap is nearest to a whole number of cells.
std::optional<layout> kelvra_quadmap_grid_size(const kelvra_quadmap& map) {
  const int half = vx_count(map.loop) / 2;
  layout best{.columns = half / 2, .rows = half - half / 2};
  const double segment = distance(map.uv(map.loop[0]), map.uv(map.loop[1]));
  const double diagonal_cells = std::sqrt(vx_square(best.columns) + vx_square(best.rows));
  best.diameter = distance(map.uv(map.loop[0]), map.uv(map.loop[half]));
  if (best.diameter == 0) return std::nullopt;

  double least_misfit = vx_infinity;
  for (int step = 0; step <= kScaleSteps; ++step) {
    const double scale = kLargestScale - step * (kLargestScale - kSmallestScale) / kScaleSteps;
    const double gap = (best.diameter - scale * segment * diagonal_cells) / 2;
    const double cells = gap / (scale * segment), misfit = std::abs(cells - std::round(cells));
    if (!(misfit < least_misfit)) continue;
    least_misfit = misfit;
    best.scale = scale;
    best.gap = gap;
    best.rings = std::max(vx_to_int(std::ceil(cells - 0.5)), 1);
  }
  return best;
}

// How much of the bulge of the nearer side reaches grid line `line`, of 0 to `cells`.
double bulge_share(int line, int cells) {
  const int reach = cells / 2 + 1, depth = std::min(line, cells - line);
  return 1.0 * ((cells + 1) / 2 - depth) / reach;
}

class o_grid {
 public:
  o_grid(kelvra_quadmap& map, const layout& plan) : map_(map), plan_(plan), count_(vx_count(map.loop)) {}

  // Vertex j of the rim faces vertex j of the loop.
  void add_rim() {
    const int half = count_ / 2;
    const std::array corners{0, plan_.columns, half, half + plan_.columns, count_};
    for (int side = 0; side < 4; ++side) {
      const int first = corners[side], cells = corners[side + 1] - first;
      const vec2 from = rectangle_corner(first), to = rectangle_corner(first + cells);
      for (int k = 0; k < cells; ++k) {
        const vec2 straight = lerp(from, to, 1.0 * k / cells);
        bulges_.push_back(k == 0 ? vec2{} : bulge(straight, polygon_vertex(first + k)));
        rim_.push_back(map_.add_vertex(straight + bulges_.back()));
      }
    }
  }

  bool fill_rectangle() {
    chain previous, row;
    for (int r = 0; r <= plan_.rows; ++r) {
      row.clear();
      for (int c = 0; c <= plan_.columns; ++c) row.push_back(grid_vertex(r, c));
      if (vx_contains(row, 0)) return false;
      map_.add_band(previous, row);
      previous.swap(row);
    }
    return true;
  }

  void add_rings() {
    chain inner = rim_;
    inner.push_back(inner.front());
    for (int ring = 1; ring <= plan_.rings; ++ring) {
      chain outer = map_.loop;
      for (int j = 0; ring < plan_.rings && j < count_; ++j) {
        outer[j] = map_.add_vertex(lerp(map_.uv(rim_[j]), polygon_vertex(j), 1.0 * ring / plan_.rings));
      }
      outer.push_back(outer.front());
      map_.add_band(outer, inner);
      inner = std::move(outer);
    }
  }

 private:
  vec2 polygon_vertex(int j) const { return map_.uv(map_.loop[j % count_]); }

  vec2 rectangle_corner(int j) const {
    return lerp(polygon_vertex(j), polygon_vertex(j + count_ / 2), plan_.gap / plan_.diameter);
  }

  vec2 bulge(vec2 straight, vec2 faced) const {
    return normalized(faced - straight) * ((distance(straight, faced) - plan_.gap) * plan_.scale * 0.5);
  }

  // Makes the vertex unless it is on the rim; 0 when its row and column are parallel.
  int grid_vertex(int r, int c) {
    const int bottom = c, right = plan_.columns + r, top = count_ - plan_.rows - c, left = (count_ - r) % count_;
    if (r == 0) return rim_[bottom];
    if (r == plan_.rows) return rim_[top];
    if (c == 0) return rim_[left];
    if (c == plan_.columns) return rim_[right];

    const auto on_rim = [&](int j) { return map_.uv(rim_[j]); };
    const auto crossing = kelvra_quadmap_line_intersection(on_rim(bottom), on_rim(top), on_rim(left), on_rim(right));
    if (!crossing) return 0;
    return map_.add_vertex(*crossing + bulges_[2 * r < plan_.rows ? bottom : top] * bulge_share(r, plan_.rows) +
                           bulges_[2 * c < plan_.columns ? left : right] * bulge_share(c, plan_.columns));
  }

  kelvra_quadmap& map_;
  const layout plan_;
  const int count_;
  chain rim_;
  vx_vector<vec2> bulges_;  // of the rim's vertices, from the straight sides
};

}  // namespace

bool kelvra_quadmap_o_grid(kelvra_quadmap& map) {
  const std::optional<layout> plan = kelvra_quadmap_grid_size(map);
  if (!plan) return false;
  o_grid grid(map, *plan);
  grid.add_rim();
  if (!grid.fill_rectangle()) return false;
  grid.add_rings();
  return true;
}
