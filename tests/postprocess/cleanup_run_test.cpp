// Pinches, duplicates and ghost vertices as they arise in whole runs, from imposed discretisations.
#include <gtest/gtest.h>

#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/containers.h"

namespace {

// Number of the message that reports crossings left in the surface. The rhombus test expects it
// once with the manifold pass and not at all without it.
constexpr int kIntersectionsRemain = 3008100;

using example::point2;

// Makes a CAD edge a single segment between its ends, of which a free one gives way to its middle.
void impose_segment(vornix_dcad* dcad, vornix_cad_edge* edge, int free_end = 0) {
  vornix_dcad_edge_discretization* imposed = nullptr;
  ASSERT_EQ(vornix_dcad_get_edge_discretization(dcad, edge, &imposed), VORNIX_OK);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 2);
  // The parameters come from the edge's own range. With a range of 0 to 1, a free start puts the
  // two vertices at 0.5 and 1, a free end at 0 and 0.5.
  auto [first, last] = vx_get(vornix_cad_edge_get_range, edge);
  if (free_end != 0) {
    vornix_dcad_edge_discretization_set_property(imposed, free_end);
    (free_end == VORNIX_DISCRETIZATION_FREE_START ? first : last) = (first + last) / 2;
  }
  // Vertices of a discretisation are numbered from 1, in the order of the parameter.
  for (const auto& [index, t] : {std::pair{1, first}, {2, last}}) {
    vec2 uv;
    vornix_cad_edge_curve(edge, t, uv.data(), nullptr, nullptr);
    // Taking (u, v, 0) as the position holds only where the face maps the edge there. The bulge
    // does so too, since one factor of its height vanishes on each side.
    const vec3 xyz = {uv.x, uv.y, 0};
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, index, t, uv.data(), xyz.data());
  }
}

// Over a convex outline, the height is the product of the areas that a point spans with its sides.
example::surface bulge(const std::vector<point2>& outline) {
  // The outline is captured by value, so the surface stays usable after the caller's vector is
  // gone. It must run counterclockwise for every factor to be positive inside.
  return [=](double u, double v) {
    // The height starts at 1, the empty product, with zero derivatives; each side then multiplies
    // in its factor.
    example::surface_point s = {{u, v, 1}, {1, 0, 0}, {0, 1, 0}, {}, {}, {}};
    for (size_t i = 0; i < outline.size(); ++i) {
      const point2 side = outline[(i + 1) % outline.size()] - outline[i];
      // Twice the area of the triangle that the point spans with this side, and its two constant
      // slopes. At the centre of the rhombus below each of the four factors is 0.6, so the height
      // there is 0.1296.
      const double f = cross(side, point2{u, v} - outline[i]), fu = -side.v, fv = side.u;
      // Product rule for a linear factor, whose own second derivatives are zero. Second
      // derivatives are updated first, then the first ones, then the height, because each line
      // needs the lower orders from before this side.
      s.duu.z = s.duu.z * f + 2 * s.du.z * fu;
      s.duv.z = s.duv.z * f + s.du.z * fv + s.dv.z * fu;
      s.dvv.z = s.dvv.z * f + 2 * s.dv.z * fv;
      s.du.z = s.du.z * f + s.p.z * fu;
      s.dv.z = s.dv.z * f + s.p.z * fv;
      s.p.z *= f;
    }
    return s;
  };
}

// The sizes of 10 dwarf outlines at most 2 across, so the meshes stay as coarse as their imposed
// edges.
const mesher_options kCoarse = {{"use_dravel", "no"},
                                {"valid", "1"},
                                {"physical_size_mode", "global"},
                                {"global_physical_size", "10"},
                                {"max_size", "10"},
                                {"optimisation_level", "low"},
                                {"correct_surface_intersections", "no"}};

// The flat face is reversed to look down while the bulge above looks up, so together they bound a
// volume. Each side of the outline becomes two CAD edges, one per face, and both get the same two
// end points.
void add_cushion(mesher_run& run, const std::vector<point2>& outline) {
  std::vector<vornix_cad_edge*> edges;
  for (vornix_cad_face* face : {run.model.reversed(run.model.plane({})), run.model.face(bulge(outline))}) {
    for (size_t i = 0; i < outline.size(); ++i) {
      edges.push_back(run.model.line(face, outline[i], outline[(i + 1) % outline.size()]));
    }
  }
  for (vornix_cad_edge* edge : edges) impose_segment(run.dcad(), edge);
  run.set(kCoarse);
}

