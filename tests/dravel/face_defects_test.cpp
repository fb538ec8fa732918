// Whole runs on faces with tiny edges, gaps and badly scaled parameters.
#include <ranges>

#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

// Tests find reports by these numbers, which must match those the mesher emits.
constexpr int kFaceDiscarded = 3008002;
constexpr int kTinyEdgeRemoved = 3008041;
constexpr int kTinyEdgeLeft = 3008042;
constexpr int kTessellationKept = 3008050;

const mesher_options kSize{{"global_physical_size", "0.1"}};

// Draws one line fewer than there are corners and never joins the last to the first, so a chain
// stays open unless it repeats its first corner.
void add_chain(mesher_run& run, vornix_cad_face* face, const std::vector<example::point2>& corners) {
  for (size_t i = 1; i < corners.size(); ++i) run.model.line(face, corners[i - 1], corners[i]);
}

TEST(FaceDefects, ATinyEdgeIsRemovedOrReported) {
  for (const bool remove : {true, false}) {
    mesher_run run;
    // The corner at (1, 1) is cut off by an edge about 1.4e-6 long, far below the mesh size of
    // 0.1.
    run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1 - 1e-6, 0}, {1 - 1e-6, 1, 0}, {0, 1, 0}});
    if (!remove) run.set({{"remove_tiny_uv_edges", "no"}});
    ASSERT_EQ(run.compute(kSize), VORNIX_OK) << run.log();
    const auto reports = run.messages(remove ? kTinyEdgeRemoved : kTinyEdgeLeft);
    ASSERT_FALSE(reports.empty()) << run.log();
    EXPECT_EQ(reports[0].integers, std::vector{1});
    EXPECT_TRUE(run.messages(remove ? kTinyEdgeLeft : kTinyEdgeRemoved).empty());
    EXPECT_TRUE(is_sound_surface(run.report(), 1));
    EXPECT_NEAR(run.report().area, 1, 1e-4);
    // An edge that is kept becomes a mesh side of its own tiny length, so the shortest side tells
    // whether it was removed.
    EXPECT_EQ(run.report().side_length.min > 0.01, remove);
  }
}

// A session that was given no level reports the removal, as above; verbose=0 silences the repair's reports.
TEST(FaceDefects, ATinyEdgeIsRemovedSilentlyAtVerboseZero) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1 - 1e-6, 0}, {1 - 1e-6, 1, 0}, {0, 1, 0}});
  run.set({{"verbose", "0"}});
  ASSERT_EQ(run.compute(kSize), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.messages(kTinyEdgeRemoved).empty()) << run.log();
  // The edge is gone all the same; only its report is missing.
  EXPECT_GT(run.report().side_length.min, 0.01);
}

TEST(FaceDefects, AGapAtACornerIsClosed) {
  mesher_run run;
  // The last side stops at (0, 0.1), one mesh size short of the first corner. The area is checked
  // less tightly than for a closed outline, which leaves room for where the two ends are joined.
  add_chain(run, run.model.plane({}), {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.1}});
  ASSERT_EQ(run.compute(kSize), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_surface(run.report(), 1));
  EXPECT_NEAR(run.report().area, 1, 0.02);
}

// Gives the whole 4 by 1 rectangle as two triangles, including the side that the face's edges
// lack. Mesh indices start at 1, hence the i + 1.
vornix_status tessellate_rectangle(double, double, double, void*, vornix_mesh* mesh, void*) {
  const double corners[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}};
  const int32_t triangles[2][3] = {{1, 2, 3}, {1, 3, 4}};
  vornix_mesh_set_vertex_count(mesh, 4);
  vornix_mesh_set_triangle_count(mesh, 2);
  for (int i = 0; i < 4; ++i) vornix_mesh_set_vertex_coordinates(mesh, i + 1, corners[i]);
  for (int i = 0; i < 2; ++i) vornix_mesh_set_triangle_vertices(mesh, i + 1, triangles[i]);
  return VORNIX_OK;
}

