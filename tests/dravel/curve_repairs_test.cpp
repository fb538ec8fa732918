/*
 * Feeds faces with open, doubled or folded boundaries to the repairs of the uv domain and checks
 * which curves survive. The tests draw their curves with the builder, then load them and merge
 * coinciding ends through load_joined(), so that the repairs find curves that are connected.
 * Shapes that are simpler to give point by point are written over the loaded curves by reshape(),
 * which therefore comes after loading. Flags, ranges and side classes that earlier steps would
 * supply are set by hand. The model's consistency is checked after every test.
 */
#include "dravel/domain/curve_repairs.h"

#include "dravel/cleanup/cleanup.h"
#include "dravel/fixture.h"

namespace {

using flag = dravel_curve_flag;
using example::point2;

class CurveRepairs : public DravelTest {
 protected:
  // Draws one line fewer than there are corners and does not close the loop: a closed chain
  // repeats its first corner at the end. Without a face to draw on it makes a new plane.
  vornix_cad_face* chain(const std::vector<point2>& corners, vornix_cad_face* on = nullptr) {
    if (!on) on = builder.plane({});
    for (size_t i = 1; i < corners.size(); ++i) builder.line(on, corners[i - 1], corners[i]);
    return on;
  }

  // The sides take the indices 0 to 3, counterclockwise from the bottom, so whatever is drawn on
  // the face next starts at 4.
  vornix_cad_face* square() { return chain({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}); }

  // Joins the ends that are at the very same uv, and no others.
  void load_joined() {
    for (dravel_face& each : load().all_faces()) {
      for (const dravel_curve& a : each.all_curves()) {
        // The inner loop also meets the curve itself, which joins the two ends of a closed curve.
        for (const dravel_curve& b : each.all_curves()) join_equal_ends(a, b);
      }
    }
    dravel_report_uv_topology_to_xyz(model());
  }

  static void join_equal_ends(const dravel_curve& a, const dravel_curve& b) {
    for (const int i : dravel_ends) {
      for (const int j : dravel_ends) {
        // Exact comparison works because lines that meet are drawn from the same corner values. A
        // tolerance might close the small gaps that the tests leave on purpose.
        if (a.at_end(i).uv == b.at_end(j).uv)
          dravel_face_points_merge(*a.face, a.ends[i].face_point, b.ends[j].face_point);
      }
    }
  }

  // Replaces the curve's points by at least two others, with parameters spread evenly from 0 to 1:
  // four points get 0, 1/3, 2/3 and 1. The places in space are taken from the surface, and the
  // piece and the lengths are renewed last because they depend on the points.
  static void reshape(dravel_curve& line, const std::vector<vec2>& points) {
    line.points.clear();
    for (const vec2 uv : points) {
      line.points.push_back({static_cast<double>(line.points.size()) / static_cast<double>(points.size() - 1), uv, {}});
      line.face->surface(uv, line.points.back().xyz);
    }
    line.first = 0;
    line.last = vx_count(points) - 1;
    dravel_curve_fit_piece(line);
    dravel_curve_lengths(line);
  }

  void TearDown() override { expect_consistent(model()); }
};

TEST_F(CurveRepairs, TheLastResortTrimsJoinsOrGivesUp) {
  // The last side overshoots the start of the first.
  chain({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, -0.2}});
  // It stops short.
  chain({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.2}});
  // A stray curve far from a sound loop.
  chain({{3, 3}, {3, 3.1}}, square());
  load_joined();
  for (dravel_face& each : model().all_faces()) {
    SCOPED_TRACE(each.number);
    ASSERT_FALSE(dravel_face_domain_is_closed(each));
    dravel_face_trim_and_identify(each);
    EXPECT_TRUE(dravel_face_domain_is_closed(each));
    EXPECT_EQ(each.live_curves().count(), 4);
  }
  // The overshoot is cut off where the last side passes the origin.
  EXPECT_LT(norm(curve(3, 1).at_end(1).uv), 1e-9);
  // The side that stops short is not extended. Its end is joined to the start of the first, so its
  // length stays 1 - 0.2 = 0.8.
  EXPECT_NEAR(curve(3, 2).uv_length, 0.8, 1e-9);
}

