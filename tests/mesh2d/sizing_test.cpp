// Surface evaluation, induced metrics and lengths.
#include <gtest/gtest.h>

#include <numbers>

#include "mesh2d/lengths.h"
#include "test_face.h"

namespace {

// The corners of the loop become mesh vertices 5 to 8: 5 at the origin, 6 at the end of u, 7
// opposite the origin and 8 at the end of v. Set the surface before calling this, because adding
// the loop evaluates it.
kelvra_mesh2d& build(test_face& face, vec2 extent = {1, 1}) {
  face.add_loop(rectangle({0, 0}, extent));
  EXPECT_EQ(kelvra_face_mesher_build_mesh2d(face.session), VX_OK);
  return face.mesh();
}

// The unit cylinder.
surface_point cylinder(vec2 uv) {
  return {{std::cos(uv.x), std::sin(uv.x), uv.y}, {-std::sin(uv.x), std::cos(uv.x), 0}, {0, 0, 1}};
}

TEST(Sizing, InducedMetricMeasuresAsSpaceDoes) {
  for (const bool anisotropic : {false, true}) {
    test_face face(2);
    face.surface = [](vec2 uv) { return surface_point{{3 * uv.x + uv.y, 2 * uv.y, uv.x}, {3, 0, 1}, {1, 2, 0}}; };
    if (anisotropic) face.use_metric([](vec2) { return kelvra_metric{{0.6f, 0.8f, 0}, {0, 0, 1}, {0.5f, 2, 0.1f}}; });
    kelvra_mesh2d& mesh = build(face);
    // Vertex 5 comes first because the other lengths need its metric. Measured against itself its
    // length is 0, and so is the tolerance.
    for (const int v : {5, 6, 7, 8}) {
      ASSERT_EQ(kelvra_mesh2d_vertex_metric(mesh, v), VX_OK);
      double length;
      ASSERT_EQ(kelvra_mesh2d_edge_length(mesh, 5, v, length), VX_OK);
      EXPECT_NEAR(kelvra_mesh2d_edge_length_uv(mesh.uv(5), mesh.vertex_metrics[5], mesh.uv(v), mesh.vertex_metrics[v]),
                  length, 1e-5 * length);
    }
  }
}

TEST(Sizing, PoleBorrowsDerivativesButKeepsItsPoint) {
  test_face face;
  face.surface = [](vec2 uv) { return surface_point{{uv.x * uv.y, uv.y, 0}, {uv.y, 0, 0}, {uv.x, 1, 0}}; };
  face.session.du2 = 0.01;
  kelvra_mesh2d_surface_eval& eval = build(face).surface_eval;
  for (const double v : {0.0, 0.001}) {
    eval.move_to({0.5, v});
    vec3 su, sv, xyz;
    ASSERT_EQ(kelvra_mesh2d_surface_eval_derivatives(eval, su, sv), VX_OK);
    ASSERT_EQ(kelvra_mesh2d_surface_eval_point(eval, xyz), VX_OK);
    // At v = 0 the derivative along u vanishes, so it is taken 0.01 further along v: 0.01 there,
    // and 0.011 at v = 0.001. The point stays at the v that was asked for.
    EXPECT_NEAR(su.x, v + 0.01, 1e-12);
    EXPECT_EQ(xyz, (vec3{0.5 * v, v, 0}));
  }
}

TEST(Sizing, FailingSurfaceIsNotMistakenForThePreviousPoint) {
  test_face face(2);
  face.surface = [](vec2 uv) { return surface_point{{uv.x > 2 ? vx_infinity : uv.x, uv.y, 0}, {3, 0, 0}, {0, 1, 0}}; };
  kelvra_mesh2d& mesh = build(face);
  ASSERT_EQ(kelvra_mesh2d_vertex_metric(mesh, 5), VX_OK);

  bool ok;
  mesh.surface_eval.move_to({3, 0});
  EXPECT_EQ(kelvra_mesh2d_surface_eval_search(mesh.surface_eval, false, ok), VX_ERROR);
  EXPECT_FALSE(ok);
  kelvra_mesh2d_metric metric;
  ASSERT_EQ(kelvra_mesh2d_induced_metric(mesh, mesh.surface_eval, mesh.sizes[5], metric), VX_OK);
  // This is 1 / 2², for a derivative of length one. The su of length 3 found at vertex 5 would
  // have given 9 / 4 = 2.25.
  EXPECT_EQ(metric.a, 0.25f);
}

TEST(Sizing, SplitterFollowsTheSurfaceUpToOneUnit) {
  constexpr double kTurn = 2 * std::numbers::pi;
  test_face face(kTurn / 0.9);
  face.surface = cylinder;
  kelvra_mesh2d& mesh = build(face, {kTurn, 100});
  // Rounding keeps sin(2π) from being exactly 0. With one shared point the chord is exactly 0, as
  // the split without subdivision expects below.
  mesh.vertices[6].xyz = mesh.xyz(5);
  mesh.split_length = 0.02;
  mesh.split_min_step = 0.0005;
  kelvra_mesh2d_edge_splitter& splitter = mesh.splitter_a;
  const auto split = [&](int to, kelvra_mesh2d_split_mode mode) {
    for (const int v : {5, to}) VX_TRY(kelvra_mesh2d_vertex_metric(mesh, v));
    return kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, 5), kelvra_mesh2d_vertex_end(mesh, to), mode,
                                    splitter);
  };

  ASSERT_EQ(split(6, {.measure_uv = true}), VX_OK);
  EXPECT_NEAR(splitter.length(), 0.9, 1e-3);
  EXPECT_NEAR(splitter.uv_length(), 0.9, 1e-5);
  ASSERT_EQ(split(6, {.subdivide = false}), VX_OK);
  EXPECT_EQ(splitter.length(), 0);

  ASSERT_EQ(split(8, {}), VX_OK);
  EXPECT_NEAR(splitter.length(), 90 / kTurn, 1e-4);
  // At 0.02 units a sample, the 14.3 units of this edge would take some 716 samples; the bound is
  // 100.
  EXPECT_LT(splitter.samples.size(), 2 / mesh.split_length);

  // The size callback reads this member at each call, so the new size counts although the mesh is
  // already built.
  face.size = [](vec2) { return 0; };
  EXPECT_EQ(split(8, {}), VX_ERROR);
}

}  // namespace