TEST(FaceDefects, AFaceThatLacksALongSideIsDiscardedOrTessellated) {
  for (const bool tessellate : {false, true}) {
    mesher_run run;
    vornix_cad_face* open = run.model.plane({});
    // The side from (4, 1) back to (0, 1) is missing: a gap of length 4, too long to be closed
    // like the one at a corner.
    add_chain(run, open, {{0, 1}, {0, 0}, {4, 0}, {4, 1}});
    vornix_cad_face_set_tessellator(open, tessellate_rectangle, nullptr);
    // A sound unit square gives the run something to mesh when the open face is discarded.
    run.model.polygon({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
    run.set({{"valid", "1"}, {"use_tessellation_on_missing_patch", tessellate ? "yes" : "no"}});
    run.set({{"use_deprecated_memory_management", "yes"}});  // the tessellation outlives the repair's model
    EXPECT_EQ(run.compute(kSize), VORNIX_WARNING) << run.log();
    ASSERT_EQ(run.messages(kFaceDiscarded).size(), 1u) << run.log();
    EXPECT_EQ(run.messages(kFaceDiscarded)[0].integers, std::vector{1});
    EXPECT_EQ(run.messages(kTessellationKept).size(), tessellate ? 1u : 0u);
    // The square alone has area 1; the tessellation of the open face adds 4.
    EXPECT_NEAR(run.report().area, tessellate ? 5 : 1, 1e-9);
  }
}

TEST(FaceDefects, ASurfaceThatCannotBeEvaluatedIsReported) {
  // Undefined around the middle of the face, or everywhere.
  for (const auto& [radius, reason] :
       {std::pair{0.1, "face with id 1 cannot be evaluated"}, {9.0, "geometry of the CAD cannot be evaluated"}}) {
    mesher_run run;
    const auto plate = [radius = radius](double u, double v) {
      return example::surface_point{{u, v, std::hypot(u, v) < radius ? NAN : 0}, {1, 0, 0}, {0, 1, 0}, {}, {}, {}};
    };
    run.model.lines(run.model.face(plate), {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    EXPECT_LT(run.compute(kSize), VORNIX_OK);
    EXPECT_TRUE(run.logged(reason)) << run.log();
  }
}

TEST(FaceDefects, AStretchedParameterDoesNotShowInTheMesh) {
  mesher_run run;
  // The unit square of parameters becomes a strip of 1 by 100. Triangles well shaped in the
  // parameter plane would be stretched a hundredfold in space, which the quality and the mean side
  // length below would show.
  const auto plate = [](double u, double v) {
    return example::surface_point{{u, 100 * v, 0}, {1, 0, 0}, {0, 100, 0}, {}, {}, {}};
  };
  run.model.patch(plate, {0, 0}, {1, 1});
  ASSERT_EQ(run.compute(kSize), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_surface(report, 1));
  EXPECT_NEAR(report.area, 100, 1e-6);
  EXPECT_GT(report.triangle_quality.min, 0.5);
  EXPECT_NEAR(report.side_length.mean(), 0.1, 0.02);
}

TEST(FaceDefects, ImposedVerticesOutliveARescaling) {
  mesher_run run;
  const auto plate = [](double u, double v) {
    return example::surface_point{{100 * u, v, 0}, {100, 0, 0}, {0, 1, 0}, {}, {}, {}};
  };
  vornix_cad_face* face = run.model.face(plate);
  run.model.lines(face, {{0, 1}, {0, 0}, {1, 0}, {1, 1}});
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(run.dcad(), vx_get(vornix_cad_face_get_edge, face, 1), &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
  const std::vector heights{0.0, 0.13, 0.71, 1.0};
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 4);
  // The first edge runs from (0, 1) down to (0, 0), so its parameter is 1 - v. Reversing the
  // heights makes the parameters rise: 0, 0.29, 0.87, 1.
  for (int k = 1; const double v : heights | std::views::reverse) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k++, 1 - v, vec2{0, v}.data(),
                                                           vec3{0, v, 0}.data());
  }
  ASSERT_EQ(run.compute({{"global_physical_size", "0.5"}}), VORNIX_OK) << run.log();
  EXPECT_NEAR(run.report().area, 100, 1e-6);
  std::vector<double> found;
  // Only the imposed edge lies at x = 0, so these points must be the four heights again, with none
  // added, lost or moved.
  for (const vec3 point : run.snapshot().points) {
    if (point.x < 1e-9) found.push_back(point.y);
  }
  std::ranges::sort(found);
  EXPECT_TRUE(std::ranges::equal(found, heights, [](double a, double b) { return std::abs(a - b) < 1e-9; }));
}

TEST(FaceDefects, HugeCornerIdsAreOnlyNames) {
  constexpr int kFirstId = 2'000'000'000;
  mesher_run run("cylinder");
  for (int f = 1; f <= vx_get(vornix_cad_get_face_count, run.model.cad()); ++f) {
    const vornix_cad_face* face = vx_get(vornix_cad_get_face, run.model.cad(), f);
    std::vector<vec2> corners;
    // Names a corner by the place of the first one recorded at the same point. The point is
    // recorded before the search, so the search always finds one. In a closed loop the first edge
    // gets offsets 0 and 1; the second starts at 1 again and ends at 3, as offset 2 was spent on
    // the repeated corner.
    const auto id_at = [&](const vornix_cad_edge* edge, double t) {
      vec2 uv;
      vornix_cad_edge_curve(edge, t, uv.data(), nullptr, nullptr);
      corners.push_back(uv);
      return kFirstId +
             int(std::ranges::find_if(corners, [&](vec2 c) { return distance(c, uv) < 1e-9; }) - corners.begin());
    };
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
      vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
      const auto [tmin, tmax] = vx_get(vornix_cad_edge_get_range, edge);
      // The start is named in a statement of its own because each call records a corner, and the
      // order in which arguments are evaluated is not fixed.
      const int start = id_at(edge, tmin);
      vornix_cad_edge_set_uv_extremities(edge, start, id_at(edge, tmax));
    }
  }
  // The option keeps the ids set above in use. They stay within a 32-bit int, but a table indexed
  // by them would need two billion entries.
  run.set({{"discard_input_2d_topology", "no"}, {"valid", "1"}});
  ASSERT_EQ(run.compute(kSize), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
}

TEST(FaceDefects, ARescaledPeriodicFaceIsStillCutAndClosed) {
  constexpr double kTurn = 2 * std::numbers::pi;
  for (const double stretch : {0.001, 1000.0}) {
    // The top circle may start anywhere on the periodic surface: -20 is more than three turns away
    // from the bottom's start and no whole number of turns.
    for (const double top_start : {0.0, 1.0, -20.0}) {
      SCOPED_TRACE(testing::Message() << stretch << " " << top_start);
      mesher_run run;
      vornix_cad_face* side = run.model.face([=](double u, double v) {
        const double c = std::cos(u), s = std::sin(u);
        // With v running from 0 to 1 / stretch, the tube has radius 1 and height 1 whatever the
        // stretch, so its area is one turn, 2 pi.
        return example::surface_point{{c, s, stretch * v}, {-s, c, 0}, {0, 0, stretch}, {-c, -s, 0}, {}, {}};
      });
      vornix_cad_face_set_surface_periodicity(side, 1, 0, kTurn, 0);
      // The two circles run in opposite directions and no edge joins them, so the mesher has to
      // cut the face itself.
      run.model.line(side, {0, 0}, {kTurn, 0});
      run.model.line(side, {top_start + kTurn, 1 / stretch}, {top_start, 1 / stretch});
      ASSERT_EQ(run.compute(kSize), VORNIX_OK) << run.log();
      // An open tube has Euler characteristic 0, where a flat face without holes has 1.
      EXPECT_TRUE(is_sound_surface(run.report(), 0));
      // Flat triangles inside a round tube lose a little area, hence the tolerance of one percent.
      EXPECT_NEAR(run.report().area, kTurn, 0.01 * kTurn);
    }
  }
}

}  // namespace