TEST_F(CurveRepairs, OneCopyOfADoubledCurveStaysAsInternal) {
  for (const auto repair : {dravel_face_remove_multiple_curves, dravel_face_resolve_two_curve_cycles}) {
    // Two points passed to lines() give two curves, one there and one back, with indices 4 and 5.
    // Each round adds two squares with such a pair and then a plane that has nothing but the pair.
    for (int i = 0; i < 2; ++i) builder.lines(square(), {{0.3, 0.5}, {0.7, 0.5}});
    builder.lines(builder.plane({}), {{0.3, 0.5}, {0.7, 0.5}});
    const int first = vx_get(vornix_cad_get_face_count, builder.cad()) - 2;
    load_joined();
    // The flags differ to show what decides: the copy with the required discretization stays and
    // takes over the other's required flag. Without flags, as on the first face, the lower index
    // stays.
    curve(4, first + 1).flags.set(flag::required);
    curve(5, first + 1).flags.set(flag::required_discretization);
    for (int i = 0; i < 3; ++i) repair(face(first + i));

    EXPECT_EQ(face(first).boundary_curves().count(), 4);
    EXPECT_TRUE(curve(4, first).is_live());
    EXPECT_EQ(curve(4, first).multiplicity, 2);
    EXPECT_FALSE(curve(5, first).is_live());

    EXPECT_FALSE(curve(4, first + 1).is_live());
    EXPECT_TRUE(curve(5, first + 1).is_live() && curve(5, first + 1).flags.any(flag::required));

    // Here the pair was the whole boundary, so nothing is left to bound the face.
    EXPECT_FALSE(face(first + 2).is_live());
  }
}

TEST_F(CurveRepairs, LargeFacesAreSearchedThroughTheirGrids) {
  // A staircase with a slit, whose last side overshoots: searched in space, then in uv.
  const std::array step_counts{6, 600};
  for (const int steps : step_counts) {
    std::vector<point2> corners{{0, 0}};
    // The counter is a double so that i / steps is not an integer division. Each step adds two
    // corners; with the bottom, the top and the left side that makes 2 * steps + 2 lines, which is
    // the count expected once the slit is no longer boundary.
    for (double i = 0; i < steps; ++i)
      corners.insert(corners.end(), {{1 - i / steps, i / steps}, {1 - i / steps, (i + 1) / steps}});
    corners.insert(corners.end(), {{0, 1}, {0, -1e-4}});
    builder.lines(chain(corners), {{0.2, 0.2}, {0.3, 0.2}});
  }
  load_joined();
  for (dravel_face& each : model().all_faces()) {
    const int steps = step_counts[each.number - 1];
    dravel_face_uv_grid_build(each);
    // Only the large face gets a grid, so the two faces take the repairs through both ways of
    // searching.
    ASSERT_EQ(each.uv_grid.has_value(), steps == 600);
    ASSERT_FALSE(dravel_face_domain_is_closed(each));
    dravel_face_remove_multiple_curves(each);
    dravel_face_trim_and_identify(each);
    EXPECT_TRUE(dravel_face_domain_is_closed(each));
    EXPECT_EQ(each.boundary_curves().count(), 2 * steps + 2);
  }
}

TEST_F(CurveRepairs, ARemovedCopyTakesNoFurtherPart) {
  for (const auto repair : {dravel_face_remove_multiple_curves, dravel_face_resolve_two_curve_cycles}) {
    // Curves 4, 5 and 6 run over the same segment. Curve 4 gives way to 5, which is required, and
    // must not be used afterwards to rule out 6.
    chain({{0.3, 0.5}, {0.7, 0.5}, {0.3, 0.5}, {0.7, 0.5}}, square());
    const int number = vx_get(vornix_cad_get_face_count, builder.cad());
    load_joined();
    curve(5, number).flags.set(flag::required);
    repair(face(number));
    EXPECT_FALSE(curve(4, number).is_live());
    EXPECT_TRUE(curve(6, number).is_live());
  }
}