// With four corners only, each face is two triangles. Both are cut along the same diagonal, so
// four triangles share that side, which is the one pinch logged.
TEST(CleanupRun, TwoFacesOnOneRhombusMakeAClosedManifold) {
  for (const char* manifold : {"0", "1"}) {
    mesher_run run;
    add_cushion(run, {{-1, 0}, {0, -0.6}, {1, 0}, {0, 0.6}});
    // The manifold pass stops at the first split, which may be that of the flat face: the bulge then lies on it, which
    // the count of crossings finds, though the corrections are off.
    const bool flattened = *manifold == '1';
    EXPECT_EQ(run.compute({{"preserve_manifoldness", manifold}}), flattened ? VORNIX_WARNING : VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("VALID.Kelvra.mpp.corrections.pinch.count = 1\n")) << run.log();
    EXPECT_TRUE(is_sound_surface(run.report(), 2));
    EXPECT_EQ(run.report().free_sides, 0);
    EXPECT_EQ(run.messages(kIntersectionsRemain).size(), flattened ? 1 : 0);
    if (!flattened) {
      EXPECT_GT(run.report().volume, 0);
    }
  }
}

// Each face is a single triangle on the same three corners. A vertex inside each splits it in
// three, which gives 2 * 3 = 6 triangles and 3 + 2 = 5 vertices.
TEST(CleanupRun, TwoFacesOnOneTriangleEncloseAVolume) {
  mesher_run run;
  add_cushion(run, {{0, 0}, {1, 0}, {0.5, 0.9}});
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_EQ(run.report().triangles, 6);
  EXPECT_EQ(run.report().vertices, 5);
}

TEST(CleanupRun, ThePointBetweenTwoCadEdgesGoesWhenTheirDiscretisationLeavesItOut) {
  mesher_run run;
  vornix_cad_face* const face = run.model.plane({});
  const std::vector<point2> outline = {{0, 0}, {0.6, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<vornix_cad_edge*> edges;
  for (size_t i = 0; i < outline.size(); ++i) edges.push_back(run.model.line(face, outline[i], outline[(i + 1) % 5]));
  impose_segment(run.dcad(), edges[0], VORNIX_DISCRETIZATION_FREE_END);
  impose_segment(run.dcad(), edges[1], VORNIX_DISCRETIZATION_FREE_START);
  ASSERT_EQ(run.compute(kCoarse), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.logged("VALID.Kelvra.mpp.operation.ghost_removed.count = 1\n")) << run.log();
  EXPECT_FALSE(vx_contains(run.snapshot().points, vec3{0.6, 0, 0}));
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  // The point left out lies on the straight lower side, so the unit square keeps its whole area.
  EXPECT_NEAR(run.report().area, 1, 1e-12);
}

TEST(CleanupRun, AFreeEndThatMustStayIsReportedWithItsCadEdge) {
  constexpr int kDiscretizationNotRespected = 3008004;
  mesher_run run;
  vornix_cad_face* const face = run.model.plane({});
  // Without its second corner the outline would cut through the notch.
  const std::vector<point2> outline = {{0, 0}, {1, 0}, {1, 1}, {0.9, 0.2}, {0, 1}};
  std::vector<vornix_cad_edge*> edges;
  for (size_t i = 0; i < outline.size(); ++i) edges.push_back(run.model.line(face, outline[i], outline[(i + 1) % 5]));
  impose_segment(run.dcad(), edges[0], VORNIX_DISCRETIZATION_FREE_END);
  impose_segment(run.dcad(), edges[1], VORNIX_DISCRETIZATION_FREE_START);
  // The other sides are single segments too, so the outline has no vertices besides its five
  // corners.
  for (const int i : {2, 3, 4}) impose_segment(run.dcad(), edges[i]);
  ASSERT_EQ(run.compute(kCoarse), VORNIX_OK) << run.log();
  std::vector<int> reported;
  for (const recorded_message& message : run.messages(kDiscretizationNotRespected))
    reported.push_back(message.integers.at(0));
  // The order in which the two edges are reported does not matter. They are the first two lines
  // added, with ids 1 and 2.
  std::ranges::sort(reported);
  EXPECT_EQ(reported, (std::vector{1, 2})) << run.log();
  EXPECT_TRUE(vx_contains(run.snapshot().points, vec3{1, 0, 0}));
}

}  // namespace
