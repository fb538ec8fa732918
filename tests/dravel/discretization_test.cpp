/*
 * Tests how an edge's 3D curve becomes a chain of points with ascending parameters, how its ends
 * are recovered, and how evaluator errors come back. Most tests hang a callable on one edge of a
 * unit square, load the model and inspect curve(0). Several then change the geometry or the
 * evaluator and call dravel_discretize_curve directly, so a case needs no second load. The last
 * two tests exercise the subdivision of one segment and the refinement near one end.
 */
#include "dravel/import/discretization.h"

#include "dravel/fixture.h"
#include "util/geometry.h"

namespace {

using space_curve = std::function<vec3(double)>;

class Discretization : public DravelTest {
 protected:
  // The unit square, whose first edge runs along x and gets the 3D curve.
  vornix_cad_edge* square_with(space_curve geometry) {
    curve3d = std::move(geometry);
    vornix_cad_face* square = builder.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, square, 1);
    // Captures nothing, so it converts to the plain function pointer the edge takes; the callable
    // travels through the data pointer instead.
    const auto evaluate = [](double t, double* xyz, void* data) {
      (*static_cast<space_curve*>(data))(t).store(xyz);
      return VX_OK;
    };
    vornix_cad_edge_set_curve3d(edge, evaluate, &curve3d);
    return edge;
  }

  // The edge holds this member's address, so it must outlive any evaluation, and assigning to it
  // changes the geometry of an edge already loaded.
  space_curve curve3d;
};

void expect_ascending(const dravel_curve& curve) {
  for (int i = curve.first; i < curve.last; ++i) ASSERT_LT(curve.points[i].t, curve.points[i + 1].t) << i;
  EXPECT_EQ(curve.pieces[0].first, curve.first);
  EXPECT_EQ(curve.pieces[0].last, curve.last);
}

TEST_F(Discretization, FollowsACircleAsCloselyAsThePrecisionAsks) {
  builder.disc({}, 1);
  load();
  // On the unit circle a chord's midpoint lies cos(half the angle) from the centre, so 1 - norm is
  // the gap between chord and arc. Staying below 1e-5 takes steps under about 0.0089 radians,
  // hence more than 700 segments.
  const auto sagitta = [&] {
    expect_ascending(curve(0));
    double largest = 0;
    for (int i = 0; i < curve(0).last; ++i) {
      largest = std::max(largest, 1 - norm(midpoint(curve(0).points[i].xyz, curve(0).points[i + 1].xyz)));
    }
    return largest;
  };
  const auto discretize_with = [&](dravel_entity_option option) {
    session.entity_options.set(option);
    bool recovered = false;
    EXPECT_EQ(dravel_discretize_curve(curve(0), 0, 2 * std::numbers::pi, recovered), VX_OK);
    return curve(0).point_count();
  };
  EXPECT_LT(sagitta(), 1e-5);
  EXPECT_NEAR(curve(0).xyz_length, 2 * std::numbers::pi, 1e-4);
  // Equals the squared diameter: the farthest point of the circle is 2 away from the coinciding
  // ends.
  EXPECT_NEAR(curve(0).max_chord_deviation, 4, 1e-4);
  const int standard_count = curve(0).point_count();
  EXPECT_LT(discretize_with(dravel_entity_option::relax_precision), standard_count);
  EXPECT_LT(sagitta(), 1e-4);
}

TEST_F(Discretization, KeepsAStraightEdgeSparseExceptAtItsEnds) {
  square_with([](double t) { return vec3{t, 0, 0}; });
  load();
  expect_ascending(curve(0));
  EXPECT_LT(curve(0).point_count(), 40);
  for (const int end : dravel_ends) {
    EXPECT_EQ(curve(0).at_end(end).t, end);
    EXPECT_LT(distance(curve(0).at_end(end).xyz, curve(0).at_end(end, 1).xyz), 0.003 * model().size);
  }
}

TEST_F(Discretization, ProjectsThe3dCurveWhereTheUvCurveLeavesIt) {
  // The uv curve stays at y = 0 while this one runs from 0.01 at the ends to 0.0225 at t = 0.5.
  // The points must keep the 3D position exactly and have their uv moved to match.
  square_with([](double t) { return vec3{t, 0.01 + 0.05 * t * (1 - t), 0}; });
  load();
  expect_ascending(curve(0));
  EXPECT_EQ(curve(0).at_end(0).t, 0);
  EXPECT_EQ(curve(0).relaxations, 0);
  for (const dravel_curve_point& point : curve(0).live_points()) {
    ASSERT_EQ(point.xyz, curve3d(point.t));
    ASSERT_NEAR(point.uv.y, point.xyz.y, 2e-5);
  }
}

