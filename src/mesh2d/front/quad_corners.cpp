// The two new corners of the quadrilateral on a front.
#include <optional>

#include "mesh2d/front/placement.h"
#include "mesh2d/measures.h"

namespace {

constexpr int kMaxMoves = 39;
constexpr double kLengthAccuracy = 0.005;

// How far the top side may be from unit length. The first row follows the boundary's own spacing.
constexpr double kFirstRowTolerance = 3.0;
constexpr double kLaterRowTolerance = 1.1;
constexpr int kMaxBisections = 10;
constexpr double kMaxWidening = 10;

// Cosines of the angle between a side and the front.
constexpr double kMaxAxisTurn = 0.4;
constexpr double kAxisAlongFront = 0.5;
// Lengths of the sides that turn further than that, away from the front's other end or towards it.
constexpr double kLongSide = 1.1;
constexpr double kShortSide = 0.9;

constexpr kelvra_mesh2d_split_mode kBothMeasures{.subdivide = true, .measure_uv = true};

// What is wanted of a side: its length, and the cosine of its angle with the front.
struct side_aim {
  double length = 1;
  double cosine = 0;
  double cosine_accuracy;
  double turn;  // of one correction, as a fraction of the front
};
constexpr side_aim kSquare{.cosine_accuracy = 0.1, .turn = 0.13};
constexpr side_aim kAlongAxis{.cosine_accuracy = 0.002, .turn = 0.07};

// The side from one end of a front to the candidate above it. Each step tells whether there still is a candidate.
class rising_side {
 public:
  rising_side(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, int j)
      : mesh_(mesh),
        top_(front.candidates[j]),
        foot_(j == 0 ? front.edge_from : front.edge_to),
        other_end_(j == 0 ? front.edge_to : front.edge_from),
        normal_(normalized(left_normal(mesh.uv(front.edge_to) - mesh.uv(front.edge_from)))) {}

  int foot() const { return foot_; }
  double cosine_towards(const vec3& point) const {
    return kelvra_mesh2d_cos_angle_3d(mesh_.xyz(foot_), mesh_.xyz(other_end_), point);
  }
  double cosine() const { return cosine_towards(top_.xyz); }

  bool start() {
    if (!mesh2d_succeeded(kelvra_mesh2d_vertex_metric(mesh_, foot_))) return false;
    return move_top(mesh_.uv(foot_) + kelvra_mesh2d_unit_step(mesh_.vertex_metrics[foot_], normal_) * normal_);
  }

  bool converge(const side_aim& aim) {
    const vec2 sideways = aim.turn * (mesh_.uv(other_end_) - mesh_.uv(foot_));
    for (int moves = 0; moves < kMaxMoves; ++moves) {
      const double lean = cosine() - aim.cosine;
      const bool leans = std::abs(lean) > aim.cosine_accuracy;
      if (!leans && std::abs(mesh_.splitter_a.uv_length() - aim.length) <= kLengthAccuracy) break;
      const vec2 at_length = kelvra_mesh2d_splitter_point_at(mesh_.splitter_a, mesh2d_measure::parametric, aim.length);
      const vec2 turned = lean < 0 ? top_.uv + sideways : top_.uv - sideways;
      if (!move_top(leans ? midpoint(at_length, turned) : at_length)) return false;
    }
    top_.size.imposed = mesh_.surface_eval.flags.any(mesh2d_eval_flag::imposed_metric);
    return true;
  }

 private:
  bool move_top(vec2 uv) {
    return kelvra_mesh2d_uv_in_boxes(mesh_, uv) && mesh2d_succeeded(kelvra_mesh2d_eval_point(mesh_, uv, top_)) &&
           mesh2d_succeeded(kelvra_mesh2d_split_edge(mesh_, kelvra_mesh2d_vertex_end(mesh_, foot_),
                                                     kelvra_mesh2d_point_end(top_), kBothMeasures, mesh_.splitter_a));
  }

