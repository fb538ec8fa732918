#include "cad_files/face_domain.h"

#include <Precision.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <vector>

namespace example {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kExtentSamples = 16;
// Shares of the extent of the face.
constexpr double kSameCorner = 1e-6;
constexpr double kOnSide = 1e-3;

using uv_point = std::array<double, 2>;

struct interval {
  double min = kInfinity, max = -kInfinity;

  double length() const { return max - min; }
  void add(double x) { min = std::min(min, x), max = std::max(max, x); }
};
using uv_box = std::array<interval, 2>;

std::vector<vornix_cad_edge*> edges_of(const vornix_cad_face* face) {
  int32_t count = 0;
  vornix_cad_face_get_edge_count(face, &count);
  std::vector<vornix_cad_edge*> edges(count);
  for (int i = 0; i < count; ++i) vornix_cad_face_get_edge(face, i + 1, &edges[i]);
  return edges;
}

// At a fraction of the edge's range.
uv_point uv_at(const vornix_cad_edge* edge, double fraction) {
  double tmin = 0, tmax = 0;
  uv_point uv{};
  vornix_cad_edge_get_range(edge, &tmin, &tmax);
  vornix_cad_edge_curve(edge, std::lerp(tmin, tmax, fraction), uv.data(), nullptr, nullptr);
  return uv;
}

bool is_pole(const vornix_cad_edge* edge) {
  int32_t flag = 0;
  vornix_cad_edge_get_degenerated(edge, &flag);
  return flag;
}

bool is_internal(const vornix_cad_edge* edge) {
  int32_t flag = 0;
  vornix_cad_edge_query_property(edge, VORNIX_EDGE_INTERNAL, &flag);
  return flag;
}

uv_box extent_of(const std::vector<vornix_cad_edge*>& edges) {
  uv_box box;
  for (const vornix_cad_edge* edge : edges) {
    for (int i = 0; i <= kExtentSamples; ++i) {
      const uv_point uv = uv_at(edge, double(i) / kExtentSamples);
      for (const int axis : {0, 1}) box[axis].add(uv[axis]);
    }
  }
  return box;
}

// A face may lie in any period of its surface, or astride two: its range is the period centred on it.
interval range_around(interval extent, interval natural, double period) {
  interval range = natural;
  if (period > 0) range = {extent.min - (period - extent.length()) / 2, extent.max + (period - extent.length()) / 2};
  if (Precision::IsInfinite(range.min)) range.min = -kInfinity;
  if (Precision::IsInfinite(range.max)) range.max = kInfinity;
  range.add(extent.min);
  range.add(extent.max);
  return range;
}

// The surface of a cone goes on beyond its apex, but the mesher looks for poles on the sides of a finite range.
void end_at_pole(const vornix_cad_edge* pole, const uv_box& extent, uv_box& range) {
  const uv_point first = uv_at(pole, 0), last = uv_at(pole, 1);
  for (const int axis : {0, 1}) {
    const interval& face = extent[axis];
    const auto lies_on = [&](double side) {
      return std::max(std::abs(first[axis] - side), std::abs(last[axis] - side)) <= kOnSide * face.length();
    };
    if (lies_on(face.min)) range[axis].min = face.min;
    if (lies_on(face.max)) range[axis].max = face.max;
    if (std::isinf(range[axis].min)) range[axis].min = face.min - face.length();
    if (std::isinf(range[axis].max)) range[axis].max = face.max + face.length();
  }
}

// The ends of the edges of a face, gathered into corners. Edge i has the ends 2i and 2i + 1.
class corner_finder {
 public:
  explicit corner_finder(const std::vector<vornix_cad_edge*>& edges)
      : edges_(edges), extent_(extent_of(edges)), parent_(2 * edges.size()) {
    std::iota(parent_.begin(), parent_.end(), 0);
    std::map<int, std::vector<int>> ends_at_point;
    for (const vornix_cad_edge* edge : edges) {
      int32_t points[2];
      vornix_cad_edge_get_extremities(edge, &points[0], &points[1]);
      for (const int side : {0, 1}) {
        ends_at_point[points[side]].push_back(static_cast<int>(uv_.size()));
        uv_.push_back(uv_at(edge, side));
      }
    }
    for (const auto& [point, ends] : ends_at_point) {
      for (const int end : ends) join_neighbours(end, ends);
    }
  }

  int corner_of(int end) {
    while (parent_[end] != end) end = parent_[end] = parent_[parent_[end]];
    return end;
  }

 private:
  double gap(int a, int b) const {
    const auto share = [&](int axis) {
      return extent_[axis].length() > 0 ? (uv_[a][axis] - uv_[b][axis]) / extent_[axis].length() : 0;
    };
    return std::hypot(share(0), share(1));
  }

  // A point has several places in uv where a seam or a pole meets it. No tolerance tells those from a gap in a loop,
  // but a loop must go on somewhere: from the nearest end of a boundary edge.
  void join_neighbours(int end, const std::vector<int>& same_point) {
    int nearest = -1;
    for (const int other : same_point) {
      if (other == end || (other / 2 == end / 2 && is_pole(edges_[end / 2]))) continue;
      const bool both_internal = is_internal(edges_[end / 2]) && is_internal(edges_[other / 2]);
      if (gap(end, other) <= (both_internal ? kOnSide : kSameCorner)) join(end, other);
      if (!is_internal(edges_[other / 2]) && (nearest < 0 || gap(end, other) < gap(end, nearest))) nearest = other;
    }
    if (nearest >= 0) join(end, nearest);
  }

  void join(int a, int b) {
    const int corner = corner_of(a);
    parent_[corner_of(b)] = corner;
  }

  const std::vector<vornix_cad_edge*>& edges_;
  uv_box extent_;
  std::vector<uv_point> uv_;
  std::vector<int> parent_;
};

}  // namespace

void declare_range_and_periods(vornix_cad_face* face, const Geom_Surface& surface) {
  const double periods[] = {surface.IsUPeriodic() ? surface.UPeriod() : 0,
                            surface.IsVPeriodic() ? surface.VPeriod() : 0};
  // A surface that is closed without being periodic is left undeclared, for the mesher to examine.
  if (periods[0] > 0 || periods[1] > 0)
    vornix_cad_face_set_surface_periodicity(face, periods[0] > 0, periods[1] > 0, periods[0], periods[1]);

  const std::vector<vornix_cad_edge*> edges = edges_of(face);
  if (edges.empty()) return;
  const uv_box extent = extent_of(edges);
  uv_box range;
  surface.Bounds(range[0].min, range[0].max, range[1].min, range[1].max);
  for (const int axis : {0, 1}) range[axis] = range_around(extent[axis], range[axis], periods[axis]);
  for (const vornix_cad_edge* edge : edges) {
    if (is_pole(edge)) end_at_pole(edge, extent, range);
  }
  const double u_range[] = {range[0].min, range[0].max}, v_range[] = {range[1].min, range[1].max};
  vornix_cad_face_set_surface_parametric_range(face, u_range, v_range);
}

void number_corners(vornix_cad_face* face) {
  const std::vector<vornix_cad_edge*> edges = edges_of(face);
  corner_finder corners(edges);
  for (int i = 0; i < std::ssize(edges); ++i) {
    vornix_cad_edge_set_uv_extremities(edges[i], corners.corner_of(2 * i) + 1, corners.corner_of(2 * i + 1) + 1);
  }
}

}  // namespace example
