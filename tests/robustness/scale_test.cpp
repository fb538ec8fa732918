// The unit in which a model is drawn does not matter.
#include "support/mesher_run.h"

namespace {

using example::cad_builder;
using example::frame;

// A shape built at any unit, with the Euler characteristic its closed surface must have: 2 without
// a handle, 0 with one.
struct solid {
  const char* name;
  void (*build)(cad_builder& model, double unit);
  int euler_characteristic;
};

// The disc closes the base with the same radius, and is reversed to face away from the solid.
void cone(cad_builder& model, double unit) {
  model.cone({}, 3 * unit, 0, 4 * unit);
  model.reversed(model.disc({}, 3 * unit));
}

// The hole goes right through, which makes the characteristic 0. Its circle spans 0.5 to 1.5 units
// in x and y, inside the 3 by 2 faces. The hole is cut from both faces with the radius of the
// cylinder that joins them, and the cylinder is reversed because the material lies outside it.
void pierced_block(cad_builder& model, double unit) {
  const auto faces = model.box({0, 0, 0}, {3 * unit, 2 * unit, unit});
  const frame hole{{unit, unit, 0}};
  model.round_hole(faces[0], hole, unit / 2);
  model.round_hole(faces[1], hole.lifted(unit), unit / 2);
  model.reversed(model.cylinder(hole, unit / 2, unit));
}

constexpr solid kSolids[] = {
    {"cone", cone, 2},
    {"pierced block", pierced_block, 0},
    {"torus", [](cad_builder& model, double unit) { model.torus({}, 3 * unit, unit); }, 0},
};

const mesher_options kVariants[] = {
    {},
    {{"use_dravel", "no"}},
    {{"element_generation", "quad_dominant"}},
    {{"element_generation", "full_quad"}},
    {{"element_order", "quadratic"}},
    {{"geometric_size_mode", "global"}, {"gradation", "1.3"}},
    {{"geometric_size_mode", "global"}, {"gradation", "1.3"}, {"metric", "anisotropic"}},
    {{"discard_input_topology", "yes"}, {"process_3d_topology", "yes"}},
};

// The size is written with the suffix r and the angle has no length, so the same settings serve
// every unit. The variant's options come on top of them.
mesh_report mesh_in_unit(const solid& solid, const mesher_options& options, double unit) {
  mesher_run run;
  solid.build(run.model, unit);
  run.set({{"global_physical_size", "0.06r"}, {"geometric_approximation_angle", "22"}});
  EXPECT_EQ(run.compute(options), VORNIX_OK) << "unit " << unit << "\n" << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, solid.euler_characteristic)) << "unit " << unit;
  return report;
}

TEST(Scale, LeavesTheMeshSoundAndOfAboutTheSameCount) {
  for (const solid& solid : kSolids) {
    for (const mesher_options& options : kVariants) {
      SCOPED_TRACE(solid.name + (" " + testing::PrintToString(options)));
      const mesh_report expected = mesh_in_unit(solid, options, 1);
      for (const double unit : {1e-3, 1e3}) {
        const mesh_report scaled = mesh_in_unit(solid, options, unit);
        // The count may drift by a tenth: 1000 vertices at unit 1 allow 900 to 1100.
        EXPECT_NEAR(scaled.vertices, expected.vertices, 0.1 * expected.vertices) << "unit " << unit;
        // Area grows with the square of the unit, a factor of 1e6 at 1e3, which is divided out
        // before comparing.
        EXPECT_NEAR(scaled.area / (unit * unit), expected.area, 0.01 * expected.area) << "unit " << unit;
      }
    }
  }
}

}  // namespace