  kelvra_mesh2d& mesh_;
  kelvra_mesh2d_candidate& top_;
  int foot_, other_end_;
  vec2 normal_;
};

// The tip of the metric's axis, either way from `point`, that points most nearly at `target`.
std::optional<vec3> kelvra_mesh2d_nearest_axis_direction(const vec3& point, const kelvra_metric& metric,
                                                         const vec3& target) {
  if (target == point) return std::nullopt;
  const vec3 direction = normalized(target - point);
  vec3 nearest = metric.axis(0);
  for (int i = 0; i < 3; ++i) {
    for (const vec3 axis : {metric.axis(i), -metric.axis(i)}) {
      if (distance2(axis, direction) < distance2(nearest, direction)) nearest = axis;
    }
  }
  return point + nearest;
}

// Turns a side onto the nearest axis of the metric at its foot.
bool align_side(kelvra_mesh2d& mesh, rising_side& side, kelvra_mesh2d_candidate& top, side_aim& aim) {
  const auto tip = kelvra_mesh2d_nearest_axis_direction(mesh.xyz(side.foot()), mesh.sizes[side.foot()].metric, top.xyz);
  if (!tip) return false;
  aim.cosine = side.cosine_towards(*tip);
  if (const double turn = side.cosine() - aim.cosine; std::abs(turn) > kMaxAxisTurn) {
    if (mesh.first_pass) return false;
    aim.length = turn > 0 ? kLongSide : kShortSide;
    top.flags.set(mesh2d_candidate_flag::wide_merge);
  }
  return side.converge(aim);
}

vx_status measure_top_side(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front, double& length) {
  VX_TRY(kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_point_end(front.candidates[0]),
                                  kelvra_mesh2d_point_end(front.candidates[1]), kBothMeasures, mesh.splitter_a));
  length = mesh.splitter_a.uv_length();
  return VX_OK;
}

// Scales the top side about its middle until its length is within the tolerance.
vx_status kelvra_mesh2d_quad_pair_length_fix(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front) {
  const double longest = mesh.length_tolerance, shortest = 1 / longest;
  auto& [left, right] = front.candidates;
  double length = 0;
  VX_TRY(measure_top_side(mesh, front, length));

  const bool widening = length < shortest;
  const vec2 middle = midpoint(left.uv, right.uv), half = right.uv - middle;
  double low = widening ? 1 : 0, high = widening ? kMaxWidening : 1;
  for (int step = 0; step < kMaxBisections && (length < shortest || length > longest); ++step) {
    const double scale = (low + high) / 2;
    const vec2 from = middle - scale * half, to = middle + scale * half;
    if (widening && !(kelvra_mesh2d_uv_in_boxes(mesh, from) && kelvra_mesh2d_uv_in_boxes(mesh, to))) {
      high = scale;
      continue;
    }
    VX_TRY(kelvra_mesh2d_eval_point(mesh, from, left));
    VX_TRY(kelvra_mesh2d_eval_point(mesh, to, right));
    VX_TRY(measure_top_side(mesh, front, length));
    (length > longest ? high : low) = scale;
  }
  return VX_OK;
}

bool has_imposed_corner(const kelvra_mesh2d_front& front) {
  return front.candidates[0].size.imposed || front.candidates[1].size.imposed;
}

// Corners whose metric follows a boundary edge stay where that has put them.
bool settle_top_side(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool first, bool imposed) {
  mesh.length_tolerance = first ? kFirstRowTolerance : kLaterRowTolerance;
  return imposed || mesh2d_succeeded(kelvra_mesh2d_quad_pair_length_fix(mesh, front));
}

}  // namespace

bool kelvra_mesh2d_place_quad_candidates(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool first) {
  for (int j = 0; j < 2; ++j) {
    rising_side side(mesh, front, j);
    if (!side.start() || !side.converge(kSquare)) return false;
  }
  return settle_top_side(mesh, front, first, has_imposed_corner(front));
}

bool kelvra_mesh2d_place_quad_candidates_aligned(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool first) {
  rising_side sides[] = {{mesh, front, 0}, {mesh, front, 1}};
  side_aim aims[] = {kAlongAxis, kAlongAxis};
  for (int j = 0; j < 2; ++j) {
    if (!sides[j].start() || !align_side(mesh, sides[j], front.candidates[j], aims[j])) return false;
  }
  const bool imposed = has_imposed_corner(front);

  // A front that cuts across the axes is the long side of a triangle.
  if (std::abs(aims[0].cosine) >= kAxisAlongFront && std::abs(aims[1].cosine) >= kAxisAlongFront) {
    const int kept = sides[0].cosine() - aims[0].cosine < -kAxisAlongFront ? 0 : 1;
    front.candidates[1 - kept] = front.candidates[kept];
  }
  return settle_top_side(mesh, front, first, imposed);
}
