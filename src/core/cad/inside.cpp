// Whether a uv lies inside the boundary of a face.
#include "core/cad/entities.h"

namespace {

// Counts the boundary segments that a ray towards +u crosses.
class crossing_test {
 public:
  crossing_test(vec2 point, double tolerance) : point_(point), tolerance_(tolerance) {}

  void add(vec2 a, vec2 b) {
    // A segment wholly above or below the band of the tolerance can neither touch the point nor
    // cross the ray.
    if (std::min(a.y, b.y) > point_.y + tolerance_ || std::max(a.y, b.y) < point_.y - tolerance_) return;
    touches_ = touches_ || touches(a, b);
    // An end at the height of the ray counts as below it, so a corner shared by two segments is
    // not counted twice, and a horizontal segment never crosses. The cross product tells whether
    // the crossing lies on the +u side: for the point (0, 0) and a segment from (1, -1) to (1, 1)
    // it is 2, which agrees with the upward direction, and the parity flips.
    if ((a.y > point_.y) != (b.y > point_.y) && (cross(b - a, point_ - a) > 0) == (b.y > a.y)) odd_ = !odd_;
  }
  bool inside() const { return odd_ || touches_; }

 private:
  bool touches(vec2 a, vec2 b) const {
    const vec2 side = b - a;
    const double along = dot(point_ - a, side);
    // A segment of no length has `along` 0 and ends here, as a plain distance to a point.
    if (along <= 0) return distance(point_, a) <= tolerance_;
    if (along >= norm2(side)) return distance(point_, b) <= tolerance_;
    return std::abs(cross(side, point_ - a)) <= tolerance_ * norm(side);
  }

  vec2 point_;
  double tolerance_;
  bool odd_ = false;
  bool touches_ = false;
};

struct corner {
  int uv_id;
  vec2 uv;
};

bool is_boundary(const vornix_cad_edge& edge) { return (edge.properties & VORNIX_EDGE_INTERNAL) == 0; }

// One unsampled boundary edge would leave the outline open and the parity meaningless, so
// is_inside then falls back on the parametric range.
bool has_sampled_boundary(const vornix_cad_face& face) {
  return std::ranges::any_of(face.edges, [](auto& edge) { return is_boundary(*edge); }) &&
         std::ranges::none_of(face.edges, [](auto& edge) { return is_boundary(*edge) && edge->support.size() == 0; });
}

// Ends with one id rarely coincide exactly, and a ray through the gap would be miscounted. Each is tied to the first.
void close_gaps(vx_vector<corner>& corners, crossing_test& test) {
  std::ranges::sort(corners, {}, &corner::uv_id);
  const corner* first = nullptr;
  for (const corner& c : corners) {
    if (first && first->uv_id == c.uv_id) {
      test.add(first->uv, c.uv);
    } else if (c.uv_id != 0) {
      first = &c;
    }
  }
}

bool is_inside(const vornix_cad_face& face, vec2 uv, double tolerance) {
  if (!has_sampled_boundary(face)) return face.range.inflated(tolerance).contains(uv);
  if (!is_finite(uv)) return false;

  crossing_test test(uv, tolerance);
  vx_vector<corner> corners;
  corners.reserve(2 * face.edges.size());
  for (const auto& edge : face.edges) {
    if (!is_boundary(*edge)) continue;
    const std::span<const vec2> points = edge->support.uv();
    for (size_t i = 1; i < points.size(); ++i) test.add(points[i - 1], points[i]);
    // The support cannot be empty here: has_sampled_boundary has checked each boundary edge.
    corners.push_back({edge->uv_extremities[0], points.front()});
    corners.push_back({edge->uv_extremities[1], points.back()});
  }
  close_gaps(corners, test);
  return test.inside();
}

}  // namespace

vornix_status vornix_cad_face_check_uv(const vornix_cad_face* face, const double uv[2], double tolerance,
                                       int32_t* outside) {
  if (!face || !uv) return VX_ERROR;
  // A negative tolerance counts as zero. So does NaN, because std::max keeps its first argument
  // when the comparison fails.
  return vx_guard([&] { core_put(outside, !is_inside(*face, vec2::load(uv), std::max(0.0, tolerance))); });
}
