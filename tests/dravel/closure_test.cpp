// Faces whose seams and poles the host left out, or drew badly.
#include "dravel/domain/closure.h"

#include <random>

#include "dravel/domain/closure/closure_plan.h"
#include "dravel/domain/closure/side_list.h"
#include "dravel/domain/domain.h"
#include "dravel/fixture.h"
#include "support/mesher_run.h"

namespace {

using example::cad_builder;
using example::frame;
using example::point2;
using example::point3;

// kTurn is one period of the angle u, and kPole is the latitude at which the sphere's radius cos v
// falls to zero.
constexpr double kPi = std::numbers::pi, kTurn = 2 * kPi, kPole = kPi / 2;

// The radius and the height of a surface of revolution at v, with their first and second derivatives.
using profile = example::curve_point<point2> (*)(double v);

// The radius stays 1 at every height, so no side of this surface is a pole.
example::curve_point<point2> cylinder(double v) { return {{1, v}, {0, 1}, {}}; }
// The radius 1 - v is zero at v = 1: the whole side of the uv range there is one point, the apex.
// At v = 0 the section is the unit circle that cap() needs.
example::curve_point<point2> cone(double v) { return {{1 - v, v}, {-1, 1}, {}}; }
example::curve_point<point2> sphere(double v) {
  const double c = std::cos(v), s = std::sin(v);
  return {{c, s}, {-s, c}, {-c, -s}};
}
// Half the sphere's circle, moved out by 1. The radius 1 + 0.5 cos v stays between 0.5 and 1.5, so
// the surface never meets its axis, and v can run through a full turn.
example::curve_point<point2> torus(double v) {
  const auto [p, dt, dtt] = sphere(v);
  return {point2{1, 0} + 0.5 * p, 0.5 * dt, 0.5 * dtt};
}

// A face without edges, periodic in u.
vornix_cad_face* revolved(cad_builder& cad, profile section, double vmin, double vmax) {
  // The section is captured by value because the surface is evaluated after revolved() has
  // returned.
  vornix_cad_face* face = cad.face([section](double u, double v) {
    const point3 out{std::cos(u), std::sin(u), 0}, round{-out.y, out.x, 0};
    const auto [p, dt, dtt] = section(v);
    const auto turned = [&](point2 q) { return q.u * out + point3{0, 0, q.v}; };
    // In order: the point, its derivatives in u and in v, then the second derivatives in uu, uv
    // and vv. Turning by u only rotates `out` into `round`, which is why the second derivative in
    // u is the radius times -out.
    return example::surface_point{turned(p), p.u * round, turned(dt), -p.u * out, dt.u * round, turned(dtt)};
  });
  const double u_range[] = {0, kTurn}, v_range[] = {vmin, vmax};
  vornix_cad_face_set_surface_parametric_range(face, u_range, v_range);
  // The angle u has a period on every section. In v only the torus comes back to its start, so the
  // others pass 0 for both the flag and the period.
  vornix_cad_face_set_surface_periodicity(face, 1, section == torus, kTurn, section == torus ? kTurn : 0);
  return face;
}

vornix_cad_face* unit_sphere(cad_builder& cad) { return revolved(cad, sphere, -kPole, kPole); }

// Bounds a face by the unit circle at v, which starts at `angle`, and caps it with a disc.
void cap(cad_builder& cad, vornix_cad_face* face, double v, bool is_top, double angle = 0) {
  // With an angle of 0.7 the circle runs from 0.7 to 0.7 + kTurn and so leaves the range 0 to
  // kTurn. It is still one full turn because the surface is periodic in u.
  const point2 start{angle, v}, finish{angle + kTurn, v};
  // The face lies on the left of its curves in uv. A bottom circle therefore runs towards growing
  // u, with the face above it, and a top circle runs back.
  is_top ? cad.line(face, finish, start) : cad.line(face, start, finish);
  // The disc has radius 1 whatever the face is, so a cap fits only where the section has that
  // radius too: at any v on the cylinder, but on the cone and the sphere at v = 0. Its axis points
  // away from the face, and its last direction points at the start of the circle.
  cad.disc(frame{{0, 0, v}, {0, 0, is_top ? 1.0 : -1.0}, {std::cos(angle), std::sin(angle), 0}}, 1);
}

// The circles are at v = 0 and v = 1 whatever the range, which must hold both. A wider range
// leaves surface beyond the circles that does not belong to the face.
vornix_cad_face* can(cad_builder& cad, double vmin, double vmax, double bottom_angle = 0, double top_angle = 0) {
  vornix_cad_face* face = revolved(cad, cylinder, vmin, vmax);
  cap(cad, face, 0, false, bottom_angle);
  cap(cad, face, 1, true, top_angle);
  return face;
}

// Edge numbers start at 1, hence i + 1. Only this face's edges are changed: the discs that cap it
// keep their orientations.
void forget_orientations(vornix_cad_face* face) {
  for (int i = 0; i < vx_get(vornix_cad_face_get_edge_count, face); ++i) {
    vornix_cad_edge_set_orientation(vx_get(vornix_cad_face_get_edge, face, i + 1), 0);
  }
}

// The right meridian goes up and the left one down, which keeps the face between them on their
// left. Nothing is drawn along the poles, so the loop is open in uv at v = -kPole and v = kPole.
void meridians(cad_builder& cad, vornix_cad_face* face, double left, double right) {
  cad.line(face, {right, -kPole}, {right, kPole});
  cad.line(face, {left, kPole}, {left, -kPole});
}

// One input and what its mesh must amount to. The Euler characteristic is 2 for a surface closed
// like a sphere, 1 for one with a single hole, and 0 for a torus or an open tube. The area counts
// all faces, caps included, and is_solid is false where the surface has a border.
struct open_model {
  const char* name;
  void (*build)(cad_builder&);
  int euler_characteristic;
  double area;
  bool is_solid = true;
};

// The slanted side has the area pi * r * s with r = 1 and s = sqrt(2), and the disc at the base
// adds pi.
const double kConeArea = kPi * (1 + std::sqrt(2.0));

// A closed cylinder has 2 pi on its side and pi on each disc, 4 pi in all. A half sphere with its
// disc has 2 pi + pi = 3 pi.
const open_model kOpenModels[] = {
    {"cylinder", [](cad_builder& cad) { can(cad, 0, 1); }, 2, 4 * kPi},
    {"cylinder_on_longer_surface", [](cad_builder& cad) { can(cad, -3, 5); }, 2, 4 * kPi},
    {"cylinder_on_endless_surface", [](cad_builder& cad) { can(cad, -vx_infinity, vx_infinity); }, 2, 4 * kPi},
    {"cylinder_with_turned_circles", [](cad_builder& cad) { can(cad, 0, 1, 0.7, 2.9); }, 2, 4 * kPi},
    {"cylinder_without_orientations", [](cad_builder& cad) { forget_orientations(can(cad, 0, 1)); }, 2, 4 * kPi},
    {"sphere_without_edges", [](cad_builder& cad) { unit_sphere(cad); }, 2, 4 * kPi},
    {"sphere_with_seam", [](cad_builder& cad) { meridians(cad, unit_sphere(cad), 0, kTurn); }, 2, 4 * kPi},
    {"sphere_with_all_edges", [](cad_builder& cad) { cad.sphere({}, 1); }, 2, 4 * kPi},
    {"sphere_of_two_lunes",
     [](cad_builder& cad) {
       // The lunes share the meridian at u = 2. Their other sides, at u = 0 and u = kTurn, are the
       // same meridian in space, so the two faces together cover the sphere.
       meridians(cad, unit_sphere(cad), 0, 2);
       meridians(cad, unit_sphere(cad), 2, kTurn);
     },
     2, 4 * kPi},
    {"upper_half_sphere", [](cad_builder& cad) { cap(cad, unit_sphere(cad), 0, false); }, 2, 3 * kPi},
    {"lower_half_sphere", [](cad_builder& cad) { cap(cad, unit_sphere(cad), 0, true, 1); }, 2, 3 * kPi},
    {"sphere_of_two_caps",
     [](cad_builder& cad) {
       // Both faces have the equator as their only curve. Drawn towards growing u it bounds the
       // half above it, and drawn back the half below, so the direction alone tells them apart.
       cad.line(unit_sphere(cad), {0, 0}, {kTurn, 0});
       cad.line(unit_sphere(cad), {kTurn, 0}, {0, 0});
     },
     2, 4 * kPi},
    {"sphere_with_hole",
     [](cad_builder& cad) {
       // These corners run clockwise in uv, so the loop cuts a hole instead of bounding a patch.
       // The hole is 1 wide in u and reaches from v = 0 to 0.5, and the integral of cos v over it
       // is sin(0.5).
       cad.lines(unit_sphere(cad), {{2, 0}, {2, 0.5}, {3, 0.5}, {3, 0}});
     },
     1, 4 * kPi - std::sin(0.5), false},
    {"torus_without_edges", [](cad_builder& cad) { revolved(cad, torus, 0, kTurn); }, 0, 2 * kPi* kPi},
    {"half_torus",
     [](cad_builder& cad) {
       // The two circles around the tube are drawn at u = 1 and u = 1 + kPi, and the sides at v =
       // 0 and v = kTurn are missing. The result is a tube with two open ends, hence no solid, and
       // half the torus's area.
       vornix_cad_face* face = revolved(cad, torus, 0, kTurn);
       cad.line(face, {1 + kPi, 0}, {1 + kPi, kTurn});
       cad.line(face, {1, kTurn}, {1, 0});
     },
     0, kPi* kPi, false},
    {"cone", [](cad_builder& cad) { cap(cad, revolved(cad, cone, 0, 1), 0, false); }, 2, kConeArea},
    {"cone_on_endless_surface", [](cad_builder& cad) { cap(cad, revolved(cad, cone, -vx_infinity, 1), 0, false); }, 2,
     kConeArea},
};

class OpenModel : public DravelTest, public testing::WithParamInterface<open_model> {};

// Runs the uv step alone on every face of the model, discs included. The faces must come out
// closed without being counted as suspect.
TEST_P(OpenModel, GetsClosedDomains) {
  GetParam().build(builder);
  for (dravel_face& each : load().all_faces()) {
    ASSERT_EQ(dravel_face_process_uv_topology(each), VX_OK);
    EXPECT_TRUE(each.is_live());
    EXPECT_TRUE(dravel_face_domain_is_closed(each));
    EXPECT_EQ(each.model->statistics.suspect_face_definitions, 0);
  }
  expect_consistent(model());
}

TEST_P(OpenModel, IsMeshedWhole) {
  const open_model& expected = GetParam();
  mesher_run run;
  expected.build(run.model);
  ASSERT_EQ(run.compute({{"global_physical_size", "0.1"}, {"valid", "1"}}), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  // Both checks take the same arguments, so the row merely selects which of them is called.
  EXPECT_TRUE((expected.is_solid ? is_sound_solid : is_sound_surface)(report, expected.euler_characteristic));
  // Flat triangles do not cover a curved face exactly, so the area may be off by one percent.
  EXPECT_NEAR(report.area, expected.area, 0.01 * expected.area);
}

// The name of a row becomes part of the test's name, so it must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dravel, OpenModel, testing::ValuesIn(kOpenModels),
                         [](const auto& info) { return info.param.name; });

class Closure : public DravelTest {
 protected:
  // An edge through the given points, each one unit of parameter after the last.
  void polyline(vornix_cad_face* on, const std::vector<point2>& points) {
    // Needs at least two points. The whole part of t selects the segment, and the clamp keeps the
    // last parameter in the last one: with three points, t = 2 gives i = 1 and t - i = 1, which is
    // points[2].
    const auto geometry = [points](double t) {
      const int i = std::clamp<int>(t, 0, points.size() - 2);
      const point2 step = points[i + 1] - points[i];
      return example::curve_point<point2>{points[i] + (t - i) * step, step, {}};
    };
    builder.edge(on, geometry, 0, points.size() - 1);
  }