TEST_F(Discretization, MovesOrGivesUpEndsThatMissTheSurface) {
  square_with([](double t) { return vec3{t, 0, 0}; });
  load();
  // With reach 0.005 the curve touches the surface only for t in [0.005, 0.995], so each end must
  // move inward by at least 0.005. A lift of 0.001 over the whole length is tolerated without
  // moving the ends, whereas a reach of 0.3 is given up.
  const struct {
    double height, reach;  // the 3D curve is lifted that near to its ends
    bool recovered;
    double min_shift, max_shift;
  } cases[] = {{0.1, 0.0005, true, 0.0005, 0.001},
               {0.1, 0.005, true, 0.005, 0.007},
               {0.1, 0.1, true, 0.1, 0.11},
               {0.001, 1, true, 0, 0},
               {0.1, 0.3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reach);
    curve3d = [&](double t) { return vec3{t, 0, std::min(t, 1 - t) < c.reach ? c.height : 0}; };
    bool recovered = false;
    ASSERT_EQ(dravel_discretize_curve(curve(0), 0, 1, recovered), VX_OK);
    ASSERT_EQ(recovered, c.recovered);
    EXPECT_EQ(curve(0).flags.any(dravel_curve_flag::unrecovered_end), !c.recovered);
    if (!recovered) continue;
    expect_ascending(curve(0));
    for (const double shift : {curve(0).at_end(0).t, 1 - curve(0).at_end(1).t}) {
      EXPECT_GE(shift, c.min_shift);
      EXPECT_LE(shift, c.max_shift);
    }
  }
}

TEST_F(Discretization, AFailingEvaluatorFailsTheCurveUnlessThatIsIgnored) {
  vornix_cad_edge* edge = square_with([](double t) { return vec3{t, 0, 0}; });
  load();
  vornix_cad_edge_set_curve3d(
      edge, [](double, double*, void*) { return -7; }, nullptr);
  // Starts out true so that the final check proves the call cleared it.
  bool recovered = true;
  EXPECT_EQ(dravel_discretize_curve(curve(0), 0, 1, recovered), -7);
  session.process_options.set(dravel_process_option::ignore_3d_curve_issue);
  EXPECT_EQ(dravel_discretize_curve(curve(0), 0, 1, recovered), VX_OK);
  EXPECT_FALSE(recovered);
}

// Between sound ends, a 3D curve that strays from the surface leaves a chord; one that cannot be evaluated fails.
TEST_F(Discretization, AnEvaluatorThatFailsBetweenTheEndsFailsTheCurve) {
  vornix_cad_edge* edge = square_with([](double t) { return vec3{t, 0, 0.2 < t && t < 0.8 ? 0.1 : 0}; });
  load();
  bool recovered = false;
  ASSERT_EQ(dravel_discretize_curve(curve(0), 0, 1, recovered), VX_OK);
  EXPECT_TRUE(recovered);
  EXPECT_GT(curve(0).relaxations, 0);

  vornix_cad_edge_set_curve3d(
      edge,
      [](double t, double* xyz, void*) {
        // A valid point is stored even where the status is -7, so only the status can make the
        // curve fail.
        vec3{t, 0, 0}.store(xyz);
        return 0.2 < t && t < 0.8 ? -7 : VX_OK;
      },
      nullptr);
  EXPECT_EQ(dravel_discretize_curve(curve(0), 0, 1, recovered), -7);
  EXPECT_TRUE(recovered);
}

TEST_F(Discretization, SubdivisionFindsTheWantedShareOfAnUnevenCurve) {
  square_with([](double t) { return vec3{t * t * t, 0, 0}; });
  load();
  const dravel_curve_point a = curve(0).at_end(0), b = curve(0).at_end(1);
  dravel_curve_point mid;
  for (const double share : {0.2, 0.35, 0.8}) {
    ASSERT_EQ(dravel_subdivide_curve_segment(curve(0), a, b, mid, share - 0.1, share, share + 0.1),
              dravel_subdivision::well_placed);
    // The share compares squared lengths: for 0.2 the ideal cut is x = 1/3, which is t = 0.693 on
    // this cubic rather than 0.2.
    EXPECT_NEAR(vx_square(mid.xyz.x) / (vx_square(mid.xyz.x) + vx_square(1 - mid.xyz.x)), share, 0.1);
  }
  EXPECT_EQ(dravel_subdivide_curve_segment(curve(0), a, a, mid), dravel_subdivision::none);
}

TEST_F(Discretization, RediscretizationRefinesOnlyTheStretchAtTheEnd) {
  square_with([](double t) { return vec3{t, 0, 0}; });
  load();
  dravel_curve& line = curve(0);
  for (const bool uv_modified : {false, true}) {
    for (const int end : dravel_ends) {
      line.points.clear();
      for (const double t : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}) line.points.push_back({t, {t, 0}, {t, 0, 0}});
      // Only the points from t = 0.2 to 0.8 are live; the outer two must not be drawn back in.
      line.first = 1, line.last = 4;
      line.uv_length = 0;
      line.flags.assign(dravel_curve_flag::uv_modified, uv_modified);
      ASSERT_EQ(dravel_rediscretize_curve(line, end), VX_OK);
      expect_ascending(line);
      EXPECT_EQ(line.at_end(0).t, 0.2);
      EXPECT_EQ(line.at_end(1).t, 0.8);
      // Counts two points inward from the opposite end: 0.8, 0.6, 0.4 when end is 0. Finding the
      // original value there shows that the far stretch gained no points.
      EXPECT_EQ(line.at_end(1 - end, 2).t, end == 0 ? 0.4 : 0.6);
      EXPECT_LT(std::abs(line.at_end(end, 1).t - line.at_end(end).t), 0.002);
      EXPECT_LT(line.point_count(), 15);
    }
  }
}

}  // namespace