TEST_F(CurveRepairs, DistinctCurvesAreNotTakenForCopies) {
  session.process_options.set(dravel_process_option::discard_input_topology);
  square();
  builder.lines(builder.plane({}), {{0, 0}, {1, 0}});
  load_joined();
  // With two points a side has nothing between its ends to compare. The sides still differ, as
  // each joins another pair of corners.
  for (dravel_curve& side : face().all_curves()) reshape(side, {side.at_end(0).uv, side.at_end(1).uv});
  // The two curves of the second face share both ends but are 1e-4 apart in the middle: a thin
  // face, not a doubled curve.
  reshape(curve(1, 2), {{1, 0}, {0.5, 1e-4}, {0, 0}});
  for (dravel_face& each : model().all_faces()) {
    dravel_face_resolve_two_curve_cycles(each);
    dravel_face_remove_multiple_curves(each);
    EXPECT_EQ(each.boundary_curves().count(), vx_count(each.curves));
  }
}

TEST_F(CurveRepairs, CurvesThatCrossBeforeAPoleAreJoinedThere) {
  // The slanted sides are u = 0.55 v and u = 1 - 0.55 v. They cross at v = 1 / 1.1, just below the
  // side v = 1, and end there on the wrong sides of each other.
  vornix_cad_face* made = chain({{0.55, 1}, {0, 0}, {1, 0}, {0.45, 1}});
  const double range[] = {0, 1};
  vornix_cad_face_set_surface_parametric_range(made, range, range);
  load_joined();
  face().range = {{0, 0}, {1, 1}};
  dravel_face_join_dangling_ends(face());
  EXPECT_FALSE(dravel_face_domain_is_closed(face()));

  // The same ends stayed open before. Only now that the side v = 1 counts as a pole may the curves
  // be joined short of it.
  face().degenerated_path_sides[dravel_vmax] = dravel_degenerated_path::reached;
  for (const int index : {0, 2}) {
    std::vector<vec2> points;
    // Each side is about 1.14 long, so 100 steps put its points about 0.0114 apart. The tolerance
    // of 0.012 below thus allows an error of one step.
    for (int i = 0; i <= 100; ++i)
      points.push_back(lerp(curve(index).at_end(0).uv, curve(index).at_end(1).uv, i / 100.0));
    reshape(curve(index), points);
  }
  dravel_face_join_dangling_ends(face());
  EXPECT_TRUE(dravel_face_domain_is_closed(face()));
  const vec2 crossing{0.5, 1 / 1.1};
  EXPECT_LT(distance(curve(0).at_end(0).uv, crossing), 0.012);
  EXPECT_LT(distance(curve(2).at_end(1).uv, crossing), 0.012);
}

TEST_F(CurveRepairs, OnlyFalseLoopsAndRepeatedPointsAreCleanedAway) {
  vornix_cad_face* made = chain({{0, 0}, {1, 0}});
  builder.arc(made, {0, 3}, 1, 0, 2 * std::numbers::pi);
  builder.point(made, {0, 0});
  builder.point(made, {0, 3});
  load_joined();
  for (const int index : {0, 1}) {
    // Curve 0 is a straight line, so with its ends merged it is a loop by its points only. Curve 1
    // is a full circle and really returns to its start.
    dravel_face_points_merge(face(), curve(index).ends[0].face_point, curve(index).ends[1].face_point);
    curve(index).side_classes[dravel_vmin] = dravel_along;
  }
  // Goes first, while curve 0 is still there: the point at the origin repeats its end. The point
  // at (0, 3) is the centre of the circle, lies on no curve and must stay.
  dravel_face_remove_redundant_points(face());
  dravel_face_clean_closure_curves(face());
  for (int index = 0; index < 4; ++index) EXPECT_EQ(curve(index).is_live(), index % 2 == 1) << index;
}