  void cut_poles() {
    load();
    dravel_face_parametric_range_init(face());
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(dravel_face_process_degenerated_sides(face()), VX_OK);
    expect_consistent(model());
  }

  // Runs the steps up to the closing one by one, so that a test can choose the modes itself, the
  // one for u first. Poles are not processed here.
  void close(dravel_closing_modes modes) {
    load();
    dravel_face_parametric_range_init(face());
    dravel_face_merge_close_points(face());
    dravel_face_filter_sides(face());
    dravel_face_close_domain(face(), modes);
    expect_consistent(model());
  }
};

TEST_F(Closure, RangeHoldsTheCurvesAndIsTrimmedWhereTheyEndTheFace) {
  builder.line(revolved(builder, cylinder, -3, 5), {0, 0}, {kTurn, 0});
  // The surface starts at v = 1 and has no upper end, but the curve runs from v = 0 to 2. The
  // range must grow down to 0 to hold it and take its finite upper bound from it, while u keeps
  // the full turn.
  builder.line(revolved(builder, cylinder, 1, vx_infinity), {0, 0}, {1, 2});
  load();
  for (dravel_face& each : model().all_faces()) dravel_face_parametric_range_init(each);
  EXPECT_EQ(face(2).range.min, (vec2{0, 0}));
  EXPECT_EQ(face(2).range.max, (vec2{kTurn, 2}));

  // The flag is set by hand because only an oriented curve tells which side of it is the face. The
  // line runs towards growing u, so the face is above it: the range from -3 to 0 is trimmed off,
  // and 5 stays because no curve ends the face there.
  face().flags.set(dravel_face_flag::edges_oriented);
  dravel_face_filter_sides(face());
  dravel_face_parametric_range_trim(face());
  EXPECT_EQ(face().range.min.y, 0);
  EXPECT_EQ(face().range.max.y, 5);
}

TEST_F(Closure, RunsAlongAPoleAreCutOutOfCurves) {
  vornix_cad_face* side = revolved(builder, cone, 0, 1);
  // The apex is at v = 1. This curve lies wholly on it and must vanish. Of the next two one piece
  // is left each, and the last, which has its run in the middle, falls into two: 0 + 1 + 1 + 2 = 4
  // live curves.
  builder.line(side, {0, 1}, {0.5, 1});
  polyline(side, {{1, 1}, {2, 1}, {2, 0}});
  polyline(side, {{3, 0}, {3, 1}, {4, 1}});
  polyline(side, {{5, 0}, {5, 1}, {6, 1}, {6, 0}});
  cut_poles();

  EXPECT_EQ(face().degenerated_path_sides[dravel_vmax], dravel_degenerated_path::cut);
  EXPECT_EQ(face().degenerated_path_sides[dravel_vmin], dravel_degenerated_path::none);
  EXPECT_FALSE(curve(0).is_live());
  ASSERT_EQ(face().live_curves().count(), 4);
  for (const dravel_curve& each : face().live_curves()) {
    // Each piece goes straight from the base to the apex, which is sqrt(2) in space. The small
    // extent in u shows that the run along the pole, one unit wide, is gone.
    EXPECT_NEAR(each.xyz_length, std::sqrt(2.0), 0.01);
    EXPECT_NEAR(dravel_curve_uv_box(each).max.y, 1, 0.01);
    EXPECT_LT(dravel_curve_uv_box(each).extent().x, 0.2);
  }
}

TEST_F(Closure, ACurveKeptOnTwoPolesIsWalkedOnce) {
  // Both u = 0 and v = 0 are the origin.
  vornix_cad_face* pinched = builder.patch(
      [](double u, double v) {
        return example::surface_point{.p = {u * v, u * u * v, 0}, .du = {v, 2 * u * v, 0}, .dv = {u, u * u, 0}};
      },
      {0, 0}, {1, 1});
  // The line joins the two poles so close to their corner that u * v stays below 2.5e-7. All of it
  // is therefore practically at the origin.
  builder.line(pinched, {0, 0.001}, {0.001, 0});
  session.cad_kernel = true;
  cut_poles();
  EXPECT_TRUE(curve(4).is_live());
}

TEST_F(Closure, ASeamEdgeOnTheWrongSideIsMovedAcrossThePeriod) {
  // The corner at the origin has three curves, and the one a period away has one.
  vornix_cad_face* side = revolved(builder, cylinder, 0, 1);
  builder.line(side, {0, 0}, {kTurn, 0});
  builder.line(side, {kTurn, 1}, {0, 1});
  builder.line(side, {0, 1}, {0, 0});
  builder.line(side, {0, 0}, {0, 1});
  close({dravel_close_sides, dravel_leave_open});

  EXPECT_TRUE(dravel_face_domain_is_closed(face()));
  EXPECT_EQ(face().curves.size(), 4);
  // It does not matter which of the two curves is moved. One must start at u = 0 and the other at
  // kTurn: the sum would be 0 if neither had moved.
  EXPECT_EQ(curve(2).at_end(0).uv.x + curve(3).at_end(0).uv.x, kTurn);
}

TEST_F(Closure, BothSidesOfASeamAreCutAtTheSameHeights) {
  // A notch interrupts the seam from v = 0.4 to 0.6, and a hole touches it from one side at v = 0.8.
  vornix_cad_face* side = revolved(builder, cylinder, 0, 1);
  builder.line(side, {0, 0}, {kTurn, 0});
  builder.line(side, {kTurn, 1}, {0, 1});
  polyline(side, {{0, 0.6}, {0.5, 0.5}, {0, 0.4}});
  polyline(side, {{kTurn, 0.4}, {kTurn - 0.5, 0.5}, {kTurn, 0.6}});
  builder.lines(side, {{0, 0.8}, {1, 0.9}, {1, 0.7}});
  close({dravel_close_sides, dravel_leave_open});

  EXPECT_TRUE(dravel_face_domain_is_closed(face()));
  double seam_length = 0;
  for (const dravel_curve& each : face().live_curves()) {
    if (each.flags.none(dravel_curve_flag::seam)) continue;
    seam_length += each.xyz_length;
    // A piece and its partner a period away share one global curve. That needs the same cuts on
    // both sides, even at v = 0.8, where only the side u = 0 is touched.
    EXPECT_EQ(dravel_global_curve_of(each).live_count, 2);
  }
  // Seven curves are drawn: two circles, two notch sides and three sides of the hole. The seam
  // adds the pieces 0 to 0.4, 0.6 to 0.8 and 0.8 to 1 on each side, six in all, with a length of
  // 0.8 a side.
  EXPECT_EQ(face().curves.size(), 7 + 6);
  EXPECT_NEAR(seam_length, 2 * 0.8, 1e-9);
}

// A curve along the side u = 0 from v = 0 to 1, and another that starts on that side at v = 0.5, a little inside the
// range or a little outside it. Inside, the side curve passes the point on its outside and hides it; outside, the
// curve passes the point on its inside, and is no side curve.
TEST_F(Closure, ASideCurveHidesThePointsItPassesOnTheirOutsideOnly) {
  for (const double u : {0.003, -0.003}) {
    SCOPED_TRACE(u);
    // Each pass has a session and a builder of its own, so the model holds just the one face.
    dravel_session run(context.get());
    example::cad_builder cad(context.get());
    vornix_cad_face* side = revolved(cad, cylinder, 0, 1);
    cad.line(side, {0, 0}, {0, 1});
    cad.line(side, {u, 0.5}, {1, 0.5});
    dravel_face& face = load_model(run, context.get(), cad.cad()).face(1);
    dravel_face_parametric_range_init(face);
    dravel_face_filter_sides(face);
    const dravel_side_list rows = dravel_side_list_build(face, 0);

    // Finds the row of the side u = 0 at height v. A slot whose point is 0 has no face point and
    // is skipped before its uv is read.
    const auto row_at = [&](double v) -> const dravel_side_slot* {
      for (const dravel_side_row& row : rows) {
        if (row.slots[0].point != 0 && std::abs(row.slots[0].uv->y - v) < 1e-12) return &row.slots[0];
      }
      return nullptr;
    };
    ASSERT_TRUE(row_at(0));
    ASSERT_TRUE(row_at(1));
    const bool inside = u > 0;
    EXPECT_EQ(row_at(0.5) != nullptr, !inside);
    EXPECT_EQ(row_at(0)->curve, inside ? face.curves[0].get() : nullptr);
  }
}

TEST_F(Closure, ARefusedSegmentDoesNotEndOrOverrunTheWalk) {
  builder.line(revolved(builder, cone, 0, 1), {0, 0}, {0, 1});
  cut_poles();
  // The slots hold addresses of uv values that the curve owns, so they are good only while the
  // curve keeps its points in place.
  const dravel_side_slot base{&curve(0).at_end(0).uv, curve(0).ends[0].face_point};
  const dravel_side_slot apex{&curve(0).at_end(1).uv, curve(0).ends[1].face_point};

  // The second and last row is at the same place as the first, on both sides.
  dravel_closure_plan plan{.face = face()};
  // The corners of the last row have a uv but no face point yet. No curve may be added between
  // equal places, so the count stays 1. The corner at the base is left without a point, while the
  // one at the apex takes over the apex's own.
  plan.lists[1] = {{0, {base, apex}}, {0, {{{.uv = base.uv, .is_corner = true}, {.uv = apex.uv, .is_corner = true}}}}};
  EXPECT_TRUE(dravel_closure_close_sides(plan, 1));
  EXPECT_EQ(face().curves.size(), 1);
  EXPECT_EQ(plan.lists[1][1].slots[0].point, 0);
  EXPECT_EQ(plan.lists[1][1].slots[1].point, apex.point);
}

TEST_F(Closure, ASideThatCannotBeEvaluatedStaysOpen) {
  vornix_cad_face* plate = builder.face([](double u, double v) {
    // The range goes up to v = 2, but the surface gives out above 1.5. The curve ends at v = 1 on
    // both sides, so closing around the top has to fail on the way.
    if (v > 1.5) throw std::domain_error("outside the surface");
    return example::surface_point{.p = {u, v, 0}, .du = {1, 0, 0}, .dv = {0, 1, 0}};
  });
  const double u_range[] = {0, 1}, v_range[] = {0, 2};
  vornix_cad_face_set_surface_parametric_range(plate, u_range, v_range);
  polyline(plate, {{0, 1}, {0.5, 0}, {1, 1}});
  close({dravel_close_around, dravel_close_around});

  EXPECT_FALSE(dravel_face_domain_is_closed(face()));
  // A failed attempt must not leave a curve behind that is empty or has a single point.
  for (const dravel_curve& each : face().all_curves()) EXPECT_GE(each.point_count(), 2);
}

// Chains through a coarse lattice end on poles, corners and each other, run along seams and double back.
TEST(ClosureOfNonsense, LeavesAConsistentModel) {
  // The seed is fixed, and so is the sequence of this generator on every platform. Taking a
  // remainder keeps it so, whereas the results of the standard distributions depend on the
  // library.
  std::mt19937 random(1);
  const auto pick = [&](int count) { return static_cast<int>(random() % count); };
  const std::tuple<profile, double, double> surfaces[] = {
      {cylinder, 0, 1}, {cone, 0, 1}, {sphere, -kPole, kPole}, {torus, 0, kTurn}};
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    mesher_run run;
    const auto [section, vmin, vmax] = surfaces[pick(4)];
    vornix_cad_face* face = revolved(run.model, section, vmin, vmax);
    // Five columns a quarter turn apart include both copies of the seam, and four rows include
    // vmin and vmax, where the poles are. The braces make the two picks run from left to right.
    const auto node = [&, vmin = vmin, vmax = vmax] {
      return point2{pick(5) * kTurn / 4, std::lerp(vmin, vmax, pick(4) / 3.0)};
    };
    point2 from = node();
    // One to six lines, each starting where the last one ended, except that one time in four the
    // chain breaks off and starts elsewhere. Both ends can fall on the same node.
    for (int edges = 1 + pick(6); edges > 0; --edges) {
      const point2 to = node();
      run.model.line(face, from, to);
      from = pick(4) == 0 ? node() : to;
    }
    if (pick(3) == 0) forget_orientations(face);
    // Without a period, u = 0 and u = kTurn are no longer declared to be the same place.
    if (pick(4) == 0) vornix_cad_face_set_surface_periodicity(face, 0, 0, 0, 0);
    dravel_session session(run.context());
    dravel_model& model = load_model(session, run.context(), run.model.cad());
    EXPECT_EQ(dravel_face_process_uv_topology(model.face(1)), VX_OK);
    // A face may also be dropped, or be left with no boundary curves. A live face with an open
    // boundary is the failure.
    EXPECT_TRUE(!model.face(1).is_live() || dravel_face_domain_is_closed(model.face(1)) ||
                model.face(1).boundary_curves().empty());
    expect_consistent(model);
  }
}

}  // namespace
