// The steps of the advancing front, one at a time.
#include <random>

#include "mesh2d/front/context.h"
#include "mesh2d/front/placement.h"
#include "test_face.h"
#include "validator.h"

namespace {

// The calls under test take a triangulated boundary, so this meshes it first and then sets the
// split fields by hand. EXPECT stands in for ASSERT here because a fatal assertion only compiles
// in a function that returns void; a failed boundary is therefore reported, but the code goes on.
// The mesh is reached through the face, so the face has to outlive the returned reference.
kelvra_mesh2d& start_generation(test_face& face) {
  EXPECT_EQ(face.mesh_boundary(), VX_OK);
  kelvra_mesh2d& mesh = face.mesh();
  mesh.split_length = mesh.relaxation = 0.6;
  mesh.split_min_step = kMesh2dFineSplitStep;
  return mesh;
}

// Between two boundary vertices, numbered as they were given.
kelvra_mesh2d_front front_on(const kelvra_mesh2d& mesh, int from, int to) {
  // Vertices are given counting from 1, while the mesh holds its own corner vertices before them,
  // hence the shift by kMesh2dCornerCount.
  kelvra_mesh2d_front front;
  front.edge_from = from + kMesh2dCornerCount;
  front.edge_to = to + kMesh2dCornerCount;
  front.triangle = kelvra_mesh2d_find_edge_triangle(mesh, front.edge_from, front.edge_to);
  return front;
}

// The coarse cells are the crowded case: 3000 points on a 10 by 5 face put several hundred into a
// cell 4 wide. The metric is rotated and differs along its axes, so a search that assumed round
// neighbourhoods would miss vertices.
TEST(Front, RingSearchMissesNothingAndKeepsItsOrderInCrowdedCells) {
  constexpr double kRadius = 0.6;
  const kelvra_metric metric{{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0.9f, 0.2f, 50}};
  for (const double cell_size : {0.3, 4.0}) {
    test_face face;
    face.use_metric([&](vec2) { return metric; });
    face.add_loop(rectangle({0, 0}, {10, 5}));
    kelvra_mesh2d& mesh = start_generation(face);
    kelvra_mesh2d_vgrid grid(mesh, cell_size * mesh.scaling.scale);
    std::mt19937 random(1);
    const auto anywhere = [&] { return mesh.to_scaled({random() % 1000 / 100.0, random() % 500 / 100.0}); };
    std::vector<int> present;
    for (int i = 0, v = 0; i < 3000; ++i) {
      ASSERT_EQ(kelvra_mesh2d_add_evaluated_vertex(mesh, anywhere(), v), VX_OK);
      grid.add_vertex(v);
      present.push_back(v);
    }
    // The comma operator takes the vertex off the grid and then yields true, so the grid and
    // `present` lose the same vertices, those with a number divisible by 3.
    std::erase_if(present, [&](int v) { return v % 3 == 0 && (grid.remove_vertex(v), true); });

    for (int query = 0; query < 200; ++query) {
      kelvra_mesh2d_point point;
      ASSERT_EQ(kelvra_mesh2d_eval_point(mesh, anywhere(), point), VX_OK);
      std::vector<int> seen;
      // The visitor records the vertex and returns false, so that the search goes on past it
      // instead of settling for the first hit.
      grid.search_rings(point, kRadius, box2::around(point.uv).inflated(mesh.scaling.scale),
                        [&](int v) { return seen.push_back(v), false; });
      for (const int v : seen) ASSERT_NE(v % 3, 0);
      // Brute force over the remaining vertices, in one direction only: a vertex within the radius
      // must have been seen, but one seen from beyond it is no failure.
      for (const int v : present) {
        double length = 0;
        ASSERT_EQ(kelvra_mesh2d_edge_length_metric(point.xyz, metric, mesh.xyz(v), metric, length), VX_OK);
        ASSERT_TRUE(length > kRadius || vx_contains(seen, v)) << query << " misses " << v;
      }

      seen.clear();
      grid.search_cell(grid.cell_of(point.uv), point, kRadius, [&](int v) { return seen.push_back(v), false; });
      // Sorted when read backwards means that the cell yields its highest vertex numbers first, an
      // order that the removals above must not disturb.
      ASSERT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    }
  }
}

// The rectangle has 20 + 10 + 20 + 10 segments, so vertex 26 lies at (6.25, 1.5) on the right lip,
// and vertices 55 and 56 at (0, 1.8) and (0, 1.5) on the left one. The query point at u = 0.05 is
// about 0.1 in space from vertex 26, as the lips are only 2 pi - 6.25 = 0.033 apart.
TEST(Front, ReachSearchStaysOnItsSideOfAFold) {
  // A tube slit along u = 0: the two lips are close in space, but far apart on the surface.
  test_face face(0.3);
  face.surface = [](vec2 uv) {
    return surface_point{{std::cos(uv.x), std::sin(uv.x), uv.y}, {-std::sin(uv.x), std::cos(uv.x), 0}, {0, 0, 1}};
  };
  face.add_loop(rectangle({0, 0}, {6.25, 3}, 20, 10));
  kelvra_mesh2d& mesh = start_generation(face);
  kelvra_mesh2d_vgrid grid(mesh, kelvra_mesh2d_mean_boundary_edge(mesh));
  kelvra_mesh2d_sgrid sgrid(mesh, grid);
  const kelvra_mesh2d_front front = front_on(mesh, 55, 56);
  const int far_lip = 26 + kMesh2dCornerCount;
  kelvra_mesh2d_point point;
  ASSERT_EQ(kelvra_mesh2d_eval_point(mesh, mesh.to_scaled({0.05, 1.45}), point), VX_OK);

  grid.add_vertex(far_lip);
  EXPECT_EQ(sgrid.search(point, 0.6), far_lip);
  // 0 stands for no vertex. The plain search has just returned the far lip for the same point and
  // radius, so only the reach test can have turned it down.
  EXPECT_EQ(sgrid.search_reach(point, 0.6, front), 0);
  grid.add_vertex(front.edge_to);
  EXPECT_EQ(sgrid.search_reach(point, 0.6, front), front.edge_to);
}

// The result starts with the closed loop 1-2, 2-3, 3-1. The next chain begins at 8-9 and goes on
// to 10-9, which is joined at its far end, so the direction of a front does not matter. 7-8 comes
// last, although it touches the start of that chain.
TEST(Front, ChainsFollowSharedEnds) {
  vx_vector<kelvra_mesh2d_front> fronts;
  for (const vx_pair ends : {vx_pair{1, 2}, {8, 9}, {3, 1}, {7, 8}, {2, 3}, {10, 9}}) {
    fronts.emplace_back().edge_from = ends.a;
    fronts.back().edge_to = ends.b;
  }
  kelvra_mesh2d_chain_fronts(fronts);
  std::vector<int> starts;
  for (const kelvra_mesh2d_front& front : fronts) starts.push_back(front.edge_from);
  EXPECT_EQ(starts, (std::vector{1, 2, 3, 8, 10, 7}));
}

// The front is 0.1 long, so an apex at the same distance from both ends stands sqrt(size^2 -
// 0.05^2) above it: 0.049 for a size of 0.07 and 0.245 for 0.25. A size under 0.05 would have no
// such point.
TEST(Front, ApexIsAtUnitLengthFromBothEnds) {
  for (const double size : {0.07, 0.1, 0.25}) {
    test_face face(size);
    face.session.optimisation_level = 1;
    face.add_loop(rectangle({0, 0}, {1, 1}, 10, 10));
    kelvra_mesh2d& mesh = start_generation(face);
    kelvra_mesh2d_front front = front_on(mesh, 5, 6);
    ASSERT_TRUE(kelvra_mesh2d_place_apex(mesh, front));
    EXPECT_GT(front.apex().xyz.y, 0);
    EXPECT_NEAR(distance(front.apex().xyz, mesh.xyz(front.edge_from)), size, 0.011 * size);
    EXPECT_NEAR(distance(front.apex().xyz, mesh.xyz(front.edge_to)), size, 0.011 * size);
  }
}

TEST(Front, TightApexMatchesItsLengthsWhenCorrectionsLeaveTheFace) {
  // The surface hardly moves with v near the front, so the first correction overshoots it.
  for (const mesh2d_tight_uv_mode mode : {mesh2d_tight_uv_mode::surface_lengths, mesh2d_tight_uv_mode::simplex}) {
    test_face face(1);
    face.session.tight_uv_mode = mode;
    // At v = 0 the height grows by only 0.01 per unit of v, so a linear step towards height 1 asks
    // for v near 100, while the face ends at 0.7. The height is really reached near v = 0.56.
    face.surface = [](vec2 uv) {
      return surface_point{
          {uv.x, 100 * std::pow(uv.y, 8) + 0.01 * uv.y, 0}, {1, 0, 0}, {0, 800 * std::pow(uv.y, 7) + 0.01, 0}};
    };
    face.add_loop({{0, 0}, {0.005, 0}, {0.8, 0}, {0.8, 0.7}, {-0.8, 0.7}, {-0.8, 0}});
    kelvra_mesh2d& mesh = start_generation(face);
    kelvra_mesh2d_front front = front_on(mesh, 1, 2);
    for (const int end : {front.edge_from, front.edge_to}) ASSERT_EQ(kelvra_mesh2d_vertex_metric(mesh, end), VX_OK);

    bool found = false;
    mesh2d_apex_lengths lengths;
    ASSERT_EQ(kelvra_mesh2d_place_apex_tight(mesh, front, found, lengths), VX_OK);
    ASSERT_TRUE(found);
    const kelvra_mesh2d_candidate& apex = front.apex();
    EXPECT_TRUE(kelvra_mesh2d_uv_in_boxes(mesh, apex.uv));
    // A correction that moved the parameters without evaluating the surface again would leave a
    // stale point here.
    EXPECT_LT(distance(apex.xyz, face.surface(mesh.to_raw(apex.uv)).xyz), 1e-12);
    EXPECT_NEAR(lengths.from, distance(apex.xyz, mesh.xyz(front.edge_from)), 1e-3);
    // Both modes have to find an apex, but only the simplex is expected to meet this tolerance;
    // the other mode must miss it, which shows that the case is hard enough to tell them apart.
    EXPECT_EQ(lengths.within(0.03), mode == mesh2d_tight_uv_mode::simplex);
  }
}

TEST(Front, QuadrilateralFrontsShareCornersAndPairTheirTriangles) {
  test_face face(1);
  face.session.element_generation = mesh2d_element_generation::quad_dominant;
  face.add_loop(rectangle({0, 0}, {6, 6}, 6, 6));
  kelvra_mesh2d& mesh = start_generation(face);
  kelvra_mesh2d_allocate_quad_partners(mesh);
  kelvra_mesh2d_gen gen(mesh, kelvra_mesh2d_mean_boundary_edge(mesh));
  for (int x = 1; x <= 4; ++x) {
    // The reference holds only until the next emplace_back, which may move the fronts.
    kelvra_mesh2d_front& front = gen.fronts.emplace_back(front_on(mesh, x + 1, x + 2));
    front.candidate_count = 2;
    for (const int j : {0, 1}) {
      // Neighbouring fronts propose nearly the same corner: the first asks for x = 1 and 1.9, the
      // second for 2 and 2.9. The points 0.1 apart must become one vertex, which leaves 5 new
      // vertices out of 8 candidates.
      ASSERT_EQ(kelvra_mesh2d_eval_point(mesh, mesh.to_scaled({x + 0.9 * j, 1}), front.candidates[j]), VX_OK);
    }
  }

  int failed = 0;
  ASSERT_EQ(kelvra_mesh2d_gen_place_vertices(gen), VX_OK);
  EXPECT_EQ(mesh.vertex_count(), gen.initial_vertex_count + 5);
  ASSERT_EQ(kelvra_mesh2d_gen_insert_vertices(gen, failed), VX_OK);
  ASSERT_EQ(kelvra_mesh2d_gen_close_fronts(gen), 4);
  ASSERT_EQ(kelvra_mesh2d_gen_force_fronts(gen), VX_OK);
  kelvra_mesh2d_gen_compact_fronts(gen);

  EXPECT_TRUE(is_valid(mesh));
  EXPECT_TRUE(gen.fronts.empty());
  // Two triangles for each of the four fronts, and the loop below checks that none is left without
  // its partner.
  EXPECT_EQ(gen.queue.size(), 8u);
  for (const int t : gen.queue) EXPECT_NE(mesh.partner(t), 0);
}

}  // namespace
