/*
 * Exercises the parametric-domain steps on faces built in code: where a periodic surface is cut,
 * how curves move into one period, which way a face is oriented, and how uneven tangent speeds are
 * scaled. A test builds CAD faces, calls load() to turn them into the model, and then calls a step
 * directly on the model's faces. Some tests edit curves or points after loading to reach states
 * the builder does not give. Faces are numbered from 1 in the order they were built and curves of
 * a face from 0, so the order of the builder calls matters.
 */
#include "dravel/domain/periods.h"

#include "dravel/domain/orientation.h"
#include "dravel/domain/rescaling.h"
#include "dravel/fixture.h"
#include "dravel/periodicity/periodicity.h"

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

// Position, then the first derivatives in u and v, then the second ones. Those that involve v
// vanish because v enters linearly.
example::surface_point unit_cylinder(double u, double v) {
  const double c = std::cos(u), s = std::sin(u);
  return {{c, s, v}, {-s, c, 0}, {0, 0, 1}, {-c, -s, 0}, {}, {}};
}

class Periods : public DravelTest {
 protected:
  // Declares a period in u and none in v. The surface itself repeats every turn whatever is
  // declared, so a test can pass a false period.
  vornix_cad_face* tube(double period = kTurn) {
    vornix_cad_face* made = builder.face(unit_cylinder);
    vornix_cad_face_set_surface_periodicity(made, 1, 0, period, 0);
    return made;
  }

  // Between two circles that start at these angles.
  void band(double bottom_start, double top_start) {
    vornix_cad_face* made = tube();
    builder.line(made, {bottom_start, 0}, {bottom_start + kTurn, 0});
    // The top runs backwards, so that the face lies to the left of both circles. No seam joins
    // them.
    builder.line(made, {top_start + kTurn, 1}, {top_start, 1});
  }

  double best_cut(int number = 1) {
    vec2 origin;
    EXPECT_EQ(dravel_face_find_best_period_origin(face(number), origin), VX_OK);
    EXPECT_EQ(origin.y, face(number).uv_box.min.y);
    return origin.x;
  }
};

// The distance the short way round, at most pi: 0.1 and 6.2 are about 0.18 apart, not 6.1.
double angle_between(double a, double b) { return std::abs(std::remainder(a - b, kTurn)); }

TEST_F(Periods, TheCutAvoidsCurvesEndsAndEarlierSeams) {
  builder.lines(tube(), {{1, 0}, {4, 0}, {4, 1}, {1, 1}});
  band(0, 0);
  load();
  // The rectangle reaches 1.5 either side of u = 2.5, so a cut beyond 1.6 clears it by at least
  // 0.1.
  EXPECT_GT(angle_between(best_cut(1), 2.5), 1.6);

  const double free_choice = best_cut(2);
  EXPECT_GT(angle_between(free_choice, 0), 0.2);

  // A seam of the first face is made to end on the bottom circle, just there.
  curve(1).flags.set(dravel_curve_flag::seam);
  curve(1).at_end(0).xyz = {std::cos(free_choice), std::sin(free_choice), 0};
  // Both curves now name the same input edge, which links the seam's end to the bottom circle of
  // face 2.
  model().edge_input_ids.set(curve(0).key, model().edge_input_ids.get(curve(0, 2).key));
  dravel_face_points_merge(face(), curve(0).ends[1].face_point, curve(1).ends[0].face_point);
  dravel_face_collect_seam_points(face());
  EXPECT_EQ(model().seam_points.points.size(), 1u);
  // The same face had preferred this very angle before the seam point was collected.
  EXPECT_GT(angle_between(best_cut(2), free_choice), 2);
}

TEST_F(Periods, AFaceWithoutPartnersIsCutLikeAnyOther) {
  band(0, 0);
  load();
  const double undeclared = best_cut();
  model().periodicity = vx_make<dravel_periodicity>();
  model().periodicity->face_ids.insert(1);
  EXPECT_EQ(best_cut(), undeclared);
}

