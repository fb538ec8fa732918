// The option element_generation, through whole runs.
#include "support/mesher_run.h"

namespace {

// An explicit global size, so that the tests below can count on it: 0.25 cuts a unit side into
// four.
mesher_options sized(const char* elements, const char* size) {
  return {{"element_generation", elements}, {"physical_size_mode", "global"}, {"global_physical_size", size}};
}

TEST(ElementTypes, FillASquareWithAHole) {
  // The empty entry leaves the defaults in place; each of the others changes one option.
  const mesher_options variants[] = {{}, {{"optimisation", "no"}}, {{"avoid_triangles_near_boundary", "yes"}}};
  for (const std::string elements : {"quad_dominant", "full_quad"}) {
    for (const mesher_options& variant : variants) {
      // The pointer difference is the variant's index, so a failure names it: "full_quad 1" is the
      // run without optimisation.
      SCOPED_TRACE(elements + " " + std::to_string(&variant - variants));
      mesher_run run;
      run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                        {{{0.3, 0.3, 0}, {0.3, 0.7, 0}, {0.7, 0.7, 0}, {0.7, 0.3, 0}}});
      run.set(variant);
      ASSERT_EQ(run.compute(sized(elements.c_str(), "0.07")), VORNIX_OK) << run.log();
      const mesh_report report = run.report();
      // An Euler characteristic of 0 is that of a disc (1) with one hole taken out.
      EXPECT_TRUE(is_sound_surface(report, 0));
      // The unit square less the hole: 1 - 0.4 * 0.4 = 0.84.
      EXPECT_NEAR(report.area, 0.84, 1e-9);
      // Below 1 means no triangle at all for full_quad. For quad_dominant some may stay, but fewer
      // than a quarter of the quadrangles.
      EXPECT_LT(report.triangles, elements == "full_quad" ? 1 : report.quadrangles / 4);
      EXPECT_GT(report.quadrangle_quality.min, 0);
    }
  }
}

TEST(ElementTypes, FullQuadClosesSolidsWithoutATriangle) {
  // For a closed surface with g handles the characteristic is 2 - 2g: 0 for the torus with its
  // one, -4 for the plate with three.
  for (const auto& [model, euler] : {std::pair{"sphere", 2}, {"cone", 2}, {"torus", 0}, {"plate", -4}}) {
    SCOPED_TRACE(model);
    mesher_run run(model);
    ASSERT_EQ(run.compute(sized("full_quad", "0.2")), VORNIX_OK) << run.log();
    EXPECT_TRUE(is_sound_solid(run.report(), euler));
    EXPECT_EQ(run.report().triangles, 0);
    EXPECT_GT(run.report().quadrangle_quality.min, 0);
  }
  mesher_run cube("box");
  ASSERT_EQ(cube.compute(sized("full_quad", "0.25")), VORNIX_OK) << cube.log();
  // Six faces of 4 x 4 quadrangles make 96. With four sides each, shared by two, there are 192
  // sides, and Euler's formula leaves 192 - 96 + 2 = 98 vertices.
  EXPECT_EQ(cube.report().quadrangles, 96);
  EXPECT_EQ(cube.report().vertices, 98);
}

// A map that asks every face for quadrilaterals alone gives what full_quad gives: the post-processing that splits or
// optimises elements must leave those faces without a triangle too.
TEST(ElementTypes, LocalQuadrilateralsOnlyCloseSolidsWithoutATriangle) {
  const auto quads_only = [](int32_t, int32_t* kind, void*) -> vornix_status {
    *kind = VORNIX_ELEMENTS_QUADS_ONLY;
    return VORNIX_OK;
  };
  for (const auto& [model, euler] : {std::pair{"sphere", 2}, {"cone", 2}, {"torus", 0}}) {
    SCOPED_TRACE(model);
    mesher_run run(model);
    vornix_element_generation_map* map =
        vornix_element_generation_map_new(run.model.cad(), VORNIX_ELEMENT_GENERATION_PER_FACE, quads_only, nullptr);
    // The map has to be on the session before the run, since "local" takes the kinds from it.
    ASSERT_EQ(vornix_kelvra_set_element_generation_map(run.session(), map), VORNIX_OK);
    ASSERT_EQ(run.compute(sized("local", "0.2")), VORNIX_OK) << run.log();
    EXPECT_TRUE(is_sound_solid(run.report(), euler));
    EXPECT_EQ(run.report().triangles, 0);
  }
}

TEST(ElementTypes, RectangleTrianglesAreHalvedQuadrangles) {
  mesher_run run("box");
  run.set({{"generate_rectangle_triangles", "yes"}});
  ASSERT_EQ(run.compute(sized("triangle", "0.25")), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_EQ(run.report().quadrangles, 0);
  // Twice the 96 quadrangles that full_quad gives at this size: each is cut along one diagonal.
  EXPECT_EQ(run.report().triangles, 192);
}

// At twice this size both seams want bridges, which would cross.
TEST(ElementTypes, FullQuadMeshesACoarseTorus) {
  mesher_run run("torus");
  ASSERT_EQ(run.compute(sized("full_quad", "5")), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 0));
}

TEST(ElementTypes, LocalFollowsTheMapFaceByFace) {
  // Even ids ask for quadrilaterals and odd ones for triangles, so both kinds must meet along the
  // box's edges without a gap.
  const auto kind_of = [](int32_t face_id, int32_t* kind, void*) -> vornix_status {
    *kind = face_id % 2 == 0 ? VORNIX_ELEMENTS_QUADS_ONLY : VORNIX_ELEMENTS_TRIANGLES;
    return VORNIX_OK;
  };
  mesher_run run("box");
  vornix_element_generation_map* map =
      vornix_element_generation_map_new(run.model.cad(), VORNIX_ELEMENT_GENERATION_PER_FACE, kind_of, nullptr);
  ASSERT_EQ(vornix_kelvra_set_element_generation_map(run.session(), map), VORNIX_OK);
  ASSERT_EQ(run.compute(sized("local", "0.2")), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  // One tag for each face of the box, so that the loop below sees both kinds.
  EXPECT_EQ(run.report().element_tags.size(), 6u);
  for (const mesh_element& element : run.snapshot().elements) {
    // The tag stands in for the face id that the map was asked with, so the parity must agree with
    // kind_of.
    ASSERT_EQ(element.corners.size(), element.tag % 2 == 0 ? 4u : 3u) << element.tag;
  }
}

}  // namespace
