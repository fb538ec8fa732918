/*
 * Pairs each sample solid's build function with the exact measures of the result. The functions
 * only add faces to a cad_builder, which joins them where their edges coincide, so neighbouring
 * shapes must be given matching radii and positions.
 */
#include "models/builtin_models.h"

#include <numbers>

namespace example {
namespace {

constexpr double kPi = std::numbers::pi;

void build_box(cad_builder& builder) { builder.box({0, 0, 0}, {1, 1, 1}); }

void build_cylinder(cad_builder& builder) {
  builder.cylinder({}, 1, 2);
  // A disc faces up its frame's z, which at the base points into the solid.
  builder.reversed(builder.disc({}, 1));
  builder.disc(frame().lifted(2), 1);
}

void build_cone(cad_builder& builder) {
  builder.cone({}, 3, 0, 4);
  builder.reversed(builder.disc({}, 3));
}

void build_sphere(cad_builder& builder) { builder.sphere({}, 1); }

void build_torus(cad_builder& builder) { builder.torus({}, 3, 1); }

void build_plate(cad_builder& builder) {
  constexpr double kThickness = 0.5, kHoleRadius = 0.5;
  const auto faces = builder.box({0, 0, 0}, {6, 2, kThickness});
  for (const double x : {1, 3, 5}) {
    const frame hole{{x, 1, 0}};
    builder.round_hole(faces[0], hole, kHoleRadius);
    builder.round_hole(faces[1], hole.lifted(kThickness), kHoleRadius);
    // A cylinder faces away from its axis, here into the plate's material, so the wall is turned
    // round.
    builder.reversed(builder.cylinder(hole, kHoleRadius, kThickness));
  }
}

// For the plate, the volume loses 3 * pi * 0.25 * 0.5 = 3 pi / 8, and three through holes give 2 -
// 2 * 3 = -4.
constexpr builtin_model kModels[] = {
    {"box", "the unit cube", build_box, 6, 1, 2},
    {"cylinder", "radius 1, height 2", build_cylinder, 6 * kPi, 2 * kPi, 2},
    {"cone", "radius 3, height 4", build_cone, 24 * kPi, 12 * kPi, 2},
    {"sphere", "radius 1", build_sphere, 4 * kPi, 4 * kPi / 3, 2},
    {"torus", "radii 3 and 1", build_torus, 12 * kPi* kPi, 6 * kPi* kPi, 0},
    // Each hole has as much wall as it takes from the top and the bottom.
    {"plate", "6 x 2 x 0.5, with three holes of diameter 1", build_plate, 32, 6 - 3 * kPi / 8, -4},
};

}  // namespace

std::span<const builtin_model> builtin_models() { return kModels; }

const builtin_model* find_builtin_model(std::string_view name) {
  for (const builtin_model& model : kModels) {
    if (model.name == name) return &model;
  }
  return nullptr;
}

}  // namespace example
