// The apex of a triangle front where the parametrisation is not to be trusted.
#include <algorithm>
#include <numbers>

#include "mesh2d/front/context.h"
#include "mesh2d/front/placement.h"

namespace {

constexpr int kMaxMoves = 19;
constexpr double kBand = 0.03;

constexpr int kMaxSimplexSteps = 555;
constexpr double kConvergedValue = 0.001;
constexpr double kConvergedBand = 0.0005;
// Stands in for the value of a point outside the box or one that cannot be evaluated; the flag
// `admissible` tells such a probe from a measured one.
constexpr double kInadmissible = 10000;
// A factor, so an error of 0.01 on the wrong side weighs as much as 2 on the right one. An error
// of 0 stays 0, which is why the side is tested again before a point is accepted.
constexpr double kWrongSidePenalty = 200;

// The front and the lengths belong to the caller, who sees each accepted point at once. Apex,
// lengths and best value describe the same point and have to be updated together.
struct kelvra_mesh2d_apex_problem {
  kelvra_mesh2d& mesh;
  kelvra_mesh2d_front& front;    // its apex is the best point so far...
  mesh2d_apex_lengths& lengths;  // ...at these distances from its ends
  double best_value = 0;

  // An area of exactly zero, with the apex in line with the front, counts as the wrong side.
  bool is_on_working_side(vec2 uv) const { return kelvra_mesh2d_apex_area(mesh, front, uv) > 0; }
  double value(vec2 uv, mesh2d_apex_lengths at) const {
    return at.error() * (is_on_working_side(uv) ? 1 : kWrongSidePenalty);
  }
};

vx_status distances_to_ends(const kelvra_mesh2d_apex_problem& problem, vec2 uv, mesh2d_apex_lengths& lengths) {
  kelvra_mesh2d& mesh = problem.mesh;
  kelvra_mesh2d_size size;
  vec3 xyz;
  // The evaluation at uv has to come first, because the point is then read from the same
  // evaluator.
  VX_TRY(kelvra_mesh2d_eval_uv(mesh, mesh.surface_eval, uv, nullptr, size));
  VX_TRY(kelvra_mesh2d_surface_eval_point(mesh.surface_eval, xyz));
  const int from = problem.front.edge_from, to = problem.front.edge_to;
  VX_TRY(kelvra_mesh2d_edge_length(mesh, mesh.xyz(from), mesh.sizes[from], xyz, size, lengths.from));
  return kelvra_mesh2d_edge_length(mesh, mesh.xyz(to), mesh.sizes[to], xyz, size, lengths.to);
}

struct probe {
  vec2 uv;
  double value = kInadmissible;
  mesh2d_apex_lengths lengths;
  bool admissible = false;
};

probe kelvra_mesh2d_apex_objective(const kelvra_mesh2d_apex_problem& problem, vec2 uv) {
  probe p;
  p.uv = uv;
  // The box is tested first, so the surface is never evaluated here outside it.
  p.admissible = problem.mesh.box.contains(uv) && mesh2d_succeeded(distances_to_ends(problem, uv, p.lengths));
  if (p.admissible) p.value = problem.value(uv, p.lengths);
  return p;
}

using simplex = std::array<probe, 3>;

// Three exchanges are enough: 3, 2, 1 becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
void kelvra_simplex_sort3(simplex& s) {
  if (s[1].value < s[0].value) std::swap(s[0], s[1]);
  if (s[2].value < s[1].value) std::swap(s[1], s[2]);
  if (s[1].value < s[0].value) std::swap(s[0], s[1]);
}

// One Nelder-Mead step on a sorted simplex.
void improve_simplex(const kelvra_mesh2d_apex_problem& problem, simplex& s) {
  // These names refer to the elements of s itself. The best point is never overwritten, so the
  // best value cannot get worse, but the order is lost and the caller has to sort before the next
  // step.
  auto& [best, second, worst] = s;
  const auto at = [&](vec2 uv) { return kelvra_mesh2d_apex_objective(problem, uv); };
  const vec2 pivot = midpoint(best.uv, second.uv);
  // Along one line, with the pivot at 1 and the worst point at 0, the reflection is at 2, the
  // expansion at 3, and a contraction at 1.5 or 0.5, depending on which side the rival is.
  const probe reflected = at(pivot + (pivot - worst.uv));
  if (reflected.value < best.value) {
    const probe expanded = at(lerp(pivot, reflected.uv, 2.0));
    worst = expanded.value < reflected.value ? expanded : reflected;
  } else if (reflected.value < second.value) {
    worst = reflected;
  } else {
    const probe& rival = reflected.value < worst.value ? reflected : worst;
    const probe contracted = at(lerp(pivot, rival.uv, 0.5));
    if (contracted.value < rival.value) {
      worst = contracted;
    } else {
      // Not even the contraction helped, so both other corners move halfway towards the best one.
      second = at(lerp(best.uv, second.uv, 0.5));
      worst = at(lerp(best.uv, worst.uv, 0.5));
    }
  }
}

// The best point found from an equilateral simplex of that side around the present apex.
probe minimise(const kelvra_mesh2d_apex_problem& problem, double side) {
  const auto at = [&](vec2 offset) { return kelvra_mesh2d_apex_objective(problem, problem.front.apex().uv + offset); };
  // The distance from the centre to the corners. For side 3 it is 1.732, with corners (-1.5,
  // -0.866), (1.5, -0.866) and (0, 1.732), each 3 from the others. The apex is their centre and is
  // not itself probed.
  const double radius = side / std::numbers::sqrt3;
  simplex s{at({-side / 2, -radius / 2}), at({side / 2, -radius / 2}), at({0, radius})};
  for (int step = 0;; ++step) {
    kelvra_simplex_sort3(s);
    const probe& best = s[0];
    // At the step limit the best probe is returned as it is, even an inadmissible one, so the
    // caller has to look at its flag.
    if (step == kMaxSimplexSteps || (best.value < kConvergedValue && best.lengths.within(kConvergedBand))) return best;
    improve_simplex(problem, s);
  }
}

// Searches from ever larger simplices, until one finds unit lengths or has covered the whole face.
vx_status kelvra_mesh2d_apex_simplex(kelvra_mesh2d_apex_problem& problem, bool& found) {
  kelvra_mesh2d& mesh = problem.mesh;
  for (double side = kelvra_mesh2d_mean_boundary_edge(mesh);; side *= 2) {
    // Taken before the search, since an accepted point moves the apex and with it the centre of
    // the next simplex.
    const box2 span = box2::around(problem.front.apex().uv).inflated(side);
    const probe best = minimise(problem, side);
    const bool converged = best.admissible && best.lengths.within(kBand);
    const bool usable = best.admissible && problem.is_on_working_side(best.uv);
    // A converged point replaces the apex even if its value is higher than the best so far; any
    // other has to be at least as good.
    if (usable && (converged || best.value <= problem.best_value)) {
      VX_TRY(kelvra_mesh2d_eval_point(mesh, best.uv, problem.front.apex()));
      problem.lengths = best.lengths;
      problem.best_value = best.value;
    }
    found = converged && usable;
    // Convergence on the wrong side also ends the search, with `found` false and the apex left
    // where it was.
    if (converged || (span.contains(mesh.box.min) && span.contains(mesh.box.max))) return VX_OK;
  }
}

vx_status move_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, vec2 uv, kelvra_mesh2d_split_mode mode,
                    mesh2d_apex_lengths& lengths) {
  // The order matters: the measurement works on the apex just evaluated, and the lengths are read
  // from the splitters that it fills.
  VX_TRY(kelvra_mesh2d_eval_point(mesh, uv, front.apex()));
  VX_TRY(kelvra_mesh2d_measure_apex(mesh, front, mode));
  lengths = {mesh.splitter_a.length(), mesh.splitter_b.length()};
  return VX_OK;
}

}  // namespace

