#include <numbers>

#include "dravel/edit/curve_collapse.h"
#include "dravel/edit/curve_split.h"
#include "dravel/edit/face_removal.h"
#include "dravel/fixture.h"
#include "dravel/model/plane.h"
#include "dravel/model/polyline.h"

namespace {

using std::numbers::pi;

class CurveEdits : public DravelTest {
 protected:
  dravel_curve* split_at(dravel_curve& whole, vec3 xyz, bool new_takes_start = false) {
    const dravel_position at = dravel_polyline_project(whole, xyz).position;
    return dravel_curve_split(whole, at.segment, 0, at.fraction, false, new_takes_start);
  }

  // A unit square whose last side stops short of the first corner.
  void open_square(double gap, bool shares_vertex) {
    vornix_cad_face* plane = builder.plane({});
    const example::point2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 3; ++i) builder.line(plane, corners[i], corners[i + 1]);
    vornix_cad_edge* last = builder.line(plane, corners[3], {0, gap});
    vornix_cad_edge_set_extremities(last, 4, shares_vertex ? 1 : 99);
  }
};

TEST_F(CurveEdits, TheInputTopologyClosesACube) {
  builder.box({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ((load(), categories().free_curves), 24);
  expect_consistent(load_connected());
  EXPECT_EQ(categories().free_curves, 0);

  ASSERT_EQ(dravel_face_remove(face(2), dravel_removal_reason::optimized_out), VX_OK);
  dravel_adjust_import_topology(model());
  EXPECT_EQ(categories().free_curves, 4) << "the neighbours of a removed face keep their curves";
  expect_consistent(model());
}

TEST_F(CurveEdits, ASplitOnOneFaceIsCarriedToTheOther) {
  builder.box({0, 0, 0}, {1, 1, 1});
  for (const bool new_takes_start : {false, true}) {
    load();
    const vec3 cut = lerp(curve(0).at_end(0).xyz, curve(0).at_end(1).xyz, 0.3141);
    const dravel_curve* part = split_at(curve(0), cut, new_takes_start);
    ASSERT_TRUE(part);
    EXPECT_NEAR(part->xyz_length, new_takes_start ? 0.3141 : 0.6859, 1e-12);
    EXPECT_NEAR(part->abscissa_max - part->abscissa_min, part->xyz_length, 1e-12);

    for (dravel_face& each : model().live_faces()) dravel_face_merge_close_points(each);
    ASSERT_EQ(dravel_import_input_topology(model()), VX_OK);
    expect_consistent(model());
    EXPECT_EQ(model().global_curves.size(), 26);
    EXPECT_EQ(categories().free_curves, 0);
  }
}

TEST_F(CurveEdits, ACutAtAnEndIsRefused) {
  builder.disc({}, 1);
  load();
  EXPECT_FALSE(dravel_curve_split(curve(0), curve(0).first, 0, 0.0, false, false));
  EXPECT_FALSE(dravel_curve_split(curve(0), curve(0).last - 1, 0, 1.0, false, false));
}

TEST_F(CurveEdits, AnEdgeCollapsedOnOneFaceGoesOnTheOther) {
  builder.box({0, 0, 0}, {1, 1, 1});
  load_connected();
  dravel_curve_collapse(curve(0));
  dravel_adjust_import_topology(model());
  EXPECT_EQ(dravel_global_curve_of(curve(0)).live_count, 0);
  EXPECT_EQ(categories().collapsed_curves, 2);
}

TEST_F(CurveEdits, MergingTwoPointsKeepsALoopAndARequiredCurveBetweenThem) {
  vornix_cad_face* plane = builder.plane({});
  builder.arc(plane, {0, 0}, 1, 0, 1.5 * pi);
  builder.line(plane, {0, -1}, {1, 0});
  vornix_cad_edge_set_property(builder.arc(plane, {1, -1}, 1, pi, 0.5 * pi), VORNIX_EDGE_REQUIRED);
  load_connected();
  dravel_global_points_collapse(model(), curve(0).ends[0].global_point, curve(0).ends[1].global_point);
  EXPECT_TRUE(curve(0).is_live() && dravel_is_closed_in_space(curve(0)));
  EXPECT_FALSE(curve(1).is_live());
  EXPECT_TRUE(curve(2).is_live());
  expect_consistent(model());
}

TEST_F(CurveEdits, ATrimEndsExactlyOnTheSide) {
  builder.line(builder.plane({}), {0, 0}, {1, 0.5});
  load();
  const double bound = midpoint(curve(0).at_end(1).uv, curve(0).at_end(1, 1).uv).x;
  face().range = {{0, 0}, {bound, 1}};
  ASSERT_TRUE(dravel_curve_trim(curve(0), 1, {1, 0}, curve(0).ends[0].face_point, false));
  EXPECT_EQ(curve(0).at_end(1).uv.x, bound);
  EXPECT_NEAR(curve(0).abscissa_max, bound * std::sqrt(1.25), 1e-12);
  EXPECT_EQ(dravel_face_point_at(curve(0), 1).side_classes[dravel_umax], dravel_along);
  EXPECT_EQ(dravel_face_point_at(curve(0), 0).side_classes[dravel_umin], dravel_along);
}

TEST_F(CurveEdits, RemovingAPiecesLastPointShortensThatPiece) {
  dravel_curve line;
  line.points.resize(7);
  line.first = 1, line.last = 6;
  line.pieces.push_back({nullptr, 1, 3});
  line.pieces.push_back({nullptr, 4, 6});
  ASSERT_EQ(dravel_curve_remove_point(line, 3), VX_OK);
  EXPECT_EQ((std::array{line.pieces[0].first, line.pieces[0].last, line.pieces[1].first, line.pieces[1].last}),
            (std::array{0, 1, 2, 4}));
}

struct gap_case {
  double gap;
  bool shares_vertex, discard_topology, closes;
};

class EndMerges : public CurveEdits, public testing::WithParamInterface<gap_case> {};

TEST_P(EndMerges, CloseAGapOnlyWithEnoughEvidence) {
  open_square(GetParam().gap, GetParam().shares_vertex);
  session.process_options.assign(dravel_process_option::discard_input_topology, GetParam().discard_topology);
  load();
  dravel_face_merge_mutual_nearest_ends(face());
  dravel_face_merge_close_points(face());
  EXPECT_EQ(dravel_face_domain_is_closed(face()), GetParam().closes);
  expect_consistent(model());
}

INSTANTIATE_TEST_SUITE_P(Gaps, EndMerges,
                         testing::Values(gap_case{1e-9, false, false, false}, gap_case{0.006, false, true, true},
                                         gap_case{0.009, false, true, false}, gap_case{0.009, true, false, true},
                                         gap_case{0.03, true, false, false}));

TEST_F(CurveEdits, OnlyAFlatFaceIsPlanar) {
  builder.disc({}, 1);
  builder.cylinder({}, 1, 1);
  builder.line(builder.plane({}), {0, 0}, {1, 0});
  for (dravel_face& each : load().live_faces()) ASSERT_EQ(dravel_face_analyse_plane(each), VX_OK);
  EXPECT_NEAR(face(1).plane.deviation, 0, 1e-14);
  EXPECT_GT(face(2).plane.deviation, 0.4);
  EXPECT_EQ(face(3).plane.deviation, dravel_face_plane::kUnknown);
}

}  // namespace
