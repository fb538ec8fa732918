#include "dravel/cleanup/cleanup.h"

namespace {

constexpr int kPassCount = 5;
// Of the curve's uv length.
constexpr double kMaxNotchSide = 0.001;
constexpr double kCos130Degrees = -0.64278760968;
constexpr double kCos150Degrees = -0.86602540378;

// The two segments at a point, both leaving it.
struct bend {
  vec2 back, forth;

  bend(const dravel_curve& curve, int k)
      : back(curve.points[k - 1].uv - curve.points[k].uv), forth(curve.points[k + 1].uv - curve.points[k].uv) {}

  // False when a segment has no length.
  bool is_sharper_than(double cosine) const { return dot(back, forth) / (norm(back) * norm(forth)) >= cosine; }
  int turn() const { return (cross(back, forth) > 0) - (cross(back, forth) < 0); }
};

// A notch is a sharp tip between two short segments, whose neighbours both bend the other way.
bool dravel_curve_notch_at(const dravel_curve& curve, int k) {
  const bend tip(curve, k);
  const double max_side = kMaxNotchSide * curve.uv_length;
  if (!(norm(tip.back) <= max_side && norm(tip.forth) <= max_side && tip.is_sharper_than(kCos130Degrees))) return false;
  const auto bends_back = [&](const bend& shoulder) {
    return shoulder.is_sharper_than(kCos150Degrees) && shoulder.turn() * tip.turn() != 1;
  };
  return bends_back({curve, k - 1}) && bends_back({curve, k + 1});
}

// Drops an inner point, unless a CAD edge starts or ends there.
bool drop_point(dravel_curve& curve, int k) {
  const auto ends_there = [k](const dravel_curve_piece& piece) { return piece.first == k || piece.last == k; };
  if (std::any_of(curve.pieces.begin(), curve.pieces.end(), ends_there)) return false;
  dravel_trace(curve, "esps @%ld - %ld\n", curve.face->number, curve.global_curve);
  return dravel_curve_remove_point(curve, k) == VX_OK;
}

bool drop_notches(dravel_curve& curve) {
  const int count_before = curve.point_count();
  // Dropping a point renumbers the others: count from the start.
  for (int inwards = 2; inwards < curve.point_count() - 2;) {
    const int k = curve.end_index(0, inwards);
    if (!(dravel_curve_notch_at(curve, k) && drop_point(curve, k))) ++inwards;
  }
  return curve.point_count() != count_before;
}

}  // namespace

void dravel_curve_smooth_support(dravel_curve& curve) {
  for (int pass = 0; pass < kPassCount; ++pass) {
    if (!drop_notches(curve)) break;
  }
  if (curve.is_degenerated()) return;
  for (const int end : dravel_ends) {
    if (curve.point_count() > 2 && distance2(curve.at_end(end).xyz, curve.at_end(end, 1).xyz) == 0) {
      drop_point(curve, curve.end_index(end, 1));
    }
  }
}