TEST_F(CurveRepairs, APointLikeLoopGoesWhenItIsFarInUvFromItsTwin) {
  for (int i = 0; i < 2; ++i) chain({{0.4, 0.4}, {0.5, 0.5}}, square());
  load_joined();
  for (const auto& [number, offset] : {std::pair{1, 0.05}, {2, 0.005}}) {
    dravel_curve& loop = curve(4, number);
    reshape(loop, {{offset, offset}, {0.2, 0.1}, {0.1, 0.2}, {offset, offset}});
    // Must follow reshape(), which fills in the places from the surface. Now the loop is a single
    // point in space, the same as the square's corner at the origin, while in uv it starts 0.07 or
    // 0.007 away from that corner.
    for (dravel_curve_point& point : loop.points) point.xyz = {};
    dravel_curve_lengths(loop);
    dravel_face_points_merge(face(number), loop.ends[0].face_point, loop.ends[1].face_point);
    dravel_face_remove_isolated_degenerated_curves(face(number));
    EXPECT_EQ(loop.is_live(), number == 2);
  }
}

TEST_F(CurveRepairs, UturnsAreUnwound) {
  square();
  load_joined();
  // The curve goes back from 0.7 to 0.3 and then on to 0.8, which makes it about 1.8 long.
  // Unwound, it is as long as the side, 1.
  reshape(curve(0), {{0, 0}, {0.2, 0}, {0.6, 0}, {0.7, 0}, {0.3, 0.01}, {0.8, 0}, {1, 0}});
  // This curve turns by a right angle only, which is no U-turn, so it keeps its three points.
  reshape(curve(1), {{1, 0}, {1.5, 0.5}, {1, 1}});
  dravel_face_remove_uturns(face());
  EXPECT_NEAR(curve(0).xyz_length, 1, 0.01);
  EXPECT_EQ(curve(0).pieces[0].last, curve(0).last);
  EXPECT_TRUE(curve(0).flags.any(flag::uv_modified));
  EXPECT_EQ(curve(1).point_count(), 3);
}

TEST_F(CurveRepairs, PeaksGoOnlyWhenSpaceDoesNotShowThem) {
  for (int i = 0; i < 2; ++i) square();
  load_joined();
  std::vector<vec2> points;
  for (int i = 0; i <= 100; ++i) points.push_back({i / 100.0, i == 50 ? 0.3 : 0});
  for (const int number : {1, 2}) reshape(curve(0, number), points);
  // On the first face the peak now exists in uv alone, and its point is removed. On the second the
  // place in space has the peak too, so it is part of the shape and all 101 points stay.
  curve(0, 1).points[50].xyz.y = 0;
  for (const int number : {1, 2}) dravel_face_remove_upeaks(face(number));
  EXPECT_EQ(curve(0, 1).point_count(), 100);
  EXPECT_NEAR(curve(0, 1).uv_length, 1, 1e-12);
  EXPECT_EQ(curve(0, 2).point_count(), 101);
}

TEST_F(CurveRepairs, ConsecutiveDegeneratedCurvesBecomeOne) {
  chain({{0, 0}, {0.3, 0}, {0.6, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  load_joined();
  // The bottom side comes in three parts, marked by hand. They become one curve of length 0.3 +
  // 0.3 + 0.4 = 1, held by the first of them, and the six curves become four.
  for (const int index : {0, 1, 2}) curve(index).flags.set(flag::degenerated);
  dravel_merge_degenerated_curves(model());
  EXPECT_EQ(face().curves.size(), 4u);
  EXPECT_NEAR(curve(0).uv_length, 1, 1e-12);
  EXPECT_TRUE(dravel_face_domain_is_closed(face()));
}

}  // namespace