// Curve 0 starts five turns too low and goes once round, so any cut at u = 1 must break it. Curves
// 1 and 2 meet in space at angle 3 but lie one period apart in u.
TEST_F(Periods, ShiftingLeavesJumpsAndSeparatesTornPoints) {
  vornix_cad_face* made = tube();
  builder.line(made, {-5 * kTurn, 0}, {-4 * kTurn, 0});
  builder.line(made, {2, 1}, {3, 1});
  builder.line(made, {3 + kTurn, 1}, {4 + kTurn, 1});
  load();
  dravel_face_points_merge(face(), curve(1).ends[1].face_point, curve(2).ends[0].face_point);
  EXPECT_FALSE(dravel_curve_find_period_jump(curve(0)));

  dravel_face_adjust_to_period(face(), {1, 0});
  EXPECT_EQ(face().range.min.x, 1);
  EXPECT_EQ(face().range.max.x, 1 + kTurn);
  EXPECT_GE(face().uv_box.min.x, 1);
  EXPECT_LE(face().uv_box.max.x, 1 + kTurn);
  EXPECT_NEAR(curve(2).at_end(0).uv.x, 3, 1e-12);
  // Curve 1 already lies in the new range and curve 2 moves back by one period. The point they
  // shared is therefore split, although both ends now read u = 3.
  EXPECT_NE(dravel_face_point_at(curve(1), 1).id, dravel_face_point_at(curve(2), 0).id);

  const auto jump = dravel_curve_find_period_jump(curve(0));
  ASSERT_TRUE(jump);
  EXPECT_EQ(jump->direction, (std::array{1, 0}));
  // Along the curve u grows, so a fall of more than half a turn between neighbouring points can be
  // told from an ordinary step.
  EXPECT_GT(curve(0).points[jump->segment].uv.x - curve(0).points[jump->segment + 1].uv.x, kTurn / 2);
  expect_consistent(model());
}

TEST_F(Periods, NonsenseIsLeftWhereItIs) {
  builder.line(tube(-kTurn), {0, 0}, {1, 1});
  builder.line(tube(), {0, 0}, {1, 1});
  load();
  // One end at infinity must not stop the finite end from moving: with the origin at 5, u = 0 goes
  // to 2 pi, about 6.28. The negative period of face 1 moves nothing.
  curve(0, 2).at_end(1).uv.x = vx_infinity;
  for (dravel_face& each : model().all_faces()) dravel_face_adjust_to_period(each, {5, 0});
  EXPECT_EQ(curve(0, 1).at_end(0).uv.x, 0);
  EXPECT_EQ(curve(0, 2).at_end(0).uv.x, kTurn);
}

TEST_F(Periods, AnEndThatLeaptAcrossAClosedSurfaceIsDropped) {
  for (int i = 0; i < 2; ++i) {
    vornix_cad_face* made = builder.face(unit_cylinder);
    vornix_cad_face_set_surface_periodicity(made, 0, 0, 0, 0);
    builder.line(made, {0, 0}, {kTurn - 1e-5, 0});
  }
  load();
  for (const int number : {1, 2}) {
    // The added point closes the circle in space, but its u falls back from almost 2 pi to 0. The
    // index of the last point has to grow with the list.
    curve(0, number).points.push_back({1, {0, 0}, {1, 0, 0}});
    ++curve(0, number).last;
  }
  dravel_face_hidden_periodicity_ends(face(1));
  dravel_face_hidden_periodicity_artifacts(face(2));
  for (const int number : {1, 2}) EXPECT_NEAR(curve(0, number).at_end(1).uv.x, kTurn, 1e-4);
  // Both calls bring u back near 2 pi, but they differ in space: the first keeps the exact closing
  // position, the second ends on the point before it.
  EXPECT_EQ(curve(0, 1).at_end(1).xyz, (vec3{1, 0, 0}));
  EXPECT_NE(curve(0, 2).at_end(1).xyz, (vec3{1, 0, 0}));
  EXPECT_EQ(dravel_face_point_at(curve(0, 1), 1).side_classes[dravel_umax], dravel_along);
}

using Orientation = DravelTest;

// The loop's sense and the edges' sign multiply: a clockwise loop with edges of -1 is direct. An
// orientation of 0 counts as direct even for a clockwise loop.
TEST_F(Orientation, FollowsTheLoopAndTheEdges) {
  const struct {
    bool anticlockwise;
    int edge_orientation;
    bool direct;
  } cases[] = {{true, 1, true}, {true, -1, false}, {false, 1, false}, {false, -1, true}, {false, 0, true}};
  for (int corner_id = 2'000'000; const auto& c : cases) {
    vornix_cad_face* made = builder.plane({});
    const example::point2 corners[] = {{0, 0}, {1, 0}, {0, c.anticlockwise ? 1.0 : -1.0}};
    for (int i = 0; i < 3; ++i) {
      vornix_cad_edge* edge = builder.line(made, corners[i], corners[(i + 1) % 3]);
      vornix_cad_edge_set_orientation(edge, c.edge_orientation);
      // Consecutive sides share an id, which closes the triangle. Ids advance by three per face,
      // so that no two triangles share a corner.
      vornix_cad_edge_set_uv_extremities(edge, corner_id + i, corner_id + (i + 1) % 3);
    }
    corner_id += 3;
  }
  session.process_options.clear(dravel_process_option::discard_input_2d_topology);
  load();
  for (dravel_face& each : model().all_faces()) {
    dravel_face_check_edge_orientations(each);
    EXPECT_EQ(dravel_face_orientation(each), cases[each.number - 1].direct) << each.number;
  }
}