namespace {

// Beyond the range in which the mesher holds sizes, a CAD model is refused as an input mesh is, before any meshing.
TEST(Scale, OutOfTheRangeOfSizesRefusesTheModel) {
  for (const double unit : {1e-25, 1e25}) {
    mesher_run run;
    cone(run.model, unit);
    // The status and the message are both checked, so an error raised for another reason does not
    // pass.
    EXPECT_EQ(run.compute({{"global_physical_size", "0.06r"}}), VORNIX_ERROR) << "unit " << unit;
    EXPECT_TRUE(run.logged("lie outside the range")) << run.log();
  }
}

// Far from the origin the coordinates keep too few digits for small sizes. What decides is the smallest size that
// the run reaches, which the minimum size only bounds: a minimum size far below every size in use refuses nothing.
TEST(Scale, FarFromTheOriginTheSmallestSizeReachedDecides) {
  const mesher_options global = {{"physical_size_mode", "global"}, {"global_physical_size", "0.02r"}};
  const mesher_options anisotropic = {{"metric", "anisotropic"}, {"geometric_size_mode", "global"}};
  // The two cases at 1e8 differ only in size: neighbouring doubles there are about 1.5e-8 apart,
  // and 0.02r is accepted where 1e-4r is refused. At 1e16 they are 2 apart, more than the sphere's
  // radius of 1, so neither set of options can succeed.
  const struct {
    double offset;
    mesher_options options;
    bool sound;
  } cases[] = {
      {0, {{"min_size", "1e-12r"}}, true},
      {1e6, anisotropic, true},
      {1e8, global, true},
      {1e8, {{"physical_size_mode", "global"}, {"global_physical_size", "1e-4r"}}, false},
      {1e16, global, false},
      {1e16, anisotropic, false},
  };
  for (const auto& c : cases) {
    std::string trace = "offset " + std::to_string(c.offset);
    for (const auto& [name, value] : c.options) trace += std::string(" ") + name + "=" + value;
    SCOPED_TRACE(trace);
    mesher_run run;
    run.model.sphere(frame{{c.offset, 0, 0}}, 1);
    const vornix_status status = run.compute(c.options);
    if (c.sound) {
      EXPECT_EQ(status, VORNIX_OK) << run.log();
      // EXPECT does not stop the test, so the mesh is only examined when the run succeeded.
      if (status == VORNIX_OK) {
        EXPECT_TRUE(is_sound_solid(run.report(), 2));
      }
    } else {
      EXPECT_EQ(status, VORNIX_ERROR) << run.log();
      EXPECT_TRUE(run.logged("carry too few digits for the smallest size asked")) << run.log();
      EXPECT_TRUE(run.logged("move the model nearer to the origin or ask for larger sizes")) << run.log();
    }
  }
}

// Within the digits that the refusal asks for, a model drawn far from the origin meshes as it does at the origin.
TEST(Scale, FarFromTheOriginTheMeshKeepsItsCountAndShape) {
  // Each offset is large but still accepted: doubles near 4e6 are about 5e-10 apart, near 1e7
  // about 2e-9.
  const struct {
    const char* name;
    void (*build)(cad_builder& model, double x);
    double far;
    int euler_characteristic;
  } cases[] = {
      {"sphere",
       [](cad_builder& model, double x) {
         model.sphere(frame{{x, 0, 0}}, 1);
       },
       4e6, 2},
      {"torus",
       [](cad_builder& model, double x) {
         model.torus(frame{{x, 0, 0}}, 3, 1);
       },
       1e7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mesh_report reports[2];
    for (const int shifted : {0, 1}) {
      mesher_run run;
      c.build(run.model, shifted ? c.far : 0);
      // ASSERT, as the comparisons below need both reports.
      ASSERT_EQ(run.compute({{"global_physical_size", "0.01r"}}), VORNIX_OK) << run.log();
      reports[shifted] = run.report();
      EXPECT_TRUE(is_sound_solid(reports[shifted], c.euler_characteristic)) << "shifted " << shifted;
    }
    const mesh_report &origin = reports[0], &far = reports[1];
    // The count and mean quality must agree within narrow bounds both ways. The worst triangle and
    // the longest side each hang on a single element, so they get wider bounds, and only against
    // getting worse.
    EXPECT_NEAR(far.triangles, origin.triangles, 0.01 * origin.triangles);
    EXPECT_NEAR(far.triangle_quality.mean(), origin.triangle_quality.mean(), 0.01);
    EXPECT_GT(far.triangle_quality.min, 0.5 * origin.triangle_quality.min);
    EXPECT_LT(far.side_length.max, 1.2 * origin.side_length.max);
  }
}

}  // namespace