// Starts from the anisotropic apex and corrects it until both lengths are in the band. In simplex
// mode, leaving the face or using up the moves leads on to the simplex search; in other modes the
// last measured point is taken as found. A start outside the boxes returns VX_OK with `found`
// false.
vx_status kelvra_mesh2d_place_apex_tight(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool& found,
                                         mesh2d_apex_lengths& lengths) {
  found = false;
  const vec2 start = kelvra_mesh2d_apex_aniso(mesh, front);
  if (!kelvra_mesh2d_uv_in_boxes(mesh, start)) return VX_OK;
  VX_TRY(move_apex(mesh, front, start, {.subdivide = true}, lengths));

  // A correction that would leave the face is not made: the apex stays at the last point that was measured.
  bool left_face = false;
  int moves = 0;
  for (; moves < kMaxMoves && !left_face && !lengths.within(kBand); ++moves) {
    // The correction is given no front: it builds on what the last move left in the mesh, so each
    // move has to measure before the next one is computed.
    const vec2 uv = kelvra_mesh2d_corrected_apex(mesh, mesh2d_measure::surface);
    left_face = !kelvra_mesh2d_uv_in_boxes(mesh, uv);
    if (!left_face) VX_TRY(move_apex(mesh, front, uv, {.subdivide = false}, lengths));
  }
  if (mesh.tight_uv_mode != mesh2d_tight_uv_mode::simplex || (!left_face && moves < kMaxMoves)) {
    found = true;
    return VX_OK;
  }

  if (left_face) VX_TRY(kelvra_mesh2d_eval_point(mesh, start, front.apex()));
  kelvra_mesh2d_apex_problem problem{mesh, front, lengths};
  problem.best_value = problem.value(front.apex().uv, lengths);
  return kelvra_mesh2d_apex_simplex(problem, found);
}
