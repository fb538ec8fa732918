// Edges that join the same two points, as the two halves of a drill point do: each must keep a vertex between its ends,
// or both become one chord and the solid is lost.
#include <array>
#include <numbers>

#include "support/mesher_run.h"

namespace {

constexpr double kPi = std::numbers::pi;
// A drill point as it comes out of CAD systems, meshed up to a size far above its own.
constexpr double kRadius = 2.54, kDepth = 1.47;
constexpr const char* kCoarseSize = "11";

using example::point2;
using example::point3;

// The cone at the bottom of a round hole, in two halves as CAD systems often cut it, each bounded by a semicircle, two
// generators and the apex, which lies `depth` below the centre of the base. Its faces look at the axis.
std::array<vornix_cad_face*, 2> drill_point(example::cad_builder& model, point3 centre, double depth) {
  std::array<vornix_cad_face*, 2> halves;
  for (const int half : {0, 1}) {
    const double first = half * kPi;
    halves[half] = model.patch(
        [=](double u, double v) {
          const point3 round{std::cos(u), std::sin(u), 0}, turned{-std::sin(u), std::cos(u), 0};
          const point3 down{0, 0, -depth};
          return example::surface_point{.p = centre + (1 - v) * kRadius * round + v * down,
                                        .du = (1 - v) * kRadius * turned,
                                        .dv = down - kRadius * round,
                                        .duu = -(1 - v) * kRadius * round,
                                        .duv = -kRadius * turned};
        },
        {first, 0}, {first + kPi, 1});
  }
  return halves;
}

// The wall of a round hole from `bottom` up, one periodic face whose seam ends at a point of both semicircles of its
// lower rim. Its face looks away from the axis.
vornix_cad_face* wall(example::cad_builder& model, point3 bottom, double height) {
  vornix_cad_face* face = model.face([=](double u, double v) {
    const point3 round{std::cos(u), std::sin(u), 0}, turned{-std::sin(u), std::cos(u), 0};
    return example::surface_point{.p = bottom + kRadius * round + point3{0, 0, v * height},
                                  .du = kRadius * turned,
                                  .dv = {0, 0, height},
                                  .duu = -kRadius * round};
  });
  const double u_range[] = {0, 2 * kPi}, v_range[] = {0, 1};
  vornix_cad_face_set_surface_parametric_range(face, u_range, v_range);
  vornix_cad_face_set_surface_periodicity(face, 1, 0, 2 * kPi, 0);
  model.lines(face, {{0, 0}, {kPi, 0}, {2 * kPi, 0}, {2 * kPi, 1}, {0, 1}});
  return face;
}

// A flat base under the cone, whose rim is cut in the same two halves.
void base(example::cad_builder& model, point2 centre) {
  vornix_cad_face* plane = example::cad_builder::reversed(model.plane({}));
  for (const double from : {0.0, kPi}) model.arc(plane, centre, kRadius, from, from + kPi);
}

// A blind hole of depth `depth` down to its drill point, from the top face of a plate.
void blind_hole(example::cad_builder& model, vornix_cad_face* top, point3 centre, double depth) {
  model.round_hole(top, {centre}, kRadius);
  example::cad_builder::reversed(wall(model, centre - point3{0, 0, depth}, depth));
  drill_point(model, centre - point3{0, 0, depth}, kDepth);
}

struct model_case {
  const char* name;
  void (*build)(example::cad_builder& model);
};

const model_case kModels[] = {
    {"a drill point on a flat base",
     [](example::cad_builder& model) {
       drill_point(model, {0, 0, 0}, -kDepth);
       base(model, {0, 0});
     }},
    {"a drill point under a round wall",
     [](example::cad_builder& model) {
       constexpr double kHeight = 3;
       model.disc(example::frame().lifted(kHeight), kRadius);
       wall(model, {0, 0, 0}, kHeight);
       for (vornix_cad_face* half : drill_point(model, {0, 0, 0}, kDepth)) example::cad_builder::reversed(half);
     }},
    {"a plate with blind holes",
     [](example::cad_builder& model) {
       constexpr double kLength = 40, kWidth = 20, kThickness = 8, kHoleDepth = 4;
       const std::vector<vornix_cad_face*> faces = model.box({0, 0, 0}, {kLength, kWidth, kThickness});
       for (const double x : {6.0, 14.0, 22.0, 30.0}) {
         for (const double y : {5.0, 14.0}) blind_hole(model, faces[1], {x, y, kThickness}, kHoleDepth);
       }
     }},
};

TEST(DrillPoint, EachHalfKeepsAVertexOnItsRimAtAnySize) {
  for (const auto& [name, build] : kModels) {
    for (const char* dravel : {"yes", "no"}) {
      for (const char* size : {kCoarseSize, "2", "0.5"}) {
        SCOPED_TRACE(std::string(name) + ", preprocessing " + dravel + ", size " + size);
        mesher_run run;
        build(run.model);
        const mesher_options options = {{"use_dravel", dravel},
                                        {"physical_size_mode", "global"},
                                        {"global_physical_size", size},
                                        {"max_size", size}};
        ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
        EXPECT_TRUE(is_sound_solid(run.report(), 2));
      }
    }
  }
}

}  // namespace