// An anticlockwise loop runs down its leftmost side, so the segment going down counts as direct
// and the one going up does not.
TEST_F(Orientation, WithoutAreaTheLeftmostPointDecides) {
  builder.line(builder.plane({}), {0, 1}, {0, 0});
  builder.line(builder.plane({}), {0, 0}, {0, 1});
  load();
  for (dravel_face& each : model().all_faces()) dravel_face_check_edge_orientations(each);
  EXPECT_TRUE(dravel_face_orientation(face(1)));
  EXPECT_FALSE(dravel_face_orientation(face(2)));
}

using Rescaling = DravelTest;

// A face with a curve shorter than a ten-millionth of its diagonal tolerates only a third of the speed ratio; a period
// shorter than the box bounds the extent that the ratios see.
TEST_F(Rescaling, EvensOutSpeedsOnceAndKeepsTheGeometry) {
  // Speeds of 1 and 100 shrink u by 0.01, which makes both 100, while a ratio of 10 is left alone.
  // An extent of 2000 by 1 doubles v, bringing the ratio down to 1000.
  const struct {
    vec2 speeds, extent, scale;
    bool tiny_side = false;
    double u_period = 0;
  } cases[] = {
      {{1, 100}, {1, 1}, {0.01, 1}},  {{100, 1}, {1, 1}, {1, 0.01}}, {{1, 10}, {1, 1}, {1, 1}},
      {{1, 1}, {2000, 1}, {1, 2}},    {{1, 1}, {1, 2000}, {2, 1}},   {{1, 1}, {1e-10, 1}, {1, 1}},  // a line
      {{0, 1}, {1, 1000}, {1000, 1}},  // no speed: the box is made square
      {{1, 10}, {1, 1}, {0.1, 1}, true},
      {{1, 1}, {2000, 1}, {1, 1}, false, 10},
  };
  for (const auto& c : cases) {
    const auto plate = [s = c.speeds](double u, double v) {
      return example::surface_point{{s.x * u, s.y * v, 0}, {s.x, 0, 0}, {0, s.y, 0}, {}, {}, {}};
    };
    vornix_cad_face* made = nullptr;
    if (c.tiny_side) {
      // The patch with its last corner cut by a side 1e-8 long.
      made = builder.face(plate);
      const double u_range[] = {0, c.extent.x}, v_range[] = {0, c.extent.y};
      vornix_cad_face_set_surface_parametric_range(made, u_range, v_range);
      builder.lines(made, {{0, 0}, {c.extent.x, 0}, {c.extent.x, c.extent.y}, {0, c.extent.y}, {0, c.extent.y - 1e-8}});
    } else {
      made = builder.patch(plate, {0, 0}, {c.extent.x, c.extent.y});
    }
    if (c.u_period > 0) vornix_cad_face_set_surface_periodicity(made, 1, 0, c.u_period, 0);
  }
  load();
  for (dravel_face& each : model().all_faces()) {
    SCOPED_TRACE(each.number);
    const auto& c = cases[each.number - 1];
    each.range = {{0, 0}, c.extent};  // as the domain repair settles it before
    // The second call must find nothing left to do; a factor applied twice would fail the
    // comparison with the expected scale.
    for (int call = 0; call < 2; ++call) ASSERT_EQ(dravel_face_correct_tangent_ratio(each), VX_OK);
    EXPECT_LT(distance(each.scale, c.scale), 1e-9);
    const vec2 range{c.extent.x * c.scale.x, c.extent.y * c.scale.y};
    EXPECT_LT(distance(each.range.max, range), 1e-9 * norm(range)) << each.range.max.x << ' ' << each.range.max.y;
    for (const dravel_curve& side : each.all_curves()) {
      vec2 uv;
      vec3 xyz;
      // The CAD curve, the stored points and the surface must all use the scaled parameters: the
      // curve has to give the stored uv, and the surface at that uv the unchanged position in
      // space.
      ASSERT_EQ(vornix_cad_edge_curve(side.cad_edge.get(), side.at_end(1).t, uv.data(), nullptr, nullptr), VX_OK);
      ASSERT_EQ(each.surface(uv, xyz), VX_OK);
      EXPECT_LT(distance(uv, side.at_end(1).uv), 1e-9);
      EXPECT_LT(distance(xyz, side.at_end(1).xyz), 1e-9);
    }
  }
}

}  // namespace
