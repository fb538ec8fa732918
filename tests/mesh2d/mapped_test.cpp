// Mapped grids, as the mapper hands them over and as the face mesher delivers them.
#include "mesh2d/quads/quads.h"
#include "support/mesh_check.h"
#include "test_face.h"

namespace {

// Four straight sides from the first corner on, with that many points each, corners included.
polygon four_sides(std::array<int, 4> points, const polygon& corners = rectangle({0, 0}, {1, 1})) {
  polygon loop;
  for (int side = 0; side < 4; ++side) {
    // The end corner is left to the next side, so no corner appears twice: {5, 5, 5, 5} gives 4 *
    // 4 = 16 points.
    for (int i = 0; i < points[side] - 1; ++i) {
      loop.push_back(lerp(corners[side], corners[(side + 1) % 4], i / (points[side] - 1.0)));
    }
  }
  return loop;
}

polygon regular_polygon(int count) {
  polygon loop;
  for (int i = 0; i < count; ++i)
    loop.push_back({std::cos(vx_radians(360.0 * i / count)), std::sin(vx_radians(360.0 * i / count))});
  return loop;
}

// A boundary that the mapper turns down is no error: quadmap still returns VX_OK, and the snapshot
// then has no points.
mesh_snapshot map_grid(const std::vector<polygon>& loops, const char* elements = "full_quad") {
  test_face face;
  for (const polygon& loop : loops) face.add_loop(loop);
  EXPECT_EQ(kelvra_face_mesher_set_param(face.session, "element_generation", elements), VX_OK);
  EXPECT_EQ(kelvra_face_mesher_build_mesh2d(face.session), VX_OK);
  vx_owned<vornix_mesh> mapped;
  EXPECT_EQ(kelvra_face_mesher_quadmap(face.session, mapped), VX_OK);
  return read_mesh(mapped.get());
}

TEST(Mapped, GridsTileTheLoopInEitherDirection) {
  const struct {
    const char* name;
    polygon loop;
    // Where quadrilaterals tile a simple loop, their number is the inner vertices plus half the
    // loop's points, less one: 9 + 8 - 1 = 16 for the square. The polygons' counts are a
    // rectangular core, with as many segments around it as the loop has, plus rings: for 14 points
    // 3 x 4 cells and one ring of 14, 26 in all.
    int quadrangles;
  } cases[] = {
      {"square", four_sides({5, 5, 5, 5}), 16},
      {"one cell", four_sides({2, 2, 2, 2}), 1},
      {"skewed", four_sides({5, 3, 5, 3}, {{0, 0}, {2, 0.2}, {1.7, 1}, {0.4, 1.3}}), 8},
      {"odd rows taper", four_sides({7, 5, 3, 5}), 22},
      {"odd rows widen", four_sides({3, 5, 7, 5}), 22},
      {"even rows taper", four_sides({6, 3, 4, 3}), 11},
      {"down to one segment", four_sides({8, 8, 2, 8}), 2 * 7 + 8 + 6 + 4 + 2 * 1},
      {"16-gon", regular_polygon(16), 32},
      {"14-gon", regular_polygon(14), 3 * 4 + 14},
      {"50-gon", regular_polygon(50), 12 * 13 + 4 * 50},  // at the scale 0.62 the gap is 3.998 cells
  };
  // Bound to a copy, since the loop is mirrored in place for the second direction.
  for (auto [name, loop, quadrangles] : cases) {
    const double area = polygon_area(loop);
    for (const char* direction : {"forwards", "backwards"}) {
      SCOPED_TRACE(testing::Message() << name << ", " << direction);
      const mesh_snapshot grid = map_grid({loop});
      const mesh_report report = measure(grid);
      // Fatal, as the first element is read below.
      ASSERT_EQ(report.quadrangles, quadrangles);
      EXPECT_TRUE(is_sound_surface(report, 1));
      EXPECT_EQ(report.free_sides, vx_count(loop));
      EXPECT_NEAR(report.area, area, 1e-12);
      const std::vector<int>& first = grid.elements[0].corners;
      EXPECT_GT(cross(grid.vertex(first[1]) - grid.vertex(first[0]), grid.vertex(first[2]) - grid.vertex(first[0])).z,
                0);
      // Mirrored, the loop turns the other way and keeps the order of its sides.
      for (vec2& point : loop) point.x = -point.x;
    }
  }
}

TEST(Mapped, OGridHasTheSymmetriesOfItsRectangle) {
  // Multiples of four, so that a quarter turn maps the polygon onto itself; with 14 points it
  // would be 3.5 steps.
  for (const int count : {20, 32}) {
    const mesh_snapshot grid = map_grid({regular_polygon(count)});
    // With no points the loops below would pass without checking anything.
    ASSERT_FALSE(grid.points.empty());
    for (const vec3 p : grid.points) {
      for (const vec3 image : {vec3{-p.y, p.x, 0}, vec3{p.x, -p.y, 0}}) {
        EXPECT_TRUE(std::ranges::any_of(grid.points, [&](vec3 q) { return distance(q, image) < 1e-9; }));
      }
    }
  }
}

TEST(Mapped, OtherBoundariesAreLeftToTheGeneralMesher) {
  polygon dented = four_sides({7, 5, 3, 5}, rectangle({0, 0}, {1, 0.1}));
  // The sides have the same counts as the odd taper that maps above, so only the shape can rule
  // this one out: the bottom rises to y = 0.08 at i = 3, under a top at 0.1. Its corners, points 0
  // and 6, stay.
  for (int i = 1; i < 6; ++i) dented[i].y = 0.08 * std::sin(vx_radians(30 * i));
  // The odd excess makes 5 + 4 + 2 + 4 = 15 segments, while quadrilaterals alone need an even
  // number.
  const std::pair<const char*, std::vector<polygon>> cases[] = {
      {"triangle", {regular_polygon(3)}},
      {"hole", {four_sides({5, 5, 5, 5}), rectangle({0.4, 0.4}, {0.6, 0.6})}},
      {"odd excess", {four_sides({6, 5, 3, 5})}},
      {"unequal flanks", {four_sides({5, 7, 5, 3})}},
      {"short flanks", {four_sides({9, 3, 3, 3})}},
      {"rows that leave the face", {dented}},
  };
  for (const auto& [name, loops] : cases) EXPECT_TRUE(map_grid(loops).points.empty()) << name;
  // The same loop maps under full_quad, so the element setting alone turns it down here.
  EXPECT_TRUE(map_grid({four_sides({6, 3, 4, 3})}, "quad_dominant").points.empty());
}

}  // namespace
